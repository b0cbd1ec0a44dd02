/*
 * hid.cpp -- USB HID devices (hid.h): the descriptor parser, the report
 * decoder and its queue, the hidapi backend and the recorded one.
 *
 * Descriptor items (HID 1.11, 6.2.2): a prefix byte (size in bits 0-1,
 * 3 meaning 4 bytes; type in bits 2-3: main, global, local; tag in bits
 * 4-7), then the data, little-endian. 0xFE starts a long item (data size,
 * tag, data), skipped. Logical maximum is read unsigned when the minimum
 * is not negative, as devices write 0..255 in one byte.
 */
#include "platform/hid.h"

#include <hidapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <new>

#include "platform/text1252.h"

namespace {

// Turns a device's report descriptor into a flat list of input elements, then decodes reports
// against that list and queues the values that changed. PLAT_HID_MAKE fetches and parses the
// descriptor and opens the device; PLAT_HID_PUMP passes waiting reports to PLAT_HID_TAKE_REPORT,
// and PLAT_HID_NEXT_EVENT takes the changes out. Device access goes through this one pointer,
// shared by all devices. A handle is read and closed by whichever backend is current, so the
// backend must stay the same from PLAT_HID_MAKE to PLAT_HID_DISPOSE.
const PLAT_HID_BACKEND *sBackend = &gPLAT_HID_HIDAPI;

/* ---- the descriptor ------------------------------------------------------------------------ */

enum : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum : uint8_t { kInput = 0x8, kCollection = 0xA, kEndCollection = 0xC };   // output and feature: no inputs
enum : uint8_t {
    kUsagePage = 0, kLogicalMin = 1, kLogicalMax = 2, kReportSize = 7, kReportId = 8, kReportCount = 9, kPush = 10,
    kPop = 11,
};
enum : uint8_t { kUsage = 0, kUsageMin = 1, kUsageMax = 2 };
constexpr uint8_t kLongItem = 0xFE;
// Flag bits in an input item's data: a constant field is padding, and a field without the variable
// bit is an array.
constexpr uint32_t kConstant = 1, kVariable = 2;
// Limits that keep a malformed descriptor from growing the stack, the usage list or the element
// loop without bound.
constexpr uint32_t kMaxPush = 8, kMaxUsages = 1024, kMaxCount = 1024;

// State that lasts from item to item until changed; push and pop save and restore it as a whole.
struct Globals {
    uint32_t usagePage = 0;
    int64_t logicalMin = 0;
    // Kept raw with its size, because whether it is signed depends on the logical minimum in force
    // when an input item arrives.
    uint32_t logicalMaxRaw = 0;
    uint8_t logicalMaxSize = 0;
    uint32_t reportSize = 0, reportId = 0, reportCount = 0;
};

// Sign-extends an item's data from its stored size: 0x81 in one byte is -127. An item without data
// gives 0.
int64_t signedOf(uint32_t v, uint8_t size)
{
    if (size == 1) return int8_t(v);
    if (size == 2) return int16_t(v);
    if (size == 4) return int32_t(v);
    return 0;
}

// The usage of a local usage item: the page in its top half when 4 bytes.
uint32_t fullUsage(uint32_t v, uint8_t size, uint32_t page) { return size == 4 ? v : (page << 16) | v; }

struct Locals {
    std::vector<uint32_t> usages;   // page << 16 | usage
    bool haveMin = false;
    uint32_t usageMin = 0;
};

}  // namespace

