// Still images: the own format, the BMP, GIF, JPEG and PICT writers (read
// back by outside decoders where one exists), the JPEG managers and the
// file description by type and content.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jerror.h>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/packers.h"
#include "core/resources.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "media/cpimage.h"
#include "media/imgfile.h"
#include "media/imggif.h"
#include "media/imgjpeg.h"
#include "media/imgqt.h"
#include "media/jpegmgr.h"
#include "media_tools.h"
#include "platform/movielib.h"
#include "support/support.h"

namespace {

using StillBytes = std::vector<uint8_t>;

// Reads the big-endian size fields of the own format; stillLe32 does the same for the
// little-endian BMP header. Neither checks the length, so at + 3 must lie inside b.
uint32_t stillBe32(const StillBytes &b, size_t at) { return CORE_GET_BE32(&b[at]); }
uint32_t stillLe32(const StillBytes &b, size_t at)
{
    // Each byte is widened before its shift, because a top byte of 0x80 or more moved up by 24
    // would not fit a signed int. The bytes 36 00 00 00 give 0x36, which is 54.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Owns every image handed to keep and disposes them after the test, also when an ASSERT leaves the
// test early. Files go to a temporary folder that spec and path build names in.
class Stills : public ::testing::Test {
  protected:
    std::string dir;
    std::vector<CP_IMAGE *> images;
    void SetUp() override
    {
        TEST_RESET_CORE();
        // These two are globals, so a value left by an earlier test would still be in force here.
        gCURGDI = nullptr;
        gOVERIDEGDI = 0;
        dir = TEST_TEMP_DIR("stills");
    }
    void TearDown() override
    {
        // The loop variable is a reference because CP_IMAGE_DISPOSE takes the address of the
        // pointer.
        for (CP_IMAGE *&i : images) CP_IMAGE_DISPOSE(&i);
        // Empties the message log, so that the next test does not find this one's messages.
        TEST_FILED_MESSAGES();
    }
    // Takes over ownership and hands the same pointer back. Null passes through unrecorded, so a
    // call that may fail can be wrapped directly and checked afterwards. An image kept here must
    // not be disposed by the test or kept twice.
    CP_IMAGE *keep(CP_IMAGE *i)
    {
        if (i) images.push_back(i);
        return i;
    }
    // The file need not exist: tests make specs for files still to be written and for one that
    // stays missing.
    CP_FSSPEC spec(const std::string &name)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s)) << name;
        return s;
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    bool exists(const std::string &name) const { return access(path(name).c_str(), F_OK) == 0; }

    // An image of type 6 (or 7) whose pixel (x, y) is rgb(x, y).
    CP_IMAGE *colour(uint16_t w, uint16_t h, uint16_t type, uint32_t seed = 0)
    {
        CP_IMAGE *img = keep(CP_IMAGE_NEW(w, h, type, nullptr));
        if (!img) return nullptr;
        // The generator is seeded with a fixed number, so the noise is the same in every run and a
        // failure can be repeated.
        std::mt19937 rng(seed);
        StillBytes row(size_t(w) * 3);
        for (uint16_t y = 0; y < h; y++) {
            for (uint16_t x = 0; x < w; x++) {
                uint8_t *p = &row[3 * x];
                // Without a seed the pixel (2, 1) becomes 15, 14, 42. The three formulas differ,
                // so swapped components or swapped axes show up in a comparison; larger values
                // wrap at 256. With a seed every component is noise.
                if (seed) p[0] = uint8_t(rng()), p[1] = uint8_t(rng()), p[2] = uint8_t(rng());
                else p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 11 + 3), p[2] = uint8_t(x * y + 40);
            }
            // Called with 2, the row goes in as three bytes a pixel: red, green, blue. rgbOf reads
            // it back in the same layout.
            GDI_SET_SCANLINE_DATA(2, y, img->pixels, row.data());
        }
        return img;
    }
    // An eight-bit image of the given type with the given bytes per pixel.
    CP_IMAGE *indexed(uint16_t w, uint16_t h, uint16_t type, const std::function<uint8_t(int, int)> &f)
    {
        CP_IMAGE *img = keep(CP_IMAGE_NEW(w, h, type, nullptr));
        if (!img) return nullptr;
        // The base is fetched for every row, so nothing here assumes that rows lie exactly w bytes
        // apart. One byte is written per pixel, which is why the type must be an eight-bit one.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) GDI_GET_BASE_OF_SCANLINE(img->pixels, y)[x] = f(x, y);
        return img;
    }
    // Returns the rows top to bottom without padding, so pixel (x, y) starts at (y * width + x) *
    // 3. The comparisons with outside decoders rely on this, as raw rgb24 output has the same
    // layout.
    StillBytes rgbOf(CP_IMAGE *img)
    {
        StillBytes out(size_t(img->header.width) * img->header.height * 3);
        for (int y = 0; y < img->header.height; y++)
            GDI_GET_SCANLINE_DATA(2, y, img->pixels, &out[size_t(y) * img->header.width * 3]);
        return out;
    }
    // ffmpeg's decoding of a file as raw pixels of pixFmt.
    StillBytes ffmpegDecode(const std::string &file, const char *pixFmt)
    {
        // The output lies beside the input, for example a.bmp.rgb24. When ffmpeg fails the result
        // is empty, so a comparison with real pixels fails instead of passing unnoticed.
        const std::string out = file + "." + pixFmt;
        if (MEDIA_FFMPEG({"-i", file, "-f", "rawvideo", "-pix_fmt", pixFmt, out}) != 0) return {};
        return TEST_READ_FILE(out);
    }
};

