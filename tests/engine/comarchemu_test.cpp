// The archive emulator's owner on the engine's own base in this process:
// the columns of the archive properties, the refresh after item changes on
// a pinned clock, and the list and scripts from a real project object.
#include <poll.h>

#include <functional>
#include <string>
#include <vector>

#include "content/project.h"
#include "core/cpt.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "devices/vacpemu.h"
#include "engine/comarchemu.h"
#include "engine/comeng.h"
#include "engine/engine.h"
#include "support/pty.h"
#include "tl_world.h"

namespace comarchemu_test {

using namespace tlw;

std::vector<std::string> gAeLog;   // "text|detail"
// The time the engine sees. It stands still until a test adds seconds to it.
CPT gAeNow;

// Gives the pinned time whatever it is asked for, so that delays run out only when a test moves
// the clock.
uint32_t AE_CLOCK(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gAeNow;
    return 0;
}

int32_t AE_SYSMESS_HOOK(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // Only requests long enough to hold the whole message are read; anything else is left untaken
    // with 0.
    if (mode != KELD_IMC_MODE_REQUEST || !data || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const uint8_t *t = p + offsetof(KELDACM_SYS_MESS, text), *d = p + offsetof(KELDACM_SYS_MESS, detail);
    // Both strings carry their length in the first byte. A message without detail is logged as its
    // text and a bare "|".
    gAeLog.push_back(std::string(reinterpret_cast<const char *>(t + 1), t[0]) + "|" +
                     std::string(reinterpret_cast<const char *>(d + 1), d[0]));
    return 1;
}

// Counts lines that match to the last character. A message whose wording has changed therefore
// counts as 0, which matters for checks that expect none.
size_t logged(const std::string &line) { return size_t(std::count(gAeLog.begin(), gAeLog.end(), line)); }

// Project 700 whose bin 702 holds clip 710 "one" (75 frames), a clip with
// no name and a material, set as the archive bin with retrieve script 55.
void seed(ComModule *m)
{
    const uint32_t kPROJ = CP_FOURCC("PROJ"), kPBIN = CP_FOURCC("PBIN"), kINBI = CP_FOURCC("INBI");
    // The project names its root bin 701 and the bin names the project back; the archive bin 702
    // hangs below that root.
    World::put(kPROJ, 700, {T(kName, "arch"), W(kPBIN, 701)});
    World::put(kPBIN, 701, {T(kName, "root"), W(CP_FOURCC("TYPE"), KELD_BIN_ROOT), W(kPROJ, 700)});
    World::put(kPBIN, 702,
               {T(kName, "archive"), W(CP_FOURCC("TYPE"), KELD_BIN_STANDARD), W(kPBIN, 701), W(kPROJ, 700)});
    World::put(kCLIP, 710, {T(kName, "one"), F(kDuration, 75)});
    World::put(kCLIP, 711, {F(kDuration, 5)});   // no name: no archive ID
    World::put(CP_FOURCC("MEDI"), 712, {T(kName, "material")});
    // Raised before use, so the three bin links get the ids 721 to 723.
    uint32_t link = 720;
    for (const auto &[thing, type] : std::vector<std::pair<uint32_t, uint32_t>>{
             {710, CP_FOURCC("clip")}, {711, CP_FOURCC("clip")}, {712, CP_FOURCC("mate")}})
        World::put(kINBI, ++link, {W(CP_FOURCC("ID  "), thing), W(kPBIN, 702), W(CP_FOURCC("TYPE"), type)});
    NTM_BASE *b = m->base;
    // Runs the base until its reads, writes and transactions are done, so that a project opened
    // afterwards finds the records. The limit of 1000 turns ends the loop without an error.
    for (int i = 0; i < 1000 && (b->writeJobs || b->readJobs || b->transQueue || b->transRunning); i++)
        _NTM_JOB_IDLE_ALL(b);
    // The setup is held in big-endian form, hence the swaps. No reject script is set here.
    m->setup.archiveBin.id = CORE_BE(702u);
    m->setup.archiveProject = CORE_BE(700u);
    m->setup.retrieveScript.id = CORE_BE(55u);
}

// Here the tests call the emulator's hooks directly, with the engine passed as the reference value
// and no serial line involved. What the hooks did is read from the log, which the system message
// hook fills.
struct Archive : World {
    ComModule *m = nullptr;

    void SetUp() override
    {
        World::SetUp();
        gAeLog.clear();
        gAeNow = CPT{10, 0, 0, 0, 150000};
        // Set before the engine starts, so no delay is ever measured from the real clock.
        CP_ASYNC_CLOCK_SET_SOURCE(AE_CLOCK, 0);
        ASSERT_NO_FATAL_FAILURE(start());
        m = gKELDCOM_ENG;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, AE_SYSMESS_HOOK, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The emulator's owner works on the engine behind m, so it is closed while that engine
        // still exists.
        KELDCOM_VACP_CLOSE(m);
        World::TearDown();
    }
    void properties(std::initializer_list<uint32_t> ids)
    {
        uint32_t k = 0;
        // Fills from the first setting on and leaves any beyond the list as they were, so callers
        // pass all four.
        for (uint32_t id : ids) m->setup.archiveProps[k++].id = CORE_BE(id);
    }
    void after(uint32_t seconds)
    {
        CPT_ADD_SECONDS(&gAeNow, seconds);
        // The tasks are run twice, so that work queued by the first pass can still run at the same
        // clock time.
        _CP_ASYNC_TASKS();
        _CP_ASYNC_TASKS();
    }
};

TEST_F(Archive, SetPropertiesTakeColumnsFromTenInTheirOrder)
{
    struct Case {
        std::vector<uint32_t> props;      // the four settings, 0 not set
        std::vector<uint32_t> columns;    // the column each one got
    };
    // A setting that is not set uses up no column: 31, none, 33, 34 get 10, 11 and 12, without a
    // gap for the second.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 33, 0}, {0, 0, 10, 0}},
        {{31, 0, 33, 34}, {10, 0, 11, 12}},
        {{31, 32, 33, 34}, {10, 11, 12, 13}},
    };
    for (const Case &c : cases) {
        KELDCOM_VACP_CLOSE(m);
        properties({c.props[0], c.props[1], c.props[2], c.props[3]});
        // Columns are given out at startup, so each case closes the owner, changes the settings
        // and starts it again.
        _KELDCOM_VACP_STARTUP_HOOK(reinterpret_cast<uintptr_t>(m), 0, 0, 0);
        for (uint32_t k = 0; k < 4; k++) {
            if (c.props[k]) {
                EXPECT_EQ(_KELDCOM_VACP_COLUMN(c.props[k]), c.columns[k]) << k;
            }
        }
    }
}

TEST_F(Archive, ABurstOfItemChangesRefreshesOnce)
{
    const auto refreshes = [&] { return logged("VACP bin content modified|"); };
    for (uint32_t message : {KELD_COM_PROJECT_MSG_ITEMS_ADDED, KELD_COM_PROJECT_MSG_ITEM_CHANGED,
                             KELD_COM_PROJECT_MSG_LIST_RESET}) {
        // The changes come at 0, 1 and 2 s, and the clock stands at 3 s after the loop.
        _KELDCOM_VACP_BIN_HOOK(1, message, nullptr, 0, reinterpret_cast<uintptr_t>(m));
        after(1);
    }
    after(1);
    EXPECT_EQ(refreshes(), 0u) << "four seconds after the first change";
    after(2);
    // At 6 s the refresh has run, so the 5 s count from the first change. Had each change begun
    // the wait anew, it would not be due before 7 s.
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_FALSE(_KELDCOM_VACP_REFRESH_WAITING());
    after(10);
    EXPECT_EQ(refreshes(), 1u);
    _KELDCOM_VACP_BIN_HOOK(1, KELD_COM_PROJECT_MSG_ITEM_CHANGED, nullptr, 0, reinterpret_cast<uintptr_t>(m));
    after(6);
    EXPECT_EQ(refreshes(), 2u) << "a later change refreshes again";
}

TEST_F(Archive, TheBinsClipsAreListedAndTheirScriptsStarted)
{
    seed(m);
    _KELDCOM_VACP_STARTUP_HOOK(reinterpret_cast<uintptr_t>(m), 0, 0, 0);
    ASSERT_NE(m->archiveProject, 0u);
    // The items arrive through the base's turns and the async tasks, so both are run, a second of
    // clock time per round, until all three are there.
    for (int i = 0; i < 200 && KELD_COM_PROJECT_ITEM_COUNT(m->archiveProject, 0) < 3; i++) {
        drain();
        after(1);
    }
    // The project counts every link of the bin, including the clip without a name and the
    // material. They are left out only when the list is made.
    ASSERT_EQ(KELD_COM_PROJECT_ITEM_COUNT(m->archiveProject, 0), 3);
    EXPECT_EQ(logged("Querying VACP bin content|"), 1u);

    KELDCOM_VACP_LIST list{};
    ASSERT_EQ(_KELDCOM_VACP_HOOK(nullptr, KELDCOM_VACP_MSG_LIST, &list, reinterpret_cast<uintptr_t>(m)), 1);
    ASSERT_EQ(list.count, 1u);
    // The entry is copied out before the array is freed; the array belongs to the caller once the
    // hook has filled the list.
    const KELDCOM_VACP_ENTRY e = list.entries[0];
    free(list.entries);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e.id + 1), e.id[0]), "one");
    EXPECT_EQ(e.itemId, 710u);
    EXPECT_EQ(CPD_TO_FRAMES(&e.duration), 75u);
    // Joining the three length bytes gives 0 only if all three texts are empty, as they are with
    // no archive properties set.
    EXPECT_EQ(e.text[0][0] | e.text[1][0] | e.text[2][0], 0);
    EXPECT_EQ(logged("VACP list clips (|1 of 3 items valid)"), 1u);

    EXPECT_EQ(_KELDCOM_VACP_HOOK(nullptr, KELDCOM_VACP_MSG_RETRIEVE, const_cast<KELDCOM_VACP_ENTRY *>(&e),
                                 reinterpret_cast<uintptr_t>(m)),
              1);
    // The number is the item id in hex: 0x2C6 is 710.
    EXPECT_EQ(logged("VACP retrieve. Clip found, starting retrieve script|one - 0x000002C6"), 1u);
    KELDCOM_VACP_ENTRY gone = e;
    // The name is still "one", but no item has the id 999 (0x3E7). The clip is looked up by id, so
    // the reject is logged, returns 0 and starts nothing.
    gone.itemId = 999;
    EXPECT_EQ(_KELDCOM_VACP_HOOK(nullptr, KELDCOM_VACP_MSG_REJECT, &gone, reinterpret_cast<uintptr_t>(m)), 0);
    EXPECT_EQ(logged("VACP reject clip|one"), 1u);
    EXPECT_EQ(logged("VACP reject. Clip found, starting reject script|one - 0x000003E7"), 0u);
}

