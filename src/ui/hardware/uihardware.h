/*
 * uihardware.h -- the hardware manager as the application sees it: the
 * window storey's side of src/hardware.
 *
 * KELD_UI_HARDWARE_REGISTER fills the engine's table of its windows
 * (gKELDHAM_UI: the monitor window's device and transactions panes, their
 * redraws) once; main calls it after KELDHAM_REGISTER.
 */
#pragma once

void KELD_UI_HARDWARE_REGISTER(void);
