/*
 * gvrmonwin.cpp -- a router's monitor window (see gvrmonwin.h).
 *
 * The router keeps the window in `monitor` and the tree in `tree`; the
 * window's user data is the router. The rows are made again from the
 * router's levels and ports whenever the router asks for a rebuild: a
 * level row (user word: the level's place in the router) with its
 * "Sources" and "Destinations" groups, and a row per port (user word: the
 * port's serial). Rows the user closed stay closed across rebuilds.
 *
 * Invariants:
 *  (1) r->tree is set only while r->monitor is: the tree goes when the
 *      window starts to die, the router forgets the window when it is
 *      gone.
 */
#include "ui/media/gvrmonwin.h"

#include <set>
#include <string>
#include <utility>

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/gvrmon.h"

namespace {

// Runs a router's window: it builds the fields and the tree, redraws them on request and sends the
// chosen crosspoint to the router. GVR_MONITOR_OPEN creates the window, whose init message makes
// the contents; after that, idle messages consume the router's rebuild, redraw and statsChanged
// flags. Rows hold just a kind and a user word, and the tree hook fetches text and icon from the
// router each time it is asked. All ways of ending the tree go through dropTree, which also clears
// the row pointers kept in levels and ports.
constexpr uint16_t kColumnWidth = 100;
constexpr uint16_t kIndent = 16, kRowHeight = 18;
constexpr uint32_t kTreeOptions = N_TV_O_HBAR | N_TV_O_NOCONTEXT | N_TV_O_NOREORDER;
const char *const kColumns[] = {"Connected", "Description", "Bytes/Sec", "bps", "Total RXD", "Total TXD"};

// Icon slots, in the order they are added.
enum : uint16_t { kIconLevel, kIconDest, kIconSource };

struct Field {
    uint16_t element;
    const char *label;
    // The lowest value the field accepts; Source alone may go down to 0.
    double minimum;
};
const Field kFields[] = {
    {GVR_MON_E_LEVEL, "Level", 1},
    {GVR_MON_E_DEST, "Destination", 1},
    {GVR_MON_E_SOURCE, "Source", 0},
};

// A plain cast without a lookup, so the user data must be cleared before the router goes away, as
// GVR_MONITOR_CLOSE does.
GVR_ROUTER *routerOf(void *data) { return static_cast<GVR_ROUTER *>(data); }

// The port with that serial, and whether it is a source.
GVR_PORT *portBySerial(const GVR_ROUTER *r, uint32_t serial, bool *source)
{
    // Searches all levels in turn, sources before destinations. When the serial is not found,
    // `source` is left as it was.
    for (const GVR_LEVEL *l : r->levels) {
        for (GVR_PORT *p : l->sources)
            if (p->serial == serial) return *source = true, p;
        for (GVR_PORT *p : l->dests)
            if (p->serial == serial) return *source = false, p;
    }
    return nullptr;
}

std::string rowText(const GVR_ROUTER *r, const N_TV_ITEM *item, uint16_t column)
{
    // Starts as an empty string, so a level or port that is not found yields empty text.
    uint8_t t[256] = {0};
    switch (item->kind) {
    case GVR_MON_ROW_LEVEL:
        // The user word is a place taken at the last rebuild; the levels may have become fewer
        // since, hence the range check.
        if (column == 0 && item->userWord < r->levels.size()) GVR_MONITOR_LEVEL_TEXT(r->levels[item->userWord], t);
        break;
    case GVR_MON_ROW_SOURCES: return column == 0 ? "Sources" : "";
    case GVR_MON_ROW_DESTS: return column == 0 ? "Destinations" : "";
    default: {
        bool source = false;
        if (const GVR_PORT *p = portBySerial(r, item->userWord, &source)) GVR_MONITOR_PORT_TEXT(p, source, column, t);
        break;
    }
    }
    return STR_TEXT(t);
}

// Row identity across rebuilds.
using RowKey = std::pair<uint32_t, uint32_t>;

// Walks siblings by loop and children by recursion. The kind is part of the key because the groups
// of one level share its place: closed Destinations of level 1 are {GVR_MON_ROW_DESTS, 1}, its
// Sources {GVR_MON_ROW_SOURCES, 1}.
void collectClosed(const N_TV_ITEM *item, std::set<RowKey> *closed)
{
    for (; item; item = item->next) {
        // A row without children is not counted as closed, so an empty group comes back open once
        // it gets ports.
        if (item->child && !item->open) closed->insert({item->kind, item->userWord});
        collectClosed(item->child, closed);
    }
}

N_TV_ITEM *addRow(N_TV *tree, N_TV_ITEM *parent, uint32_t userWord, uint32_t kind, const std::set<RowKey> &closed)
{
    N_TV_ITEM *item = N_TV_ADD_ITEM(tree, parent, userWord, 0, kind);
    // Rows not in the set, new ones included, start open. Port rows bypass this function, as they
    // have no children to hide.
    if (item) item->open = closed.count({kind, userWord}) ? 0 : 1;
    return item;
}

void rebuildRows(GVR_ROUTER *r)
{
    auto *tree = static_cast<N_TV *>(r->tree);
    std::set<RowKey> closed;
    // Must run before the delete, since the open state lives only in the rows themselves.
    collectClosed(tree->firstRoot, &closed);
    N_TV_DELETE_ALL(tree, 0);
    for (uint32_t i = 0; i < r->levels.size(); i++) {
        GVR_LEVEL *l = r->levels[i];
        N_TV_ITEM *level = addRow(tree, nullptr, i, GVR_MON_ROW_LEVEL, closed);
        // A null parent makes a top-level row, so the groups are skipped when their level row
        // could not be made; the ports below are guarded the same way.
        N_TV_ITEM *sources = level ? addRow(tree, level, i, GVR_MON_ROW_SOURCES, closed) : nullptr;
        N_TV_ITEM *dests = level ? addRow(tree, level, i, GVR_MON_ROW_DESTS, closed) : nullptr;
        l->treeItems[0] = level, l->treeItems[1] = sources, l->treeItems[2] = dests;
        for (GVR_PORT *p : l->sources)
            p->treeItem = sources ? N_TV_ADD_ITEM(tree, sources, p->serial, 0, GVR_MON_ROW_SOURCE) : nullptr;
        for (GVR_PORT *p : l->dests)
            p->treeItem = dests ? N_TV_ADD_ITEM(tree, dests, p->serial, 0, GVR_MON_ROW_DEST) : nullptr;
    }
    N_TV_BUILD_ARRAY(tree);
}

// The levels and ports outlive the tree, so their pointers to its rows must be cleared once it is
// killed.
void forgetRows(GVR_ROUTER *r)
{
    for (GVR_LEVEL *l : r->levels) {
        l->treeItems[0] = l->treeItems[1] = l->treeItems[2] = nullptr;
        for (GVR_PORT *p : l->sources) p->treeItem = nullptr;
        for (GVR_PORT *p : l->dests) p->treeItem = nullptr;
    }
}

// Fields, tree, icons and columns; 0 when one could not be made.
int32_t init(CPWIND *w, GVR_ROUTER *r)
{
    for (const Field &f : kFields) {
        uint8_t label[64];
        STR_C2P(f.label, label);
        N_TN *tn = N_TN_INIT(nullptr, w, f.element, label, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr,
                             nullptr, 0, f.minimum, 65535);
        if (!tn) return 0;
        // Every field starts at 1, also Source, whose minimum is 0.
        N_TN_SETVAL(tn, f.minimum ? f.minimum : 1);
    }
    // All three are removed before any is added again, which puts them into the focus order in the
    // order of kFields.
    for (const Field &f : kFields) CP_WIND_REMOVE_FOCUS(w, f.element);
    for (const Field &f : kFields) CP_WIND_ADD_FOCUS(w, f.element);
    uint8_t title[64];
    STR_C2P("Router Status", title);
    // The tree gets the router's id, not its address; the hook looks the router up by it on each
    // call.
    auto *tree = N_TV_NEW(w, GVR_MON_E_TREE, title, kIndent, kRowHeight, _GVR_ROUTER_MONITOR_HOOK_TV, kTreeOptions, r->id);
    if (!tree) return 0;
    // Set before the rows are made because rebuildRows reads it; GVR_MONITOR_OPEN also takes it as
    // the sign that the start succeeded.
    r->tree = tree;
    // This order gives the slot numbers kIconLevel, kIconDest and kIconSource, so the two must
    // change together.
    for (int16_t id : {GVR_MONITOR_ICON_LEVEL, GVR_MONITOR_ICON_DEST, GVR_MONITOR_ICON_SOURCE})
        N_TV_ADD_ICON(tree, id, 16, 16, nullptr);
    for (const char *c : kColumns) {
        uint8_t t[64];
        STR_C2P(c, t);
        N_TV_ADD_COLUMN(tree, t, kColumnWidth, 0);
    }
    rebuildRows(r);
    return 1;
}

uint16_t fieldValue(CPWIND *w, uint16_t element)
{
    const N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element));
    // A missing field or a value not above zero gives 0; the field's limit of 65535 keeps the
    // value within 16 bits.
    return tn && tn->value > 0 ? uint16_t(tn->value) : 0;
}

