// Pipes over the dummy transport and over a test transport that can lose
// its connection and stop acknowledging writes, on an injected clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
// Codes in the order `record` received them. SetUp empties the list, so a test can compare the
// whole sequence and thereby also prove that nothing extra was reported.
std::vector<uint16_t> sCodes;
CPT sNow;

uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}
// Moves the CPT that testClock hands out and the platform's clock by the same amount, so code that
// measures with either one sees the same seconds pass. Between calls the CPT stands still.
void pipeAdvance(uint32_t seconds)
{
    CPT_ADD_SECONDS(&sNow, seconds);
    PLAT_CLOCK_ADVANCE(seconds);
}
void record(CLS_PIPE *, uint16_t code, uint32_t) { sCodes.push_back(code); }

// The test link: connects at the next idle when the far end is up; a write
// is acknowledged at the next idle unless acknowledging is off.
struct Link {
    // 1 from a write until an idle acknowledges it, else 0. tWriteDone returns it as it is, so 0
    // stands for done.
    int16_t writeState;
    int16_t connectState;
    uint32_t connects;       // attempts started
};
bool sFarEndUp = true;
bool sAcking = true;
// For calls that idle inside themselves: the test cannot call pipeAdvance during a waiting write,
// so the idle has to move the time or the wait would not end.
bool sTickPerIdle = false;   // each idle moves the clock by one second

Link *linkOf(CLS_PIPE *p) { return static_cast<Link *>(p->transport); }

// The Link belongs to the pipe until tKill deletes it. It starts zeroed: no attempt under way, no
// write outstanding, no attempts counted.
int32_t tInit(CLS_PIPE *p, int32_t, uint32_t, const uint8_t *, const uint8_t *)
{
    p->transport = new Link{};
    p->maxPacket = 8192;
    return 1;
}
// Refuses an open pipe but not one that is still opening: a second call would count a second
// attempt. That is how `connects` shows whether the layer held a repeated open back.
int32_t tOpenAsync(CLS_PIPE *p)
{
    if (CLS_PIPE_IS_OPEN(p)) return 0;
    linkOf(p)->connectState = 1;
    linkOf(p)->connects++;
    p->flags |= CLS_PIPE_F_OPENING;
    return 1;
}
int32_t tIdle(CLS_PIPE *p)
{
    Link *l = linkOf(p);
    // The time moves before anything else, so it passes even on an idle that has nothing to
    // connect or acknowledge.
    if (sTickPerIdle) pipeAdvance(1);
    if (l->connectState == 1) {
        l->connectState = 0;
        if (sFarEndUp) {
            l->writeState = 0;
            // The open flag goes up before the message and the pending flag comes down after it.
            // While the message runs, the pipe is open and still shows whether this connection
            // follows a loss; the tests tell OPENED from REOPENED.
            p->flags |= CLS_PIPE_F_OPEN;
            CLS_PIPE_MSG_OPENED(p);
            p->flags &= ~CLS_PIPE_F_RECONNECT_PENDING;
        } else {
            // The attempt is over, so OPENING goes. RECONNECT_PENDING stays as it was, which
            // leaves a lost pipe due for another attempt.
            p->flags &= ~CLS_PIPE_F_OPENING;
            CLS_PIPE_STATUS(p, CLS_PIPE_S_OPEN_FAILED);
        }
    }
    if (l->writeState == 1 && sAcking) {
        l->writeState = 0;
        CLS_PIPE_STATUS(p, CLS_PIPE_S_WRITE_DONE);
    }
    return 0;
}
// A blocking open is an asynchronous one plus a single idle: tOpenAsync sets connectState to 1 and
// tIdle settles it at once, so with the far end down the open fails without waiting.
int32_t pipeTOpen(CLS_PIPE *p, CLS_ADR *a)
{
    p->address = *a;
    if (!tOpenAsync(p)) return 0;
    tIdle(p);
    return CLS_PIPE_IS_OPEN(p);
}
// Keeps none of the bytes and leaves the count alone. On a closed pipe it still answers 1 but
// marks no write as outstanding.
int32_t tWrite(CLS_PIPE *p, const void *, uint32_t *)
{
    if (CLS_PIPE_IS_OPEN(p)) linkOf(p)->writeState = 1;
    return 1;
}
int16_t tWriteDone(CLS_PIPE *p) { return CLS_PIPE_IS_OPEN(p) ? linkOf(p)->writeState : 0; }
// The far end goes away (or, local, the owner closes).
void drop(CLS_PIPE *p, bool local)
{
    // A pipe that is already closed reports nothing more, so a kill after a close or a loss adds
    // no second status.
    if (!CLS_PIPE_IS_OPEN(p)) return;
    p->flags &= ~CLS_PIPE_F_OPEN;
    // Set before the closed message, so whatever runs on that message can already tell a loss that
    // is to be mended from an owner's close.
    if ((p->flags & CLS_PIPE_F_RECONNECT) && !local) p->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    CLS_PIPE_MSG_CLOSED(p);
    linkOf(p)->writeState = 0;
}
int32_t tClose(CLS_PIPE *p)
{
    drop(p, true);
    return 1;
}
// The drop comes first because it still writes to the Link; after the delete linkOf must not be
// used.
void tKill(CLS_PIPE *p)
{
    drop(p, false);
    delete linkOf(p);
    p->transport = nullptr;
}

