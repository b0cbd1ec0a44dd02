/*
 * dvbus.cpp -- what the DV-bus backends share: the choice of backend, the
 * device list's atom container, the notifications carried to the main
 * thread and the report.
 */
#include "platform/dvbus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/display.h"

// Holds the backend pointer, serializes device lists into big-endian atoms and hands bus events
// over to procs on the main thread. DVBUS_QUEUE_NOTICE appends an event under sNoticeLock and
// wakes the main thread; DVBUS_DELIVER_NOTICES pops the events and matches them against sArmed,
// which has no lock and so stays with one thread. The report pointer has a lock of its own.
const DVBUS_BACKEND *gDVBUS = &gDVBUS_EMULATOR;

void DVBUS_USE(const DVBUS_BACKEND *b)
{
    gDVBUS = b ? b : &gDVBUS_EMULATOR;
}

const DVBUS_BACKEND *DVBUS_USE_NAMED(const char *setting)
{
    // The null test comes first because strcmp needs a string. The match is exact, so "FireWire"
    // picks the emulator.
    DVBUS_USE(setting && !strcmp(setting, "firewire") ? &gDVBUS_FIREWIRE : &gDVBUS_EMULATOR);
    return gDVBUS;
}

/* ---- the report -------------------------------------------------------------- */

namespace {
std::mutex sReportLock;
DVBUS_REPORT sReport;
}  // namespace

void DVBUS_SET_REPORT(DVBUS_REPORT report)
{
    std::lock_guard<std::mutex> g(sReportLock);
    sReport = report;
}

void DVBUS_SAY(const char *text, int32_t code)
{
    // The pointer is copied under the lock and called after its release, so a report may itself
    // call DVBUS_SAY or DVBUS_SET_REPORT without deadlocking.
    DVBUS_REPORT r;
    {
        std::lock_guard<std::mutex> g(sReportLock);
        r = sReport;
    }
    if (r)
        r(text, code);
    else
        fprintf(stderr, "keld: %s (%d)\n", text, int(code));
}

/* ---- the device list ----------------------------------------------------------- */

