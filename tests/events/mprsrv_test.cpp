// The media-player server's clip table: brought in line with the keys'
// clip ids, the material a clip is published with, and the players' clip
// specification of a resolved entry with its media file's address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "events/evmsched.h"
#include "players/mprspec.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace mprsrvtest {

// Runs the steps of the clip table on data built in memory: a sync with the wanted clip ids, the
// choice of a material, and the filling of an entry that is then turned into a player's
// specification. A new entry has material 0 until it is resolved. Each test builds its own input,
// but the steps inside a test build on each other, since sync and fill change what they are given.
TEST(MprServerTable, SyncKeepsResolvedEntriesAndInsertsNewOnes)
{
    std::vector<KELDEVM_MPR_CLIP> table;
    KELDEVM_SCHED_MPR_SYNC(table, {3, 5, 9});
    ASSERT_EQ(table.size(), 3u);
    table[1].material = 77;   // 5 resolved
    struct Case {
        std::vector<uint32_t> ids;
        std::vector<uint32_t> clips;
        std::vector<uint32_t> materials;
    };
    // The cases run in turn on the same table. The 77 set at index 1 goes with clip 5 to index 2
    // when 1 and 12 come in, then to index 0 when 1, 3 and 9 leave.
    const Case cases[] = {
        {{1, 3, 5, 9, 12}, {1, 3, 5, 9, 12}, {0, 0, 77, 0, 0}},
        {{5, 12}, {5, 12}, {77, 0}},
        {{}, {}, {}},
    };
    for (const Case &c : cases) {
        KELDEVM_SCHED_MPR_SYNC(table, c.ids);
        std::vector<uint32_t> clips, materials;
        for (const KELDEVM_MPR_CLIP &e : table) {
            clips.push_back(e.clip);
            materials.push_back(e.material);
        }
        EXPECT_EQ(clips, c.clips);
        EXPECT_EQ(materials, c.materials);
    }
}

TEST(MprServerTable, MaterialPickedByStatusFlagsAndContainer)
{
    std::vector<KELD_MATERIAL_SPEC> m(5);
    for (auto &s : m) std::memset(&s, 0, sizeof s);
    m[0].status = 1;                                       // not ready
    m[1].status = 2, m[1].materialFlags = 0x10;            // refused flag
    m[2].status = 6, m[2].containerId = 8;                 // ready, container 8
    m[3].status = 2, m[3].containerId = 9;                 // ready, container 9
    m[4].status = 6, m[4].materialFlags = 0x200, m[4].containerId = 9;
    // Container 0 accepts any container, so the first usable material wins; the result is its
    // index, or -1 when none fits.
    EXPECT_EQ(KELDEVM_SCHED_MPR_PICK(m.data(), 5, 0), 2);
    EXPECT_EQ(KELDEVM_SCHED_MPR_PICK(m.data(), 5, 9), 3);
    EXPECT_EQ(KELDEVM_SCHED_MPR_PICK(m.data(), 5, 4), -1);
    // A count of 2 keeps the usable materials from index 2 on out of the choice.
    EXPECT_EQ(KELDEVM_SCHED_MPR_PICK(m.data(), 2, 0), -1);
}

TEST(MprServerTable, ResolvedEntryBecomesAClipSpecification)
{
    KELD_MATERIAL_SPEC m;
    std::memset(&m, 0, sizeof m);
    m.materialId = 4242;
    m.fileName[0] = 8;
    std::memcpy(m.fileName + 1, "news.mxf", 8);
    KELDEVM_MPR_CLIP e{};
    e.clip = 0x601;
    const OBJURL folder = "[v=Media][l=:clips:]";
    KELDEVM_SCHED_MPR_FILL(e, m, 25, 250, TEST_PSTR("Evening news"), folder);
    EXPECT_EQ(e.material, 4242u);
    EXPECT_EQ(e.duration, 250u);
    EXPECT_EQ(e.in, SMPTE_FRAMES2TIME(25));
    // The fill takes an in point and a length in frames: 25 + 250 = 275.
    EXPECT_EQ(e.out, SMPTE_FRAMES2TIME(275));
    uint8_t file[256] = {0};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(e.address, OBJURL_FILE, 0, file));
    EXPECT_EQ(TEST_DB_TEXT(file), "news.mxf");
    MPR_CLIPSPEC spec;
    KELDEVM_SCHED_MPR_SPEC(e, &spec);
    EXPECT_EQ(spec.flags, 146u);
    EXPECT_EQ(TEST_DB_TEXT(spec.name), "Evening news");
    // The player is given the clip id here, not the material id 4242.
    EXPECT_EQ(spec.material[1], 0x601u);
    EXPECT_EQ(spec.timeFlags, 3u);
    EXPECT_EQ(spec.inPoint, e.in);
    EXPECT_EQ(spec.outPoint, e.out);
    EXPECT_STREQ(reinterpret_cast<const char *>(spec.url), e.address);
    // Without the container's folder the entry has no address.
    KELDEVM_SCHED_MPR_FILL(e, m, 0, 10, TEST_PSTR("x"), nullptr);
    EXPECT_EQ(e.address[0], 0);
}

}  // namespace mprsrvtest
