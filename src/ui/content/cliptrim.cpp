/*
 * cliptrim.cpp -- the clip trim pane (cliptrim.h): its record, creation
 * and removal, the clip list, selecting a clip with its player request,
 * the clip cursor's echoes and the application's material events, the
 * trim controls, the player panes' commands and saving.
 */
#include "ui/content/cliptrim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/markerobj.h"
#include "content/thingobj.h"
#include "controls/divider.h"
#include "controls/rowview.h"
#include "controls/slider.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/timepanes.h"
#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "engine/comimc.h"
#include "engine/comsetup.h"
#include "events/evmbrows.h"
#include "events/evmcisol.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "players/mprstat.h"
#include "routers/hifd.h"
#include "ui/app/tabsel.h"
#include "ui/content/guiclips.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"
#include "ui/content/markelem.h"
#include "ui/content/poster.h"
#include "ui/players/mprpane.h"

namespace {

// Passed as the info text of error reports that have no clip number or count of their own to show.
constexpr char kLocation[] = "[CLIP TRIM]";
constexpr uint32_t kCursorOptions = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY;
constexpr int32_t kPaneStyle = CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME;
// The first value is passed to the monitor as it stands, the second is a mask on the client's
// browse rights. With every right held the monitor gets 0x386 | 0x808 = 0xB8E.
constexpr uint32_t kMonitorOptions = 0x386, kMonitorClientBits = 0x808;
constexpr uint16_t kRowViewOptions = 0x1603;
constexpr uint16_t kNameWidth = 300, kDurationWidth = 100;
constexpr uint32_t kMarkerKeyClipMarkers = 6;
// These go into the second argument of TIMEOUT_MARK, the tick constants on the next line into the
// first. Swapping the arguments would turn a wait of seconds into one of ticks.
constexpr uint32_t kGotoSeconds = 15, kReadyGotoSeconds = 10, kProxyReloadSeconds = 5;
constexpr uint32_t kMaterialReloadTicks = 1, kMonitorReloadTicks = 3;
constexpr uint32_t kIngestStatusRecording = 6, kIngestStatusGrowing = 7;
// Stands for a player without a known position. Zero cannot serve, because it is the time code of
// the clip's first frame.
constexpr uint32_t kNoTime = 0xFFFFFFFFu;
constexpr uint32_t kPlayerBusy = 0x1 | 0x2;   // device-status bits of a player still loading or moving
constexpr int16_t kStrDeleteQuestion = 3, kStrDurationTitle = 4, kStrLengthTitle = 5;
// Pascal strings: the first byte is the length, 9 for Clip Pane and 0x0C, 12, for Media Player.
// The literal is split after the escape because C is a hex digit and would otherwise be read as
// part of it.
const uint8_t kPaneTitle[] = "\x09" "Clip Pane";
const uint8_t kPlayerTitle[] = "\x0C" "Media Player";
// Text insets of the list (pixels).
constexpr int16_t kTextIn = 12, kTextInDirty = 29, kTextInSub = 37, kBaseline = 3, kDurationIn = 4;
constexpr uint16_t kBold = 1;
constexpr int16_t kDirtyIconSize = 16, kDirtyIconIn = 2, kFlagIconSize = 10, kFlagIconDown = 2, kFlagIconInDirty = 17;

// The control-surface actions: the element each clicks, its name in STR 3438.
constexpr struct {
    uint16_t element;
    int16_t name;
} kActions[] = {
    {KELDGUI_CLIPTRIM_E_PLAY_FROM_IN, 14}, {KELDGUI_CLIPTRIM_E_PLAY_TO_OUT, 15},
    {KELDGUI_CLIPTRIM_E_GOTO_IN, 16}, {KELDGUI_CLIPTRIM_E_GOTO_OUT, 17}, {KELDGUI_CLIPTRIM_E_SET_IN, 18},
    {KELDGUI_CLIPTRIM_E_SET_OUT, 19}, {KELDGUI_CLIPTRIM_E_SPLIT, 20},   {KELDGUI_CLIPTRIM_E_NEW_SUBCLIP, 21},
    {KELDGUI_CLIPTRIM_E_RANGE_CLIP, 22}, {KELDGUI_CLIPTRIM_A_NEW_MARKER, 23},
    {KELDGUI_CLIPTRIM_A_NEW_MARKER_STOP, 24}, {KELDGUI_CLIPTRIM_A_LOOP_IN, 40}, {KELDGUI_CLIPTRIM_A_LOOP_OUT, 41},
};
// The marker element's options: add, delete and edit.
constexpr uint32_t kMarkerOptions = KELD_GUI_MARKER_O_ADD | KELD_GUI_MARKER_O_DELETE | KELD_GUI_MARKER_O_EDIT;
constexpr int16_t kStrLabel = 10;
// The loop markers' names and flags.
const uint8_t kLoopInName[] = "\015Loop In Point";
// The lengths are octal here: \015 is 13 and \016 is 14, the characters in each name. An octal
// escape ends after three digits, so the name can follow in the same literal. A changed name needs
// its length changed too.
const uint8_t kLoopOutName[] = "\016Loop Out Point";

// Elements enabled by right 8 once the set-up is in; by a player.
constexpr uint16_t kTrimElements[] = {KELDGUI_CLIPTRIM_E_SPLIT, KELDGUI_CLIPTRIM_E_NEW_SUBCLIP, KELDGUI_CLIPTRIM_E_RANGE_CLIP};
// Switched on together when the player request is ready and off when the player is let go. The
// split button is not among them, since it also depends on where the player stands.
constexpr uint16_t kPlayerElements[] = {KELDGUI_CLIPTRIM_E_GOTO_IN,      KELDGUI_CLIPTRIM_E_GOTO_OUT,
                                        KELDGUI_CLIPTRIM_E_SET_IN,       KELDGUI_CLIPTRIM_E_SET_OUT,
                                        KELDGUI_CLIPTRIM_E_PLAY_FROM_IN, KELDGUI_CLIPTRIM_E_PLAY_TO_OUT};
// The player's review command: kind, then the start and end time codes.
constexpr uint32_t kReviewKind = 6;
// Handed by address to the player pane as the argument of MPR_PANE_C_REVIEW, so the order and
// width of the fields are part of that call.
struct Review {
    uint32_t kind, zero, start, end;
    uint8_t rest[12];
};
// Four words of 4 bytes and 12 bytes of rest make 28. A field added or widened stops the build
// here.
static_assert(sizeof(Review) == 28);

// Byte offset into the raw set-up reply. The reply is read by offset and not cast to the
// structure, so a reply shorter than the structure can still be used when it reaches this byte.
constexpr uint32_t kSetupTrimOption = offsetof(KELDCOM_SETUP, trimOption);

// The trim fields: element, title (STR 3438), kind.
struct TrimField {
    uint16_t element;
    int16_t title;
    uint16_t kind;
};
constexpr TrimField kTrimFields[] = {
    {KELDGUI_CLIPTRIM_E_IN_TIME, 6, N_TN_K_SMPTE},
    {KELDGUI_CLIPTRIM_E_OUT_TIME, 7, N_TN_K_SMPTE},
    {KELDGUI_CLIPTRIM_E_FROM, 8, N_TN_K_INT},
    {KELDGUI_CLIPTRIM_E_TO, 9, N_TN_K_INT},
};
// The largest unsigned 32-bit number, which is what fieldValue can read back. The limit set by the
// clip's length is applied later by the trim functions.
constexpr double kTrimFieldMax = 4294967295.0;

// 'CtPr' tags.
enum : uint32_t { kTagUpper = 1, kTagLower = 2, kTagOptions = 3, kTagFirstName = 4, kTagSecondName = 5 };

// The panes that exist now. Hooks and replies carry a serial or cookie instead of a pointer and
// are looked up here, so one that comes after its pane has gone finds nothing.
std::vector<KELDGUI_CLIPTRIM_PANE *> sPanes;
// One counter for pane serials, set-up cookies and selection cookies alike.
uint32_t sSerial;

// Zero is skipped when the counter wraps: after 0xFFFFFFFF comes 1. Zero means no pane in
// _KELDGUI_CLIPTRIM_PANE_FIND and nothing awaited in the cookie fields.
uint32_t nextSerial(void)
{
    if (++sSerial == 0) ++sSerial;
    return sSerial;
}

// A pane made without a client uses the application context's content connection. The result is
// null when there is no context either.
CLS_CLIENT *contentLink(const KELDGUI_CLIPTRIM_PANE *p)
{
    if (p->client) return KELDACM_CLIENT_CONNECTION(p->client, KELDACM_CONN_CONTENT);
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
}

// Without a client there are no rights, so whatever is gated on them stays disabled.
uint32_t clipRights(const KELDGUI_CLIPTRIM_PANE *p) { return p->client ? p->client->rights[KELDACM_RIGHTS_CLIPS] : 0; }
// How the user sees material: the monitor's option bits 0x808.
uint32_t browseRights(const KELDGUI_CLIPTRIM_PANE *p) { return p->client ? p->client->rights[KELDACM_RIGHTS_BROWSE] : 0; }

// Copies a Pascal string cut to max characters. The target needs max + 1 bytes: a 70-character
// name copied with max 63 gets length byte 63 and fills a 64-byte field. Bytes past the copied
// text are left as they were.
void pcopy(uint8_t *to, const uint8_t *from, uint32_t max)
{
    const uint32_t n = std::min<uint32_t>(from[0], max);
    to[0] = uint8_t(n);
    memcpy(to + 1, from + 1, n);
}

/* ---- the clip cursor's fields ---- */

int32_t indexOf(const KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    // Clip 0 and a cursor not yet there both give -1, the same as a clip the cursor does not hold,
    // so callers need one test for all three.
    return p->clipCurs && clip ? NTM_CURS_RECORD_FIND_BY_ID(p->clipCurs, 0, clip) : -1;
}

// A field that cannot be read counts as 0. For the flags this means that the clip is treated as a
// master.
uint32_t wordAt(const NTM_CURS *c, uint32_t index, uint32_t field)
{
    uint32_t v = 0;
    if (!NTM_CURS_FIELD_GET(c, 0, field, index, &v, sizeof v)) return 0;
    return v;
}

// The caller's buffer must hold 64 bytes. The field is read into 256 bytes first, room for the
// longest Pascal string, and then cut to 63 characters. A failed read leaves an empty name, which
// the list shows as the clip's number.
void nameAt(const NTM_CURS *c, uint32_t index, uint8_t *name)
{
    uint8_t raw[256] = {};
    name[0] = 0;
    if (NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_NAME, index, raw, sizeof raw)) pcopy(name, raw, 63);
}

// The value starts zeroed, so a read that writes nothing gives a zero duration. The result of the
// read is not checked.
CPD cpdAt(const NTM_CURS *c, uint32_t index, uint32_t field)
{
    CPD d{};
    NTM_CURS_FIELD_GET(c, 0, field, index, &d, sizeof d);
    return d;
}

/* ---- the list ---- */

void fetchRelated(KELDGUI_CLIPTRIM_PANE *p, uint32_t clip);

// Fills in what the record itself knows. The clip number and the group stay with the callers,
// because the group depends on other rows of the list.
void entryFromCursor(KELDGUI_CLIPTRIM_PANE *p, KELDGUI_CLIPTRIM_LIST_ENTRY *e, uint32_t index)
{
    nameAt(p->clipCurs, index, e->name);
    e->flags = wordAt(p->clipCurs, index, KELD_COM_F_FLAG);
    e->from = wordAt(p->clipCurs, index, KELD_COM_F_FROM);
}

// An entry whose record has not arrived has flags 0 and so counts as a master until recordsArrived
// loads it.
bool isMaster(const KELDGUI_CLIPTRIM_LIST_ENTRY &e) { return !(e.flags & KELDGUI_CLIP_F_SUBCLIP); }

// The listed ids (and extra, when not 0) that the cursor does not hold,
// fetched in one request (the fetch adds them to the rows the cursor holds).
void fetchMissing(KELDGUI_CLIPTRIM_PANE *p, uint32_t extra = 0, int32_t synchronous = 0)
{
    if (!p->clipCurs) return;
    std::vector<uint32_t> ids;
    // The whole list is gone through, not just the rows added last, so clips still missing from an
    // earlier request are asked for again.
    for (const KELDGUI_CLIPTRIM_LIST_ENTRY &e : p->list) ids.push_back(e.clip);
    if (extra) ids.push_back(extra);
    // Sorting has to come first, as std::unique removes only neighbouring duplicates: 7, 3, 7
    // becomes 3, 7, 7 and then 3, 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.erase(std::remove_if(ids.begin(), ids.end(), [p](uint32_t id) { return indexOf(p, id) >= 0; }), ids.end());
    // An empty request is not sent. This is the usual case when the cursor already holds the list.
    if (ids.empty()) return;
    if (!NTM_CURS_FETCH_BY_ID(p->clipCurs, ids.data(), uint32_t(ids.size()), synchronous, 0)) {
        char info[32];
        snprintf(info, sizeof info, "%zu clips", ids.size());
        CP_CORE_ERRORC("[CLIP TRIM] The clips could not be asked for", -1, info);
    }
}

// A linear search, and -1 for a clip that is not listed. Rows move with each sort, so a row number
// must not be kept across one.
int32_t rowOf(const KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    for (size_t i = 0; i < p->list.size(); i++)
        if (p->list[i].clip == clip) return int32_t(i);
    return -1;
}

