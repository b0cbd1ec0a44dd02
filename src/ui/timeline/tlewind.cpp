/*
 * tlewind.cpp -- the timeline editor window (tlewind.h): opening, the
 * window hook, the project cursor and what it shows, the title, the View
 * menu, the Timeline menu and File item 1, the project's bins.
 */
#include "ui/timeline/tlewind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "app/sysmess.h"
#include "content/binlist.h"
#include "content/comids.h"
#include "controls/msgbox.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/app/applmenu.h"
#include "ui/content/guicodes.h"
#include "ui/content/projelem.h"
#include "ui/timeline/tlelem.h"

namespace {

constexpr uint32_t kProjectTable = CP_FOURCC("PROJ");
constexpr uint32_t kName = CP_FOURCC("NAME"), kDuration = CP_FOURCC("DURA"), kTimelineLink = CP_FOURCC("TLIN"),
                   kFinalLink = CP_FOURCC("CLIP"), kRecordId = CP_FOURCC("NULL");
constexpr uint32_t kCursorFlags = NTM_CURS_F_EMPTY_QUERY;

// The windows alive (invariant 4), and the records not yet freed (a
// window killed while it is made frees its record at its kill).
std::vector<KELD_GUI_TLE_WINDOW *> sOpen, sRecords;

// Frees a record at most once. A failed open can reach this after the window's own kill message
// has already done so; the search compares pointers without reading the record, so the second call
// finds nothing and returns.
void release(KELD_GUI_TLE_WINDOW *t)
{
    const auto at = std::find(sRecords.begin(), sRecords.end(), t);
    if (at == sRecords.end()) return;
    sRecords.erase(at);
    delete t;
}

// Panes 4 and 5 until theirs come.
uint32_t emptyPane(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

struct PaneDesc {
    uint32_t id;
    uint16_t ditl;
    CP_WIND_HOOK hook;
    uint32_t right;   // 0: always there
};
// The rows must stay in id order, starting at id 1, because paneAllowed finds a pane's row at
// index id - 1.
constexpr PaneDesc kPanes[KELD_GUI_TLE_PANE_COUNT] = {
    {KELD_GUI_TLE_PANE_PROJECT, KELD_GUI_TLE_DITL_PROJECT, _KELD_GUI_TLE_PROJECT_PANE, 0},
    {KELD_GUI_TLE_PANE_SPOT, KELD_GUI_TLE_DITL_SPOT, _KELD_GUI_TLE_PANE_SPOT, KELD_GUI_TLE_RIGHT_SPOT},
    {KELD_GUI_TLE_PANE_EDIT, KELD_GUI_TLE_DITL_EDIT, _KELD_GUI_TLE_PANE_EDIT, 0},
    {KELD_GUI_TLE_PANE_TITLES, KELD_GUI_TLE_DITL_TITLES, emptyPane, KELD_GUI_TLE_RIGHT_TITLES},
    {KELD_GUI_TLE_PANE_LIVEPROD, KELD_GUI_TLE_DITL_LIVEPROD, emptyPane, KELD_GUI_TLE_RIGHT_LIVEPROD},
};

// One shared bit is enough when a pane's right has several.
bool allowed(const PaneDesc &d, uint32_t rights) { return !d.right || (rights & d.right) != 0; }
bool paneAllowed(uint32_t id, uint32_t rights)
{
    // The range is tested before the table is indexed. An id of 0, as from preferences that hold
    // no pane yet, is refused here.
    return id >= 1 && id <= KELD_GUI_TLE_PANE_COUNT && allowed(kPanes[id - 1], rights);
}

// The pane titles are consecutive strings in id order: id 1 takes the first, id 3 the one two
// further on.
const uint8_t *paneTitle(uint32_t id) { return GETRESSTR(KELD_GUI_TLE_STRINGS, int16_t(KELD_GUI_TLE_STR_PANE_FIRST + id - 1)); }

// A pane of the window by id, when the window's panes hold it.
void selectPane(KELD_GUI_TLE_WINDOW *t, uint32_t id)
{
    if (t->panes && paneAllowed(id, t->rights)) CP_PANE_SELECT(t->panes, int32_t(id), 1);
}

// The shown timeline goes (or must change): 3306 to every pane.
void sendTimeline(KELD_GUI_TLE_WINDOW *t, uint32_t timeline)
{
    // The fields carry other things than their names say: timelineId holds the project and p[0]
    // the timeline, 0 for none. The panes act on the message, so a caller tests that the window is
    // still alive before it uses t again.
    KELD_GUI_TIMELINE_BROADCAST m{};
    m.timelineId = t->project;
    m.p[0] = timeline;
    m.p[1] = t->projectElement ? t->projectElement->id : 0;
    CP_PANE_SEND_MSG_TO_PANES(t->window, int16_t(KELD_GUI_WM_TLE_TIMELINE), 0, 0, nullptr,
                              reinterpret_cast<uintptr_t>(&m));
}

// The project pane's elements (nothing where its item list has none).
void projectPaneState(KELD_GUI_TLE_WINDOW *t, std::initializer_list<uint16_t> items, int32_t on)
{
    if (!t->projectPane) return;
    for (uint16_t i : items)
        if (CP_ELEMENT_FIND_BY_INDEX(t->projectPane->elements, i)) CP_ELEMENT_SETSTATE(t->projectPane, i, on);
}
void projectPaneText(KELD_GUI_TLE_WINDOW *t, uint16_t item, const uint8_t *text)
{
    CPELEMENT *e = t->projectPane ? CP_ELEMENT_FIND_BY_INDEX(t->projectPane->elements, item) : nullptr;
    // An element that is a text field is set through the field; another kind gets its text
    // directly, and a missing element is passed over.
    if (N_TN *f = e ? N_TN_OF(e) : nullptr) N_TN_SETTEXT(f, text);
    else if (e) _CP_ELEMENT_SETTEXT(t->projectPane, item, text);
}

// A link field's text (the linked record's name), length-prefixed.
void linkText(NTM_CURS *c, uint32_t field, uint8_t *out)
{
    // The buffer starts empty, so a link with no readable name gives an empty string and not
    // leftover bytes.
    uint8_t text[256] = {0};
    NTM_CURS_FIELD_GET(c, 0, field, 0, text, sizeof text);
    STR_COPY_MAX(out, text, 63);
}

// A record link's id: -1 counts as none.
uint32_t linkId(NTM_CURS *c, uint32_t field)
{
    const int32_t id = NTM_CURS_FIELD_GET_VIEW_RECID(c, 0, field, 0);
    return id == -1 ? 0 : uint32_t(id);
}

// What the cursor found for the current project (the cursor hook's steps).
void projectFound(KELD_GUI_TLE_WINDOW *t)
{
    NTM_CURS *c = t->projectCursor;
    // The id is compared as well as the count, so a row of a project that is no longer the current
    // one counts as no project.
    const bool record = t->project && NTM_CURS_RECORD_COUNT(c, 0) > 0 && NTM_CURS_RECORD_GET_ID(c, 0, 0) == t->project;
    uint32_t found = 0;
    if (!record) {
        t->projectName[0] = 0;
        projectPaneState(t, {KELD_GUI_TLE_PP_NEW_TIMELINE, KELD_GUI_TLE_PP_FROM_CLIPS, KELD_GUI_TLE_PP_SEND}, 0);
        projectPaneText(t, KELD_GUI_TLE_PP_FINAL, reinterpret_cast<const uint8_t *>("\0"));
    } else {
        uint8_t name[256] = {0};
        NTM_CURS_FIELD_GET(c, 0, kName, 0, name, sizeof name);
        STR_COPY_MAX(t->projectName, name, 63);
        NTM_CURS_FIELD_GET(c, 0, kDuration, 0, &t->projectDuration, sizeof t->projectDuration);
        found = linkId(c, kTimelineLink);
        if (!found) t->timelineName[0] = 0;
        projectPaneState(t, {KELD_GUI_TLE_PP_NEW_TIMELINE, KELD_GUI_TLE_PP_FROM_CLIPS, KELD_GUI_TLE_PP_SEND}, 1);
        t->finalClip = linkId(c, kFinalLink);
        t->finalName[0] = 0;
        if (t->finalClip) {
            linkText(c, kFinalLink, t->finalName);
            // A final link whose name reads empty counts as no final version, which keeps
            // finalClip and finalName in step.
            if (!t->finalName[0]) t->finalClip = 0;
        }
        projectPaneText(t, KELD_GUI_TLE_PP_FINAL, t->finalName);
    }
    // The project elements follow the project; the window's object is pane 1's.
    const uint32_t paneObject = _KELD_GUI_TLE_PROJECT_PANE_SET_PROJECT(t);
    if (!_KELD_GUI_TLE_ALIVE(t)) return;
    _KELD_GUI_TLE_EDIT_SET_PROJECT(t);
    t->projectObject = paneObject ? paneObject : t->editProjectObject;
    if (!_KELD_GUI_TLE_ALIVE(t)) return;

    // Selecting a project sets timeline to 0 before the query, so a new project without a default
    // would look unchanged (0 equals 0). If the old project showed timeline 12, timelineLeft is 1
    // here and the panes are still told to drop it.
    const bool vanished = !found && t->timeline == 0 && t->timelineLeft;   // another project's is still shown
    // Used up at once, so a later change of the same record does not clear the panes again.
    t->timelineLeft = 0;
    if (found && t->timeline && found != t->timeline) {
        linkText(c, kTimelineLink, t->timelineName);   // another default: its name in the title only
    } else if (found == t->timeline && !vanished) {
        if (found) linkText(c, kTimelineLink, t->timelineName);
    } else {
        // Reached with found 20 and nothing shown (load it), with found 0 and 12 shown (the
        // default was removed), and for a vanished timeline. A found 20 while 12 is shown has gone
        // to the first branch and does not replace what is being edited.
        sendTimeline(t, found);
        if (!_KELD_GUI_TLE_ALIVE(t)) return;
        if (!found) {
            projectPaneState(t, {KELD_GUI_TLE_PP_MAKE_FINAL, KELD_GUI_TLE_PP_FINAL_TOO}, 0);
            // The project pane comes to the front before the edit tab is turned off, so the tab
            // turned off is not the one in use.
            selectPane(t, KELD_GUI_TLE_PANE_PROJECT);
            CP_PANE_SET_TAB_STATE(t->panes, int32_t(KELD_GUI_TLE_PANE_EDIT), 0);
            t->timeline = 0;
        } else {
            linkText(c, kTimelineLink, t->timelineName);
            const uint32_t remembered = KELD_GUI_TLE_PREF_GET(t->prefs->lastPane);
            // A pane the rights no longer give: the project pane.
            selectPane(t, paneAllowed(remembered, t->rights) ? remembered : KELD_GUI_TLE_PANE_PROJECT);
        }
    }
    _KELD_GUI_TLE_VIEW_SET_TITLE(t);
}

void viewMenu(KELD_GUI_TLE_WINDOW *t)
{
    // The rights are read again each time the menu is set up, and selectPane tests the new value
    // too. The panes themselves were added with the rights the window had when it was built.
    t->rights = _KELD_GUI_TLE_RIGHTS();
    const uint32_t selected = CP_PANE_GET_SELECTED(t->panes);
    for (const PaneDesc &d : kPanes)
        if (allowed(d, t->rights)) KELD_APPL_MENU_VIEW_ITEM_APPEND(paneTitle(d.id), d.id, d.id == selected);
}

// The grow: at least the smallest size, element 1 over the whole window.
uint32_t cleanup(CPWIND *w, uint16_t *width, uint16_t *height)
{
    if (!width || !height) return 0;
    *width = std::max(*width, KELD_GUI_TLE_MIN_WIDTH);
    *height = std::max(*height, KELD_GUI_TLE_MIN_HEIGHT);
    // The rectangle is made from the raised sizes, in the order top, left, bottom, right. The
    // sizes are changed in place, so the caller sees the raised values as well.
    const CP_RECT r{0, 0, int16_t(*height), int16_t(*width)};
    CP_ELEMENT_SETPOS_EXTENDED(w, KELD_GUI_TLE_CONTAINER_HOST, &r, 0);
    return 1;
}

void build(CPWIND *w, KELD_GUI_TLE_WINDOW *t)
{
    // Set before anything can fail: the opening code reads a null window in the record as a window
    // that was never built.
    t->window = w;
    // _KELD_GUI_TLE_OF looks at the class before it searches for the record, so without this the
    // menus and a second open would not find the window.
    w->classID = KELD_GUI_TLE_CLASS;
    w->cleanup = cleanup;
    t->projectCursor = NTM_CURS_NEW(KELD_COM_BASE_ID, kProjectTable, kCursorFlags,
                                    KELDACM_CLIENT_CONNECTION(t->client, KELDACM_CONN_CONTENT),
                                    _KELD_GUI_TLE_PROJECT_CURS, reinterpret_cast<uintptr_t>(t));
    // The window still opens without its cursor; selecting a project then stores the choice but
    // asks for nothing.
    if (!t->projectCursor) CP_CORE_ERRORC("[TLE] The project cursor cannot be made", -1, "'KLDC' 'PROJ'");
    t->panes = CP_PANE_NEW(w, KELD_GUI_TLE_CONTAINER_HOST, nullptr, int32_t(KELD_GUI_TLE_CONTAINER_OPTIONS));
    if (!t->panes) {
        CP_CORE_ERRORC("[TLE] The editor's panes cannot be made", -1, "element 1");
        return;
    }
    t->rights = _KELD_GUI_TLE_RIGHTS();
    // While this is set, a value message from the container is not stored as the last pane.
    // Otherwise selecting the project pane below could overwrite the pane remembered from the last
    // session.
    t->building = 1;
    // A pane that is left out does not shift the others: without pane 2 the edit pane keeps its
    // id, which the menu, the preferences and selectPane rely on.
    for (const PaneDesc &d : kPanes)
        if (allowed(d, t->rights)) CP_PANE_ADD(t->panes, paneTitle(d.id), d.id, d.ditl, 0, d.hook, t);
    CP_PANE_SELECT(t->panes, int32_t(KELD_GUI_TLE_PANE_PROJECT), 1);
    t->building = 0;
}

void kill(KELD_GUI_TLE_WINDOW *t)
{
    // The window leaves the list first, so from here on _KELD_GUI_TLE_ALIVE fails and a late
    // cursor message does nothing. The record itself stays until the killed message, since the
    // panes' own teardown still reads it.
    sOpen.erase(std::remove(sOpen.begin(), sOpen.end(), t), sOpen.end());
    if (t->panes) {
        // The selection must be read while the panes exist. A result of 0 keeps the pane already
        // remembered.
        if (const uint32_t selected = CP_PANE_GET_SELECTED(t->panes))
            KELD_GUI_TLE_PREF_SET(t->prefs->lastPane, selected);
        CP_PANE_KILL(t->panes);
        t->panes = nullptr;
    }
    // The save comes after the last pane is stored, so that it is included. The spare preferences
    // are part of the window record and go with it.
    if (t->prefs != &t->spare) KELDCLM_SAVE_PREFERENCE(t->client, KELD_GUI_TLE_CLASS, KELD_GUI_TLE_PREFS_SIZE, t->prefs);
    if (t->projectCursor) NTM_CURS_DISPOSE(&t->projectCursor);
}

}  // namespace

/* ---- rights and look-ups ------------------------------------------------------------------ */

uint32_t _KELD_GUI_TLE_RIGHTS(void)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    // Without an application context there are no rights, which leaves the panes whose right is 0:
    // project and edit.
    return ctx ? ctx->settings.uiMasks[1] : 0;
}

