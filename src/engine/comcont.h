/*
 * comcont.h -- the content engine's mounted containers: the folders and
 * media servers (MCON kinds 3 and 5) watched through the directory server,
 * their material records kept in step with what the watch reports, their
 * used space and description, files that other systems announce, and the
 * deletion of a material's file.
 *
 * Mounting a container makes a directory object (comdirsrv.h) that reports
 * used space; its reports arrive in _KELDCOM_CONTAINER_DIRSRV_HOOK:
 *   0 mounted, 8 used space   a turn on 'KLDC' that updates the container
 *   1 list done               a turn that synchronises the container's
 *                             materials with the listing
 *   3 a file appearing        a growing material (status 6, flag 0x2)
 *   4 a file added            a new material (status 2), or a growing one
 *                             made complete
 *   5 a file deleted          a material the watch made (flag 0x4) goes
 *   6 a file modified         its material is synchronised again
 *   7 unmounted               the record is freed
 * Reports of a file whose format is not the container's are ignored; 0,
 * 0xFFFFFFFF and 'ANY ' take every format. Reports that carry no file
 * specification are ignored.
 *
 * File names that come from outside (announced files, a material's file to
 * delete) must be one path component: no "/", NUL, "." or "..".
 *
 * Invariants:
 *  (1) a container id is in the list at most once; the newest mount first.
 *  (2) a record leaves the list on unmount and is freed on the unmounted
 *      report (or at shutdown when the object went without one).
 *  (3) a pending listing has its mark set until its sync transaction ends
 *      or the listing could not be synchronised.
 *
 * Main thread only; everything runs inside the content engine.
 */
#pragma once
#include <cstdint>

#include "content/container.h"
#include "core/fsspec.h"
#include "engine/comdirsrv.h"

// MCON 'KIND' besides the folder (content/container.h).
enum : uint16_t {
    KELDCOM_CONTAINER_KIND_AUDIO_CD = 1,
    KELDCOM_CONTAINER_KIND_MEDIA_SERVER = 5,
};
// MCON 'FLAG'.
enum : uint32_t {
    KELDCOM_CONTAINER_F_KEEP_MATERIALS = 0x4,   // new materials get 0x40, not 0x4
    KELDCOM_CONTAINER_F_SYNC_CLIP = 0x8,
    KELDCOM_CONTAINER_F_SYNC_NEW_CLIP = 0x10,
    KELDCOM_CONTAINER_F_NO_DELETE = 0x20,       // a file not listed is never deleted
};
// MEDI 'FLAG' set here.
enum : uint32_t {
    KELDCOM_MEDI_F_GROWING = 0x2,
    KELDCOM_MEDI_F_WATCHED = 0x4,     // made by the watch: goes with its file
    KELDCOM_MEDI_F_EXTERNAL = 0x40,   // made by the watch of a container that keeps its materials
};
// Material job options given for the watch's materials (comcjob.h).
enum : uint32_t {
    KELDCOM_CONTAINER_SYNC_PLAIN = 0,
    KELDCOM_CONTAINER_SYNC_CLIP = 4,
    KELDCOM_CONTAINER_SYNC_NEW_CLIP = 0x24,
    KELDCOM_CONTAINER_SYNC_LISTED_NEW = 12,
    KELDCOM_CONTAINER_SYNC_CHANGED = 0x4C,
    KELDCOM_CONTAINER_JOB_ORIGIN = 1,
};
// Formats that take every file.
constexpr uint32_t KELDCOM_CONTAINER_FORMAT_ANY = CP_FOURCC("ANY ");
constexpr uint32_t KELDCOM_CONTAINER_FORMAT_ALL = 0xFFFFFFFFu;
// The "CD audio" format: such a container is full.
constexpr uint32_t KELDCOM_CONTAINER_FORMAT_CD_AUDIO = CP_FOURCC("CDAU");
constexpr float KELDCOM_CONTAINER_CD_USED = 100.0f;
// A growing material's transcoding window.
constexpr uint32_t KELDCOM_CONTAINER_GROWING_SECONDS = 2;

