/*
 * vdcpemuwin.cpp -- the VDCP emulator's monitor window and setup dialog
 * (see vdcpemuwin.h).
 */
#include "ui/devices/vdcpemuwin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controls/filepicker.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/files.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "platform/display.h"
#include "ui/devices/devsetup.h"

namespace {

/* ---- the monitor ---------------------------------------------------------------------------- */

constexpr uint32_t kMovie = 0x4D6F6F56;   // 'MooV'
constexpr uint16_t kColumns = 5, kRowHeight = 16;
constexpr uint16_t kWidths[kColumns] = {150, 80, 80, 150, 300};
const char *const kTitles[kColumns] = {"Clip ID (", "Start", "Duration", "Filename", "Pathname"};
const uint8_t kAddPrompt[] = "\x0A" "Add a file";

struct Monitor {
    VDCP_EMULATOR *emulator;
    N_RV *rows;
};

Monitor *monitorOf(CPWIND *w)
{
    return w && CP_WIND_EXISTS(w) && w->hook == _VDCP_EMU_MONITOR_HOOK ? static_cast<Monitor *>(w->userData)
                                                                         : nullptr;
}

std::string timeText(uint32_t tc)
{
    const SMPTERec t = SMPTE_FROM_WORD(tc);
    uint8_t text[16] = {0};
    SMPTE_TIME2STRING(&t, text, 1);
    return STR_TEXT(text);
}

// A cell's text: the entry's name, start, duration, file name and path.
std::string cellText(const VDCP_EMU_ENTRY &entry, uint16_t column)
{
    switch (column) {
    case 0: return STR_TEXT(entry.name);
    case 1: return timeText(entry.start);
    case 2: return timeText(entry.duration);
    case 3: return STR_TEXT(entry.file.name);
    default: {
        std::string path;
        if (!entry.file.name[0] || FT_SPEC_TO_PATH(&entry.file, path) != 0) path.clear();
        return path;
    }
    }
}

void cell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT r, uint32_t)
{
    const auto *m = reinterpret_cast<const Monitor *>(rv->userData);
    const VDCP_EMULATOR *e = m ? m->emulator : nullptr;
    std::string text;
    if (code == N_RV_CODE_HEADER && column < kColumns) {
        text = kTitles[column];
        if (column == 0) text += std::to_string(e ? e->clips.count : 0) + ")";
    } else if (code == N_RV_CODE_CELL && e && row < e->clips.count) {
        text = cellText(e->clips.items[row], column);
    } else {
        return;
    }
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g) return;
    uint8_t p[256];
    STR_C2P_MAX(text.c_str(), p, 255);
    r.left = int16_t(r.left + 3);
    DRW_STRING_BOX(g, p, r, 0);
}