/* ---- own format --------------------------------------------------------- */

// Types 6 and 7 write packed planes (the mended save packs noise too, and
// the planes unpack to the pixels), other types one block after their
// colour table; the peek gives back what was saved.
TEST_F(Stills, OwnFormatWritesPlanesOrOneBlockAndPeeksBack)
{
    // ctabSize is in bytes, at 8 for each entry: 256 entries make 2048 and 16 make 128. The planes
    // flag selects which of the two layouts the loop checks.
    struct Case {
        const char *what;
        uint16_t w, h, type;
        uint32_t seed;       // noise when non-zero
        uint32_t ctabSize;
        bool planes, alpha;
    } cases[] = {
        {"2 x 2 RGB", 2, 2, 6, 0, 0, true, false},
        {"noise RGB that does not shrink", 61, 37, 6, 5, 0, true, false},
        {"RGB with alpha", 9, 4, 7, 0, 0, true, true},
        {"8-bit grey", 5, 3, 2, 0, 2048, false, false},
        {"4-bit", 5, 3, 3, 0, 128, false, false},
        {"16-bit", 5, 3, 5, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CP_IMAGE *img = (c.type == 6 || c.type == 7) ? colour(c.w, c.h, c.type, c.seed)
                                                     : keep(CP_IMAGE_NEW(c.w, c.h, c.type, nullptr));
        ASSERT_NE(img, nullptr);
        // Every case saves under the same name, so a save must replace the longer or shorter file
        // of the case before; the size check below would notice leftovers.
        CP_FSSPEC s = spec("own.qzt");
        ASSERT_EQ(CP_IMAGE_SAVE(img, &s), 1);
        const StillBytes f = TEST_READ_FILE(path("own.qzt"));
        ASSERT_GE(f.size(), CP_IMAGE_HEADER_SIZE);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "imag");
        EXPECT_EQ(CORE_GET_BE16(&f[8]), c.w);
        EXPECT_EQ(CORE_GET_BE16(&f[12]), c.type);
        EXPECT_EQ(CORE_GET_BE16(&f[14]), 1);
        EXPECT_EQ(stillBe32(f, 20), c.ctabSize);
        // The block's total size stands at 24, followed by the packed sizes of the red, green,
        // blue and alpha planes. Without planes those four are zero and the total alone describes
        // the data.
        const uint32_t total = stillBe32(f, 24), r = stillBe32(f, 28), g = stillBe32(f, 32), b = stillBe32(f, 36),
                       a = stillBe32(f, 40);
        EXPECT_EQ(f.size(), CP_IMAGE_HEADER_SIZE + c.ctabSize + total);
        if (!c.planes) {
            EXPECT_EQ(r + g + b + a, 0u);
        } else {
            EXPECT_EQ(total, r + g + b + a);
            EXPECT_EQ(a != 0, c.alpha);
            // Unpack red, green, blue: the pixels' components.
            const StillBytes rgb = rgbOf(img);
            // Types 6 and 7 have no colour table, so the first plane starts right after the
            // header. Each further plane starts where the packed bytes of the one before end,
            // which is why the sizes in the header must be exact.
            size_t at = CP_IMAGE_HEADER_SIZE;
            const uint32_t sizes[3] = {r, g, b};
            for (int k = 0; k < 3; k++) {
                void *out = nullptr;
                uint32_t n = 0;
                // The decoder allocates the output, and the loop disposes it before the next
                // plane.
                ASSERT_EQ(MEM_HUF_DECODE(&f[at], sizes[k], &out, &n), MEM_PACK_OK);
                ASSERT_EQ(n, uint32_t(c.w) * c.h);
                const auto *plane = static_cast<const uint8_t *>(out);
                size_t wrong = 0;
                // Mismatches are counted, so a broken plane gives one failure instead of one for
                // each pixel. Plane k holds component k of every pixel, so plane[i] belongs to
                // rgb[3 * i + k].
                for (size_t i = 0; i < n; i++) wrong += plane[i] != rgb[3 * i + k];
                EXPECT_EQ(wrong, 0u) << "plane " << k;
                MEM_DISPOSE_PTR(&out);
                at += sizes[k];
            }
            if (c.seed) {
                // The case has 61 * 37 * 3 = 6771 bytes of evenly spread noise. Huffman coding
                // cannot shorten that and adds its own table, so the packed size has to exceed the
                // raw one.
                EXPECT_GT(total, uint32_t(c.w) * c.h * 3);   // grew, and was saved all the same
            }
        }
        CP_IMAGE_INFO info{};
        ASSERT_EQ(CP_IMAGE_PEEK(&s, &info), 1);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(CP_IMAGE_EXT_IS_QZT(&s), 1);
    }
}

TEST_F(Stills, OwnFormatFailuresLeaveNoFileAndPeeksRefuseShortFiles)
{
    CP_IMAGE *img = colour(4, 4, 6);
    CP_FSSPEC s = spec("x.qzt");
    // The spec is turned away from the temporary folder: its path names a folder that does not
    // exist, and both ids are cleared so that they no longer lead back.
    std::strcpy(s.path, "/nonexistent-stills-folder");
    s.vRefNum = 0, s.parID = 0;
    EXPECT_EQ(CP_IMAGE_SAVE(img, &s), 0);

    // Six bytes carry the tag but not a whole header. The peek must refuse them, while
    // CP_IMAGE_EXT_IS_QZT still says yes, as it does not need the rest of the header. For the
    // missing file it says no, so the extension alone is not enough.
    TEST_WRITE_FILE(path("short.qzt"), StillBytes{'i', 'm', 'a', 'g', 0, 0});
    CP_FSSPEC shortFile = spec("short.qzt");
    CP_IMAGE_INFO info{};
    EXPECT_EQ(CP_IMAGE_PEEK(&shortFile, &info), 0);
    EXPECT_EQ(CP_IMAGE_EXT_IS_QZT(&shortFile), 1);
    CP_FSSPEC missing = spec("missing.qzt");
    EXPECT_EQ(CP_IMAGE_EXT_IS_QZT(&missing), 0);
    EXPECT_EQ(CP_IMAGE_NEW(4, 4, 10, nullptr), nullptr);
}

