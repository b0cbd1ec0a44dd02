/*
 * mprmirrorui.cpp -- the mirrored player's settings dialog and monitor
 * window (see mprmirrorui.h).
 */
#include "ui/players/mprmirrorui.h"

#include <cstring>
#include <new>

#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "platform/display.h"
#include "ui/players/mprpick.h"

namespace {

// Runs the settings dialog and the monitor window for a pair of players, main and backup. The
// dialog works on a copy of the settings block: a picked player goes into the copy at once, the
// volume texts at OK, and the copy replaces the caller's block when the dialog answers 1. The
// monitor hangs a small heap record on its window, builds two panes at the init message, polls the
// mirror for them at idle and frees the record at the killed message. Both windows treat the two
// sides in loops over tables, main first.
constexpr uint16_t kLampVariant = 1;
constexpr CP_RGB kGreen{0, 65535, 0};
constexpr uint32_t kPaneId = 1;

// Converts into the caller's buffer and returns that buffer, so the call can stand as an argument.
// The buffer needs the text's length plus one byte for the leading count: "Volume Replacement"
// takes 19 bytes.
const uint8_t *pstr(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}

/* ---- the settings dialog ------------------------------------------------------------------------ */

struct Side {
    // Item numbers in the dialog.
    uint16_t button, nameItem, volumeItem;
    // Byte offsets into the settings block, added to its start to reach this side's fields.
    uint32_t id, name, volume;
};
constexpr Side kSides[2] = {
    {MPR_MIRROR_E_MAIN, MPR_MIRROR_E_MAIN_NAME, MPR_MIRROR_E_MAIN_VOLUME, MPR_MIRROR_MAIN_ID, MPR_MIRROR_MAIN_NAME,
     MPR_MIRROR_MAIN_VOLUME},
    {MPR_MIRROR_E_BACKUP, MPR_MIRROR_E_BACKUP_NAME, MPR_MIRROR_E_BACKUP_VOLUME, MPR_MIRROR_BACKUP_ID,
     MPR_MIRROR_BACKUP_NAME, MPR_MIRROR_BACKUP_VOLUME},
};

// The text field sitting on a dialog item; acceptSettings skips the side when this gives null.
N_TN *field(CPWIND *w, uint16_t item) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)); }

void initSettings(CPWIND *w, uint8_t *s)
{
    uint8_t t[64];
    _CP_ELEMENT_SETTEXT(w, MPR_MIRROR_E_SETTINGS, pstr("Settings:", t));
    _CP_ELEMENT_SETTEXT(w, MPR_MIRROR_E_MAIN, pstr("Main", t));
    _CP_ELEMENT_SETTEXT(w, MPR_MIRROR_E_BACKUP, pstr("Backup", t));
    for (const Side &side : kSides) {
        _CP_ELEMENT_SETTEXT(w, side.nameItem, s + side.name);
        // A side whose field can't be made keeps its stored volume text, since acceptSettings
        // finds no field to read.
        if (N_TN *f = N_TN_INIT(nullptr, w, side.volumeItem, pstr("Volume Replacement", t), N_TN_K_TEXT,
                                N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0, MPR_MIRROR_TEXT_MAX))
            N_TN_SETTEXT(f, s + side.volume);
        CP_WIND_ADD_FOCUS(w, side.volumeItem);
    }
    CP_WIND_SETFOCUS(w, MPR_MIRROR_E_MAIN_VOLUME);
}

// The local device picker for one side: its id and name.
void pick(CPWIND *w, uint8_t *s, const Side &side)
{
    // Zeroed so that the name is an empty string if the picker leaves it alone.
    uint8_t name[64] = {0};
    uint16_t kind = 0;
    const uint32_t id = MPR_DEVICE_PICKER(nullptr, name, &kind, 0);
    // Id 0 means nothing was picked; the side keeps its former player.
    if (!id) return;
    // The id is stored big-endian whatever the host's byte order, as this is the stored form of
    // the settings.
    CORE_PUT_BE32(s + side.id, id);
    // The whole 64-byte field is cleared first, so a shorter name leaves no tail of the old one in
    // the stored block.
    memset(s + side.name, 0, 64);
    STR_COPY_MAX(s + side.name, name, MPR_MIRROR_TEXT_MAX);
    _CP_ELEMENT_SETTEXT(w, side.nameItem, s + side.name);
}

