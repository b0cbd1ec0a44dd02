// libFuzzer target: settings files from outside. The first byte picks the
// file (appearance, behaviour, desktop layouts, list layouts, hot list, slot
// presets, log index), the rest is its content in a settings folder of its
// own. Every reader keeps what reads well and never crashes; what it reads
// and writes back reads the same again, without a second complaint.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/filepicker.h"
#include "controls/timepanes.h"
#include "core/apbe.h"
#include "core/log.h"
#include "core/message.h"
#include "core/shell.h"
#include "gui/windmemory.h"
#include "fuzz_pipe.h"
#include "support/headless_start.h"

namespace {

// The settings options hold a pointer into this string's buffer, so it must not change once
// start() has set it.
std::string sDir;

bool start(void)
{
    if (!HEADLESS_GUI_START(KELD_SOURCE_DIR "/resources")) return false;
    sDir = fuzz::tempDir("settings-fuzz");
    gSHELL_OPTIONS.settingsDir = sDir.c_str();
    // The error code overload keeps a failed removal from throwing while the program exits.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    });
    return !sDir.empty();
}

void put(const char *name, const uint8_t *data, size_t size)
{
    std::ofstream(sDir + "/" + name, std::ios::binary).write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

void clear(void)
{
    std::error_code ec;
    // Only the contents go; the folder itself stays, since the next input is written into it.
    for (const auto &e : std::filesystem::directory_iterator(sDir, ec)) std::filesystem::remove_all(e.path(), ec);
}

void appearanceAndBehaviour(void)
{
    CP_APBE_APPE a, a2;
    CP_APBE_BEHA b, b2;
    CP_APBE_APPE_DEFAULT(&a);
    CP_APBE_BEHA_DEFAULT(&b);
    // Copied before the first read, so both reads start from the same defaults and a field that no
    // file sets compares equal.
    a2 = a;
    b2 = b;
    CP_APBE_READ(&a, &b);
    if (a.look < 1 || a.look > 6 || b.nullCountdown > 100 || b.idleSpeed > 100) abort();
    for (const auto &n : a.fontName)
        if (n[0] > 63) abort();
    // The first read may complain about the input. Those messages are dropped here, so that any
    // found below come from the store or the second read.
    fuzz::drainMessages();
    CP_APBE_STORE(&a, &b);
    CP_APBE_READ(&a2, &b2);
    if (fuzz::drainMessages() || memcmp(&a, &a2, sizeof a) != 0 || memcmp(b.errorLog.name, b2.errorLog.name, 33) != 0 ||
        b.idleSpeed != b2.idleSpeed || b.nullCountdown != b2.nullCountdown || b.smpteFormat != b2.smpteFormat)
        abort();
}

void layouts(void)
{
    _CP_WIND_MEMORY_INIT();
    // Kept in locals because the second init sets the global counts anew.
    const uint16_t posi = gNUMAUTOPOSI, rovi = gNUMAUTOROVI;
    fuzz::drainMessages();
    _CP_WIND_MEMORY_WRITE_ALL();
    _CP_WIND_MEMORY_INIT();
    if (fuzz::drainMessages() || gNUMAUTOPOSI != posi || gNUMAUTOROVI != rovi) abort();
    _CP_WIND_MEMORY_WRITE_ALL();
}

// Parses, builds and parses again, straight from memory without a file. With no entries the build
// must still return a block, and the compare is skipped because entries may then be null.
void logIndex(const uint8_t *data, size_t size)
{
    CP_LOG_INDEX_ENTRY *entries = nullptr;
    const uint32_t n = _CP_LOG_INDEX_PARSE(data, size, &entries);
    size_t built = 0;
    uint8_t *bytes = _CP_LOG_INDEX_BUILD(entries, n, &built);
    CP_LOG_INDEX_ENTRY *again = nullptr;
    if (!bytes || _CP_LOG_INDEX_PARSE(bytes, built, &again) != n ||
        (n && memcmp(entries, again, n * sizeof *entries) != 0))
        abort();
    MEM_DISPOSE_PTR(&entries);
    MEM_DISPOSE_PTR(&again);
    MEM_DISPOSE_PTR(&bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    if (size < 1 || size > 65536) return 0;
    // A first byte of 9 gives 9 % 7 = 2, the desktop layouts. An input of one byte leaves size 0,
    // so an empty file is read too.
    const uint8_t which = data[0] % 7;
    data++;
    size--;
    switch (which) {
    case 0: put("Appearance", data, size); appearanceAndBehaviour(); break;
    case 1: put("Behavior", data, size); appearanceAndBehaviour(); break;
    case 2: put("Desktop Layout", data, size); layouts(); break;
    case 3: put("Listview Layouts 2", data, size); layouts(); break;
    case 4: {
        uint8_t *records = nullptr;
        put("File Picker Hot List", data, size);
        const uint32_t n = _CP_FP_HOTLIST_READ(&records);
        // The block must hold exactly the reported number of records; a null result passes
        // whatever the count.
        if (records && MEM_GET_SIZE_PTR(records) != n * CP_FP_HOTLIST_RECORD) abort();
        MEM_DISPOSE_PTR(&records);
        break;
    }
    case 5: {
        put("Time Slot Presets", data, size);
        // Forgotten before the call so that presets kept from an earlier input don't stand in for
        // this file, and again afterwards so that none stay behind.
        _CP_STDPANE_SLOT_PRESETS_FORGET();
        uint32_t n = 0;
        _CP_STDPANE_SLOT_PRESETS(&n);
        _CP_STDPANE_SLOT_PRESETS_FORGET();
        break;
    }
    default: logIndex(data, size); break;
    }
    fuzz::drainMessages();
    // A file left here would be read along with the next input's, as the appearance and layout
    // cases each serve two files.
    clear();
    return 0;
}