// The tests on this transport neither read nor count incoming data, so those entries are null.
const CLS_PIPE_TRANSPORT kTestTransport = {
    .name = "test",
    .init = tInit,
    .read = nullptr,
    .write = tWrite,
    .count = nullptr,
    .writeDone = tWriteDone,
    .open = pipeTOpen,
    .openAsync = tOpenAsync,
    .close = tClose,
    .idle = tIdle,
    .kill = tKill,
    .earInit = nullptr,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 0,
    .pending = nullptr,
    .holdRelease = nullptr,
};

struct Pipe : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        sCodes.clear();
        sFarEndUp = true;
        sAcking = true;
        sTickPerIdle = false;
        ASSERT_TRUE(CLS_INIT());
        // The table that was in place is kept in `old`, and TearDown puts it back for the tests
        // that follow in the same process.
        old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &kTestTransport);
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("server", adr.host);
        adr.port = 8039;
        adr.ip[0] = 0x0A000001;
        adr.resolved = 1;
    }
    // The pipes go while the test transport is still installed, since tKill has to free their
    // Links. The loop ends because the kill takes the pipe off `list`. The clock source goes last,
    // after the layer has ended.
    void TearDown() override
    {
        while (list) CLS_PIPE_KILL(list, &list);
        CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
        _CLS_KILL(0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
    CLS_PIPE *list = nullptr;
    const CLS_PIPE_TRANSPORT *old = nullptr;
    CLS_ADR adr;
};
using Codes = std::vector<uint16_t>;
}  // namespace

TEST_F(Pipe, DummyOpensTakesEverythingAndCloses)
{
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_DUMMY, record, 7, 0, 0);
    ASSERT_NE(p, nullptr);
    CLS_ADR none;
    CLS_ADR_INIT(&none);
    ASSERT_TRUE(CLS_PIPE_OPEN(p, &none));
    EXPECT_EQ(sCodes, Codes{CLS_PIPE_S_OPENED});
    uint32_t n = 5000;
    std::vector<uint8_t> buf(n, 1);
    EXPECT_TRUE(CLS_PIPE_WRITE(p, buf.data(), &n));
    EXPECT_EQ(n, 5000u);
    EXPECT_TRUE(CLS_PIPE_WRITE_SYNC(p, buf.data(), 10));
    // Starts at 99 so that a call which left the count untouched would not pass for an empty pipe.
    uint32_t count = 99;
    EXPECT_TRUE(CLS_PIPE_COUNT(p, &count));
    EXPECT_EQ(count, 0u);
    n = 10;
    EXPECT_TRUE(CLS_PIPE_READ(p, buf.data(), &n));
    EXPECT_EQ(n, 0u);
    CLS_PIPE_FLUSH(p);

    uint8_t text[256];
    EXPECT_TRUE(CLS_PIPE_GET_PROPERTY(p, CLS_PIPE_PROP_ADDRESS_TEXT, text));
    EXPECT_EQ(STR_TEXT(text), "Dummy");
    uint8_t any[456];
    EXPECT_FALSE(CLS_PIPE_GET_PROPERTY(p, 5, any));
    EXPECT_FALSE(CLS_PIPE_GET_PROPERTY(p, 11, any));
    // Puts 2 in the compression field by hand. The property call must shift it back down to 2, and
    // the close below must clear the field.
    p->flags |= 2u << CLS_PIPE_F_MSG_COMP_SHIFT;
    uint16_t mode = 0;
    EXPECT_TRUE(CLS_PIPE_GET_PROPERTY(p, CLS_PIPE_PROP_MSG_COMPRESSION, &mode));
    EXPECT_EQ(mode, 2);

    EXPECT_TRUE(CLS_PIPE_CLOSE(p));
    EXPECT_EQ(sCodes, (Codes{CLS_PIPE_S_OPENED, CLS_PIPE_S_CLOSED}));
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    EXPECT_EQ(p->flags & CLS_PIPE_F_MSG_COMP_MASK, 0u);   // the cleanup ran

    // Nulls answer false or nothing.
    EXPECT_FALSE(CLS_PIPE_OPEN(nullptr, &none));
    EXPECT_FALSE(CLS_PIPE_OPEN_ASYNC(p, nullptr));
    EXPECT_EQ(CLS_PIPE_WRITE_EXTENDED(nullptr, buf.data(), 1, 1, 1), 0u);
    EXPECT_FALSE(CLS_PIPE_IS_WRITE_DONE(nullptr));
    EXPECT_EQ(CLS_PIPE_IDLE(nullptr), 0);
}

