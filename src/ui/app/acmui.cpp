/*
 * acmui.cpp -- the settings element and the access manager's monitor pane
 * (see acmui.h).
 */
#include "ui/app/acmui.h"

#include <cstdio>
#include <cstring>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "ui/app/applmon.h"
#include "controls/fieldvalue.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "dbui/recselect.h"
#include "draw/draw.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/prefpanels.h"
#include "gui/wind.h"

// Runs three pieces of user interface for the access manager: a panel of check boxes over five
// mask words, a monitor pane and a preferences panel. Check boxes pass through KELDACM_UI_BOXES,
// which the group rule adjusts before table kBoxes turns it into mask bits and back. The monitor
// reads gKELDACM_ENG directly, rebuilds its trees at idle when the registration counts differ, and
// writes its own boxes straight into the engine's settings. The preferences panel edits a copy of
// the property columns and stores it at CP_WM_PANEDONE. Monitor and navigator each keep their
// state in one static record, so each serves one pane at a time.
KELDACM_UI_SETTINGS_ELEMENT *gKELDACM_UI_SETTINGS;
// The last id given out. It is raised before use, so the first element gets 1 and 0 stays free to
// mean failure in KELDACM_UI_SETTINGS_ELEMENT_ADD.
uint32_t gKELDACM_IDs;

namespace {

/* ---- the settings element ------------------------------------------------------------ */

struct Box {
    // Serves both as the element index in the pane and as the index into KELDACM_UI_BOXES::on, so
    // a new row needs an item number that fits that array.
    int16_t item;
    uint8_t word;      // 1 .. 5; 0: no bit
    uint32_t bit;
    char group;        // 'A', 'B', 'C' or 0
};
// One row for each box; reading, writing and the group rule all run from this table. {22, 3,
// 0x100, 'B'} means that box 22 shows bit 0x100 of words[2] and hangs on the master of group B.
// Box 10 has word 0: it follows the group rule but is never stored in a word, so a redraw from the
// record clears it.
constexpr Box kBoxes[] = {
    {1, 1, 0x8, 'A'},    {2, 4, 0x1, 'A'},    {3, 4, 0x2, 'A'},    {4, 4, 0x4, 'A'},    {5, 4, 0x8, 'A'},
    {6, 4, 0x10, 'A'},   {33, 4, 0x20, 'A'},  {9, 1, 0x2, 'B'},    {10, 0, 0, 'B'},     {11, 3, 0x2, 'B'},
    {12, 3, 0x800, 'B'}, {13, 3, 0x8, 'B'},   {14, 1, 0x100, 'B'}, {18, 3, 0x20, 'B'},  {22, 3, 0x100, 'B'},
    {23, 3, 0x80, 'B'},  {24, 3, 0x40, 'B'},  {32, 3, 0x200, 'B'}, {34, 3, 0x400, 'B'}, {15, 1, 0x1, 'C'},
    {16, 2, 0x1, 'C'},   {17, 2, 0x2, 'C'},   {20, 2, 0x4, 'C'},   {7, 1, 0x10, 0},     {8, 1, 0x4, 0},
    {19, 1, 0x20, 0},    {21, 1, 0x40, 0},    {35, 1, 0x200, 0},   {25, 5, 0x1, 0},     {26, 5, 0x2, 0},
    {27, 5, 0x8, 0},     {28, 5, 0x4, 0},
};
// The master is itself a row of kBoxes with the same group letter; the group rule relies on that
// when it compares the changed item with it.
struct Group {
    char name;
    int16_t master;
};
constexpr Group kGroups[] = {{'A', 1}, {'B', 9}, {'C', 15}};

const Box *boxOf(int16_t item)
{
    for (const Box &b : kBoxes)
        if (b.item == item) return &b;
    return nullptr;
}

int16_t masterOf(char group)
{
    for (const Group &g : kGroups)
        if (g.name == group) return g.master;
    return 0;
}

KELDACM_UI_BOXES readBoxes(CPWIND *w)
{
    KELDACM_UI_BOXES b{};
    for (const Box &x : kBoxes) b.on[x.item] = CP_ELEMENT_GETVAL(w, uint32_t(x.item)) ? 1 : 0;
    return b;
}

// Set while the boxes are written from a record or by the group rule: the
// values they report are ours, not the user's.
bool sQuiet;

// Sets only the boxes whose value differs. The previous sQuiet is put back rather than false, so a
// call nested inside another quiet stretch does not end it early.
void writeBoxes(CPWIND *w, const KELDACM_UI_BOXES &b)
{
    const bool before = sQuiet;
    sQuiet = true;
    for (const Box &x : kBoxes)
        if ((CP_ELEMENT_GETVAL(w, uint32_t(x.item)) ? 1 : 0) != b.on[x.item]) CP_ELEMENT_SETVAL(w, uint32_t(x.item), b.on[x.item]);
    sQuiet = before;
}

}  // namespace

