/*
 * menumgr.cpp -- the window server's menus (see menumgr.h).
 *
 * Divisions: menus and items; the menu list and bars; measuring and
 * drawing; the menu bar's view; tracking.
 *
 * Invariants:
 *  (1) sAll holds every live menu exactly once; the bar, the hierarchical
 *      list and every MM_BAR only point into it, so disposing a menu
 *      removes it from all of them.
 *  (2) sBarView, when set, is a live view (it is dropped when the view
 *      list no longer holds it); its window has the menu-bar style.
 *  (3) during tracking, sTrack points at the state of the one tracking
 *      loop; every open level has its own shown view.
 */
#include "gui/menumgr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/input.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/translation.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "draw/raster.h"
#include "gui/view.h"
#include "platform/compositor.h"
#include "platform/display.h"

// Texts here are Pascal strings: byte 0 holds the length, so at most 255 characters follow. cmd is
// either the character of the command key or MM_HIER_CMD; in the second case mark holds the id of
// the submenu instead of a mark character.
struct MM_ITEM {
    uint8_t text[256];
    uint16_t encoding;   // of text: CONV_ENC_*
    uint16_t cmd;
    uint16_t mark;
    uint16_t style;
    uint8_t enabled;
    uint8_t checked;
};

// width and height are results of MM_CALC_SIZE and go stale when items, texts or the font size
// change, so the code that needs them measures first. A fontSize of 0 stands for kMenuTextSize.
struct MM_MENU {
    int16_t id;
    uint8_t title[256];
    uint16_t titleEncoding;   // CONV_ENC_*
    uint8_t enabled;
    uint16_t fontSize;
    std::vector<MM_ITEM> items;
    int16_t width, height;
};

// Holds pointers only and owns no menu. Hierarchical menus are not recorded in it, so they have to
// be inserted again after a bar is set.
struct MM_BAR {
    std::vector<MM_MENU *> menus;
};

namespace {

std::vector<MM_MENU *> sAll;      // (1)
std::vector<MM_MENU *> sBar;      // the current menu bar, left to right
std::vector<MM_MENU *> sHier;     // hierarchical and pop-up menus
std::vector<MM_BAR *> sBars;
CPVIEW *sBarView;
// The id, not the pointer, of the menu whose title is drawn lit; 0 means none.
int16_t sHilite;

constexpr uint16_t kMenuTextSize = 12;
constexpr int16_t kMarkColumn = 18;   // left of the item texts
constexpr int16_t kTitlePad = 9;      // each side of a title
constexpr int16_t kSeparatorHeight = 8;
constexpr int16_t kPadV = 4;          // above the first and below the last item
constexpr CP_RGB kBlack{0, 0, 0};
constexpr CP_RGB kWhite{65535, 65535, 65535};
constexpr CP_RGB kDimmed{0x8888, 0x8888, 0x8888};
constexpr CP_RGB kBarFace{0xECEC, 0xECEC, 0xECEC};
constexpr CP_RGB kEdge{0x6666, 0x6666, 0x6666};

// The one range check for item numbers: 0, negative numbers and numbers past the end give null,
// which is why the setters ignore them and the getters return a default. The pointer leads into
// the vector and is valid only until an item is added or deleted.
MM_ITEM *itemOf(MM_MENU *m, int16_t item)
{
    if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
    return &m->items[size_t(item) - 1];
}
const MM_ITEM *itemOf(const MM_MENU *m, int16_t item) { return itemOf(const_cast<MM_MENU *>(m), item); }

// A leading hyphen alone decides, so "-" and "-More" are both separators. The length is tested
// first because an empty text has no first character.
bool isSeparator(const MM_ITEM &it) { return it.text[0] && it.text[1] == '-'; }
// Both fields must be set: the key value without a submenu id, or an id of 0, is an ordinary item.
bool isHier(const MM_ITEM &it) { return it.cmd == MM_HIER_CMD && it.mark; }
// An item can be chosen only if its menu is enabled too. The two flags stay separate, so enabling
// the menu again brings back the state each item had.
bool selectable(const MM_MENU *m, int16_t item)
{
    const MM_ITEM *it = itemOf(m, item);
    return it && m->enabled && it->enabled && !isSeparator(*it);
}

void copyP(uint8_t *dst, const uint8_t *src)
{
    if (src)
        STR_COPY(dst, src);
    else
        dst[0] = 0;
}

void removeFrom(std::vector<MM_MENU *> &v, const MM_MENU *m) { v.erase(std::remove(v.begin(), v.end(), m), v.end()); }

MM_MENU *findIn(const std::vector<MM_MENU *> &v, int16_t id)
{
    for (MM_MENU *m : v)
        if (m->id == id) return m;
    return nullptr;
}


}  // namespace

/* ---- menus and items --------------------------------------------------------- */

MM_MENU *MM_NEW_MENU(int16_t id, const uint8_t *title)
{
    MM_MENU *m = new (std::nothrow) MM_MENU();
    if (!m) return nullptr;
    m->id = id;
    copyP(m->title, title);
    m->enabled = 1;
    // push_back can throw when memory runs out. The menu is then deleted and null returned, so no
    // menu exists outside sAll.
    try {
        sAll.push_back(m);
    } catch (...) {
        delete m;
        return nullptr;
    }
    return m;
}