void redrawList(KELDGUI_CLIPTRIM_PANE *p)
{
    if (p->rv) N_RV_REDRAW(p->rv);
}

void setRows(KELDGUI_CLIPTRIM_PANE *p)
{
    // Tells the row view the new count without drawing. Callers redraw afterwards, by sorting,
    // selecting or directly, once the list and the selection agree again.
    if (p->rv) N_RV_SETMAX_NO_DRAW(p->rv, uint32_t(p->list.size()));
}

// Takes out just the row. The current clip is left alone, and callers deselect it themselves where
// it is the one removed.
void removeEntry(KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    const int32_t row = rowOf(p, clip);
    if (row < 0) return;
    p->list.erase(p->list.begin() + row);
    setRows(p);
}

/* ---- the window's controls ---- */

void setElement(KELDGUI_CLIPTRIM_PANE *p, uint16_t element, bool on)
{
    // Does nothing without a window, so it can be called while the pane is being taken down.
    if (p->window) CP_ELEMENT_SETSTATE(p->window, element, on ? 1 : 0);
}

// The buttons need a current clip, the right to make clips and the set-up reply. A nonzero
// setupCookie means that the reply is still awaited. Call this after a change to any of the three.
void enableTrimElements(KELDGUI_CLIPTRIM_PANE *p)
{
    const bool on = p->currentClip && (clipRights(p) & KELDGUI_CLIP_RIGHT_MAKE) && !p->setupCookie;
    for (uint16_t e : kTrimElements) setElement(p, e, on);
}

void monitorClear(KELDGUI_CLIPTRIM_PANE *p)
{
    if (p->monitor && gKELDGUI_HANDLERS.avMonitorClear) gKELDGUI_HANDLERS.avMonitorClear(p->monitor);
}

// Clears the handle, so a second call does nothing. Removing a pane calls it before the clip is
// let go, and windowKill calls it again.
void monitorKill(KELDGUI_CLIPTRIM_PANE *p)
{
    if (p->monitor && gKELDGUI_HANDLERS.avMonitorKill) gKELDGUI_HANDLERS.avMonitorKill(p->monitor);
    p->monitor = 0;
}

/* ---- the player ---- */


void letGoOfPlayer(KELDGUI_CLIPTRIM_PANE *p)
{
    // Undoes what _KELDGUI_CLIPTRIM_PANE_EVMHOOK set up. The status hook is taken off while the
    // player's number is still known, because it was registered under that number and the pane's
    // serial.
    if (p->player) MPR_DEL_STATUS_HOOK(p->player, _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK, p->serial);
    if (p->playerPane) MPR_PANE_DETTACH(p->playerPane);
    p->player = 0;
    // Makes playerFrame fail until another player reports, so Set In or a new marker cannot use
    // the old player's position.
    p->playerPosition = kNoTime;
    // The current clip is dropped together with its player. KELDGUI_CLIPTRIM_PANE_SELECT_ID
    // therefore ends with no clip selected unless it finds the new one and sets it.
    p->currentClip = 0;
    if (p->playerRequest) KELDEVM_BROWSER_CLOSE(&p->playerRequest);
    p->playerRequest = nullptr;
    for (uint16_t e : kPlayerElements) setElement(p, e, false);
    setElement(p, KELDGUI_CLIPTRIM_E_SPLIT, false);
    p->length = CPD{};
    if (p->slider) N_SL_SETMAX(p->slider, 0);
    monitorClear(p);
}

void requestPlayer(KELDGUI_CLIPTRIM_PANE *p)
{
    // Two answers from the monitor that change which material is asked for. They stay zero when
    // there is no monitor.
    uint8_t options[2] = {};
    p->destination = 0;
    if (p->monitor && gKELDGUI_HANDLERS.avMonitorGetDestination)
        p->destination = gKELDGUI_HANDLERS.avMonitorGetDestination(p->monitor, options);
    // A fresh cookie for every request. Notices of an earlier one carry the old cookie, find no
    // pane in _KELDGUI_CLIPTRIM_PANE_EVMHOOK and are dropped.
    p->selectionCookie = nextSerial();
    uint32_t browse = KELDEVM_BROWSE_O_GROWING;
    if (options[0]) browse |= KELDEVM_BROWSE_O_MATERIAL;
    if (options[1]) browse |= KELDEVM_BROWSE_O_NOT_FLAG1;
    // Read by materialEvent: while the monitor has chosen either option, proxy events do not
    // reload the clip.
    p->monitorOptionsSet = (options[0] || options[1]) ? 1 : 0;
    // No destination yet: the monitor's notice 3327 reloads the clip later.
    if (!p->destination) return;
    // Uses the current clip and the destination just read, so the caller must set the current clip
    // first. The pane keeps the request and closes it in letGoOfPlayer or windowKill.
    p->playerRequest = KELDEVM_BROWSER_PREPARE(p->currentClip, KELD_GUI_THING_CLIP, p->destination, p->client, browse,
                                               _KELDGUI_CLIPTRIM_PANE_EVMHOOK, p->selectionCookie);
}

/* ---- replies ---- */

KELDGUI_CLIPTRIM_PANE *byCookie(uint32_t cookie, uint32_t KELDGUI_CLIPTRIM_PANE::*field)
{
    // Zero is what the field holds while nothing is awaited. Without this test a zero cookie would
    // match the first pane in that state.
    if (!cookie) return nullptr;
    for (KELDGUI_CLIPTRIM_PANE *p : sPanes)
        if (p->*field == cookie) return p;
    return nullptr;
}

// Clearing the cookie marks the set-up as arrived, which is what lets enableTrimElements switch
// the buttons on. It must therefore happen before that call.
void setupReply(uint32_t code, void *data, uint32_t size, uintptr_t cookie, int32_t, int32_t)
{
    KELDGUI_CLIPTRIM_PANE *p = byCookie(uint32_t(cookie), &KELDGUI_CLIPTRIM_PANE::setupCookie);
    if (!p || code != KELDCOM_IMC_GET_SETUP || !data) return;
    p->setupCookie = 0;
    // The reply must reach past the option's offset. With a shorter one keepDates keeps the value
    // it has.
    if (size > kSetupTrimOption) p->keepDates = static_cast<const uint8_t *>(data)[kSetupTrimOption];
    enableTrimElements(p);
}

// Adds the clips related to one listed clip. That clip is looked up again, since it may have left
// the list while the job ran, and the new rows take the group its row has now.
void relatedReply(uint32_t job, uint32_t found, uint32_t clip, uint32_t *ids, uint32_t count, uintptr_t serial)
{
    KELDGUI_CLIPTRIM_PANE *p = _KELDGUI_CLIPTRIM_PANE_FIND(uint32_t(serial));
    if (p) {
        // The job is finished, so it must leave the list of jobs that are aborted when the pane
        // goes.
        p->relatedJobs.erase(std::remove(p->relatedJobs.begin(), p->relatedJobs.end(), job), p->relatedJobs.end());
        const int32_t row = rowOf(p, clip);
        if (found && ids && count && row >= 0)
            KELDGUI_CLIPTRIM_PANE_ADD_LIST(p, ids, count, p->list[size_t(row)].group, 0);
    }
    // Outside the pane test on purpose: the ids are this function's to release even when the pane
    // has gone.
    if (ids) MEM_DISPOSE_PTR(&ids);
}

void fetchRelated(KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    // A job number of 0 means that nothing was started and is not kept. The others stay in
    // relatedJobs until relatedReply or the pane's removal takes them out.
    if (const uint32_t job = KELDCOM_CLIP_FETCH_RELATED(clip, nullptr, 0, relatedReply, p->serial))
        p->relatedJobs.push_back(job);
}

/* ---- the clip cursor's echoes ---- */

void takeTrims(KELDGUI_CLIPTRIM_PANE *p, uint32_t index)
{
    // Loads the pane's four trim values from the record and shows them. The full length comes from
    // the OFFS field, and saveTrims writes it back to the matching property. Unsaved trims are
    // overwritten, so callers settle the dirty state first.
    p->duration = cpdAt(p->clipCurs, index, KELD_COM_F_DURA);
    p->length = cpdAt(p->clipCurs, index, KELD_COM_F_OFFS);
    p->inTrim = wordAt(p->clipCurs, index, KELD_COM_F_FROM);
    p->outTrim = wordAt(p->clipCurs, index, KELD_COM_F_TO);
    _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS(p);
}

// One record was changed, perhaps by another user. The shown trims follow it unless the user has
// unsaved ones; the list row is refreshed in either case.
void recordChanged(KELDGUI_CLIPTRIM_PANE *p, uint32_t index)
{
    const uint32_t id = NTM_CURS_RECORD_GET_ID(p->clipCurs, 0, index);
    // The user's unsaved trims stay: the save question decides, as without a list.
    if (id == p->currentClip && !p->dirty) takeTrims(p, index);
    const int32_t row = rowOf(p, id);
    if (row < 0) return;
    KELDGUI_CLIPTRIM_LIST_ENTRY &e = p->list[size_t(row)];
    entryFromCursor(p, &e, index);
    // A master heads its own group. A subclip goes to the group of the current clip's row, or
    // keeps the group it has when the current clip is not listed.
    if (isMaster(e)) {
        e.group = id;
    } else {
        const int32_t current = rowOf(p, p->currentClip);
        if (current >= 0) e.group = p->list[size_t(current)].group;
    }
    // A new start, group or kind can move the row, so the list is sorted again and not just
    // redrawn.
    KELDGUI_CLIPTRIM_PANE_SORT(p);
}

// Fills list entries from the rows the cursor now holds. Cursor rows that are not listed are
// passed over; the cursor can hold more clips than the list shows.
void recordsArrived(KELDGUI_CLIPTRIM_PANE *p)
{
    bool changed = false;
    NTM_CURS *c = p->clipCurs;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const int32_t row = rowOf(p, NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (row < 0) continue;
        uint8_t name[64];
        nameAt(c, i, name);
        KELDGUI_CLIPTRIM_LIST_ENTRY &e = p->list[size_t(row)];
        // An entry that already has this name is skipped, so its related clips are not asked for
        // again each time rows arrive. An entry without a name is loaded every time.
        if (!STR_COMPARE(name, e.name) && e.name[0]) continue;
        entryFromCursor(p, &e, i);
        changed = true;
        if (isMaster(e)) {
            e.group = e.clip;
            // A master that has just become known brings in its related clips. They arrive in
            // relatedReply, which may cause another fetch and another pass through here.
            fetchRelated(p, e.clip);
        }
    }
    if (changed) KELDGUI_CLIPTRIM_PANE_SORT(p);
    else redrawList(p);
}

int32_t cursorHook(NTM_CURS *c, int32_t code, void *param, uintptr_t serial)
{
    // In list mode the echoes keep the list in step with the cursor. Outside it only the mounting
    // notice has an effect.
    KELDGUI_CLIPTRIM_PANE *p = _KELDGUI_CLIPTRIM_PANE_FIND(uint32_t(serial));
    if (!p) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // The cursor is also taken from the result of NTM_CURS_NEW. Setting it here as well makes
        // it usable whichever of the two comes first.
        p->clipCurs = c;
        NTM_CURS_SORT(c, 0, KELD_COM_F_ID, 0, NTM_CURS_SORT_ADD);
        break;
    case NTM_CURS_MSG_CHANGED:
        // The index is checked against the record count before it is used to read fields.
        if (p->listMode && n && n->index < NTM_CURS_RECORD_COUNT(c, 0)) recordChanged(p, n->index);
        break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (!p->listMode || !n) break;
        removeEntry(p, n->recordId);
        if (n->recordId == p->currentClip) {
            // Cleared before the selection changes. Otherwise KELDGUI_CLIPTRIM_PANE_SELECT_ID
            // would ask whether to save trims for a clip that no longer exists.
            p->dirty = 0;
            KELDGUI_CLIPTRIM_PANE_SELECT_ID(p, 0);
        } else {
            redrawList(p);
        }
        break;
    case NTM_CURS_MSG_RECEIVED:
        // Rows may come in several parts. Waiting until none is pending loads and sorts the list
        // once for the whole batch.
        if (p->listMode && !c->pendingCount) recordsArrived(p);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        if (p->listMode) recordsArrived(p);
        break;
    default: break;
    }
    return 0;
}

/* ---- drawing and the list's mouse ---- */

KELDGUI_CLIPTRIM_PANE *paneOf(N_RV *rv) { return rv ? _KELDGUI_CLIPTRIM_PANE_FIND(uint32_t(rv->userData)) : nullptr; }

