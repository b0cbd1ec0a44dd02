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
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "batch/bamdb.h"
#include "batch/batch.h"
#include "content/content_server.h"
#include "db/cursops.h"
#include "db/cursor.h"

#include "bam_fixture.h"

namespace {

using bam_test::kClip;
using bam_test::kDest;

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
