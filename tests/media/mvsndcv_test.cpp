// Sound converters: sample format, rate and channel count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/byteorder.h"
#include "media/movie.h"
#include "media/mvsndcv.h"

namespace {

// Far enough below the 16-bit limit of 32767 that small filter overshoot does not clip. In 8-bit
// sound it is only 31 steps, as 8000 >> 8 is 31.
constexpr double kCvAmp = 8000;

// One second of a 1 kHz tone on every channel.
std::vector<uint8_t> cvTone(const MV_SOUND_FORMAT &f)
{
    std::vector<uint8_t> b;
    for (int32_t i = 0; i < f.rate; i++) {
        const auto v = int16_t(std::lround(kCvAmp * std::sin(2 * M_PI * 1000 * i / f.rate)));
        for (int32_t c = 0; c < f.channels; c++) {
            // 'twos' puts the high byte first and 'sowt' the low byte. 'raw ' keeps only the high
            // byte and moves zero to 128, so a peak of 8000 is stored as 159.
            if (f.format == MV_FOUR("twos")) b.push_back(uint8_t(uint16_t(v) >> 8)), b.push_back(uint8_t(v));
            else if (f.format == MV_FOUR("sowt")) b.push_back(uint8_t(v)), b.push_back(uint8_t(uint16_t(v) >> 8));
            else b.push_back(uint8_t((v >> 8) + 128));
        }
    }
    return b;
}

// Channel c of every frame, as 16-bit values.
std::vector<int> cvChannel(const MV_SOUND_FORMAT &f, const std::vector<uint8_t> &b, int32_t c)
{
    const size_t width = f.format == MV_FOUR("raw ") ? 1 : 2, frame = width * size_t(f.channels);
    std::vector<int> v;
    // Starts at the channel's place in the first frame and steps by whole frames. An incomplete
    // value at the end is left out. For 'raw ' the scale is undone: 159 reads back as 31 * 256 =
    // 7936.
    for (size_t at = width * size_t(c); at + width <= b.size(); at += frame) {
        if (f.format == MV_FOUR("twos")) v.push_back(int16_t(CORE_GET_BE16(&b[at])));
        else if (f.format == MV_FOUR("sowt")) v.push_back(int16_t(uint16_t(b[at] | (b[at + 1] << 8))));
        else v.push_back((int(b[at]) - 128) * 256);
    }
    return v;
}

// Feeds the input in pieces of chunk frames and collects all output in one vector, so different
// chunk sizes can be compared byte by byte.
std::vector<uint8_t> cvConvert(const MV_SOUND_FORMAT &from, const MV_SOUND_FORMAT &to, const std::vector<uint8_t> &in,
                             uint32_t chunk)
{
    MV_SOUND_CONVERTER *c = nullptr;
    EXPECT_EQ(MV_SOUND_CONVERTER_OPEN(from, to, &c), 0);
    std::vector<uint8_t> out;
    const size_t frame = (from.format == MV_FOUR("raw ") ? 1u : 2u) * size_t(from.channels);
    // EXPECT does not end the function, so a failed open has to skip the loop through c.
    for (size_t at = 0; c && at < in.size(); at += chunk * frame) {
        // The last piece may be shorter: 48000 frames in chunks of 997 make 48 full pieces and one
        // of 144.
        const auto n = uint32_t(std::min<size_t>(chunk, (in.size() - at) / frame));
        EXPECT_EQ(MV_SOUND_CONVERTER_CONVERT(c, &in[at], n, &out), 0);
    }
    if (c) {
        // No data and a count of 0 marks the end of the input, so that output still held back by
        // the filter is added too.
        EXPECT_EQ(MV_SOUND_CONVERTER_CONVERT(c, nullptr, 0, &out), 0);
    }
    MV_SOUND_CONVERTER_CLOSE(c);
    return out;
}

}   // namespace

// Each conversion keeps the tone: its length in the new rate, its pitch
// (zero crossings) and its level on every channel (mono copied to both
// sides, the sides averaged into mono); fed in odd chunks it
// gives the same bytes as fed whole (the filter's state carries over).
TEST(MediaSoundConverter, ATonePassesEveryConversion)
{
    const uint32_t twos = MV_FOUR("twos"), sowt = MV_FOUR("sowt"), raw = MV_FOUR("raw ");
    struct Case { MV_SOUND_FORMAT from, to; };
    const Case cases[] = {
        {{twos, 48000, 2}, {sowt, 44100, 2}},
        {{sowt, 44100, 1}, {twos, 48000, 2}},
        {{twos, 48000, 2}, {raw, 48000, 1}},
        {{raw, 22050, 1}, {twos, 48000, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.rate << "x" << c.from.channels << " -> " << c.to.rate << "x" << c.to.channels);
        const std::vector<uint8_t> in = cvTone(c.from);
        const std::vector<uint8_t> whole = cvConvert(c.from, c.to, in, uint32_t(c.from.rate));
        EXPECT_EQ(cvConvert(c.from, c.to, in, 997), whole);
        // 8-bit sound moves in steps of 256, so its peak may be off by 480, nearly two steps.
        // Between 16-bit formats 160 is enough.
        const double tolerance = c.to.format == raw || c.from.format == raw ? 0.06 : 0.02;
        for (int32_t ch = 0; ch < c.to.channels; ch++) {
            const std::vector<int> v = cvChannel(c.to, whole, ch);
            EXPECT_NEAR(double(v.size()), c.to.rate, 2);
            int crossings = 0, peak = 0;
            for (size_t i = 1; i < v.size(); i++) {
                // Adds 1 when the sign changes, with zero counted as positive. A second of 1 kHz
                // crosses twice in each cycle, hence about 2000.
                crossings += (v[i - 1] < 0) != (v[i] < 0);
                peak = std::max(peak, std::abs(v[i]));
            }
            EXPECT_NEAR(crossings, 2000, 6);
            EXPECT_NEAR(peak, kCvAmp, kCvAmp * tolerance);
        }
    }
}

TEST(MediaSoundConverter, FormatsOutsideTheListAreRefused)
{
    const MV_SOUND_FORMAT good{MV_FOUR("twos"), 48000, 2};
    // Each entry breaks one rule only: an unlisted format, a rate of 0, or nine channels. Each is
    // tried as source and as target.
    for (const MV_SOUND_FORMAT &bad : {MV_SOUND_FORMAT{MV_FOUR("fl32"), 48000, 2}, MV_SOUND_FORMAT{MV_FOUR("twos"), 0, 2},
                                       MV_SOUND_FORMAT{MV_FOUR("twos"), 48000, 9}}) {
        // A non-null value that is never followed, so finding nullptr afterwards proves that the
        // failed open cleared it.
        MV_SOUND_CONVERTER *c = reinterpret_cast<MV_SOUND_CONVERTER *>(1);
        EXPECT_EQ(MV_SOUND_CONVERTER_OPEN(bad, good, &c), MV_ERR_PARAM);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(MV_SOUND_CONVERTER_OPEN(good, bad, &c), MV_ERR_PARAM);
    }
    MV_SOUND_CONVERTER *c = nullptr;
    ASSERT_EQ(MV_SOUND_CONVERTER_OPEN(good, good, &c), 0);
    std::vector<uint8_t> out;
    // A null input is accepted only with a count of 0, as in cvConvert. With 4 frames promised it
    // is an error.
    EXPECT_EQ(MV_SOUND_CONVERTER_CONVERT(c, nullptr, 4, &out), MV_ERR_PARAM);
    MV_SOUND_CONVERTER_CLOSE(c);
}
