/*
 * bamproj.h -- the one-time conversion of the projects of the script
 * base's older layout into the content base.
 *
 * Every row of the old PROJ becomes a project of the content base with
 * three bins: its root bin (type 'bin0', flag 1, settings 'bin0' with icon
 * 11), "Clips" and "Time Lines" (type 'bin1', flags 0x4000000 and
 * 0x40000000, settings 'bin1'). The project keeps the old name ("Converted
 * project #" and its number when empty), user and date; its default
 * timeline goes into "Time Lines". Every clip and timeline of the old
 * project's bins (BIPR, then COBI and TLBI) and, through BIBI, of their
 * sub-bins goes once into "Clips", keeping its "Linked" mark. The old row
 * then goes. The content base's rows are written in one of its turns.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// Starts the conversion (after the base is mounted): the number of old
// projects found, whose turn on the content base is queued.
uint32_t KELDBAM_PROJECTS_CONVERT(void);
