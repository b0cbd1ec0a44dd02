// A station registering with a real access-manager server: keld with the
// access bit on a loopback port chosen at run time, and this test process
// as the workstation's link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/acmkeys.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/imc.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/record.h"
#include "keld_child.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

KELDACM_CLIENT_INFO gInfo;
bool gLoggedOn;
int gLogons;

struct AcmLink : ::testing::Test {
    void SetUp() override
    {
        dir = TEST_TEMP_DIR("acmlink");
        port = KELD_TEST_FREE_PORT();
        startServer();
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        _KELD_APPL_UNREGISTER();
        gKELD_APPL_ACM.clientData = KELDACM_CLIENT_DATA;
        gKELD_APPL_ACM.clientStatus = KELDACM_CLIENT_STATUS;
        gKELD_APPL_CLM.getCurrent = []() -> void * { return gLoggedOn ? &gInfo : nullptr; };
        gKELD_APPL_CLM.getCurrentInfo = []() -> KELDACM_CLIENT_INFO * { return gLoggedOn ? &gInfo : nullptr; };
        gKELD_APPL_CLM.logon = [](int32_t) { gLogons++; };
        // Remote cursors on the same connection.
        NTM_CLS_INSTALL();
        gKELD_APPL_NTM.clientData = NTM_CLS_CLIENT_DATA;
        gKELD_APPL_NTM.clientStatus = NTM_CLS_CLIENT_STATUS;
        gInfo = {};
        gLoggedOn = false;
        gLogons = 0;
        ASSERT_TRUE(CLS_INIT());
    }
    void TearDown() override
    {
        _KELDACM_LINK_RESET();
        _KELDACM_IMC_RESET();
        _CLS_KILL(0);
        for (pid_t p : children) KELD_TEST_STOP(p);
        _KELD_APPL_UNREGISTER();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    // The first start may move the server to another port; a start again
    // keeps it where the station was registered.
    void startServer()
    {
        const bool first = server < 0;
        KELD_TEST_WRITE_SETUP(dir + "/server", port);
        server = KELD_TEST_START_SERVER(dir + "/server", dir + "/server.err", {"--mask", "16"}, port, first);
        if (server > 0) children.push_back(server);
        ASSERT_GT(server, 0) << "the server does not listen";
    }
    std::string adminPassword() { return KELD_TEST_ADMIN_PASSWORD(dir + "/server"); }
    // Registers this station with the server at `to`.
    void registerAt(uint16_t to) { KELD_TEST_REGISTER_STATION(dir + "/station", to); }
    bool pump(const std::function<bool()> &done, double seconds)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            KELDACM_APPL_IDLE();
            _OT_IDLE(0);
            _CLS_WAIT(5);
        }
        return true;
    }
    bool registered(double seconds = 20)
    {
        return pump([] { return KELDACM_APPL_CONTEXT_GET()->applId != 0; }, seconds);
    }
    // The Administrator logs this station on.
    bool logOn()
    {
        return verify("Administrator", adminPassword()) == KELDACM_USER_ADMIN && KELDACM_CLIENT_REGISTER(&gInfo) != 0;
    }
    uint32_t verify(const char *name, const std::string &password)
    {
        uint8_t n[256], p[256];
        STR_C2P(name, n);
        STR_C2P(password.c_str(), p);
        return KELDACM_CLIENT_VERIFY(&gInfo, n, p, 0);
    }
    std::string dir;
    uint16_t port = 0;
    pid_t server = -1;
    std::vector<pid_t> children;
};
}  // namespace

