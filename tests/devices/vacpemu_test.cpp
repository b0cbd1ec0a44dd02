// The archive-device emulator on a pseudo-terminal: the test is the
// automation system on the far end, writing VACP frames (byte count,
// CMD-1, CMD-2, data) and reading the answers, with a test owner that
// offers three clips and records what it is asked to do. Ticks are pinned
// and moved by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "core/strings.h"
#include "devices/emu_fixture.h"
#include "devices/vacpemu.h"
#include "devices/vdcpemu_fixture.h"

using namespace emu_test;

namespace vacpemu_test {

struct Asked {
    int32_t msg;
    std::string id;
    uint32_t item;
};
std::vector<Asked> gAsked;
std::vector<VACP_EMU_CLIP> gOffered;
int gLists;

VACP_EMU_CLIP clip(const char *id, std::vector<const char *> texts, uint8_t h, uint8_t m, uint8_t s, uint8_t f,
                   uint32_t item)
{
    VACP_EMU_CLIP c{};
    STR_C2P(id, c.id);
    for (size_t i = 0; i < texts.size(); i++) STR_C2P(texts[i], c.text[i]);
    c.duration.hours = h;
    c.duration.minutes = m;
    c.duration.seconds = s;
    c.duration.frames = f;
    c.itemId = item;
    return c;
}

int32_t owner(VACP_EMU *, int32_t msg, void *data, uintptr_t)
{
    if (msg == VACP_EMU_MSG_LIST) {
        gLists++;
        auto *l = static_cast<VACP_EMU_LIST *>(data);
        if (gOffered.empty()) return 0;
        l->entries = static_cast<VACP_EMU_CLIP *>(malloc(gOffered.size() * sizeof(VACP_EMU_CLIP)));
        memcpy(l->entries, gOffered.data(), gOffered.size() * sizeof(VACP_EMU_CLIP));
        l->count = uint32_t(gOffered.size());
        return int32_t(l->count);
    }
    const auto *c = static_cast<const VACP_EMU_CLIP *>(data);
    char s[256];
    STR_P2C(c->id, s);
    gAsked.push_back({msg, s, c->itemId});
    return 1;
}

// A VACP frame of "30 08 ..." hex text: its byte count, then the bytes.
std::string vacpFrame(const std::string &hex)
{
    const std::string b = emuBytes(hex);
    return std::string(1, char(b.size())) + b;
}
// An ID as length-prefixed hex.
std::string lenId(const char *id)
{
    char t[4];
    snprintf(t, sizeof t, " %02X", unsigned(strlen(id)));
    return t + idHex(id);
}

struct VacpEmu : ::testing::Test, EmuLines {
    VACP_EMU *e = nullptr;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gAsked.clear();
        gLists = 0;
        gOffered = {clip("CLIP1", {"first", "", "third"}, 1, 2, 3, 4, 101), clip("news", {}, 0, 0, 10, 0, 102),
                    clip("Weather", {}, 0, 1, 0, 12, 103)};
        up("vacpemu");
        CLS_ADR adr = serialTo("ttyE0");
        uint8_t stored[CLS_ADR_SIZE];
        CLS_ADR_TO_STORED(&adr, stored);
        e = VACP_EMU_NEW(stored, owner, 0);
        ASSERT_NE(e, nullptr);
        step = [this] { VACP_EMU_IDLE(e); };
        ASSERT_TRUE(pump([&] { return e->pipeOpen && e->held; }));
        ask("20 00", false);   // no copy from an earlier test counts
    }
    void TearDown() override
    {
        VACP_EMU_KILL(&e);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    // A frame to the emulator and its answer: a reply frame as hex without
    // its count, or (`frame` false) "ACK" or "NAK 01"; "(none)" when none came.
    std::string ask(const std::string &hex, bool frame = true)
    {
        emu->send(vacpFrame(hex));
        if (!frame) {
            if (!pump([&] { return vdcpWhole(fromEmu); }, 5)) return "(none)";
            return vdcpTake(fromEmu);
        }
        const auto whole = [&] { return !fromEmu.empty() && fromEmu.size() >= size_t(1 + uint8_t(fromEmu[0])); };
        if (!pump(whole, 5)) return "(none)";
        const size_t n = 1 + uint8_t(fromEmu[0]);
        const std::string f = fromEmu.substr(1, n - 1);
        fromEmu.erase(0, n);
        return emuHex(f);
    }
};

}  // namespace vacpemu_test

using namespace vacpemu_test;

