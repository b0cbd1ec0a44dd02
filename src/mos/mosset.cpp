/*
 * mosset.cpp -- the newsroom driver's settings and NCS list (mosset.h):
 * defaults, the two preference files and the list's add and remove.
 *
 * Records are kept in host order in memory and turned big-endian on a
 * copy for the file. The NCS list is its own memory block; the record's
 * slot for it is written 0 and replaced at load.
 */
#include "mos/mosset.h"

#include <cstring>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "mos/mosdrv.h"

namespace {

const uint8_t kSettingsKey[] = "\x0cMOS Settings";
const uint8_t kListKey[] = "\x0cMOS NCS List";
constexpr char kLogName[] = "MOS log file.txt";
constexpr uint32_t kReplyTimeout = 30, kHeartbeat = 15;

// On a little-endian host this reverses the bytes and on a big-endian one it changes nothing, so a
// second call restores the value and the same code serves both directions.
template <class T> void swapField(T *field)
{
    T v;
    std::memcpy(&v, field, sizeof v);   // fields of packed records may lie unaligned
    v = CORE_BE(v);
    std::memcpy(field, &v, sizeof v);
}

// Only the two numeric members need turning; the name is a length-prefixed byte string and has no
// byte order.
void swapSpec(CP_FSSPEC *spec)
{
    swapField(&spec->vRefNum);
    swapField(&spec->parID);
}

// The port field is signed 16-bit, so a port above 32767 is held as a negative number with the
// same bits: 40000 would be stored as -25536.
void initListener(CLS_SERVER_SETTINGS *s, uint16_t port)
{
    std::memset(s, 0, sizeof *s);
    s->transports = MOS_TRANSPORT_TCP;
    s->tcpPipes = MOS_PRE_OPENED_PIPES;
    s->tcpPort = int16_t(port);
}

void swapEntry(MOS_NCS_ENTRY *e)
{
    CLS_ADR_SWIXEL(&e->lower);
    CLS_ADR_SWIXEL(&e->upper);
}

}   // namespace

// Fills the record in host order. Clearing it first turns off each switch not set below and leaves
// no stray bytes to be written to the file.
void _MOS_PREFS_DEFAULTS(MOS_SETTINGS *s)
{
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    initListener(&s->lower, MOS_LOWER_PORT);
    initListener(&s->upper, MOS_UPPER_PORT);
    s->replyTimeout = kReplyTimeout;
    s->heartbeatInterval = kHeartbeat;
    s->heartbeatsOn = 1;
    s->loggingOn = 1;
    s->logPerConnection = 1;
    // The whole home folder spec is copied, its name included, so the log file's name must be set
    // after it.
    if (const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) s->logFile = *home;
    STR_C2P(kLogName, s->logFile.name);
    s->newLogPeriod = MOS_LOG_PERIOD_MIN;
    // The replacement character is a length-prefixed text of one character: length 1, then the
    // character.
    s->replacement[0] = 1;
    s->replacement[1] = '-';
}

// Turns the record from host to stored order or back, as its own inverse, so the caller must know
// which order it holds. A new member wider than one byte has to be added here, or it will be
// misread on a little-endian host. Single-byte switches and texts need nothing.
void _MOS_PREFS_SWIXEL(MOS_SETTINGS *s)
{
    if (!s) return;
    CLS_SERVER_SETTINGS_SWIXEL(&s->lower);
    CLS_SERVER_SETTINGS_SWIXEL(&s->upper);
    swapField(&s->ncsCount);
    swapField(&s->replyTimeout);
    swapField(&s->heartbeatInterval);
    swapSpec(&s->logFile);
    swapField(&s->newLogPeriod);
    swapField(&s->listSlot);
}

