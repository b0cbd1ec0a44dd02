/*
 * qtconv.cpp -- QT_MOVIE_CONVERT_CONFIG (qtconv.h).
 */
#include "media/qtconv.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "core/apbe.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "media/movie.h"
#include "media/mverr.h"
#include "media/mvcomp.h"
#include "media/mvexport.h"
#include "media/qtatom.h"
#include "media/qtutil.h"

namespace {
constexpr uint32_t kSpit = MV_FOUR("spit");
// The lookup compares the format field, not the array position, so rows may stand in any order and
// indexes may be skipped. Index 12 has no row and falls through to the 'MooV' 'appl' pair below,
// as 0 or 14 would.
const struct {
    int32_t format;
    uint32_t subtype, manufacturer;
} kFormats[] = {
    {2, MV_FOUR("AIFF"), MV_FOUR("soun")},  {3, MV_FOUR("WAVE"), MV_FOUR("soun")},
    {4, MV_FOUR("dvc!"), MV_FOUR("appl")},  {5, MV_FOUR("mpg4"), MV_FOUR("appl")},
    {6, MV_FOUR("VfW "), MV_FOUR("appl")},  {7, MV_FOUR("MPEG"), MV_FOUR("MPRt")},
    {8, MV_FOUR("ASF_"), MV_FOUR("TELE")},  {9, MV_FOUR("MPG "), MV_FOUR("Roxi")},
    {10, MV_FOUR("MPEG"), 0},               {11, MV_FOUR("3gpp"), MV_FOUR("appl")},
    {QT_CONVERT_HINTED_MOVIE, MV_FOUR("MooV"), MV_FOUR("hint")},
};
constexpr uint32_t kOtherSubtype = MV_FOUR("MooV"), kOtherManufacturer = MV_FOUR("appl");

constexpr int16_t kVolume = 0x100;
constexpr int32_t kSoundScale = 600, kVideoScale = 25;
constexpr int32_t kScratchWidth = 720, kScratchHeight = 576;

// The scratch movie's tracks: each kind asked for, empty.
int32_t addTrack(MV_MOVIE m, uint32_t kind, int32_t width, int32_t height, int32_t scale)
{
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    // Track dimensions go in as 16.16 fixed point, hence the shifts: 720 becomes 720 * 65536 =
    // 47185920. The sound track passes 0 for both.
    int32_t rc = MV_NEW_MOVIE_TRACK(m, width << 16, height << 16, kVolume, &t);
    if (!rc) rc = MV_NEW_TRACK_MEDIA(t, kind, scale, nullptr, &md);
    return rc;
}

int32_t exportDialog(const MV_COMPONENT *c, MV_MOVIE m, std::vector<uint8_t> *settings)
{
    if (gQT_CONVERT_HANDLERS.exportDialog) return gQT_CONVERT_HANDLERS.exportDialog(c, m, settings);
    CP_CORE_ERRORC("[QT] export dialog could not be shown", MV_ERR_PARAM, "Export Settings");
    return MV_ERR_PARAM;
}
}  // namespace

QT_CONVERT_HANDLERS gQT_CONVERT_HANDLERS = {nullptr};

const MV_COMPONENT *_QT_MOVIE_CONVERT_OPEN_COMPONENT(int32_t format, uint32_t *subtype)
{
    // The fallback pair is loaded first and a matching row overwrites it, so an unknown format
    // still leads to an open attempt rather than an error here.
    uint32_t sub = kOtherSubtype, manufacturer = kOtherManufacturer;
    for (const auto &f : kFormats)
        if (f.format == format) {
            sub = f.subtype;
            manufacturer = f.manufacturer;
        }
    if (subtype) *subtype = sub;
    return QT_COMP_OPEN_EXT(kSpit, sub, manufacturer, 0, 0);
}

int32_t QT_MOVIE_CONVERT_CONFIG(int32_t format, int32_t sound, int32_t video, uint8_t *settings, uint16_t *length,
                                uint32_t capacity)
{
    uint32_t subtype = 0;
    const MV_COMPONENT *c = _QT_MOVIE_CONVERT_OPEN_COMPONENT(format, &subtype);
    if (!c) {
        CP_CORE_ERRORC("[QT] QT_MOVIE_CONVERT_CONFIG: no exporter for the format", format, nullptr);
        return 0;
    }
    CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // The earlier state is remembered so that a caller who had already turned the shortcuts off
    // finds them still off afterwards. From here on there must be no early return, since the
    // restore and the movie's disposal stand at the end.
    const bool wereOn = b && !(b->keyFlags & QT_CONVERT_SHORTCUTS_OFF);
    if (b) b->keyFlags |= QT_CONVERT_SHORTCUTS_OFF;

    MV_MOVIE m = nullptr;
    int32_t rc = MV_NEW_MOVIE(&m);
    if (!rc && sound) rc = addTrack(m, MV_SOUND_TYPE, 0, 0, kSoundScale);
    if (!rc && video) rc = addTrack(m, MV_VIDEO_TYPE, kScratchWidth, kScratchHeight, kVideoScale);
    std::vector<uint8_t> block;
    // The caller's block wins; without one the exporter's stored settings are asked for by
    // subtype. That answer is not checked, so the dialog may start with an empty block.
    if (settings && length && *length) block.assign(settings, settings + *length);
    else MV_MOVIE_EXPORT_GET_SETTINGS(subtype, &block);
    int32_t result = 0;
    if (rc) {
        CP_CORE_ERRORC("[QT] QT_MOVIE_CONVERT_CONFIG: no scratch movie", rc, nullptr);
    } else if ((rc = exportDialog(c, m, &block)) >= 0) {
        // A negative answer does not get this far, so for the hinted format a cancelled dialog (0)
        // counts as confirmed, but one that failed to show does not.
        result = rc == 1 || format == QT_CONVERT_HINTED_MOVIE ? 1 : 0;
        if (result && settings && length) {
            *length = 0;
            // The length is 16 bits wide, so a 70000-byte block is refused even with a capacity of
            // 100000. The function then still returns 1 with *length at 0, and settings keeps its
            // old bytes.
            if (block.size() <= capacity && block.size() <= UINT16_MAX) {
                memcpy(settings, block.data(), block.size());
                *length = uint16_t(block.size());
            }
        }
    }
    MV_DISPOSE_MOVIE(m);
    if (b && wereOn) b->keyFlags &= ~QT_CONVERT_SHORTCUTS_OFF;
    return result;
}