// Walks the items once, building into locals that reach the caller only on success; on failure
// both outputs are emptied. Either output may be null. reportBits has 256 entries, indexed by
// report id, each the length of that input report in bits.
int32_t PLAT_HID_PARSE(const uint8_t *d, size_t n, std::vector<PLAT_HID_ELEMENT> *elements,
                       std::vector<uint32_t> *reportBits)
{
    std::vector<PLAT_HID_ELEMENT> out;
    std::vector<uint32_t> bits(256, 0);
    Globals g;
    std::vector<Globals> stack;
    Locals l;
    uint32_t depth = 0;
    bool ok = d != nullptr && n > 0 && n <= PLAT_HID_MAX_DESCRIPTOR;
    size_t at = 0;
    while (ok && at < n) {
        const uint8_t prefix = d[at++];
        if (prefix == kLongItem) {
            // A long item needs its size and tag bytes before its data can be skipped.
            if (n - at < 2) { ok = false; break; }
            const uint8_t size = d[at];
            at += 2;
            if (n - at < size) { ok = false; break; }
            at += size;
            continue;
        }
        const uint8_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
        // The bytes 75 08 show the split: 0x75 is size 1, type 1 (global), tag 7, so the report
        // size becomes 8.
        const uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (n - at < size) { ok = false; break; }   // a cut item
        uint32_t v = 0;
        for (uint8_t i = 0; i < size; i++) v |= uint32_t(d[at + i]) << (8 * i);
        at += size;
        if (type == kGlobal) {
            switch (tag) {
            case kUsagePage: g.usagePage = v & 0xFFFF; break;
            case kLogicalMin: g.logicalMin = signedOf(v, size); break;
            case kLogicalMax: g.logicalMaxRaw = v, g.logicalMaxSize = size; break;
            case kReportSize: g.reportSize = v; break;
            case kReportId:
                // Id 0 is reserved to mean that reports carry no id byte, and the upper limit
                // keeps bits[g.reportId] inside its 256 entries.
                if (v == 0 || v > 255) ok = false;
                g.reportId = v;
                break;
            case kReportCount: g.reportCount = v; break;
            case kPush:
                if (stack.size() >= kMaxPush) ok = false;
                else stack.push_back(g);
                break;
            case kPop:
                if (stack.empty()) ok = false;
                else g = stack.back(), stack.pop_back();
                break;
            default: break;
            }
        } else if (type == kLocal) {
            if (tag == kUsage) {
                if (l.usages.size() < kMaxUsages) l.usages.push_back(fullUsage(v, size, g.usagePage));
            } else if (tag == kUsageMin) {
                l.usageMin = fullUsage(v, size, g.usagePage);
                l.haveMin = true;
            } else if (tag == kUsageMax && l.haveMin) {
                const uint32_t last = fullUsage(v, size, g.usagePage);
                // Page 9 with usages 1 to 3 adds 0x00090001, 0x00090002 and 0x00090003. The limit
                // on the list also ends the loop when last is 0xFFFFFFFF, which u could never
                // pass.
                for (uint32_t u = l.usageMin; u <= last && l.usages.size() < kMaxUsages; u++) l.usages.push_back(u);
                l.haveMin = false;
            }
        } else if (type == kMain) {
            if (tag == kCollection) {
                if (++depth > PLAT_HID_MAX_DEPTH) ok = false;
            } else if (tag == kEndCollection) {
                if (depth == 0) ok = false;
                else depth--;
            } else if (tag == kInput) {
                // These limits hold the product below to 2^25 bits. The break leaves the item
                // loop, as no switch encloses it.
                if (g.reportCount > kMaxCount || g.reportSize > 32 * kMaxCount) { ok = false; break; }
                // Each report id has its own running bit position. This is a reference, so the
                // advance below is kept for the next input item with that id.
                uint32_t &pos = bits[g.reportId];
                const uint64_t total = uint64_t(g.reportSize) * g.reportCount;
                if (pos + total > uint64_t(PLAT_HID_MAX_REPORT) * 8) { ok = false; break; }
                // Padding and fields wider than 32 bits yield no element, yet their bits still
                // move the position on.
                if (!(v & kConstant) && g.reportSize >= 1 && g.reportSize <= 32) {
                    const int64_t lmax = g.logicalMin < 0 ? signedOf(g.logicalMaxRaw, g.logicalMaxSize)
                                                          : int64_t(g.logicalMaxRaw);
                    for (uint32_t i = 0; i < g.reportCount; i++) {
                        // This break leaves just the field loop; clearing ok is what stops the
                        // parse.
                        if (out.size() >= PLAT_HID_MAX_ELEMENTS) { ok = false; break; }
                        // Fields beyond the listed usages repeat the last one: usages X and Y with
                        // a count of 3 give X, Y, Y. With none listed, the field gets usage 0 on
                        // the current page.
                        const uint32_t u = l.usages.empty() ? g.usagePage << 16
                                           : i < l.usages.size() ? l.usages[i]
                                                                 : l.usages.back();
                        PLAT_HID_ELEMENT e{};
                        e.usagePage = uint16_t(u >> 16);
                        e.usage = uint16_t(u & 0xFFFF);
                        e.min = int32_t(g.logicalMin);
                        // An unsigned 32-bit maximum may exceed the field's type, so it is capped.
                        e.max = int32_t(lmax > INT32_MAX ? INT32_MAX : lmax);
                        e.reportId = uint8_t(g.reportId);
                        // Three 1-bit buttons, 5 bits of padding and an 8-bit axis give positions
                        // 0, 1 and 2 for the buttons and 8 for the axis.
                        e.bitPos = pos + i * g.reportSize;
                        e.bitSize = uint16_t(g.reportSize);
                        e.array = (v & kVariable) ? 0 : 1;
                        out.push_back(e);
                    }
                }
                pos += uint32_t(total);
            }
            l = Locals();   // a main item ends the local state
        }
    }
    if (ok && depth != 0) ok = false;   // a collection left open: cut
    if (!ok) {
        if (elements) elements->clear();
        if (reportBits) reportBits->clear();
        return 0;
    }
    if (elements) *elements = std::move(out);
    if (reportBits) *reportBits = std::move(bits);
    return 1;
}

