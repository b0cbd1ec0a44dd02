// The video monitor and transcoder where windows exist: pictures drawn on
// screen, the monitor's own window, the picture's depth, and drawing
// contexts as input.
#include <gtest/gtest.h>

#include "controls/gui_world.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/wind.h"
#include "media/gvrvideo.h"
#include "media/gvrvideo_world.h"
#include "ui/media/gvrvidwin.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The monitor and the transcoder where windows exist: pictures drawn on
// screen, the monitor's own window, the picture's depth, and drawing
// contexts as input.
class VideoOnScreen : public GuiWorld, protected VideoRig {
  protected:
    MST_VIDEO_WINDOW_HANDLERS windowsBefore{};
    void SetUp() override
    {
        GuiWorld::SetUp();
        windowsBefore = gMST_VIDEO_WINDOWS;
        _MST_VIDEO_WINDOWS_REGISTER();   // as KELD_UI_MEDIA_REGISTER does
    }
    void TearDown() override
    {
        finish();
        _MST_RESET();   // the modules and their windows go before the screen
        _GVR_RESET();
        gMST_VIDEO_WINDOWS = windowsBefore;
        GuiWorld::TearDown();
    }
};

uint32_t vidPlainHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The red byte of a window's pixel.
uint8_t vidRed(const CPWIND *w, int x, int y)
{
    const RAS_PORT &p = w->view->port;
    return p.base[ptrdiff_t(y) * p.rowBytes + ptrdiff_t(x) * 4 + 1];
}

// The first frame of a 32-bit 'rle ' stream as alpha, red, green, blue rows.
std::vector<uint8_t> vidDecodeArgb(const std::vector<uint8_t> &bytes, int w, int h)
{
    std::vector<uint8_t> argb;
    const AVCodec *dec = avcodec_find_decoder(AV_CODEC_ID_QTRLE);
    AVCodecContext *ctx = avcodec_alloc_context3(dec);
    ctx->width = w, ctx->height = h, ctx->bits_per_coded_sample = 32;
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    pkt->data = const_cast<uint8_t *>(bytes.data());
    pkt->size = int(bytes.size());
    if (avcodec_open2(ctx, dec, nullptr) == 0 && avcodec_send_packet(ctx, pkt) == 0 &&
        avcodec_receive_frame(ctx, f) == 0 && f->format == AV_PIX_FMT_ARGB)
        for (int y = 0; y < h; y++) argb.insert(argb.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + w * 4);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return argb;
}

TEST_F(VideoOnScreen, MonitorFitsThePictureCentredInItsDisplayElement)
{
    CPWIND *host = CP_WIND_NEW_EXT(2300, CP_VIEW_K_DOCUMENT, vidPlainHook, nullptr, 0, nullptr, 0);
    ASSERT_NE(host, nullptr);
    CPELEMENT *element = CP_ELEMENT_FIND_BY_INDEX(host->elements, 1);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->rect.right - element->rect.left, 320);
    ASSERT_EQ(element->rect.bottom - element->rect.top, 240);
    const int left = element->rect.left, top = element->rect.top;
    CP_WIND_SHOW(host);

    registerModule(gMST_VIDEO_MONITOR);
    MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_DISPLAY, element);
    feed("cvid", kCvid);
    EXPECT_EQ(CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(0, MST_VIDEO_MONITOR_DLOG, 0), nullptr) << "no window of its own";
    describe(vidDesc("Cam", CP_FOURCC("2vuy"), 720, 576, 10, CP_FOURCC("qtvi")));
    EXPECT_LT(vidRed(host, left + 5, top + 120), 16) << "the element is painted black at set-up";
    send(vidUyvy(720, 576, [](int, int) { return uint8_t(235); }));
    ASSERT_TRUE(pump([&] { return vidRed(host, left + 160, top + 120) > 200; }));
    // 300 x 240 from column 10: black bars of 10 on either side.
    for (int y : {0, 120, 239}) {
        SCOPED_TRACE(y);
        EXPECT_LT(vidRed(host, left + 9, top + y), 16);
        EXPECT_GT(vidRed(host, left + 10, top + y), 200);
        EXPECT_GT(vidRed(host, left + 309, top + y), 200);
        EXPECT_LT(vidRed(host, left + 310, top + y), 16);
    }
    finish();
    _MST_RESET();
    CP_WIND_KILL(host);
}

