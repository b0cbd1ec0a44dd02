/*
 * hampanes.cpp -- the device and transactions panes of the hardware
 * engine. See hampanes.h.
 *
 * A tree item's user word is its row in this file's table of what the
 * items stand for; the table is made again with each fill.
 */
#include "ui/hardware/hampanes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/textfield.h"
#include "controls/textwin.h"
#include "controls/treeview.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"
#include "ui/app/applmon.h"
#include "ui/hardware/uihardware.h"

namespace {

// Draws the hardware engine's device graph and its material moves as two trees in monitor panes,
// and passes the panes' buttons and switches on to the engine. The engine calls in through
// gKELDHAM_UI to add or remove the panes and to rebuild or redraw the trees; window messages come
// in through the two pane hooks. Each fill writes a row table beside the tree, and the tree
// procedures use an item's user word to find its row and make its text on demand. The state is one
// static record per pane, so one window at a time owns each tree.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint16_t kIndent = 16, kRowHeight = 18;
constexpr int16_t kToolsFromRight = 220, kTreeLessWidth = 245, kTreeLessHeight = 65;
constexpr int16_t kMovesLessWidth = 65, kMovesLessHeight = 6;
constexpr int32_t kPurgesMax = 10000;
constexpr int32_t kOpenAnswer = 2;
constexpr int16_t kMovesIcon = 3316;

// The device tree's icons, in the order they are loaded.
enum Icon { kDevice, kSpare, kOneEnd, kNoEnd, kPort, kPinIn, kPinOut, kDisk, kSpare2, kIconCount };
// Indexed by Icon, so both lists must keep the same order and length.
constexpr int16_t kIcons[kIconCount] = {3310, 3315, 3312, 3313, 3314, 3337, 3338, 3317, 3308};

// kind says which type record points to, and deviceText casts by it, so the two must be stored as
// a matching pair. The record belongs to the engine's graph and is not owned here: once the graph
// changes, the rows have to be filled again before they are read.
struct Row {
    uint32_t kind;
    const void *record;
    uint16_t icon;
};

struct Devices {
    CPWIND *window = nullptr;
    N_TV *tree = nullptr;
    uint16_t icons[kIconCount] = {};
    std::vector<Row> rows;
    // The purge count last written to the counter. -1 matches no real count, so the first idle
    // after opening writes it.
    int32_t purgesShown = -1;
};
Devices sDevices;

// Holds the move's id and an action index, not pointers. Each use looks the move up again, so a
// row whose move has ended gives empty text instead of reaching into freed memory.
struct MoveRow {
    uint32_t move;
    int32_t action;   // -1: the move's own row
};
struct Moves {
    CPWIND *window = nullptr;
    N_TV *tree = nullptr;
    uint16_t icon = 0;
    std::vector<MoveRow> rows;
};
Moves sMoves;

std::string text(const uint8_t *p) { return STR_TEXT(p); }

void pstring(const std::string &s, uint8_t *out) { STR_C2P_MAX(s.c_str(), out, 255); }

bool movesExist(void) { return gKELDHAM_ENG && !gKELDHAM_ENG->moves.empty(); }

void traceLine(const uint8_t *line)
{
    // Lines are dropped while the application has no error window.
    if (ap.errorWindow) TW_ADD_STRING(ap.errorWindow, line);
}

/* ---- the device tree ---- */

N_TV_ITEM *add(N_TV_ITEM *parent, uint32_t kind, const void *record, Icon icon)
{
    // The row is pushed first, so its index is the size less one: the first item gets user word 0.
    // The icon number is copied from sDevices.icons, which therefore has to be loaded before the
    // tree is filled.
    sDevices.rows.push_back({kind, record, sDevices.icons[icon]});
    return N_TV_ADD_ITEM(sDevices.tree, parent, uint32_t(sDevices.rows.size() - 1), 0, kind);
}

// Rebuilds items and rows together, because user words are indexes into rows and mean nothing
// after a clear. Without an engine the tree is left empty. Building the tree's array and drawing
// are left to _KELDHAM_MONITOR_TV_REBUILD.
void fillDevices(void)
{
    N_TV *t = sDevices.tree;
    N_TV_DELETE_ALL(t, 0);
    sDevices.rows.clear();
    if (!gKELDHAM_ENG) return;
    for (auto &d : gKELDHAM_ENG->graph.devices) {
        // A device without components gets no item.
        if (d->components.empty()) continue;
        N_TV_ITEM *device = add(nullptr, T("devi"), d.get(), kDevice);
        for (auto &c : d->components) {
            N_TV_ITEM *comp = add(device, T("comp"), c.get(), kDevice);
            switch (c->kind) {
            case KELDHAM_KIND_TRANSCODER:
                // The icon tells how far a track is linked: kPort with both from and to, kOneEnd
                // with one of them, kNoEnd with neither.
                for (auto &tr : c->tracks)
                    add(comp, T("tran"), tr.get(), tr->from && tr->to ? kPort : tr->from || tr->to ? kOneEnd : kNoEnd);
                break;
            case KELDHAM_KIND_ROUTER:
                for (auto &p : c->inputs) add(comp, T("rin "), p.get(), kPort);
                for (auto &p : c->outputs) add(comp, T("rout"), p.get(), kPort);
                break;
            case KELDHAM_KIND_TUNER:
                // Channels, like pins and mounted containers below, are held by value, so the row
                // keeps an address inside the component's own list and a change to that list calls
                // for a new fill.
                for (auto &ch : c->channels) add(comp, T("tunc"), &ch, kPort);
                break;
            case KELDHAM_KIND_GPI:
                for (auto &pin : c->pins) add(comp, T("gpio"), &pin, pin.kind == KELDHAM_CONNECTOR_IN ? kPinIn : kPinOut);
                break;
            default: break;
            }
            // Outside the switch, so mounted containers are listed under a component of whatever
            // kind, after its ports, channels or pins.
            for (auto &m : c->mounted) add(comp, T("disk"), &m, kDisk);
        }
    }
}

std::string deviceText(const Row &r)
{
    switch (r.kind) {
    case T("devi"): {
        const auto *d = static_cast<const KELDHAM_DEVICE *>(r.record);
        return text(d->name) + (d->locationName[0] ? " @ " + text(d->locationName) : "");
    }
    case T("comp"): return text(static_cast<const KELDHAM_DEVCOMPONENT *>(r.record)->name);
    case T("tran"): {
        // _KELDHAM_PORT2DESC takes a track it may write to, hence the cast, and it has to run
        // before the description is read. A node with at least one holder puts "[LOCKED] " in
        // front.
        auto *t = const_cast<KELDHAM_TRANSCODER_TRACK *>(static_cast<const KELDHAM_TRANSCODER_TRACK *>(r.record));
        _KELDHAM_PORT2DESC(t);
        return std::string(t->node && t->node->holderCount ? "[LOCKED] " : "") + t->description;
    }
    case T("rin "):
    case T("rout"): {
        const auto *p = static_cast<const KELDHAM_ROUTER_PORT *>(r.record);
        // Layer 0, number 3 on a connector named A reads "Input 0,3 @ A".
        return std::string(r.kind == T("rin ") ? "Input " : "Output ") + std::to_string(p->layer) + "," +
               std::to_string(p->number) + " @ " + text(p->connectorName);
    }
    case T("tunc"): return "Channel " + text(static_cast<const KELDHAM_TUNER_CHANNEL *>(r.record)->name);
    case T("gpio"): {
        const auto *p = static_cast<const KELDHAM_GPI_PIN *>(r.record);
        // The index counts from 0 and is shown from 1. Index 0 with two uses reads "Pin 1 @ name
        // [2x HIGH]"; with none it ends in "[LOW]".
        return "Pin " + std::to_string(p->index + 1) + " @ " + text(p->name) +
               (p->uses ? " [" + std::to_string(p->uses) + "x HIGH]" : " [LOW]");
    }
    case T("disk"):
        return "Mounted Container \"" + text(static_cast<const KELDHAM_MOUNTED_CONTAINER *>(r.record)->name) + "\"";
    default: return {};
    }
}

// What both trees answer: a row's text and icon; opening refuses nothing.
int32_t rowAnswer(int32_t code, bool known, const std::string &line, uint16_t icon, uintptr_t gdi, uintptr_t out)
{
    switch (code) {
    case N_TV_C_TEXT: {
        // An item without a row draws nothing.
        if (!known) return 0;
        uint8_t p[256];
        pstring(line, p);
        DRW_STRING(reinterpret_cast<CPGDI *>(gdi), p);
        return 0;
    }
    // out is the address where the tree wants the icon number. It is written only for a known row;
    // the answer 0 tells that nothing was stored.
    case N_TV_C_ICON:
        if (!known) return 0;
        *reinterpret_cast<uint16_t *>(out) = icon;
        return 1;
    case N_TV_C_OPEN: return kOpenAnswer;   // no refusal alert
    default: return 1;
    }
}

int32_t deviceTreeProc(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                       uint32_t)
{
    // A user word past the table, as after the rows were cleared, gives no row, and rowAnswer then
    // leaves text and icon alone.
    const Row *row = item && userWord < sDevices.rows.size() ? &sDevices.rows[userWord] : nullptr;
    // The text is composed for N_TV_C_TEXT alone, so asking for an icon does not read the record.
    // a is the drawing context for text and c the address for the icon.
    return rowAnswer(code, row, row && code == N_TV_C_TEXT ? deviceText(*row) : std::string(), row ? row->icon : 0,
                     a, c);
}

// The tree element sized to the pane less a margin.
void fitTree(CPWIND *w, int16_t lessWidth, int16_t lessHeight)
{
    CP_RECT area{};
    CPELEMENT *tree = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDHAM_PANE_TREE);
    if (!tree || !CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &area)) return;
    // The top left corner stays and the size follows the pane: a device pane 800 wide gives a tree
    // 800 - 245 = 555 wide. Without a tree element or a pane rectangle nothing moves.
    CP_RECT r = tree->rect;
    r.right = int16_t(r.left + (area.right - area.left) - lessWidth);
    r.bottom = int16_t(r.top + (area.bottom - area.top) - lessHeight);
    _CP_WIND_PLACE_ELEMENT(w, tree, r);
}

