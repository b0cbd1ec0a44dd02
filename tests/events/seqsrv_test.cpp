// The event manager's engine in this process answering a station's
// sequences (the sequence client of this process), with a 'mham' hook of
// the test that hands out move ids and keeps what it was sent; the move
// states the hardware manager would broadcast are broadcast here, locally,
// on simulated time.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/rem.h"
#include "app/swixel.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "db/cursor.h"
#include "app/bamtrig.h"
#include "db/base.h"
#include "db/cursops.h"
#include "engine/comdb.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/seqapi.h"
#include "events/seqrec.h"
#include "events/seqsrv.h"
#include "hardware/hamrec.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace {

struct SrvHamSent {
    uint32_t code;
    std::vector<uint8_t> bytes;
};
// Shared by the tests through the fixture: SetUp empties it, and a test clears it again before a
// step whose requests it wants to count alone.
std::vector<SrvHamSent> gSrvHam;
uint32_t gSrvNextMove;

// Answers requests only and never sends a move state. An event therefore gets a move id when it is
// cued, but its move goes no further until the test broadcasts a state with moveState.
int32_t srvMhamHook(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    // The data is copied because the tests look at it after the call has returned. A null pointer
    // gives an empty record whatever the size says, so the code is still logged.
    gSrvHam.push_back({code, std::vector<uint8_t>(p, p + (p ? size : 0))});
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code == KELDHAM_MSG_MMOVE) {
        uint8_t id[4];
        // The counter is raised before use. SetUp sets it to 0x100, so the first allocation of a
        // test gets 0x101 and the next 0x102; no allocation gets 0, which the tests read as "no
        // move".
        CORE_PUT_BE32(id, ++gSrvNextMove);
        KELDACM_IMC_REPLY(m, code, id, sizeof id, 0);
    } else {
        // Requests other than an allocation, such as controls, get an empty reply with code 0.
        // They are still answered, and their content is checked later through srvControls.
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
    }
    return 1;
}

// The allocations the hook saw, and the control sub-codes by move id.
std::vector<KELDHAM_MMOVE> srvAllocations()
{
    // Rebuilds the header of each allocation in the order sent, so index 0 is the event cued first
    // since the last clear. Only the fixed header is copied out; the specifications that follow it
    // in the message are not returned.
    std::vector<KELDHAM_MMOVE> out;
    for (const auto &h : gSrvHam)
        if (h.code == KELDHAM_MSG_MMOVE) {
            KELDHAM_MMOVE m;
            memcpy(&m, h.bytes.data(), sizeof m);
            // The swap works in place, so it is done on a copy. Swapping the logged bytes
            // themselves would make a second call to this function return reversed numbers.
            std::vector<uint8_t> copy(h.bytes);
            _KELD_SWXL_HAM_PACK(copy.data(), uint32_t(copy.size()), 0);
            memcpy(&m, copy.data(), sizeof m);
            out.push_back(m);
        }
    return out;
}
std::vector<std::pair<uint32_t, int16_t>> srvControls()
{
    std::vector<std::pair<uint32_t, int16_t>> out;
    for (const auto &h : gSrvHam)
        if (h.code == KELDHAM_MSG_CONTROL)
            out.push_back({CORE_GET_BE32(h.bytes.data()), int16_t(CORE_GET_BE16(h.bytes.data() + 4))});
    return out;
}

// A time stamp of one day.
CPT stampAt(uint8_t hours, uint8_t minutes)
{
    CPT t{};
    // The day is the same for every stamp, so the difference between two stamps comes from hours
    // and minutes alone: 10:00 and 10:02 are two minutes apart. The fields not set here stay zero.
    t.day = 120000;
    t.hours = hours;
    t.minutes = minutes;
    return t;
}

// A move state as the hardware manager broadcasts it.
void moveState(uint32_t moveId, int16_t code, const CPT *stamp = nullptr)
{
    // Without a stamp the state carries an all-zero time, which will do for tests that look only
    // at status or cueing. Pass a stamp where start, stop or duration is checked.
    KELD_HAM_STATE s{};
    s.moveId = moveId;
    s.code = code;
    if (stamp) s.stamp = *stamp;
    // This text is not decoration: the ingest schedule test expects to find it again as the
    // description of the row.
    STR_C2P("Path VTR 1", s.text);
    // The structure is filled in host order and turned into the big-endian wire form before the
    // broadcast. On a big-endian host it already has that form, so the swap is left out at compile
    // time.
    if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&s);
    // The callers check the outcome on the very next line, so they depend on the event being
    // handled before this call returns.
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_MOVE, &s, sizeof s, KELDACM_IMC_EF_LOCAL);
}

// The tests use kind 2 for sources and kind 1 for destinations. The component decides what can be
// paired: a destination takes part in a move only if some source has the same component.
// Everything else is zero, including the container id.
KELD_MATERIAL_SPEC srvSpec(uint32_t kind, uint32_t component, const char *name)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = kind;
    s.component = component;
    STR_C2P(name, s.name);
    return s;
}

// The ingest schedule's rows: id, state, description, data's sequence id, start and stop.
struct IngsRow {
    uint32_t id, state;
    std::string desc;
    uint32_t seq;
    CPT from, to;
};
std::vector<IngsRow> ingsRows()
{
    // Reads the whole table afresh on each call, so a test has to call it again after every state
    // it wants to see. Selection 0 holds the rows found by the query.
    std::vector<IngsRow> rows;
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    // EXPECT with a plain return is used because the ASSERT macros of GoogleTest return without a
    // value and do not compile in a function that returns one. The caller then sees an empty list
    // and fails on its size check.
    EXPECT_NE(c, nullptr);
    if (!c) return rows;
    EXPECT_EQ(KELDCOM_ROWS_QUERY(c, 0, nullptr, 0), 1);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        IngsRow r{};
        r.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        r.state = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("MSTA"), i);
        uint8_t text[64] = {}, data[KELD_EVM_INGS_DATA_SIZE] = {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DESC"), i, text, sizeof text);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), i, data, sizeof data);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FROM"), i, &r.from, sizeof r.from);
        NTM_CURS_FIELD_GET(c, 0, KELDEVM_FIELD_TO, i, &r.to, sizeof r.to);
        r.desc = STR_TEXT(text);
        // The DATA field is a block of bytes, not a number: the server sequence id lies big-endian
        // at offset 4. It reads 0 once the recording is done, when the row no longer points to a
        // sequence.
        r.seq = CORE_GET_BE32(data + 4);
        rows.push_back(r);
    }
    NTM_CURS_DISPOSE(&c);
    return rows;
}

