// prm_engine.h -- the render manager's engine in this process (module
// bits 128 and 16) on a folder of its own, on a driven clock: the ticks
// and the wall clock move together only when the test says. The proxy
// generations are a stand-in part that records each start and answers
// as the test sets; a stand-in content base 'KLDC' holds the 'COME' rows
// that map materials to clips.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmrec.h"
#include "render/prmrfu.h"
#include "render/render.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace prm_eng {

// One start of a proxy generation the engine asked for.
struct Generation {
    uint32_t clip, container, format;
    KELDACM_IMC_MSG *reply;
    int16_t priority;
};
inline std::vector<Generation> gStarted;
inline std::function<int32_t(uint32_t clip)> gAnswer;   // the part's answer by clip

inline int32_t generate(uint32_t clip, uint32_t container, void *, uint32_t format, KELDACM_IMC_MSG *reply,
                        int16_t priority)
{
    gStarted.push_back({clip, container, format, reply, priority});
    return gAnswer ? gAnswer(clip) : 1;
}

// The replies one request heard, in order.
struct Answer {
    std::vector<uint32_t> codes;
    std::vector<std::vector<uint8_t>> data;
    int32_t lastCalls = 0;
    std::vector<uint8_t> last() const { return data.empty() ? std::vector<uint8_t>() : data.back(); }
    uint32_t code() const { return codes.empty() ? 0xFFFFFFFE : codes.back(); }
};
inline void heard(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t last)
{
    auto *a = reinterpret_cast<Answer *>(refcon);
    const auto *p = static_cast<const uint8_t *>(data);
    a->codes.push_back(code);
    a->data.push_back(p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>());
    if (last) a->lastCalls++;
}

inline std::vector<uint8_t> createRequest(const std::vector<uint32_t> &ids, uint32_t container, uint32_t flags,
                                          uint32_t delay, uint32_t format)
{
    std::vector<uint8_t> b(KELDPRM_CREATE_SIZE(uint32_t(ids.size())), 0);
    CORE_PUT_BE32(&b[0], uint32_t(ids.size()));
    CORE_PUT_BE32(&b[4], container);
    CORE_PUT_BE32(&b[8], flags);
    CORE_PUT_BE32(&b[12], delay);
    CORE_PUT_BE32(&b[16], format);
    for (size_t i = 0; i < ids.size(); i++) CORE_PUT_BE32(&b[KELDPRM_CREATE_HEADER + 4 * i], ids[i]);
    return b;
}

// A set-up in wire order with a chunk length, a delay word and a container.
inline std::vector<uint8_t> setupBytes(uint32_t chunk, uint32_t delay, uint32_t container)
{
    std::vector<uint8_t> b(KELD_PRM_SETUP_SIZE, 0);
    CORE_PUT_BE32(&b[offsetof(KELD_PRM_SETUP, container)], container);
    CORE_PUT_BE32(&b[offsetof(KELD_PRM_SETUP, chunkSeconds)], chunk);
    CORE_PUT_BE32(&b[offsetof(KELD_PRM_SETUP, delay)], delay);
    return b;
}

constexpr int64_t kNoon = 1798545600;   // a fixed day at noon, UTC

