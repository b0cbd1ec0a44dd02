// The hardware manager's calls against a 'mham' hook of this process (the
// bus offers local hooks first): the move id from the allocation's reply,
// the header's owner and client, the calls that send nothing, the
// container schedule's stamps and the control surfaces' global trigger.
#include "app/clmsess.h"
#include "core/byteorder.h"
#include "ham_fixture.h"

using namespace ham_test;

namespace {

uint32_t word(const std::vector<uint8_t> &b, uint32_t at) { return b.size() >= at + 4 ? CORE_GET_BE32(&b[at]) : 0; }
uint16_t half(const std::vector<uint8_t> &b, uint32_t at) { return b.size() >= at + 2 ? CORE_GET_BE16(&b[at]) : 0; }

}  // namespace

// 4 reply bytes are the move id, swapped when the reply came in the other
// order; any other length, or no reply, gives 0.
TEST_F(HamBus, AllocationGivesTheRepliedMoveId)
{
    const struct {
        const char *what;
        std::vector<uint8_t> answer;
        int32_t foreign;
        bool replies;
        uint32_t id;
    } cases[] = {
        {"4 bytes", {0x00, 0xAB, 0xCD, 0xEF}, 0, true, 0x00ABCDEF},
        {"4 bytes of the other order", {0x00, 0xAB, 0xCD, 0xEF}, 1, true, 0xEFCDAB00},
        {"3 bytes", {0x00, 0xAB, 0xCD}, 0, true, 0},
        {"5 bytes", {0x00, 0xAB, 0xCD, 0xEF, 0x01}, 0, true, 0},
        {"refused: id 0", {0, 0, 0, 0}, 0, true, 0},
        {"nobody takes it", {}, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gAnswer = c.answer;
        gAnswerForeign = c.foreign;
        gAnswerMoves = c.replies;
        MoveSample move;
        EXPECT_EQ(KELDHAM_MMOVE_ALLOCATE(&move.info, &move.header, move.sources, move.destinations), c.id);
        EXPECT_EQ(only().code, KELDHAM_MSG_MMOVE);
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("The move request was not answered"), std::string::npos);
}

// Owner id and name come from the user only when the header has none; the
// client id always comes from the record; without a record the header goes
// as it is.
TEST_F(HamBus, AllocationFillsTheOwnerOnlyWhenMissing)
{
    MoveSample set;
    set.header.ownerId = 0x77;
    setName(set.header.ownerName, "Sequence 3");
    KELDHAM_MMOVE_ALLOCATE(&set.info, &set.header, set.sources, set.destinations);
    Sent s = only();
    EXPECT_EQ(word(s.bytes, 84), 0x77u);
    EXPECT_EQ(std::string(s.bytes.begin() + 89, s.bytes.begin() + 89 + s.bytes[88]), "Sequence 3");
    EXPECT_EQ(word(s.bytes, 76), 0x0A0B0C0Du);

    MoveSample filled;
    KELDHAM_MMOVE_ALLOCATE(&filled.info, &filled.header, filled.sources, filled.destinations);
    EXPECT_EQ(filled.header.ownerId, 0x11223344u) << "written into the caller's header";
    EXPECT_EQ(STR_TEXT(filled.header.ownerName), "editor");
    only();

    MoveSample bare;
    KELDHAM_MMOVE_ALLOCATE(nullptr, &bare.header, bare.sources, bare.destinations);
    s = only();
    EXPECT_EQ(word(s.bytes, 76), 0x99u);
    EXPECT_EQ(word(s.bytes, 84), 0u);
    EXPECT_EQ(s.bytes[88], 0);
    EXPECT_EQ(s.bytes.size(), KELDHAM_MMOVE_SIZE(1, 2));
}

// Calls with nothing to send send nothing; the allocation answers 0 and
// says why.
TEST_F(HamBus, NothingToSendSendsNothing)
{
    KELDHAM_MMOVE_DEALLOCATE(nullptr, 0);
    KELDHAM_MMOVE_CONTROL(nullptr, nullptr);
    EXPECT_EQ(KELDHAM_MMOVE_ALLOCATE(nullptr, nullptr, nullptr, nullptr), 0u);
    MoveSample missing;
    EXPECT_EQ(KELDHAM_MMOVE_ALLOCATE(nullptr, &missing.header, missing.sources, nullptr), 0u);
    EXPECT_TRUE(gSent.empty());
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("without its header"), std::string::npos) << log;
    EXPECT_NE(log.find("counts specifications it was not given"), std::string::npos) << log;
}

