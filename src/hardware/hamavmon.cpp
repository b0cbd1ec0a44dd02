/*
 * hamavmon.cpp -- AV monitors as destinations (hamavmon.h).
 */
#include "hardware/hamavmon.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/matspec.h"
#include "app/remdata.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "hardware/hameng.h"
#include "hardware/hamgraph.h"

namespace {

// Turns a station's monitor record into rows of the resource base and components of the engine's
// graph, and takes them away again. Creating keeps a fixed order: the DEST row gives the
// destination id, the players' components give theirs, both are stored in the record, and
// makeMaterials then builds the DSTC rows from it. The player table drives creating, matching and
// removing alike. Both entry points return early when gKELDHAM_ENG is null, and otherwise raise
// treeRedraw for a later idle pass to act on.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kEye = T("EYE?"), kEar = T("EAR?");

// Where a transcoder's setup holds the station's player server address.
constexpr uint32_t kSetupHost = KELDHAM_TRC_STATION + offsetof(CLS_ADR, host);
constexpr uint32_t kSetupPort = KELDHAM_TRC_STATION + offsetof(CLS_ADR, port);
// addComponent writes the kind through the alias offset and the port and host through the station
// offsets; if the two began at different places, the three writes would no longer form one
// CLS_ADR.
static_assert(KELDHAM_TRC_ALIAS == KELDHAM_TRC_STATION + offsetof(CLS_ADR, kind));

struct Track {
    uint32_t sourceTrack, sourceFlavour, destFlavour;
};
// Pointers to members let one loop serve all players: r.*p.player reads the player's id from the
// record, and r->*p.component is where the new component's id goes. A player id of 0 means the
// monitor lacks that player.
struct Player {
    uint32_t KELDHAM_AVMON::*player;
    uint32_t KELDHAM_AVMON::*component;
    std::vector<Track> tracks;
    std::vector<std::pair<uint32_t, uint32_t>> materials;   // COMP base flavour, track flavour
};

// The players in the order they get their components.
const Player &players(size_t i)
{
    // Built on the first call and kept for the program's life, so the references handed out stay
    // valid. The index is not checked; kPlayerCount below has to equal the number of entries.
    static const Player kPlayers[] = {
        {&KELDHAM_AVMON::videoPlayer, &KELDHAM_AVMON::videoComponent,
         {{0x50001, T("MooV"), kEye}, {0x50002, T("MooV"), kEye}, {0x50001, T("MooW"), kEye},
          {0x50002, T("MooW"), kEye}, {0x10001, T("MooV"), kEye}, {0x20001, T("MooV"), kEar},
          {0x10001, T("MooW"), kEye}, {0x20001, T("MooW"), kEar}},
         {{T("VISO"), kEye}, {T("TITL"), kEye}, {T("AUDI"), kEar}}},
        {&KELDHAM_AVMON::prompterPlayer, &KELDHAM_AVMON::prompterComponent,
         {{T("TEXT"), T("PRMP"), kEye}},
         {{T("TEXT"), kEye}}},
        {&KELDHAM_AVMON::textPlayer, &KELDHAM_AVMON::textComponent,
         {{T("TEXT"), T("PTXT"), kEye}, {T("DATA"), T("WIRE"), kEye}},
         {{T("TEXT"), kEye}}},
        {&KELDHAM_AVMON::streamPlayer, &KELDHAM_AVMON::streamComponent,
         {{0, T("tvxf"), kEye}, {0, T("tvxf"), kEar}},
         {{T("VISO"), kEye}, {T("AUDI"), kEar}}},
    };
    return kPlayers[i];
}
constexpr size_t kPlayerCount = 4;

CLS_CLIENT *resourceConnection(void)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr;
}

void logError(const char *text, uint32_t id)
{
    CP_CORE_MESSAGEC(text, -1, std::to_string(id).c_str(), KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

// The engine's cursor on a table of 'KLDR', opened on first use.
NTM_CURS *engineCursor(NTM_CURS *&c, uint32_t table)
{
    // The slot is the engine's own, passed by reference: a failed opening leaves it null and the
    // next use tries again, while an open cursor is kept until KELDHAM_KILL disposes of it.
    if (!c) c = NTM_CURS_NEW(KELDREM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, resourceConnection(),
                             nullptr, 0);
    return c;
}

uint32_t makeDestination(KELDHAM_ENGINE *e, const KELDHAM_AVMON &r)
{
    NTM_CURS *c = engineCursor(e->dest, T("DEST"));
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    uint8_t name[256] = {};
    STR_COPY_MAX(name, r.name, sizeof r.name - 1);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("NAME"), 0, name, 0, NTM_CURS_SET_QUIET);
    std::vector<uint8_t> data(KELDHAM_AVMON_DEST_SIZE, 0);
    memcpy(data.data(), &KELDHAM_AVMON_DEST_KIND, sizeof KELDHAM_AVMON_DEST_KIND);   // memory order, as the base keeps it
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("DATA"), 0, data.data(), uint32_t(data.size()), NTM_CURS_SET_QUIET);
    // The owner mark: _KELDHAM_AVMON_DISPOSE compares DESC with the record's client id before it
    // deletes the row.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("DESC"), 0, r.clientId);
    if (!NTM_CURS_SELECTION_INSERT(c, 1)) return 0;
    return NTM_CURS_RECORD_GET_ID(c, 1, 0);
}

