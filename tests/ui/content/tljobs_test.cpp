// Timeline edits on local bases, the timeline module played by the test:
// the request bytes against an independent encoder, the job list through
// adds, releases, undo and redo, what each reply does, custom jobs and the
// clipboard's duration.
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/clmsess.h"
#include "app/imc.h"
#include "content/content_world.h"
#include "content/tljobs.h"
#include "controls/gui_world.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "gui/clipboard.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/tltrkdlg.h"
#include "ui/content/ui_tables.h"

namespace tljobs_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTimeline = 0x7100;
constexpr uint32_t kClient = 0x8C0FFEE1;

// A request as the module saw it; message is null once let go.
struct Request {
    uint32_t code;
    Bytes data;
    KELDACM_IMC_MSG *message;
};
// A completion hook's call.
struct Completion {
    int32_t code;
    // Tells a null result from a duration of zero, since result is all zeros in both cases.
    bool hasResult;
    CPD result;
    uintptr_t refcon;
};
// An owner event of the jobs (12 to 15).
struct JobEvent {
    uint32_t event;
    // Pointers kept as integers, so tests can pass small tags such as 0x101 as undo or redo data
    // and compare them without reading through them.
    uintptr_t data, extra;
    bool operator==(const JobEvent &) const = default;
};

// Edits made through the public calls land in sRequests, answer() replies to one of them, and the
// effects show in sCompletions and sEvents. These recorders are static because the callbacks that
// fill them have no fixture pointer, so SetUp must empty them. Call open() before move(), jobs()
// or currentId(), which use the open object.
struct TimelineJobsTest : ContentWorld {
    static inline std::vector<Request> sRequests;
    static inline std::vector<Completion> sCompletions;
    static inline std::vector<JobEvent> sEvents;
    // While false, module() answers 0 to requests and records nothing, which is how a test makes a
    // send fail.
    static inline bool sTake;   // the module takes requests
    uint32_t object = 0;

