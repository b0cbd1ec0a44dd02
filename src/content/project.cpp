/*
 * project.cpp -- the project object: open, its cursors and their notices,
 * the bin tree and its filter, the item query of a bin with the coalesced
 * appends of links and things, the project items' announcement, select and
 * close.
 *
 * Loading runs from the cursors' notices:
 *   mounts -> (all mounted, server online) the project record is fetched
 *   -> message 4 -> the bin query -> messages 5 per visible bin, message 2
 *   -> the project items (message 10, extra 1) and a bin asked for early.
 * A bin query: messages 10 (0, 0), 4, 12; the links arrive and their
 * things are fetched by id, at most KELD_COM_PROJECT_BATCH per fetch;
 * things arriving put their links into the visible list (message 8); once
 * the link cursor and all thing cursors are idle, message 9.
 *
 * Arrivals are coalesced: a small arrival waits the delay
 * (KELD_COM_PROJECT_DELAY_SECONDS) for more; KELD_COM_PROJECT_BATCH links
 * or more, or more than KELD_COM_PROJECT_BATCH things, go at once.
 *
 * Every hook call may close the object: after one, the object is looked
 * up again by id and the work stops when it is gone.
 */
#include "content/project.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "comm/client.h"
#include "content/binitems.h"
#include "content/comrows.h"
#include "content/evmciso.h"
#include "content/itemcols.h"
#include "content/itemfilt.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"

namespace {

// Keeps the open projects in one global list and drives each of them from the notices of its
// database cursors. Mount notices collect the cursors until testCursorsOpen finds the needed ones;
// finished queries then build the bin tree from the bin cursor's records and fetch the things that
// the links name. The link cursor holds two lists: its records are the links received, its
// selection the links shown. linksAppended and thingsAppended mark how far each list has been
// handled, so arrivals are worked off as ranges. Cursors and delayed calls carry the object's id
// and not its pointer, which lets a late notice find that the object is gone. The template cursor,
// the ingest schedule and the record buffer are shared by all objects.
constexpr const char *kWhere = "[PROJ]";

constexpr uint32_t kProj = CP_FOURCC("PROJ");
constexpr uint32_t kBin = CP_FOURCC("PBIN");
constexpr uint32_t kLink = CP_FOURCC("INBI");
constexpr uint32_t kPrit = CP_FOURCC("PRIT");
constexpr uint32_t kClip = CP_FOURCC("CLIP");
constexpr uint32_t kTemplates = CP_FOURCC("NWFT");

constexpr uint32_t kFName = KELD_COM_F_NAME;
constexpr uint32_t kFFlag = CP_FOURCC("FLAG");
constexpr uint32_t kFUser = CP_FOURCC("USER");
constexpr uint32_t kFTimeline = CP_FOURCC("TLIN");
constexpr uint32_t kFDate = CP_FOURCC("DATE");
constexpr uint32_t kFIndex = CP_FOURCC("IDXx");
constexpr uint32_t kFType = CP_FOURCC("TYPE");
constexpr uint32_t kFData = CP_FOURCC("DATA");
constexpr uint32_t kFId = CP_FOURCC("ID  ");

constexpr uint32_t kBinThing = CP_FOURCC("pbin");
constexpr uint32_t kAccessHidden = 0x2;   // thing access bit: hidden

// Cursor flags of each role.
constexpr uint32_t kAsync = NTM_CURS_F_MOUNT_NO_WAIT;
constexpr uint32_t kFlagsProject = kAsync | NTM_CURS_F_RAW;
constexpr uint32_t kFlagsListed = kAsync | NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;   // bins, links, items
constexpr uint32_t kFlagsDisplay = kAsync | NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kFlagsThing = kAsync | NTM_CURS_F_RAW;
constexpr uint32_t kFlagsTemplates = kAsync | NTM_CURS_F_EMPTY_QUERY;

// The last close frees the shared parts; the next open makes them again.
uint32_t sSpareSize;

KELD_COM_PROJECT_OBJ *find(uintptr_t id) { return _KELD_COM_PROJECT_FIND(uint32_t(id)); }

// The object still open (a hook may have closed it).
bool alive(uint32_t id) { return _KELD_COM_PROJECT_FIND(id) != nullptr; }

// A module's connection of the object (the content module's unless
// named); null: the local base.
CLS_CLIENT *connectionOf(const KELDACM_CLIENT_INFO *client, uint32_t module = KELDACM_CONN_CONTENT)
{
    return KELDACM_CLIENT_CONNECTION(client, module);
}

// Sets the key of a field equal to a value (the cursor's query made when missing).
bool setKey(NTM_CURS *c, uint32_t fieldId, uint32_t value)
{
    if (!c) return false;
    if (!c->query && !(c->query = NTM_QUERY_NEW(&c->desc))) return false;
    // Earlier keys go first, so the new key stands alone, without an OR term left by an earlier
    // call.
    NTM_QUERY_CLEAR(c->query);
    return NTM_QUERY_SET_KEY_VALUE(c->query, fieldId, NTM_KEY_EQUAL, &value, nullptr) != 0;
}

// The bin query: the project's bins; project 1 also owns the bins
// without a project.
void setBinQuery(KELD_COM_PROJECT_OBJ *p)
{
    if (!setKey(p->bins, kProj, p->info.id)) return;
    // For project 1 the query reads: PROJ equals 1, or PROJ is empty. Changing from project 1 to 5
    // drops the second term, because setKey clears the query before it sets the new key.
    if (p->info.id == 1) {
        const uint32_t none = 0;
        NTM_QUERY_ADD_KEY_VALUE_EXT(&p->bins->query, kProj, NTM_KEY_EMPTY, &none, nullptr, NTM_QK_F_OR);
    }
}

// Starts the cursor's own query; a failure is reported with what it was for.
int32_t startQuery(NTM_CURS *c, const char *what)
{
    const int32_t r = NTM_CURS_QUERY(c, nullptr, 0);
    if (!r) CP_CORE_ERRORC("Cannot start a query of a project", -1, what);
    return r;
}

void sortBy(NTM_CURS *c, uint32_t fieldId)
{
    // Unsorting first keeps the new field from being added behind a sort field set earlier.
    NTM_CURS_UNSORT(c);
    NTM_CURS_SORT(c, 0, fieldId, 0, NTM_CURS_SORT_ADD);
}

void loadFailed(KELD_COM_PROJECT_OBJ *p, int16_t text)
{
    uint8_t s[256] = {};
    GET_IND_STRING(s, KELD_COM_PROJECT_STRINGS, text);
    // The flag and the text both live on this stack frame, so the hook has to copy what it wants
    // to keep. The hook may also close the object; callers return or look it up again before they
    // use it.
    uint8_t failed = 1;
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LOAD, &failed, reinterpret_cast<uintptr_t>(s));
}

/* ---- the bin tree ---------------------------------------------------------------------- */

// The bin filter; fills the bin's access bits. true: not shown.
bool binHidden(const KELD_COM_PROJECT_OBJ *p, KELD_COM_BIN_INFO *bin)
{
    bin->access = 0;
    // With neither a client nor a user set there is nobody to filter for, and every bin is shown
    // with access 0.
    if (!p->client && !p->userProperty) return false;
    const uint32_t user = _KELD_COM_PROJECT_USER(p);
    const uint32_t f = bin->flags, o = p->openFlags;
    if ((o & KELD_COM_PROJECT_F_HIDE_4) && (f & KELD_BIN_F_4)) return true;
    if ((o & KELD_COM_PROJECT_F_HIDE_2) && (f & KELD_BIN_F_2)) return true;
    if ((o & KELD_COM_PROJECT_F_HIDE_16) && (f & KELD_BIN_F_16)) return true;
    // The administrator is exempt from this one test only; the other flags and the access lookup
    // below apply to every user.
    if (user != KELDACM_USER_ADMIN && (o & KELD_COM_PROJECT_F_HIDE_8) && (f & KELD_BIN_F_8)) return true;
    bin->access = KELDACM_THING_ACCESS_GET(user, kBinThing, bin->id, nullptr, 0);
    return (bin->access & kAccessHidden) != 0;
}