bool _KELD_GUI_TLE_ALIVE(const KELD_GUI_TLE_WINDOW *t)
{
    // Only the pointer value is compared and t is not read, so the test also works once the record
    // has been freed. Code here repeats it after calls that may close the window.
    return t && std::find(sOpen.begin(), sOpen.end(), t) != sOpen.end();
}

KELD_GUI_TLE_WINDOW *_KELD_GUI_TLE_OF(CPWIND *window)
{
    // The window is checked for existence before its class is read. A window whose kill has begun
    // has left sOpen and gives null as well.
    if (!CP_WIND_EXISTS(window) || window->classID != KELD_GUI_TLE_CLASS) return nullptr;
    for (KELD_GUI_TLE_WINDOW *t : sOpen)
        if (t->window == window) return t;
    return nullptr;
}

/* ---- opening -------------------------------------------------------------------------------- */

int32_t KELD_GUI_TLE_VIEW(uint32_t project, KELDACM_CLIENT_INFO *client)
{
    if (!client) client = KELDCLM_GET_CURRENT_INFO();
    auto *t = new (std::nothrow) KELD_GUI_TLE_WINDOW{};
    if (!t) {
        CP_CORE_ERRORC("[TLE] No memory for the timeline editor", -108, "KELD_GUI_TLE_VIEW");
        return 0;
    }
    CPWIND *box = CP_STDDLG_MESSAGE_SHOW(GETRESSTR(KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_OPENING), 0);
    t->client = client;
    t->prefs = reinterpret_cast<KELD_GUI_TLE_PREFS *>(
        KELDCLM_READ_PREFERENCE(client, KELD_GUI_TLE_CLASS, KELD_GUI_TLE_PREFS_SIZE));
    if (!t->prefs) t->prefs = &t->spare;   // nobody logged on: the window's own
    // Both lists must hold the record before the window is made, because the init message runs
    // build inside that call, and the pane hooks started there test whether the window is alive.
    sOpen.push_back(t);
    sRecords.push_back(t);
    CPWIND *w = CP_WIND_NEW_EXT(KELD_GUI_TLE_DLOG, KELD_GUI_TLE_WINDOW_FLAGS, _KELD_GUI_TLE_VIEW, t, 0, nullptr,
                                KELD_GUI_TLE_CLASS);
    int32_t made = 0;
    // The order of the tests matters: if the window was killed while being made, w is null and the
    // record may already be freed, so t->window must not be read.
    if (!w || !t->window) {
        CP_CORE_ERRORC("[TLE] The timeline editor window cannot be made", -1, "DLOG 3358");
        if (w) CP_WIND_KILL(w);
        // The kill above may have done both steps already through the window hook; repeating them
        // is harmless, and they are needed when the hook never ran.
        sOpen.erase(std::remove(sOpen.begin(), sOpen.end(), t), sOpen.end());
        release(t);
    } else {
        CP_WIND_SHOW(w);
        // Project 0 is a valid request here and falls back to the remembered project.
        _KELD_GUI_TLE_VIEW_SELECT(t, project);
        made = 1;
    }
    CP_STDDLG_MESSAGE_HIDE(box, 0);
    return made;
}

