/*
 * comnavi.cpp -- the content navigator (comnavi.h): the window, its View
 * menu and size rule, and the list panes (clips, materials, projects,
 * playlists, containers, materials marked for deletion, the navigator
 * pane). The removable-volumes pane is in comnavvol.cpp.
 *
 * Invariants:
 *  (1) a list's cursor exists from its pane's message 18 to its 20; its
 *      record view is attached from the cursor's first mount until then.
 *  (2) every button that changes records asks the server; what it refuses
 *      stays as it is, and a MADE row goes only after its thing went.
 */
#include "ui/content/comnavi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "batch/bamdb.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/project.h"
#include "content/sbinprops.h"
#include "controls/msgbox.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/byteorder.h"
#include "core/codes.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/exchange.h"
#include "db/query.h"
#include "dbui/recview.h"
#include "engine/comimc.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/app/applmenu.h"
#include "ui/app/tabsel.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"

namespace {

// The parameter is an array of five characters, so it takes a literal of exactly four characters
// and its terminator; a code of another length does not compile.
constexpr uint32_t kField(const char (&s)[5]) { return CP_FOURCC(s); }
const uint32_t fFlag = kField("FLAG"), fDate = kField("DATE"), fName = kField("NAME"), fNull = kField("NULL"),
               fStatus = kField("MSTA"), fClip = kField("CLIP"), fFlav = kField("FLAV"), fFrom = kField("FROM"),
               fData = kField("DATA");
const uint32_t tClips = kField("CLIP"), tMaterials = kField("MEDI"), tProjects = kField("PROJ"),
               tPlaylists = kField("PLST"), tContainers = kField("MCON"), tDeletions = kField("MADE"),
               tLinks = kField("COME"), tReferences = kField("MATD");

// Cursor options of the panes' lists and of the material-link look-up.
constexpr uint32_t kListCursor = NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_MOUNT_NO_WAIT;
// Pins the combined value, so that a change to one of the flag constants stops the build here
// instead of quietly changing how the lists' cursors open.
static_assert(kListCursor == 0x20080);
constexpr uint32_t kLinkCursor = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;
static_assert(kLinkCursor == 0x83);

constexpr uint16_t kFirstWidth = 200, kSecondWidth = 100;
constexpr int16_t kPaneContainerOptions = CP_PANE_O_ELEMENT | CP_PANE_O_KEEP;
// Holds the third button's option but none of the other three buttons' options. A list that starts
// from this set therefore keeps its third button, while add, remove and fourth depend on what
// KELDGUI_COM_NAVI_LIST_OPTIONS adds for the user.
constexpr uint32_t kBaseList = N_RV_O_HBAR | N_RV_O_MULTI | N_RV_O_THIRD | N_RV_O_BACKGROUNDS | N_RV_O_HGRID |
                               N_RV_O_SORTARROWS;
static_assert(kBaseList == 0x1623);
// The three buttons the base set leaves out, for panes where one test decides all of them. Added
// to the base set they give 0x1623 | 0x4C = 0x166F.
constexpr uint32_t kEditAll = N_RV_O_FOURTH | N_RV_O_ADD | N_RV_O_REMOVE;
static_assert(kEditAll == 0x4C);
constexpr uint32_t kStatusTranscoding = 6, kStatusArchived = 3, kStatusMissing = 5, kStatusFlushed = 4;
constexpr uint32_t kSyncFull = 4;
constexpr uint32_t kOpenAtLogon = 0x1, kNavigatorAllowed = 0x8;
// Compared with the first word of a destination's DATA in _KELDGUI_COM_NAVI_PANE_CLIP_HOOK.
constexpr uint32_t kDestinationLeftOut = 12;   // the filing window offers no destination of this kind

// The panes in the order they are added: id, item list, tab title, right of word 5 (0 always).
struct PaneDef {
    uint32_t id;
    uint16_t ditl;
    int16_t title;
    uint32_t right;
};
// Projects and playlists share item list 3442, so an element index changed there changes for both
// panes. The navigator and clip panes need no right, so each window has at least these two, and
// the window can select the navigator pane without a test.
constexpr PaneDef kPanes[] = {
    {KELDGUI_NAVI_PANE_NAVIGATOR, 3425, 2, 0}, {KELDGUI_NAVI_PANE_CLIPS, 3309, 3, 0},
    {KELDGUI_NAVI_PANE_MATERIALS, 3307, 4, 0x1}, {KELDGUI_NAVI_PANE_PROJECTS, 3442, 5, 0x8},
    {KELDGUI_NAVI_PANE_PLAYLISTS, 3442, 6, 0x20}, {KELDGUI_NAVI_PANE_REMOVABLE, 3387, 7, 0x4},
    {KELDGUI_NAVI_PANE_CONTAINERS, 3312, 8, 0x2}, {KELDGUI_NAVI_PANE_DELETIONS, 3393, 9, 0x10},
};

// Null for an id that is not in the table. The View menu relies on this to tell a pane's item from
// an item of the project element.
const PaneDef *paneDef(uint32_t id)
{
    for (const PaneDef &p : kPanes)
        if (p.id == id) return &p;
    return nullptr;
}

// Without a client the word reads 0, so a missing client has no rights. The word must be a valid
// index of the rights array, as it is not checked here.
uint32_t rightsWord(const KELDACM_CLIENT_INFO *info, uint32_t word) { return info ? info->rights[word] : 0; }
bool superUser(const KELDACM_CLIENT_INFO *info) { return info && info->userId == KELDGUI_NAVI_SUPER_USER; }

CLS_CLIENT *link(const KELDACM_CLIENT_INFO *info, uint32_t which)
{
    return info ? KELDACM_CLIENT_CONNECTION(info, which) : nullptr;
}

// Callers pass 256 bytes, room for the longest length-prefixed string: the length byte and 255
// characters.
void text(uint8_t *out, int16_t item)
{
    GET_IND_STRING(out, KELDGUI_NAVI_STRINGS, item);
}

// The selected rows of a list, in order.
std::vector<uint32_t> selectedRows(N_RV *rv)
{
    std::vector<uint32_t> rows;
    // Asks the view row by row and so gives ascending row numbers, which the deleting code needs
    // when it walks the result backwards. A null view gives an empty result.
    for (uint32_t r = 0; rv && r < rv->rowCount; r++)
        if (N_RV_GET_SELECTED(rv, r)) rows.push_back(r);
    return rows;
}

uint32_t wordOf(NTM_CURS *c, uint32_t field, uint32_t row)
{
    // Starts at 0, so a field that the call leaves unwritten reads as no flag set. The field must
    // be four bytes wide.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, row, &v, 4);
    return v;
}

std::vector<uint32_t> selectedIds(KELDGUI_NAVI_LIST &l)
{
    std::vector<uint32_t> ids;
    if (!l.cursor) return ids;
    // The view's row count and the cursor's record count can differ for a moment, so rows past the
    // records are skipped. Callers get ids, which stay true when an action moves or removes rows;
    // row numbers would not.
    for (uint32_t r : selectedRows(&l.rv))
        if (r < NTM_CURS_RECORD_COUNT(l.cursor, 0)) ids.push_back(NTM_CURS_RECORD_GET_ID(l.cursor, 0, r));
    return ids;
}

// "<count> <one or several> <reason>".
void keptAlert(uint32_t kept, int16_t one, int16_t several)
{
    // With nothing kept there is no alert, so callers pass their count without testing it. For
    // kept = 1 the text is "1 ", the `one` string, a blank and the reason; from 2 on the `several`
    // string takes the middle place.
    if (!kept) return;
    uint8_t msg[256], part[256];
    NUM_TO_STRING(int32_t(kept), msg);
    // A length byte of 1 followed by the blank, since STR_ADD takes length-prefixed strings.
    STR_ADD(msg, reinterpret_cast<const uint8_t *>("\x01 "));
    text(part, kept == 1 ? one : several);
    STR_ADD(msg, part);
    STR_ADD(msg, reinterpret_cast<const uint8_t *>("\x01 "));
    text(part, KELDGUI_NAVI_STR_KEPT_REASON);
    STR_ADD(msg, part);
    CP_STDDLG_ALERT(msg, 0, 0, 0);
}

bool ask(int16_t item)
{
    uint8_t q[256];
    text(q, item);
    // Just the answer 1 counts as yes; any other result is treated as no.
    return CP_STDDLG_ASK_QUESTION(q, 0, 0) == 1;
}

/* ---- queries ---------------------------------------------------------------------------------- */

// The cursor's query, emptied (made when there is none).
NTM_QUERY *clearedQuery(NTM_CURS *c)
{
    // Gives the query the cursor itself holds, so callers change it in place and do not dispose
    // it. Null means that none could be made, and each caller then leaves the list as it is.
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    if (!q) {
        q = NTM_QUERY_NEW(&c->desc);
        if (!q) return nullptr;
        NTM_CURS_SET_QUERY(c, q);
        // Read back from the cursor, so that the query cleared and returned is the one the cursor
        // now holds, not the pointer handed in.
        q = NTM_CURS_GET_QUERY(c);
    }
    NTM_QUERY_CLEAR(q);
    return q;
}

// No record fits: the list starts empty until the user asks.
void emptyList(NTM_CURS *c)
{
    // Sets the key but starts no search. A later button goes through clearedQuery, which takes
    // this key out again before its own is set.
    if (NTM_QUERY *q = clearedQuery(c)) {
        const uint32_t none = 0;
        NTM_QUERY_SET_KEY_VALUE(q, fNull, NTM_KEY_EQUAL, &none, nullptr);
    }
}

// A list's new search: one still arriving (the opening one, an earlier
// button's) is aborted first, so that its late rows do not join this one's.
void search(NTM_CURS *c, NTM_QUERY *q)
{
    if (c->pendingCount) NTM_CURS_QUERY_ABORT(c, 0);
    NTM_CURS_QUERY(c, q, 0);
}

void runAll(NTM_CURS *c)
{
    // A query without keys restricts nothing, so the search brings every record of the table that
    // the server gives.
    if (NTM_QUERY *q = clearedQuery(c)) search(c, q);
}

// Clips of DATE from midnight `fromDays` days from today to the midnight after.
void clipsOfDay(NTM_CURS *c, int32_t fromDays)
{
    NTM_QUERY *q = clearedQuery(c);
    if (!q) return;
    CPT now;
    CPT_GET(&now);
    CPT from{}, to{};
    // With today as day 100, fromDays 0 gives day 100 to 101 and -1 gives 99 to 100. Just the day
    // is set: the other members stay zero from the braces, which makes both ends midnights.
    from.day = now.day + fromDays;
    to.day = from.day + 1;
    NTM_QUERY_SET_KEY_VALUE(q, fDate, NTM_KEY_BETWEEN, &from, &to);
    search(c, q);
}

// Materials of one status (a linked record's id), or of FLAG 0x40, or all.
void materialsBy(NTM_CURS *c, uint32_t status, bool flagged)
{
    NTM_QUERY *q = clearedQuery(c);
    if (!q) return;
    // The flag goes before the status, so one search never combines the two. With status 0 and no
    // flag no key is set, and the search brings all materials.
    if (flagged) {
        const uint32_t flag = KELDGUI_NAVI_MEDIA_FLAGGED;
        NTM_QUERY_SET_KEY_VALUE(q, fFlag, NTM_KEY_EQUAL, &flag, nullptr);
    } else if (status) {
        NTM_QUERY_SET_KEY_VALUE_EXT(q, fStatus, NTM_KEY_EQUAL, &status, nullptr, NTM_QK_F_RELATED_ID);
    }
    search(c, q);
}

/* ---- binding ---------------------------------------------------------------------------------- */

}  // namespace

