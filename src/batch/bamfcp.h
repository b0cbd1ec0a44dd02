/*
 * bamfcp.h -- the XML export for an outside editing application: a
 * project, or a list of bins, clips and timelines, gathered from the
 * content base into one interchange document ("xmeml") and handed back as
 * text through the caller's completion; the script command 4 and the XML
 * interface's two properties (trace flag, version text) use it.
 *
 * An export is a tree of nodes, one per element that waits for something
 * (a record, a timeline object, a marker object, a property read); a node
 * completes when its waits and its children have, and the root then turns
 * the document into text. Rows of the content and resource bases are read
 * through the batch manager's connections (the local bases on the server)
 * as they are needed; timeline objects, marker objects and property reads
 * answer later through their hooks.
 *
 * Settings (KELD_BAM_FCP4_SETTINGS, KELD_BAM_FCP4_SETTINGS_SIZE bytes,
 * big-endian): the offsets below. Counts are bounded by the record.
 *
 * The document: an xml declaration (version 1.0, UTF-8), the document type
 * "xmeml", then the root with version "2" for version selector 2, else
 * "1". Every text goes through the XML writer (escaped, in UTF-8). Path
 * URLs are file URLs whose every byte outside the unreserved characters
 * of RFC 3986 is percent-encoded ("/" between the parts kept).
 *
 * Invariants:
 *  (1) the completion of an accepted export is called exactly once, from
 *      a deferred call of the main loop (never inside the export's start);
 *  (2) a node is disposed with its children, its cursors, timeline and
 *      marker objects, value-point sets, property reads and delay;
 *  (3) hooks and completions carry node ids, never addresses: a late
 *      answer for a disposed node does nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "routers/rvp.h"

struct KELDBAM_SCRIPT_RUNTIME;
struct KELDBAM_COMMAND_NODE;

constexpr uint32_t KELD_BAM_FCP4_SETTINGS_SIZE = 8368;
typedef uint8_t KELD_BAM_FCP4_SETTINGS[KELD_BAM_FCP4_SETTINGS_SIZE];
constexpr uint32_t KELD_BAM_FCP4_THING_SIZE = 608;
constexpr const char *KELD_BAM_FCP4_VERSION = "V 1.8.1";
constexpr int16_t KELD_BAM_FCP4_STRINGS = 3311;   // item 1: the start's log text

// Settings fields (offsets).
enum : uint32_t {
    KELD_BAM_FCP4_S_NEW_PROJECT = 368,      // u8
    KELD_BAM_FCP4_S_PRESET = 369,           // 256, length-prefixed
    KELD_BAM_FCP4_S_PROXIES = 958,          // u8
    KELD_BAM_FCP4_S_FLAVOUR_COUNT = 960,    // u16
    KELD_BAM_FCP4_S_FLAVOURS = 964,         // u32 each
    KELD_BAM_FCP4_S_VERSION = 1864,         // u32: 2 writes version 2
    KELD_BAM_FCP4_S_CONTAINER_MARK = 1868,  // u32: 'YES!' filters by container
    KELD_BAM_FCP4_S_ALL_CONTAINERS = 1872,  // u8
    KELD_BAM_FCP4_S_CONTAINER_COUNT = 1874, // u16
    KELD_BAM_FCP4_S_CONTAINERS = 1876,      // u32 each
    KELD_BAM_FCP4_S_SUBCLIPS = 2276,        // u8
    KELD_BAM_FCP4_S_MARKER_KEY1 = 2277,     // u8 each: marker keys 1, 4, 5
    KELD_BAM_FCP4_S_MARKER_KEY4 = 2278,
    KELD_BAM_FCP4_S_MARKER_KEY5 = 2279,
    KELD_BAM_FCP4_S_METADATA = 2284,        // u8
    KELD_BAM_FCP4_S_PROP_DESCRIPTION = 2288,// u32 property ids from here (0: none)
    KELD_BAM_FCP4_S_PROP_SCENE = 2292,
    KELD_BAM_FCP4_S_PROP_SHOT = 2296,
    KELD_BAM_FCP4_S_PROP_LOG_NOTE = 2300,
    KELD_BAM_FCP4_S_PROP_LABEL = 2304,
    KELD_BAM_FCP4_S_PROP_LABEL2 = 2308,
    KELD_BAM_FCP4_S_PROP_MASTER = 2312,     // 4 of them
    KELD_BAM_FCP4_S_PROP_COMMENT_A = 2328,
    KELD_BAM_FCP4_S_PROP_COMMENT_B = 2332,
    KELD_BAM_FCP4_S_LEVELS = 2368,          // u8
    KELD_BAM_FCP4_S_PANS = 2369,            // u8
    KELD_BAM_FCP4_S_NAME_FROM_PROP = 2370,  // u8
    KELD_BAM_FCP4_S_ANAMORPHIC = 2371,      // u8
    KELD_BAM_FCP4_S_PROP_CLIP_NAME = 2372,  // u32
    KELD_BAM_FCP4_S_FINALS = 2376,          // u8
    KELD_BAM_FCP4_S_EDIT_OUTPUTS = 2377,    // u8
    KELD_BAM_FCP4_S_ALPHA = 2380,           // u16
    KELD_BAM_FCP4_S_FRAME_SIZE = 2446,      // u16, 0 to 14
    KELD_BAM_FCP4_S_PIXEL_ASPECT = 2448,    // u16, 0 to 6
};
constexpr uint32_t KELD_BAM_FCP4_FLAVOURS_MAX = (KELD_BAM_FCP4_S_VERSION - KELD_BAM_FCP4_S_FLAVOURS) / 4;   // 225
constexpr uint32_t KELD_BAM_FCP4_CONTAINERS_MAX = 100;
constexpr uint32_t KELD_BAM_FCP4_CONTAINER_FILTER = 0x59455321;   // 'YES!'

// Property selectors.
enum : uint32_t { KELD_BAM_FCP4_P_TRACE = 0, KELD_BAM_FCP4_P_VERSION = 1 };

// Node types; each names its element.
enum : uint16_t {
    KELD_BAM_FCP4_N_ROOT = 0, KELD_BAM_FCP4_N_IMPORT_OPTIONS, KELD_BAM_FCP4_N_PROJECT, KELD_BAM_FCP4_N_PROJECT_NAME,
    KELD_BAM_FCP4_N_CHILDREN, KELD_BAM_FCP4_N_BIN, KELD_BAM_FCP4_N_BIN_NAME, KELD_BAM_FCP4_N_SEQUENCE,
    KELD_BAM_FCP4_N_SEQ_MEDIA, KELD_BAM_FCP4_N_SEQ_AUDIO, KELD_BAM_FCP4_N_SEQ_VIDEO, KELD_BAM_FCP4_N_SEQ_TRACK,
    KELD_BAM_FCP4_N_CLIP, KELD_BAM_FCP4_N_CLIP_MEDIA, KELD_BAM_FCP4_N_CLIP_VIDEO, KELD_BAM_FCP4_N_CLIP_AUDIO,
    KELD_BAM_FCP4_N_CLIP_TRACK, KELD_BAM_FCP4_N_LOGGING, KELD_BAM_FCP4_N_LABELS, KELD_BAM_FCP4_N_COMMENTS,
    KELD_BAM_FCP4_N_CLIP_NAME, KELD_BAM_FCP4_N_DEFORMATION, KELD_BAM_FCP4_N_COUNT,
};
const char *KELD_BAM_FCP4_NODE_ELEMENT(uint16_t type);

// (export id, the document as a zero-terminated memory block or null,
// success, reference value); the block is freed when the routine returns.
typedef void (*KELD_BAM_FCP4_COMPLETION)(const uint32_t *exportId, const char *xml, int32_t success,
                                         uintptr_t refcon);

void KELD_BAM_FCP4_INIT(void);
// Index 0 to 14: 1 and the frame size (0 x 0 for 0); 0 for a larger index.
int32_t KELD_BAM_FCP4_GET_SEQUENCE_FRAME_SIZE(uint16_t index, uint16_t *width, uint16_t *height);
// Only where the batch module runs, else 0. Trace: one byte; version: a
// length-prefixed text (read only).
int32_t KELD_BAM_FCP4_PROPERTY_GET(uint32_t selector, void *out);
int32_t KELD_BAM_FCP4_PROPERTY_SET(uint32_t selector, const void *in);
// The export id, or 0 (the completion is then never called).
uint32_t KELD_BAM_FCP4_EXPORT_PROJECT(uint32_t projectId, const uint8_t *settings, KELD_BAM_FCP4_COMPLETION done,
                                      uintptr_t refcon);
// Things: KELD_BAM_FCP4_THING_SIZE bytes each, the type and the record id
// first (host order); 'pbin', 'timl' and 'clip'.
uint32_t KELD_BAM_FCP4_EXPORT_THINGS(const uint8_t *things, uint32_t count, const uint8_t *settings,
                                     KELD_BAM_FCP4_COMPLETION done, uintptr_t refcon);

// Script command 4 on the run's objects (a project: its first one).
int32_t KELDBAM_CMD_FCP_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);

/* ---- the document's arithmetic (also for the tests) ------------------------------------ */

