/*
 * dvframe.cpp -- DV_: DV frame tools (see dvframe.h for the frame layout).
 *
 * Divisions, in order: the tables; the description; sound out (with the
 * 12-to-16 expansion); sound in and silence; time code and captions.
 *
 * The shuffle tables are built at compile time from the placement rule of
 * two-channel DV sound: channel-1 sample n lies in sequence
 * (n/3 + 2(n mod 3)) mod S and audio block 3(n mod 3) + (n mod 9S)/3S,
 * at 2-byte position n / 9S of that block's data (S = 6 sequences per
 * channel at 625/50, 5 at 525/60); channel-2 sample n lies at the same
 * block and position in sequence S further on.
 */
#include "media/dvframe.h"

#include <array>
#include <cstring>

namespace {
// Offsets into a frame. Sound blocks start at byte 480 of a sequence and recur every 1280 bytes;
// each has 3 ID bytes and a 5-byte pack before its 72 data bytes, which hold 36 16-bit samples or
// 24 three-byte groups.
constexpr uint32_t kAudioBlock0 = 480, kAudioBlockStride = 1280, kAudioData = 8, kAudioDataBytes = 72;
constexpr uint32_t kSamplesPerBlock = 36, kGroupsPerBlock = 24;
// All five lie in the first sequence, so one look near the frame's start describes it. kAudioPack
// is audio block 3 past its ID: 480 + 3 * 1280 + 3 = 4323. kTcPack and kUbPack must match where
// DV_STD_WRITE_TC_IN_FRAME puts sync blocks 0 and 1 of the first subcode block: 80 + 3 + 3 = 86,
// and 8 further on.
constexpr uint32_t kAudioPack = 4323, kVideoSrc = 448, kVideoCtl = 453, kCaption = 473, kTcPack = 86,
                   kUbPack = 94;

// Entries are indices into interleaved sound, 2n for channel 1 and 2n + 1 for channel 2; halving
// one gives the sample number in its own channel.
template <size_t S> constexpr std::array<std::array<uint16_t, 9>, 2 * S> placeTable()
{
    std::array<std::array<uint16_t, 9>, 2 * S> t{};
    // These 9S samples fill each block of a channel once. A later position p in the block adds 9S
    // samples per step, or 18S interleaved values, which is the stride in systemOf.
    for (uint32_t n = 0; n < 9 * S; n++) {   // the first sample of every block: position 0
        const uint32_t q = (n / 3 + 2 * (n % 3)) % S;
        const uint32_t b = 3 * (n % 3) + (n % (9 * S)) / (3 * S);
        t[q][b] = uint16_t(2 * n);
        t[q + S][b] = uint16_t(2 * n + 1);
    }
    return t;
}
constexpr auto kPlace50 = placeTable<6>();
constexpr auto kPlace60 = placeTable<5>();
// Pins the first row to known values so that a slip in the rule fails to compile. For 26, n = 13:
// sequence (4 + 2) mod 6 = 0, block 3 * 1 + 13 / 18 = 3.
static_assert(kPlace50[0][0] == 0 && kPlace50[0][1] == 36 && kPlace50[0][2] == 72 && kPlace50[0][3] == 26 &&
              kPlace50[0][4] == 62 && kPlace50[0][5] == 98 && kPlace50[0][6] == 16 && kPlace50[0][7] == 52 &&
              kPlace50[0][8] == 88);

constexpr std::array<std::array<uint32_t, 9>, 12> packsDist()
{
    std::array<std::array<uint32_t, 9>, 12> t{};
    for (uint32_t q = 0; q < 12; q++)
        for (uint32_t b = 0; b < 9; b++) {
            // Odd sequences carry the four packs in blocks 0 to 3, even ones in blocks 3 to 6. The
            // source pack of sequence 0 thus falls in block 3, where kAudioPack reads it.
            const uint32_t first = (q & 1) ? 0 : 3;
            t[q][b] = b >= first && b < first + 4 ? uint32_t(DV_PACK_AUDIO_SRC) + (b - first) : uint32_t(DV_PACK_NONE);
        }
    return t;
}
constexpr auto kPacksDist = packsDist();

// The system of a frame: sequences per channel pair, the shuffle's stride and table.
struct System {
    uint32_t sequences;
    uint32_t stride;
    const uint16_t (*place)[9];
};
// Bit 7 of byte 3 alone picks the system, so it must be set correctly before any sound call. The
// strides are 2 * 9 * 6 = 108 and 2 * 9 * 5 = 90.
System systemOf(const uint8_t *frame)
{
    if (frame[3] & 0x80) return {12, 108, dv_place_audio50};
    return {10, 90, dv_place_audio60};
}

// Returns the block's first ID byte; callers add 3 for the pack or kAudioData for the sound.
// Nothing is range-checked: q must be below the system's sequence count and b below 9.
uint8_t *audioBlock(uint8_t *frame, uint32_t q, uint32_t b)
{
    return frame + q * DV_SEQUENCE_BYTES + kAudioBlock0 + b * kAudioBlockStride;
}

bool isDvcpro(const uint8_t *f) { return (f[4] & 7) == 1 && (f[5] & 7) == 1 && (f[6] & 7) == 1; }

// Keeps the two low decimal digits: 25 becomes 0x25, and 125 does too.
uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
}   // namespace