N_TN *field(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

void nameField(CPWIND *w, uint16_t index, const char *label)
{
    uint8_t l[64];
    STR_C2P(label, l);
    N_TN_INIT(nullptr, w, index, l, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0,
              VDCP_NAME_MAX);
    CP_ELEMENT_SET_PROPERTY_BY_VAL(w, index, CP_ELEMENT_P_READONLY, 1);
}

void showName(CPWIND *w, uint16_t index, const VDCP_EMU_OPENED &clip)
{
    uint8_t none[1] = {0};
    if (N_TN *t = field(w, index)) N_TN_SETTEXT(t, clip.set ? clip.name : none);
}

void show(CPWIND *w, Monitor *m)
{
    VDCP_EMULATOR *e = m->emulator;
    showName(w, VDCP_EMU_MON_CURRENT, e->current);
    showName(w, VDCP_EMU_MON_NEXT, e->next);
    if (m->rows) N_RV_SETMAX(m->rows, e->clips.count);
}

void removeSelected(Monitor *m)
{
    uint16_t row = 0;
    VDCP_EMULATOR *e = m->emulator;
    if (!m->rows || !N_RV_GET_FIRST_SELECTED(m->rows, &row) || row >= e->clips.count) return;
    uint8_t name[VDCP_NAME_MAX + 1];
    STR_COPY(name, e->clips.items[row].name);
    VDCP_EMU_DEL_FILE(e, 0, 0, name);
    if (m->rows) N_RV_SELECT_NONE(m->rows, 1);
}

void addFile(Monitor *m)
{
    CP_FSSPEC file{};
    if (CP_FP_SELECT_FILE(&file, kAddPrompt, kMovie, nullptr) == 1) VDCP_EMU_ADD_FILE(m->emulator, &file, 1, nullptr, 0, 0);
}

/* ---- the setup dialog ------------------------------------------------------------------------ */

const uint8_t kConnectionPrompt[] = "\x17" "Select VDCP Connection:";

struct Folder {
    uint16_t button, field;
    uint32_t offset;
    const char *label, *title;
};
const Folder kFolders[] = {
    {VDCP_EMU_EL_WATCH_BUTTON, VDCP_EMU_EL_WATCH, VDCP_EMU_WATCH_OFFSET, "File (Recording) Path",
     "Select Watch Folder"},
    {VDCP_EMU_EL_BACKUP_BUTTON, VDCP_EMU_EL_BACKUP, VDCP_EMU_BACKUP_OFFSET, "Backup Path", "Select Batch Folder"},
    {VDCP_EMU_EL_RECORDING_BUTTON, VDCP_EMU_EL_RECORDING, VDCP_EMU_RECORDING_OFFSET, "Recording Path",
     "Select Recording Folder"},
};
struct Option {
    uint16_t element;
    uint32_t bit;
};
const Option kOptions[] = {
    {VDCP_EMU_EL_OPT_1, VDCP_EMU_OPT_1},
    {VDCP_EMU_EL_OPT_2, VDCP_EMU_OPT_2},
    {VDCP_EMU_EL_OPT_LOG, VDCP_EMU_OPT_LOG},
    {VDCP_EMU_EL_OPT_ASK_REMOTE, VDCP_EMU_OPT_ASK_REMOTE},
    {VDCP_EMU_EL_OPT_KEEP_EXT, VDCP_EMU_OPT_KEEP_EXT},
};

void showFolder(CPWIND *w, const Folder &f, VDCP_PREFS &p)
{
    uint8_t text[256];
    STR_C2P_MAX(VDCP_EMU_FOLDER(&p, f.offset), text, 255);
    if (N_TN *t = field(w, f.field)) N_TN_SETTEXT(t, text);
}

void init(CPWIND *w, const VDCP_PREFS &prefs)
{
    VDCP_PREFS p = prefs;
    for (const Folder &f : kFolders) {
        uint8_t label[64];
        STR_C2P(f.label, label);
        N_TN_INIT(nullptr, w, f.field, label, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0,
                  255);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, f.field, CP_ELEMENT_P_READONLY, 1);
        showFolder(w, f, p);
    }
    const uint32_t options = VDCP_EMU_OPTIONS(&p);
    for (const Option &o : kOptions) CP_ELEMENT_SETVAL(w, o.element, options & o.bit ? 1 : 0);
}

void accept(CPWIND *w, VDCP_PREFS &p)
{
    uint32_t options = VDCP_EMU_OPTIONS(&p);
    for (const Option &o : kOptions) {
        if (CP_ELEMENT_GETVAL(w, o.element)) options |= o.bit;
        else options &= ~o.bit;
    }
    VDCP_EMU_SET_OPTIONS(&p, options);
}

// A folder button: the object address question on the working copy's folder.
bool askFolder(CPWIND *w, int16_t index, VDCP_PREFS *p)
{
    for (const Folder &f : kFolders) {
        if (index != f.button) continue;
        if (!p) return true;
        char url[OBJURL_SIZE] = {0};
        memcpy(url, VDCP_EMU_FOLDER(p, f.offset), OBJURL_MAX);
        uint8_t title[64];
        STR_C2P(f.title, title);
        if (CP_STDDLG_ASK_OBJURL(url, title, 2) == 1) {
            memcpy(VDCP_EMU_FOLDER(p, f.offset), url, OBJURL_SIZE);
            VDCP_EMU_FOLDER(p, f.offset)[OBJURL_MAX] = 0;
            showFolder(w, f, *p);
        }
        return true;
    }
    return false;
}

}  // namespace

