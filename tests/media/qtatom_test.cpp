// Atom containers: the tree, its flat form both ways, and bytes that do
// not hold together.
#include <gtest/gtest.h>

#include <cstring>

#include "core/byteorder.h"
#include "media/mverr.h"
#include "media/qtatom.h"
#include "support/support.h"

namespace {

// Holds one container handle for a scope, so an ASSERT that returns early still disposes of it. A
// read that fails leaves the handle null, and the destructor passes that null on to the dispose
// call. Copying the struct would dispose of the same handle twice.
struct Container {
    MV_ATOM_CONTAINER c = nullptr;
    ~Container() { MV_ATOM_CONTAINER_DISPOSE(c); }
};

// Copies the bytes out, so the result outlives later changes to the container. An error and an
// empty leaf both come back as an empty vector; a caller that takes element 0 must know the leaf
// has data.
std::vector<uint8_t> leafData(MV_ATOM_CONTAINER c, MV_ATOM a)
{
    const uint8_t *p = nullptr;
    uint32_t n = 0;
    if (MV_ATOM_GET_DATA(c, a, &p, &n) != 0) return {};
    return std::vector<uint8_t>(p, p + n);
}

// Standard compression settings as a compressor dialog keeps them.
void buildSettings(MV_ATOM_CONTAINER c)
{
    // A failed ASSERT leaves only this function, not the test that called it. The caller then goes
    // on with a partial tree, which its check of the flat size catches.
    MV_ATOM vide = 0, soun = 0;
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("vide"), 1, 0, nullptr, 0, &vide), 0);
    uint8_t sptl[14] = {};
    CORE_PUT_BE32(sptl, MV_FOUR("dvcp"));
    CORE_PUT_BE16(sptl + 8, 24);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, vide, MV_FOUR("sptl"), 1, 0, sptl, sizeof sptl, nullptr), 0);
    // Values are laid down big-endian by hand: 0x02D0 is 720 and 0x0240 is 576, in the first two
    // of four bytes.
    const uint8_t wdth[4] = {0x02, 0xD0, 0, 0}, hegt[4] = {0x02, 0x40, 0, 0};
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, vide, MV_FOUR("wdth"), 1, 0, wdth, 4, nullptr), 0);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, vide, MV_FOUR("hegt"), 1, 0, hegt, 4, nullptr), 0);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("soun"), 1, 0, nullptr, 0, &soun), 0);
    const uint8_t ssct[4] = {'t', 'w', 'o', 's'}, ssss[2] = {0, 16}, sscc[2] = {0, 2};
    // 0xBB80 is 48000, which has its top bit set and so does not fit a signed 16-bit number.
    const uint8_t ssrt[4] = {0xBB, 0x80, 0, 0};
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, soun, MV_FOUR("ssct"), 1, 0, ssct, 4, nullptr), 0);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, soun, MV_FOUR("ssss"), 1, 0, ssss, 2, nullptr), 0);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, soun, MV_FOUR("sscc"), 1, 0, sscc, 2, nullptr), 0);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(c, soun, MV_FOUR("ssrt"), 1, 0, ssrt, 4, nullptr), 0);
}