/* ---- the tables ---------------------------------------------------------------------- */

#define DV_ROW(t, q) {t[q][0], t[q][1], t[q][2], t[q][3], t[q][4], t[q][5], t[q][6], t[q][7], t[q][8]}
const uint16_t dv_place_audio50[12][9] = {DV_ROW(kPlace50, 0), DV_ROW(kPlace50, 1), DV_ROW(kPlace50, 2),
                                          DV_ROW(kPlace50, 3), DV_ROW(kPlace50, 4), DV_ROW(kPlace50, 5),
                                          DV_ROW(kPlace50, 6), DV_ROW(kPlace50, 7), DV_ROW(kPlace50, 8),
                                          DV_ROW(kPlace50, 9), DV_ROW(kPlace50, 10), DV_ROW(kPlace50, 11)};
const uint16_t dv_place_audio60[10][9] = {DV_ROW(kPlace60, 0), DV_ROW(kPlace60, 1), DV_ROW(kPlace60, 2),
                                          DV_ROW(kPlace60, 3), DV_ROW(kPlace60, 4), DV_ROW(kPlace60, 5),
                                          DV_ROW(kPlace60, 6), DV_ROW(kPlace60, 7), DV_ROW(kPlace60, 8),
                                          DV_ROW(kPlace60, 9)};
// One table serves both systems; 525/60 frames use its first ten rows.
const uint32_t dv_aaux_packs_dist[12][9] = {
    DV_ROW(kPacksDist, 0), DV_ROW(kPacksDist, 1), DV_ROW(kPacksDist, 2),  DV_ROW(kPacksDist, 3),
    DV_ROW(kPacksDist, 4), DV_ROW(kPacksDist, 5), DV_ROW(kPacksDist, 6),  DV_ROW(kPacksDist, 7),
    DV_ROW(kPacksDist, 8), DV_ROW(kPacksDist, 9), DV_ROW(kPacksDist, 10), DV_ROW(kPacksDist, 11)};
#undef DV_ROW

/* ---- the description ------------------------------------------------------------------ */

namespace {
// DVCPRO variants by the video source pack's 50 Hz bit and signal type.
struct Variant {
    uint8_t hz50, signal;
    uint32_t subType, codec;
    uint16_t width, height;   // 0: the system's picture
    // How many basic 25 or 29.97 Hz frames' worth of bytes one picture takes; it scales frameSize.
    uint32_t multiplier;
};
// Each pair of hz50 and signal occurs once, so the search order does not matter. A pair that is
// not listed leaves the basic DVCPRO description and a multiplier of 1.
constexpr Variant kVariants[] = {
    {1, 0x04, CP_FOURCC("dp55"), CP_FOURCC("dv5p"), 0, 0, 2},
    {1, 0x14, CP_FOURCC("dph5"), CP_FOURCC("dvh5"), 1920, 1080, 4},
    {1, 0x00, CP_FOURCC("dp25"), CP_FOURCC("dvpp"), 0, 0, 1},
    {0, 0x04, CP_FOURCC("dp56"), CP_FOURCC("dv5n"), 0, 0, 2},
    {0, 0x00, CP_FOURCC("dp26"), CP_FOURCC("dvc "), 0, 0, 1},
    {0, 0x14, CP_FOURCC("dph6"), CP_FOURCC("dvh6"), 1920, 1080, 4},
    {0, 0x18, CP_FOURCC("dph6"), CP_FOURCC("dvhp"), 1280, 720, 2},
};

// The least audio frames per video frame at each rate (the sample-count
// code counts from it): 44.1, 48 and 32 kHz.
constexpr uint32_t kMin60[3] = {1452, 1580, 1053}, kMin50[3] = {1742, 1896, 1264};
// Shares its order with kMin60 and kMin50, since one rateIndex result indexes all three; reorder
// them together.
constexpr uint32_t kRates[3] = {44100, 48000, 32000};
// Sampling-rate codes 1, 0, 2 in the table's order.
int rateIndex(uint32_t code) { return code == 1 ? 0 : code == 0 ? 1 : code == 2 ? 2 : -1; }
}   // namespace