// 'MENU': id, width, height, definition id, 0 (2 bytes each), enable bits
// u32 (bit 0 the menu, bit n item n up to 31), title; then per item its
// text, icon, key, mark and style bytes; a zero length ends the items.
MM_MENU *MM_GET_MENU(int16_t id)
{
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("MENU"), id, &size));
    if (!p) return nullptr;
    // The first 14 bytes are fixed and byte 14 is the title length. Testing size < 15 first keeps
    // size - 15 from wrapping below zero; a resource of 20 bytes, for example, allows a title of
    // at most 5 characters.
    if (size < 15 || p[14] > size - 15) {
        char info[32];
        snprintf(info, sizeof info, "MENU %d", id);
        CP_CORE_ERRORC("[MENU] resource too short", -1, info);
        return nullptr;
    }
    const uint32_t enable = (uint32_t(p[10]) << 24) | (uint32_t(p[11]) << 16) | (uint32_t(p[12]) << 8) | p[13];
    MM_MENU *m = MM_NEW_MENU(id, p + 14);
    if (!m) return nullptr;
    m->enabled = enable & 1;
    // The items start right behind the title: with a title of 4 characters the first one is at
    // offset 19.
    uint32_t at = 15u + p[14];
    while (at < size && p[at]) {
        const uint32_t len = p[at];
        // The subtraction cannot wrap because at < size holds here. An item cut off by the end of
        // the resource ends the reading, and the items already read are kept.
        if (size - at < 5 + len) break;   // text and four bytes
        MM_ITEM it{};
        memcpy(it.text, p + at, 1 + len);
        const uint8_t *tail = p + at + 1 + len;
        // tail[0], the icon byte, is skipped. When the key byte is MM_HIER_CMD, the mark byte read
        // next is the submenu's id, so a resource can only name submenus 1 to 255.
        it.cmd = tail[1];
        it.mark = tail[2];
        it.style = tail[3];
        const size_t n = m->items.size() + 1;
        // Only items 1 to 31 have a bit. The test for n > 31 comes first so that the shift stays
        // below the width of the word, and later items start enabled. With enable bits 0xFFFFFFFB
        // bit 2 is clear, so item 2 alone starts disabled.
        it.enabled = n > 31 || (enable >> n) & 1;
        m->items.push_back(it);
        at += 5 + len;
    }
    return m;
}

void MM_DISPOSE_MENU(MM_MENU *menu)
{
    if (!menu) return;
    // Only the address is compared, so a pointer that sAll does not hold is ignored without being
    // read. Every list must let go of the menu before the delete below, or drawing and lookups
    // would follow a dangling pointer.
    const auto it = std::find(sAll.begin(), sAll.end(), menu);
    if (it == sAll.end()) return;
    sAll.erase(it);
    removeFrom(sBar, menu);
    removeFrom(sHier, menu);
    for (MM_BAR *b : sBars) removeFrom(b->menus, menu);
    delete menu;
}

void MM_APPEND_RES_MENU(MM_MENU *, uint32_t) {}

int16_t MM_GET_ID(const MM_MENU *menu) { return menu ? menu->id : 0; }

// Each call adds exactly one item with the text taken as it stands; no character in it sets a key,
// mark or style.
void MM_APPEND(MM_MENU *menu, const uint8_t *text)
{
    if (!menu || !text) return;
    MM_ITEM it{};
    copyP(it.text, text);
    it.enabled = 1;
    menu->items.push_back(it);
}

void MM_DELETE_ITEM(MM_MENU *menu, int16_t item)
{
    if (!itemOf(menu, item)) return;
    menu->items.erase(menu->items.begin() + (item - 1));
}

int16_t MM_COUNT_ITEMS(const MM_MENU *menu) { return menu ? int16_t(menu->items.size()) : 0; }

void MM_GET_ITEM_TEXT(const MM_MENU *menu, int16_t item, uint8_t *out)
{
    if (!out) return;
    // Set first, so that a null menu or an item out of range leaves an empty string in the
    // caller's buffer.
    out[0] = 0;
    if (menu && item == 0) STR_COPY(out, menu->title);
    if (const MM_ITEM *it = itemOf(menu, item)) STR_COPY(out, it->text);
}

// The text of an item (0: the title) and the encoding it is drawn in.
static void setText(MM_MENU *menu, int16_t item, const uint8_t *text, uint16_t encoding)
{
    if (item == 0) {
        STR_COPY(menu->title, text);
        menu->titleEncoding = encoding;
    }
    if (MM_ITEM *it = itemOf(menu, item)) {
        STR_COPY(it->text, text);
        it->encoding = encoding;
    }
    // A title change alters the width of the title and so moves those to its right, hence the
    // redraw of the whole bar. The pointer is compared because a menu outside the bar may have the
    // same id as one inside it.
    if (item == 0 && findIn(sBar, menu->id) == menu) MM_DRAW_BAR();
}

void MM_SET_ITEM_TEXT(MM_MENU *menu, int16_t item, const uint8_t *text)
{
    if (!menu || !text) return;
    setText(menu, item, text, CONV_ENC_DRAWING);
}

void MM_SET_ITEM_TEXT_ENC(MM_MENU *menu, int16_t item, const uint8_t *chars, int32_t len, uint32_t encoding)
{
    if (!menu || !chars || len < 0) return;
    uint8_t t[256];
    // The length must fit in the length byte, so longer texts are cut to 255 characters.
    t[0] = uint8_t(std::min(len, int32_t(255)));
    memcpy(t + 1, chars, t[0]);
    // Mac Roman is converted in the local copy, leaving the caller's characters untouched, and is
    // stored with the ordinary drawing encoding. Mac Cyrillic is stored unconverted with its own
    // encoding, which measuring and drawing then use.
    if (encoding == MM_ENC_MAC_ROMAN) {
        uint8_t *p = t + 1;
        int32_t n = t[0];
        CONV_TXT_MAC2WIN(&p, &n, 0);
        t[0] = uint8_t(n);
    }
    setText(menu, item, t, encoding == MM_ENC_MAC_CYRILLIC ? CONV_ENC_MAC_CYRILLIC : CONV_ENC_DRAWING);
}

uint16_t MM_GET_ITEM_ENCODING(const MM_MENU *menu, int16_t item)
{
    if (menu && item == 0) return menu->titleEncoding;
    const MM_ITEM *it = itemOf(menu, item);
    return it ? it->encoding : CONV_ENC_DRAWING;
}

uint16_t MM_GET_ITEM_CMD(const MM_MENU *menu, int16_t item)
{
    const MM_ITEM *it = itemOf(menu, item);
    return it ? it->cmd : 0;
}

void MM_SET_ITEM_CMD(MM_MENU *menu, int16_t item, uint16_t key)
{
    if (MM_ITEM *it = itemOf(menu, item)) it->cmd = key;
}

uint16_t MM_GET_ITEM_MARK(const MM_MENU *menu, int16_t item)
{
    const MM_ITEM *it = itemOf(menu, item);
    return it ? it->mark : 0;
}

