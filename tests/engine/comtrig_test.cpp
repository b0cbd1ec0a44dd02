// The content base's triggers, the thing keys and the description
// conversion on the engine's own base in this process: records written
// directly, the turns run by hand, the lower calls recorded, the clock pinned.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/bamtrig.h"
#include "app/ms.h"
#include "content/clipres.h"
#include "content/comhooks.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "db/hooks.h"
#include "engine/comthkey.h"
#include "engine/comtrig.h"
#include "db/cursops.h"
#include "db/query.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "tl_world.h"

namespace comtrig_test {

using namespace tlw;

constexpr uint32_t kTgMEDI = CP_FOURCC("MEDI"), kTgMCON = CP_FOURCC("MCON"), kTgMATD = CP_FOURCC("MATD"),
                   kTgMATL = CP_FOURCC("MATL"), kTgMADE = CP_FOURCC("MADE"), kTgMCPX = CP_FOURCC("MCPX"),
                   kTgTHID = CP_FOURCC("THID");
// Some codes name both a table and a field: 'MCON' and 'MEDI' are tables, and as fields they hold
// the id of a record there. 'TO  ' is padded with two spaces, which belong to the code.
enum : uint32_t {
    fTgStatus = CP_FOURCC("MSTA"),
    fTgFlav = CP_FOURCC("FLAV"),
    fTgCont = CP_FOURCC("MCON"),
    fTgKind = CP_FOURCC("KIND"),
    fTgData = CP_FOURCC("DATA"),
    fTgPrfs = CP_FOURCC("PRFS"),
    fTgDate = CP_FOURCC("DATE"),
    fTgTrim = CP_FOURCC("TRIM"),
    fTgMaster = CP_FOURCC("MEDI"),
    fTgLoca = CP_FOURCC("LOCA"),
    fTgTo = CP_FOURCC("TO  "),
    fTgPxyt = CP_FOURCC("PXYT"),
    fTgId = CP_FOURCC("ID  "),
    fTgDirty = CP_FOURCC("BOOL"),
    fTgDeleted = CP_FOURCC("FREE"),
};
// Thing types are lower-case codes and differ from the upper-case codes of the tables, so 'clip'
// and 'CLIP' can't be exchanged.
constexpr uint32_t kMate = CP_FOURCC("mate"), kClipType = CP_FOURCC("clip");

// What the hooks heard since the last reset. The fixture owns it, and assigning an empty value
// clears it in place, so gTg stays valid.
struct TgSeen {
    std::vector<std::string> debug;                          // "text|detail"
    std::vector<uint32_t> messages;                          // system message ids
    std::vector<std::pair<uint32_t, uint32_t>> deleted;      // things-deleted notices
    // The first word is one of the kCall values and the rest depends on it; the entries stand in
    // the order the calls came.
    std::vector<std::vector<uint32_t>> calls;                // lower calls: kind, arguments
    int keyWrites = 0;
    int garbage = 0;
};
// The hooks and module callbacks are plain functions that can't capture the fixture, so they find
// the current test's record here. Set in SetUp before a hook is registered and cleared at the very
// end of TearDown.
TgSeen *gTg;

enum : uint32_t { kCallUpdate = 1, kCallMount, kCallUnmount, kCallCopy, kCallSubIn, kCallScript, kCallProxy };

void tgCall(std::vector<uint32_t> c) { gTg->calls.push_back(std::move(c)); }

// Sorts what arrives into script triggers, delete notices, numbered messages and debug lines.
// Script triggers come as events, so they have to be picked out before the test that lets just
// requests through.
int32_t TG_SYSMESS_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // The script triggers raised, as every module here hears them.
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_SCRIPT_TRIGGER && size >= KELDBAM_TRIGGER_HEADER_SIZE) {
        tgCall({kCallScript, KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_FIRST_ID),
                KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_TARGET_ID), KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_EVENT)});
        return 0;
    }
    if (mode != KELD_IMC_MODE_REQUEST || !data) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (code == KELDACM_SYSMESS_DELETED) {
        // Takes whole pairs of id and type; a shorter rest at the end is left alone.
        for (uint32_t i = 0; i + KELDACM_THING_SIZE <= size; i += KELDACM_THING_SIZE)
            gTg->deleted.push_back({CORE_GET_BE32(p + i), CORE_GET_BE32(p + i + 4)});
        return 1;
    }
    // Both texts are read at fixed offsets in the structure, so a shorter block has to be turned
    // away first.
    if (size < KELDACM_SYSMESS_SIZE) return 0;
    const uint32_t id = CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, messageId));
    const uint8_t *t = p + offsetof(KELDACM_SYS_MESS, text), *d = p + offsetof(KELDACM_SYS_MESS, detail);
    // A message with an id is kept by its number, one with id 0 as text. Both texts start with a
    // length byte, so text "Changed" with detail "m" becomes "Changed|m".
    if (id) gTg->messages.push_back(id);
    else
        gTg->debug.push_back(std::string(reinterpret_cast<const char *>(t + 1), t[0]) + "|" +
                             std::string(reinterpret_cast<const char *>(d + 1), d[0]));
    return 1;
}

// Runs after each modified key record, which lets a test tell a key that was written again from
// one that was left alone.
int32_t TG_KEY_WRITTEN(NTM_HOOK_PARAM *, uintptr_t)
{
    gTg->keyWrites++;
    return 0;
}

