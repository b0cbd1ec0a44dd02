/*
 * raster.cpp -- RAS_: the rasteriser (see raster.h for the pixel rules).
 *
 * Divisions, in order: colour tables; pixel values; worlds and ports;
 * span filling (the one place that writes pattern pixels); shapes;
 * copying; blending the text engine's coverage.
 *
 * Fills run row by row: a solid row of a 32-bit port is one std::fill_n of
 * a precomputed word, an 8-bit one a memset; only patterned rows and the
 * packed depths go pixel by pixel, and then without calls per pixel.
 */
#include "draw/raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/message.h"
#include "core/resources.h"


// The patterns hold one byte per row, with the leftmost pixel in the high bit. The grey one
// alternates 10101010 and 01010101, which gives a checkerboard because neighbouring rows are
// shifted by one pixel.
const uint8_t gRAS_BLACK_PAT[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t gRAS_GRAY_PAT[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// One pointer serves the whole process and takes no lock. It is borrowed, not owned:
// RAS_DISPOSE_WORLD clears it when its port goes away, and RAS_COPY_BITS takes its colourising
// colours from it.
static RAS_PORT *sCurPort;

RAS_PORT *RAS_GET_PORT(void) { return sCurPort; }
void RAS_SET_PORT(RAS_PORT *port) { sCurPort = port; }

/* ---------------------------------------------------------------- colour tables */

static void greyRamp(RAS_CTAB *t, int n)   // index 0 white, last black
{
    t->count = uint16_t(n);
    for (int i = 0; i < n; i++) {
        const uint16_t g = uint16_t(65535 - (65535 * i) / (n - 1));
        t->rgb[i] = {g, g, g};
    }
}

static void colour16(RAS_CTAB *t)
{
    static const CP_RGB k16[16] = {
        {65535, 65535, 65535}, {64512, 62333, 1327},  {65535, 25738, 652},   {56683, 2242, 1698},
        {62167, 2134, 34028},  {18147, 0, 42302},     {0, 0, 54272},         {577, 43860, 60159},
        {7969, 46995, 5169},   {0, 25775, 4528},      {22016, 11421, 1316},  {37079, 29024, 14900},
        {49152, 49152, 49152}, {32768, 32768, 32768}, {16384, 16384, 16384}, {0, 0, 0},
    };
    t->count = 16;
    std::copy(k16, k16 + 16, t->rgb);
}

static void colour256(RAS_CTAB *t)   // 6x6x6 cube without black, four ramps, black
{
    static const uint16_t kCube[6] = {0xFFFF, 0xCCCC, 0x9999, 0x6666, 0x3333, 0x0000};
    static const uint16_t kRamp[10] = {0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888,
                                       0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
    int n = 0;
    // Red varies slowest, so a cube colour sits at index 36r + 6g + b. The cube gives 215 entries
    // once black is left out, the ramps 40 and the final black one, 256 in all, with white at
    // index 0 and black at 255.
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++)
                if (r != 5 || g != 5 || b != 5) t->rgb[n++] = {kCube[r], kCube[g], kCube[b]};
    // The ramp levels are ones the cube does not use, so no ramp entry repeats a cube colour.
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < 10; i++) {
            const uint16_t v = kRamp[i];
            t->rgb[n++] = c == 0 ? CP_RGB{v, 0, 0} : c == 1 ? CP_RGB{0, v, 0}
                        : c == 2 ? CP_RGB{0, 0, v} : CP_RGB{v, v, v};
        }
    t->rgb[n++] = {0, 0, 0};
    t->count = uint16_t(n);
}

// A 'clut' resource: seed u32, flags u16, count - 1 u16, then 8-byte
// entries {index, red, green, blue}; entries whose index is out of range
// are skipped, a short resource gives what it holds.
static RAS_CTAB *clutResource(int16_t id)
{
    uint32_t size = 0;
    const auto *p = static_cast<const uint8_t *>(CP_RES_GET_BYTES(CP_FOURCC("clut"), id, &size));
    if (!p || size < 8) return nullptr;
    auto *t = static_cast<RAS_CTAB *>(calloc(1, sizeof(RAS_CTAB)));
    if (!t) return nullptr;
    // The stored field is the count minus one. The size of the resource limits it as well: 24
    // bytes hold two entries, even if the field says 255.
    const uint32_t n = std::min<uint32_t>(((uint32_t(p[6]) << 8) | p[7]) + 1, (size - 8) / 8);
    auto g16 = [p](uint32_t at) { return uint16_t((p[at] << 8) | p[at + 1]); };
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = p + 8 + 8 * i;
        // With the top flag bit set, the entry's position is its index and the stored index word
        // is ignored. Otherwise that word places the colour.
        const uint16_t at = (g16(4) & 0x8000) ? uint16_t(i) : g16(uint32_t(e - p));
        if (at > 255) continue;
        t->rgb[at] = {g16(uint32_t(e - p) + 2), g16(uint32_t(e - p) + 4), g16(uint32_t(e - p) + 6)};
        // The count becomes the highest index seen plus one, so entries may come in any order.
        // Indices that were never given stay black from calloc.
        t->count = uint16_t(std::max<uint32_t>(t->count, at + 1u));
    }
    t->seed = 1;
    return t;
}