// Boxes without a word stay 0 from the initialiser. With words[3] = 0x5, boxes 2 and 4 come out on
// and 3, 5, 6 and 33 off.
KELDACM_UI_BOXES _KELDACM_UI_SETTINGS_FROM_WORDS(const uint32_t words[5])
{
    KELDACM_UI_BOXES b{};
    for (const Box &x : kBoxes)
        if (x.word) b.on[x.item] = (words[x.word - 1] & x.bit) ? 1 : 0;
    return b;
}

// The words are built from zero, so the result holds only bits named in kBoxes. Boxes 2 and 3 on,
// with the others off, give words[3] = 0x1 | 0x2 = 0x3.
void _KELDACM_UI_SETTINGS_TO_WORDS(const KELDACM_UI_BOXES &boxes, uint32_t words[5])
{
    for (int i = 0; i < 5; i++) words[i] = 0;
    for (const Box &x : kBoxes)
        if (x.word && boxes.on[x.item]) words[x.word - 1] |= x.bit;
}

// Expects boxes to hold the new value of the changed box already. Switching a master off clears
// its whole group; switching a member on also switches its master on. Box 12 on therefore forces
// box 9 on, and box 9 off clears 10 to 14, 18, 22 to 24, 32 and 34. A master switched on, or a
// member switched off, changes no other box, and an item without a group is ignored.
void _KELDACM_UI_SETTINGS_GROUP_RULE(KELDACM_UI_BOXES &boxes, int16_t changed)
{
    const Box *c = boxOf(changed);
    if (!c || !c->group) return;
    const int16_t master = masterOf(c->group);
    if (changed == master) {
        if (boxes.on[changed]) return;
        for (const Box &x : kBoxes)
            if (x.group == c->group) boxes.on[x.item] = 0;
    } else if (boxes.on[changed]) {
        boxes.on[master] = 1;
    }
}

