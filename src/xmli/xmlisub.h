/*
 * xmlisub.h -- sub-queries: the argument elements of a job read and, where
 * they name a record, looked up on the server.
 *
 * Looked up ("userData" in 'KLDA' 'USER'; "containerData", "projectData",
 * "binData", "clipData" in 'KLDC' 'MCON', 'PROJ', 'PBIN', 'CLIP') and
 * "file": each reads its element under the parent and hands the result to
 * the completion as an object data record, at once with a fault found in
 * the element, else from the hook of a cursor opened over the logged-on
 * user's connection (the server admits the read). The element holds a
 * "recordID" (8 hexadecimal digits, used when both are given) or a "name"
 * (cut to 63 characters; the first record of that name is taken). The
 * fetch names the request by its id only: a request that ended meanwhile
 * leaves the completion finding nothing. A container is then resolved to
 * its description (-50 when that cannot start or finds nothing). Not found:
 * -74 user, -70 container, -71 project, -75 bin ("Bin not found in
 * project" for a bin of another project), -72 clip (handed on with the
 * values given, which creating jobs need).
 *
 * Without a look-up, "markerData", "propertyData" and "object" answer 1
 * with the record filled, or 0 with the fault (-3, -12, -13) for the job
 * to hand on. No sub-query ends the request itself.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "content/container.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/smpte.h"

struct XML_NODE;
struct NTM_CURS;
struct KELD_XMLI_FAULT;
struct KELD_XMLI_REQUEST;

/* ---- looked up -------------------------------------------------------------------------- */

// Kinds of the object data record.
enum : uint32_t {
    KELD_XMLI_DATA_FILE = 1,
    KELD_XMLI_DATA_USER = 2,
    KELD_XMLI_DATA_CONTAINER = 3,
    KELD_XMLI_DATA_PROJECT = 4,
    KELD_XMLI_DATA_BIN = 5,
    KELD_XMLI_DATA_CLIP = 6,
};
// Clip values given in the request (KELD_XMLI_CLIP_VALUES).
enum : uint32_t {
    KELD_XMLI_CLIP_GIVEN_NUMBER = 0x1,
    KELD_XMLI_CLIP_GIVEN_DURATION = 0x2,
    KELD_XMLI_CLIP_GIVEN_MAX_DURATION = 0x4,
    KELD_XMLI_CLIP_GIVEN_DATE = 0x8,
};
struct KELD_XMLI_OBJECT_DATA {
    uint32_t kind;              // KELD_XMLI_DATA_*
    uint32_t id;                // the record's id; files: the container's (0 given by path)
    uint8_t name[64];           // 'NAME', length-prefixed (files: the file's name)
    uint32_t binType;           // bins: 'TYPE'
    uint32_t project;           // bins: 'PROJ'
    // Clips: the record's fields, or with -72 the values given.
    uint8_t number[16];         // 'NUMB'
    CPD duration;               // 'DURA'
    CPD maxDuration;            // 'OFFS'
    uint32_t flags;             // 'FLAG'
    uint32_t in, out;           // 'FROM', 'TO  '
    CPT created;                // 'DATE'
    uint32_t given;             // KELD_XMLI_CLIP_GIVEN_*
    KELDCOM_CONTAINER_INFO container;   // containers, and files given by containerData
    CP_FSSPEC file;             // files
};
// completion(request id, data (null with an error before any look-up),
// error 0 or the fault's code, its text ("" with 0), refcon)
typedef void (*KELD_XMLI_SUB_COMPLETION)(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error,
                                         const char *text, uintptr_t refcon);

// Clip flags.
enum : uint32_t {
    KELD_XMLI_CLIP_CREATE = 0x1,   // a clip to be made: "name" required, "recordID" refused
    KELD_XMLI_CLIP_VALUES = 0x2,   // read "number", "duration", "maxDuration", "creationDate"
};

// jobName: the calling job's element name, for the texts. r may be null (id 0).
void _KELD_XMLI_JOB_SUB_GET_USER_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                      KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon);
void _KELD_XMLI_JOB_SUB_GET_CONTAINER_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                           KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon);
void _KELD_XMLI_JOB_SUB_GET_PROJECT_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                         KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon);
// project 0: a bin of any project.
void _KELD_XMLI_JOB_SUB_GET_BIN_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName, uint32_t project,
                                     KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon);
void _KELD_XMLI_JOB_SUB_GET_CLIP_DATA(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName, uint32_t flags,
                                      KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon);
// "file": "name" and exactly one of "path" (under the volumes root) and
// "containerData" (the container's folder). The name is one component:
// "/", ":", "." and ".." fail with -13.
void _KELD_XMLI_JOB_SUB_GET_FILE(KELD_XMLI_REQUEST *r, XML_NODE *parent, const char *jobName,
                                 KELD_XMLI_SUB_COMPLETION done, uintptr_t refcon);
// The clip record at index of a 'CLIP' cursor's list into d (kind, id and fields).
void _KELD_XMLI_SUB_CLIP_READ(NTM_CURS *c, uint32_t index, KELD_XMLI_OBJECT_DATA *d);
// Look-ups in flight (tests). _KELD_XMLI_SUB_KILL drops every one, its
// completion hearing -2 without data.
uint32_t _KELD_XMLI_SUB_FETCH_COUNT(void);
void _KELD_XMLI_SUB_KILL(void);

/* ---- read at once ----------------------------------------------------------------------- */

struct KELD_XMLI_SUB_MARKER {
    uint32_t id;            // 0: a new marker
    uint32_t time;          // SMPTE word; 0xFFFFFFFF not given
    uint32_t timeFlags;     // KELD_XMLI_MARKER_TIME_ORIGINAL: given as originalTimecode
    int32_t rating;         // -1 not given
    uint8_t remark[256];    // length byte 255: not given
    bool hasDescription;
    std::string description;
};
constexpr uint32_t KELD_XMLI_MARKER_TIME_ORIGINAL = 0x80000000;
struct KELD_XMLI_SUB_PROPERTY {
    uint32_t linkId;        // the first given of linkId, propertyId, name
    uint32_t propertyId;
    uint8_t name[64];
    bool hasValue;
    std::string value;
};
struct KELD_XMLI_SUB_OBJECT {
    uint32_t id;
    uint32_t thingType;
};

int32_t _KELD_XMLI_JOB_SUB_GET_MARKER(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_MARKER *out,
                                      KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_JOB_SUB_GET_PROPERTY(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_PROPERTY *out,
                                        KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_JOB_SUB_GET_OBJECT(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_OBJECT *out,
                                      KELD_XMLI_FAULT *fault);
