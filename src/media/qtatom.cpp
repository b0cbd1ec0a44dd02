/*
 * qtatom.cpp -- MV_ATOM_*: atom containers (see qtatom.h for the flat form).
 *
 * Invariants:
 *  (1) nodes[0] is the container itself: no type, no id, no data.
 *  (2) a node lives while live is set; a removed node's slot is never
 *      reused, so an MV_ATOM never names another atom later.
 *  (3) a live node has children or data, never both.
 *  (4) among a parent's children, (type, id) is unique.
 */
#include "media/qtatom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/mverr.h"

// Nodes refer to each other by index, not by address, because the vector that holds them moves
// them when it grows. An MV_ATOM is that index.
struct AtomNode {
    uint32_t type = 0, id = 0;
    MV_ATOM parent = -1;
    bool live = true;
    std::vector<MV_ATOM> children;
    std::vector<uint8_t> data;
};

struct MV_ATOM_CONTAINER_REC {
    std::vector<AtomNode> nodes;
};

static constexpr uint32_t kSean = MV_FOUR("sean");

static int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

// Checks any handle from outside: null container, negative or too large index, removed atom. The
// pointer holds only until nodes grows. Index 0 passes and gives the container itself, so callers
// that need a real atom rule it out first.
static AtomNode *nodeOf(MV_ATOM_CONTAINER c, MV_ATOM a)
{
    if (!c || a < 0 || size_t(a) >= c->nodes.size() || !c->nodes[size_t(a)].live) return nullptr;
    return &c->nodes[size_t(a)];
}

int32_t MV_ATOM_CONTAINER_NEW(MV_ATOM_CONTAINER *out)
{
    if (!out) return fail("No place for the atom container", MV_ERR_PARAM, "MV_ATOM_CONTAINER_NEW");
    *out = new MV_ATOM_CONTAINER_REC;
    (*out)->nodes.emplace_back();
    return 0;
}

void MV_ATOM_CONTAINER_DISPOSE(MV_ATOM_CONTAINER c) { delete c; }

/* ------------------------------------------------------------------ reading */

namespace {
// State shared by all levels of readAtoms. A failing level sets why and at, and the levels above
// return at once, so the innermost fault is the one reported.
struct Reader {
    MV_ATOM_CONTAINER c;
    const uint8_t *base;
    const char *why = nullptr;
    size_t at = 0;   // where the fault was found
};
}  // namespace

// Reads count atoms (count < 0: as many as fit) from [p, p + size) as
// children of parent.
static bool readAtoms(Reader &r, MV_ATOM parent, const uint8_t *p, size_t size, int32_t count, int32_t depth)
{
    // The recursion follows the input's nesting, so this limit also bounds the stack a file can
    // use.
    if (depth > MV_ATOM_MAX_DEPTH) {
        r.why = "nested too deep";
        r.at = size_t(p - r.base);
        return false;
    }
    int32_t done = 0;
    // At the top level no count is known, so reading goes on while a whole header fits and a
    // shorter remainder is ignored. Below it the parent's count decides, and bytes left after the
    // last child are ignored.
    while (count < 0 ? size >= MV_ATOM_HEADER_SIZE : done < count) {
        r.at = size_t(p - r.base);
        if (size < MV_ATOM_HEADER_SIZE) {
            r.why = "child count over the parent's size";
            return false;
        }
        const uint32_t atomSize = CORE_GET_BE32(p);
        const uint16_t children = CORE_GET_BE16(p + 14);
        // A size under 20 would make bodySize wrap around, and 0 would keep the loop at the same
        // place. A size over what is left would read past the parent.
        if (atomSize < MV_ATOM_HEADER_SIZE || atomSize > size) {
            r.why = "atom size outside its parent";
            return false;
        }
        if (r.c->nodes.size() >= size_t(MV_ATOM_MAX_ATOMS)) {
            r.why = "too many atoms";
            return false;
        }
        const uint32_t type = CORE_GET_BE32(p + 4), id = CORE_GET_BE32(p + 8);
        // Lookups by type and id return the first match, so a second atom with the same pair could
        // not be reached that way.
        for (MV_ATOM s : r.c->nodes[size_t(parent)].children) {
            if (r.c->nodes[size_t(s)].type == type && r.c->nodes[size_t(s)].id == id) {
                r.why = "two atoms of one type and id";
                return false;
            }
        }
        const MV_ATOM me = MV_ATOM(r.c->nodes.size());
        AtomNode n;
        n.type = type;
        n.id = id;
        n.parent = parent;
        r.c->nodes.push_back(std::move(n));
        // The parent is looked up by index again because push_back may have moved every node; a
        // reference taken earlier would dangle.
        r.c->nodes[size_t(parent)].children.push_back(me);
        const uint8_t *body = p + MV_ATOM_HEADER_SIZE;
        const size_t bodySize = atomSize - MV_ATOM_HEADER_SIZE;
        // A child count of 0 makes the atom a leaf, and its whole body becomes data, possibly
        // empty. The count alone decides, so an atom has children or data but not both.
        if (children) {
            if (!readAtoms(r, me, body, bodySize, children, depth + 1)) return false;
        } else {
            r.c->nodes[size_t(me)].data.assign(body, body + bodySize);
        }
        p += atomSize;
        size -= atomSize;
        done++;
    }
    return true;
}

