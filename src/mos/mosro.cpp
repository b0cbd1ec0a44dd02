/*
 * mosro.cpp -- the running-order model of the newsroom driver (mosro.h).
 *
 * Every node is a zero-filled pointer block linked by its LLD; disposal
 * walks down (sub-items, items, stories) before freeing a node. Each
 * change the application makes refreshes the windows (moswin.h).
 */
#include "mos/mosro.h"

#include <algorithm>
#include <cstring>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "mos/mosdrv.h"
#include "mos/moswindows.h"

namespace {

// Node blocks arrive zeroed, so a new node starts with empty texts, null list heads and zero
// counts; the code that fills nodes relies on this and sets only what differs.
constexpr uint32_t kNew = MEM_F_ALLOC | MEM_F_CLEAR;

// True only for a text that is present and has at least one character; the length byte decides, so
// null and empty count the same.
bool filled(const uint8_t *s) { return s && s[0] > 0; }

template <class T> T *next(const T *node) { return reinterpret_cast<T *>(node->link.next); }

bool sameId(const uint8_t *a, const uint8_t *b) { return STR_COMPARE_CASE(a, b) == 0; }

void memoryFault(const char *what) { CP_CORE_ERRORC("Newsroom driver: out of memory", -108, what); }

}   // namespace

// Clears the length byte first, so a null text leaves the field empty, and writes the real length
// last. The field needs max + 1 bytes. With max 128, a text of length 200 has 128 characters
// copied and its length set to 128. Field and text must not be the same buffer: clearing the field
// would empty the text before it is read.
void _MOS_STR_FIELD(uint8_t *field, const uint8_t *text, uint32_t max)
{
    if (!field) return;
    field[0] = 0;
    if (!text) return;
    const uint32_t n = std::min<uint32_t>(text[0], max);
    std::memcpy(field + 1, text + 1, n);
    field[0] = uint8_t(n);
}

// The list runs newest first, so if two running orders shared an id the newer one would be found.
MOS_RUNNING_ORDER *MOS_RO_FIND_BY_ID(const uint8_t *roID)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !roID) return nullptr;
    for (MOS_RUNNING_ORDER *ro = d->ros; ro; ro = next(ro))
        if (sameId(ro->desc.roID, roID)) return ro;
    return nullptr;
}

MOS_STORY *MOS_RO_STORY_FIND_BY_ID(const MOS_RUNNING_ORDER *ro, const uint8_t *storyID)
{
    if (!ro || !storyID) return nullptr;
    for (MOS_STORY *s = ro->stories; s; s = next(s))
        if (sameId(s->storyID, storyID)) return s;
    return nullptr;
}

MOS_ITEM *MOS_RO_STORY_ITEM_FIND_BY_ID(const MOS_STORY *story, const uint8_t *itemID)
{
    if (!story || !itemID) return nullptr;
    for (MOS_ITEM *i = story->items; i; i = next(i))
        if (sameId(i->itemID, itemID)) return i;
    return nullptr;
}

// Refuses a missing id or slug, or an id already in the model, before anything is allocated, so a
// refusal leaves the model unchanged.
MOS_RUNNING_ORDER *MOS_RO_CREATE_WITH_DESC(const MOS_RO_DESC *desc, uint8_t airReady, const uint8_t *ncsID)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !desc || !filled(desc->roID) || !filled(desc->roSlug) || MOS_RO_FIND_BY_ID(desc->roID)) return nullptr;
    // A null or empty ncsID falls back to the first entry of the NCS list, which is an empty text
    // rather than null when there is no list.
    const uint8_t *from = filled(ncsID) ? ncsID : _MOS_PREFS_GET_FIRST_NCS_ID();
    MOS_RUNNING_ORDER *ro = _MOS_RO_CREATE(d, from);
    if (!ro) return nullptr;
    // The assignment takes the times and trigger values along with the texts as they are; the
    // three calls after it then cut the texts to the field size.
    ro->desc = *desc;
    _MOS_STR_FIELD(ro->desc.roID, desc->roID, MOS_ID_MAX);   // a caller's bad length byte stays inside
    _MOS_STR_FIELD(ro->desc.roSlug, desc->roSlug, MOS_ID_MAX);
    _MOS_STR_FIELD(ro->desc.roChannel, desc->roChannel, MOS_ID_MAX);
    ro->airReady = airReady;
    MOS_WIND_RO_UPDATE(ro);
    return ro;
}