// Reads the volume texts back at OK. Ids and names need no step here, because pick has already
// written them to the same block.
void acceptSettings(CPWIND *w, uint8_t *s)
{
    for (const Side &side : kSides)
        if (N_TN *f = field(w, side.volumeItem)) {
            // Room for the longest Pascal string, a count byte and 255 characters; the copy below
            // cuts it to MPR_MIRROR_TEXT_MAX.
            uint8_t t[256] = {0};
            N_TN_GETTEXT(f, t);
            memset(s + side.volume, 0, 64);
            STR_COPY_MAX(s + side.volume, t, MPR_MIRROR_TEXT_MAX);
        }
}

/* ---- the monitor -------------------------------------------------------------------------------- */

struct Monitor {
    // The mirror's device id rather than a pointer to the device.
    uint32_t mirror;
    // Index 0 is main and 1 is backup, the same order as kHosts and the player number given to
    // MPR_MIRROR_PANE_TAKE.
    CPPANE *panes[2];
};

constexpr uint16_t kHosts[2] = {MPR_MIRROR_MON_MAIN, MPR_MIRROR_MON_BACKUP};

void initPane(CPWIND *pw)
{
    // A local copy, because the call takes the address of a colour that isn't const.
    CP_RGB green = kGreen;
    for (uint16_t i : {MPR_MIRROR_P_ONLINE, MPR_MIRROR_P_ACTIVE, MPR_MIRROR_P_STANDBY}) {
        CP_ELEMENT_SETVARIANT(pw, i, kLampVariant);
        CP_ELEMENT_SETVAL_BY_TYPE(pw, i, CP_VT_COLOUR, &green);
    }
}

void drawPane(CPWIND *pw, const MPR_MIRROR_PANE &p)
{
    _CP_ELEMENT_SETTEXT(pw, MPR_MIRROR_P_NAME, p.name);
    uint8_t t[32];
    // Tested before the conversion, because this value marks a missing position and must not be
    // decoded as a time.
    if (p.position == SMPTE_NO_TIME) {
        STR_C2P("--:--:--:--", t);
    } else {
        const SMPTERec r = SMPTE_FROM_WORD(p.position);
        SMPTE_TIME2STRING(&r, t, 1);
    }
    _CP_ELEMENT_SETTEXT(pw, MPR_MIRROR_P_POSITION, t);
    CP_ELEMENT_SETVAL(pw, MPR_MIRROR_P_ONLINE, p.online ? 1 : 0);
    CP_ELEMENT_SETVAL(pw, MPR_MIRROR_P_ACTIVE, p.active ? 1 : 0);
    // Standby is the plain inverse of active, so exactly one of the two lamps is set, whatever the
    // online lamp shows.
    CP_ELEMENT_SETVAL(pw, MPR_MIRROR_P_STANDBY, p.active ? 0 : 1);
}

void initMonitor(CPWIND *w, Monitor *m)
{
    static const uint8_t kNoTitle[1] = {0};
    for (int i = 0; i < 2; i++) {
        CPPANE *c = CP_PANE_NEW(w, kHosts[i], nullptr,
                                CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_KEEP | CP_PANE_O_NOFRAME);
        // Stored before the checks, so that releasePanes also kills a pane that was made but
        // couldn't be filled. A failure on one side still lets the other be built.
        m->panes[i] = c;
        if (!c || !CP_PANE_ADD(c, kNoTitle, kPaneId, MPR_MIRROR_PANE_DITL, 0, _MPR_DEV_MAIN_MIRRORED_MONITOR_PANE,
                               nullptr) ||
            !CP_PANE_SELECT(c, kPaneId, 0))
            continue;
        if (CPWIND *pw = CP_PANE_GET_SELECTED_WIND(c)) initPane(pw);
    }
}

void releasePanes(Monitor *m)
{
    // Taken by reference so that the slots themselves become null and later lookups find no pane.
    for (CPPANE *&c : m->panes) {
        if (c) CP_PANE_KILL(c);
        c = nullptr;
    }
}

}  // namespace

