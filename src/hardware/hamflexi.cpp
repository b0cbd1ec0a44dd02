/*
 * hamflexi.cpp -- the cassette library: the MOUN rows, the libraries'
 * cart machines, their job queues and reports, the container requests.
 */
#include "hardware/hamflexi.h"

#include <cstring>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "app/appl.h"
#include "app/sysmess.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "devices/flx.h"
#include "hardware/hameng.h"
#include "hardware/hammove.h"
#include "players/mpr.h"

namespace {

// Turns a four-character field name into its code. The array of 5 is the four characters and the
// closing NUL, so a shorter name has to be padded with blanks, as "TO  " is.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kNoLibrary = 0xFFFFFFFF;

// Made by KELDHAM_FLEXI_OPEN and owned by sLibraries under the component's id. Callbacks carry
// that id and look the record up again, so a late call for a closed library finds nothing.
struct Library {
    uint32_t id;
    // FLX_NEW and FLX_KILL are given the address of this field, so the record must stay at one
    // place in memory while its cart machine exists.
    FLX_CART *carts;   // the list of one cart machine
    uint32_t hook;
    // New jobs go in at the back. The front one leaves on a matching report, a refusal or a
    // timeout, and no job behind it is touched before that.
    std::deque<KELDHAM_TAPE_JOB> jobs;
    // Raised by each in-player report and lowered by each return, whether or not a job asked for
    // the move. It drives the on-air lamp.
    int16_t inPlayers;
};
// Holds pointers and not records: moving a unique_ptr into the map leaves the Library where it was
// allocated, which keeps the address of carts valid.
std::map<uint32_t, std::unique_ptr<Library>> sLibraries;

Library *libraryOf(uint32_t id)
{
    const auto at = sLibraries.find(id);
    return at == sLibraries.end() ? nullptr : at->second.get();
}

// Searches every device of the graph on each call. The result belongs to the graph, so keep the id
// between calls and not the pointer. Id 0, an unknown id and a stopped engine all give null.
KELDHAM_DEVCOMPONENT *componentOf(uint32_t id)
{
    if (!gKELDHAM_ENG || !id) return nullptr;
    for (auto &d : gKELDHAM_ENG->graph.devices)
        for (auto &c : d->components)
            if (c->id == id) return c.get();
    return nullptr;
}

uint32_t be32(const uint8_t *setup, uint32_t at) { return CORE_GET_BE32(setup + at); }

bool isPlayer(const KELDHAM_DEVCOMPONENT *c)
{
    return c && c->kind == KELDHAM_KIND_TRANSCODER && c->transcoderMode == KELDHAM_TRC_MODE_PLAYER;
}

// Folds both ways of writing "no library", 0 and 0xFFFFFFFF, into 0, so callers test for one
// value. The player must not be null.
uint32_t linkedLibrary(const KELDHAM_DEVCOMPONENT *player)
{
    const uint32_t id = be32(player->setup, KELDHAM_TRC_LIBRARY);
    return id == kNoLibrary ? 0 : id;
}

// The component may be null, in which case the message goes out without a name. The buffer has
// room for a length byte and 255 characters.
void debug(const char *text, const KELDHAM_DEVCOMPONENT *c, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_HARDWARE, t, c ? c->name : nullptr, code);
}

