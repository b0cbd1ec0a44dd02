/*
 * mospanel.cpp -- the newsroom driver's four panels of the preferences
 * dialog: "MOS Settings" (item list 7121), the lower and upper port (the
 * communication layer's server panel on the two listener records) and
 * "NCS Connections" (item list 7120). The panels edit the running driver's
 * record; the application saves it (MOS_PREFS_SAVE), and the driver takes
 * the new settings at its next start.
 */
#include <algorithm>
#include <cstring>

#include "commui/hostsel.h"
#include "commui/srvprefs.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/files.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/prefpanels.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "ui/mos/mospanel.h"
#include "ui/mos/moswin.h"

namespace {

// Puts the newsroom driver's panels into a preferences dialog, with two window hooks doing the
// work. settingsHook copies the settings record into elements at CP_WM_INIT and back at
// CP_WM_PANEDONE, while ncsHook changes the driver's NCS table directly as the user adds, removes,
// renames or picks ports. Both hooks get the driver as user data and turn to plain standard
// handling once it is no longer gMOS. The open panels' controls sit in file-level variables
// (sPeriod, sNcsRows, sNcsEdit), so the code serves one open copy of each panel at a time.
constexpr int16_t kSettingsDitl = 7121, kNcsDitl = 7120, kPanelIcon = 7120, kPeriodMenu = 7123;
constexpr uint32_t kSettingsPanel = 0x6D6F7370;   // 'mosp'
constexpr uint32_t kLowerPanel = 0x434C536C;      // 'CLSl'
constexpr uint32_t kUpperPanel = 0x434C5375;      // 'CLSu'

// "MOS Settings" elements.
enum : uint16_t {
    // The numbers run on from 1 without gaps, up to 21 for kJobStatus, and must match the items of
    // list 7121. kJobStatus, the highest, doubles as the test for whether the items exist, so an
    // element added after it means changing that test too.
    kMosId = 1, kTimeout, kHeartbeats, kInterval, kLogging, kNoHeartbeatLog, kPerConnection, kOldStyle, kLogFile,
    kEmptyIds, kSubItems, kExtensions, kUtc, kNewFiles, kPeriod, kVerbose, kReplace, kReplacement, kDetail,
    kMessageId, kJobStatus,
};
// Each of the 21 elements stands here once; openSettings registers them for focus in this order,
// which differs from their numbering.
constexpr uint16_t kFocusOrder[] = {kMosId,   kTimeout,    kHeartbeats, kInterval,      kUtc,           kOldStyle,
                                    kEmptyIds, kSubItems,  kExtensions, kLogging,       kLogFile,       kNoHeartbeatLog,
                                    kPerConnection, kNewFiles, kPeriod, kDetail,        kVerbose,       kJobStatus,
                                    kReplace,  kReplacement, kMessageId};
// One range serves both the reply timeout and the heartbeat interval. It is applied when a value
// is shown and again when it is read back.
constexpr uint32_t kSecondsMin = 1, kSecondsMax = 60;

// "NCS Connections" elements.
enum : uint16_t { kNcsList = 1, kNcsSpare1 = 2, kNcsSpare2 = 3, kNcsNew = 4, kNcsRemove = 5, kNcsLower = 6, kNcsUpper = 7 };

// Length-prefixed strings: the first byte counts the characters, 6 for "MOS ID", and has to change
// with the text. A hex escape takes in every hex digit that follows, so a label beginning with a
// digit or A to F needs its literal split after the length.
const uint8_t kMosIdLabel[] = "\x06MOS ID";
const uint8_t kTimeoutLabel[] = "\x07Timeout";
const uint8_t kIntervalLabel[] = "\x08Interval";
const uint8_t kReplacementLabel[] = "\x0bReplacement";
const uint8_t kSecUnit[] = "\x03sec";
const uint8_t kNewNcs[] = "\x07New NCS";
constexpr int32_t kPropUnit = 46;   // element property: the unit after a number

// The check boxes and the record's option bytes they edit.
struct Box {
    // The pointer to member lets one loop fill the boxes and another read them, with no code per
    // option.
    uint16_t element;
    uint8_t MOS_SETTINGS::*field;
};
// A plain on/off option needs just a row here to be shown and saved. Switches that enable other
// elements are handled separately in enableSettings.
constexpr Box kBoxes[] = {
    {kHeartbeats, &MOS_SETTINGS::heartbeatsOn},      {kLogging, &MOS_SETTINGS::loggingOn},
    {kNoHeartbeatLog, &MOS_SETTINGS::heartbeatsNotLogged}, {kPerConnection, &MOS_SETTINGS::logPerConnection},
    {kOldStyle, &MOS_SETTINGS::oldStyleReqAll},      {kEmptyIds, &MOS_SETTINGS::emptyObjIds},
    {kSubItems, &MOS_SETTINGS::subItems},            {kExtensions, &MOS_SETTINGS::extensions},
    {kUtc, &MOS_SETTINGS::utc},                      {kNewFiles, &MOS_SETTINGS::newLogFiles},
    {kVerbose, &MOS_SETTINGS::verboseLog},           {kReplace, &MOS_SETTINGS::replaceUnconvertible},
    {kDetail, &MOS_SETTINGS::detailLog},             {kMessageId, &MOS_SETTINGS::messageID},
    {kJobStatus, &MOS_SETTINGS::jobStatusLog},
};

// Set by openSettings and cleared when the window is killed. Null also when the pop-up could not
// be made; saveSettings then leaves the log period as it was.
N_PU *sPeriod;   // the open settings panel's pop-up

bool ticked(CPWIND *w, uint16_t element) { return CP_ELEMENT_GETVAL(w, element) != 0; }

// Which elements are live follows the switches they depend on.
void enableSettings(CPWIND *w)
{
    // The last two log elements hang on two switches: with kPerConnection ticked but kLogging off,
    // kNewFiles and kPeriod are disabled. Only the state changes here, not the values, and
    // saveSettings makes no exception for disabled elements.
    const bool logging = ticked(w, kLogging), perConnection = ticked(w, kPerConnection);
    CP_ELEMENT_SETSTATE(w, kInterval, ticked(w, kHeartbeats));
    for (uint16_t e : {kNoHeartbeatLog, kPerConnection, kLogFile, kDetail, kVerbose, kJobStatus})
        CP_ELEMENT_SETSTATE(w, e, logging);
    CP_ELEMENT_SETSTATE(w, kNewFiles, logging && perConnection);
    CP_ELEMENT_SETSTATE(w, kPeriod, logging && perConnection);
    CP_ELEMENT_SETSTATE(w, kReplacement, ticked(w, kReplace));
}

N_TN *numberField(CPWIND *w, uint16_t element, const uint8_t *label, uint32_t value)
{
    N_TN *f = N_TN_INIT(nullptr, w, element, label, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0,
                        kSecondsMin, kSecondsMax);
    if (!f) return nullptr;
    // Clamping brings a stored value outside the range into it: 0 shows as 1 and 90 as 60, and
    // saving the panel then stores the shown number.
    N_TN_SETVAL(f, std::clamp<uint32_t>(value, kSecondsMin, kSecondsMax));
    CP_ELEMENT_SET_PROPERTY(w, element, kPropUnit, const_cast<uint8_t *>(kSecUnit));
    return f;
}

uint32_t numberOf(CPWIND *w, uint16_t element, uint32_t old)
{
    // Without a field the old value is handed back, so a field that could not be created does not
    // alter the setting.
    N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element));
    if (!f) return old;
    // f->value is refreshed from the typed text before it is used. The clamp works on the double,
    // before the cast, because converting a negative or too large double to uint32_t is undefined;
    // 75 becomes 60.
    _N_TN_TEXTTOVAL(f);
    return uint32_t(std::clamp<double>(f->value, kSecondsMin, kSecondsMax));
}