KELDACM_UI_SETTINGS_ELEMENT *_KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(uint32_t id)
{
    for (KELDACM_UI_SETTINGS_ELEMENT *e = gKELDACM_UI_SETTINGS; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Takes the element off the list and frees it, so the caller's pointer is dead afterwards. Walking
// the links instead of the elements lets the head be removed like any other entry. The settings
// record belongs to the caller and is left alone.
static void unlinkElement(KELDACM_UI_SETTINGS_ELEMENT *e)
{
    for (KELDACM_UI_SETTINGS_ELEMENT **p = &gKELDACM_UI_SETTINGS; *p; p = &(*p)->next) {
        if (*p != e) continue;
        *p = e->next;
        break;
    }
    delete e;
}

// Returns the new id, or 0 on failure. The settings pointer is kept, not copied, so the record
// must outlive the element.
uint32_t KELDACM_UI_SETTINGS_ELEMENT_ADD(CPWIND *window, uint16_t hostItem, KELDACM_SETTINGS *settings,
                                         uint32_t options, KELDACM_UI_SETTINGS_HOOK hook, uintptr_t refcon)
{
    if (!window || !settings) return 0;
    auto *e = new KELDACM_UI_SETTINGS_ELEMENT{};
    e->window = window;
    e->hostItem = hostItem;
    e->id = ++gKELDACM_IDs;
    e->options = options;
    e->settings = settings;
    e->hook = hook;
    e->refcon = refcon;
    e->next = gKELDACM_UI_SETTINGS;
    // Linked before the pane is made, because the pane's hook looks the element up in this list
    // and would treat an init message for an unlisted one as a stranger's.
    gKELDACM_UI_SETTINGS = e;
    const uint8_t none[1] = {0};
    e->pane = CP_PANE_NEW(window, hostItem, nullptr, KELDACM_UI_SETTINGS_CONTAINER);
    if (!e->pane ||
        !CP_PANE_ADD(e->pane, none, KELDACM_UI_SETTINGS_PANE, KELDACM_UI_SETTINGS_DITL, 0,
                     _KELDACM_UI_SETTINGS_ELEMENT_PANE_HOOK, e) ||
        !CP_PANE_SELECT(e->pane, int32_t(KELDACM_UI_SETTINGS_PANE), 0)) {
        CP_CORE_ERRORC("Cannot show the user-interface settings", -1, "ACM");
        // The pane goes first, while the element is still listed and allocated, so that the hook
        // can handle the closing messages; only then is the element freed.
        if (e->pane) CP_PANE_KILL(e->pane);
        unlinkElement(e);
        return 0;
    }
    return e->id;
}

void KELDACM_UI_SETTINGS_ELEMENT_REMOVE(uint32_t id)
{
    KELDACM_UI_SETTINGS_ELEMENT *e = _KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(id);
    if (!e) return;
    CPPANE *pane = e->pane;
    // Both fields are cleared before the kill, so a redraw or apply that arrives while the pane
    // closes finds no window and does nothing.
    e->pane = nullptr;
    e->paneWindow = nullptr;
    if (pane) CP_PANE_KILL(pane);
    unlinkElement(e);
}

void KELDACM_UI_SETTINGS_ELEMENT_REDRAW(uint32_t id)
{
    KELDACM_UI_SETTINGS_ELEMENT *e = _KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(id);
    if (!e || !e->paneWindow || !e->settings) return;
    writeBoxes(e->paneWindow, _KELDACM_UI_SETTINGS_FROM_WORDS(e->settings->uiMasks));
}

// Writes the boxes into the caller's record. Without KELDACM_UI_SETTINGS_O_LIVE the pane hook does
// not call this, so the record changes only when somebody applies the element by its id.
void _KELDACM_UI_SETTINGS_ELEMENT_APPLY(uint32_t id)
{
    KELDACM_UI_SETTINGS_ELEMENT *e = _KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(id);
    if (!e || !e->paneWindow || !e->settings) return;
    _KELDACM_UI_SETTINGS_TO_WORDS(readBoxes(e->paneWindow), e->settings->uiMasks);
}

// An element without a hook counts as answered with 1; otherwise the hook's own result is passed
// on.
int32_t _KELDACM_UI_SETTINGS_ELEMENT_SEND_MESSAGE(KELDACM_UI_SETTINGS_ELEMENT *e, int32_t message, uintptr_t a,
                                                  uintptr_t b)
{
    if (!e || !e->hook) return 1;
    return e->hook(e->id, message, a, b, e->refcon);
}

uint32_t _KELDACM_UI_SETTINGS_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                                uintptr_t b, void *user)
{
    auto *e = static_cast<KELDACM_UI_SETTINGS_ELEMENT *>(user);
    const auto standard = [&] { return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), el, reinterpret_cast<void *>(b)); };
    // The element may be gone while its pane still dies.
    bool known = false;
    // Compares pointers only and does not look into e, which may already be freed memory at this
    // point.
    for (KELDACM_UI_SETTINGS_ELEMENT *x = gKELDACM_UI_SETTINGS; x; x = x->next) known |= x == e;
    if (!known) return standard();
    switch (msg) {
    case CP_WM_INIT:
        // Must be set before the redraw, which does nothing while the element has no pane window.
        e->paneWindow = w;
        CP_ELEMENT_SETVIS(w, KELDACM_UI_SETTINGS_HIDDEN, 0);
        KELDACM_UI_SETTINGS_ELEMENT_REDRAW(e->id);
        break;
    case CP_WM_VALUE: {
        // Values set by writeBoxes come back here with sQuiet on and go to the standard handler;
        // without that test, the group rule would run again for each box it had just changed.
        if (!boxOf(index) || sQuiet) break;
        KELDACM_UI_BOXES boxes = readBoxes(w);
        boxes.on[index] = b ? 1 : 0;   // the value the box takes
        _KELDACM_UI_SETTINGS_GROUP_RULE(boxes, index);
        writeBoxes(w, boxes);
        if ((e->options & KELDACM_UI_SETTINGS_O_LIVE) && e->settings) {
            uint32_t before[5];
            memcpy(before, e->settings->uiMasks, sizeof before);
            _KELDACM_UI_SETTINGS_ELEMENT_APPLY(e->id);
            // The owner hears of a change only when a word differs. Switching box 10 on while its
            // master is already on alters no word and sends nothing.
            if (memcmp(before, e->settings->uiMasks, sizeof before))
                _KELDACM_UI_SETTINGS_ELEMENT_SEND_MESSAGE(e, KELDACM_UI_SETTINGS_MSG_CHANGED, 0, 0);
        }
        return 0;
    }
    case CP_WM_KILLED:
        if (e->paneWindow == w) e->paneWindow = nullptr;
        break;
    default: break;
    }
    return standard();
}

/* ---- the monitor pane --------------------------------------------------------------------- */

