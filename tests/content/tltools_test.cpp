// Timeline tools on local bases, the timeline module played by the test:
// what stops a timeline from being created, building a timeline from a
// clip list (positions, skipped clips, failures, an object closed midway),
// a clip's duration and components, edits to sub-clips; and the material
// look-ups of the engine's base.
#include <cstring>
#include <string>

#include "app/clmsess.h"
#include "app/imc.h"
#include "content/comreq.h"
#include "content/tljobs.h"
#include "content/tltools.h"
#include "content_world.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "support/support.h"

namespace tltools_test {

using Bytes = std::vector<uint8_t>;
using content_schema::T;

constexpr uint32_t kClient = 0x8C0FFEE1;

// The clip-to-material rows and the materials, with the fields read here.
const NTM_TABLE_FIELD_DEF kFields[] = {
    {T("COME"), T("CLIP"), "Clip", content_schema::tRel, 4, NTM_FIELD_F_INDEXED},
    {T("COME"), T("COMP"), "Component", content_schema::tRel, 4, 0},
    {T("MEDI"), T("NAME"), "Name", content_schema::tT63, 64, 0},
    {T("MEDI"), T("MCON"), "Container", content_schema::tRel, 4, NTM_FIELD_F_INDEXED},
    {T("MEDI"), T("FNAM"), "Filename", content_schema::tT63, 64, 0},
    {T("MEDI"), T("BAWI"), "Bandwidth", content_schema::tU32, 4, 0},
    {T("MEDI"), T("KIND"), "Kind", content_schema::tU16, 2, 0},
    {T("MEDI"), T("DURA"), "Duration", content_schema::tCPD, 16, 0},
    {T("MEDI"), T("TRIM"), "Selection", content_schema::tData, 32, 0},
    {T("MEDI"), T("MEDI"), "Master", content_schema::tRel, 4, 0},
    {0, 0, nullptr, 0, 0, 0},
};

// A request as the module took it. The payload is a copy, because the tests read it after the
// module's call has returned.
struct Request {
    uint32_t code;
    Bytes data;
    // Kept open so that a test can choose the answer and its moment. It is null once the module
    // has replied itself; otherwise the test replies to it or releases it, once.
    KELDACM_IMC_MSG *message;
};
// The defaulted comparison lets a whole vector of outcomes be checked at once, so a surplus call
// to the owner fails the test just as a wrong code does.
struct Outcome {
    int32_t code;
    uintptr_t refcon;
    bool operator==(const Outcome &) const = default;
};

// The state is static because module and built are handed over as plain function pointers and have
// no fixture object to reach. It therefore outlives a single test, and SetUp has to reset all of
// it.
struct TimelineTools : ContentWorld {
    static inline std::vector<Request> sRequests;
    static inline std::vector<Outcome> sOutcomes;
    static inline bool sTake;       // the module takes requests
    static inline bool sCreates;    // a create (44) makes the record and answers 45

    void SetUp() override
    {
        ContentWorld::SetUp();
        sRequests.clear();
        sOutcomes.clear();
        sTake = true;
        sCreates = true;
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = kClient;
        // From here on, requests for the timeline module land in module below, within the test's
        // own process, and are recorded there.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_TIMELINE, module, 0, 0, 0, 0, 0);
        // The base opened by ContentWorld::SetUp has to exist before the two record types can be
        // added to it. The zero row ends the field table.
        ASSERT_EQ(content_schema::CONTENT_SCHEMA_UP(content, {T("COME"), T("MEDI")}, kFields), 0u);
    }
    void TearDown() override
    {
        ContentWorld::TearDown();
        // The bus is reset before the session is deleted and its pointer cleared, so the module
        // registration goes while gFCL is still valid.
        _KELDACM_IMC_RESET();
        delete gFCL;
        gFCL = nullptr;
    }