N_TN *textField(CPWIND *w, uint16_t element, const uint8_t *label, uint32_t max)
{
    return N_TN_INIT(nullptr, w, element, label, N_TN_K_TEXT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0,
                     max);
}

N_TN *fieldOf(CPWIND *w, uint16_t element) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element)); }

// Fills the panel from the driver's record. Fields that cannot be created are skipped, and
// saveSettings skips them in the same way.
void openSettings(CPWIND *w, MOS_DRIVER *d)
{
    MOS_SETTINGS &s = d->settings;
    d->settingsWind = w;
    if (N_TN *f = textField(w, kMosId, kMosIdLabel, MOS_ID_MAX)) {
        uint8_t id[256];
        STR_C2P(s.mosID, id);
        N_TN_SETTEXT(f, id);
    }
    numberField(w, kTimeout, kTimeoutLabel, s.replyTimeout);
    numberField(w, kInterval, kIntervalLabel, s.heartbeatInterval);
    if (N_TN *f = textField(w, kReplacement, kReplacementLabel, 1)) N_TN_SETTEXT(f, s.replacement);
    // Any nonzero option byte shows as ticked; saving turns it into exactly 1.
    for (const Box &b : kBoxes) CP_ELEMENT_SETVAL(w, b.element, s.*b.field ? 1 : 0);
    sPeriod = N_PU_INIT(nullptr, kPeriodMenu, w, kPeriod, 0);
    if (sPeriod) N_PU_SETVAL(sPeriod, std::clamp<uint16_t>(s.newLogPeriod, MOS_LOG_PERIOD_MIN, MOS_LOG_PERIOD_MAX));
    // Has to follow the loop over kBoxes, since it reads the ticks just set.
    enableSettings(w);
    for (uint16_t e : kFocusOrder) CP_WIND_ADD_FOCUS(w, e);
}