void MM_SET_ITEM_MARK(MM_MENU *menu, int16_t item, uint16_t mark)
{
    if (MM_ITEM *it = itemOf(menu, item)) it->mark = mark;
}

void MM_SET_ITEM_STYLE(MM_MENU *menu, int16_t item, uint16_t style)
{
    if (MM_ITEM *it = itemOf(menu, item)) it->style = style;
}

void MM_SET_HIER_ID(MM_MENU *menu, int16_t item, int16_t id)
{
    // An id of 0 clears both fields and makes the item ordinary again. Negative ids survive the
    // unsigned field: -1 is stored as 65535 and cast back to -1 in submenuOf.
    if (MM_ITEM *it = itemOf(menu, item)) {
        it->cmd = id ? MM_HIER_CMD : 0;
        it->mark = uint16_t(id);
    }
}

void MM_ENABLE_ITEM(MM_MENU *menu, int16_t item, int32_t enable)
{
    if (!menu) return;
    // Item 0 reaches only this line, because itemOf returns null for it. The flags of the items
    // are left alone when the whole menu is disabled.
    if (item == 0) menu->enabled = enable ? 1 : 0;
    if (MM_ITEM *it = itemOf(menu, item)) it->enabled = enable ? 1 : 0;
}

int32_t MM_IS_ITEM_ENABLED(const MM_MENU *menu, int16_t item)
{
    if (!menu) return 0;
    if (item == 0) return menu->enabled;
    const MM_ITEM *it = itemOf(menu, item);
    return it ? it->enabled : 0;
}

void MM_CHECK_ITEM(MM_MENU *menu, int16_t item, int32_t checked)
{
    if (MM_ITEM *it = itemOf(menu, item)) it->checked = checked ? 1 : 0;
}

int32_t MM_IS_ITEM_CHECKED(const MM_MENU *menu, int16_t item)
{
    const MM_ITEM *it = itemOf(menu, item);
    return it ? it->checked : 0;
}

void MM_SET_FONT_SIZE(MM_MENU *menu, uint16_t size)
{
    if (menu) menu->fontSize = size;
}

/* ---- the menu list and bars ---------------------------------------------------- */

void MM_INSERT(MM_MENU *menu, int16_t before)
{
    // An id may occur only once across the bar and the hierarchical list, since lookups go by id;
    // a second menu with the same id is ignored. Nothing is drawn here, so a change to the bar
    // shows after MM_DRAW_BAR.
    if (!menu || findIn(sBar, menu->id) || findIn(sHier, menu->id)) return;
    // A value of -1 selects the hierarchical list, where submenus are looked up; any other value
    // puts the menu at the right end of the bar.
    if (before == -1)
        sHier.push_back(menu);
    else
        sBar.push_back(menu);
}

// Takes the menu out of the lists but does not dispose it: it stays in sAll and can be inserted
// again.
void MM_DELETE(int16_t id)
{
    if (MM_MENU *m = findIn(sBar, id)) {
        removeFrom(sBar, m);
        // Cleared before the redraw; otherwise a menu inserted later under the same id would
        // appear lit.
        if (sHilite == id) sHilite = 0;
        MM_DRAW_BAR();
    }
    if (MM_MENU *m = findIn(sHier, id)) removeFrom(sHier, m);
}

MM_MENU *MM_GET_HANDLE(int16_t id)
{
    if (MM_MENU *m = findIn(sBar, id)) return m;
    return findIn(sHier, id);
}

static MM_BAR *newBar(void)
{
    MM_BAR *b = new (std::nothrow) MM_BAR();
    if (!b) return nullptr;
    try {
        sBars.push_back(b);
    } catch (...) {
        delete b;
        return nullptr;
    }
    return b;
}

MM_BAR *MM_GET_NEW_BAR(int16_t mbarID)
{
    // The bar record is made before the current lists are cleared, so running out of memory here
    // leaves the present menu bar as it was.
    MM_BAR *b = newBar();
    if (!b) return nullptr;
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("MBAR"), mbarID, &size));
    // The cleared menus stay alive in sAll and in any saved MM_BAR. A missing or too short
    // resource still gives a valid bar, with no menus in it.
    sBar.clear();
    sHier.clear();
    sHilite = 0;
    if (p && size >= 2) {
        // The count in the resource is limited to the ids that fit behind it, two bytes each: 8
        // bytes hold at most 3 ids, whatever the count says.
        const uint32_t n = std::min<uint32_t>((uint32_t(p[0]) << 8) | p[1], (size - 2) / 2);
        for (uint32_t i = 0; i < n; i++) {
            const int16_t id = int16_t((p[2 + 2 * i] << 8) | p[3 + 2 * i]);
            if (MM_MENU *m = MM_GET_MENU(id)) {
                MM_INSERT(m, 0);
                b->menus.push_back(m);
            }
        }
    }
    return b;
}

MM_BAR *MM_GET_BAR(void)
{
    MM_BAR *b = newBar();
    // Copies the list, so later insertions and deletions do not show in the saved bar. The menus
    // themselves are shared, and disposing one removes it from the copy as well.
    if (b) b->menus = sBar;
    return b;
}

void MM_SET_BAR(const MM_BAR *bar)
{
    // A null bar empties the menu bar. The screen is unchanged until MM_DRAW_BAR, and submenus
    // must be inserted again because the hierarchical list is emptied too.
    sBar = bar ? bar->menus : std::vector<MM_MENU *>();
    sHier.clear();
    sHilite = 0;
}

void MM_DISPOSE_BAR(MM_BAR *bar)
{
    // A bar not in sBars, null included, is ignored. The menus it lists go on living and may still
    // be in the current bar.
    const auto it = std::find(sBars.begin(), sBars.end(), bar);
    if (it == sBars.end()) return;
    sBars.erase(it);
    delete bar;
}

/* ---- measuring and drawing ------------------------------------------------------- */