void logError(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

/* ---- MOUN rows ---- */

// The rows of a component, narrowed to a container (0: any) and a slot
// (kAnySlot: any); the cursor's list holds them, or null for none.
constexpr uint32_t kAnySlot = 0xFFFFFFFF;
// Queries MOUN by device alone and narrows by container and slot in memory. It owns its cursor and
// releases it at the end of the scope. Without a base or a cursor rows is empty, so test rows
// before using word() or c.
struct Mounts {
    NTM_CURS *c = nullptr;
    std::vector<uint32_t> rows;   // indices into the cursor's list
    Mounts(uint32_t component, uint32_t container, uint32_t slot)
    {
        if (!gKELDHAM_ENG || !gKELDHAM_ENG->base) return;
        c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, nullptr, T("DEVI"), &component, NTM_CURS_F_RAW);
        for (uint32_t i = 0, n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; i < n; i++)
            if ((!container || word(i, T("MCON")) == container) && (slot == kAnySlot || word(i, T("SRCE")) == slot))
                rows.push_back(i);
    }
    ~Mounts()
    {
        if (c) NTM_CURS_DISPOSE(&c);
    }
    Mounts(const Mounts &) = delete;
    Mounts &operator=(const Mounts &) = delete;
    uint32_t word(uint32_t i, uint32_t field) const
    {
        // Starts at 0 so that a read which stores nothing yields 0 and not a leftover value.
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
        return v;
    }
    void deleteAll()
    {
        if (rows.empty()) return;
        std::vector<uint32_t> ids;
        // All record ids are collected before the first deletion, because rows holds positions in
        // a list that the deletions change.
        for (uint32_t i : rows) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        for (uint32_t id : ids) NTM_CURS_RECORD_DELETE_BY_ID(c, id);
        NTM_CURS_DELETED_DELETE(c, 1);
        rows.clear();
    }
};

void setRow(NTM_CURS *c, bool library, uint32_t slot, const uint8_t *cassette)
{
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("SRCE"), 0, slot);
    if (library) NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("BOOL"), 0, slot <= KELDHAM_FLEXI_IN_USE_MAX ? 1 : 0);
    // With no cassette record MREF is left alone, so rewriting the slot of an existing row keeps
    // the reference it already had.
    if (cassette) NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("MREF"), 0, cassette, FLX_CASS_BYTES, NTM_CURS_SET_QUIET);
}

// The row of (component, container) written: inserted or modified.
void writeMount(uint32_t component, uint32_t container, bool library, uint32_t slot, const uint8_t *cassette)
{
    if (!gKELDHAM_ENG || !gKELDHAM_ENG->base) return;
    Mounts m(component, container, kAnySlot);
    // Looking for an existing row first keeps one row for each pair of component and container:
    // mounting the same container again with another slot changes that row and adds none.
    if (!m.rows.empty()) {
        // List 1 is the working selection. It is emptied before the found row is copied into it,
        // so the modify below deals with that row alone.
        NTM_CURS_DATA_DISPOSE(m.c, 1);
        if (!NTM_CURS_RECORD_TO_SELECTION(m.c, m.c, m.rows[0], 0)) return;
        setRow(m.c, library, slot, cassette);
        if (!NTM_CURS_SELECTION_MODIFY(m.c, 1)) logError("[HAM] Cannot modify a mounted container", int32_t(container));
        return;
    }
    // This cursor serves the insert and nothing else, so it is opened without running a query.
    NTM_CURS *c = NTM_CURS_NEW(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                               nullptr, 0);
    if (!c) return;
    bool ok = NTM_CURS_SELECTION_CREATE(c, 1, 1);
    if (ok) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("DEVI"), 0, component);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("MCON"), 0, container);
        setRow(c, library, slot, cassette);
        ok = NTM_CURS_SELECTION_INSERT(c, 1);
    }
    if (!ok) logError("[HAM] Cannot insert a mounted container", int32_t(container));
    NTM_CURS_DISPOSE(&c);
}

// In Use of the library's row of (container[, slot]).
void setInUse(uint32_t library, uint32_t container, uint32_t slot, bool inUse)
{
    Mounts m(library, container, slot);
    // Marking a container in use creates a missing library row, while clearing the mark on a
    // missing row has nothing to do. In the first case the row gets its BOOL from setRow, so slot
    // 12 is written with 1.
    if (m.rows.empty()) {
        if (inUse) writeMount(library, container, true, slot, nullptr);
        return;
    }
    NTM_CURS_DATA_DISPOSE(m.c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(m.c, m.c, m.rows[0], 0)) return;
    NTM_CURS_FIELD_SET_BY_VAL(m.c, 1, T("BOOL"), 0, inUse ? 1 : 0);
    NTM_CURS_SELECTION_MODIFY(m.c, 1);
}

