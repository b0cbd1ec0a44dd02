/*
 * hamgraph.cpp -- the device graph: rebuilt from the resource base's
 * devices, components, connectors, transcoder tracks, router ports, tuner
 * channels and wires, and the engine's mounted containers; purged by
 * client or component and freed by the engine's purge pass.
 */
#include "hardware/hamgraph.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/flav.h"
#include "app/remdata.h"
#include "app/sysmess.h"
#include "app/vocab.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "devices/ioport.h"
#include "hardware/hameng.h"
#include "hardware/hamflexi.h"
#include "players/mpralias.h"
#include "players/mprstat.h"
#include "routers/mtrx.h"
#include "routers/mtx.h"

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kContentBase = T("KLDC");

// Returns null while there is no application context; the cursors opened through it then receive a
// null client.
CLS_CLIENT *connection(int32_t which)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[which] : nullptr;
}

// The triggers as press actions of the control surfaces.
const uint8_t kTriggerGroup[] = "\x03" "HAM";
constexpr uint32_t kTriggerKind = 1;
// Only the code and the value matter here. The code is the low 16 bits of the trigger's record id,
// as registered in the rebuild.
void triggerNeed(void *, void *, uint32_t code, uintptr_t, double value) { _KELDHAM_HIFD_HOOK(code, float(value)); }

// The rows of one query, read by index; the cursor goes with it.
struct Rows {
    // Owned here and disposed by the destructor. Copying is deleted because two owners would
    // dispose the same cursor twice.
    NTM_CURS *c = nullptr;
    explicit Rows(NTM_CURS *cursor) : c(cursor) {}
    ~Rows()
    {
        if (c) NTM_CURS_DISPOSE(&c);
    }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    // A cursor that could not be made counts as 0 rows. The readers below do not test c
    // themselves, so call them only with an index below count().
    uint32_t count() const { return c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; }
    uint32_t id(uint32_t i) const { return NTM_CURS_RECORD_GET_ID(c, 0, i); }
    uint32_t u32(uint32_t field, uint32_t i) const
    {
        // Starts at 0, so a field the read leaves untouched comes out as 0, which the callers take
        // as none.
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
        return v;
    }
    int16_t s16(uint32_t field, uint32_t i) const
    {
        int16_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, sizeof v);
        return v;
    }
    template <size_t N>
    void bytes(uint32_t field, uint32_t i, uint8_t (&out)[N]) const
    {
        // Cleared first, so that when the stored data is shorter than N the rest reads as zeros
        // and not as leftovers.
        memset(out, 0, N);
        NTM_CURS_FIELD_GET(c, 0, field, i, out, N);
    }
    // A length-prefixed text that fits `N` bytes.
    template <size_t N>
    void text(uint32_t field, uint32_t i, uint8_t (&out)[N]) const
    {
        uint8_t t[256] = {};
        NTM_CURS_FIELD_GET(c, 0, field, i, t, sizeof t);
        // The text is read whole into 256 bytes and then cut to N - 1 characters, since the first
        // byte of the result is its length. A wire label of 16 bytes thus keeps 15 characters.
        STR_C2P_MAX(STR_TEXT(t).c_str(), out, N - 1);
    }
    // Row indices ordered by the keys (a comparison of two indices).
    template <typename Less>
    std::vector<uint32_t> ordered(Less less) const
    {
        // Sorts indices and leaves the rows where they are, so the comparison can still read any
        // field by its original index.
        std::vector<uint32_t> order(count());
        for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
        std::stable_sort(order.begin(), order.end(), less);
        return order;
    }
    std::vector<uint32_t> byNameThenId() const
    {
        return ordered([&](uint32_t a, uint32_t b) {
            uint8_t na[64], nb[64];
            text(CP_FOURCC("NAME"), a, na);
            text(CP_FOURCC("NAME"), b, nb);
            const int32_t by = STR_COMPARE(na, nb);
            // The id settles equal names, so two rows of the same name come out in the same order
            // at every rebuild.
            return by ? by < 0 : id(a) < id(b);
        });
    }
};

NTM_CURS *byField(uint32_t table, uint32_t field, uint32_t value)
{
    return NTM_CURS_NEW_BY_FIELD(KELDREM_BASE_ID, table, connection(KELDACM_CONN_RESOURCE), field, &value,
                                 NTM_CURS_F_RAW);
}

