/*
 * tabpop.cpp -- text fields that pick a record of a table.
 *
 * The attachments live in sAttachments, found by their element (the text
 * field keeps its own state in the element's user slot).
 */
#include "ui/app/tabpop.h"

#include <algorithm>

#include "controls/textfield.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "dbui/textpop.h"
#include "gui/elemvalue.h"
#include "gui/element.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/wind.h"


namespace {
constexpr uint32_t kNameField = 0x4E414D45;   // 'NAME'
constexpr int32_t kPopupMenuProperty = 12;

std::vector<KELD_UTIL_TABTEXTPOP *> sAttachments;

CPELEMENT *elementOf(CPWIND *w, uint16_t index) { return w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, index) : nullptr; }

// False for an attachment whose field went with its window unattached.
bool alive(const KELD_UTIL_TABTEXTPOP *s)
{
    return CP_WIND_EXISTS(s->window) && elementOf(s->window, s->index) == s->element;
}

KELD_UTIL_TABTEXTPOP *attachmentOf(const CPELEMENT *e)
{
    if (!e) return nullptr;
    for (KELD_UTIL_TABTEXTPOP *s : sAttachments)
        if (s->element == e && alive(s)) return s;
    return nullptr;
}

KELD_UTIL_TABTEXTPOP *attachmentAt(CPWIND *w, uint16_t index) { return attachmentOf(elementOf(w, index)); }

// The cache entry of a base and table; entries whose cursor died go first.
KELD_UTIL_CURS_CACHE_ENTRY *cacheFind(uint32_t baseId, uint32_t tableId)
{
    std::erase_if(gCURS_CACHE, [](const KELD_UTIL_CURS_CACHE_ENTRY &c) {
        return !_NTM_CURS_EXISTS(c.cursor) || c.cursor->seqId != c.cursorSeq;
    });
    for (KELD_UTIL_CURS_CACHE_ENTRY &c : gCURS_CACHE)
        if (c.baseId == baseId && c.tableId == tableId) return &c;
    return nullptr;
}

// The display text of record i of the list, cut to 255 bytes; false without one.
bool displayText(const KELD_UTIL_TABTEXTPOP *s, uint32_t i, uint8_t *text)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(s->cursor, s->displayField);
    const uint8_t *p = NTM_CURS_FIELD_GET_PTR(s->cursor, 0, s->displayField, i);
    if (!f || !p || f->size == 0) return false;
    STR_COPY_MAX(text, p, f->size - 1 < 255 ? f->size - 1 : 255);
    return true;
}

bool listed(const KELD_UTIL_TABTEXTPOP *s, uint32_t id)
{
    return std::find(s->ids.begin(), s->ids.end(), id) != s->ids.end();
}

void setText(CPELEMENT *e, const uint8_t *text)
{
    if (N_TN *tn = N_TN_OF(e)) N_TN_SETTEXT(tn, text);
}

// The query of all records of a shared cursor.
void queryAll(NTM_CURS *c)
{
    if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0);
}

// An attachment gone: its use of the shared cursor ends. When it was to
// query the cursor once mounted and the mount is still to come, another
// attachment on the cursor (now or the next one) does.
void release(KELD_UTIL_TABTEXTPOP *s)
{
    std::erase(sAttachments, s);
    if (_NTM_CURS_EXISTS(s->cursor)) {
        for (KELD_UTIL_CURS_CACHE_ENTRY &c : gCURS_CACHE) {
            if (c.cursor != s->cursor || c.cursorSeq != s->cursor->seqId) continue;
            if (c.useCount) c.useCount--;
            if (s->ownsCursor && !s->cursor->mounted) {
                auto heir = std::find_if(sAttachments.begin(), sAttachments.end(),
                                         [&](const KELD_UTIL_TABTEXTPOP *o) { return o->cursor == s->cursor; });
                if (heir != sAttachments.end()) (*heir)->ownsCursor = 1;
                else c.ownerGone = 1;
            }
            break;
        }
        NTM_CURS_REM_HOOK(s->cursor, _KELD_UTIL_TABTEXTPOP_ATTACH_CURS, reinterpret_cast<uintptr_t>(s));
    }
    delete s;
}

// Attachments whose field went with its window without being detached.
void dropDead()
{
    std::vector<KELD_UTIL_TABTEXTPOP *> dead;
    for (KELD_UTIL_TABTEXTPOP *s : sAttachments)
        if (!alive(s)) dead.push_back(s);
    for (KELD_UTIL_TABTEXTPOP *s : dead) release(s);
}

