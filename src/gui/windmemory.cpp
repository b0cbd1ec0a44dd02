/*
 * windmemory.cpp -- remembered window positions and row-view column
 * layouts (see windmemory.h).
 *
 * Both arrays are pointer blocks of whole records in host order; the
 * preference files hold the same records big-endian. A record is only
 * appended, never removed, while the program runs.
 */
#include "gui/windmemory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/memory.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/compositor.h"

// Keeps two growing tables, one for where windows were left and one for how list columns were
// arranged, and carries them across restarts. _CP_WIND_MEMORY_INIT frees and replaces both arrays,
// so it has to run before anything is remembered; _CP_WIND_MEMORY_WRITE_ALL writes and frees them
// at the end. In between, the remember and save calls look a record up by the window's identity
// and append one when there is none, and the restore and apply calls use the same keys to put the
// state back. Appending can move an array, so a record pointer holds just until the next append.
CP_AUTOPOSI *gAUTOPOSI;
uint16_t gNUMAUTOPOSI;
CP_AUTOROVI *gAUTOROVI;
uint16_t gNUMAUTOROVI;

// The leading octal escape is the length byte of a length-prefixed string: \016 is 14, the length
// of the name, and \022 below is 18. A changed name needs a changed byte.
static const uint8_t kPosiKey[] = "\016Desktop Layout";
static const uint8_t kRoviKey[] = "\022Listview Layouts 2";
// View-kind bits that take part in matching a window to its record. Filling and looking up must
// use the same mask, or stored kinds could fail to match.
static constexpr uint32_t kLayerMask = 0x1e38;

// Single-byte flags and the title read the same in both orders and are left alone. A wider field
// added to the record has to be added here too, or it would reach the disk in host order.
void CP_AUTOPOSI_SWAP(CP_AUTOPOSI *r)
{
    r->classID = CORE_BE(r->classID);
    r->dlogID = CORE_BE(r->dlogID);
    r->kind = CORE_BE(r->kind);
    r->top = CORE_BE(r->top);
    r->left = CORE_BE(r->left);
    r->height = CORE_BE(r->height);
    r->width = CORE_BE(r->width);
}

void CP_AUTOROVI_SWAP(CP_AUTOROVI *r)
{
    r->classID = CORE_BE(r->classID);
    r->index = CORE_BE(r->index);
    r->version = CORE_BE(r->version);
    r->pane = CORE_BE(r->pane);
    r->columns = CORE_BE(r->columns);
    r->slotCount = CORE_BE(r->slotCount);
    for (uint16_t &s : r->slots) s = CORE_BE(s);
}

// Without a behaviour record every flag reads as off, and CP_WIND_AUTOPOSI_RESTORE then does
// nothing.
static uint32_t windowFlags(void)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    return b ? b->windowFlags : 0;
}

// Appends a zero-filled record to a pointer-block array; null when full
// or out of memory (only that record is lost).
template <class R> static R *append(R **array, uint16_t *count)
{
    // The count is 16 bits wide: one more record at 65535 would wrap it to 0 and lose the whole
    // table from view.
    if (*count == 0xFFFF) return nullptr;
    if (!MEM_SET_SIZE_PTR(array, uint32_t((*count + 1) * sizeof(R)))) return nullptr;
    R *r = &(*array)[*count];
    // The zero fields are written to disk with the rest, so they are cleared here. The count goes
    // up after this, which keeps it in step with the table when the resize fails.
    std::memset(static_cast<void *>(r), 0, sizeof(R));
    (*count)++;
    return r;
}

/* ---------------------------------------------------------------- positions */

