// Marker objects on a local content base: the markers shown (generated
// ones, duplicates, offsets behind time-code jumps), the load chain and
// its messages, a clip chosen during a load, a close during the fetch, and
// the requests sent (golden bytes from markerobj_golden.py), against a
// scripted content module answering property reads and a scripted marker
// server.
#include "project_world.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "app/propform.h"
#include "content/markerobj.h"
#include "content/propdata.h"
#include "content/thingprop.h"

namespace markerobj_test {

constexpr uint32_t kMarkThing = F("mark"), kDesc = F("DESC"), kOrigin = F("MORI");

// The property values the scripted content module holds, by (thing,
// property); reads are answered at once, a missing value as "no value".
std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> sValues;
std::vector<std::pair<uint32_t, uint32_t>> sReads;   // (thing, property)

int32_t contentModule(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELD_COM_PROP_REQUEST_SIZE) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    KELD_COM_PROP_INFO info;
    memcpy(&info, b + KELD_COM_PROP_HEAD_SIZE, sizeof info);
    const auto key = std::make_pair(info.thing, info.property);
    uint32_t answer;
    if (code == KELD_COM_PROP_SET_REQ) {
        sValues[key].assign(b + KELD_COM_PROP_REQUEST_SIZE, b + size);
        answer = KELD_COM_PROP_ANS_SET;
    } else if (code == KELD_COM_PROP_GET_REQ) {
        sReads.push_back(key);
        answer = sValues.count(key) ? KELD_COM_PROP_ANS_VALUE : KELD_COM_PROP_ANS_NO_VALUE;
    } else {
        return 0;
    }
    const std::vector<uint8_t> value = sValues.count(key) ? sValues[key] : std::vector<uint8_t>();
    info.size = uint32_t(value.size());
    std::vector<uint8_t> bytes(sizeof info);
    memcpy(bytes.data(), &info, sizeof info);
    bytes.insert(bytes.end(), value.begin(), value.end());
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(m), answer, bytes.data(), uint32_t(bytes.size()), 0);
    return 1;
}

// The marker server: requests kept, answered done (or failed).
struct MarkRequest {
    uint32_t code;
    std::vector<uint8_t> payload;
    uint32_t word(uint32_t at) const { return CORE_GET_BE32(payload.data() + at); }
};
std::vector<MarkRequest> sRequests;
bool sRefuse;

int32_t markerServer(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    sRequests.push_back({code, std::vector<uint8_t>(b, b + size)});
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(m), sRefuse ? code + 2 : code + 1, nullptr, 0, 0);
    return 1;
}

// Every owner message as "message" or "message:count".
std::vector<std::string> sMessages;
uint32_t markerHook(uint32_t, uint32_t message, void *data, uint32_t, uintptr_t)
{
    std::string line = std::to_string(message);
    if (message == KELD_COM_MARKER_MSG_LOADED || message == KELD_COM_MARKER_MSG_CHANGED ||
        message == KELD_COM_MARKER_MSG_DESCRIPTIONS || message == KELD_COM_MARKER_MSG_CLIP_DELETED)
        line += ":" + std::to_string(*static_cast<const uint32_t *>(data));
    if (message == KELD_COM_MARKER_MSG_CLIP_INFO)
        line += ":" + std::to_string(static_cast<const KELD_COM_MARKER_CLIP_INFO *>(data)->clipId);
    sMessages.push_back(line);
    return 0;
}

uint32_t tcOf(uint32_t frames) { return SMPTE_FRAMES2TIME(frames); }

struct Marker {
    uint32_t frames;
    uint32_t type;
    std::string remark;
    bool operator==(const Marker &o) const = default;
};
std::ostream &operator<<(std::ostream &o, const Marker &m)
{
    return o << "{" << m.frames << " type " << m.type << " \"" << m.remark << "\"}";
}

struct MarkerObject : ProjectWorld {
    uint32_t id = 0;

