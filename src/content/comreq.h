/*
 * comreq.h -- the content client's plain requests to the content module
 * 'mcom' (KELD_IMC_ID_CONTENT): clip-name checks, adding materials and
 * referenced files, deleting clips and materials, synchronising and
 * attaching materials, collecting garbage; and three helpers on material
 * records: finding a material of a container, a 'MEDI' record made into a
 * material specification, and the length of a trim selection.
 *
 * Payloads are big-endian (their _SWIXEL converters swap in place and are
 * their own inverse). The engine's dispatcher (engine/comimc.h) answers
 * them under the codes named here.
 *
 *   CODE  PAYLOAD                                            ANSWER
 *   2     KELDCOM_THING_DATA (16): id, flags, type 'clip'/'mate' empty
 *   3     KELDCOM_THING_DATA (16): material, flags, clip       empty (bit 31: when done)
 *   12    KELDCOM_ADD_MATERIAL_HEAD (16) + n x 3880 specs      same layout (bit 31)
 *   13    KELDCOM_NAME_RECORD (576): location, flavour, address, name, container
 *   14    KELDCOM_NAME_RECORD (576): 0, thing type, name       the record with the name to use
 *   15    -                                                  empty
 *
 * KELDCOM_NAME_RECORD (576 bytes):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    first word: 0 (14), location id (13), "clip" (99)
 *   4      4    second word: thing type (14), flavour (13), clip id (99)
 *   8      500  object address, zero-terminated (13; zero otherwise)
 *   508    64   name, length-prefixed, at most 63 characters
 *   572    4    container id (13; 0 none)
 *
 * Every call answers 0 when its request did not leave (reported through the
 * core's queue). Waited sends are bounded by the bus (120 s) and fail on a
 * time-out or a lost connection.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/imc.h"
#include "app/matspec.h"
#include "core/cpt.h"
#include "core/types.h"

struct CP_FSSPEC;
struct NTM_CURS;

// Request codes of 'mcom' sent from here.
enum : uint32_t {
    KELDCOM_REQ_DELETE = 2,
    KELDCOM_REQ_MATERIAL_JOB = 3,
    KELDCOM_REQ_ADD_MATERIAL = 12,
    KELDCOM_REQ_ADD_REFERENCE = 13,
    KELDCOM_REQ_CLIP_NAME = 14,
    KELDCOM_REQ_COLLECT_GARBAGE = 15,
};
// Flags of codes 3 and 12: bit 31 asks for the answer once the work is done
// (code 12: with the stored specifications).
constexpr uint32_t KELDCOM_REQ_F_ANSWER = 0x80000000u;
// Code 3: attach rather than synchronise.
constexpr uint32_t KELDCOM_REQ_F_ATTACH = 0x4;
// Delete flags: bit 0 names a clip (cleared before sending); without it
// 0x1000 names a clip, anything else a material.
enum : uint32_t {
    KELDCOM_DELETE_F_CLIP = 0x1,
    KELDCOM_DELETE_F_CLIP_KEEP = 0x1000,
};
// Thing types.
enum : uint32_t {
    KELDCOM_THING_CLIP = CP_FOURCC("clip"),
    KELDCOM_THING_MATERIAL = CP_FOURCC("mate"),
};
// Names: the record's 63 characters; a longer one keeps 60 and three dots.
constexpr uint32_t KELDCOM_NAME_MAX = 63;
constexpr uint32_t KELDCOM_NAME_KEEP = 60;
constexpr uint32_t KELDCOM_ADDRESS_SIZE = 500;

struct KELDCOM_NAME_RECORD {
    uint32_t first;
    uint32_t second;
    char address[KELDCOM_ADDRESS_SIZE];
    uint8_t name[64];
    uint32_t container;
};
static_assert(sizeof(KELDCOM_NAME_RECORD) == 576 && offsetof(KELDCOM_NAME_RECORD, name) == 508 &&
              offsetof(KELDCOM_NAME_RECORD, container) == 572);

// Codes 2 and 3.
struct KELDCOM_THING_DATA {
    uint32_t id;        // the thing (2), the material (3)
    uint32_t flags;
    uint32_t word;      // thing type (2), clip id or 0 (3)
    uint32_t unused;    // not read
};
static_assert(sizeof(KELDCOM_THING_DATA) == 16);

// Code 12, before the specifications.
struct KELDCOM_ADD_MATERIAL_HEAD {
    uint32_t clipId;    // 0 none
    uint32_t flags;
    uint16_t count;
    uint8_t zero10[6];
};
static_assert(sizeof(KELDCOM_ADD_MATERIAL_HEAD) == 16 && offsetof(KELDCOM_ADD_MATERIAL_HEAD, count) == 8);

void KELDCOM_NAME_RECORD_SWIXEL(KELDCOM_NAME_RECORD *r);
void KELDCOM_THING_DATA_SWIXEL(KELDCOM_THING_DATA *r);
void KELDCOM_ADD_MATERIAL_HEAD_SWIXEL(KELDCOM_ADD_MATERIAL_HEAD *r);

// A name as the name record holds it (length-prefixed): over 63 characters
// it keeps 60 and three dots. out: 64 bytes.
void KELDCOM_NAME_SHORTEN(const uint8_t *name, uint8_t *out);

/* ---- requests -------------------------------------------------------------------------- */

