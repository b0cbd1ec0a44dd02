// The render manager's engine in a real server (keld --mask 0xB1) and this
// process a workstation: the set-up, the format list and the render base's
// rows by who sends them, and "PRM Setup" as the settings command reads it.
#include <sys/stat.h>

#include <memory>

#include "app/acmeng.h"
#include "app/acmrows.h"
#include "content/content_server.h"
#include "core/shell.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "render/prm_fixture.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmrec.h"
#include "render/render.h"

namespace {

using Answer = prm_test::FinalAnswer;
// The reply routine that ask hands to each send, together with the address of the Answer it fills.
constexpr auto keep = prm_test::keepFinal;

std::vector<uint8_t> setupWithChunk(uint32_t chunk, size_t size = KELD_PRM_SETUP_SIZE)
{
    // The record is built at full size and cut afterwards, so the chunk always fits when it is
    // written. A size one byte short gives a record with a valid chunk but the wrong length.
    std::vector<uint8_t> b(KELD_PRM_SETUP_SIZE, 0);
    CORE_PUT_BE32(&b[offsetof(KELD_PRM_SETUP, chunkSeconds)], chunk);
    b.resize(size);
    return b;
}

uint32_t chunkOf(const Answer &a)
{
    // An answer of any other length, such as an empty one, reads as 0 instead of being read past
    // its end.
    return a.data.size() == KELD_PRM_SETUP_SIZE ? CORE_GET_BE32(&a.data[offsetof(KELD_PRM_SETUP, chunkSeconds)]) : 0;
}

// A test first brings up the server and logs on, then works in two ways: ask sends a request to
// the render module and waits for the reply, and write inserts a row through a database cursor.
// Both go over this station's connection, so the server judges them by the user logged on.
struct PrmServer : ContentServer {
    void TearDown() override
    {
        // The hook table is global to the process and would otherwise carry over into the next
        // test.
        gKELD_APPL_RENDER = {};
        ContentServer::TearDown();
    }
    void logOnAs(const std::string &user, const std::string &password = {})
    {
        ASSERT_NO_FATAL_FAILURE(begin("0xB1"));
        // A named user without a password gets the administrator's: "Administrator" alone logs on
        // with it, "editor" with the password given, and an empty name as a guest with an empty
        // password.
        ASSERT_TRUE(logOn(user, user.empty() || !password.empty() ? password : adminPassword()))
            << TEST_FILED_MESSAGES();
        KELDPRM_REGISTER();   // the station's hook: conversions only, no engine here
        // The hook passed here is filled in by the registration above, so the two calls cannot
        // change places.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, gKELD_APPL_RENDER.imcHook, 0, 0, 0, 0, 0);
        settle();
    }
    Answer ask(uint32_t code, const std::vector<uint8_t> &bytes = {})
    {
        Answer a;
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, code, bytes.empty() ? nullptr : bytes.data(),
                                   uint32_t(bytes.size()), keep, uintptr_t(&a), 0),
                  1);
        // The send returns before the reply is there, so this pumps until keep has counted a call.
        // A refused request also ends the wait, because it comes back with the code
        // KELDACM_IMC_LOST.
        pump([&] { return a.calls > 0; }, 20);
        return a;
    }
    // A row written over this station's connection; 1 when the server took it.
    static int32_t write(uint32_t table, uint32_t field, uint32_t value)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, gKELDACM_CLIENT,
                                   nullptr, 0);
        if (!c) return 0;
        int32_t done = 0;
        if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            if (field == KELDPRM_F_NAME) {
                // The literal is split because a hex escape takes every hex digit after it: joined
                // up, "\x07B" would be the single character 0x7B. The size less the closing zero
                // is 8, one length byte and seven letters. The value argument is not used for a
                // name.
                const uint8_t name[] = "\x07" "Browse1";
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, name, sizeof name - 1, NTM_CURS_SET_QUIET);
            } else {
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, value);
            }
            done = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        }
        NTM_CURS_DISPOSE(&c);
        return done;
    }
    // A guest reads the set-up and the format list; its set-up, render
    // job, proxies and proxy-now requests come back, and nothing changed.
    void guestIsRefused()
    {
        EXPECT_EQ(chunkOf(ask(KELDPRM_MSG_SETUP_GET)), KELD_PRM_CHUNK_DEFAULT);
        EXPECT_EQ(ask(KELDPRM_MSG_FORMAT_LIST).code, uint32_t(KELDPRM_MSG_FORMATS));
        struct Case {
            uint32_t code;
            std::vector<uint8_t> bytes;
        };
        // A create request sized for one entry, with the matching count of 1 in its first word.
        std::vector<uint8_t> create(KELDPRM_CREATE_SIZE(1), 0);
        CORE_PUT_BE32(&create[0], 1);
        const Case refused[] = {
            {KELDPRM_MSG_SETUP_SET, setupWithChunk(90)},
            {KELDPRM_MSG_RENDER_JOB, renderJob()},
            {KELDPRM_MSG_CREATE_PROXIES, create},
            {KELDPRM_MSG_PROXY_NOW, create},
        };
        for (const Case &c : refused)
            EXPECT_EQ(ask(c.code, c.bytes).code, uint32_t(KELDACM_IMC_LOST))
                << "refused: 'mprm' " << c.code << " came back";
        // The refused set-up carried a chunk of 90, so reading the default again shows that it was
        // not applied.
        EXPECT_EQ(chunkOf(ask(KELDPRM_MSG_SETUP_GET)), KELD_PRM_CHUNK_DEFAULT);
        EXPECT_NE(serverLog().find("A request was refused"), std::string::npos) << serverLog();
    }
    static std::vector<uint8_t> renderJob()
    {
        // make_unique zeroes the record, so every field but the type is 0.
        auto j = std::make_unique<KELD_RFU_JOB>();
        j->type = KELD_RFU_T_FLATTEN;
        KELD_RFU_SWIXEL(j.get());
        const auto *p = reinterpret_cast<const uint8_t *>(j.get());
        return std::vector<uint8_t>(p, p + sizeof *j);
    }
};

