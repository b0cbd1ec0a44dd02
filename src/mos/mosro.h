/*
 * mosro.h -- the newsroom driver's own copy of the running orders: running
 * orders (newest first) with their stories, items and sub-items, in memory
 * only; the application's lookups and filling calls and the operations the
 * message handlers change the model with.
 *
 * Invariants:
 *  (1) ids are compared case-sensitively; a lookup answers the first
 *      match in list order.
 *  (2) every text field holds at most its capacity (128 characters, 63
 *      for the element label, type and insert-clip id): longer values are
 *      cut, never written past the field.
 *  (3) a running order's window rows are its items, a story without items
 *      counting as one row (_MOS_RO_ITEM_COUNT, _MOS_RO_ITEM_GET_Nth).
 *  (4) a move of a story before itself changes nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/memory.h"

struct CPWIND;
struct MOS_DRIVER;

constexpr uint32_t MOS_LABEL_MAX = 63;
constexpr uint32_t MOS_SUPER_LINE_SIZE = 256;

struct MOS_RO_DESC {
    uint8_t roID[129];
    uint8_t roSlug[129];
    uint8_t roChannel[130];
    CPT roEdStart;          // day 0: none
    CPD roEdDur;
    uint32_t triggerKind;   // MOS_TRIGGER_*
    int32_t triggerValue;
    CPT planStart;
};

struct MOS_ITEM {
    LLD link;
    uint8_t itemID[129], itemSlug[129], objID[129], mosID[129];
    uint8_t itemChannel[129];
    int32_t edStart, edDur;
    uint32_t triggerKind;
    int32_t triggerValue;
    uint8_t elementLabel[64], elementType[64], insertClipId[64];
    MOS_ITEM *subItems;                      // items only
    uint8_t superTemplateId[129];            // sub-items only
    uint16_t superCount;                     // sub-items only: lines of superLines
    uint8_t (*superLines)[MOS_SUPER_LINE_SIZE];   // memory block, owned
};

struct MOS_STORY {
    LLD link;
    uint8_t storyID[129], storySlug[129], storyNumber[129], committedObjID[129];
    int32_t plannedDuration;
    int32_t storyType;
    uint8_t skipped;
    MOS_ITEM *items;
};

struct MOS_RUNNING_ORDER {
    LLD link;
    MOS_RO_DESC desc;
    uint8_t airReady;
    uint8_t ncsID[129];
    CPWIND *wind;
    MOS_STORY *stories;
};

// Lookups (0: none, also while the driver is stopped).
MOS_RUNNING_ORDER *MOS_RO_FIND_BY_ID(const uint8_t *roID);
MOS_STORY *MOS_RO_STORY_FIND_BY_ID(const MOS_RUNNING_ORDER *ro, const uint8_t *storyID);
MOS_ITEM *MOS_RO_STORY_ITEM_FIND_BY_ID(const MOS_STORY *story, const uint8_t *itemID);

// The application's filling calls: the new node, or 0. Texts length-
// prefixed; optional ones may be null.
MOS_RUNNING_ORDER *MOS_RO_CREATE_WITH_DESC(const MOS_RO_DESC *desc, uint8_t airReady, const uint8_t *ncsID);
MOS_STORY *MOS_RO_STORY_APPEND(MOS_RUNNING_ORDER *ro, const uint8_t *storyID, const uint8_t *storySlug,
                               const uint8_t *storyNumber);
MOS_ITEM *MOS_RO_STORY_ITEM_APPEND(MOS_RUNNING_ORDER *ro, MOS_STORY *story, const uint8_t *itemID,
                                   const uint8_t *itemSlug, const uint8_t *objID, const uint8_t *itemChannel,
                                   const uint8_t *mosID, int32_t edStart, int32_t edDur);

// Operations of the message handlers.
MOS_RUNNING_ORDER *_MOS_RO_CREATE(MOS_DRIVER *driver, const uint8_t *ncsID);
uint16_t _MOS_RO_COUNT(const MOS_DRIVER *driver);
MOS_RUNNING_ORDER *_MOS_RO_GET_Nth(const MOS_DRIVER *driver, uint32_t index);
MOS_STORY *_MOS_RO_STORY_ADD(MOS_RUNNING_ORDER *ro, MOS_STORY *before);
MOS_ITEM *_MOS_RO_STORY_ITEM_ADD(MOS_STORY *story);
MOS_ITEM *_MOS_RO_ITEM_SUB_ITEM_ADD(MOS_ITEM *item);
// 1 when the line was appended (cut to 255 characters).
int32_t _MOS_RO_SUB_ITEM_SUPER_LINE_ADD(MOS_ITEM *subItem, const uint8_t *line);
int32_t _MOS_RO_STORY_GET_INDEX(const MOS_RUNNING_ORDER *ro, const MOS_STORY *story);
void _MOS_RO_STORY_MOVE(MOS_RUNNING_ORDER *ro, MOS_STORY *story, MOS_STORY *before);
void _MOS_RO_STORY_SWAP(MOS_RUNNING_ORDER *ro, MOS_STORY *a, MOS_STORY *b);
uint16_t _MOS_RO_ITEM_COUNT(const MOS_RUNNING_ORDER *ro);
int32_t _MOS_RO_ITEM_GET_Nth(const MOS_RUNNING_ORDER *ro, uint32_t row, MOS_STORY **story, MOS_ITEM **item);

void _MOS_RO_ITEM_SUB_ITEM_DISPOSE(MOS_ITEM *item, MOS_ITEM *subItem);
void _MOS_RO_STORY_ITEM_DISPOSE(MOS_STORY *story, MOS_ITEM *item);
void _MOS_RO_STORY_DISPOSE(MOS_RUNNING_ORDER *ro, MOS_STORY *story);
void _MOS_RO_EMPTY(MOS_DRIVER *driver, MOS_RUNNING_ORDER *ro);
void _MOS_RO_DISPOSE(MOS_DRIVER *driver, MOS_RUNNING_ORDER *ro);
void _MOS_RO_DISPOSE_ALL(MOS_DRIVER *driver);

// Copies a length-prefixed text into a field of max characters, cut.
void _MOS_STR_FIELD(uint8_t *field, const uint8_t *text, uint32_t max);
