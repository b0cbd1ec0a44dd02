// libFuzzer target: files arriving in packets. A peer's bytes are read as
// packets on a pipe whose transport is this buffer, with a file procedure
// that accepts the transfers (or, as the first byte's bit 1 says, refuses
// their end); files land only in a receive folder of the target's own,
// which is emptied after each input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comm/filepkt.h"
#include "comm/packet.h"
#include "comm/pipe.h"
#include "fuzz_pipe.h"

namespace {

std::string sDir;
bool sKeep;

uint32_t file(uintptr_t, uint16_t code, CP_FSSPEC *, uint32_t, uint32_t, CLS_PIPE *, uint32_t, const void *)
{
    return code == CLS_FILE_RECEIVED ? uint32_t(sKeep) : 1u;
}

bool start(void)
{
    if (!CLS_INIT()) return false;
    CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &fuzz::kTransport);
    CLS_PAD_SET_MAX_MESSAGE(1u << 20);
    sDir = fuzz::tempDir("filepkt-fuzz");
    if (sDir.empty()) return false;
    CLS_PAD_SET_RECEIVE_FOLDER(sDir.c_str());
    std::atexit([] {
        _CLS_KILL(0);   // the network thread ends before the program
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    });
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    sKeep = size && (data[0] & 2) == 0;
    fuzz::readPackets(data, size, file, false);
    // What arrived goes before the next input.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(sDir, ec)) std::filesystem::remove_all(e.path(), ec);
    fuzz::drainMessages();
    return 0;
}