// The answer is a fresh heap table that the caller owns and frees with RAS_DISPOSE_CTAB, or null
// when memory or the resource is lacking. Ids 1, 2, 4 and 8 double as pixel depths, which lets
// RAS_NEW_WORLD pass its depth straight in. Ids 33 to 40 are 32 plus the depth and give greys
// only.
RAS_CTAB *RAS_GET_CTABLE(int16_t id)
{
    if (id != 1 && id != 2 && id != 4 && id != 8 && id != 33 && id != 34 && id != 36 && id != 40)
        return clutResource(id);
    auto *t = static_cast<RAS_CTAB *>(calloc(1, sizeof(RAS_CTAB)));
    if (!t) return nullptr;
    switch (id) {
    case 1: case 33: greyRamp(t, 2); break;
    case 2: case 34: greyRamp(t, 4); break;
    case 36: greyRamp(t, 16); break;
    case 40: greyRamp(t, 256); break;
    case 4: colour16(t); break;
    default: colour256(t); break;
    }
    // Built-in tables and tables from resources get the same seed, so an equal seed alone does not
    // prove equal colours. RAS_FILL_PIXELS compares the entries too.
    t->seed = 1;
    return t;
}

void RAS_DISPOSE_CTAB(RAS_CTAB **table)
{
    if (!table) return;
    free(*table);
    *table = nullptr;
}

/* ---------------------------------------------------------------- pixel values */

static inline uint32_t loadPx(uint16_t depth, const uint8_t *row, int32_t x)
{
    switch (depth) {
    case 32: {
        const uint8_t *p = row + 4 * x;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    case 16: return (uint32_t(row[2 * x]) << 8) | row[2 * x + 1];
    case 8: return row[x];
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// The inverse of loadPx. At 4 bits and 1 bit the byte is read, changed and written back, because
// its other bits belong to neighbouring pixels.
static inline void storePx(uint16_t depth, uint8_t *row, int32_t x, uint32_t v)
{
    switch (depth) {
    case 32: {
        uint8_t *p = row + 4 * x;
        p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
        break;
    }
    case 16: row[2 * x] = uint8_t(v >> 8); row[2 * x + 1] = uint8_t(v); break;
    case 8: row[x] = uint8_t(v); break;
    case 4: {
        const int sh = (x & 1) ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(0x0F << sh)) | ((v & 0x0F) << sh));
        break;
    }
    default: {
        const int sh = 7 - (x & 7);
        row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << sh)) | ((v & 1) << sh));
        break;
    }
    }
}

// Picks the entry with the smallest squared distance in RGB. The lowest index wins a tie, and an
// exact match ends the search. A missing or empty table gives index 0.
static uint32_t nearestIndex(const RAS_CTAB *t, const CP_RGB &c)
{
    if (!t || !t->count) return 0;
    uint32_t best = 0;
    uint64_t bestD = UINT64_MAX;
    for (uint32_t i = 0; i < t->count; i++) {
        // The work is in 64 bits because one squared difference can already reach 65535 * 65535,
        // too much for a signed 32-bit value.
        const int64_t dr = int64_t(t->rgb[i].red) - c.red, dg = int64_t(t->rgb[i].green) - c.green,
                      db = int64_t(t->rgb[i].blue) - c.blue;
        const uint64_t d = uint64_t(dr * dr + dg * dg + db * db);
        if (d < bestD) { bestD = d; best = i; if (!d) break; }
    }
    return best;
}

// The value is in loadPx's number form, ready for storePx. At 32 bits alpha is always set to 0xFF;
// at 16 bits the top bit stays zero. Indexed depths search the table on each call, so loops
// convert once and keep the result where they can.
uint32_t RAS_RGB_TO_PIXEL(const RAS_PORT *port, const CP_RGB *rgb)
{
    if (!port || !rgb) return 0;
    switch (port->depth) {
    case 32: return 0xFF000000u | (uint32_t(rgb->red >> 8) << 16) | (uint32_t(rgb->green >> 8) << 8) | (rgb->blue >> 8);
    case 16: return (uint32_t(rgb->red >> 11) << 10) | (uint32_t(rgb->green >> 11) << 5) | (rgb->blue >> 11);
    default: return nearestIndex(port->ctab, *rgb);
    }
}

CP_RGB RAS_PIXEL_TO_RGB(const RAS_PORT *port, uint32_t v)
{
    if (!port) return {0, 0, 0};
    switch (port->depth) {
    // Multiplying by 257 repeats the byte, so 0xFF becomes 65535 and 0x80 becomes 0x8080. Alpha is
    // dropped, and a trip through RGB comes back with 0xFF.
    case 32: return {uint16_t(((v >> 16) & 0xFF) * 257), uint16_t(((v >> 8) & 0xFF) * 257), uint16_t((v & 0xFF) * 257)};
    case 16: {
        // Spreads 0..31 over the full range: 16 gives 33824, and 31 gives 65535. Shifting right by
        // 11 recovers the original five bits for each value.
        auto x = [](uint32_t f) { return uint16_t((f * 65535) / 31); };
        return {x((v >> 10) & 31), x((v >> 5) & 31), x(v & 31)};
    }
    default:
        if (port->ctab && v < port->ctab->count) return port->ctab->rgb[v];
        return {0, 0, 0};
    }
}

/* ---------------------------------------------------------------- points and pixels */

int32_t RAS_TO_PIXELS(const RAS_PORT *port, int32_t x)
{
    if (!port || !port->resolution) return x;
    const int64_t n = int64_t(x) * port->resolution;
    return int32_t(n >= 0 ? n / 72 : -((-n + 71) / 72));
}

