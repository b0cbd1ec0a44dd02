/*
 * mpr.cpp -- the player layer's record, its kinds, start-up and shut-down,
 * creating, opening and disposing players and emulators, their ids and
 * look-up, the settings files and the idle cycle (see mpr.h).
 *
 * Settings files (folder kind 10): "MPR Device Setup" holds every player's
 * MPR_DEVICE_SETUP, "MPR Emulator Setup" every emulator's, each a plain
 * array of 5396-byte stored records in list order; "MPR Server Setup" the
 * player server's 312-byte settings.
 */
#include "players/mpr.h"

#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "platform/movielib.h"
#include "players/mprplace.h"
#include "players/mprsrv.h"
#include "players/mprstat.h"

// Holds the players and emulators in two lists under gMPRSYS and carries them from start to end.
// MPR_INIT_EXT makes the record, reads the stored setups, creates and opens a device for each,
// then registers the idle hook and starts the servers; MPR_KILL undoes this. A device reaches its
// driver through the main function of its kind, which is looked up once at creation, so kinds must
// be registered before the start. Work on a device can run completions that remove it, so code
// that goes on afterwards finds it again by id or checks that it is still listed. The settings
// descriptors in the middle give the settings command the same stored records that the start
// reads.
MPRSYS *gMPRSYS;
// The last id given out; _MPR_NEW_DEVICE_ID counts on from here.
uint32_t gMPRDEVID;
uint32_t gMPRCLIPREF;
// Indexed by the kind number itself. Slot 0 stays null, as kinds begin at 1.
const MPR_KIND_DESC *gMPR_KINDS[MPR_KIND_LAST + 1];
MPR_UI_HANDLERS gMPR_UI_HANDLERS;

