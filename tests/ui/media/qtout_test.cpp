/*
 * qtout_test.cpp -- movie output on the headless screen: where routing
 * puts a movie and what it leaves behind, the pixels of a letterboxed
 * movie before and after its element grows, stages, and the level meter
 * window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/files.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "media/qt_world.h"
#include "platform/compositor.h"
#include "ui/media/qtwin_world.h"

namespace {

struct QtOut : QtWindowsWorld<QtWorld> {
    QT_MOVIE *o = nullptr;
    void TearDownAbove() override
    {
        QT_MOVIE_DISPOSE(&o);
        QtWindowsWorld<QtWorld>::TearDownAbove();
    }
    static bool sameRect(const MV_RECT &a, const MV_RECT &b) { return memcmp(&a, &b, sizeof a) == 0; }
    // Red, green and blue of a content pixel of the window's surface.
    static uint32_t pixelAt(CPWIND *w, int32_t x, int32_t y)
    {
        PLAT_SURFACE *s = w->view->window;
        int32_t rowBytes = 0;
        const uint8_t *base = PLAT_COMP_PIXELS(s, &rowBytes);
        const PLAT_RECT c = PLAT_COMP_GET_CONTENT(s), st = PLAT_COMP_GET_STRUCTURE(s);
        const uint8_t *p = base + (c.top - st.top + y) * rowBytes + (c.left - st.left + x) * 4;
        return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

constexpr uint32_t kGrey = 0x282828;

// The routing rules on an empty movie whose box the test sets.
TEST_F(QtOut, RoutingToWindowsAndElements)
{
    CPWIND *w = hostWindow();
    ASSERT_NE(w, nullptr);
    const CP_RECT hiddenRect{20, 20, 60, 60};
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 2, &hiddenRect, 0, nullptr, nullptr);
    CP_ELEMENT_SETVIS(w, 2, 0);
    o = QT_MOVIE_NEW(nullptr, 0);
    ASSERT_NE(o, nullptr);
    o->box = MV_RECT{0, 0, 120, 160};

    ASSERT_EQ(QT_MOVIE_SET_OUTPUT(o, w, 1), 1);
    EXPECT_EQ(o->element, element(w, 1));
    EXPECT_EQ(element(w, 1)->type, QT_MOVIE_ELEMENT_KIND);
    ASSERT_EQ(gQTELEMS.size(), 1u);
    EXPECT_TRUE(sameRect(o->wanted.rect, MV_RECT{10, 120, 310, 520})) << "letterboxed and centred in the element";
    uint16_t index = 0;
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_ELEMENT, &index), 1);
    EXPECT_EQ(index, 1);

    const MV_RECT marker{1, 2, 3, 4};
    o->wanted.rect = marker;
    ASSERT_EQ(QT_MOVIE_SET_OUTPUT(o, w, 1), 1);
    EXPECT_TRUE(sameRect(o->wanted.rect, marker)) << "the same target twice changes nothing";
    EXPECT_EQ(gQTELEMS.size(), 1u);

    struct Row { const char *what; uint16_t index; MV_RECT box, want; uint16_t kept; };
    const Row rows[] = {
        {"an index the window lacks: its content", 9, {0, 0, 120, 160}, {0, 107, 320, 533}, 0},
        {"a hidden element", 2, {0, 0, 120, 160}, {0, 0, 1, 1}, 2},
        {"a box without width: stretched", 1, {0, 0, 0, 0}, {10, 10, 310, 630}, 1},
    };
    for (const Row &r : rows) {
        o->box = r.box;
        ASSERT_EQ(QT_MOVIE_SET_OUTPUT(o, w, r.index), 1) << r.what;
        EXPECT_TRUE(sameRect(o->wanted.rect, r.want))
            << r.what << ": " << o->wanted.rect.top << "," << o->wanted.rect.left << "," << o->wanted.rect.bottom
            << "," << o->wanted.rect.right;
        EXPECT_EQ(o->elementIndex, r.kept) << r.what;
        EXPECT_EQ(gQTELEMS.size(), r.kept ? 1u : 0u) << r.what;
    }

    // The element goes: every movie in it is detached.
    CP_ELEMENT_KILL(w, element(w, 1));
    EXPECT_EQ(o->window, nullptr);
    EXPECT_EQ(o->element, nullptr);
    EXPECT_TRUE(gQTELEMS.empty());
    EXPECT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_ELEMENT, &index), 0);
}

// A stage shows attached movies in its element; killing it detaches them
// and frees its block, the objects stay.
TEST_F(QtOut, StagesHoldMoviesButNotTheirObjects)
{
    EXPECT_EQ(QT_MOVIE_STAGE_ATTACH_MOVIE(o, hostWindow()), 0) << "not a stage";
    CPWIND *stage = QT_MOVIE_STAGE_NEW(0, 0, QT_MOVIE_WIND_DLOG, 1);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->classID, QT_STAGE_CLASS);
    o = QT_MOVIE_NEW(nullptr, 0);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(QT_MOVIE_STAGE_ATTACH_MOVIE(o, stage), 1);
    EXPECT_EQ(o->element, element(stage, 1));
    CP_WIND_KILL(stage);
    EXPECT_EQ(o->window, nullptr);
    EXPECT_TRUE(gQTELEMS.empty());
    EXPECT_NE(o->movie, nullptr);
    EXPECT_EQ(QT_MOVIE_IDLE(o), 1) << "the object lives on";

    _QT_KILL(0);
    EXPECT_EQ(QT_MOVIE_STAGE_NEW(0, 0, QT_MOVIE_WIND_DLOG, 1), nullptr) << "the layer stopped";
}

// A movie window disposes of the object it holds with flag 0x10 when it
// goes, and leaves any other alone; a close request kills it.
TEST_F(QtOut, MovieWindowsDisposeTheirFlaggedObject)
{
    QT_MOVIE *owned = QT_MOVIE_NEW(nullptr, QT_MOVIE_F_WIND_HOOK);
    ASSERT_NE(owned, nullptr);
    CPWIND *w = CP_WIND_NEW_EXT(QT_MOVIE_WIND_DLOG, QT_MOVIE_WIND_KIND, _QT_MOVIE_WINDOW_HOOK, owned, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(QT_MOVIE_SET_OUTPUT(owned, w, 1), 1);
    ASSERT_EQ(gQTELEMS.size(), 1u);
    EXPECT_EQ(_QT_MOVIE_WINDOW_HOOK(w, CP_WM_CLOSE, 0, 0, nullptr, 0, owned), 0u);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    EXPECT_TRUE(gQTELEMS.empty()) << "disposed with its window (LeakSanitizer: nothing left)";

    o = QT_MOVIE_NEW(nullptr, 0);
    ASSERT_NE(o, nullptr);
    w = CP_WIND_NEW_EXT(QT_MOVIE_WIND_DLOG, QT_MOVIE_WIND_KIND, _QT_MOVIE_WINDOW_HOOK, o, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(QT_MOVIE_SET_OUTPUT(o, w, 1), 1);
    CP_WIND_KILL(w);
    EXPECT_EQ(o->window, nullptr) << "detached, still ours";
    EXPECT_EQ(QT_MOVIE_IDLE(o), 1);
}

// Colour bars in a 320 x 240 element: 300 x 240 in the middle, grey on
// both sides; a wider element keeps the proportions.
TEST_F(QtOut, LetterboxedPixelsFollowTheElement)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie("bars.mov", 1, {}));
    CPWIND *w = hostWindow();
    ASSERT_NE(w, nullptr);
    const CP_RECT r{20, 20, 260, 340};
    CP_ELEMENT_SETPOS_EXTENDED(w, 1, &r, 1);
    o = QT_MOVIE_OPEN(&dv, 0);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    ASSERT_EQ(QT_MOVIE_SET_OUTPUT(o, w, 1), 1);
    EXPECT_TRUE(sameRect(o->wanted.rect, MV_RECT{20, 30, 260, 330}));
    ASSERT_EQ(QT_MOVIE_IDLE(o), 1);
    EXPECT_EQ(pixelAt(w, 24, 140), kGrey);
    EXPECT_EQ(pixelAt(w, 335, 140), kGrey);
    EXPECT_NE(pixelAt(w, 40, 60), kGrey) << "the bars begin";
    EXPECT_NE(pixelAt(w, 320, 60), kGrey) << "... and end inside the box";

    const CP_RECT wide{20, 20, 260, 500};
    CP_ELEMENT_SETPOS_EXTENDED(w, 1, &wide, 1);
    EXPECT_TRUE(sameRect(o->wanted.rect, MV_RECT{20, 110, 260, 410})) << "300 x 240 again, centred";
    ASSERT_EQ(QT_MOVIE_IDLE(o), 1);
    EXPECT_EQ(pixelAt(w, 60, 140), kGrey);
    EXPECT_EQ(pixelAt(w, 450, 140), kGrey);
    EXPECT_NE(pixelAt(w, 120, 60), kGrey);
}

// Two sound tracks: four meters 10 apart in a window 40 wide, titled "VU"
// and kept out of the Window menu; a tone on the first track moves only
// its two meters; gone with the object.
TEST_F(QtOut, LevelMeterWindow)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    CP_FSSPEC dv = spec(dvMovie("tones.mov", 1, {440, 0}));
    o = QT_MOVIE_OPEN(&dv, QT_MOVIE_F_METER_WIND);
    ASSERT_NE(o, nullptr) << TEST_FILED_MESSAGES();
    ASSERT_EQ(o->sound.size(), 2u);
    CPWIND *w = o->meterWindow;
    ASSERT_NE(w, nullptr);
    for (uint16_t i = 1; i <= 4; i++) {
        ASSERT_NE(element(w, i), nullptr) << i;
        EXPECT_EQ(element(w, i)->rect.left, 2 + 10 * (i - 1)) << i;
    }
    EXPECT_EQ(element(w, 5), nullptr);
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(w->view->title + 1), w->view->title[0]), "VU");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(w->menuName + 1), w->menuName[0]), "-");
    auto meters = [&] {
        std::vector<uint32_t> v;
        for (uint16_t i = 1; i <= 4; i++) {
            uint32_t x = 0;
            CP_ELEMENT_GETVAL_BY_TYPE(w, i, CP_VT_U32, &x);
            v.push_back(x);
        }
        return v;
    };
    run(3);   // idles of the window read the levels
    EXPECT_EQ(meters(), (std::vector<uint32_t>{0, 0, 0, 0})) << "nothing sounds while the movie stands";

    MV_SET_MOVIE_SOUND_OUTPUT(o->movie, "");
    ASSERT_EQ(QT_MOVIE_DO(o, QT_DO_PLAY, nullptr), 1);
    ASSERT_EQ(QT_MOVIE_IDLE(o), 1);
    gQtWorldNow += 0.3;
    ASSERT_EQ(QT_MOVIE_IDLE(o), 1);
    uint32_t lr = 0;
    ASSERT_EQ(QT_MOVIE_GET_TRACK_PROPERTY(o, QT_TP_LEVEL, QT_TRACK_SOUND + 1, &lr), 1);
    // The generated sine peaks at an eighth of full scale, 3 dB less on
    // each side of its stereo upmix.
    EXPECT_NEAR(double(lr >> 16), 23, 1);
    EXPECT_NEAR(double(lr & 0xFFFF), 23, 1);
    uint32_t byId = o->sound[0].trackId;
    ASSERT_EQ(QT_MOVIE_GET_PROPERTY(o, QT_MP_LEVEL, &byId), 1);
    EXPECT_EQ(byId, lr) << "the same entry by its track id";
    ASSERT_EQ(QT_MOVIE_GET_TRACK_PROPERTY(o, QT_TP_LEVEL, QT_TRACK_SOUND + 2, &lr), 1);
    EXPECT_EQ(lr, 0u) << "the silent track";
    ASSERT_TRUE(runUntil([&] { return meters()[0] > 0 && meters()[1] > 0; })) << "the idles move the first two";
    const std::vector<uint32_t> v = meters();
    EXPECT_EQ(v[2], 0u);
    EXPECT_EQ(v[3], 0u);
    QT_MOVIE_DISPOSE(&o);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

}  // namespace
