/*
 * comdirsrv.cpp -- the directory server: providers, directory objects and
 * the item lists they hand their owners (see comdirsrv.h).
 */
#include "engine/comdirsrv.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "content/dirsetup.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "engine/comdirftype.h"
#include "engine/comdirlocal.h"

namespace {

// Keeps the directory server's providers and mounted objects in one heap record and turns the
// public object calls into messages to the provider hook that serves the object. A mount picks the
// provider by the kind in the set-up, and from then on requests go down through send() while news
// comes back up to the owner through DIR_SERVER_NOTIFY. Both check live() first, because a
// callback may unmount the object it is told about. The remaining functions build, search and
// merge the item lists that providers hand out. DIR_SERVER_INIT has to run before a provider can
// register or an object can mount.
struct Server {
    uintptr_t context;
    std::vector<DIR_SERVER_PROVIDER *> providers;
    std::vector<DIR_SERVER_OBJECT *> objects;   // newest first
};

Server *sServer;

constexpr char kLocation[] = "DIR SERVER";

DIR_SERVER_PROVIDER *providerOf(uint32_t type)
{
    for (DIR_SERVER_PROVIDER *p : sServer->providers)
        if (p->type == type) return p;
    return nullptr;
}

// Compares the pointer with the mounted ones and does not read through it, so it may be asked
// about an object that a callback has just freed. False as well when there is no server.
bool live(const DIR_SERVER_OBJECT *object)
{
    return object && sServer && std::find(sServer->objects.begin(), sServer->objects.end(), object) != sServer->objects.end();
}

// A dead object answers DIR_SERVER_FAILED, the same as a provider that failed, so the wrappers
// below need no check of their own.
int32_t send(DIR_SERVER_OBJECT *object, int32_t message, DIR_SERVER_ITEM *item, uintptr_t argument, void *value)
{
    if (!live(object)) return DIR_SERVER_FAILED;
    DIR_SERVER_PROVIDER *p = object->provider;
    return p->hook(p, message, object, item, argument, value, p->data);
}

// Takes the object off the list before freeing it, so live() turns false for it. The server must
// exist. providerObject is not touched: the provider releases that on its unmount message.
void forget(DIR_SERVER_OBJECT *object)
{
    auto &v = sServer->objects;
    v.erase(std::remove(v.begin(), v.end(), object), v.end());
    delete object;
}

}  // namespace

/* ---- the server ------------------------------------------------------------------ */

int32_t DIR_SERVER_INIT(uintptr_t context)
{
    if (sServer) return 1;
    sServer = new Server{context, {}, {}};
    // sServer is set before these calls because DIR_SERVER_REGISTER returns null without a server.
    DIR_SERVER_FTYPE_INIT();
    DIR_SERVER_LOCAL_INIT();
    return 1;
}

// Providers go first, last registered first, each hearing DIR_SERVER_MSG_UNREGISTERED while the
// object list still exists. Objects that remain then get only the owner callback, since their
// provider has been freed and can take no message.
void DIR_SERVER_KILL(void)
{
    if (!sServer) return;
    while (!sServer->providers.empty()) DIR_SERVER_UNREGISTER(sServer->providers.back());
    // A provider that left objects behind: their owners still hear the end.
    while (!sServer->objects.empty()) {
        DIR_SERVER_OBJECT *o = sServer->objects.front();
        if (o->callback) o->callback(o, DIR_SERVER_CB_UNMOUNTED, nullptr, nullptr, o->context);
        forget(o);
    }
    DIR_SERVER_FTYPE_KILL();
    delete sServer;
    sServer = nullptr;
}