/* ---- jobs ---- */

bool queueJob(uint32_t libraryId, const KELDHAM_TAPE_JOB &job)
{
    Library *l = libraryOf(libraryId);
    if (!l) return false;
    // With 64 jobs waiting the 65th is refused and logged, and the caller gets false. The started
    // job at the head counts towards the 64.
    if (l->jobs.size() >= KELDHAM_FLEXI_JOBS_MAX) {
        logError("[HAM] The library's job queue is full", int32_t(job.container));
        return false;
    }
    l->jobs.push_back(job);
    return true;
}

void lamp(Library *l)
{
    if (l->carts) FLX_SET_ON_AIR_LAMP(l->carts, l->inPlayers > 0);
}

// Decides whether a report from the cart machine answers the running job. Kind and player number
// must both match and the job must have been started: with a move to player 2 at the head, a
// report for player 3 leaves the queue as it is.
bool headIs(Library *l, int16_t kind, int32_t playerNumber)
{
    return !l->jobs.empty() && l->jobs.front().started && l->jobs.front().kind == kind &&
           l->jobs.front().playerNumber == playerNumber;
}

void idleHook(uint32_t libraryId) { _KELDHAM_FLEXI_IDLE_HOOK(libraryId); }

}  // namespace

/* ---- the libraries ---- */

void KELDHAM_FLEXI_OPEN(KELDHAM_DEVCOMPONENT *c)
{
    // Components of another kind or library type are passed over silently, so the function can be
    // called for any component.
    if (!c || c->kind != KELDHAM_KIND_LIBRARY || CORE_GET_BE16(c->setup + KELDHAM_LIB_TYPE) != KELDHAM_LIB_CART) return;
    // A second open for the same id does nothing, which keeps the running cart machine and its
    // queue.
    if (!CORE_GET_BE16(c->setup + KELDHAM_FLEXI_KIND) || libraryOf(c->id)) return;
    auto l = std::make_unique<Library>();
    l->id = c->id;
    // The address of carts is handed over before the record enters the map. That holds because the
    // map takes over the pointer and the record itself does not move.
    FLX_CART *cart = FLX_NEW(&l->carts, c->setup + KELDHAM_FLEXI_SETTINGS, _KELDHAM_FLEXI_STATUS_HOOK, c->id);
    if (!cart) return;
    c->driver = cart;
    // The hook gets the component's id, not a pointer. The name is written as two literals because
    // "\x05F" in one piece would read the F as a further hex digit and spoil the length byte.
    l->hook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, c->id, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                             reinterpret_cast<const uint8_t *>("\x05" "Flexi"), 1);
    // The record must be in the map before connecting, since the status hook ignores events for a
    // library it cannot find there.
    sLibraries[c->id] = std::move(l);
    FLX_CONNECT(cart);
}

void KELDHAM_FLEXI_CLOSE(KELDHAM_DEVCOMPONENT *c)
{
    if (!c) return;
    const auto at = sLibraries.find(c->id);
    if (at == sLibraries.end()) return;
    // The record leaves the map before anything is torn down, so a report or idle call arriving
    // during the close finds no library and returns. The local pointer keeps the record alive
    // until the cart machines are gone.
    std::unique_ptr<Library> l = std::move(at->second);
    sLibraries.erase(at);
    CP_CORE_HOOK_UNREGISTER(l->hook);
    while (l->carts) FLX_KILL(&l->carts, l->carts);
    // Clearing the driver makes _KELDHAM_GET_FLEXI answer null, so no further tape jobs are queued
    // through this component.
    if (c->driver && c->kind == KELDHAM_KIND_LIBRARY) c->driver = nullptr;
}