// The render manager's proxy requests: the first material, the container,
// the delay and the proxy format.
int32_t TG_PROXY_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // The size test asks for room for one material, so the first id behind the header can be read.
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDPRM_MSG_CREATE_PROXIES || size < KELDPRM_CREATE_SIZE(1)) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    tgCall({kCallProxy, CORE_GET_BE32(p + KELDPRM_CREATE_HEADER),
            CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, container)),
            CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, delay)),
            CORE_GET_BE32(p + offsetof(KELDPRM_CREATE_REQUEST, format))});
    return 1;
}

// The containers, the marker server and the material jobs in their
// places, recording what the triggers tell them (the modules themselves
// do not run).
KELDCOM_MODULE gTgContainers, gTgMarker, gTgJobs;
// The slots TearDown empties. A slot that SetUp starts to fill belongs in this list too, or its
// pointer outlasts the test.
constexpr uint8_t kTgHeard[] = {KELDCOM_MOD_CONTAINERS, KELDCOM_MOD_MARKER, KELDCOM_MOD_CJOB};

// Starts the engine with its triggers installed and recording modules in three slots, and offers
// short ways to write and read the records the triggers work on.
struct Triggers : World {
    TgSeen seen;
    // In ticks, sixty to the second. Changing it has no effect until PLAT_TICKS_FIX is called
    // again.
    uint32_t now = 5000;

    void SetUp() override
    {
        World::SetUp();
        gTg = &seen;
        // Pinned before the engine starts, so that no deadline is reckoned from the running clock.
        PLAT_TICKS_FIX(1, now);
        ASSERT_NO_FATAL_FAILURE(start());
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, TG_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, TG_PROXY_HOOK, 0, 0, 0, 0, 0);
        KELDCOM_THING_KEY_INIT(gKELDCOM_ENG);
        KELDCOM_DB_INSTALL_TRIGGERS();
        NTM_HOOK_REGISTER(NTM_HOOK_MODIFY_RECORD_DONE, KELD_COM_BASE_ID, kTgTHID, 0, TG_KEY_WRITTEN, 0);
        // The module structures are globals shared by the tests, so each is emptied before its
        // callbacks are set.
        gTgContainers = {};
        gTgContainers.name = "containers";
        gTgContainers.containerUpdate = [](uint32_t id) { tgCall({kCallUpdate, id}); };
        gTgContainers.containerMount = [](uint32_t id, const uint8_t *, uint32_t, const uint8_t *) {
            tgCall({kCallMount, id});
        };
        gTgContainers.containerUnmount = [](uint32_t id) { tgCall({kCallUnmount, id}); };
        gTgMarker = {};
        gTgMarker.name = "marker server";
        gTgMarker.subClipInChanged = [](uint32_t clip, uint32_t in) { tgCall({kCallSubIn, clip, in}); };
        gTgJobs = {};
        gTgJobs.name = "material jobs";
        gTgJobs.clipComponentsFromCopy = [](uint32_t clip, uint32_t copy) { tgCall({kCallCopy, clip, copy}); };
        gKELDCOM_MODULES[KELDCOM_MOD_CONTAINERS] = &gTgContainers;
        gKELDCOM_MODULES[KELDCOM_MOD_MARKER] = &gTgMarker;
        gKELDCOM_MODULES[KELDCOM_MOD_CJOB] = &gTgJobs;
        // Starting up can cause calls and messages of its own; they are run off and forgotten
        // here, so a test begins with an empty record.
        drain();
        seen = {};
    }
    void TearDown() override
    {
        KELDCOM_THING_KEY_KILL();
        for (uint8_t m : kTgHeard) gKELDCOM_MODULES[m] = nullptr;
        // Process-wide settings that the master and slave test changes; left standing, they would
        // decide which triggers run in later tests.
        gKELD_MS_ACTIVE = 0;
        gKELD_MS_PREFS.master = 0;
        World::TearDown();
        KELDCOM_TRIG_FORGET_ALL();
        // Comes last because a hook may still be called while the base shuts down, and it writes
        // through this pointer without a test for null.
        gTg = nullptr;
    }
    // Container 60 with a proxy rule for its ready materials (into 61 after
    // 30 s with setting 9), and material 81 of that container in a status.
    void proxyRuleAndMaterial(uint32_t status)
    {
        // The container and the rule go in before the material, so that the rule is already there
        // when the material's trigger looks for one. It fits by container, status and flavour 5.
        container(60, 1);
        put(kTgMCPX, 70, {W(fTgCont, 60), W(fTgStatus, KELDCOM_MSTA_READY), W(fTgFlav, 5), W(fTgTo, 61),
                          W(kDuration, 30), W(fTgPxyt, 9)});
        put(kTgMEDI, 81, {T(kName, "m"), W(fTgCont, 60), W(fTgStatus, status), W(fTgFlav, 5)});
    }
    // A record changed in place through a cursor of this process.
    static void modify(uint32_t table, uint32_t id, const std::function<void(NTM_CURS *)> &change)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0));
        ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u) << id;
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        change(c);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static void setWord(uint32_t table, uint32_t id, uint32_t f, uint32_t v)
    {
        modify(table, id, [&](NTM_CURS *c) { NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v); });
    }
    static void setBlob(NTM_CURS *c, uint32_t f, const std::vector<uint8_t> &bytes)
    {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, f, 0, bytes.data(), uint32_t(bytes.size()), 0);
    }
    // A container; kind 3 watches the folder (its address in the info).
    static void container(uint32_t id, uint16_t kind, const std::string &folder = {}, uint32_t flavour = 0)
    {
        // Takes two writes: the record goes in first, then its kind and info are set. A test that
        // counts calls has to drain and clear after this.
        put(kTgMCON, id, {W(fTgFlav, flavour), T(kName, "c" + std::to_string(id))});
        const std::vector<uint8_t> info = dirInfo(folder);
        modify(kTgMCON, id, [&](NTM_CURS *c) {
            // The kind is a two-byte field and is set with its exact size, not as a word.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTgKind, 0, &kind, 2, 0);
            setBlob(c, fTgData, info);
        });
    }
    // A folder's address goes as a URL into an otherwise zeroed block. Without a folder the block
    // stays all zero.
    static std::vector<uint8_t> dirInfo(const std::string &folder)
    {
        std::vector<uint8_t> info(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        if (folder.empty()) return info;
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        // The terminator isn't copied; the zeros already in the block end the text.
        memcpy(info.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
        return info;
    }
    static uint32_t count(uint32_t table, uint32_t f, uint32_t v)
    {
        uint32_t n = 0;
        for (const auto &[id, r] : records(table)) n += word(table, r, f) == v;
        return n;
    }
    std::vector<std::vector<uint32_t>> callsOf(uint32_t kind) const
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto &c : seen.calls)
            if (c[0] == kind) out.push_back(c);
        return out;
    }
    // For one-byte flags: reading them as a word would take in the neighbouring bytes.
    static uint32_t byteOf(uint32_t table, const Bytes &r, uint32_t f) { return r[field(table, f)->offset]; }
    static uint32_t dayOf(uint32_t table, const Bytes &r)
    {
        CPT t{};
        memcpy(&t, r.data() + field(table, fTgDate)->offset, sizeof t);
        // Day 0 means that the record has no date, which is how the tests tell a dated record from
        // an undated one.
        return t.day;
    }
    // Compares the whole line, both the text and the detail behind the bar, so a part of the text
    // doesn't match.
    bool logged(const std::string &line) const
    {
        return std::find(seen.debug.begin(), seen.debug.end(), line) != seen.debug.end();
    }
};

