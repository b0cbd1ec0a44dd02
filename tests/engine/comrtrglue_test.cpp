// Router glue on real routers of a recording make that keeps the
// crosspoints set on them; the files in a modules folder of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/engpanes.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "engine/comrtrglue.h"
#include "keld_paths.h"
#include "support/support.h"

namespace comrtrglue_test {

// Runs the router glue in this process against a recording driver and checks what it sets, stores
// and lets a pane edit. The fixture starts the glue on a fresh folder, with the driver put in for
// one router type. A test adds routers and rules, then feeds a crossing in through a router's
// handle; the glue matches it against the rules and calls the driver, which notes the result in a
// global list. A restart is played by a kill and an init on the same folder. The make and the pane
// hooks must be in place before an init, because the init already uses them.
constexpr uint32_t kRgType = 201;

// The output stands before the input, the reverse of the arguments of cross(), so {"B", 9, 5, 2}
// means input 5 on output 9 of level 2.
struct RgCross {
    std::string router;
    uint16_t output, input, level;
    bool operator==(const RgCross &) const = default;
};
std::vector<RgCross> gRgCrosses;
int gRgOpened;

uint32_t RG_DRIVER(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                   uintptr_t a3, uintptr_t, uintptr_t, void *)
{
    // The tests take one describe call as one opening of a router, so the counter shows whether
    // the glue opened it again.
    if (selector == MTX_SEL_DESCRIBE) {
        gRgOpened++;
        router->capabilities = MTX_CAP_DRIVER;
        router->flags = 0;
    } else if (selector == MTX_SEL_SET_CROSS) {
        // The name is length-prefixed, so its text starts at byte 1. The input arrives in a1 and
        // the output in a2, hence the swapped order here.
        gRgCrosses.push_back({std::string(reinterpret_cast<const char *>(prefs->name + 1), prefs->name[0]),
                              uint16_t(a2), uint16_t(a1), uint16_t(a3)});
    }
    return 1;
}
const MTX_MAKE kRgMake = {"recording", {kRgType}, 0, 0, 0, {}, RG_DRIVER};

struct RouterGlue : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    MTX_HANDLERS kept{};
    KELDCOM_ENGINE_PANES keptPanes{};

    void SetUp() override
    {
        TEST_RESET_CORE();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);   // the rules' words
        // Kept because the pane test replaces editPrefs in this table, and the change would
        // otherwise reach later tests.
        kept = gMTX_HANDLERS;
        keptPanes = gKELDCOM_ENGINE_PANES;
        gKELDCOM_ENGINE_PANES.rtrglueAdd = nullptr;   // no window here
        gKELDCOM_ENGINE_PANES.rtrglueRemove = nullptr;
        // Put in before the init, because the glue opens the routers it finds stored while it
        // starts.
        _MTX_MAKE_OVERRIDE(kRgType, &kRgMake);
        gRgCrosses.clear();
        gRgOpened = 0;
        dir = TEST_TEMP_DIR("rtrglue");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDCOM_RTRGLUE_INIT(&modules);
    }
    void TearDown() override
    {
        // The kill comes before the hooks are restored, because it still calls the pane's remove
        // hook, which the pane test has set to its own.
        KELDCOM_RTRGLUE_KILL();
        gMTX_HANDLERS = kept;
        _MTX_MAKE_OVERRIDE(kRgType, nullptr);
        gKELDCOM_ENGINE_PANES = keptPanes;
        TEST_FILED_MESSAGES();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // The glue takes settings in their stored form, so the struct is converted first. The result
    // is the new router's id; 0 would mean that none was added.
    static uint32_t router(const char *name)
    {
        MTX_PREFS p;
        MTX_INIT_PREFS(&p);
        p.type = kRgType;
        STR_C2P(name, p.name);
        uint8_t s[MTX_PREFS_SIZE];
        MTX_PREFS_TO_STORED(&p, s);
        return KELDCOM_RTRGLUE_ROUTER_ADD(s);
    }
    // The defaults go in first so that fields without an argument here hold valid values. A failed
    // ASSERT leaves just this helper; the test itself goes on.
    static void rule(uint32_t from, uint32_t to, uint16_t m, uint16_t o, uint32_t flags = KELDCOM_RTRGLUE_RULE_ENABLED,
                     uint16_t level = 1, uint16_t toLevel = 2)
    {
        KELDCOM_RTRGLUE_RULE r;
        KELDCOM_RTRGLUE_RULE_DEFAULTS(&r);
        r.source = from;
        r.destination = to;
        r.multiplier = m;
        r.offset = o;
        r.flags = flags;
        r.level = level;
        r.destinationLevel = toLevel;
        // SIZE_MAX lies past the end of the list, which makes the put append instead of replacing
        // a rule.
        ASSERT_EQ(KELDCOM_RTRGLUE_RULE_PUT(SIZE_MAX, r), 1);
    }
    // A crossing the router reports.
    static void cross(uint32_t id, uint16_t input, uint16_t output, uint16_t level = 1)
    {
        ASSERT_NE(KELDCOM_RTRGLUE_FIND(id), nullptr);
        // The state call counts outputs from 0 but takes the input as the tests write it, so
        // cross(a, 3, 5) passes input 3 and output 4.
        _MTX_STATE_SET(KELDCOM_RTRGLUE_FIND(id)->handle, input, uint16_t(output - 1), level, 1);
    }
    std::vector<uint8_t> file(const char *name) const { return TEST_READ_FILE(dir + "/Router Glue/" + name); }
};

