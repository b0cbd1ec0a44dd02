// prm_fixture.h -- the render manager's tests: a 'mprm' hook of this
// process that keeps each request it is sent (its message stays open for
// the test to answer), the records the tests send, and byte helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "core/byteorder.h"
#include "render/prmapi.h"
#include "render/prmrec.h"
#include "render/render.h"
#include "support/support.h"

namespace prm_test {

struct Taken {
    uint32_t code;
    std::vector<uint8_t> bytes;
    KELDACM_IMC_MSG *message;   // open until the test answers it
};
inline std::vector<Taken> gTaken;

inline int32_t mprmHook(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gTaken.push_back({code, p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>(),
                      static_cast<KELDACM_IMC_MSG *>(message)});
    return 1;
}

// One reply a reply hook heard.
struct Heard {
    uint32_t code;
    std::vector<uint8_t> bytes;
    uintptr_t refcon;
    int32_t foreign, last;
};
inline std::vector<Heard> gHeard;
inline void HEARD(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreign, int32_t last)
{
    const auto *p = static_cast<const uint8_t *>(data);
    gHeard.push_back({code, p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>(), refcon, foreign, last});
}

struct PrmBus : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        gTaken.clear();
        gHeard.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, mprmHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELDACM_IMC_RESET();
        gKELD_APPL_RENDER = {};
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // The one request taken since the last look, or a failure.
    static Taken only()
    {
        EXPECT_EQ(gTaken.size(), 1u);
        Taken t = gTaken.empty() ? Taken{} : gTaken.back();
        gTaken.clear();
        return t;
    }
};

// The final answer of a request sent with `keepFinal` and this as refcon.
struct FinalAnswer {
    uint32_t code = 0;
    std::vector<uint8_t> data;
    int calls = 0;
};
inline void keepFinal(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t last)
{
    auto *a = reinterpret_cast<FinalAnswer *>(refcon);
    if (!last) return;
    a->code = code;
    const auto *p = static_cast<const uint8_t *>(data);
    a->data = p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
    a->calls++;
}

inline uint32_t be32(const std::vector<uint8_t> &b, size_t at) { return b.size() >= at + 4 ? CORE_GET_BE32(&b[at]) : 0; }

template <class T> std::vector<uint8_t> bytesOf(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}

// A native job of a type with its header and both addresses.
inline KELD_RFU_JOB job(int16_t type)
{
    KELD_RFU_JOB j{};
    j.reference = 0x80000001;
    j.part = 0x00010002;
    j.type = type;
    strcpy(j.output, "[f=out.mov][v=Renders]");
    strcpy(j.input, "[f=in.mov][v=Media]");
    return j;
}

// A record of random bytes (seeded, so a failure repeats).
inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(size);
    for (uint8_t &c : b) c = uint8_t(gen());
    return b;
}

}  // namespace prm_test