// Adds the bin at index of the bin list under parent (null: as the root)
// and then its sub-bins; the node, or null when hidden, failed or the
// object went away.
KELD_COM_BIN_NODE *binAdd(KELD_COM_PROJECT_OBJ *p, uint32_t index, KELD_COM_BIN_NODE *parent)
{
    KELD_COM_BIN_RECORD rec;
    _KELD_COM_PROJECT_RECORD_TO_BIN_INFO(p->bins, index, &rec);
    if (binHidden(p, &rec.info)) return nullptr;
    auto *node = static_cast<KELD_COM_BIN_NODE *>(
        MEM_NODE_CREATE(sizeof(KELD_COM_BIN_NODE), MEM_F_ALLOC | MEM_F_CLEAR, parent, 1));
    if (!node) {
        CP_CORE_ERRORC("Cannot make a bin node", -108, kWhere);
        loadFailed(p, KELD_COM_PROJECT_STR_NO_NODE);
        return nullptr;
    }
    node->project = p;
    node->bin = rec;
    if (!parent) p->root = node;
    // The id is copied now because p may no longer exist once the hook returns.
    const uint32_t id = p->id;
    // The message goes out before the sub-bins are added, so the hook hears of a parent before its
    // children. With bin 11 under 10 and 12 under 11 the order is 10, 11, 12.
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_BIN_ADDED, &node->bin, 0);
    // A bin with id 0 gets no sub-bins: 0 is also what _KELD_COM_PROJECT_WORD gives for a bin
    // without a parent, and all of those would be taken for its children.
    if (!alive(id) || !rec.info.id) return alive(id) ? node : nullptr;
    // The count is read anew in every round, because the hook called for a sub-bin may change the
    // list.
    for (uint32_t i = 0; p->bins && i < p->bins->recordCount; i++) {
        const uint32_t child = NTM_CURS_RECORD_GET_ID(p->bins, 0, i);
        // A bin already in the tree is not added again (a loop of parents).
        if (_KELD_COM_PROJECT_WORD(p->bins, 0, kBin, i) != rec.info.id || _KELD_COM_PROJECT_BIN_FIND(p->root, child))
            continue;
        binAdd(p, i, node);
        if (!alive(id)) return nullptr;
    }
    return node;
}

// Disposes the node with its sub-tree, children first, each told with
// message 7 once it is out of the tree; false when the object went away.
bool binDispose(KELD_COM_PROJECT_OBJ *p, KELD_COM_BIN_NODE *n)
{
    const uint32_t id = p->id;
    // Each call detaches the node it is given, so the first child is a different one in every
    // round until none is left.
    while (n->node.child) {
        if (!binDispose(p, reinterpret_cast<KELD_COM_BIN_NODE *>(n->node.child))) return false;
    }
    // The pointers are cleared before the node is deleted, so a hook that asks for a bin does not
    // reach the freed node.
    if (p->current == n) p->current = nullptr;
    if (p->root == n) p->root = nullptr;
    MEM_NODE_DETACH(n);
    // The message needs the bin's data after its node is gone, hence the copy.
    KELD_COM_BIN_RECORD rec = n->bin;
    MEM_NODE_DELETE(&n, 0);
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_BIN_REMOVED, &rec, 0);
    return alive(id);
}

// The tree follows the bin list: bins no longer listed go with their
// sub-trees, listed bins whose parent is in the tree come.
void binsSync(KELD_COM_PROJECT_OBJ *p)
{
    const uint32_t id = p->id;
    // Removing a bin takes its whole sub-tree along, which can include the node the walk would
    // visit next. The walk therefore starts again at the root after each removal and ends with a
    // full pass that finds nothing missing.
    for (bool again = true; again && p->root;) {
        again = false;
        for (auto *n = p->root; n; n = static_cast<KELD_COM_BIN_NODE *>(MEM_NODE_WALK(n))) {
            if (NTM_CURS_RECORD_FIND_BY_ID(p->bins, 0, n->bin.info.id) >= 0) continue;
            if (!binDispose(p, n)) return;
            again = true;
            break;
        }
    }
    // One pass is enough even when a sub-bin is listed before its parent. With 10 in the tree and
    // the list 12 (under 11), 11 (under 10), bin 12 is passed over at first and then comes in when
    // binAdd adds 11 with its sub-bins. Below a hidden bin nothing is added, as that parent is not
    // in the tree.
    for (uint32_t i = 0; p->root && i < p->bins->recordCount; i++) {
        if (_KELD_COM_PROJECT_BIN_FIND(p->root, NTM_CURS_RECORD_GET_ID(p->bins, 0, i))) continue;
        KELD_COM_BIN_NODE *parent = _KELD_COM_PROJECT_BIN_FIND(p->root, _KELD_COM_PROJECT_WORD(p->bins, 0, kBin, i));
        if (!parent) continue;
        binAdd(p, i, parent);
        if (!alive(id)) return;
    }
}

// A bin record changed: its settings always, its fields when its parent
// stays, else it moves under its new parent (when that is in the tree
// and not inside the bin itself).
void binChanged(KELD_COM_PROJECT_OBJ *p, uint32_t index)
{
    KELD_COM_BIN_RECORD rec;
    _KELD_COM_PROJECT_RECORD_TO_BIN_INFO(p->bins, index, &rec);
    KELD_COM_BIN_NODE *node = _KELD_COM_PROJECT_BIN_FIND(p->root, rec.info.id);
    if (!node) return;
    node->bin.settings = rec.settings;
    // Reading the record leaves access at 0, and the filter is not run here, so the bits found
    // when the bin was added are carried over.
    rec.info.access = node->bin.info.access;
    if (rec.info.parent != node->bin.info.parent) {
        KELD_COM_BIN_NODE *parent = _KELD_COM_PROJECT_BIN_FIND(p->root, rec.info.parent);
        // A bin put under one of its own sub-bins would cut a loop off the tree. In such a case,
        // or when the new parent is not in the tree, the node keeps its place and its old fields
        // and no message is sent.
        if (!parent || _KELD_COM_PROJECT_BIN_FIND(node, rec.info.parent)) return;
        MEM_NODE_DETACH(node);
        MEM_NODE_ATTACH(node, parent, 1);
    }
    node->bin.info = rec.info;
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_BIN_CHANGED, &node->bin, 0);
}

/* ---- loading ------------------------------------------------------------------------------- */

// 1 when the server is reachable and every cursor loading needs is
// mounted; then the project record is asked for.
int32_t testCursorsOpen(KELD_COM_PROJECT_OBJ *p)
{
    const uint32_t handle = p->client ? p->client->conn[KELDACM_CONN_CONTENT] : 0;
    CLS_CLIENT *conn = connectionOf(p->client);
    // A handle without a connection means that the client's connection is gone. No handle and no
    // connection means the local base, for which there is no server to test.
    if ((handle && !conn) || (conn && !CLS_CLIENT_IS_ONLINE(conn))) return 0;
    if (!p->bins || !p->project || !p->links) return 0;
    // A kind counts as settled when it has a cursor or is marked absent; a kind that is neither
    // holds up the loading.
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if (!p->things[k] && !p->thingsAbsent[k]) return 0;
    // The display, clip and project item cursors are not waited for, as the project record and the
    // bins load without them.
    for (NTM_CURS *c : {p->bins, p->project, p->links}) {
        if (!c->mounted) return 0;
    }
    for (NTM_CURS *t : p->things)
        if (t && !t->mounted) return 0;
    // Both lists are emptied before the fetch, since projectRead and binsRead take a record count
    // of 0 to mean that nothing was found.
    NTM_CURS_DATA_DISPOSE(p->project, 0);
    if (!alive(p->id)) return 0;
    NTM_CURS_DATA_DISPOSE(p->bins, 0);
    if (!alive(p->id)) return 0;
    // With project id 0 nothing is fetched, but the answer is still 1: the cursors are ready and
    // wait for a project to be selected.
    if (p->info.id && !NTM_CURS_FETCH_BY_ID(p->project, &p->info.id, 1, 0, 0))
        CP_CORE_ERRORC("Cannot start a query of a project", -1, "[PROJ] project record");
    return 1;
}

