/*
 * mosgpanel.cpp -- the newsroom glue's panel of the preferences dialog,
 * "MOS Media Object" (item list 3372), and its item status dialog (3513).
 *
 * The panel edits the running glue's settings in place: a switch stores 0
 * or 1 the moment it flips, a text field when it reports a change, so the
 * media objects read the new value at once. The application saves the
 * record when the dialog is confirmed and reloads it when it is cancelled.
 * The item status dialog edits a copy of the status map and stores it only
 * when closed with OK.
 */
#include <algorithm>
#include <cstring>

#include "commui/hostsel.h"
#include "controls/filepicker.h"
#include "controls/logdialog.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "mos/mosfmt.h"
#include "mos/mosglue.h"
#include "mos/mosset.h"
#include "ui/mos/mosgpanel.h"
#include "ui/mos/mospanel.h"
#include "ui/mos/moswin.h"

namespace {

// Edits the newsroom glue's settings through a preferences panel driven by tables.
// KELD_MOS_PREFS_APPEND hands the running glue to panelHook, which fills the controls from the
// settings, stores each switch and text as it changes, and stores the texts once more when the
// panel is done. Two tables tie elements to settings fields, and enablePanel works out from the
// settings which elements are live. The status dialog runs apart from this on a copied map,
// written back only after OK and only if the same glue is still running.
constexpr int16_t kPanelDitl = 3372, kPanelIcon = 7120, kStatusDialog = 3513, kStatusMenu = 3347;
constexpr uint32_t kPanelId = 0x4B6D6F73;   // 'Kmos'
constexpr uint32_t kDialogKind = 0;

// "MOS Media Object" elements.
enum : uint16_t {
    // The numbers run on from 1, giving kV1x 2 and kExistingRos 26. panelHook uses these two as
    // the bounds of the panel's hits and panelShown looks for the last, so a name inserted in the
    // middle shifts the ones after it.
    kTitle = 1, kV1x, kV2, kPlayout, kRoToPlaylist, kGraphicsFolder, kCommit, kSequenceFiles, kStoryContainer,
    kChannel, kOctext, kAirReset, kItemStatus, kFindStation, kLogPlaylists, kLogSettings, kProxyOn, kProxyDesc,
    kClipEventsManual, kPlaceholder, kCommitFilter, kIgnoreLocked, kStatusSetup, kStartChange, kProxyPrefix,
    kExistingRos,
};
// Elements join the focus chain in this order, which differs from their numbering.
constexpr uint16_t kFocusOrder[] = {kV1x,         kPlayout,      kV2,          kRoToPlaylist,  kFindStation,
                                    kIgnoreLocked, kExistingRos, kCommit,      kCommitFilter,  kSequenceFiles,
                                    kGraphicsFolder, kStoryContainer, kChannel, kItemStatus,   kStatusSetup,
                                    kStartChange, kOctext,       kAirReset,    kLogPlaylists,  kLogSettings,
                                    kProxyOn,     kProxyDesc,    kProxyPrefix, kClipEventsManual, kPlaceholder};

// The switches on option bytes and the elements each one makes live.
struct Switch {
    uint16_t element;
    // A member pointer lets the same row read and write the byte in whichever settings record is
    // passed.
    uint8_t KELD_MOS_SETTINGS::*field;
    // Unfilled places are 0, which enablePanel skips; element numbers begin at 1, so 0 is free to
    // mean none.
    uint16_t enables[2];
};
// An element can both be a switch and depend on one: kAirReset has its own row and is made live by
// kOctext, as kStartChange is by kItemStatus.
constexpr Switch kSwitches[] = {
    {kRoToPlaylist, &KELD_MOS_SETTINGS::roAsOneEvent, {}},
    {kCommit, &KELD_MOS_SETTINGS::commitStories, {kCommitFilter}},
    {kSequenceFiles, &KELD_MOS_SETTINGS::createSequenceFiles, {kGraphicsFolder}},
    {kStoryContainer, &KELD_MOS_SETTINGS::storyContainerOn, {kChannel}},
    {kOctext, &KELD_MOS_SETTINGS::octextRoMessages, {kAirReset}},
    {kAirReset, &KELD_MOS_SETTINGS::airResetOnOpen, {}},
    {kItemStatus, &KELD_MOS_SETTINGS::sendItemStatus, {kStatusSetup, kStartChange}},
    {kFindStation, &KELD_MOS_SETTINGS::findStationByRo, {}},
    {kLogPlaylists, &KELD_MOS_SETTINGS::logPlaylists, {kLogSettings}},
    {kProxyOn, &KELD_MOS_SETTINGS::proxyPathOn, {kProxyDesc, kProxyPrefix}},
    {kClipEventsManual, &KELD_MOS_SETTINGS::clipEventsManual, {}},
    {kIgnoreLocked, &KELD_MOS_SETTINGS::ignoreLockedEvents, {}},
    {kStartChange, &KELD_MOS_SETTINGS::itemStatusOnStartChange, {}},
    {kExistingRos, &KELD_MOS_SETTINGS::existingRosToDriver, {}},
};

// The text fields: label, longest text and the field they edit.
struct Text {
    uint16_t element;
    const char *label;
    // Counts characters without the Pascal length byte.
    uint32_t max;
    // Returns the place of the text inside the record passed in, so one row serves both showing
    // and storing.
    uint8_t *(*field)(KELD_MOS_SETTINGS &s);
};
const Text kTexts[] = {
    {kChannel, "Channel: ", 63, [](KELD_MOS_SETTINGS &s) { return s.storyContainerChannel; }},
    {kProxyDesc, "Desc.: ", 63, [](KELD_MOS_SETTINGS &s) { return s.proxyDescription; }},
    {kPlaceholder, "Placeholder Container", 31, [](KELD_MOS_SETTINGS &s) { return s.placeholderContainer; }},
    {kCommitFilter, "for stations containing: ", 15, [](KELD_MOS_SETTINGS &s) { return s.commitStationFilter; }},
    {kProxyPrefix, "Path: ", 255, [](KELD_MOS_SETTINGS &s) { return s.proxyPrefix; }},
};

// These are Pascal strings whose first byte is the length, here 16 characters; changing a text
// means changing that byte too.
const uint8_t kPanelName[] = "\x10MOS Media Object";
const uint8_t kPanelTitle[] = "\x0dMedia Objects";
const uint8_t kPlayoutPrompt[] = "\x15KELD Playout location";
const uint8_t kFolderPrompt[] = "\x22Select Graphics Server Clip Folder";
// Split after the length byte because the E of Edit is itself a hex digit and would be read as
// part of the escape.
const uint8_t kLogTitle[] = "\x1e" "Edit Mos Playlist Log settings";
constexpr uint32_t kLogEditAll = CP_LOG_EDIT_NAME | CP_LOG_EDIT_FOLDER | CP_LOG_EDIT_ROTATE | CP_LOG_EDIT_DELETE;

// Which elements are live follows the switches they depend on.
void enablePanel(CPWIND *w, const KELD_MOS_SETTINGS &s)
{
    // The playout host depends on a bit of mediaObjects, not on an option byte, so it cannot be a
    // row of kSwitches.
    CP_ELEMENT_SETSTATE(w, kPlayout, (s.mediaObjects & KELD_MOS_OBJECT_V1X) != 0);
    for (const Switch &k : kSwitches)
        for (uint16_t e : k.enables)
            if (e) CP_ELEMENT_SETSTATE(w, e, s.*k.field != 0);
}

void openPanel(CPWIND *w, KELD_MOS_SETTINGS &s)
{
    _CP_ELEMENT_SETTEXT(w, kTitle, kPanelTitle);
    // Each text field is created on its element and then filled; one that cannot be created is
    // passed over and the rest of the panel still opens.
    for (const Text &t : kTexts) {
        uint8_t label[64];
        STR_C2P(t.label, label);
        N_TN *f = N_TN_INIT(nullptr, w, t.element, label, N_TN_K_TEXT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr,
                            0, 0, t.max);
        if (f) N_TN_SETTEXT(f, t.field(s));
    }
    CP_ELEMENT_SETVAL(w, kV1x, (s.mediaObjects & KELD_MOS_OBJECT_V1X) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kV2, (s.mediaObjects & KELD_MOS_OBJECT_V2) ? 1 : 0);
    for (const Switch &k : kSwitches) CP_ELEMENT_SETVAL(w, k.element, s.*k.field ? 1 : 0);
    // Live states come from the stored settings, not from the controls, so the same function
    // serves here and after a hit.
    enablePanel(w, s);
    for (uint16_t e : kFocusOrder) CP_WIND_ADD_FOCUS(w, e);
}

// A text field's text into its setting, cut to the field's length.
void storeText(CPWIND *w, KELD_MOS_SETTINGS &s, int16_t index)
{
    for (const Text &t : kTexts) {
        // Value messages from other elements match no row and fall through without storing
        // anything.
        if (t.element != index) continue;
        N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, t.element));
        // A field that was never created leaves its setting unchanged instead of emptying it.
        if (!f) return;
        uint8_t text[256] = {0};
        N_TN_GETTEXTMAX(f, text, int32_t(t.max));
        // The length byte is held to the limit before the copy, so the station filter takes at
        // most 15 characters even if the field delivered more.
        if (text[0] > t.max) text[0] = uint8_t(t.max);
        STR_COPY(t.field(s), text);
        return;
    }
}

