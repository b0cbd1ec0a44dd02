/*
 * tabledef.cpp -- KELD_TABLE_UP (see tabledef.h).
 */
#include "app/tabledef.h"

#include <string>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/record.h"
#include "db/table.h"

// Brings one table of a base up, by mounting it or, failing that, creating it from the rows of a
// shared field list that carry its id. Base, name and fields are all required: a null one returns
// 0 with no error queued. Rows of other tables are skipped on both paths.
int32_t KELD_TABLE_UP(NTM_BASE *base, uint32_t table, const char *name, const KELD_TABLE_FIELD *fields,
                      uint32_t options, const char *error)
{
    if (!base || !name || !fields) return 0;
    uint8_t pname[64], fn[64];
    STR_C2P_MAX(name, pname, 63);
    if (NTM_BASE_TABLE_MOUNT(base, pname, table)) {
        int32_t r = KELD_TABLE_MOUNTED;
        for (const KELD_TABLE_FIELD *f = fields; (options & KELD_TABLE_ADD_MISSING) && f->table; f++) {
            if (f->table != table || NTM_BASE_TABLE_FIELD_GET(base, table, f->field)) continue;
            STR_C2P_MAX(f->name, fn, 63);
            if (NTM_BASE_TABLE_ADD_FIELD(base, table, f->field, fn, f->type, f->size, f->flags)) continue;
            CP_CORE_ERRORC("Cannot add a field to a table", -1, (std::string(name) + ": " + f->name).c_str());
            // A field that cannot be added does not stop the loop: the table stays mounted and the
            // result becomes 0x1 | 0x4 = 5.
            r |= KELD_TABLE_LACKS;
        }
        return r;
    }
    // A table begun is linked to the base: it is ended even when a field
    // could not be made.
    bool made = NTM_BASE_TABLE_CREATE_BEGIN(base, pname, table) != 0;
    if (made) {
        // The first field that fails clears made and so ends the loop.
        for (const KELD_TABLE_FIELD *f = fields; made && f->table; f++) {
            if (f->table != table) continue;
            STR_C2P_MAX(f->name, fn, 63);
            made = NTM_BASE_TABLE_CREATE_FIELD(base, table, f->field, fn, f->type, f->size, f->flags) != 0;
        }
        made = NTM_BASE_TABLE_CREATE_END(base, table) != 0 && made;
    }
    if (!made) {
        CP_CORE_ERRORC(error, -1, name);
        return 0;
    }
    return KELD_TABLE_MADE;
}