namespace {

enum : uint32_t { kKindUser = 1, kKindClient = 2, kKindAppl = 3, kKindModule = 4 };
// Value 2 has no entry. A new module needs its bit here, to get a row, and a case in
// _KELDACM_MONITOR_MODULE_TEXT, to get a text.
constexpr uint32_t kModuleBits[] = {1, 4, 8, 16, 32, 64, 128};
constexpr uint32_t kLogBits[] = {0x1, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};   // boxes 3 .. 9

struct Monitor {
    CPWIND *window;
    N_TV *users, *appls;
    N_TN *pending;
    // The pending count last put into the field; idle compares it with the engine's so that the
    // field is rewritten only on a change.
    uint16_t shown;
    uint64_t registered;   // what the trees show: users, clients and applications counted
};
Monitor sMonitor;

// Converts a Pascal string, whose first byte is its length, so an empty one gives an empty result.
// The pointer must not be null.
std::string p2s(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

std::string resource(int16_t index)
{
    uint8_t s[256];
    GET_IND_STRING(s, KELDACM_MONITOR_STRINGS, index);
    return p2s(s);
}

// The time from `since` to `now` as a duration text, less its last 6
// characters (the seconds and frames).
std::string since(const CPT &from, const CPT &now)
{
    CPD d{};
    CPT_COMPARE(&from, &now, &d);
    uint8_t s[256];
    CPD_TO_STRING(&d, s);
    std::string t = p2s(s);
    return t.size() > 6 ? t.substr(0, t.size() - 6) : std::string();
}

// The result points into the engine's own list, so use it at once and do not keep it. The trees
// store ids for this reason: a row whose entry has gone finds null here and draws an empty text.
const KELDACM_USER_ENTRY *userById(uint32_t id)
{
    if (!gKELDACM_ENG) return nullptr;
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        if (u.userId == id) return &u;
    return nullptr;
}

const KELDACM_CLIENT_ENTRY *clientById(uint32_t id)
{
    if (!gKELDACM_ENG) return nullptr;
    for (const KELDACM_USER_ENTRY &u : gKELDACM_ENG->users)
        for (const KELDACM_CLIENT_ENTRY &c : u.clients)
            if (c.clientId == id) return &c;
    return nullptr;
}

const KELDACM_APPL_ENTRY *applById(uint32_t id)
{
    if (!gKELDACM_ENG) return nullptr;
    for (const KELDACM_APPL_ENTRY &a : gKELDACM_ENG->applications)
        if (a.applId == id) return &a;
    return nullptr;
}

// The text of a tree row: drawn at the pen position.
int32_t treeProc(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                 uint32_t)
{
    if (!item) return 0;
    CPT now{};
    CPT_GET(&now);
    switch (code) {
    case N_TV_C_TEXT: {
        std::string t;
        // The kind picks the list in which the user word is looked up, as user, client and
        // application ids are searched separately. For a module row the word is the module bit
        // itself.
        if (item->kind == kKindUser) {
            if (const KELDACM_USER_ENTRY *u = userById(userWord)) t = _KELDACM_MONITOR_USER_TEXT(*u, now);
        } else if (item->kind == kKindClient) {
            if (const KELDACM_CLIENT_ENTRY *c = clientById(userWord)) t = _KELDACM_MONITOR_CLIENT_TEXT(*c);
        } else if (item->kind == kKindAppl) {
            if (const KELDACM_APPL_ENTRY *x = applById(userWord)) t = _KELDACM_MONITOR_APPL_TEXT(*x, now);
        } else if (item->kind == kKindModule) {
            t = _KELDACM_MONITOR_MODULE_TEXT(userWord);
        }
        uint8_t p[256];
        // The length must fit the one byte of a Pascal string, so a longer text is cut at 255.
        p[0] = uint8_t(t.size() > 255 ? 255 : t.size());
        memcpy(p + 1, t.data(), p[0]);
        DRW_STRING(reinterpret_cast<CPGDI *>(a), p);
        return 0;
    }
    case N_TV_C_ICON:
        // Each tree's icons: 0 the parent (user, application), 1 the child (client, module).
        *reinterpret_cast<uint16_t *>(c) = (item->kind == kKindClient || item->kind == kKindModule) ? 1 : 0;
        return 1;
    default: return 0;
    }
}

// Packs three counts into one number that idle can compare: users from bit 40, clients from bit
// 20, applications below. Two users with three clients between them and one application give 2 <<
// 40 | 3 << 20 | 1. Without an engine the result is 0.
uint64_t registrations(void)
{
    const KELDACM_ENG *e = gKELDACM_ENG;
    if (!e) return 0;
    uint64_t clients = 0;
    for (const KELDACM_USER_ENTRY &u : e->users) clients += u.clients.size();
    return uint64_t(e->users.size()) << 40 | clients << 20 | e->applications.size();
}

// Rebuilds both trees from nothing and notes the counts they now show, which stops idle from
// filling them again. Children are added only under a parent that was made. An application with
// mask 0x0C gets two module rows, for bits 4 and 8.
void fillTrees(void)
{
    Monitor &m = sMonitor;
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e) return;
    m.registered = registrations();
    if (m.users) {
        N_TV_DELETE_ALL(m.users, 0);
        for (const KELDACM_USER_ENTRY &u : e->users) {
            N_TV_ITEM *parent = N_TV_ADD_ITEM(m.users, nullptr, u.userId, 0, kKindUser);
            for (const KELDACM_CLIENT_ENTRY &c : u.clients)
                if (parent) N_TV_ADD_ITEM(m.users, parent, c.clientId, 0, kKindClient);
        }
        N_TV_BUILD_ARRAY(m.users);
        N_TV_DRAW(m.users);
    }
    if (m.appls) {
        N_TV_DELETE_ALL(m.appls, 0);
        for (const KELDACM_APPL_ENTRY &a : e->applications) {
            N_TV_ITEM *parent = N_TV_ADD_ITEM(m.appls, nullptr, a.applId, 0, kKindAppl);
            for (uint32_t bit : kModuleBits)
                if (parent && (a.info.mask & bit)) N_TV_ADD_ITEM(m.appls, parent, bit, 0, kKindModule);
        }
        N_TV_BUILD_ARRAY(m.appls);
        N_TV_DRAW(m.appls);
    }
}

void showPending(void)
{
    Monitor &m = sMonitor;
    if (!m.pending || !gKELDACM_ENG) return;
    m.shown = gKELDACM_ENG->pending;
    N_TN_SETVAL(m.pending, m.shown);
}

// Items 3 to 12 keep their widths and start 180 pixels left of the right
// edge; the users tree takes the width less 205 and two thirds of the
// height less 20; the applications tree, as wide, sits 35 pixels below the
// users tree and reaches to 30 pixels above the bottom. A pane's size
// message comes before its area changes and carries the new bottom and
// right edges.
struct PaneSize {
    uint16_t bottom, right;
};
// For an area 900 wide and 600 high at 0, 0, with the users tree at left 5, top 25: its right edge
// becomes 5 + 900 - 205 = 700 and its bottom 25 + 400 - 20 = 405. The applications tree then runs
// from 440 to 570, between 5 and 700. Without a next size, or in a window that is no pane, the
// current rectangle is used.
void layout(CPWIND *w, const PaneSize *next = nullptr)
{
    CP_RECT area{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &area)) return;
    if (next && CP_PANE_GET_PANE(w)) {
        area.bottom = int16_t(next->bottom);
        area.right = int16_t(next->right);
    }
    const int16_t width = int16_t(area.right - area.left), height = int16_t(area.bottom - area.top);
    for (int16_t i = KELDACM_MON_LOG_FIRST; i <= KELDACM_MON_ONE_PER_USER; i++) {
        CPELEMENT *el = CP_ELEMENT_FIND_BY_INDEX(w->elements, uint16_t(i));
        if (!el) continue;
        CP_RECT r = el->rect;
        // Worked out for each item by itself, so all of them end up with the same left edge. An
        // item at 700 in an area ending at 900 moves by 900 - 180 - 700 = 20.
        const int16_t shift = int16_t(area.right - 180 - r.left);
        r.left = int16_t(r.left + shift);
        r.right = int16_t(r.right + shift);
        _CP_WIND_PLACE_ELEMENT(w, el, r);
    }
    CPELEMENT *users = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDACM_MON_USERS);
    CPELEMENT *appls = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDACM_MON_APPLS);
    if (!users || !appls) return;
    CP_RECT u = users->rect;
    u.right = int16_t(u.left + width - 205);
    u.bottom = int16_t(u.top + height * 2 / 3 - 20);
    _CP_WIND_PLACE_ELEMENT(w, users, u);
    CP_RECT a{int16_t(u.bottom + 35), int16_t(area.left + 5), int16_t(area.bottom - 30),
              int16_t(area.left + 5 + (u.right - u.left))};
    _CP_WIND_PLACE_ELEMENT(w, appls, a);
}

}  // namespace