CP_AUTOPOSI *_CP_WIND_AUTOPOSI_FIND(CPWIND *window)
{
    if (!window || !window->view) return nullptr;
    const CPVIEW *v = window->view;
    const uint32_t kind = v->kind & kLayerMask;
    for (uint16_t i = 0; i < gNUMAUTOPOSI; i++) {
        CP_AUTOPOSI &r = gAUTOPOSI[i];
        // A per-title window is known by class and title together. Others go by layer bits plus
        // class, or by DLOG id when at least one side has no class. For a window of class 7 with
        // DLOG 300, a record of class 0 with DLOG 300 matches, while one of class 5 with DLOG 300
        // does not. The first match wins.
        if (v->kind & CP_VIEW_K_PERTITLE) {
            if (r.classID == window->classID && STR_COMPARE(r.title, v->title) == 0) return &r;
        } else if (r.kind == kind && ((window->classID && r.classID == window->classID) ||
                                      (r.dlogID == v->dialogID && !(r.classID && window->classID)))) {
            // Two classes never share a place through a common (or no) DLOG.
            return &r;
        }
    }
    return nullptr;
}

// The window is not looked at: the caller has to fill in the blank record, identity included.
CP_AUTOPOSI *_CP_WIND_AUTOPOSI_ADD(CPWIND *) { return append(&gAUTOPOSI, &gNUMAUTOPOSI); }

void CP_WIND_AUTOPOSI_REMEMBER(CPWIND *window)
{
    // Nobody saw a window of an unseen desktop: its place stays as it was.
    if (!window || !window->view || (window->view->kind & CP_VIEW_K_NOREMEMBER) || PLAT_COMP_IS_UNSEEN()) return;
    CP_AUTOPOSI *r = _CP_WIND_AUTOPOSI_FIND(window);
    if (!r) r = _CP_WIND_AUTOPOSI_ADD(window);
    if (!r) return;
    CPVIEW *v = window->view;
    // The identity is written again even on a record that was found: one matched by DLOG id alone
    // may have had class 0 and now takes the window's class.
    r->classID = window->classID;
    r->dlogID = v->dialogID;
    r->kind = v->kind & kLayerMask;
    r->restoreVisibility = !(v->kind & CP_VIEW_K_DIALOG) && !(window->flags & CP_WIND_F_NOVISREM);
    r->visible = CP_VIEW_IS_VISIBLE(v) ? 1 : 0;
    r->minimized = CP_VIEW_IS_MINIMIZED(v) ? 1 : 0;
    std::memset(r->title, 0, sizeof r->title);
    // The field has room for a length byte and 63 more; posiReadsWell drops a record with a larger
    // length byte at the next start.
    r->title[0] = std::min<uint8_t>(v->title[0], 63);
    std::memcpy(r->title + 1, v->title + 1, r->title[0]);
    CP_VIEW_GET_POS(v, &r->left, &r->top);
    CP_VIEW_GET_SIZE(v, &r->width, &r->height);
}

void CP_WIND_AUTOPOSI_REMEMBER_ALL(void)
{
    // The active window last: its geometry wins where two share a record.
    for (int pass = 0; pass < 2; pass++)
        for (CPWIND *w = gWINDLIST; w; w = w->next)
            if (w->view && !(w->flags & CP_WIND_F_PANE) && CP_VIEW_IS_VISIBLE(w->view) &&
                (CP_VIEW_IS_ACTIVE(w->view) ? 1 : 0) == pass)
                CP_WIND_AUTOPOSI_REMEMBER(w);
}

