/*
 * tlmenu.cpp -- the timeline element's items in the control's context
 * menu: undo and redo, the command bar's edits (enabled as their
 * buttons), new and deleted tracks, the arrow-key step and the
 * properties of the content under the menu or of the timeline; see
 * tlelem.h.
 */
#include <vector>

#include "controls/stddlg.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "ui/content/tldlg.h"
#include "ui/timeline/tlcedit.h"
#include "ui/timeline/tlelem.h"

namespace {

constexpr int16_t kBeep = 1;
// A length-prefixed string: the count byte 1, then the single dash.
constexpr uint8_t kSeparator[] = "\x01" "-";

// The items in menu order: their text, and the command bar button they press (0: none).
struct Item {
    // An index into the KELD_GUI_TIMELINE_STRINGS list, read with GET_IND_STRING when the menu is
    // built.
    int16_t text;
    uint16_t button;
    bool separatorBefore;
};
// The row number is the item's identity: e->menuItems is filled by it and the
// KELD_GUI_TIMELINE_MENU_ constants are compared with it. A row that is moved or inserted needs
// the constants changed along with it.
constexpr Item kItems[KELD_GUI_TIMELINE_MENU_ITEMS] = {
    {KELD_GUI_TIMELINE_STR_UNDO, 0, false},
    {KELD_GUI_TIMELINE_STR_REDO, 0, false},
    {11, KELD_GUI_TIMELINE_BAR_CUT, true},
    {12, KELD_GUI_TIMELINE_BAR_RIPPLE_CUT, false},
    {13, KELD_GUI_TIMELINE_BAR_COPY, false},
    {14, KELD_GUI_TIMELINE_BAR_PASTE, false},
    {15, KELD_GUI_TIMELINE_BAR_PASTE_AGAIN, false},
    {16, KELD_GUI_TIMELINE_BAR_SPLIT, false},
    {17, KELD_GUI_TIMELINE_BAR_DELETE, true},
    {18, KELD_GUI_TIMELINE_BAR_RIPPLE_DELETE, false},
    {KELD_GUI_TIMELINE_STR_NEW_TRACKS, 0, true},
    {KELD_GUI_TIMELINE_STR_DELETE_TRACKS, 0, false},
    {KELD_GUI_TIMELINE_STR_ARROW_STEP, 0, true},
    {KELD_GUI_TIMELINE_STR_PROPERTIES, 0, true},
};

// Turns the id that the control reports back into a row of kItems. Entries that are 0 are passed
// over, so an item without an id cannot match a choice of 0; -1 means no row matched.
int32_t which(const KELD_GUI_TIMELINE_ELEMENT *e, uint16_t chosen)
{
    for (int32_t i = 0; i < KELD_GUI_TIMELINE_MENU_ITEMS; i++)
        if (e->menuItems[i] && uint16_t(e->menuItems[i]) == chosen) return i;
    return -1;
}

// Properties: the group of the content under the menu in the content edit
// dialog, else the timeline's name and description to read.
void properties(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, const CPT *time)
{
    ContentData c{};
    // A null time, hours of 0xFF or track 0 means there is no content to look for, and the
    // timeline's own dialog is shown instead.
    if (time && time->hours != 0xFF && trackId && _KELD_GUI_TIMELINE_CONTENT_AT(e, trackId, *time, &c)) {
        // Starts as the one content and is replaced only when its group was read and is not empty,
        // so the edit dialog gets at least one member.
        std::vector<ContentData> group(1, c);
        ContentData *members = nullptr;
        uint16_t n = 0;
        if (c.groupId && KELD_COM_TL_CONTENT_GET_GROUPED(e->timelineObject, c.groupId, &members, &n) && n)
            group.assign(members, members + n);
        // The vector holds its own copies by now, so the list can go before the dialog opens.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&members);
        _KELD_GUI_TIMELINE_CONTENT_EDIT_GROUP(e, group.data(), uint32_t(group.size()), c.contentId);
        return;
    }
    TimelineDialogData info{};
    STR_COPY(info.name, e->record.name);
    STR_COPY(info.description, e->record.description);
    CPD_MAKE_FROM_FRAMES(&info.duration, _KELD_GUI_TIMELINE_FRAMES(CPT{1, 0, 0, 0, 0}));   // one hour
    info.options = KELD_COM_TL_DLG_FIXED_DURATION | KELD_COM_TL_DLG_FIXED_NAME | KELD_COM_TL_DLG_FIXED_DESCRIPTION;
    GET_IND_STRING(info.title, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_INFO_TITLE);
    KELD_COM_TL_TIMELINE_CREATE_DIALOG(&info);
}

}  // namespace

