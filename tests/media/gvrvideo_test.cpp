// The video transcoder: its set-up rules as a table, the drawing
// rectangle, the decoder's image description, and the module on real
// frames: pass-through, deinterlacing, 486 lines into 'dvc ', the default
// 'rpza' output decoded back, and a repeated description.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/screen_world.h"
#include "core/byteorder.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "media/audmod_world.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/gvrvideo.h"
#include "media/gvrvideo_world.h"
#include "media/qtatom.h"
#include "platform/ticks.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

TEST(VideoPlan, SetUpRules)
{
    // The four numbers are compared only when ok is 1. Tops are counted in lines: 486 into 480
    // skips 6 lines of the source, and 480 into 486 moves the picture down by 6 instead.
    struct Case {
        const char *what;
        DATA_DESCRIPTION in, wanted;
        int32_t ok;
        uint16_t width, height, sourceTop, pictureTop;
    } cases[] = {
        {"486 lines into 'dvc ' keep lines 6 to 485", vidDesc("Cam", CP_FOURCC("2vuy"), 720, 486, 10),
         vidDesc("", CP_FOURCC("dvc "), 720, 486, 10), 1, 720, 480, 6, 0},
        {"zero fields come from the input; PAL DV's standard draws one line lower",
         vidDesc("Cam", CP_FOURCC("dvcp"), 720, 576, 6), vidDesc("", CP_FOURCC("rpza"), 0, 0, 0), 1, 720, 576, 0, 1},
        {"'dvc ' decoded into 486 lines goes 6 lower", vidDesc("Cam", CP_FOURCC("dvc "), 720, 480, 6),
         vidDesc("", CP_FOURCC("2vuy"), 720, 486, 10), 1, 720, 486, 0, 6},
        {"a depth code without a picture", vidDesc("Cam", CP_FOURCC("dvcp"), 720, 576, 6),
         vidDesc("", CP_FOURCC("rpza"), 360, 288, 11), 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MST_VIDEO_PLAN plan;
        ASSERT_EQ(MST_VIDEO_PLAN_MAKE(&c.in, &c.wanted, &plan), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        EXPECT_EQ(plan.out.height, c.height);
        EXPECT_EQ(plan.sourceTop, c.sourceTop);
        EXPECT_EQ(plan.pictureTop, c.pictureTop);
        // The wanted descriptions have empty names, so the name can only come from the input, with
        // the word added.
        EXPECT_EQ(pstr(plan.out.name), "Cam Transcoded");
        EXPECT_EQ(plan.out.flags, DD_F_VIDEO);
    }
    // A 720 x 576 picture on a 320 x 240 element: 300 x 240, centred.
    const CP_RECT r = MST_VIDEO_DRAW_RECT(720, 576, CP_RECT{0, 0, 240, 320});
    // The height is the tighter limit: 720 * 240 / 576 = 300 wide, which leaves 20 of 320, 10 on
    // each side. The rectangle's fields are in the order top, left, bottom, right.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 310);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 240);
}

TEST(VideoPlan, ImageDescriptionFromCodecDataOnlyWhenItFits)
{
    DATA_DESCRIPTION in = vidDesc("Cam", CP_FOURCC("dvcp"), 720, 576, 6, CP_FOURCC("sd60"));
    std::vector<uint8_t> d = MST_VIDEO_IMAGE_DESC(&in);
    EXPECT_EQ(CORE_GET_BE32(d.data() + 4), CP_FOURCC("dvc ")) << "the default's codec for 'sd60'";
    EXPECT_EQ(CORE_GET_BE16(d.data() + 32), 720);
    // The name is a Pascal string at 50, so this byte is its length, 8 characters.
    EXPECT_EQ(d[50], 8) << "\"DV - PAL\"";

    // Only the size, the codec and the width are set. All else is zero and reads the same in both
    // byte orders, which the last check relies on.
    std::vector<uint8_t> own(86, 0);
    CORE_PUT_BE32(own.data(), 86);
    CORE_PUT_BE32(own.data() + 4, CP_FOURCC("rpza"));
    CORE_PUT_BE16(own.data() + 32, 320);
    std::memcpy(in.codecData, own.data(), 86);
    in.codecDataLength = 86;
    EXPECT_EQ(MST_VIDEO_IMAGE_DESC(&in), own);
    // The size word still says 86 with only 85 bytes given, so the codec data is passed over and
    // the default is built as above.
    in.codecDataLength = 85;
    EXPECT_EQ(CORE_GET_BE32(MST_VIDEO_IMAGE_DESC(&in).data() + 4), CP_FOURCC("dvc ")) << "longer than the data";
    // The other byte order: size word 86 read backwards.
    in.codecDataLength = 86;
    // 86 stored backwards reads as 0x56000000. The result must equal own, so the function has to
    // return the fields turned round, not a plain copy of the data.
    for (size_t at : {0, 4}) std::reverse(in.codecData + at, in.codecData + at + 4);
    std::reverse(in.codecData + 32, in.codecData + 34);
    EXPECT_EQ(MST_VIDEO_IMAGE_DESC(&in), own);
}

// VideoRig supplies the module, its feed and the sink named out. Tests call start, describe and
// send in that order, then pump until the worker's output arrives.
class VideoTranscoder : public ::testing::Test, protected VideoRig {
  protected:
    void TearDown() override { finish(); }
};

TEST_F(VideoTranscoder, MatchingCodecPassesThroughAndDeinterlacingTranscodes)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const auto ntsc = DV_FRAMES(DV_FIXTURE(DvKind::Ntsc), DV_FRAME_525);
    ASSERT_GE(ntsc.size(), 2u);
    for (bool deinterlace : {false, true}) {
        SCOPED_TRACE(deinterlace ? "deinterlaced" : "through");
        const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("dvc "), 720, 480, 6, CP_FOURCC("qtvi"));
        // The wanted output has the codec and size of the input in both rounds; only the settings
        // differ, so they alone decide whether the frame is transcoded.
        start("dv25", kDv, &wanted, deinterlace ? vidDeinterlaceSettings() : std::vector<uint8_t>{});
        describe(dvDesc(ntsc[0]));
        send(ntsc[0]);
        ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
        ASSERT_EQ(out.blocks[0].size(), DV_FRAME_525);
        // Both rounds give a frame of the same length, so only the bytes tell them apart: equal
        // when passed through, different once deinterlaced.
        EXPECT_EQ(out.blocks[0] == ntsc[0], !deinterlace);
        finish();
        _MST_RESET();
        // The second round must start with an empty sink, or its pump would return at once on the
        // block left from the first.
        out = AudmodSink{};
        connected.clear();
    }
}

