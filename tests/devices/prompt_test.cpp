// The prompter layer on a fixed wall clock and the built-in type headless:
// scrolling and controls, the scale from the output, the script markup,
// the layout's line breaks and the colours drawn into the 8-bit picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "devices/prompt.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "draw/raster.h"
#include "platform/wallclock.h"
#include "support/support.h"

namespace {

std::vector<uint32_t> gLoaded;
int gRefreshes = 0;
CP_RECT gElementRect{0, 0, 288, 360};
int gWindow = 0;   // the fake own window's handle

void onLoaded(PROMPT *, int32_t message, uint32_t id, uintptr_t)
{
    if (message == PROMPT_HOOK_LOADED) gLoaded.push_back(id);
}

struct Prompter : ::testing::Test {
    PROMPT *p = nullptr;
    int64_t ms = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        gLoaded.clear();
        gRefreshes = 0;
        gPROMPT_WINDOWS = {};
        SMPTE_SET_FORMAT(SMPTE_F_25);
        at(0);
    }
    void TearDown() override
    {
        PROMPT_KILL(&p);
        gPROMPT_WINDOWS = {};
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    }
    void at(int64_t msNow)
    {
        ms = msNow;
        PLAT_WALLCLOCK_FIX(1, 1700000000 + ms / 1000, int32_t(ms % 1000) * 1000, 0);
    }
    void make(const PROMPT_PREFS *prefs = nullptr)
    {
        PROMPT_PREFS d;
        PROMPT_INIT_PREF(&d);
        p = PROMPT_NEW(nullptr, prefs ? prefs : &d, onLoaded, 0);
        ASSERT_NE(p, nullptr);
    }
    // A script from memory, idled until it is laid out (and selected when
    // it is the first).
    void load(uint32_t id, const std::string &text)
    {
        ASSERT_EQ(PROMPT_FILE_LOAD_FROM_BUF(p, id, text.data(), uint32_t(text.size())), 1);
        for (int i = 0; i < 1000 && std::find(gLoaded.begin(), gLoaded.end(), id) == gLoaded.end(); i++) {
            at(ms + 40);   // a layout over several idles redraws in a later 16 ms
            PROMPT_IDLE(p);
        }
        ASSERT_NE(std::find(gLoaded.begin(), gLoaded.end(), id), gLoaded.end());
    }
    // Idles every 40 ms for `n` ms.
    void run(int64_t n)
    {
        for (int64_t end = ms + n; ms < end;) {
            at(std::min(ms + 40, end));
            PROMPT_IDLE(p);
        }
    }
    std::vector<std::string> lines(uint32_t id, const std::string &text)
    {
        std::vector<std::string> out;
        const int32_t n = PROMPT_QZT_GET_LINE(p, id, 0, nullptr);
        for (int32_t i = 0; i < n; i++) {
            PROMPT_QZT_LINE l{};
            PROMPT_QZT_GET_LINE(p, id, uint32_t(i), &l);
            out.push_back(text.substr(l.offset, l.length));
        }
        return out;
    }
    static std::string manyLines(int n)
    {
        std::string s;
        for (int i = 0; i < n; i++) s += "Line " + std::to_string(i) + "\r";
        return s;
    }
    uint32_t position() const { return p->position; }
};

uint32_t tcSeconds(uint32_t tc) { return (tc >> 24) * 3600 + (tc >> 16 & 0xFF) * 60 + (tc >> 8 & 0xFF); }

}  // namespace

// The defaults and the stored layout of the settings.
TEST_F(Prompter, SettingsDefaultAndStoreBigEndian)
{
    PROMPT_PREFS d;
    PROMPT_INIT_PREF(&d);
    uint8_t stored[PROMPT_PREFS_SIZE];
    PROMPT_PREFS_TO_STORED(&d, stored);
    EXPECT_EQ(TEST_HEX(std::string(reinterpret_cast<char *>(stored), 12)), "000102d0024000500028" "05" "41");
    EXPECT_EQ(STR_TEXT(stored + PROMPT_SET_FONT), "Arial");
    PROMPT_PREFS back;
    PROMPT_PREFS_FROM_STORED(stored, &back);
    EXPECT_EQ(memcmp(&back, &d, sizeof d), 0);
    d.type = 7;
    EXPECT_EQ(PROMPT_NEW(nullptr, &d, onLoaded, 0), nullptr) << "no type 7";
}