// Builds the record view over a run of consecutive elements and attaches it to the list's cursor,
// which must exist already. With first = 1 the list is element 1, its bars 2 and 3, then remove 4,
// add 5, fourth 6 and third 7. A schedule list has just the first three, so its button indexes
// stay 0. The item lists must keep this order.
void _KELDGUI_COM_NAVI_LIST_BIND(KELDGUI_NAVI_LIST *list, uint16_t first, int32_t schedule)
{
    KELDGUI_NAVI_LIST &l = *list;
    N_RV &rv = l.rv;
    // Wipes whatever the view held, so a list must not be bound again while its view is still
    // attached; the cursor hook tests `bound` before it comes here.
    std::memset(static_cast<void *>(&rv), 0, sizeof rv);
    rv.element = first;
    rv.vBar = uint16_t(first + 1);
    rv.hBar = uint16_t(first + 2);
    if (!schedule) {
        rv.removeButton = uint16_t(first + 3);
        rv.addButton = uint16_t(first + 4);
        rv.fourthButton = uint16_t(first + 5);
        rv.thirdButton = uint16_t(first + 6);
    }
    // Follows the font: a size of 12 gives a header 16 high.
    rv.headerHeight = uint16_t(ap.fontSize[3] + 4);
    rv.slots[0].width = kFirstWidth;
    rv.slots[1].width = kSecondWidth;
    // The same options serve twice, for making the view and for choosing the buttons to remove
    // below, so the two cannot disagree.
    const uint32_t options = KELDGUI_COM_NAVI_LIST_OPTIONS(l.pane, l.navi->info, schedule);
    if (!N_RV_INIT_EXTENDED(&rv, l.window, NTM_UI_RV, options)) {
        // Leaves `bound` unset. The pane's hook then keeps events away from the unfinished view,
        // and the cursor's next mount tries the binding again.
        CP_CORE_ERRORC("[NAV] a list of the navigator cannot be made", int32_t(l.pane), "KELDGUI_COM_NAVI");
        return;
    }
    // A button the rights leave out is no element at all.
    const std::pair<uint16_t, uint32_t> buttons[] = {{rv.addButton, N_RV_O_ADD},
                                                     {rv.removeButton, N_RV_O_REMOVE},
                                                     {rv.thirdButton, N_RV_O_THIRD},
                                                     {rv.fourthButton, N_RV_O_FOURTH}};
    // Works on copies of the indexes, so clearing the view's own fields inside the loop does not
    // disturb it. The field is cleared along with its element, so that the view no longer refers
    // to an element that is gone.
    for (const auto &[index, option] : buttons)
        if (index && !(options & option)) {
            CP_ELEMENT_KILL(l.window, CP_ELEMENT_FIND_BY_INDEX(l.window->elements, index));
            if (option == N_RV_O_ADD) rv.addButton = 0;
            if (option == N_RV_O_REMOVE) rv.removeButton = 0;
            if (option == N_RV_O_THIRD) rv.thirdButton = 0;
            if (option == N_RV_O_FOURTH) rv.fourthButton = 0;
        }
    // `bound` is the gate for the rest of the code: the pane's hook passes events to the view, and
    // listClose detaches it, just when this is 1.
    l.bound = NTM_UI_RV_ATTACH(&rv, l.cursor, 0) ? 1 : 0;
}

namespace {

void groupBox(CPWIND *w, uint16_t index, int16_t title)
{
    uint8_t t[256];
    text(t, title);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, index, nullptr, 0, t, nullptr);
}

// The first mount of a list's cursor: its record view and what the pane adds.
void firstMount(KELDGUI_NAVI_LIST &l)
{
    // Binding comes first, because it removes the buttons the user has no right to; the pane's
    // additions are then made to the remaining elements.
    _KELDGUI_COM_NAVI_LIST_BIND(&l, KELDGUI_NAVI_E_LIST, 0);
    CPWIND *w = l.window;
    switch (l.pane) {
    case KELDGUI_NAVI_PANE_CLIPS:
        groupBox(w, KELDGUI_NAVI_E_CLIP_GROUP_OPEN, KELDGUI_NAVI_STR_GROUP_OPEN);
        groupBox(w, KELDGUI_NAVI_E_CLIP_GROUP_SHOW, KELDGUI_NAVI_STR_GROUP_SHOW);
        CP_ELEMENT_SETSTATE(w, KELDGUI_NAVI_E_CLIP_PROPERTIES, 0);
        break;
    case KELDGUI_NAVI_PANE_MATERIALS:
        groupBox(w, KELDGUI_NAVI_E_MEDIA_GROUP_ACT, KELDGUI_NAVI_STR_GROUP_OPEN);
        groupBox(w, KELDGUI_NAVI_E_MEDIA_GROUP_SHOW, KELDGUI_NAVI_STR_GROUP_SHOW);
        break;
    case KELDGUI_NAVI_PANE_DELETIONS: CP_ELEMENT_SETVAL(w, KELDGUI_NAVI_E_DELETIONS_SHOWN, 1); break;
    default: break;
    }
}

// Every mount: what the list starts with.
void everyMount(KELDGUI_NAVI_LIST &l)
{
    NTM_CURS *c = l.cursor;
    switch (l.pane) {
    case KELDGUI_NAVI_PANE_CLIPS:
        // The clip table's own flags decide between an empty start and a full search. Materials
        // start empty whatever their flags say, and the remaining panes load everything at once.
        if (!(NTM_CURS_GET_TABLE_FLAGS(c) & NTM_TABLE_F_SEARCH_ON_OPEN)) emptyList(c);
        else runAll(c);
        break;
    case KELDGUI_NAVI_PANE_MATERIALS: emptyList(c); break;
    default: runAll(c); break;
    }
}

