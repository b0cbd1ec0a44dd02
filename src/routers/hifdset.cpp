/*
 * hifdset.cpp -- the control surfaces' preference files as settings
 * records: "HIFD Links 2.0", "HIFD Properties" and "HIFD Externals" (each
 * panel record with its GPI/GPO port's settings, or a camera panel's line
 * and a console's address, options and name), lists of their stored
 * entries. The port's and the panel's fields share the record's bytes:
 * the record's kind says which ones it holds.
 */
#include <cstddef>
#include <cstring>

#include "comm/address.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "routers/hifd.h"

namespace {
constexpr int16_t kPrefsFolder = 2, kSettingsFolder = 10;   // as the layer reads them
// The port's settings follow the u16 kind and 2 more bytes; within them the address comes after a
// 34-byte name and a 2-byte port kind, so kAdr is 4 + 34 + 2 = 40.
constexpr uint32_t kPort = 4;                               // the port's settings in a panel record
constexpr uint32_t kAdr = kPort + 36;

// Returns 0 with `bytes` empty when the file cannot be read, and 1 otherwise, even when no whole
// entry is left.
int32_t loadList(const char *name, int16_t folder, uint32_t size, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    uint8_t key[64];
    STR_C2P(name, key);
    void *whole = nullptr;
    if (!FT_PREFS_READ(nullptr, 0, key, nullptr, folder, &whole, nullptr) || !whole) {
        MEM_DISPOSE_PTR(&whole);
        return 0;
    }
    // The division drops a cut tail: 50 bytes of 24-byte links give 50 / 24 * 24 = 48, two
    // entries. Later code can then step by `size` without a partial entry at the end.
    const uint32_t n = MEM_GET_SIZE_PTR(whole) / size * size;   // whole entries only
    bytes->assign(static_cast<uint8_t *>(whole), static_cast<uint8_t *>(whole) + n);
    MEM_DISPOSE_PTR(&whole);
    return 1;
}

int32_t saveList(const char *name, int16_t folder, const std::vector<uint8_t> &bytes)
{
    uint8_t key[64];
    STR_C2P(name, key);
    return FT_PREFS_WRITE(bytes.data(), bytes.size(), key, nullptr, folder, nullptr) ? 1 : 0;
}

// Limits are 64 bits wide so that the largest u32 and the smallest i32 both fit one type.
constexpr int64_t kU32 = 0xFFFFFFFFll, kI32Min = -2147483648ll, kI32Max = 2147483647ll;

const CP_SETREC_FIELD kLinkFields[] = {
    {"key", 0, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"control", 4, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"modifier1", 8, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"modifier2", 12, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"modifier3", 16, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"active", 20, CP_SETF_UINT, 4, 0, 1, nullptr, 0, 0},
};

// The flags limit 63 is the sum of the six HIFD_PF_* bits (1 to 32), so a new flag needs a higher
// limit here. The reserved bytes from offset 20 on have no field.
const CP_SETREC_FIELD kPropertyFields[] = {
    {"control", 0, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"realMin", 4, CP_SETF_INT, 4, kI32Min, kI32Max, nullptr, 0, 0},
    {"realMax", 8, CP_SETF_INT, 4, kI32Min, kI32Max, nullptr, 0, 0},
    {"deadZone", 12, CP_SETF_INT, 4, 0, kI32Max, nullptr, 0, 0},
    {"flags", 16, CP_SETF_UINT, 4, 0, 63, nullptr, 0, 0},
};

// `n` counts from 1. Each name takes 33 bytes, a length byte and 32 characters: port.out1 starts
// at 496, port.out8 at 727 and ends at 760, where port.board begins.
#define HIFD_OUT_NAME(n) {"port.out" #n, kPort + 492 + 33 * ((n) - 1), CP_SETF_PSTR, 33, 0, 32, nullptr, 0, 0}
#define HIFD_INVERT(n) {"port.invert" #n, kPort + 764 + (n) - 1, CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0}
// The kind must stay at offset 0, because externalChanged recognises it by that offset.
const CP_SETREC_FIELD kExternalFields[] = {
    {"kind", 0, CP_SETF_UINT, 2, 0, 8, nullptr, 0, 0},
    {"port.name", kPort, CP_SETF_PSTR, 34, 0, 33, nullptr, 0, 0},
    {"port.kind", kPort + 34, CP_SETF_INT, 2, 0, 10, nullptr, 0, 0},
    CLS_ADR_FIELDS("port.adr", kAdr),
    {"port.adrSerialPort", kAdr + uint32_t(offsetof(CLS_ADR, serialPort)), CP_SETF_PSTR, 33, 0, 32, nullptr, 0, 0},
    HIFD_OUT_NAME(1), HIFD_OUT_NAME(2), HIFD_OUT_NAME(3), HIFD_OUT_NAME(4),
    HIFD_OUT_NAME(5), HIFD_OUT_NAME(6), HIFD_OUT_NAME(7), HIFD_OUT_NAME(8),
    {"port.board", kPort + 756, CP_SETF_INT, 2, 0, 7, nullptr, 0, 0},
    {"port.outputMask", kPort + 758, CP_SETF_UINT, 4, 0, 63, nullptr, 0, 0},
    {"port.debounce", kPort + 762, CP_SETF_INT, 2, 0, 100, nullptr, 0, 0},
    HIFD_INVERT(1), HIFD_INVERT(2), HIFD_INVERT(3), HIFD_INVERT(4), HIFD_INVERT(5), HIFD_INVERT(6),
    // Kinds 4, 5 and 8: the panel's line; kind 4 also the console's address, options and name.
    CLS_ADR_FIELDS("panel.adr", HIFD_PANEL_ADR),
    CLS_ADR_SERIAL_PORT_FIELD("panel.adrSerialPort", HIFD_PANEL_ADR),
    {"console.address", HIFD_PANEL_CONSOLE_ADDRESS, CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0},
    {"console.options", HIFD_PANEL_CONSOLE_OPTIONS, CP_SETF_UINT, 4, 0, kU32, nullptr, 0, 0},
    {"console.name", HIFD_PANEL_CONSOLE_NAME, CP_SETF_PSTR, 64, 0, 63, nullptr, 0, 0},
};
#undef HIFD_OUT_NAME
#undef HIFD_INVERT

// A new panel is a GPI/GPO port with the port's defaults.
void externalDefaults(uint8_t *rec)
{
    // Clearing first gives the bytes the port's settings do not fill a fixed value, which the
    // comparison in panelDefaults relies on.
    memset(rec, 0, HIFD_PANEL_RECORD_SIZE);
    // The kind is a big-endian u16 whose high byte is already 0, so the low byte alone stores 6.
    rec[1] = uint8_t(HIFD_D_GPIO);
    IOPORT_SETUP s;
    IOPORT_DEFAULT_PREFS(&s);
    IOPORT_SETUP_TO_STORED(&s, rec + kPort);
}

struct ListFile {
    const char *name;
    int16_t folder;
    uint32_t size;
};
// The position is the template argument F of the functions below, and HIFD_SETREC_PORT_TABLES uses
// entry 2 directly, so a reordering must be carried through to both.
constexpr ListFile kFiles[] = {
    {"HIFD Links 2.0", kPrefsFolder, HIFD_LINK_SIZE},
    {"HIFD Properties", kPrefsFolder, HIFD_PROPERTIES_SIZE},
    {"HIFD Externals", kSettingsFolder, HIFD_PANEL_RECORD_SIZE},
};

// The descriptor holds plain function pointers with no room for a context, so the file is chosen
// at compile time, one instance for each F.
template <int F>
int32_t loadOf(const CP_FSSPEC *, std::vector<uint8_t> *bytes)
{
    return loadList(kFiles[F].name, kFiles[F].folder, kFiles[F].size, bytes);
}
template <int F>
int32_t saveOf(const CP_FSSPEC *, const std::vector<uint8_t> &bytes)
{
    return saveList(kFiles[F].name, kFiles[F].folder, bytes);
}
// In a zeroed properties entry, a real minimum and maximum of 0 stand for the device's own range.
template <int F>
void zeros(uint8_t *rec)
{
    memset(rec, 0, kFiles[F].size);
}

// N is deduced from the field table, so the count follows the array; name, size, load and save all
// come from the same F and cannot disagree.
template <int F, size_t N>
constexpr CP_SETREC_DESC listDesc(const CP_SETREC_FIELD (&fields)[N], void (*defaults)(uint8_t *),
                                  CP_SETREC_CHANGED changed)
{
    return {
        .name = kFiles[F].name,
        .where = "",
        .size = kFiles[F].size,
        .flags = CP_SETREC_F_LIST,
        .fields = fields,
        .fieldCount = uint32_t(N),
        .defaults = defaults,
        .load = loadOf<F>,
        .save = saveOf<F>,
        .changed = changed,
    };
}

// A record that becomes a camera panel's while it still holds the port's
// defaults starts from an empty address (a console: address 1, console mode).
void panelDefaults(uint8_t *rec)
{
    uint8_t port[HIFD_PANEL_RECORD_SIZE];
    externalDefaults(port);
    // Comparison starts after the kind, which has already changed by now. One differing byte means
    // the record holds settings of its own, and they are kept.
    if (memcmp(rec + kPort, port + kPort, HIFD_PANEL_RECORD_SIZE - kPort) != 0) return;
    memset(rec + kPort, 0, HIFD_PANEL_RECORD_SIZE - kPort);
    // The address is written in its initialised stored form instead of being left as the zeros
    // from the line above.
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    CLS_ADR_TO_STORED(&a, rec + HIFD_PANEL_ADR);
    if (CORE_GET_BE16(rec) == HIFD_D_CONSOLE) {
        rec[HIFD_PANEL_CONSOLE_ADDRESS] = 1;
        CORE_PUT_BE32(rec + HIFD_PANEL_CONSOLE_OPTIONS, 1);
    }
}

void externalChanged(uint8_t *rec, const CP_SETREC_FIELD *f)
{
    const uint16_t kind = CORE_GET_BE16(rec);
    // The reset comes before the address calls below, so they work on the panel's bytes and not on
    // the port's defaults. A null `f` or a change to another field resets nothing.
    if (f && f->offset == 0 && (kind == HIFD_D_CONSOLE || kind == HIFD_D_RMC || kind == HIFD_D_BCS)) panelDefaults(rec);
    CLS_ADR_STORED_FIELD_CHANGED(rec, kAdr, f);
    CLS_ADR_STORED_FIELD_CHANGED(rec, HIFD_PANEL_ADR, f);
}

const CP_SETREC_DESC kLinks = listDesc<0>(kLinkFields, zeros<0>, nullptr);
const CP_SETREC_DESC kProperties = listDesc<1>(kPropertyFields, zeros<1>, nullptr);
const CP_SETREC_DESC kExternals = listDesc<2>(kExternalFields, externalDefaults, externalChanged);
}  // namespace

