// objrund_test.cpp -- links into rundowns through the object-service
// engine of this process, with the event manager's engine and the content
// base here too and a local client of the engine: links before an event
// and at the end (the first ones waiting while the rundown opens), an
// unlink of every event of a clip, the list of rundowns, and the close 30
// simulated seconds after the last command; a rundown that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/core.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comdb.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmplst.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "prem_world.h"
#include "support/dblayout.h"
#include "support/support.h"
#include "xmli/objcl.h"
#include "xmli/objlink.h"
#include "xmli/objsrv.h"

namespace objrundtest {

enum : uint32_t {
    fName = CP_FOURCC("NAME"), fPlst = CP_FOURCC("PLST"), fIdx = CP_FOURCC("IDXx"), fClip = CP_FOURCC("CLIP"),
    fData = CP_FOURCC("DATA"),
};

uint32_t eventRow(uint32_t table, std::initializer_list<std::pair<uint32_t, uint32_t>> words, const char *name,
                  const std::vector<uint8_t> &data = {})
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_RELATION_CHECK, nullptr,
                               nullptr, 0);
    EXPECT_NE(c, nullptr);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
    const uint8_t *p = TEST_PSTR(name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
    if (!data.empty())
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fData, 0, data.data(), uint32_t(data.size()), NTM_CURS_SET_QUIET);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    return id;
}

uint32_t clipRow(const char *name)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(KELD_COM_T_CLIP, KELD_COM_NO_TURN);
    EXPECT_NE(c, nullptr);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    const uint8_t *p = TEST_PSTR(name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    return id;
}

// The playlist's events as clip ids in their order.
std::vector<uint32_t> rundownClips(uint32_t playlist)
{
    std::vector<std::pair<uint32_t, uint32_t>> rows;   // (order, clip)
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_PLEV, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (c && KELDCOM_ROWS_WHERE(c, fPlst, playlist))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            rows.push_back({KELDCOM_ROWS_WORD(c, 0, fIdx, i), KELDCOM_ROWS_WORD(c, 0, fClip, i)});
    NTM_CURS_DISPOSE(&c);
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> out;
    for (const auto &r : rows) out.push_back(r.second);
    return out;
}

struct RundownLinks : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    NTM_BASE *content = nullptr;
    KELD_PREM_CLIENT *client = nullptr;
    uint32_t playlist = 0, e1 = 0, c1 = 0, c2 = 0, news = 0;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        _KELDACM_IMC_RESET();
        _KELDEVM_PLST_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        ASSERT_TRUE(CLS_INIT());
        gPREM_HEARD.clear();
        dir = TEST_TEMP_DIR("objrund");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_CONTENT | KELD_MOD_ACCESS;
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        content = KELDCOM_DB_INIT(&modules);
        ASSERT_NE(content, nullptr);
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
        KELD_PREM_SRV_INIT(&modules);
        std::vector<uint8_t> settings(KELD_PREM_SERV_DATA_SIZE, 0);
        CORE_PUT_BE16(settings.data(), KELD_PREM_KIND_NEWSROOM);
        news = eventRow(KELD_PREM_SERV_TABLE, {}, "news", settings);
        c1 = clipRow("one");
        c2 = clipRow("two");
        playlist = eventRow(KELDEVM_TABLE_PLST, {}, "Evening");
        e1 = eventRow(KELDEVM_TABLE_PLEV, {{fPlst, playlist}, {fIdx, 1}, {fClip, c1}}, "one");
        KELD_PREM_SERVER s{};
        STR_C2P("news", s.name);
        client = KELD_PREM_INIT(&s, PREM_RECORD_HOOK, 5);
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(pump([&] { return client->online != 0; })) << TEST_FILED_MESSAGES();
    }
    void TearDown() override
    {
        KELD_PREM_KILL(&client);
        KELD_PREM_RUNDOWNS_CLOSE_ALL();
        KELD_PREM_SRV_KILL();
        KELDEVM_KILL();
        if (content) KELDCOM_DB_KILL(&content);
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // Everything of this process runs until done() (true) or ten seconds
    // pass (false). The rundowns' time is simulated: it passes only where
    // a test moves the clock.
    bool pump(const std::function<bool()> &done, double seconds = 10)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _CP_ASYNC_TASKS();
            KELDEVM_IDLE();
            TEST_DB_DRAIN(NTM_BASE_FIND(KELD_EVM_BASE_ID));
            TEST_DB_DRAIN(content);
            _CLS_WAIT(1);
        }
        return true;
    }
    // A few turns of everything: what is due runs.
    void turns()
    {
        int n = 0;
        pump([&] { return ++n > 20; });
    }
    static size_t heard(uint32_t code, uint32_t ref)
    {
        return size_t(std::count_if(gPREM_HEARD.begin(), gPREM_HEARD.end(), [&](const PREM_HEARD &h) {
            return h.code == code && h.header.commandRef == ref;
        }));
    }
    void link(uint32_t code, uint32_t clip, uint32_t position, uint32_t ref, uint32_t rundown = 0)
    {
        KELD_PREM_LINK l{};
        l.itemType = KELD_PREM_T_CLIP;
        l.containerType = KELD_PREM_T_RUNDOWN;
        l.itemId = clip;
        l.containerId = rundown ? rundown : playlist;
        l.position = position;
        KELD_PREM_HEADER h{ref, 0, {}};
        ASSERT_EQ(_KELD_PREM_SEND(client, &l, code, sizeof l, &h), 1);
    }
};


