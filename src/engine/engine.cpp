/*
 * engine.cpp -- the content engine's one registration.
 */
#include "engine/engine.h"

#include "app/appl.h"

void KELDCOM_REGISTER(void)
{
    gKELD_APPL_ENGINE = {};
}
