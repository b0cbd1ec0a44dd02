/*
 * mprmoni.cpp -- the player layer's windows as the layer reaches them.
 */
#include "ui/players/mprmoni.h"

#include <cstring>
#include <new>

#include "controls/stddlg.h"
#include "core/async.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "ui/players/mprprefs.h"

namespace {

// Shows the player layer's devices, clips and users in a tree window with a control pane below,
// beside an audio pane and a second window of black monitor cells. One MPR_MONITOR record, made by
// MPR_MONITOR_OPEN and deleted by MPR_MONITOR_CLOSE, is shared by it all and given to both windows
// as user data. The layer's calls add and remove tree items; the tree asks back through
// _MPR_MONITOR_TV, which finds the record through gMPRSYS. Items carry a tag and a number, from
// which devices, clips and users are looked up afresh. The record can outlive its windows, so
// their pointers are cleared as they close.
constexpr uint16_t kNoIcon = 0xFFFF;
constexpr uint16_t kIndent = 16, kRowHeight = 18;
constexpr uint32_t kTreeOptions = N_TV_O_ADD | N_TV_O_REMOVE;
constexpr int32_t kAskDefault = 1;   // the tree's answer: its default
constexpr int32_t kMaskAnswer = 6;
constexpr uint32_t kMaskDeleteOpen = 0xC0, kMaskOpen = 0x80;
constexpr uint16_t kNewEmulatorKind = 6;
constexpr uint32_t kOpaque = 100;
constexpr int16_t kMowiDrawInset = 2;

MPR_MONITOR *monitorOf(void *m) { return static_cast<MPR_MONITOR *>(m); }
// Null before the player system exists or while it holds no monitor; the tree's hook then gives
// its default answer.
MPR_MONITOR *theMonitor(void) { return gMPRSYS ? monitorOf(gMPRSYS->monitor) : nullptr; }

const uint8_t *pstr(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}

// Binds a pane to a device and at once hands it the device's present status. A null pane or device
// is let through quietly, so callers can pass a pane that may not have been made.
void attach(MPR_PANE *pane, MPR_DEVICE *d)
{
    if (!pane || !d) return;
    MPR_PANE_ATTACH(pane, &d->description, _MPR_MONITOR_CONTROL, nullptr);
    MPR_PANE_UPDATE_STATUS(pane, &d->status, 1);
}

// A null item reads as tag 0, which lets the callers switch on the tag without a check of their
// own.
uint32_t tagOf(N_TV_ITEM *item) { return item ? item->kind : 0; }

// Finds the device an item belongs to. Player and emulator items hold the device id in userWord;
// the items below them can hold something else there, a clip's ref or a user's key, so for those
// the parent is asked.
MPR_DEVICE *deviceOf(N_TV_ITEM *item)
{
    switch (tagOf(item)) {
    case MPR_TAG_PLAYER: return _MPR_DEV_FIND(nullptr, item->userWord, 0);
    case MPR_TAG_EMULATOR: return _MPR_DEV_FIND_EMU(nullptr, item->userWord, 0);
    case MPR_TAG_INFO:
    case MPR_TAG_CLIP:
    case MPR_TAG_RECORD_CLIP:
    case MPR_TAG_USER: return item->parent ? deviceOf(item->parent) : nullptr;
    default: return nullptr;
    }
}

// Looks the clip up by its ref in the device's list, so an item whose clip has left the list gives
// null.
MPR_OPEN_CLIP *clipOf(N_TV_ITEM *item)
{
    MPR_DEVICE *d = deviceOf(item);
    if (!d || (tagOf(item) != MPR_TAG_CLIP && tagOf(item) != MPR_TAG_RECORD_CLIP)) return nullptr;
    for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next)
        if (c->ref == item->userWord) return c;
    return nullptr;
}

// The result points into m->users and must not be kept across an add or a remove there.
const MPR_MONITOR_USER *userOf(const MPR_MONITOR *m, uint32_t key)
{
    if (m)
        for (const MPR_MONITOR_USER &u : m->users)
            if (u.key == key) return &u;
    return nullptr;
}

size_t usersOf(const MPR_MONITOR *m, uint32_t device)
{
    size_t n = 0;
    if (m)
        for (const MPR_MONITOR_USER &u : m->users) n += u.device == device;
    // The comparison adds 1 for a user of this device and 0 for another.
    return n;
}