// Two links sent at once wait while the rundown opens and then run in
// order, each on the list as the one before left it: one before the first
// event, one at the end; an unlink takes every event of its clip. Each is
// answered empty. The rundown closes 30
// simulated seconds after its last command, not before.
TEST_F(RundownLinks, LinksRunInOrderAndTheRundownClosesLater)
{
    link(KELD_PREM_C_LINK, c2, 1, 11);
    link(KELD_PREM_C_LINK, c1, 0, 12);
    EXPECT_EQ(KELD_PREM_RUNDOWNS_OPEN(), 1u);
    ASSERT_TRUE(pump([&] { return heard(KELD_PREM_C_LINK, 11) && heard(KELD_PREM_C_LINK, 12); }));
    for (uint32_t ref : {11u, 12u}) {
        const auto it = std::find_if(gPREM_HEARD.begin(), gPREM_HEARD.end(),
                                     [&](const PREM_HEARD &h) { return h.header.commandRef == ref; });
        EXPECT_FALSE(it->items) << "answered empty";
    }
    ASSERT_TRUE(pump([&] { return rundownClips(playlist) == std::vector<uint32_t>{c2, c1, c1}; }))
        << rundownClips(playlist).size();
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[RUND] Opening rundown"), std::string::npos);
    EXPECT_NE(log.find("[RUND] Queueing rundown command"), std::string::npos);
    EXPECT_NE(log.find("[RUND] Rundown opened"), std::string::npos);

    // Sent at once, the unlink waits until the object has seen the links.
    link(KELD_PREM_C_UNLINK, c1, 0, 13);
    ASSERT_TRUE(pump([&] { return heard(KELD_PREM_C_UNLINK, 13) && rundownClips(playlist) == std::vector<uint32_t>{c2}; }));

    PLAT_CLOCK_ADVANCE(KELD_PREM_RUNDOWN_CLOSE_SECONDS - 2);
    turns();
    EXPECT_EQ(KELD_PREM_RUNDOWNS_OPEN(), 1u) << "not yet";
    PLAT_CLOCK_ADVANCE(3);
    turns();
    EXPECT_EQ(KELD_PREM_RUNDOWNS_OPEN(), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[RUND] Closing rundown"), std::string::npos);
    EXPECT_EQ(gKELDEVM_PLSTS, nullptr);
}

// The rundowns listed with their names, a keyed rundown's clip events in
// order; a link into a rundown that is not there is answered empty at its
// close, with the error.
TEST_F(RundownLinks, RundownsAreListedAndAMissingOneFails)
{
    KELD_PREM_OBJECT req{};
    req.type = KELD_PREM_T_RUNDOWN;
    ASSERT_TRUE(KELD_PREM_OBJ_LIST(client, KELD_PREM_T_RUNDOWN, 0, TEST_PSTR(""), 0, 21));
    ASSERT_TRUE(pump([&] { return heard(KELD_PREM_C_LIST, 21) >= 2; }));
    std::vector<std::string> names;
    for (const PREM_HEARD &h : gPREM_HEARD)
        if (h.code == KELD_PREM_C_LIST && h.header.commandRef == 21 && h.items)
            for (uint32_t i = 0; i < h.count; i++) {
                KELD_PREM_OBJECT o;
                memcpy(&o, h.records.data() + i * sizeof o, sizeof o);
                EXPECT_EQ(o.type, KELD_PREM_T_RUNDOWN);
                names.push_back(PREM_TEXT(o.name));
            }
    EXPECT_EQ(names, std::vector<std::string>{"Evening"});

    // Keyed for the server, the rundown lists its clip events in order.
    NTM_CURS *k = KELDCOM_ROWS_NEW(CP_FOURCC("THID"), KELD_COM_NO_TURN);
    ASSERT_TRUE(k && NTM_CURS_SELECTION_CREATE(k, 1, 1));
    NTM_CURS_FIELD_SET_BY_VAL(k, 1, CP_FOURCC("FLAV"), 0, KELD_PREM_T_RUNDOWN);
    NTM_CURS_FIELD_SET_BY_VAL(k, 1, CP_FOURCC("ID  "), 0, playlist);
    NTM_CURS_FIELD_SET_BY_VAL(k, 1, CP_FOURCC("SERV"), 0, news);
    NTM_CURS_FIELD_SET_EXTENDED(k, 1, CP_FOURCC("TEXT"), 0, TEST_PSTR("r-1"), 4, NTM_CURS_SET_QUIET);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(k, 1), 1);
    NTM_CURS_DISPOSE(&k);
    eventRow(KELDEVM_TABLE_PLEV, {{fPlst, playlist}, {fIdx, 2}, {fClip, c2}}, "");
    ASSERT_TRUE(KELD_PREM_OBJ_LIST(client, KELD_PREM_T_CLIP, KELD_PREM_T_RUNDOWN, TEST_PSTR("r-1"), 0, 23));
    ASSERT_TRUE(pump([&] { return heard(KELD_PREM_C_LIST, 23) >= 2; }));
    names.clear();
    for (const PREM_HEARD &h : gPREM_HEARD)
        if (h.code == KELD_PREM_C_LIST && h.header.commandRef == 23 && h.items)
            for (uint32_t i = 0; i < h.count; i++) {
                KELD_PREM_OBJECT o;
                memcpy(&o, h.records.data() + i * sizeof o, sizeof o);
                names.push_back(PREM_TEXT(o.name));
            }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"})) << "the event's name, else the clip's";

    link(KELD_PREM_C_LINK, c2, 1, 22, 0x7777);
    turns();
    EXPECT_EQ(heard(KELD_PREM_C_LINK, 22), 0u) << "waits for the rundown";
    PLAT_CLOCK_ADVANCE(KELD_PREM_RUNDOWN_CLOSE_SECONDS);
    ASSERT_TRUE(pump([&] { return heard(KELD_PREM_C_LINK, 22) > 0; }));
    EXPECT_EQ(KELD_PREM_RUNDOWNS_OPEN(), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[LINK] Error linking thing to rundown"), std::string::npos);
    EXPECT_EQ(rundownClips(playlist), (std::vector<uint32_t>{c1, c2}));
}

}  // namespace objrundtest