    void SetUp() override
    {
        ContentWorld::SetUp();
        TEST_UI_CONTENT_UP();
        sRequests.clear();
        sCompletions.clear();
        sEvents.clear();
        sTake = true;
        // Supplies the client id that the independent encoder is also given. TearDown deletes it
        // after the layers above are down.
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = kClient;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_TIMELINE, module, 0, 0, 0, 0, 0);
        addTimeline(kTimeline);
        // The clipboard is shared by the whole process, so it is emptied at both ends of a test.
        _CP_CLIP_RESET();
    }
    void TearDown() override
    {
        TEST_UI_CONTENT_DOWN();
        ContentWorld::TearDown();
        _KELDACM_IMC_RESET();
        delete gFCL;
        gFCL = nullptr;
        _CP_CLIP_RESET();
    }
    // depth is the number of undo steps the object keeps. A failed assertion here only leaves this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void open(uint16_t depth)
    {
        object = KELD_COM_TL_OPEN(kTimeline, depth, 0, events, 0);
        ASSERT_NE(object, 0u);
        pump();
        // Opening may have sent requests of its own; dropping them lets tests compare the list
        // with just their edits.
        sRequests.clear();
    }

    // The module: keeps every request; lets go of those nobody answers.
    static int32_t module(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST || !sTake) return 0;
        const auto *p = static_cast<const uint8_t *>(data);
        auto *msg = static_cast<KELDACM_IMC_MSG *>(m);
        if (code == KELD_COM_TL_REQ_DISPOSE || code == KELD_COM_TL_REQ_TRACK_FLAGS) {
            KELDACM_IMC_RELEASE(msg);
            // The message is gone after the release, so the record must not keep a pointer that
            // answer() could use.
            msg = nullptr;
        }
        sRequests.push_back({code, p ? Bytes(p, p + size) : Bytes(), msg});
        return 1;
    }
    static uint32_t events(uint32_t, uint32_t event, void *data, void *extra, uintptr_t)
    {
        // Compares the codes as one range, so job data, custom data, undo and redo must stay
        // consecutive. Other owner events are not recorded but still get the go-on answer.
        if (event >= KELD_COM_TL_EV_JOB_DATA && event <= KELD_COM_TL_EV_REDO)
            sEvents.push_back({event, reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(extra)});
        return KELD_COM_TL_ANSWER_GO_ON;
    }
    static void completed(const CPD *result, int32_t code, uintptr_t refcon)
    {
        // The duration is copied out here, so tests can look at it after the hook has returned.
        sCompletions.push_back({code, result != nullptr, result ? *result : CPD{}, refcon});
    }
    static TimelineEditOwner owner(uintptr_t undo, uintptr_t redo, uintptr_t refcon = 0)
    {
        return {reinterpret_cast<void *>(undo), reinterpret_cast<void *>(redo), completed, refcon};
    }

    // A move of one content: the edit the job-list tests make.
    int32_t move(uintptr_t undo = 0, uintptr_t redo = 0, uintptr_t refcon = 0)
    {
        // Returns 1 when the module took the request and 0 when it did not. The default tags make
        // null undo and redo pointers.
        const CPD amount = length(25);
        const uint32_t ids[] = {0x7401};
        return KELD_COM_TL_CONTENT_MOVE(object, &amount, 0, ids, 1, 0, owner(undo, redo, refcon));
    }
    // The job id a request names (at its offset), read big-endian.
    static uint32_t jobOf(const Request &r)
    {
        // Dispose, undo and redo carry the job id in their first four bytes, the other kinds at an
        // offset of their own. A code not listed gives 0, so a 0 in sent() can mean an unlisted
        // code.
        switch (r.code) {
        case KELD_COM_TL_REQ_DISPOSE:
        case KELD_COM_TL_REQ_UNDO:
        case KELD_COM_TL_REQ_REDO: return CORE_GET_BE32(r.data.data());
        case KELD_COM_TL_REQ_MOVE: return CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_MOVE_DATA, jobId));
        case KELD_COM_TL_REQ_CLIP_ADD:
            return CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, jobId));
        case KELD_COM_TL_REQ_CONTENT_EDIT:
            return CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CONTENT_EDIT_DATA, jobId));
        default: return 0;
        }
    }
    // (code, job) of every request since the last look, then forgotten.
    static std::vector<std::pair<uint32_t, uint32_t>> sent()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Request &r : sRequests) out.push_back({r.code, jobOf(r)});
        // Empties the list, so references such as sRequests.back() end here; answer a request
        // before calling sent().
        sRequests.clear();
        return out;
    }
    // The module answers a request: the completion info in wire order (the
    // other byte order when foreign), then extra bytes.
    static void answer(const Request &r, uint32_t code, const CPD *result = nullptr, const Bytes &extra = {},
                       bool foreign = false, uint32_t size = KELD_COM_TL_COMPLETION_SIZE)
    {
        KELD_COM_TL_COMPLETION_INFO info{};
        info.jobId = jobOf(r);
        // The object id also sits at a different place in each kind of request. The move layout is
        // the fallback, and the two checks below replace it for clip adds and content edits, so a
        // new kind of request needs its own case.
        info.objectId = CORE_GET_BE32(r.data.data() + (r.code == KELD_COM_TL_REQ_UNDO || r.code == KELD_COM_TL_REQ_REDO
                                                            ? offsetof(KELD_COM_TL_UNDO_DATA, objectId)
                                                            : offsetof(KELD_COM_TL_MOVE_DATA, objectId)));
        if (r.code == KELD_COM_TL_REQ_CLIP_ADD)
            info.objectId = CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CLIP_ADD_DATA, objectId));
        if (r.code == KELD_COM_TL_REQ_CONTENT_EDIT)
            info.objectId = CORE_GET_BE32(r.data.data() + offsetof(KELD_COM_TL_CONTENT_EDIT_DATA, objectId));
        if (result) {
            info.hasResult = 1;
            info.result = *result;
        }
        // The info was filled in this machine's order. A normal reply is swapped to wire order; a
        // foreign one goes out unswapped, and the last argument of the reply says so.
        if (!foreign) KELD_COM_TL_COMPLETION_INFO_SWIXEL(&info);
        Bytes b(reinterpret_cast<const uint8_t *>(&info), reinterpret_cast<const uint8_t *>(&info) + sizeof info);
        b.insert(b.end(), extra.begin(), extra.end());
        // With no extra bytes, a size one below the full size cuts off the last byte of the info.
        // The minimum keeps a larger size from padding the reply.
        b.resize(std::min<size_t>(b.size(), size + extra.size()));
        KELDACM_IMC_REPLY(r.message, code, b.data(), uint32_t(b.size()), foreign ? 1 : 0);
    }
    // A reference into the open object's state, not to be used once the object is closed.
    TimelineJobs &jobs() { return *_KELD_COM_TL_JOBS(object); }
    // Zero stands for no current job, which is the position after everything has been undone.
    uint32_t currentId() { return jobs().current ? jobs().current->jobId : 0; }
    // In list order, oldest first: after the third edit at depth 2 it gives j2, then j3.
    std::vector<uint32_t> jobIds()
    {
        std::vector<uint32_t> out;
        for (const TimelineJob *j : jobs().list) out.push_back(j->jobId);
        return out;
    }
};

// Two digits a byte, high half first: 0xA1 becomes "a1".
std::string hex(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) s += {digits[c >> 4], digits[c & 15]};
    return s;
}