// Scrolling on the wall clock: 120 a second at speed 100, one second of
// time code a second at 25 fps, shuttle speeds, pages, a gap in the idles
// and a prompter with nothing to show.
TEST_F(Prompter, ScrollsOnTheClockAndObeysTheControls)
{
    make();
    load(1, manyLines(400));
    ASSERT_GT(p->length, 20000u);
    PROMPT_CONTROL(p, PROMPT_ACT_PLAY, nullptr);
    run(1000);
    EXPECT_EQ(position(), 120u);
    uint32_t tc = 0, state = 0;
    PROMPT_GET_STATUS(p, &tc, nullptr, &state);
    EXPECT_EQ(tc, 0x00000100u) << "one second";
    EXPECT_EQ(state, PROMPT_STATE_SCROLLING);
    run(9000);
    PROMPT_GET_STATUS(p, &tc, nullptr, nullptr);
    EXPECT_EQ(tcSeconds(tc), 10u) << "across the re-basing every 5 s";

    const float normal = 25.0f, back = -12.5f;
    PROMPT_CONTROL(p, PROMPT_ACT_SPEED, &normal);
    EXPECT_EQ(p->speed, 100);
    EXPECT_TRUE(p->jump);
    PROMPT_CONTROL(p, PROMPT_ACT_SPEED, &back);
    EXPECT_EQ(p->speed, -50);
    const uint32_t from = position();
    run(1000);
    EXPECT_EQ(position(), from - 60) << "back at half speed";
    run(30000);
    EXPECT_EQ(position(), 0u);
    EXPECT_TRUE(p->stopped) << "stopped at the start";

    p->position = 1000;
    const int16_t threeBack = -3, one = 1;
    PROMPT_CONTROL(p, PROMPT_ACT_PAGE, &threeBack);
    EXPECT_EQ(position(), 0u);
    PROMPT_CONTROL(p, PROMPT_ACT_PAGE, &one);
    EXPECT_EQ(position(), PROMPT_PAGE);
    EXPECT_FALSE(p->jump);
    const uint32_t tenSeconds = 0x00000A00;
    PROMPT_CONTROL(p, PROMPT_ACT_GOTO, &tenSeconds);
    EXPECT_EQ(position(), 1200u);

    // An idle 2 s late moves nothing; the next catches up by all of it.
    PROMPT_CONTROL(p, PROMPT_ACT_PLAY, nullptr);
    run(40);
    const uint32_t before = position();
    at(ms + 2000);
    PROMPT_IDLE(p);
    EXPECT_EQ(position(), before);
    at(ms + 40);
    PROMPT_IDLE(p);
    EXPECT_EQ(position(), 1200u + 120 * 2080 / 1000) << "from the go-to, 2080 ms on";

    PROMPT_CONTROL(p, PROMPT_ACT_TO_END, nullptr);
    EXPECT_EQ(position(), p->length);
    EXPECT_TRUE(p->stopped);
}

TEST_F(Prompter, WithoutAScriptPlayingStopsAtOnce)
{
    make();
    PROMPT_CONTROL(p, PROMPT_ACT_PLAY, nullptr);
    run(200);
    EXPECT_EQ(position(), 0u);
    EXPECT_TRUE(p->stopped);
    uint32_t state = 0;
    PROMPT_GET_STATUS(p, nullptr, nullptr, &state);
    EXPECT_EQ(state, PROMPT_STATE_NO_FILE);
}

// An element 360 pixels wide: scale 2, a 360 x 288 picture, text at half size.
TEST_F(Prompter, AnElementHalfTheWidthHalvesThePicture)
{
    gPROMPT_WINDOWS.rect = [](void *, int16_t element, CP_RECT *r) {
        *r = element ? gElementRect : CP_RECT{0, 0, 576, 720};
        return int32_t(1);
    };
    std::vector<int> hooked;
    static std::vector<int> *sHooked;
    sHooked = &hooked;
    gPROMPT_WINDOWS.hookElement = [](PROMPT *, void *, int16_t element, int32_t on) { sHooked->push_back(on ? element : -element); };
    make();
    EXPECT_EQ(PROMPT_QZT_SCALE(p), 1);
    EXPECT_EQ(PROMPT_SET_OUTPUT(p, &gWindow, 3), 0) << "the type answers 0";
    EXPECT_EQ(PROMPT_QZT_SCALE(p), 2);
    CPGDI *g = PROMPT_QZT_OFFSCREEN(p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->bounds.right - g->bounds.left, 360);
    EXPECT_EQ(g->bounds.bottom - g->bounds.top, 288);
    EXPECT_EQ(g->textSize, 40);
    PROMPT_SET_OUTPUT(p, &gWindow, 0);
    EXPECT_EQ(hooked, (std::vector<int>{3, -3})) << "the element got its hook back";
}