// Project 1 is the navigator pane's: the project list leaves it out.
void dropMainProject(NTM_CURS *c)
{
    // A negative result means that the project is not in the list. The row is taken out of the
    // cursor's data alone; the record is not marked for deletion as the containers' rows are.
    const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 0, KELD_COM_ROOT_PROJECT);
    if (at >= 0) NTM_CURS_DATA_REMOVE_ONE(c, 0, uint32_t(at));
}

// Reacts to the cursor's messages for one list: a mount binds the view and sets the first query,
// and arriving records are checked for the main project. `user` is the list given to NTM_CURS_NEW.
// A message that comes before listOpen has stored the cursor, or for another cursor, is ignored.
int32_t listCursorHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *l = reinterpret_cast<KELDGUI_NAVI_LIST *>(user);
    if (!l || l->cursor != c) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (!l->bound) firstMount(*l);
        // The cursor is compared again because firstMount runs window code in between. The view is
        // bound before the query starts, so the first records arrive in an attached view.
        if (l->cursor == c) everyMount(*l);
        break;
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_ECHO_ADDED:
        // Both ways in are covered: records a search brings and records added by an echo. Without
        // the second, a change to the main project could bring it back into the list.
        if (l->pane == KELDGUI_NAVI_PANE_PROJECTS && NTM_CURS_RECORD_FIND_BY_ID(c, 0, KELD_COM_ROOT_PROJECT) >= 0) {
            dropMainProject(c);
            if (l->bound) {
                // The view counted the row that has just been taken out, so its row count is set
                // again from the cursor.
                N_RV_SETMAX(&l->rv, NTM_CURS_RECORD_COUNT(c, 0));
            }
        }
        break;
    default: break;
    }
    return 0;
}

// Where a pane's records live: the database, its table and the client connection that reaches it.
struct ListSpec {
    uint32_t base, table, conn;
};

ListSpec listSpec(uint32_t pane)
{
    switch (pane) {
    case KELDGUI_NAVI_PANE_CLIPS: return {KELD_COM_BASE_ID, tClips, KELDACM_CONN_CONTENT};
    case KELDGUI_NAVI_PANE_MATERIALS: return {KELD_COM_BASE_ID, tMaterials, KELDACM_CONN_CONTENT};
    case KELDGUI_NAVI_PANE_PROJECTS: return {KELD_COM_BASE_ID, tProjects, KELDACM_CONN_CONTENT};
    // The playlists live in another database and need the event connection; the other panes here
    // use the content database and its connection.
    case KELDGUI_NAVI_PANE_PLAYLISTS: return {KELD_EVM_BASE_ID, tPlaylists, KELDACM_CONN_EVENT};
    case KELDGUI_NAVI_PANE_CONTAINERS: return {KELD_COM_BASE_ID, tContainers, KELDACM_CONN_CONTENT};
    default: return {KELD_COM_BASE_ID, tDeletions, KELDACM_CONN_CONTENT};
    }
}

// The navigator pane has no list and gives null, which callers must test. The removable pane
// stands for its tape list, not for its schedule list.
KELDGUI_NAVI_LIST *listOf(KELDGUI_NAVI *n, uint32_t pane)
{
    switch (pane) {
    case KELDGUI_NAVI_PANE_CLIPS: return &n->clips;
    case KELDGUI_NAVI_PANE_MATERIALS: return &n->materials;
    case KELDGUI_NAVI_PANE_PROJECTS: return &n->projects;
    case KELDGUI_NAVI_PANE_PLAYLISTS: return &n->playlists;
    case KELDGUI_NAVI_PANE_CONTAINERS: return &n->containers;
    case KELDGUI_NAVI_PANE_DELETIONS: return &n->deletions;
    case KELDGUI_NAVI_PANE_REMOVABLE: return &n->volumes.tapes;
    default: return nullptr;
    }
}

void listOpen(KELDGUI_NAVI_LIST &l, CPWIND *w)
{
    l.window = w;
    const ListSpec s = listSpec(l.pane);
    // The list's address goes to the cursor as hook data, so the list must stay where it is until
    // listClose disposes the cursor. It does, being a member of the navigator's own block.
    l.cursor = NTM_CURS_NEW(s.base, s.table, kListCursor, link(l.navi->info, s.conn), listCursorHook,
                            reinterpret_cast<uintptr_t>(&l));
    // The pane stays open without its cursor. Its hook tests the cursor before it passes on a hit,
    // and selectedIds gives nothing.
    if (!l.cursor) CP_CORE_ERRORC("[NAV] no cursor for a pane", int32_t(s.table), "KELDGUI_COM_NAVI");
    // Hides the synchronize button from a user who may not modify containers; syncContainers tests
    // the same right again before it sends anything.
    if (l.pane == KELDGUI_NAVI_PANE_CONTAINERS &&
        !(rightsWord(l.navi->info, KELDACM_RIGHTS_CONTAINERS) & KELDGUI_NAVI_R_MODIFY))
        CP_ELEMENT_SETVIS(w, KELDGUI_NAVI_E_CONTAINER_SYNC, 0);
}

void listClose(KELDGUI_NAVI_LIST &l)
{
    // The view is detached while its cursor still exists, then the cursor goes. Clearing the
    // window makes layoutList pass this list over from then on.
    if (l.bound) NTM_UI_RV_DETTACH(&l.rv);
    l.bound = 0;
    if (l.cursor) NTM_CURS_DISPOSE(&l.cursor);
    l.window = nullptr;
}

/* ---- the clip pane ---------------------------------------------------------------------------- */

void deleteClips(KELDGUI_NAVI_LIST &l)
{
    const std::vector<uint32_t> rows = selectedRows(&l.rv);
    if (rows.empty() || !ask(KELDGUI_NAVI_STR_ASK_CLIPS)) return;
    NTM_CURS *c = l.cursor;
    std::vector<uint32_t> doomed;
    uint32_t kept = 0;
    // Ids are collected before the first delete is sent, since deleting can change the list and
    // make the remaining row numbers wrong. With three rows selected and one of them flagged, two
    // ids are deleted and the alert reports 1.
    for (uint32_t r : rows) {
        if (r >= NTM_CURS_RECORD_COUNT(c, 0)) continue;
        // Either of the two flags is enough to keep a clip.
        if (wordOf(c, fFlag, r) & (KELDGUI_NAVI_CLIP_KEEP | KELDGUI_NAVI_CLIP_KEEP2)) kept++;
        else doomed.push_back(NTM_CURS_RECORD_GET_ID(c, 0, r));
    }
    for (uint32_t id : doomed) KELDCOM_DELETE(id, KELDCOM_DELETE_F_CLIP, 0);
    keptAlert(kept, KELDGUI_NAVI_STR_KEPT_CLIP, KELDGUI_NAVI_STR_KEPT_CLIPS);
}

// Takes the clips with material links out of the list, one clip at a time.
void clipsWithoutMaterial(KELDGUI_NAVI_LIST &l)
{
    NTM_CURS *c = l.cursor;
    const uint32_t total = NTM_CURS_RECORD_COUNT(c, 0);
    if (!total) return;
    uint8_t title[256];
    text(title, KELDGUI_NAVI_STR_FIND_PROGRESS);
    CPWIND *progress = PROG_SETUP(title);
    NTM_CURS *links = NTM_CURS_NEW(KELD_COM_BASE_ID, tLinks, kLinkCursor, c->client, nullptr, 0);
    // Remembers which search filled the list. A different value later means that the rows have
    // been replaced, and the row numbers used here no longer apply.
    const uint32_t seq = c->seqId;
    uint32_t row = 0, done = 0;
    // Each pass yields to the rest of the program, so the cursor's existence, its search and the
    // row count are tested anew every time. If the link cursor could not be made, the loop does
    // not run and the list stays whole.
    while (links && _NTM_CURS_EXISTS(c) && c->seqId == seq && row < NTM_CURS_RECORD_COUNT(c, 0)) {
        // Stopping keeps what was done so far: clips already found to have material are out, and
        // the rest stay listed unchecked.
        if (CP_CORE_USER_ABORTED()) break;
        uint8_t name[256] = {0};
        NTM_CURS_FIELD_GET(c, 0, fName, row, name, 64);
        if (progress) {
            PROG_SETUP_BOX_TITLE(progress, name);
            PROG_DRAW(progress, total, done);
        }
        const uint32_t clip = NTM_CURS_RECORD_GET_ID(c, 0, row);
        NTM_QUERY *q = NTM_QUERY_BY_FIELD(&links->desc, fClip, &clip);
        // The last argument makes the query wait, so the count is that of this clip. A query that
        // fails counts as not linked, and the clip stays in the list.
        const bool linked = q && NTM_CURS_QUERY(links, q, 1) && NTM_CURS_RECORD_COUNT(links, 0) > 0;
        NTM_QUERY_DISPOSE(&q);
        // Other events can run during the wait. The test comes before the list or its rows are
        // touched again, because both may be gone with the window.
        if (!_NTM_CURS_EXISTS(c) || c->seqId != seq) break;
        // After a removal the next clip moves into the same row, so the row advances just when the
        // clip stays. With A, B, C and B linked: A stays, row 1; B goes and C becomes row 1; C
        // stays, row 2, and the loop ends with two records.
        if (linked) NTM_CURS_DATA_REMOVE_ONE(c, 0, row);
        else row++;
        // Counts the clips looked at, removed or not, so the progress runs up to `total`, which
        // was taken before rows began to go.
        done++;
        if (l.bound) N_RV_SETMAX(&l.rv, NTM_CURS_RECORD_COUNT(c, 0));
        CP_CORE_YIELD_TO_ALL();
    }
    if (links) NTM_CURS_DISPOSE(&links);
    if (progress) PROG_EXIT(progress);
    // Announces the shortened list once at the end, and not at all when a new search has taken
    // over or the cursor is gone.
    if (_NTM_CURS_EXISTS(c) && c->seqId == seq) _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, c->recordCount, 0);
}

