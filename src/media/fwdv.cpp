/*
 * fwdv.cpp -- FireWire DV devices: the list, open, close, notifications
 * and the exit hook (fwdv.h).
 *
 * Wiring of a DV device (device flag 0x2) on the default router:
 *   " DV Stream Out" (our source) -> " DV Stream In" (our recorder)
 *   with 0x80 or 0x8:  stream out -> DV de-mux -> (0x80) audio meter
 *   with 0x4:          stream out -> video transcoder (monitor window)
 *   with 0x4 and 0x8:  transcoder 'cvid' -> stream encoder <- de-mux sound
 * Connecting a module's template input makes the live module.
 */
#include "media/fwdv.h"

#include <cstdio>
#include <cstring>

#include "comm/serial.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/fwbus.h"
#include "media/mst.h"
#include "media/qtatom.h"

FWDV_DEVICE *gFWDVS;
FWDV_MONITOR_HANDLERS gFWDV_MONITOR = {nullptr, nullptr};

namespace {

constexpr uint32_t kDv25 = CP_FOURCC("dv25"), kRadi = CP_FOURCC("radi"), kCvid = CP_FOURCC("cvid");
constexpr uint32_t kPropDesc = CP_FOURCC("DESC"), kPropPort = CP_FOURCC("IPPO");
constexpr uint32_t kRouter = 0xFFFFFFFFu;   // the default router
constexpr uint8_t kSwitchBaud = 13;          // 57600 in the connection's rate table
constexpr uint8_t kDepth16 = 5;
constexpr uint32_t kPreviewWidth = 360, kPreviewHeight = 288;
const uint8_t kExitHookName[] = {4, 'F', 'W', 'D', 'V'};
const uint8_t kAvcWindStop[] = {AVC_CTYPE_CONTROL, AVC_SUBUNIT_TAPE, AVC_OP_WIND, AVC_WIND_STOP};

uint32_t sExitHook;
CLS_PIPE *sSwitchPipes;   // the auto switches' pipes, one per device with a switch

// Opens the bus and reads its device list: 0, or the handler is closed.
int32_t openList(DVBUS_HANDLER **h, MV_ATOM_CONTAINER *list)
{
    *h = nullptr;
    *list = nullptr;
    if (!FWDV_BUS_CHOOSE() || gDVBUS->open(h) != 0 || !*h) return 0;
    std::vector<uint8_t> bytes;
    if (gDVBUS->deviceList(*h, &bytes) != 0 || MV_ATOM_CONTAINER_FROM_BYTES(bytes.data(), bytes.size(), list) != 0) {
        gDVBUS->close(*h);
        *h = nullptr;
        return 0;
    }
    return 1;
}

const uint8_t *leaf(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t *size)
{
    const MV_ATOM a = MV_ATOM_FIND_CHILD_BY_INDEX(c, parent, type, 1, nullptr);
    const uint8_t *data = nullptr;
    *size = 0;
    if (!a || MV_ATOM_GET_DATA(c, a, &data, size) != 0) return nullptr;
    return data;
}

uint32_t leaf32(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type)
{
    uint32_t n = 0;
    const uint8_t *p = leaf(c, parent, type, &n);
    return p && n >= 4 ? CORE_GET_BE32(p) : 0;
}

uint64_t leaf64(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type)
{
    uint32_t n = 0;
    const uint8_t *p = leaf(c, parent, type, &n);
    return p && n >= 8 ? (uint64_t(CORE_GET_BE32(p)) << 32) | CORE_GET_BE32(p + 4) : 0;
}

// A name atom into a length-prefixed text of at most max characters.
void leafName(MV_ATOM_CONTAINER c, MV_ATOM parent, uint8_t *out, uint32_t max)
{
    uint32_t n = 0;
    const uint8_t *p = leaf(c, parent, DVBUS_ATOM_NAME, &n);
    if (n > max) n = max;
    out[0] = uint8_t(n);
    if (p && n) std::memcpy(out + 1, p, n);
}

void hex16(uint64_t id, char out[17]) { std::snprintf(out, 17, "%016llX", static_cast<unsigned long long>(id)); }

void appendText(uint8_t *p, const char *text, uint32_t max = 255)
{
    for (; *text && p[0] < max; text++) p[++p[0]] = uint8_t(*text);
}

uint32_t ignoreOutput(uint32_t, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *, uintptr_t, uint8_t *,
                      uint32_t)
{
    return 1;
}

void ignoreStatus(CLS_PIPE *, uint16_t, uint32_t) {}

int32_t deckTask(int32_t, uintptr_t refcon);
int32_t ioTask(int32_t, uintptr_t refcon);

GVR_SOCKET *registerSocket(FWDV_DEVICE *d, const char *suffix, uint32_t direction, GVR_DATA_HOOK hook)
{
    GVR_SOCKET_SETUP ss{};
    STR_COPY(ss.name, d->name);
    appendText(ss.name, suffix);
    ss.dataKind = kDv25;
    ss.owner = MST_OWNER;
    return GVR_SOCKET_REGISTER(kRouter, direction, 1, &ss, 0, hook, reinterpret_cast<uintptr_t>(d));
}

// The socket entry of a module with that direction and data kind (any level when level is 0).
const MST_SOCKET_ENTRY *moduleSocket(const MST_DESCRIPTION &m, uint16_t output, uint32_t kind, uint16_t level = 0)
{
    for (uint16_t i = 0; i < m.socketCount && i < MST_MAX_SOCKETS; i++) {
        const MST_SOCKET_ENTRY &e = m.sockets[i];
        if (e.output == output && (!kind || e.setup.dataKind == kind) && (!level || e.level == level)) return &e;
    }
    return nullptr;
}

void wireModules(FWDV_DEVICE *d)
{
    MST_DESCRIPTION meter{}, demux{}, xcode{}, enc{};
    if (d->flags & FWDV_SF_METER && MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_VU, 0, 0, &meter)) {
        if (const MST_SOCKET_ENTRY *in = moduleSocket(meter, 0, kRadi)) {
            d->meterPort = in->port;
            d->meterLevel = in->level;
        }
    }
    if (d->flags & (FWDV_SF_METER | FWDV_SF_STREAMING) && MST_TRANSCODER_FIND_BY_KIND(MST_KIND_DV_DEMUX, 0, 0, &demux)) {
        if (const MST_SOCKET_ENTRY *in = moduleSocket(demux, 0, 0, d->level)) {
            d->demuxPort = in->port;
            d->demuxLevel = in->level;
            GVR_ROUTER_SET_CROSS(kRouter, d->outPort, in->port, in->level);
        }
        const MST_SOCKET_ENTRY *out = d->meterPort ? moduleSocket(demux, 1, 0, d->meterLevel) : nullptr;
        if (!out) out = moduleSocket(demux, 1, kRadi);
        if (out) {
            d->demuxAudioPort = out->port;
            d->demuxAudioLevel = out->level;
            if (d->meterPort && out->level == d->meterLevel)
                GVR_ROUTER_SET_CROSS(kRouter, out->port, d->meterPort, d->meterLevel);
        }
    }
    if (d->flags & FWDV_SF_PREVIEW && MST_TRANSCODER_FIND_BY_KIND(MST_KIND_VIDEO_TRANSCODER, 0, 0, &xcode)) {
        d->transcoderId = xcode.id;
        if (const MST_SOCKET_ENTRY *in = moduleSocket(xcode, 0, 0, d->level))
            GVR_ROUTER_SET_CROSS(kRouter, d->outPort, in->port, in->level);
        DATA_DESCRIPTION desc{};
        uint16_t length = 0;
        const uint8_t *settings = FWDV_SETUP_COMPRESSION(&d->setup, &length);
        if (!(d->flags & FWDV_SF_STREAMING) || !_DFF_OPAQQTSETTINGS2DESC(&desc, settings, length)) {
            desc = DATA_DESCRIPTION{};
            desc.width = kPreviewWidth;
            desc.height = kPreviewHeight;
            desc.pixelKind = kDepth16;
        }
        MST_TRANSCODER_SET_PROPERTY(xcode.id, kPropDesc, &desc);
        const MST_SOCKET_ENTRY *cvid = moduleSocket(xcode, 1, kCvid);
        if (d->flags & FWDV_SF_STREAMING && cvid && MST_TRANSCODER_FIND_BY_KIND(MST_KIND_TVX_ENCODER, 0, 0, &enc)) {
            d->encoderId = enc.id;
            uint32_t port = FWDV_SETUP_GET_PORT(&d->setup);
            MST_TRANSCODER_SET_PROPERTY(enc.id, kPropPort, &port);
            if (const MST_SOCKET_ENTRY *in = moduleSocket(enc, 0, 0, cvid->level)) {
                d->encoderPort = in->port;
                d->encoderLevel = in->level;
                GVR_ROUTER_SET_CROSS(kRouter, cvid->port, in->port, in->level);
            }
            if (d->demuxAudioPort)
                if (const MST_SOCKET_ENTRY *in = moduleSocket(enc, 0, 0, d->demuxAudioLevel))
                    GVR_ROUTER_SET_CROSS(kRouter, d->demuxAudioPort, in->port, in->level);
        }
    }
}