DIR_SERVER_PROVIDER *DIR_SERVER_REGISTER(uint32_t type, DIR_SERVER_PROVIDER_HOOK hook, void *data)
{
    if (!sServer || !hook) return nullptr;
    if (providerOf(type)) {
        char info[32];
        snprintf(info, sizeof info, "type %u", type);
        CP_CORE_MESSAGEC("[DIRSRV] A provider serves this type already", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        return nullptr;
    }
    auto *p = new DIR_SERVER_PROVIDER{type, hook, data};
    // Entered before the hook runs, so the provider can already be found by type while it handles
    // its registration. A refusal takes it off again with pop_back, which relies on it still being
    // the last entry. Only DIR_SERVER_REFUSED undoes the registration; DIR_SERVER_FAILED does not.
    sServer->providers.push_back(p);
    if (hook(p, DIR_SERVER_MSG_REGISTERED, nullptr, nullptr, 0, nullptr, data) == DIR_SERVER_REFUSED) {
        sServer->providers.pop_back();
        delete p;
        return nullptr;
    }
    return p;
}

void DIR_SERVER_UNREGISTER(DIR_SERVER_PROVIDER *provider)
{
    if (!sServer || !provider) return;
    auto &v = sServer->providers;
    // An unknown or already unregistered pointer is ignored here, before anything is read through
    // it.
    if (std::find(v.begin(), v.end(), provider) == v.end()) return;
    provider->hook(provider, DIR_SERVER_MSG_UNREGISTERED, nullptr, nullptr, 0, nullptr, provider->data);
    v.erase(std::remove(v.begin(), v.end(), provider), v.end());
    delete provider;
}

/* ---- objects ----------------------------------------------------------------------- */

DIR_SERVER_OBJECT *DIR_SERVER_OBJECT_MOUNT(const uint8_t *setup, DIR_SERVER_CALLBACK callback, uintptr_t context)
{
    if (!sServer || !setup || !callback) return nullptr;
    uint32_t kind, flags;
    // Copied bytewise because the set-up is a plain byte buffer with no promised alignment.
    memcpy(&kind, setup + DIR_SERVER_SETUP_KIND, sizeof kind);
    memcpy(&flags, setup + DIR_SERVER_SETUP_FLAGS, sizeof flags);
    DIR_SERVER_PROVIDER *p = providerOf(kind);
    if (!p) {
        char info[32];
        snprintf(info, sizeof info, "kind %u", kind);
        CP_CORE_MESSAGEC("[DIRSRV] No provider for this kind of storage", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        return nullptr;
    }
    auto *o = new DIR_SERVER_OBJECT{p, flags, callback, context, nullptr};
    // The object joins the list before the provider hears of it; otherwise live() would be false
    // and a DIR_SERVER_NOTIFY sent during the mount would be dropped.
    sServer->objects.insert(sServer->objects.begin(), o);
    if (p->hook(p, DIR_SERVER_MSG_MOUNT, o, nullptr, reinterpret_cast<uintptr_t>(setup), nullptr, p->data) !=
        DIR_SERVER_OK) {
        // Any answer but DIR_SERVER_OK ends the mount. The owner has heard nothing from this
        // function yet, and the provider gets no unmount message, so it has to clean up after its
        // own failed mount.
        forget(o);
        return nullptr;
    }
    if (callback(o, DIR_SERVER_CB_MOUNTED, nullptr, nullptr, context) != 1) {
        // The owner may have unmounted the object inside the mounted callback, and a listing can
        // call the owner again, hence a check before the listing and another before the pointer is
        // returned. The local flags are used, not the object's.
        if (live(o) && (flags & DIR_SERVER_F_LIST_AT_MOUNT)) DIR_SERVER_OBJECT_LIST(o);
        return live(o) ? o : nullptr;
    }
    if (!live(o)) return nullptr;
    // The owner answered 1: it still hears the unmount first, then the provider drops its record,
    // then the object is freed.
    callback(o, DIR_SERVER_CB_UNMOUNTED, nullptr, nullptr, context);
    send(o, DIR_SERVER_MSG_UNMOUNT, nullptr, 0, nullptr);
    if (live(o)) forget(o);
    return nullptr;
}

void DIR_SERVER_OBJECT_UNMOUNT(DIR_SERVER_OBJECT *object)
{
    if (!live(object)) return;
    // The owner is told before the provider tears down, so the provider's record of the object
    // still exists during this callback.
    if (object->callback) object->callback(object, DIR_SERVER_CB_UNMOUNTED, nullptr, nullptr, object->context);
    send(object, DIR_SERVER_MSG_UNMOUNT, nullptr, 0, nullptr);
    if (live(object)) forget(object);
}

int32_t DIR_SERVER_OBJECT_LIST(DIR_SERVER_OBJECT *object)
{
    return send(object, DIR_SERVER_MSG_LIST, nullptr, 0, nullptr) != DIR_SERVER_FAILED;
}

DIR_SERVER_ITEM *DIR_SERVER_OBJECT_GET_ITEM(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item)
{
    DIR_SERVER_ITEM *next = nullptr;
    // Stricter than the property calls: only DIR_SERVER_OK counts here, while those accept
    // anything but DIR_SERVER_FAILED.
    if (send(object, DIR_SERVER_MSG_NEXT_ITEM, item, 0, &next) != DIR_SERVER_OK) return nullptr;
    return next;
}

int32_t DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item, uint32_t key,
                                            void *value)
{
    if (!value) return 0;
    return send(object, DIR_SERVER_MSG_ITEM_PROPERTY, item, key, value) != DIR_SERVER_FAILED;
}

int32_t DIR_SERVER_OBJECT_SET_ITEM_PROPERTY(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item, uint32_t key,
                                            const void *value)
{
    if (!value) return 0;
    return send(object, DIR_SERVER_MSG_SET_ITEM_PROPERTY, item, key, const_cast<void *>(value)) != DIR_SERVER_FAILED;
}

int32_t DIR_SERVER_OBJECT_GET_PROPERTY(DIR_SERVER_OBJECT *object, uint32_t key, void *value)
{
    if (!value) return 0;
    return send(object, DIR_SERVER_MSG_PROPERTY, nullptr, key, value) != DIR_SERVER_FAILED;
}

DIR_SERVER_ITEM *DIR_SERVER_OBJECT_FIND_BY_FILENAME(DIR_SERVER_OBJECT *object, const uint8_t *name)
{
    if (!name) return nullptr;
    DIR_SERVER_ITEM *found = nullptr;
    if (send(object, DIR_SERVER_MSG_FIND, nullptr, reinterpret_cast<uintptr_t>(name), &found) != DIR_SERVER_OK)
        return nullptr;
    return found;
}

int32_t DIR_SERVER_OBJECT_DELETE(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item, int32_t *result)
{
    // Failure can arrive in two ways, as the hook's answer or through r. An answer of
    // DIR_SERVER_OK with r set to 2 gives *result 2 and returns 0; a failed answer overwrites
    // whatever the provider left in r.
    int32_t r = 0;
    const int32_t answer = send(object, DIR_SERVER_MSG_DELETE, item, 0, &r);
    if (answer == DIR_SERVER_FAILED) r = DIR_SERVER_FAILED;
    if (result) *result = r;
    return answer != DIR_SERVER_FAILED && r != DIR_SERVER_FAILED;
}

uint32_t DIR_SERVER_OBJECT_COUNT(void) { return sServer ? uint32_t(sServer->objects.size()) : 0; }

/* ---- for providers ------------------------------------------------------------------ */

int32_t DIR_SERVER_NOTIFY(DIR_SERVER_OBJECT *object, int32_t message, DIR_SERVER_ITEM *item, void *value)
{
    if (!live(object) || !object->callback) return 0;
    return object->callback(object, message, item, value, object->context);
}

void DIR_SERVER_LIST_DONE(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *items, int32_t error)
{
    // The owner gets the address of this parameter, so the error value is valid only during the
    // callback.
    if (error) DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_LIST_FAILED, nullptr, &error);
    else DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_LIST_DONE, items, &error);
}