void *_KELDHAM_GET_FLEXI(uint32_t componentId, KELDHAM_DEVCOMPONENT **component)
{
    // The component is handed back even when it has no driver, and is set to null when the id is
    // unknown.
    KELDHAM_DEVCOMPONENT *c = componentOf(componentId);
    if (component) *component = c;
    return c ? c->driver : nullptr;
}

/* ---- mounting ---- */

void _KELDHAM_SET_MOUNT_CONTAINER(uint32_t componentId, uint32_t container, const uint8_t *name, uint32_t slot,
                                  int32_t unmount, const uint8_t *cassette)
{
    KELDHAM_DEVCOMPONENT *c = componentOf(componentId);
    if (!c) {
        // The graph is built at the engine's start and by the device monitor:
        // a machine written since is not in it until the next rebuild.
        logError("[HAM] A container's device is not in the device graph", int32_t(componentId));
        return;
    }
    const bool player = isPlayer(c), library = c->kind == KELDHAM_KIND_LIBRARY;
    if (!unmount) {
        KELDHAM_MOUNTED_CONTAINER e{};
        e.container = container;
        if (name) STR_C2P_MAX(STR_TEXT(name).c_str(), e.name, sizeof e.name - 1);
        if (player) {
            // A player holds one container, so the new one replaces the whole list. The moves are
            // then told of it; the last argument is 0 here and 1 where the cart machine refused
            // the move.
            c->mounted.assign(1, e);
            _KELDHAM_MMOVE_CONTAINER_MOUNTED(container, componentId, 0);
        } else if (std::none_of(c->mounted.begin(), c->mounted.end(),
                                [&](const KELDHAM_MOUNTED_CONTAINER &m) { return m.container == container; })) {
            c->mounted.push_back(e);
        }
        writeMount(componentId, container, library, slot, cassette);
        return;
    }
    // A library loses the named container and keeps the rest. A player, or a call with container
    // 0, is emptied completely.
    if (container && !player)
        std::erase_if(c->mounted, [&](const KELDHAM_MOUNTED_CONTAINER &m) { return m.container == container; });
    else c->mounted.clear();
    Mounts m(componentId, container, kAnySlot);
    uint32_t returnSlot = 0;
    if (!m.rows.empty()) {
        // The slot, and the container if the caller gave none, are read before the rows go,
        // because the return job needs both. For a player whose row holds container 700 and slot
        // 12, an unmount with container 0 queues a return of 700 to slot 12.
        returnSlot = m.word(m.rows[0], T("SRCE"));
        if (!container) container = m.word(m.rows[0], T("MCON"));
        m.deleteAll();
    }
    // Taking a tape out of a player linked to an open library goes on to a job that fetches the
    // cassette back. For a library or an unlinked player the unmount ends here.
    const uint32_t libraryId = player ? linkedLibrary(c) : 0;
    if (libraryId && _KELDHAM_GET_FLEXI(libraryId, nullptr)) {
        KELDHAM_TAPE_JOB job{};
        job.kind = KELDHAM_TAPE_JOB_RETURN;
        job.playerNumber = int16_t(be32(c->setup, KELDHAM_TRC_CART_PLAYER));
        job.container = container;
        job.slot = job.returnSlot = returnSlot;
        job.player = componentId;
        queueJob(libraryId, job);
    }
}

void _KELDHAM_UNMOUNT_CONTAINER(uint32_t componentId, uint32_t)
{
    KELDHAM_DEVCOMPONENT *c = componentOf(componentId);
    // This sends the eject command and changes neither the mounted list nor the MOUN rows. Those
    // are cleared by the unmount that carries no container.
    if (isPlayer(c) && c->playerId) MPR_CONTROL(c->playerId, MPR_CMD_EJECT, 0, nullptr, nullptr, nullptr, 0);
}

