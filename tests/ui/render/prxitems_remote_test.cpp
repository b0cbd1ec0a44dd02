// Proxy display items of clips registered in a real server's content base
// (the seeded suite server of the content windows' tests): the station's
// content client answers the clip's materials and the folder container, the
// movie made by ffmpeg is opened from the container's folder, and a picture
// stamp and a waveform are drawn into a window on the headless desktop,
// framed by their bevels, and saved as a PNG. A user whose group sees no full
// materials is told none is found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/view.h"
#include "gui/wind.h"
#include "media/qtplay.h"
#include "media/qtutil.h"
#include "render/prxitems.h"
#include "ui/gui_server.h"
#include "ui/render/uirender.h"

namespace prxitems_remote_test {

struct Heard {
    uint32_t item;
    int32_t result;
    std::string text;
};
std::vector<Heard> gHeard;

void hook(uint32_t, uint32_t code, uint32_t item, uint32_t, uint32_t, void *data, uint32_t, uintptr_t)
{
    if (code != KELD_PROXY_ITEM_CHANGED || !data) return;
    const auto *r = static_cast<const KELD_PROXY_RESULT *>(data);
    gHeard.push_back({item, int32_t(r->result),
                      r->text ? std::string(reinterpret_cast<const char *>(r->text + 1), r->text[0]) : ""});
}

const Heard *heardOf(uint32_t item)
{
    for (const Heard &h : gHeard)
        if (h.item == item) return &h;
    return nullptr;
}

uint32_t plain(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

constexpr uint16_t kWave[3] = {0xFFFF, 0xFFFF, 0}, kBack[3] = {0, 0, 0x8000};
constexpr uint16_t kFrame[3] = {0x8000, 0x8000, 0x8000};

struct ProxyOnServer : GuiServer {
    uint32_t requester = 0;
    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gHeard.clear();
        if (!gQT.installed) QT_INIT();
        ASSERT_TRUE(gQT.installed) << "no movie layer";
        KELD_UI_RENDER_REGISTER();
    }
    void TearDown() override
    {
        _KELD_PROXY_RESET();
        // The cache's movies go with the last requester; their threads end.
        pump([] { return gCP_QT_LIST == nullptr; });
        GuiServer::TearDown();
    }
    bool logOnAs(const std::string &user)
    {
        if (!KELD_TEST_LOG_ON_STATION(settings, port, user, password(user))) return false;
        requester = KELD_PROXY_INIT(0, 0, hook, 0);
        return requester != 0;
    }
    uint32_t item(uint32_t clip, uint32_t kind, uint32_t component, int16_t width, int16_t height)
    {
        KELD_PROXY_PARAMS p{};
        p.mask = KELD_PROXY_ALL_FIELDS;
        p.clipId = clip;
        p.component = component;
        p.kind = kind;
        p.frame = kind == KELD_PROXY_KIND_PICTURE ? 5 : 0;
        p.length = kMovieSeconds * 25;
        p.span = 1.0f;
        p.bottom = height;
        p.right = width;
        p.waveWidth = width;
        p.depth = 32;
        std::memcpy(p.waveColour, kWave, sizeof kWave);
        std::memcpy(p.backColour, kBack, sizeof kBack);
        return KELD_PROXY_ITEM_CREATE(requester, &p, 0, 0);
    }
    CPGDI *buffer(uint32_t item)
    {
        CPGDI *g = nullptr;
        _KELD_PROXY_ITEM_PEEK(requester, item, nullptr, &g, nullptr);
        return g;
    }
};

// The desktop's pixel at a point of the window, as 0xRRGGBB.
uint32_t desktop(CPWIND *w, int16_t v, int16_t h)
{
    const CP_POINT local{v, h};
    CP_POINT global{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &global);
    return PLAT_HL_PIXEL(global.v, global.h) & 0xFFFFFF;
}

// A pixel of an item's 32-bit buffer, as 0xRRGGBB.
uint32_t held(const CPGDI *g, int x, int y)
{
    const uint8_t *p = g->pixelBase + size_t(y) * g->rowBytes + size_t(x) * 4;
    return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t rgbOf(const CP_RGB &c) { return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8); }

TEST_F(ProxyOnServer, StampAndWaveformOfARegisteredClipOnTheDesktop)
{
    ASSERT_TRUE(logOnAs("Administrator")) << TEST_FILED_MESSAGES();
    // The material job registered the movie's picture as 'VISO' and its
    // sound as 'MIXL'.
    const uint32_t bars = seeded().clips[1];
    const uint32_t stamp = item(bars, KELD_PROXY_KIND_PICTURE, CP_FOURCC("VISO"), 160, 120);
    const uint32_t wave = item(bars, KELD_PROXY_KIND_WAVEFORM, CP_FOURCC("MIXL"), 200, 60);
    ASSERT_NE(stamp, 0u);
    ASSERT_NE(wave, 0u);
    ASSERT_TRUE(pump([&] { return heardOf(stamp) && heardOf(wave); }, 60)) << TEST_FILED_MESSAGES();
    for (uint32_t i : {stamp, wave}) EXPECT_EQ(heardOf(i)->result, 1) << heardOf(i)->text;
    ASSERT_FALSE(HasFailure());

    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plain, nullptr, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    CP_VIEW_SET_SIZE(w->view, 400, 160, 0);
    CP_WIND_SHOW(w);
    CP_WIND_UPDATE(w);
    const CP_RECT stampAt{20, 10, 140, 170}, waveAt{50, 190, 110, 390};
    ASSERT_EQ(KELD_PROXY_ITEM_DRAW(requester, stamp, w, nullptr, &stampAt, 0, kFrame,
                                   KELD_PROXY_DRAW_ENTER | KELD_PROXY_DRAW_FRAME | KELD_PROXY_DRAW_RAISED),
              1);
    ASSERT_EQ(KELD_PROXY_ITEM_DRAW(requester, wave, w, nullptr, &waveAt, 0, kFrame,
                                   KELD_PROXY_DRAW_ENTER | KELD_PROXY_DRAW_FRAME),
              1);
    const std::string png = settings + "/proxy-items.png";
    ASSERT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
    EXPECT_GT(TEST_READ_FILE(png).size(), 1000u);

    // The stamp: the movie's frame as the item holds it, colour bars (not the
    // grey it waits on, not black).
    const CPGDI *g = buffer(stamp);
    ASSERT_NE(g, nullptr);
    for (const int x : {20, 60, 100, 140}) {
        EXPECT_EQ(desktop(w, int16_t(stampAt.top + 40), int16_t(stampAt.left + x)), held(g, x, 40)) << x;
        EXPECT_NE(held(g, x, 40), 0x282828u) << x;
    }
    EXPECT_NE(held(g, 20, 40), held(g, 140, 40)) << "bars of different colours";
    // The waveform: the tone's peaks around the middle row in the wave's
    // colour, the background above them.
    const int16_t middle = int16_t(waveAt.top + 30);
    EXPECT_EQ(desktop(w, middle, int16_t(waveAt.left + 100)), 0xFFFF00u);
    EXPECT_EQ(desktop(w, int16_t(waveAt.top + 2), int16_t(waveAt.left + 100)), 0x000080u);
    // The bevels: raised bright on the top, sunken dark on the top.
    const CP_RGB base{kFrame[0], kFrame[1], kFrame[2]};
    CP_RGB bright{}, dark{};
    GDI_FADE_RGB(&base, &bright, KELD_PROXY_BEVEL_BRIGHT);
    GDI_FADE_RGB(&base, &dark, KELD_PROXY_BEVEL_DARK);
    EXPECT_EQ(desktop(w, stampAt.top, int16_t(stampAt.left + 50)), rgbOf(bright));
    EXPECT_EQ(desktop(w, int16_t(stampAt.bottom - 1), int16_t(stampAt.left + 50)), rgbOf(dark));
    EXPECT_EQ(desktop(w, waveAt.top, int16_t(waveAt.left + 50)), rgbOf(dark));
    EXPECT_EQ(desktop(w, int16_t(waveAt.bottom - 1), int16_t(waveAt.left + 50)), rgbOf(bright));
    CP_WIND_KILL(w);
}

// The editor's group sees proxies only (rights bit 0x8): the seeded clips
// have full materials only, none shown anyway.
TEST_F(ProxyOnServer, AUserWithoutFullMaterialsFindsNone)
{
    ASSERT_TRUE(logOnAs("editor")) << TEST_FILED_MESSAGES();
    ASSERT_EQ(_KELD_PROXY_RIGHTS(KELDCLM_GET_CURRENT_INFO()) & KELD_PROXY_NO_FULL, KELD_PROXY_NO_FULL);
    const uint32_t stamp = item(seeded().clips[0], KELD_PROXY_KIND_PICTURE, CP_FOURCC("VISO"), 80, 60);
    ASSERT_TRUE(pump([&] { return heardOf(stamp) != nullptr; })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(heardOf(stamp)->result, 0);
    EXPECT_EQ(heardOf(stamp)->text, "No material found");
}

}  // namespace prxitems_remote_test
