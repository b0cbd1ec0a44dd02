/*
 * comaddmat.h -- the content engine's adding transactions: materials for a
 * list of specifications ('mcom' 12), a thing's reference to a file outside
 * the material table ('mcom' 13) and a clip name no clip has yet ('mcom' 14).
 *
 * Each is the turn's work of its transaction kind (the adding module's
 * transWork, comeng.h) and ends the turn itself; the transaction's end
 * answers.
 *
 * Add material (request big-endian: clip id, flags, u16 count, pad, then
 * count specifications of 3880 bytes):
 *   - a specification whose container and file name (any case) came earlier
 *     in the request takes that one's record id; else the MEDI record of that
 *     container and file name is taken with its name, or a new one is made
 *     (status 6 dates 'FROM' now and 'TO  ' now plus the duration; master 0
 *     means the record itself);
 *   - with a clip id and without flag 0x8, a COME row per (material, clip,
 *     component) not there yet;
 *   - with 0x2, a material job per distinct material (options 12 with 0x1 or
 *     0x4, else 0); with 0x1 and bit 31 first a new clip (flags 68) for it;
 *   - with 0x4 and without 0x1, event 3357 for the request's clip.
 * Add reference: the referenced file (MATD) found or made, the link (MATL)
 * made; an address outside the container's folder (without one: the
 * volumes root) is refused, as deleting the reference deletes the file.
 * Clip name: a taken name gets "#" and three digits (a name ending in "#ddd"
 * loses them first), the lowest number no clip's name equals in any case;
 * name and suffix keep within 63 characters.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KELDCOM_TRANS;

// Add flags of 'mcom' 12.
enum : uint32_t {
    KELDCOM_ADDMAT_F_NEW_CLIPS = 0x1,    // with bit 31: a clip per material
    KELDCOM_ADDMAT_F_JOBS = 0x2,
    KELDCOM_ADDMAT_F_ATTACH = 0x4,
    KELDCOM_ADDMAT_F_NO_COMPONENTS = 0x8,
    KELDCOM_ADDMAT_F_ANSWER = 0x80000000,
};
// The flags of a clip made for an added material.
constexpr uint32_t KELDCOM_ADDMAT_CLIP_FLAGS = 68;

void _KELDCOM_ADD_MATERIAL_TRNS(KELDCOM_TRANS *t);
void _KELDCOM_ADD_REFERENCE_TRNS(KELDCOM_TRANS *t);
void _KELDCOM_CLIP_NAME_TRNS(KELDCOM_TRANS *t);

// The free form of name (characters) among the names taken: name itself
// when no taken one equals it; else name (less a final "#ddd") with the
// lowest "#nnn" that equals none of them in any case.
std::string KELDCOM_CLIP_NAME_FREE(const std::string &name, const std::vector<std::string> &taken);