void layoutDevices(CPWIND *w)
{
    CP_RECT area{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &area)) return;
    // The tools keep their width and vertical place and are set 220 from the right edge: with the
    // edge at 800 their left side is at 580. One the pane lacks is passed over.
    for (uint16_t i : {KELDHAM_PANE_REBUILD, KELDHAM_PANE_TRACE, KELDHAM_PANE_PURGES}) {
        CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, i);
        if (!e) continue;
        CP_RECT r = e->rect;
        const int16_t width = int16_t(r.right - r.left);
        r.left = int16_t(area.right - kToolsFromRight);
        r.right = int16_t(r.left + width);
        _CP_WIND_PLACE_ELEMENT(w, e, r);
    }
    fitTree(w, kTreeLessWidth, kTreeLessHeight);
}

// A pane's tree goes with its window.
template <class Pane> void killTree(Pane &p)
{
    // Serves both Devices and Moves, which name these members alike. With tree and window null,
    // the rebuild calls and the messages of a window that no longer owns the pane do nothing.
    if (p.tree) N_TV_KILL(p.tree);
    p.tree = nullptr;
    p.window = nullptr;
    p.rows.clear();
}
void killDevices(void) { killTree(sDevices); }

void openDevices(CPWIND *w)
{
    // A second pane window takes the tree over; the first one's later messages are ignored because
    // sDevices.window no longer matches it.
    if (sDevices.window && sDevices.window != w) killDevices();
    sDevices.window = w;
    sDevices.tree = N_TV_NEW(w, KELDHAM_PANE_TREE, GETRESSTR(KELDHAM_PANE_STR, KELDHAM_PANE_STR_TREE), kIndent,
                             kRowHeight, deviceTreeProc, 0, 0);
    if (!sDevices.tree) {
        CP_CORE_ERRORC("[HAM] The device tree cannot be made", -1, "mhan");
        return;
    }
    // The icons go in before the rebuild below, since each row copies its icon number while it is
    // filled.
    for (int i = 0; i < kIconCount; i++) N_TV_ADD_ICON(sDevices.tree, kIcons[i], 16, 16, &sDevices.icons[i]);
    _KELDHAM_MONITOR_TV_REBUILD();
    // Tracing can still be on from an earlier pane, as closing one does not stop it, so the switch
    // is set from the engine's table and not assumed off.
    CP_ELEMENT_SETVAL(w, KELDHAM_PANE_TRACE, gKELDHAM_UI.trace ? 1 : 0);
    CP_ELEMENT_SETVAL(w, KELDHAM_PANE_SWITCH, gKELDHAM_ENG ? gKELDHAM_ENG->paneSwitch : 0);
    if (!N_TN_INIT_EXTENDED(nullptr, w, KELDHAM_PANE_PURGES, GETRESSTR(KELDHAM_PANE_STR, KELDHAM_PANE_STR_PURGES),
                            N_TN_K_INT, N_TN_O_SINGLE, 0, nullptr, 0, 0, kPurgesMax))
        CP_CORE_ERRORC("[HAM] The purge counter cannot be made", -1, "mhan");
    sDevices.purgesShown = -1;
    layoutDevices(w);
}

