/*
 * xmlwind.cpp -- the XML document window: making it with its tree view,
 * the view made from the document, the size hook, selection, content and
 * attribute editing, element add, delete, rename and drop, closing and
 * saving.
 *
 * Every user change sets the parser's modified mark; a change that cannot
 * be made beeps or shows its alert and changes nothing.
 *
 * Invariants:
 *  (1) the tree view goes before the window's elements (at the closing
 *      message), the parser and the window's record at the final message,
 *      after them.
 *  (2) the content field is writable only for an item that may hold text
 *      (no children unless mixed content, not an instruction or document
 *      type entry, no CDATA section) whose text fits the field.
 */
#include "commui/xmlwind.h"

#include <cstring>
#include <string>

#include <unordered_set>

#include "comm/xmlnav.h"
#include "comm/xmltree.h"
#include "comm/xmlwrite.h"
#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/core.h"
#include "core/files.h"
#include "core/input.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

// The first byte is the length in octal: 044 is 36, the number of characters that follow. Whoever
// changes the text must change this byte with it.
const uint8_t kXML_CDATA_MARKER[] = "\044*** CDATA section - not editable ***";

namespace {

constexpr uint32_t kWindKind = CP_VIEW_K_CLOSE | CP_VIEW_K_ZOOM | CP_VIEW_K_GROW;
constexpr uint32_t kTreeStyle = 0xB41, kTreeStyleAlt = 0x941;
constexpr uint16_t kColumnWidth = 150;
constexpr uint16_t kFieldOptions = N_TN_O_LABELTOP | N_TN_O_SCROLLBAR;
// The control itself accepts up to 32000, but contentEdited reads at most kFieldLimit bytes back.
// That gap is why _XML_WIND_SHOW_SELECTION makes longer content read-only.
constexpr double kFieldMax = 32000;
constexpr uint16_t kFieldLimit = 255;   // what the field can carry back whole

// Tree answers.
constexpr int32_t kDefault = 1, kRefuse = 0, kMoveBefore = 7, kMoveUnder = 1;

// Icon numbers, as taken in.
enum : uint16_t { kIconProlog = 0, kIconParent, kIconLeaf, kIconDoctype, kIconInstruction, kIconEntry };

const char *const kNoChildren = "The selected element cannot have any child elements as long as it has content!";
const char *const kRootStays = "The root element cannot be deleted.";
const char *const kCannotDelete = "This element cannot be deleted.";
const char *const kHasChildren =
    "Warning: the selected element has one or more child elements. To delete the element and all of it's children "
    "hold down the ALT key while clicking the delete button.";
const char *const kNoMoveToContent = "The element cannot be moved to an element with content!";
const char *const kNoMoveToChild = "The element cannot be moved to one of it's own child elements!";

XML_WIND *recordOf(void *p) { return static_cast<XML_WIND *>(p); }

// A tree item keeps the node's handle in userWord, not a pointer, so the node is looked up again
// on each use.
XML_NODE *nodeOf(const N_TV_ITEM *item) { return item ? XML_NODE_OF_HANDLE(item->userWord) : nullptr; }

// The dialogs take length-prefixed strings, so the C text is converted into a 256-byte buffer: one
// length byte and up to 255 characters. Longer messages do not fit.
void alert(const char *text)
{
    uint8_t t[256];
    STR_C2P(text, t);
    CP_STDDLG_ALERT(t, 0, 0, 0);
}

bool ask(const std::string &text)
{
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    return CP_STDDLG_ASK_QUESTION(t, 0, 0) == 1;
}

// Reads the modifier keys from the current event record; without one, no key counts as held.
bool held(uint16_t mod) { return gMACOS && (gMACOS->modifiers & mod); }

N_TN *field(XML_PARSER *p)
{
    return p->window ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(p->window->elements, XML_WE_CONTENT)) : nullptr;
}

N_TV *treeOf(const XML_PARSER *p)
{
    XML_WIND *w = XML_WIND_OF(p);
    return w ? w->tree : nullptr;
}

void setReadOnly(XML_PARSER *p, bool readOnly)
{
    if (N_TN *tn = field(p)) {
        if (readOnly) tn->state |= N_TN_S_READONLY;
        else tn->state &= uint16_t(~N_TN_S_READONLY);
    }
}

void setField(XML_PARSER *p, const uint8_t *text)
{
    if (N_TN *tn = field(p)) N_TN_SETTEXT(tn, text);
}

// The tree view is the one place that holds the selection. Editing code asks for it each time, and
// gets null when there is no window, tree or selected row.
XML_NODE *selected(XML_PARSER *p)
{
    N_TV *t = treeOf(p);
    return t ? nodeOf(N_TV_GET_SELECTED(t)) : nullptr;
}

// Looks only at structure and kind. CDATA, the content length and the edit flag are tested
// separately by _XML_WIND_SHOW_SELECTION.
bool mayHoldText(const XML_PARSER *p, const XML_NODE *item)
{
    return (!item->child || (p->flags & XML_F_MIXED_CONTENT)) && item->kind != XML_K_INSTRUCTION &&
           item->kind != XML_K_DOCTYPE_ENTRY;
}

