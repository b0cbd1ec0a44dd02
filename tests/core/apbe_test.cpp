// Applying the appearance and behaviour records: the values copied into the
// application record, the call up into the drawing half, the appearance
// services, and the beam-sync message.
#include "core/apbe.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/log.h"
#include "core/message.h"
#include "core/shell.h"
#include "support/support.h"

namespace {

// Both ends of a test reset the core and empty the message queue. That matters because
// BeamSyncOffReportsEachTimeApplied compares the pending count with fixed numbers and not with a
// count taken beforehand.
class Apbe : public ::testing::Test {
protected:
    // The drain comes after the reset, so a message posted by the reset itself is gone as well
    // before the test body runs.
    void SetUp() override
    {
        TEST_RESET_CORE();
        drain();
    }
    void TearDown() override
    {
        drain();
        TEST_RESET_CORE();
    }
    // Calls the idle routine until nothing is pending. The loop ends only if those calls keep
    // taking messages off the queue, so a change there can make every test of this fixture hang.
    static void drain(void)
    {
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
};

// Exact comparison without a tolerance: a copy that scales or rounds a channel fails.
bool sameRGB(const CP_RGB &a, const CP_RGB &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST_F(Apbe, AppearanceCopiedIntoTheApplicationRecord)
{
    CP_APBE_APPE a;
    CP_APBE_APPE_DEFAULT(&a);
    // Saved before the loop overwrites a.highlight with own. The rows with flag bit 0 set expect
    // this value in ap although the record then holds own.
    const CP_RGB systemHi = a.highlight;   // the defaults take the system's
    const CP_RGB own = {1000, 2000, 3000};
    struct Case {
        const char *what;
        uint32_t flags;
        uint16_t look;
        int32_t sysVersion;
        CP_RGB highlight;        // expected in ap
        uint16_t look_;          // expected in ap
        uint8_t element400;
    };
    // 0x084F is one below 0x0850, so look 6 falls back to 1 there, while look 5 at exactly 0x0850
    // stays 5. Flags 0x21 set bits 0 and 5 together, so that row expects both the system highlight
    // and a newElementFlag400 of 1.
    const Case cases[] = {
        {"own highlight", 0, 1, 0x1040, own, 1, 0},
        {"system highlight", 1, 1, 0x1040, systemHi, 1, 0},
        {"flag 5", 0x20, 2, 0x1040, own, 2, 1},
        {"look 5 on 8.5 and later", 0, 5, 0x0850, own, 5, 0},
        {"look 6 before 8.5", 0, 6, 0x084F, own, 1, 0},
        {"look 5 before 8.5", 0x21, 5, 0x0800, systemHi, 1, 1},
        {"look 4 is not touched", 0, 4, 0x0800, own, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that a value left by the row before cannot satisfy the checks.
        memset(&ap, 0, sizeof ap);
        // Has to be in place before the apply, because the fallback of looks 5 and 6 depends on
        // it.
        gMACOS->sysVersion = c.sysVersion;
        a.flags = c.flags;
        a.look = c.look;
        a.highlight = own;
        a.text = {1, 2, 3};
        a.field = {4, 5, 6};
        a.fontSize[4] = 17;
        // A Pascal string: the length byte 3, then the letters without a terminator. The check
        // below compares 64 bytes, so what the defaults left behind the name must arrive too.
        a.fontName[2][0] = 3;
        memcpy(a.fontName[2] + 1, "Foo", 3);
        CP_APBE_APPE_APPLY(&a);
        EXPECT_TRUE(sameRGB(ap.highlight, c.highlight));
        EXPECT_EQ(ap.look, c.look_);
        EXPECT_EQ(ap.newElementFlag400, c.element400);
        EXPECT_TRUE(sameRGB(ap.text, a.text));
        EXPECT_TRUE(sameRGB(ap.field, a.field));
        EXPECT_TRUE(sameRGB(ap.field2, a.field));   // both field slots; the fade is the drawing half's
        EXPECT_TRUE(sameRGB(ap.tooltip, a.tooltip));
        EXPECT_EQ(ap.fontSize[4], 17);
        EXPECT_EQ(memcmp(ap.fontName[2], a.fontName[2], 64), 0);
    }
}

// Font 2 becomes "Osaka" and font 4 "Verdana" when the system has them;
// the application's changes come after.
TEST_F(Apbe, DefaultFontsFollowTheInstalledOnes)
{
    // Static, so that the lambda can read them without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static bool sOsaka, sVerdana;
    gCP_CORE_HANDLERS.fontInstalled = [](const uint8_t *name) -> int32_t {
        const std::string n(reinterpret_cast<const char *>(name + 1), name[0]);
        return (n == "Osaka" && sOsaka) || (n == "Verdana" && sVerdana);
    };
    struct Case { bool osaka, verdana; const char *font2, *font4; };
    const Case cases[] = {
        {false, false, "Chicago", "Geneva"}, {false, true, "Chicago", "Verdana"}, {true, true, "Osaka", "Verdana"},
    };
    for (const Case &c : cases) {
        // Set before CP_APBE_APPE_DEFAULT, which is where the installed fonts make their
        // difference.
        sOsaka = c.osaka;
        sVerdana = c.verdana;
        CP_APBE_APPE a;
        CP_APBE_APPE_DEFAULT(&a);
        // fontName counts from 0, so font 2 is fontName[1] and font 4 is fontName[3]. Font 1 is
        // checked too and stays Geneva in all three rows.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(a.fontName[1] + 1), a.fontName[1][0]), c.font2);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(a.fontName[3] + 1), a.fontName[3][0]), c.font4);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(a.fontName[0] + 1), a.fontName[0][0]), "Geneva");
    }
}

TEST_F(Apbe, DrawingHalfRunsOnceAfterTheCopies)
{
    static int sCalls;
    static CP_RGB sTextSeen;
    static const CP_APBE_APPE *sRecord;
    // A static keeps its value when the test is repeated in one process, so the count starts over
    // here.
    sCalls = 0;
    gCP_CORE_HANDLERS.appearanceApply = [](const CP_APBE_APPE *a) {
        sCalls++;
        // Takes the colour at the moment of the call. If the handler ran before the copies, this
        // would hold the old ap.text and the comparison below would fail.
        sTextSeen = ap.text;
        sRecord = a;
    };
    CP_APBE_APPE a;
    CP_APBE_APPE_DEFAULT(&a);
    a.text = {7, 8, 9};
    CP_APBE_APPE_APPLY(&a);
    EXPECT_EQ(sCalls, 1);
    EXPECT_TRUE(sameRGB(sTextSeen, a.text));
    EXPECT_EQ(sRecord, &a);
    // A null record is accepted and does not reach the handler: the count stays at 1.
    CP_APBE_APPE_APPLY(nullptr);
    EXPECT_EQ(sCalls, 1);
}

TEST_F(Apbe, AppearanceServicesTakeProportionalThumbs)
{
    // Both start at 0, so the ones checked below can only come from _CP_APBE_INIT.
    ap.appearanceServices = 0;
    ap.propThumbs = 0;
    _CP_APBE_INIT();
    EXPECT_EQ(ap.appearanceServices, 1);
    EXPECT_EQ(ap.propThumbs, 1);   // the desktop's thumbs are proportional
}

TEST_F(Apbe, BeamSyncOffReportsEachTimeApplied)
{
    CP_APBE_BEHA b;
    CP_APBE_BEHA_DEFAULT(&b);
    CP_APBE_BEHA_APPLY(&b);
    // The default record has beam sync on, so applying it posts nothing.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 0u);
    EXPECT_DOUBLE_EQ(gMACOS->idleInterval, 1.0 / 225);
    b.beamSync = 0;
    // Applied twice with the same value: the two messages show that the report is not limited to a
    // change of the setting.
    CP_APBE_BEHA_APPLY(&b);
    CP_APBE_BEHA_APPLY(&b);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 2u);
    // An idle speed of 100 gives an interval of exactly 1.0. beamSync is still 0 here, but the
    // queue is not counted again; TearDown empties it.
    b.idleSpeed = 100;
    b.scrollFlags = 1;
    CP_APBE_BEHA_APPLY(&b);
    EXPECT_DOUBLE_EQ(gMACOS->idleInterval, 1.0);
    EXPECT_EQ(ap.propThumbs, 1);
    EXPECT_EQ(ap.idleSpeed, 100);
}

// Log flag 2 turns the error window on, log flag 1 makes every message go
// to the error log, which is opened with the behaviour's settings.
TEST_F(Apbe, LogFlagsSetUpErrorWindowAndLog)
{
    const std::string dir = TEST_TEMP_DIR("apbelog");
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    ASSERT_EQ(_CP_CORE_CREATE(), 1);
    CP_APBE_BEHA b;
    CP_APBE_BEHA_DEFAULT(&b);
    struct Case { uint32_t logFlags; uint8_t window, everything; };
    // Flags are numbered from bit 0: 4 is flag 2 alone, 2 is flag 1 alone, 6 is both. 0x39 is
    // binary 111001 and leaves both clear, so the last row also shows that the two switches set by
    // 6 go back to 0.
    for (const Case &c : {Case{4, 1, 0}, Case{2, 0, 1}, Case{6, 1, 1}, Case{0x39, 0, 0}}) {
        SCOPED_TRACE(c.logFlags);
        b.logFlags = c.logFlags;
        CP_APBE_BEHA_APPLY_LOG(&b);
        EXPECT_EQ(gCORE->errorWindowOn, c.window);
        EXPECT_EQ(gCORE->logEverything, c.everything);
        ASSERT_NE(gCORE->errorLogID, 0u);
    }
    const CP_LOG_REC *log = _CP_LOG_FIND_BY_ID(gCORE->errorLogID);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(log->settings.name + 1), log->settings.name[0]), "Main Log");
    _CP_CORE_ERROR_KILL();
}

// The application may change the error log's settings among its defaults;
// reading starts the error log from the library's own defaults again, in
// every case, while the application's other changes stay.
TEST_F(Apbe, ErrorLogReadOverItsOwnDefaults)
{
    const std::string dir = TEST_TEMP_DIR("apbe");
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    // Five bytes are the length 4 and the letters. The old look file of the third case, "KELD
    // Look", begins with this name.
    memcpy(ap.appName, TEST_PSTR("KELD"), 5);
    // Code 14 hands over the behaviour record while its defaults are being made, so these values
    // are in place before any file is read.
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t, void *p) -> uint32_t {
        if (code == 14) {
            auto *b = static_cast<CP_APBE_BEHA *>(p);
            memcpy(b->errorLog.name, TEST_PSTR("Hooked"), 7);
            b->errorLog.keep = 6;
            b->idleSpeed = 50;
        }
        return 0;
    };
    struct Case {
        const char *what;
        const char *file;
        std::vector<uint8_t> bytes;
        uint16_t idleSpeed;
    };
    std::vector<uint8_t> shortBeha(388, 0);   // up to the error log
    // The idle speed is stored high byte first: 0 * 256 + 70 = 70. Read the other way round it
    // would be 17920.
    shortBeha[124] = 0;
    shortBeha[125] = 70;
    // The last column tells who had the final word on the idle speed: the hook's 50 without files,
    // 70 from the behaviour file, and 0 from the old record, whose bytes are all zero.
    const Case cases[] = {
        {"no files", nullptr, {}, 50},
        {"behaviour short of the error log", "Behavior", shortBeha, 70},
        {"old look record", "KELD Look", std::vector<uint8_t>(166, 0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file) TEST_WRITE_FILE(dir + "/" + c.file, c.bytes);
        CP_APBE_APPE a;
        CP_APBE_BEHA b;
        CP_APBE_APPE_DEFAULT(&a);
        CP_APBE_BEHA_DEFAULT(&b);
        // Length 6 is "Hooked"; the library's "Main Log" has 8. This proves that the hook ran,
        // without which the checks after the read would show nothing.
        ASSERT_EQ(b.errorLog.name[0], 6);
        CP_APBE_READ(&a, &b);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(b.errorLog.name + 1), b.errorLog.name[0]), "Main Log");
        EXPECT_EQ(b.errorLog.keep, 4);
        EXPECT_EQ(b.idleSpeed, c.idleSpeed);
        // The second row's file has to go before the third row, which is meant to find the old
        // look record without a newer behaviour file beside it.
        remove((dir + "/Behavior").c_str());
        remove((dir + "/Appearance").c_str());
    }
}

}  // namespace