void fillInfo(KELD_COM_PROJECT_OBJ *p)
{
    NTM_CURS *c = p->project;
    KELD_COM_PROJECT_INFO &info = p->info;
    // The id is the one asked for and does not come from the record, so it is carried over the
    // wipe. Without a record it is the only field that is set.
    const uint32_t id = info.id;
    info = {};
    info.id = id;
    if (!c || !c->recordCount) return;
    NTM_CURS_FIELD_GET(c, 0, kFName, 0, info.name, sizeof info.name);
    // The first byte is the length. Cutting it to the room behind it keeps readers of the name
    // inside the array.
    if (info.name[0] > sizeof info.name - 1) info.name[0] = sizeof info.name - 1;
    info.flags = _KELD_COM_PROJECT_WORD(c, 0, kFFlag, 0);
    info.rootBin = _KELD_COM_PROJECT_WORD(c, 0, kBin, 0);
    info.owner = _KELD_COM_PROJECT_WORD(c, 0, kFUser, 0);
    info.timeline = _KELD_COM_PROJECT_WORD(c, 0, kFTimeline, 0);
    // The date is copied only when the field has the expected type; otherwise it stays zero.
    if (const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, kFDate); f && f->type == NTM_TYPE_CPT)
        NTM_CURS_FIELD_GET(c, 0, kFDate, 0, &info.date, sizeof info.date);
}

// The project record arrived (or did not).
void projectRead(KELD_COM_PROJECT_OBJ *p)
{
    NTM_CURS *c = p->project;
    if (!c->recordCount) {
        loadFailed(p, KELD_COM_PROJECT_STR_NO_PROJECT);
        return;
    }
    const uint32_t id = p->id;
    const uint32_t user = _KELD_COM_PROJECT_USER(p);
    uint32_t owner = _KELD_COM_PROJECT_WORD(c, 0, kFUser, 0);
    // Only users above the administrator's id are asked, and only when the record names an owner
    // other than themselves. A project without an owner opens without the question.
    if (user > KELDACM_USER_ADMIN && NTM_CURS_FIELD_IS_FILLED(c, 0, kFUser, 0) && owner && owner != user) {
        const uint32_t answer = _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_OTHER_OWNER, &owner, 0);
        if (!alive(id)) return;
        // Only an answer of exactly 1 goes on. Without a hook the answer is 0, so the project is
        // refused.
        if (answer != 1) {
            loadFailed(p, KELD_COM_PROJECT_STR_REFUSED);
            return;
        }
    }
    fillInfo(p);
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_INFO, &p->info, 0);
    if (!alive(id)) return;
    // The filled test is needed because reading an empty field gives 0, which would look like a
    // stored bin id. The bin query itself was set up earlier, on mounting or by the select call.
    if (NTM_CURS_FIELD_IS_FILLED(p->project, 0, kBin, 0))
        startQuery(p->bins, "[PROJ] bins");
    else
        loadFailed(p, KELD_COM_PROJECT_STR_NO_ROOT_BIN);
}

// The bin query is complete: the root and its visible sub-tree, then the
// project items and a bin asked for early.
void binsRead(KELD_COM_PROJECT_OBJ *p)
{
    const uint32_t id = p->id;
    // A tree that is already there is brought up to the new list first. If its root has gone from
    // the list, as after a change of project, p->root is null afterwards and the new root is built
    // below.
    if (p->root) binsSync(p);
    if (!alive(id)) return;
    if (!p->bins->recordCount) {
        loadFailed(p, KELD_COM_PROJECT_STR_NO_BINS);
        return;
    }
    if (!p->root) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->bins, 0, p->info.rootBin);
        if (at >= 0) binAdd(p, uint32_t(at), nullptr);
        if (!alive(id)) return;
        // The root stays null when its record is not listed, when the filter hides it or when no
        // node could be made; the first two have not been reported yet.
        if (!p->root) {
            loadFailed(p, KELD_COM_PROJECT_STR_ROOT_MISSING);
            return;
        }
    }
    // Success uses the same message as loadFailed, with the flag 0 and a pointer to an empty
    // string, so the hook can read the text in both cases.
    uint8_t loaded = 0;
    const uint8_t empty[1] = {0};
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LOAD, &loaded, reinterpret_cast<uintptr_t>(empty));
    if (!alive(id)) return;
    if (const uint32_t pending = p->pendingBin) {
        // The request is cleared before it is carried out, so that it runs once even when a hook
        // leads back here.
        p->pendingBin = 0;
        KELD_COM_PROJECT_ITEM_QUERY_BIN(id, pending);
        if (!alive(id)) return;
    }
    KELD_COM_PROJECT_ITEM_QUERY_PRITS(id);
}

/* ---- items of the current bin ------------------------------------------------------------ */

// Fetches ids in the cursor, at most KELD_COM_PROJECT_BATCH per fetch.
void fetchInBatches(NTM_CURS *c, const std::vector<uint32_t> &ids)
{
    // One id more than two full batches makes three fetches, the last of a single id. An empty
    // list makes none, and the first fetch that fails ends the loop with the rest not asked for.
    for (size_t at = 0; at < ids.size(); at += KELD_COM_PROJECT_BATCH) {
        const size_t n = std::min<size_t>(KELD_COM_PROJECT_BATCH, ids.size() - at);
        if (!NTM_CURS_FETCH_BY_ID(c, ids.data() + at, uint32_t(n), 0, 0)) {
            CP_CORE_ERRORC("Cannot fetch the things of a bin", -1, kWhere);
            return;
        }
    }
}

}  // namespace

// The links not visible yet by (thing type, thing id), so that a thing
// arriving finds its links without a walk of the whole list. Links are
// taken in list order up to `indexed`; any other change of the list than
// an append starts it again.
struct KELD_COM_PROJECT_WAITING {
    // One thing may have several links in a bin, so each key holds a list.
    std::unordered_map<uint64_t, std::vector<uint32_t>> links;   // record indexes
    uint32_t indexed = 0;
};

namespace {

// The type fills the upper 32 bits and the id the lower ones, so things of different kinds with
// the same id have different keys: type 1 with id 2 gives 0x100000002.
uint64_t thingKey(uint32_t type, uint32_t id) { return uint64_t(type) << 32 | id; }

void waitingReset(KELD_COM_PROJECT_OBJ *p)
{
    // The map holds positions in the link list, which are wrong as soon as records move. With
    // indexed at 0 the next waitingUpdate reads the whole list again.
    if (!p->waiting) return;
    p->waiting->links.clear();
    p->waiting->indexed = 0;
}

// The links added to the list since the last call; false when memory failed.
bool waitingUpdate(KELD_COM_PROJECT_OBJ *p)
{
    NTM_CURS *links = p->links;
    if (!p->waiting && !(p->waiting = new (std::nothrow) KELD_COM_PROJECT_WAITING)) return false;
    KELD_COM_PROJECT_WAITING &w = *p->waiting;
    // A list shorter than the part already indexed has lost records, so the positions kept no
    // longer hold.
    if (w.indexed > links->recordCount) waitingReset(p);
    std::unordered_set<uint32_t> shown;   // after a reset: the visible ones stay out
    // The visible links are collected only when indexing starts at 0; left in, they would be put
    // into the visible list a second time. With five links of which two are shown, three go into
    // the map. For a plain append the set stays empty and costs nothing.
    if (!w.indexed)
        for (uint32_t i = 0; i < links->selectionCount; i++) shown.insert(NTM_CURS_RECORD_GET_ID(links, 1, i));
    for (uint32_t i = w.indexed; i < links->recordCount; i++) {
        if (!shown.empty() && shown.count(NTM_CURS_RECORD_GET_ID(links, 0, i))) continue;
        w.links[thingKey(_KELD_COM_PROJECT_WORD(links, 0, kFType, i), _KELD_COM_PROJECT_WORD(links, 0, kFId, i))]
            .push_back(i);
    }
    w.indexed = links->recordCount;
    return true;
}

// The things of the links not yet asked for are fetched, kind by kind.
void linksAppend(KELD_COM_PROJECT_OBJ *p)
{
    _KELD_COM_PROJECT_CANCEL(p, KELD_COM_PROJECT_DELAY_LINKS);
    NTM_CURS *links = p->links;
    if (!links) return;
    const uint32_t id = p->id;
    // The minimum covers a list that has become shorter since the last call. With 40 links handled
    // and 100 in the list, positions 40 to 99 are asked for.
    const uint32_t from = std::min(p->linksAppended, links->recordCount), to = links->recordCount;
    // The mark moves before any fetch, because a fetch may run hooks that come back here, and they
    // must not ask for the same links again.
    p->linksAppended = to;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
        std::vector<uint32_t> ids;
        for (uint32_t i = from; i < to; i++)
            if (_KELD_COM_PROJECT_WORD(links, 0, kFType, i) == gKELD_COM_PROJECT_THINGS[k].thingType)
                ids.push_back(_KELD_COM_PROJECT_WORD(links, 0, kFId, i));
        // Links of an absent kind are passed over. Such links, and links of a type that the table
        // does not list, are never shown, since a link becomes visible only when its thing
        // arrives.
        if (ids.empty() || !p->things[k]) continue;
        fetchInBatches(p->things[k], ids);
        if (!alive(id)) return;
    }
}