// The kind has to be tested too, because a top-level node of another kind also has no parent.
bool isRoot(const XML_NODE *item) { return item->kind == XML_K_ELEMENT && !item->parent; }

void modified(XML_PARSER *p) { p->modified = 1; }

// Brings the attribute list in line with a new row count. The texts are not passed:
// _XML_PARSE_RV_HOOK reads them from the selected node while drawing. Does nothing until the row
// view has been set up.
void attributesChanged(XML_PARSER *p, uint32_t count)
{
    XML_WIND *w = XML_WIND_OF(p);
    if (!w || !w->attributes.window) return;
    N_RV_SETMAX(&w->attributes, count);
    if (count) N_RV_AUTO_SIZE_COLUMNS(&w->attributes, 1);
    N_RV_REDRAW(&w->attributes);
}

// Gives the new attribute the first free numbered name: with newAttribute1 and newAttribute2
// present, the loop stops at newAttribute3. It must end, since a node has finitely many
// attributes. Returns 0 with nothing marked as modified when the attribute cannot be added, and
// the caller beeps.
int32_t addAttribute(XML_PARSER *p, XML_NODE *item)
{
    XML_ITEM *d = XML_ITEM_OF(item);
    if (!d) return 0;
    uint8_t name[256];
    for (uint32_t n = 1;; n++) {
        STR_SET_TEXT(name, "newAttribute" + std::to_string(n), 255);
        bool taken = false;
        for (uint32_t i = 0; i < d->attributeCount && !taken; i++) taken = STR_COMPARE_CASE(d->attributes[i].name, name) == 0;
        if (!taken) break;
    }
    if (_XML_ATTRIBUTE_ADD(d, name, nullptr) < 0) return 0;
    attributesChanged(p, d->attributeCount);
    modified(p);
    return 1;
}

void removeAttribute(XML_WIND *w, XML_NODE *item)
{
    XML_PARSER *p = w->parser;
    XML_ITEM *d = XML_ITEM_OF(item);
    uint32_t row = 0;
    // A row number is also the index into the node's attribute array, hence the check against
    // attributeCount before it is used.
    if (!d || !N_RV_GET_FIRST_SELECTED_X(&w->attributes, &row) || row >= d->attributeCount) return;
    if (!ask("Are you sure you want to delete the selected attribute?")) return;
    if (!_XML_ATTRIBUTE_REMOVE(d, row)) {
        SYS_BEEP(1);
        return;
    }
    // The selection is a row number. After row 1 of three goes, the former row 2 takes its place,
    // and a kept selection would silently point at another attribute.
    N_RV_SELECT_NONE(&w->attributes, 0);
    attributesChanged(p, d->attributeCount);
    modified(p);
}

// A double click in the attribute list begins editing the clicked cell.
void attributeClick(XML_WIND *w)
{
    XML_PARSER *p = w->parser;
    uint16_t column = 0;
    // The row view gets the click before any test, so that selecting a row does not depend on the
    // edit flags. Only an answer of N_RV_R_OPEN goes on to editing.
    const uint32_t r = N_RV_HANDLE_EXTENDED(&w->attributes, nullptr, nullptr, &column);
    XML_ITEM *d = XML_ITEM_OF(selected(p));
    uint32_t row = 0;
    if (r != N_RV_R_OPEN || !d || !N_RV_GET_FIRST_SELECTED_X(&w->attributes, &row) || row >= d->attributeCount) return;
    // Names and values have separate permissions: column 0 needs XML_F_EDIT_NAMES and column 1
    // needs XML_F_EDIT_VALUES.
    if (column == 0 && !(p->flags & XML_F_EDIT_NAMES)) return;
    if (column == 1 && !(p->flags & XML_F_EDIT_VALUES)) return;
    if (column > 1) return;
    // The buffer belongs to the window's record because the edit outlives this call:
    // attributeEdited reads the result from it when CP_WM_RVENTRYEND arrives.
    STR_COPY(w->editBuffer, column == 0 ? d->attributes[row].name : d->attributes[row].value);
    N_RV_HANDLE_TEXT_INPUT_BEGIN(&w->attributes, row, column, N_RV_EDIT_TEXT, 0, 255, w->editBuffer, 0);
}