// Writes into the running driver's record at once; nothing here checks or refuses the input, it is
// clamped or replaced by a default.
void saveSettings(CPWIND *w, MOS_DRIVER *d)
{
    MOS_SETTINGS &s = d->settings;
    if (N_TN *f = fieldOf(w, kMosId)) {
        uint8_t id[256] = {0};
        N_TN_GETTEXTMAX(f, id, MOS_ID_MAX);
        // The record holds plain characters without a length byte, so the text is taken from id +
        // 1. Clearing first removes the tail of a longer old ID: going from "NEWSROOM" to "NEWS"
        // would otherwise leave "ROOM" behind.
        std::memset(s.mosID, 0, sizeof s.mosID);
        std::memcpy(s.mosID, id + 1, std::min<uint32_t>(id[0], MOS_ID_MAX));
    }
    s.replyTimeout = numberOf(w, kTimeout, s.replyTimeout);
    s.heartbeatInterval = numberOf(w, kInterval, s.heartbeatInterval);
    if (N_TN *f = fieldOf(w, kReplacement)) {
        uint8_t c[256] = {0};
        N_TN_GETTEXTMAX(f, c, 1);
        // The replacement is kept as a string of exactly one character. An empty field gives '-',
        // so the length byte of 1 stays true.
        s.replacement[0] = 1;
        s.replacement[1] = c[0] ? c[1] : '-';
    }
    for (const Box &b : kBoxes) s.*b.field = ticked(w, b.element) ? 1 : 0;
    if (sPeriod) s.newLogPeriod = std::clamp<uint16_t>(N_PU_GETVAL(sPeriod), MOS_LOG_PERIOD_MIN, MOS_LOG_PERIOD_MAX);
}

