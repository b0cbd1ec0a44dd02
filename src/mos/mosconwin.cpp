/*
 * mosconwin.cpp -- the connections window (mosconwin.h).
 */
#include "mos/mosconwin.h"

#include "mos/moscls.h"
#include "mos/mosdrv.h"

namespace {

// Turns one connection's record and the driver's log settings into the text of a single table
// cell; the order of these status texts must follow the MOS_PIPE_* values 0 to 4, which index
// them.
const char *const kStatus[] = {"Not connected", "Connecting...", "Connection failed", "Suspended", "Connected"};

}   // namespace

std::string _MOS_CLS_WIND_CELL(const MOS_DRIVER *d, const MOS_CONNECTION *c, uint32_t column)
{
    const bool server = c->kind == MOS_CONN_SERVER_LOWER || c->kind == MOS_CONN_SERVER_UPPER;
    switch (column) {
    case 0:
        // A server connection has no NCS ID until its first message names one; a client without an
        // ID gives an empty cell.
        if (!c->ncsID[0] && server) return "Waiting for info...";
        return std::string(reinterpret_cast<const char *>(c->ncsID + 1), c->ncsID[0]);
    case 1: return c->kind == MOS_CONN_CLIENT_LOWER || c->kind == MOS_CONN_SERVER_LOWER ? "Lower" : "Upper";
    case 2: return server ? "Server" : "Client";
    case 3: return c->pipeState <= MOS_PIPE_CONNECTED ? kStatus[c->pipeState] : "Unknown";
    case 4: {
        if (!d->settings.loggingOn) return "n/a";
        const MOS_LINK *l = _MOS_CLS_LINK(c);
        // This name is empty until the connection has its own log file.
        if (d->settings.logPerConnection && l) return l->logName;
        return std::string(reinterpret_cast<const char *>(d->settings.logFile.name + 1), d->settings.logFile.name[0]);
    }
    default: return "";
    }
}

int32_t _MOS_CLS_WIND_OPEN(MOS_DRIVER *) { return 0; }
void _MOS_CLS_WIND_CLOSE(MOS_DRIVER *) {}
void _MOS_CLS_WIND_UPDATE(MOS_DRIVER *) {}
