/*
 * moswin.h -- the newsroom driver's windows: the list of running orders
 * and one window per running order with its stories and items.
 *
 * The model (mosro.h) tells them of each change through gKELD_MOS_WINDOWS
 * (moswindows.h); with no window open the calls do nothing. Main thread
 * only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

struct MOS_DRIVER;
struct MOS_ITEM;
struct MOS_RUNNING_ORDER;

// The list window ("MOS Running Orders"): 1 shown, 0 when it cannot be
// made (the driver then runs without it).
int32_t _MOS_RO_LIST_WIND_OPEN(MOS_DRIVER *driver);
void _MOS_RO_LIST_WIND_CLOSE(MOS_DRIVER *driver);
// Refreshes the list window's rows and, with one open, the window of ro.
void _MOS_RO_WIND_UPDATE(MOS_RUNNING_ORDER *ro);
// Opens the window of ro, or brings it to the front: 1, 0 when it cannot
// be made.
int32_t _MOS_RO_WIND_OPEN(MOS_RUNNING_ORDER *ro);
// Closes the window of ro when it is open.
void _MOS_RO_WIND_CLOSE(MOS_RUNNING_ORDER *ro);
// The lists' row height: the list font's height plus 4.
uint16_t _MOS_WIND_ROW_HEIGHT(void);
// A row is grey when its item lacks an object id or a MOS ID.
int32_t _MOS_RO_ROW_IS_GREY(const MOS_ITEM *item);
// "d mmm yyyy HH:MM:SS:FF"; empty for day 0. text: 256 bytes.
void _MOS_RO_START_TEXT(const CPT *start, uint8_t *text);