// Returns 0 for an item that is no log box, which the hook uses as its test. Item 4 gives
// kLogBits[1], that is 0x4.
uint32_t _KELDACM_MONITOR_LOG_BIT(int16_t item)
{
    if (item < KELDACM_MON_LOG_FIRST || item > KELDACM_MON_LOG_LAST) return 0;
    return kLogBits[item - KELDACM_MON_LOG_FIRST];
}

std::string _KELDACM_MONITOR_USER_TEXT(const KELDACM_USER_ENTRY &u, const CPT &now)
{
    return p2s(u.name) + " - " + since(u.firstLogon, now);
}

std::string _KELDACM_MONITOR_CLIENT_TEXT(const KELDACM_CLIENT_ENTRY &c)
{
    uint8_t when[64], pattern[16];
    STR_C2P("HH:MM dd/mm", pattern);
    CPT_TO_FORMAT_STRING(&c.time, pattern, when);
    return p2s(c.appName) + " : " + p2s(c.machine) + " @ " + p2s(c.location) + " " + resource(11) + " " + p2s(when);
}

// The address and port appear only when the address text is not empty, and string 12 only for an
// application with a pipe; the time since a.time always ends the line.
std::string _KELDACM_MONITOR_APPL_TEXT(const KELDACM_APPL_ENTRY &a, const CPT &now)
{
    std::string t = p2s(a.info.name);
    if (a.info.ipText[0]) {
        t += " @ ";
        t += p2s(a.info.ipText);
        t += ":";
        t += std::to_string(a.info.port);
    }
    if (a.pipe) {
        t += " ";
        t += resource(12);
    }
    return t + " - " + since(a.time, now);
}

