/*
 * ioportset.cpp -- a GPI/GPO port's string table as a settings record:
 * named after the port, as its file is; entry 2(n-1) is field "upN" (sent
 * when channel n goes on), entry 2(n-1)+1 "downN".
 */
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/msgqueue.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "devices/ioport.h"

namespace {
// One record a port's name; the load and save of slot N read its name.
constexpr uint32_t kSlots = 8;
constexpr uint32_t kFieldCount = IOPORT_CHANNELS * 2;
// desc.name points at cname in the same slot, so a slot must stay where it is once its record is
// registered; the static array sees to that.
struct Slot {
    uint8_t name[IOPORT_NAME_MAX + 1];
    char cname[IOPORT_NAME_MAX + 1];
    CP_SETREC_DESC desc;
};
Slot sSlots[kSlots];
uint32_t sSlotCount;

// These strings own the characters that sFields points at. Both arrays have a fixed size, so the
// c_str() pointers stay valid after fields() has filled them.
std::array<std::string, kFieldCount> sFieldNames;
std::array<CP_SETREC_FIELD, kFieldCount> sFields;

// Builds the field list at the first call; a name in entry 0 marks it as built, and all slots
// share it.
const CP_SETREC_FIELD *fields()
{
    if (sFields[0].name) return sFields.data();
    for (uint32_t i = 0; i < kFieldCount; i++) {
        // Even entries are "up", odd ones "down": i = 0 gives "up1" at offset 0, i = 1 "down1" at
        // 64, i = 95 "down48" at 6080. The text limit is 63 because the first byte holds the
        // length.
        sFieldNames[i] = std::string(i % 2 ? "down" : "up") + std::to_string(i / 2 + 1);
        sFields[i] = {sFieldNames[i].c_str(), i * IOPORT_ENTRY_SIZE, CP_SETF_PSTR, IOPORT_ENTRY_SIZE, 0,
                      IOPORT_ENTRY_SIZE - 1, nullptr, 0, 0};
    }
    return sFields.data();
}

void emptyTable(uint8_t *rec) { memset(rec, 0, IOPORT_TABLE_SIZE); }

// The callback gets no slot or port name, so the slot number is compiled in: each N is a function
// of its own that finds its port in sSlots[N].
template <uint32_t N> int32_t slotLoad(const CP_FSSPEC *, std::vector<uint8_t> *bytes)
{
    bytes->assign(IOPORT_TABLE_SIZE, 0);
    return IOPORT_TABLE_READ(sSlots[N].name, bytes->data());
}

template <uint32_t N> int32_t slotSave(const CP_FSSPEC *, const std::vector<uint8_t> &bytes)
{
    // The table writer takes a whole table by pointer and gets no size, so any other length is
    // refused here.
    if (bytes.size() != IOPORT_TABLE_SIZE) return 0;
    return IOPORT_TABLE_WRITE(sSlots[N].name, bytes.data());
}

template <uint32_t... N> constexpr auto loads(std::integer_sequence<uint32_t, N...>)
{
    return std::array<int32_t (*)(const CP_FSSPEC *, std::vector<uint8_t> *), sizeof...(N)>{slotLoad<N>...};
}
template <uint32_t... N> constexpr auto saves(std::integer_sequence<uint32_t, N...>)
{
    return std::array<int32_t (*)(const CP_FSSPEC *, const std::vector<uint8_t> &), sizeof...(N)>{slotSave<N>...};
}
constexpr auto kLoads = loads(std::make_integer_sequence<uint32_t, kSlots>{});
constexpr auto kSaves = saves(std::make_integer_sequence<uint32_t, kSlots>{});
}  // namespace

int32_t IOPORT_SETREC_REGISTER(const uint8_t *name)
{
    // The length is checked first because both name copies go into fixed buffers of 34 bytes.
    if (!name || !name[0] || name[0] > IOPORT_NAME_MAX) return 0;
    for (uint32_t i = 0; i < sSlotCount; i++)
        if (STR_COMPARE(sSlots[i].name, name) == 0) return CP_SETREC_REGISTER(&sSlots[i].desc);
    if (sSlotCount == kSlots) {
        CP_CORE_ERRORC("Settings record not registered: too many ports with string tables", -108,
                       STR_TEXT(name).c_str());
        return 0;
    }
    Slot &s = sSlots[sSlotCount];
    STR_COPY(s.name, name);
    STR_P2C(name, s.cname);
    // sSlotCount is still this slot's index here and picks the matching callbacks, so it must not
    // be raised earlier.
    s.desc = CP_SETREC_DESC{
        .name = s.cname,
        .where = "",
        .size = IOPORT_TABLE_SIZE,
        .flags = 0,
        .fields = fields(),
        .fieldCount = kFieldCount,
        .defaults = emptyTable,
        .load = kLoads[sSlotCount],
        .save = kSaves[sSlotCount],
        .changed = nullptr,
    };
    // The slot stays taken even if the registration fails; a later call with the same name finds
    // it above and registers it again.
    sSlotCount++;
    return CP_SETREC_REGISTER(&s.desc);
}