uint32_t settingsHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<MOS_DRIVER *>(user);
    // The driver may have been stopped or replaced while the dialog is open, so the pointer is
    // compared with gMOS before anything is read through it.
    if (!d || d != gMOS) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, kJobStatus)) break;   // items not there yet
        openSettings(w, d);
        break;
    case CP_WM_HIT:
    case CP_WM_VALUE: {
        // enableSettings needs the new tick, so standard handling comes first. Its result is
        // returned from here; going on to the call at the end would process the same event twice.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the box flips first
        if (index == kLogFile && msg == CP_WM_HIT) {
            // The file dialog works on a copy, so a zero result leaves the old log file in place.
            // An accepted choice is stored immediately, not at CP_WM_PANEDONE.
            CP_FSSPEC copy = d->settings.logFile;
            if (FT_SFSAVE(&copy, reinterpret_cast<const uint8_t *>("\x0fSelect Log file"))) d->settings.logFile = copy;
        }
        enableSettings(w);
        return r;
    }
    case CP_WM_PANEDONE:
        // Same test as at CP_WM_INIT: without the items, the boxes would be read from elements
        // that do not exist and the results stored as settings.
        if (CP_ELEMENT_FIND_BY_INDEX(w->elements, kJobStatus)) saveSettings(w, d);
        break;
    case CP_WM_KILLED:
        if (d->settingsWind == w) d->settingsWind = nullptr;
        sPeriod = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// "NCS Connections": the entries' NCS IDs in one column.
N_RV *sNcsRows;
// Has to outlive ncsHit, because the edit goes on after that returns and its result is picked up
// at CP_WM_RVENTRYEND.
uint8_t sNcsEdit[256];   // the NCS ID while it is edited in place

// Reads the driver's table at drawing time, so a changed NCS ID needs no copying into the view.
// The test against ncsCount leaves a row blank if it is drawn after its entry has gone; the header
// is drawn even without a driver.
void ncsCell(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    MOS_DRIVER *d = gMOS;
    if (!g || column != 0) return;
    uint8_t text[256] = {0};
    if (code == N_RV_CODE_HEADER) STR_C2P("NCS", text);
    else if (code == N_RV_CODE_CELL && d && row < d->settings.ncsCount) STR_COPY(text, d->ncs[row].ncsID);
    else return;
    cell.left = int16_t(cell.left + 3);
    DRW_STRING_BOX(g, text, cell, 0);
}

// *row can be used only after a true result. The comparison with ncsCount rejects a selection that
// lies beyond a list that has just become shorter.
bool selectedEntry(MOS_DRIVER *d, uint16_t *row)
{
    return sNcsRows && N_RV_GET_FIRST_SELECTED(sNcsRows, row) && *row < d->settings.ncsCount;
}

void enableHosts(CPWIND *w, MOS_DRIVER *d)
{
    uint16_t row = 0;
    const bool on = selectedEntry(d, &row);
    CP_ELEMENT_SETSTATE(w, kNcsLower, on);
    CP_ELEMENT_SETSTATE(w, kNcsUpper, on);
}

// Carries out a click on the list or its buttons directly on the driver's table. Each handled case
// ends in the two calls at the bottom, which bring the row count and the port buttons into line
// with the table.
void ncsHit(CPWIND *w, MOS_DRIVER *d, int16_t index)
{
    uint16_t row = 0;
    switch (index) {
    case kNcsList:
        // A click on the row already selected edits its NCS ID in place (1 to 128 characters).
        if (sNcsRows && N_RV_HANDLE_EXTENDED(sNcsRows, nullptr, nullptr, nullptr) == N_RV_R_SAME &&
            selectedEntry(d, &row)) {
            // The edit runs on a copy, so the entry keeps its ID until the edit ends.
            STR_COPY(sNcsEdit, d->ncs[row].ncsID);
            N_RV_HANDLE_TEXT_INPUT_BEGIN(sNcsRows, row, 0, N_RV_EDIT_TEXT, 0, MOS_ID_MAX, sNcsEdit, 0);
        }
        break;
    case kNcsNew:
        if (!_MOS_PREFS_NCS_LIST_ITEM_ADD(d, kNewNcs)) SYS_BEEP(1);
        break;
    case kNcsRemove:
        // The selection is tested before the question, so nothing is asked when no entry is
        // selected.
        if (selectedEntry(d, &row) &&
            CP_STDDLG_ASK_QUESTION(reinterpret_cast<const uint8_t *>("\x20Really remove NCS from the list?"), 0, 0))
            _MOS_PREFS_NCS_LIST_ITEM_REMOVE(d, row);
        break;
    case kNcsLower:
    case kNcsUpper:
        if (selectedEntry(d, &row)) {
            const bool upper = index == kNcsUpper;
            // The dialog gets the address of the entry's own port record, not a copy.
            CLS_SELECT_HOST(upper ? &d->ncs[row].upper : &d->ncs[row].lower,
                            reinterpret_cast<const uint8_t *>(upper ? "\x17NCS Upper Port Settings"
                                                                    : "\x17NCS Lower Port Settings"));
        }
        break;
    default: return;
    }
    if (sNcsRows) N_RV_SETMAX(sNcsRows, d->settings.ncsCount);
    enableHosts(w, d);
}