TEST_F(PrmServer, TheAdministratorSetsTheSetUpAndWritesTheFormats)
{
    ASSERT_NO_FATAL_FAILURE(logOnAs("Administrator"));
    Answer a = ask(KELDPRM_MSG_SETUP_GET);
    ASSERT_EQ(a.data.size(), KELD_PRM_SETUP_SIZE);
    EXPECT_EQ(chunkOf(a), KELD_PRM_CHUNK_DEFAULT);
    a = ask(KELDPRM_MSG_SETUP_SET, setupWithChunk(45));
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_SETUP_SET));
    EXPECT_TRUE(a.data.empty());
    // One byte short: the reply has the same code as for a good set-up, so the code alone does not
    // show that it was taken. Reading back 45 instead of 60 does.
    a = ask(KELDPRM_MSG_SETUP_SET, setupWithChunk(60, KELD_PRM_SETUP_SIZE - 1));
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_SETUP_SET)) << "answered";
    EXPECT_EQ(chunkOf(ask(KELDPRM_MSG_SETUP_GET)), 45u) << "and nothing changed";
    // No formats yet; one written with full access; the to-do queue is the engine's alone.
    a = ask(KELDPRM_MSG_FORMAT_LIST);
    EXPECT_EQ(a.code, uint32_t(KELDPRM_MSG_FORMATS));
    EXPECT_TRUE(a.data.empty());
    EXPECT_EQ(write(KELDPRM_TABLE_PXYT, KELDPRM_F_NAME, 0), 1);
    EXPECT_EQ(write(KELDPRM_TABLE_TODO, KELDPRM_F_CLIP, 5), 0);
    a = ask(KELDPRM_MSG_FORMAT_LIST);
    // Exactly one entry, the row just written. Its name is a Pascal string with the length at byte
    // 4 and the letters from byte 5.
    ASSERT_EQ(a.data.size(), KELD_PRM_FORMAT_ENTRY_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&a.data[5]), a.data[4]), "Browse1");
    // The server is stopped before the settings command reads its directory, so the 45 has to come
    // from what was saved there.
    KELD_TEST_STOP(server);
    const KELD_TEST_CLI r = KELD_TEST_SETTINGS(dir + "/server", {"--get", "PRM Setup.chunk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("45"), std::string::npos) << r.out;
}

TEST_F(PrmServer, AGuestReadsButMayNotSetQueueOrWrite)
{
    ASSERT_NO_FATAL_FAILURE(logOnAs(""));
    ASSERT_NO_FATAL_FAILURE(guestIsRefused());
    EXPECT_EQ(write(KELDPRM_TABLE_PXYT, KELDPRM_F_NAME, 0), 0);
}

// The engine on a machine of its own hears every request the server hands
// on as its own: the server judges the guest by the engine's rules.
TEST_F(PrmServer, AGuestsRequestsForAnEngineOnAnotherMachineAreJudgedOnTheServer)
{
    // The server runs without the bit 0x80 that the engine's process gets instead: 0x31 and 0x80
    // together make the 0xB1 of the other tests.
    ASSERT_NO_FATAL_FAILURE(begin("0x31"));
    KeldGroupGuard engine{engineBeside("0x80")};
    ASSERT_GT(engine.pid, 0);
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    KELDPRM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, gKELD_APPL_RENDER.imcHook, 0, 0, 0, 0, 0);
    // The guest's requests must not go out before the server has taken on the remote engine, and
    // its log is where that shows.
    EXPECT_TRUE(pump([&] { return serverLog().find("Added Remote Module") != std::string::npos; }, 60));
    EXPECT_NO_FATAL_FAILURE(guestIsRefused());
    if (HasFailure()) ADD_FAILURE() << "the engine's log:\n" << engineLog();
}