int32_t KELD_GUI_TLE_VIEW_OPEN(uint32_t project, KELDACM_CLIENT_INFO *client)
{
    // The first editor window found is reused for the project, and client then has no effect; it
    // counts only when a new window is made.
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next) {
        KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(w);
        if (!t) continue;
        CP_WIND_SELECT(w);
        _KELD_GUI_TLE_VIEW_SELECT(t, project);
        return 1;
    }
    return KELD_GUI_TLE_VIEW(project, client);
}

// Starts the change of project and returns before its data is there: projectFound fills in the
// rest when the query ends. The result is 0 only for a window no longer alive; a missing project
// or a failed query is reported and still gives 1.
int32_t _KELD_GUI_TLE_VIEW_SELECT(KELD_GUI_TLE_WINDOW *t, uint32_t project)
{
    if (!_KELD_GUI_TLE_ALIVE(t)) return 0;
    if (project) KELD_GUI_TLE_PREF_SET(t->prefs->lastProject, project);
    else project = KELD_GUI_TLE_PREF_GET(t->prefs->lastProject);
    t->project = project;
    if (!project) {
        KELDACM_IMC_SYSTEM_MESSAGE(KELD_GUI_TLE_SM_NO_PROJECT, 0, t->client ? t->client->clientId : 0, nullptr);
        return 1;
    }
    // Nothing of the former project may be used while the query runs. With the object at 0, for
    // example, _KELD_GUI_TLE_PROJECT_GET_BIN gives no bin, so no clip is filed into the wrong
    // project.
    t->projectObject = 0;
    t->projectName[0] = 0;
    // Must be taken before timeline is set to 0, as it records that the panes still show the
    // former project's timeline.
    t->timelineLeft = t->timeline != 0;
    t->timeline = 0;
    t->timelineName[0] = 0;
    NTM_CURS *c = t->projectCursor;
    if (!c) return 1;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE_EXT(q, kRecordId, NTM_KEY_EQUAL, &project, nullptr, 0)) {
        NTM_QUERY_DISPOSE(&q);
        CP_CORE_ERRORC("[TLE] The project cannot be asked for", -1, "'PROJ' query");
        return 1;
    }
    // From here the query is left with the cursor; it is disposed of above only when it could not
    // be prepared.
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, q, 0)) CP_CORE_ERRORC("[TLE] The project query did not start", -1, "'PROJ' query");
    return 1;
}