void _KELD_GUI_TIMELINE_CONTEXT_MENU_BUILD(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->control) return;
    uint8_t text[256];
    for (int32_t i = 0; i < KELD_GUI_TIMELINE_MENU_ITEMS; i++) {
        // The id of the separator is dropped, so menuItems holds the ids of real rows only. That
        // is why choices are matched by id and not by position.
        if (kItems[i].separatorBefore) N_TIMELINE_CONTEXT_MENU_ADD_ITEM(e->control, kSeparator);
        GET_IND_STRING(text, KELD_GUI_TIMELINE_STRINGS, kItems[i].text);
        e->menuItems[i] = int16_t(N_TIMELINE_CONTEXT_MENU_ADD_ITEM(e->control, text));
    }
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_CONTEXT_SETUP(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e || !e->control) return N_TIMELINE_A_DEFAULT;
    // Must come before the loop, which copies the state of the bar's buttons into the items that
    // press them.
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    bool anyTrack = false;
    for (uint16_t i = 0; i < e->control->trackCount; i++) anyTrack = anyTrack || e->control->tracks[i].selected;
    for (int32_t i = 0; i < KELD_GUI_TIMELINE_MENU_ITEMS; i++) {
        bool on = true;
        // Button rows are off when there is no command bar. Deleting tracks is tested before the
        // range check that would otherwise catch it, and that check relies on the constants from
        // new tracks onward being the last rows. Undo and redo match no branch and stay enabled;
        // choosing one with nothing to do beeps.
        if (kItems[i].button) on = e->commandBar && CP_ELEMENT_GETSTATE(e->commandBar, kItems[i].button);
        else if (i == KELD_GUI_TIMELINE_MENU_DELETE_TRACKS) on = anyTrack;
        else if (i >= KELD_GUI_TIMELINE_MENU_NEW_TRACKS) on = e->timelineObject != 0;
        N_TIMELINE_CONTEXT_MENU_SET_ITEM_ENABLE(e->control, uint16_t(e->menuItems[i]), on ? 1 : 0);
    }
    return N_TIMELINE_A_DEFAULT;
}

uint32_t _KELD_GUI_TIMELINE_HANDLE_CONTEXT_CHOICE(KELD_GUI_TIMELINE_ELEMENT *e, uint16_t chosen, uint32_t trackId,
                                                  const CPT *time)
{
    const int32_t i = e ? which(e, chosen) : -1;
    if (i < 0) return N_TIMELINE_A_DEFAULT;
    if (kItems[i].button) {
        // Presses the real button, so the menu and the bar share one path for each edit.
        if (e->commandBar) CP_WIND_HIT_ELEMENT(e->commandBar, kItems[i].button);
        return N_TIMELINE_A_DEFAULT;
    }
    switch (i) {
    case KELD_GUI_TIMELINE_MENU_UNDO:
    case KELD_GUI_TIMELINE_MENU_REDO:
        if (!KELD_GUI_TIMELINE_UNDO_REDO(e, i == KELD_GUI_TIMELINE_MENU_REDO ? 1 : 0)) SYS_BEEP(kBeep);
        break;
    case KELD_GUI_TIMELINE_MENU_NEW_TRACKS: KELD_GUI_TIMELINE_TRACKS_NEW(e); break;
    case KELD_GUI_TIMELINE_MENU_DELETE_TRACKS: KELD_GUI_TIMELINE_TRACKS_DELETE(e); break;
    case KELD_GUI_TIMELINE_MENU_ARROW_STEP: {
        CPD step{};
        CPD_MAKE_FROM_FRAMES(&step, e->arrowStep);
        uint8_t prompt[256];
        GET_IND_STRING(prompt, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_STEP_PROMPT);
        // Any other answer than 1 leaves the step as it was. A step of 0 may be stored; the key
        // handler counts it as one frame.
        if (CP_STDDLG_ASK_DURATION(&step, 0, prompt) == 1) e->arrowStep = CPD_TO_FRAMES(&step);
        break;
    }
    case KELD_GUI_TIMELINE_MENU_PROPERTIES: properties(e, trackId, time); break;
    default: break;
    }
    return N_TIMELINE_A_DEFAULT;
}
