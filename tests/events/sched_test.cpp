// The scheduler in this process: the event base of the real layout and a
// content base of the clips, projects, thing keys and materials it reads,
// on a clock the test holds still and moves: the activation window and its
// bounds, deactivation, clean-up, a block removed and applied once per
// station, the template expansions, and a feed file read back by xmllint
// and a feed reader. The content manager's property answers come from
// the test's table, one main-loop pass after the ask.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/keld_child.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "core/async.h"
#include "core/core.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/record.h"
#include "db/table.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmkeldtv.h"
#include "events/evmplst.h"
#include "events/evmsched.h"
#include "keld_paths.h"
#include "support/dblayout.h"
#include "support/support.h"
#include "comm/address.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/client.h"
#include "comm/pypeer.h"
#include "comm/server.h"
#include "core/memory.h"
#include "devices/hitech.h"
#include "players/mpr.h"
#include "players/mprrec.h"
#include "players/mprspec.h"
#include "players/mprstat.h"
#include "app/ms.h"
#include "events/playout_lines.h"
#include "support/playout.h"
#include "support/pty.h"

// The simulation player kind (players/mprdummy.cpp).
extern const MPR_KIND_DESC gMPR_KIND_DUMMY;

namespace schedtest {

uint32_t fcc(const char *s) { return TEST_DB_FOURCC(s); }
constexpr uint32_t kEvents = KELD_EVM_BASE_ID, kContent = KELD_COM_BASE_ID;
constexpr int32_t kToday = 160000;

CPT gNow;
uint32_t heldClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 0;
}

// "[SCHED] text|info" of every debug line.
std::vector<std::string> gLines;
int32_t sysmess(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const uint8_t *t = p + offsetof(KELDACM_SYS_MESS, text), *d = p + offsetof(KELDACM_SYS_MESS, detail);
    gLines.push_back(TEST_DB_TEXT(t) + "|" + TEST_DB_TEXT(d));
    return 1;
}
size_t count(const std::string &line)
{
    return size_t(std::count(gLines.begin(), gLines.end(), line));
}

// The property table: (thing type, thing, property) -> (kind, bytes).
struct Prop {
    uint32_t kind;
    std::vector<uint8_t> bytes;
};
std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Prop> gProps;
uint32_t gPropJobs;
bool gAnswerAtOnce;   // the answer comes inside the ask, as a refusal does
uint32_t propGet(uint32_t thing, uint32_t type, uint32_t property, uint32_t, uint32_t, KELD_COM_PROP_COMPLETION done,
                 uint32_t refcon, uint32_t)
{
    const uint32_t job = ++gPropJobs;
    struct Ask {
        uint32_t thing, type, property, job, refcon;
        KELD_COM_PROP_COMPLETION done;
    };
    if (gAnswerAtOnce) {
        done(KELD_COM_PROP_FAILED, job, nullptr, refcon);
        return job;
    }
    auto *a = new Ask{thing, type, property, job, refcon, done};
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(a), 0, 0, 0, [](uintptr_t p, uintptr_t, uintptr_t, uintptr_t) {
        auto *a = reinterpret_cast<Ask *>(p);
        auto it = gProps.find({a->type, a->thing, a->property});
        if (it == gProps.end()) {
            a->done(KELD_COM_PROP_EMPTY, a->job, nullptr, a->refcon);
        } else {
            uint8_t name[64] = {0};
            a->done(KELD_COM_PROP_VALUE, a->job,
                    KELD_PROP_DATA_NEW(it->second.kind, name, it->second.bytes.data(), uint32_t(it->second.bytes.size())),
                    a->refcon);
        }
        delete a;
    });
    return job;
}

struct Sched : ::testing::Test {
    std::string dir, feeds;
    CP_FSSPEC folder{};
    NTM_BASE *events = nullptr, *content = nullptr;
    KELDEVM_ENG engine{};

    void SetUp() override
    {
        TEST_RESET_CORE();
        gLines.clear();
        gProps.clear();
        gAnswerAtOnce = false;
        dir = TEST_TEMP_DIR("sched");
        feeds = TEST_TEMP_DIR("feeds");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        gNow = CPT{12, 0, 0, 0, kToday};
        CP_ASYNC_CLOCK_SET_SOURCE(heldClock, 0);
        events = KELDEVM_DB_INIT(&folder);
        content = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), kContent);
        ASSERT_TRUE(events && content);
        TEST_DB_TABLE(content, "PROJ", {{"NAME", 10, 64}, {"CLIP", 1, 4}});
        TEST_DB_TABLE(content, "CLIP", {{"NAME", 10, 64}, {"FROM", 2, 4}, {"TO  ", 2, 4}, {"OFFS", 20, 16}, {"FLAG", 3, 4},
                                        {"DURA", 20, 16}});
        TEST_DB_TABLE(content, "PRIT", {{"PROJ", 1, 4}, {"IDXx", 2, 4}, {"NAME", 10, 64}, {"CLIP", 1, 4}, {"FLAG", 3, 4},
                                {"FLAV", 2, 4}, {"ID  ", 2, 4}});
        TEST_DB_TABLE(content, "THID", {{"FLAV", 3, 4}, {"ID  ", 2, 4}, {"SERV", 2, 4}, {"TEXT", 12, 256}, {"NUMB", 2, 4},
                                        {"FREE", 16, 1}, {"BOOL", 16, 1}});
        TEST_DB_TABLE(content, "MCON", {{"NAME", 10, 64}, {"KIND", 2, 4}, {"DATA", 15, 1132}});
        TEST_DB_TABLE(content, "COME", {{"CLIP", 1, 4}, {"MEDI", 1, 4}, {"COMP", 2, 4}});
        TEST_DB_TABLE(content, "MEDI", {{"NAME", 10, 64}, {"FNAM", 10, 64}, {"FLAV", 3, 4}, {"MSTA", 2, 4}, {"MCON", 2, 4}});
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, sysmess, 0, 0, 0, 0, 0);
        gKELD_APPL_CONTENT.comPropGet = propGet;
    }
    void TearDown() override
    {
        KELDEVM_SCHED_EXIT(&engine);
        while (gKELDEVM_PLSTS) KELDEVM_PLST_CLOSE(gKELDEVM_PLSTS);
        gKELD_APPL_CONTENT = {};
        gKELD_MATERIAL_HANDLERS = {};
        gKELD_APPL_ENGINE.comContainerRegisterFileExt = nullptr;
        pump();
        NTM_BASE_KILL(&events);
        NTM_BASE_KILL(&content);
        _KELDACM_IMC_RESET();
        _KELDEVM_PLST_RESET();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    struct Value {
        const char *field;
        std::vector<uint8_t> bytes;
    };
    static Value u32(const char *f, uint32_t v) { return {f, std::vector<uint8_t>((uint8_t *)&v, (uint8_t *)&v + 4)}; }
    static Value flag(const char *f, uint8_t v) { return {f, {v}}; }
    static Value text(const char *f, const std::string &s)
    {
        std::vector<uint8_t> b(1, uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return {f, b};
    }
    static Value date(const CPT &t) { return {"DATE", std::vector<uint8_t>((uint8_t *)&t, (uint8_t *)&t + 8)}; }
    static Value dur(const char *f, const CPD &d) { return {f, std::vector<uint8_t>((uint8_t *)&d, (uint8_t *)&d + 16)}; }
    // A row written as another station's edit arrives; its id (0: a fresh one).
    static uint32_t row(uint32_t base, const char *t, uint32_t id, const std::vector<Value> &values)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, fcc(t), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr) << t;
        if (!c) return 0;
        EXPECT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, id ? 0 : 1));
        if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const Value &v : values)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc(v.field), 0, v.bytes.data(), uint32_t(v.bytes.size()), 0);
        const uint32_t made = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << t;
        NTM_CURS_DISPOSE(&c);
        return made;
    }
    // Every row of a table: id -> record bytes, with the cursor's layout.
    struct Rows {
        NTM_CURS *c = nullptr;
        ~Rows() { NTM_CURS_DISPOSE(&c); }
        uint32_t n() const { return NTM_CURS_RECORD_COUNT(c, 0); }
        uint32_t word(uint32_t i, const char *f) const
        {
            uint32_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, fcc(f), i, &v, 4);
            return v;
        }
        uint8_t byte(uint32_t i, const char *f) const
        {
            uint8_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, fcc(f), i, &v, 1);
            return v;
        }
        std::string str(uint32_t i, const char *f) const
        {
            uint8_t t[256] = {0};
            NTM_CURS_FIELD_GET(c, 0, fcc(f), i, t, sizeof t);
            return TEST_DB_TEXT(t);
        }
        uint32_t id(uint32_t i) const { return NTM_CURS_RECORD_GET_ID(c, 0, i); }
        int32_t at(uint32_t id) const { return NTM_CURS_RECORD_FIND_BY_ID(c, 0, id); }
    };
    static void all(uint32_t base, const char *t, Rows *out)
    {
        out->c = NTM_CURS_NEW_BY_ALL(base, fcc(t), nullptr, NTM_CURS_F_RAW);
    }
    void pump()
    {
        for (int i = 0; i < 40; i++) {
            if (events) TEST_DB_DRAIN(events);
            if (content) TEST_DB_DRAIN(content);
            if (events) _NTM_JOB_IDLE_ALL(events);
            _CP_ASYNC_TASKS();
        }
    }
    // One scheduler pass at the held time, and its work done.
    void idle()
    {
        _KELDEVM_SCHED_IDLE(0, 0);
        pump();
    }
    static CPD minutes(uint8_t m)
    {
        CPD d{};
        d.minutes = m;
        return d;
    }
    static CPD hours(uint8_t h)
    {
        CPD d{};
        d.hours = h;
        return d;
    }
    // Settings of a server: kind, window (ahead, behind, delete age,
    // template ahead), and for kind 2 the folder, base address, style sheet
    // and flags.
    std::vector<uint8_t> settings(uint16_t kind, const std::string &sheet = "", const std::string &base = "",
                                  uint32_t flags = 0)
    {
        std::vector<uint8_t> d(KELDEVM_SCHED_DATA_SIZE, 0);
        CORE_PUT_BE16(d.data(), kind);
        const auto cpd = [&](uint32_t at, CPD v) {
            CPD_SWIXEL(&v);
            memcpy(d.data() + at, &v, sizeof v);
        };
        cpd(KELDEVM_SERV_LOOK_AHEAD, minutes(10));
        cpd(KELDEVM_SERV_LOOK_BEHIND, minutes(30));
        CPD day{};
        day.days = 1;
        cpd(KELDEVM_SERV_DELETE_AGE, day);
        cpd(KELDEVM_SERV_TEMPLATE_AHEAD, hours(2));
        if (kind == KELDEVM_SCHED_KIND_RSS) {
            CP_FSSPEC f{};
            EXPECT_TRUE(TEST_PATH_SPEC(feeds + "/placeholder", &f));
            OBJURL url{};
            EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, url, 0));
            memcpy(d.data() + KELDEVM_SERV_FOLDER, url, strlen(url));
            d[KELDEVM_SERV_BASE_URL] = uint8_t(base.size());
            memcpy(d.data() + KELDEVM_SERV_BASE_URL + 1, base.data(), base.size());
            d[KELDEVM_SERV_STYLE_SHEET] = uint8_t(sheet.size());
            memcpy(d.data() + KELDEVM_SERV_STYLE_SHEET + 1, sheet.data(), sheet.size());
            CORE_PUT_BE32(d.data() + KELDEVM_SERV_FLAGS, flags);
        }
        return d;
    }
    uint32_t server(const std::vector<uint8_t> &data)
    {
        return row(kEvents, "SERV", 0, {text("NAME", "Srv"), {"DATA", data}, flag("STAT", 1)});
    }
    uint32_t station(uint32_t serv, const std::string &name, const std::string &key)
    {
        return row(kEvents, "BCCH", 0, {text("NAME", name), u32("SERV", serv), text("DATA", key)});
    }
    uint32_t schedule(uint32_t bcch, uint32_t plst, const CPT &when, uint8_t active)
    {
        return row(kEvents, "BCSC", 0, {u32("BCCH", bcch), u32("PLST", plst), date(when), flag("BOOL", active)});
    }
    static CPT shifted(CPT t, int32_t frames)
    {
        if (frames > 0) CPT_ADD_FRAMES(&t, uint32_t(frames));
        else CPT_SUB_FRAMES(&t, uint32_t(-frames));
        return t;
    }
    // Frames of a time of day in the current format.
    static uint32_t frames(uint8_t h, uint8_t m, uint8_t sec)
    {
        const SMPTERec t{h, m, sec, 0};
        return SMPTE_TIME2FRAMES(&t);
    }
    void start()
    {
        KELDEVM_SCHED_INIT(&engine);
        ASSERT_NE(gKELDEVM_SCHED, nullptr);
        pump();
    }
    static KELDEVM_SCHED_SERVER *firstServer()
    {
        return gKELDEVM_SCHED && !gKELDEVM_SCHED->servers.empty() ? gKELDEVM_SCHED->servers[0] : nullptr;
    }
    static std::vector<uint32_t> entries()
    {
        std::vector<uint32_t> out;
        for (KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers)
            for (KELDEVM_SCHED_BLOCK *b : s->blocks)
                for (KELDEVM_SCHED_ENTRY *e : b->entries) out.push_back(e->recordId);
        std::sort(out.begin(), out.end());
        return out;
    }
    // A media-player server's settings: its media container (a folder of
    // this machine, made here in the content base), a raw listener on a
    // free loopback port, and the players in their slots.
    void playerSettings(const std::string &media, std::initializer_list<std::pair<uint32_t, uint32_t>> slots,
                        uint32_t *container, std::vector<uint8_t> *out)
    {
        CP_FSSPEC mf{};
        ASSERT_TRUE(TEST_PATH_SPEC(media + "/placeholder", &mf));
        OBJURL folderUrl{};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&mf, folderUrl, 0));
        std::vector<uint8_t> mdata(1132, 0);
        memcpy(mdata.data() + KELDEVM_MPR_FOLDER_AT, folderUrl, strlen(folderUrl));
        *container = row(kContent, "MCON", 0, {text("NAME", "Media"), u32("KIND", 3), {"DATA", mdata}});
        std::vector<uint8_t> &d = *out;
        d = settings(KELDEVM_SCHED_KIND_PLAYER);
        CORE_PUT_BE32(d.data() + KELDEVM_SERV_MPR_CONTAINER, *container);
        const CLS_ADR listen = TEST_LOOPBACK_ADR(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        CLS_ADR_TO_STORED(&listen, d.data() + KELDEVM_SERV_MPR_LISTENER);
        for (const auto &[slot, device] : slots)
            CORE_PUT_BE32(d.data() + KELDEVM_SERV_MPR_SLOTS + slot * KELDEVM_SERV_MPR_SLOT_SIZE, device);
    }
    // The clip "Interview" of 250 frames a player adds: interview.mov, written into media.
    static void playerClip(const std::string &media, MPR_CLIPSPEC *added)
    {
        STR_C2P("Interview", added->name);
        added->flags = 0x1000;
        added->outPoint = SMPTE_FRAMES2TIME(250);
        CP_FSSPEC af{};
        TEST_WRITE_FILE(media + "/interview.mov", std::vector<uint8_t>(16, 1));
        ASSERT_TRUE(TEST_PATH_SPEC(media + "/interview.mov", &af));
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&af, reinterpret_cast<char *>(added->url), 0));
    }
};