    // Returning 0 leaves a request untaken, which the sender sees as nobody answering; returning 1
    // means the module now owns the message and must see it replied to or released.
    static int32_t module(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST || !sTake) return 0;
        const auto *p = static_cast<const uint8_t *>(data);
        auto *msg = static_cast<KELDACM_IMC_MSG *>(m);
        // Disposals are released at once and not recorded, so the tests that count requests see
        // only creates, clip adds and edits.
        if (code == KELD_COM_TL_REQ_DISPOSE) {
            KELDACM_IMC_RELEASE(msg);
            return 1;
        }
        sRequests.push_back({code, p ? Bytes(p, p + size) : Bytes(), msg});
        if (code == KELD_COM_TL_REQ_TIMELINE_CREATE && sCreates) {
            // The payload opens with the new timeline's id in big-endian order. The record is
            // written before the reply, so it is already in the base when the sender hears of it.
            // Its name is "Built" whatever name was asked for.
            addTimeline(CORE_GET_BE32(p), "Built");
            KELDACM_IMC_REPLY(msg, KELD_COM_TL_TIMELINE_CREATED, p, 4, 0);
            // The reply has used up the message, so the recorded pointer is cleared to keep a test
            // from answering it a second time.
            sRequests.back().message = nullptr;
        }
        return 1;
    }
    static void built(int32_t code, uintptr_t refcon) { sOutcomes.push_back({code, refcon}); }

    // Returns copies in sending order. They stay valid when an answer makes the build send more
    // and sRequests grows, but each copy shares its message pointer with the original, so a
    // message may be answered through only one of them.
    std::vector<Request> sentOf(uint32_t code)
    {
        std::vector<Request> out;
        for (const Request &r : sRequests)
            if (r.code == code) out.push_back(r);
        return out;
    }
    // A clip add answered: done with the placed length, or failed.
    static void answerAdd(const Request &r, uint32_t code, uint32_t placedFrames)
    {
        KELD_COM_TL_COMPLETION_INFO info{};
        // The job and object ids are echoed from the request so that the answer can be matched to
        // it. They are read into native order here, and the whole structure is swapped to wire
        // order just before the reply.
        info.jobId = CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, jobId));
        info.objectId = CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, objectId));
        // Only a finished add carries a result, the length that was placed. A refusal or failure
        // leaves hasResult at 0, and placedFrames is then ignored.
        if (code == KELD_COM_TL_DONE) {
            info.hasResult = 1;
            CPD_MAKE_FROM_FRAMES(&info.result, placedFrames);
        }
        KELD_COM_TL_COMPLETION_INFO_SWIXEL(&info);
        KELDACM_IMC_REPLY(r.message, code, &info, sizeof info, 0);
    }
    static uint32_t positionOf(const Request &r)
    {
        CPD d;
        // Copied out of the byte buffer first, since the field may not be aligned for a CPD there,
        // and then swapped to native order before it is turned into frames.
        memcpy(&d, r.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, position), sizeof d);
        CPD_SWIXEL(&d);
        return CPD_TO_FRAMES(&d);
    }
    static void addClip(uint32_t id, uint32_t frames)
    {
        NTM_CURS *c = content_world::writer(KELD_COM_BASE_ID, KELD_COM_T_CLIP, id);
        const CPD d = length(frames);
        content_world::set(c, KELD_COM_F_DURA, &d, sizeof d);
        content_world::insert(c);
    }
    static void addClipMaterial(uint32_t id, uint32_t clip, uint32_t component)
    {
        NTM_CURS *c = content_world::writer(KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, id);
        content_world::set(c, KELD_COM_F_CLIP, &clip, 4);
        content_world::set(c, KELD_COM_F_COMP, &component, 4);
        content_world::insert(c);
    }
    static Bytes pstr(const char *s)
    {
        // 256 bytes hold the longest Pascal string: one length byte and 255 characters.
        Bytes b(256, 0);
        STR_C2P(s, b.data());
        return b;
    }
};

