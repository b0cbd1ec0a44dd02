/*
 * gvrsock.cpp -- the router layer's sockets, push queue and frame timer
 * (gvr.h).
 *
 * The layer's base record is made at the first registration or router
 * request: the data object pool pushed blocks live in, the push queue,
 * the socket list (registration order), the 1-frame interval that polls
 * timer-mode outputs and the "GVR" idle hook that empties the queue.
 *
 * A push by pointer is copied once into a pooled object; a push by object
 * travels by reference, so every receiver sees the same bytes. A queued
 * record names its socket by serial: a record whose socket went away is
 * dropped without delivery.
 */
#include "media/gvr.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/strings.h"

namespace {

// Owns the sockets and carries their pushes to the router. A push becomes a queued record holding
// one object reference, _GVR_IDLE takes records off in arrival order, and deliverOne finds the
// socket again and passes the block to _GVR_ROUTER_PUSH_DATA. Two paths go around the queue: an
// object pushed with GVR_PUSH_F_NOW, and the blocks _GVR_TIMER collects from timer-mode outputs.
// The state sits in one GvrBase behind sGvr, which _GVR_INIT makes and _GVR_RESET takes down; its
// lock covers the queue but not the socket list.
struct GVR_QUEUED_PUSH {
    GVR_SOCKET *source;
    uint32_t serial;            // the source's, checked before delivery
    MEM_OBJ *obj;               // none for a description
    // Filled only for a record without an object.
    DATA_DESCRIPTION description;
    uint32_t flags;
    uint32_t size;
    // Holds something only when flags has GVR_PUSH_F_EXTRA; deliverOne passes null otherwise.
    uint8_t extraInfo[GVR_SIZEOF_EXTRA];
    uint32_t extraArg;
};

struct GvrBase {
    MEM_OBJ_POOL pool{};
    std::mutex queueLock;                  // guards queue
    std::deque<GVR_QUEUED_PUSH *> queue;   // arrival order
    std::vector<GVR_SOCKET *> sockets;     // registration order
    CP_ASYNC_REC *interval = nullptr;
    uint32_t idleHook = 0;
    // Raised before use, so 0 stands for no socket.
    uint32_t nextSerial = 0;
    // Keeps _GVR_IDLE from running inside itself when a hook pushes with GVR_PUSH_F_NOW or
    // unregisters a socket.
    bool delivering = false;
    // The thread that makes the base record is taken for the main thread; pushSave chooses its
    // wake-up by it.
    std::thread::id mainThread = std::this_thread::get_id();
};
// Null means that the layer is not up; the entry points test it before they touch the lists.
GvrBase *sGvr;

const uint8_t kHookName[] = "\x03GVR";

// Needs sGvr. Searching by serial also tells a new socket from an old one whose address it got.
GVR_SOCKET *liveSocket(uint32_t serial)
{
    for (GVR_SOCKET *s : sGvr->sockets)
        if (s->serial == serial) return s;
    return nullptr;
}

void freePush(GVR_QUEUED_PUSH *q)
{
    if (q->obj) MEM_OBJ_REFCOUNT_DEC(&q->obj);
    delete q;
}

// The totals are plain figures that order no other data, so relaxed adds are enough.
void countPushed(GVR_SOCKET *s, uint32_t size)
{
    s->totalRxd.fetch_add(size, std::memory_order_relaxed);
    s->secondRxd.fetch_add(size, std::memory_order_relaxed);
}

// Appends a record (the object's reference passes to it); flag 32 delivers at once.
uint32_t pushSave(GVR_SOCKET *s, MEM_OBJ *obj, const DATA_DESCRIPTION *d, uint32_t flags, uint32_t size,
                  const uint8_t *extraInfo, uint32_t extraArg)
{
    auto *q = new (std::nothrow) GVR_QUEUED_PUSH{};
    if (!q) {
        // The reference is used up on failure too, so a caller must not release it after a 0.
        if (obj) MEM_OBJ_REFCOUNT_DEC(&obj);
        return 0;
    }
    q->source = s;
    q->serial = s->serial;
    q->obj = obj;
    if (d) q->description = *d;
    q->flags = flags;
    q->size = size;
    q->extraArg = extraArg;
    if (extraInfo) {
        std::memcpy(q->extraInfo, extraInfo, GVR_SIZEOF_EXTRA);
        q->flags |= GVR_PUSH_F_EXTRA;
    }
    // Set before the record enters the queue, because another thread may deliver it as soon as it
    // is there.
    if (obj) MEM_OBJ_SET_ACTUAL_SIZE(obj, size);
    {
        // The guard ends before _GVR_IDLE is called below; that takes the same mutex, which cannot
        // be locked twice by one thread.
        std::lock_guard<std::mutex> g(sGvr->queueLock);
        sGvr->queue.push_back(q);
    }
    // Delivers from the front of the queue, so older records go first. Inside a running delivery
    // the call returns at once and the record waits its turn in the outer loop or a later pass.
    if (flags & GVR_PUSH_F_NOW) _GVR_IDLE(0);
    else if (std::this_thread::get_id() == sGvr->mainThread) CP_CORE_YIELD_NO_SLEEP();
    else CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);   // the event loop's own flag is the main thread's
    return 1;
}

