/*
 * mvtcdraw.cpp -- MV_TIMECODE_DRAW (see mvtcdraw.h).
 */
#include "media/mvtcdraw.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/msgqueue.h"
#include "draw/draw.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"

static int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

int32_t MV_TIMECODE_DRAW(MV_TRACK tc, int64_t time, CPGDI *gdi, const CP_RECT &r)
{
    if (!gdi) return fail("No context to draw the time code in", MV_ERR_PARAM, "MV_TIMECODE_DRAW");
    int64_t first = 0;
    // A failure here is passed on as it is, with no second message queued.
    if (int32_t rc = MV_TIMECODE_TRACK_START(tc, &first)) return rc;
    MV_MEDIA md = MV_GET_TRACK_MEDIA(tc);
    MV_TIMECODE_DEF def{};
    // A sample's desc counts from 1, hence the subtraction.
    if (!MV_TIMECODE_DESC_READ(md->descs[md->samples[0].desc - 1u], &def) || md->timeScale <= 0)
        return fail("A time-code definition without frames", MV_ERR_BAD_FILE, "MV_TIMECODE_DRAW");
    const int64_t mediaTime = MV_TRACK_TIME_TO_MEDIA_TIME(tc, time, nullptr);
    if (mediaTime < 0) return fail("No time code at that time", MV_ERR_PARAM, "MV_TIMECODE_DRAW");
    // Media units to the definition's frames, without overflow for any
    // time a file can hold.
    const __int128 units = __int128(mediaTime) * def.timeScale;
    // Whole frames elapsed, rounded down. With media time 2500 at 1000 units a second and a
    // definition of 30000 / 1001, this is 75000000 / 1001000, so frame 74, which is then added to
    // the track's first frame.
    const auto frame = int64_t(units / (__int128(md->timeScale) * def.frameDuration));
    const std::string text = MV_TIMECODE_TEXT(def, first + frame);
    uint8_t p[256];
    // DRW_STRING_BOX gets a length byte followed by the text, so the text is cut at 255 bytes to
    // fit both the byte and p.
    p[0] = uint8_t(std::min<size_t>(text.size(), 255));
    memcpy(p + 1, text.data(), p[0]);
    return DRW_STRING_BOX(gdi, p, r, 1);
}