void drawList(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    KELDGUI_CLIPTRIM_PANE *p = paneOf(rv);
    if (!p) return;
    uint8_t text[256] = {};
    if (code == N_RV_CODE_HEADER) {
        // String 1 heads the name column and string 2 the duration column, as string lists count
        // from 1 and columns from 0.
        GET_IND_STRING(text, KELDGUI_CLIPTRIM_STR, int16_t(column + 1));
        N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
        return;
    }
    // The row view can ask for a row the list no longer has, so the row is tested before it is
    // used as an index.
    if (code != N_RV_CODE_CELL || row >= p->list.size()) return;
    const KELDGUI_CLIPTRIM_LIST_ENTRY &e = p->list[row];
    CPGDI *gdi = N_RV_GET_GDI(rv);
    const bool current = e.clip == p->currentClip;
    if (column == 1) {
        const int32_t at = indexOf(p, e.clip);
        // Without a cursor record the duration cell stays blank. The name column can still draw
        // the clip's number.
        if (at < 0) return;
        const CPD d = cpdAt(p->clipCurs, uint32_t(at), KELD_COM_F_DURA);
        CPD_TO_STRING(&d, text);
        DRW_MOVETO(gdi, int16_t(cell.left + kDurationIn), int16_t(cell.bottom - kBaseline));
        DRW_STRING(gdi, text);
        return;
    }
    // Only the current clip can have unsaved trims, so a single flag in the pane is enough to mark
    // its row.
    const bool dirtyRow = current && p->dirty;
    if (dirtyRow && p->dirtyIcon)
        DRW_DRAW_CICON(gdi, CP_RECT{cell.top, int16_t(cell.left + kDirtyIconIn), int16_t(cell.top + kDirtyIconSize),
                                    int16_t(cell.left + kDirtyIconIn + kDirtyIconSize)},
                       p->dirtyIcon);
    if ((e.flags & KELDGUI_CLIP_F_FLAGGED) && p->flagIcon) {
        // The flag sits at the cell's left edge, 0 to 10, with the text at 12. Beside a dirty
        // icon, which covers 2 to 18, it starts at 17 and ends at 27, and the text starts at 29.
        // Subclip text is at 37 in both cases.
        const int16_t left = int16_t(cell.left + (dirtyRow ? kFlagIconInDirty : 0)),
                      top = int16_t(cell.top + kFlagIconDown);
        DRW_DRAW_CICON(gdi, CP_RECT{top, left, int16_t(top + kFlagIconSize), int16_t(left + kFlagIconSize)},
                       p->flagIcon);
    }
    KELDGUI_CLIPTRIM_ENTRY_TEXT(e, text);
    const int16_t in = !isMaster(e) ? kTextInSub : dirtyRow ? kTextInDirty : kTextIn;
    // The face and size are kept so that they can be put back after the current clip's bold text.
    // Without that, the rows drawn next would be bold too.
    const uint16_t face = gdi ? gdi->textFace : 0, size = gdi ? gdi->textSize : 0;
    if (gdi && current) GDI_SET_TEXT_SPECS(gdi, nullptr, uint16_t(face | kBold), size);
    DRW_MOVETO(gdi, int16_t(cell.left + in), int16_t(cell.bottom - kBaseline));
    DRW_STRING(gdi, text);
    if (gdi && current) GDI_SET_TEXT_SPECS(gdi, nullptr, face, size);
}

// Offers the first selected row as a dragged clip, even when several rows are selected.
void dragOut(N_RV *rv)
{
    KELDGUI_CLIPTRIM_PANE *p = paneOf(rv);
    uint16_t row = 0;
    if (!p || !N_RV_GET_FIRST_SELECTED(rv, &row) || row >= p->list.size()) return;
    KELD_GUI_DROPPED_THING thing{};
    thing.type = KELD_GUI_THING_CLIP;
    thing.id = p->list[row].clip;
    thing.extra = row;
    pcopy(thing.name, p->list[row].name, 63);
    // The swap comes last, after all fields are filled in the machine's own order. Reading or
    // changing a field after it would work on swapped bytes.
    KELD_GUI_DROPPED_THING_SWAP(&thing, 1);
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_FLAVOR_THINGS;
    // Points at a local variable, so the data can be read only while this function runs.
    f.data = reinterpret_cast<uintptr_t>(&thing);
    f.size = sizeof thing;
    CP_DRAG(rv->window, rv->element, &f, 1, nullptr, nullptr, 0);
}

// With an owner the pane just reports the choice and selects nothing itself. Code after this call
// must not assume that the clip is current, or that the pane still exists.
void chooseRow(KELDGUI_CLIPTRIM_PANE *p, uint32_t row)
{
    if (row >= p->list.size()) return;
    const uint32_t clip = p->list[row].clip;
    if (p->owner) p->owner(p, KELDGUI_CLIPTRIM_CB_CHOSEN, clip, p->ownerRefcon);
    else KELDGUI_CLIPTRIM_PANE_SELECT_ID(p, clip);
}

// Row numbers in rising order, and an empty vector without a row view. They are good only until
// the list is next changed or sorted.
std::vector<uint32_t> selectedRows(const KELDGUI_CLIPTRIM_PANE *p)
{
    std::vector<uint32_t> rows;
    for (uint32_t r = 0; p->rv && r < p->list.size(); r++)
        if (N_RV_GET_SELECTED(p->rv, r)) rows.push_back(r);
    return rows;
}

// Whether the ingest schedule still records into the clip (or cannot tell).
bool ingesting(const KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    // Without a list, or when its count cannot be read, the answer is no. An item for this clip
    // whose status cannot be read counts as still recording, which keeps Delete disabled.
    uint32_t count = 0;
    if (!p->ingestList || !KELD_EVM_CISO_PROPERTY_GET(p->ingestList, KELD_EVM_CISO_PROP_COUNT, &count)) return false;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t itemClip = 0, status = 0;
        if (!KELD_EVM_CISO_ITEM_FIELD_GET(p->ingestList, KELD_EVM_CISO_FIELD_CLIP, i, &itemClip) || itemClip != clip)
            continue;
        if (!KELD_EVM_CISO_ITEM_FIELD_GET(p->ingestList, KELD_EVM_CISO_FIELD_STATUS, i, &status)) return true;
        if (status == kIngestStatusRecording || status == kIngestStatusGrowing) return true;
    }
    return false;
}

void contextSetup(KELDGUI_CLIPTRIM_PANE *p, CPMENU *menu)
{
    // Send works on any number of rows, while Open and Delete need exactly one. Both of those
    // start as false and are looked at only for a single row.
    const std::vector<uint32_t> rows = selectedRows(p);
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPTRIM_CTX_SEND, !rows.empty());
    bool open = false, remove = false;
    if (rows.size() == 1) {
        const KELDGUI_CLIPTRIM_LIST_ENTRY &e = p->list[rows[0]];
        open = e.clip != p->currentClip;
        // Deleting needs the remove right, a clip without the flag and no recording still running
        // into it. The ingest list is searched last, after the two cheap tests.
        remove = (clipRights(p) & KELDGUI_CLIP_RIGHT_REMOVE) && !(e.flags & KELDGUI_CLIP_F_FLAGGED) &&
                 !ingesting(p, e.clip);
    }
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPTRIM_CTX_OPEN, open);
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPTRIM_CTX_DELETE, remove);
}

void contextHit(KELDGUI_CLIPTRIM_PANE *p, int16_t item)
{
    const std::vector<uint32_t> rows = selectedRows(p);
    if (rows.empty()) return;
    if (item == KELDGUI_CLIPTRIM_CTX_OPEN) {
        chooseRow(p, rows[0]);
    } else if (item == KELDGUI_CLIPTRIM_CTX_DELETE) {
        if (rows.size() != 1) return;
        const uint32_t clip = p->list[rows[0]].clip;
        if (CP_STDDLG_ASK_QUESTION(GETRESSTR(KELDGUI_CLIPTRIM_STR, kStrDeleteQuestion), 0, 0) != 1) return;
        // The owner's callback or the selection can remove the pane, so it is found again by
        // serial before the deletion goes on.
        const uint32_t serial = p->serial;
        if (clip == p->currentClip) {
            // The user has already agreed to delete the clip, so its unsaved trims are dropped and
            // the save question does not appear.
            p->dirty = 0;
            if (p->owner) p->owner(p, KELDGUI_CLIPTRIM_CB_CHOSEN, 0, p->ownerRefcon);
            else KELDGUI_CLIPTRIM_PANE_SELECT_ID(p, 0);
        }
        if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return;
        // A clip that is shown has been given up above, player included, before its record is
        // deleted. When the deletion fails the row stays in the list.
        if (!KELDCOM_DELETE(clip, 1, 0)) {
            char info[32];
            snprintf(info, sizeof info, "clip %u", clip);
            CP_CORE_ERRORC("[CLIP TRIM] The clip could not be deleted", -1, info);
            return;
        }
        // The row goes at once and does not wait for the cursor's echo. When the echo comes,
        // removeEntry finds no row and does nothing.
        removeEntry(p, clip);
        redrawList(p);
    } else if (item == KELDGUI_CLIPTRIM_CTX_SEND) {
        std::vector<uint32_t> clips;
        for (uint32_t r : rows) clips.push_back(p->list[r].clip);
        KELD_UTIL_SEND_TO_DROPTARGET(clips.data(), uint32_t(clips.size()), KELD_GUI_THING_CLIP);
    }
}

void dropped(KELDGUI_CLIPTRIM_PANE *p, CPDD_FLAVOR *entries, int32_t count)
{
    // Takes the clips from a drop and ignores other kinds of things and ids of 0. The ids are
    // copied out so that the block can be released before the list is changed.
    uint32_t n = 0;
    KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(entries, count, &n);
    if (!things) return;
    std::vector<uint32_t> clips;
    for (uint32_t i = 0; i < n; i++)
        if (things[i].type == KELD_GUI_THING_CLIP && things[i].id) clips.push_back(things[i].id);
    MEM_DISPOSE_PTR(&things);
    if (!clips.empty()) KELDGUI_CLIPTRIM_PANE_ADD_LIST(p, clips.data(), uint32_t(clips.size()), 0, 0);
}

/* ---- events ---- */

uint32_t eventClip(uintptr_t data, int16_t size, uint32_t word)
{
    // Reads one big-endian word of an event, or 0 when the event is too short for it. Word 2, for
    // example, needs 4 * (2 + 1) = 12 bytes.
    if (!data || size < int16_t(4 * (word + 1))) return 0;
    return CORE_GET_BE32(reinterpret_cast<const uint8_t *>(data) + 4 * word);
}

void materialEvent(KELDGUI_CLIPTRIM_PANE *p, int16_t msg, int16_t size, uintptr_t data)
{
    // Events for other clips are ignored, and so are all events while a reload is already due.
    // Several events in a row therefore cause one reload.
    if (!p->currentClip || p->reloadDeadline || eventClip(data, size, 0) != p->currentClip) return;
    if (msg == int16_t(KELDACM_EVENT_MATERIAL_CHANGED)) {
        // Changed material matters only when the last player request failed and set lostClip. A
        // clip that plays is not interrupted for it.
        if (!p->lostClip) return;
        p->lostClip = 0;
        p->reloadDeadline = TIMEOUT_MARK(kMaterialReloadTicks, 0);
        return;
    }
    if (p->monitorOptionsSet) return;
    // This event counts only when its third word is there and is 0. The size is tested apart
    // because eventClip also gives 0 for a short event, which would otherwise pass.
    if (msg == int16_t(KELDACM_EVENT_NEXT_PROXY) && (size < 12 || eventClip(data, size, 2) != 0)) return;
    p->lostClip = 0;
    p->reloadDeadline = TIMEOUT_MARK(0, kProxyReloadSeconds);
}

void monitorNotice(KELDGUI_CLIPTRIM_PANE *p, uintptr_t data)
{
    // These words are in the machine's own order, unlike those of the application's events. The
    // second must name this pane's monitor, as other panes' notices may arrive here too.
    const auto *words = reinterpret_cast<const uint32_t *>(data);
    if (!words || words[0] != 1 || !p->monitor || words[1] != p->monitor) return;
    // The clip is loaded again from idle and not here, three ticks later.
    p->reloadDeadline = TIMEOUT_MARK(kMonitorReloadTicks, 0);
    MPR_STATUS status{};
    if (p->player && MPR_GET_STATUS(p->player, &status) && status.position != kNoTime) {
        // Keeps the place the player has reached, so the reloaded clip goes on from there.
        // positionKept stops _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS from replacing it with the
        // in point.
        p->gotoPosition = status.position;
        p->positionKept = 1;
    } else {
        p->positionKept = 0;
    }
}

void idle(KELDGUI_CLIPTRIM_PANE *p)
{
    // The start position once the player has loaded the clip.
    if (p->gotoDeadline && TIMEOUT_IS_EXPIRED(p->gotoDeadline)) {
        // Cleared first, so the go-to is sent once for each deadline.
        p->gotoDeadline = 0;
        // A position of 0 is not sent, nor is an unknown one. The player and its pane can have
        // gone since the deadline was set, so both are tested.
        if (p->gotoPosition && p->gotoPosition != kNoTime && p->playerPane && p->player)
            MPR_PANE_CONTROL(p->playerPane, MPR_PANE_C_GOTO, &p->gotoPosition, 1.0f);
    }
    if (!p->reloadDeadline || !TIMEOUT_IS_EXPIRED(p->reloadDeadline)) return;
    p->reloadDeadline = 0;
    const uint32_t clip = p->currentClip;
    // Without this KELDGUI_CLIPTRIM_PANE_SELECT_ID would see that the clip is already current and
    // return without asking for a player.
    p->currentClip = 0;
    KELDGUI_CLIPTRIM_PANE_SELECT_ID(p, clip);
}

/* ---- the pane window ---- */

