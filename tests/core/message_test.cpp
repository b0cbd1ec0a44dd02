/*
 * Checks the core's messages from the call that makes one to the places where it ends up: the
 * error list, the error file, the system log, the error window and the application's hook. A call
 * queues the message, and a later _CP_CORE_ERROR_IDLE pass files it, so the tests make messages,
 * run fileAll and then look at the results. The fixture fixes the clock and puts recording
 * handlers in place of the window and the system log. Those recorders are globals shared by the
 * tests, so SetUp clears them each time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/log.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "support/support.h"

namespace {
CPT sMessageNow;
uint32_t sMicros;
// Stands in for the real clock: the time of day goes to out and the microseconds within the second
// are the result. A test moves time by writing sMessageNow and sMicros before it makes a message.
uint32_t fixedClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sMessageNow;
    return sMicros;
}

std::vector<std::string> sSyslog;
std::string sWindowText;
std::vector<uint32_t> sHookArgs;
uint32_t sHookAnswer;
int sShows, sCreates;
// A recognizable value, not a real window. The handlers here store or compare it and do not read
// through it.
CPWIND *const kWindow = reinterpret_cast<CPWIND *>(0x1000);
bool sVisible;

// Turns a length-prefixed string into a std::string: byte 0 is the length and the characters
// follow it, with no NUL needed.
std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Records what the hook is given for code 15 and answers with sHookAnswer; other codes get 0 and
// leave no trace. The fifth value kept is the first byte of p, which is the length of the message
// line.
uint32_t appHook(uint16_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *p)
{
    if (code != 15) return 0;
    sHookArgs = {a, b, c, d};
    sHookArgs.push_back(static_cast<uint8_t *>(p)[0]);
    return sHookAnswer;
}

// createWindow has to set ap.errorWindow itself, as that is how the core finds the window later.
// showWindow also sets sVisible, so the next windowVisible call answers true and a second show can
// be told from the first.
const CP_CORE_ERROR_HANDLERS kHandlers = {
    .createWindow = [] { sCreates++, ap.errorWindow = kWindow; },
    .windowVisible = [](CPWIND *) -> int32_t { return sVisible; },
    .showWindow = [](CPWIND *) { sShows++, sVisible = true; },
    .killWindow = [](CPWIND *) {},
    .appendText = [](const char *t, uint32_t n) { sWindowText.append(t, n); },
    .syslogLine = [](const char *ident, const char *line) { sSyslog.push_back(std::string(ident) + "|" + line); },
};

// Gives each test a fresh core, a temporary folder for Errors.txt and empty recorders.
struct Messages : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();   // no core: dropped
        _CP_CORE_CREATE();
        static const uint8_t kName[] = {4, 'K', 'e', 'l', 'd'};
        memcpy(ap.appName, kName, sizeof kName);
        ap.appHook = appHook;
        // The fields read as 13:05:09:12 in a line, and the day counts from 15 October 1582 as day
        // 0.
        sMessageNow = CPT{13, 5, 9, 12, 152443};   // 29 February 2000
        // Milliseconds are cut, not rounded: 5999 / 1000 gives 5, so lines show ".005".
        sMicros = 5999;                      // 5 ms
        CP_ASYNC_CLOCK_SET_SOURCE(fixedClock, 0);
        gCP_CORE_ERROR_HANDLERS = kHandlers;
        dir = TEST_TEMP_DIR("msg");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        // The settings name a folder as an object URL and a file name with its length in byte 0.
        // The name is "Errors" without an extension, while the file read back is Errors.txt.
        memset(&settings, 0, sizeof settings);
        ASSERT_EQ(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, settings.folder, 2), 1);
        settings.name[0] = 6;
        memcpy(settings.name + 1, "Errors", 6);
        CP_CORE_ERROR_FILE_SETUP(&settings, 0);
        CP_CORE_ERROR_LIST_CLEAR();
        CP_CORE_ERROR_PAUSE(0);
        // Cleared after the setup calls above, so that a test sees just what its own messages
        // cause.
        sSyslog.clear();
        sWindowText.clear();
        sHookArgs.clear();
        sHookAnswer = 0;
        sShows = sCreates = 0;
        sVisible = false;
        gCP_CORE_ERROR_CHANGES = {};
    }
    void TearDown() override
    {
        // The kill comes first because it drops what is still queued and starts the closing of the
        // files that the loop below waits for. The loop is bounded, so a file that does not close
        // cannot hang the run.
        _CP_CORE_ERROR_KILL();
        // Closed files end once their workers' completions have run.
        for (int i = 0; i < 20000 && !gCPFSOPENOBJ.empty(); i++) _CP_ASYNC_TASKS();
        gCP_CORE_ERROR_HANDLERS = {};
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    // The error log's lines so far (each without its "\n"); the log is
    // closed to read it and opened again for what follows.
    std::vector<std::string> fileLines()
    {
        // Both setup calls pass the current logEverything, so reading the file in the middle of a
        // test leaves that switch as the test set it.
        CP_CORE_ERROR_FILE_SETUP(nullptr, gCORE->logEverything);
        const std::vector<uint8_t> b = TEST_READ_FILE(dir + "/Errors.txt");
        CP_CORE_ERROR_FILE_SETUP(&settings, gCORE->logEverything);
        std::vector<std::string> lines;
        std::string cur;
        for (uint8_t c : b) {
            if (c == '\n') lines.push_back(cur), cur.clear();
            else cur += char(c);
        }
        // Characters left in cur mean that the file's last line had no line feed.
        EXPECT_TRUE(cur.empty()) << "every line ends with a line feed";
        return lines;
    }
    std::string dir;
    CP_LOG_SETTINGS settings;
    // Loops because one idle pass files one message. It ends only when the queue is empty, so a
    // message may not stay queued even while filing is paused.
    static void fileAll()
    {
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
};
}  // namespace

TEST_F(Messages, LineLayout)
{
    // Longer than a 255-character string can hold, to force the cut checked at the end.
    const std::string longText(300, 'x');
    struct Case {
        const char *what;
        const char *text, *info, *location;
        int32_t code;
        int32_t day;
        uint32_t micros;
        std::string line;
    } cases[] = {
        {"note, nothing else", "started", nullptr, nullptr, 0, 152443, 5999, "29022000 13:05:09:12.005 - started"},
        {"error with all parts", "Can't open", "file x", "CP_FS", -43, 152443, 999999,
         "29022000 13:05:09:12.999 - Can't open [-43] - file x in CP_FS"},
        {"positive code, location only", "ok", nullptr, "CP", 12, 117320, 0, "01011904 13:05:09:12.000 - ok [12] in CP"},
        {"first day of the calendar", "t", "i", nullptr, 0, 0, 42000, "15101582 13:05:09:12.042 - t - i"},
        {"location cut to 15", "t", nullptr, "0123456789ABCDEFGH", 0, 152443, 0,
         "29022000 13:05:09:12.000 - t in 0123456789ABCDE"},
        {"no text", nullptr, nullptr, nullptr, 0, 152443, 0, "29022000 13:05:09:12.000 - -"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is set before the message is made. The last row leaves day 152443 and 0
        // microseconds behind, which is why the long line after the loop is stamped 29022000 and
        // ".000".
        sMessageNow.day = c.day;
        sMicros = c.micros;
        CP_CORE_MESSAGEC(c.text, c.code, c.info, c.location, 0, 1);
        ASSERT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);
        fileAll();
        // New entries go to the end of the list, so the last one is the message just filed. The
        // line is then built from the stored entry, not from the arguments.
        const CP_CORE_MSG *e = CP_CORE_ERROR_LIST_GET(CP_CORE_ERROR_LIST_COUNT() - 1);
        ASSERT_NE(e, nullptr);
        STR255 line;
        CP_CORE_MSG_LINE(e, line);
        EXPECT_EQ(str(line), c.line);
    }
    // Every part only as far as 255 characters allow; the file still gets "\n".
    CP_CORE_MESSAGEC("t", -1, longText.c_str(), "loc", 0, 0);
    fileAll();
    const std::vector<std::string> lines = fileLines();
    // Of the table's rows, just the one with code -43 reaches the file; codes of 0 and above are
    // notes and stay out of it by default.
    ASSERT_EQ(lines.size(), 2u);   // with the error of the table
    // 254 characters and the line feed make 255, so the text gives way to keep room for the line's
    // end.
    EXPECT_EQ(lines[1].size(), 254u);
    // 24 characters of stamp, " - t" to 28, " [-1]" to 33, " - " to 36, and then the first three
    // of the long info.
    EXPECT_EQ(lines[1].substr(0, 39), "29022000 13:05:09:12.000 - t [-1] - xxx");
}

TEST_F(Messages, ErrorAndMessageDefaults)
{
    // Empty text becomes "No Info" here, while the null text given to CP_CORE_MESSAGE below
    // becomes "-". The code sets the level of the error calls: 5 gives a message, -2 an error.
    CP_CORE_ERRORC("", 5, nullptr);
    CP_CORE_ERROR(TEST_PSTR("bad"), -2, TEST_PSTR("why"));
    // CP_CORE_MESSAGE takes its level from the caller, so 3 is stored as given.
    CP_CORE_MESSAGE(nullptr, 0, nullptr, TEST_PSTR("CP_ASYNC"), 0, 3);
    fileAll();
    ASSERT_EQ(CP_CORE_ERROR_LIST_COUNT(), 3);
    const CP_CORE_MSG *a = CP_CORE_ERROR_LIST_GET(0), *b = CP_CORE_ERROR_LIST_GET(1), *c = CP_CORE_ERROR_LIST_GET(2);
    EXPECT_EQ(str(a->text), "No Info");
    EXPECT_EQ(a->level, CP_MSG_LEVEL_MESSAGE);
    EXPECT_EQ(str(b->info), "why");
    EXPECT_EQ(b->level, CP_MSG_LEVEL_ERROR);
    EXPECT_EQ(str(c->text), "-");
    EXPECT_EQ(str(c->location), "CP_ASYNC");
    EXPECT_EQ(c->level, 3u);
    EXPECT_EQ(c->ms, 5);
}

TEST_F(Messages, WhatReachesTheErrorLog)
{
    // By default a negative code is written and a note is not. Flag 4 or logEverything adds notes,
    // and flag 8 beats all of these, as the last row shows with everything set at once.
    struct Case {
        const char *what;
        int32_t code;
        uint32_t flags;
        uint8_t everything;
        bool written;
    } cases[] = {
        {"note", 0, 0, 0, false},
        {"note, flag 4", 0, CP_MSG_F_ALWAYS_LOG, 0, true},
        {"note, log everything", 0, 0, 1, true},
        {"error", -1, 0, 0, true},
        {"error, flag 8", -1, CP_MSG_F_NEVER_LOG, 0, false},
        {"flag 4 and 8", -1, CP_MSG_F_ALWAYS_LOG | CP_MSG_F_NEVER_LOG, 1, false},
    };
    std::vector<std::string> want;
    for (const Case &c : cases) {
        gCORE->logEverything = c.everything;
        CP_CORE_MESSAGEC(c.what, c.code, nullptr, nullptr, c.flags, 1);
        fileAll();
        if (c.written) want.push_back(c.what);
    }
    std::vector<std::string> got;
    // The row's name is also the message text, so it can be cut back out of the line: first the
    // stamp up to " - ", then the code from " [" on. A note has no " [", so find gives npos and
    // substr keeps the whole text.
    for (const std::string &l : fileLines()) got.push_back(l.substr(l.find(" - ") + 3));
    for (std::string &g : got) g = g.substr(0, g.find(" ["));
    EXPECT_EQ(got, want);
    // The plain form of a note: stamp, milliseconds, " - ", text and "\n".
    gCORE->logEverything = 0;
    CP_CORE_MESSAGEC("plain", 0, nullptr, nullptr, CP_MSG_F_ALWAYS_LOG, 1);
    fileAll();
    EXPECT_EQ(fileLines().back(), "29022000 13:05:09:12.005 - plain");
}

TEST_F(Messages, RepeatsCountUpAndTheListKeeps500)
{
    CP_CORE_ERRORC("same", -1, "i");
    fileAll();
    EXPECT_TRUE(gCP_CORE_ERROR_CHANGES.countChanged);
    sMessageNow.seconds = 30;
    sMicros = 250000;
    CP_CORE_ERRORC("same", -1, "i");
    fileAll();
    ASSERT_EQ(CP_CORE_ERROR_LIST_COUNT(), 1);
    const CP_CORE_MSG *e = CP_CORE_ERROR_LIST_GET(0);
    // repeat counts the further arrivals, not the total: two equal messages give 1. The entry
    // takes the time of the latest one, here 30 seconds and 250 ms.
    EXPECT_EQ(e->repeat, 1);
    EXPECT_EQ(e->time.seconds, 30);
    EXPECT_EQ(e->ms, 250);
    EXPECT_TRUE(gCP_CORE_ERROR_CHANGES.lastChanged);
    EXPECT_EQ(fileLines().size(), 2u);   // the file still gets both lines
    CP_CORE_ERRORC("Same", -1, "i");   // case matters
    fileAll();
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 2);

    CP_CORE_ERROR_LIST_CLEAR();
    // The change flags stay set until someone clears them, so they are reset to tie shifted to the
    // overflow below.
    gCP_CORE_ERROR_CHANGES = {};
    // The texts differ because equal messages would merge into one entry. 501 entries are one too
    // many, so "0" falls off the front and "1" to "500" remain.
    for (int i = 0; i < 501; i++) CP_CORE_MESSAGEC(std::to_string(i).c_str(), 0, nullptr, nullptr, 0, 1);
    fileAll();
    ASSERT_EQ(CP_CORE_ERROR_LIST_COUNT(), 500);
    EXPECT_EQ(str(CP_CORE_ERROR_LIST_GET(0)->text), "1");
    EXPECT_EQ(str(CP_CORE_ERROR_LIST_GET(499)->text), "500");
    EXPECT_TRUE(gCP_CORE_ERROR_CHANGES.shifted);
}

TEST_F(Messages, SystemLogGetsErrorsVerbatim)
{
    CP_CORE_MESSAGEC("50% done %s%n", -3, "info", "loc", 0, 0);
    CP_CORE_MESSAGEC("a note", 0, nullptr, nullptr, 0, 1);
    CP_CORE_ERRORC("bare", -4, nullptr);
    fileAll();
    // The percent signs must arrive untouched, which they would not if the line were used as a
    // format string. The note is absent, and the lines carry no stamp and no " - " before the
    // info.
    EXPECT_EQ(sSyslog, (std::vector<std::string>{"Keld|50% done %s%n [-3] info in loc", "Keld|bare [-4]"}));
}

// A peer's name or line with control bytes in it must not make a second
// log entry: each is escaped where the message is made.
TEST_F(Messages, ControlBytesFromPeersAreEscapedIntoOneLine)
{
    struct Case {
        const char *what;
        std::string info, stored;
    } cases[] = {
        {"forged entry", "user bob\r\n29022000 13:05:09:12.000 - Logon [0] - admin",
         "user bob\\r\\n29022000 13:05:09:12.000 - Logon [0] - admin"},
        {"tab, NUL, escape, DEL", std::string("a\tb\0c\x1B[2Jd\x7F", 11), "a\\tb\\x00c\\x1B[2Jd\\x7F"},
        {"Latin 1 and backslash kept", "Gr\xFC\xDF\\e", "Gr\xFC\xDF\\e"},
        {"an escape that does not fit is left out", std::string(254, 'x') + "\n", std::string(254, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        STR255 info;
        STR_SET_TEXT(info, c.info, 255);
        CP_CORE_ERROR(TEST_PSTR("Logon refused"), -1, info);
        fileAll();
        EXPECT_EQ(str(CP_CORE_ERROR_LIST_GET(CP_CORE_ERROR_LIST_COUNT() - 1)->info), c.stored);
    }
    // The text and the location are escaped as well, not just the info.
    CP_CORE_MESSAGEC("name \"a\rb\"", -2, nullptr, "loc\n", 0, 0);
    fileAll();
    const std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 5u);   // one per message, none split
    for (const std::string &l : lines) EXPECT_EQ(l.find_first_of("\n\r"), std::string::npos) << l;
    // The stamp with its milliseconds is 24 characters long, so substr(24) leaves the part that
    // does not depend on the clock.
    EXPECT_EQ(lines[0].substr(24), " - Logon refused [-1] - " + cases[0].stored);
    EXPECT_EQ(lines[4].substr(24), " - name \"a\\rb\" [-2] in loc\\n");
}

TEST_F(Messages, ApplicationHookCanTakeTheMessage)
{
    // The window is switched on and the message is an error flagged to be logged, so each
    // destination would get it if the hook did not answer 1.
    gCORE->errorWindowOn = 1;
    sHookAnswer = 1;
    CP_CORE_MESSAGEC("mine", -70000, nullptr, nullptr, CP_MSG_F_ALWAYS_LOG, 0);
    fileAll();
    // a = the code's low 16 bits, c = d = the code as i16, p = the line
    const uint32_t low = uint32_t(-70000) & 0xFFFF;
    const uint32_t asI16 = uint32_t(int32_t(int16_t(low)));
    EXPECT_EQ(sHookArgs, (std::vector<uint32_t>{low, 0, asI16, asI16, 40}));
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 0);
    EXPECT_TRUE(sSyslog.empty());
    EXPECT_TRUE(fileLines().empty());
    EXPECT_EQ(sCreates, 0);
}

TEST_F(Messages, ErrorWindowIsMadeOnceAndShownForErrors)
{
    CP_CORE_ERRORC("note", 0, nullptr);
    fileAll();
    EXPECT_EQ(sCreates, 0);   // switched off
    CP_CORE_ERROR_WIND_SETUP(1);
    // Positive codes count as notes. The first one creates the window, and the second finds
    // ap.errorWindow set and creates nothing.
    CP_CORE_ERRORC("note", 1, nullptr);
    CP_CORE_ERRORC("note", 2, nullptr);
    fileAll();
    EXPECT_EQ(sCreates, 1);
    EXPECT_EQ(sShows, 0);     // notes do not show a hidden window
    CP_CORE_ERRORC("error", -1, nullptr);
    CP_CORE_ERRORC("error", -2, nullptr);
    fileAll();
    EXPECT_EQ(sShows, 1);     // a shown window is not brought forward again
    _CP_CORE_ERROR_KILL();
    EXPECT_EQ(ap.errorWindow, nullptr);
}

TEST_F(Messages, NothingIsFiledWhilePausedOrExiting)
{
    CP_CORE_ERROR_PAUSE(1);
    CP_CORE_ERRORC("paused", -1, nullptr);
    // Run before the pause is lifted, since a message left queued would be filed afterwards. The
    // same goes for the exiting flag below.
    fileAll();
    CP_CORE_ERROR_PAUSE(0);
    gCORE->exiting = 1;
    CP_CORE_ERRORC("exiting", -1, nullptr);
    fileAll();
    gCORE->exiting = 0;
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 0);
    EXPECT_TRUE(fileLines().empty());
    CP_CORE_ERRORC("left over", -1, nullptr);
    _CP_CORE_ERROR_KILL();   // still queued at exit: dropped
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 0u);
}

TEST_F(Messages, ThreadsQueueAndOnlyTheIdlePassFiles)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t] {
            const std::string text = "thread " + std::to_string(t);
            for (int i = 0; i < 200; i++) CP_CORE_MESSAGEC(text.c_str(), i, nullptr, nullptr, 0, 1);
        });
    for (auto &th : threads) th.join();
    // 8 threads times 200 messages. The list is still empty, because making a message does not
    // touch it; filing waits for the idle pass on this thread.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1600u);
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 0);
    _CP_CORE_ERROR_IDLE();
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 1);   // one per pass
    fileAll();
    // Thread text and code together are unique, so none of the 1600 merge and the list's limit of
    // 500 decides the count.
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 500);

    // More than 5000 waiting: the rest are dropped.
    for (int i = 0; i < 5100; i++) CP_CORE_MESSAGEC("burst", i, nullptr, nullptr, 0, 1);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), CP_MSG_QUEUE_MAX);
}

TEST_F(Messages, DebugOutputReachesTheErrorWindowText)
{
    // Debug text reaches the window through this handler, not through the queue. It gets the
    // window and a length-prefixed string.
    gDUMP_HANDLERS.addString = [](void *w, const uint8_t *t) {
        EXPECT_EQ(w, kWindow);
        sWindowText += str(t);
    };
    CP_CORE_DEBUG_TEXT("early", 5, 1);   // no window yet: nothing
    CP_CORE_ERROR_WIND_SETUP(1);
    CP_CORE_ERRORC("make the window", 0, nullptr);
    fileAll();
    // The length counts, not the NUL: 3 of the 6 characters are shown, followed by a carriage
    // return. As "abc" is at the very start, "early" cannot have been added.
    CP_CORE_DEBUG_TEXT("abcdef", 3, 1);
    const uint8_t bytes[2] = {0x41, 0x0A};
    CP_CORE_DEBUG(TEST_PSTR("dump"), -5, nullptr, bytes, 2);
    // The dump is in the window text at once, while its message still waits in the queue for an
    // idle pass.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);
    EXPECT_EQ(sWindowText.substr(0, 4), "abc\r");
    EXPECT_NE(sWindowText.find("41 0A"), std::string::npos) << sWindowText;
    // TearDown does not reset these handlers, so the test does it itself.
    gDUMP_HANDLERS = {};
}
