// The batch manager's engine in a real server (keld --mask 0x71) and this
// process a workstation logged on as the Administrator: a trigger row
// written through the station's connection, then the station's send to a
// drop target, which the server queues as a job of its proved user and
// client whatever the station wrote into the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "batch/batch.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "db/cursops.h"
#include "engine/comimc.h"
#include "db/cursor.h"

#include "bam_fixture.h"

namespace {

using bam_test::kClip;
using bam_test::kDest;

// The script reports (event 3352) this station heard: kind and level of each.
std::vector<std::pair<uint32_t, uint32_t>> sReports;
constexpr auto small = bam_test::reportWord;
int32_t catchReports(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCLM_EVENT_SCRIPT_INFO || size != KELDBAM_INFO_SIZE) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    sReports.emplace_back(small(b + KELDBAM_INFO_KIND), small(b + KELDBAM_INFO_LEVEL));
    return 0;
}
// A row written through this station's connection: 1 when the server took it.
int32_t writeRow(uint32_t table, uint32_t id, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, table, NTM_CURS_F_RAW, gKELDACM_CLIENT, nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return 0;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    for (const auto &[field, bytes] : fields)
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, bytes.data(), uint32_t(bytes.size()), NTM_CURS_SET_RAW_SIZE);
    const int32_t ok = NTM_CURS_SELECTION_INSERT(c, 1);
    NTM_CURS_DISPOSE(&c);
    return ok;
}
std::vector<uint8_t> word(uint32_t v)
{
    std::vector<uint8_t> b(4);
    memcpy(b.data(), &v, 4);
    return b;
}

std::vector<uint8_t> sSetup;
void keepSetup(uint32_t, void *data, uint32_t size, uintptr_t, int32_t, int32_t)
{
    const auto *b = static_cast<const uint8_t *>(data);
    sSetup.assign(b, b + (data ? size : 0));
}

struct BamServer : ContentServer {
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x71"));
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        // This station's 'mbam' entry, as the start-up registers it where the engine does not run.
        KELDBAM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
        settle();
    }
    void TearDown() override
    {
        gKELD_APPL_BATCH = {};
        ContentServer::TearDown();
    }
    // The queue's rows as the server holds them: each one's trigger record.
    static std::vector<std::vector<uint8_t>> queued()
    {
        std::vector<std::vector<uint8_t>> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            std::vector<uint8_t> r(KELDBAM_TRIGGER_MAX_SIZE);
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_SEEN, i, r.data(), uint32_t(r.size()));
            out.push_back(r);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static uint32_t at(const std::vector<uint8_t> &r, uint32_t offset)
    {
        uint32_t v;
        memcpy(&v, r.data() + offset, sizeof v);
        return v;
    }
};

}  // namespace

TEST_F(BamServer, ADropTargetSendIsQueuedForTheProvedUserAndClient)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Due in an hour: the job stays in the queue rather than starting its script.
    bam_test::addTrigger(gKELDACM_CLIENT, kDest, 9, KELDBAM_EVENT_DROP, 4, 3600);
    settle();
    // The record names another user and client; the server replaces them.
    KELDACM_CLIENT_INFO other{};
    other.userId = 77;
    STR_C2P("mallory", other.userName);
    const uint32_t clips[] = {501, 502};
    ASSERT_EQ(_KELDBAM_TRIGGER_SEND_TO(clips, 2, kClip, 9, kDest, nullptr, 4444, 77, &other), 1);
    ASSERT_TRUE(pump([] { return !queued().empty(); }, 20)) << serverLog();
    const std::vector<std::vector<uint8_t>> rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<uint8_t> &r = rows[0];
    const KELDACM_CLIENT_INFO *me = KELDCLM_GET_CURRENT_INFO();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(at(r, KELDBAM_TRIGGER_CLIENT_ID), me->clientId);
    EXPECT_NE(me->clientId, 4444u);
    EXPECT_EQ(at(r, KELDBAM_TRIGGER_USER_ID), uint32_t(KELDACM_USER_ADMIN));
    EXPECT_EQ(STR_TEXT(r.data() + KELDBAM_TRIGGER_USER_NAME), "Administrator");
    EXPECT_EQ(at(r, KELDBAM_TRIGGER_COUNT), 2u);
    EXPECT_EQ(at(r, KELDBAM_TRIGGER_HEADER_SIZE + 4), 502u);
    EXPECT_EQ(at(r, KELDBAM_TRIGGER_TARGET_KIND), kDest);
}

