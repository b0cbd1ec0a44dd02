/*
 * xmlires.h -- the result elements jobs add to a request's tree, children
 * in this order (ids as 8 lower-case hexadecimal digits):
 *
 *   userData     recordID, name
 *   path         (content only) the file's POSIX path in the volumes root
 *   clipData     recordID, name, number, duration, maxDuration, creationDate
 *   materialData recordID, name, component, track (their names)
 *   containerData recordID, name (when not empty), path (with a folder)
 *   object       recordID, type, name, duration; clips also flags:
 *                "[PLACEHOLDER]", "[SUBCLIP]", "[LOCKED]" for the marks set
 *   markerData   recordID, markerType, timecode, frameNumber,
 *                originalTimecode (time plus the clip's in point), rating,
 *                remark, description; sub-clip markers also subClipRecordID
 *   binData      recordID, name, binType, sortIndex, parentRecordID (with
 *                a parent), containerData/recordID (standard bins with a
 *                container in the settings the project object holds),
 *                binDataList of the children (bin trees)
 *   propertyData recordID, propertyID, name, isNull (only without a
 *                value), flavor, value (the value's text by flavour)
 *   binDataList  count="n", one binData per bin: root bins first by id,
 *                then by sort index, then by name ignoring case
 *
 * Every writer takes the request's parser, the parent element, the name
 * of the element it is called for (for error texts) and a fault; it does
 * nothing once the fault is set. A text that cannot be copied gives -3
 * "Unable to allocate memory for <element> element content"; an element
 * that cannot be added -11 "Failed to add <child> element to <parent>
 * element". Empty texts give elements without content.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/cpt.h"
#include "core/fsspec.h"

struct XML_NODE;
struct XML_PARSER;
struct KELD_XMLI_FAULT;
struct KELD_XMLI_OBJECT_DATA;
struct KELDCOM_CONTAINER_INFO;

// An element of text under parent; null (fault set) on failure.
XML_NODE *_KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(XML_PARSER *p, XML_NODE *parent, const char *name, const char *text,
                                            const char *parentName, KELD_XMLI_FAULT *fault);

// A list element under parent with the attribute count="n" (-11 "Failed
// to add count attribute to <name> element"); null (fault set) on failure.
XML_NODE *_KELD_XMLI_TOOLS_ADD_COUNTED_LIST(XML_PARSER *p, XML_NODE *parent, const char *name, uint32_t count,
                                            const char *parentName, KELD_XMLI_FAULT *fault);

void _KELD_XMLI_TOOLS_USER_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName, uint32_t id,
                                       const uint8_t *name, KELD_XMLI_FAULT *fault);

// "path" of a file: its object address, then the path under the volumes
// root (-60 when either cannot be made).
void _KELD_XMLI_TOOLS_FSPEC_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName, const CP_FSSPEC *spec,
                                   KELD_XMLI_FAULT *fault);
// "clipData" of a clip's data record (KELD_XMLI_DATA_CLIP).
void _KELD_XMLI_TOOLS_CLIP_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                       const KELD_XMLI_OBJECT_DATA *clip, KELD_XMLI_FAULT *fault);
struct KELD_XMLI_MATERIAL {
    uint32_t id;
    uint8_t name[64];       // length-prefixed
    uint32_t component;     // component code
    uint32_t track;         // track code
};
void _KELD_XMLI_TOOLS_MATERIAL_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                      const KELD_XMLI_MATERIAL *material, KELD_XMLI_FAULT *fault);
// "containerData" of a resolved container; "path" only for a folder.
void _KELD_XMLI_TOOLS_CONTAINER_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                       const KELDCOM_CONTAINER_INFO *container, KELD_XMLI_FAULT *fault);

// Marks of an item of a bin.
enum : uint32_t {
    KELD_XMLI_ITEM_PLACEHOLDER = 0x1,
    KELD_XMLI_ITEM_SUBCLIP = 0x2,
    KELD_XMLI_ITEM_LOCKED = 0x4,
};
struct KELD_XMLI_OBJECT_ITEM {
    uint32_t id;
    uint32_t thingType;     // KELD_XMLI_THING_*
    uint8_t name[256];      // length-prefixed
    CPD duration;
    uint32_t marks;         // KELD_XMLI_ITEM_*
};
void _KELD_XMLI_TOOLS_OBJECT_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                         const KELD_XMLI_OBJECT_ITEM *item, KELD_XMLI_FAULT *fault);

struct KELD_XMLI_MARKER_ITEM {
    uint32_t id;
    uint32_t type;          // KELD_XMLI_MARKER_* (4 sub clip)
    SMPTERec time;          // relative to the clip
    SMPTERec clipIn;        // the clip's in point
    uint32_t rating;
    uint8_t remark[64];     // length-prefixed
    const char *description;   // null: empty
    uint32_t subClipId;
};
void _KELD_XMLI_TOOLS_MARKER_ITEM_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                         const KELD_XMLI_MARKER_ITEM *marker, KELD_XMLI_FAULT *fault);

// A property answer: flavour 0 gives -162 (no such property), a flavour
// without a value form -163. value: as stored (big-endian), null or size 0
// for none.
struct KELD_XMLI_PROPERTY_ANSWER {
    uint32_t linkId;
    uint32_t propertyId;
    uint8_t name[64];       // length-prefixed
    uint32_t flavor;
    const uint8_t *value;
    uint32_t size;
};
void _KELD_XMLI_TOOLS_PROPERTY_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                      const KELD_XMLI_PROPERTY_ANSWER *answer, KELD_XMLI_FAULT *fault);

struct KELD_XMLI_BIN_DATA {
    uint32_t id;
    uint8_t name[64];       // length-prefixed
    uint32_t type;          // 'bin0' ... 'bin4'
    uint16_t sortIndex;
    uint32_t parent;        // 0: none
    uint32_t container;     // a standard bin's container when projectObject is 0; 0 none
    uint32_t projectObject; // the open project object holding the bin's settings; 0 none
    std::vector<KELD_XMLI_BIN_DATA> children;   // written for a bin tree
    bool tree;              // write the children as a nested binDataList
};
// A standard bin's settings come from the project object when one is
// named (-113 "Failed to get settings for bin: <name>").
void _KELD_XMLI_TOOLS_BIN_DATA_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                      const KELD_XMLI_BIN_DATA *bin, KELD_XMLI_FAULT *fault);
// Sorts the list, then writes it.
void _KELD_XMLI_TOOLS_BIN_DATA_LIST_TO_XML(XML_PARSER *p, XML_NODE *parent, const char *callerName,
                                           std::vector<KELD_XMLI_BIN_DATA> *bins, KELD_XMLI_FAULT *fault);