// Returns 0 with position and size untouched when restoring is off or nothing is remembered, and 1
// once a record has been used.
int32_t CP_WIND_AUTOPOSI_RESTORE(CPWIND *window)
{
    if (!window || !window->view || !(windowFlags() & CP_APBE_WF_RESTORE_POS)) return 0;
    // Cleared before the lookup, so a window without a record loses the flag too; with restoring
    // off it stays.
    window->flags &= ~CP_WIND_F_NOTSHOWN;
    const CP_AUTOPOSI *r = _CP_WIND_AUTOPOSI_FIND(window);
    if (!r) return 0;
    const CP_AUTOPOSI rec = *r;   // a hook below may add records (and move the array)
    CPVIEW *v = window->view;
    // Toolbars and windows that are not remembered keep their place; just the visibility step at
    // the end applies to them.
    if (!(v->kind & (CP_VIEW_K_TOOLBAR_T | CP_VIEW_K_TOOLBAR_B | CP_VIEW_K_NOREMEMBER))) {
        int16_t top = rec.top, left = rec.left;
        uint16_t height = rec.height, width = rec.width;
        // A second window of the kind would otherwise land exactly on the first. Per-title windows
        // skip this, as their record belongs to one title.
        CPWIND *other = (v->kind & CP_VIEW_K_PERTITLE)
                            ? nullptr
                            : CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(window->classID, v->dialogID, v->kind);
        if (other && other != window && other->view) {
            // Cascade from the frontmost window of the kind, with its size.
            CP_VIEW_GET_POS(other->view, &left, &top);
            CP_VIEW_GET_SIZE(other->view, &width, &height);
            // The offset is this window's own frame: with the other at left 100, top 80 and a
            // frame of 8 and 24, the new one goes to 108, 104.
            left = int16_t(left + v->frameLeft);
            top = int16_t(top + v->frameTop);
            if (v->kind & CP_VIEW_K_GROW) {
                CP_RECT d{};
                CP_DESKTOP_GET_RECT(&d);
                // A desktop right edge of 1920 with frameRight 8 gives a limit of 1912, so a
                // window 600 wide at left 1500 is cut to 412. The max with 0 covers a cascade that
                // has walked past the edge, where a negative difference would turn into a huge
                // unsigned width.
                const int32_t maxRight = d.right - v->frameRight, maxBottom = d.bottom - v->frameBottom;
                if (left + width > maxRight) width = uint16_t(std::max(0, maxRight - left));
                if (top + height > maxBottom) height = uint16_t(std::max(0, maxBottom - top));
            }
        }
        v->zoomState = 3;
        CP_VIEW_SET_POS_EXTENDED(v, left, top, 1);
        v->zoomPos[3] = {top, left};
        if (v->kind & (CP_VIEW_K_ZOOM | CP_VIEW_K_GROW)) {
            CP_VIEW_SIZE_REC size{int16_t(height), int16_t(width)};
            v->zoomSize[3] = size;
            // The view's hook is asked first, and a non-zero return means it has dealt with the
            // size. It gets a pointer, so after a return of 0 a change it made to the record is
            // what CP_VIEW_SET_SIZE applies; zoomSize[3] keeps the size from before.
            if (!(v->hook && v->hook(v, CP_VIEW_M_SIZE, &size, v->hookData)))
                CP_VIEW_SET_SIZE(v, size.width, size.height, 0);
            // The hook or the resize may have closed the window, and v must not be touched after
            // that. The answer is still 1, as a record was used.
            if (!CP_WIND_EXISTS(window)) return 1;
            CP_VIEW_MINIMIZE(v, rec.minimized);
        }
    }
    // Dialogs are shown whatever was stored. Another window is left unshown when its record keeps
    // visibility and says it was hidden.
    if ((v->kind & CP_VIEW_K_DIALOG) || !rec.restoreVisibility || rec.visible) CP_VIEW_SHOW(v);
    return 1;
}

void CP_WIND_AUTOPOSI_RESTORE_ALL(void)
{
    for (CPWIND *w = gWINDLIST; w;) {
        // Read before the restore, which can run a hook that closes w. If next itself has gone,
        // the chain cannot be followed and the walk ends.
        CPWIND *next = w->next;
        if (w->view && !(w->flags & CP_WIND_F_PANE) && CP_VIEW_IS_VISIBLE(w->view)) CP_WIND_AUTOPOSI_RESTORE(w);
        if (next && !CP_WIND_EXISTS(next)) break;
        w = next;
    }
}

/* ---------------------------------------------------------------- row-view layouts */

