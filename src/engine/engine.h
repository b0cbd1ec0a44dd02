/*
 * engine.h -- the content engine as the layers below call it.
 *
 * The content engine is the server side of content: the content base and
 * the servers that change it for the stations. It draws no window: like
 * the database engine it reports through the core's notices and message
 * queue, and includes no header of the GUI folders.
 *
 * KELDCOM_REGISTER fills the application's record of this folder
 * (gKELD_APPL_ENGINE) and any other table of a lower folder that the engine
 * answers; main calls it after KELD_CONTENT_REGISTER. No other file of this
 * folder fills a lower table.
 *
 * gcKELDCOM_MODULE_LIST is the engine's modules, one const descriptor each,
 * in KELDCOM_MOD_* order (comeng.h); the registration puts them in place.
 */
#pragma once
#include "engine/comeng.h"

void KELDCOM_REGISTER(void);
extern const KELDCOM_MODULE *const gcKELDCOM_MODULE_LIST[KELDCOM_MODULE_COUNT];