/* ---- the project cursor ----------------------------------------------------------------------- */

int32_t _KELD_GUI_TLE_PROJECT_CURS(NTM_CURS *cursor, int32_t code, void *, uintptr_t user)
{
    auto *t = reinterpret_cast<KELD_GUI_TLE_WINDOW *>(user);
    // The cursor is compared too, so a message sent before build has stored the new cursor is
    // ignored.
    if (!_KELD_GUI_TLE_ALIVE(t) || t->projectCursor != cursor) return 0;
    // Only the last query's end counts; a change while none runs.
    if (cursor->pendingCount) return 0;
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_CHANGED:
    case NTM_CURS_MSG_LIST: projectFound(t); break;
    default: break;
    }
    return 0;
}

/* ---- the title ------------------------------------------------------------------------------------ */

void _KELD_GUI_TLE_TITLE(const uint8_t *project, const uint8_t *timeline, uint8_t *out)
{
    // Builds the window's title followed by a colon and, in quotes, the project's name, or both
    // names as in "Project - Timeline". Without a project the bare title stays. The strings begin
    // with their length byte, hence the \x03 and \x01.
    GET_IND_STRING(out, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_TITLE);
    if (!project[0]) return;
    STR_ADD(out, reinterpret_cast<const uint8_t *>("\x03: \""));
    if (timeline[0]) {
        // The timeline's name is served first and the project gets the room left over. The
        // comparison keeps the unsigned subtraction from wrapping: a timeline name of the maximum
        // length or more gives room 0, and the project then gets its minimum.
        const uint32_t room = KELD_GUI_TLE_TITLE_MAX > timeline[0] ? KELD_GUI_TLE_TITLE_MAX - timeline[0] : 0;
        STR_ADD_MAX(out, project, std::max(room, KELD_GUI_TLE_TITLE_PROJECT_MIN));
        STR_ADD(out, reinterpret_cast<const uint8_t *>("\x03 - "));
        STR_ADD_MAX(out, timeline, KELD_GUI_TLE_TITLE_MAX);
    } else {
        STR_ADD_MAX(out, project, KELD_GUI_TLE_TITLE_MAX);
    }
    STR_ADD(out, reinterpret_cast<const uint8_t *>("\x01\""));
}

