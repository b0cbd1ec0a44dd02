// The access manager without a network: its records' converters, the
// one-logon rules, external applications, the thing-access lookup, the
// logon proof and the key store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/acmkeys.h"
#include "app/acmrows.h"
#include "app/sysmess.h"
#include "app/appl.h"
#include "app/imc.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/table.h"
#include "support/support.h"

namespace {

template <class T> T randomFilled(uint32_t seed)
{
    T r;
    std::mt19937 g(seed);
    auto *p = reinterpret_cast<uint8_t *>(&r);
    for (size_t i = 0; i < sizeof r; i++) p[i] = uint8_t(g());
    return r;
}

template <class T> bool same(const T &a, const T &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Whether any file under the access manager's folder holds the text.
bool baseHolds(const std::string &dir, const std::string &text)
{
    for (const auto &f : std::filesystem::recursive_directory_iterator(dir + "/ACM")) {
        if (!f.is_regular_file()) continue;
        const auto bytes = TEST_READ_FILE(f.path().string());
        if (std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end()) return true;
    }
    return false;
}

}  // namespace

// Every converter is its own inverse and leaves numbers big-endian.
TEST(AcmRecords, ConvertersRestoreAndWriteBigEndian)
{
    for (uint32_t seed = 1; seed <= 20; seed++) {
        auto s = randomFilled<KELDACM_SETTINGS>(seed);
        auto a = randomFilled<KELDACM_APPL_INFO>(seed);
        auto c = randomFilled<KELDACM_CLIENT_INFO>(seed);
        auto ch = randomFilled<KELDACM_AUTH_CHALLENGE>(seed);
        auto r = randomFilled<KELDACM_AUTH_RESULT>(seed);
        auto k = randomFilled<KELDACM_KEY>(seed);
        auto st = randomFilled<KELDACM_SETUP>(seed);
        const auto s0 = s; const auto a0 = a; const auto c0 = c; const auto ch0 = ch;
        const auto r0 = r; const auto k0 = k; const auto st0 = st;
        KELDACM_SETTINGS_SWIXEL(&s); KELDACM_SETTINGS_SWIXEL(&s);
        KELDACM_APPL_INFO_SWIXEL(&a); KELDACM_APPL_INFO_SWIXEL(&a);
        KELDACM_CLIENT_INFO_SWIXEL(&c); KELDACM_CLIENT_INFO_SWIXEL(&c);
        KELDACM_AUTH_CHALLENGE_SWIXEL(&ch); KELDACM_AUTH_CHALLENGE_SWIXEL(&ch);
        KELDACM_AUTH_RESULT_SWIXEL(&r); KELDACM_AUTH_RESULT_SWIXEL(&r);
        KELDACM_KEY_SWIXEL(&k); KELDACM_KEY_SWIXEL(&k);
        KELDACM_SETUP_SWIXEL(&st); KELDACM_SETUP_SWIXEL(&st);
        EXPECT_TRUE(same(s, s0) && same(a, a0) && same(c, c0) && same(ch, ch0) && same(r, r0) && same(k, k0) &&
                    same(st, st0));
    }
    KELDACM_SETTINGS s{};
    s.applId = 7;
    s.accepted = KELDACM_ACCEPTED;
    s.logoffMinutes = 0x01020304;
    STR_C2P("dd-mm-yyyy", s.dateFormat);
    KELDACM_SETTINGS_SWIXEL(&s);
    const auto *b = reinterpret_cast<const uint8_t *>(&s);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0, 0, 0, 7}));
    EXPECT_EQ(std::vector<uint8_t>(b + 192, b + 196), (std::vector<uint8_t>{0, 0, 0, 42}));
    EXPECT_EQ(std::vector<uint8_t>(b + 132, b + 136), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(b[88], 10);   // texts stay as they are
    KELDACM_APPL_INFO a{};
    a.port = 8039;
    a.mask = 2;
    KELDACM_APPL_INFO_SWIXEL(&a);
    const auto *ab = reinterpret_cast<const uint8_t *>(&a);
    EXPECT_EQ(ab[136] << 8 | ab[137], 8039);
    EXPECT_EQ(ab[131], 2);
}

// Thing access: a thing is hidden only as far as every group of the user
// that mentions it hides it.
TEST(AcmThingAccess, AndOverTheUsersGroups)
{
    const uint32_t clip = CP_FOURCC("clip");
    const KELDACM_HIDE_ROW hide[] = {
        {clip, 500, 10, 0x6},   // group A
        {clip, 500, 20, 0x3},   // group B
        {clip, 501, 20, 0x1},
        {CP_FOURCC("proj"), 500, 10, 0x8},
    };
    const KELDACM_USGR_ROW usgr[] = {{5, 10}, {5, 20}, {6, 10}, {7, 30}};
    _KELDACM_THING_ACCESS_SET_ROWS(hide, 4, usgr, 4);
    struct Case { uint32_t user, type, id, want; };
    const Case cases[] = {
        {5, clip, 500, 0x2},          // A and B
        {6, clip, 500, 0x6},          // A only
        {7, clip, 500, 0},            // neither mentions it
        {5, clip, 501, 0x1},
        {1, clip, 500, 0},            // the administrator sees everything
        {0, clip, 500, 0xFFFFFFFF},   // nobody sees anything
        {8, clip, 500, 0xFFFFFFFF},   // a user without groups
        {6, CP_FOURCC("proj"), 500, 0x8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(KELDACM_THING_ACCESS_GET(c.user, c.type, c.id, nullptr, 0), c.want);
    }
    const uint32_t onlyB[] = {20};
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(6, clip, 500, onlyB, 1), 0x3u);
    // New membership rows rebuild the last user's group list.
    const KELDACM_USGR_ROW moved[] = {{6, 20}};
    _KELDACM_THING_ACCESS_SET_ROWS(hide, 4, moved, 1);
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(6, clip, 500, nullptr, 0), 0x3u);
    _KELDACM_THING_ACCESS_SET_ROWS(nullptr, 0, moved, 1);
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(6, clip, 500, nullptr, 0), 0u);   // nothing hidden at all
    _KELDACM_THING_ACCESS_RESET();
}

namespace {
struct AcmEngine : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        dir = TEST_TEMP_DIR("acm");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
    }
    void TearDown() override
    {
        KELDACM_KILL();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    static KELDACM_CLIENT_INFO client(uint32_t user, uint32_t location)
    {
        KELDACM_CLIENT_INFO c{};
        STR_C2P("someone", c.userName);
        c.userId = user;
        c.locationId = location;
        return c;
    }
    std::string dir;
    CP_FSSPEC modules{};
};
}  // namespace

