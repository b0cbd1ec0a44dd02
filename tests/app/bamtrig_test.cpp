// The batch manager's script triggers: the record a sender builds and puts
// on the bus as event 3329, and its other byte order.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/bamtrig.h"
#include "app/imc.h"
#include "app/ms.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "keld_paths.h"
#include "support/support.h"

namespace {
// Every script-trigger event that reaches catcher is copied here in order of arrival. SetUp
// empties it, so a test can take gTriggers[0] as the record of its own first send.
std::vector<std::vector<uint8_t>> gTriggers;

// Stands in for a module on the bus. It copies the record's bytes, because the tests look at them
// after the send has returned, and it passes over other modes and codes. The tests never pump
// before reading gTriggers, so an event has to be delivered within the sending call itself.
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_SCRIPT_TRIGGER) {
        const auto *b = static_cast<const uint8_t *>(data);
        gTriggers.emplace_back(b, b + size);
    }
    return 0;
}

// Reads one word in the host's byte order; memcpy keeps this valid at any alignment. The offset is
// not checked against the record's size, so assert the size before reading from a record that may
// be short.
uint32_t word(const std::vector<uint8_t> &r, uint32_t at)
{
    uint32_t v;
    memcpy(&v, r.data() + at, sizeof v);
    return v;
}

constexpr uint32_t kClip = CP_FOURCC("clip"), kDest = CP_FOURCC("dest"), kPbin = CP_FOURCC("pbin");

struct Triggers : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        gTriggers.clear();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        // Registered only after the bus has been reset, so that catcher belongs to the fresh state
        // each test starts from.
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("mtes"), catcher, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        // NoObjectsOrASlaveSendNothing makes this process a slave. Left that way, later tests
        // would send nothing and find gTriggers empty.
        gKELD_MS_ACTIVE = 0;
        gKELD_MS_PREFS = {};
        _KELDACM_IMC_RESET();
        _KELDACM_LINK_RESET();
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
};
}  // namespace

TEST_F(Triggers, ADropOfManyObjectsCarriesEveryField)
{
    const uint32_t ids[] = {41, 42, 43};
    CPT when{};
    when.hours = 10;
    when.minutes = 20;
    when.day = 7000;
    // A length byte followed by the letters. The literal is split because 'A' is a hex digit:
    // written as one string, the escape would read as 0x5A and swallow the first letter.
    const uint8_t name[] = "\x05" "Alice";
    ASSERT_EQ(KELDBAM_TRIGGER_THINGS2THING_EXT(ids, kClip, 3, 9, kDest, KELDBAM_EVENT_DROP_TOO, &when, 3, 5, name), 1);
    ASSERT_EQ(gTriggers.size(), 1u);
    const std::vector<uint8_t> &r = gTriggers[0];
    // The header takes 324 bytes and each id 4, so three objects give 324 + 3 * 4 = 336.
    ASSERT_EQ(r.size(), KELDBAM_TRIGGER_HEADER_SIZE + 12);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_FIRST_ID), 41u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_SOURCE_KIND), kClip);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_TARGET_ID), 9u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_TARGET_KIND), kDest);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_EVENT), KELDBAM_EVENT_DROP) << "event 4 is sent as a drop";
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_CLIENT_ID), 3u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_COUNT), 3u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_USER_ID), 5u);
    EXPECT_EQ(r[KELDBAM_TRIGGER_RUN_TIME], 10);
    EXPECT_EQ(r[KELDBAM_TRIGGER_RUN_TIME + 1], 20);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_RUN_DAY), 7000u);
    // sizeof name - 1 is 6: the length byte and five letters, without the literal's closing zero.
    EXPECT_EQ(memcmp(r.data() + KELDBAM_TRIGGER_USER_NAME, name, sizeof name - 1), 0);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(word(r, KELDBAM_TRIGGER_HEADER_SIZE + 4 * i), ids[i]);
    // Nothing else is set.
    for (uint32_t at : {32u, 36u, 40u, 52u, 56u, 316u, 320u}) EXPECT_EQ(word(r, at), 0u) << at;
    // Offset 6 is the first byte after the length and "Alice"; it has to be zero, not left over
    // from the buffer.
    EXPECT_EQ(r[KELDBAM_TRIGGER_USER_NAME + 6], 0);
}

TEST_F(Triggers, OneObjectWithoutUserOrTime)
{
    ASSERT_EQ(KELDBAM_TRIGGER_THING2THING(77, kClip, 12, kPbin, KELDBAM_EVENT_DELETE, 0), 1);
    ASSERT_EQ(gTriggers.size(), 1u);
    const std::vector<uint8_t> &r = gTriggers[0];
    ASSERT_EQ(r.size(), 328u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_COUNT), 1u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_FIRST_ID), 77u);
    // A single object is still listed after the header as well as in its first word, so a reader
    // can walk the list whatever the count.
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_HEADER_SIZE), 77u);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_EVENT), KELDBAM_EVENT_DELETE);
    EXPECT_EQ(r[KELDBAM_TRIGGER_USER_NAME], 0) << "no user name: length 0";
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_RUN_DAY), 0u) << "no run time";
}