// The points a port's pixel map covers.
static CP_RECT pointBounds(const RAS_PORT *p)
{
    if (!p->resolution) return p->bounds;
    auto pt = [p](int16_t x) { return int16_t((int32_t(x) * 72) / p->resolution); };
    return {pt(p->bounds.top), pt(p->bounds.left), pt(p->bounds.bottom), pt(p->bounds.right)};
}

// A pen dimension in pixels: at least one where the pen draws at all.
static int32_t penPixels(const RAS_PORT *p, int32_t n)
{
    if (!p->resolution || n <= 0) return n;
    return std::max<int32_t>(1, int32_t((int64_t(n) * p->resolution + 36) / 72));
}

// A rectangle of points in pixels, 32 bits wide.
struct PixRect {
    int32_t t, l, b, r;
};
// Edges are converted one by one instead of as origin plus size, so a rectangle's pixel width can
// vary by one with its position.
static PixRect toPixels(const RAS_PORT *p, const CP_RECT &r)
{
    return {RAS_TO_PIXELS(p, r.top), RAS_TO_PIXELS(p, r.left), RAS_TO_PIXELS(p, r.bottom), RAS_TO_PIXELS(p, r.right)};
}

// h and v are pixels, not points, whatever the resolution. Outside the bounds the answer is 0,
// which is also a valid pixel value. The clip plays no part.
uint32_t RAS_GET_PIXEL(const RAS_PORT *port, int32_t h, int32_t v)
{
    if (!port || !port->base || v < port->bounds.top || v >= port->bounds.bottom || h < port->bounds.left ||
        h >= port->bounds.right)
        return 0;
    return loadPx(port->depth, port->base + size_t(v) * size_t(port->rowBytes), h);
}

/* ---------------------------------------------------------------- worlds and ports */

void RAS_PORT_RESET(RAS_PORT *port)
{
    if (!port) return;
    port->clip = pointBounds(port);
    port->fore = {0, 0, 0};
    port->back = {65535, 65535, 65535};
    port->penWidth = port->penHeight = 1;
    port->penMode = RAS_PAT_COPY;
    std::memcpy(port->pattern, gRAS_BLACK_PAT, 8);
    port->penLoc = {0, 0};
    port->textFont = 0;
    port->textFace = 0;
    port->textSize = 12;
}

// Answers 1 on success and 0 on failure, with *out null on failure. The bounds must start at 0, 0,
// because rows are addressed as base + v * rowBytes with no origin subtracted.
int32_t RAS_NEW_WORLD(int16_t depth, const CP_RECT *bounds, const RAS_CTAB *table, RAS_PORT **out)
{
    if (!out) return 0;
    *out = nullptr;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 32) return 0;
    if (!bounds || bounds->top != 0 || bounds->left != 0 || bounds->bottom <= 0 || bounds->right <= 0) return 0;
    // Rows are rounded up to whole 32-bit words: 33 pixels at 1 bit take 8 bytes. The word fill in
    // runAct relies on this alignment. The limit below allows 8191 pixels at 32 bits.
    const int32_t rowBytes = ((int32_t(bounds->right) * depth + 31) / 32) * 4;
    if (rowBytes > 0x7FFC) {   // the contexts keep row bytes in 15 bits
        CP_CORE_ERRORC("[GDI] buffer too wide", -1, "RAS_NEW_WORLD");
        return 0;
    }
    auto *p = static_cast<RAS_PORT *>(calloc(1, sizeof(RAS_PORT)));
    if (!p) return 0;
    // Zeroed pixels are index 0, which is white in the built-in tables, but black with zero alpha
    // at 32 bits.
    p->base = static_cast<uint8_t *>(calloc(size_t(rowBytes) * size_t(bounds->bottom), 1));
    if (!p->base) { free(p); return 0; }
    if (depth <= 8) {
        if (table) {
            // The world gets its own copy of the table, so the caller keeps and frees the one it
            // passed in.
            p->ctab = static_cast<RAS_CTAB *>(malloc(sizeof(RAS_CTAB)));
            if (p->ctab) *p->ctab = *table;
        } else {
            p->ctab = RAS_GET_CTABLE(depth);
        }
        if (!p->ctab) { free(p->base); free(p); return 0; }
    }
    p->rowBytes = rowBytes;
    p->depth = uint16_t(depth);
    p->componentCount = depth == 32 ? 3 : 1;
    p->ownsPixels = 1;
    p->bounds = *bounds;
    RAS_PORT_RESET(p);
    *out = p;
    return 1;
}

void RAS_DISPOSE_WORLD(RAS_PORT **port)
{
    if (!port || !*port) return;
    RAS_PORT *p = *port;
    // Without this, the current port would point at freed memory and the next RAS_COPY_BITS would
    // read its colours from there.
    if (sCurPort == p) sCurPort = nullptr;
    // Borrowed pixels are left alone, but the port struct and its table are freed in either case,
    // so both must be heap memory.
    if (p->ownsPixels) free(p->base);
    free(p->ctab);
    free(p);
    *port = nullptr;
}

// Fills in the caller's own struct around pixels it keeps owning; ownsPixels stays 0. No colour
// table is attached, so at 8 bits or fewer every colour maps to index 0 until a table is set.
void RAS_WRAP(uint8_t *pixels, int16_t width, int16_t height, int32_t rowBytes, uint16_t depth, RAS_PORT *out)
{
    if (!out) return;
    *out = RAS_PORT{};
    out->base = pixels;
    out->rowBytes = rowBytes;
    out->depth = depth;
    out->componentCount = depth == 32 ? 4 : 1;
    out->bounds = {0, 0, height, width};
    RAS_PORT_RESET(out);
}

