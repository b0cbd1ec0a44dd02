/*
 * rtrpane.cpp -- the router glue's monitor pane and rule dialog. See
 * rtrpane.h.
 */
#include "ui/content/rtrpane.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ui/app/applmon.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"

namespace {

// Shows a glue's routers and rules as two trees in a monitor pane and edits single rules in a
// dialog. The glue supplies a table of calls, and sPane keeps it together with the trees of one
// window at a time. Tree items carry only a router id or a rule's place, and their text is looked
// up through the table when they are drawn. Commands on a tree go through treeProc to the glue,
// and a change that succeeds refills both trees. The table has to be set before the pane's window
// can show anything.
constexpr char kLocation[] = "KELD RTR GLUE";
constexpr uint32_t kDialogKind = 16;
constexpr uint32_t kTreeOptions = N_TV_O_ADD | N_TV_O_REMOVE | N_TV_O_THIRD | N_TV_O_NOREORDER;

// The table is kept by pointer and not copied, so it has to stay valid until the pane is removed.
struct Pane {
    const KELDCOM_RTRGLUE_PANE_DATA *data;
    CPWIND *window;
    N_TV *routers, *rules;
};
// Window and trees follow the pane window's life, while data follows adding and removing the pane;
// either can be null without the other.
Pane sPane;

// One missing call makes the whole table unusable, so code past this test can use any call without
// checking it. It also turns false once the pane is removed, which quiets trees that are still on
// screen.
bool ready(void)
{
    const KELDCOM_RTRGLUE_PANE_DATA *d = sPane.data;
    return d && d->routers && d->rules && d->ruleText && d->routerNew && d->routerEdit && d->routerDelete &&
           d->ruleDefaults && d->rulePut && d->ruleDelete;
}

void pstring(const std::string &text, uint8_t *out)
{
    // The length has to fit one byte, so a text of 300 characters is cut to 255. out needs 256
    // bytes.
    out[0] = uint8_t(std::min<size_t>(text.size(), 255));
    memcpy(out + 1, text.data(), out[0]);
}

// Any answer but 1 counts as no.
bool ask(int16_t question) { return CP_STDDLG_ASK_QUESTION(GETRESSTR(KELDCOM_RTRGLUE_STR, question), 0, 0) == 1; }

// Both trees from the glue's lists: routers by id, rules by place.
void fill(void)
{
    if (!ready()) return;
    if (N_TV *t = sPane.routers) {
        N_TV_DELETE_ALL(t, 0);
        // A router's user word is its id, which does not depend on its place in the list.
        for (const KELDCOM_RTRGLUE_ROUTER_NAME &r : sPane.data->routers()) N_TV_ADD_ITEM(t, nullptr, r.id, 0, 0);
        N_TV_BUILD_ARRAY(t);
        N_TV_DRAW(t);
    }
    if (N_TV *t = sPane.rules) {
        N_TV_DELETE_ALL(t, 0);
        const size_t count = sPane.data->rules().size();
        // A rule's user word is its place, which shifts: after rule 1 of 0, 1, 2 is deleted, the
        // old rule 2 is rule 1. That is why every change refills the tree and does not patch
        // single items.
        for (size_t i = 0; i < count; i++) N_TV_ADD_ITEM(t, nullptr, uint32_t(i), 0, 0);
        N_TV_BUILD_ARRAY(t);
        N_TV_DRAW(t);
    }
}

// Gives an empty text when the router's id or the rule's place no longer exists, as an item can be
// drawn after the glue's list has changed.
std::string itemText(N_TV *t, uint32_t userWord)
{
    if (!ready()) return {};
    if (t == sPane.routers) {
        for (const KELDCOM_RTRGLUE_ROUTER_NAME &r : sPane.data->routers())
            if (r.id == userWord) return r.name;
        return {};
    }
    const std::vector<KELDCOM_RTRGLUE_RULE> rules = sPane.data->rules();
    return userWord < rules.size() ? sPane.data->ruleText(rules[userWord]) : std::string();
}

// Relies on treeProc having tested ready(). Cancelling or an empty name creates nothing.
void routerNew(void)
{
    uint8_t name[256];
    STR_COPY_MAX(name, GETRESSTR(KELDCOM_RTRGLUE_STR, KELDCOM_RTRGLUE_STR_NEW_ROUTER), 63);
    if (CP_STDDLG_ASK_STRING(name, GETRESSTR2(KELDCOM_RTRGLUE_STR, KELDCOM_RTRGLUE_STR_ASK_ROUTER_NAME)) != 1) return;
    if (!name[0]) return;
    // The preset name was cut to 63, but the user may have typed more, so the answer is cut again.
    if (name[0] > 63) name[0] = 63;
    if (sPane.data->routerNew(name)) fill();
}

// For a new rule the index is ignored and the glue's defaults fill the dialog.
void ruleEdit(size_t index, bool isNew)
{
    KELDCOM_RTRGLUE_RULE rule{};
    if (isNew) {
        sPane.data->ruleDefaults(&rule);
    } else {
        const std::vector<KELDCOM_RTRGLUE_RULE> rules = sPane.data->rules();
        // The list is fetched afresh, so a place taken from an old tree item may now lie past its
        // end.
        if (index >= rules.size()) return;
        rule = rules[index];
    }
    if (KELDCOM_RTRGLUE_EDIT_RULE(&rule, sPane.data->routers()) != 1) return;
    // SIZE_MAX as the place tells the glue to add the rule; any other value replaces the rule
    // there.
    if (sPane.data->rulePut(isNew ? SIZE_MAX : index, rule)) fill();
}

int32_t treeProc(N_TV *t, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                 uint32_t)
{
    if (!ready()) return 0;
    // Both trees share this procedure, and the tree's address tells which list the user word
    // belongs to.
    const bool routers = t == sPane.routers;
    switch (code) {
    case N_TV_C_TEXT: {
        if (!item) return 0;
        uint8_t p[256];
        pstring(itemText(t, userWord), p);
        // For this code, a carries the drawing port.
        DRW_STRING(reinterpret_cast<CPGDI *>(a), p);
        return 0;
    }
    case N_TV_C_ICON:
        *reinterpret_cast<uint16_t *>(c) = 0;
        return 1;
    case N_TV_C_ADD:
        if (routers) routerNew();
        else ruleEdit(0, true);
        return 0;
    case N_TV_C_REMOVE:
        // The tree leaves its item alone (answer 0): the lists are filled again.
        if (!item) return 0;
        if (routers) {
            // The order matters: the glue is asked to delete only after the user agrees, and the
            // trees are refilled only when it did so.
            if (ask(KELDCOM_RTRGLUE_STR_ASK_ROUTER_DELETE) && sPane.data->routerDelete(userWord)) fill();
        } else if (ask(KELDCOM_RTRGLUE_STR_ASK_RULE_DELETE) && sPane.data->ruleDelete(userWord)) {
            fill();
        }
        return 0;
    // The third button and a double click both edit the item.
    case N_TV_C_THIRD:
    case N_TV_C_DOUBLE:
        if (!item) return 0;
        if (routers) {
            if (sPane.data->routerEdit(userWord)) fill();
        } else {
            ruleEdit(userWord, false);
        }
        return 0;
    default: return 0;
    }
}

// A pane's size message comes before its area changes and carries the
// new bottom and right edges.
struct PaneSize {
    uint16_t bottom, right;
};
void layout(CPWIND *w, const PaneSize *next = nullptr)
{
    CP_RECT area{};
    if (!CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &area)) return;
    // The message's edges are used only for a window inside a pane; elsewhere the rectangle just
    // read stands.
    if (next && CP_PANE_GET_PANE(w)) {
        area.bottom = int16_t(next->bottom);
        area.right = int16_t(next->right);
    }
    CPELEMENT *routers = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDCOM_RTRGLUE_PANE_ROUTERS);
    CPELEMENT *rules = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDCOM_RTRGLUE_PANE_RULES);
    // Without both hosts there is nothing to divide.
    if (!routers || !rules) return;
    const int16_t width = int16_t(area.right - area.left), height = int16_t(area.bottom - area.top);
    CP_RECT r = routers->rect;
    // Only right and bottom are computed here; left and top stay as the element has them. For an
    // area from 0 to 800 the routers end at 400 - 20 = 380 and the rules run from 380 + 35 = 415
    // to 800 - 30 = 770.
    r.right = int16_t(area.left + width / 2 - 20);
    r.bottom = int16_t(r.top + height - 6);
    _CP_WIND_PLACE_ELEMENT(w, routers, r);
    CP_RECT u = rules->rect;
    // Measured from the routers' new right edge, so the routers have to be placed first.
    u.left = int16_t(r.right + 35);
    u.right = int16_t(area.right - 30);
    u.bottom = int16_t(u.top + height - 6);
    _CP_WIND_PLACE_ELEMENT(w, rules, u);
}