uint32_t _KELDHAM_RETURN_CONTAINER(uint32_t container)
{
    if (!gKELDHAM_ENG || !gKELDHAM_ENG->base || !container) return 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, nullptr, T("MCON"), &container,
                                        NTM_CURS_F_RAW);
    if (!c) return 0;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    std::vector<uint32_t> devices;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t d = 0;
        NTM_CURS_FIELD_GET(c, 0, T("DEVI"), i, &d, sizeof d);
        devices.push_back(d);
    }
    // The device ids are copied out and the cursor released before any player is told to eject, so
    // the loop below does not depend on rows that may change.
    NTM_CURS_DISPOSE(&c);
    for (uint32_t d : devices)
        if (isPlayer(componentOf(d))) _KELDHAM_UNMOUNT_CONTAINER(d, container);
    // Counts every device row of the container, not the ejects: one row in a library and one in a
    // player give 2 with a single eject.
    return n;
}

void _KELDHAM_UNSCHEDULE_CONTAINER(const KELDHAM_CONTAINER_MSG *m)
{
    if (!m || !gKELDHAM_ENG || !gKELDHAM_ENG->base) return;
    const uint32_t container = m->containerId, task = m->slotOrTask;
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, nullptr, T("MCON"), &container,
                                        NTM_CURS_F_RAW);
    if (!c) return;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++) {
        uint32_t data = 0;
        NTM_CURS_FIELD_GET(c, 0, T("DATA"), i, &data, sizeof data);
        // The query finds all bookings of the container, and DATA singles out those of this task.
        // Bookings of the same tape for other tasks stay.
        if (data == task) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    }
    // The tape is sent back when at least one booking matched, so a request for an unknown task
    // disturbs no player.
    if (!ids.empty()) {
        _KELDHAM_RETURN_CONTAINER(container);
        for (uint32_t id : ids) NTM_CURS_RECORD_DELETE_BY_ID(c, id);
        NTM_CURS_DELETED_DELETE(c, 1);
    }
    NTM_CURS_DISPOSE(&c);
}

namespace {
// Sub-code 4: the tape is booked for a task between two times.
void schedule(const KELDHAM_CONTAINER_MSG *m)
{
    if (!gKELDHAM_ENG || !gKELDHAM_ENG->base) return;
    NTM_CURS *c = NTM_CURS_NEW(KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                               nullptr, 0);
    if (!c) return;
    bool ok = NTM_CURS_SELECTION_CREATE(c, 1, 1);
    if (ok) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("MCON"), 0, m->containerId);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("DEVI"), 0, m->componentId);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("FROM"), 0, &m->from, sizeof m->from, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("TO  "), 0, &m->until, sizeof m->until, NTM_CURS_SET_QUIET);
        // The task goes into DATA, the field _KELDHAM_UNSCHEDULE_CONTAINER compares to find this
        // booking again.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("DATA"), 0, m->slotOrTask);
        ok = NTM_CURS_SELECTION_INSERT(c, 1);
    }
    if (!ok) logError("[HAM] Cannot schedule a container", int32_t(m->containerId));
    NTM_CURS_DISPOSE(&c);
}
}  // namespace

// Returns 1 when the job has been queued, which does not mean the cassette has moved. The outcome
// reaches the moves later through _KELDHAM_MMOVE_CONTAINER_MOUNTED.
int32_t _KELDHAM_TAPE_MOVE(uint32_t playerId, uint32_t container, uint32_t slot)
{
    KELDHAM_DEVCOMPONENT *c = componentOf(playerId);
    if (!isPlayer(c)) return 0;
    const uint32_t libraryId = linkedLibrary(c);
    if (!libraryId || !_KELDHAM_GET_FLEXI(libraryId, nullptr)) return 0;
    debug("Tape Move To VTR", c, 0);
    // Slot 0 means the caller does not know the bin, so it is taken from the library's own row for
    // the container. If that gives nothing either, there is no bin to fetch from and the move is
    // refused.
    if (!slot) {
        Mounts m(libraryId, container, kAnySlot);
        if (!m.rows.empty()) slot = m.word(m.rows[0], T("SRCE"));
    }
    if (!slot) return 0;
    KELDHAM_TAPE_JOB job{};
    job.kind = KELDHAM_TAPE_JOB_TO_PLAYER;
    job.playerNumber = int16_t(be32(c->setup, KELDHAM_TRC_CART_PLAYER));
    job.slot = slot;
    job.container = container;
    job.player = playerId;
    return queueJob(libraryId, job) ? 1 : 0;
}

