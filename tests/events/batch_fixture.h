// batch_fixture.h -- the batch recording tests: a 'mham' hook of this
// process that hands out move ids and keeps the allocations and releases
// it is sent, the resource engine and the content base in this process
// (destinations and their components, material rows), move states
// broadcast locally as the hardware manager sends them, and an owner hook
// that keeps its calls.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "app/swixel.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comdb.h"
#include "events/evmbatch.h"
#include "hardware/hamrec.h"
#include "keld_paths.h"
#include "support/support.h"

namespace batch_test {

// clip() links its materials under this component, so a destination needs a component spec of 7 to
// receive a clip's materials as sources. The tests' kVideo has the same value.
constexpr uint32_t kClipComponent = 7;

// One move request taken apart: the fixed header, then the material specs that follow it, split by
// the header's two counts. moveId is the id the hook answered with, so a test can send states for
// that move.
struct Allocation {
    KELDHAM_MMOVE header;
    std::vector<KELD_MATERIAL_SPEC> sources, destinations;
    uint32_t moveId;
};
inline std::vector<Allocation> gAllocations;
inline std::vector<uint32_t> gReleased;   // move ids of sub-code 21
// SetUp puts this at 0x100 and the hook increments before use, so the first move of each test is
// 0x101. An id of 0 is thus never handed out, which matters because an item without a move has
// moveId 0.
inline uint32_t gNextMove;

// Returns 0 to leave anything but a request alone, and 1 once a request has been answered. The
// data is copied first because the conversion below works in place and the sender's buffer must
// stay as it was. A null data pointer gives an empty copy whatever the size says.
inline int32_t mhamHook(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    std::vector<uint8_t> b(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + (data ? size : 0));
    if (code == KELDHAM_MSG_MMOVE) {
        // Must come before the header is read, since the two counts in it steer the loop.
        _KELD_SWXL_HAM_PACK(b.data(), uint32_t(b.size()), 0);
        Allocation a{};
        memcpy(&a.header, b.data(), sizeof a.header);
        const uint8_t *specs = b.data() + sizeof a.header;
        // The specs lie back to back, sources first. With two sources and one destination, indexes
        // 0 and 1 go to sources and 2 goes to destinations.
        for (uint32_t i = 0; i < uint32_t(a.header.sourceCount) + a.header.destinationCount; i++) {
            KELD_MATERIAL_SPEC s;
            memcpy(&s, specs + size_t(i) * sizeof s, sizeof s);
            (i < a.header.sourceCount ? a.sources : a.destinations).push_back(s);
        }
        a.moveId = ++gNextMove;
        gAllocations.push_back(a);
        // The answer is the bare id as four big-endian bytes: 0x101 goes out as 00 00 01 01.
        uint8_t id[4];
        CORE_PUT_BE32(id, a.moveId);
        KELDACM_IMC_REPLY(m, code, id, sizeof id, 0);
        return 1;
    }
    // A control message has the move id in bytes 0 to 3 and the sub-code in bytes 4 and 5, both
    // big-endian, hence the minimum of six bytes.
    if (code == KELDHAM_MSG_CONTROL && b.size() >= 6 && int16_t(CORE_GET_BE16(b.data() + 4)) == KELDHAM_CTL_DEALLOCATE)
        gReleased.push_back(CORE_GET_BE32(b.data()));
    // Releases come through here as well: they are noted above and then get the same empty reply
    // as the remaining requests.
    KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
    return 1;
}

// A move state as the hardware manager broadcasts it.
inline void moveState(uint32_t moveId, int16_t code, const KELD_HAM_STATE *base = nullptr)
{
    // A base supplies the other fields, such as the total duration; its move id and code are
    // always replaced. The conversion has to be last, because the fields no longer hold host-order
    // values after it. A batch only queues the state it hears, so a test calls idle() before
    // looking at the effect.
    KELD_HAM_STATE s{};
    if (base) s = *base;
    s.moveId = moveId;
    s.code = code;
    if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&s);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_MOVE, &s, sizeof s, KELDACM_IMC_EF_LOCAL);
}

inline KELD_MATERIAL_SPEC spec(uint32_t kind, uint32_t component, const char *name)
{
    // Zeroed first, so file name, container, material id and flags are empty until a test fills
    // them in.
    KELD_MATERIAL_SPEC s{};
    s.kind = kind;
    s.component = component;
    STR_C2P(name, s.name);
    return s;
}

// The owner hook's calls: code and index.
struct Call {
    // The index is not always the item's: one item with two recorded destinations reports its
    // materials as 0 and 1, and the request for a second item still reports 0.
    int32_t code, index;
    bool operator==(const Call &) const = default;
};
inline std::vector<Call> gCalls;
inline void ownerHook(KELDEVM_BATCH *, int32_t code, int32_t index, void *, uintptr_t) { gCalls.push_back({code, index}); }