// Clears the pointers as well, so fill and the pane's removal skip the trees. The glue's table
// stays, and the next window can be filled from it.
void killTrees(void)
{
    if (sPane.routers) N_TV_KILL(sPane.routers);
    if (sPane.rules) N_TV_KILL(sPane.rules);
    sPane.routers = sPane.rules = nullptr;
    sPane.window = nullptr;
}

// Gives null when the tree cannot be made; fill tests for that, so one tree can work without the
// other.
N_TV *tree(CPWIND *w, uint16_t host, int16_t title)
{
    uint8_t t[256];
    STR_COPY(t, GETRESSTR(KELDCOM_RTRGLUE_STR, title));
    N_TV *tv = N_TV_NEW(w, host, t, 16, 18, treeProc, kTreeOptions, 0);
    uint16_t icon = 0;
    if (tv) N_TV_ADD_ICON(tv, KELDCOM_RTRGLUE_ICON, 16, 16, &icon);
    return tv;
}

/* ---------------------------------------------------------------- the rule dialog */

struct RuleDialog {
    KELDCOM_RTRGLUE_RULE *rule;
    const std::vector<KELDCOM_RTRGLUE_ROUTER_NAME> *routers;
    N_PU *source, *destination;
};

// The number fields: item, label, range and the rule's field.
struct NumberField {
    uint16_t item;
    int16_t label;
    uint16_t low, high;
    // The pointer to member lets opening and accepting run through one table, so a field is shown,
    // clamped and stored by the same entry.
    uint16_t KELDCOM_RTRGLUE_RULE::*field;
};
// The order here is also the order in which the fields join the focus chain.
constexpr NumberField kNumbers[] = {
    {KELDCOM_RTRGLUE_DLG_LEVEL, KELDCOM_RTRGLUE_STR_LEVEL, 1, KELDCOM_RTRGLUE_LEVEL_MAX, &KELDCOM_RTRGLUE_RULE::level},
    {KELDCOM_RTRGLUE_DLG_DESTINATION_LEVEL, KELDCOM_RTRGLUE_STR_LEVEL, 1, KELDCOM_RTRGLUE_LEVEL_MAX,
     &KELDCOM_RTRGLUE_RULE::destinationLevel},
    {KELDCOM_RTRGLUE_DLG_OFFSET2, KELDCOM_RTRGLUE_STR_OFFSET, 0, KELDCOM_RTRGLUE_OFFSET_MAX,
     &KELDCOM_RTRGLUE_RULE::offset2},
    {KELDCOM_RTRGLUE_DLG_OFFSET, KELDCOM_RTRGLUE_STR_OFFSET, 0, KELDCOM_RTRGLUE_OFFSET_MAX,
     &KELDCOM_RTRGLUE_RULE::offset},
    {KELDCOM_RTRGLUE_DLG_MULTIPLIER2, KELDCOM_RTRGLUE_STR_MULTIPLIER, 1, KELDCOM_RTRGLUE_MULTIPLIER_MAX,
     &KELDCOM_RTRGLUE_RULE::multiplier2},
    {KELDCOM_RTRGLUE_DLG_MULTIPLIER, KELDCOM_RTRGLUE_STR_MULTIPLIER, 1, KELDCOM_RTRGLUE_MULTIPLIER_MAX,
     &KELDCOM_RTRGLUE_RULE::multiplier},
};