void KELDHAM_FLEXI_CONTAINER(const KELDHAM_CONTAINER_MSG *m)
{
    if (!m) return;
    switch (m->subCode) {
    case KELDHAM_CONTAINER_SET_MOUNTED:
        _KELDHAM_SET_MOUNT_CONTAINER(m->componentId, m->containerId, m->name, m->slotOrTask, 0, nullptr);
        break;
    // Unmounting takes two steps. A request naming a container makes the player eject; the one
    // without a container then clears the record and queues the return to the library.
    case KELDHAM_CONTAINER_UNMOUNT:
        // The engine's own unmount (a tape removed) carries no container.
        if (!m->containerId) _KELDHAM_SET_MOUNT_CONTAINER(m->componentId, 0, nullptr, 0, 1, nullptr);
        else _KELDHAM_UNMOUNT_CONTAINER(m->componentId, m->containerId);
        break;
    case KELDHAM_CONTAINER_TAPE_MOVE: _KELDHAM_TAPE_MOVE(m->componentId, m->containerId, m->slotOrTask); break;
    case KELDHAM_CONTAINER_SCHEDULE: schedule(m); break;
    case KELDHAM_CONTAINER_UNSCHEDULE: _KELDHAM_UNSCHEDULE_CONTAINER(m); break;
    default: break;
    }
}

/* ---- the cart machine ---- */

namespace {
// A found cassette's tape in the content base: the container whose barcode
// is the label's reference block, or a new one made for it (made set); its
// id, 0 when neither could be done, and its name.
uint32_t tapeOfLabel(const uint8_t *label, const KELDHAM_DEVCOMPONENT *library, uint8_t name[64], bool *made)
{
    *made = false;
    // The whole block is compared with MREF, so the bytes not filled in below must be zero, just
    // as they are in the blocks stored for new tapes.
    uint8_t ref[KELDCOM_BARCODE_SIZE] = {};
    CORE_PUT_BE16(ref + 4, 1);
    // The byte before the characters is their count, cut to 24. Labels that agree in their first
    // 24 characters therefore lead to the same tape.
    ref[KELDCOM_BARCODE_DATA - 1] = uint8_t(std::min<uint32_t>(label[0], KELDHAM_FLEXI_LABEL_MAX));
    memcpy(ref + KELDCOM_BARCODE_DATA, label + 1, ref[KELDCOM_BARCODE_DATA - 1]);
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, KELD_COM_T_CONTAINER, nullptr, CP_FOURCC("MREF"), ref,
                                        NTM_CURS_F_RAW);
    if (c && NTM_CURS_RECORD_COUNT(c, 0)) {
        // If several containers carry the barcode, the first in the list is used.
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, 0);
        NTM_CURS_FIELD_GET(c, 0, KELD_COM_F_NAME, 0, name, 64);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CONTAINER, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    bool ok = c && NTM_CURS_SELECTION_CREATE(c, 1, 1);
    if (ok) {
        const uint16_t kind = KELDHAM_FLEXI_TAPE_KIND;
        CPD hour{};
        hour.hours = 1;
        // The name gets the full label, not the one cut for the barcode. The extra byte is the
        // length in front of the characters.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_NAME, 0, label, label[0] + 1u, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("MREF"), 0, ref, sizeof ref, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("KIND"), 0, &kind, sizeof kind, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("LOCA"), 0, library->device ? library->device->location : 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAV"), 0, KELDHAM_FLEXI_TAPE_FLAVOR);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_DURA, 0, &hour, sizeof hour, 0);
        ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    }
    const uint32_t id = ok ? NTM_CURS_RECORD_GET_ID(c, 1, 0) : 0;
    if (c) NTM_CURS_DISPOSE(&c);
    if (!id) logError("[HAM] Cannot make the tape of a cassette found", 0);
    // The caller's buffer has 64 bytes, so a label may have at most 63 characters here.
    memcpy(name, label, label[0] + 1u);
    *made = id != 0;
    return id;
}