// A sequence is created with an owner callback, but these tests read the server's records
// directly, so the callback has nothing to do.
void srvOwnerHook(uint32_t, uint32_t, const KELDEVM_SEQ_EVT_INFO *, uint32_t, const uint8_t *, uintptr_t) {}

struct SeqServer : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        _KELDACM_IMC_RESET();
        _KELDEVM_SEQ_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        dir = TEST_TEMP_DIR("seqsrv");
        // Only the pointer is stored, not the text. The string lives in the fixture, so it must
        // not be changed or destroyed while the option is set; TearDown sets the option back to
        // null for that reason.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_CLIENT_UI;
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        // The hook has to stand under the hardware manager's id before a test cues anything, since
        // the cue request is answered by it with a move id. It is registered after the reset of
        // the message layer, which comes earlier in this method.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, srvMhamHook, 0, 0, 0, 0, 0);
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
        // Cleared after the engine's start, so that nothing sent during the start counts in a
        // test's first look at the log.
        gSrvHam.clear();
        gSrvNextMove = 0x100;
    }
    void TearDown() override
    {
        // The engine goes first, while the message layer and the sequence tables it works with
        // still exist. Resetting those before it would leave the engine to shut down on top of
        // emptied state.
        KELDEVM_KILL();
        _KELDEVM_SEQ_RESET_SERVER();
        _KELDEVM_SEQ_RESET();
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // A station's sequence and its server side.
    static uint32_t made(uint32_t seqFlags = 0)
    {
        // Returns the client's id of the sequence. The server keeps its own id for it, so calls of
        // the client interface take this value, while lookups in the server need the one that
        // server() translates to.
        return KELDEVM_SEQ_NEW(0, seqFlags, 0, srvOwnerHook, 0, TEST_PSTR("Ingest"));
    }
    static KELDEVM_SEQ_SRV *server(uint32_t client)
    {
        return _KELDEVM_SEQ_FIND_SRV(KELDEVM_SEQ_SERVER_ID(client));
    }
    // An event with one source and one destination of the same component.
    static uint32_t add(uint32_t client, const char *name, uint32_t position = KELDEVM_SEQ_POS_END,
                        uint32_t flags = 0, uint32_t ref = 0)
    {
        // The event is built in three steps: the add with its source, then the destination, then
        // the start-on-command property. The last two need the event's id, which is taken from the
        // server's lastAdded.
        const KELD_MATERIAL_SPEC src = srvSpec(2, 7, "Tape");
        // The wait flag makes the request finish before the call returns. Without it, lastAdded on
        // the following lines could still name the previous event.
        EXPECT_EQ(KELDEVM_SEQ_ADD_EVENT(client, 1, TEST_PSTR(name), position, flags | KELDEVM_SEQ_ADD_F_WAIT, 0,
                                        &src, 1, nullptr, 0, ref),
                  1);
        KELDEVM_SEQ_SRV *s = server(client);
        EXPECT_NE(s, nullptr);
        if (!s) return 0;
        const KELD_MATERIAL_SPEC dst = srvSpec(1, 7, "File");
        // Without the append flag this replaces the list of destinations. Tests that call it again
        // on the same event therefore end with just their own destinations, as the three in
        // RecordedMaterialsGetTheirRows show.
        KELDEVM_SEQ_SET_EVENT_DESTINATION(client, s->lastAdded, KELDEVM_SEQ_DEST_F_WAIT, 0, &dst, 1);
        // Start on command is not what these events want.
        if (!(flags & KELDEVM_SEQ_EVF_ON_COMMAND))
            KELDEVM_SEQ_SET_PROPERTY(client, s->lastAdded, KELDEVM_SEQ_PROP_ON_COMMAND, nullptr, 0);
        return s->lastAdded;
    }
    // An event added and cued.
    static KELDEVM_SEQ_EVT *cued(uint32_t client, const char *name)
    {
        const uint32_t id = add(client, name);
        KELDEVM_SEQ_CONTROL(client, id, KELDEVM_SEQ_CTL_CUE, 0);
        // Points into the server's own event, so later states show through it without a new
        // lookup. It must not be used after the event has been removed or its sequence closed.
        return _KELDEVM_SEQ_FIND_EVT(server(client), id);
    }
    static std::vector<std::string> names(KELDEVM_SEQ_SRV *s)
    {
        std::vector<std::string> n;
        for (const auto &e : s->events) n.push_back(STR_TEXT(e.info.name));
        return n;
    }
};

}  // namespace

// Positions 0, -1, n and beyond the count; an event id of -1 right after
// an add acts on that event.
TEST_F(SeqServer, EventsGoWhereThePositionSays)
{
    const uint32_t c = made();
    ASSERT_NE(c, 0u);
    KELDEVM_SEQ_SRV *s = server(c);
    ASSERT_NE(s, nullptr);
    // The list grows as B; A B; A B C; A AB B C. Position 99 lies beyond the two events present
    // and so means the end, while 1 inserts before the event that had index 1.
    add(c, "B");
    add(c, "A", KELDEVM_SEQ_POS_HEAD);
    add(c, "C", 99);
    add(c, "AB", 1);
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "AB", "B", "C"}));
    const KELD_MATERIAL_SPEC src = srvSpec(2, 7, "Tape");
    // The add is made directly instead of through add(), which would address the event by its real
    // id and set properties of its own. Here the next request must find the event through
    // KELDEVM_SEQ_EVENT_LAST alone.
    ASSERT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, TEST_PSTR("D"), KELDEVM_SEQ_POS_END, KELDEVM_SEQ_ADD_F_WAIT, 0, &src, 1,
                                    nullptr, 0, 0),
              1);
    const uint16_t option = 5;
    KELDEVM_SEQ_SET_PROPERTY(c, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_PROP_OPTION, &option, 0);
    EXPECT_EQ(s->events.back().info.option, 5);
    // Adding an event and setting a property leave it idle; in these tests a move comes only from
    // a cue or a start.
    EXPECT_EQ(s->events.back().info.status, KELDEVM_SEQ_ST_IDLE);
    for (const auto &e : s->events) EXPECT_NE(e.info.eventId, 0u);
}

