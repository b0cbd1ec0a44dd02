/*
 * bamtrig.cpp -- the drop targets (see bamtrig.h).
 */
#include "app/bamtrig.h"

#include <cstring>

#include "core/types.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {
constexpr uint32_t kData = CP_FOURCC("DATA");
}  // namespace

int32_t KELD_UTIL_DEST_IS_DROPTARGET(NTM_CURS *c, uint32_t i)
{
    uint8_t head[8] = {};
    if (!c || NTM_CURS_FIELD_GET(c, 0, kData, i, head, sizeof head) != 1) return 0;
    uint16_t kind;
    uint32_t flags;
    memcpy(&kind, head, sizeof kind);
    memcpy(&flags, head + 4, sizeof flags);
    return kind == KELD_UTIL_DEST_KIND_DROPTARGET && !(flags & KELD_UTIL_DEST_F_NOT_TARGET) ? 1 : 0;
}