// A cassette the cart machine reports in a bin is mounted in the library,
// its tape made when the content base does not know its label.
void detected(FLX_CART *cart, const KELDHAM_DEVCOMPONENT *library, uint16_t bin)
{
    const FLX_CASS *cass = FLX_GET_BIN_CONTENTS(cart, bin);
    if (!cass) return;
    uint8_t bytes[FLX_CASS_BYTES];
    FLX_CASS_TO_BYTES(cass, bytes);
    // The label without its trailing blanks and NULs.
    uint8_t label[FLX_LABEL_LENGTH + 1];
    // The stored length is limited before it is used as a copy size. Trimming then shortens the
    // length byte alone: "TAPE01" followed by two blanks goes from 8 to 6.
    label[0] = uint8_t(std::min<uint32_t>(cass->label[0], FLX_LABEL_LENGTH));
    memcpy(label + 1, cass->label + 1, label[0]);
    while (label[0] && (label[label[0]] == ' ' || label[label[0]] == 0)) label[0]--;
    uint8_t name[64] = {};
    bool made = false;
    const uint32_t container = tapeOfLabel(label, library, name, &made);
    if (!container) return;
    // The slot comes from the cassette's own record. That record is passed on for a newly made
    // tape; for a known one null leaves the MREF of its row untouched.
    _KELDHAM_SET_MOUNT_CONTAINER(library->id, container, name, CORE_GET_BE16(bytes + KELDHAM_FLEXI_CASS_BIN), 0,
                                 made ? bytes : nullptr);
}
}  // namespace

void _KELDHAM_FLEXI_STATUS_HOOK(FLX_CART *cart, int32_t event, int32_t a, int32_t b, uintptr_t libraryId)
{
    Library *l = libraryOf(uint32_t(libraryId));
    KELDHAM_DEVCOMPONENT *c = componentOf(uint32_t(libraryId));
    // Both are needed: the record may be gone after a close, and the component is missing while
    // the engine is stopped or after a rebuild without it.
    if (!l || !c) return;
    switch (event) {
    // The stored contents are dropped before FLX_INIT and are built up again from the found-in-bin
    // reports. Clearing afterwards could remove cassettes already reported.
    case FLX_H_OPENED: {
        debug("Initializing FlexiCart", c, 0);
        Mounts m(c->id, 0, kAnySlot);
        m.deleteAll();
        c->mounted.clear();
        FLX_INIT(cart);
        break;
    }
    case FLX_H_READY: debug("FlexiCart Ready", c, 0); break;
    case FLX_H_CONTROLLER: debug((a & 1) ? "FlexiCart Door Open" : "FlexiCart Door Closed", c, 0); break;
    case FLX_H_IN_PLAYER: {
        debug("Cassette In Player", c, a);
        // Counted before the job check, so that a cassette put into a player without a job lights
        // the lamp too.
        l->inPlayers++;
        lamp(l);
        if (!headIs(l, KELDHAM_TAPE_JOB_TO_PLAYER, a)) break;
        // The job is copied because popping it destroys the original. Its slot is then stored in
        // the player's row, where the later unmount reads it as the place to return the cassette
        // to.
        const KELDHAM_TAPE_JOB job = l->jobs.front();
        l->jobs.pop_front();
        setInUse(c->id, job.container, job.slot, true);
        _KELDHAM_SET_MOUNT_CONTAINER(job.player, job.container, nullptr, job.slot, 0, nullptr);
        break;
    }
    case FLX_H_RETURNED: {
        debug("Cassette Returned", c, a);
        // Held at 0, since a return can be reported for a cassette whose arrival was never
        // counted.
        if (l->inPlayers > 0) l->inPlayers--;
        lamp(l);
        if (!headIs(l, KELDHAM_TAPE_JOB_RETURN, a)) break;
        const KELDHAM_TAPE_JOB job = l->jobs.front();
        l->jobs.pop_front();
        // The row is found by container in whatever slot it has, because the report itself names
        // the player and not the bin.
        setInUse(c->id, job.container, kAnySlot, false);
        _KELDHAM_MMOVE_CONTAINER_UNMOUNTED(job.container, job.player);
        break;
    }
    case FLX_H_FOUND_IN_BIN:
        debug("Cassette Detected in Bin", c, b);
        detected(cart, c, uint16_t(b));
        break;
    case FLX_H_TAKEN_OUT: {
        debug("Cassette Removed From Cart", c, b);
        // The machine names just the bin, so the container is looked up through the slot of the
        // library's row. An empty result means nothing was recorded there.
        Mounts m(c->id, 0, uint32_t(b));
        if (m.rows.empty()) break;
        const uint32_t container = m.word(m.rows[0], T("MCON"));
        _KELDHAM_SET_MOUNT_CONTAINER(c->id, container, nullptr, 0, 1, nullptr);
        break;
    }
    default: break;
    }
}