// The module hook's test entry (code 11) shows "Hoi" for a server the
// scheduler lists and nothing for another id; both are answered.
TEST_F(Sched, TheServerTestGreetsAListedServer)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_NONE));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(firstServer(), nullptr);
    gKELDEVM_ENG = &engine;
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, KELDEVM_IMC_HOOK, 0, 0, 0, 0, 0);
    TEST_FILED_MESSAGES();
    for (const uint32_t id : {serv, serv + 100}) {
        uint8_t payload[4];
        CORE_PUT_BE32(payload, id);
        uint32_t code = 0xFFFF;
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_SERVER_TEST, payload, sizeof payload,
                                   [](uint32_t c, void *, uint32_t, uintptr_t refcon, int32_t, int32_t) {
                                       *reinterpret_cast<uint32_t *>(refcon) = c;
                                   },
                                   reinterpret_cast<uintptr_t>(&code), KELDACM_IMC_F_WAIT),
                  1);
        EXPECT_EQ(code, KELDEVM_MSG_SERVER_TEST) << id;   // the answer 0 comes as the request's code
        const std::string filed = TEST_FILED_MESSAGES();
        EXPECT_EQ(filed.find("Hoi") != std::string::npos, id == serv) << id << filed;
    }
    gKELDEVM_ENG = nullptr;
}

// The window's bounds are inclusive: a schedule dated now - look-behind
// becomes active, one a frame earlier stays inactive; an active one
// outside the window is deactivated; one past the delete age is deleted;
// an active one leaving the window later is deactivated then.
TEST_F(Sched, ActivationWindowOnTheHeldClock)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_NONE));
    const uint32_t stn = station(serv, "One", "1");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    // The window's lower bound as the look-behind of 30 minutes gives it.
    CPT edge = gNow;
    CPD behind = minutes(30);
    CPT_SUB_DURATION(&edge, &behind);
    const uint32_t atEdge = schedule(stn, plst, edge, 0);
    const uint32_t early = schedule(stn, plst, shifted(edge, -1), 0);
    const uint32_t ahead = schedule(stn, plst, shifted(gNow, int32_t(frames(0, 10, 0))), 0);
    const uint32_t outside = schedule(stn, plst, shifted(gNow, int32_t(frames(0, 20, 0))), 1);
    CPT old = gNow;
    old.day -= 2;
    const uint32_t stale = schedule(stn, plst, old, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    // The outside one was active at the start: enabled until its echo.
    EXPECT_EQ(entries(), std::vector<uint32_t>{outside});
    idle();
    Rows r;
    all(kEvents, "BCSC", &r);
    EXPECT_EQ(r.byte(r.at(atEdge), "BOOL"), 1);
    EXPECT_EQ(r.byte(r.at(early), "BOOL"), 0);
    EXPECT_EQ(r.byte(r.at(ahead), "BOOL"), 1);
    EXPECT_EQ(r.byte(r.at(outside), "BOOL"), 0);
    EXPECT_LT(r.at(stale), 0);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{atEdge, ahead}));
    EXPECT_EQ(count("[SCHED] Schedule activate|One - Evening"), 3u);
    // A frame later the edge schedule has left the window.
    gNow = shifted(gNow, 1);
    idle();
    EXPECT_EQ(entries(), std::vector<uint32_t>{ahead});
    const KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->queries + s->writes + s->deletions, 0u);
}

// Two active schedules of one playlist on one station are applied once;
// once both are deactivated the next pass removes the block and closes
// its playlist.
TEST_F(Sched, OneApplicationPerStationAndTheEmptyBlockGoes)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_PLAYER));
    const uint32_t stn = station(serv, "One", "12");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    row(kContent, "CLIP", 601, {text("NAME", "Opener"), u32("TO  ", 50)});
    row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", 1), u32("CLIP", 601), u32("TO  ", 50)});
    const uint32_t a = schedule(stn, plst, gNow, 1), b = schedule(stn, plst, shifted(gNow, 25), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    ASSERT_EQ(entries(), (std::vector<uint32_t>{a, b}));
    idle();
    EXPECT_EQ(count("[SCHED] MPR Server Station Rundown Update|One - Evening"), 1u);
    EXPECT_EQ(gKELDEVM_SCHED->applications, 1u);
    ASSERT_EQ(firstServer()->blocks.size(), 1u);
    ASSERT_NE(gKELDEVM_PLSTS, nullptr);
    // Both moved out of the window: deactivated, then the block goes.
    Rows r;
    all(kEvents, "BCSC", &r);
    NTM_CURS_RECORD_TO_SELECTION(r.c, r.c, 0, 1);
    CPT later = gNow;
    later.day += 1;
    for (uint32_t i = 0; i < 2; i++) NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, fcc("DATE"), i, &later, 8, 0);
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(r.c, 1), 1);
    idle();
    EXPECT_TRUE(entries().empty());
    idle();
    EXPECT_TRUE(firstServer()->blocks.empty());
    EXPECT_EQ(gKELDEVM_PLSTS, nullptr);
    EXPECT_EQ(count("[SCHED] Schedule disable|One - Evening"), 2u);
}

