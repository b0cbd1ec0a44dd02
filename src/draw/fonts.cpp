/*
 * fonts.cpp -- CP_FONTS_: the font table (fontconfig) and the text engine
 * (FreeType) the rasteriser's ports draw text with (see fonts.h).
 *
 * Divisions: name order; the family list and the table; lookups and
 * heights; the chooser; the text engine.
 *
 * The engine keeps one FT_Face per (family, bold, italic) and, per face
 * and pixel size, the 256 advances of the Latin 1 characters, so that the
 * line breaker's many measurements cost no glyph loads.
 */
#include "draw/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "core/tools.h"
#include "core/translation.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/raster.h"

CPFONT *gFONTS = nullptr;
uint32_t gFONT_COUNT = 0;
CP_FONTS_HANDLERS gCP_FONTS_HANDLERS = {nullptr, nullptr};

namespace {
std::vector<std::string> sFamilies;   // UTF-8 family names; number n is sFamilies[n - 1]
std::recursive_mutex sEngineLock;     // fontconfig and FreeType state below
}

/* ---------------------------------------------------------------- the table */

// UTF-8 to Windows Latin 1 for names: code points below 256 pass, others '?'.
static std::string toLatin1(const std::string &u)
{
    std::string out;
    for (size_t i = 0; i < u.size();) {
        const uint8_t c = uint8_t(u[i]);
        uint32_t cp = c, n = 1;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < u.size()) { cp = ((c & 0x1F) << 6) | (uint8_t(u[i + 1]) & 0x3F); n = 2; }
        else if (c >= 0xE0 && c < 0xF0) { cp = 0xFFFF; n = 3; }
        else if (c >= 0xF0) { cp = 0xFFFF; n = 4; }
        out += cp < 256 ? char(cp) : '?';
        i += n;
    }
    return out;
}

static void listFamilies(void)
{
    std::lock_guard<std::recursive_mutex> g(sEngineLock);
    if (!sFamilies.empty()) return;
    static bool started = false;
    if (!started) {
        if (!FcInit()) return;
        started = true;
        atexit([] { FcFini(); });
    }
    FcPattern *pat = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fs = pat && os ? FcFontList(nullptr, pat, os) : nullptr;
    if (fs) {
        for (int i = 0; i < fs->nfont; i++) {
            FcChar8 *fam = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch || !fam) continue;
            const std::string name(reinterpret_cast<const char *>(fam));
            bool seen = false;
            for (const std::string &f : sFamilies) seen = seen || f == name;
            if (!seen) sFamilies.push_back(name);
        }
        FcFontSetDestroy(fs);
    }
    if (os) FcObjectSetDestroy(os);
    if (pat) FcPatternDestroy(pat);
}

int32_t _CP_FONTS_CMP(int32_t a, int32_t b, void *table)
{
    const CPFONT *t = static_cast<const CPFONT *>(table);
    return STR_COMPARE(t[a].name, t[b].name);
}

void _CP_FONTS_SWP(int32_t a, int32_t b, void *table)
{
    CPFONT *t = static_cast<CPFONT *>(table);
    const CPFONT tmp = t[a];
    t[a] = t[b];
    t[b] = tmp;
}