void _KELDHAM_FLEXI_IDLE_HOOK(uint32_t libraryId)
{
    Library *l = libraryOf(libraryId);
    if (!l) return;
    FLX_IDLE(&l->carts);
    // FLX_IDLE can deliver reports that change the queue, so the library is looked up afresh
    // before its head job is read.
    l = libraryOf(libraryId);
    if (!l || l->jobs.empty() || !l->carts) return;
    KELDHAM_TAPE_JOB &job = l->jobs.front();
    KELDHAM_DEVCOMPONENT *c = componentOf(libraryId);
    // While a job runs nothing else is started. After 30 seconds without a matching report it is
    // dropped, so that one lost report does not block the queue for good.
    if (job.started) {
        if (!TIMEOUT_IS_EXPIRED(job.deadline)) return;
        debug("Cassette Move Timeout", c, job.playerNumber);
        l->jobs.pop_front();
        return;
    }
    // Marked as started before the command is given, because headIs ignores a job that is not, and
    // a report arriving during the call would go unmatched.
    job.started = 1;
    job.deadline = TIMEOUT_MARK(0, KELDHAM_FLEXI_JOB_SECONDS);
    // A copy, since the entry in the queue may be removed while its values are still needed below.
    const KELDHAM_TAPE_JOB j = job;
    if (j.kind == KELDHAM_TAPE_JOB_TO_PLAYER) {
        // The bin is the low 16 bits of the slot: 0x0001000C asks for bin 12.
        if (!FLX_CASS_2_PLAYER(l->carts, uint16_t(j.slot), uint16_t(j.playerNumber))) {
            l->jobs.pop_front();
            // A refused move is reported at once with 1, so the waiting move learns of it without
            // sitting out the 30 seconds.
            _KELDHAM_MMOVE_CONTAINER_MOUNTED(j.container, j.player, 1);
            debug("Cassette To VTR Failed", c, j.playerNumber);
        }
    } else if (!FLX_CASS_RETURN(l->carts, uint16_t(j.playerNumber))) {
        l->jobs.pop_front();
        debug("Cassette From VTR Failed", c, j.playerNumber);
    }
    // Gives the cart machine a turn straight after the command, once the library is known to be
    // still open.
    if ((l = libraryOf(libraryId)) != nullptr) FLX_IDLE(&l->carts);
}

uint32_t _KELDHAM_FLEXI_JOB_COUNT(uint32_t libraryId)
{
    Library *l = libraryOf(libraryId);
    // The started job is included. A library that is not open gives 0, the same as an empty queue.
    return l ? uint32_t(l->jobs.size()) : 0;
}

int16_t _KELDHAM_FLEXI_IN_PLAYERS(uint32_t libraryId)
{
    Library *l = libraryOf(libraryId);
    return l ? l->inPlayers : 0;
}