uint32_t ncsHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<MOS_DRIVER *>(user);
    if (!d || d != gMOS) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        // kNcsUpper is the highest element of this list and stands for the presence of all of
        // them.
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, kNcsUpper)) break;
        d->ncsWind = w;
        sNcsRows = N_RV_INIT_NEW(w, kNcsList, 0, 0, 0, 0, 0, 0, 1, 0, ncsCell, 0);
        if (sNcsRows) {
            sNcsRows->rowHeight = _MOS_WIND_ROW_HEIGHT();
            N_RV_SETMAX(sNcsRows, d->settings.ncsCount);
        }
        // Both port buttons start disabled, as they need a selected entry; enableHosts turns them
        // on later.
        CP_ELEMENT_SETSTATE(w, kNcsLower, 0);
        CP_ELEMENT_SETSTATE(w, kNcsUpper, 0);
        // Two labels of the item list without text or place: hidden, they
        // draw nothing at the window's corner.
        for (uint16_t spare : {kNcsSpare1, kNcsSpare2}) CP_ELEMENT_SETVIS(w, spare, 0);
        for (uint16_t f : {kNcsList, kNcsLower, kNcsUpper}) CP_WIND_ADD_FOCUS(w, f);
        break;
    case CP_WM_HIT:
        if (index == kNcsList || index == kNcsNew || index == kNcsRemove || index == kNcsLower || index == kNcsUpper) {
            ncsHit(w, d, index);
            return 0;
        }
        break;
    case CP_WM_RVSELECT:
    case CP_WM_RVEMPTY: enableHosts(w, d); break;
    // b is the edited row. It is checked against ncsCount before it indexes the table, and
    // sNcsEdit[0] is the length of the new text.
    case CP_WM_RVENTRYEND:
        // The edited row's new NCS ID; an empty one keeps the old.
        if (index == kNcsList && b < d->settings.ncsCount && sNcsEdit[0] > 0)
            _MOS_STR_FIELD(d->ncs[b].ncsID, sNcsEdit, MOS_ID_MAX);
        return 0;
    case CP_WM_KILLED:
        if (d->ncsWind == w) d->ncsWind = nullptr;
        sNcsRows = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

}   // namespace

void MOS_PREFS_APPEND(PP_DIALOG *dialog)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !dialog) return;
    PP_ADD_PANEL(dialog, reinterpret_cast<const uint8_t *>("\x0cMOS Settings"), kSettingsDitl, kPanelIcon,
                 settingsHook, d, kSettingsPanel);
    // This panel and the next get the address of a listener record inside d->settings as their
    // user data, so the driver has to stay in place while the panels use it.
    PP_ADD_PANEL(dialog, reinterpret_cast<const uint8_t *>("\x0eMOS Lower Port"), CLS_SERVER_PANEL, kPanelIcon,
                 CLS_SERVER_PREFS, &d->settings.lower, kLowerPanel);
    PP_ADD_PANEL(dialog, reinterpret_cast<const uint8_t *>("\x0eMOS Upper Port"), CLS_SERVER_PANEL, kPanelIcon,
                 CLS_SERVER_PREFS, &d->settings.upper, kUpperPanel);
    PP_ADD_PANEL(dialog, reinterpret_cast<const uint8_t *>("\x0fNCS Connections"), kNcsDitl, kPanelIcon, ncsHook, d,
                 kSettingsPanel);
}
