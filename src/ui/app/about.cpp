/*
 * about.cpp -- the About window and start-up splash.
 *
 * Layout over the picture, c being half its width: the name, bold 22
 * points, at (c + 5, 120) as a shadow and (c + 3, 118) lit; the version,
 * plain 13 points, at (c + 5, 155) and (c + 4, 154). Each text is centred
 * on its point. The maker's notice and web address lines near the bottom
 * are not this system's and stay empty.
 */
#include "ui/app/about.h"

#include <cstring>

#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"

CPWIND *gKELD_ABOUT_WIND;
CP_PICTURE *gKELD_ABOUT_PICTURE;
uint32_t gKELD_ABOUT_TIMEOUT;
uint8_t gKELD_ABOUT_VERSION_STRING[256];
uint32_t gKELD_ABOUT_RELEASE_VERSION;

static const char kBuildVersion[] = "Version 1.0";
static const uint8_t kFont[] = "\x09" "Helvetica";
static const uint8_t kFallbackFont[] = "\x0B" "DejaVu Sans";

enum : uint16_t { kPlain = 0, kBold = 1 };

// A text centred on h with its baseline at v, as a shadow and then lit.
static void drawTwice(CPGDI *g, const uint8_t *text, uint16_t face, uint16_t size, int16_t h, int16_t v, int16_t lift,
                      const CP_RGB &shadow, const CP_RGB &light)
{
    if (!text || !text[0]) return;
    GDI_SET_TEXT_SPECS(g, CP_FONTS_FIND_BY_NAME(kFont) ? kFont : kFallbackFont, face, size);
    const int16_t half = int16_t(GDI_GET_TEXT_WIDTH(g, text) / 2);
    GDI_SET_FORE_RGB(g, shadow.red, shadow.green, shadow.blue);
    DRW_MOVETO(g, int16_t(h - half), v);
    DRW_STRING(g, text);
    GDI_SET_FORE_RGB(g, light.red, light.green, light.blue);
    DRW_MOVETO(g, int16_t(h - lift - half), int16_t(v - lift));
    DRW_STRING(g, text);
}

static void draw(CPWIND *w)
{
    CPGDI *g = &w->view->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    const CP_PICTURE *pic = gKELD_ABOUT_PICTURE;
    DRW_DRAW_PICTURE(g, pic->frame, pic);
    const int16_t c = int16_t(pic->width / 2);
    const CP_RGB light = {0xEEEE, 0xEEEE, 0xEEEE};
    drawTwice(g, ap.appName, kBold, 22, int16_t(c + 5), 120, 2, CP_RGB{0x3333, 0x3333, 0x3333}, light);
    drawTwice(g, gKELD_ABOUT_VERSION_STRING, kPlain, 13, int16_t(c + 5), 155, 1, CP_RGB{0x4444, 0x4444, 0x4444},
              light);
    GDI_LEAVE(g, &save);
}

static void closeWindow(CPWIND *w)
{
    if (CP_WIND_EXISTS(w)) CP_WIND_KILL(w);
}

uint32_t _KELD_ABOUT_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *)
{
    switch (msg) {
    case CP_WM_UPDATE:
        if (gKELD_ABOUT_PICTURE && w->view) draw(w);
        return 0;
    case CP_WM_CLICK:
    case CP_WM_KEY:
        closeWindow(w);
        return 1;
    case CP_WM_IDLE:
        if (gKELD_ABOUT_TIMEOUT && TIMEOUT_IS_EXPIRED(gKELD_ABOUT_TIMEOUT)) {
            gKELD_ABOUT_TIMEOUT = 0;
            closeWindow(w);
            return 1;
        }
        break;
    case CP_WM_KILLED:
        gKELD_ABOUT_WIND = nullptr;
        gKELD_ABOUT_TIMEOUT = 0;
        DISPOSEPICTURE(gKELD_ABOUT_PICTURE);
        gKELD_ABOUT_PICTURE = nullptr;
        CP_MENU_SET_MENUBAR_ENABLE(1, 1);
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void KELD_ABOUT(int16_t pictureID, const uint8_t *version, uint32_t seconds)
{
    if (gKELD_ABOUT_WIND && CP_WIND_EXISTS(gKELD_ABOUT_WIND)) return;
    gKELD_ABOUT_RELEASE_VERSION = KELD_BUILD_RELEASE;
    if (version && version[0]) STR_COPY(gKELD_ABOUT_VERSION_STRING, version);
    else STR_C2P(kBuildVersion, gKELD_ABOUT_VERSION_STRING);
    CP_PICTURE *pic = GETPICTURE(pictureID);
    if (!pic) return;
    CPWIND *w = CP_WIND_NEW_EXT(KELD_ABOUT_DLOG_ID, KELD_ABOUT_KIND, _KELD_ABOUT_WINDOW_HOOK, nullptr, 0, nullptr,
                                KELD_ABOUT_CLASS);
    if (!w) {
        DISPOSEPICTURE(pic);
        return;
    }
    gKELD_ABOUT_WIND = w;
    gKELD_ABOUT_PICTURE = pic;
    gKELD_ABOUT_TIMEOUT = seconds ? TIMEOUT_MARK(0, seconds) : 0;
    CP_VIEW_SET_SIZE(w->view, pic->width, pic->height, 0);
    CP_MENU_SET_MENUBAR_ENABLE(0, 1);
    CP_VIEW_CENTRE(w->view);
    CP_WIND_SHOW(w);
}