/* ---- devices and their queue --------------------------------------------------------------------- */

namespace {
// Collects the field bit by bit, lowest bit first, so it may start anywhere and cross bytes: 8
// bits from position 4 of A0 05 give 0x5A. The caller must have checked that the report is long
// enough.
int32_t fieldOf(const uint8_t *data, const PLAT_HID_ELEMENT &e)
{
    uint64_t v = 0;
    for (uint32_t b = 0; b < e.bitSize; b++) {
        const uint32_t bit = e.bitPos + b;
        if (data[bit / 8] & (1u << (bit % 8))) v |= uint64_t(1) << b;
    }
    // A negative minimum marks the field as signed: 8 bits of 0xFF are -1 with minimum -127, but
    // 255 with minimum 0.
    if (e.min < 0 && e.bitSize < 64 && (v & (uint64_t(1) << (e.bitSize - 1))))
        v |= ~uint64_t(0) << e.bitSize;   // sign-extended
    return int32_t(int64_t(v));
}

// Appends to a ring that starts at head and holds count entries. When it is full the new change is
// dropped and counted, and the older ones stay in order.
void queueChange(PLAT_HID_DEVICE *d, uint32_t cookie, int32_t value)
{
    if (d->count == PLAT_HID_QUEUE_DEPTH) {
        d->dropped++;
        return;
    }
    d->queue[(d->head + d->count) % PLAT_HID_QUEUE_DEPTH] = {cookie, value};
    d->count++;
}
}  // namespace

int32_t PLAT_HID_TAKE_REPORT(PLAT_HID_DEVICE *d, const uint8_t *report, size_t size)
{
    if (!d || !report || size == 0) return 0;
    uint8_t id = 0;
    // The id byte is stripped because element positions count from the byte after it.
    if (d->numbered) {
        id = report[0];
        report++;
        size--;
    }
    // The length must match the descriptor exactly, rounded up to whole bytes (12 bits need 2),
    // which keeps fieldOf inside the buffer. An id without input bits is refused here too.
    if (id >= d->reportBits.size() || d->reportBits[id] == 0 || size != (d->reportBits[id] + 7) / 8) {
        d->dropped++;
        return 0;
    }
    for (uint32_t i = 0; i < d->elements.size(); i++) {
        const PLAT_HID_ELEMENT &e = d->elements[i];
        if (e.reportId != id) continue;
        const int32_t v = fieldOf(report, e);
        if (v == d->values[i]) continue;
        // Stored before queueing, so values holds the current state even when a full queue drops
        // the event. The event's cookie is the element's index.
        d->values[i] = v;
        queueChange(d, i, v);
    }
    return 1;
}

void PLAT_HID_PUMP(PLAT_HID_DEVICE *d)
{
    if (!d || !d->handle) return;
    // One byte more than the largest report, for the id in front.
    uint8_t buf[PLAT_HID_MAX_REPORT + 1];
    // Bounded: a device that never stops sending cannot hold the poll.
    for (uint32_t i = 0; i < PLAT_HID_QUEUE_DEPTH; i++) {
        const int32_t n = sBackend->read(d->handle, buf, sizeof buf);
        // Zero means nothing is waiting and a negative result is an error; both end the poll
        // without being reported.
        if (n <= 0) break;
        PLAT_HID_TAKE_REPORT(d, buf, size_t(n));
    }
}