void setBit(KELD_MOS_SETTINGS &s, uint32_t bit, bool on)
{
    // Only the given bit changes, so the two object switches do not disturb each other.
    s.mediaObjects = on ? (s.mediaObjects | bit) : (s.mediaObjects & ~bit);
}

void panelHit(CPWIND *w, KELD_MOS_SETTINGS &s, int16_t index)
{
    // Read for every hit, though only the switches use it; the buttons below ignore the value.
    const bool on = CP_ELEMENT_GETVAL(w, uint32_t(index)) != 0;
    switch (index) {
    case kV1x: setBit(s, KELD_MOS_OBJECT_V1X, on); break;
    case kV2: setBit(s, KELD_MOS_OBJECT_V2, on); break;
    case kPlayout: CLS_SELECT_HOST(&s.playout, kPlayoutPrompt); break;
    case kGraphicsFolder: {
        // The chooser works on a copy, so the stored folder changes only when a folder was really
        // picked.
        CP_FSSPEC copy = s.graphicsFolder;
        if (CP_FP_SELECT_DIRECTORY(&copy, kFolderPrompt, 0)) s.graphicsFolder = copy;
        break;
    }
    case kLogSettings: CP_LOG_SETTINGS_EDIT_DIALOG(kLogTitle, &s.playlistLog, kLogEditAll); break;
    case kStatusSetup: _KELD_MOS_PREFS_RO_STATUS_DIALOG(); break;
    // Ordinary switches are found through the table. An element without a row, such as a text
    // field, changes nothing here.
    default:
        for (const Switch &k : kSwitches)
            if (k.element == index) s.*k.field = on ? 1 : 0;
        break;
    }
    // Run after every hit because a flipped switch may change what is live: turning kCommit off
    // makes kCommitFilter dead at once.
    enablePanel(w, s);
}