TEST_F(RouterGlue, RulesMirrorCrossingsScaledAndShifted)
{
    const uint32_t a = router("A"), b = router("B"), c = router("C");
    ASSERT_TRUE(a && b && c && a != b && b != c);
    EXPECT_EQ(gRgOpened, 3);
    // Of these five rules the first two may act. Had one of the others been taken with multiplier
    // 1 and offset 0, an unchanged pair of output 5 and input 3 would show up in the list.
    rule(a, b, 2, 0);
    rule(a, c, 1, 10);
    rule(a, c, 1, 0, 0);   // disabled
    rule(a, 99, 1, 0);     // no such destination
    rule(a, b, 1, 0, KELDCOM_RTRGLUE_RULE_ENABLED, 3);   // another level
    cross(a, 3, 5);
    // A number n becomes (n - 1) * multiplier + offset + 1, for outputs and inputs alike. For B,
    // output 5 gives 4 * 2 + 0 + 1 = 9 and input 3 gives 5; for C, 4 + 10 + 1 = 15 and 13. Level 2
    // is the rule's destination level, and the order is that of the rules.
    const std::vector<RgCross> want = {{"B", 9, 5, 2}, {"C", 15, 13, 2}};
    EXPECT_EQ(gRgCrosses, want);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("RTR GLUE Match Rule"), std::string::npos) << log;
    EXPECT_NE(log.find("RTR GLUE Action Destination"), std::string::npos) << log;

    gRgCrosses.clear();
    // B is a destination in these rules but never a source, so its own crossings are not passed
    // on.
    cross(b, 3, 5);   // nothing watches B
    EXPECT_TRUE(gRgCrosses.empty());
    // Numbers wrap at 65536.
    EXPECT_EQ(_KELDCOM_RTRGLUE_MAP(40000, 2, 0), 14463);
    // Zero is below the first number: (0 - 1) * 2 + 1 = -1, which is 65535 in 16 bits.
    EXPECT_EQ(_KELDCOM_RTRGLUE_MAP(0, 2, 0), 65535);
    // 65534 + 1 + 1 = 65536, which wraps to 0.
    EXPECT_EQ(_KELDCOM_RTRGLUE_MAP(65535, 1, 1), 0);
}

