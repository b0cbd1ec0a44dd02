/*
 * mos.cpp -- the newsroom interface folder's one registration.
 */
#include "mos/mos.h"

void KELD_MOS_REGISTER(void)
{
}
