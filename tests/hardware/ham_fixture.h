// ham_fixture.h -- the hardware manager's tests: wire images written field
// by field from the records' offset tables (in either byte order), the
// sample records the tests send, and a 'mham' hook of this process that
// keeps what it is sent and answers as it is told.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "core/cpt.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "hardware/hamapi.h"
#include "hardware/hamrec.h"
#include "hardware/hardware.h"
#include "support/support.h"

namespace ham_test {

// Bytes written at offsets, big-endian (the wire) or little-endian (a peer
// of the other order on this machine).
struct Image {
    std::vector<uint8_t> b;
    bool big = true;
    Image(size_t size, bool bigEndian) : b(size), big(bigEndian) {}
    Image &n(uint32_t at, uint64_t v, int width)
    {
        for (int i = 0; i < width; i++) b.at(at + i) = uint8_t(v >> (8 * (big ? width - 1 - i : i)));
        return *this;
    }
    Image &u32(uint32_t at, uint32_t v) { return n(at, v, 4); }
    Image &u16(uint32_t at, uint16_t v) { return n(at, v, 2); }
    Image &f32(uint32_t at, float v) { return u32(at, std::bit_cast<uint32_t>(v)); }
    Image &byte(uint32_t at, uint8_t v)
    {
        b.at(at) = v;
        return *this;
    }
    Image &pstr(uint32_t at, const std::string &s)
    {
        b.at(at) = uint8_t(s.size());
        memcpy(&b.at(at + 1), s.data(), s.size());
        return *this;
    }
    // CPT: hour, minute, second, frame bytes, s32 day.
    Image &cpt(uint32_t at, uint8_t h, uint8_t m, uint8_t s, uint8_t f, int32_t day)
    {
        byte(at, h).byte(at + 1, m).byte(at + 2, s).byte(at + 3, f);
        return u32(at + 4, uint32_t(day));
    }
    // CPD: frame, second, minute, hour bytes, u16 days, u32 frame count at 12.
    Image &cpd(uint32_t at, uint8_t h, uint8_t m, uint8_t s, uint8_t f, uint16_t days, uint32_t count)
    {
        byte(at, f).byte(at + 1, s).byte(at + 2, m).byte(at + 3, h).u16(at + 4, days);
        return u32(at + 12, count);
    }
    // A material specification's kind, material id, name and component.
    Image &spec(uint32_t at, uint32_t kind, uint32_t material, const std::string &name, uint32_t component)
    {
        return u32(at, kind).u32(at + 112, material).pstr(at + 116, name).u32(at + 260, component);
    }
};

inline void setName(uint8_t *dst, const char *s) { STR_C2P(s, dst); }

inline KELD_MATERIAL_SPEC spec(uint32_t kind, uint32_t material, const char *name, uint32_t component)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = kind;
    s.materialId = material;
    setName(s.name, name);
    s.component = component;
    return s;
}

constexpr uint32_t kVideo = 0x56494430;   // 'VID0'

/* ---- the request with one source and two destinations ---- */