void DIR_SERVER_ITEMS_DISPOSE(DIR_SERVER_ITEM **list)
{
    if (!list) return;
    for (DIR_SERVER_ITEM *i = *list; i;) {
        // Read before the delete, since the link lives in the item being freed.
        DIR_SERVER_ITEM *next = i->next;
        delete i;
        i = next;
    }
    *list = nullptr;
}

DIR_SERVER_ITEM *DIR_SERVER_ITEM_PUSH(DIR_SERVER_ITEM **list)
{
    // The braces zero the item, and DIR_SERVER_LIST_COMPARE needs matched to start at 0.
    auto *i = new (std::nothrow) DIR_SERVER_ITEM{};
    if (!i) return nullptr;
    i->next = *list;
    *list = i;
    return i;
}

DIR_SERVER_ITEM *DIR_SERVER_ITEMS_FIND(DIR_SERVER_ITEM *list, const uint8_t *name)
{
    for (DIR_SERVER_ITEM *i = list; i; i = i->next)
        if (STR_COMPARE(i->name, name) == 0) return i;
    return nullptr;
}

int32_t DIR_SERVER_ITEMS_CONTAIN(const DIR_SERVER_ITEM *list, const DIR_SERVER_ITEM *item)
{
    if (!item) return 0;
    // Compares addresses, not names, and does not read through item, so a pointer kept from
    // earlier can be checked against the current list.
    for (const DIR_SERVER_ITEM *i = list; i; i = i->next)
        if (i == item) return 1;
    return 0;
}

