// The playlist server in a real server (keld --mask 0x35) and a
// workstation of this process: playlist commands ('mevm' code 4) sent by
// the workstation, the rundown's rows written and read back by an
// Administrator's station through remote cursors; and the playlist object
// open on two stations at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "content/comids.h"
#include "content/comreq.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "events/evm_server.h"
#include "events/evmdb.h"
#include "events/evmplsrv.h"
#include "events/evmplst.h"

namespace plstsrvtest {

constexpr uint32_t kPLST = KELDEVM_TABLE_PLST, kPLEV = KELDEVM_TABLE_PLEV, kCLIP = CP_FOURCC("CLIP"),
                   kPROJ = CP_FOURCC("PROJ");
enum : uint32_t {
    fName = CP_FOURCC("NAME"), fPlst = CP_FOURCC("PLST"), fIdx = CP_FOURCC("IDXx"), fClip = CP_FOURCC("CLIP"),
    fProj = CP_FOURCC("PROJ"), fFrom = CP_FOURCC("FROM"), fTo = CP_FOURCC("TO  "), fOffs = CP_FOURCC("OFFS"),
};
constexpr uint32_t kAdd = KELDEVM_PLST_CMD_ADD, kMove = KELDEVM_PLST_CMD_MOVE, kDel = KELDEVM_PLST_CMD_DELETE,
                   kClipThing = KELDEVM_PLST_THING_CLIP, kProjThing = KELDEVM_PLST_THING_PROJ,
                   kDone = KELDEVM_PLST_CMD_CODE;

using Field = ContentServer::RowField;
// A duration of so many frames, as a field's bytes.
std::vector<uint8_t> frames(uint32_t n)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, n);
    const auto *p = reinterpret_cast<const uint8_t *>(&d);
    return std::vector<uint8_t>(p, p + sizeof d);
}

void replied(uint32_t code, void *, uint32_t, uintptr_t refcon, int32_t, int32_t)
{
    *reinterpret_cast<uint32_t *>(refcon) = code;
}

// A playlist event as stored.
struct Row {
    uint32_t id, order, clip, proj, from, to;
    std::string name;
};

struct PlstServer : EvmServer {
    CLS_CLIENT *admin = nullptr;

    void start(bool administrator)
    {
        ASSERT_NO_FATAL_FAILURE(EvmServer::start(administrator));
        admin = station("Administrator", adminPassword());
        ASSERT_NE(admin, nullptr);
    }

    uint32_t put(uint32_t base, uint32_t table, std::initializer_list<Field> fields, uint32_t id = 0)
    {
        return putRow(admin, base, table, fields, id);
    }
    void drop(uint32_t base, uint32_t table, const std::vector<uint32_t> &ids)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, admin, nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0));
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1));
        NTM_CURS_DISPOSE(&c);
    }
    // The playlist's events by order.
    std::vector<Row> rows(uint32_t playlist)
    {
        std::vector<Row> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_EVM_BASE_ID, kPLEV, admin, fPlst, &playlist, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            const auto w = [&](uint32_t f) {
                uint32_t v = 0;
                NTM_CURS_FIELD_GET(c, 0, f, i, &v, sizeof v);
                return v;
            };
            uint8_t name[64] = {};
            NTM_CURS_FIELD_GET(c, 0, fName, i, name, sizeof name);
            out.push_back({NTM_CURS_RECORD_GET_ID(c, 0, i), w(fIdx), w(fClip), w(fProj), w(fFrom), w(fTo),
                           std::string(reinterpret_cast<const char *>(name + 1), name[0])});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end(), [](const Row &a, const Row &b) { return a.order < b.order; });
        return out;
    }
    // The orders as "order:thing" words, things named by `names`; checks
    // that the orders run 1..n.
    std::string layout(uint32_t playlist, const std::map<uint32_t, std::string> &names)
    {
        std::string s;
        uint32_t expect = 1;
        for (const Row &r : rows(playlist)) {
            EXPECT_EQ(r.order, expect++) << "orders with a gap or twice";
            const auto it = names.find(r.clip ? r.clip : r.proj);
            s += (s.empty() ? "" : " ") + (it == names.end() ? std::string("?") : it->second);
        }
        return s;
    }
    // A command sent and answered; its reply code (the answer 0 comes as
    // the request's code).
    uint32_t send(uint32_t playlist, const std::vector<std::vector<uint32_t>> &commands)
    {
        std::vector<uint32_t> w = {playlist, uint32_t(commands.size())};
        for (const auto &c : commands)
            for (size_t i = 0; i < 4; i++) w.push_back(i < c.size() ? c[i] : 0);
        uint32_t code = 0x7777;
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_PLST_CMD_CODE, w.data(), uint32_t(4 * w.size()),
                                   replied, reinterpret_cast<uintptr_t>(&code), KELDACM_IMC_F_WAIT),
                  1);
        return code;
    }
};