// Every request code as the timeline module reads it, against tlreq_golden.py,
// which encodes the same requests from the offset tables with python's
// struct. Wide values with top bits set catch half-swapped fields.
TEST_F(TimelineJobsTest, RequestBytesMatchAnIndependentEncoder)
{
    // Depth 20 is more than the edits below need, so no job is pushed out and no dispose request
    // slips in between them.
    ASSERT_NO_FATAL_FAILURE(open(20));
    // Job ids count up from the object's id. The encoder cannot know either number beforehand, so
    // both are passed to it.
    const uint32_t firstJob = object + 1;
    const CPT start{10, 20, 30, 4, 150000}, end{11, 0, 0, 0, 150001};
    auto cpd = [](uint8_t f, uint8_t s, uint8_t m, uint8_t h, uint16_t days, uint32_t count) {
        CPD d{};
        // The fields are set on a zeroed CPD, so those not named here are zero in the request.
        d.frames = f, d.seconds = s, d.minutes = m, d.hours = h, d.days = days, d.frameCount = count;
        return d;
    };
    const CPD d1 = cpd(1, 2, 3, 4, 0x8001, 0x01020304), d2 = cpd(24, 59, 59, 23, 2, 0x80000000),
              d3 = cpd(0, 0, 0, 0, 0, 250);
    // No hook and no undo or redo data: these requests are never answered, as just their bytes
    // matter.
    const TimelineEditOwner none{};

    KELD_COM_TL_CONTENT_MODIFY_INFO e{};
    e.contentId = 0x81020304;
    e.changeMask = 0x1FF;
    // The literal is split after \x03 because a, b and c are hex digits too and would be read as
    // part of the escape. The four bytes are the length 3 and the text.
    memcpy(e.name, "\x03" "abc", 4);
    e.flags = 0x80000001;
    e.trackId = 0x7201;
    // 1.5 and -2.25 are exact in single precision (0x3FC00000 and 0xC0100000), so rounding cannot
    // explain a difference in the bytes.
    e.rate = 1.5f;
    e.sourceOffset = -2.25f;
    e.start = start;
    e.duration = d1;
    e.headEarlier = 1;
    e.headAmount = d2;
    e.tailAmount = d3;
    EXPECT_EQ(KELD_COM_TL_CONTENT_MODIFY(object, 1, &e, 1, none), 1);
    const uint32_t edited[] = {0xA1B2C3D4, 5};
    EXPECT_EQ(KELD_COM_TL_CONTENT_EDIT(object, 7, edited, 2, 1, 1, &d1, none), 1);
    const uint32_t moved[] = {0x7401};
    EXPECT_EQ(KELD_COM_TL_CONTENT_MOVE(object, &d2, 1, moved, 1, 0, none), 1);
    // Five bytes, an odd length, so that padding added or left out by one side shows in the
    // comparison.
    const uint8_t clip[] = {1, 2, 3, 4, 5};
    const uint32_t targets[] = {0x7201, 0x80007202};
    EXPECT_EQ(KELD_COM_TL_CLIPBOARD_ADD(object, clip, sizeof clip, targets, 2, &d3, 1, none), 1);
    const KELD_COM_TL_ROUTING_DATA routing[] = {{0x11, 0xC001, 0, 0, {}}, {0x80000022, 0xC002, 0xC003, 1, {}}};
    const uint32_t inStep[] = {0x7201};
    // The structure points to inStep, start, end and routing, which must stay alive until the call
    // has returned.
    const TimelineClipAdd add{0xC1C2C3C4, d1, 1, 1, 0, inStep, 1, &start, &end, 29.97f, routing, 2};
    EXPECT_EQ(KELD_COM_TL_CLIP_ADD(object, add, none), 1);
    const uint32_t tracks[] = {0x7201, 0x7202};
    EXPECT_EQ(KELD_COM_TL_TRACK_EDIT(object, 3, tracks, 2, &start, &end, 1, 0, none), 1);
    const uint32_t components[] = {0xC001, 0xC002};
    EXPECT_EQ(_KELD_COM_TL_TRACKS_CREATE(object, components, 2, none), 1);
    // Starts at the second entry with a count of 1, so just 0x7202 is deleted.
    EXPECT_EQ(KELD_COM_TL_TRACK_DELETE(object, tracks + 1, 1, none), 1);
    // Undo works on the newest job, the delete just sent, although nothing has answered it yet;
    // the redo after it names the same job.
    EXPECT_EQ(KELD_COM_TL_UNDO(object, nullptr, 0, nullptr), 1);
    EXPECT_EQ(KELD_COM_TL_REDO(object, nullptr, 0, nullptr), 1);
    EXPECT_EQ(KELD_COM_TL_TRACK_SET_FLAGS(object, 0x7201, 0x80000005), 1);
    // Closed before the comparison, so requests that closing sends are checked as well.
    KELD_COM_TL_CLOSE(object);

    std::ostringstream got;
    // One line a request, the code in decimal and then its bytes in hex; the encoder's file must
    // have the same form.
    for (const Request &r : sRequests) got << r.code << ' ' << hex(r.data) << '\n';
    const std::string dir = TEST_TEMP_DIR("tlreq");
    const std::string out = dir + "/golden.txt";
    const int pid = TEST_SPAWN({"python3", KELD_SOURCE_DIR "/tests/content/tlreq_golden.py", out,
                                std::to_string(kClient), std::to_string(object), std::to_string(kTimeline),
                                std::to_string(firstJob)});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Checked before the file is read, so that a failed encoder is reported as such and not as a
    // difference in every line.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the encoder failed";
    std::ifstream f(out);
    std::stringstream want;
    want << f.rdbuf();
    EXPECT_EQ(got.str(), want.str());
}