TEST(MediaAtoms, SettingsSurviveTheFlatFormWithExactHeaders)
{
    Container a;
    ASSERT_EQ(MV_ATOM_CONTAINER_NEW(&a.c), 0);
    buildSettings(a.c);
    std::vector<uint8_t> flat;
    ASSERT_EQ(MV_ATOM_CONTAINER_FLATTEN(a.c, &flat), 0);
    // 12-byte header, root 'sean' id 1 with two children, then 'vide' with three.
    // Leaves: 14 + 4 + 4 + 4 + 2 + 2 + 4 bytes of data, 10 headers of 20.
    ASSERT_EQ(flat.size(), 12u + 10 * 20 + 34);
    // Takes the container header and two atom headers, 12 + 20 + 20 = 52 bytes. The size is
    // asserted first because a shorter vector would be read past its end. Sizes include the atom's
    // own header and all below it: 'vide' is 20 + 34 + 24 + 24 = 102, 'soun' is 112, and the root
    // is 20 + 102 + 112 = 234.
    const std::vector<uint8_t> head(flat.begin(), flat.begin() + 52);
    const std::vector<uint8_t> want = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                          // container header
        0, 0, 0, 234, 's', 'e', 'a', 'n', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0,        // root
        0, 0, 0, 102, 'v', 'i', 'd', 'e', 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0,        // 'vide'
    };
    EXPECT_EQ(head, want);

    Container b;
    ASSERT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(flat.data(), flat.size(), &b.c), 0);
    const MV_ATOM soun = MV_ATOM_FIND_CHILD_BY_INDEX(b.c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("soun"), 1, nullptr);
    // A failed lookup answers 0, and 0 also names the root as a parent, so going on without this
    // check would search the root's children instead.
    ASSERT_NE(soun, 0);
    EXPECT_EQ(leafData(b.c, MV_ATOM_FIND_CHILD_BY_INDEX(b.c, soun, MV_FOUR("ssrt"), 1, nullptr)),
              (std::vector<uint8_t>{0xBB, 0x80, 0, 0}));
    const MV_ATOM vide = MV_ATOM_FIND_CHILD_BY_ID(b.c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("vide"), 1);
    const std::vector<uint8_t> sptl = leafData(b.c, MV_ATOM_FIND_CHILD_BY_INDEX(b.c, vide, MV_FOUR("sptl"), 1, nullptr));
    ASSERT_EQ(sptl.size(), 14u);
    EXPECT_EQ(CORE_GET_BE32(sptl.data()), MV_FOUR("dvcp"));
    // Type 0 counts children of every type; the three here all differ.
    EXPECT_EQ(MV_ATOM_COUNT_CHILDREN_OF_TYPE(b.c, vide, 0), 3);
    std::vector<uint8_t> again;
    ASSERT_EQ(MV_ATOM_CONTAINER_FLATTEN(b.c, &again), 0);
    // Equal bytes show that order, ids and data all came through the reader, beyond the few leaves
    // looked at above.
    EXPECT_EQ(again, flat);
}

TEST(MediaAtoms, IndexesIdsAndLeavesFollowTheirRules)
{
    Container a;
    ASSERT_EQ(MV_ATOM_CONTAINER_NEW(&a.c), 0);
    const uint32_t twen = MV_FOUR("twen"), data = MV_FOUR("data");
    MV_ATOM first = 0, mid = 0, other = 0;
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(a.c, 0, twen, 0, 0, "a", 1, &first), 0);   // id 1
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(a.c, 0, data, 0, 0, "x", 1, &other), 0);   // other type, id 1
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(a.c, 0, twen, 5, 0, "c", 1, nullptr), 0);
    // Asking for id 0 lets the container choose. With 1 and 5 taken it gives 2, filling the gap
    // and not going on from the highest.
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(a.c, 0, twen, 0, 2, "b", 1, &mid), 0);     // id 2, placed second
    uint32_t type = 0, id = 0;
    ASSERT_EQ(MV_ATOM_GET_TYPE_AND_ID(a.c, mid, &type, &id), 0);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(leafData(a.c, first), std::vector<uint8_t>{'a'}) << "handles survive insertions";
    std::string order;
    // Indexes start at 1. Each pass overwrites the id, so after the loop it holds that of the last
    // atom, "c", which was inserted as 5.
    for (int16_t i = 1; i <= MV_ATOM_COUNT_CHILDREN_OF_TYPE(a.c, 0, twen); i++)
        order += char(leafData(a.c, MV_ATOM_FIND_CHILD_BY_INDEX(a.c, 0, twen, i, &id))[0]);
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(id, 5u);
    // Three atoms of this type exist, so 4 lies just past the last index and 0 just before the
    // first.
    EXPECT_EQ(MV_ATOM_FIND_CHILD_BY_INDEX(a.c, 0, twen, 4, nullptr), 0);
    EXPECT_EQ(MV_ATOM_FIND_CHILD_BY_INDEX(a.c, 0, twen, 0, nullptr), 0);

    EXPECT_EQ(MV_ATOM_INSERT_CHILD(a.c, 0, twen, 5, 0, nullptr, 0, nullptr), MV_ERR_DUPLICATE_ATOM);
    // An atom holds either data or children: this one already has the byte "a", so it can't become
    // a parent. The calls on 'node' below show the reverse.
    EXPECT_EQ(MV_ATOM_INSERT_CHILD(a.c, first, data, 1, 0, nullptr, 0, nullptr), MV_ERR_NOT_LEAF);
    MV_ATOM parent = 0;
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(a.c, 0, MV_FOUR("node"), 1, 0, nullptr, 0, &parent), 0);
    ASSERT_EQ(MV_ATOM_INSERT_CHILD(a.c, parent, data, 1, 0, "y", 1, nullptr), 0);
    EXPECT_EQ(MV_ATOM_GET_DATA(a.c, parent, nullptr, nullptr), MV_ERR_NOT_LEAF);
    EXPECT_EQ(MV_ATOM_SET_DATA(a.c, parent, "z", 1), MV_ERR_NOT_LEAF);

    ASSERT_EQ(MV_ATOM_REMOVE(a.c, parent), 0);
    EXPECT_EQ(MV_ATOM_FIND_CHILD_BY_ID(a.c, 0, MV_FOUR("node"), 1), 0);
    EXPECT_EQ(MV_ATOM_GET_DATA(a.c, parent, nullptr, nullptr), MV_ERR_ATOM_NOT_FOUND) << "a removed atom stays gone";
    EXPECT_NE(TEST_FILED_MESSAGES().find("An atom of that type and id is there"), std::string::npos);
}

