/*
 * tlepmenu.cpp -- the edit pane's menu enable states (tlepmenu.h).
 */
#include "ui/timeline/tlepmenu.h"

#include <cstring>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "content/projreq.h"
#include "content/tlobj.h"
#include "controls/stddlg.h"
#include "core/resources.h"
#include "core/tools.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "ui/app/tabsel.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlerec.h"
#include "ui/timeline/tlewind.h"

// Turns a snapshot of the edit pane into enable states for its menus, and carries out the commands
// chosen from them. One step gathers the snapshot from the window record, the timeline element and
// the application's settings; a second, which reads nothing but that snapshot, builds the list of
// item states. The list is then either written into the menus or searched for a single item.
// Nothing is cached: a menu refresh and the check of one command each take a new snapshot. A
// chosen item runs as a numbered command of the pane or is handled here directly.
std::vector<KELD_GUI_TLE_MENU_ITEM> KELD_GUI_TLE_EDIT_MENU_STATES(const KELD_GUI_TLE_EDIT_MENU_STATE &s)
{
    constexpr uint32_t P_IN = KELD_GUI_TLE_MARK_PLAYER_IN, P_OUT = KELD_GUI_TLE_MARK_PLAYER_OUT,
                       R_IN = KELD_GUI_TLE_MARK_RECORDER_IN, R_OUT = KELD_GUI_TLE_MARK_RECORDER_OUT;
    const bool tl = s.timeline != 0;
    // True only when all the asked bits are set: with just the recorder in mark set, R_IN | R_OUT
    // fails and Timeline item 2 stays off. The items that need either mark test the masked bits
    // against zero instead.
    const auto has = [&s](uint32_t marks) { return (s.marks & marks) == marks; };
    std::vector<KELD_GUI_TLE_MENU_ITEM> out;
    const auto put = [&out](int16_t menu, int16_t item, bool on) { out.push_back({menu, item, uint8_t(on)}); };
    constexpr int16_t T = KELD_GUI_TLE_MENU_TIMELINE, M = KELD_GUI_TLE_MENU_MARKS, G = KELD_GUI_TLE_MENU_GOTO,
                      C = KELD_GUI_TLE_MENU_CLEAR;
    put(T, 1, s.selection);
    put(T, 2, has(R_IN | R_OUT));
    for (int16_t item : {11, 12, 14, 15, 16, 18, 20, 29}) put(T, item, tl);
    put(T, 28, tl && (s.rights4 & KELD_GUI_TLE_RIGHT_FILING) && s.filingView);
    put(T, 8, tl && !s.playerFollow && s.contentAtLocator);
    put(T, 9, tl && s.clipLoaded);
    put(T, 21, tl && s.timelineObject);
    put(M, 1, s.clipLoaded);
    put(M, 2, s.clipLoaded);
    put(M, 3, tl);
    put(M, 4, tl);
    put(G, 1, has(P_IN));
    put(G, 2, has(P_OUT));
    put(G, 3, has(R_IN));
    put(G, 4, has(R_OUT));
    for (int16_t item : {6, 7, 8, 9}) put(G, item, tl);
    put(C, 1, has(P_IN));
    put(C, 2, has(P_OUT));
    put(C, 3, (s.marks & (P_IN | P_OUT)) != 0);
    put(C, 4, has(R_IN));
    put(C, 5, has(R_OUT));
    put(C, 6, (s.marks & (R_IN | R_OUT)) != 0);
    return out;
}

// Off gives 0 and undecided gives -1, so a caller must compare with 1 and not merely test for
// non-zero. The whole table is rebuilt for each lookup.
int32_t KELD_GUI_TLE_EDIT_MENU_ITEM_ON(const KELD_GUI_TLE_EDIT_MENU_STATE &s, int16_t menu, int16_t item)
{
    for (const KELD_GUI_TLE_MENU_ITEM &i : KELD_GUI_TLE_EDIT_MENU_STATES(s))
        if (i.menu == menu && i.item == item) return i.on;
    return -1;
}

void KELD_GUI_TLE_EDIT_MENU_APPLY(const KELD_GUI_TLE_EDIT_MENU_STATE &s)
{
    for (const KELD_GUI_TLE_MENU_ITEM &i : KELD_GUI_TLE_EDIT_MENU_STATES(s))
        if (CPMENU *menu = CP_MENU_GET_REF(i.menu)) CP_MENU_SET_ITEM_ENABLE(menu, i.item, i.on);
}

/* ---- the edit pane's set-up and commands --------------------------------------------------------- */