// Delivers one record but does not free it; the caller does, also when the socket is gone.
void deliverOne(GVR_QUEUED_PUSH *q)
{
    GVR_SOCKET *s = liveSocket(q->serial);
    if (!s) return;
    const uint8_t *extra = q->flags & GVR_PUSH_F_EXTRA ? q->extraInfo : nullptr;
    if (!q->obj) {
        // Kept on the socket because changeCross hands it to destinations connected later.
        s->description = q->description;
        // Marks the socket as described, whatever size the caller's record had.
        s->description.size = DD_SIZE;
        const uint8_t *name = q->description.name;
        // The socket takes the name only with the rename flag, and an empty name does not wipe the
        // old one.
        if ((q->flags & GVR_PUSH_F_RENAME) && name[0] && STR_COMPARE(name, s->setup.name) != 0)
            STR_COPY(s->setup.name, name);
        _GVR_ROUTER_PUSH_DATA(s, &s->description, DD_SIZE, q->flags | GVR_PUSH_F_DESCRIPTION, nullptr, extra, 0);
        return;
    }
    // Counts the block once however many receivers it has; descriptions are not counted.
    s->totalTxd.fetch_add(q->size, std::memory_order_relaxed);
    _GVR_ROUTER_PUSH_DATA(s, MEM_OBJ_GET_BASE(q->obj), q->size, q->flags, q->obj, extra, q->extraArg);
}

}   // namespace

int32_t _GVR_INIT(void)
{
    if (sGvr) return 1;
    sGvr = new (std::nothrow) GvrBase;
    if (!sGvr) return 0;
    // On failure the base record is taken away again, so a later call starts afresh.
    if (!MEM_OBJ_POOL_CREATE(&sGvr->pool)) {
        delete sGvr;
        sGvr = nullptr;
        return 0;
    }
    CPD frame{};
    CPD_MAKE_FROM_FRAMES(&frame, 1);
    CP_ASYNC_NEW_INTERVAL(&sGvr->interval, 0, &frame, _GVR_TIMER, 0);
    // Registered for foreground and background, so the queue also empties while the application is
    // not in front.
    sGvr->idleHook =
        CP_CORE_HOOK_REGISTER_EXTENDED(_GVR_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    return 1;
}

void _GVR_RESET(void)
{
    if (!sGvr) return;
    // Goes first because the ports point to the sockets freed below.
    _GVR_ROUTER_RESET();
    GvrBase *b = sGvr;
    sGvr = nullptr;   // finishing the interval calls the timer once: it finds no layer
    // Waiting records are freed undelivered, and before the pool their objects came from is
    // disposed of.
    for (GVR_QUEUED_PUSH *q : b->queue) freePush(q);
    for (GVR_SOCKET *s : b->sockets) {
        // The socket was built by placement new inside a larger raw block, so destructor and
        // release are separate steps.
        s->~GVR_SOCKET();
        ::operator delete(s);
    }
    if (b->interval && gASYNCS) CP_ASYNC_FINISHED(b->interval);
    if (b->idleHook && gCORE) CP_CORE_HOOK_UNREGISTER(b->idleHook);
    MEM_OBJ_POOL_DISPOSE(&b->pool);
    delete b;
}

GVR_SOCKET *GVR_SOCKET_REGISTER(uint32_t routerId, uint32_t direction, uint32_t mode, const GVR_SOCKET_SETUP *setup,
                                uint32_t options, GVR_DATA_HOOK hook, uintptr_t context)
{
    if (!setup) return nullptr;
    // A timer output fills its own block, so without a block size there would be nothing to fill.
    if (direction == GVR_DIR_OUTPUT && mode == GVR_MODE_TIMER && setup->blockSize == 0) return nullptr;
    if (!_GVR_INIT()) return nullptr;
    // Socket and private block share one allocation: with a block size of 4, priv points to the 4
    // bytes right behind the structure.
    void *block = ::operator new(sizeof(GVR_SOCKET) + setup->blockSize, std::nothrow);
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(GVR_SOCKET) + setup->blockSize);
    auto *s = new (block) GVR_SOCKET{};
    s->options = options;
    s->direction = direction;
    s->mode = mode;
    s->setup = *setup;
    s->description.dataType = setup->dataKind;
    s->hook = hook;
    s->context = context;
    s->serial = ++sGvr->nextSerial;
    s->priv = static_cast<uint8_t *>(block) + sizeof(GVR_SOCKET);
    sGvr->sockets.push_back(s);
    // The socket is returned even when no router is found or the port cannot be made; it is then
    // registered but not routed.
    if (GVR_ROUTER *r = _GVR_ROUTER_LOOKUP(routerId, 1)) GVR_ROUTER_ADD_PORT(r, s, nullptr, nullptr);
    return s;
}