// Story ids are unique within their running order as far as this call is concerned; a duplicate
// gives null and adds nothing. A null storyNumber becomes an empty field.
MOS_STORY *MOS_RO_STORY_APPEND(MOS_RUNNING_ORDER *ro, const uint8_t *storyID, const uint8_t *storySlug,
                               const uint8_t *storyNumber)
{
    if (!ro || !filled(storyID) || !filled(storySlug) || MOS_RO_STORY_FIND_BY_ID(ro, storyID)) return nullptr;
    MOS_STORY *s = _MOS_RO_STORY_ADD(ro, nullptr);
    if (!s) return nullptr;
    _MOS_STR_FIELD(s->storyID, storyID, MOS_ID_MAX);
    _MOS_STR_FIELD(s->storySlug, storySlug, MOS_ID_MAX);
    _MOS_STR_FIELD(s->storyNumber, storyNumber, MOS_ID_MAX);
    MOS_WIND_RO_UPDATE(ro);
    return s;
}

// The item id has to be new only within this story. The running order serves only for the window
// refresh, so the caller must pass the one that holds the story; this is not checked.
MOS_ITEM *MOS_RO_STORY_ITEM_APPEND(MOS_RUNNING_ORDER *ro, MOS_STORY *story, const uint8_t *itemID,
                                   const uint8_t *itemSlug, const uint8_t *objID, const uint8_t *itemChannel,
                                   const uint8_t *mosID, int32_t edStart, int32_t edDur)
{
    if (!ro || !story || !filled(itemID) || !filled(itemSlug) || MOS_RO_STORY_ITEM_FIND_BY_ID(story, itemID))
        return nullptr;
    MOS_ITEM *i = _MOS_RO_STORY_ITEM_ADD(story);
    if (!i) return nullptr;
    _MOS_STR_FIELD(i->itemID, itemID, MOS_ID_MAX);
    _MOS_STR_FIELD(i->itemSlug, itemSlug, MOS_ID_MAX);
    _MOS_STR_FIELD(i->objID, objID, MOS_ID_MAX);
    _MOS_STR_FIELD(i->itemChannel, itemChannel, MOS_ID_MAX);
    // Only a null mosID is replaced by the driver's own id; an empty one stays empty. The own id
    // is a C string and is turned into a length-prefixed text first.
    if (mosID) {
        _MOS_STR_FIELD(i->mosID, mosID, MOS_ID_MAX);
    } else {
        uint8_t own[256];
        STR_C2P(_MOS_PREFS_GET_MOS_ID(), own);
        _MOS_STR_FIELD(i->mosID, own, MOS_ID_MAX);
    }
    i->edStart = edStart;
    i->edDur = edDur;
    MOS_WIND_RO_UPDATE(ro);
    return i;
}

// Links the new node at the head of the list. It neither checks for duplicates nor refreshes the
// windows; the caller does both, the refresh once the fields are filled.
MOS_RUNNING_ORDER *_MOS_RO_CREATE(MOS_DRIVER *driver, const uint8_t *ncsID)
{
    if (!driver) return nullptr;
    auto *ro = static_cast<MOS_RUNNING_ORDER *>(MEM_LLD_CREATE_BEFORE(&driver->ros, sizeof(MOS_RUNNING_ORDER), kNew));
    if (!ro) {
        memoryFault("running order");
        return nullptr;
    }
    _MOS_STR_FIELD(ro->ncsID, ncsID, MOS_ID_MAX);
    return ro;
}

// Saturates instead of wrapping: 70000 running orders would be reported as 65535, not 4464.
uint16_t _MOS_RO_COUNT(const MOS_DRIVER *driver)
{
    return driver ? uint16_t(std::min<uint32_t>(MEM_LLD_COUNT(driver->ros), UINT16_MAX)) : 0;
}

