/*
 * mvdesc.cpp -- MV_*_DESC: sample descriptions (layouts in mvdesc.h).
 */
#include "media/mvdesc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "media/qtatom.h"

// Builds and reads the big-endian sample descriptions for pictures, sound, time code and text, and
// converts between time codes and frame numbers. The makers start from this zero-filled block with
// its common 16 bytes and then put their own fields at fixed offsets, so whatever they don't write
// stays zero. The readers check length first, and the time-code and text ones the format too,
// before taking fields from the same offsets. size must be at least 16, as the common fields are
// written unchecked.
static std::vector<uint8_t> header(uint32_t size, uint32_t format, uint16_t dataRef)
{
    std::vector<uint8_t> b(size, 0);
    CORE_PUT_BE32(b.data(), size);
    CORE_PUT_BE32(b.data() + 4, format);
    CORE_PUT_BE16(b.data() + 14, dataRef);
    return b;
}

// Under 16 bytes the common header is incomplete, and 0 stands for no format.
uint32_t MV_DESC_FORMAT(const std::vector<uint8_t> &b) { return b.size() >= 16 ? CORE_GET_BE32(b.data() + 4) : 0; }
uint16_t MV_DESC_DATA_REF(const std::vector<uint8_t> &b) { return b.size() >= 16 ? CORE_GET_BE16(b.data() + 14) : 0; }

// The caller's name is copied into the bytes, so it need not outlive the call.
std::vector<uint8_t> MV_IMAGE_DESC_MAKE(const MV_IMAGE_DESC &d)
{
    std::vector<uint8_t> b = header(MV_IMAGE_DESC_SIZE, d.codec, d.dataRef);
    uint8_t *p = b.data();
    CORE_PUT_BE16(p + 16, uint16_t(d.version));
    CORE_PUT_BE32(p + 20, d.vendor);
    CORE_PUT_BE32(p + 24, d.temporalQuality);
    CORE_PUT_BE32(p + 28, d.spatialQuality);
    CORE_PUT_BE16(p + 32, d.width);
    CORE_PUT_BE16(p + 34, d.height);
    // 72 pixels per inch as 16.16, which is 0x00480000, for both directions.
    CORE_PUT_BE32(p + 36, 72u << 16);
    CORE_PUT_BE32(p + 40, 72u << 16);
    CORE_PUT_BE16(p + 48, 1);
    // 31 characters and the length byte fill the 32-byte field from 50 to 81; one more would run
    // into the depth at 82. A null name is written as an empty one.
    const size_t n = std::min<size_t>(strlen(d.name ? d.name : ""), 31);
    p[50] = uint8_t(n);
    if (n) memcpy(p + 51, d.name, n);
    CORE_PUT_BE16(p + 82, uint16_t(d.depth));
    CORE_PUT_BE16(p + 84, 0xFFFF);
    return b;
}

std::vector<uint8_t> MV_SOUND_DESC_MAKE(const MV_SOUND_DESC &d)
{
    // The atom takes 24 bytes and 20 more per channel. Two labels give 64, and the whole
    // description is then 52 + 64 = 116 bytes.
    const size_t chan = d.labels.empty() ? 0 : 8 + 4 + 12 + 20 * d.labels.size();
    std::vector<uint8_t> b = header(uint32_t(MV_SOUND_DESC_V1_SIZE + chan), d.format, d.dataRef);
    uint8_t *p = b.data();
    CORE_PUT_BE16(p + 16, 1);
    CORE_PUT_BE16(p + 24, d.channels);
    CORE_PUT_BE16(p + 26, d.sampleSize);
    CORE_PUT_BE16(p + 28, uint16_t(d.compressionId));
    CORE_PUT_BE32(p + 32, d.sampleRate);
    CORE_PUT_BE32(p + 36, d.samplesPerPacket);
    CORE_PUT_BE32(p + 40, d.bytesPerPacket);
    CORE_PUT_BE32(p + 44, d.bytesPerFrame);
    CORE_PUT_BE32(p + 48, d.bytesPerSample);
    if (chan) {
        // 'chan': version and flags, layout tag 0 (by descriptions), bitmap,
        // count, then label, flags and three coordinates per channel.
        uint8_t *c = p + MV_SOUND_DESC_V1_SIZE;
        CORE_PUT_BE32(c, uint32_t(chan));
        CORE_PUT_BE32(c + 4, MV_FOUR("chan"));
        CORE_PUT_BE32(c + 20, uint32_t(d.labels.size()));
        // Only the label of each 20-byte record is filled; its flags and coordinates stay zero.
        for (size_t i = 0; i < d.labels.size(); i++) CORE_PUT_BE32(c + 24 + 20 * i, d.labels[i]);
    }
    return b;
}

