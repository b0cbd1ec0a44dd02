// Offscreen buffers: making them, the layout conversion table, rows and
// planes, amplify, patterns from pictures.
#include "gui_fixture.h"

#include <cstring>
#include <thread>

#include "core/memory.h"
#include "draw/draw.h"

using Pixels = GuiTest;
using Bytes = std::vector<uint8_t>;

TEST_F(Pixels, NewBufferFields)
{
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 10, 4, 7, 0), 1);
    EXPECT_EQ(g.depth, 32);
    EXPECT_EQ(g.nativeLayout, 6);
    EXPECT_EQ(g.port->componentCount, 4);
    EXPECT_EQ(g.flags & (GDI_F_COLOR | GDI_F_OFFSCREEN), GDI_F_COLOR | GDI_F_OFFSCREEN);
    // 10 pixels of 4 bytes. Row 3 therefore starts 3 x 40 = 120 bytes in, and a row outside 0 to 3
    // gives null.
    EXPECT_EQ(GDI_GET_ROWBYTES(&g), 40);
    EXPECT_EQ(ascii(g), "##########\n##########\n##########\n##########\n");
    EXPECT_EQ(GDI_GET_BASE_OF_SCANLINE(&g, 3), GDI_GET_BASE(&g) + 120);
    EXPECT_EQ(GDI_GET_BASE_OF_SCANLINE(&g, 4), nullptr);
    EXPECT_EQ(GDI_GET_BASE_OF_SCANLINE(&g, -1), nullptr);
    GDI_DISPOSE(&g);
    EXPECT_EQ(g.world, nullptr);
    GDI_DISPOSE(&g);   // second call does nothing

    ASSERT_EQ(GDI_NEW(&g, 9, 2, 1, 0), 1);
    EXPECT_EQ(g.flags & GDI_F_COLOR, 0);
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 8, 1), 1u);   // painted black
    GDI_DISPOSE(&g);

    // Fills the struct with a known byte to tell two kinds of failure apart: a width of 0 is
    // refused before the struct is written, while format 10 is refused after it has been cleared.
    std::memset(&g, 0x5A, sizeof g);
    EXPECT_EQ(GDI_NEW(&g, 0, 4, 7, 0), 0);
    EXPECT_EQ(g.enterCount, 0x5A5A5A5A);   // untouched
    EXPECT_EQ(GDI_NEW(&g, 4, 4, 10, 0), 0);
    EXPECT_EQ(g.enterCount, 0);            // zero-filled
    EXPECT_EQ(g.port, nullptr);
    // A context left cleared by a failed GDI_NEW can still be passed to GDI_DISPOSE.
    GDI_DISPOSE(&g);
}

