/*
 * xmlival.h -- the text forms in which request and reply documents carry
 * the system's values: names of thing types, bin types, marker types,
 * property flavours and log levels; record ids; time codes, time stamps
 * and durations; file paths.
 *
 * Readers take element content (zero-terminated) and the element's name
 * (null where a text has no element); they answer 1, or 0 with the fault
 * filled: code -13 and a text that begins with the element's name. The
 * request's job hands the fault on to _KELD_XMLI_HANDLE_ERROR. Writers
 * append to a length-prefixed string (at most 255 characters).
 *
 * Forms:
 *   id         exactly 8 hexadecimal digits after trimming (written lower case)
 *   time code  "HH:MM:SS:FF" or "HHMMSSFF", frames below the current
 *              format's frames per second
 *   time stamp a date in the local order and separator, then a time code
 *   duration   [days ["day"|"days"] [","]] then a time code; at most 65535 days
 *   path       "/Volumes/..." (prefix in any case) -> "Volume:Folder:...:",
 *              the colon path of a folder inside the volumes root; no
 *              empty, "." or ".." component and no ":" inside one
 *
 * Main thread (dates read with the local conventions).
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

struct KELD_XMLI_FAULT {
    int32_t code;     // 0 none
    char text[256];
};

// Thing types of documents.
enum : uint32_t {
    KELD_XMLI_THING_PROJECT = CP_FOURCC("proj"),
    KELD_XMLI_THING_TIMELINE = CP_FOURCC("timl"),
    KELD_XMLI_THING_CLIP = CP_FOURCC("clip"),
    KELD_XMLI_THING_MATERIAL = CP_FOURCC("mate"),
    KELD_XMLI_THING_MARKER = CP_FOURCC("mark"),
};
// Marker types of documents (sub clip and loop as the marker server names them).
enum : uint32_t {
    KELD_XMLI_MARKER_USER = 1,
    KELD_XMLI_MARKER_TC_JUMP = 5,
};
// Log level flags.
enum : uint32_t { KELD_XMLI_LOG_TRACE = 0x1 };

/* ---- names ----------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE(const char *text, uint32_t *type, const char *element,
                                                       KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BIN_TYPE(const char *text, uint32_t *type, const char *element,
                                                     KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_MARKER_TYPE(const char *text, uint32_t *type, const char *element,
                                                        KELD_XMLI_FAULT *fault);
// ORs the level's flag into *flags.
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_LOG_LEVEL_FLAG(const char *text, uint32_t *flags, const char *element,
                                                           KELD_XMLI_FAULT *fault);

// Writers: "unknown" for a thing type or flavour of no name; an empty
// text for a marker or bin type of none.
void _KELD_XMLI_TOOLS_THING_TYPE_TO_STRING(uint32_t type, uint8_t *text);
void _KELD_XMLI_TOOLS_FLAVOR_TO_STRING(uint32_t flavor, uint8_t *text);
void _KELD_XMLI_TOOLS_BIN_TYPE_TO_STRING(uint32_t type, uint8_t *text);
void _KELD_XMLI_TOOLS_MARKER_TYPE_TO_STRING(uint32_t type, uint8_t *text);

/* ---- ids ---------------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(const char *text, uint32_t *value, const char *element,
                                                KELD_XMLI_FAULT *fault);
void _KELD_XMLI_TOOLS_HEX_TO_STRING(uint32_t value, uint8_t *text);

/* ---- times -------------------------------------------------------------------------------- */

// 1 when the time code's fields are in range, else 0 with *reason set
// (hours, minutes, seconds, frames tested in that order).
int32_t _KELD_XMLI_TOOLS_CHECK_TIME_CODE(const SMPTERec *time, const char **reason);
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(const char *text, SMPTERec *time, const char *element,
                                                  KELD_XMLI_FAULT *fault);
// A time stamp when stamp is given, else a duration (frame count 0).
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD(const char *text, CPT *stamp, CPD *duration,
                                                       const char *element, KELD_XMLI_FAULT *fault);

/* ---- paths -------------------------------------------------------------------------------- */

// The colon path (length-prefixed, 256 bytes) of the folder a
// "/Volumes/..." path names.
int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_PATH_STRING(const char *text, uint8_t *path, const char *element,
                                                        KELD_XMLI_FAULT *fault);