void RAS_CLIP_RECT(RAS_PORT *port, const CP_RECT *r)
{
    if (port && r) port->clip = *r;
}

void RAS_SET_RESOLUTION(RAS_PORT *port, uint16_t ppi)
{
    if (!port) return;
    // 72 ppi is stored as 0, which makes the conversions return their input directly.
    port->resolution = ppi == 72 ? 0 : ppi;
    // The old clip was in points of the old resolution, so it is replaced by the whole port. A
    // call to RAS_CLIP_RECT therefore has to come after this one.
    port->clip = pointBounds(port);
}

// Relaxed ordering is enough, since this is a tally that guards no other data. It counts accepted
// areas, not changed pixels: one shape may add many, and a span with zero coverage still adds one.
static std::atomic<uint32_t> sDraws;   // pixel writes let through, any port

uint32_t RAS_DRAW_COUNT(void) { return sDraws.load(std::memory_order_relaxed); }

// The pixels r within bounds and clip; false when nothing is left. Every
// write of pixels passes here, so a true answer counts as a drawing.
static bool clipTo(const RAS_PORT *p, const PixRect &r, int32_t &t, int32_t &l, int32_t &b, int32_t &rt)
{
    // The clip is in points and is converted on each call, while bounds are already pixels. The
    // outputs are half-open ranges and should be used only after a true answer.
    const PixRect c = toPixels(p, p->clip);
    t = std::max({r.t, int32_t(p->bounds.top), c.t});
    l = std::max({r.l, int32_t(p->bounds.left), c.l});
    b = std::min({r.b, int32_t(p->bounds.bottom), c.b});
    rt = std::min({r.r, int32_t(p->bounds.right), c.r});
    if (!p->base || t >= b || l >= rt) return false;
    sDraws.fetch_add(1, std::memory_order_relaxed);
    return true;
}

/* ---------------------------------------------------------------- span filling */

enum Act : uint8_t { kLeave, kFore, kBack, kInvert };

// Splits a pen mode into one action for the pattern's 1 bits and one for its 0 bits. RAS_PAT_OR,
// for example, paints fore on the ones and leaves the zeros alone. Unknown modes act as a plain
// copy.
static void modeActs(int16_t mode, Act &set, Act &clr)
{
    switch (mode) {
    case RAS_PAT_OR: set = kFore; clr = kLeave; break;
    case RAS_PAT_XOR: set = kInvert; clr = kLeave; break;
    case RAS_PAT_BIC: set = kBack; clr = kLeave; break;
    case RAS_NOT_PAT_COPY: set = kBack; clr = kFore; break;
    case RAS_NOT_PAT_OR: set = kLeave; clr = kFore; break;
    case RAS_NOT_PAT_XOR: set = kLeave; clr = kInvert; break;
    case RAS_NOT_PAT_BIC: set = kLeave; clr = kBack; break;
    default: set = kFore; clr = kBack; break;   // patCopy
    }
}

static uint32_t invertMask(uint16_t depth)
{
    // The masks leave out alpha at 32 bits and the unused top bit at 16. At indexed depths the
    // index itself is flipped, which swaps white at 0 with black at the last index of a full
    // built-in table. Inverting twice restores the pixels.
    return depth == 32 ? 0x00FFFFFFu : depth == 16 ? 0x7FFFu : (1u << depth) - 1;
}

// One run [x0, x1) of row v with one action.
static void runAct(RAS_PORT *p, uint8_t *row, int32_t x0, int32_t x1, Act a, uint32_t fore, uint32_t back)
{
    if (a == kLeave || x0 >= x1) return;
    const uint16_t d = p->depth;
    if (a == kInvert) {
        const uint32_t m = invertMask(d);
        if (d == 32) {
            for (uint8_t *q = row + 4 * x0, *e = row + 4 * x1; q < e; q += 4) {
                q[1] = uint8_t(~q[1]); q[2] = uint8_t(~q[2]); q[3] = uint8_t(~q[3]);
            }
        } else if (d == 8) {
            for (int32_t x = x0; x < x1; x++) row[x] = uint8_t(~row[x]);
        } else {
            for (int32_t x = x0; x < x1; x++) storePx(d, row, x, loadPx(d, row, x) ^ m);
        }
        return;
    }
    const uint32_t v = a == kFore ? fore : back;
    if (d == 32) {
        // Copying the bytes into the word keeps alpha, red, green, blue in that order in memory on
        // any machine. The fill then writes whole words, so the row has to be aligned to 4 bytes.
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        uint32_t w;
        std::memcpy(&w, b, 4);
        std::fill_n(reinterpret_cast<uint32_t *>(row) + x0, x1 - x0, w);
    } else if (d == 8) {
        std::memset(row + x0, int(v), size_t(x1 - x0));
    } else {
        for (int32_t x = x0; x < x1; x++) storePx(d, row, x, v);
    }
}