KELDHAM_DEVICE *deviceOf(KELDHAM_ENGINE *e, uint32_t id)
{
    for (auto &d : e->graph.devices)
        if (d->id == id) return d.get();
    auto d = std::make_unique<KELDHAM_DEVICE>();
    d->id = id;
    STR_C2P(KELDHAM_AVMON_NEW_DEVICE, d->name);
    e->graph.devices.push_back(std::move(d));
    return e->graph.devices.back().get();
}

uint32_t addComponent(KELDHAM_DEVICE *d, const KELDHAM_AVMON &r, const Player &p)
{
    auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
    c->device = d;
    c->clientId = r.clientId;
    c->id = GET_UID();
    STR_COPY_MAX(c->name, r.name, sizeof c->name - 1);
    c->kind = KELDHAM_KIND_TRANSCODER;
    const uint32_t player = r.*p.player;
    CORE_PUT_BE16(c->setup + KELDHAM_TRC_MODE, uint16_t(KELDHAM_TRC_MODE_PLAYER));
    CORE_PUT_BE32(c->setup + KELDHAM_TRC_PLAYER, player);
    memcpy(c->setup + KELDHAM_TRC_PLAYER_NAME, c->name, sizeof c->name);
    // Port 0 means that no address was named, and the alias bytes are then left alone. The setup
    // has to be complete before _KELDHAM_CONFIG_SETUP_PLAYER gets the component.
    if (r.playerPort) {
        CORE_PUT_BE16(c->setup + KELDHAM_TRC_ALIAS, uint16_t(CLS_ADR_KIND_TCPIP));
        CORE_PUT_BE16(c->setup + kSetupPort, r.playerPort);
        STR_COPY_MAX(c->setup + kSetupHost, r.localIp, sizeof r.localIp - 1);
    }
    for (const Track &t : p.tracks) {
        auto track = std::make_unique<KELDHAM_TRANSCODER_TRACK>();
        *track = {};
        track->component = c.get();
        track->sourceTrack = t.sourceTrack;
        track->sourceFlavour = t.sourceFlavour;
        track->destFlavour = t.destFlavour;
        _KELDHAM_PORT2DESC(track.get());
        c->tracks.push_back(std::move(track));
    }
    // The player, reached through an alias when the station named its server.
    _KELDHAM_CONFIG_SETUP_PLAYER(c.get());
    // Taken before the move, which leaves c null. It stays valid when the vector grows, because
    // that moves the owning pointers and not the components.
    KELDHAM_DEVCOMPONENT *made = c.get();
    d->components.push_back(std::move(c));
    _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(made);
    return made->id;
}

// A DSTC row's material: an external signal of the flavour, the COMP row's
// component, on this computer's device and the player's component.
KELD_MATERIAL_SPEC materialOf(uint32_t flavour, uint32_t component, uint32_t device, uint32_t devComponent)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = KELD_MATERIAL_KIND_SIGNAL;
    s.flavor = flavour;
    s.component = component;
    s.station.present = device;
    s.location2.present = devComponent;
    s.bandwidth = KELD_MATERIAL_NO_BANDWIDTH;
    KELD_MATERIAL_VALIDATE_SPEC(&s);
    // The one-line summary in the spec's first free text field (offset 12).
    KELD_MATERIAL_2_SUMARY(&s, s.modules12, KELDHAM_AVMON_SUMMARY_MAX);
    return s;
}

