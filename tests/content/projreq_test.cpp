// Requests to the project module: the record byte for byte, the argument
// checks, and the smart-bin jobs with their replies.
#include "project_world.h"

#include <map>

#include "app/clmsess.h"

namespace projreq_test {

// The lower-case code is a thing's type in a request; it differs from the table code F("CLIP")
// that the fixture writes records with.
constexpr uint32_t kClip = CP_FOURCC("clip");

struct ProjectRequests : ProjectWorld {
    // One call of a job's completion. The defaulted comparison lets a test check the whole list at
    // once, so a missing, extra or misplaced call fails it.
    struct Done {
        uint32_t job, success, bin;
        uintptr_t refcon;
        bool operator==(const Done &) const = default;
    };
    static inline std::vector<Done> sDone;
    // The open project object's id, 0 until openProject has run.
    uint32_t object = 0;

    void SetUp() override
    {
        ProjectWorld::SetUp();
        // Both lists are globals that outlive a test, and ProjectWorld does not clear them. Old
        // entries would shift the indexes the tests use and hold message pointers of an earlier
        // test.
        sProjectRequests.clear();
        sDone.clear();
        // Done after the base SetUp, which resets the core. From here on projectModule takes the
        // requests, and the tests answer them by hand.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT, projectModule, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELD_COM_PROJECT_SBIN_RESET();
        ProjectWorld::TearDown();
        _KELDACM_IMC_RESET();
        // Only one test sets gFCL; deleting null does nothing for the others. It is nulled so that
        // the next test finds no dangling session.
        delete gFCL;
        gFCL = nullptr;
    }
    // Project 7: root 10 with bins 11 and 12; 13 hidden from user 5 (flag 8).
    void openProject()
    {
        addProject(7, 10);
        addBin(11, 7, 10);
        addBin(12, 7, 10);
        addBin(13, 7, 10, KELD_BIN_F_8);
        const KELDACM_USGR_ROW member{5, 7};   // user 5 in a group, with no hidden bins
        _KELDACM_THING_ACCESS_SET_ROWS(nullptr, 0, &member, 1);
        object = open(7, KELD_COM_PROJECT_F_HIDE_8);
        const uint32_t user = 5;
        KELD_COM_PROJECT_PROPERTY_SET(object, KELD_COM_PROJECT_PROP_USER, &user);
        // The tree is filled by jobs and deferred calls, so the bins can be looked up only after
        // this.
        drain();
        ASSERT_TRUE(inTree(11) && !inTree(13)) << testing::PrintToString(sHeard);
        // The tests count requests and pick them by index, so the list has to start empty here.
        sProjectRequests.clear();
    }
    // Looks the object up afresh on each call; an object that is gone and a bin that is not in the
    // tree both give false.
    bool inTree(uint32_t bin)
    {
        KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(object);
        return p && _KELD_COM_PROJECT_BIN_FIND(p->root, bin);
    }
    static void completed(uint32_t job, uint32_t success, uint32_t bin, uintptr_t refcon)
    {
        sDone.push_back({job, success, bin, refcon});
    }
    // Builds a length-prefixed string in the caller's buffer and returns that buffer, so it must
    // outlive the use. 256 bytes hold the length byte and up to 255 characters.
    static const uint8_t *pstr(const std::string &s, uint8_t (&buf)[256])
    {
        STR_C2P(s.c_str(), buf);
        return buf;
    }
};

// The requests as python's struct encodes them (projreq_golden.py), by code.
std::map<uint32_t, std::string> goldenRequests()
{
    std::map<uint32_t, std::string> out;
    for (const auto &[code, bytes] : TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/content/projreq_golden.py"}))
        out[uint32_t(std::stoul(code))] = bytes;
    return out;
}

// Every request byte for byte; a quick add by bin name carries the name
// and bin 0; a 70-character smart-bin name goes as its first 63.
TEST_F(ProjectRequests, RecordsMatchTheLayoutAsAnotherEncoderWritesIt)
{
    const auto golden = goldenRequests();
    // The map is keyed by request code, so eight entries mean eight different codes.
    ASSERT_EQ(golden.size(), 8u) << "python3 did not encode the requests";
    openProject();
    uint8_t a[256], b[256];
    KELD_COM_NEW_FROM_TEMPLATE templ{7, 11, 0x44, 0x66, {}, 1};
    STR_C2P("From template", templ.name);
    EXPECT_NE(KELD_COM_PROJECT_QUICK_BIN_DELETE(0x1234), 0);
    // Calls that take the object need the bin in its tree; the quick calls name project 7
    // directly.
    EXPECT_NE(KELD_COM_PROJECT_ITEM_ADD(object, 11, 0x501, kClip, 1, 0x80000102), 0);
    EXPECT_NE(KELD_COM_PROJECT_ITEM_REMOVE(object, 11, 0x501), 0);
    EXPECT_NE(KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(7, 0, pstr("Rushes", a), 0x501, kClip, 99, 0x300, 1), 0);
    EXPECT_NE(KELD_COM_PROJECT_QUICK_ITEM_REMOVE(7, 12, nullptr, 0x502, CP_FOURCC("mark")), 0);
    gFCL = new KELDCLM_SESSION{};   // the logged-on user, for the template's "for me"
    gFCL->info.userId = 5;
    EXPECT_NE(KELD_COM_PROJECT_NEW_FROM_TEMPLATE(&templ), 0);
    EXPECT_NE(KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0x77, pstr(std::string(70, 'q'), b), completed, 0), 0u);
    EXPECT_NE(KELD_COM_PROJECT_QUICK_SET_FINAL(7, 0x901), 0);
    // Nothing is drained between the calls and this count: a request reaches the module while it
    // is being sent.
    ASSERT_EQ(sProjectRequests.size(), 8u);
    for (const ProjectRequestSeen &r : sProjectRequests) {
        // Records are matched by code, not by order. The check comes first because at() throws on
        // a missing code.
        ASSERT_TRUE(golden.count(r.code)) << r.code;
        EXPECT_EQ(TEST_HEX(r.data), golden.at(r.code)) << "request " << r.code;
    }
}

// Refused arguments send nothing and answer 0.
TEST_F(ProjectRequests, RefusedArgumentsSendNothing)
{
    openProject();
    // A name of length 0 behind a valid pointer, to be refused like a missing one.
    uint8_t empty[1] = {0};
    KELD_COM_NEW_FROM_TEMPLATE nameless{7, 11, 0, 0x66, {}, 0};
    // The calls run while this table is being filled. The loop below only compares their results,
    // and the empty request list then speaks for all the cases together.
    const struct {
        const char *what;
        int32_t result;
    } cases[] = {
        {"quick add without bin id or name", KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(7, 0, empty, 0x501, kClip, 0, 0, 0)},
        {"quick add without project", KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(0, 11, nullptr, 0x501, kClip, 0, 0, 0)},
        {"quick remove without type", KELD_COM_PROJECT_QUICK_ITEM_REMOVE(7, 11, nullptr, 0x501, 0)},
        {"add to a bin hidden from the object", KELD_COM_PROJECT_ITEM_ADD(object, 13, 0x501, kClip, 0, 0)},
        {"add of thing 0xFFFFFFFF", KELD_COM_PROJECT_ITEM_ADD(object, 11, 0xFFFFFFFF, kClip, 0, 0)},
        {"add on no object", KELD_COM_PROJECT_ITEM_ADD(object + 99, 11, 0x501, kClip, 0, 0)},
        {"remove from a bin not in the tree", KELD_COM_PROJECT_ITEM_REMOVE(object, 99, 0x501)},
        {"template without a name", KELD_COM_PROJECT_NEW_FROM_TEMPLATE(&nameless)},
        {"smart bin of form 0xFFFFFFFF", int32_t(KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0xFFFFFFFF, nullptr, completed, 0))},
        {"smart bin without completion", int32_t(KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0x77, nullptr, nullptr, 0))},
    };
    for (const auto &c : cases) EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_TRUE(sProjectRequests.empty());
    // The two refused smart bins must not leave a job waiting for a reply.
    EXPECT_EQ(_KELD_COM_PROJECT_SBIN_JOBS(), 0u);
    TEST_FILED_MESSAGES();
}

