/*
 * comlower.h -- the calls the content engine makes into the folders
 * beside it: the batch module's script triggers are sent by
 * app/bamtrig.h, beside the bus, and its scripts start in batch/bamexec.h;
 * the event manager's playlists go with events/evmplst.h's
 * KELDEVM_PLST_DELETE. No stand-in is left here (scripts/check-layers
 * fails while a stand-in and the real call are both defined).
 */
#pragma once
#include <cstdint>

#include "app/bamtrig.h"