struct MoveSample {
    KELDHAM_MMOVE header{};
    KELD_MATERIAL_SPEC sources[1];
    KELD_MATERIAL_SPEC destinations[2];
    KELDACM_CLIENT_INFO info{};
    MoveSample()
    {
        header.destinationCount = 2;
        header.sourceCount = 1;
        header.mode = KELDHAM_MODE_MANUAL;
        header.startMode = KELDHAM_START_ABSOLUTE;
        header.flags = KELDHAM_MMOVE_F_PRE_EMPT | KELDHAM_MMOVE_F_ALL_OR_NOTHING | KELDHAM_MMOVE_F_WAIT_START;
        setName(header.name, "Evening news");
        header.clientId = 0x99;   // replaced by the record's
        header.triggerCode = 0x00010203;
        header.start = {10, 20, 30, 12, 0x00012345};
        header.duration.frames = 5;
        header.duration.seconds = 4;
        header.duration.minutes = 3;
        header.duration.hours = 2;
        header.duration.days = 1;
        header.duration.frameCount = 0x00ABCDEF;
        header.emulatorId = 0x80000001;
        header.carried = 0xCAFEF00D;
        setName(header.tunerChannel, "Channel 4");
        sources[0] = spec(KELD_MATERIAL_KIND_STORAGE, 0x01000001, "Tape 12", kVideo);
        destinations[0] = spec(KELD_MATERIAL_KIND_FILE, 0x02000002, "Clip A", kVideo);
        destinations[1] = spec(KELD_MATERIAL_KIND_FILE, 0x03000003, "Clip B", kVideo);
        info.userId = 0x11223344;
        setName(info.userName, "editor");
        info.clientId = 0x0A0B0C0D;
    }
};
// The request as sent after the record's user and client were filled in.
inline Image moveImage(bool big)
{
    Image m(KELD_SWXL_HAM_PACK_HEADER + 3 * KELD_SWXL_MATERIAL_SIZE, big);
    m.u16(0, 2).u16(2, 1).u16(4, 1).u16(6, 1).u32(8, 0x10028).pstr(12, "Evening news");
    m.u32(76, 0x0A0B0C0D).u32(80, 0x00010203).u32(84, 0x11223344).pstr(88, "editor");
    m.cpt(152, 10, 20, 30, 12, 0x00012345).cpd(160, 2, 3, 4, 5, 1, 0x00ABCDEF);
    m.u32(176, 0x80000001).u32(180, 0xCAFEF00D).pstr(184, "Channel 4");
    m.spec(248, KELD_MATERIAL_KIND_STORAGE, 0x01000001, "Tape 12", kVideo);
    m.spec(248 + 3880, KELD_MATERIAL_KIND_FILE, 0x02000002, "Clip A", kVideo);
    m.spec(248 + 2 * 3880, KELD_MATERIAL_KIND_FILE, 0x03000003, "Clip B", kVideo);
    return m;
}

inline Image controlImage(bool big)   // {7, 24, 0, 25.0}
{
    Image c(12, big);
    return c.u32(0, 7).u16(4, 24).u16(6, 0).f32(8, 25.0f);
}

/* ---- move states ---- */

constexpr CPT kOnAir = {21, 5, 7, 3, 0x00023456};

// Code 11, stamped, with its timeline player.
inline KELD_HAM_STATE stateOnAir()
{
    KELD_HAM_STATE s;
    KELDHAM_STATE_MAKE(&s, 0x0102ABCD, KELDHAM_STATE_ON_AIR, KELDHAM_TEXT_ON_AIR, &kOnAir);
    s.total.hours = 1;
    s.total.frameCount = 90000;
    s.playerId = 0x00000042;
    KELDHAM_PLAYER_NAME(s.moveId, s.playerName);
    return s;
}
inline Image stateOnAirImage(bool big)
{
    Image s(8200, big);
    s.cpt(0, 21, 5, 7, 3, 0x00023456).u32(8, 0x0102ABCD).u16(12, 11).cpd(16, 1, 0, 0, 0, 0, 90000);
    return s.u32(32, 0x42).pstr(36, "HAM #0102ABCD").pstr(100, "ON-Air");
}
// Code 1 (no stamp, though the clock is given) with the path's player.
inline KELD_HAM_STATE stateReady()
{
    KELD_HAM_STATE s;
    KELDHAM_STATE_MAKE(&s, 0x0102ABCD, KELDHAM_STATE_READY, "VTR 1, Router", &kOnAir);
    s.second = spec(KELD_MATERIAL_KIND_STORAGE, 0x01000001, "Tape 12", kVideo);
    s.pathPlayerId = 0x00C0FFEE;
    setName(s.pathPlayerName, "VTR 1");
    s.alias = 1;
    s.componentId = 0x777;
    s.sourceId1 = 0x101;
    s.sourceId2 = 0x202;
    return s;
}
inline Image stateReadyImage(bool big)
{
    Image s(8200, big);
    s.u32(8, 0x0102ABCD).u16(12, 1).pstr(100, "VTR 1, Router");
    s.spec(4236, KELD_MATERIAL_KIND_STORAGE, 0x01000001, "Tape 12", kVideo);
    return s.u32(8116, 0x00C0FFEE).pstr(8120, "VTR 1").u16(8184, 1).u32(8188, 0x777).u32(8192, 0x101).u32(8196, 0x202);
}