bool ask(const char *question)
{
    // A question can have at most 127 characters, as one byte goes to the count.
    uint8_t t[128];
    return CP_STDDLG_ASK_QUESTION(pstr(question, t), 0, 0) == 1;
}

void redraw(MPR_MONITOR *m)
{
    if (m && m->tree) N_TV_DRAW(m->tree);
}

/* ---- the tree's requests --------------------------------------------------------------------- */

void selected(MPR_MONITOR *m, N_TV_ITEM *item)
{
    const uint32_t tag = tagOf(item);
    if (tag != MPR_TAG_PLAYER && tag != MPR_TAG_CLIP && tag != MPR_TAG_RECORD_CLIP) return;
    MPR_DEVICE *d = deviceOf(item);
    if (!d || d->emulator) return;
    attach(m->controlPane, d);
    attach(m->audioPane, d);
    // Comes after the attach, because the ref belongs to a clip of the device the pane has just
    // been given.
    if (tag != MPR_TAG_PLAYER) MPR_PANE_SELECT_CLIP(m->controlPane, item->userWord);
}

// Creates a player or an emulator, depending on which root is passed; any other item, or null,
// does nothing. The setup is a local draft until the preferences are confirmed, so cancelling
// creates and saves nothing.
void newDevice(N_TV_ITEM *root)
{
    const bool emulator = tagOf(root) == MPR_TAG_EMULATORS;
    if (!emulator && tagOf(root) != MPR_TAG_PLAYERS) return;
    MPR_DEVICE_SETUP setup{};
    setup.kind = emulator ? kNewEmulatorKind : uint16_t(MPR_KIND_SIMULATION);
    STR_C2P(emulator ? "New Emulator" : "New Player", setup.name);
    setup.deviceId = _MPR_NEW_DEVICE_ID();
    if (!_MPR_EDIT_PREFS(&setup, nullptr)) return;
    MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&setup, 1, 1, emulator ? 1 : 0);
    // Opened as a separate step, and only if the creation gave a device.
    if (d) _MPR_DEV_OPEN(d);
    _MPR_SAVE_SETUP();
}

// Asks first, then disposes of a device or closes a clip. Info and user items fall through to no
// action, and anything but a yes ends it.
void deleteItem(N_TV_ITEM *item)
{
    MPR_DEVICE *d = deviceOf(item);
    if (!d) return;
    switch (tagOf(item)) {
    case MPR_TAG_PLAYER:
    case MPR_TAG_EMULATOR:
        if (!ask(d->emulator ? "Do you want to delete the selected Emulator?"
                             : "Do you want to delete the selected Player?"))
            return;
        // d must not be used after this call.
        _MPR_DEV_DISPOSE_ONE(d, 0);
        _MPR_SAVE_SETUP();
        return;
    case MPR_TAG_CLIP:
    case MPR_TAG_RECORD_CLIP:
        if (!ask("Do you want to unload the selected Clip?")) return;
        // Sends the close command with the clip's ref; the tree item is not touched here but in
        // MPR_MONITOR_CLIP_REMOVED.
        MPR_CONTROL(d->setup.deviceId, MPR_CMD_CLOSE_PLAY, item->userWord, nullptr, nullptr, nullptr, 0);
        return;
    default: return;
    }
}

// An item dropped on another: an emulator on a player attaches it.
void dropped(MPR_MONITOR *m, N_TV_ITEM *dragged, N_TV_ITEM *target)
{
    if (tagOf(dragged) != MPR_TAG_EMULATOR || tagOf(target) != MPR_TAG_PLAYER) return;
    // Both userWords are device ids here, as the tags above have made sure.
    if (!MPR_ATTACH_EMU2PLAYER(dragged->userWord, target->userWord)) return;
    uint8_t t[32];
    CP_STDDLG_ALERT(pstr("Emulator attached", t), 0, 0, 0);
    // The emulator's text names its player, so the tree has to be drawn again.
    redraw(m);
}

