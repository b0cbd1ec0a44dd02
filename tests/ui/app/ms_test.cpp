// Master and slave stations: the role question, the list of mirrored
// tables and "MS Setup" on their files, a slave that cannot reach its
// master (on a pinned tick clock), and a slave mirroring from a real master
// (keld with the access and resource engines) over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "keld_paths.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "ui/app/applmon.h"
#include "ui/app/mspane.h"
#include "app/keld_child.h"
#include "app/ms.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/tcp.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/fieldtext.h"
#include "db/job.h"
#include "db/mirror.h"
#include "dbui/recwind.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Tests the master and slave roles with this process as the station under test and, where a real
// master is needed, a child process on a loopback port. The fixture's helpers build on each other:
// startMaster gives the port, startSlave writes the set-up and initialises the station,
// writeMasterPassword adds the password file, and idleUntil drives everything until a condition
// such as finished() holds. Time is a pinned tick count, so a connection attempt starts only when
// a test moves the clock to gKELD_MS_TRIGGER or sets that trigger itself. Results are read from
// the shared gKELD_MS globals and from the filed messages.
uint32_t code(const char *s)
{
    // The first character ends up in the top byte, so "USER" gives 0x55534552. The string needs at
    // least four characters, and the inner uint8_t cast keeps a negative char from spreading its
    // sign over the other bytes.
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

using Rows = std::vector<std::pair<uint32_t, uint32_t>>;

// The engines, cursors, clients and clock are process-wide, so each test starts from a reset and
// TearDown has to undo whatever any of the tests may have started.
struct Ms : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        dir = TEST_TEMP_DIR("ms");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
    }
    void TearDown() override
    {
        KELD_MS_KILL();
        _NTM_MS_KILL_ALL();
        // The hook count is cleared before disposal so that no hook is left counted on the cursor.
        // The loop relies on disposal taking the cursor off gCURSORS.
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            c->hookCount = 0;
            NTM_CURS_DISPOSE(&c);
        }
        KELDREM_KILL();
        KELDACM_KILL();
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        _NTM_CURS_REMOTE_REGISTER(nullptr);
        gNTM_JOB_HANDLERS = {};
        gCLS_CLIENT_HANDLERS = {};
        NTM_CLS_SERVER_SET_ADMISSION(nullptr);
        for (pid_t p : children) KELD_TEST_STOP(p);
        PLAT_TICKS_FIX(0, 0);
        gKELD_CONVERT = 0;
        _KELD_APPL_RESET();
        // Called for its effect: taking the messages filed so far keeps them out of a later test's
        // log checks.
        TEST_FILED_MESSAGES();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // The rows of 'REDU' replaced by these.
    static void setRows(const Rows &rows)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_MS_BASE_ID, KELD_MS_TABLE_ID, NTM_CURS_F_EMPTY_QUERY, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(NTM_CURS_QUERY(c, nullptr, 1), 0);
        // An empty table has nothing to delete, and the nonzero result asserted below would not
        // fit it, so both delete steps are skipped.
        if (c->recordCount) {
            ASSERT_EQ(NTM_CURS_RECORD_DELETE(c, 0, 1), 1);
            ASSERT_NE(NTM_CURS_DELETED_DELETE(c, 1), 0);
        }
        if (!rows.empty()) {
            // One blank record is made per row, filled in by index and then inserted in a single
            // call. Duplicate rows are passed on as they are, and an empty list leaves the table
            // empty.
            ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, uint32_t(rows.size()), 1), 1);
            for (uint32_t i = 0; i < rows.size(); i++) {
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MS_FIELD_BASE, i, rows[i].first);
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MS_FIELD_TABLE, i, rows[i].second);
            }
            ASSERT_NE(NTM_CURS_SELECTION_INSERT(c, 1), 0);
        }
        NTM_CURS_DISPOSE(&c);
    }
    // "MS Setup" as a slave of 127.0.0.1:port.
    void writeSlaveSetup(uint16_t port)
    {
        // Zero-initialising also sets the role: a master field of 0 means slave, which the retry
        // test confirms after loading this file.
        KELD_MS_SETUP s{};
        CLS_ADR_INIT(&s.counterpart);
        s.counterpart.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", s.counterpart.host);
        // The port is stored signed, so a high one turns negative while keeping its bits: 50000 is
        // held as -15536.
        s.counterpart.port = int16_t(port);
        uint8_t stored[KELD_MS_SETUP_SIZE];
        KELD_MS_SETUP_TO_STORED(&s, stored);
        // Expects the folder not to exist yet, so this can run once per test. The password file
        // goes into the same folder, so writeMasterPassword has to come after it.
        ASSERT_EQ(mkdir((dir + "/Redundancy").c_str(), 0755), 0);
        TEST_WRITE_FILE(dir + "/Redundancy/MS Setup", std::vector<uint8_t>(stored, stored + sizeof stored));
    }
    // The master: keld with the access and resource engines; its port.
    uint16_t startMaster()
    {
        const uint16_t port = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(dir + "/master", port);
        // Keeping the process ID in children is what lets TearDown stop the master, even when the
        // test ends early on a failed assertion.
        children.push_back(KELD_TEST_START(dir + "/master", dir + "/master.err", {"--mask", "48"}));
        // ASSERT cannot be used in a function that returns a value, so a silent master is recorded
        // as a failure and the port is still returned.
        EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(port); }, 30)) << "the master does not answer";
        return port;
    }
    // This process as the slave of the master at port, with its own access
    // and resource bases; the rows of 'REDU' as given.
    void startSlave(uint16_t port, const Rows &rows)
    {
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        KELDACM_INIT(&modules);
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
        STR_C2P("slave", gKELD_APPL_INFO.name);
        gKELD_APPL_INFO.mask = KELD_MOD_ACCESS | KELD_MOD_RESOURCE;
        writeSlaveSetup(port);
        PLAT_TICKS_FIX(1, 100);
        // The order around this call matters. The set-up file must exist and the clock must be
        // pinned before it, since it reads the role and sets the trigger to 100 +
        // KELD_MS_ENGAGE_TICKS. The rows come after it because it fills an empty 'REDU' with the
        // default list, which setRows then replaces.
        KELD_MS_INIT(&modules);
        setRows(rows);
    }
    void writeMasterPassword(const std::string &password)
    {
        TEST_WRITE_FILE(dir + "/Redundancy/" + gcKELD_MS_PASSWORD_FILE,
                        std::vector<uint8_t>(password.begin(), password.end()));
    }
    // Idles the slave, its network and its bases until done() or the bound.
    static bool idleUntil(const std::function<bool()> &done, double seconds)
    {
        // One pass idles the station, then the network, then the jobs of every open base, and only
        // then asks done(). The pinned tick clock does not move meanwhile, so no later retry comes
        // due while waiting.
        return TEST_WAIT_UNTIL(
            [&] {
                KELD_MS_IDLE();
                _OT_IDLE(0);
                for (NTM_BASE *b = NTM_BASE_GET_LIST(); b; b = reinterpret_cast<NTM_BASE *>(b->links.next))
                    _NTM_JOB_IDLE_ALL(b);
                return done();
            },
            seconds);
    }
    static bool finished()
    {
        // An empty track means that nothing has been engaged yet. Without this test the loop below
        // would find nothing unfinished and the wait would end at once.
        if (gKELD_MS_TRACK.empty()) return false;
        for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) {
            const NTM_MS *s = _NTM_MS_FIND_BY_ID(t.set);
            // A set that cannot be found counts as unfinished, so the wait goes on instead of
            // following a null pointer.
            if (!s || !(s->flags & NTM_MS_F_FINISHED)) return false;
        }
        return true;
    }
    std::string dir;
    CP_FSSPEC modules{};
    std::vector<pid_t> children;
};

}  // namespace