// The connectors of the resource base, read once a rebuild.
struct Connector {
    uint8_t name[64];
    int16_t kind;
    uint32_t device;
};
// Keyed by record id and filled only while a rebuild runs. Router ports, GPI pins and the names on
// tracks and wires are looked up here, so setting up components with the map empty yields no
// ports, no pins and blank connector names.
std::map<uint32_t, Connector> sConnectors;

void readConnectors(void)
{
    sConnectors.clear();
    Rows r(NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, T("DEVP"), connection(KELDACM_CONN_RESOURCE), NTM_CURS_F_RAW));
    for (uint32_t i = 0; i < r.count(); i++) {
        Connector c{};
        r.text(T("NAME"), i, c.name);
        c.kind = r.s16(T("KIND"), i);
        c.device = r.u32(T("DEVE"), i);
        sConnectors[r.id(i)] = c;
    }
}

void connectorName(uint32_t id, uint8_t (&out)[64])
{
    // An unknown id, 0 included, gives an empty name: a length byte of 0.
    const auto at = sConnectors.find(id);
    if (at == sConnectors.end()) out[0] = 0;
    else STR_COPY(out, at->second.name);
}

// The caller keeps at + 4 within the 2000 bytes of a setup. The last GPI pin id just fits: 776 + 4
// * 305 = 1996, ending at 2000.
uint32_t be32(const uint8_t *setup, uint32_t at) { return CORE_GET_BE32(setup + at); }
int16_t be16(const uint8_t *setup, uint32_t at) { return int16_t(CORE_GET_BE16(setup + at)); }

void logDevice(const char *text, const KELDHAM_DEVCOMPONENT *c)
{
    uint8_t p[256], detail[256] = {};
    STR_C2P(text, p);
    // Without a component or its device the message goes out with an empty detail.
    if (c && c->device) STR_COPY(detail, c->device->name);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_HARDWARE, p, detail, 0);
}

/* ---- the set-up per kind ---- */

void setupRouter(KELDHAM_DEVCOMPONENT *c)
{
    // From the settings at 0: an MTX router, or (the byte at 1548) one of
    // the older crosspoint-panel layer.
    if (!c->setup[KELDHAM_ROUTER_MATRICE]) {
        MTX_PREFS prefs;
        MTX_PREFS_FROM_STORED(c->setup, &prefs);
        c->driver = MTX_NEW(c->name, &prefs, MTX_NEW_F_IDLE, nullptr, 0);
    } else {
        MTRX_SETTINGS settings;
        // Converted in a local copy, so c->setup stays in its stored order for the later reads by
        // offset and for the disposal, which looks at the same byte to tell the two router types
        // apart.
        memcpy(&settings, c->setup, sizeof settings);
        MTRX_SETTINGS_SWIXEL(&settings);
        auto *router = MTRX_NEW(c->name, &settings, nullptr, 0);
        c->driver = router;
        if (router && gMTRX_HANDLERS.panelAttach) gMTRX_HANDLERS.panelAttach(router);
    }
    // Ports are sorted by number, then layer, then record id, and the nodes later follow this
    // order. Ports given as number/layer 2/0, 1/1 and 1/0 end up as 1/0, 1/1, 2/0.
    Rows r(byField(T("ROUT"), T("DEVI"), c->id));
    const auto order = r.ordered([&](uint32_t a, uint32_t b) {
        const auto ka = std::tuple(r.s16(T("DATA"), a), r.s16(T("OFFS"), a), r.id(a));
        const auto kb = std::tuple(r.s16(T("DATA"), b), r.s16(T("OFFS"), b), r.id(b));
        return ka < kb;
    });
    for (uint32_t i : order) {
        const uint32_t connector = r.u32(T("DEVP"), i);
        const auto at = sConnectors.find(connector);
        // A port is kept only if its connector was read in this rebuild and is an input or an
        // output; the connector's kind alone decides which list it joins.
        if (at == sConnectors.end()) continue;
        const int16_t kind = at->second.kind;
        if (kind != KELDHAM_CONNECTOR_IN && kind != KELDHAM_CONNECTOR_OUT) continue;
        auto p = std::make_unique<KELDHAM_ROUTER_PORT>();
        *p = {};
        p->component = c;
        p->connector = connector;
        STR_COPY(p->connectorName, at->second.name);
        p->layer = r.s16(T("OFFS"), i);
        p->number = r.s16(T("DATA"), i);
        (kind == KELDHAM_CONNECTOR_IN ? c->inputs : c->outputs).push_back(std::move(p));
    }
}

