/*
 * projprit.cpp -- the project element's project-items list (projelem.h):
 * the project's ordered clips with their order number, duration, slug,
 * channel and clip name; slugs and channels edited by double clicks,
 * rows deleted by the button, dragged as project items with their clips.
 */
#include <cstring>
#include <string>
#include <vector>

#include "content/binitems.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/record.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/drag.h"
#include "gui/focus.h"
#include "gui/wind.h"
#include "ui/content/guidrop.h"
#include "ui/content/projelem.h"
#include "ui/content/projwind.h"

namespace {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

constexpr uint16_t kRowHeight = 17;
// Indexed by logical column number, like kTitles, the cases of KELD_GUI_COM_PROJECT_PRIT_CELL and
// the columns editCell accepts, so reordering the columns means changing all of them together.
constexpr uint16_t kWidths[KELD_GUI_COM_PROJECT_PRIT_COLUMNS] = {24, 90, 150, 24, 150};
constexpr int16_t kTitles[KELD_GUI_COM_PROJECT_PRIT_COLUMNS] = {0, KELD_GUI_COM_PROJECT_STR_DURATION,
                                                                 KELD_GUI_COM_PROJECT_STR_SLUG,
                                                                 KELD_GUI_COM_PROJECT_STR_CHANNEL,
                                                                 KELD_GUI_COM_PROJECT_STR_CLIP};
constexpr int16_t kSlugStrings = 3416, kSlugPrompt = 3;
constexpr uint16_t kRed = 49152, kBrightRed = 65535, kLight = 0x8000;
constexpr const char *kWhere = "[PROJECT ITEMS]";
// Strings here carry their length in the first byte: 1, then the one character.
const uint8_t kNumberTitle[] = "\x01#";
const uint32_t kAccepted[] = {CP_FOURCC("CLIP"), KELD_GUI_FLAVOR_THINGS};

// The row view's userData holds the element pointer that _KELD_GUI_COM_PROJECT_PRIT_MAKE stored
// there. Null comes back once the element is closing, which makes the list callbacks return
// without touching it.
E *elementOf(N_RV *rv)
{
    auto *e = rv ? reinterpret_cast<E *>(rv->userData) : nullptr;
    return e && !e->flags[KELD_GUI_COM_PROJECT_B_CLOSING] ? e : nullptr;
}

// The value starts at 0, so a field the project object does not write reads as 0.
uint32_t word(E *e, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    KELD_COM_PROJECT_PRIT_FIELD_GET(e->object, field, row, &v);
    return v;
}

// The length byte is cleared first, so a get that writes nothing leaves an empty string. The
// callers here pass 256 bytes, the room for a length byte and 255 characters.
void textOf(E *e, uint32_t field, uint32_t row, uint8_t *out)
{
    out[0] = 0;
    KELD_COM_PROJECT_PRIT_FIELD_GET(e->object, field, row, out);
}

// The id is the first four bytes of the row's header, copied out with memcpy because the byte
// buffer has no uint32_t alignment. 0 means that the header could not be read, and the delete
// button skips such rows.
uint32_t recordId(E *e, uint32_t row)
{
    uint8_t header[NTM_HEADER_SIZE] = {};
    if (!KELD_COM_PROJECT_PRIT_FIELD_GET(e->object, KELD_ITEM_F_PRIT_HEADER, row, header)) return 0;
    uint32_t id = 0;
    memcpy(&id, header, sizeof id);
    return id;
}

// Called by the row view once per header or cell. Cell text comes from
// KELD_GUI_COM_PROJECT_PRIT_CELL, and this function adds just the placeholder colour.
void drawRow(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    E *e = elementOf(rv);
    if (!e) return;
    CPGDI *g = N_RV_GET_GDI(rv);
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) {
        DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 3));
        if (column == 0) STR_COPY(text, kNumberTitle);
        else if (column < KELD_GUI_COM_PROJECT_PRIT_COLUMNS) GET_IND_STRING(text, KELD_GUI_COM_PROJECT_STR, kTitles[column]);
        N_RV_DRAW_TEXT(rv, text, cell.right);
        return;
    }
    if (code != N_RV_CODE_CELL) return;
    KELD_GUI_COM_PROJECT_PRIT_CELL(e, row, column, text);
    if (column == 4) {
        uint8_t placeholder = 0;
        KELD_COM_PROJECT_PRIT_FIELD_GET(e->object, KELD_ITEM_F_PLACEHOLDER, row, &placeholder);
        if (placeholder) {
            CP_RGB fg{};
            GDI_GET_FORE(g, &fg);
            // The shade follows the foreground already set: a green part of 0x8000 or more counts
            // as light text and gets the brighter red. White text (green 65535) turns to 65535,
            // black text (green 0) to 49152.
            GDI_SET_FORE_RGB(g, fg.green >= kLight ? kBrightRed : kRed, 0, 0);
        }
    }
    N_RV_DRAW_TEXT(rv, text, cell.right);
}