// Takes over the text left in editBuffer by a finished cell edit. The attribute itself is
// untouched until the new text has passed its checks, and unchanged text returns early without
// setting the modified mark.
void attributeEdited(XML_WIND *w, int16_t column)
{
    XML_PARSER *p = w->parser;
    XML_ITEM *d = XML_ITEM_OF(selected(p));
    uint32_t row = 0;
    if (!d || !N_RV_GET_FIRST_SELECTED_X(&w->attributes, &row) || row >= d->attributeCount) return;
    const XML_ATTRIBUTE &a = d->attributes[row];
    if (column == 0) {
        if (STR_COMPARE_CASE(a.name, w->editBuffer) == 0) return;
        bool taken = false;
        for (uint32_t i = 0; i < d->attributeCount && !taken; i++)
            taken = STR_COMPARE_CASE(d->attributes[i].name, w->editBuffer) == 0;
        // An attribute name must be valid and unique within its element. The edited row cannot
        // cause a false match in the search, since an equal name has already returned above. The
        // redraw puts the old name back in the cell.
        if (taken || !XML_IS_VALID_NAME(w->editBuffer)) {
            SYS_BEEP(1);
            N_RV_REDRAW(&w->attributes);
            return;
        }
        if (!_XML_ATTRIBUTE_SET_NAME(d, row, w->editBuffer)) {
            SYS_BEEP(1);
            return;
        }
    } else {
        if (STR_COMPARE_CASE(a.value, w->editBuffer) == 0) return;
        if (!_XML_ATTRIBUTE_SET_VALUE(d, row, w->editBuffer)) {
            SYS_BEEP(1);
            return;
        }
    }
    modified(p);
    N_RV_REDRAW(&w->attributes);
}

// Carries the field's text into the selected node. The tests repeat those of the selection code,
// so that text in a field that does not stand for editable content is put back and never stored.
void contentEdited(XML_PARSER *p)
{
    XML_NODE *item = selected(p);
    XML_ITEM *d = XML_ITEM_OF(item);
    N_TN *tn = field(p);
    if (!d || !tn) return;
    if (item->child && !(p->flags & XML_F_MIXED_CONTENT)) {
        setField(p, nullptr);
        return;
    }
    // The field shows only a marker for a CDATA section. Returning here keeps the marker from
    // replacing the section's real text.
    if (d->cdata) {
        setField(p, kXML_CDATA_MARKER);
        return;
    }
    // The text arrives length-prefixed: text[0] is the length and the characters start at text +
    // 1. An empty field means no content block at all, not an empty string.
    uint8_t text[256];
    N_TN_GETTEXTMAX(tn, text, kFieldLimit);
    if (!text[0]) {
        if (d->content) modified(p);
        MEM_DISPOSE_PTR(&d->content);
        return;
    }
    // Compares the length first, then the bytes, so that an edit that ends with the same text does
    // not make the document count as modified.
    if (d->content && strlen(d->content) == text[0] && memcmp(d->content, text + 1, text[0]) == 0) return;
    // The new block is allocated before the old one is released; if memory fails, the node keeps
    // its old content. One extra byte holds the terminating zero, so "abc" takes four bytes.
    char *block = static_cast<char *>(MEM_NEW_PTR(uint32_t(text[0]) + 1, MEM_F_ALLOC));
    if (!block) {
        SYS_BEEP(1);
        return;
    }
    memcpy(block, text + 1, text[0]);
    block[text[0]] = 0;
    MEM_DISPOSE_PTR(&d->content);
    d->content = block;
    modified(p);
}

/* ---------------------------------------------------------------- the tree's owner */

int32_t addElement(XML_PARSER *p, XML_NODE *item)
{
    XML_NODE *parent = item;
    if (item) {
        XML_ITEM *d = XML_ITEM_OF(item);
        if (item->kind == XML_K_ELEMENT && d && (d->content || d->cdata) && !item->child &&
            !(p->flags & XML_F_MIXED_CONTENT)) {
            alert(kNoChildren);
            return kRefuse;
        }
        // An instruction takes no children, so the new node goes under the same parent as the
        // instruction.
        if (item->kind == XML_K_INSTRUCTION) parent = item->parent;
        else if (item->kind == XML_K_DOCTYPE_ENTRY || item->kind == XML_K_DOCTYPE) {
            SYS_BEEP(1);
            return kRefuse;
        }
    }
    static const uint8_t kNew[] = "\012newElement";
    // Under the prolog the new node is an instruction, elsewhere an element. With an instruction
    // of the prolog selected, parent has just become the prolog, so another instruction is added.
    const uint32_t kind = parent && parent->kind == XML_K_PROLOG ? XML_K_INSTRUCTION : XML_K_ELEMENT;
    if (!_XML_ADD_ITEM(p, parent, kNew, kind)) {
        SYS_BEEP(1);
        return kRefuse;
    }
    modified(p);
    // An element that gains a child may no longer be able to hold text. The update below keeps the
    // selection without refilling the field, so the field is locked here.
    setReadOnly(p, true);
    XML_WIND_UPDATE(p);
    return kRefuse;   // done here
}

// Removes a node with its subtree after the user agrees. As in addElement the answer is kRefuse
// even on success, because the rebuild has already taken the row away.
int32_t deleteElement(XML_PARSER *p, XML_NODE *item)
{
    if (!item) return kRefuse;
    if (isRoot(item)) {
        alert(kRootStays);
        return kRefuse;
    }
    if (item->kind == XML_K_PROLOG || item->kind == XML_K_DOCTYPE) {
        alert(kCannotDelete);
        return kRefuse;
    }
    // A node with children needs the Option key as well as the question that follows, so one plain
    // click cannot take out a whole branch.
    if (item->child && !held(CP_MOD_OPTION)) {
        alert(kHasChildren);
        return kRefuse;
    }
    std::string q = "Are you sure you want to delete the selected element";
    q += item->child ? " and all of it's children?" : "?";
    if (!ask(q)) return kRefuse;
    // From here on item must not be used. The rebuild works from handles, and finds no node for a
    // deleted one.
    _XML_TREE_DELETE(&p->tree, item);
    modified(p);
    XML_WIND_UPDATE(p);
    return kRefuse;
}