// A player's status as the layer reports it, to the component whose id
// the hook carries (the component may have gone meanwhile).
void playerStatus(uint32_t device, const MPR_STATUS *status, const MPR_DESCRIPTION *description, uint32_t componentId)
{
    // The component is searched for by id instead of being carried as a pointer, so a late status
    // cannot reach a freed one. The player must match too: a status of a player the component no
    // longer uses is dropped. For an aliased player, device is the alias's id, because playerId
    // holds that.
    KELDHAM_GRAPH *g = gKELDHAM_ENG ? &gKELDHAM_ENG->graph : nullptr;
    if (!g || !status) return;
    for (auto &d : g->devices)
        for (auto &c : d->components)
            if (c->id == componentId && c->playerId == device) return _KELDHAM_MPR_STATUS_HOOK(device, status, description, c.get());
}

void setupTranscoder(KELDHAM_DEVCOMPONENT *c)
{
    _KELDHAM_CONFIG_SETUP_PLAYER(c);
    Rows r(byField(T("DEVT"), T("DEVI"), c->id));
    // Source track first, then flavour, then record id. Nodes are made in this order, so it is
    // also the order in which scouting tries the tracks.
    const auto order = r.ordered([&](uint32_t a, uint32_t b) {
        const auto ka = std::tuple(r.u32(T("TRCK"), a), r.u32(T("FLAV"), a), r.id(a));
        const auto kb = std::tuple(r.u32(T("TRCK"), b), r.u32(T("FLAV"), b), r.id(b));
        return ka < kb;
    });
    for (uint32_t i : order) {
        auto t = std::make_unique<KELDHAM_TRANSCODER_TRACK>();
        *t = {};
        t->component = c;
        t->flags = r.u32(T("FLAG"), i);
        t->sourceTrack = r.u32(T("TRCK"), i);
        t->sourceFlavour = r.u32(T("FLAV"), i);
        t->from = r.u32(T("FROM"), i);
        connectorName(t->from, t->fromName);
        // The field 'ID  ' is the destination track, an ordinary column and not the record's own
        // id, which r.id(i) gives.
        t->destTrack = r.u32(T("ID  "), i);
        t->destFlavour = r.u32(T("DATA"), i);
        t->to = r.u32(T("TO  "), i);
        connectorName(t->to, t->toName);
        // Needs the flavours, tracks and connector names filled in above, because a description
        // once made is not made again.
        _KELDHAM_PORT2DESC(t.get());
        c->tracks.push_back(std::move(t));
    }
}

void setupLibrary(KELDHAM_DEVCOMPONENT *c)
{
    if (be16(c->setup, KELDHAM_LIB_TYPE) != KELDHAM_LIB_CART) return;
    // The byte was loaded with the stored setup, so whatever was saved there is cleared before the
    // cart machine is opened.
    c->setup[KELDHAM_LIB_SET_UP] = 0;
    KELDHAM_FLEXI_OPEN(c);
}

void setupTuner(KELDHAM_DEVCOMPONENT *c)
{
    Rows r(byField(T("TUNR"), T("DEVI"), c->id));
    const auto order = r.byNameThenId();
    for (uint32_t i : order) {
        KELDHAM_TUNER_CHANNEL ch{};
        r.text(T("NAME"), i, ch.name);
        r.bytes(T("DATA"), i, ch.settings);
        c->channels.push_back(ch);
    }
}