// The done reply's two words and duration in wire order and in the other
// byte order reach the hook as the same values.
TEST_F(TimelineJobsTest, CompletionInfoIsReadInBothByteOrders)
{
    ASSERT_NO_FATAL_FAILURE(open(10));
    CPD d{};
    // Values that change when swapped: 0x0102 would read as 0x0201 and 0x80000019 as 0x19000080,
    // so a swap too many or too few is seen.
    d.frames = 7, d.seconds = 1, d.days = 0x0102, d.frameCount = 0x80000019;
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "the other byte order" : "wire order");
        sCompletions.clear();
        ASSERT_EQ(move(0, 0, 0x77), 1);
        answer(sRequests.back(), KELD_COM_TL_DONE, &d, {}, foreign);
        ASSERT_EQ(sCompletions.size(), 1u);
        EXPECT_EQ(sCompletions[0].code, 0);
        EXPECT_EQ(sCompletions[0].refcon, 0x77u);
        ASSERT_TRUE(sCompletions[0].hasResult);
        // Compares whole structures; d started zeroed, so fields not set above must come back as
        // zero.
        EXPECT_EQ(memcmp(&sCompletions[0].result, &d, sizeof d), 0);
        EXPECT_TRUE(jobs().current->done);
    }
}

// Depth 2: the third edit pushes out the first (its data to the owner,
// 16 to the module). Two undos and a new edit: both undone jobs go before
// the new one is sent.
TEST_F(TimelineJobsTest, TheUndoDepthAndTheRedoBranchReleaseJobs)
{
    ASSERT_NO_FATAL_FAILURE(open(2));
    for (uintptr_t k = 1; k <= 3; k++) {
        // The tags name the job: the first edit has 0x101 and 0x201, the third 0x103 and 0x203.
        ASSERT_EQ(move(0x100 + k, 0x200 + k), 1);
        answer(sRequests.back(), KELD_COM_TL_DONE);
    }
    const uint32_t j1 = object + 1, j2 = object + 2, j3 = object + 3;
    // The oldest job is disposed of before the third move goes out, so the module does not have to
    // hold three at once.
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, uint32_t>>{
                          {KELD_COM_TL_REQ_MOVE, j1}, {KELD_COM_TL_REQ_MOVE, j2}, {KELD_COM_TL_REQ_DISPOSE, j1},
                          {KELD_COM_TL_REQ_MOVE, j3}}));
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_JOB_DATA, 0x101, 0x201}}));
    EXPECT_EQ(jobIds(), (std::vector<uint32_t>{j2, j3}));
    EXPECT_EQ(jobs().count, 2);

    sEvents.clear();
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(KELD_COM_TL_UNDO(object, completed, 0, nullptr), 1);
        answer(sRequests.back(), KELD_COM_TL_DONE);
    }
    EXPECT_EQ(currentId(), 0u);
    // Undo runs from the newest back, so 0x103 comes before 0x102. An undo event carries the undo
    // data alone, and the extra value is 0.
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_UNDO, 0x103, 0}, {KELD_COM_TL_EV_UNDO, 0x102, 0}}));
    // Drops the two undo requests, so the next look shows just what the new edit causes.
    sRequests.clear();
    sEvents.clear();
    ASSERT_EQ(move(0x104, 0x204), 1);
    const uint32_t j4 = object + 4;
    // The undone jobs go oldest first, j2 then j3. Their ids are not used again: the new edit gets
    // object + 4.
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, uint32_t>>{
                          {KELD_COM_TL_REQ_DISPOSE, j2}, {KELD_COM_TL_REQ_DISPOSE, j3}, {KELD_COM_TL_REQ_MOVE, j4}}));
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_JOB_DATA, 0x102, 0x202},
                                              {KELD_COM_TL_EV_JOB_DATA, 0x103, 0x203}}));
    EXPECT_EQ(jobIds(), (std::vector<uint32_t>{j4}));
    EXPECT_EQ(currentId(), j4);
}

