// libFuzzer target: newsroom messages as an NCS sends them. The input is
// text (Windows Latin 1) put on the wire as UCS-2 and handed to an upper-
// port server connection in passes of up to 4 KB, with every option of
// the message set on; the application agrees to everything, so every
// handler runs to its end. The model is emptied after each input.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/core.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "mos/moswire.h"

namespace {

MOS_CONNECTION *sUpper, *sLower;

int32_t agree(const char *, const uint8_t *, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    return MOS_ANSWER_DONE;
}

bool start(void)
{
    if (!_CP_CORE_CREATE()) return false;
    // The real connections without listeners: the text is handed in.
    static const MOS_CLS_MODULE connections = [] {
        MOS_CLS_MODULE m = gcMOS_CLS_MODULE;
        m.init = nullptr;
        return m;
    }();
    gMOS_CLS = &connections;
    if (!MOS_INIT(agree, 0, 0)) return false;
    MOS_SETTINGS &s = gMOS->settings;
    strcpy(s.mosID, "KELD");
    s.loggingOn = 0;
    s.messageID = s.extensions = s.subItems = s.emptyObjIds = 1;
    MOS_SET_MESSAGE_BLOCK(0);
    static const uint8_t kNcs[] = "\x04NCS1";
    if (!_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, kNcs)) return false;
    sUpper = _MOS_CLS_CONNECTION_CREATE(gMOS, kNcs, MOS_CONN_SERVER_UPPER);
    sLower = _MOS_CLS_CONNECTION_CREATE(gMOS, kNcs, MOS_CONN_CLIENT_LOWER);
    if (!sUpper || !sLower) return false;
    sUpper->transport = new MOS_LINK{};
    sLower->transport = new MOS_LINK{};
    sLower->pipeState = MOS_PIPE_CONNECTED;   // mosReqAll finds it
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    std::string wire;
    _MOS_WIRE_ENCODE(reinterpret_cast<const char *>(data), uint32_t(size), wire);
    for (size_t at = 0; at < wire.size(); at += 4096) {
        const uint32_t n = uint32_t(std::min<size_t>(4096, wire.size() - at));
        _MOS_CLS_RECEIVE(sUpper, reinterpret_cast<const uint8_t *>(wire.data() + at), n);
    }
    MOS_LINK *l = _MOS_CLS_LINK(sUpper);
    l->input.clear();
    l->scan = {};
    while (sLower->jobs) _MOS_CLS_CONNECTION_JOB_REMOVE(sLower, sLower->jobs);
    _MOS_RO_DISPOSE_ALL(gMOS);
    return 0;
}