void idleDevices(CPWIND *w)
{
    // The counter is written when the number differs from the one shown, not at every idle.
    // Without an engine it counts as 0.
    const int32_t purges = gKELDHAM_ENG ? gKELDHAM_ENG->graph.purges : 0;
    if (purges != sDevices.purgesShown) {
        int32_t v = purges;
        CP_ELEMENT_SETVAL_BY_TYPE(w, KELDHAM_PANE_PURGES, CP_VT_S32, &v);
        sDevices.purgesShown = purges;
    }
    // State 0 leaves the button usable and 1 dims it, so it follows the moves from one idle to the
    // next.
    CP_ELEMENT_SETSTATE(w, KELDHAM_PANE_REBUILD, movesExist() ? 0 : 1);
}

/* ---- the transactions tree ---- */

std::string moveText(const MoveRow &r)
{
    // Looked up at each call, so text drawn after a state change is current without a new fill,
    // and an ended move gives an empty line.
    const KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(r.move);
    if (!m) return {};
    uint8_t t[256];
    if (r.action < 0) {
        // t is one buffer used in turn for the state, the start and the end, so each must be added
        // to the line before the next call overwrites it.
        KELDHAM_MOVE_STATE_TEXT(m->state, uint32_t(m->scouts.size()), t);
        std::string line = text(m->name) + text(t) + " - ";
        CPT_TO_STRING(&m->start, 0, 1, 1, 1, t);
        line += text(t) + "->";
        CPT_TO_STRING(&m->end, 0, 1, 1, 1, t);
        return line + text(t);
    }
    // The move may have fewer actions now than when the rows were filled.
    if (size_t(r.action) >= m->actions.size()) return {};
    const KELDHAM_ACTION &a = *m->actions[size_t(r.action)];
    KELDHAM_ACTION_LINE(a.actionClass, a.offset, a.busy, a.done, a.name, t);
    return text(t);
}

