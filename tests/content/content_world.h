/*
 * content_world.h -- the content client's world in one process: the
 * content base ('KLDC') with its timeline tables and the resource base
 * ('KLDR') with its components, both local (the application context names
 * no server, so the client's cursors mount on them), in a fresh folder, on
 * a simulated clock.
 *
 * The tables come from their schema (timeline_schema.h), relations
 * included, so a deleted track takes its contents with it. Records are
 * written through raw cursors, the way another station's edits arrive:
 * the bases echo them to every open cursor. deferMounts() makes the
 * client's content-base cursors mount late, as a server answers.
 *
 * pump() runs both bases' jobs and the asynchronous records until nothing
 * is left to do; advance() moves the clock by frames and serves the timers.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/tlobj.h"
#include "content/tltools.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "db/record.h"

struct NTM_BASE;
struct NTM_CURS;
struct CLS_CLIENT;

// One event a timeline hook heard: the object, the event and what its data
// named (a track id for the track events, the count of event 16).
struct HeardEvent {
    uint32_t objectId;
    uint32_t event;
    uint32_t value;
    std::vector<uint32_t> order;   // event 16: the track ids
    bool operator==(const HeardEvent &o) const { return event == o.event && value == o.value; }
};

// Fields of a content as the tests place it: frames from time zero.
struct ContentRow {
    uint32_t id, track, source;
    uint32_t start, length;
    uint32_t group = 0;
    const char *name = "";
};

struct ContentWorld : ::testing::Test {
    std::string dir;
    NTM_BASE *content = nullptr;
    NTM_BASE *resource = nullptr;
    static inline CPT sNow;
    static inline std::vector<HeardEvent> sHeard;
    // Answers of the recording hook, by event (1 otherwise).
    static inline std::vector<std::pair<uint32_t, uint32_t>> sAnswers;

    void SetUp() override;
    void TearDown() override;
    // A fresh core under the world (a fixture with windows brings up the
    // application's GUI instead).
    virtual void startCore();

    // Both bases' jobs and the asynchronous records, until all are idle.
    void pump();
    // The clock moves on by frames; the due timers run.
    static void advance(uint32_t frames);

    // Records, written as another station writes them (echoed to every
    // cursor): through sWriter's connection, or locally while it is null.
    static inline CLS_CLIENT *sWriter = nullptr;
    static void addTimeline(uint32_t id, const char *name = "Timeline", uint32_t clip = 0);
    static void addTrack(uint32_t id, uint32_t timeline, uint32_t component, uint32_t flags = 1);
    static void addComponent(uint32_t id, const char *name, uint16_t number, uint32_t flavour = CP_FOURCC("vide"));
    static void addSource(uint32_t id, uint32_t clip);
    static void addContents(const std::vector<ContentRow> &rows);
    // One field of one record changed (a 32-bit value or raw bytes).
    static void change(uint32_t base, uint32_t table, uint32_t id, uint32_t field, const void *value, uint32_t size);
    static void changeWord(uint32_t table, uint32_t id, uint32_t field, uint32_t value)
    {
        change(KELD_COM_BASE_ID, table, id, field, &value, 4);
    }
    static void remove(uint32_t table, uint32_t id);
    // The stored bytes of one field of a content-base record.
    static std::vector<uint8_t> stored(uint32_t table, uint32_t id, uint32_t field);

    // A hook that records every event (answers from sAnswers).
    static uint32_t RECORD(uint32_t objectId, uint32_t event, void *data, void *extra, uintptr_t refcon);
    static std::vector<uint32_t> events();
    static CPT at(uint32_t frames);
    static CPD length(uint32_t frames);
    // Opens an object with the recording hook and pumps until it settles.
    uint32_t openLoaded(uint32_t timeline);

    // Mounts of the client's content-base cursors wait, as a server's
    // answer does, until finishMounts (cursors that are the server's
    // otherwise run the local paths).
    void deferMounts();
    // The waiting mounts of one table complete (code 14), oldest first.
    void finishMounts(uint32_t table);
    static inline std::vector<std::pair<uint32_t, uint32_t>> sWaitingMounts;   // (cursor seq, table)
};

/* ---- the world's making ------------------------------------------------------------------ */