// False when a part of the pane cannot be made.
bool windowInit(KELDGUI_CLIPTRIM_PANE *p, CPWIND *w)
{
    // Set before anything else, as setElement and the trim display do nothing without it. When
    // this function returns false the window procedure calls windowKill, which releases the parts
    // made so far.
    p->window = w;
    if (p->listMode) {
        // The serial becomes the row view's user data, by which drawList and dragOut find the pane
        // again. The 2 is the number of columns, matching the two slots below.
        p->rv = N_RV_INIT_NEW(w, KELDGUI_CLIPTRIM_E_LIST, KELDGUI_CLIPTRIM_E_VBAR, KELDGUI_CLIPTRIM_E_HBAR, 0, 0, 0, 0,
                              2, 0, drawList, p->serial);
        if (p->rv) {
            p->rv->flags = kRowViewOptions;
            p->rv->slots[0] = N_RV_SLOT{kNameWidth, 0};
            p->rv->slots[1] = N_RV_SLOT{kDurationWidth, 1 << 3};
            // The application font's line height, and 6.
            p->rv->rowHeight = uint16_t(ap.fontSize[0] + ap.fontSize[0] / 3 + 6);
            N_RV_SETMAX_NO_DRAW(p->rv, uint32_t(p->list.size()));
        }
        CP_CTXM_REGISTER_BY_WIND(w, KELDGUI_CLIPTRIM_E_LIST, KELDGUI_CLIPTRIM_CTX_MENU);
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELDGUI_CLIPTRIM_E_LIST, KELD_COM_T_CLIP);
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, KELDGUI_CLIPTRIM_E_LIST, KELD_GUI_FLAVOR_THINGS);
    }
    uint8_t title[256];
    GET_IND_STRING(title, KELDGUI_CLIPTRIM_STR, kStrDurationTitle);
    p->durationEditor = CP_STDPANE_EDIT_CPD_CREATE(w, KELDGUI_CLIPTRIM_E_DURATION, CP_STDPANE_F_FLAT, title);
    GET_IND_STRING(title, KELDGUI_CLIPTRIM_STR, kStrLengthTitle);
    p->lengthEditor = CP_STDPANE_EDIT_CPD_CREATE(w, KELDGUI_CLIPTRIM_E_LENGTH, CP_STDPANE_F_FLAT, title);
    if (!p->durationEditor || !p->lengthEditor) CP_CORE_ERRORC("[CLIP TRIM] A duration editor cannot be made", -1, kLocation);
    // The monitor comes through handlers that may not be set. The pane works without one, but then
    // has no destination and requestPlayer stops before asking for a player.
    if (gKELDGUI_HANDLERS.avMonitorNew)
        p->monitor = gKELDGUI_HANDLERS.avMonitorNew(w, KELDGUI_CLIPTRIM_E_MONITOR, p->client,
                                                    kMonitorOptions | (browseRights(p) & kMonitorClientBits));
    if (p->monitor && gKELDGUI_HANDLERS.avMonitorGetDestination) {
        uint8_t options[2] = {};
        p->destination = gKELDGUI_HANDLERS.avMonitorGetDestination(p->monitor, options);
    }
    p->playerPane = MPR_PANE_NEW(w, int16_t(KELDGUI_CLIPTRIM_E_PLAYER), 0, kPlayerTitle, 0);
    p->slider = N_SL_INIT(nullptr, w, nullptr, KELDGUI_CLIPTRIM_E_SLIDER, N_SL_K_HTHIN, 0, 0, nullptr);
    // A field that cannot be made is reported and the pane goes on. Only the marker element and
    // the dividers below are treated as necessary.
    for (const TrimField &f : kTrimFields)
        if (!N_TN_INIT_STR(nullptr, w, f.element, KELDGUI_CLIPTRIM_STR, f.title, f.kind, N_TN_O_SINGLE, nullptr, nullptr,
                           0, 0, kTrimFieldMax))
            CP_CORE_ERRORC("[CLIP TRIM] A trim field cannot be made", f.element, kLocation);
    CP_WIND_ADD_FOCUS(w, KELDGUI_CLIPTRIM_E_FROM);
    CP_WIND_ADD_FOCUS(w, KELDGUI_CLIPTRIM_E_TO);
    p->dirtyIcon = GETCICON(KELDGUI_CLIPTRIM_DIRTY_ICON);
    p->flagIcon = GETCICON(KELDGUI_CLIPTRIM_FLAG_ICON);
    // The window starts with no player, so these are off until the browser reports one as ready.
    for (uint16_t e : kPlayerElements) setElement(p, e, false);
    enableTrimElements(p);
    setElement(p, KELDGUI_CLIPTRIM_E_CLIP, p->currentClip != 0);
    _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS(p);
    GET_IND_STRING(title, KELDGUI_CLIPTRIM_STR, kStrLabel);
    CP_ELEMENT_SET_PROPERTY(w, KELDGUI_CLIPTRIM_E_LABEL, CP_ELEMENT_P_TITLE, title);
    p->poster = KELD_GUI_POSTER_ELEMENT_ADD(w, KELDGUI_CLIPTRIM_E_POSTER, 0, _KELDGUI_CLIPTRIM_PANE_POSTER_ELEMENT_HOOK,
                                            p->serial);
    if (p->poster) KELD_GUI_POSTER_ELEMENT_SET_CLIP(p->poster, p->currentClip);
    else CP_CORE_ERRORC("[CLIP TRIM] The poster frame element cannot be made", -1, kLocation);
    // Set to 1 just while the pane itself gives the marker element its clip, here and in
    // KELDGUI_CLIPTRIM_PANE_SELECT_ID.
    p->markerSelect = 1;
    p->markers = KELD_GUI_MARKER_ELEMENT_ADD(w, KELDGUI_CLIPTRIM_E_MARKERS, p->currentClip, p->client, kMarkerOptions,
                                             _KELD_GUI_COM_PANE_CTRIM_MARKER_ELEMENT_HOOK, p->serial);
    p->markerSelect = 0;
    if (!p->markers) {
        CP_CORE_ERRORC("[CLIP TRIM] The marker element cannot be made", -1, kLocation);
        return false;
    }
    if (!N_DIV_INIT(nullptr, w, KELDGUI_CLIPTRIM_E_UPPER_DIVIDER, N_DIV_HORIZONTAL, 0) ||
        !N_DIV_INIT(nullptr, w, KELDGUI_CLIPTRIM_E_LOWER_DIVIDER, N_DIV_HORIZONTAL, 0)) {
        CP_CORE_ERRORC("[CLIP TRIM] A divider cannot be made", -1, kLocation);
        return false;
    }
    // Runs after the marker element and the dividers exist, because it gives all of them their
    // places.
    _KELDGUI_CLIPTRIM_PANE_LAYOUT(p);
    uint8_t group[256], action[256];
    GET_IND_STRING(group, KELDGUI_CLIPTRIM_STR, KELDGUI_CLIPTRIM_STR_ACTION_GROUP);
    // Each action is registered under the pane's serial, by which windowKill removes them all in
    // one call. The element number comes back as the hook's code.
    for (const auto &a : kActions) {
        GET_IND_STRING(action, KELDGUI_CLIPTRIM_STR, a.name);
        HIFD_ADD_NEEDS(group, action, a.element, KELDGUI_ACTION_KIND_PRESS, _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK, p->serial);
    }
    return true;
}

/* ---- trims ---- */

uint32_t clipLength(const KELDGUI_CLIPTRIM_PANE *p) { return CPD_TO_FRAMES(&p->length); }

uint32_t fieldValue(KELDGUI_CLIPTRIM_PANE *p, uint16_t element)
{
    uint32_t v = 0;
    if (p->window) CP_ELEMENT_GETVAL_BY_TYPE(p->window, element, CP_VT_U32, &v);
    return v;
}

// The trims taken into the pane and shown; dirty when the user made them.
void applyTrims(KELDGUI_CLIPTRIM_PANE *p, KELDGUI_CLIPTRIM_TRIMS t, bool byUser)
{
    // The one place where new trims enter the pane after an edit. Callers pass values already
    // fitted to the length by the trim functions.
    p->inTrim = t.from;
    p->outTrim = t.to;
    // The duration is always worked out from the length and the two trims, so the three cannot
    // drift apart after an edit.
    CPD_MAKE_FROM_FRAMES(&p->duration, KELDGUI_CLIPTRIM_TRIMS_DURATION(clipLength(p), t));
    if (p->durationEditor) CP_STDPANE_EDIT_CPD_SET(p->durationEditor, 0, &p->duration);
    // Only the first edit changes the flag and redraws the list; later ones find it set. Trims the
    // pane writes itself do not make the clip dirty.
    if (byUser && p->currentClip && !p->dirty) {
        p->dirty = 1;
        redrawList(p);   // the row's dirty icon
    }
    const uint8_t kept = p->positionKept;
    p->positionKept = 1;   // a trim change leaves the go-to position where it was
    _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS(p);
    p->positionKept = kept;
}

// The player's frame in the clip, or false without a player position.
bool playerFrame(const KELDGUI_CLIPTRIM_PANE *p, uint32_t *frames)
{
    // The position is counted from the start of the clip. On false the caller's variable is left
    // untouched.
    if (!p->player || p->playerPosition == kNoTime) return false;
    *frames = uint32_t(SMPTE_WORD2FRAMES(p->playerPosition));
    return true;
}

// Clicks on the trim buttons (1 taken).
bool trimHit(KELDGUI_CLIPTRIM_PANE *p, int16_t index)
{
    // Returns true for every button it knows, even when there is no clip or player and nothing
    // happens, so the click goes no further.
    const KELDGUI_CLIPTRIM_TRIMS t{p->inTrim, p->outTrim};
    const uint32_t length = clipLength(p);
    uint32_t at = 0;
    switch (index) {
    case KELDGUI_CLIPTRIM_E_GOTO_IN: KELDGUI_CLIPTRIM_PANE_GOTO(p, t.from); return true;
    // The out trim counts frames cut from the end, so the position is the length less the trim:
    // length 100 and trim 20 go to frame 80. The trim is limited to the length first, or the
    // unsigned subtraction could wrap.
    case KELDGUI_CLIPTRIM_E_GOTO_OUT: KELDGUI_CLIPTRIM_PANE_GOTO(p, length - std::min(t.to, length)); return true;
    case KELDGUI_CLIPTRIM_E_SET_IN:
        // The position goes in unchanged, and the trim functions keep the result within the clip.
        if (p->currentClip && playerFrame(p, &at)) applyTrims(p, KELDGUI_CLIPTRIM_TRIMS_SET_IN(length, t, at), true);
        return true;
    case KELDGUI_CLIPTRIM_E_SET_OUT:
        if (p->currentClip && playerFrame(p, &at)) applyTrims(p, KELDGUI_CLIPTRIM_TRIMS_SET_OUT(length, t, at), true);
        return true;
    case KELDGUI_CLIPTRIM_E_PLAY_FROM_IN:
    case KELDGUI_CLIPTRIM_E_PLAY_TO_OUT: {
        if (!p->player || !p->playerPane) return true;
        const KELDGUI_CLIPTRIM_RANGE range = KELDGUI_CLIPTRIM_REVIEW_RANGE(length, t, uint16_t(index));
        Review r{kReviewKind, 0, SMPTE_FRAMES2TIME(range.start), SMPTE_FRAMES2TIME(range.end), {}};
        // The player is moved to the in point only when it is not there already. The comparison is
        // between time codes, as r.start has been converted.
        if (index == KELDGUI_CLIPTRIM_E_PLAY_FROM_IN && p->playerPosition != r.start) KELDGUI_CLIPTRIM_PANE_GOTO(p, range.start);
        MPR_PANE_CONTROL(p->playerPane, MPR_PANE_C_REVIEW, &r, 1.0f);
        return true;
    }
    case KELDGUI_CLIPTRIM_E_SPLIT: _KELDGUI_CLIPTRIM_PANE_SPLIT(p); return true;
    case KELDGUI_CLIPTRIM_E_NEW_SUBCLIP: _KELDGUI_CLIPTRIM_PANE_NEW_SUBCLIP(p); return true;
    case KELDGUI_CLIPTRIM_E_RANGE_CLIP: _KELDGUI_CLIPTRIM_PANE_RANGE_CLIP(p); return true;
    default: return false;
    }
}

// A player pane's command (message 4200) for this pane's player: mark in
// and out as Set In and Set Out, with the batch trigger unless the shown
// clip is a listed master; go to in and out as the buttons. 1 taken.
uint32_t playerCommand(KELDGUI_CLIPTRIM_PANE *p, const MPR_PANE_EVENT *ev)
{
    // Player events carry the device they came from. Those of another player are not taken, so
    // several panes can see the same message and one acts on it.
    if (!ev || !p->player || ev->device != p->player) return 0;
    switch (ev->code) {
    case MPR_PANE_EV_MARK_IN:
    case MPR_PANE_EV_MARK_OUT: {
        const bool in = ev->code == MPR_PANE_EV_MARK_IN;
        // With the Option key held, the same command adds a loop marker at the player's position
        // and leaves the trims alone.
        if (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) {
            _KELDGUI_CLIPTRIM_PANE_ADD_LOOP_MARKER(p, in);
            return 1;
        }
        const uint32_t serial = p->serial;
        trimHit(p, in ? KELDGUI_CLIPTRIM_E_SET_IN : KELDGUI_CLIPTRIM_E_SET_OUT);
        // The pane is looked up again after the trims have changed, and the trigger is sent with
        // the clip that is current at that point.
        if ((p = _KELDGUI_CLIPTRIM_PANE_FIND(serial)) && p->currentClip && !_KELDGUI_CLIPTRIM_PANE_CURRENT_IS_MASTER(p))
            KELDBAM_TRIGGER_THING2THING(p->currentClip, KELD_GUI_THING_CLIP, 0, 0,
                                        in ? KELDBAM_EVENT_MARK_IN : KELDBAM_EVENT_MARK_OUT,
                                        p->client ? p->client->clientId : 0);
        return 1;
    }
    // The go-to is carried out but reported as not taken, unlike the mark commands.
    case MPR_PANE_EV_GOTO_IN: trimHit(p, KELDGUI_CLIPTRIM_E_GOTO_IN); return 0;
    case MPR_PANE_EV_GOTO_OUT: trimHit(p, KELDGUI_CLIPTRIM_E_GOTO_OUT); return 0;
    default: return 0;
    }
}

