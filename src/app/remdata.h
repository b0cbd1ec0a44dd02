/*
 * remdata.h -- the resource base's built-in data: the schema of its
 * tables and relations, the flavour vocabulary, and the default rows
 * (properties, tracks, components, base flavours, modifiers, the
 * component mapping, languages, visual-settings presets and property
 * forms). Every table ends with a row whose key is 0.
 *
 * The texts are what stations show; they stay as they are.
 */
#pragma once
#include <cstdint>

#include "db/tabledef.h"

constexpr uint32_t KELDREM_BASE_ID = 0x4B4C4452;   // 'KLDR'

struct KELDREM_TABLE_DEF {
    uint32_t table;
    const char *name;
    uint32_t flags;            // table flags set at start (value and mask)
};
typedef NTM_TABLE_FIELD_DEF KELDREM_FIELD_DEF;
// Declared once the table 'after' is up; the related record shown by its key.
struct KELDREM_RELATION_DEF {
    uint32_t after;
    uint32_t table, field, related, key;
};
extern const KELDREM_TABLE_DEF gcKELDREM_TABLES[];        // in the order they are mounted, 'FLAV' apart
extern const KELDREM_FIELD_DEF gcKELDREM_FIELDS[];        // 'FLAV' included
extern const KELDREM_RELATION_DEF gcKELDREM_RELATIONS[];
// What a table that neither mounts nor can be made logs.
constexpr char KELDREM_TABLE_ERROR[] = "Cannot make a table of the resource base";

/* ---- flavours -------------------------------------------------------------------- */

enum : uint32_t {
    KELD_FLAV_F_FORMAT = 0x01,
    KELD_FLAV_F_SIGNAL = 0x02,
    KELD_FLAV_F_VALUE = 0x04,
    KELD_FLAV_F_FILE = 0x08,
    KELD_FLAV_F_TRACKS = 0x10,
    KELD_FLAV_F_STREAM = 0x20,
    KELD_FLAV_F_CONTAINER = 0x40,
    KELD_FLAV_F_NETWORK_STREAM = 0x80,
};
struct KELD_FLAV_ROW {
    const char *name;
    uint32_t code;
    uint32_t flags;
};
extern const KELD_FLAV_ROW KELDINIT_FLAV[];
// The flags column's words, in the order they are written.
struct KELD_FLAV_WORD {
    uint32_t bit;
    const char *word;
};
extern const KELD_FLAV_WORD gcKELD_FLAV_WORDS[];

/* ---- default rows ------------------------------------------------------------------ */

struct KELDINIT_PROP_ROW {
    const char *name, *description;
    uint32_t format, id, flags;
};
struct KELDINIT_TRACK_ROW {
    const char *name;
    uint32_t id, flags;        // 2 mono, 4 stereo
};
struct KELDINIT_COMP_ROW {
    const char *name;
    uint32_t id, baseFlavor;
    uint16_t layer;
    uint16_t color[3];         // red, green, blue
    uint16_t channels;
};
struct KELDINIT_NAMED_ROW {    // base flavours and modifiers
    const char *name;
    uint32_t id, baseFlavor;
};
struct KELDINIT_COMP2TRCK_ROW {
    uint32_t format, track, component, view;
};
struct KELDINIT_VISE_ROW {
    uint32_t id;
    const char *name;
    int16_t words[12];         // width, height, top, bottom, left, right, aspect h, v, four margins
};
struct KELDREM_FORM_ROW {
    uint32_t id;
    const char *name, *description;
};
struct KELDREM_FORM_ITEM_ROW {
    uint32_t form;
    int16_t index;
    uint32_t property;
    int16_t height;
};

extern const KELDINIT_PROP_ROW gcKELDINIT_PROP[];
extern const KELDINIT_TRACK_ROW gcKELDINIT_TRACK[];
extern const KELDINIT_COMP_ROW gcKELDINIT_COMP[];
extern const KELDINIT_NAMED_ROW gcKELDINIT_BFLV[];
extern const KELDINIT_NAMED_ROW gcKELDINIT_COMO[];
extern const KELDINIT_COMP2TRCK_ROW gcKELDINIT_COMP2TRCK[];   // ends with component 0
extern const char *const gcKELDINIT_LANGUAGES[];              // ends with null
extern const KELDINIT_VISE_ROW gcKELDINIT_VISUAL_SETTINGS[];
extern const KELDREM_FORM_ROW gcKELDREM_INIT_FORMS[];
// The items of form n are gcKELDREM_INIT_FORM_ITEMS[n - 1], each ended by form 0.
extern const KELDREM_FORM_ITEM_ROW *const gcKELDREM_INIT_FORM_ITEMS[];

// Resource strings: the network device and connector names; the names
// shown for an unknown component and track.
enum : int16_t {
    KELDREM_STR_NETWORK = 3475,
    KELDREM_STR_NETWORK_DEVICE = 1,
    KELDREM_STR_NETWORK_CONNECTOR = 2,
    KELD_VOCAB_STR = 3476,
    KELD_VOCAB_STR_UNKNOWN_COMP = 26,
    KELD_VOCAB_STR_UNKNOWN_TRACK = 27,
};