// Lays the defaults down in stored order before reading, so bytes the read does not fill already
// hold defaults in the file's byte order. The result is in stored order too; callers that want
// numbers must swap it. Returns 1 when something was read.
int32_t MOS_SETTINGS_READ(MOS_SETTINGS *stored, const CP_FSSPEC *folder)
{
    _MOS_PREFS_DEFAULTS(stored);
    _MOS_PREFS_SWIXEL(stored);
    return FT_PREFS_READ(stored, sizeof *stored, kSettingsKey, nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

// Replaces the driver's settings and list. The return value of the settings read is not needed,
// because defaults were laid down first. On each way out the count is either 0 or matches a list
// in memory.
void MOS_PREFS_LOAD(void)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return;
    // The old list goes first, as a reload would otherwise lose the only pointer to it.
    MEM_DISPOSE_PTR(&d->ncs);
    MOS_SETTINGS *s = &d->settings;
    MOS_SETTINGS_READ(s, nullptr);
    _MOS_PREFS_SWIXEL(s);
    s->listSlot = 0;
    s->mosID[sizeof s->mosID - 1] = 0;   // a file's id stays terminated, 128 characters at most
    s->mosID[MOS_ID_MAX] = 0;
    // The field has two bytes, the length and one character, so a larger length from the file
    // would lead readers past it.
    if (s->replacement[0] > 1) s->replacement[0] = 1;
    if (s->ncsCount == 0) return;

    const uint32_t size = uint32_t(s->ncsCount) * MOS_NCS_ENTRY_SIZE;
    d->ncs = static_cast<MOS_NCS_ENTRY *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d->ncs) {
        CP_CORE_ERRORC("Newsroom driver: out of memory for the NCS list", -108, "MOS NCS List");
        s->ncsCount = 0;
        return;
    }
    void *whole = nullptr;
    // Asks for one byte more than expected, so a longer file shows up as a size mismatch instead
    // of being cut to a fitting size.
    const int32_t r = FT_PREFS_READ(nullptr, size + 1, kListKey, nullptr, 0, &whole, nullptr);
    if (r > 0 && whole && MEM_GET_SIZE_PTR(whole) == size) {
        std::memcpy(d->ncs, whole, size);
        // The addresses are turned to host order, and an id length above the capacity is cut so
        // that later copies stay inside the field.
        for (uint32_t i = 0; i < s->ncsCount; i++) {
            swapEntry(&d->ncs[i]);
            if (d->ncs[i].ncsID[0] > MOS_ID_MAX) d->ncs[i].ncsID[0] = MOS_ID_MAX;
        }
    } else {
        // A list of the wrong size is dropped whole, and the count is set to 0 so that nothing
        // indexes a missing block.
        char info[64];
        snprintf(info, sizeof info, "%u entries wanted, %u bytes read", unsigned(s->ncsCount),
                 unsigned(whole ? MEM_GET_SIZE_PTR(whole) : 0));
        CP_CORE_MESSAGEC("Newsroom driver: the NCS list does not match the settings and is left out", -1, info,
                         "MOS NCS List", 0, 0);
        MEM_DISPOSE_PTR(&d->ncs);
        s->ncsCount = 0;
    }
    MEM_DISPOSE_PTR(&whole);
}

// Swaps copies only, so the live settings and list stay in host order and usable. The list is
// written after the settings and only if that write succeeded. With no entries the list file is
// left alone; MOS_PREFS_LOAD does not open it when the count is 0.
int32_t MOS_PREFS_SAVE(void)
{
    MOS_DRIVER *d = gMOS;
    if (!d) return 0;
    if (d->settings.replacement[0] == 0) {   // an emptied replacement character is "-"
        d->settings.replacement[0] = 1;
        d->settings.replacement[1] = '-';
    }
    MOS_SETTINGS stored = d->settings;
    stored.listSlot = 0;
    _MOS_PREFS_SWIXEL(&stored);
    int32_t r = FT_PREFS_WRITE(&stored, sizeof stored, kSettingsKey, nullptr, 0, nullptr);
    if (r && d->settings.ncsCount && d->ncs) {
        const uint32_t size = uint32_t(d->settings.ncsCount) * MOS_NCS_ENTRY_SIZE;
        auto *copy = static_cast<MOS_NCS_ENTRY *>(MEM_COPY_MEM(d->ncs, size, MEM_F_ALLOC));
        if (!copy) {
            CP_CORE_ERRORC("Newsroom driver: out of memory for the NCS list", -108, "MOS NCS List");
            return 0;
        }
        for (uint32_t i = 0; i < d->settings.ncsCount; i++) swapEntry(&copy[i]);
        r = FT_PREFS_WRITE(copy, size, kListKey, nullptr, 0, nullptr);
        MEM_DISPOSE_PTR(&copy);
    }
    if (!r) CP_CORE_ERRORC("Newsroom driver: the settings were not saved", -1, "MOS Settings");
    return r;
}