// Returns whether the header was recognised, but rate, picture size and frame size are filled in
// even when it was not. Fields the frame says nothing about keep the caller's values. DV_FRAME_525
// bytes are enough for a 625-line frame too, because only the first sequence is read.
int32_t DV_STD_FRAME2DATADESCRIPTION(const uint8_t *f, uint32_t length, DATA_DESCRIPTION *d)
{
    if (!f || !d || length < DV_FRAME_525) return 0;
    // The ID of a frame's very first block: header section, sequence 0, block 0. Data starting
    // elsewhere in a frame fails here.
    const bool valid = (f[0] & 0xF0) == 0x10 && (f[1] & 0xF8) == 0 && f[2] == 0 && !(f[3] & 0x40);
    const bool dvcpro = isDvcpro(f);
    const bool pal = (f[3] & 0x80) != 0;
    if (valid) {
        d->baseKind = CP_FOURCC("muxd");
        d->dataType = CP_FOURCC("dv25");
        // A plain assignment that drops the caller's flags; the later steps only add bits, so this
        // has to come first.
        d->flags = DD_F_VIDEO;
        d->subType = CP_FOURCC("sd50");
        d->videoCodec = CP_FOURCC("dvcp");
        d->pixelKind = 32;
    }
    uint32_t frameSize;
    if (pal) {
        frameSize = DV_FRAME_625;
        if (valid) d->subType = dvcpro ? CP_FOURCC("dp25") : CP_FOURCC("sd50");
        d->frameRate = 25.0f;
        d->width = 720;
        d->height = 576;
        if (valid) d->videoCodec = dvcpro ? CP_FOURCC("dvpp") : CP_FOURCC("dvcp");
    } else {
        frameSize = DV_FRAME_525;
        if (valid) d->subType = dvcpro ? CP_FOURCC("dp26") : CP_FOURCC("sd60");
        d->frameRate = 29.97f;
        d->width = 720;
        d->height = 480;
        if (valid) d->videoCodec = CP_FOURCC("dvc ");
    }
    uint32_t m = 1;
    if (valid && dvcpro && f[kVideoSrc] == DV_PACK_VIDEO_SRC) {
        // The fourth byte of the pack holds the 50 Hz bit (bit 5) and the signal type (low five
        // bits), the two keys of kVariants.
        const uint8_t hz50 = (f[kVideoSrc + 3] >> 5) & 1, signal = f[kVideoSrc + 3] & 0x1F;
        for (const Variant &v : kVariants)
            if (v.hz50 == hz50 && v.signal == signal) {
                d->subType = v.subType;
                d->videoCodec = v.codec;
                if (v.width) {
                    d->width = v.width;
                    d->height = v.height;
                }
                m = v.multiplier;
                break;
            }
        if (f[kVideoCtl] == DV_PACK_VIDEO_CTL && (f[kVideoCtl + 2] & 7) == 2) d->flags |= DD_F_WIDE;
    }
    if (valid && f[kAudioPack] == DV_PACK_AUDIO_SRC) {
        const uint8_t *a = f + kAudioPack;
        if (a[1] & 0x80) d->audioFlags |= DD_AF_LOCKED;
        const uint32_t rateCode = (a[4] >> 3) & 7, quant = a[4] & 7;
        const int ri = rateIndex(rateCode);
        // Code 7 adds no channels. Codes 3 to 6 flag two channels but leave sampleRate alone and
        // count samples from a base of 0.
        if (rateCode != 7) {
            d->flags |= DD_F_CHANNEL1 | DD_F_CHANNEL2;
            d->soundCompression = CP_FOURCC("dvca");
            d->channels = 2;
            if (ri >= 0) d->sampleRate = kRates[ri] << 16;
        }
        if (quant == 0) d->sampleBits = 16;
        else if (quant == 1) d->sampleBits = 12;
        else if (quant == 2) d->sampleBits = 20;
        const uint32_t base50 = ri >= 0 ? kMin50[ri] : 0, base60 = ri >= 0 ? kMin60[ri] : 0;
        uint32_t base = 0;
        if (dvcpro) {
            // By the frame's system: 525/60 frames count from that system's minimum.
            base = pal ? base50 : base60;
        } else {
            // Bit 5 marks 50 Hz and the low bits the signal type. The result replaces the subtype
            // chosen from the header, and the sample base below follows it; an unlisted value
            // keeps the header's choice.
            switch (a[3] & 0x3F) {
            case 0x00: d->subType = CP_FOURCC("sd60"); break;
            case 0x20: d->subType = CP_FOURCC("sd50"); break;
            case 0x02: d->subType = CP_FOURCC("hd60"); m = 2; break;
            case 0x22: d->subType = CP_FOURCC("hd50"); m = 2; break;
            default: break;
            }
            if (d->subType == CP_FOURCC("sd60") || d->subType == CP_FOURCC("hd60")) base = base60;
            else if (d->subType == CP_FOURCC("sd50") || d->subType == CP_FOURCC("hd50")) base = base50;
        }
        // The pack stores only the excess over the rate's minimum. At 48 kHz, code 24 in a 625/50
        // frame gives 1896 + 24 = 1920 and code 22 in a 525/60 frame 1580 + 22 = 1602. With two
        // 16-bit channels, 1920 makes 7680 bytes.
        d->audioFramesPerSample = (a[1] & 0x3F) + base;
        d->audioBytesPerSample = d->channels * d->audioFramesPerSample * d->sampleBits / 8;
    }
    if (valid && f[kVideoCtl] == DV_PACK_VIDEO_CTL) {
        if (f[kVideoCtl + 3] & 0x40) d->flags |= DD_F_FIELD1;
        // The interlace bit works in reverse: clear means progressive.
        if (!(f[kVideoCtl + 3] & 0x10)) d->flags |= DD_F_PROGRESSIVE;
    }
    // Must follow both places that can raise m, the DVCPRO variant and the hd50 or hd60 sound
    // pack.
    d->frameSize = frameSize * m;
    d->sampleSize = d->frameSize;
    return valid;
}

