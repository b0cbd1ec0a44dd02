/*
 * bamtrig.cpp -- the script triggers and the drop targets (see bamtrig.h).
 */
#include "app/bamtrig.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/acmrec.h"
#include "app/imc.h"
#include "app/ms.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/types.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {
// Builds script-trigger records and broadcasts them on the bus, swaps the byte order of such
// records, and tests whether a destination is a drop target. The single-object call and the send
// to a destination both end in one builder, which fills a zeroed header, appends the ids and sends
// the block.
constexpr uint32_t kData = CP_FOURCC("DATA");
// The run time is not among these words: its first four bytes are never swapped, and its day at 48
// is swapped separately.
constexpr uint32_t kWords = 8;   // the words at 0 to 28

void putWord(uint8_t *record, uint32_t at, uint32_t v) { memcpy(record + at, &v, sizeof v); }

void swapWord(uint8_t *record, uint32_t at)
{
    uint32_t v;
    memcpy(&v, record + at, sizeof v);
    v = CORE_BE(v);
    memcpy(record + at, &v, sizeof v);
}
}  // namespace

int32_t KELDBAM_TRIGGER_THINGS2THING_EXT(const uint32_t *ids, uint32_t sourceKind, uint32_t n, uint32_t targetId,
                                         uint32_t targetKind, uint32_t event, const CPT *runTime, uint32_t clientId,
                                         uint32_t userId, const uint8_t *userName)
{
    // This comes before the argument check, so a station that is not the master reports 1 even for
    // an empty id list.
    if (!KELD_MS_AM_I_MASTER()) return 1;
    // The limit keeps 324 + 4n within 32 bits, since the size is broadcast as a uint32_t.
    if (!ids || !n || n > (UINT32_MAX - KELDBAM_TRIGGER_HEADER_SIZE) / 4) return 0;
    std::vector<uint8_t> record(KELDBAM_TRIGGER_HEADER_SIZE + 4 * size_t(n), 0);
    uint8_t *r = record.data();
    putWord(r, KELDBAM_TRIGGER_FIRST_ID, ids[0]);
    putWord(r, KELDBAM_TRIGGER_SOURCE_KIND, sourceKind);
    putWord(r, KELDBAM_TRIGGER_TARGET_ID, targetId);
    putWord(r, KELDBAM_TRIGGER_TARGET_KIND, targetKind);
    putWord(r, KELDBAM_TRIGGER_EVENT, event == KELDBAM_EVENT_DROP_TOO ? KELDBAM_EVENT_DROP : event);
    putWord(r, KELDBAM_TRIGGER_CLIENT_ID, clientId);
    putWord(r, KELDBAM_TRIGGER_COUNT, n);
    putWord(r, KELDBAM_TRIGGER_USER_ID, userId);
    if (runTime) memcpy(r + KELDBAM_TRIGGER_RUN_TIME, runTime, sizeof *runTime);
    // The longest name, 255 characters and its length byte, fills bytes 60 to 315 and so stays
    // inside the header.
    if (userName && userName[0]) memcpy(r + KELDBAM_TRIGGER_USER_NAME, userName, size_t(userName[0]) + 1);
    memcpy(r + KELDBAM_TRIGGER_HEADER_SIZE, ids, 4 * size_t(n));
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_SCRIPT_TRIGGER, r, uint32_t(record.size()), 0);
    return 1;
}

int32_t KELDBAM_TRIGGER_THING2THING(uint32_t id, uint32_t sourceKind, uint32_t targetId, uint32_t targetKind,
                                    uint32_t event, uint32_t clientId)
{
    return KELDBAM_TRIGGER_THINGS2THING_EXT(&id, sourceKind, 1, targetId, targetKind, event, nullptr, clientId, 0,
                                            nullptr);
}

int32_t KELDBAM_TRIGGER_SWIXEL(void *record, uint32_t size)
{
    if (!record || size < KELDBAM_TRIGGER_HEADER_SIZE) return 0;
    auto *r = static_cast<uint8_t *>(record);
    for (uint32_t i = 0; i < kWords; i++) swapWord(r, 4 * i);
    swapWord(r, KELDBAM_TRIGGER_RUN_DAY);
    // The ids are found from `size`, not from the count word, so it doesn't matter which order
    // that word is in. An incomplete last word is left alone: with 330 bytes only the id at 324 is
    // swapped.
    for (uint32_t at = KELDBAM_TRIGGER_HEADER_SIZE; at + 4 <= size; at += 4) swapWord(r, at);
    return 1;
}

int32_t _KELDBAM_TRIGGER_SEND_TO(const uint32_t *things, uint32_t count, uint32_t kind, uint32_t target,
                                 uint32_t targetKind, const CPT *date, uint32_t clientId, uint32_t userId,
                                 KELDACM_CLIENT_INFO *info)
{
    // The record's name holds at most its 63 characters.
    uint8_t name[sizeof info->userName] = {};
    // Without `info` the name stays empty, which the builder takes as no user name.
    if (info) memcpy(name, info->userName, std::min<size_t>(info->userName[0], sizeof name - 1) + 1);
    // The copy above is bounded but brings the length byte unchanged, so that byte is cut here to
    // match what was copied.
    name[0] = uint8_t(std::min<size_t>(name[0], sizeof name - 1));
    return KELDBAM_TRIGGER_THINGS2THING_EXT(things, kind, count, target, targetKind, KELDBAM_EVENT_DROP, date,
                                            clientId, userId, name);
}

int32_t KELD_UTIL_DEST_IS_DROPTARGET(NTM_CURS *c, uint32_t i)
{
    uint8_t head[8] = {};
    if (!c || NTM_CURS_FIELD_GET(c, 0, kData, i, head, sizeof head) != 1) return 0;
    uint16_t kind;
    uint32_t flags;
    memcpy(&kind, head, sizeof kind);
    memcpy(&flags, head + 4, sizeof flags);
    // Only bit 0 of the flags matters: kind 12 with flags 2 is a target, with flags 3 it is not.
    return kind == KELD_UTIL_DEST_KIND_DROPTARGET && !(flags & KELD_UTIL_DEST_F_NOT_TARGET) ? 1 : 0;
}