namespace {

constexpr int16_t kPrefsFolder = 10;
constexpr const char *kDeviceSetup = "MPR Device Setup";
constexpr const char *kEmulatorSetup = "MPR Emulator Setup";
constexpr const char *kServerSetup = "MPR Server Setup";
constexpr const char *kLocation = "MPR";

// Server settings the layer sets before its file is read over them.
constexpr uint16_t kServerTcpPipes = 50;
constexpr uint8_t kKeepAlive = 20;
constexpr uint8_t kKeepAliveNext = 120;

// The "MPR Monitors" window's text items and the 'WIND' value: 2n + 2, 2n + 1.
constexpr float kMonitorsSlot = 2.0f;

// Kinds whose records have emulators of their own main function.
bool emulatorKind(uint16_t kind) { return kind == 6 || kind == 9 || kind == 10 || kind == 18; }

const MPR_KIND_DESC *kindDesc(uint16_t kind, uint32_t flags)
{
    // The simulation flag swaps the driver and leaves the setup's own kind alone, so clearing the
    // flag brings the real driver back at the next creation.
    if (flags & MPR_SETUP_F_SIMULATION) kind = MPR_KIND_SIMULATION;
    // The kind may come straight from a settings file, so it is checked before it is used as an
    // index. Null also means that no driver has registered for it.
    return kind >= 1 && kind <= MPR_KIND_LAST ? gMPR_KINDS[kind] : nullptr;
}

const uint8_t *pstr(const char *c, uint8_t *buf)
{
    // The caller lends the buffer and gets it back as the result, so the call can stand inside an
    // argument list. The buffer must hold the text and its length byte; its size is not checked
    // here.
    STR_C2P(c, buf);
    return buf;
}

void listAppend(MPR_DEVICE **head, MPR_DEVICE *d)
{
    d->next = nullptr;
    d->prev = nullptr;
    if (!*head) {
        *head = d;
        return;
    }
    // Walks to the end instead of inserting at the head, because list order is the order in which
    // _MPR_SAVE_SETUP writes the records and the next start creates them.
    MPR_DEVICE *last = *head;
    while (last->next) last = last->next;
    last->next = d;
    d->prev = last;
}

void listUnlink(MPR_DEVICE **head, MPR_DEVICE *d)
{
    // A record without a predecessor replaces the head just when it is the head, so unlinking one
    // that is in no list leaves the list as it was.
    if (d->prev) d->prev->next = d->next;
    else if (*head == d) *head = d->next;
    if (d->next) d->next->prev = d->prev;
    d->next = d->prev = nullptr;
}

// The criteria are alternatives, not a combination: the first record that meets one of them is
// returned. Asked for id 7 and kind 3, it returns an earlier player of kind 3 before a later one
// with id 7. Callers that mean one thing pass null or 0 for the rest, which switches those tests
// off.
MPR_DEVICE *findIn(MPR_DEVICE *d, const uint8_t *name, uint32_t id, uint16_t kind)
{
    for (; d; d = d->next) {
        if (name && name[0] && STR_COMPARE(name, d->setup.name) == 0) return d;
        if (id && d->setup.deviceId == id) return d;
        if (kind && d->setup.kind == kind) return d;
    }
    return nullptr;
}

// Kinds whose system service must be there before they open.
bool serviceMissing(uint16_t kind)
{
    if (kind == MPR_KIND_SOUND) return !SM_INIT();
    if (kind == MPR_KIND_QUICKTIME) return !QT_INSTALLED();
    return false;
}

void sayRead(const uint8_t *key, uint32_t size)
{
    // The remainder is what gets reported: a file of 10,800 bytes holds two records of 5,396
    // (10,792 bytes) and 8 bytes more.
    char info[96];
    snprintf(info, sizeof info, "%s: %u bytes past the last whole record", STR_TEXT(key).c_str(),
             uint32_t(size % sizeof(MPR_DEVICE_SETUP)));
    CP_CORE_MESSAGEC("[MPR] A settings file ends inside a record", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// A stored name longer than its field is cut to 63 characters.
void cutName(MPR_DEVICE_SETUP *s)
{
    // The first byte is the length, so cutting needs no other change. Without it a damaged length
    // would let readers of the name run past the field.
    if (s->name[0] > MPR_NAME_MAX) s->name[0] = MPR_NAME_MAX;
}

// Step 4: the players the "MPR Monitors" window shows.
void showInMonitors(MPR_DEVICE *d, uint32_t window, int32_t *shown)
{
    const uint16_t kind = d->setup.kind;
    bool show = kind == MPR_KIND_STREAM || kind == MPR_KIND_PROMPTER;
    // Streams and prompters are all shown, but just the first QuickTime player; its id is
    // remembered so that later ones are passed over.
    if (kind == MPR_KIND_QUICKTIME && !gMPRSYS->monitorsQtPlayer) {
        gMPRSYS->monitorsQtPlayer = d->setup.deviceId;
        show = true;
    }
    if (!show) return;
    MPR_PROPERTY p{};
    p.code = MPR_PROP_WIND;
    p.data = window;
    // The first shown player gets value 1 and text item 2, the second value 3 and item 4. The
    // counter moves on for shown players alone, so skipped ones leave no gap.
    p.value = kMonitorsSlot * float(*shown) + 1.0f;
    MPR_CONTROL(d->setup.deviceId, MPR_CMD_SET_PROPERTY, 0, &p, nullptr, nullptr, 0);
    if (gMPR_UI_HANDLERS.monitorsName) gMPR_UI_HANDLERS.monitorsName(gMPRSYS->monitor, 2 * *shown + 2, d->setup.name);
    (*shown)++;
}

void createDefault(const uint8_t *name, uint16_t kind, bool *made)
{
    // The name decides: a listed player of this name blocks the default one, whatever its kind is.
    if (_MPR_DEV_FIND(name, 0, 0)) return;
    MPR_DEVICE_SETUP s{};
    s.kind = kind;
    STR_COPY_MAX(s.name, name, MPR_NAME_MAX);
    s.deviceId = _MPR_NEW_DEVICE_ID();
    // Created with its driver's defaults, as there are no stored values to respect. A kind without
    // a driver returns null here but its record is listed all the same, so *made is set without
    // looking at the result.
    if (MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 1, 0, 0)) _MPR_DEV_OPEN(d);
    *made = true;
}

// Runs after the stored players have been listed, so that createDefault can find them by name. The
// setup files are written just when something was added; a start that finds all its defaults
// leaves them alone.
void defaultPlayers(void)
{
    bool made = false;
    uint8_t name[256], item[256], prefix[32];
    for (int32_t i = 0, n = SM_GET_COMPONENT_OUTPUT_COUNT(); i < n; i++) {
        if (!SM_GET_OUTPUT_NAME(i, item)) continue;
        STR_COPY(name, pstr("Sound : ", prefix));
        STR_ADD(name, item);
        createDefault(name, MPR_KIND_SOUND, &made);
    }
    if (QT_INSTALLED()) createDefault(pstr("QuickTime Player", name), MPR_KIND_QUICKTIME, &made);
    createDefault(pstr("CD Player", name), MPR_KIND_CD, &made);
    if (made) _MPR_SAVE_SETUP();
}

// The server's settings before its file is read over them.
void serverDefaults(CLS_SERVER_SETTINGS &s, uint16_t port)
{
    memset(&s, 0, sizeof s);
    s.transports = CLS_SERVER_T_TCPIP;
    STR_C2P("MPR", s.atName);
    s.atPipes = 0;
    s.tcpPipes = kServerTcpPipes;
    s.pollInterval = kKeepAlive;
    s.msgCompression = 1;
    // Port 0 asks for the layer's own port. The field is signed, so a port above 32,767 is held as
    // a negative number with the same 16 bits: 40,000 becomes -25,536.
    s.tcpPort = int16_t(port ? port : MPR_SERVER_PORT);
}

void serverSettings(uint16_t port)
{
    CLS_SERVER_SETTINGS &s = gMPRSYS->serverSettings;
    serverDefaults(s, port);
    CLS_SERVER_SETTINGS stored;
    uint8_t key[64];
    // Read into a second record and copied over after a result of 1, so that a missing or unusable
    // file leaves the defaults untouched.
    if (FT_PREFS_READ(&stored, sizeof stored, pstr(kServerSetup, key), nullptr, kPrefsFolder, nullptr, nullptr) == 1) {
        CLS_SERVER_SETTINGS_SWIXEL(&stored);
        s = stored;
    }
}

// Flag 0x20 on the settings' port P, 0x40 on P + 1, 0x80 on P + 2 (a port
// given to the start serves all three); each is kept and served, the
// shared record names the last.
void startServers(int32_t flags, uint16_t port)
{
    CLS_SERVER_SETTINGS &s = gMPRSYS->serverSettings;
    const int16_t p = s.tcpPort;
    // The shared record is changed on success alone, so a server that fails to start does not wipe
    // the one started before it.
    auto start = [](void) {
        void *server = _MPR_SRV_INIT(&gMPRSYS->serverSettings);
        if (server) gMPRSYS->shared.server = server;
    };
    if (flags & MPR_INIT_F_SERVER) start();
    // The port steps on whether or not the server before it was asked for, so each flag keeps its
    // own port. With P = 9000 and just the last flag set, that server still gets 9002.
    if (!port) s.tcpPort = int16_t(s.tcpPort + 1);
    if (flags & MPR_INIT_F_SERVER_NEXT) {
        s.pollInterval = kKeepAliveNext;
        start();
    }
    if (!port) s.tcpPort = int16_t(s.tcpPort + 1);
    if (flags & MPR_INIT_F_SERVER_AFTER) start();
    // Put back because s is the layer's live settings record, which would otherwise keep the last
    // server's port.
    s.tcpPort = p;
}

void freeActions(MPR_ACTION *a)
{
    while (a) {
        // The link must be read before the action holding it is deleted.
        MPR_ACTION *n = a->next;
        delete a;
        a = n;
    }
}

}  // namespace

/* ---- kinds -------------------------------------------------------------------------- */

int32_t MPR_KIND_REGISTER(const MPR_KIND_DESC *desc)
{
    // The first registration of a kind stays; a second one is refused with 0. The table keeps the
    // pointer, not a copy, so the descriptor must live as long as the layer.
    if (!desc || desc->kind < 1 || desc->kind > MPR_KIND_LAST || !desc->driver.main || gMPR_KINDS[desc->kind])
        return 0;
    gMPR_KINDS[desc->kind] = desc;
    return 1;
}

/* ---- look-up and ids ------------------------------------------------------------------ */

MPR_DEVICE *_MPR_DEV_FIND(const uint8_t *name, uint32_t device, uint16_t kind)
{
    return gMPRSYS ? findIn(gMPRSYS->players, name, device, kind) : nullptr;
}

MPR_DEVICE *_MPR_DEV_FIND_EMU(const uint8_t *name, uint32_t device, uint16_t kind)
{
    return gMPRSYS ? findIn(gMPRSYS->emulators, name, device, kind) : nullptr;
}

// Compares addresses and does not read through the argument, so it can be asked about a pointer
// whose record may already be deleted. This is how _MPR_DEV_DISPOSE_ONE finds out what a
// completion did.
int32_t _MPR_DEV_EXISTS(const MPR_DEVICE *device)
{
    if (!gMPRSYS || !device) return 0;
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next)
        if (d == device) return 1;
    for (MPR_DEVICE *d = gMPRSYS->emulators; d; d = d->next)
        if (d == device) return 1;
    return 0;
}