// Each reply to a pending clip add behind one done move: what the hook
// hears, whether the clip add stays an undo step and where the current
// position stands.
TEST_F(TimelineJobsTest, RepliesDecideTheJobsFate)
{
    struct Case {
        const char *what;
        uint32_t code;
        uint32_t size;          // of the completion info sent
        bool heard;
        int32_t hookCode;
        bool stays;
    };
    // Failures of an edit remove the job, while a failed undo or redo leaves the edit standing.
    // The last row repeats the clip-add failure with one byte less, so the length alone must make
    // the reply go unheard.
    const Case cases[] = {
        {"done", KELD_COM_TL_DONE, KELD_COM_TL_COMPLETION_SIZE, true, 0, true},
        {"clip add failed", KELD_COM_TL_CLIP_ADD_FAILED, KELD_COM_TL_COMPLETION_SIZE, true, 21, false},
        {"clip missing", KELD_COM_TL_CLIP_REFUSED, KELD_COM_TL_COMPLETION_SIZE, true, 22, false},
        {"modify failed", KELD_COM_TL_REQ_MODIFY + 1, KELD_COM_TL_COMPLETION_SIZE, true, 36, false},
        {"undo failed: the list stays", KELD_COM_TL_UNDO_FAILED, KELD_COM_TL_COMPLETION_SIZE, true, 38, true},
        {"redo failed: the list stays", KELD_COM_TL_REDO_FAILED, KELD_COM_TL_COMPLETION_SIZE, true, 40, true},
        {"track flags done: not a job's", KELD_COM_TL_TRACK_FLAGS_DONE, KELD_COM_TL_COMPLETION_SIZE, false, 0, true},
        {"timeline create failed", KELD_COM_TL_TIMELINE_CREATE_FAILED, KELD_COM_TL_COMPLETION_SIZE, false, 0, true},
        {"a request code", KELD_COM_TL_REQ_PASTE, KELD_COM_TL_COMPLETION_SIZE, false, 0, true},
        {"one byte short", KELD_COM_TL_CLIP_ADD_FAILED, KELD_COM_TL_COMPLETION_SIZE - 1, false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The test framework has already set up once and will tear down once at the end, so each
        // case begins with TearDown and leaves a fixture standing.
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open(10));
        ASSERT_EQ(move(), 1);
        answer(sRequests.back(), KELD_COM_TL_DONE);
        // The done move gives the position something to fall back to when the clip add is removed.
        const uint32_t before = currentId();
        sCompletions.clear();
        TimelineClipAdd add{};
        add.clipId = 0xC1;
        ASSERT_EQ(KELD_COM_TL_CLIP_ADD(object, add, owner(0, 0, 5)), 1);
        // A job becomes current when it is sent, before any reply.
        const uint32_t clipJob = currentId();
        answer(sRequests.back(), c.code, nullptr, {}, false, c.size);
        // Fatal on a wrong count, because the checks below read element 0.
        ASSERT_EQ(sCompletions.size(), c.heard ? 1u : 0u);
        if (c.heard) {
            EXPECT_EQ(sCompletions[0].code, c.hookCode);
            EXPECT_FALSE(sCompletions[0].hasResult);
            EXPECT_EQ(sCompletions[0].refcon, 5u);
        }
        EXPECT_EQ(jobs().count, c.stays ? 2 : 1);
        EXPECT_EQ(currentId(), c.stays ? clipJob : before);
        // A removed job is also disposed of at the module, so the dispose is the last request;
        // otherwise the clip add itself still is.
        EXPECT_EQ(sRequests.back().code, c.stays ? KELD_COM_TL_REQ_CLIP_ADD : KELD_COM_TL_REQ_DISPOSE);
    }
}

// A content edit of type 2 answered with clipboard data: exactly the bytes
// behind the completion info go on the clipboard under the reply's flavour,
// the hook hears it done and the job goes (no undo step).
TEST_F(TimelineJobsTest, ClipboardRepliesFillTheClipboardAndDropTheJob)
{
    struct Case {
        uint32_t code, flavour, other;
    };
    const Case cases[] = {{KELD_COM_TL_DONE_CLIPBOARD, KELD_COM_TL_CLIP_FLAVOUR, KELD_COM_TL_CLIP_FLAVOUR_EXT},
                          {KELD_COM_TL_DONE_CLIPBOARD_EXT, KELD_COM_TL_CLIP_FLAVOUR_EXT, KELD_COM_TL_CLIP_FLAVOUR}};
    // Zero bytes at both ends and values above 0x7F, so that handling the data as text would
    // shorten or change it.
    const Bytes data = {0, 1, 2, 0xFF, 0x80, 7, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open(10));
        // Planted under the other flavour: that it is gone afterwards shows the reply emptied the
        // clipboard and did not just add to it.
        CP_CLIP_SET("x", 1, c.other);
        const uint32_t ids[] = {0x7401};
        ASSERT_EQ(KELD_COM_TL_CONTENT_EDIT(object, KELD_COM_TL_EDIT_DROP_AFTER_DONE, ids, 1, 0, 0, nullptr,
                                           owner(0x10, 0x20)),
                  1);
        const uint32_t job = currentId();
        answer(sRequests.back(), c.code, nullptr, data);
        uint32_t size = 0;
        auto *got = static_cast<uint8_t *>(CP_CLIP_GET(&size, c.flavour));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Bytes(got, got + size), data);
        // The block from CP_CLIP_GET belongs to the caller.
        MEM_DISPOSE_PTR(&got);
        EXPECT_EQ(CP_CLIP_HAS_FLAVOR(c.other), 0) << "the clipboard was cleared first";
        ASSERT_EQ(sCompletions.size(), 1u);
        EXPECT_EQ(sCompletions[0].code, 0);
        EXPECT_EQ(jobs().count, 0);
        EXPECT_EQ(sRequests.back().code, KELD_COM_TL_REQ_DISPOSE);
        EXPECT_EQ(jobOf(sRequests.back()), job);
        // The job leaves no undo step, but its owner still gets back the undo and redo data to
        // release.
        EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_JOB_DATA, 0x10, 0x20}}));
    }
}

