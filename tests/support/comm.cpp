/*
 * comm.cpp -- the communications part of the test support: the layer's
 * reset (see support.h).
 */
#include "comm/client.h"
#include "comm/localchan.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "comm/server.h"
#include "support/support.h"

namespace {
// The layer's call table, filled by the database's remote protocol: each
// test starts with it as the program did.
const bool sKept = [] {
    TEST_KEEP_START(&gCLS_CLIENT_HANDLERS, sizeof gCLS_CLIENT_HANDLERS);
    return true;
}();
// What registered hooks with the core ends before the core is made anew,
// so no old hook number outlives it: servers and clients with their pipes,
// the local channel, the serial layer, then the layer itself with the
// network engine and the name look-ups.
const TEST_RESET_STEP sComm(TEST_LAYER_COMM, [] {
    while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
    while (gCLSC) CLS_CLIENT_KILL(gCLSC);
    CLS_LOCAL_CLOSE();
    _C_KILL(0);
    _CLS_KILL(0);
});
}  // namespace