// A pop-up of the routers by name showing the router of that id (the
// first when it is gone).
N_PU *routerPopup(CPWIND *w, uint16_t item, const RuleDialog *d, uint32_t id)
{
    N_PU *pu = N_PU_INIT(nullptr, KELDCOM_RTRGLUE_ROUTER_MENU, w, item, 0);
    CPMENU *menu = pu ? N_PU_GET_MENU(pu) : nullptr;
    if (!menu) return pu;
    CP_MENU_DEL_ITEMS(menu);
    // Menu places count from 1. With ids 7, 9, 12 the id 9 shows place 2, and an unknown id leaves
    // place 1.
    int32_t shown = 1;
    for (size_t i = 0; i < d->routers->size(); i++) {
        uint8_t name[256];
        pstring((*d->routers)[i].name, name);
        CP_MENU_APPEND_ITEM(menu, name, 0, 0);
        if ((*d->routers)[i].id == id) shown = int32_t(i + 1);
    }
    // The pop-up is told of its new items before one of them is selected.
    N_PU_MENU_CHANGED(pu, 0);
    N_PU_SETVAL(pu, shown);
    return pu;
}

void ruleOpening(CPWIND *w, RuleDialog *d)
{
    for (const auto &[item, label] : {std::pair{KELDCOM_RTRGLUE_DLG_SOURCE_LABEL, KELDCOM_RTRGLUE_STR_SOURCE},
                                     std::pair{KELDCOM_RTRGLUE_DLG_DESTINATION_LABEL, KELDCOM_RTRGLUE_STR_DESTINATION},
                                     std::pair{KELDCOM_RTRGLUE_DLG_MAPPING, KELDCOM_RTRGLUE_STR_MAPPING}})
        CP_ELEMENT_SET_PROPERTY(w, item, CP_ELEMENT_P_TITLE, GETRESSTR(KELDCOM_RTRGLUE_STR, label));
    d->source = routerPopup(w, KELDCOM_RTRGLUE_DLG_SOURCE, d, d->rule->source);
    d->destination = routerPopup(w, KELDCOM_RTRGLUE_DLG_DESTINATION, d, d->rule->destination);
    for (const NumberField &f : kNumbers) {
        if (!N_TN_INIT(nullptr, w, f.item, GETRESSTR(KELDCOM_RTRGLUE_STR, f.label), N_TN_K_INT,
                       N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, f.low, f.high)) {
            CP_CORE_ERRORC("The rule dialog's fields cannot be made", f.item, kLocation);
            // One failed field does not stop the others from being made.
            continue;
        }
        // The value passes through 32 bits because the call is given a 32-bit type, while the
        // rule's field has only 16.
        int32_t v = d->rule->*f.field;
        CP_ELEMENT_SETVAL_BY_TYPE(w, f.item, CP_VT_S32, &v);
        CP_WIND_ADD_FOCUS(w, f.item);
    }
}