// Dimmed text keeps a readable contrast on the face: a readable colour is
// kept, one too close to the face moves towards white on a dark face and
// towards black on a light one.
TEST(ApbeReadableDimmed, KeepsAContrastOfThreeToOne)
{
    // Relative luminance as WCAG defines it: each channel is made linear, then weighted. It is
    // worked out here so that the result is not measured with the library's own arithmetic.
    auto lum = [](const CP_RGB &c) {
        auto l = [](uint16_t v) {
            const double x = v / 65535.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * l(c.red) + 0.7152 * l(c.green) + 0.0722 * l(c.blue);
    };
    // The order of the two colours does not matter. The ratio runs from 1 for equal luminance to
    // 1.05 / 0.05 = 21 for black on white.
    auto ratio = [&](const CP_RGB &a, const CP_RGB &b) {
        const double x = lum(a), y = lum(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    struct Case {
        CP_RGB dimmed, face;
        int direction;   // 0 kept, 1 lighter, -1 darker
    };
    // The ratios before the call are about 4.6, 1.35 and 1.2, so only the first row already meets
    // 3.0 and must come back unchanged.
    const Case cases[] = {
        {{30000, 30000, 30000}, {65535, 65535, 65535}, 0},
        {{20000, 20000, 20000}, {25000, 25000, 25000}, 1},
        {{50000, 50000, 50000}, {58339, 54741, 39321}, -1},
    };
    for (const Case &c : cases) {
        const CP_RGB r = CP_APBE_READABLE_DIMMED(c.dimmed, c.face);
        EXPECT_GE(ratio(r, c.face), 3.0) << c.dimmed.red;
        // The dimmed colours are greys, so the red channel is enough to tell the direction.
        if (c.direction == 0) {
            EXPECT_EQ(r.red, c.dimmed.red);
        } else if (c.direction > 0) {
            EXPECT_GT(r.red, c.dimmed.red);
        } else {
            EXPECT_LT(r.red, c.dimmed.red);
        }
    }
}