TEST_F(Stills, ConvertWithZerosCopiesAndWithASizeScales)
{
    CP_IMAGE *img = colour(6, 4, 6);
    // A null rectangle means the whole image, and zero for width, height and type keeps those of
    // the source.
    CP_IMAGE *copy = keep(CP_IMAGE_CONVERT(img, nullptr, 0, 0, 0, nullptr, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header.width, 6);
    EXPECT_EQ(copy->header.height, 4);
    EXPECT_EQ(copy->header.type, 6);
    EXPECT_EQ(rgbOf(copy), rgbOf(img));

    CP_PICTURE *pic = CP_PICTURE_NEW(7, 5);
    ASSERT_NE(pic, nullptr);
    // A picture has four bytes a pixel, so 7 * 5 * 4 = 140 bytes cover it.
    std::memset(pic->pixels, 0xFF, 7 * 5 * 4);   // white, over the new buffer's black
    CP_IMAGE *fromPic = keep(CP_IMAGE_FROM_NATIVE_EXTENDED(pic, 0));
    // The picture goes before the image is looked at, so fromPic must hold pixels of its own.
    DISPOSEPICTURE(pic);
    ASSERT_NE(fromPic, nullptr);
    EXPECT_EQ(fromPic->header.width, 7);
    EXPECT_EQ(fromPic->header.height, 5);
    EXPECT_EQ(fromPic->header.type, 6);
    const StillBytes drawn = rgbOf(fromPic);
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(CP_IMAGE_FROM_NATIVE_EXTENDED(nullptr, 0), nullptr);

    // Bottom and right are exclusive: 3 - 1 gives 2 rows and 5 - 2 gives 3 columns.
    const CP_RECT part{1, 2, 3, 5};   // top, left, bottom, right
    CP_IMAGE *cut = keep(CP_IMAGE_CONVERT(img, &part, 0, 0, 0, nullptr, 0));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->header.width, 3);
    EXPECT_EQ(cut->header.height, 2);
    const StillBytes whole = rgbOf(img), piece = rgbOf(cut);
    // The first cut row is 3 pixels, or 9 bytes. It starts at column 2 of row 1 in the source,
    // byte (1 * 6 + 2) * 3 = 24.
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + 9, whole.begin() + (1 * 6 + 2) * 3));
}

/* ---- BMP ---------------------------------------------------------------- */

TEST_F(Stills, BmpRowsPadToFourAndFfmpegReadsThePixels)
{
    CP_IMAGE *img = colour(3, 2, 6);
    CP_FSSPEC s = spec("a.bmp");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_BMP(img, &s, CP_IMAGE_CREATOR), 1);
    const StillBytes f = TEST_READ_FILE(path("a.bmp"));
    // Three pixels take 9 bytes and are padded to 12, so two rows after the 54-byte header make
    // 78. The exact size also makes the indexing below sound.
    ASSERT_EQ(f.size(), 54u + 2 * 12);
    EXPECT_EQ(stillLe32(f, 2), f.size());
    EXPECT_EQ(stillLe32(f, 10), 54u);
    EXPECT_EQ(stillLe32(f, 34), 18u);
    EXPECT_EQ(f[28], 24);
    EXPECT_EQ(ffmpegDecode(path("a.bmp"), "rgb24"), rgbOf(img));

    CP_IMAGE *grey = indexed(5, 3, 2, [](int x, int y) { return uint8_t(x * 40 + y * 3); });
    CP_FSSPEC g = spec("g.bmp");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_BMP(grey, &g, CP_IMAGE_CREATOR), 1);
    const StillBytes gf = TEST_READ_FILE(path("g.bmp"));
    // A palette of 256 entries at 4 bytes stands between header and pixels: 54 + 1024 = 1078. Rows
    // of 5 bytes are padded to 8.
    EXPECT_EQ(stillLe32(gf, 10), 1078u);
    EXPECT_EQ(gf.size(), 1078u + 3 * 8);
    // The palette is the grey ramp: red, green and blue are the index.
    const StillBytes decoded = ffmpegDecode(path("g.bmp"), "rgb24");
    // ffmpeg expands the indices through the palette: 5 * 3 pixels at 3 bytes make 45.
    ASSERT_EQ(decoded.size(), 45u);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(decoded[(size_t(y) * 5 + x) * 3 + k], uint8_t(x * 40 + y * 3)) << x << "," << y;

    CP_IMAGE_INFO info{};
    ASSERT_EQ(CP_IMAGE_EXT_PEEK_BMP(&s, &info), 1);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.type, 6);
    EXPECT_EQ(info.format, CP_IMAGE_FMT_BMP);
    // Rows stored top-down: a negative height in the file, the same picture.
    StillBytes top = f;
    // The height is a signed little-endian field at 22, so -2 is stored as FE FF FF FF. The peek
    // must report the magnitude, 2, since callers size their images by it.
    const auto minus2 = uint32_t(-2);
    for (int k = 0; k < 4; k++) top[22 + k] = uint8_t(minus2 >> (8 * k));
    TEST_WRITE_FILE(path("top.bmp"), top);
    CP_FSSPEC t = spec("top.bmp");
    ASSERT_EQ(CP_IMAGE_EXT_PEEK_BMP(&t, &info), 1);
    EXPECT_EQ(info.height, 2);
}