TEST_F(AcmEngine, OneLogonPerUserAndPerLocation)
{
    struct Case { uint8_t perUser, perLocation; uint32_t user, location; bool again; };
    // again: whether a second client of the same user at the same place is taken
    const Case cases[] = {
        {0, 0, 5, 0, true},
        {1, 0, 5, 3, false},
        {1, 0, 1, 3, true},            // the administrator is exempt
        {0, 1, 5, 3, false},           // same place twice
        {0, 1, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.perUser) << int(c.perLocation) << " user " << c.user);
        gKELDACM_ENG->users.clear();
        gKELDACM_ENG->settings.onePerUser = c.perUser;
        gKELDACM_ENG->settings.onePerLocation = c.perLocation;
        const KELDACM_CLIENT_INFO info = client(c.user, c.location);
        const uint32_t first = _KELDACM_CLIENT_REGISTER(&info, 0);
        EXPECT_NE(first, 0u);
        const uint32_t second = _KELDACM_CLIENT_REGISTER(&info, 0);
        EXPECT_EQ(second != 0, c.again);
        if (second) {
            EXPECT_GT(second, first);
        }
    }
    // Per location: no location at all is refused (0xFFFFFFFF counts as none),
    // another place of the same user is taken.
    gKELDACM_ENG->users.clear();
    gKELDACM_ENG->settings = {};
    gKELDACM_ENG->settings.onePerLocation = 1;
    const KELDACM_CLIENT_INFO nowhere = client(5, 0xFFFFFFFF), here = client(5, 3), there = client(5, 4);
    EXPECT_EQ(_KELDACM_CLIENT_REGISTER(&nowhere, 0), 0u);
    EXPECT_NE(_KELDACM_CLIENT_REGISTER(&here, 0), 0u);
    EXPECT_NE(_KELDACM_CLIENT_REGISTER(&there, 0), 0u);
    const KELDACM_CLIENT_INFO nobody = client(0, 3);
    EXPECT_EQ(_KELDACM_CLIENT_REGISTER(&nobody, 0), 0u);
}

// A station's client that leaves has its rows cleaned up in the resource
// base and the content base; a client inside this process has none there.
TEST_F(AcmEngine, AStationsClientThatLeavesIsCleanedUp)
{
    static std::vector<std::string> sCalls;
    sCalls.clear();
    gKELD_APPL_REM.cleanupClient = [](uint32_t id) { sCalls.push_back("rem " + std::to_string(id)); };
    gKELD_APPL_ENGINE.comCleanupClient = [](uint32_t id) { sCalls.push_back("com " + std::to_string(id)); };
    const KELDACM_CLIENT_INFO a = client(5, 1), b = client(6, 1);
    const uint32_t station = _KELDACM_CLIENT_REGISTER(&a, 11);
    const uint32_t own = _KELDACM_CLIENT_REGISTER(&b, 0);
    _KELDACM_CLIENT_UNREGISTER(0, own);
    _KELDACM_CLIENT_UNREGISTER(11, 0);
    const std::string id = std::to_string(station);
    EXPECT_EQ(sCalls, (std::vector<std::string>{"rem " + id, "com " + id}));
}

TEST_F(AcmEngine, UnregisteringRemovesTheClientAndAnEmptyUser)
{
    const KELDACM_CLIENT_INFO a = client(5, 1), b = client(6, 1);
    const uint32_t ida = _KELDACM_CLIENT_REGISTER(&a, 11);
    const uint32_t idb = _KELDACM_CLIENT_REGISTER(&b, 12);
    EXPECT_EQ(_KELDACM_CLIENT_FIND_PIPE(ida), 11u);
    KELDACM_CLIENT_INFO found{};
    ASSERT_TRUE(KELDACM_CLIENT_FIND_BY_ID(idb, &found));
    EXPECT_EQ(found.userId, 6u);
    _KELDACM_CLIENT_UNREGISTER(0, 999);   // nobody has it: nothing happens
    EXPECT_EQ(gKELDACM_ENG->users.size(), 2u);
    _KELDACM_CLIENT_UNREGISTER(0, ida);
    EXPECT_EQ(gKELDACM_ENG->users.size(), 1u);
    EXPECT_EQ(_KELDACM_CLIENT_FIND_PIPE(ida), 0u);
    _KELDACM_CLIENT_UNREGISTER(12, 0);     // by pipe
    EXPECT_TRUE(gKELDACM_ENG->users.empty());
}

// A pipe that closes takes its application and all its clients along.
TEST_F(AcmEngine, AClosedPipeRemovesItsApplicationAndClients)
{
    KELDACM_APPL_INFO info{};
    const uint32_t appl = _KELDACM_APPL_REGISTER(&info, 7);
    EXPECT_NE(_KELDACM_APPL_REGISTER(&info, 8), appl);
    const KELDACM_CLIENT_INFO a = client(5, 1), b = client(6, 1), c = client(6, 2);
    _KELDACM_CLIENT_REGISTER(&a, 7);
    _KELDACM_CLIENT_REGISTER(&b, 7);
    const uint32_t other = _KELDACM_CLIENT_REGISTER(&c, 8);
    CLS_PIPE pipe{};
    pipe.handle = 7;
    KELDACM_CLS_SRV_STATUS(&pipe, KELD_PIPE_LOST);   // only a close counts
    EXPECT_EQ(gKELDACM_ENG->applications.size(), 2u);
    KELDACM_CLS_SRV_STATUS(&pipe, KELD_PIPE_CLOSED);
    ASSERT_EQ(gKELDACM_ENG->applications.size(), 1u);
    EXPECT_EQ(gKELDACM_ENG->applications[0].pipe, 8u);
    ASSERT_EQ(gKELDACM_ENG->users.size(), 1u);
    EXPECT_EQ(gKELDACM_ENG->users[0].clients.size(), 1u);
    EXPECT_EQ(_KELDACM_CLIENT_FIND_PIPE(other), 8u);
}