// Creation fails without a request when the name is empty or taken (with
// unique-name), there is no duration or the value-point data is too large;
// a request nobody answers fails after it left.
TEST_F(TimelineTools, CreateRefusals)
{
    addTimeline(0x7100, "Taken");
    const CPD duration = length(250);
    // One byte longer than the limit, so that both the case at the limit and the one above it
    // point at enough real data.
    const Bytes data(KELD_COM_TL_DATS_MAX + 1, 0xA5);
    // The flag answered drives the module, while created, tooLarge and sent are expectations. In
    // the last case sent is true and yet nothing is recorded, because the module returns 0 before
    // it stores the request.
    struct Case {
        const char *what;
        const char *name;
        bool unique, withDuration, answered;
        uint32_t dataSize;
        bool created, tooLarge, sent;
    } cases[] = {
        {"a free name", "Fresh", true, true, true, 0, true, false, true},
        {"a taken name with unique-name", "Taken", true, true, true, 0, false, false, false},
        {"a taken name without unique-name", "Taken", false, true, true, 0, true, false, true},
        {"a taken name with a trailing blank", "Taken ", true, true, true, 0, false, false, false},
        {"an empty name", "", false, true, true, 0, false, false, false},
        {"no duration", "Fresh", false, false, true, 0, false, false, false},
        {"value-point data one byte too many", "Fresh", false, true, true, KELD_COM_TL_DATS_MAX + 1, false, true,
         false},
        {"value-point data at the limit", "Fresh", false, true, true, KELD_COM_TL_DATS_MAX, true, false, true},
        {"nobody answers", "Fresh", false, true, false, 0, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sRequests.clear();
        sTake = c.answered;
        const Bytes name = pstr(c.name);
        TimelineCreate create{};
        create.name = name.data();
        create.duration = c.withDuration ? &duration : nullptr;
        create.uniqueName = c.unique;
        create.data = data.data();
        create.dataSize = c.dataSize;
        // Starts at a value that is neither 0 nor 1, so the check below also proves that the call
        // writes the flag in each case, on success as well as on refusal.
        uint8_t tooLarge = 9;
        const uint32_t id = KELD_COM_TL_TIMELINE_CREATE(create, &tooLarge);
        EXPECT_EQ(id != 0, c.created);
        EXPECT_EQ(tooLarge, c.tooLarge ? 1 : 0);
        EXPECT_EQ(sRequests.empty(), !c.answered || !c.sent);
        if (c.sent && c.answered) {
            ASSERT_EQ(sRequests.size(), 1u);
            // The value-point data follows the fixed structure directly, so with no data the
            // payload is exactly the structure's size.
            EXPECT_EQ(sRequests[0].data.size(), sizeof(KELD_COM_TL_CREATE_DATA) + c.dataSize);
        }
    }
}

// The answer goes to the caller's reply hook when one is given.
TEST_F(TimelineTools, CreateAnswersTheCallersHook)
{
    // Static so that the lambda needs no capture and can convert to a plain function pointer. It
    // is cleared first because it would keep its contents if the test ran again.
    static std::vector<uint32_t> heard;
    heard.clear();
    const Bytes name = pstr("Mine");
    const CPD duration = length(25);
    TimelineCreate create{};
    create.name = name.data();
    create.duration = &duration;
    create.reply = [](uint32_t code, void *, uint32_t, uintptr_t refcon, int32_t, int32_t) {
        heard.push_back(code);
        heard.push_back(uint32_t(refcon));
    };
    create.replyRefcon = 77;
    EXPECT_NE(KELD_COM_TL_TIMELINE_CREATE(create, nullptr), 0u);
    // Code and refcon are pushed as a pair, so exactly two entries mean one call. There is no pump
    // before this check: the reply arrives while the create is still running.
    EXPECT_EQ(heard, (std::vector<uint32_t>{KELD_COM_TL_TIMELINE_CREATED, 77}));
}

// A clip list is built clip after clip: each goes where the one before
// ended; a clip the module refuses (22) is skipped; any other failure ends
// the build. The owner hears once, and the object the build opened is closed.
TEST_F(TimelineTools, BuildFromAClipList)
{
    // The value placed is the length of that one clip in frames, not the end position on the
    // timeline.
    struct Step {
        uint32_t code, placed;   // the module's answer to each clip add
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::vector<uint32_t> positions;   // of the clip adds sent
        int32_t outcome;
    } cases[] = {
        {"10, 20 and 30 seconds", {{KELD_COM_TL_DONE, 250}, {KELD_COM_TL_DONE, 500}, {KELD_COM_TL_DONE, 750}},
         {0, 250, 750}, 0},
        {"a refused clip is skipped",
         {{KELD_COM_TL_DONE, 250}, {KELD_COM_TL_CLIP_REFUSED, 0}, {KELD_COM_TL_DONE, 750}},
         {0, 250, 250}, 0},
        {"a failure ends the build", {{KELD_COM_TL_DONE, 250}, {KELD_COM_TL_CLIP_ADD_FAILED, 0}}, {0, 250},
         int32_t(KELD_COM_TL_CLIP_ADD_FAILED)},
        {"a lost connection ends the build", {{uint32_t(KELD_COM_TL_LOST), 0}}, {0}, KELD_COM_TL_LOST},
    };
    const uint32_t clips[] = {0xC1, 0xC2, 0xC3};
    const Bytes name = pstr("Built");
    const CPD duration = length(1500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sRequests.clear();
        sOutcomes.clear();
        const uint32_t timeline =
            KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(name.data(), nullptr, &duration, 0x10, 0, clips, 3, built, 5);
        ASSERT_NE(timeline, 0u);
        // The first clip add is looked for only after the queued work has run; the call above
        // returns as soon as the timeline exists.
        pump();
        // Each pass answers the newest add and pumps, which gives the build its chance to send the
        // next one. An add must therefore be waiting at the start of each step.
        for (const Step &s : c.steps) {
            const std::vector<Request> adds = sentOf(KELD_COM_TL_REQ_CLIP_ADD);
            ASSERT_FALSE(adds.empty());
            const Request &last = adds.back();
            // A lost message has no payload to name its job, so the refcon carries both ids: the
            // object in the upper 32 bits and the job in the lower. Object 0x12 with job 0x34
            // gives 0x0000001200000034.
            if (s.code == uint32_t(KELD_COM_TL_LOST)) {
                // As the bus tells a message lost with its connection.
                _KELD_COM_TL_IMC_REPLY_HOOK(s.code, nullptr, 0,
                                            uintptr_t(CORE_GET_BE32(last.data.data() +
                                                                    offsetof(KELD_COM_TL_CLIP_ADD_DATA, objectId)))
                                                    << 32 |
                                                CORE_GET_BE32(last.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, jobId)),
                                            0, 1);
                // The hook was called directly and the message got no reply, so it has to be
                // released by hand.
                KELDACM_IMC_RELEASE(last.message);
            } else {
                answerAdd(last, s.code, s.placed);
            }
            pump();
        }
        std::vector<uint32_t> positions, ids;
        for (const Request &r : sentOf(KELD_COM_TL_REQ_CLIP_ADD)) {
            positions.push_back(positionOf(r));
            ids.push_back(CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, clipId)));
            EXPECT_EQ(CORE_GET_BE32(r.data.data()), timeline);
            EXPECT_EQ(r.data[offsetof(KELD_COM_TL_CLIP_ADD_DATA, createTracks)], 1);
        }
        // In the first case the positions are 0, then 0 + 250 = 250, then 250 + 500 = 750. With
        // the second clip refused nothing is added for it, so the third goes to 250 as well.
        EXPECT_EQ(positions, c.positions);
        // The clips are sent in list order, and a build that ended early has sent only the first
        // few, so the list is compared up to the number of adds.
        EXPECT_EQ(ids, std::vector<uint32_t>(clips, clips + positions.size()));
        EXPECT_EQ(sOutcomes, (std::vector<Outcome>{{c.outcome, 5}}));
        EXPECT_EQ(_KELD_COM_TL_OBJECT_COUNT(), 0u);
        EXPECT_EQ(_KELD_COM_TL_BUILD_COUNT(), 0u);
    }
}