void setupGpi(KELDHAM_DEVCOMPONENT *c)
{
    // The I/O port whose outputs the 'In Use' pins drive.
    IOPORT_SETUP settings;
    IOPORT_SETUP_FROM_STORED(c->setup, &settings);
    c->driver = IOPORT_NEW(c->name, &settings, nullptr, 0);
    // A count beyond what the 2000 bytes hold reads the pins there are.
    const uint32_t n = std::min(be32(c->setup, KELDHAM_GPI_PINS), KELDHAM_GPI_PINS_MAX);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t id = be32(c->setup, KELDHAM_GPI_PIN_IDS + 4 * i);
        const auto at = id ? sConnectors.find(id) : sConnectors.end();
        // Unused slots, unknown connectors and connectors of another device are passed over, but
        // index keeps the slot number. With slots 0, 70 and 71, where 71 belongs to another
        // device, only connector 70 is kept, with index 1.
        if (at == sConnectors.end() || at->second.device != c->device->id) continue;
        KELDHAM_GPI_PIN pin{};
        STR_COPY(pin.name, at->second.name);
        pin.connector = id;
        pin.kind = at->second.kind;
        pin.index = int16_t(i);
        c->pins.push_back(pin);
    }
}

void readMounted(KELDHAM_DEVCOMPONENT *c)
{
    uint32_t id = c->id;
    Rows r(NTM_CURS_NEW_BY_FIELD(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, nullptr, T("DEVI"), &id, NTM_CURS_F_RAW));
    for (uint32_t i = 0; i < r.count(); i++) {
        KELDHAM_MOUNTED_CONTAINER m{};
        m.container = r.u32(T("MCON"), i);
        uint8_t name[256] = {};
        // The rows come from the engine's own base, but the container's name is looked up in the
        // content base over its own connection. When that fails, the container stays in the list
        // with an empty name.
        if (m.container &&
            NTM_CURS_ID_TO_STRING(kContentBase, T("MCON"), T("NAME"), m.container, name, connection(KELDACM_CONN_CONTENT)))
            STR_C2P_MAX(STR_TEXT(name).c_str(), m.name, sizeof m.name - 1);
        c->mounted.push_back(m);
    }
}

KELDHAM_GRAPH *graph(void) { return gKELDHAM_ENG ? &gKELDHAM_ENG->graph : nullptr; }

std::unique_ptr<KELDHAM_NODE> newNode(KELDHAM_DEVCOMPONENT *c)
{
    auto n = std::make_unique<KELDHAM_NODE>();
    *n = {};
    n->component = c;
    return n;
}

// Removes the node carrying the component alone, if there is one.
void dropBareNode(KELDHAM_GRAPH *g, const KELDHAM_DEVCOMPONENT *c)
{
    // The three null tests spare the nodes that stand for a track or a port of the same component.
    std::erase_if(g->nodes, [&](const std::unique_ptr<KELDHAM_NODE> &n) {
        return n->component == c && !n->track && !n->input && !n->output;
    });
}

}  // namespace

/* ---- the graph ---- */

void _KELDHAM_CONFIG_SETUP_PLAYER(KELDHAM_DEVCOMPONENT *c)
{
    if (!c) return;
    c->transcoderMode = be16(c->setup, KELDHAM_TRC_MODE);
    if (c->transcoderMode != KELDHAM_TRC_MODE_PLAYER) return;
    // Read anew from the setup on each call, because a previous call may have replaced it with an
    // alias id and a disposal sets it to 0.
    c->playerId = be32(c->setup, KELDHAM_TRC_PLAYER);
    c->aliasedPlayer = 0;
    // Another station's player: reached through an alias of it, not on line
    // until the alias has its first status.
    if (be16(c->setup, KELDHAM_TRC_ALIAS) && c->playerId) {
        CLS_ADR station;
        memcpy(&station, c->setup + KELDHAM_TRC_STATION, sizeof station);
        CLS_ADR_SWIXEL(&station);   // stored big-endian
        const uint32_t alias = MPR_ALIAS_CREATE(c->playerId, reinterpret_cast<const uint8_t *>(&station),
                                                MPR_ALIAS_F_NOT_AT_START, c->setup + KELDHAM_TRC_PLAYER_NAME);
        if (alias) {
            // The player's own id is kept here while playerId becomes the alias. A value other
            // than 0 also tells the disposal that the alias was made here and has to be removed.
            c->aliasedPlayer = c->playerId;
            c->playerId = alias;
            c->statusFlags |= KELDHAM_MPR_F_ALIAS_OFFLINE;
        } else {
            logDevice("HAM Cannot reach the player through an alias", c);
        }
    }
    // Registered with the component's id, and under the alias's id if there is one. The disposal
    // must pass the same pair to take the hook off again.
    if (c->playerId && !MPR_ADD_STATUS_HOOK(c->playerId, playerStatus, c->id))
        logDevice("HAM No status of the player", c);
}