// Database messages: nothing but the logon's own read before a logon,
// then each base by its word of the user's group rights, the guest by the
// guest's browse words, the access base by its own rules, and the key
// table never. The last client of a pipe logs it off.
TEST_F(AcmEngine, DatabaseAdmission)
{
    KELDACM_APPL_INFO info{};
    for (uint32_t pipe : {21u, 22u, 23u, 24u, 25u}) _KELDACM_APPL_REGISTER(&info, pipe);
    KELDACM_PIPE_AUTH admin{}, editor{}, keeper{};
    admin.pipe = 22;
    admin.verifiedUser = KELDACM_USER_ADMIN;
    editor.pipe = 23;
    editor.verifiedUser = 9;
    keeper.pipe = 24;
    keeper.verifiedUser = 10;
    gKELDACM_ENG->auth = {admin, editor, keeper};
    KELDACM_CLIENT_INFO guest{};
    guest.userId = KELDACM_USER_GUEST;
    ASSERT_NE(_KELDACM_CLIENT_REGISTER(&guest, 25), 0u);
    // Editors browse, change and add clips and browse the resources;
    // keepers also create users. User 10 is in both groups.
    NTM_BASE *b = gKELDACM_ENG->base;
    const uint32_t grup = CP_FOURCC("GRUP"), usgr = CP_FOURCC("USGR");
    std::vector<KELDACM_ROW> groups, members;
    for (uint32_t id : {2u, 3u}) {
        KELDACM_ROW g = KELDACM_ROW_NEW(b, grup, id);
        KELDACM_ROW_SET_PSTR(b, grup, &g, CP_FOURCC("NAME"), id == 2 ? "Editors" : "Keepers");
        uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
        rights[KELDACM_RIGHTS_CLIPS] = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY | NTM_ACCESS_CREATE;
        rights[KELDACM_RIGHTS_RESOURCES] = NTM_ACCESS_BROWSE;
        if (id == 3) rights[KELDACM_RIGHTS_GENERAL] = NTM_ACCESS_CREATE_USERS;
        KELDACM_ROW_SET(b, grup, &g, CP_FOURCC("PRFS"), rights, sizeof rights);
        groups.push_back(g);
    }
    const uint32_t pairs[][2] = {{9, 2}, {10, 2}, {10, 3}};
    for (const auto &p : pairs) {
        KELDACM_ROW m = KELDACM_ROW_NEW(b, usgr, 0);
        KELDACM_ROW_SET(b, usgr, &m, CP_FOURCC("USER"), &p[0], 4);
        KELDACM_ROW_SET(b, usgr, &m, CP_FOURCC("GRUP"), &p[1], 4);
        members.push_back(m);
    }
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, grup, groups, KELDACM_ROWS_SYNC));
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, usgr, members, KELDACM_ROWS_SYNC));
    EXPECT_EQ(KELDACM_USER_RIGHTS(10, KELDACM_RIGHTS_GENERAL), uint32_t(NTM_ACCESS_CREATE_USERS));
    EXPECT_EQ(KELDACM_USER_RIGHTS(9, KELDACM_RIGHTS_GENERAL), 0u);
    const uint32_t content = CP_FOURCC("KLDC"), acm = KELDACM_BASE_ID, res = CP_FOURCC("KLDR");
    const uint32_t hide = CP_FOURCC("HIDE"), axes = CP_FOURCC("AXES"), user = CP_FOURCC("USER");
    const uint32_t loca = CP_FOURCC("LOCA"), proj = CP_FOURCC("PROJ");
    enum : uint16_t { O = NTM_CLS_ADMIT_OPEN, R = NTM_CLS_ADMIT_READ, I = NTM_CLS_ADMIT_INSERT,
                      M = NTM_CLS_ADMIT_MODIFY, D = NTM_CLS_ADMIT_DELETE, W = NTM_CLS_ADMIT_WRITE,
                      L = NTM_CLS_ADMIT_LIST, X = NTM_CLS_ADMIT_INDEX, C = NTM_CLS_ADMIT_CONTAINER };
    // The hidden things may be added to only, the accesses changed only.
    ASSERT_TRUE(NTM_BASE_TABLE_SET_FLAGS(b, hide, NTM_TABLE_F_NO_MODIFY | NTM_TABLE_F_NO_DELETE,
                                         NTM_TABLE_F_NO_MODIFY | NTM_TABLE_F_NO_DELETE));
    ASSERT_TRUE(NTM_BASE_TABLE_SET_FLAGS(b, axes, NTM_TABLE_F_NO_CREATE | NTM_TABLE_F_NO_DELETE,
                                         NTM_TABLE_F_NO_CREATE | NTM_TABLE_F_NO_DELETE));
    // A base whose engine only mirrors what it learns: stations read it, whatever their rights.
    const uint32_t mirror = CP_FOURCC("KLDM"), mirrored = CP_FOURCC("MOSR");
    static const KELDACM_TABLE_WRITE kMirrored[] = {{mirrored, KELDACM_READ_ONLY}, {0, 0}};
    static const KELDACM_BASE_RULE kMirrorRule = {mirror, kMirrored};
    ASSERT_TRUE(KELDACM_DB_RULE_REGISTER(&kMirrorRule));
    struct Case { const char *what; uint32_t pipe, base, table; uint16_t action; int32_t want; };
    const Case cases[] = {
        {"mirror: the guest reads it", 25, mirror, mirrored, R, 1},
        {"mirror: a user lists it", 23, mirror, mirrored, L, 1},
        {"mirror: nobody adds", 22, mirror, mirrored, I, 0},
        {"mirror: nobody changes", 24, mirror, mirrored, M, 0},
        {"mirror: nobody deletes", 22, mirror, mirrored, D, 0},
        {"mirror: not logged off", 21, mirror, mirrored, R, 0},
        {"mirror: another table is the Administrator's", 23, mirror, 1, R, 0},
        {"not registered", 20, res, loca, O, 0},
        {"logged off: no read", 21, content, 1, R, 0},
        {"logged off: nothing listed", 21, res, loca, L, 0},
        {"logged off: no index", 21, res, loca, X, 0},
        {"logged off: no container", 21, res, loca, C, 0},
        {"logged off: the logon's location", 21, res, loca, O, 1},
        {"logged off: ... and its query", 21, res, loca, R, 1},
        {"logged off: no other table", 21, res, CP_FOURCC("FLAV"), O, 0},
        {"logged off: no write", 21, res, loca, M, 0},
        {"logged off: no ids", 21, 0, 0, W, 0},
        {"editor reads clips", 23, content, 1, R, 1},
        {"editor lists clips", 23, content, 1, L, 1},
        {"editor changes clips", 23, content, 1, M, 1},
        {"editor adds clips", 23, content, 1, I, 1},
        {"editor deletes no clip", 23, content, 1, D, 0},
        {"editor: new ids", 23, 0, 0, W, 1},
        {"a table's own word", 23, content, proj, R, 0},
        {"editor browses resources", 23, res, loca, C, 1},
        {"editor writes no resource", 23, res, loca, M, 0},
        {"a base without a word", 23, CP_FOURCC("REDU"), 1, R, 0},
        {"... is the Administrator's", 22, CP_FOURCC("REDU"), 1, M, 1},
        {"guest browses clips", 25, content, 1, R, 1},
        {"guest changes nothing", 25, content, 1, M, 0},
        {"guest: no ids", 25, 0, 0, W, 0},
        {"guest: not the projects' word", 25, content, proj, R, 0},
        {"guest browses resources", 25, res, CP_FOURCC("FLAV"), L, 1},
        {"guest reads system messages", 25, acm, CP_FOURCC("SMES"), R, 1},
        {"guest reads groups, for its logon", 25, acm, grup, R, 1},
        {"guest reads no users", 25, acm, user, L, 0},
        {"a user reads groups", 23, acm, grup, R, 1},
        {"... and memberships", 23, acm, usgr, O, 1},
        {"... but writes none", 23, acm, usgr, I, 0},
        {"a user reads no users", 23, acm, user, R, 0},
        {"nor the accesses", 23, acm, axes, L, 0},
        {"the Administrator changes users", 22, acm, user, M, 1},
        {"a keeper creates users", 24, acm, user, I, 1},
        {"... reads them", 24, acm, user, R, 1},
        {"... and deletes groups", 24, acm, grup, D, 1},
        {"key table: keeper", 24, acm, KELDACM_KEY_TABLE_ID, R, 0},
        {"key table: Administrator", 22, acm, KELDACM_KEY_TABLE_ID, L, 0},
        {"key table: no write", 22, acm, KELDACM_KEY_TABLE_ID, I, 0},
        // The table's flags bind each kind of write, even the Administrator's.
        {"hide: add", 22, acm, hide, I, 1},
        {"hide: no modify", 22, acm, hide, M, 0},
        {"hide: no delete", 22, acm, hide, D, 0},
        {"hide: read", 22, acm, hide, R, 1},
        {"axes: no add", 22, acm, axes, I, 0},
        {"axes: modify", 22, acm, axes, M, 1},
        {"axes: no delete", 22, acm, axes, D, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KELDACM_DB_ADMIT(c.pipe, c.base, c.table, c.action), c.want);
    }

    // The editor's station logs its only client off: the pipe reads nothing
    // more until its user proves again.
    KELDACM_CLIENT_INFO mine{};
    mine.userId = 9;
    const uint32_t id = _KELDACM_CLIENT_REGISTER(&mine, 23);
    ASSERT_NE(id, 0u);
    CLS_PIPE pipe{};
    pipe.handle = 23;
    void *bye = MEM_NEW_PTR(4, MEM_F_ALLOC);
    CORE_PUT_BE32(static_cast<uint8_t *>(bye), id);
    EXPECT_EQ(KELDACM_CLS_SRV_DATA(nullptr, KELDACM_MSG_CLIENT_UNREGISTER, bye, 4, &pipe), 1);
    EXPECT_EQ(KELDACM_PIPE_USER(23), 0u);
    EXPECT_EQ(KELDACM_DB_ADMIT(23, content, 1, R), 0);
    EXPECT_EQ(KELDACM_PIPE_USER(25), KELDACM_USER_GUEST) << "another pipe's logon stays";
}

