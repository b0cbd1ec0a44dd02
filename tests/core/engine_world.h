/*
 * engine_world.h -- the world an engine runs in on a server: a fresh core
 * with the application's resources and its idle hook, and no windows; the
 * engines' notices (progress, alerts) go to the log.
 *
 * A fixture that wants more (the windows: WithWindows in
 * controls/gui_world.h) adds it in SetUpAbove, after the core is up and
 * before the fixture's own set-up, and takes it down in TearDownAbove,
 * after the fixture's own tear-down.
 */
#pragma once
#include <functional>
#include <gtest/gtest.h>

#include "keld_paths.h"
#include "core/core.h"
#include "core/resources.h"
#include "core/shell.h"
#include "support/pstr.h"
#include "support/support.h"

struct EngineWorld : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        gMACOS->idleInterval = 0.01;
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        ap.running = 1;
        ap.foreground = 1;
        ASSERT_NE(CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, nullptr), 0u);
        SetUpAbove();
    }
    void TearDown() override
    {
        TearDownAbove();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    virtual void SetUpAbove() {}
    virtual void TearDownAbove() {}
    // `passes` turns of the event cycle, each with its idle.
    static void run(int passes = 20)
    {
        for (int i = 0; i < passes; i++) _Mac_EventCycle(1);
    }
    // Turns of the event cycle until done answers true (true) or seconds pass.
    static bool runUntil(const std::function<bool()> &done, double seconds = 20)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                run(1);
                return done();
            },
            seconds);
    }
};
