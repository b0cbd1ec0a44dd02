/*
 * headless.cpp -- the test harness over the headless backend.
 */
#include "platform/headless.h"

#include <png.h>

#include <cstdio>
#include <map>
#include <vector>

#include "platform/compositor.h"
#include "platform/ticks.h"

namespace {
// Swaps the active display for a copy of the headless backend whose callbacks count and record
// calls instead of showing anything. The callbacks and the PLAT_HL getters share the statics
// below, which PLAT_HL_INSTALL resets, so it comes before any input or reading. Input goes into
// the event queue and takes effect when the test's own cycle drains it. Pixel and PNG reads
// present first, then look at the compositor's desktop buffer.
std::vector<PLAT_SCREEN> sScreens;
int32_t sBeeps, sCursor, sPresents;
// The modifier state last posted; postModifiers compares against it.
uint16_t sMods;
// Static because PLAT_DISPLAY_USE is handed its address.
PLAT_DISPLAY sDisplay;
std::map<int32_t, PLAT_HL_CURSOR_PICTURE> sCursorImages;

int32_t hlScreenCount(void) { return int32_t(sScreens.size()); }
int32_t hlScreen(int32_t i, PLAT_SCREEN *out)
{
    if (i < 0 || i >= int32_t(sScreens.size()) || !out) return 0;
    *out = sScreens[size_t(i)];
    return 1;
}
void hlPresent(const uint32_t *, int32_t, int32_t, int32_t, int16_t, int16_t, int16_t, int16_t) { sPresents++; }
void hlBeep(void) { sBeeps++; }
void hlSetCursor(int32_t id) { sCursor = id; }
void hlSetCursorImage(int32_t id, const uint8_t *pixels, int16_t width, int16_t height, int16_t hotV, int16_t hotH)
{
    // The first picture for an id is kept and later ones are ignored until the next install. The
    // pixels are tested for null but not stored.
    if (!pixels || width <= 0 || height <= 0 || sCursorImages.count(id)) return;
    sCursorImages[id] = {width, height, hotV, hotH};
}

void postModifiers(uint16_t mods)
{
    // Two keys in a row with mods 0x200 post one modifiers event, before the first key. The state
    // stays held until a call passes other bits.
    if (mods == sMods) return;
    sMods = mods;
    PLAT_EVENT e;
    e.kind = PLAT_EV_MODIFIERS;
    e.modifiers = mods;
    PLAT_POST_EVENT(e);
}
}  // namespace

void PLAT_HL_INSTALL(const PLAT_SCREEN *screens, int32_t count)
{
    sScreens.clear();
    if (!screens || count <= 0)
        sScreens.push_back({0, 0, 768, 1024, 0, 0, 768, 1024, 32});
    else
        sScreens.assign(screens, screens + count);
    sBeeps = sCursor = sPresents = 0;
    sCursorImages.clear();
    sMods = 0;
    // The copy comes first, so entries not replaced below keep the plain headless behaviour.
    sDisplay = gPLAT_HEADLESS;
    sDisplay.name = "headless test";
    sDisplay.screenCount = hlScreenCount;
    sDisplay.screen = hlScreen;
    sDisplay.present = hlPresent;
    sDisplay.beep = hlBeep;
    sDisplay.setCursor = hlSetCursor;
    sDisplay.setCursorImage = hlSetCursorImage;
    PLAT_DISPLAY_USE(&sDisplay);
    // The union starts from a real screen, not from zeros, so a desktop away from the origin is
    // not stretched to reach it. Screens spanning 0..1024 and 1024..2048 across give left 0, right
    // 2048.
    PLAT_RECT u = {sScreens[0].top, sScreens[0].left, sScreens[0].bottom, sScreens[0].right};
    for (const PLAT_SCREEN &s : sScreens) {
        if (s.top < u.top) u.top = s.top;
        if (s.left < u.left) u.left = s.left;
        if (s.bottom > u.bottom) u.bottom = s.bottom;
        if (s.right > u.right) u.right = s.right;
    }
    PLAT_COMP_RESET();
    PLAT_COMP_SET_DESKTOP(u);
    PLAT_FLUSH_EVENTS();
}

void PLAT_HL_UNINSTALL(void)
{
    PLAT_DISPLAY_USE(&gPLAT_HEADLESS);
    PLAT_COMP_RESET();
    PLAT_FLUSH_EVENTS();
}

