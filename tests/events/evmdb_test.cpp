// The event base on its files: a fresh start makes every table as the
// layout below lists it (written here from the schema, not from the
// program's list), with its relations and the rundowns' table flags; an
// older base gains the fields added since, its rows kept, and a servers'
// settings field declared smaller keeps its bytes at the full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/appl.h"
#include "app/rem.h"
#include "app/vocab.h"
#include "comm/address.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/job.h"
#include "db/record.h"
#include "db/table.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmhooks.h"
#include "keld_paths.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace {

// The base id under which the cursors of these tests find the event base. put() and get() go by
// this id and not by a pointer, so a base with it must be open when they run.
constexpr uint32_t kBase = CP_FOURCC("KLDE");

uint32_t fourcc(const char *s) { return TEST_DB_FOURCC(s); }

// Table by table in the order they come: field, name, type, size, flags,
// and the relation's table, key and base ("" none; base "" this one).
const TEST_DB_LAYOUT kLayout = {{
    {"INGS", "NAME", "Description", 10, 64, 2, "", "", ""},
    {"INGS", "MSTA", "Status", 1, 4, 134, "MSTA", "NAME", "KLDC"},
    {"INGS", "CLIP", "Clip", 1, 4, 132, "CLIP", "NAME", "KLDC"},
    {"INGS", "SORC", "Source", 1, 4, 132, "SORC", "NAME", "KLDR"},
    {"INGS", "DEST", "Destination", 1, 4, 132, "DEST", "NAME", "KLDR"},
    {"INGS", "BOOL", "Automatic", 16, 1, 6, "", "", ""},
    {"INGS", "USER", "Intiating User", 1, 4, 134, "USER", "NAME", "KLDA"},
    {"INGS", "FROM", "Start", 19, 8, 68, "", "", ""},
    {"INGS", "TO  ", "Stop", 19, 8, 4, "", "", ""},
    {"INGS", "DESC", "Devices Involved", 10, 64, 2, "", "", ""},
    {"INGS", "DATA", "Info", 15, 100, 32, "", "", ""},
    {"INGS", "IDXx", "GroupID", 3, 4, 0, "", "", ""},
    {"BCSC", "BCCH", "Station", 1, 4, 4, "BCCH", "NAME", ""},
    {"BCSC", "PLST", "Playlist", 1, 4, 4, "PLST", "NAME", ""},
    {"BCSC", "DATE", "Time", 19, 8, 68, "", "", ""},
    {"BCSC", "BOOL", "Active", 16, 1, 0, "", "", ""},
    {"BCSC", "SCTP", "Template", 1, 4, 4, "SCTP", "NAME", ""},
    {"BCSC", "SERV", "From Server", 1, 4, 4, "SERV", "NAME", ""},
    {"STEV", "SCTP", "Template", 1, 4, 4, "SCTP", "NAME", ""},
    {"STEV", "OFFS", "Offset", 20, 16, 0, "", "", ""},
    {"STEV", "PLST", "Sched Rundown", 1, 4, 4, "PLST", "NAME", ""},
    {"STEV", "SEEN", "Copy Rundown", 16, 1, 0, "", "", ""},
    {"STEV", "NEXT", "Sched Template", 1, 4, 4, "SCTP", "NAME", ""},
    {"STEV", "NAME", "Name Template", 10, 64, 0, "", "", ""},
    {"STEV", "NUMB", "Number Template", 10, 64, 0, "", "", ""},
    {"SCTP", "NAME", "Name", 10, 64, 4, "", "", ""},
    {"SCTP", "KIND", "Kind", 4, 2, 4, "", "", ""},
    {"SCTP", "TIME", "Time", 2, 4, 0, "", "", ""},
    {"SCTP", "DURA", "Duration", 20, 16, 0, "", "", ""},
    {"PLEV", "PLST", "Playlist", 1, 4, 4, "PLST", "NAME", ""},
    {"PLEV", "IDXx", "Order", 2, 4, 4, "", "", ""},
    {"PLEV", "NAME", "Name", 10, 64, 0, "", "", ""},
    {"PLEV", "FROM", "In", 2, 4, 0, "", "", ""},
    {"PLEV", "TO  ", "Out", 2, 4, 0, "", "", ""},
    {"PLEV", "PROJ", "Project", 1, 4, 0, "PROJ", "NAME", "KLDC"},
    {"PLEV", "CLIP", "Clip", 1, 4, 0, "CLIP", "NAME", "KLDC"},
    {"PLEV", "SEEN", "Copy Template", 16, 1, 0, "", "", ""},
    {"PLEV", "FLAG", "Flags", 3, 4, 0, "", "", ""},
    {"PLEV", "FLAV", "Channel", 2, 4, 0, "", "", ""},
    {"PLST", "NAME", "Name", 10, 64, 4, "", "", ""},
    {"PLST", "NUMB", "Number", 10, 64, 4, "", "", ""},
    {"PLST", "DURA", "Duration", 20, 16, 0, "", "", ""},
    {"PLST", "DATE", "Date", 19, 8, 4, "", "", ""},
    {"PLST", "FLAG", "Flags", 3, 4, 0, "", "", ""},
    {"PLST", "USER", "Display", 2, 4, 33, "", "", ""},
    {"BCCH", "NAME", "Name", 10, 64, 4, "", "", ""},
    {"BCCH", "SERV", "Server", 1, 4, 4, "SERV", "NAME", ""},
    {"BCCH", "DATA", "ID", 10, 64, 0, "", "", ""},
    {"CMAP", "SERV", "Server", 1, 4, 4, "SERV", "NAME", ""},
    {"CMAP", "MCON", "Container", 1, 4, 4, "MCON", "NAME", "KLDC"},
    {"CMAP", "DATA", "URL", 11, 256, 0, "", "", ""},
    {"CMAP", "TYPE", "Media Type", 10, 64, 0, "", "", ""},
    {"SERV", "NAME", "Name", 10, 64, 4, "", "", ""},
    {"SERV", "DATA", "Settings", 15, 2564, 48, "", "", ""},
    {"SERV", "STAT", "Active", 16, 1, 0, "", "", ""},
    {"CORO", "NAME", "Name", 9, 32, 4, "", "", ""},
    {"CORO", "LOCA", "Location", 1, 4, 4, "LOCA", "NAME", "KLDR"},
    {"CORO", "DESC", "Setup", 15, 11816, 48, "", "", ""},
}};

