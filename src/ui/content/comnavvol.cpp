/*
 * comnavvol.cpp -- the navigator's removable-volumes pane (comnavi.h):
 * the tapes ('KLDC' 'MCON' of kind 1), their schedule ('KLDH' 'TAPS'),
 * and a tree of the archive libraries, libraries and tape machines of the
 * resource base with the containers mounted in them ('KLDH' 'MOUN').
 *
 * The cursors come in a chain: the tape cursor's first mount makes the
 * schedule cursor, whose first mount makes the tree and the cursors on
 * MOUN, LIBR and DEVI. The tree is built (content/navvols.h) when LIBR
 * and DEVI have both completed, and its mount states follow every
 * completion of MOUN; a MOUN echo re-runs that query. Mounting and
 * unmounting are requests to the hardware manager, which writes MOUN.
 */
#include <algorithm>
#include <cstring>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/remdata.h"
#include "content/comids.h"
#include "content/navvols.h"
#include "controls/stddlg.h"
#include "controls/treeview.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "dbui/recview.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/drag.h"
#include "gui/wind.h"
#include "hardware/hamapi.h"
#include "hardware/hameng.h"
#include "ui/content/comnavi.h"
#include "ui/content/guidrop.h"

namespace {

const uint32_t tContainers = CP_FOURCC("MCON"), tLibraries = CP_FOURCC("LIBR"), tDevices = CP_FOURCC("DEVI");
const uint32_t fKind = CP_FOURCC("KIND"), fName = CP_FOURCC("NAME"), fDeviceName = CP_FOURCC("DEVE"),
               fData = CP_FOURCC("DATA"), fDevice = CP_FOURCC("DEVI"), fLibrary = CP_FOURCC("LIBR"),
               fContainer = CP_FOURCC("MCON"), fBusy = CP_FOURCC("BOOL"), fSource = CP_FOURCC("SRCE");

constexpr uint32_t kListCursor = NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_MOUNT_NO_WAIT;
// The raw-echo flag sets this cursor apart from the list cursors: the hook answers raw insert,
// modify and delete messages on MOUN by running the whole query again, so no single row is ever
// patched.
constexpr uint32_t kMountCursor = NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW_ECHO | NTM_CURS_F_MOUNT_NO_WAIT;
static_assert(kMountCursor == 0x20280);
constexpr uint16_t kTapeKind = 1;
constexpr int16_t kIconLibraries = 3349, kIconMachines = 3328, kIconContainers = 3347, kIconArchives = 3348;
constexpr uint16_t kIconSize = 16, kColumnWidth = 100, kIndent = 16, kRowHeight = 18;
constexpr int32_t kBusyColour = 205, kBusyContainerColour = 409;
constexpr uint32_t kTreeOptions = N_TV_O_NOFRAME;

// The pane of each tree (a tree's own word is too narrow for a pointer).
std::vector<KELDGUI_NAVI_VOLUMES *> &panesWithTrees()
{
    // Holds plain pointers into navigator records. makeTree adds a pane once its tree exists and
    // the close routine takes it out, which must happen before the navigator record is freed.
    static std::vector<KELDGUI_NAVI_VOLUMES *> sPanes;
    return sPanes;
}

KELDGUI_NAVI_VOLUMES *volumesOf(N_TV *t)
{
    // A linear search by tree pointer. The null test keeps a null tree from matching a pane that
    // has none, and an unknown tree gives null, on which treeProc does nothing.
    for (KELDGUI_NAVI_VOLUMES *v : panesWithTrees())
        if (t && v->tree == t) return v;
    return nullptr;
}

CLS_CLIENT *link(const KELDGUI_NAVI *n, uint32_t which)
{
    return n->info ? KELDACM_CLIENT_CONNECTION(n->info, which) : nullptr;
}

void title(uint8_t *out, int16_t item) { GET_IND_STRING(out, KELDGUI_NAVI_STRINGS, item); }

/* ---- the model from the cursors --------------------------------------------------------------- */

void nameOf(NTM_CURS *c, uint32_t field, uint32_t row, uint8_t *out)
{
    // The field is read into a zeroed buffer first, then copied with a limit one below the name
    // size, which leaves room for the length byte in the caller's array.
    uint8_t t[256] = {0};
    NTM_CURS_FIELD_GET(c, 0, field, row, t, KELDCOM_VOL_NAME_SIZE);
    STR_COPY_MAX(out, t, KELDCOM_VOL_NAME_SIZE - 1);
}

std::vector<KELDCOM_VOL_DEVICE> devicesOf(NTM_CURS *c)
{
    std::vector<KELDCOM_VOL_DEVICE> out;
    // The cursor is tested in the loop condition, so a null cursor gives an empty list and no call
    // is made on it.
    for (uint32_t r = 0; c && r < NTM_CURS_RECORD_COUNT(c, 0); r++) {
        KELDCOM_VOL_DEVICE d{};
        d.id = NTM_CURS_RECORD_GET_ID(c, 0, r);
        nameOf(c, fDeviceName, r, d.name);
        NTM_CURS_FIELD_GET(c, 0, fKind, r, &d.kind, sizeof d.kind);
        // The setup, read as far as the layout's field holds it and no further than 2000 bytes.
        if (const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fData)) {
            // A field of 300 bytes gives a setup of 300, one of 5000 gives 2000. A layout without
            // DATA leaves the setup empty, and the device is still listed.
            d.setup.assign(std::min<uint32_t>(f->size, KELDCOM_VOL_SETUP_SIZE), 0);
            if (!d.setup.empty()) NTM_CURS_FIELD_GET(c, 0, fData, r, d.setup.data(), uint32_t(d.setup.size()));
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<KELDCOM_VOL_LIBRARY_ROW> librariesOf(NTM_CURS *c)
{
    std::vector<KELDCOM_VOL_LIBRARY_ROW> out;
    for (uint32_t r = 0; c && r < NTM_CURS_RECORD_COUNT(c, 0); r++) {
        KELDCOM_VOL_LIBRARY_ROW l{};
        l.id = NTM_CURS_RECORD_GET_ID(c, 0, r);
        nameOf(c, fName, r, l.name);
        out.push_back(l);
    }
    return out;
}

// A linked field's record id, from either layout.
uint32_t linkedId(NTM_CURS *c, uint32_t field, uint32_t row)
{
    // -1: no related field in this layout, the word is the id itself.
    const int32_t id = NTM_CURS_FIELD_GET_VIEW_RECID(c, 0, field, row);
    if (id != -1) return uint32_t(id);
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, row, &v, 4);
    return v;
}

// Joins two cursors: the mount rows come from the hardware base, while the container's name is
// looked up by record id among the rows the tape cursor holds at this moment.
std::vector<KELDCOM_VOL_MOUNT> mountsOf(KELDGUI_NAVI_VOLUMES &v)
{
    std::vector<KELDCOM_VOL_MOUNT> out;
    NTM_CURS *c = v.mounts, *tapes = v.tapes.cursor;
    for (uint32_t r = 0; c && r < NTM_CURS_RECORD_COUNT(c, 0); r++) {
        KELDCOM_VOL_MOUNT m{};
        m.device = linkedId(c, fDevice, r);
        m.library = linkedId(c, fLibrary, r);
        m.container = linkedId(c, fContainer, r);
        NTM_CURS_FIELD_GET(c, 0, fBusy, r, &m.busy, 1);
        NTM_CURS_FIELD_GET(c, 0, fSource, r, &m.source, 4);
        // The container's name as the tape list holds it.
        const int32_t at = tapes ? NTM_CURS_RECORD_FIND_BY_ID(tapes, 0, m.container) : -1;
        // A container that is not in the tape list, or a pane without a tape cursor, gives -1
        // here. The mount is still returned, with an empty container name.
        if (at >= 0) nameOf(tapes, fName, uint32_t(at), m.containerName);
        out.push_back(m);
    }
    return out;
}

void build(KELDGUI_NAVI_VOLUMES &v)
{
    uint8_t archives[256], machines[256], libraries[256];
    title(archives, KELDGUI_NAVI_STR_ROOT_ARCHIVES);
    title(machines, KELDGUI_NAVI_STR_ROOT_MACHINES);
    title(libraries, KELDGUI_NAVI_STR_ROOT_LIBRARIES);
    // Only devices, libraries and the three root titles go in here. The mounted containers are put
    // in later, by KELDCOM_VOLS_APPLY_MOUNTS on each completed mount query.
    KELDCOM_VOLS_BUILD(&v.model, devicesOf(v.devices), librariesOf(v.libraries), {archives, machines, libraries});
}

/* ---- the tree view ----------------------------------------------------------------------------- */

// The shown items, by the tree item's user word (its place + 1).
std::vector<KELDCOM_VOL_ITEM *> &shownOf(KELDGUI_NAVI_VOLUMES &v) { return v.shown; }

KELDCOM_VOL_ITEM *itemOf(KELDGUI_NAVI_VOLUMES &v, uint32_t userWord)
{
    std::vector<KELDCOM_VOL_ITEM *> &shown = shownOf(v);
    // User words count from 1, so 0 can mean no item. With five items shown, word 1 gives
    // shown[0], word 5 gives shown[4], and word 6 gives null.
    return userWord && userWord <= shown.size() ? shown[userWord - 1] : nullptr;
}

void addItems(KELDGUI_NAVI_VOLUMES &v, N_TV_ITEM *parent, std::vector<KELDCOM_VOL_ITEM> &items)
{
    std::vector<KELDCOM_VOL_ITEM *> &shown = shownOf(v);
    for (KELDCOM_VOL_ITEM &i : items) {
        // The pointer goes in before the tree item is made, so the new size is the item's user
        // word. Numbering runs depth first: a first root gets 1, its first child 2. The pointers
        // lead into the model's own vectors, so whatever changes those vectors has to be followed
        // by a new show before the tree is used again.
        shown.push_back(&i);
        N_TV_ITEM *t = N_TV_ADD_ITEM(v.tree, parent, uint32_t(shown.size()), 0, i.kind);
        if (!t) continue;   // no memory: the item is left out
        uint8_t open = 1;
        N_TV_SET_ITEM_PROPERTY(v.tree, t, N_TV_IP_OPEN, &open, 0);
        // The children hang under the tree item just made. When that item could not be made, the
        // loop has already moved on, so its children are left out too; its place in the shown list
        // stays taken and the later words still match.
        addItems(v, t, i.children);
    }
}

uint16_t iconOf(const KELDGUI_NAVI_VOLUMES &v, uint32_t kind)
{
    switch (kind) {
    case KELDCOM_VOL_ROOT_LIBRARIES:
    case KELDCOM_VOL_LIBRARY: return v.icons[0];
    case KELDCOM_VOL_ROOT_MACHINES:
    case KELDCOM_VOL_MACHINE: return v.icons[1];
    case KELDCOM_VOL_CONTAINER: return v.icons[2];
    // Archive libraries and their root have no case of their own and get the archive icon here, as
    // would a kind added later.
    default: return v.icons[3];
    }
}

void drawCell(N_TV_ITEM *item, const KELDCOM_VOL_ITEM &i, CPGDI *g, uint16_t column)
{
    uint8_t t[256] = {0};
    // Column 0 is the tree's own column with the item's name; 1 to 3 are the columns makeTree
    // adds, in the same order as their titles.
    switch (column) {
    case 0: STR_COPY(t, i.name); break;
    case 1: STR_COPY(t, i.mountedName); break;
    case 2:
        if (i.source) {
            char hex[16];
            // Only the low 16 bits are printed, as four digits: 0x12AF0 shows as 2AF0 and 5 as
            // 0005. A source of zero leaves the cell blank.
            snprintf(hex, sizeof hex, "%04X", i.source & 0xFFFF);
            STR_C2P(hex, t);
        }
        break;
    case 3: STR_COPY(t, i.second); break;
    default: break;
    }
    if (i.busy) {
        const N_TV_ITEM *parent = item->parent;
        // The parent is taken from the tree item, since the model item is not asked for one. A
        // busy container directly under a library or an archive library gets its own colour; other
        // busy items share the general one.
        const bool inLibrary =
            parent && (parent->kind == KELDCOM_VOL_LIBRARY || parent->kind == KELDCOM_VOL_ARCHIVE);
        GDI_FORE_COLOR(g, i.kind == KELDCOM_VOL_CONTAINER && inLibrary ? kBusyContainerColour : kBusyColour);
    }
    DRW_STRING(g, t);
}

void alert(int16_t item)
{
    uint8_t t[256];
    title(t, item);
    CP_STDDLG_ALERT(t, 0, 0, 0);
}

void dropOnMachine(const KELDCOM_VOL_ITEM &machine, CPDD_FLAVOR *entries)
{
    // The first byte is the string's length, so any text in the second name refuses the drop. This
    // test comes first, so a machine that also holds a container gives the library message only.
    if (machine.second[0]) return alert(KELDGUI_NAVI_STR_DROP_LIBRARY);
    if (machine.mountedId) return alert(KELDGUI_NAVI_STR_DROP_HOLDS);
    // Things of other types in the same drop are passed over without a message. The array belongs
    // to this function once returned and is disposed of after the loop.
    uint32_t count = 0;
    KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(entries, 1, &count);
    for (uint32_t k = 0; things && k < count; k++)
        if (things[k].type == KELD_GUI_THING_CONTAINER)
            KELDHAM_SET_MOUNTED_CONTAINER(machine.id, things[k].id, things[k].name, 0);
    MEM_DISPOSE_PTR(reinterpret_cast<void **>(&things));
}

int32_t treeProc(N_TV *t, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t, uintptr_t c,
                 uint32_t)
{
    KELDGUI_NAVI_VOLUMES *v = volumesOf(t);
    if (!v) return 0;
    // May be null, when the callback concerns no item or a word outside the shown list, so every
    // case below tests it before use.
    KELDCOM_VOL_ITEM *i = itemOf(*v, userWord);
    switch (code) {
    case N_TV_C_ICON:
        if (!item) return 0;
        *reinterpret_cast<uint16_t *>(c) = iconOf(*v, item->kind);
        return 1;
    case N_TV_C_TEXT:
        if (item && i) drawCell(item, *i, reinterpret_cast<CPGDI *>(a), *reinterpret_cast<uint16_t *>(c));
        return 0;
    case N_TV_C_REORDER: {
        auto *target = reinterpret_cast<N_TV_ITEM *>(c);
        KELDCOM_VOL_ITEM *to = target ? itemOf(*v, target->userWord) : nullptr;
        // Only a container dragged onto a machine counts; other moves are ignored without a
        // message. The machine must also sit under an archive library, or the user is told so. The
        // tree itself is not altered here: it follows when the mount table's echo runs the mount
        // query again.
        if (!i || !to || i->kind != KELDCOM_VOL_CONTAINER || to->kind != KELDCOM_VOL_MACHINE) return 0;
        if (target->parent && target->parent->kind == KELDCOM_VOL_ARCHIVE) KELDHAM_MOUNT_CONTAINER(to->id, i->id);
        else alert(KELDGUI_NAVI_STR_MOVE_NOT_ARCHIVE);
        return 0;
    }
    case N_TV_C_DROP:
        if (i && i->kind == KELDCOM_VOL_MACHINE) dropOnMachine(*i, reinterpret_cast<CPDD_FLAVOR *>(c));
        return 0;
    case N_TV_C_CUSTOM:
        // The unmount command from the context menu. It applies to machines and archive libraries,
        // and a busy one is passed over, so no second request goes out while the first is shown as
        // under way.
        if (i && (i->kind == KELDCOM_VOL_MACHINE || i->kind == KELDCOM_VOL_ARCHIVE) && !i->busy)
            KELDHAM_UNMOUNT_CONTAINER(i->id, 0);
        return 0;
    default: return 0;   // the model owns the items (code 21 frees nothing)
    }
}

void makeTree(KELDGUI_NAVI *n)
{
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    uint8_t t[256];
    title(t, KELDGUI_NAVI_STR_TREE_TITLE);
    v.tree = N_TV_NEW(v.window, KELDGUI_NAVI_E_TREE, t, kIndent, kRowHeight, treeProc, kTreeOptions,
                      uint32_t(0));
    // Without a tree the pane still works as two lists: the show routine returns at once when the
    // tree is null, and the cursors are opened all the same.
    if (!v.tree) {
        CP_CORE_ERRORC("[NAV] the volumes tree cannot be made", int32_t(KELDGUI_NAVI_E_TREE), "KELDGUI_COM_NAVI");
        return;
    }
    // From here on treeProc can find the pane. The address stays good because the volumes are a
    // member of the navigator record, not a copy.
    panesWithTrees().push_back(&v);
    const int16_t icons[] = {kIconLibraries, kIconMachines, kIconContainers, kIconArchives};
    for (int k = 0; k < 4; k++) N_TV_ADD_ICON(v.tree, icons[k], kIconSize, kIconSize, &v.icons[k]);
    for (int16_t col = 0; col < 3; col++) {
        // The three titles are consecutive strings, 26, 27 and 28, so the order of the strings is
        // the order of the columns and must agree with drawCell.
        title(t, int16_t(KELDGUI_NAVI_STR_COLUMN_MOUNTED + col));
        N_TV_ADD_COLUMN(v.tree, t, kColumnWidth, 0);
    }
    N_TV_ADD_ELEMENT_FLAVOR(v.tree, tContainers);
    N_TV_ADD_ELEMENT_FLAVOR(v.tree, KELD_GUI_FLAVOR_THINGS);
    title(t, KELDGUI_NAVI_STR_UNMOUNT);
    N_TV_ADD_CUSTOM_CTXM_ITEM(v.tree, t);
}

/* ---- the cursors ------------------------------------------------------------------------------- */

void queryAll(NTM_CURS *c)
{
    // A query with no key condition, which asks for all rows of the table. If none can be made,
    // the cursor keeps the query and rows it has.
    if (NTM_QUERY *q = NTM_QUERY_NEW(&c->desc)) {
        NTM_CURS_SET_QUERY(c, q);
        NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0);
    }
}

// Declared ahead because the two functions need each other: open hands this hook to each cursor,
// and the hook opens the next cursors of the chain.
int32_t volumesCursorHook(NTM_CURS *c, int32_t code, void *, uintptr_t user);

NTM_CURS *open(KELDGUI_NAVI *n, uint32_t base, uint32_t table, uint32_t flags, uint32_t which)
{
    // The navigator is the hook's user value. The hook tells cursors apart by comparing them with
    // the pointers stored in the pane, so each result has to be stored where the hook looks for
    // it. A null result ends that branch of the chain, as no message comes for it.
    NTM_CURS *c = NTM_CURS_NEW(base, table, flags, link(n, which), volumesCursorHook, reinterpret_cast<uintptr_t>(n));
    if (!c) CP_CORE_ERRORC("[NAV] no cursor for the volumes", int32_t(table), "KELDGUI_COM_NAVI");
    return c;
}

int32_t volumesCursorHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *n = reinterpret_cast<KELDGUI_NAVI *>(user);
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    if (c == v.tapes.cursor && code == NTM_CURS_MSG_MOUNTED) {
        // The bound flag marks the first mount. A later mount of the same cursor skips the binding
        // and the opening of the schedule cursor, and only runs the query again.
        if (!v.tapes.bound) {
            _KELDGUI_COM_NAVI_LIST_BIND(&v.tapes, KELDGUI_NAVI_E_TAPES, 0);
            v.schedule.cursor = open(n, KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, kListCursor, KELDACM_CONN_HARDWARE);
        }
        if (NTM_QUERY *q = NTM_QUERY_NEW(&c->desc)) {
            // Limits the list to containers of kind 1. mountsOf takes its names from this same
            // list, so the condition also decides which mounted containers get a name.
            NTM_QUERY_SET_KEY_VALUE(q, fKind, NTM_KEY_EQUAL, &kTapeKind, nullptr);
            NTM_CURS_SET_QUERY(c, q);
            NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0);
        }
    } else if (c == v.schedule.cursor && code == NTM_CURS_MSG_MOUNTED) {
        if (!v.schedule.bound) {
            _KELDGUI_COM_NAVI_LIST_BIND(&v.schedule, KELDGUI_NAVI_E_SCHEDULE, 1);
            // The tree comes before the cursors that fill it, so that it is there when their
            // completions arrive.
            makeTree(n);
            v.mounts = open(n, KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, kMountCursor, KELDACM_CONN_HARDWARE);
            v.libraries = open(n, KELDREM_BASE_ID, tLibraries, kListCursor, KELDACM_CONN_RESOURCE);
            v.devices = open(n, KELDREM_BASE_ID, tDevices, kListCursor, KELDACM_CONN_RESOURCE);
        }
        queryAll(c);
    } else if ((c == v.libraries || c == v.devices) && code == NTM_CURS_MSG_MOUNTED) {
        queryAll(c);
    } else if ((c == v.libraries || c == v.devices) && code == NTM_CURS_MSG_QUERY_DONE) {
        // Counts completions of the two cursors together: the first gives 1 and waits, the second
        // gives 2 and builds the model. The test is for equality, so a third, after a later mount,
        // gives 3 and leaves the built model alone.
        if (++v.loads == 2) {
            build(v);
            _KELDGUI_COM_NAVI_VOLUMES_SHOW(n);
            // Mount results that came before the model was built were dropped, so the mounts are
            // asked for again now that there are items to apply them to.
            if (v.mounts && v.mounts->mounted) queryAll(v.mounts);
        }
    } else if (c == v.mounts && code == NTM_CURS_MSG_QUERY_DONE) {
        if (v.loads >= 2) {
            KELDCOM_VOLS_APPLY_MOUNTS(&v.model, mountsOf(v));
            _KELDGUI_COM_NAVI_VOLUMES_SHOW(n);
        }
    } else if (c == v.mounts && (code == NTM_CURS_MSG_RAW_INSERT || code == NTM_CURS_MSG_RAW_MODIFY ||
                                 code == NTM_CURS_MSG_RAW_DELETE)) {
        // An echo can arrive while the query from the one before is still running. That query is
        // stopped first, since the new one reads the whole table anyway.
        NTM_CURS_QUERY_ABORT(c, 0);
        queryAll(c);
    }
    return 0;
}

}  // namespace