// Offsets in the create-clip record of an announced file (big-endian).
enum : uint32_t {
    KELDCOM_CLIPDESC_NAME = 0,        // 64, length-prefixed
    KELDCOM_CLIPDESC_VOLUME = 68,     // 64, the container's name
    KELDCOM_CLIPDESC_FILE = 216,      // 64, the file's name
    KELDCOM_CLIPDESC_BIN = 280,       // 64, the root project's bin to file the clip in
    KELDCOM_CLIPDESC_FLAGS = 344,     // u32, the clip's flags
    KELDCOM_CLIPDESC_TYPE = 384,      // 100, the clip's 'PTYP'
    KELDCOM_CLIPDESC_SIZE = 484,
    KELDCOM_CLIPDESC_DURATION = 484,  // u32 frames, in the longer form
};
constexpr uint32_t KELDCOM_CLIPDESC_NAME_SIZE = 64, KELDCOM_CLIPDESC_TYPE_SIZE = 100;
// A clip made for an announced file always has this flag.
constexpr uint32_t KELDCOM_CLIP_F_EXTERNAL = 0x40;
// The clip property that keeps the announced type.
constexpr uint32_t KELDCOM_PROP_PTYP = CP_FOURCC("PTYP");
constexpr uint32_t KELDCOM_PROP_FLAVOUR_TEXT = CP_FOURCC("STRG");
// Attach option for an announced file's material.
constexpr uint32_t KELDCOM_CONTAINER_ATTACH_OPTION = 8;

struct DIR_SERVER_OBJECT;

// One mounted container.
struct KELDCOM_DIRSRV_CONTAINER {
    DIR_SERVER_ITEM *cursor;        // the listing's current item, while it is walked
    DIR_SERVER_ITEM *listing;       // the listing's first item
    uint32_t transaction;           // the sync transaction, 0 none
    uint32_t format;                // MCON 'FLAV'
    uint8_t listPending;            // a listing was asked for and not yet synchronised
    uint32_t containerId;
    DIR_SERVER_OBJECT *object;
    uint32_t flags;                 // MCON 'FLAG' at mount time
    uint8_t name[64];               // length-prefixed
    uint16_t lastPercent;           // hundredths
    DIR_SERVER_SPACE space;         // the last space report
};

// Mounts every container of kind 3 or 5 of the content base (nothing
// without the engine).
void KELDCOM_CONTAINER_DIRSRV_STARTUP(void);
// Unmounts and frees them all.
void KELDCOM_CONTAINER_DIRSRV_SHUTDOWN(void);
// setup: the container's "Dirserver Info" (native, DIR_SERVER_OBJECT_SETUP_SIZE
// bytes, copied). The mounted container, also when it was mounted already;
// null when the directory server refused it (reported).
KELDCOM_DIRSRV_CONTAINER *KELDCOM_CONTAINER_DIRSRV_MOUNT(uint32_t containerId, const uint8_t *setup, uint32_t flags,
                                                          const uint8_t *name);
void KELDCOM_CONTAINER_DIRSRV_UNMOUNT(uint32_t containerId);
// 0 not mounted or the listing could not start (reported); 1 listing.
int32_t KELDCOM_CONTAINER_DIRSRV_SYNC(uint32_t containerId);
// Every container of the base synchronised ('mcom' 1).
void KELDCOM_CONTAINER_SYNC_ALL(void);
// Reads the container's record and brings its mount, name, used space and
// description up to date.
void KELDCOM_CONTAINER_UPDATE_ONE(uint32_t containerId);
// The used percentage; 0 when not mounted.
float KELDCOM_CONTAINER_DIRSRV_GETFREE(uint32_t containerId);
// name: 64 bytes. 0 when not mounted or unnamed.
int32_t KELDCOM_CONTAINER_DIRSRV_GET_NAME(uint32_t containerId, uint8_t *name);
// Deletes a file (length-prefixed name) of a mounted container: 1 deleted
// or left on purpose (flag 0x20), 0 otherwise.
int32_t KELDCOM_CONTAINER_DIRSRV_DELETE_ITEM(uint32_t containerId, const uint8_t *fileName);
// Files other systems announce (names length-prefixed). 1 handled (also
// when the file was not found: reported), 0 no container of that name or
// a name refused.
int32_t KELDCOM_CONTAINER_REGISTER_FILE(const uint8_t *fileName, const uint8_t *containerName);
// description: the create-clip record (big-endian, KELDCOM_CLIPDESC_SIZE
// bytes); duration in frames, 0 none. 1 registered, 0 not (reported).
int32_t KELDCOM_CONTAINER_REGISTER_FILE_EXT(const uint8_t *fileName, const uint8_t *containerName,
                                            const uint8_t *description, uint32_t duration);

// The directory server's reports for a mounted container (context: the record).
int32_t _KELDCOM_CONTAINER_DIRSRV_HOOK(DIR_SERVER_OBJECT *object, int32_t message, DIR_SERVER_ITEM *item,
                                       void *value, uintptr_t context);

// The mounted containers, newest first (tests, the purge tasks).
KELDCOM_DIRSRV_CONTAINER *KELDCOM_CONTAINER_FIND(uint32_t containerId);
uint32_t KELDCOM_CONTAINER_COUNT(void);