int32_t PLAT_HL_BEEPS(void) { return sBeeps; }
int32_t PLAT_HL_CURSOR(void) { return sCursor; }
int32_t PLAT_HL_CURSOR_IMAGE(int32_t id, PLAT_HL_CURSOR_PICTURE *out)
{
    const auto it = sCursorImages.find(id);
    if (it == sCursorImages.end()) return 0;
    if (out) *out = it->second;
    return 1;
}
int32_t PLAT_HL_PRESENTS(void) { return sPresents; }

void PLAT_HL_KEY(uint8_t character, uint8_t keyNumber, uint16_t mods)
{
    postModifiers(mods);
    PLAT_EVENT e;
    e.kind = PLAT_EV_KEY_DOWN;
    e.keyCode = character;
    e.scanCode = keyNumber;
    e.modifiers = mods;
    PLAT_POST_EVENT(e);
    // The up event reuses the same object, so it carries the same character, key number and
    // modifiers.
    e.kind = PLAT_EV_KEY_UP;
    PLAT_POST_EVENT(e);
}

void PLAT_HL_MOUSE(PLAT_EVENT_KIND kind, int16_t v, int16_t h, uint16_t button, uint16_t mods)
{
    postModifiers(mods);
    PLAT_EVENT e;
    e.kind = kind;
    e.v = v;
    e.h = h;
    e.button = button;
    e.modifiers = mods;
    PLAT_POST_EVENT(e);
}

void PLAT_HL_CLICK(int16_t v, int16_t h, uint16_t button, uint16_t mods)
{
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, v, h, button, mods);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, v, h, button, mods);
}

// Sixty ticks make one second: 30 ticks advance the clock by 0.5.
void PLAT_HL_TICKS(uint32_t ticks) { PLAT_CLOCK_ADVANCE(double(ticks) / 60.0); }

// A result below maxTurns means the queue ran empty. The limit ends the loop when a cycle keeps
// posting events or takes none.
int32_t PLAT_HL_RUN_UNTIL_IDLE(void (*cycle)(void), int32_t maxTurns)
{
    if (!cycle) return 0;
    int32_t turns = 0;
    while (turns < maxTurns && PLAT_EVENTS_PENDING()) {
        cycle();
        turns++;
    }
    return turns;
}

uint32_t PLAT_HL_PIXEL(int16_t v, int16_t h)
{
    PLAT_COMP_PRESENT();
    const PLAT_RECT d = PLAT_COMP_GET_DESKTOP();
    int32_t w = 0, ht = 0, rb = 0;
    const uint8_t *p = PLAT_COMP_DESKTOP_PIXELS(&w, &ht, &rb);
    if (!p || v < d.top || v >= d.bottom || h < d.left || h >= d.right) return 0;
    // The desktop may start at negative coordinates, so its origin is subtracted first: with left
    // -1024, h -1000 is column 24, byte 96 of the row.
    const uint8_t *q = p + size_t(v - d.top) * size_t(rb) + size_t(h - d.left) * 4;
    return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
}

int32_t PLAT_HL_SAVE_PNG(const char *path)
{
    PLAT_COMP_PRESENT();
    int32_t w = 0, h = 0, rb = 0;
    const uint8_t *p = PLAT_COMP_DESKTOP_PIXELS(&w, &h, &rb);
    return p ? PLAT_PNG_WRITE_ARGB(path, p, w, h, rb) : 0;
}

int32_t PLAT_PNG_WRITE_ARGB(const char *path, const uint8_t *pixels, int32_t width, int32_t height,
                            int32_t rowBytes)
{
    if (!path || !pixels || width <= 0 || height <= 0 || rowBytes < width * 4) return 0;
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so a jump out of libpng cannot skip its destructor.
    std::vector<uint8_t> row(size_t(width) * 3);
    int32_t ok = 0;
    // With no error handler given, libpng reports a failure by jumping back here; the block is
    // then skipped and ok is still 0.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; y++) {
            const uint8_t *src = pixels + size_t(y) * size_t(rowBytes);
            for (int32_t x = 0; x < width; x++) {
                row[size_t(x) * 3 + 0] = src[x * 4 + 1];
                row[size_t(x) * 3 + 1] = src[x * 4 + 2];
                row[size_t(x) * 3 + 2] = src[x * 4 + 3];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = 1;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose writes out what is still buffered, so its failure counts as a failed save. It is
    // called first so that the file is closed even when ok is 0.
    return fclose(f) == 0 && ok;
}