// A rundown of two clips and a project; each command of the table (one
// job) starts from it again.
TEST_F(PlstServer, CommandsKeepTheOrdersDense)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const uint32_t c1 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "one"}, {fFrom, 10}, {fTo, 5}, {fOffs, 0, nullptr, frames(100)}});
    const uint32_t c2 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "two"}, {fFrom, 0}, {fTo, 0}, {fOffs, 0, nullptr, frames(50)}});
    const uint32_t p1 = put(KELD_COM_BASE_ID, kPROJ, {{fName, 0, "news"}});
    const std::map<uint32_t, std::string> names = {{c1, "c1"}, {c2, "c2"}, {p1, "p1"}};
    struct Case {
        const char *what;
        std::vector<std::vector<uint32_t>> commands;   // 'e1'..'e3' as 1..3 stand for the events
        const char *layout;
    } cases[] = {
        {"add before the first", {{kAdd, kClipThing, c2, 1}}, "c2 c1 c2 p1"},
        {"append", {{kAdd, kProjThing, p1, 0}}, "c1 c2 p1 p1"},
        {"a thing of another type", {{kAdd, CP_FOURCC("mate"), c1, 0}}, "c1 c2 p1"},
        {"move down", {{kMove, 1, 3}}, "c2 c1 p1"},
        {"move up", {{kMove, 3, 1}}, "p1 c1 c2"},
        {"move to the end", {{kMove, 1, 0}}, "c2 p1 c1"},
        {"move onto itself", {{kMove, 2, 2}}, "c1 c2 p1"},
        {"delete", {{kDel, 2}}, "c1 p1"},
        {"delete a stranger", {{kDel, 0xFFFF}}, "c1 c2 p1"},
        // The later add shifts the earlier one's new record too.
        {"two adds before two events", {{kAdd, kProjThing, p1, 3}, {kAdd, kClipThing, c2, 1}}, "c2 c1 c2 p1 p1"},
        {"add, move, delete", {{kDel, 1}, {kMove, 3, 2}, {kAdd, kClipThing, c1, 2}}, "c1 p1 c2"},
    };
    for (const Case &k : cases) {
        const uint32_t playlist = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, k.what}});
        uint32_t e[4] = {0};
        e[1] = put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, playlist}, {fIdx, 1}, {fClip, c1}});
        e[2] = put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, playlist}, {fIdx, 2}, {fClip, c2}});
        e[3] = put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, playlist}, {fIdx, 3}, {fProj, p1}});
        auto commands = k.commands;
        for (auto &c : commands) {
            const auto ev = [&](uint32_t &w) { w = w >= 1 && w <= 3 ? e[w] : w; };
            if (c[0] == kMove) ev(c[1]), ev(c[2]);
            else if (c[0] == kDel) ev(c[1]);
            else ev(c[3]);
        }
        EXPECT_EQ(send(playlist, commands), kDone) << k.what;
        EXPECT_EQ(layout(playlist, names), k.layout) << k.what;
    }
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