// Builds the surroundings the event base needs, with its files in a temporary folder, but does not
// open the base: a test calls start(), or KELDEVM_INIT for the whole engine. Whatever `base`
// points to at the end is killed by TearDown, so a test that borrows the engine's base must set it
// back to nullptr.
struct EvmBase : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        dir = TEST_TEMP_DIR("evm");
        // The options keep a bare pointer into `dir`, so `dir` must not change or go while they
        // are in use. TearDown empties them before the fixture is destroyed.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_ACCESS | KELD_MOD_RESOURCE;
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDREM_INIT(&modules);
        KELDACM_INIT(&modules);
        ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("EVM"), &evm, 1));
        // The content base's tables the relations name, each with its name.
        CP_FSSPEC com{};
        ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("COM"), &com, 1));
        content = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), CP_FOURCC("KLDC"));
        ASSERT_NE(content, nullptr);
        // These four are the tables that the layout's relations name in KLDC, each by the key
        // NAME. A new relation into that base needs its table added here as well.
        for (const char *t : {"CLIP", "MSTA", "PROJ", "MCON"}) {
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(content, TEST_PSTR(t), fourcc(t)));
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(content, fourcc(t), fourcc("NAME"), TEST_PSTR("Name"),
                                                    NTM_TYPE_STR63, 0, NTM_FIELD_F_INDEXED));
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(content, fourcc(t)));
        }
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
    }
    void TearDown() override
    {
        // The engine goes first, while the bases that its tables relate to are still open. The
        // event base follows, then the content base, and the resource side is shut down after
        // both.
        KELDEVM_KILL();
        if (base) NTM_BASE_KILL(&base);
        if (content) NTM_BASE_KILL(&content);
        KELDACM_KILL();
        _KELD_VOCAB_RESET();
        KELDREM_KILL();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    void start()
    {
        // The base is opened and then its queued jobs are run to the end, so that a test looks at
        // finished tables. As the ASSERT leaves only this function, a failed start also shows as a
        // null base in the caller.
        base = KELDEVM_DB_INIT(&evm);
        ASSERT_NE(base, nullptr);
        drain();
    }
    void drain() { TEST_DB_DRAIN(base); }
    // The old table made with the first `n` fields of the layout, SERV's
    // DATA at `dataSize`.
    static void makeOld(NTM_BASE *b, const char *table, const char *name, size_t n, uint32_t dataSize = 0)
    {
        ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR(name), fourcc(table)));
        const auto fields = kLayout.of(table);
        for (size_t i = 0; i < n; i++) {
            const TEST_DB_FIELD &w = *fields[i];
            // Only a blob is given a size, the other types get 0. A dataSize of 0 means the size
            // in the layout, so INGS keeps 100 for its DATA while SERV can be made with 1000 in
            // place of 2564. Relations are not declared here.
            const uint32_t size = w.type == NTM_TYPE_BLOB ? (dataSize ? dataSize : w.size) : 0;
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(b, fourcc(table), fourcc(w.field), TEST_PSTR(w.name), w.type,
                                                    size, w.flags));
        }
        ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(b, fourcc(table)));
    }
    // A row with its id, a name and one more field's bytes.
    static void put(const char *table, uint32_t id, const char *field, const std::vector<uint8_t> &bytes)
    {
        NTM_CURS *c = NTM_CURS_NEW(kBase, fourcc(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr) << table;
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The row's id is written into its header field before the insert, so a test can name its
        // rows by fixed numbers and find them again after the base was closed and reopened.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fourcc(field), 0, bytes.data(), uint32_t(bytes.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << table << " " << id;
        NTM_CURS_DISPOSE(&c);
    }
    static std::vector<uint8_t> get(const char *table, uint32_t id, const char *field, uint32_t max)
    {
        // A successful read returns the whole `max` bytes, with zeros after what the field gave,
        // so the size of the result does not tell the length stored. A missing row, or a read of 0
        // or less, gives an empty vector.
        std::vector<uint8_t> out(max);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, fourcc(table), nullptr, id, NTM_CURS_F_RAW);
        if (!c) return {};
        const int32_t n = NTM_CURS_FIELD_GET(c, 0, fourcc(field), 0, out.data(), max);
        NTM_CURS_DISPOSE(&c);
        if (n <= 0) out.clear();
        return out;
    }

    std::string dir;
    CP_FSSPEC modules{}, evm{};
    NTM_BASE *base = nullptr, *content = nullptr;
};