TEST_F(AcmLink, RegistersProvesTheUserAndRegistersOnlyThatUser)
{
    // A registration answer of 195 bytes is ignored and schedules nothing.
    void *odd = MEM_NEW_PTR(195, MEM_F_ALLOC | MEM_F_CLEAR);
    static_cast<uint8_t *>(odd)[195 - 1] = KELDACM_ACCEPTED;
    EXPECT_EQ(KELDACM_CLIENT_DATA(nullptr, KELDACM_MSG_APPL_ANSWER, odd, 195, nullptr), 1);
    EXPECT_EQ(gKELDDIDLOGON, 0);
    EXPECT_EQ(KELDACM_APPL_CONTEXT_GET()->applId, 0u);

    registerAt(port);
    ASSERT_TRUE(registered()) << "no registration answer";
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    EXPECT_EQ(ctx->settings.accepted, KELDACM_ACCEPTED);
    EXPECT_EQ(ctx->conn[KELDACM_CONN_CONTENT], gKELDACM_CLIENT);
    EXPECT_EQ(gKELDDIDLOGON, 1);   // the logon is scheduled once

    // Nothing of the access base is served before a logon: no memberships
    // for the thing-access lookup, not even a cursor on the groups.
    EXPECT_EQ(gKELD_ACM_THING_ACCESS_USER2GROUP_CURS, nullptr);
    EXPECT_EQ(NTM_CURS_NEW(KELDACM_BASE_ID, CP_FOURCC("GRUP"), 0, gKELDACM_CLIENT, nullptr, 0), nullptr);

    // Wrong and unknown look the same; the empty password never logs on.
    const std::string password = adminPassword();
    ASSERT_EQ(password.size(), 20u);
    EXPECT_EQ(verify("Administrator", password + "x"), 0u);
    EXPECT_EQ(verify("Nobody", password), 0u);
    EXPECT_EQ(verify("Administrator", ""), 0u);
    EXPECT_EQ(verify("Super User", password), 0u);   // off until the site sets it
    // 3303 for a user this pipe did not prove is refused.
    gInfo.userId = 5;
    EXPECT_EQ(KELDACM_CLIENT_REGISTER(&gInfo), 0u);

    ASSERT_EQ(verify("administrator", password), KELDACM_USER_ADMIN);
    EXPECT_EQ(gInfo.rights[KELDACM_RIGHTS_ADMIN_WORD] & KELDACM_RIGHTS_ADMIN_BIT, KELDACM_RIGHTS_ADMIN_BIT);
    const uint32_t id = KELDACM_CLIENT_REGISTER(&gInfo);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(gInfo.clientId, id);
    EXPECT_EQ(gInfo.conn[KELDACM_CONN_ACCESS], gKELDACM_CLIENT->handle);
    // Logged on: the lookup reads the server's memberships through its
    // remote cursor; the key table is never served.
    ASSERT_TRUE(pump([] {
        const NTM_CURS *c = gKELD_ACM_THING_ACCESS_USER2GROUP_CURS;
        return c && NTM_CURS_RECORD_COUNT(c, 0) == 1;
    }, 20)) << "the memberships did not arrive";
    EXPECT_EQ(NTM_CURS_NEW(KELDACM_BASE_ID, KELDACM_KEY_TABLE_ID, 0, gKELDACM_CLIENT, nullptr, 0), nullptr);

    // Container-file registrations are answered whatever their size; a
    // server without the content engine registers none: 0.
    for (uint32_t size : {484u, 486u}) {
        std::vector<uint8_t> payload(size);
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *reply = CLS_CLIENT_SYNC_RETRIEVE(gKELDACM_CLIENT, KELDACM_MSG_CONT_FILE_EXT, payload.data(), size,
                                               KELDACM_MSG_CONT_FILE_ANSWER, KELDACM_MSG_CONT_FILE_ANSWER, &timedOut,
                                               &type);
        ASSERT_NE(reply, nullptr) << size;
        EXPECT_EQ(CORE_GET_BE32(static_cast<uint8_t *>(reply)), 0u);
        MEM_DISPOSE_PTR(&reply);
    }

    // The guest needs no password and stays browse-only.
    KELDACM_CLIENT_INFO guest{};
    EXPECT_EQ(KELDACM_CLIENT_VERIFY(&guest, TEST_PSTR("whoever"), TEST_PSTR(""), 1), KELDACM_USER_GUEST);
    EXPECT_EQ(guest.rights[0], KELDACM_GUEST_RIGHTS);
    EXPECT_EQ(guest.rights[1], 0u);
    EXPECT_GT(KELDACM_CLIENT_REGISTER(&guest), id);
    EXPECT_TRUE(KELDACM_CLIENT_UNREGISTER(&guest, guest.clientId));
}