int32_t _MPR_ACTION_EXISTS(const MPR_ACTION *action)
{
    if (!gMPRSYS || !action) return 0;
    // Looks at each player's current action, not at waiting ones. The action's own field is read
    // after its address has matched a listed player's, so a stale pointer that matches none is not
    // followed.
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next)
        if (d->current == action && action->device == d) return 1;
    return 0;
}

uint32_t _MPR_NEW_DEVICE_ID(void)
{
    // Id 0 means "no device", so it is skipped when the counter wraps, and so are ids that listed
    // players hold: with the counter at 0 and players 1 and 2 listed, the result is 3. Emulators
    // are not searched; a player and an emulator may share a number, so each list has its own
    // look-up.
    do {
        ++gMPRDEVID;
    } while (!gMPRDEVID || _MPR_DEV_FIND(nullptr, gMPRDEVID, 0));
    return gMPRDEVID;
}

/* ---- settings files ------------------------------------------------------------------- */

MPR_DEVICE_SETUP *_MPR_GET_SETUP(uint32_t *count, int32_t emulators)
{
    uint32_t n = 0;
    // Counts first, because the block is allocated in one piece. The caller owns it and frees it
    // with MEM_DISPOSE_PTR; an empty list gives null and a count of 0.
    for (MPR_DEVICE *d = gMPRSYS ? (emulators ? gMPRSYS->emulators : gMPRSYS->players) : nullptr; d; d = d->next) n++;
    if (count) *count = n;
    if (!n) return nullptr;
    auto *block = static_cast<MPR_DEVICE_SETUP *>(MEM_NEW_PTR(n * uint32_t(sizeof(MPR_DEVICE_SETUP)), MEM_F_ALLOC));
    if (!block) {
        // The count goes back to 0 together with the null result, since callers loop by the count
        // without testing the block.
        if (count) *count = 0;
        return nullptr;
    }
    uint32_t i = 0;
    for (MPR_DEVICE *d = emulators ? gMPRSYS->emulators : gMPRSYS->players; d; d = d->next) block[i++] = d->setup;
    return block;
}

int32_t _MPR_SAVE_SETUP(void)
{
    int32_t ok = 1;
    for (int32_t emulators = 0; emulators < 2; emulators++) {
        uint32_t n = 0;
        MPR_DEVICE_SETUP *block = _MPR_GET_SETUP(&n, emulators);
        // Converts the copies made by _MPR_GET_SETUP; the live records must stay in host order.
        for (uint32_t i = 0; i < n; i++) MPR_SWIXEL_DEVSETUP(&block[i], 1);
        uint8_t key[64];
        // A failure here does not end the loop, so the second file is written even if the first
        // could not be. The result is 1 when both were.
        if (!FT_PREFS_WRITE(block, uint64_t(n) * sizeof(MPR_DEVICE_SETUP),
                            pstr(emulators ? kEmulatorSetup : kDeviceSetup, key), nullptr, kPrefsFolder, nullptr))
            ok = 0;
        MEM_DISPOSE_PTR(&block);
    }
    return ok;
}