// The answers the emulator gives itself, each with the command's own CMD-1
// and CMD-2 + 0x80; unknown commands get NAK 01 and IDs not in the table
// empty data, never a NAK.
TEST_F(VacpEmu, AnswersTheDeviceAndIdQuestions)
{
    struct Case {
        std::string ask, answer;
    };
    const Case cases[] = {
        {"30 08", "30 88 51 5A 54 3A"},   // "QZT:"
        {"30 05 00", "30 85 00"},
        {"30 05 01", "30 85 01 01"},
        {"30 05 07", "30 85 07 01 00 00 00"},
        {"30 10 00", "30 90 00"},
        {"30 10 1F", "30 90 1F 00 00 00 00 00 00 00 00 00 00 00"},
        {"30 10 04", "30 90 04 00"},
        {"30 14" + lenId("clip1"), "30 94 04 03 02 01"},   // case-blind, frames first, BCD
        {"30 14" + lenId("WEATHER"), "30 94 12 00 01 00"},
        {"30 14" + lenId("other"), "30 94"},
        {"30 01" + lenId("CLIP1"), "30 81" + lenId("CLIP1") + " 01 01" + lenId("first") + " 00" + lenId("third")},
        {"30 01" + lenId("other"), "30 81" + lenId("other") + " 01 01"},
        {"30 18", "30 98"},
        {"30 19", "30 99"},
        {"30 07", "30 87 00 00"},
        {"30 22 00 05", "30 A2 00 05 08"},
    };
    for (const Case &c : cases) EXPECT_EQ(ask(c.ask), c.answer) << c.ask;
    for (const char *a : {"20 1D", "20 20", "20 21", "20 2A", "20 35 05 4E 45 57 53 31", "20 36"})
        EXPECT_EQ(ask(a, false), "ACK") << a;
    EXPECT_EQ(ask("30 7E", false), "NAK 01");
    EXPECT_EQ(ask("30 14 40 41", true), "30 94") << "an ID running past its frame is no ID";
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[VACP EMU] Unhandled Command , sending Nack"), std::string::npos);
    EXPECT_NE(log.find("CMD: 30\xA5" "7E"), std::string::npos);
    EXPECT_NE(log.find("CMD: 30\xA5" "14 DATA: 056F74686572"), std::string::npos) << log;
}

// A listing of three IDs: remaining 2 with the first, then 1 and 0 with the
// next, then only 00 00. A flush asked for during the listing waits until
// its last ID was sent; the table is fetched again at the next idle.
TEST_F(VacpEmu, ListsTheTableAndDropsItOnlyBetweenListings)
{
    EXPECT_EQ(gLists, 1);
    EXPECT_EQ(ask("30 11"), "30 91 00 02" + lenId("CLIP1"));
    gOffered.pop_back();
    VACP_EMU_TRIGGER(e, VACP_EMU_TRIGGER_FLUSH);
    passes(3);
    EXPECT_EQ(gLists, 1) << "kept while the listing runs";
    EXPECT_EQ(ask("30 02"), "30 82 00 01" + lenId("news"));
    EXPECT_EQ(ask("30 02"), "30 82 00 00" + lenId("Weather"));
    passes(3);
    EXPECT_EQ(gLists, 2) << "dropped after the last ID and asked for again";
    EXPECT_EQ(ask("30 02"), "30 82 00 00");
    EXPECT_EQ(ask("30 11"), "30 91 00 01" + lenId("CLIP1"));

    gOffered.clear();
    VACP_EMU_TRIGGER(e, VACP_EMU_TRIGGER_FLUSH);   // a listing of two is still running
    EXPECT_EQ(ask("30 02"), "30 82 00 00" + lenId("news"));
    passes(3);
    EXPECT_EQ(ask("30 11"), "30 91 00 00") << "an empty table starts no listing";
    passes(3);
    EXPECT_EQ(gLists, 3) << "an empty table is held too: the owner is not asked at every idle";
}

// Copies and deletions: a copy from the archive of a listed ID goes to the
// owner; macro status and 0x07 report a copy for 30 s after any copy
// request, an abort ends that at once; a deletion of a listed ID goes to
// the owner; IDs not in the table reach nobody.
TEST_F(VacpEmu, CopiesAndDeletionsGoToTheOwner)
{
    EXPECT_EQ(ask("20 27 00 05" + lenId("NEWS"), false), "ACK");
    EXPECT_EQ(ask("20 27 00 06" + lenId("gone"), false), "ACK");
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_EQ(gAsked[0].msg, VACP_EMU_MSG_RETRIEVE);
    EXPECT_EQ(gAsked[0].item, 102u);
    EXPECT_EQ(ask("30 22 00 05"), "30 A2 00 05 02");
    EXPECT_EQ(ask("30 07"), "30 87 00 01");
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VACP EMU] Copy from Archive"), std::string::npos);
    advance(VACP_EMU_COPY_SECONDS * 60 + 1);
    EXPECT_EQ(ask("30 22 00 05"), "30 A2 00 05 08") << "30 s later";

    EXPECT_EQ(ask("20 2A 00 07" + lenId("x"), false), "ACK");
    EXPECT_EQ(ask("30 22 00 07"), "30 A2 00 07 02");
    EXPECT_EQ(ask("20 00", false), "ACK");
    EXPECT_EQ(ask("30 22 00 07"), "30 A2 00 07 08") << "an abort ends it at once";
    EXPECT_EQ(ask("30 07"), "30 87 00 00");

    EXPECT_EQ(ask("20 34" + lenId("weather"), false), "ACK");
    EXPECT_EQ(ask("20 34" + lenId("nothing"), false), "ACK");
    ASSERT_EQ(gAsked.size(), 2u);
    EXPECT_EQ(gAsked[1].msg, VACP_EMU_MSG_DELETE);
    EXPECT_EQ(gAsked[1].id, "Weather");
    EXPECT_EQ(gAsked[1].item, 103u);
}

// A line of no kind makes no emulator.
TEST(VacpEmuLine, NoLineNoEmulator)
{
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    uint8_t stored[CLS_ADR_SIZE];
    CLS_ADR_TO_STORED(&adr, stored);
    EXPECT_EQ(VACP_EMU_NEW(stored, owner, 0), nullptr);
    memset(stored, 0, sizeof stored);
    EXPECT_EQ(VACP_EMU_NEW(stored, owner, 0), nullptr);
}