// The build's timeline object closed by someone else: the build stops,
// reports once and sends nothing more, even when the pending add answers.
TEST_F(TimelineTools, BuildWhoseObjectClosesStops)
{
    // Two clips, so that a build which wrongly went on would show itself by a second add.
    const uint32_t clips[] = {0xC1, 0xC2};
    const Bytes name = pstr("Built");
    const CPD duration = length(1500);
    ASSERT_NE(KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(name.data(), nullptr, &duration, 0, 0, clips, 2, built, 6), 0u);
    pump();
    const std::vector<Request> adds = sentOf(KELD_COM_TL_REQ_CLIP_ADD);
    ASSERT_EQ(adds.size(), 1u);
    // The object was opened by the build, and its id is known to the test only from the add that
    // was sent.
    KELD_COM_TL_CLOSE(CORE_GET_BE32(adds[0].data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, objectId)));
    answerAdd(adds[0], KELD_COM_TL_DONE, 250);
    pump();
    EXPECT_EQ(sentOf(KELD_COM_TL_REQ_CLIP_ADD).size(), 1u);
    // A closed object is reported with the same code as a failed clip add, so the owner cannot
    // tell the two apart by the code.
    EXPECT_EQ(sOutcomes, (std::vector<Outcome>{{int32_t(KELD_COM_TL_CLIP_ADD_FAILED), 6}}));
    EXPECT_EQ(_KELD_COM_TL_BUILD_COUNT(), 0u);
}