uint32_t clipHit(KELDGUI_NAVI_LIST &l, int16_t index)
{
    KELDACM_CLIENT_INFO *info = l.navi->info;
    switch (index) {
    case KELDGUI_NAVI_E_CLIP_ONE_VIEW: {
        const std::vector<uint32_t> ids = selectedIds(l);
        // One view for the whole selection: 2 is KELDGUI_CLIP_VIEW_F_LIST and the last value is
        // KELDGUI_CLIP_VIEW_NO_POSITION. Three selected clips open one window with a list of
        // three, while the next button opens three windows.
        if (!ids.empty()) KELDGUI_HANDLERS_CLIP_VIEW_EXT2(ids.data(), uint32_t(ids.size()), info, 2, 0xFFFFFFFFu);
        return 1;
    }
    case KELDGUI_NAVI_E_CLIP_VIEWS:
        for (uint32_t id : selectedIds(l)) KELDGUI_HANDLERS_CLIP_VIEW_EXT2(&id, 1, info, 0, 0xFFFFFFFFu);
        return 1;
    case KELDGUI_NAVI_E_CLIP_DROPTARGET: {
        const std::vector<uint32_t> ids = selectedIds(l);
        if (!ids.empty()) KELD_UTIL_SEND_TO_DROPTARGET(ids.data(), uint32_t(ids.size()), KELD_GUI_THING_CLIP);
        return 1;
    }
    case KELDGUI_NAVI_E_CLIP_NO_MATERIAL: clipsWithoutMaterial(l); return 1;
    case KELDGUI_NAVI_E_CLIP_TODAY: clipsOfDay(l.cursor, 0); return 1;
    case KELDGUI_NAVI_E_CLIP_YESTERDAY: clipsOfDay(l.cursor, -1); return 1;
    case KELDGUI_NAVI_E_CLIP_ALL: runAll(l.cursor); return 1;
    // 0 means not handled, and the pane's hook then passes the message to the standard handler.
    default: return 0;
    }
}

/* ---- the material pane ------------------------------------------------------------------------ */

constexpr uint16_t kStatusRadios[] = {KELDGUI_NAVI_E_MEDIA_TRANSCODING, KELDGUI_NAVI_E_MEDIA_ARCHIVED,
                                      KELDGUI_NAVI_E_MEDIA_MISSING, KELDGUI_NAVI_E_MEDIA_FLUSHED,
                                      KELDGUI_NAVI_E_MEDIA_ALL};

void radiosOff(CPWIND *w, uint16_t except)
{
    // Sets all radios in one pass, so at most one is left on. 0 is no radio's index, so passing it
    // turns all of them off.
    for (uint16_t r : kStatusRadios) CP_ELEMENT_SETVAL(w, r, r == except ? 1 : 0);
}

void deleteMaterials(KELDGUI_NAVI_LIST &l, bool now)
{
    if (!(rightsWord(l.navi->info, KELDACM_RIGHTS_MATERIALS) & KELDGUI_NAVI_R_DELETE)) return;
    NTM_CURS *c = l.cursor;
    std::vector<uint32_t> doomed;
    // The immediate delete takes flagged materials too. The normal delete leaves them out without
    // an alert, unlike the clip pane, and does nothing at all when no other material is selected.
    for (uint32_t r : selectedRows(&l.rv))
        if (r < NTM_CURS_RECORD_COUNT(c, 0) && (now || !(wordOf(c, fFlag, r) & KELDGUI_NAVI_MEDIA_KEEP)))
            doomed.push_back(NTM_CURS_RECORD_GET_ID(c, 0, r));
    if (doomed.empty()) return;
    uint32_t mode = KELDGUI_NAVI_DEL_MEDIA_NOW;
    if (!now) {
        // The answers choose how far the delete reaches. No to the first question gives the ONLY
        // mode and skips the second question; yes and then no gives the plain mode; yes twice
        // gives the ALL mode. The chosen mode then holds for every selected material.
        if (!ask(KELDGUI_NAVI_STR_ASK_MEDIA)) mode = KELDGUI_NAVI_DEL_MEDIA_ONLY;
        else mode = ask(KELDGUI_NAVI_STR_ASK_MEDIA_MORE) ? KELDGUI_NAVI_DEL_MEDIA_ALL : KELDGUI_NAVI_DEL_MEDIA;
    }
    for (uint32_t id : doomed) KELDCOM_DELETE(id, mode, 0);
}

// Clips offered to a material are those whose FLAG lacks bit 4: the filter
// leaves out (non-zero) those that have it.
int32_t notAttachableClip(NTM_CURS *c, uint32_t row, uint32_t)
{
    return (wordOf(c, fFlag, row) & KELDGUI_NAVI_CLIP_NOT_ATTACHABLE) ? 1 : 0;
}

void attachMaterials(KELDGUI_NAVI_LIST &l)
{
    KELDACM_CLIENT_INFO *info = l.navi->info;
    // Attaching counts as creating on the clip side, so the clips' right is tested here and not
    // the materials'.
    if (!(rightsWord(info, KELDACM_RIGHTS_CLIPS) & KELDGUI_NAVI_R_CREATE)) return;
    for (uint32_t material : selectedIds(l)) {
        uint32_t clip = 0;
        // The picker opens once for each selected material. A cancelled choice, or one without a
        // clip, ends the whole run; materials attached before it stay attached.
        if (KELD_UTIL_TABRECORD_SELECT(KELD_COM_BASE_ID, tClips, KELD_UTIL_TABRECORD_CURS_FLAGS,
                                       link(info, KELDACM_CONN_CONTENT), &clip, notAttachableClip, 0) != 1 ||
            !clip)
            return;
        KELDCOM_ATTACH_MATERIAL(material, clip);
    }
}

uint32_t materialHit(KELDGUI_NAVI_LIST &l, int16_t index)
{
    CPWIND *w = l.window;
    // Runs parallel to kStatusRadios and must keep its order and length. The last entry, 0,
    // belongs to the All radio and makes materialsBy search without a key.
    const uint32_t statuses[] = {kStatusTranscoding, kStatusArchived, kStatusMissing, kStatusFlushed, 0};
    for (size_t i = 0; i < std::size(kStatusRadios); i++)
        if (index == kStatusRadios[i]) {
            radiosOff(w, kStatusRadios[i]);
            // A status and the flag are separate searches, so choosing a radio also turns the flag
            // box off, just as the flag box turns the radios off.
            CP_ELEMENT_SETVAL(w, KELDGUI_NAVI_E_MEDIA_FLAGGED, 0);
            materialsBy(l.cursor, statuses[i], false);
            return 1;
        }
    switch (index) {
    case KELDGUI_NAVI_E_MEDIA_FLAGGED:
        radiosOff(w, 0);
        // Turned on, the box searches for flagged materials at once. Turned off, it just empties
        // the query and starts no search.
        if (CP_ELEMENT_FLIP(w, KELDGUI_NAVI_E_MEDIA_FLAGGED)) materialsBy(l.cursor, 0, true);
        else clearedQuery(l.cursor);
        return 1;
    case KELDGUI_NAVI_E_MEDIA_DELETE_NOW: deleteMaterials(l, true); return 1;
    case KELDGUI_NAVI_E_MEDIA_SYNC:
    case KELDGUI_NAVI_E_MEDIA_SYNC_FULL:
        for (uint32_t id : selectedIds(l))
            KELDCOM_SYNCHRONIZE_MATERIAL(id, index == KELDGUI_NAVI_E_MEDIA_SYNC ? 0 : kSyncFull);
        return 1;
    case KELDGUI_NAVI_E_MEDIA_ATTACH: attachMaterials(l); return 1;
    default: return 0;
    }
}