// The other calls: their codes and the fields the records put them at.
TEST_F(HamBus, EachCallSendsItsRecord)
{
    KELDHAM_MMOVE_DEALLOCATE(nullptr, 0x51);
    Sent s = only();
    EXPECT_EQ(s.code, KELDHAM_MSG_CONTROL);
    EXPECT_EQ(s.bytes, controlImage(true).u32(0, 0x51).u16(4, 21).f32(8, 0.0f).b);

    EXPECT_EQ(KELDHAM_MMOVE_DIRECT_MPR_CONTROL(0, 9, -2.5f), 1);
    EXPECT_EQ(only().bytes, controlImage(true).u32(0, 0).u16(4, 22).u16(6, 9).f32(8, -2.5f).b);

    EXPECT_EQ(KELDHAM_MMOVE_LINK(0x31, 0x32), 1);
    s = only();
    EXPECT_EQ(s.code, KELDHAM_MSG_LINK);
    EXPECT_EQ(s.bytes, linkImage(true).b);

    EXPECT_EQ(KELDHAM_SET_MOUNTED_CONTAINER(0x1234, 0x5678, TEST_PSTR("Tape 12"), 7), 1);
    s = only();
    EXPECT_EQ(s.code, KELDHAM_MSG_CONTAINER);
    Image mounted(324, true);
    EXPECT_EQ(s.bytes, mounted.u32(0, 0x1234).u32(4, 0x5678).u32(8, 7).u32(12, 1).pstr(60, "Tape 12").b);
    EXPECT_EQ(KELDHAM_SET_MOUNTED_CONTAINER(0x1234, 0x5678, nullptr, 0), 1);
    EXPECT_EQ(only().bytes[60], 0) << "no name: empty";

    const struct {
        const char *what;
        int32_t (*call)();
        uint32_t component, container, slot, sub;
    } containers[] = {
        {"unmount", [] { return KELDHAM_UNMOUNT_CONTAINER(0x1234, 0x5678); }, 0x1234, 0x5678, 0, 2},
        {"mount", [] { return KELDHAM_MOUNT_CONTAINER(0x1234, 0x5678); }, 0x1234, 0x5678, 0, 3},
        {"unschedule", [] { return KELDHAM_UNSCHEDULE_CONTAINER(0x5678, kIngest); }, 0, 0x5678, kIngest, 5},
    };
    for (const auto &c : containers) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), 1);
        Image want(324, true);
        EXPECT_EQ(only().bytes, want.u32(0, c.component).u32(4, c.container).u32(8, c.slot).u32(12, c.sub).b);
    }
}

// The schedule's stamps: none without a start, the start twice without a
// duration, and a duration that passes midnight carries into the next day.
TEST_F(HamBus, ScheduledContainerStamps)
{
    const CPT late{23, 30, 0, 0, kDay}, noon{12, 0, 0, 0, kDay};
    CPD hour{}, minutes{};
    hour.hours = 1;
    minutes.minutes = 10;
    const struct {
        const char *what;
        const CPT *start;
        const CPD *duration;
        CPT from, until;
    } cases[] = {
        {"no start", nullptr, &hour, {}, {}},
        {"no duration", &late, nullptr, late, late},
        {"same day", &noon, &minutes, noon, {12, 10, 0, 0, kDay}},
        {"past midnight", &late, &hour, late, {0, 30, 0, 0, kDay + 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KELDHAM_SCHEDULE_CONTAINER(0x1234, 0x5678, c.start, c.duration, kIngest), 1);
        Image want(324, true);
        want.u32(0, 0x1234).u32(4, 0x5678).u32(8, kIngest).u32(12, 4);
        want.cpt(44, c.from.hours, c.from.minutes, c.from.seconds, c.from.frames, c.from.day);
        want.cpt(52, c.until.hours, c.until.minutes, c.until.seconds, c.until.frames, c.until.day);
        EXPECT_EQ(firstDifference(only().bytes, want.b), -1);
    }
}

// A bound control pressed on a station: value 1 triggers its code, value 0
// sends nothing; before the registration nobody is called.
TEST_F(HamBus, GlobalTriggerSendsTheCodeForAPress)
{
    _KELDCLM_GLOBAL_TRIGGER_HIFD(nullptr, nullptr, 0x10042, 0, 1.0);
    EXPECT_TRUE(gSent.empty()) << "no hardware manager registered";
    KELDHAM_REGISTER();
    EXPECT_EQ(gKELD_APPL_HARDWARE.engine.imcHook, KELDHAM_IMC_HOOK);
    _KELDCLM_GLOBAL_TRIGGER_HIFD(nullptr, nullptr, 0x10042, 0, 0.0);
    EXPECT_TRUE(gSent.empty()) << "a release sends nothing";
    _KELDCLM_GLOBAL_TRIGGER_HIFD(nullptr, nullptr, 0x10042, 0, 1.0);
    const Sent s = only();
    EXPECT_EQ(s.code, KELDHAM_MSG_CONTROL);
    EXPECT_EQ(s.bytes, controlImage(true).u32(0, 0x10042).u16(4, 23).f32(8, 0.0f).b);
    EXPECT_EQ(half(s.bytes, 6), 0);
}
