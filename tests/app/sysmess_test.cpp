// System messages on the access-manager server: completed from the message
// table, logged under their module's tag, answered and broadcast; deleted
// things collected into one event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/job.h"
#include "support/support.h"

namespace {
// Keeps its own copy of the bytes, so a test can still read an event after the handler that
// received it has returned.
struct Event {
    uint32_t code;
    std::vector<uint8_t> data;
};
std::vector<Event> gEvents;
std::vector<uint32_t> gAnswers;

int32_t watch(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // Calls in other modes are ignored, so the size of gEvents counts broadcasts alone, which the
    // checks for exactly one or two events rely on.
    if (mode == KELD_IMC_MODE_EVENT)
        gEvents.push_back({code, std::vector<uint8_t>(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size)});
    return 0;
}
void answer(uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { gAnswers.push_back(code); }

// Time moves only when a test writes here, so a delay of seconds is crossed without waiting.
CPT gNow;
uint32_t fakeClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}

struct SysMess : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        _KELDACM_IMC_RESET();
        dir = TEST_TEMP_DIR("sysmess");
        // The options take a pointer into dir, so dir has to be a fixture member that lives until
        // TearDown has cleared them.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
        gKELDACM_ENG->settings.logMask = 0xFFFFFFFF;
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("mtst"), watch, 0, 0, 0, 0, 0);
        TEST_FILED_MESSAGES();
        gEvents.clear();
        gAnswers.clear();
    }
    void TearDown() override
    {
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        // The deleted-things test has already called this once in its body, so it must tolerate a
        // second call.
        KELDACM_KILL();
        _KELDACM_IMC_RESET();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    // A record as a station sends it: big-endian.
    static int32_t send(uint32_t id, uint32_t bits, uint32_t client, const char *detail)
    {
        // Type and text stay zero, so whatever a test later finds in them was filled in on the way
        // through the server.
        KELDACM_SYS_MESS m{};
        m.moduleBits = bits;
        m.clientId = client;
        m.messageId = id;
        STR_C2P(detail, m.detail);
        // The fields are set in host order first and converted last; setting one after this line
        // would send it in the wrong byte order.
        KELD_ACM_SYS_MESS_SWIXEL(&m);
        return KELDACM_IMC_SEND(KELDACM_SYSMESS_ID, KELDACM_SYSMESS_REQUEST, &m, sizeof m, answer, 0, 0);
    }
    // The message's job runs in the base's idle.
    static void answered(void)
    {
        // The loop is bounded so that a lost answer ends in a failed expectation rather than a
        // hang.
        for (int i = 0; i < 1000 && gAnswers.empty(); i++) _NTM_JOB_IDLE_ALL(gKELDACM_ENG->base);
    }
    // Returns the last matching broadcast in host order. If none came, the record stays zeroed and
    // the callers' checks on type and text fail.
    static KELDACM_SYS_MESS broadcastRecord(void)
    {
        KELDACM_SYS_MESS m{};
        for (const Event &e : gEvents)
            if (e.code == KELDACM_SYSMESS_EVENT && e.data.size() == sizeof m) memcpy(&m, e.data.data(), sizeof m);
        KELD_ACM_SYS_MESS_SWIXEL(&m);
        return m;
    }
    std::string dir;
    CP_FSSPEC modules{};
};
// The first byte is the length and the text follows it: a 5 and then "hello" gives those five
// characters, with no terminator needed.
std::string sysmessText(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
}  // namespace

TEST_F(SysMess, AMessageIsCompletedLoggedAnsweredAndBroadcast)
{
    EXPECT_EQ(send(43, 0x30, 7, "timeline 12"), 1);
    answered();
    EXPECT_EQ(gAnswers, std::vector<uint32_t>{KELDACM_SYSMESS_ANSWER});
    const KELDACM_SYS_MESS m = broadcastRecord();
    EXPECT_EQ(m.messageId, 43u);
    EXPECT_EQ(m.clientId, 7u);
    EXPECT_EQ(m.type, KELDACM_SMES_NOTICE_ONE);
    EXPECT_EQ(sysmessText(m.text), "Final Version / Compilation Completed");
    EXPECT_EQ(sysmessText(m.detail), "timeline 12");
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Final Version / Compilation Completed"), std::string::npos) << log;
    EXPECT_NE(log.find("KELD ACM"), std::string::npos) << log;   // bits 0x30: the lowest is 16
}

TEST_F(SysMess, AnIdWithoutARowIsAnUnknownError)
{
    // Id 95 is the gap in the message table, and module bit 1 selects the "KELD COM" tag checked
    // below.
    EXPECT_EQ(send(95, 1, 0, ""), 1);
    answered();
    const KELDACM_SYS_MESS m = broadcastRecord();
    EXPECT_EQ(m.type, KELDACM_SMES_ERROR_ALL);
    EXPECT_EQ(sysmessText(m.text), "Unknown error!");
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Could not find message in database."), std::string::npos) << log;
    EXPECT_NE(log.find("KELD COM"), std::string::npos) << log;
    // A debug message (id 0) is only logged.
    gEvents.clear();
    EXPECT_EQ(send(0, 4, 0, "detail"), 1);
    EXPECT_TRUE(gEvents.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("KELD EVM"), std::string::npos);
}

