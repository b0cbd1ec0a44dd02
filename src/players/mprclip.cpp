/*
 * mprclip.cpp -- clip specifications and files (see mprclip.h).
 */
#include "players/mprclip.h"

#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/fileformat.h"

namespace {

constexpr uint32_t kTrackFileType = 0x7472616B;   // 'trak': a track of an audio CD
// Track 0 is excluded, which also drops names without a usable number, as track starts at 0.
constexpr int32_t kTrackFirst = 1, kTrackLast = 98;
constexpr int32_t kUrlNamed = 0;                  // the address names the file itself
constexpr int32_t kUrlObject = 1;
constexpr uint32_t kUrlMustExist = 3, kUrlMayBeMissing = 1;
constexpr int32_t kTimeSeparators = 1;

// Appends label, time and closing bracket to a length-prefixed text. The label brings its own
// opening bracket, and each append stops at 255 characters so the 256-byte buffer holds.
void addTime(uint8_t *text, const char *label, uint32_t value)
{
    uint8_t part[32], tc[16];
    const SMPTERec t = SMPTE_FROM_WORD(value);
    SMPTE_TIME2STRING(&t, tc, kTimeSeparators);
    STR_C2P(label, part);
    STR_ADD_MAX(text, part, 255);
    STR_ADD_MAX(text, tc, 255);
    STR_C2P("]", part);
    STR_ADD_MAX(text, part, 255);
}

}  // namespace

// Fills the specification in steps: name, track, address, path. The result speaks for the path
// alone, so after a 0 the flags still tell which of the earlier parts are valid.
int32_t MPR_FSPEC_TO_CLIPSPEC(const CP_FSSPEC *file, MPR_CLIPSPEC *clip)
{
    if (!clip) return 0;
    // 1.
    memset(clip, 0, sizeof *clip);
    // The record is already zeroed here, so a null file leaves an empty specification and not old
    // contents.
    if (!file) return 0;
    STR_COPY_MAX(clip->name, file->name, MPR_NAME_MAX);
    clip->flags = MPR_CLIP_F_NAME;
    // 2.
    CP_FSSPEC probe = *file;
    FT_FINFO info{};
    if (FT_GET_FINFO(&probe, nullptr, nullptr, &info, nullptr, nullptr) && info.fdType == kTrackFileType) {
        // One length byte and two characters. A track file named "07 Song" gives "07" and so track
        // 7; "99 Song" is past the last track and stays a plain file.
        uint8_t digits[3];
        STR_LEFT(digits, file->name, 2);
        int32_t track = 0;
        STRING_TO_NUM(digits, &track);
        if (track >= kTrackFirst && track <= kTrackLast) {
            clip->flags |= MPR_CLIP_F_SELECTION;
            clip->timeFlags = MPR_CLIP_T_TRACK;
            clip->cdTrack = uint16_t(track);
        }
    }
    // 3.
    char url[OBJURL_SIZE] = {};
    // A file without an address is no failure; the URL flag just stays clear and the path is tried
    // next.
    if (CP_FS_OBJ_OBJURL_FROM_FSPEC(file, url, kUrlNamed) && url[0]) {
        STR_COPYC(reinterpret_cast<char *>(clip->url), url);
        clip->flags |= MPR_CLIP_F_URL;
    }
    // 4.
    if (FT_FSSpec2PATHNAME(file, clip->path) != 0 || !clip->path[0]) return 0;
    clip->flags |= MPR_CLIP_F_PATH;
    return 1;
}

// Tries the object address first and falls back to the stored path. The name flag is required for
// both ways.
int32_t MPR_CLIPSPEC_TO_FSPEC(const MPR_CLIPSPEC *clip, CP_FSSPEC *file, int32_t mustExist)
{
    if (!clip || !file) return 0;
    // 1.
    if (!(clip->flags & MPR_CLIP_F_NAME)) return 0;
    // 2.
    if (clip->flags & MPR_CLIP_F_URL) {
        char url[OBJURL_SIZE];
        memcpy(url, clip->url, sizeof url);
        // The stored address may fill its whole field, so the copy is terminated by force before
        // it is used as a C string.
        url[sizeof url - 1] = 0;
        if (CP_FS_OBJ_OBJURL_TO_FSPEC(url, file, mustExist ? kUrlMustExist : kUrlMayBeMissing, kUrlObject)) return 1;
    }
    // 3.
    if (clip->path[0] && FT_PATHNAME2FSSpec(clip->path, file, 0)) STR_COPY_MAX(file->name, clip->name, 255);
    // 4.
    return mustExist ? (FT_FILE_EXISTS(file) ? 1 : 0) : 1;
}