std::string _KELDACM_MONITOR_MODULE_TEXT(uint32_t bit)
{
    switch (bit) {
    case 1: return "Content Manager";
    case 4: return "Event Manager";
    case 8: return "Hardware Manager";
    case 16: return "Access Manager";
    case 32: return "Resource Manager";
    case 64: return "Batch Manager";
    case 128: return "Proxy Manager";
    default: return "";
    }
}

void KELDACM_MONITOR_ADD(void)
{
    KELD_APPL_ADD_MONITOR_PANE(reinterpret_cast<const uint8_t *>("\x0E" "Access Manager"), KELDACM_MONITOR_PANE_ID,
                               KELDACM_MONITOR_DITL, _KELDACM_MONITOR_HOOK, nullptr);
}

// Either pointer may be null. The trees handed out belong to the monitor and are null while no
// pane is open.
void _KELDACM_MONITOR_TREES(N_TV **users, N_TV **appls)
{
    if (users) *users = sMonitor.users;
    if (appls) *appls = sMonitor.appls;
}

// Refills the trees whatever the counts say, but only while a monitor pane is open.
void _KELDACM_MONITOR_UPDATE(void)
{
    if (sMonitor.window) fillTrees();
}

// Every case ends in the standard handler, so the work here is done in addition to the window's
// normal treatment of the message.
uint32_t _KELDACM_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *)
{
    const auto standard = [&] { return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b)); };
    Monitor &m = sMonitor;
    KELDACM_ENG *eng = gKELDACM_ENG;
    switch (msg) {
    case CP_WM_INIT: {
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDACM_MON_PENDING)) break;   // items not there yet
        if (m.window && m.window != w && CP_WIND_EXISTS(m.window)) {   // one monitor pane at a time
            if (m.users) N_TV_KILL(m.users);
            if (m.appls) N_TV_KILL(m.appls);
        }
        m = {};
        m.window = w;
        uint8_t title[256];
        GET_IND_STRING(title, KELDACM_MONITOR_STRINGS, 13);
        m.users = N_TV_NEW(w, KELDACM_MON_USERS, title, 16, 18, treeProc, N_TV_O_NOCONTEXT | N_TV_O_NOREORDER, 0);
        GET_IND_STRING(title, KELDACM_MONITOR_STRINGS, 14);
        m.appls = N_TV_NEW(w, KELDACM_MON_APPLS, title, 16, 18, treeProc, N_TV_O_NOCONTEXT | N_TV_O_NOREORDER, 0);
        uint16_t icon = 0;
        // The order of the ids matters: treeProc answers 0 for a parent and 1 for a child, so the
        // parent's icon has to be added first.
        for (int16_t id : {int16_t(3307), int16_t(3308)})
            if (m.users) N_TV_ADD_ICON(m.users, id, 16, 16, &icon);
        for (int16_t id : {int16_t(3309), int16_t(3310)})
            if (m.appls) N_TV_ADD_ICON(m.appls, id, 16, 16, &icon);
        m.pending = N_TN_INIT_STR(nullptr, w, KELDACM_MON_PENDING, KELDACM_MONITOR_STRINGS, 15, N_TN_K_INT,
                                  N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 65535);
        // Runs after the record has been set up. If setting a box reports a value, the CP_WM_VALUE
        // case writes the same setting back to the engine.
        if (eng) {
            for (int16_t i = KELDACM_MON_LOG_FIRST; i <= KELDACM_MON_LOG_LAST; i++)
                CP_ELEMENT_SETVAL(w, uint32_t(i), (eng->settings.logMask & _KELDACM_MONITOR_LOG_BIT(i)) ? 1 : 0);
            CP_ELEMENT_SETVAL(w, KELDACM_MON_ONE_PER_LOCATION, eng->settings.onePerLocation ? 1 : 0);
            CP_ELEMENT_SETVAL(w, KELDACM_MON_ONE_PER_USER, eng->settings.onePerUser ? 1 : 0);
        }
        fillTrees();
        showPending();
        layout(w);
        break;
    }
    case CP_WM_IDLE:
        if (eng && m.window == w && eng->pending != m.shown) showPending();
        if (m.window == w && registrations() != m.registered) fillTrees();
        break;
    case CP_WM_VALUE:
        if (!eng) break;
        // Changes take effect in the engine's settings at once, with no apply step. With logMask
        // 0x5, clearing box 4 leaves 0x5 & ~0x4 = 0x1.
        if (const uint32_t bit = _KELDACM_MONITOR_LOG_BIT(index)) {
            if (b)
                eng->settings.logMask |= bit;
            else
                eng->settings.logMask &= ~bit;
        } else if (index == KELDACM_MON_ONE_PER_LOCATION) {
            eng->settings.onePerLocation = b ? 1 : 0;
        } else if (index == KELDACM_MON_ONE_PER_USER) {
            eng->settings.onePerUser = b ? 1 : 0;
        }
        break;
    case CP_WM_SIZE: layout(w, reinterpret_cast<const PaneSize *>(b)); break;
    case CP_WM_KILLBEGIN:
        // A pane that has been replaced by a newer one may close later; its trees were killed when
        // the newer one started, and the record now belongs to the other window.
        if (m.window == w) {
            if (m.users) N_TV_KILL(m.users);
            if (m.appls) N_TV_KILL(m.appls);
            m = {};
        }
        break;
    default: break;
    }
    return standard();
}

