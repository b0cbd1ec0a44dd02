// The thing properties client against a scripted content module on the
// bus: the request bytes as python's struct encodes them from the layout,
// every answer code as a table, both byte orders, a value shorter than
// claimed, aborts with and without notification, a completion aborting its
// own job, and a property form showing the value the module answered.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/imc.h"
#include "app/propform.h"
#include "app/rembase.h"
#include "content/content.h"
#include "content/propdata.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "keld_paths.h"

namespace thingprop_test {

// What the scripted module received: the code, the bytes, the message to
// answer.
struct Sent {
    uint32_t code;
    std::vector<uint8_t> bytes;
    // Kept after the handler has returned, because answer() replies through this message later,
    // and a test may reply through it more than once.
    KELDACM_IMC_MSG *message;
};
// In sending order. Entries stay after they are answered, so a test can send a second answer to
// the same request; tests that count requests rely on the list having been cleared first.
std::vector<Sent> gSent;

// Records the request and returns 1 without replying. No answer arrives until a test sends one, so
// jobs stay open as long as the test wants. Calls in any mode other than a request return 0 and
// leave no trace in gSent.
int32_t scriptedModule(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gSent.push_back({code, std::vector<uint8_t>(p, p + size), static_cast<KELDACM_IMC_MSG *>(message)});
    return 1;
}

// What a completion heard.
struct Heard {
    int32_t status;
    uint32_t job;
    // False when the completion was called with a null data pointer; format, name and value then
    // keep their empty defaults.
    bool data;
    uint32_t format;
    std::string name;
    std::vector<uint8_t> value;
    // Tells a null value pointer from a value of no bytes, which would both leave the vector above
    // empty.
    bool hasValue;
    uint32_t refcon;
};
std::vector<Heard> gHeard;
// A completion that aborts its own job (with notification) when it hears.
bool gAbortInside;

// Copies all it wants out of the property data before disposing of it, since the completion is the
// one that releases the data. The tests then check the copy in gHeard, not the client's memory.
void completion(int32_t status, uint32_t job, KELD_PROP_DATA *d, uint32_t refcon)
{
    Heard h{status, job, d != nullptr, 0, "", {}, false, refcon};
    if (d) {
        h.format = d->format;
        // The name carries its length in the first byte, so the text starts at the second: 5
        // followed by "Title" gives a five character string.
        h.name.assign(reinterpret_cast<const char *>(d->name + 1), d->name[0]);
        h.hasValue = d->value != nullptr;
        if (d->value) h.value.assign(d->value, d->value + d->size);
    }
    gHeard.push_back(h);
    // Called with null data too. The dispose takes the address of the pointer and must leave it
    // null in either case.
    KELD_COM_PROP_DATA_DISPOSE(&d);
    EXPECT_EQ(d, nullptr);
    // Runs after the push above, so if the abort called the completion again, that call would show
    // up as a further entry in gHeard.
    if (gAbortInside) KELD_COM_PROP_ABORT(job, 1);
}

// An answer: the property data head (kind, name, size word) and the value
// bytes that follow it.
std::vector<uint8_t> answerBytes(uint32_t kind, const char *name, const std::vector<uint8_t> &value,
                                 uint32_t claimed, bool otherOrder = false)
{
    KELD_COM_PROP_INFO info{};
    info.thing = 0x1234;
    info.thingType = CP_FOURCC("clip");
    info.property = CP_FOURCC("TITL");
    info.kind = kind;
    STR_C2P(name, info.name);
    // The claimed size is independent of value.size(), which lets a test build answers whose head
    // promises more or fewer bytes than follow it.
    info.size = claimed;
    // Swapped before the value is appended, so only the head changes its byte order and the value
    // bytes go out as given.
    if (otherOrder) _KELD_COM_PROP_INFO_SWIXEL(&info);
    std::vector<uint8_t> out(sizeof info);
    memcpy(out.data(), &info, sizeof info);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Starts each test with no jobs, no recorded requests and the scripted module registered as the
// content module. The resets come before the registration because a bus reset drops registered
// modules, which one of the tests uses to make requests unsendable.
struct PropClient : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        _KELD_COM_PROP_RESET();
        gSent.clear();
        gHeard.clear();
        gAbortInside = false;
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, scriptedModule, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELD_COM_PROP_RESET();
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // The scripted module answers the request of a job.
    static void answer(uint32_t job, uint32_t code, const std::vector<uint8_t> &bytes, int32_t otherOrder = 0)
    {
        // Finds the request by job id and not by position, since requests of earlier jobs and
        // aborts stay in the list.
        for (const Sent &s : gSent) {
            // Eight bytes hold the client id and the job id, the least needed to read the job
            // below. An abort carries the same job id in the same place, so it is passed over by
            // its code; the reply has to go to the request that opened the job.
            if (s.bytes.size() < 8 || s.code == KELD_COM_PROP_ABORT_REQ) continue;
            uint32_t j;
            memcpy(&j, s.bytes.data() + 4, 4);
            if (j != job) continue;
            // An answer without bytes is sent as a null pointer with size 0, as for code 64.
            KELDACM_IMC_REPLY_EXT(s.message, code, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()),
                                  otherOrder, 1);
            return;
        }
        ADD_FAILURE() << "no request of job " << job;
    }
    // The standard read used by most tests: one property by its id, with refcon 9 so that a
    // completion can be seen to hand it back. Returns the job id, or 0 when no job was started.
    static uint32_t get() { return KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), CP_FOURCC("TITL"), nullptr, 0, completion, 9, 0); }
};

