// libFuzzer target: the movie reader and the atom-container reader on
// outside bytes. A movie that opens is walked through its edits and
// samples; a container that reads must flatten and read back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/mvfile.h"
#include "media/qtatom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool entered = MV_ENTER_MOVIES() == 0;
    if (!entered || size > (1u << 20)) return 0;
    const std::vector<uint8_t> in(data, data + size);   // exact size: ASan sees any read past it

    MV_MOVIE m = nullptr;
    const int32_t rc = MV_NEW_MOVIE_FROM_MEMORY(in.data(), in.size(), &m);
    if ((rc == 0) != (m != nullptr)) abort();
    if (m) {
        for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(m); i++) {
            MV_TRACK t = MV_GET_MOVIE_INDTRACK(m, i);
            const int64_t d = MV_GET_TRACK_DURATION(t);
            for (int64_t at : {int64_t(0), d / 2, d - 1}) {
                const int64_t mt = MV_TRACK_TIME_TO_MEDIA_TIME(t, at, nullptr);
                MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
                std::vector<uint8_t> b;
                if (mt >= 0 && md) MV_GET_MEDIA_SAMPLE2(md, mt, &b, nullptr, nullptr, nullptr);
            }
        }
        MV_DISPOSE_MOVIE(m);
    }

    MV_ATOM_CONTAINER c = nullptr;
    if (MV_ATOM_CONTAINER_FROM_BYTES(in.data(), in.size(), &c) == 0) {
        std::vector<uint8_t> flat, again;
        MV_ATOM_CONTAINER back = nullptr;
        if (MV_ATOM_CONTAINER_FLATTEN(c, &flat) != 0 || MV_ATOM_CONTAINER_FROM_BYTES(flat.data(), flat.size(), &back) != 0 ||
            MV_ATOM_CONTAINER_FLATTEN(back, &again) != 0 || again != flat)
            abort();
        MV_ATOM_CONTAINER_DISPOSE(back);
    }
    MV_ATOM_CONTAINER_DISPOSE(c);
    return 0;
}