void _KELD_GUI_TLE_VIEW_SET_TITLE(KELD_GUI_TLE_WINDOW *t)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->window) return;
    uint8_t title[256];
    _KELD_GUI_TLE_TITLE(t->projectName, t->timelineName, title);
    CP_VIEW_SET_PROPERTY(t->window->view, CP_VIEW_P_TITLE, 0, title);
}

/* ---- menus ------------------------------------------------------------------------------------ */

int32_t KELD_GUI_TLE_FILE_MENU_NEW_GET_TEXT(CPWIND *window, uint8_t *text)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(window);
    if (!t || !text) return 0;
    // The text follows the pane in front. For the other panes the result is 0 and text is not
    // written.
    switch (CP_PANE_GET_SELECTED(t->panes)) {
    case KELD_GUI_TLE_PANE_PROJECT: GET_IND_STRING(text, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_NEW_PROJECT); return 1;
    case KELD_GUI_TLE_PANE_EDIT: GET_IND_STRING(text, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_NEW_TIMELINE); return 1;
    default: return 0;
    }
}

int32_t KELD_GUI_TLE_FILE_NEW_FOR(CPWIND *top)
{
    const KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(top);
    // New applies to the editor only with the edit pane in front and a timeline shown.
    return t && t->timeline && CP_PANE_GET_SELECTED(t->panes) == KELD_GUI_TLE_PANE_EDIT ? 1 : 0;
}