// The connection comes back after the server restarts: the station
// registers again and proves and registers its logged-on client again.
TEST_F(AcmLink, ReopenRegistersTheLoggedOnClientAgain)
{
    registerAt(port);
    ASSERT_TRUE(registered());
    ASSERT_EQ(verify("Administrator", adminPassword()), KELDACM_USER_ADMIN);
    ASSERT_NE(KELDACM_CLIENT_REGISTER(&gInfo), 0u);
    gLoggedOn = true;

    ASSERT_NE(KELD_TEST_STOP(server), -1);
    children.clear();
    ASSERT_TRUE(pump([] { return KELDACM_APPL_CONTEXT_GET()->applId == 0; }, 20)) << "the loss went unnoticed";
    startServer();
    KELD_TEST_CLOCK_AHEAD(CLS_RECONNECT_SECONDS);   // the reconnect is due
    gInfo.clientId = 0xDEAD;
    ASSERT_TRUE(registered(40)) << "no registration after the server came back";
    EXPECT_NE(gInfo.clientId, 0xDEADu);
    EXPECT_NE(gInfo.clientId, 0u);
}

// A station's first attempt while nothing listens is retried every 5 s.
TEST_F(AcmLink, RetriesUntilTheServerAnswers)
{
    const uint16_t later = KELD_TEST_FREE_PORT();
    registerAt(later);
    EXPECT_FALSE(pump([] { return KELDACM_APPL_CONTEXT_GET()->applId != 0; }, 1));
    // A relay that starts late stands for the server coming up.
    const std::string capture = dir + "/capture.bin";
    TEST_SPAWN_IO io;
    io.ownGroup = true;
    io.errFile = dir + "/relay.err";
    io.out = open((dir + "/relay.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(io.out, 0);
    const pid_t relay = TEST_SPAWN({"/usr/bin/python3", KELD_SOURCE_DIR "/tests/app/tcp_capture.py",
                                    std::to_string(later), std::to_string(port), capture},
                                   io);
    close(io.out);
    ASSERT_GT(relay, 0);
    children.push_back(relay);
    // Once the relay says it listens, the next try is due on the test's
    // clock. (A probe binding the port meanwhile would take it from the
    // relay's own bind.)
    const auto text = [&](const char *name) {
        const auto b = TEST_READ_FILE(dir + name);
        return std::string(b.begin(), b.end());
    };
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return text("/relay.out").find("ready") != std::string::npos; }, 30))
        << text("/relay.err");
    KELD_TEST_CLOCK_AHEAD(CLS_RECONNECT_SECONDS);
    ASSERT_TRUE(registered(30));

    // Through the relay: the logon carries neither the password nor the
    // stored keys.
    const std::string password = adminPassword();
    ASSERT_EQ(verify("Administrator", password), KELDACM_USER_ADMIN);
    ASSERT_NE(KELDACM_CLIENT_REGISTER(&gInfo), 0u);
    const auto wire = TEST_READ_FILE(capture);
    const std::string name = "Administrator";
    EXPECT_NE(std::search(wire.begin(), wire.end(), name.begin(), name.end()), wire.end()) << "nothing captured";
    EXPECT_EQ(std::search(wire.begin(), wire.end(), password.begin(), password.end()), wire.end());
    // The server's keys, read from its access base once it has ended.
    ASSERT_EQ(KELD_TEST_STOP(server), 0);
    std::erase(children, server);
    // Its one key row: the header and its fill byte, then the key record.
    const auto file = TEST_READ_FILE(dir + "/server/KELD Modules/ACM/ACM DB/Keys/Keys.dat");
    constexpr uint32_t kRow = NTM_HEADER_SIZE + 1 + sizeof(KELDACM_KEY) + 1;
    const uint64_t at = NTM_DISK_SLOT_OFFSET(kRow, 0) + NTM_HEADER_SIZE + 1;
    ASSERT_GE(file.size(), at + sizeof(KELDACM_KEY));
    KELDACM_KEY key;
    memcpy(&key, file.data() + at, sizeof key);
    EXPECT_EQ(CORE_GET_BE32(file.data() + at), KELDACM_USER_ADMIN);
    for (const uint8_t *secret : {key.storedKey, key.serverKey})
        EXPECT_EQ(std::search(wire.begin(), wire.end(), secret, secret + KELDACM_KEY_SIZE), wire.end());
}