// Requests byte for byte; the job counter skips 0 when it wraps.
TEST_F(PropClient, RequestsMatchTheLayoutAsAnotherEncoderWritesIt)
{
    // The requests as python's struct encodes them (thingprop_golden.py).
    const auto golden = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/content/thingprop_golden.py"});
    // Stops here if the script gave no output, since golden.at() below would throw on a missing
    // name.
    ASSERT_EQ(golden.size(), 5u) << "python3 did not encode the requests";
    // One below the wrap: the next increment gives 0, which is the result for "no job", so the
    // first job must be 1. The five requests then get 1 to 5, checked as i + 1.
    gKELD_COM_PROP_IDs = UINT32_MAX;
    const uint8_t rating[] = "\x06Rating";
    // Length byte 0x0B is 11, so the value is 12 bytes with its length byte. The 12 passed below
    // leaves out the terminator that C adds to the literal.
    const uint8_t hello[] = "\x0BHello World";
    struct Case {
        const char *what;
        uint32_t code;
        uint32_t job;
    };
    // The requests are sent while this table is being initialised. Entries of a braced list are
    // evaluated in order, so gSent[i] belongs to cases[i]; a new entry also needs its counterpart
    // in the Python script and in the counts.
    const Case cases[] = {
        {"get_by_id", KELD_COM_PROP_GET_REQ,
         KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), CP_FOURCC("TITL"), rating, 5, completion, 0, 0)},
        {"get_by_name", KELD_COM_PROP_GET_REQ,
         KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), 0, rating, 5, completion, 0, KELD_COM_PROP_F_INDEX_ONLY)},
        {"get_by_index", KELD_COM_PROP_GET_REQ,
         KELD_COM_PROP_GET_EXT(0x80000001, CP_FOURCC("mate"), 0, nullptr, 0x80000007, completion, 0, 0)},
        {"set_strg", KELD_COM_PROP_SET_REQ,
         KELD_COM_PROP_SET_EXT(0x1234, CP_FOURCC("clip"), hello, 12, CP_FOURCC("TITL"), nullptr, 0, nullptr, 0,
                               KELD_COM_PROP_F_CREATE, CP_FOURCC("STRG"))},
        {"clone", KELD_COM_PROP_CLONE_REQ,
         KELD_COM_PROP_CLONE_THING_PROPERTIES(0x1234, CP_FOURCC("clip"), 0x5678, CP_FOURCC("clip"), completion, 0, 0)},
    };
    ASSERT_EQ(gSent.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].job, uint32_t(i + 1));
        EXPECT_EQ(gSent[i].code, cases[i].code);
        EXPECT_EQ(TEST_HEX(gSent[i].bytes), golden.at(cases[i].what));
    }
    // Nothing was answered, so all five jobs are still open, including the write that was sent
    // without a completion.
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 5u);
}