// The events' in, out and names come from their clips and projects: a
// clip event's name once, a project event's name again after a rename.
TEST_F(PlstServer, InOutAndNamesFollowTheContent)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const uint32_t c1 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "one"}, {fFrom, 10}, {fTo, 5}, {fOffs, 0, nullptr, frames(100)}});
    const uint32_t p1 = put(KELD_COM_BASE_ID, kPROJ, {{fName, 0, "news"}});
    const uint32_t playlist = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "rundown"}});
    ASSERT_EQ(send(playlist, {{kAdd, kClipThing, c1, 0}, {kAdd, kProjThing, p1, 0}}), kDone);
    std::vector<Row> r = rows(playlist);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>({r[0].from, r[0].to, r[1].from, r[1].to}), std::vector<uint32_t>({10, 95, 0, 0}));
    EXPECT_EQ(r[0].name, "one");
    EXPECT_EQ(r[1].name, "news");
    put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "uno"}}, c1);
    put(KELD_COM_BASE_ID, kPROJ, {{fName, 0, "late news"}}, p1);
    ASSERT_EQ(send(playlist, {{kMove, r[0].id, r[0].id}}), kDone);
    r = rows(playlist);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "one");
    EXPECT_EQ(r[1].name, "late news");
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

// A guest's command, and a malformed one, are answered -1 and change nothing.
TEST_F(PlstServer, RefusedCommandsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    const uint32_t c1 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "one"}});
    const uint32_t playlist = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "rundown"}});
    EXPECT_EQ(send(playlist, {{kAdd, kClipThing, c1, 0}}), KELDEVM_PLST_REFUSED);
    const uint32_t shortOne[3] = {playlist, 1, kAdd};
    uint32_t code = 0;
    EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_PLST_CMD_CODE, shortOne, sizeof shortOne, replied,
                               reinterpret_cast<uintptr_t>(&code), KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(code, KELDEVM_PLST_REFUSED);
    EXPECT_TRUE(rows(playlist).empty());
    // Looked for while the server runs: a stopped server drops the messages still waiting.
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return serverLog().find("no right to modify playlists") != std::string::npos; }, 30))
        << serverLog();
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

// 23 clips deleted from the content base take every event that plays
// them, in every playlist; the other events close the gaps.
TEST_F(PlstServer, DeletedClipsLeaveTheirPlaylists)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const uint32_t keep = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "keep"}});
    std::vector<uint32_t> clips;
    for (int i = 0; i < 23; i++) clips.push_back(put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "gone"}}));
    const uint32_t a = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "a"}}), b = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "b"}});
    for (uint32_t i = 0; i < clips.size(); i++)
        put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, i % 2 ? a : b}, {fIdx, i / 2 + 1}, {fClip, clips[i]}});
    put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, a}, {fIdx, 12}, {fClip, keep}});
    put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, b}, {fIdx, 13}, {fClip, keep}});
    drop(KELD_COM_BASE_ID, kCLIP, clips);
    ASSERT_TRUE(pump([&] { return rows(a).size() == 1 && rows(b).size() == 1; }, 60));
    EXPECT_EQ(layout(a, {{keep, "keep"}}), "keep");
    EXPECT_EQ(layout(b, {{keep, "keep"}}), "keep");
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

// The playlists whose 3338 reached the workstation.
std::vector<uint32_t> gDone;
int32_t doneHook(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // In this process's order by the time it is heard.
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_PLAYLIST_DONE && data && size == 4) {
        uint32_t id;
        memcpy(&id, data, sizeof id);
        gDone.push_back(id);
    }
    return 0;
}
void listed(KELDEVM_PLST *, int32_t code, uintptr_t refcon)
{
    if (code == KELDEVM_PLST_HOOK_LIST) ++*reinterpret_cast<int *>(refcon);
}
const KELDEVM_PLST_EVENT *clipEvent(const KELDEVM_PLST *o)
{
    for (uint32_t i = 0; o && i < o->info.eventCount; i++)
        if (const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(o, i); e && e->type == KELDEVM_PLST_ETYPE_CLIP)
            return e;
    return nullptr;
}