// Works from the stored file and not from gHIFD, so the layer need not have started. A missing
// file gives 0.
uint32_t HIFD_SETREC_PORT_TABLES(void)
{
    std::vector<uint8_t> all;
    if (!loadList(kFiles[2].name, kFiles[2].folder, kFiles[2].size, &all)) return 0;
    uint32_t n = 0;
    for (size_t at = 0; at + HIFD_PANEL_RECORD_SIZE <= all.size(); at += HIFD_PANEL_RECORD_SIZE) {
        const uint8_t *rec = all.data() + at;
        // Only kind 6 has a port's settings at kPort; in kinds 4, 5 and 8 the same bytes are the
        // panel's address and must not be decoded as a port.
        if (CORE_GET_BE16(rec) != HIFD_D_GPIO) continue;
        IOPORT_SETUP s;
        IOPORT_SETUP_FROM_STORED(rec + kPort, &s);
        // A port counts only when it is a string device and its registration reports success.
        if (s.kind == IOPORT_K_STRINGS && IOPORT_SETREC_REGISTER(s.name)) n++;
    }
    return n;
}

// Registration gets pointers, which stay valid because the three descriptors have static storage.
void HIFD_SETRECS_REGISTER(void)
{
    CP_SETREC_REGISTER(&kLinks);
    CP_SETREC_REGISTER(&kProperties);
    CP_SETREC_REGISTER(&kExternals);
}