TEST_F(Pipe, SerialWithCommandOptionIsADummyAndHandlesNameLivePipes)
{
    // Without the keys a serial pipe is a serial one; AppleTalk pipes are
    // not made on this system.
    CLS_PIPE *s = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_SERIAL, record, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, CLS_PIPE_KIND_SERIAL);
    CLS_PIPE_KILL(s, &list);
    EXPECT_EQ(CLS_PIPE_NEW(&list, CLS_PIPE_KIND_APPLETALK, record, 0, 0, 0), nullptr);
    // Both keys are let go before the assertion, which leaves the test when it fails and would
    // otherwise leave them held for later tests.
    _Mac_Carbon_KeyModifiers(CP_MOD_CMD | CP_MOD_OPTION);
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_SERIAL, record, 0, 0, 0);
    _Mac_Carbon_KeyModifiers(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, CLS_PIPE_KIND_DUMMY);

    // Copied out, because p may not be read once the pipe is killed.
    const uint32_t h = p->handle;
    EXPECT_NE(h, 0u);
    EXPECT_EQ(CLS_PIPE_FROM_HANDLE(h), p);
    CLS_PIPE_KILL(p, &list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(CLS_PIPE_FROM_HANDLE(h), nullptr);
    TEST_FILED_MESSAGES();
}

TEST_F(Pipe, OpenAsyncWhileOpeningStartsNothing)
{
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, record, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(CLS_PIPE_OPEN_ASYNC(p, &adr));
    // Answers true although it starts nothing: the count stays at 1, where a call passed on to
    // tOpenAsync would have made it 2.
    EXPECT_TRUE(CLS_PIPE_OPEN_ASYNC(p, &adr));
    EXPECT_EQ(linkOf(p)->connects, 1u);
    CLS_PIPE_IDLE(p);
    EXPECT_EQ(sCodes, Codes{CLS_PIPE_S_OPENED});
    // tIdle does not clear this flag when it connects, so the layer has to do it on the opened
    // message or in its idle.
    EXPECT_FALSE(p->flags & CLS_PIPE_F_OPENING);

    // The copy still holds an address marked as resolved; the empty host name alone makes both
    // kinds of open refuse.
    CLS_ADR noHost = adr;
    noHost.host[0] = 0;
    CLS_PIPE *q = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, record, 0, 0, 0);
    EXPECT_FALSE(CLS_PIPE_OPEN_ASYNC(q, &noHost));
    EXPECT_FALSE(CLS_PIPE_OPEN(q, &noHost));
}

TEST_F(Pipe, LossReconnectsAfterTenSecondsAndOwnersCloseNever)
{
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, record, 0, 0, 0);
    ASSERT_TRUE(CLS_PIPE_OPEN(p, &adr));
    p->flags |= CLS_PIPE_F_RECONNECT;
    drop(p, false);
    EXPECT_EQ(sCodes, (Codes{CLS_PIPE_S_OPENED, CLS_PIPE_S_LOST}));

    pipeAdvance(9);
    CLS_PIPE_IDLE(p);
    CLS_PIPE_IDLE(p);
    // The 1 is the first open. Two idles are run because one would start an attempt and the next
    // would finish it.
    EXPECT_EQ(linkOf(p)->connects, 1u) << "no attempt before 10 s";
    pipeAdvance(1);
    CLS_PIPE_IDLE(p);   // the reconnect step starts an attempt
    CLS_PIPE_IDLE(p);   // the link connects
    EXPECT_EQ(sCodes, (Codes{CLS_PIPE_S_OPENED, CLS_PIPE_S_LOST, CLS_PIPE_S_REOPENED}));
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(p));
    EXPECT_FALSE(p->flags & CLS_PIPE_F_RECONNECT_PENDING);

    // The far end still down at the attempt: the next one 10 s later.
    drop(p, false);
    sFarEndUp = false;
    pipeAdvance(10);
    CLS_PIPE_IDLE(p);
    CLS_PIPE_IDLE(p);
    // The attempts so far: the open, the reconnect that worked, and this one, which fails in the
    // second idle.
    EXPECT_EQ(linkOf(p)->connects, 3u);
    sFarEndUp = true;
    pipeAdvance(10);
    CLS_PIPE_IDLE(p);
    CLS_PIPE_IDLE(p);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(p));

    // An owner's close: status 4, no reconnect, and the wish is kept.
    sCodes.clear();
    EXPECT_TRUE(CLS_PIPE_CLOSE(p));
    EXPECT_EQ(sCodes, Codes{CLS_PIPE_S_CLOSED});
    EXPECT_TRUE(p->flags & CLS_PIPE_F_RECONNECT);
    // Three times the reconnect interval, so a pending reconnect would have shown itself.
    pipeAdvance(30);
    CLS_PIPE_IDLE(p);
    CLS_PIPE_IDLE(p);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    EXPECT_EQ(sCodes, Codes{CLS_PIPE_S_CLOSED});
}

