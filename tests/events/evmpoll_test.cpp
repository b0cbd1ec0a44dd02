// The event manager's engine in this process with a resource base of its
// own: the scheduled-ingest poll on seeded ingest rows, on simulated time,
// its ingest sequence's events and their end; the sequences' sources and
// destinations resolved from their ids and a file type's extension for a
// generated file name. A 'mham' hook of the test hands out move ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/ms.h"
#include "app/rem.h"
#include "app/swixel.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "content/comrows.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/seqapi.h"
#include "events/seqsrv.h"
#include "hardware/hamrec.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace evmpolltest {

uint32_t gNextMove;
int32_t mham(void *message, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code == KELDHAM_MSG_MMOVE) {
        uint8_t id[4];
        CORE_PUT_BE32(id, ++gNextMove);
        KELDACM_IMC_REPLY(m, code, id, sizeof id, 0);
    } else {
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
    }
    return 1;
}

void moveState(uint32_t moveId, int16_t code)
{
    KELD_HAM_STATE s{};
    s.moveId = moveId;
    s.code = code;
    CPT_GET(&s.stamp);
    if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&s);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_MOVE, &s, sizeof s, KELDACM_IMC_EF_LOCAL);
}

// The clip properties written: clip, property, value.
struct PropWrite {
    uint32_t clip, property;
    std::vector<uint8_t> value;
};
std::vector<PropWrite> gProps;
int32_t propSet(uint32_t thing, uint32_t, const void *value, uint32_t size, uint32_t property, uint32_t)
{
    const auto *p = static_cast<const uint8_t *>(value);
    gProps.push_back({thing, property, std::vector<uint8_t>(p, p + size)});
    return 1;
}

// Now moved by whole seconds (negative: earlier).
CPT fromNow(int64_t seconds)
{
    CPT t;
    CPT_GET(&t);
    const int64_t days = seconds < 0 ? (-seconds + 86399) / 86400 : 0;
    t.day -= int32_t(days);
    CPT_ADD_SECONDS(&t, uint32_t(seconds + days * 86400));
    return t;
}

struct Blob {
    const char *field = nullptr;
    std::vector<uint8_t> bytes;
};

struct Row {
    const char *name;
    int64_t from, to;   // seconds from now
    uint8_t automatic;
    uint32_t state, dest;
};

struct IngestPoll : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    uint32_t source = 0, dest = 0, emulatorDest = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        _KELDACM_IMC_RESET();
        _KELDEVM_SEQ_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        dir = TEST_TEMP_DIR("evmpoll");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_RESOURCE | KELD_MOD_CLIENT_UI;
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, mham, 0, 0, 0, 0, 0);
        gKELD_APPL_CONTENT.comPropSet = propSet;
        gProps.clear();
        gNextMove = 0x200;
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDREM_ENG, nullptr);
        source = resource("SORC", "SRCC", "Camera 2", 0, 0);
        dest = resource("DEST", "DSTC", "Server A", 0, 0);
        emulatorDest = resource("DEST", "DSTC", "Emulated", 4, 77);
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
    }
    void TearDown() override
    {
        KELDEVM_KILL();
        KELDREM_KILL();
        _KELDEVM_SEQ_RESET_SERVER();
        _KELDEVM_SEQ_RESET();
        _KELDACM_IMC_RESET();
        gKELD_MS_ACTIVE = 0;
        gKELD_APPL_FLAGS = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // A source or destination of the resource base (its settings' kind and
    // emulator word) with one component of component 7, stored in a file.
    static uint32_t resource(const char (&table)[5], const char (&components)[5], const char *name, uint16_t kind,
                             uint32_t emulator)
    {
        std::vector<uint8_t> props(KELDEVM_SEQ_SETTINGS_SIZE, 0);
        memcpy(props.data(), &kind, 2);
        memcpy(props.data() + 432, &emulator, 4);
        const uint32_t id = insert(KELDREM_BASE_ID, table, {}, {{"NAME", name}}, {"DATA", props});
        KELD_MATERIAL_SPEC s{};
        s.kind = KELD_MATERIAL_KIND_FILE;
        s.component = 7;
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s);
        insert(KELDREM_BASE_ID, components, {{table, id}}, {}, {"DATA", bytes});
        return id;
    }
    static uint32_t insert(uint32_t base, const char (&table)[5],
                           std::initializer_list<std::pair<const char *, uint32_t>> words,
                           std::initializer_list<std::pair<const char *, const char *>> texts, const Blob &blob = {})
    {
        NTM_CURS *c = NTM_CURS_NEW(base, CP_FOURCC(table), NTM_CURS_F_RAW | NTM_CURS_F_NO_RELATION_CHECK, nullptr,
                                   nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        for (const auto &w : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, TEST_DB_FOURCC(w.first), 0, w.second);
        for (const auto &t : texts) {
            const uint8_t *p = TEST_PSTR(t.second);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, TEST_DB_FOURCC(t.first), 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        if (blob.field)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, TEST_DB_FOURCC(blob.field), 0, blob.bytes.data(),
                                        uint32_t(blob.bytes.size()), NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    uint32_t ingest(const Row &r, uint32_t clip = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS,
                                   NTM_CURS_F_RAW | NTM_CURS_F_NO_RELATION_CHECK, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        const uint8_t *name = TEST_PSTR(r.name);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, name, name[0] + 1u, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MSTA"), 0, r.state);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("SORC"), 0, source);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("DEST"), 0, r.dest);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("CLIP"), 0, clip);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("BOOL"), 0, &r.automatic, 1, NTM_CURS_SET_QUIET);
        const CPT from = fromNow(r.from), to = fromNow(r.to);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("FROM"), 0, &from, sizeof from, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_FIELD_TO, 0, &to, sizeof to, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // Simulated seconds pass; the engine idles until the base is quiet.
    static void pass(double seconds)
    {
        PLAT_CLOCK_ADVANCE(seconds);
        for (int i = 0; i < 3; i++) {
            KELDEVM_IDLE();
            TEST_DB_DRAIN(NTM_BASE_FIND(KELD_EVM_BASE_ID));
        }
    }
    static KELDEVM_SEQ_SRV *ingestSequence()
    {
        const uint32_t seq = gKELDEVM_ENG ? gKELDEVM_ENG->ingestSeq : 0;
        return seq ? _KELDEVM_SEQ_FIND_SRV(KELDEVM_SEQ_SERVER_ID(seq)) : nullptr;
    }
    static std::vector<uint32_t> refValues()
    {
        std::vector<uint32_t> out;
        if (KELDEVM_SEQ_SRV *s = ingestSequence())
            for (const auto &e : s->events) out.push_back(e.info.refValue);
        return out;
    }
    static uint32_t ingsState(uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        uint32_t state = 0;
        if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0))
            state = KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("MSTA"), 0);
        NTM_CURS_DISPOSE(&c);
        return state;
    }
};


