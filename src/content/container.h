/*
 * container.h -- containers (the volumes and folders that hold material
 * files, 'MCON' of the content base) and the small services around them:
 * finding a container by name or by its tape number, reading its
 * description at once or later, the file address of a material inside it,
 * a flavour's row of the resource base, the anamorphic test of a picture,
 * the clip kind of a file type, and handing a file to the desktop's
 * default program.
 *
 * A folder container (kind 3) keeps its directory-server set-up in 'DATA'
 * (DIR_SERVER_OBJECT_SETUP_REC, content/dirsetup.h): the folder's object
 * address lies at byte 632. Every other container has no folder here.
 *
 * The look-ups read the content base through the application context's
 * content connection (the local base without one) and wait for it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/fsspec.h"

struct KELDACM_CLIENT_INFO;

constexpr uint16_t KELDCOM_CONTAINER_KIND_FOLDER = 3;
constexpr uint32_t KELDCOM_CONTAINER_URL_SIZE = 500;

// A container's description. The resolvers fill name, kind, flavour, id and
// flags, and for a folder (kind 3) its address, path and specification; the
// other fields stay zero.
struct KELDCOM_CONTAINER_INFO {
    uint8_t name[64];          // 'NAME', length-prefixed
    uint8_t description[64];   // 'DESC'
    uint16_t kind;             // 'KIND'
    uint32_t flavor;           // 'FLAV'
    uint32_t location;         // 'LOCA'
    uint32_t id;               // record id
    uint8_t tapeNumber[32];    // property "TNUM", length-prefixed
    uint8_t path[256];         // the folder's path, length-prefixed
    CP_FSSPEC folder;          // the folder itself (empty file name)
    CPD duration;              // 'DURA'
    char url[KELDCOM_CONTAINER_URL_SIZE];   // the folder's object address, zero-terminated
    uint32_t flags;            // 'FLAG'
};

// The record id of the container whose property "TNUM" is number
// (length-prefixed, not empty); any must be non-zero. 0 none.
uint32_t KELDCOM_FIND_CONTAINER_BY_NUMBER(uint32_t any, const uint8_t *number);
// The first container named name (length-prefixed) and, when flavour is not
// 0, of that flavour; 0 none.
uint32_t KELDCOM_FIND_CONTAINER_BY_NAME(uint32_t ignored, const uint8_t *name, uint32_t flavour);
// 1 with *out filled; 0 (out zeroed) when the container is not there.
int32_t KELDCOM_RESOLVE_CONTAINER(uint32_t ignored, uint32_t containerId, KELDCOM_CONTAINER_INFO *out);

// (found, info held by the resolver for the call only or null, refcon)
typedef void (*KELDCOM_CONTAINER_HOOK)(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t refcon);
// 1 when the read began; the hook then hears exactly once.
int32_t KELDCOM_RESOLVE_CONTAINER_ASYNC(uint32_t containerId, KELDCOM_CONTAINER_HOOK hook, uintptr_t refcon);
// Resolutions begun and not yet told (tests).
uint32_t _KELDCOM_CONTAINER_JOB_COUNT(void);

// The address of a file (length-prefixed name) in a folder container: the
// folder's address and "[f=name]". Not a folder, or no address: nothing is
// touched and the answer is 1. address: OBJURL_SIZE bytes, may be null.
// With a file specification asked for, the answer is whether the address
// gives one (with mustExist, only of a file that exists).
int32_t KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(const KELDCOM_CONTAINER_INFO *info, const uint8_t *fileName,
                                              CP_FSSPEC *spec, char *address, uint32_t mustExist);
int32_t KELDCOM_RESOLVE_MATERIAL_FILESPEC(const KELDCOM_CONTAINER_INFO *info, const uint8_t *fileName,
                                          CP_FSSPEC *spec, char *address);

// The flavour's row of the resource base ('KLDR' 'FLAV', the client's
// resource connection or the local base): 1 with the outputs given filled
// (name and path length-prefixed, 256 bytes each), 0 when there is none.
int32_t KELDCOM_RESOLVE_FLAVORTYPE(const KELDACM_CLIENT_INFO *client, uint32_t flavour, uint8_t *name, uint8_t *path,
                                   uint32_t *flavourOut, uint32_t *flags);

// A picture's frame: size, crops and aspect ratio.
struct KELD_COM_PICTURE {
    uint16_t width, height;
    int16_t cropTop, cropBottom;   // vertical
    int16_t cropLeft, cropRight;   // horizontal
    uint16_t aspectNum, aspectDen;
};
static_assert(sizeof(KELD_COM_PICTURE) == 16);
// 1 when a wide aspect is shown on a frame that is not wide: the cropped
// frame is at least as wide as high, narrower than 3:2, and the aspect
// wider than 7:4.
int32_t KELD_COM_UTILS_IS_ANAMORPHIC(const KELD_COM_PICTURE *picture);

// Clip kinds.
enum : uint32_t {
    KELDCOM_CLIPKIND_NONE = 0,
    KELDCOM_CLIPKIND_MOVIE = 1,
    KELDCOM_CLIPKIND_SOUND = 2,
    KELDCOM_CLIPKIND_TEXT = 3,
    KELDCOM_CLIPKIND_PROMPTER = 4,
    KELDCOM_CLIPKIND_GRAPHICS = 5,
    KELDCOM_CLIPKIND_PICTURE = 6,
};
// The clip kind of a four-character file type; 0 for any other.
uint32_t KELD_COM_CLIPKIND_FROM_FLAVOR(uint32_t fileType);

// Opens the file with the desktop's default program for it: the file's
// path is the one argument of the opener (no shell). 1 when it started; 0
// (reported) when the file is not an existing regular file or the opener
// failed.
int32_t KELDCOM_TRANSFER_FILE_TO_EDITOR(uint32_t ignored, const CP_FSSPEC *file);

// The material specifications' container look-up (gKELD_MATERIAL_HANDLERS).
struct KELD_MATERIAL_CONTAINER;
int32_t KELDCOM_MATERIAL_CONTAINER(uint32_t containerId, KELD_MATERIAL_CONTAINER *out);
