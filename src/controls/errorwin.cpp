/*
 * errorwin.cpp -- the error window: creation, its hook, the list's draw
 * procedure and the layout.
 */
#include "controls/errorwin.h"

#include <cstdio>
#include <string>

#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textwin.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/texted.h"
#include "gui/view.h"

namespace {

constexpr int16_t kStrings = 2061;
enum : uint16_t { kList = 7, kVBar = 8, kRemove = 10, kHBar = 11, kNothing = 4 };

// The window's user data (the text window's reference value).
struct ErrorWindow {
    N_RV list;
    uint8_t shifted, countChanged, lastChanged;
};

ErrorWindow *windowData(CPWIND *w)
{
    TW_REC *rec = w ? TW_GET_REC(w) : nullptr;
    return rec ? static_cast<ErrorWindow *>(rec->refCon) : nullptr;
}

void emptyList(ErrorWindow *u)
{
    CP_CORE_ERROR_LIST_CLEAR();
    gCP_CORE_ERROR_CHANGES = {};
    u->shifted = u->countChanged = u->lastChanged = 0;
    N_RV_SETMAX(&u->list, 0);
}

void setUpList(CPWIND *w, ErrorWindow *u)
{
    const CP_APBE_APPE *a = CP_CORE_GET_APPEARANCE();
    const double cell = a ? a->fontSize[3] : 9, header = a ? a->fontSize[0] : 9;
    N_RV &rv = u->list;
    rv.element = kList;
    rv.columnCount = 7;
    rv.vBar = kVBar;
    rv.hBar = kHBar;
    rv.removeButton = kRemove;
    rv.addButton = kNothing;
    rv.rowHeight = uint16_t(1.3 * cell + 2);
    rv.headerHeight = uint16_t(1.3 * header + 1);
    N_RV_INIT_EXTENDED(&rv, w, _CP_CORE_ERROR_RV_HOOK, 0xE09);
    CP_WIND_ADD_FOCUS(w, kList);
    CP_WIND_ADD_FOCUS(w, 1);
    N_RV_AUTO_SIZE_COLUMNS(&rv, 1);
    CP_CTXM_REGISTER_BY_WIND(w, 0, 2000);
}

// The Message and Info columns share the list's width the other columns
// leave, two parts to one, so both widen with the window (an Info column
// sized to the first entries, often without details, would stay cut).
void widenMessages(N_RV &rv)
{
    if (!rv.window || !rv.columnCount) return;
    int32_t total = 0;
    N_RV_SLOT *message = nullptr, *info = nullptr;
    for (uint32_t pos = 0; pos < rv.columnCount; pos++) {
        N_RV_SLOT &s = rv.slots[pos];
        if (N_RV_SLOT_HIDDEN(s)) continue;
        total += s.width;
        if (N_RV_SLOT_NUMBER(s) == 3) message = &s;
        if (N_RV_SLOT_NUMBER(s) == 4) info = &s;
    }
    const int32_t room = rv.rowsRect.right - rv.rowsRect.left;
    if (!message || total >= room) return;
    const int32_t spare = room - total, toInfo = info ? spare / 3 : 0;
    message->width = uint16_t(message->width + spare - toInfo);
    if (info) info->width = uint16_t(info->width + toInfo);
    N_RV_REDRAW(&rv);   // the header cells right of them moved too
}

void idle(ErrorWindow *u)
{
    u->shifted |= gCP_CORE_ERROR_CHANGES.shifted;
    u->countChanged |= gCP_CORE_ERROR_CHANGES.countChanged;
    u->lastChanged |= gCP_CORE_ERROR_CHANGES.lastChanged;
    gCP_CORE_ERROR_CHANGES = {};
    const uint16_t count = CP_CORE_ERROR_LIST_COUNT();
    if (u->countChanged) {
        u->countChanged = 0;
        // The columns fit the first entries: when the list was empty before
        // this idle (one entry, or the few filed before the window's first
        // idle came round).
        const bool first = u->list.rowCount == 0;
        N_RV_SETMAX(&u->list, count);
        if (first && count) {
            N_RV_AUTO_SIZE_COLUMNS(&u->list, 1);
            widenMessages(u->list);
        }
    }
    if (u->shifted) {
        u->shifted = u->lastChanged = 0;
        N_RV_REDRAWCONT(&u->list);
    } else if (u->lastChanged) {
        u->lastChanged = 0;
        if (count) N_RV_REDRAW_ONE(&u->list, uint32_t(count - 1));
    }
}

void levelText(uint32_t level, uint8_t *out)
{
    static const int16_t kLevel[4] = {9, 6, 10, 11};
    STR_COPY(out, GETRESSTR(kStrings, level < 4 ? kLevel[level] : 6));
}

// A double-clicked message in full at the end of the window's text: a line
// per column that holds something, after the column's header.
void showEntry(CPWIND *w, uint32_t row)
{
    if (row >= CP_CORE_ERROR_LIST_COUNT()) return;
    TW_REC *rec = TW_GET_REC(w);
    std::string out = rec && rec->editor && CP_TEXTED_COUNT_TEXT(rec->editor) ? "\r" : "";
    bool first = true;
    for (uint16_t column = 0; column < 7; column++) {
        uint8_t header[256], cell[256];
        _CP_CORE_ERROR_CELL_TEXT(int32_t(row), column, cell);
        if (!cell[0]) continue;
        _CP_CORE_ERROR_CELL_TEXT(-1, column, header);
        if (!first) out += '\r';
        first = false;
        out.append(reinterpret_cast<const char *>(header + 1), header[0]);
        out += ": ";
        out.append(reinterpret_cast<const char *>(cell + 1), cell[0]);
    }
    TW_ADD_BUF(w, out.data(), uint32_t(out.size()));
}

// File > Export: the list as text, a line of tab-separated columns per
// message under the header line, into a file the user names.
uint32_t exportList(void)
{
    CP_FSSPEC file{};
    uint8_t prompt[256];
    STR_COPY(file.name, GETRESSTR(kStrings, 12));
    STR_C2P(".txt", prompt);
    STR_ADD(file.name, prompt);
    GET_IND_STRING(prompt, 2000, 19);
    if (!FT_SFSAVE(&file, prompt)) return 1;   // cancelled
    std::string out;
    for (int32_t row = -1; row < int32_t(CP_CORE_ERROR_LIST_COUNT()); row++) {
        for (uint16_t column = 0; column < 7; column++) {
            uint8_t cell[256];
            _CP_CORE_ERROR_CELL_TEXT(row, column, cell);
            if (column) out += '\t';
            out.append(reinterpret_cast<const char *>(cell + 1), cell[0]);
        }
        out += '\n';
    }
    FT_WRITE_FILE_REPLACE(&file, out.data(), uint32_t(out.size()), CP_FOURCC("TEXT"), ap.creator, "export");
    return 1;
}

}  // namespace