void _KELDGUI_COM_NAVI_VOLUMES_SHOW(KELDGUI_NAVI *n)
{
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    if (!v.tree) return;
    // The tree's items go before the list their user words point into, and the list is emptied
    // before it is filled again, so that numbering restarts at 1.
    N_TV_DELETE_ALL(v.tree, 0);
    shownOf(v).clear();
    addItems(v, nullptr, v.model.roots);
    N_TV_BUILD_ARRAY(v.tree);
    N_TV_DRAW(v.tree);
}

void _KELDGUI_COM_NAVI_VOLUMES_INIT(KELDGUI_NAVI *n, CPWIND *pane)
{
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    v.window = v.tapes.window = v.schedule.window = pane;
    // Only the first cursor of the chain is opened here. The lists, the tree and the other four
    // cursors come from the hook as the mounts complete.
    v.tapes.cursor = open(n, KELD_COM_BASE_ID, tContainers, kListCursor, KELDACM_CONN_CONTENT);
}

void _KELDGUI_COM_NAVI_VOLUMES_CLOSE(KELDGUI_NAVI *n)
{
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    for (KELDGUI_NAVI_LIST *l : {&v.tapes, &v.schedule}) {
        // A record view is detached while its cursor still exists; the cursors are disposed of
        // only in the loop after this one.
        if (l->bound) NTM_UI_RV_DETTACH(&l->rv);
        l->bound = 0;
    }
    for (NTM_CURS **c : {&v.tapes.cursor, &v.schedule.cursor, &v.mounts, &v.devices, &v.libraries})
        if (*c) NTM_CURS_DISPOSE(c);
    auto &trees = panesWithTrees();
    // The pane leaves the list before its tree is killed, so a callback made during the kill finds
    // no pane and returns 0 instead of reaching for items.
    trees.erase(std::remove(trees.begin(), trees.end(), &v), trees.end());
    if (v.tree) N_TV_KILL(v.tree);
    v.tree = nullptr;
    // The shown pointers lead into the model, so they are dropped before the model's roots are.
    shownOf(v).clear();
    v.model.roots.clear();
    // Back to zero, because the hook builds only when the count reaches exactly 2.
    v.loads = 0;
    v.window = nullptr;
}

uint32_t _KELDGUI_COM_NAVI_VOLUMES_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user)
{
    auto *n = static_cast<KELDGUI_NAVI *>(user);
    if (!n) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    KELDGUI_NAVI_VOLUMES &v = n->volumes;
    switch (msg) {
    case CP_WM_INIT: _KELDGUI_COM_NAVI_VOLUMES_INIT(n, w); break;
    case CP_WM_KILLBEGIN: _KELDGUI_COM_NAVI_VOLUMES_CLOSE(n); break;
    default:
        // Each bound list is offered the event in turn, and the first to take it ends the
        // handling. An unbound list is skipped, as its record view has not been attached yet.
        // Opening and closing do not come this way and go on to the standard handling below.
        for (KELDGUI_NAVI_LIST *l : {&v.tapes, &v.schedule})
            if (l->bound && NTM_UI_RV_HANDLE_EVENT(&l->rv, w, msg, a, index, e, b)) return 1;
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