TEST_F(SysMess, DeletedThingsAreCollectedIntoOneEvent)
{
    gNow = CPT{10, 0, 0, 0, 150000};
    CP_ASYNC_CLOCK_SET_SOURCE(fakeClock, 0);
    // Pairs of id and kind in host order; the count passed with them is in pairs, so six words go
    // in as 3. The raw request further down has to be big-endian instead.
    const uint32_t three[6] = {1, CP_FOURCC("clip"), 2, CP_FOURCC("clip"), 3, CP_FOURCC("proj")};
    const uint32_t two[4] = {4, CP_FOURCC("mark"), 5, CP_FOURCC("timl")};
    EXPECT_EQ(KELDACM_IMC_THINGS_DELETED(three, 3), 1);
    EXPECT_EQ(KELDACM_IMC_THINGS_DELETED(two, 2), 1);
    EXPECT_EQ(KELDACM_IMC_THINGS_DELETED(nullptr, 0), 0);
    // 20 bytes carry two things.
    uint32_t odd[5] = {CORE_BE(6u), CORE_BE(CP_FOURCC("clip")), CORE_BE(7u), CORE_BE(CP_FOURCC("clip")), 0};
    EXPECT_EQ(KELDACM_IMC_SEND(KELDACM_SYSMESS_ID, KELDACM_SYSMESS_DELETED, odd, 20, nullptr, 0, 0), 1);
    gNow.seconds = 4;
    _CP_ASYNC_TASKS();
    EXPECT_TRUE(gEvents.empty()) << "not before the 5 s are over";
    gNow.seconds = 5;
    gNow.frames = 1;
    _CP_ASYNC_TASKS();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].code, KELDACM_SYSMESS_DELETED_EVENT);
    // 3 + 2 + 2 things arrive as one event: an 8-byte head that starts with the count, then 8
    // bytes for each thing, 64 in all.
    ASSERT_EQ(gEvents[0].data.size(), 8u + 7 * 8);
    EXPECT_EQ(CORE_GET_BE32(gEvents[0].data.data()), 7u);
    // Things keep their order of arrival: the first list fills indexes 0 to 2 and the second 3 and
    // 4, so index 4, at byte 40, holds id 5.
    EXPECT_EQ(CORE_GET_BE32(gEvents[0].data.data() + 8 + 4 * 8), 5u);   // the fifth thing
    EXPECT_EQ(CORE_GET_BE32(gEvents[0].data.data() + 8 + 6 * 8), 7u);
    gNow.seconds = 20;
    _CP_ASYNC_TASKS();
    _KELD_ACM_SYS_MESS_DELETE_FLUSH();
    EXPECT_EQ(gEvents.size(), 1u);   // nothing left to send
    // A list that comes while the delay is pending rides with it; a delay
    // aborted at the end sends nothing.
    EXPECT_EQ(KELDACM_IMC_THINGS_DELETED(two, 2), 1);
    gNow.seconds = 22;
    // This joins the delay begun at second 20 and doesn't restart it: the event is due after 25,
    // not 27, and carries 2 + 1 things.
    EXPECT_EQ(KELDACM_IMC_THINGS_DELETED(two, 1), 1);
    gNow.seconds = 25;
    gNow.frames = 1;
    _CP_ASYNC_TASKS();
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].data.size(), 8u + 3 * 8);
    EXPECT_EQ(KELDACM_IMC_THINGS_DELETED(two, 2), 1);
    // Stops the manager with two things still pending. Second 40 is well past their delay, so an
    // unchanged event count shows that they were dropped.
    KELDACM_KILL();
    gNow.seconds = 40;
    _CP_ASYNC_TASKS();
    EXPECT_EQ(gEvents.size(), 2u);
}

TEST(SysMessRecords, TagsTableAndConverter)
{
    // The lowest set bit picks the tag: 0x30 has bits 4 and 5, so bit 4 decides. With no bit set,
    // the plain name is used.
    EXPECT_STREQ(KELD_ACM_SYS_MESS_TAG(0x30), "KELD ACM");
    EXPECT_STREQ(KELD_ACM_SYS_MESS_TAG(0x1000), "KELD DTQ");
    EXPECT_STREQ(KELD_ACM_SYS_MESS_TAG(0), "KELD");
    uint32_t n = 0, last = 0;
    // A row with id 0 ends the table. Ids must rise strictly, which also rules out duplicates.
    for (const KELDACM_SMES_ROW *r = gcKELDACM_SMES_ROWS; r->id; r++, n++) {
        EXPECT_GT(r->id, last);
        EXPECT_TRUE(r->type >= 1 && r->type <= 5);
        last = r->id;
    }
    EXPECT_EQ(n, 117u);   // 1 to 118, 95 reserved
    EXPECT_EQ(last, 118u);
    KELDACM_SYS_MESS m{};
    m.messageId = 43;
    m.time.day = 150000;
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    const auto *b = reinterpret_cast<const uint8_t *>(&m);
    // In big-endian order the low byte of the id comes last, so 43 is found at offset 15.
    EXPECT_EQ(b[15], 43);
    // The converter is its own inverse: a second call brings the day back to 150000, which is why
    // the same function serves for sending and reading.
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    EXPECT_EQ(m.time.day, 150000);
}
