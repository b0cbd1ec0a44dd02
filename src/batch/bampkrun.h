/*
 * bampkrun.h -- packager runs as the packager's records call them: the
 * hook of a group's clip cursor.
 *
 * Until runs are built here, the hook takes nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_CURS;

// The clip cursor's hook; user: the group's id.
int32_t _KELD_BAM_PACK_GROUP_CLIP_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *data, uintptr_t groupId);