void _KELDHAM_PORT2DESC(KELDHAM_TRANSCODER_TRACK *t)
{
    // A non-empty description is kept as it is; to have it remade, clear its first byte before the
    // call.
    if (!t || t->description[0]) return;
    constexpr size_t kRoom = sizeof t->description - 1;
    std::string d;
    // Cuts each part to the room left, so d never exceeds 99 characters and the closing zero
    // always fits into the 100 bytes. With 95 characters in place, a part of 10 gives only its
    // first 4; once d is full, parts add nothing.
    auto add = [&](const std::string &part) { d += part.substr(0, kRoom - std::min(kRoom, d.size())); };
    auto quoted = [](const std::string &s) { return "\"" + s + "\""; };
    uint8_t name[256];
    if (t->sourceTrack) {
        KELD_TRCK_2_TEXT(t->sourceTrack, name);
        add(quoted(STR_TEXT(name)));
        add(" Track");
        add(" from ");
        // Only the opening quote; the closing one comes with the source flavour, added after both
        // branches.
        add("\"");
    } else {
        add("From ");
        add("\"");
    }
    KELD_FLAV_2_TEXT(t->sourceFlavour, name, nullptr);
    add(STR_TEXT(name) + "\"");
    add(" to ");
    KELD_FLAV_2_TEXT(t->destFlavour, name, nullptr);
    add(quoted(STR_TEXT(name)));
    if (t->from) add(" @ Input " + quoted(STR_TEXT(t->fromName)));
    if (t->to) add(" @ Output " + quoted(STR_TEXT(t->toName)));
    memcpy(t->description, d.data(), d.size());
    t->description[d.size()] = 0;
}

KELDHAM_NODE *_KELDHAM_CONFIG_FIND_NODE(const KELDHAM_DEVCOMPONENT *component, const KELDHAM_TRANSCODER_TRACK *track,
                                        const KELDHAM_ROUTER_PORT *input, const KELDHAM_ROUTER_PORT *output)
{
    KELDHAM_GRAPH *g = graph();
    if (!g) return nullptr;
    // All four pointers must match exactly, and null means the node has no such part, not that any
    // will do. A search with only a component therefore finds its bare node and never one of its
    // port or track nodes.
    for (auto &n : g->nodes)
        if (n->component == component && n->track == track && n->input == input && n->output == output)
            return n.get();
    return nullptr;
}

KELDHAM_NODE *_KELDHAM_CONFIG_ADD_DEVC_TO_NODES(KELDHAM_DEVCOMPONENT *c)
{
    KELDHAM_GRAPH *g = graph();
    if (!g || !c) return nullptr;
    // Returns the last node added, or the bare node of a component without ports or tracks. It
    // stays null for other kinds and when every node was there already, so null does not by itself
    // mean failure.
    KELDHAM_NODE *last = nullptr;
    auto append = [&](std::unique_ptr<KELDHAM_NODE> n) {
        last = n.get();
        g->nodes.push_back(std::move(n));
    };
    if (c->kind == KELDHAM_KIND_ROUTER) {
        if (c->inputs.empty() && c->outputs.empty()) {
            if (!(last = _KELDHAM_CONFIG_FIND_NODE(c, nullptr, nullptr, nullptr))) append(newNode(c));
            return last;
        }
        // A bare node made while the component had no ports would otherwise remain beside the port
        // nodes and stand for the same component twice.
        dropBareNode(g, c);
        // Outputs go in before inputs, which is the order scouting relies on.
        for (auto *ports : {&c->outputs, &c->inputs})
            for (auto &p : *ports) {
                const bool in = ports == &c->inputs;
                // Ports that already have a node are skipped, so the function may be called again
                // after ports were added without making duplicates.
                if (_KELDHAM_CONFIG_FIND_NODE(c, nullptr, in ? p.get() : nullptr, in ? nullptr : p.get())) continue;
                auto n = newNode(c);
                (in ? n->input : n->output) = p.get();
                p->node = n.get();
                append(std::move(n));
            }
    } else if (c->kind == KELDHAM_KIND_TRANSCODER) {
        if (c->tracks.empty()) {
            if (!(last = _KELDHAM_CONFIG_FIND_NODE(c, nullptr, nullptr, nullptr))) append(newNode(c));
            return last;
        }
        dropBareNode(g, c);
        for (auto &t : c->tracks) {
            if (_KELDHAM_CONFIG_FIND_NODE(c, t.get(), nullptr, nullptr)) continue;
            auto n = newNode(c);
            n->track = t.get();
            t->node = n.get();
            append(std::move(n));
        }
    }
    return last;
}