// A custom job is undone and redone here: nothing is sent, the owner hears
// 14 and 15, the completion comes at once without a duration.
TEST_F(TimelineJobsTest, CustomJobsFinishAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(open(10));
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_ADD(object, nullptr, nullptr, nullptr, completed, 0), 0) << "data required";
    // Its address serves as the custom data and must stay valid until the close at the end, which
    // hands it back.
    int custom = 0;
    ASSERT_EQ(KELD_COM_TL_CUSTOM_JOB_ADD(object, reinterpret_cast<void *>(0x14), reinterpret_cast<void *>(0x15),
                                         &custom, completed, 1),
              1);
    // The pointer itself comes back, so the job holds the owner's data and not a copy.
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_GET_DATA(object), &custom);
    uint8_t atOnce = 0;
    EXPECT_EQ(KELD_COM_TL_UNDO(object, completed, 2, &atOnce), 1);
    EXPECT_EQ(atOnce, 1);
    EXPECT_TRUE(sRequests.empty());
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_UNDO, 0x14, 0}}));
    ASSERT_EQ(sCompletions.size(), 1u);
    EXPECT_EQ(sCompletions[0].code, 0);
    EXPECT_FALSE(sCompletions[0].hasResult);
    EXPECT_EQ(sCompletions[0].refcon, 2u) << "the undo's completion, not the job's";
    EXPECT_EQ(currentId(), 0u);
    // The call reads the current job, and after the undo there is none.
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_GET_DATA(object), nullptr);

    sEvents.clear();
    EXPECT_EQ(KELD_COM_TL_REDO(object, completed, 3, &atOnce), 1);
    EXPECT_EQ(atOnce, 1);
    EXPECT_TRUE(sRequests.empty());
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_REDO, 0x15, 0}}));
    // The completions were not cleared after the undo, so the redo's is the last one.
    EXPECT_EQ(sCompletions.back().refcon, 3u);
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_GET_DATA(object), &custom);

    // Replacing: the old value goes to the owner first, undo data as data,
    // redo data as extra.
    sEvents.clear();
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_REPLACE_UNDO_REDO_DATA(object, nullptr, 0), 0);
    // The last argument chooses the half: 0 replaces the undo data, 1 the redo data. The null
    // value in the call before is refused and causes no event.
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_REPLACE_UNDO_REDO_DATA(object, reinterpret_cast<void *>(0x41), 0), 1);
    EXPECT_EQ(KELD_COM_TL_CUSTOM_JOB_REPLACE_UNDO_REDO_DATA(object, reinterpret_cast<void *>(0x51), 1), 1);
    // The half that is not replaced is reported as 0, so the owner does not release data the job
    // still uses.
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_JOB_DATA, 0x14, 0}, {KELD_COM_TL_EV_JOB_DATA, 0, 0x15}}));
    // Closing releases it: its data and the custom data, and 16.
    sEvents.clear();
    KELD_COM_TL_CLOSE(object);
    // Carries the replaced values 0x41 and 0x51; the first pair was already handed back above.
    EXPECT_EQ(sEvents, (std::vector<JobEvent>{{KELD_COM_TL_EV_JOB_DATA, 0x41, 0x51},
                                              {KELD_COM_TL_EV_CUSTOM_DATA, reinterpret_cast<uintptr_t>(&custom), 0}}));
    EXPECT_EQ(sent().size(), 1u);
}

// Redo: nothing undone answers 0; everything undone redoes the first job;
// a redo that cannot leave keeps the position where it was.
TEST_F(TimelineJobsTest, RedoFollowsTheCurrentPosition)
{
    ASSERT_NO_FATAL_FAILURE(open(10));
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(move(), 1);
        answer(sRequests.back(), KELD_COM_TL_DONE);
    }
    const uint32_t j1 = object + 1, j2 = object + 2;
    EXPECT_EQ(KELD_COM_TL_REDO(object, completed, 0, nullptr), 0) << "nothing undone";
    // Neither undo is answered, yet the second works on the first job: the position moves on
    // sending, not on the reply.
    for (int k = 0; k < 2; k++) ASSERT_EQ(KELD_COM_TL_UNDO(object, completed, 0, nullptr), 1);
    EXPECT_EQ(currentId(), 0u);
    EXPECT_EQ(KELD_COM_TL_UNDO(object, completed, 0, nullptr), 0) << "nothing left to undo";
    sRequests.clear();
    // With the module refusing, the redo has a job to name but cannot be sent.
    sTake = false;
    EXPECT_EQ(KELD_COM_TL_REDO(object, completed, 0, nullptr), 0);
    EXPECT_EQ(currentId(), 0u) << "a redo that did not leave moves nothing";
    sTake = true;
    EXPECT_EQ(KELD_COM_TL_REDO(object, completed, 9, nullptr), 1);
    // With everything undone, redo starts from the front of the list with j1, and j2 stays as the
    // next one to redo.
    EXPECT_EQ(sent(), (std::vector<std::pair<uint32_t, uint32_t>>{{KELD_COM_TL_REQ_REDO, j1}}));
    EXPECT_EQ(currentId(), j1);
    EXPECT_EQ(jobIds(), (std::vector<uint32_t>{j1, j2}));
    // An edit the module does not take leaves nothing behind.
    sTake = false;
    EXPECT_EQ(move(), 0);
    // The refused edit still costs the redo branch: j2 is released before the send, so it is gone
    // although no new job replaced it.
    EXPECT_EQ(jobIds(), (std::vector<uint32_t>{j1}));
    EXPECT_EQ(currentId(), j1);
}