// Control 4 with event 0 clears the hold and cues the first event even
// with another one cued; the header carries the event's flags as move
// flags (table of event flags and properties).
TEST_F(SeqServer, StartCuesTheFirstEventWithItsHeader)
{
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    ASSERT_NE(s, nullptr);
    const uint32_t first = add(c, "First");
    const uint32_t second = add(c, "Second");
    KELDEVM_SEQ_CONTROL(c, second, KELDEVM_SEQ_CTL_CUE, 0);
    EXPECT_EQ(s->hold, 1);
    KELDEVM_SEQ_CONTROL(c, KELDEVM_SEQ_EVENT_SEQUENCE, KELDEVM_SEQ_CTL_START, 0);
    EXPECT_EQ(s->hold, 0);
    const auto a = srvAllocations();
    // Entry 0 is the cue of Second, entry 1 the cue that the start made for First. The start does
    // not take the earlier cue back, so both moves exist side by side.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(STR_TEXT(a[1].name), "First");
    // 0x1010 is what an event made by add() carries with no option set. The table below is built
    // on this value, so a change to add() that sets another property would shift every expected
    // number there.
    EXPECT_EQ(a[1].flags, 0x1010u);
    EXPECT_EQ(a[1].ownerId, s->serverSeqId);
    EXPECT_EQ(a[1].sourceCount, 1);
    EXPECT_EQ(a[1].destinationCount, 1);
    EXPECT_EQ(a[1].startMode, KELDHAM_START_ABSOLUTE);
    EXPECT_EQ(_KELDEVM_SEQ_FIND_EVT(s, first)->info.status, KELDEVM_SEQ_ST_CUED);

    const struct {
        uint32_t property, value, flags;
    } cases[] = {
        {KELDEVM_SEQ_PROP_ON_COMMAND, 1, 0x1018},      {KELDEVM_SEQ_PROP_NO_STOP, 1, 0x1410},
        {KELDEVM_SEQ_PROP_DURATION, 1, 0x1810},        {KELDEVM_SEQ_PROP_OPEN_ENDED, 1, 0x3010},
        {KELDEVM_SEQ_PROP_NO_CROSSPOINTS, 3, 0x5010},  {KELDEVM_SEQ_PROP_INSERT_EDIT, 1, 0x9010},
    };
    for (const auto &k : cases) {
        const uint32_t id = add(c, "Flags");
        KELDEVM_SEQ_SET_PROPERTY(c, id, k.property, nullptr, k.value);
        // Cleared for each pass so that exactly one allocation is left to look at, the one made by
        // the cue on the next line.
        gSrvHam.clear();
        KELDEVM_SEQ_CONTROL(c, id, KELDEVM_SEQ_CTL_CUE, 0);
        const auto b = srvAllocations();
        ASSERT_EQ(b.size(), 1u) << k.property;
        EXPECT_EQ(b[0].flags, k.flags) << k.property;
    }
    // The force-unlock flag of the control pre-empts.
    const uint32_t forced = add(c, "Forced");
    gSrvHam.clear();
    KELDEVM_SEQ_CONTROL(c, forced, KELDEVM_SEQ_CTL_CUE, KELDEVM_SEQ_CTL_F_FORCE_UNLOCK);
    ASSERT_EQ(srvAllocations().size(), 1u);
    // 0x11010 is the base 0x1010 plus 0x10000. The bit comes from the flag of the control request,
    // not from a property of the event.
    EXPECT_EQ(srvAllocations()[0].flags, 0x11010u);
}

// The move states turn into the event's status and error.
TEST_F(SeqServer, MoveStatesSetTheStatus)
{
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    ASSERT_NE(s, nullptr);
    const struct {
        int16_t code;
        uint16_t status, error;
    } cases[] = {
        {KELDHAM_STATE_READY, KELDEVM_SEQ_ST_CUED, 0},    {KELDHAM_STATE_NO_PATH, KELDEVM_SEQ_ST_IDLE, 2},
        {KELDHAM_STATE_FAILED, KELDEVM_SEQ_ST_IDLE, 3},   {KELDHAM_STATE_STARTING, KELDEVM_SEQ_ST_STARTING, 0},
        {KELDHAM_STATE_WAITING, KELDEVM_SEQ_ST_WAITING, 0}, {KELDHAM_STATE_ON_AIR, KELDEVM_SEQ_ST_ON_AIR, 0},
        {KELDHAM_STATE_OFF_AIR, KELDEVM_SEQ_ST_OFF_AIR, 0}, {KELDHAM_STATE_COMPLETED, KELDEVM_SEQ_ST_COMPLETED, 0},
        {KELDHAM_STATE_DISPOSED, KELDEVM_SEQ_ST_FINISHED, 0},
    };
    for (const auto &k : cases) {
        const uint32_t id = add(c, "Event", KELDEVM_SEQ_POS_HEAD);
        KELDEVM_SEQ_CONTROL(c, id, KELDEVM_SEQ_CTL_CUE, 0);
        KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, id);
        ASSERT_NE(e, nullptr);
        // Copied before the state is sent, because the disposal sets the event's move id to 0 and
        // the comparison below needs the earlier value for the other states.
        const uint32_t move = e->info.moveId;
        ASSERT_NE(move, 0u);
        moveState(move, k.code);
        EXPECT_EQ(e->info.status, k.status) << k.code;
        EXPECT_EQ(e->info.error, k.error) << k.code;
        EXPECT_EQ(e->info.moveId, k.code == KELDHAM_STATE_DISPOSED ? 0u : move) << k.code;
        // The event is removed at the end of each pass, so an on-air state never finds a following
        // event to cue and each pass begins with an empty sequence.
        KELDEVM_SEQ_CONTROL(c, id, KELDEVM_SEQ_CTL_REMOVE, 0);
    }
    // On air takes the state's time; off air makes the recorded duration.
    KELDEVM_SEQ_EVT *e = cued(c, "Timed");
    const CPT on = stampAt(10, 0), off = stampAt(10, 2);
    moveState(e->info.moveId, KELDHAM_STATE_ON_AIR, &on);
    EXPECT_EQ(memcmp(&e->info.start, &on, sizeof on), 0);
    moveState(e->info.moveId, KELDHAM_STATE_OFF_AIR, &off);
    // The duration is the off-air time less the stored start, 10:02 less 10:00. It depends on the
    // on-air state having come first, since that is what sets the start.
    EXPECT_EQ(e->info.recorded.minutes, 2);
    // A state of a move no event knows is left to others.
    KELD_HAM_STATE unknown{};
    unknown.moveId = 0xBEEF;
    unknown.code = KELDHAM_STATE_ON_AIR;
    // The handler is called directly with a structure in host order, so no swap is made here. The
    // hook counts up from 0x101 and gets nowhere near 0xBEEF in this test, so no event can hold
    // that id.
    EXPECT_EQ(_KELDEVM_SEQ_SRV_HAM_EVT(&unknown), 0);
}