/* ---- masters and slaves ---- */

TEST_F(Triggers, ASlaveRunsOnlyTheContainerTriggers)
{
    for (const bool master : {true, false}) {
        SCOPED_TRACE(master ? "master" : "slave");
        seen = {};
        gKELD_MS_ACTIVE = 1;
        // The mode is active in both passes and just the role differs, so a difference in the
        // results comes from being master or slave. Each pass uses ids of its own.
        gKELD_MS_PREFS.master = master ? 1 : 0;
        const uint32_t clip = master ? 10 : 20, box = master ? 11 : 21;
        put(kCLIP, clip, {T(kName, "k")});
        container(box, 1);
        drain();
        // A slave leaves the new clip without a date.
        EXPECT_EQ(dayOf(kCLIP, records(kCLIP).at(clip)) != 0, master) << "the new clip's date";
        KELDCOM_DB_DELETE_IDS(kCLIP, &clip, 1);
        KELDCOM_DB_DELETE_IDS(kTgMCON, &box, 1);
        drain();
        EXPECT_EQ(callsOf(kCallUpdate).size(), 1u) << "container inserted";
        EXPECT_EQ(callsOf(kCallUnmount).size(), 1u) << "container deleted";
        // The master reports both deleted things in the order they were deleted; the slave reports
        // the container alone.
        const std::vector<std::pair<uint32_t, uint32_t>> clipGone{{clip, kClipType}, {box, CP_FOURCC("mcon")}};
        const std::vector<std::pair<uint32_t, uint32_t>> boxGone{{box, CP_FOURCC("mcon")}};
        EXPECT_EQ(seen.deleted, master ? clipGone : boxGone);
    }
}

// Clips inserted together wait for one turn: the turn dates those without
// a date (from their creation) in one write and leaves a given date alone;
// a bulk insert larger than a turn takes goes on in the next turn.
TEST_F(Triggers, NewClipsInsertedTogetherAreDatedByOneTurn)
{
    constexpr uint32_t kClips = 700, kFirst = 3000;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kCLIP, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    // The selection is made at its full size and filled in place, so that all 700 clips reach the
    // base in one insert.
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, kClips, 0));
    CPT given{};
    given.day = 7777;
    for (uint32_t i = 0; i < kClips; i++) {
        const uint32_t id = kFirst + i;
        // Ids are given by hand, from 3000 on, so that each clip can be found again afterwards.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, i, &id, 4, NTM_CURS_SET_QUIET);
        uint8_t name[8] = {1, uint8_t('a' + i % 26)};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, i, name, 2, 0);
        if (i == 5) NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTgDate, i, &given, sizeof given, 0);
    }
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    // One turn waits for all 700 clips together, not one for each.
    EXPECT_EQ(KELDCOM_TRIG_PENDING(), 1u) << "the clips wait for one turn";
    drain();
    EXPECT_EQ(KELDCOM_TRIG_PENDING(), 0u);
    const auto all = records(kCLIP);
    uint32_t dated = 0;
    for (uint32_t i = 0; i < kClips; i++) dated += dayOf(kCLIP, all.at(kFirst + i)) != 0;
    EXPECT_EQ(dated, kClips) << "every clip dated, the last turn's too";
    EXPECT_EQ(dayOf(kCLIP, all.at(kFirst + 5)), 7777u) << "a given date stays";
    // A clip inserted after the turns ran queues a turn of its own.
    put(kCLIP, kFirst + kClips, {T(kName, "late")});
    EXPECT_EQ(KELDCOM_TRIG_PENDING(), 1u);
    drain();
    EXPECT_NE(dayOf(kCLIP, records(kCLIP).at(kFirst + kClips)), 0u);
}