// The backup address is tried once per run of failures.
TEST_F(AcmLink, BackupAddressOncePerRunOfFailures)
{
    registerAt(KELD_TEST_FREE_PORT());
    ASSERT_NE(gKELDACM_CLIENT, nullptr);
    CLS_PIPE *pipe = gKELDACM_CLIENT->pipe;
    ASSERT_NE(pipe, nullptr);
    struct Step { int32_t code; bool backupNow; };
    const uint32_t backup = 0x7F000002;
    const Step steps[] = {{KELD_PIPE_FAILED, true}, {KELD_PIPE_FAILED, false}, {KELD_PIPE_OPENED, false},
                          {KELD_PIPE_FAILED, true}};
    _KELDACM_LINK_ADDRESS()->ip[1] = backup;
    for (const Step &s : steps) {
        pipe->address.ip[0] = 0x7F000001;
        KELDACM_CLIENT_STATUS(pipe, s.code);
        EXPECT_EQ(pipe->address.ip[0] == backup, s.backupNow) << s.code;
        if (s.code == KELD_PIPE_FAILED) {
            EXPECT_TRUE(pipe->flags & CLS_PIPE_F_RECONNECT_PENDING);
        }
    }
    pipe->flags &= ~CLS_PIPE_F_RECONNECT_PENDING;
}

namespace {
std::vector<int64_t> gBusReplies;
void busReply(uint32_t code, void *, uint32_t size, uintptr_t, int32_t, int32_t last)
{
    gBusReplies.push_back(int64_t(int32_t(code)) * 100 + size * 10 + last);
}
}  // namespace

