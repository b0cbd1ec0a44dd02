// The newsroom glue: its start with and without media objects, how it
// collects the objects' answers into the driver's, the list-mode
// countdown, its settings file (defaults past a short file, the bytes read
// by python's struct module) and the getters.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/address.h"
#include "core/files.h"
#include "mos/mos.h"
#include "mos/mos_driver.h"
#include "mos/mosglue.h"

namespace {

// A scripted media object: answers by message, records what it got.
struct GlueFakeObject {
    // Indexed by message number. A message without a scripted answer gets 0, which the glue takes
    // as a refusal wherever it asks for consent.
    uint32_t answers[32] = {};
    // got and ys gain one entry per message, so equal positions describe the same call.
    std::vector<uint32_t> got;
    std::vector<uintptr_t> ys;
    bool canSendDone = false;   // list mode: counts down when told the pass ended
    // What the countdown call returned each time this object reported its listing as appended.
    std::vector<int32_t> doneAnswers;
    // The glue's list entry for this object; it is gone from the list once STOP has been handled,
    // so don't use it after that.
    KELD_MOS_MEDIA_OBJECT *entry = nullptr;

    // The glue calls a plain function, so the fake's own address travels in reference and is cast
    // back here. The fake must therefore outlive its entry in the glue.
    static uint32_t hook(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message, uintptr_t, uintptr_t,
                         uintptr_t y, uintptr_t reference)
    {
        auto *self = reinterpret_cast<GlueFakeObject *>(reference);
        self->got.push_back(message);
        self->ys.push_back(y);
        // An object takes its own entry out during the STOP call, so the glue's walk has to cope
        // with the list changing under it.
        if (message == KELD_MOS_MSG_STOP) _KELD_MOS_MEDIA_OBJECT_REMOVE(glue, entry);
        // Counts down from inside the end notice, before the glue has told the next object;
        // ListModeCountdown relies on this order.
        if (message == KELD_MOS_MSG_LIST_END_ACCEPTED && self->canSendDone)
            self->doneAnswers.push_back(_KELD_MOS_LIST_ALL_CAN_SEND_DONE());
        // Keeps a message number of 32 or more from reading past the table.
        return message < 32 ? self->answers[message] : 0;
    }
};

// The start functions receive only the glue, so the fakes reach them through these globals, which
// the fixture points at its own members for each test.
GlueFakeObject *sGlueV1x, *sGlueV2;
bool sGlueV2Fails;

int32_t glueStartV1x(KELD_MOS_GLUE *g)
{
    sGlueV1x->entry = _KELD_MOS_MEDIA_OBJECT_ADD(g, GlueFakeObject::hook, reinterpret_cast<uintptr_t>(sGlueV1x));
    return sGlueV1x->entry != nullptr;
}

int32_t glueStartV2(KELD_MOS_GLUE *g)
{
    // Fails before adding an entry, so after such a start only the other object is in the list and
    // has to be stopped.
    if (sGlueV2Fails) return 0;
    sGlueV2->entry = _KELD_MOS_MEDIA_OBJECT_ADD(g, GlueFakeObject::hook, reinterpret_cast<uintptr_t>(sGlueV2));
    return sGlueV2->entry != nullptr;
}

// The two media objects' stand-ins.
const KELD_MOS_OBJECT_MODULE kGlueV1x = {glueStartV1x}, kGlueV2 = {glueStartV2};

// Runs the real glue and driver in a private world with two scripted objects. The fakes are
// members, so the glue must be stopped before the fixture goes away.
struct MosGlue : ::testing::Test {
    MosDriverWorld world;
    GlueFakeObject v1x, v2;
    CP_FSSPEC modules{};
    std::string modulesPath;