// The bytes the sound functions may touch: they stay within the first 12 or 10 sequences, even
// when the whole frame is a multiple of this size.
uint32_t DV_STD_SOUND_BYTES(const uint8_t *frame) { return (frame[3] & 0x80) ? DV_FRAME_625 : DV_FRAME_525; }

/* ---- sound out -------------------------------------------------------------------------- */

uint16_t _DV_STD_EXTRACT_AUDIO_SAMPLES_12TO16(uint16_t code)
{
    // Sign-extends the 12-bit code, then takes bits 8 to 11 as the segment. Segments 0, 1, 14 and
    // 15 are linear and pass unchanged; the others are shifted up by one to six bits.
    uint32_t x = code & 0xFFF;
    if (x >= 2048) x += 0xF000;
    const uint32_t e = (x >> 8) & 15;
    uint32_t r = x;
    // 0x7FF is in segment 7: (0x7FF - 0x600) << 6 = 0x7FC0. The negative arm mirrors this through
    // the complement, so 0x800 gives 0x803F; the cast on return drops the bits shifted past 16.
    if (e >= 2 && e <= 7) r = (x - ((e - 1) << 8)) << (e - 1);
    else if (e >= 8 && e <= 13) r = ((x + ((14 - e) << 8) + 1) << (14 - e)) - 1;
    return uint16_t(r);
}

// Writes big-endian; index counts 16-bit values, not bytes. There is no bounds check here, so
// callers compare against their limit first.
static void put16(uint8_t *out, uint32_t index, uint16_t v)
{
    out[2 * index] = uint8_t(v >> 8);
    out[2 * index + 1] = uint8_t(v);
}