// Opens the general preferences for a player or emulator, and the device's own setup for its info
// item. In both cases the device is reset afterwards so that it runs on the edited values, and the
// setup is saved.
void openItem(MPR_MONITOR *m, N_TV_ITEM *item)
{
    MPR_DEVICE *d = deviceOf(item);
    if (!d) return;
    const uint32_t tag = tagOf(item);
    if (tag == MPR_TAG_PLAYER || tag == MPR_TAG_EMULATOR) {
        if (!_MPR_EDIT_PREFS(&d->setup, d)) return;
        // The description holds its own copy of the general settings, which has to follow the
        // edit.
        d->description.general = d->setup.general;
        // The reset's answer decides whether the device counts as open; a device without a main
        // function keeps its former state.
        if (d->main) d->open = d->main(d, MPR_SEL_RESET, nullptr) ? 1 : 0;
        _MPR_SAVE_SETUP();
        redraw(m);
    } else if (tag == MPR_TAG_INFO) {
        // Nothing is reset or saved if the device has no main function or its editor answers 0.
        if (!d->main || !d->main(d, MPR_SEL_EDIT_SETUP, &d->setup)) return;
        d->open = d->main(d, MPR_SEL_RESET, nullptr) ? 1 : 0;
        _MPR_SAVE_SETUP();
    }
}

/* ---- the windows ------------------------------------------------------------------------------ */

void layout(MPR_MONITOR *m, CPWIND *w)
{
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    // Below 400 the tree takes the full width, from 400 on a fixed 200: a width of 300 gives a
    // right edge of 296, a width of 640 gives 196.
    const int16_t treeWidth = int16_t(width < 400 ? width : 200);
    const CP_RECT tree{4, 4, int16_t(height - 124), int16_t(treeWidth - 4)};
    const CP_RECT pane{int16_t(height - 120), 0, int16_t(height), int16_t(width)};
    CP_ELEMENT_SETPOS_EXTENDED(w, MPR_MONITOR_E_TREE, &tree, 0);
    CP_ELEMENT_SETPOS_EXTENDED(w, MPR_MONITOR_E_PANE, &pane, 0);
    // The elements only mark the places; the panes built on them have to be moved as well.
    if (m->tree && m->tree->pane) CP_PANE_SET_RECT(m->tree->pane, &tree);
    if (m->controlPane && m->controlPane->host) CP_PANE_SET_RECT(m->controlPane->host, &pane);
}

void buildMonitor(MPR_MONITOR *m, CPWIND *w)
{
    // Set first, because the size and kill messages act only when m->window is the window they
    // come from.
    m->window = w;
    uint8_t t[64];
    m->tree = N_TV_NEW(w, MPR_MONITOR_E_TREE, pstr("Devices", t), kIndent, kRowHeight, _MPR_MONITOR_TV, kTreeOptions, 0);
    m->controlPane = MPR_PANE_NEW(w, MPR_MONITOR_E_PANE, 0, pstr("MPR Controller", t), 0);
    // All slots are marked empty before any loading, so an icon that isn't filled in is later
    // reported as missing instead of giving a wrong index.
    for (uint16_t &i : m->icons) i = kNoIcon;
    if (!m->tree) return;
    // Slot 0 belongs to MPR_ICON_FIRST. An icon id added to the functions below has to lie between
    // MPR_ICON_FIRST and MPR_ICON_LAST, because the hook indexes this array by the same
    // difference.
    for (int16_t id = MPR_ICON_FIRST; id <= MPR_ICON_LAST; id++) N_TV_ADD_ICON(m->tree, id, 16, 16, &m->icons[id - MPR_ICON_FIRST]);
    // The two roots have no parent, which is how the add request tells them from the items below.
    m->players = N_TV_ADD_ITEM(m->tree, nullptr, 0, 0, MPR_TAG_PLAYERS);
    m->emulators = N_TV_ADD_ITEM(m->tree, nullptr, 0, 0, MPR_TAG_EMULATORS);
    layout(m, w);
}

// Raises a width or height that is too small and leaves larger ones alone; MPR_MONITOR_OPEN
// installs it in the window's cleanup slot.
uint32_t minimumSize(CPWIND *, uint16_t *width, uint16_t *height)
{
    if (*width < MPR_MONITOR_MIN_WIDTH) *width = MPR_MONITOR_MIN_WIDTH;
    if (*height < MPR_MONITOR_MIN_HEIGHT) *height = MPR_MONITOR_MIN_HEIGHT;
    return 1;
}

