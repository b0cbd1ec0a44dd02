/*
 * navvols.cpp -- the removable volumes' model (navvols.h).
 */
#include "content/navvols.h"

#include <algorithm>
#include <cstring>

#include "core/byteorder.h"
#include "core/strings.h"

namespace {

// Builds a plain tree of archive libraries, libraries and tape machines, then updates in place
// which containers they hold. KELDCOM_VOLS_BUILD empties the tree and adds roots through rootOf as
// rows need them; KELDCOM_VOLS_APPLY_MOUNTS needs such a tree and adds no roots itself. A machine
// that belongs to an archive library is held as two separate copies, one under the machines' root
// and one under the archive, so mount states are written to both. Items are matched by kind and id
// among one parent's children, not by name. Pointers returned by the lookups point into vectors
// and last only until that vector changes.
void copyName(uint8_t *to, const uint8_t *from)
{
    to[0] = 0;
    if (from) STR_COPY_MAX(to, from, KELDCOM_VOL_NAME_SIZE - 1);
}

KELDCOM_VOL_ITEM makeItem(uint32_t kind, const uint8_t *name, uint32_t id)
{
    // The empty braces zero every member, so a new item starts with no mounted container, no
    // source, not busy and without children.
    KELDCOM_VOL_ITEM item{};
    item.kind = kind;
    copyName(item.name, name);
    item.id = id;
    return item;
}

// The root of a kind, made at the end on first need.
KELDCOM_VOL_ITEM &rootOf(KELDCOM_VOL_TREE *tree, uint32_t kind, const uint8_t *title)
{
    // The reference points into tree->roots, and adding another root may move it. Callers
    // therefore use it at once and do not keep it over a second call.
    if (KELDCOM_VOL_ITEM *r = KELDCOM_VOLS_ROOT(tree, kind)) return *r;
    tree->roots.push_back(makeItem(kind, title, 0));
    return tree->roots.back();
}

bool mounted(const std::vector<KELDCOM_VOL_MOUNT> &mounts, uint32_t device, uint32_t container)
{
    return std::any_of(mounts.begin(), mounts.end(),
                       [&](const KELDCOM_VOL_MOUNT &m) { return m.device == device && m.container == container; });
}

// With source set the source number goes as well, as for the copy under the machines' root; the
// copy under an archive library keeps its own.
void forget(KELDCOM_VOL_ITEM &machine, bool source)
{
    machine.mountedName[0] = 0;
    machine.mountedId = 0;
    machine.busy = 0;
    if (source) machine.source = 0;
}

void holds(KELDCOM_VOL_ITEM &machine, const KELDCOM_VOL_MOUNT &m)
{
    copyName(machine.mountedName, m.containerName);
    machine.mountedId = m.container;
    machine.busy = m.busy;
}

KELDCOM_VOL_ITEM *childOf(KELDCOM_VOL_ITEM &parent, uint32_t kind, uint32_t id)
{
    for (KELDCOM_VOL_ITEM &c : parent.children)
        if (c.kind == kind && c.id == id) return &c;
    return nullptr;
}

}  // namespace

int32_t KELDCOM_VOL_MACHINE_READ(const uint8_t *data, uint32_t size, KELDCOM_VOL_MACHINE_SETUP *out)
{
    *out = KELDCOM_VOL_MACHINE_SETUP{};
    if (!data) return 0;
    // A word counts only when all four bytes lie in the block: the archive word at 580 needs a
    // size of at least 584, and a block of 583 bytes gives 0.
    const auto word = [&](uint32_t at) { return size >= at + 4 ? CORE_GET_BE32(data + at) : 0u; };
    out->tape = size > KELDCOM_VOL_SETUP_TAPE ? data[KELDCOM_VOL_SETUP_TAPE] : 0;
    out->archive = word(KELDCOM_VOL_SETUP_ARCHIVE);
    if (out->archive) {
        out->source = word(KELDCOM_VOL_SETUP_SOURCE);
        // The name must lie whole in the block and in its field.
        if (size > KELDCOM_VOL_SETUP_LIBRARY) {
            const uint8_t n = data[KELDCOM_VOL_SETUP_LIBRARY];
            // The copy takes the length byte too. With n = 10 the bytes 584 to 594 are needed, so
            // the size must be at least 595; n = 64 or more would overrun the field and leaves the
            // name empty.
            if (n < KELDCOM_VOL_SETUP_LIBRARY_FIELD && uint64_t(KELDCOM_VOL_SETUP_LIBRARY) + 1 + n <= size)
                std::memcpy(out->library, data + KELDCOM_VOL_SETUP_LIBRARY, size_t(n) + 1);
        }
    }
    return out->tape != 0;
}

KELDCOM_VOL_ITEM *KELDCOM_VOLS_ROOT(KELDCOM_VOL_TREE *tree, uint32_t kind)
{
    for (KELDCOM_VOL_ITEM &r : tree->roots)
        if (r.kind == kind) return &r;
    return nullptr;
}

