// The removable volumes' model: a tape machine's setup read within its
// block, the tree of archive libraries, libraries and tape machines, and
// the mount states that the MOUN rows bring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/navvols.h"
#include "core/byteorder.h"

namespace navvols_test {

std::vector<uint8_t> pname(const std::string &s)
{
    std::vector<uint8_t> v(KELDCOM_VOL_NAME_SIZE, 0);
    v[0] = uint8_t(s.size());
    std::memcpy(v.data() + 1, s.data(), s.size());
    return v;
}

std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// A setup of `size` bytes: tape flag, archive library, source and library name.
std::vector<uint8_t> setup(uint32_t size, uint8_t tape, uint32_t archive, uint32_t source, const std::string &library)
{
    std::vector<uint8_t> b(KELDCOM_VOL_SETUP_SIZE, 0);
    b[KELDCOM_VOL_SETUP_TAPE] = tape;
    CORE_PUT_BE32(b.data() + KELDCOM_VOL_SETUP_ARCHIVE, archive);
    CORE_PUT_BE32(b.data() + KELDCOM_VOL_SETUP_SOURCE, source);
    const std::vector<uint8_t> n = pname(library);
    std::memcpy(b.data() + KELDCOM_VOL_SETUP_LIBRARY, n.data(), n.size());
    b.resize(size);
    return b;
}

KELDCOM_VOL_DEVICE device(uint32_t id, const std::string &name, uint16_t kind, std::vector<uint8_t> data = {})
{
    KELDCOM_VOL_DEVICE d{};
    d.id = id;
    std::memcpy(d.name, pname(name).data(), KELDCOM_VOL_NAME_SIZE);
    d.kind = kind;
    d.setup = std::move(data);
    return d;
}

KELDCOM_VOL_MOUNT mount(uint32_t device, uint32_t library, uint32_t container, const std::string &name, uint8_t busy,
                        uint32_t source = 0)
{
    KELDCOM_VOL_MOUNT m{};
    m.device = device;
    m.library = library;
    m.container = container;
    std::memcpy(m.containerName, pname(name).data(), KELDCOM_VOL_NAME_SIZE);
    m.busy = busy;
    m.source = source;
    return m;
}

// The tree as lines "kind name [mounted] {source}", two blanks per level.
void dump(const std::vector<KELDCOM_VOL_ITEM> &items, int level, std::vector<std::string> *out)
{
    for (const KELDCOM_VOL_ITEM &i : items) {
        char kind[5] = {char(i.kind >> 24), char(i.kind >> 16), char(i.kind >> 8), char(i.kind), 0};
        std::string line = std::string(size_t(level) * 2, ' ') + kind + " " + text(i.name);
        if (i.mountedId) line += " [" + text(i.mountedName) + (i.busy ? " busy" : "") + "]";
        else if (i.busy) line += " busy";
        if (i.source) line += " {" + std::to_string(i.source) + "}";
        if (i.second[0]) line += " <" + text(i.second) + ">";
        out->push_back(line);
        dump(i.children, level + 1, out);
    }
}
std::vector<std::string> lines(const KELDCOM_VOL_TREE &t)
{
    std::vector<std::string> out;
    dump(t.roots, 0, &out);
    return out;
}

const uint8_t kArchives[] = "\x08" "Archives", kMachines[] = "\x08" "Machines", kLibraries[] = "\x09" "Libraries";
const KELDCOM_VOL_TITLES kTitles{kArchives, kMachines, kLibraries};

// Whether a setup marks a tape machine, and what of it is read, by the
// block's size: nothing is read past the block or past the name's field.
TEST(NavVolumes, AMachineSetupIsReadWithinItsBlock)
{
    const struct {
        const char *what;
        std::vector<uint8_t> block;
        int32_t tape;
        uint32_t archive, source;
        std::string library;
    } cases[] = {
        {"whole", setup(2000, 1, 7, 0x1A2B, "Robot"), 1, 7, 0x1A2B, "Robot"},
        {"no archive", setup(2000, 1, 0, 9, "Robot"), 1, 0, 0, ""},
        {"not a tape machine", setup(2000, 0, 7, 9, "Robot"), 0, 7, 9, "Robot"},
        {"500 bytes", setup(500, 1, 7, 9, "Robot"), 0, 0, 0, ""},
        {"flag only", setup(577, 1, 7, 9, "Robot"), 1, 0, 0, ""},
        {"name cut by the block", setup(588, 1, 7, 9, "Robot"), 1, 7, 9, ""},
        {"name to the block's end", setup(590, 1, 7, 9, "Robot"), 1, 7, 9, "Robot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the block's size: AddressSanitizer sees any read past it.
        std::vector<uint8_t> exact(c.block);
        exact.shrink_to_fit();
        KELDCOM_VOL_MACHINE_SETUP s;
        EXPECT_EQ(KELDCOM_VOL_MACHINE_READ(exact.data(), uint32_t(exact.size()), &s), c.tape);
        EXPECT_EQ(s.archive, c.archive);
        EXPECT_EQ(s.source, c.source);
        EXPECT_EQ(text(s.library), c.library);
    }
    // A name longer than its field counts as none.
    std::vector<uint8_t> b = setup(2000, 1, 7, 9, "");
    b[KELDCOM_VOL_SETUP_LIBRARY] = KELDCOM_VOL_SETUP_LIBRARY_FIELD;
    KELDCOM_VOL_MACHINE_SETUP s;
    EXPECT_EQ(KELDCOM_VOL_MACHINE_READ(b.data(), uint32_t(b.size()), &s), 1);
    EXPECT_EQ(s.library[0], 0);
    EXPECT_EQ(KELDCOM_VOL_MACHINE_READ(nullptr, 0, &s), 0);
}

// Devices sorted by name: archive libraries and tape machines under their
// roots, an archive library's machines once more under it, libraries last;
// a 500-byte setup makes no tape machine.
TEST(NavVolumes, TheTreeHasItsRootsAndItems)
{
    KELDCOM_VOL_TREE tree;
    KELDCOM_VOLS_BUILD(&tree,
                      {device(20, "VTR B", KELDCOM_VOL_DEVICE_MACHINE, setup(2000, 1, 10, 0x22, "Robot")),
                       device(21, "VTR A", KELDCOM_VOL_DEVICE_MACHINE, setup(2000, 1, 0, 0, "")),
                       device(22, "VTR short", KELDCOM_VOL_DEVICE_MACHINE, setup(500, 1, 10, 0x22, "Robot")),
                       device(23, "Player", KELDCOM_VOL_DEVICE_MACHINE, setup(2000, 0, 0, 0, "")),
                       device(10, "Robot", KELDCOM_VOL_DEVICE_ARCHIVE), device(11, "Router", 2)},
                      {{30, {5, 'S', 'h', 'e', 'l', 'f'}}}, kTitles);
    EXPECT_EQ(lines(tree), (std::vector<std::string>{
                               "ralb Archives", "  alib Robot", "    vtr  VTR B {34} <Robot>", "rvtr Machines",
                               "  vtr  VTR A", "  vtr  VTR B {34} <Robot>", "rlbr Libraries", "  libr Shelf"}));
    KELDCOM_VOL_TREE empty;
    KELDCOM_VOLS_BUILD(&empty, {}, {}, kTitles);
    EXPECT_TRUE(empty.roots.empty());
}

// Mount rows fill the machines and the libraries' containers; rows that
// go clear what they filled, and an archive library loses its container.
TEST(NavVolumes, MountStatesFollowTheRows)
{
    KELDCOM_VOL_TREE tree;
    KELDCOM_VOLS_BUILD(&tree,
                       {device(20, "VTR B", KELDCOM_VOL_DEVICE_MACHINE, setup(2000, 1, 10, 0x22, "Robot")),
                        device(21, "VTR A", KELDCOM_VOL_DEVICE_MACHINE, setup(2000, 1, 0, 0, "")),
                        device(10, "Robot", KELDCOM_VOL_DEVICE_ARCHIVE)},
                       {{30, {5, 'S', 'h', 'e', 'l', 'f'}}}, kTitles);
    KELDCOM_VOLS_APPLY_MOUNTS(&tree, {mount(21, 0, 100, "Tape 1", 0), mount(20, 0, 101, "Tape 2", 1, 5),
                                      mount(10, 0, 102, "Tape 3", 1, 7), mount(0, 30, 103, "Tape 4", 0)});
    EXPECT_EQ(lines(tree), (std::vector<std::string>{
                               "ralb Archives", "  alib Robot", "    vtr  VTR B [Tape 2 busy] {5} <Robot>",
                               "    cont Tape 3 busy {7}", "rvtr Machines", "  vtr  VTR A [Tape 1]",
                               "  vtr  VTR B [Tape 2 busy] {34} <Robot>", "rlbr Libraries", "  libr Shelf",
                               "    cont Tape 4"}));
    // Applying the same rows again lists nothing twice.
    KELDCOM_VOLS_APPLY_MOUNTS(&tree, {mount(21, 0, 100, "Tape 1", 0), mount(20, 0, 101, "Tape 2", 1, 5),
                                      mount(10, 0, 102, "Tape 3", 1, 7), mount(0, 30, 103, "Tape 4", 0)});
    EXPECT_EQ(lines(tree).size(), 10u);
    // All rows gone: the machines are empty (the machine root's source
    // cleared, the archive's kept), the archive's container gone, the
    // library's container stays.
    KELDCOM_VOLS_APPLY_MOUNTS(&tree, {});
    EXPECT_EQ(lines(tree), (std::vector<std::string>{"ralb Archives", "  alib Robot", "    vtr  VTR B {5} <Robot>",
                                                     "rvtr Machines", "  vtr  VTR A", "  vtr  VTR B <Robot>",
                                                     "rlbr Libraries", "  libr Shelf", "    cont Tape 4"}));
}

}  // namespace navvols_test