MOS_RUNNING_ORDER *_MOS_RO_GET_Nth(const MOS_DRIVER *driver, uint32_t index)
{
    return driver ? static_cast<MOS_RUNNING_ORDER *>(MEM_LLD_GET_Nth(driver->ros, index)) : nullptr;
}

MOS_STORY *_MOS_RO_STORY_ADD(MOS_RUNNING_ORDER *ro, MOS_STORY *before)
{
    if (!ro) return nullptr;
    auto *s = static_cast<MOS_STORY *>(before ? MEM_LLD_CREATE_INSERT(&ro->stories, before, sizeof(MOS_STORY), kNew)
                                              : MEM_LLD_CREATE_END(&ro->stories, sizeof(MOS_STORY), kNew));
    if (!s) memoryFault("story");
    return s;
}

MOS_ITEM *_MOS_RO_STORY_ITEM_ADD(MOS_STORY *story)
{
    if (!story) return nullptr;
    auto *i = static_cast<MOS_ITEM *>(MEM_LLD_CREATE_END(&story->items, sizeof(MOS_ITEM), kNew));
    if (!i) memoryFault("item");
    return i;
}

MOS_ITEM *_MOS_RO_ITEM_SUB_ITEM_ADD(MOS_ITEM *item)
{
    if (!item) return nullptr;
    auto *i = static_cast<MOS_ITEM *>(MEM_LLD_CREATE_END(&item->subItems, sizeof(MOS_ITEM), kNew));
    if (!i) memoryFault("sub-item");
    return i;
}

// Lines lie in one block of 256-byte rows that grows by one row per call. For the third line n is
// 2: the block becomes 768 bytes and the text goes to offset 512. The count rises only after the
// row is written, so a failed allocation leaves the earlier lines valid. Do not keep a pointer to
// a line across calls, as resizing may move the block.
int32_t _MOS_RO_SUB_ITEM_SUPER_LINE_ADD(MOS_ITEM *subItem, const uint8_t *line)
{
    if (!subItem || !line || subItem->superCount == UINT16_MAX) return 0;
    const uint32_t n = subItem->superCount;
    if (!subItem->superLines) {
        subItem->superLines = static_cast<uint8_t(*)[MOS_SUPER_LINE_SIZE]>(MEM_NEW_PTR(MOS_SUPER_LINE_SIZE, kNew));
        if (!subItem->superLines) {
            memoryFault("super line");
            return 0;
        }
    } else if (!MEM_SET_SIZE_PTR(&subItem->superLines, (n + 1) * MOS_SUPER_LINE_SIZE)) {
        memoryFault("super line");
        return 0;
    }
    _MOS_STR_FIELD(subItem->superLines[n], line, MOS_SUPER_LINE_SIZE - 1);
    subItem->superCount = uint16_t(n + 1);
    return 1;
}

int32_t _MOS_RO_STORY_GET_INDEX(const MOS_RUNNING_ORDER *ro, const MOS_STORY *story)
{
    if (!ro || !story) return -1;
    int32_t i = 0;
    for (const MOS_STORY *s = ro->stories; s; s = next(s), i++)
        if (s == story) return i;
    return -1;
}

// The early return matters: once unlinked, the story could not serve as its own insertion point. A
// null before moves the story to the end.
void _MOS_RO_STORY_MOVE(MOS_RUNNING_ORDER *ro, MOS_STORY *story, MOS_STORY *before)
{
    if (!ro || !story || story == before) return;   // before itself: where it is
    MEM_LLD_UNLINK(story, &ro->stories);
    if (before)
        MEM_LLD_LINK_INSERT(story, &ro->stories, before);
    else
        MEM_LLD_LINK_END(story, &ro->stories);
}

void _MOS_RO_STORY_SWAP(MOS_RUNNING_ORDER *ro, MOS_STORY *a, MOS_STORY *b)
{
    if (ro && a && b) MEM_LLD_SWAP(a, b, &ro->stories);
}