// name: a length-prefixed string of at least 64 bytes. 1 when the content
// module answered another name (copied over name), 0 when it stays, the
// name is empty or the request failed.
int32_t KELDCOM_CHECK_CLIPNAME(uint8_t *name, uint32_t thingType);
// The same without waiting (the only form a module of the server may use
// for it: the content module answers in a later turn). The hook hears
// exactly once: the name the content module answered (length-prefixed,
// valid for the call), or null when the name is empty or the request was
// not sent or not answered. 1 when sent; 0 (the hook told at once) else.
typedef void (*KELDCOM_CLIPNAME_HOOK)(const uint8_t *answered, uintptr_t refcon);
int32_t KELDCOM_CHECK_CLIPNAME_ASYNC(const uint8_t *name, uint32_t thingType, KELDCOM_CLIPNAME_HOOK hook,
                                     uintptr_t refcon);
// name required (length-prefixed); address zero-terminated or null.
int32_t KELDCOM_ADD_REFERENCED_FILE(uint32_t flavour, uint32_t locationId, const uint8_t *name, const char *address,
                                    uint32_t containerId);
// specs: count native specifications. With an output asked for, the call
// waits: *firstWord gets the answer's clip word, *stored a new block of the
// stored specifications (the caller's, freed with MEM_DISPOSE_PTR) and
// *storedCount their count. An answer whose size is not its own count's
// is refused (0, outputs zero).
int32_t KELDCOM_ADD_MATERIAL(uint32_t clipId, uint32_t flags, uint16_t count, const KELD_MATERIAL_SPEC *specs,
                             uint32_t *firstWord, KELD_MATERIAL_SPEC **stored, uint16_t *storedCount);
// The same request with its answer (bit 31) heard later by reply, on the
// main thread; KELDCOM_ADD_MATERIAL_ANSWER reads what reply heard. 1 when
// the request left.
int32_t KELDCOM_ADD_MATERIAL_LATER(uint32_t clipId, uint32_t flags, uint16_t count, const KELD_MATERIAL_SPEC *specs,
                                   KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon);
// The outputs of KELDCOM_ADD_MATERIAL from a reply's (code, data, size,
// foreign order); 0 (reported, outputs zero) for another code or a bad size.
int32_t KELDCOM_ADD_MATERIAL_ANSWER(uint32_t code, const void *data, uint32_t size, int32_t foreignOrder,
                                    uint32_t *firstWord, KELD_MATERIAL_SPEC **stored, uint16_t *storedCount);
int32_t KELDCOM_DELETE_THING(uint32_t thingType, uint32_t recordId, uint32_t flags, uint32_t sendFlags);
int32_t KELDCOM_DELETE(uint32_t recordId, uint32_t flags, uint32_t sendFlags);
int32_t KELDCOM_SYNCHRONIZE_MATERIAL(uint32_t materialId, uint32_t flags);
// With a reply hook, bit 31 is set and the answer goes to it.
int32_t KELDCOM_ATTACH_MATERIAL_EXT(uint32_t materialId, uint32_t clipId, uint32_t flags,
                                    KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon);
int32_t KELDCOM_ATTACH_MATERIAL(uint32_t materialId, uint32_t clipId);
int32_t KELDCOM_COLLECT_GARBAGE(uint32_t, uint32_t, uint32_t sendFlags);

/* ---- material records (the engine's local content base) --------------------------------- */

// The first 'MEDI' record of the container whose 'NAME' is name (when
// given) and whose 'FNAM' is the file's name (when given); one of the two
// is required. 0 when none.
uint32_t KELDCOM_MATERIAL_FIND(uint32_t containerId, const uint8_t *name, const CP_FSSPEC *file);
// Row `row` of the cursor's list (sel 0) or selection made into spec; the
// result of KELD_MATERIAL_VALIDATE_SPEC, 0 when the row is not there.
int32_t KELDCOM_MATERIAL_CURS2SPEC(NTM_CURS *c, int32_t sel, uint32_t row, KELD_MATERIAL_SPEC *spec);

/* ---- trim selections -------------------------------------------------------------------- */

// The selection of a material ('TRIM'): in and out time codes (hh mm ss ff),
// frames that move the in-point later and the out-point earlier.
struct KELDCOM_TRIM {
    SMPTERec in;
    SMPTERec out;
    uint32_t inFrames;
    uint32_t outFrames;
};
// The selection's length into *out (may be null); its total frames. An in
// time code later than the out one runs across midnight.
uint32_t KELDCOM_TRIM_CALCDURATION(CPD *out, const KELDCOM_TRIM *selection);
