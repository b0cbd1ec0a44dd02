/*
 * comlower.h -- the calls the content engine makes into the batch and
 * event folders, which are not built yet: until each lands,
 * these stand-ins answer as an empty layer would (the batch module is not
 * here: its scripts do not run; its script triggers are sent by
 * app/bamtrig.h, beside the bus). Each goes
 * when its folder brings the real call (scripts/check-layers fails while
 * a stand-in and the real call are both defined).
 */
#pragma once
#include <cstdint>

#include "app/bamtrig.h"

// The batch module runs a script on things of a type; 1 started.
int32_t KELDBAM_EXECUTE_ACTIONS(uint32_t thingType, uint32_t scriptId, uint32_t flags, const uint32_t *ids,
                                uint32_t count);

// The event manager's playlist record of that id in its base goes; the
// event base is not built yet, so there is none and nothing goes (0).
int32_t KELDEVM_PLST_DELETE(uint32_t playlistId);
