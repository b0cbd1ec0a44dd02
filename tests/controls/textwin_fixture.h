/*
 * textwin_fixture.h -- the text-window and printing tests' world: the GUI
 * foundation and the controls on one headless screen, the application's
 * resources, a file panel that answers a path, and a core hook that plays
 * the user while a modal loop runs.
 */
#pragma once
#include "keld_paths.h"
#include "controls/textwin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/slider.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/files.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "gui/dialog.h"
#include "gui/gui.h"
#include "gui/texted.h"
#include "gui/textengine.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/fsys.h"
#include "platform/headless.h"
#include "platform/resfile.h"
#include "support/support.h"


namespace {

// What the user does on the n-th idle pass of a running modal loop.
std::vector<std::function<void()>> gUser;
// Index of the next step in gUser. It only moves forward, so a test that refills gUser also sets
// it back to 0 before the next modal loop.
size_t gUserStep;
void userHook(uint32_t)
{
    // The index moves on before the step runs, so a step that pumps events itself, as type() does,
    // cannot start itself again if the hook is entered a second time. Once the list is used up,
    // the hook does nothing.
    if (gUserStep < gUser.size()) gUser[gUserStep++]();
}

// The file panel: answers the path set here (empty: cancelled).
std::string gSavePath;
int32_t gSaveAsked;
int32_t storeFile(CP_FSSPEC *spec, const uint8_t *)
{
    gSaveAsked++;
    // An answer of 0 leaves the spec untouched, which the caller takes as a cancelled panel.
    return gSavePath.empty() ? 0 : TEST_PATH_SPEC(gSavePath, spec);
}

class TextWin : public ::testing::Test {
protected:
    uint32_t editorsBefore = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        gMACOS->qdVersion = 0x0A00;
        gMACOS->dragPresent = 1;
        const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        ap.menuBarID = 128;
        ap.creator = CP_FOURCC("KELD");
        CP_GUI_REGISTER();
        CP_CONTROLS_REGISTER();
        gCP_CORE_HANDLERS.guiInit();
        CP_APBE_APPE_APPLY(CP_CORE_GET_APPEARANCE());
        STR_C2P("DejaVu Sans", ap.fontName[2]);
        ap.fontSize[2] = 12;
        ap.text = {0, 0, 0};
        ap.field = {65535, 65535, 65535};
        ap.running = 1;
        ap.foreground = 1;
        CP_CORE_GET_BEHAVIOR()->fileFlags |= 2;   // the toolkit's own file panel
        gFT_HANDLERS.storeFile = storeFile;
        gSavePath.clear();
        gSaveAsked = 0;
        gUser.clear();
        gUserStep = 0;
        // Counted after the GUI is up, so that editors made while it started are not charged to
        // the test.
        editorsBefore = MEM_LLD_COUNT(gTEXTEDS);
        ASSERT_NE(CP_CORE_HOOK_REGISTER(userHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        // The GUI goes down first: that call needs the handler table emptied below, and the editor
        // count is meaningful only once the windows are gone.
        gCP_CORE_HANDLERS.guiKill();
        EXPECT_EQ(MEM_LLD_COUNT(gTEXTEDS), editorsBefore) << "every editor went with its window";
        gCP_CORE_HANDLERS = {};
        gCP_CONTROLS_HANDLERS = {};
        gCP_INPUT_HANDLERS = {};
        gCP_DESKTOP_HANDLERS = {};
        gDUMP_HANDLERS = {};
        gFT_HANDLERS = {};
        ap.running = 0;
        PLAT_HL_UNINSTALL();
        CP_RES_RESET();
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
        TEST_RESET_CORE();
    }
    static void run() { PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 200); }
    // Makes a window without an owner's hook, shows it and lets its events settle. A test may
    // leave it open, since guiKill in TearDown ends it.
    static CPWIND *shownWindow(uint32_t kind = 0x4047)
    {
        CPWIND *w = TW_NEW(6000, kind, nullptr, nullptr, nullptr);
        if (!w) return nullptr;
        CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
        CP_WIND_SHOW(w);
        run();
        return w;
    }
    // Asks for the length first and hands over a buffer of exactly that size, so an empty text
    // gives an empty string.
    static std::string text(CPWIND *w)
    {
        TW_REC *rec = TW_GET_REC(w);
        std::string s(CP_TEXTED_COUNT_TEXT(rec->editor), '\0');
        CP_TEXTED_GET_TEXT(rec->editor, reinterpret_cast<uint8_t *>(s.data()), uint32_t(s.size()), 0);
        return s;
    }
    // Queues every key and then runs the events once for all of them. The keys go to whatever has
    // the focus, so modal steps use it for dialogs too.
    static void type(const char *s)
    {
        for (; *s; s++) PLAT_HL_KEY(uint8_t(*s), 0, 0);
        run();
    }
    static void scroll(CPWIND *w, uint16_t *v, uint16_t *maxV)
    {
        TW_REC *rec = TW_GET_REC(w);
        CP_TEXTED_GET_SCROLL(rec->editor, nullptr, v);
        CP_TEXTED_GET_SCROLL_MAX(rec->editor, nullptr, maxV);
    }
    // Reads the engine's record under the editor, so it sees the style actually stored at that
    // character.
    static TE_STYLE styleAt(CPWIND *w, int32_t offset)
    {
        return TE_GET_STYLE(TW_GET_REC(w)->editor->te, offset, nullptr, nullptr);
    }
};

}  // namespace