std::vector<MPR_DEVICE_SETUP> _MPR_READ_SETUPS(const uint8_t *key, int32_t twice)
{
    std::vector<MPR_DEVICE_SETUP> out;
    void *whole = nullptr;
    int32_t r = FT_PREFS_READ(nullptr, 0, key, nullptr, kPrefsFolder, &whole, nullptr);
    // The second way of reading is tried when the first finds nothing and the caller asks for it:
    // the players' list does, the emulators' does not.
    if (!r && twice) r = FT_PREFS_READ_EX(nullptr, 0, key, nullptr, kPrefsFolder, &whole, nullptr);
    if (!r || !whole) {
        MEM_DISPOSE_PTR(&whole);
        return out;
    }
    const uint32_t size = MEM_GET_SIZE_PTR(whole);
    // A partial record at the end is reported and left out; the whole ones before it are still
    // used.
    const uint32_t n = size / uint32_t(sizeof(MPR_DEVICE_SETUP));
    if (size % sizeof(MPR_DEVICE_SETUP)) sayRead(key, size);
    out.resize(n);
    if (n) memcpy(out.data(), whole, size_t(n) * sizeof(MPR_DEVICE_SETUP));
    MEM_DISPOSE_PTR(&whole);
    for (MPR_DEVICE_SETUP &s : out) {
        MPR_SWIXEL_DEVSETUP(&s, 0);
        // Real kinds are small numbers, so a large one shows that the bytes are the wrong way
        // round: kind 3 read in the other order is 0x0300 = 768. The plain swap then turns the
        // whole record.
        if (s.kind > 100) _MPR_SWIXEL_DEVSETUP(&s);   // a writer of the other byte order
        cutName(&s);
    }
    return out;
}

/* ---- the settings command ------------------------------------------------------------- */

namespace {

#define MPR_SETUP_FIELD(name, member, type, size, lo, hi) \
    {name, offsetof(MPR_DEVICE_SETUP, member), type, size, lo, hi, nullptr, 0, 0}
// The general values lie one after another at four bytes each, so the value with index 3 starts 12
// bytes into the area.
#define MPR_GENERAL_FIELD(name, i)                                                                      \
    {name, offsetof(MPR_DEVICE_SETUP, general) + 4 * (i), CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0}
// Written once and used in both tables below, so that players and emulators cannot drift apart in
// their common fields.
#define MPR_SETUP_FIELDS                                                                                       \
    MPR_SETUP_FIELD("kind", kind, CP_SETF_UINT, 2, 1, MPR_KIND_LAST),                                          \
        MPR_SETUP_FIELD("name", name, CP_SETF_PSTR, sizeof(MPR_DEVICE_SETUP::name), 0, MPR_NAME_MAX),         \
        MPR_SETUP_FIELD("deviceId", deviceId, CP_SETF_UINT, 4, 0, UINT32_MAX),                                 \
        MPR_SETUP_FIELD("flags", flags, CP_SETF_UINT, 4, 0,                                                   \
                        MPR_SETUP_F_PANES | MPR_SETUP_F_PANES_DISPLAY | MPR_SETUP_F_SIMULATION |               \
                            MPR_SETUP_F_NOT_AT_START | MPR_SETUP_F_CLIP_DETECT),                               \
        MPR_GENERAL_FIELD("openPlayDuration", MPR_GS_OPEN_PLAY_DURATION),                                      \
        MPR_GENERAL_FIELD("openRecordDuration", MPR_GS_OPEN_RECORD_DURATION),                                  \
        MPR_GENERAL_FIELD("timedPlayLatency", MPR_GS_TIMED_PLAY_LATENCY),                                      \
        MPR_GENERAL_FIELD("timedStillLatency", MPR_GS_TIMED_STILL_LATENCY),                                    \
        MPR_GENERAL_FIELD("playLatency", MPR_GS_PLAY_LATENCY),                                                 \
        MPR_GENERAL_FIELD("searchDuration", MPR_GS_SEARCH_DURATION),                                           \
        MPR_GENERAL_FIELD("stillLatency", MPR_GS_STILL_LATENCY),                                               \
        MPR_GENERAL_FIELD("recStartLatency", MPR_GS_REC_START_LATENCY),                                        \
        MPR_GENERAL_FIELD("recStopLatency", MPR_GS_REC_STOP_LATENCY),                                          \
        MPR_GENERAL_FIELD("preroll", MPR_GS_PREROLL), MPR_GENERAL_FIELD("postroll", MPR_GS_POSTROLL),          \
        MPR_GENERAL_FIELD("fileAvailableDelay", MPR_GS_FILE_AVAILABLE_DELAY),                                  \
        MPR_GENERAL_FIELD("fileUpdateInterval", MPR_GS_FILE_UPDATE_INTERVAL),                                  \
        MPR_GENERAL_FIELD("recordTcLatency", MPR_GS_RECORD_TC_LATENCY)

// The order of entries here carries no offsets; each field states its own, so one can be added
// without moving the others.
const CP_SETREC_FIELD kDeviceFields[] = {MPR_SETUP_FIELDS};
const CP_SETREC_FIELD kEmulatorFields[] = {
    MPR_SETUP_FIELDS,
    MPR_SETUP_FIELD("attachedPlayer", attachedPlayer, CP_SETF_UINT, 4, 0, UINT32_MAX),
};
const CP_SETREC_FIELD kServerFields[] = {CLS_SERVER_SETTINGS_FIELDS("server", 0)};
#undef MPR_SETUP_FIELDS
#undef MPR_GENERAL_FIELD
#undef MPR_SETUP_FIELD

// The kinds' fields of their kind area, added as the kinds land.
CP_SETREC_EXTENSION sDeviceAdded, sEmulatorAdded;

// The records lie where the layer reads them (folder kind 10): the
// settings folder given to the command, else the application's own.

// A list's stored entries: each record read as the layer reads it at
// start (whole records, a little-endian writer's swapped, a long name cut),
// then stored again.
int32_t setupsLoad(const char *name, int32_t twice, std::vector<uint8_t> *bytes)
{
    uint8_t key[64];
    std::vector<MPR_DEVICE_SETUP> setups = _MPR_READ_SETUPS(pstr(name, key), twice);
    bytes->resize(setups.size() * sizeof(MPR_DEVICE_SETUP));
    for (size_t i = 0; i < setups.size(); i++) {
        // _MPR_READ_SETUPS returns host order, while the settings command works on the bytes as
        // stored, so each record is turned back before it is copied.
        MPR_SWIXEL_DEVSETUP(&setups[i], 1);
        memcpy(bytes->data() + i * sizeof(MPR_DEVICE_SETUP), &setups[i], sizeof(MPR_DEVICE_SETUP));
    }
    return setups.empty() ? 0 : 1;
}

int32_t prefsSave(const char *name, const std::vector<uint8_t> &bytes)
{
    uint8_t key[64];
    return FT_PREFS_WRITE(bytes.data(), bytes.size(), pstr(name, key), nullptr, kPrefsFolder, nullptr) ? 1 : 0;
}

// An entry of defaults: no kind, name or id yet (each is set before a start
// can make the player), every time value 0.
void setupDefaults(uint8_t *rec) { memset(rec, 0, sizeof(MPR_DEVICE_SETUP)); }

// The players' list (0) and the emulators' (1).
template <int32_t Emulators>
int32_t setupsLoadOf(const CP_FSSPEC *, std::vector<uint8_t> *bytes)
{
    // The second way of reading is chosen as in MPR_INIT_EXT (players yes, emulators no), so that
    // the command shows the list that a start would use.
    return setupsLoad(Emulators ? kEmulatorSetup : kDeviceSetup, Emulators ? 0 : 1, bytes);
}

template <int32_t Emulators>
int32_t setupsSaveOf(const CP_FSSPEC *, const std::vector<uint8_t> &bytes)
{
    return prefsSave(Emulators ? kEmulatorSetup : kDeviceSetup, bytes);
}

template <int32_t Emulators>
void setupsChanged(uint8_t *rec, const CP_SETREC_FIELD *f)
{
    CP_SETREC_EXTENSION_CHANGED(Emulators ? &sEmulatorAdded : &sDeviceAdded, rec, f);
}

// The descriptor holds plain function pointers, which have no argument to say which list is meant.
// The template parameter gives each list functions of its own instead.
template <int32_t Emulators>
constexpr CP_SETREC_DESC setupsDesc(const CP_SETREC_FIELD *fields, uint32_t count)
{
    return {
        .name = Emulators ? kEmulatorSetup : kDeviceSetup,
        .where = "",
        .size = sizeof(MPR_DEVICE_SETUP),
        .flags = CP_SETREC_F_LIST,
        .fields = fields,
        .fieldCount = count,
        .defaults = setupDefaults,
        .load = setupsLoadOf<Emulators>,
        .save = setupsSaveOf<Emulators>,
        .changed = setupsChanged<Emulators>,
    };
}

void serverStoredDefaults(uint8_t *rec)
{
    CLS_SERVER_SETTINGS s;
    // Built in host order by the function that the start uses, then turned into stored form,
    // because the record handed in holds stored bytes.
    serverDefaults(s, 0);
    CLS_SERVER_SETTINGS_SWIXEL(&s);
    memcpy(rec, &s, sizeof s);
}

}  // namespace

