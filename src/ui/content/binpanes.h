/*
 * binpanes.h -- the panes of the bin edit dialog's type (bindlg.h): the
 * standard bin's (item list 3452: 1 items go to a default container,
 * 2 that container, picked from the containers' names) and the dynamic
 * bin's (item list 3453: a radio group of 1, 2, 5, 7, 9 and 10; 3 and 4
 * the day range, 6 a period, 8 the last days). The smart bin's pane is
 * the filter editor (sbingui.h).
 *
 * The standard pane writes its settings into the bin record it is given
 * when it closes; the dynamic pane stores nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/project.h"

struct CPWIND;
struct CPELEMENT;

constexpr uint16_t KELD_COM_BIN_STD_PANE_DITL = 3452;
constexpr uint16_t KELD_COM_BIN_DYNAMIC_PANE_DITL = 3453;
constexpr int16_t KELD_COM_BIN_PERIOD_MENU = 3327;
enum : uint16_t {
    KELD_COM_BIN_STD_DEFAULT = 1,
    KELD_COM_BIN_STD_CONTAINER = 2,
};
enum : uint16_t {
    KELD_COM_BIN_DYN_FROM = 3,
    KELD_COM_BIN_DYN_TO = 4,
    KELD_COM_BIN_DYN_PERIOD = 6,
    KELD_COM_BIN_DYN_LAST = 8,
};

// user: the bin record being edited.
uint32_t _KELD_COM_PROJECT_BIN_EDIT_STD_BIN_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                      uintptr_t b, void *user);
uint32_t _KELD_COM_PROJECT_BIN_EDIT_DYNAMIC_BIN_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                          CPELEMENT *e, uintptr_t b, void *user);
