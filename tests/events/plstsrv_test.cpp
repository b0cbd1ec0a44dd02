// The playlist server in this process: its own event base (the real
// layout) and a content base of the clips, projects and thing keys it
// reads, on a clock the test moves: the 3338 of a rundown once for all
// the jobs ended within 5 frames, the answers once the transaction ended,
// the bound of waiting jobs, the byte-order conversion of the requests and
// the event statuses forwarded to the servers that know every key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "content/comids.h"
#include "content/content_schema.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/shell.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmplsrv.h"
#include "events/evmplst.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace plstsrvlocal {

using content_schema::T;
constexpr uint32_t kThid = T("THID");
const NTM_TABLE_FIELD_DEF kKeyFields[] = {
    {kThid, T("FLAV"), "Type", NTM_TYPE_HEX, 4, 4},
    {kThid, T("ID  "), "Thing", NTM_TYPE_ULONG, 4, 4},
    {kThid, T("SERV"), "Server", NTM_TYPE_ULONG, 4, 4},
    {kThid, T("TEXT"), "Key", NTM_TYPE_STR255, 256, 4},
    {0, 0, nullptr, 0, 0, 0},
};

CPT gNow;
uint32_t movedClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}

std::vector<uint32_t> gDone;      // playlists of the 3338s heard
std::vector<uint32_t> gReplies;   // answer codes
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_PLAYLIST_DONE && size == 4) {
        uint32_t id;
        memcpy(&id, data, 4);
        gDone.push_back(id);
    }
    return 0;
}
void replied(uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { gReplies.push_back(code); }

std::vector<std::string> gStatus;
void heard(uint32_t server, const uint8_t *playlist, const uint8_t *project, uint32_t item, const uint8_t *clip,
           uint16_t status, uint8_t extra)
{
    const auto s = [](const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); };
    gStatus.push_back(std::to_string(server) + " " + s(playlist) + "/" + s(project) + "/" + std::to_string(item) +
                      "/" + s(clip) + " " + std::to_string(status) + " " + std::to_string(extra));
}

struct PlstSrvLocal : ::testing::Test {
    std::string dir;
    CP_FSSPEC folder{};
    NTM_BASE *events = nullptr, *content = nullptr;
    KELDEVM_ENG engine{};

    void SetUp() override
    {
        TEST_RESET_CORE();
        gDone.clear();
        gReplies.clear();
        gStatus.clear();
        dir = TEST_TEMP_DIR("plstsrv");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        CP_ASYNC_CLOCK_SET_SOURCE(movedClock, 0);
        events = KELDEVM_DB_INIT(&folder);
        content = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), KELD_COM_BASE_ID);
        ASSERT_TRUE(events && content);
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(content, {T("CLIP"), T("PROJ")}), 0u);
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(content, {kThid}, kKeyFields), 0u);
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, catcher, 0, 0, 0, 0, 0);
        KELD_EVM_PLST_SRV_INIT(&engine);
        gKELDEVM_XMLI_HANDLERS.eventStatus = heard;
    }
    void TearDown() override
    {
        KELD_EVM_PLST_SRV_KILL(&engine);
        gKELDEVM_XMLI_HANDLERS = {};
        NTM_BASE_KILL(&events);
        NTM_BASE_KILL(&content);
        _KELDACM_IMC_RESET();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    // The bases' passes run: every waiting job has ended.
    void drain()
    {
        for (int i = 0; i < 5000 && _KELDEVM_PLST_SRV_JOBS(); i++) {
            TEST_DB_DRAIN(events);
            _NTM_JOB_IDLE_ALL(events);
        }
        ASSERT_EQ(_KELDEVM_PLST_SRV_JOBS(), 0u);
    }
    void frames(int32_t n)
    {
        CPT_ADD_FRAMES(&gNow, n);
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    }
    uint32_t row(uint32_t base, uint32_t table, std::initializer_list<std::pair<uint32_t, uint32_t>> words,
                 const char *text = nullptr, uint32_t textField = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        EXPECT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 1));
        if (!c) return 0;
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        if (text) {
            uint8_t p[256] = {uint8_t(strlen(text))};
            memcpy(p + 1, text, p[0]);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, textField, 0, p, p[0] + 1u, 0);
        }
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    static void add(uint32_t playlist, uint32_t clip)
    {
        const uint32_t w[6] = {playlist, 1, KELDEVM_PLST_CMD_ADD, KELDEVM_PLST_THING_CLIP, clip, 0};
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_PLST_CMD_CODE, w, sizeof w, replied, 0, 0), 1);
    }
};