bool queryRunning(const NTM_CURS *c) { return c->pendingCount != 0; }

// The list: the records in display order that the filter keeps.
void fill(KELD_UTIL_TABTEXTPOP *s)
{
    auto *menu = static_cast<CPMENU *>(s->element ? s->element->popupMenu : nullptr);
    if (!menu || !s->cursor) return;
    NTM_CURS_UNSORT(s->cursor);
    NTM_CURS_SORT(s->cursor, 0, s->displayField, 0, NTM_CURS_SORT_ADD);
    NTM_CURS_SORT(s->cursor, 0, 0, 0, NTM_CURS_SORT_NOW);
    CP_MENU_DEL_ITEMS(menu);
    s->ids.clear();
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(s->cursor, 0); i < n; i++) {
        uint8_t text[256];
        if (s->filter && s->filter(s->cursor, i, s->filterRefcon)) continue;
        if (!displayText(s, i, text)) continue;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(s->cursor, 0, i);
        CP_MENU_APPEND_ITEM(menu, text, id, 0);
        s->ids.push_back(id);
    }
    CPWIND *w = s->element->window;
    const uint16_t index = s->element->index;
    if (s->selectedId) {
        const uint32_t id = s->selectedId;
        s->selectedId = 0;
        NTM_UI_TEXTPOP_SETSELECTED(w, index, s->cursor, s->displayField, 0, id);
    }
    KELD_UTIL_TABTEXTPOP_GETSELECTED(w, index);
}

// The first listed record whose display text equals (pass 0) or begins
// with (pass 1) the text; -1 for none.
int32_t findNamed(const KELD_UTIL_TABTEXTPOP *s, const uint8_t *typed, uint8_t *text)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(s->cursor, 0);
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t i = 0; i < n; i++) {
            if (!listed(s, NTM_CURS_RECORD_GET_ID(s->cursor, 0, i)) || !displayText(s, i, text)) continue;
            if ((pass == 0 ? STR_COMPARE(typed, text) : STR_COMPARE_BEGIN(typed, text)) == 0) return int32_t(i);
        }
    }
    return -1;
}
}  // namespace

int32_t _KELD_UTIL_TABTEXTPOP_ATTACH_CURS(NTM_CURS *cursor, int32_t code, void *, uintptr_t user)
{
    auto *s = reinterpret_cast<KELD_UTIL_TABTEXTPOP *>(user);
    if (code != NTM_CURS_MSG_MOUNTED && !alive(s)) return 0;
    switch (code) {
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
        if (!queryRunning(cursor)) fill(s);
        break;
    case NTM_CURS_MSG_QUERY_DONE: fill(s); break;
    case NTM_CURS_MSG_MOUNTED:
        if (s->ownsCursor) queryAll(cursor);
        break;
    default: break;
    }
    return 0;
}

int32_t KELD_UTIL_TABTEXTPOP_ATTACH(CPWIND *window, uint16_t index, uint32_t baseId, uint32_t tableId,
                                    uint32_t cursorFlags, CLS_CLIENT *client, uint32_t displayField,
                                    KELD_UTIL_FILTER_PROC filter, uint32_t filterRefcon)
{
    dropDead();
    CPELEMENT *e = elementOf(window, index);
    const N_TN *tn = N_TN_OF(e);
    if (!tn || tn->kind != N_TN_K_POPUP) return 0;   // only text fields with a pop-up list
    if (attachmentOf(e)) KELD_UTIL_TABTEXTPOP_DETTACH(window, index);   // attached again: the old one goes
    auto *s = new KELD_UTIL_TABTEXTPOP{};
    s->displayField = displayField ? displayField : kNameField;
    s->filter = filter;
    s->filterRefcon = filterRefcon;
    s->element = e;
    s->window = window;
    s->index = index;
    sAttachments.push_back(s);
    // The field owns its pop-up list: one of an earlier attachment goes.
    if (auto *old = static_cast<CPMENU *>(e->popupMenu)) CP_MENU_KILL(old);
    CP_ELEMENT_SET_PROPERTY(window, index, kPopupMenuProperty, CP_MENU_NEW(KELD_UTIL_TABTEXTPOP_MENU, nullptr));
    const auto user = reinterpret_cast<uintptr_t>(s);
    if (KELD_UTIL_CURS_CACHE_ENTRY *entry = cacheFind(baseId, tableId)) {
        entry->useCount++;
        s->cursor = entry->cursor;
        NTM_CURS_ADD_HOOK(s->cursor, _KELD_UTIL_TABTEXTPOP_ATTACH_CURS, user);
        if (entry->ownerGone) {   // nobody queried it: this attachment does
            entry->ownerGone = 0;
            s->ownsCursor = 1;
            if (s->cursor->mounted && !queryRunning(s->cursor)) queryAll(s->cursor);
        }
    } else {
        s->ownsCursor = 1;
        s->cursor = NTM_CURS_NEW(baseId, tableId, cursorFlags | KELD_UTIL_TABTEXTPOP_CURS_FLAGS, client,
                                 _KELD_UTIL_TABTEXTPOP_ATTACH_CURS, user);
        if (s->cursor) gCURS_CACHE.push_back({baseId, tableId, s->cursor, s->cursor->seqId, 1, 0});
    }
    if (s->cursor && NTM_CURS_RECORD_COUNT(s->cursor, 0) && !queryRunning(s->cursor)) fill(s);
    return 0;
}