/* ---- referenced files ---- */

TEST_F(Triggers, AReferencedFileGoesOnlyFromInsideItsContainer)
{
    const std::string inside = TEST_TEMP_DIR("trig-in"), outside = TEST_TEMP_DIR("trig-out");
    container(30, KELDCOM_CONTAINER_KIND_FOLDER, inside);
    auto make = [](const std::string &path) { std::ofstream(path) << "x"; };
    make(inside + "/gone.mov");
    make(inside + "/kept.mov");
    make(outside + "/victim.mov");
    // The link lies in the container's folder but leads out of it, so neither the link nor its
    // target may go.
    std::filesystem::create_symlink(outside + "/victim.mov", inside + "/link.mov");
    // A row of the material data, the path it refers to and its preference bits. Row 40 is the one
    // whose file has to disappear. Row 44 begins with the container's folder as text but climbs
    // out of it through "..", so comparing the beginning of the path would not be enough.
    struct Case {
        uint32_t row;
        std::string path;
        uint32_t prfs;
    };
    const Case cases[] = {
        {40, inside + "/gone.mov", 0},
        {41, inside + "/kept.mov", KELDCOM_MATD_F_KEEP},
        {42, outside + "/victim.mov", 0},
        {43, inside + "/link.mov", 0},
        {44, inside + "/../" + std::filesystem::path(outside).filename().string() + "/victim.mov", 0},
    };
    for (const Case &k : cases) {
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(k.path.c_str(), &spec, 0), 0) << k.path;
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0));
        // The address field has a fixed size, so the URL is copied into a zeroed block of that
        // size and set whole.
        std::vector<uint8_t> address(KELDCOM_PATH_SIZE, 0);
        memcpy(address.data(), url, strlen(url));
        put(kTgMATD, k.row, {W(fTgCont, 30), W(fTgPrfs, k.prfs)});
        modify(kTgMATD, k.row, [&](NTM_CURS *c) { setBlob(c, fTgData, address); });
        // The row has its address before it is deleted, because the trigger can learn the file's
        // place from nothing else.
        KELDCOM_DB_DELETE_IDS(kTgMATD, &k.row, 1);
    }
    drain();
    // The file is removed by an asynchronous task, so the test keeps running those tasks while it
    // waits. The files that must stay are looked at after that, when a wrong removal has had time
    // to show.
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            _CP_ASYNC_TASKS();
            return !std::filesystem::exists(inside + "/gone.mov");
        },
        20));
    EXPECT_TRUE(std::filesystem::exists(inside + "/kept.mov"));
    EXPECT_TRUE(std::filesystem::exists(outside + "/victim.mov"));
    EXPECT_TRUE(std::filesystem::is_symlink(inside + "/link.mov"));
    EXPECT_TRUE(records(kTgMATD).empty()) << "no delete is refused";
}

/* ---- materials ---- */

TEST_F(Triggers, MaterialDeletesMoveOneGarbageDeadline)
{
    gKELDCOM_ENG->setup.autoGarbage = 1;
    // Static because the module table keeps its address after this function has returned, while
    // TearDown still runs.
    static KELDCOM_MODULE collector = {.name = "deletion"};
    collector.transWork[KELDCOM_TRANS_GARBAGE] = [](KELDCOM_TRANS *t) {
        gTg->garbage++;
        NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number);
    };
    gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = &collector;
    // Three materials, each with a row in two tables that refers to it by id and type. Material 52
    // is not deleted and shows that the clean-up keeps to the deleted ids.
    for (uint32_t m : {50u, 51u, 52u}) {
        put(kTgMEDI, m, {T(kName, "m")});
        put(kTgMATL, m + 100, {W(fTgLoca, m), W(fTgFlav, kMate)});
        put(kTgMADE, m + 200, {W(kFrom, m), W(fTgFlav, kMate)});
    }
    put(kTgMATL, 160, {W(fTgLoca, 50), W(fTgFlav, CP_FOURCC("timl"))});   // another kind's row stays
    drain();
    for (uint32_t m : {50u, 51u}) {
        KELDCOM_DB_DELETE_IDS(kTgMEDI, &m, 1);
        drain();
        // The clock goes from 5000 to 5300 and then to 5600. The second delete happens at 5300 and
        // pushes the deadline away before the first one has run out.
        now += 5 * 60;   // five seconds between the deletes
        PLAT_TICKS_FIX(1, now);
        KELDCOM_IDLE();
        KELDCOM_IDLE();
        drain();
    }
    EXPECT_EQ(seen.garbage, 0) << "each delete moved the deadline";
    // At 5901 the second delete is 601 ticks back, just over ten seconds, and the collection is
    // due.
    now += 5 * 60 + 1;
    PLAT_TICKS_FIX(1, now);
    KELDCOM_IDLE();
    drain();
    KELDCOM_IDLE();
    drain();
    // The idle call ran twice past the deadline, yet the two deletes together led to one
    // collection.
    EXPECT_EQ(seen.garbage, 1);
    // The row left for 50 is the one of type 'timl': an equal id is not enough, the type has to
    // fit too.
    EXPECT_EQ(count(kTgMATL, fTgLoca, 50), 1u);
    EXPECT_EQ(count(kTgMATL, fTgLoca, 51), 0u);
    EXPECT_EQ(count(kTgMATL, fTgLoca, 52), 1u);
    EXPECT_EQ(count(kTgMADE, kFrom, 50) + count(kTgMADE, kFrom, 51), 0u);
    EXPECT_EQ(count(kTgMADE, kFrom, 52), 1u);
    const std::vector<std::pair<uint32_t, uint32_t>> gone{{50, kMate}, {51, kMate}};
    EXPECT_EQ(seen.deleted, gone);
}