// The clipboard block's duration: only when present; big-endian unless
// the block says it is of the other byte order.
TEST_F(TimelineJobsTest, ClipboardDurationNeedsTheValidByte)
{
    ASSERT_NO_FATAL_FAILURE(open(10));
    CPD d{};
    d.frames = 3, d.days = 0x0201, d.frameCount = 0x01000080;
    CPD swapped = d;
    CPD_SWIXEL(&swapped);
    auto block = [](const CPD &dur, uint8_t valid, uint8_t foreign, size_t size) {
        // Filled with 0xEE, so a duration or a byte read from the wrong place does not pass as
        // zero. The duration lies at byte 16, the valid byte at 32 and the byte-order byte at 33.
        Bytes b(40, 0xEE);
        memcpy(b.data() + 16, &dur, sizeof dur);
        b[32] = valid;
        b[33] = foreign;
        // Cut last, so the short block is like the first case in all but its length.
        b.resize(size);
        return b;
    };
    struct Case {
        const char *what;
        Bytes data;
        int32_t result;
    };
    const Case cases[] = {
        {"present, big-endian", block(swapped, 1, 0, 40), 1},
        {"of the other byte order", block(d, 1, 1, 40), 1},
        {"not present", block(swapped, 0, 0, 40), 0},
        {"shorter than the header", block(swapped, 1, 0, KELD_COM_TL_CLIP_HEADER_SIZE - 1), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPD out{};
        EXPECT_EQ(KELD_COM_TL_CLIPBOARD_GET_DURATION(object, c.data.data(), uint32_t(c.data.size()), &out), c.result);
        if (c.result) {
            EXPECT_EQ(memcmp(&out, &d, sizeof d), 0);
        }
    }
    // A block known to be good, so the unknown object is the sole reason for the 0.
    const Bytes ok = block(swapped, 1, 0, 40);
    CPD out{};
    EXPECT_EQ(KELD_COM_TL_CLIPBOARD_GET_DURATION(object + 99, ok.data(), 40, &out), 0) << "no object";
}

// SetUp gives the video component a track, which keeps it out of the list. The nameless one has an
// empty name and tests what the row shows instead.
constexpr uint32_t kVideo = 0xC001, kAudio = 0xC002, kTitles = 0xC003, kNameless = 0xC004;

// The new-track dialog on the application's windows, answered by a script
// that runs on the dialog's idle passes.
struct TrackNewDialog : TimelineJobsTest {
    // Script steps and static helpers have no fixture pointer; they reach pump() and object
    // through this.
    static inline TrackNewDialog *self;
    static inline int32_t sBeeps;
    static inline std::vector<uint32_t> sListed;
    static inline std::vector<std::string> sNames;
    void startCore() override { ASSERT_EQ(TEST_APP_GUI_UP(), 1); }
    void SetUp() override
    {
        TimelineJobsTest::SetUp();
        self = this;
        sListed.clear();
        sNames.clear();
        gScript.clear();
        gScriptStep = 0;
        // Without the hook no step would run, and nothing would answer the dialog.
        ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
        addComponent(kVideo, "Video 1", 1);
        addComponent(kAudio, "Audio 1", 2, CP_FOURCC("audi"));
        addComponent(kTitles, "Titles", 3);
        addComponent(kNameless, "", 4);
        // One of the four components now has a track, which leaves the three rows that listed()
        // waits for.
        addTrack(0x7201, kTimeline, kVideo);
    }
    void TearDown() override
    {
        gScript.clear();
        TimelineJobsTest::TearDown();
        TEST_APP_GUI_DOWN();
    }
    // Null unless the new-track dialog is on top. The record is the dialog's user data, so it must
    // not be kept past the dialog.
    static KELD_COM_TL_TRACK_NEW_DIALOG *data()
    {
        CPWIND *w = CP_WIND_GET_TOP_DIALOG();
        return w && w->hook == _KELD_COM_TL_TRACK_NEW_DIALOG_HOOK ? static_cast<KELD_COM_TL_TRACK_NEW_DIALOG *>(w->userData)
                                                                  : nullptr;
    }
    // Waits (the bases' work done on each pass) until the list holds the
    // components left, notes them, then runs `then`.
    static std::function<void()> listed(std::function<void()> then)
    {
        return [then, passes = 0]() mutable {
            self->pump();
            const KELD_COM_TL_TRACK_NEW_DIALOG *d = data();
            // Gives up after 200 passes and goes on with whatever is there, so a list that never
            // fills fails the checks instead of waiting forever.
            if ((!d || d->rv.rowCount != 3) && passes++ < 200) {
                // Sets the script back by one, so the next idle pass runs this same step again.
                gScriptStep--;
                return;
            }
            // After giving up there may be no dialog at all, hence the test of d.
            for (uint32_t r = 0; d && r < d->rv.rowCount; r++) {
                sListed.push_back(NTM_CURS_RECORD_GET_ID(d->components, 0, r));
                uint8_t name[256];
                _KELD_COM_TL_TRACK_NEW_ROW_NAME(d->components, r, name);
                sNames.emplace_back(reinterpret_cast<const char *>(name + 1), name[0]);
            }
            // Noted just before the action, so the next step can count the beeps that this action
            // alone caused.
            sBeeps = PLAT_HL_BEEPS();
            then();
        };
    }
    static void hit(uint16_t item) { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), item); }
    // The audio and the titles rows, wherever they stand.
    static void selectTwo()
    {
        KELD_COM_TL_TRACK_NEW_DIALOG *d = data();
        // Clears whatever is selected first, so exactly the rows picked below are chosen.
        N_RV_SELECT_NONE(&d->rv, 0);
        for (uint32_t r = 0; r < d->rv.rowCount; r++)
            if (NTM_CURS_RECORD_GET_ID(d->components, 0, r) != kNameless) N_RV_SET_SELECTED(&d->rv, r, 1, 0);
    }
};