// Points into the live settings, not to a copy, so a later change of the settings shows through
// it.
const char *_MOS_PREFS_GET_MOS_ID(void) { return gMOS ? gMOS->settings.mosID : ""; }

// Never null: without a driver or list it gives a static empty text. Otherwise it points into the
// list block, so copy the text before an entry is added or removed.
const uint8_t *_MOS_PREFS_GET_FIRST_NCS_ID(void)
{
    static const uint8_t kEmpty[1] = {0};
    MOS_DRIVER *d = gMOS;
    return d && d->settings.ncsCount && d->ncs ? d->ncs[0].ncsID : kEmpty;
}

void _MOS_PREFS_NCS_LIST_INIT_CONNECTION(CLS_ADR *address, int32_t upper)
{
    if (!address) return;
    std::memset(address, 0, sizeof *address);
    address->port = int16_t(upper ? MOS_UPPER_PORT : MOS_LOWER_PORT);
    address->kind = uint16_t(MOS_TRANSPORT_TCP);
}

// Grows the list by one entry with default addresses. The count is raised last, so a failed
// allocation leaves the list as it was; a full list of 65535 is refused because the count is 16
// bits wide. An id longer than the field is cut.
int32_t _MOS_PREFS_NCS_LIST_ITEM_ADD(MOS_DRIVER *driver, const uint8_t *ncsID)
{
    if (!driver || !ncsID || driver->settings.ncsCount == UINT16_MAX) return 0;
    const uint32_t n = driver->settings.ncsCount;
    const uint32_t size = (n + 1) * MOS_NCS_ENTRY_SIZE;
    if (!driver->ncs) {
        driver->ncs = static_cast<MOS_NCS_ENTRY *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!driver->ncs) return 0;
    } else if (!MEM_SET_SIZE_PTR(&driver->ncs, size)) {
        return 0;
    }
    MOS_NCS_ENTRY *e = &driver->ncs[n];
    std::memset(e, 0, sizeof *e);
    const uint32_t len = ncsID[0] < MOS_ID_MAX ? ncsID[0] : MOS_ID_MAX;
    std::memcpy(e->ncsID + 1, ncsID + 1, len);
    e->ncsID[0] = uint8_t(len);
    _MOS_PREFS_NCS_LIST_INIT_CONNECTION(&e->lower, 0);
    _MOS_PREFS_NCS_LIST_INIT_CONNECTION(&e->upper, 1);
    driver->settings.ncsCount = uint16_t(n + 1);
    return 1;
}

// Closes the gap by moving the later entries down: removing index 1 of 4 moves 4 - 1 - 1 = 2
// entries, and removing the last moves none. Removing the only entry frees the block, and ITEM_ADD
// then starts a new one.
void _MOS_PREFS_NCS_LIST_ITEM_REMOVE(MOS_DRIVER *driver, uint32_t index)
{
    if (!driver || !driver->ncs || index >= driver->settings.ncsCount) return;
    const uint32_t n = driver->settings.ncsCount;
    std::memmove(&driver->ncs[index], &driver->ncs[index + 1], (n - index - 1) * sizeof(MOS_NCS_ENTRY));
    driver->settings.ncsCount = uint16_t(n - 1);
    if (n == 1) MEM_DISPOSE_PTR(&driver->ncs);
    else MEM_SET_SIZE_PTR(&driver->ncs, (n - 1) * MOS_NCS_ENTRY_SIZE);
}

/* ---- the field tables ------------------------------------------------------------------ */