#include <filesystem>

#include "keld_paths.h"
#include "app/acmlink.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/table.h"
#include "support/pstr.h"
#include "support/support.h"
#include "timeline_schema.h"

namespace content_world {

// The remote side of deferred mounts: mounts wait, the rest is local.
inline uint8_t sServer;   // names the server; never read
inline const NTM_CURS_REMOTE kDeferredMounts = {
    .mount = [](NTM_CURS *c, uint32_t table, int32_t) -> int32_t {
        ContentWorld::sWaitingMounts.push_back({c->seqId, table});
        return 1;
    },
    .unmount = [](NTM_CURS *c) { _NTM_CURS_LOCAL_UNMOUNT(c); },
    .newIds = [](NTM_CURS *, uint32_t) -> uint32_t { return NTM_NONE; },
    .sendInserted = nullptr,
    .sendModified = nullptr,
    .sendDeleted = nullptr,
    .query = [](NTM_CURS *c, NTM_QUERY *q, int32_t sync) { return _NTM_CURS_LOCAL_QUERY(c, q, sync); },
    .queryById = [](NTM_CURS *c, const uint32_t *ids, uint32_t n, int32_t sync, int32_t filter) {
        return _NTM_CURS_LOCAL_QUERY_BY_ID(c, ids, n, sync, filter);
    },
    .resume = [](NTM_CURS *c) { return _NTM_CURS_LOCAL_CONTINUE(c); },
    .abort = [](NTM_CURS *c, int32_t) { return _NTM_CURS_LOCAL_QUERY_ABORT(c); },
    .insert = [](NTM_CURS *c, int32_t sync) { return _NTM_CURS_LOCAL_INSERT(c, sync); },
    .modify = [](NTM_CURS *c, int32_t sync) { return _NTM_CURS_LOCAL_MODIFY(c, sync); },
    .remove = [](NTM_CURS *c, const uint32_t *ids, uint32_t n, int32_t sync) {
        return _NTM_CURS_LOCAL_DELETE(c, ids, n, sync);
    },
    .containerRead = nullptr,
    .containerWrite = nullptr,
};

// Objects left open by a test that failed half-way go before the next one,
// and so do requests never answered, whose ids come again.
inline const TEST_RESET_STEP sTimelineReset(TEST_LAYER_APP + 1, [] {
    _KELD_COM_TL_RESET();
    _KELD_COM_TL_SUB_CLIPS_RESET();
});

inline uint32_t fakeClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = ContentWorld::sNow;
    return 0;
}

// A raw cursor with one blank selection record of that id.
inline NTM_CURS *writer(uint32_t base, uint32_t table, uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW, ContentWorld::sWriter, nullptr, 0);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    EXPECT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 0), 1);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    return c;
}
inline void set(NTM_CURS *c, uint32_t field, const void *value, uint32_t size = 0)
{
    EXPECT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, value, size, NTM_CURS_SET_QUIET), 1);
}
inline void setText(NTM_CURS *c, uint32_t field, const char *text)
{
    uint8_t p[256];
    STR_C2P(text, p);
    set(c, field, p);
}
inline void insert(NTM_CURS *c)
{
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

}  // namespace content_world

inline void ContentWorld::startCore()
{
    TEST_RESET_CORE();
    _CP_CORE_CREATE();
}