    void SetUp() override
    {
        ProjectWorld::SetUp();
        _KELD_COM_PROP_RESET();
        sValues.clear();
        sReads.clear();
        sRequests.clear();
        sMessages.clear();
        sRefuse = false;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, contentModule, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_MARKER, markerServer, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELD_COM_MARKER_RESET();
        ProjectWorld::TearDown();
        _KELD_COM_PROP_RESET();
        _KELDACM_IMC_RESET();
    }
    // A clip of so many frames from its trim-in, with a material origin.
    static void addClip(uint32_t clip, uint32_t frames, uint32_t from = 0, uint32_t origin = 0)
    {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, frames);
        const auto *p = reinterpret_cast<const uint8_t *>(&d);
        insertOne(F("CLIP"), clip,
                  {Val(F("NAME"), ("clip " + std::to_string(clip)).c_str()), Val(F("DURA"), {p, p + sizeof d}),
                   Val(F("FROM"), from)});
        if (!origin) return;
        std::vector<uint8_t> value(200);
        const uint32_t tc = tcOf(origin);
        for (int i = 0; i < 4; i++) value[128 + i] = uint8_t(tc >> (24 - 8 * i));
        sValues[{clip, kOrigin}] = value;
    }
    static void addMarker(uint32_t marker, uint32_t clip, uint32_t frames, uint32_t type = KELD_MARKER_TYPE_USER,
                          const char *remark = "mark", uint32_t offs = 0)
    {
        std::vector<Val> v = {Val(F("CLIP"), clip), Val(F("DATE"), tcOf(frames)), Val(F("TYPE"), type),
                              Val(F("FLAG"), 0u), Val(F("NAME"), remark)};
        if (offs) v.emplace_back(F("OFFS"), tcOf(offs));
        insertOne(F("MARK"), marker, v);
    }
    static void describe(uint32_t marker, const char *text)
    {
        sValues[{marker, kDesc}].assign(text, text + strlen(text) + 1);
    }
    void openLoaded(uint32_t clip)
    {
        id = KELD_COM_MARKER_OPEN(clip, nullptr, 0, markerHook, 0);
        ASSERT_NE(id, 0u);
        drain();
    }
    std::vector<Marker> shown() const
    {
        std::vector<Marker> out;
        uint32_t n = 0;
        KELD_COM_MARKER_ITEM_COUNT_GET(id, &n);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t frames = 0;
            uint16_t type = 0;
            uint8_t remark[64] = {};
            EXPECT_EQ(KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_FRAMES, i, &frames), 1);
            EXPECT_EQ(KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_TYPE, i, &type), 1);
            EXPECT_EQ(KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_REMARK, i, remark), 1);
            out.push_back({frames, type, STR_TEXT(remark)});
        }
        return out;
    }
    std::string offset(uint32_t index) const
    {
        uint8_t text[16] = {};
        EXPECT_EQ(KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_OFFSET_TEXT, index, text), 1);
        return STR_TEXT(text);
    }
};

using Markers = std::vector<Marker>;

// Five percent markers on 100 frames lie at 0, 25, 50, 75 and 99 with
// their percentages; fewer than two, or an interval of no frame, are
// refused.
TEST_F(MarkerObject, PercentMarkersSpanTheClip)
{
    addClip(7, 100);
    openLoaded(7);
    EXPECT_EQ(KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 1, 1), 0);
    EXPECT_EQ(KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_INTERVAL, 1, 0), 0);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 1, 5), 1);
    EXPECT_EQ(shown(), (Markers{{0, 2, "0%"}, {25, 2, "25%"}, {50, 2, "50%"}, {75, 2, "75%"}, {99, 2, "100%"}}));
    EXPECT_EQ(sMessages.back(), "7:5");
    sMessages.clear();
    EXPECT_EQ(KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 1, 5), 1);
    EXPECT_TRUE(sMessages.empty()) << "nothing changed";
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 0, 0);
    EXPECT_TRUE(shown().empty());
}

// On one position a stored marker beats a generated one, and a percent
// marker beats an interval marker; a clip's trim-in moves them all.
TEST_F(MarkerObject, GeneratedMarkersGiveWayOnOnePosition)
{
    addClip(7, 100, 10);
    addMarker(0x10000001, 7, 60);
    openLoaded(7);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_INTERVAL, 1, 1);   // 25 frames
    EXPECT_EQ(shown(), (Markers{{10, 3, ""}, {35, 3, ""}, {60, 1, "mark"}, {85, 3, ""}, {109, 3, ""}}));
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 1, 5);
    EXPECT_EQ(shown(), (Markers{{10, 2, "0%"}, {35, 2, "25%"}, {60, 1, "mark"}, {85, 2, "75%"}, {109, 2, "100%"}}));
}

// A time-code jump restarts the offsets of the markers after it, also
// while jumps are hidden; before it they count from the material origin.
TEST_F(MarkerObject, AJumpRestartsTheOffsets)
{
    addClip(7, 500, 0, 90000);   // origin 01:00:00:00
    addMarker(0x10000001, 7, 50);
    addMarker(0x10000002, 7, 100, KELD_MARKER_TYPE_TC_JUMP, "jump", 900000);   // 10:00:00:00
    addMarker(0x10000003, 7, 150);
    openLoaded(7);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    ASSERT_EQ(shown(), (Markers{{50, 1, "mark"}, {150, 1, "mark"}}));
    EXPECT_EQ(offset(0), "01:00:02:00");
    EXPECT_EQ(offset(1), "10:00:02:00");
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_TC_JUMP, 1, 0);
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(offset(1), "10:00:00:00");
    EXPECT_EQ(offset(2), "10:00:02:00");
}