// A station's send to a drop target runs the bound script on the server:
// an If and a command without its handler, which fails and is passed over
// (flag bit 31); its reports come to this station.
TEST_F(BamServer, ADropTargetSendRunsTheBoundScriptReportingToTheStation)
{
    ASSERT_NO_FATAL_FAILURE(start());
    sReports.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchReports, 0, 0, 0, 0, 0);
    std::vector<uint8_t> name(64, 0);
    STR_C2P("Deliver", name.data());
    ASSERT_EQ(writeRow(KELDBAM_TABLE_IMPA, 7, {{KELDBAM_F_NAME, name}, {KELDBAM_F_FLAG, word(KELDBAM_SCRIPT_F_CONTINUE)}}), 1);
    const std::vector<uint8_t> none(KELDBAM_COMMAND_SETUP_SIZE, 0);
    const uint16_t first = 1, second = 2;
    std::vector<uint8_t> o1(2), o2(2);
    memcpy(o1.data(), &first, 2);
    memcpy(o2.data(), &second, 2);
    ASSERT_EQ(writeRow(KELDBAM_TABLE_STEP, 71, {{KELDBAM_F_NAME, word(7)}, {KELDBAM_F_DESC, word(KELDBAM_CMD_IF)},
                                               {KELDBAM_F_TO, o1}, {KELDBAM_F_DATA, none}}), 1);
    ASSERT_EQ(writeRow(KELDBAM_TABLE_STEP, 72, {{KELDBAM_F_NAME, word(7)}, {KELDBAM_F_DESC, word(5)},
                                               {KELDBAM_F_TO, o2}, {KELDBAM_F_DATA, none}}), 1);
    bam_test::addTrigger(gKELDACM_CLIENT, kDest, 9, KELDBAM_EVENT_DROP, 7);
    settle();
    const uint32_t clips[] = {501};
    ASSERT_EQ(_KELDBAM_TRIGGER_SEND_TO(clips, 1, kClip, 9, kDest, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(pump([] { return !sReports.empty() && sReports.back().first == KELDBAM_REPORT_FINISHED; }, 30))
        << serverLog();
    std::vector<uint32_t> kinds;
    for (const auto &r : sReports) kinds.push_back(r.first);
    // Created, named, the missing clip's warning, the If, the failing command and its error, finished.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{KELDBAM_REPORT_CREATED, KELDBAM_REPORT_NAME, KELDBAM_REPORT_MESSAGE,
                                            KELDBAM_REPORT_COMMAND, KELDBAM_REPORT_COMMAND, KELDBAM_REPORT_MESSAGE,
                                            KELDBAM_REPORT_FINISHED}));
    EXPECT_EQ(sReports[5].second, KELDBAM_LEVEL_ERROR);
    EXPECT_TRUE(queued().empty());
}

// Without an init file the packager asks the content manager of a real
// server for its settings: its material wait as it stands (read in the
// record's byte order), and one of 5000 s capped at an hour.
TEST_F(BamServer, ThePackagersDelayComesFromTheServersContentSettings)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string home = TEST_TEMP_DIR("packhome");
    ASSERT_EQ(FT_PATH_TO_SPEC(home.c_str(), CP_CORE_GET_HOMEDIR(), 1), 0);
    for (const auto &[wait, want] : {std::pair<uint32_t, int32_t>{90, 90}, {5000, 3600}}) {
        SCOPED_TRACE(wait);
        sSetup.clear();
        ASSERT_TRUE(KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_GET_SETUP, nullptr, 0, keepSetup, 0,
                                     KELDACM_IMC_F_WAIT));
        ASSERT_EQ(sSetup.size(), KELDCLM_COM_SETUP_SIZE);
        std::vector<uint8_t> changed = sSetup;
        CORE_PUT_BE32(changed.data() + KELDCLM_COM_MATERIAL_WAIT, wait);
        ASSERT_TRUE(KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_SET_SETUP, changed.data(),
                                     uint32_t(changed.size()), keepSetup, 0, KELDACM_IMC_F_WAIT));
        KELD_BAM_PACK_INIT();
        ASSERT_TRUE(pump([] { return gKELD_BAM_PACK_PREFS.materialSyncDelay >= 0; }, 20)) << serverLog();
        EXPECT_EQ(gKELD_BAM_PACK_PREFS.materialSyncDelay, want);
    }
    _KELD_BAM_PACK_RESET();
}
