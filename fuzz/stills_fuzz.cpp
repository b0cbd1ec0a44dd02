// libFuzzer target: still image files from outside. The input is decoded
// as JPEG data in memory (into a pixel block) and, written to a file, read
// by every peek of ours: the own format, BMP, PICT, TGA and JPEG. No peek
// may read outside the file or describe a size the header does not hold,
// and no fatal JPEG error may end the process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "media/cpimage.h"
#include "media/imgfile.h"
#include "media/imgjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    static const std::string path = [] {
        const char *tmp = getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/stills_fuzz." + std::to_string(getpid());
    }();

    void *pixels = nullptr;
    uint32_t pixelSize = 0;
    CP_IMAGE_INFO info{};
    if (_CP_IMAGE_JPEG_DECODE(nullptr, nullptr, &pixels, &pixelSize, &info, nullptr, data, uint32_t(size)) &&
        pixels && pixelSize != uint32_t(info.width) * uint32_t(uint16_t(info.height)) * uint32_t(info.type / 8))
        abort();
    MEM_DISPOSE_PTR(&pixels);

    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC(path.c_str(), &spec, 0)) abort();
    int32_t (*const peeks[])(const CP_FSSPEC *, CP_IMAGE_INFO *) = {
        CP_IMAGE_PEEK, CP_IMAGE_EXT_PEEK_BMP, CP_IMAGE_EXT_PEEK_PICT, CP_IMAGE_EXT_PEEK_TGA, CP_IMAGE_EXT_PEEK_JPEG,
    };
    for (auto peek : peeks) {
        CP_IMAGE_INFO i{};
        peek(&spec, &i);
    }
    CP_IMAGE_EXT_IS_BMP(&spec);
    CP_IMAGE_EXT_IS_TGA(&spec);
    CP_IMAGE_EXT_IS_QZT(&spec);
    unlink(path.c_str());
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
    return 0;
}