void _KELDHAM_REBUILD_LIST_DEVCOMPONENTS(KELDHAM_DEVICE *d)
{
    // Expects a device whose component list is still empty: the second loop sets up everything in
    // the list, so components already there would get their drivers, hooks and sub-lists a second
    // time.
    Rows r(byField(T("DEVI"), T("DEVE"), d->id));
    const auto order = r.byNameThenId();
    for (uint32_t i : order) {
        if (r.u32(T("DESC"), i)) continue;   // a client's component: its client registers it
        // Value-initialised, so whatever is not read below starts as zero or null: clientId,
        // driver, playerId and the status fields.
        auto c = std::make_unique<KELDHAM_DEVCOMPONENT>();
        c->device = d;
        c->id = r.id(i);
        r.text(T("NAME"), i, c->name);
        r.bytes(T("DATA"), i, c->setup);
        c->kind = r.s16(T("KIND"), i);
        d->components.push_back(std::move(c));
    }
    for (auto &c : d->components) {
        switch (c->kind) {
        case KELDHAM_KIND_ROUTER: setupRouter(c.get()); break;
        case KELDHAM_KIND_TRANSCODER: setupTranscoder(c.get()); break;
        case KELDHAM_KIND_LIBRARY: setupLibrary(c.get()); break;
        case KELDHAM_KIND_TUNER: setupTuner(c.get()); break;
        case KELDHAM_KIND_GPI: setupGpi(c.get()); break;
        default: break;
        }
        readMounted(c.get());
    }
}

// Rebuilds everything from scratch, so pointers to devices, components or nodes taken earlier are
// invalid afterwards. Connectors are read before the devices because the component set-up looks
// them up, and nodes are made only when every device is in place.
void _KELDHAM_REBUILD_LIST(void)
{
    KELDHAM_GRAPH *g = graph();
    if (!g) return;
    // 1.
    _KELDHAM_CLOSE_DEVICE_LIST();
    readConnectors();
    // 2.
    if (gKELD_APPL_ROUTERS.hifdAddNeeds) {
        Rows r(NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, T("TRIG"), connection(KELDACM_CONN_RESOURCE), NTM_CURS_F_RAW));
        for (uint32_t i = 0; i < r.count(); i++) {
            uint8_t name[64];
            r.text(T("NAME"), i, name);
            // Only the low 16 bits of the record id become the code, so 0x12345 is registered as
            // 0x2345. The engine pointer, together with triggerNeed, is what the closing passes to
            // remove these needs.
            gKELD_APPL_ROUTERS.hifdAddNeeds(kTriggerGroup, name, r.id(i) & 0xFFFF, kTriggerKind, triggerNeed,
                                            reinterpret_cast<uintptr_t>(gKELDHAM_ENG));
        }
    }
    // 3.
    {
        CLS_CLIENT *client = connection(KELDACM_CONN_RESOURCE);
        Rows r(NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, T("DEVE"), client, NTM_CURS_F_RAW));
        std::vector<std::unique_ptr<KELDHAM_DEVICE>> read;
        for (uint32_t i = 0; i < r.count(); i++) {
            auto d = std::make_unique<KELDHAM_DEVICE>();
            d->id = r.id(i);
            r.text(T("NAME"), i, d->name);
            d->location = r.u32(T("LOCA"), i);
            uint8_t name[256] = {};
            if (d->location && NTM_CURS_ID_TO_STRING(KELDREM_BASE_ID, T("LOCA"), T("NAME"), d->location, name, client))
                STR_C2P_MAX(STR_TEXT(name).c_str(), d->locationName, sizeof d->locationName - 1);
            d->flags = r.u32(T("FLAG"), i);
            r.bytes(T("DATA"), i, d->setup);
            read.push_back(std::move(d));
        }
        // Grouped by location id, then by name, then by id. As nodes are made device by device,
        // this also sets which device's nodes come first.
        std::stable_sort(read.begin(), read.end(), [](const auto &a, const auto &b) {
            if (a->location != b->location) return a->location < b->location;
            const int32_t by = STR_COMPARE(a->name, b->name);
            return by ? by < 0 : a->id < b->id;
        });
        for (auto &d : read) {
            _KELDHAM_REBUILD_LIST_DEVCOMPONENTS(d.get());
            // Moving the pointer leaves the device itself where it is, so the device pointers its
            // components already hold stay valid.
            g->devices.push_back(std::move(d));
        }
    }
    // 4.
    for (auto &d : g->devices)
        for (auto &c : d->components) _KELDHAM_CONFIG_ADD_DEVC_TO_NODES(c.get());
    // 5.
    Rows w(NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, T("WIRE"), connection(KELDACM_CONN_RESOURCE), NTM_CURS_F_RAW));
    for (uint32_t i = 0; i < w.count(); i++) {
        auto wire = std::make_unique<KELDHAM_WIRE>();
        *wire = {};
        wire->id = w.id(i);
        wire->from = w.u32(T("FROM"), i);
        connectorName(wire->from, wire->fromName);
        wire->to = w.u32(T("TO  "), i);
        connectorName(wire->to, wire->toName);
        w.text(T("DESC"), i, wire->label);
        g->wires.push_back(std::move(wire));
    }
    // Ports, tracks, pins and wires have copied the names they need, so the map can go.
    sConnectors.clear();
    char info[64];
    snprintf(info, sizeof info, "%zu devices, %zu nodes, %zu wires", g->devices.size(), g->nodes.size(),
             g->wires.size());
    CP_CORE_MESSAGEC("[HAM] Device graph built", 0, info, KELDHAM_LOCATION, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    // 6. The monitor pane redraws its tree.
    gKELDHAM_ENG->treeRedraw = 1;
}

