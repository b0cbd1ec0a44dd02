// libFuzzer target: resources from outside. The first byte picks the
// reader: a binary item list, a menu, a colour table, a resource source
// file in JSON (as a dialog, item list, string list, colour table, menu or
// menu bar), or a document's resource stream. Nothing crashes or reads past
// the bytes; a menu keeps its items' texts within 255 bytes; a resource
// added to a stream is read back as added.
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "draw/raster.h"
#include "gui/menu.h"
#include "platform/resfile.h"
#include "fuzz_pipe.h"
#include "support/headless_start.h"

namespace {

std::string sDir;
constexpr int16_t kId = 30000;   // beyond the application's own resources

bool start(void)
{
    if (!HEADLESS_GUI_START(KELD_SOURCE_DIR "/resources")) return false;
    sDir = fuzz::tempDir("resources-fuzz");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    });
    return !sDir.empty();
}

void jsonSource(uint8_t which, const uint8_t *data, size_t size)
{
    static const char *const kTypes[] = {"DLOG", "DITL", "STR#", "clut", "MENU", "MBAR"};
    const std::string type = kTypes[which % 6];
    const std::string folder = sDir + "/src";
    std::filesystem::create_directories(folder + "/" + type);
    std::ofstream(folder + "/" + type + "/30000.json", std::ios::binary)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
    CP_RES_LOAD_FOLDER(folder.c_str());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void stream(const uint8_t *data, size_t size)
{
    const std::string path = sDir + "/doc";
    std::ofstream(path, std::ios::binary).put('x');
    if (setxattr(path.c_str(), "user.keld.rsrc", data, size, 0) != 0) return;   // too big for the file system
    PLAT_RESFILE *f = nullptr;
    if (PLAT_RESFILE_OPEN(path, &f) != 0 || !f) return;
    std::vector<uint8_t> out;
    PLAT_RESFILE_GET(f, CP_FOURCC("styl"), 128, out);
    const uint8_t added[3] = {1, 2, 3};
    if (PLAT_RESFILE_ADD(f, CP_FOURCC("fuzz"), 7, nullptr, added, sizeof added) != 0 ||
        PLAT_RESFILE_GET(f, CP_FOURCC("fuzz"), 7, out) != 0 || out != std::vector<uint8_t>(added, added + 3))
        abort();
    PLAT_RESFILE_CLOSE(&f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    if (size < 1 || size > 16384) return 0;
    const uint8_t which = data[0];
    data++;
    size--;
    switch (which % 5) {
    case 0: {
        // An exact-size block, so that ASan sees any read past it.
        void *in = MEM_COPY_MEM(data, uint32_t(size), MEM_F_ALLOC);
        CP_DITL_ITEM *items = MAC_READ_DITL(static_cast<const uint8_t *>(in), in ? uint32_t(size) : 0);
        MEM_DISPOSE_PTR(&items);
        MEM_DISPOSE_PTR(&in);
        break;
    }
    case 1: {
        CP_RES_ADD(CP_FOURCC("MENU"), kId, data, uint32_t(size));
        if (CPMENU *m = CP_MENU_GET(kId, 0)) {
            uint8_t text[256];
            for (int16_t i = 1; i <= CP_MENU_COUNT_ITEMS(m); i++) CP_MENU_GET_ITEM_TEXT(m, i, text);
            CP_MENU_KILL(m);
        }
        break;
    }
    case 2: {
        CP_RES_ADD(CP_FOURCC("clut"), kId, data, uint32_t(size));
        RAS_CTAB *t = RAS_GET_CTABLE(kId);
        RAS_DISPOSE_CTAB(&t);
        break;
    }
    case 3: jsonSource(uint8_t(which / 5), data, size); break;
    default: stream(data, size); break;
    }
    fuzz::drainMessages();
    return 0;
}
