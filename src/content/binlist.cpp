/*
 * binlist.cpp -- bin lists over the tree of a project object, bin look-ups,
 * and the writes and delete requests of bin records.
 */
#include "content/binlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "content/comrows.h"
#include "content/projreq.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {

// Turns the in-memory bin tree of a project object into flat or nested lists, answers look-ups
// from it, and sends bin changes to the server. Listing takes order and nesting from the tree but
// each entry's values from the bin cursor's record. Create and modify share selection 1 of that
// cursor, emptied before and after each write, so one write has to end before the next starts. The
// tree itself is never edited here. Calls that can change the tree or close the object are
// followed by a fresh look-up by id instead of reusing old pointers.
constexpr const char *kWhere = "[BINL]";

constexpr uint32_t kFName = KELD_COM_F_NAME;
constexpr uint32_t kFFlag = CP_FOURCC("FLAG");
constexpr uint32_t kFUser = CP_FOURCC("USER");
constexpr uint32_t kFIndex = CP_FOURCC("IDXx");
constexpr uint32_t kFType = CP_FOURCC("TYPE");
constexpr uint32_t kFData = CP_FOURCC("DATA");
constexpr uint32_t kFBin = CP_FOURCC("PBIN");
constexpr uint32_t kFProj = CP_FOURCC("PROJ");

// An object that is closing counts as absent, so the entry points that start here fail early
// instead of working on a tree being taken down.
KELD_COM_PROJECT_OBJ *openObject(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    return p && !p->closing ? p : nullptr;
}

// Both casts rely on the tree links standing at the very start of a bin node; a member placed
// before them would break every walk.
KELD_COM_BIN_NODE *nodeOf(MEM_NODE *n) { return reinterpret_cast<KELD_COM_BIN_NODE *>(n); }
KELD_COM_BIN_NODE *nextSibling(const KELD_COM_BIN_NODE *n) { return reinterpret_cast<KELD_COM_BIN_NODE *>(n->node.link.next); }

// The mask bit of a bin type; 0 outside 'bin0' to 'bin4'.
uint32_t maskBit(uint32_t type)
{
    // 'bin1' gives 1 << 1 = 2, which the mask 0x3 accepts. A type outside the range gives 0 and so
    // matches no mask.
    return type >= KELD_BIN_ROOT && type <= KELD_BIN_QUERY_FORM ? 1u << (type - KELD_BIN_ROOT) : 0;
}

// A list under construction: owns its child lists until handed out.
struct List {
    std::vector<KELD_COM_BIN_INFO> bins;
    // Frees the sub-lists of entries that were not handed out, for instance after a failed
    // release.
    ~List()
    {
        for (KELD_COM_BIN_INFO &b : bins) KELD_COM_PROJECT_BIN_LIST_DISPOSE(&b.children);
    }
    // The entries as a block of the core's memory; null when empty or out of memory.
    KELD_COM_BIN_INFO *release(uint32_t *count)
    {
        if (count) *count = 0;
        if (bins.empty()) return nullptr;
        // The block is sized to whole entries exactly, because the dispose derives the entry count
        // from the block size.
        const uint32_t bytes = uint32_t(bins.size() * sizeof(KELD_COM_BIN_INFO));
        auto *out = static_cast<KELD_COM_BIN_INFO *>(MEM_NEW_PTR(bytes, MEM_F_ALLOC));
        if (!out) {
            CP_CORE_ERRORC("Out of memory for a bin list", -108, kWhere);
            return nullptr;
        }
        memcpy(out, bins.data(), bytes);
        if (count) *count = uint32_t(bins.size());
        // The copied entries now own the child lists. Without this the destructor would free lists
        // the caller holds.
        bins.clear();
        return out;
    }
};