// An owner that unmounts from a callback ends the comparison: the object's
// lists went with it.
void DIR_SERVER_LIST_COMPARE(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM **oldList, DIR_SERVER_ITEM **newList)
{
    if (!object || !oldList || !newList) return;
    const uint32_t flags = object->flags;
    for (DIR_SERVER_ITEM **link = oldList; *link;) {
        DIR_SERVER_ITEM *old = *link;
        DIR_SERVER_ITEM *match = nullptr;
        // Skipping matched items pairs duplicates one to one: two old items named A against a
        // single new A keep the first and delete the second.
        for (DIR_SERVER_ITEM *n = *newList; n && !match; n = n->next)
            if (!n->matched && STR_COMPARE(n->name, old->name) == 0) match = n;
        if (match) {
            match->matched = 1;
            if (flags & DIR_SERVER_F_REPORT_MODIFIED) {
                uint32_t key;
                if (CPT_COMPARE(&old->modified, &match->modified, nullptr) != 0) {
                    key = DIR_SERVER_KEY_MODIFIED;
                    DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_MODIFIED, old, &key);
                    if (!live(object)) return;
                }
                // Both differences are taken before either is reported. One item can cause up to
                // three messages, one per changed key.
                const bool sized = old->dataSize != match->dataSize, rsized = old->rsrcSize != match->rsrcSize;
                if (sized) {
                    key = DIR_SERVER_KEY_SIZE;
                    DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_MODIFIED, old, &key);
                    if (!live(object)) return;
                }
                if (rsized) {
                    key = DIR_SERVER_KEY_RSRC_SIZE;
                    DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_MODIFIED, old, &key);
                    if (!live(object)) return;
                }
            }
            // link points at the pointer that leads to the current item, so the head and a middle
            // item are unlinked the same way. It advances only past items that stay.
            link = &old->next;
            continue;
        }
        if (flags & DIR_SERVER_F_REPORT_DELETED) {
            DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_DELETED, old, nullptr);
            if (!live(object)) return;
        }
        *link = old->next;
        delete old;
    }
    // Searched only now, because the first pass may have removed the last old item.
    DIR_SERVER_ITEM **tail = oldList;
    while (*tail) tail = &(*tail)->next;
    for (DIR_SERVER_ITEM **link = newList; *link;) {
        DIR_SERVER_ITEM *n = *link;
        if (n->matched) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        // Cut off from the rest of newList before it is appended; otherwise oldList would run on
        // into items newList still owns. link stays put, as it already leads to the following
        // item.
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
        if (flags & DIR_SERVER_F_REPORT_ADDED) {
            DIR_SERVER_NOTIFY(object, DIR_SERVER_CB_ADDED, n, nullptr);
            if (!live(object)) return;
        }
    }
}