namespace {

struct Metrics {
    int16_t ascent, descent, itemHeight;
};

RAS_PORT textPort(uint16_t size)
{
    RAS_PORT p{};
    RAS_PORT_RESET(&p);
    p.textSize = size ? size : kMenuTextSize;
    return p;
}

Metrics metricsOf(const RAS_PORT &p)
{
    Metrics m{};
    CP_FONTS_INFO(&p, &m.ascent, &m.descent, nullptr, nullptr);
    // Four pixels of air are added, with a floor of 16: ascent 12 and descent 3 give 19, while
    // ascent 9 and descent 2 would give 15 and are raised to 16.
    m.itemHeight = int16_t(std::max(16, m.ascent + m.descent + 4));
    return m;
}

int16_t textWidth(const RAS_PORT &p, const uint8_t *s, uint16_t encoding = CONV_ENC_DRAWING)
{
    return int16_t(CP_FONTS_TEXT_WIDTH_ENC(&p, s + 1, s[0], encoding));
}

// What an item shows right of its text: "Ctrl+" and the key.
void shortcutText(const MM_ITEM &it, uint8_t *out)
{
    out[0] = 0;
    // An item with a submenu shows a triangle in this place, and a value above 255 is no single
    // character; both leave the text empty, which callers take as nothing to show.
    if (!it.cmd || isHier(it) || it.cmd > 255) return;
    STR_C2P("Ctrl+", out);
    // The length byte is raised first and then used as the index: "Ctrl+" has length 5, so the key
    // goes to index 6 and the length becomes 6.
    out[++out[0]] = uint8_t(it.cmd);
}

int16_t itemHeight(const MM_ITEM &it, const Metrics &m) { return isSeparator(it) ? kSeparatorHeight : m.itemHeight; }

// Top of an item inside the menu (item from 1).
int16_t itemTop(const MM_MENU *menu, int16_t item, const Metrics &m)
{
    // Adds up the heights of the items before this one. With 16-pixel items and a separator as
    // item 2, item 3 starts at 4 + 16 + 8 = 28. Passing the count plus one gives the bottom of the
    // last item, which MM_CALC_SIZE uses for the height.
    int16_t y = kPadV;
    for (int16_t i = 1; i < item; i++) y = int16_t(y + itemHeight(menu->items[size_t(i) - 1], m));
    return y;
}

struct Pen {   // the port state the drawing here changes, put back after
    RAS_PORT *p;
    CP_RGB fore, back;
    uint16_t size;
    int16_t font;
    explicit Pen(RAS_PORT *port) : p(port), fore(port->fore), back(port->back), size(port->textSize), font(port->textFont) {}
    ~Pen()
    {
        p->fore = fore, p->back = back, p->textSize = size, p->textFont = font;
    }
};

void fill(RAS_PORT *p, const CP_RECT &r, const CP_RGB &c)
{
    p->fore = c;
    RAS_PAINT_RECT(p, &r);
}

void text(RAS_PORT *p, int16_t h, int16_t v, const uint8_t *s, const CP_RGB &c, uint16_t style,
          uint16_t encoding = CONV_ENC_DRAWING)
{
    p->fore = c;
    RAS_MOVE_TO(p, h, v);
    CP_FONTS_DRAW_TEXT_ENC(p, s + 1, s[0], encoding);
    if (style & 1) {   // bold: the text again one pixel to the right
        RAS_MOVE_TO(p, int16_t(h + 1), v);
        CP_FONTS_DRAW_TEXT_ENC(p, s + 1, s[0], encoding);
    }
    if (style & 4) {   // underlined
        RAS_MOVE_TO(p, h, int16_t(v + 1));
        RAS_LINE_TO(p, int16_t(h + CP_FONTS_TEXT_WIDTH_ENC(p, s + 1, s[0], encoding) - 1), int16_t(v + 1));
    }
}

// Draws a menu into its level's view with one item highlighted.
void drawMenu(CPVIEW *view, const MM_MENU *menu, int16_t hot)
{
    if (!view || !view->window || !view->gdi.port) return;
    CPGDISAVE save;
    GDI_ENTER(&view->gdi, &save);
    {
        RAS_PORT *p = view->gdi.port;
        // The inner block ends the life of pen before GDI_LEAVE, so the port's colours and font
        // are put back while the port is still entered.
        Pen pen(p);
        p->textFont = 0;
        p->textSize = menu->fontSize ? menu->fontSize : kMenuTextSize;
        const Metrics m = metricsOf(*p);
        const CP_RECT all = p->bounds;
        fill(p, all, kWhite);
        p->fore = kEdge;
        RAS_FRAME_RECT(p, &all);
        CP_RGB hiliteColour;
        GDI_GET_HILITE_COLOR(&hiliteColour);
        for (int16_t i = 1; i <= int16_t(menu->items.size()); i++) {
            const MM_ITEM &it = menu->items[size_t(i) - 1];
            const int16_t top = itemTop(menu, i, m);
            if (isSeparator(it)) {
                p->fore = kDimmed;
                const int16_t y = int16_t(top + kSeparatorHeight / 2);
                RAS_MOVE_TO(p, 8, y);
                RAS_LINE_TO(p, int16_t(all.right - 9), y);
                continue;
            }
            // The highlight depends on the item being selectable as well as hot, so a disabled
            // item is never drawn lit.
            const bool on = selectable(menu, i);
            const bool lit = on && i == hot;
            // The bar stays one pixel inside the left and right edges so that the frame drawn
            // above is not painted over.
            if (lit) fill(p, CP_RECT{top, 1, int16_t(top + m.itemHeight), int16_t(all.right - 1)}, hiliteColour);
            const CP_RGB ink = lit ? kWhite : on ? kBlack : kDimmed;
            const int16_t base = int16_t(top + 2 + m.ascent);
            // A check mark wins over a mark character in the same column. It is drawn as the same
            // two strokes twice, one pixel apart, to make it two pixels thick.
            if (it.checked) {
                p->fore = ink;
                const int16_t y = int16_t(top + m.itemHeight / 2);
                for (int16_t d = 0; d < 2; d++) {
                    RAS_MOVE_TO(p, 5, int16_t(y + d));
                    RAS_LINE_TO(p, 8, int16_t(y + 3 + d));
                    RAS_LINE_TO(p, 13, int16_t(y - 3 + d));
                }
            } else if (it.mark && !isHier(it)) {
                const uint8_t mk[2] = {1, uint8_t(it.mark)};
                text(p, 5, base, mk, ink, 0);
            }
            text(p, kMarkColumn, base, it.text, ink, it.style, it.encoding);
            if (isHier(it)) {
                // The triangle points right, from two corners at x to its tip at x + 4. It lies in
                // the room MM_CALC_SIZE adds for menus with submenus.
                const int16_t y = int16_t(top + m.itemHeight / 2), x = int16_t(all.right - 14);
                const CP_POINT tri[3] = {{int16_t(y - 4), x}, {int16_t(y + 4), x}, {y, int16_t(x + 4)}};
                p->fore = ink;
                RAS_PAINT_POLY(p, tri, 3);
            } else {
                uint8_t sc[16];
                shortcutText(it, sc);
                if (sc[0]) text(p, int16_t(all.right - 10 - CP_FONTS_TEXT_WIDTH(p, sc + 1, sc[0])), base, sc, ink, 0);
            }
        }
    }
    GDI_LEAVE(&view->gdi, &save);
    PLAT_COMP_INVAL(view->window, nullptr);
}

}  // namespace