// Requests that name nothing, lack a needed word or cannot go send nothing
// and leave no job.
TEST_F(PropClient, IncompleteOrUnsendableRequestsStartNoJob)
{
    uint8_t longName[66];
    // One more than the 63 characters a name may have.
    longName[0] = 64;
    memset(longName + 1, 'x', 64);
    const uint8_t empty[] = "";
    EXPECT_EQ(KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), 0, empty, 0, completion, 0, 0), 0u);
    // Property id 0, no name and index 0 select no property at all.
    EXPECT_EQ(KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), 0, nullptr, 0, completion, 0, 0), 0u);
    // A read needs a completion to deliver to, whereas the write in the test above goes out with
    // none.
    EXPECT_EQ(KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), CP_FOURCC("TITL"), nullptr, 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(KELD_COM_PROP_GET_EXT(0x1234, CP_FOURCC("clip"), 0, longName, 0, completion, 0, 0), 0u);
    EXPECT_EQ(KELD_COM_PROP_SET_EXT(0, CP_FOURCC("clip"), "v", 1, CP_FOURCC("TITL"), nullptr, 0, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(KELD_COM_PROP_CLONE_THING_PROPERTIES(0x1234, CP_FOURCC("clip"), 0x5678, 0, nullptr, 0, 0), 0u);
    EXPECT_TRUE(gSent.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("longer than 63"), std::string::npos);
    // Nobody takes the content module's requests.
    _KELDACM_IMC_RESET();
    // The same read that starts a job in other tests. With the module's registration gone it must
    // return 0 and take back any job made for it.
    EXPECT_EQ(get(), 0u);
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("could not be sent"), std::string::npos);
}

// Each answer code as the completion hears it, once; the job goes with it.
TEST_F(PropClient, EachAnswerGivesItsStatusAndDataOnce)
{
    // strg is six bytes, the length 5 and five characters, which is why its answer claims 6.
    const std::vector<uint8_t> twenty(20, 0xA5), strg = {5, 'H', 'e', 'l', 'l', 'o'};
    const uint32_t kText = CP_FOURCC("TEXT"), kStrg = CP_FOURCC("STRG");
    struct Case {
        const char *what;
        uint32_t code;
        std::vector<uint8_t> bytes;
        int32_t otherOrder;
        int32_t status;
        bool data;
        std::vector<uint8_t> value;
        bool hasValue;
    };
    // The value heard is the smaller of what the head claims and what follows it. With 20 bytes
    // behind the head, a claim of 5000 gives 20 and a claim of 4 gives the first 4. An answer too
    // short for the head gives status 0 and no data, the same as a failed read. The two cases of
    // the other byte order and the own one expect identical results.
    const Case cases[] = {
        {"62 value", 62, answerBytes(kText, "Title", twenty, 20), 0, 2, true, twenty, true},
        {"62 other order", 62, answerBytes(kText, "Title", twenty, 20, true), 1, 2, true, twenty, true},
        {"62 claims more than follows", 62, answerBytes(kText, "Title", twenty, 5000), 0, 2, true, twenty, true},
        {"62 claims less than follows", 62, answerBytes(kText, "Title", twenty, 4), 0, 2, true, {0xA5, 0xA5, 0xA5, 0xA5}, true},
        {"62 shorter than its head", 62, std::vector<uint8_t>(100, 0), 0, 0, false, {}, false},
        {"63 no value", 63, answerBytes(kText, "Title", {}, 0), 0, 3, true, {}, false},
        {"64 read failed", 64, {}, 0, 0, false, {}, false},
        {"69 written", 69, answerBytes(kStrg, "Title", strg, 6), 0, 4, true, strg, true},
        {"70 write failed", 70, {}, 0, 0, false, {}, false},
        {"71 removed", 71, answerBytes(kStrg, "Title", {}, 0), 0, 5, true, {}, false},
        {"82 cloned", 82, {}, 0, 6, false, {}, false},
        {"83 clone failed", 83, {}, 0, 7, false, {}, false},
        {"103 not converted", 103, answerBytes(kStrg, "Title", {}, 0), 0, 8, true, {}, false},
        {"lost with its connection", uint32_t(KELDACM_IMC_LOST), {}, 0, 0, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gHeard.clear();
        // A fresh job for each case, although gSent keeps growing; answer() picks the right
        // request by this id.
        const uint32_t job = get();
        ASSERT_NE(job, 0u);
        answer(job, c.code, c.bytes, c.otherOrder);
        ASSERT_EQ(gHeard.size(), 1u);
        const Heard &h = gHeard[0];
        EXPECT_EQ(h.status, c.status);
        EXPECT_EQ(h.job, job);
        EXPECT_EQ(h.refcon, 9u);
        EXPECT_EQ(h.data, c.data);
        if (c.data) {
            EXPECT_EQ(h.name, "Title");
            // The format heard is the kind in the answer's head: the cases for 62 and 63 are built
            // with TEXT, the others that carry data with STRG.
            EXPECT_EQ(h.format, c.code == 62 || c.code == 63 ? kText : kStrg);
            EXPECT_EQ(h.hasValue, c.hasValue);
            EXPECT_EQ(h.value, c.value);
        }
        EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 0u);
        answer(job, c.code, c.bytes, c.otherOrder);   // the module's second answer finds no job
        EXPECT_EQ(gHeard.size(), 1u);
    }
    // Read once after the loop, so it covers the messages of all cases: the first text comes from
    // the claim of 5000, the second from the 100 byte answer.
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("fewer value bytes than it claims"), std::string::npos);
    EXPECT_NE(filed.find("shorter than its head"), std::string::npos);
}