// A trim field changed: the user's typing or the pane's own writing.
void trimFieldChanged(KELDGUI_CLIPTRIM_PANE *p, int16_t index, int16_t byUser)
{
    // Writing the fields in _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS raises the same notice as
    // typing. Without this test the pane would answer its own writing with new trims.
    if (p->showingTrims || !p->currentClip) return;
    if (p->lengthEditor && p->lengthEditor->paneWindow) {
        // The length as element 2 shows it, which the user may have edited.
        CPD shown{};
        CP_STDPANE_EDIT_CPD_GET(p->lengthEditor, 0, &shown);
        // Compared as frames, so a length that is merely written differently does not replace the
        // stored one.
        if (CPD_TO_FRAMES(&shown) != CPD_TO_FRAMES(&p->length)) p->length = shown;
    }
    const KELDGUI_CLIPTRIM_TRIMS t{p->inTrim, p->outTrim};
    const uint32_t length = clipLength(p);
    // Just the field that changed is read. The other trim keeps its value unless the two would
    // meet, and then it gives way.
    if (index == KELDGUI_CLIPTRIM_E_FROM)
        applyTrims(p, KELDGUI_CLIPTRIM_TRIMS_FROM(length, t, fieldValue(p, KELDGUI_CLIPTRIM_E_FROM)), byUser != 0);
    else if (index == KELDGUI_CLIPTRIM_E_TO)
        applyTrims(p, KELDGUI_CLIPTRIM_TRIMS_TO(length, t, fieldValue(p, KELDGUI_CLIPTRIM_E_TO)), byUser != 0);
}

void saveTrims(KELDGUI_CLIPTRIM_PANE *p)
{
    // Answers CP_WM_SAVE, whether it comes from the user, from the save question or from
    // KELDGUI_CLIPTRIM_PANE_SAVE. A pane without changes writes nothing.
    if (!p->dirty) return;
    p->dirty = 0;
    redrawList(p);
    if (!p->currentClip) return;
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(p->client, KELD_COM_OBJ_CLIP, p->currentClip, 0, 0, 0);
    if (!o) return;   // reported by the object
    // The object is saved only when it has accepted all four values, so a refused one does not
    // leave the others stored without it.
    bool ok = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, p->inTrim, nullptr) &&
              KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, p->outTrim, nullptr) &&
              KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, 0, &p->duration) &&
              KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, 0, &p->length);
    ok = ok && KELD_COM_OBJ_SAVE(o);
    // Released whether or not the save worked, and before the failure is reported.
    KELD_COM_OBJ_KILL(&o);
    if (!ok) CP_CORE_ERRORC("[CLIP TRIM] The clip's trims were not saved", int32_t(p->currentClip), kLocation);
}

void windowKill(KELDGUI_CLIPTRIM_PANE *p, CPWIND *w)
{
    // Takes down what windowInit made and clears each handle. Parts are tested before they are
    // released, so it also works after a windowInit that stopped halfway.
    if (p->markers) KELD_GUI_MARKER_ELEMENT_REMOVE(&p->markers);
    if (p->poster) KELD_GUI_POSTER_ELEMENT_REMOVE(p->poster);
    p->poster = 0;
    HIFD_REMOVE_NEEDS(_KELDGUI_CLIPTRIM_PANE_HIFD_HOOK, p->serial);
    // With the cookie at 0, a set-up reply that is still on its way finds no pane. Clearing
    // selectionCookie below does the same for the player request.
    p->setupCookie = 0;
    if (p->dirtyIcon) DISPOSECICON(p->dirtyIcon);
    if (p->flagIcon) DISPOSECICON(p->flagIcon);
    p->dirtyIcon = p->flagIcon = nullptr;
    p->selectionCookie = 0;
    // The hook has to go while the player's number is still there, as in letGoOfPlayer.
    if (p->player) MPR_DEL_STATUS_HOOK(p->player, _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK, p->serial);
    p->player = 0;
    if (p->playerRequest) KELDEVM_BROWSER_CLOSE(&p->playerRequest);
    p->playerRequest = nullptr;
    if (p->playerPane) MPR_PANE_KILL(&p->playerPane);
    p->playerPane = nullptr;
    if (p->lengthEditor) CP_STDPANE_EDIT_CPD_REMOVE(&p->lengthEditor);
    if (p->durationEditor) CP_STDPANE_EDIT_CPD_REMOVE(&p->durationEditor);
    p->lengthEditor = p->durationEditor = nullptr;
    monitorKill(p);
    CP_CTXM_UNREGISTER_BY_WIND(w, KELDGUI_CLIPTRIM_E_LIST);
    // From here on redrawList, setRows and setElement do nothing for this pane.
    p->rv = nullptr;
    p->slider = nullptr;
    p->window = nullptr;
}

void forget(KELDGUI_CLIPTRIM_PANE *p) { sPanes.erase(std::remove(sPanes.begin(), sPanes.end(), p), sPanes.end()); }

void dispose(KELDGUI_CLIPTRIM_PANE *p)
{
    // Comes first, so a hook called during the releases below no longer finds the pane. Also used
    // by KELDGUI_CLIPTRIM_PANE_ADD for a pane that is only partly made, which is why each part is
    // tested.
    forget(p);
    for (uint32_t job : p->relatedJobs) KELDCOM_CLIP_FETCH_RELATED_ABORT(job);
    if (p->markerObject) KELD_COM_MARKER_CLOSE(p->markerObject);
    if (p->clipCurs) NTM_CURS_DISPOSE(&p->clipCurs);
    if (p->ingestList) KELD_EVM_CISO_DISPOSE(p->ingestList);
    delete p;
}

// The pane needs no notices from the ingest list. It reads the list when a context menu opens, in
// ingesting.
void ingestNothing(uint32_t, uint32_t, void *, void *, uintptr_t) {}

// Writes the tag and the size of its value as two big-endian words and returns the 8 bytes they
// take.
int32_t putTag(uint8_t *out, uint32_t tag, uint32_t size)
{
    CORE_PUT_BE32(out, tag);
    CORE_PUT_BE32(out + 4, size);
    return 8;
}

}  // namespace

/* ---- 'CtPr' ---- */

void KELDGUI_CLIPTRIM_PREFS_WRITE(const KELDGUI_CLIPTRIM_PREFS *prefs, uint8_t *out)
{
    // Writes a fixed layout. The numbers take 8 + 2, 8 + 2 and 8 + 4 bytes and each name 8 + 64,
    // which makes 176 in all. The caller's buffer must have that room.
    uint8_t *o = out;
    o += putTag(o, kTagUpper, 2);
    CORE_PUT_BE16(o, uint16_t(prefs->upperSplit));
    o += 2;
    o += putTag(o, kTagLower, 2);
    CORE_PUT_BE16(o, uint16_t(prefs->lowerSplit));
    o += 2;
    o += putTag(o, kTagOptions, 4);
    CORE_PUT_BE32(o, prefs->options);
    o += 4;
    for (const auto &[tag, name] : {std::pair{kTagFirstName, prefs->firstName}, {kTagSecondName, prefs->secondName}}) {
        o += putTag(o, tag, 64);
        // The field is zeroed first, so the bytes after a short name do not carry old memory into
        // the stored record.
        memset(o, 0, 64);
        pcopy(o, name, 63);
        o += 64;
    }
}

void KELDGUI_CLIPTRIM_PREFS_READ(const uint8_t *data, uint32_t size, KELDGUI_CLIPTRIM_PREFS *prefs)
{
    // Values whose tag is missing from the record keep what they held before. A tag that is
    // unknown or has another length than expected is stepped over.
    if (!data || !prefs) return;
    uint32_t at = 0;
    // This cannot wrap: the position is moved only by lengths already checked against what is
    // left. Eight zero bytes read as tag 0 with length 0 and are stepped over, so a record of
    // zeros changes nothing.
    while (size - at >= 8) {
        const uint32_t tag = CORE_GET_BE32(data + at), length = CORE_GET_BE32(data + at + 4);
        at += 8;
        if (length > size - at) break;   // runs past the record
        const uint8_t *v = data + at;
        if (tag == kTagUpper && length == 2) prefs->upperSplit = int16_t(CORE_GET_BE16(v));
        else if (tag == kTagLower && length == 2) prefs->lowerSplit = int16_t(CORE_GET_BE16(v));
        else if (tag == kTagOptions && length == 4) prefs->options = CORE_GET_BE32(v);
        else if ((tag == kTagFirstName || tag == kTagSecondName) && length == 64) {
            uint8_t *to = tag == kTagFirstName ? prefs->firstName : prefs->secondName;
            memset(to, 0, 64);
            // A stored length byte above 63 is cut to 63, so the copy stays within both 64-byte
            // fields.
            pcopy(to, v, 63);
        }
        at += length;
    }
}

void KELDGUI_CLIPTRIM_PREFS_SAVE(const KELDGUI_CLIPTRIM_PANE *p)
{
    // Writes the whole record each time. Every layout calls it, so a moved divider is stored
    // without further steps.
    if (!p) return;
    uint8_t record[KELDGUI_CLIPTRIM_PREFS_SIZE];
    KELDGUI_CLIPTRIM_PREFS_WRITE(&p->prefs, record);
    KELDCLM_SAVE_PREFERENCE(p->client, KELDGUI_CLIPTRIM_PREFS_KEY, sizeof record, record);
}

/* ---- the list's order and text ---- */

bool KELDGUI_CLIPTRIM_LIST_BEFORE(const KELDGUI_CLIPTRIM_LIST_ENTRY &a, const KELDGUI_CLIPTRIM_LIST_ENTRY &b)
{
    // Higher groups come first, and group 0, not yet known, last. Within a group the master leads
    // and its subclips follow by start frame: master, subclip from 10, subclip from 200. Other
    // ties count as equal, and the stable sort keeps their order.
    if (a.group != b.group) return a.group > b.group;
    const bool am = isMaster(a), bm = isMaster(b);
    if (am != bm) return am;
    if (!am && a.from != b.from) return a.from < b.from;
    return false;
}

// The buffer must hold 64 bytes. A clip without a name shows its number in eight hex digits: clip
// 255 becomes 000000ff.
void KELDGUI_CLIPTRIM_ENTRY_TEXT(const KELDGUI_CLIPTRIM_LIST_ENTRY &e, uint8_t *text)
{
    if (e.name[0]) {
        pcopy(text, e.name, 63);
        return;
    }
    char hex[16];
    snprintf(hex, sizeof hex, "%08x", e.clip);
    STR_C2P(hex, text);
}

/* ---- the pane ---- */

KELDGUI_CLIPTRIM_PANE *_KELDGUI_CLIPTRIM_PANE_FIND(uint32_t serial)
{
    // Callers keep the serial, not the pointer, across any call that may run other code, and stop
    // when this gives null.
    if (!serial) return nullptr;
    for (KELDGUI_CLIPTRIM_PANE *p : sPanes)
        if (p->serial == serial) return p;
    return nullptr;
}

KELDGUI_CLIPTRIM_PANE *KELDGUI_CLIPTRIM_PANE_ADD(CPWIND *host, int16_t hostElement, KELDACM_CLIENT_INFO *client,
                                                 uint8_t listMode, KELDGUI_CLIPTRIM_OWNER owner, void *ownerRefcon,
                                                 uint32_t startPosition)
{
    // 1.
    auto *p = new (std::nothrow) KELDGUI_CLIPTRIM_PANE{};
    if (!p) return nullptr;
    p->serial = nextSerial();
    // Listed before the window is made, because _KELDGUI_CLIPTRIM_PANE ignores a pane that is not
    // in sPanes and windowInit would not run.
    sPanes.push_back(p);
    // The store's own bytes (a record never written reads as zeros: no entry).
    if (const uint8_t *stored = KELDCLM_READ_PREFERENCE(client, KELDGUI_CLIPTRIM_PREFS_KEY, KELDGUI_CLIPTRIM_PREFS_SIZE))
        KELDGUI_CLIPTRIM_PREFS_READ(stored, KELDGUI_CLIPTRIM_PREFS_SIZE, &p->prefs);
    p->hostWindow = host;
    p->hostElement = hostElement;
    p->client = client;
    p->listMode = listMode ? 1 : 0;
    p->owner = owner;
    p->ownerRefcon = ownerRefcon;
    p->startPosition = startPosition;
    // The new pane is zeroed, and zero would mean the first frame.
    p->playerPosition = p->gotoPosition = kNoTime;
    p->container = CP_PANE_NEW(host, hostElement, nullptr, kPaneStyle);
    if (!p->container) {
        dispose(p);
        return nullptr;
    }
    // 2.
    p->ingestList = KELD_EVM_CISO_NEW(client, 0, ingestNothing, 0);
    p->markerObject = KELD_COM_MARKER_OPEN(0, client, 0, nullptr, 0);
    if (p->markerObject) KELD_COM_MARKER_KEY_SET(p->markerObject, kMarkerKeyClipMarkers, 1, 0);
    // 3.
    if (!CP_PANE_ADD(p->container, kPaneTitle, KELDGUI_CLIPTRIM_PANE_ID, uint32_t(KELDGUI_CLIPTRIM_DITL), 0,
                     _KELDGUI_CLIPTRIM_PANE, p) ||
        !CP_PANE_SELECT(p->container, int32_t(KELDGUI_CLIPTRIM_PANE_ID), 0) || !p->window) {
        // Killed while the pane is still listed. After dispose the window procedure would no
        // longer know it, and windowKill would not release the window's parts.
        CP_PANE_KILL(p->container);
        p->container = nullptr;
        dispose(p);
        return nullptr;
    }
    // 4.
    p->setupCookie = nextSerial();
    // The cookie is stored before the request goes out, so that a reply finds the pane however
    // early it comes.
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_GET_SETUP, nullptr, 0, setupReply, p->setupCookie, 0))
        CP_CORE_ERRORC("[CLIP TRIM] The content set-up could not be asked for", -1, kLocation);
    // 5.
    p->clipCurs = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CLIP, kCursorOptions, contentLink(p), cursorHook, p->serial);
    // By now the window exists, so the full removal is needed and not just dispose.
    if (!p->clipCurs) {
        KELDGUI_CLIPTRIM_PANE_REMOVE(&p);
        return nullptr;
    }
    return p;
}

