/*
 * tabledef.h -- KELD_TABLE_UP: a table the application keeps in one of its
 * own bases, mounted when its files are there and made from its field list
 * when they are not.
 *
 * A module lists the fields of all its tables in one array of
 * KELD_TABLE_FIELD ended by a row whose table is 0; each call takes the
 * rows of one table, in their order.
 */
#pragma once
#include <cstdint>

struct NTM_BASE;

struct KELD_TABLE_FIELD {
    uint32_t table, field;   // the table the field belongs to (0 ends the list); the field's id
    const char *name;        // C string, 63 characters at most
    uint16_t type;           // NTM_TYPE_*
    uint32_t size;           // 0: the type's standard size
    uint32_t flags;          // NTM_FIELD_F_*
};

// Results of KELD_TABLE_UP, bits.
enum : int32_t {
    KELD_TABLE_MOUNTED = 0x1,   // its files were there
    KELD_TABLE_MADE = 0x2,      // made now, with every field of the list
    KELD_TABLE_LACKS = 0x4,     // mounted, but a field newer versions added could not be added
};

// Options of KELD_TABLE_UP.
enum : uint32_t {
    KELD_TABLE_ADD_MISSING = 0x1,   // a mounted table gains the listed fields it lacks
};

// Mounts the table `name` of `base` or makes it from the rows of `fields`
// whose table is `table`. 0 when the table is not up; a failure is queued
// as `error` with the table's name, a field that could not be added with
// the table's and the field's names.
int32_t KELD_TABLE_UP(NTM_BASE *base, uint32_t table, const char *name, const KELD_TABLE_FIELD *fields,
                      uint32_t options, const char *error);