// 0 for an ordinary window; for a pane, its 1-based place in its container.
static uint16_t paneNumber(const CPWIND *w)
{
    // A pane without a container, or not found in it, also gets 0 and is then matched like an
    // ordinary window of its class.
    if (!(w->flags & CP_WIND_F_PANE) || !w->owningContainer) return 0;
    const auto *c = static_cast<const CPPANE *>(w->owningContainer);
    for (uint16_t i = 0; i < c->count; i++)
        if (c->panes[i].window == w) return uint16_t(i + 1);
    return 0;
}

// The column layout calls of the element's kind (row views), or null
// when the kind keeps none: layouts are then neither saved nor applied.
static const CP_ELEMENT_ROWS *layoutOf(const CPELEMENT *e)
{
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_OF(e);
    return d && d->rows && d->rows->layoutGet && d->rows->layoutSet ? d->rows : nullptr;
}

void _CP_WIND_AUTOROVI_SAVE_ONE(CPWIND *window, CPELEMENT *rv)
{
    const CP_ELEMENT_ROWS *k = layoutOf(rv);
    if (!window || !k || !window->classID) return;
    uint16_t columns = 0, slots[60] = {0};
    int16_t header = 0;
    if (!k->layoutGet(rv, &columns, &header, slots)) return;
    const uint16_t pane = paneNumber(window);
    CP_AUTOROVI *r = nullptr;
    for (uint16_t i = 0; i < gNUMAUTOROVI && !r; i++) {
        CP_AUTOROVI &x = gAUTOROVI[i];
        // The column count is part of the key: a list that gains a column starts a new record, and
        // the old one stays for when the count returns.
        if (x.classID == window->classID && x.index == int16_t(rv->index) && x.columns == columns && x.pane == pane)
            r = &x;
    }
    if (!r) {
        r = append(&gAUTOROVI, &gNUMAUTOROVI);
        if (!r) return;
        r->classID = window->classID;
        r->index = int16_t(rv->index);
        // roviReadsWell tests version and slotCount at the next start; a record without these
        // values would be dropped.
        r->version = CP_AUTOROVI_VERSION;
        r->pane = pane;
        r->columns = columns;
        r->slotCount = CP_AUTOROVI_SLOTS;
    }
    std::memcpy(r->slots, slots, sizeof r->slots);
}

void _CP_WIND_AUTOROVI_APPLY_ONE(CPWIND *window, CPELEMENT *rv)
{
    const CP_ELEMENT_ROWS *k = layoutOf(rv);
    if (!window || !k || !window->classID) return;
    uint16_t columns = 0, slots[60] = {0};
    int16_t header = 0;
    // Called for the current column count and the header value; the slots it fills in are not used
    // here.
    if (!k->layoutGet(rv, &columns, &header, slots)) return;
    const uint16_t pane = paneNumber(window);
    for (uint16_t i = 0; i < gNUMAUTOROVI; i++) {
        const CP_AUTOROVI &x = gAUTOROVI[i];
        if (x.classID != window->classID || x.index != int16_t(rv->index) || x.pane != pane || x.columns != columns)
            continue;
        if (header) k->layoutSet(rv, x.slots);
        return;
    }
}

void _CP_WIND_AUTOROVI_SAVE(CPWIND *window)
{
    if (!window || !window->classID) return;
    for (CPELEMENT *e = window->elements; e; e = e->next)
        if (layoutOf(e)) _CP_WIND_AUTOROVI_SAVE_ONE(window, e);
}

void _CP_WIND_AUTOROVI_APPLY(CPWIND *window)
{
    if (!window || !window->classID) return;
    for (CPELEMENT *e = window->elements; e; e = e->next)
        if (layoutOf(e)) _CP_WIND_AUTOROVI_APPLY_ONE(window, e);
}

/* ---------------------------------------------------------------- start and exit */

static bool posiReadsWell(const CP_AUTOPOSI &r) { return r.title[0] <= 63 && r.height <= 0x7FFF && r.width <= 0x7FFF; }

