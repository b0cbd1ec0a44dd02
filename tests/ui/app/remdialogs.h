// The resource engine of rembase.h with the headless screen, and modal
// dialogs answered in turn from the core's idle: each answer gets the
// dialog on top; a dialog nobody expected is cancelled.
#pragma once
#include <deque>
#include <functional>

#include "core/core.h"
#include "gui/dialog.h"
#include "gui/wind.h"
#include "support/appgui.h"

#include "app/rembase.h"

namespace {

struct RemDialogs : RemBase {
    static inline std::deque<std::function<void(CPWIND *)>> answers;
    static inline uint32_t asked;       // modal dialogs seen
    static inline CPWIND *lastDialog;   // the last one seen
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("remdialogs");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        hook = CP_CORE_HOOK_REGISTER(answerIdle, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_NE(hook, 0u);
        answers.clear();
        asked = 0;
        lastDialog = nullptr;
        start();
    }
    void TearDown() override
    {
        CP_CORE_HOOK_UNREGISTER(hook);
        answers.clear();
        _KELD_VOCAB_RESET();
        KELDREM_KILL();
        _KELD_APPL_RESET();
        TEST_APP_GUI_DOWN();
    }
    static void answerIdle(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
        asked++;
        lastDialog = d;
        seen(d);
        if (answers.empty()) {
            CP_DLG_DONE(d, 0);
            return;
        }
        auto answer = answers.front();
        answers.pop_front();
        answer(d);
    }
    static inline void (*seen)(CPWIND *) = [](CPWIND *) {};
    uint32_t hook = 0;
};

}  // namespace
