/*
 * xmlisub.h -- sub-queries that read an argument element of a job without
 * a look-up: "file" (by path), "markerData", "propertyData" and "object".
 * Each reads its element under the job element and answers 1 with the
 * record filled, or 0 with the fault (-3, -12, -13, -61) for the job to
 * hand on; none ends the request itself.
 *
 * A file's "name" is one component: "/", ":" or a NUL in it, or the names
 * "." and "..", fail with -13, so that the file stays inside the folder
 * its path names under the volumes root.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/fsspec.h"
#include "core/smpte.h"

struct XML_NODE;
struct KELD_XMLI_FAULT;

struct KELD_XMLI_SUB_FILE {
    CP_FSSPEC spec;
    uint32_t container;     // 0: given by path
};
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

int32_t _KELD_XMLI_JOB_SUB_GET_FILE(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_FILE *out,
                                    KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_JOB_SUB_GET_MARKER(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_MARKER *out,
                                      KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_JOB_SUB_GET_PROPERTY(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_PROPERTY *out,
                                        KELD_XMLI_FAULT *fault);
int32_t _KELD_XMLI_JOB_SUB_GET_OBJECT(XML_NODE *parent, const char *jobName, KELD_XMLI_SUB_OBJECT *out,
                                      KELD_XMLI_FAULT *fault);
