/*
 * comrows.cpp -- the door to the content base (comrows.h).
 */
#include "content/comrows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "app/appl.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/trans.h"

namespace {

// CORE_PUT_BE32 puts the highest byte of the table code first, so 0x434C4950 reads as CLIP in the
// message; the fifth byte ends the string.
void report(const char *what, uint32_t table)
{
    char info[5];
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(info), table);
    info[4] = 0;
    CP_CORE_MESSAGEC(what, -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

// Work waiting for its turn, by key (the turn's user data).
struct Turn {
    uintptr_t key;
    // 0 until the request has returned; KELDCOM_ROWS_TURNS_DROP ends the waiting turns by this
    // number.
    uint32_t number;
    std::function<void(uint32_t)> work;
};
std::list<Turn> sTurns;
// Raised before use, so the first key is 1 and a new turn does not take the key of one still
// waiting.
uintptr_t sTurnKeys;

int32_t turnHook(uint32_t number, int32_t msg, uintptr_t key)
{
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    // With no entry under the key, no work runs and the turn is just ended.
    auto it = std::find_if(sTurns.begin(), sTurns.end(), [key](const Turn &t) { return t.key == key; });
    if (it != sTurns.end()) {
        // The function is moved out and its entry erased before the call, so work that queues
        // another turn changes the list without destroying the function that is running.
        std::function<void(uint32_t)> work = std::move(it->work);
        sTurns.erase(it);
        work(number);
    }
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    return 1;
}

}  // namespace

int32_t KELDCOM_ROWS_TURN(const char *what, std::function<void(uint32_t number)> work)
{
    const uintptr_t key = ++sTurnKeys;
    sTurns.push_back({key, 0, std::move(work)});
    const uint32_t number = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, turnHook, key, 0);
    // Number 0 means that nothing was queued; the entry pushed above goes again and its work is
    // destroyed without running.
    if (!number) {
        sTurns.pop_back();
        CP_CORE_MESSAGEC("[COM] The content base queues no transaction", -1, what, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    sTurns.back().number = number;
    return 1;
}

void KELDCOM_ROWS_TURNS_DROP(void)
{
    for (const Turn &t : sTurns) NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t.number);
    sTurns.clear();
}

NTM_CURS *KELDCOM_ROWS_NEW(uint32_t table, KELD_COM_TURN turn)
{
    const uint32_t transaction = uint32_t(turn);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    // A cursor that cannot be bound is given up rather than returned unbound, as its writes would
    // not belong to the turn. The test below relies on the disposal leaving c null.
    if (c && transaction && !NTM_CURS_SET_TRANSACTION(c, transaction)) NTM_CURS_DISPOSE(&c);
    if (!c) report("[COM] No cursor on the content base", table);
    return c;
}

int32_t KELDCOM_ROWS_QUERY(NTM_CURS *c, uint32_t field, const void *value, uint16_t keyType)
{
    // Not reported here: KELDCOM_ROWS_NEW has already reported the cursor it could not make.
    if (!c) return 0;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    bool ok = q != nullptr;
    if (ok && field) {
        // The value at the field's full size: a short text is not read past its end.
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, field);
        ok = f && value;
        if (ok) {
            const auto *src = static_cast<const uint8_t *>(value);
            const bool text = f->type >= NTM_TYPE_STR15 && f->type <= NTM_TYPE_PASSWORD;
            // A text brings its length byte and characters, anything else at most 4 bytes. A
            // 5-character name for a 64-byte field copies 6 bytes and leaves 58 zeros behind it.
            const uint32_t n = text ? std::min<uint32_t>(src[0] + 1u, f->size) : std::min<uint32_t>(f->size, 4);
            std::string v(f->size, '\0');
            memcpy(v.data(), src, n);
            // The length must not count past the field: a 40-character text for a 32-byte field is
            // cut to 32 bytes, and its length byte becomes 31.
            if (text && f->size && uint8_t(v[0]) >= f->size) v[0] = char(f->size - 1);
            ok = NTM_QUERY_SET_KEY_VALUE(q, field, keyType, v.data(), nullptr) && NTM_QUERY_CHECK(&c->desc, q);
        }
    }
    ok = ok && NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!ok) report("[COM] A query of the content base failed", c->desc.d.tableId);
    return ok ? 1 : 0;
}

int32_t KELDCOM_ROWS_WHERE(NTM_CURS *c, uint32_t field, uint32_t value)
{
    return KELDCOM_ROWS_QUERY(c, field, &value, NTM_KEY_EQUAL);
}

uint32_t KELDCOM_ROWS_WORD(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t i)
{
    uint32_t v = 0;
    const NTM_FIELD *f = c ? NTM_CURS_GET_FIELD(c, field) : nullptr;
    if (!f) return 0;
    // Two bytes read into a 32-bit variable would land in its low or high half depending on the
    // machine's byte order, so they get a variable of their own size.
    if (f->size == 2) {
        uint16_t h = 0;
        NTM_CURS_FIELD_GET(c, sel, field, i, &h, sizeof h);
        return h;
    }
    NTM_CURS_FIELD_GET(c, sel, field, i, &v, sizeof v);
    return v;
}

int32_t KELDCOM_ROWS_SELECT(NTM_CURS *c, uint32_t i)
{
    if (!c) return 0;
    // The selection is emptied first, so that the copied row becomes its record 0, the one
    // KELD_COM_CLIP_ROW_SET writes to.
    NTM_CURS_DATA_DISPOSE(c, 1);
    return NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0);
}

int32_t KELDCOM_ROWS_DELETE(NTM_CURS *c, const std::vector<uint32_t> &ids)
{
    // Tested before the cursor, so an empty list succeeds even with a null cursor.
    if (ids.empty()) return 1;
    if (!c) return 0;
    NTM_CURS_DATA_DISPOSE(c, 0);   // the fetch adds to the list
    bool ok = NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0) != 0;
    if (ok && NTM_CURS_RECORD_COUNT(c, 0)) {
        // Rows selected earlier would otherwise be deleted along with the fetched ones.
        NTM_CURS_DATA_DISPOSE(c, 1);
        ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1);
    }
    if (!ok) report("[COM] Rows of the content base were not deleted", c->desc.d.tableId);
    return ok ? 1 : 0;
}

int32_t KELD_COM_CLIP_ROW_SET(NTM_CURS *c, const KELD_COM_CLIP_ROW &row, uint32_t options)
{
    const auto set = [c, options](uint32_t field, const void *value, uint32_t size) {
        return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, value, size, options) != 0;
    };
    // The chain stops at the first failure and undoes nothing: fields set before it keep their new
    // values in the selection.
    return set(KELD_COM_F_NAME, row.name, row.name[0] + 1u) &&
                   (!row.number || set(KELD_COM_F_NUMB, row.number, row.number[0] + 1u)) &&
                   set(KELD_COM_F_DURA, &row.duration, sizeof row.duration) &&
                   set(KELD_COM_F_OFFS, &row.maxDuration, sizeof row.maxDuration) &&
                   set(KELD_COM_F_FLAG, &row.flags, sizeof row.flags) && set(KELD_COM_F_FROM, &row.in, sizeof row.in) &&
                   set(KELD_COM_F_TO, &row.out, sizeof row.out) &&
                   set(KELD_COM_F_DATE, &row.created, sizeof row.created)
               ? 1
               : 0;
}

void KELDCOM_DEBUG_LINE(const char *text, const char *detail, int32_t code)
{
    uint8_t p[256], d[256];
    STR_C2P(text, p);
    if (detail) STR_C2P(detail, d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, p, detail ? d : nullptr, code);
}
