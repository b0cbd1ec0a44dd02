/*
 * tabledef.cpp -- NTM_BASE_TABLE_UP (see tabledef.h).
 */
#include "db/tabledef.h"

#include <string>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tablereg.h"

int32_t NTM_BASE_TABLE_UP(NTM_BASE *base, uint32_t table, const char *name, const NTM_TABLE_FIELD_DEF *fields,
                          uint32_t options, const char *error)
{
    if (!base || !name || !fields) return 0;
    uint8_t pname[64], fn[64];
    STR_C2P_MAX(name, pname, 63);
    if (NTM_BASE_TABLE_MOUNT(base, pname, table)) {
        int32_t r = NTM_TABLE_UP_MOUNTED;
        const bool every = (options & NTM_TABLE_UP_ADD_MISSING) != 0;
        for (const NTM_TABLE_FIELD_DEF *f = fields; f->table; f++) {
            if (f->table != table || (!every && f->added == NTM_FIELD_DEF_FIRST)) continue;
            if (NTM_BASE_TABLE_FIELD_GET(base, table, f->field)) continue;
            STR_C2P_MAX(f->name, fn, 63);
            const uint32_t flags = f->added == NTM_FIELD_DEF_ADDED_BARE ? 0 : f->flags;
            if (NTM_BASE_TABLE_ADD_FIELD(base, table, f->field, fn, f->type, f->size, flags)) continue;
            CP_CORE_ERRORC("Cannot add a field to a table", -1, (std::string(name) + ": " + f->name).c_str());
            r |= NTM_TABLE_UP_LACKS;
        }
        return r;
    }
    // A table refused at mount (said there) is neither made nor counted
    // as a failure to make one.
    if (NTM_TABLE_REFUSED(base, table)) return 0;
    // A table begun is linked to the base: it is ended even when a field
    // could not be made.
    bool made = NTM_BASE_TABLE_CREATE_BEGIN(base, pname, table) != 0;
    if (made) {
        for (const NTM_TABLE_FIELD_DEF *f = fields; made && f->table; f++) {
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
    return NTM_TABLE_UP_MADE;
}