int32_t MV_ATOM_CONTAINER_FROM_BYTES(const uint8_t *bytes, size_t size, MV_ATOM_CONTAINER *out)
{
    if (!out) return fail("No place for the atom container", MV_ERR_PARAM, "MV_ATOM_CONTAINER_FROM_BYTES");
    *out = nullptr;
    char info[96];
    if (size > MV_ATOM_MAX_BYTES) {
        snprintf(info, sizeof info, "%zu bytes", size);
        return fail("The atom container is too large", MV_ERR_MEM_FULL, info);
    }
    // Exactly 12 bytes pass and give an empty container. The header's contents are skipped without
    // being looked at.
    if (size < MV_ATOM_CONTAINER_HEADER_SIZE || !bytes) {
        snprintf(info, sizeof info, "%zu bytes", size);
        return fail("The atom container has no header", MV_ERR_BAD_CONTAINER, info);
    }
    MV_ATOM_CONTAINER c = nullptr;
    MV_ATOM_CONTAINER_NEW(&c);
    const uint8_t *p = bytes + MV_ATOM_CONTAINER_HEADER_SIZE;
    size_t left = size - MV_ATOM_CONTAINER_HEADER_SIZE;
    Reader r{c, bytes};
    // On failure the partly built tree stays in c until it is disposed of below; the caller does
    // not see it.
    bool ok = readAtoms(r, MV_ATOM_CONTAINER_ROOT, p, left, -1, 0);
    // One 'sean' atom holding the rest is the root: its children are the
    // container's.
    AtomNode &root = c->nodes[0];
    // Applies only when 'sean' is the single top-level atom; with a sibling beside it, it stays an
    // ordinary atom.
    if (ok && root.children.size() == 1 && c->nodes[size_t(root.children[0])].type == kSean) {
        const MV_ATOM sean = root.children[0];
        root.children = c->nodes[size_t(sean)].children;
        // The parent links must follow the move, since MV_ATOM_REMOVE uses them to find the list
        // an atom stands in.
        for (MV_ATOM ch : root.children) c->nodes[size_t(ch)].parent = MV_ATOM_CONTAINER_ROOT;
        // The slot stays as a dead node, so the numbers of the atoms after it do not shift: 'sean'
        // was 1, and its first child remains 2.
        c->nodes[size_t(sean)].live = false;
        c->nodes[size_t(sean)].children.clear();
        // A 'sean' read as a leaf has no children to hand up, and accepting it would lose its
        // bytes without notice. An empty one is accepted as an empty container.
        if (!c->nodes[size_t(sean)].data.empty()) {
            r.why = "root atom with data";
            r.at = MV_ATOM_CONTAINER_HEADER_SIZE;
            ok = false;
        }
    }
    if (!ok) {
        snprintf(info, sizeof info, "%s at byte %zu", r.why, r.at);
        MV_ATOM_CONTAINER_DISPOSE(c);
        return fail("A bad atom container", MV_ERR_BAD_CONTAINER, info);
    }
    *out = c;
    return 0;
}

/* ------------------------------------------------------------------ writing */

static void putHeader(std::vector<uint8_t> &o, size_t at, uint32_t size, uint32_t type, uint32_t id, uint16_t children)
{
    // Only the fields that can be non-zero are written. The reserved bytes at 12 and 16 stay as
    // writeAtom zeroed them.
    uint8_t *h = o.data() + at;
    CORE_PUT_BE32(h, size);
    CORE_PUT_BE32(h + 4, type);
    CORE_PUT_BE32(h + 8, id);
    CORE_PUT_BE16(h + 14, children);
}

// Type and id come from the caller because the container's own node has neither; FLATTEN passes
// 'sean' and 1 for it.
static void writeAtom(MV_ATOM_CONTAINER c, MV_ATOM a, uint32_t type, uint32_t id, std::vector<uint8_t> &o)
{
    const AtomNode &n = c->nodes[size_t(a)];
    // An offset and not a pointer, since o may move while the body is appended.
    const size_t at = o.size();
    o.resize(at + MV_ATOM_HEADER_SIZE, 0);
    if (n.children.empty()) {
        o.insert(o.end(), n.data.begin(), n.data.end());
    } else {
        for (MV_ATOM ch : n.children) writeAtom(c, ch, c->nodes[size_t(ch)].type, c->nodes[size_t(ch)].id, o);
    }
    // The header goes in last because the size is known only once everything below is written. A
    // leaf with 4 bytes of data gets size 24 and child count 0.
    putHeader(o, at, uint32_t(o.size() - at), type, id, uint16_t(n.children.size()));
}