int32_t movesTreeProc(N_TV *, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                      uint32_t)
{
    const MoveRow *row = item && userWord < sMoves.rows.size() ? &sMoves.rows[userWord] : nullptr;
    // Acts on a move's own row, where action is -1; an action's row is ignored. Nothing is deleted
    // here: the state is set, and the row stays until the list is refilled.
    if (code == N_TV_C_REMOVE || code == N_TV_C_DOUBLE) {
        // Activating a move past waiting for its user ends it.
        KELDHAM_TRANSACTION *m = row && row->action < 0 ? _KELDHAM_MMOVE_FIND(row->move) : nullptr;
        if (m && m->state > KELDHAM_MOVE_WAIT_USER) m->state = KELDHAM_MOVE_KILL;
        return 0;
    }
    // The moves share one icon, read from sMoves at each answer and not stored in the rows.
    return rowAnswer(code, row, row && code == N_TV_C_TEXT ? moveText(*row) : std::string(), sMoves.icon, a, c);
}

void killMoves(void) { killTree(sMoves); }

void layoutMoves(CPWIND *w) { fitTree(w, kMovesLessWidth, kMovesLessHeight); }

void addPane(int16_t title, uint32_t id, uint32_t ditl, CP_WIND_HOOK hook)
{
    // A failure is reported with the pane's own tag and does not stop the other pane from being
    // added.
    if (!KELD_APPL_ADD_MONITOR_PANE(GETRESSTR(KELDHAM_PANE_STR, title), id, ditl, hook, nullptr))
        CP_CORE_ERRORC("[HAM] A monitor pane cannot be added", -1, id == KELDHAM_PANE_DEVICES ? "mhan" : "mhao");
}

}  // namespace