// Not const, unlike the server's descriptor below: MPR_SETUP_ADD_FIELDS extends this one and the
// emulators' while the program runs.
CP_SETREC_DESC gcMPR_DEVICE_SETREC = setupsDesc<0>(kDeviceFields, sizeof kDeviceFields / sizeof kDeviceFields[0]);
CP_SETREC_DESC gcMPR_EMULATOR_SETREC =
    setupsDesc<1>(kEmulatorFields, sizeof kEmulatorFields / sizeof kEmulatorFields[0]);

const CP_SETREC_DESC gcMPR_SERVER_SETREC = {
    .name = kServerSetup,
    .where = "",
    .size = sizeof(CLS_SERVER_SETTINGS),
    .flags = 0,
    .fields = kServerFields,
    .fieldCount = sizeof kServerFields / sizeof kServerFields[0],
    .defaults = serverStoredDefaults,
    // The layer takes the file only whole; else its defaults.
    .load = [](const CP_FSSPEC *, std::vector<uint8_t> *bytes) -> int32_t {
        bytes->assign(sizeof(CLS_SERVER_SETTINGS), 0);
        uint8_t key[64];
        if (FT_PREFS_READ(bytes->data(), bytes->size(), pstr(kServerSetup, key), nullptr, kPrefsFolder, nullptr,
                          nullptr) == 1)
            return 1;
        // Writes the full defaults over the buffer, whatever the failed read left in it. The 0
        // that follows tells the caller that these are not stored values.
        serverStoredDefaults(bytes->data());
        return 0;
    },
    .save = [](const CP_FSSPEC *, const std::vector<uint8_t> &bytes) -> int32_t {
        return prefsSave(kServerSetup, bytes);
    },
    .changed = nullptr,
};