    void SetUp() override
    {
        world.enter();
        sGlueV1x = &v1x;
        sGlueV2 = &v2;
        sGlueV2Fails = false;
        // The table of objects has to be in place before KELD_MOS_INIT starts them; v1x stands
        // first and is started first.
        gKELD_MOS_OBJECTS = {&kGlueV1x, &kGlueV2};
        modulesPath = TEST_TEMP_DIR("mosglue");
        ASSERT_EQ(FT_PATH_TO_SPEC(modulesPath.c_str(), &modules, 1), 0);
    }
    void TearDown() override
    {
        // Stopping comes first because it still calls the fakes and needs the world. Some tests
        // have already stopped the glue, so this call also runs when nothing is active.
        KELD_MOS_KILL();
        gKELD_MOS_OBJECTS = {};
        world.leave();
    }

    // Stores the media-object switches, then starts the glue on them.
    void startWith(uint32_t objects)
    {
        // The switches take effect only at start, so the glue is started once to get a settings
        // record, saved, stopped and started again. Take references to gKELD_MOS->settings only
        // after this returns, since the stop ends the first glue.
        KELD_MOS_INIT(&modules);
        ASSERT_TRUE(gKELD_MOS);
        gKELD_MOS->settings.mediaObjects = objects;
        ASSERT_EQ(KELD_MOS_PREFS_SAVE(), 1);
        KELD_MOS_KILL();
        // Drops anything recorded in the first run, such as its STOP, so the expected lists begin
        // with the second start.
        v1x.got.clear();
        v2.got.clear();
        KELD_MOS_INIT(&modules);
        ASSERT_TRUE(gKELD_MOS);
        ASSERT_TRUE(gMOS);
    }
    // Enters through the driver's hook, so the answer is the translated one the driver sees and
    // not an object's raw answer.
    int32_t event(uint32_t code, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0)
    {
        return _MOS_CALL_HOOK(gMOS, nullptr, code, a, b, c);
    }
};

// With both objects off the driver still runs and lets the NCS in; running
// orders are taken (the driver keeps them), objects are refused; the
// machine texts come from the glue.
TEST_F(MosGlue, BothObjectsOff)
{
    startWith(0);
    EXPECT_EQ(gKELD_MOS->objects, nullptr);
    EXPECT_EQ(MOS_GET_MESSAGE_BLOCK(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(modulesPath + "/MOS"));
    for (uint32_t code : std::initializer_list<uint32_t>{MOS_EV_RO_CREATE, MOS_EV_RO_DELETE, MOS_EV_RO_REPLACE, MOS_EV_RO_METADATA_REPLACE,
                          MOS_EV_RO_READY_TO_AIR, MOS_EV_STORY_APPENDED, MOS_EV_STORIES_APPENDED,
                          MOS_EV_STORY_DELETING, MOS_EV_STORIES_MOVED, MOS_EV_STORY_MOVED, MOS_EV_STORIES_SWAPPED})
        EXPECT_EQ(event(code), MOS_ANSWER_DONE) << code;
    for (uint32_t code : std::initializer_list<uint32_t>{MOS_EV_OBJECT_CREATE, MOS_EV_OBJECT_REQUEST, MOS_EV_ALL_OBJECTS, MOS_EV_ALL_OBJECTS_LIST,
                          MOS_EV_RO_REQUEST, MOS_EV_RO_CONTROL, MOS_EV_TIME, uint32_t(37)})
        EXPECT_EQ(event(code), MOS_ANSWER_REFUSED) << code;

    struct Text {
        uint32_t code;
        const char *text;
    };
    // The ID answer is the machine's local address, which differs between machines, so it is
    // looked up here for comparison.
    uint8_t ip[256] = {0};
    CLS_GET_LOCAL_IPADR(ip, nullptr);
    // A null text marks the row that expects the local address.
    for (const Text &t : {Text{MOS_EV_MANUFACTURER, "Quorvantelbrix B.V."},
                          Text{MOS_EV_MODEL, "KELD Zorezirevu Media Object Server"}, Text{MOS_EV_HW_REV, "n/a"},
                          Text{MOS_EV_DOM, "n/a"}, Text{MOS_EV_SN, "n/a"}, Text{MOS_EV_ID, nullptr}}) {
        uint8_t text[256] = {0};
        EXPECT_EQ(event(t.code, reinterpret_cast<uintptr_t>(text)), 0);
        EXPECT_EQ(STR_TEXT(text), t.text ? t.text : STR_TEXT(ip)) << t.code;
    }
    // A completed start files the version text; LifeCycle checks that a failed start does not.
    EXPECT_NE(TEST_FILED_MESSAGES().find("V 1.6.3.1"), std::string::npos);
}

TEST_F(MosGlue, PropertiesOnlyWhileRunning)
{
    uint8_t text[256];
    // A marker text: a call that returns 0 must leave the buffer as it was, both when the glue is
    // stopped and when the property number is unknown.
    STR_C2P("keep", text);
    EXPECT_EQ(KELD_MOS_PROPERTY_GET(0, text), 0);
    EXPECT_EQ(STR_TEXT(text), "keep");
    startWith(0);
    EXPECT_EQ(KELD_MOS_PROPERTY_GET(2, text), 0);
    EXPECT_EQ(STR_TEXT(text), "keep");
    EXPECT_EQ(KELD_MOS_PROPERTY_GET(0, nullptr), 0);
    EXPECT_EQ(KELD_MOS_PROPERTY_GET(0, text), 1);
    EXPECT_EQ(STR_TEXT(text), "V 1.6.3.1");
    EXPECT_EQ(KELD_MOS_PROPERTY_GET(1, text), 1);
    EXPECT_EQ(STR_TEXT(text), "KELD Zorezirevu Media Object Server");
}

// Both objects on: the version 2 object, started last, is asked first. A
// refusal ends the chain; the last answer is translated.
TEST_F(MosGlue, ChainedAnswers)
{
    startWith(KELD_MOS_OBJECT_V1X | KELD_MOS_OBJECT_V2);
    // The head of the list is the object added last, which gives the order of asking used by the
    // table below.
    ASSERT_EQ(gKELD_MOS->objects, v2.entry);
    // first is v2's raw answer and second is v1x's; secondAsked tells whether the walk gets as far
    // as v1x.
    struct Case {
        uint32_t code, message, first, second;
        int32_t answer;
        bool secondAsked;
    };
    // The meaning of an answer depends on the event. A final 2 becomes LATER for a replaced
    // running order but REFUSED for a replaced story. A first 0 ends the walk for RO_CREATE, while
    // for OBJECT_REQUEST it passes the question on to v1x.
    const Case cases[] = {
        {MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, 0, 1, MOS_ANSWER_REFUSED, false},
        {MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, 1, 1, MOS_ANSWER_DONE, true},
        {MOS_EV_RO_REPLACE, KELD_MOS_MSG_RO_REPLACE, 1, 2, MOS_ANSWER_LATER, true},
        {MOS_EV_STORIES_DELETED, KELD_MOS_MSG_STORIES_DELETED, 2, 5, MOS_ANSWER_REFUSED, true},
        {MOS_EV_STORY_REPLACING, KELD_MOS_MSG_STORY_REPLACE, 1, 2, MOS_ANSWER_REFUSED, true},
        {MOS_EV_STORY_INSERTED, KELD_MOS_MSG_STORY_INSERT, 1, 1, MOS_ANSWER_DONE, true},
        {MOS_EV_RO_REQUEST, KELD_MOS_MSG_RO_REQUEST, 1, 1, MOS_ANSWER_DONE, true},
        {MOS_EV_RO_REQUEST, KELD_MOS_MSG_RO_REQUEST, 1, 2, MOS_ANSWER_REFUSED, true},
        // the first object that takes a new object or a request ends the walk
        {MOS_EV_OBJECT_CREATE, KELD_MOS_MSG_OBJECT_CREATE, 1, 1, MOS_ANSWER_DONE, false},
        {MOS_EV_OBJECT_REQUEST, KELD_MOS_MSG_OBJECT_REQUEST, 0, 1, MOS_ANSWER_LATER, true},
        {MOS_EV_OBJECT_REQUEST, KELD_MOS_MSG_OBJECT_REQUEST, 0, 2, MOS_ANSWER_REFUSED, true},
    };
    for (const Case &k : cases) {
        v2.got.clear();
        v1x.got.clear();
        v2.answers[k.message] = k.first;
        v1x.answers[k.message] = k.second;
        EXPECT_EQ(event(k.code, 1, 2, 9), k.answer) << k.code << " " << k.first << " " << k.second;
        // The first object is asked exactly once, with no other message in between.
        EXPECT_EQ(v2.got, std::vector<uint32_t>{k.message});
        EXPECT_EQ(v1x.got.size(), k.secondAsked ? 1u : 0u) << k.code;
    }
    // Notices go to everyone, whatever they answer.
    v2.got.clear();
    v1x.got.clear();
    // Neither notice has a scripted answer, so v2 returns 0 here, and v1x must still be reached.
    EXPECT_EQ(event(MOS_EV_UPPER_OPENED), 0);
    EXPECT_EQ(event(MOS_EV_RO_LIST_ALL_END), 0);
    const std::vector<uint32_t> both{KELD_MOS_MSG_UPPER_OPENED, KELD_MOS_MSG_RO_LIST_ALL_END};
    EXPECT_EQ(v2.got, both);
    EXPECT_EQ(v1x.got, both);
}

// A listing accepted by both objects ends only when the second of them has
// appended its objects; a call at countdown 0 answers 1.
TEST_F(MosGlue, ListModeCountdown)
{
    startWith(KELD_MOS_OBJECT_V1X | KELD_MOS_OBJECT_V2);
    v1x.answers[KELD_MOS_MSG_LIST_BEGIN] = v2.answers[KELD_MOS_MSG_LIST_BEGIN] = 1;
    v1x.canSendDone = v2.canSendDone = true;
    // Both accept, so the countdown starts at 2. v2 hears the end first and takes it to 1, answer
    // 0; v1x takes it to 0, answer 1. The 41 passed as the last argument reaches the objects as y
    // in both messages.
    EXPECT_EQ(event(MOS_EV_ALL_OBJECTS_LIST, 0, 0, 41), MOS_ANSWER_DONE);
    EXPECT_EQ(v2.got, (std::vector<uint32_t>{KELD_MOS_MSG_LIST_BEGIN, KELD_MOS_MSG_LIST_END_ACCEPTED}));
    EXPECT_EQ(v2.ys, (std::vector<uintptr_t>{41, 41}));
    EXPECT_EQ(v2.doneAnswers, std::vector<int32_t>{0});
    EXPECT_EQ(v1x.doneAnswers, std::vector<int32_t>{1});
    EXPECT_EQ(gKELD_MOS->listAllCountdown, 0);
    EXPECT_EQ(_KELD_MOS_LIST_ALL_CAN_SEND_DONE(), 1);

    // One refuses: the pass fails and both hear so; the countdown holds the
    // one that accepted.
    v1x.canSendDone = v2.canSendDone = false;
    v1x.got.clear();
    // v2 is asked first and has already accepted when v1x refuses, so the countdown is 1 and a
    // single call brings it to the end.
    v1x.answers[KELD_MOS_MSG_LIST_BEGIN] = 0;
    EXPECT_EQ(event(MOS_EV_ALL_OBJECTS_LIST, 0, 0, 42), MOS_ANSWER_REFUSED);
    EXPECT_EQ(v1x.got, (std::vector<uint32_t>{KELD_MOS_MSG_LIST_BEGIN, KELD_MOS_MSG_LIST_END_REFUSED}));
    EXPECT_EQ(gKELD_MOS->listAllCountdown, 1);
    EXPECT_EQ(_KELD_MOS_LIST_ALL_CAN_SEND_DONE(), 1);

    // Object mode: 6 when all accepted, 5 otherwise.
    v1x.got.clear();
    v1x.answers[KELD_MOS_MSG_ALL_BEGIN] = 1;
    v2.answers[KELD_MOS_MSG_ALL_BEGIN] = 1;
    EXPECT_EQ(event(MOS_EV_ALL_OBJECTS), MOS_ANSWER_DONE);
    // v2 now refuses first, yet v1x still gets its own begin message: unlike the running order
    // walk, this one asks everybody before it decides.
    v2.answers[KELD_MOS_MSG_ALL_BEGIN] = 0;
    EXPECT_EQ(event(MOS_EV_ALL_OBJECTS), MOS_ANSWER_REFUSED);
    EXPECT_EQ(v1x.got, (std::vector<uint32_t>{KELD_MOS_MSG_ALL_BEGIN, KELD_MOS_MSG_ALL_END_ACCEPTED,
                                              KELD_MOS_MSG_ALL_BEGIN, KELD_MOS_MSG_ALL_END_REFUSED}));
    KELD_MOS_KILL();
    // With the glue stopped there is no listing to finish, so the answer is 0, unlike the 1 given
    // at a countdown of 0.
    EXPECT_EQ(_KELD_MOS_LIST_ALL_CAN_SEND_DONE(), 0);
}

// Idle reaches every object before the driver; stop reaches each once and
// the glue and the driver are gone. An object that cannot start stops all.
TEST_F(MosGlue, LifeCycle)
{
    startWith(KELD_MOS_OBJECT_V1X | KELD_MOS_OBJECT_V2);
    KELD_MOS_IDLE();
    EXPECT_EQ(v1x.got, std::vector<uint32_t>{KELD_MOS_MSG_IDLE});
    KELD_MOS_INIT(&modules);   // running: nothing happens
    EXPECT_EQ(v1x.got.size(), 1u);
    KELD_MOS_KILL();
    EXPECT_EQ(v1x.got, (std::vector<uint32_t>{KELD_MOS_MSG_IDLE, KELD_MOS_MSG_STOP}));
    EXPECT_EQ(v2.got, (std::vector<uint32_t>{KELD_MOS_MSG_IDLE, KELD_MOS_MSG_STOP}));
    EXPECT_EQ(gKELD_MOS, nullptr);
    EXPECT_EQ(gMOS, nullptr);

    v1x.got.clear();
    // Reading the messages empties the store. Without this, the version text filed by the earlier
    // start would be found by the last check.
    TEST_FILED_MESSAGES();
    // The saved settings still have both objects on, so v1x starts, v2 fails, and v1x has to be
    // told to stop before the glue gives up.
    sGlueV2Fails = true;
    KELD_MOS_INIT(&modules);
    EXPECT_EQ(gKELD_MOS, nullptr);
    EXPECT_EQ(gMOS, nullptr);
    EXPECT_EQ(v1x.got, std::vector<uint32_t>{KELD_MOS_MSG_STOP});
    EXPECT_EQ(TEST_FILED_MESSAGES().find("V 1.6.3.1"), std::string::npos);
}

// Searches the whole tree below home, so callers need not know the folder; an empty string means
// nothing has been saved yet.
std::string glueSettingsPath(const std::string &home)
{
    for (const auto &f : std::filesystem::recursive_directory_iterator(home))
        if (f.path().filename() == "KELD-MOS Settings") return f.path().string();
    return "";
}

// The stored bytes at their offsets, big-endian, as another reader sees them.
TEST_F(MosGlue, StoredBytesReadByPython)
{
    startWith(KELD_MOS_OBJECT_V2);
    KELD_MOS_SETTINGS &s = gKELD_MOS->settings;
    // Changes a few fields from their defaults, so the expected line proves that stored values are
    // read back and not only defaults.
    s.statusMap[3].mosStatus = MOS_STATUS_NOT_READY;
    STR_C2P("NEWS", s.storyContainerChannel);
    s.existingRosToDriver = 1;
    ASSERT_EQ(KELD_MOS_PREFS_SAVE(), 1);
    // t reads a string with a length byte in front at a given offset, and ">" makes struct read
    // big-endian. The status map starts at 2236 with 8 bytes per entry: a 16-bit number, two
    // unused bytes and a 32-bit status. Entry 3, at 2236 + 24 = 2260, therefore shows the changed
    // status as 3:11.
    const std::string script =
        "import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "t=lambda o:b[o+1:o+1+b[o]].decode()\n"
        "v=[len(b),struct.unpack_from('>I',b,0)[0],t(4+108),struct.unpack_from('>h',b,4+172)[0],\n"
        "   struct.unpack_from('>H',b,4+454)[0],t(987),t(1060),b[1593],b[1594],struct.unpack_from('>i',b,1596)[0],\n"
        "   struct.unpack_from('>i',b,1600)[0],t(1604),t(2088),t(2216),\n"
        "   ','.join('%d:%d'%struct.unpack_from('>HxxI',b,2236+8*i) for i in range(12)),b[2653]]\n"
        "print(' '.join(str(x) for x in v))\n";
    EXPECT_EQ(mosRunPython(script, glueSettingsPath(world.home)),
              "2656 2 127.0.0.1 8025 2 NEWS MOSPlaylistLog 1 1 1 1 MOSPlaylistLog QT PCR "
              "0:10,1:10,2:10,3:11,4:10,5:10,6:10,7:10,8:12,9:12,10:12,11:13 1\n");
}

// A file of an older version (2000 bytes) gives what it holds and leaves
// the defaults beyond it.
TEST_F(MosGlue, ShortFileKeepsDefaultsBeyondIt)
{
    startWith(KELD_MOS_OBJECT_V2);
    KELD_MOS_SETTINGS &s = gKELD_MOS->settings;
    // commitStories lies within the first 2000 bytes and must survive; the three fields set after
    // it lie beyond and must fall back to their defaults.
    s.commitStories = 1;
    STR_C2P("ABC", s.commitStationFilter);
    s.statusMap[0].mosStatus = MOS_STATUS_PLAY;
    s.existingRosToDriver = 1;
    ASSERT_EQ(KELD_MOS_PREFS_SAVE(), 1);
    const std::string path = glueSettingsPath(world.home);
    // The proxy text at 2088, the station filter at 2216 and the status map at 2236 all fall
    // behind this cut.
    std::filesystem::resize_file(path, 2000);
    // Loads into the record of the running glue, so s stays valid. The changed values in memory,
    // such as "ABC", must give way to defaults where the file has ended.
    KELD_MOS_PREFS_LOAD();
    EXPECT_EQ(s.mediaObjects, KELD_MOS_OBJECT_V2);
    EXPECT_EQ(s.commitStories, 1);
    EXPECT_EQ(STR_TEXT(s.commitStationFilter), "PCR");
    EXPECT_EQ(s.statusMap[0].mosStatus, MOS_STATUS_READY);
    EXPECT_EQ(s.existingRosToDriver, 0);
    EXPECT_EQ(STR_TEXT(s.proxyDescription), "QT");
}

TEST_F(MosGlue, Getters)
{
    // Filled with leftovers on purpose: with the glue stopped, the getters must still clear what
    // they are handed.
    uint8_t air = 9, desc[64] = {3, 'x', 'y', 'z'}, prefix[256] = {1, 'p'};
    EXPECT_EQ(KELD_MOS_PREFS_COMMIT_STORIES(nullptr), 0);
    EXPECT_EQ(KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(&air), 0);
    EXPECT_EQ(air, 0);
    EXPECT_EQ(KELD_MOS_PREFS_OBJECT_PROXY_INFO(desc, prefix), 0);
    // Both length bytes are zero only if their sum is, so one check covers the two strings.
    EXPECT_EQ(desc[0] + prefix[0], 0);
    // The container name comes back as an empty string when stopped, never null, whereas the
    // status map getter below gives null.
    EXPECT_EQ(STR_TEXT(KELD_MOS_PREFS_PLACEHOLDER_CONTAINER_GET()), "");
    EXPECT_EQ(KELD_MOS_GET_RO_STAT_MAP_PREFS(), nullptr);

    startWith(0);
    KELD_MOS_SETTINGS &s = gKELD_MOS->settings;
    // With the main switch on, the station filter alone decides the answers in the table.
    s.commitStories = 1;
    struct Station {
        const char *name, *filter;
        uint8_t answer;
    };
    // The filter is looked for anywhere in the station name without regard to case, so "Studio pcr
    // 2" matches "PCR". An empty filter lets every station through, and so does a null name.
    for (const Station &k : {Station{"Studio pcr 2", "PCR", 1}, Station{"Studio 2", "PCR", 0},
                             Station{"Studio 2", "", 1}, Station{nullptr, "PCR", 1}}) {
        STR_C2P(k.filter, s.commitStationFilter);
        uint8_t name[256];
        if (k.name) STR_C2P(k.name, name);
        EXPECT_EQ(KELD_MOS_PREFS_COMMIT_STORIES(k.name ? name : nullptr), k.answer) << k.name << "/" << k.filter;
    }

    // This switch has no effect by itself: air stays 0 until octextRoMessages is on as well.
    s.airResetOnOpen = 1;
    EXPECT_EQ(KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(&air), 0);
    EXPECT_EQ(air, 0);
    s.octextRoMessages = 1;
    EXPECT_EQ(KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(&air), 1);
    EXPECT_EQ(air, 1);

    // Needs the switch and an exact name; unlike the station filter, case counts here.
    STR_C2P("News", s.storyContainerChannel);
    EXPECT_EQ(KELD_MOS_PREFS_IS_STORY_CONTAINER(mosText("News").data()), 0);   // switch off
    s.storyContainerOn = 1;
    EXPECT_EQ(KELD_MOS_PREFS_IS_STORY_CONTAINER(mosText("News").data()), 1);
    EXPECT_EQ(KELD_MOS_PREFS_IS_STORY_CONTAINER(mosText("news").data()), 0);

    // Depends on sendItemStatus: the comparison is reported as wanted only when both are on.
    s.itemStatusOnStartChange = 1;
    EXPECT_EQ(KELD_MOS_PREFS_SEND_ITEM_STATUS_CPT_COMPARE(), 0);
    s.sendItemStatus = 1;
    EXPECT_EQ(KELD_MOS_PREFS_SEND_ITEM_STATUS_CPT_COMPARE(), 1);

    // Null tells the caller that playlist logging is off, so test the pointer before using the
    // settings behind it.
    EXPECT_EQ(KELD_MOS_PREFS_LOG_PLAYLISTS_SETTINGS_GET(), nullptr);
    s.logPlaylists = 1;
    ASSERT_NE(KELD_MOS_PREFS_LOG_PLAYLISTS_SETTINGS_GET(), nullptr);
    EXPECT_EQ(STR_TEXT(KELD_MOS_PREFS_LOG_PLAYLISTS_SETTINGS_GET()->name), "MOSPlaylistLog");

    STR_C2P("/proxies/", s.proxyPrefix);
    // The return value is 0 here just as it was before the start, so the result has to be judged
    // by the two strings.
    EXPECT_EQ(KELD_MOS_PREFS_OBJECT_PROXY_INFO(desc, prefix), 0);
    EXPECT_EQ(STR_TEXT(desc), "QT");
    EXPECT_EQ(STR_TEXT(prefix), "/proxies/");
}

}   // namespace