// Three jobs of one rundown and one of another, ended within 5 frames:
// one 3338 each, 5 frames after; the answers come as the transactions
// end, not before.
TEST_F(PlstSrvLocal, JobsWithinFiveFramesMakeOneBroadcast)
{
    const uint32_t clip = row(KELD_COM_BASE_ID, T("CLIP"), {});
    for (int i = 0; i < 3; i++) add(100, clip);
    add(200, clip);
    EXPECT_TRUE(gReplies.empty());
    ASSERT_NO_FATAL_FAILURE(drain());
    EXPECT_EQ(gReplies, std::vector<uint32_t>(4, KELDEVM_PLST_CMD_CODE));
    frames(KELDEVM_PLST_DONE_FRAMES - 1);
    EXPECT_TRUE(gDone.empty());
    frames(1);
    EXPECT_EQ(gDone, (std::vector<uint32_t>{100, 200}));
    add(100, clip);
    ASSERT_NO_FATAL_FAILURE(drain());
    frames(KELDEVM_PLST_DONE_FRAMES);
    EXPECT_EQ(gDone, (std::vector<uint32_t>{100, 200, 100}));
}

// Beyond 256 waiting jobs a command is answered -1 at once.
TEST_F(PlstSrvLocal, WaitingJobsAreBounded)
{
    for (uint32_t i = 0; i <= KELDEVM_PLST_JOBS_MAX; i++) add(100, 1);
    EXPECT_EQ(gReplies, std::vector<uint32_t>{KELDEVM_PLST_REFUSED});
    ASSERT_NO_FATAL_FAILURE(drain());
    EXPECT_EQ(gReplies.size(), KELDEVM_PLST_JOBS_MAX + 1);
}

// A peer of the other byte order: the words each kind uses are swapped,
// the others left; the status's six words.
TEST_F(PlstSrvLocal, RequestsOfTheOtherOrderAreConverted)
{
    const auto be = [](std::vector<uint32_t> w) {
        for (uint32_t &v : w) v = __builtin_bswap32(v);
        return w;
    };
    std::vector<uint32_t> cmd = be({7, 4, 1, 2, 3, 4, 3, 5, 6, 7, 4, 8, 9, 10, 9, 11, 12, 13});
    ASSERT_EQ(_KELDEVM_PLST_SRV_IMC_HOOK(nullptr, KELDEVM_PLST_CMD_CODE, cmd.data(), uint32_t(4 * cmd.size()), 0, 0,
                                         KELD_IMC_MODE_SWAP_REQUEST),
              1);
    const uint32_t u6 = __builtin_bswap32(6), u7 = __builtin_bswap32(7), u10 = __builtin_bswap32(10),
                   u11 = __builtin_bswap32(11), u12 = __builtin_bswap32(12), u13 = __builtin_bswap32(13);
    EXPECT_EQ(cmd, (std::vector<uint32_t>{7, 4, 1, 2, 3, 4, 3, 5, u6, u7, 4, 8, 9, u10, 9, u11, u12, u13}));
    std::vector<uint32_t> st = be({1, 2, 3, 4, 5, 6, 0x09000000});
    ASSERT_EQ(_KELDEVM_PLST_SRV_IMC_HOOK(nullptr, KELDEVM_PLST_STATUS_CODE, st.data(), 28, 0, 0,
                                         KELD_IMC_MODE_SWAP_REQUEST),
              1);
    EXPECT_EQ(st, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 9}));
}

// Keys of two servers; the second lacks the clip's: only the first hears
// the status (a negative one as its 16-bit value), and with fewer than
// three keys nobody does.
TEST_F(PlstSrvLocal, StatusesGoToServersThatKnowEveryKey)
{
    const uint32_t serv = T("SERV"), id = T("ID  "), text = T("TEXT");
    row(KELD_COM_BASE_ID, kThid, {{serv, 1}, {id, 100}}, "rd-1", text);
    row(KELD_COM_BASE_ID, kThid, {{serv, 1}, {id, 300}}, "clip-1", text);
    row(KELD_COM_BASE_ID, kThid, {{serv, 1}, {id, 200}}, "story-1", text);
    row(KELD_COM_BASE_ID, kThid, {{serv, 2}, {id, 100}}, "rd-2", text);
    row(KELD_COM_BASE_ID, kThid, {{serv, 2}, {id, 200}}, "story-2", text);
    const auto send = [](uint32_t playlist, uint32_t project, uint32_t clip, int32_t status) {
        uint32_t w[7] = {1, playlist, project, 55, clip, uint32_t(status), 0};
        reinterpret_cast<uint8_t *>(w)[24] = 3;
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_PLST_STATUS_CODE, w, sizeof w, replied, 0, 0), 1);
    };
    send(100, 200, 300, -2);
    EXPECT_EQ(gStatus, std::vector<std::string>{"1 rd-1/story-1/55/clip-1 65534 3"});
    send(100, 999, 998, 4);
    EXPECT_EQ(gStatus.size(), 1u);
    EXPECT_EQ(gReplies, std::vector<uint32_t>(2, KELDEVM_PLST_STATUS_CODE));
}

}  // namespace plstsrvlocal