void renameElement(XML_PARSER *p, XML_NODE *item)
{
    XML_ITEM *d = XML_ITEM_OF(item);
    if (!d || item->kind == XML_K_PROLOG || item->kind == XML_K_DOCTYPE) {
        SYS_BEEP(1);
        return;
    }
    uint8_t name[256];
    // The dialog edits a copy, so cancelling or entering an invalid name leaves the node's name as
    // it was.
    STR_COPY(name, d->name);
    static const uint8_t kPrompt[] = "\022Enter element name";
    if (!CP_STDDLG_ASK_STRING(name, kPrompt)) return;
    if (!XML_IS_VALID_NAME(name)) {
        SYS_BEEP(1);
        return;
    }
    if (!_XML_ITEM_SET_NAME(d, name)) {
        SYS_BEEP(1);
        return;
    }
    modified(p);
    // A redraw is enough: rows carry only the node's handle, and their text is fetched from the
    // document each time they are drawn.
    if (N_TV *t = treeOf(p)) N_TV_DRAW(t);
}

// The document takes the move first; the answer has the view make the
// same move on its rows.
int32_t drop(XML_PARSER *p, XML_NODE *dragged, XML_NODE *target)
{
    // Only elements can be dragged, and only onto elements. All refusals in this method come
    // before the unlink, so a refused drop leaves the document whole.
    if (!dragged || !target || dragged->kind != XML_K_ELEMENT || target->kind != XML_K_ELEMENT) {
        SYS_BEEP(1);
        return 2;
    }
    // A plain drop puts the element before the target as its sibling; with Shift it becomes the
    // target's last child. A drop on the root always goes under it, since an XML document has a
    // single root element.
    const bool before = !held(CP_MOD_SHIFT) && !isRoot(target);
    XML_ITEM *t = XML_ITEM_OF(target);
    if (!before && t->content && !(p->flags & XML_F_MIXED_CONTENT)) {
        alert(kNoMoveToContent);
        return 2;
    }
    // The whole dragged branch must stay within XML_MAX_LEVEL, not just its top. For a target at
    // level 3 and a depth below of 2, the deepest level is 5 when dropped before it and 6 when
    // dropped under it.
    const uint32_t level = before ? target->level : target->level + 1u;
    if (level + _XML_TREE_DEPTH_BELOW(dragged) > XML_MAX_LEVEL) {
        SYS_BEEP(1);
        return 2;
    }
    _XML_TREE_UNLINK(&p->tree, dragged);
    if (before) _XML_TREE_LINK_BEFORE(&p->tree, dragged, target);
    else _XML_TREE_LINK_END(&p->tree, dragged, target);
    modified(p);
    // The value of kMoveUnder is the same as kDefault, while 2 is the answer for a refused drop.
    return before ? kMoveBefore : kMoveUnder;
}

void beepUnless(int32_t ok)
{
    if (!ok) SYS_BEEP(1);
}

// Sets no position: the text starts at the drawing context's current pen position, which
// _XML_PARSE_RV_HOOK sets beforehand. Clipping keeps a long name from running into the next cell.
void drawText(CPGDI *g, const uint8_t *text, const CP_RECT *r)
{
    CP_RECT clip = *r;
    GDI_SET_CLIP_RECT(g, &clip);
    DRW_STRING(g, text);
    GDI_RESTORE_CLIP(g);
}

} // namespace