// The things of a kind that arrived since its last append put their links
// into the visible list.
void thingsAppend(KELD_COM_PROJECT_OBJ *p, uint32_t kind)
{
    NTM_CURS *t = p->things[kind];
    NTM_CURS *links = p->links;
    if (!t || !links) return;
    bool othersWait = false;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        othersWait |= k != kind && p->things[k] && p->things[k]->recordCount > p->thingsAppended[k];
    // One delay serves all kinds. It is cancelled only when no other kind has things left to
    // handle, or those would lose their turn.
    if (!othersWait) _KELD_COM_PROJECT_CANCEL(p, KELD_COM_PROJECT_DELAY_THINGS);
    const uint32_t from = std::min(p->thingsAppended[kind], t->recordCount), to = t->recordCount;
    // Set before the hooks below can run, so that a nested call starts behind this range.
    p->thingsAppended[kind] = to;
    if (from == to) return;
    if (!waitingUpdate(p)) {
        CP_CORE_ERRORC("Out of memory for the items of a bin", -108, kWhere);
        return;
    }
    // The arrived things' links, in arrival order; each leaves the waiting ones.
    const uint32_t type = gKELD_COM_PROJECT_THINGS[kind].thingType;
    std::vector<uint32_t> kept;
    for (uint32_t i = from; i < to; i++) {
        auto it = p->waiting->links.find(thingKey(type, NTM_CURS_RECORD_GET_ID(t, 0, i)));
        if (it == p->waiting->links.end()) continue;
        kept.insert(kept.end(), it->second.begin(), it->second.end());
        // Taking the entry out of the map means that the same thing arriving again does not show
        // its links twice.
        p->waiting->links.erase(it);
    }
    // Sorted by id unless the new records already follow in order.
    bool ordered = true;
    // Comparing starts with the last old record against the first new one. After ids 3, 5, 9 the
    // arrivals 12, 15 need no sorting, while an arrival 7 does. The sort comes after the range has
    // been read, because it moves records over its border; kept is not affected, as it holds link
    // positions.
    for (uint32_t i = from ? from : 1; i < to && ordered; i++)
        ordered = NTM_CURS_RECORD_GET_ID(t, 0, i - 1) < NTM_CURS_RECORD_GET_ID(t, 0, i);
    if (!ordered) NTM_CURS_SORT(t, 0, 0, 0, NTM_CURS_SORT_NOW);
    const uint32_t id = p->id;
    const uint32_t before = links->selectionCount;
    for (uint32_t i : kept) {
        if (!_KELD_COM_PROJECT_FILTER_RECORD_FITS(p, i)) continue;
        NTM_CURS_RECORD_TO_SELECTION(links, nullptr, i, 0);
        if (!alive(id)) return;
    }
    // The message carries the new total and not the number added; it is left out when the filter
    // kept every arrival back.
    if (links->selectionCount != before) {
        uint32_t count = links->selectionCount;
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_ITEMS_ADDED, &count, 0);
    }
}

// Message 9, once per bin query, when the links and things are all idle.
void testDone(KELD_COM_PROJECT_OBJ *p)
{
    // The links and every kind of thing call this when a query ends, so whichever cursor finishes
    // last sends the message, and queryDone keeps it to one per query.
    if (!p->links || p->queryDone || _KELD_COM_PROJECT_BUSY(p->links)) return;
    // A kind the server does not have (no event base) is not waited for.
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if (!p->thingsAbsent[k] && (!p->things[k] || _KELD_COM_PROJECT_BUSY(p->things[k]))) return;
    p->queryDone = 1;
    uint32_t count = p->links->selectionCount;
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_ITEMS_DONE, &count, 0);
}

int32_t kindOfCursor(const KELD_COM_PROJECT_OBJ *p, const NTM_CURS *c)
{
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if (p->things[k] == c) return int32_t(k);
    return -1;
}

/* ---- project items --------------------------------------------------------------------------- */

void pritsRead(KELD_COM_PROJECT_OBJ *p)
{
    NTM_CURS *c = p->prits;
    NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
    // With items present the list is announced later, by clipHook, once the clips are in; only an
    // empty list, or one without a clip cursor, is announced from here.
    if (c->recordCount && p->clip) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < c->recordCount; i++) ids.push_back(_KELD_COM_PROJECT_WORD(c, 0, kClip, i));
        const uint32_t id = p->id;
        NTM_CURS_DATA_DISPOSE(p->clip, 0);
        if (!alive(id)) return;
        fetchInBatches(p->clip, ids);
        return;
    }
    p->pritsAnnounced = 0;
    uint32_t zero = 0;
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &zero, 1);
}

/* ---- cursor hooks --------------------------------------------------------------------------- */

// The object of a notice; null when it is gone or closing.
KELD_COM_PROJECT_OBJ *noticeFor(uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    // Closing an object empties and disposes its cursors, which may send notices of their own.
    // Those get null here, so no hook works on an object that is being taken down.
    return p && !p->closing ? p : nullptr;
}

// A cursor the server refused (a user who may not browse its table): the
// object can never load, and its owner hears that once, as message 2.
void cursorRefused(KELD_COM_PROJECT_OBJ *p, uint32_t baseId, uint32_t tableId)
{
    if (p->refused) return;
    p->refused = 1;
    NTM_CURS_REPORT_REFUSED("[PROJ] The server refused a cursor of a project", baseId, tableId, p->info.id);
    loadFailed(p, KELD_COM_PROJECT_STR_CURSOR_REFUSED);
}

int32_t projectHook(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // The hook stores the cursor itself, so the slot is already filled when the mounted notice
        // comes from within NTM_CURS_NEW, before openCursor has the result.
        p->project = c;
        testCursorsOpen(p);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(p, KELD_COM_BASE_ID, kProj); break;
    case NTM_CURS_MSG_QUERY_DONE: projectRead(p); break;
    case NTM_CURS_MSG_CHANGED:
        // A later change of the record updates the information only: the owner question is not
        // asked again and the bins are not queried again.
        fillInfo(p);
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_INFO, &p->info, 0);
        break;
    default: break;
    }
    return 0;
}

int32_t binsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        p->bins = c;
        if (!n->flag) setBinQuery(p);
        testCursorsOpen(p);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(p, KELD_COM_BASE_ID, kBin); break;
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
        // While answers are still pending the list may be incomplete, and binsSync would take the
        // bins not yet received for deleted ones and dispose their sub-trees.
        if (!_KELD_COM_PROJECT_BUSY(c)) binsSync(p);
        break;
    case NTM_CURS_MSG_QUERY_DONE: binsRead(p); break;
    case NTM_CURS_MSG_CHANGED: binChanged(p, n->index); break;
    default: break;
    }
    return 0;
}

