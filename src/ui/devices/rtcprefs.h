/*
 * rtcprefs.h -- the house clock's and the time-code reader's preference
 * panels ("RTC" and "TC Reader"), and the application's module record of
 * the clock's panel.
 *
 * The panels edit stored settings (big-endian, rtc.h and tc100.h): the
 * application's module copies "KELD Setup"'s clock bytes for the dialog
 * and writes them back when the dialog is confirmed; the clock is made
 * again from them (applprefs.cpp).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/appl.h"
#include "gui/wind.h"

struct PP_DIALOG;

constexpr uint32_t RTC_PREFS_PANEL = 0x5254436C;   // 'RTCl'
constexpr int16_t RTC_PREFS_DITL = 4671, RTC_PREFS_ICON = 4670;
constexpr int16_t RTC_MENU_SOURCE1 = 4670, RTC_MENU_SOURCE2 = 4671, RTC_MENU_SOURCE3 = 4672;
constexpr int16_t TC100_PREFS_DITL = 4700, TC100_PREFS_ICON = 4700, TC100_MENU_TYPE = 4700;

// Items of the "RTC" panel.
enum : uint16_t {
    RTC_EL_MONITOR = 1,   // flag 0x02
    RTC_EL_SOURCE1 = 2,
    RTC_EL_SOURCE2 = 3,
    RTC_EL_SOURCE3 = 4,
    RTC_EL_MASTER = 5,    // the master clock's address
    RTC_EL_SETUP2 = 6,    // the reader's settings when source 2 is the reader, else the address
    RTC_EL_SETUP3 = 7,
    RTC_EL_SOURCE = 8,    // flag 0x04
    RTC_EL_FIXED = 9,     // flag 0x08
    RTC_EL_JUMPS = 10,    // flag 0x10
    RTC_EL_LOG = 11,      // flag 0x20
};
// Items of the "TC Reader" panel.
enum : uint16_t { TC100_EL_TYPE = 1, TC100_EL_CONNECTION = 2 };

// The source values in the order of the source menus' items.
constexpr uint16_t RTC_SOURCE_ITEMS[] = {1, 2, 6};

// Panels on 1072 and 492 stored bytes.
void RTC_APPEND_PREFS(PP_DIALOG *d, uint8_t *settings);
void TC100_APPEND_PREFS(PP_DIALOG *d, uint8_t *settings);
// The "TC Reader" panel alone in a modal dialog.
void TC100_EDIT_PREFS(uint8_t *settings);
uint32_t _RTC_EDIT_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _TC100_EDIT_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);

// The clock's panel as a module of the preferences dialog.
extern const KELD_APPL_PREFS_MODULE gRTC_PREFS_MODULE;