TEST_F(Triggers, StatusChangesFireTheirScriptAndProxyRules)
{
    container(60, 1);
    put(kTgMCPX, 70, {W(fTgCont, 60), W(fTgStatus, KELDCOM_MSTA_READY), W(fTgFlav, 5), W(fTgTo, 61),
                      W(kDuration, 30), W(fTgPxyt, 9)});
    // Same container and status but flavour 6. The materials here have flavour 5, so a request
    // into 62 would mean that the flavour was ignored.
    put(kTgMCPX, 71, {W(fTgCont, 60), W(fTgStatus, KELDCOM_MSTA_READY), W(fTgFlav, 6), W(fTgTo, 62)});
    struct Case {
        uint32_t was, status, event;   // event ~0: none fires
    };
    // The script event depends on the old status as well as the new one: becoming ready after
    // transcoding is an ingest stop, becoming ready after being created is a drop.
    const Case cases[] = {
        {KELDCOM_MSTA_TRANSCODING, KELDCOM_MSTA_READY, KELDCOM_TRIG_EV_INGEST_STOP},
        {KELDCOM_MSTA_CREATED, KELDCOM_MSTA_READY, KELDCOM_TRIG_EV_DROP},
        {KELDCOM_MSTA_OFFLINE, KELDCOM_MSTA_CREATED, KELDCOM_TRIG_EV_INGEST_CREATE},
        {KELDCOM_MSTA_READY, KELDCOM_MSTA_TRANSCODING, KELDCOM_TRIG_EV_INGEST_START},
        {KELDCOM_MSTA_READY, KELDCOM_MSTA_OFFLINE, ~0u},
    };
    uint32_t id = 80;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.was) + " -> " + std::to_string(k.status));
        put(kTgMEDI, ++id, {T(kName, "m"), W(fTgCont, 60), W(fTgStatus, k.was), W(fTgFlav, 5)});
        drain();
        // Inserting a material runs triggers of its own, among them the proxy rule if it is ready
        // already, so their calls are cleared before the status changes.
        seen = {};
        setWord(kTgMEDI, id, fTgStatus, k.status);
        drain();
        const auto scripts = callsOf(kCallScript);
        if (k.event == ~0u) {
            EXPECT_TRUE(scripts.empty());
        } else {
            ASSERT_EQ(scripts.size(), 1u);
            EXPECT_EQ(scripts[0], (std::vector<uint32_t>{kCallScript, id, 60, k.event}));
        }
        // The proxy rule looks at the new status and not at the way there, so both changes to
        // ready send one request: into 61, after 30, in format 9.
        const auto proxies = callsOf(kCallProxy);
        if (k.status == KELDCOM_MSTA_READY)
            EXPECT_EQ(proxies, (std::vector<std::vector<uint32_t>>{{kCallProxy, id, 61, 30, 9}}));
        else
            EXPECT_TRUE(proxies.empty());
        EXPECT_TRUE(logged("Material Status or Flavor Changed|m"));
    }
}

// With the render manager's own call: the rule's proxy request reaches
// 'mprm' as code 1 with the one material id and flags 1.
TEST_F(Triggers, AProxyRuleSendsTheMaterialToTheRenderManager)
{
    // Static so that the hook below can reach it without a capture, which a plain function pointer
    // doesn't allow; cleared because it would otherwise keep entries when the test is repeated.
    static std::vector<std::vector<uint8_t>> sRequests;
    sRequests.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(
        KELD_IMC_ID_PROXY,
        [](void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode) -> int32_t {
            if (mode != KELD_IMC_MODE_REQUEST || code != KELDPRM_MSG_CREATE_PROXIES || !data) return 0;
            const auto *p = static_cast<const uint8_t *>(data);
            sRequests.emplace_back(p, p + size);
            return 1;
        },
        0, 0, 0, 0, 0);
    // The rule asks for a ready material, so the insert in created status must send nothing. The
    // change to ready further down is what sets it off.
    proxyRuleAndMaterial(KELDCOM_MSTA_CREATED);
    drain();
    EXPECT_TRUE(sRequests.empty()) << "no rule for a created material";
    setWord(kTgMEDI, 81, fTgStatus, KELDCOM_MSTA_READY);
    drain();
    ASSERT_EQ(sRequests.size(), 1u);
    const std::vector<uint8_t> &r = sRequests[0];
    ASSERT_EQ(r.size(), KELDPRM_CREATE_SIZE(1));
    // The header's five words in wire order; the material's id follows directly behind them.
    const uint32_t want[] = {1, 61, KELDPRM_CREATE_F_MATERIALS, 30, 9};
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(CORE_GET_BE32(&r[4 * i]), want[i]) << "word " << i;
    EXPECT_EQ(CORE_GET_BE32(&r[KELDPRM_CREATE_HEADER]), 81u);
}