TEST(PixelsConvert, LayoutTable)
{
    // dst is what the destination holds before the call and want is all of it afterwards, so bytes
    // that must be left alone, such as a kept alpha, are checked as well. rc is the expected
    // result.
    struct Case {
        const char *what;
        uint16_t from, to;
        uint32_t count;
        Bytes src, dst, want;
        int32_t rc;
    };
    // In 7>4, 255, 128 and 7 keep their top five bits, 31, 16 and 0, which pack into 0x7E00. Going
    // back only shifts them up again, giving 248, 128 and 0, so the lost low bits are not filled
    // in. A result of 1 does not prove that anything was written: 3>7 returns 1 and leaves the
    // destination as it was.
    const Case cases[] = {
        {"7>4", 7, 4, 1, {255, 128, 7}, {0, 0}, {0x7E, 0x00}, 1},
        {"4>7", 4, 7, 1, {0x7E, 0x00}, {1, 1, 1}, {248, 128, 0}, 1},
        {"7>5 little-endian", 7, 5, 1, {255, 128, 7}, {0, 0}, {0x00, 0x7E}, 1},
        {"5>7", 5, 7, 1, {0x00, 0x7E}, {1, 1, 1}, {248, 128, 0}, 1},
        {"4>5 swaps", 4, 5, 2, {1, 2, 3, 4}, {0, 0, 0, 0}, {2, 1, 4, 3}, 1},
        {"9>8 two pixels", 9, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8}, Bytes(6), {1, 2, 3, 5, 6, 7}, 1},
        {"6>7", 6, 7, 1, {9, 1, 2, 3}, Bytes(3), {1, 2, 3}, 1},
        {"6>9", 6, 9, 1, {9, 1, 2, 3}, Bytes(4), {3, 2, 1, 9}, 1},
        {"7>6 keeps alpha", 7, 6, 1, {1, 2, 3}, {0xAA, 0, 0, 0}, {0xAA, 1, 2, 3}, 1},
        {"7>9 zero alpha", 7, 9, 1, {1, 2, 3}, {0xAA, 0xAA, 0xAA, 0xAA}, {3, 2, 1, 0}, 1},
        {"8>9 keeps alpha", 8, 9, 1, {1, 2, 3}, {0, 0, 0, 0xAA}, {1, 2, 3, 0xAA}, 1},
        {"8>6", 8, 6, 1, {1, 2, 3}, {0xAA, 0, 0, 0}, {0xAA, 3, 2, 1}, 1},
        {"9>13 alpha plane", 9, 13, 2, {1, 2, 3, 4, 5, 6, 7, 8}, Bytes(2), {4, 8}, 1},
        {"7>13 zero", 7, 13, 1, {1, 2, 3}, {9}, {0}, 1},
        {"10>8 red byte", 10, 8, 1, {7}, {1, 1, 1}, {1, 1, 7}, 1},
        {"13>6 alpha byte", 13, 6, 1, {7}, {1, 1, 1, 1}, {7, 1, 1, 1}, 1},
        {"6>6 copy", 6, 6, 1, {1, 2, 3, 4}, Bytes(4), {1, 2, 3, 4}, 1},
        {"2>2 ten pixels is 5 bytes", 2, 2, 10, Bytes(6, 0x11), Bytes(6), {0x11, 0x11, 0x11, 0x11, 0x11, 0}, 1},
        {"10>10 not listed", 10, 10, 1, {1}, {9}, {9}, 0},
        {"6>4 not listed", 6, 4, 1, {1, 2, 3, 4}, {9, 9}, {9, 9}, 0},
        {"14 out of range", 14, 6, 1, {1}, {9, 9, 9, 9}, {9, 9, 9, 9}, 0},
        {"3>7 nothing converted", 3, 7, 1, {1}, {9, 9, 9}, {9, 9, 9}, 1},
        {"count 0", 9, 13, 0, {1, 2, 3, 4}, {9}, {9}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dst = c.dst;
        // Starts at 0 because the call has to set it to 1 in every case, also where it returns 0.
        uint8_t run = 0;
        EXPECT_EQ(GDI_CONVERT_FORMAT(c.from, c.to, c.src.data(), dst.data(), c.count, &run), c.rc);
        EXPECT_EQ(dst, c.want);
        EXPECT_EQ(run, 1);
    }
}