// Lists the sibling chain from n (and, through it, the sub-trees) into
// list. A bin the list cannot take is left out with its sub-bins.
void listChain(KELD_COM_PROJECT_OBJ *p, List &list, uint32_t mask, bool nested, KELD_COM_BIN_NODE *n)
{
    for (; n; n = nextSibling(n)) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->bins, 0, n->bin.info.id);
        bool listed = false;
        if (at >= 0) {
            KELD_COM_BIN_RECORD rec;
            _KELD_COM_PROJECT_RECORD_TO_BIN_INFO(p->bins, uint32_t(at), &rec);
            rec.info.access = 0;
            if (maskBit(rec.info.type) & mask) {
                try {
                    list.bins.push_back(rec.info);
                } catch (const std::bad_alloc &) {
                    CP_CORE_ERRORC("Out of memory for a bin list", -108, kWhere);
                    // Also skips the sub-tree, in a flat list too.
                    continue;
                }
                listed = true;
            }
        }
        KELD_COM_BIN_NODE *child = nodeOf(n->node.child);
        if (!child) continue;
        // A flat list goes on below a bin that was not listed; a nested one drops that bin's whole
        // sub-tree, having no entry to hang it on. With mask 0x2 and a 'bin0' root, flat finds the
        // 'bin1' bins below the root, nested finds nothing there.
        if (!nested) {
            listChain(p, list, mask, false, child);
        } else if (listed) {
            List children;
            listChain(p, children, mask, true, child);
            // The recursion filled a separate list, so the last entry is still this node's own. If
            // the release fails, the parent stays listed with no children and count 0.
            KELD_COM_BIN_INFO &parent = list.bins.back();
            parent.children = children.release(&parent.childCount);
        }
    }
}

KELD_COM_BIN_NODE *binNode(KELD_COM_PROJECT_OBJ *p, uint32_t bin)
{
    return p && bin ? _KELD_COM_PROJECT_BIN_FIND(p->root, bin) : nullptr;
}

// Sets a record's bin fields in selection entry 0 of the bin cursor.
bool setFields(KELD_COM_PROJECT_OBJ *p, const KELD_COM_BIN_RECORD *bin, uint32_t parent)
{
    NTM_CURS *c = p->bins;
    const KELD_COM_BIN_INFO &b = bin->info;
    // Works on a copy, since the byte order is changed in place and the caller's record must stay
    // as it is.
    KELD_COM_BIN_SETTINGS s = bin->settings;
    KELD_COM_BIN_SETTINGS_SWIXEL(&s);
    // The first byte of a name is its length, cut to the room there is; the size counts that byte
    // too, so a name of 5 characters writes 6 bytes.
    const uint8_t nameSize = uint8_t(std::min<uint32_t>(b.name[0], sizeof b.name - 1) + 1);
    bool ok = true;
    if (b.owner) ok = NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFUser, 0, b.owner) != 0;
    // The first field that fails stops the chain, and the callers then send nothing. The project
    // id comes from the object, not from the caller's record.
    return ok && NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFName, 0, b.name, nameSize, 0) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFIndex, 0, b.index) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFType, 0, b.type) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFFlag, 0, b.flags) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFProj, 0, p->info.id) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFBin, 0, parent) &&
           NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFData, 0, &s, sizeof s, NTM_CURS_SET_RAW_SIZE);
}

// Requests the deletion of the bin's sub-bins, leaves first, then its own.
// Nodes are looked up again by id: the tree may change under the requests.
int32_t deleteTree(uint32_t id, uint32_t bin)
{
    // The child ids are gathered before any request, so no node pointer is held across one.
    std::vector<uint32_t> children;
    if (KELD_COM_BIN_NODE *n = binNode(openObject(id), bin))
        for (KELD_COM_BIN_NODE *c = nodeOf(n->node.child); c; c = nextSibling(c)) children.push_back(c->bin.info.id);
    // A child that has meanwhile left the tree is passed over, not counted as a failure. A refused
    // one ends the walk before its parent is asked for; requests already made stand.
    for (uint32_t child : children)
        if (binNode(openObject(id), child) && !deleteTree(id, child)) return 0;
    const int32_t r = KELD_COM_PROJECT_QUICK_BIN_DELETE(bin);
    if (!r) CP_CORE_ERRORC("The deletion of a bin could not be asked for", -1, kWhere);
    return r;
}

}  // namespace

KELD_COM_BIN_INFO *KELD_COM_PROJECT_BIN_LIST_GET(uint32_t id, uint32_t mask, uint32_t *count, int32_t nested)
{
    if (count) *count = 0;
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !p->root || !p->bins) return nullptr;
    List list;
    listChain(p, list, mask, nested != 0, p->root);
    return list.release(count);
}

void KELD_COM_PROJECT_BIN_LIST_DISPOSE(KELD_COM_BIN_INFO **list)
{
    if (!list || !*list) return;
    // The entry count is the block's size.
    KELD_COM_BIN_INFO *l = *list;
    const uint32_t n = MEM_GET_SIZE_PTR(l) / sizeof(KELD_COM_BIN_INFO);
    for (uint32_t i = 0; i < n; i++)
        if (l[i].children && l[i].childCount) KELD_COM_PROJECT_BIN_LIST_DISPOSE(&l[i].children);
    MEM_DISPOSE_PTR(list);
}