TEST_F(Pipe, UnacknowledgedWaitingWriteTimesOutAndBlocksUntilReconnect)
{
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_TCPIP, record, 0, 0, 0);
    ASSERT_TRUE(CLS_PIPE_OPEN(p, &adr));
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(CLS_PIPE_WRITE_EXTENDED(p, data, 4, 1, 3), 4u);   // acknowledged

    sAcking = false;
    // Every idle inside the waiting call is now one second, so the wait runs out after a few idles
    // and 0 bytes are reported.
    sTickPerIdle = true;
    EXPECT_EQ(CLS_PIPE_WRITE_EXTENDED(p, data, 4, 1, 3), 0u);
    sTickPerIdle = false;
    uint32_t n = 4;
    // The timed-out write is still outstanding, so the next one is refused and its count set to 0,
    // the number of bytes taken.
    EXPECT_FALSE(CLS_PIPE_WRITE(p, data, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(CLS_PIPE_IS_WRITE_DONE(p));

    // A new connection resets the transport.
    sAcking = true;
    // The wish has to be set before the drop, which looks at it to mark the reconnect as pending.
    p->flags |= CLS_PIPE_F_RECONNECT;
    drop(p, false);
    pipeAdvance(10);
    CLS_PIPE_IDLE(p);
    CLS_PIPE_IDLE(p);
    ASSERT_TRUE(CLS_PIPE_IS_OPEN(p));
    n = 4;
    EXPECT_TRUE(CLS_PIPE_WRITE(p, data, &n));
    EXPECT_EQ(n, 4u);
}

TEST_F(Pipe, DataChainEntriesComeAndGo)
{
    CLS_PIPE *p = CLS_PIPE_NEW(&list, CLS_PIPE_KIND_DUMMY, record, 0, 0, 0);
    auto f = [](uintptr_t, uint32_t, void *, uint32_t, CLS_PIPE *) -> int32_t { return 0; };
    auto g = [](uintptr_t, uint32_t, void *, uint32_t, CLS_PIPE *) -> int32_t { return 1; };
    ASSERT_TRUE(CLS_PIPE_INSTALL_DATA_CHAIN(p, f, 1, 0));
    ASSERT_TRUE(CLS_PIPE_INSTALL_DATA_CHAIN(p, g, 2, 1));
    ASSERT_TRUE(CLS_PIPE_INSTALL_DATA_CHAIN(p, f, 3, 0));
    // An entry is found by function and user value together. f is in twice, with 1 and 3; taking
    // out the 3 leaves f with 1 and g with 2.
    CLS_PIPE_UNINSTALL_DATA_CHAIN(p, f, 3);
    ASSERT_EQ(p->chainCount, 2u);
    EXPECT_EQ(p->chain[1].function, static_cast<CLS_PIPE_DATAPROC>(g));
    EXPECT_EQ(p->chain[1].skip, 1);
    CLS_PIPE_UNINSTALL_DATA_CHAIN(p, g, 9);   // no such entry
    EXPECT_EQ(p->chainCount, 2u);
}

// What a test leaves of the layer goes with the process reset, before the
// core is made anew: no hook number of the old core is unregistered in the
// new one, where it may name a hook of the next test.
TEST(CommReset, TheLayerEndsBeforeTheCoreIsMadeAnew)
{
    TEST_RESET_CORE();
    _CP_CORE_CREATE();
    ASSERT_TRUE(CLS_TCPIP_AVAILABLE());   // the layer's and the network engine's hooks
    TEST_RESET_PROCESS();
    EXPECT_EQ(gCLS, nullptr);
    _CP_CORE_CREATE();
    // Static because the hook is a lambda without captures. It is set to 0 separately so that a
    // repeated run in one process starts afresh.
    static uint32_t calls;
    calls = 0;
    static const uint8_t kName[] = "\004Test";
    ASSERT_TRUE(CP_CORE_HOOK_REGISTER_EXTENDED([](uint32_t) { calls++; }, 0, CP_HOOK_FOREGROUND, kName, 1));
    // The layer is already gone here, so this second end must leave the new core's hooks alone;
    // the count of 1 below shows that the test's hook still ran.
    _CLS_KILL(0);
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    EXPECT_EQ(calls, 1u) << "the layer's end took the test's hook";
}