int32_t _XML_PARSE_TV_HOOK(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t, uintptr_t a, uintptr_t b, uintptr_t c,
                           uint32_t data)
{
    // The tree was given the parser's handle as its data, so the parser is looked up here and may
    // come back null.
    XML_PARSER *p = tree ? _XML_PARSER_OF_HANDLE(data) : nullptr;
    XML_NODE *node = nodeOf(item);
    // Icons and texts are answered first, ahead of the test for mirroring, because they change
    // nothing and need neither the parser nor the window.
    switch (code) {
    case N_TV_C_ICON: {
        if (!item) return 0;
        uint16_t icon = kIconLeaf;
        switch (item->kind) {
        case XML_K_PROLOG: icon = kIconProlog; break;
        case XML_K_INSTRUCTION: icon = kIconInstruction; break;
        case XML_K_DOCTYPE: icon = kIconDoctype; break;
        case XML_K_DOCTYPE_ENTRY: icon = kIconEntry; break;
        // An element's icon follows from whether the row has children at this moment, so it
        // changes by itself when children come or go.
        default: icon = item->child ? kIconParent : kIconLeaf;
        }
        *reinterpret_cast<uint16_t *>(c) = icon;
        return kDefault;
    }
    case N_TV_C_TEXT:
        if (XML_ITEM *d = XML_ITEM_OF(node)) drawText(reinterpret_cast<CPGDI *>(a), d->name, reinterpret_cast<CP_RECT *>(b));
        return kDefault;
    default: break;
    }
    XML_WIND *w = XML_WIND_OF(p);
    // While XML_WIND_UPDATE rebuilds the rows, selection messages from the tree are the program's
    // own and not the user's. Acting on them would refresh the fields from a half-built view.
    if (!p || !w || w->mirroring) return kDefault;
    switch (code) {
    case N_TV_C_EMPTY:
    case N_TV_C_SELECTED: _XML_WIND_SHOW_SELECTION(p); return kDefault;
    case N_TV_C_ADD: return addElement(p, node);
    case N_TV_C_REMOVE: return deleteElement(p, node);
    case N_TV_C_REORDER: return drop(p, node, nodeOf(reinterpret_cast<N_TV_ITEM *>(c)));
    case N_TV_C_REFUSED: alert(kNoMoveToChild); return 0;
    case N_TV_C_CUT:
        // Cut changes the document, so it needs XML_F_EDIT_STRUCTURE, as paste does; copy is
        // allowed without it. The document is changed first and the rows are then rebuilt from it.
        if (!(p->flags & XML_F_EDIT_STRUCTURE) || !XML_NAVIGATE_CUT(p, node, nullptr)) {
            SYS_BEEP(1);
            return 0;
        }
        modified(p);
        XML_WIND_UPDATE(p);
        return 0;
    case N_TV_C_COPY: beepUnless(XML_NAVIGATE_COPY(p, node, nullptr)); return 0;
    case N_TV_C_PASTE:
        if (!(p->flags & XML_F_EDIT_STRUCTURE) || !XML_NAVIGATE_PASTE(p, node, nullptr, 0)) {
            SYS_BEEP(1);
            return 0;
        }
        modified(p);
        XML_WIND_UPDATE(p);
        return 0;
    case N_TV_C_DOUBLE: renameElement(p, node); return 0;
    default: return kDefault;
    }
}

void _XML_PARSE_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    // Draws one cell of the attribute list straight from the selected node, so the list keeps no
    // texts of its own that could go stale.
    XML_PARSER *p = XML_REF_GET_BY_WIND(rv->window);
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!p || !g || column > 1) return;
    const uint8_t *text = nullptr;
    uint8_t header[32];
    if (code == N_RV_CODE_HEADER) {
        STR_C2P(column == 0 ? "Attributes" : "Value", header);
        text = header;
    } else if (code == N_RV_CODE_CELL) {
        XML_ITEM *d = XML_ITEM_OF(selected(p));
        // Rows beyond the node's attributes draw nothing; this guards the array while the view's
        // row count and the selection are out of step.
        if (!d || row >= d->attributeCount) return;
        text = column == 0 ? d->attributes[row].name : d->attributes[row].value;
    }
    if (!text) return;
    DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 3));
    drawText(g, text, &cell);
}

/* ---------------------------------------------------------------- selection */

void _XML_WIND_SHOW_SELECTION(XML_PARSER *p)
{
    // Fills the attribute list and the content field from the selected node. With nothing selected
    // both are emptied and the field is locked, so no text can be typed that belongs to no node.
    XML_WIND *w = XML_WIND_OF(p);
    if (!w) return;
    XML_NODE *item = selected(p);
    XML_ITEM *d = XML_ITEM_OF(item);
    if (!d) {
        attributesChanged(p, 0);
        setField(p, nullptr);
        setReadOnly(p, true);
        return;
    }
    N_RV_SELECT_NONE(&w->attributes, 0);
    attributesChanged(p, d->attributeCount);
    const bool holds = mayHoldText(p, item);
    uint8_t text[256];
    text[0] = 0;
    // This is the length of the full content, not of the shortened copy below. Content of 300
    // bytes shows its first 255 and is locked, as an edit would otherwise cut off the last 45.
    const size_t length = d->content ? strlen(d->content) : 0;
    if (holds && d->cdata) STR_COPY(text, kXML_CDATA_MARKER);
    else if (holds && d->content) STR_C2P_MAX(d->content, text, kFieldLimit);
    setField(p, text);
    setReadOnly(p, !(p->flags & XML_F_EDIT_CONTENT) || !holds || d->cdata || length > kFieldLimit);
}

/* ---------------------------------------------------------------- the view of the tree */

namespace {

// Collects the handles of the open rows at every depth, including those inside closed branches, so
// that these reopen as they were after a rebuild.
void openItems(const N_TV_ITEM *i, std::unordered_set<uint32_t> &open)
{
    for (; i; i = i->next) {
        if (i->open) open.insert(i->userWord);
        openItems(i->child, open);
    }
}

// Copies one list of siblings and, through recursion, everything below it. Each row gets the
// node's handle and kind; a handle found in the set marks the row as open.
void addItems(N_TV *t, N_TV_ITEM *parent, XML_NODE *first, const std::unordered_set<uint32_t> &open)
{
    for (XML_NODE *n = first; n; n = n->next) {
        N_TV_ITEM *item = N_TV_ADD_ITEM(t, parent, XML_NODE_HANDLE(n), 0, n->kind);
        if (!item) return;
        item->open = open.count(item->userWord) ? 1 : 0;
        addItems(t, item, n->child, open);
    }
}

} // namespace