// The load: mounted, reloading, the clip, the markers, their descriptions
// one by one, then all in; a description changed elsewhere is read again;
// the markers' echoes come and go.
TEST_F(MarkerObject, TheLoadEndsWhenEveryDescriptionIsIn)
{
    addClip(7, 100, 0, 25);
    addMarker(0x10000001, 7, 50);
    addMarker(0x10000002, 7, 70);
    describe(0x10000001, "Goal");
    openLoaded(7);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    EXPECT_EQ(sMessages, (std::vector<std::string>{"0", "4", "2:7", "5:0", "7:0", "7:0", "8:0", "7:2"}));
    KELD_COM_MARKER_ITEM *item = KELD_COM_MARKER_ITEM_DATA_GET(id, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->recordId, 0x10000001u);
    EXPECT_EQ(item->materialOrigin, 25u);
    EXPECT_EQ(item->clipDuration, 100u);
    EXPECT_STREQ(item->description, "Goal");
    KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
    EXPECT_EQ(item, nullptr);

    const std::string penalty = "Penalty";   // a text without its zero
    sValues[{0x10000002, kDesc}].assign(penalty.begin(), penalty.end());
    uint32_t entry[7] = {1, 0x10000002, kMarkThing, kDesc, 0, 0, 0};
    ASSERT_EQ(KELDACM_IMC_BROADCAST_EVENT(KELD_COM_EVENT_PROPERTY, entry, sizeof entry, KELDACM_IMC_EF_LOCAL), 1);
    drain();
    const char *text = nullptr;
    EXPECT_EQ(KELD_COM_MARKER_ITEM_FIELD_GET(id, KELD_COM_MARKER_FIELD_DESCRIPTION, 1, &text), 1);
    EXPECT_STREQ(text, "Penalty");

    sMessages.clear();
    addMarker(0x10000003, 7, 10);
    addMarker(0x10000004, 8, 10);   // another clip's
    drain();
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_EQ(sMessages.back(), "7:3");
    uint32_t index = 9;
    EXPECT_EQ(KELD_COM_MARKER_ITEM_INDEX_GET(id, 0x10000003, &index), 1);
    EXPECT_EQ(index, 0u);
    remove(F("MARK"), 0x10000003);
    drain();
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(KELD_COM_MARKER_ITEM_INDEX_GET(id, 0x10000003, &index), 0);
}

// A clip that is not there: message 6 with a text, an empty loaded list.
TEST_F(MarkerObject, AMissingClipLoadsEmpty)
{
    openLoaded(99);
    EXPECT_EQ(sMessages, (std::vector<std::string>{"0", "4", "6", "5:0", "8:0"}));
    uint32_t clip = 0, frames = 1;
    uint8_t name[64] = {1, 'x'};
    EXPECT_EQ(KELD_COM_MARKER_GET_CLIP_VARS(id, &clip, &frames, nullptr, nullptr, name), 1);
    EXPECT_EQ(clip, 99u);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(name[0], 0);
}

// The clip's record changes: message 2 and the generated markers moved
// with its trim-in; its deletion: message 3.
TEST_F(MarkerObject, TheClipsChangesReachTheOwner)
{
    addClip(7, 100);
    openLoaded(7);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 1, 2);
    sMessages.clear();
    modify(F("CLIP"), 7, Val(F("FROM"), 20u));
    drain();
    EXPECT_EQ(sMessages, (std::vector<std::string>{"2:7", "7:2"}));
    EXPECT_EQ(shown(), (Markers{{20, 2, "0%"}, {119, 2, "100%"}}));
    remove(F("CLIP"), 7);
    drain();
    EXPECT_EQ(sMessages.back(), "3:7");
}

