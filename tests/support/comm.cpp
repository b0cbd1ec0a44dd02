/*
 * comm.cpp -- the communications part of the test support: the layer's
 * reset and its tables of calls into the windows (see support.h).
 */
#include "comm/client.h"
#include "comm/localchan.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "comm/server.h"
#include "comm/xmlparse.h"
#include "support/support.h"

namespace {
// The layer's call tables, filled by the layers above (the database's remote
// protocol, the XML window, the serial menu): each
// test starts with it as the program did.
const bool sKept = [] {
    TEST_KEEP_START(&gCLS_CLIENT_HANDLERS, sizeof gCLS_CLIENT_HANDLERS);
    TEST_KEEP_START(&gXML_VIEW_HANDLERS, sizeof gXML_VIEW_HANDLERS);
    TEST_KEEP_START(&gC_LIST_WATCH, sizeof gC_LIST_WATCH);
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