// Takes down what buildMonitor made and drops the pointers to it, but keeps the record. It can run
// a second time, from CP_WM_KILLBEGIN and then from MPR_MONITOR_CLOSE, so the tree pointer is
// cleared right after the kill.
void releaseMonitorWindow(MPR_MONITOR *m)
{
    if (m->tree) N_TV_KILL(m->tree);
    m->tree = nullptr;
    m->players = m->emulators = nullptr;
    MPR_PANE_KILL(&m->controlPane);
    m->window = nullptr;
    // The devices stay; their items went with the tree.
    for (MPR_DEVICE *d = gMPRSYS ? gMPRSYS->players : nullptr; d; d = d->next) {
        // These pointers would otherwise still lead to items of the killed tree; null makes the
        // later remove calls skip the tree.
        d->treeItem = d->infoItem = nullptr;
        for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) c->treeItem = nullptr;
    }
    for (MPR_DEVICE *d = gMPRSYS ? gMPRSYS->emulators : nullptr; d; d = d->next) d->treeItem = d->infoItem = nullptr;
    // The user records exist for the tree's user items and go with them.
    m->users.clear();
}

// Sends the full-screen property to the player whose id is in monitorsQtPlayer, 2 for on and 0 for
// off. With id 0 it returns without a beep.
void fullScreen(int32_t on)
{
    if (!gMPRSYS || !gMPRSYS->monitorsQtPlayer) return;
    SYS_BEEP(1);
    MPR_PROPERTY p{};
    p.code = MPR_PROP_FULL;
    p.value = on ? 2.0f : 0.0f;
    MPR_CONTROL(gMPRSYS->monitorsQtPlayer, MPR_CMD_SET_PROPERTY, uint32_t(-1), &p, nullptr, nullptr, 0);
}

}  // namespace

/* ---- start-up and shut-down ------------------------------------------------------------------- */

void *MPR_MONITOR_OPEN(int32_t flags)
{
    // Value-initialised before any window exists, since the window's hook receives this record.
    auto *m = new (std::nothrow) MPR_MONITOR{};
    if (!m) return nullptr;
    uint8_t t[64];
    if (flags & MPR_INIT_F_MONITOR) {
        const bool atOnce = flags & MPR_INIT_F_MONITOR_AT_ONCE;
        CPWIND *w = CP_WIND_NEW_EXT(MPR_MONITOR_DLOG, atOnce ? MPR_MONITOR_KIND_AT_ONCE : MPR_MONITOR_KIND,
                                    _MPR_MONITOR, m, 0, nullptr, MPR_MONITOR_CLASS);
        if (w) {
            // Installed before the window is shown.
            w->cleanup = minimumSize;
            CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(pstr("Media Player Status", t)));
            if (atOnce) CP_WIND_SHOW(w);
            else CP_WIND_SHOW_PREFERED(w);
        }
        // This pane has no host window of ours, so it isn't part of releaseMonitorWindow and lives
        // until MPR_MONITOR_CLOSE.
        m->audioPane = MPR_PANE_NEW(nullptr, 0, MPR_AUDIO_CONTROLS_FLAGS, pstr("Audio Controls", t), MPR_AUDIO_CONTROLS_WIND);
    }
    if (flags & MPR_INIT_F_MONITORS) {
        m->monitors = CP_WIND_NEW_EXT(MPR_MOWI_DLOG, MPR_MOWI_KIND, _MPR_MOWI_WIND, m, 0, nullptr, MPR_MOWI_CLASS);
        if (m->monitors) {
            CP_WIND_SET_PROPERTY(m->monitors, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(pstr("MPR Monitors", t)));
            // The cookie stands for the window where MPR_MONITORS_WINDOW hands it out.
            m->monitorsCookie = CP_ASYNC_REGISTER_COOKIE(m->monitors);
            CP_WIND_SHOW_PREFERED(m->monitors);
        }
    }
    return m;
}

void MPR_MONITOR_CLOSE(void *monitor)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m) return;
    // The window may have been closed earlier, in which case releaseMonitorWindow has already set
    // m->window to null.
    if (m->window && CP_WIND_EXISTS(m->window)) CP_WIND_KILL(m->window);
    releaseMonitorWindow(m);
    MPR_PANE_KILL(&m->audioPane);
    if (m->monitorsCookie) CP_ASYNC_UNREGISTER_COOKIE(m->monitorsCookie);
    if (m->monitors && CP_WIND_EXISTS(m->monitors)) CP_WIND_KILL(m->monitors);
    // Last of all, because both window hooks still use the record while their windows are being
    // killed.
    delete m;
}