int32_t GVR_SOCKET_UNREGISTER(GVR_SOCKET **variable)
{
    if (!variable || !*variable || !sGvr) return 0;
    // Gives waiting pushes a chance to go out while the socket is still connected. Inside a
    // delivery this does nothing, and such records are later dropped by their serial.
    _GVR_IDLE(0);
    GVR_SOCKET *s = *variable;
    auto &v = sGvr->sockets;
    // By address, not through it: a hook of the delivery may have freed it.
    if (std::find(v.begin(), v.end(), s) == v.end()) return 0;
    // The socket must still be in the list here: GVR_ROUTER_DEL_PORT looks it up by serial and
    // stops when it is missing.
    GVR_ROUTER_DEL_PORT(s);
    *variable = nullptr;
    // Searched again because the teardown hooks may have changed the vector, which makes older
    // iterators invalid.
    const auto it = std::find(v.begin(), v.end(), s);
    if (it == v.end()) return 1;   // a hook of the port's teardown took it
    v.erase(it);
    s->~GVR_SOCKET();
    ::operator delete(s);
    return 1;
}

GVR_SOCKET *_GVR_SOCKET_FROM_SERIAL(uint32_t serial) { return sGvr && serial ? liveSocket(serial) : nullptr; }

// Null past the end, so a caller can count up until it gets none.
GVR_SOCKET *_GVR_SOCKET_NTH(size_t i)
{
    return sGvr && i < sGvr->sockets.size() ? sGvr->sockets[i] : nullptr;
}

// Finds the first socket in registration order that fits. A null name and owner 0 fit everything,
// but at least one key must be given.
GVR_SOCKET *GVR_SOCKET_FIND(const uint8_t *name, uint32_t owner, const uint32_t *keys, int32_t keyCount, uint32_t,
                            uint16_t *port, uint16_t *level)
{
    if (port) *port = 0;
    if (level) *level = 0;
    if (!sGvr || !keys || keyCount == 0) return nullptr;
    const int32_t n = std::min<int32_t>(keyCount, 6);
    for (GVR_SOCKET *s : sGvr->sockets) {
        if (owner && s->setup.owner != owner) continue;
        if (name && STR_COMPARE(name, s->setup.name) != 0) continue;
        bool match = true;
        // With keys {GVR_KEY_ANY, k} and a count of 2, only the second key is compared. Counts
        // above 6 are cut to 6.
        for (int32_t k = 0; k < n && match; k++) match = keys[k] == GVR_KEY_ANY || keys[k] == s->setup.keys[k];
        if (!match) continue;
        // Also fills port and level. A match without a port on the default router is passed over
        // and the search goes on.
        if (GVR_SOCKET_FIND_INDEX(s, GVR_DEFAULT_ROUTER, port, level)) return s;
    }
    return nullptr;
}

MEM_OBJ_POOL *GVR_SOCKET_GET_POOL(void) { return sGvr ? &sGvr->pool : nullptr; }

int32_t GVR_SOCKET_GET_PROPERTY(GVR_SOCKET *s, uint32_t code, void *out)
{
    if (!s || !out || code != GVR_PROP_SETUP) return 0;
    // The caller's buffer must have room for a whole setup record.
    std::memcpy(out, &s->setup, sizeof s->setup);
    return 1;
}

int32_t GVR_SOCKET_SET_PROPERTY(GVR_SOCKET *s, uint32_t code, uint32_t value, const void *data)
{
    if (!s) return 0;
    switch (code) {
    case GVR_PROP_CALLER_AREA:
        if (!data) return 0;
        std::memcpy(s->callerArea, data, sizeof s->callerArea);
        return 1;
    case GVR_PROP_OVERFLOW:
        // Has an effect only on sockets registered with GVR_OPT_DROP; see dropping in the router
        // file.
        s->flags = value ? s->flags | GVR_SF_OVERFLOW : s->flags & ~GVR_SF_OVERFLOW;
        return 1;
    default: return 0;
    }
}