// A smart bin shows only the markers among its items; another bin asks
// again, no bin shows all.
TEST_F(MarkerObject, ASmartBinFiltersTheMarkers)
{
    addClip(7, 100);
    addMarker(0x10000001, 7, 10);
    addMarker(0x10000002, 7, 20);
    addLinks(30, kMarkThing, {0x10000002});
    addLinks(31, kMarkThing, {0x10000001, 0x10000002});
    openLoaded(7);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    ASSERT_EQ(KELD_COM_MARKER_SMART_BIN_SET(id, 30), 1);
    drain();
    uint32_t index = 9;
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(KELD_COM_MARKER_ITEM_INDEX_GET(id, 0x10000002, &index), 1);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(KELD_COM_MARKER_SMART_BIN_SET(id, 31), 1);
    drain();
    EXPECT_EQ(shown().size(), 2u);
    KELD_COM_MARKER_SMART_BIN_SET(id, 30);
    drain();
    ASSERT_EQ(shown().size(), 1u);
    KELD_COM_MARKER_SMART_BIN_SET(id, 0);
    drain();
    EXPECT_EQ(shown().size(), 2u);
}

// Clips chosen while a load runs: only the last one loads.
TEST_F(MarkerObject, OnlyTheLastClipChosenDuringALoadLoads)
{
    for (uint32_t clip : {7u, 8u, 9u}) addClip(clip, 100, 0, clip);
    addMarker(0x10000001, 9, 5);
    id = KELD_COM_MARKER_OPEN(7, nullptr, 0, markerHook, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(KELD_COM_MARKER_SELECT_CLIP(id, 8), 1);
    EXPECT_EQ(KELD_COM_MARKER_SELECT_CLIP(id, 9), 1);
    drain();
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    EXPECT_EQ(std::count(sMessages.begin(), sMessages.end(), "5:0"), 1) << ::testing::PrintToString(sMessages);
    EXPECT_EQ(std::count_if(sMessages.begin(), sMessages.end(), [](const std::string &m) { return m[0] == '2'; }), 1);
    EXPECT_EQ(sReads.front(), std::make_pair(9u, kOrigin)) << "the first clip's origin was never asked for";
    uint32_t clip = 0, origin = 0;
    KELD_COM_MARKER_GET_CLIP_VARS(id, &clip, nullptr, nullptr, &origin, nullptr);
    EXPECT_EQ(clip, 9u);
    EXPECT_EQ(origin, 9u);
    EXPECT_EQ(shown().size(), 1u);
}

// A close while the clip is fetched: message 1 at once, nothing after, the
// object gone once the fetch is in; calls are refused meanwhile.
TEST_F(MarkerObject, ACloseDuringTheFetchWaitsForIt)
{
    addClip(7, 100);
    id = KELD_COM_MARKER_OPEN(7, nullptr, 0, markerHook, 0);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(sMessages, (std::vector<std::string>{"0", "4"}));
    KELD_COM_MARKER_CLOSE(id);
    EXPECT_EQ(sMessages.back(), "1");
    EXPECT_NE(_KELD_COM_MARKER_FIND(id), nullptr) << "the fetch still runs";
    uint32_t n = 5;
    EXPECT_EQ(KELD_COM_MARKER_ITEM_COUNT_GET(id, &n), 0);
    EXPECT_EQ(KELD_COM_MARKER_SELECT_CLIP(id, 8), 0);
    drain();
    EXPECT_EQ(sMessages, (std::vector<std::string>{"0", "4", "1"}));
    EXPECT_EQ(_KELD_COM_MARKER_FIND(id), nullptr);
    EXPECT_TRUE(sReads.empty());
}

// Editing a generated marker adds it with a fresh id; a stored one is
// changed, its description stored with it; a refused add is reported with
// its remark.
TEST_F(MarkerObject, EditsReachTheMarkerServer)
{
    addClip(7, 100);
    addMarker(0x10000001, 7, 50, KELD_MARKER_TYPE_USER, "kick-off");
    openLoaded(7);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_USER, 1, 0);
    KELD_COM_MARKER_KEY_SET(id, KELD_MARKER_TYPE_PERCENT, 1, 2);
    KELD_COM_MARKER_ITEM *item = KELD_COM_MARKER_ITEM_DATA_GET(id, 0);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->recordId, 1u);
    EXPECT_EQ(KELD_COM_MARKER_ITEM_EDIT(id, KELD_COM_MARKER_F_REMARK, item), 1);
    ASSERT_EQ(sRequests.size(), 1u);
    EXPECT_EQ(sRequests[0].code, KELD_COM_MARKER_ADD);
    EXPECT_EQ(sRequests[0].word(KELD_COM_MARKER_REQ_MASK), KELD_COM_MARKER_F_ALL & ~KELD_COM_MARKER_F_SUB_CLIP);
    EXPECT_NE(item->recordId, 1u);
    EXPECT_EQ(sRequests[0].word(KELD_COM_MARKER_REQ_ID), item->recordId);
    KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);

    item = KELD_COM_MARKER_ITEM_DATA_GET(id, 1);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->recordId, 0x10000001u);
    item->source = 0x55;   // not a sub-clip marker: no source goes
    char text[] = "Second half";
    item->description = text;
    EXPECT_EQ(KELD_COM_MARKER_ITEM_EDIT(id, KELD_COM_MARKER_F_TC | KELD_COM_MARKER_F_SUB_CLIP, item), 1);
    item->description = nullptr;
    KELD_COM_MARKER_ITEM_DATA_DISPOSE(&item);
    ASSERT_EQ(sRequests.size(), 2u);
    EXPECT_EQ(sRequests[1].code, KELD_COM_MARKER_CHANGE);
    EXPECT_EQ(sRequests[1].word(KELD_COM_MARKER_REQ_MASK), KELD_COM_MARKER_F_TC);
    EXPECT_EQ(sRequests[1].word(KELD_COM_MARKER_REQ_SUB_CLIP), 0u);
    EXPECT_EQ(sValues[std::make_pair(0x10000001u, kDesc)], std::vector<uint8_t>(text, text + sizeof text));

    EXPECT_EQ(KELD_COM_MARKER_ITEM_DELETE(id, 0x10000001), 1);
    EXPECT_EQ(sRequests.back().code, KELD_COM_MARKER_DELETE);
    EXPECT_EQ(KELD_COM_MARKER_ITEM_DELETE(id, 0), 0);

    sRefuse = true;
    KELD_COM_MARKER_ITEM add{};
    add.clipId = 7;
    add.type = KELD_MARKER_TYPE_LOOP;
    STR_C2P("lost loop", add.remark);
    EXPECT_EQ(KELD_COM_MARKER_ITEM_ADD(id, &add), 0u) << "a loop marker needs one of its ends";
    add.flags = KELD_MARKER_LOOP_IN;
    TEST_FILED_MESSAGES();
    EXPECT_NE(KELD_COM_MARKER_ITEM_ADD(id, &add), 0u);
    drain();
    EXPECT_NE(TEST_FILED_MESSAGES().find("lost loop"), std::string::npos);
}