// Two stations with the same rundown open: the name one writes into a
// clip event's row reaches the other's object through the modify echo;
// the server's 3338 for the playlist rebuilds the object on the
// workstation, one for another playlist leaves it alone.
TEST_F(PlstServer, TwoStationsSeeEachOthersChanges)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    gDone.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, doneHook, 0, 0, 0, 0, 0);
    const uint32_t c1 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "one"}});
    const uint32_t shared = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "shared"}});
    const uint32_t other = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "other"}});
    const uint32_t e1 = put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, shared}, {fIdx, 1}, {fClip, c1}, {fName, 0, "first"}});

    int listsHere = 0, listsThere = 0;
    KELDEVM_PLST *here = KELDEVM_PLST_OPEN(shared, 3, listed, reinterpret_cast<uintptr_t>(&listsHere));
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *const eventConn = ctx->conn[KELDACM_CONN_EVENT], *const contentConn = ctx->conn[KELDACM_CONN_CONTENT];
    ctx->conn[KELDACM_CONN_EVENT] = ctx->conn[KELDACM_CONN_CONTENT] = admin;
    KELDEVM_PLST *there = KELDEVM_PLST_OPEN(shared, 3, listed, reinterpret_cast<uintptr_t>(&listsThere));
    ctx->conn[KELDACM_CONN_EVENT] = eventConn;
    ctx->conn[KELDACM_CONN_CONTENT] = contentConn;
    ASSERT_NE(here, nullptr);
    ASSERT_NE(there, nullptr);
    ASSERT_TRUE(pump([&] { return here->ready && there->ready && clipEvent(here) && clipEvent(there); }));
    EXPECT_EQ(STR_TEXT(clipEvent(here)->name), "first");

    KELDEVM_PLST_EVENT renamed = *clipEvent(there);
    EXPECT_EQ(renamed.recordId, e1);
    STR_C2P("renamed", renamed.name);
    ASSERT_EQ(KELDEVM_PLST_EVENT_SET_DATA(there, &renamed, KELDEVM_PLST_SET_NAME), 1);
    ASSERT_TRUE(pump([&] { return clipEvent(here) && STR_TEXT(clipEvent(here)->name) == "renamed"; }))
        << STR_TEXT(clipEvent(here)->name);
    EXPECT_EQ(rows(shared)[0].clip, c1) << "the other fields kept";

    // A command for the other playlist: its 3338 arrives and nothing is rebuilt.
    settle();
    const int before = listsHere;
    ASSERT_EQ(send(other, {{kMove, 1, 1}}), kDone);
    ASSERT_TRUE(pump([&] { return std::count(gDone.begin(), gDone.end(), other) > 0; }));
    settle();
    EXPECT_EQ(listsHere, before);
    ASSERT_EQ(send(shared, {{kMove, e1, e1}}), kDone);
    ASSERT_TRUE(pump([&] { return std::count(gDone.begin(), gDone.end(), shared) > 0 && listsHere > before; }));
    KELDEVM_PLST_CLOSE(there);
    KELDEVM_PLST_CLOSE(here);
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

// A playlist deleted through the content engine ('mcom' 2 for a 'plst')
// takes its events along; another playlist keeps its own.
TEST_F(PlstServer, DeletingAPlaylistTakesItsEvents)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const uint32_t c1 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "one"}});
    const uint32_t gone = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "gone"}});
    const uint32_t kept = put(KELD_EVM_BASE_ID, kPLST, {{fName, 0, "kept"}});
    for (uint32_t i = 1; i <= 2; i++) put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, gone}, {fIdx, i}, {fClip, c1}});
    put(KELD_EVM_BASE_ID, kPLEV, {{fPlst, kept}, {fIdx, 1}, {fClip, c1}});
    const auto there = [&](uint32_t playlist) {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_EVM_BASE_ID, kPLST, admin, playlist, NTM_CURS_F_RAW);
        const bool found = c && NTM_CURS_RECORD_COUNT(c, 0) == 1;
        if (c) NTM_CURS_DISPOSE(&c);
        return found;
    };
    ASSERT_TRUE(there(gone));
    ASSERT_EQ(KELDCOM_DELETE_THING(KELDEVM_PLST_THING_PLAYLIST, gone, 0, 0), 1);
    ASSERT_TRUE(pump([&] { return !there(gone) && rows(gone).empty(); })) << serverLog();
    EXPECT_TRUE(there(kept));
    EXPECT_EQ(rows(kept).size(), 1u);
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

}  // namespace plstsrvtest