void KELDGUI_CLIPTRIM_PANE_REMOVE(KELDGUI_CLIPTRIM_PANE **pp)
{
    KELDGUI_CLIPTRIM_PANE *p = pp ? *pp : nullptr;
    if (!p) return;
    *pp = nullptr;
    const uint32_t serial = p->serial;
    // Aborted first, so no related clips are added to a list that is being given up.
    for (uint32_t job : p->relatedJobs) KELDCOM_CLIP_FETCH_RELATED_ABORT(job);
    p->relatedJobs.clear();
    if (p->markerObject) KELD_COM_MARKER_CLOSE(p->markerObject);
    // Cleared because both the selection below and dispose test it.
    p->markerObject = 0;
    monitorKill(p);
    // Lets go of the player and, with unsaved trims, asks about saving them. The return value is
    // not looked at, so the removal goes on whatever the answer.
    KELDGUI_CLIPTRIM_PANE_SELECT_ID(p, 0);
    // The question can let other events run, and one of them may have removed the pane already.
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return;
    if (p->container) CP_PANE_KILL(p->container);
    p->container = nullptr;
    dispose(p);
}

int32_t KELDGUI_CLIPTRIM_PANE_SELECT_ID(KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    // Returns 0 when the user keeps the current clip or the pane has gone, otherwise 1. A clip
    // that cannot be found also gives 1, with no clip selected.
    if (!p) return 0;
    const uint32_t serial = p->serial;
    // 1.
    if (p->dirty) {
        const int32_t answer = CP_STDDLG_ASK_DOC_CLOSE(p->clipName);
        if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
        // Answers 3 and 0 keep the clip. The list may already highlight the row the user clicked,
        // so the highlight is put back on the current clip.
        if (answer == 3 || answer == 0) {
            const int32_t row = rowOf(p, p->currentClip);
            if (p->rv && row >= 0) N_RV_SELECT_NONE_BUT_ONE(p->rv, uint32_t(row), 1);
            return 0;
        }
        // Saving goes through the window's own hook, the same way as any other CP_WM_SAVE.
        if (answer == 1 && p->window) p->window->hook(p->window, CP_WM_SAVE, 0, 0, nullptr, 0, p->window->userData);
        if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
        // Answer 2 drops the changes. With no current clip, choosing the same clip again passes
        // the test below and loads its stored trims.
        if (answer == 2) p->currentClip = 0;
        p->dirty = 0;
    }
    // Nothing to do for the clip already shown. The test comes after the save question, so the
    // question is asked even when the same clip is chosen.
    if (clip && clip == p->currentClip) return 1;
    // 2.
    letGoOfPlayer(p);
    // 3.
    if (clip) {
        int32_t at = indexOf(p, clip);
        if (at < 0) {
            // A fetch of the list still on its way is given up for this one: it asks again.
            fetchMissing(p, clip, 1);
            // The synchronous fetch can let other code run, so the pane and the clip's index are
            // both looked up afresh.
            if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
            at = indexOf(p, clip);
        }
        if (at >= 0) {
            nameAt(p->clipCurs, uint32_t(at), p->clipName);
            // Set before the trims are taken and the player is asked for, as requestPlayer reads
            // the clip from here.
            p->currentClip = clip;
            takeTrims(p, uint32_t(at));
            if (p->slider) N_SL_SETMAX(p->slider, CPD_TO_FRAMES(&p->length));
            if (p->monitor && gKELDGUI_HANDLERS.avMonitorSetTitle)
                gKELDGUI_HANDLERS.avMonitorSetTitle(p->monitor, p->clipName);
            // The go-to waits at most this long for the player. gotoPending lets the first status
            // of a player that is neither loading nor moving shorten the wait to one tick.
            p->gotoDeadline = TIMEOUT_MARK(0, kGotoSeconds);
            p->gotoPending = 1;
            // 4.
            requestPlayer(p);
        }
    }
    // 5.
    if (!p->currentClip) p->clipName[0] = 0;
    if (p->markerObject) KELD_COM_MARKER_SELECT_CLIP(p->markerObject, p->currentClip);
    if (p->markers) {
        p->markerSelect = 1;
        KELD_GUI_MARKER_ELEMENT_CLIP_SELECT(p->markers, p->currentClip);
        // Selecting in the marker element can call back into the pane, so it is looked up again
        // before its flag is cleared.
        if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
        p->markerSelect = 0;
    }
    if (p->poster) KELD_GUI_POSTER_ELEMENT_SET_CLIP(p->poster, p->currentClip);
    // 6.
    enableTrimElements(p);
    setElement(p, KELDGUI_CLIPTRIM_E_CLIP, p->currentClip != 0);
    const int32_t row = rowOf(p, p->currentClip);
    if (p->rv && row >= 0) N_RV_SELECT_NONE_BUT_ONE(p->rv, uint32_t(row), 0);
    redrawList(p);
    return 1;
}

int32_t KELDGUI_CLIPTRIM_PANE_SELECT_ONE_FROM_LIST(KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    if (!p || !p->listMode) return 0;
    const int32_t row = rowOf(p, clip);
    // Only listed clips can be chosen here. The result is 1 for any of them, also when the clip is
    // already current and nothing is done.
    if (row < 0) return 0;
    if (p->rv) N_RV_SELECT_NONE_BUT_ONE(p->rv, uint32_t(row), 1);
    if (clip != p->currentClip) chooseRow(p, uint32_t(row));
    return 1;
}

void KELDGUI_CLIPTRIM_PANE_LOAD_LIST(KELDGUI_CLIPTRIM_PANE *p, const uint32_t *clips, uint32_t count)
{
    if (!p || !p->window) return;
    // The row view is emptied before the list, so it does not ask for rows that are no longer
    // there.
    if (p->listMode && p->rv) N_RV_SETMAX_NO_DRAW(p->rv, 0);
    p->list.clear();
    std::vector<uint32_t> fetch;
    // A null array is allowed and leaves the list empty.
    for (uint32_t i = 0; clips && i < count; i++) {
        KELDGUI_CLIPTRIM_LIST_ENTRY e{};
        e.clip = clips[i];
        const int32_t at = indexOf(p, e.clip);
        if (at >= 0) {
            entryFromCursor(p, &e, uint32_t(at));
            // A subclip's group stays 0 at first. It is filled in when the reply for its related
            // clips or a changed record brings one.
            if (isMaster(e)) e.group = e.clip;
        }
        p->list.push_back(e);
        if (at >= 0) fetchRelated(p, e.clip);
        else fetch.push_back(e.clip);
    }
    // One request for everything missing, after the loop. The entries are listed already, so
    // recordsArrived can find and fill them.
    if (!fetch.empty()) fetchMissing(p);
    if (p->listMode) {
        setRows(p);
        KELDGUI_CLIPTRIM_PANE_SORT(p);
    }
}

void KELDGUI_CLIPTRIM_PANE_ADD_LIST(KELDGUI_CLIPTRIM_PANE *p, const uint32_t *clips, uint32_t count, uint32_t group,
                                    int32_t noFetch)
{
    if (!p || !p->listMode || !clips) return;
    bool missing = false;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t row = rowOf(p, clips[i]);
        if (row >= 0) {
            // A clip already listed is not added twice. It just moves to the given group, and
            // group 0 leaves its group as it is.
            if (group) p->list[size_t(row)].group = group;
            continue;
        }
        KELDGUI_CLIPTRIM_LIST_ENTRY e{};
        e.clip = clips[i];
        e.group = group;
        const int32_t at = indexOf(p, e.clip);
        if (at >= 0) {
            entryFromCursor(p, &e, uint32_t(at));
        } else {
            missing = true;
        }
        p->list.push_back(e);
        // A master the cursor already holds heads its own group, whatever group was passed, and
        // brings in its related clips. noFetch keeps it in the group that was passed.
        if (at >= 0 && !noFetch && isMaster(e)) {
            p->list.back().group = e.clip;
            fetchRelated(p, e.clip);
        }
    }
    if (missing) fetchMissing(p);
    // The row count has to be right before the sort, which selects and redraws.
    setRows(p);
    KELDGUI_CLIPTRIM_PANE_SORT(p);
}

void KELDGUI_CLIPTRIM_PANE_SORT(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!p) return;
    // The stable sort leaves rows that compare equal where they were, so the list does not jump on
    // each refresh.
    std::stable_sort(p->list.begin(), p->list.end(), KELDGUI_CLIPTRIM_LIST_BEFORE);
    const int32_t row = rowOf(p, p->currentClip);
    // The row view selects by row number, so the highlight has to be set again after rows have
    // moved.
    if (p->rv && row >= 0) N_RV_SELECT_NONE_BUT_ONE(p->rv, uint32_t(row), 0);
    redrawList(p);
}

uint8_t KELDGUI_CLIPTRIM_PANE_IS_DIRTY(const KELDGUI_CLIPTRIM_PANE *p) { return p ? p->dirty : 0; }

/* ---- trims ---- */

namespace {

// One frame between in and out where the length allows, else none.
uint32_t oneFrameBefore(uint32_t length, uint32_t at) { return at + 1 < length ? length - at - 1 : 0; }

}  // namespace

KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_FROM(uint32_t length, KELDGUI_CLIPTRIM_TRIMS t, uint32_t from)
{
    // Sets the in trim and lets the out trim give way where they would meet. Length 100, out trim
    // 20, in trim 85: 85 is not below 80, so the out trim becomes 100 - 85 - 1 = 14 and one frame
    // stays.
    t.from = std::min(from, length);
    t.to = std::min(t.to, length);
    // Both values are limited above, so the subtraction cannot wrap. An in trim equal to the
    // length leaves out trim 0 and an empty clip.
    if (t.from >= length - t.to) t.to = oneFrameBefore(length, t.from);
    return t;
}

KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_TO(uint32_t length, KELDGUI_CLIPTRIM_TRIMS t, uint32_t to)
{
    // The mirror case, where the in trim gives way. Length 100, in trim 30, out trim 75: 75 is not
    // below 70, so the in trim becomes 100 - 75 - 1 = 24 and one frame stays.
    t.to = std::min(to, length);
    t.from = std::min(t.from, length);
    if (t.to >= length - t.from) t.from = oneFrameBefore(length, t.to);
    return t;
}

KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_SET_IN(uint32_t length, KELDGUI_CLIPTRIM_TRIMS t, uint32_t at)
{
    // Here the value is a position of the player. Length 100, out trim 20, position 90: the out
    // point at 80 is passed, so the out trim becomes 9 and the in trim 90, one frame apart.
    at = std::min(at, length);
    if (at >= length - std::min(t.to, length)) t.to = oneFrameBefore(length, at);
    return KELDGUI_CLIPTRIM_TRIMS_FROM(length, t, at);
}

KELDGUI_CLIPTRIM_TRIMS KELDGUI_CLIPTRIM_TRIMS_SET_OUT(uint32_t length, KELDGUI_CLIPTRIM_TRIMS t, uint32_t at)
{
    // Turns the position into frames cut from the end. Length 100, in trim 50, position 40: the
    // out trim is 60, which passes the in point, so the in trim becomes 39 and the clip runs from
    // 39 to 40.
    const uint32_t to = length - std::min(at, length);
    if (to >= length - std::min(t.from, length)) t.from = oneFrameBefore(length, to);
    return KELDGUI_CLIPTRIM_TRIMS_TO(length, t, to);
}

uint32_t KELDGUI_CLIPTRIM_TRIMS_DURATION(uint32_t length, KELDGUI_CLIPTRIM_TRIMS t)
{
    // Added in 64 bits, since two 32-bit trims can overflow their type. Length 100 with trims 10
    // and 20 gives 70; trims that reach or pass the length give 0.
    const uint64_t cut = uint64_t(t.from) + t.to;
    return cut >= length ? 0 : uint32_t(length - cut);
}