int32_t MPR_MONITOR_PANE_ATTACH(void *pane, MPR_DEVICE *d)
{
    MPR_PANE *p = static_cast<MPR_PANE *>(pane);
    // A null pane stands for the shared audio pane, if there is a monitor that has one.
    if (!p && theMonitor()) p = theMonitor()->audioPane;
    if (!p || !d) return 0;
    attach(p, d);
    return 1;
}

// Unfolds the list of players and puts both panes on the first device. The two parts are
// independent: without a device the list is still opened, and without a tree the panes are still
// attached.
void MPR_MONITOR_ATTACH(void *monitor, MPR_DEVICE *first)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m) return;
    if (m->tree && m->players) {
        uint8_t open = 1;
        N_TV_SET_ITEM_PROPERTY(m->tree, m->players, N_TV_IP_OPEN, &open, 1);
    }
    if (!first) return;
    attach(m->controlPane, first);
    attach(m->audioPane, first);
}

// Gives a device two panes of its own, a control and an audio pane, both titled with its name.
// Their pointers are not stored here, and a pane that can't be made is passed over by attach.
void MPR_MONITOR_DEVICE_PANES(MPR_DEVICE *d)
{
    if (!d) return;
    const uint32_t flags = (d->setup.flags & MPR_SETUP_F_PANES_DISPLAY) ? uint32_t(MPR_PANE_F_DISABLED) : 0u;
    attach(MPR_PANE_NEW(nullptr, 0, flags, d->setup.name, 0), d);
    attach(MPR_PANE_NEW(nullptr, 0, flags | MPR_PANE_F_AUDIO, d->setup.name, 0), d);
}

/* ---- the tree's items ------------------------------------------------------------------------- */

void MPR_MONITOR_DEVICE_ADDED(void *monitor, MPR_DEVICE *d)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m || !m->tree || !d) return;
    N_TV_ITEM *root = d->emulator ? m->emulators : m->players;
    N_TV_ITEM *item = N_TV_ADD_ITEM(m->tree, root, d->setup.deviceId, 1, d->emulator ? MPR_TAG_EMULATOR : MPR_TAG_PLAYER);
    d->treeItem = item;
    d->infoItem = item ? N_TV_ADD_ITEM(m->tree, item, d->setup.deviceId, 1, MPR_TAG_INFO) : nullptr;
}

void MPR_MONITOR_DEVICE_REMOVED(void *monitor, MPR_DEVICE *d)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!d) return;
    if (m && m->tree && d->treeItem) {
        // The user items hang below the device's item, so their records are dropped along with it.
        std::erase_if(m->users, [d](const MPR_MONITOR_USER &u) { return u.device == d->setup.deviceId; });
        N_TV_DELETE_ITEM(m->tree, static_cast<N_TV_ITEM *>(d->treeItem), 1, 1);
    }
    // Done even without a tree, so that no stale item pointer stays in the device or its clips.
    d->treeItem = d->infoItem = nullptr;
    for (MPR_OPEN_CLIP *c = d->clips; c; c = c->next) c->treeItem = nullptr;
}

// Hangs the clip below its device with the clip's ref as the item's number, which clipOf later
// searches for. If the device has no item, the clip gets none either.
void MPR_MONITOR_CLIP_ADDED(void *monitor, MPR_DEVICE *d, MPR_OPEN_CLIP *c)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m || !m->tree || !d || !c || !d->treeItem) return;
    c->treeItem = N_TV_ADD_ITEM(m->tree, static_cast<N_TV_ITEM *>(d->treeItem), c->ref, 1,
                                c->record ? MPR_TAG_RECORD_CLIP : MPR_TAG_CLIP);
}

void MPR_MONITOR_CLIP_REMOVED(void *monitor, MPR_DEVICE *, MPR_OPEN_CLIP *c)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!c) return;
    if (m && m->tree && c->treeItem) N_TV_DELETE_ITEM(m->tree, static_cast<N_TV_ITEM *>(c->treeItem), 1, 1);
    // Cleared whether or not there was an item to delete.
    c->treeItem = nullptr;
}

