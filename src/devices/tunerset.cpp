/*
 * tunerset.cpp -- the receivers' settings for the settings command: the
 * stored form of TUNER_SETUP with its field rows (the hardware manager
 * keeps it in its device settings), and, per receiver, the records of its
 * files: "<name> Presets" and "<name> Bouquets" (lists of stored
 * TUNER_PARAMS) and "<name> SNMP" (the TT1100's community word).
 *
 * Stored TUNER_SETUP, TUNER_SETUP_STORED_SIZE bytes, big-endian:
 *   OFFSET SIZE DESCRIPTION
 *   0      32   name, length-prefixed
 *   32     4    type (TUNER_TYPE_*)
 *   36     456  CLS_ADR, stored form
 *   492    4    zero (the bouquets live in their own file)
 */
#include "devices/tunerset.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"

namespace {
constexpr int16_t kPrefsKind = 2;

const CP_SETREC_ENUM kTypeNames[] = {
    {"roverDsr", TUNER_TYPE_ROVER_DSR}, {"str601", TUNER_TYPE_STR601},   {"tt1100", TUNER_TYPE_TT1100},
    {"tdr6", TUNER_TYPE_TDR6},          {"alteia", TUNER_TYPE_ALTEIA},   {"newtec2197", TUNER_TYPE_NTC2197},
    {"ird2600", TUNER_TYPE_IRD2600},
};

#define TP_FIELD(name, member, type, size, lo, hi) \
    {name, offsetof(TUNER_PARAMS, member), type, size, lo, hi, nullptr, 0, 0}
const CP_SETREC_FIELD kParamFields[] = {
    TP_FIELD("fec", fec, CP_SETF_UINT, 2, 0, TUNER_FEC_MAX),
    TP_FIELD("inversion", inversion, CP_SETF_UINT, 2, 0, 1),
    TP_FIELD("fields", fields, CP_SETF_UINT, 4, 0, 0xFFFF),
    TP_FIELD("name", name, CP_SETF_PSTR, 26, 0, TUNER_NAME_MAX),
    TP_FIELD("modulation", modulation, CP_SETF_UINT, 2, 0, 3),
    TP_FIELD("lnbFrequency", lnbFrequency, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("service", service, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("symbolRate", symbolRate, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("lnbPower", lnbPower, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("frequency", frequency, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("filterWidth", filterWidth, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("lineStandard", lineStandard, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("filterValue", filterValue, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("strRate", strRate, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("deemphasis", deemphasis, CP_SETF_UINT, 4, 0, 0xFFFFFFFF),
    TP_FIELD("strFlag", strFlag, CP_SETF_UINT, 1, 0, 0xFF),
};
#undef TP_FIELD

const CP_SETREC_FIELD kSnmpFields[] = {
    {"community", offsetof(TUNER_SNMP_SETUP, community), CP_SETF_PSTR, 32, 0, 31, nullptr, 0, 0},
};

// One receiver's three records; slot N's load and save read its keys.
constexpr uint32_t kSlots = 8;
enum : uint32_t { kPresets, kBouquets, kSnmp, kRecords };
const char *const kSuffix[kRecords] = {" Presets", " Bouquets", " SNMP"};
struct Slot {
    uint8_t name[32];
    uint8_t key[kRecords][256];
    char cname[kRecords][256];
    CP_SETREC_DESC desc[kRecords];
};
Slot sSlots[kSlots];
uint32_t sSlotCount;

int32_t loadKey(const uint8_t *key, uint32_t unit, std::vector<uint8_t> *bytes, void (*defaults)(uint8_t *))
{
    void *whole = nullptr;
    const int32_t r = FT_PREFS_READ_EX(nullptr, 0, key, nullptr, kPrefsKind, &whole, nullptr);
    const uint32_t size = r && whole ? MEM_GET_SIZE_PTR(whole) : 0;
    bytes->clear();
    const bool whole_ = size && size % unit == 0;
    if (whole_) bytes->assign(static_cast<uint8_t *>(whole), static_cast<uint8_t *>(whole) + size);
    MEM_DISPOSE_PTR(&whole);
    if (!whole_ && defaults) {
        bytes->assign(unit, 0);
        defaults(bytes->data());
    }
    return whole_ ? 1 : 0;
}

void paramsDefaults(uint8_t *rec) { memset(rec, 0, TUNER_PARAMS_SIZE); }
void snmpDefaults(uint8_t *rec)
{
    TUNER_SNMP_SETUP s{};
    STR_C2P("private", s.community);
    memcpy(rec, &s, sizeof s);
}

template <uint32_t N, uint32_t R> int32_t slotLoad(const CP_FSSPEC *, std::vector<uint8_t> *bytes)
{
    if (R == kSnmp) return loadKey(sSlots[N].key[R], TUNER_SNMP_SETUP_SIZE, bytes, snmpDefaults);
    return loadKey(sSlots[N].key[R], TUNER_PARAMS_SIZE, bytes, nullptr);
}
template <uint32_t N, uint32_t R> int32_t slotSave(const CP_FSSPEC *, const std::vector<uint8_t> &bytes)
{
    return FT_PREFS_WRITE(bytes.data(), bytes.size(), sSlots[N].key[R], nullptr, kPrefsKind, nullptr) ? 1 : 0;
}

template <uint32_t R, uint32_t... N> constexpr auto loads(std::integer_sequence<uint32_t, N...>)
{
    return std::array<int32_t (*)(const CP_FSSPEC *, std::vector<uint8_t> *), sizeof...(N)>{slotLoad<N, R>...};
}
template <uint32_t R, uint32_t... N> constexpr auto saves(std::integer_sequence<uint32_t, N...>)
{
    return std::array<int32_t (*)(const CP_FSSPEC *, const std::vector<uint8_t> &), sizeof...(N)>{slotSave<N, R>...};
}
constexpr auto kSeq = std::make_integer_sequence<uint32_t, kSlots>{};
const std::array<decltype(loads<0>(kSeq)), kRecords> kLoads = {loads<kPresets>(kSeq), loads<kBouquets>(kSeq),
                                                               loads<kSnmp>(kSeq)};
const std::array<decltype(saves<0>(kSeq)), kRecords> kSaves = {saves<kPresets>(kSeq), saves<kBouquets>(kSeq),
                                                               saves<kSnmp>(kSeq)};
}  // namespace

const CP_SETREC_FIELD gcTUNER_SETUP_FIELDS[] = {
    {"name", 0, CP_SETF_PSTR, 32, 0, 31, nullptr, 0, 0},
    {"type", 32, CP_SETF_ENUM, 4, 0, 0, kTypeNames, uint32_t(std::size(kTypeNames)), 0},
    CLS_ADR_FIELDS("address", 36),
    CLS_ADR_SERIAL_PORT_FIELD("addressSerialPort", 36),
};
const uint32_t gcTUNER_SETUP_FIELD_COUNT = uint32_t(std::size(gcTUNER_SETUP_FIELDS));

void TUNER_SETUP_TO_STORED(const TUNER_SETUP *s, uint8_t out[TUNER_SETUP_STORED_SIZE])
{
    memset(out, 0, TUNER_SETUP_STORED_SIZE);
    if (!s) return;
    memcpy(out, s->name, sizeof s->name);
    CORE_PUT_BE32(out + 32, s->type);
    CLS_ADR_TO_STORED(&s->address, out + 36);
}

void TUNER_SETUP_FROM_STORED(const uint8_t in[TUNER_SETUP_STORED_SIZE], TUNER_SETUP *s)
{
    if (!s) return;
    *s = TUNER_SETUP{};
    memcpy(s->name, in, sizeof s->name);
    if (s->name[0] > sizeof s->name - 1) s->name[0] = sizeof s->name - 1;
    s->type = CORE_GET_BE32(in + 32);
    CLS_ADR_FROM_STORED(in + 36, &s->address);
}

int32_t TUNER_SETREC_REGISTER(const uint8_t *name)
{
    if (!name || !name[0] || name[0] > 31) return 0;
    Slot *slot = nullptr;
    for (uint32_t i = 0; i < sSlotCount; i++)
        if (STR_COMPARE(sSlots[i].name, name) == 0) slot = &sSlots[i];
    if (!slot) {
        if (sSlotCount == kSlots) {
            CP_CORE_ERRORC("Settings records not registered: too many receivers", -108, STR_TEXT(name).c_str());
            return 0;
        }
        const uint32_t n = sSlotCount++;
        slot = &sSlots[n];
        STR_COPY(slot->name, name);
        for (uint32_t r = 0; r < kRecords; r++) {
            STR_SET_TEXT(slot->key[r], STR_TEXT(name) + kSuffix[r], 255);
            STR_P2C(slot->key[r], slot->cname[r]);
            const bool snmp = r == kSnmp;
            slot->desc[r] = CP_SETREC_DESC{
                .name = slot->cname[r],
                .where = "",
                .size = snmp ? TUNER_SNMP_SETUP_SIZE : TUNER_PARAMS_SIZE,
                .flags = snmp ? 0u : uint32_t(CP_SETREC_F_LIST),
                .fields = snmp ? kSnmpFields : kParamFields,
                .fieldCount = snmp ? uint32_t(std::size(kSnmpFields)) : uint32_t(std::size(kParamFields)),
                .defaults = snmp ? snmpDefaults : paramsDefaults,
                .load = kLoads[r][n],
                .save = kSaves[r][n],
                .changed = nullptr,
            };
        }
    }
    int32_t ok = 1;
    for (uint32_t r = 0; r < kRecords; r++)
        if (!CP_SETREC_FIND(slot->desc[r].name) && !CP_SETREC_REGISTER(&slot->desc[r])) ok = 0;
    return ok;
}