TEST_F(Triggers, NoObjectsOrASlaveSendNothing)
{
    const uint32_t id = 1;
    // A count of zero and a missing id list are both refused with 0. The check on gTriggers at the
    // end covers these two calls and the slave's call together.
    EXPECT_EQ(KELDBAM_TRIGGER_THINGS2THING_EXT(&id, kClip, 0, 0, 0, 0, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(KELDBAM_TRIGGER_THINGS2THING_EXT(nullptr, kClip, 1, 0, 0, 0, nullptr, 0, 0, nullptr), 0);
    // Active with master at 0 is what makes a slave. The call returns 1 although nothing is sent,
    // so its result alone does not prove that an event went out.
    gKELD_MS_ACTIVE = 1;
    gKELD_MS_PREFS.master = 0;
    EXPECT_EQ(KELDBAM_TRIGGER_THING2THING(id, kClip, 0, 0, 0, 0), 1) << "a slave reports success";
    EXPECT_TRUE(gTriggers.empty());
}

TEST_F(Triggers, TheSendToADestinationIsADropByTheUser)
{
    KELDACM_CLIENT_INFO info{};
    info.userName[0] = 200;   // longer than the record's field holds
    memset(info.userName + 1, 'x', sizeof info.userName - 1);
    const uint32_t ids[] = {8, 9};
    // The count comes before the kind here, the reverse of KELDBAM_TRIGGER_THINGS2THING_EXT. Both
    // are plain integers, so swapping them would still compile.
    ASSERT_EQ(_KELDBAM_TRIGGER_SEND_TO(ids, 2, kClip, 4, kDest, nullptr, 3, 5, &info), 1);
    ASSERT_EQ(gTriggers.size(), 1u);
    EXPECT_EQ(word(gTriggers[0], KELDBAM_TRIGGER_EVENT), KELDBAM_EVENT_DROP);
    EXPECT_EQ(word(gTriggers[0], KELDBAM_TRIGGER_TARGET_KIND), kDest);
    // The claimed length of 200 is cut to what the userName array can hold after its length byte.
    EXPECT_EQ(gTriggers[0][KELDBAM_TRIGGER_USER_NAME], sizeof info.userName - 1);
}

TEST_F(Triggers, TheOtherByteOrderSwapsWordsDayAndIds)
{
    // All four bytes of each id differ, so a swap that is missed or only partly done shows up.
    const uint32_t ids[] = {0x01020304, 0x0A0B0C0D};
    CPT when{};
    when.hours = 1;
    when.day = 0x11223344;
    ASSERT_EQ(KELDBAM_TRIGGER_THINGS2THING_EXT(ids, kClip, 2, 9, kDest, 0, &when, 3, 5, nullptr), 1);
    // The swap works in place, so it is done on a copy. at() throws if no record arrived, where []
    // would be undefined.
    std::vector<uint8_t> r = gTriggers.at(0);
    const std::vector<uint8_t> original = r;
    ASSERT_EQ(KELDBAM_TRIGGER_SWIXEL(r.data(), uint32_t(r.size())), 1);
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_COUNT), CORE_BE(2u));
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_RUN_DAY), CORE_BE(0x11223344u));
    EXPECT_EQ(r[KELDBAM_TRIGGER_RUN_TIME], 1) << "the time's bytes stay";
    EXPECT_EQ(word(r, KELDBAM_TRIGGER_HEADER_SIZE + 4), CORE_BE(0x0A0B0C0Du));
    // This time the count in the record is already swapped, yet both ids must still be found and
    // turned back for the record to match the original.
    ASSERT_EQ(KELDBAM_TRIGGER_SWIXEL(r.data(), uint32_t(r.size())), 1);
    EXPECT_EQ(r, original);
    // One byte short of a full header is refused with 0.
    EXPECT_EQ(KELDBAM_TRIGGER_SWIXEL(r.data(), KELDBAM_TRIGGER_HEADER_SIZE - 1), 0);
}

// The records as they travel (big-endian), read by python from the layout:
// the drop of three objects by a user at a time, event 4 as 0; one object
// without user or time, 328 bytes with its id at 0 and 324.
TEST_F(Triggers, ThePythonDecoderReadsTheWireRecords)
{
    const uint32_t ids[] = {41, 42, 43};
    const CPT when{10, 20, 30, 4, 7000};
    const uint8_t name[] = "\x05" "Alice";
    ASSERT_EQ(KELDBAM_TRIGGER_THINGS2THING_EXT(ids, kClip, 3, 9, kDest, KELDBAM_EVENT_DROP_TOO, &when, 3, 5, name), 1);
    ASSERT_EQ(KELDBAM_TRIGGER_THING2THING(77, kClip, 12, kPbin, KELDBAM_EVENT_MARK_OUT, 6), 1);
    ASSERT_EQ(gTriggers.size(), 2u);
    const std::string dir = TEST_TEMP_DIR("bamtrig");
    std::vector<std::string> argv = {"python3", KELD_SOURCE_DIR "/tests/app/bamtrig_decode.py"};
    const char *names[] = {"drop", "one"};
    for (size_t i = 0; i < 2; i++) {
        std::vector<uint8_t> r = gTriggers[i];
        // The captured records are in host order. Swapping only where the host is not big-endian
        // gives the decoder the same bytes on every machine.
        if (std::endian::native != std::endian::big) KELDBAM_TRIGGER_SWIXEL(r.data(), uint32_t(r.size()));
        const std::string file = dir + "/" + names[i] + ".bin";
        TEST_WRITE_FILE(file, r);
        argv.push_back(std::string(names[i]) + "=" + file);
    }
    const std::map<std::string, std::string> got = TEST_SPAWN_PAIRS(argv);
    // A name the decoder did not report compares as an empty string, so the test fails with a
    // readable difference where at() would throw.
    EXPECT_EQ(got.count("drop") ? got.at("drop") : "",
              "size=336 first=41 kind=clip target=9 tkind=dest event=0 client=3 n=3 user=5 time=10:20:30:4/7000 "
              "name=Alice ids=41,42,43 zero=yes");
    EXPECT_EQ(got.count("one") ? got.at("one") : "",
              "size=328 first=77 kind=clip target=12 tkind=pbin event=9 client=6 n=1 user=0 time=0:0:0:0/0 name= "
              "ids=77 zero=yes");
}