void KELD_GUI_TLE_TIMELINE_MENU_ENABLE(CPWIND *front)
{
    CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_TIMELINE_MENU);
    if (!menu) return;
    const KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(front);
    // Item 0 is the same one the project and ingest panes turn off when they are shown. A front
    // window that is no editor gives a null t and turns it off too.
    CP_MENU_SET_ITEM_ENABLE(menu, 0, t && CP_PANE_GET_SELECTED(t->panes) == KELD_GUI_TLE_PANE_EDIT);
}

/* ---- bins ------------------------------------------------------------------------------------------ */

uint32_t _KELD_GUI_TLE_PROJECT_GET_BIN(KELD_GUI_TLE_WINDOW *t, uint32_t flag, const char *name)
{
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->projectObject) return 0;
    // The bin is looked up by its flag, so one the user has renamed is still found; name is used
    // only for a new bin.
    if (const uint32_t bin = KELD_COM_PROJECT_BIN_FIND(t->projectObject, flag)) return bin;
    KELD_COM_BIN_RECORD r{};
    STR_C2P(name, r.info.name);
    r.info.type = KELD_GUI_TLE_BIN_KIND;
    // The flag is what the next look-up searches for; without it, each call would create another
    // bin.
    r.info.flags = flag;
    r.settings.type = KELD_GUI_TLE_BIN_KIND;
    return KELD_COM_PROJECT_BIN_CREATE(t->projectObject, 0, &r);
}