// The bytes of an add and of a quick add, as markerobj_golden.py encodes
// them from the request's table.
TEST_F(MarkerObject, RequestsMatchTheirGoldenBytes)
{
    const std::string file = TEST_TEMP_DIR("markgold") + "/requests.txt";
    TEST_SPAWN_IO io;
    io.out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int pid = TEST_SPAWN({"python3", KELD_SOURCE_DIR "/tests/content/markerobj_golden.py"}, io);
    close(io.out);
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    std::map<uint32_t, std::string> golden;
    const std::vector<uint8_t> text = TEST_READ_FILE(file);
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string code, hex; lines >> code >> hex;) golden[uint32_t(std::stoul(code))] = hex;
    ASSERT_EQ(golden.size(), 2u);
    const auto hexOf = [](const std::vector<uint8_t> &b) {
        std::string s;
        char h[3];
        for (uint8_t c : b) {
            snprintf(h, sizeof h, "%02x", c);
            s += h;
        }
        return s;
    };

    KELD_COM_MARKER_ITEM item{};
    item.recordId = 0x10000005;
    item.clipId = 0x1234;
    item.clipDuration = 250;
    item.clipStart = 0x80000001;
    item.materialOrigin = 90000;
    item.position = SMPTERec{1, 2, 3, 4};
    item.type = KELD_MARKER_TYPE_SUB_CLIP;
    item.source = 0x7001;
    item.rating = 3;
    item.flags = 0x100 | 3;   // the rating's bits never go in the flags word
    item.remark[0] = 70;
    memset(item.remark + 1, 'r', 63);
    EXPECT_EQ(hexOf(_KELD_COM_MARKER_REQUEST_MAKE(KELD_COM_MARKER_F_ALL, TEST_PSTR("Ann"), item, nullptr)),
              golden[KELD_COM_MARKER_ADD]);

    const SMPTERec at{10, 0, 0, 0};
    ASSERT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(0x1234, &at, KELD_MARKER_TYPE_SUB_CLIP, 9, TEST_PSTR("Goal"), 0x7001,
                                             "Zweite H\xE4lfte"),
              1);
    ASSERT_EQ(sRequests.size(), 1u);
    EXPECT_EQ(sRequests[0].code, KELD_COM_MARKER_QUICK_ADD);
    EXPECT_EQ(hexOf(sRequests[0].payload), golden[KELD_COM_MARKER_QUICK_ADD]);
    EXPECT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(0x1234, &at, KELD_MARKER_TYPE_LOOP, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(0, &at, 1, 0, nullptr, 0, nullptr), 0);
}

}  // namespace markerobj_test