// The access base holds its tables with their fields, flags and
// relations; a groups table of an older version gets its two new fields.
TEST_F(AcmEngine, TheAccessBaseTables)
{
    auto check = [](NTM_BASE *base) {
        struct Want { const char table[5], field[5]; uint16_t type; uint32_t size, flags; };
        const Want want[] = {
            {"USER", "NAME", NTM_TYPE_STR63, 64, 0x4C}, {"USER", "PASS", NTM_TYPE_PASSWORD, 16, 0},
            {"GRUP", "DATA", NTM_TYPE_BLOB, 196, 0x1},  {"GRUP", "PRFS", NTM_TYPE_BLOB, 216, 0x1},
            {"AXES", "FLAG", NTM_TYPE_ACCESS, 4, 0},    {"HIDE", "ID  ", NTM_TYPE_HEX, 4, 0},
        };
        for (const Want &w : want) {
            const NTM_FIELD *f = NTM_BASE_TABLE_FIELD_GET(base, CP_FOURCC(w.table), CP_FOURCC(w.field));
            ASSERT_NE(f, nullptr) << w.table << "." << w.field;
            EXPECT_EQ(f->type, w.type) << w.field;
            EXPECT_EQ(f->size, w.size) << w.field;
            EXPECT_EQ(f->flags & 0xFF, w.flags) << w.field;
        }
        NTM_TABLE *usgr = _NTM_BASE_TABLE_FIND(base, CP_FOURCC("USGR"));
        ASSERT_NE(usgr, nullptr);
        EXPECT_TRUE(usgr->view.d.flags & NTM_TABLE_F_RELATIONS);
        const NTM_FIELD *rel = NTM_DESC_FIELD_GET(&usgr->view, CP_FOURCC("USER"));
        ASSERT_NE(rel, nullptr);
        EXPECT_EQ(rel->relTable, CP_FOURCC("USER"));
        EXPECT_EQ(rel->type, NTM_TYPE_STR63);
    };
    check(gKELDACM_ENG->base);
    // An older base: the groups table without its settings and rights.
    KELDACM_KILL();
    std::filesystem::remove_all(dir + "/ACM/ACM DB");
    CP_FSSPEC acm;
    ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("ACM"), &acm, 1));
    NTM_BASE *old = NTM_BASE_NEW(&acm, TEST_PSTR("ACM DB"), KELDACM_BASE_ID);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(old, TEST_PSTR("Groups"), CP_FOURCC("GRUP")));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(old, CP_FOURCC("GRUP"), CP_FOURCC("NAME"), TEST_PSTR("Groupname"),
                                            NTM_TYPE_STR63, 0, 0x4C));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(old, CP_FOURCC("GRUP")));
    NTM_BASE_KILL(&old);
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    check(gKELDACM_ENG->base);
}

TEST_F(AcmEngine, ExternalApplications)
{
    auto entry = [](uint8_t kind, const char *name) {
        std::vector<uint8_t> e(KELDACM_EXT_ENTRY_SIZE);
        e[0] = kind;
        STR_C2P(name, e.data() + 1);
        return e;
    };
    // Through the bus, as a station's request reaches the server's 'macm'.
    _KELDACM_IMC_RESET();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_IMC_ID, _KELD_ACM_IMC_HOOK, 0, 0, 0, 0, 0);
    static uint32_t answer;
    auto ask = [](std::vector<uint8_t> e) {
        answer = 0;
        KELDACM_IMC_SEND(KELDACM_IMC_ID, KELDACM_IMC_EXT_REGISTER, e.data(), uint32_t(e.size()),
                         [](uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { answer = code; }, 0, 0);
        return int32_t(answer);
    };
    EXPECT_EQ(ask(entry(2, "Other")), int32_t(KELDACM_IMC_EXT_REFUSED));
    EXPECT_EQ(ask(entry(1, "Gateway")), int32_t(KELDACM_IMC_EXT_ACCEPTED));
    EXPECT_EQ(ask(entry(1, "Gateway")), int32_t(KELDACM_IMC_EXT_ACCEPTED));
    EXPECT_EQ(gKELDACM_ENG->extApps.size(), size_t(KELDACM_EXT_ENTRY_SIZE));   // listed once
    EXPECT_EQ(ask(entry(1, "gateway")), int32_t(KELDACM_IMC_EXT_ACCEPTED));   // names differ by case
    EXPECT_EQ(gKELDACM_ENG->extApps.size(), size_t(2 * KELDACM_EXT_ENTRY_SIZE));
    EXPECT_EQ(_KELD_ACM_IMC_HOOK(nullptr, KELDACM_IMC_EXT_REGISTER, nullptr, 0, 0, 0, KELD_IMC_MODE_EVENT), 0);
    _KELDACM_IMC_RESET();
}

