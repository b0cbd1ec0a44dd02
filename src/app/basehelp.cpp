/*
 * basehelp.cpp -- playlist helpers (see basehelp.h).
 */
#include "app/basehelp.h"

#include <cstdio>
#include <cstring>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "db/cursor.h"
#include "db/record.h"

namespace {
// Fills a playout event from a table record, unpacks a set-up message into a header with
// separately allocated arrays, and converts events between host order and big-endian. The unpacked
// header never holds memory addresses: each slot keeps a cookie handle, registered on unpacking,
// resolved when an array is asked for and unregistered on disposal. Its counts and handles stay
// big-endian, so each access converts them.
constexpr uint32_t kHeaderCopy = 24;   // bytes of 'NULL' read at the record id
}

int32_t BASE_RECORD_TO_EVENT(NTM_CURS *c, uint32_t index, BASE_EVENT *e, int32_t set)
{
    if (!c || !e) return 0;
    // The header copy covers event bytes 140 to 163. 'SCHE' then takes 144 to 151 and 'EVNT'
    // starts at 152, which leaves just the id. The event's last 8 bytes are not written here.
    auto *bytes = reinterpret_cast<uint8_t *>(e);
    // Read in this order: 'SCHE' and 'EVNT' replace all of the header copy
    // but its first word, the record id.
    NTM_CURS_FIELD_GET(c, set, NTM_HEADER_ID, index, bytes + offsetof(BASE_EVENT, recordId), kHeaderCopy);
    NTM_CURS_FIELD_GET(c, set, CP_FOURCC("TCIN"), index, &e->start, sizeof e->start);
    NTM_CURS_FIELD_GET(c, set, CP_FOURCC("SCHE"), index, e->schedule, sizeof e->schedule);
    uint8_t memo[256] = {};
    NTM_CURS_FIELD_GET(c, set, CP_FOURCC("MEMO"), index, memo, sizeof memo);
    // The table's memo can be longer than the event's field: 120 characters are cut to 99, and the
    // length byte is cut with them.
    const uint8_t length = memo[0] > BASE_EVENT_MEMO_MAX ? uint8_t(BASE_EVENT_MEMO_MAX) : memo[0];
    std::memset(e->memo, 0, sizeof e->memo);
    e->memo[0] = length;
    std::memcpy(e->memo + 1, memo + 1, length);
    NTM_CURS_FIELD_GET(c, set, CP_FOURCC("NAME"), index, e->name, sizeof e->name);
    if (e->name[0] > sizeof e->name - 1) e->name[0] = sizeof e->name - 1;
    return NTM_CURS_FIELD_GET(c, set, CP_FOURCC("EVNT"), index, &e->data, sizeof e->data);
}

uint8_t *BASE_BUFF2PREFS(const void *message, uint32_t size)
{
    const auto *in = static_cast<const uint8_t *>(message);
    // Summed in 64 bits, because the counts come from the message and a large one times 608 would
    // wrap in 32. Counts of 2 and 1 in the first two arrays need 2308 + 536 + 52 = 2896 bytes.
    uint64_t needed = BASE_PREFS_HEADER_SIZE;
    if (in && size >= BASE_PREFS_HEADER_SIZE)
        for (uint32_t i = 0; i < BASE_PREFS_ARRAYS; i++)
            needed += uint64_t(CORE_GET_BE32(in + BASE_PREFS_SLOTS + 8 * i + 4)) * BASE_PREFS_ELEMENT_SIZE[i];
    if (!in || size < needed) {
        char info[96];
        std::snprintf(info, sizeof info, "set-up message of %u bytes, %llu needed", size,
                      static_cast<unsigned long long>(needed));
        CP_CORE_ERRORC("Playout set-up message too short", -1, info);
        return nullptr;
    }
    auto *record = static_cast<uint8_t *>(MEM_NEW_PTR(BASE_PREFS_HEADER_SIZE, 0));
    if (!record) {
        CP_CORE_ERRORC("Out of memory for the playout set-up", -108, nullptr);
        return nullptr;
    }
    std::memcpy(record, in, BASE_PREFS_HEADER_SIZE);
    const uint8_t *from = in + BASE_PREFS_HEADER_SIZE;
    for (uint32_t i = 0; i < BASE_PREFS_ARRAYS; i++) {
        uint8_t *slot = record + BASE_PREFS_SLOTS + 8 * i;
        const uint32_t bytes = CORE_GET_BE32(slot + 4) * BASE_PREFS_ELEMENT_SIZE[i];   // within size: checked above
        uint32_t handle = 0;
        // An empty array, or one whose block or handle could not be had, gets handle 0; the other
        // arrays are still unpacked.
        if (bytes) {
            if (void *block = MEM_NEW_PTR(bytes, 0)) {
                std::memcpy(block, from, bytes);
                handle = CP_ASYNC_REGISTER_COOKIE(block);
                if (!handle) MEM_DISPOSE_PTR(&block);
            }
        }
        // Written even when 0, so the sender's address value is never taken for a handle.
        CORE_PUT_BE32(slot, handle);
        // Advances whether or not the copy succeeded, to keep the following arrays aligned with
        // their data.
        from += bytes;
    }
    return record;
}

const uint8_t *BASE_PREFS_ARRAY(const uint8_t *record, uint32_t i, uint32_t *count)
{
    if (count) *count = 0;
    if (!record || i >= BASE_PREFS_ARRAYS) return nullptr;
    const uint32_t handle = CORE_GET_BE32(record + BASE_PREFS_SLOTS + 8 * i);
    const auto *block = handle ? static_cast<const uint8_t *>(CP_ASYNC_FIND_COOKIE(handle)) : nullptr;
    // The count is given only together with a block, so a slot without one reads as zero elements
    // whatever the header says.
    if (block && count) *count = CORE_GET_BE32(record + BASE_PREFS_SLOTS + 8 * i + 4);
    return block;
}

void BASE_PREFS_DISPOSE(uint8_t **record)
{
    if (!record || !*record) return;
    for (uint32_t i = 0; i < BASE_PREFS_ARRAYS; i++) {
        const uint32_t handle = CORE_GET_BE32(*record + BASE_PREFS_SLOTS + 8 * i);
        if (!handle) continue;
        // The block is looked up while its handle is still registered, then freed through the
        // pointer kept here.
        void *block = CP_ASYNC_FIND_COOKIE(handle);
        CP_ASYNC_UNREGISTER_COOKIE(handle);
        MEM_DISPOSE_PTR(&block);
    }
    MEM_DISPOSE_PTR(record);
}

void BASE_SWIXEL_EVENT(BASE_EVENT *e)
{
    // Only the start time and the record id are converted; names, memo and schedule are bytes.
    CPT_SWIXEL(&e->start);
    e->recordId = CORE_BE(e->recordId);
}

void BASE_SWIXEL_BOB(BASE_EVENT_DATA *d)
{
    // The in and out points are single bytes and keep their order, as do the areas left to the
    // playout server.
    d->clipId = CORE_BE(d->clipId);
    d->secondId = CORE_BE(d->secondId);
    for (uint32_t &w : d->playout) w = CORE_BE(w);
    d->clipOptions = CORE_BE(d->clipOptions);
    for (uint16_t *h : {&d->flags, &d->kind, &d->state, &d->done, &d->startMode}) *h = CORE_BE(*h);
    d->order = CORE_BE(d->order);
    CPD_SWIXEL(&d->duration);
    for (int32_t *i : {&d->inAdd, &d->outTake, &d->inAdd2, &d->outTake2, &d->outAdd}) *i = CORE_BE(*i);
}
