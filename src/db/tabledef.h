/*
 * tabledef.h -- NTM_BASE_TABLE_UP: a table an engine keeps in its base,
 * mounted when its files are there and made from its field list when they
 * are not; a mounted table of an older layout gains the fields that newer
 * versions added, appended in the list's order, its records kept.
 *
 * A module lists the fields of all its tables in one array of
 * NTM_TABLE_FIELD_DEF ended by a row whose table is 0; each call takes the
 * rows of one table, in their order.
 */
#pragma once
#include <cstdint>

struct NTM_BASE;

// When a listed field comes to a table.
enum : uint8_t {
    NTM_FIELD_DEF_FIRST = 0,       // made with the table
    NTM_FIELD_DEF_ADDED = 1,       // made with it, and appended to a mounted table that lacks it
    NTM_FIELD_DEF_ADDED_BARE = 2,  // the same, but appended without its field flags (as older versions did)
};

struct NTM_TABLE_FIELD_DEF {
    uint32_t table, field;   // the table the field belongs to (0 ends the list); the field's id
    const char *name;        // C string, 63 characters at most
    uint16_t type;           // NTM_TYPE_*
    uint32_t size;           // 0: the type's standard size
    uint32_t flags;          // NTM_FIELD_F_*
    uint8_t added = NTM_FIELD_DEF_FIRST;
};

// Results of NTM_BASE_TABLE_UP, bits.
enum : int32_t {
    NTM_TABLE_UP_MOUNTED = 0x1,   // its files were there
    NTM_TABLE_UP_MADE = 0x2,      // made now, with every field of the list
    NTM_TABLE_UP_LACKS = 0x4,     // mounted, but a field newer versions added could not be added
};

// Options of NTM_BASE_TABLE_UP.
enum : uint32_t {
    NTM_TABLE_UP_ADD_MISSING = 0x1,   // a mounted table gains every listed field it lacks
};

// Mounts the table `name` of `base` or makes it from the rows of `fields`
// whose table is `table`. A mounted table gains the rows marked added
// that it lacks (every row it lacks with NTM_TABLE_UP_ADD_MISSING). 0 when
// the table is not up; a failure is queued as `error` with the table's
// name, a field that could not be added with the table's and the field's
// names.
int32_t NTM_BASE_TABLE_UP(NTM_BASE *base, uint32_t table, const char *name, const NTM_TABLE_FIELD_DEF *fields,
                          uint32_t options, const char *error);