KELDGUI_CLIPTRIM_RANGE KELDGUI_CLIPTRIM_REVIEW_RANGE(uint32_t length, KELDGUI_CLIPTRIM_TRIMS t, uint16_t element)
{
    // Play From In runs from the in point for the review length, but not past the out point. Play
    // To Out ends at the out point and starts the review length before the frame ahead of it, or
    // at 0 near the clip's start.
    const uint32_t in = std::min(t.from, length), out = length - std::min(t.to, length);
    if (element == KELDGUI_CLIPTRIM_E_PLAY_FROM_IN)
        return {in, uint32_t(std::min<uint64_t>(uint64_t(in) + KELDGUI_CLIPTRIM_REVIEW_FRAMES, out))};
    // An out point of 0 has no frame before it, and subtracting 1 would wrap to a huge number.
    const uint32_t before = out ? out - 1 : 0;
    return {before < KELDGUI_CLIPTRIM_REVIEW_FRAMES ? 0 : before - KELDGUI_CLIPTRIM_REVIEW_FRAMES, out};
}

void KELDGUI_CLIPTRIM_PANE_SAVE(KELDGUI_CLIPTRIM_PANE *p)
{
    if (p && p->dirty && p->window) p->window->hook(p->window, CP_WM_SAVE, 0, 0, nullptr, 0, p->window->userData);
}

void KELDGUI_CLIPTRIM_PANE_GOTO(KELDGUI_CLIPTRIM_PANE *p, uint32_t frames)
{
    // Takes a frame count from the start of the clip and sends it as a time code. Without a player
    // it does nothing, so callers need not test for one.
    if (!p || !p->playerPane || !p->player) return;
    const uint32_t timeCode = SMPTE_FRAMES2TIME(frames);
    MPR_PANE_CONTROL(p->playerPane, MPR_PANE_C_GOTO, &timeCode, 1.0f);
}

void _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!p) return;
    const uint32_t length = clipLength(p);
    const KELDGUI_CLIPTRIM_TRIMS t{p->inTrim, p->outTrim};
    const uint32_t inTime = SMPTE_FRAMES2TIME(t.from), outTime = SMPTE_FRAMES2TIME(length - std::min(t.to, length));
    // The go-to position follows the in point unless a caller asked for it to be kept. This runs
    // even without a window.
    if (!p->positionKept) p->gotoPosition = inTime;
    // Frames count from 0, so a clip of 100 frames ends at slider value 99. An empty clip gets 0
    // and not a wrapped maximum.
    if (p->slider) N_SL_SETMAX(p->slider, length ? length - 1 : 0);
    CPWIND *w = p->window;
    if (!w) return;
    // Tells trimFieldChanged that the writes below are the pane's own. With length 100 and trims
    // 10 and 20 the fields show 10 and 20, and the times those of frames 10 and 80.
    p->showingTrims = 1;
    if (p->lengthEditor) CP_STDPANE_EDIT_CPD_SET(p->lengthEditor, 0, &p->length);
    if (p->durationEditor) CP_STDPANE_EDIT_CPD_SET(p->durationEditor, 0, &p->duration);
    uint32_t v = t.from;
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELDGUI_CLIPTRIM_E_FROM, CP_VT_U32, &v);
    v = t.to;
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELDGUI_CLIPTRIM_E_TO, CP_VT_U32, &v);
    v = inTime;
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELDGUI_CLIPTRIM_E_IN_TIME, CP_VT_SMPTE, &v);
    v = outTime;
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELDGUI_CLIPTRIM_E_OUT_TIME, CP_VT_SMPTE, &v);
    p->showingTrims = 0;
}

void KELDGUI_CLIPTRIM_PANE_SET_POS(KELDGUI_CLIPTRIM_PANE *p, const CP_RECT *rect)
{
    if (p && p->container && rect) CP_PANE_SET_RECT(p->container, rect);
}

KELDGUI_CLIPTRIM_LIST_ENTRY *KELDGUI_CLIPTRIM_PANE_ENTRY(KELDGUI_CLIPTRIM_PANE *p, uint32_t clip)
{
    // The pointer leads into the list's vector. It stops being valid when the list grows or
    // shrinks, and after a sort it may mean another clip.
    const int32_t row = p ? rowOf(p, clip) : -1;
    return row >= 0 ? &p->list[size_t(row)] : nullptr;
}

int32_t KELDGUI_CLIPTRIM_PANE_MENU_ITEMS_LIST(KELDGUI_CLIPTRIM_PANE *p, std::vector<KELDGUI_CLIP_MENU_ENTRY> *entries)
{
    // Adds to the caller's vector without clearing it. Outside list mode the current clip is the
    // only entry.
    if (!p || !entries) return 0;
    const auto entryOf = [](uint32_t clip, const uint8_t *name) {
        KELDGUI_CLIP_MENU_ENTRY m{};
        m.clip = clip;
        KELDGUI_CLIPTRIM_LIST_ENTRY e{};
        e.clip = clip;
        pcopy(e.name, name, 63);
        KELDGUI_CLIPTRIM_ENTRY_TEXT(e, m.name);
        return m;
    };
    if (!p->listMode) {
        if (p->currentClip) entries->push_back(entryOf(p->currentClip, p->clipName));
        return 1;
    }
    // Relies on the list's order, where a group's master comes before its subclips. A subclip
    // listed before any master becomes an entry of its own, so back() is not called without a
    // heading from this list.
    bool headed = false;
    for (const KELDGUI_CLIPTRIM_LIST_ENTRY &e : p->list) {
        if (!isMaster(e) && headed) entries->back().subs.push_back(entryOf(e.clip, e.name));
        else {
            entries->push_back(entryOf(e.clip, e.name));
            headed = true;
        }
    }
    return 1;
}

void _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK(uint32_t, const MPR_STATUS *status, const MPR_DESCRIPTION *, uint32_t serial)
{
    KELDGUI_CLIPTRIM_PANE *p = _KELDGUI_CLIPTRIM_PANE_FIND(serial);
    // Runs for every status of the player and, once, from _KELDGUI_CLIPTRIM_PANE_EVMHOOK with the
    // status at the moment the player is ready.
    if (!p || !status) return;
    // Loaded and standing: the go-to follows at the next tick.
    if (p->gotoPending && p->gotoDeadline && !(status->deviceState & kPlayerBusy)) {
        // Shortens the waiting deadline to one tick and clears the flag, so later statuses of the
        // same clip do not send the player back.
        p->gotoDeadline = TIMEOUT_MARK(1, 0);
        p->gotoPending = 0;
    }
    // Most of the work depends on the position alone, so an unchanged one stops here.
    if (status->position == p->playerPosition) return;
    p->playerPosition = status->position;
    if (p->playerPosition == kNoTime) {
        setElement(p, KELDGUI_CLIPTRIM_E_SPLIT, false);
        return;
    }
    // The split needs a frame inside the clip.
    const uint32_t frames = uint32_t(SMPTE_WORD2FRAMES(p->playerPosition));
    if (p->slider) N_SL_SETVAL(p->slider, frames);
    // At frame 0 or at the clip's full length one of the two parts would be empty. The right and
    // the set-up are tested as in enableTrimElements.
    setElement(p, KELDGUI_CLIPTRIM_E_SPLIT,
               (clipRights(p) & KELDGUI_CLIP_RIGHT_MAKE) && frames != 0 && frames != CPD_TO_FRAMES(&p->length) &&
                   !p->setupCookie);
}

void _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK(void *, void *, uint32_t code, uintptr_t refcon, double value)
{
    KELDGUI_CLIPTRIM_PANE *p = _KELDGUI_CLIPTRIM_PANE_FIND(uint32_t(refcon));
    // A value of 0 is ignored, so only a nonzero control value starts an action.
    if (!p || !p->window || value == 0) return;
    // The window the pane lies in, through the panes holding it.
    CPWIND *w = p->hostWindow;
    while (CPPANE *c = CP_PANE_GET_PANE(w)) w = c->hostWindow;
    // Each open pane registers the same actions. Only the one whose outermost window is on top
    // answers.
    if (!w || CP_WIND_GET_TOP_WINDOW() != w) return;
    switch (code) {
    case KELDGUI_CLIPTRIM_A_NEW_MARKER:
    case KELDGUI_CLIPTRIM_A_NEW_MARKER_STOP:
        // No clip or no player position makes this return 0, and the user hears a beep, as a
        // control surface shows no dimmed button.
        if (!_KELDGUI_CLIPTRIM_PANE_NEW_MARKER(p, code == KELDGUI_CLIPTRIM_A_NEW_MARKER_STOP, nullptr, nullptr,
                                               KELD_MARKER_TYPE_USER, 0, 0))
            SYS_BEEP(1);
        return;
    case KELDGUI_CLIPTRIM_A_LOOP_IN:
    case KELDGUI_CLIPTRIM_A_LOOP_OUT: _KELDGUI_CLIPTRIM_PANE_ADD_LOOP_MARKER(p, code == KELDGUI_CLIPTRIM_A_LOOP_IN); return;
    // The remaining codes are element numbers. They are sent to the window as clicks.
    default: CP_WIND_HIT_ELEMENT(p->window, code); return;
    }
}

void _KELDGUI_CLIPTRIM_PANE_EVMHOOK(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data, uintptr_t cookie)
{
    KELDGUI_CLIPTRIM_PANE *p = byCookie(uint32_t(cookie), &KELDGUI_CLIPTRIM_PANE::selectionCookie);
    // The request may still be null here, because a notice can come before KELDEVM_BROWSER_PREPARE
    // has returned it. The cookie has matched by then.
    if (!p || (p->playerRequest && browser != p->playerRequest)) return;
    if (code == KELDEVM_BROWSER_FAILED) {
        // Remembered so that a later material-changed event for the clip makes materialEvent try
        // again.
        p->lostClip = p->currentClip;
        return;
    }
    if (code != KELDEVM_BROWSER_READY || !data) return;
    const uint32_t serial = p->serial;
    // The player is there but still has to load the clip, so the wait for the go-to starts again.
    p->gotoDeadline = TIMEOUT_MARK(0, kReadyGotoSeconds);
    p->player = data[0];
    if (p->playerPane) MPR_DEVICE2PANE(p->player, p->playerPane);
    MPR_DEVICE2PANE(p->player, nullptr);
    // Attaching the player can call back into the pane, so it is found again before the hook is
    // added for it.
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return;
    MPR_ADD_STATUS_HOOK(p->player, _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK, p->serial);
    for (uint16_t e : kPlayerElements) setElement(p, e, true);
    // The split waits for the player's position (its status).
    setElement(p, KELDGUI_CLIPTRIM_E_SPLIT, false);
    // Reset so that the status passed on below counts as a new position and sets the slider and
    // the split button.
    p->playerPosition = kNoTime;
    MPR_STATUS status{};
    // The player may be standing still and send no status for a while, so its present one is
    // passed to the hook by hand.
    if (MPR_GET_STATUS(p->player, &status)) _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK(p->player, &status, nullptr, p->serial);
    if (p->markerObject) KELD_COM_MARKER_SELECT_CLIP(p->markerObject, p->currentClip);
}