TEST_F(Ms, OnlyASlaveOrAConversionSaysItIsNotMaster)
{
    struct Case { uint8_t active, master, convert; int32_t answer; };
    // The answer is 0 when converting, whatever the other two flags say, or when redundancy is
    // active without the master role. In the last row the station is an inactive master, yet
    // convert alone makes it 0.
    const Case cases[] = {
        {0, 0, 0, 1},   // redundancy never started
        {1, 1, 0, 1},
        {1, 0, 0, 0},
        {1, 1, 1, 0},   // converting databases
        {0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        gKELD_MS_ACTIVE = c.active;
        gKELD_MS_PREFS.master = c.master;
        gKELD_CONVERT = c.convert;
        // On failure the three flags are printed side by side, so "100" is the active slave that
        // is not converting.
        EXPECT_EQ(KELD_MS_AM_I_MASTER(), c.answer) << int(c.active) << int(c.master) << int(c.convert);
    }
    // The flag was set by hand without KELD_MS_INIT, so it is cleared before TearDown calls
    // KELD_MS_KILL.
    gKELD_MS_ACTIVE = 0;
}

TEST_F(Ms, AnEmptyListGetsTheDefaultsAndTheRoleIsKeptInMsSetup)
{
    KELD_MS_INIT(&modules);
    ASSERT_NE(gKELD_MS_BASE, nullptr);
    Rows rows = _KELD_MS_ROWS();
    ASSERT_EQ(rows.size(), 70u);
    EXPECT_EQ(rows.front(), (std::pair{code("KLDC"), code("WCAP")}));
    EXPECT_EQ(rows[23], (std::pair{code("KLDA"), code("USER")}));
    EXPECT_EQ(rows.back(), (std::pair{code("KLDR"), code("ROUT")}));
    // The default list holds this pair twice and both rows are reported; repeats are folded only
    // when the tables are mirrored.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), std::pair{code("KLDP"), code("RFUS")}), 2);
    // Shown as their four characters.
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_MS_BASE_ID, KELD_MS_TABLE_ID, nullptr, 0);
    ASSERT_NE(c, nullptr);
    uint8_t text[256];
    ASSERT_NE(NTM_CURS_DATA_TO_STRING(c, 0, KELD_MS_FIELD_TABLE, 0, text), 0);
    // The text is a Pascal string: the length is in byte 0 and the characters start at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text + 1), text[0]), "WCAP");
    NTM_CURS_DISPOSE(&c);
    // A trigger of 0 means that no engagement is scheduled.
    EXPECT_EQ(gKELD_MS_TRIGGER, 0u) << "a master does not engage";

    // A list with any row is left alone; the role written at shut-down comes back.
    setRows({{code("KLDA"), code("USER")}});
    // Changes the role in memory only; the following KELD_MS_KILL is what writes it to "MS Setup",
    // where byte 0 holds it.
    gKELD_MS_PREFS.master = 0;
    KELD_MS_KILL();
    const std::vector<uint8_t> stored = TEST_READ_FILE(dir + "/Redundancy/MS Setup");
    ASSERT_EQ(stored.size(), KELD_MS_SETUP_SIZE);
    EXPECT_EQ(stored[0], 0);
    // Pinned before the second start so that the engage time can be compared exactly, as 5000 plus
    // the delay.
    PLAT_TICKS_FIX(1, 5000);
    KELD_MS_INIT(&modules);
    EXPECT_EQ(_KELD_MS_ROWS(), (Rows{{code("KLDA"), code("USER")}}));
    EXPECT_EQ(gKELD_MS_PREFS.master, 0);
    EXPECT_EQ(gKELD_MS_TRIGGER, 5000u + KELD_MS_ENGAGE_TICKS) << "a slave engages shortly after start";
}