TEST_F(Stills, SaveExtendedRefusesOneBitBmpAndConvertsForOtherSettings)
{
    CP_IMAGE *img = keep(CP_IMAGE_NEW(8, 4, 1, nullptr));
    ASSERT_NE(img, nullptr);
    CP_FSSPEC s = spec("one.bmp");
    // The first three settings match the image, so no conversion is involved and the refusal comes
    // from asking for a one-bit BMP.
    CP_IMAGE_INFO settings{8, 4, 1, CP_IMAGE_FMT_BMP, nullptr, 0};
    EXPECT_EQ(CP_IMAGE_EXT_SAVE(img, &settings, &s), 0);
    EXPECT_FALSE(exists("one.bmp"));

    // Now the settings differ from the image, which is still one-bit. The saver has to convert
    // before writing, and the depth of 24 at byte 28 shows that it did.
    settings.type = 6;
    ASSERT_EQ(CP_IMAGE_EXT_SAVE(img, &settings, &s), 1);
    const StillBytes f = TEST_READ_FILE(path("one.bmp"));
    ASSERT_GE(f.size(), 54u);
    EXPECT_EQ(f[28], 24);
    EXPECT_EQ(stillLe32(f, 2), f.size());

    settings.format = 4;   // no writer
    EXPECT_EQ(CP_IMAGE_EXT_SAVE(img, &settings, &s), 0);
}

/* ---- GIF ---------------------------------------------------------------- */

// One colour packs into a few codes; noise of 200 x 200 fills the 4096-code
// table many times over, so the clear code and its table restart are read
// back by ffmpeg's decoder pixel for pixel.
TEST_F(Stills, GifDecodesToTheSameGreyLevels)
{
    // The fixed seed gives the same noise in every run. It is drawn once and kept in a vector
    // because the pixel function is called twice for each pixel, when the image is filled and when
    // the result is compared, and must answer alike both times.
    std::mt19937 rng(3);
    std::vector<uint8_t> noise(200 * 200);
    for (auto &v : noise) v = uint8_t(rng() % 64);
    struct Case {
        const char *what;
        uint16_t w, h;
        std::function<uint8_t(int, int)> px;
    } cases[] = {
        {"one colour", 16, 9, [](int, int) { return uint8_t(77); }},
        {"noise past the table", 200, 200, [&](int x, int y) { return noise[size_t(y) * 200 + x]; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CP_IMAGE *img = indexed(c.w, c.h, 2, c.px);
        CP_FSSPEC s = spec("a.gif");
        ASSERT_EQ(CP_IMAGE_EXT_SAVE_GIF(img, &s, CP_IMAGE_CREATOR), 1);
        const StillBytes f = TEST_READ_FILE(path("a.gif"));
        // 13 bytes of signature and screen description, then 256 colours at 3 bytes. The image
        // data must add something beyond these 781 bytes.
        ASSERT_GT(f.size(), 13u + 768);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
        // 0x3B is the trailer that ends a GIF stream.
        EXPECT_EQ(f.back(), 0x3B);
        const StillBytes decoded = ffmpegDecode(path("a.gif"), "rgb24");
        ASSERT_EQ(decoded.size(), size_t(c.w) * c.h * 3);
        size_t wrong = 0;
        // The colour table is a grey ramp, so all three decoded components must equal the pixel's
        // index.
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                for (int k = 0; k < 3; k++) wrong += decoded[(size_t(y) * c.w + x) * 3 + k] != c.px(x, y);
        EXPECT_EQ(wrong, 0u);
        // Typed by its depth: eight bits of colour table.
        CP_IMAGE_INFO info{};
        ASSERT_EQ(CP_IMAGE_EXT_PEEK_QT(&s, &info), 1);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.type, 9);
    }
    CP_IMAGE *rgb = colour(4, 4, 6);
    CP_FSSPEC s = spec("rgb.gif");
    // The GIF writer refuses an RGB image instead of reducing its colours, and must do so without
    // leaving a file behind.
    EXPECT_EQ(CP_IMAGE_EXT_SAVE_GIF(rgb, &s, CP_IMAGE_CREATOR), 0);
    EXPECT_FALSE(exists("rgb.gif"));
}

/* ---- PICT --------------------------------------------------------------- */

TEST_F(Stills, PictHasItsHeaderAndPackedRows)
{
    CP_IMAGE *img = colour(7, 3, 6);
    CP_FSSPEC s = spec("a.pict");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_PICT(img, &s, CP_IMAGE_CREATOR), 1);
    const StillBytes f = TEST_READ_FILE(path("a.pict"));
    ASSERT_GT(f.size(), 640u);
    // A PICT file opens with 512 bytes that are not part of the picture, so every offset in the
    // picture counts from there.
    EXPECT_TRUE(std::all_of(f.begin(), f.begin() + 512, [](uint8_t b) { return b == 0; }));
    // The size word has 16 bits and holds the low part of the picture's length, hence the cast on
    // the expected value.
    EXPECT_EQ(CORE_GET_BE16(&f[512]), uint16_t(f.size() - 512));
    const StillBytes frame(f.begin() + 514, f.begin() + 522);
    // The frame is top, left, bottom, right in 16-bit words, giving 0, 0, 3, 7 for a picture 7
    // wide and 3 high.
    EXPECT_EQ(frame, (StillBytes{0, 0, 0, 0, 0, 3, 0, 7}));
    EXPECT_EQ(CORE_GET_BE32(&f[522]), 0x001102FFu);   // version 2
    EXPECT_EQ(CORE_GET_BE16(&f[526]), 0x0C00);
    EXPECT_EQ(CORE_GET_BE16(&f[566]), 0x009A);        // direct bits
    EXPECT_EQ(CORE_GET_BE16(&f[f.size() - 2]), 0x00FF);

    // Rows: a count byte, then PackBits of the red, green and blue planes.
    const StillBytes rgb = rgbOf(img);
    // The pixel data follow the opcode at 566 and its fixed fields: 2 bytes of opcode, 4 of base
    // address, 46 of pixel map, two rectangles of 8 and a 2-byte mode. That gives 566 + 70 = 636.
    size_t at = 636;
    for (int y = 0; y < 3; y++) {
        // The count covers the packed bytes that follow it, so end is also where the next row's
        // count byte stands. A wrong count would throw off every later row.
        const size_t end = at + 1 + f[at];
        at++;
        StillBytes row;
        while (at < end) {
            // A count n of zero or more is followed by n + 1 literal bytes; a negative one repeats
            // the next byte 1 - n times. FE is -2, so FE 07 unpacks to 07 07 07.
            const int8_t n = int8_t(f[at++]);
            if (n >= 0) row.insert(row.end(), f.begin() + at, f.begin() + at + n + 1), at += size_t(n) + 1;
            else row.insert(row.end(), size_t(1 - n), f[at++]);
        }
        // Three planes of 7 bytes: no alpha plane is stored.
        ASSERT_EQ(row.size(), 21u) << y;
        // Within a row the planes follow one another, so component k of column x stands at k * 7 +
        // x, while rgbOf interleaves the components.
        for (int x = 0; x < 7; x++)
            for (int k = 0; k < 3; k++) EXPECT_EQ(row[size_t(k) * 7 + x], rgb[(size_t(y) * 7 + x) * 3 + k]);
    }
    CP_IMAGE_INFO info{};
    ASSERT_EQ(CP_IMAGE_EXT_PEEK_PICT(&s, &info), 1);
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.height, 3);
    // The peek reports type 7 although an image of type 6 was saved, so the type does not survive
    // this format unchanged.
    EXPECT_EQ(info.type, 7);
}

