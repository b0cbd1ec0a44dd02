// The GUI entry table: an empty entry reports once, naming its call, and
// answers 0; a registered one gets the arguments; a later registration
// replaces the entries it gives and leaves the others.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/msgqueue.h"
#include "support/support.h"
#include "ui/content/guihandlers.h"

namespace guihandlers_test {

// Calls the GUI entry points through their KELDGUI_HANDLERS functions, first with an empty table
// and then after registrations that overlap. The registered lambdas write who they are and what
// they received into sCalls, which the tests compare with the text expected in allEntries. The
// table and sCalls are global, so the fixture empties both before each test.
std::vector<std::string> sCalls;
// These made-up addresses serve only as identities: args compares them or tests them for null, and
// nothing here reads through them.
CPWIND *const kWindow = reinterpret_cast<CPWIND *>(uintptr_t(0x1000));
KELDACM_CLIENT_INFO *const kInfo = reinterpret_cast<KELDACM_CLIENT_INFO *>(uintptr_t(0x2000));

// kInfo is tested first, since every other non-null pointer is written as "window".
std::string args(uint32_t a, const void *p) { return std::to_string(a) + (p == kInfo ? " info" : p ? " window" : " none"); }

// One registration: each entry records who it is and its arguments.
template <int Who>
KELDGUI_HANDLERS entries()
{
    // Who is a template argument, so the lambdas capture nothing and entries<1> and entries<2>
    // still record different numbers.
    return {
        .tleView = [](uint32_t project, KELDACM_CLIENT_INFO *info) {
            sCalls.push_back(std::to_string(Who) + " tleView " + args(project, info));
            return int32_t(1);
        },
        .tleViewOpen = [](uint32_t project, KELDACM_CLIENT_INFO *info) {
            sCalls.push_back(std::to_string(Who) + " tleViewOpen " + args(project, info));
            return int32_t(1);
        },
        .plstWindNew = [](CPWIND *host, uint32_t element) {
            sCalls.push_back(std::to_string(Who) + " plstWindNew " + args(element, host));
            // A non-null answer lets the caller tell a registered entry from an empty one, which
            // answers 0.
            return kWindow;
        },
        .plstWindOpen = [](CPWIND *window, uint32_t playlist, uint32_t level) {
            sCalls.push_back(std::to_string(Who) + " plstWindOpen " + args(playlist, window) + " " + std::to_string(level));
            return int32_t(1);
        },
    };
}

struct Entry {
    const char *name, *call;
    // Integer and pointer results are both cast to intptr_t, so one comparison with 0 serves all
    // the entries.
    std::function<intptr_t()> invoke;
    std::string heard;   // after "<who> "
};

std::vector<Entry> allEntries()
{
    // The arguments differ between rows so that a swapped or dropped one shows up: kWindow, 42 and
    // 1 must be recorded as "plstWindOpen 42 window 1".
    return {
        {"tleView", "[TIMELINE EDITOR]", [] { return intptr_t(KELDGUI_HANDLERS_TLE_VIEW(7, kInfo)); }, "tleView 7 info"},
        {"tleViewOpen", "[TIMELINE EDITOR OPEN]", [] { return intptr_t(KELDGUI_HANDLERS_TLE_VIEW_OPEN(0, kInfo)); },
         "tleViewOpen 0 info"},
        {"plstWindNew", "[PLAYLIST WINDOW]",
         [] { return reinterpret_cast<intptr_t>(KELDGUI_HANDLERS_PLST_WIND_NEW(nullptr, 0)); }, "plstWindNew 0 none"},
        {"plstWindOpen", "[PLAYLIST WINDOW OPEN]", [] { return intptr_t(KELDGUI_HANDLERS_PLST_WIND_OPEN(kWindow, 42, 1)); },
         "plstWindOpen 42 window 1"},
    };
}

struct GuiEntryTable : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        // Without this, entries registered by an earlier test would answer where an empty table is
        // expected.
        gKELDGUI_HANDLERS = {};
        sCalls.clear();
    }
    void TearDown() override
    {
        gKELDGUI_HANDLERS = {};
        TEST_RESET_CORE();
    }
};

TEST_F(GuiEntryTable, EmptyEntriesReportTheirCallAndAnswerNothing)
{
    for (const Entry &e : allEntries()) {
        SCOPED_TRACE(e.name);
        // Counted anew for each entry, so each call must add exactly one message of its own.
        const uint32_t before = CP_CORE_MESSAGE_PENDING();
        EXPECT_EQ(e.invoke(), 0);
        EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
        EXPECT_NE(TEST_FILED_MESSAGES().find(e.call), std::string::npos);
    }
    EXPECT_TRUE(sCalls.empty());
}

TEST_F(GuiEntryTable, RegisteredEntriesGetTheArgumentsAndALaterRegistrationReplaces)
{
    const KELDGUI_HANDLERS first = entries<1>();
    KELDGUI_HANDLERS_REGISTER(&first);
    // The value-initialised table leaves tleViewOpen and plstWindNew null, and the first
    // registration's entries must survive there.
    KELDGUI_HANDLERS second{};
    second.tleView = entries<2>().tleView;   // one folder's part only
    second.plstWindOpen = entries<2>().plstWindOpen;
    KELDGUI_HANDLERS_REGISTER(&second);
    // Registering null must leave the table as it was, which the loop below confirms.
    KELDGUI_HANDLERS_REGISTER(nullptr);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    for (const Entry &e : allEntries()) {
        SCOPED_TRACE(e.name);
        // Cleared for each entry because the comparison expects exactly one recorded call, for
        // example "2 tleView 7 info" for a replaced entry and "1 tleViewOpen 0 info" for a kept
        // one.
        sCalls.clear();
        EXPECT_NE(e.invoke(), 0);
        const bool replaced = std::string(e.name) == "tleView" || std::string(e.name) == "plstWindOpen";
        EXPECT_EQ(sCalls, std::vector<std::string>{std::string(replaced ? "2 " : "1 ") + e.heard});
    }
    // Registered entries must not file the message that empty ones do.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before);
}

}  // namespace guihandlers_test