// A fresh engine gets an Administrator with a generated password in a file
// only its owner reads; "ACM Setup" is written at the end with a mended
// date format.
TEST_F(AcmEngine, FreshStoreGeneratesTheAdministratorsPassword)
{
    const std::string file = dir + "/" + gcKELDACM_ADMIN_FILE;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto bytes = TEST_READ_FILE(file);
    std::string password(bytes.begin(), bytes.end());
    password.erase(password.find('\n'));
    EXPECT_EQ(password.size(), 20u);
    uint8_t p[256];
    STR_C2P(password.c_str(), p);
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(TEST_PSTR("Administrator"), p), 1u);
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(TEST_PSTR("ADMINISTRATOR"), p), 1u);
    p[1] ^= 1;
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(TEST_PSTR("Administrator"), p), 0u);
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(TEST_PSTR("Administrator"), TEST_PSTR("")), 0u);
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(TEST_PSTR("Super User"), p), 0u);   // no site password: off
    // The key lives in the access base, no key file beside it.
    EXPECT_NE(stat((dir + "/ACM/" + gcKELDACM_KEYS_FILE).c_str(), &st), 0);

    // The password is generated once: a second start keeps it.
    gKELDACM_ENG->settings.settings.dateFormat[0] = 40;
    KELDACM_KILL();
    EXPECT_FALSE(baseHolds(dir, password));
    TEST_WRITE_FILE(file, {});
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_TRUE(TEST_READ_FILE(file).empty());
    STR_C2P(password.c_str(), p);
    EXPECT_EQ(_KELDACM_VERIFY_LOCAL(TEST_PSTR("Administrator"), p), 1u);
    char date[256];
    STR_P2C(gKELDACM_ENG->settings.settings.dateFormat, date);
    EXPECT_STREQ(date, "dd-mm-yyyy");
}

namespace {
KELDACM_ROW userRow(uint32_t id, const char *name, const char *password, NTM_BASE *b = nullptr)
{
    if (!b) b = gKELDACM_ENG->base;
    KELDACM_ROW r = KELDACM_ROW_NEW(b, CP_FOURCC("USER"), id);
    if (name) KELDACM_ROW_SET_PSTR(b, CP_FOURCC("USER"), &r, CP_FOURCC("NAME"), name);
    if (password) KELDACM_ROW_SET_PSTR(b, CP_FOURCC("USER"), &r, CP_FOURCC("PASS"), password);
    return r;
}
std::string stored(uint32_t table, uint32_t id, uint32_t field)
{
    KELDACM_ROW r;
    if (!KELDACM_ROW_LOAD(gKELDACM_ENG->base, table, id, &r)) return "(none)";
    const uint8_t *f = KELDACM_ROW_FIELD(gKELDACM_ENG->base, table, r.bytes.data(), field);
    return f ? std::string(reinterpret_cast<const char *>(f + 1), f[0]) : "";
}
void drain(void)
{
    for (int i = 0; i < 1000 && !NTM_JOB_CUE_EMPTY(gKELDACM_ENG->base); i++) _NTM_JOB_IDLE_ALL(gKELDACM_ENG->base);
    ASSERT_TRUE(NTM_JOB_CUE_EMPTY(gKELDACM_ENG->base));
}
uint32_t verify(const char *name, const char *password)
{
    return _KELDACM_VERIFY_LOCAL(TEST_PSTR(name), TEST_PSTR(password));
}
}  // namespace

// The first rows are there after a start; a row the site changed keeps
// its contents at the next.
TEST_F(AcmEngine, DefaultRowsStayAsTheSiteLeftThem)
{
    EXPECT_EQ(stored(CP_FOURCC("USER"), 1, CP_FOURCC("NAME")), "Administrator");
    EXPECT_EQ(stored(CP_FOURCC("GRUP"), 1, CP_FOURCC("NAME")), "System Administrators");
    KELDACM_ROW g;
    ASSERT_TRUE(KELDACM_ROW_LOAD(gKELDACM_ENG->base, CP_FOURCC("GRUP"), 1, &g));
    const uint8_t *data = KELDACM_ROW_FIELD(gKELDACM_ENG->base, CP_FOURCC("GRUP"), g.bytes.data(), CP_FOURCC("DATA"));
    const uint8_t *rights = KELDACM_ROW_FIELD(gKELDACM_ENG->base, CP_FOURCC("GRUP"), g.bytes.data(), CP_FOURCC("PRFS"));
    ASSERT_TRUE(data && rights);
    EXPECT_EQ(data[3], 0);       // the registration words stay 0
    EXPECT_EQ(data[4], 0xFF);    // the five option masks are all ones
    EXPECT_EQ(data[23], 0xFF);
    EXPECT_EQ(data[24], 0);
    EXPECT_EQ(rights[0], 0xFF);
    EXPECT_EQ(rights[215], 0xFF);
    KELDACM_ROW m;
    ASSERT_TRUE(KELDACM_ROW_LOAD(gKELDACM_ENG->base, CP_FOURCC("USGR"), 1, &m));
    const uint8_t *u = KELDACM_ROW_FIELD(gKELDACM_ENG->base, CP_FOURCC("USGR"), m.bytes.data(), CP_FOURCC("USER"));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(NTM_GET<uint32_t>(u), 1u);
    EXPECT_EQ(stored(KELDACM_SMES_TABLE, 43, CP_FOURCC("TEXT")), "Final Version / Compilation Completed");
    EXPECT_EQ(stored(KELDACM_SMES_TABLE, 95, CP_FOURCC("TEXT")), "(none)");

    KELDACM_ROW renamed = userRow(1, "Root", nullptr);
    ASSERT_TRUE(KELDACM_ROWS_MODIFY(gKELDACM_ENG->base, CP_FOURCC("USER"), {renamed}, KELDACM_ROWS_SYNC));
    KELDACM_ROW text = KELDACM_ROW_NEW(gKELDACM_ENG->base, KELDACM_SMES_TABLE, 43);
    const uint16_t type = 2;
    KELDACM_ROW_SET(gKELDACM_ENG->base, KELDACM_SMES_TABLE, &text, CP_FOURCC("TYPE"), &type, 2);
    KELDACM_ROW_SET_PSTR(gKELDACM_ENG->base, KELDACM_SMES_TABLE, &text, CP_FOURCC("TEXT"), "Done");
    ASSERT_TRUE(KELDACM_ROWS_MODIFY(gKELDACM_ENG->base, KELDACM_SMES_TABLE, {text}, KELDACM_ROWS_SYNC));
    KELDACM_KILL();
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_EQ(stored(CP_FOURCC("USER"), 1, CP_FOURCC("NAME")), "Root");
    EXPECT_EQ(stored(KELDACM_SMES_TABLE, 43, CP_FOURCC("TEXT")), "Done");
}

