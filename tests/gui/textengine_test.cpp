// The styled text engine: line breaking, the incremental layout against a
// full one, keys, offsets, styles and their scrap, and what it draws.
#include "draw/gui_fixture.h"

#include <random>

#include "core/shell.h"
#include "draw/fonts.h"
#include "gui/clipboard.h"
#include "gui/textengine.h"
#include "platform/ticks.h"

namespace {

class TextEngine : public GuiBuffer {
protected:
    TE_REC *te = nullptr;
    const CP_RGB kBlack{0, 0, 0};
    void SetUp() override
    {
        GuiBuffer::SetUp();
        _CP_CLIP_RESET();
        ap.highlight = {0x8000, 0x8000, 65535};
    }
    // An engine over the buffer: view (0, 0, h, w), text wrapping at w - 2.
    void open(uint16_t w, uint16_t h)
    {
        make(w, h);
        const CP_RECT view{0, 0, int16_t(h), int16_t(w)};
        const CP_RECT dest{0, 2, int16_t(h), int16_t(w)};
        const TE_STYLE s{CP_FONTS_FIND_BY_NAME(TEST_PSTR("DejaVu Sans"))->number, 0, 12, kBlack};
        te = TE_STYLE_NEW(&dest, &view, &g, &s);
        ASSERT_NE(te, nullptr);
    }
    void TearDown() override
    {
        TE_DISPOSE(&te);
        PLAT_TICKS_FIX(0, 0);
        GuiBuffer::TearDown();
    }
    void set(const char *s) { TE_SET_TEXT(te, reinterpret_cast<const uint8_t *>(s), int32_t(strlen(s))); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < te->lines.size(); i++) {
            const int32_t e = i + 1 < te->lines.size() ? te->lines[i + 1].start : int32_t(te->text.size());
            out.push_back(te->text.substr(size_t(te->lines[i].start), size_t(e - te->lines[i].start)));
        }
        return out;
    }
    // Pixels of the buffer that are neither the background nor white.
    int ink(const CP_RECT &r)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++) n += rgb(x, y) != 0xFFFFFF;
        return n;
    }
};