void MM_CALC_SIZE(MM_MENU *menu)
{
    if (!menu) return;
    const RAS_PORT p = textPort(menu->fontSize);
    const Metrics m = metricsOf(p);
    // The title counts as a text too, so a menu is never narrower than its title needs, within the
    // limits below.
    int32_t textW = textWidth(p, menu->title, menu->titleEncoding), keyW = 0;
    bool hier = false;
    for (const MM_ITEM &it : menu->items) {
        if (isSeparator(it)) continue;
        // Bold text is drawn twice with an offset of one pixel and therefore needs one pixel more.
        textW = std::max<int32_t>(textW, textWidth(p, it.text, it.encoding) + ((it.style & 1) ? 1 : 0));
        uint8_t sc[16];
        shortcutText(it, sc);
        keyW = std::max<int32_t>(keyW, textWidth(p, sc));
        hier = hier || isHier(it);
    }
    // The widest text and the widest key are added even if they belong to different items, which
    // keeps the key column clear of all texts. With 80 for the text and 40 for the key the width
    // is 18 + 80 + 24 + 40 + 12 = 174, or 194 if any item has a submenu.
    const int32_t w = kMarkColumn + textW + (keyW ? 24 + keyW : 0) + (hier ? 20 : 0) + 12;
    menu->width = int16_t(std::clamp<int32_t>(w, 60, 2000));
    menu->height = int16_t(itemTop(menu, int16_t(menu->items.size() + 1), m) + kPadV);
}

int16_t MM_GET_WIDTH(const MM_MENU *menu) { return menu ? menu->width : 0; }
int16_t MM_GET_HEIGHT(const MM_MENU *menu) { return menu ? menu->height : 0; }

int32_t MM_ITEM_RECT(MM_MENU *menu, int16_t item, int16_t top, int16_t left, CP_RECT *out)
{
    const MM_ITEM *it = itemOf(menu, item);
    if (!it || !out) return 0;
    // Measured anew on every call, so the rectangle fits the present items even if they changed
    // since the last measuring.
    MM_CALC_SIZE(menu);
    const RAS_PORT p = textPort(menu->fontSize);
    const Metrics m = metricsOf(p);
    const int16_t t = int16_t(top + itemTop(menu, item, m));
    *out = {t, int16_t(left + 1), int16_t(t + itemHeight(*it, m)), int16_t(left + menu->width - 1)};
    return 1;
}

/* ---- the menu bar's view ----------------------------------------------------------- */

namespace {

bool barViewLive(void)
{
    if (sBarView && !CP_VIEW_EXISTS(&sBarView)) sBarView = nullptr;
    return sBarView != nullptr;
}

// Title rectangles in the bar, local to the bar (its left is the desktop's).
struct TitleBox {
    MM_MENU *menu;
    int16_t left, right;
};
// Worked out from sBar on every call, so drawing, hit testing and MM_TITLE_RECT agree without a
// cache to refresh. Titles 30 and 40 wide give boxes from 6 to 54 and from 54 to 112. The menu's
// own fontSize applies to its items, not to its title here.
std::vector<TitleBox> titleBoxes(void)
{
    const RAS_PORT p = textPort(kMenuTextSize);
    std::vector<TitleBox> out;
    int16_t x = 6;
    for (MM_MENU *m : sBar) {
        const int16_t w = int16_t(textWidth(p, m->title, m->titleEncoding) + 2 * kTitlePad);
        out.push_back({m, x, int16_t(x + w)});
        x = int16_t(x + w);
    }
    return out;
}

void drawBarContent(void)
{
    if (!barViewLive() || !sBarView->window || !sBarView->gdi.port) return;
    CPGDISAVE save;
    GDI_ENTER(&sBarView->gdi, &save);
    {
        RAS_PORT *p = sBarView->gdi.port;
        Pen pen(p);
        p->textFont = 0;
        p->textSize = kMenuTextSize;
        const Metrics m = metricsOf(*p);
        const CP_RECT all = p->bounds;
        fill(p, all, kBarFace);
        p->fore = kEdge;
        RAS_MOVE_TO(p, all.left, int16_t(all.bottom - 1));
        RAS_LINE_TO(p, int16_t(all.right - 1), int16_t(all.bottom - 1));
        CP_RGB hiliteColour;
        GDI_GET_HILITE_COLOR(&hiliteColour);
        // Centres the line of text in the bar without its lowest pixel row, which carries the edge
        // line.
        const int16_t base = int16_t((MM_BAR_HEIGHT - 1 - (m.ascent + m.descent)) / 2 + m.ascent);
        for (const TitleBox &b : titleBoxes()) {
            const bool lit = b.menu->id == sHilite;
            if (lit) fill(p, CP_RECT{0, b.left, int16_t(MM_BAR_HEIGHT - 1), b.right}, hiliteColour);
            const CP_RGB ink = lit ? kWhite : b.menu->enabled ? kBlack : kDimmed;
            text(p, int16_t(b.left + kTitlePad), base, b.menu->title, ink, 0, b.menu->titleEncoding);
        }
    }
    GDI_LEAVE(&sBarView->gdi, &save);
    PLAT_COMP_INVAL(sBarView->window, nullptr);
}

uint32_t barHook(CPVIEW *, uint16_t msg, void *, void *)
{
    if (msg == CP_VIEW_M_DRAW) drawBarContent();
    return 0;
}

}  // namespace