TEST_F(Ms, ThePaneSetsTheRoleAndOpensTheListOfTables)
{
    ASSERT_EQ(TEST_APP_GUI_UP(), 1);
    PLAT_TICKS_FIX(1, 300);
    KELD_MS_INIT(&modules);
    ASSERT_NE(gKELD_APPL_MONITOR_PANE, nullptr);
    CPWIND *pane = CP_PANE_GET_SELECTED_WIND(gKELD_APPL_MONITOR_PANE);
    ASSERT_NE(pane, nullptr);
    CP_WIND_SHOW(gKELD_APPL_MONITOR);
    EXPECT_EQ(CP_ELEMENT_GETVAL(pane, KELD_MS_ITEM_MASTER), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(pane, KELD_MS_ITEM_SLAVE), 0);
    // Choosing the slave role takes effect at once: the preference changes, the other radio button
    // clears and an engagement is scheduled from the pinned tick 300.
    CP_WIND_HIT_ELEMENT(pane, KELD_MS_ITEM_SLAVE);
    EXPECT_EQ(gKELD_MS_PREFS.master, 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(pane, KELD_MS_ITEM_MASTER), 0) << "one radio group";
    EXPECT_EQ(gKELD_MS_TRIGGER, 300u + KELD_MS_ENGAGE_TICKS);

    CP_WIND_HIT_ELEMENT(pane, KELD_MS_ITEM_TABLES);
    N_RV *rv = nullptr;
    uint32_t table = 0;
    NTM_CURS *c = nullptr;
    // The loop stops at the first window that yields a cursor, so table still belongs to that
    // window when it is checked. Windows without one leave c null and are passed over.
    for (CPWIND *w = gWINDLIST; w && !c; w = w->next) c = NTM_UI_WIND_GET_INFO(w, &rv, &table);
    ASSERT_NE(c, nullptr) << "a record-list window";
    EXPECT_EQ(table, KELD_MS_TABLE_ID);
    // The station and its monitor are closed while the GUI is still up. TearDown calls
    // KELD_MS_KILL once more, so it has to bear a second call.
    KELD_MS_KILL();
    KELD_APPL_MONITOR_KILL();
    TEST_APP_GUI_DOWN();
}

