/*
 * hamgraph.h -- the hardware manager's device graph: the devices of the
 * resource base with their components, the ports of routers, the tracks
 * of transcoders, tuner channels, GPI pins and mounted containers; the
 * nodes that scouting walks and locking reserves; the wires.
 *
 * Built from 'KLDR' (the resource connection of the application context,
 * or the local base) and the engine's MOUN rows. The drivers of the
 * components start where their layers are present; a component whose
 * layer is not here still gets its sub-lists and nodes.
 *
 * Nodes are kept in the order scouting tries them: per component, router
 * outputs then inputs, transcoder tracks by source track then flavour.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// Component kinds (DEVI KIND).
enum : int16_t {
    KELDHAM_KIND_ROUTER = 1,
    KELDHAM_KIND_TRANSCODER = 4,
    KELDHAM_KIND_LIBRARY = 5,
    KELDHAM_KIND_TUNER = 7,
    KELDHAM_KIND_GPI = 8,
};
// Connector kinds (DEVP KIND) of router ports.
enum : int16_t {
    KELDHAM_CONNECTOR_IN = 1,
    KELDHAM_CONNECTOR_OUT = 2,
};

// Offsets in a component's 2000-byte setup (big-endian).
constexpr uint32_t KELDHAM_SETUP_DATA_SIZE = 2000;
enum : uint32_t {
    KELDHAM_ROUTER_MATRICE = 1548,        // byte: the crosspoint-panel layer
    KELDHAM_TRC_MODE = 0,                 // s16, 1 media player
    KELDHAM_TRC_PLAYER = 4,               // u32
    KELDHAM_TRC_PLAYER_NAME = 8,          // the player's name
    KELDHAM_TRC_STATION = 108,            // CLS_ADR (big-endian): the station whose player it is
    KELDHAM_TRC_ALIAS = 562,              // s16: that address's transport, 0 a player of this process
    KELDHAM_TRC_CHECK_MEDIA = 568,        // byte: a device holding media is refused for assignments
    KELDHAM_TRC_NEEDS_MOUNTED = 576,      // byte: material must be in a mounted container
    KELDHAM_TRC_LIBRARY = 580,            // u32: the linked library component (0, -1 none)
    KELDHAM_TRC_SOURCE1 = 648,            // u32: first source id (0, -1 none)
    KELDHAM_TRC_SOURCE2 = 716,            // u32: second source id
    KELDHAM_TRC_FILE_STRUCTURE = 784,     // u32, 0 any
    KELDHAM_TRC_COST = 788,               // u16: penalty of every path through it
    KELDHAM_TRC_POOL = 790,               // u16, 0 any
    KELDHAM_TRC_IN_USE = 1248,            // u32: the connector of its 'In Use' GPI pin
    KELDHAM_LIB_TYPE = 0,                 // s16, 5 cart machine
    KELDHAM_LIB_OPEN = 458,               // u16
    KELDHAM_LIB_SET_UP = 460,             // byte
    KELDHAM_GPI_PINS = 772,               // u32
    KELDHAM_GPI_PIN_IDS = 776,            // u32 per pin
};
constexpr uint32_t KELDHAM_GPI_PINS_MAX = (KELDHAM_SETUP_DATA_SIZE - KELDHAM_GPI_PIN_IDS) / 4;   // 306
constexpr int16_t KELDHAM_TRC_MODE_PLAYER = 1;
constexpr int16_t KELDHAM_LIB_CART = 5;
constexpr uint32_t KELDHAM_NODE_HOLDERS_MAX = 20;

enum : uint8_t {
    KELDHAM_NODE_F_PURGED = 1,
    KELDHAM_NODE_F_TOLD = 2,   // lock holders told to de-allocate
};

struct KELDHAM_DEVCOMPONENT;
struct KELDHAM_NODE;

struct KELDHAM_ROUTER_PORT {
    KELDHAM_DEVCOMPONENT *component;
    KELDHAM_NODE *node;
    uint32_t connector;
    uint8_t connectorName[64];
    int16_t layer, number;
};

struct KELDHAM_TRANSCODER_TRACK {
    KELDHAM_DEVCOMPONENT *component;
    KELDHAM_NODE *node;
    uint32_t flags;
    uint32_t sourceTrack, sourceFlavour, from;
    uint8_t fromName[64];
    uint32_t destTrack, destFlavour, to;
    uint8_t toName[64];
    char description[100];
};

struct KELDHAM_TUNER_CHANNEL {
    uint8_t name[64];
    uint8_t settings[80];
};

struct KELDHAM_GPI_PIN {
    uint8_t name[64];
    uint32_t connector;
    int16_t kind, index;
    uint32_t uses;
};

struct KELDHAM_MOUNTED_CONTAINER {
    uint32_t container;
    uint8_t name[64];
};

struct KELDHAM_DEVICE;

struct KELDHAM_DEVCOMPONENT {
    KELDHAM_DEVICE *device;
    uint32_t clientId, id;
    uint8_t name[64];
    uint8_t setup[KELDHAM_SETUP_DATA_SIZE];
    int16_t kind;
    void *driver;          // the kind's driver (a GPI port's IOPORT), null where its layer is absent
    int16_t transcoderMode;
    uint32_t playerId;
    std::vector<std::unique_ptr<KELDHAM_ROUTER_PORT>> inputs, outputs;
    std::vector<std::unique_ptr<KELDHAM_TRANSCODER_TRACK>> tracks;
    std::vector<KELDHAM_TUNER_CHANNEL> channels;
    std::vector<KELDHAM_GPI_PIN> pins;
    std::vector<KELDHAM_MOUNTED_CONTAINER> mounted;
    // A media-player transcoder's last status (the player layer's record).
    std::vector<uint8_t> status;
    uint8_t statusSeen;
    uint32_t statusFlags, activity, busy, aliasedPlayer, ignoreUntil;
};

struct KELDHAM_DEVICE {
    uint32_t id;
    uint8_t name[64];
    uint32_t location;
    uint8_t locationName[64];
    uint32_t flags;
    uint8_t setup[KELDHAM_SETUP_DATA_SIZE];
    std::vector<std::unique_ptr<KELDHAM_DEVCOMPONENT>> components;
};

struct KELDHAM_NODE {
    KELDHAM_DEVCOMPONENT *component;
    KELDHAM_TRANSCODER_TRACK *track;
    KELDHAM_ROUTER_PORT *input, *output;
    uint8_t flags;
    uint16_t holderCount;
    uint32_t holders[KELDHAM_NODE_HOLDERS_MAX];
};

struct KELDHAM_WIRE {
    uint32_t id;
    uint32_t from;
    uint8_t fromName[64];
    uint32_t to;
    uint8_t toName[64];
    uint8_t label[16];
};

struct KELDHAM_GRAPH {
    std::vector<std::unique_ptr<KELDHAM_DEVICE>> devices;
    std::vector<std::unique_ptr<KELDHAM_WIRE>> wires;
    std::vector<std::unique_ptr<KELDHAM_NODE>> nodes, purged;
    uint16_t purges;
    std::vector<uint32_t> triggers;   // TRIG record ids registered as needs
};

// The engine's graph (hameng.h), rebuilt from the bases.
void _KELDHAM_REBUILD_LIST(void);
void _KELDHAM_CLOSE_DEVICE_LIST(void);
void _KELDHAM_REBUILD_LIST_DEVCOMPONENTS(KELDHAM_DEVICE *device);
KELDHAM_NODE *_KELDHAM_CONFIG_ADD_DEVC_TO_NODES(KELDHAM_DEVCOMPONENT *component);
KELDHAM_NODE *_KELDHAM_CONFIG_FIND_NODE(const KELDHAM_DEVCOMPONENT *component, const KELDHAM_TRANSCODER_TRACK *track,
                                        const KELDHAM_ROUTER_PORT *input, const KELDHAM_ROUTER_PORT *output);
// A transcoder's mode from its setup and, for a media player, its player:
// another station's through an alias made here (the aliased player's own
// id kept), with the engine's status hook on it.
void _KELDHAM_CONFIG_SETUP_PLAYER(KELDHAM_DEVCOMPONENT *component);
void _KELDHAM_CONFIG_DISPOSE_COMPONENT(KELDHAM_DEVCOMPONENT *component, int32_t completely);
void _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(uint32_t clientId, uint32_t componentId);
// The purge pass of the idle (due once a second).
void _KELDHAM_PURGE_PASS(void);
// A track's description (at most 99 characters), made once while still
// empty: '"Video" Track from "DV" to "EYE?" @ Input "In 1" @ Output "Out"', or
// 'From "DV" to ...' without a source track.
void _KELDHAM_PORT2DESC(KELDHAM_TRANSCODER_TRACK *track);