void MM_DRAW_BAR(void)
{
    if (ap.flags & CP_AP_F_FACELESS) return;
    if (!barViewLive()) {
        // The view is made only once there is a menu to show. When it exists already, an empty bar
        // is still drawn, which wipes the old titles.
        if (sBar.empty()) return;   // nothing to show yet
        sBarView = CP_VIEW_NEW(0, CP_VIEW_K_FRONT | CP_VIEW_K_PLAIN | CP_VIEW_K_OWNERASE, barHook, nullptr);
        if (!sBarView) return;
        const PLAT_RECT d = PLAT_COMP_GET_DESKTOP();
        CP_VIEW_SET_SIZE(sBarView, int16_t(d.right - d.left), MM_BAR_HEIGHT, 0);
        CP_VIEW_SET_POS_EXTENDED(sBarView, d.left, d.top, 0);
        if (sBarView->window) PLAT_COMP_SET_STYLE(sBarView->window, PLAT_SURF_MENUBAR);
        CP_VIEW_SHOW(sBarView);
    }
    drawBarContent();
}

void MM_HILITE(int16_t id)
{
    // Does not create the view: if there is no live bar view the id is only remembered and shows
    // at the next drawing.
    if (id == sHilite) return;
    sHilite = id;
    drawBarContent();
}

int16_t MM_HILITED(void) { return sHilite; }

int32_t MM_TITLE_RECT(int16_t id, CP_RECT *out)
{
    const PLAT_RECT d = PLAT_COMP_GET_DESKTOP();
    for (const TitleBox &b : titleBoxes())
        if (b.menu->id == id) {
            if (out) *out = {d.top, int16_t(d.left + b.left), int16_t(d.top + MM_BAR_HEIGHT), int16_t(d.left + b.right)};
            return 1;
        }
    return 0;
}

/* ---- tracking ------------------------------------------------------------------- */