// Fills `out` before looking for a usable sound pack, so a description comes back even when no
// samples do. When inter is given, ch1 and ch2 are not written. oneChannel changes only the
// description, not which samples are copied.
void DV_STD_EXTRACT_AUDIO_SAMPLES(int32_t oneChannel, uint8_t *frame, uint8_t *inter, uint8_t *ch1, uint8_t *ch2,
                                  const DATA_DESCRIPTION *fd, DATA_DESCRIPTION *out)
{
    if (!frame) return;
    // This count bounds every write below, so each channel buffer needs 2 bytes per frame and
    // inter needs 4. Without fd no samples are written.
    const uint32_t frames = fd ? fd->audioFramesPerSample & 0x3FFF : 0;
    // The outputs' sizes in values: every output takes at most the frame's samples.
    const uint32_t interMax = 2 * frames, channelMax = frames;
    // Changes the caller's frame: only the system bit of this byte survives.
    frame[3] &= 0x80;
    const System sys = systemOf(frame);
    const uint8_t *pack = frame + kAudioPack;
    const bool twelve = (pack[4] & 7) == 1;
    if (out) {
        const uint16_t channels = oneChannel ? 1 : 2;
        out->baseKind = CP_FOURCC("ears");
        out->dataType = CP_FOURCC("radi");
        out->sampleRate = twelve ? 32000u << 16 : fd ? fd->sampleRate : 0;
        out->sampleBits = 16;
        out->soundCompression = CP_FOURCC("twos");
        out->channels = channels;
        const bool pal = sys.sequences == 12;
        out->audioFramesPerSample = (pack[1] & 0x3F) + (twelve ? (pal ? 1264 : 1053) : (pal ? 1896 : 1580));
        out->audioBytesPerSample = channels * out->audioFramesPerSample * 2;
    }
    if (pack[0] != DV_PACK_AUDIO_SRC || !fd || !(inter || ch1 || ch2)) return;
    const uint32_t quant = pack[4] & 7;
    if (quant > 1) return;
    const uint32_t half = sys.sequences / 2;
    for (uint32_t q = 0; q < sys.sequences; q++) {
        // In 12-bit mode a block carries both channels of a pair, so the first half of the
        // sequences completes the pair; the second half is not read.
        if (twelve && q >= half) break;
        for (uint32_t b = 0; b < 9; b++) {
            const uint8_t *data = audioBlock(frame, q, b) + kAudioData;
            if (!twelve) {
                for (uint32_t p = 0; p < kSamplesPerBlock; p++) {
                    // The blocks have more room than a frame has samples: at 625/50 the index
                    // reaches 107 + 108 * 35 = 3887, while 1920 frames end at 3839. The limit
                    // checks drop the rest.
                    const uint32_t i = sys.place[q][b] + sys.stride * p;
                    const uint16_t s = uint16_t(data[2 * p] << 8 | data[2 * p + 1]);
                    if (inter) {
                        if (i < interMax) put16(inter, i, s);
                    } else if (ch1 && q < half) {
                        if (i / 2 < channelMax) put16(ch1, i / 2, s);
                    } else if (ch2 && q >= half) {
                        if (i / 2 < channelMax) put16(ch2, i / 2, s);
                    }
                }
                continue;
            }
            for (uint32_t g = 0; g < kGroupsPerBlock; g++) {
                const uint8_t x = data[3 * g], y = data[3 * g + 1], z = data[3 * g + 2];
                // Three bytes hold two samples: x and y are their upper eight bits, and z gives
                // its high nibble to the first and its low nibble to the second.
                const uint16_t s1 = _DV_STD_EXTRACT_AUDIO_SAMPLES_12TO16(uint16_t(x << 4 | z >> 4));
                const uint16_t s2 = _DV_STD_EXTRACT_AUDIO_SAMPLES_12TO16(uint16_t(y << 4 | (z & 0xF)));
                const uint32_t i1 = sys.place[q][b] + sys.stride * g;
                // The second sample takes the place its channel would have in the other half of
                // the sequences, which is the odd index after i1.
                const uint32_t i2 = sys.place[q + half][b] + sys.stride * g;
                if (inter) {
                    if (i1 < interMax) put16(inter, i1, s1);
                    if (i2 < interMax) put16(inter, i2, s2);
                } else {
                    if (ch1 && i1 / 2 < channelMax) put16(ch1, i1 / 2, s1);
                    if (ch2 && i2 / 2 < channelMax) put16(ch2, i2 / 2, s2);
                }
            }
        }
    }
}

/* ---- sound in and silence --------------------------------------------------------------- */