namespace {
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Opens an atom: its header with the size to be patched; answers its offset.
size_t openAtom(std::vector<uint8_t> &b, uint32_t type, uint32_t id, uint16_t children)
{
    // An offset, not a pointer, since later appends may reallocate the vector. The header takes 20
    // bytes: size, type, id, two zero bytes, a 16-bit child count and four zero bytes.
    size_t at = b.size();
    put32(b, 0);
    put32(b, type);
    put32(b, id);
    b.push_back(0);
    b.push_back(0);
    b.push_back(uint8_t(children >> 8));
    b.push_back(uint8_t(children));
    put32(b, 0);
    return at;
}

void closeAtom(std::vector<uint8_t> &b, size_t at)
{
    // The size covers the header and everything appended since the atom was opened, so close it
    // only after its last child. A leaf32 atom gives 20 + 4 = 24, stored as 00 00 00 18.
    uint32_t size = uint32_t(b.size() - at);
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(size >> (24 - 8 * i));
}

void leaf(std::vector<uint8_t> &b, uint32_t type, const void *data, size_t size)
{
    size_t at = openAtom(b, type, 1, 0);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    b.insert(b.end(), p, p + size);
    closeAtom(b, at);
}

void leaf32(std::vector<uint8_t> &b, uint32_t type, uint32_t v)
{
    uint8_t be[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    leaf(b, type, be, 4);
}
}  // namespace

DVBUS_LIST_MODE DVBUS_DV_MODE(bool pal)
{
    return pal ? DVBUS_LIST_MODE{DVBUS_AV_VIDEO, DVBUS_DTYP_PAL, "DV-PAL", DVBUS_FRAME_SIZE_625}
               : DVBUS_LIST_MODE{DVBUS_AV_VIDEO, DVBUS_DTYP_NTSC, "DV-NTSC", DVBUS_FRAME_SIZE_525};
}

void DVBUS_LIST_FLATTEN(const std::vector<DVBUS_LIST_DEVICE> &devices, std::vector<uint8_t> *out)
{
    std::vector<uint8_t> &b = *out;
    // Earlier contents are replaced. The root starts at offset 12 and its size leaves these bytes
    // out: an empty list is 32 bytes long with a root size of 20.
    b.assign(12, 0);   // reserved and lock count
    size_t root = openAtom(b, DVBUS_FOUR("sean"), 1, uint16_t(devices.size()));
    uint32_t index = 0;
    for (const DVBUS_LIST_DEVICE &d : devices) {
        // The 4 must equal the number of child atoms written below: unique id, name, device id and
        // the mode container.
        size_t dev = openAtom(b, DVBUS_ATOM_DEVICE, ++index, 4);
        uint8_t uid[8];
        for (int i = 0; i < 8; i++) uid[i] = uint8_t(d.uniqueID >> (56 - 8 * i));
        leaf(b, DVBUS_ATOM_UNIQUE_ID, uid, 8);
        leaf(b, DVBUS_ATOM_NAME, d.name.data(), d.name.size());
        leaf32(b, DVBUS_ATOM_DEVICE_ID, d.deviceID);
        size_t isoc = openAtom(b, DVBUS_ATOM_ISOC, 1, uint16_t(d.modes.size()));
        // Mode ids restart at 1 for each device, so an id follows from the order of d.modes.
        uint32_t modeID = 0;
        for (const DVBUS_LIST_MODE &m : d.modes) {
            // For "DV-NTSC" this atom closes at 20 + 24 + 24 + 27 + 24 = 119 bytes.
            size_t mode = openAtom(b, DVBUS_ATOM_MODE, ++modeID, 4);
            leaf32(b, DVBUS_ATOM_AV, m.av);
            leaf32(b, DVBUS_ATOM_DEVICE_TYPE, m.deviceType);
            leaf(b, DVBUS_ATOM_NAME, m.name, strlen(m.name));
            leaf32(b, DVBUS_ATOM_FRAME_SIZE, m.frameSize);
            closeAtom(b, mode);
        }
        closeAtom(b, isoc);
        closeAtom(b, dev);
    }
    closeAtom(b, root);
}

/* ---- notifications ---------------------------------------------------------------- */

namespace {
struct Notice {
    uint32_t event;
    uint32_t deviceID;
};
std::mutex sNoticeLock;
std::deque<Notice> sNotices;
// Main thread only.
std::vector<DVBUS_NOTIFICATION *> sArmed;
}  // namespace

void DVBUS_NOTIFICATION_REGISTER(DVBUS_NOTIFICATION *n)
{
    // Keeps the pointer, not a copy: the block must stay in place until it is unregistered.
    sArmed.push_back(n);
}

void DVBUS_NOTIFICATION_UNREGISTER(DVBUS_NOTIFICATION *n)
{
    std::erase(sArmed, n);
}

void DVBUS_NOTIFICATION_ARM(DVBUS_NOTIFICATION *n, uint32_t deviceID, uint32_t mask, DVBUS_NOTIFY_PROC proc,
                            void *ref)
{
    n->deviceID = deviceID;
    // Without a proc the mask becomes 0, so delivery needs to test only the mask before it calls
    // proc.
    n->mask = proc ? mask : 0;
    n->proc = proc;
    n->ref = ref;
}

int32_t DVBUS_NOTIFY_ME_WHEN(DVBUS_HANDLER *h, uint32_t deviceID, uint32_t mask, DVBUS_NOTIFY_PROC proc, void *ref)
{
    // A handler has one slot, so arming again replaces the earlier device, mask and proc. A null
    // or unregistered handler gets DVBUS_ERR_PARAM.
    for (DVBUS_NOTIFICATION *n : sArmed)
        if (h && n->handler == h) {
            DVBUS_NOTIFICATION_ARM(n, deviceID, mask, proc, ref);
            return 0;
        }
    return DVBUS_ERR_PARAM;
}

void DVBUS_DISPOSE_NOTIFICATION(DVBUS_HANDLER *h)
{
    DVBUS_NOTIFY_ME_WHEN(h, 0, 0, nullptr, nullptr);
}

void DVBUS_QUEUE_NOTICE(uint32_t event, uint32_t deviceID)
{
    {
        // The event is queued before the wake-up is posted, so the woken thread finds it; the lock
        // is released first, so that thread need not wait for it.
        std::lock_guard<std::mutex> g(sNoticeLock);
        sNotices.push_back({event, deviceID});
    }
    PLAT_POST_WAKE();
}

void DVBUS_FLUSH_NOTICES(void)
{
    std::lock_guard<std::mutex> g(sNoticeLock);
    sNotices.clear();
}

int32_t DVBUS_NOTICES_PENDING(void)
{
    std::lock_guard<std::mutex> g(sNoticeLock);
    // Counts events, not calls to come: one event may run several procs or none.
    return int32_t(sNotices.size());
}

int32_t DVBUS_DELIVER_NOTICES(void)
{
    int32_t ran = 0;
    for (;;) {
        Notice n;
        {
            // Held only for the pop, so a proc can queue further events; this loop delivers those
            // too before it returns.
            std::lock_guard<std::mutex> g(sNoticeLock);
            if (sNotices.empty()) break;
            n = sNotices.front();
            sNotices.pop_front();
        }
        // A proc may close handlers and arm others: take the matching ones
        // first, then look each up again before it runs.
        std::vector<DVBUS_NOTIFICATION *> due;
        for (DVBUS_NOTIFICATION *a : sArmed)
            if ((a->mask & n.event) && (!a->deviceID || a->deviceID == n.deviceID)) due.push_back(a);
        for (DVBUS_NOTIFICATION *a : due) {
            // The search compares addresses only and must come before a->mask is read, because an
            // earlier proc may have unregistered and freed a. The mask is tested again in case
            // that proc disarmed it.
            if (std::find(sArmed.begin(), sArmed.end(), a) == sArmed.end() || !(a->mask & n.event)) continue;
            DVBUS_NOTIFY_PROC proc = a->proc;
            // Cleared before the call so that a proc can re-arm itself; clearing afterwards would
            // wipe out the new arming and touch a block the proc may have freed.
            a->mask = 0;
            proc(a->handler, n.event, n.deviceID, a->ref);
            ran++;
        }
    }
    return ran;
}
