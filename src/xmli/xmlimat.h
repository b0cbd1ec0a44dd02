/*
 * xmlimat.h -- the "material" group of request documents.
 *
 *   register  "file" (by "containerData": a material needs its container),
 *             optional "clipData" (an existing clip, or a new one of that
 *             name) and "userData" (a new clip's creator): the file becomes
 *             material through the content server's add-material request,
 *             one material per video or audio track of a movie (video
 *             components 'VISO', 'VISP', ...; audio under two channels
 *             'AMO1', 'AMO2', ...; two or more 'AS12', 'AS34', 'AS56',
 *             then 'AS78' for the rest), one for any other file. The reply
 *             lists the materials ("materialDataList") and, with a clip,
 *             its "clipData" in place of the request's.
 *
 * An existing clip gets the new materials in place of its old ones: its
 * old material links are deleted once the add has succeeded (an add the
 * server refuses leaves them), and its flags lose 0x200 and gain 0x40.
 * Every write goes through the logged-on user's connection.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_MATERIAL(KELD_XMLI_REQUEST *r);

// One material of a file: its track code (0 for a file that is not a
// movie) and component code.
struct KELD_XMLI_TRACK_MATERIAL {
    uint32_t track;
    uint32_t component;
};
// The materials of a movie's tracks (kind codes: 0x10001.. video,
// 0x20001.. audio) with their channel counts; other tracks are skipped.
std::vector<KELD_XMLI_TRACK_MATERIAL> _KELD_XMLI_MATERIAL_COMPONENTS(const std::vector<uint32_t> &kinds,
                                                                    const std::vector<uint16_t> &channels);