int32_t dv_write_pack(uint32_t code, uint8_t *p, uint32_t samplesPerFrame, uint32_t sequences)
{
    // The sample-count code is what the readers add to the 48 kHz minimum: 0xD4 holds 20, so 1580
    // + 20 = 1600. Counts other than 1600 and 1602 get code 24, which is 1920 at 625/50. The
    // source pack keeps the top two bits of bytes 3 and 4, so p must already hold initialised
    // data.
    p[0] = uint8_t(code);
    switch (code) {
    case DV_PACK_AUDIO_SRC:
        // Lock and reserved bits, then the sample-count code 20, 22 or 24.
        p[1] = samplesPerFrame == 1600 ? 0xD4 : samplesPerFrame == 1602 ? 0xD6 : 0xD8;
        p[2] = 0;
        p[3] = uint8_t((p[3] & 0xC0) | (sequences == 12 ? 0x20 : 0));
        p[4] = uint8_t(p[4] & 0xC0);   // 48 kHz, 16 bits
        break;
    case DV_PACK_AUDIO_CTL:
        p[1] = 0x1C;
        p[2] = 0xCF;
        p[3] = 0xA0;
        p[4] = 0xFF;
        break;
    default:
        memset(p + 1, 0xFF, 4);
        break;
    }
    return 5;
}

// Rewrites the pack of every sound block, leaving the 3 ID bytes before it and the samples after
// it alone. The bound of 12 is the row count of dv_aaux_packs_dist.
void _DV_STD_MUX_FORMAT_AUDIODIFS(uint32_t sequences, uint8_t *frame, uint32_t samplesPerFrame)
{
    for (uint32_t q = 0; q < sequences && q < 12; q++)
        for (uint32_t b = 0; b < 9; b++)
            dv_write_pack(dv_aaux_packs_dist[q][b], audioBlock(frame, q, b) + 3, samplesPerFrame, sequences);
}

// count is in 16-bit values over both channels, not in frames. The packs are rewritten even when
// samples is null or not 16-bit; the sound data then stays as it was.
void DV_STD_MUX_AUDIO_SAMPLES(uint8_t *frame, const uint8_t *samples, uint32_t count, uint32_t, uint16_t,
                              uint16_t sampleSize, int32_t littleEndian, uint32_t samplesPerFrame)
{
    if (!frame) return;
    const System sys = systemOf(frame);
    _DV_STD_MUX_FORMAT_AUDIODIFS(sys.sequences, frame, samplesPerFrame);
    if (!samples || sampleSize != 16) return;
    const uint32_t given = count < DV_AUDIO_SAMPLES_MAX ? count : DV_AUDIO_SAMPLES_MAX;
    for (uint32_t q = 0; q < sys.sequences; q++)
        for (uint32_t b = 0; b < 9; b++) {
            uint8_t *data = audioBlock(frame, q, b) + kAudioData;
            for (uint32_t p = 0; p < kSamplesPerBlock; p++) {
                const uint32_t i = sys.place[q][b] + sys.stride * p;
                // Places beyond the given samples become zero, so old sound in the frame does not
                // show through. With 3200 values at 525/60, indices 3200 to 3239 are cleared this
                // way.
                uint8_t hi = 0, lo = 0;
                if (i < given) {
                    // The frame stores the high byte first; little-endian input is swapped here.
                    hi = samples[2 * i + (littleEndian ? 1 : 0)];
                    lo = samples[2 * i + (littleEndian ? 0 : 1)];
                }
                data[2 * p] = hi;
                data[2 * p + 1] = lo;
            }
        }
}

// Clears sample bytes only, leaving the packs in place; zero bytes decode to silence in both
// 16-bit and 12-bit form. In 16-bit sound the first half of the sequences is channel 1. Like
// extraction, it strips byte 3 down to the system bit.
void DV_STD_SILENCE_AUDIO_SAMPLES(int32_t firstHalf, uint8_t *frame)
{
    if (!frame) return;
    frame[3] &= 0x80;
    uint32_t n = systemOf(frame).sequences;
    if (firstHalf) n /= 2;
    for (uint32_t q = 0; q < n; q++)
        for (uint32_t b = 0; b < 9; b++) memset(audioBlock(frame, q, b) + kAudioData, 0, kAudioDataBytes);
}

/* ---- time code and captions ------------------------------------------------------------- */

