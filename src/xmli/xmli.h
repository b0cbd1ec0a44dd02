/*
 * xmli.h -- the XML interface, the object service and the remote links
 * as the layers below call them.
 *
 * KELD_XMLI_REGISTER fills every table of a lower folder that this folder
 * answers; main calls it after KELD_MOS_REGISTER. No other file of this
 * folder fills a lower table.
 */
#pragma once

void KELD_XMLI_REGISTER(void);