int32_t linksHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        p->links = c;
        // No bin is chosen yet, so the key is set to bin 0 until KELD_COM_PROJECT_ITEM_QUERY_BIN
        // puts in the real one.
        if (!n->flag) setKey(c, kBin, 0);
        sSpareSize = c->desc.d.recordSize;
        // The buffer is made by the first link cursor that mounts and holds one link record. Later
        // objects find it made, as they use the same table.
        if (!gKELD_COM_PROJECT_I2B_REC_SWAP)
            gKELD_COM_PROJECT_I2B_REC_SWAP = static_cast<uint8_t *>(MEM_NEW_PTR(sSpareSize, MEM_F_ALLOC | MEM_F_CLEAR));
        gKELD_COM_PROJECT_I2B_REC_SIZE = sSpareSize;
        testCursorsOpen(p);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(p, KELD_COM_BASE_ID, kLink); break;
    case NTM_CURS_MSG_RECEIVED: {
        // With 130 links in the list and 100 handled, 30 are waiting. Fewer than a batch on a busy
        // cursor start nothing here, because the notice that ends the query takes them up.
        const uint32_t waiting = c->recordCount - std::min(p->linksAppended, c->recordCount);
        if (waiting >= KELD_COM_PROJECT_BATCH)
            linksAppend(p);
        else if (!_KELD_COM_PROJECT_BUSY(c))
            _KELD_COM_PROJECT_SCHEDULE(p, KELD_COM_PROJECT_DELAY_LINKS, 0);
        break;
    }
    case NTM_CURS_MSG_LIST:
        waitingReset(p);
        // Links that still waited for their delay are fetched now; the next line marks the whole
        // list as handled, and they would be skipped after that.
        if (p->delay[KELD_COM_PROJECT_DELAY_LINKS]) linksAppend(p);
        if ((p = noticeFor(id)) != nullptr) p->linksAppended = c->recordCount;
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        // The last links are fetched before testDone looks, so that it sees these fetches as
        // pending and does not report the bin complete too early.
        if (c->recordCount > p->linksAppended) linksAppend(p);
        if ((p = noticeFor(id)) != nullptr) testDone(p);
        break;
    case NTM_CURS_MSG_CHANGED: {
        waitingReset(p);
        // The visible list holds copies of the links, so the changed user field is carried over to
        // the copy by hand. A link that is not visible needs no message.
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 1, NTM_CURS_RECORD_GET_ID(c, 0, n->index));
        if (at < 0 || !NTM_CURS_FIELD_IS_FILLED(c, 0, kFUser, n->index)) break;
        const uint32_t v = _KELD_COM_PROJECT_WORD(c, 0, kFUser, n->index);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFUser, uint32_t(at), &v, sizeof v, NTM_CURS_SET_QUIET);
        uint32_t index = uint32_t(at);
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &index, 0);
        break;
    }
    case NTM_CURS_MSG_ECHO_REMOVED: {
        // The link has left the record list; the visible copy tells its thing.
        waitingReset(p);
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 1, n->recordId);
        // The list has lost one record, so the mark follows it. With 10 links all handled, one
        // removal leaves 9; a mark still at 10 would pass the next link over as already fetched.
        if (p->linksAppended) p->linksAppended--;
        if (at < 0) break;
        // Thing and type are read before the visible copy is removed, since no other record of the
        // link is left to read them from.
        const uint32_t thing = _KELD_COM_PROJECT_WORD(c, 1, kFId, uint32_t(at));
        const int32_t kind = KELD_COM_PROJECT_KIND_OF(_KELD_COM_PROJECT_WORD(c, 1, kFType, uint32_t(at)));
        NTM_CURS_DATA_REMOVE_ONE(c, 1, uint32_t(at));
        if (!(p = noticeFor(id))) break;
        uint32_t count = c->selectionCount;
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &count, 0);
        if (!(p = noticeFor(id)) || kind < 0 || !p->things[kind]) break;
        const int32_t t = NTM_CURS_RECORD_FIND_BY_ID(p->things[kind], 0, thing);
        if (t >= 0) NTM_CURS_DATA_REMOVE_ONE(p->things[kind], 0, uint32_t(t));
        break;
    }
    default: break;
    }
    return 0;
}

int32_t thingsHook(NTM_CURS *c, int32_t code, void *param, uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    if (code == NTM_CURS_MSG_MOUNTED) {
        // The cursor is recognised by its base and table and not by its slot, which may still be
        // empty at this point.
        for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
            const KELD_COM_PROJECT_THING &row = gKELD_COM_PROJECT_THINGS[k];
            if (row.baseId == c->baseId && row.tableId == c->desc.d.tableId) p->things[k] = c;
        }
        sortBy(c, NTM_HEADER_ID);
        testCursorsOpen(p);
        return 0;
    }
    const int32_t kind = kindOfCursor(p, c);
    if (code == NTM_CURS_MSG_MOUNT_REFUSED) {
        // A server without an event base, or a user without the right to its
        // playlists: the project loads without them. Other kinds are needed.
        if (kind < 0) return 0;
        const KELD_COM_PROJECT_THING &row = gKELD_COM_PROJECT_THINGS[kind];
        if (row.baseId != KELD_EVM_BASE_ID) {
            cursorRefused(p, row.baseId, row.tableId);
            return 0;
        }
        p->thingsAbsent[kind] = 1;
        // The flag is set before the cursor is disposed, and testCursorsOpen runs afterwards,
        // because this kind may have been the last one that loading waited for.
        NTM_CURS_DISPOSE(&p->things[kind]);
        if ((p = noticeFor(id)) != nullptr) testCursorsOpen(p);
        return 0;
    }
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
        if (kind < 0) break;
        if (c->recordCount - std::min(p->thingsAppended[kind], c->recordCount) > KELD_COM_PROJECT_BATCH)
            thingsAppend(p, uint32_t(kind));
        else if (!_KELD_COM_PROJECT_BUSY(c))
            _KELD_COM_PROJECT_SCHEDULE(p, KELD_COM_PROJECT_DELAY_THINGS, 0);
        break;
    case NTM_CURS_MSG_LIST:
        // After a change of the list as a whole its records count as handled, so a later arrival
        // starts behind them.
        if (kind >= 0) p->thingsAppended[kind] = c->recordCount;
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        if (kind >= 0) thingsAppend(p, uint32_t(kind));
        if ((p = noticeFor(id)) != nullptr) testDone(p);
        break;
    case NTM_CURS_MSG_CHANGED: {
        if (kind < 0 || !p->links) break;
        // The thing's record index says nothing about the visible list, so the link is searched
        // for by thing id and type, and the message carries its place among the visible items.
        const uint32_t thing = NTM_CURS_RECORD_GET_ID(c, 0, static_cast<const NTM_CURS_HOOK_PARAM *>(param)->index);
        const uint32_t type = gKELD_COM_PROJECT_THINGS[kind].thingType;
        for (uint32_t i = 0; i < p->links->selectionCount; i++) {
            if (_KELD_COM_PROJECT_WORD(p->links, 1, kFId, i) != thing ||
                _KELD_COM_PROJECT_WORD(p->links, 1, kFType, i) != type)
                continue;
            uint32_t index = i;
            _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &index, 0);
            break;
        }
        // The change may move the item in or out of the filters.
        if ((p = noticeFor(id)) != nullptr) _KELD_COM_PROJECT_SCHEDULE(p, KELD_COM_PROJECT_DELAY_REFILTER, 0);
        break;
    }
    default: break;
    }
    return 0;
}

int32_t pritsHook(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        p->prits = c;
        // The project id is read when the cursor mounts, so a project selected before that is the
        // one queried. This query does not wait for the other cursors.
        setKey(c, kProj, p->info.id);
        sortBy(c, kFIndex);
        startQuery(c, "[PROJ] project items");
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: cursorRefused(p, KELD_COM_BASE_ID, kPrit); break;
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
        if (!_KELD_COM_PROJECT_BUSY(c)) pritsRead(p);
        break;
    case NTM_CURS_MSG_QUERY_DONE: pritsRead(p); break;
    case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
        if (_KELD_COM_PROJECT_BUSY(c)) break;
        // A change to the item list is answered by sorting again and repeating the message with
        // the count announced last; the clips are not fetched again.
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        if ((p = noticeFor(id)) != nullptr) {
            uint32_t count = p->pritsAnnounced;
            _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &count, 1);
        }
        break;
    default: break;
    }
    return 0;
}