/* ---- projects and playlists -------------------------------------------------------------------- */

void dragThings(KELDGUI_NAVI_LIST &l, uint32_t type)
{
    // Gathers the selected records into one block and drags it as a single flavour entry; the
    // number of things follows from the block's size.
    std::vector<KELD_GUI_DROPPED_THING> things;
    NTM_CURS *c = l.cursor;
    for (uint32_t r : selectedRows(&l.rv)) {
        if (r >= NTM_CURS_RECORD_COUNT(c, 0)) continue;
        KELD_GUI_DROPPED_THING t;
        // Clears the whole record, so that unused name bytes and any padding go out as zeros.
        std::memset(&t, 0, sizeof t);
        t.type = type;
        t.id = NTM_CURS_RECORD_GET_ID(c, 0, r);
        // One byte less than the field is asked for, so the last one stays zero; the length byte
        // is then held to 63 to agree with the text.
        NTM_CURS_FIELD_GET(c, 0, fName, r, t.name, sizeof t.name - 1);
        if (t.name[0] > 63) t.name[0] = 63;
        things.push_back(t);
    }
    if (things.empty()) return;
    // Swaps the whole block in place, so it comes after the last record is filled; type and id
    // must not be read from it afterwards.
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    CPDD_FLAVOR entry;
    std::memset(&entry, 0, sizeof entry);
    entry.flavor = KELD_GUI_FLAVOR_THINGS;
    // Points into the vector, which therefore has to stay alive and unchanged until CP_DRAG
    // returns.
    entry.data = reinterpret_cast<uintptr_t>(things.data());
    entry.size = uint32_t(things.size() * sizeof(KELD_GUI_DROPPED_THING));
    CP_DRAG(l.window, l.rv.element, &entry, 1, nullptr, nullptr, 0);
}

// A click in a project or playlist list: sorting and selecting as the
// record view does, a double click opens, a drag carries 'fdrg' things.
uint32_t thingListClick(KELDGUI_NAVI_LIST &l)
{
    // The callback is a plain function that receives just the view, so the list reaches it through
    // this static. It is set for the length of one call and cleared after it, which holds because
    // the code runs on one thread.
    static KELDGUI_NAVI_LIST *sDragging;
    sDragging = &l;
    uint16_t column = 0;
    const uint32_t r = N_RV_HANDLE_EXTENDED(
        &l.rv, NTM_UI_RV_SORT,
        [](N_RV *rv) {
            // Comparing the view keeps a callback for another list from dragging this one's rows.
            if (sDragging && &sDragging->rv == rv && CP_DRAG_TEST_DRAG_START(rv->window, rv->element))
                dragThings(*sDragging, sDragging->pane == KELDGUI_NAVI_PANE_PROJECTS ? KELD_GUI_THING_PROJECT
                                                                                       : KELD_GUI_THING_PLAYLIST);
        },
        &column);
    sDragging = nullptr;
    // Sorting, selecting and dragging are finished by now. The click counts as handled on every
    // path, so the record view does not get it a second time.
    if (r != N_RV_R_OPEN) return 1;
    // A double click opens one thing: the first selected row when several are selected.
    const std::vector<uint32_t> ids = selectedIds(l);
    if (ids.empty()) return 1;
    if (l.pane == KELDGUI_NAVI_PANE_PROJECTS) {
        KELDGUI_HANDLERS_TLE_VIEW(ids[0], l.navi->info);
    } else if (CPWIND *p = KELDGUI_HANDLERS_PLST_WIND_NEW(nullptr, 0)) {
        KELDGUI_HANDLERS_PLST_WIND_OPEN(p, ids[0], 1);
    }
    return 1;
}

/* ---- containers and deletions ------------------------------------------------------------------ */

void deleteContainers(KELDGUI_NAVI_LIST &l)
{
    if (!(rightsWord(l.navi->info, KELDACM_RIGHTS_CONTAINERS) & KELDGUI_NAVI_R_DELETE)) return;
    const std::vector<uint32_t> rows = selectedRows(&l.rv);
    if (rows.empty() || !ask(KELDGUI_NAVI_STR_ASK_CONTAINERS)) return;
    NTM_CURS *c = l.cursor;
    uint32_t kept = 0;
    // Marking moves later records down: from the last row up.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        if (*r >= NTM_CURS_RECORD_COUNT(c, 0)) continue;
        // A flagged container is counted and stays unmarked. The others are marked here and
        // deleted together by the one call after the loop.
        if (wordOf(c, fFlag, *r) & KELDGUI_NAVI_CONTAINER_KEEP) kept++;
        else NTM_CURS_RECORD_DELETE(c, *r, 0);
    }
    NTM_CURS_DELETED_DELETE(c, 0);
    keptAlert(kept, KELDGUI_NAVI_STR_KEPT_CONTAINER, KELDGUI_NAVI_STR_KEPT_CONTAINERS);
}

void syncContainers(KELDGUI_NAVI_LIST &l)
{
    if (!(rightsWord(l.navi->info, KELDACM_RIGHTS_CONTAINERS) & KELDGUI_NAVI_R_MODIFY)) return;
    for (uint32_t id : selectedIds(l)) {
        uint8_t word[4];
        // The id travels with its high byte first, whatever the machine's order: 0x01020304 is
        // sent as 01 02 03 04. Each container gets a message of its own.
        CORE_PUT_BE32(word, id);
        KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_SYNC_CONTAINERS, word, sizeof word, nullptr, 0, 0);
    }
}

// A record of another table deleted through a cursor of its own (made on
// first need); 1 when the server took the delete.
bool deleteRecord(NTM_CURS **c, uint32_t base, uint32_t table, CLS_CLIENT *client, uint32_t id)
{
    // The cursor is left in the caller's variable, so further rows of the same kind reuse it, and
    // the caller disposes it at the end.
    if (!*c) *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, client, nullptr, 0);
    if (!*c) return false;
    // Each step runs just when the one before it worked: fetch the record, make sure that exactly
    // one came, mark it, then delete with the waiting form. A record that is already gone gives
    // false, and its MADE row therefore stays.
    return NTM_CURS_FETCH_BY_ID(*c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(*c, 0) == 1 &&
           NTM_CURS_RECORD_DELETE(*c, 0, 0) && NTM_CURS_DELETED_DELETE(*c, 1);
}

// Deletes the things that the selected MADE rows point to, each in its own way and waiting for the
// answer, and then the rows whose thing went. A row whose delete was refused stays and can be
// tried again.
void deleteMarked(KELDGUI_NAVI_LIST &l)
{
    KELDACM_CLIENT_INFO *info = l.navi->info;
    if (!(rightsWord(info, KELDACM_RIGHTS_MATERIALS) & KELDGUI_NAVI_R_DELETE)) return;
    const std::vector<uint32_t> rows = selectedRows(&l.rv);
    if (rows.empty() || !ask(KELDGUI_NAVI_STR_ASK_DELETIONS)) return;
    NTM_CURS *c = l.cursor;
    NTM_CURS *containers = nullptr, *references = nullptr, *scripts = nullptr;
    struct Row {
        uint32_t flavour, from, row;
    };
    std::vector<Row> marked;
    // Kind and id are copied out first, so the loop below does not have to read the list again
    // while deletes are under way.
    for (uint32_t r : rows)
        if (r < NTM_CURS_RECORD_COUNT(c, 0)) marked.push_back({wordOf(c, fFlav, r), wordOf(c, fFrom, r), r});
    std::vector<uint32_t> gone;   // rows of MADE whose thing went
    CU_SET(4);
    for (const Row &m : marked) {
        bool done = false;
        switch (m.flavour) {
        case KELD_GUI_THING_MATERIAL:
            // Asks for the answer and counts just the result 1 as done; without the wait flag
            // there would be no answer to decide on.
            done = KELDCOM_DELETE(m.from, KELDGUI_NAVI_DEL_MEDIA_ALL, KELDACM_IMC_F_WAIT) == 1;
            break;
        case KELD_GUI_THING_CONTAINER:
            done = deleteRecord(&containers, KELD_COM_BASE_ID, tContainers, c->client, m.from);
            break;
        case CP_FOURCC("reff"):
            done = deleteRecord(&references, KELD_COM_BASE_ID, tReferences, c->client, m.from);
            break;
        case KELD_GUI_THING_PROJECT:
            // The same table code as the project list, but in the batch database and over the
            // batch connection.
            done = deleteRecord(&scripts, KELD_BAM_BASE_ID, tProjects, link(info, KELDACM_CONN_BATCH), m.from);
            break;
        // Goes on with the next row; neither the thing nor its row is touched.
        default: continue;   // rows of other kinds stay
        }
        if (done) gone.push_back(m.row);
        // The window can be closed during a wait. The list's cursor is then gone, and with it the
        // client the next delete would use, so the loop ends.
        if (!_NTM_CURS_EXISTS(c)) break;
    }
    CU_RESET();
    // The cursor is tested before the list is read, because the list goes with the navigator when
    // its window closes.
    if (_NTM_CURS_EXISTS(c) && l.cursor == c) {
        std::sort(gone.begin(), gone.end());
        // From the highest row down, so that a removal does not shift the rows still to come: 2, 5
        // and 7 go as 7, 5, 2.
        for (auto r = gone.rbegin(); r != gone.rend(); ++r) NTM_CURS_RECORD_DELETE(c, *r, 0);
        NTM_CURS_DELETED_DELETE(c, 0);
    }
    // Runs even when the window has gone, since these cursors are local; those that were not
    // needed are still null.
    for (NTM_CURS **x : {&containers, &references, &scripts})
        if (*x) NTM_CURS_DISPOSE(x);
}