void ruleAccept(CPWIND *w, RuleDialog *d)
{
    KELDCOM_RTRGLUE_RULE *r = d->rule;
    for (const NumberField &f : kNumbers) {
        // Starts with the rule's present value, which stands if the call writes nothing.
        int32_t v = r->*f.field;
        CP_ELEMENT_GETVAL_BY_TYPE(w, f.item, CP_VT_S32, &v);
        // Clamped before narrowing: 70000 would otherwise wrap to 4464 in 16 bits and could pass
        // as valid.
        r->*f.field = uint16_t(std::clamp<int32_t>(v, f.low, f.high));
    }
    // The routers by their place in the list; with no router the rule keeps its own.
    const auto chosen = [&](N_PU *pu, uint32_t kept) {
        const uint16_t at = pu ? N_PU_GETVAL(pu) : 0;
        // Place 2 is index 1. Place 0, which also stands for a missing pop-up, keeps the old id.
        return at >= 1 && at <= d->routers->size() ? (*d->routers)[at - 1u].id : kept;
    };
    r->source = chosen(d->source, r->source);
    r->destination = chosen(d->destination, r->destination);
    CP_DLG_DONE(w, 1);
}

}  // namespace

// user has to be a RuleDialog, as it is used without a null test. Closing the window counts as
// Cancel.
uint32_t _KELDCOM_RTRGLUE_EDIT_RULE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                         void *user)
{
    auto *d = static_cast<RuleDialog *>(user);
    switch (msg) {
    case CP_WM_INIT: ruleOpening(w, d); break;
    case CP_WM_HIT:
        if (index == KELDCOM_RTRGLUE_DLG_OK) {
            ruleAccept(w, d);
            return 1;
        }
        if (index == KELDCOM_RTRGLUE_DLG_CANCEL) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELDCOM_RTRGLUE_EDIT_RULE(KELDCOM_RTRGLUE_RULE *rule, const std::vector<KELDCOM_RTRGLUE_ROUTER_NAME> &routers)
{
    if (!rule) return 0;
    KELDCOM_RTRGLUE_RULE copy = *rule;   // the dialog works on a copy until OK
    RuleDialog d{&copy, &routers, nullptr, nullptr};
    // Any other result leaves the caller's rule as it was, because accepted values went only into
    // the copy.
    if (CP_DLG_DO(KELDCOM_RTRGLUE_RULE_DLOG, kDialogKind, _KELDCOM_RTRGLUE_EDIT_RULE_HOOK, &d) != 1) return 0;
    *rule = copy;
    return 1;
}

uint32_t _KELDCOM_RTRGLUE_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *)
{
    switch (msg) {
    case CP_WM_INIT:
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELDCOM_RTRGLUE_PANE_RULES)) break;   // items not there yet
        // sPane has room for one set of trees, so those of another window are killed before this
        // one takes over.
        if (sPane.window && sPane.window != w) killTrees();
        sPane.window = w;
        sPane.routers = tree(w, KELDCOM_RTRGLUE_PANE_ROUTERS, KELDCOM_RTRGLUE_STR_ROUTERS);
        sPane.rules = tree(w, KELDCOM_RTRGLUE_PANE_RULES, KELDCOM_RTRGLUE_STR_RULES);
        // Filled here because nothing else loads the lists until the first change.
        fill();
        layout(w);
        break;
    case CP_WM_SIZE: layout(w, reinterpret_cast<const PaneSize *>(b)); break;
    case CP_WM_KILLBEGIN:
        // Only the window that holds the trees may kill them; one that was replaced earlier must
        // not take down its successor's.
        if (sPane.window == w) killTrees();
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Lends out the live trees, null while no window has them; they still belong to the pane.
void _KELDCOM_RTRGLUE_PANE_TREES(N_TV **routers, N_TV **rules)
{
    if (routers) *routers = sPane.routers;
    if (rules) *rules = sPane.rules;
}

int32_t KELDCOM_RTRGLUE_PANE_ADD(const KELDCOM_RTRGLUE_PANE_DATA *data)
{
    // Stored before the test because ready() looks at sPane and not at the argument.
    sPane.data = data;
    if (!ready()) {
        sPane.data = nullptr;
        CP_CORE_ERRORC("The router glue's pane lacks a call of the glue", -1, kLocation);
        return 0;
    }
    if (KELD_APPL_ADD_MONITOR_PANE(GETRESSTR(KELDCOM_RTRGLUE_STR, KELDCOM_RTRGLUE_STR_TITLE), KELDCOM_RTRGLUE_PANE_ID,
                                   KELDCOM_RTRGLUE_PANE_DITL, _KELDCOM_RTRGLUE_PANE_HOOK, nullptr))
        return 1;
    // With the table dropped again, a failed registration leaves ready() false.
    sPane.data = nullptr;
    return 0;
}

void KELDCOM_RTRGLUE_PANE_REMOVE(void)
{
    // The pane's tab goes dim and its window stays: it shows nothing more.
    for (N_TV *t : {sPane.routers, sPane.rules})
        if (t) N_TV_DELETE_ALL(t, 1);
    KELD_APPL_REM_MONITOR_PANE(KELDCOM_RTRGLUE_PANE_ID);
    // From here ready() is false, so clicks on the remaining window and calls of fill do nothing
    // and the glue's table is no longer used.
    sPane.data = nullptr;
}