int32_t clipHook(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    if (code == NTM_CURS_MSG_MOUNTED) {
        p->clip = c;
    } else if (code == NTM_CURS_MSG_MOUNT_REFUSED) {
        cursorRefused(p, KELD_COM_BASE_ID, kClip);
    } else if (code == NTM_CURS_MSG_QUERY_DONE && !_KELD_COM_PROJECT_BUSY(c) && p->prits &&
               p->prits->recordCount != p->pritsAnnounced) {
        // The clips come in batches, each with its own end of query. The busy test waits for the
        // last one, and comparing the count with the one announced keeps it to a single message.
        p->pritsAnnounced = p->prits->recordCount;
        uint32_t count = p->pritsAnnounced;
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &count, 1);
    }
    return 0;
}

// The template cursor asks for every template once mounted.
int32_t templatesHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_MOUNTED) startQuery(c, "[PROJ] templates");
    return 0;
}

int32_t cisoHook(uint32_t, uint32_t, void *, uintptr_t) { return 0; }

/* ---- deferred calls and the shared parts ------------------------------------------------------ */

int32_t delayed(int32_t result, uintptr_t refcon)
{
    // _KELD_COM_PROJECT_CANCEL aborts with -1, so a cancelled delay ends here without doing its
    // work.
    if (result) return 0;
    // Undoes the packing of _KELD_COM_PROJECT_SCHEDULE: the remainder is the kind of delay and the
    // quotient the object's id.
    const uint32_t which = uint32_t(refcon % KELD_COM_PROJECT_DELAY_COUNT);
    KELD_COM_PROJECT_OBJ *p = noticeFor(refcon / KELD_COM_PROJECT_DELAY_COUNT);
    if (!p || !p->delay[which]) return 0;
    // The slot is emptied before the work starts. Otherwise the cancel inside linksAppend or
    // thingsAppend would abort the very call that is running, and no new delay could be scheduled
    // meanwhile.
    p->delay[which] = nullptr;
    const uint32_t id = p->id;
    switch (which) {
    case KELD_COM_PROJECT_DELAY_LINKS: linksAppend(p); break;
    case KELD_COM_PROJECT_DELAY_THINGS:
        // The object is looked up for each kind, as appending the things of one kind calls hooks
        // that may close it.
        for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS && (p = noticeFor(id)) != nullptr; k++)
            if (p->things[k] && p->things[k]->recordCount > p->thingsAppended[k]) thingsAppend(p, k);
        break;
    case KELD_COM_PROJECT_DELAY_DISPLAY: _KELD_COM_PROJECT_DISPLAY_WRITE(p); break;
    case KELD_COM_PROJECT_DELAY_REFILTER: KELD_COM_PROJECT_FILTER_APPLY(id); break;
    default: break;
    }
    return 0;
}

bool sharedMake(KELDACM_CLIENT_INFO *client)
{
    // The shared parts use the connection of whichever client opens first; later calls find them
    // made and do not use their own. Without an event module to ask, the schedule is left out and
    // this does not count as a failure.
    if (!gKELD_COM_PROJECT_EVM_CISO_ID && gKELD_COM_EVM.cisoNew) {
        gKELD_COM_PROJECT_EVM_CISO_ID = gKELD_COM_EVM.cisoNew(client, 0, cisoHook, 0);
        if (!gKELD_COM_PROJECT_EVM_CISO_ID) {
            CP_CORE_ERRORC("Cannot open the ingest schedule for projects", -1, kWhere);
            return false;
        }
    }
    if (!gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS) {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTemplates, kFlagsTemplates, connectionOf(client),
                                   templatesHook, 0);
        if (!c) {
            CP_CORE_ERRORC("Cannot open the templates for projects", -1, kWhere);
            return false;
        }
        gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS = c;
    }
    return true;
}

void sharedFree(void)
{
    // This may run when only some of the parts were made, or none, so the cursor and the schedule
    // are tested and the values set back to empty for the next open.
    MEM_DISPOSE_PTR(&gKELD_COM_PROJECT_I2B_REC_SWAP);
    gKELD_COM_PROJECT_I2B_REC_SIZE = 0;
    if (gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS) NTM_CURS_DISPOSE(&gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS);
    if (gKELD_COM_PROJECT_EVM_CISO_ID && gKELD_COM_EVM.cisoDispose) gKELD_COM_EVM.cisoDispose(gKELD_COM_PROJECT_EVM_CISO_ID);
    gKELD_COM_PROJECT_EVM_CISO_ID = 0;
}

// Opens one cursor of the object; false (reported) when it cannot be made.
// The event base's cursor goes to the event module's server, which need not
// be the content module's.
bool openCursor(KELD_COM_PROJECT_OBJ *p, NTM_CURS **slot, uint32_t baseId, uint32_t tableId, uint32_t flags,
                NTM_CURS_HOOK_PROC hook)
{
    const uint32_t id = p->id;
    const uint32_t module = baseId == KELD_EVM_BASE_ID ? KELDACM_CONN_EVENT : KELDACM_CONN_CONTENT;
    NTM_CURS *c = NTM_CURS_NEW(baseId, tableId, flags, connectionOf(p->client, module), hook, id);
    // Making the cursor may already run its hook, which can close the object. The slot lies inside
    // the object and must not be written then.
    if (!alive(id)) return false;
    if (!c) {
        char info[48];
        snprintf(info, sizeof info, "%s table %08X", kWhere, tableId);
        CP_CORE_ERRORC("Cannot open a cursor of a project", -1, info);
        return false;
    }
    *slot = c;
    return true;
}

}  // namespace

/* ---- tables -------------------------------------------------------------------------------------- */

const KELD_COM_PROJECT_THING gKELD_COM_PROJECT_THINGS[KELD_COM_PROJECT_KINDS] = {
    {KELD_COM_BASE_ID, kClip, kFDate, kFUser, CP_FOURCC("clip"), 1, 3335},
    {KELD_COM_BASE_ID, kProj, CP_FOURCC("FROM"), CP_FOURCC("COLO"), CP_FOURCC("proj"), 2, 3326},
    {KELD_EVM_BASE_ID, CP_FOURCC("PLST"), kFDate, kFUser, CP_FOURCC("plst"), 3, 3352},
    {KELD_COM_BASE_ID, CP_FOURCC("MARK"), kFDate, kFUser, CP_FOURCC("mark"), 4, 3318},
    {KELD_COM_BASE_ID, CP_FOURCC("TLIN"), kFDate, kFUser, CP_FOURCC("timl"), 5, 3322},
    {KELD_COM_BASE_ID, CP_FOURCC("MEDI"), kFDate, kFUser, CP_FOURCC("mate"), 6, 3313},
};

const uint16_t gKELD_COM_PROJECT_ICONS[KELD_COM_PROJECT_ICON_COUNT] = {
    3327, 3308, 3323, 3307, 3325, 3311, 3322, 3315, 3314, 3313, 3309, 3326, 3347, 3350, 3351, 4200, 4216, 3352,
};

KELD_COM_PROJECT_OBJ *gKELD_COM_PROJECT;
uint32_t gKELD_COM_PROJECT_ID;
uint32_t gKELD_COM_PROJECT_EVM_CISO_ID;
NTM_CURS *gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS;
uint32_t gKELD_COM_PROJECT_I2B_REC_SIZE;
uint8_t *gKELD_COM_PROJECT_I2B_REC_SWAP;

int32_t KELD_COM_PROJECT_KIND_OF(uint32_t thingType)
{
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if (gKELD_COM_PROJECT_THINGS[k].thingType == thingType) return int32_t(k);
    return -1;
}

void KELD_COM_BIN_SETTINGS_SWIXEL(KELD_COM_BIN_SETTINGS *s)
{
    s->type = CORE_BE(s->type);
    s->icon = CORE_BE(s->icon);
    s->zero6 = CORE_BE(s->zero6);
    s->options = CORE_BE(s->options);
    s->container = CORE_BE(s->container);
}

/* ---- helpers ------------------------------------------------------------------------------------- */

