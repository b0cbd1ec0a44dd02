// com_fixture.h -- the content engine in this process, on a modules folder
// of its own: requests to 'mcom' through the bus, their answers recorded,
// the base's transaction turns run by hand.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/smpte.h"
#include "content/comids.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comeng.h"
#include "engine/comimc.h"
#include "platform/ticks.h"
#include "support/support.h"

using Bytes = std::vector<uint8_t>;

// What became of one request.
struct ComOutcome {
    int32_t taken = -1;     // the bus's answer to the send: 1 somebody took it
    int answers = 0;        // replies heard
    uint32_t code = 0;      // of the last one
    Bytes data;
    int returned = 0;       // sent back unanswered (the bus's -1), not counted as a reply
};

inline ComOutcome *gComOutcome;
inline void COM_TEST_REPLY(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *o = reinterpret_cast<ComOutcome *>(refcon);
    if (code == uint32_t(KELDACM_IMC_LOST)) {
        o->returned++;
        return;
    }
    o->answers++;
    o->code = code;
    const auto *p = static_cast<const uint8_t *>(data);
    o->data.assign(p, p + (data ? size : 0));
}

inline Bytes COM_BE32S(std::initializer_list<uint32_t> words)
{
    Bytes b(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) CORE_PUT_BE32(b.data() + 4 * i++, w);
    return b;
}

// A request to a module through the bus (answers to COM_TEST_REPLY); the
// outcome is kept in outcomes, which the test frees at its end.
inline ComOutcome &COM_TEST_SEND(std::vector<ComOutcome *> &outcomes, uint32_t module, uint32_t code,
                                 const Bytes &payload, uint32_t flags)
{
    auto *o = new ComOutcome;
    outcomes.push_back(o);
    o->taken = KELDACM_IMC_SEND(module, code, payload.empty() ? nullptr : payload.data(), uint32_t(payload.size()),
                                COM_TEST_REPLY, reinterpret_cast<uintptr_t>(o), flags);
    return *o;
}

// One word field of every record of a content table, by id: read through
// client (a server's connection), or in this process when it is null.
inline std::map<uint32_t, uint32_t> COM_TEST_COLUMN(CLS_CLIENT *client, uint32_t table, uint32_t field)
{
    std::map<uint32_t, uint32_t> out;
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, client, NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, 4);
        out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = v;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return out;
}

struct ComEngine : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    std::vector<ComOutcome *> outcomes;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        std::ranges::fill(gKELDCOM_MODULES, nullptr);
        dir = TEST_TEMP_DIR("comeng");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
    }
    void TearDown() override
    {
        KELDCOM_KILL();
        std::ranges::fill(gKELDCOM_MODULES, nullptr);
        _KELDACM_IMC_RESET();
        for (ComOutcome *o : outcomes) delete o;
        SMPTE_SET_FORMAT(SMPTE_F_25);
        PLAT_TICKS_FIX(0, 0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    void start()
    {
        KELDCOM_INIT(&modules);
        ASSERT_NE(gKELDCOM_ENG, nullptr);
    }
    // A request from this process; the outcome lives until the test ends.
    ComOutcome &send(uint32_t code, const Bytes &payload)
    {
        return COM_TEST_SEND(outcomes, KELD_IMC_ID_CONTENT, code, payload, 0);
    }
    // The base's turns until no transaction of ours is left (bounded).
    void turns()
    {
        for (int i = 0; i < 100 && KELDCOM_TRANS_COUNT(); i++) _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
    }
    std::string path(const char *name) const { return dir + "/COM/" + name; }
};