// Reads version 0 (36 bytes) and version 1 (52 bytes). On 0 nothing has been written to out. The
// format itself is not checked, so the caller has to know that this is sound.
int32_t MV_SOUND_DESC_READ(const std::vector<uint8_t> &b, MV_SOUND_DESC *out)
{
    if (b.size() < 36 || !out) return 0;
    const uint8_t *p = b.data();
    const uint16_t version = CORE_GET_BE16(p + 16);
    // Later versions lay out the bytes after 36 differently, so they are refused rather than
    // misread.
    if (version > 1 || (version == 1 && b.size() < MV_SOUND_DESC_V1_SIZE)) return 0;
    *out = MV_SOUND_DESC{};
    out->format = CORE_GET_BE32(p + 4);
    out->dataRef = CORE_GET_BE16(p + 14);
    out->channels = CORE_GET_BE16(p + 24);
    out->sampleSize = CORE_GET_BE16(p + 26);
    out->compressionId = int16_t(CORE_GET_BE16(p + 28));
    out->sampleRate = CORE_GET_BE32(p + 32);
    // at never passes b.size(): both starting values are covered by the length checks above, and
    // an atom's size is compared with what is left. The unsigned subtractions below depend on
    // that.
    size_t at = 36;
    if (version == 1) {
        out->samplesPerPacket = CORE_GET_BE32(p + 36);
        out->bytesPerPacket = CORE_GET_BE32(p + 40);
        out->bytesPerFrame = CORE_GET_BE32(p + 44);
        out->bytesPerSample = CORE_GET_BE32(p + 48);
        at = MV_SOUND_DESC_V1_SIZE;
        // Uncompressed sound of more than 16 bits keeps 16 in the old
        // field; its packet (one channel's sample) gives the size.
        const uint32_t f = out->format;
        // An 'in24' description may say 16 in the old field; with 3 bytes per packet the size
        // becomes 24. The range of 1 to 8 keeps a nonsense packet size from replacing the field.
        if ((f == MV_FOUR("in24") || f == MV_FOUR("in32") || f == MV_FOUR("fl32") || f == MV_FOUR("fl64")) &&
            out->bytesPerPacket >= 1 && out->bytesPerPacket <= 8)
            out->sampleSize = uint16_t(out->bytesPerPacket * 8);
    }
    // Extension atoms: a 'chan' gives the labels; anything odd ends the walk.
    while (b.size() - at >= 8) {
        const uint32_t size = CORE_GET_BE32(p + at);
        if (size < 8 || size > b.size() - at) break;
        // 'wave' holds the byte order of sound wider than 16 bits ('enda').
        if (CORE_GET_BE32(p + at + 4) == MV_FOUR("wave"))
            for (size_t in = at + 8; in + 8 <= at + size;) {
                const uint32_t n = CORE_GET_BE32(p + in);
                // Inner atoms are held to the end of 'wave', not of the description. An odd one
                // ends this inner walk alone, and the outer one goes on.
                if (n < 8 || n > at + size - in) break;
                // The flag is 2 bytes behind the 8-byte atom header, hence at least 10.
                if (CORE_GET_BE32(p + in + 4) == MV_FOUR("enda") && n >= 10) out->littleEndian = CORE_GET_BE16(p + in + 8) != 0;
                in += n;
            }
        if (CORE_GET_BE32(p + at + 4) == MV_FOUR("chan") && size >= 24) {
            const uint32_t n = CORE_GET_BE32(p + at + 20);
            // The count comes from the bytes, so it is held against the room: an atom of 64 bytes
            // has space for (64 - 24) / 20 = 2 labels. With a larger count no label is taken from
            // it.
            if (n <= (size - 24) / 20)
                for (uint32_t i = 0; i < n; i++) out->labels.push_back(CORE_GET_BE32(p + at + 24 + 20 * i));
        }
        at += size;
    }
    // Still 1 when the walk stopped early, because the fixed fields are already good.
    return 1;
}

