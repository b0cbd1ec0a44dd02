/*
 * wind_fixture.h -- the window tests' world: one headless screen, the
 * application's resources, known appearance colours, and hooks that
 * record what windows and elements are told.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "keld_paths.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/resources.h"
#include "core/shell.h"
#include "draw/draw.h"
#include "draw/pen.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "platform/ticks.h"
#include "support/support.h"

struct WindMsg {
    CPWIND *w;
    int16_t msg, a, index;
    CPELEMENT *e;
};

inline std::vector<WindMsg> gWindMsgs;
inline std::vector<std::pair<uint16_t, int16_t>> gElemMsgs;   // (index, message)
inline std::map<int16_t, uint32_t> gWindAnswers;              // message -> answer
inline std::function<uint32_t(CPWIND *, int16_t, int16_t, CPELEMENT *)> gWindAction;
inline std::map<int16_t, uint32_t> gElemAnswers;
inline void *gLastUserData;

inline uint32_t recordingHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user)
{
    gWindMsgs.push_back({w, msg, a, index, e});
    gLastUserData = user;
    if (gWindAction)
        if (const uint32_t r = gWindAction(w, msg, index, e)) return r;
    if (auto it = gWindAnswers.find(msg); it != gWindAnswers.end()) return it->second;
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// A push-button kind: drawn as a white box with a black frame, black
// inside while its value is set; a click sets the value.
inline uint32_t testButtonKind(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hd)
{
    gElemMsgs.emplace_back(e->index, msg);
    if (auto it = gElemAnswers.find(msg); it != gElemAnswers.end()) return it->second;
    CPGDI *g = &e->window->view->gdi;
    switch (msg) {
    case CP_EM_DRAW:
        CP_PEN_SELECT(CP_PEN_GET_STD(e->value ? 0 : 1), g);
        DRW_PAINT_RECT(g, &e->rect);
        CP_PEN_SELECT(CP_PEN_GET_STD(0), g);
        DRW_FRAME_RECT(g, &e->rect);
        return 0;
    case CP_EM_TRACK:
        e->value = 1;
        CP_ELEMENT_DRAW(e);
        return 1;
    default:
        return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hd);
    }
}

// Push buttons of the tests: the recording hook, dialog presses.
inline const CP_ELEMENT_KIND_DESC kTestButtonKind = {.hook = testButtonKind, .onHit = CP_ELEMENT_HIT_PRESS};
// Check boxes of the tests: the recording hook, flipped by a hit.
inline const CP_ELEMENT_KIND_DESC kTestCheckKind = {.hook = testButtonKind, .onHit = CP_ELEMENT_HIT_FLIP};

inline std::vector<int16_t> msgsOf(const CPWIND *w)
{
    std::vector<int16_t> out;
    for (const WindMsg &m : gWindMsgs)
        if (m.w == w) out.push_back(m.msg);
    return out;
}

class WindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        gMACOS->qdVersion = 0x0A00;   // colour drawing present, as in the shell
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        setColours();
        CP_GUI_REGISTER();
        _CP_PEN_INIT();
        _CP_VIEW_INIT();
        _CP_VIEW_DRAW_INIT();
        _CP_WIND_INIT();
        CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_BUTTON, &kTestButtonKind);
        gWindMsgs.clear();
        gElemMsgs.clear();
        gWindAnswers.clear();
        gElemAnswers.clear();
        gWindAction = nullptr;
    }
    void TearDown() override
    {
        gWindAction = nullptr;
        gWindAnswers.clear();
        TEST_KILL_WINDOWS();
        _CP_WIND_KILL_ALL();
        _CP_VIEW_KILL_ALL();
        _CP_VIEW_KILL();
        gCP_CONTROLS_HANDLERS = {};
        gCP_INPUT_HANDLERS = {};
        gCP_DESKTOP_HANDLERS = {};
        _CP_WIND_CLOSE_ALL_PRESS(0);   // the flag and the cascade it began
        PLAT_HL_UNINSTALL();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // Face shades 1..6, text colours: distinct greys.
    static void setColours(void)
    {
        const uint16_t shades[6] = {0xFFFF, 0xDDDD, 0x8888, 0x5555, 0xCCCC, 0xAAAA};
        for (int i = 0; i < 6; i++) ap.faceShade[i] = {shades[i], shades[i], shades[i]};
        ap.text = {0, 0, 0};
        ap.dimmedText = {0x7777, 0x7777, 0x7777};
        ap.look = 1;
    }
    static void run() { PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100); }
    static CP_POINT global(const CPWIND *w, int16_t v, int16_t h)
    {
        const CP_POINT l{v, h};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &l, &g);
        return g;
    }
    static void clickAt(const CPWIND *w, int16_t v, int16_t h)
    {
        const CP_POINT g = global(w, v, h);
        PLAT_HL_CLICK(g.v, g.h, 1, 0);
        run();
    }
    static CPWIND *plainWindow(uint32_t kind = CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, uint32_t cls = 0)
    {
        return CP_WIND_NEW_EXT(0, kind, recordingHook, nullptr, 0, nullptr, cls);
    }
};
