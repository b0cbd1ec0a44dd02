/*
 * treeview.cpp -- N_TV: the tree view.
 *
 * Divisions, in order: the shared button icons; links and levels; the
 * rows array; items (add, delete, move, sort, find); properties; drawing;
 * clicks, drags and the context menu; the page's hook; creation.
 *
 * Every structural change goes links first, then N_TV_BUILD_ARRAY, then
 * the row view's row total. The busy flag is held around row-view calls
 * that come from the tree's own changes, so that the owner hears of the
 * selection (codes 5 and 6) only where the tree means it to.
 */
#include "controls/treeview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "core/core.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"

/* ---------------------------------------------------------------- shared button icons */

namespace {

// The folder icon is loaded by N_TV_NEW, the other two by buttonsAcquire.
constexpr int16_t kFolderIcon = 2042, kClosedIcon = 2043, kOpenIcon = 2044;
// Text numbers within N_TV_STRINGS for the two alerts, shown by refuseMove and openItem.
constexpr int16_t kRefusedText = 9, kOpenText = 10;
// Values of the key message's argument: the left key closes the selected item, the right key opens
// it.
constexpr uint32_t kLeftKey = 28, kRightKey = 29;

// Shared by the trees of the process and indexed by an item's open flag.
CP_CICON *sButtons[2];   // closed, open
// Trees now holding the icons: N_TV_NEW adds one, freeTree takes one away.
uint32_t sButtonUsers;

// The first tree loads both icons and later trees only raise the count. A failed load leaves a
// null entry, which the drawing hook skips.
void buttonsAcquire(void)
{
    if (sButtonUsers++ == 0) {
        sButtons[0] = GETCICON(kClosedIcon);
        sButtons[1] = GETCICON(kOpenIcon);
    }
}

void buttonsRelease(void)
{
    // The first test keeps an unmatched release from wrapping the unsigned count. The second
    // leaves the icons in place while another tree still uses them.
    if (sButtonUsers == 0 || --sButtonUsers) return;
    for (CP_CICON *&b : sButtons) {
        DISPOSECICON(b);
        b = nullptr;
    }
}

// Every message to the owner goes through here, with the item's user word, or 0 when there is no
// item. A tree without a proc behaves as if the owner had answered 1, so callers must choose what
// 1 means with that in mind: a drop then nests the item, while a remove request deletes nothing.
int32_t call(N_TV *t, int32_t code, N_TV_ITEM *item, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0)
{
    if (!t->proc) return 1;
    return t->proc(t, code, item, item ? item->userWord : 0, a, b, c, t->data);
}

template <class T> uintptr_t ptr(T *p) { return reinterpret_cast<uintptr_t>(p); }

/* ---------------------------------------------------------------- links and levels */

N_TV_ITEM **headRef(N_TV *t, N_TV_ITEM *parent) { return parent ? &parent->child : &t->firstRoot; }

// Carries a changed level down the subtree. The item's own level must be right before the call,
// because each child takes its parent's level plus one.
void renumber(N_TV_ITEM *item)
{
    for (N_TV_ITEM *c = item->child; c; c = c->next) {
        c->level = uint16_t(item->level + 1);
        renumber(c);
    }
}

// item lies in the subtree of root (root included).
bool inSubtree(const N_TV_ITEM *item, const N_TV_ITEM *root)
{
    // Climbs the parent links from the item, so the cost is its depth and not the size of the
    // subtree.
    for (; item; item = item->parent)
        if (item == root) return true;
    return false;
}

bool visible(const N_TV *t, const N_TV_ITEM *item)
{
    // The row number of an item under a closed parent is left over from an earlier build and may
    // now belong to another item. Only the comparison with the array entry proves that the item is
    // shown. The item is read here, so it must still exist.
    return item && t->rows && item->row < t->rowTotal && t->rows[item->row].item == item;
}

} // namespace

// Siblings form a list whose last next is null, while the head's prev points to the last sibling.
// Walking back therefore stops at the one item whose prev does not point forward to it. A lone
// item is its own prev with a null next, so it is returned at once.
N_TV_ITEM *N_TV_GET_ITEM_LIST_HEADER(N_TV_ITEM *item)
{
    if (!item || !item->prev) return nullptr;
    while (item->prev->next == item) item = item->prev;
    return item;
}

N_TV_ITEM *N_TV_GET_FIRST_ROOT_ITEM(N_TV *tree) { return tree ? tree->firstRoot : nullptr; }

// Takes the item out of its sibling list together with its subtree, which stays attached below it.
// The rows array is not touched and still names the item until N_TV_BUILD_ARRAY runs.
int32_t N_TV_UNLINK_ITEM(N_TV *tree, N_TV_ITEM *item)
{
    // A null prev marks an item that is in no list, so unlinking twice returns 0 and changes
    // nothing.
    if (!tree || !item || !item->prev) return 0;
    N_TV_ITEM **ref = headRef(tree, item->parent);
    N_TV_ITEM *head = *ref;
    if (!head) return 0;
    // Read before the links change, since a new head has to inherit the pointer to the last
    // sibling.
    N_TV_ITEM *last = head->prev;
    if (item == head) {
        *ref = item->next;
        // The second sibling becomes the head and must carry the pointer to the last one. When it
        // is the only one left, last is that item itself, which is the form a lone item needs.
        if (item->next) item->next->prev = last;
    } else {
        item->prev->next = item->next;
        // When the last sibling goes, there is no next item to correct, and the head's prev moves
        // back to the new last one.
        if (item->next) item->next->prev = item->prev;
        else head->prev = item->prev;
    }
    item->next = item->prev = nullptr;
    item->parent = nullptr;
    item->level = 0;
    // The detached item counts as a root, so its children become level 1 until it is linked again.
    renumber(item);
    return 1;
}

// Appends without walking the list, because the head's prev is the last sibling. The item must be
// unlinked and the parent must not lie inside its subtree; neither is tested here. A null parent
// appends to the roots.
int32_t N_TV_LINK_ITEM_INSERT_END(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *parent)
{
    if (!tree || !item) return 0;
    N_TV_ITEM **ref = headRef(tree, parent);
    item->parent = parent;
    item->level = parent ? uint16_t(parent->level + 1) : 0;
    item->next = nullptr;
    if (!*ref) {
        *ref = item;
        // The first item of a list is also its last, so it points back to itself.
        item->prev = item;
    } else {
        // With A and B in the list, last is B: B's next and the head's prev both become the new
        // item, and the new item's prev is B.
        N_TV_ITEM *last = (*ref)->prev;
        last->next = item;
        item->prev = last;
        (*ref)->prev = item;
    }
    renumber(item);
    return 1;
}

int32_t N_TV_LINK_ITEM_BEFORE(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *before)
{
    // A target with a null prev is in no list, so there is no place to insert before.
    if (!tree || !item || !before || !before->prev) return 0;
    N_TV_ITEM **ref = headRef(tree, before->parent);
    item->parent = before->parent;
    item->level = before->level;
    item->next = before;
    // If before is the head, its prev is the last sibling, which is just what the new head has to
    // hold.
    item->prev = before->prev;
    // For a new head only the list's start changes. Setting the next of before's prev here would
    // link the last sibling back to the front and close the list into a ring.
    if (before == *ref) *ref = item;
    else before->prev->next = item;
    before->prev = item;
    renumber(item);
    return 1;
}

/* ---------------------------------------------------------------- the rows array */