// The tables' changes reach the records: a server's new settings are read
// again, a deleted station takes its schedules' entries, a deleted server
// goes with its stations.
TEST_F(Sched, ChangedAndDeletedRowsReachTheRecords)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_NONE));
    const uint32_t stn = station(serv, "One", "1");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    schedule(stn, plst, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(entries().size(), 1u);
    const auto change = [&](const char *table, uint32_t id, const std::function<void(NTM_CURS *)> &edit) {
        NTM_CURS *c = NTM_CURS_NEW(kEvents, fcc(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        edit(c);
        NTM_CURS_DISPOSE(&c);
        pump();
    };
    change("SERV", serv, [&](NTM_CURS *c) {
        const auto d = settings(KELDEVM_SCHED_KIND_PLAYER);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc("DATA"), 0, d.data(), uint32_t(d.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    });
    ASSERT_NE(firstServer(), nullptr);
    EXPECT_EQ(_KELDEVM_SCHED_KIND(firstServer()), KELDEVM_SCHED_KIND_PLAYER);
    change("BCCH", stn, [&](NTM_CURS *c) { EXPECT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1); });
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(firstServer()->stations.empty());
    EXPECT_EQ(count("[SCHED] Station disposed|One"), 1u);
    change("SERV", serv, [&](NTM_CURS *c) { EXPECT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1); });
    EXPECT_EQ(firstServer(), nullptr);
    EXPECT_EQ(count("[SCHED] Server disposed|Srv"), 1u);
}

// A station whose server is not listed is not made; a schedule on it is
// refused with its text.
TEST_F(Sched, OrphanStationAndScheduleAreLogged)
{
    const uint32_t stn = station(999, "Lost", "1");
    schedule(stn, 5, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(count("[SCHED] Station NOT created|Lost"), 1u);
    EXPECT_EQ(count("[SCHED] Schedule enable error|Bad Station"), 1u);
}

// Templates: an event whose number names an existing rundown schedules it
// without a copy (twice expanded, still one rundown of that number); a
// copied rundown keeps its events' order, names, clips and projects and
// the template's duration; a chained template becomes a template schedule
// expanded when its date comes near; a missing template rundown logs.
TEST_F(Sched, TemplatesExpand)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_NONE));
    const uint32_t stn = station(serv, "One", "1");
    CPD tdur{};
    tdur.minutes = 42;
    const uint32_t master = row(kEvents, "PLST", 0, {text("NAME", "Master"), dur("DURA", tdur)});
    row(kEvents, "PLEV", 0, {u32("PLST", master), u32("IDXx", 1), text("NAME", "Intro"), u32("CLIP", 601)});
    row(kEvents, "PLEV", 0, {u32("PLST", master), u32("IDXx", 2), text("NAME", "Main"), u32("PROJ", 500)});
    const uint32_t existing = row(kEvents, "PLST", 0, {text("NAME", "Daily"), text("NUMB", "D-160000")});
    const uint32_t chained = row(kEvents, "SCTP", 0, {text("NAME", "Later")});
    const uint32_t tmpl = row(kEvents, "SCTP", 0, {text("NAME", "Day")});
    const auto ev = [&](uint32_t sctp, uint32_t minutesOff, std::vector<Value> v) {
        CPD off{};
        off.minutes = uint8_t(minutesOff);
        v.push_back(u32("SCTP", sctp));
        v.push_back(dur("OFFS", off));
        row(kEvents, "STEV", 0, v);
    };
    // The number pattern: "D-" quoted, then nothing the clock gives.
    ev(tmpl, 0, {text("NUMB", "\"D-160000\"")});
    ev(tmpl, 5, {u32("PLST", master), flag("SEEN", 1), text("NAME", "\"News \"HH"), text("NUMB", "\"N-\"HHMM")});
    ev(tmpl, 10, {u32("NEXT", chained)});
    ev(tmpl, 15, {u32("PLST", 4242), flag("SEEN", 1), text("NUMB", "\"Z\"")});
    ev(chained, 0, {text("NUMB", "\"D-160000\"")});
    CPT due = shifted(gNow, int32_t(frames(1, 0, 0)));   // within the two hours ahead
    row(kEvents, "BCSC", 0, {u32("BCCH", stn), u32("SCTP", tmpl), date(due)});
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    EXPECT_EQ(_KELDEVM_SCHED_TMPL_WORK(), 0u);
    EXPECT_EQ(count("[SCHED] Found existing rundown|D-160000"), 1u);
    EXPECT_EQ(count("[SCHED] Rundown Template found, create copy|News 13"), 1u);
    EXPECT_EQ(count("[SCHED] Rundown Template not found|00001092"), 1u);
    Rows plst;
    all(kEvents, "PLST", &plst);
    ASSERT_EQ(plst.n(), 3u);
    uint32_t copy = 0;
    for (uint32_t i = 0; i < plst.n(); i++)
        if (plst.str(i, "NUMB") == "N-1305") copy = plst.id(i);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(plst.str(plst.at(copy), "NAME"), "News 13");
    CPD got{};
    NTM_CURS_FIELD_GET(plst.c, 0, fcc("DURA"), uint32_t(plst.at(copy)), &got, sizeof got);
    EXPECT_EQ(got.minutes, 42);
    Rows plev;
    all(kEvents, "PLEV", &plev);
    std::vector<std::string> copied;
    for (uint32_t i = 0; i < plev.n(); i++)
        if (plev.word(i, "PLST") == copy)
            copied.push_back(std::to_string(plev.word(i, "IDXx")) + " " + plev.str(i, "NAME") + " " +
                             std::to_string(plev.word(i, "CLIP")) + "/" + std::to_string(plev.word(i, "PROJ")));
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"1 Intro 601/0", "2 Main 0/500"}));
    // The template schedule went; three rundown schedules and a chained one came.
    Rows bcsc;
    all(kEvents, "BCSC", &bcsc);
    std::vector<std::string> made;
    for (uint32_t i = 0; i < bcsc.n(); i++)
        made.push_back(std::to_string(bcsc.word(i, "PLST")) + "/" + std::to_string(bcsc.word(i, "SCTP")));
    std::sort(made.begin(), made.end());
    std::vector<std::string> want = {std::to_string(existing) + "/0", std::to_string(copy) + "/0",
                                     "0/" + std::to_string(chained)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(made, want);
    // The chained template is due 10 minutes after; two hours on, its number
    // names the existing rundown again: a second schedule, no second rundown.
    gNow = shifted(gNow, int32_t(frames(2, 0, 0)));
    idle();
    Rows after;
    all(kEvents, "BCSC", &after);
    uint32_t ofExisting = 0, templates = 0;
    for (uint32_t i = 0; i < after.n(); i++) {
        ofExisting += after.word(i, "PLST") == existing;
        templates += after.word(i, "SCTP") != 0;
    }
    EXPECT_EQ(ofExisting, 2u);
    EXPECT_EQ(templates, 0u);
    Rows plst2;
    all(kEvents, "PLST", &plst2);
    EXPECT_EQ(plst2.n(), 3u);
    EXPECT_EQ(count("[SCHED] Found existing rundown|D-160000"), 2u);
}

// The object service's rundown schedules: a put of a dated rundown makes
// its entry (BOOL 0), a second put moves it, and the window activates it;
// the on-air mark makes the undated entry active, and clearing it deletes
// the entry.
TEST_F(Sched, RundownSchedulesOfTheObjectService)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_NONE));
    const uint32_t stn = station(serv, "One", "1");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "News")});
    ASSERT_NO_FATAL_FAILURE(start());
    const CPT later = shifted(gNow, int32_t(frames(1, 0, 0)));
    EXPECT_EQ(KELDEVM_SCHED_RUNDOWN_PUT(9, stn, plst, &later), 1);
    EXPECT_EQ(KELDEVM_SCHED_RUNDOWN_PUT(9, stn, plst, &gNow), 1);
    pump();
    Rows r;
    all(kEvents, "BCSC", &r);
    ASSERT_EQ(r.n(), 1u);
    EXPECT_EQ(r.word(0, "SERV"), 9u);
    EXPECT_EQ(r.byte(0, "BOOL"), 0);
    idle();
    EXPECT_EQ(entries(), std::vector<uint32_t>{r.id(0)});
    EXPECT_EQ(KELDEVM_SCHED_RUNDOWN_ON_AIR(9, stn, plst, 1), 1);
    pump();
    Rows on;
    all(kEvents, "BCSC", &on);
    ASSERT_EQ(on.n(), 2u);
    EXPECT_EQ(entries().size(), 2u);
    idle();
    EXPECT_EQ(entries().size(), 2u) << "the undated entry stays on air";
    EXPECT_EQ(KELDEVM_SCHED_RUNDOWN_ON_AIR(9, stn, plst, 0), 1);
    pump();
    Rows off;
    all(kEvents, "BCSC", &off);
    EXPECT_EQ(off.n(), 1u);
    EXPECT_EQ(entries(), std::vector<uint32_t>{r.id(0)});
    size_t puts = 0;
    for (const std::string &l : gLines) puts += l.rfind("[PUT] ", 0) == 0;
    EXPECT_EQ(puts, 2u);
}

/* ---- the log follower ---- */

std::vector<std::string> gArchived;
void archived(uint32_t, const uint8_t *line) { gArchived.push_back(TEST_DB_TEXT(line)); }