TEST_F(Pixels, ScanlinesByKind)
{
    CPGDI rgb{}, idx{}, nib{};
    ASSERT_EQ(GDI_NEW(&rgb, 2, 2, 6, 0), 1);
    ASSERT_EQ(GDI_NEW(&idx, 3, 1, 4, 0), 1);
    ASSERT_EQ(GDI_NEW(&nib, 10, 1, 3, 0), 1);

    const Bytes row{10, 20, 30, 40, 50, 60};
    // Written as kind 2 and read back as kind 8, which carry the same three bytes a pixel for this
    // buffer.
    EXPECT_EQ(GDI_SET_SCANLINE_DATA(2, 1, &rgb, row.data()), 1);
    Bytes got(6);
    EXPECT_EQ(GDI_GET_SCANLINE_DATA(8, 1, &rgb, got.data()), 1);   // format 6: red, green, blue
    EXPECT_EQ(got, row);
    EXPECT_EQ(GDI_GET_BASE_OF_SCANLINE(&rgb, 1)[0], 0xFF);          // alpha as drawn
    EXPECT_EQ(GDI_GET_SCANLINE_DATA(0, 0, &rgb, got.data()), 0);   // no native kind for 32 bits
    EXPECT_EQ(GDI_GET_SCANLINE_DATA(2, 2, &rgb, got.data()), 0);   // row out of range
    EXPECT_EQ(GDI_GET_SCANLINE_DATA(4, 0, &idx, got.data()), 0);   // planes only on grey buffers

    const Bytes indices{0, 35, 255};
    EXPECT_EQ(GDI_SET_SCANLINE_DATA(0, 0, &idx, indices.data()), 1);
    Bytes raw(3);
    // The same kind 8 gives one byte a pixel here: what it delivers depends on the format of the
    // buffer.
    EXPECT_EQ(GDI_GET_SCANLINE_DATA(8, 0, &idx, raw.data()), 1);   // format 4: raw indices
    EXPECT_EQ(raw, indices);

    // One byte more than the row needs, preset to 0xEE, so that writing past the fifth byte shows.
    Bytes packed(6, 0xEE);
    EXPECT_EQ(GDI_GET_SCANLINE_DATA(0, 0, &nib, packed.data()), 1);
    EXPECT_EQ(packed[5], 0xEE);   // 10 pixels of 4 bits: 5 bytes
    GDI_DISPOSE(&rgb);
    GDI_DISPOSE(&idx);
    GDI_DISPOSE(&nib);
}

TEST_F(Pixels, GreyBuffersUseTheGreyRamp)
{
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 2, 1, 2, 0), 1);   // 'clut' 1000 from resources/
    CPGDISAVE s{};
    GDI_ENTER(&g, &s);
    GDI_SET_FORE_RGB(&g, 0x8080, 0x8080, 0x8080);
    // Row 0, column 1 only. Pixel 0 keeps the black of a new buffer and serves as the comparison.
    const CP_RECT one{0, 1, 1, 2};
    DRW_PAINT_RECT(&g, &one);
    GDI_LEAVE(&g, &s);
    uint8_t green[2] = {9, 9};
    ASSERT_EQ(GDI_GET_SCANLINE_DATA(5, 0, &g, green), 1);   // the grey value is each plane
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 0x80);
    GDI_DISPOSE(&g);
}

TEST_F(Pixels, BuffersMadeOnWorkersWhileTheMainThreadMakesPens)
{
    // Walks the list without taking a lock here, so it is called only before the workers start and
    // after they have been joined.
    auto count = [] {
        uint32_t n = 0;
        for (CPPEN *p = gPENS; p; p = p->next) n++;
        return n;
    };
    // Asked for before counting, so that any pens set up on first request are already in the first
    // count and do not look like leftovers in the second.
    CP_PEN_GET_STD(0);
    const uint32_t before = count();
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; t++)
        workers.emplace_back([] {
            for (int i = 0; i < 200; i++) {
                CPGDI g{};
                // A buffer that could not be made is skipped without a failure; this test judges
                // only the state of the pen list.
                if (GDI_NEW(&g, 8, 8, 7, 0)) GDI_DISPOSE(&g);
            }
        });
    // Runs while the workers make and dispose of 3 x 200 buffers, so that changes to the list can
    // overlap.
    for (int i = 0; i < 600; i++) CP_PEN_DISPOSE(CP_PEN_CREATE());
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(count(), before);   // every pen made was unlinked again
}