void DV_STD_WRITE_TC_IN_FRAME(uint8_t *frame, const uint8_t tc[4])
{
    // Does nothing for 525/60 frames. tc runs from hours to frames while the pack runs from frames
    // to hours: {10, 20, 30, 24} becomes E4 B0 A0 D0 once the upper flag bits are added.
    if (!frame || !tc || !(frame[3] & 0x80)) return;
    const uint8_t pack[4] = {uint8_t(bcd(tc[3]) | 0xC0), uint8_t(bcd(tc[2]) | 0x80), uint8_t(bcd(tc[1]) | 0x80),
                             uint8_t(bcd(tc[0]) | 0xC0)};
    // Writes one 8-byte sync block, 3 ID bytes and a 5-byte pack, behind the block's own 3-byte
    // ID.
    auto sync = [](uint8_t *block, uint32_t s, uint8_t id0, uint8_t code, const uint8_t *bytes) {
        uint8_t *p = block + 3 + 8 * s;
        p[0] = id0;
        p[1] = uint8_t(s);
        p[2] = 0xFF;
        p[3] = code;
        memcpy(p + 4, bytes, 4);
    };
    static const uint8_t kZero[4] = {};
    for (uint32_t q = 0; q < 12; q++)
        for (uint32_t k = 0; k < 2; k++) {
            // The two subcode blocks directly follow the sequence's 80-byte header block.
            uint8_t *block = frame + q * DV_SEQUENCE_BYTES + 80 * (k + 1);
            sync(block, 0, 0x80, DV_PACK_TIMECODE, pack);
            sync(block, 3, 0xF0, DV_PACK_TIMECODE, pack);
            // The second half of the sequences gets time code in sync blocks 0 and 3 only; its
            // other sync blocks are left untouched.
            if (q >= 6) continue;
            sync(block, 2, 0xF0, DV_PACK_TIMECODE, pack);
            sync(block, 5, 0xF0, DV_PACK_TIMECODE, pack);
            if (k == 0) {
                // Clears the user bits, so a later DV_STD_SCAN_FOR_METADATA reads them as 0.
                sync(block, 1, 0xF0, DV_PACK_USERBITS, kZero);
                sync(block, 4, 0xF0, DV_PACK_USERBITS, kZero);
            }
        }
}

void DV_STD_WRITE_CC_IN_FRAME(uint8_t *frame, const DV_METADATA *meta)
{
    if (!frame || !meta) return;
    // Overwrites whatever pack was in this slot, in the first sequence only.
    frame[kCaption] = DV_PACK_CAPTION;
    memcpy(frame + kCaption + 1, meta->cc, 4);
}

// Each item is taken only if its pack code is found; otherwise its fields in meta keep their old
// values, so the caller has to initialise them. The frame's header is not checked, and bytes up to
// offset 477 are read.
void DV_STD_SCAN_FOR_METADATA(const uint8_t *f, DV_METADATA *meta)
{
    if (!f || !meta) return;
    if (f[kCaption] == DV_PACK_CAPTION) {
        memcpy(meta->cc, f + kCaption + 1, 4);
        meta->ccMarker = DV_CC_FOUND;
    }
    if (f[kTcPack] == DV_PACK_TIMECODE) {
        const uint8_t *t = f + kTcPack + 1;
        meta->tcSource = DV_TC_SOURCE;
        // The masks strip the flag bits above the tens digit: two bits of tens for frames and
        // hours, three for seconds and minutes. 0xE4 gives 4 + 2 * 10 = 24.
        meta->tc[3] = uint16_t((t[0] & 15) + ((t[0] >> 4) & 3) * 10);
        meta->tc[2] = uint16_t((t[1] & 15) + ((t[1] >> 4) & 7) * 10);
        meta->tc[1] = uint16_t((t[2] & 15) + ((t[2] >> 4) & 7) * 10);
        meta->tc[0] = uint16_t((t[3] & 15) + ((t[3] >> 4) & 3) * 10);
    }
    // The first byte of the pack becomes the lowest: 01 02 03 04 reads as 0x04030201.
    if (f[kUbPack] == DV_PACK_USERBITS)
        meta->userBits = uint32_t(f[kUbPack + 4]) << 24 | uint32_t(f[kUbPack + 3]) << 16 |
                         uint32_t(f[kUbPack + 2]) << 8 | f[kUbPack + 1];
}