// The backup product's log on the held clock: old lines are not replayed,
// a line split over two reads arrives whole, CR LF ends one line, a file
// that shrank is logged and goes, and a minute without growth deletes the
// file, whose successor is read from its start.
TEST_F(Sched, ArchiveLogFollower)
{
    const std::string log = dir + "/tina.log";
    const auto write = [&](const std::string &text, bool append) {
        FILE *f = fopen(log.c_str(), append ? "ab" : "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    };
    write("old line\n", false);
    auto data = settings(KELDEVM_SCHED_KIND_ARCHIVE);
    CORE_PUT_BE16(data.data() + KELDEVM_SERV_ARCHIVE_TYPE, KELDEVM_ARCHIVE_TINA);
    data[KELDEVM_SERV_TINA_PATH] = uint8_t(log.size());
    memcpy(data.data() + KELDEVM_SERV_TINA_PATH + 1, log.data(), log.size());
    server(data);
    gArchived.clear();
    gKELD_APPL_BATCH.archiveJobMessage = archived;
    ASSERT_NO_FATAL_FAILURE(start());
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_NE(s, nullptr);
    // One check: the clock on, a pass, and its file jobs to their end.
    const auto check = [&](uint32_t seconds) {
        CPT_ADD_SECONDS(&gNow, seconds);
        _KELDEVM_SCHED_IDLE(0, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((s->busy || s->tina.open) && std::chrono::steady_clock::now() < end) {
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            _CP_ASYNC_TASKS();
            std::this_thread::yield();
        }
        EXPECT_FALSE(s->busy);
    };
    check(0);
    EXPECT_EQ(s->tina.position, 9u);
    write("first li", true);
    check(2);
    write("ne\r\nsecond\n", true);
    check(2);
    EXPECT_TRUE(gArchived.empty() || gArchived.front() != "old line");
    EXPECT_EQ(gArchived, (std::vector<std::string>{"first line", "second"}));
    // Rotated: smaller than what was read.
    write("x\n", false);
    check(2);
    EXPECT_EQ(count("Time Navigator log file size (2) not compatible with stored file position (28). Deleting "
                    "file.|TINA"),
              1u);
    EXPECT_TRUE(TEST_READ_FILE(log).empty());
    EXPECT_EQ(s->tina.position, 0u);
    write("fresh\n", false);
    check(2);
    EXPECT_EQ(gArchived.back(), "fresh");
    // A minute without growth.
    check(30);
    EXPECT_FALSE(TEST_READ_FILE(log).empty());
    check(31);
    EXPECT_TRUE(TEST_READ_FILE(log).empty());
    EXPECT_EQ(s->tina.position, 0u);
    EXPECT_EQ(gArchived.size(), 3u);
    gKELD_APPL_BATCH = {};
}

/* ---- the feed ---- */

// Escaping and URL encoding, case by case.
TEST(SchedRss, EscapingAndUrlEncoding)
{
    struct Case {
        const char *what;
        std::string in, escaped;
    };
    const Case cases[] = {
        {"entities", "a&b<c>'\"", "a&amp;b&lt;c&gt;&apos;&quot;"},
        {"Latin 1 letter", "caf\xE9", "caf\xC3\xA9"},
        {"the euro of the code page", "\x80", "\xE2\x82\xAC"},
        {"a byte the code page lacks", "x\x81y", "xy"},
        {"control characters", std::string("a\0b\x01\tc\n", 7), "ab\tc\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        KELDEVM_SCHED_UTF8_DATA_TO_BUF(reinterpret_cast<const uint8_t *>(c.in.data()), uint32_t(c.in.size()), out);
        EXPECT_EQ(out, c.escaped);
    }
    std::string url;
    KELDEVM_SCHED_URLENC_PSTR_TO_BUF(TEST_PSTR("My clip_1-a.mp4/\xE9"), url);
    EXPECT_EQ(url, "My%20clip_1-a.mp4%2F%E9");
    EXPECT_STREQ(KELDEVM_SCHED_ENCLOSURE_TYPE(CP_FOURCC("MP3f")), "audio/mpeg");
    EXPECT_EQ(KELDEVM_SCHED_ENCLOSURE_TYPE(CP_FOURCC("WAVE")), nullptr);
    for (const char *bad : {"", ".", "..", "../x", "a/b"}) EXPECT_EQ(KELDEVM_SCHED_RSS_FILE_NAME_OK(TEST_PSTR(bad)), 0) << bad;
    EXPECT_EQ(KELDEVM_SCHED_RSS_FILE_NAME_OK(TEST_PSTR("feed.xml")), 1);
}

// The style sheet line by the name's length and ending.
TEST(SchedRss, StyleSheetLine)
{
    struct Case {
        const char *name, *line;
    };
    const Case cases[] = {
        {"feed.XSL", "<?xml-stylesheet type=\"text/xsl\" href=\"feed.XSL\"?>\n"},
        {"feed.xs", "<?xml-stylesheet type=\"text/css\" href=\"feed.xs\"?>\n"},
        {"s&t.css", "<?xml-stylesheet type=\"text/css\" href=\"s&amp;t.css\"?>\n"},
        {"a.cs", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KELDEVM_SCHED_SERVER s{};
        s.data[KELDEVM_SERV_STYLE_SHEET] = uint8_t(strlen(c.name));
        memcpy(s.data + KELDEVM_SERV_STYLE_SHEET + 1, c.name, strlen(c.name));
        const CPT now{12, 0, 0, 0, kToday};
        std::string head;
        KELDEVM_SCHED_RSS_HEAD(&s, TEST_PSTR("P"), &now, head);
        const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        ASSERT_EQ(head.compare(0, decl.size(), decl), 0);
        EXPECT_EQ(head.compare(decl.size(), strlen(c.line), c.line), 0) << head;
        EXPECT_NE(head.find("<rss  version=\"2.0\"  >\n  <channel>\n"), std::string::npos);
    }
}

// Answers given inside the ask (a refusal on the spot) still end the
// feed: a channel and its item, written.
TEST_F(Sched, FeedEndsWhenAnswersComeWhileAsking)
{
    gAnswerAtOnce = true;
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_RSS));
    const uint32_t stn = station(serv, "Web", "at-once.xml");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Quick")});
    row(kContent, "CLIP", 0x701, {text("NAME", "Only"), u32("TO  ", 25)});
    row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", 1), u32("CLIP", 0x701), u32("TO  ", 25)});
    schedule(stn, plst, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    const std::vector<uint8_t> bytes = TEST_READ_FILE(feeds + "/at-once.xml");
    const std::string got(bytes.begin(), bytes.end());
    EXPECT_NE(got.find("<guid isPermaLink=\"false\">00000701</guid>"), std::string::npos) << got;
    EXPECT_NE(got.find("  </channel>\n</rss>\n"), std::string::npos) << got;
    EXPECT_EQ(firstServer()->resolving, nullptr);
}

// A golden feed of three clip events, read back by xmllint and a feed
// reader; a station whose key is no file name gets no file.
TEST_F(Sched, FeedFileOfThreeClips)
{
    const uint32_t container = 77;
    auto data = settings(KELDEVM_SCHED_KIND_RSS, "feed.XSL", "http://media.example/pod/", KELDEVM_SERV_F_PODCAST);
    CORE_PUT_BE32(data.data() + KELDEVM_SERV_ENCL_CONTAINER, container);
    const uint32_t serv = server(data);
    const uint32_t good = station(serv, "Web", "feed.xml"), bad = station(serv, "Bad", "../x");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Tom & Jerry")});
    const auto clip = [&](uint32_t id, const char *name, uint32_t order, uint32_t frames) {
        row(kContent, "CLIP", id, {text("NAME", name), u32("TO  ", frames)});
        row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", order), u32("CLIP", id), u32("TO  ", frames)});
    };
    clip(0x601, "Caf\xE9 \x80 & more", 1, frames(0, 1, 30));
    clip(0x602, "Second", 2, frames(0, 0, 5));
    clip(0x603, "No media", 3, frames(0, 0, 2));
    const auto material = [&](uint32_t id, uint32_t clipId, const char *file, const char *flav, uint32_t mcon) {
        row(kContent, "MEDI", id, {text("NAME", file), text("FNAM", file), u32("FLAV", fcc(flav)),
                                   u32("MSTA", 2), u32("MCON", mcon)});
        row(kContent, "COME", 0, {u32("CLIP", clipId), u32("MEDI", id)});
    };
    material(801, 0x601, "my clip.mp4", "mp4 ", container);
    material(802, 0x602, "other.wav", "WAVE", container);   // no enclosure type
    material(803, 0x602, "second.mp3", "MP3f", container);
    material(804, 0x603, "elsewhere.mp4", "mp4 ", container + 1);
    const auto strg = [](const std::string &s) {
        std::vector<uint8_t> b(1, uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    const auto textv = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end() + 1); };
    gProps[{CP_FOURCC("plst"), plst, CP_FOURCC("DESC")}] = {CP_FOURCC("TEXT"), textv("All <the> news")};
    gProps[{CP_FOURCC("plst"), plst, CP_FOURCC("CREA")}] = {CP_FOURCC("STRG"), strg("Desk")};
    gProps[{CP_FOURCC("clip"), 0x601, CP_FOURCC("AUTH")}] = {CP_FOURCC("STRG"), strg("Ann")};
    gProps[{CP_FOURCC("clip"), 0x601, CP_FOURCC("CREA")}] = {CP_FOURCC("STRG"), strg("Not shown")};
    gProps[{CP_FOURCC("clip"), 0x602, CP_FOURCC("WLNK")}] = {CP_FOURCC("STRG"), strg("http://x.example/?a=1&b=2")};
    // The enclosure container is a folder of this machine holding one of the files.
    static std::string sMedia;
    sMedia = TEST_TEMP_DIR("feedmedia");
    TEST_WRITE_FILE(sMedia + "/my clip.mp4", std::vector<uint8_t>(11, 'm'));
    gKELD_MATERIAL_HANDLERS.resolveContainer = [](uint32_t id, KELD_MATERIAL_CONTAINER *out) -> int32_t {
        CP_FSSPEC f{};
        if (id != 77 || !TEST_PATH_SPEC(sMedia + "/placeholder", &f)) return 0;
        *out = {};
        out->kind = KELD_CONTAINER_KIND_FOLDER;
        return CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, out->url, 0);
    };
    schedule(good, plst, gNow, 1);
    schedule(bad, plst, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    idle();
    gKELD_MATERIAL_HANDLERS = {};
    const std::vector<uint8_t> bytes = TEST_READ_FILE(feeds + "/feed.xml");
    ASSERT_FALSE(bytes.empty()) << TEST_FILED_MESSAGES();
    std::string got(bytes.begin(), bytes.end());
    // The build date is the held clock's.
    const size_t d0 = got.find("<lastBuildDate>"), d1 = got.find("</lastBuildDate>");
    ASSERT_TRUE(d0 != std::string::npos && d1 != std::string::npos);
    got.replace(d0 + 15, d1 - d0 - 15, "DATE");
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"feed.XSL\"?>\n"
        "<!--[[ KELD Zorezirevu Server RSS Generator ]]-->\n"
        "<!--[[ KELD Media Systems - https://www.keld.example/ ]]-->\n"
        "<rss  version=\"2.0\"\n"
        "      xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"  >\n"
        "  <channel>\n"
        "    <title>Tom &amp; Jerry</title>\n"
        "    <lastBuildDate>DATE</lastBuildDate>\n"
        "    <generator>KELD Zorezirevu Server</generator>\n"
        "    <description>\nAll &lt;the&gt; news\n    </description>\n"
        "    <managingEditor>Desk</managingEditor>\n"
        "    <item>\n"
        "      <guid isPermaLink=\"false\">00000603</guid>\n"
        "      <title>No media</title>\n"
        "      <itunes:duration>00:00:02</itunes:duration>\n"
        "    </item>\n"
        "    <item>\n"
        "      <guid isPermaLink=\"false\">00000602</guid>\n"
        "      <title>Second</title>\n"
        "      <itunes:duration>00:00:05</itunes:duration>\n"
        "      <link>http://x.example/?a=1&amp;b=2</link>\n"
        "      <enclosure url=\"http://media.example/pod/second.mp3\" length=\"0\" type=\"audio/mpeg\" />\n"
        "    </item>\n"
        "    <item>\n"
        "      <guid isPermaLink=\"false\">00000601</guid>\n"
        "      <title>Caf\xC3\xA9 \xE2\x82\xAC &amp; more</title>\n"
        "      <itunes:duration>00:01:30</itunes:duration>\n"
        "      <author>Ann</author>\n"
        "      <enclosure url=\"http://media.example/pod/my%20clip.mp4\" length=\"11\" type=\"video/mp4\" />\n"
        "    </item>\n"
        "  </channel>\n"
        "</rss>\n";
    EXPECT_EQ(got, want);
    EXPECT_TRUE(TEST_READ_FILE(feeds + "/../x").empty());
    EXPECT_EQ(count("[SCHED] Station feed file name refused|../x"), 1u);
    const auto read = TEST_SPAWN_PAIRS({"/usr/bin/python3", KELD_SOURCE_DIR "/tests/events/rss_check.py", feeds + "/feed.xml"});
    const std::map<std::string, std::string> seen(read.begin(), read.end());
    EXPECT_EQ(seen.at("xmllint"), "0 ");
    EXPECT_EQ(seen.at("bozo").substr(0, 1), "0") << seen.at("bozo");
    EXPECT_EQ(seen.at("entries"), "3");
    EXPECT_EQ(seen.at("entry1"), "00000602|Second|http://media.example/pod/second.mp3|audio/mpeg");
    EXPECT_EQ(seen.at("entry2"), "00000601|Caf\xC3\xA9 \xE2\x82\xAC & more|http://media.example/pod/my%20clip.mp4|video/mp4");
    EXPECT_EQ(seen.at("entry0"), "00000603|No media|-|-");
}

// A media-player server with the automation protocol: its link to the
// automation is made with the server, and a request for station 12 (the
// link's hook, as the automation's station number arrives) gets the
// playlist's name and duration and one entry per clip event; a station
// without a rundown gets none.
TEST_F(Sched, PlayerServerAnswersTheAutomation)
{
    sockaddr_in sa{};
    const int listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM, 1, &sa);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(CLS_INIT());
    std::vector<uint8_t> d = settings(KELDEVM_SCHED_KIND_PLAYER);
    CORE_PUT_BE32(d.data() + KELDEVM_SERV_MPR_PROTOCOL, KELDEVM_MPR_PROTOCOL_HITECH);
    const CLS_ADR a = TEST_LOOPBACK_ADR(ntohs(sa.sin_port));
    CLS_ADR_TO_STORED(&a, d.data() + KELDEVM_SERV_MPR_HITECH);
    const uint32_t serv = server(d);
    const uint32_t stn = station(serv, "Twelve", "12");
    station(serv, "Eleven", "11");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    const char *names[] = {"Opener", "News", "Weather"};
    for (uint32_t i = 0; i < 3; i++) {
        row(kContent, "CLIP", 601 + i, {text("NAME", names[i]), u32("FROM", 10 * i), u32("TO  ", 50 + i)});
        row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", 2 * i + 1), u32("CLIP", 601 + i),
                                 u32("FROM", 10 * i), u32("TO  ", 50 + i)});
        row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", 2 * i + 2), text("NAME", "Label")});
    }
    schedule(stn, plst, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    idle();
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->hitech, nullptr);
    void *block = nullptr;
    ASSERT_EQ(s->hitech->hook(s->hitech, HITECH_H_PLAYLIST, 12, &block, s->hitech->refcon), 1);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(MEM_GET_SIZE_PTR(block), 3 * HITECH_ENTRY_SIZE);
    const auto *b = static_cast<const uint8_t *>(block);
    EXPECT_EQ(TEST_DB_TEXT(b), "Evening");
    const KELDEVM_PLST_INFO *info = KELDEVM_PLST_GET_INFO(s->blocks.at(0)->playlist);
    EXPECT_EQ(memcmp(b + HITECH_ENTRY_DURATION, &info->duration, 4), 0);
    for (uint32_t i = 0; i < 3; i++) {
        const uint8_t *e = b + i * HITECH_ENTRY_SIZE;
        const KELDEVM_PLST_EVENT *ev = KELDEVM_PLST_EVENT_GET(s->blocks.at(0)->playlist, 2 * i + 1);   // 0: the rundown
        EXPECT_EQ(TEST_DB_TEXT(e + HITECH_ENTRY_CLIP), names[i]);
        EXPECT_EQ(CORE_GET_BE32(e + HITECH_ENTRY_IN), ev->in);
        EXPECT_EQ(CORE_GET_BE32(e + HITECH_ENTRY_OUT), ev->out);
    }
    MEM_DISPOSE_PTR(&block);
    for (int32_t none : {11, 13}) {
        EXPECT_EQ(s->hitech->hook(s->hitech, HITECH_H_PLAYLIST, none, &block, s->hitech->refcon), 0) << none;
        EXPECT_EQ(block, nullptr);
    }
    KELDEVM_SCHED_EXIT(&engine);
    close(listener);
    _CLS_KILL(0);
}

// A playout link's running-order line reports its event's status once per
// change (second state word 2 to 7 gives 4, else by state); a line of an
// event the playlist no longer has, or status 0, forgets the line.
TEST_F(Sched, PlayoutLineStatusReportedOncePerChange)
{
    const uint32_t serv = server(settings(KELDEVM_SCHED_KIND_PLAYOUT));
    const uint32_t stn = station(serv, "Air", "AIR1");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    row(kContent, "CLIP", 601, {text("NAME", "Opener"), u32("TO  ", 50)});
    const uint32_t ev = row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", 1), u32("CLIP", 601), u32("TO  ", 50)});
    schedule(stn, plst, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_TRUE(s && s->blocks.size() == 1 && s->stations.size() == 1);
    KELDEVM_SCHED_STATION *st = s->stations[0];
    TEST_FILED_MESSAGES();
    struct Step {
        uint32_t event;
        uint16_t state, state2;
        int32_t kept;       // the status the station keeps for the line, -1 none
        const char *code;   // of the notice, null: none
    };
    const Step steps[] = {
        {ev, 2, 0, 1, "202"},    {ev, 4, 0, 1, nullptr},  {ev, 8, 0, 3, "804"}, {ev, 8, 3, 4, "805"},
        {ev, 0, 0, -1, nullptr}, {ev + 99, 3, 0, -1, nullptr},
    };
    for (const Step &step : steps) {
        KELDEVM_KELDTV_LINE l{};
        uint8_t tag[31];
        KELDEVM_KELDTV_TAG_MAKE(plst, 601, step.event, false, tag);
        KELDEVM_KELDTV_SET_TEXT(l, KELDEVM_KELDTV_TAG, KELDEVM_KELDTV_TAG_SIZE, tag);
        KELDEVM_KELDTV_SET_TEXT(l, KELDEVM_KELDTV_TITLE, KELDEVM_KELDTV_TITLE_SIZE, TEST_PSTR("    Opener"));
        KELDEVM_KELDTV_SET_U16(l, KELDEVM_KELDTV_STATE, step.state);
        KELDEVM_KELDTV_SET_U16(l, KELDEVM_KELDTV_STATE2, step.state2);
        _KELDEVM_SCHED_SRV_CNTR_EVENT(st, s->blocks[0], l.data());
        if (step.kept < 0) {
            EXPECT_TRUE(st->statuses.empty()) << step.state;
        } else {
            ASSERT_EQ(st->statuses.size(), 1u) << step.state;
            EXPECT_EQ(st->statuses[0].status, step.kept);
        }
        const std::string log = TEST_FILED_MESSAGES();
        if (step.code) {
            EXPECT_NE(log.find("Station Event Status Changed"), std::string::npos) << log;
            EXPECT_NE(log.find(step.code), std::string::npos) << log;
            EXPECT_NE(log.find("Opener"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Station Event Status Changed"), std::string::npos) << log;
        }
    }
}

// The playout link against a python3 playout end: connected, it announces
// every station's key, identifies itself and asks for the next answer; a
// station answer is matched to its station by key (letter case ignored);
// a closed connection is tried again 10 s later on the held clock; new
// nothing else is sent until it is open again.
TEST_F(Sched, PlayoutLinkConnectsAnnouncesAndRetries)
{
    TEST_PY_PEER peer("../events/keldtv_peer.py", {});
    const std::string first = peer.line(10);
    ASSERT_EQ(first.rfind("port ", 0), 0u) << first;
    ASSERT_TRUE(CLS_INIT());
    std::vector<uint8_t> d = settings(KELDEVM_SCHED_KIND_PLAYOUT);
    const CLS_ADR a = TEST_LOOPBACK_ADR(uint16_t(std::stoi(first.substr(5))));
    CLS_ADR_TO_STORED(&a, d.data() + KELDEVM_SERV_ADDRESS);
    const uint32_t serv = server(d);
    station(serv, "Air", "air1");
    station(serv, "Nope", "NOPE");
    ASSERT_NO_FATAL_FAILURE(start());
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->stations.size(), 2u);
    const auto drive = [&]() {
        if (s->client) CLS_CLIENT_IDLE(s->client);
        _CP_ASYNC_TASKS();
    };
    // The lines the peer prints until one begins with want.
    const auto until = [&](const std::string &want) {
        std::vector<std::string> seen;
        for (;;) {
            const std::string l = peer.line(10, drive);
            if (l.empty()) return seen;
            seen.push_back(l);
            if (l.rfind(want, 0) == 0) return seen;
        }
    };
    idle();
    EXPECT_EQ(count("[SCHED] Server connection opening..|Srv"), 1u);
    std::vector<std::string> heard = until("got 12");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "got 12 ");
    const auto has = [&](const std::string &l) { return std::find(heard.begin(), heard.end(), l) != heard.end(); };
    EXPECT_TRUE(has("connected"));
    EXPECT_TRUE(has("got 1 0461697231"));   // "air1"
    EXPECT_TRUE(has("got 1 044e4f5045"));   // "NOPE"
    heard = until("got 12");   // after the station answer
    EXPECT_EQ(s->stations[0]->remoteTable, 0x50u);
    EXPECT_EQ(s->stations[1]->remoteTable, 0u);
    for (int i = 0; i < 20; i++) drive();
    EXPECT_EQ(count("[SCHED] Server conection opened|Srv"), 1u);
    EXPECT_EQ(count("[SCHED] Station info received|Air"), 1u);
    EXPECT_EQ(count("[SCHED] Station info for unknown station|OTHER"), 1u);

    // Closed by the playout end: nothing before 10 s, then again.
    peer.send("close\n");
    until("closed");
    for (int i = 0; i < 200 && !count("[SCHED] Server connection closed|Srv"); i++) {
        drive();
        peer.line(0.01);
    }
    ASSERT_EQ(count("[SCHED] Server connection closed|Srv"), 1u);
    gNow = shifted(gNow, 5 * 25);
    idle();
    EXPECT_EQ(count("[SCHED] Server connection opening..|Srv"), 1u);
    gNow = shifted(gNow, 6 * 25);
    idle();
    EXPECT_EQ(count("[SCHED] Server connection opening..|Srv"), 2u);
    heard = until("got 12");
    EXPECT_TRUE(has("connected"));

    // Closed by the peer first: the client's own close then has nothing to flush.
    peer.send("close\n");
    until("closed");
    for (int i = 0; i < 200 && count("[SCHED] Server connection closed|Srv") < 2; i++) {
        drive();
        peer.line(0.01);
    }
    KELDEVM_SCHED_EXIT(&engine);
    _CLS_KILL(0);
}

// The playout link's messages at the stand-in playout system: a station
// key (1) is answered with its settings record (2), or an empty answer
// for a key of no station; an update (30) or deletion (34) is carried out
// and answered (31, 35); 12 is noted. A control client's 'Tlin' (u32
// table, u32 line, u16 state, u16 second state) sets a line's state words
// and sends the line to the link as message 11; 'Tbad' sends a message 11
// whose count says more lines than it holds.
constexpr uint32_t kLineState = CP_FOURCC("Tlin"), kBadChanges = CP_FOURCC("Tbad");
constexpr uint32_t kEventState = 100, kEventState2 = 102;   // in the event data block
std::vector<CLS_PIPE *> gLinks;

void sendChanges(uint32_t table, uint32_t count, const uint8_t *record, uint32_t size)
{
    std::vector<uint8_t> m(KELDEVM_KELDTV_CHANGES_HEADER + size, 0);
    CORE_PUT_BE32(m.data(), table);
    CORE_PUT_BE32(m.data() + 4, count);
    memcpy(m.data() + KELDEVM_KELDTV_CHANGES_HEADER, record, size);
    for (CLS_PIPE *p : gLinks) PlayoutStandIn::send(p, KELDEVM_KELDTV_MSG_CHANGES, m);
}

void lineState(const uint8_t *b, uint32_t size, uint32_t count)
{
    if (size < 12) return;
    const uint32_t table = CORE_GET_BE32(b), id = CORE_GET_BE32(b + 4);
    NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, table, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    uint8_t data[BASE_EVENT_DATA_SIZE] = {0};
    bool ok = c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) &&
              NTM_CURS_FIELD_GET(c, 1, fcc("EVNT"), 0, data, sizeof data);
    if (ok) {
        memcpy(data + kEventState, b + 8, 4);   // both state words, big-endian as stored
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc("EVNT"), 0, data, sizeof data, 0);
        ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
        NTM_CURS_DATA_DISPOSE(c, 0);
        ok = ok && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1;
    }
    if (ok) sendChanges(table, count, _NTM_CURS_RECORD_AT(c, 0, 0), c->desc.d.recordSize);
    else PlayoutStandIn::heard += "line not set\n";
    if (c) NTM_CURS_DISPOSE(&c);
}