XML_WIND *XML_WIND_OF(const XML_PARSER *parser)
{
    // The window's existence is tested before its fields are read, since the pointer may outlive
    // the window. The class is tested before userData is taken for an XML_WIND.
    return parser && parser->window && CP_WIND_EXISTS(parser->window) && parser->window->classID == XML_WIND_CLASS
               ? recordOf(parser->window->userData)
               : nullptr;
}

XML_PARSER *XML_REF_GET_BY_WIND(CPWIND *window)
{
    if (!window || !CP_WIND_EXISTS(window) || window->classID != XML_WIND_CLASS || !window->userData) return nullptr;
    return recordOf(window->userData)->parser;
}

// Rebuilds all rows from the document, keeping open branches and the selection. Both are
// remembered as handles, because every tree item is deleted on the way and pointers to them become
// invalid. Call it after the document has changed.
void XML_WIND_UPDATE(XML_PARSER *parser)
{
    XML_WIND *w = XML_WIND_OF(parser);
    N_TV *t = w ? w->tree : nullptr;
    if (!t) return;
    std::unordered_set<uint32_t> open;
    openItems(t->firstRoot, open);
    N_TV_ITEM *sel = N_TV_GET_SELECTED(t);
    const uint32_t was = sel ? sel->userWord : 0;
    w->mirroring = 1;
    N_TV_DELETE_ALL(t, 0);
    addItems(t, nullptr, parser->tree.firstRoot, open);
    const bool built = N_TV_BUILD_ARRAY(t);
    // The old handle must still name a node and also have a row in the new view; otherwise the
    // selection is dropped.
    N_TV_ITEM *again = was && XML_NODE_OF_HANDLE(was) ? N_TV_FIND_ITEM(t, was, 0, nullptr, 0, 1) : nullptr;
    if (built && again) N_TV_SET_SELECTED(t, again);
    else if (built) N_RV_SELECT_NONE(&t->rv, 0);   // the row view keeps a row number, not a node
    w->mirroring = 0;
    if (built) N_TV_DRAW(t);
    // The hook was muted during the rebuild, so a lost selection has to be passed on here, or the
    // fields would go on showing the vanished node. If the node survived, the fields stay as they
    // are.
    if (was && !again) _XML_WIND_SHOW_SELECTION(parser);
}

N_TV_ITEM *XML_WIND_ITEM_OF(XML_PARSER *parser, const XML_NODE *node)
{
    N_TV *t = treeOf(parser);
    return t && node && node->data.handle ? N_TV_FIND_ITEM(t, node->data.handle, 0, nullptr, 0, 1) : nullptr;
}

// Adjusts a proposed window size in place and lays out the elements for it: tree on the left half,
// content at the top right, attributes below. Without a tree only the minimum size is applied.
uint32_t _XML_PARSE_WIND_CLEANUP_HOOK(CPWIND *wind, uint16_t *width, uint16_t *height)
{
    XML_WIND *rec = XML_WIND_OF(XML_REF_GET_BY_WIND(wind));
    if (*width < XML_WIND_MIN_WIDTH) *width = XML_WIND_MIN_WIDTH;
    if (*height < XML_WIND_MIN_HEIGHT) *height = XML_WIND_MIN_HEIGHT;
    if (!rec || !rec->tree) return 1;
    CPWIND *w = wind;
    const int16_t wd = int16_t(*width), ht = int16_t(*height);
    // The size pair is height first, then width. A window 600 wide gives a tree 295 wide; the
    // right-hand elements then run from 305 to 580.
    int16_t size[2] = {ht, int16_t(wd / 2 - 5)};
    N_TV_SET_PROPERTY(rec->tree, N_TV_P_SIZE, size, 0);
    int16_t got[2] = {ht, 0};
    // The tree may settle on a height other than the one asked for. The window takes that height
    // plus 3, and the right side is laid out from the corrected value, so this must come before h2
    // is set.
    if (N_TV_GET_PROPERTY(rec->tree, N_TV_P_SIZE, got)) *height = uint16_t(got[0] + 3);
    const int16_t h2 = int16_t(*height);
    if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, XML_WE_CONTENT)) {
        CP_RECT r = e->rect;
        r.left = int16_t(wd / 2 + 5);
        r.right = int16_t(wd - 20);
        r.bottom = int16_t(h2 / 2 - 5);
        CP_ELEMENT_SETPOS_EXTENDED(w, XML_WE_CONTENT, &r, 0);
    }
    if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, XML_WE_ATTRIBUTES)) {
        CP_RECT r{int16_t(h2 / 2 + 5), int16_t(wd / 2 + 5), int16_t(h2 - 15), int16_t(wd - 20)};
        CP_ELEMENT_SETPOS_EXTENDED(w, XML_WE_ATTRIBUTES, &r, 0);
        // The position is read back from the element and, if its bottom is not at h2 - 20, the
        // whole rectangle is shifted without changing its height. With h2 at 400, a bottom of 385
        // moves up by 5.
        const int16_t bottom = e->rect.bottom;
        if (bottom != h2 - 20) {
            r = e->rect;
            DRW_OFFSETRECT(&r, 0, int16_t(h2 - 20 - bottom));
            CP_ELEMENT_SETPOS_EXTENDED(w, XML_WE_ATTRIBUTES, &r, 0);
        }
        if (rec->attributes.window) N_RV_AUTO_SIZE_COLUMNS(&rec->attributes, 1);
    }
    return 1;
}

