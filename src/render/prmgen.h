/*
 * prmgen.h -- proxy generations, their first half: the job, the clip's
 * materials read from the content base, the source, an existing proxy,
 * the file names, the source tracks and the proxy's material and track
 * records. Cutting into chunks and joining come after the records; until
 * they are there a generation that has written its records waits.
 *
 * A generation reads the content base through three cursors ('MEDI',
 * 'COME' and, with flag 0x40000, 'CLIP'; cursor flags 0x20083) whose
 * hook finds the job by its asynchronous cookie. At most
 * KELDPRM_GENERATIONS_MAX run at once; a further request is refused.
 *
 * Debug lines go to the log of module bit 128 ("[PROX]" for faults).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/container.h"
#include "core/cpt.h"
#include "render/prmrec.h"

struct KELDACM_IMC_MSG;
struct NTM_CURS;

constexpr uint32_t KELDPRM_GENERATIONS_MAX = 256;
constexpr uint32_t KELDPRM_GEN_ROW_KIND = CP_FOURCC("prox");   // its row in the monitor pane
constexpr uint32_t KELDPRM_NAME_CLIP_MAX = 50;
constexpr uint32_t KELDPRM_NAME_SOURCE_MAX = 49;

// Material status values and flavours of the content base.
enum : uint32_t {
    KELDPRM_MSTA_READY = 2,
    KELDPRM_MSTA_RECORDING = 6,
    KELDPRM_FLAV_MOOV = CP_FOURCC("MooV"),
    KELDPRM_FLAV_MOOW = CP_FOURCC("MooW"),
    KELDPRM_FLAV_MXF = CP_FOURCC("Mxf "),
    KELDPRM_MATERIAL_F_PROXY = 0x1,
    KELDPRM_MATERIAL_F_NO_DURATION = 0x2,
};

// Component codes and track ids.
enum : uint32_t {
    KELDPRM_COMP_WHOLE = CP_FOURCC("VISO"),
    KELDPRM_COMP_TIME = CP_FOURCC("TIME"),
    KELDPRM_COMP_VIDEO = CP_FOURCC("VIDE"),
    KELDPRM_COMP_MIX = CP_FOURCC("MIXL"),
    KELDPRM_COMP_STILL = CP_FOURCC("TICG"),
    KELDPRM_TRACK_VIDEO_1 = 0x10001,
    KELDPRM_TRACK_VIDEO_LAST = 0x10008,
    KELDPRM_TRACK_AUDIO_1 = 0x20001,
    KELDPRM_TRACK_AUDIO_END = 0x2000B,   // not included
};

// One entry of the clip's 'COME' rows.
struct KELDPRM_CLIP_ENTRY {
    uint32_t clip, media, component, track;
    int32_t offset;
    uint32_t trim;
};

// One material of the clip as the 'MEDI' cursor read it.
struct KELDPRM_MATERIAL {
    uint32_t id, media, container, status, flags, flavour, format;
    uint8_t fileName[64], name[64];   // length-prefixed
    CPD duration;
    CPT from, to;
};

// One source track.
struct KELDPRM_COMPONENT {
    uint32_t code;           // the entry's component, KELDPRM_COMP_WHOLE for the whole clip
    uint32_t media;          // record id of its material
    uint32_t sourceTrack;
    uint32_t proxyTrack;
    uint32_t container;
    uint8_t fileName[64];    // length-prefixed
    uint8_t audio, video;
};

struct KELD_PRM_GENPROXY {
    uint32_t clip;
    uint32_t id;             // from the engine's generation counter
    uint32_t container;      // destination
    uint32_t cookie;
    KELD_PRM_SETUP setup;    // native
    uint32_t media;          // 'MEDI' of the source material
    uint32_t sourceRecord;   // record id of the source material, 0 for a growing one
    uint32_t format;         // 'PXYT' id, 0 the engine's set-up
    CPD duration;
    CPT recordStart;
    uint8_t growing;
    uint8_t proxyName[64], finalName[64], clipName[64];   // length-prefixed
    uint8_t clipOwnName[64];
    uint32_t proxyMaterial;  // 0 until made
    KELDCOM_CONTAINER_INFO destination;
    std::vector<KELDPRM_CLIP_ENTRY> entries;   // the 'COME' result
    std::vector<KELDPRM_MATERIAL> materials;   // the 'MEDI' result
    std::vector<KELDPRM_COMPONENT> components;
    uint32_t videoCount, audioCount;
    uint8_t whole, append;   // whole-clip mode (no final flatten); per-track append mode
    int16_t priority;
    KELDACM_IMC_MSG *reply;  // the 'mprm' 6 request, or none
    NTM_CURS *medi, *come, *clipCursor;
    uint8_t mounted;         // which of them have been mounted
    uint32_t fetchesAsked, fetchesAnswered;
    uint8_t waiting;         // stopped after its records, or still ingesting
    uint8_t ended;
};

// The running generations in order of start.
const std::vector<KELD_PRM_GENPROXY *> &KELDPRM_GENERATIONS(void);

// Starts a generation (see KELDPRM_PARTS::genProxyForClip).
int32_t KELDPRM_GENPROXY_FOR_CLIP(uint32_t clip, uint32_t container, void *contentPipe, uint32_t format,
                                  KELDACM_IMC_MSG *reply, int16_t priority);
void KELDPRM_GENERATIONS_KILL(void);

int32_t _KELDPRM_GENPROXY_CURS(NTM_CURS *c, int32_t code, void *data, uintptr_t cookie);
// The proxy and final file names of the job from the source's file name
// (length-prefixed); sameContainer: the source lies in the destination.
void _KELDPRM_GENPROXY_MAKE_NAME(KELD_PRM_GENPROXY *job, int32_t sameContainer, const uint8_t *sourceName,
                                 uint32_t media);
// Builds the components from the entries and materials and writes the
// records; 0 when there are none.
int32_t _KELDPRM_GENPROXY_TRACKS(KELD_PRM_GENPROXY *job);
int32_t _KELDPRM_GENPROXY_CREATE_DB_ENTRIES(KELD_PRM_GENPROXY *job);
int32_t _KELDPRM_GENPROXY_MODIFY_DB_ENTRIES(KELD_PRM_GENPROXY *job);
// Ends a job: the waiting reply gets 7 (or 8 when failed) and it leaves
// the list.
void _KELDPRM_GENPROXY_END(KELD_PRM_GENPROXY *job, int32_t failed);
