// The content base's triggers of a real server (keld --mask 0x31) met
// through a station's connection: a clip the station writes gets its date
// from the server, and a change of its maximum duration repairs its trims.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/content_server.h"
#include "tl_world.h"

namespace comtrig_remote_test {

constexpr uint32_t kTrClip = CP_FOURCC("CLIP"), kTrDate = CP_FOURCC("DATE"), kTrMax = CP_FOURCC("OFFS"),
                   kTrDur = CP_FOURCC("DURA"), kTrIn = CP_FOURCC("FROM"), kTrOut = CP_FOURCC("TO  ");

struct TriggerRemote : ContentServer {
    CLS_CLIENT *writer = nullptr;

    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        writer = station("Administrator", adminPassword());
        ASSERT_NE(writer, nullptr);
    }
    // A field of the clip as the server holds it (up to 16 bytes).
    bool read(uint32_t id, uint32_t f, void *out, uint32_t size)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kTrClip, writer, id, NTM_CURS_F_RAW);
        const bool ok = c && NTM_CURS_RECORD_COUNT(c, 0) == 1 && NTM_CURS_FIELD_GET(c, 0, f, 0, out, size);
        if (c) NTM_CURS_DISPOSE(&c);
        return ok;
    }
};

TEST_F(TriggerRemote, AStationsClipChangesRunTheServersTriggers)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    tlw::World::put(kTrClip, 900,
                    {tlw::T(CP_FOURCC("NAME"), "remote"), tlw::F(kTrMax, 100), tlw::F(kTrDur, 90),
                     tlw::W(kTrIn, 4), tlw::W(kTrOut, 6)},
                    writer);
    CPT date{};
    EXPECT_TRUE(pump([&] { return read(900, kTrDate, &date, sizeof date) && date.day != 0; }))
        << "the new clip never got its date";

    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kTrClip, writer, 900, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
    CPD max{};
    CPD_MAKE_FROM_FRAMES(&max, 50);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kTrMax, 0, &max, sizeof max, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    CPD duration{};
    EXPECT_TRUE(pump([&] { return read(900, kTrDur, &duration, sizeof duration) && CPD_TO_FRAMES(&duration) == 46; }))
        << "the trims were not repaired: " << CPD_TO_FRAMES(&duration);
    uint32_t out = 1;
    EXPECT_TRUE(read(900, kTrOut, &out, sizeof out));
    EXPECT_EQ(out, 0u);
}

}  // namespace comtrig_remote_test