bool linkMessage(CLS_PIPE *pipe, uint32_t type, const uint8_t *b, uint32_t size)
{
    std::vector<uint8_t> m;
    switch (type) {
    case KELDEVM_KELDTV_MSG_STATION: {
        if (std::find(gLinks.begin(), gLinks.end(), pipe) == gLinks.end()) gLinks.push_back(pipe);
        const std::string key = size && b[0] < size ? std::string(reinterpret_cast<const char *>(b + 1), b[0]) : "";
        PlayoutStandIn::heard += "1 " + key + "\n";
        for (uint32_t n = 1; n <= PlayoutStandIn::stations; n++) {
            const std::string name = playoutStationName(n);
            if (strcasecmp(name.c_str(), key.c_str()) != 0) continue;
            m.assign(BASE_PREFS_HEADER_SIZE, 0);
            STR_C2P(name.c_str(), m.data());
            CORE_PUT_BE32(m.data() + KELDEVM_KELDTV_STATION_TABLE_AT, playoutStationTable(n));
        }
        PlayoutStandIn::send(pipe, KELDEVM_KELDTV_MSG_STATION_INFO, m);
        return true;
    }
    case KELDEVM_KELDTV_MSG_NEXT: PlayoutStandIn::heard += "12\n"; return true;
    case KELDEVM_KELDTV_MSG_UPDATE:
    case KELDEVM_KELDTV_MSG_DELETE: {
        const bool update = type == KELDEVM_KELDTV_MSG_UPDATE;
        PlayoutStandIn::heard += std::to_string(type) + " " + std::to_string(size >= 8 ? CORE_GET_BE32(b + 4) : 0) + "\n";
        m.assign(4, 0);
        CORE_PUT_BE32(m.data(), PlayoutStandIn::apply(update, b, size) ? 1 : 0);
        if (!m[3]) PlayoutStandIn::heard += "not applied\n";
        PlayoutStandIn::send(pipe, update ? KELDEVM_KELDTV_MSG_UPDATE_DONE : KELDEVM_KELDTV_MSG_DELETE_DONE, m);
        return true;
    }
    case kLineState: lineState(b, size, 1); return true;
    case kBadChanges: lineState(b, size, 9); return true;
    default: return false;
    }
}

