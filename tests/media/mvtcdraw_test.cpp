// A time-code track's display: the time code at a track time drawn as
// text in our fonts.
#include "draw/gui_fixture.h"

#include <string>

#include "core/byteorder.h"
#include "draw/draw.h"
#include "media/mvdesc.h"
#include "media/mvtcdraw.h"

using MediaTimeCodeDraw = GuiBuffer;

TEST_F(MediaTimeCodeDraw, TheTrackTimeShowsItsTimeCode)
{
    ASSERT_EQ(MV_ENTER_MOVIES(), 0);
    const MV_TIMECODE_DEF drop{MV_TC_DROP_FRAME | MV_TC_24_HOUR, 30000, 1001, 30};
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);   // time scale 600: a frame lasts 20.02
    MV_TRACK tc = nullptr, video = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0, &tc), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(tc, MV_TIMECODE_TYPE, 30000, nullptr, &md), 0);
    uint8_t start[4];
    // The sample is a big-endian frame number: 59 seconds of 30 numbers each make 1770, as minute
    // 0 drops none.
    CORE_PUT_BE32(start, uint32_t(MV_TIMECODE_TO_FRAME(drop, 0, 0, 59, 0)));
    // One sample covers 3600 frames, and the display counts on from its start number. At time 601
    // that is 30 frames on, 1800, which drop-frame counting shows as 00:01:00;02.
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, start, 4, 3600 * 1001, MV_TIMECODE_DESC_MAKE(drop, 1), 1, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(tc, 0, 0, 3600 * 1001, MV_FIXED_ONE), 0);

    make(120, 20);
    monoText(&g);
    struct Case { int64_t time; const char *text; };
    const Case cases[] = {
        {0, "00:00:59;00"},
        {20, "00:00:59;00"},    // just short of the next frame
        {21, "00:00:59;01"},
        {600, "00:00:59;29"},   // 29.97 frames
        {601, "00:01:00;02"},   // the minute drops ;00 and ;01
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        whiten(g);
        // While this is set, the text drawn is kept in gSTRCAP, with its length in the first byte.
        gSTRCAPSTATE = 1;
        EXPECT_EQ(MV_TIMECODE_DRAW(tc, c.time, &g, g.bounds), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(gSTRCAP + 1), gSTRCAP[0]), c.text);
        int inked = 0;
        // Looks at two rows through the text and counts the columns that have ink in either, so
        // real pixels are checked as well as the captured string.
        for (int x = 0; x < 120; x++) inked += rgb(x, 10) != 0xFFFFFFu || rgb(x, 14) != 0xFFFFFFu;
        EXPECT_GT(inked, 30);   // eleven characters of ink, centred
    }
    gSTRCAPSTATE = 0;

    SCOPED_TRACE("no time code: past the edits, or not a time-code track");
    // The track ends at 3600 * 20.02 = 72072 in movie time, so 80000 has no sample.
    EXPECT_EQ(MV_TIMECODE_DRAW(tc, 80000, &g, g.bounds), MV_ERR_PARAM);
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 720 << 16, 480 << 16, 0, &video), 0);
    EXPECT_EQ(MV_TIMECODE_DRAW(video, 0, &g, g.bounds), MV_ERR_PARAM);
    EXPECT_EQ(MV_TIMECODE_DRAW(tc, 0, nullptr, g.bounds), MV_ERR_PARAM);
    MV_DISPOSE_MOVIE(m);
    MV_EXIT_MOVIES();
}