// Requests no hook here takes travel to the server: 'macm' answers, an
// unknown module comes back, and that and a lost connection answer -1 once.
TEST_F(AcmLink, BusRequestsTravelToTheServerAndBack)
{
    registerAt(port);
    ASSERT_TRUE(registered());
    ASSERT_TRUE(logOn());
    gBusReplies.clear();
    std::vector<uint8_t> entry(KELDACM_EXT_ENTRY_SIZE);
    entry[0] = KELDACM_EXT_KIND_ACCEPTED;
    STR_C2P("Gateway", entry.data() + 1);
    EXPECT_EQ(KELDACM_IMC_SEND(KELDACM_IMC_ID, KELDACM_IMC_EXT_REGISTER, entry.data(), uint32_t(entry.size()), busReply,
                               0, KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(gBusReplies, (std::vector<int64_t>{int64_t(KELDACM_IMC_EXT_ACCEPTED) * 100 + 1}));
    entry[0] = 2;
    EXPECT_EQ(KELDACM_IMC_SEND(KELDACM_IMC_ID, KELDACM_IMC_EXT_REGISTER, entry.data(), uint32_t(entry.size()), busReply,
                               0, KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(gBusReplies.back(), int64_t(KELDACM_IMC_EXT_REFUSED) * 100 + 1);
    // Nobody serves it: sent back, the waiting sender gets 0 and its reply
    // hook hears -1 once, as of a lost message.
    gBusReplies.clear();
    EXPECT_EQ(KELDACM_IMC_SEND(0x6D787878, 5, nullptr, 0, busReply, 0, KELDACM_IMC_F_WAIT), 0);
    EXPECT_EQ(gBusReplies, (std::vector<int64_t>{-100 + 1}));
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
    gBusReplies.clear();

    // The server stops answering, then goes: the message hears -1 once.
    kill(server, SIGSTOP);
    EXPECT_EQ(KELDACM_IMC_SEND(KELDACM_IMC_ID, KELDACM_IMC_EXT_REGISTER, entry.data(), uint32_t(entry.size()), busReply,
                               0, 0),
              1);
    pump([] { return false; }, 0.3);
    kill(server, SIGKILL);
    kill(server, SIGCONT);
    ASSERT_TRUE(pump([] { return !gBusReplies.empty(); }, 20));
    pump([] { return false; }, 0.3);
    EXPECT_EQ(gBusReplies, (std::vector<int64_t>{-100 + 1}));
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
}

namespace {
// A second station, made by hand: it registers, announces 'mbbb' and
// answers its requests in three parts: code 78 "ok", code 79 "k", and the
// last, code 80 "!".
std::vector<uint32_t> gSecondSaw;
CLS_CLIENT *gSecond;
void secondData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    gSecondSaw.push_back(type);
    if (type == KELDACM_MSG_REMOTE_REQUEST && size >= KELDACM_IMC_HEADER_SIZE) {
        const auto *b = static_cast<const uint8_t *>(data);
        EXPECT_EQ(CORE_GET_BE32(b + 12), 77u);
        EXPECT_EQ(memcmp(b + KELDACM_IMC_HEADER_SIZE, "hi", 2), 0);
        const struct { uint32_t code; const char *text; uint8_t last; } parts[] = {
            {78, "ok", 0}, {79, "k", 0}, {80, "!", 1}};
        for (const auto &part : parts) {
            const uint32_t n = uint32_t(strlen(part.text));
            uint8_t reply[KELDACM_IMC_REPLY_HEADER + 2] = {};
            CORE_PUT_BE32(reply, part.code);
            CORE_PUT_BE32(reply + 4, n);
            memcpy(reply + 8, b + 20, 4);   // the server's unique id
            CORE_PUT_BE16(reply + 12, KELDACM_IMC_NATIVE);
            reply[15] = part.last;
            memcpy(reply + KELDACM_IMC_REPLY_HEADER, part.text, n);
            CLS_CLIENT_SEND(gSecond, reply, KELDACM_MSG_REMOTE_REPLY, KELDACM_IMC_REPLY_HEADER + n);
        }
    }
    MEM_DISPOSE_PTR(&data);
}
}  // namespace

// A request no hook of this station nor of the server takes reaches the
// module another station announced, and its answer comes back.
TEST_F(AcmLink, RequestsReachTheModuleAnotherStationAnnounced)
{
    registerAt(port);
    ASSERT_TRUE(registered());
    ASSERT_TRUE(logOn());
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", adr.host);
    adr.port = int16_t(port);
    gSecondSaw.clear();
    gSecond = CLS_CLIENT_INIT(secondData, nullptr, nullptr, 0);
    ASSERT_TRUE(CLS_CLIENT_OPEN(gSecond, &adr));
    KELDACM_APPL_INFO info{};
    info.mask = KELD_MOD_CLIENT_UI;
    KELDACM_APPL_INFO_SWIXEL(&info);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *answer = CLS_CLIENT_SYNC_RETRIEVE(gSecond, KELDACM_MSG_APPL_REGISTER, &info, sizeof info,
                                            KELDACM_MSG_APPL_ANSWER, KELDACM_MSG_APPL_ANSWER, &timedOut, &type);
    ASSERT_NE(answer, nullptr);
    MEM_DISPOSE_PTR(&answer);
    // A station serves a module only once a user proved his password on it.
    ASSERT_EQ(KELD_TEST_PROVE(gSecond, "Administrator", adminPassword()), KELDACM_USER_ADMIN);
    // The render manager, which this server (access only) does not run,
    // runs on the other station.
    KELDACM_IMC_MODULE e{};
    e.module = KELD_IMC_ID_PROXY;
    e.hook = 1;
    e.announce = 1;
    KELDACM_IMC_MODULE_SWIXEL(&e);
    ASSERT_TRUE(CLS_CLIENT_SEND(gSecond, &e, KELDACM_MSG_MODULE_ANNOUNCE, sizeof e));
    // A second announcement of a module the server serves itself is refused.
    KELDACM_IMC_MODULE mine{};
    mine.module = KELDACM_IMC_ID;
    mine.hook = 1;
    KELDACM_IMC_MODULE_SWIXEL(&mine);
    ASSERT_TRUE(CLS_CLIENT_SEND(gSecond, &mine, KELDACM_MSG_MODULE_ANNOUNCE, sizeof mine));
    auto both = [&](const std::function<bool()> &done, double seconds) {
        return pump([&] {
            CLS_CLIENT_IDLE(gSecond);
            return done();
        }, seconds);
    };
    both([] { return false; }, 0.5);   // the announcements arrive

    gBusReplies.clear();
    EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, 77, "hi", 2, busReply, 0, 0), 1);
    ASSERT_TRUE(both([] { return gBusReplies.size() >= 3; }, 20)) << "no answer through the other station";
    both([] { return false; }, 0.2);   // nothing follows the last part
    EXPECT_EQ(gBusReplies, (std::vector<int64_t>{78 * 100 + 2 * 10, 79 * 100 + 10, 80 * 100 + 10 + 1}));
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
    // 'macm' still answers from the server itself.
    std::vector<uint8_t> ext(KELDACM_EXT_ENTRY_SIZE);
    ext[0] = 2;
    gBusReplies.clear();
    EXPECT_EQ(KELDACM_IMC_SEND(KELDACM_IMC_ID, KELDACM_IMC_EXT_REGISTER, ext.data(), uint32_t(ext.size()), busReply, 0,
                               0),
              1);
    ASSERT_TRUE(both([] { return !gBusReplies.empty(); }, 20));
    EXPECT_EQ(gBusReplies.back(), int64_t(KELDACM_IMC_EXT_REFUSED) * 100 + 1);
    CLS_CLIENT_KILL(gSecond);
    gSecond = nullptr;
}