TEST_F(Ms, ASlaveThatCannotReachItsMasterTriesAgainEveryTenSeconds)
{
    writeSlaveSetup(uint16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM)));   // nobody listens there
    uint32_t now = 1000;
    PLAT_TICKS_FIX(1, now);
    KELD_MS_INIT(&modules);
    ASSERT_EQ(gKELD_MS_PREFS.master, 0);
    // The trigger is 0 while an attempt is under way and is set again once that attempt has
    // failed, so a nonzero value marks the end of the attempt.
    auto fails = [&] {
        return TEST_WAIT_UNTIL(
            [&] {
                KELD_MS_IDLE();
                _OT_IDLE(0);
                return gKELD_MS_TRIGGER != 0;
            },
            10);
    };
    for (int attempt = 0; attempt < 3; attempt++) {
        // Each round takes the scheduled tick and checks both sides of it. With a trigger of T,
        // idling at T - 1 must leave it set, and idling at T must engage.
        now = gKELD_MS_TRIGGER - 1;
        PLAT_TICKS_FIX(1, now);
        KELD_MS_IDLE();
        EXPECT_NE(gKELD_MS_TRIGGER, 0u) << "not before its time";
        PLAT_TICKS_FIX(1, ++now);
        KELD_MS_IDLE();
        // The refusal may already come back within the idle that engaged.
        EXPECT_TRUE(gKELD_MS_TRIGGER == 0 || gKELD_MS_TRIGGER == now + KELD_MS_RETRY_TICKS)
            << "engaged at " << now << ", next " << gKELD_MS_TRIGGER;
        ASSERT_NE(gKELD_MS_REMOTE, nullptr);
        ASSERT_TRUE(fails()) << attempt;
        // The retry is counted from the tick of the engagement, because the clock has stood still
        // since then. That value is the next round's T.
        EXPECT_EQ(gKELD_MS_TRIGGER, now + KELD_MS_RETRY_TICKS);
    }
}