namespace {

// Needs a non-null record. The state starts zeroed, so whatever is not asked for below counts as
// absent and its items go off.
KELD_GUI_TLE_EDIT_MENU_STATE stateOf(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_MENU_STATE s{};
    const KELD_GUI_TLE_EDIT_PANE &e = t->edit;
    s.marks = _KELD_GUI_TLE_PANE_EDIT_MARKS(t);
    s.timeline = t->timeline != 0;
    CPT from{}, to{};
    // The range ends are wanted by the call but not used here; an answer other than 1 counts as no
    // selection.
    s.selection = t->timelineElement && KELD_GUI_TIMELINE_GET_SELECTION(t->timelineElement, &from, &to) == 1;
    s.clipLoaded = e.clip != 0;
    if (s.timeline && t->timelineElement) {
        ContentData *list = nullptr;
        uint16_t count = 0;
        CPT locator{};
        s.contentAtLocator =
            KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(t->timelineElement, 0, 1, &list, &count, &locator) && count;
        // The list is disposed of whether or not the query found content, since only the yes or no
        // is kept. It starts out null for the case where the query sets nothing.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&list);
    }
    s.timelineObject = e.timelineObject != 0;
    s.filingView = gKELDGUI_HANDLERS.filingView != nullptr;
    // All the flags are taken, so a clip still being prepared (0x4 alone) already turns match
    // frame off.
    s.playerFollow = e.player.follow.flags;
    const KELDACM_APPL_CONTEXT *context = KELDACM_APPL_CONTEXT_GET();
    // Without a context no rights are assumed, which turns the filing item off.
    s.rights4 = context ? context->settings.uiMasks[2] : 0;
    return s;
}

struct CommandItem {
    uint32_t action;
    int16_t menu, item;
};
// Read in both directions: from action to item for the enable check, and from item to action for a
// choice in the marks, go to and clear menus. The Timeline rows serve only the first direction,
// because that menu has its own switch. Clear items 3 and 6 have no row, as each stands for two
// actions.
constexpr CommandItem kCommandItems[] = {
    {KELD_GUI_TLE_C_PLAYER_IN, KELD_GUI_TLE_MENU_MARKS, 1},
    {KELD_GUI_TLE_C_PLAYER_OUT, KELD_GUI_TLE_MENU_MARKS, 2},
    {KELD_GUI_TLE_C_RECORDER_IN, KELD_GUI_TLE_MENU_MARKS, 3},
    {KELD_GUI_TLE_C_RECORDER_OUT, KELD_GUI_TLE_MENU_MARKS, 4},
    {KELD_GUI_TLE_C_GOTO_PLAYER_IN, KELD_GUI_TLE_MENU_GOTO, 1},
    {KELD_GUI_TLE_C_GOTO_PLAYER_OUT, KELD_GUI_TLE_MENU_GOTO, 2},
    {KELD_GUI_TLE_C_GOTO_RECORDER_IN, KELD_GUI_TLE_MENU_GOTO, 3},
    {KELD_GUI_TLE_C_GOTO_RECORDER_OUT, KELD_GUI_TLE_MENU_GOTO, 4},
    {KELD_GUI_TLE_C_CLEAR_PLAYER_IN, KELD_GUI_TLE_MENU_CLEAR, 1},
    {KELD_GUI_TLE_C_CLEAR_PLAYER_OUT, KELD_GUI_TLE_MENU_CLEAR, 2},
    {KELD_GUI_TLE_C_CLEAR_RECORDER_IN, KELD_GUI_TLE_MENU_CLEAR, 4},
    {KELD_GUI_TLE_C_CLEAR_RECORDER_OUT, KELD_GUI_TLE_MENU_CLEAR, 5},
    {KELD_GUI_TLE_C_MARKS_FROM_SELECTION, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_MARKS_FROM_SELECTION},
    {KELD_GUI_TLE_C_SELECTION_FROM_MARKS, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_SELECTION_FROM_MARKS},
    {KELD_GUI_TLE_C_MATCH_FRAME, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_MATCH_FRAME},
    {KELD_GUI_TLE_C_FIND_FRAME, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_FIND_FRAME},
};

void beep() { SYS_BEEP(1); }

// The null time means the device's present position, and the final 0 leaves the enable check to
// the control function, so callers here need not test the item first.
void control(KELD_GUI_TLE_WINDOW *t, uint32_t action) { _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, action, nullptr, 0); }

