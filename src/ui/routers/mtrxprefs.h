/*
 * mtrxprefs.h -- MTRX_PREFS: the settings panels of an older router, a
 * panel set titled "Router Settings:". "General" (item list 7051) and
 * "Sony DVS" (7053) edit the caller's MTRX_SETTINGS; "Layers", "Inputs"
 * and "Outputs" (7052) edit a copy each of the router's names and write
 * the names file when confirmed; the name panels are left out when the
 * application's company code is 'JVQ '.
 *
 * Main thread only; one panel set at a time.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;
struct MTRX_SETTINGS;
struct N_RV;
struct PP_DIALOG;

constexpr int16_t MTRX_PREFS_GENERAL_DITL = 7051, MTRX_PREFS_GENERAL_ICON = 7051;
constexpr int16_t MTRX_PREFS_NAMES_DITL = 7052, MTRX_PREFS_NAMES_ICON = 7053;
constexpr int16_t MTRX_PREFS_DVS_DITL = 7053, MTRX_PREFS_DVS_ICON = 7052;
constexpr int16_t MTRX_PREFS_TYPE_MENU = 7051;
constexpr uint32_t MTRX_PREFS_PANEL_GENERAL = 0x6D617472;   // 'matr'
constexpr uint32_t MTRX_PREFS_PANEL_DVS = 0x6D756C74;       // 'mult'
constexpr uint32_t MTRX_PREFS_PANEL_LAYERS = 0x6E616D65;    // 'name'
constexpr uint32_t MTRX_PREFS_PANEL_INPUTS = 0x6E616D77;    // 'namw'
constexpr uint32_t MTRX_PREFS_PANEL_OUTPUTS = 0x6E616D64;   // 'namd'
constexpr uint32_t MTRX_PREFS_COMPANY_NO_NAMES = 0x4A565120;   // 'JVQ '

// "General".
enum : int16_t {
    MTRX_GEN_E_TYPE = 1,
    MTRX_GEN_E_INPUTS = 2,
    MTRX_GEN_E_OUTPUTS = 3,
    MTRX_GEN_E_LAYERS = 4,
    MTRX_GEN_E_DEV_NUM = 5,
    MTRX_GEN_E_CONNECTION = 6,
    MTRX_GEN_E_ADDRESSING1 = 7,
    MTRX_GEN_E_ADDRESSING2 = 8,
    MTRX_GEN_E_CMD_DELAY = 9,
    MTRX_GEN_E_READ_ONLY = 10,
    MTRX_GEN_E_REPLIES_ONLY = 11,
    MTRX_GEN_E_STABLE_DELAY = 12,
    MTRX_GEN_E_CHUNK = 13,
    MTRX_GEN_E_POLL_DELAY = 14,
    MTRX_GEN_E_OPTION_OFF = 15,
    MTRX_GEN_E_OPTION_ON = 16,
};
// "Sony DVS": the field of unit n (from 1) is (n - 1) * 5 + its number.
enum : int16_t {
    MTRX_DVS_E_UNIT_ADR = 1,
    MTRX_DVS_E_NUM_IN = 2,
    MTRX_DVS_E_NUM_OUT = 3,
    MTRX_DVS_E_OFFSET_IN = 4,
    MTRX_DVS_E_OFFSET_OUT = 5,
    MTRX_DVS_FIELDS = 5,
};
// The name panels.
enum : int16_t { MTRX_NAMES_E_ROWS = 1, MTRX_NAMES_E_BAR = 2 };
enum : uint16_t { MTRX_NAMES_C_NAME, MTRX_NAMES_C_COLOR, MTRX_NAMES_COLUMNS };

// The panel set's result: non-zero when confirmed.
int32_t MTRX_PREFS(MTRX_SETTINGS *settings);
// The panels on the settings, appended to a panel set.
void MTRX_PREFS_APPEND(PP_DIALOG *d, MTRX_SETTINGS *settings);

uint32_t _MTRX_PREFS_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
uint32_t _MTRX_PREFS_MULTI_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
uint32_t _MTRX_PREFS_PANEL_NAMES1(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user);
uint32_t _MTRX_PREFS_PANEL_NAMES2(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user);
uint32_t _MTRX_PREFS_PANEL_NAMES3(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user);
// Tests: a name panel's row view while it is open (1 layers, 2 inputs, 3
// outputs), null otherwise.
N_RV *_MTRX_PREFS_NAMES_ROWS(int32_t panel);
