/*
 * windowmenu.cpp -- the Window menu and window arrangement (see
 * windowmenu.h).
 *
 * The menu's first three items are the application's (item 1 opens the
 * arrangement submenu); from item 4 on it lists the floating windows, a
 * separator, then the document windows, rebuilt at every menu set-up.
 * gWNDMENTAB maps each listed window to its item; the commands work on it.
 */
#include "gui/windowmenu.h"

#include <algorithm>
#include <vector>

#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/memory.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "gui/windmemory.h"

// Rebuilds the window list of the Window menu and carries out the commands of that menu and its
// submenu. Set-up walks the global window list, appends an item for each listed window and notes
// window and item number in gWNDMENTAB; the handler looks a chosen item up there, and arranging
// and stepping take their windows and order from the same table. The table is a snapshot, and a
// window may close after it was built, so CP_WIND_EXISTS is asked before an entry's pointer is
// followed. A set-up has to come before a command, as _CP_WIND_ARRANGE_AGAIN shows.
CP_WNDMENU_ENTRY *gWNDMENTAB;
uint16_t gNUMWNDMENTAB;
uint8_t gWINDLISTTOOLS;

static constexpr int16_t kWindowMenu = 2005, kArrangeMenu = 202;
static constexpr uint32_t kFloating = 0x1e08;

static CP_APBE_BEHA *behaviour(void) { return CP_CORE_GET_BEHAVIOR(); }

// Follows w at once, so a table entry has to pass visible() first, as in step().
static bool isDocument(const CPWIND *w) { return w->view && (w->view->kind & CP_VIEW_K_DOCUMENT); }

// The existence test comes first because the other two read through a pointer that may be stale.
static bool visible(const CPWIND *w) { return CP_WIND_EXISTS(w) && w->view && CP_VIEW_IS_VISIBLE(w->view); }

/* ---------------------------------------------------------------- set-up */

// The item text of a listed window, or false when it is not listed.
static bool itemText(const CPWIND *w, uint16_t mods, uint8_t *out)
{
    if ((w->flags & CP_WIND_F_PANE) || !w->view) return false;
    const uint8_t *name = w->menuName, *title = w->view->title;
    if (!name[0] && !title[0]) return false;
    // A menuName with a leading dash keeps the window out of the plain menu: it is listed under
    // its title while Option alone is held. With a further modifier down the equality fails and it
    // stays out.
    const bool dashed = name[0] && name[1] == '-';
    if (dashed && mods != CP_MODKEY_OPTION) return false;
    const uint8_t *t = name[0] && !dashed ? name : title;
    // Reached with an empty text when a dashed name goes with an empty title.
    if (!t[0]) return false;
    // Length byte plus text is at most 256 bytes, the size of the caller's buffer.
    std::copy(t, t + t[0] + 1, out);
    return true;
}