// Fills the clipped pixels of r with the pattern and mode.
static void fillRect(RAS_PORT *p, const PixRect &r, const uint8_t *pat, int16_t mode)
{
    int32_t t, l, b, rt;
    if (!clipTo(p, r, t, l, b, rt)) return;
    Act set, clr;
    modeActs(mode, set, clr);
    const uint32_t fore = RAS_RGB_TO_PIXEL(p, &p->fore), back = RAS_RGB_TO_PIXEL(p, &p->back);
    for (int32_t y = t; y < b; y++) {
        uint8_t *row = p->base + size_t(y) * size_t(p->rowBytes);
        const uint8_t bits = pat[y & 7];
        // A row of all ones or all zeros has a single action, so it goes out as one run instead of
        // pixel by pixel.
        if (bits == 0xFF || set == clr) { runAct(p, row, l, rt, set, fore, back); continue; }
        if (bits == 0x00) { runAct(p, row, l, rt, clr, fore, back); continue; }
        for (int32_t x = l; x < rt; x++) {
            const Act a = ((bits >> (7 - (x & 7))) & 1) ? set : clr;
            runAct(p, row, x, x + 1, a, fore, back);
        }
    }
}

// Pixels with the port's pen.
static void penFill(RAS_PORT *p, int32_t t, int32_t l, int32_t b, int32_t r)
{
    fillRect(p, PixRect{t, l, b, r}, p->pattern, p->penMode);
}

/* ---------------------------------------------------------------- shapes */

void RAS_PAINT_RECT(RAS_PORT *port, const CP_RECT *r)
{
    if (!port || !r) return;
    const PixRect d = toPixels(port, *r);
    penFill(port, d.t, d.l, d.b, d.r);
}

void RAS_FRAME_RECT(RAS_PORT *port, const CP_RECT *r)
{
    if (!port || !r || r->bottom <= r->top || r->right <= r->left) return;
    const PixRect d = toPixels(port, *r);
    const int32_t pw = penPixels(port, port->penWidth), ph = penPixels(port, port->penHeight);
    if (pw <= 0 || ph <= 0) return;
    // When the pen's two sides meet or overlap, there is no hole to leave and the whole rectangle
    // is filled.
    if (d.r - d.l <= 2 * pw || d.b - d.t <= 2 * ph) {
        penFill(port, d.t, d.l, d.b, d.r);
        return;
    }
    // The frame lies inside the rectangle. Top and bottom take the full width and the sides only
    // the rows between, so no pixel is drawn twice; in an XOR mode a second pass would undo the
    // first at the corners.
    penFill(port, d.t, d.l, d.t + ph, d.r);
    penFill(port, d.b - ph, d.l, d.b, d.r);
    penFill(port, d.t + ph, d.l, d.b - ph, d.l + pw);
    penFill(port, d.t + ph, d.r - pw, d.b - ph, d.r);
}

// Columns [x0, x1) of the oval r on row y; false when the row misses it.
static bool ovalSpan(int32_t t, int32_t l, int32_t b, int32_t r, int32_t y, int32_t &x0, int32_t &x1)
{
    if (y < t || y >= b || l >= r) return false;
    const double ry = (b - t) / 2.0, rx = (r - l) / 2.0, cy = (t + b) / 2.0, cx = (l + r) / 2.0;
    const double yc = (y + 0.5 - cy) / ry;
    if (yc * yc > 1.0) return false;
    const double dx = rx * std::sqrt(1.0 - yc * yc);
    x0 = int32_t(std::ceil(cx - dx - 0.5));
    x1 = int32_t(std::floor(cx + dx - 0.5)) + 1;
    return x0 < x1;
}

void RAS_PAINT_OVAL(RAS_PORT *port, const CP_RECT *r)
{
    if (!port || !r) return;
    const PixRect d = toPixels(port, *r);
    for (int32_t y = d.t; y < d.b; y++) {
        int32_t x0, x1;
        if (ovalSpan(d.t, d.l, d.b, d.r, y, x0, x1)) penFill(port, y, x0, y + 1, x1);
    }
}

void RAS_FRAME_OVAL(RAS_PORT *port, const CP_RECT *r)
{
    if (!port || !r) return;
    const PixRect d = toPixels(port, *r);
    const int32_t pw = penPixels(port, port->penWidth), ph = penPixels(port, port->penHeight);
    const int32_t it = d.t + ph, il = d.l + pw, ib = d.b - ph, ir = d.r - pw;
    // If the pen leaves no inner oval, the shape is painted solid.
    if (it >= ib || il >= ir) { RAS_PAINT_OVAL(port, r); return; }
    for (int32_t y = d.t; y < d.b; y++) {
        int32_t x0, x1, i0, i1;
        if (!ovalSpan(d.t, d.l, d.b, d.r, y, x0, x1)) continue;
        // The ring on this row is the outer span minus the inner one, drawn as a left and a right
        // piece. The clamps keep both pieces within the outer span, and rows above or below the
        // hole are drawn whole.
        if (ovalSpan(it, il, ib, ir, y, i0, i1)) {
            penFill(port, y, x0, y + 1, std::min(i0, x1));
            penFill(port, y, std::max(i1, x0), y + 1, x1);
        } else {
            penFill(port, y, x0, y + 1, x1);
        }
    }
}

void RAS_MOVE_TO(RAS_PORT *port, int16_t h, int16_t v)
{
    // The initialiser takes v before h, the reverse of the parameters. The position stays in
    // points and is converted only when a line is drawn.
    if (port) port->penLoc = {v, h};
}