int32_t MPR_SETUP_ADD_FIELDS(const CP_SETREC_FIELD *fields, uint32_t count, CP_SETREC_CHANGED changed,
                             int32_t emulators)
{
    // Checks all fields before either table is touched, so a bad one changes nothing. The offset
    // is tested first so that the subtraction cannot wrap: in an area of 1,000 bytes, offset 990
    // leaves room for 10, and a size of 20 is refused.
    for (uint32_t i = 0; fields && i < count; i++)
        if (fields[i].offset > MPR_KIND_AREA_SIZE || fields[i].size > MPR_KIND_AREA_SIZE - fields[i].offset) {
            CP_CORE_ERRORC("[MPR] A kind's settings field lies outside its kind area", -50,
                           fields[i].name ? fields[i].name : "");
            return 0;
        }
    // The argument picks the tables: the players' value skips the second step, the emulators'
    // value skips this one, and another value extends both.
    if (emulators != MPR_SETUP_FIELDS_EMULATORS &&
        !CP_SETREC_EXTEND(&gcMPR_DEVICE_SETREC, &sDeviceAdded, fields, count, changed))
        return 0;
    return emulators == MPR_SETUP_FIELDS_PLAYERS ||
                   CP_SETREC_EXTEND(&gcMPR_EMULATOR_SETREC, &sEmulatorAdded, fields, count, changed)
               ? 1
               : 0;
}

/* ---- records ------------------------------------------------------------------------ */

MPR_DEVICE *_MPR_DEV_CREATE_ONE(const MPR_DEVICE_SETUP *setup, int32_t withDefault, int32_t withEdit,
                                int32_t emulator)
{
    if (!gMPRSYS || !setup) return nullptr;
    auto *d = new (std::nothrow) MPR_DEVICE{};
    if (!d) return nullptr;
    d->setup = *setup;
    // Listed before the driver is known. A setup whose kind has no driver thus stays in the list
    // and is saved again with the others. For the caller a null result does not prove that no
    // record was made; MPR_DEVICE_CREATE looks the id up for that reason.
    listAppend(emulator ? &gMPRSYS->emulators : &gMPRSYS->players, d);
    d->emulator = emulator ? 1 : 0;
    d->detectDeadline = TIMEOUT_MARK(0, MPR_CLIPDETECT_SECONDS);
    const MPR_KIND_DESC *k = kindDesc(d->setup.kind, d->setup.flags);
    // Emulators run on a main function of their own, which just some kinds have; an emulator of
    // another kind gets none and stays closed.
    if (emulator) d->main = k && emulatorKind(d->setup.kind) ? k->emulatorMain : nullptr;
    else d->main = k ? k->driver.main : nullptr;
    if (!d->main) return nullptr;   // listed, never opened
    // Defaults go in before the edit, so that the edit starts from filled values. Callers with
    // stored setups pass 0, otherwise the stored values would be overwritten.
    if (withDefault) d->main(d, MPR_SEL_DEFAULT_SETUP, &d->setup);
    if (withEdit) d->main(d, MPR_SEL_EDIT_SETUP, &d->setup);
    if (gMPR_UI_HANDLERS.deviceAdded) gMPR_UI_HANDLERS.deviceAdded(gMPRSYS->monitor, d);
    return d;
}

// The result tells whether the driver was asked to open, not whether it did: d->open holds that. 0
// means null, no driver, a missing system service or no control function; a device that is open
// already gives 1 at once.
int32_t _MPR_DEV_OPEN(MPR_DEVICE *d)
{
    if (!d) return 0;
    if (d->open) return 1;
    // The description gets its common part from the setup first, and the driver then completes it
    // at MPR_SEL_DESCRIBE; the other order would overwrite what the driver set.
    STR_COPY_MAX(d->description.name, d->setup.name, MPR_NAME_MAX);
    d->description.kind = d->setup.kind;
    d->description.deviceId = d->setup.deviceId;
    d->description.general = d->setup.general;
    d->status.reference = SMPTE_NO_TIME;
    if (!d->main) return 0;
    // Emulators take a shorter way: no test for a system service and no control function, since
    // commands go to players.
    if (d->emulator) {
        d->main(d, MPR_SEL_DESCRIBE, &d->description);
        d->open = d->main(d, MPR_SEL_OPEN, &d->setup) ? 1 : 0;
        return 1;
    }
    if (serviceMissing(d->setup.kind)) return 0;
    const MPR_KIND_DESC *k = kindDesc(d->setup.kind, d->setup.flags);
    d->control = k ? k->driver.control : nullptr;
    if (!d->control) return 0;
    d->main(d, MPR_SEL_DESCRIBE, &d->description);
    d->status.transport |= MPR_TR_IDLE;
    d->open = d->main(d, MPR_SEL_OPEN, &d->setup) ? 1 : 0;
    if (d->open && (d->setup.flags & MPR_SETUP_F_PANES) && gMPR_UI_HANDLERS.devicePanes)
        gMPR_UI_HANDLERS.devicePanes(d);
    return 1;
}