// The engine as an automation system meets it: the archive line set in
// "COM Setup" and the engine started again, the emulator answers on its
// serial line with the bin's clip, and a copy from the archive of it
// starts the retrieve script.
struct ArchiveLine : World {
    TEST_PTY_PORTS ports;
    // Points into ports and is valid until ports.end().
    TEST_PTY_LINE *line = nullptr;
    std::string heard;

    void SetUp() override
    {
        World::SetUp();
        gAeLog.clear();
        gAeNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(AE_CLOCK, 0);
        _CLS_KILL(0);
        _C_KILL(0);
        ports.begin(TEST_TEMP_DIR("archline"));
        line = &ports.port("ttyA0");
        // Started only after the test's ports are in place, which is why both layers were stopped
        // first.
        ASSERT_NE(C_INIT(), 0);
    }
    void TearDown() override
    {
        // The engine goes first, then the layers it talks through, and the ports last.
        World::TearDown();
        _C_KILL(0);
        _CLS_KILL(0);
        ports.end();
    }
    void pass()
    {
        KELDCOM_IDLE();
        drain();
        _CP_ASYNC_TASKS();
        heard += line->readNow();
        pollfd p{line->master, POLLIN, 0};
        // Waits up to a millisecond for input, so the loop neither spins nor delays a reply that
        // is already there.
        poll(&p, 1, 1);
    }
    bool pump(const std::function<bool()> &done) { return TEST_PTY_PUMP(done, [this] { pass(); }, 10); }
    // A VACP frame (count, CMD-1, CMD-2, data) and the reply frame's bytes
    // after its count; an ACK is the one byte 04.
    std::string ask(const std::string &bytes, bool frame = true)
    {
        heard.clear();
        line->send(std::string(1, char(bytes.size())) + bytes);
        if (!frame) return pump([&] { return !heard.empty(); }) ? heard : "(none)";
        // The first byte is the count of those after it, so the reply is complete at count plus
        // one bytes. The cast keeps a count above 127 from turning negative.
        if (!pump([&] { return !heard.empty() && heard.size() >= size_t(1 + uint8_t(heard[0])); })) return "(none)";
        return heard.substr(1, uint8_t(heard[0]));
    }
};

