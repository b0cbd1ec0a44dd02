// The engines' notices: progress in the log where no UI shows it, and
// progress, busy pointer and alerts handed to the UI where it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/notice.h"
#include "support/support.h"

namespace {

// The infos of the filed lines titled `title`, in the order filed.
std::vector<std::string> infosOf(const std::string &title)
{
    std::vector<std::string> out;
    std::istringstream lines(TEST_FILED_MESSAGES());
    // The title is searched with a separator on both sides, so a line that only mentions it inside
    // a longer text is skipped.
    const std::string head = " - " + title + " - ";
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(head);
        if (at == std::string::npos) continue;
        std::string info = line.substr(at + head.size());
        // The last " in " splits the info from what follows, so an info that itself holds " in "
        // stays whole: " - Packing - 20% in progress" gives "20%@progress".
        const size_t in = info.rfind(" in ");
        out.push_back(info.substr(0, in) + "@" + info.substr(in + 4));
    }
    return out;
}

}  // namespace

TEST(Notice, WithoutTheUiProgressIsLoggedAtEachTenthPassed)
{
    struct Case {
        const char *what;
        std::vector<std::pair<double, double>> draws;   // total, done
        // A draw logs the tenth it has reached, rounded down, and a tenth already logged is not
        // repeated: 1 of 4 is 25% and gives "20%", 3 of 4 gives "70%". Of 1000, 1 and 99 are still
        // below the first tenth, 100 gives "10%" and 101 adds nothing. 30 of 10 is held at "100%".
        std::vector<std::string> logged;                // between "started" and "done"
    } const cases[] = {
        {"one step a tenth", {{4, 1}, {4, 2}, {4, 3}, {4, 4}}, {"20%", "50%", "70%", "100%"}},
        {"steps within a tenth", {{1000, 1}, {1000, 99}, {1000, 100}, {1000, 101}}, {"10%"}},
        {"past the total, and again", {{10, 30}, {10, 40}}, {"100%"}},
        {"no total", {{0, 1}, {-1, 1}}, {}},
        {"nothing drawn", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taking the filed messages also empties them, so infosOf() below sees this case's lines
        // alone.
        TEST_FILED_MESSAGES();
        CP_PROGRESS *p = CP_PROGRESS_OPEN(TEST_PSTR("Packing"));
        ASSERT_NE(p, nullptr);
        CP_PROGRESS_TEXT(p, TEST_PSTR("step"));   // nothing to show it: not logged
        for (const auto &[total, done] : c.draws) CP_PROGRESS_DRAW(p, total, done);
        CP_PROGRESS_CLOSE(p);
        // Opening and closing are logged even when nothing is drawn or the total is useless.
        std::vector<std::string> want{"started@progress"};
        for (const std::string &s : c.logged) want.push_back(s + "@progress");
        want.push_back("done@progress");
        EXPECT_EQ(infosOf("Packing"), want);
        EXPECT_EQ(_CP_PROGRESS_OPEN_COUNT(), 0u);
    }
    // Null records are taken and nothing happens.
    CP_PROGRESS_DRAW(nullptr, 1, 1);
    CP_PROGRESS_TEXT(nullptr, nullptr);
    CP_PROGRESS_CLOSE(nullptr);
    // infosOf() has already taken the loop's lines, so a line found here could only come from the
    // null calls.
    EXPECT_EQ(TEST_FILED_MESSAGES(), "");
}

TEST(Notice, TheUiShowsProgressBusyAndAlertsAndTheAlertIsQueuedToo)
{
    // The handlers are lambdas without captures, as plain function pointers need, so what they
    // touch has static storage. It outlives a run of the test, hence the clear().
    static std::vector<std::string> calls;
    calls.clear();
    // Its address alone matters: the handlers compare it with the pointer they are given and
    // record a "?" when another one arrives.
    static int shown;   // the UI's progress
    EXPECT_EQ(CP_BUSY_GET(), 0u) << "no pointer without the UI";
    CP_BUSY_SET(4);   // and nothing to set

    // Texts arrive as Pascal strings: the length in byte 0, the characters after it.
    gCP_NOTICE_HANDLERS.progressOpen = [](const uint8_t *title) -> void * {
        calls.push_back("open " + std::string(reinterpret_cast<const char *>(title + 1), title[0]));
        return &shown;
    };
    gCP_NOTICE_HANDLERS.progressText = [](void *s, const uint8_t *text) {
        calls.push_back(std::string(s == &shown ? "text " : "text? ") +
                        std::string(reinterpret_cast<const char *>(text + 1), text[0]));
    };
    gCP_NOTICE_HANDLERS.progressDraw = [](void *s, double total, double done) {
        // Recorded as done/total, the reverse of the argument order: a draw of (4, 1) becomes
        // "draw 1/4".
        calls.push_back((s == &shown ? "draw " : "draw? ") + std::to_string(int(done)) + "/" +
                        std::to_string(int(total)));
    };
    gCP_NOTICE_HANDLERS.progressClose = [](void *s) { calls.push_back(s == &shown ? "close" : "close?"); };
    gCP_NOTICE_HANDLERS.busyGet = [] { return uint16_t(7); };
    gCP_NOTICE_HANDLERS.busySet = [](int16_t id) { calls.push_back("busy " + std::to_string(id)); };
    gCP_NOTICE_HANDLERS.busyReset = [] { calls.push_back("arrow"); };
    gCP_NOTICE_HANDLERS.alert = [](const uint8_t *text) {
        calls.push_back("alert " + std::string(reinterpret_cast<const char *>(text + 1), text[0]));
    };

    TEST_FILED_MESSAGES();
    CP_PROGRESS *p = CP_PROGRESS_OPEN(TEST_PSTR("Packing"));
    CP_PROGRESS_TEXT(p, TEST_PSTR("step"));
    CP_PROGRESS_DRAW(p, 4, 1);
    CP_PROGRESS_CLOSE(p);
    EXPECT_EQ(CP_BUSY_GET(), 7u);
    CP_BUSY_SET(4);
    CP_BUSY_RESET();
    CP_NOTICE_ALERT(TEST_PSTR("Cannot do it"), 0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"open Packing", "text step", "draw 1/4", "close", "busy 4", "arrow",
                                               "alert Cannot do it"}));
    EXPECT_EQ(infosOf("Packing"), std::vector<std::string>{}) << "the UI shows it: not logged";
    // infosOf() has just emptied the messages, the first alert's line included, so a second alert
    // is needed to look for one.
    CP_NOTICE_ALERT(TEST_PSTR("Cannot do it"), 0, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find(" - Cannot do it in alert"), std::string::npos);
}