void wireRouter(FWDV_DEVICE *d)
{
    d->streamOut = registerSocket(d, " DV Stream Out", GVR_DIR_OUTPUT, ignoreOutput);
    if (d->streamOut) GVR_SOCKET_FIND_INDEX(d->streamOut, kRouter, &d->outPort, &d->level);
    d->streamIn = registerSocket(d, " DV Stream In", GVR_DIR_INPUT, _FWDV_DEVICE_GVR_IMPUT);
    uint16_t inLevel = 0;
    if (d->streamIn) GVR_SOCKET_FIND_INDEX(d->streamIn, kRouter, &d->inPort, &inLevel);
    if (d->outPort && d->inPort) GVR_ROUTER_SET_CROSS(kRouter, d->outPort, d->inPort, d->level);
    if (d->outPort) wireModules(d);
}

void openSwitch(FWDV_DEVICE *d)
{
    CLS_ADR adr;
    FWDV_SETUP_GET_ADR(&d->setup, &adr);
    if (C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(adr.serialPort))) {
        con->line.baud = kSwitchBaud;
        con->line.dataBits = C_DATA_8;
        con->line.parity = C_PARITY_NONE;
        con->line.flow = C_FLOW_NONE;
    }
    d->switchPipe = CLS_PIPE_NEW_AND_OPEN(&sSwitchPipes, ignoreStatus, 0, &adr);
    if (d->switchPipe) CLS_PIPE_FLUSH(d->switchPipe);
}