TEST_F(VideoOnScreen, MonitorWindowComesAndGoesWithTheModule)
{
    registerModule(gMST_VIDEO_MONITOR);
    feed("cvid", kCvid);
    CPWIND *w = CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(0, MST_VIDEO_MONITOR_DLOG, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(pstr(w->view->title), "Video Monitor");
    describe(vidDesc("Studio 2", CP_FOURCC("2vuy"), 720, 576, 10, CP_FOURCC("qtvi")));
    EXPECT_EQ(pstr(w->view->title), "Studio 2");
    send(vidUyvy(720, 576, [](int, int) { return uint8_t(235); }));
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    ASSERT_TRUE(pump([&] { return vidRed(w, 2, 2) > 200; }));
    EXPECT_GT(vidRed(w, width - 2, height - 2), 200) << "the picture covers the whole window";

    // The close box hides it; the module's end kills it.
    w->hook(w, CP_WM_CLOSE, 0, 0, nullptr, 0, w->userData);
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    EXPECT_EQ(CP_VIEW_IS_VISIBLE(w->view), 0);
    finish();
    _MST_RESET();
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

// The picture takes the pixel format of the wanted depth code: a grey ramp
// through it keeps as many levels as that format has.
TEST_F(VideoOnScreen, PictureDepthFollowsTheDepthCode)
{
    struct Case {
        uint16_t code;
        size_t fewest, most;   // distinct levels across the ramp
    } cases[] = {
        {1, 2, 2}, {2, 150, 256}, {5, 20, 32}, {6, 150, 256}, {10, 150, 256}, {12, 150, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("rle "), 360, 288, c.code, CP_FOURCC("qtvi"));
        start("cvid", kCvid, &wanted);
        describe(vidDesc("Ramp", CP_FOURCC("2vuy"), 720, 576, 10, CP_FOURCC("qtvi")));
        ASSERT_EQ(out.descriptions.size(), 1u);
        EXPECT_EQ(out.descriptions[0].pixelKind, c.code);
        send(vidUyvy(720, 576, [](int x, int) { return uint8_t(16 + x * 219 / 719); }));
        ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
        const std::vector<uint8_t> argb = vidDecodeArgb(out.blocks[0], 360, 288);
        ASSERT_EQ(argb.size(), 360u * 288 * 4);
        std::set<uint8_t> levels;
        for (int x = 0; x < 360; x++) levels.insert(argb[(144 * 360 + x) * 4 + 1]);
        EXPECT_GE(levels.size(), c.fewest);
        EXPECT_LE(levels.size(), c.most);
        EXPECT_LT(argb[(144 * 360 + 4) * 4 + 1], 40) << "dark on the left";
        EXPECT_GT(argb[(144 * 360 + 355) * 4 + 1], 215) << "light on the right";
        finish();
        _MST_RESET();
        out = AudmodSink{};
        connected.clear();
    }
}

// 'cpgd' inputs are drawing-context records: an offscreen buffer is copied,
// scaled, into the picture; a record of no buffer draws nothing.
TEST_F(VideoOnScreen, DrawingContextInputsAreCopiedScaled)
{
    CPGDI titles;
    ASSERT_EQ(GDI_NEW(&titles, 100, 50, 6, 0), 1);
    std::vector<uint8_t> row(100 * 4);
    for (int x = 0; x < 100; x++) {
        uint8_t *p = &row[size_t(x) * 4];
        p[0] = 0xFF, p[1] = x < 50 ? 0xFF : 0, p[2] = 0, p[3] = x < 50 ? 0 : 0xFF;   // red, then blue
    }
    for (int y = 0; y < 50; y++) ASSERT_EQ(GDI_SET_SCANLINE_DATA(3, y, &titles, row.data()), 1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&titles);
    const std::vector<uint8_t> record(bytes, bytes + sizeof titles);
    CPGDI notBuffer = titles;
    notBuffer.flags &= uint16_t(~GDI_F_OFFSCREEN);
    const auto *nb = reinterpret_cast<const uint8_t *>(&notBuffer);

    const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("rle "), 200, 100, 6, CP_FOURCC("qtvi"));
    start("cvid", kCvid, &wanted);
    describe(vidDesc("Titles", 0, 100, 50, 6, CP_FOURCC("cpgd")));
    send(std::vector<uint8_t>(nb, nb + sizeof notBuffer));
    send(record);
    ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
    const std::vector<uint8_t> argb = vidDecodeArgb(out.blocks[0], 200, 100);
    ASSERT_EQ(argb.size(), 200u * 100 * 4);
    const auto at = [&](int x, int y, int byte) { return argb[(size_t(y) * 200 + x) * 4 + byte]; };
    EXPECT_GT(at(20, 50, 1), 240);
    EXPECT_LT(at(20, 50, 3), 15);
    EXPECT_LT(at(180, 50, 1), 15);
    EXPECT_GT(at(180, 50, 3), 240);
    EXPECT_GT(at(98, 99, 1), 240) << "scaled to the whole picture";
    EXPECT_EQ(out.blocks.size(), 1u) << "the record of no buffer made no frame";
    GDI_DISPOSE(&titles);
}

}   // namespace
