/*
 * comlower.h -- the calls the content engine makes into the event folder,
 * which is not built yet: until it lands, these stand-ins answer as an
 * empty layer would (the batch module's script triggers are sent by
 * app/bamtrig.h, beside the bus, and its scripts start in batch/bamexec.h).
 * Each goes
 * when its folder brings the real call (scripts/check-layers fails while
 * a stand-in and the real call are both defined).
 */
#pragma once
#include <cstdint>

#include "app/bamtrig.h"

// The event manager's playlist record of that id in its base goes; the
// event base is not built yet, so there is none and nothing goes (0).
int32_t KELDEVM_PLST_DELETE(uint32_t playlistId);