// Returns the new tree item, which the caller gives back to MPR_MONITOR_USER_REMOVED; null when
// there is no tree, the device has no item or the add fails.
void *MPR_MONITOR_USER_ADDED(void *monitor, MPR_DEVICE *d, const uint8_t *user)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m || !m->tree || !d || !d->treeItem) return nullptr;
    // The key comes from a counter that is raised for each user, so two users with the same name
    // on the same device remain distinct.
    MPR_MONITOR_USER u{++m->userKeys, d->setup.deviceId, {}};
    if (user) STR_COPY_MAX(u.name, user, 63);
    // The record goes in before the item, so that the tree can find the name by key as soon as the
    // item exists; if the item can't be added, the record is taken out again.
    m->users.push_back(u);
    N_TV_ITEM *item = N_TV_ADD_ITEM(m->tree, static_cast<N_TV_ITEM *>(d->treeItem), u.key, 1, MPR_TAG_USER);
    if (!item) m->users.pop_back();
    else redraw(m);
    return item;
}

// The item must still be in the tree, because its key is read from it.
void MPR_MONITOR_USER_REMOVED(void *monitor, void *item)
{
    MPR_MONITOR *m = monitorOf(monitor);
    auto *it = static_cast<N_TV_ITEM *>(item);
    if (!m || !m->tree || !it) return;
    // Read before the item is deleted, as the record is found by this key.
    const uint32_t key = it->userWord;
    std::erase_if(m->users, [key](const MPR_MONITOR_USER &u) { return u.key == key; });
    N_TV_DELETE_ITEM(m->tree, it, 1, 1);
    redraw(m);
}

void MPR_MONITOR_REDRAW(void *monitor) { redraw(monitorOf(monitor)); }

// Gives the cookie instead of the window pointer, and 0 when the window was never made or has been
// closed.
uint32_t MPR_MONITORS_WINDOW(void *monitor)
{
    MPR_MONITOR *m = monitorOf(monitor);
    return m && m->monitors ? m->monitorsCookie : 0;
}

// The item is an element number of the window, not a cell number: the name of cell 3 is element 6.
void MPR_MONITORS_NAME(void *monitor, int32_t item, const uint8_t *name)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (m && m->monitors && CP_WIND_EXISTS(m->monitors) && name) _CP_ELEMENT_SETTEXT(m->monitors, uint32_t(item), name);
}

/* ---- texts and icons -------------------------------------------------------------------------- */

int16_t _MPR_MONITOR_KIND_ICON(uint16_t kind)
{
    switch (kind) {
    case 1: return 4200;
    case 2: return 4201;
    case 5: case 6: case 10: case 14: case 20: return 4202;
    case 3: return 4203;
    case 8: case 31: return 4207;
    case 7: return 4208;
    case 9: case 17: return 4209;
    case 15: return 4210;
    case 18: case 21: return 4212;
    case 19: return 4213;
    case 11: return 4214;
    case 25: return 4215;
    case 26: return 4216;
    case 24: return 4217;
    case 27: return 4218;
    case 29: return 4219;
    case 30: return 4220;
    default: return 4204;
    }
}

// Fixed icons for roots, info, clips and users; players and emulators go by their kind. An item
// whose device can't be found gets 4204, the same as an unknown kind.
int16_t _MPR_MONITOR_ITEM_ICON(N_TV_ITEM *item)
{
    switch (tagOf(item)) {
    case MPR_TAG_PLAYERS:
    case MPR_TAG_EMULATORS: return 4211;
    case MPR_TAG_INFO: return 4205;
    case MPR_TAG_CLIP:
    case MPR_TAG_RECORD_CLIP: return 4206;
    case MPR_TAG_USER: return 4210;
    default: break;
    }
    const MPR_DEVICE *d = deviceOf(item);
    if (!d) return 4204;
    // A remote device shows the kind given in its description, as its own kind would only say that
    // it is remote.
    return _MPR_MONITOR_KIND_ICON(d->setup.kind == MPR_KIND_REMOTE ? d->description.kind : d->setup.kind);
}