// Jobs take ids from the objects' counter; each reply completes its own
// job, a reply written in the other byte order too; an aborted job's late
// reply is dropped; answers to other requests are ignored.
TEST_F(ProjectRequests, SmartBinJobsCompleteByTheirReplies)
{
    openProject();
    // The last argument comes back as refcon, so 1 to 4 tell in sDone which job was completed.
    const uint32_t first = KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0x77, nullptr, completed, 1);
    const uint32_t second = KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0x78, nullptr, completed, 2);
    const uint32_t third = KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0x79, nullptr, completed, 3);
    const uint32_t fourth = KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM(0x7A, nullptr, completed, 4);
    EXPECT_GT(first, object) << "the counter is shared with the objects";
    EXPECT_TRUE(first != second && second != third && third != fourth);
    ASSERT_EQ(sProjectRequests.size(), 4u);
    // The fifth request, at index 4, is no smart-bin job; its answer below must add nothing to
    // sDone.
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_ADD(object, 11, 0x501, kClip, 0, 0) != 0, true);

    std::vector<uint8_t> reply(KELD_COM_PROJECT_REQUEST_SIZE);
    CORE_PUT_BE32(reply.data() + KELD_COM_PROJECT_REQ_BIN, 0x2222);
    // The second job is answered first, which shows that a reply finds its job by the message and
    // not by age.
    KELDACM_IMC_REPLY(sProjectRequests[1].message, KELD_COM_PROJECT_SMART_BIN_DONE, reply.data(),
                      uint32_t(reply.size()), 0);
    // The other byte order: the word as its writer put it.
    uint32_t word = 0x3333;
    // On a little-endian machine this stores 33 33 00 00, which read as big-endian would be
    // 0x33330000. The expected bin 0x3333 therefore shows that the final 1 in the reply call makes
    // the reader swap.
    memcpy(reply.data() + KELD_COM_PROJECT_REQ_BIN, &word, 4);
    KELDACM_IMC_REPLY(sProjectRequests[2].message, KELD_COM_PROJECT_SMART_BIN_DONE, reply.data(),
                      uint32_t(reply.size()), 1);
    // A failure carries no record, so the completion gets success 0 and bin 0.
    KELDACM_IMC_REPLY(sProjectRequests[0].message, KELD_COM_PROJECT_SMART_BIN_FAILED, nullptr, 0, 0);
    KELDACM_IMC_REPLY(sProjectRequests[4].message, KELD_COM_PROJECT_ADD_ITEM + 1, nullptr, 0, 0);
    // The abort itself completes the job as failed, giving {fourth, 0, 0, 4}. The reply after it
    // reports success, so it would show up as a fifth entry if it were not dropped.
    KELD_COM_PROJECT_SBIN_FROM_QUERY_FORM_ABORT(fourth, 1);
    KELDACM_IMC_REPLY(sProjectRequests[3].message, KELD_COM_PROJECT_SMART_BIN_DONE, reply.data(),
                      uint32_t(reply.size()), 0);
    // Entries stand in the order the jobs ended, not the order they were started.
    EXPECT_EQ(sDone, (std::vector<Done>{{second, 1, 0x2222, 2},
                                        {third, 1, 0x3333, 3},
                                        {first, 0, 0, 1},
                                        {fourth, 0, 0, 4}}));
    EXPECT_EQ(_KELD_COM_PROJECT_SBIN_JOBS(), 0u);
}

// The template cursor decides whether templates can be used.
TEST_F(ProjectRequests, TemplatesPossibleOnceOneIsThere)
{
    EXPECT_EQ(KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE(), 0) << "no shared parts yet";
    // Id 0 lets the insert choose a fresh one.
    insertOne(F("NWFT"), 0, {Val(F("NAME"), "Magazine")});
    // Opened without a hook, as only the shared parts are wanted. The answer turns to 1 once the
    // drain has let their cursors load.
    KELD_COM_PROJECT_OPEN(KELD_COM_PROJECT_SHARED_ONLY, nullptr, 0, nullptr, 0);
    drain();
    EXPECT_EQ(KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE(), 1);
}

}  // namespace projreq_test