// With keep set the device is closed and its working data freed, but the record stays listed with
// its setup; without it the record is deleted and the pointer is dead. Aborting comes first, while
// the device is still open and can be found by its id.
void _MPR_DEV_DISPOSE_ONE(MPR_DEVICE *d, int32_t keep)
{
    if (!d || !gMPRSYS) return;
    // A player that never opened holds no actions: no Abort, and no "not open" said for it.
    if (!d->emulator && d->open) MPR_CONTROL(d->setup.deviceId, MPR_CMD_ABORT, 0, nullptr, nullptr, nullptr, 0);
    if (!_MPR_DEV_EXISTS(d)) return;   // a completion removed it already
    if (!keep) d->status.deviceState |= MPR_DS_REMOVED;
    // Sent while the status hooks are still attached; they are cleared further down and would miss
    // the removal.
    _MPR_BROADCAST_STATUS(d);
    _MPR_SRV_DEV_DISPOSED(d);
    if (d->open) {
        if (d->main) d->main(d, MPR_SEL_CLOSE, nullptr);
        d->open = 0;
    }
    if (!keep) {
        if (gMPR_UI_HANDLERS.panesDeviceRemoved) gMPR_UI_HANDLERS.panesDeviceRemoved(d);
        if (gMPR_UI_HANDLERS.deviceRemoved) gMPR_UI_HANDLERS.deviceRemoved(gMPRSYS->monitor, d);
    }
    // On 0 this call stops and touches the record no further, neither clearing nor deleting it.
    if (!_MPR_DEV_RELEASE_ACTIONS(d)) return;
    _MPR_TIMERS_FREE(d);
    // Deleting would empty these lists anyway, but a kept record lives on and must not hold old
    // hooks and clips. The emulator blocks below are raw memory and need freeing in both cases.
    d->statusHooks.clear();
    d->pendingAdded.clear();
    d->pendingRemoved.clear();
    d->detectPrevious.clear();
    MEM_DISPOSE_PTR(&d->emuClips);
    MEM_DISPOSE_PTR(&d->emuAdded);
    MEM_DISPOSE_PTR(&d->emuRemoved);
    if (keep) return;
    listUnlink(d->emulator ? &gMPRSYS->emulators : &gMPRSYS->players, d);
    delete d;
}

/* ---- public calls --------------------------------------------------------------------- */

uint32_t MPR_DEVICE_CREATE(const uint8_t *name, uint16_t kind, int32_t notAtStart)
{
    if (!gMPRSYS) return 0;
    MPR_DEVICE_SETUP s{};
    s.kind = kind;
    if (name) STR_COPY_MAX(s.name, name, MPR_NAME_MAX);
    s.deviceId = _MPR_NEW_DEVICE_ID();
    if (notAtStart) s.flags |= MPR_SETUP_F_NOT_AT_START;
    // The record holds its own copy of the setup, including what the driver's defaults changed;
    // the local one is still good for the id.
    MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 1, 0, 0);
    if (d) _MPR_DEV_OPEN(d);
    // A kind without a driver leaves its record listed and unopened.
    return _MPR_DEV_FIND(nullptr, s.deviceId, 0) ? s.deviceId : 0;
}

uint32_t MPR_VIRTUAL_CREATE(const uint8_t *name, MPR_DEVICE_HOOK hook, uint32_t refcon, uint32_t capabilityMask,
                            uint32_t recordMask)
{
    if (!gMPRSYS) return 0;
    MPR_DEVICE_SETUP s{};
    s.kind = MPR_KIND_SIMULATION;
    if (name) STR_COPY_MAX(s.name, name, MPR_NAME_MAX);
    s.deviceId = _MPR_NEW_DEVICE_ID();
    // A virtual player is listed with the others and may be saved with them. This flag makes the
    // next start pass it over, when its hook would no longer be there.
    s.flags = MPR_SETUP_F_NOT_AT_START;
    MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 0, 0, 0);
    if (!d) return _MPR_DEV_FIND(nullptr, s.deviceId, 0) ? s.deviceId : 0;
    // Set before opening, so that the driver already finds the hook when MPR_SEL_OPEN reaches it.
    d->deviceHook = hook;
    d->deviceHookRefcon = refcon;
    _MPR_DEV_OPEN(d);
    // Masked after opening, because the driver fills the description during it. A mask can take
    // away but not add: capabilities 0x0F under mask 0x05 leave 0x05.
    d->description.capabilities &= capabilityMask;
    d->description.recordBits &= recordMask;
    return s.deviceId;
}

int32_t MPR_DEVICE_REMOVE(uint32_t device)
{
    MPR_DEVICE *d = device ? _MPR_DEV_FIND(nullptr, device, 0) : nullptr;
    if (!d) return 0;
    _MPR_DEV_DISPOSE_ONE(d, 0);
    return 1;
}

uint32_t MPR_EMU_SET_MODE(uint32_t emulator, uint16_t mode)
{
    MPR_DEVICE *e = emulator ? _MPR_DEV_FIND_EMU(nullptr, emulator, 0) : nullptr;
    if (!e || !e->main) return 0;
    return e->main(e, MPR_SEL_EMU_MODE, &mode);
}

int32_t MPR_ATTACH_EMU2PLAYER(uint32_t emulator, uint32_t player)
{
    MPR_DEVICE *e = emulator ? _MPR_DEV_FIND_EMU(nullptr, emulator, 0) : nullptr;
    // Both ends must be listed at this moment; otherwise nothing is changed or saved.
    if (!e || !player || !_MPR_DEV_FIND(nullptr, player, 0)) return 0;
    e->setup.attachedPlayer = player;
    _MPR_SAVE_SETUP();
    return 1;
}

uint32_t MPR_GET_VUMETER_LEVELS(uint32_t device, MPR_AUDIO_LEVELS *levels)
{
    MPR_DEVICE *d = device ? _MPR_DEV_FIND(nullptr, device, 0) : nullptr;
    if (!d || !d->open || !d->main) return 0;
    return d->main(d, MPR_SEL_AUDIO_LEVELS, levels);
}

/* ---- start and end -------------------------------------------------------------------- */

int32_t MPR_INIT(int32_t flags) { return MPR_INIT_EXT(flags, 0); }

