/*
 * prefpanels.cpp -- the preference-panel dialog's description, its panels
 * and the placement of the dialog's own elements.
 */
#include "gui/prefpanels.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"

// Builds the PP_DIALOG description step by step and works out where the dialog's parts go. PP_INIT
// gives a zeroed record, PP_ADD_PANEL loads a panel's item list and keeps the largest right and
// bottom edges in widest and tallest, and _PP_LAYOUT turns those two into the panel area, the list
// and the buttons. Panels therefore have to be added before the layout is worked out. The
// description owns the icons and item lists until PP_KILL releases them.
PP_DIALOG *PP_INIT(uint32_t, uint32_t, const uint8_t *title)
{
    auto *d = static_cast<PP_DIALOG *>(MEM_NEW_PTR(sizeof(PP_DIALOG), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return nullptr;
    if (title) STR_COPY_MAX(d->title, title, sizeof d->title - 1);
    return d;
}

void PP_ADD_STD_PREFS(PP_DIALOG *d)
{
    if (d) d->standardPanels = 1;
}

void PP_ADD_PANEL(PP_DIALOG *d, const uint8_t *name, int16_t ditlID, int16_t iconID, CP_WIND_HOOK hook,
                  void *refcon, uint32_t panelID)
{
    if (!d) return;
    // Loaded before the array grows, so a missing item list leaves the description unchanged; if
    // the growth fails, the list is released again.
    auto *items = static_cast<CP_DITL_ITEM *>(GET_RESOURCE(CP_FOURCC("DITL"), ditlID));
    if (!items) return;
    const int32_t at = int32_t(MEM_DB_OBJCOUNT(d->panels, sizeof(PP_PANEL)));
    if (!MEM_DB_ADD_AT_END(&d->panels, sizeof(PP_PANEL), MEM_F_ALLOC | MEM_F_CLEAR)) {
        DISPOSE_RESOURCE(items);
        return;
    }
    // Taken only after the growth, which may have moved the array to a new address.
    PP_PANEL &p = d->panels[at];
    p.icon = iconID ? GETCICON(iconID) : nullptr;
    if (name) STR_COPY_MAX(p.name, name, sizeof p.name - 1);
    p.ditlID = ditlID;
    p.hook = hook;
    p.refcon = refcon;
    p.crossedOut = 0;
    p.panelID = panelID;
    p.items = items;
    const uint32_t n = MEM_DB_OBJCOUNT(items, sizeof(CP_DITL_ITEM));
    for (uint32_t i = 0; i < n; i++) {
        if (items[i].bounds.right > d->widest) d->widest = items[i].bounds.right;
        if (items[i].bounds.bottom > d->tallest) d->tallest = items[i].bounds.bottom;
    }
    d->panelCount = int16_t(at + 1);
}

void PP_KILL(PP_DIALOG *d)
{
    if (!d) return;
    for (int16_t i = 0; i < d->panelCount; i++) {
        PP_PANEL &p = d->panels[i];
        if (p.icon) DISPOSECICON(p.icon);
        if (p.items) DISPOSE_RESOURCE(p.items);
    }
    MEM_DISPOSE_PTR(&d->panels);
    // d is a copy of the caller's pointer, so the caller's own still holds the old address and
    // must not be used again.
    MEM_DISPOSE_PTR(&d);
}

void _PP_APPEND_DITL(CPWIND *window, const CP_DITL_ITEM *items)
{
    if (window && items) CP_WIND_APPEND_DITL_EXTENDED(window, items, 0, 1);
}

void _PP_REMOVE_DITL(CPWIND *window)
{
    CP_WIND_REMOVE_DITL_EXTENDED(window, 0, PP_E_OK, 0);
}

/* ---- placement ------------------------------------------------------------ */

static CP_RECT frameOf(const CP_RECT &area)
{
    return {int16_t(area.top - 4), int16_t(area.left - 2), int16_t(area.bottom + 2), int16_t(area.right + 2)};
}

// Moves r to a new top (and left) keeping its size.
static void moveTo(CP_RECT &r, int16_t top, int16_t left)
{
    const int16_t h = int16_t(r.bottom - r.top), w = int16_t(r.right - r.left);
    r = {top, left, int16_t(top + h), int16_t(left + w)};
}

void _PP_LAYOUT(PP_DIALOG *d, const CP_RECT *content, CP_RECT rects[6], int16_t *width, int16_t *height)
{
    if (!d || !content || !rects) return;
    constexpr int16_t kRowHeight = 48;
    CP_RECT &ok = rects[0], &cancel = rects[1], &list = rects[2], &scroll = rects[3], &frame = rects[4],
            &appearance = rects[5];
    // The frame is computed twice: first for its top and right edge, which place the list, then
    // with the bottom that the list's height dictates. With tallest 300 and a grown area, 360 is
    // cut to 7 rows or 336, the list runs from 16 to 352, the area ends at 319, the frame at 321
    // and the buttons start at 334.
    CP_RECT area = {19, 12, int16_t(content->bottom - 47), int16_t(content->right - 140)};
    bool grown = false;
    if (d->tallest > area.bottom) {
        area.bottom = int16_t(d->tallest + 10);
        grown = true;
    }
    if (d->widest > area.right) area.right = int16_t(d->widest + 10);
    frame = frameOf(area);
    // The list beside the frame, cut to whole rows.
    const int16_t listHeight = grown ? int16_t(d->tallest + 60) : int16_t(240);
    list.top = int16_t(frame.top + 1);
    list.left = int16_t(frame.right + 11);
    list.right = int16_t(list.left + 100);
    list.bottom = int16_t(list.top + listHeight / kRowHeight * kRowHeight);
    // The bar's width has to be read before the next line overwrites the rectangle.
    const int16_t barWidth = int16_t(scroll.right - scroll.left);
    scroll = {list.top, list.right, list.bottom, int16_t(list.right + barWidth)};
    area.bottom = int16_t(list.bottom - 33);
    frame = frameOf(area);
    const int16_t buttonsTop = int16_t(frame.bottom + 13);
    // OK goes first, because Cancel is placed 15 to the left of its new left edge.
    moveTo(ok, buttonsTop, int16_t(frame.right - 3 - (ok.right - ok.left)));
    moveTo(cancel, buttonsTop, int16_t(ok.left - 15 - (cancel.right - cancel.left)));
    moveTo(appearance, buttonsTop, appearance.left);
    d->panelArea = area;
    int16_t w = int16_t(scroll.right + 10);
    const int16_t h = int16_t(scroll.bottom + 10);
    if (d->panelCount == 1) w = int16_t(frame.right + 10);   // no list
    if (width) *width = w;
    if (height) *height = h;
}

void _PP_FRAME_TITLE(const PP_DIALOG *d, uint8_t *out)
{
    if (!out) return;
    out[0] = 0;
    if (!d) return;
    // The buffer needs 64 bytes for the dialog's title; a panel name with its colon takes at most
    // 33.
    if (d->panelCount == 1) {
        STR_COPY(out, d->panels[0].name);
        static const uint8_t kColon[] = {1, ':'};
        STR_ADD(out, kColon);
    } else {
        STR_COPY(out, d->title);
    }
}
