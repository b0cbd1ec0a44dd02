// The sub-clip job (code 89) of a real server (keld --mask 0x31): a
// flattened timeline written by the workstation becomes sub-clips of its
// master, with copies of the master's links; a guest is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "content/content_server.h"
#include "content/content_world.h"
#include "content/project.h"
#include "content/tlreq.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comtle2s.h"

namespace comtle2s_remote_test {

constexpr uint32_t kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME");
constexpr uint32_t kTimeline = 0x7100, kAudioTrack = 0x7201, kVideoTrack = 0x7202;
constexpr uint32_t kMaster = 500, kTake3 = 601, kTake4 = 602;
// The server's resource base holds its standard components.
constexpr uint32_t kVideo = CP_FOURCC("VISO"), kAudio = CP_FOURCC("MIXL");

CPT day(int32_t d) { return CPT{10, 0, 0, 0, d}; }

// A sub-clip as stored.
struct Sub {
    std::string name;
    uint32_t flag, from, to, medi;
    int32_t day;
    uint32_t links;
    bool operator==(const Sub &) const = default;
};
void PrintTo(const Sub &s, std::ostream *os)
{
    *os << s.name << " flag " << s.flag << " from " << s.from << " to " << s.to << " medi " << s.medi << " day "
        << s.day << " links " << s.links;
}

struct SubClipsRemote : ContentServer {
    std::vector<ComOutcome *> outcomes;

    void TearDown() override
    {
        ContentWorld::sWriter = nullptr;
        ContentServer::TearDown();
        for (ComOutcome *o : outcomes) delete o;
    }
    static void put(uint32_t table, uint32_t id, const std::function<void(NTM_CURS *)> &fill)
    {
        using namespace content_world;
        NTM_CURS *c = writer(KELD_COM_BASE_ID, table, id);
        ASSERT_NE(c, nullptr);
        fill(c);
        insert(c);
    }
    static void clip(uint32_t id, const char *name, int32_t d, uint32_t medi = 0)
    {
        put(kCLIP, id, [&](NTM_CURS *c) {
            content_world::setText(c, CP_FOURCC("NAME"), name);
            const CPD max = ContentWorld::length(1000);
            content_world::set(c, CP_FOURCC("OFFS"), &max, sizeof max);
            const CPT date = day(d);
            content_world::set(c, CP_FOURCC("DATE"), &date, sizeof date);
            content_world::set(c, CP_FOURCC("MEDI"), &medi, 4);
        });
    }
    static void link(uint32_t id, uint32_t clipId, uint32_t medi)
    {
        put(kCOME, id, [&](NTM_CURS *c) {
            content_world::set(c, CP_FOURCC("CLIP"), &clipId, 4);
            content_world::set(c, CP_FOURCC("MEDI"), &medi, 4);
        });
    }
    // The master (with links when asked), its timeline of an audio track
    // and a video track with three contents from two source clips.
    void world(bool links)
    {
        ContentWorld::sWriter = gKELDACM_CLIENT;
        clip(kMaster, "Interview", 200, 77);
        clip(kTake3, "Take 3", 203);
        clip(kTake4, "Take 4", 204);
        if (links) {
            link(901, kMaster, 77);
            link(902, kMaster, 78);
        }
        ContentWorld::addTimeline(kTimeline, "Interview edit", kMaster);
        ContentWorld::addTrack(kAudioTrack, kTimeline, kAudio);
        ContentWorld::addTrack(kVideoTrack, kTimeline, kVideo);
        ContentWorld::addSource(0x7301, kTake3);
        ContentWorld::addSource(0x7302, kTake4);
        ContentWorld::addContents({{0x7401, kVideoTrack, 0x7301, 0, 50, 0, "Take 3"},
                                   {0x7402, kVideoTrack, 0x7302, 50, 100, 0, "Take 4 - Video Insert 1"},
                                   {0x7403, kVideoTrack, 0x7301, 150, 100, 0, "Closing - VIDEO"},
                                   {0x7404, kAudioTrack, 0x7302, 0, 250, 0, "Sound"}});
    }
    ComOutcome &send(uint32_t master, uint32_t flags)
    {
        auto *o = new ComOutcome;
        outcomes.push_back(o);
        const Bytes p = COM_BE32S({1, kTimeline, master, flags});
        o->taken = KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_SUB_CLIPS, p.data(), uint32_t(p.size()),
                                    COM_TEST_REPLY, reinterpret_cast<uintptr_t>(o), 0);
        EXPECT_TRUE(pump([o] { return o->answers > 0; })) << "no answer";
        return *o;
    }
    // The clips of flag 512 or 516, by name, with the count of their links.
    static std::vector<Sub> subClips()
    {
        std::vector<Sub> out;
        NTM_CURS *links = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kCOME, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kCLIP, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            const uint32_t flag = _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("FLAG"), i);
            if ((flag & ~4u) != 512) continue;
            const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            uint32_t n = 0;
            for (uint32_t l = 0; links && l < links->recordCount; l++)
                n += _KELD_COM_PROJECT_WORD(links, 0, CP_FOURCC("CLIP"), l) == id;
            CPT date{};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATE"), i, &date, sizeof date);
            out.push_back({STR_TEXT(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("NAME"), i)), flag,
                           _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("FROM"), i),
                           _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("TO  "), i),
                           _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("MEDI"), i), date.day, n});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        if (links) NTM_CURS_DISPOSE(&links);
        std::sort(out.begin(), out.end(), [](const Sub &a, const Sub &b) { return a.name < b.name; });
        return out;
    }
};