// An atom's 20-byte header.
std::vector<uint8_t> atom(uint32_t size, const char (&type)[5], uint32_t id, uint16_t children)
{
    // The size and child count are written as given, with no check against what follows, so a case
    // can state false ones. Bytes 12-13 and 16-19 stay zero.
    std::vector<uint8_t> h(20, 0);
    CORE_PUT_BE32(h.data(), size);
    CORE_PUT_BE32(h.data() + 4, MV_FOUR(type));
    CORE_PUT_BE32(h.data() + 8, id);
    CORE_PUT_BE16(h.data() + 14, children);
    return h;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    // The 12 zero bytes are the container header, so an empty list yields a container with no
    // atoms. Parts may be atom headers or plain leaf data.
    std::vector<uint8_t> o(12, 0);
    for (const auto &p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
}

TEST(MediaAtoms, ReaderChecksEverySizeAgainstItsParent)
{
    // Forty atoms, each the only child of the one before, with sizes running 800, 780, down to 20.
    // Every size and count agrees, which leaves the depth as the only reason to refuse it.
    std::vector<uint8_t> deep(12, 0);
    for (int i = 0; i < 40; i++) {
        auto h = atom(uint32_t(20 * (40 - i)), "nest", 1, i < 39 ? 1 : 0);
        deep.insert(deep.end(), h.begin(), h.end());
    }
    // The count of top-level children is compared only when the expected result is 0.
    struct Case { const char *what; std::vector<uint8_t> in; int32_t rc; int16_t top; };
    // Sizes are chosen to break one rule at a time. In "child past its parent", 'vide' claims 40
    // and so has 20 left after its header, while its child claims 24. In "more children than
    // room", the first child uses up those 20 and the second has none.
    const Case cases[] = {
        {"header only: empty", cat({}), 0, 0},
        {"no 'sean' root", cat({atom(22, "ssss", 1, 0), {0, 16}, atom(20, "sscc", 1, 0)}), 0, 2},
        {"short of a header", std::vector<uint8_t>(11, 0), MV_ERR_BAD_CONTAINER, 0},
        {"size under a header", cat({atom(12, "ssss", 1, 0)}), MV_ERR_BAD_CONTAINER, 0},
        {"size past the end", cat({atom(40, "ssss", 1, 0), {0, 16}}), MV_ERR_BAD_CONTAINER, 0},
        {"child past its parent", cat({atom(40, "vide", 1, 1), atom(24, "sptl", 1, 0), {1, 2, 3, 4}}),
         MV_ERR_BAD_CONTAINER, 0},
        {"more children than room", cat({atom(40, "vide", 1, 2), atom(20, "sptl", 1, 0)}), MV_ERR_BAD_CONTAINER, 0},
        {"a type and id twice", cat({atom(20, "ssss", 1, 0), atom(20, "ssss", 1, 0)}), MV_ERR_BAD_CONTAINER, 0},
        {"size that would wrap", cat({atom(0xFFFFFFF0u, "ssss", 1, 0)}), MV_ERR_BAD_CONTAINER, 0},
        {"nested too deep", deep, MV_ERR_BAD_CONTAINER, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new container for each case starts the handle at null and disposes of it before the
        // next case.
        Container a;
        EXPECT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(c.in.data(), c.in.size(), &a.c), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(MV_ATOM_COUNT_CHILDREN_OF_TYPE(a.c, 0, 0), c.top);
        } else {
            EXPECT_EQ(a.c, nullptr);
            EXPECT_NE(TEST_FILED_MESSAGES().find("atom container"), std::string::npos);
        }
    }
}

}  // namespace
