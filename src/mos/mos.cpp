/*
 * mos.cpp -- the newsroom interface folder's one registration.
 */
#include "mos/mos.h"

void KELD_MOS_REGISTER(void)
{
}

int32_t KELD_MOS_PROPERTY_GET(uint32_t, uint8_t *)
{
    return 0;
}