// One sub-clip per content of the video track, the audio track passed
// over; the master's two links copied to each; with flag bit 0 the dates
// of the source clips. (The clones ran: the job answers only after the
// last; which properties a clone copies is the property server's.)
TEST_F(SubClipsRemote, TheVideoTracksEditsBecomeSubClips)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    ASSERT_NO_FATAL_FAILURE(world(true));
    ComOutcome &o = send(0, KELD_COM_E2S_F_SOURCE_DATE);
    EXPECT_EQ(o.code, KELD_COM_TL_SUB_CLIPS_DONE);
    EXPECT_EQ(subClips(), (std::vector<Sub>{{"Interview #001 - Take 3", 512, 0, 950, 77, 203, 2},
                                            {"Interview #002 - Take 4", 512, 50, 850, 77, 204, 2},
                                            {"Interview #003 - Closing", 512, 150, 750, 77, 203, 2}}));
}

// A master without links: 'FLAG' 516, no links, the master's date; a
// master that does not exist fails and makes nothing; a guest is refused.
TEST_F(SubClipsRemote, WithoutLinksMissingMasterAndAGuest)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    ASSERT_NO_FATAL_FAILURE(world(false));
    EXPECT_EQ(send(404, 0).code, KELD_COM_TL_SUB_CLIPS_FAILED);
    EXPECT_TRUE(subClips().empty());
    EXPECT_EQ(send(kMaster, 0).code, KELD_COM_TL_SUB_CLIPS_DONE);
    EXPECT_EQ(subClips(), (std::vector<Sub>{{"Interview #001 - Take 3", 516, 0, 950, 77, 200, 0},
                                            {"Interview #002 - Take 4", 516, 50, 850, 77, 200, 0},
                                            {"Interview #003 - Closing", 516, 150, 750, 77, 200, 0}}));
}

TEST_F(SubClipsRemote, AGuestIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    EXPECT_EQ(send(kMaster, 0).code, KELD_COM_TL_SUB_CLIPS_FAILED);
}

// A timeline that does not exist is not taken (its object would never
// load); a request not of 16 bytes neither. The server sends each back,
// and the sender hears that once.
TEST_F(SubClipsRemote, NoTimelineOrAWrongSizeIsNotTaken)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    for (const Bytes &p : {COM_BE32S({1, 0x7777, kMaster, 0}), COM_BE32S({1, kTimeline, kMaster, 0, 0})}) {
        ComOutcome o;
        o.taken = KELDACM_IMC_SEND(KELD_IMC_ID_TIMELINE, KELD_COM_TL_REQ_SUB_CLIPS, p.data(), uint32_t(p.size()),
                                   COM_TEST_REPLY, reinterpret_cast<uintptr_t>(&o), KELDACM_IMC_F_WAIT);
        EXPECT_EQ(o.taken, 0) << p.size();
        EXPECT_EQ(o.answers, 0) << p.size();
        EXPECT_EQ(o.returned, 1) << p.size();
    }
}

}  // namespace comtle2s_remote_test
