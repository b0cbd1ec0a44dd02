/*
 * evmhooks.cpp -- the event base's field and record hooks.
 */
#include "events/evmhooks.h"

#include <cstring>

#include "app/sysmess.h"
#include "comm/address.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/hooks.h"
#include "events/evmdb.h"
#include "events/evmplst.h"

// Registers the display, editing and deletion hooks of the event base's tables.
// KELDEVM_DB_INSTALL_HOOKS walks one table of hooks and hands each procedure to the database with
// its event code, table and field. The text procedures write a length-prefixed string to the
// parameter's text buffer and answer 1. Those that open an editor go through gKELDEVM_UI, which is
// read at call time, so its entries can be filled before or after the hooks are installed.
KELDEVM_UI_HANDLERS gKELDEVM_UI;

namespace {

constexpr int16_t kTexts = 3374;
constexpr uint32_t kMode = CP_FOURCC("MODE"), kKind = CP_FOURCC("KIND"), kType = CP_FOURCC("TYPE"), kData = CP_FOURCC("DATA"),
                   kDesc = CP_FOURCC("DESC");
constexpr uint32_t kPlaylistThing = KELDEVM_PLST_THING_PLAYLIST;
constexpr uint32_t kServAddressAt = 4;

// Copies at most four bytes over a zeroed v, so null data, a missing field or a field shorter than
// four bytes still gives a defined value.
uint32_t word(const NTM_HOOK_PARAM *p)
{
    uint32_t v = 0;
    if (p->data && p->field) memcpy(&v, p->data, p->field->size < sizeof v ? p->field->size : sizeof v);
    if (p->field && p->field->size == 2) v &= 0xFFFF;   // a 16-bit field's value, as stored natively
    return v;
}

int32_t modeText(NTM_HOOK_PARAM *p, uintptr_t)
{
    auto *text = static_cast<uint8_t *>(p->text);
    text[0] = 0;
    const uint32_t mode = word(p);
    // The array's order is the order of the text, not of the bit values: mode 6 gives "[Manual]
    // [Sync] ".
    static const struct {
        uint32_t bit;
        const char *text;
    } kBits[] = {{4, "[Manual] "}, {1, "[Loop] "}, {2, "[Sync] "}};
    uint8_t part[32];
    for (const auto &b : kBits)
        if (mode & b.bit) {
            STR_C2P(b.text, part);
            STR_ADD(text, part);
        }
    return 1;
}

int32_t noEditor(NTM_HOOK_PARAM *, uintptr_t) { return 0; }

int32_t kindText(NTM_HOOK_PARAM *p, uintptr_t)
{
    STR_COPY(static_cast<uint8_t *>(p->text), KELDEVM_PLST_ETYPE2STRING(word(p)));
    return 1;
}

int32_t typeText(NTM_HOOK_PARAM *p, uintptr_t)
{
    const uint32_t type = word(p);
    // Type 2 reads item 6; type 9 is out of range and reads item 3.
    GET_IND_STRING(static_cast<uint8_t *>(p->text), kTexts, int16_t(type <= 3 ? type + 4 : 3));
    return 1;
}

int32_t serverText(NTM_HOOK_PARAM *p, uintptr_t)
{
    auto *text = static_cast<uint8_t *>(p->text);
    const auto *settings = static_cast<const uint8_t *>(p->data);
    const uint32_t size = p->field ? p->field->size : 0;
    // The stored settings are big-endian, so the kind is not read through word(); null or too
    // short settings count as kind 0.
    const uint16_t kind = settings && size >= 2 ? CORE_GET_BE16(settings) : 0;
    // Indexed by kind, and not in rising order: kind 3 gives item 13. Kinds above 4 fall back to
    // entry 0.
    static const int16_t kItems[] = {8, 9, 10, 13, 12};
    GET_IND_STRING(text, kTexts, kItems[kind <= 4 ? kind : 0]);
    // The whole address must lie inside the field before it is read; with a shorter field the kind
    // is shown alone.
    if (kind == 1 && size >= kServAddressAt + CLS_ADR_SIZE) {
        CLS_ADR adr;
        CLS_ADR_FROM_STORED(settings + kServAddressAt, &adr);
        uint8_t at[256];
        CLS_ADR_TO_STRING(&adr, at);
        STR_ADD(text, reinterpret_cast<const uint8_t *>("\x03 - "));
        STR_ADD(text, at);
    }
    return 1;
}

int32_t serverEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    return gKELDEVM_UI.servAddressEdit ? gKELDEVM_UI.servAddressEdit(p) : 0;
}
int32_t roomEdit(NTM_HOOK_PARAM *p, uintptr_t) { return gKELDEVM_UI.coroTargetEdit ? gKELDEVM_UI.coroTargetEdit(p) : 0; }
int32_t rundownEdit(NTM_HOOK_PARAM *p, uintptr_t)
{
    return gKELDEVM_UI.plstRecordEdit ? gKELDEVM_UI.plstRecordEdit(p) : 0;
}

int32_t rundownDeleted(NTM_HOOK_PARAM *p, uintptr_t)
{
    const uint32_t thing[2] = {p->recordId, kPlaylistThing};
    if (p->recordId) KELDACM_IMC_THINGS_DELETED(thing, 1);
    return 0;
}

struct Hook {
    uint16_t code;
    uint32_t table, field;
    NTM_HOOK_PROC proc;
};
const Hook kHooks[] = {
    {NTM_HOOK_RECORD_EDIT, KELDEVM_TABLE_PLST, 0, rundownEdit},
    {NTM_HOOK_FIELD_TO_STRING, KELDEVM_TABLE_PLEV, kMode, modeText},
    {NTM_HOOK_FIELD_EDIT, KELDEVM_TABLE_PLEV, kMode, noEditor},
    {NTM_HOOK_FIELD_TO_STRING, KELDEVM_TABLE_PLEV, kKind, kindText},
    {NTM_HOOK_FIELD_TO_STRING, KELDEVM_TABLE_PLEV, kType, typeText},
    {NTM_HOOK_FIELD_TO_STRING, KELDEVM_TABLE_SERV, kData, serverText},
    {NTM_HOOK_FIELD_EDIT, KELDEVM_TABLE_SERV, kData, serverEdit},
    {NTM_HOOK_FIELD_EDIT, KELDEVM_TABLE_CORO, kDesc, roomEdit},
    {NTM_HOOK_DELETE_RECORD_DONE, KELDEVM_TABLE_PLST, 0, rundownDeleted},
};

}  // namespace

int32_t KELDEVM_DB_INSTALL_HOOKS(void)
{
    int32_t all = 1;
    // A refused hook does not end the loop: the others are still registered and the answer becomes
    // 0.
    for (const Hook &h : kHooks)
        if (!NTM_HOOK_REGISTER(h.code, KELD_EVM_BASE_ID, h.table, h.field, h.proc, 0)) all = 0;
    return all;
}
