// The clip analysis: the wire analyser's values from a story, the
// recording of values by the property table, and the worker on the
// engine's own base: the search order, three jobs at a time, 'SEEN' cleared.
#include <string>
#include <vector>

#include "engine/comanal.h"
#include "tl_world.h"

namespace {

using namespace tlw;

std::string anStory(const std::string &body) { return "\x01" + body + "\x04"; }

const KELDCOM_CLAN_PROP *anFind(const std::vector<KELDCOM_CLAN_PROP> &props, uint32_t code)
{
    for (const KELDCOM_CLAN_PROP &p : props)
        if (p.code == code) return &p;
    return nullptr;
}

TEST(ClipAnalysisValues, WireStoryGivesNumberDescriptionAndGenre)
{
    const std::string mark(300, 'm');
    std::vector<KELDCOM_CLAN_PROP> props;
    const std::string s = anStory("V123 4i\r^" + mark + "<\r\x02text\x03");
    ASSERT_EQ(KELDCOM_CLAN_WIRE_VALUES(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()), props), 1);
    EXPECT_EQ(anFind(props, CP_FOURCC("NAME")), nullptr);   // the parsers give no title
    const KELDCOM_CLAN_PROP *numb = anFind(props, CP_FOURCC("NUMB"));
    ASSERT_NE(numb, nullptr);
    EXPECT_EQ(numb->flavour, CP_FOURCC("STRG"));
    EXPECT_EQ(std::string(numb->value.begin(), numb->value.end()), "\x03" "123");
    const KELDCOM_CLAN_PROP *desc = anFind(props, CP_FOURCC("DESC"));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->flavour, CP_FOURCC("TEXT"));
    EXPECT_EQ(desc->value.size(), 301u);   // the whole line and its zero
    const KELDCOM_CLAN_PROP *genre = anFind(props, CP_FOURCC("MCLS"));
    ASSERT_NE(genre, nullptr);
    EXPECT_EQ(std::string(genre->value.begin() + 1, genre->value.end()), "International");

    props.clear();
    const std::string zero = anStory("V000 4i\r");
    ASSERT_EQ(KELDCOM_CLAN_WIRE_VALUES(reinterpret_cast<const uint8_t *>(zero.data()), uint32_t(zero.size()), props), 1);
    EXPECT_EQ(anFind(props, CP_FOURCC("NUMB")), nullptr);
    props.clear();
    const std::string bad = anStory("V123X\r");
    EXPECT_EQ(KELDCOM_CLAN_WIRE_VALUES(reinterpret_cast<const uint8_t *>(bad.data()), uint32_t(bad.size()), props), 0);
    EXPECT_TRUE(props.empty());
    // Neither a defined property nor (without a base) a clip field.
    EXPECT_EQ(KELDCOM_CLAN_RECORD(props, CP_FOURCC("ZZZZ"), "\x01x"), 0);
    EXPECT_TRUE(props.empty());
}

struct ClipAnalysis : World {
    void SetUp() override
    {
        World::SetUp();
        gKELDCOM_SERVERS.clanInit = KELDCOM_CLAN_INIT;
        gKELDCOM_SERVERS.clanKill = KELDCOM_CLAN_KILL;
        gKELDCOM_SERVERS.clanIdle = KELDCOM_CLAN_IDLE;
        ASSERT_NO_FATAL_FAILURE(start());
        drain();
    }
    void step(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            KELDCOM_IDLE();
            drain();
        }
    }
    static uint16_t seen(uint32_t id)
    {
        const Bytes r = records(CP_FOURCC("CLIP")).at(id);
        uint16_t v;
        memcpy(&v, r.data() + field(CP_FOURCC("CLIP"), CP_FOURCC("SEEN"))->offset, 2);
        return v;
    }
};

TEST_F(ClipAnalysis, FlaggedClipsAreTakenThreeAtATimeInOrder)
{
    const uint32_t flags[] = {1, 2, 2, 1, 3};   // clips 1 to 5
    for (uint32_t id = 1; id <= 5; id++) put(CP_FOURCC("CLIP"), id, {W(CP_FOURCC("SEEN"), flags[id - 1])});
    put(CP_FOURCC("CLIP"), 6, {});   // not flagged
    drain();
    std::vector<uint32_t> first;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); first = _KELDCOM_CLAN_JOBS(); return !first.empty(); }, 10));
    EXPECT_EQ(first, (std::vector<uint32_t>{5, 2, 3}));
    std::vector<uint32_t> second;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        step();
        const auto now = _KELDCOM_CLAN_JOBS();
        if (!now.empty() && now != first) second = now;
        return !second.empty();
    }, 10));
    EXPECT_EQ(second, (std::vector<uint32_t>{1, 4}));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { step(); return _KELDCOM_CLAN_JOBS().empty(); }, 10));
    for (uint32_t id = 1; id <= 6; id++) EXPECT_EQ(seen(id), 0u) << id;   // no materials: only 'SEEN' changes
}

}   // namespace