// The option is a reference into the pane's record, so the flip lasts even when the menu or the
// timeline element is absent. A negative property marks an option that the element is not told
// about, such as the pause after a step.
void toggle(KELD_GUI_TLE_WINDOW *t, uint8_t &option, int16_t item, int32_t property)
{
    option = option ? 0 : 1;
    if (CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_MENU_TIMELINE)) CP_MENU_SET_ITEM_MARK(menu, item, option);
    if (property >= 0 && t->timelineElement) KELD_GUI_TIMELINE_SET_PROPERTY(t->timelineElement, uint32_t(property), &option);
}

void duplicate(KELD_GUI_TLE_WINDOW *t)
{
    const uint32_t made = KELD_GUI_TIMELINE_DUPLICATE(t->timelineElement);
    // The window may be gone once the duplicate call returns, so the record is checked before it
    // is used again.
    if (!made || !_KELD_GUI_TLE_ALIVE(t)) return beep();
    const uint32_t bin = _KELD_GUI_TLE_PROJECT_GET_BIN(t, KELD_GUI_TLE_BIN_TIMELINES, "Time Lines");
    if (!bin || !KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(t->project, bin, nullptr, made, KELD_GUI_THING_TIMELINE,
                                                     0, 0, 1))
        beep();
}

void about()
{
    uint8_t text[256];
    GET_IND_STRING(text, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_ABOUT);
    // The text is length-prefixed. Cut to 50, it ends at byte 50, the 6 version characters go to
    // bytes 51 to 56 and the new length is 56, well inside both the buffer and the length byte.
    if (text[0] > KELD_GUI_TLE_ABOUT_MAX) text[0] = uint8_t(KELD_GUI_TLE_ABOUT_MAX);
    const size_t extra = sizeof KELD_GUI_TLE_VERSION - 1;
    // Must run before the length is updated, because the old length gives the place to append.
    std::memcpy(text + 1 + text[0], KELD_GUI_TLE_VERSION, extra);
    text[0] = uint8_t(text[0] + extra);
    CP_STDDLG_ALERT(text, 0, 0, 0);
}

// The result tells whether the item is known, not whether it worked: a failed command beeps and
// still returns 1.
int32_t timelineItem(KELD_GUI_TLE_WINDOW *t, int16_t item)
{
    KELD_GUI_TLE_EDIT_PANE &e = t->edit;
    switch (item) {
    case KELD_GUI_TLE_I_MARKS_FROM_SELECTION: control(t, KELD_GUI_TLE_C_MARKS_FROM_SELECTION); return 1;
    case KELD_GUI_TLE_I_SELECTION_FROM_MARKS: control(t, KELD_GUI_TLE_C_SELECTION_FROM_MARKS); return 1;
    case KELD_GUI_TLE_I_MATCH_FRAME: control(t, KELD_GUI_TLE_C_MATCH_FRAME); return 1;
    case KELD_GUI_TLE_I_FIND_FRAME: control(t, KELD_GUI_TLE_C_FIND_FRAME); return 1;
    case KELD_GUI_TLE_I_AUDIO_PROXIES:
        toggle(t, e.audioProxies, item, KELD_GUI_TIMELINE_P_AUDIO_PROXIES);
        return 1;
    case KELD_GUI_TLE_I_VIDEO_THUMBNAILS:
        toggle(t, e.videoThumbnails, item, KELD_GUI_TIMELINE_P_VIDEO_THUMBNAILS);
        return 1;
    case KELD_GUI_TLE_I_MAGNETISM: toggle(t, e.magnetism, item, KELD_GUI_TIMELINE_P_MAGNETISM); return 1;
    case KELD_GUI_TLE_I_LEVEL_EDITING: toggle(t, e.levelEditing, item, KELD_GUI_TIMELINE_P_LEVEL_EDITING); return 1;
    case KELD_GUI_TLE_I_PAUSE: toggle(t, e.pauseAfterStep, item, -1); return 1;
    case KELD_GUI_TLE_I_DELETE_TRACKS:
        // Tracks are deleted only while this window is in front with the edit pane selected.
        // Otherwise the item is taken with no beep, as the test stops before the delete call.
        if (t->window && CP_WIND_GET_TOP_WINDOW() == t->window &&
            CP_PANE_GET_SELECTED(t->panes) == KELD_GUI_TLE_PANE_EDIT && !KELD_GUI_TIMELINE_TRACKS_DELETE(t->timelineElement))
            beep();
        return 1;
    case KELD_GUI_TLE_I_NEW_TIMELINE:
        // New timelines come with the project pane.
        beep();
        return 1;
    case KELD_GUI_TLE_I_DUPLICATE: duplicate(t); return 1;
    case KELD_GUI_TLE_I_PROPERTIES:
        if (KELD_COM_TL_PROPERTIES(e.timelineObject) != 0) beep();
        return 1;
    case KELD_GUI_TLE_I_FILING:
        if (!gKELDGUI_HANDLERS.filingView ||
            !gKELDGUI_HANDLERS.filingView(t->client, 0, 0, KELD_GUI_TLE_FILING_PAGE, 0, t->project, 0))
            beep();
        return 1;
    case KELD_GUI_TLE_I_SEND: {
        // The call takes a list of ids, so a local copy serves as a list of one.
        const uint32_t timeline = t->timeline;
        if (!timeline || !KELD_UTIL_SEND_TO_DROPTARGET(&timeline, 1, KELD_GUI_THING_TIMELINE)) beep();
        return 1;
    }
    case KELD_GUI_TLE_I_FINAL_VERSION: _KELD_GUI_TLE_MAKE_FINAL_VERSION(t); return 1;
    case KELD_GUI_TLE_I_ABOUT: about(); return 1;
    default:
        if (item >= KELD_GUI_TLE_I_FUNCTION_FIRST && item <= KELD_GUI_TLE_I_FUNCTION_LAST) {
            // Items 23 to 26 map to functions 1 to 4: item 25 gives 25 - 23 + 1 = 3, the level
            // tools.
            _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, int16_t(item - KELD_GUI_TLE_I_FUNCTION_FIRST + 1));
            return 1;
        }
        return 0;
    }
}

}  // namespace