// An editor with browse and create in the process rights queues proxies
// but sets no set-up and writes no format.
TEST_F(PrmServer, AnEditorWithCreateQueuesButNeitherSetsNorWritesFormats)
{
    const char kPassword[] = "Render at night";
    const std::string serverDir = dir + "/server";
    // The option keeps a bare pointer into serverDir, so that string must stay alive and unchanged
    // while the settings are in use.
    gSHELL_OPTIONS.settingsDir = serverDir.c_str();
    STDSetAppParams();
    mkdir((serverDir + "/KELD Modules").c_str(), 0755);
    CP_FSSPEC modules{};
    ASSERT_EQ(FT_PATH_TO_SPEC((serverDir + "/KELD Modules").c_str(), &modules, 1), 0);
    // The account is written straight into the server's directory: this process opens the account
    // module on it, adds the editor and closes it again, all before logOnAs starts the server.
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
    // All other rights words stay 0, so the editor holds browse and create for processes and
    // nothing more.
    rights[KELDACM_RIGHTS_PROCESS] = NTM_ACCESS_BROWSE | NTM_ACCESS_CREATE;
    ASSERT_TRUE(KELD_TEST_ADD_EDITOR(gKELDACM_ENG->base, kPassword, rights));
    KELDACM_KILL();
    // This process has just played the server's part; its state is reset before it logs on as a
    // workstation.
    TEST_RESET_PROCESS();
    ASSERT_NO_FATAL_FAILURE(logOnAs("editor", kPassword));
    std::vector<uint8_t> create(KELDPRM_CREATE_SIZE(1), 0);
    CORE_PUT_BE32(&create[0], 1);
    CORE_PUT_BE32(&create[KELDPRM_CREATE_HEADER], 77);
    EXPECT_EQ(ask(KELDPRM_MSG_CREATE_PROXIES, create).code, uint32_t(KELDPRM_MSG_CREATE_PROXIES)) << "created";
    EXPECT_EQ(ask(KELDPRM_MSG_SETUP_SET, setupWithChunk(90)).code, uint32_t(KELDACM_IMC_LOST)) << "not full access";
    EXPECT_EQ(chunkOf(ask(KELDPRM_MSG_SETUP_GET)), KELD_PRM_CHUNK_DEFAULT);
    EXPECT_EQ(write(KELDPRM_TABLE_PXYT, KELDPRM_F_NAME, 0), 0) << "formats need full access";
}

}  // namespace
