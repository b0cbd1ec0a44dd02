// The video transcoder: its set-up rules as a table, the drawing
// rectangle, the decoder's image description, and the module on real
// frames: pass-through, deinterlacing, 486 lines into 'dvc ', the default
// 'rpza' output decoded back, and a repeated description.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "controls/gui_world.h"
#include "core/byteorder.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/wind.h"
#include "media/audmod_world.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/gvrvideo.h"
#include "media/gvrvidwin.h"
#include "media/qtatom.h"
#include "platform/ticks.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

DATA_DESCRIPTION vidDesc(const char *name, uint32_t codec, uint16_t w, uint16_t h, uint16_t depth = 0,
                         uint32_t subType = 0)
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    STR_C2P(name, d.name);
    d.dataType = CP_FOURCC("cvid");
    d.subType = subType;
    d.videoCodec = codec;
    d.width = w;
    d.height = h;
    d.pixelKind = depth;
    return d;
}

TEST(VideoPlan, SetUpRules)
{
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
        EXPECT_EQ(pstr(plan.out.name), "Cam Transcoded");
        EXPECT_EQ(plan.out.flags, DD_F_VIDEO);
    }
    // A 720 x 576 picture on a 320 x 240 element: 300 x 240, centred.
    const CP_RECT r = MST_VIDEO_DRAW_RECT(720, 576, CP_RECT{0, 0, 240, 320});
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
    EXPECT_EQ(d[50], 8) << "\"DV - PAL\"";

    std::vector<uint8_t> own(86, 0);
    CORE_PUT_BE32(own.data(), 86);
    CORE_PUT_BE32(own.data() + 4, CP_FOURCC("rpza"));
    CORE_PUT_BE16(own.data() + 32, 320);
    std::memcpy(in.codecData, own.data(), 86);
    in.codecDataLength = 86;
    EXPECT_EQ(MST_VIDEO_IMAGE_DESC(&in), own);
    in.codecDataLength = 85;
    EXPECT_EQ(CORE_GET_BE32(MST_VIDEO_IMAGE_DESC(&in).data() + 4), CP_FOURCC("dvc ")) << "longer than the data";
    // The other byte order: size word 86 read backwards.
    in.codecDataLength = 86;
    for (size_t at : {0, 4}) std::reverse(in.codecData + at, in.codecData + at + 4);
    std::reverse(in.codecData + 32, in.codecData + 34);
    EXPECT_EQ(MST_VIDEO_IMAGE_DESC(&in), own);
}