/* ---- every list pane --------------------------------------------------------------------------- */

uint32_t paneHit(KELDGUI_NAVI_LIST &l, int16_t index)
{
    // Handles the buttons that belong to one pane alone. The hook comes here after the record view
    // has declined the event; 0 sends it on to the standard handler.
    switch (l.pane) {
    case KELDGUI_NAVI_PANE_CLIPS: return clipHit(l, index);
    case KELDGUI_NAVI_PANE_MATERIALS: return materialHit(l, index);
    case KELDGUI_NAVI_PANE_CONTAINERS:
        if (index == KELDGUI_NAVI_E_CONTAINER_SYNC) {
            syncContainers(l);
            return 1;
        }
        return 0;
    case KELDGUI_NAVI_PANE_DELETIONS:
        if (index == KELDGUI_NAVI_E_DELETIONS_COLLECT) {
            KELDCOM_COLLECT_GARBAGE(0, 0, 0);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

// The Delete button, where the pane deletes instead of the record view.
bool paneDeletes(KELDGUI_NAVI_LIST &l)
{
    // True means that the pane has dealt with the button, even when a right, an empty selection or
    // the user stopped the delete. The record view must not then delete on its own. Projects and
    // playlists give false and leave it to the record view.
    switch (l.pane) {
    case KELDGUI_NAVI_PANE_CLIPS: deleteClips(l); return true;
    case KELDGUI_NAVI_PANE_MATERIALS:
        if (!selectedRows(&l.rv).empty()) deleteMaterials(l, false);
        return true;
    case KELDGUI_NAVI_PANE_CONTAINERS: deleteContainers(l); return true;
    case KELDGUI_NAVI_PANE_DELETIONS: deleteMarked(l); return true;
    default: return false;
    }
}

// The cursor of the selected pane (the tape list in the removable pane).
NTM_CURS *selectedCursor(KELDGUI_NAVI *n)
{
    if (!n->panes) return nullptr;
    KELDGUI_NAVI_LIST *l = listOf(n, CP_PANE_GET_SELECTED(n->panes));
    return l ? l->cursor : nullptr;
}

void exchange(KELDGUI_NAVI *n, int16_t msg)
{
    // Works on the selected pane's table. The navigator pane has no cursor, so import and export
    // do nothing there.
    NTM_CURS *c = selectedCursor(n);
    if (!c) return;
    if (msg == CP_WM_EXPORT) {
        // Export needs the right to browse the table, import the right to create in it. Export
        // reads through the list's cursor, while import takes just its database, table and client.
        if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_BROWSE)) NTM_EXCHANGE_EXPORT(c, 0, nullptr, 0, 0, 1);
    } else if (NTM_CURS_GET_ACTION_ACCESS(c, NTM_CURS_ACTION_CREATE)) {
        NTM_EXCHANGE_IMPORT(c->baseId, c->desc.d.tableId, c->client, nullptr, 0, 0);
    }
}

/* ---- the navigator pane ------------------------------------------------------------------------ */

// The project element fills the navigator pane (host element 1).
void fitElement(KELDGUI_NAVI *n)
{
    CP_RECT area;
    // Called both when the element is made and when the window is sized, so either may come before
    // everything is in place; it then does nothing and the later call does the fitting.
    if (!n->element || !n->navigatorPane || !n->panes || !CP_PANE_GET_POS(n->panes, &area)) return;
    CP_ELEMENT_SETPOS_EXTENDED(n->navigatorPane, 1, &area, 0);
    KELD_GUI_COM_PROJECT_ELEMENT_RESIZE(n->element, &area);
}

uint32_t navigatorPaneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *n = static_cast<KELDGUI_NAVI *>(user);
    switch (msg) {
    case CP_WM_INIT:
        // Set before the element is made, because fitElement needs both this window and the
        // element.
        n->navigatorPane = w;
        // The owner hook answers nothing: the navigator leaves every message to the element.
        n->element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, 1, KELD_COM_ROOT_PROJECT, n->info,
                                                      KELDGUI_NAVI_ELEMENT_OPTIONS, nullptr, 0);
        if (n->element) fitElement(n);
        break;
    case CP_WM_KILLBEGIN:
        // The element goes at the start of the closing, while its window still exists; the cleared
        // pointers then keep fitElement and the menu code away.
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&n->element);
        n->navigatorPane = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Whether the user's rights gave the window this pane.
bool hasPane(const KELDGUI_NAVI *n, uint32_t id)
{
    // Looks at the panes really added. paneDef knows all eight, including those the user was not
    // given.
    for (uint16_t i = 0; n->panes && i < n->panes->count; i++)
        if (n->panes->panes[i].paneID == id) return true;
    return false;
}

bool navigatorSelected(KELDGUI_NAVI *n)
{
    return n->panes && CP_PANE_GET_SELECTED(n->panes) == KELDGUI_NAVI_PANE_NAVIGATOR;
}

/* ---- layout ------------------------------------------------------------------------------------ */

// Moves an element's rectangle by dx, keeping its size; none when missing.
void shiftElement(CPWIND *w, uint16_t index, int16_t dx)
{
    CP_RECT r;
    // The element is looked up first, so a column may name elements that are missing, such as
    // buttons removed for lack of a right.
    if (!w || !CP_ELEMENT_FIND_BY_INDEX(w->elements, index) || !CP_ELEMENT_GETPOS(w, index, &r)) return;
    r.left = int16_t(r.left + dx);
    r.right = int16_t(r.right + dx);
    CP_ELEMENT_SETPOS_EXTENDED(w, index, &r, 0);
}

// A list pane: the column of controls ends 8 inside the right edge, the
// list fills the rest less its margins.
void layoutList(CPWIND *w, const CP_RECT &area, const std::vector<uint16_t> &column)
{
    // No window means that the user was not given this pane or that it has closed.
    if (!w) return;
    CP_RECT list;
    if (!CP_ELEMENT_GETPOS(w, KELDGUI_NAVI_E_LIST, &list)) return;
    int16_t right = int16_t(area.right - 21);
    if (!column.empty()) {
        CP_RECT lead;
        if (CP_ELEMENT_GETPOS(w, column[0], &lead)) {
            // `lead` keeps the old position, so adding dx gives the new one. With area.right 900
            // and the first control at 700 to 860, dx is 900 - 8 - 860 = 32; the control moves to
            // 732 to 892 and the list ends at 700 + 32 - 28 = 704.
            const int16_t dx = int16_t(area.right - 8 - lead.right);
            for (uint16_t e : column) shiftElement(w, e, dx);
            right = int16_t(lead.left + dx - 28);
        }
    }
    list.top = int16_t(area.top + 6);
    list.left = int16_t(area.left + 4);
    list.bottom = int16_t(area.bottom - 20);
    list.right = right;
    CP_ELEMENT_SETPOS_EXTENDED(w, KELDGUI_NAVI_E_LIST, &list, 0);
}

std::vector<uint16_t> columnOf(uint32_t pane)
{
    // The first index is the control that layoutList aligns to the edge; the others move by the
    // same distance, so their order does not matter. The numbers are element indexes of the panes'
    // item lists and must change with them.
    switch (pane) {
    case KELDGUI_NAVI_PANE_CLIPS: return {11, 19, 9, 10, 12, 13, 14, 15, 16, 17, 18, 20};
    case KELDGUI_NAVI_PANE_MATERIALS: return {18, 19, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    case KELDGUI_NAVI_PANE_CONTAINERS:
    case KELDGUI_NAVI_PANE_DELETIONS: return {8};
    default: return {};
    }
}

}  // namespace

/* ---- public ------------------------------------------------------------------------------------ */