TEST_F(Pixels, PlanesAndAlpha)
{
    CPGDI grey{}, argb{};
    ASSERT_EQ(GDI_NEW(&grey, 3, 2, 4, 0), 1);
    ASSERT_EQ(GDI_NEW(&argb, 3, 2, 7, 0), 1);
    uint32_t size = 0;
    // With no data pointer the call only reports the size needed: 3 x 2 pixels of 4 bytes are 24.
    // With neither pointer there is nothing to deliver and it returns 0.
    EXPECT_EQ(GDI_GET_PLANE_DATA(8, &argb, nullptr, &size), 1);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(GDI_GET_PLANE_DATA(8, &argb, nullptr, nullptr), 0);

    const Bytes plane{1, 2, 3, 4, 5, 6};
    ASSERT_EQ(GDI_SET_PLANE_DATA(0, &grey, plane.data(), 6), 1);
    // The empty rectangle stands for the whole buffer, as all six alpha values are expected to
    // change.
    GDI_8BIT_TO_32BIT_ALPHA(&grey, &argb, CP_RECT{});
    Bytes all(24);
    ASSERT_EQ(GDI_GET_PLANE_DATA(3, &argb, all.data(), nullptr), 1);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(all[4 * i], plane[i]);   // alpha from the 8-bit buffer
        EXPECT_EQ(all[4 * i + 1], 0);      // colour stays black
    }
    // Room for six pixels of two bytes, although the call is expected to refuse.
    Bytes two(12);
    EXPECT_EQ(GDI_GET_PLANE_DATA(1, &argb, two.data(), nullptr), 0);   // 6 -> 4 is not a conversion
    GDI_DISPOSE(&grey);
    GDI_DISPOSE(&argb);
}

TEST_F(Pixels, Amplify)
{
    CPGDI g8{}, g32{};
    ASSERT_EQ(GDI_NEW(&g8, 2, 1, 4, 0), 1);
    ASSERT_EQ(GDI_NEW(&g32, 1, 1, 7, 0), 1);
    struct Case { int32_t percent; uint8_t want; };
    // 200 at 60 percent is 120; at 130 it would be 260 and is held at 255. A percentage of 201
    // changes nothing, and a negative one gives 0.
    for (const Case c : {Case{60, 120}, Case{130, 255}, Case{201, 200}, Case{-10, 0}}) {
        SCOPED_TRACE(c.percent);
        const Bytes v{200, 200};
        // Written anew for each case, since the case before has changed pixel 1.
        GDI_SET_SCANLINE_DATA(0, 0, &g8, v.data());
        // Top -5 and bottom 9 shrink to the single row, and columns 1 to 98 to column 1, so pixel
        // 0 must keep its 200.
        GDI_AMPLIFY(&g8, CP_RECT{-5, 1, 9, 99}, c.percent);   // clipped to the buffer
        EXPECT_EQ(GDI_GET_BASE(&g8)[0], 200);
        EXPECT_EQ(GDI_GET_BASE(&g8)[1], c.want);
    }
    uint8_t *p = GDI_GET_BASE(&g32);
    // Bytes are alpha, red, green, blue. At 150 percent, 200 would be 300 and stops at 255, 10
    // becomes 15, and alpha is not scaled.
    p[0] = 100; p[1] = 200; p[2] = 10; p[3] = 0;
    GDI_AMPLIFY(&g32, CP_RECT{0, 0, 1, 1}, 150);
    EXPECT_EQ(p[0], 100);   // alpha stays
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 15);
    GDI_DISPOSE(&g8);
    GDI_DISPOSE(&g32);
}

