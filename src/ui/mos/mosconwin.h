/*
 * mosconwin.h -- the newsroom driver's connections window ("MOS
 * Connections"): one row per connection with its NCS ID, port, type,
 * status and log file; context menu 7122 inserts an XML test file as a
 * message received on a server connection, or hides the window.
 *
 * The driver reaches it through gKELD_MOS_WINDOWS (moswindows.h); the
 * rows' texts are the driver's (_MOS_CLS_WIND_CELL, moscls.h). Main
 * thread only.
 */
#pragma once
#include <cstdint>

struct MOS_DRIVER;

constexpr int16_t MOS_CONN_MENU = 7122;

int32_t _MOS_CLS_WIND_OPEN(MOS_DRIVER *driver);
void _MOS_CLS_WIND_CLOSE(MOS_DRIVER *driver);
void _MOS_CLS_WIND_UPDATE(MOS_DRIVER *driver);
// The row count the open window shows (0 without one).
uint16_t _MOS_CLS_WIND_ROWS(void);