int32_t _KELD_GUI_TLE_DEST_FILTER(NTM_CURS *cursor, uint32_t row, uint32_t)
{
    // The settings' first word is the kind, in the cursor's (host) order.
    uint8_t head[2] = {};
    // A result of 1 keeps the row out of the destination pop-up and 0 lets it in, so a row whose
    // settings cannot be read is left out.
    if (!cursor || NTM_CURS_FIELD_GET(cursor, 0, CP_FOURCC("DATA"), row, head, sizeof head) != 1) return 1;
    uint16_t kind;
    // Copied rather than cast, since a byte array need not be aligned for a 16-bit read.
    memcpy(&kind, head, sizeof kind);
    return kind != KELD_GUI_TLE_EDITOR_DESTINATION ? 1 : 0;
}

/* ---- the window hook ---------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TLE_VIEW(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *t = static_cast<KELD_GUI_TLE_WINDOW *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (t) build(w, t);
        break;
    case CP_WM_VALUE:
        // The value is a pane id only when it comes from the container, and it is checked against
        // the range before it is remembered.
        if (t && !t->building && index == int16_t(KELD_GUI_TLE_CONTAINER_HOST) && b >= 1 &&
            b <= KELD_GUI_TLE_PANE_COUNT)
            KELD_GUI_TLE_PREF_SET(t->prefs->lastPane, uint32_t(b));
        break;
    case int16_t(KELD_APPL_WM_VIEW_SETUP):
        if (t) viewMenu(t);
        return 1;
    case int16_t(KELD_APPL_WM_VIEW_CHOSEN):
        if (t && b >= 1 && b <= KELD_GUI_TLE_PANE_COUNT) selectPane(t, uint32_t(b));
        return 1;
    case CP_WM_CLOSE:
        // The kill can free the record and the window, so the hook returns at once and neither is
        // passed on to the standard handling.
        CP_WIND_KILL(w);
        return 1;
    case CP_WM_KILLBEGIN:
        // The test lets the teardown run once, even if the message comes again.
        if (_KELD_GUI_TLE_ALIVE(t)) kill(t);
        break;
    case CP_WM_KILLED: {
        // The standard handling runs first and its result is kept, so that freeing the record is
        // the last thing done with it.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
        release(t);
        return r;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
