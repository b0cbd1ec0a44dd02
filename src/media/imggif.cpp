/*
 * imggif.cpp -- the GIF writer and its LZW compressor (imggif.h).
 *
 * Invariants:
 *  (1) the bit position stays below 8 x 259: a sub-block is flushed once
 *      more than 253 whole bytes are buffered, before the next code.
 *  (2) codes are never larger than 4095; a code size of 12 with the limit
 *      reached clears the table before another code is stored.
 */
#include "media/imggif.h"

#include <cstring>
#include <memory>

#include "core/memory.h"
#include "core/msgqueue.h"
#include "draw/pixels.h"
#include "media/imgfile.h"

namespace {

// Compresses 8-bit pixels with LZW and wraps them in a single-image GIF file.
// CP_IMAGE_EXT_SAVE_GIF builds the whole file in one byte vector, with the compressor appending
// its sub-blocks between the image header and the trailer, and opens the output only when that is
// complete. GifLzw holds the bit buffer and the string table for one run; initTable must come
// before the first write, as write uses codeSize.
constexpr uint32_t kGifSlots = 5003;
constexpr uint32_t kGifMaxCode = 4096;
constexpr uint32_t kGifInitBits = 8;
constexpr int32_t kGifErrParam = -50;

struct GifLzw {
    uint8_t buf[259];
    uint32_t bitPos;
    uint32_t codeSize, clear, end, limit, next;
    // Zero can mark an empty slot because stored codes start at 258. Clearing this array therefore
    // empties the table, and stale prefix and suffix values do no harm.
    uint32_t code[kGifSlots];     // 0: empty slot
    uint32_t prefix[kGifSlots];
    uint8_t suffix[kGifSlots];
    std::vector<uint8_t> *out;

    void initTable()
    {
        codeSize = kGifInitBits + 1;
        clear = 1u << kGifInitBits;
        end = clear + 1;
        next = clear + 2;
        limit = 1u << codeSize;
        std::memset(code, 0, sizeof code);
    }
    void flush(uint32_t bytes)
    {
        out->push_back(uint8_t(bytes));
        out->insert(out->end(), buf, buf + bytes);
    }
    void write(uint32_t c)
    {
        uint32_t byte = bitPos / 8;
        // Here byte is 254 or 255, which fits the length byte. The unfinished last byte moves to
        // the front with its bit offset, and the rest is zeroed because codes are ORed in.
        if (byte > 253) {
            flush(byte);
            buf[0] = buf[byte];
            std::memset(buf + 1, 0, sizeof buf - 1);
            bitPos &= 7;
        }
        // Or the code in at bitPos, least significant bit first.
        const uint64_t v = uint64_t(c) << (bitPos & 7);
        byte = bitPos / 8;
        for (uint32_t i = 0; i < 4 && byte + i < sizeof buf; i++) buf[byte + i] |= uint8_t(v >> (8 * i));
        // For example, the clear code 256 at 9 bits leaves 00 01 and bitPos 9; a following 5 is
        // shifted by 1 and turns the second byte into 0B.
        bitPos += codeSize;
    }
};

}  // namespace