void releaseBus(FWDV_DEVICE *d)
{
    if (!d->handler) return;
    gDVBUS->disposeNotification(d->handler);
    gDVBUS->close(d->handler);
    d->handler = nullptr;
    d->vtr.control = nullptr;
}

int32_t deckTask(int32_t, uintptr_t refcon)
{
    DVBUS_DELIVER_NOTICES();
    _FWDV_DEVICE_VTR_TASKS(&reinterpret_cast<FWDV_DEVICE *>(refcon)->vtr);
    return 0;
}

int32_t ioTask(int32_t, uintptr_t refcon)
{
    _FWDV_DEVICE_DVIO_TASKS(reinterpret_cast<FWDV_DEVICE *>(refcon));
    return 0;
}

}  // namespace

int32_t _FWDV_INIT(void)
{
    if (!sExitHook) sExitHook = CP_CORE_HOOK_REGISTER_EXTENDED(_FWDV_KILL, 0, CP_HOOK_LATE_EXIT, kExitHookName, 1);
    return 1;
}

void _FWDV_KILL(uint32_t)
{
    while (gFWDVS) {
        FWDV_DEVICE *d = gFWDVS;
        FWDV_DEVICE_CLOSE(&d);
    }
    if (sExitHook) CP_CORE_HOOK_UNREGISTER(sExitHook);
    sExitHook = 0;
}

