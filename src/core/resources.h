/*
 * resources.h -- the application's resources: dialogs, item lists, string
 * lists, texts, colour tables, pictures, colour icons and cursors.
 *
 * Source form: the folder resources/ holds one sub-folder per type, named
 * by the four-character type ("DLOG", "DITL", "STR#", "clut", "PICT",
 * "cicn", "CURS", "TEXT" ...), with one file per id:
 *   <id>.json  compiled at load time into the type's binary record (below)
 *   <id>.png   pictures, colour icons and cursors
 *   <id>.txt   texts (UTF-8 in the file, Windows Latin 1 in memory)
 * The whole folder is read once, on first use (_CP_RES_INIT). JSON texts
 * are UTF-8 and become Windows Latin 1.
 *
 * The binary records (big-endian), as the readers below expect them:
 *   DLOG  bounds t,l,b,r (8); window kind i16; visible u8; 0; close box u8;
 *         0; reference u32; item list id i16 (bytes 18-19); title as a
 *         length-prefixed string at byte 20
 *   DITL  item count minus one u16; per item: 4 bytes 0, bounds (8), type
 *         byte (0x80: disabled), data length n, n data bytes, padded to even
 *   STR#  count u16, then length-prefixed strings back to back
 *   clut  seed u32, flags u16, entry count minus one u16, per entry
 *         {index u16, red u16, green u16, blue u16}
 *   MENU  id i16, width i16, height i16, definition id i16 (byte 7 non-zero:
 *         the control font's size), 0 i16, enable bits u32 (bit 0 the
 *         menu, bit n item n up to 31), title as a length-prefixed string;
 *         per item: text (length-prefixed, not empty), icon u8, command key
 *         u8 (27: a submenu whose id, 1 to 255, is the mark), mark u8,
 *         style u8; a zero byte ends the items
 *   MBAR  menu count u16, then the menu ids (i16)
 * JSON forms: DLOG {"bounds":[t,l,b,r], "procID", "visible", "goAway",
 * "refCon", "ditl", "title"}; DITL {"items":[{"type": "button" | "check" |
 * "radio" | "control" | "static" | "edit" | "icon" | "picture" | "user" |
 * number, "bounds":[t,l,b,r], "enabled": bool, "title": text | "id": n}]};
 * STR# {"strings":[...]}; clut {"entries":[[r,g,b], ...]}; MENU {"title",
 * "enabled", "font", "items":[{"text" ("-" a separator), "key", "mark",
 * "style", "submenu": id, "enabled"}]}; MBAR {"menus":[id, ...]}; any type
 * {"hex": "..."} for raw bytes.
 *
 * Pictures and colour icons are records of ours: a frame and 32-bit
 * pixels (bytes alpha, red, green, blue, rows width x 4 apart).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

// A dialog template: 266 bytes.
struct CP_DLOG_REC {
    CP_RECT bounds;
    int16_t ditlID;
    uint8_t title[256];
};
static_assert(sizeof(CP_DLOG_REC) == 266);

// One dialog item: 268 bytes. Kinds: 1 button, 2 check box, 3 radio
// button, 4 control (id), 5 other, 6 picture (id), 8 text, 100 icon (id).
struct CP_DITL_ITEM {
    CP_RECT bounds;
    int16_t kind;
    uint8_t enabled;
    uint8_t pad;
    union {
        uint8_t title[256];
        int16_t id;
    };
};
static_assert(sizeof(CP_DITL_ITEM) == 268);

struct CP_PICTURE {
    CP_RECT frame;       // (0, 0, height, width) unless made otherwise
    int16_t width, height;
    uint8_t *pixels;
};
typedef CP_PICTURE CP_CICON;

// The store. Loading a folder adds to what is there (a later file of the
// same type and id wins); 1 or 0 with a message for each bad file.
int32_t CP_RES_LOAD_FOLDER(const char *path);
// Adds or replaces one resource from its bytes (tests and tools).
int32_t CP_RES_ADD(uint32_t type, int16_t id, const void *bytes, uint32_t size);
// Drops every resource (tests).
void CP_RES_RESET(void);
// Drops every resource and forgets they were loaded: the next use loads the
// program's own folder again, as at start-up.
void _CP_RES_KILL(void);
// Loads the application's folder once: resources/ beside the program,
// then the source tree's.
void _CP_RES_INIT(void);
// The stored bytes of a resource, or null (no copy; valid until reset).
const void *CP_RES_GET_BYTES(uint32_t type, int16_t id, uint32_t *size);
// A 'STR#' list for the string module: null until the store is first
// filled, loaded or reset (strings asked for before start-up are missing).
const void *_CP_RES_STRING_LIST(int16_t id, uint32_t *size);

void *GET_RESOURCE(uint32_t type, int16_t id);
void *_GET_RESOURCE(uint32_t type, int16_t id);
// The item list in size bytes of an item-list resource: a growable array
// of CP_DITL_ITEM, or null when it has no items. The walk stops at the end
// of the bytes, keeping the items made so far.
CP_DITL_ITEM *MAC_READ_DITL(const uint8_t *bytes, uint32_t size);
void DISPOSE_RESOURCE(void *block);
void CP_RES_RELEASE(int16_t file, void *variable);
void GET_IND_STRING(uint8_t *out, int16_t listId, int16_t index);

CP_CICON *GETCICON(int16_t id);
CP_CICON *GETCICON_EXT(int16_t id, uint32_t flags);
void DISPOSECICON(CP_CICON *icon);
void GET_ICON_SIZE(const CP_CICON *icon, int16_t *width, int16_t *height);
CP_PICTURE *GETPICTURE(int16_t id);
void GETPICTURE_BOX(const CP_PICTURE *pic, CP_RECT *out);
void DISPOSEPICTURE(CP_PICTURE *pic);

// A picture of width x height opaque black pixels; null when out of memory.
CP_PICTURE *CP_PICTURE_NEW(int16_t width, int16_t height);
// A picture from PNG bytes; null when they are not a PNG we can read.
CP_PICTURE *CP_PICTURE_FROM_PNG(const void *bytes, uint32_t size);