void _CP_FONTS_INIT(void)
{
    if (gFONTS) return;
    if (gCP_FONTS_HANDLERS.watch) gCP_FONTS_HANDLERS.watch(1);
    listFamilies();
    if (gCP_FONTS_HANDLERS.watch) gCP_FONTS_HANDLERS.watch(0);
    const uint32_t n = uint32_t(sFamilies.size());
    if (!n) return;
    auto *t = static_cast<CPFONT *>(MEM_NEW_PTR(n * uint32_t(sizeof(CPFONT)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t) return;
    for (uint32_t i = 0; i < n; i++) {
        const std::string name = toLatin1(sFamilies[i]);
        STR255 full;
        full[0] = uint8_t(std::min<size_t>(name.size(), 255));
        std::memcpy(full + 1, name.data(), full[0]);
        STR_COPY_MAX(t[i].name, full, 63);
        t[i].number = int16_t(i + 1);
    }
    QSORT(0, int32_t(n), _CP_FONTS_CMP, _CP_FONTS_SWP, t);
    gFONTS = t;
    gFONT_COUNT = n;
}

void _CP_FONTS_KILL(void) {}

/* ---------------------------------------------------------------- lookups */

int32_t _CP_FONTS_FIND_BY_NAME_BS(const void *key, const void *entry)
{
    return STR_COMPARE(static_cast<const uint8_t *>(key), static_cast<const CPFONT *>(entry)->name);
}

/* The faces the appearance and the resources name by their Mac names, none
 * of which Linux installs: each stands for a free face of the same kind
 * and metrics, the first of its list that is installed (else fontconfig's
 * generic family). An installed family of the same name is found in the
 * table first, so a face the user picked always wins. */
namespace {
enum AliasKind : uint8_t { kSans, kSerif, kMono, kMonaco };
struct Alias {
    const char *mac;
    AliasKind kind;
    bool bold;
};
constexpr Alias kAliases[] = {
    {"Arial", kSans, false},      {"Charcoal", kSans, true},     {"Chicago", kSans, true},
    {"Courier", kMono, false},    {"Courier New", kMono, false}, {"Geneva", kSans, false},
    {"Helvetica", kSans, false},  {"Lucida Grande", kSans, false}, {"Monaco", kMonaco, false},
    {"New York", kSerif, false},  {"Palatino", kSerif, false},   {"Times", kSerif, false},
    {"Times New Roman", kSerif, false},
};
constexpr size_t kAliasCount = sizeof kAliases / sizeof kAliases[0];
constexpr int16_t kAliasBase = 0x4000;   // font numbers of the aliases; families stay below
const char *const kKindFamilies[][4] = {
    {"Nimbus Sans", "Liberation Sans", "DejaVu Sans", "sans-serif"},
    {"Nimbus Roman", "Liberation Serif", "DejaVu Serif", "serif"},
    {"Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono", "monospace"},
    {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS", "monospace"},
};
CPFONT sAliasFonts[kAliasCount];

const CPFONT *aliasFont(const uint8_t *name)
{
    for (size_t i = 0; i < kAliasCount; i++) {
        CPFONT &f = sAliasFonts[i];
        if (!f.name[0]) {
            f.name[0] = uint8_t(std::strlen(kAliases[i].mac));
            std::memcpy(f.name + 1, kAliases[i].mac, f.name[0]);
            f.number = int16_t(kAliasBase + int16_t(i));
        }
        if (STR_COMPARE(name, f.name) == 0) return &f;
    }
    return nullptr;
}
}  // namespace

const char *CP_FONTS_FAMILY(int16_t number, uint16_t *style)
{
    listFamilies();
    if (number >= kAliasBase && size_t(number - kAliasBase) < kAliasCount) {
        const Alias &a = kAliases[size_t(number - kAliasBase)];
        if (style && a.bold) *style |= 1;
        for (const char *family : kKindFamilies[a.kind])
            for (const std::string &f : sFamilies)
                if (f == family) return family;
        return kKindFamilies[a.kind][3];
    }
    if (number > 0 && size_t(number) <= sFamilies.size()) return sFamilies[size_t(number) - 1].c_str();
    return "sans-serif";
}

const CPFONT *CP_FONTS_FIND_BY_NAME_INDEX(const uint8_t *name, uint16_t *index)
{
    _CP_FONTS_INIT();
    if (!gFONTS) return nullptr;
    if (!name || !name[0]) return gFONTS;
    int32_t at = 0;
    if (BSEARCH(name, &at, gFONTS, uint32_t(sizeof(CPFONT)), _CP_FONTS_FIND_BY_NAME_BS)) {
        if (index) *index = uint16_t(at);
        return &gFONTS[at];
    }
    if (index) *index = 0;
    if (const CPFONT *a = aliasFont(name)) return a;
    return gFONTS;
}

const CPFONT *CP_FONTS_FIND_BY_NAME(const uint8_t *name)
{
    return CP_FONTS_FIND_BY_NAME_INDEX(name, nullptr);
}

int32_t CP_FONTS_KNOWN(int16_t number)
{
    std::lock_guard<std::recursive_mutex> g(sEngineLock);
    listFamilies();
    return number >= 0 && size_t(number) <= sFamilies.size();
}

int16_t CP_FONTS_GET_HEIGHT(const CPFONT *font, uint16_t size)
{
    if (!font) return int16_t(float(size) * 1.2f);
    int16_t ascent, descent;
    CP_FONTS_INFO(RAS_GET_PORT(), &ascent, &descent, nullptr, nullptr);
    return int16_t(ascent + descent);
}

/* ---------------------------------------------------------------- the chooser */

void _CP_FONTS_SELECT_PICK(CPGDI *gdi, void *table, int32_t index)
{
    const CPFONT *t = static_cast<const CPFONT *>(table);
    if (!gdi || !t || index < 0 || uint32_t(index) >= gFONT_COUNT) return;
    GDI_SET_TEXT_SPECS(gdi, t[index].name, gdi->textFace, gdi->textSize);
    DRW_STRING(gdi, t[index].name);
}

const CPFONT *CP_FONTS_SELECT(const uint8_t *current)
{
    _CP_FONTS_INIT();
    uint16_t index = 0;
    if (current && current[0]) CP_FONTS_FIND_BY_NAME_INDEX(current, &index);
    if (!gFONTS || !gCP_FONTS_HANDLERS.askListItem) return nullptr;
    if (!gCP_FONTS_HANDLERS.askListItem(nullptr, &index, int32_t(gFONT_COUNT), gFONTS, _CP_FONTS_SELECT_PICK))
        return nullptr;
    return index < gFONT_COUNT ? &gFONTS[index] : nullptr;
}

/* ---------------------------------------------------------------- the text engine */

namespace {
// A rendered glyph, kept: FreeType's hinting and rasterising cost far more
// than blending the coverage into a port.
struct Glyph {
    bool loaded = false;
    int16_t left = 0, top = 0;      // of the bitmap, from the pen on the baseline
    uint16_t width = 0, rows = 0;
    std::vector<uint8_t> coverage;  // rows of width bytes
};
struct Face {
    FT_Face face = nullptr;
    std::map<uint32_t, std::array<int16_t, 256>> advances;   // by pixel size and encoding
    std::map<uint32_t, std::array<Glyph, 256>> glyphs;       // by pixel size and encoding, by byte
};
FT_Library sFT = nullptr;
std::map<std::string, Face> sFaces;             // by file and index
std::map<uint32_t, std::string> sFaceKeys;      // (number, bold, italic) -> file key

// A cache key of a pixel size and a text encoding.
uint32_t cacheKey(uint16_t px, uint16_t encoding) { return uint32_t(encoding) << 16 | px; }
}  // namespace

// The face for a port's font number and face bits (bold 1, italic 2).
static Face *faceFor(int16_t number, uint16_t style)
{
    if (!sFT && FT_Init_FreeType(&sFT)) {
        sFT = nullptr;
        return nullptr;
    }
    const uint32_t id = (uint32_t(uint16_t(number)) << 2) | (style & 3);
    auto k = sFaceKeys.find(id);
    if (k == sFaceKeys.end()) {
        const std::string family = CP_FONTS_FAMILY(number, &style);
        std::string key;
        if (FcPattern *p = FcPatternCreate()) {
            FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
            FcPatternAddInteger(p, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(p, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcConfigSubstitute(nullptr, p, FcMatchPattern);
            FcDefaultSubstitute(p);
            FcResult r;
            if (FcPattern *m = FcFontMatch(nullptr, p, &r)) {
                FcChar8 *file = nullptr;
                int idx = 0;
                if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
                    FcPatternGetInteger(m, FC_INDEX, 0, &idx);
                    key = std::string(reinterpret_cast<const char *>(file)) + "#" + std::to_string(idx);
                }
                FcPatternDestroy(m);
            }
            FcPatternDestroy(p);
        }
        k = sFaceKeys.emplace(id, key).first;
    }
    if (k->second.empty()) return nullptr;
    Face &f = sFaces[k->second];
    if (!f.face) {
        const size_t hash = k->second.rfind('#');
        const std::string file = k->second.substr(0, hash);
        const long idx = std::strtol(k->second.c_str() + hash + 1, nullptr, 10);
        if (FT_New_Face(sFT, file.c_str(), idx, &f.face)) {
            f.face = nullptr;
            CP_CORE_ERRORC("[FONTS] cannot open font file", -1, file.c_str());
            return nullptr;
        }
        FT_Select_Charmap(f.face, FT_ENCODING_UNICODE);
    }
    return &f;
}

static uint16_t pixelSize(const RAS_PORT *port)
{
    return port->textSize ? std::min(port->textSize, CP_FONTS_MAX_PIXELS) : 12;
}

// The face set to px pixels, and its advance table of the encoding's bytes.
static Face *sizedTo(Face *f, uint16_t px, uint16_t encoding, const std::array<int16_t, 256> **adv)
{
    if (!f || FT_Set_Pixel_Sizes(f->face, 0, px)) return nullptr;
    auto it = f->advances.find(cacheKey(px, encoding));
    if (it == f->advances.end()) {
        std::array<int16_t, 256> a{};
        for (int c = 0; c < 256; c++) {
            if (FT_Load_Char(f->face, CONV_TXT_CODE_POINT(uint8_t(c), encoding), FT_LOAD_DEFAULT) == 0)
                a[size_t(c)] = int16_t((f->face->glyph->advance.x + 32) >> 6);
        }
        it = f->advances.emplace(cacheKey(px, encoding), a).first;
    }
    *adv = &it->second;
    return f;
}

// The face set to the port's size in points, and its advance table.
static Face *sized(const RAS_PORT *port, uint16_t encoding, const std::array<int16_t, 256> **adv)
{
    return sizedTo(faceFor(port->textFont, port->textFace), pixelSize(port), encoding, adv);
}

// Glyphs drawn on a port with a resolution are never made larger than this.
constexpr uint16_t kMaxResolvedPixels = 1024;

int32_t CP_FONTS_TEXT_WIDTH(const RAS_PORT *port, const uint8_t *text, int32_t len)
{
    return CP_FONTS_TEXT_WIDTH_ENC(port, text, len, CONV_ENC_DRAWING);
}

int32_t CP_FONTS_TEXT_WIDTH_ENC(const RAS_PORT *port, const uint8_t *text, int32_t len, uint16_t encoding)
{
    if (!port || !text || len <= 0) return 0;
    std::lock_guard<std::recursive_mutex> g(sEngineLock);
    const std::array<int16_t, 256> *adv = nullptr;
    if (!sized(port, encoding, &adv)) return 0;
    int32_t w = 0;
    for (int32_t i = 0; i < len; i++) w += (*adv)[text[i]];
    return w;
}

void CP_FONTS_DRAW_TEXT(RAS_PORT *port, const uint8_t *text, int32_t len)
{
    CP_FONTS_DRAW_TEXT_ENC(port, text, len, CONV_ENC_DRAWING);
}

void CP_FONTS_DRAW_TEXT_ENC(RAS_PORT *port, const uint8_t *text, int32_t len, uint16_t encoding)
{
    if (!port || !text || len <= 0) return;
    std::lock_guard<std::recursive_mutex> g(sEngineLock);
    const std::array<int16_t, 256> *adv = nullptr;
    Face *f = sized(port, encoding, &adv);
    if (!f) return;
    int32_t width = 0;   // in points
    for (int32_t i = 0; i < len; i++) width += (*adv)[text[i]];
    // On a port with a resolution the glyphs are made at its pixel size,
    // spread so that the text covers the pixels of its width in points.
    const uint16_t pt = pixelSize(port);
    const uint16_t px = port->resolution
                            ? uint16_t(std::clamp<int32_t>((int32_t(pt) * port->resolution + 36) / 72, 1, kMaxResolvedPixels))
                            : pt;
    const std::array<int16_t, 256> *pxAdv = adv;
    if (px != pt && !sizedTo(f, px, encoding, &pxAdv)) return;
    int32_t pxWidth = 0;
    for (int32_t i = 0; i < len; i++) pxWidth += (*pxAdv)[text[i]];
    const int32_t left = RAS_TO_PIXELS(port, port->penLoc.h), base = RAS_TO_PIXELS(port, port->penLoc.v);
    const int32_t span = RAS_TO_PIXELS(port, port->penLoc.h + width) - left;
    std::array<Glyph, 256> &glyphs = f->glyphs[cacheKey(px, encoding)];
    int64_t along = 0;   // pixels of the glyphs' own advances so far
    for (int32_t i = 0; i < len; i++) {
        const int32_t x = left + int32_t(pxWidth == span || !pxWidth ? along : along * span / pxWidth);
        Glyph &gl = glyphs[text[i]];
        if (!gl.loaded) {
            gl.loaded = true;
            if (FT_Load_Char(f->face, CONV_TXT_CODE_POINT(text[i], encoding), FT_LOAD_RENDER) == 0 &&
                f->face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const FT_GlyphSlot gs = f->face->glyph;
                const FT_Bitmap &bm = gs->bitmap;
                gl.left = int16_t(gs->bitmap_left);
                gl.top = int16_t(gs->bitmap_top);
                gl.width = uint16_t(bm.width);
                gl.rows = uint16_t(bm.rows);
                gl.coverage.resize(size_t(bm.width) * bm.rows);
                for (uint32_t r = 0; r < bm.rows; r++)
                    std::memcpy(gl.coverage.data() + size_t(r) * bm.width, bm.buffer + ptrdiff_t(r) * bm.pitch, bm.width);
            }
        }
        for (uint32_t r = 0; r < gl.rows; r++)
            RAS_BLEND_SPAN(port, x + gl.left, base - gl.top + int32_t(r), gl.coverage.data() + size_t(r) * gl.width,
                           int32_t(gl.width));
        along += (*pxAdv)[text[i]];
    }
    if (port->textFace & 4) {   // underline, one point below the baseline
        std::vector<uint8_t> full(size_t(std::max(0, span)), 255);
        const int32_t below = RAS_TO_PIXELS(port, port->penLoc.v + 1), end = RAS_TO_PIXELS(port, port->penLoc.v + 2);
        for (int32_t y = below; y < end; y++) RAS_BLEND_SPAN(port, left, y, full.data(), int32_t(full.size()));
    }
    port->penLoc.h = int16_t(std::clamp(port->penLoc.h + width, -32768, 32767));
}

void CP_FONTS_INFO(const RAS_PORT *port, int16_t *ascent, int16_t *descent, int16_t *widMax, int16_t *leading)
{
    int16_t a = 0, d = 0, w = 0, l = 0;
    if (port) {
        std::lock_guard<std::recursive_mutex> g(sEngineLock);
        const std::array<int16_t, 256> *adv = nullptr;
        if (Face *f = sized(port, CONV_ENC_DRAWING, &adv)) {
            const FT_Size_Metrics &m = f->face->size->metrics;
            a = int16_t((m.ascender + 63) >> 6);
            d = int16_t((-m.descender + 63) >> 6);
            w = int16_t((m.max_advance + 63) >> 6);
            l = int16_t(std::max<long>(0, (m.height >> 6) - a - d));
        }
    }
    if (ascent) *ascent = a;
    if (descent) *descent = d;
    if (widMax) *widMax = w;
    if (leading) *leading = l;
}