// The panel's own elements are there once its item list is in the window.
bool panelShown(CPWIND *w) { return CP_ELEMENT_FIND_BY_INDEX(w->elements, kExistingRos) != nullptr; }

uint32_t panelHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *g = static_cast<KELD_MOS_GLUE *>(user);
    // The panel was given the glue that ran when it was added. If that glue has stopped or been
    // replaced, the pointer is only compared, not followed, and the settings are left alone.
    if (!g || g != gKELD_MOS) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        if (panelShown(w)) openPanel(w, g->settings);
        break;
    case CP_WM_HIT: {
        // Hits on the title or on elements numbered outside the panel's 2 to 26 go to the standard
        // handling alone.
        if (!panelShown(w) || index < kV1x || index > kExistingRos) break;
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the switch flips first
        panelHit(w, g->settings, index);
        // Returns the result already obtained, since falling through would run the standard
        // handling a second time and could flip the switch back.
        return r;
    }
    case CP_WM_VALUE:
        if (panelShown(w)) storeText(w, g->settings, index);
        break;
    // Stores all texts once more, so an edit that sent no value message is still kept when the
    // panel is left.
    case CP_WM_PANEDONE:
        if (panelShown(w))
            for (const Text &t : kTexts) storeText(w, g->settings, int16_t(t.element));
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The item status dialog: the map's copy and its row view.
enum : uint16_t { kStatusOk = 1, kStatusCancel = 2, kStatusRows = 3 };
const char *const kPlayoutStates[KELD_MOS_STATUS_MAP_COUNT] = {
    "OK ( - )", "Control", "Loading...", "Loaded",  "Cueing...", "Cued", "Ready to Start", "Scheduled",
    "Preroll",  "ON-AIR",  "Postroll",   "Done",
};

// Only one status dialog can use this at a time; it is set at CP_WM_INIT and cleared at
// CP_WM_KILLED.
N_RV *gKELD_MOS_PREF_RV;   // the open dialog's row view

void statusCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *gdi = N_RV_GET_GDI(rv);
    // The map arrives as the row view's user data, which the dialog's hook passed in when making
    // the view; it is the dialog's copy.
    const auto *map = reinterpret_cast<const KELD_MOS_STATUS_MAP_ENTRY *>(rv->userData);
    // Only columns 0 and 1 exist; the header test below relies on this to treat anything other
    // than 0 as the second.
    if (!gdi || !map || column > 1) return;
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) STR_C2P(column ? "MOS Status" : "Playout Status", text);
    else if (code != N_RV_CODE_CELL || row >= KELD_MOS_STATUS_MAP_COUNT) return;
    else if (column == 0) STR_C2P(kPlayoutStates[row], text);
    else MOS_TOOLS_STATUS_TO_STRING(map[row].mosStatus, text);
    cell.left = int16_t(cell.left + 3);
    DRW_STRING_BOX(gdi, text, cell, 0);
}