// A build that cannot create its timeline leaves nothing behind and does
// not call the owner.
TEST_F(TimelineTools, BuildWithoutATimelineCallsNobody)
{
    const uint32_t clips[] = {0xC1};
    const Bytes name = pstr("Built");
    const CPD duration = length(25);
    sCreates = false;
    sTake = false;
    EXPECT_EQ(KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(name.data(), nullptr, &duration, 0, 0, clips, 1, built, 7), 0u);
    EXPECT_EQ(KELD_COM_TL_TIMELINE_CREATE_FROM_CLIPLIST(name.data(), nullptr, &duration, 0, 0, clips, 0, built, 7), 0u);
    // The 0 returned is the whole answer here. The caller must not wait for its callback after it.
    EXPECT_TRUE(sOutcomes.empty());
    EXPECT_EQ(_KELD_COM_TL_BUILD_COUNT(), 0u);
    EXPECT_EQ(_KELD_COM_TL_OBJECT_COUNT(), 0u);
}

// A clip's duration and its distinct components in record order.
TEST_F(TimelineTools, ClipDurationAndComponents)
{
    addClip(0xC1, 275);
    addClipMaterial(0xE1, 0xC1, 0xA);
    addClipMaterial(0xE2, 0xC1, 0xB);
    // Names component 0xA again for the same clip and must not lengthen the list; the row after it
    // belongs to another clip and must not appear in it.
    addClipMaterial(0xE3, 0xC1, 0xA);
    addClipMaterial(0xE4, 0xC2, 0xD);
    CPD d;
    EXPECT_EQ(KELD_COM_TL_CLIP_GET_DURATION(0xC1, &d), 1);
    EXPECT_EQ(CPD_TO_FRAMES(&d), 275u);
    // Filled with 0xFF so that the 275 frames of the call before cannot linger and a duration left
    // untouched cannot pass for zero.
    memset(&d, 0xFF, sizeof d);
    EXPECT_EQ(KELD_COM_TL_CLIP_GET_DURATION(0xC9, &d), 0);
    EXPECT_EQ(CPD_TO_FRAMES(&d), 0u) << "zeroed first";

    uint32_t *ids = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(KELD_COM_TL_CLIP_GET_COMPONENTS(0xC1, &ids, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 0xAu);
    EXPECT_EQ(ids[1], 0xBu);
    // The list is allocated for the caller, who has to dispose of it.
    MEM_DISPOSE_PTR(&ids);
}

// Edits to sub-clips: the reply of the timeline objects' hook hands 90, 91
// and a lost message to the request's completion, once.
TEST_F(TimelineTools, EditsToSubClipsComeBack)
{
    static std::vector<std::pair<uint32_t, uint32_t>> heard;   // (request, success)
    heard.clear();
    const auto done = [](uint32_t request, uint32_t success, uintptr_t) { heard.push_back({request, success}); };
    const uint32_t codes[] = {KELD_COM_TL_SUB_CLIPS_DONE, KELD_COM_TL_SUB_CLIPS_FAILED, uint32_t(KELD_COM_TL_LOST)};
    std::vector<std::pair<uint32_t, uint32_t>> want;
    for (const uint32_t code : codes) {
        sRequests.clear();
        const uint32_t request = KELD_COM_TL_EDITS_TO_SUBCLIPS(0x7100, 3, 0xC1, done, 0);
        ASSERT_NE(request, 0u);
        ASSERT_EQ(sRequests.size(), 1u);
        EXPECT_EQ(CORE_GET_BE32(sRequests[0].data.data()), request);
        if (code == uint32_t(KELD_COM_TL_LOST)) {
            // The refcon is the bare request id, with the upper 32 bits zero, where a clip add has
            // its object id there.
            _KELD_COM_TL_IMC_REPLY_HOOK(code, nullptr, 0, request, 0, 1);
            KELDACM_IMC_RELEASE(sRequests[0].message);
        } else {
            KELDACM_IMC_REPLY(sRequests[0].message, code, nullptr, 0, 0);
        }
        // Only the done code counts as success; the failure and the lost message both come back as
        // 0. The repeated answer after this must add no entry to heard.
        want.push_back({request, code == KELD_COM_TL_SUB_CLIPS_DONE ? 1u : 0u});
        // A second answer finds nothing.
        _KELD_COM_TL_IMC_REPLY_HOOK(KELD_COM_TL_SUB_CLIPS_DONE, nullptr, 0, request, 0, 1);
    }
    EXPECT_EQ(heard, want);
    // With nobody to take the request the call returns 0, so a caller can tell at once that no
    // edit is under way.
    sTake = false;
    EXPECT_EQ(KELD_COM_TL_EDITS_TO_SUBCLIPS(0x7100, 3, 0xC1, done, 0), 0u);
}

// The engine's material look-ups on its own base: by container with the
// name, the file name or both; a 'MEDI' record made into a specification.
TEST_F(TimelineTools, MaterialFindAndSpecification)
{
    // Writes neither bandwidth nor kind, which is what lets the specification below show its value
    // for a missing bandwidth.
    auto material = [](uint32_t id, uint32_t container, const char *name, const char *file) {
        NTM_CURS *c = content_world::writer(KELD_COM_BASE_ID, CP_FOURCC("MEDI"), id);
        content_world::set(c, CP_FOURCC("MCON"), &container, 4);
        content_world::setText(c, CP_FOURCC("NAME"), name);
        content_world::setText(c, CP_FOURCC("FNAM"), file);
        const CPD d = length(100);
        content_world::set(c, CP_FOURCC("DURA"), &d, sizeof d);
        uint8_t trim[32] = {};
        const int16_t track = 7;   // the audio CD track's word at 24
        memcpy(trim + 24, &track, 2);
        content_world::set(c, CP_FOURCC("TRIM"), trim, sizeof trim);
        content_world::insert(c);
    };
    // The first and third rows differ only in their container, so finding the right one proves
    // that the container takes part in the search.
    material(0x101, 0x8C1, "Take", "take.mov");
    material(0x102, 0x8C1, "Other", "other.mov");
    material(0x103, 0x8C2, "Take", "take.mov");
    CP_FSSPEC file{};
    STR_C2P("other.mov", file.name);
    uint8_t name[64];
    STR_C2P("take", name);
    EXPECT_EQ(KELDCOM_MATERIAL_FIND(0x8C1, name, nullptr), 0x101u) << "the name compared without case";
    EXPECT_EQ(KELDCOM_MATERIAL_FIND(0x8C2, name, nullptr), 0x103u);
    EXPECT_EQ(KELDCOM_MATERIAL_FIND(0x8C1, nullptr, &file), 0x102u);
    // The name belongs to 0x101 and the file to 0x102. Each matches a row of this container, but
    // no single row has both.
    EXPECT_EQ(KELDCOM_MATERIAL_FIND(0x8C1, name, &file), 0u) << "both must match";
    EXPECT_EQ(KELDCOM_MATERIAL_FIND(0x8C3, name, nullptr), 0u);
    EXPECT_EQ(KELDCOM_MATERIAL_FIND(0x8C1, nullptr, nullptr), 0u) << "one of the two is required";

    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("MEDI"), nullptr, 0x102, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    KELD_MATERIAL_SPEC spec{};
    EXPECT_EQ(KELDCOM_MATERIAL_CURS2SPEC(c, 0, 0, &spec), 1);
    EXPECT_EQ(spec.materialId, 0x102u);
    EXPECT_EQ(spec.containerId, 0x8C1u);
    // A Pascal string keeps its length in byte 0, so the characters start one byte later.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(spec.fileName) + 1, spec.fileName[0]), "other.mov");
    EXPECT_EQ(spec.bandwidth, KELD_MATERIAL_NO_BANDWIDTH) << "not filled";
    EXPECT_EQ(spec.cdTrack, 7);
    EXPECT_EQ(spec.duration.frameCount, 100u);
    // The cursor was opened on a single id and holds one row, so index 0 is the only one that can
    // be converted.
    EXPECT_EQ(KELDCOM_MATERIAL_CURS2SPEC(c, 0, 1, &spec), 0) << "no such row";
    NTM_CURS_DISPOSE(&c);
}

}  // namespace tltools_test
