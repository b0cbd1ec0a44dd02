/*
 * mspane.h -- the mirroring server's pane of the monitor window
 * ("Redundancy", item list 3535): the list of mirrored tables, the role
 * (master or slave, radio group 2) and the counterpart's address. A change
 * of role or counterpart re-engages the module shortly after.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPELEMENT;
struct CPWIND;

uint32_t _KELD_MS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                            void *user);
// The pane added to the monitor window; its tab disabled.
void _KELD_MS_PANE_ADD(void);
void _KELD_MS_PANE_REMOVE(void);