// The pen rectangle stamped along the line from pixel (h0, v0) to (h1, v1): at
// every step of the major axis the nearest pixel of the minor axis, and
// both pixels where the line passes exactly between two. The pixels
// depend only on the line, not on its direction, so mirrored edges of a
// figure come out mirrored.
static void line(RAS_PORT *p, int32_t h0, int32_t v0, int32_t h1, int32_t v1)
{
    const int32_t pw = penPixels(p, p->penWidth), ph = penPixels(p, p->penHeight);
    if (pw <= 0 || ph <= 0) return;
    // Level and upright lines are filled as one rectangle. Both end points are included, so the
    // extent is the distance plus the pen size.
    if (v0 == v1) {
        penFill(p, v0, std::min(h0, h1), v0 + ph, std::max(h0, h1) + pw);
        return;
    }
    if (h0 == h1) {
        penFill(p, std::min(v0, v1), h0, std::max(v0, v1) + ph, h0 + pw);
        return;
    }
    const int32_t adx = std::abs(h1 - h0), ady = std::abs(v1 - v0);
    const int32_t sx = h0 < h1 ? 1 : -1, sy = v0 < v1 ? 1 : -1;
    const bool xMajor = adx >= ady;
    const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    auto stamp = [&](int32_t i, int32_t k) {
        const int32_t x = xMajor ? h0 + sx * i : h0 + sx * k, y = xMajor ? v0 + sy * k : v0 + sy * i;
        penFill(p, y, x, y + ph, x + pw);
    };
    for (int32_t i = 0; i <= major; i++) {
        const int64_t num = int64_t(i) * minor;
        // q is the minor offset rounded down, and r2 is twice the remainder, so comparing it with
        // major asks whether the line passes below, at or above the halfway point. From (0,0) to
        // (4,2), step 1 has q = 0 and r2 = 4, a tie, so rows 0 and 1 are both stamped; step 2 has
        // r2 = 0 and stamps only row 1.
        const int32_t q = int32_t(num / major), r2 = int32_t(2 * (num % major));
        if (r2 <= major) stamp(i, q);
        if (r2 >= major) stamp(i, q + 1);
    }
}

void RAS_LINE_TO(RAS_PORT *port, int16_t h, int16_t v)
{
    if (!port) return;
    line(port, RAS_TO_PIXELS(port, port->penLoc.h), RAS_TO_PIXELS(port, port->penLoc.v), RAS_TO_PIXELS(port, h),
         RAS_TO_PIXELS(port, v));
    // Keeping the end in points means a chain of lines does not add up rounding errors.
    port->penLoc = {v, h};
}

void RAS_FRAME_POLY(RAS_PORT *port, const CP_POINT *pts, int32_t count)
{
    if (!port || !pts || count <= 0) return;
    for (int32_t i = 0; i < count; i++) {
        // The modulo joins the last point to the first. A single point becomes a line to itself
        // and stamps the pen once.
        const CP_POINT &a = pts[i], &b = pts[(i + 1) % count];
        line(port, RAS_TO_PIXELS(port, a.h), RAS_TO_PIXELS(port, a.v), RAS_TO_PIXELS(port, b.h),
             RAS_TO_PIXELS(port, b.v));
    }
    port->penLoc = pts[0];
}

// Vertices are taken as pixel centres, like the framed outline the pen
// draws from them, so a mirrored polygon paints mirrored pixels.
void RAS_PAINT_POLY(RAS_PORT *port, const CP_POINT *pts, int32_t count)
{
    if (!port || !pts || count < 3) return;
    struct Px { int32_t h, v; };
    std::vector<Px> px(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) px[size_t(i)] = {RAS_TO_PIXELS(port, pts[i].h), RAS_TO_PIXELS(port, pts[i].v)};
    int32_t top = px[0].v, bottom = px[0].v;
    for (const Px &q : px) { top = std::min(top, q.v); bottom = std::max(bottom, q.v); }
    std::vector<double> xs;
    for (int32_t y = top; y < bottom; y++) {
        xs.clear();
        for (int32_t i = 0; i < count; i++) {
            const Px &a = px[size_t(i)], &b = px[size_t((i + 1) % count)];
            // The half-open test counts a vertex between an upper and a lower edge once, and a
            // horizontal edge not at all. A closed outline therefore gives an even number of
            // crossings on each row, and the division never sees zero height.
            if ((a.v <= y && y < b.v) || (b.v <= y && y < a.v))
                xs.push_back(a.h + (y - a.v) * double(b.h - a.h) / double(b.v - a.v));
        }
        std::sort(xs.begin(), xs.end());
        // Sorted crossings are paired, so areas covered twice by a self-crossing outline stay
        // empty.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Both ends are inclusive: crossings at 2.0 and 5.5 paint columns 2 to 5. The 1e-9
            // keeps a crossing that should be whole, but came out as 2.0000000001, from losing its
            // column.
            const int32_t x0 = int32_t(std::ceil(xs[i] - 1e-9)), x1 = int32_t(std::floor(xs[i + 1] + 1e-9)) + 1;
            penFill(port, y, x0, y + 1, x1);
        }
    }
}

void RAS_SET_CPIXEL(RAS_PORT *port, int16_t h, int16_t v, const CP_RGB *rgb)
{
    if (!port || !rgb) return;
    int32_t t, l, b, r;
    // Covers the whole point, which can be several pixels: at 144 ppi, point 3 is pixels 6 and 7.
    // The pen's mode and pattern are not used.
    if (!clipTo(port, toPixels(port, CP_RECT{v, h, int16_t(v + 1), int16_t(h + 1)}), t, l, b, r)) return;
    const uint32_t value = RAS_RGB_TO_PIXEL(port, rgb);
    for (int32_t y = t; y < b; y++)
        for (int32_t x = l; x < r; x++) storePx(port->depth, port->base + size_t(y) * size_t(port->rowBytes), x, value);
}