KELD_COM_PROJECT_OBJ *_KELD_COM_PROJECT_FIND(uint32_t id)
{
    // Id 0 finds nothing, so it can stand for no project. The first object gets id 1.
    for (KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT; id && p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

KELD_COM_BIN_NODE *_KELD_COM_PROJECT_BIN_FIND(KELD_COM_BIN_NODE *root, uint32_t binId)
{
    // The walk stays inside root's sub-tree: it ends past root's last descendant.
    const void *stop = nullptr;
    // The stop is the next sibling of root or, when it has none, of the nearest ancestor that has
    // one. For a node B with child D and a following sibling C the walk visits B and D and ends at
    // C. If no such sibling exists, stop stays null and the walk runs to the end of the tree.
    for (const MEM_NODE *up = root ? &root->node : nullptr; up && !stop; up = up->parent)
        stop = up->link.next;
    for (auto *n = root; n && n != stop; n = static_cast<KELD_COM_BIN_NODE *>(MEM_NODE_WALK(n)))
        if (n->bin.info.id == binId) return n;
    return nullptr;
}

uint32_t _KELD_COM_PROJECT_WORD(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fieldId);
    const uint8_t *v = NTM_CURS_FIELD_GET_PTR(c, sel, fieldId, index);
    // A missing field or record reads as 0, the same as a stored 0; callers that must tell them
    // apart ask NTM_CURS_FIELD_IS_FILLED.
    if (!f || !v) return 0;
    switch (f->size) {
    case 1: return v[0];
    case 2: return NTM_GET<uint16_t>(v);
    // Fields of more than four bytes give their first four; a size of 0 or 3 gives 0.
    default: return f->size >= 4 ? NTM_GET<uint32_t>(v) : 0;
    }
}

void _KELD_COM_PROJECT_RECORD_TO_BIN_INFO(NTM_CURS *c, uint32_t index, KELD_COM_BIN_RECORD *out)
{
    *out = {};
    KELD_COM_BIN_INFO &b = out->info;
    b.id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    b.project = _KELD_COM_PROJECT_WORD(c, 0, kProj, index);
    b.owner = _KELD_COM_PROJECT_WORD(c, 0, kFUser, index);
    NTM_CURS_FIELD_GET(c, 0, kFName, index, b.name, sizeof b.name);
    if (b.name[0] > sizeof b.name - 1) b.name[0] = sizeof b.name - 1;
    b.index = _KELD_COM_PROJECT_WORD(c, 0, kFIndex, index);
    b.type = _KELD_COM_PROJECT_WORD(c, 0, kFType, index);
    b.flags = _KELD_COM_PROJECT_WORD(c, 0, kFFlag, index);
    b.parent = _KELD_COM_PROJECT_WORD(c, 0, kBin, index);
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, kFData);
    const uint8_t *data = NTM_CURS_FIELD_GET_PTR(c, 0, kFData, index);
    if (f && data && NTM_CURS_FIELD_IS_FILLED(c, 0, kFData, index)) {
        // Only as many bytes as both sides have are copied, so a shorter field leaves the rest of
        // the settings zero. The byte order is changed in this copy and not in the cursor's
        // record. The type in the settings then replaces the one read from the TYPE field.
        memcpy(&out->settings, data, std::min<size_t>(f->size, sizeof out->settings));
        KELD_COM_BIN_SETTINGS_SWIXEL(&out->settings);
        b.type = out->settings.type;
    }
}

void _KELD_COM_PROJECT_WAITING_RESET(KELD_COM_PROJECT_OBJ *p) { waitingReset(p); }

uint32_t _KELD_COM_PROJECT_USER(const KELD_COM_PROJECT_OBJ *p)
{
    // The logged-in client's user comes first; the user set as a property counts only without a
    // client.
    return p->client ? p->client->userId : p->userProperty;
}

int32_t _KELD_COM_PROJECT_BUSY(const NTM_CURS *c) { return c && c->pendingCount ? 1 : 0; }

uint32_t _KELD_COM_PROJECT_SEND_MESSAGE(KELD_COM_PROJECT_OBJ *p, uint32_t message, void *data, uintptr_t extra)
{
    return p && p->hook ? p->hook(p->id, message, data, extra, p->refcon) : 0;
}

void _KELD_COM_PROJECT_SCHEDULE(KELD_COM_PROJECT_OBJ *p, uint32_t which, int32_t now)
{
    // A delay already running is kept and not extended, so a steady stream of small arrivals
    // cannot push the work off for ever.
    if (p->delay[which]) return;
    // Id and kind share one number. If there were 4 kinds, id 7 and kind 2 would give 30; 30 % 4
    // is 2 again and 30 / 4 is 7.
    const uintptr_t refcon = uintptr_t(p->id) * KELD_COM_PROJECT_DELAY_COUNT + which;
    if (!CP_ASYNC_NEW_DELAY(&p->delay[which], 0, nullptr, delayed, refcon)) {
        p->delay[which] = nullptr;
        CP_CORE_ERRORC("Cannot schedule a project's update", -108, kWhere);
        return;
    }
    if (!now) CP_ASYNC_SET_TIMEOUT_SECONDS(p->delay[which], KELD_COM_PROJECT_DELAY_SECONDS);
}

void _KELD_COM_PROJECT_CANCEL(KELD_COM_PROJECT_OBJ *p, uint32_t which)
{
    CP_ASYNC_REC *r = p->delay[which];
    // The slot is cleared before the abort, so a callback that runs during the abort finds no
    // delay to serve.
    p->delay[which] = nullptr;
    if (r) CP_ASYNC_ABORT(r, -1);
}

/* ---- public calls ---------------------------------------------------------------------------------- */

uint32_t KELD_COM_PROJECT_OPEN(uint32_t projectId, KELDACM_CLIENT_INFO *client, uint32_t openFlags,
                               KELD_COM_PROJECT_HOOK hook, uintptr_t refcon)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    if (!client && !ctx) {
        CP_CORE_ERRORC("A project needs the application context or a client", -1, kWhere);
        return 0;
    }
    if (client && client->conn[KELDACM_CONN_CONTENT] && !connectionOf(client)) {
        CP_CORE_ERRORC("The client's content connection is gone", -1, kWhere);
        return 0;
    }
    if (!sharedMake(client)) {
        if (!gKELD_COM_PROJECT) sharedFree();
        return 0;
    }
    // Here 0 is not a failure: the call was made for the shared parts alone, and they stay for
    // later opens.
    if (projectId == KELD_COM_PROJECT_SHARED_ONLY) return 0;

    auto *p = static_cast<KELD_COM_PROJECT_OBJ *>(MEM_NEW_PTR(sizeof(KELD_COM_PROJECT_OBJ), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) {
        CP_CORE_ERRORC("Out of memory for a project", -108, kWhere);
        if (!gKELD_COM_PROJECT) sharedFree();
        return 0;
    }
    // The object goes into the list and gets its id before any cursor is made, because the hooks
    // find it only through the list.
    MEM_LLD_LINK_END(p, &gKELD_COM_PROJECT);
    const uint32_t id = p->id = ++gKELD_COM_PROJECT_ID;
    p->info.id = projectId;
    p->client = client;
    p->openFlags = openFlags;
    p->hook = hook;
    p->refcon = refcon;
    if (ctx) {
        const uint8_t *f = ctx->settings.dateFormat;
        // The length byte is limited to the room behind it, so a bad length in the settings cannot
        // make the copy read past the format.
        const uint8_t n = std::min<uint8_t>(f[0], sizeof ctx->settings.dateFormat - 1);
        p->dateFormat[0] = n;
        memcpy(p->dateFormat + 1, f + 1, n);
    }
    if ((openFlags & KELD_COM_PROJECT_F_COLUMNS) && !_KELD_COM_PROJECT_COLUMNS_OPEN(p)) {
        KELD_COM_PROJECT_CLOSE(id);
        return 0;
    }
    // The first cursor that fails ends the chain and the remaining slots stay null. The close
    // below then takes down what was made, and it does nothing when a hook has already closed the
    // object.
    bool ok = openCursor(p, &p->project, KELD_COM_BASE_ID, kProj, kFlagsProject, projectHook) &&
              openCursor(p, &p->bins, KELD_COM_BASE_ID, kBin, kFlagsListed, binsHook) &&
              openCursor(p, &p->links, KELD_COM_BASE_ID, kLink, kFlagsListed, linksHook) &&
              openCursor(p, &p->display, KELD_COM_BASE_ID, kLink, kFlagsDisplay, nullptr) &&
              openCursor(p, &p->clip, KELD_COM_BASE_ID, kClip, kFlagsProject, clipHook) &&
              openCursor(p, &p->prits, KELD_COM_BASE_ID, kPrit, kFlagsListed, pritsHook);
    for (uint32_t k = 0; ok && k < KELD_COM_PROJECT_KINDS; k++) {
        const KELD_COM_PROJECT_THING &row = gKELD_COM_PROJECT_THINGS[k];
        // In a process without an event base holding the table (another
        // module may open that base with fewer tables) and no server to
        // ask, there are no playlists to show.
        if (row.baseId == KELD_EVM_BASE_ID && !connectionOf(p->client, KELDACM_CONN_EVENT) &&
            !_NTM_BASE_TABLE_LOOKUP(NTM_BASE_FIND(KELD_EVM_BASE_ID), row.tableId)) {
            p->thingsAbsent[k] = 1;
            continue;
        }
        ok = openCursor(p, &p->things[k], row.baseId, row.tableId, kFlagsThing, thingsHook);
    }
    if (!ok) {
        KELD_COM_PROJECT_CLOSE(id);
        return 0;
    }
    return id;
}

