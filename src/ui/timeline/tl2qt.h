/*
 * tl2qt.h -- the preview movie of a timeline: the timeline's contents as a
 * movie loaded onto the recorder of the edit pane.
 *
 * For now no movie is built: opening answers no preview (0), so the
 * recorder shows no picture of the timeline, while its marks, the locator
 * and the edits work as with one. Closing and rebuilding take the id 0.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// The preview's id, 0 when none was opened. Width or height 0: the
// preview's own default size.
uint32_t KELD_GUI_TLE_TL2QT_OPEN(uint32_t timelineObject, uint32_t device, uint32_t levelSet, uint8_t order,
                                 uint16_t width, uint16_t height, uint16_t background);
void KELD_GUI_TLE_TL2QT_CLOSE(uint32_t preview);
int32_t KELD_GUI_TLE_TL2QT_REBUILD(uint32_t preview, uint32_t flags);