int32_t MV_ATOM_CONTAINER_FLATTEN(MV_ATOM_CONTAINER c, std::vector<uint8_t> *out)
{
    if (!c || !out) return fail("No atom container to flatten", MV_ERR_PARAM, "MV_ATOM_CONTAINER_FLATTEN");
    size_t total = MV_ATOM_CONTAINER_HEADER_SIZE + MV_ATOM_HEADER_SIZE;
    for (const AtomNode &n : c->nodes)
        if (n.live) total += MV_ATOM_HEADER_SIZE + n.data.size();
    // Checked before *out is touched, so a refused container leaves the caller's bytes as they
    // were. The limit also keeps each atom's size well inside its 32-bit field.
    if (total > MV_ATOM_MAX_BYTES) {
        char info[32];
        snprintf(info, sizeof info, "%zu bytes", total);
        return fail("The atom container is too large", MV_ERR_MEM_FULL, info);
    }
    out->assign(MV_ATOM_CONTAINER_HEADER_SIZE, 0);
    out->reserve(total);
    writeAtom(c, MV_ATOM_CONTAINER_ROOT, kSean, 1, *out);
    return 0;
}

/* ------------------------------------------------------------------ the tree */

int32_t MV_ATOM_INSERT_CHILD(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t id,
                             int16_t index, const void *data, uint32_t size, MV_ATOM *out)
{
    char info[64];
    // Built before an id is chosen, so a message shows id 0 when the caller asked for a free one.
    snprintf(info, sizeof info, "type %08X id %u", type, id);
    AtomNode *p = nodeOf(c, parent);
    if (!p || type == 0 || (size && !data)) return fail("An atom cannot be inserted", MV_ERR_PARAM, info);
    // Only actual bytes block children. An atom inserted without data counts as a leaf until it
    // gets its first child.
    if (!p->data.empty()) return fail("An atom with data cannot take children", MV_ERR_NOT_LEAF, info);
    // 0x7FFF is the most an int16_t index or count can express. The atom limit counts removed
    // slots too, as nodes does not shrink.
    if (p->children.size() >= 0x7FFF || c->nodes.size() >= size_t(MV_ATOM_MAX_ATOMS) ||
        size > MV_ATOM_MAX_BYTES)
        return fail("The atom container is full", MV_ERR_MEM_FULL, info);
    // Takes the first gap: with ids 1, 2 and 4 of this type in use, the new atom gets 3. Ids of
    // other types do not matter.
    if (id == 0) {
        id = 1;
        while (MV_ATOM_FIND_CHILD_BY_ID(c, parent, type, id)) id++;
    } else if (MV_ATOM_FIND_CHILD_BY_ID(c, parent, type, id)) {
        return fail("An atom of that type and id is there", MV_ERR_DUPLICATE_ATOM, info);
    }
    // Place: before the index-th sibling of that type, else last.
    std::vector<MV_ATOM> &kids = p->children;
    auto where = kids.end();
    int16_t seen = 0;
    // Among children A, B, A, inserting an A at index 2 puts it right before the second A, giving
    // A, B, A, A. Index 3 finds no match and appends, as do 0 and negative values.
    for (auto it = kids.begin(); index > 0 && it != kids.end(); ++it) {
        if (c->nodes[size_t(*it)].type == type && ++seen == index) {
            where = it;
            break;
        }
    }
    // The slot push_back will fill below, so nothing may be added to nodes in between.
    const MV_ATOM me = MV_ATOM(c->nodes.size());
    kids.insert(where, me);  // before push_back: p may move
    AtomNode n;
    n.type = type;
    n.id = id;
    n.parent = parent;
    if (size) n.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    c->nodes.push_back(std::move(n));
    if (out) *out = me;
    return 0;
}

int16_t MV_ATOM_COUNT_CHILDREN_OF_TYPE(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type)
{
    const AtomNode *p = nodeOf(c, parent);
    if (!p) return 0;
    return int16_t(std::count_if(p->children.begin(), p->children.end(),
                                 [&](MV_ATOM a) { return !type || c->nodes[size_t(a)].type == type; }));
}