int32_t MPR_INIT_EXT(int32_t flags, uint16_t port)
{
    // 1. (Flag 0x10 starts the control surfaces once their layer is built.)
    if (gMPRSYS) return 1;
    // Everything below works through this record: creation, look-up and the servers find their
    // lists and settings in it.
    gMPRSYS = new (std::nothrow) MPRSYS{};
    if (!gMPRSYS) return 0;
    // 2-3.
    if ((flags & (MPR_INIT_F_MONITOR | MPR_INIT_F_MONITORS)) && gMPR_UI_HANDLERS.monitorOpen)
        gMPRSYS->monitor = gMPR_UI_HANDLERS.monitorOpen(flags);
    // 4.
    uint8_t key[64];
    // Asked after monitorOpen, since the window is found through the monitor that it returned. 0
    // means that no player is shown there.
    const uint32_t monitors = gMPR_UI_HANDLERS.monitorsWindow ? gMPR_UI_HANDLERS.monitorsWindow(gMPRSYS->monitor) : 0;
    int32_t shown = 0;
    for (const MPR_DEVICE_SETUP &s : _MPR_READ_SETUPS(pstr(kDeviceSetup, key), 1)) {
        if (s.flags & MPR_SETUP_F_NOT_AT_START) continue;
        MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 0, 0, 0);
        // Null is allowed here: a setup without a driver comes back as null and is passed over.
        _MPR_DEV_OPEN(d);
        if (d && monitors) showInMonitors(d, monitors, &shown);
    }
    // 5.
    for (const MPR_DEVICE_SETUP &s : _MPR_READ_SETUPS(pstr(kEmulatorSetup, key), 0))
        _MPR_DEV_OPEN(_MPR_DEV_CREATE_ONE(&s, 0, 0, 1));
    // 6.
    if (flags & MPR_INIT_F_DEFAULT_PLAYERS) defaultPlayers();
    // 7.
    gMPRSYS->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(_MPR_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, pstr(kLocation, key), 1);
    // 8-9.
    serverSettings(port);
    // Needs the settings that serverSettings has just filled. The devices are listed by now, so a
    // server does not start on an empty layer.
    startServers(flags, port);
    // 10.
    if (gMPRSYS->monitor && gMPR_UI_HANDLERS.monitorAttach)
        gMPR_UI_HANDLERS.monitorAttach(gMPRSYS->monitor, gMPRSYS->players);
    return 1;
}

int32_t MPR_KILL(void)
{
    if (!gMPRSYS) return 1;
    if (gMPR_UI_HANDLERS.questionsClose) gMPR_UI_HANDLERS.questionsClose();
    // The servers and the idle hook go before the devices, so that neither works on the lists
    // while they are taken apart.
    _MPR_SRV_KILL();
    gMPRSYS->shared.server = nullptr;
    if (gMPRSYS->idleHook) CP_CORE_HOOK_UNREGISTER(gMPRSYS->idleHook);
    gMPRSYS->idleHook = 0;
    if (gMPRSYS->monitor && gMPR_UI_HANDLERS.monitorClose) gMPR_UI_HANDLERS.monitorClose(gMPRSYS->monitor);
    // Cleared before the disposals below, which pass this field to deviceRemoved; the closed
    // monitor must not be handed out again.
    gMPRSYS->monitor = nullptr;
    while (gMPRSYS->emulators) _MPR_DEV_DISPOSE_ONE(gMPRSYS->emulators, 0);
    while (gMPRSYS->players) _MPR_DEV_DISPOSE_ONE(gMPRSYS->players, 0);
    // Freed after the disposals, which still release actions of their own.
    freeActions(gMPRSYS->freeActions);
    delete gMPRSYS;
    gMPRSYS = nullptr;
    return 1;
}

/* ---- idle ----------------------------------------------------------------------------- */

void _MPR_IDLE(uint32_t)
{
    if (!gMPRSYS) return;
    _MPR_SRV_IDLE();
    // By id: a completion may remove any player.
    std::vector<uint32_t> ids;
    // The ids are copied first, and each player is looked up again at its turn: one that a
    // completion has removed is passed over, and one added meanwhile waits for the next idle.
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next) ids.push_back(d->setup.deviceId);
    for (uint32_t id : ids) {
        MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
        if (!d) continue;
        // Asks for the clip list when the setup wants detection, the driver can list clips, no
        // completion is running and no earlier request is open. The last test keeps a slow player
        // from collecting requests.
        if ((d->setup.flags & MPR_SETUP_F_CLIP_DETECT) && !d->inCompletion &&
            (d->description.features & MPR_FEAT_LISTS_CLIPS) && !d->detectInFlight &&
            TIMEOUT_IS_EXPIRED(d->detectDeadline)) {
            // In flight before the call: a driver that answers at once clears it again.
            d->detectInFlight = 1;
            // When the command is refused no completion will clear the mark, so it is cleared
            // here. The player is looked up again first, as the call may have removed it.
            if (!MPR_CONTROL(id, MPR_CMD_LIST_CLIPS, 0, nullptr, nullptr, _MPR_DEV_AUTO_CLIPDETECT_COMPLETION, 0) &&
                (d = _MPR_DEV_FIND(nullptr, id, 0)))
                d->detectInFlight = 0;
        }
        // Looked up once more, because the detection above may have ended the player; the old
        // pointer must not be used.
        if ((d = _MPR_DEV_FIND(nullptr, id, 0))) _MPR_DEV_DOYOURTHINGS(d);
    }
    // Walked by pointer, unlike the players, and the link is read after the driver has run. An
    // emulator's idle call therefore must not dispose of its own record.
    for (MPR_DEVICE *e = gMPRSYS->emulators; e; e = e->next)
        if (e->open && e->main) e->main(e, MPR_SEL_IDLE, nullptr);
    _MPR_SRV_IDLE();
}
