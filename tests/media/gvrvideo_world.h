/*
 * gvrvideo_world.h -- the video transcoder on real frames: descriptions,
 * decoded pictures, the module's rig with its sockets (gvrvideo_test.cpp,
 * and the video windows' tests of ui/media).
 */
#pragma once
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
#include "media/qtatom.h"
#include "platform/ticks.h"

extern "C" {
#include <libavcodec/avcodec.h>
}


namespace {

// The description starts zeroed, so fields not set here stay 0. STR_C2P stores the name as a
// length-prefixed string, and the depth argument lands in pixelKind.
inline DATA_DESCRIPTION vidDesc(const char *name, uint32_t codec, uint16_t w, uint16_t h, uint16_t depth = 0,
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
// A frame decoded with the libraries: its luma plane and size.
struct VidPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> luma;   // width x height
    // There is no bounds check: x must be below width and y below height, so test the size first
    // when a decode may have failed.
    uint8_t at(int x, int y) const { return luma[size_t(y) * width + x]; }
};
// Decodes bytes as one packet and copies out the first frame. If opening, sending or receiving
// fails, the picture comes back as 0 x 0 with an empty luma. Pass w and h for formats whose data
// does not carry the picture size.
inline VidPicture vidDecode(AVCodecID id, const std::vector<uint8_t> &bytes, int w = 0, int h = 0)
{
    VidPicture pic;
    const AVCodec *dec = avcodec_find_decoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(dec);
    ctx->width = w;
    ctx->height = h;
    AVFrame *f = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    // The packet borrows the vector's memory without a reference-counted buffer, so freeing the
    // packet leaves the bytes with the caller.
    pkt->data = const_cast<uint8_t *>(bytes.data());
    pkt->size = int(bytes.size());
    if (avcodec_open2(ctx, dec, nullptr) == 0 && avcodec_send_packet(ctx, pkt) == 0 &&
        avcodec_receive_frame(ctx, f) == 0) {
        pic.width = f->width;
        pic.height = f->height;
        const bool packed = f->format == AV_PIX_FMT_RGB555LE || f->format == AV_PIX_FMT_RGB555BE;
        // Rows are found through linesize, which may exceed the visible width because of padding;
        // the copy in luma is tight. In a little-endian 555 pixel, byte 2x+1 holds 0RRRRRGG, so
        // the mask keeps red and the shift puts it at the top: white 0x7FFF gives 0x7C << 1 =
        // 0xF8.
        for (int y = 0; y < f->height; y++)
            for (int x = 0; x < f->width; x++)
                pic.luma.push_back(packed ? uint8_t((f->data[0][y * f->linesize[0] + 2 * x + 1] & 0x7C) << 1)
                                          : f->data[0][y * f->linesize[0] + x]);
    }
    // Reached on failure as well, so the packet, frame and context are released on both paths.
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
    // Entry numbers of the module's sockets as socket() takes them: three inputs by format, then
    // the output.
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
        // The sink's address travels as the hook's refcon, so the rig must stay in place while the
        // socket is registered.
        out.socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(&out));
        connect(socket(kOut), out.socket);
    }
    // The order matters: the template is registered, then given its properties, and feed() comes
    // after them because connecting the source starts the instance. The sink is attached last.
    void start(const char *kind, int entry, const DATA_DESCRIPTION *wanted = nullptr,
               const std::vector<uint8_t> &settings = {})
    {
        registerModule(gMST_VIDEO_TRANSCODER);
        if (wanted) {
            ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_WANTED, const_cast<DATA_DESCRIPTION *>(wanted)), 1u);
        }
        if (!settings.empty()) {
            uint32_t n = uint32_t(settings.size());
            // The length goes in ahead of the bytes, since the settings property itself is passed
            // as a bare pointer with no size.
            MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_SETTINGS_LENGTH, &n);
            MST_TRANSCODER_SET_PROPERTY(id, MST_VIDEO_PROP_SETTINGS, const_cast<uint8_t *>(settings.data()));
        }
        feed(kind, entry);
        catchOutput();
    }
    void describe(const DATA_DESCRIPTION &dd)
    {
        GVR_SOCKET_DESCRIBE_DATA(in, &dd, 0);
        // The router runs on both sides of the module's tasks, so what those tasks put on a socket
        // can still be delivered before this returns.
        _GVR_IDLE(0);
        _MST_IDLE_TASKS(0);
        _GVR_IDLE(0);
    }
    void send(const std::vector<uint8_t> &b)
    {
        // The push must be accepted whole, hence the check for 1. Module tasks are not run here;
        // use pump() to wait for a conversion.
        ASSERT_EQ(GVR_SOCKET_PUSH_DATA(in, b.data(), uint32_t(b.size()), 6, nullptr), 1u);
        _GVR_IDLE(0);
    }
    bool pump(const std::function<bool()> &done, double seconds = 30)
    {
        const double end = PLAT_SECONDS() + seconds;
        // The condition is tested before the deadline, so a condition already met returns true
        // without an idle pass, and one met during the last pass still counts even if time has run
        // out.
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
        // The size and name are filled in first; the call then completes the description from the
        // frame's own header.
        dd.size = DD_SIZE;
        STR_C2P("Deck", dd.name);
        EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &dd), 1);
        return dd;
    }
};

// A '2vuy' picture, grey at the luma luma(x, y).
inline std::vector<uint8_t> vidUyvy(int width, int height, const std::function<uint8_t(int, int)> &luma)
{
    // Two bytes a pixel: chroma, then luma. With a width of 4, pixel (1, 2) starts at (2 * 4 + 1)
    // * 2 = 18. Chroma 0x80 is neutral, which keeps the picture grey.
    std::vector<uint8_t> picture(size_t(width) * height * 2);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = &picture[(size_t(y) * width + x) * 2];
            p[0] = 0x80, p[1] = luma(x, y);
        }
    return picture;
}

// 'isiz' / 'dint' in standard-compression settings: deinterlace.
inline std::vector<uint8_t> vidDeinterlaceSettings()
{
    MV_ATOM_CONTAINER c = nullptr;
    EXPECT_EQ(MV_ATOM_CONTAINER_NEW(&c), 0);
    MV_ATOM isiz = 0;
    // The new atom comes back in isiz and serves as the parent of the 'dint' flag below, a single
    // byte of 1.
    MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("isiz"), 1, 0, nullptr, 0, &isiz);
    const uint8_t on = 1;
    MV_ATOM_INSERT_CHILD(c, isiz, CP_FOURCC("dint"), 1, 0, &on, 1, nullptr);
    std::vector<uint8_t> flat;
    // The flattened bytes go into a vector of their own, so the container can be disposed of
    // before they are returned.
    MV_ATOM_CONTAINER_FLATTEN(c, &flat);
    MV_ATOM_CONTAINER_DISPOSE(c);
    return flat;
}

}  // namespace
