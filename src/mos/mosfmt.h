/*
 * mosfmt.h -- the value formats of newsroom messages: status, trigger,
 * object-type and control words, ISO 8601 times, the escaping of text
 * written into a message and the raw capture of "description" elements.
 *
 * Pure: nothing here reads the driver. The UTC option arrives as a
 * MOS_UTC (null: the option is off), the frame rate is the current
 * time-code format's.
 *
 * Texts out are length-prefixed (256 bytes); texts in are the parser's
 * zero-terminated data. Words are compared ignoring case.
 *
 * Times: "yyyy-mm-ddTHH:MM:SS,mmm" and a "Z" with the UTC option. The
 * milliseconds of frame f are ceil(f x 1000 / fps) and a reading of m
 * milliseconds is frame floor(m x fps / 1000), so every frame of every
 * rate comes back as itself (at 25 fps the same as x 40 and / 40).
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

struct XML_PARSER;

// Status codes and their words (MOS_TOOLS_STATUS_TO_STRING).
enum : uint32_t {
    MOS_STATUS_NONE = 0,
    MOS_STATUS_ACK = 1,
    MOS_STATUS_NACK = 2,
    MOS_STATUS_NEW = 3,
    MOS_STATUS_UPDATED = 4,
    MOS_STATUS_MOVED = 5,
    MOS_STATUS_BUSY = 6,
    MOS_STATUS_DELETED = 7,
    MOS_STATUS_NCS_CTRL = 8,
    MOS_STATUS_MANUAL_CTRL = 9,
    MOS_STATUS_READY = 10,
    MOS_STATUS_NOT_READY = 11,
    MOS_STATUS_PLAY = 12,
    MOS_STATUS_STOP = 13,
};

// Trigger kinds; the value of a chained trigger is its offset.
enum : uint32_t { MOS_TRIGGER_UNDEFINED = 0, MOS_TRIGGER_MANUAL = 1, MOS_TRIGGER_TIMED = 2, MOS_TRIGGER_CHAINED = 3 };

// Object types.
enum : uint32_t { MOS_OBJ_TYPE_NONE = 0, MOS_OBJ_TYPE_STILL = 1, MOS_OBJ_TYPE_AUDIO = 2, MOS_OBJ_TYPE_VIDEO = 3 };

// Running-order control commands; 0 any other word.
enum : uint32_t {
    MOS_CONTROL_OTHER = 0,
    MOS_CONTROL_READY = 1,
    MOS_CONTROL_EXECUTE = 2,
    MOS_CONTROL_PAUSE = 3,
    MOS_CONTROL_STOP = 4,
    MOS_CONTROL_SIGNAL = 5,
};

// An escaped text holds at most this many characters.
constexpr uint32_t MOS_ESCAPED_MAX = 255;

// The UTC option: the local offset from GMT and its side (1 east), read
// once when the driver starts.
struct MOS_UTC {
    CPD offset;
    uint8_t east;
};

void MOS_TOOLS_STATUS_TO_STRING(uint32_t code, uint8_t *text);

// Empty for a stamp of day 0; the stamp given is not changed.
void _MOS_TOOLS_CPT_TO_STRING(const CPT *time, const MOS_UTC *utc, uint8_t *text);
// 1 when read, or when the text is too short to hold a time and begins
// none ("2009-03-05"; the stamp is then all zero); 0 when it matches none
// of the four forms or names a day or time that does not exist.
int32_t _MOS_TOOLS_STRING_TO_CPT(const char *text, const MOS_UTC *utc, CPT *time);

void _MOS_TOOLS_TRIGGER_DATA_TO_STRING(uint32_t kind, int32_t value, uint8_t *text);
void _MOS_TOOLS_STRING_TO_TRIGGER_DATA(const char *text, uint32_t *kind, int32_t *value);
void _MOS_TOOLS_OBJECT_TYPE_TO_STRING(uint32_t type, uint8_t *text);
void _MOS_TOOLS_STRING_TO_OBJECT_TYPE(const char *text, uint32_t *type);
void _MOS_TOOLS_STRING_TO_CONTROL(const char *text, uint32_t *command);

// Escapes a length-prefixed text for a message: the five markup characters
// as entities, printable ASCII as it is, carriage return, line feed and tab
// dropped, every other byte as the decimal code point of its character.
// A result that would pass 255 characters ends before the entity or
// character that does not fit.
void _MOS_XML_STRING_CLEANUP(const uint8_t *text, uint8_t *out);

// The parser's element hook for "description": the raw content up to the
// first "</d", its first two line breaks dropped and trailing line breaks
// and tabs trimmed, as a new zero-terminated block; -1 when no "</d"
// follows (the message then does not parse).
int32_t _MOS_XML_PARSE_DESCRIPTION_HOOK(XML_PARSER *parser, const uint8_t *name, const uint8_t *text,
                                        uint32_t remaining, char **content, uint32_t userWord);
