// The render manager's calls against a 'mprm' hook of this process (the
// bus offers local hooks first), the replies of a render job in their
// order, the readers of progress and results in both orders, and the
// module hook's conversions by code and size.
#include "prm_fixture.h"
#include "render/prmeng.h"

using namespace prm_test;

namespace {

int32_t convert(uint32_t code, std::vector<uint8_t> &b)
{
    return KELDPRM_IMC_HOOK(nullptr, code, b.empty() ? nullptr : b.data(), uint32_t(b.size()), 0, 0,
                            KELD_IMC_MODE_SWAP_REQUEST);
}

// 32-bit words, big-endian or in this host's order.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws, bool big)
{
    std::vector<uint8_t> b(ws.size() * 4);
    size_t at = 0;
    for (uint32_t w : ws) {
        if (big) CORE_PUT_BE32(&b[at], w);
        else memcpy(&b[at], &w, 4);
        at += 4;
    }
    return b;
}

std::vector<uint8_t> progress(uint32_t done, uint32_t total, const char *text, bool big)
{
    std::vector<uint8_t> b = words({done, total}, big);
    b.resize(KELD_PRM_PROGRESS_SIZE);
    b[8] = uint8_t(strlen(text));
    memcpy(&b[9], text, strlen(text));
    return b;
}

}  // namespace

// Count 0 sends the 60-byte header alone; ids follow it; the clip call
// puts the priority word at +20 whole (the engine reads its low half).
TEST_F(PrmBus, ProxyRequestsCarryTheirFieldsAndIds)
{
    KELDPRM_CREATE_PROXIES(nullptr, 0, 0x61, KELDPRM_CREATE_F_MATERIALS, 0, 9);
    Taken t = only();
    EXPECT_EQ(t.code, KELDPRM_MSG_CREATE_PROXIES);
    std::vector<uint8_t> want = words({0, 0x61, 1, 0, 9}, true);
    want.resize(KELDPRM_CREATE_HEADER);
    EXPECT_EQ(t.bytes, want);
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 1u) << "taken, never answered";
    KELDACM_IMC_RELEASE(t.message);

    const uint32_t ids[] = {0x101, 0x80000002, 0x103};
    KELDPRM_CREATE_PROXIES(ids, 3, 0, 0, 30, 0);
    t = only();
    ASSERT_EQ(t.bytes.size(), KELDPRM_CREATE_SIZE(3));
    EXPECT_EQ(be32(t.bytes, 0), 3u);
    EXPECT_EQ(be32(t.bytes, 12), 30u);
    EXPECT_EQ(std::vector<uint8_t>(t.bytes.begin() + 60, t.bytes.end()), words({0x101, 0x80000002, 0x103}, true));
    KELDACM_IMC_RELEASE(t.message);

    EXPECT_EQ(KELDPRM_CREATE_CLIP_PROXY_ASYNC(0xC1, 0x62, 7, HEARD, 42, 0x00010005), 1);
    t = only();
    EXPECT_EQ(t.code, KELDPRM_MSG_PROXY_NOW);
    want = words({1, 0x62, 0, 0, 7, 0x00010005}, true);
    want.resize(KELDPRM_CREATE_HEADER);
    const std::vector<uint8_t> id = words({0xC1}, true);
    want.insert(want.end(), id.begin(), id.end());
    EXPECT_EQ(t.bytes, want);
    EXPECT_EQ(int16_t(CORE_GET_BE16(&t.bytes[22])), 5) << "the low half";
    KELD_PRM_PROXY_INFO info{};
    info.clipId = 0xC1;
    info.formatId = 7;
    _KELD_PRM_PROXY_INFO_SWIXEL(&info);
    KELDACM_IMC_REPLY(t.message, KELDPRM_MSG_PROXY_NOT_MADE, &info, sizeof info, 0);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].code, KELDPRM_MSG_PROXY_NOT_MADE);
    EXPECT_EQ(gHeard[0].refcon, 42u);
    EXPECT_EQ(be32(gHeard[0].bytes, 0), 0xC1u);
}