// A frame decoded with the libraries: its luma plane and size.
struct VidPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> luma;   // width x height
    uint8_t at(int x, int y) const { return luma[size_t(y) * width + x]; }
};
VidPicture vidDecode(AVCodecID id, const std::vector<uint8_t> &bytes, int w = 0, int h = 0)
{
    VidPicture pic;
    const AVCodec *dec = avcodec_find_decoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(dec);
    ctx->width = w;
    ctx->height = h;
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    pkt->data = const_cast<uint8_t *>(bytes.data());
    pkt->size = int(bytes.size());
    if (avcodec_open2(ctx, dec, nullptr) == 0 && avcodec_send_packet(ctx, pkt) == 0 &&
        avcodec_receive_frame(ctx, f) == 0) {
        pic.width = f->width;
        pic.height = f->height;
        const bool packed = f->format == AV_PIX_FMT_RGB555LE || f->format == AV_PIX_FMT_RGB555BE;
        for (int y = 0; y < f->height; y++)
            for (int x = 0; x < f->width; x++)
                pic.luma.push_back(packed ? uint8_t((f->data[0][y * f->linesize[0] + 2 * x + 1] & 0x7C) << 1)
                                          : f->data[0][y * f->linesize[0] + x]);
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return pic;
}

// A video module's template registered alone, a source on one of its
// inputs and a sink on the transcoder's output.
struct VideoRig : AudmodRig {
    GvrTag inTag{"in"};
    GVR_SOCKET *in = nullptr;
    AudmodSink out;
    uint32_t id = 0;
    enum { kDv = 0, kMpeg = 1, kCvid = 2, kOut = 3 };

    // The template, which takes properties before its instance starts.
    void registerModule(const MST_MODULE_DESC &m)
    {
        ASSERT_EQ(MST_INIT(), 1);
        id = MST_REGISTER_TRANSCODER(m.proc, 0);
        ASSERT_EQ(MST_TRANSCODER_FIND_BY_KIND(m.kind, 0, 0, &d), id);
    }
    // Connecting the source starts the instance.
    void feed(const char *kind, int entry)
    {
        in = gvrOutput(&inTag, "Source", kind);
        connect(in, socket(entry));
    }
    void catchOutput()
    {
        const GVR_SOCKET_SETUP setup = gvrSetup("Out", "cvid");
        out.socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(&out));
        connect(socket(kOut), out.socket);
    }
    void start(const char *kind, int entry, const DATA_DESCRIPTION *wanted = nullptr,
               const std::vector<uint8_t> &settings = {})
    {
        registerModule(gMST_VIDEO_TRANSCODER);
        if (wanted) {
            ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_WANTED, const_cast<DATA_DESCRIPTION *>(wanted)), 1u);
        }
        if (!settings.empty()) {
            uint32_t n = uint32_t(settings.size());
            MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_SETTINGS_LENGTH, &n);
            MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_SETTINGS, const_cast<uint8_t *>(settings.data()));
        }
        feed(kind, entry);
        catchOutput();
    }
    void describe(const DATA_DESCRIPTION &dd)
    {
        GVR_SOCKET_DESCRIBE_DATA(in, &dd, 0);
        _GVR_IDLE(0);
        _MST_IDLE_TASKS(0);
        _GVR_IDLE(0);
    }
    void send(const std::vector<uint8_t> &b)
    {
        ASSERT_EQ(GVR_SOCKET_PUSH_DATA(in, b.data(), uint32_t(b.size()), 6, nullptr), 1u);
        _GVR_IDLE(0);
    }
    bool pump(const std::function<bool()> &done, double seconds = 30)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            _MST_IDLE_TASKS(0);
            _GVR_IDLE(0);
        }
        return true;
    }
    // The instances go; a worker left converting ends on a pass of the asynchronous list.
    void finish()
    {
        AudmodRig::finish();
        EXPECT_TRUE(pump([] {
            _CP_ASYNC_TASKS();
            return _MST_VIDEO_WORKERS() == 0;
        }));
    }
    DATA_DESCRIPTION dvDesc(const std::vector<uint8_t> &frame)
    {
        DATA_DESCRIPTION dd{};
        dd.size = DD_SIZE;
        STR_C2P("Deck", dd.name);
        EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &dd), 1);
        return dd;
    }
};

class VideoTranscoder : public ::testing::Test, protected VideoRig {
  protected:
    void TearDown() override { finish(); }
};

// A '2vuy' picture, grey at the luma luma(x, y).
std::vector<uint8_t> vidUyvy(int width, int height, const std::function<uint8_t(int, int)> &luma)
{
    std::vector<uint8_t> picture(size_t(width) * height * 2);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = &picture[(size_t(y) * width + x) * 2];
            p[0] = 0x80, p[1] = luma(x, y);
        }
    return picture;
}

// 'isiz' / 'dint' in standard-compression settings: deinterlace.
std::vector<uint8_t> vidDeinterlaceSettings()
{
    MV_ATOM_CONTAINER c = nullptr;
    EXPECT_EQ(MV_ATOM_CONTAINER_NEW(&c), 0);
    MV_ATOM isiz = 0;
    MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("isiz"), 1, 0, nullptr, 0, &isiz);
    const uint8_t on = 1;
    MV_ATOM_INSERT_CHILD(c, isiz, CP_FOURCC("dint"), 1, 0, &on, 1, nullptr);
    std::vector<uint8_t> flat;
    MV_ATOM_CONTAINER_FLATTEN(c, &flat);
    MV_ATOM_CONTAINER_DISPOSE(c);
    return flat;
}