// Builds the line for an item as a Pascal string in a buffer of the caller's, 256 bytes in the
// hook. A remote player "Deck" described as "VTR" with two users becomes "Deck (VTR) [2]".
void _MPR_MONITOR_ITEM_TEXT(N_TV_ITEM *item, uint8_t *text)
{
    // Any lookup below that fails returns with this empty text.
    text[0] = 0;
    // Scratch space for one converted piece at a time; it is refilled for the next.
    uint8_t part[256];
    const MPR_DEVICE *d = deviceOf(item);
    switch (tagOf(item)) {
    case MPR_TAG_PLAYERS: pstr("Media Players", text); return;
    case MPR_TAG_EMULATORS: pstr("Emulators", text); return;
    case MPR_TAG_PLAYER:
        if (!d) return;
        STR_COPY(text, d->setup.name);
        if (d->setup.kind == MPR_KIND_REMOTE && d->description.name[0]) {
            STR_ADD(text, pstr(" (", part));
            STR_ADD(text, d->description.name);
            STR_ADD(text, pstr(")", part));
        }
        if (const size_t n = usersOf(theMonitor(), d->setup.deviceId)) {
            // Just fits the largest 64-bit count: two characters in front, 20 digits, the bracket
            // and the closing zero make 24.
            char b[24];
            snprintf(b, sizeof b, " [%zu]", n);
            STR_ADD(text, pstr(b, part));
        }
        return;
    case MPR_TAG_EMULATOR:
        if (!d) return;
        STR_COPY(text, d->setup.name);
        // An attachedPlayer of 0 means none and isn't looked up. If the id no longer finds a
        // player, the emulator's name stands alone.
        if (const MPR_DEVICE *p = d->setup.attachedPlayer ? _MPR_DEV_FIND(nullptr, d->setup.attachedPlayer, 0) : nullptr) {
            STR_ADD(text, pstr(" attached to \"", part));
            STR_ADD(text, p->setup.name);
            STR_ADD(text, pstr("\"", part));
        }
        return;
    case MPR_TAG_INFO:
        if (d) STR_COPY(text, d->description.kindText);
        return;
    case MPR_TAG_USER:
        if (const MPR_MONITOR_USER *u = userOf(theMonitor(), item->userWord)) STR_COPY(text, u->name);
        return;
    case MPR_TAG_CLIP:
    case MPR_TAG_RECORD_CLIP:
        if (const MPR_OPEN_CLIP *c = clipOf(item)) STR_COPY(text, c->spec.name);
        return;
    default: return;
    }
}

/* ---- hooks ------------------------------------------------------------------------------------ */

int32_t _MPR_MONITOR_TV(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t, uintptr_t a, uintptr_t, uintptr_t c,
                        uint32_t)
{
    MPR_MONITOR *m = theMonitor();
    if (!m) return kAskDefault;
    switch (code) {
    case N_TV_C_ICON: {
        const int16_t id = _MPR_MONITOR_ITEM_ICON(item);
        const uint16_t index = m->icons[id - MPR_ICON_FIRST];
        // Answers 0 when the icon was never loaded or there is nowhere to write its index.
        if (index == kNoIcon || !c) return 0;
        *reinterpret_cast<uint16_t *>(c) = index;
        return 1;
    }
    case N_TV_C_TEXT: {
        uint8_t text[256];
        _MPR_MONITOR_ITEM_TEXT(item, text);
        if (a) DRW_STRING(reinterpret_cast<CPGDI *>(a), text);
        return 0;
    }
    case N_TV_C_SELECTED: selected(m, item); return 0;
    // A root is passed as it is, any other item by its parent. So adding works from a root or from
    // a player or emulator; from a clip, info or user item the parent is no root and newDevice
    // does nothing.
    case N_TV_C_ADD: newDevice(item && !item->parent ? item : item ? item->parent : nullptr); return 0;
    case N_TV_C_REMOVE: deleteItem(item); return 0;
    case N_TV_C_REORDER: dropped(m, item, reinterpret_cast<N_TV_ITEM *>(c)); return 0;
    case N_TV_C_MENU: {
        const uint32_t tag = tagOf(item);
        // Roots and users keep an empty mask, matching deleteItem and openItem, which do nothing
        // for them.
        uint32_t mask = 0;
        if (tag == MPR_TAG_PLAYER || tag == MPR_TAG_EMULATOR || tag == MPR_TAG_CLIP || tag == MPR_TAG_RECORD_CLIP)
            mask = kMaskDeleteOpen;
        else if (tag == MPR_TAG_INFO)
            mask = kMaskOpen;
        if (c) *reinterpret_cast<uint32_t *>(c) = mask;
        return kMaskAnswer;
    }
    case N_TV_C_OPEN: openItem(m, item); return 0;
    default: return kAskDefault;
    }
}