void _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(KELD_GUI_TLE_WINDOW *t)
{
    if (t) KELD_GUI_TLE_EDIT_MENU_APPLY(stateOf(t));
}

// An action without a row, such as overwrite or insert, counts as on. For a listed one, both 0 and
// -1 from the lookup mean off.
bool _KELD_GUI_TLE_PANE_EDIT_ITEM_ON(KELD_GUI_TLE_WINDOW *t, uint32_t action)
{
    for (const CommandItem &c : kCommandItems)
        if (c.action == action) return KELD_GUI_TLE_EDIT_MENU_ITEM_ON(stateOf(t), c.menu, c.item) == 1;
    return true;
}

int32_t _KELD_GUI_TLE_PANE_EDIT_MENU(KELD_GUI_TLE_WINDOW *t, int16_t menu, int16_t item)
{
    if (!t) return 0;
    switch (menu) {
    case KELD_GUI_TLE_MENU_MARKS:
    case KELD_GUI_TLE_MENU_GOTO:
    case KELD_GUI_TLE_MENU_CLEAR:
        // The table is tried first; what falls through is a locator move, a clearing of both marks
        // or an unknown item.
        for (const CommandItem &c : kCommandItems)
            if (c.menu == menu && c.item == item) {
                control(t, c.action);
                return 1;
            }
        if (menu == KELD_GUI_TLE_MENU_GOTO && item >= KELD_GUI_TLE_I_GOTO_START && item <= KELD_GUI_TLE_I_GOTO_LAST) {
            // The order must follow go to items 6 to 9, as the item picks the entry: item 8 gives
            // index 2, the next position.
            constexpr uint32_t kModes[4] = {KELD_GUI_TIMELINE_L_START, KELD_GUI_TIMELINE_L_END,
                                            KELD_GUI_TIMELINE_L_NEXT, KELD_GUI_TIMELINE_L_PREVIOUS};
            KELD_GUI_TIMELINE_SET_LOCATOR(t->timelineElement, kModes[item - KELD_GUI_TLE_I_GOTO_START], 0, nullptr);
            return 1;
        }
        if (menu == KELD_GUI_TLE_MENU_CLEAR && (item == 3 || item == 6)) {
            // Clearing a pair is sent as two commands, in mark first: item 3 for the player, item
            // 6 for the recorder.
            control(t, item == 3 ? KELD_GUI_TLE_C_CLEAR_PLAYER_IN : KELD_GUI_TLE_C_CLEAR_RECORDER_IN);
            control(t, item == 3 ? KELD_GUI_TLE_C_CLEAR_PLAYER_OUT : KELD_GUI_TLE_C_CLEAR_RECORDER_OUT);
            return 1;
        }
        return 0;
    case KELD_GUI_TLE_MENU_TIMELINE: return timelineItem(t, item);
    default: return 0;
    }
}