// A password longer than the user row's field holds is refused, by the
// row helper and by a cursor, never cut to one the user did not choose;
// one of the field's length logs on.
TEST_F(AcmEngine, APasswordLongerThanItsFieldIsRefusedNotCut)
{
    NTM_BASE *b = gKELDACM_ENG->base;
    const uint32_t user = CP_FOURCC("USER");
    const std::string fits(NTM_PASSWORD_MAX, 'k'), longer = fits + "x";
    KELDACM_ROW r = userRow(0, "long", nullptr);
    EXPECT_EQ(KELDACM_ROW_SET_PSTR(b, user, &r, CP_FOURCC("PASS"), longer.c_str()), 0);
    EXPECT_EQ(KELDACM_ROW_SET_PSTR(b, user, &r, CP_FOURCC("PASS"), fits.c_str()), 1);
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, user, {r}, KELDACM_ROWS_SYNC));
    drain();
    EXPECT_NE(verify("long", fits.c_str()), 0u);
    EXPECT_EQ(verify("long", longer.c_str()), 0u);

    NTM_CURS *c = NTM_CURS_NEW(b->baseId, user, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 0), 1);
    uint8_t p[256];
    STR_C2P(longer.c_str(), p);
    EXPECT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("PASS"), 0, p, p[0] + 1u, 0), 0);
    STR_C2P(fits.c_str(), p);
    EXPECT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("PASS"), 0, p, p[0] + 1u, 0), 1);
    NTM_CURS_DISPOSE(&c);
    EXPECT_NE(TEST_FILED_MESSAGES().find("longer than its field holds"), std::string::npos);
}

// A password written into a user row becomes a key and never lies in the
// row: new users, changed passwords, renames, an empty password that
// changes nothing, deletion; the keys come back after a restart.
TEST_F(AcmEngine, PasswordsInUserRowsBecomeKeys)
{
    NTM_BASE *b = gKELDACM_ENG->base;
    const uint32_t user = CP_FOURCC("USER");
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, user, {userRow(0, "editor", "Horse7"), userRow(40, "viewer", nullptr)},
                                        KELDACM_ROWS_SYNC));
    drain();
    const uint32_t editor = verify("editor", "Horse7");
    EXPECT_NE(editor, 0u);
    EXPECT_EQ(stored(user, editor, CP_FOURCC("PASS")), "");
    EXPECT_EQ(stored(user, editor, CP_FOURCC("NAME")), "editor");
    EXPECT_EQ(verify("viewer", ""), 0u);   // no password, no logon

    struct Step { const char *what; KELDACM_ROW row; const char *name, *good, *bad; };
    Step steps[] = {
        {"new password", userRow(editor, "editor", "Cart9"), "editor", "Cart9", "Horse7"},
        {"empty password keeps the key", userRow(editor, "editor", ""), "editor", "Cart9", ""},
        {"renamed", userRow(editor, "cutter", nullptr), "cutter", "Cart9", nullptr},
        {"first password of an existing user", userRow(40, "viewer", "Look1"), "viewer", "Look1", "Cart9"},
    };
    for (Step &st : steps) {
        SCOPED_TRACE(st.what);
        ASSERT_TRUE(KELDACM_ROWS_MODIFY(b, user, {st.row}, KELDACM_ROWS_SYNC));
        drain();
        EXPECT_NE(verify(st.name, st.good), 0u);
        if (st.bad) {
            EXPECT_EQ(verify(st.name, st.bad), 0u);
        }
        EXPECT_EQ(stored(user, NTM_GET<uint32_t>(st.row.bytes.data()), CP_FOURCC("PASS")), "");
    }
    EXPECT_EQ(verify("editor", "Cart9"), 0u);   // the old name is gone

    KELDACM_KILL();
    for (const char *secret : {"Horse7", "Cart9", "Look1"}) EXPECT_FALSE(baseHolds(dir, secret)) << secret;
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_EQ(verify("cutter", "Cart9"), editor);
    EXPECT_EQ(verify("viewer", "Look1"), 40u);
    ASSERT_TRUE(KELDACM_ROWS_DELETE(gKELDACM_ENG->base, user, {40}, KELDACM_ROWS_SYNC));
    drain();
    EXPECT_EQ(verify("viewer", "Look1"), 0u);
    KELDACM_KILL();
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_EQ(verify("viewer", "Look1"), 0u);
    EXPECT_EQ(stored(KELDACM_KEY_TABLE_ID, 40, KELDACM_KEY_FIELD_ID), "(none)");
}

// The lookup reads the hidden things and the memberships through its two
// cursors, and follows what is written to them later.
TEST_F(AcmEngine, ThingAccessFollowsTheTables)
{
    NTM_BASE *b = gKELDACM_ENG->base;
    const uint32_t hide = CP_FOURCC("HIDE"), usgr = CP_FOURCC("USGR");
    auto hidden = [&](uint32_t id, uint32_t type, uint32_t thing, uint32_t group, uint32_t flag) {
        KELDACM_ROW r = KELDACM_ROW_NEW(b, hide, id);
        KELDACM_ROW_SET(b, hide, &r, CP_FOURCC("TYPE"), &type, 4);
        KELDACM_ROW_SET(b, hide, &r, CP_FOURCC("ID  "), &thing, 4);
        KELDACM_ROW_SET(b, hide, &r, CP_FOURCC("GRUP"), &group, 4);
        KELDACM_ROW_SET(b, hide, &r, CP_FOURCC("FLAG"), &flag, 4);
        return r;
    };
    std::vector<KELDACM_ROW> members;
    const uint32_t pairs[][2] = {{9, 2}, {10, 2}, {10, 3}, {12, 3}};
    for (const auto &p : pairs) {
        KELDACM_ROW m = KELDACM_ROW_NEW(b, usgr, 0);
        KELDACM_ROW_SET(b, usgr, &m, CP_FOURCC("USER"), &p[0], 4);
        KELDACM_ROW_SET(b, usgr, &m, CP_FOURCC("GRUP"), &p[1], 4);
        members.push_back(m);
    }
    const uint32_t clip = CP_FOURCC("clip");
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, usgr, members, KELDACM_ROWS_SYNC));
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, hide, {hidden(100, clip, 77, 2, 0x6), hidden(101, clip, 77, 3, 0x3)},
                                        KELDACM_ROWS_SYNC));
    ASSERT_TRUE(_KELDACM_THING_ACCESS_INIT());
    drain();
    struct Case { uint32_t user, thing, want; };
    const Case before[] = {
        {10, 77, 0x2}, {9, 77, 0x6}, {12, 77, 0x3}, {11, 77, 0xFFFFFFFF},   // 11 has no group
        {9, 78, 0}, {1, 77, 0}, {0, 77, 0xFFFFFFFF},
    };
    for (const Case &c : before)
        EXPECT_EQ(KELDACM_THING_ACCESS_GET(c.user, clip, c.thing, nullptr, 0), c.want) << c.user << " " << c.thing;
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(9, CP_FOURCC("proj"), 77, nullptr, 0), 0u);   // another type

    // Written later: a new hidden thing, a changed flag, a deleted membership.
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(b, hide, {hidden(102, clip, 78, 2, 0x1)}, KELDACM_ROWS_SYNC));
    ASSERT_TRUE(KELDACM_ROWS_MODIFY(b, hide, {hidden(101, clip, 77, 3, 0x7)}, KELDACM_ROWS_SYNC));
    drain();
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(9, clip, 78, nullptr, 0), 0x1u);
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(10, clip, 77, nullptr, 0), 0x6u);
    _KELDACM_THING_ACCESS_RESET();
    EXPECT_EQ(gKELD_ACM_THING_ACCESS_HIDE_CURS, nullptr);
    EXPECT_EQ(KELDACM_THING_ACCESS_GET(10, clip, 77, nullptr, 0), 0xFFFFFFFFu);   // nothing read: no groups
}