TEST_F(RouterGlue, BothListsRoundTripWithZeroedPointerSlots)
{
    const uint32_t a = router("Studio A"), b = router("Studio B");
    rule(a, b, 3, 7);
    rule(b, a, 1, 1, 0);
    const std::vector<uint8_t> routers = file("Routers"), rules = file("Rules");
    // A file is a plain run of fixed-size records, 1568 bytes for a router and 196 for a rule,
    // without a header, so the size gives the count.
    ASSERT_EQ(routers.size(), 2u * 1568);
    ASSERT_EQ(rules.size(), 2u * 196);
    // These slots of both records hold pointers while the glue runs; they are written as zero so
    // that no address of this process gets into the file.
    for (size_t at : {size_t(0), size_t(4), size_t(1564), size_t(1568), size_t(1568 + 4), size_t(1568 + 1564)})
        EXPECT_EQ(CORE_GET_BE32(routers.data() + at), 0u) << at;
    EXPECT_EQ(CORE_GET_BE32(routers.data() + 8), a);
    // The numbers are stored big-endian. In a rule the flags lie at 8, the source id at 12, the
    // offset at 28 and the multiplier at 34.
    EXPECT_EQ(CORE_GET_BE32(rules.data() + 8), 1u);
    EXPECT_EQ(CORE_GET_BE32(rules.data() + 12), a);
    EXPECT_EQ(CORE_GET_BE16(rules.data() + 34), 3);
    EXPECT_EQ(CORE_GET_BE16(rules.data() + 28), 7);

    // From here on the lists can come from the files alone, since the kill ends the running glue.
    KELDCOM_RTRGLUE_KILL();
    KELDCOM_RTRGLUE_INIT(&modules);
    ASSERT_EQ(KELDCOM_RTRGLUE_ROUTERS().size(), 2u);
    EXPECT_NE(KELDCOM_RTRGLUE_FIND(b), nullptr);
    EXPECT_EQ(KELDCOM_RTRGLUE_FIND(a)->record.settings[0], 8);
    EXPECT_NE(KELDCOM_RTRGLUE_FIND(a)->handle, nullptr);
    // Two openings when the routers were added and two more when they were loaded.
    EXPECT_EQ(gRgOpened, 4) << "each router opened again";
    ASSERT_EQ(KELDCOM_RTRGLUE_RULES().size(), 2u);
    EXPECT_EQ(KELDCOM_RTRGLUE_RULES()[0].multiplier, 3);
    EXPECT_EQ(KELDCOM_RTRGLUE_RULES()[1].flags, 0u);
    EXPECT_EQ(router("Studio C"), b + 1) << "a new router's id is one no router has";

    // The last rule deleted: an empty file, and no rule after a restart.
    ASSERT_EQ(KELDCOM_RTRGLUE_RULE_DELETE(1), 1);
    // The higher index went first, so index 0 still names the remaining rule. A further delete
    // finds an empty list and returns 0.
    ASSERT_EQ(KELDCOM_RTRGLUE_RULE_DELETE(0), 1);
    EXPECT_EQ(KELDCOM_RTRGLUE_RULE_DELETE(0), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Router Glue/Rules"));
    EXPECT_TRUE(file("Rules").empty());
    KELDCOM_RTRGLUE_KILL();
    KELDCOM_RTRGLUE_INIT(&modules);
    EXPECT_TRUE(KELDCOM_RTRGLUE_RULES().empty());
    // Studio C, added after the restart, was stored too; emptying the rules leaves the routers as
    // they were.
    EXPECT_EQ(KELDCOM_RTRGLUE_ROUTERS().size(), 3u);
}

TEST_F(RouterGlue, ARuleKeepsItsNumbersInRangeAndADeletedRouterStopsIt)
{
    const uint32_t a = router("A"), b = router("B");
    KELDCOM_RTRGLUE_RULE r;
    KELDCOM_RTRGLUE_RULE_DEFAULTS(&r);
    r.source = a;
    r.destination = b;
    r.level = 0;
    r.destinationLevel = 300;
    r.offset = 5000;
    r.multiplier = 0;
    // Index 0 equals the size of the empty list, so this put appends as well. Numbers out of range
    // are not refused but moved to the nearest limit: level 0 to 1, level 300 to 255, offset 5000
    // to 1024 and multiplier 0 to 1.
    ASSERT_EQ(KELDCOM_RTRGLUE_RULE_PUT(0, r), 1);
    const KELDCOM_RTRGLUE_RULE &kept = KELDCOM_RTRGLUE_RULES()[0];
    EXPECT_EQ(kept.level, 1);
    EXPECT_EQ(kept.destinationLevel, 255);
    EXPECT_EQ(kept.offset, 1024);
    EXPECT_EQ(kept.multiplier, 1);
    EXPECT_EQ(KELDCOM_RTRGLUE_RULE_TEXT(kept), "Rule: source \"A\", level 1 - destination \"B\", level 255");
    // Deleting a router leaves the rules that name it in the list. Such a rule shows "(no router)"
    // and sets nothing when its source reports a crossing.
    ASSERT_EQ(KELDCOM_RTRGLUE_ROUTER_DELETE(b), 1);
    EXPECT_EQ(KELDCOM_RTRGLUE_RULE_TEXT(kept), "Rule: source \"A\", level 1 - destination (no router)");
    cross(a, 1, 1);
    EXPECT_TRUE(gRgCrosses.empty());
    EXPECT_EQ(file("Routers").size(), 1568u);
}

// The monitor pane: added at start with the glue's calls, removed at the
// end; a router made or set up there goes through the layer's settings
// dialog and counts only when confirmed.
const KELDCOM_RTRGLUE_PANE_DATA *gRgPane;
int32_t gRgEditAnswer;
std::string gRgEdited;
int32_t RG_EDIT_PREFS(MTX_PREFS *prefs)
{
    // Noted before the answer is looked at, so a cancelled dialog also shows which name it was
    // given.
    gRgEdited = std::string(reinterpret_cast<const char *>(prefs->name + 1), prefs->name[0]);
    if (gRgEditAnswer == 1) {
        // A new router takes its type from the dialog; this one leads the glue to the recording
        // make.
        prefs->type = kRgType;
        prefs->reserved4[95] = 0x5A;   // the layer's own part changed
    }
    return gRgEditAnswer;
}

TEST_F(RouterGlue, ThePaneEditsThroughTheGlueAndTheLayersDialog)
{
    // SetUp started the glue without pane hooks, and the add hook is called at init, so it is
    // stopped and started again.
    KELDCOM_RTRGLUE_KILL();
    gKELDCOM_ENGINE_PANES.rtrglueAdd = [](const KELDCOM_RTRGLUE_PANE_DATA *d) {
        gRgPane = d;
        return int32_t(1);
    };
    gKELDCOM_ENGINE_PANES.rtrglueRemove = [] { gRgPane = nullptr; };
    gMTX_HANDLERS.editPrefs = RG_EDIT_PREFS;
    KELDCOM_RTRGLUE_INIT(&modules);
    ASSERT_NE(gRgPane, nullptr);
    const KELDCOM_RTRGLUE_PANE_DATA &p = *gRgPane;

    gRgEditAnswer = 0;
    EXPECT_EQ(p.routerNew(TEST_PSTR("Studio A")), 0u);
    EXPECT_EQ(gRgEdited, "Studio A") << "the dialog saw the name";
    EXPECT_TRUE(p.routers().empty());
    gRgEditAnswer = 1;
    const uint32_t a = p.routerNew(TEST_PSTR("Studio A"));
    ASSERT_NE(a, 0u);
    ASSERT_EQ(p.routers().size(), 1u);
    EXPECT_EQ(p.routers()[0].name, "Studio A");
    // The dialog's change to the last reserved byte must arrive as the last byte of the stored
    // settings, which shows that the whole block is carried over.
    EXPECT_EQ(KELDCOM_RTRGLUE_FIND(a)->record.settings[MTX_PREFS_SIZE - 1], 0x5A);
    EXPECT_EQ(file("Routers").size(), 1568u);

    const int opened = gRgOpened;
    gRgEditAnswer = 0;
    EXPECT_EQ(p.routerEdit(a), 0);
    EXPECT_EQ(gRgOpened, opened) << "not confirmed: not opened again";
    gRgEditAnswer = 1;
    EXPECT_EQ(p.routerEdit(a), 1);
    EXPECT_EQ(gRgOpened, opened + 1);
    // The dialog would still answer 1 here, so the 0 comes from the unknown id.
    EXPECT_EQ(p.routerEdit(a + 1), 0) << "no such router";

    KELDCOM_RTRGLUE_RULE r;
    p.ruleDefaults(&r);
    r.source = r.destination = a;
    ASSERT_EQ(p.rulePut(SIZE_MAX, r), 1);
    ASSERT_EQ(p.rules().size(), 1u);
    EXPECT_EQ(p.ruleText(p.rules()[0]), "Rule: source \"Studio A\", level 1 - destination \"Studio A\", level 1");
    EXPECT_EQ(file("Rules").size(), 196u);

    // TearDown kills once more, so a kill has to bear a glue that is already stopped.
    KELDCOM_RTRGLUE_KILL();
    EXPECT_EQ(gRgPane, nullptr);
}

// The "Routers" list set without a window: the settings command appends
// two routers with their router settings; the second gets an id of its
// own; the glue opens both as the command left them.
TEST_F(RouterGlue, SettingsCommandSetsTheRouterList)
{
    KELDCOM_RTRGLUE_KILL();
    ASSERT_EQ(CP_SETREC_REGISTER(KELDCOM_RTRGLUE_SETREC()), 1);
    const std::string settingsDir = TEST_TEMP_DIR("rtrglue-settings");
    CP_FSSPEC settings{};
    ASSERT_EQ(FT_PATH_TO_SPEC(settingsDir.c_str(), &settings, 1), 0);
    FILE *out = tmpfile();
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, "Routers[0].id=4"},
        {CP_SETREC_OP_SET, "Routers[0].router.name=Studio"},
        {CP_SETREC_OP_SET, "Routers[0].router.type=201"},
        {CP_SETREC_OP_SET, "Routers[0].router.level2.inOffset=-3"},
        {CP_SETREC_OP_SET, "Routers[1].router.name=Gallery"},
        {CP_SETREC_OP_SET, "Routers[1].router.connectionHost=router.example"},
    };
    // Routers[1] is given no id and gets 5, one above the 4 set for the first.
    EXPECT_EQ(CP_SETREC_RUN(ops, &settings, out, out), CP_SETREC_OK);
    FILE *bad = tmpfile();
    EXPECT_EQ(CP_SETREC_RUN({{CP_SETREC_OP_SET, "Routers[0].router.levels=16"}}, &settings, bad, bad),
              CP_SETREC_ERR_USAGE);
    fclose(bad);
    fclose(out);
    const std::vector<uint8_t> bytes = TEST_READ_FILE(settingsDir + "/KELD Modules/Router Glue/Routers");
    ASSERT_EQ(bytes.size(), 2u * 1568);
    EXPECT_EQ(CORE_GET_BE32(&bytes[8]), 4u);
    EXPECT_EQ(CORE_GET_BE32(&bytes[1568 + 8]), 5u) << "an id no router has";
    // The settings start at byte 12 of a record. This is the second level's inOffset, where -3
    // reads as 0xFFFD in 16 bits.
    EXPECT_EQ(CORE_GET_BE16(&bytes[12 + 72 + 60 + 54]), 0xFFFD);
    // The command set just the host; the kind of connection was filled in along with it.
    EXPECT_EQ(CORE_GET_BE16(&bytes[1568 + 12 + 988 + 454]), CLS_ADR_KIND_TCPIP) << "the address's hook ran";

    // The command is given the settings folder, but the glue starts from the modules folder inside
    // it.
    CP_FSSPEC modules2{};
    ASSERT_EQ(FT_PATH_TO_SPEC((settingsDir + "/KELD Modules").c_str(), &modules2, 1), 0);
    KELDCOM_RTRGLUE_INIT(&modules2);
    ASSERT_EQ(KELDCOM_RTRGLUE_ROUTERS().size(), 2u);
    const KELDCOM_RTRGLUE_ENTRY *studio = KELDCOM_RTRGLUE_FIND(4);
    ASSERT_NE(studio, nullptr);
    ASSERT_NE(studio->handle, nullptr);
    // The command counts levels from 1 and the array from 0, so level2 is level[1].
    EXPECT_EQ(studio->handle->prefs.level[1].inOffset, -3);
    EXPECT_EQ(studio->handle->flags & MTX_F_IDLE, MTX_F_IDLE) << "stepped by the layer's idle";
}

}  // namespace comrtrglue_test