// Stories with 3, 0 and 2 items give 3 + 1 + 2 = 6 rows.
uint16_t _MOS_RO_ITEM_COUNT(const MOS_RUNNING_ORDER *ro)
{
    if (!ro) return 0;
    uint32_t rows = 0;
    for (const MOS_STORY *s = ro->stories; s; s = next(s)) rows += std::max<uint32_t>(1, MEM_LLD_COUNT(s->items));
    return uint16_t(std::min<uint32_t>(rows, UINT16_MAX));
}

// Walks the stories, taking each one's rows off the row number, with the same minimum of one row
// as _MOS_RO_ITEM_COUNT; the two must stay in step. With 3, 0 and 2 items, row 3 is the empty
// story, answered with 1 and a null item, and row 4 is the third story's first item. Past the last
// row both outputs are null and the result is 0.
int32_t _MOS_RO_ITEM_GET_Nth(const MOS_RUNNING_ORDER *ro, uint32_t row, MOS_STORY **story, MOS_ITEM **item)
{
    if (story) *story = nullptr;
    if (item) *item = nullptr;
    if (!ro) return 0;
    for (MOS_STORY *s = ro->stories; s; s = next(s)) {
        const uint32_t n = MEM_LLD_COUNT(s->items);
        if (row < std::max<uint32_t>(1, n)) {
            if (story) *story = s;
            if (item) *item = n ? static_cast<MOS_ITEM *>(MEM_LLD_GET_Nth(s->items, row)) : nullptr;
            return 1;
        }
        row -= std::max<uint32_t>(1, n);
    }
    return 0;
}

// The super lines go first, since only this node points to them. The caller's own pointer to the
// sub-item is dead afterwards.
void _MOS_RO_ITEM_SUB_ITEM_DISPOSE(MOS_ITEM *item, MOS_ITEM *subItem)
{
    if (!item || !subItem) return;
    MEM_DISPOSE_PTR(&subItem->superLines);
    MEM_LLD_UNLINK(subItem, &item->subItems);
    MEM_DISPOSE_PTR(&subItem);
}

// The loop takes the head until the list is empty, which ends only because each disposal unlinks
// its node.
void _MOS_RO_STORY_ITEM_DISPOSE(MOS_STORY *story, MOS_ITEM *item)
{
    if (!story || !item) return;
    while (item->subItems) _MOS_RO_ITEM_SUB_ITEM_DISPOSE(item, item->subItems);
    MEM_LLD_UNLINK(item, &story->items);
    MEM_DISPOSE_PTR(&item);
}

void _MOS_RO_STORY_DISPOSE(MOS_RUNNING_ORDER *ro, MOS_STORY *story)
{
    if (!ro || !story) return;
    while (story->items) _MOS_RO_STORY_ITEM_DISPOSE(story, story->items);
    MEM_LLD_UNLINK(story, &ro->stories);
    MEM_DISPOSE_PTR(&story);
}

// Keeps the running order itself with its description, NCS id and window; only the stories and
// what hangs below them go.
void _MOS_RO_EMPTY(MOS_DRIVER *, MOS_RUNNING_ORDER *ro)
{
    if (!ro) return;
    while (ro->stories) _MOS_RO_STORY_DISPOSE(ro, ro->stories);
}

// The window is closed while the running order still exists, and the refresh comes after the free,
// with null because there is no longer a node to name.
void _MOS_RO_DISPOSE(MOS_DRIVER *driver, MOS_RUNNING_ORDER *ro)
{
    if (!driver || !ro) return;
    _MOS_RO_EMPTY(driver, ro);
    MOS_WIND_RO_CLOSE(ro);
    MEM_LLD_UNLINK(ro, &driver->ros);
    MEM_DISPOSE_PTR(&ro);
    MOS_WIND_RO_UPDATE(nullptr);
}

void _MOS_RO_DISPOSE_ALL(MOS_DRIVER *driver)
{
    if (!driver) return;
    while (driver->ros) _MOS_RO_DISPOSE(driver, driver->ros);
}