/* ---- JPEG --------------------------------------------------------------- */

// Our decoder and djpeg (or ffmpeg without it) agree within 1 per sample on
// a file we wrote; peeks and decoded types follow the components.
TEST_F(Stills, JpegWrittenIsDecodedAlikeByUsAndAnOutsideDecoder)
{
    CP_IMAGE *img = colour(40, 24, 6);
    CP_FSSPEC s = spec("a.jpg");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_JPEG(img, &s, CP_IMAGE_CREATOR), 1);
    CP_IMAGE *back = nullptr;
    CP_IMAGE_INFO info{};
    ASSERT_EQ(CP_IMAGE_EXT_READ_JPEG(&back, &s, &info), 1);
    // The reader allocated the image, so the fixture has to take it over.
    keep(back);
    EXPECT_EQ(back->header.type, 6);
    // For JPEG the info's type is the depth in bits, 24 for three components and 8 for grey,
    // whereas the decoded image carries the image types 6 and 2.
    EXPECT_EQ(info.type, 24);
    StillBytes outside;
    if (MEDIA_TOOL({"djpeg", "-version"}).status >= 0) {   // libjpeg-turbo-progs
        MEDIA_RUN({"djpeg", "-outfile", path("a.ppm"), path("a.jpg")});
        const StillBytes ppm = TEST_READ_FILE(path("a.ppm"));
        ASSERT_GT(ppm.size(), 40u * 24 * 3);
        // The text header of a PPM varies in length, so the 40 * 24 * 3 = 2880 pixel bytes are
        // taken from the end. The assertion above makes sure there are that many.
        outside.assign(ppm.end() - 40 * 24 * 3, ppm.end());
    } else {
        outside = ffmpegDecode(path("a.jpg"), "rgb24");
    }
    const StillBytes ours = rgbOf(back);
    ASSERT_EQ(outside.size(), ours.size());
    int worst = 0;
    // The largest difference is kept and checked once. The samples are widened to int first, so a
    // difference can be negative.
    for (size_t i = 0; i < ours.size(); i++) worst = std::max(worst, std::abs(int(ours[i]) - int(outside[i])));
    EXPECT_LE(worst, 1);

    CP_IMAGE *grey = indexed(16, 8, 2, [](int x, int y) { return uint8_t(x * 16 + y); });
    CP_FSSPEC g = spec("g.jpg");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_JPEG(grey, &g, CP_IMAGE_CREATOR), 1);
    CP_IMAGE_INFO gi{};
    ASSERT_EQ(CP_IMAGE_EXT_PEEK_JPEG(&g, &gi), 1);
    EXPECT_EQ(gi.type, 8);
    EXPECT_EQ(gi.width, 16);
    CP_IMAGE *greyBack = nullptr;
    // The info pointer may be null when the caller wants just the image.
    ASSERT_EQ(CP_IMAGE_EXT_READ_JPEG(&greyBack, &g, nullptr), 1);
    keep(greyBack);
    EXPECT_EQ(greyBack->header.type, 2);

    // Into a caller's wider colour buffer: grey spread over red, green and
    // blue, the columns past the picture left alone.
    CP_IMAGE *wide = keep(CP_IMAGE_NEW(20, 10, 6, nullptr));
    // Filling the buffer with white first makes any stray write visible. The picture is 16 wide
    // and the buffer 20, so columns 16 to 19 must still be white afterwards.
    const StillBytes white(20 * 3, 0xFF);
    for (int y = 0; y < 10; y++) GDI_SET_SCANLINE_DATA(2, y, wide->pixels, white.data());
    // With a pixel block given instead of an image pointer, the decoder writes into the caller's
    // buffer and allocates no image.
    ASSERT_EQ(_CP_IMAGE_JPEG_DECODE(nullptr, wide->pixels, nullptr, nullptr, nullptr, &g, nullptr, 0), 1);
    const StillBytes wideRgb = rgbOf(wide);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 20; x++) {
            const uint8_t want = x < 16 ? GDI_GET_BASE_OF_SCANLINE(greyBack->pixels, y)[x] : 0xFF;
            for (int k = 0; k < 3; k++) EXPECT_EQ(wideRgb[(size_t(y) * 20 + x) * 3 + k], want) << x << "," << y;
        }
}