static bool roviReadsWell(const CP_AUTOROVI &r)
{
    return r.version == CP_AUTOROVI_VERSION && r.slotCount == CP_AUTOROVI_SLOTS && r.columns <= CP_AUTOROVI_SLOTS;
}

// A whole preference record as an array of records in host order, at most
// 65535 of them. Records that do not read well are dropped and the others
// kept; the file is then kept aside with a message.
template <class R>
static void readAll(const uint8_t *key, R **array, uint16_t *count, void (*swap)(R *), bool (*readsWell)(const R &))
{
    MEM_DISPOSE_PTR(array);
    *count = 0;
    CP_FSSPEC folder{};
    if (!FT_GET_SETTINGS_FOLDER(&folder) && !FT_GET_SYSTEM_PATH(2, &folder, nullptr)) return;
    void *whole = nullptr;
    // The cap keeps the number of records within the 16-bit count: 65535 records of 104 bytes are
    // 6815640 bytes.
    const int32_t status = FT_PREFS_READ_EX(nullptr, uint64_t(0xFFFF) * sizeof(R), key, nullptr, 0, &whole, &folder);
    if (!whole) return;
    // The division leaves out a partial record at the end: 250 bytes of 104-byte records give n =
    // 2 with 42 bytes over, and that remainder alone counts as damage below.
    const uint32_t size = MEM_GET_SIZE_PTR(whole), n = size / sizeof(R);
    auto *records = static_cast<R *>(whole);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The swap comes first because readsWell judges host-order values.
        swap(&records[i]);
        // Good records move down over dropped ones in the same block. Since kept is at most i, no
        // unread record is overwritten; with the middle one of three bad, the third lands in slot
        // 1.
        if (readsWell(records[i])) records[kept++] = records[i];
    }
    // A file too long was set aside by the read already.
    if ((kept < n || size % sizeof(R)) && status != 3) {
        const std::string detail = std::to_string(kept) + " of " + std::to_string(n) + " records kept";
        FT_PREFS_KEEP_ASIDE(key, nullptr, 0, &folder, "Settings file damaged", detail.c_str());
    }
    if (kept == 0) {
        MEM_DISPOSE_PTR(&whole);
        return;
    }
    MEM_SET_SIZE_PTR(&whole, kept * uint32_t(sizeof(R)));
    *array = static_cast<R *>(whole);
    *count = uint16_t(kept);
}

template <class R> static void writeAll(const uint8_t *key, R **array, uint16_t *count, void (*swap)(R *))
{
    CP_FSSPEC folder{};
    const bool settings = FT_GET_SETTINGS_FOLDER(&folder) != 0;
    const uint32_t size = uint32_t(*count) * sizeof(R);
    // The swap works on a copy. If the copy cannot be made nothing is written and the table is
    // just freed; an empty table is still written, with a null pointer and size 0.
    R *disk = size ? static_cast<R *>(MEM_COPY_MEM(*array, size, MEM_F_ALLOC)) : nullptr;
    if (!size || disk) {
        for (uint16_t i = 0; i < *count; i++) swap(&disk[i]);
        FT_PREFS_WRITE(disk, size, key, nullptr, 0, settings ? &folder : nullptr);
    }
    MEM_DISPOSE_PTR(&disk);
    MEM_DISPOSE_PTR(array);
    *count = 0;
}

void _CP_WIND_MEMORY_WRITE_ALL(void)
{
    writeAll(kPosiKey, &gAUTOPOSI, &gNUMAUTOPOSI, CP_AUTOPOSI_SWAP);
    writeAll(kRoviKey, &gAUTOROVI, &gNUMAUTOROVI, CP_AUTOROVI_SWAP);
}

void _CP_WIND_MEMORY_INIT(void)
{
    readAll(kPosiKey, &gAUTOPOSI, &gNUMAUTOPOSI, CP_AUTOPOSI_SWAP, posiReadsWell);
    readAll(kRoviKey, &gAUTOROVI, &gNUMAUTOROVI, CP_AUTOROVI_SWAP, roviReadsWell);
}