struct PrmEngine : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        _KELDACM_IMC_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("prm");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_PROXY | KELD_MOD_ACCESS;
        wall = double(kNoon);
        PLAT_WALLCLOCK_FIX(1, kNoon, 0, 0);
        ASSERT_TRUE(CLS_INIT());
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        gStarted.clear();
        gAnswer = nullptr;
        KELDPRM_REGISTER();
        // The generation stands in here (after the register, which fills the real one).
        gKELDPRM_PARTS = {};
        gKELDPRM_PARTS.genProxyForClip = generate;
    }
    void TearDown() override
    {
        KELDPRM_KILL();
        gKELDPRM_PARTS = {};
        if (content) NTM_BASE_KILL(&content);
        _KELDACM_IMC_RESET();
        _CLS_KILL(0);
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    void start()
    {
        KELDPRM_INIT(&modules);
        ASSERT_NE(gKELDPRM_ENG, nullptr) << TEST_FILED_MESSAGES();
        drain();
    }
    void restart()
    {
        KELDPRM_KILL();
        start();
    }
    void drain()
    {
        if (gKELDPRM_ENG && gKELDPRM_ENG->base) TEST_DB_DRAIN(gKELDPRM_ENG->base);
    }
    // Both clocks on by `seconds`.
    void advance(double seconds)
    {
        PLAT_CLOCK_ADVANCE(seconds);
        wall += seconds;
        const double whole = std::floor(wall);
        PLAT_WALLCLOCK_FIX(1, int64_t(whole), int32_t((wall - whole) * 1e6), 0);
        CP_TIMERS_IDLE();
    }
    // One pass of everything this process runs.
    void once()
    {
        KELDPRM_IDLE();
        _OT_IDLE(0);
        _CP_ASYNC_TASKS();
        drain();
    }
    // Passes until done() or `seconds` of real time went by.
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            once();
            _CLS_WAIT(2);
        }
        return true;
    }
    bool send(uint32_t code, const std::vector<uint8_t> &bytes, Answer *a)
    {
        return KELDACM_IMC_SEND(KELD_IMC_ID_PROXY, code, bytes.empty() ? nullptr : bytes.data(),
                                uint32_t(bytes.size()), heard, reinterpret_cast<uintptr_t>(a), 0) == 1;
    }
    Answer ask(uint32_t code, const std::vector<uint8_t> &bytes = {})
    {
        Answer a;
        EXPECT_TRUE(send(code, bytes, &a));
        pump([&] { return a.lastCalls > 0; }, 10);
        return a;
    }

    // Rows of a table of 'KLDP', read now.
    static uint32_t rowCount(uint32_t table)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        if (!c) return 0;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        const uint32_t n = NTM_CURS_QUERY(c, q, 1) ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        return n;
    }
    // A row of a table with fields given as bytes.
    static uint32_t insert(uint32_t table, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &fields)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
        for (const auto &f : fields)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, f.first, 0, f.second.data(), uint32_t(f.second.size()), NTM_CURS_SET_QUIET);
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        NTM_CURS_DISPOSE(&c);
        return ok ? id : 0;
    }
    static std::vector<uint8_t> pstr(const char *s)
    {
        std::vector<uint8_t> b(64, 0);
        b[0] = uint8_t(strlen(s));
        memcpy(&b[1], s, b[0]);
        return b;
    }
    template <class T> static std::vector<uint8_t> raw(const T &v)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(&v);
        return std::vector<uint8_t>(p, p + sizeof v);
    }

    // The stand-in content base with 'COME' rows (material, clip).
    void contentWith(const std::vector<std::pair<uint32_t, uint32_t>> &materials)
    {
        CP_FSSPEC com{};
        ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("COM"), &com, 1));
        content = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), CP_FOURCC("KLDC"));
        ASSERT_NE(content, nullptr);
        const uint32_t come = CP_FOURCC("COME");
        ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(content, TEST_PSTR("COME"), come));
        for (const char *f : {"CLIP", "MEDI"})
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(content, come, TEST_DB_FOURCC(f), TEST_PSTR(f), NTM_TYPE_RECID, 0,
                                                    NTM_FIELD_F_INDEXED));
        ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(content, come));
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
        NTM_CURS *c = NTM_CURS_NEW(CP_FOURCC("KLDC"), come, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        for (const auto &m : materials) {
            ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MEDI"), 0, m.first);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("CLIP"), 0, m.second);
            EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
            NTM_CURS_DATA_DISPOSE(c, 1);
        }
        NTM_CURS_DISPOSE(&c);
    }

    std::string dir;
    CP_FSSPEC modules{};
    NTM_BASE *content = nullptr;
    double wall = 0;
};

}  // namespace prm_eng