// The rate of a time-code format index: ntsc "TRUE"/"FALSE" and timebase.
void _KELD_BAM_FCP4_RATE(uint16_t format, const char **ntsc, const char **timebase);
// A decimal with up to `decimals` places, trailing zeros dropped, ".0" for
// a whole number.
std::string _KELD_BAM_FCP4_NUMBER(double value, int32_t decimals);
// The aspect value of the deformation filter (0: no filter).
struct KELD_BAM_FCP4_PICTURE {
    uint16_t width, height, aspectWidth, aspectHeight;
};
float _KELD_BAM_FCP4_ASPECT(uint16_t pixelAspect, bool anamorphic, const KELD_BAM_FCP4_PICTURE &picture);
// The file URL of an object address (empty when a part is missing).
std::string _KELD_BAM_FCP4_OBJURL_TO_PATHURL(const char *objectUrl);
// One keyframe: when (frames) and the converted value.
struct KELD_BAM_FCP4_KEYFRAME {
    double when, value;
};
// The keyframes of one content [in, out] (timeline frames) starting at
// source frame base, from a value-point track; pan converts as pan.
std::vector<KELD_BAM_FCP4_KEYFRAME> _KELD_BAM_FCP4_KEYFRAMES(uint32_t setId, uint32_t trackId, uint32_t in,
                                                             uint32_t out, uint32_t base, bool pan);
// A file's streams: kind code and channel count.
struct KELD_BAM_FCP4_STREAM {
    uint32_t kind;
    uint16_t channels;
};
constexpr uint32_t KELD_BAM_FCP4_SOUND_FIRST = 0x20001, KELD_BAM_FCP4_SOUND_END = 0x2000B;
// The trackindex of a sound entry (version 2): 1, the channels of the sound
// streams before the one of kind `track` (all when none is), the channel.
uint32_t _KELD_BAM_FCP4_TRACK_INDEX(const std::vector<KELD_BAM_FCP4_STREAM> &streams, uint32_t track,
                                    uint32_t channel);

// Running exports (tests); every export dropped without its completion (tests).
uint32_t _KELD_BAM_FCP4_EXPORT_COUNT(void);
void _KELD_BAM_FCP4_RESET(void);
