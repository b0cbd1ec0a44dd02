/*
 * dvfw.cpp -- the DV bus on FireWire: libraw1394 for the bus, librom1394
 * and libavc1394 for the devices and their AV/C, libiec61883 for the DV
 * frames and the plug connections.
 *
 * A handler has two bus handles: one serviced by its loop thread (bus
 * resets, DV frames; the completions run there) and one for AV/C and plug
 * transactions from the main thread. The loop thread is stopped while the
 * streams are set up or torn down, so that no handle is used by two
 * threads at once. A device keeps its bus device id for as long as the
 * process runs, found again by its unique id after every bus reset.
 */
#include <glob.h>
#include <libavc1394/avc1394.h>
#include <libavc1394/rom1394.h>
#include <libiec61883/iec61883.h>
#include <libraw1394/raw1394.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dvbus.h"

namespace {

// Bytes in one DIF block, the unit in which transmit() is asked for data.
constexpr uint32_t kDifBlock = 80;
constexpr uint8_t kPlugSignalFormat = 0x18;   // unit command: output plug signal format

// A device as the last enumeration found it. node may change at a bus reset; guid and id do not.
struct FwDevice {
    uint64_t guid;
    std::string name;
    nodeid_t node;
    bool pal;
    uint32_t id;
};

// Bus device ids by unique id, for the life of the process.
std::mutex &sIDLock = *new std::mutex;
// Entries are not erased, so a device that returns gets its old id back.
std::map<uint64_t, uint32_t> &sIDs = *new std::map<uint64_t, uint32_t>;

uint32_t deviceIDOf(uint64_t guid)
{
    std::lock_guard<std::mutex> g(sIDLock);
    auto it = sIDs.find(guid);
    if (it != sIDs.end()) return it->second;
    // With no erasures, size + 1 is a free number: the first device gets 1, the second 2, and 0 is
    // left for "none chosen".
    uint32_t id = uint32_t(sIDs.size() + 1);
    sIDs[guid] = id;
    return id;
}

std::atomic<bool> sSaidNoBus{false};

void sayNoBus(void)
{
    // exchange() returns the old value, so the message appears once per process even if two
    // threads get here together.
    if (!sSaidNoBus.exchange(true)) DVBUS_SAY("[FW] No FireWire bus (/dev/fw*): no DV device", DVBUS_ERR_NO_BUS);
}

// State of one client. avcLock covers the device list and the AV/C handle; lock covers the
// transfer shared with the stream callbacks.
struct Handler {
    DVBUS_NOTIFICATION note{};
    raw1394handle_t loopRaw = nullptr;    // the loop thread's
    raw1394handle_t avcRaw = nullptr;     // the main thread's
    std::mutex avcLock;                   // guards avcRaw and devices
    std::vector<FwDevice> devices;
    // Set by busReset() and taken by loopThread(), which then enumerates again.
    std::atomic<bool> resetSeen{false};

    uint32_t deviceID = 0;
    int32_t permission = 0;
    bool pal = false;
    iec61883_dv_fb_t fb = nullptr;
    iec61883_dv_t xmit = nullptr;
    nodeid_t outNode = 0, inNode = 0;
    int oplug = -1, iplug = -1, channel = -1, bandwidth = 0;

    std::mutex lock;                      // guards what the completions share
    std::condition_variable done;
    DVBUS_PARAMS *pending = nullptr;
    bool inCompletion = false;
    // Filled when a written frame has gone out whole, and emptied when a device is opened.
    std::vector<uint8_t> last;            // the frame sent while none is given
    // Bytes of the current frame already sent.
    uint32_t offset = 0;