uint32_t KELDGUI_COM_NAVI_PANES(uint32_t rights, uint32_t *panes)
{
    // `panes` must have room for all eight ids. Rights 0x9 give navigator, clips, materials (0x1)
    // and projects (0x8), in table order, and a result of 4.
    uint32_t n = 0;
    for (const PaneDef &p : kPanes)
        if (!p.right || (rights & p.right)) panes[n++] = p.id;
    return n;
}

// Turns the user's rights into record view options, and so into the buttons a list shows. Some
// panes grant each button by its own right, others all three by one test: a user who may modify
// materials gets 0x1623 | 0x4C = 0x166F. The actions written in this code test their rights again
// where they need one.
uint32_t KELDGUI_COM_NAVI_LIST_OPTIONS(uint32_t pane, const KELDACM_CLIENT_INFO *info, int32_t schedule)
{
    const auto has = [info](uint32_t word, uint32_t bit) { return (rightsWord(info, word) & bit) != 0; };
    const bool super = superUser(info);
    uint32_t o = kBaseList;
    // Each right gives its own button. With orSuper the super user gets all three whatever the
    // rights word says.
    const auto byRights = [&](uint32_t word, bool orSuper) {
        if (has(word, KELDGUI_NAVI_R_MODIFY) || (orSuper && super)) o |= N_RV_O_FOURTH;
        if (has(word, KELDGUI_NAVI_R_CREATE) || (orSuper && super)) o |= N_RV_O_ADD;
        if (has(word, KELDGUI_NAVI_R_DELETE) || (orSuper && super)) o |= N_RV_O_REMOVE;
    };
    switch (pane) {
    case KELDGUI_NAVI_PANE_CLIPS: byRights(KELDACM_RIGHTS_CLIPS, false); break;
    case KELDGUI_NAVI_PANE_MATERIALS:
        if (has(KELDACM_RIGHTS_MATERIALS, KELDGUI_NAVI_R_MODIFY)) o |= kEditAll;
        break;
    case KELDGUI_NAVI_PANE_PROJECTS:
        o |= N_RV_O_GROWBOX;
        byRights(KELDACM_RIGHTS_PROJECTS, true);
        break;
    case KELDGUI_NAVI_PANE_PLAYLISTS:
        o |= N_RV_O_GROWBOX;
        if (has(KELDACM_RIGHTS_PLAYLISTS, KELDGUI_NAVI_R_MODIFY) || super) o |= kEditAll;
        break;
    case KELDGUI_NAVI_PANE_CONTAINERS:
        // Stricter than the playlists: containers need the modify right and the super user
        // together, where playlists accept either.
        if (has(KELDACM_RIGHTS_CONTAINERS, KELDGUI_NAVI_R_MODIFY) && super) o |= kEditAll;
        break;
    case KELDGUI_NAVI_PANE_REMOVABLE:
        // Replaces the base set instead of adding to it, so these lists have no third button. The
        // schedule list gets no edit buttons at all.
        o = N_RV_O_HBAR | N_RV_O_MULTI | N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_SORTARROWS;
        if (!schedule) byRights(KELDACM_RIGHTS_CLIPS, false);
        break;
    case KELDGUI_NAVI_PANE_DELETIONS:
        if (has(KELDACM_RIGHTS_MATERIALS, KELDGUI_NAVI_R_DELETE)) o |= N_RV_O_REMOVE;
        break;
    default: break;
    }
    return o;
}

KELDGUI_NAVI *KELDGUI_COM_NAVI_GET(CPWIND *w)
{
    // Existence is tested before the window is read, so a pointer kept from a closed window gives
    // null here.
    if (!CP_WIND_EXISTS(w) || w->classID != KELDGUI_NAVI_CLASS) return nullptr;
    // The pane container keeps the window's own hook while it holds panes.
    if (w->hook != _KELDGUI_COM_NAVI_HOOK && w->savedHook != _KELDGUI_COM_NAVI_HOOK) return nullptr;
    return static_cast<KELDGUI_NAVI *>(w->userData);
}

int32_t KELDGUI_COM_NAVI_NEW(KELDACM_CLIENT_INFO *info)
{
    // The smart-bin filter editor's lists, opened once for every navigator.
    if (!KELDCOM_SBIN_GUI_PROPS_CURSOR()) KELDCOM_SBIN_GUI_PROPS_INIT(nullptr, 0);
    auto *n = static_cast<KELDGUI_NAVI *>(MEM_NEW_PTR(sizeof(KELDGUI_NAVI), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!n) {
        CP_CORE_ERRORC("[NAV] no memory for a navigator", -108, "KELDGUI_COM_NAVI_NEW");
        return 0;
    }
    // The block comes from MEM_NEW_PTR as plain memory, so the object is constructed in place. For
    // the same reason it is destroyed by hand and released with MEM_DISPOSE_PTR, not with delete.
    new (n) KELDGUI_NAVI{};
    n->info = info;
    // The back pointers and pane ids are filled in before the window is made: its init message
    // adds the panes, and their hooks read both at once to open their cursors.
    for (KELDGUI_NAVI_LIST *l : {&n->clips, &n->projects, &n->materials, &n->containers, &n->playlists,
                                 &n->deletions, &n->volumes.tapes, &n->volumes.schedule})
        l->navi = n;
    const uint32_t panes[] = {KELDGUI_NAVI_PANE_CLIPS,      KELDGUI_NAVI_PANE_PROJECTS,  KELDGUI_NAVI_PANE_MATERIALS,
                              KELDGUI_NAVI_PANE_CONTAINERS, KELDGUI_NAVI_PANE_PLAYLISTS, KELDGUI_NAVI_PANE_DELETIONS};
    for (uint32_t p : panes) listOf(n, p)->pane = p;
    n->volumes.tapes.pane = n->volumes.schedule.pane = KELDGUI_NAVI_PANE_REMOVABLE;
    CPWIND *w = CP_WIND_NEW_EXT(KELDGUI_NAVI_DLOG, KELDGUI_NAVI_FLAGS, _KELDGUI_COM_NAVI_HOOK, n, 0, nullptr,
                                KELDGUI_NAVI_CLASS);
    // Without a window no closing message will come to free the navigator, so it is freed here.
    // Once the window exists, its killed message does that.
    if (!w) {
        n->~KELDGUI_NAVI();
        MEM_DISPOSE_PTR(reinterpret_cast<void **>(&n));
        CP_CORE_ERRORC("[NAV] the navigator window cannot be made", int32_t(KELDGUI_NAVI_DLOG), "KELDGUI_COM_NAVI_NEW");
        return 0;
    }
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELDGUI_NAVI_CLASS, nullptr);
    uint8_t title[256];
    text(title, KELDGUI_NAVI_STR_TITLE);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    // The size rule is set before the window is shown, so that it can take part in the first
    // layout.
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_KELDGUI_COM_NAVI_SIZE));
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void KELDGUI_COM_NAVI_AT_LOGON(void)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    // Both the user's wish and the permission are needed. The window is then opened through the
    // Specials menu's handler, the same path as a choice from the menu.
    if (!ctx || !(ctx->settings.options[1] & kOpenAtLogon) || !(ctx->settings.uiMasks[0] & kNavigatorAllowed)) return;
    KELDGUI_SPECIALS_MENU_HANDLE(0, KELDCLM_GET_CURRENT_INFO(), KELDGUI_NAVI_CLASS);
}

int32_t KELDGUI_COM_NAVI_QUERY_DIRTY(CPWIND *window)
{
    KELDGUI_NAVI *n = KELDGUI_COM_NAVI_GET(window);
    uint8_t dirty = 0;
    // Changes count just while the navigator pane is selected. A property the element cannot give
    // leaves the result 0, meaning nothing to save.
    return n && navigatorSelected(n) && n->element &&
           KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(n->element, KELD_GUI_COM_PROJECT_P_DIRTY, &dirty) && dirty;
}

int32_t _KELDGUI_COM_NAVI_PANE_CLIP_HOOK(NTM_CURS *c, uint32_t row)
{
    // The destination's properties block, in the station's order.
    uint32_t first = 0;
    NTM_CURS_FIELD_GET(c, 0, fData, row, &first, sizeof first);
    // Non-zero for each value except 12; a field the call does not fill reads 0 and so is not left
    // out.
    return first != kDestinationLeftOut;
}