/* ---- the content-navigator panel ------------------------------------------------------ */

namespace {

struct Navigator {
    KELDACM_SETTINGS *settings;
    NTM_CURS *properties;
    // The working copy of the property ids, one for each row. Edits stay here until
    // CP_WM_PANEDONE, so a panel that closes without that message leaves the stored columns as
    // they were.
    uint32_t columns[KELDACM_PROP_COLUMNS];
    N_RV *rv;
    N_TN *date;
};
Navigator sNavigator;

constexpr uint16_t kSlotWidths[2] = {30, 140};

uint16_t libraryFontSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 12; }

// Draws one cell: strings 9 and 10 as the headers, the row number counted from 1 in column 0, and
// the property's name in column 1. The text may run to 2 pixels before the cell's right edge.
void slotCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g || column >= 2) return;
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) {
        GET_IND_STRING(text, KELDACM_MONITOR_STRINGS, int16_t(9 + column));
    } else if (code == N_RV_CODE_CELL && row < KELDACM_PROP_COLUMNS) {
        const std::string t = column == 0 ? std::to_string(row + 1)
                                          : _KELDACM_PREFS_PROPERTY_NAME(sNavigator.properties,
                                                                         sNavigator.columns[row]);
        text[0] = uint8_t(t.size() > 255 ? 255 : t.size());
        memcpy(text + 1, t.data(), text[0]);
    } else {
        return;
    }
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

}  // namespace

// Checks the length byte only, not the pattern: 1 to 31 fits the 32-byte field and is kept, while
// 0 or more than 31 is replaced by the default.
void _KELDACM_PREFS_DATE_FORMAT_MEND(uint8_t format[32])
{
    if (format[0] >= 1 && format[0] <= 31) return;
    memset(format, 0, 32);
    STR_C2P("dd-mm-yyyy", format);
}

// Ids 0 and 0xFFFFFFFF, a missing cursor, an unknown id and an unreadable field all give an empty
// name, so a cleared slot simply draws blank.
std::string _KELDACM_PREFS_PROPERTY_NAME(const NTM_CURS *properties, uint32_t id)
{
    if (!properties || !id || id == 0xFFFFFFFFu) return "";
    const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(properties, 0, id);
    if (i < 0) return "";
    uint8_t name[256] = {0};
    if (!NTM_CURS_FIELD_GET(properties, 0, KELDACM_PROP_NAME, uint32_t(i), name, sizeof name)) return "";
    return p2s(name);
}

void KELDACM_ADD_PREFS(PP_DIALOG *dialog)
{
    if (!dialog || !gKELDACM_ENG) return;
    uint8_t name[256];
    GET_IND_STRING(name, KELDACM_MONITOR_STRINGS, 6);
    // The engine's own settings record goes in as user data, so the panel's hook stores straight
    // into it.
    PP_ADD_PANEL(dialog, name, int16_t(KELDACM_PREFS_DITL), 0, _KELDACM_PREFS_CONTENT_NAVIGATOR_PANE_HOOK,
                 &gKELDACM_ENG->settings.settings, KELDACM_PREFS_PANEL);
}