std::vector<uint8_t> MV_TIMECODE_DESC_MAKE(const MV_TIMECODE_DEF &d, uint16_t dataRef)
{
    std::vector<uint8_t> b = header(MV_TIMECODE_DESC_SIZE, MV_FOUR("tmcd"), dataRef);
    CORE_PUT_BE32(b.data() + 20, d.flags);
    CORE_PUT_BE32(b.data() + 24, uint32_t(d.timeScale));
    CORE_PUT_BE32(b.data() + 28, uint32_t(d.frameDuration));
    b[32] = d.frames;
    return b;
}

int32_t MV_TIMECODE_DESC_READ(const std::vector<uint8_t> &b, MV_TIMECODE_DEF *out)
{
    // The last field read is the byte at 32, so 33 bytes are enough even though the maker writes
    // 38.
    if (b.size() < 33 || MV_DESC_FORMAT(b) != MV_FOUR("tmcd") || !out) return 0;
    out->flags = CORE_GET_BE32(b.data() + 20);
    out->timeScale = int32_t(CORE_GET_BE32(b.data() + 24));
    out->frameDuration = int32_t(CORE_GET_BE32(b.data() + 28));
    out->frames = b[32];
    // A zero rate or a scale or duration that is not positive is of no use for counting. out has
    // been filled by then, so callers must go by the result.
    return out->frames && out->timeScale > 0 && out->frameDuration > 0 ? 1 : 0;
}

// Drop-frame counting leaves out frame numbers 0 and 1 (2 and 3 at 60) of
// every minute but each tenth.
int64_t MV_TIMECODE_TO_FRAME(const MV_TIMECODE_DEF &d, int32_t h, int32_t m, int32_t s, int32_t f)
{
    const int64_t fps = d.frames;
    // Whole minutes since zero, because the dropped numbers are counted per minute.
    const int64_t minutes = int64_t(h) * 60 + m;
    int64_t n = (minutes * 60 + s) * fps + f;
    // At 30 frames two numbers go per minute, at 60 four. 00:10:00;00 is 18000 - 2 * (10 - 1) =
    // 17982, and 00:01:00;02 is 1802 - 2 = 1800.
    if (d.flags & MV_TC_DROP_FRAME) n -= (fps / 15) * (minutes - minutes / 10);
    return n;
}

void MV_TIMECODE_FROM_FRAME(const MV_TIMECODE_DEF &d, int64_t frame, int32_t *h, int32_t *m, int32_t *s, int32_t *f)
{
    // A definition with no frame rate counts as 1, which avoids a division by zero.
    const int64_t fps = d.frames ? d.frames : 1;
    if (d.flags & MV_TC_DROP_FRAME) {
        // At 30 frames: drop 2, perMinute 1798, perTen 17982. The first minute of each ten keeps
        // its full 1800.
        const int64_t drop = fps / 15, perMinute = fps * 60 - drop, perTen = perMinute * 10 + drop;
        const int64_t tens = frame / perTen, rest = frame % perTen;
        // Puts the skipped numbers back, after which plain division works. Frame 1800 gains 2 *
        // (1798 / 1798) = 2 and reads 00:01:00;02, while 1799 gains nothing and reads 00:00:59;29.
        // Taking drop off rest allows for the longer first minute. Each full ten minutes adds 18.
        frame += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / perMinute) : 0);
    }
    *f = int32_t(frame % fps);
    *s = int32_t(frame / fps % 60);
    *m = int32_t(frame / fps / 60 % 60);
    *h = int32_t(frame / fps / 3600 % 24);
}