void dropTree(GVR_ROUTER *r)
{
    // Makes repeated calls harmless: a failed start, the dying window and GVR_MONITOR_CLOSE can
    // each get here.
    if (!r->tree) return;
    N_TV_KILL(static_cast<N_TV *>(r->tree));
    r->tree = nullptr;
    forgetRows(r);
}

}   // namespace

int32_t GVR_MONITOR_OPEN(GVR_ROUTER *r)
{
    if (!r) return 0;
    CPWIND *w = CP_WIND_NEW_EXT(GVR_MONITOR_DLOG, CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW,
                                _GVR_ROUTER_MONITOR_HOOK, r, 0, nullptr, GVR_MONITOR_CLASS);
    if (!w) return 0;
    if (!r->tree) {   // the window's start failed
        // Keeps the messages of the dying window away from the router.
        w->userData = nullptr;
        CP_WIND_KILL(w);
        return 0;
    }
    r->monitor = w;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_GVR_ROUTER_MONITOR_CLEANUP));
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, r->name);
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void GVR_MONITOR_CLOSE(GVR_ROUTER *r)
{
    if (!r || !r->monitor) return;
    auto *w = static_cast<CPWIND *>(r->monitor);
    // Done here because the user data is cleared below, after which the window's own
    // CP_WM_KILLBEGIN no longer finds the router.
    dropTree(r);
    r->monitor = nullptr;
    if (CP_WIND_EXISTS(w)) {
        w->userData = nullptr;
        CP_WIND_KILL(w);
    }
}