// Passed to N_RV_HANDLE_EXTENDED by the hit handler, which calls it when a drag starts from the
// list.
void dragOut(N_RV *rv)
{
    E *e = elementOf(rv);
    if (!e) return;
    std::vector<KELD_GUI_DROPPED_THING> things = KELD_GUI_COM_PROJECT_PRIT_DRAG_LIST(e);
    if (things.empty()) return;
    // The drag list is read from the selection, so the selection may be cleared only after the
    // list is built.
    N_RV_SELECT_NONE(rv, 1);
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_FLAVOR_THINGS;
    // The flavour points into the vector's own storage, so the vector must stay alive and
    // unchanged until CP_DRAG returns. Two selected rows make four things, and the size is four
    // times that of one thing.
    f.data = reinterpret_cast<uintptr_t>(things.data());
    f.size = uint32_t(things.size() * sizeof(KELD_GUI_DROPPED_THING));
    CP_DRAG(rv->window, rv->element, &f, 1, nullptr, nullptr, 0);
}

// Columns other than 2 and 3 have no editor and do nothing. The id is saved up front because the
// element can go away while a dialog is open; after the dialog the pointer is replaced by a fresh
// lookup, and nothing is written if that fails.
void editCell(E *e, uint32_t row, uint16_t column)
{
    const uint32_t id = e->id;
    if (column == 2) {
        uint8_t slug[256] = {0}, prompt[256] = {0};
        // The dialog starts from the item's own name, which may be empty even though the cell then
        // shows the clip name in its place.
        textOf(e, KELD_ITEM_F_PRIT_NAME, row, slug);
        GET_IND_STRING(prompt, kSlugStrings, kSlugPrompt);
        if (CP_STDDLG_ASK_STRING(slug, prompt) != 1 || !(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id))) return;
        if (!KELD_COM_PROJECT_PRIT_FIELD_SET(e->object, KELD_ITEM_F_PRIT_NAME, row, slug)) SYS_BEEP(1);
    } else if (column == 3) {
        uint32_t channel = word(e, KELD_ITEM_F_PRIT_CHANNEL, row);
        // The channel is edited in place through the pointer. A cancelled dialog ends the test
        // before the lookup is made.
        if (!KELD_GUI_COM_PROJECT_ITEM_CHAN_EDIT(&channel) || !(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id))) return;
        if (!KELD_COM_PROJECT_PRIT_FIELD_SET(e->object, KELD_ITEM_F_PRIT_CHANNEL, row, &channel)) SYS_BEEP(1);
    }
}

}  // namespace

// Returns 1 when the list stands and 0 otherwise. The element's project object must already be
// set, since the row count is taken from it here.
int32_t _KELD_GUI_COM_PROJECT_PRIT_MAKE(E *e, CPWIND *w)
{
    if (!e || !w) return 0;
    const bool footer = (e->options & KELD_GUI_COM_PROJECT_O_FOOTER) != 0;
    e->pritRv = N_RV_INIT_NEW(w, KELD_GUI_COM_PROJECT_E_PRIT, KELD_GUI_COM_PROJECT_E_PRIT_VBAR,
                              KELD_GUI_COM_PROJECT_E_PRIT_HBAR, 0, KELD_GUI_COM_PROJECT_E_PRIT_DELETE, 0, 0,
                              KELD_GUI_COM_PROJECT_PRIT_COLUMNS, N_RV_O_MULTI | N_RV_O_VGRID, drawRow,
                              reinterpret_cast<uintptr_t>(e));
    if (!e->pritRv) {
        CP_CORE_ERRORC("The project-items list cannot be made", -1, kWhere);
        return 0;
    }
    N_RV *rv = e->pritRv;
    rv->rowHeight = kRowHeight;
    rv->headerHeight = uint16_t(ap.fontSize[0] + 4);
    if (footer) rv->footerHeight = rv->headerHeight;
    // A slot holds a width and the logical column number shifted left by three, so column 3 is
    // stored as 24. The hit handler gets the number back through N_RV_SLOT_NUMBER.
    for (uint16_t i = 0; i < KELD_GUI_COM_PROJECT_PRIT_COLUMNS; i++) rv->slots[i] = N_RV_SLOT{kWidths[i], uint16_t(i << 3)};
    const int32_t count = KELD_COM_PROJECT_ITEM_COUNT(e->object, 1);
    // A negative count is turned into an empty list instead of a huge unsigned row number.
    N_RV_SETMAX_NO_DRAW(rv, count > 0 ? uint32_t(count) : 0);
    for (uint32_t f : kAccepted) CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELD_GUI_COM_PROJECT_E_PRIT, f);
    CP_WIND_ADD_FOCUS(w, KELD_GUI_COM_PROJECT_E_PRIT);
    return 1;
}

