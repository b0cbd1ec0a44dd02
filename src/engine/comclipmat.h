/*
 * comclipmat.h -- steps 2 and 3 of a material job (comcjob.h): the clip of
 * a synchronised material and the clip's default components.
 *
 * Step 2 relates the material to a clip: the clip the requester gave, the
 * clips whose base material it is, or a new clip made from it ('SEEN' 2:
 * queued for analysis); durations and trims follow the material. A proxy
 * (another material is its master) only adds components to a given clip.
 *
 * Step 3 creates the Clip-2-Material rows (COME) of the clip for the
 * material: from a movie's tracks by their codes (video 1 'VISO', or
 * 'TICG' over a master's graphics; video 2 'CCAP' or 'VIS1'; sound 1
 * 'MIXL' alone or 'AMO1' beside sound 2; sound 2..8 'AMO2'..'AMO8'; the
 * time code 'TIME' with the clip's origin property 'MORI'), else from the
 * resource base's component mapping for the flavour. Rows the clip has
 * already are dropped; with component matching a new row takes the code
 * of an existing one of the same base flavour; rows without a material
 * go once real ones come.
 *
 * Both run inside the job's transaction on the content base.
 */
#pragma once
#include <cstdint>

struct KELDCOM_CJOB;

// Track codes: kind in the high 16 bits, number in the low 16.
enum : uint32_t {
    KELDCOM_TRACK_VIDEO1 = 0x10001,
    KELDCOM_TRACK_VIDEO2 = 0x10002,
    KELDCOM_TRACK_VIDEO3 = 0x10003,
    KELDCOM_TRACK_SOUND1 = 0x20001,
    KELDCOM_TRACK_SOUND2 = 0x20002,
    KELDCOM_TRACK_SOUND8 = 0x20008,
    KELDCOM_TRACK_TIMECODE = 0x60001,
};

// Clip flags set or cleared here.
enum : uint32_t {
    KELDCOM_CLIP_F_DIRTY = 0x2,               // cleared when the durations follow
    KELDCOM_CLIP_F_FOLLOWS_MATERIAL = 0x40,   // the duration follows the material
    KELDCOM_CLIP_F_FOLLOWS_0x10 = 0x50,       // a new clip's flags with option 32
};
constexpr uint16_t KELDCOM_CLIP_ANALYSE = 2;     // 'SEEN': queued for analysis
constexpr uint32_t KELDCOM_MORI_SIZE = 200;      // the clip's 'MORI' value
constexpr uint32_t KELDCOM_MORI_TC_AT = 128;     // where its preset time code lies

// Step 2; 1 (go on).
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL2CLIP(KELDCOM_CJOB *job);
// Step 3; 0 (end the job) without a COME cursor or material record, else 1.
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_CREATECOMPONENTS(KELDCOM_CJOB *job);