// Only components without a track in the timeline are listed; OK without
// a selection beeps and stays; OK with rows sends one request for new
// tracks on them; a timeline object that closed meanwhile gets nothing.
TEST_F(TrackNewDialog, ListsFreeComponentsAndSendsTheChosenOnes)
{
    struct Case {
        const char *what;
        std::vector<std::function<void()>> steps;
        int32_t result;
        bool sent;
    };
    const Case cases[] = {
        {"OK without a selection, then Cancel",
         {listed([] {
              N_RV_SELECT_NONE(&data()->rv, 0);
              hit(KELD_COM_TL_TRACK_NEW_OK);
          }),
          [] {
              // Checked in a step of its own, on a later idle pass, so the first OK has been dealt
              // with and the dialog had its chance to close.
              EXPECT_EQ(PLAT_HL_BEEPS(), sBeeps + 1);
              EXPECT_NE(data(), nullptr) << "still open";
              hit(KELD_COM_TL_TRACK_NEW_CANCEL);
          }},
         0, false},
        {"two rows chosen", {listed([] { selectTwo(); hit(KELD_COM_TL_TRACK_NEW_OK); })}, 1, true},
        {"the object closed meanwhile",
         {listed([] {
             selectTwo();
             // The dialog is still open while its object goes away, so OK must find out by itself
             // and answer 0.
             KELD_COM_TL_CLOSE(self->object);
             hit(KELD_COM_TL_TRACK_NEW_OK);
         })},
         0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open(10));
        // Set after SetUp, which empties the script.
        gScript = c.steps;
        gScriptStep = 0;
        EXPECT_EQ(KELD_COM_TL_TRACK_NEW(object, owner(0, 0)), c.result);
        std::sort(sListed.begin(), sListed.end());
        EXPECT_EQ(sListed, (std::vector<uint32_t>{kAudio, kTitles, kNameless})) << "the video component has a track";
        std::sort(sNames.begin(), sNames.end());
        EXPECT_EQ(sNames, (std::vector<std::string>{"???", "Audio 1", "Titles"}));
        std::vector<const Request *> creates;
        // Other requests, such as those from closing the object, are in the list as well, so just
        // the track creations are picked out.
        for (const Request &r : sRequests)
            if (r.code == KELD_COM_TL_REQ_TRACKS_CREATE) creates.push_back(&r);
        ASSERT_EQ(creates.size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        const Bytes &p = creates[0]->data;
        // The fixed part is followed by two ids of four bytes, 8 bytes in all.
        ASSERT_EQ(p.size(), sizeof(KELD_COM_TL_TRACK_NEW_DATA) + 8);
        EXPECT_EQ(CORE_GET_BE32(p.data() + offsetof(KELD_COM_TL_TRACK_NEW_DATA, flags)), KELD_COM_TL_NEW_TRACK_FLAGS);
        EXPECT_EQ(CORE_GET_BE16(p.data() + offsetof(KELD_COM_TL_TRACK_NEW_DATA, count)), 2);
        // Read big-endian and sorted, as the ids follow the order of the rows.
        std::vector<uint32_t> ids = {CORE_GET_BE32(p.data() + 24), CORE_GET_BE32(p.data() + 28)};
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<uint32_t>{kAudio, kTitles}));
        // Both tracks belong to one job, so they make a single undo step.
        EXPECT_EQ(jobs().count, 1);
    }
}

}  // namespace tljobs_test