/* ---- container, link, AV monitor, setup ---- */

constexpr uint32_t kIngest = 0x69677374;   // 'igst'
constexpr int32_t kDay = 160000;
// Sub-code 4 from 23:30 for one hour: until 00:30 the next day.
inline Image scheduleImage(bool big)
{
    Image c(324, big);
    c.u32(0, 0x1234).u32(4, 0x5678).u32(8, kIngest).u32(12, 4);
    return c.cpt(44, 23, 30, 0, 0, kDay).cpt(52, 0, 30, 0, 0, kDay + 1);
}
inline Image linkImage(bool big)
{
    Image l(324, big);
    return l.u32(0, 0x31).u32(4, 0x32);
}

inline KELDHAM_AVMON avmon()
{
    KELDHAM_AVMON a{};
    a.videoPlayer = 0x11;
    a.streamPlayer = 0x12;
    a.prompterPlayer = 0x13;
    a.textPlayer = 0x14;
    a.clientId = 0x0A0B0C0D;
    setName(a.name, "Studio 2");
    setName(a.localIp, "10.1.2.3");
    a.playerPort = 8036;
    a.computerId = 0x00DEC0DE;
    a.destinationId = 0x21;
    a.videoComponent = 0x22;
    a.streamComponent = 0x23;
    a.prompterComponent = 0x24;
    a.textComponent = 0x80000025;
    return a;
}
inline Image avmonImage(bool big)
{
    Image a(176, big);
    a.u32(0, 0x11).u32(4, 0x12).u32(8, 0x13).u32(12, 0x14).u32(16, 0x0A0B0C0D).pstr(20, "Studio 2");
    a.pstr(84, "10.1.2.3").u16(148, 8036).u32(152, 0x00DEC0DE).u32(156, 0x21);
    return a.u32(160, 0x22).u32(164, 0x23).u32(168, 0x24).u32(172, 0x80000025);
}
inline Image setupImage(bool big)
{
    Image s(8, big);
    return s.u32(0, KELDHAM_SETUP_F_MOUNTED | KELDHAM_SETUP_F_POOLS).u16(4, 12);
}

/* ---- a 'mham' hook of this process ---- */

struct Sent {
    uint32_t code;
    std::vector<uint8_t> bytes;
};
inline std::vector<Sent> gSent;
inline std::vector<uint8_t> gAnswer;   // the reply's data to a move request
inline int32_t gAnswerForeign;
inline bool gAnswerMoves = true;       // false: no reply at all (the hook declines)

inline int32_t mhamHook(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gSent.push_back({code, p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>()});
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code == KELDHAM_MSG_MMOVE) {
        if (!gAnswerMoves) return 0;
        KELDACM_IMC_REPLY(m, KELDHAM_MSG_MMOVE, gAnswer.data(), uint32_t(gAnswer.size()), gAnswerForeign);
    } else {
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
    }
    return 1;
}

struct HamBus : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gSent.clear();
        gAnswer = {0x00, 0xAB, 0xCD, 0xEF};
        gAnswerForeign = 0;
        gAnswerMoves = true;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, mhamHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELDACM_IMC_RESET();
        gKELD_APPL_HARDWARE = {};
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // The one request sent since the last look, or a failure.
    static Sent only()
    {
        EXPECT_EQ(gSent.size(), 1u);
        Sent s = gSent.empty() ? Sent{} : gSent.back();
        gSent.clear();
        return s;
    }
};

inline std::vector<uint8_t> bytesOf(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}
// The first differing byte, or -1.
inline long firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size()) return long(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return long(i);
    return -1;
}

// What a request's reply routine heard: its calls, the last code (-1: the
// request came back) and data.
struct Answer {
    uint32_t code = 0, calls = 0;
    std::vector<uint8_t> data;
};
inline void keep(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *a = reinterpret_cast<Answer *>(refcon);
    a->code = code;
    a->calls++;
    a->data.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + (data ? size : 0));
}

}  // namespace ham_test