void _KELDHAM_MONITOR_TV_REBUILD(void)
{
    if (!sDevices.tree) return;
    // The array is built from the new items and the drawing comes last, so the three calls keep
    // this order.
    fillDevices();
    N_TV_BUILD_ARRAY(sDevices.tree);
    N_TV_DRAW(sDevices.tree);
}

void _KELDHAM_REFRESH_TRANSCACTION_LIST(void)
{
    N_TV *t = sMoves.tree;
    if (!t) return;
    N_TV_DELETE_ALL(t, 0);
    sMoves.rows.clear();
    if (gKELDHAM_ENG)
        for (auto &m : gKELDHAM_ENG->moves) {
            // A move's row is followed by one row per action. Move id 7 with two actions gives {7,
            // -1}, {7, 0} and {7, 1} with user words 0, 1 and 2, and the next move starts at 3.
            sMoves.rows.push_back({m->id, -1});
            N_TV_ITEM *row = N_TV_ADD_ITEM(t, nullptr, uint32_t(sMoves.rows.size() - 1), 0, T("traa"));
            for (size_t i = 0; i < m->actions.size(); i++) {
                sMoves.rows.push_back({m->id, int32_t(i)});
                N_TV_ADD_ITEM(t, row, uint32_t(sMoves.rows.size() - 1), 0, T("acti"));
            }
        }
    N_TV_BUILD_ARRAY(t);
    N_TV_DRAW(t);
}

void _KELDHAM_MONITOR_TRANSACTIONS_REDRAW(void)
{
    // Enough when a state or time changed, because the text is made anew at each draw. When moves
    // or actions come or go, the list has to be refilled instead.
    if (sMoves.tree) N_TV_DRAW(sMoves.tree);
}

uint32_t _KELDHAM_MONITOR_DEVICE_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        // The tree is opened only in a window that has the switch element; other messages then
        // compare w with sDevices.window, so a window that never opened it is left to the standard
        // handling.
        if (CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDHAM_PANE_SWITCH)) openDevices(w);
        break;
    case CP_WM_SIZE:
        if (sDevices.window == w) layoutDevices(w);
        break;
    case CP_WM_HIT:
        if (index == KELDHAM_PANE_REBUILD) {
            // Tested again at the hit, since the button's state dates from the last idle and a
            // move may have started meanwhile.
            if (!movesExist()) _KELDHAM_REBUILD_LIST();
            return 1;
        }
        break;
    case CP_WM_IDLE:
        if (sDevices.window == w) idleDevices(w);
        break;
    case CP_WM_VALUE:
        if (index == KELDHAM_PANE_TRACE) {
            // The engine's trace is a function pointer: traceLine turns it on and null turns it
            // off.
            gKELDHAM_UI.trace = CP_ELEMENT_GETVAL(w, KELDHAM_PANE_TRACE) ? traceLine : nullptr;
        } else if (index == KELDHAM_PANE_SWITCH && gKELDHAM_ENG) {
            gKELDHAM_ENG->paneSwitch = CP_ELEMENT_GETVAL(w, KELDHAM_PANE_SWITCH) ? 1 : 0;
        }
        break;
    case CP_WM_KILLBEGIN:
        if (sDevices.window == w) killDevices();
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