inline void ContentWorld::SetUp()
{
    using namespace content_world;
    startCore();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    CP_RES_RESET();
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    sNow = CPT{10, 0, 0, 0, 150000};
    CP_ASYNC_CLOCK_SET_SOURCE(fakeClock, 0);
    sHeard.clear();
    sAnswers.clear();
    sWaitingMounts.clear();
    dir = TEST_TEMP_DIR("content");
    ASSERT_FALSE(dir.empty());
    CP_FSSPEC parent{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
    ASSERT_EQ(TIMELINE_SCHEMA_MAKE(&parent, &content, &resource), 1);
    ASSERT_NE(KELDACM_APPL_CONTEXT_GET(), nullptr);
}

inline void ContentWorld::TearDown()
{
    sWriter = nullptr;
    sAnswers.clear();
    _KELD_COM_TL_RESET();
    KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT] = nullptr;
    _NTM_CURS_REMOTE_REGISTER(nullptr);
    while (gCURSORS) {
        NTM_CURS *c = gCURSORS;
        c->hookCount = 0;
        NTM_CURS_DISPOSE(&c);
    }
    if (content) NTM_BASE_KILL(&content);
    if (resource) NTM_BASE_KILL(&resource);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

inline void ContentWorld::pump()
{
    for (int i = 0; i < 10000; i++) {
        const bool idle = NTM_JOB_CUE_EMPTY(content) && NTM_JOB_CUE_EMPTY(resource);
        _NTM_JOB_IDLE_ALL(content);
        _NTM_JOB_IDLE_ALL(resource);
        _CP_ASYNC_TASKS();
        if (idle && NTM_JOB_CUE_EMPTY(content) && NTM_JOB_CUE_EMPTY(resource)) return;
    }
    ADD_FAILURE() << "the bases never went idle";
}

inline void ContentWorld::advance(uint32_t frames)
{
    CPT_ADD_FRAMES(&sNow, frames);
    _CP_ASYNC_TASKS();
}

inline void ContentWorld::addTimeline(uint32_t id, const char *name, uint32_t clip)
{
    using namespace content_world;
    NTM_CURS *c = writer(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, id);
    setText(c, KELD_COM_F_NAME, name);
    setText(c, KELD_COM_F_DESC, "About it");
    const CPD d = length(250);
    set(c, KELD_COM_F_DURA, &d, sizeof d);
    const uint32_t flags = 0x10;
    set(c, KELD_COM_F_FLAG, &flags, 4);
    if (clip) set(c, KELD_COM_F_CLIP, &clip, 4);
    insert(c);
}

inline void ContentWorld::addTrack(uint32_t id, uint32_t timeline, uint32_t component, uint32_t flags)
{
    using namespace content_world;
    NTM_CURS *c = writer(KELD_COM_BASE_ID, KELD_COM_T_TRACK, id);
    set(c, KELD_COM_F_TLIN, &timeline, 4);
    set(c, KELD_COM_F_COMP, &component, 4);
    set(c, KELD_COM_F_FLAG, &flags, 4);
    insert(c);
}

inline void ContentWorld::addComponent(uint32_t id, const char *name, uint16_t number, uint32_t flavour)
{
    using namespace content_world;
    NTM_CURS *c = writer(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, id);
    setText(c, KELD_COM_F_NAME, name);
    set(c, KELD_COM_F_BFLV, &flavour, 4);
    set(c, KELD_COM_F_NUMB, &number, 2);
    const uint8_t colour[6] = {1, 2, 3, 4, 5, 6};
    set(c, KELD_COM_F_COLO, colour, 6);
    const uint16_t channels = 2;
    set(c, KELD_COM_F_CUNT, &channels, 2);
    insert(c);
}

inline void ContentWorld::addSource(uint32_t id, uint32_t clip)
{
    using namespace content_world;
    NTM_CURS *c = writer(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, id);
    set(c, KELD_COM_F_CLIP, &clip, 4);
    const float offset = 12.75f;
    set(c, KELD_COM_F_OFFS, &offset, 4);
    insert(c);
}

inline void ContentWorld::addContents(const std::vector<ContentRow> &rows)
{
    using namespace content_world;
    if (rows.empty()) return;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, NTM_CURS_F_RAW, sWriter, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, uint32_t(rows.size()), 0), 1);
    for (uint32_t i = 0; i < rows.size(); i++) {
        const ContentRow &r = rows[i];
        const auto put = [&](uint32_t field, const void *v, uint32_t n) {
            EXPECT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, n, NTM_CURS_SET_QUIET), 1);
        };
        put(NTM_HEADER_ID, &r.id, 4);
        put(KELD_COM_F_TLTR, &r.track, 4);
        put(KELD_COM_F_TLTM, &r.source, 4);
        const CPD start = length(r.start), dura = length(r.length), size = length(r.length + 100);
        put(KELD_COM_F_OFFS, &start, sizeof start);
        put(KELD_COM_F_DURA, &dura, sizeof dura);
        put(KELD_COM_F_SIZE, &size, sizeof size);
        uint8_t name[64];
        STR_C2P(r.name, name);
        put(KELD_COM_F_NAME, name, 0);
        put(KELD_COM_F_GROUP, &r.group, 4);
        const float rate = 1.0f;
        put(KELD_COM_F_RATE, &rate, 4);
    }
    insert(c);
}