void _KELDHAM_CONFIG_DISPOSE_COMPONENT(KELDHAM_DEVCOMPONENT *c, int32_t completely)
{
    if (!c) return;
    // The same setup byte that chose the router type in setupRouter chooses the cast here. It must
    // not change while a driver exists, or the pointer would be disposed as the wrong type.
    if (c->kind == KELDHAM_KIND_ROUTER && c->driver && !c->setup[KELDHAM_ROUTER_MATRICE]) {
        auto *router = static_cast<MTX_ROUTER *>(c->driver);
        MTX_DISPOSE(&router);
    } else if (c->kind == KELDHAM_KIND_ROUTER && c->driver) {
        auto *router = static_cast<MTRX_ROUTER *>(c->driver);
        MTRX_DISPOSE(&router);
    }
    if (c->kind == KELDHAM_KIND_GPI && c->driver) {
        auto *port = static_cast<IOPORT *>(c->driver);
        IOPORT_DISPOSE(&port);
    }
    if (c->kind == KELDHAM_KIND_LIBRARY) KELDHAM_FLEXI_CLOSE(c);
    // Cleared, so that a second disposal does not dispose the driver again; playerId is zeroed
    // below for the same reason.
    c->driver = nullptr;
    switch (c->kind) {
    case KELDHAM_KIND_ROUTER:
        c->inputs.clear();
        c->outputs.clear();
        break;
    case KELDHAM_KIND_TRANSCODER:
        if (c->transcoderMode == KELDHAM_TRC_MODE_PLAYER && c->playerId) {
            // The hook goes first, while playerId still names the player or alias it was set on;
            // only then is an alias made here removed. A player of this process is left alone.
            MPR_DEL_STATUS_HOOK(c->playerId, playerStatus, c->id);
            if (c->aliasedPlayer) MPR_DEVICE_REMOVE(c->playerId);
        }
        c->aliasedPlayer = 0;
        c->playerId = 0;
        // With completely at 0 the tracks, the pins and the mounted containers stay, while router
        // ports and tuner channels are cleared in either case.
        if (completely) c->tracks.clear();
        break;
    case KELDHAM_KIND_TUNER: c->channels.clear(); break;
    case KELDHAM_KIND_GPI:
        if (completely) c->pins.clear();
        break;
    default: break;
    }
    if (completely) c->mounted.clear();
}