uint32_t _KELDHAM_MONITOR_TRANSACTIONS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                 uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT: {
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDHAM_PANE_TREE)) break;
        if (sMoves.window && sMoves.window != w) killMoves();
        sMoves.window = w;
        uint8_t title[32];
        STR_C2P("Transactions", title);
        sMoves.tree = N_TV_NEW(w, KELDHAM_PANE_TREE, title, kIndent, kRowHeight, movesTreeProc, 0, 0);
        if (sMoves.tree) N_TV_ADD_ICON(sMoves.tree, kMovesIcon, 16, 16, &sMoves.icon);
        // Comes after the icon is loaded, as this call draws the tree. If the tree could not be
        // made it returns at once.
        _KELDHAM_REFRESH_TRANSCACTION_LIST();
        layoutMoves(w);
        break;
    }
    case CP_WM_SIZE:
        if (sMoves.window == w) layoutMoves(w);
        break;
    case CP_WM_KILLBEGIN:
        if (sMoves.window == w) killMoves();
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void KELDHAM_PANES_ADD(KELDHAM_ENGINE *)
{
    addPane(KELDHAM_PANE_STR_DEVICES, KELDHAM_PANE_DEVICES, KELDHAM_PANE_DEVICES_DITL, _KELDHAM_MONITOR_DEVICE_PANE_HOOK);
    addPane(KELDHAM_PANE_STR_MOVES, KELDHAM_PANE_TRANSACTIONS, KELDHAM_PANE_TRANSACTIONS_DITL,
            _KELDHAM_MONITOR_TRANSACTIONS_PANE_HOOK);
}

void KELDHAM_PANES_REMOVE(KELDHAM_ENGINE *)
{
    // The tabs go dim and their windows stay: they show nothing more.
    for (N_TV *t : {sDevices.tree, sMoves.tree})
        if (t) N_TV_DELETE_ALL(t, 1);
    // The device rows point into the engine's graph, so they go along with the items. The trees
    // themselves stay, and a later rebuild can fill them again.
    sDevices.rows.clear();
    sMoves.rows.clear();
    // Ends the trace too, whatever the pane's switch shows.
    gKELDHAM_UI.trace = nullptr;
    KELD_APPL_REM_MONITOR_PANE(KELDHAM_PANE_DEVICES);
    KELD_APPL_REM_MONITOR_PANE(KELDHAM_PANE_TRANSACTIONS);
}

N_TV *_KELDHAM_MONITOR_DEVICE_TREE(void) { return sDevices.tree; }
N_TV *_KELDHAM_MONITOR_TRANSACTIONS_TREE(void) { return sMoves.tree; }

std::string _KELDHAM_MONITOR_ITEM_TEXT(N_TV *tree, uint32_t userWord)
{
    // The null test matters because a closed pane's tree is null as well and would otherwise
    // match. The text comes from the same functions the drawing uses.
    if (tree && tree == sDevices.tree && userWord < sDevices.rows.size()) return deviceText(sDevices.rows[userWord]);
    if (tree && tree == sMoves.tree && userWord < sMoves.rows.size()) return moveText(sMoves.rows[userWord]);
    return {};
}

void KELD_UI_HARDWARE_REGISTER(void)
{
    gKELDHAM_UI.panesAdd = KELDHAM_PANES_ADD;
    gKELDHAM_UI.panesRemove = KELDHAM_PANES_REMOVE;
    // The engine passed in is dropped: the panes read gKELDHAM_ENG themselves. The trace field is
    // not set here, so it keeps its value until the pane's switch changes it.
    gKELDHAM_UI.treeRedraw = [](KELDHAM_ENGINE *) { _KELDHAM_MONITOR_TV_REBUILD(); };
    gKELDHAM_UI.movesRebuild = [](KELDHAM_ENGINE *) { _KELDHAM_REFRESH_TRANSCACTION_LIST(); };
    gKELDHAM_UI.movesRedraw = [](KELDHAM_ENGINE *) { _KELDHAM_MONITOR_TRANSACTIONS_REDRAW(); };
}
