/*
 * uidevices.h -- the device control protocols as the application sees
 * them: the window storey's side of src/devices.
 *
 * KELD_UI_DEVICES_REGISTER fills the application's record of the house
 * clock (gKELD_APPL_DEVICES, with its "RTC" panel), the clock's question
 * who has logged on (gRTC_HANDLERS), the VTR controller's settings dialog
 * (gSRS422A_HANDLERS), the VTR emulator's (gSRS422A_EMU_HANDLERS), the
 * disk-server controllers' setup dialog and monitor windows
 * (gVDCP_HANDLERS), the VDCP emulator's (gVDCP_EMU_HANDLERS), the
 * device-server client's host dialog and device chooser
 * (gDEVMAN_CL_WINDOWS), and the GPI/GPO ports' status panel
 * (gIOPORT_HANDLERS); main calls it after KELD_DEVICES_REGISTER. The engine folder cannot: it needs no symbol of a
 * folder with windows.
 */
#pragma once

void KELD_UI_DEVICES_REGISTER(void);