std::vector<FWDV_LIST_ENTRY> *FWDV_DEVICE_LIST(void)
{
    DVBUS_HANDLER *h;
    MV_ATOM_CONTAINER c;
    if (!openList(&h, &c)) return nullptr;
    const int16_t n = MV_ATOM_COUNT_CHILDREN_OF_TYPE(c, MV_ATOM_CONTAINER_ROOT, DVBUS_ATOM_DEVICE);
    std::vector<FWDV_LIST_ENTRY> *list = n > 0 ? new std::vector<FWDV_LIST_ENTRY>(size_t(n)) : nullptr;
    for (int16_t i = 0; list && i < n; i++) {
        const MV_ATOM dev = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, DVBUS_ATOM_DEVICE, i + 1, nullptr);
        FWDV_LIST_ENTRY &e = (*list)[size_t(i)];
        e.uniqueId = leaf64(c, dev, DVBUS_ATOM_UNIQUE_ID);
        leafName(c, dev, e.name, FWDV_NAME_MAX);
        char hex[17], info[96];
        hex16(e.uniqueId, hex);
        std::snprintf(info, sizeof info, "%s @ %s", STR_TEXT(e.name).c_str(), hex);
        CP_CORE_MESSAGEC("[FWDV] List", i + 1, info, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
    }
    MV_ATOM_CONTAINER_DISPOSE(c);
    gDVBUS->close(h);
    return list;
}

void FWDV_DEVICE_LIST_DISPOSE(std::vector<FWDV_LIST_ENTRY> **list)
{
    if (!list) return;
    delete *list;
    *list = nullptr;
}