TEST_F(Ms, ASlaveRegistersWithItsMasterAndMirrorsOneSetPerRunOfABase)
{
    const uint16_t port = startMaster();
    startSlave(port, {{KELDACM_BASE_ID, code("USER")},
                      {KELDREM_BASE_ID, code("FLAV")},
                      {KELDACM_BASE_ID, code("GRUP")},
                      {KELDACM_BASE_ID, code("GRUP")},      // twice in one run: once
                      {KELDREM_BASE_ID, code("NONE")}});    // not a table of the master
    // The password is written here with a line end and in the take-over test without one, so
    // reading it has to cope with both.
    writeMasterPassword(KELD_TEST_ADMIN_PASSWORD(dir + "/master") + "\n");
    // The clock still stands at 100, before the trigger, so this idle must not create a
    // connection.
    KELD_MS_IDLE();
    EXPECT_EQ(gKELD_MS_REMOTE, nullptr) << "not yet";
    PLAT_TICKS_FIX(1, 100 + KELD_MS_ENGAGE_TICKS);
    ASSERT_TRUE(idleUntil(finished, 60))
        << "track " << gKELD_MS_TRACK.size() << " remote " << (gKELD_MS_REMOTE != nullptr) << " online "
        << (gKELD_MS_REMOTE && CLS_CLIENT_IS_ONLINE(gKELD_MS_REMOTE)) << "\n"
        << TEST_FILED_MESSAGES();
    // Rows come in table order (slots): whichever way, USER and GRUP of 'KLDA'
    // are parted by the run of 'KLDR'; the keys join the users' set.
    ASSERT_EQ(gKELD_MS_TRACK.size(), 4u);
    // A multiset keeps repeats, so a table tracked twice would show. Of the five rows, the second
    // GRUP and NONE drop out, and the key table is added: 5 - 2 + 1 = 4.
    std::multiset<uint32_t> tables;
    for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) tables.insert(t.table);
    EXPECT_EQ(tables, (std::multiset<uint32_t>{code("USER"), code("FLAV"), code("GRUP"), KELDACM_KEY_TABLE_ID}));
    EXPECT_EQ(gKELD_MS_TRACK[1].table, code("FLAV"));
    std::map<uint32_t, uint32_t> setOf;
    for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) setOf[t.table] = t.set;
    EXPECT_EQ(setOf[KELDACM_KEY_TABLE_ID], setOf[code("USER")]) << "the keys go with the users";
    std::set<uint32_t> sets;
    for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) sets.insert(t.set);
    // The three sets are USER with its keys, FLAV, and GRUP. The two 'KLDA' tables do not share
    // one because the 'KLDR' run lies between them.
    EXPECT_EQ(sets.size(), 3u) << "one set per run of equal bases";
    for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK)
        for (const NTM_MS_TABLE *e = _NTM_MS_FIND_BY_ID(t.set)->tables; e; e = e->next)
            EXPECT_FALSE(e->flags & NTM_MS_T_BROKEN) << "admitted and synchronised";
    // The row for NONE is reported instead of stopping the others. The log is still there to
    // search, because text streamed into the assertion above is evaluated only when that assertion
    // fails.
    EXPECT_NE(TEST_FILED_MESSAGES().find("does not serve"), std::string::npos);
}

