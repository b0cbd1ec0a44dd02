/*
 * flav.cpp -- the flavour table, its display hooks, its fill and the
 * translations between codes and names.
 */
#include "app/flav.h"

#include <cstring>
#include <string>

#include "app/rem.h"
#include "app/remdata.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "db/cursops.h"
#include "db/hooks.h"
#include "db/tabledef.h"

namespace {
// These keys name the fields of 'FLAV'. The code's field has the same four characters as the
// table's id, so kCode and KELD_FLAV_TABLE_ID stand side by side in one call without being the
// same argument.
constexpr uint32_t kName = CP_FOURCC("NAME"), kFlag = CP_FOURCC("FLAG"), kCode = CP_FOURCC("FLAV");

int32_t codeToText(NTM_HOOK_PARAM *p, uintptr_t)
{
    // Copying four bytes asks no alignment of p->data, which a cast to uint32_t would.
    uint32_t code = 0;
    memcpy(&code, p->data, sizeof code);
    FT_OSType_TO_TEXT(code, static_cast<uint8_t *>(p->text));
    return 1;
}

int32_t flagsToText(NTM_HOOK_PARAM *p, uintptr_t)
{
    uint32_t flags = 0;
    memcpy(&flags, p->data, sizeof flags);
    KELD_FLAV_FLAGS_TO_TEXT(flags, static_cast<uint8_t *>(p->text));
    return 1;
}
}  // namespace

int32_t KELD_FLAV_ADD_TABLES(NTM_BASE *base, uint32_t)
{
    const int32_t up = NTM_BASE_TABLE_UP(base, KELD_FLAV_TABLE_ID, "Flavors", gcKELDREM_FIELDS,
                                         NTM_TABLE_UP_ADD_MISSING, KELDREM_TABLE_ERROR);
    return up ? 1 : 0;
}

void KELD_FLAV_INSTALL_HOOKS(uint32_t baseId)
{
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, baseId, KELD_FLAV_TABLE_ID, kCode, codeToText, 0);
    NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, baseId, KELD_FLAV_TABLE_ID, kFlag, flagsToText, 0);
}

int32_t KELD_FLAV_FILL_TABLES(uint32_t baseId)
{
    // A row with code 0 ends KELDINIT_FLAV. It is not counted, and for that reason 0 cannot be a
    // flavour's code.
    uint32_t n = 0;
    while (KELDINIT_FLAV[n].code) n++;
    // The lambda writes built-in row i into record i of the cursor and returns the row's code as
    // the record's id.
    return _KELDREM_FILL(baseId, KELD_FLAV_TABLE_ID, n, [](NTM_CURS *c, uint32_t i) {
        const KELD_FLAV_ROW &r = KELDINIT_FLAV[i];
        _KELDREM_SET_TEXT(c, kName, i, r.name);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, i, r.flags);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kCode, i, r.code);
        return r.code;
    });
}

int32_t KELD_FLAV_2_TEXT(uint32_t code, uint8_t *name, uint32_t *flags)
{
    for (const KELD_FLAV_ROW *r = KELDINIT_FLAV; r->code; r++) {
        if (r->code != code) continue;
        if (name) STR_C2P(r->name, name);
        if (flags) *flags = r->flags;
        return 1;
    }
    if (name) STR_C2P("Unknown Flavor", name);
    return 0;
}

int32_t KELD_TEXT_2_FLAV(uint32_t *code, const uint8_t *name, uint32_t *flags)
{
    if (name) {
        for (const KELD_FLAV_ROW *r = KELDINIT_FLAV; r->code; r++) {
            // Built-in names are C strings while the name asked for is length-prefixed, so each
            // row is converted before the compare.
            uint8_t text[256];
            STR_C2P(r->name, text);
            if (STR_COMPARE(text, name) != 0) continue;
            if (code) *code = r->code;
            if (flags) *flags = r->flags;
            return 1;
        }
    }
    // A null name comes here too. The flags are left as the caller had them.
    if (code) *code = 0;
    return 0;
}

void KELD_FLAV_FLAGS_TO_TEXT(uint32_t flags, uint8_t *text)
{
    std::string s;
    // The order is that of the word table, not of the bits; a bit without a word adds nothing, and
    // flags 0 give an empty text.
    for (const KELD_FLAV_WORD *w = gcKELD_FLAV_WORDS; w->word; w++)
        if (flags & w->bit) s += w->word;
    STR_SET_TEXT(text, s, 255);
}