namespace {

uint32_t countVisible(const N_TV_ITEM *first)
{
    uint32_t n = 0;
    // A closed item counts as one row whatever lies below it. An open item with two closed
    // children gives 1 + 2 = 3.
    for (const N_TV_ITEM *i = first; i; i = i->next) n += 1 + (i->open ? countVisible(i->child) : 0);
    return n;
}

// Walks in the same order and under the same open test as countVisible. The two must stay in step,
// because the array is allocated from that count and no bound is checked here.
void fill(N_TV *t, N_TV_ITEM *first, uint32_t &n)
{
    for (N_TV_ITEM *i = first; i; i = i->next) {
        i->row = uint16_t(n);
        // The level is copied into the row, so the drawing hook takes the indent from the array.
        t->rows[n++] = {i, i->level};
        if (i->open) fill(t, i->child, n);
    }
}

// The row view gets the tree's row total; the owner hears nothing of it.
void setTotal(N_TV *t, bool draw)
{
    // The old value is put back instead of 0, because the caller may already hold the flag, as
    // _N_TV_HANDLE_CLICK does while it opens an item.
    const uint8_t busy = t->busy;
    t->busy = 1;
    if (draw) N_RV_SETMAX(&t->rv, t->rowTotal);
    else N_RV_SETMAX_NO_DRAW(&t->rv, t->rowTotal);
    t->busy = busy;
}

// Selects a visible item's row with the owner kept out of it.
void selectQuiet(N_TV *t, N_TV_ITEM *item)
{
    // The item's row number must be current, so this is called after N_TV_BUILD_ARRAY and for an
    // item that is visible.
    const uint8_t busy = t->busy;
    t->busy = 1;
    N_RV_SELECT_ITEM(&t->rv, item->row);
    t->busy = busy;
}

} // namespace