// An abort with notification is heard once as status 1; the module is told
// (65: client id, job id) and its later answer is ignored. Without
// notification nothing is heard.
TEST_F(PropClient, AbortTellsTheModuleAndHearsNoLaterAnswer)
{
    for (int32_t notify : {1, 0}) {
        SCOPED_TRACE(notify);
        gHeard.clear();
        gSent.clear();
        const uint32_t job = get();
        KELD_COM_PROP_ABORT(job, notify);
        KELD_COM_PROP_ABORT(job, notify);   // gone: nothing more
        // notify doubles as the expected number of calls, 1 or 0, here and after the late answer.
        ASSERT_EQ(gHeard.size(), size_t(notify));
        if (notify) {
            EXPECT_EQ(gHeard[0].status, KELD_COM_PROP_DONE);
            EXPECT_FALSE(gHeard[0].data);
        }
        // The read and one abort. The second abort call found no job and so sent nothing.
        ASSERT_EQ(gSent.size(), 2u);
        EXPECT_EQ(gSent[1].code, uint32_t(KELD_COM_PROP_ABORT_REQ));
        // The client id is expected as 0 and is followed by the job id, eight bytes in all.
        const uint32_t words[2] = {0, job};
        ASSERT_EQ(gSent[1].bytes.size(), sizeof words);
        EXPECT_EQ(memcmp(gSent[1].bytes.data(), words, sizeof words), 0);
        answer(job, 62, answerBytes(CP_FOURCC("TEXT"), "Title", {1, 2}, 2));
        EXPECT_EQ(gHeard.size(), size_t(notify));
        EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 0u);
    }
}

// A completion that aborts its own job is not told again; the answer's
// hook finds the job gone and says so in the log.
TEST_F(PropClient, ACompletionAbortingItsOwnJobIsLoggedNotDroppedTwice)
{
    // The second job shows that the abort inside the completion removes only its own job.
    const uint32_t job = get(), other = get();
    gAbortInside = true;
    answer(job, 63, answerBytes(CP_FOURCC("TEXT"), "Title", {}, 0));
    // The abort asks for notification, so a job still listed while its completion runs would be
    // heard a second time here.
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].status, KELD_COM_PROP_EMPTY);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Job disposed in completion hook [_KELD_COM_PROP_IMC_REPLY_HOOK]"),
              std::string::npos);
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 1u) << "the other job lives on";
    // Cleared before the second answer, so that the other job ends in the ordinary way.
    gAbortInside = false;
    answer(other, 64, {});
    EXPECT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), 0u);
}

int32_t formHook(uint32_t, int32_t, void *, void *, uintptr_t) { return 0; }