FWDV_DEVICE *FWDV_DEVICE_OPEN(uint32_t idHigh, uint32_t idLow, uint32_t deviceFlags, FWDV_STATUS_HOOK hook,
                              void *refCon, const uint8_t *name, const FWDV_SETUP *setup)
{
    _FWDV_INIT();
    auto *d = new FWDV_DEVICE();
    d->vtr.device = d;
    d->vtr.hook = hook;
    d->vtr.refCon = refCon;
    d->flags = deviceFlags;
    d->vtr.status = FWDV_ST_OFFLINE;
    d->frameSize = FWDV_FRAME_SIZE_DEFAULT;
    d->playMode = FWDV_STOPPED;
    d->vtr.timeCode = FWDV_NO_TIME;
    if (name) STR_COPY_MAX(d->name, name, FWDV_NAME_MAX);
    uint64_t wanted = (uint64_t(idHigh) << 32) | idLow;
    if (setup) {
        d->setup = *setup;
        const uint32_t sf = FWDV_SETUP_GET_FLAGS(setup);
        if (deviceFlags & FWDV_DF_DV) d->flags |= sf;
        else if (deviceFlags & FWDV_DF_DECK) d->flags |= sf & FWDV_SF_TC_SEARCH;
        if (!FWDV_SETUP_GET_ID(&d->setup) && wanted) FWDV_SETUP_SET_ID(&d->setup, wanted);
        if (FWDV_SETUP_GET_MODE(&d->setup) == FWDV_MODE_DECK) d->flags |= FWDV_DF_DECK;
    } else {
        FWDV_INIT_PREFS(&d->setup);
        FWDV_SETUP_SET_FLAGS(&d->setup, 0);
        FWDV_SETUP_SET_ID(&d->setup, wanted);
    }
    if (!wanted) wanted = FWDV_SETUP_GET_ID(&d->setup);

    // The device and its first video mode.
    MV_ATOM_CONTAINER c;
    bool configured = false;
    if (openList(&d->handler, &c)) {
        const int16_t n = MV_ATOM_COUNT_CHILDREN_OF_TYPE(c, MV_ATOM_CONTAINER_ROOT, DVBUS_ATOM_DEVICE);
        for (int16_t i = 1; i <= n; i++) {
            const MV_ATOM dev = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, DVBUS_ATOM_DEVICE, i, nullptr);
            const uint64_t id = leaf64(c, dev, DVBUS_ATOM_UNIQUE_ID);
            if (wanted && id != wanted) continue;
            d->uniqueId = id;
            d->deviceId = leaf32(c, dev, DVBUS_ATOM_DEVICE_ID);
            leafName(c, dev, d->busName, FWDV_NAME_MAX);
            const MV_ATOM isoc = MV_ATOM_FIND_CHILD_BY_INDEX(c, dev, DVBUS_ATOM_ISOC, 1, nullptr);
            const int16_t modes = isoc ? MV_ATOM_COUNT_CHILDREN_OF_TYPE(c, isoc, DVBUS_ATOM_MODE) : 0;
            for (int16_t m = 1; m <= modes && !configured; m++) {
                uint32_t modeId = 0;
                const MV_ATOM mode = MV_ATOM_FIND_CHILD_BY_INDEX(c, isoc, DVBUS_ATOM_MODE, m, &modeId);
                if (leaf32(c, mode, DVBUS_ATOM_AV) != DVBUS_AV_VIDEO) continue;
                d->modeId = modeId;
                d->deviceType = leaf32(c, mode, DVBUS_ATOM_DEVICE_TYPE);
                leafName(c, mode, d->modeName, 15);
                if (const uint32_t size = leaf32(c, mode, DVBUS_ATOM_FRAME_SIZE)) d->frameSize = size;
                configured = true;
            }
            break;
        }
        MV_ATOM_CONTAINER_DISPOSE(c);
    }
    if (!configured) {
        if (d->handler) gDVBUS->close(d->handler);
        delete d;
        return nullptr;
    }
    if (const int32_t err = gDVBUS->setConfiguration(d->handler, d->deviceId, d->modeId)) {
        CP_CORE_ERRORC("[FWDV] IDHSetDeviceConfiguration Error", err, nullptr);
        gDVBUS->close(d->handler);
        delete d;
        return nullptr;
    }
    gDVBUS->notifyMeWhen(d->handler, 0, DVBUS_EV_ALL, _FWDV_NOTIFY, d);
    if (d->flags & FWDV_DF_DECK) {
        if (const int32_t err = gDVBUS->deviceControl(d->handler, &d->vtr.control)) {
            CP_CORE_ERRORC("[FWDV] IDHGetDeviceControl Error", err, nullptr);
            releaseBus(d);
            delete d;
            return nullptr;
        }
    }
    d->vtr.deviceFlags = d->flags;
    d->vtr.connected = 1;

    d->next = gFWDVS;
    if (gFWDVS) gFWDVS->prev = d;
    gFWDVS = d;
    CPD frame{};
    CPD_MAKE_FROM_FRAMES(&frame, 1);
    if (d->flags & FWDV_DF_DECK && !(d->flags & FWDV_DF_DV))
        CP_ASYNC_NEW_INTERVAL(&d->deckTask, 0, &frame, deckTask, reinterpret_cast<uintptr_t>(d));
    if (d->flags & FWDV_DF_DV) CP_ASYNC_NEW_INTERVAL(&d->ioTask, 0, &frame, ioTask, reinterpret_cast<uintptr_t>(d));
    d->vtr.timeCode = FWDV_NO_TIME;
    if (!d->name[0]) STR_COPY(d->name, d->busName);

    if (d->flags & FWDV_DF_DV) wireRouter(d);
    if (d->flags & FWDV_DF_DV && !(d->flags & FWDV_SF_NO_MONITOR) && gFWDV_MONITOR.open) gFWDV_MONITOR.open(d);
    if (FWDV_SETUP_GET_MODE(&d->setup) == FWDV_MODE_SWITCHED && FWDV_SETUP_ADR_KIND(&d->setup)) openSwitch(d);
    if (d->flags & FWDV_SF_START_INPUT) {
        FWDV_DEVICE_DV_IO_START(d, FWDV_IO_RECEIVE);
        if (FWDV_SETUP_GET_MODE(&d->setup) == FWDV_MODE_DECK) d->deckRetryDeadline = TIMEOUT_MARK(0, 10);
    }
    return d;
}

