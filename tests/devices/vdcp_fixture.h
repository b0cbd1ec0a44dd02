// vdcp_fixture.h -- a disk-server controller against a python server: the
// VDCP one of vdcp_peer.py on a pseudo-terminal named ttyV0, or the AMP
// one of amp_peer.py on loopback TCP, with the controller's settings for
// it and the idle that drives it.
#pragma once
#include <cstdlib>

#include "core/async.h"
#include "core/strings.h"
#include "devices/vdcp.h"
#include "devices/vtr_fixture.h"

namespace vtr_test {

struct VdcpLine : VtrLine {
    VDCP_PREFS prefs;
    VDCP_DEVICE *ctl = nullptr;

    // The VDCP server started; prefs name its line.
    bool upVdcp(const char *folder)
    {
        script = "../devices/vdcp_peer.py";
        polls = {"cmd 30 05", "cmd 30 06", "cmd 30 08", "cmd 30 10", "cmd B0 05", "cmd B0 06", "cmd B0 10"};
        timePoll = "cmd 30 05";
        if (!up(folder)) return false;
        step = [this] {
            VDCP_IDLE(ctl);
            _CP_ASYNC_TASKS();
        };
        VDCP_INIT_PREFS(&prefs);
        prefs.adr.kind = CLS_ADR_KIND_SERIAL;
        STR_C2P("ttyV0", prefs.adr.serialPort);
        return true;
    }
    // The AMP server started; prefs name its port.
    bool upAmp(const char *folder)
    {
        script = "../devices/amp_peer.py";
        polls = {"cmd 61 20", "cmd 61 0C", "cmd A0 1C"};
        timePoll = "cmd 61 20";
        checksumChars = 0;
        if (!up(folder)) return false;
        step = [this] { VDCP_AMP_IDLE(ctl); };
        VDCP_AMP_INIT_PREFS(&prefs);
        STR_C2P("127.0.0.1", prefs.adr.host);
        prefs.adr.port = int16_t(atoi(path.c_str()));
        return true;
    }
};

}  // namespace vtr_test