// Hours wrap at 24, so a frame number one day later gives the same text.
std::string MV_TIMECODE_TEXT(const MV_TIMECODE_DEF &d, int64_t frame)
{
    int32_t h, m, s, f;
    MV_TIMECODE_FROM_FRAME(d, frame, &h, &m, &s, &f);
    char t[24];
    snprintf(t, sizeof t, "%02d:%02d:%02d%c%02d", h, m, s, (d.flags & MV_TC_DROP_FRAME) ? ';' : ':', f);
    return t;
}

// Font number, face and the font name's length byte at 59 stay zero from the header, which makes
// the name empty.
std::vector<uint8_t> MV_TEXT_DESC_MAKE(const MV_TEXT_DESC &d)
{
    std::vector<uint8_t> b = header(MV_TEXT_DESC_SIZE, MV_FOUR("text"), d.dataRef);
    uint8_t *p = b.data();
    CORE_PUT_BE32(p + 16, d.displayFlags);
    CORE_PUT_BE32(p + 20, uint32_t(d.justification));
    for (int i = 0; i < 3; i++) CORE_PUT_BE16(p + 24 + 2 * i, d.back[i]);
    for (int i = 0; i < 4; i++) CORE_PUT_BE16(p + 30 + 2 * i, uint16_t(d.box[i]));
    // An odd offset, because a single reserved byte precedes it; the fields must not be reached
    // through an aligned struct.
    for (int i = 0; i < 3; i++) CORE_PUT_BE16(p + 53 + 2 * i, d.fore[i]);
    return b;
}

// A longer description, such as one with a font name, is accepted and its tail ignored. out must
// be a valid pointer and is untouched on false.
bool MV_TEXT_DESC_READ(const std::vector<uint8_t> &b, MV_TEXT_DESC *out)
{
    if (b.size() < MV_TEXT_DESC_SIZE || MV_DESC_FORMAT(b) != MV_FOUR("text")) return false;
    const uint8_t *p = b.data();
    out->displayFlags = CORE_GET_BE32(p + 16);
    out->justification = int32_t(CORE_GET_BE32(p + 20));
    for (int i = 0; i < 3; i++) out->back[i] = CORE_GET_BE16(p + 24 + 2 * i);
    for (int i = 0; i < 4; i++) out->box[i] = int16_t(CORE_GET_BE16(p + 30 + 2 * i));
    for (int i = 0; i < 3; i++) out->fore[i] = CORE_GET_BE16(p + 53 + 2 * i);
    out->dataRef = MV_DESC_DATA_REF(b);
    return true;
}

std::vector<uint8_t> MV_TEXT_SAMPLE_MAKE(const char *text)
{
    // The length field has 16 bits, so longer text is cut at 65535 bytes. Null gives the same two
    // zero bytes as empty text. The bytes are copied without any conversion.
    const size_t n = std::min<size_t>(text ? strlen(text) : 0, 0xFFFF);
    std::vector<uint8_t> b(2 + n);
    CORE_PUT_BE16(b.data(), uint16_t(n));
    if (n) memcpy(b.data() + 2, text, n);
    return b;
}

std::string MV_TEXT_SAMPLE_READ(const std::vector<uint8_t> &s)
{
    if (s.size() < 2) return {};
    const size_t n = CORE_GET_BE16(s.data());
    // Bytes behind the stated length are allowed and ignored: 00 02 'a' 'b' 'c' reads as "ab". A
    // caller cannot tell a bad sample from an empty text by the result.
    if (n > s.size() - 2) return {};
    return std::string(reinterpret_cast<const char *>(s.data() + 2), n);
}