int32_t PLAT_HID_NEXT_EVENT(PLAT_HID_DEVICE *d, PLAT_HID_EVENT *event)
{
    if (!d || !d->count) return 0;
    // A null event discards the oldest change.
    if (event) *event = d->queue[d->head];
    d->head = (d->head + 1) % PLAT_HID_QUEUE_DEPTH;
    d->count--;
    return 1;
}

PLAT_HID_DEVICE *PLAT_HID_MAKE(const char *path)
{
    if (!path) return nullptr;
    std::vector<uint8_t> desc(PLAT_HID_MAX_DESCRIPTOR);
    const int32_t n = sBackend->descriptor(path, desc.data(), desc.size());
    if (n <= 0) return nullptr;
    auto d = std::unique_ptr<PLAT_HID_DEVICE>(new (std::nothrow) PLAT_HID_DEVICE());
    if (!d || !PLAT_HID_PARSE(desc.data(), size_t(n), &d->elements, &d->reportBits)) return nullptr;
    d->path = path;
    // Values start at zero, so a first report full of zeros queues nothing.
    d->values.assign(d->elements.size(), 0);
    // Input bits under any id but 0 mean that the device's reports start with an id byte.
    for (uint32_t id = 1; id < d->reportBits.size(); id++)
        if (d->reportBits[id]) d->numbered = 1;
    // A failed open still returns the device, with its elements known; PLAT_HID_PUMP then does
    // nothing.
    d->handle = sBackend->open(path);
    return d.release();
}

// Takes the address of the caller's pointer so it can be cleared, which makes a second call
// harmless.
void PLAT_HID_DISPOSE(PLAT_HID_DEVICE **device)
{
    if (!device || !*device) return;
    if ((*device)->handle) sBackend->close((*device)->handle);
    delete *device;
    *device = nullptr;
}

void PLAT_HID_SET_BACKEND(const PLAT_HID_BACKEND *backend) { sBackend = backend ? backend : &gPLAT_HID_HIDAPI; }

int32_t PLAT_HID_START(void) { return sBackend->start() > 0 ? 1 : 0; }

int32_t PLAT_HID_LIST(std::vector<PLAT_HID_INFO> *out)
{
    if (!out) return 0;
    // The backends below append to the list, so it is emptied here first.
    out->clear();
    return sBackend->list(out) > 0 ? 1 : 0;
}

/* ---- hidapi's hidraw backend ---------------------------------------------------------------- */