// What an older version left: passwords stored in user rows, and the key
// file; both end up as keys in the table.
TEST_F(AcmEngine, OlderPasswordsAndKeyFileAreTakenIn)
{
    KELDACM_KILL();
    std::filesystem::remove_all(dir + "/ACM");
    std::filesystem::remove(dir + "/" + gcKELDACM_ADMIN_FILE);
    // A base with a clear password, written while no engine hooks it.
    CP_FSSPEC acm;
    ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("ACM"), &acm, 1));
    NTM_BASE *old = NTM_BASE_NEW(&acm, TEST_PSTR("ACM DB"), KELDACM_BASE_ID);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(_KELDACM_ADD_TABLES(old));
    ASSERT_TRUE(NTM_BASE_MOUNT(old));
    KELDACM_ROW row = userRow(7, "cutter", "Blue3", old);
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(old, CP_FOURCC("USER"), {row}, KELDACM_ROWS_SYNC));
    NTM_BASE_KILL(&old);
    ASSERT_TRUE(baseHolds(dir, "Blue3"));
    // The key file with the Administrator's key.
    KELDACM_KEY admin;
    ASSERT_TRUE(KELDACM_AUTH_MAKE_KEY(&admin, 1, TEST_PSTR("Administrator"), TEST_PSTR("Older password")));
    const std::string keyFile = dir + "/ACM/" + gcKELDACM_KEYS_FILE;
    ASSERT_TRUE(KELDACM_KEYS_WRITE(keyFile, {admin}));

    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_EQ(verify("cutter", "Blue3"), 7u);
    EXPECT_EQ(stored(CP_FOURCC("USER"), 7, CP_FOURCC("PASS")), "");
    EXPECT_EQ(verify("Administrator", "Older password"), 1u);
    struct stat st;
    EXPECT_NE(stat(keyFile.c_str(), &st), 0);                                    // taken in, gone
    EXPECT_NE(stat((dir + "/" + gcKELDACM_ADMIN_FILE).c_str(), &st), 0);        // no new password
    KELDACM_KILL();
    EXPECT_FALSE(baseHolds(dir, "Blue3"));
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
}

// A key table lost or damaged while users exist: an error that names it,
// no password made, the old password file left alone; the reset option
// gives the Administrator a new password and says so.
TEST_F(AcmEngine, LostKeysMintNothingUntilTheResetOption)
{
    const std::string file = dir + "/" + gcKELDACM_ADMIN_FILE;
    const std::string keys = dir + "/ACM/ACM DB/Keys";
    struct Damage {
        const char *what;
        void (*apply)(const std::string &keys);
    } const cases[] = {
        {"table folder gone", [](const std::string &k) { std::filesystem::remove_all(k); }},
        {"rows cut off", [](const std::string &k) { std::filesystem::resize_file(k + "/Keys.dat", 44); }},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = TEST_READ_FILE(file);
        std::string password(before.begin(), before.end());
        password.erase(password.find('\n'));
        ASSERT_EQ(verify("Administrator", password.c_str()), 1u);
        KELDACM_KILL();
        c.apply(keys);
        TEST_FILED_MESSAGES();
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
        std::string log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find("The key table \"Keys\" of the access base is damaged or missing"), std::string::npos) << log;
        EXPECT_EQ(TEST_READ_FILE(file), before);
        EXPECT_EQ(verify("Administrator", password.c_str()), 0u);
        log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find("Logon refused"), std::string::npos) << log;

        KELDACM_KILL();
        gKELD_APPL_OPTIONS.resetAdminPassword = 1;
        KELDACM_INIT(&modules);
        gKELD_APPL_OPTIONS.resetAdminPassword = 0;
        ASSERT_NE(gKELDACM_ENG, nullptr);
        log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find("--reset-admin-password: the Administrator's password is replaced"), std::string::npos) << log;
        const std::vector<uint8_t> after = TEST_READ_FILE(file);
        ASSERT_NE(after, before);
        std::string fresh(after.begin(), after.end());
        fresh.erase(fresh.find('\n'));
        EXPECT_EQ(verify("Administrator", fresh.c_str()), 1u);
        EXPECT_FALSE(gKELDACM_ENG->keysLost);
    }
}

