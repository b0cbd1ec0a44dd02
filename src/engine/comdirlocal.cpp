/*
 * comdirlocal.cpp -- the local folder provider (see comdirlocal.h).
 *
 * Invariants:
 *  (1) every mounted object has one LocalDir in sData->dirs, found by its
 *      serial; hooks, completions and media-server events carry the serial,
 *      never the pointer, and find nothing once the object is unmounted.
 *  (2) an owner callback may unmount its object: after every callback the
 *      code finds the object again by serial before touching it.
 *  (3) listing == 1 exactly while a list request is outstanding; the
 *      iterator is open only while the folder part of it is.
 */
#include "engine/comdirlocal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "comm/address.h"
#include "content/dirsetup.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "engine/comdirftype.h"
#include "engine/comdirsrv.h"
#include "media/dff.h"
#include "players/mpr.h"
#include "players/mpralias.h"
#include "players/mprplace.h"
#include "players/mprstat.h"

namespace {

// Serves a directory-server object from a local folder, a player's clip list or both. providerHook
// takes the server's messages and passes them to the LocalDir that mount made for the object. A
// list request opens the folder and asks the player; getListHook and clipsListed fill their halves
// in either order, and finishList reports once both are in. Between requests idleHook compares the
// folder with the names seen last, lets new files settle before it announces them, and reports
// changes in used space. The state hangs on sData, which must exist before the provider is
// registered and goes with the last unregistration.
constexpr char kLocation[] = "DIR SERVER";
constexpr uint8_t kIdleName[] = "\x1A" "DIR_SERVER_LOCAL_DIR_IDLE";
constexpr uint8_t kListName[] = "\x1E" "DIR_SERVER_LOCAL_DIR_GET_LIST";
constexpr uint32_t kHookMask = CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND;
// Any one of these flags makes mount set up the player device; without them a device number in the
// setup is ignored.
constexpr uint32_t kPlayerFlags = DIR_SERVER_F_PLAYER_DELETE | DIR_SERVER_F_PLAYER_LIST |
                                  DIR_SERVER_F_PLAYER_DETECT_NEW | DIR_SERVER_F_PLAYER_SPACE;
constexpr float kNoPercent = -1.0f;   // nothing reported yet
constexpr uint16_t kThisStation = 0;   // a player address without a transport

// A file that has turned up but may still be growing. checkPending looks at it again at each
// deadline and compares value with the last one; the entry goes once the file is reported as added
// or can no longer be read.
struct Pending {
    CP_FSSPEC spec;
    uint32_t deadline;    // next check
    uint64_t value;       // data size, or frame count on a media server
    CPT modified;         // when it became pending
    bool announced;
};

// The state of one mounted object, from mount to unmount. It owns the items in both lists, the
// iterator, the list hook and the player, and the device only when alias is set; the object
// belongs to the server. A pointer to it is good only until the next owner callback.
struct LocalDir {
    uint32_t serial;
    DIR_SERVER_OBJECT *object;
    uint32_t flags;
    uint32_t device;              // 0 none
    bool alias;                   // device is ours to remove
    bool hasFolder;
    CP_FSSPEC folder;
    uint32_t watchDeadline;
    uint32_t spaceDeadline;
    float percent;                // last reported
    float playerPercent;          // the media server's last, 0 none
    bool dateKnown;
    CPT folderDate;
    bool watched;                 // the first watch is done
    std::unordered_set<std::string> seen;
    std::vector<Pending> pending;
    int32_t listing;              // 0 idle, 1 listing
    bool folderDone, clipsDone;
    CP_FS_OBJ_ITERATOR *it;
    uint32_t listHook;
    DIR_SERVER_ITEM *items;
    DIR_SERVER_ITEM *clips;       // the player's, until joined
    // An open player does not depend on the device above: mount opens it from the server and
    // player names in the setup.
    void *player;                 // media-server player
    bool mediaServer;
};

// useCount counts registrations: the first one starts the idle hook and the last one to go removes
// it with this data. nextSerial is raised before use, so the first object gets 1.
struct ProviderData {
    std::vector<LocalDir *> dirs;
    uint32_t idleHook;
    uint32_t useCount;
    uint32_t nextSerial;
};

ProviderData *sData;

LocalDir *dirOf(uint32_t serial)
{
    // After the last unregistration there is no data, and a late completion or event ends here
    // with nothing found.
    if (!sData) return nullptr;
    for (LocalDir *d : sData->dirs)
        if (d->serial == serial) return d;
    return nullptr;
}

std::vector<uint32_t> serials()
{
    // Callers walk this copy because an owner callback may unmount objects and so change dirs in
    // the middle of the loop. Each serial still has to go through dirOf, as its object may be gone
    // by its turn.
    std::vector<uint32_t> v;
    if (sData)
        for (const LocalDir *d : sData->dirs) v.push_back(d->serial);
    return v;
}

void report(const char *text, const uint8_t *name)
{
    // A counted name has at most 255 characters, so 256 bytes hold it with its end.
    char info[256];
    STR_P2C(name, info);
    CP_CORE_MESSAGEC(text, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

void childSpec(const LocalDir *d, const uint8_t *name, CP_FSSPEC *out)
{
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, &d->folder, name, out);
}

// A name an item can hold and a file can take: 1 to 63 characters, no
// "/", no zero byte, not "." or "..".
bool itemName(const uint8_t *name)
{
    const uint32_t n = name[0];
    if (n == 0 || n > DIR_SERVER_NAME_MAX) return false;
    if (memchr(name + 1, '/', n) || memchr(name + 1, 0, n)) return false;
    // Only the exact names are refused: "." has n == 1 and ".." has n == 2, while ".a" and "..a"
    // pass.
    return !(name[1] == '.' && (n == 1 || (n == 2 && name[2] == '.')));
}

// Unlinks item from list; false when it is not there.
bool takeOut(DIR_SERVER_ITEM **list, DIR_SERVER_ITEM *item)
{
    // link points at the pointer that leads to the entry, so the head needs no case of its own.
    // item is only compared until it is found and is not read before that, so a pointer to an
    // already deleted item can be passed. Deleting the item is left to the caller.
    for (DIR_SERVER_ITEM **link = list; *link; link = &(*link)->next)
        if (*link == item) {
            *link = item->next;
            return true;
        }
    return false;
}

/* ---- listing ------------------------------------------------------------------------ */

void endIterator(LocalDir *d)
{
    if (d->it) CP_FS_OBJ_ITERATOR_END(&d->it);
}

// The clips join the folder entries of their names (their durations go to
// those items); a clip without one becomes an item of its own.
void joinClips(LocalDir *d)
{
    while (DIR_SERVER_ITEM *c = d->clips) {
        // The clip leaves its own list before it is joined or deleted, so it is never in two
        // lists. clipsListed pushed a sorted a, b, c to the front, which left c, b, a; moving them
        // one by one to the front of items gives a, b, c again, ahead of the folder's entries.
        d->clips = c->next;
        // The search also covers clips already moved over, so a second clip of the same name only
        // passes on its duration and is deleted.
        if (DIR_SERVER_ITEM *same = DIR_SERVER_ITEMS_FIND(d->items, c->name)) {
            same->description.duration = c->description.duration;
            delete c;
        } else {
            c->next = d->items;
            d->items = c;
        }
    }
}

// Both halves in: one list done.
void finishList(LocalDir *d)
{
    if (d->listing != 1 || !d->folderDone || !d->clipsDone) return;
    joinClips(d);
    // The state is idle before the owner is called, because the owner may ask for a new list or
    // unmount the object inside the callback. For the same reason d is not touched after it.
    d->listing = 0;
    DIR_SERVER_LIST_DONE(d->object, d->items, 0);
}

// One entry of the folder to the front of the list; false when the
// iterator has no more (or no item could be made).
bool listOne(LocalDir *d, uint32_t *tooLong)
{
    CP_FSSPEC spec;
    uint32_t kind = 0;
    if (!CP_FS_OBJ_ITERATOR_NEXT(d->it, &spec, nullptr, nullptr, &kind)) return false;
    uint8_t name[256];
    // A named entry carries its name in the spec; any other kind has to be asked for it. An entry
    // that vanished in between is skipped, and the true result keeps the listing going.
    if (kind == CP_FS_OBJ_KIND_NAMED) memcpy(name, spec.name, size_t(spec.name[0]) + 1);
    else if (!CP_FS_OBJ_GET_PROPERTY(&spec, CP_FS_OBJ_P_NAME, name)) return true;   // gone meanwhile
    // An item holds 63 characters; a cut name would name another file.
    if (name[0] > DIR_SERVER_NAME_MAX) {
        ++*tooLong;
        return true;
    }
    DIR_SERVER_ITEM *item = DIR_SERVER_ITEM_PUSH(&d->items);
    if (!item) {
        // The false result ends the folder half here, so the owner gets the entries collected so
        // far as a finished list.
        CP_CORE_ERRORC("[DIRSRV] No memory for a folder item", -108, nullptr);
        return false;
    }
    memcpy(item->name, name, size_t(name[0]) + 1);
    item->folder = kind != CP_FS_OBJ_KIND_NAMED;
    _CP_FS_OBJ_INFO(&spec, &item->modified, &item->created, nullptr, &item->dataSize, &item->rsrcSize, nullptr,
                    nullptr, nullptr);
    return true;
}

// The object's own idle hook: folder entries for one time slice.
void getListHook(uint32_t serial)
{
    LocalDir *d = dirOf(serial);
    // The hook stays registered as long as the object is mounted, so most of its work is to return
    // at once when no folder listing is under way.
    if (!d || d->listing != 1 || d->folderDone) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(DIR_SERVER_LOCAL_LIST_SLICE_MS);
    uint32_t tooLong = 0;
    bool more;
    // The test comes after the work, so each call takes at least one entry and the listing moves
    // on even when the slice is already used up.
    do more = listOne(d, &tooLong);
    while (more && std::chrono::steady_clock::now() < end);
    // The count covers this slice only; a folder with many long names can log several messages.
    if (tooLong) {
        char info[64];
        snprintf(info, sizeof info, "%u entries", tooLong);
        CP_CORE_MESSAGEC("[DIRSRV] Names longer than 63 characters are not listed", 0, info, kLocation, 0,
                         CP_MSG_LEVEL_MESSAGE);
    }
    if (more) return;
    // The iterator is closed before finishList, because the callback there may delete d or start a
    // list with an iterator of its own.
    endIterator(d);
    d->folderDone = true;
    finishList(d);
}

// The player's clip list, sorted by name: each clip an item with its duration.
void clipsListed(uint32_t, int32_t result, uint32_t, uint32_t, void *data, uint32_t size, uint32_t context)
{
    LocalDir *d = dirOf(context);
    if (!d || d->listing != 1 || d->clipsDone) return;
    const auto *clips = static_cast<const MPR_CLIPSPEC *>(data);
    // A failed request or missing data counts as no clips. The half is still marked done below,
    // otherwise the folder's entries would wait for ever.
    const uint32_t count = result || !clips ? 0 : size / uint32_t(sizeof(MPR_CLIPSPEC));
    for (uint32_t i = 0; i < count; i++) {
        uint8_t name[DIR_SERVER_SETUP_NAME_SIZE];
        // The name is cut to what an item holds before it is checked, so a clip with a longer name
        // is listed under its first 63 characters.
        STR_COPY_MAX(name, clips[i].name, DIR_SERVER_NAME_MAX);
        if (!itemName(name)) continue;
        DIR_SERVER_ITEM *item = DIR_SERVER_ITEM_PUSH(&d->clips);
        if (!item) break;
        memcpy(item->name, name, size_t(name[0]) + 1);
        // outPoint is a packed timecode word; it is unpacked and turned into a frame count, from
        // which the item's duration is made.
        const SMPTERec tc = SMPTE_FROM_WORD(clips[i].outPoint);
        CPD_MAKE_FROM_FRAMES(&item->description.duration, SMPTE_TIME2FRAMES(&tc));
    }
    d->clipsDone = true;
    finishList(d);
}

int32_t startList(LocalDir *d)
{
    // A new request drops the old list and whatever was collected of an unfinished one. Item
    // pointers the owner kept are dead from here on, which is why providerHook checks an item
    // against the list before using it.
    endIterator(d);
    DIR_SERVER_ITEMS_DISPOSE(&d->items);
    DIR_SERVER_ITEMS_DISPOSE(&d->clips);
    d->listing = 1;
    // A half that does not apply counts as done from the start: a folder without a player list
    // waits only for the iterator, a player without a folder only for the clips.
    d->folderDone = !d->hasFolder;
    d->clipsDone = !(d->flags & DIR_SERVER_F_PLAYER_LIST);
    if (d->hasFolder && !(d->it = CP_FS_OBJ_ITERATOR_BEGIN(&d->folder, 0, nullptr, 0, 0))) {
        d->listing = 0;
        return DIR_SERVER_FAILED;
    }
    if (!d->clipsDone) {
        if (!MPR_CONTROL(d->device, MPR_CMD_LIST_CLIPS, 0, nullptr, nullptr, clipsListed, d->serial)) {
            // With no clip answer to come the list could not finish, so the folder half is given
            // up too. The caller learns of it by the result; no list-done callback follows.
            endIterator(d);
            d->listing = 0;
            char info[32];
            snprintf(info, sizeof info, "device %u", d->device);
            CP_CORE_MESSAGEC("[DIRSRV] The player cannot list its clips", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
            return DIR_SERVER_FAILED;
        }
    }
    finishList(d);   // nothing to list: done at once
    return DIR_SERVER_OK;
}

/* ---- watching --------------------------------------------------------------------------- */

bool isPending(const LocalDir *d, const uint8_t *name)
{
    // Both the folder watch and the media server's events ask here, so a file that both of them
    // notice gets one entry.
    for (const Pending &p : d->pending)
        if (STR_COMPARE_CASE(p.spec.name, name) == 0) return true;
    return false;
}

void addPending(LocalDir *d, const uint8_t *name, uint32_t seconds, uint64_t value)
{
    Pending p{};
    childSpec(d, name, &p.spec);
    // The date is taken now so that checkPending can tell whether the file was written to after it
    // was noticed.
    _CP_FS_OBJ_INFO(&p.spec, &p.modified, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    p.deadline = TIMEOUT_MARK(0, seconds);
    p.value = value;
    d->pending.push_back(p);
}

// The names of the folder's files.
std::unordered_set<std::string> readFolder(const LocalDir *d)
{
    std::unordered_set<std::string> names;
    // Subfolders are left out, so the watch reports neither their arrival nor their removal.
    CP_FS_OBJ_ITERATOR *it = CP_FS_OBJ_ITERATOR_BEGIN(&d->folder, CP_FS_OBJ_IT_FILES, nullptr, 0, 0);
    CP_FSSPEC spec;
    while (it && CP_FS_OBJ_ITERATOR_NEXT(it, &spec, nullptr, nullptr, nullptr)) names.insert(STR_TEXT(spec.name));
    CP_FS_OBJ_ITERATOR_END(&it);
    return names;
}

// False when the owner unmounted the object.
bool watch(LocalDir *d)
{
    if (!(d->flags & (DIR_SERVER_F_REPORT_ADDED | DIR_SERVER_F_REPORT_DELETED)) || !d->hasFolder ||
        !TIMEOUT_IS_EXPIRED(d->watchDeadline))
        return true;
    // The deadline is set before anything can fail, so a folder that cannot be read is tried again
    // after the interval and not at each pass.
    d->watchDeadline = TIMEOUT_MARK(0, DIR_SERVER_LOCAL_WATCH_SECONDS);
    CPT date;
    if (!CP_FS_OBJ_GET_PROPERTY(&d->folder, CP_FS_OBJ_P_MODIFIED, &date)) return true;
    // The names are read only when the folder's own date has moved, which spares a full read of an
    // unchanged folder.
    if (d->dateKnown && CPT_COMPARE(&date, &d->folderDate, nullptr) == 0) return true;
    d->folderDate = date;
    d->dateKnown = true;
    std::unordered_set<std::string> names = readFolder(d);
    const bool first = !d->watched;
    d->watched = true;
    std::unordered_set<std::string> seen;
    // The old names move to a local set and the new ones are stored before any callback runs. Both
    // loops below work on locals and stay valid even if the owner unmounts the object.
    seen.swap(d->seen);
    d->seen = names;
    // The first look only records what is there; files present at the mount are not new.
    if (first) return true;
    if (d->flags & DIR_SERVER_F_REPORT_ADDED)
        for (const std::string &n : names) {
            uint8_t name[256];
            STR_SET_TEXT(name, n, 255);
            // The starting value of 1 is a placeholder that is not 0, so checkPending does not
            // pass the entry over as having no value yet.
            if (!seen.count(n) && !isPending(d, name))
                addPending(d, name, DIR_SERVER_LOCAL_PENDING_FIRST_SECONDS, 1);
        }
    if (d->flags & DIR_SERVER_F_REPORT_DELETED) {
        const uint32_t serial = d->serial;
        for (const std::string &n : seen) {
            if (names.count(n)) continue;
            uint8_t name[256];
            STR_SET_TEXT(name, n, 255);
            DIR_SERVER_ITEM *item = nullptr;
            for (DIR_SERVER_ITEM *i = d->items; i && !item; i = i->next)
                if (STR_COMPARE_CASE(i->name, name) == 0) item = i;
            // A removal is reported only for a name in the current list; before a list was made
            // there is no item to hand to the owner.
            if (!item) continue;
            CP_FSSPEC spec;
            childSpec(d, name, &spec);
            DIR_SERVER_NOTIFY(d->object, DIR_SERVER_CB_DELETED, item, &spec);
            if (!(d = dirOf(serial))) return false;
            // The callback may have rebuilt the list and deleted the item already, so it is
            // deleted here only if it is still linked.
            if (takeOut(&d->items, item)) delete item;
        }
    }
    return true;
}

// 250 of 1000 gives 25; a total of 0 gives 0 and no division.
float percentOf(uint64_t used, uint64_t total) { return total ? float(double(used) / double(total) * 100.0) : 0.0f; }

bool volumeSpace(const LocalDir *d, DIR_SERVER_SPACE *s)
{
    uint64_t total = 0, used = 0;
    if (!FT_GETV_SPACE_INFO(d->folder.vRefNum, nullptr, &total, &used, nullptr, nullptr)) return false;
    *s = {total, used, percentOf(used, total)};
    return true;
}

bool sendSpace(LocalDir *d, const DIR_SERVER_SPACE &space)
{
    const uint32_t serial = d->serial;
    // The value is stored before the callback, because d may be gone after it. It is also what the
    // next reading is compared with, so an unchanged percentage is not sent twice.
    d->percent = space.percent;
    DIR_SERVER_SPACE s = space;
    DIR_SERVER_NOTIFY(d->object, DIR_SERVER_CB_SPACE, nullptr, &s);
    return dirOf(serial) != nullptr;
}

bool checkSpace(LocalDir *d)
{
    const uint32_t serial = d->serial;
    const uint32_t both = DIR_SERVER_F_PLAYER_SPACE | DIR_SERVER_F_REPORT_SPACE;
    if ((d->flags & both) == both && TIMEOUT_IS_EXPIRED(d->spaceDeadline)) {
        MPR_STATUS status;
        // The player check and the volume check below share this deadline, so one that has just
        // run puts the other off as well.
        d->spaceDeadline = TIMEOUT_MARK(0, DIR_SERVER_LOCAL_SPACE_SECONDS);
        if (MPR_GET_STATUS(d->device, &status)) {
            float percent;   // the storage's used percentage
            memcpy(&percent, &status.kindValue8, sizeof percent);
            // The player gives only a percentage, so the total and used amounts go out as 0 and
            // the owner must not divide by them.
            if (percent != d->percent && !sendSpace(d, {0, 0, percent})) return false;
        }
    }
    if (!(d = dirOf(serial))) return false;
    if (!d->player && (d->flags & DIR_SERVER_F_REPORT_SPACE) && d->hasFolder && TIMEOUT_IS_EXPIRED(d->spaceDeadline)) {
        d->spaceDeadline = TIMEOUT_MARK(0, DIR_SERVER_LOCAL_SPACE_SECONDS);
        DIR_SERVER_SPACE s;
        if (volumeSpace(d, &s) && s.percent != d->percent && !sendSpace(d, s)) return false;
    }
    return true;
}

// The value a pending file is compared by; false when it cannot be read.
bool pendingValue(const LocalDir *d, const CP_FSSPEC *spec, uint64_t size, uint64_t *value)
{
    // An ordinary folder compares sizes in bytes; a media server compares lengths in frames, which
    // needs the file to be readable as media. The two are never mixed, since mediaServer is fixed
    // at the mount.
    if (!d->mediaServer) {
        *value = size;
        return true;
    }
    DATA_DESCRIPTION dd;
    if (!DFF_DESCRIBE(spec, 0, &dd)) return false;
    *value = CPD_TO_FRAMES(&dd.duration);
    return true;
}

bool checkPending(LocalDir *d)
{
    const uint32_t serial = d->serial;
    for (size_t i = 0; i < d->pending.size(); i++) {
        Pending &p = d->pending[i];
        if (!TIMEOUT_IS_EXPIRED(p.deadline)) continue;
        CPT modified;
        uint64_t size = 0;
        if (!_CP_FS_OBJ_INFO(&p.spec, &modified, nullptr, nullptr, &size, nullptr, nullptr, nullptr, nullptr)) {
            // The next entry moves into this place, so the index steps back to check it too. At 0
            // the unsigned index wraps and the loop's i++ brings it back to 0.
            d->pending.erase(d->pending.begin() + ptrdiff_t(i--));   // gone before it settled
            continue;
        }
        bool stable;
        // A date that has not moved since the file was noticed means nobody is writing to it, and
        // any size above 0 will do.
        if (CPT_COMPARE(&modified, &p.modified, nullptr) == 0) {
            stable = size > 0;
        } else {
            uint64_t value = 0;
            const bool described = pendingValue(d, &p.spec, size, &value);
            // Otherwise two checks in a row must agree. A file found with value 1 reads 5000 bytes
            // and is announced as appearing; at 8000 it is reported as modified; at 8000 again it
            // is stable and reported as added.
            stable = described && p.value != 0 && p.value == value;
            if (described) p.value = value;
        }
        p.deadline = TIMEOUT_MARK(0, DIR_SERVER_LOCAL_PENDING_SECONDS);
        // Nothing is reported while the value is 0, so an empty file that is still being written
        // stays pending in silence.
        if (!p.value) continue;
        // The copy outlives the entry, which is erased before the added callback; p must not be
        // used after that.
        CP_FSSPEC spec = p.spec;
        if (!stable) {
            const int32_t message = p.announced ? DIR_SERVER_CB_MODIFIED : DIR_SERVER_CB_APPEARING;
            p.announced = true;
            DIR_SERVER_NOTIFY(d->object, message, nullptr, &spec);
            if (!(d = dirOf(serial))) return false;
            continue;
        }
        DIR_SERVER_ITEM item{};
        memcpy(item.name, spec.name, size_t(std::min<uint8_t>(spec.name[0], DIR_SERVER_NAME_MAX)) + 1);
        // The copy above brought the original length byte along. For an 80-character name it says
        // 80 while 63 characters were copied, so it is set to 63.
        item.name[0] = std::min<uint8_t>(spec.name[0], DIR_SERVER_NAME_MAX);
        item.modified = modified;
        item.dataSize = size;
        d->pending.erase(d->pending.begin() + ptrdiff_t(i));
        DIR_SERVER_NOTIFY(d->object, DIR_SERVER_CB_ADDED, &item, &spec);
        return dirOf(serial) != nullptr;   // one file per pass
    }
    return true;
}

// The provider's idle hook, every tenth pass.
void idleHook(uint32_t)
{
    // Each step may run owner callbacks, so d is looked up anew between them, and an object that
    // went away ends only its own turn.
    for (uint32_t serial : serials()) {
        LocalDir *d = dirOf(serial);
        if (!d || !watch(d) || !(d = dirOf(serial))) continue;
        if (d->player) OMNEON_PLR_IDLE(d->player);
        if (!(d = dirOf(serial)) || !checkSpace(d) || !(d = dirOf(serial))) continue;
        checkPending(d);
    }
}

/* ---- the player's answers ------------------------------------------------------------------- */

void mediaServerHook(void *, int32_t event, int32_t, int32_t, const void *data, uint32_t, uint32_t,
                     uintptr_t context)
{
    LocalDir *d = dirOf(uint32_t(context));
    if (!d || !data) return;
    switch (event) {
    case OMNEON_EVENT_SPACE: {
        float percent;
        memcpy(&percent, data, sizeof percent);
        // The percentage is kept even when space reports are off, because objectProperty answers
        // from it.
        d->playerPercent = percent;
        if ((d->flags & DIR_SERVER_F_REPORT_SPACE) && percent != d->percent) {
            // A fresh value from the server makes a check of our own needless for one interval.
            d->spaceDeadline = TIMEOUT_MARK(0, DIR_SERVER_LOCAL_SPACE_SECONDS);
            sendSpace(d, {0, 0, percent});
        }
        break;
    }
    case OMNEON_EVENT_CLIP_ADDED: {
        const auto *name = static_cast<const uint8_t *>(data);
        // The entry starts at 0, so it stays silent until a check has stored a frame count. If the
        // first count is 250, that only announces the file; the next check has to read 250 again.
        if (d->hasFolder && itemName(name) && !isPending(d, name)) addPending(d, name, DIR_SERVER_LOCAL_PENDING_SECONDS, 0);
        break;
    }
    case OMNEON_EVENT_CLIP_REMOVED: {
        const auto *name = static_cast<const uint8_t *>(data);
        if (!itemName(name)) break;
        CP_FSSPEC spec;
        childSpec(d, name, &spec);
        const uint32_t serial = d->serial;
        if (DIR_SERVER_ITEM *item = DIR_SERVER_ITEMS_FIND(d->items, name)) {
            DIR_SERVER_NOTIFY(d->object, DIR_SERVER_CB_DELETED, item, &spec);
            if ((d = dirOf(serial)) && takeOut(&d->items, item)) delete item;
        } else {
            // For a clip that is not in the list the owner gets a temporary item with only the
            // name filled in. It lives on the stack, so the owner must not keep the pointer.
            DIR_SERVER_ITEM temp{};
            memcpy(temp.name, name, size_t(name[0]) + 1);
            DIR_SERVER_NOTIFY(d->object, DIR_SERVER_CB_DELETED, &temp, &spec);
        }
        break;
    }
    default: break;
    }
}

/* ---- messages ----------------------------------------------------------------------------- */

int32_t mount(DIR_SERVER_OBJECT *object, const uint8_t *setup)
{
    auto *d = new LocalDir{};
    d->serial = ++sData->nextSerial;
    d->object = object;
    // No real percentage is -1, so the first reading differs and is reported, even when it is 0.
    d->percent = kNoPercent;
    // The setup is a plain byte block read at fixed offsets; copying the fields out avoids reading
    // them through a misaligned pointer.
    memcpy(&d->flags, setup + DIR_SERVER_SETUP_FLAGS, sizeof d->flags);
    uint32_t kind, device;
    memcpy(&kind, setup + DIR_SERVER_SETUP_KIND, sizeof kind);
    memcpy(&device, setup + DIR_SERVER_SETUP_DEVICE_ID, sizeof device);
    if (device && (d->flags & kPlayerFlags)) {
        CLS_ADR adr;
        memcpy(&adr, setup + DIR_SERVER_SETUP_PLAYER_ADR, sizeof adr);
        // A player on this station is used under its own device number. One at another address
        // needs an alias device, which this object creates and has to remove again.
        if (adr.kind == kThisStation || adr.kind == CLS_ADR_KIND_NONE) {
            d->device = device;
        } else {
            uint8_t name[DIR_SERVER_SETUP_NAME_SIZE];
            STR_COPY_MAX(name, setup + DIR_SERVER_SETUP_DEVICE_NAME, DIR_SERVER_SETUP_NAME_SIZE - 1);
            d->device = MPR_ALIAS_CREATE(device, setup + DIR_SERVER_SETUP_PLAYER_ADR, 0, name);
            d->alias = d->device != 0;
        }
    }
    // The address may fill its 500 bytes without an end.
    char url[OBJURL_SIZE] = {};
    const auto *text = reinterpret_cast<const char *>(setup + DIR_SERVER_SETUP_FOLDER);
    memcpy(url, text, strnlen(text, OBJURL_MAX));
    if (kind == DIR_SERVER_KIND_FOLDER && url[0] &&
        CP_FS_OBJ_OBJURL_TO_FSPEC(url, &d->folder, OBJURL_F_MOUNT | OBJURL_F_EXISTS, CP_FS_OBJ_KIND_FOLDER) &&
        FT_DIR_EXISTS(&d->folder))
        d->hasFolder = true;
    // One source is enough: an object whose folder cannot be reached is still mounted if it has a
    // player device.
    if (!d->hasFolder && !d->device) {
        char masked[OBJURL_SIZE];
        CP_FS_OBJ_OBJURL_MASK(url, masked);
        CP_CORE_MESSAGEC("[DIRSRV] The folder cannot be reached", -43, masked, kLocation, 0, CP_MSG_LEVEL_ERROR);
        if (d->alias) MPR_DEVICE_REMOVE(d->device);
        delete d;
        return DIR_SERVER_REFUSED;
    }
    // The hook gets the serial, not d, so a call after the unmount finds nothing. Without the hook
    // a folder could never be listed, so the mount is refused and all that was made so far is
    // undone.
    if (d->hasFolder && !(d->listHook = CP_CORE_HOOK_REGISTER_EXTENDED(getListHook, d->serial, kHookMask, kListName, 1))) {
        if (d->alias) MPR_DEVICE_REMOVE(d->device);
        delete d;
        return DIR_SERVER_REFUSED;
    }
    const uint8_t *server = setup + DIR_SERVER_SETUP_MEDIA_SERVER, *player = setup + DIR_SERVER_SETUP_MEDIA_PLAYER;
    if (server[0] && player[0]) {
        uint8_t settings[OMNEON_PREFS_SIZE];
        OMNEON_INIT_PREFS(settings);
        STR_COPY_MAX(settings + OMNEON_PREFS_SERVER, server, DIR_SERVER_SETUP_NAME_SIZE - 1);
        STR_COPY_MAX(settings + OMNEON_PREFS_PLAYER, player, DIR_SERVER_SETUP_NAME_SIZE - 1);
        uint8_t path[256] = {};
        if (CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_PLAYERPATH, OBJURL_STYLE_NATIVE, path))
            STR_COPY_MAX(settings + OMNEON_PREFS_PATH, path, DIR_SERVER_SETUP_NAME_SIZE - 1);
        // A media server that cannot be opened does not refuse the mount; the object then works as
        // an ordinary folder or player.
        d->player = OMNEON_PLR_OPEN(settings, mediaServerHook, d->serial);
        d->mediaServer = d->player != nullptr;
    }
    // The object is linked only now that nothing can fail any more. Until it is in dirs, events
    // from the player just opened find no entry and are dropped.
    object->providerObject = d;
    sData->dirs.push_back(d);
    return DIR_SERVER_OK;
}

void unmount(LocalDir *d)
{
    if (d->alias) MPR_DEVICE_REMOVE(d->device);
    OMNEON_PLR_CLOSE(d->player);
    // The hook goes before the memory does, and d leaves dirs before the delete, so no lookup can
    // return a dead pointer. With providerObject cleared, later messages for the object fail in
    // providerHook.
    if (d->listHook) CP_CORE_HOOK_UNREGISTER(d->listHook);
    endIterator(d);
    DIR_SERVER_ITEMS_DISPOSE(&d->items);
    DIR_SERVER_ITEMS_DISPOSE(&d->clips);
    d->object->providerObject = nullptr;
    auto &v = sData->dirs;
    v.erase(std::remove(v.begin(), v.end(), d), v.end());
    delete d;
}

int32_t itemProperty(LocalDir *d, DIR_SERVER_ITEM *item, uint32_t key, void *value)
{
    switch (key) {
    // The whole field is copied, not just the used characters, so value must have room for the
    // full size of the property asked for.
    case DIR_SERVER_KEY_NAME: memcpy(value, item->name, sizeof item->name); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_MODIFIED: memcpy(value, &item->modified, sizeof item->modified); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_CREATED: memcpy(value, &item->created, sizeof item->created); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_SIZE: memcpy(value, &item->dataSize, sizeof item->dataSize); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_RSRC_SIZE: memcpy(value, &item->rsrcSize, sizeof item->rsrcSize); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_FOLDER: memcpy(value, &item->folder, sizeof item->folder); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_INFO: memcpy(value, item->info, sizeof item->info); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_DESCRIPTION: memcpy(value, &item->description, sizeof item->description); return DIR_SERVER_OK;
    case DIR_SERVER_KEY_FSPEC: {
        CP_FSSPEC spec;
        childSpec(d, item->name, &spec);
        memcpy(value, &spec, sizeof spec);
        return DIR_SERVER_OK;
    }
    case DIR_SERVER_KEY_FILE_TYPE: {
        if (!d->hasFolder) return DIR_SERVER_FAILED;
        CP_FSSPEC spec;
        childSpec(d, item->name, &spec);
        const uint32_t type = DIR_SERVER_FTYPE_GET(&spec);
        // Both a file that is gone and one that nothing recognises count as having no type, and
        // value is left untouched.
        if (!type || type == DIR_SERVER_FTYPE_UNKNOWN) return DIR_SERVER_FAILED;
        memcpy(value, &type, sizeof type);
        return DIR_SERVER_OK;
    }
    default: return DIR_SERVER_FAILED;
    }
}

int32_t rename(LocalDir *d, DIR_SERVER_ITEM *item, uint32_t key, const uint8_t *name)
{
    if (!d->hasFolder) return DIR_SERVER_OK;
    if (key != DIR_SERVER_KEY_NAME) return DIR_SERVER_FAILED;
    // This check also guards the copy into item->name at the end: at most 63 characters and the
    // length byte get through.
    if (!itemName(name)) {
        report("[DIRSRV] Not a name a file can take", name);
        return DIR_SERVER_FAILED;
    }
    CP_FSSPEC spec, target;
    childSpec(d, item->name, &spec);
    childSpec(d, name, &target);
    if (CP_FS_OBJ_EXISTS(&target)) {
        report("[DIRSRV] A file of that name exists", name);
        return DIR_SERVER_FAILED;
    }
    if (!CP_FS_OBJ_RENAME(&spec, name, 0)) return DIR_SERVER_FAILED;   // reported by the rename
    // The watch must not take the new name for a new file.
    d->seen.erase(STR_TEXT(item->name));
    d->seen.insert(STR_TEXT(name));
    memcpy(item->name, name, size_t(name[0]) + 1);
    return DIR_SERVER_OK;
}

int32_t objectProperty(LocalDir *d, uint32_t key, void *value)
{
    if (key == DIR_SERVER_KEY_NAME) {
        uint8_t name[256];
        if (!d->hasFolder || !CP_FS_OBJ_GET_PROPERTY(&d->folder, CP_FS_OBJ_P_NAME, name)) return DIR_SERVER_FAILED;
        memcpy(value, name, size_t(name[0]) + 1);
        return DIR_SERVER_OK;
    }
    if (key != DIR_SERVER_KEY_USED) return DIR_SERVER_FAILED;
    float percent;
    DIR_SERVER_SPACE s;
    // The sources go from the most direct to the most general: the media server's last figure, the
    // player's last reported one, then the volume. The "nothing reported yet" mark of -1 is turned
    // into 0 so that it does not reach the caller.
    if (d->player && d->playerPercent != 0) percent = d->playerPercent;
    else if (d->flags & DIR_SERVER_F_PLAYER_SPACE) percent = d->percent == kNoPercent ? 0 : d->percent;
    else if (d->hasFolder && volumeSpace(d, &s)) percent = s.percent;
    else return DIR_SERVER_FAILED;
    memcpy(value, &percent, sizeof percent);
    return DIR_SERVER_OK;
}

int32_t deleteItem(LocalDir *d, DIR_SERVER_ITEM *item, int32_t *result)
{
    bool done;
    // With this flag the player deletes its clip by name and the folder is left alone, even when
    // the object has one.
    if (d->flags & DIR_SERVER_F_PLAYER_DELETE) {
        MPR_CLIPSPEC clip{};
        clip.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL;
        memcpy(clip.name, item->name, size_t(item->name[0]) + 1);
        done = MPR_CONTROL(d->device, MPR_CMD_DELETE_CLIP, 0, &clip, nullptr, nullptr, 0) != 0;
        if (!done) report("[DIRSRV] The player cannot delete the clip", item->name);
    } else if (d->hasFolder) {
        CP_FSSPEC spec;
        childSpec(d, item->name, &spec);
        done = CP_FS_OBJ_DELETE(&spec, CP_FS_OBJ_OP_RETRY) != 0;   // a failure is reported there
    } else {
        done = false;
    }
    if (!done) {
        *result = DIR_SERVER_FAILED;
        return DIR_SERVER_FAILED;
    }
    // The used space changes with the deletion, so the next space check gets an interval of its
    // own. The item itself stays in the list here.
    d->spaceDeadline = TIMEOUT_MARK(0, DIR_SERVER_LOCAL_DELETED_SPACE_SECONDS);
    return DIR_SERVER_OK;
}

void unregister(void)
{
    // The objects are unmounted while sData still exists, because unmount takes each one out of
    // its dirs.
    for (uint32_t serial : serials())
        if (LocalDir *d = dirOf(serial)) DIR_SERVER_OBJECT_UNMOUNT(d->object);
    if (--sData->useCount) return;
    CP_CORE_HOOK_UNREGISTER(sData->idleHook);
    delete sData;
    sData = nullptr;
}

int32_t providerHook(DIR_SERVER_PROVIDER *, int32_t message, DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item,
                     uintptr_t argument, void *value, void *)
{
    // These first messages come before the object check, since no LocalDir belongs to them yet.
    if (message == DIR_SERVER_MSG_REGISTERED) {
        if (!sData->useCount++)
            sData->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, 0, kHookMask, kIdleName, DIR_SERVER_LOCAL_IDLE_DIVIDER);
        return DIR_SERVER_OK;
    }
    if (message == DIR_SERVER_MSG_UNREGISTERED) {
        unregister();
        return DIR_SERVER_OK;
    }
    if (message == DIR_SERVER_MSG_MOUNT) return mount(object, reinterpret_cast<const uint8_t *>(argument));
    auto *d = object ? static_cast<LocalDir *>(object->providerObject) : nullptr;
    // An object that was never mounted here, or is unmounted already, has no LocalDir and gets a
    // plain failure.
    if (!d) return DIR_SERVER_FAILED;
    switch (message) {
    case DIR_SERVER_MSG_UNMOUNT: unmount(d); return DIR_SERVER_OK;
    case DIR_SERVER_MSG_LIST: return startList(d);
    case DIR_SERVER_MSG_PROPERTY: return objectProperty(d, uint32_t(argument), value);
    case DIR_SERVER_MSG_FIND: {
        DIR_SERVER_ITEM *found = DIR_SERVER_ITEMS_FIND(d->items, reinterpret_cast<const uint8_t *>(argument));
        *static_cast<DIR_SERVER_ITEM **>(value) = found;
        return found ? DIR_SERVER_OK : DIR_SERVER_FAILED;
    }
    case DIR_SERVER_MSG_NEXT_ITEM:
        // Without an item the walk starts at the head; with one it goes on below, after the item
        // is checked. For a list a, b the answers are a, b and then null, each with an OK result.
        if (!item) {
            *static_cast<DIR_SERVER_ITEM **>(value) = d->items;
            return DIR_SERVER_OK;
        }
        break;
    default: break;
    }
    // The item messages: only items of this object's list.
    if (!DIR_SERVER_ITEMS_CONTAIN(d->items, item)) return DIR_SERVER_FAILED;
    switch (message) {
    case DIR_SERVER_MSG_NEXT_ITEM: *static_cast<DIR_SERVER_ITEM **>(value) = item->next; return DIR_SERVER_OK;
    case DIR_SERVER_MSG_ITEM_PROPERTY: return itemProperty(d, item, uint32_t(argument), value);
    case DIR_SERVER_MSG_SET_ITEM_PROPERTY:
        return rename(d, item, uint32_t(argument), static_cast<const uint8_t *>(value));
    case DIR_SERVER_MSG_DELETE: return deleteItem(d, item, static_cast<int32_t *>(value));
    default: return DIR_SERVER_FAILED;
    }
}

}  // namespace

void DIR_SERVER_LOCAL_INIT(void)
{
    // A second call changes nothing while the provider is registered; after the last
    // unregistration sData is null and the provider can be set up again.
    if (sData) return;
    // The data is made before the registration because providerHook counts in it as soon as the
    // registered message arrives.
    sData = new ProviderData{};
    if (!DIR_SERVER_REGISTER(DIR_SERVER_KIND_FOLDER, providerHook, sData)) {   // no server, or the type taken
        delete sData;
        sData = nullptr;
    }
}