uint32_t _KELDACM_PREFS_CONTENT_NAVIGATOR_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                    uintptr_t b, void *user)
{
    const auto standard = [&] { return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b)); };
    Navigator &n = sNavigator;
    auto *settings = static_cast<KELDACM_SETTINGS *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        if (!settings || !CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDACM_PREFS_DATE)) break;   // items not there yet
        // The old cursor must go before the record is cleared, since this is the only pointer to
        // it kept here.
        if (n.properties) NTM_CURS_DISPOSE(&n.properties);
        n = {};
        n.settings = settings;
        // Every property, over the resource module's connection (context
        // word 55; null when the resource engine runs here).
        const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr;
        n.properties = NTM_CURS_NEW_BY_ALL(KELDACM_PROP_BASE, KELDACM_PROP_TABLE, client, 0);
        memcpy(n.columns, settings->propColumns, sizeof n.columns);
        n.rv = N_RV_INIT_NEW(w, KELDACM_PREFS_COLUMNS, 0, 0, 0, 0, 0, 0, 2, 0, slotCell, 0);
        if (n.rv) {
            n.rv->rowHeight = uint16_t(libraryFontSize() + 4);
            for (uint32_t i = 0; i < 2; i++) n.rv->slots[i].width = kSlotWidths[i];
            N_RV_SETMAX(n.rv, KELDACM_PROP_COLUMNS);
        }
        // Mends the stored format itself, before the field below shows it, so this correction
        // remains even if the panel is never confirmed.
        _KELDACM_PREFS_DATE_FORMAT_MEND(settings->dateFormat);
        n.date = N_TN_INIT_STR(nullptr, w, KELDACM_PREFS_DATE, KELDACM_MONITOR_STRINGS, 8, N_TN_K_TEXT,
                               N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 31);
        if (n.date) N_TN_SETTEXT(n.date, settings->dateFormat);
        break;
    }
    case CP_WM_HIT: {
        if (!n.settings) break;
        uint16_t row = 0;
        if (index == KELDACM_PREFS_COLUMNS && n.rv) {
            const uint32_t r = N_RV_HANDLE_EXTENDED(n.rv, nullptr, nullptr, nullptr);
            if (r == N_RV_R_OPEN && N_RV_GET_FIRST_SELECTED(n.rv, &row) && row < KELDACM_PROP_COLUMNS) {
                // Starts from the slot's present id. The slot is changed and redrawn only when the
                // selection succeeds, so a selection that returns false keeps the old property.
                uint32_t chosen = n.columns[row];
                if (NTM_UI_RECORD_SELECT_BY_FIELD(&chosen, KELDACM_PROP_BASE, KELDACM_PROP_TABLE, NTM_HEADER_ID,
                                                  n.properties ? n.properties->client : nullptr, 0xFFFFFFFFu, 0,
                                                  nullptr)) {
                    n.columns[row] = chosen;
                    N_RV_REDRAW_ONE(n.rv, row);
                }
            }
            return 0;
        }
        if (index == KELDACM_PREFS_CLEAR && n.rv && N_RV_GET_FIRST_SELECTED(n.rv, &row) &&
            row < KELDACM_PROP_COLUMNS) {
            // 0 marks an empty slot, which _KELDACM_PREFS_PROPERTY_NAME turns into an empty text.
            n.columns[row] = 0;
            N_RV_REDRAW_ONE(n.rv, row);
            return 0;
        }
        break;
    }
    case CP_WM_PANEDONE:
        if (n.settings) {
            memcpy(n.settings->propColumns, n.columns, sizeof n.columns);
            if (n.date) {
                uint8_t text[256] = {0};
                N_TN_GETTEXTMAX(n.date, text, 31);
                // Zeroing first leaves no tail of a longer old format. A 4-character text then
                // copies 5 bytes, its length included; the limit of 31 characters fills the field
                // exactly. An emptied text field falls to the default in the mend below.
                memset(n.settings->dateFormat, 0, sizeof n.settings->dateFormat);
                memcpy(n.settings->dateFormat, text, size_t(text[0] > 31 ? 31 : text[0]) + 1);
                n.settings->dateFormat[0] = uint8_t(text[0] > 31 ? 31 : text[0]);
                _KELDACM_PREFS_DATE_FORMAT_MEND(n.settings->dateFormat);
            }
        }
        break;
    case CP_WM_KILLED:
        // Clearing the record after the cursor is disposed also drops the settings pointer, so a
        // later hit or done message finds nothing to work on.
        if (n.properties) NTM_CURS_DISPOSE(&n.properties);
        n = {};
        break;
    default: break;
    }
    return standard();
}