void MPR_CLIPSPEC_TO_TEXT(const MPR_CLIPSPEC *clip, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    if (!clip) return;
    if (clip->flags & (MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL)) STR_COPY_MAX(text, clip->name, MPR_NAME_MAX);
    else STR_C2P("No Name", text);
    // Without a valid in point neither the duration nor the out point is shown, even if the out
    // point is valid.
    if (!(clip->timeFlags & MPR_CLIP_T_IN)) return;
    const bool outValid = (clip->timeFlags & MPR_CLIP_T_OUT) != 0;
    if (outValid) {
        // The duration is taken in frames: in at frame 100 and out at frame 350 gives 250. An out
        // point at or before the in point gives 0, as the unsigned difference would wrap.
        const SMPTERec in = SMPTE_FROM_WORD(clip->inPoint), out = SMPTE_FROM_WORD(clip->outPoint);
        const uint32_t a = SMPTE_TIME2FRAMES(&in), b = SMPTE_TIME2FRAMES(&out);
        addTime(text, "  [DUR ", SMPTE_FRAMES2TIME(b > a ? b - a : 0));
    }
    // A zero time is left out even when its flag is set, so a clip starting at 0 shows only DUR
    // and TCOUT.
    if (clip->inPoint) addTime(text, "[TCIN ", clip->inPoint);
    if (outValid && clip->outPoint) addTime(text, "[TCOUT ", clip->outPoint);
}

bool MPR_DEV_CAN_DO_THIS_FILE(const CP_FSSPEC *file, uint32_t format, uint32_t device)
{
    const MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, device, 0);
    if (!d || !(d->description.capabilities & MPR_CAP_FILES)) return false;
    // A given file overrides the format argument by its detected format.
    if (file) format = DEF_FILEFORMATS_DETECT(file, nullptr);
    // Zero entries are skipped, so an unrecognised format of 0 cannot match an empty slot.
    for (uint32_t f : d->description.formats)
        if (f && f == format) return true;
    return false;
}

// Converts the numeric words between native and big-endian order in place; the strings are bytes
// and keep their order.
void MPR_CLIPSPEC_SWIXEL(MPR_CLIPSPEC *c)
{
    if (!c) return;
    c->flags = CORE_BE(c->flags);
    c->material[0] = CORE_BE(c->material[0]);
    c->material[1] = CORE_BE(c->material[1]);
    c->timeFlags = CORE_BE(c->timeFlags);
    c->inPoint = CORE_BE(c->inPoint);
    c->outPoint = CORE_BE(c->outPoint);
    c->cdTrack = CORE_BE(c->cdTrack);
}

/* ---- data blocks ---- */

namespace {
std::vector<void *> sBlocks;   // by handle - 1
constexpr const char *kBlockLocation = "KELD MATSPEC";
}  // namespace

// Keeps a private copy and returns its handle, 0 on failure. Freed slots are reused first: with
// handles 1 to 3 in use and 2 disposed, the next call returns 2 again.
uint32_t KELD_MATERIAL_DATA_NEW(const void *data, uint32_t size)
{
    if (!data || !size) return 0;
    void *copy = MEM_COPY_MEM(data, size, MEM_F_ALLOC);
    if (!copy) {
        CP_CORE_ERRORC("Out of memory for a material's data", -108, kBlockLocation);
        return 0;
    }
    for (size_t i = 0; i < sBlocks.size(); i++) {
        if (sBlocks[i]) continue;
        sBlocks[i] = copy;
        return uint32_t(i + 1);
    }
    sBlocks.push_back(copy);
    return uint32_t(sBlocks.size());
}

// Returns the stored block itself, not a copy; the pointer ends with the handle's disposal. An
// unknown handle gives null and size 0.
void *KELD_MATERIAL_DATA_GET(uint32_t handle, uint32_t *size)
{
    void *p = handle && handle <= sBlocks.size() ? sBlocks[handle - 1] : nullptr;
    if (size) *size = p ? MEM_GET_SIZE_PTR(p) : 0;
    return p;
}

// The slot stays in the vector so that the other handles keep their meaning. Zeroing the caller's
// handle makes a second call harmless.
void KELD_MATERIAL_DATA_DISPOSE(uint32_t *handle)
{
    if (!handle) return;
    if (*handle && *handle <= sBlocks.size()) MEM_DISPOSE_PTR(&sBlocks[*handle - 1]);
    *handle = 0;
}