void *VDCP_EMU_MONITOR_OPEN(VDCP_EMULATOR *emulator)
{
    // A server without a display opens no window.
    if (!emulator || gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    void *inlineRec = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(VDCP_EMU_MONITOR_DLOG, VDCP_EMU_MONITOR_KIND, _VDCP_EMU_MONITOR_HOOK, nullptr,
                                sizeof(Monitor), &inlineRec, VDCP_EMU_MONITOR_CLASS);
    if (!w) return nullptr;
    auto *m = static_cast<Monitor *>(inlineRec ? inlineRec : w->userData);
    m->emulator = emulator;
    uint8_t title[32];
    STR_C2P("VDCP Emulator", title);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    nameField(w, VDCP_EMU_MON_CURRENT, "Current Clip");
    nameField(w, VDCP_EMU_MON_NEXT, "Next Clip");
    m->rows = N_RV_INIT_NEW(w, VDCP_EMU_MON_ROWS, VDCP_EMU_MON_VBAR, VDCP_EMU_MON_HBAR, 0, 0, 0, 0, kColumns,
                            N_RV_O_HBAR, cell, reinterpret_cast<uintptr_t>(m));
    if (m->rows) {
        m->rows->rowHeight = kRowHeight;
        m->rows->headerHeight = kRowHeight;
        for (uint16_t i = 0; i < kColumns; i++) m->rows->slots[i].width = kWidths[i];
    }
    show(w, m);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void VDCP_EMU_MONITOR_KILL(void *window)
{
    auto *w = static_cast<CPWIND *>(window);
    if (w && CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

N_RV *_VDCP_EMU_MONITOR_ROWS(CPWIND *window)
{
    Monitor *m = monitorOf(window);
    return m ? m->rows : nullptr;
}

uint32_t _VDCP_EMU_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    Monitor *m = monitorOf(w);
    if (!m || !m->emulator) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_IDLE:
        CP_ELEMENT_SETVAL(w, VDCP_EMU_MON_REMOTE, m->emulator->remote ? 1 : 0);
        if (m->emulator->changed) {
            m->emulator->changed = 0;
            show(w, m);
        }
        break;
    case CP_WM_HIT:
        if (index == VDCP_EMU_MON_REMOTE) {
            // The lamp shows the emulator, not the clicks.
            CP_ELEMENT_SETVAL(w, index, m->emulator->remote ? 1 : 0);
            return 1;
        }
        if (index == VDCP_EMU_MON_ROWS && m->rows) {
            N_RV_HANDLE_EXTENDED(m->rows, nullptr, nullptr, nullptr);
            return 1;
        }
        if (index == VDCP_EMU_MON_REMOVE || index == VDCP_EMU_MON_ADD) {
            if (index == VDCP_EMU_MON_REMOVE) removeSelected(m);
            else addFile(m);
            show(w, m);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;   // the emulator keeps it until it goes
    case CP_WM_KILLBEGIN:
        if (m->emulator->monitor == w) m->emulator->monitor = nullptr;
        m->rows = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _VDCP_EMU_EDIT_PREFS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user)
{
    static const DEVICE_SETUP<VDCP_PREFS> kSetup = {VDCP_EMU_EL_CONNECTION, kConnectionPrompt, init, accept};
    auto *p = static_cast<VDCP_PREFS *>(user);
    if (msg == CP_WM_HIT && askFolder(w, index, p)) return 1;
    return DEVICE_SETUP_EVENT(kSetup, w, msg, a, index, e, b, p);
}

int32_t VDCP_EMU_EDIT_PREFS_DIALOG(VDCP_PREFS *prefs)
{
    return DEVICE_SETUP_RUN(VDCP_EMU_PREFS_DLOG, _VDCP_EMU_EDIT_PREFS_HOOK, prefs);
}