// `moved` names tables whose fields may stand in another order than in the layout. It is needed
// after an upgrade that declares a field again, as this puts the field at the end.
void expectLayout(NTM_BASE *base, const std::vector<std::string> &moved = {})
{
    TEST_DB_EXPECT_LAYOUT(base, kBase, kLayout, {}, moved);
}

}  // namespace

// A fresh start makes the layout; the rundowns' table has flag 32 and
// neither 8 nor 256; a second start changes nothing; no folder, no base.
TEST_F(EvmBase, AFreshStartMakesTheLayout)
{
    start();
    expectLayout(base);
    const NTM_TABLE *plst = _NTM_BASE_TABLE_LOOKUP(base, fourcc("PLST"));
    ASSERT_NE(plst, nullptr);
    // One comparison covers three flags: masked with 32, 8 and 256, the value is 32 only when the
    // first is set and both others are clear. Other flags of the table are not looked at.
    EXPECT_EQ(plst->live.d.flags & (32 | 8 | 256), 32u);
    // The first base is closed before the second start, so the second one works from the files the
    // first one left and not from tables still in memory.
    NTM_BASE_KILL(&base);
    start();
    expectLayout(base);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cannot"), std::string::npos);
    EXPECT_EQ(KELDEVM_DB_INIT(nullptr), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cannot open the event base"), std::string::npos);
}

// An older base: INGS without GroupID gains it with 0 in the old row; a
// SERV table without STAT whose DATA held 1000 bytes keeps them at 2564.
TEST_F(EvmBase, AnOlderBaseIsUpgradedInPlace)
{
    std::vector<uint8_t> settings(1000);
    // The bytes run 3, 10, 17 and so on, wrapping from 255 at i = 36 to 6 at i = 37. All 256
    // values come before the pattern repeats, so lost, shifted or zeroed bytes show in the
    // comparison.
    for (size_t i = 0; i < settings.size(); i++) settings[i] = uint8_t(i * 7 + 3);
    {
        NTM_BASE *b = NTM_BASE_NEW(&evm, TEST_PSTR("EVM DB"), kBase);
        ASSERT_NE(b, nullptr);
        // 11 of the 12 INGS fields leave out the last, IDXx. For SERV the first two are NAME and
        // DATA, which leaves out STAT. The counts follow the order of kLayout, so a field inserted
        // there changes what these old tables hold.
        makeOld(b, "INGS", "Transcoding Schedule", 11);
        makeOld(b, "SERV", "Server", 2, 1000);
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(b, 0, 0));
        // From here `base` holds it, as drain() works on that member, and TearDown closes the base
        // should an ASSERT below end the test early.
        base = b;
        put("INGS", 5, "DESC", {4, 'V', 'T', 'R', '1'});
        put("SERV", 9, "DATA", settings);
        drain();
        // The old base must be closed before start() opens the same files. The rows were drained
        // to it just before.
        NTM_BASE_KILL(&base);
    }
    start();
    expectLayout(base, {"SERV"});
    const NTM_TABLE *serv = _NTM_BASE_TABLE_LOOKUP(base, fourcc("SERV"));
    ASSERT_NE(serv, nullptr);
    EXPECT_EQ(serv->live.fields[3].fieldId, fourcc("DATA")) << "re-declared, it comes last";
    EXPECT_EQ(get("INGS", 5, "IDXx", 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(get("INGS", 5, "DESC", 5), (std::vector<uint8_t>{4, 'V', 'T', 'R', '1'}));
    std::vector<uint8_t> kept = get("SERV", 9, "DATA", KELDEVM_SERV_DATA_SIZE);
    // get() hands back 2564 bytes when the row is found and an empty vector when not. This check
    // comes first because std::equal below reads 1000 bytes from `kept` without looking at its
    // size.
    ASSERT_GE(kept.size(), settings.size());
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), kept.begin()));
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cannot"), std::string::npos);
}

