/*
 * comids.h -- the ids of the bases the content modules read, named once
 * for the content client and the content engine above it.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

constexpr uint32_t KELD_COM_BASE_ID = CP_FOURCC("KLDC");   // the content base
constexpr uint32_t KELD_EVM_BASE_ID = CP_FOURCC("KLDE");   // the event manager's base
