/*
 * comdirftype.cpp -- the directory server's file-type detection.
 *
 * The image library and the sound layer's file information are not built
 * yet: until they land, the image format number and the sound file kind
 * come from the file's first bytes here (the formats those libraries read
 * that carry a signature).
 */
#include "engine/comdirftype.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/fsobj.h"
#include "core/types.h"
#include "media/fileformat.h"

namespace {

// Finds a four-character type for an existing file. DIR_SERVER_FTYPE_GET asks the media layer
// first, then walks sHooks in order of registration and takes the first answer that is not 0. The
// two built-in hooks read the first bytes of the file, turn a known signature into a number and
// map it to a type through the public tables. sHooks has no lock, and a hook must not register or
// unregister hooks while the walk runs, since that would invalidate the loop's iterators.
std::vector<DIR_SERVER_FTYPE_HOOK> sHooks;

struct Head {
    uint8_t bytes[12]{};
    size_t count = 0;
    bool is(size_t at, const char *text) const
    {
        // The count check keeps a short file from matching on bytes that were never read. strlen
        // ends at a zero byte, so a signature that contains one cannot be passed here whole.
        const size_t n = strlen(text);
        return count >= at + n && memcmp(bytes + at, text, n) == 0;
    }
};

Head headOf(const CP_FSSPEC *file)
{
    Head h;
    std::string path;
    // A file without a path or one that cannot be opened gives a count of 0, which no signature
    // test accepts, so the hooks answer 0 for it.
    if (FT_SPEC_TO_PATH(file, path)) return h;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        h.count = fread(h.bytes, 1, sizeof h.bytes, f);
        fclose(f);
    }
    return h;
}

// The image library's format numbers of the signed formats.
enum : uint32_t { kImgPsd = 4, kImgBmp = 5, kImgGif = 6, kImgJpeg = 8, kImgSgi = 17, kImgTiff = 18, kImgPng = 20 };
uint32_t imageFormat(const CP_FSSPEC *file)
{
    const Head h = headOf(file);
    if (h.is(0, "\xFF\xD8\xFF")) return kImgJpeg;
    if (h.is(0, "\x89PNG\r\n\x1A\n")) return kImgPng;
    if (h.is(0, "GIF87a") || h.is(0, "GIF89a")) return kImgGif;
    if (h.is(0, "BM")) return kImgBmp;
    // Bytes 2 and 3 are 2A 00 after "II" and 00 2A after "MM"; the OR gives 2A for both orders,
    // while 2A 01 would give 2B and is turned down.
    if (h.is(0, "II*") || h.is(0, "MM")) return h.count >= 4 && (h.bytes[2] | h.bytes[3]) == 0x2A ? uint32_t(kImgTiff) : 0u;
    if (h.is(0, "8BPS")) return kImgPsd;
    if (h.count >= 2 && h.bytes[0] == 0x01 && h.bytes[1] == 0xDA) return kImgSgi;
    return 0;
}

// The sound layer's file kinds of the signed formats.
enum : uint32_t { kSndAiff = 1, kSndWave = 3 };
uint32_t soundKind(const CP_FSSPEC *file)
{
    const Head h = headOf(file);
    if (h.is(0, "FORM") && (h.is(8, "AIFF") || h.is(8, "AIFC"))) return kSndAiff;
    if (h.is(0, "RIFF") && h.is(8, "WAVE")) return kSndWave;
    return 0;
}

uint32_t imageHook(const CP_FSSPEC *file) { return DIR_SERVER_FTYPE_OF_IMAGE_FORMAT(imageFormat(file)); }
uint32_t soundHook(const CP_FSSPEC *file) { return DIR_SERVER_FTYPE_OF_SOUND_KIND(soundKind(file)); }

}  // namespace

uint32_t DIR_SERVER_FTYPE_OF_IMAGE_FORMAT(uint32_t format)
{
    static const struct {
        uint32_t format, type;
    } kTable[] = {
        {3, CP_FOURCC("PICT")},  {15, CP_FOURCC("PICT")}, {4, CP_FOURCC("8BIM")},  {14, CP_FOURCC("8BIM")},
        {5, CP_FOURCC("wBMP")},  {12, CP_FOURCC("wBMP")}, {6, CP_FOURCC("aGIF")},  {7, CP_FOURCC("TPIC")},
        {16, CP_FOURCC("TPIC")}, {8, CP_FOURCC("JPEG")},  {13, CP_FOURCC("JPEG")}, {11, CP_FOURCC("qtif")},
        {17, CP_FOURCC(".SGI")}, {18, CP_FOURCC("TIFF")}, {19, CP_FOURCC("MPnt")}, {20, CP_FOURCC("PNGf")},
    };
    for (const auto &r : kTable)
        if (r.format == format) return r.type;
    return 0;
}

uint32_t DIR_SERVER_FTYPE_OF_SOUND_KIND(uint32_t kind)
{
    static const uint32_t kTypes[] = {CP_FOURCC("AIFF"), CP_FOURCC("sfil"), CP_FOURCC("WAVE"), CP_FOURCC("Sd2f")};
    // The kinds start at 1 and the array at 0: kind 3 reads index 2, 'WAVE'. Testing for 1 first
    // keeps kind 0 from wrapping to a huge index.
    return kind >= 1 && kind <= 4 ? kTypes[kind - 1] : 0;
}

int32_t DIR_SERVER_FTYPE_REGISTER(DIR_SERVER_FTYPE_HOOK hook)
{
    // A second registration of the same hook returns 0 and leaves the order as it was, so calling
    // the init twice adds nothing.
    if (!hook || std::find(sHooks.begin(), sHooks.end(), hook) != sHooks.end()) return 0;
    sHooks.push_back(hook);
    return 1;
}

void DIR_SERVER_FTYPE_UNREGISTER(DIR_SERVER_FTYPE_HOOK hook)
{
    sHooks.erase(std::remove(sHooks.begin(), sHooks.end(), hook), sHooks.end());
}

void DIR_SERVER_FTYPE_INIT(void)
{
    DIR_SERVER_FTYPE_REGISTER(imageHook);
    DIR_SERVER_FTYPE_REGISTER(soundHook);
}

void DIR_SERVER_FTYPE_KILL(void) { sHooks.clear(); }

uint32_t DIR_SERVER_FTYPE_GET(const CP_FSSPEC *file)
{
    if (!file || !CP_FS_OBJ_EXISTS(file)) return 0;
    const uint32_t media = DEF_FILEFORMATS_DETECT(file, nullptr);
    if (media != DEF_FILEFORMAT_UNKNOWN) return media;
    for (DIR_SERVER_FTYPE_HOOK hook : sHooks)
        if (const uint32_t t = hook(file)) return t;
    return DIR_SERVER_FTYPE_UNKNOWN;
}