// The clean-up takes done rows older than the retention only: classes 0,
// 7 and 200 keep 70 days, 3 keeps 5; failed rows and newer done rows stay;
// disabled, it does nothing.
TEST_F(EvmBase, TheCleanUpRemovesOldDoneRows)
{
    KELDEVM_INIT(&modules);
    ASSERT_NE(gKELDEVM_ENG, nullptr);
    // Borrowed from the engine so that drain() and the job loop can use it. The engine still owns
    // it.
    base = gKELDEVM_ENG->base;
    ASSERT_NE(base, nullptr);
    CPT now;
    CPT_GET(&now);
    // The ages lie on both sides of the two limits: 71 and 69 days around 70, 6 and 4 around 5.
    // The failed row is the oldest of all, so only its state can keep it.
    const struct {
        uint32_t id, state;
        int32_t daysAgo;
    } rows[] = {{1, KELDEVM_INGS_DONE, 71}, {2, KELDEVM_INGS_DONE, 69}, {3, KELDEVM_INGS_FAILED, 100},
                {4, KELDEVM_INGS_DONE, 6},  {5, KELDEVM_INGS_DONE, 4}};
    const auto seed = [&] {
        for (const auto &r : rows) {
            CPT to = now;
            to.day -= r.daysAgo;
            // Seeding again meets ids that still exist. With the keep-collided flag those rows
            // stay and only the missing ones come in, which is why the result of the insert is not
            // checked here as it is in put().
            NTM_CURS *c = NTM_CURS_NEW(kBase, KELDEVM_TABLE_INGS,
                                       NTM_CURS_F_KEEP_COLLIDED | NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &r.id, 4, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fourcc("MSTA"), 0, r.state);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_FIELD_TO, 0, &to, sizeof to, 0);
            NTM_CURS_SELECTION_INSERT(c, 1);
            NTM_CURS_DISPOSE(&c);
        }
        drain();
    };
    const auto ids = [] {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, KELDEVM_TABLE_INGS, nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        // Sorted, so the comparison depends on which rows are left and not on the order in which
        // the cursor gives them.
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto run = [&] {
        KELDEVM_CLEANUP(0, 0);
        // The clean-up only starts in the call and goes on in the base's jobs. Its cursor is set
        // while it works and null once it has ended. The 5000 rounds are a bound, so that one
        // which never ends fails the next check and does not hang the test.
        for (int i = 0; gKELDEVM_ENG->cleanupCursor && i < 5000; i++) _NTM_JOB_IDLE_ALL(base);
        EXPECT_EQ(gKELDEVM_ENG->cleanupCursor, nullptr);
        drain();
    };
    seed();
    ASSERT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    gKELDEVM_ENG->setup = {0, 3};
    KELDEVM_CLEANUP(0, 0);
    EXPECT_EQ(gKELDEVM_ENG->cleanupCursor, nullptr) << "disabled";
    // With 70 days only row 1 goes: it is done and 71 days old. Row 2 is done but 69 days old, and
    // row 3 has failed. Classes 7 and 200 must give the same result as 0.
    for (uint8_t cls : {0, 7, 200}) {
        SCOPED_TRACE(cls);
        gKELDEVM_ENG->setup = {1, cls};
        run();
        EXPECT_EQ(ids(), (std::vector<uint32_t>{2, 3, 4, 5}));
        seed();   // the row taken comes back; the others are kept as they are
    }
    gKELDEVM_ENG->setup = {1, 3};
    run();
    // The last seed() brought row 1 back. With five days kept, rows 1, 2 and 4 go at 71, 69 and 6
    // days; row 5 stays at 4 days and row 3 for its state.
    EXPECT_EQ(ids(), (std::vector<uint32_t>{3, 5}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cleanup of event records done"), std::string::npos);
    EXPECT_EQ(KELDEVM_CLEANUP(1, 0), 0) << "an abort does nothing";
    // Cleared before the engine is killed: TearDown would otherwise kill a base through a pointer
    // that the engine has already let go.
    base = nullptr;   // the engine's
    KELDEVM_KILL();
}

// The field texts of the base's hooks: a rundown event's mode bits, event
// type name and item type (fields a record view may carry), a server's kind with its
// address; the address editor is the window storey's entry.
TEST_F(EvmBase, FieldTextsOfTheHooks)
{
    start();
    ASSERT_EQ(KELDEVM_DB_INSTALL_HOOKS(), 1);
    NTM_CURS *plev = NTM_CURS_NEW(kBase, KELDEVM_TABLE_PLEV, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    NTM_CURS *serv = NTM_CURS_NEW(kBase, KELDEVM_TABLE_SERV, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    ASSERT_NE(plev, nullptr);
    ASSERT_NE(serv, nullptr);
    uint8_t text[256];
    // The text is emptied first, so a hook that writes nothing gives an empty string and not the
    // text of the call before. The return value 1 is checked on each call.
    const auto shown = [&](NTM_CURS *c, const NTM_FIELD &f, const void *data) {
        text[0] = 0;
        EXPECT_EQ(_NTM_CALL_FIELD_TO_STRING(c, &f, data, text), 1);
        return TEST_DB_TEXT(text);
    };
    // The layout has none of these three fields in PLEV, so their descriptions are made by hand.
    // Field id and size are all that is set, and the event cursor supplies the table.
    NTM_FIELD mode{};
    mode.fieldId = fourcc("MODE");
    mode.size = 4;
    NTM_FIELD type = mode, kind = mode;
    type.fieldId = fourcc("TYPE");
    kind.fieldId = fourcc("KIND");
    // Each mode bit adds its own word with a space after it: 7 gives all three, 4 gives "[Manual]
    // " alone, and 0 gives an empty text. Type 9 and kind 7 are values without a name and must
    // give the fallback texts.
    const struct {
        const NTM_FIELD *field;
        uint32_t value;
        std::string want;
    } words[] = {{&mode, 7, "[Manual] [Loop] [Sync] "}, {&mode, 0, ""},      {&mode, 4, "[Manual] "},
                 {&type, 0, "Clip"},                      {&type, 3, "Break"}, {&type, 9, "Unknown item"},
                 {&kind, 4, "Final Version"},             {&kind, 7, "!ERROR!"}};
    for (const auto &w : words) EXPECT_EQ(shown(plev, *w.field, &w.value), w.want) << w.value;

    const NTM_FIELD *data = NTM_DESC_FIELD_GET(&serv->desc, fourcc("DATA"));
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> settings(KELDEVM_SERV_DATA_SIZE);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("10.1.2.3", adr.host);
    adr.port = 8030;
    // The block starts with the server's kind in two bytes, and the stored address begins at byte
    // 4. The address stays in place for all six kinds below, yet only kind 1 may show it.
    CLS_ADR_TO_STORED(&adr, settings.data() + 4);
    uint8_t adrText[256];
    CLS_ADR_TO_STRING(&adr, adrText);
    const struct {
        uint16_t kind;
        std::string want;
    } kinds[] = {{1, "Playout server - " + TEST_DB_TEXT(adrText)}, {2, "Podcast feed"}, {3, "Log follower"},
                 {4, "Media-player server"}, {0, "Unknown server"}, {9, "Unknown server"}};
    for (const auto &k : kinds) {
        // The high byte comes first, whatever the order of the machine: kind 4 is stored as 0, 4.
        settings[0] = uint8_t(k.kind >> 8);
        settings[1] = uint8_t(k.kind);
        EXPECT_EQ(shown(serv, *data, settings.data()), k.want) << k.kind;
    }
    // The address editor is the window storey's.
    static int edits;
    // The counter is static because the handler is a lambda without captures, and static values
    // outlive a test. It is set to 0 here so that a repeated run counts from the start.
    edits = 0;
    gKELDEVM_UI.servAddressEdit = [](NTM_HOOK_PARAM *) { return ++edits, 1; };
    _NTM_CALL_FIELD_EDIT(serv, data, 0);
    gKELDEVM_UI = {};
    EXPECT_EQ(edits, 1);
    NTM_CURS_DISPOSE(&plev);
    NTM_CURS_DISPOSE(&serv);
}