// Writes one row for each match between a COMP row's base flavour and a player the record has.
// With the video and stream players present, an AUDI component gives two rows, both EAR? but with
// different device components; a TITL component gives one, from the video player. The component
// ids come from the record, so addComponent must have run for the players before.
void makeMaterials(KELDHAM_ENGINE *e, const KELDHAM_AVMON &r)
{
    NTM_CURS *comp = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, T("COMP"), resourceConnection(), NTM_CURS_F_RAW);
    if (!comp) return;
    std::vector<KELD_MATERIAL_SPEC> rows;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(comp, 0); i++) {
        uint32_t base = 0;
        NTM_CURS_FIELD_GET(comp, 0, T("BFLV"), i, &base, sizeof base);
        const uint32_t component = NTM_CURS_RECORD_GET_ID(comp, 0, i);
        for (size_t k = 0; k < kPlayerCount; k++) {
            const Player &p = players(k);
            if (!(r.*p.player)) continue;
            for (const auto &[flavour, trackFlavour] : p.materials)
                if (flavour == base) rows.push_back(materialOf(trackFlavour, component, r.computerId, r.*p.component));
        }
    }
    NTM_CURS_DISPOSE(&comp);
    NTM_CURS *c = engineCursor(e->dstc, T("DSTC"));
    if (rows.empty() || !c) return;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_SELECTION_CREATE(c, uint32_t(rows.size()), 1)) {
        logError("[HAM] No room for the monitor's destination components", r.destinationId);
        return;
    }
    for (uint32_t i = 0; i < rows.size(); i++) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, T("DEST"), i, r.destinationId);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("DATA"), i, &rows[i], KELD_MATERIAL_SPEC_SIZE, NTM_CURS_SET_QUIET);
    }
    if (!NTM_CURS_SELECTION_INSERT(c, 1)) logError("[HAM] Cannot write the monitor's destination components", r.destinationId);
}

// Deletes the rows the cursor found; 1 when they went.
int32_t deleteFound(NTM_CURS *c)
{
    // Null counts as failed, but a cursor that found no rows gives 1, as there is nothing left to
    // delete.
    if (!c) return 0;
    int32_t done = 1;
    if (NTM_CURS_RECORD_COUNT(c, 0)) {
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        done = NTM_CURS_DELETED_DELETE(c, 1);
    }
    // Takes over the caller's cursor: it is disposed of here with or without rows, and since the
    // pointer came by value the caller must not use its own copy afterwards.
    NTM_CURS_DISPOSE(&c);
    return done;
}

}  // namespace

int32_t _KELDHAM_AVMON_CREATE(KELDHAM_AVMON *r)
{
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e || !r) return 0;
    r->destinationId = makeDestination(e, *r);
    if (!r->destinationId) logError("[HAM] Cannot make the monitor's destination", r->clientId);
    KELDHAM_DEVICE *d = deviceOf(e, r->computerId);
    // The components are made even when the DEST row failed. The result is then 0 and no DSTC rows
    // are written, but the record still carries the component ids, by which disposing can remove
    // them.
    for (size_t k = 0; k < kPlayerCount; k++) {
        const Player &p = players(k);
        if (r->*p.player) r->*p.component = addComponent(d, *r, p);
    }
    e->treeRedraw = 1;
    if (r->destinationId) makeMaterials(e, *r);
    return r->destinationId ? 1 : 0;
}

void _KELDHAM_AVMON_DISPOSE(const KELDHAM_AVMON *r)
{
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e || !r) return;
    CLS_CLIENT *client = resourceConnection();
    if (r->destinationId) {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELDREM_BASE_ID, T("DEST"), client, r->destinationId, NTM_CURS_F_RAW);
        // Stays 0 if the row cannot be read, so a record with a nonzero client id then deletes
        // nothing.
        uint32_t owner = 0;
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, T("DESC"), 0, &owner, sizeof owner);
        // Only the station's own monitor; its components' rows go with it.
        if (c && owner == r->clientId) {
            // The DSTC rows go before the DEST row they point to; a failure here does not stop the
            // second delete.
            deleteFound(NTM_CURS_NEW_WHERE(KELDREM_BASE_ID, T("DSTC"), NTM_CURS_F_RAW, client, T("DEST"),
                                           r->destinationId));
            if (!deleteFound(c)) logError("[HAM] Cannot delete the monitor's destination", r->destinationId);
        } else if (c) {
            logError("[HAM] A monitor's destination of another station is not removed", r->destinationId);
            NTM_CURS_DISPOSE(&c);
        }
    }
    // Runs whatever became of the DEST row. The removal waits until both search loops have ended,
    // because taking a component out while they walk the vectors would upset the iteration.
    for (size_t k = 0; k < kPlayerCount; k++) {
        const uint32_t id = r->*players(k).component;
        if (!id) continue;
        bool owned = false;
        for (auto &d : e->graph.devices)
            for (auto &c : d->components)
                if (c->id == id && c->clientId == r->clientId) owned = true;
        if (owned) _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(0, id);
    }
    e->treeRedraw = 1;
}
