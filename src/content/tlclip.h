/*
 * tlclip.h -- the timeline clipboard block: what a cut or a copy of the
 * timeline server answers (18, 19), what a station keeps on its clipboard
 * (flavour 'TCFD' or 'TCFE') and what a paste (29) carries back to the
 * server.
 *
 * The server writes the block in the wire order (big-endian) and nobody
 * converts it on the way: a station keeps and sends the bytes it got.
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      4    entry count
 *   4      8    reference start (CPT): where the copied range starts
 *   12     1    reference start present (1), then 3 zero bytes
 *   16     16   range duration (CPD)
 *   32     1    range duration present (1), then 3 zero bytes
 *   36     ...  the entries, end to end
 *
 * An entry is a table code ('TLTM' or 'TLTC', 4 bytes) followed by one
 * record image of that table in its raw layout (db/record.h): the 24-byte
 * record header with the working marks cleared, its fill byte, then every
 * field with its fill byte, big-endian field by field (db/swixel.h):
 *
 *   TLTM (83 bytes)               TLTC (166 bytes)
 *   0    header                   0    header
 *   25   'CLIP' id                25   'TLTR' id
 *   30   'TLIN' id                30   'TLTM' id
 *   35   'TLTE' id                35   'OFFS' CPD
 *   40   'COMP' id                52   'DURA' CPD
 *   45   'OFFS' f32 (frames)      69   'SIZE' CPD
 *   50   'NAME' text31            86   'NAME' text63
 *                                 151  'FLAG' u32
 *                                 156  'ID  ' u32 (group)
 *                                 161  'RATE' f32
 * (each field's fill byte follows its data).
 *
 * Entries come track by track; within a track every TLTM image precedes
 * the TLTC images. A reader trusts nothing of a block: the count, the codes
 * and the sizes are checked against the bytes it holds
 * (KELD_COM_TL_CLIP_CHECK) before an image is read.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"

struct NTM_DESC;

// Flavours on a station's clipboard (replies 18 and 19).
constexpr uint32_t KELD_COM_TL_CLIP_FLAVOUR = CP_FOURCC("TCFD");
constexpr uint32_t KELD_COM_TL_CLIP_FLAVOUR_EXT = CP_FOURCC("TCFE");

// The header's fields.
enum : uint32_t {
    KELD_COM_TL_CLIP_COUNT_AT = 0,
    KELD_COM_TL_CLIP_START_AT = 4,
    KELD_COM_TL_CLIP_HAS_START_AT = 12,
    KELD_COM_TL_CLIP_DURATION_AT = 16,
    KELD_COM_TL_CLIP_HAS_DURATION_AT = 32,
    KELD_COM_TL_CLIP_HEADER_SIZE = 36,
};

// Entries: the code and the image sizes of the two tables.
enum : uint32_t {
    KELD_COM_TL_CLIP_CODE_SIZE = 4,
    KELD_COM_TL_CLIP_TLTM = CP_FOURCC("TLTM"),
    KELD_COM_TL_CLIP_TLTC = CP_FOURCC("TLTC"),
    KELD_COM_TL_CLIP_TLTM_SIZE = 83,
    KELD_COM_TL_CLIP_TLTC_SIZE = 166,
};

// The header, native.
struct KELD_COM_TL_CLIP_HEAD {
    uint32_t count = 0;
    CPT referenceStart{};
    uint8_t hasReferenceStart = 0;
    CPD rangeDuration{};
    uint8_t hasRangeDuration = 0;
};

// The image size of a table's entry; 0 for a code of no entry.
uint32_t KELD_COM_TL_CLIP_IMAGE_SIZE(uint32_t tableCode);
// The 36 header bytes, big-endian; a field not present is written zero.
void KELD_COM_TL_CLIP_HEAD_PUT(const KELD_COM_TL_CLIP_HEAD *head, uint8_t *out);
// The header of a block of size bytes; 0 when the block is shorter than it.
int32_t KELD_COM_TL_CLIP_HEAD_GET(const uint8_t *block, uint32_t size, KELD_COM_TL_CLIP_HEAD *head);
// 1 when the header's count of entries fills the block exactly: each entry
// whole, with a known code. 0 otherwise (nothing reported: the caller
// knows what the block was for).
int32_t KELD_COM_TL_CLIP_CHECK(const uint8_t *block, uint32_t size);
// The entry at *offset of a checked block: its code and image; *offset moves
// past it. 0 at the end of the block or on an entry that does not fit.
int32_t KELD_COM_TL_CLIP_ENTRY_NEXT(const uint8_t *block, uint32_t size, uint32_t *offset, uint32_t *tableCode,
                                    const uint8_t **image);
// A record image between the native layout of desc (the table's raw layout)
// and the block's order; direction NTM_SWIXEL_OUT to write, NTM_SWIXEL_IN
// to read. The image is desc's record size.
void KELD_COM_TL_CLIP_IMAGE_SWIXEL(const NTM_DESC *desc, uint8_t *image, int32_t direction);
