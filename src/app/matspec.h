/*
 * matspec.h -- material specifications: where one piece of material is
 * (a file in a container, external storage, an external signal, a network
 * stream), what it is (flavour, component, track) and which part of it is
 * meant. The shared operations: the component specifications of a
 * destination or a source, completing a file specification, the media
 * player's clip specification made from one, and the one-line summary.
 *
 * KELD_MATERIAL_SPEC, 3880 bytes; big-endian in files and messages, native
 * in memory (swixel.h converts it). The fields this module reads and
 * writes:
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      4    kind (KELD_MATERIAL_KIND_*)
 *   4      4    material flags ('FLAG' of the material, KELD_MATERIAL_MF_*)
 *   8      4    spec flags (KELD_MATERIAL_SF_*)
 *   112    4    record id of the material ('MEDI' of the content base)
 *   116    64   name, length-prefixed
 *   180    4    container id ('MCON'), 0 none
 *   248    4    master material id
 *   252    4    flavour
 *   256    4    track code
 *   260    4    component code
 *   264    4    material status
 *   268    16   duration (CPD)
 *   284    8    time stamp (CPT)
 *   292    8    time stamp (CPT)
 *   300    4    material type word
 *   304    2    audio CD track number (signed)
 *   308    36   the material's trim record: word at 332 non-zero marks a CD
 *               track, word at 340 goes to players
 *   344    64   file name, length-prefixed
 *   408    2632 the container's volume record
 *   3040   4    data block: a handle of KELD_MATERIAL_DATA_NEW, in memory
 *               only (meaningless in files and messages)
 *   3044   4    data block size
 *   3048   68   container name present (u32), name (64)
 *   3116   68   station name present, name
 *   3184   68   second location name present, name
 *   3252   68   device name present, name
 *   3320   456  network address (CLS_ADR); its kind (3774) 0: no address
 *   3776   4    bandwidth, 0xFFFFFFFF not set
 *   3780   4    wire in point (flavour 'WIRE')
 *   3788   4    wire out point
 *   3792   4    selection start, frames
 *   3796   4    selection length, frames
 *   3800   4    slot of the destination
 * Every other byte belongs to the modules that fill it and is carried
 * unchanged by every copy made here.
 *
 * MPR_CLIPSPEC (players/mprclip.h), 856 bytes, big-endian on the wire: the media player's
 * clip specification.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"
#include "players/mprspec.h"

enum : uint32_t {
    KELD_MATERIAL_KIND_FILE = 1,
    KELD_MATERIAL_KIND_STORAGE = 2,
    KELD_MATERIAL_KIND_SIGNAL = 4,
    KELD_MATERIAL_KIND_STREAM = 5,
};
// Material flags.
enum : uint32_t {
    KELD_MATERIAL_MF_DATA = 0x200,              // the data block travels with the spec
    KELD_MATERIAL_MF_PASS = 0x100000,           // the player gets clip flag 0x400
    KELD_MATERIAL_MF_NAME_NOT_FILE = 0x80000000,
};
// Spec flags.
enum : uint32_t {
    KELD_MATERIAL_SF_FILE_NAME = 0x8,
};
constexpr uint32_t KELD_MATERIAL_SPEC_SIZE = 3880;
constexpr uint32_t KELD_MATERIAL_NO_BANDWIDTH = 0xFFFFFFFF;

struct KELD_MATERIAL_NAME {
    uint32_t present;
    uint8_t name[64];
};

struct KELD_MATERIAL_SPEC {
    uint32_t kind;
    uint32_t materialFlags;
    uint32_t specFlags;
    uint8_t modules12[100];
    uint32_t materialId;
    uint8_t name[64];
    uint32_t containerId;
    uint8_t modules184[64];
    uint32_t masterId;
    uint32_t flavor;
    uint32_t track;
    uint32_t component;
    uint32_t status;
    CPD duration;
    CPT stamp1;
    CPT stamp2;
    uint32_t typeWord;
    int16_t cdTrack;
    uint8_t modules306[2];
    uint32_t trim[9];              // [6] at 332 the CD mark, [8] at 340 the players' word
    uint8_t fileName[64];
    uint8_t volume[2632];
    uint32_t dataBlock;
    uint32_t dataSize;
    KELD_MATERIAL_NAME container;
    KELD_MATERIAL_NAME station;
    KELD_MATERIAL_NAME location2;
    KELD_MATERIAL_NAME device;
    CLS_ADR address;
    uint32_t bandwidth;
    uint32_t wireIn;
    uint32_t modules3784;
    uint32_t wireOut;
    uint32_t selStart;
    uint32_t selLength;
    uint32_t slot;
    uint8_t modules3804[76];
};
static_assert(sizeof(KELD_MATERIAL_SPEC) == KELD_MATERIAL_SPEC_SIZE);
static_assert(offsetof(KELD_MATERIAL_SPEC, materialId) == 112 && offsetof(KELD_MATERIAL_SPEC, containerId) == 180 &&
              offsetof(KELD_MATERIAL_SPEC, masterId) == 248 && offsetof(KELD_MATERIAL_SPEC, duration) == 268 &&
              offsetof(KELD_MATERIAL_SPEC, stamp2) == 292 && offsetof(KELD_MATERIAL_SPEC, cdTrack) == 304 &&
              offsetof(KELD_MATERIAL_SPEC, trim) == 308 && offsetof(KELD_MATERIAL_SPEC, fileName) == 344 &&
              offsetof(KELD_MATERIAL_SPEC, volume) == 408 && offsetof(KELD_MATERIAL_SPEC, dataBlock) == 3040 &&
              offsetof(KELD_MATERIAL_SPEC, container) == 3048 && offsetof(KELD_MATERIAL_SPEC, station) == 3116 &&
              offsetof(KELD_MATERIAL_SPEC, location2) == 3184 && offsetof(KELD_MATERIAL_SPEC, device) == 3252 &&
              offsetof(KELD_MATERIAL_SPEC, address) == 3320 && offsetof(KELD_MATERIAL_SPEC, bandwidth) == 3776 &&
              offsetof(KELD_MATERIAL_SPEC, wireOut) == 3788 && offsetof(KELD_MATERIAL_SPEC, slot) == 3800);
enum : uint32_t {
    KELD_MATERIAL_TRIM_CD_MARK = 6,     // trim word at 332
    KELD_MATERIAL_TRIM_PLAYER = 8,      // trim word at 340
};


// What the content client tells of a container.
enum : uint16_t {
    KELD_CONTAINER_KIND_FOLDER = 3,
    KELD_CONTAINER_KIND_OTHER = 5,
};
struct KELD_MATERIAL_CONTAINER {
    uint16_t kind;
    uint32_t flavor;
    uint8_t path[256];          // folders: the folder's path, length-prefixed
    char url[500];              // folders: the folder's object address
};

// The content client's container look-up (1 when found); null until the
// content client registers it, and a spec in a container then gives only
// its name and material words.
struct KELD_MATERIAL_HANDLERS {
    int32_t (*resolveContainer)(uint32_t containerId, KELD_MATERIAL_CONTAINER *out);
};
extern KELD_MATERIAL_HANDLERS gKELD_MATERIAL_HANDLERS;

// The data blocks (KELD_MATERIAL_DATA_*) are the players' clip record's: players/mprspec.h.

/* ---- operations ------------------------------------------------------------------- */