// The memory destination ends exactly as long as the stream; the memory
// source reads it back into a pixel block.
TEST_F(Stills, JpegMemoryBlockGrowsToTheStreamAndDecodes)
{
    // Noise compresses badly, which makes the stream long enough to overflow the destination's
    // buffer more than once.
    CP_IMAGE *img = colour(256, 192, 6, 9);
    void *block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(_CP_IMAGE_JPEG_ENCODE(img, nullptr, nullptr, nullptr, 0, nullptr, 0, &block, &size, 100), 1);
    EXPECT_GT(size, 2 * CP_JPEG_MEM_BUFFER);   // two refills and a rest
    // The last buffer is partly filled, so the block has the right size only if the end of the
    // stream trims it.
    EXPECT_NE(size % CP_JPEG_MEM_BUFFER, 0u);
    EXPECT_EQ(MEM_GET_SIZE_PTR(block), size);
    const auto *b = static_cast<const uint8_t *>(block);
    // FF D9 is the end marker. Finding it in the last two bytes shows that the tail was written
    // and that nothing follows it.
    EXPECT_EQ(b[size - 2], 0xFF);
    EXPECT_EQ(b[size - 1], 0xD9);

    void *pixels = nullptr;
    uint32_t pixelSize = 0;
    CP_IMAGE_INFO info{};
    // The third way to call the decoder: it allocates a bare block of pixels, 256 * 192 * 3 =
    // 147456 bytes, which the caller must dispose.
    ASSERT_EQ(_CP_IMAGE_JPEG_DECODE(nullptr, nullptr, &pixels, &pixelSize, &info, nullptr, block, size), 1);
    EXPECT_EQ(pixelSize, 256u * 192 * 3);
    EXPECT_EQ(info.width, 256);
    MEM_DISPOSE_PTR(&pixels);
    MEM_DISPOSE_PTR(&block);
}

// The memory destination grows its block once per full buffer and ends at
// the stream's length: 40000 bytes grow it to 16384, 32768, then 40000.
TEST_F(Stills, JpegMemoryDestinationGrowsPerBuffer)
{
    jpeg_compress_struct c{};
    CP_JPEG_ERR err;
    // The error manager goes in before jpeg_create_compress, because libjpeg reports through c.err
    // even while it creates the object.
    c.err = CP_JPEG_ERR_INIT(&err, "test");
    jpeg_create_compress(&c);
    void *block = reinterpret_cast<void *>(uintptr_t(1));   // not used: the destination clears it
    uint32_t size = 7;
    jpeg_cpmem_dest(&c, &block, &size);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    jpeg_destination_mgr *d = c.dest;
    (*d->init_destination)(&c);
    uint32_t sizes[3] = {};
    // Plays libjpeg's part: fill the buffer, move the pointer, set the free count to zero and ask
    // for it to be emptied. Each pass uses its own letter, so the order of the pieces can be
    // checked afterwards.
    for (int i = 0; i < 2; i++) {
        std::memset(d->next_output_byte, 'a' + i, d->free_in_buffer);
        d->next_output_byte += d->free_in_buffer;
        d->free_in_buffer = 0;
        (*d->empty_output_buffer)(&c);
        sizes[i] = MEM_GET_SIZE_PTR(block);
        EXPECT_EQ(size, sizes[i]);
    }
    const uint32_t rest = 40000 - 2 * CP_JPEG_MEM_BUFFER;
    std::memset(d->next_output_byte, 'c', rest);
    // 40000 - 2 * 16384 leaves 7232 bytes for the last piece. The free count is lowered but
    // next_output_byte is not moved, so term_destination has to work out the rest from the count.
    d->free_in_buffer -= rest;
    (*d->term_destination)(&c);
    sizes[2] = MEM_GET_SIZE_PTR(block);
    EXPECT_EQ(sizes[0], 16384u);
    EXPECT_EQ(sizes[1], 32768u);
    EXPECT_EQ(sizes[2], 40000u);
    EXPECT_EQ(size, 40000u);
    const auto *b = static_cast<const uint8_t *>(block);
    // The bytes on both sides of the first seam and the very last one show that growing the block
    // kept the old data and joined the new piece without a gap.
    EXPECT_EQ(b[16383], 'a');
    EXPECT_EQ(b[16384], 'b');
    EXPECT_EQ(b[39999], 'c');
    // This releases libjpeg's own memory. The block belongs to the caller and is disposed
    // separately.
    jpeg_destroy_compress(&c);
    MEM_DISPOSE_PTR(&block);
}

