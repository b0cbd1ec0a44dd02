/*
 * log.h -- log files.
 *
 * CP_LOG_SETTINGS is the 1024-byte settings record of one log; other
 * preference records (the behaviour record among them) embed it, so its
 * size is a file format. The log module defines its fields.
 */
#pragma once
#include <cstdint>

struct CP_LOG_SETTINGS {
    uint8_t raw[1024];
};
static_assert(sizeof(CP_LOG_SETTINGS) == 1024);