// Cueing a moving event uncues it (sub-code 21) and cues it again once the
// disposal state came.
TEST_F(SeqServer, CueingAMovingEventCuesItAgainAfterTheDisposal)
{
    const uint32_t c = made();
    KELDEVM_SEQ_EVT *e = cued(c, "Again");
    const uint32_t id = e->info.eventId;
    const uint32_t move = e->info.moveId;
    KELDEVM_SEQ_CONTROL(c, id, KELDEVM_SEQ_CTL_CUE, 0);
    // Between the uncue and the disposal the event counts as completed and keeps its old move. The
    // number of allocations is still 1 here: a new move is asked for only when the old one is
    // known to be gone.
    EXPECT_EQ(e->info.status, KELDEVM_SEQ_ST_COMPLETED);
    EXPECT_EQ(srvControls(), (std::vector<std::pair<uint32_t, int16_t>>{{move, KELDHAM_CTL_DEALLOCATE}}));
    EXPECT_EQ(srvAllocations().size(), 1u);
    // The disposal is what sets off the second cue; the test sends no further control. The hook
    // then hands out the next id, so the event leaves this call with a different move.
    moveState(move, KELDHAM_STATE_DISPOSED);
    EXPECT_EQ(srvAllocations().size(), 2u);
    EXPECT_NE(e->info.moveId, move);
    EXPECT_EQ(e->info.status, KELDEVM_SEQ_ST_CUED);
    // Start, stop, advance go to the move.
    gSrvHam.clear();
    for (uint32_t code : {KELDEVM_SEQ_CTL_START, KELDEVM_SEQ_CTL_STOP, KELDEVM_SEQ_CTL_ADVANCE})
        KELDEVM_SEQ_CONTROL(c, id, code, 0);
    const uint32_t now = e->info.moveId;
    // The event is still only cued when stop and advance arrive, as the hook sends no states. All
    // three are passed on regardless, in the order given and to the move that the second cue made.
    EXPECT_EQ(srvControls(), (std::vector<std::pair<uint32_t, int16_t>>{
                              {now, KELDHAM_CTL_START}, {now, KELDHAM_CTL_STOP}, {now, KELDHAM_CTL_ADVANCE}}));
}

// Destinations of components no source has are dropped; with no sources
// nothing moves and the event finishes at once.
TEST_F(SeqServer, WhatCannotMoveIsDroppedOrFinishes)
{
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    const uint32_t id = add(c, "Two");
    const KELD_MATERIAL_SPEC other = srvSpec(1, 99, "Other");
    // The append flag keeps the destination for component 7 that add() set, which makes two. The
    // source has component 7 only, so the one for component 99 stays in the event's list but is
    // not counted in the allocation.
    KELDEVM_SEQ_SET_EVENT_DESTINATION(c, id, KELDEVM_SEQ_DEST_F_WAIT | KELDEVM_SEQ_DEST_F_APPEND, 0, &other, 1);
    EXPECT_EQ(_KELDEVM_SEQ_FIND_EVT(s, id)->destinations.size(), 2u);
    KELDEVM_SEQ_CONTROL(c, id, KELDEVM_SEQ_CTL_CUE, 0);
    ASSERT_EQ(srvAllocations().size(), 1u);
    EXPECT_EQ(srvAllocations()[0].destinationCount, 1);

    ASSERT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, TEST_PSTR("Empty"), KELDEVM_SEQ_POS_END, KELDEVM_SEQ_ADD_F_WAIT, 0,
                                    nullptr, 0, nullptr, 0, 0),
              1);
    gSrvHam.clear();
    KELDEVM_SEQ_CONTROL(c, s->lastAdded, KELDEVM_SEQ_CTL_CUE, 0);
    // Not even an allocation is sent. The event gets no move id, so no disposal state could ever
    // finish it; the cue itself has to set the final status.
    EXPECT_TRUE(gSrvHam.empty());
    EXPECT_EQ(_KELDEVM_SEQ_FIND_EVT(s, s->lastAdded)->info.status, KELDEVM_SEQ_ST_FINISHED);
}

// The next event is cued 5 simulated seconds after the first went on air
// at the earliest, and not while the sequence is on hold.
TEST_F(SeqServer, TheNextEventIsCuedFiveSecondsOnAndNotOnHold)
{
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    const uint32_t first = add(c, "One");
    const uint32_t second = add(c, "Two");
    KELDEVM_SEQ_CONTROL(c, KELDEVM_SEQ_EVENT_SEQUENCE, KELDEVM_SEQ_CTL_START, 0);
    // This pointer is used again after another event has been added and one removed, so the test
    // relies on the server's list not moving its elements when it grows or shrinks.
    KELDEVM_SEQ_EVT *a = _KELDEVM_SEQ_FIND_EVT(s, first);
    // The shared deadline starts with this on-air state: the next is cued now.
    moveState(a->info.moveId, KELDHAM_STATE_ON_AIR);
    ASSERT_NE(_KELDEVM_SEQ_FIND_EVT(s, second)->info.moveId, 0u);
    // With the second removed, the third follows the first: not before 5
    // seconds passed.
    const uint32_t third = add(c, "Three");
    KELDEVM_SEQ_CONTROL(c, second, KELDEVM_SEQ_CTL_REMOVE, 0);
    KELDEVM_SEQ_EVT *t = _KELDEVM_SEQ_FIND_EVT(s, third);
    // The deadline was set when the second event was cued and belongs to the sequence, not to the
    // event. The third is now next in line, but no simulated time has passed, so it gets no move.
    moveState(a->info.moveId, KELDHAM_STATE_ON_AIR);
    EXPECT_EQ(t->info.moveId, 0u);
    // One second more than the limit, so the deadline has surely passed. From here on the hold is
    // the only thing that can keep the third event back.
    PLAT_CLOCK_ADVANCE(KELDEVM_SEQ_CUE_NEXT_SECONDS + 1);
    s->hold = 1;
    moveState(a->info.moveId, KELDHAM_STATE_ON_AIR);
    EXPECT_EQ(t->info.moveId, 0u);
    s->hold = 0;
    // Writing the hold field directly runs no code of the server, so the on-air state is sent once
    // more to make it look for the next event again.
    moveState(a->info.moveId, KELDHAM_STATE_ON_AIR);
    EXPECT_NE(t->info.moveId, 0u);
}