inline void ContentWorld::change(uint32_t base, uint32_t table, uint32_t id, uint32_t field, const void *value,
                                 uint32_t size)
{
    NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW, sWriter, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0), 1);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u) << "no record " << id;
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0), 1);
    NTM_CURS_FIELD_SET_FLAGS(c, 1, 0, 0, NTM_FILL_TOUCHED, NTM_FILL_TOUCHED);
    ASSERT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, value, size, NTM_CURS_SET_QUIET), 1);
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

inline void ContentWorld::remove(uint32_t table, uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW, sWriter, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_RECORD_DELETE_BY_ID(c, id), 1);
    EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}

inline std::vector<uint8_t> ContentWorld::stored(uint32_t table, uint32_t id, uint32_t field)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW, sWriter, nullptr, 0);
    std::vector<uint8_t> out;
    if (!c) return out;
    if (NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1) {
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field);
        if (f) out.assign(NTM_CURS_RECORD_GET_Nth(c, 0, 0) + f->offset,
                          NTM_CURS_RECORD_GET_Nth(c, 0, 0) + f->offset + f->size);
    }
    NTM_CURS_DISPOSE(&c);
    return out;
}

inline uint32_t ContentWorld::RECORD(uint32_t objectId, uint32_t event, void *data, void *extra, uintptr_t)
{
    HeardEvent h{objectId, event, 0, {}};
    switch (event) {
    case KELD_COM_TL_EV_TRACK_COMPONENT:
    case KELD_COM_TL_EV_TRACK_LOADED:
    case KELD_COM_TL_EV_TRACK_FLAGS: h.value = static_cast<TimelineTrackInfo *>(data)->trackId; break;
    case KELD_COM_TL_EV_TRACK_REMOVED:
    case KELD_COM_TL_EV_CONTENTS:
    case KELD_COM_TL_EV_CONTENT_LEFT:
    case KELD_COM_TL_EV_CONTENT_CHANGED: h.value = *static_cast<uint32_t *>(data); break;
    case KELD_COM_TL_EV_TRACK_ORDER:
        h.value = *static_cast<uint16_t *>(extra);
        h.order.assign(static_cast<uint32_t *>(data), static_cast<uint32_t *>(data) + h.value);
        break;
    case KELD_COM_TL_EV_CLIP_CHANGED: h.value = CORE_GET_BE32(static_cast<const uint8_t *>(data)); break;
    default: break;
    }
    sHeard.push_back(h);
    for (const auto &[e, answer] : sAnswers)
        if (e == event) return answer;
    return KELD_COM_TL_ANSWER_GO_ON;
}

inline void ContentWorld::deferMounts()
{
    _NTM_CURS_REMOTE_REGISTER(&content_world::kDeferredMounts);
    KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT] = reinterpret_cast<CLS_CLIENT *>(&content_world::sServer);
}

inline void ContentWorld::finishMounts(uint32_t table)
{
    const auto waiting = sWaitingMounts;
    sWaitingMounts.clear();
    for (const auto &[seq, t] : waiting) {
        if (t != table) {
            sWaitingMounts.push_back({seq, t});
            continue;
        }
        if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(seq)) {
            EXPECT_EQ(_NTM_CURS_LOCAL_MOUNT(c, t), 1);
        }
    }
}

inline std::vector<uint32_t> ContentWorld::events()
{
    std::vector<uint32_t> out;
    for (const HeardEvent &h : sHeard) out.push_back(h.event);
    return out;
}

inline CPT ContentWorld::at(uint32_t frames)
{
    CPT t{};
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    CPT_ADD_DURATION(&t, &d);
    return t;
}

inline CPD ContentWorld::length(uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    return d;
}

inline uint32_t ContentWorld::openLoaded(uint32_t timeline)
{
    const uint32_t id = KELD_COM_TL_OPEN(timeline, 10, 0, RECORD, 0);
    EXPECT_NE(id, 0u);
    pump();
    return id;
}