uint32_t _GVR_ROUTER_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *data)
{
    const auto standard = [&] { return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b)); };
    GVR_ROUTER *r = routerOf(data);
    if (!r) return standard();
    switch (msg) {
    case CP_WM_INIT:
        // Failure is not returned from here; it shows as a null r->tree once window creation
        // returns.
        if (!init(w, r)) dropTree(r);
        break;
    case CP_WM_HIT:
        if (index == GVR_MON_E_SET) {
            // The call takes source, destination, level, the reverse of the order of the fields on
            // screen.
            GVR_ROUTER_SET_CROSS(r->id, fieldValue(w, GVR_MON_E_SOURCE), fieldValue(w, GVR_MON_E_DEST),
                                 fieldValue(w, GVR_MON_E_LEVEL));
            return 1;
        }
        break;
    case CP_WM_IDLE:
        if (auto *tree = static_cast<N_TV *>(r->tree)) {
            const bool rebuild = r->rebuild, redraw = rebuild || r->redraw || r->statsChanged;
            // Cleared before the work, so a request raised while the rows are being made stays set
            // for the next idle.
            r->rebuild = r->redraw = r->statsChanged = 0;
            if (rebuild) rebuildRows(r);
            if (redraw) N_TV_DRAW(tree);
        }
        break;
    case CP_WM_KILLBEGIN: dropTree(r); break;
    case CP_WM_KILLED:
        r->monitor = nullptr;   // (1)
        w->userData = nullptr;
        break;
    default: break;
    }
    return standard();
}

int32_t _GVR_ROUTER_MONITOR_HOOK_TV(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t, uintptr_t a, uintptr_t,
                                    uintptr_t c, uint32_t data)
{
    GVR_ROUTER *r = item ? _GVR_ROUTER_LOOKUP(data, 0) : nullptr;
    // Also turns away calls that come before init has stored the tree in r->tree.
    if (!r || r->tree != tree) return 0;
    switch (code) {
    case N_TV_C_TEXT: {
        // For text `c` points to the column number to read; for icons it points to the slot to
        // fill in.
        const uint16_t column = c ? *reinterpret_cast<const uint16_t *>(c) : 0;
        uint8_t t[256];
        const std::string s = rowText(r, item, column);
        STR_SET_TEXT(t, s, 255);
        DRW_STRING(reinterpret_cast<CPGDI *>(a), t);
        return 0;
    }
    // A group shares the icon of its ports, and whatever is neither a level nor on the destination
    // side gets the source icon.
    case N_TV_C_ICON:
        *reinterpret_cast<uint16_t *>(c) = item->kind == GVR_MON_ROW_LEVEL                                    ? kIconLevel
                                           : item->kind == GVR_MON_ROW_DESTS || item->kind == GVR_MON_ROW_DEST ? kIconDest
                                                                                                               : kIconSource;
        return 1;
    default: return 0;
    }
}

uint32_t _GVR_ROUTER_MONITOR_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    if (*width < GVR_MONITOR_MIN_WIDTH) *width = GVR_MONITOR_MIN_WIDTH;
    if (*height < GVR_MONITOR_MIN_HEIGHT) *height = GVR_MONITOR_MIN_HEIGHT;
    GVR_ROUTER *r = w ? routerOf(w->userData) : nullptr;
    const CPELEMENT *host = r && r->tree ? CP_ELEMENT_FIND_BY_INDEX(w->elements, GVR_MON_E_TREE) : nullptr;
    if (!host) return 1;
    // Height comes first, then width. The tree fills the window from its own corner to the lower
    // right: a height of 400 with the element's top at 60 gives 340.
    int16_t size[2] = {int16_t(*height - host->rect.top), int16_t(*width - host->rect.left)};
    N_TV_SET_PROPERTY(static_cast<N_TV *>(r->tree), N_TV_P_SIZE, size, 0);
    return 1;
}
