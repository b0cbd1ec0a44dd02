// Images compressed by each codec come back through the layer's own
// decoding as the pixels that went in, within what the codec loses.
#include "media_tools.h"

#include <cstdlib>

#include "media/mvcodec.h"
#include "media/mvdesc.h"

namespace {

using MediaCodec = MediaMovie;

TEST_F(MediaCodec, CompressedImagesDecodeBackThroughTheLayer)
{
    // No colour byte wraps: x * 4 ends at 252, y * 5 at 235, and 128 + (x - y) runs from 81 to
    // 191. A wrap would put hard edges into the slopes and raise the error of the lossy codecs.
    constexpr int32_t w = 64, h = 48;
    std::vector<uint8_t> src(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            uint8_t *p = &src[size_t(y * w + x) * 4];
            p[0] = 0xFF, p[1] = uint8_t(x * 4), p[2] = uint8_t(y * 5), p[3] = uint8_t(128 + (x - y));
        }
    }
    const MV_PIXELS in{src.data(), w * 4, w, h, MV_PIXELS_32};
    struct Case { uint32_t codec; uint32_t quality; double meanError; };
    // meanError is the largest mean difference allowed per colour byte, so 0.0 demands that "rle "
    // gives back each one exactly.
    const Case cases[] = {
        {MV_FOUR("rle "), MV_QUALITY_LOSSLESS, 0.0},
        {MV_FOUR("rpza"), MV_QUALITY_NORMAL, 6.0},
        {MV_FOUR("jpeg"), MV_QUALITY_NORMAL, 4.0},
        {MV_FOUR("jpeg"), MV_QUALITY_LOSSLESS, 2.0},
        {MV_FOUR("dvc "), MV_QUALITY_NORMAL, 6.0},
        {MV_FOUR("dvcp"), MV_QUALITY_NORMAL, 6.0},
    };
    for (const Case &c : cases) {
        // The code holds its first letter in the top byte, so shifting by 24, 16, 8 and 0 spells
        // the name in reading order.
        const char name[5] = {char(c.codec >> 24), char(c.codec >> 16), char(c.codec >> 8), char(c.codec), 0};
        SCOPED_TRACE(std::string(name) + " quality " + std::to_string(c.quality));
        std::vector<uint8_t> data, desc;
        ASSERT_EQ(MV_COMPRESS_IMAGE(&in, c.codec, c.quality, &data, &desc), 0);
        uint32_t most = 0;
        ASSERT_EQ(MV_GET_MAX_COMPRESSION_SIZE(w, h, c.codec, &most), 0);
        EXPECT_LE(data.size(), most);
        ASSERT_EQ(desc.size(), MV_IMAGE_DESC_SIZE);
        EXPECT_EQ(MV_DESC_FORMAT(desc), c.codec);

        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
        keep(m);
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, w << 16, h << 16, 0, &t), 0);
        ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 600, nullptr, &md), 0);
        // One sample of 600 units at time scale 600 lasts one second, so the frame asked for at
        // time 0 is this image.
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, data.data(), uint32_t(data.size()), 600, desc, 1, true, nullptr), 0);
        ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 600, MV_FIXED_ONE), 0);
        std::vector<uint8_t> back(src.size());
        const MV_PIXELS out{back.data(), w * 4, w, h, MV_PIXELS_32};
        ASSERT_EQ(MV_GET_MOVIE_FRAME(m, 0, &out), 0);
        double sum = 0;
        // Byte 0 of each pixel is not compared, which leaves 64 * 48 * 3 = 9216 bytes to divide
        // by.
        for (size_t i = 0; i < src.size(); i++)
            if (i % 4) sum += std::abs(int(src[i]) - int(back[i]));
        EXPECT_LE(sum / double(size_t(w) * h * 3), c.meanError);
    }
    std::vector<uint8_t> data;
    // An unknown codec is refused by its return code.
    EXPECT_EQ(MV_COMPRESS_IMAGE(&in, MV_FOUR("xxxx"), 0, &data, nullptr), MV_ERR_PARAM);
}

}  // namespace