// Searches the flat list, so the first match in depth-first order wins. All the bits must be set:
// for bits 6, flags 7 match and flags 2 do not. Bits 0 match the first bin listed.
uint32_t KELD_COM_PROJECT_BIN_FIND(uint32_t id, uint32_t bits)
{
    uint32_t n = 0;
    KELD_COM_BIN_INFO *list = KELD_COM_PROJECT_BIN_LIST_GET(id, KELD_BIN_MASK_ROOT_AND_STANDARD, &n, 0);
    uint32_t found = 0;
    for (uint32_t i = 0; i < n && !found; i++)
        if ((list[i].flags & bits) == bits) found = list[i].id;
    KELD_COM_PROJECT_BIN_LIST_DISPOSE(&list);
    return found;
}

int32_t KELD_COM_PROJECT_BIN_GET_INFO(uint32_t id, uint32_t bin, KELD_COM_BIN_INFO *out)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    // Bin 0 without an output falls through to the look-up, which finds nothing for 0, so the
    // answer is 0. It is also 0 when there is no current bin.
    KELD_COM_BIN_NODE *n = !bin && out && p ? p->current : binNode(p, bin);
    if (!n) return 0;
    if (out) {
        *out = n->bin.info;
        out->children = nullptr;
        out->childCount = 0;
    }
    return 1;
}

int32_t KELD_COM_PROJECT_BIN_GET_SETTINGS(uint32_t id, uint32_t bin, KELD_COM_BIN_SETTINGS *out)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    KELD_COM_BIN_NODE *n = !bin && out && p ? p->current : binNode(p, bin);
    if (!n) return 0;
    if (out) *out = n->bin.settings;
    return 1;
}

uint32_t KELD_COM_PROJECT_BIN_CREATE(uint32_t id, uint32_t parent, const KELD_COM_BIN_RECORD *bin)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !p->bins || !bin) return 0;
    // With no root in the tree yet, the parent stays 0.
    if (!parent && p->root) parent = p->root->bin.info.id;
    NTM_CURS *c = p->bins;
    NTM_CURS_DATA_DISPOSE(c, 1);
    uint32_t made = 0;
    if (NTM_CURS_SELECTION_CREATE(c, 1, 1) && setFields(p, bin, parent)) {
        // Read before the insert, but handed out only when the insert succeeds.
        const uint32_t newId = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        if (NTM_CURS_SELECTION_INSERT(c, 1)) made = newId;
    }
    // The object may have gone during the write, so it is looked up again before its cursor is
    // touched.
    if ((p = openObject(id)) != nullptr) NTM_CURS_DATA_DISPOSE(p->bins, 1);
    if (!made) CP_CORE_ERRORC("A bin could not be created", -1, kWhere);
    return made;
}

// Writes the whole record, not just differences, so the caller must fill in every field, the
// parent included: a parent of 0 is written as 0 here, not replaced by the root. Only an owner of
// 0 is left out.
int32_t KELD_COM_PROJECT_BIN_MODIFY(uint32_t id, const KELD_COM_BIN_RECORD *bin)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !bin || !binNode(p, bin->info.id)) return 0;
    NTM_CURS *c = p->bins;
    NTM_CURS_DATA_DISPOSE(c, 1);
    int32_t ok = 0;
    // The selection entry is given the bin's own id, which ties the write to the existing record.
    if (NTM_CURS_SELECTION_CREATE(c, 1, 0) &&
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &bin->info.id, sizeof bin->info.id, 0) &&
        setFields(p, bin, bin->info.parent))
        ok = NTM_CURS_SELECTION_MODIFY(c, 1);
    if ((p = openObject(id)) != nullptr) NTM_CURS_DATA_DISPOSE(p->bins, 1);
    if (!ok) CP_CORE_ERRORC("A bin could not be changed", -1, kWhere);
    return ok ? 1 : 0;
}

int32_t KELD_COM_PROJECT_BIN_DELETE(uint32_t id, uint32_t bin, int32_t force)
{
    KELD_COM_BIN_NODE *n = binNode(openObject(id), bin);
    // Without force, a bin with sub-bins is turned down before any request is sent.
    if (!n || (n->node.child && !force)) return 0;
    return deleteTree(id, bin);
}
