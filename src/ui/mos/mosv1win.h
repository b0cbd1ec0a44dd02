/*
 * mosv1win.h -- the playout link's status window (item list 3417): made
 * hidden, shown, killed; its elements from the state and the gateway
 * status the flags give. The link reaches it through gKELD_MOS_WINDOWS.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct KELD_MOS_V1X;

CPWIND *_KELD_MOS_V1x_WIND_NEW(KELD_MOS_V1X *r);
void _KELD_MOS_V1x_WIND_SHOW(KELD_MOS_V1X *r);
void _KELD_MOS_V1x_WIND_KILL(KELD_MOS_V1X *r);
void _KELD_MOS_V1x_WIND_SHOW_STATE(KELD_MOS_V1X *r, uint8_t gatewayStatus);