namespace {

// Describes the record by offset, kind, size and permitted range. The NCS count, the list slot and
// the log file spec have no row here, so they cannot be set through this table.
const CP_SETREC_FIELD kSettingsFields[] = {
    {"mosID", offsetof(MOS_SETTINGS, mosID), CP_SETF_CSTR, sizeof(MOS_SETTINGS::mosID), 0, MOS_ID_MAX, nullptr, 0, 0},
    CLS_SERVER_SETTINGS_FIELDS("lower", offsetof(MOS_SETTINGS, lower)),
    CLS_SERVER_SETTINGS_FIELDS("upper", offsetof(MOS_SETTINGS, upper)),
    {"replyTimeout", offsetof(MOS_SETTINGS, replyTimeout), CP_SETF_UINT, 4, 1, 3600, nullptr, 0, 0},
    {"heartbeatInterval", offsetof(MOS_SETTINGS, heartbeatInterval), CP_SETF_UINT, 4, 1, 3600, nullptr, 0, 0},
    {"heartbeatsOn", offsetof(MOS_SETTINGS, heartbeatsOn), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"loggingOn", offsetof(MOS_SETTINGS, loggingOn), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"heartbeatsNotLogged", offsetof(MOS_SETTINGS, heartbeatsNotLogged), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"logPerConnection", offsetof(MOS_SETTINGS, logPerConnection), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"oldStyleReqAll", offsetof(MOS_SETTINGS, oldStyleReqAll), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"emptyObjIds", offsetof(MOS_SETTINGS, emptyObjIds), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"subItems", offsetof(MOS_SETTINGS, subItems), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"extensions", offsetof(MOS_SETTINGS, extensions), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"newLogFiles", offsetof(MOS_SETTINGS, newLogFiles), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"newLogPeriod", offsetof(MOS_SETTINGS, newLogPeriod), CP_SETF_UINT, 2, MOS_LOG_PERIOD_MIN, MOS_LOG_PERIOD_MAX,
     nullptr, 0, 0},
    {"verboseLog", offsetof(MOS_SETTINGS, verboseLog), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"replaceUnconvertible", offsetof(MOS_SETTINGS, replaceUnconvertible), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"replacement", offsetof(MOS_SETTINGS, replacement), CP_SETF_PSTR, 2, 0, 1, nullptr, 0, 0},
    {"detailLog", offsetof(MOS_SETTINGS, detailLog), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"messageID", offsetof(MOS_SETTINGS, messageID), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"utc", offsetof(MOS_SETTINGS, utc), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"jobStatusLog", offsetof(MOS_SETTINGS, jobStatusLog), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
};

// Offsets are within one entry; the list is a plain run of such records.
const CP_SETREC_FIELD kEntryFields[] = {
    {"ncsID", offsetof(MOS_NCS_ENTRY, ncsID), CP_SETF_PSTR, sizeof(MOS_NCS_ENTRY::ncsID), 0, MOS_ID_MAX, nullptr, 0, 0},
    // an NCS on another host opens the driver's listeners beyond loopback
    CLS_ADR_FIELDS_FLAGGED("lower", offsetof(MOS_NCS_ENTRY, lower), CP_SETF_F_OPENS),
    CLS_ADR_FIELDS_FLAGGED("upper", offsetof(MOS_NCS_ENTRY, upper), CP_SETF_F_OPENS),
};

// Builds each address in host order in a local and converts it, because the record handed in holds
// stored order.
void entryDefaults(uint8_t *rec)
{
    std::memset(rec, 0, MOS_NCS_ENTRY_SIZE);
    CLS_ADR a;
    _MOS_PREFS_NCS_LIST_INIT_CONNECTION(&a, 0);
    CLS_ADR_TO_STORED(&a, rec + offsetof(MOS_NCS_ENTRY, lower));
    _MOS_PREFS_NCS_LIST_INIT_CONNECTION(&a, 1);
    CLS_ADR_TO_STORED(&a, rec + offsetof(MOS_NCS_ENTRY, upper));
}

// The stored list: exactly the settings' count of entries, or none.
int32_t listLoad(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    MOS_SETTINGS s;
    if (!MOS_SETTINGS_READ(&s, settings)) return 0;
    // MOS_SETTINGS_READ leaves the record in stored order, so the count is read as big-endian
    // bytes: 00 03 means 3 entries.
    const uint32_t count = CORE_GET_BE16(reinterpret_cast<const uint8_t *>(&s.ncsCount));
    if (!count) return 0;
    void *whole = nullptr;
    const uint32_t size = count * MOS_NCS_ENTRY_SIZE;
    const int32_t r = FT_PREFS_READ(nullptr, size + 1, kListKey, nullptr, 0, &whole, settings);
    if (r > 0 && whole && MEM_GET_SIZE_PTR(whole) == size) {
        const auto *p = static_cast<const uint8_t *>(whole);
        bytes->assign(p, p + size);
    }
    MEM_DISPOSE_PTR(&whole);
    // A missing list and one of the wrong size both give 0 with no bytes.
    return bytes->empty() ? 0 : 1;
}

// The list, then its count in the settings (the list first: a count never
// names more entries than the file holds).
int32_t listSave(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes)
{
    // The count field is 16 bits, so more than 65535 entries are refused before anything is
    // written.
    if (bytes.size() / MOS_NCS_ENTRY_SIZE > UINT16_MAX) return 0;
    MOS_SETTINGS s;
    // The rest of the settings is read so it can be written back unchanged around the new count.
    // Without a settings file the defaults take its place.
    MOS_SETTINGS_READ(&s, settings);
    const uint16_t count = uint16_t(bytes.size() / MOS_NCS_ENTRY_SIZE);
    // The result of writing the empty list is not checked: the count of 0 written next is enough
    // to make both loaders skip the list.
    if (bytes.empty()) {
        FT_PREFS_WRITE(nullptr, 0, kListKey, nullptr, 0, settings);
    } else if (!FT_PREFS_WRITE(bytes.data(), bytes.size(), kListKey, nullptr, 0, settings)) {
        return 0;
    }
    CORE_PUT_BE16(reinterpret_cast<uint8_t *>(&s.ncsCount), count);
    return FT_PREFS_WRITE(&s, sizeof s, kSettingsKey, nullptr, 0, settings) ? 1 : 0;
}

}  // namespace

const CP_SETREC_DESC gcMOS_SETTINGS_SETREC = {
    .name = "MOS Settings",
    .where = "",
    .size = MOS_SETTINGS_SIZE,
    .flags = 0,
    .fields = kSettingsFields,
    .fieldCount = sizeof kSettingsFields / sizeof kSettingsFields[0],
    .defaults =
        [](uint8_t *rec) {
            // The defaults are made in host order and swapped, since records pass through this
            // descriptor in stored order.
            auto *s = reinterpret_cast<MOS_SETTINGS *>(rec);
            _MOS_PREFS_DEFAULTS(s);
            _MOS_PREFS_SWIXEL(s);
        },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            // The buffer must have the full record size before the read writes into it as a
            // MOS_SETTINGS.
            bytes->assign(MOS_SETTINGS_SIZE, 0);
            return MOS_SETTINGS_READ(reinterpret_cast<MOS_SETTINGS *>(bytes->data()), settings);
        },
    // The count of the NCS list is the list's: kept as the file has it.
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        // Both records are in stored order, so the count is copied across without swapping. Taking
        // it from the incoming bytes could bring back an old count after listSave had changed it,
        // and the list would then no longer match.
        MOS_SETTINGS s, now;
        std::memcpy(&s, bytes.data(), sizeof s);
        MOS_SETTINGS_READ(&now, settings);
        s.ncsCount = now.ncsCount;
        return FT_PREFS_WRITE(&s, sizeof s, kSettingsKey, nullptr, 0, settings) ? 1 : 0;
    },
    .changed = nullptr,
};

// Here size is that of one entry, and the list flag marks the bytes as any number of them. Load
// and save go through listLoad and listSave, which keep the count in the settings in step.
const CP_SETREC_DESC gcMOS_NCS_LIST_SETREC = {
    .name = "MOS NCS List",
    .where = "",
    .size = MOS_NCS_ENTRY_SIZE,
    .flags = CP_SETREC_F_LIST,
    .fields = kEntryFields,
    .fieldCount = sizeof kEntryFields / sizeof kEntryFields[0],
    .defaults = entryDefaults,
    .load = listLoad,
    .save = listSave,
    .changed =
        [](uint8_t *rec, const CP_SETREC_FIELD *f) {
            // The changed field may belong to either address, so both are given the chance to
            // react.
            CLS_ADR_STORED_FIELD_CHANGED(rec, offsetof(MOS_NCS_ENTRY, lower), f);
            CLS_ADR_STORED_FIELD_CHANGED(rec, offsetof(MOS_NCS_ENTRY, upper), f);
        },
};