void RAS_INVERT_RECT(RAS_PORT *port, const CP_RECT *r)
{
    // The all-ones pattern with XOR inverts each clipped pixel and leaves the port's own pen
    // settings untouched.
    if (port && r) fillRect(port, toPixels(port, *r), gRAS_BLACK_PAT, RAS_PAT_XOR);
}

void RAS_FILL_PIXELS(RAS_PORT *port, const CP_RECT *r, const uint8_t *pixels, int32_t rowBytes, int16_t width,
                     int16_t height, uint16_t depth, const RAS_CTAB *table)
{
    if (!port || !r || !pixels || width <= 0 || height <= 0) return;
    int32_t t, l, b, rt;
    if (!clipTo(port, toPixels(port, *r), t, l, b, rt)) return;
    RAS_PORT src{};
    src.depth = depth;
    src.ctab = const_cast<RAS_CTAB *>(table);
    // Raw values can be stored when depth and meaning agree, which also keeps alpha at 32 bits.
    // Indexed pixels need the same colours at the same indices; the cheap seed test runs before
    // the full comparison.
    const bool same = depth == port->depth && (depth > 8 || (table && port->ctab && table->seed == port->ctab->seed &&
                                                             !std::memcmp(table->rgb, port->ctab->rgb, sizeof table->rgb)));
    // Tiled in points: pixel x shows the pattern's pixel of the point it lies in.
    const int32_t ppi = port->resolution ? port->resolution : 72;
    for (int32_t y = t; y < b; y++) {
        const uint8_t *srow = pixels + size_t((int64_t(y) * 72 / ppi) % height) * size_t(rowBytes);
        uint8_t *drow = port->base + size_t(y) * size_t(port->rowBytes);
        for (int32_t x = l; x < rt; x++) {
            // At 144 ppi, pixels 6 and 7 both lie in point 3 and show pattern column 3, or column
            // 1 if the pattern is 2 wide. The tiling starts at the port's origin, not at the
            // rectangle.
            uint32_t v = loadPx(depth, srow, int32_t((int64_t(x) * 72 / ppi) % width));
            if (!same) {
                const CP_RGB c = RAS_PIXEL_TO_RGB(&src, v);
                v = RAS_RGB_TO_PIXEL(port, &c);
            }
            storePx(port->depth, drow, x, v);
        }
    }
}

/* ---------------------------------------------------------------- copying */