uint32_t GVR_SOCKET_PUSH_DATA_EXT(GVR_SOCKET *s, const void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj,
                                  const uint8_t *extraInfo, uint32_t extraArg)
{
    if (!s || (!data && !obj) || size == 0 || s->direction != GVR_DIR_OUTPUT || !sGvr) return 0;
    // Counted before the connection test, so the figures also show an output that nobody listens
    // to.
    countPushed(s, size);
    // Answers 1 although nothing is queued: having no destination is not an error for the caller.
    if (s->connections == 0) return 1;
    if (obj) {
        // Taken for the delivery, so the object lasts until the receivers have had it even if the
        // caller lets go of its own reference.
        MEM_OBJ_REFCOUNT_INC(obj);
        if (flags & GVR_PUSH_F_NOW) {
            const uint8_t *extra = flags & GVR_PUSH_F_EXTRA ? extraInfo : nullptr;
            // Goes straight to the router and so overtakes records still in the queue.
            const uint32_t any = _GVR_ROUTER_PUSH_DATA(s, MEM_OBJ_GET_BASE(obj), size, flags, obj, extra, extraArg);
            MEM_OBJ_REFCOUNT_DEC(&obj);
            return any;
        }
        return pushSave(s, obj, nullptr, flags, size, extraInfo, extraArg);
    }
    // The copy lets the caller use its buffer again as soon as this returns.
    MEM_OBJ *copy = MEM_OBJ_NEW(&sGvr->pool, size, 0);
    if (!copy) return 0;
    MEM_OBJ_SET_DATA(copy, data, size, 0);
    return pushSave(s, copy, nullptr, flags, size, extraInfo, extraArg);
}

uint32_t GVR_SOCKET_PUSH_DATA(GVR_SOCKET *s, const void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj)
{
    return GVR_SOCKET_PUSH_DATA_EXT(s, data, size, flags, obj, nullptr, 0);
}

int32_t GVR_SOCKET_DESCRIBE_DATA(GVR_SOCKET *s, const DATA_DESCRIPTION *d, uint32_t flags)
{
    if (!s || !d || s->direction != GVR_DIR_OUTPUT || !sGvr) return 0;
    // Goes through the queue to stay in order with data pushed before it. Connections are not
    // tested, because deliverOne stores the description for later destinations too.
    return int32_t(pushSave(s, nullptr, d, flags | GVR_PUSH_F_DESCRIPTION, DD_SIZE, nullptr, 0));
}

void _GVR_IDLE(uint32_t)
{
    if (!sGvr || sGvr->delivering) return;
    sGvr->delivering = true;
    bool more = false;
    // The limit keeps a long queue from holding up the event loop; with one record more than the
    // limit, one stays and another pass is requested.
    for (uint32_t n = 0; n < GVR_DELIVER_PER_IDLE; n++) {
        GVR_QUEUED_PUSH *q;
        {
            // Held only while a record is taken off; the hooks run without it and may push
            // themselves.
            std::lock_guard<std::mutex> g(sGvr->queueLock);
            if (sGvr->queue.empty()) break;
            q = sGvr->queue.front();
            sGvr->queue.pop_front();
            more = !sGvr->queue.empty();
        }
        deliverOne(q);
        freePush(q);
    }
    // sGvr is used again after the hooks, so a hook must not reset the layer.
    sGvr->delivering = false;
    if (more) CP_CORE_YIELD_NO_SLEEP();
}

int32_t _GVR_TIMER(int32_t result, uintptr_t)
{
    if (!sGvr || result == CP_ASYNC_ABORTED) return 0;
    // Index walk: a hook may unregister sockets.
    for (size_t i = 0; i < sGvr->sockets.size(); i++) {
        GVR_SOCKET *s = sGvr->sockets[i];
        if (s->direction != GVR_DIR_OUTPUT || s->mode != GVR_MODE_TIMER) continue;
        // With a divider of 3 the first two frames are skipped and the third polls; 0 and 1 both
        // poll on every frame.
        if (++s->tickCount < s->setup.tickDivider) continue;
        s->tickCount = 0;
        countPushed(s, s->setup.blockSize);
        if (s->connections == 0 || !s->hook) continue;
        // Going in this is the room in the block; coming back it is the number of bytes the hook
        // filled.
        uint32_t size = s->setup.blockSize;
        const uint32_t serial = s->serial;
        const uint32_t answer =
            s->hook(GVR_SEL_FILL, &s->setup, 0, s->priv, &size, nullptr, s->context, nullptr, 0);
        // Anything but 1 means there is nothing to send. The serial is checked before s is
        // touched, since the hook may have unregistered it, and the size is held to the block's.
        if (answer == 1 && liveSocket(serial))
            _GVR_ROUTER_PUSH_DATA(s, s->priv, std::min(size, s->setup.blockSize), 0, nullptr, nullptr, 0);
    }
    return 0;
}