// A click in a row's second column: the status menu at the mouse, the
// row's code marked; another item becomes the row's code.
void chooseStatus(CPWIND *w, KELD_MOS_STATUS_MAP_ENTRY *map)
{
    N_RV *rv = gKELD_MOS_PREF_RV;
    uint16_t column = 0, row = 0;
    if (!rv) return;
    // Lets the row view handle the click first, so that the selection read on the next line is the
    // row just clicked. Only the column is asked for.
    N_RV_HANDLE_EXTENDED(rv, nullptr, nullptr, &column);
    if (column != 1 || !N_RV_GET_FIRST_SELECTED(rv, &row) || row >= KELD_MOS_STATUS_MAP_COUNT) return;
    CPMENU *menu = CP_MENU_GET(kStatusMenu, 0);
    if (!menu) return;
    CP_POINT m{};
    CP_VIEW_GET_GLOBAL_MOUSE(w->view, &m);
    // Item numbers double as status codes, so the row's present code marks its own item. The
    // position packs v above h: v 100 and h 200 give 6553800, and the 16-bit casts keep a negative
    // h from spilling into v.
    const int16_t item =
        CP_MENU_POPUP(menu, uint32_t(uint16_t(m.v)) << 16 | uint16_t(m.h), uint16_t(map[row].mosStatus), nullptr);
    // An item of 0 or below means nothing was chosen, and picking the marked item again needs no
    // redraw.
    if (item > 0 && uint32_t(item) != map[row].mosStatus) {
        map[row].mosStatus = uint32_t(item);
        N_RV_REDRAW(rv);
    }
}

}   // namespace

uint32_t _KELD_MOS_PREFS_RO_STATUS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *user)
{
    // Points at the copy owned by _KELD_MOS_PREFS_RO_STATUS_DIALOG, which outlives the dialog
    // because that function waits for CP_DLG_DO.
    auto *map = static_cast<KELD_MOS_STATUS_MAP_ENTRY *>(user);
    switch (msg) {
    case CP_WM_INIT:
        gKELD_MOS_PREF_RV = N_RV_INIT_NEW(w, kStatusRows, 0, 0, 0, 0, 0, 0, 2, 0, statusCell,
                                          reinterpret_cast<uintptr_t>(map));
        // The dialog still works without the row view: OK and Cancel remain, and chooseStatus
        // returns early.
        if (gKELD_MOS_PREF_RV) {
            gKELD_MOS_PREF_RV->rowHeight = _MOS_WIND_ROW_HEIGHT();
            N_RV_SETMAX(gKELD_MOS_PREF_RV, KELD_MOS_STATUS_MAP_COUNT);
        }
        for (uint16_t f : {kStatusRows, kStatusOk, kStatusCancel}) CP_WIND_ADD_FOCUS(w, f);
        break;
    case CP_WM_HIT:
        switch (index) {
        // The 1 given here is what the caller of CP_DLG_DO compares with; Cancel and the close box
        // give 0, which discards the copy.
        case kStatusOk: CP_DLG_DONE(w, 1); return 1;
        case kStatusCancel: CP_DLG_DONE(w, 0); return 1;
        case kStatusRows: chooseStatus(w, map); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_KILLED: gKELD_MOS_PREF_RV = nullptr; break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t _KELD_MOS_PREFS_RO_STATUS_DIALOG(void)
{
    KELD_MOS_GLUE *g = gKELD_MOS;
    if (!g) return 0;
    // Copied in and out by sizeof copy, so this array has to match the size and layout of
    // settings.statusMap.
    KELD_MOS_STATUS_MAP_ENTRY copy[KELD_MOS_STATUS_MAP_COUNT];
    std::memcpy(copy, g->settings.statusMap, sizeof copy);
    if (CP_DLG_DO(kStatusDialog, kDialogKind, _KELD_MOS_PREFS_RO_STATUS_WIND_HOOK, copy) != 1) return 0;
    if (g != gKELD_MOS) return 0;   // the glue stopped meanwhile
    std::memcpy(g->settings.statusMap, copy, sizeof copy);
    return 1;
}

void KELD_MOS_PREFS_APPEND(PP_DIALOG *dialog)
{
    KELD_MOS_GLUE *g = gKELD_MOS;
    if (!dialog) return;
    // The glue's panel needs a running glue to edit, while the MOS panels are appended either way.
    if (g) PP_ADD_PANEL(dialog, kPanelName, kPanelDitl, kPanelIcon, panelHook, g, kPanelId);
    MOS_PREFS_APPEND(dialog);
}
