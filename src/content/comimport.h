/*
 * comimport.h -- import from removable media: a logged tape or a read
 * audio CD registered in the content base in one go (its container, one
 * material and one clip per item, the clips' components and bins), and a
 * container made for a storage folder.
 *
 * Everything is written through cursors on 'KLDC' of the client's content
 * connection (the local base without one); the server admits each insert
 * and modify only for a proved, non-guest user.
 *
 * Container barcode ('MCON'.'MREF', KELDCOM_BARCODE_SIZE bytes, written for
 * a tape container):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    zero
 *   4      2    container kind, 1 (big-endian)
 *   6      1    n, the count of data bytes
 *   7      n    the name padded with blanks to 24 characters, then 10 zero
 *               bytes: n = padded length + 10
 *   7 + n       zero up to the end
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/smpte.h"
#include "core/types.h"

struct KELDACM_CLIENT_INFO;
struct KELDCOM_CONTAINER_INFO;
struct CP_FSSPEC;

// One track or logged section of the medium, filled by the caller; the ids
// of records made here are written back.
struct KELDCOM_IMPORT_ITEM {
    uint32_t materialId;       // 0: a new material
    uint32_t clipId;           // 0: a new clip
    SMPTERec in, out;          // on the medium; either order
    uint32_t binId;            // the bin that receives the clip
    uint8_t name[64];          // length-prefixed
    uint8_t number[32];        // length-prefixed; empty: not set
    uint8_t description[256];  // length-prefixed; empty: none
};

// Kinds and flags the import writes.
enum : uint32_t {
    KELDCOM_CONTAINER_KIND_TAPE = 1,
    KELDCOM_IMPORT_MSTA = 3,              // material "Archived/Offline"
    KELDCOM_IMPORT_MATERIAL_KIND = 2,
    KELDCOM_IMPORT_CLIP_KIND = 1,
    KELDCOM_IMPORT_CLIP_FLAGS = 64,
    KELDCOM_IMPORT_NAME_MAX = 58,         // of a material's name, before its ending
    KELDCOM_IMPORT_TRIM_SIZE = 32,
    KELDCOM_FILE_CONTAINER_FLAG = 0x100,  // always set on a folder container
};
constexpr uint32_t KELDCOM_FLAVOUR_CD = CP_FOURCC("CDAU");

// Registers the medium. container: its description (id 0: found by name
// and flavour, then by tape number, or created; its id is written back,
// and a found one is read back into it). option not 0: every write waits
// for its answer. 1 done; 0 when an argument is missing, a cursor cannot
// be opened or a waited write failed (the ids written back so far stay;
// reported).
int32_t KELDCOM_IMPORT_REMOVABLE_MEDIA(const KELDACM_CLIENT_INFO *client, KELDCOM_CONTAINER_INFO *container,
                                       KELDCOM_IMPORT_ITEM *items, uint32_t count, uint32_t option);

// A folder container ('MCON', kind 3) on the context's content connection:
// name (length-prefixed) when given, the directory-server set-up of kind 1
// with path (KELDCOM_CONTAINER_URL_SIZE bytes) as its folder, flavour
// "ANY ", flags | KELDCOM_FILE_CONTAINER_FLAG. 1 written; 0 (reported)
// when the cursor cannot be opened or the insert fails.
int32_t KELDCOM_ADD_FILE_CONTAINER(const char *path, const uint8_t *name, uint32_t flags);

// Converts nothing: 0.
int32_t KELDCOM_IMPORT_CONVERT_TO_MP3(const CP_FSSPEC *file);

// The item's length: |out - in| in frames as a time, in a CPD's time bytes
// (days and frame count 0).
CPD _KELDCOM_IMPORT_ITEMDURATION(const KELDCOM_IMPORT_ITEM *item);
// The barcode of a tape container named name (length-prefixed).
void _KELDCOM_IMPORT_BARCODE(const uint8_t *name, uint8_t *barcode);

/* ---- calls into the engine ------------------------------------------------------------ */

// The content engine's project server, where it runs in this process:
// the thing added to the bin, 1 queued, 0 when the server does not run
// here. Unfilled or 0, the clip is filed by a quick item add to the bin's
// project through the bus.
struct KELDCOM_IMPORT_HANDLERS {
    int32_t (*binItemAdd)(uint32_t bin, uint32_t thing, uint32_t type);
};
extern KELDCOM_IMPORT_HANDLERS gKELDCOM_IMPORT_HANDLERS;