TEST_F(VideoTranscoder, MatchingCodecPassesThroughAndDeinterlacingTranscodes)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    const auto ntsc = DV_FRAMES(DV_FIXTURE(DvKind::Ntsc), DV_FRAME_525);
    ASSERT_GE(ntsc.size(), 2u);
    for (bool deinterlace : {false, true}) {
        SCOPED_TRACE(deinterlace ? "deinterlaced" : "through");
        const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("dvc "), 720, 480, 6, CP_FOURCC("qtvi"));
        start("dv25", kDv, &wanted, deinterlace ? vidDeinterlaceSettings() : std::vector<uint8_t>{});
        describe(dvDesc(ntsc[0]));
        send(ntsc[0]);
        ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
        ASSERT_EQ(out.blocks[0].size(), DV_FRAME_525);
        EXPECT_EQ(out.blocks[0] == ntsc[0], !deinterlace);
        finish();
        _MST_RESET();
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
    send(vidUyvy(720, 486, [](int, int y) { return uint8_t(y < 6 ? 16 : 235); }));
    ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
    const VidPicture back = vidDecode(AV_CODEC_ID_DVVIDEO, out.blocks[0]);
    ASSERT_EQ(back.height, 480);
    for (int y : {0, 1, 240, 479}) EXPECT_GT(back.at(360, y), 200) << "line " << y;
}

// DVCPRO HD 720p is encoded from its 960 x 720 samples but described at
// the full 1280 x 720 raster.
TEST_F(VideoTranscoder, DvcproHdOutputIsDescribedAtItsFullRaster)
{
    const DATA_DESCRIPTION wanted = vidDesc("", CP_FOURCC("dvhq"), 960, 720, 10, CP_FOURCC("qtvi"));
    start("cvid", kCvid, &wanted);
    describe(vidDesc("HD", CP_FOURCC("2vuy"), 960, 720, 10, CP_FOURCC("qtvi")));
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
    const DATA_DESCRIPTION &o = out.descriptions[0];
    EXPECT_EQ(o.videoCodec, CP_FOURCC("rpza"));
    EXPECT_EQ(o.width, 360);
    EXPECT_EQ(o.height, 288);
    EXPECT_EQ(o.pixelKind, 5);
    EXPECT_EQ(o.codecDataLength, 86);
    send(pal[0]);
    ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
    const VidPicture back = vidDecode(AV_CODEC_ID_RPZA, out.blocks[0], 360, 288);
    EXPECT_EQ(back.width, 360);
    EXPECT_EQ(back.height, 288);

    describe(dv);
    EXPECT_EQ(out.descriptions.size(), 1u) << "the same description: no new set-up";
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
    const uintptr_t held = _MST_VIDEO_HOLD(instance());
    ASSERT_NE(held, 0u);
    send(vidUyvy(720, 576, [](int, int) { return uint8_t(128); }));
    ASSERT_TRUE(pump([&] { return _MST_VIDEO_CONVERTING(held) == 1; }));
    const uint32_t workers = _MST_VIDEO_WORKERS();
    AudmodRig::finish();   // the instance goes while its worker waits in the conversion
    EXPECT_EQ(_MST_VIDEO_WORKERS(), workers) << "its worker was not waited for";
    _MST_VIDEO_LET_GO(held);
    finish();
    EXPECT_TRUE(out.blocks.empty()) << "a disposed module's frame is not pushed";
}

// The monitor and the transcoder where windows exist: pictures drawn on
// screen, the monitor's own window, the picture's depth, and drawing
// contexts as input.
class VideoOnScreen : public GuiWorld, protected VideoRig {
  protected:
    void TearDown() override
    {
        finish();
        _MST_RESET();   // the modules and their windows go before the screen
        _GVR_RESET();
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