static void addEntry(CPWIND *w, uint16_t item)
{
    // If the table cannot grow, the menu item stays without an entry and choosing it does nothing.
    if (!MEM_DB_ADD_AT_END(&gWNDMENTAB, sizeof(CP_WNDMENU_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR)) return;
    gWNDMENTAB[gNUMWNDMENTAB++] = {w, item};
}

static const uint8_t kDash[] = {1, '-'};

void _CP_WIND_SETUP_WINDOWMENU(void)
{
    CPMENU *m = CP_MENU_GET_REF(kWindowMenu);
    if (!m) return;
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    // Table and items are cleared together, as old item numbers mean nothing in the new list. The
    // loop below deletes from the end, so the three application items keep their numbers.
    MEM_DISPOSE_PTR(&gWNDMENTAB);
    gNUMWNDMENTAB = 0;
    while (CP_MENU_COUNT_ITEMS(m) >= 4) CP_MENU_DELETE_ITEM(m, uint32_t(CP_MENU_COUNT_ITEMS(m)));
    CPWIND *topPal = CP_WIND_GET_TOP_PALETTE(), *topDoc = CP_WIND_GET_TOP_WINDOW();
    bool separated = false;
    uint8_t text[256];
    for (CPWIND *w = gWINDLIST; w; w = w->next) {
        if (!w->view || !(w->view->kind & kFloating) || !itemText(w, mods, text)) continue;
        if (!separated) CP_MENU_APPEND_ITEM(m, kDash, 0, 0);
        separated = true;
        CP_MENU_APPEND_ITEM(m, text, 0, 0);
        // The count right after appending is the new item's number. With two floaters the
        // separator is 4, the floaters 5 and 6, the second separator 7 and the first document 8;
        // without floaters the documents start at 5.
        const uint16_t item = uint16_t(CP_MENU_COUNT_ITEMS(m));
        CP_MENU_SET_ITEM_CHECK(m, item, visible(w));
        if (w == topPal) CP_MENU_SET_ITEM_STYLE(m, item, 4);
        addEntry(w, item);
    }
    int documents = 0;
    for (CPWIND *w = gWINDLIST; w; w = w->next) {
        // The kFloating test keeps a floating document from being listed a second time.
        if (!isDocument(w) || (w->view->kind & kFloating) || !itemText(w, mods, text)) continue;
        if (documents == 0) CP_MENU_APPEND_ITEM(m, kDash, 0, 0);   // also between floaters and documents
        CP_MENU_APPEND_ITEM(m, text, 0, 0);
        const uint16_t item = uint16_t(CP_MENU_COUNT_ITEMS(m));
        CP_MENU_SET_ITEM_CHECK(m, item, visible(w));
        if (w == topDoc) CP_MENU_SET_ITEM_STYLE(m, item, 4);
        // The first nine documents get the keys '1' to '9'; the tenth and later get none.
        if (documents < 9) CP_MENU_SET_ITEM_CMD(m, item, uint32_t('1' + documents));
        documents++;
        addEntry(w, item);
    }
    // Documents alone count: with nothing but floaters listed, item 1 is disabled and the handler
    // turns submenu commands away.
    gWINDLISTTOOLS = documents > 0;
    if (gWINDLISTTOOLS)
        if (CPMENU *a = CP_MENU_GET_REF(kArrangeMenu)) {
            const CP_APBE_BEHA *b = behaviour();
            const uint32_t flags = b ? b->windowFlags : 0;
            // windowArrange uses the numbers of items 1 to 4, so at most one is checked, and none
            // without a behaviour record.
            for (uint32_t i = 1; i <= 4; i++) CP_MENU_SET_ITEM_CHECK(a, i, b && b->windowArrange == i);
            CP_MENU_SET_ITEM_CHECK(a, CP_WNDMENU_AUTO, (flags & CP_APBE_WF_AUTO_ARRANGE) != 0);
            const bool noRemember = flags & CP_APBE_WF_NO_REMEMBER;
            CP_MENU_SET_ITEM_CHECK(a, CP_WNDMENU_NOREMEMBER, noRemember);
            CP_MENU_SET_ITEM_ENABLE(a, CP_WNDMENU_RESTORE_ALL, noRemember);
            CP_MENU_SET_ITEM_ENABLE(a, CP_WNDMENU_REMEMBER_ALL, noRemember);
        }
    CP_MENU_SET_ITEM_ENABLE(m, 1, gWINDLISTTOOLS);
}

/* ---------------------------------------------------------------- arrangement */

void _CP_WIND_GRID_SIZE(int32_t n, int32_t *rows, int32_t *columns)
{
    // Zero and negative counts also give 1 by 1, so a caller can divide by either result.
    if (n <= 1) {
        *rows = *columns = 1;
        return;
    }
    // Each pass leaves c and r equal, so the loop finds the smallest square of side 2 or more that
    // holds n; a column is then dropped if n still fits. For n = 5, 2 by 2 is too small, 3 by 3
    // holds it, and 5 <= 6 gives 3 rows and 2 columns. For n = 7 it stays 3 by 3.
    int32_t i = 1, r = 1, c = 0;
    do {
        c = i / 2;
        while (c <= i && r * c <= n) c++;
        r = i + 1;
        i = r;
    } while (n > c * r);
    *rows = r;
    *columns = n <= (r - 1) * c ? c - 1 : c;
}

// The windows arranged: listed, visible, documents with a grow box and a
// cleanup hook, in menu order.
static std::vector<CPWIND *> arranged(void)
{
    std::vector<CPWIND *> out;
    const uint32_t both = CP_VIEW_K_DOCUMENT | CP_VIEW_K_GROW;
    for (uint16_t i = 0; i < gNUMWNDMENTAB; i++) {
        CPWIND *w = gWNDMENTAB[i].window;
        // A cleanup hook is required because place() calls it without a test.
        if (visible(w) && (w->view->kind & both) == both && w->cleanup) out.push_back(w);
    }
    return out;
}

static void place(CPWIND *w, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CPVIEW *v = w->view;
    // x, y, width and height describe the outer cell, so the frame is added to the position and
    // taken off the size: a cell 400 wide with side frames of 8 leaves 384. The max with 0 keeps a
    // cell smaller than the frame from wrapping to a huge unsigned size.
    CP_VIEW_SET_POS_EXTENDED(v, int16_t(x + v->frameLeft), int16_t(y + v->frameTop), 0);
    uint16_t cw = uint16_t(std::max(0, width - v->frameLeft - v->frameRight));
    uint16_t ch = uint16_t(std::max(0, height - v->frameTop - v->frameBottom));
    // The hook gets both sizes by pointer and can change them before they are applied. It may also
    // close the window, hence the test that follows.
    w->cleanup(w, &cw, &ch);
    if (!CP_WIND_EXISTS(w)) return;
    CP_VIEW_SET_SIZE(v, int16_t(cw), int16_t(ch), 0);
    CP_WIND_REFRESH(w);
}

static void arrange(uint32_t how)
{
    std::vector<CPWIND *> ws = arranged();
    if (ws.empty()) return;
    const CP_RECT a = gDESKTOP.mainUsable;
    const int32_t width = a.right - a.left, height = a.bottom - a.top, n = int32_t(ws.size());
    switch (how) {
    case CP_WNDMENU_CASCADE: {
        CPWIND *top = CP_WIND_GET_TOP_WINDOW();
        int32_t x = a.left, y = a.top;
        // The offset builds up by each window's own frame, and selecting each one after its move
        // puts later windows in front. Sizes stay as they are.
        auto step = [&](CPWIND *w) {
            CPVIEW *v = w->view;
            x += v->frameLeft;
            y += v->frameTop;
            CP_VIEW_SET_POS_EXTENDED(v, int16_t(x), int16_t(y), 0);
            CP_WIND_SELECT(w);
        };
        for (CPWIND *w : ws)
            if (w != top && CP_WIND_EXISTS(w)) step(w);
        // The top window goes last, so it ends up in front again. The search also rejects a null
        // top and one that is not being arranged.
        if (std::find(ws.begin(), ws.end(), top) != ws.end() && CP_WIND_EXISTS(top)) step(top);
        break;
    }
    case CP_WNDMENU_GRID: {
        int32_t rows = 1, cols = 1;
        _CP_WIND_GRID_SIZE(n, &rows, &cols);
        const int32_t cw = width / cols, rh = height / rows;
        int32_t x = a.left, y = a.top;
        for (CPWIND *w : ws) {
            if (!CP_WIND_EXISTS(w)) continue;
            place(w, x, y, cw, rh);
            x += cw;
            // A new row starts when another cell would not fit: a width of 1000 in 3 columns gives
            // cells at 0, 333 and 666, and 999 + 333 is past the edge. A closed window is skipped
            // before x moves and leaves no hole.
            if (x + cw > a.left + width) {
                x = a.left;
                y += rh;
            }
        }
        break;
    }
    case CP_WNDMENU_STACKED:
        // The band comes from i, so a closed window leaves its band empty. A height of 1000 for
        // three windows gives bands of 333, with one pixel left over at the bottom.
        for (int32_t i = 0; i < n; i++)
            if (CP_WIND_EXISTS(ws[i])) place(ws[i], a.left, a.top + i * (height / n), width, height / n);
        break;
    case CP_WNDMENU_SIDE:
        for (int32_t i = 0; i < n; i++)
            if (CP_WIND_EXISTS(ws[i])) place(ws[i], a.left + i * (width / n), a.top, width / n, height);
        break;
    default:
        break;
    }
}

static int32_t entryOf(const CPWIND *w)
{
    for (uint16_t i = 0; i < gNUMWNDMENTAB; i++)
        if (gWNDMENTAB[i].window == w) return i;
    return -1;
}

static void step(bool forwards)
{
    CPWIND *top = CP_WIND_GET_TOP_WINDOW();
    const int32_t t = top ? entryOf(top) : -1;
    // Without a listed top window there is no place to step from.
    if (t < 0) return;
    const int32_t n = gNUMWNDMENTAB;
    auto doc = [](CPWIND *w) { return visible(w) && isDocument(w); };
    CPWIND *pick = nullptr;
    if (!forwards) {
        // Goes back to the start of the table, then from its end down to the entry after the top
        // one: with the top at 2 of 5 the order is 1, 0, 4, 3. The top itself is left out, so with
        // no other visible document the selection stays.
        for (int32_t i = t - 1; i >= 0 && !pick; i--)
            if (doc(gWNDMENTAB[i].window)) pick = gWNDMENTAB[i].window;
        for (int32_t i = n - 1; i > t && !pick; i--)
            if (doc(gWNDMENTAB[i].window)) pick = gWNDMENTAB[i].window;
    } else {
        for (int32_t i = t + 1; i < n && !pick; i++)
            if (visible(gWNDMENTAB[i].window)) pick = gWNDMENTAB[i].window;
        for (int32_t i = 0; i < t && !pick; i++)
            if (doc(gWNDMENTAB[i].window)) pick = gWNDMENTAB[i].window;
    }
    if (pick) CP_WIND_SELECT(pick);
}

static void toggle(uint32_t flag, uint32_t other)
{
    CP_APBE_BEHA *b = behaviour();
    if (!b) return;
    // Turning a flag on clears the other one, which keeps the two from being on together; turning
    // it off leaves the other alone.
    b->windowFlags ^= flag;
    if (b->windowFlags & flag) b->windowFlags &= ~other;
}

void _CP_WIND_HANDLE_WINDOWMENU(int32_t menu, uint32_t item)
{
    if (menu == kWindowMenu) {
        for (uint16_t i = 0; i < gNUMWNDMENTAB; i++) {
            if (gWNDMENTAB[i].item != item) continue;
            CPWIND *w = gWNDMENTAB[i].window;
            if (!CP_WIND_EXISTS(w) || !w->view) return;
            // A hidden window is shown, a front one is hidden, and one behind others is brought
            // forward. A visible toolbar is hidden whether or not it is in front.
            if (!CP_VIEW_IS_VISIBLE(w->view)) CP_WIND_SHOW(w);
            else if ((w->view->kind & (CP_VIEW_K_TOOLBAR_T | CP_VIEW_K_TOOLBAR_B)) || CP_VIEW_IS_FRONT(w->view))
                CP_WIND_HIDE(w);
            else CP_WIND_SELECT(w);
            return;
        }
        return;
    }
    if (menu != kArrangeMenu || !gWINDLISTTOOLS) return;
    switch (item) {
    case CP_WNDMENU_CASCADE:
    case CP_WNDMENU_GRID:
    case CP_WNDMENU_STACKED:
    case CP_WNDMENU_SIDE: arrange(item); break;
    case CP_WNDMENU_AUTO: toggle(CP_APBE_WF_AUTO_ARRANGE, CP_APBE_WF_NO_REMEMBER); break;
    case CP_WNDMENU_PREVIOUS: step(false); break;
    case CP_WNDMENU_NEXT: step(true); break;
    case CP_WNDMENU_NOREMEMBER: toggle(CP_APBE_WF_NO_REMEMBER, CP_APBE_WF_AUTO_ARRANGE); break;
    case CP_WNDMENU_RESTORE_ALL: CP_WIND_AUTOPOSI_RESTORE_ALL(); break;
    case CP_WNDMENU_REMEMBER_ALL: CP_WIND_AUTOPOSI_REMEMBER_ALL(); break;
    default: break;
    }
}

void _CP_WIND_ARRANGE_AGAIN(void)
{
    // Set-up comes first because arranging reads the table and the handler refuses submenu
    // commands while gWINDLISTTOOLS is 0. A windowArrange of 0 falls to the default case and moves
    // nothing.
    _CP_WIND_SETUP_WINDOWMENU();
    if (const CP_APBE_BEHA *b = behaviour()) _CP_WIND_HANDLE_WINDOWMENU(kArrangeMenu, b->windowArrange);
}

void _CP_WIND_WINDOWMENU_KILL(void)
{
    // With the count and gWINDLISTTOOLS at 0 as well, a late command finds no entry and submenu
    // commands are refused until the next set-up.
    MEM_DISPOSE_PTR(&gWNDMENTAB);
    gNUMWNDMENTAB = 0;
    gWINDLISTTOOLS = 0;
}
