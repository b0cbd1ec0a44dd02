// The video transcoder: its set-up rules as a table, the drawing
// rectangle, the decoder's image description, and the module on real
// frames: pass-through, deinterlacing, 486 lines into 'dvc ', the default
// 'rpza' output decoded back, and a repeated description.
#include <gtest/gtest.h>

#include <functional>

#include "core/byteorder.h"
#include "media/audmod_world.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/gvrvideo.h"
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

class VideoTranscoder : public AudmodWorld {
  protected:
    GvrTag inTag{"in"};
    GVR_SOCKET *in = nullptr;
    AudmodSink out;
    enum { kDv = 0, kMpeg = 1, kCvid = 2, kOut = 3 };

    void start(const char *kind, int entry, const DATA_DESCRIPTION *wanted = nullptr,
               const std::vector<uint8_t> &settings = {})
    {
        ASSERT_EQ(MST_INIT(), 1);
        const uint32_t id = MST_REGISTER_TRANSCODER(gMST_VIDEO_TRANSCODER.proc, 0);
        ASSERT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_VIDEO_TRANSCODER, 0, 0, &d), id);
        if (wanted) {
            ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_WANTED, const_cast<DATA_DESCRIPTION *>(wanted)), 1u);
        }
        if (!settings.empty()) {
            uint32_t n = uint32_t(settings.size());
            MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_SETTINGS_LENGTH, &n);
            MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_SETTINGS, const_cast<uint8_t *>(settings.data()));
        }
        in = gvrOutput(&inTag, "Source", kind);
        connect(in, socket(entry));
        const GVR_SOCKET_SETUP setup = gvrSetup("Out", "cvid");
        out.socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(&out));
        connect(socket(kOut), out.socket);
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
    DATA_DESCRIPTION dvDesc(const std::vector<uint8_t> &frame)
    {
        DATA_DESCRIPTION dd{};
        dd.size = DD_SIZE;
        STR_C2P("Deck", dd.name);
        EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &dd), 1);
        return dd;
    }
};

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
    std::vector<uint8_t> picture(720 * 486 * 2);
    for (size_t y = 0; y < 486; y++)
        for (size_t x = 0; x < 720; x += 2) {
            const uint8_t luma = y < 6 ? 16 : 235;
            uint8_t *p = &picture[(y * 720 + x) * 2];
            p[0] = 0x80, p[1] = luma, p[2] = 0x80, p[3] = luma;
        }
    send(picture);
    ASSERT_TRUE(pump([&] { return !out.blocks.empty(); }));
    const VidPicture back = vidDecode(AV_CODEC_ID_DVVIDEO, out.blocks[0]);
    ASSERT_EQ(back.height, 480);
    for (int y : {0, 1, 240, 479}) EXPECT_GT(back.at(360, y), 200) << "line " << y;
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

}   // namespace