int32_t _MPR_DEV_MIRRORED_EDIT(uint8_t *settings)
{
    if (!settings) return 0;
    uint8_t work[MPR_MIRROR_SETTINGS_SIZE];
    memcpy(work, settings, sizeof work);
    // The dialog edits the copy through its user pointer. Any answer but 1 leaves the caller's
    // block untouched, including players already picked.
    if (CP_DLG_DO(MPR_MIRROR_DLOG, MPR_MIRROR_DLOG_KIND, _MPR_DEV_MAIN_MIRRORED_DLG_HOOK, work) != 1) return 0;
    memcpy(settings, work, sizeof work);
    return 1;
}

uint32_t _MPR_DEV_MAIN_MIRRORED_DLG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                         uintptr_t b, void *user)
{
    auto *s = static_cast<uint8_t *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (s) initSettings(w, s);
        return 0;
    case CP_WM_HIT:
        if (!s) break;
        if (index == MPR_MIRROR_E_OK || index == MPR_MIRROR_E_CANCEL) {
            // The fields are read before the dialog is ended, while they still exist.
            if (index == MPR_MIRROR_E_OK) acceptSettings(w, s);
            CP_DLG_DONE(w, index == MPR_MIRROR_E_OK ? 1 : 0);
            return 1;
        }
        for (const Side &side : kSides)
            if (index == side.button) {
                pick(w, s, side);
                return 1;
            }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The window takes over the record once it is created and frees it at CP_WM_KILLED; up to then a
// failure has to delete it here. Null comes back for a null mirror, a headless display, lack of
// memory or a window that can't be made.
void *_MPR_DEV_MIRRORED_MONITOR_OPEN(MPR_DEVICE *mirror)
{
    if (!mirror || gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    auto *m = new (std::nothrow) Monitor{mirror->setup.deviceId, {nullptr, nullptr}};
    if (!m) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(MPR_MIRROR_MONITOR_DLOG), MPR_MIRROR_MONITOR_KIND,
                                _MPR_DEV_MAIN_MIRRORED_MONITOR, m, 0, nullptr, MPR_MIRROR_MONITOR_CLASS);
    if (!w) {
        delete m;
        return nullptr;
    }
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, mirror->setup.name);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void _MPR_DEV_MIRRORED_MONITOR_CLOSE(void *window)
{
    // The handle is checked first, as the window may already have been closed on its own.
    if (window && CP_WIND_EXISTS(window)) CP_WIND_KILL(static_cast<CPWIND *>(window));
}

CPWIND *_MPR_DEV_MIRRORED_MONITOR_PANE_WIND(CPWIND *w, int32_t player)
{
    // The class is checked before userData is cast, because a window of another class keeps
    // something else there.
    if (!w || !CP_WIND_EXISTS(w) || w->classID != MPR_MIRROR_MONITOR_CLASS || player < 0 || player > 1)
        return nullptr;
    auto *m = static_cast<Monitor *>(w->userData);
    return m && m->panes[player] ? CP_PANE_GET_SELECTED_WIND(m->panes[player]) : nullptr;
}

uint32_t _MPR_DEV_MAIN_MIRRORED_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user)
{
    auto *m = static_cast<Monitor *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (m) initMonitor(w, m);
        break;
    case CP_WM_IDLE:
        if (!m) break;
        for (int32_t i = 0; i < 2; i++) {
            MPR_MIRROR_PANE p;
            CPWIND *pw = m->panes[i] ? CP_PANE_GET_SELECTED_WIND(m->panes[i]) : nullptr;
            // Drawing happens when the mirror has something to hand over for this side; otherwise
            // the pane keeps its present contents.
            if (pw && MPR_MIRROR_PANE_TAKE(m->mirror, i, &p)) drawPane(pw, p);
        }
        return 1;
    case CP_WM_KILLBEGIN:
        if (m) {
            // The mirror is told while the window and the record still exist; the panes go next,
            // and the record itself stays until CP_WM_KILLED.
            MPR_MIRROR_MONITOR_GONE(m->mirror, w);
            releasePanes(m);
        }
        break;
    case CP_WM_KILLED:
        delete m;
        // Cleared after the delete so that nothing reaches the freed record through the window.
        w->userData = nullptr;
        return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

uint32_t _MPR_DEV_MAIN_MIRRORED_MONITOR_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
