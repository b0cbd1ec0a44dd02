/*
 * async.cpp -- the asynchronous layer.
 */
#include "core/async.h"

void _CP_ASYNC_INIT(void)
{
    // The "Async" hook is registered here once the layer has records to serve.
}
