/*
 * bamexec.cpp -- KELDBAM_EXECUTE_ACTIONS (bamexec.h): no executor yet.
 */
#include "batch/bamexec.h"

int32_t KELDBAM_EXECUTE_ACTIONS(uint32_t, uint32_t, uint32_t, const uint32_t *, uint32_t, uint32_t, const uint8_t *)
{
    return 0;
}