// Runs the window's life: init adds the panes the rights allow, the View messages list and switch
// them, and the closing messages take everything down in two steps. Other messages, and some of
// these afterwards, go to the standard handler. `user` is the navigator, which this hook frees.
uint32_t _KELDGUI_COM_NAVI_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *n = static_cast<KELDGUI_NAVI *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        n->window = w;
        n->panes = CP_PANE_NEW(w, 1, nullptr, kPaneContainerOptions);
        // The window then stays without panes; the other messages test for that.
        if (!n->panes) break;
        const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        uint32_t ids[std::size(kPanes)];
        const uint32_t count = KELDGUI_COM_NAVI_PANES(ctx ? ctx->settings.uiMasks[3] : 0, ids);
        for (uint32_t i = 0; i < count; i++) {
            const PaneDef *p = paneDef(ids[i]);
            uint8_t tab[256];
            text(tab, p->title);
            const CP_WIND_HOOK hook = p->id == KELDGUI_NAVI_PANE_NAVIGATOR ? navigatorPaneHook
                                      : p->id == KELDGUI_NAVI_PANE_REMOVABLE ? _KELDGUI_COM_NAVI_VOLUMES_HOOK
                                                                             : _KELDGUI_COM_NAVI_LIST_HOOK;
            KELDGUI_NAVI_LIST *l = listOf(n, p->id);
            // Must match the cast in the hook chosen above: the navigator and removable hooks
            // expect the navigator, the list hook its own list. The wrong pointer would compile,
            // since all of them pass through void.
            void *data = p->id == KELDGUI_NAVI_PANE_NAVIGATOR || p->id == KELDGUI_NAVI_PANE_REMOVABLE
                             ? static_cast<void *>(n)
                             : static_cast<void *>(l);
            CP_PANE_ADD(n->panes, tab, p->id, p->ditl, 0, hook, data);
        }
        CP_PANE_SELECT(n->panes, KELDGUI_NAVI_PANE_NAVIGATOR, 1);
        break;
    }
    case int16_t(KELD_APPL_WM_VIEW_SETUP): {
        if (!n->panes) return 1;
        const uint32_t selected = CP_PANE_GET_SELECTED(n->panes);
        // Goes through the panes really added, so the menu offers just those the user was given,
        // with the selected one marked.
        for (uint16_t i = 0; i < n->panes->count; i++) {
            const PaneDef *p = paneDef(n->panes->panes[i].paneID);
            if (!p) continue;
            uint8_t t[256];
            text(t, p->title);
            KELD_APPL_MENU_VIEW_ITEM_APPEND(t, p->id, p->id == selected);
        }
        if (selected == KELDGUI_NAVI_PANE_NAVIGATOR && n->element) {
            // A separator, then the project element's own items, which belong to the menu just
            // while its pane is selected.
            KELD_APPL_MENU_VIEW_ITEM_APPEND(reinterpret_cast<const uint8_t *>("\x01-"), 0, 0);
            KELD_GUI_COM_PROJECT_MENU_VIEW_SETUP(n->element);
        }
        return 1;
    }
    case int16_t(KELD_APPL_WM_VIEW_CHOSEN): {
        if (!n->panes) return 1;
        const uint32_t code = uint32_t(b);
        // A code from the pane table selects that pane if the window has it and it is not selected
        // yet. Any other code is offered to the project element, and the window is redrawn when
        // the element accepts it.
        if (paneDef(code)) {
            if (CP_PANE_GET_SELECTED(n->panes) != code && hasPane(n, code)) CP_PANE_SELECT(n->panes, int32_t(code), 1);
        } else if (n->element && KELD_GUI_COM_PROJECT_MENU_VIEW_HANDLE(n->element, code)) {
            CP_WIND_REFRESH(w);
        }
        return 1;
    }
    case CP_WM_SAVE:
        if (navigatorSelected(n) && n->element) {
            // A search bin shown unsaved is this station's until saved: kept, it survives the log-off.
            KELD_GUI_COM_PROJECT_ELEMENT_KEEP_BIN(n->element);
            // Cleared after the bin has been kept; from then on KELDGUI_COM_NAVI_QUERY_DIRTY
            // reports nothing to save.
            const uint8_t clean = 0;
            KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(n->element, KELD_GUI_COM_PROJECT_P_DIRTY, &clean);
        }
        return 1;
    case CP_WM_EXPORT:
    case CP_WM_IMPORT: exchange(n, msg); return 1;
    case CP_WM_CLOSE: CP_WIND_KILL(w); return 1;
    case CP_WM_KILLBEGIN:
        // The panes go while the navigator and its lists still exist, because the panes' own hooks
        // close their cursors in them. The pointer is then cleared for the messages that may still
        // come.
        if (n->panes) CP_PANE_KILL(n->panes);
        n->panes = nullptr;
        break;
    case CP_WM_KILLED:
        // The last use of the navigator. The window's user data is cleared as well, so
        // KELDGUI_COM_NAVI_GET gives null instead of the freed block, and the message does not go
        // on to the standard handler.
        n->~KELDGUI_NAVI();
        MEM_DISPOSE_PTR(reinterpret_cast<void **>(&n));
        w->userData = nullptr;
        return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _KELDGUI_COM_NAVI_SIZE(CPWIND *w, uint16_t *width, uint16_t *height)
{
    // The minimum is applied before the navigator is looked up, so it holds even for a window that
    // has no panes yet.
    if (!width || !height) return 0;
    *width = std::max(*width, KELDGUI_NAVI_MIN_WIDTH);
    *height = std::max(*height, KELDGUI_NAVI_MIN_HEIGHT);
    KELDGUI_NAVI *n = KELDGUI_COM_NAVI_GET(w);
    if (!n || !n->panes) return 1;
    // The members run top, left, bottom, right, so the height comes before the width.
    const CP_RECT all{0, 0, int16_t(*height), int16_t(*width)};
    CP_ELEMENT_SETPOS_EXTENDED(w, 1, &all, 0);
    // The container gets its new size first; the area read from it below is what all panes are
    // laid out in, including those not selected.
    CP_PANE_SET_RECT(n->panes, &all);
    CP_RECT area;
    if (!CP_PANE_GET_POS(n->panes, &area)) return 1;
    for (KELDGUI_NAVI_LIST *l : {&n->clips, &n->materials, &n->projects, &n->playlists, &n->containers,
                                 &n->deletions})
        layoutList(l->window, area, columnOf(l->pane));
    if (CPWIND *v = n->volumes.window) {
        // The schedule and tape lists take a quarter of the height each and the tree gets the
        // rest. With an area from 40 to 640 the quarter is 150: schedule 46 to 196, tapes 226 to
        // 376, tree 401 to 640.
        const int16_t quarter = int16_t((area.bottom - area.top) / 4);
        CP_RECT r{int16_t(area.top + 6), int16_t(area.left + 4), int16_t(area.top + 6 + quarter),
                  int16_t(area.right - 21)};
        CP_ELEMENT_SETPOS_EXTENDED(v, KELDGUI_NAVI_E_SCHEDULE, &r, 0);
        r.top = int16_t(r.bottom + 30);
        r.bottom = int16_t(r.top + quarter);
        CP_ELEMENT_SETPOS_EXTENDED(v, KELDGUI_NAVI_E_TAPES, &r, 0);
        const CP_RECT tree{int16_t(r.bottom + 25), area.left, area.bottom, int16_t(area.right - 1)};
        CP_ELEMENT_SETPOS_EXTENDED(v, KELDGUI_NAVI_E_TREE, &tree, 0);
    }
    fitElement(n);
    return 1;
}

// Routes the messages of an ordinary list pane. Init and the start of closing open and close the
// list and still reach the standard handler. Other messages go first to the pane's own exceptions,
// then to the record view, then to the pane's buttons, and last to the standard handler.
uint32_t _KELDGUI_COM_NAVI_LIST_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                     void *user)
{
    auto *l = static_cast<KELDGUI_NAVI_LIST *>(user);
    if (!l) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    if (msg == CP_WM_INIT) {
        listOpen(*l, w);
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
    if (msg == CP_WM_KILLBEGIN) {
        listClose(*l);
        return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
    if (l->bound && msg == CP_WM_HIT) {
        // Comes before the record view, which would otherwise handle its own remove button and
        // bypass the pane's questions and kept records.
        if (index == int16_t(l->rv.removeButton) && paneDeletes(*l)) return 1;
        if (index == int16_t(l->rv.element) &&
            (l->pane == KELDGUI_NAVI_PANE_PROJECTS || l->pane == KELDGUI_NAVI_PANE_PLAYLISTS))
            return thingListClick(*l);
        // Turns the status radios off, since the find replaces their search, and then falls
        // through: the record view carries out the find itself.
        if (index == KELDGUI_NAVI_E_FIND && l->pane == KELDGUI_NAVI_PANE_MATERIALS) radiosOff(w, 0);
    }
    if (l->bound && NTM_UI_RV_HANDLE_EVENT(&l->rv, w, msg, a, index, e, b)) return 1;
    // Needs the cursor but not a bound view, because the panes' buttons work on the cursor.
    if (msg == CP_WM_HIT && l->cursor && paneHit(*l, index)) return 1;
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