    std::thread loop;
    std::atomic<bool> stop{false};
};

Handler *H(DVBUS_HANDLER *h) { return reinterpret_cast<Handler *>(h); }

uint32_t frameSizeOf(bool pal) { return pal ? DVBUS_FRAME_SIZE_625 : DVBUS_FRAME_SIZE_525; }

// A handle on port 0, the first adapter, or null when there is no port or it cannot be set. A
// handle that fails half way is destroyed here.
raw1394handle_t newRaw(void)
{
    raw1394handle_t r = raw1394_new_handle();
    if (!r) return nullptr;
    raw1394_portinfo ports[4];
    if (raw1394_get_port_info(r, ports, 4) < 1 || raw1394_set_port(r, 0) < 0) {
        raw1394_destroy_handle(r);
        return nullptr;
    }
    return r;
}

// One AV/C transaction on r; the response bytes into out. 0, or -1.
int32_t avcBytes(raw1394handle_t r, nodeid_t node, const uint8_t *command, uint32_t length, uint8_t *out,
                 uint32_t *outLength)
{
    // 128 quadlets hold 512 bytes, which is the longest command fwAvc() lets through.
    quadlet_t request[128] = {};
    uint32_t quads = (length + 3) / 4;
    // The first byte goes into the top of the quadlet: 01 20 D0 7F becomes 0x0120D07F. A length of
    // 5 takes two quadlets, the rest being zero.
    for (uint32_t i = 0; i < length; i++) request[i / 4] |= quadlet_t(command[i]) << (24 - 8 * (i % 4));
    unsigned int got = 0;
    quadlet_t *resp = avc1394_transaction_block2(r, node, request, int(quads), &got, 2);
    if (!resp) return -1;
    // got counts quadlets, so the length is a multiple of 4 unless the maximum cuts it.
    uint32_t n = std::min<uint32_t>(got * 4, DVBUS_AVC_RESPONSE_MAX);
    for (uint32_t i = 0; i < n; i++) out[i] = uint8_t(resp[i / 4] >> (24 - 8 * (i % 4)));
    *outLength = n;
    // Closes the transaction after the copy, because resp points to memory that belongs to the
    // library.
    avc1394_transaction_block_close(r);
    return 0;
}

// 625-line output, as the device's output plug says.
bool probePal(raw1394handle_t r, nodeid_t node)
{
    const uint8_t cmd[8] = {0x01, 0xFF, kPlugSignalFormat, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t resp[DVBUS_AVC_RESPONSE_MAX];
    uint32_t n = 0;
    // The top bit of the sixth byte tells 625 lines from 525. A device that does not answer, or
    // answers too briefly, counts as 525.
    return avcBytes(r, node, cmd, sizeof cmd, resp, &n) == 0 && n >= 6 && (resp[5] & 0x80);
}

// The tape units on the bus now; avcLock held. Queues what came and went.
void enumerate(Handler *h)
{
    if (!h->avcRaw) return;
    std::vector<FwDevice> now;
    int count = raw1394_get_nodecount(h->avcRaw);
    nodeid_t local = raw1394_get_local_id(h->avcRaw);
    for (int i = 0; i < count; i++) {
        // 0xFFC0 is the local bus, with the node number in the low six bits: node 2 is 0xFFC2.
        nodeid_t node = nodeid_t(0xFFC0 | i);
        if (node == local) continue;
        rom1394_directory dir;
        // A node whose ROM cannot be read is passed over; if it was listed before, it is reported
        // as removed.
        if (rom1394_get_directory(h->avcRaw, node, &dir) < 0) continue;
        if (rom1394_get_node_type(&dir) == ROM1394_NODE_TYPE_AVC &&
            avc1394_check_subunit_type(h->avcRaw, node, AVC1394_SUBUNIT_TYPE_VCR)) {
            uint64_t guid = rom1394_get_guid(h->avcRaw, node);
            // The label is copied into a std::string here, before the directory that owns it is
            // freed.
            now.push_back({guid, dir.label ? dir.label : "DV Device", node, probePal(h->avcRaw, node),
                           deviceIDOf(guid)});
        }
        rom1394_free_directory(&dir);
    }
    // Compares ids, not nodes: a bus reset may renumber a device that never left, and that must
    // not look like a removal and an arrival.
    auto has = [](const std::vector<FwDevice> &v, uint32_t id) {
        return std::any_of(v.begin(), v.end(), [id](const FwDevice &d) { return d.id == id; });
    };
    for (const FwDevice &d : now)
        if (!has(h->devices, d.id)) DVBUS_QUEUE_NOTICE(DVBUS_EV_ADDED, d.id);
    for (const FwDevice &d : h->devices)
        if (!has(now, d.id)) DVBUS_QUEUE_NOTICE(DVBUS_EV_REMOVED, d.id);
    // Replaced last, as both loops above need the old list.
    h->devices = std::move(now);
}

// Needs avcLock; the pointer is good until enumerate() replaces the list.
const FwDevice *findDevice(Handler *h, uint32_t id)
{
    for (const FwDevice &d : h->devices)
        if (d.id == id) return &d;
    return nullptr;
}

// Runs inside raw1394_loop_iterate() on the loop thread. It takes over the new generation, without
// which later requests on this handle would be stale, and leaves the slow enumeration to
// loopThread().
int busReset(raw1394handle_t r, unsigned int generation)
{
    raw1394_update_generation(r, generation);
    if (Handler *h = static_cast<Handler *>(raw1394_get_userdata(r))) h->resetSeen = true;
    return 0;
}

void loopThread(Handler *h)
{
    pollfd p{raw1394_get_fd(h->loopRaw), POLLIN, 0};
    while (!h->stop) {
        // The 50 ms limit lets the loop notice stop on a silent bus. An error from the library
        // ends the thread.
        if (poll(&p, 1, 50) > 0 && raw1394_loop_iterate(h->loopRaw) < 0) break;
        if (h->resetSeen.exchange(false)) {
            // Since this thread takes avcLock, stopLoop() must not be called with it held: the
            // join would wait for a thread that waits for the lock.
            std::lock_guard<std::mutex> g(h->avcLock);
            enumerate(h);
        }
    }
}

void startLoop(Handler *h)
{
    // Does nothing without a bus or when a thread is already attached, so callers need not check.
    if (!h->loopRaw || h->loop.joinable()) return;
    h->stop = false;
    h->loop = std::thread(loopThread, h);
}

// Waits for the thread to end. It must not be called from a completion, which runs on that very
// thread. After the join the handler can be given a new thread by startLoop().
void stopLoop(Handler *h)
{
    if (!h->loop.joinable()) return;
    h->stop = true;
    h->loop.join();
}

// Hands the pending transaction to its completion; lock held on entry and exit.
void complete(Handler *h, std::unique_lock<std::mutex> &lk, uint32_t actual)
{
    DVBUS_PARAMS *pb = h->pending;
    // Cleared first, so that the completion can issue the next transfer.
    h->pending = nullptr;
    h->inCompletion = true;
    pb->result = 0;
    pb->actualCount = actual;
    // fwIssue() takes this lock, so a completion that issues a transfer would block if it were
    // still held.
    lk.unlock();
    pb->completion(pb);
    lk.lock();
    h->inCompletion = false;
    h->done.notify_all();
}

// Called by libiec61883 with a received frame. A waiting read gets it; with no read waiting the
// frame is lost and a notice says so.
int received(unsigned char *data, int len, int, void *ref)
{
    Handler *h = static_cast<Handler *>(ref);
    std::unique_lock<std::mutex> lk(h->lock);
    if (!h->pending) {
        lk.unlock();
        DVBUS_QUEUE_NOTICE(DVBUS_EV_FRAME_DROPPED, h->deviceID);
        return 0;
    }
    // Copies the smaller of the frame and the request, and reports that number as actualCount.
    uint32_t n = std::min<uint32_t>(uint32_t(len), h->pending->requestedCount);
    // Done under the lock, so fwCancel() cannot return while the buffer is still being written.
    memcpy(h->pending->buffer, data, n);
    complete(h, lk, n);
    return 0;
}

// Called by libiec61883 for a few DIF blocks at a time, 6 blocks being 480 bytes; offset keeps the
// place in the frame between calls.
int transmit(unsigned char *data, int blocks, unsigned int, void *ref)
{
    Handler *h = static_cast<Handler *>(ref);
    std::unique_lock<std::mutex> lk(h->lock);
    uint32_t size = frameSizeOf(h->pal), bytes = uint32_t(blocks) * kDifBlock;
    // With no write pending the last frame is repeated, and before the first one zeros are sent. A
    // pending buffer must hold a whole frame, as requestedCount is not consulted here.
    const uint8_t *from = h->pending ? h->pending->buffer : (h->last.size() == size ? h->last.data() : nullptr);
    if (!from || h->offset + bytes > size)
        memset(data, 0, bytes);
    else
        memcpy(data, from + h->offset, bytes);
    h->offset += bytes;
    if (h->offset >= size) {
        h->offset = 0;
        if (h->pending) {
            // Saved before the completion runs, because the caller may reuse the buffer from then
            // on.
            h->last.assign(h->pending->buffer, h->pending->buffer + size);
            complete(h, lk, size);
        }
    }
    return 0;
}

/* ---- the backend -------------------------------------------------------------- */

int32_t fwOpen(DVBUS_HANDLER **out)
{
    if (!out) return DVBUS_ERR_PARAM;
    Handler *h = new Handler;
    h->note.handler = reinterpret_cast<DVBUS_HANDLER *>(h);
    if (DVBUS_FIREWIRE_PRESENT()) {
        h->loopRaw = newRaw();
        h->avcRaw = newRaw();
    }
    // Both handles or neither, so later code can test one of them.
    if (!h->loopRaw || !h->avcRaw) {
        if (h->loopRaw) raw1394_destroy_handle(h->loopRaw);
        if (h->avcRaw) raw1394_destroy_handle(h->avcRaw);
        h->loopRaw = h->avcRaw = nullptr;
    } else {
        // Must be set before the loop starts, since busReset() finds the handler through it.
        raw1394_set_userdata(h->loopRaw, h);
        raw1394_set_bus_reset_handler(h->loopRaw, busReset);
        std::lock_guard<std::mutex> g(h->avcLock);
        enumerate(h);
        startLoop(h);
    }
    DVBUS_NOTIFICATION_REGISTER(&h->note);
    *out = reinterpret_cast<DVBUS_HANDLER *>(h);
    return 0;
}

// Drops the pending transfer without calling its completion. From another thread it also waits for
// a running completion; on the loop thread that wait would never end.
int32_t fwCancel(DVBUS_HANDLER *ph)
{
    Handler *h = H(ph);
    if (!h) return DVBUS_ERR_PARAM;
    std::unique_lock<std::mutex> lk(h->lock);
    h->pending = nullptr;
    if (std::this_thread::get_id() != h->loop.get_id()) h->done.wait(lk, [h] { return !h->inCompletion; });
    return 0;
}

int32_t fwCloseDevice(DVBUS_HANDLER *ph)
{
    Handler *h = H(ph);
    if (!h) return DVBUS_ERR_PARAM;
    fwCancel(ph);
    // With no stream open the loop keeps running undisturbed.
    if (!h->fb && !h->xmit) {
        h->permission = 0;
        return 0;
    }
    // The streams use loopRaw, so the loop thread must be gone before they are closed.
    stopLoop(h);
    if (h->fb) iec61883_dv_fb_close(h->fb);
    if (h->xmit) iec61883_dv_close(h->xmit);
    h->fb = nullptr;
    h->xmit = nullptr;
    {
        std::lock_guard<std::mutex> g(h->avcLock);
        if (h->channel >= 0)
            iec61883_cmp_disconnect(h->avcRaw, h->outNode, h->oplug, h->inNode, h->iplug, h->channel, h->bandwidth);
    }
    h->channel = -1;
    h->permission = 0;
    // Started again so that bus resets are still noticed with no device open.
    startLoop(h);
    return 0;
}

void fwClose(DVBUS_HANDLER *ph)
{
    Handler *h = H(ph);
    if (!h) return;
    DVBUS_NOTIFICATION_UNREGISTER(&h->note);
    fwCloseDevice(ph);
    // Needed again, as fwCloseDevice() leaves the loop running and the handles are about to be
    // destroyed.
    stopLoop(h);
    if (h->loopRaw) raw1394_destroy_handle(h->loopRaw);
    if (h->avcRaw) raw1394_destroy_handle(h->avcRaw);
    delete h;
}

int32_t fwDeviceList(DVBUS_HANDLER *ph, std::vector<uint8_t> *out)
{
    Handler *h = H(ph);
    if (!h || !out) return DVBUS_ERR_PARAM;
    std::vector<DVBUS_LIST_DEVICE> list;
    // No bus gives an empty list and success, not an error.
    if (!h->avcRaw) {
        sayNoBus();
    } else {
        std::lock_guard<std::mutex> g(h->avcLock);
        // Taken from the last enumeration, so listing causes no bus traffic.
        for (const FwDevice &d : h->devices) list.push_back({d.guid, d.name, d.id, {DVBUS_DV_MODE(d.pal)}});
    }
    DVBUS_LIST_FLATTEN(list, out);
    return 0;
}

int32_t fwSetConfiguration(DVBUS_HANDLER *ph, uint32_t deviceID, uint32_t modeID)
{
    Handler *h = H(ph);
    if (!h) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(h->avcLock);
    const FwDevice *d = findDevice(h, deviceID);
    if (!d || modeID != 1) return DVBUS_ERR_NO_DEVICE;
    h->deviceID = deviceID;
    // Kept because transmit() and the stream set-up need the format without looking the device up.
    h->pal = d->pal;
    return 0;
}

int32_t fwOpenDevice(DVBUS_HANDLER *ph, int32_t permission)
{
    Handler *h = H(ph);
    if (!h || (permission != DVBUS_READ && permission != DVBUS_WRITE)) return DVBUS_ERR_PARAM;
    if (!h->loopRaw) return DVBUS_ERR_NO_BUS;
    // Ends an earlier stream first, so opening twice does not leave two behind.
    fwCloseDevice(ph);
    nodeid_t node;
    {
        std::lock_guard<std::mutex> g(h->avcLock);
        // Looked up again by id, since a reset after fwSetConfiguration() may have changed the
        // node or removed the device.
        const FwDevice *d = findDevice(h, h->deviceID);
        if (!d) return DVBUS_ERR_DEVICE_LOST;
        node = d->node;
        nodeid_t local = raw1394_get_local_id(h->avcRaw);
        // Data flows from outNode to inNode: the device is the source when reading and this
        // computer when writing.
        h->outNode = permission == DVBUS_READ ? node : local;
        h->inNode = permission == DVBUS_READ ? local : node;
        // -1 lets the library choose the plugs; it writes its choice back, and fwCloseDevice()
        // needs it to disconnect.
        h->oplug = h->iplug = -1;
        h->channel = iec61883_cmp_connect(h->avcRaw, h->outNode, &h->oplug, h->inNode, &h->iplug, &h->bandwidth);
    }
    if (h->channel < 0) return DVBUS_ERR_NOT_READY;
    stopLoop(h);
    int ok = -1;
    // Reset without the lock, which is fine only because the loop thread is stopped.
    h->offset = 0;
    h->last.clear();
    if (permission == DVBUS_READ) {
        h->fb = iec61883_dv_fb_init(h->loopRaw, received, h);
        if (h->fb) ok = iec61883_dv_fb_start(h->fb, h->channel);
    } else {
        h->xmit = iec61883_dv_xmit_init(h->loopRaw, h->pal, transmit, h);
        if (h->xmit) ok = iec61883_dv_xmit_start(h->xmit, h->channel);
    }
    h->permission = permission;
    startLoop(h);
    if (ok < 0) {
        fwCloseDevice(ph);
        return DVBUS_ERR_NOT_READY;
    }
    return 0;
}

// Parks one transfer for received() or transmit() to finish on the loop thread. The parameters and
// buffer must stay valid until the completion runs or a cancel returns.
int32_t fwIssue(DVBUS_HANDLER *ph, DVBUS_PARAMS *pb, int32_t permission)
{
    Handler *h = H(ph);
    if (!h || !pb || !pb->buffer || !pb->completion) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(h->lock);
    if (h->permission != permission) return DVBUS_ERR_PERMISSION;
    if (h->pending) return DVBUS_ERR_BUSY;
    // 1 stands for in progress until complete() sets 0.
    pb->result = 1;
    h->pending = pb;
    return 0;
}

int32_t fwRead(DVBUS_HANDLER *h, DVBUS_PARAMS *pb) { return fwIssue(h, pb, DVBUS_READ); }
int32_t fwWrite(DVBUS_HANDLER *h, DVBUS_PARAMS *pb) { return fwIssue(h, pb, DVBUS_WRITE); }

int32_t fwDeviceControl(DVBUS_HANDLER *ph, DVBUS_CONTROL **out)
{
    Handler *h = H(ph);
    if (!h || !out) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(h->avcLock);
    if (!findDevice(h, h->deviceID)) return DVBUS_ERR_NO_DEVICE;
    *out = reinterpret_cast<DVBUS_CONTROL *>(h);
    return 0;
}

int32_t fwAvc(DVBUS_CONTROL *c, const uint8_t *command, uint32_t length, uint8_t *response, uint32_t *responseLength)
{
    Handler *h = reinterpret_cast<Handler *>(c);
    if (!h || !command || length < 3 || length > 512 || !response || !responseLength) return DVBUS_ERR_PARAM;
    // Held through the whole transaction, so enumeration and device listing wait until the device
    // has answered.
    std::lock_guard<std::mutex> g(h->avcLock);
    const FwDevice *d = findDevice(h, h->deviceID);
    if (!d || !h->avcRaw) return DVBUS_ERR_DEVICE_LOST;
    // The node comes from the current list, so a control obtained before a bus reset still reaches
    // its device after the next enumeration.
    return avcBytes(h->avcRaw, d->node, command, length, response, responseLength) == 0 ? 0 : DVBUS_ERR_NOT_READY;
}

}  // namespace

const DVBUS_BACKEND gDVBUS_FIREWIRE = {
    .name = "firewire",
    .open = fwOpen,
    .close = fwClose,
    .deviceList = fwDeviceList,
    .setConfiguration = fwSetConfiguration,
    .notifyMeWhen = DVBUS_NOTIFY_ME_WHEN,
    .disposeNotification = DVBUS_DISPOSE_NOTIFICATION,
    .openDevice = fwOpenDevice,
    .closeDevice = fwCloseDevice,
    .read = fwRead,
    .write = fwWrite,
    .cancelPendingIO = fwCancel,
    .deviceControl = fwDeviceControl,
    .avcTransaction = fwAvc,
};

// Looks for device nodes without opening them, and returns 1 or 0.
int32_t DVBUS_FIREWIRE_PRESENT(void)
{
    // Zeroed, so that globfree() has nothing to free when glob() finds no match.
    glob_t g{};
    int found = glob("/dev/fw*", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return found;
}