void _CP_IMAGE_EXT_SAVE_GIF_CMP_IM(const uint8_t *base, uint32_t rowBytes, uint32_t width, uint32_t height,
                                   std::vector<uint8_t> *out)
{
    auto s = std::make_unique<GifLzw>();
    std::memset(s->buf, 0, sizeof s->buf);
    s->out = out;
    s->bitPos = 0;
    s->initTable();
    s->write(s->clear);
    if (width && height) {
        // The first pixel seeds the prefix, so row 0 starts at x = 1. Strings run on across row
        // ends. Pixels 7 7 7 give the codes 256, 7, 258, 257: the first pair is stored as 258 and
        // the last pixel extends the prefix to it.
        uint32_t prefix = base[0];
        for (uint32_t y = 0; y < height; y++) {
            const uint8_t *row = base + size_t(y) * rowBytes;
            for (uint32_t x = y ? 0 : 1; x < width; x++) {
                const uint8_t k = row[x];
                // (k << 5) ^ prefix < 8192 < 2 x 5003: one subtraction is the modulo.
                uint32_t h = (uint32_t(k) << 5) ^ prefix, d = 1;
                if (h >= kGifSlots) h -= kGifSlots;
                bool found = false;
                while (s->code[h]) {
                    if (s->prefix[h] == prefix && s->suffix[h] == k) {
                        prefix = s->code[h];
                        found = true;
                        break;
                    }
                    // With d growing by 2, the probes land 1, 4, 9 and so on past the first slot.
                    // When the search ends without a match, h is the empty slot that takes the new
                    // string.
                    h += d;
                    d += 2;
                    if (h >= kGifSlots) h -= kGifSlots;
                }
                if (found) continue;
                s->write(prefix);
                const uint32_t n = s->next;
                if (n < kGifMaxCode) {
                    s->code[h] = n;
                    s->prefix[h] = prefix;
                    s->suffix[h] = k;
                    s->next = n + 1;
                }
                prefix = k;
                // The prefix above went out at the old width; codes widen only once entry 512,
                // 1024 or 2048 is stored. At 4096 nothing is stored, and the clear code must be
                // written before initTable, while codes are still 12 bits wide. The current pixel
                // stays as prefix and opens the next string.
                if (n == s->limit) {
                    if (s->codeSize < 12) {
                        s->codeSize++;
                        s->limit *= 2;
                    } else {
                        s->write(s->clear);
                        s->initTable();
                    }
                }
            }
        }
        s->write(prefix);
    }
    s->write(s->end);
    if (const uint32_t rest = (s->bitPos + 7) / 8) s->flush(rest);
    // A sub-block of length zero ends the image data.
    out->push_back(0);
}

int32_t CP_IMAGE_EXT_SAVE_GIF(CP_IMAGE *image, const CP_FSSPEC *spec, uint32_t creator)
{
    if (!image) return 0;
    const uint16_t type = image->header.type;
    // The compressor reads one byte per pixel, so deeper images are refused before their buffer is
    // touched.
    if (type != 2 && type != 4 && type != 8 && type != 9) {
        CP_CORE_ERRORC("[IMAGE] GIF takes 8-bit images", kGifErrParam, "CP_IMAGE_EXT_SAVE_GIF");
        return 0;
    }
    const uint32_t w = image->header.width, h = image->header.height;
    const uint8_t *base = GDI_GET_BASE(image->pixels);
    if (!base) {
        CP_CORE_ERRORC("[IMAGE] pixels cannot be read", kGifErrParam, "CP_IMAGE_EXT_SAVE_GIF");
        return 0;
    }
    std::vector<uint8_t> o = {'G', 'I', 'F', '8', '7', 'a'};
    auto le16 = [&](uint32_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); };
    le16(w), le16(h);
    // 0xF7 announces a global table of 256 colours; background index and aspect ratio are 0.
    o.insert(o.end(), {0xF7, 0, 0});
    uint8_t *ctab = GDI_GET_CTAB(image->pixels);
    const uint32_t entries = ctab ? MEM_GET_SIZE_PTR(ctab) / 8 : 0;
    for (uint32_t i = 0; i < 256; i++)
        for (uint32_t c = 0; c < 3; c++) {
            uint16_t v = 0;
            // Colours beyond the image's own table are written as black, because the header
            // promises 256 entries.
            if (i < entries) std::memcpy(&v, ctab + 8 * i + 2 * c, 2);
            o.push_back(uint8_t(v >> 8));
        }
    MEM_DISPOSE_PTR(&ctab);
    o.push_back(0x2C);
    le16(0), le16(0), le16(w), le16(h);
    o.push_back(0);
    o.push_back(kGifInitBits);
    _CP_IMAGE_EXT_SAVE_GIF_CMP_IM(base, GDI_GET_ROWBYTES(image->pixels), w, h, &o);
    o.push_back(0x3B);

    CP_IMAGE_OUT f;
    if (!_CP_IMAGE_OUT_OPEN(&f, spec, creator, CP_IMAGE_FT_GIF, "CP_IMAGE_EXT_SAVE_GIF")) return 0;
    _CP_IMAGE_OUT_WRITE(&f, o.data(), uint32_t(o.size()));
    return _CP_IMAGE_OUT_CLOSE(&f);
}