namespace {

int32_t init(CPWIND *w, XML_WIND *rec)
{
    XML_PARSER *p = rec->parser;
    // The class and p->window are set before anything else, because the helpers called below find
    // the window and its record through them; setReadOnly would otherwise find no field.
    w->classID = XML_WIND_CLASS;
    p->window = w;
    uint32_t style = (p->flags & XML_F_TREE_STYLE) ? kTreeStyleAlt : kTreeStyle;
    if (p->flags & XML_F_EDIT_STRUCTURE) style |= N_TV_O_ADD | N_TV_O_REMOVE;
    static const uint8_t kEmpty[1] = {0};
    rec->tree = N_TV_NEW(w, XML_WE_TREE, kEmpty, 16, 16, _XML_PARSE_TV_HOOK, style, p->handle);
    if (!rec->tree) return 0;
    // The icons must be added in the order of the kIcon numbers, since the tree's hook answers
    // with those numbers, 0 to 5.
    for (int16_t i = 0; i < 6; i++) N_TV_ADD_ICON(rec->tree, int16_t(XML_WIND_ICONS + i), 16, 16, nullptr);

    N_RV &rv = rec->attributes;
    memset(static_cast<void *>(&rv), 0, sizeof rv);
    rv.element = XML_WE_ATTRIBUTES;
    rv.vBar = XML_WE_VBAR;
    rv.hBar = XML_WE_HBAR;
    rv.columnCount = 2;
    rv.slots[0] = {kColumnWidth, 0 << 3};
    rv.slots[1] = {kColumnWidth, 1 << 3};
    rv.rowHeight = rv.headerHeight = uint16_t(ap.fontSize[0] + 4);
    rv.userData = reinterpret_cast<uintptr_t>(p);
    uint32_t options = N_RV_O_HBAR | N_RV_O_GROWBOX | N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_VGRID;
    // The add and remove buttons are tied to the list only when names may be edited; the hit
    // handling tests the same flag.
    if (p->flags & XML_F_EDIT_NAMES) {
        rv.addButton = XML_WE_ADD;
        rv.removeButton = XML_WE_REMOVE;
        options |= N_RV_O_ADD | N_RV_O_REMOVE;
    }
    if (!N_RV_INIT_EXTENDED(&rv, w, _XML_PARSE_RV_HOOK, options)) return 0;
    N_RV_SETMAX_NO_DRAW(&rv, 0);

    static const uint8_t kCaption[] = "\007Content";
    if (!N_TN_INIT(nullptr, w, XML_WE_CONTENT, kCaption, N_TN_K_TEXT, kFieldOptions, nullptr, nullptr, 0, 0,
                   kFieldMax))
        return 0;
    setReadOnly(p, true);
    // Tab order: the content field, then the attributes. No focus is taken:
    // a hidden scratch document must not take the keys of the user's window.
    CP_WIND_REMOVE_FOCUS(w, XML_WE_ATTRIBUTES);
    CP_WIND_REMOVE_FOCUS(w, XML_WE_CONTENT);
    CP_WIND_ADD_FOCUS(w, XML_WE_CONTENT);
    CP_WIND_ADD_FOCUS(w, XML_WE_ATTRIBUTES);
    return 1;
}

// Returns 1 only when the file was written. An ordinary save needs changes to save, while "save
// as" goes ahead without them. Unless forced, only the top window responds.
int32_t save(CPWIND *w, XML_PARSER *p, int32_t forced, bool as)
{
    if (p->source != XML_SRC_FILE || !(p->flags & XML_F_SAVEABLE)) return 0;
    if (!as && !p->modified) return 0;
    if (!forced && CP_WIND_GET_TOP_WINDOW() != w) return 0;
    if (as || !p->file.name[0]) {
        static const uint8_t kEmpty[1] = {0};
        // The dialog works on a copy of the file reference, so cancelling keeps the old one.
        CP_FSSPEC chosen = p->file;
        if (!FT_SFSAVE(&chosen, kEmpty)) return 0;
        p->file = chosen;
        // The newly chosen file has not been written yet, so even an unchanged document counts as
        // modified until the write below succeeds.
        p->modified = 1;
    }
    if (!XML_TO_FILE_EXT(p, &p->file, 0, 0)) {
        // The document stays modified and the user hears of it.
        alert("The XML file could not be saved.");
        return 0;
    }
    p->modified = 0;
    if (as && (p->flags & XML_F_RETITLE_ON_SAVE)) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, p->file.name);
    return 1;
}