// With the render manager in the same process the rule's request becomes
// its to-do row: the material, flagged as one, into the rule's container.
TEST_F(Triggers, AProxyRuleQueuesTheProxyWithTheRenderManagerBeside)
{
    KELDPRM_INIT(&modules);
    ASSERT_NE(gKELDPRM_ENG, nullptr) << TEST_FILED_MESSAGES();
    // The material is ready from the start, so the insert itself fires the rule and no status
    // change is needed.
    proxyRuleAndMaterial(KELDCOM_MSTA_READY);
    drain();
    NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_TODO, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    // The query has no conditions and fetches the whole to-do table, so the count of 1 also rules
    // out additional rows.
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    ASSERT_TRUE(NTM_CURS_QUERY(c, q, 1));
    NTM_QUERY_DISPOSE(&q);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
    const std::pair<uint32_t, uint32_t> want[] = {
        {KELDPRM_F_CLIP, 81}, {KELDPRM_F_FLAG, KELDPRM_CREATE_F_MATERIALS}, {KELDPRM_F_MCON, 61}, {KELDPRM_F_PXYT, 9}};
    for (const auto &[field, value] : want) {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, 0, &v, sizeof v);
        EXPECT_EQ(v, value) << field;
    }
    NTM_CURS_DISPOSE(&c);
    // Ended here because the fixture didn't start it and its TearDown doesn't stop it.
    KELDPRM_KILL();
}

TEST_F(Triggers, ANewMaterialTakesItsSelectionFlavourAndDate)
{
    container(90, 1, {}, 7);
    // The rule sets neither a delay nor a format, which is why the expected request ends in two
    // zeros.
    put(kTgMCPX, 91, {W(fTgCont, 90), W(fTgStatus, KELDCOM_MSTA_OFFLINE), W(fTgFlav, 4), W(fTgTo, 92)});
    drain();
    seen = {};
    // Offline with a flavour: proxy rules, but neither flavour nor date.
    put(kTgMEDI, 93, {W(fTgCont, 90), W(fTgStatus, KELDCOM_MSTA_OFFLINE), W(fTgFlav, 4), F(kDuration, 50)});
    // Ready without a flavour: the container's flavour, today's date, the whole selection.
    put(kTgMEDI, 94, {W(fTgCont, 90), W(fTgStatus, KELDCOM_MSTA_READY), F(kDuration, 50)});
    drain();
    const auto all = records(kTgMEDI);
    auto dateDay = [&](uint32_t id) { return dayOf(kTgMEDI, all.at(id)); };
    EXPECT_EQ(word(kTgMEDI, all.at(93), fTgFlav), 4u);
    EXPECT_EQ(dateDay(93), 0u);
    EXPECT_EQ(word(kTgMEDI, all.at(94), fTgFlav), 7u);
    EXPECT_NE(dateDay(94), 0u);
    // The field holds two time codes of four bytes each, the in point first and the out point
    // behind it.
    const uint8_t *trim = all.at(94).data() + field(kTgMEDI, fTgTrim)->offset;
    const SMPTERec expect = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(50));
    EXPECT_EQ(memcmp(trim + 4, &expect, 4), 0) << "out point at the duration";
    EXPECT_EQ(trim[0] | trim[1] | trim[2] | trim[3], 0) << "in point 0";
    EXPECT_EQ(callsOf(kCallProxy), (std::vector<std::vector<uint32_t>>{{kCallProxy, 93, 92, 0, 0}}));
    EXPECT_EQ(callsOf(kCallUpdate).size(), 1u) << "only the ready material updates its container";
}

/* ---- clips ---- */

