// Clip add (20) and paste (29) in one process: the tracks, sources and
// contents they store, the validation that follows, undo and redo of the
// whole, and the requests they refuse.
#include <gtest/gtest.h>

#include "engine/comtladd.h"
#include "tl_world.h"

namespace comtladd_test {

using namespace tlw;

// How these codes compare as numbers decides the order of the sorted lists, so expected lists are
// passed through sorted() rather than written in that order by hand.
constexpr uint32_t kVideo = CP_FOURCC("VISO"), kAudio1 = CP_FOURCC("AMO1"), kAudio2 = CP_FOURCC("AMO2"),
                   kAudio3 = CP_FOURCC("AMO3");

// One routing entry of a clip add: the clip's component source goes to a track of component
// target, or is left out when skip is set. A target of 0 without skip leaves the component on its
// own track.
struct Route {
    uint32_t source, target;
    bool skip;
};
// The defaults describe a plain add of clip 20 at frame 40, so a case names just what it changes.
// The cases use designated initializers, which must follow the order of declaration; a field moved
// here breaks them.
struct AddRequest {
    uint32_t clip = 20, position = 40, in = 0;
    float rate = 1.0f;
    bool material = false, ripple = false;
    std::vector<Route> routes = {};
    std::vector<uint32_t> extra = {};
    // Comes back in the first word of the answer, on failure too, and is the first number by which
    // the tests later ask for the undo.
    uint32_t uid = 5;
    // 0xFFFF means that the real number of routes is written. Any other value goes into the
    // request as it is, which lets a case claim routes that it does not carry.
    uint16_t routeCount = 0xFFFF;   // as the routes say
    bool makeTracks = true;
};

// A content as the tests look at it: its track's component, its span,
// its source's component and offset.
struct Placed {
    uint32_t trackComponent, start, duration, sourceComponent;
    float offset;
    bool operator==(const Placed &) const = default;
};
// Lets gtest print a readable row when a comparison fails. It has to stay in the namespace of
// Placed to be found, and it shows a component code as its four bytes in memory order.
std::ostream &operator<<(std::ostream &os, const Placed &p)
{
    return os << "[" << std::string(reinterpret_cast<const char *>(&p.trackComponent), 4) << " " << p.start << "+"
              << p.duration << " " << std::string(reinterpret_cast<const char *>(&p.sourceComponent), 4) << " @"
              << p.offset << "]";
}

struct TlAdd : World {
    void serveAll()
    {
        // A fatal assertion leaves only the function it stands in, so the nested setups are
        // wrapped at each level to stop the test as well.
        ASSERT_NO_FATAL_FAILURE(serve());
        starters[KELD_COM_TL_REQ_CLIP_ADD] = _KELD_COM_TL_SRV_CLIP_ADD;
        starters[KELD_COM_TL_REQ_PASTE] = _KELD_COM_TL_SRV_CLIPBOARD_ADD;
        // Undo and redo are served along with the two requests under test, since the tests take
        // their results back through the same server.
        starters[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
        starters[KELD_COM_TL_REQ_REDO] = KELD_COM_TL_SRV_REDO;
    }
    // Timeline 1 with a video track (10) holding content 1 [0, 60); clip 20
    // "Interview" of 100 frames (500 at most, trimmed in by 5) with video,
    // audio 1 and video again.
    void world()
    {
        ASSERT_NO_FATAL_FAILURE(serveAll());
        put(kTimeline, 1, {T(kName, "Evening")});
        put(kTimeline, 2, {T(kName, "Late")});
        put(kTLTR, 10, {W(kTimeline, 1), W(kComponent, kVideo)});
        // Its source gets id 1001 and carries no component, which is how the tests tell this
        // content from those placed from the clip.
        content(1, 10, 0, 60, 0.0f);
        // The 500 arrives in a placed content as its kSize and the 5 as the offset of its source,
        // unless the request asks for the material in point.
        put(kCLIP, 20, {T(kName, "Interview"), F(kDuration, 100), F(kOffset, 500), W(kFrom, 5)});
        put(kCOME, 21, {W(kCLIP, 20), W(kComponent, kVideo)});
        put(kCOME, 22, {W(kCLIP, 20), W(kComponent, kAudio1)});
        // The second video component must not lead to a second video content: the tests expect one
        // content per component code.
        put(kCOME, 23, {W(kCLIP, 20), W(kComponent, kVideo)});
    }
    // Builds a 64 byte header, then 16 bytes for each route, then 4 for each extra track. One
    // route and two extra tracks thus put the route at 64 and the track ids at 80 and 84, offsets
    // on which the foreign order test relies.
    static Bytes addBytes(const AddRequest &r)
    {
        // The 5 at 56 and the 6 at 60 are the pair by which the tests find the job again, as in
        // undoRequest(5, 6).
        Bytes b = words(64, {{0, 1}, {4, r.clip}, {52, 9}, {56, r.uid}, {60, 6}});
        PUT_FRAMES_CPD(b, 8, r.position);
        // An in point of 0 is left as zero bytes, the same as no in point. The out point after it
        // stays zero in these requests.
        if (r.in) PUT_FRAMES_CPT(b, 24, r.in);
        b[40] = r.makeTracks;
        b[41] = r.material;
        b[42] = r.ripple;
        // The bits of the float are stored, not its value cut to an integer: 2.0f goes out as
        // 0x40000000.
        CORE_PUT_BE32(b.data() + 44, std::bit_cast<uint32_t>(r.rate));
        CORE_PUT_BE16(b.data() + 48, r.routeCount == 0xFFFF ? uint16_t(r.routes.size()) : r.routeCount);
        // Taken from the list without an override, so the case that claims too many extra tracks
        // has to patch these two bytes afterwards.
        CORE_PUT_BE16(b.data() + 50, uint16_t(r.extra.size()));
        for (const Route &x : r.routes) {
            Bytes e = words(16, {{4, x.source}, {8, x.target}});
            e[12] = x.skip;
            b.insert(b.end(), e.begin(), e.end());
        }
        for (uint32_t t : r.extra) {
            const Bytes e = words(4, {{0, t}});
            b.insert(b.end(), e.begin(), e.end());
        }
        return b;
    }
    // Every content of a timeline, by track component and start.
    static std::vector<Placed> placed(uint32_t timeline)
    {
        // The three tables are read once and joined by id: a content leads to its track, which
        // gives the timeline, and to its source.
        const auto tracks = records(kTLTR), contents = records(kTLTC), sources = records(kTLTM);
        std::vector<Placed> out;
        for (const auto &[id, r] : contents) {
            const auto t = tracks.find(word(kTLTC, r, kTLTR));
            // A content whose track is gone belongs to no timeline and is left out.
            if (t == tracks.end() || word(kTLTR, t->second, kTimeline) != timeline) continue;
            const auto s = sources.find(word(kTLTC, r, kTLTM));
            // A missing source is kept visible as component 0 with offset -1. Content 1 also has
            // component 0 but offset 0, so the two cannot be confused.
            out.push_back({word(kTLTR, t->second, kComponent), frames(kTLTC, r, kOffset), frames(kTLTC, r, kDuration),
                           s == sources.end() ? 0 : word(kTLTM, s->second, kComponent),
                           s == sources.end() ? -1.0f : real(kTLTM, s->second, kOffset)});
        }
        // Same key as in sorted(); the two must change together, or equal lists would compare as
        // different.
        std::sort(out.begin(), out.end(), [](const Placed &a, const Placed &b) {
            return std::tie(a.trackComponent, a.start) < std::tie(b.trackComponent, b.start);
        });
        return out;
    }
    // The tracks of a timeline: component -> flags, one row per track.
    static std::vector<std::pair<uint32_t, uint32_t>> trackList(uint32_t timeline)
    {
        // One row per track and not per component, so two audio 3 tracks give two equal rows. In
        // these tests the flag is 0 for a track the fixture put and 1 for one that a request made.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto &[id, r] : records(kTLTR))
            if (word(kTLTR, r, kTimeline) == timeline)
                out.push_back({word(kTLTR, r, kComponent), word(kTLTR, r, kFlag)});
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::map<uint32_t, Bytes> all()
    {
        std::map<uint32_t, Bytes> out;
        for (uint32_t t : {kTLTR, kTLTC, kTLTM})
            for (auto &[id, r] : records(t)) out[id] = r;
        return out;
    }
    // The tables' ids with the fields that matter, to compare states.
    static std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> state()
    {
        // Ids are part of the rows, so a redo that brought back equal contents under new ids would
        // be noticed. Names, groups and rates are not compared here.
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> out;
        for (const auto &[id, r] : records(kTLTC))
            out.push_back({id, word(kTLTC, r, kTLTR), frames(kTLTC, r, kOffset), frames(kTLTC, r, kDuration)});
        for (const auto &[id, r] : records(kTLTM)) out.push_back({id, word(kTLTM, r, kComponent), 0, 0});
        // The 1 in the third place sets a track's row apart from a source's, which has the same
        // form with a 0.
        for (const auto &[id, r] : records(kTLTR)) out.push_back({id, word(kTLTR, r, kComponent), 1, 0});
        return out;
    }
    // Gives the next case of a loop a fresh world. The timeline server is stopped before the
    // engine, and SetUp comes last because gtest runs TearDown once more when the test ends.
    // Whatever a test wants to compare across runs must be copied before this call.
    void again()
    {
        KELD_COM_TL_SRV_KILL();
        KELDCOM_KILL();
        TearDown();
        SetUp();
    }
};

template <class T> std::vector<T> sorted(std::vector<T> v)
{
    std::sort(v.begin(), v.end(), [](const T &a, const T &b) {
        // Placed has an equality but no less-than, so its branch spells out the key; if constexpr
        // keeps the other branch from being compiled for it.
        if constexpr (std::is_same_v<T, Placed>)
            return std::tie(a.trackComponent, a.start) < std::tie(b.trackComponent, b.start);
        else
            return a < b;
    });
    return v;
}

uint32_t cpdFrames(const uint8_t *p)
{
    // Works on a copy: the bytes sit at an arbitrary place in the answer, which need not be
    // aligned for a CPD, and CPD_SWIXEL changes what it is given.
    CPD d;
    memcpy(&d, p, sizeof d);
    CPD_SWIXEL(&d);
    return CPD_TO_FRAMES(&d);
}

TEST_F(TlAdd, AClipAddPlacesOneContentPerComponentAndUndoesWhole)
{
    ASSERT_NO_FATAL_FAILURE(world());
    const auto before = state();
    // Read before the request, because this is the id the new contents are expected to carry.
    const uint32_t group = gKELD_COM_TL_SRV_GROUP_ID;
    ComOutcome &o = tl(KELD_COM_TL_REQ_CLIP_ADD, addBytes({}));
    drain();
    ASSERT_EQ(o.answers, 1);
    EXPECT_EQ(o.code, KELD_COM_TL_DONE);
    // Fatal, because the bytes at 0, 8 and from 12 on are read next.
    ASSERT_EQ(o.data.size(), KELD_COM_TL_COMPLETION_SIZE);
    EXPECT_EQ(CORE_GET_BE32(o.data.data()), 5u);
    EXPECT_EQ(o.data[8], 1);                      // has time: the placed duration
    EXPECT_EQ(cpdFrames(o.data.data() + 12), 100u);
    // The video lands on its track, trimming what was there; audio 1 gets a
    // track of its own. The source offset is the clip's trim in.
    const std::vector<Placed> want = {{kVideo, 0, 40, 0, 0.0f}, {kVideo, 40, 100, kVideo, 5.0f},
                                      {kAudio1, 40, 100, kAudio1, 5.0f}};
    // Content 1 ran from 0 to 60 and the new video starts at 40, so 40 frames of it are left.
    EXPECT_EQ(placed(1), sorted(want));
    const std::vector<std::pair<uint32_t, uint32_t>> tracks = {{kVideo, 0}, {kAudio1, 1}};
    EXPECT_EQ(trackList(1), sorted(tracks));
    std::vector<std::string> names;
    for (const auto &[id, r] : records(kTLTC)) {
        // Content 1 was put by the fixture and has none of the clip's values.
        if (id == 1) continue;
        names.push_back(text(kTLTC, r, kName));
        EXPECT_EQ(word(kTLTC, r, kGroup), group);
        EXPECT_EQ(real(kTLTC, r, kRate), 1.0f);
        EXPECT_EQ(frames(kTLTC, r, kSize), 500u);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Interview - Audio 1", "Interview - Video"}));
    for (const auto &[id, r] : records(kTLTM))
        if (id != 1001) {
            EXPECT_EQ(word(kTLTM, r, kCLIP), 20u);
        }
    const auto after = state();
    // Undo takes back the contents, their sources and the track, and gives
    // content 1 its length; redo brings the same records again.
    ComOutcome &undo = tl(KELD_COM_TL_REQ_UNDO, undoRequest(5, 6));
    drain();
    EXPECT_EQ(undo.code, KELD_COM_TL_DONE);
    // Compared with the state taken before the add: the new track has to vanish too, not just what
    // lay on it.
    EXPECT_EQ(state(), before);
    ComOutcome &redo = tl(KELD_COM_TL_REQ_REDO, undoRequest(5, 6));
    drain();
    EXPECT_EQ(redo.code, KELD_COM_TL_DONE);
    EXPECT_EQ(state(), after);
    EXPECT_TRUE(gTlMessages.empty());
    // No transaction may stay open once add, undo and redo have been answered.
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
}

TEST_F(TlAdd, SourceOffsetsAndRoutesChooseWhatGoesWhere)
{
    struct Case {
        const char *what;
        AddRequest request;
        std::vector<Placed> want;      // the clip's contents, content 1 left out
        std::vector<uint32_t> tracks;  // the components of timeline 1's tracks
    };
    // Every component of the clip gets a track, placed or not, and so does
    // every target of a route.
    const std::vector<uint32_t> own = {kVideo, kAudio1};
    // An in point of 11 leaves 89 of the 100 frames. The source offset is 11 plus the trim in of
    // 5, so 16, or 11 alone when it counts from the material. At rate 2 that 11 is raised to 12,
    // the next multiple of 2, while the length stays 89.
    const Case cases[] = {
        {"in point plus trim in", {.in = 11},
         {{kVideo, 40, 89, kVideo, 16.0f}, {kAudio1, 40, 89, kAudio1, 16.0f}}, own},
        {"material in point", {.in = 11, .material = true},
         {{kVideo, 40, 89, kVideo, 11.0f}, {kAudio1, 40, 89, kAudio1, 11.0f}}, own},
        {"rate 2: the first multiple not below", {.in = 11, .rate = 2.0f, .material = true},
         {{kVideo, 40, 89, kVideo, 12.0f}, {kAudio1, 40, 89, kAudio1, 12.0f}}, own},
        {"audio skipped", {.routes = {{kAudio1, 0, true}}}, {{kVideo, 40, 100, kVideo, 5.0f}}, own},
        {"audio onto the track of audio 2", {.routes = {{kAudio1, kAudio2, false}}},
         {{kVideo, 40, 100, kVideo, 5.0f}, {kAudio2, 40, 100, kAudio1, 5.0f}}, {kVideo, kAudio1, kAudio2}},
        {"a route to component 0 makes no track", {.routes = {{kAudio1, 0, false}}},
         {{kVideo, 40, 100, kVideo, 5.0f}, {kAudio1, 40, 100, kAudio1, 5.0f}}, own},
        {"no tracks made: the video on the one it has", {.routes = {{kAudio1, 0, true}}, .makeTracks = false},
         {{kVideo, 40, 100, kVideo, 5.0f}}, {kVideo}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(world());
        ComOutcome &o = tl(KELD_COM_TL_REQ_CLIP_ADD, addBytes(c.request));
        drain();
        EXPECT_EQ(o.code, KELD_COM_TL_DONE);
        std::vector<Placed> got = placed(1);
        std::erase_if(got, [](const Placed &p) { return p.sourceComponent == 0; });   // content 1
        EXPECT_EQ(got, sorted(c.want));
        // Components alone are compared, with repeats kept, so a track too many of the same
        // component would fail the case.
        std::vector<uint32_t> comps, want = c.tracks;
        for (const auto &[comp, flags] : trackList(1)) comps.push_back(comp);
        std::sort(comps.begin(), comps.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(comps, want);
        again();
    }
}

TEST_F(TlAdd, ARippleAddShiftsItsOwnAndTheExtraTracks)
{
    ASSERT_NO_FATAL_FAILURE(world());
    // This clip has no trim in and a single video component, so the ripple is seen without a new
    // audio track.
    put(kCLIP, 30, {T(kName, "Shot"), F(kDuration, 100)});
    put(kCOME, 31, {W(kCLIP, 30), W(kComponent, kVideo)});
    put(kTLTR, 12, {W(kTimeline, 1), W(kComponent, kAudio3)});
    put(kTLTR, 13, {W(kTimeline, 1), W(kComponent, kAudio2)});
    content(2, 12, 50, 30, 0.0f);
    content(3, 13, 20, 10, 0.0f);
    // Track 10 is listed although the clip lands on it anyway. It must still move once: a second
    // shift by 100 would put the tail at 240 instead of 140.
    ComOutcome &o = tl(KELD_COM_TL_REQ_CLIP_ADD, addBytes({.clip = 30, .ripple = true, .extra = {10, 12}}));
    drain();
    EXPECT_EQ(o.code, KELD_COM_TL_DONE);
    // Content 1 is cut at 40 and its tail moves after the new content
    // (its source advanced 40 frames at rate 2); track 12 moves as if a
    // content had been placed; track 13, not listed, stays.
    EXPECT_EQ(spans(10), (std::vector<Span>{{0, 40, 0}, {40, 100, 0}, {140, 20, 80}}));
    // The content began at 50, behind the position 40, and moves by the 100 frames of the clip.
    EXPECT_EQ(spans(12), (std::vector<Span>{{150, 30, 0}}));
    EXPECT_EQ(spans(13), (std::vector<Span>{{20, 10, 0}}));
}

TEST_F(TlAdd, AClipAddThatCannotBeMadeAnswersItsFailure)
{
    struct Case {
        const char *what;
        AddRequest request;
        uint32_t code;
        std::vector<std::pair<uint32_t, std::string>> messages;
    };
    // A clip that is missing or has no components gets a code of its own; the other failures
    // answer the request's code plus 1. Three routes would need 64 + 48 = 112 bytes where 64 are
    // sent. In the last case the video has a track but audio 1 has none, and the video must not be
    // left behind alone.
    const Case cases[] = {
        {"no such clip", {.clip = 99}, KELD_COM_TL_CLIP_REFUSED, {{KELD_COM_TL_MSG_CLIP_MISSING, ""}}},
        {"a clip without components", {.clip = 40}, KELD_COM_TL_CLIP_REFUSED, {{KELD_COM_TL_MSG_CLIP_MISSING, ""}}},
        {"routes beyond the request", {.routeCount = 3}, KELD_COM_TL_REQ_CLIP_ADD + 1,
         {{KELD_COM_TL_MSG_CLIP_ADD, "Init"}}},
        {"extra tracks beyond the request", {.ripple = true, .routeCount = 0}, KELD_COM_TL_REQ_CLIP_ADD + 1,
         {{KELD_COM_TL_MSG_CLIP_ADD, "Init"}}},
        {"no rate", {.rate = 0.0f}, KELD_COM_TL_REQ_CLIP_ADD + 1, {{KELD_COM_TL_MSG_CLIP_ADD, "Init"}}},
        {"no audio track, none to be made", {.makeTracks = false}, KELD_COM_TL_REQ_CLIP_ADD + 1,
         {{KELD_COM_TL_MSG_CLIP_ADD, ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(world());
        // Put without any kCOME record, for the case of a clip without components. It has to be
        // there before the state is taken.
        put(kCLIP, 40, {T(kName, "Empty"), F(kDuration, 10)});
        const auto before = state();
        Bytes request = addBytes(c.request);
        // Claims two track ids, 8 bytes that do not follow. The case is picked by its text, so a
        // change of the wording must be made here as well.
        if (std::string(c.what) == "extra tracks beyond the request") CORE_PUT_BE16(request.data() + 50, 2);
        ComOutcome &o = tl(KELD_COM_TL_REQ_CLIP_ADD, request);
        drain();
        EXPECT_EQ(o.answers, 1);
        EXPECT_EQ(o.code, c.code);
        // A failed request still tells which one it was.
        EXPECT_EQ(CORE_GET_BE32(o.data.data()), 5u);
        EXPECT_EQ(gTlMessages, c.messages);
        EXPECT_EQ(state(), before);
        // The job must be gone after a failure, so there is nothing that an undo could find.
        EXPECT_EQ(KELD_COM_TL_SRV_JOB_FIND(5, 6), nullptr);
        EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
        TEST_FILED_MESSAGES();
        again();
    }
}

// Timeline 1's tracks: video 10, audio 1 (11), two of audio 3 (13, 14);
// timeline 2 has video 30 and audio 2 (31). The block: contents of
// 10 [130, 160), 11 [100, 150), 13 [120, 130), 14 [140, 150) and one of a
// track that is gone (77), each with its source (id - 100).
struct TlPaste : TlAdd {
    void pasteWorld()
    {
        ASSERT_NO_FATAL_FAILURE(world());
        put(kTLTR, 11, {W(kTimeline, 1), W(kComponent, kAudio1)});
        put(kTLTR, 13, {W(kTimeline, 1), W(kComponent, kAudio3)});
        put(kTLTR, 14, {W(kTimeline, 1), W(kComponent, kAudio3)});
        put(kTLTR, 30, {W(kTimeline, 2), W(kComponent, kVideo)});
        put(kTLTR, 31, {W(kTimeline, 2), W(kComponent, kAudio2)});
    }
    static std::vector<Image> images()
    {
        std::vector<Image> out;
        // Id, track, start, duration and group. The two groups, 8 and 9, span two contents on
        // different tracks each, apart from the lost one, so the test can see whether a group
        // stays together.
        const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t> rows[] = {
            {601, 10, 130, 30, 8}, {602, 11, 100, 50, 8}, {603, 13, 120, 10, 9}, {604, 14, 140, 10, 9},
            {605, 77, 100, 10, 9}};
        for (const auto &[id, track, start, duration, group] : rows) {
            // The offset is the row's number, 1.0 for 601 up to 5.0 for 605, which identifies a
            // content after the paste has given it a new id. The source goes in just before its
            // content; the next tests count on images()[0] and [1] being such a pair.
            out.push_back(IMAGE(kTLTM, id - 100, {R(kOffset, float(id - 600)), W(kCLIP, 20)}));
            out.push_back(IMAGE(kTLTC, id, {W(kTLTR, track), W(kTLTM, id - 100), F(kOffset, start),
                                            F(kDuration, duration), W(kGroup, group), R(kRate, 1.0f)}));
        }
        return out;
    }
    static Bytes pasteBytes(const Bytes &block, uint32_t position, uint32_t uid = 5)
    {
        // Timeline 2 is the target. The block's size stands at 20 and the block follows the 60
        // byte header unchanged.
        Bytes b = words(60, {{0, 2}, {20, uint32_t(block.size())}, {48, 9}, {52, uid}, {56, 6}});
        PUT_FRAMES_CPD(b, 28, position);
        b.insert(b.end(), block.begin(), block.end());
        return b;
    }
};

TEST_F(TlPaste, APastePlacesTheRangeOnTheTracksOfTheSameComponents)
{
    struct Case {
        const char *what;
        // The frame of the block that lands on the paste position; -1 stands for a block without a
        // range.
        int64_t referenceStart;
        uint32_t shift;   // of every content against the first case
    };
    const Case cases[] = {
        {"range from 100", 100, 0}, {"range from 90", 90, 10}, {"no range: the first content", -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(pasteWorld());
        const auto before = state();
        const uint32_t group = gKELD_COM_TL_SRV_GROUP_ID;
        ComOutcome &o = tl(KELD_COM_TL_REQ_PASTE, pasteBytes(BLOCK(images(), c.referenceStart), 500));
        drain();
        EXPECT_EQ(o.code, KELD_COM_TL_DONE);
        const uint32_t s = c.shift;
        // Audio 1 and audio 3 are new tracks there, two of audio 3; the
        // content of the lost track goes with its source.
        const std::vector<Placed> want = {
            {kVideo, 530 + s, 30, 0, 1.0f}, {kAudio1, 500 + s, 50, 0, 2.0f}, {kAudio3, 520 + s, 10, 0, 3.0f},
            {kAudio3, 540 + s, 10, 0, 4.0f}};
        EXPECT_EQ(placed(2), sorted(want));
        const std::vector<std::pair<uint32_t, uint32_t>> tracks = {
            {kVideo, 0}, {kAudio1, 1}, {kAudio2, 0}, {kAudio3, 1}, {kAudio3, 1}};
        EXPECT_EQ(trackList(2), sorted(tracks));
        std::map<uint32_t, uint32_t> groups;   // start -> group
        for (const auto &[id, r] : records(kTLTC)) {
            if (id == 1) continue;
            EXPECT_GT(id, 605u);   // fresh ids
            // The shift is taken off again, so the starts below hold for the three cases.
            groups[frames(kTLTC, r, kOffset) - s] = word(kTLTC, r, kGroup);
        }
        EXPECT_EQ(groups[530], group);   // one new group per old one
        EXPECT_EQ(groups[500], group);
        EXPECT_EQ(groups[520], group + 1);
        EXPECT_EQ(groups[540], group + 1);
        // Content 1 and the four pasted ones make five, each with its source. A source stored for
        // the dropped content 605 would make the numbers differ.
        EXPECT_EQ(records(kTLTM).size(), records(kTLTC).size());
        ComOutcome &undo = tl(KELD_COM_TL_REQ_UNDO, undoRequest(5, 6));
        drain();
        EXPECT_EQ(undo.code, KELD_COM_TL_DONE);
        EXPECT_EQ(state(), before);
        again();
    }
}

TEST_F(TlPaste, ABlockThatDoesNotHoldTogetherAnswers30AndChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(pasteWorld());
    const Bytes block = BLOCK(images(), 100);
    Bytes wrongCode = block;
    // Overwrites the table code of the first entry, which follows the block's header directly.
    memcpy(wrongCode.data() + KELD_COM_TL_CLIP_HEADER_SIZE, "XXXX", 4);
    std::vector<Image> orphan = images();
    orphan.erase(orphan.begin());   // 601's source
    struct Case {
        const char *what;
        Bytes request;
    };
    Bytes longer = pasteBytes(block, 500);
    // Just the size field is changed here; the payload keeps its length, so the two disagree by
    // one byte.
    CORE_PUT_BE32(longer.data() + 20, uint32_t(block.size()) + 1);
    Bytes shorter = pasteBytes(block, 500);
    CORE_PUT_BE32(shorter.data() + 20, uint32_t(block.size()) - 1);
    // One entry more than its count says.
    Bytes more = pasteBytes(BLOCK({images()[0]}, 100), 500);
    Bytes e(4);
    CORE_PUT_BE32(e.data(), kTLTC);
    more.insert(more.end(), e.begin(), e.end());
    const Image second = images()[1];
    more.insert(more.end(), second.rec.begin(), second.rec.end());
    CORE_PUT_BE32(more.data() + 20, uint32_t(more.size() - 60));
    // pasteBytes takes the size from the block it is given, so the cut entry has a matching size
    // field and has to be caught while the entries are read.
    const Case cases[] = {
        {"no block", pasteBytes({}, 500)},
        {"size field over the payload", longer},
        {"size field short of it", shorter},
        {"a cut entry", pasteBytes(Bytes(block.begin(), block.end() - 10), 500)},
        {"an entry of no table", pasteBytes(wrongCode, 500)},
        {"more entries than counted", more},
        {"a content whose source is not in the block", pasteBytes(BLOCK(orphan, 100), 500)},
    };
    const auto before = state();
    // The cases share one world without a restart, since a refused paste must leave it as it was.
    // The messages are cleared because they would add up otherwise.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gTlMessages.clear();
        ComOutcome &o = tl(KELD_COM_TL_REQ_PASTE, c.request);
        drain();
        EXPECT_EQ(o.answers, 1);
        EXPECT_EQ(o.code, KELD_COM_TL_REQ_PASTE + 1);
        EXPECT_EQ(gTlMessages, (std::vector<std::pair<uint32_t, std::string>>{{KELD_COM_TL_MSG_PASTE_INIT, "Init"}}));
        EXPECT_EQ(state(), before);
        EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    }
    EXPECT_EQ(gKELD_COM_TL_SRV_JOBS, nullptr);
    TEST_FILED_MESSAGES();
}

// The requests of a peer of the other byte order: handed to 'mcot' marked foreign.
constexpr uint32_t kForeignModule = CP_FOURCC("tfor");
// Stands in front of the server's own hook and adds the foreign flag, passing the rest on
// unchanged. The server thus takes the request as one in the other byte order although it was sent
// from this process.
int32_t foreignHook(void *m, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags, int32_t mode)
{
    return _KELD_COM_TL_SRV_IMC_HOOK(m, code, data, size, refcon, flags | KELDACM_IMC_HF_FOREIGN, mode);
}

void swap32(Bytes &b, size_t at) { std::reverse(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at) + 4); }
void swap16(Bytes &b, size_t at) { std::swap(b[at], b[at + 1]); }
// Turns the 16 bit number at 4 and the 32 bit number at 12 and leaves the other bytes of the field
// alone.
void swapCpd(Bytes &b, size_t at)
{
    swap16(b, at + 4);
    swap32(b, at + 12);
}

// A request in the other byte order places what the same request in ours
// does: every number the server reads is turned, the block is not.
TEST_F(TlPaste, ForeignOrderRequestsActAsTheirOwnOrder)
{
    AddRequest add{.in = 11, .rate = 2.0f, .material = true, .ripple = true,
                   .routes = {{kAudio1, kAudio2, false}}, .extra = {10, 12}};
    Bytes own = addBytes(add), foreign = own;
    // The header's 32 bit numbers, then the route's three at 64, 68 and 72 and the extra tracks at
    // 80 and 84. The list fits one route and two extra tracks; another shape of request needs
    // other offsets. The flags at 40 to 42 and the route's skip are single bytes and have no
    // order.
    for (size_t at : {0, 4, 44, 52, 56, 60, 64, 68, 72, 80, 84}) swap32(foreign, at);
    swap16(foreign, 48);
    swap16(foreign, 50);
    swapCpd(foreign, 8);
    swap32(foreign, 24 + 4);   // the in point's day; the out point is zero
    std::vector<Placed> seen[2][2];
    for (int turned = 0; turned < 2; turned++) {
        SCOPED_TRACE(turned ? "foreign" : "own");
        ASSERT_NO_FATAL_FAILURE(pasteWorld());
        const Bytes ownPaste = pasteBytes(BLOCK(images(), 100), 500);
        // The header alone is turned below; the block behind it stays byte for byte the same.
        Bytes foreignPaste = ownPaste;
        for (size_t at : {0, 20, 24, 48, 52, 56}) swap32(foreignPaste, at);
        swapCpd(foreignPaste, 28);
        put(kTLTR, 12, {W(kTimeline, 1), W(kComponent, kAudio3)});
        content(2, 12, 50, 30, 0.0f);
        KELDACM_IMC_REGISTER_MODULE_EXT(kForeignModule, foreignHook, 0, 0, 0, 0, 0);
        const auto send = [&](uint32_t code, const Bytes &b) -> ComOutcome & {
            if (!turned) return tl(code, b);
            // The outcome's address travels with the request and is written to by the reply during
            // drain(), so it lives on the heap and is entered in the fixture's list instead of
            // being a local.
            auto *o = new ComOutcome;
            outcomes.push_back(o);
            o->taken = KELDACM_IMC_SEND(kForeignModule, code, b.data(), uint32_t(b.size()), COM_TEST_REPLY,
                                        reinterpret_cast<uintptr_t>(o), 0);
            return *o;
        };
        ComOutcome &a = send(KELD_COM_TL_REQ_CLIP_ADD, turned ? foreign : own);
        drain();
        EXPECT_EQ(a.code, KELD_COM_TL_DONE);
        // 100 frames less the in point of 11. The answer is read the same way in both runs.
        EXPECT_EQ(cpdFrames(a.data.data() + 12), 89u);
        ComOutcome &p = send(KELD_COM_TL_REQ_PASTE, turned ? foreignPaste : ownPaste);
        drain();
        EXPECT_EQ(p.code, KELD_COM_TL_DONE);
        // Copied out, because again() tears down the world these were read from.
        seen[turned][0] = placed(1);
        seen[turned][1] = placed(2);
        again();
    }
    EXPECT_EQ(seen[1][0], seen[0][0]);
    EXPECT_EQ(seen[1][1], seen[0][1]);
    // The own-order run placed at 40, at rate 2 from 12, and moved track 12.
    EXPECT_NE(std::find(seen[0][0].begin(), seen[0][0].end(), Placed{kAudio2, 40, 89, kAudio1, 12.0f}),
              seen[0][0].end());
    // Content 2 began at 50 and the ripple moved it by the 89 frames placed, to 139.
    EXPECT_NE(std::find(seen[0][0].begin(), seen[0][0].end(), Placed{kAudio3, 139, 30, 0, 0.0f}), seen[0][0].end());
}

}  // namespace comtladd_test