void RAS_COPY_BITS(const RAS_PORT *src, RAS_PORT *dst, const CP_RECT *srcRect, const CP_RECT *dstRect, int16_t mode,
                   const RAS_PORT *mask, const CP_RECT *maskRect)
{
    if (!src || !dst || !srcRect || !dstRect || !src->base || !dst->base) return;
    if (mask && (!mask->base || !maskRect)) return;
    // Each rectangle in its own port's pixels.
    const PixRect sr = toPixels(src, *srcRect), dr = toPixels(dst, *dstRect);
    const PixRect mr = mask ? toPixels(mask, *maskRect) : PixRect{0, 0, 0, 0};
    const int32_t sw = sr.r - sr.l, sh = sr.b - sr.t;
    const int32_t dw = dr.r - dr.l, dh = dr.b - dr.t;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    int32_t t, l, b, r;
    if (!clipTo(dst, dr, t, l, b, r)) return;

    // Copying within one port: read from a snapshot.
    std::vector<uint8_t> snap;
    RAS_PORT copy;
    if (src == dst) {
        // Without the snapshot, an overlapping copy would read pixels it had already overwritten.
        // The struct copy gets its own base but shares the colour table, which the raw copy test
        // further down relies on.
        snap.assign(src->base, src->base + size_t(src->rowBytes) * size_t(src->bounds.bottom));
        copy = *src;
        copy.base = snap.data();
        src = &copy;
    }
    // Only RAS_NOT_SRC_COPY changes the result; other modes copy, and the dither flag has no
    // effect.
    const bool invert = (mode & ~RAS_DITHER) == RAS_NOT_SRC_COPY;
    const RAS_PORT *cp = sCurPort ? sCurPort : dst;
    const CP_RGB fore = cp->fore, back = cp->back;
    // Black on white is the neutral pair that leaves the source as it is, so the per-pixel work is
    // skipped for it.
    const bool colourise = fore.red || fore.green || fore.blue || back.red != 65535 || back.green != 65535 ||
                           back.blue != 65535;
    const bool plain = !invert && !colourise && !mask;

    // Row-wise fast path: 32 to 32 without scaling.
    if (plain && src->depth == 32 && dst->depth == 32 && sw == dw && sh == dh) {
        for (int32_t y = t; y < b; y++) {
            const int32_t sy = sr.t + (y - dr.t);
            const int32_t sx0 = sr.l + (l - dr.l);
            if (sy < 0 || sy >= src->bounds.bottom) continue;
            // Source columns outside the source bounds are cut off and the matching destination
            // pixels stay unchanged. If sx0 is -2, reading starts at column 0 and writing at l +
            // 2.
            const int32_t x0 = std::max(sx0, 0), x1 = std::min(sx0 + (r - l), int32_t(src->bounds.right));
            if (x0 >= x1) continue;
            std::memmove(dst->base + size_t(y) * dst->rowBytes + size_t(l + (x0 - sx0)) * 4,
                         src->base + size_t(sy) * src->rowBytes + size_t(x0) * 4, size_t(x1 - x0) * 4);
        }
        return;
    }

    const int32_t mw = mask ? mr.r - mr.l : 0, mh = mask ? mr.b - mr.t : 0;
    // The key has only 24 bits, so the starting value can never match a real colour. Colours that
    // agree in their high bytes share the index found for the first of them.
    uint32_t lastIn = 0xFFFFFFFFu, lastOut = 0;   // one-entry cache for indexed destinations
    for (int32_t y = t; y < b; y++) {
        // Scaling picks one source row by rounding down, without averaging: 2 rows stretched to 4
        // give 0, 0, 1, 1, and 4 shrunk to 2 give 0 and 2. Offsets count from the unclipped
        // rectangle, so clipping does not shift the picture.
        const int32_t sy = sr.t + int32_t((int64_t(y - dr.t) * sh) / dh);
        if (sy < 0 || sy >= src->bounds.bottom) continue;
        const uint8_t *srow = src->base + size_t(sy) * src->rowBytes;
        uint8_t *drow = dst->base + size_t(y) * dst->rowBytes;
        const uint8_t *mrow = nullptr;
        if (mask) {
            const int32_t my = mr.t + int32_t((int64_t(y - dr.t) * mh) / dh);
            if (my < 0 || my >= mask->bounds.bottom) continue;
            mrow = mask->base + size_t(my) * mask->rowBytes;
        }
        for (int32_t x = l; x < r; x++) {
            const int32_t sx = sr.l + int32_t((int64_t(x - dr.l) * sw) / dw);
            if (sx < 0 || sx >= src->bounds.right) continue;
            const uint32_t sv = loadPx(src->depth, srow, sx);
            // Indices may be copied raw only when both sides share one table. That holds for the
            // snapshot of a port; worlds from RAS_NEW_WORLD each have their own copy and go
            // through RGB.
            if (plain && src->depth == dst->depth && (src->depth == 32 || src->depth == 16 || src->ctab == dst->ctab)) {
                storePx(dst->depth, drow, x, sv);
                continue;
            }
            CP_RGB c = RAS_PIXEL_TO_RGB(src, sv);
            if (invert) c = {uint16_t(~c.red), uint16_t(~c.green), uint16_t(~c.blue)};
            if (colourise) {
                // Black source bits select the fore colour and white ones the back colour, bit by
                // bit in each channel. A pure black pixel becomes exactly fore, and a pure white
                // one exactly back.
                c.red = uint16_t((~c.red & fore.red) | (c.red & back.red));
                c.green = uint16_t((~c.green & fore.green) | (c.green & back.green));
                c.blue = uint16_t((~c.blue & fore.blue) | (c.blue & back.blue));
            }
            if (mrow) {
                const int32_t mx = mr.l + int32_t((int64_t(x - dr.l) * mw) / dw);
                if (mx < 0 || mx >= mask->bounds.right) continue;
                const CP_RGB m = RAS_PIXEL_TO_RGB(mask, loadPx(mask->depth, mrow, mx));
                const CP_RGB d = RAS_PIXEL_TO_RGB(dst, loadPx(dst->depth, drow, x));
                auto mix = [](uint16_t s, uint16_t dd, uint16_t k) {
                    // The mask weighs each channel separately: black shows the source, white keeps
                    // the destination. The sum is at most 65535 * 65535, which still fits in 32
                    // unsigned bits.
                    return uint16_t((uint32_t(s) * (65535u - k) + uint32_t(dd) * k) / 65535u);
                };
                c = {mix(c.red, d.red, m.red), mix(c.green, d.green, m.green), mix(c.blue, d.blue, m.blue)};
            }
            uint32_t out;
            if (dst->depth <= 8) {
                const uint32_t key = (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
                if (key != lastIn) { lastIn = key; lastOut = RAS_RGB_TO_PIXEL(dst, &c); }
                out = lastOut;
            } else {
                out = RAS_RGB_TO_PIXEL(dst, &c);
            }
            storePx(dst->depth, drow, x, out);
        }
    }
}

/* ---------------------------------------------------------------- text coverage */

void RAS_BLEND_SPAN(RAS_PORT *port, int32_t h, int32_t v, const uint8_t *coverage, int32_t count)
{
    if (!port || !coverage || count <= 0) return;
    int32_t t, l, b, r;
    if (!clipTo(port, PixRect{v, h, v + 1, h + count}, t, l, b, r)) return;
    uint8_t *row = port->base + size_t(t) * size_t(port->rowBytes);
    const uint32_t fore = RAS_RGB_TO_PIXEL(port, &port->fore);
    for (int32_t x = l; x < r; x++) {
        // The index counts from the unclipped start, so a span cut at the left still reads the
        // right coverage.
        const uint32_t k = coverage[x - h];
        if (!k) continue;
        // Indexed ports get no blended colours: coverage of 128 or more paints fore, and less
        // leaves the pixel alone.
        if (k == 255 || port->depth <= 8) {
            if (k >= 128) storePx(port->depth, row, x, fore);
            continue;
        }
        const CP_RGB d = RAS_PIXEL_TO_RGB(port, loadPx(port->depth, row, x));
        // Black at k = 128 over white gives 65535 * 127 / 255 = 32639, a mid grey. At 32 bits the
        // stored result has alpha 0xFF.
        auto mix = [k](uint16_t f, uint16_t dd) { return uint16_t((uint32_t(f) * k + uint32_t(dd) * (255 - k)) / 255); };
        const CP_RGB c{mix(port->fore.red, d.red), mix(port->fore.green, d.green), mix(port->fore.blue, d.blue)};
        storePx(port->depth, row, x, RAS_RGB_TO_PIXEL(port, &c));
    }
}