// Sequence flag 32 closes the sequence at the first idle after every
// event reached 9; an empty one stays.
TEST_F(SeqServer, FinishedSequencesCloseThemselves)
{
    const uint32_t c = made(KELDEVM_SEQ_F_AUTO_CLOSE);
    KELDEVM_SEQ_SRV *s = server(c);
    ASSERT_NE(s, nullptr);
    // The id is copied because the sequence, and with it s, is gone after the last idle. From then
    // on only a lookup by id may be used to ask about it.
    const uint32_t server0 = s->serverSeqId;
    KELDEVM_IDLE();
    ASSERT_NE(_KELDEVM_SEQ_FIND_SRV(server0), nullptr);
    const uint32_t id = add(c, "Only");
    KELDEVM_SEQ_CONTROL(c, id, KELDEVM_SEQ_CTL_CUE, 0);
    // The event has a move but is not finished, so this idle must leave the sequence alone.
    // Together with the idle on the empty sequence above, it covers both cases in which closing
    // would be too early.
    KELDEVM_IDLE();
    ASSERT_NE(_KELDEVM_SEQ_FIND_SRV(server0), nullptr);
    moveState(_KELDEVM_SEQ_FIND_EVT(s, id)->info.moveId, KELDHAM_STATE_DISPOSED);
    KELDEVM_IDLE();
    EXPECT_EQ(_KELDEVM_SEQ_FIND_SRV(server0), nullptr);
}

// Requests too short or for no server sequence are answered with -1; a
// request of the other byte order keeps its reference value.
TEST_F(SeqServer, BadRequestsAreAnsweredAndForeignOnesRead)
{
    struct Got {
        uint32_t code = 0;
        int32_t result = 0;
        std::string text;
    } got;
    // The callback captures nothing and gets its target through the reference value. In the reply
    // the result lies big-endian at offset 52 and the text, with its length byte, at 56. A reply
    // that is too small leaves the result at 0, which the checks for -1 then catch.
    auto replied = [](uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t) {
        auto *g = reinterpret_cast<Got *>(refcon);
        g->code = code;
        if (data && size >= KELDEVM_SEQ_REPLY_SIZE) {
            g->result = int32_t(CORE_GET_BE32(static_cast<uint8_t *>(data) + 52));
            g->text = STR_TEXT(static_cast<uint8_t *>(data) + 56);
        }
    };
    std::vector<uint8_t> shortOne(100, 0);
    // The target is a local variable, so the request has to wait: a reply that came after the
    // function had returned would write into a dead stack frame.
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_SEQ_CONTROL, shortOne.data(), 100, replied,
                               reinterpret_cast<uintptr_t>(&got), KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(got.code, KELDEVM_MSG_SEQ_CONTROL);
    EXPECT_EQ(got.result, -1);
    std::vector<uint8_t> noSeq(KELDEVM_SEQ_MSG_SIZE, 0);
    CORE_PUT_BE32(noSeq.data() + 4, 777);
    got = {};
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_SEQ_CONTROL, noSeq.data(), uint32_t(noSeq.size()),
                               replied, reinterpret_cast<uintptr_t>(&got), KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.text, "Server Sequence Not Found");
    // Specifications the size cannot hold.
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    // The message announces one specification at offset 28 but has only 10 bytes after the fixed
    // part. The sequence id is valid here, so the -1 comes from the size, and the event list must
    // stay empty.
    std::vector<uint8_t> tooFew(KELDEVM_SEQ_MSG_SIZE + 10, 0);
    CORE_PUT_BE32(tooFew.data() + 4, s->serverSeqId);
    CORE_PUT_BE32(tooFew.data() + 16, KELDEVM_SEQ_POS_END);
    CORE_PUT_BE32(tooFew.data() + 28, 1);
    got = {};
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_SEQ_ADD_EVENT, tooFew.data(), uint32_t(tooFew.size()),
                               replied, reinterpret_cast<uintptr_t>(&got), KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(got.result, -1);
    EXPECT_TRUE(s->events.empty());

    // An add of a little-endian peer: words little-endian where they lie.
    std::vector<uint8_t> le(KELDEVM_SEQ_MSG_SIZE, 0);
    auto put = [&le](uint32_t at, uint32_t v) {
        // Writes the lowest byte first, so 0x12345678 lies as 78 56 34 12. Read as big-endian it
        // would come out as 0x78563412, which the check of the reference value below would catch.
        for (int i = 0; i < 4; i++) le[at + i] = uint8_t(v >> (8 * i));
    };
    put(4, s->serverSeqId);
    put(16, KELDEVM_SEQ_POS_END);
    put(20, 1);
    put(36, 0x12345678);
    le[56] = 3;
    // Text has no byte order: the length byte at 56 and the letters after it are the same from
    // either kind of peer and must come through unswapped.
    memcpy(&le[57], "Far", 3);
    // The hook is called directly so that the flag for a foreign sender can be given by hand; a
    // request sent within this process has the host's own order. There is no message to answer,
    // hence the null.
    EXPECT_EQ(KELDEVM_SEQ_IMC_HOOK(nullptr, KELDEVM_MSG_SEQ_ADD_EVENT, le.data(), uint32_t(le.size()), 0,
                                   KELDACM_IMC_HF_FOREIGN, KELD_IMC_MODE_REQUEST),
              1);
    ASSERT_EQ(s->events.size(), 1u);
    EXPECT_EQ(s->events.back().info.refValue, 0x12345678u);
    EXPECT_EQ(STR_TEXT(s->events.back().info.name), "Far");
}

