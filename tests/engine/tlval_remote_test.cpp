// Clip add and paste from a station to a real server (keld with the
// content, access and resource bits): the station writes the timeline's
// records and reads them back through remote cursors, and its requests to
// 'mcot' are answered by the server's timeline server.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "content/content_server.h"
#include "content/tlobj.h"
#include "content/tltools.h"
#include "tl_world.h"

namespace tlval_remote_test {

using namespace tlw;

constexpr uint32_t kVideo = CP_FOURCC("VISO"), kAudio1 = CP_FOURCC("AMO1");

// A content read back: track, start, duration, group.
struct Read {
    uint32_t track, start, duration, group;
    bool operator==(const Read &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Read &r)
{
    return os << "[" << r.track << " " << r.start << "+" << r.duration << " g" << r.group << "]";
}

struct TlRemote : ContentServer {
    std::vector<ComOutcome *> outcomes;

    void TearDown() override
    {
        ContentServer::TearDown();
        for (ComOutcome *o : outcomes) delete o;
    }
    ComOutcome &tl(uint32_t code, const Bytes &payload)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_TIMELINE, code, payload, KELDACM_IMC_F_WAIT);
    }
    // Every record of a table on the server, with the cursor's raw layout.
    static std::vector<Bytes> all(uint32_t table, NTM_DESC *layout = nullptr)
    {
        std::vector<Bytes> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        if (!c) return out;
        for (uint32_t i = 0; i < c->recordCount; i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
            out.emplace_back(r, r + c->desc.d.recordSize);
        }
        if (layout) NTM_DESC_COPY(layout, &c->desc);
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    // The contents on the tracks of a timeline, by track and start.
    static std::vector<Read> contentsOf(uint32_t timeline)
    {
        NTM_DESC dt{}, dc{};
        const std::vector<Bytes> tracks = all(kTLTR, &dt), contents = all(kTLTC, &dc);
        KELD_COM_TL_LAYOUT lt, lc;
        lt.Init(&dt, {});
        lc.Init(&dc, {});
        std::vector<Read> out;
        for (const Bytes &r : contents) {
            const uint32_t track = lc.Word(r.data(), kTLTR);
            const bool ours = std::any_of(tracks.begin(), tracks.end(), [&](const Bytes &t) {
                return NTM_GET<uint32_t>(t.data()) == track && lt.Word(t.data(), kTimeline) == timeline;
            });
            if (ours)
                out.push_back({track, lc.Frames(r.data(), kOffset), lc.Frames(r.data(), kDuration),
                               lc.Word(r.data(), kGroup)});
        }
        std::sort(out.begin(), out.end(), [](const Read &a, const Read &b) {
            return std::tie(a.track, a.start) < std::tie(b.track, b.start);
        });
        NTM_DESC_DISPOSE(&dt);
        NTM_DESC_DISPOSE(&dc);
        return out;
    }
    // A timeline's tracks: id -> (component, flags).
    static std::map<uint32_t, std::pair<uint32_t, uint32_t>> tracksOf(uint32_t timeline)
    {
        NTM_DESC dt{};
        const std::vector<Bytes> tracks = all(kTLTR, &dt);
        KELD_COM_TL_LAYOUT lt;
        lt.Init(&dt, {});
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> out;
        for (const Bytes &t : tracks)
            if (lt.Word(t.data(), kTimeline) == timeline)
                out[NTM_GET<uint32_t>(t.data())] = {lt.Word(t.data(), kComponent), lt.Word(t.data(), kFlag)};
        NTM_DESC_DISPOSE(&dt);
        return out;
    }
};

TEST_F(TlRemote, AStationAddsAClipPastesItAndUndoesOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();   // here only the hook: the server answers
    CLS_CLIENT *me = gKELDACM_CLIENT;
    World::put(kTimeline, 1, {T(kName, "Evening")}, me);
    World::put(kTimeline, 2, {T(kName, "Late")}, me);
    World::put(kTLTR, 10, {W(kTimeline, 1), W(kComponent, kVideo)}, me);
    World::put(kTLTR, 30, {W(kTimeline, 2), W(kComponent, kVideo)}, me);
    World::put(kCLIP, 20, {T(kName, "Interview"), F(kDuration, 100), F(kOffset, 500)}, me);
    World::put(kCOME, 21, {W(kCLIP, 20), W(kComponent, kVideo)}, me);
    World::put(kCOME, 22, {W(kCLIP, 20), W(kComponent, kAudio1)}, me);
    ASSERT_FALSE(HasFailure());

    // Clip add at 40: video on track 10, audio 1 on a track made for it.
    Bytes add = World::words(64, {{0, 1}, {4, 20}, {52, 9}, {56, 5}, {60, 6}});
    PUT_FRAMES_CPD(add, 8, 40);
    add[40] = 1;
    CORE_PUT_BE32(add.data() + 44, std::bit_cast<uint32_t>(1.0f));
    ComOutcome &added = tl(KELD_COM_TL_REQ_CLIP_ADD, add);
    ASSERT_EQ(added.answers, 1);
    EXPECT_EQ(added.code, KELD_COM_TL_DONE);
    ASSERT_EQ(added.data.size(), KELD_COM_TL_COMPLETION_SIZE);
    EXPECT_EQ(added.data[8], 1);
    const auto tracks = tracksOf(1);
    ASSERT_EQ(tracks.size(), 2u);
    uint32_t audio = 0;
    for (const auto &[id, t] : tracks)
        if (t.first == kAudio1) audio = id;
    ASSERT_NE(audio, 0u);
    EXPECT_EQ(tracks.at(audio).second, 1u);   // made by the edit
    const std::vector<Read> placed = contentsOf(1);
    ASSERT_EQ(placed.size(), 2u);
    const uint32_t group = placed[0].group;
    EXPECT_EQ(placed, (std::vector<Read>{{10, 40, 100, group}, {audio, 40, 100, group}}));

    // Paste a block cut from [100, ...) of timeline 1 at 500 on timeline 2:
    // the video content from 130 lands at 530 on timeline 2's video track,
    // the audio one on a new track there.
    NTM_DESC dm{}, dc{};
    all(kTLTM, &dm);
    all(kTLTC, &dc);
    const std::vector<Image> images = {
        IMAGE(kTLTM, 501, {R(kOffset, 3.0f)}, &dm),
        IMAGE(kTLTC, 601, {W(kTLTR, 10), W(kTLTM, 501), F(kOffset, 130), F(kDuration, 30), W(kGroup, 4)}, &dc),
        IMAGE(kTLTM, 502, {R(kOffset, 0.0f)}, &dm),
        IMAGE(kTLTC, 602, {W(kTLTR, audio), W(kTLTM, 502), F(kOffset, 140), F(kDuration, 10), W(kGroup, 4)}, &dc)};
    const Bytes block = BLOCK(images, 100);
    Bytes paste = World::words(60, {{0, 2}, {20, uint32_t(block.size())}, {48, 9}, {52, 7}, {56, 6}});
    PUT_FRAMES_CPD(paste, 28, 500);
    paste.insert(paste.end(), block.begin(), block.end());
    ComOutcome &pasted = tl(KELD_COM_TL_REQ_PASTE, paste);
    EXPECT_EQ(pasted.code, KELD_COM_TL_DONE);
    const auto late = tracksOf(2);
    ASSERT_EQ(late.size(), 2u);
    uint32_t lateAudio = 0;
    for (const auto &[id, t] : late)
        if (t.first == kAudio1) lateAudio = id;
    ASSERT_NE(lateAudio, 0u);
    EXPECT_EQ(late.at(lateAudio).second, 1u);
    const std::vector<Read> onLate = contentsOf(2);
    ASSERT_EQ(onLate.size(), 2u);
    EXPECT_EQ(onLate[0].group, onLate[1].group);
    EXPECT_NE(onLate[0].group, 4u);
    EXPECT_EQ(onLate, (std::vector<Read>{{30, 530, 30, onLate[0].group}, {lateAudio, 540, 10, onLate[0].group}}));

    // A block with an entry of no table changes nothing.
    Bytes bad = paste;
    memcpy(bad.data() + 60 + KELD_COM_TL_CLIP_HEADER_SIZE, "XXXX", 4);
    CORE_PUT_BE32(bad.data() + 52, 8);
    ComOutcome &refused = tl(KELD_COM_TL_REQ_PASTE, bad);
    EXPECT_EQ(refused.code, KELD_COM_TL_REQ_PASTE + 1);
    EXPECT_EQ(contentsOf(2), onLate);

    // Undo of the clip add takes its contents and its track away.
    ComOutcome &undo = tl(KELD_COM_TL_REQ_UNDO, World::words(12, {{0, 5}, {4, 6}, {8, 9}}));
    EXPECT_EQ(undo.code, KELD_COM_TL_DONE);
    EXPECT_TRUE(contentsOf(1).empty());
    EXPECT_EQ(tracksOf(1).size(), 1u);
    NTM_DESC_DISPOSE(&dm);
    NTM_DESC_DISPOSE(&dc);
}

// A timeline built from a clip list on the server: the new timeline made by
// its create request, each clip added after the one before, the owner told
// once that every clip was added, and the object the build opened closed.
TEST_F(TlRemote, ATimelineBuiltFromAClipListOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();
    CLS_CLIENT *me = gKELDACM_CLIENT;
    const uint32_t clips[] = {20, 30, 40};
    const uint32_t lengths[] = {250, 500, 750};
    for (int i = 0; i < 3; i++) {
        World::put(kCLIP, clips[i], {T(kName, "Take"), F(kDuration, lengths[i])}, me);
        World::put(kCOME, clips[i] + 1, {W(kCLIP, clips[i]), W(kComponent, kVideo)}, me);
    }
    ASSERT_FALSE(HasFailure());
    static std::vector<std::pair<int32_t, uintptr_t>> sBuilt;
    sBuilt.clear();
    uint8_t name[64];
    STR_C2P("Built on the server", name);
    CPD duration;
    CPD_MAKE_FROM_FRAMES(&duration, 1500);
    const uint32_t timeline = KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(
        name, nullptr, &duration, 0, 1, clips, 3, [](int32_t code, uintptr_t refcon) { sBuilt.push_back({code, refcon}); },
        8);
    ASSERT_NE(timeline, 0u) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump([] { return !sBuilt.empty(); }, 60)) << TEST_FILED_MESSAGES();
    settle();
    EXPECT_EQ(sBuilt, (std::vector<std::pair<int32_t, uintptr_t>>{{0, 8}}));
    EXPECT_EQ(_KELD_COM_TL_BUILD_COUNT(), 0u);
    EXPECT_EQ(_KELD_COM_TL_OBJECT_COUNT(), 0u) << "the build's object closed";
    const std::vector<Read> placed = contentsOf(timeline);
    ASSERT_EQ(placed.size(), 3u);
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const Read &r : placed) spans.push_back({r.start, r.duration});
    EXPECT_EQ(spans, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 250}, {250, 500}, {750, 750}}));
}

// Both edits make records: a guest's are refused on the server, before any
// job, with the edit's failure answer.
TEST_F(TlRemote, AGuestsClipAddAndPasteAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();
    const std::pair<uint32_t, Bytes> requests[] = {
        {KELD_COM_TL_REQ_CLIP_ADD, World::words(64, {{0, 1}, {4, 20}, {52, 9}, {56, 5}, {60, 6}})},
        {KELD_COM_TL_REQ_PASTE, World::words(60, {{0, 2}, {48, 9}, {52, 5}, {56, 6}})}};
    for (const auto &[code, payload] : requests) {
        SCOPED_TRACE(code);
        ComOutcome &o = tl(code, payload);
        EXPECT_EQ(o.code, code + 1);
        EXPECT_EQ(o.data, World::words(KELD_COM_TL_COMPLETION_SIZE, {{0, 5}, {4, 6}}));
        const std::string line = "code " + std::to_string(code) + ": no right for user";
        EXPECT_TRUE(TEST_WAIT_UNTIL(
            [&] {
                const Bytes err = TEST_READ_FILE(dir + "/server.err");
                return std::string(err.begin(), err.end()).find(line) != std::string::npos;
            },
            10))
            << line;
    }
}

}  // namespace tlval_remote_test