// The proof: the right password passes, a wrong one and a stranger's
// decoy do not; the server's signature matches only with the password.
TEST(AcmAuth, ProofAndSignature)
{
    KELDACM_KEY k;
    ASSERT_TRUE(KELDACM_AUTH_MAKE_KEY(&k, 9, TEST_PSTR("editor"), TEST_PSTR("right horse")));
    EXPECT_FALSE(KELDACM_AUTH_MAKE_KEY(&k, 9, TEST_PSTR("editor"), TEST_PSTR("")));
    ASSERT_TRUE(KELDACM_AUTH_MAKE_KEY(&k, 9, TEST_PSTR("editor"), TEST_PSTR("right horse")));
    uint8_t cn[KELDACM_NONCE_SIZE], sn[KELDACM_NONCE_SIZE], digest[KELDACM_KEY_SIZE];
    KELDACM_AUTH_RANDOM(cn, sizeof cn);
    KELDACM_AUTH_RANDOM(sn, sizeof sn);
    KELDACM_AUTH_DIGEST(k.name, cn, sn, k.salt, digest);
    struct Case { const char *password; bool ok; };
    for (const Case &c : {Case{"right horse", true}, Case{"Right horse", false}, Case{"wrong", false}}) {
        SCOPED_TRACE(c.password);
        uint8_t ck[KELDACM_KEY_SIZE], sk[KELDACM_KEY_SIZE], srv[KELDACM_KEY_SIZE], proof[KELDACM_KEY_SIZE];
        ASSERT_TRUE(KELDACM_AUTH_DERIVE(TEST_PSTR(c.password), k.salt, k.opsLimit, k.memLimitKiB, ck, sk, srv));
        KELDACM_AUTH_CLIENT_PROOF(ck, sk, digest, proof);
        EXPECT_EQ(KELDACM_AUTH_CHECK_PROOF(k.storedKey, digest, proof), c.ok ? 1 : 0);
        uint8_t a[KELDACM_KEY_SIZE], b[KELDACM_KEY_SIZE];
        KELDACM_AUTH_SERVER_SIGNATURE(k.serverKey, digest, a);
        KELDACM_AUTH_SERVER_SIGNATURE(srv, digest, b);
        EXPECT_EQ(memcmp(a, b, sizeof a) == 0, c.ok);
    }
    // Limits out of bounds are refused before any work.
    uint8_t sk[KELDACM_KEY_SIZE];
    EXPECT_FALSE(KELDACM_AUTH_DERIVE(TEST_PSTR("x"), k.salt, 1000, k.memLimitKiB, nullptr, sk, nullptr));
    EXPECT_FALSE(KELDACM_AUTH_DERIVE(TEST_PSTR("x"), k.salt, k.opsLimit, 0xFFFFFFFF, nullptr, sk, nullptr));
    // A stranger's decoy salt is steady for the name and differs between names.
    uint8_t s1[KELDACM_SALT_SIZE], s2[KELDACM_SALT_SIZE], s3[KELDACM_SALT_SIZE];
    KELDACM_AUTH_DECOY_SALT(TEST_PSTR("nobody"), s1);
    KELDACM_AUTH_DECOY_SALT(TEST_PSTR("nobody"), s2);
    KELDACM_AUTH_DECOY_SALT(TEST_PSTR("nobody2"), s3);
    EXPECT_EQ(memcmp(s1, s2, sizeof s1), 0);
    EXPECT_NE(memcmp(s1, s3, sizeof s1), 0);
}

TEST(AcmAuth, KeyStoreRoundTripAndDamage)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("acmkeys");
    const std::string path = dir + "/ACM Keys";
    std::vector<KELDACM_KEY> keys(2), back;
    keys[0] = randomFilled<KELDACM_KEY>(3);
    keys[1] = randomFilled<KELDACM_KEY>(4);
    keys[0].name[0] = 5;
    keys[1].name[0] = 63;
    EXPECT_TRUE(KELDACM_KEYS_READ(path, &back));   // missing: no keys
    EXPECT_TRUE(back.empty());
    ASSERT_TRUE(KELDACM_KEYS_WRITE(path, keys));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto bytes = TEST_READ_FILE(path);
    ASSERT_EQ(bytes.size(), 12 + 2 * sizeof(KELDACM_KEY));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "AKEY");
    EXPECT_EQ(bytes[12 + 3], uint8_t(keys[0].userId));   // user id big-endian
    ASSERT_TRUE(KELDACM_KEYS_READ(path, &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(same(back[0], keys[0]) && same(back[1], keys[1]));
    // A count the file does not hold, and a name longer than its field.
    struct Damage { size_t at; uint8_t value; };
    for (const Damage &d : {Damage{11, 3}, Damage{12 + 4, 64}}) {
        auto bad = bytes;
        bad[d.at] = d.value;
        TEST_WRITE_FILE(path, bad);
        EXPECT_FALSE(KELDACM_KEYS_READ(path, &back));
        EXPECT_TRUE(back.empty());
    }
    TEST_FILED_MESSAGES();
    TEST_RESET_CORE();
}

// The access base, its key table and the settings beside them are this
// user's alone: on a fresh start, at the end, and at a start after others
// loosened them.
TEST_F(AcmEngine, TheAccessManagersFilesAreThisUsersAlone)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(dir) / "ACM";
    auto loose = [&] {
        std::vector<std::string> found;
        size_t files = 0;
        if ((fs::status(folder).permissions() & fs::perms::all) != fs::perms::owner_all) found.push_back(folder);
        for (const auto &f : fs::recursive_directory_iterator(folder)) {
            const fs::perms want = f.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
            files += f.is_regular_file();
            if ((f.symlink_status().permissions() & fs::perms::all) != want) found.push_back(f.path());
        }
        EXPECT_GE(files, 2u) << "the base's files";
        return found;
    };
    auto loosen = [&] {
        fs::permissions(folder, fs::perms(0755));
        for (const auto &f : fs::recursive_directory_iterator(folder))
            fs::permissions(f.path(), f.is_directory() ? fs::perms(0755) : fs::perms(0644));
    };
    EXPECT_EQ(loose(), std::vector<std::string>{}) << "fresh";
    loosen();
    KELDACM_KILL();
    EXPECT_EQ(loose(), std::vector<std::string>{}) << "at the end";
    loosen();
    CP_FSSPEC again{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &again, 1), 0);
    KELDACM_INIT(&again);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_NE(_KELDACM_KEY_FIND(TEST_PSTR("Administrator")), nullptr) << "the keys came back";
    EXPECT_EQ(loose(), std::vector<std::string>{}) << "after a restart";
}

// Every folder and file of the access base is its owner's alone from its
// creation; one an older run left readable to others is mended at the
// next start.
TEST_F(AcmEngine, AccessBaseIsItsOwnersAloneAndMendedAtStart)
{
    namespace fs = std::filesystem;
    const std::string folder = gKELDACM_ENG->folderPath;
    ASSERT_FALSE(folder.empty());
    // Made afresh in a parent open to others: the rule is the base's own, not inherited.
    KELDACM_KILL();
    fs::remove_all(folder);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    const auto open = [&] {
        std::vector<std::string> seen;
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || (st.st_mode & 077)) seen.push_back(folder);
        for (const auto &e : fs::recursive_directory_iterator(folder))
            if (stat(e.path().c_str(), &st) == 0 && (st.st_mode & 077)) seen.push_back(e.path().string());
        return seen;
    };
    size_t files = 0;
    for (const auto &e : fs::recursive_directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_GT(files, 5u);
    EXPECT_EQ(open(), std::vector<std::string>{});

    std::string some;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) some = e.path().string();
    ASSERT_EQ(chmod(some.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    KELDACM_KILL();
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    EXPECT_EQ(open(), std::vector<std::string>{});
}
