/*
 * async.h -- the asynchronous layer: delays, timers, intervals, deferred
 * calls and worker threads whose completions run on the main thread.
 */
#pragma once
#include <cstdint>

// Starts the layer: registers the "Async" idle hook.
void _CP_ASYNC_INIT(void);
