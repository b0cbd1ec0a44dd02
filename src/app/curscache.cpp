/*
 * curscache.cpp -- the shared cursors' cache (see curscache.h).
 */
#include "app/curscache.h"

std::vector<KELD_UTIL_CURS_CACHE_ENTRY> gCURS_CACHE;