void FWDV_DEVICE_CLOSE(FWDV_DEVICE **variable)
{
    if (!variable || !*variable) return;
    FWDV_DEVICE *d = *variable;
    FWDV_DEVICE_DV_IO_STOP(d);
    if (FWDV_SETUP_GET_MODE(&d->setup) == FWDV_MODE_DECK)
        FWDV_DEVICE_RAW_AVC_CONTROL(&d->vtr, kAvcWindStop, sizeof kAvcWindStop, 0);
    releaseBus(d);
    while (d->files) {
        FWDV_DV_FILE *f = d->files;
        FWDV_DEVICE_DV_FILE_CLOSE(&f, nullptr);
    }
    if (d->encoderPort) GVR_ROUTER_SET_CROSS(kRouter, 0, d->encoderPort, d->encoderLevel);
    if (d->demuxPort) GVR_ROUTER_SET_CROSS(kRouter, 0, d->demuxPort, d->demuxLevel);
    if (d->meterPort) GVR_ROUTER_SET_CROSS(kRouter, 0, d->meterPort, d->meterLevel);
    GVR_SOCKET_UNREGISTER(&d->streamOut);
    GVR_SOCKET_UNREGISTER(&d->streamIn);
    if (d->deckTask) CP_ASYNC_ABORT(d->deckTask, 0);
    if (d->ioTask) CP_ASYNC_ABORT(d->ioTask, 0);
    if (d->capturePoolMade) MEM_OBJ_POOL_DISPOSE(&d->capturePool);
    if (d->switchPipe) CLS_PIPE_KILL(d->switchPipe, &sSwitchPipes);
    d->switchPipe = nullptr;
    if (gFWDV_MONITOR.close) gFWDV_MONITOR.close(d);
    if (d->prev) d->prev->next = d->next;
    else gFWDVS = d->next;
    if (d->next) d->next->prev = d->prev;
    delete d;
    *variable = nullptr;
}

int32_t _FWDV_NOTIFY(DVBUS_HANDLER *h, uint32_t event, uint32_t, void *ref)
{
    auto *d = static_cast<FWDV_DEVICE *>(ref);
    switch (event) {
    case DVBUS_EV_REMOVED:
        d->vtr.lost = 1;
        CP_CORE_ERRORC("[FWDV] Oops, Device Removed...", 0, nullptr);
        break;
    case DVBUS_EV_ADDED:
        d->vtr.lost = 0;
        CP_CORE_MESSAGEC("[FWDV] Device Reconnected...", 0, nullptr, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
        break;
    case DVBUS_EV_CHANGED:
        CP_CORE_MESSAGEC("[FWDV] Device Changed...", 0, nullptr, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
        break;
    case DVBUS_EV_FRAME_DROPPED: d->droppedFrames++; break;
    default: break;
    }
    gDVBUS->notifyMeWhen(h, 0, DVBUS_EV_ALL, _FWDV_NOTIFY, d);
    return 0;
}

void _FWDV_MONITOR_TITLE(const FWDV_DEVICE *d, uint8_t *title)
{
    STR_COPY(title, d->name);
    if (const uint64_t id = FWDV_SETUP_GET_ID(&d->setup)) {
        char hex[17];
        hex16(id, hex);
        appendText(title, " - ");
        appendText(title, hex);
    }
}

void _FWDV_DEVICE_SET_STATUS(FWDV_DEVICE *d, uint32_t status, uint32_t timeCode)
{
    FWDV_VTR &v = d->vtr;
    if (status != v.status) {
        v.status = status;
        if (v.hook) v.hook(d, FWDV_MSG_STATUS, FWDV_SUB_STATUS, &v.status, sizeof v.status, v.refCon);
    }
    if (timeCode != v.timeCode) {
        v.timeCode = timeCode;
        if (v.hook) v.hook(d, FWDV_MSG_STATUS, FWDV_SUB_TIME_CODE, &v.timeCode, sizeof v.timeCode, v.refCon);
    }
}