// The property forms on a resource base of their own, their reads going
// through the content client's registration to the scripted module.
struct PropClientForm : RemBase {
    // The resource base is set up and started first, then the client and the bus are reset, and
    // only then are the content client and the scripted module registered, as a reset afterwards
    // would undo the registrations.
    void SetUp() override
    {
        RemBase::SetUp();
        start();
        _KELDACM_IMC_RESET();
        _KELD_COM_PROP_RESET();
        gSent.clear();
        gHeard.clear();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELD_CONTENT_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, scriptedModule, 0, 0, 0, 0, 0);
    }
    // Taken down from the top: forms first, then the property jobs, then the bus, and the resource
    // base last.
    void TearDown() override
    {
        _KELD_REM_PROP_FORM_RESET();
        _KELD_COM_PROP_RESET();
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = 0;
        RemBase::TearDown();
    }
};

TEST_F(PropClientForm, AFormFieldShowsTheValueTheModuleAnswered)
{
    // A form with a single field, tied to the form by its id and to the property by TITL, so that
    // opening it causes exactly one read.
    const uint32_t form = insert("PRFO", {{"FLAG", 0}}, "Titles");
    insert("PRFI", {{"PRFO", form}, {"PROP", fourcc("TITL")}, {"IDXx", 1}, {"BOOL", 0}, {"FLAG", 0}});
    const uint32_t id = KELD_REM_PROP_FORM_OPEN(form, 0x1234, CP_FOURCC("clip"), 0, 0, formHook, 0);
    ASSERT_NE(id, 0u);
    // The read is expected only once the pending work has run.
    drain();
    ASSERT_EQ(gSent.size(), 1u);
    ASSERT_EQ(gSent[0].code, uint32_t(KELD_COM_PROP_GET_REQ));
    KELD_COM_PROP_REQUEST req;
    ASSERT_EQ(gSent[0].bytes.size(), sizeof req);
    memcpy(&req, gSent[0].bytes.data(), sizeof req);
    EXPECT_EQ(req.info.thing, 0x1234u);
    EXPECT_EQ(req.info.property, fourcc("TITL"));
    // Length byte 12 and twelve characters, 13 bytes in all.
    const std::vector<uint8_t> news = {12, 'E', 'v', 'e', 'n', 'i', 'n', 'g', ' ', 'N', 'e', 'w', 's'};
    // The vector from answerBytes() is a temporary that lives until the end of this statement, so
    // its data() stays valid for the whole call. The size is worked out separately and has to
    // equal the vector's: the head plus 13.
    KELDACM_IMC_REPLY_EXT(gSent[0].message, KELD_COM_PROP_ANS_VALUE,
                          answerBytes(CP_FOURCC("STRG"), "Title", news, uint32_t(news.size())).data(),
                          uint32_t(KELD_COM_PROP_DATA_SIZE + news.size()), 0, 1);
    const KELD_PROP_DATA *shown =
        KELD_REM_PROP_FORM_PROPERTY_GET(id, fourcc("TITL"), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->value, nullptr);
    EXPECT_EQ(text(shown->value), "Evening News");
    EXPECT_EQ(shown->format, CP_FOURCC("STRG"));
    // The form's write goes out as a 68 with the value behind the request.
    ASSERT_EQ(KELD_REM_PROP_FORM_PROPERTY_SET(id, fourcc("TITL"), news.data(), uint32_t(news.size()), 0), 1);
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[1].code, uint32_t(KELD_COM_PROP_SET_REQ));
    // The written value follows the fixed request directly, with nothing between or after them.
    EXPECT_EQ(gSent[1].bytes.size(), KELD_COM_PROP_REQUEST_SIZE + news.size());
}

