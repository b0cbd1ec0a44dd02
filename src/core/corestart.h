/*
 * corestart.h -- what the core's start-up and exit take from the hook
 * registry; for core.cpp and corestart.cpp only.
 */
#pragma once
#include <cstdint>

// Exit walks: from the last entry to the first, every active entry whose
// mask is exactly `mask`, each exactly once even when a call changes the
// table (the walk then starts again from the end, skipping those done).
void _CP_CORE_HOOK_EXIT_WALK(uint32_t mask);