// Rows due are started once each at the poll 30 s after the start: one
// that started in the past and still runs, and an automatic one ending in
// six days; a manual row, one starting in two hours, one already failed
// and one whose destination cannot be resolved are not. Nothing happens
// before the first 30 s.
TEST_F(IngestPoll, DueRowsStartOnceEach)
{
    const uint32_t running = ingest({"Running", -600, 600, 1, KELDEVM_INGS_WAITING, dest}, 0x51);
    const uint32_t longOne = ingest({"Six days", 10, 6 * 86400, 1, KELDEVM_INGS_WAITING, dest});
    ingest({"Manual", -60, 600, 0, KELDEVM_INGS_WAITING, dest});
    ingest({"Later", 7200, 9000, 1, KELDEVM_INGS_WAITING, dest});
    ingest({"Failed", -60, 600, 1, KELDEVM_INGS_FAILED, dest});
    const uint32_t lost = ingest({"Nowhere", -60, 600, 1, KELDEVM_INGS_WAITING, 0x7777});

    pass(1);
    EXPECT_EQ(ingestSequence(), nullptr) << "no poll before 30 s";
    pass(30);
    ASSERT_NE(ingestSequence(), nullptr);
    EXPECT_EQ(refValues(), (std::vector<uint32_t>{running, longOne}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("destination cannot be resolved"), std::string::npos);

    // The event as the row asks: the source's components for the row's
    // duration, the resolved destination under the row's name, cued.
    KELDEVM_SEQ_EVT &e = ingestSequence()->events.front();
    EXPECT_EQ(STR_TEXT(e.info.name), "Running");
    EXPECT_EQ(e.info.ingestId, running);
    EXPECT_EQ(e.info.clipId, 0x51u);
    EXPECT_EQ(e.info.sourceId, source);
    EXPECT_EQ(e.info.flags & (KELDEVM_SEQ_EVF_COMPONENTS | KELDEVM_SEQ_EVF_DURATION),
              KELDEVM_SEQ_EVF_COMPONENTS | KELDEVM_SEQ_EVF_DURATION);
    EXPECT_EQ(CPD_TO_FRAMES(&e.info.duration), CPD_TO_FRAMES(&e.destinations.front().duration));
    EXPECT_EQ(e.info.duration.minutes, 20);
    ASSERT_EQ(e.sources.size(), 1u);
    ASSERT_EQ(e.destinations.size(), 1u);
    EXPECT_EQ(STR_TEXT(e.destinations[0].name), "Running");
    EXPECT_EQ(e.info.destinationId, dest);
    EXPECT_NE(e.info.moveId, 0u);

    // Found again 5 s on: nothing twice; the lost row is still waiting.
    pass(6);
    EXPECT_EQ(refValues(), (std::vector<uint32_t>{running, longOne}));
    EXPECT_EQ(ingsState(lost), KELDEVM_INGS_WAITING);

    // Prepared: the status cursor writes 7. On air: the clip's origin
    // holds the start's time of day. Its move gone: the event leaves the
    // sequence and the row is free again.
    const uint32_t move = e.info.moveId;
    moveState(move, KELDHAM_STATE_READY);
    EXPECT_EQ(ingsState(running), KELDEVM_INGS_SCHEDULED);
    moveState(move, KELDHAM_STATE_ON_AIR);
    const CPT start = e.info.start;
    pass(1);
    ASSERT_EQ(gProps.size(), 1u);
    EXPECT_EQ(gProps[0].clip, 0x51u);
    EXPECT_EQ(gProps[0].property, CP_FOURCC("MORI"));
    ASSERT_EQ(gProps[0].value.size(), 200u);
    EXPECT_EQ(std::vector<uint8_t>(gProps[0].value.begin() + 128, gProps[0].value.begin() + 132),
              (std::vector<uint8_t>{start.hours, start.minutes, start.seconds, start.frames}));
    moveState(move, KELDHAM_STATE_DISPOSED);
    pass(1);
    pass(1);
    EXPECT_EQ(refValues(), (std::vector<uint32_t>{longOne}));
    EXPECT_EQ(gKELDEVM_ENG->ingestTaken, (std::vector<uint32_t>{longOne}));
}

// A slave of a redundant pair never starts scheduled ingests.
TEST_F(IngestPoll, ASlaveNeverPolls)
{
    ingest({"Running", -600, 600, 1, KELDEVM_INGS_WAITING, dest});
    gKELD_MS_ACTIVE = 1;
    gKELD_MS_PREFS.master = 0;
    pass(31);
    pass(31);
    EXPECT_EQ(ingestSequence(), nullptr);
}

// A new sequence's destination id gives its default destinations and name;
// an add with a source id and flag 4 takes the source's components, its
// name and the request's duration; code 19 with a destination id alone
// resolves it, a kind-4 destination giving the emulator id.
TEST_F(IngestPoll, SourcesAndDestinationsResolveFromTheirIds)
{
    const uint32_t c = KELDEVM_SEQ_NEW(0, 0, dest, nullptr, 0, TEST_PSTR("Resolved"));
    ASSERT_NE(c, 0u);
    KELDEVM_SEQ_SRV *s = _KELDEVM_SEQ_FIND_SRV(KELDEVM_SEQ_SERVER_ID(c));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(STR_TEXT(s->destinationName), "Server A");
    ASSERT_EQ(s->destinations.size(), 1u);
    EXPECT_EQ(s->destinations[0].component, 7u);

    CPD ten{};
    ten.seconds = 10;
    ASSERT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, nullptr, KELDEVM_SEQ_POS_END,
                                    KELDEVM_SEQ_EVF_COMPONENTS | KELDEVM_SEQ_ADD_F_WAIT, 0, nullptr, 0, &ten, source,
                                    0),
              1);
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, s->lastAdded);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(STR_TEXT(e->info.name), "Camera 2");
    EXPECT_EQ(STR_TEXT(e->info.destinationName), "Server A");
    ASSERT_EQ(e->sources.size(), 1u);
    EXPECT_EQ(e->sources[0].duration.seconds, 10);

    KELDEVM_SEQ_SET_EVENT_DESTINATION(c, e->info.eventId, KELDEVM_SEQ_DEST_F_WAIT, emulatorDest, nullptr, 0);
    EXPECT_EQ(STR_TEXT(e->info.destinationName), "Emulated");
    EXPECT_EQ(e->info.destinationId, emulatorDest);
    EXPECT_EQ(e->destinations.size(), 1u);
    EXPECT_EQ(e->emulatorId, 77u);
}

