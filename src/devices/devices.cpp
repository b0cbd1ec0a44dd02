/*
 * devices.cpp -- the folder's one register function.
 *
 * The serial protocol engine and its framings are called directly by the
 * drivers above; no lower folder calls up into this one yet, so there is
 * no table to fill.
 */
#include "devices/devices.h"

void KELD_DEVICES_REGISTER(void) {}