// Reads the destination (its properties, 8368 bytes, and its name, 64)
// and, with an array or a count asked for, appends the specs of its
// components to *specs (a growable block of specs; may move) and sets
// *count to the count of specs in it. 0 when the destination or the
// component cursor cannot be opened (nothing touched); 1 when neither array
// nor count was asked for; otherwise 1 with a count, 0 without.
int32_t KELD_MATERIAL_DEST2MATERIALS(uint32_t ignored, uint32_t destId, KELD_MATERIAL_SPEC **specs, uint32_t *count,
                                     uint8_t *properties, uint8_t *name);
// The same for a source; the source record is read only for its
// properties or its name. The slot stays as stored.
int32_t KELD_MATERIAL_SOURCE2MATERIALS(uint32_t ignored, uint32_t sourceId, KELD_MATERIAL_SPEC **specs,
                                       uint32_t *count, uint8_t *properties, uint8_t *name);
// A material file: the name becomes the file name when there is none and
// the name may serve; spec flag 0x8 says whether a file name is there. 1.
int32_t KELD_MATERIAL_VALIDATE_SPEC(KELD_MATERIAL_SPEC *spec);
// Fills the zero-filled clip spec; 1 when it got a flag, else 0.
int32_t KELD_MATERIAL_TO_MPRSPEC(const KELD_MATERIAL_SPEC *spec, MPR_CLIPSPEC *clip);
// One line of text (length-prefixed, at most capacity characters).
void KELD_MATERIAL_2_SUMARY(const KELD_MATERIAL_SPEC *spec, uint8_t *text, uint32_t capacity);