// Ids counted but not given, or too many to count, send nothing; a
// request nobody takes says so; each failure is reported.
TEST_F(PrmBus, RequestsThatCannotGoSendNothing)
{
    KELDPRM_CREATE_PROXIES(nullptr, 2, 0, 0, 0, 0);
    KELDPRM_CREATE_PROXIES(reinterpret_cast<const uint32_t *>(this), 0x40000000, 0, 0, 0, 0);
    EXPECT_EQ(KELDPRM_EXECUTE_RFU_JOB(nullptr, HEARD, 0), 0);
    EXPECT_TRUE(gTaken.empty());
    _KELDACM_IMC_RESET();   // no hook and no server: nowhere to go
    const KELD_RFU_JOB copy = job(KELD_RFU_T_FILE_COPY);
    EXPECT_EQ(KELDPRM_EXECUTE_RFU_JOB(&copy, HEARD, 0), 0);
    EXPECT_EQ(KELDPRM_CREATE_CLIP_PROXY_ASYNC(1, 0, 0, HEARD, 0, 0), 0);
    EXPECT_TRUE(gHeard.empty());
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *what : {"counts ids it was not given", "too many ids", "without its record",
                             "render job was not delivered", "request to the proxy manager was not delivered"})
        EXPECT_NE(log.find(what), std::string::npos) << what;
}

// Two progress replies and the final 5 reach the reply hook in order; the
// request stays open until the 5. The readers give the progress and the
// outcome, in this host's order whichever order the reply came in.
TEST_F(PrmBus, RenderRepliesArriveInOrderAndOnlyTheFinalOneCloses)
{
    const KELD_RFU_JOB copy = job(KELD_RFU_T_FILE_COPY);
    ASSERT_EQ(KELDPRM_EXECUTE_RFU_JOB(&copy, HEARD, 7), 1);
    const Taken t = only();
    std::vector<uint8_t> first = progress(10, 200, "copying", true);
    std::vector<uint8_t> second = progress(150, 200, "copying", false);
    KELDACM_IMC_REPLY_EXT(t.message, KELDPRM_MSG_PROGRESS, first.data(), uint32_t(first.size()), 0, 0);
    KELDACM_IMC_REPLY_EXT(t.message, KELDPRM_MSG_PROGRESS, second.data(), uint32_t(second.size()), 1, 0);
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 1u) << "progress is not final";
    KELDACM_IMC_REPLY(t.message, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0);
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
    ASSERT_EQ(gHeard.size(), 3u);
    const uint32_t codes[] = {KELDPRM_MSG_PROGRESS, KELDPRM_MSG_PROGRESS, KELDPRM_MSG_RENDER_JOB};
    const uint32_t done[] = {10, 150};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Heard &h = gHeard[i];
        EXPECT_EQ(h.code, codes[i]);
        EXPECT_EQ(h.refcon, 7u);
        EXPECT_EQ(h.last, i == 2 ? 1 : 0);
        KELD_PRM_PROGRESS p{};
        const int32_t isProgress = KELDPRM_PROGRESS_READ(h.code, h.bytes.empty() ? nullptr : h.bytes.data(),
                                                          uint32_t(h.bytes.size()), h.foreign, &p);
        EXPECT_EQ(isProgress, i < 2 ? 1 : 0);
        if (i < 2) {
            EXPECT_EQ(p.done, done[i]);
            EXPECT_EQ(p.total, 200u);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(p.text + 1), p.text[0]), "copying");
        }
    }
    EXPECT_EQ(KELDPRM_RENDER_RESULT(gHeard[2].code, nullptr, 0, 0), KELDPRM_RESULT_DONE);
}