TEST_F(Triggers, ClipChangesRepairTrimsAndMoveSubClipMarkers)
{
    // On a clip, kOffset holds the maximum duration, and kFrom and fTgTo hold the frames trimmed
    // off at the start and the end.
    put(kCLIP, 100, {T(kName, "a"), F(kOffset, 100), F(kDuration, 100), W(kFrom, 0), W(fTgTo, 0),
                     W(kFlag, KELDCOM_CLIP_F_SUB_CLIP)});
    drain();
    seen = {};
    modify(kCLIP, 100, [](NTM_CURS *c) {
        uint8_t name[64] = {1, 'b'};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, name, 2, 0);
    });
    // Looked at before draining, because a turn that was queued by mistake would be gone
    // afterwards.
    EXPECT_EQ(KELDCOM_TRIG_PENDING(), 0u) << "a name change queues nothing";
    EXPECT_TRUE(seen.calls.empty());
    setWord(kCLIP, 100, kFrom, 10);
    // No drain comes before this, so the marker server has to be told during the write itself and
    // not in a later turn.
    EXPECT_EQ(callsOf(kCallSubIn), (std::vector<std::vector<uint32_t>>{{kCallSubIn, 100, 10}}));
    drain();

    struct Case {
        uint32_t dur, in, out, max;      // before; then the maximum changes to max
        uint32_t wantIn, wantOut, wantDur;
    };
    // Trim in, duration and trim out have to add up to the maximum. 10 + 100 + 20 fits 130 and
    // stays. With 90 or 140 it doesn't, so trim in is kept, trim out becomes 0 and the duration
    // takes the rest, 90 - 10 = 80 or 140 - 10 = 130. A trim in of 150 exceeds 120 and is dropped,
    // which leaves the full 120.
    const Case cases[] = {
        {100, 10, 20, 130, 10, 20, 100},   // consistent: untouched
        {100, 10, 20, 90, 10, 0, 80},      // duration above the maximum
        {100, 10, 20, 140, 10, 0, 130},    // trims do not add up
        {100, 150, 0, 120, 0, 0, 120},     // trim in beyond the maximum
    };
    uint32_t id = 110;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.max));
        // Each clip starts with a maximum of 200, so that writing the case's value is a real
        // change and the trigger runs.
        put(kCLIP, ++id, {T(kName, "c"), F(kOffset, 200), F(kDuration, k.dur), W(kFrom, k.in), W(fTgTo, k.out)});
        drain();
        modify(kCLIP, id, [&](NTM_CURS *c) {
            CPD d{};
            CPD_MAKE_FROM_FRAMES(&d, k.max);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kOffset, 0, &d, sizeof d, 0);
        });
        drain();
        const Bytes r = records(kCLIP).at(id);
        EXPECT_EQ(word(kCLIP, r, kFrom), k.wantIn);
        EXPECT_EQ(word(kCLIP, r, fTgTo), k.wantOut);
        EXPECT_EQ(frames(kCLIP, r, kDuration), k.wantDur);
    }
    EXPECT_TRUE(logged("Clip Max Duration Changed, checking trimmmed Duration|c"));
}

TEST_F(Triggers, ACopyLinkedToAClipJoinsTheMastersOtherClipsOnce)
{
    // A master names itself in its master field, while the copy names the master. This is how the
    // trigger gets from the copy to the clips that use the master.
    put(kTgMEDI, 200, {T(kName, "master"), W(fTgMaster, 200)});
    put(kTgMEDI, 201, {T(kName, "copy"), W(fTgMaster, 200), W(kFlag, KELDCOM_MEDI_F_DROP_BOX)});
    uint32_t row = 300;
    for (uint32_t clip : {210u, 211u, 212u, 213u, 212u}) {   // 212 uses the master twice
        put(kCLIP, clip, {T(kName, "k")});
        put(kCOME, ++row, {W(kCLIP, clip), W(fTgMaster, 200), W(kComponent, 3)});
    }
    drain();
    seen = {};
    // Linking the copy to clip 210 has to bring it to 211, 212 and 213 as well. Clip 212 has two
    // rows with the master but may get just one with the copy.
    put(kCOME, 320, {W(kCLIP, 210), W(fTgMaster, 201), W(kComponent, 4)});
    drain();
    std::map<uint32_t, int> copies;
    for (const auto &[id, r] : records(kCOME))
        if (word(kCOME, r, fTgMaster) == 201) copies[word(kCOME, r, kCLIP)]++;
    EXPECT_EQ(copies, (std::map<uint32_t, int>{{210, 1}, {211, 1}, {212, 1}, {213, 1}}));
    EXPECT_EQ(word(kTgMEDI, records(kTgMEDI).at(201), kFlag), 0u) << "drop-box flag struck";
    EXPECT_TRUE(logged("Striking Materials Drop-Box-Flag|copy"));

    // A placeholder clip linked to the master takes it as its base, with the copy's components.
    put(kCLIP, 230, {T(kName, "ph"), W(kFlag, KELDCOM_CLIP_F_NEW)});
    drain();
    seen = {};
    // This time the link goes to the master itself. The clip takes 200 as its base, while the
    // components are asked for from the master's copy 201.
    put(kCOME, 330, {W(kCLIP, 230), W(fTgMaster, 200)});
    drain();
    EXPECT_EQ(callsOf(kCallCopy), (std::vector<std::vector<uint32_t>>{{kCallCopy, 230, 201}}));
    const Bytes clip = records(kCLIP).at(230);
    EXPECT_EQ(word(kCLIP, clip, kFlag), 0u);
    EXPECT_EQ(word(kCLIP, clip, fTgMaster), 200u);
}

/* ---- containers ---- */

TEST_F(Triggers, ContainersFollowTheDirectoryServerOnlyWhenTheyMust)
{
    const std::string a = TEST_TEMP_DIR("trig-a"), b = TEST_TEMP_DIR("trig-b");
    struct Case {
        uint16_t was;
        std::string wasFolder;
        uint16_t kind;
        std::string folder;
        uint32_t unmounts, mounts;
    };
    // Just leaving or changing a watched folder matters to the directory server. Kind 5 is no
    // folder, so its new address causes no call, and becoming a folder with unchanged info mounts
    // nothing.
    const Case cases[] = {
        {1, a, KELDCOM_CONTAINER_KIND_FOLDER, a, 0, 0},   // becomes a folder, same info
        {KELDCOM_CONTAINER_KIND_FOLDER, a, 1, a, 1, 0},   // stops being one
        {KELDCOM_CONTAINER_KIND_FOLDER, a, KELDCOM_CONTAINER_KIND_FOLDER, b, 1, 1},   // another folder
        {5, a, 5, b, 0, 0},
    };
    uint32_t id = 400;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.was) + " -> " + std::to_string(k.kind));
        container(++id, k.was, k.wasFolder);
        drain();
        seen = {};
        const std::vector<uint8_t> info = dirInfo(k.folder);
        // Kind and info change in one write, so the trigger compares the old container with the
        // finished new one and not with a state halfway.
        modify(kTgMCON, id, [&](NTM_CURS *c) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTgKind, 0, &k.kind, 2, 0);
            setBlob(c, fTgData, info);
        });
        drain();
        EXPECT_EQ(callsOf(kCallUnmount).size(), k.unmounts);
        EXPECT_EQ(callsOf(kCallMount).size(), k.mounts);
    }
}