// A request from a peer of the other byte order: the head's words and the
// property data's numbers turn, its texts and the value do not; a payload
// shorter than its layout or of another code is left alone.
TEST(PropRequestSwap, NumbersTurnTextsAndValueStay)
{
    KELD_COM_PROP_REQUEST r{};
    r.client = 0x01020304;
    r.job = 0x80000001;
    // Nonzero numbers in nearly all places, so that a word left unturned is noticed. The size of 3
    // matches the "xyz" appended below.
    r.info = {0x800, 0x1234, CP_FOURCC("clip"), 7, CP_FOURCC("TITL"), CP_FOURCC("STRG"), 0x20, {}, {}, {}, 3, 0};
    STR_C2P("Title", r.info.name);
    STR_C2P("About", r.info.description);
    STR_C2P("abc", r.info.index);
    std::vector<uint8_t> bytes(sizeof r + 3);
    memcpy(bytes.data(), &r, sizeof r);
    memcpy(bytes.data() + sizeof r, "xyz", 3);
    // Serves as the reference for the double swap and as the input of each case below.
    const std::vector<uint8_t> before = bytes;

    ASSERT_EQ(KELD_COM_PROP_REQUEST_SWIXEL(KELD_COM_PROP_SET_REQ, bytes.data(), uint32_t(bytes.size())), 1);
    KELD_COM_PROP_REQUEST turned;
    memcpy(&turned, bytes.data(), sizeof turned);
    // Pairs of turned and original word; the client 0x01020304, for one, must come out as
    // 0x04030201.
    const uint32_t words[][2] = {{turned.client, r.client}, {turned.job, r.job}, {turned.info.flags, r.info.flags},
                                 {turned.info.thing, r.info.thing}, {turned.info.thingType, r.info.thingType},
                                 {turned.info.valueId, r.info.valueId}, {turned.info.property, r.info.property},
                                 {turned.info.kind, r.info.kind}, {turned.info.propFlags, r.info.propFlags},
                                 {turned.info.size, r.info.size}};
    for (const auto &w : words) EXPECT_EQ(w[0], __builtin_bswap32(w[1]));
    // Compares the whole field, so the length byte, the text and the unused rest must all be
    // unchanged.
    EXPECT_EQ(memcmp(turned.info.name, r.info.name, sizeof r.info.name), 0);
    EXPECT_EQ(memcmp(turned.info.description, r.info.description, sizeof r.info.description), 0);
    EXPECT_EQ(memcmp(turned.info.index, r.info.index, sizeof r.info.index), 0);
    EXPECT_EQ(memcmp(bytes.data() + sizeof r, "xyz", 3), 0);
    ASSERT_EQ(KELD_COM_PROP_REQUEST_SWIXEL(KELD_COM_PROP_SET_REQ, bytes.data(), uint32_t(bytes.size())), 1);
    EXPECT_EQ(bytes, before) << "its own inverse";

    struct Case {
        const char *what;
        uint32_t code, size;
        int32_t result;
        size_t turned;   // leading words that turn
    };
    // An abort is only the client and job words, so 8 bytes turn two words and 7 bytes turn none.
    // The other requests need the full fixed size: one byte less gives 0 and leaves everything as
    // it was.
    const Case cases[] = {
        {"abort: two words", KELD_COM_PROP_ABORT_REQ, 8, 1, 2},
        {"abort one short", KELD_COM_PROP_ABORT_REQ, 7, 0, 0},
        {"get one short", KELD_COM_PROP_GET_REQ, KELD_COM_PROP_REQUEST_SIZE - 1, 0, 0},
        {"clone exact", KELD_COM_PROP_CLONE_REQ, KELD_COM_PROP_REQUEST_SIZE, 1, 9},
        {"an answer's code", KELD_COM_PROP_ANS_VALUE, KELD_COM_PROP_REQUEST_SIZE, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is always the full length and only the size passed differs, so a swap that
        // went beyond the stated size would show as a changed word.
        std::vector<uint8_t> b = before;
        EXPECT_EQ(KELD_COM_PROP_REQUEST_SWIXEL(c.code, b.data(), c.size), c.result);
        // Nine words lie ahead of the texts: client, job, flags, thing, thingType, valueId,
        // property, kind and propFlags. The size word comes after the texts and is covered by the
        // pairs above.
        for (size_t i = 0; i < 9; i++) {
            uint32_t got, was;
            memcpy(&got, b.data() + 4 * i, 4);
            memcpy(&was, before.data() + 4 * i, 4);
            EXPECT_EQ(got, i < c.turned ? __builtin_bswap32(was) : was) << "word " << i;
        }
    }
}

}  // namespace thingprop_test
