/*
 * mos.h -- the newsroom interface as the layers below call it.
 *
 * KELD_MOS_REGISTER fills every table of a lower folder that this folder
 * answers; main calls it after KELDCOM_REGISTER. No other file of this
 * folder fills a lower table.
 */
#pragma once

void KELD_MOS_REGISTER(void);