uint32_t _KELDGUI_CLIPTRIM_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b,
                                void *userData)
{
    auto *p = static_cast<KELDGUI_CLIPTRIM_PANE *>(userData);
    // The pointer is compared with the live panes before it is used. Messages can reach the window
    // after dispose has taken the pane off the list, and they then get the standard treatment.
    if (p && std::find(sPanes.begin(), sPanes.end(), p) == sPanes.end()) p = nullptr;
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT:
        if (!windowInit(p, w)) {
            // Clears p->window again, which is how KELDGUI_CLIPTRIM_PANE_ADD learns that the
            // window could not be set up.
            windowKill(p, w);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN: windowKill(p, w); break;
    case CP_WM_IDLE: idle(p); break;
    case CP_WM_SIZE: {
        // The standard handling goes first, since the layout reads the resulting pane area and the
        // chooser's position.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, el, b);
        _KELDGUI_CLIPTRIM_PANE_LAYOUT(p);   // the view state goes with every layout
        return r;
    }
    case CP_WM_DIVIDER:
        if ((index == KELDGUI_CLIPTRIM_E_UPPER_DIVIDER || index == KELDGUI_CLIPTRIM_E_LOWER_DIVIDER) && b) {
            // The message brings the divider's rectangle, and its top edge alone decides the new
            // split.
            _KELDGUI_CLIPTRIM_PANE_DIVIDER_MOVED(p, index, reinterpret_cast<const CP_RECT *>(b)->top);
            return 1;
        }
        break;
    case CP_WM_SAVE: saveTrims(p); return 1;
    case CP_WM_VALUE:
        if (index == KELDGUI_CLIPTRIM_E_SLIDER && a == 1 && p->slider) {
            // Moving the slider moves the player. The slider's own value then follows the player's
            // status.
            KELDGUI_CLIPTRIM_PANE_GOTO(p, N_SL_GETVAL(p->slider));
            return 1;
        }
        if (index == KELDGUI_CLIPTRIM_E_FROM || index == KELDGUI_CLIPTRIM_E_TO) {
            trimFieldChanged(p, index, a);
            return 1;
        }
        // The duration editors' own reports: element 2 is read back at the
        // next trim change, element 20 only shows.
        if (index == KELDGUI_CLIPTRIM_E_LENGTH || index == KELDGUI_CLIPTRIM_E_DURATION) return 1;
        break;
    case CP_WM_HIT:
        if (trimHit(p, index)) return 1;
        if (index == KELDGUI_CLIPTRIM_E_LIST && p->rv) {
            uint16_t column = 0;
            // Choosing a row can make the owner remove the pane, so it is looked up again before
            // the list is redrawn.
            const uint32_t serial = p->serial;
            if (N_RV_HANDLE_EXTENDED(p->rv, nullptr, dragOut, &column) == N_RV_R_OPEN) {
                uint16_t row = 0;
                if (N_RV_GET_FIRST_SELECTED(p->rv, &row)) chooseRow(p, row);
            }
            if ((p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) redrawList(p);
            return 1;
        }
        break;
    case CP_WM_DROP:
        if (index == KELDGUI_CLIPTRIM_E_LIST && p->listMode) {
            // For a drop, a is the number of flavors and b points at them.
            dropped(p, reinterpret_cast<CPDD_FLAVOR *>(b), a);
            return 1;
        }
        break;
    case CP_WM_CTXOFFER:
        if (index == KELDGUI_CLIPTRIM_E_LIST && b) contextSetup(p, reinterpret_cast<CPMENU *>(b));
        return 0;
    case CP_WM_CTXCHOSEN:
        if (index == KELDGUI_CLIPTRIM_E_LIST) {
            contextHit(p, a);
            return 1;
        }
        break;
    default:
        if (msg == int16_t(KELDACM_EVENT_MATERIAL_CHANGED) || msg == int16_t(KELDACM_EVENT_PROXY_DONE) ||
            msg == int16_t(KELDACM_EVENT_NEXT_PROXY)) {
            // For the application's events, a is the size in bytes and b the address of the data,
            // which materialEvent checks before reading.
            materialEvent(p, msg, a, b);
            return 0;
        }
        if (msg == int16_t(MPR_PANE_EVENT_MSG)) return playerCommand(p, reinterpret_cast<const MPR_PANE_EVENT *>(b));
        if (msg == KELDGUI_CLIPTRIM_WM_NEW_SUBCLIP) {
            // The command behaves like a click on the button, with the button lit for a moment.
            CP_ELEMENT_HILITESHORT(w, KELDGUI_CLIPTRIM_E_NEW_SUBCLIP);
            trimHit(p, KELDGUI_CLIPTRIM_E_NEW_SUBCLIP);
            return 1;
        }
        if (msg == int16_t(KELD_GUI_WM_AV_MONITOR_CLICK)) {
            monitorNotice(p, b);
            return 0;
        }
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

/* ---- markers and the right-hand column ---- */

uint32_t _KELDGUI_CLIPTRIM_PANE_NEW_MARKER(KELDGUI_CLIPTRIM_PANE *p, int32_t stopFirst, const uint32_t *frames,
                                           const uint8_t *name, uint32_t type, uint32_t source, uint32_t flags)
{
    // Returns 0 when no marker was made. Name, type, source and flags are passed on unchanged.
    if (!p || !p->currentClip || !p->markers) return 0;
    const uint32_t serial = p->serial;
    // Stopping first lets the position settle before it is read. It can also call back into the
    // pane, hence the second look-up.
    if (stopFirst && p->playerPane && p->player) {
        MPR_PANE_CONTROL(p->playerPane, MPR_PANE_C_STOP, nullptr, 1.0f);
        if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial)) || !p->markers) return 0;
    }
    uint32_t at = 0;
    // A given frame wins over the player's position, and a marker can then be set without a
    // player.
    if (frames) at = *frames;
    else if (!playerFrame(p, &at)) return 0;
    const SMPTERec time = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(at));
    // The marker element reports the new marker as selected. While this is set, its hook does not
    // send the player to it.
    p->newMarker = 1;
    const uint32_t made = KELD_GUI_MARKER_ELEMENT_NEW_MARKER(p->markers, &time, name, nullptr, 0, type, source, flags);
    if ((p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) p->newMarker = 0;
    return made;
}

uint32_t _KELDGUI_CLIPTRIM_PANE_ADD_LOOP_MARKER(KELDGUI_CLIPTRIM_PANE *p, bool in)
{
    if (!p || !p->markers) return 0;
    const uint32_t serial = p->serial;
    const uint8_t on = 1;
    // The element's loop property is switched on before the marker is added. The call can reach
    // the pane's hooks, so the pane is looked up again.
    KELD_GUI_MARKER_ELEMENT_SET_PROPERTY(p->markers, KELD_GUI_MARKER_P_LOOPS, &on);
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
    return _KELDGUI_CLIPTRIM_PANE_NEW_MARKER(p, 0, nullptr, in ? kLoopInName : kLoopOutName, KELD_MARKER_TYPE_LOOP, 0,
                                             in ? KELD_MARKER_LOOP_IN : KELD_MARKER_LOOP_OUT);
}

namespace {

// The pane's area in its window's view.
CP_RECT paneArea(KELDGUI_CLIPTRIM_PANE *p)
{
    CP_RECT r{};
    // Falls back on the whole window's rectangle when the pane's area is not known.
    if (!_CP_PANE_AREA(p->window, &r)) r = CP_WIND_GET_GDI_RECT(p->window);
    return r;
}
int16_t paneHeight(KELDGUI_CLIPTRIM_PANE *p)
{
    const CP_RECT r = paneArea(p);
    return int16_t(r.bottom - r.top);
}

void clampSplits(KELDGUI_CLIPTRIM_PANE *p, int16_t height)
{
    int16_t &upper = p->prefs.upperSplit, &lower = p->prefs.lowerSplit;
    // The upper minimum is applied last, so it wins in a pane too low for both limits. The lower
    // split gets only its minimum here, and its upper limit comes when a divider is moved.
    upper = std::max<int16_t>(KELDGUI_CLIPTRIM_UPPER_MIN, std::min<int16_t>(upper, int16_t(height - KELDGUI_CLIPTRIM_UPPER_ROOM)));
    lower = std::max(lower, KELDGUI_CLIPTRIM_LOWER_MIN);
}

}  // namespace

void _KELDGUI_CLIPTRIM_PANE_LAYOUT(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!p || !p->window) return;
    CPWIND *w = p->window;
    const CP_RECT pane = paneArea(p);
    const int16_t h = int16_t(pane.bottom - pane.top);
    // The splits are brought into range before they are stored and used, so a stored value from a
    // taller window cannot push the elements out of place.
    clampSplits(p, h);
    KELDGUI_CLIPTRIM_PREFS_SAVE(p);
    CP_RECT chooser{};
    // The clip chooser is the reference: its left edge serves the whole column, and its height c
    // is used again for the marker chooser.
    CP_ELEMENT_GETPOS(w, KELDGUI_CLIPTRIM_E_CLIP_CHOOSER, &chooser);
    const int16_t left = chooser.left, right = int16_t(pane.right - 1), c = int16_t(chooser.bottom - chooser.top);
    const int16_t upper = p->prefs.upperSplit, lower = p->prefs.lowerSplit;
    // Puts an element between the column's edges. The bottom is never above the top, so a pane too
    // low for everything gives empty elements and not inverted ones.
    const auto place = [&](uint16_t e, int16_t top, int16_t bottom) {
        const CP_RECT r{top, left, std::max(top, bottom), right};
        CP_ELEMENT_SETPOS_EXTENDED(w, e, &r, 0);
        return r;
    };
    place(KELDGUI_CLIPTRIM_E_CLIP_CHOOSER, chooser.top, int16_t(chooser.top + c));
    // The splits are measured from the pane's top.
    const int16_t split = int16_t(pane.top + upper);
    // With the pane's top at 0, upper 200 and lower 100, the upper divider is at 202 to 206, the
    // markers at 208 to 308, the lower divider at 309 to 313, and the marker form starts at 345.
    place(KELDGUI_CLIPTRIM_E_CLIP_FORM, int16_t(chooser.top + 31), split);
    place(KELDGUI_CLIPTRIM_E_UPPER_DIVIDER, int16_t(split + 2), int16_t(split + 6));
    CP_RECT markers = place(KELDGUI_CLIPTRIM_E_MARKERS, int16_t(split + 8), int16_t(split + 8 + lower));
    const int16_t b = markers.bottom;
    place(KELDGUI_CLIPTRIM_E_LOWER_DIVIDER, int16_t(b + 1), int16_t(b + 5));
    place(KELDGUI_CLIPTRIM_E_MARKER_CHOOSER, int16_t(b + 6), int16_t(b + 6 + c));
    place(KELDGUI_CLIPTRIM_E_MARKER_FORM, int16_t(b + 6 + 31), int16_t(pane.top + h - 2));
    // The marker element lays out its own content, so it is told the rectangle that was really
    // used.
    if (p->markers) KELD_GUI_MARKER_ELEMENT_RESIZE(p->markers, &markers);
}

void _KELDGUI_CLIPTRIM_PANE_DIVIDER_MOVED(KELDGUI_CLIPTRIM_PANE *p, int16_t divider, int16_t top)
{
    if (!p || !p->window) return;
    const int16_t h = paneHeight(p);
    // The layout measures the splits from the pane's top, while the divider reports its place in
    // the window.
    top = int16_t(top - paneArea(p).top);
    int16_t &upper = p->prefs.upperSplit, &lower = p->prefs.lowerSplit;
    if (divider == KELDGUI_CLIPTRIM_E_UPPER_DIVIDER) {
        upper = std::max<int16_t>(KELDGUI_CLIPTRIM_UPPER_MIN, std::min<int16_t>(top, int16_t(h - KELDGUI_CLIPTRIM_UPPER_ROOM)));
        // Moving the upper divider down shrinks the marker area where needed, so the lower part
        // keeps its room.
        lower = std::min<int16_t>(lower, int16_t(h - upper - KELDGUI_CLIPTRIM_SPLIT_ROOM));
    } else {
        lower = std::max<int16_t>(KELDGUI_CLIPTRIM_LOWER_MIN,
                                  std::min<int16_t>(int16_t(top - upper - 6), int16_t(h - upper - KELDGUI_CLIPTRIM_SPLIT_ROOM)));
    }
    // The container set to its own rectangle again lays the pane out.
    CP_RECT r{};
    if (p->container && CP_PANE_GET_POS(p->container, &r)) CP_PANE_SET_RECT(p->container, &r);
    _KELDGUI_CLIPTRIM_PANE_LAYOUT(p);
}

uint32_t _KELD_GUI_COM_PANE_CTRIM_MARKER_ELEMENT_HOOK(KELD_GUI_MARKER_ELEMENT *element, uint32_t message, void *data,
                                                     void *extra, uintptr_t serial)
{
    KELDGUI_CLIPTRIM_PANE *p = _KELDGUI_CLIPTRIM_PANE_FIND(uint32_t(serial));
    if (!p) return 0;
    switch (message) {
    case KELD_GUI_MARKER_MSG_CLIP_GONE:
        // The clip shown by the marker element no longer exists, so the element is emptied. The
        // pane's own selection is changed by the cursor's echo.
        KELD_GUI_MARKER_ELEMENT_CLIP_SELECT(element, 0);
        return 0;
    case KELD_GUI_MARKER_MSG_SELECTED:
        // The marker form would follow the marker here; the player goes to it.
        if (!p->newMarker && extra) KELDGUI_CLIPTRIM_PANE_GOTO(p, *static_cast<const uint32_t *>(extra));
        return 0;
    case KELD_GUI_MARKER_MSG_OPEN: return KELD_GUI_MARKER_OPENED;
    case KELD_GUI_MARKER_MSG_WANT_TIME:
        // The add command's time: the player's position.
        if (uint32_t at = 0; extra && playerFrame(p, &at)) {
            *static_cast<SMPTERec *>(extra) = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(at));
            // Given only when the time has been filled in. Without a player position the answer is
            // 0 and the time is left as it was.
            return KELD_GUI_MARKER_GO_ON;
        }
        return 0;
    default: (void)data; return 0;
    }
}

void KELDGUI_CLIP_CTRIM_MENU_VIEW_SETUP(KELDGUI_CLIPTRIM_PANE *p)
{
    // The marker element owns the view menu's items. Without one the menu stays as it is, and the
    // handler below reports 0, not handled.
    if (p && p->markers) KELD_GUI_MARKER_MENU_VIEW_SETUP(p->markers);
}

int32_t KELDGUI_CLIP_CTRIM_MENU_VIEW_HANDLE(KELDGUI_CLIPTRIM_PANE *p, uint32_t code)
{
    return p && p->markers ? KELD_GUI_MARKER_MENU_VIEW_HANDLE(p->markers, code) : 0;
}

uint32_t _KELDGUI_CLIPTRIM_PANE_POSTER_ELEMENT_HOOK(uint32_t, uint32_t message, uint32_t *clip, uint32_t *frame,
                                                   uintptr_t serial)
{
    KELDGUI_CLIPTRIM_PANE *p = _KELDGUI_CLIPTRIM_PANE_FIND(uint32_t(serial));
    // The poster element can still ask about a clip that has since been replaced, so its clip must
    // be the one shown now.
    if (!p || !clip || !frame || !p->currentClip || *clip != p->currentClip) return 0;
    // Offers the player's frame as the new poster frame, and 0 when there is no position. The show
    // message below goes the other way and moves the player to the poster's frame.
    if (message == KELD_GUI_POSTER_MSG_FRAME) return playerFrame(p, frame) ? 1 : 0;
    if (message == KELD_GUI_POSTER_MSG_SHOW) KELDGUI_CLIPTRIM_PANE_GOTO(p, *frame);
    return 0;
}