// Raw rows of red, green and blue encode to the same stream as the image
// that holds those pixels.
TEST_F(Stills, JpegFromRawRowsEqualsFromTheImage)
{
    // Neither 33 nor 17 is a multiple of 8, so both ways of encoding must also fill up the blocks
    // at the right and bottom edge alike.
    CP_IMAGE *img = colour(33, 17, 6);
    const StillBytes raw = rgbOf(img);
    // Raw rows carry no size of their own; the rectangle supplies it, 33 wide and 17 high.
    const CP_RECT r{0, 0, 17, 33};
    void *a = nullptr, *b = nullptr;
    uint32_t an = 0, bn = 0;
    ASSERT_EQ(_CP_IMAGE_JPEG_ENCODE(img, nullptr, nullptr, nullptr, 0, nullptr, 0, &a, &an, 80), 1);
    ASSERT_EQ(_CP_IMAGE_JPEG_ENCODE(nullptr, nullptr, raw.data(), &r, 6, nullptr, 0, &b, &bn, 80), 1);
    ASSERT_EQ(an, bn);
    EXPECT_EQ(std::memcmp(a, b, an), 0);
    MEM_DISPOSE_PTR(&a);
    MEM_DISPOSE_PTR(&b);
    void *c = nullptr;
    uint32_t cn = 0;
    // Type 4 is refused for raw rows, and the output pointer stays null, so there is nothing to
    // dispose.
    EXPECT_EQ(_CP_IMAGE_JPEG_ENCODE(nullptr, nullptr, raw.data(), &r, 4, nullptr, 0, &c, &cn, 80), 0);   // indexed
    EXPECT_EQ(c, nullptr);
}