// A finished event's timeline player, and a removed one's, leave the
// player panes once.
TEST_F(SeqServer, FinishedEventsReleaseTheirTimelinePlayers)
{
    // Static, so that the callback below can reach it without a capture. It outlives the test,
    // which is why it is emptied first in case the test runs again in the same process.
    static std::vector<uint32_t> released;
    released.clear();
    gKELDEVM_SEQ_UI.deviceRemoved = [](uint32_t player) { released.push_back(player); };
    const uint32_t c = made();
    // moveState leaves the player id at 0, so a ready state that carries one is built here. The
    // event keeps the id from this state and gives it up when it finishes or is removed.
    const auto ready = [](KELDEVM_SEQ_EVT *e, uint32_t player) {
        KELD_HAM_STATE st{};
        st.moveId = e->info.moveId;
        st.code = KELDHAM_STATE_READY;
        st.playerId = player;
        if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&st);
        KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_MOVE, &st, sizeof st, KELDACM_IMC_EF_LOCAL);
    };
    KELDEVM_SEQ_EVT *done = cued(c, "Done");
    ready(done, 0x33);
    moveState(done->info.moveId, KELDHAM_STATE_DISPOSED);
    EXPECT_EQ(done->info.timelinePlayerId, 0u);
    KELDEVM_SEQ_EVT *removed = cued(c, "Removed");
    ready(removed, 0x34);
    // The removal releases the player at once, without waiting for a disposal state. The pointer
    // is dead after this call, so nothing is read from it any more.
    KELDEVM_SEQ_CONTROL(c, removed->info.eventId, KELDEVM_SEQ_CTL_REMOVE, 0);
    EXPECT_EQ(released, (std::vector<uint32_t>{0x33, 0x34}));
    // The fixture's TearDown does not touch these callbacks, so they are emptied here. The checks
    // in this test are all EXPECT, which go on after a failure, so this line is reached either
    // way.
    gKELDEVM_SEQ_UI = {};
}

// The ingest schedule follows the move: 7 with the path's text when
// prepared, 6 on air, 2 off air with the real times; 3 on failure; a
// prepared row whose move is released goes, a recording one is done.
TEST_F(SeqServer, TheIngestScheduleFollowsTheMove)
{
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    KELDEVM_SEQ_EVT *e = cued(c, "Rec");
    moveState(e->info.moveId, KELDHAM_STATE_READY);
    auto rows = ingsRows();
    // The number of rows stays 1 through all three states: the row made at the ready state is
    // updated, and no new one is added for on air or off air.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, KELDEVM_INGS_SCHEDULED);
    EXPECT_EQ(rows[0].desc, "Path VTR 1");
    EXPECT_EQ(rows[0].seq, s->serverSeqId);
    const CPT on = stampAt(9, 0), off = stampAt(9, 30);
    moveState(e->info.moveId, KELDHAM_STATE_ON_AIR, &on);
    rows = ingsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, KELDEVM_INGS_RECORDING);
    moveState(e->info.moveId, KELDHAM_STATE_OFF_AIR, &off);
    rows = ingsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, KELDEVM_INGS_DONE);
    EXPECT_EQ(rows[0].desc, "Path VTR 1");   // the partial write kept it
    EXPECT_EQ(rows[0].seq, 0u);
    EXPECT_EQ(rows[0].from.hours, 9);
    EXPECT_EQ(rows[0].to.minutes, 30);

    // Failure; released while prepared; released while recording.
    const struct {
        bool onAir;
        int16_t end;   // 0: uncued
        size_t rows;
        // The counts build up over the passes, starting from the one finished row above. The
        // failure adds a row, which makes 2; the uncue before recording takes its own row away
        // again, so 2 remain; the uncue while recording leaves a third.
        uint32_t state;
    } cases[] = {{false, KELDHAM_STATE_FAILED, 2, KELDEVM_INGS_FAILED},
                 {false, 0, 2, KELDEVM_INGS_FAILED},
                 {true, 0, 3, KELDEVM_INGS_DONE}};
    for (const auto &k : cases) {
        const uint32_t next = add(c, "More");
        KELDEVM_SEQ_CONTROL(c, next, KELDEVM_SEQ_CTL_CUE, 0);
        KELDEVM_SEQ_EVT *n = _KELDEVM_SEQ_FIND_EVT(s, next);
        moveState(n->info.moveId, KELDHAM_STATE_READY);
        if (k.onAir) moveState(n->info.moveId, KELDHAM_STATE_ON_AIR, &on);
        if (k.end) moveState(n->info.moveId, k.end);
        else KELDEVM_SEQ_CONTROL(c, next, KELDEVM_SEQ_CTL_UNCUE, 0);
        rows = ingsRows();
        ASSERT_EQ(rows.size(), k.rows) << k.onAir << k.end;
        // In the second pass the last row is the failed one of the first pass, since the event's
        // own row has gone. That is why the table expects the failed state there too.
        EXPECT_EQ(rows.back().state, k.state) << k.onAir << k.end;
    }
}

