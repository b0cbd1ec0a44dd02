/*
 * tlemfv.cpp -- the final version (tlewind.h): the project's shown
 * timeline flattened into one clip by the event manager, filed into the
 * project's "Clips" bin and, by choice, made the project's final version.
 *
 * The window follows one flatten at a time: job is its flattener id from
 * the reply until state 3 (or the user's cancel); event 3304 of any other
 * flattener is left alone. The flatten's reply finds the window through the
 * list of open final-version windows, never by a stale pointer.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "app/swixel.h"
#include "content/binlist.h"
#include "content/comreq.h"
#include "content/projreq.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "events/evmflat.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/app/tabpop.h"
#include "ui/content/guicodes.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlewind.h"

namespace {

// Both are four-character codes for the destination popup: the table it lists and the field of
// that table it is attached with.
constexpr uint32_t kDestinationTable = CP_FOURCC("DEST"), kName = CP_FOURCC("NAME");
constexpr uint16_t kLampCount = 4;
constexpr uint16_t kLampVariant = 1;
// The first byte, hex 15, is the length of the rest: 21 characters from the leading space to SS.
// Change the pattern and this byte must change with it.
constexpr uint8_t kDatePattern[] = "\x15 - dd mmm yy HH:MM:SS";
// Limits the name field, the destination popup and the dated name alike, so a name built here fits
// the field it is put in.
constexpr uint32_t kNameMax = 63;
// Event 3304: job at 0, state at 4, values at 8 and 12, text at 60.
constexpr uint32_t kEventText = 60;

// Requests whose window is open or being made. An entry goes in before the window is created and
// comes out just before the request is deleted, so membership means the pointer may be followed.
std::vector<KELD_GUI_TLE_MFV_REQUEST *> sOpen;

// Compares addresses only and never reads through r, so it can be asked about a request that has
// already been deleted.
bool alive(const KELD_GUI_TLE_MFV_REQUEST *r) { return std::find(sOpen.begin(), sOpen.end(), r) != sOpen.end(); }

// Can be null, so both users of it test the result before touching the text.
N_TN *nameField(CPWIND *w) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_TLE_MFV_NAME)); }

// Lamps 7 to 10 on (1) or off (0).
void lamps(CPWIND *w, std::initializer_list<int32_t> states)
{
    // States are laid on the lamps in order from the first one: {0, 0, 1, 0} lights lamp 9 and
    // darkens 7, 8 and 10.
    uint16_t i = KELD_GUI_TLE_MFV_LAMP_FIRST;
    for (int32_t on : states) CP_ELEMENT_SETVAL(w, i++, on);
}
// Switches the make button and the name field together. The radios are left enabled, since radio()
// itself ignores hits while a job is set.
void idle(CPWIND *w, int32_t on)
{
    CP_ELEMENT_SETSTATE(w, KELD_GUI_TLE_MFV_MAKE, on);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_TLE_MFV_NAME, on);
}
void progress(CPWIND *w, uint32_t value)
{
    CP_ELEMENT_SETBAR(w, KELD_GUI_TLE_MFV_PROGRESS, value, KELD_GUI_TLE_MFV_PROGRESS_MAX);
}
bool radioOn(CPWIND *w, uint16_t item) { return CP_ELEMENT_GETVAL(w, item) != 0; }

void setName(CPWIND *w, const uint8_t *name)
{
    if (N_TN *f = nameField(w)) N_TN_SETTEXT(f, name);
}

// Radio 2, 3 or 4: the name it stands for (nothing while a flatten runs).
void radio(CPWIND *w, KELD_GUI_TLE_MFV_REQUEST *r, uint16_t item)
{
    if (r->job) return;
    for (uint16_t i = KELD_GUI_TLE_MFV_RADIO_DATED; i <= KELD_GUI_TLE_MFV_RADIO_FINAL; i++)
        CP_ELEMENT_SETVAL(w, i, i == item);
    // Only the field's text is replaced here. What the user typed earlier is lost on each radio
    // hit, and make() later reads the field, not these stored names.
    uint8_t name[256] = {0};
    switch (item) {
    case KELD_GUI_TLE_MFV_RADIO_DATED: _KELD_GUI_TLE_MFV_DATED_NAME(r->timelineName, nullptr, name); break;
    case KELD_GUI_TLE_MFV_RADIO_PROJECT: STR_COPY(name, r->projectName); break;
    default: STR_COPY(name, r->finalName); break;
    }
    setName(w, name);
}

void opening(CPWIND *w, KELD_GUI_TLE_MFV_REQUEST *r)
{
    // The flatten hook is handed only the request, so this is how it reaches the window.
    r->window = w;
    w->classID = KELD_GUI_TLE_MFV_CLASS;
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0, GETRESSTR(KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_MFV_TITLE));
    N_TN_INIT_EXTENDED(nullptr, w, KELD_GUI_TLE_MFV_NAME, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE, ap.fontSize[1],
                       ap.fontName[1], 0, 0, kNameMax);
    N_TN_INIT(nullptr, w, KELD_GUI_TLE_MFV_DESTINATION, nullptr, N_TN_K_POPUP, N_TN_O_SINGLE, nullptr, nullptr, 0, 0,
              kNameMax);
    KELD_UTIL_TABTEXTPOP_ATTACH(w, KELD_GUI_TLE_MFV_DESTINATION, KELDREM_BASE_ID, kDestinationTable, 0,
                                KELDACM_CLIENT_CONNECTION(r->client, KELDACM_CONN_RESOURCE), kName,
                                _KELD_GUI_TLE_DEST_FILTER, 0);
    KELD_UTIL_TABTEXTPOP_SETSELECTED(w, KELD_GUI_TLE_MFV_DESTINATION, r->destination);
    for (uint16_t i = 0; i < kLampCount; i++) CP_ELEMENT_SETVARIANT(w, KELD_GUI_TLE_MFV_LAMP_FIRST + i, kLampVariant);
    CP_RGB green{0, 65535, 0};   // made, rendering, done; the failure lamp keeps its own
    for (uint16_t i = 0; i < kLampCount - 1; i++)
        CP_ELEMENT_SETVAL_BY_TYPE(w, KELD_GUI_TLE_MFV_LAMP_FIRST + i, CP_VT_COLOUR, &green);
    lamps(w, {0, 0, 0, 0});
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PROGRESS, KELD_GUI_TLE_MFV_PROGRESS, nullptr, 0, nullptr, nullptr);
    progress(w, 0);
    // With no final name there is nothing for radio 4 to offer, so it cannot be chosen.
    if (!r->finalName[0]) CP_ELEMENT_SETSTATE(w, KELD_GUI_TLE_MFV_RADIO_FINAL, 0);
    // Goes through the normal hit path, so radio() sets the three radios and fills in the project
    // name. The name field must have been set up by then.
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_RADIO_PROJECT);
    CP_WIND_ADD_FOCUS(w, KELD_GUI_TLE_MFV_NAME);
    CP_WIND_SETFOCUS(w, KELD_GUI_TLE_MFV_NAME);
    CP_WIND_SHOW(w);
}

void make(CPWIND *w, KELD_GUI_TLE_MFV_REQUEST *r)
{
    if (r->job) return;
    uint8_t name[256] = {0};
    if (N_TN *f = nameField(w)) N_TN_GETTEXT(f, name);
    // With the final radio on, the name goes out as it stands and r->clip keeps the clip held so
    // far. Otherwise the name is checked, shown again in the field, and clip 0 is sent.
    if (!radioOn(w, KELD_GUI_TLE_MFV_RADIO_FINAL)) {
        KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP);
        setName(w, name);
        r->clip = 0;
    }
    const int32_t chosen = KELD_UTIL_TABTEXTPOP_GETSELECTED(w, KELD_GUI_TLE_MFV_DESTINATION);
    // 0 and -1 mean no usable choice in the popup; the destination taken from the preferences, or
    // from an earlier make, then stays.
    if (chosen != 0 && chosen != -1) r->destination = uint32_t(chosen);
    // The request travels as the hook's refcon. A false result leaves the window as it was, ready
    // for another try.
    if (!KELDEVM_TL_FLATTEN_BEGIN(r->timeline, r->clip, r->destination, nullptr, nullptr,
                                  KELD_GUI_TLE_MFV_FLATTEN_FLAGS, 0, name, _KELD_GUI_TLE_MFV_FLATTEN_HOOK,
                                  reinterpret_cast<uintptr_t>(r), r->client ? r->client->clientId : 0, nullptr))
        return;
    // The job is still 0 until the reply arrives, so the test at the top would not stop a second
    // press; the disabled button does.
    idle(w, 0);
    lamps(w, {1, 0, 0, 0});
    progress(w, 0);
}

// Works in two steps: with a job set, the first press only lets go of it and enables the controls,
// and the next press closes the window.
void cancel(CPWIND *w, KELD_GUI_TLE_MFV_REQUEST *r)
{
    if (!r->job) {
        CP_WIND_KILL(w);
        return;
    }
    // With job at 0, flattenState() drops whatever events that flattener still sends.
    r->job = 0;
    lamps(w, {0, 0, 1, 0});
    idle(w, 1);
}

void statusText(CPWIND *w, const uint8_t *event)
{
    uint8_t text[256];
    STR_COPY_MAX(text, event + kEventText, 255);   // the record holds all 256 bytes of it
    _CP_ELEMENT_SETTEXT(w, KELD_GUI_TLE_MFV_STATUS, text);
}

// Event 3304 of the window's flattener.
void flattenState(CPWIND *w, KELD_GUI_TLE_MFV_REQUEST *r, const uint8_t *e, int32_t size)
{
    // The size is tested before any field is read. The job test comes before the comparison, so an
    // event carrying id 0 cannot match an idle window.
    if (!e || size < int32_t(KELD_SWXL_WINDPARAM_SIZE) || !r->job || CORE_GET_BE32(e) != r->job) return;
    const uint32_t value = CORE_GET_BE32(e + 8), total = CORE_GET_BE32(e + 12);
    switch (CORE_GET_BE32(e + 4)) {
    case KELDEVM_FLAT_S_SUCCEEDED:
        lamps(w, {0, 0, 1, 0});
        statusText(w, e);
        progress(w, KELD_GUI_TLE_MFV_PROGRESS_MAX);
        // Here the value is the id of the new clip. Keeping it means a later make under the final
        // radio passes this clip.
        r->clip = value;
        // clipsBin is 0 when the project object or its bin was not found; the clip is then not
        // filed.
        if (r->clipsBin) KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(r->project, r->clipsBin, nullptr, r->clip, KELDCOM_THING_CLIP, 0, 0, 0);
        // Only the project-name radio makes the clip the project's final version; a dated clip is
        // just filed.
        if (!radioOn(w, KELD_GUI_TLE_MFV_RADIO_DATED) && radioOn(w, KELD_GUI_TLE_MFV_RADIO_PROJECT))
            KELD_COM_PROJECT_QUICK_SET_FINAL(r->project, r->clip);
        CP_STDDLG_ALERT(nullptr, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_MFV_DONE, 0);
        break;
    case KELDEVM_FLAT_S_FAILED:
        lamps(w, {0, 0, 0, 1});
        statusText(w, e);
        SYS_BEEP(1);
        CP_STDDLG_ALERT(nullptr, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_MFV_FAILED, 0);
        // The window may be gone once the alert returns, so it is looked up again before drawing
        // in it.
        if (CP_WIND_EXISTS(w)) progress(w, KELD_GUI_TLE_MFV_PROGRESS_MAX);
        break;
    // Success and failure leave the job set; only this state clears it, which allows closing, the
    // radios and another make again.
    case KELDEVM_FLAT_S_CLOSED:
        r->job = 0;
        idle(w, 1);
        break;
    case KELDEVM_FLAT_S_RENDER_STARTED:
        // Lamp 7 is left alone, so it stays lit beside the rendering lamp.
        CP_ELEMENT_SETVAL(w, KELD_GUI_TLE_MFV_LAMP_FIRST + 1, 1);
        CP_ELEMENT_SETVAL(w, KELD_GUI_TLE_MFV_LAMP_FIRST + 2, 0);
        CP_ELEMENT_SETVAL(w, KELD_GUI_TLE_MFV_LAMP_FIRST + 3, 0);
        break;
    case KELDEVM_FLAT_S_PROGRESS:
        // A total of 0 leaves the bar where it is, and an empty text below keeps the last status
        // shown.
        if (total) progress(w, _KELD_GUI_TLE_MFV_PROGRESS(value, total));
        if (e[kEventText]) statusText(w, e);
        break;
    default: break;
    }
}

}  // namespace

// Scales value/total to the bar's range, rounding down: 1 of 4 gives a quarter of the maximum, 5
// of 4 is held at the maximum. The product is taken in 64 bits because it can exceed 32.
uint32_t _KELD_GUI_TLE_MFV_PROGRESS(uint32_t value, uint32_t total)
{
    if (!total) return 0;
    const uint64_t p = uint64_t(value) * KELD_GUI_TLE_MFV_PROGRESS_MAX / total;
    return uint32_t(std::min<uint64_t>(p, KELD_GUI_TLE_MFV_PROGRESS_MAX));
}

void _KELD_GUI_TLE_MFV_DATED_NAME(const uint8_t *timeline, const CPT *t, uint8_t *out)
{
    // The timeline name is shortened first to leave room, so a long name loses its own end and not
    // the date.
    STR_COPY_MAX(out, timeline, KELD_GUI_TLE_MFV_DATED_NAME_MAX);
    uint8_t date[256] = {0};
    CPT_TO_FORMAT_STRING(t, kDatePattern, date);
    STR_ADD_MAX(out, date, kNameMax);
}

void _KELD_GUI_TLE_MFV_FLATTEN_HOOK(uint32_t code, void *data, uintptr_t refcon)
{
    auto *r = reinterpret_cast<KELD_GUI_TLE_MFV_REQUEST *>(refcon);
    // alive() must come before any read through r: the user can close the window before the reply,
    // and the request is deleted with it.
    if (code != 1 || !data || !alive(r)) return;
    r->job = *static_cast<const uint32_t *>(data);
    if (!r->job && CP_WIND_EXISTS(r->window)) {   // refused: idle again
        lamps(r->window, {0, 0, 0, 0});
        idle(r->window, 1);
    }
}

int32_t _KELD_GUI_TLE_MAKE_FINAL_VERSION(KELD_GUI_TLE_WINDOW *t)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->project || !t->timeline) return 0;
    const uint32_t destination = KELD_GUI_TLE_PREF_GET(t->prefs->destination);
    if (destination == 0 || destination == 0xFFFFFFFF) {
        CP_STDDLG_ALERT(nullptr, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_NO_DESTINATION, 0);
        return 0;
    }
    auto *r = new (std::nothrow) KELD_GUI_TLE_MFV_REQUEST{};
    if (!r) {
        CP_CORE_ERRORC("[TLE] No memory for the final version", -108, "KELD_GUI_TLE_MFV_REQUEST");
        return 0;
    }
    r->project = t->project;
    r->timeline = t->timeline;
    r->clip = t->finalClip;
    r->destination = destination;
    STR_COPY(r->projectName, t->projectName);
    STR_COPY(r->timelineName, t->timelineName);
    STR_COPY(r->finalName, t->finalName);
    r->clipsBin = t->projectObject ? KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_CLIPS) : 0;
    r->client = t->client;
    // Must precede the window's creation, because the window procedure handles CP_WM_INIT only for
    // a request on the list.
    sOpen.push_back(r);
    // Copied before the window is made, so nothing is read from t after that.
    const uint32_t timeline = t->timeline, unsaved = t->levelsUnsaved;
    if (!CP_WIND_NEW_EXT(KELD_GUI_TLE_MFV_DLOG, KELD_GUI_TLE_MFV_WINDOW_FLAGS, _KELD_GUI_TLE_MFV_WIND, r, 0, nullptr,
                         KELD_GUI_TLE_MFV_CLASS)) {
        CP_CORE_ERRORC("[TLE] The final-version window cannot be made", -1, "DLOG 3548");
        // If the window got far enough to receive CP_WM_KILLED, the request is already deleted.
        // Still being on the list shows that it is not, and it is freed here exactly once.
        if (alive(r)) {
            sOpen.erase(std::remove(sOpen.begin(), sOpen.end(), r), sOpen.end());
            delete r;
        }
        return 0;
    }
    KELD_GUI_TIMELINE_BROADCAST m{};
    m.timelineId = timeline;
    m.p[0] = unsaved;
    CP_WIND_SEND_EVENT(KELD_GUI_WM_TLE_LEVELS, 0, 0, reinterpret_cast<uintptr_t>(&m), 1, 0);
    return 1;
}

uint32_t _KELD_GUI_TLE_MFV_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *r = static_cast<KELD_GUI_TLE_MFV_REQUEST *>(user);
    // Messages outside the request's life get standard handling only, without touching r.
    if (!alive(r)) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: opening(w, r); return 0;
    case CP_WM_HIT:
        switch (index) {
        case KELD_GUI_TLE_MFV_RADIO_DATED:
        case KELD_GUI_TLE_MFV_RADIO_PROJECT:
        case KELD_GUI_TLE_MFV_RADIO_FINAL: radio(w, r, uint16_t(index)); return 1;
        case KELD_GUI_TLE_MFV_MAKE: make(w, r); return 1;
        case KELD_GUI_TLE_MFV_CANCEL: cancel(w, r); return 1;
        default: break;
        }
        break;
    case int16_t(KELDACM_EVENT_FLATTEN_PROGRESS):
        // For this event, a carries the record's size in bytes and b its address.
        flattenState(w, r, reinterpret_cast<const uint8_t *>(b), a);
        return 0;
    case CP_WM_MAYCLOSE: return r->job ? 1 : 0;
    case CP_WM_CLOSE:
        // While a job is set the close is swallowed; the user has to cancel first or wait for the
        // closed state.
        if (!r->job) CP_WIND_KILL(w);
        return 1;
    case CP_WM_KILLBEGIN: KELD_UTIL_TABTEXTPOP_DETTACH(w, KELD_GUI_TLE_MFV_DESTINATION); break;
    case CP_WM_KILLED: {
        // Standard handling runs first and its result is kept, since r must not be used after the
        // delete. Taking it off the list makes a late flatten reply find nothing.
        const uint32_t rc = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
        sOpen.erase(std::remove(sOpen.begin(), sOpen.end(), r), sOpen.end());
        delete r;
        return rc;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