// The stand-in playout system, run only in the child.
TEST(KeldtvPlayout, DISABLED_Serve)
{
    if (!std::getenv("KELD_TEST_PLAYOUT")) GTEST_SKIP();
    TEST_RESET_CORE();
    ASSERT_TRUE(_CP_CORE_CREATE());
    PlayoutStandIn::stations = PLAYOUT_TEST_STATIONS();
    PlayoutStandIn::handler = linkMessage;
    NTM_BASE *base = playoutBase(TEST_TEMP_DIR("playout"), PlayoutStandIn::stations);
    ASSERT_NE(base, nullptr);
    PlayoutStandIn::serve(base);
    FAIL() << "the stand-in could not listen";
}

// A kind-1 server against the stand-in playout system (a real database
// server in a child process) with one playlist on two stations: one block
// record and its lines, the playlist merged into both running orders
// under the header line the playout system placed; a clip without a
// number at the playout system is marked " !  " and replaced once it has
// one; a played line is never rewritten and later lines are numbered
// after it; a removed event loses exactly its line; a line's status comes
// back as the event status; a message 11 whose count exceeds its bytes is
// dropped; a station made later is announced.
TEST_F(Sched, PlayoutLinkMergesThePlaylistIntoItsStations)
{
    PlayoutProcess playout("events_tests", "KeldtvPlayout.DISABLED_Serve", 2);
    ASSERT_NE(playout.port, 0);
    ASSERT_TRUE(CLS_INIT());
    NTM_CLS_INSTALL();
    CLS_CLIENT *control = PLAYOUT_TEST_CONTROL(playout.port, nullptr);
    ASSERT_NE(control, nullptr);
    std::vector<uint8_t> d = settings(KELDEVM_SCHED_KIND_PLAYOUT);
    const CLS_ADR a = TEST_LOOPBACK_ADR(playout.port);
    CLS_ADR_TO_STORED(&a, d.data() + KELDEVM_SERV_ADDRESS);
    const uint32_t serv = server(d);
    const uint32_t one = station(serv, "Air", "station 1"), two = station(serv, "Two", "STATION 2");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    const char *names[] = {"Opener", "News", "Weather"};
    for (uint32_t i = 0; i < 3; i++) row(kContent, "CLIP", 601 + i, {text("NAME", names[i]), u32("TO  ", 50)});
    const auto thid = [&](uint32_t clip, uint32_t number) {
        row(kContent, "THID", 0, {u32("ID  ", clip), u32("SERV", serv), u32("NUMB", number)});
    };
    const auto event = [&](uint32_t i) {
        return row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", i + 1), u32("CLIP", 601 + i), u32("TO  ", 50)});
    };
    thid(601, 77);
    event(0);
    event(1);
    schedule(one, plst, gNow, 1);
    schedule(two, plst, gNow, 1);
    // The playout system placed the block in both running orders.
    for (uint32_t n : {1u, 2u}) ASSERT_TRUE(PLAYOUT_TEST_PLACE_BLOCK(control, n, plst, "Evening", gNow, 10));
    ASSERT_NO_FATAL_FAILURE(start());
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_NE(s, nullptr);
    std::string filed;
    // Scheduler passes until done (bounded).
    const auto drive = [&](const std::function<bool()> &done) {
        const double end = PLAT_SECONDS() + 30;
        for (uint32_t turn = 0;; turn++) {
            if (turn % 10 == 0 && done()) return true;
            if (PLAT_SECONDS() > end) return false;
            idle();
            if (s->client) CLS_CLIENT_IDLE(s->client);
            CLS_CLIENT_IDLE(control);
            _OT_IDLE(0);
            _CLS_WAIT(1);
            filed += TEST_FILED_MESSAGES();
        }
    };
    // Settled: the stand-in answered every update and deletion it heard.
    const auto answered = [&](size_t updates) {
        const std::string h = PLAYOUT_TEST_HEARD(control);
        size_t n = 0;
        for (size_t at = h.find("\n30 "); at != std::string::npos; at = h.find("\n30 ", at + 1)) n++;
        return n >= updates && !s->updateSent && !s->deletionSent && !s->resolving;
    };
    ASSERT_TRUE(drive([&] { return answered(2); })) << PLAYOUT_TEST_HEARD(control);
    const std::string heard = PLAYOUT_TEST_HEARD(control);
    EXPECT_NE(heard.find("1 station 1\n"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("not applied"), std::string::npos) << heard;
    EXPECT_EQ(PLAYOUT_TEST_RECORDS(control, BASE_PLAYOUT_CSGM_TABLE, {fcc("MOSI"), fcc("NAME")}, {fcc("KIND")}),
              std::vector<std::string>{"3 " + PLAYOUT_TEST_HEX8(plst) + " Evening "});
    // The rundown's own event first (no media), then its clips.
    const std::vector<std::string> first = {"10|Evening|0|head", "11|    Evening|0|0", "12|    Opener|77|601",
                                            "13| !  News|0|602"};
    for (uint32_t n : {1u, 2u}) EXPECT_EQ(PLAYOUT_TEST_STATION_LINES(control, n), first) << n;
    const std::vector<std::string> blocks = PLAYOUT_TEST_RECORDS(
        control, BASE_PLAYOUT_BLCK_TABLE, {fcc("MSid"), fcc("MSsl"), fcc("MSis")}, {fcc("ORDR"), fcc("CLIP")});
    EXPECT_EQ(blocks, (std::vector<std::string>{"1 0 00000000 Rundown Evening ", "2 77 00000259 Clip Opener ",
                                                "3 0 0000025A Clip News "}));

    // The opener played on station 1: its status comes back once.
    std::map<uint32_t, uint32_t> ids1, ids2;
    PLAYOUT_TEST_STATION_LINES(control, 1, &ids1);
    uint8_t m[12];
    CORE_PUT_BE32(m, playoutStationTable(1));
    CORE_PUT_BE32(m + 4, ids1.at(12));
    CORE_PUT_BE16(m + 8, KELDEVM_KELDTV_STATE_PLAYED);
    CORE_PUT_BE16(m + 10, 0);
    ASSERT_TRUE(CLS_CLIENT_SEND(control, m, kLineState, sizeof m));
    ASSERT_TRUE(drive([&] { return filed.find("Station Event Status Changed") != std::string::npos; })) << filed;
    EXPECT_NE(filed.find("603"), std::string::npos) << filed;   // status 2 + 100 x state 6 + 1
    ASSERT_EQ(s->stations.size(), 2u);
    EXPECT_EQ(s->stations[0]->statuses.size(), 1u);

    // News gets its number and Weather joins: station 1 keeps its played
    // line and numbers every line not played after it; both replace the
    // marked line.
    thid(602, 78);
    thid(603, 79);
    const uint32_t weather = event(2);
    ASSERT_TRUE(drive([&] { return answered(4); })) << PLAYOUT_TEST_HEARD(control);
    PLAYOUT_TEST_STATION_LINES(control, 2, &ids2);
    std::map<uint32_t, uint32_t> after1, after2;
    EXPECT_EQ(PLAYOUT_TEST_STATION_LINES(control, 1, &after1),
              (std::vector<std::string>{"10|Evening|0|head", "12|    Opener|77|601 done", "13|    Evening|0|0",
                                        "15|    News|78|602", "16|    Weather|79|603"}));
    EXPECT_EQ(PLAYOUT_TEST_STATION_LINES(control, 2, &after2),
              (std::vector<std::string>{"10|Evening|0|head", "11|    Evening|0|0", "12|    Opener|77|601",
                                        "13|    News|78|602", "14|    Weather|79|603"}));
    EXPECT_EQ(after1.at(12), ids1.at(12));   // the played line untouched
    EXPECT_NE(after1.at(15), ids1.at(13));   // the marked line replaced
    EXPECT_EQ(PLAYOUT_TEST_RECORDS(control, BASE_PLAYOUT_CSGM_TABLE, {fcc("NAME")}, {}),
              std::vector<std::string>{"Evening "});

    // Weather removed: exactly its line goes from both.
    {
        NTM_CURS *c = NTM_CURS_NEW(kEvents, fcc("PLEV"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, &weather, 1, 1, 0) && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        EXPECT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    ASSERT_TRUE(drive([&] { return answered(6); })) << PLAYOUT_TEST_HEARD(control);
    std::map<uint32_t, uint32_t> last1, last2;
    EXPECT_EQ(PLAYOUT_TEST_STATION_LINES(control, 1, &last1),
              (std::vector<std::string>{"10|Evening|0|head", "12|    Opener|77|601 done", "13|    Evening|0|0",
                                        "15|    News|78|602"}));
    EXPECT_EQ(PLAYOUT_TEST_STATION_LINES(control, 2, &last2),
              (std::vector<std::string>{"10|Evening|0|head", "11|    Evening|0|0", "12|    Opener|77|601",
                                        "13|    News|78|602"}));
    EXPECT_EQ(last1.at(15), after1.at(15));
    EXPECT_EQ(last2.at(13), after2.at(13));

    // A change message claiming more lines than it carries is dropped.
    ASSERT_TRUE(CLS_CLIENT_SEND(control, m, kBadChanges, sizeof m));
    ASSERT_TRUE(drive([&] { return count("[SCHED] Station control update dropped|Air") == 1; }));
    // A station made while the link is up is announced at once.
    station(serv, "Late", "late one");
    ASSERT_TRUE(drive([&] { return PLAYOUT_TEST_HEARD(control).find("1 late one\n") != std::string::npos; }));

    KELDEVM_SCHED_EXIT(&engine);
    CLS_CLIENT_KILL(control);
    _CLS_KILL(0);
}


// A media-player server with two simulation players in its slots: the
// clips with a key of the server reach both players as their clip list;
// a key marked FREE leaves every list after its deletion's echo, one
// marked BOOL is resolved again (its new file name reaches the players);
// clips added on one player are registered and reach the other as
// command 33, deleted ones as command 32; a slave station passes nothing on.
TEST_F(Sched, PlayerServerOffersItsClipsAndPassesPlayersClipsOn)
{
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    MPR_KIND_REGISTER(&gMPR_KIND_DUMMY);
    ASSERT_EQ(MPR_INIT(0), 1);
    const uint32_t a = MPR_VIRTUAL_CREATE(TEST_PSTR("A"), nullptr, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    const uint32_t b = MPR_VIRTUAL_CREATE(TEST_PSTR("B"), nullptr, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_TRUE(a && b);
    struct Registered {
        std::string file, folder, name;
        uint32_t duration;
    };
    static std::vector<Registered> registered;
    registered.clear();
    gKELD_APPL_ENGINE.comContainerRegisterFileExt = [](const uint8_t *file, const uint8_t *folder,
                                                       const uint8_t *desc, uint32_t duration) {
        registered.push_back({TEST_DB_TEXT(file), TEST_DB_TEXT(folder), TEST_DB_TEXT(desc), duration});
        return int32_t(1);
    };
    const std::string media = TEST_TEMP_DIR("media");
    uint32_t container = 0;
    std::vector<uint8_t> d;
    ASSERT_NO_FATAL_FAILURE(playerSettings(media, {{0, a}, {3, b}}, &container, &d));
    ASSERT_TRUE(CLS_INIT());
    const uint32_t serv = server(d);
    const char *names[] = {"Opener", "News"};
    std::vector<uint32_t> keys, media2;
    for (uint32_t i = 0; i < 2; i++) {
        CPD length{};
        CPD_MAKE_FROM_FRAMES(&length, 50);
        row(kContent, "CLIP", 601 + i, {text("NAME", names[i]), u32("FROM", 25), u32("TO  ", 75), dur("DURA", length)});
        const std::string file = std::string(names[i]) + ".mov";
        media2.push_back(row(kContent, "MEDI", 0, {text("NAME", file), text("FNAM", file), u32("FLAV", fcc("MooV")),
                                                   u32("MSTA", 2), u32("MCON", container)}));
        row(kContent, "COME", 0, {u32("CLIP", 601 + i), u32("MEDI", media2.back())});
        keys.push_back(row(kContent, "THID", 0, {u32("ID  ", 601 + i), u32("SERV", serv)}));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    // A player's current clip list: "name file" per clip.
    const auto list = [](uint32_t device) {
        std::vector<std::string> out;
        MPR_DEVICE *p = _MPR_DEV_FIND(nullptr, device, 0);
        const auto *specs = p && p->emuClips ? static_cast<const MPR_CLIPSPEC *>(p->emuClips) : nullptr;
        for (uint32_t i = 0; specs && i < MEM_GET_SIZE_PTR(p->emuClips) / sizeof(MPR_CLIPSPEC); i++) {
            uint8_t file[256] = {0};
            CP_FS_OBJ_OBJURL_GET_VAL(reinterpret_cast<const char *>(specs[i].url), OBJURL_FILE, 0, file);
            out.push_back(TEST_DB_TEXT(specs[i].name) + " " + TEST_DB_TEXT(file));
        }
        return out;
    };
    const auto settle = [&](const std::function<bool()> &done) {
        for (int i = 0; i < 200 && !done(); i++) {
            idle();
            _MPR_IDLE(0);
        }
        return done();
    };
    const std::vector<std::string> both = {"Opener Opener.mov", "News News.mov"};
    ASSERT_TRUE(settle([&] { return list(a) == both && list(b) == both; })) << list(a).size();
    const MPR_CLIPSPEC *first = static_cast<const MPR_CLIPSPEC *>(_MPR_DEV_FIND(nullptr, a, 0)->emuClips);
    EXPECT_EQ(first->flags, KELDEVM_MPR_SPEC_FLAGS);
    EXPECT_EQ(first->inPoint, SMPTE_FRAMES2TIME(25));
    EXPECT_EQ(first->outPoint, SMPTE_FRAMES2TIME(75));

    const auto mark = [&](const char *t, uint32_t id, const char *field) {
        NTM_CURS *c = NTM_CURS_NEW(kContent, fcc(t), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        const uint8_t on = 1;
        uint8_t name[64];
        STR_C2P("Fresh.mov", name);
        if (!strcmp(field, "FNAM")) NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc(field), 0, name, name[0] + 1u, 0);
        else NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc(field), 0, &on, 1, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    };
    // BOOL: the clip's media file renamed is seen once the key asks again.
    mark("MEDI", media2[0], "FNAM");
    mark("THID", keys[0], "BOOL");
    const std::vector<std::string> fresh = {"Opener Fresh.mov", "News News.mov"};
    ASSERT_TRUE(settle([&] { return list(a) == fresh && list(b) == fresh; })) << list(a).size();
    Rows thid;
    all(kContent, "THID", &thid);
    ASSERT_EQ(thid.n(), 2u);
    EXPECT_EQ(thid.byte(uint32_t(thid.at(keys[0])), "BOOL"), 0);
    // FREE: the key goes, and the clip with it.
    mark("THID", keys[1], "FREE");
    ASSERT_TRUE(settle([&] { return list(a).size() == 1 && list(b).size() == 1; })) << list(a).size();
    Rows left;
    all(kContent, "THID", &left);
    EXPECT_EQ(left.n(), 1u);

    // Clips added and deleted on player A reach player B.
    MPR_CLIPSPEC added{};
    ASSERT_NO_FATAL_FAILURE(playerClip(media, &added));
    ASSERT_EQ(MPR_CLIPLIST_CHANGED(a, &added, nullptr, 1, 0), 1);
    MPR_DEVICE *pb = _MPR_DEV_FIND(nullptr, b, 0);
    ASSERT_TRUE(settle([&] { return pb->emuAdded != nullptr; }));
    EXPECT_EQ(MEM_GET_SIZE_PTR(pb->emuAdded), sizeof(MPR_CLIPSPEC));
    EXPECT_EQ(TEST_DB_TEXT(static_cast<const MPR_CLIPSPEC *>(pb->emuAdded)->name), "Interview");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].file, "interview.mov");
    EXPECT_EQ(registered[0].folder, media.substr(media.find_last_of('/') + 1));
    EXPECT_EQ(registered[0].name, "Interview");
    EXPECT_EQ(registered[0].duration, 250u);
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, a, 0)->emuAdded, nullptr);   // not back to where it came from
    ASSERT_EQ(MPR_CLIPLIST_CHANGED(a, nullptr, &added, 0, 1), 1);
    ASSERT_TRUE(settle([&] { return pb->emuRemoved != nullptr; }));

    // A slave station leaves the lists alone.
    MEM_DISPOSE_PTR(&pb->emuAdded);
    gKELD_MS_ACTIVE = 1;
    gKELD_MS_PREFS.master = 0;
    ASSERT_EQ(MPR_CLIPLIST_CHANGED(a, &added, nullptr, 1, 0), 1);
    for (int i = 0; i < 20; i++) {
        idle();
        _MPR_IDLE(0);
    }
    EXPECT_EQ(pb->emuAdded, nullptr);
    gKELD_MS_ACTIVE = 0;
    KELDEVM_SCHED_EXIT(&engine);
    MPR_KILL();
    _CLS_KILL(0);
}

// A player's added clip reaches a real server's content engine (keld
// --mask 0x31): this process, linked to the server's access manager as the
// Administrator and running no content engine, announces the file; the
// server's folder container of the file's folder takes it as a material
// with a clip of the player's name.
TEST_F(Sched, PlayerServerRegistersAddedClipsWithTheServer)
{
    const std::string sdir = TEST_TEMP_DIR("mprserver");
    uint16_t port = KELD_TEST_FREE_PORT();
    KELD_TEST_WRITE_SETUP(sdir + "/server", port);
    const pid_t keld = KELD_TEST_START_SERVER(sdir + "/server", sdir + "/server.err", {"--mask", "0x31"}, port);
    ASSERT_GT(keld, 0);
    ASSERT_TRUE(CLS_INIT());
    NTM_CLS_INSTALL();   // cursors with a client go to the server
    static CLS_CLIENT *link;
    link = CLS_CLIENT_INIT(
        [](uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe) {
            if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe) && !KELDACM_CLIENT_DATA(link, type, data, size, pipe))
                MEM_DISPOSE_PTR(&data);
        },
        nullptr, [](CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); }, 0);
    struct Down {
        pid_t pid;
        std::string err;
        ~Down()
        {
            gKELDACM_CLIENT = nullptr;
            CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);   // the link's close waits on the real clock
            if (link) CLS_CLIENT_KILL(link);
            _NTM_CURS_REMOTE_REGISTER(nullptr);
            link = nullptr;
            _CLS_KILL(0);
            KELD_TEST_STOP(pid);
            if (::testing::Test::HasFailure()) {
                const std::vector<uint8_t> e = TEST_READ_FILE(err);
                ADD_FAILURE() << "the server's log:\n" << std::string(e.begin(), e.end());
            }
        }
    } down{keld, sdir + "/server.err"};
    ASSERT_NE(link, nullptr);
    CLS_ADR adr = TEST_LOOPBACK_ADR(port);
    ASSERT_TRUE(CLS_CLIENT_OPEN(link, &adr));
    KELDACM_APPL_INFO info{};
    info.mask = KELD_MOD_CLIENT_UI;
    KELDACM_APPL_INFO_SWIXEL(&info);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *answer = CLS_CLIENT_SYNC_RETRIEVE(link, KELDACM_MSG_APPL_REGISTER, &info, sizeof info,
                                            KELDACM_MSG_APPL_ANSWER, KELDACM_MSG_APPL_ANSWER, &timedOut, &type);
    ASSERT_NE(answer, nullptr);
    MEM_DISPOSE_PTR(&answer);
    ASSERT_EQ(KELD_TEST_PROVE(link, "Administrator", KELD_TEST_ADMIN_PASSWORD(sdir + "/server")), KELDACM_USER_ADMIN);
    gKELDACM_CLIENT = link;

    // The server's folder container onto the media folder, named as the folder.
    const std::string media = TEST_TEMP_DIR("playermedia");
    const std::string folderName = media.substr(media.find_last_of('/') + 1);
    static constexpr uint32_t kServerContainer = 77;
    {
        NTM_CURS *c = NTM_CURS_NEW(kContent, fcc("MCON"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, link, nullptr, 0);
        ASSERT_NE(c, nullptr) << TEST_FILED_MESSAGES();
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &kServerContainer, 4, NTM_CURS_SET_QUIET);
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(media.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc("NAME"), 0, TEST_PSTR(folderName.c_str()), 0, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc("KIND"), 0, &kind, sizeof kind, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc("DATA"), 0, setup.data(), uint32_t(setup.size()), 0);
        ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // Rows of a server table: text field -> word field (none: the record's id).
    const auto onServer = [](const char *table, const char *key, const char *word) {
        std::map<std::string, uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kContent, fcc(table), link, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t t[256] = {0};
            uint32_t w = 0;
            NTM_CURS_FIELD_GET(c, 0, fcc(key), i, t, sizeof t);
            if (word) NTM_CURS_FIELD_GET(c, 0, fcc(word), i, &w, 4);
            else w = NTM_CURS_RECORD_GET_ID(c, 0, i);
            out[TEST_DB_TEXT(t)] = w;
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    };
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return !onServer("MCON", "DESC", "KIND").empty() &&
                                             !onServer("MCON", "DESC", "KIND").begin()->first.empty(); }, 30))
        << "the folder container is not mounted";
    ASSERT_EQ(onServer("MCON", "NAME", nullptr)[folderName], kServerContainer);

    gSHELL_OPTIONS.settingsDir = dir.c_str();
    MPR_KIND_REGISTER(&gMPR_KIND_DUMMY);
    ASSERT_EQ(MPR_INIT(0), 1);
    const uint32_t a = MPR_VIRTUAL_CREATE(TEST_PSTR("A"), nullptr, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_NE(a, 0u);
    uint32_t container = 0;
    std::vector<uint8_t> d;
    ASSERT_NO_FATAL_FAILURE(playerSettings(media, {{0, a}}, &container, &d));
    server(d);
    ASSERT_NO_FATAL_FAILURE(start());
    MPR_CLIPSPEC added{};
    ASSERT_NO_FATAL_FAILURE(playerClip(media, &added));
    const auto registered = [&] {
        for (int i = 0; i < 5; i++) {
            idle();
            _MPR_IDLE(0);
            CLS_CLIENT_IDLE(link);
        }
        return onServer("MEDI", "FNAM", "MCON").count("interview.mov") == 1;
    };
    for (int i = 0; i < 4; i++) registered();
    ASSERT_EQ(MPR_CLIPLIST_CHANGED(a, &added, nullptr, 1, 0), 1);
    ASSERT_TRUE(TEST_WAIT_UNTIL(registered, 30)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(onServer("MEDI", "FNAM", "MCON")["interview.mov"], kServerContainer);
    const uint32_t material = onServer("MEDI", "FNAM", nullptr)["interview.mov"];
    const std::map<std::string, uint32_t> clips = onServer("CLIP", "NAME", nullptr);
    ASSERT_EQ(clips.count("Interview"), 1u);
    // The clip holds the material.
    bool held = false;
    NTM_CURS *come = NTM_CURS_NEW_BY_ALL(kContent, fcc("COME"), link, NTM_CURS_F_RAW);
    for (uint32_t i = 0; come && i < NTM_CURS_RECORD_COUNT(come, 0); i++) {
        uint32_t clip = 0, medi = 0;
        NTM_CURS_FIELD_GET(come, 0, fcc("CLIP"), i, &clip, 4);
        NTM_CURS_FIELD_GET(come, 0, fcc("MEDI"), i, &medi, 4);
        held |= clip == clips.at("Interview") && medi == material;
    }
    if (come) NTM_CURS_DISPOSE(&come);
    EXPECT_TRUE(held);
    Rows none;
    all(kContent, "MEDI", &none);
    EXPECT_EQ(none.n(), 0u) << "nothing registered in this process's own base";

    KELDEVM_SCHED_EXIT(&engine);
    MPR_KILL();
}

// The same through the automation link against a python3 automation: it
// asks for its twelve playlists, and the twelfth (station "12") comes with
// the playlist's name, duration and its three clips as tracks.
TEST_F(Sched, PlayerServerRundownReachesTheAutomation)
{
    TEST_PY_PEER peer("../events/hitech_peer.py", {"12", "Opener", "News", "Weather"});
    const std::string first = peer.line(10);
    ASSERT_EQ(first.rfind("port ", 0), 0u) << first;
    ASSERT_TRUE(CLS_INIT());
    std::vector<uint8_t> d = settings(KELDEVM_SCHED_KIND_PLAYER);
    CORE_PUT_BE32(d.data() + KELDEVM_SERV_MPR_PROTOCOL, KELDEVM_MPR_PROTOCOL_HITECH);
    const CLS_ADR a = TEST_LOOPBACK_ADR(uint16_t(std::stoi(first.substr(5))));
    CLS_ADR_TO_STORED(&a, d.data() + KELDEVM_SERV_MPR_HITECH);
    const uint32_t serv = server(d);
    const uint32_t stn = station(serv, "Twelve", "12");
    const uint32_t plst = row(kEvents, "PLST", 0, {text("NAME", "Evening")});
    const char *names[] = {"Opener", "News", "Weather"};
    for (uint32_t i = 0; i < 3; i++) {
        row(kContent, "CLIP", 601 + i, {text("NAME", names[i]), u32("FROM", 25 * i), u32("TO  ", 50 + 25 * i)});
        row(kEvents, "PLEV", 0, {u32("PLST", plst), u32("IDXx", i + 1), u32("CLIP", 601 + i),
                                 u32("FROM", 25 * i), u32("TO  ", 50 + 25 * i)});
    }
    schedule(stn, plst, gNow, 1);
    ASSERT_NO_FATAL_FAILURE(start());
    idle();
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_TRUE(s && s->hitech);
    std::vector<std::string> lines;
    for (int i = 0; i < 400 && (lines.empty() || lines.back() != "END:"); i++) {
        const std::string l = peer.line(0.05, [&] { _HITECH_IDLE(s->hitech); });
        if (!l.empty() && l != "connected") lines.push_back(l);
    }
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "END:");
    // Only the twelfth playlist has tracks; its name, length and clips.
    std::vector<std::string> twelve;
    for (const std::string &l : lines)
        if (l.rfind("PDW:12,", 0) == 0 || l.rfind("TDW:12,", 0) == 0) twelve.push_back(l);
    EXPECT_EQ(twelve, (std::vector<std::string>{"PDW:12,3,00:00:06:00,Evening",
                                                "TDW:12,1,101,00:00:00:00,00:00:02:00,.",
                                                "TDW:12,2,102,00:00:01:00,00:00:03:00,.",
                                                "TDW:12,3,103,00:00:02:00,00:00:04:00,."}))
        << lines.size();
    KELDEVM_SCHED_EXIT(&engine);
    _CLS_KILL(0);
}