int32_t KELD_UTIL_TABTEXTPOP_DETTACH(CPWIND *window, uint16_t index)
{
    CPELEMENT *e = elementOf(window, index);
    KELD_UTIL_TABTEXTPOP *s = attachmentOf(e);
    if (!N_TN_OF(e) || !s) return 0;
    release(s);
    return 1;
}

void KELD_UTIL_TABTEXTPOP_SETSELECTED(CPWIND *window, uint16_t index, uint32_t recordId)
{
    KELD_UTIL_TABTEXTPOP *s = attachmentAt(window, index);
    if (!s) return;
    if (!listed(s, recordId)) s->selectedId = recordId;   // kept for a list still to come
    NTM_UI_TEXTPOP_SETSELECTED(window, index, s->cursor, s->displayField, 0, recordId);
}

int32_t KELD_UTIL_TABTEXTPOP_GETSELECTED(CPWIND *window, uint16_t index)
{
    KELD_UTIL_TABTEXTPOP *s = attachmentAt(window, index);
    N_TN *tn = s ? N_TN_OF(s->element) : nullptr;
    if (!tn) return -1;
    uint8_t typed[256] = {0}, text[256];
    N_TN_GETTEXT(tn, typed);
    if (typed[0] && !s->ids.empty() && s->cursor) {
        const int32_t i = findNamed(s, typed, text);
        if (i >= 0) {
            setText(s->element, text);
            return int32_t(NTM_CURS_RECORD_GET_ID(s->cursor, 0, uint32_t(i)));
        }
    }
    static const uint8_t kEmpty[1] = {0};
    setText(s->element, kEmpty);
    return -1;
}

int32_t KELD_UTIL_TABTEXTPOP_AUTO_COMPLETE(CPWIND *window, uint16_t index, uint8_t typed)
{
    uint16_t focus = 0;
    if (!window || CP_WIND_GETFOCUS(&focus) != window || focus != index) return 0;
    KELD_UTIL_TABTEXTPOP *s = attachmentAt(window, index);
    N_TN *tn = s ? N_TN_OF(s->element) : nullptr;
    if (!tn || !s->cursor || !NTM_CURS_RECORD_COUNT(s->cursor, 0)) return 0;
    uint8_t candidate[256] = {0};
    N_TN_GETTEXT(tn, candidate);
    if (candidate[0] == 255) return 0;
    candidate[++candidate[0]] = typed;
    uint8_t text[256], match[256];
    uint32_t found = 0;
    size_t next = 0;   // the records count in list order, as the ids do
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(s->cursor, 0); i < n && next < s->ids.size(); i++) {
        if (NTM_CURS_RECORD_GET_ID(s->cursor, 0, i) != s->ids[next]) continue;
        next++;
        if (!displayText(s, i, text) || STR_COMPARE_BEGIN(candidate, text) != 0) continue;
        if (++found > 1) return 0;
        STR_COPY(match, text);
    }
    if (found != 1) return 0;
    N_TN_SETTEXT(tn, match);
    return KELD_UTIL_TABTEXTPOP_COMPLETED;
}

NTM_CURS *KELD_UTIL_TABTEXTPOP_GET_CURSOR(CPWIND *window, uint16_t index)
{
    KELD_UTIL_TABTEXTPOP *s = attachmentAt(window, index);
    return s ? s->cursor : nullptr;
}