void _CP_CORE_ERROR_CELL_TEXT(int32_t row, uint16_t column, uint8_t *out)
{
    if (!out) return;
    out[0] = 0;
    static const int16_t kHeader[7] = {2, 3, 8, 5, 6, 7, 4};
    if (row < 0) {
        if (column < 7) STR_COPY(out, GETRESSTR(kStrings, kHeader[column]));
        return;
    }
    const CP_CORE_MSG *m = CP_CORE_ERROR_LIST_GET(uint16_t(row));
    if (!m) return;
    char number[16];
    switch (column) {
    case 0: levelText(m->level, out); break;
    case 1: {
        static const uint8_t kPattern[] = "\x16" "dd-mm-yyyy HH:MM:SS:FF";
        CPT_TO_FORMAT_STRING(&m->time, kPattern, out);
        snprintf(number, sizeof number, ".%03u", unsigned(m->ms % 1000));
        uint8_t ms[8];
        STR_C2P(number, ms);
        STR_ADD(out, ms);
        break;
    }
    case 2: STR_COPY(out, m->location); break;
    case 3: STR_COPY(out, m->text); break;
    case 4: STR_COPY(out, m->info); break;
    case 5:
        if (m->code) {
            snprintf(number, sizeof number, "%d", int(m->code));
            STR_C2P(number, out);
        }
        break;
    case 6:
        if (m->repeat) {
            snprintf(number, sizeof number, "%u", unsigned(m->repeat));
            STR_C2P(number, out);
        }
        break;
    default: break;
    }
}