// Rebuilds the flat list of shown items from the links and open flags. It returns 1 for an empty
// tree too, with no array and a total of 0; 0 means the memory could not be had. The row view is
// not told: the caller passes the new total on.
int32_t N_TV_BUILD_ARRAY(N_TV *tree)
{
    if (!tree) return 0;
    MEM_DISPOSE_PTR(&tree->rows);
    // Cleared before anything can fail. Readers of the array test their row against this total, so
    // after a failure they find no rows and do not use the disposed array.
    tree->rowTotal = 0;
    const uint32_t n = countVisible(tree->firstRoot);
    if (!n) return 1;
    tree->rows = static_cast<N_TV_ROW *>(MEM_NEW_PTR(n * uint32_t(sizeof(N_TV_ROW)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!tree->rows) {
        CP_CORE_ERRORC("[TV] no memory for the rows", int32_t(n), "N_TV_BUILD_ARRAY");
        return 0;
    }
    uint32_t at = 0;
    fill(tree, tree->firstRoot, at);
    // Set only once the array is filled, so the total covers finished rows alone.
    tree->rowTotal = at;
    return 1;
}

// Hands over the total already held, so a change to links or open flags needs N_TV_BUILD_ARRAY
// first.
void N_TV_DRAW(N_TV *tree)
{
    if (tree && tree->window) setTotal(tree, true);
}

void N_TV_AUTO_SIZE_COLUMNS(N_TV *tree)
{
    if (tree && tree->window) N_RV_AUTO_SIZE_COLUMNS(&tree->rv, 0);
}

namespace {

// After opening or closing: the whole tree redrawn, or the new total
// given quietly and the columns sized over all rows.
void showOpened(N_TV *t, bool redrawWhole)
{
    if (!t->window) return;
    if (redrawWhole) return N_TV_DRAW(t);
    setTotal(t, false);
    N_TV_AUTO_SIZE_COLUMNS(t);
}

} // namespace

uint32_t N_TV_REDRAW_ITEM(N_TV *tree, N_TV_ITEM *item, uint32_t column)
{
    if (!tree || !item || !tree->window || !visible(tree, item)) return 0;
    // Column 0 means the whole row and other values count from one, so 3 redraws field 2.
    if (column == 0) N_RV_REDRAW_ONE(&tree->rv, item->row);
    else N_RV_REDRAW_ONE_FIELD(&tree->rv, item->row, column - 1);
    return 1;
}

N_TV_ITEM *N_TV_GET_SELECTED(N_TV *tree)
{
    if (!tree || !tree->window) return nullptr;
    uint32_t row = 0;
    // The row view keeps its own selection, which can name a row past the end of a shortened
    // array, so the row is tested before it is used.
    if (!N_RV_GET_FIRST_SELECTED_X(&tree->rv, &row) || row >= tree->rowTotal) return nullptr;
    return tree->rows[row].item;
}

// The busy flag is not raised here, unlike in selectQuiet, so a selection message that results can
// reach the owner through the page's hook. A null or hidden item clears the selection and returns
// 0.
uint32_t N_TV_SET_SELECTED(N_TV *tree, N_TV_ITEM *item)
{
    if (!tree || !tree->window) return 0;
    if (visible(tree, item)) {
        N_RV_SELECT_ITEM(&tree->rv, item->row);
        return 1;
    }
    N_RV_SELECT_NONE(&tree->rv, 1);
    return 0;
}

/* ---------------------------------------------------------------- items */

N_TV_ITEM *N_TV_ADD_ITEM(N_TV *tree, N_TV_ITEM *parent, uint32_t userWord, int32_t draw, uint32_t kind)
{
    if (!tree) return nullptr;
    // The new item would sit one level below the parent, so a parent already at the limit is
    // refused.
    if (parent && parent->level >= N_TV_MAX_LEVEL) {
        CP_CORE_ERRORC("[TV] the tree is too deep", parent->level, "N_TV_ADD_ITEM");
        return nullptr;
    }
    auto *item = static_cast<N_TV_ITEM *>(MEM_NEW_PTR(sizeof(N_TV_ITEM), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!item) {
        CP_CORE_ERRORC("[TV] no memory for an item", int32_t(sizeof(N_TV_ITEM)), "N_TV_ADD_ITEM");
        return nullptr;
    }
    item->userWord = userWord;
    item->kind = kind;
    N_TV_LINK_ITEM_INSERT_END(tree, item, parent);
    // A caller adding many items can pass draw 0 and build once at the end; until then the new
    // items have no rows. The item is returned even if the array cannot be built, since it is
    // already linked.
    if (draw && N_TV_BUILD_ARRAY(tree)) N_TV_DRAW(tree);
    return item;
}

namespace {

void freeItem(N_TV *t, N_TV_ITEM *item)
{
    // The owner is told first, while the item and its user word can still be read, so it can
    // release what the word refers to.
    call(t, N_TV_C_FREE, item);
    MEM_DISPOSE_PTR(&item);
}

// The item's descendants, depth-first, each told just before it goes.
void freeChildren(N_TV *t, N_TV_ITEM *item)
{
    for (N_TV_ITEM *c = item->child; c;) {
        // Read before the child is freed, because its link goes with it.
        N_TV_ITEM *next = c->next;
        freeChildren(t, c);
        freeItem(t, c);
        c = next;
    }
    // The item itself outlives this call, and its child pointer would otherwise name freed memory.
    item->child = nullptr;
}

void refuseMove(N_TV *t, N_TV_ITEM *item)
{
    // An owner that answers anything but 1 has dealt with the refusal itself, and the alert stays
    // away.
    if (call(t, N_TV_C_REFUSED, item) == 1) CP_STDDLG_ALERT(nullptr, N_TV_STRINGS, kRefusedText, 0);
}

} // namespace

// Deletes the item, tells the owner of each item freed, and keeps the selection on the same item
// where that item survives. An item with children is refused with 0 unless withChildren is set.
int32_t N_TV_DELETE_ITEM(N_TV *tree, N_TV_ITEM *item, int32_t withChildren, int32_t redraw)
{
    if (!tree || !item) return 0;
    if (item->child && !withChildren) return 0;
    // Taken before the links change, since it is found through the rows array that is about to be
    // replaced.
    N_TV_ITEM *selected = tree->dying ? nullptr : N_TV_GET_SELECTED(tree);
    freeChildren(tree, item);
    N_TV_UNLINK_ITEM(tree, item);
    freeItem(tree, item);
    if (tree->dying) return 1;
    // `selected` may be gone: it is only compared with live items below.
    if (!N_TV_BUILD_ARRAY(tree) || !tree->window) return 1;
    setTotal(tree, false);
    N_TV_ITEM *still = nullptr;
    // The survivor's row may have moved: with row 5 selected, deleting a leaf at row 2 puts it at
    // row 4. The search compares addresses only, because visible would read through a pointer that
    // may be freed.
    for (uint32_t r = 0; selected && r < tree->rowTotal && !still; r++)
        if (tree->rows[r].item == selected) still = selected;
    if (still) {
        selectQuiet(tree, still);
    } else {
        // The new total may have cleared the row already, quietly.
        tree->busy = 1;
        N_RV_SELECT_NONE(&tree->rv, redraw);
        tree->busy = 0;
        // The owner hears that the selection is empty only if something was selected before.
        if (selected) call(tree, N_TV_C_EMPTY, nullptr);
    }
    if (redraw) N_RV_REDRAW(&tree->rv);
    return 1;
}

uint32_t N_TV_DELETE_ALL(N_TV *tree, int32_t redraw)
{
    if (!tree) return 0;
    // Each pass removes the first root, which moves firstRoot on to the next one. If unlinking
    // failed the loop would not advance, hence the return of 0.
    while (N_TV_ITEM *root = tree->firstRoot) {
        freeChildren(tree, root);
        if (!N_TV_UNLINK_ITEM(tree, root)) return 0;
        freeItem(tree, root);
    }
    // Without redraw the rows array is left alone; freeTree calls it that way and disposes of the
    // array itself.
    if (redraw && !tree->dying && tree->window) {
        N_TV_BUILD_ARRAY(tree);
        setTotal(tree, false);
        N_RV_SELECT_NONE(&tree->rv, 0);
        N_RV_REDRAW(&tree->rv);
    }
    return 1;
}

// Makes the item, with its subtree, the last child of newParent, or the last root when newParent
// is null. The owner is not told of the new selection, unlike in N_TV_INSERT_ITEM.
uint32_t N_TV_MOVE_ITEM(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *newParent)
{
    if (!tree || !item) return 0;
    // Hanging an item below itself or a descendant would cut that branch off from the roots and
    // turn its parent links into a loop.
    if (newParent && inSubtree(newParent, item)) {
        refuseMove(tree, item);
        return 0;
    }
    N_TV_UNLINK_ITEM(tree, item);
    N_TV_LINK_ITEM_INSERT_END(tree, item, newParent);
    if (!N_TV_BUILD_ARRAY(tree) || !tree->window) return 1;
    setTotal(tree, false);
    // Under a closed parent the moved item has no row, so the selection goes to the parent
    // instead.
    if (visible(tree, item)) selectQuiet(tree, item);
    else if (visible(tree, newParent)) selectQuiet(tree, newParent);
    N_RV_REDRAW(&tree->rv);
    return 1;
}

uint32_t N_TV_INSERT_ITEM(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *before)
{
    if (!tree || !item || !before) return 0;
    // This also refuses an item placed before itself, because inSubtree counts the root of the
    // subtree.
    if (inSubtree(before, item)) {
        refuseMove(tree, item);
        return 0;
    }
    N_TV_UNLINK_ITEM(tree, item);
    N_TV_LINK_ITEM_BEFORE(tree, item, before);
    if (!N_TV_BUILD_ARRAY(tree) || !tree->window) return 1;
    setTotal(tree, false);
    if (visible(tree, item)) {
        // Selected with the owner kept out, then reported by the explicit call below, so the owner
        // hears of the move once and learns whether a drag is still going on.
        selectQuiet(tree, item);
        uint8_t dragging = uint8_t(CP_DRAG_DRAGGING() != 0);
        call(tree, N_TV_C_SELECTED, item, 0, 0, ptr(&dragging));
    } else {
        const uint8_t busy = tree->busy;
        tree->busy = 1;
        N_RV_SELECT_NONE(&tree->rv, 0);
        tree->busy = busy;
        call(tree, N_TV_C_EMPTY, nullptr);
    }
    N_RV_REDRAW(&tree->rv);
    return 1;
}

namespace {

// The sort works by index through callbacks, so the siblings are copied into an array first. Their
// links stay unchanged until the order is final.
struct SortRun {
    N_TV *tree;
    std::vector<N_TV_ITEM *> items;
};

int32_t sortCompare(int32_t i, int32_t j, void *data)
{
    auto *s = static_cast<SortRun *>(data);
    // The result starts at 0, so an owner that does not handle the compare request makes the two
    // items equal.
    N_TV_COMPARE rec{s->tree, s->items[size_t(i)], s->items[size_t(j)], s->items[size_t(i)]->userWord,
                     s->items[size_t(j)]->userWord, 0};
    call(s->tree, N_TV_C_COMPARE, nullptr, 0, 0, ptr(&rec));
    return rec.result;
}

void sortSwap(int32_t i, int32_t j, void *data)
{
    auto *s = static_cast<SortRun *>(data);
    std::swap(s->items[size_t(i)], s->items[size_t(j)]);
}

} // namespace

// Sorts one sibling list, the children of parent or the roots; subtrees travel with their items
// and keep their own order. Parents and levels do not change, so no renumbering follows.
uint32_t N_TV_SORT_ITEM(N_TV *tree, N_TV_ITEM *parent, int32_t draw)
{
    if (!tree) return 0;
    SortRun s{tree, {}};
    for (N_TV_ITEM *i = parent ? parent->child : tree->firstRoot; i; i = i->next) s.items.push_back(i);
    if (s.items.size() >= 2) {
        QSORT(0, int32_t(s.items.size()), sortCompare, sortSwap, &s);
        N_TV_ITEM **ref = headRef(tree, parent);
        *ref = s.items.front();
        for (size_t k = 0; k < s.items.size(); k++) {
            // Restores the list's shape from the array: for C, A, B the head C gets B as prev, A
            // gets C, B gets A, and B's next is null.
            s.items[k]->prev = k ? s.items[k - 1] : s.items.back();
            s.items[k]->next = k + 1 < s.items.size() ? s.items[k + 1] : nullptr;
        }
    }
    // With draw 0 the rows array keeps the old order until the caller builds it again.
    if (draw && N_TV_BUILD_ARRAY(tree)) N_TV_DRAW(tree);
    return 1;
}

namespace {

struct Find {
    uint32_t userWord, kind;
    N_TV_MATCHPROC proc;
    uint32_t data;
};

bool matches(N_TV *t, N_TV_ITEM *i, const Find &f)
{
    if (f.proc) {
        // With a match proc the user word searched for is ignored, items whose own word is 0 are
        // passed over, and the kind still filters when it is not 0.
        if (!i->userWord || (f.kind && i->kind != f.kind)) return false;
        return f.proc(t, i, i->userWord, f.data) != 0;
    }
    // Zero in either field matches anything; N_TV_FIND_ITEM refuses a search in which nothing is
    // given.
    return (!f.userWord || i->userWord == f.userWord) && (!f.kind || i->kind == f.kind);
}

// Depth-first, an item before its children and the children before the next sibling. Open flags
// are not looked at, so items in closed branches are found too.
N_TV_ITEM *findIn(N_TV *t, N_TV_ITEM *first, const Find &f)
{
    for (N_TV_ITEM *i = first; i; i = i->next) {
        if (matches(t, i, f)) return i;
        if (N_TV_ITEM *hit = findIn(t, i->child, f)) return hit;
    }
    return nullptr;
}

} // namespace

N_TV_ITEM *N_TV_FIND_ITEM(N_TV *tree, uint32_t userWord, uint32_t kind, N_TV_MATCHPROC matchproc,
                          uint32_t matchData, int32_t everywhere)
{
    if (!tree || (!userWord && !kind && !matchproc)) return nullptr;
    if (everywhere) return findIn(tree, tree->firstRoot, {userWord, kind, matchproc, matchData});
    // The search over the shown rows goes by word and kind alone and does not call the match proc,
    // so one of the two must be given.
    if (!userWord && !kind) return nullptr;
    const Find f{userWord, kind, nullptr, 0};
    for (uint32_t r = 0; r < tree->rowTotal; r++)
        if (matches(tree, tree->rows[r].item, f)) return tree->rows[r].item;
    return nullptr;
}

/* ---------------------------------------------------------------- properties */

namespace {

void openAll(N_TV *t, N_TV_ITEM *item, uint8_t open)
{
    for (N_TV_ITEM *c = item->child; c; c = c->next) {
        // Items without children are passed over: their flag is not changed and the owner gets no
        // call for them.
        if (!c->child) continue;
        c->open = open;
        // The owner gets the address of the flag and may change it for this one item; the levels
        // below still receive the value being applied.
        call(t, N_TV_C_SUBOPENED, c, 0, 0, ptr(&c->open));
        openAll(t, c, open);
    }
}

} // namespace

// The caller's buffer must fit the id: one byte for the open flag, two for the level, four for the
// user word or kind, and a pointer for the links. A null item is accepted only for the child id,
// where it yields the first root, so a walk can start without an item.
int32_t N_TV_GET_ITEM_PROPERTY(N_TV *tree, N_TV_ITEM *item, uint32_t id, void *out)
{
    if (!tree || !out || (!item && id != N_TV_IP_CHILD)) return 0;
    switch (id) {
    case N_TV_IP_OPEN: *static_cast<uint8_t *>(out) = item->open; return 1;
    case N_TV_IP_USER: *static_cast<uint32_t *>(out) = item->userWord; return 1;
    case N_TV_IP_PARENT: *static_cast<N_TV_ITEM **>(out) = item->parent; return 1;
    case N_TV_IP_CHILD: *static_cast<N_TV_ITEM **>(out) = item ? item->child : tree->firstRoot; return 1;
    case N_TV_IP_LEVEL: *static_cast<uint16_t *>(out) = item->level; return 1;
    case N_TV_IP_KIND: *static_cast<uint32_t *>(out) = item->kind; return 1;
    case N_TV_IP_NEXT: *static_cast<N_TV_ITEM **>(out) = item->next; return 1;
    // For the first of its siblings this is the last one, not null, so a backward walk must not
    // wait for null.
    case N_TV_IP_PREV: *static_cast<N_TV_ITEM **>(out) = item->prev; return 1;
    default: return 0;
    }
}

// Setting the open state tells the owner and can rebuild the rows; the user word and kind are
// simply stored, and rebuild has no effect on them.
uint32_t N_TV_SET_ITEM_PROPERTY(N_TV *tree, N_TV_ITEM *item, uint32_t id, void *value, int32_t rebuild)
{
    if (!tree || !item || !value) return 0;
    switch (id) {
    case N_TV_IP_OPEN:
    case N_TV_IP_OPEN_ALL: {
        item->open = *static_cast<uint8_t *>(value) ? 1 : 0;
        call(tree, N_TV_C_OPENED, item, 0, 0, ptr(&item->open));
        // The flag is read again after the owner's call, so a value the owner wrote there is what
        // spreads to the levels below.
        if (id == N_TV_IP_OPEN_ALL) openAll(tree, item, item->open);
        // With rebuild 0 only the flags change, which lets a caller set several items and build
        // the rows once.
        if (!rebuild) return 1;
        if (!N_TV_BUILD_ARRAY(tree)) return 0;
        const bool whole = (tree->options & N_TV_O_REDRAW) || (id == N_TV_IP_OPEN_ALL && tree->columnCount == 1);
        showOpened(tree, whole);
        return 1;
    }
    case N_TV_IP_USER: item->userWord = *static_cast<uint32_t *>(value); return 1;
    case N_TV_IP_KIND: item->kind = *static_cast<uint32_t *>(value); return 1;
    default: return 0;
    }
}

namespace {

// Carries a size as height then width, the order N_TV_GET_PROPERTY fills in; the pane's position
// call takes the pair the other way round.
struct Size16 {
    int16_t first, second;
};

// The row view inside the pane: top + 3, left + 4, right - 20, bottom
// (20 less with a horizontal bar).
void fitRowView(N_TV *t)
{
    if (!t->window || !t->pane) return;
    CP_RECT p{};
    CP_PANE_GET_POS(t->pane, &p);
    // A pane from 0, 0 to bottom 200, right 300 gives top 3, left 4, bottom 200, right 280; with
    // the horizontal bar the bottom becomes 180.
    CP_RECT r{int16_t(p.top + 3), int16_t(p.left + 4), p.bottom, int16_t(p.right - 20)};
    if (t->options & N_TV_O_HBAR) r.bottom = int16_t(r.bottom - 20);
    CP_ELEMENT_SETPOS_EXTENDED(t->window, t->rv.element, &r, 1);
}

} // namespace

int32_t N_TV_GET_PROPERTY(N_TV *tree, uint32_t id, void *out)
{
    if (!tree || !out) return 0;
    switch (id) {
    case N_TV_P_COLUMNS: *static_cast<uint16_t *>(out) = tree->columnCount; return 1;
    case N_TV_P_SIZE: {
        CP_RECT p{};
        if (!CP_PANE_GET_POS(tree->pane, &p)) return 0;
        *static_cast<Size16 *>(out) = {int16_t(p.bottom - p.top), int16_t(p.right - p.left)};
        return 1;
    }
    case N_TV_P_FOCUS: {
        uint16_t index = 0;
        // Both the window and the element must match, since another element of the same window may
        // have the focus.
        CPWIND *w = CP_WIND_GETFOCUS(&index);
        *static_cast<uint8_t *>(out) = uint8_t(tree->window && w == tree->window && index == tree->rv.element);
        return 1;
    }
    // The buffer needs room for 64 bytes: the length byte and the 63 characters the title can
    // hold.
    case N_TV_P_TITLE: STR_COPY(static_cast<uint8_t *>(out), tree->title); return 1;
    default: return 0;
    }
}

uint32_t N_TV_SET_PROPERTY(N_TV *tree, uint32_t id, void *value, int32_t redraw)
{
    if (!tree || !value) return 0;
    if (id >= N_TV_P_CTX_FIRST && id <= N_TV_P_CTX_LAST) {
        // Replaces one of the default texts loaded by N_TV_NEW, cut to 32 characters. menuSetUp
        // reads it each time the menu is offered.
        STR_COPY_MAX(tree->ctxTexts[id - N_TV_P_CTX_FIRST], static_cast<const uint8_t *>(value), 32);
        if (redraw && tree->window) N_RV_REDRAW(&tree->rv);
        return 1;
    }
    switch (id) {
    case N_TV_P_POS: {
        const Size16 at = *static_cast<Size16 *>(value);
        return uint32_t(CP_PANE_SET_POS(tree->pane, at.second, at.first, 65535, 65535));
    }
    case N_TV_P_SIZE: {
        const Size16 size = *static_cast<Size16 *>(value);
        if (!CP_PANE_SET_POS(tree->pane, 65535, 65535, size.second, size.first)) return 0;
        fitRowView(tree);
        // Read only after fitRowView has placed the row view, so the pane's final height follows
        // the height the row view really has: 180 gives 202.
        const int32_t shown = tree->rv.elementRect.bottom - tree->rv.elementRect.top;
        return uint32_t(CP_PANE_SET_POS(tree->pane, 65535, 65535, size.second, shown + 22));
    }
    case N_TV_P_TITLE:
        STR_COPY_MAX(tree->title, static_cast<const uint8_t *>(value), 63);
        if (redraw && tree->window) N_RV_REDRAWHEADERANDFOOTER(&tree->rv);
        return 1;
    default: return 0;
    }
}

// Appends an icon that the tree then owns and freeTree disposes of. The number returned in index
// is what the owner puts in its answer to the icon request; index may be null.
int32_t N_TV_ADD_ICON(N_TV *tree, int16_t id, uint16_t width, uint16_t height, uint16_t *index)
{
    if (!tree || !id) return 0;
    CP_CICON *icon = GETCICON(id);
    if (!icon) {
        CP_CORE_ERRORC("[TV] no such icon", id, "N_TV_ADD_ICON");
        return 0;
    }
    auto *grown = static_cast<N_TV_ICON *>(
        MEM_NEW_PTR(uint32_t(sizeof(N_TV_ICON)) * (tree->iconCount + 1u), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!grown) {
        // The icon is not in the table yet, so nothing else would dispose of it. The old table is
        // left as it was.
        DISPOSECICON(icon);
        CP_CORE_ERRORC("[TV] no memory for the icon table", tree->iconCount + 1, "N_TV_ADD_ICON");
        return 0;
    }
    // The old entries keep their places, so icon numbers handed out earlier stay valid.
    if (tree->iconCount) std::memcpy(grown, tree->icons, sizeof(N_TV_ICON) * tree->iconCount);
    MEM_DISPOSE_PTR(&tree->icons);
    tree->icons = grown;
    tree->icons[tree->iconCount] = {icon, width, height};
    if (index) *index = tree->iconCount;
    tree->iconCount++;
    return 1;
}

// Adds a column to the right of the tree column, up to N_TV_MAX_COLUMNS in all. Returns 0 when
// full or out of memory.
uint32_t N_TV_ADD_COLUMN(N_TV *tree, const uint8_t *title, uint16_t width, int32_t redraw)
{
    if (!tree || tree->columnCount >= N_TV_MAX_COLUMNS) return 0;
    if (!tree->columnTitles) {
        // One title fewer than there can be columns, because column 0 shows the tree's own title.
        tree->columnTitles = static_cast<uint8_t (*)[64]>(
            MEM_NEW_PTR(64u * (N_TV_MAX_COLUMNS - 1), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!tree->columnTitles) {
            CP_CORE_ERRORC("[TV] no memory for the column titles", tree->columnCount, "N_TV_ADD_COLUMN");
            return 0;
        }
    }
    // The count starts at 1 for the tree column, so the first added column takes title 0, the
    // pairing the header drawing relies on.
    uint8_t *slot = tree->columnTitles[tree->columnCount - 1];
    slot[0] = 0;
    if (title) STR_COPY_MAX(slot, title, 63);
    tree->rv.slots[tree->columnCount].width = width;
    // The slot holds the column number shifted left by three: 8 for the first added column, 16 for
    // the second.
    tree->rv.slots[tree->columnCount].column = uint16_t(tree->columnCount << 3);
    tree->columnCount++;
    // The row view has its own count, which must follow the tree's.
    tree->rv.columnCount = tree->columnCount;
    if (tree->window) {
        _N_RV_SETUP_HSCROLL(&tree->rv);
        if (redraw) N_RV_REDRAW(&tree->rv);
    }
    return 1;
}

uint32_t N_TV_ADD_ELEMENT_FLAVOR(N_TV *tree, uint32_t flavor)
{
    if (!tree || !tree->window) return 0;
    return uint32_t(CP_DRAG_ADD_ELEMENT_FLAVOR(tree->window, tree->rv.element, flavor));
}

uint32_t N_TV_ADD_CUSTOM_CTXM_ITEM(N_TV *tree, const uint8_t *text)
{
    if (!tree || !text || tree->customCount >= N_TV_MAX_CUSTOM) return 0;
    if (!tree->custom) {
        // Each text takes a length byte and up to 32 characters. Its place in the table is the
        // index the owner gets when the entry is chosen.
        tree->custom = static_cast<uint8_t (*)[33]>(MEM_NEW_PTR(33u * N_TV_MAX_CUSTOM, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!tree->custom) {
            CP_CORE_ERRORC("[TV] no memory for the custom entries", 0, "N_TV_ADD_CUSTOM_CTXM_ITEM");
            return 0;
        }
    }
    STR_COPY_MAX(tree->custom[tree->customCount++], text, 32);
    return 1;
}

/* ---------------------------------------------------------------- drawing */

void _N_TV_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour)
{
    // Set by pageCreated before the row view is initialised, so drawing during that call finds the
    // tree.
    auto *t = reinterpret_cast<N_TV *>(rv ? rv->userData : 0);
    if (!t) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    const int32_t h = ap.fontSize[0];
    if (code == N_RV_CODE_HEADER) {
        const uint8_t *title = column == 0                                          ? t->title
                               : column < t->columnCount && t->columnTitles ? t->columnTitles[column - 1]
                                                                                    : nullptr;
        if (!title) return;
        DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 2));
        DRW_STRING(g, title);
        return;
    }
    // The row view may ask for rows past the end of the array, for instance after a failed build;
    // they draw nothing.
    if (code != N_RV_CODE_CELL || row >= t->rowTotal) return;
    N_TV_ITEM *item = t->rows[row].item;
    const int32_t level = t->rows[row].level;
    uint16_t col = column;
    if (column >= 1) {
        const int32_t cellHeight = cell.bottom - cell.top;
        // The pen is placed before the owner is asked, so the owner can draw its text at once.
        // With a cell 16 high and a font size of 12 the baseline is 3 above the bottom.
        DRW_MOVETO(g, int16_t(cell.left + 2), int16_t(cell.bottom - (cellHeight - h) / 2 - 1));
        call(t, N_TV_C_TEXT, item, ptr(g), ptr(&cell), ptr(&col));
        return;
    }
    const bool selected = N_RV_GET_SELECTED(rv, row) != 0;
    const int32_t indent = t->indent;

    // 1. The open/close button, not indented.
    if (item->child) {
        const int32_t cellHeight = cell.bottom - cell.top;
        CP_RECT sq;
        // A square of 9 by 9 centred in the first indent: with an indent and cell height of 16 it
        // runs from left + 3 to left + 12 and from top + 4 to top + 13. The icon's rectangle below
        // widens it to 12 by 11.
        DRW_SETRECT(&sq, int16_t(cell.left + (indent - 9) / 2), int16_t(cell.top + (cellHeight - 9) / 2 + 1),
                    int16_t(cell.left + (indent - 9) / 2 + 9), int16_t(cell.top + (cellHeight - 9) / 2 + 10));
        CP_RECT ir{int16_t(sq.top - 2), int16_t(sq.left - 1), sq.bottom, int16_t(sq.right + 2)};
        if (CP_CICON *icon = sButtons[item->open ? 1 : 0]) {
            CPPEN *before = CP_PEN_SELECT(t->pen, g);
            DRW_DRAW_CICON(g, ir, icon);
            CP_PEN_SELECT(before, g);
        }
    }
    // 2. The icon.
    CP_RECT ir;
    // The first indent is kept for the button, so with an indent of 16 a root's icon starts at
    // left + 18 and a level 2 icon at left + 50.
    ir.left = int16_t(cell.left + (level + 1) * indent + 2);
    ir.top = cell.top;
    ir.bottom = int16_t(ir.top + t->rowHeight);
    ir.right = int16_t(ir.left + indent);
    uint16_t index = 0;
    // The owner gets the rectangle and the index by address and may change both before they are
    // used. Answer 1 draws the registered icon of that index, 3 asks for the folder, and other
    // answers draw nothing here.
    int32_t answer = call(t, N_TV_C_ICON, item, ptr(g), ptr(&ir), ptr(&index));
    if (answer == 3 && (t->options & N_TV_O_FOLDERS)) {
        // N_TV_NEW registers the folder pair first, so 0 and 1 are the unselected and the selected
        // folder.
        index = selected ? 1 : 0;
        answer = 1;
    }
    if (answer == 1 && index < t->iconCount && t->icons[index].icon) {
        const N_TV_ICON &ic = t->icons[index];
        CP_RECT at{ir.top, ir.left, int16_t(ir.top + ic.height), int16_t(ir.left + ic.width)};
        // A shorter icon is centred in the row: 16 high in a row of 20 moves down by 2.
        if (ic.height < t->rowHeight) DRW_OFFSETRECT(&at, 0, int16_t((t->rowHeight - ic.height) / 2));
        DRW_DRAW_CICON(g, at, ic.icon);
    }
    // 3. The text.
    CP_RECT tr{cell.top, int16_t(cell.left + (level + 2) * indent), int16_t(cell.top + t->rowHeight), cell.right};
    DRW_MOVETO(g, int16_t(tr.left + 6), int16_t(tr.bottom - (t->rowHeight - h) / 2 - 2));
    // Set after the icons and just before the owner draws, so the text colour follows the row's
    // selection.
    N_RV_SET_DRAW_COLOR(rv, selected, 1, 1, colour);
    call(t, N_TV_C_TEXT, item, ptr(g), ptr(&tr), ptr(&col));
}

/* ---------------------------------------------------------------- clicks, drags, menu */

int32_t _N_TV_HANDLE_CLICK(N_TV *t)
{
    // Returns 1 when the click fell in the button band of a row and is dealt with, and 0 to let
    // the row view handle it.
    if (!t || !t->window || !t->window->view) return 0;
    N_RV *rv = &t->rv;
    CP_POINT p{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(t->window->view, &p);
    if (p.v < rv->rowsRect.top || p.v >= rv->rowsRect.bottom || p.h < rv->rowsRect.left) return 0;
    // A click 35 pixels below the first row, with rows 16 high and row 10 at the top, gives 35 /
    // 16 + 10 = row 12.
    const uint32_t row = uint32_t(p.v - rv->rowsRect.top) / rv->rowHeight + rv->firstVisible;
    if (row >= t->rowTotal) return 0;
    // The button band scrolls with the columns.
    const int32_t fromBand = p.h - rv->rowsRect.left + rv->hOffset;
    if (fromBand > t->indent) return 0;
    N_TV_ITEM *item = t->rows[row].item;
    // A click in the band beside an item without children is used up, so it does not select the
    // row.
    if (!item->child) return 1;

    // Fetched before the rows are rebuilt, because it is looked up by row number.
    N_TV_ITEM *before = N_TV_GET_SELECTED(t);
    const uint32_t first = rv->firstVisible;
    uint8_t open = item->open ? 0 : 1;
    const bool all = CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION;
    const uint8_t busy = t->busy;
    // Holds back selection messages while rows appear and vanish; the right selection is restored
    // below.
    t->busy = 1;
    const uint32_t ok = N_TV_SET_ITEM_PROPERTY(t, item, all ? N_TV_IP_OPEN_ALL : N_TV_IP_OPEN, &open, 1);
    t->busy = busy;
    if (!ok) return 1;
    // If the selected item is now hidden in the closed branch, its nearest shown ancestor takes
    // the selection.
    N_TV_ITEM *target = before;
    while (target && !visible(t, target)) target = target->parent;
    if (target == before) {
        // The item is still shown but its row number may have changed, so the row is selected
        // again without telling the owner. Only a move to an ancestor, below, can be reported.
        if (target) selectQuiet(t, target);
    } else if (target) {
        N_RV_SELECT_ITEM(rv, target->row);
    }
    // Selecting a row can scroll the list. The former first row is put back so the clicked button
    // does not jump, provided that row still exists.
    if (rv->firstVisible != first && first < t->rowTotal) N_RV_SET_LIST_START(rv, first);
    return 1;
}

void _N_TV_PANE_DRAG_PROC(N_RV *rv)
{
    auto *t = reinterpret_cast<N_TV *>(rv ? rv->userData : 0);
    if (!t) return;
    CP_RECT bounds{};
    const uint32_t count = N_RV_GET_MAX_SELECTED(rv, &bounds);
    // The owner sees each drag first and can take it over by answering anything but 1.
    if (call(t, N_TV_C_DRAG, N_TV_GET_SELECTED(t), 0, ptr(&bounds), ptr(t->window)) != 1) return;
    // Reordering works on one item, so a drag of several rows or none ends here.
    if ((t->options & N_TV_O_NOREORDER) || count != 1) return;
    _N_RV_HANDLE_EXTENDED_DRAG(rv);
}

namespace {

// Context entries, in the order of their enable-mask bits.
enum : uint16_t { E_FIRST, E_SECOND, E_THIRD, E_CUT, E_COPY, E_PASTE, E_DELETE, E_OPEN, E_CUSTOM };

void openItem(N_TV *t, N_TV_ITEM *item)
{
    if (call(t, N_TV_C_OPEN, item) == 1) CP_STDDLG_ALERT(nullptr, N_TV_STRINGS, kOpenText, 0);
}

void removeSelected(N_TV *t)
{
    N_TV_ITEM *item = N_TV_GET_SELECTED(t);
    if (!item) return;
    // The owner decides: 4 deletes an item only if it has no children, 5 deletes it with them, and
    // other answers delete nothing. On 4 or 5 the tree does the deleting, so the item must still
    // exist after the call.
    const int32_t answer = call(t, N_TV_C_REMOVE, item);
    if (answer == 4 && !item->child) N_TV_DELETE_ITEM(t, item, 0, 1);
    else if (answer == 5) N_TV_DELETE_ITEM(t, item, 1, 1);
}

bool rowViewFocused(N_TV *t)
{
    uint8_t f = 0;
    return N_TV_GET_PROPERTY(t, N_TV_P_FOCUS, &f) && f;
}

// Edit commands reach the owner only while the row view has the focus.
bool editCommand(N_TV *t, int16_t msg)
{
    // False sends the command on to the standard handling, so an edit field that has the focus can
    // receive it.
    if (!rowViewFocused(t)) return false;
    const int32_t code = msg == CP_WM_CUT    ? N_TV_C_CUT
                         : msg == CP_WM_COPY  ? N_TV_C_COPY
                         : msg == CP_WM_PASTE ? N_TV_C_PASTE
                                              : N_TV_C_CLEAR;
    call(t, code, N_TV_GET_SELECTED(t));
    return true;
}

// Message 63: the menu rebuilt for the options, enabled by the owner's
// mask or the defaults. Non-zero keeps an empty menu closed.
uint32_t menuSetUp(N_TV *t, CPMENU *menu)
{
    if (!menu) return 1;
    CP_MENU_DEL_ITEMS(menu);
    // Zero means that an entry is not in the menu; real item numbers start at 1.
    std::memset(t->ctxEntries, 0, sizeof t->ctxEntries);
    if (t->options & N_TV_O_NOCONTEXT) return 1;
    N_TV_ITEM *sel = N_TV_GET_SELECTED(t);
    const bool any = sel != nullptr;
    uint32_t mask = 0;
    // Answer 6 means the owner filled in the mask, one bit for each entry: bit 6 enables the
    // delete entry. Otherwise the defaults apply.
    const bool owner = call(t, N_TV_C_MENU, sel, 0, 0, ptr(&mask)) == 6;
    static const uint8_t kSeparator[] = "\x01-";
    const auto append = [&](uint16_t entry, const uint8_t *text, bool byDefault) {
        CP_MENU_APPEND_ITEM(menu, text, 0, 0);
        const int16_t n = CP_MENU_COUNT_ITEMS(menu);
        // Options and separators shift the positions, so each entry's item number is noted for
        // menuChoice. With N_TV_O_ADD alone, the first entry is item 1, a separator is 2 and the
        // open entry is 3.
        t->ctxEntries[entry] = uint16_t(n);
        CP_MENU_SET_ITEM_ENABLE(menu, n, owner ? (mask >> entry) & 1 : byDefault);
    };
    const uint32_t o = t->options;
    if (o & N_TV_O_ADD) append(E_FIRST, t->ctxTexts[0], true);
    if (o & N_TV_O_FOURTH) append(E_SECOND, t->ctxTexts[1], any);
    if (o & N_TV_O_THIRD) append(E_THIRD, t->ctxTexts[2], true);
    if (o & (N_TV_O_ADD | N_TV_O_FOURTH | N_TV_O_THIRD)) CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
    for (uint16_t i = 0; i < t->customCount; i++) append(uint16_t(E_CUSTOM + i), t->custom[i], any);
    if (t->customCount) CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
    if (o & N_TV_O_CLIPBOARD) {
        append(E_CUT, t->ctxTexts[3], any);
        append(E_COPY, t->ctxTexts[4], any);
        append(E_PASTE, t->ctxTexts[5], true);
        CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
    }
    if (o & N_TV_O_REMOVE) {
        append(E_DELETE, t->ctxTexts[6], any);
        CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
    }
    // Added whatever the options are, so a menu that gets this far is not empty.
    append(E_OPEN, t->ctxTexts[7], any);
    return 0;
}

void menuChoice(N_TV *t, int32_t item)
{
    if (item <= 0) return;
    // Turns the item number back into an entry. The 18 slots are the eight fixed entries and ten
    // custom ones; a number found in none of them, such as a separator's, is ignored.
    uint16_t entry = 0;
    while (entry < 18 && t->ctxEntries[entry] != item) entry++;
    if (entry == 18) return;
    N_TV_ITEM *sel = N_TV_GET_SELECTED(t);
    switch (entry) {
    case E_FIRST: call(t, N_TV_C_ADD, sel); break;
    case E_SECOND: call(t, N_TV_C_FOURTH, sel); break;
    case E_THIRD: call(t, N_TV_C_THIRD, sel); break;
    // The edit entries go through the same focus test as the window's own edit commands.
    case E_CUT: editCommand(t, CP_WM_CUT); break;
    case E_COPY: editCommand(t, CP_WM_COPY); break;
    case E_PASTE: editCommand(t, CP_WM_PASTE); break;
    case E_DELETE: removeSelected(t); break;
    case E_OPEN: openItem(t, sel); break;
    default: {
        uint16_t index = uint16_t(entry - E_CUSTOM);
        call(t, N_TV_C_CUSTOM, sel, 0, 0, ptr(&index));
        break;
    }
    }
}

void reorderDrop(N_TV *t, uint32_t from, uint32_t to)
{
    if ((t->options & N_TV_O_NOREORDER) || from == to || from >= t->rowTotal || to >= t->rowTotal) return;
    N_TV_ITEM *dragged = t->rows[from].item, *target = t->rows[to].item;
    // Tested before the owner is asked, so the owner is not offered a move that would put an item
    // inside itself.
    if (inSubtree(target, dragged)) return refuseMove(t, dragged);
    // Answer 1, which is also the result without a proc, makes the dragged item a child of the
    // target; 7 puts it before the target; 2 leaves the links alone and only selects and reports
    // the item; others do nothing.
    switch (call(t, N_TV_C_REORDER, dragged, 0, 0, ptr(target))) {
    case 1: N_TV_MOVE_ITEM(t, dragged, target); break;
    case 7: N_TV_INSERT_ITEM(t, dragged, target); break;
    case 2: {
        selectQuiet(t, dragged);
        N_RV_REDRAW(&t->rv);
        uint8_t dragging = uint8_t(CP_DRAG_DRAGGING() != 0);
        call(t, N_TV_C_SELECTED, dragged, 0, 0, ptr(&dragging));
        break;
    }
    default: break;
    }
}

// Everything the tree made, the record last. The row view's element is
// gone already (or goes with a pane window that was never made).
void freeTree(N_TV *t)
{
    // Keeps the deletions below, and any the owner starts from its callbacks, from rebuilding rows
    // or calling the row view.
    t->dying = 1;
    for (uint16_t i = 0; i < t->iconCount; i++) DISPOSECICON(t->icons[i].icon);
    MEM_DISPOSE_PTR(&t->icons);
    t->iconCount = 0;
    // Items go while the record and its proc are intact, because the owner is told of each one.
    N_TV_DELETE_ALL(t, 0);
    MEM_DISPOSE_PTR(&t->custom);
    MEM_DISPOSE_PTR(&t->columnTitles);
    MEM_DISPOSE_PTR(&t->rows);
    if (t->pen) CP_PEN_DISPOSE(t->pen);
    // Matches the acquire in N_TV_NEW, which comes before the first path that can lead here.
    buttonsRelease();
    // Only the local pointer is passed, so the caller's copy must not be used afterwards.
    MEM_DISPOSE_PTR(&t);
}

// Message 18: the row view on element 1 and what the options keep.
void pageCreated(N_TV *t, CPWIND *w)
{
    // N_TV_NEW takes a non-null window as the sign that the page was made and that its end will
    // free the record.
    t->window = w;
    const uint32_t o = t->options;
    const struct {
        uint16_t index;
        uint32_t option;
    } kept[] = {{3, N_TV_O_HBAR}, {4, N_TV_O_ADD}, {5, N_TV_O_REMOVE}, {6, N_TV_O_THIRD}, {7, N_TV_O_FOURTH}};
    for (const auto &k : kept)
        if (!(o & k.option))
            if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, k.index)) CP_ELEMENT_KILL(w, e);

    CP_RECT pane{};
    CP_PANE_GET_POS(t->pane, &pane);
    N_RV &rv = t->rv;
    // Clears whatever was set in the row view before, so columns can be added only once this has
    // run.
    std::memset(static_cast<void *>(&rv), 0, sizeof rv);
    rv.element = 1;
    rv.vBar = 2;
    // Zero stands for a bar or button that is absent, in line with the elements removed above.
    rv.hBar = (o & N_TV_O_HBAR) ? 3 : 0;
    rv.addButton = (o & N_TV_O_ADD) ? 4 : 0;
    rv.removeButton = (o & N_TV_O_REMOVE) ? 5 : 0;
    rv.thirdButton = (o & N_TV_O_THIRD) ? 6 : 0;
    rv.fourthButton = (o & N_TV_O_FOURTH) ? 7 : 0;
    rv.headerHeight = uint16_t(ap.fontSize[0] + 4);
    rv.rowHeight = t->rowHeight;
    rv.columnCount = 1;
    // The tree column takes the pane's width less 25, so 275 of 300, and at least 8 in a very
    // narrow pane.
    rv.slots[0].width = uint16_t(std::max(8, pane.right - pane.left - 25));
    rv.userData = reinterpret_cast<uintptr_t>(t);
    uint32_t ro = N_RV_O_BACKGROUNDS | N_RV_O_HGRID;
    if (o & N_TV_O_HBAR) ro |= N_RV_O_HBAR;
    if (o & N_TV_O_ADD) ro |= N_RV_O_ADD;
    if (o & N_TV_O_REMOVE) ro |= N_RV_O_REMOVE;
    if (o & N_TV_O_THIRD) ro |= N_RV_O_THIRD;
    if (o & N_TV_O_FOURTH) ro |= N_RV_O_FOURTH;
    if (o & N_TV_O_GROWBOX) ro |= N_RV_O_GROWBOX;
    if (o & N_TV_O_DOUBLEBUF) ro |= N_RV_O_DOUBLEBUF;
    // No selection message may reach the owner before it has been told that the tree exists.
    t->busy = 1;
    N_RV_INIT_EXTENDED(&rv, w, _N_TV_RV_HOOK, ro);
    fitRowView(t);
    N_RV_SETMAX_NO_DRAW(&rv, 0);
    t->busy = 0;
    CP_WIND_ADD_FOCUS(w, rv.element);
    if (!(o & N_TV_O_NOREORDER)) CP_DRAG_ADD_ELEMENT_FLAVOR(w, rv.element, CPDD_FLAVOR_SWAP);
    CP_CTXM_REGISTER_BY_WIND(w, int16_t(rv.element), N_TV_CTX_MENU);
    // Comes last, so the owner can add columns and items from within the call. N_TV_NEW has not
    // returned yet, so the owner must use the tree pointer passed to its proc.
    call(t, N_TV_C_CREATED, nullptr);
}

} // namespace

/* ---------------------------------------------------------------- the page's hook */

uint32_t _N_TV_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *t = static_cast<N_TV *>(user);
    // Without a tree the page behaves as a plain window.
    if (!t) return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    switch (msg) {
    case CP_WM_INIT:
        pageCreated(t, w);
        return 0;
    case CP_WM_KILLED:
        // The owner hears of the end while its items still exist; freeTree then reports each one.
        // The record is gone after that, so the return below uses only the message's own
        // arguments.
        call(t, N_TV_C_DESTROYED, nullptr);
        CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(t->rv.element));
        freeTree(t);
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    case CP_WM_SIZE:
        fitRowView(t);
        break;
    case CP_WM_HIT:
        switch (index) {
        case 1: {
            // The button band is tried first, as the row view would take the same click as a
            // selection.
            if (_N_TV_HANDLE_CLICK(t)) return 1;
            // On a double click the owner may answer 1 to have it treated as the open command.
            if (N_RV_HANDLE_EXTENDED(&t->rv, nullptr, _N_TV_PANE_DRAG_PROC, nullptr) == N_RV_R_OPEN)
                if (N_TV_ITEM *sel = N_TV_GET_SELECTED(t))
                    if (call(t, N_TV_C_DOUBLE, sel) == 1) openItem(t, sel);
            return 1;
        }
        case 4: call(t, N_TV_C_ADD, N_TV_GET_SELECTED(t)); return 1;
        case 5: removeSelected(t); return 1;
        case 6: call(t, N_TV_C_THIRD, N_TV_GET_SELECTED(t)); return 1;
        case 7: call(t, N_TV_C_FOURTH, N_TV_GET_SELECTED(t)); return 1;
        default: break;
        }
        break;
    case CP_WM_KEY:
        if (rowViewFocused(t) && (uint32_t(a) == kLeftKey || uint32_t(a) == kRightKey)) {
            N_TV_ITEM *sel = N_TV_GET_SELECTED(t);
            if (!sel) break;
            const bool open = uint32_t(a) == kRightKey;
            // Nothing would change, so the key goes on to the standard handling.
            if (bool(sel->open) == open) break;
            uint8_t v = open ? 1 : 0;
            const bool all = CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION;
            N_TV_SET_ITEM_PROPERTY(t, sel, all ? N_TV_IP_OPEN_ALL : N_TV_IP_OPEN, &v, 1);
            return 1;
        }
        break;
    case CP_WM_RVSELECT:
        // The remove button follows the selection even while busy is set; only the call to the
        // owner is held back.
        CP_ELEMENT_SETSTATE(w, 5, 1);
        if (!t->busy)
            if (N_TV_ITEM *sel = N_TV_GET_SELECTED(t)) {
                uint8_t dragging = uint8_t(CP_DRAG_DRAGGING() != 0);
                call(t, N_TV_C_SELECTED, sel, 0, 0, ptr(&dragging));
            }
        return 1;
    case CP_WM_RVEMPTY:
        CP_ELEMENT_SETSTATE(w, 5, 0);
        if (!t->busy) call(t, N_TV_C_EMPTY, nullptr);
        return 1;
    case CP_WM_DROP: {
        auto *drop = reinterpret_cast<CPDD_FLAVOR *>(b);
        // A drop below the last row has no item to go to; it is used up without a call.
        if (drop && drop->dropRow < t->rowTotal) call(t, N_TV_C_DROP, t->rows[drop->dropRow].item, 0, 0, b);
        return 1;
    }
    case CP_WM_RVMOVED:
        // The argument is a signed 16-bit value, so it is widened through uint16_t: row 40000
        // arrives as -25536 and becomes 40000 again.
        reorderDrop(t, uint32_t(uint16_t(a)), uint32_t(b));
        return 1;
    case CP_WM_DRAGHOVER:
        if (N_TV_ITEM *sel = N_TV_GET_SELECTED(t)) call(t, N_TV_C_HOVER, sel);
        return 1;
    case CP_WM_COPY:
    case CP_WM_PASTE:
    case CP_WM_CUT:
    case CP_WM_CLEAR:
        if (editCommand(t, msg)) return 1;
        break;
    case CP_WM_CTXOFFER:
        return menuSetUp(t, reinterpret_cast<CPMENU *>(b));
    case CP_WM_CTXCHOSEN:
        menuChoice(t, a);
        return 1;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

/* ---------------------------------------------------------------- creation */

N_TV *N_TV_NEW(CPWIND *window, uint16_t host, const uint8_t *title, uint16_t indent, uint16_t rowHeight,
               N_TV_PROC proc, uint32_t options, uint32_t data)
{
    if (!window) return nullptr;
    auto *t = static_cast<N_TV *>(MEM_NEW_PTR(sizeof(N_TV), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t) {
        CP_CORE_ERRORC("[TV] no memory for the tree", int32_t(sizeof(N_TV)), "N_TV_NEW");
        return nullptr;
    }
    if (title) STR_COPY_MAX(t->title, title, 63);
    // Zero asks for the default of 16, for the indent as for the row height.
    t->indent = indent ? indent : 16;
    t->rowHeight = rowHeight ? rowHeight : 16;
    t->proc = proc;
    t->options = options;
    t->data = data;
    t->columnCount = 1;
    // Texts 1 to 8 of the string list become the defaults; the owner can replace them through the
    // context text properties.
    for (int16_t i = 0; i < 8; i++) STR_COPY_MAX(t->ctxTexts[i], GETRESSTR(N_TV_STRINGS, int16_t(i + 1)), 32);
    buttonsAcquire();
    t->pen = CP_PEN_CREATE();
    if (t->pen) {
        CPPENATTR tint{};
        tint.mask = CP_PEN_A_COLOR;
        GDI_FADE_RGB(&ap.face, &tint.color, 73);
        CP_PEN_CHANGE(t->pen, &tint);
    }
    if (options & N_TV_O_FOLDERS) {
        // Folder mode overrides the caller's sizes to fit its 16 by 16 icons.
        t->indent = t->rowHeight = 16;
        // The same icon is registered twice to fill index 0 and 1, which the drawing hook picks by
        // selection. Neither a pane nor a page exists yet, so a failure frees the record directly.
        if (!N_TV_ADD_ICON(t, kFolderIcon, 16, 16, nullptr) || !N_TV_ADD_ICON(t, kFolderIcon, 16, 16, nullptr)) {
            freeTree(t);
            return nullptr;
        }
    }
    t->pane = CP_PANE_NEW(window, host, nullptr,
                          (options & N_TV_O_NOFRAME) ? CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME
                                                     : CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS);
    // Selecting the page makes its window, whose first message runs pageCreated and sets
    // t->window; the last test confirms that this happened.
    if (t->pane && CP_PANE_ADD(t->pane, nullptr, N_TV_PAGE, N_TV_DITL, 0, _N_TV_PANE_HOOK, t) &&
        CP_PANE_SELECT(t->pane, int32_t(N_TV_PAGE), 0) && t->window)
        return t;
    CP_CORE_ERRORC("[TV] the tree's pane cannot be made", host, "N_TV_NEW");
    // Noted before the pane is killed, because the page's end frees the record and t can no longer
    // be read. If no page was made, the record has to be freed here.
    const bool pageMade = t->window != nullptr;   // its end frees the record
    if (t->pane) CP_PANE_KILL(t->pane);
    if (!pageMade) freeTree(t);
    return nullptr;
}

void N_TV_KILL(N_TV *tree)
{
    if (!tree) return;
    // Set before the pane goes, so that deletions made by the owner during the teardown skip the
    // row view. Killing the pane ends the page, whose hook frees the record, so the tree pointer
    // is invalid on return.
    tree->dying = 1;
    if (tree->pane) CP_PANE_KILL(tree->pane);
    else freeTree(tree);
}