// A final 5 without payload is done, with a 4-byte result that result (in
// either order); a lost request is lost; anything else is reported as
// malformed, a "failure" of 0 included.
TEST_F(PrmBus, RenderResultsReadByTheirReply)
{
    const std::vector<uint8_t> timeout = words({KELDPRM_RESULT_TIMEOUT}, true);
    const std::vector<uint8_t> startFailed = words({KELDPRM_RESULT_START_FAILED}, false);
    const std::vector<uint8_t> zero = words({0}, true);
    const std::vector<uint8_t> five = {0, 0, 0, 14, 0};
    const struct {
        const char *what;
        uint32_t code;
        const std::vector<uint8_t> *data;
        int32_t foreign, result;
    } cases[] = {
        {"done", KELDPRM_MSG_RENDER_JOB, nullptr, 0, KELDPRM_RESULT_DONE},
        {"time-out", KELDPRM_MSG_RENDER_JOB, &timeout, 0, KELDPRM_RESULT_TIMEOUT},
        {"start failed, other order", KELDPRM_MSG_RENDER_JOB, &startFailed, 1, KELDPRM_RESULT_START_FAILED},
        {"lost", uint32_t(KELDACM_IMC_LOST), nullptr, 0, KELDACM_IMC_LOST},
        {"a failure of 0", KELDPRM_MSG_RENDER_JOB, &zero, 0, KELDPRM_RESULT_MALFORMED},
        {"five bytes", KELDPRM_MSG_RENDER_JOB, &five, 0, KELDPRM_RESULT_MALFORMED},
        {"another code", KELDPRM_MSG_PROXY_MADE, nullptr, 0, KELDPRM_RESULT_MALFORMED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const void *data = c.data ? c.data->data() : nullptr;
        const uint32_t size = c.data ? uint32_t(c.data->size()) : 0;
        EXPECT_EQ(KELDPRM_RENDER_RESULT(c.code, data, size, c.foreign), c.result);
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("is not one the manager gives"), std::string::npos);
    std::vector<uint8_t> shortProgress = progress(1, 2, "", true);
    shortProgress.pop_back();
    EXPECT_EQ(KELDPRM_PROGRESS_READ(KELDPRM_MSG_PROGRESS, shortProgress.data(), 71, 0, nullptr), 0);
}

// Mode 4 converts by code into the wire order, only at its code's size:
// the other order's payload becomes what a writer of the wire order sends.
TEST(PrmHook, ConvertsEachCodeAtItsSizeOnly)
{
    TEST_RESET_CORE();
    std::vector<uint8_t> setup(KELD_PRM_SETUP_SIZE);
    setup[10080 + 3] = 0x08;
    std::vector<uint8_t> job = randomBytes(KELD_RFU_JOB_SIZE, 5);
    const int16_t nine = KELD_RFU_T_FILE_COPY;
    memcpy(job.data() + 8, &nine, 2);
    std::vector<uint8_t> info = words({0xC1, 0xD2, 7}, false);
    info.resize(KELD_PRM_PROXY_INFO_SIZE);
    std::vector<uint8_t> formats(2 * KELD_PRM_FORMAT_ENTRY_SIZE);
    memcpy(&formats[0], words({0x51}, false).data(), 4);
    memcpy(&formats[68], words({0x52}, false).data(), 4);
    const struct {
        const char *what;
        uint32_t code;
        std::vector<uint8_t> in;
        int32_t converted;
        std::vector<std::pair<uint32_t, uint32_t>> words;   // (offset, value) read big-endian after
    } cases[] = {
        {"code 1, two ids", 1, [] { auto b = words({2, 0x61, 1, 0, 9}, false); b.resize(68);
                                    memcpy(&b[60], words({0x101, 0x102}, false).data(), 8); return b; }(),
         1, {{0, 2}, {4, 0x61}, {8, 1}, {16, 9}, {60, 0x101}, {64, 0x102}}},
        {"code 6 counting past its payload: the id it holds", 6,
         [] { auto b = words({3}, false); b.resize(64); memcpy(&b[60], words({0xC1}, false).data(), 4); return b; }(),
         1, {{0, 3}, {60, 0xC1}}},
        {"code 1 of 59 bytes", 1, std::vector<uint8_t>(59, 1), 0, {{0, 0x01010101}}},
        {"code 4 of 11548 bytes", 4, setup, 1, {{10080, 0x08000000}}},
        {"code 4 of 11547 bytes", 4, std::vector<uint8_t>(setup.begin(), setup.end() - 1), 0, {{10080, 0x00000008}}},
        {"code 5 of the job's size", 5, job, 1, {}},
        {"code 5 one byte short", 5, std::vector<uint8_t>(job.begin(), job.end() - 1), 0, {}},
        {"code 8", 8, info, 1, {{0, 0xC1}, {4, 0xD2}, {8, 7}}},
        {"code 10, two entries", 10, formats, 1, {{0, 0x51}, {68, 0x52}}},
        {"code 10, a part entry", 10, std::vector<uint8_t>(formats.begin(), formats.end() - 1), 0, {}},
        {"code 12: read by its reply hook", 12, progress(3, 4, "x", false), 0, {{0, 0x03000000}}},
        {"code 2: none", 2, words({5}, false), 0, {{0, 0x05000000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = c.in;
        EXPECT_EQ(convert(c.code, b), c.converted);
        for (const auto &[at, value] : c.words) EXPECT_EQ(be32(b, at), value) << "at " << at;
        if (!c.converted) {
            EXPECT_EQ(b, c.in) << "left as it came";
        }
    }
    // The job: its type now reads 9 big-endian, as a wire job does.
    std::vector<uint8_t> b = job;
    convert(5, b);
    EXPECT_EQ(CORE_GET_BE16(&b[8]), 9);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("'mprm' 4: 11547 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("'mprm' 1: 59 bytes"), std::string::npos) << log;
    TEST_RESET_CORE();
}

// Events and requests are not the hook's where no engine runs; the
// registration puts the hook where the start-up finds it.
TEST(PrmHook, DeclinesRequestsAndEventsAndIsRegistered)
{
    std::vector<uint8_t> b = words({1, 2}, true);
    for (int32_t mode : {KELD_IMC_MODE_EVENT, KELD_IMC_MODE_REQUEST, KELD_IMC_MODE_SWAP_EVENT}) {
        EXPECT_EQ(KELDPRM_IMC_HOOK(nullptr, KELDPRM_MSG_RENDER_JOB, b.data(), uint32_t(b.size()), 0, 0, mode), 0);
        EXPECT_EQ(b, words({1, 2}, true));
    }
    KELDPRM_REGISTER();
    EXPECT_EQ(gKELD_APPL_RENDER.imcHook, KELDPRM_IMC_HOOK);
    EXPECT_EQ(gKELD_APPL_RENDER.init, KELDPRM_INIT) << "the engine, started under bit 128";
    EXPECT_EQ(gKELD_APPL_RENDER.idle, KELDPRM_IDLE);
    EXPECT_EQ(gKELD_APPL_RENDER.kill, KELDPRM_KILL);
    gKELD_APPL_RENDER = {};
}

// The events' payloads: three big-endian words, the rest zero.
TEST(PrmEvents, BuildersWriteTheirThreeWords)
{
    const KELDPRM_PROXY_EVENT done = KELDPRM_PROXY_DONE_EVENT(0xA2, 7, 0x80000001);
    const KELDPRM_PROXY_EVENT grew = KELDPRM_NEXT_PROXY_EVENT(0xA3, 0x99, 5);
    std::vector<uint8_t> want = words({0xA2, 7, 0x80000001}, true);
    want.resize(KELDPRM_EVENT_SIZE);
    EXPECT_EQ(bytesOf(done), want);
    want = words({0xA3, 0x99, 1}, true);
    want.resize(KELDPRM_EVENT_SIZE);
    EXPECT_EQ(bytesOf(grew), want) << "any later one is 1";
    EXPECT_EQ(be32(bytesOf(KELDPRM_NEXT_PROXY_EVENT(0xA3, 0x99, 0)), 8), 0u);
}