// 720 x 486 raw pictures into 'dvc ': 720 x 480 from lines 6 to 485.
TEST_F(VideoTranscoder, FourEightySixLinesLoseTheTopSixInDv)
{
    const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("dvc "), 720, 486, 10, CP_FOURCC("qtvi"));
    start("cvid", kCvid, &wanted);
    describe(vidDesc("D1", CP_FOURCC("2vuy"), 720, 486, 10, CP_FOURCC("qtvi")));
    ASSERT_EQ(out.descriptions.size(), 1u);
    EXPECT_EQ(out.descriptions[0].height, 480);
    EXPECT_EQ(pstr(out.descriptions[0].name), "D1 Transcoded");
    // The top six lines are dark and the rest bright. Had the six lines been cut from the bottom,
    // or the picture squeezed, the first lines of the result would be dark.
    send(vidUyvy(720, 486, [](int, int y) { return uint8_t(y < 6 ? 16 : 235); }));
    ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
    const VidPicture back = vidDecode(AV_CODEC_ID_DVVIDEO, out.blocks[0]);
    ASSERT_EQ(back.height, 480);
    // 200 leaves room for what DV compression loses from 235 while staying far from 16.
    for (int y : {0, 1, 240, 479}) EXPECT_GT(back.at(360, y), 200) << "line " << y;
}