// With the extension bit, a file type row of the destination's format
// gives the name's extension, the name cut to leave room for it.
TEST_F(IngestPoll, AFileTypeRowGivesTheExtension)
{
    const uint32_t flavor = 0x4D584631;
    insert(KELDREM_BASE_ID, "TMAP", {{"FLAV", flavor}}, {{"NAME", "mxf"}});
    const std::string long63(63, 'n');
    const struct {
        const char *file;
        uint32_t flavor, flags;
        std::string want;
    } cases[] = {
        {"Take.old", flavor, KELDEVM_SEQ_DF_EXTENSION, "Take.mxf"},
        {long63.c_str(), flavor, KELDEVM_SEQ_DF_EXTENSION, std::string(51, 'n') + "########.mxf"},
    };
    for (const auto &k : cases) {
        KELD_MATERIAL_SPEC src{}, dst{};
        STR_C2P_MAX(k.file, dst.fileName, 63);
        dst.containerId = 5;
        dst.specFlags = k.flags;
        dst.flavor = k.flavor;
        KELDEVM_SEQ_EVT e{};
        _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAME(&src, &dst, &e);
        const std::string got = STR_TEXT(dst.fileName);
        ASSERT_EQ(got.size(), k.want.size()) << got;
        for (size_t i = 0; i < got.size(); i++)
            if (k.want[i] == '#') EXPECT_TRUE(isxdigit(got[i])) << got;
            else EXPECT_EQ(got[i], k.want[i]) << got;
    }
}

}  // namespace evmpolltest