// Generated file names: the unique suffix within the limit, the source's
// name without its extension, the format's own extension without a file
// type row, the container's own limit, and an empty name.
TEST(SeqFileNames, NamesFitTheirLimits)
{
    const std::string long63(63, 'n');
    const struct {
        const char *file, *sourceFile, *sourceName;
        uint32_t flags, flavor;
        uint8_t containerLimit;
        const char *want;   // '#': a hexadecimal digit of the suffix
    } cases[] = {
        {long63.c_str(), "", "", KELDEVM_SEQ_DF_UNIQUE, 0, 0, nullptr},
        {"Mine", "clip.v1.mov", "", KELDEVM_SEQ_DF_SOURCE_NAME, 0, 0, "clip.v1"},
        {"Mine", "", "Tape A", KELDEVM_SEQ_DF_SOURCE_NAME, 0, 0, "Tape A"},
        {"Take.old", "", "", KELDEVM_SEQ_DF_EXTENSION, CP_FOURCC("WAVE"), 0, "Take.wav"},
        {"A name of forty characters, more or less", "", "", 0, 0, 31, "A name of forty charact########"},
        {"", "", "", 0, 0, 0, "########"},
        {"a/b:c", "", "", 0, 0, 0, "a_b_c"},
    };
    for (const auto &k : cases) {
        KELD_MATERIAL_SPEC src{}, dst{};
        STR_C2P(k.sourceFile, src.fileName);
        STR_C2P(k.sourceName, src.name);
        STR_C2P_MAX(k.file, dst.fileName, 63);
        // The container id must not be 0, because without a container the function leaves the name
        // as it is. The last part of this test checks that case.
        dst.containerId = 5;
        dst.specFlags = k.flags;
        dst.flavor = k.flavor;
        if (k.containerLimit) {
            const uint32_t kind = 1;
            // The volume block is raw bytes: its kind comes first, as a number in host order, and
            // the length limit sits at byte 1260. For the other rows the block stays zero and no
            // limit of the container applies.
            memcpy(dst.volume, &kind, sizeof kind);
            dst.volume[1260] = k.containerLimit;
        }
        KELDEVM_SEQ_EVT e{};
        _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAME(&src, &dst, &e);
        const std::string got = STR_TEXT(dst.fileName);
        std::string want = k.want ? k.want : std::string(55, 'n') + "########";
        // Has to be an ASSERT: the loop below indexes the result by the length of the expected
        // text and would read past a shorter one.
        ASSERT_EQ(got.size(), want.size()) << got;
        for (size_t i = 0; i < want.size(); i++)
            if (want[i] == '#') EXPECT_TRUE(isxdigit(got[i]) && !isupper(got[i])) << got;
            else EXPECT_EQ(got[i], want[i]) << got;
        if (want.find('#') != std::string::npos) {
            char hex[9];
            snprintf(hex, sizeof hex, "%08x", e.uid);
            // The suffix is not just any eight digits but the event's uid in lowercase hexadecimal
            // with leading zeros, so a file can be matched to its event. The buffer holds the
            // eight digits and the closing null.
            EXPECT_EQ(got.substr(got.size() - 8), hex);
        }
    }
    // No container: nothing made.
    KELD_MATERIAL_SPEC src{}, dst{};
    STR_C2P("Kept", dst.fileName);
    dst.specFlags = KELDEVM_SEQ_DF_UNIQUE;
    KELDEVM_SEQ_EVT e{};
    _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAME(&src, &dst, &e);
    EXPECT_EQ(STR_TEXT(dst.fileName), "Kept");
    TEST_FILED_MESSAGES();
}

namespace {

// The script triggers raised: event, source kind, target id and kind.
std::vector<std::vector<uint32_t>> gSrvTriggers;
// Returns 0 in every case, so it only watches. The size is checked before the header words are
// read, and events of other kinds are passed over.
int32_t srvTriggerHook(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_SCRIPT_TRIGGER && size >= KELDBAM_TRIGGER_HEADER_SIZE)
        gSrvTriggers.push_back({KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_EVENT),
                                KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_SOURCE_KIND),
                                KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_TARGET_ID),
                                KELDBAM_TRIGGER_GET(data, KELDBAM_TRIGGER_TARGET_KIND)});
    return 0;
}

struct MaterialRow {
    uint32_t id, state, master;
    std::string name, file;
    CPD duration;
};
std::vector<MaterialRow> materialRows()
{
    std::vector<MaterialRow> rows;
    NTM_CURS *c = KELDCOM_ROWS_NEW(KELD_COM_T_MATERIAL, KELD_COM_NO_TURN);
    // An empty list stands for a failed query as well as for an empty table, so the tests check
    // the number of rows before they index into it.
    if (!c || !KELDCOM_ROWS_QUERY(c, 0, nullptr, 0)) return rows;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        MaterialRow r{};
        r.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        r.state = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("MSTA"), i);
        r.master = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("MEDI"), i);
        uint8_t text[64] = {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, text, sizeof text);
        r.name = STR_TEXT(text);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("FNAM"), i, text, sizeof text);
        r.file = STR_TEXT(text);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DURA"), i, &r.duration, sizeof r.duration);
        rows.push_back(r);
    }
    NTM_CURS_DISPOSE(&c);
    return rows;
}

struct SeqMaterials : SeqServer {
    NTM_BASE *content = nullptr;
    void SetUp() override
    {
        SeqServer::SetUp();
        // Opened after the base fixture has started the engine and filled in the folder, as the
        // content base is placed in that same folder.
        content = KELDCOM_DB_INIT(&modules);
        ASSERT_NE(content, nullptr);
        gSrvTriggers.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("tTRG"), srvTriggerHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The content base is closed before the base class takes down the engine and the message
        // layer. The check is needed because TearDown also runs when SetUp stopped early and left
        // the pointer null.
        if (content) KELDCOM_DB_KILL(&content);
        SeqServer::TearDown();
    }
};

}  // namespace