// DVCPRO HD 720p is encoded from its 960 x 720 samples but described at
// the full 1280 x 720 raster.
TEST_F(VideoTranscoder, DvcproHdOutputIsDescribedAtItsFullRaster)
{
    const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("dvhq"), 960, 720, 10, CP_FOURCC("qtvi"));
    start("cvid", kCvid, &wanted);
    describe(vidDesc("HD", CP_FOURCC("2vuy"), 960, 720, 10, CP_FOURCC("qtvi")));
    // The description goes out at set-up, before any picture has been sent.
    ASSERT_EQ(out.descriptions.size(), 1u);
    EXPECT_EQ(out.descriptions[0].videoCodec, CP_FOURCC("dvhq"));
    EXPECT_EQ(out.descriptions[0].width, 1280);
    EXPECT_EQ(out.descriptions[0].height, 720);
}

// Without 'DESC': 360 x 288 'rpza' at 16 bits, which the libraries decode;
// the same description again keeps the codecs, a new one sets them up again.
TEST_F(VideoTranscoder, DefaultOutputIsRpzaAndARepeatedDescriptionKeepsTheCodecs)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const auto pal = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
    ASSERT_GE(pal.size(), 2u);
    start("dv25", kDv);
    const DATA_DESCRIPTION dv = dvDesc(pal[0]);
    describe(dv);
    ASSERT_EQ(out.descriptions.size(), 1u);
    // Refers into the sink's vector, so it must not be used after the next describe, which may
    // make the vector grow.
    const DATA_DESCRIPTION &o = out.descriptions[0];
    EXPECT_EQ(o.videoCodec, CP_FOURCC("rpza"));
    EXPECT_EQ(o.width, 360);
    EXPECT_EQ(o.height, 288);
    EXPECT_EQ(o.pixelKind, 5);
    EXPECT_EQ(o.codecDataLength, 86);
    send(pal[0]);
    ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
    // An rpza frame does not carry its dimensions, so the decoder is told them here; the DV test
    // above needs no such help.
    const VidPicture back = vidDecode(AV_CODEC_ID_RPZA, out.blocks[0], 360, 288);
    EXPECT_EQ(back.width, 360);
    EXPECT_EQ(back.height, 288);

    describe(dv);
    EXPECT_EQ(out.descriptions.size(), 1u) << "the same description: no new set-up";
    // Only the name differs, and that is enough for the description to count as new and be sent on
    // again.
    DATA_DESCRIPTION renamed = dv;
    STR_C2P("Other deck", renamed.name);
    describe(renamed);
    ASSERT_EQ(out.descriptions.size(), 2u);
    EXPECT_EQ(pstr(out.descriptions[1].name), "Other deck Transcoded");
}

// Disposal does not wait for a frame in conversion: the worker finishes it
// alone, pushes nothing, and its completion frees what it held.
TEST_F(VideoTranscoder, DisposalLeavesAFrameInConversionToItsWorker)
{
    start("cvid", kCvid);
    describe(vidDesc("Cam", CP_FOURCC("2vuy"), 720, 576, 10, CP_FOURCC("qtvi")));
    ASSERT_EQ(out.descriptions.size(), 1u);
    // Makes the worker stop inside its conversion until _MST_VIDEO_LET_GO. The handle is taken
    // while the instance exists, because it is needed after the instance is gone.
    const uintptr_t held = _MST_VIDEO_HOLD(instance());
    ASSERT_NE(held, 0u);
    send(vidUyvy(720, 576, [](int, int) { return uint8_t(128); }));
    // Waits until the worker is really inside the conversion; disposing earlier would test a frame
    // that had not been started.
    ASSERT_TRUE(pump([&] { return _MST_VIDEO_CONVERTING(held) == 1; }));
    const uint32_t workers = _MST_VIDEO_WORKERS();
    // The base class's version is named on purpose, to dispose of the module while the worker is
    // held. The rig's own finish() follows only after the worker is let go.
    AudmodRig::finish();   // the instance goes while its worker waits in the conversion
    EXPECT_EQ(_MST_VIDEO_WORKERS(), workers) << "its worker was not waited for";
    _MST_VIDEO_LET_GO(held);
    finish();
    EXPECT_TRUE(out.blocks.empty()) << "a disposed module's frame is not pushed";
}

}   // namespace