namespace {

// One open menu on screen. rect must match the place and size of view, because hit testing uses
// rect alone; hot is the highlighted item, 0 for none.
struct Level {
    MM_MENU *menu;
    CPVIEW *view;
    CP_RECT rect;   // global
    int16_t hot;
};

struct Track {
    bool bar = false;         // started in the menu bar
    int32_t title = -1;       // open title of the bar
    std::vector<Level> levels;
    std::vector<PLAT_EVENT> deferred;
    bool down = false;        // the button is down
    bool released = false;    // the opening click was released
    bool visited = false;     // the mouse highlighted an item
    bool done = false;
    uint32_t result = 0;
};
Track *sTrack;

uint32_t levelHook(CPVIEW *view, uint16_t msg, void *, void *)
{
    // Finds the level by its view. A new menu may be shown before run has set sTrack, and then
    // nothing is drawn here, which is why openLevel also draws the menu itself.
    if (msg != CP_VIEW_M_DRAW || !sTrack) return 0;
    for (const Level &l : sTrack->levels)
        if (l.view == view) drawMenu(view, l.menu, l.hot);
    return 0;
}

void closeFrom(Track &t, size_t level)
{
    // Closes from the deepest level upwards, so levels always form an unbroken chain from the
    // first menu. Level 0 closes everything.
    while (t.levels.size() > level) {
        CP_VIEW_KILL(t.levels.back().view);
        t.levels.pop_back();
    }
}

// Opens a menu with its top left at (top, left), kept on the desktop.
bool openLevel(Track &t, MM_MENU *menu, int16_t top, int16_t left, int16_t altLeft)
{
    if (!menu) return false;
    MM_CALC_SIZE(menu);
    const PLAT_RECT d = PLAT_COMP_GET_DESKTOP();
    const int16_t w = menu->width, h = menu->height;
    // A submenu that does not fit on the right flips to the left of its parent: with the desktop
    // ending at 1000 and a parent from 800 to 950, a submenu 120 wide would end at 1068, so it
    // goes to 802 - 120 = 682. Without an alternative (-1) the menu is pushed in to 880.
    if (left + w > d.right) left = altLeft >= 0 ? int16_t(altLeft - w) : int16_t(d.right - w);
    // The left and top limits are applied after the right and bottom ones, so a menu larger than
    // the desktop still shows its top left corner.
    if (left < d.left) left = d.left;
    if (top + h > d.bottom) top = int16_t(d.bottom - h);
    if (top < d.top) top = d.top;
    CPVIEW *v = CP_VIEW_NEW(0, CP_VIEW_K_FRONT | CP_VIEW_K_PLAIN | CP_VIEW_K_OWNERASE, levelHook, nullptr);
    if (!v) return false;
    CP_VIEW_SET_SIZE(v, w, h, 0);
    CP_VIEW_SET_POS_EXTENDED(v, left, top, 0);
    // The level is entered before the view is shown, so that a draw message sent while showing can
    // find it.
    t.levels.push_back({menu, v, CP_RECT{top, left, int16_t(top + h), int16_t(left + w)}, 0});
    CP_VIEW_SHOW(v);
    drawMenu(v, menu, 0);
    return true;
}

void setHot(Track &t, size_t level, int16_t item)
{
    Level &l = t.levels[level];
    if (l.hot == item) return;
    l.hot = item;
    drawMenu(l.view, l.menu, item);
}

// Null also when no inserted menu has the id, and release and key then treat the item as an
// ordinary one that can be chosen.
MM_MENU *submenuOf(const Level &l, int16_t item)
{
    const MM_ITEM *it = itemOf(l.menu, item);
    return it && isHier(*it) ? MM_GET_HANDLE(int16_t(it->mark)) : nullptr;
}

// Opens the submenu of the level's hot item as the next level.
void openSubmenu(Track &t, size_t level)
{
    closeFrom(t, level + 1);
    const Level &l = t.levels[level];
    MM_MENU *sub = submenuOf(l, l.hot);
    if (!sub) return;
    CP_RECT r;
    MM_ITEM_RECT(l.menu, l.hot, l.rect.top, l.rect.left, &r);
    // Raising the top by the padding puts the submenu's first item level with the parent item, and
    // the two menus overlap by two pixels. The arguments are passed by value; l must not be used
    // afterwards, because openLevel can move the levels in memory.
    openLevel(t, sub, int16_t(r.top - kPadV), int16_t(l.rect.right - 2), int16_t(l.rect.left + 2));
}

void openTitle(Track &t, int32_t index)
{
    const std::vector<TitleBox> boxes = titleBoxes();
    if (index < 0 || size_t(index) >= boxes.size()) return;
    closeFrom(t, 0);
    t.title = index;
    MM_HILITE(boxes[size_t(index)].menu->id);
    const PLAT_RECT d = PLAT_COMP_GET_DESKTOP();
    openLevel(t, boxes[size_t(index)].menu, int16_t(d.top + MM_BAR_HEIGHT), int16_t(d.left + boxes[size_t(index)].left), -1);
}

int32_t titleAt(CP_POINT pt)
{
    const PLAT_RECT d = PLAT_COMP_GET_DESKTOP();
    // Two different misses: -2 means outside the bar, -1 means in the bar but on no title. Callers
    // rely on the difference.
    if (pt.v < d.top || pt.v >= d.top + MM_BAR_HEIGHT) return -2;   // not in the bar
    const std::vector<TitleBox> boxes = titleBoxes();
    for (size_t i = 0; i < boxes.size(); i++)
        if (pt.h >= d.left + boxes[i].left && pt.h < d.left + boxes[i].right) return int32_t(i);
    return -1;
}

int16_t itemAt(const Level &l, CP_POINT pt)
{
    if (!DRW_POINT_IN_RECT(l.rect, pt)) return 0;
    for (int16_t i = 1; i <= MM_COUNT_ITEMS(l.menu); i++) {
        CP_RECT r;
        MM_ITEM_RECT(l.menu, i, l.rect.top, l.rect.left, &r);
        // Separators and disabled items count as no item, so passing over one removes the
        // highlight.
        if (pt.v >= r.top && pt.v < r.bottom) return selectable(l.menu, i) ? i : 0;
    }
    return 0;
}

int32_t levelAt(const Track &t, CP_POINT pt)
{
    // Searches from the deepest level, because a submenu lies over the edge of its parent and must
    // win there.
    for (int32_t i = int32_t(t.levels.size()) - 1; i >= 0; i--)
        if (DRW_POINT_IN_RECT(t.levels[size_t(i)].rect, pt)) return i;
    return -1;
}

void follow(Track &t, CP_POINT pt)
{
    if (t.bar) {
        const int32_t ti = titleAt(pt);
        if (ti >= 0 && ti != t.title) {
            openTitle(t, ti);
            return;
        }
        // Within the bar, the open title or an empty stretch changes nothing, so the open menu
        // stays.
        if (ti != -2) return;
    }
    const int32_t L = levelAt(t, pt);
    if (L < 0) {
        // Outside all menus the last level loses its highlight, except on an item that has a
        // submenu.
        if (!t.levels.empty() && !submenuOf(t.levels.back(), t.levels.back().hot)) setHot(t, t.levels.size() - 1, 0);
        return;
    }
    const int16_t item = itemAt(t.levels[size_t(L)], pt);
    if (item) t.visited = true;
    // Coming back to the item whose submenu is open keeps that submenu open instead of closing and
    // reopening it.
    if (item == t.levels[size_t(L)].hot) {
        if (size_t(L) + 1 < t.levels.size() && !submenuOf(t.levels[size_t(L)], item)) closeFrom(t, size_t(L) + 1);
        return;
    }
    closeFrom(t, size_t(L) + 1);
    setHot(t, size_t(L), item);
    if (submenuOf(t.levels[size_t(L)], item)) openSubmenu(t, size_t(L));
}

void finish(Track &t, uint32_t result)
{
    t.result = result;
    t.done = true;
}

// The choice at a release; false when the menu stays open.
void release(Track &t, CP_POINT pt)
{
    const bool first = !t.released;
    t.released = true;
    const int32_t L = levelAt(t, pt);
    if (L >= 0) {
        const Level &l = t.levels[size_t(L)];
        const int16_t item = itemAt(l, pt);
        // The result carries the menu id above the item: item 3 of menu 129 is 0x00810003. The
        // casts to 16 bits keep a negative id or item from spilling into the other bits.
        if (item && !submenuOf(l, item)) return finish(t, (uint32_t(uint16_t(l.menu->id)) << 16) | uint16_t(item));
        if (item) return;   // a submenu's item: open, choose in it
    }
    // A plain click opens a menu and leaves it open: the first release ends nothing if it is on a
    // title or, for a pop-up, if no item was highlighted by the mouse yet. Pressing, dragging and
    // releasing elsewhere closes it.
    if (first && (t.bar ? titleAt(pt) >= 0 : !t.visited)) return;
    finish(t, 0);
}

void press(Track &t, CP_POINT pt)
{
    if (t.bar) {
        const int32_t ti = titleAt(pt);
        // A press on the title that is already open closes the menu; on another title, follow
        // opens that one.
        if (ti >= 0 && ti == t.title) return finish(t, 0);
        if (ti >= 0) return follow(t, pt);
    }
    if (levelAt(t, pt) < 0) return finish(t, 0);
    follow(t, pt);
}

int16_t stepItem(const Level &l, int16_t dir)
{
    const int16_t n = MM_COUNT_ITEMS(l.menu);
    int16_t i = l.hot;
    // At most one round through the menu, so a menu with nothing to select ends the loop and keeps
    // the old highlight. With nothing highlighted, up starts at the last item and down at the
    // first.
    for (int16_t k = 0; k < n; k++) {
        i = int16_t(i + dir);
        if (i < 1) i = n;
        if (i > n) i = 1;
        if (selectable(l.menu, i)) return i;
    }
    return l.hot;
}

void key(Track &t, uint16_t k)
{
    // There may be no open menu when tracking began on an empty part of the bar; any key then ends
    // it.
    if (t.levels.empty()) return finish(t, 0);
    const size_t last = t.levels.size() - 1;
    Level &l = t.levels[last];
    switch (k) {
    case 30:   // up
    case 31:   // down
        setHot(t, last, stepItem(l, k == 31 ? 1 : -1));
        break;
    case 29:   // right
        if (submenuOf(l, l.hot)) {
            openSubmenu(t, last);
            // The level is fetched again by index, since opening it can move the vector and leave
            // l dangling. The size test covers a submenu that could not be opened.
            if (t.levels.size() > last + 1) setHot(t, last + 1, stepItem(t.levels[last + 1], 1));
        } else if (t.bar && !titleBoxes().empty()) {
            openTitle(t, (t.title + 1) % int32_t(titleBoxes().size()));
        }
        break;
    case 28:   // left
        if (last > 0) {
            closeFrom(t, last);
        } else if (t.bar && !titleBoxes().empty()) {
            const int32_t n = int32_t(titleBoxes().size());
            // Adding n before the subtraction keeps the value from going negative: with 4 titles,
            // left from title 0 gives (0 + 4 - 1) % 4 = 3.
            openTitle(t, (t.title + n - 1) % n);
        }
        break;
    case 3:    // enter
    case 13:   // return
        if (!l.hot) return finish(t, 0);
        if (submenuOf(l, l.hot)) {
            openSubmenu(t, last);
            if (t.levels.size() > last + 1) setHot(t, last + 1, stepItem(t.levels[last + 1], 1));
            break;
        }
        return finish(t, (uint32_t(uint16_t(l.menu->id)) << 16) | uint16_t(l.hot));
    case 27:   // escape
        return finish(t, 0);
    default:
        break;
    }
}

uint32_t run(Track &t)
{
    // Kept and put back at the end, so a tracking loop started inside another one returns the
    // outer loop its state.
    Track *outer = sTrack;
    sTrack = &t;
    PLAT_COMP_PRESENT();
    while (!t.done) {
        // Shutting down ends the tracking with no choice. A wait without an event comes back here,
        // so this is tested even when the user does nothing.
        if (!gMACOS || gMACOS->quit || !ap.running) {
            finish(t, 0);
            break;
        }
        PLAT_EVENT ev;
        if (!gPLAT_DISPLAY->wait || !gPLAT_DISPLAY->wait(0.25, &ev)) continue;
        const CP_POINT pt{ev.v, ev.h};
        switch (ev.kind) {
        case PLAT_EV_MOUSE_MOVE:
            ap.mouse = pt;
            follow(t, pt);
            break;
        case PLAT_EV_MOUSE_DOWN:
            ap.mouse = pt;
            t.down = true;
            press(t, pt);
            break;
        case PLAT_EV_MOUSE_UP:
            ap.mouse = pt;
            // This loop takes the release itself, so the input layer has to be told that the
            // button is up. A button number of 0 is reported as button 1.
            _MacMouseUp(ev.button ? ev.button : 1);
            t.down = false;
            release(t, pt);
            break;
        case PLAT_EV_KEY_DOWN:
        case PLAT_EV_KEY_REPEAT:
            key(t, ev.keyCode);
            break;
        case PLAT_EV_MODIFIERS:
            _Mac_Carbon_KeyModifiers(ev.modifiers);
            break;
        case PLAT_EV_KEY_UP:
        case PLAT_EV_TEXT:
        case PLAT_EV_WHEEL:
        case PLAT_EV_WAKE:
        case PLAT_EV_NONE:
            break;
        default:   // for the event loop, after the menu
            t.deferred.push_back(ev);
            break;
        }
        PLAT_COMP_PRESENT();
    }
    // The views are closed before the deferred events are posted, and those go back in the order
    // they came.
    closeFrom(t, 0);
    sTrack = outer;
    for (const PLAT_EVENT &e : t.deferred) PLAT_POST_EVENT(e);
    PLAT_COMP_PRESENT();
    return t.result;
}

}  // namespace