namespace {
int32_t hidapiStart(void) { return hid_init() == 0 ? 1 : 0; }

// Characters without a code page 1252 byte become '?'; a null string gives an empty one.
std::string latin(const wchar_t *w)
{
    std::string out;
    for (; w && *w; w++) {
        const int32_t b = PLAT_UNI_TO_1252(uint32_t(*w));
        out.push_back(char(b >= 0 ? b : '?'));
    }
    return out;
}

int32_t hidapiList(std::vector<PLAT_HID_INFO> *out)
{
    hid_device_info *all = hid_enumerate(0, 0);
    // hid_enumerate returns null both on failure and when no device is found, so a machine without
    // HID devices gives 0 as well.
    if (!all) return 0;
    for (const hid_device_info *i = all; i; i = i->next)
        if (i->path) out->push_back({i->path, latin(i->product_string), i->vendor_id, i->product_id});
    hid_free_enumeration(all);
    return 1;
}

// "/dev/hidrawN" names its sysfs folder; nothing else is opened.
int32_t hidapiDescriptor(const char *path, uint8_t *buffer, size_t size)
{
    const char *base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    // Just "hidraw" and digits pass, so no slash or dot can reach the path built below:
    // /dev/hidraw3 reads /sys/class/hidraw/hidraw3/device/report_descriptor.
    if (std::strncmp(base, "hidraw", 6) != 0 || !base[6] || std::strspn(base + 6, "0123456789") != std::strlen(base + 6))
        return -1;
    char sys[96];
    std::snprintf(sys, sizeof sys, "/sys/class/hidraw/%s/device/report_descriptor", base);
    FILE *f = std::fopen(sys, "rb");
    if (!f) return -1;
    const size_t n = std::fread(buffer, 1, size, f);
    std::fclose(f);
    return n ? int32_t(n) : -1;
}

void *hidapiOpen(const char *path)
{
    hid_device *h = hid_open_path(path);
    // PLAT_HID_PUMP reads until nothing is left, so a blocking handle would hang it; a device that
    // cannot be switched is closed and counts as not opened.
    if (h && hid_set_nonblocking(h, 1) != 0) {
        hid_close(h);
        h = nullptr;
    }
    return h;
}

int32_t hidapiRead(void *handle, uint8_t *buffer, size_t size)
{
    return hid_read(static_cast<hid_device *>(handle), buffer, size);
}

void hidapiClose(void *handle) { hid_close(static_cast<hid_device *>(handle)); }

/* ---- the recorded backend ---------------------------------------------------------------------- */

struct Recorded {
    std::string product;
    std::vector<uint8_t> descriptor;
    // Whole reports, oldest first, with the leading id byte where the descriptor uses ids.
    std::deque<std::vector<uint8_t>> reports;
};
// Created on first use, so it is ready even for a caller that runs during static initialization.
std::map<std::string, Recorded> &recorded()
{
    static std::map<std::string, Recorded> sDevices;
    return sDevices;
}
int32_t sRecordedStart = 1;

int32_t recStart(void) { return sRecordedStart; }

int32_t recList(std::vector<PLAT_HID_INFO> *out)
{
    for (const auto &[path, r] : recorded()) out->push_back({path, r.product, 0, 0});
    return 1;
}

int32_t recDescriptor(const char *path, uint8_t *buffer, size_t size)
{
    const auto it = recorded().find(path);
    if (it == recorded().end() || it->second.descriptor.empty()) return -1;
    const size_t n = it->second.descriptor.size() < size ? it->second.descriptor.size() : size;
    std::memcpy(buffer, it->second.descriptor.data(), n);
    return int32_t(n);
}

void *recOpen(const char *path)
{
    const auto it = recorded().find(path);
    // The handle is a heap copy of the path, not a pointer into the map, so it stays valid when
    // recordings are replaced or cleared. recClose frees it.
    return it == recorded().end() ? nullptr : new (std::nothrow) std::string(path);
}

int32_t recRead(void *handle, uint8_t *buffer, size_t size)
{
    const auto it = recorded().find(*static_cast<std::string *>(handle));
    // The recording was cleared while the device was open: an error, unlike the 0 for no report
    // waiting.
    if (it == recorded().end()) return -1;
    if (it->second.reports.empty()) return 0;
    std::vector<uint8_t> r = std::move(it->second.reports.front());
    it->second.reports.pop_front();
    const size_t n = r.size() < size ? r.size() : size;
    std::memcpy(buffer, r.data(), n);
    return int32_t(n);
}

void recClose(void *handle) { delete static_cast<std::string *>(handle); }
}  // namespace

const PLAT_HID_BACKEND gPLAT_HID_HIDAPI = {
    .start = hidapiStart,
    .list = hidapiList,
    .descriptor = hidapiDescriptor,
    .open = hidapiOpen,
    .read = hidapiRead,
    .close = hidapiClose,
};

const PLAT_HID_BACKEND gPLAT_HID_RECORDED = {
    .start = recStart,
    .list = recList,
    .descriptor = recDescriptor,
    .open = recOpen,
    .read = recRead,
    .close = recClose,
};

void PLAT_HID_RECORDED_ADD(const char *path, const char *product, const std::vector<uint8_t> &descriptor)
{
    // Adding a path again replaces its record, including reports still waiting.
    recorded()[path] = Recorded{product, descriptor, {}};
}

// The path must have been added before; a report for an unknown one is ignored.
void PLAT_HID_RECORDED_REPORT(const char *path, const std::vector<uint8_t> &report)
{
    const auto it = recorded().find(path);
    if (it != recorded().end()) it->second.reports.push_back(report);
}

void PLAT_HID_RECORDED_CLEAR(void)
{
    recorded().clear();
    sRecordedStart = 1;
}

// Zero or a negative result makes PLAT_HID_START return 0 while the recorded backend is in use.
void PLAT_HID_RECORDED_START_RESULT(int32_t result) { sRecordedStart = result; }
