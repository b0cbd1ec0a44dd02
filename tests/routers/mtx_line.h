// mtx_line.h -- what the make tests share: a router of a make on a
// pseudo-terminal line, a table of steps (crosspoints set, ticks moved,
// what went on the wire, what the router answers, what the owner heard)
// and the simulator that answers the make as its router would.
#pragma once
#include <poll.h>

#include <cstring>
#include <functional>
#include <map>

#include "comm/serpipe.h"
#include "core/shell.h"
#include "routers/mtx_world.h"
#include "support/pty.h"

namespace mtx_test {

// The bytes of a hexadecimal text ("01 8A").
inline std::string unhexed(const char *text)
{
    std::string s;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        s += char(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return s;
}

inline uint8_t byteSum(const std::string &s, size_t from, size_t to)
{
    uint8_t sum = 0;
    for (size_t i = from; i < to && i < s.size(); i++) sum = uint8_t(sum + uint8_t(s[i]));
    return sum;
}

// A simulator: the make's bytes of one step in, the router's answer out.
using Sim = std::function<std::string(const std::string &)>;

// One step of a case.
struct Step {
    char kind;   // 'X' cross, 'D' set-cross straight to the make, 'T' ticks then a step,
                 // 'W' what went on the wire (answered by the simulator), 'Q' the same unanswered,
                 // 'w' and 'q' the same as text, 'R' the router sends the text unasked ('r' hex),
                 // 'H' what the owner heard, 'M' a message filed since the last 'M' or 'N' holds
                 // the text, 'N' none does, 'F' the clock moved by frames then a step
    int d = 0, s = 0, l = 0, answer = 1;
    const char *text = "";
};
inline Step X(int d, int s, int l, int answer = 1) { return {'X', d, s, l, answer, ""}; }
inline Step D(int d, int s, int l, int answer) { return {'D', d, s, l, answer, ""}; }
inline Step T(int ticks) { return {'T', ticks, 0, 0, 0, ""}; }
inline Step W(const char *hex) { return {'W', 0, 0, 0, 0, hex}; }
inline Step Q(const char *hex) { return {'Q', 0, 0, 0, 0, hex}; }
inline Step H(const char *heard) { return {'H', 0, 0, 0, 0, heard}; }
inline Step Wt(const char *text) { return {'w', 0, 0, 0, 0, text}; }
inline Step Qt(const char *text) { return {'q', 0, 0, 0, 0, text}; }
inline Step R(const char *text) { return {'R', 0, 0, 0, 0, text}; }
inline Step Rh(const char *hex) { return {'r', 0, 0, 0, 0, hex}; }
inline Step M(const char *text) { return {'M', 0, 0, 0, 0, text}; }
inline Step N(const char *text) { return {'N', 0, 0, 0, 0, text}; }
inline Step F(int frames) { return {'F', frames, 0, 0, 0, ""}; }

struct MakeCase {
    const char *what;
    uint32_t type;
    std::function<void(MTX_PREFS &)> prefs;
    Sim sim;
    std::vector<Step> steps;
    int breaks;   // serial breaks the connection sent
};

// The connection's transport with its breaks counted.
inline int gBreaks = 0;
inline C_TRANSPORT gCounting;

// A router test's lines: a fresh core, the ports, the settings folder (its
// names and preference files) and the test's clock; linesDown after the
// router is gone.
struct ROUTER_LINES : TEST_PTY_PORTS {
    void linesUp(const char *tag)
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR(tag));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        startClock();
    }
    void linesDown()
    {
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        stopClock();
    }
};