// A user made on the master after the slave connected logs on at the slave
// with the same password once the slave has taken over.
TEST_F(Ms, ASlaveThatTakesOverLogsOnTheMastersUsers)
{
    const uint16_t port = startMaster();
    startSlave(port, {{KELDACM_BASE_ID, code("USER")}});
    writeMasterPassword(KELD_TEST_ADMIN_PASSWORD(dir + "/master"));
    PLAT_TICKS_FIX(1, 100 + KELD_MS_ENGAGE_TICKS);
    ASSERT_TRUE(idleUntil(finished, 60)) << TEST_FILED_MESSAGES();
    ASSERT_EQ(gKELD_MS_TRACK.size(), 2u) << "the users and their keys";

    // The slave's own connection is the master's Administrator: a new user there.
    NTM_CURS *c = NTM_CURS_NEW(KELDACM_BASE_ID, code("USER"), NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY,
                               gKELD_MS_REMOTE, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 1), 1);
    // The literals are split because E and c are hex digits and would otherwise be read as part of
    // the escape. The first byte is the length, 6 and 12, and sizeof - 1 leaves out the closing
    // NUL, so 7 bytes are passed for the name.
    const uint8_t name[] = "\x06" "Editor", password[] = "\x0c" "cutting-room";
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, code("NAME"), 0, name, sizeof name - 1, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, code("PASS"), 0, password, sizeof password - 1, NTM_CURS_SET_QUIET);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    // The ID must be read before the cursor is disposed; it is what a successful local check has
    // to return later.
    const uint32_t editor = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    NTM_CURS_DISPOSE(&c);
    ASSERT_NE(editor, 0u);
    // The check succeeds only when both the user record and its key have been mirrored, so it
    // waits for the two together.
    ASSERT_TRUE(idleUntil([&] { return _KELDACM_VERIFY_LOCAL(name, password) == editor; }, 30))
        << "the user and the key reach the slave\n" << TEST_FILED_MESSAGES();

    // The master is gone; the slave takes over.
    KELD_TEST_STOP(children.back());
    gKELD_MS_PREFS.master = 1;
    // Called directly, so the take-over does not wait for a trigger. With the role now master,
    // engaging drops the connection to the old one.
    _KELD_MS_ENGAGE();
    EXPECT_EQ(gKELD_MS_REMOTE, nullptr);
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(name, password), editor);
    // The wrong password has the same length as the right one, so a check of the length alone
    // would not pass this.
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(name, TEST_PSTR("cutting-roof")), 0u);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("cutting-room"), std::string::npos) << "no password in the log";
}

// Without its master's Administrator password a slave mirrors nothing, and
// the master never lists it the keys.
TEST_F(Ms, ASlaveWithoutTheProofIsRefused)
{
    const uint16_t port = startMaster();
    startSlave(port, {{KELDACM_BASE_ID, code("USER")}});
    // The order counts: the first case needs the password file to be absent, and the second one
    // writes it.
    const struct {
        const char *what, *password, *log;
    } cases[] = {
        {"no password set", nullptr, "No master password"},
        {"a wrong password", "not-the-password", "The master refused this slave"},
    };
    uint32_t now = 100;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.password) writeMasterPassword(k.password);
        // Empties the log so that a match below can only come from this case.
        TEST_FILED_MESSAGES();
        now += KELD_MS_RETRY_TICKS;
        PLAT_TICKS_FIX(1, now);
        // Setting the trigger to the pinned tick makes the next idle engage, whatever retry time
        // the previous case left behind.
        gKELD_MS_TRIGGER = now;
        std::string log;
        // Each call hands over only what was filed since the last one, so the pieces are joined
        // before searching; the password check below then covers the whole log.
        ASSERT_TRUE(idleUntil([&] { return (log += TEST_FILED_MESSAGES()).find(k.log) != std::string::npos; }, 60))
            << log;
        EXPECT_TRUE(gKELD_MS_TRACK.empty());
        ASSERT_NE(gKELD_MS_REMOTE, nullptr);
        uint16_t count = 0;
        NTM_TABLE_LIST_ENTRY *served = NTM_LIST_TABLES(0, gKELD_MS_REMOTE, &count);
        for (uint16_t i = 0; served && i < count; i++) EXPECT_NE(served[i].tableID, KELDACM_KEY_TABLE_ID);
        MEM_DISPOSE_PTR(&served);
        EXPECT_EQ(log.find("not-the-password"), std::string::npos) << "no password in the log";
    }
}