TEST_F(Pixels, PatternFromPicture)
{
    CP_PICTURE *pic = CP_PICTURE_NEW(3, 2);
    ASSERT_NE(pic, nullptr);
    pic->pixels[1] = 0xFF;   // pixel (0, 0) red
    GDI_PIXPAT *pat = _GDI_PICT2PIXPAT(pic, 7);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->depth, 32);
    // Two rows of 3 pixels at 4 bytes, with no padding between the rows.
    EXPECT_EQ(pat->dataSize, 2u * 12u);
    EXPECT_EQ(pat->data[1], 0xFF);
    EXPECT_EQ(pat->data[5], 0x00);

    // Tiled from the origin.
    CPGDI g{};
    ASSERT_EQ(GDI_NEW(&g, 6, 2, 7, 0), 1);
    // The buffer is twice as wide as the pattern, so column 3 repeats pixel 0, red, and column 4
    // repeats pixel 1, black.
    RAS_FILL_PIXELS(g.port, &g.bounds, pat->data, pat->rowBytes, 3, 2, pat->depth, nullptr);
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 3, 0), 0xFFFF0000u);
    EXPECT_EQ(RAS_GET_PIXEL(g.port, 4, 0), 0xFF000000u);
    GDI_DISPOSE(&g);
    // Takes the address of the pointer and sets it to null, which leaves pat free for the next
    // pattern.
    GDI_DISPOSE_PIXPAT(&pat);
    EXPECT_EQ(pat, nullptr);
    DISPOSEPICTURE(pic);

    // From a picture resource.
    const std::string png = TEST_TEMP_DIR("pixpat") + "/p.png";
    const uint8_t px[4] = {0xFF, 0x00, 0xFF, 0x00};   // one green pixel
    ASSERT_EQ(PLAT_PNG_WRITE_ARGB(png.c_str(), px, 1, 1, 4), 1);
    const std::vector<uint8_t> bytes = TEST_READ_FILE(png);
    // The PNG file's bytes are stored as they are, so the pattern call below has to decode them
    // itself.
    CP_RES_ADD(CP_FOURCC("PICT"), 3001, bytes.data(), uint32_t(bytes.size()));
    pat = _GDI_PICTRES2PIXPAT(3001, 5);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->depth, 16);
    // Full green is 31 shifted up by 5, 0x03E0. The high byte comes first in the pattern, unlike
    // the format 5 rows of the conversion table above, which put the low byte first.
    EXPECT_EQ(pat->data[0], 0x03);   // x1r5g5b5 green: 0x03E0
    EXPECT_EQ(pat->data[1], 0xE0);
    GDI_DISPOSE_PIXPAT(&pat);
    // No resource was added under 3002, and the result is null.
    EXPECT_EQ(_GDI_PICTRES2PIXPAT(3002, 5), nullptr);
}

TEST_F(Pixels, ColourTablesOfIndexedBuffers)
{
    CPGDI g4{}, g16{};
    ASSERT_EQ(GDI_NEW(&g4, 2, 2, 3, 0), 1);
    ASSERT_EQ(GDI_NEW(&g16, 2, 2, 5, 0), 1);
    EXPECT_EQ(GDI_GET_CTAB(&g16), nullptr);
    // The block belongs to the caller, who frees it with MEM_DISPOSE_PTR. It holds 16 entries of
    // four 16-bit values: red, green, blue and a pad.
    uint8_t *t = GDI_GET_CTAB(&g4);
    ASSERT_NE(t, nullptr);
    // Fatal on failure, because reading entry 15 below relies on the full 128 bytes.
    ASSERT_EQ(MEM_GET_SIZE_PTR(t), 16u * 8u);
    uint16_t e[4];
    std::memcpy(e, t + 15 * 8, 8);
    EXPECT_EQ(e[0] | e[1] | e[2] | e[3], 0);   // entry 15 black, pad 0
    MEM_DISPOSE_PTR(&t);

    // A block of 20 entries: only 16 are taken.
    uint8_t *big = static_cast<uint8_t *>(MEM_NEW_PTR(20 * 8, MEM_F_ALLOC | MEM_F_CLEAR));
    const uint16_t red[4] = {65535, 0, 0, 0};
    std::memcpy(big + 1 * 8, red, 8);
    const uint32_t seed = g4.pixMap->ctab->seed;
    // The block stays with the test, which disposes of it below. The buffer's own table keeps its
    // 16 entries and gets a new seed.
    GDI_SET_CTAB(&g4, big);
    EXPECT_EQ(g4.pixMap->ctab->count, 16);
    EXPECT_NE(g4.pixMap->ctab->seed, seed);
    const CP_RGB r{65535, 0, 0};
    // Entry 1 is the only red one, as the rest of the block was cleared, so looking up red has to
    // give index 1.
    EXPECT_EQ(RAS_RGB_TO_PIXEL(g4.port, &r), 1u);
    MEM_DISPOSE_PTR(&big);
    GDI_DISPOSE(&g4);
    GDI_DISPOSE(&g16);
}