struct MtxMakes : ::testing::Test, ROUTER_LINES {
    void SetUp() override
    {
        linesUp("routers-makes");
        gHeard.clear();
    }
    void TearDown() override
    {
        MTX_DISPOSE(&router);
        linesDown();
    }
    // A router of the type on a new line ttyR<n>.
    void open(const MakeCase &c, int n)
    {
        const std::string name = "ttyR" + std::to_string(n);
        line = &port(name);
        ASSERT_TRUE(C_INIT());
        C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(TEST_PSTR(name.c_str())));
        ASSERT_NE(con, nullptr);
        gBreaks = 0;
        gHeard.clear();
        MTX_PREFS p = prefsOf(c.type, 2);
        p.connection = serialTo(name.c_str());
        if (c.prefs) c.prefs(p);
        router = MTX_NEW(nullptr, &p, 0, heardHook, 0);
        ASSERT_NE(router, nullptr);
        ASSERT_TRUE(CLS_PIPE_IS_OPEN(router->pipe));
        // The connection's transport as opened, its breaks counted.
        this->con = con;
        gCounting = *con->ops;
        gCounting.sendBreak = [](C_CON *, uint32_t) -> int32_t { return ++gBreaks, 1; };
        con->ops = &gCounting;
    }
    int fd() { return static_cast<CLS_PIPE_CMTB *>(router->pipe->transport)->con->fd; }
    // The router reads what the simulator sent, all of it.
    void take(size_t n)
    {
        size_t seen = 0;
        const double end = PLAT_SECONDS() + 5;
        while (seen < n && PLAT_SECONDS() < end) {
            pollfd p{fd(), POLLIN, 0};
            poll(&p, 1, 20);
            uint32_t waiting = 0;
            while (CLS_PIPE_COUNT(router->pipe, &waiting) && waiting) {
                seen += std::min<uint32_t>(waiting, MTX_READ_MAX);
                MTX_IDLE(router);
            }
        }
        EXPECT_EQ(seen, n);
    }
    void run(const MakeCase &c, Sim sim)
    {
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step &s = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " " << s.kind << " " << s.text);
            if (s.kind == 'X') {
                EXPECT_EQ(MTX_SET_CROSS(router, uint16_t(s.d), uint16_t(s.s), uint16_t(s.l), 0), s.answer);
            } else if (s.kind == 'D') {
                EXPECT_EQ(int(_MTX_DRVR_CALL(router, MTX_SEL_SET_CROSS, uintptr_t(s.s), uintptr_t(s.d), uintptr_t(s.l),
                                             0, 0)),
                          s.answer);
            } else if (s.kind == 'T') {
                advance(uint32_t(s.d));
                MTX_IDLE(router);
            } else if (s.kind == 'W' || s.kind == 'Q' || s.kind == 'w' || s.kind == 'q') {
                const bool text = s.kind == 'w' || s.kind == 'q';
                const std::string want = text ? std::string(s.text) : unhexed(s.text);
                const std::string got = want.empty() ? line->readNow() : line->readAll(5, want.size());
                if (text) EXPECT_EQ(got, want);
                else EXPECT_EQ(hex(got), hex(want));
                const std::string reply = (s.kind == 'W' || s.kind == 'w') && sim ? sim(got) : "";
                if (!reply.empty()) {
                    line->send(reply);
                    take(reply.size());
                }
            } else if (s.kind == 'R' || s.kind == 'r') {
                const std::string t = s.kind == 'r' ? unhexed(s.text) : std::string(s.text);
                line->send(t);
                take(t.size());
            } else if (s.kind == 'M' || s.kind == 'N') {
                const std::string log = TEST_FILED_MESSAGES();
                EXPECT_EQ(log.find(s.text) != std::string::npos, s.kind == 'M') << log;
            } else if (s.kind == 'F') {
                CPT_ADD_FRAMES(&gNow, uint32_t(s.d));
                MTX_IDLE(router);
            } else {
                EXPECT_EQ(heard(), s.text);
            }
        }
        EXPECT_EQ(line->readNow(), "") << "nothing more on the wire";
    }
    void closeRouter()
    {
        MTX_DISPOSE(&router);
        _C_KILL(0);
        _CLS_KILL(0);
    }
    // Every case on a line of its own; `lines` the line settings a make
    // leaves on its connection, by type.
    template <size_t N> void runAll(const MakeCase (&cases)[N], const std::map<uint32_t, std::string> &lines)
    {
        int n = 0;
        for (const MakeCase &c : cases) {
            SCOPED_TRACE(c.what);
            open(c, n++);
            if (HasFatalFailure()) return;
            if (lines.count(c.type)) {
                EXPECT_EQ(lineSettings(), lines.at(c.type));
            }
            run(c, c.sim);
            EXPECT_EQ(gBreaks, c.breaks);
            closeRouter();
        }
    }
    // The router's replies sent one by one (how 0), byte by byte (1) or
    // joined in one write (2), each read whole.
    void feed(const std::vector<std::string> &replies, int how)
    {
        std::string all;
        for (const std::string &r : replies) all += r;
        const std::vector<std::string> parts =
            how == 0 ? replies : how == 1 ? std::vector<std::string>(all.size()) : std::vector<std::string>{all};
        for (size_t i = 0; i < parts.size(); i++) {
            const std::string part = how == 1 ? all.substr(i, 1) : parts[i];
            line->send(part);
            take(part.size());
        }
    }
    // The line settings the make left on its connection.
    std::string lineSettings() const
    {
        char t[128];
        snprintf(t, sizeof t, "baud %d, bits %d, parity %d, stop %d, flow %d, packet %d", con->line.baud,
                 con->line.dataBits, con->line.parity, con->line.stopBits, con->line.flow, con->bufferSize);
        return t;
    }
    TEST_PTY_LINE *line = nullptr;
    MTX_ROUTER *router = nullptr;
    C_CON *con = nullptr;
};

}  // namespace mtx_test