// SetUp starts neither base. A test calls startResources() before destination(), and
// startContent() before row() or clip(), because those write through the base concerned.
struct BatchWorld : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    NTM_BASE *content = nullptr;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        _KELDACM_IMC_RESET();
        _KELDEVM_BATCH_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("evmbatch");
        // Only the pointer is stored, so dir must not be changed or destroyed while the option is
        // set; TearDown clears it before the member goes away.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, mhamHook, 0, 0, 0, 0, 0);
        // These lists are globals that outlive the fixture object, so what one test recorded would
        // otherwise show up in the next.
        gAllocations.clear();
        gReleased.clear();
        gCalls.clear();
        gNextMove = 0x100;
    }
    void TearDown() override
    {
        _KELDEVM_BATCH_RESET();
        // Null unless the test called startContent().
        if (content) KELDCOM_DB_KILL(&content);
        KELDREM_KILL();
        _KELDACM_IMC_RESET();
        _KELD_APPL_RESET();
        gKELD_APPL_FLAGS = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        TEST_FILED_MESSAGES();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    void startResources()
    {
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDREM_ENG, nullptr);
        drain();
    }
    void startContent()
    {
        content = KELDCOM_DB_INIT(&modules);
        ASSERT_NE(content, nullptr);
    }
    static void drain()
    {
        // Does nothing without the resource engine, and does not touch the content base. The limit
        // of 5000 passes keeps a job that never finishes from hanging the test; the caller is not
        // told that it was reached.
        NTM_BASE *b = gKELDREM_ENG ? gKELDREM_ENG->base : nullptr;
        for (int i = 0; b && i < 5000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
    }
    static uint32_t insert(uint32_t table, uint32_t linkField, uint32_t link, const char *name, const void *data,
                           uint32_t size)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, table, 3, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        NTM_CURS_SELECTION_CREATE(c, 1, 1);
        // A link field of 0 means a row without a parent, and a null name leaves NAME unset. The
        // fields are set on a new record in the cursor's selection, which the insert below then
        // stores.
        if (linkField) NTM_CURS_FIELD_SET_BY_VAL(c, 1, linkField, 0, link);
        if (name) _KELDREM_SET_TEXT(c, CP_FOURCC("NAME"), 0, name);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, data, size, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // A destination of the kind (with a recorder and its preroll for kind 4)
    // and one component per spec; its id.
    static uint32_t destination(uint16_t kind, const char *name, const std::vector<KELD_MATERIAL_SPEC> &components,
                                uint32_t recorder = 0, uint32_t preroll = 0, uint32_t format = 0)
    {
        // The settings block is built by offset in host byte order, with the kind in its first two
        // bytes; whatever is not set here stays zero.
        uint8_t props[KELDEVM_BATCH_SETTINGS_SIZE] = {};
        memcpy(props, &kind, 2);
        memcpy(props + KELDEVM_BATCH_SET_RECORDER, &recorder, 4);
        memcpy(props + KELDEVM_BATCH_SET_PREROLL, &preroll, 4);
        memcpy(props + KELDEVM_BATCH_SET_EDL_FORMAT, &format, 4);
        const uint32_t dest = insert(CP_FOURCC("DEST"), 0, 0, name, props, sizeof props);
        // The destination row has to exist first, as its id goes into each component row. "DEST"
        // is both the parent's table and the name of the component's link field.
        for (const KELD_MATERIAL_SPEC &s : components)
            insert(CP_FOURCC("DSTC"), CP_FOURCC("DEST"), dest, nullptr, &s, sizeof s);
        return dest;
    }
    // An item of kind 0 with one source of the component and a duration in frames.
    static KELDEVM_BATCH_ITEM *item(KELDEVM_BATCH *b, const char *name, uint32_t component, uint32_t frames)
    {
        KELDEVM_BATCH_ITEM *it = KELDEVM_BATCH_ADD_ONE(b, 0, 0, TEST_PSTR(name));
        EXPECT_NE(it, nullptr);
        if (!it) return nullptr;
        it->sources.push_back(spec(KELD_MATERIAL_KIND_STORAGE, component, name));
        // At the 25 frames a second set in SetUp, 250 frames are ten seconds.
        CPD_MAKE_FROM_FRAMES(&it->duration, frames);
        return it;
    }
    static uint32_t row(uint32_t table, std::initializer_list<std::pair<uint32_t, uint32_t>> words,
                        const char *name = nullptr)
    {
        NTM_CURS *c = KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN);
        EXPECT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 1));
        if (!c) return 0;
        // The new record has its id as soon as it is created, before the insert.
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        for (const auto &[f, v] : words) NTM_CURS_FIELD_SET_BY_VAL(c, 1, f, 0, v);
        if (name) {
            uint8_t p[256];
            STR_C2P(name, p);
            // The length byte is stored along with the characters: "Alpha" takes 5 + 1 = 6 bytes.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, p, p[0] + 1u, NTM_CURS_SET_QUIET);
        }
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    // A clip of 250 frames with one material of component 7 per (status, flags, container).
    static uint32_t clip(const char *name, std::initializer_list<std::array<uint32_t, 3>> materials)
    {
        const uint32_t id = row(KELD_COM_T_CLIP, {}, name);
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, 250);
        // row() writes only words and a name, so the duration is added by reopening the stored
        // clip, copying it into the selection and writing it back.
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, nullptr, id, NTM_CURS_F_RAW);
        EXPECT_TRUE(c && NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0));
        if (c) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DURA"), 0, &d, sizeof d, NTM_CURS_SET_QUIET);
            EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
            NTM_CURS_DISPOSE(&c);
        }
        for (const auto &[status, flags, container] : materials) {
            // Each entry makes two rows, the material and the link that ties it to the clip and
            // component. Two entries therefore give the clip's item two sources for a destination
            // of component 7.
            const uint32_t m = row(KELD_COM_T_MATERIAL, {{CP_FOURCC("MSTA"), status}, {CP_FOURCC("FLAG"), flags}, {CP_FOURCC("MCON"), container}}, "M");
            row(KELD_COM_T_CLIP_MATERIAL, {{CP_FOURCC("CLIP"), id}, {CP_FOURCC("MEDI"), m}, {CP_FOURCC("COMP"), kClipComponent}});
        }
        return id;
    }
    static void idle(int n = 1)
    {
        // A batch handles one queued state per round, so forty queued states need forty rounds;
        // after 39 one is still waiting.
        for (int i = 0; i < n; i++) KELDEVM_BATCH_IDLE_ALL();
    }
};

}  // namespace batch_test
