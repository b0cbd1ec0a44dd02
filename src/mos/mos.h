/*
 * mos.h -- the newsroom interface as the layers below call it.
 *
 * KELD_MOS_REGISTER fills every table of a lower folder that this folder
 * answers; main calls it after KELDCOM_REGISTER. No other file of this
 * folder fills a lower table.
 */
#pragma once
#include <cstdint>

void KELD_MOS_REGISTER(void);
// The glue's version (0) or model name (1), length-prefixed: 1, or 0 and
// the text untouched while the glue does not run, for a null text or
// another property.
int32_t KELD_MOS_PROPERTY_GET(uint32_t property, uint8_t *text);
