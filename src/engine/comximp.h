/*
 * comximp.h -- the XML import document: "KELDImport" documents that create,
 * update and delete clips (with material, markers, properties, flags and
 * sub-clips) and folder containers in the content base.
 *
 * The watch folders (comxwatch.h) hand every parsed document here; one
 * mapped from another vocabulary (comxmap.h) arrives in the same form.
 * Element names compare with exact case, the first child of a name counts
 * and unknown elements are passed over. Clip records, materials and
 * containers are written through local cursors; properties, markers, bins,
 * material attachment and deletion go to the engine's own servers as their
 * usual requests. Every failure is a debug line "[XML Import] ..." with the
 * document's name as detail (and, when it skips something, a core message);
 * a clip that fails does not stop the document.
 *
 * Visual settings ('VISS', kind 'VISE', KELDCOM_XIMP_VISS_SIZE bytes, big-endian):
 *   OFFSET SIZE DESCRIPTION
 *   0      2    width
 *   2      2    height
 *   4      2    first rectangle number
 *   6      2    fourth rectangle number
 *   8      2    second rectangle number
 *   10     2    third rectangle number
 *   12     2    aspect numerator
 *   14     2    aspect denominator
 *   16     184  zero
 * Text form: three groups separated by blanks, in any order, each once:
 * "WxH" (both >= 1), "N:D" (both >= 1) and four signed numbers "a,b,c,d".
 *
 * Invariants:
 *  (1) a pending material-origin write (5 s after its clip) lives no
 *      longer than the engine: KELDCOM_XIMP_KILL drops them.
 *  (2) a "pathurl" container lies under the volumes root, or is not made.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct XML_NODE;

// Clip flags the import writes.
enum : uint32_t {
    KELDCOM_XIMP_FLAG_AIR_READY = 0x8,
    KELDCOM_XIMP_FLAG_NO_MATERIAL = 0x4,
    KELDCOM_XIMP_FLAG_MOS = 0x10,
    KELDCOM_XIMP_FLAG_LOCKED = 0x100,
    KELDCOM_XIMP_FLAG_SUB_CLIP = 0x200,
};

// Debug-line codes.
enum : int32_t {
    KELDCOM_XIMP_E_CONTAINER_NAME = -2,
    KELDCOM_XIMP_E_CLIP_NAME = -3,
    KELDCOM_XIMP_E_DELETE_NOT_FOUND = -4,
    KELDCOM_XIMP_E_TC_IN = -8,
    KELDCOM_XIMP_E_TC_OUT = -9,
    KELDCOM_XIMP_E_SUB_INIT = -10,
    KELDCOM_XIMP_E_SUB_FETCH = -11,
    KELDCOM_XIMP_E_SUB_CURSOR = -12,
    KELDCOM_XIMP_E_VISUAL = -14,
    KELDCOM_XIMP_E_VISUAL_SET = -15,
    KELDCOM_XIMP_E_CONTAINER_FOLDER = -16,   // a "pathurl" outside the volumes root
};

constexpr uint32_t KELDCOM_XIMP_VISS_SIZE = 200;
constexpr uint32_t KELDCOM_XIMP_MORI_DELAY_SECONDS = 5;
constexpr char KELDCOM_XIMP_ROOT[] = "KELDImport";
constexpr char KELDCOM_XIMP_DEFAULT_BIN[] = "Inbox";
constexpr uint32_t KELDCOM_XIMP_PROJECT = 1;   // the project whose bins receive the clips

// Imports every "clip" and "filecontainer" child of root in order.
void KELDCOM_XIMP_DOCUMENT(XML_NODE *root, const char *document);
// Parses the visual settings text into value (KELDCOM_XIMP_VISS_SIZE
// bytes); 0 (value zeroed) when it does not follow the grammar.
int32_t KELDCOM_XIMP_VISUAL_SETTINGS(const char *text, uint8_t *value);
// Drops the pending material-origin writes (the engine's stop).
void KELDCOM_XIMP_KILL(void);

// A debug line of the import, "[XML Import] " already in text; with a code
// below 0 also a core message.
void KELDCOM_XIMP_LOG(const char *text, const char *detail, int32_t code);

/* ---- document helpers, shared with the mapping and the watch folders ---- */

// The first element child of node named name (exact case), or null.
XML_NODE *KELDCOM_XIMP_CHILD(const XML_NODE *node, const char *name);
// The element's name and its text content ("" for none).
std::string KELDCOM_XIMP_NAME(const XML_NODE *node);
std::string KELDCOM_XIMP_TEXT(const XML_NODE *node);
// "HH:MM:SS:FF" as frames of the current format; -1 when it does not parse.
int64_t KELDCOM_XIMP_TC_FRAMES(const std::string &text);
// Frames as "HH:MM:SS:FF".
std::string KELDCOM_XIMP_FRAMES_TC(uint32_t frames);