TEST_F(TextEngine, LinesBreakAtWordsCarriageReturnsAndOverlongWords)
{
    open(62, 100);   // wraps at 60 pixels: "Hello" is 29
    struct Case { const char *what, *text; std::vector<std::string> want; };
    const Case cases[] = {
        {"empty text: one empty line", "", {""}},
        {"fits", "Hello", {"Hello"}},
        {"second word wraps, the space hangs", "Hello Hello", {"Hello ", "Hello"}},
        {"spaces past the edge stay on the line", "Hello         x", {"Hello         ", "x"}},
        {"CR ends a line; a closing CR adds an empty one", "ab\rcd\r", {"ab\r", "cd\r", ""}},
        {"a word longer than the line is cut", "HelloHelloHello", {"HelloHello", "Hello"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(c.text);
        EXPECT_EQ(lines(), c.want);
        EXPECT_EQ(te->lines[0].height, 15);   // DejaVu Sans 12
    }
}

// The incremental layout must end where a full layout from scratch ends:
// random edits, style changes and line ends, each checked against
// TE_CAL_TEXT on a copy.
TEST_F(TextEngine, IncrementalLayoutMatchesFullLayout)
{
    open(200, 100);
    std::mt19937 rng(7);
    const char kChars[] = "aaaa bbb cc d\r    WWWWWWW iiiii";
    std::string seed;
    for (int i = 0; i < 600; i++) seed += kChars[rng() % (sizeof kChars - 1)];
    set(seed.c_str());
    for (int step = 0; step < 400; step++) {
        const int32_t len = TE_LENGTH(te);
        const int32_t a = len ? int32_t(rng() % uint32_t(len + 1)) : 0;
        const int32_t b = std::min(len, a + int32_t(rng() % 12));
        TE_SET_SELECT(te, a, (rng() % 3) ? a : b);
        switch (rng() % 4) {
        case 0: TE_KEY(te, uint16_t(kChars[rng() % (sizeof kChars - 1)])); break;
        case 1: TE_KEY(te, 8); break;
        case 2: {
            TE_SET_SELECT(te, a, b);
            const TE_STYLE big{0, uint16_t(rng() % 2), uint16_t(10 + rng() % 12), kBlack};
            TE_SET_STYLE(te, TE_DO_SIZE | TE_DO_FACE, &big, 1);
            break;
        }
        default: {
            const std::string s(size_t(rng() % 40), 'x');
            TE_SET_SELECT(te, a, b);
            TE_INSERT(te, reinterpret_cast<const uint8_t *>(s.data()), int32_t(s.size()));
        }
        }
        TE_REC full = *te;
        TE_CAL_TEXT(&full);
        ASSERT_EQ(te->lines.size(), full.lines.size()) << "step " << step;
        for (size_t i = 0; i < full.lines.size(); i++) {
            ASSERT_EQ(te->lines[i].start, full.lines[i].start) << "step " << step << " line " << i;
            ASSERT_EQ(te->lines[i].top, full.lines[i].top) << "step " << step << " line " << i;
            ASSERT_EQ(te->lines[i].height, full.lines[i].height) << "step " << step << " line " << i;
        }
        for (size_t i = 1; i < te->runs.size(); i++) {
            ASSERT_LT(te->runs[i - 1].start, te->runs[i].start);
            ASSERT_NE(te->runs[i - 1].style, te->runs[i].style);
        }
        ASSERT_TRUE(te->runs.size() == 1 || te->runs.back().start < TE_LENGTH(te));
    }
}

// Replacing the selection in a long text: the lines come out as a full
// layout of the new text makes them, wherever the edit falls.
TEST_F(TextEngine, ReplaceInALongTextMatchesAFullLayout)
{
    open(200, 100);
    std::string seed;
    const char *words[] = {"take ", "clip ", "timecode ", "ingest ", "render ", "a ", "of ", "the "};
    for (int i = 0; seed.size() < 6000; i++) {
        seed += words[i % 8];
        if (i % 13 == 12) seed += '\r';
    }
    struct Case { const char *what; int32_t from, to; std::string with; };
    const int32_t n = int32_t(seed.size()), mid = n / 2, cr = int32_t(seed.find('\r', size_t(mid)));
    const Case cases[] = {
        {"a word for a longer one within a line", mid, mid + 4, "timecodes"},
        {"a word for a shorter one", mid, mid + 9, "a"},
        {"joining two lines", cr, cr + 1, " "},
        {"splitting a line", mid, mid + 1, "\r"},
        {"a whole paragraph and more", mid - 300, mid + 300, "short"},
        {"at the very start", 0, 4, "give"},
        {"at the end", n - 5, n, "rendered and delivered\r"},
        {"everything", 0, n, "all new"},
        {"everything by nothing", 0, n, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(seed.c_str());
        TE_SET_SELECT(te, c.from, c.to);
        TE_STYLE_INSERT(te, reinterpret_cast<const uint8_t *>(c.with.data()), int32_t(c.with.size()), nullptr, 0);
        if (c.with.empty()) TE_DELETE(te);
        std::string want = seed;
        want.replace(size_t(c.from), size_t(c.to - c.from), c.with);
        ASSERT_EQ(te->text, want);
        TE_REC full = *te;
        TE_CAL_TEXT(&full);
        ASSERT_EQ(te->lines.size(), full.lines.size());
        for (size_t i = 0; i < full.lines.size(); i++) {
            ASSERT_EQ(te->lines[i].start, full.lines[i].start) << "line " << i;
            ASSERT_EQ(te->lines[i].top, full.lines[i].top) << "line " << i;
        }
    }
}

// An edit redraws the lines it changed: the line above only when a word
// moves up to it, the lines below only when they move.
TEST_F(TextEngine, EditsRedrawOnlyWhatChanged)
{
    open(100, 120);
    const char *lines6 = "Hello\rhello\rHello\rHello\rHello\rHello";
    const char *wrapped = "Hello Helloooooooo\rHello\rHello\rHello\rHello";   // "Helloooooooo" wraps to line 1
    // Marks right of lines 0 and 5, clear of their text.
    const int32_t x = 90, aboveY = 7, belowY = 5 * 15 + 7;
    struct Case { const char *what, *text; int32_t from, to; const char *with; bool aboveKept, belowKept; };
    const Case cases[] = {
        {"a word for another in line 1", lines6, 6, 11, "jello", true, true},
        {"a longer word that still fits in line 3", lines6, 18, 23, "Hellooo", true, true},
        {"line 1 joined to line 2", lines6, 11, 12, " ", true, false},
        {"a line split in two", lines6, 8, 8, "\r", true, false},
        {"a word shortened so that it fits on the line above", wrapped, 11, 18, "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(c.text);
        ASSERT_EQ(TE_LINE_COUNT(te), 6);
        TE_UPDATE(te, nullptr);
        uint32_t marks[2];
        for (int i = 0; i < 2; i++) {
            const int32_t y = i ? belowY : aboveY;
            *(reinterpret_cast<uint32_t *>(g.pixelBase + size_t(y) * g.rowBytes) + x) = 0x00336699;
            marks[i] = rgb(x, y);
            ASSERT_NE(marks[i], 0xFFFFFFu);
        }
        TE_SET_SELECT(te, c.from, c.to);
        if (*c.with) TE_STYLE_INSERT(te, reinterpret_cast<const uint8_t *>(c.with), int32_t(strlen(c.with)), nullptr, 0);
        else TE_DELETE(te);
        EXPECT_EQ(rgb(x, aboveY) == marks[0], c.aboveKept) << "line 0";
        EXPECT_EQ(rgb(x, belowY) == marks[1], c.belowKept) << "line 5";
    }
}

TEST_F(TextEngine, KeysEditAndMoveTheCaret)
{
    open(200, 60);
    struct Case { const char *what, *text; int32_t a, b; std::vector<uint16_t> keys; const char *want; int32_t caret; };
    const Case cases[] = {
        {"typing replaces the selection", "Hello", 1, 4, {'E', 'L'}, "HELo", 3},
        {"backspace at the start does nothing", "ab", 0, 0, {8}, "ab", 0},
        {"backspace and forward delete", "abcd", 2, 2, {8, 6}, "ad", 1},
        {"forward delete at the end does nothing", "ab", 2, 2, {6}, "ab", 2},
        {"return and tab are typed, other controls not", "", 0, 0, {'a', 13, 9, 1, 27, 0x7F, 'b'}, "a\r\tb", 4},
        {"arrows collapse a selection to its side", "abcd", 1, 3, {28}, "abcd", 1},
        {"right arrow stops at the end", "ab", 1, 1, {29, 29, 29}, "ab", 2},
        {"down to the next line, up to the first", "ab\rcd", 1, 1, {31, 'X', 30, 30, 'Y'}, "Yab\rcXd", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set(c.text);
        TE_SET_SELECT(te, c.a, c.b);
        for (uint16_t k : c.keys) TE_KEY(te, k);
        EXPECT_EQ(te->text, c.want);
        EXPECT_EQ(te->selStart, c.caret);
        EXPECT_EQ(te->selEnd, c.caret);
    }
}

TEST_F(TextEngine, TextStopsAtTheEngineLimit)
{
    open(200, 60);
    const std::string full(size_t(TE_MAX_TEXT) + 10, 'a');
    set(full.c_str());
    EXPECT_EQ(TE_LENGTH(te), TE_MAX_TEXT);
    TE_KEY(te, 'b');
    TE_INSERT(te, reinterpret_cast<const uint8_t *>("bb"), 2);
    EXPECT_EQ(TE_LENGTH(te), TE_MAX_TEXT);
    EXPECT_EQ(te->text.find('b'), std::string::npos);
}

TEST_F(TextEngine, OffsetsAndPointsAgree)
{
    open(62, 100);
    set("Hello Hello\rab");
    // Every offset's point maps back to it; clicks left of, right of and
    // below the text land at line starts and ends.
    for (int32_t off = 0; off <= TE_LENGTH(te); off++) {
        if (off == 6 || off == 12) continue;   // a wrapped line's end shows at the next line's start
        const CP_POINT p = TE_GET_POINT(te, off);
        EXPECT_EQ(TE_GET_OFFSET(te, {int16_t(p.v - 3), p.h}), off) << off;
    }
    EXPECT_EQ(TE_GET_OFFSET(te, {5, -20}), 0);
    EXPECT_EQ(TE_GET_OFFSET(te, {5, 200}), 5);     // before the hanging space
    EXPECT_EQ(TE_GET_OFFSET(te, {20, 200}), 11);   // before the CR
    EXPECT_EQ(TE_GET_OFFSET(te, {90, 200}), 14);   // below all lines: the last line
}

TEST_F(TextEngine, StyleScrapRoundTripsThroughTheClipboard)
{
    open(300, 60);
    set("plain BOLD big");
    TE_SET_SELECT(te, 6, 10);
    const TE_STYLE bold{0, 1, 0, {65535, 0, 0}};
    TE_SET_STYLE(te, TE_DO_FACE | TE_DO_COLOR, &bold, 1);
    TE_SET_SELECT(te, 11, 14);
    const TE_STYLE big{0, 0, 20, kBlack};
    TE_SET_STYLE(te, TE_DO_SIZE, &big, 1);
    EXPECT_EQ(TE_GET_STYLE(te, 12, nullptr, nullptr).size, 20);
    EXPECT_GT(te->lines[0].height, 15);   // the line grows with its biggest character

    TE_SET_SELECT(te, 4, 12);   // "n BOLD b": four runs
    TE_COPY(te);
    uint32_t n = 0;
    auto *scrap = static_cast<uint8_t *>(CP_CLIP_GET(&n, CP_CLIP_STYL));
    ASSERT_NE(scrap, nullptr);
    const std::vector<uint8_t> got(scrap, scrap + n);
    MEM_DISPOSE_PTR(&scrap);
    ASSERT_EQ(n, 2u + 4 * 20);
    EXPECT_EQ(got[1], 4);
    EXPECT_EQ(got[2 + 3], 0);             // runs start from the copied start
    EXPECT_EQ(got[2 + 20 + 3], 2);        // "BOLD"
    EXPECT_EQ(got[2 + 20 + 10], 1);       // bold
    EXPECT_EQ(got[2 + 20 + 14], 0xFF);    // red
    EXPECT_EQ(got[2 + 60 + 3], 7);        // "b"
    EXPECT_EQ(got[2 + 60 + 13], 20);      // 20 points

    set("");
    TE_STYLE_PASTE(te);
    EXPECT_EQ(te->text, "n BOLD b");
    EXPECT_EQ(TE_GET_STYLE(te, 0, nullptr, nullptr).face, 0);
    EXPECT_EQ(TE_GET_STYLE(te, 2, nullptr, nullptr).face, 1);
    EXPECT_EQ(TE_GET_STYLE(te, 2, nullptr, nullptr).color.red, 65535);
    EXPECT_EQ(TE_GET_STYLE(te, 7, nullptr, nullptr).size, 20);
    set("");
    TE_PASTE(te);   // plain: the text in the style at the caret
    EXPECT_EQ(te->text, "n BOLD b");
    EXPECT_EQ(te->runs.size(), 1u);

    // A scrap that does not fit its text is ignored, the text still comes.
    const uint8_t bad[22] = {0, 1, 0, 0, 0, 5};   // one run starting past "xy"
    CP_CLIP_CLEAR();
    CP_CLIP_SET("xy", 2, CP_CLIP_TEXT);
    CP_CLIP_SET(bad, sizeof bad, CP_CLIP_STYL);
    set("");
    TE_STYLE_PASTE(te);
    EXPECT_EQ(te->text, "xy");
    EXPECT_EQ(te->runs.size(), 1u);

    // Sizes from outside are clamped, unknown fonts become the system font.
    uint8_t huge[22] = {0, 1};
    huge[2 + 8] = 0x7D;   // font 32000
    huge[2 + 12] = 0xFF;  // size 65292
    huge[2 + 13] = 0x0C;
    CP_CLIP_SET(huge, sizeof huge, CP_CLIP_STYL);
    set("");
    TE_STYLE_PASTE(te);
    EXPECT_EQ(TE_GET_STYLE(te, 0, nullptr, nullptr).size, TE_MAX_SIZE);
    EXPECT_EQ(TE_GET_STYLE(te, 0, nullptr, nullptr).font, 0);
}

TEST_F(TextEngine, DrawsTextSelectionAndABlinkingCaret)
{
    open(100, 40);
    PLAT_TICKS_FIX(1, 1000);
    set("Hello\rworld");
    TE_UPDATE(te, nullptr);
    const CP_RECT line0{0, 0, 15, 100}, line1{15, 0, 30, 100}, below{30, 0, 40, 100};
    EXPECT_GT(ink(line0), 20);
    EXPECT_GT(ink(line1), 20);
    EXPECT_EQ(ink(below), 0);
    EXPECT_EQ(rgb(60, 5), 0xFFFFFFu);   // nothing right of "Hello"

    TE_ACTIVATE(te);
    TE_SET_SELECT(te, 1, 3);   // "el" in the highlight colour
    const int32_t x = TE_GET_POINT(te, 2).h;
    int hi = 0;
    for (int y = 0; y < 15; y++) hi += rgb(x, y) == 0x8080FF || rgb(x - 1, y) == 0x8080FF;
    EXPECT_GT(hi, 5);

    TE_SET_SELECT(te, 11, 11);   // caret after "world"
    const int32_t cx = TE_GET_POINT(te, 11).h;
    EXPECT_EQ(rgb(cx, 20), 0u);
    PLAT_TICKS_FIX(1, 1000 + TE_CARET_TICKS);
    TE_IDLE(te);
    EXPECT_EQ(rgb(cx, 20), 0xFFFFFFu);
    PLAT_TICKS_FIX(1, 1000 + 2 * TE_CARET_TICKS);
    TE_IDLE(te);
    EXPECT_EQ(rgb(cx, 20), 0u);
    TE_DEACTIVATE(te);
    EXPECT_EQ(rgb(cx, 20), 0xFFFFFFu);
    EXPECT_EQ(rgb(x, 5) == 0x8080FF, false);
}

TEST_F(TextEngine, AutoViewScrollsToTheCaret)
{
    open(100, 30);   // two lines show
    TE_AUTO_VIEW(te, 1);
    set("1\r2\r3\r4");
    TE_SET_SELECT(te, 7, 7);
    EXPECT_EQ(te->dest.top, -30);   // lines 3 and 4 show
    TE_SET_SELECT(te, 0, 0);
    EXPECT_EQ(te->dest.top, 0);
    TE_AUTO_VIEW(te, 0);
    TE_SET_SELECT(te, 7, 7);
    EXPECT_EQ(te->dest.top, 0);
}

}  // namespace