// Data that end early give one warning and a picture; nothing at all is a
// fatal error that returns here with 0 (the process lives on); a marker
// segment longer than the file buffer is skipped by refilling.
TEST_F(Stills, JpegSourcesAnswerForShortEmptyAndSkippedData)
{
    CP_IMAGE *img = colour(64, 64, 6, 4);
    void *block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(_CP_IMAGE_JPEG_ENCODE(img, nullptr, nullptr, nullptr, 0, nullptr, 0, &block, &size, 90), 1);
    // The stream is copied into a vector so that it can be cut and padded freely once the block is
    // gone.
    const StillBytes whole(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
    MEM_DISPOSE_PTR(&block);
    // Drops what was filed so far; the exact counts below would otherwise include it.
    TEST_FILED_MESSAGES();
    auto count = [](const std::string &log, const std::string &what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    };

    // The expected counts are exact: one warning when the data end early, none when there are no
    // data, and an error just in the empty cases. Each kind is tried through the file source and
    // through the memory source.
    struct Case {
        const char *what;
        StillBytes bytes;
        bool memory;
        int32_t rc;
        size_t warnings, errors;
    } cases[] = {
        {"file cut in the middle", StillBytes(whole.begin(), whole.begin() + whole.size() / 2), false, 1, 1, 0},
        {"block without its end marker", StillBytes(whole.begin(), whole.end() - 2), true, 1, 1, 0},
        {"empty file", StillBytes{}, false, 0, 0, 1},
        {"empty block", StillBytes{}, true, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TEST_WRITE_FILE(path("c.jpg"), c.bytes);
        CP_FSSPEC s = spec("c.jpg");
        CP_IMAGE *out = nullptr;
        const int32_t rc = _CP_IMAGE_JPEG_DECODE(&out, nullptr, nullptr, nullptr, nullptr, c.memory ? nullptr : &s,
                                                 c.bytes.data(), uint32_t(c.bytes.size()));
        keep(out);
        EXPECT_EQ(rc, c.rc);
        // An image comes back exactly when the call succeeds, so a failed decode leaves the caller
        // nothing to dispose. keep has already accepted the null.
        EXPECT_EQ(out != nullptr, c.rc == 1);
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_EQ(count(log, "Premature end of JPEG file"), c.warnings) << log;
        EXPECT_EQ(count(log, "Empty input file"), c.errors) << log;
    }

    // An application segment of 20000 bytes after the start marker.
    StillBytes padded(whole.begin(), whole.begin() + 2);
    // The length counts its own two bytes: 0x4E22 is 20002, for 20000 bytes of filler. The segment
    // goes in right after the two-byte start marker, and the rest of the stream follows unchanged.
    padded.insert(padded.end(), {0xFF, 0xEF, 0x4E, 0x22});   // length 20002
    padded.insert(padded.end(), 20000, 0xAB);
    padded.insert(padded.end(), whole.begin() + 2, whole.end());
    TEST_WRITE_FILE(path("pad.jpg"), padded);
    CP_FSSPEC p = spec("pad.jpg");
    CP_IMAGE *viaSkip = nullptr, *direct = nullptr;
    ASSERT_EQ(CP_IMAGE_EXT_READ_JPEG(&viaSkip, &p, nullptr), 1);
    keep(viaSkip);
    ASSERT_EQ(_CP_IMAGE_JPEG_DECODE(&direct, nullptr, nullptr, nullptr, nullptr, nullptr, whole.data(),
                                    uint32_t(whole.size())),
              1);
    keep(direct);
    // Equal pixels show that the skip ended on exactly the right byte; a skip too short or too
    // long would have spoilt what follows.
    EXPECT_EQ(rgbOf(viaSkip), rgbOf(direct));
    EXPECT_EQ(count(TEST_FILED_MESSAGES(), "Premature end"), 0u);
}

/* ---- description -------------------------------------------------------- */

TEST_F(Stills, GetInfoGoesByTypeThenByContent)
{
    CP_IMAGE *rgb = colour(3, 2, 6);
    CP_IMAGE *grey = indexed(4, 4, 2, [](int, int) { return uint8_t(9); });
    CP_FSSPEC gif = spec("pic.gif");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_GIF(grey, &gif, CP_IMAGE_CREATOR), 1);
    CP_FSSPEC bmp = spec("pic.bmp");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_BMP(rgb, &bmp, CP_IMAGE_CREATOR), 1);
    CP_FSSPEC own = spec("pic.qzt");
    ASSERT_EQ(CP_IMAGE_SAVE(rgb, &own), 1);
    // The same bytes without a type, under names that say nothing.
    TEST_WRITE_FILE(path("bmp.bin"), TEST_READ_FILE(path("pic.bmp")));
    TEST_WRITE_FILE(path("own.bin"), TEST_READ_FILE(path("pic.qzt")));
    StillBytes tga(18, 0);
    // A bare 18-byte header: kind 2 for true colour, 5 wide, 6 high, 32 bits deep. That is enough
    // for a description, as no pixels are read.
    tga[2] = 2, tga[12] = 5, tga[14] = 6, tga[16] = 32;
    StillBytes footer(26, 0);
    // The signature stands 8 bytes into the 26-byte footer, and a zero follows its 17 characters.
    // It is in lower case here, so recognition must not depend on the usual capitals.
    std::memcpy(&footer[8], "truevision-xfile.", 17);
    StillBytes tgaFooter = tga;
    tgaFooter.insert(tgaFooter.end(), footer.begin(), footer.end());
    TEST_WRITE_FILE(path("tga.bin"), tgaFooter);
    // Kind 3 is grey, so type 2 is expected although the depth byte still says 32. This file has
    // no footer and must be known by its extension, in capitals.
    tga[2] = 3;
    TEST_WRITE_FILE(path("grey.TGA"), tga);
    StillBytes badSize = TEST_READ_FILE(path("pic.bmp"));
    // One byte more and the size in the BMP header no longer matches the file. The content check
    // then rejects it as BMP, and the movie layer is left to answer.
    badSize.push_back(0);
    TEST_WRITE_FILE(path("badsize.bin"), badSize);

    struct Case {
        const char *name;
        int16_t format, width, height, type;
        int32_t rc;
    } cases[] = {
        {"pic.gif", CP_IMAGE_FMT_MOVIE, 4, 4, 9, QT_INSTALLED() ? 1 : 0},
        {"pic.bmp", CP_IMAGE_FMT_BMP, 3, 2, 6, 1},
        {"bmp.bin", CP_IMAGE_FMT_BMP, 3, 2, 6, 1},
        {"pic.qzt", CP_IMAGE_FMT_OWN, 3, 2, 6, 1},
        {"own.bin", CP_IMAGE_FMT_OWN, 3, 2, 6, 1},
        {"tga.bin", CP_IMAGE_FMT_TGA, 5, 6, 7, 1},
        {"grey.TGA", CP_IMAGE_FMT_TGA, 5, 6, 2, 1},
        {"badsize.bin", CP_IMAGE_FMT_MOVIE, 3, 2, 6, QT_INSTALLED() ? 1 : 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CP_FSSPEC s = spec(c.name);
        CP_IMAGE_INFO info;
        // The struct starts out full of 0x5A, so a field the call fails to set cannot pass for a
        // sensible zero.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(CP_IMAGE_EXT_GET_INFO(&s, &info), c.rc);
        // Checked even when the call returns 0: without the movie layer the format still says
        // which reader the file was meant for.
        EXPECT_EQ(info.format, c.format);
        if (c.rc) {
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            if (c.format != CP_IMAGE_FMT_MOVIE) {
                EXPECT_EQ(info.type, c.type);
            }
        }
    }
}

/* ---- the movie layer ---------------------------------------------------- */

TEST_F(Stills, MovieLayerExportsAreReadBackOrRefusedWhenMissing)
{
    // Everything below needs the movie layer, so a build without it skips the test instead of
    // failing.
    if (!QT_INSTALLED()) GTEST_SKIP() << "no movie layer in this build";
    CP_IMAGE *img = colour(12, 10, 6);
    CP_FSSPEC s = spec("a.png");
    ASSERT_EQ(CP_IMAGE_EXT_SAVE_QT(img, &s, CP_IMAGE_CREATOR, 11, 0), 1);
    // PNG loses nothing, so the decoded pixels must match exactly, unlike the JPEG comparison with
    // its tolerance.
    EXPECT_EQ(ffmpegDecode(path("a.png"), "rgb24"), rgbOf(img));
    CP_IMAGE_INFO info{};
    ASSERT_EQ(CP_IMAGE_EXT_PEEK_QT(&s, &info), 1);
    EXPECT_EQ(info.width, 12);
    EXPECT_EQ(info.type, 6);

    const QT_LEVEL_PROBE was = gQT_LEVEL_PROBE;
    // The probe is a global function pointer that this lambda replaces for one call. The old one
    // is put back before the results are checked, so no later test sees the lowered level.
    gQT_LEVEL_PROBE = [] { return int32_t(3); };   // without the later exporters
    CP_FSSPEC x = spec("a.xwd");
    EXPECT_EQ(CP_IMAGE_EXT_SAVE_QT(img, &x, CP_IMAGE_CREATOR, 20, 0), 0);
    gQT_LEVEL_PROBE = was;
    EXPECT_FALSE(exists("a.xwd"));
    // The refusal must also leave a message, so that a missing exporter can be told from other
    // failures to save.
    EXPECT_NE(TEST_FILED_MESSAGES().find("no exporter"), std::string::npos);
}

}  // namespace