MV_ATOM MV_ATOM_FIND_CHILD_BY_INDEX(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, int16_t index,
                                    uint32_t *id)
{
    const AtomNode *p = nodeOf(c, parent);
    // 0 can mean "none" in the lookups because it names the container, which is nobody's child. An
    // index below 1 finds nothing.
    if (!p || index < 1) return 0;
    int16_t seen = 0;
    for (MV_ATOM a : p->children) {
        const AtomNode &n = c->nodes[size_t(a)];
        // The order of the tests matters: seen advances only for children that match the type, so
        // index counts within the type.
        if ((!type || n.type == type) && ++seen == index) {
            if (id) *id = n.id;
            return a;
        }
    }
    return 0;
}

// Queues no message on a miss, so callers can probe freely, as MV_ATOM_INSERT_CHILD does while
// looking for a free id. Unlike the lookup by index, type 0 is no wildcard here.
MV_ATOM MV_ATOM_FIND_CHILD_BY_ID(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t id)
{
    const AtomNode *p = nodeOf(c, parent);
    if (!p) return 0;
    for (MV_ATOM a : p->children) {
        const AtomNode &n = c->nodes[size_t(a)];
        if (n.type == type && n.id == id) return a;
    }
    return 0;
}

int32_t MV_ATOM_GET_TYPE_AND_ID(MV_ATOM_CONTAINER c, MV_ATOM atom, uint32_t *type, uint32_t *id)
{
    // The container itself has no type or id, so 0 is reported as not found.
    const AtomNode *n = atom ? nodeOf(c, atom) : nullptr;
    if (!n) return MV_ERR_ATOM_NOT_FOUND;
    if (type) *type = n->type;
    if (id) *id = n->id;
    return 0;
}

int32_t MV_ATOM_GET_DATA(MV_ATOM_CONTAINER c, MV_ATOM atom, const uint8_t **data, uint32_t *size)
{
    const AtomNode *n = atom ? nodeOf(c, atom) : nullptr;
    if (!n) return MV_ERR_ATOM_NOT_FOUND;
    if (!n->children.empty()) return MV_ERR_NOT_LEAF;
    // The pointer goes into the node's own storage. It outlives insertions elsewhere, since a node
    // that moves keeps its data buffer, but not MV_ATOM_SET_DATA or a removal of this atom.
    if (data) *data = n->data.data();
    if (size) *size = uint32_t(n->data.size());
    return 0;
}

const uint8_t *MV_ATOM_LEAF_DATA(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t need)
{
    const MV_ATOM a = MV_ATOM_FIND_CHILD_BY_INDEX(c, parent, type, 1, nullptr);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    // Only the first child of the type is tried, even if a later one is long enough. With need 0
    // an empty leaf may also give null, as an empty vector may have no storage.
    if (!a || MV_ATOM_GET_DATA(c, a, &data, &size) != 0 || size < need) return nullptr;
    return data;
}

int32_t MV_ATOM_SET_DATA(MV_ATOM_CONTAINER c, MV_ATOM atom, const void *data, uint32_t size)
{
    AtomNode *n = atom ? nodeOf(c, atom) : nullptr;
    if (!n) return fail("No atom to set", MV_ERR_ATOM_NOT_FOUND, "MV_ATOM_SET_DATA");
    // Keeps an atom from having both children and data; the matching check is in
    // MV_ATOM_INSERT_CHILD. Setting size 0 empties the leaf, after which it can take children.
    if (!n->children.empty()) return fail("An atom with children takes no data", MV_ERR_NOT_LEAF, "MV_ATOM_SET_DATA");
    if ((size && !data) || size > MV_ATOM_MAX_BYTES) return fail("Bad atom data", MV_ERR_PARAM, "MV_ATOM_SET_DATA");
    const auto *b = static_cast<const uint8_t *>(data);
    n->data.assign(b, b + size);
    return 0;
}

static void killTree(MV_ATOM_CONTAINER c, MV_ATOM a)
{
    // The reference stays good through the recursion because nothing here adds to or removes from
    // nodes; slots are only marked dead.
    AtomNode &n = c->nodes[size_t(a)];
    n.live = false;
    n.data.clear();
    for (MV_ATOM ch : n.children) killTree(c, ch);
    c->nodes[size_t(a)].children.clear();
}

int32_t MV_ATOM_REMOVE(MV_ATOM_CONTAINER c, MV_ATOM atom)
{
    // Ruling out 0 protects the container's node, whose parent is -1 and no valid index.
    AtomNode *n = atom ? nodeOf(c, atom) : nullptr;
    if (!n) return fail("No atom to remove", MV_ERR_ATOM_NOT_FOUND, "MV_ATOM_REMOVE");
    std::vector<MV_ATOM> &sib = c->nodes[size_t(n->parent)].children;
    // The atom must leave its parent's list here, as killTree clears only the atom and what lies
    // below it. A dead atom left in the list would still be found and written out.
    sib.erase(std::find(sib.begin(), sib.end(), atom));
    killTree(c, atom);
    return 0;
}