// Layout: blanks, tabs and hard blanks, two CRs, CR LF, a word wider than
// the area, the 255-character limit of a line.
TEST_F(Prompter, LinesBreakAtTheLastBlankThatFits)
{
    make();
    std::string words;
    for (int i = 0; i < 30; i++) words += "word" + std::to_string(i) + (i % 3 == 0 ? "\t" : i % 3 == 1 ? "\xA0" : " ");
    const std::string text = "First\r\rSecond\r\nThird\r" + words + "\r" + std::string(40, 'W');
    load(1, text);
    const std::vector<std::string> got = lines(1, text);
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got[0], "First");
    EXPECT_EQ(got[1], "Second") << "two CRs leave no empty line";
    EXPECT_EQ(got[2], "Third");
    std::string joined;
    size_t wrapped = 0, cut = 0;
    for (size_t i = 3; i < got.size(); i++) {
        if (got[i].rfind("word", 0) == 0) {
            joined += got[i] + " ";
            wrapped++;
            if (got[i].find("word29") == std::string::npos)   // the paragraph's end keeps its blank
                EXPECT_NE(got[i].back(), ' ') << "the break blank is not part of the line: [" << got[i] << "]";
        } else {
            EXPECT_EQ(got[i].find_first_not_of('W'), std::string::npos) << got[i];
            cut += got[i].size();
        }
    }
    EXPECT_GT(wrapped, 2u);
    EXPECT_EQ(cut, 40u) << "the wide word is cut character by character";
    EXPECT_NE(joined.find("word29"), std::string::npos);

    // A small font on a wide raster: a line ends at 255 characters.
    PROMPT_KILL(&p);
    PROMPT_PREFS wide;
    PROMPT_INIT_PREF(&wide);
    wide.width = 2048;
    wide.textSize = 5;
    wide.margin = 0;
    make(&wide);
    const std::string longLine(300, 'i');
    load(2, longLine);
    const std::vector<std::string> two = lines(2, longLine);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 255u);
    EXPECT_EQ(two[1].size(), 45u);
}

// The header: font, size and speed of the file; its length doubles at half speed.
TEST_F(Prompter, TheHeaderSetsFontSizeAndSpeed)
{
    make();
    const std::string body = manyLines(20);
    load(1, body);
    const uint32_t plain = p->length;
    const std::string headed = "[FONT=\"Times\" SIZE = \"150\" SPEED=\"50\" COLOUR=\"red\"]\r" + body;
    load(2, headed);
    const std::vector<std::string> got = lines(2, headed);
    ASSERT_EQ(got.size(), 20u) << "the header is no line";
    EXPECT_EQ(got[0], "Line 0");
    ASSERT_EQ(PROMPT_FILE_SELECT(p, 2), 1);
    EXPECT_EQ(p->length, 2 * plain);
    CPGDI *g = PROMPT_QZT_OFFSCREEN(p);
    EXPECT_EQ(g->textSize, 120);
    EXPECT_EQ(STR_TEXT(g->fontName), "Times");
    EXPECT_EQ(PROMPT_FILE_SELECT(p, 9), 0);
    EXPECT_EQ(PROMPT_FILE_UNLOAD(p, 9), 0);
}

