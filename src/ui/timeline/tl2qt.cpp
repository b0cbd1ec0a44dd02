/*
 * tl2qt.cpp -- the timeline's preview movie (tl2qt.h).
 */
#include "ui/timeline/tl2qt.h"

// Builds nothing: opening gives 0 whatever the arguments, and rebuilding answers 1 to any nonzero
// id.
uint32_t KELD_GUI_TLE_TL2QT_OPEN(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, uint16_t, uint16_t) { return 0; }

void KELD_GUI_TLE_TL2QT_CLOSE(uint32_t) {}

int32_t KELD_GUI_TLE_TL2QT_REBUILD(uint32_t preview, uint32_t) { return preview ? 1 : 0; }