void closing(CPWIND *w, XML_WIND *rec)
{
    XML_PARSER *p = rec->parser;
    if (p->source == XML_SRC_FILE && p->modified) {
        std::string q = "The XML file \"" + STR_TEXT(p->file.name) +
                        "\" has been modified. Changes will be discarded if the file is not saved.\rDo you want to save "
                        "the file?";
        // Forced, because a window being closed need not be the top one.
        if (ask(q)) save(w, p, 1, false);
    }
    if (rec->tree) N_TV_KILL(rec->tree);
    // With the pointer cleared, a later update or size message finds no tree and leaves it alone.
    rec->tree = nullptr;
}

} // namespace

uint32_t _XML_PARSE_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *data)
{
    XML_WIND *rec = recordOf(data);
    XML_PARSER *p = rec ? rec->parser : nullptr;
    if (!p) return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    switch (msg) {
    case CP_WM_INIT:
        if (init(w, rec)) return 0;
        // The window goes again; the records stay the caller's.
        if (rec->tree) N_TV_KILL(rec->tree);
        rec->tree = nullptr;
        // Detaches the record, so that the failing window does not free it; _XML_WIND_NEW deletes
        // it instead.
        w->userData = nullptr;
        return 1;
    case CP_WM_CLOSE:
        if (p->flags & XML_F_CLOSE_HIDES) CP_WIND_HIDE(w);
        else CP_WIND_KILL(w);
        return 1;
    case CP_WM_KILLBEGIN: closing(w, rec); return 0;
    case CP_WM_KILLED:
        // The parser and the record both end with the window. The links in both directions are
        // cleared first, so the lookups by window or by parser give null from here on.
        w->userData = nullptr;
        p->window = nullptr;
        _XML_PARSER_FREE(p);
        delete rec;
        return 0;
    case CP_WM_HIT:
        if (index == XML_WE_ADD && (p->flags & XML_F_EDIT_NAMES)) {
            if (XML_NODE *item = selected(p)) beepUnless(addAttribute(p, item));
            return 1;
        }
        if (index == XML_WE_REMOVE && (p->flags & XML_F_EDIT_NAMES)) {
            if (XML_NODE *item = selected(p)) removeAttribute(rec, item);
            return 1;
        }
        if (index == XML_WE_ATTRIBUTES) {
            attributeClick(rec);
            return 1;
        }
        break;
    case CP_WM_RVENTRYEND:
        // For this message a carries the column of the edited cell; the row comes from the
        // selection.
        if (index == XML_WE_ATTRIBUTES) attributeEdited(rec, a);
        return 1;
    case CP_WM_VALUE:
        if (index == XML_WE_CONTENT && a) contentEdited(p);
        return 1;
    case CP_WM_SAVE: save(w, p, a, false); return 1;
    case CP_WM_SAVEAS: save(w, p, a, true); return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t _XML_WIND_NEW(XML_PARSER *p)
{
    auto *rec = new (std::nothrow) XML_WIND{};
    if (!rec) return 0;
    rec->parser = p;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(XML_WIND_DLOG), kWindKind, _XML_PARSE_WIND_HOOK, rec, 0, nullptr, XML_WIND_CLASS);
    // The init message has run inside the creating call, so a missing tree tells that it failed
    // even if a window came back. On failure the record is deleted here and the parser stays with
    // the caller.
    if (!w || !rec->tree) {
        if (w) {
            w->userData = nullptr;   // the parser is the caller's to free
            if (rec->tree) N_TV_KILL(rec->tree);
            CP_WIND_KILL(w);
        }
        delete rec;
        p->window = nullptr;
        return 0;
    }
    p->window = w;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_XML_PARSE_WIND_CLEANUP_HOOK));
    if (p->flags & XML_F_HIDDEN) {
        STR_C2P("-", w->menuName);
    } else if (p->flags & XML_F_SHOW_PREFERRED) {
        CP_WIND_SHOW_PREFERED(w);
    } else {
        CP_WIND_SHOW(w);
    }
    return 1;
}

void _XML_WIND_KILL(XML_PARSER *p)
{
    // Killing the window frees the parser too, through CP_WM_KILLED, so it must not be freed again
    // here. Only a parser without a living window is freed directly. Either way p is invalid
    // afterwards.
    if (p->window && CP_WIND_EXISTS(p->window)) CP_WIND_KILL(p->window);
    else _XML_PARSER_FREE(p);
}

int32_t _XML_WIND_VISIBLE(const XML_PARSER *p)
{
    // A parser with no window, or whose window has no view, counts as not visible.
    return p->window && p->window->view && CP_VIEW_IS_VISIBLE(p->window->view);
}

void _XML_WIND_SET_VISIBLE(XML_PARSER *p, int32_t visible)
{
    if (!p->window) return;
    if (visible) CP_WIND_SHOW(p->window);
    else CP_WIND_HIDE(p->window);
}

void _XML_WIND_SET_TITLE(XML_PARSER *p, const uint8_t *title)
{
    if (p->window) CP_WIND_SET_PROPERTY(p->window, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
}