uint32_t MM_MENU_SELECT(CP_POINT where)
{
    if ((ap.flags & CP_AP_F_FACELESS) || !barViewLive() || titleAt(where) == -2) return 0;
    Track t;
    t.bar = true;
    t.down = true;
    // A press on an empty part of the bar opens nothing but still starts tracking, so the mouse
    // can be dragged to a title.
    const int32_t ti = titleAt(where);
    if (ti >= 0) openTitle(t, ti);
    if (t.levels.empty() && ti >= 0) return 0;   // the menu could not be shown
    const uint32_t r = run(t);
    // After a choice the title stays lit, and the caller turns it off with MM_HILITE(0) when the
    // command is done.
    if (!r) MM_HILITE(0);
    return r;
}

uint32_t MM_POPUP_SELECT(MM_MENU *menu, int16_t top, int16_t left, int16_t item)
{
    if (!menu || (ap.flags & CP_AP_F_FACELESS)) return 0;
    Track t;
    t.down = gMACOS && (gMACOS->buttons[0] || gMACOS->buttons[1] || gMACOS->buttons[2]);
    CP_RECT r;
    // Measured from 0, r.top is the item's offset in the menu; moving the menu up by it places the
    // item at the given point. With an offset of 20 and top 100 the menu starts at 80. An item
    // that does not exist falls through to the plain placement.
    if (item && MM_ITEM_RECT(menu, item, 0, 0, &r)) {
        top = int16_t(top - r.top);
    } else {
        top = int16_t(top + 1);
        left = int16_t(left + 1);
        item = 0;
    }
    if (!openLevel(t, menu, top, left, -1)) return 0;
    if (selectable(menu, item)) setHot(t, 0, item);
    // With no button held there is no opening click to be released, so the first release already
    // counts as a choice or closes the menu.
    t.released = !t.down;
    return run(t);
}

void MM_RESET(void)
{
    // The view goes first and the lists are emptied before the menus are deleted, so nothing can
    // draw a deleted menu. Every MM_MENU and MM_BAR pointer handed out earlier is invalid after
    // this call.
    if (barViewLive()) CP_VIEW_KILL(sBarView);
    sBarView = nullptr;
    sBar.clear();
    sHier.clear();
    sHilite = 0;
    for (MM_BAR *b : sBars) delete b;
    sBars.clear();
    for (MM_MENU *m : sAll) delete m;
    sAll.clear();
}