// A colour prefix: the paragraph and those after it in bright white on
// half red, drawn into the picture; the reading cue in the margin.
TEST_F(Prompter, AColourPrefixPaintsItsParagraphs)
{
    gPROMPT_WINDOWS.refresh = [](void *, int32_t) { gRefreshes++; };
    gPROMPT_WINDOWS.openOwn = [](PROMPT *, int16_t, int16_t) { return static_cast<void *>(&gWindow); };
    make();
    const std::string text = "Plain\r[1F]Red one\rRed two\r[0F]White";
    load(1, text);
    EXPECT_EQ(lines(1, text), (std::vector<std::string>{"Plain", "Red one", "Red two", "White"}));
    PROMPT_QZT_LINE l{};
    PROMPT_QZT_GET_LINE(p, 1, 2, &l);
    EXPECT_EQ(l.attr, 0x1F);
    PROMPT_QZT_GET_LINE(p, 1, 3, &l);
    EXPECT_EQ(l.attr, 0x0F);
    EXPECT_EQ(gRefreshes, 2) << "at the open, and the script drawn when it was selected";
    CPGDI *g = PROMPT_QZT_OFFSCREEN(p);
    uint8_t *ctab = GDI_GET_CTAB(g);
    ASSERT_NE(ctab, nullptr);
    auto rgb = [&](int32_t h, int32_t v) {
        const uint32_t i = RAS_GET_PIXEL(g->port, h, v);
        const uint8_t *e = ctab + 8 * i;
        return std::vector<int>{e[0] << 8 | e[1], e[2] << 8 | e[3], e[4] << 8 | e[5]};
    };
    const int lh = 96;   // 80 x 1.2
    const int row = lh + lh / 2 - 1;   // inside line 1, "Red one"
    const std::vector<int> back = rgb(700 - 41, row);   // past its text
    EXPECT_GE(back[0], 0x7000);
    EXPECT_LE(back[0], 0x9000);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 0);
    bool white = false;
    for (int h = 40; h < 300 && !white; h++)
        for (int v = lh; v < 2 * lh && !white; v++) white = rgb(h, v) == std::vector<int>{65535, 65535, 65535};
    EXPECT_TRUE(white) << "the text is bright white";
    const std::vector<int> plainBack = rgb(700 - 41, lh / 2);
    EXPECT_EQ(plainBack, (std::vector<int>{0, 0, 0})) << "line 0 is on black";
    EXPECT_EQ(rgb(10, lh + lh / 2), (std::vector<int>{65535, 65535, 65535})) << "the reading cue";
    MEM_DISPOSE_PTR(&ctab);
}

// Unloading the shown script while it plays clears the picture once and
// leaves nothing to scroll.
TEST_F(Prompter, UnloadingTheShownScriptClearsOnce)
{
    gPROMPT_WINDOWS.refresh = [](void *, int32_t) { gRefreshes++; };
    gPROMPT_WINDOWS.openOwn = [](PROMPT *, int16_t, int16_t) { return static_cast<void *>(&gWindow); };
    make();
    load(1, manyLines(50));
    PROMPT_CONTROL(p, PROMPT_ACT_PLAY, nullptr);
    run(400);
    EXPECT_GT(position(), 0u);
    const int drawn = gRefreshes;
    EXPECT_GT(drawn, 0);
    ASSERT_EQ(PROMPT_FILE_UNLOAD(p, 1), 1);
    EXPECT_EQ(p->length, 0u);
    run(400);
    EXPECT_EQ(gRefreshes, drawn + 1) << "cleared once";
    EXPECT_EQ(position(), 0u);
    CPGDI *g = PROMPT_QZT_OFFSCREEN(p);
    EXPECT_EQ(RAS_GET_PIXEL(g->port, 300, 300), RAS_GET_PIXEL(g->port, 300, 500));
}

// Scripts from files: read whole, a missing one and one over 16 MiB refused.
TEST_F(Prompter, ScriptFilesAreReadWholeOrNotAtAll)
{
    make();
    const std::string dir = TEST_TEMP_DIR("prompt");
    auto spec = [&](const std::string &name) {
        CP_FSSPEC f{};
        EXPECT_EQ(FT_PATH_TO_SPEC((dir + "/" + name).c_str(), &f, 0), 0);
        return f;
    };
    {
        FILE *out = fopen((dir + "/script.txt").c_str(), "wb");
        fputs("One\rTwo\r", out);
        fclose(out);
    }
    CP_FSSPEC f = spec("script.txt");
    EXPECT_EQ(PROMPT_FILE_LOAD(p, 4, &f), 1);
    CP_FSSPEC missing = spec("missing.txt");
    EXPECT_EQ(PROMPT_FILE_LOAD(p, 5, &missing), 0);
    const int fd = open((dir + "/huge.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(PROMPT_QZT_FILE_MAX) + 1), 0);
    close(fd);
    CP_FSSPEC huge = spec("huge.txt");
    EXPECT_EQ(PROMPT_FILE_LOAD(p, 6, &huge), 0);
    for (int i = 0; i < 5; i++) PROMPT_IDLE(p);
    EXPECT_EQ(gLoaded, std::vector<uint32_t>{4});
    EXPECT_EQ(lines(4, "One\rTwo\r").size(), 2u);
    EXPECT_EQ(PROMPT_QZT_GET_LINE(p, 5, 0, nullptr), -1);
}