/* ---- thing keys and descriptions ---- */

TEST_F(Triggers, ThingKeysAreMarkedOnceAndNeverRemoved)
{
    // Three keys for thing 7: one already dirty, one not yet dirty and one of another type. Just
    // the second needs a write when the clip becomes dirty.
    put(kTgTHID, 500, {W(fTgId, 7), W(fTgFlav, kClipType), W(fTgDirty, 1)});
    put(kTgTHID, 501, {W(fTgId, 7), W(fTgFlav, kClipType)});
    put(kTgTHID, 502, {W(fTgId, 7), W(fTgFlav, CP_FOURCC("mark"))});
    drain();
    seen = {};
    KELDCOM_THING_KEY_HANDLE_DIRTY(7, kClipType);
    KELDCOM_THING_KEY_HANDLE_DIRTY(7, kClipType);   // queued behind the first
    drain();
    EXPECT_EQ(_KELD_COM_THING_KEY_PENDING(), 0u);
    EXPECT_EQ(seen.keyWrites, 1) << "only the key not dirty yet";
    auto keys = records(kTgTHID);
    EXPECT_EQ(byteOf(kTgTHID, keys.at(501), fTgDirty), 1u);
    EXPECT_EQ(byteOf(kTgTHID, keys.at(502), fTgDirty), 0u) << "another type's key";

    seen = {};
    // Pairs of id and type; the count passed below is the number of pairs, not of words. The thing
    // without keys comes first, so the test also shows that finding nothing doesn't end the work.
    const Bytes pairs = COM_BE32S({8, kClipType, 7, kClipType});   // thing 8 has no keys
    _KELD_COM_THING_KEY_HANDLE_DELETE(pairs.data(), 2);
    drain();
    // Both keys of the clip are written, the dirty one too, because the delete mark is a flag of
    // its own.
    EXPECT_EQ(seen.keyWrites, 2);
    keys = records(kTgTHID);
    ASSERT_EQ(keys.size(), 3u) << "keys stay";
    EXPECT_EQ(byteOf(kTgTHID, keys.at(500), fTgDeleted), 1u);
    EXPECT_EQ(byteOf(kTgTHID, keys.at(502), fTgDeleted), 0u);

    // A bin change marks the bin's keys.
    put(CP_FOURCC("PBIN"), 510, {T(kName, "bin")});
    put(kTgTHID, 511, {W(fTgId, 510), W(fTgFlav, CP_FOURCC("pbin"))});
    // Drained before the bin is changed, so that the mark found later comes from the change and
    // not from the bin's insert.
    drain();
    modify(CP_FOURCC("PBIN"), 510, [](NTM_CURS *c) {
        uint8_t name[64] = {2, 'b', '2'};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, name, 3, 0);
    });
    drain();
    EXPECT_EQ(byteOf(kTgTHID, records(kTgTHID).at(511), fTgDirty), 1u);
}

TEST_F(Triggers, ADescriptionConversionRunsAloneAndEndsWith111)
{
    put(kCLIP, 600, {T(kName, "a")});
    put(kCLIP, 601, {T(kName, "b")});
    drain();
    seen = {};
    _KELD_COM_DESC_FIELD_TO_PROPERTY(kCLIP, 42);
    // Asked for while the first conversion is still waiting or running. It is answered with the
    // running message and starts nothing, so there is one start and one end.
    _KELD_COM_DESC_FIELD_TO_PROPERTY(CP_FOURCC("MARK"), 42);
    drain();
    EXPECT_FALSE(_KELD_COM_DESC_RUNNING());
    EXPECT_EQ(seen.messages, (std::vector<uint32_t>{KELDCOM_DESC_MSG_STARTED, KELDCOM_DESC_MSG_RUNNING,
                                                    KELDCOM_DESC_MSG_DONE}));
    EXPECT_EQ(seen.keyWrites, 0);
}

TEST_F(Triggers, WithoutTheEngineKeysOnlyLog)
{
    // TearDown ends the keys a second time, so ending them twice has to be harmless.
    KELDCOM_THING_KEY_KILL();
    KELDCOM_THING_KEY_HANDLE_DIRTY(7, 0);
    const Bytes pairs = COM_BE32S({7, kClipType});
    _KELD_COM_THING_KEY_HANDLE_DELETE(pairs.data(), 1);
    // Nothing is drained before this, so the line has to be logged during the call. It ends at the
    // bar because the message has no detail.
    EXPECT_TRUE(logged("Thing dirty, unable to update thing key table|"));
    EXPECT_TRUE(logged("Thing delete, unable to update thing key table|"));
}

}  // namespace comtrig_test
