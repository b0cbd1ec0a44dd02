// A running newsroom driver for one test: its own preferences folder (so
// tests in other processes never meet its files), a hook that records
// every event and answers what the test sets, and a stand-in for the
// connections module recording the answers the driver gives.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "support/support.h"

struct MosHookCall {
    uint32_t code;
    uintptr_t a, b, c;
};

struct MosDriverWorld {
    static inline std::vector<MosHookCall> calls;
    static inline int32_t answer = MOS_ANSWER_DONE;
    static inline std::vector<std::string> replies;   // "roAck roID status", "mosAck objID rev status text", ...
    static inline std::vector<std::string> logLines;
    static inline int resolved = 0;
    // The connections module in place while the world runs: recorders only
    // (no listeners); a test may change a member or put another in place.
    static inline MOS_CLS_MODULE connections{};
    const MOS_CLS_MODULE *savedConnections = nullptr;

    std::string savedHome;
    bool hadHome = false;
    std::string home;

    static int32_t hook(const char *, const uint8_t *, uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c,
                        uintptr_t)
    {
        calls.push_back({code, a, b, c});
        return answer;
    }
    static int32_t otherHook(const char *, const uint8_t *, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    {
        return 0;
    }

    void enter()
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        SMPTE_SET_FORMAT(SMPTE_F_25);
        const char *old = getenv("XDG_CONFIG_HOME");
        hadHome = old != nullptr;
        if (hadHome) savedHome = old;
        home = TEST_TEMP_DIR("mosprefs");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        calls.clear();
        replies.clear();
        logLines.clear();
        resolved = 0;
        answer = MOS_ANSWER_DONE;
        connections = {};
        connections.resolveBlocked = [](MOS_DRIVER *) { resolved++; };
        connections.replyRoAck = [](MOS_CONNECTION *, const uint8_t *roID, const uint8_t *status) {
            replies.push_back("roAck " + STR_TEXT(roID) + " " + STR_TEXT(status));
        };
        connections.replyMosAck = [](MOS_CONNECTION *, const MOS_OBJECT *o) {
            replies.push_back("mosAck " + STR_TEXT(o->objID) + " " + std::to_string(o->objRev) + " " +
                              std::to_string(o->status) + " " + STR_TEXT(o->statusDescription));
        };
        connections.replyMosObject = [](MOS_CONNECTION *, const MOS_OBJECT *o) {
            replies.push_back("mosObj " + STR_TEXT(o->objID));
        };
        connections.log = [](MOS_CONNECTION *, const uint8_t *text) { logLines.push_back(STR_TEXT(text)); };
        savedConnections = gMOS_CLS;
        gMOS_CLS = &connections;
    }
    bool start() { return MOS_INIT(hook, 7, 0) != 0 && gMOS; }
    void leave()
    {
        MOS_KILL();
        gMOS_CLS = savedConnections;
        if (hadHome) setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        TEST_FILED_MESSAGES();
    }
};

inline std::vector<uint8_t> mosText(const char *s)
{
    std::vector<uint8_t> p(256);
    STR_C2P(s, p.data());
    return p;
}

// Runs a python3 script with one argument: what it printed, or "exit N"
// when it failed.
inline std::string mosRunPython(const std::string &script, const std::string &arg)
{
    const std::string dir = TEST_TEMP_DIR("mos-py");
    TEST_WRITE_FILE(dir + "/check.py", std::vector<uint8_t>(script.begin(), script.end()));
    FILE *out = std::fopen((dir + "/out.txt").c_str(), "w");
    if (!out) return "no output file";
    TEST_SPAWN_IO io;
    io.out = fileno(out);
    const int pid = TEST_SPAWN({"python3", dir + "/check.py", arg}, io);
    std::fclose(out);
    int status = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return "not started";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit " + std::to_string(status);
    const std::vector<uint8_t> got = TEST_READ_FILE(dir + "/out.txt");
    return std::string(got.begin(), got.end());
}

// A running driver holding the running order "RO1" ("Evening news"), and
// stories added to it.
struct MosRoModel : ::testing::Test {
    MosDriverWorld world;
    MOS_RUNNING_ORDER *ro = nullptr;
    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(world.start());
        MOS_RO_DESC desc{};
        STR_C2P("RO1", desc.roID);
        STR_C2P("Evening news", desc.roSlug);
        ro = MOS_RO_CREATE_WITH_DESC(&desc, 1, nullptr);
        ASSERT_TRUE(ro);
    }
    void TearDown() override { world.leave(); }

    // A story with items "<id>-0" ...; committed: its committed object id.
    MOS_STORY *story(const char *id, int items, const char *committed = "")
    {
        MOS_STORY *s = MOS_RO_STORY_APPEND(ro, mosText(id).data(), mosText("slug").data(), nullptr);
        for (int i = 0; s && i < items; i++) {
            const std::string itemId = std::string(id) + "-" + std::to_string(i);
            MOS_RO_STORY_ITEM_APPEND(ro, s, mosText(itemId.c_str()).data(), mosText("item").data(), nullptr, nullptr,
                                     nullptr, 0, 0);
        }
        if (s) STR_C2P(committed, s->committedObjID);
        return s;
    }
};