void KELDCOM_VOLS_BUILD(KELDCOM_VOL_TREE *tree, std::vector<KELDCOM_VOL_DEVICE> devices,
                        const std::vector<KELDCOM_VOL_LIBRARY_ROW> &libraries, const KELDCOM_VOL_TITLES &titles)
{
    tree->roots.clear();
    // The list was passed by value, so the caller's order stays as it was; devices of equal name
    // keep their order among themselves.
    std::stable_sort(devices.begin(), devices.end(), [](const KELDCOM_VOL_DEVICE &a, const KELDCOM_VOL_DEVICE &b) {
        return STR_COMPARE(a.name, b.name) < 0;
    });
    struct Archived {
        uint32_t archive;
        KELDCOM_VOL_ITEM machine;
    };
    // Machines of archive libraries are set aside, because the archive may sort after its machines
    // and its item need not exist yet.
    std::vector<Archived> archived;
    for (const KELDCOM_VOL_DEVICE &d : devices) {
        if (d.kind == KELDCOM_VOL_DEVICE_ARCHIVE) {
            rootOf(tree, KELDCOM_VOL_ROOT_ARCHIVES, titles.archives)
                .children.push_back(makeItem(KELDCOM_VOL_ARCHIVE, d.name, d.id));
            continue;
        }
        KELDCOM_VOL_MACHINE_SETUP s;
        if (d.kind != KELDCOM_VOL_DEVICE_MACHINE ||
            !KELDCOM_VOL_MACHINE_READ(d.setup.data(), uint32_t(d.setup.size()), &s))
            continue;
        KELDCOM_VOL_ITEM machine = makeItem(KELDCOM_VOL_MACHINE, d.name, d.id);
        if (s.archive) {
            copyName(machine.second, s.library);
            machine.source = s.source;
            // The copy is taken after the second name and the source are filled in, so both items
            // of the machine start out alike.
            archived.push_back({s.archive, machine});
        }
        rootOf(tree, KELDCOM_VOL_ROOT_MACHINES, titles.machines).children.push_back(machine);
    }
    for (const KELDCOM_VOL_LIBRARY_ROW &l : libraries)
        rootOf(tree, KELDCOM_VOL_ROOT_LIBRARIES, titles.libraries)
            .children.push_back(makeItem(KELDCOM_VOL_LIBRARY, l.name, l.id));
    // Each tape machine of an archive library once more, under it.
    if (KELDCOM_VOL_ITEM *archives = KELDCOM_VOLS_ROOT(tree, KELDCOM_VOL_ROOT_ARCHIVES))
        for (const Archived &a : archived)
            if (KELDCOM_VOL_ITEM *lib = childOf(*archives, KELDCOM_VOL_ARCHIVE, a.archive))
                lib->children.push_back(a.machine);
}

void KELDCOM_VOLS_APPLY_MOUNTS(KELDCOM_VOL_TREE *tree, const std::vector<KELDCOM_VOL_MOUNT> &mounts)
{
    // The three root pointers stay good for the whole call, since nothing below adds to
    // tree->roots.
    KELDCOM_VOL_ITEM *machines = KELDCOM_VOLS_ROOT(tree, KELDCOM_VOL_ROOT_MACHINES);
    KELDCOM_VOL_ITEM *archives = KELDCOM_VOLS_ROOT(tree, KELDCOM_VOL_ROOT_ARCHIVES);
    KELDCOM_VOL_ITEM *libraries = KELDCOM_VOLS_ROOT(tree, KELDCOM_VOL_ROOT_LIBRARIES);
    // 1 and 2: what is no longer mounted.
    if (machines)
        for (KELDCOM_VOL_ITEM &m : machines->children)
            if (m.mountedId && !mounted(mounts, m.id, m.mountedId)) forget(m, true);
    if (archives)
        for (KELDCOM_VOL_ITEM &lib : archives->children) {
            auto &kids = lib.children;
            for (KELDCOM_VOL_ITEM &m : kids)
                if (m.kind == KELDCOM_VOL_MACHINE && m.mountedId && !mounted(mounts, m.id, m.mountedId))
                    forget(m, false);
            // For a container under an archive the mounting device is the archive itself, so the
            // row is looked up with lib.id and not with a machine's id.
            kids.erase(std::remove_if(kids.begin(), kids.end(),
                                      [&](const KELDCOM_VOL_ITEM &c) {
                                          return c.kind == KELDCOM_VOL_CONTAINER && !mounted(mounts, lib.id, c.id);
                                      }),
                       kids.end());
        }
    // 3: row by row.
    for (const KELDCOM_VOL_MOUNT &row : mounts) {
        // Several rows may name the same container of a library; the lookup keeps it to one item.
        if (row.library && libraries)
            if (KELDCOM_VOL_ITEM *lib = childOf(*libraries, KELDCOM_VOL_LIBRARY, row.library))
                if (!childOf(*lib, KELDCOM_VOL_CONTAINER, row.container))
                    lib->children.push_back(makeItem(KELDCOM_VOL_CONTAINER, row.containerName, row.container));
        // A row without a device can only list its container under a library, which is done by
        // now.
        if (!row.device) continue;
        if (machines)
            if (KELDCOM_VOL_ITEM *m = childOf(*machines, KELDCOM_VOL_MACHINE, row.device)) holds(*m, row);
        if (!archives) continue;
        // Only the first archive copy of the machine is updated. The loop still runs on, because
        // the row's device may itself be one of the archives further down.
        bool first = true;
        for (KELDCOM_VOL_ITEM &lib : archives->children) {
            if (first)
                if (KELDCOM_VOL_ITEM *m = childOf(lib, KELDCOM_VOL_MACHINE, row.device)) {
                    holds(*m, row);
                    m->source = row.source;
                    first = false;
                }
            if (lib.id != row.device) continue;
            if (KELDCOM_VOL_ITEM *c = childOf(lib, KELDCOM_VOL_CONTAINER, row.container)) {
                c->busy = row.busy;
            } else {
                KELDCOM_VOL_ITEM c2 = makeItem(KELDCOM_VOL_CONTAINER, row.containerName, row.container);
                c2.busy = row.busy;
                c2.source = row.source;
                // This grows the children of lib only, so the loop over the archives is not
                // disturbed.
                lib.children.push_back(c2);
            }
        }
    }
}