void _CP_CORE_ERROR_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    if (code != N_RV_CODE_HEADER && code != N_RV_CODE_CELL) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    uint8_t text[256];
    _CP_CORE_ERROR_CELL_TEXT(code == N_RV_CODE_HEADER ? -1 : int32_t(row), column, text);
    const CP_CORE_MSG *m = code == N_RV_CODE_CELL ? CP_CORE_ERROR_LIST_GET(row) : nullptr;
    const bool error = m && m->code < 0;
    if (error) GDI_FORE_COLOR(g, 205);
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
    if (error) GDI_FORE_COLOR(g, 33);
}

void _CP_CORE_ERROR_WINDOW_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    if (!width || !height) return;
    if (*width < 200) *width = 200;
    if (*height < 150) *height = 150;
    ErrorWindow *u = windowData(w);
    TW_REC *rec = w ? TW_GET_REC(w) : nullptr;
    if (!u || !rec) return;
    const CP_RECT list = {5, 3, int16_t((*height * 2 / 3) & ~1), int16_t(*width - 20)};
    CP_ELEMENT_SETPOS_EXTENDED(w, kList, &list, 0);
    // The list keeps to whole rows: the text starts below where it ends.
    const int16_t bottom = u->list.window ? u->list.elementRect.bottom : list.bottom;
    rec->topMargin = int16_t(bottom + 25);
    widenMessages(u->list);
}

uint32_t _CP_CORE_ERROR_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *u = static_cast<ErrorWindow *>(user);
    if (!u) return 0;
    switch (msg) {
    case CP_WM_INIT:
        setUpList(w, u);
        return 0;
    case CP_WM_IDLE:
        if (w->view && CP_VIEW_IS_VISIBLE(w->view)) idle(u);
        return 0;
    case CP_WM_CTXCHOSEN:
        switch (a) {
        case 1: emptyList(u); break;
        case 2: TW_CLEAR(w); break;
        case 3:
            emptyList(u);
            TW_CLEAR(w);
            break;
        case 5: CP_CORE_ERROR_PAUSE(1); break;
        case 6: CP_CORE_ERROR_PAUSE(0); break;
        default: break;
        }
        return 1;
    case CP_WM_CLOSE:
        CP_WIND_HIDE(w);
        return 1;
    case CP_WM_EXPORT:   // the File menu's broadcast carries the 1 in a
        return a == 1 || index == 1 ? exportList() : 0;
    case CP_WM_HIT:
        switch (index) {
        case kList:
            if (N_RV_HANDLE_EXTENDED(&u->list, nullptr, nullptr, nullptr) == N_RV_R_OPEN)
                showEntry(w, u->list.currentRow);   // a double click
            return 1;
        case kRemove:
            if (CP_STDDLG_ASK_QUESTION(GETRESSTR(kStrings, 1), 0, 0)) emptyList(u);
            return 1;
        case kNothing:
            return 1;
        case kVBar:
        case kHBar:
            // The text window below would take the hit as its own and drop
            // it: the bars scroll the list through the standard handling.
            CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
            return 1;
        default:
            return 0;
        }
    case CP_WM_WHEEL:   // to the list or the text under the mouse
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    case CP_WM_KILLED:
        MEM_DISPOSE_PTR(&u);
        return 0;
    default:
        return 0;
    }
}

void _CP_CORE_ERROR_CREATE_GUI(void)
{
    if (ap.errorWindow) return;
    auto *u = static_cast<ErrorWindow *>(MEM_NEW_PTR(sizeof(ErrorWindow), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!u) return;
    CPWIND *w = TW_NEW(2036, 0x4047, _CP_CORE_ERROR_WINDOW_HOOK, _CP_CORE_ERROR_WINDOW_CLEANUP, u);
    if (!w) {
        MEM_DISPOSE_PTR(&u);
        return;
    }
    ap.errorWindow = w;
    w->flags &= ~uint32_t(TW_F_DOCUMENT);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, GETRESSTR(kStrings, 12));
    CP_WIND_SHOW_PREFERED(w);
}
