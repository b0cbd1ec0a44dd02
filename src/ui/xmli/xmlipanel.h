/*
 * xmlipanel.h -- the XML interface's panel "XML Interface" of the
 * preferences dialog (item list 3540): the three transports, the ports
 * and maximum connections of the two on TCP, edited on the running
 * settings record (gKELD_XMLI_PREFS).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPELEMENT;
struct CPWIND;
struct PP_DIALOG;

// The panel, only while user 1 is logged on; 1 when added.
int32_t KELD_XMLI_PREFS_APPEND(PP_DIALOG *dialog);
uint32_t _KELD_XMLI_PREFS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