// A media-player server with another control protocol listens on its
// address (loopback here) for up to eight connections, reads and drops
// what they send and closes one that stays quiet for a minute of passes.
TEST_F(Sched, PlayerServerRawListenerDropsAndClosesTheQuiet)
{
    ASSERT_TRUE(CLS_INIT());
    const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    std::vector<uint8_t> d = settings(KELDEVM_SCHED_KIND_PLAYER);
    const CLS_ADR listen = TEST_LOOPBACK_ADR(port);
    CLS_ADR_TO_STORED(&listen, d.data() + KELDEVM_SERV_MPR_LISTENER);
    server(d);
    ASSERT_NO_FATAL_FAILURE(start());
    KELDEVM_SCHED_SERVER *s = firstServer();
    ASSERT_TRUE(s && s->mpr && s->mpr->listener);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_TRUE(TEST_PTY_PUMP([&] { return s->mpr->quiet.size() == 1; }, [&] { idle(); }, 10));
    // Data keeps the connection up: its quiet count starts again (the
    // listener alone is served meanwhile, so the count only falls).
    for (int i = 0; i < 40; i++) idle();
    ASSERT_EQ(s->mpr->quiet.size(), 1u);
    ASSERT_GE(s->mpr->quiet[0].second, 40u);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    ASSERT_TRUE(TEST_PTY_PUMP([&] { return s->mpr->quiet.size() == 1 && s->mpr->quiet[0].second == 0; },
                              [&] {
                                  CLS_SERVER_IDLE(s->mpr->listener);
                                  pollfd p{fd, POLLIN, 0};
                                  poll(&p, 1, 1);
                              },
                              10));
    const auto readable = [fd](int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    };
    EXPECT_FALSE(readable(0));   // nothing is answered
    for (uint32_t i = 0; i < KELDEVM_MPR_LISTENER_IDLE_SECONDS; i++) idle();
    ASSERT_TRUE(TEST_PTY_PUMP([&] { return readable(0); }, [&] { idle(); }, 10));
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0);   // closed by the server
    close(fd);
    KELDEVM_SCHED_EXIT(&engine);
    _CLS_KILL(0);
}

}  // namespace schedtest