void KELD_COM_PROJECT_CLOSE(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    if (!p || p->closing) return;
    // Set before anything else, so that a hook calling close again returns at once and cursor
    // notices are ignored from here on.
    p->closing = 1;
    for (uint32_t w = 0; w < KELD_COM_PROJECT_DELAY_COUNT; w++) _KELD_COM_PROJECT_CANCEL(p, w);
    // The closing message is sent twice: here, while the bins and cursors still exist, and again
    // below when they are gone but the object can still be found by its id.
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_CLOSING, nullptr, 0);
    _KELD_COM_PROJECT_PROPERTY_ABORT_ALL(p);
    if (p->root) binDispose(p, p->root);
    NTM_CURS_DISPOSE(&p->bins);
    for (NTM_CURS *&t : p->things) NTM_CURS_DISPOSE(&t);
    for (NTM_CURS **c : {&p->prits, &p->project, &p->links, &p->display, &p->clip}) NTM_CURS_DISPOSE(c);
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_CLOSING, nullptr, 0);
    delete p->waiting;
    _KELD_COM_PROJECT_FILTERS_DISPOSE(p);
    _KELD_COM_PROJECT_COLUMNS_DISPOSE(p);
    MEM_LLD_UNLINK(p, &gKELD_COM_PROJECT);
    MEM_DISPOSE_PTR(&p);
    // Tested after the object has left the list, so the last close is the one that frees the
    // shared parts.
    if (!gKELD_COM_PROJECT) sharedFree();
}

int32_t KELD_COM_PROJECT_SELECT(uint32_t id, uint32_t projectId)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    // Selecting the project that is already selected loads nothing again.
    if (p->info.id == projectId) return 1;
    p->info.id = projectId;
    if (p->refused) {   // it can load no project
        loadFailed(p, KELD_COM_PROJECT_STR_CURSOR_REFUSED);
        return 1;
    }
    // The key has to be set before testCursorsOpen, because the project record fetched there leads
    // to the bin query. The old tree is not taken down here; its bins go when they are missing
    // from the list.
    setBinQuery(p);
    if (p->prits && setKey(p->prits, kProj, projectId)) {
        startQuery(p->prits, "[PROJ] project items");
        if (!(p = noticeFor(id))) return 1;
        sortBy(p->prits, kFIndex);
    }
    // If the cursors are not ready yet this does nothing, and the mount notice that completes them
    // starts the loading with the new id.
    testCursorsOpen(p);
    return 1;
}

uint32_t KELD_COM_PROJECT_ITEM_QUERY_BIN(uint32_t id, uint32_t binId)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    if (!p->root) {
        // Without a tree the bin cannot be looked up, so the request is kept and binsRead carries
        // it out. Only the latest such request is kept.
        p->pendingBin = binId;
        return 1;
    }
    if (binId == p->currentBin) return 1;
    p->currentBin = binId;
    NTM_CURS *links = p->links;
    // The waiting links belong to the old bin and are dropped before the link list changes under
    // them.
    waitingReset(p);
    NTM_CURS_QUERY_ABORT(links, 0);
    setKey(links, kBin, binId);
    NTM_CURS_DATA_DISPOSE(links, 1);
    if (!(p = noticeFor(id))) return 0;
    uint32_t zero = 0;
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &zero, 0);
    if (!(p = noticeFor(id))) return 0;
    // Bin 0 means no bin: the visible list has been emptied and told, and no query follows.
    if (!binId) {
        p->current = nullptr;
        return 0;
    }
    p->current = _KELD_COM_PROJECT_BIN_FIND(p->root, binId);
    _KELD_COM_PROJECT_PROPERTY_ABORT_ALL(p);
    if (p->current) {
        // The hook gets a copy, because it may remove the bin and free the node while the data is
        // still needed for the second message.
        KELD_COM_BIN_INFO bin = p->current->bin.info;
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_INFO, &p->info, reinterpret_cast<uintptr_t>(&bin));
        if (!(p = noticeFor(id))) return 0;
        // The things of the old bin are aborted and emptied before the new links are asked for, so
        // that none of them counts as an arrival for the new bin.
        for (NTM_CURS *t : p->things) {
            NTM_CURS_QUERY_ABORT(t, 0);
            NTM_CURS_DATA_DISPOSE(t, 0);
            if (!(p = noticeFor(id))) return 0;
        }
        if (const int32_t r = startQuery(p->links, "[PROJ] items of a bin"); r && (p = noticeFor(id)) != nullptr) {
            // Arms testDone for one more completion message.
            p->queryDone = 0;
            _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_QUERY_STARTED, &p->info,
                                           reinterpret_cast<uintptr_t>(&bin));
            return uint32_t(r);
        }
        if (!(p = noticeFor(id))) return 0;
    }
    // Reached when the bin is not in the tree or its query could not start. The extra value 0 and
    // the result 0 tell that no query is running.
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_QUERY_STARTED, &p->info, 0);
    return 0;
}

int32_t KELD_COM_PROJECT_ITEM_QUERY_PRITS(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p) return 0;
    // With no current bin, a later request for the bin shown before is queried anew and not
    // answered as already current.
    p->currentBin = 0;
    if (p->prits && !_KELD_COM_PROJECT_BUSY(p->prits)) {
        // No real count reaches this value, so the comparison in clipHook finds a difference and
        // the message goes out even if the number of items is the same.
        p->pritsAnnounced = 0xFFFFFFFF;   // announced again when the clips are in
        pritsRead(p);
    } else {
        // The item list is not ready, so the receiver is emptied now and gets the items when their
        // query ends.
        uint32_t zero = 0;
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &zero, 1);
    }
    return 1;
}

int32_t KELD_COM_PROJECT_PROPERTY_SET(uint32_t id, uint32_t selector, const uint32_t *value)
{
    KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    if (!p || selector != KELD_COM_PROJECT_PROP_USER || !value) return 0;
    // This takes effect when the bins are next filtered; those already in the tree stay.
    p->userProperty = *value;
    return 1;
}

int32_t KELD_COM_PROJECT_ITEM_COUNT(uint32_t id, uint32_t which)
{
    const KELD_COM_PROJECT_OBJ *p = noticeFor(id);
    // An unknown or closing object gives -1, while 0 means that there is nothing in the list or no
    // cursor yet.
    if (!p) return -1;
    const NTM_CURS *c = which ? p->prits : p->links;
    return c ? int32_t(which ? c->recordCount : c->selectionCount) : 0;
}

void _KELD_COM_PROJECT_RESET(void)
{
    while (gKELD_COM_PROJECT) {
        KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT;
        // Without the hook the close sends no messages, so no outside code runs while the objects
        // are taken down one by one.
        p->hook = nullptr;
        KELD_COM_PROJECT_CLOSE(p->id);
    }
    // Needed even when no project was open, since an open for the shared parts alone leaves them
    // without an object that would free them.
    sharedFree();
}