// Two destinations in one container with one file name share a material
// row, an existing row of the container's file is reused, each ingest
// trigger goes once and the final pass makes the rows ready with the
// recorded duration; a prepared event removed unrecorded leaves no row.
TEST_F(SeqMaterials, RecordedMaterialsGetTheirRows)
{
    // The row that is there already.
    NTM_CURS *c = KELDCOM_ROWS_NEW(KELD_COM_T_MATERIAL, KELD_COM_NO_TURN);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    // A new record is built in selection 1 and has its id before it is inserted. The id is kept,
    // as the third destination is expected to point to this row later.
    const uint32_t old = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MCON"), 0, 6);
    // The size counts the length byte: 4 for "Old" and 8 for "Old one". A size without it would
    // cut off the last letter.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("FNAM"), 0, TEST_PSTR("Old"), 4, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, TEST_PSTR("Old one"), 8, NTM_CURS_SET_QUIET);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);

    const uint32_t client = made();
    KELDEVM_SEQ_SRV *s = server(client);
    const uint32_t id = add(client, "Rec");
    KELD_MATERIAL_SPEC dst[3] = {srvSpec(1, 7, ""), srvSpec(1, 7, ""), srvSpec(1, 7, "")};
    for (auto &d : dst) {
        d.containerId = 5;
        STR_C2P("Shared", d.fileName);
    }
    dst[2].containerId = 6;
    STR_C2P("Old", dst[2].fileName);
    KELDEVM_SEQ_SET_EVENT_DESTINATION(client, id, KELDEVM_SEQ_DEST_F_WAIT, 0, dst, 3);
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, id);
    // Written straight into the server's record, as this event was not added from a clip. The
    // destination id 44 comes back as the target of every trigger checked below.
    e->info.clipId = 900;
    e->info.destinationId = 44;
    KELDEVM_SEQ_CONTROL(client, id, KELDEVM_SEQ_CTL_CUE, 0);
    const uint32_t move = e->info.moveId;
    moveState(move, KELDHAM_STATE_READY);
    auto rows = materialRows();
    // Three destinations end up on two rows: the first two name the same file in container 5 and
    // share the new row, and the third finds the old row of container 6.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "Tape.file");
    EXPECT_EQ(rows[1].file, "Shared");
    EXPECT_EQ(rows[1].state, 1u);
    EXPECT_EQ(rows[1].master, rows[1].id);
    ASSERT_EQ(e->destinations.size(), 3u);
    EXPECT_EQ(e->destinations[0].materialId, rows[1].id);
    EXPECT_EQ(e->destinations[1].materialId, rows[1].id);
    EXPECT_EQ(e->destinations[2].materialId, old);
    EXPECT_TRUE(gSrvTriggers.empty());

    // The cast binds the temporary stamp to a const reference so that its address can be taken.
    // The temporary lives until the end of the full expression, which covers the whole call, but
    // the pointer must not be kept beyond it.
    moveState(move, KELDHAM_STATE_ON_AIR, &(const CPT &)stampAt(8, 0));
    moveState(move, KELDHAM_STATE_AVAILABLE);
    moveState(move, KELDHAM_STATE_OFF_AIR, &(const CPT &)stampAt(8, 1));
    moveState(move, KELDHAM_STATE_DISPOSED);
    rows = materialRows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &r : rows) EXPECT_EQ(r.state, 2u) << r.name;
    // 8:01 less 8:00, taken from the stamps of the two states and not from the clock of the test.
    EXPECT_EQ(rows[1].duration.minutes, 1);
    const uint32_t start = KELDBAM_EVENT_INGEST_START, stop = KELDBAM_EVENT_INGEST_STOP, drop = KELDBAM_EVENT_DROP;
    const uint32_t clip = CP_FOURCC("clip"), mate = CP_FOURCC("mate"), dest = CP_FOURCC("dest");
    // The list is compared as a whole, so a missing, repeated or reordered trigger fails. The
    // drops come in pairs, as many as there are material rows and not as many as there are
    // destinations.
    EXPECT_EQ(gSrvTriggers, (std::vector<std::vector<uint32_t>>{{start, clip, 44, dest},
                                                                 {drop, mate, 44, dest},
                                                                 {drop, mate, 44, dest},
                                                                 {stop, clip, 44, dest},
                                                                 {drop, mate, 44, dest},
                                                                 {drop, mate, 44, dest}}));

    // Prepared and removed before recording: its new row goes.
    const uint32_t other = add(client, "Never");
    KELD_MATERIAL_SPEC fresh = srvSpec(1, 7, "Fresh");
    fresh.containerId = 5;
    STR_C2P("Fresh", fresh.fileName);
    KELDEVM_SEQ_SET_EVENT_DESTINATION(client, other, KELDEVM_SEQ_DEST_F_WAIT, 0, &fresh, 1);
    KELDEVM_SEQ_CONTROL(client, other, KELDEVM_SEQ_CTL_CUE, 0);
    moveState(_KELDEVM_SEQ_FIND_EVT(s, other)->info.moveId, KELDHAM_STATE_READY);
    EXPECT_EQ(materialRows().size(), 3u);
    // The event was prepared but never on air, so the removal takes its row along without a
    // disposal state. The two recorded rows must stay.
    KELDEVM_SEQ_CONTROL(client, other, KELDEVM_SEQ_CTL_REMOVE, 0);
    EXPECT_EQ(materialRows().size(), 2u);
}

namespace {

// A row of the content base with these words and texts; its id.
uint32_t contentRow(uint32_t table, std::initializer_list<std::pair<const char *, uint32_t>> words,
                    std::initializer_list<std::pair<const char *, const char *>> texts)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN);
    EXPECT_NE(c, nullptr);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    for (const auto &w : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, TEST_DB_FOURCC(w.first), 0, w.second);
    // Each text goes in with its length byte, so the size is one more than the length: "a.mov" is
    // written as 6 bytes.
    for (const auto &t : texts) {
        const uint8_t *p = TEST_PSTR(t.second);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, TEST_DB_FOURCC(t.first), 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
    }
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    return id;
}

}  // namespace

// An event of a clip takes the clip's materials as its sources and its
// name; when the clip's materials change (event 3357), it reads them again.
TEST_F(SeqMaterials, AClipsEventFollowsItsMaterials)
{
    const uint32_t clip = contentRow(KELD_COM_T_CLIP, {}, {{"NAME", "Clip A"}});
    // A material belongs to a clip through a third table, so two rows are made: the material
    // first, as its id is needed for the link, and then the link with the component.
    auto material = [clip](const char *file, uint32_t component) {
        const uint32_t m = contentRow(KELD_COM_T_MATERIAL, {{"MSTA", 2}, {"KIND", 1}}, {{"FNAM", file}});
        contentRow(KELD_COM_T_CLIP_MATERIAL, {{"CLIP", clip}, {"MEDI", m}, {"COMP", component}}, {});
    };
    material("a.mov", 7);
    const uint32_t c = made();
    KELDEVM_SEQ_SRV *s = server(c);
    // Neither a name nor sources are given, just the clip's id, so whatever the event has
    // afterwards was read from the content base.
    ASSERT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, nullptr, KELDEVM_SEQ_POS_END, KELDEVM_SEQ_ADD_F_WAIT, clip, nullptr, 0,
                                    nullptr, 0, 0),
              1);
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, s->lastAdded);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sources.size(), 1u);
    EXPECT_EQ(STR_TEXT(e->info.name), "Clip A");
    material("b.wav", 8);
    uint8_t payload[4];
    // The payload is the clip's id in big-endian order. The rows written by material() go straight
    // into the base, so this broadcast is what tells the server to look again; the event found
    // earlier is updated in place.
    CORE_PUT_BE32(payload, clip);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_ADDED, payload, sizeof payload, KELDACM_IMC_EF_LOCAL);
    EXPECT_EQ(e->sources.size(), 2u);
}