void _KELDHAM_CLOSE_DEVICE_LIST(void)
{
    KELDHAM_GRAPH *g = graph();
    if (!g) return;
    if (gKELD_APPL_ROUTERS.hifdRemoveNeeds)
        gKELD_APPL_ROUTERS.hifdRemoveNeeds(triggerNeed, reinterpret_cast<uintptr_t>(gKELDHAM_ENG));
    for (auto &d : g->devices)
        for (auto &c : d->components) _KELDHAM_CONFIG_DISPOSE_COMPONENT(c.get(), 1);
    // Components are disposed first, while they are still reachable through their devices,
    // including those whose nodes wait in purged. Nodes hold plain pointers into the components
    // and are dropped before the devices, so none is left pointing at freed memory.
    g->wires.clear();
    g->nodes.clear();
    g->purged.clear();
    g->devices.clear();
    g->purges = 0;
}

void _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(uint32_t clientId, uint32_t componentId)
{
    KELDHAM_GRAPH *g = graph();
    // An id of 0 means that criterion is not used. Without the tests for it, a clientId of 0 would
    // match every component read from the resource base.
    if (!g || (!clientId && !componentId)) return;
    for (auto it = g->nodes.begin(); it != g->nodes.end();) {
        const KELDHAM_DEVCOMPONENT *c = (*it)->component;
        if (c && ((clientId && c->clientId == clientId) || (componentId && c->id == componentId))) {
            (*it)->flags |= KELDHAM_NODE_F_PURGED;
            // The node keeps its address when moved, so holders and other pointers to it remain
            // valid until the purge pass frees it. It merely leaves the list that searches walk.
            g->purged.push_back(std::move(*it));
            // erase returns the following node, so the iterator is not advanced here; doing both
            // would skip a neighbour that matches as well.
            it = g->nodes.erase(it);
            g->purges++;
        } else {
            ++it;
        }
    }
}

void _KELDHAM_PURGE_PASS(void)
{
    KELDHAM_GRAPH *g = graph();
    if (!g) return;
    for (size_t i = 0; i < g->purged.size();) {
        KELDHAM_NODE *n = g->purged[i].get();
        // A held node is never freed in this pass. Its holders are told once, marked by the flag,
        // and the node waits for a later pass that finds holderCount at 0.
        if (n->holderCount) {
            if (!(n->flags & KELDHAM_NODE_F_TOLD)) {
                // A copy, because the call below may release holders and so change the array and
                // the count while the loop runs.
                const std::vector<uint32_t> holders(n->holders, n->holders + n->holderCount);
                for (uint32_t move : holders) {
                    logDevice("HAM mmove de-alloc - By Dispose Node", n->component);
                    KELD_HAM_CONTROL c{move, KELDHAM_CTL_DEALLOCATE, 0, 0.0f};
                    if (gKELDHAM_PARTS.moveControl) gKELDHAM_PARTS.moveControl(&c, 0);
                }
                n->flags |= KELDHAM_NODE_F_TOLD;
            }
            i++;
            continue;
        }
        // Even without holders, a node stays as long as the engine's parts report that something
        // refers to it.
        if (gKELDHAM_PARTS.nodeReferred && gKELDHAM_PARTS.nodeReferred(n)) {
            i++;
            continue;
        }
        KELDHAM_DEVCOMPONENT *c = n->component;
        // The component goes with its last purged node: with three nodes purged, freeing the first
        // two leaves it alone and the third disposes it. Looking at purged alone is enough because
        // the deletion by ids moves all nodes of a component together.
        const bool shared = std::any_of(g->purged.begin(), g->purged.end(),
                                        [&](const auto &o) { return o.get() != n && o->component == c; });
        if (c && !shared) {
            // Logged while c still exists; the erase_if below frees it.
            logDevice("HAM Dynamic Component Disposed - By Dispose Node", c);
            _KELDHAM_CONFIG_DISPOSE_COMPONENT(c, 1);
            if (KELDHAM_DEVICE *d = c->device)
                std::erase_if(d->components, [&](const auto &p) { return p.get() == c; });
        }
        // The next node slides into position i, so i is not raised on this path.
        g->purged.erase(g->purged.begin() + ptrdiff_t(i));
    }
    // Replaces the running count kept by the deletion with the number of nodes still waiting.
    g->purges = uint16_t(g->purged.size());
}