// Makes the text of one cell without drawing it. A null element or an unknown column gives an
// empty string.
void KELD_GUI_COM_PROJECT_PRIT_CELL(E *e, uint32_t row, uint16_t column, uint8_t *out)
{
    out[0] = 0;
    if (!e) return;
    switch (column) {
    case 0: STR_SET_TEXT(out, std::to_string(word(e, KELD_ITEM_F_PRIT_ORDER, row)), 255); break;
    case 1: textOf(e, KELD_ITEM_F_DURATION_TEXT, row, out); break;
    case 2:
        textOf(e, KELD_ITEM_F_PRIT_NAME, row, out);
        // An item without a name of its own shows the name of its clip.
        if (!out[0]) textOf(e, KELD_ITEM_F_NAME, row, out);
        break;
    case 3: KELD_GUI_COM_PROJECT_ITEM_CHAN_TO_STRING(word(e, KELD_ITEM_F_PRIT_CHANNEL, row), out); break;
    case 4: textOf(e, KELD_ITEM_F_NAME, row, out); break;
    default: break;
    }
}

// Each selected row yields two neighbouring things, the project item and then its clip. Rows 1 and
// 3 selected give item 1, clip 1, item 3, clip 3, so a receiver can take whichever type it
// understands.
std::vector<KELD_GUI_DROPPED_THING> KELD_GUI_COM_PROJECT_PRIT_DRAG_LIST(E *e)
{
    std::vector<KELD_GUI_DROPPED_THING> out;
    if (!e || !e->pritRv) return out;
    for (uint32_t r = 0; r < e->pritRv->rowCount; r++) {
        if (!N_RV_GET_SELECTED(e->pritRv, r)) continue;
        KELD_GUI_DROPPED_THING item{}, clip{};
        uint8_t name[256] = {0}, slug[256] = {0};
        textOf(e, KELD_ITEM_F_NAME, r, name);
        textOf(e, KELD_ITEM_F_PRIT_NAME, r, slug);
        item.type = KELD_GUI_THING_PROJECT_ITEM;
        item.id = recordId(e, r);
        item.owner = e->project;
        item.extra = r;
        // Follows the slug column's rule of own name first, then clip name, cut to 63 characters.
        STR_COPY_MAX(item.name, slug[0] ? slug : name, 63);
        clip.type = KELD_GUI_THING_CLIP;
        clip.id = word(e, KELD_ITEM_F_ID, r);
        STR_COPY_MAX(clip.name, name, 63);
        out.push_back(item);
        out.push_back(clip);
    }
    return out;
}

// Returns 1 when the index belongs to this list and 0 to let the caller try elsewhere.
int32_t _KELD_GUI_COM_PROJECT_PRIT_HIT(E *e, int16_t index)
{
    if (!e || !e->pritRv) return 0;
    N_RV *rv = e->pritRv;
    if (index == KELD_GUI_COM_PROJECT_E_PRIT_DELETE) {
        // The ids are gathered before anything is deleted, so the deletion goes by record and does
        // not depend on row numbers that shift as rows disappear.
        std::vector<uint32_t> ids;
        for (uint32_t r = 0; r < rv->rowCount; r++)
            if (N_RV_GET_SELECTED(rv, r))
                if (const uint32_t id = recordId(e, r)) ids.push_back(id);
        if (!ids.empty() && !KELD_COM_PROJECT_PRIT_DELETE(e->object, ids.data(), uint32_t(ids.size()))) SYS_BEEP(1);
        return 1;
    }
    if (index != KELD_GUI_COM_PROJECT_E_PRIT) return 0;
    uint16_t position = 0;
    // The position is a place among the slots as displayed, so it is checked against the column
    // count and then translated to the logical column number that the editor expects.
    if (N_RV_HANDLE_EXTENDED(rv, nullptr, dragOut, &position) == N_RV_R_OPEN && position < rv->columnCount) {
        uint32_t row = 0;
        if (N_RV_GET_FIRST_SELECTED_X(rv, &row))
            _KELD_GUI_COM_PROJECT_PRIT_EDIT(e, row, N_RV_SLOT_NUMBER(rv->slots[position]));
    }
    return 1;
}

void _KELD_GUI_COM_PROJECT_PRIT_EDIT(E *e, uint32_t row, uint16_t column)
{
    if (e && !e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]) editCell(e, row, column);
}