TEST_F(ArchiveLine, AnAutomationListsTheBinAndRetrievesItsClip)
{
    ASSERT_NO_FATAL_FAILURE(start());
    seed(gKELDCOM_ENG);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_SERIAL;
    STR_C2P("ttyA0", adr.serialPort);
    CLS_ADR_TO_STORED(&adr, gKELDCOM_ENG->setup.archiveAdr);
    KELDCOM_KILL();   // the settings written, read again at the start
    gKELDCOM_MODULES[KELDCOM_MOD_ARCHIVE] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_ARCHIVE];   // as the engine starts it
    ASSERT_NO_FATAL_FAILURE(start());
    KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, AE_SYSMESS_HOOK, 0, 0, 0, 0, 0);
    // Fetched again, since the engine that seed() worked on ended with the kill.
    ComModule *m = gKELDCOM_ENG;
    ASSERT_NE(m->archiveEmulator, nullptr);
    ASSERT_TRUE(pump([&] {
        return m->archiveEmulator->pipeOpen && m->archiveProject &&
               KELD_COM_PROJECT_ITEM_COUNT(m->archiveProject, 0) == 3;
    }));
    // The bin's items arrived after the emulator first asked: the refresh
    // 5 s later hands it the clip.
    CPT_ADD_SECONDS(&gAeNow, KELDCOM_VACP_REFRESH_SECONDS + 1);
    // The clock is pinned, so without the jump above this would never come true. One entry is left
    // of the bin's three items.
    ASSERT_TRUE(pump([&] { return m->archiveEmulator->count == 1; }));
    // The reply repeats the command with 0x80 added to its second byte, 11 becoming 91. The
    // lengths are given because the literals contain zero bytes, which would otherwise end them.
    EXPECT_EQ(ask(std::string("\x30\x11", 2)), std::string("\x30\x91\x00\x00\x03one", 8));
    EXPECT_EQ(ask(std::string("\x30\x14\x03one", 6)), std::string("\x30\x94\x00\x03\x00\x00", 6))
        << "75 frames: 3 s";
    // The ID is sent in capitals and still finds the clip "one".
    EXPECT_EQ(ask(std::string("\x20\x27\x00\x01\x03ONE", 8), false), "\x04");
    EXPECT_EQ(logged("VACP retrieve. Clip found, starting retrieve script|one - 0x000002C6"), 1u);
}

}  // namespace comarchemu_test
