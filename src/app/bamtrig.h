/*
 * bamtrig.h -- the drop targets of the batch manager: destinations the
 * things of a station are sent to.
 *
 * A drop target is a destination of kind 12 (the u16 at 0 of
 * 'DEST'.'DATA', host order) whose word at 4 has bit 0 clear. The things
 * sent there are the thing type 'dest' to the batch manager.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_CURS;

constexpr uint16_t KELD_UTIL_DEST_KIND_DROPTARGET = 12;
constexpr uint32_t KELD_UTIL_DEST_F_NOT_TARGET = 0x1;
constexpr uint32_t KELD_UTIL_THING_DEST = 0x64657374;   // 'dest'

// 1 when found record `index` of a cursor on 'DEST' is a drop target (its
// kind and flag, whoever may see it).
int32_t KELD_UTIL_DEST_IS_DROPTARGET(NTM_CURS *cursor, uint32_t index);
