/*
 * engine.cpp -- the content engine's one registration.
 */
#include "engine/engine.h"

#include "app/appl.h"
#include "engine/comeng.h"
#include "engine/comimc.h"

void KELDCOM_REGISTER(void)
{
    gKELD_APPL_ENGINE = {};
    gKELD_APPL_ENGINE.content = {KELDCOM_INIT, KELDCOM_IDLE, KELDCOM_KILL, KELDCOM_IMC_HOOK};
    // The engine's servers, each as its module lands.
    gKELDCOM_SERVERS = {};
}