uint32_t _MPR_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *m = static_cast<MPR_MONITOR *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (m) buildMonitor(m, w);
        return 0;
    case CP_WM_SIZE:
        // A size message that arrives before buildMonitor has set m->window is passed over;
        // buildMonitor does the first layout itself.
        if (m && m->window == w) layout(m, w);
        break;
    case CP_WM_CLOSE:
        CP_WIND_KILL(w);
        // Returns at once, since the window has been killed and must not reach the standard
        // handler.
        return 1;
    case CP_WM_KILLBEGIN:
        // Released at the start of the kill, while the window still exists for the tree and the
        // pane.
        if (m && m->window == w) releaseMonitorWindow(m);
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Arranges the cells in rows from the left, with as many columns as fit. Cell k has its drawing in
// element 2k+1 and its name in 2k+2: with three columns, k = 4 lands in row 1, column 1, and uses
// elements 9 and 10.
void _MPR_MOWI_LAYOUT(CPWIND *w, int16_t width)
{
    // At least one column, even in a narrow window, because the column count is the divisor below.
    const int16_t columns = int16_t(width / MPR_MOWI_COLUMN > 0 ? width / MPR_MOWI_COLUMN : 1);
    for (int16_t k = 0; k < int16_t(MPR_MOWI_CELLS); k++) {
        const int16_t row = int16_t(k / columns), column = int16_t(k % columns);
        const CP_RECT text{int16_t(row * MPR_MOWI_ROW + 8), int16_t(column * MPR_MOWI_COLUMN + 4),
                           int16_t(row * MPR_MOWI_ROW + MPR_MOWI_ROW), int16_t(column * MPR_MOWI_COLUMN + MPR_MOWI_COLUMN)};
        // Lies inside the text's rectangle: 4 lower at the top and 2 in from the other three
        // sides.
        const CP_RECT drawing{int16_t(text.top + kMowiDrawInset * 2), int16_t(text.left + kMowiDrawInset),
                              int16_t(text.bottom - kMowiDrawInset), int16_t(text.right - kMowiDrawInset)};
        CP_ELEMENT_SETPOS_EXTENDED(w, uint32_t(2 * k + 2), &text, 0);
        CP_ELEMENT_SETPOS_EXTENDED(w, uint32_t(2 * k + 1), &drawing, 0);
    }
}

uint32_t _MPR_MOWI_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *m = static_cast<MPR_MONITOR *>(user);
    switch (msg) {
    case CP_WM_INIT:
        for (uint16_t n = 1; n <= MPR_MOWI_CELLS; n++) {
            char t[16];
            snprintf(t, sizeof t, "Moni %u", n);
            uint8_t p[16];
            // Here n counts from 1, so 2n is the same name element as 2k+2 in the layout; cell 5
            // is "Moni 5" in element 10.
            _CP_ELEMENT_SETTEXT(w, uint32_t(2 * n), pstr(t, p));
        }
        break;
    case CP_WM_SIZE: {
        uint16_t width = 0, height = 0;
        CP_VIEW_GET_SIZE(w->view, &width, &height);
        _MPR_MOWI_LAYOUT(w, int16_t(width));
        break;
    }
    case CP_WM_UPDATE:
        if (CPGDI *g = CP_WIND_GET_GDI(w)) {
            for (uint16_t n = 1; n <= MPR_MOWI_CELLS; n++) {
                CP_RECT r;
                // The odd elements are the drawings; one whose position can't be read is left out.
                if (!CP_ELEMENT_GETPOS(w, uint32_t(2 * n - 1), &r)) continue;
                GDI_SET_FORE_RGB(g, 0, 0, 0);
                DRW_PAINT_RECT(g, &r);
            }
        }
        break;
    case CP_WM_KEY:
        // With modifier 1 held, f turns full screen on and r turns it off, in either case of the
        // letter. The key is then used up; other keys go on to the standard handler.
        if (TEST_KEYMODIFIER(1) && (a == 'f' || a == 'F' || a == 'r' || a == 'R')) {
            const bool on = a == 'f' || a == 'F';
            fullScreen(on);
            // The window's alpha goes to 0 while full screen is on and back to 100 with r.
            if (w->view) CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_ALPHA, on ? 0 : kOpaque, nullptr);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        // Clears the record's link to the window, so that MPR_MONITORS_WINDOW answers 0 and
        // MPR_MONITORS_NAME does nothing once it is closed.
        if (m && m->monitors == w) {
            if (m->monitorsCookie) CP_ASYNC_UNREGISTER_COOKIE(m->monitorsCookie);
            m->monitorsCookie = 0;
            m->monitors = nullptr;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
