/*
 * fileformat.cpp -- DEF_FILEFORMATS_: the table, detection, conforming.
 *
 * Detection never reads a file whose extension or type is in the table:
 * a file named with a wrong extension is taken for that extension's
 * format. Our file layer answers '????' for a file without a stored type
 * (or the type its extension maps to); '????' and 0 count as no type, so
 * an untyped file is never taken for the one row whose type is '????'.
 */
#include "media/fileformat.h"

#include <cstring>
#include <string>

#include "core/files.h"
#include "core/fsfile.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/mverr.h"
#include "platform/fsys.h"

namespace {
constexpr uint32_t kZazu = CP_FOURCC("ZAZU"), kKeld = CP_FOURCC("KeLd"), k8bim = CP_FOURCC("8BIM");
constexpr uint32_t kMoov = CP_FOURCC("MooV"), kDv = CP_FOURCC("dvc!"), kAiff = CP_FOURCC("AIFF");
constexpr uint32_t kWave = CP_FOURCC("WAVE"), kMpg = CP_FOURCC("mpg "), kMp4 = CP_FOURCC("mp4 ");
constexpr uint32_t kUnknown = DEF_FILEFORMAT_UNKNOWN, kBlank = CP_FOURCC("    ");

// The first eleven rows are the choice dialog's.
const DEF_FILEFORMAT kFormats[] = {
    {"DV", kDv, kDv, kZazu, "dv", 1},
    {"QuickTime Movie", kMoov, kMoov, kZazu, "mov", 1},
    {"QuickTime Wrapped", 0xFF000000u, kMoov, kZazu, "mov", 1},
    {"DV Wrapped + dual Mono", 0xFF000002u, kMoov, kZazu, "mov", 1},
    {"DV Wrapped + Stereo", 0xFF000012u, kMoov, kZazu, "mov", 1},
    {"Omneon", 0xFF000022u, kMoov, kZazu, "mov", 1},
    {"Omneon DV Embedded Audio", 0xFF000020u, kMoov, kZazu, "mov", 1},
    {"Omneon MPEG", 0xFF001022u, kMoov, kZazu, "mov", 1},
    {"QuickTime Wrapped (media)", 0xFF000040u, kMoov, kZazu, "mov", 1},
    {"DV Wrapped + dual Mono (media)", 0xFF000042u, kMoov, kZazu, "mov", 1},
    {"DV Wrapped + Stereo (media)", 0xFF000052u, kMoov, kZazu, "mov", 1},
    {"DV", kDv, kDv, kZazu, "dif", 0},
    {"Level File", CP_FOURCC("LEVL"), CP_FOURCC("levl"), kKeld, "lvl", 0},
    {"MP3 Audio", CP_FOURCC("MP3f"), CP_FOURCC("Mp3 "), kZazu, "mp3", 0},
    {"AIFF Audio", kAiff, kAiff, kZazu, "aif", 0},
    {"AIFF Audio", kAiff, kAiff, kZazu, "aiff", 0},
    {"AIFF Audio Compressed", kAiff, CP_FOURCC("AIFC"), kZazu, "aiff", 0},
    {"WAVE Audio", kWave, kWave, kZazu, "wav", 0},
    {"WAVE Audio", kWave, CP_FOURCC(".WAV"), kZazu, "wav", 0},
    {"Sound File", CP_FOURCC("sfil"), CP_FOURCC("sfil"), kZazu, "snd", 0},
    {"AVI", CP_FOURCC("mavi"), CP_FOURCC("VfW "), kZazu, "avi", 0},
    {"QuickTime Movie", kMoov, kMoov, kZazu, "mov", 0},
    {"Leitch Server DV", CP_FOURCC("ldv1"), CP_FOURCC("ldv1"), kKeld, "ldv", 0},
    {"3GP", CP_FOURCC("3gpp"), CP_FOURCC("3gpp"), kZazu, "3gp", 0},
    {"Real Media", CP_FOURCC("reme"), CP_FOURCC("reme"), kZazu, "rm", 0},
    {"Windows Media", CP_FOURCC("wime"), CP_FOURCC("wime"), kZazu, "wmv", 0},
    {"MXF", CP_FOURCC("Mxf "), CP_FOURCC("Mxf "), kZazu, "mxf", 0},
    {"MPEG Video Stream", CP_FOURCC("mpv "), CP_FOURCC("MPV "), kZazu, "mpv", 0},
    {"MPEG Audio Stream", CP_FOURCC("mpa "), CP_FOURCC("MPA "), kZazu, "mpa", 0},
    {"MPEG Program Stream", kMpg, CP_FOURCC("MPEG"), kZazu, "mpg", 0},
    {"MPEG Program Stream", kMpg, CP_FOURCC("MPEG"), kZazu, "m2p", 0},
    {"MPEG Program Stream", kMpg, CP_FOURCC("MPEG"), kZazu, "m2v", 0},
    {"MPEG DVD", CP_FOURCC("vob "), CP_FOURCC("VOB "), kZazu, "vob", 0},
    {"MPEG4", kMp4, CP_FOURCC("MP4 "), kZazu, "mp4", 0},
    {"MPEG4", kMp4, CP_FOURCC("MP4 "), kZazu, "m4v", 0},
    {"MPEG4 Audio", CP_FOURCC("m4a "), CP_FOURCC("M4A "), kZazu, "m4a", 0},
    {"Text File", CP_FOURCC("PTXT"), CP_FOURCC("TEXT"), kKeld, "txt", 0},
    {"Wire Stream", CP_FOURCC("WIRE"), CP_FOURCC("WIRE"), kKeld, "txt", 0},
    {"KELD Graphics Sequence", CP_FOURCC("KGGS"), CP_FOURCC("TEXT"), kKeld, "kgs", 0},
    {"Prompter Script", CP_FOURCC("PRMP"), CP_FOURCC("TEXT"), kKeld, "ptxt", 0},
    {"Prompter Script", CP_FOURCC("PRMP"), CP_FOURCC("TEXT"), kKeld, "prom", 0},
    {"JPEG Image", CP_FOURCC("JPEG"), CP_FOURCC("JPEG"), kZazu, "jpg", 0},
    {"Mac Picture", CP_FOURCC("PICT"), CP_FOURCC("PICT"), kZazu, "pic", 0},
    {"Mac Picture", CP_FOURCC("PICT"), CP_FOURCC("PICT"), kZazu, "pict", 0},
    {"Targa", CP_FOURCC("TPIC"), CP_FOURCC("TPIC"), kZazu, "tga", 0},
    {"TIFF", CP_FOURCC("TIFF"), CP_FOURCC("TIFF"), kZazu, "tif", 0},
    {"TIFF", CP_FOURCC("TIFF"), CP_FOURCC("TIFF"), kZazu, "tiff", 0},
    {"BMP", CP_FOURCC("wBMP"), CP_FOURCC("BMPf"), kZazu, "bmp", 0},
    {"Photoshop", k8bim, CP_FOURCC("8BPS"), k8bim, "psd", 0},
    {"GIF", CP_FOURCC("aGIF"), CP_FOURCC("GIFf"), k8bim, "gif", 0},
    {"EPS", CP_FOURCC("EPS "), CP_FOURCC("EPS "), k8bim, "eps", 0},
    {"QT Image", CP_FOURCC("qtif"), CP_FOURCC("qtif"), kZazu, "qtif", 0},
    {"SGI", CP_FOURCC(".SGI"), CP_FOURCC(".SGI"), kZazu, "sgi", 0},
    {"Data", CP_FOURCC("DATA"), CP_FOURCC("DATA"), kUnknown, "dat", 0},
    {"YUV", CP_FOURCC("2yuv"), CP_FOURCC("2yuv"), kUnknown, "yuv", 0},
    {"QuickTime TC", CP_FOURCC(".qtc"), CP_FOURCC("Cach"), kZazu, "qtc", 0},
    {"VBI Data", CP_FOURCC(".vbi"), kUnknown, kUnknown, "vbi", 0},
    {"KELD Teletext", CP_FOURCC("QTTX"), CP_FOURCC("TTPD"), CP_FOURCC("ZTtX"), "ttx", 0},
    {"Motion", CP_FOURCC(".mtn"), kBlank, kBlank, "motn", 0},
};

constexpr size_t kNameMax = 63;   // file names the system makes

void pstr(uint8_t *out, const char *s) { STR_C2P(s, out); }

bool isType(uint32_t t) { return t && t != kUnknown; }

// Bytes at the start of a file, read through the core's file layer.
struct Head {
    uint8_t bytes[12];
    uint64_t count = 0;   // bytes read
};
uint32_t headRead(CP_FS_FILE *, uint32_t code, void *, uint64_t count, uintptr_t, int32_t, uintptr_t refcon, uintptr_t)
{
    if (code == CP_FS_FILE_READ_DONE) reinterpret_cast<Head *>(refcon)->count = count;
    return 0;
}
bool headIs(const Head &h, size_t at, const char *text)
{
    const size_t n = strlen(text);
    return h.count >= at + n && memcmp(h.bytes + at, text, n) == 0;
}

void report(const char *text, int32_t code, const uint8_t *name)
{
    char info[256];
    STR_P2C(name, info);
    CP_CORE_ERRORC(text, code, info);
}

uint32_t byContent(const Head &h)
{
    if (headIs(h, 0, "LEITCH")) return CP_FOURCC("ldv1");
    if (headIs(h, 0, "FORM") && headIs(h, 8, "AIFF")) return kAiff;   // an AIFC form is not taken
    if (headIs(h, 0, "RIFF") && headIs(h, 8, "WAVE")) return kWave;
    return kUnknown;
}
}  // namespace

const std::span<const DEF_FILEFORMAT> gDEF_FILEFORMATS_TABLE{kFormats};

const DEF_FILEFORMAT *DEF_FILEFORMATS_ROW(uint32_t code)
{
    for (const DEF_FILEFORMAT &r : kFormats)
        if (r.code == code) return &r;
    return nullptr;
}

uint32_t DEF_FILEFORMATS_CHOICE_COUNT(void)
{
    uint32_t n = 0;
    while (n < std::size(kFormats) && kFormats[n].choice) n++;
    return n;
}

uint32_t DEF_FILEFORMATS_EXT2TYPE(const uint8_t *extension)
{
    if (!extension) return 0;
    uint8_t e[256];
    for (const DEF_FILEFORMAT &r : kFormats) {
        pstr(e, r.extension);
        if (STR_COMPARE(extension, e) == 0) return r.code;
    }
    return 0;
}

uint32_t DEF_FILEFORMATS_DETECT(const CP_FSSPEC *file, uint8_t *name)
{
    if (!file) return kUnknown;
    const DEF_FILEFORMAT *found = nullptr;
    uint8_t ext[8] = {};
    if (CP_FS_OBJ_GET_PROPERTY(file, CP_FS_OBJ_P_EXTENSION, ext)) {
        uint8_t e[256];
        for (const DEF_FILEFORMAT &r : kFormats) {
            pstr(e, r.extension);
            if (STR_COMPARE(ext, e) == 0) {
                found = &r;
                break;
            }
        }
    }
    uint32_t type = 0;
    if (!found && CP_FS_OBJ_GET_PROPERTY(file, CP_FS_OBJ_P_TYPE, &type) && isType(type))
        for (const DEF_FILEFORMAT &r : kFormats)
            if (r.type == type) {
                found = &r;
                break;
            }
    if (found) {
        if (name) pstr(name, found->name);
        return found->code;
    }
    Head h;
    CP_FS_FILE *f = nullptr;
    if (!CP_FS_FILE_OPEN(file, CP_FS_FILE_F_READ, headRead, reinterpret_cast<uintptr_t>(&h), &f) || !f)
        return kUnknown;
    if (!CP_FS_FILE_READ(f, h.bytes, sizeof h.bytes, 0, 0, CP_FSFILEIO_F_OFFSET, 0)) h.count = 0;
    CP_FS_FILE_CLOSE(&f, 0);
    const uint32_t code = byContent(h);
    if (name) {
        const DEF_FILEFORMAT *r = DEF_FILEFORMATS_ROW(code);
        pstr(name, r ? r->name : "Known Format");
    }
    return code;
}

int32_t DEF_FILEFORMATS_ADD_EXTENSION(uint32_t code, uint8_t *name)
{
    const DEF_FILEFORMAT *r = DEF_FILEFORMATS_ROW(code);
    if (!r || !name) return 0;
    uint8_t dotted[256];
    pstr(dotted, (std::string(".") + r->extension).c_str());
    STR_ADD_MAX(name, dotted, kNameMax);
    return 1;
}

int32_t DEF_FILEFORMATS_CONFORM(uint32_t code, CP_FSSPEC *file, int32_t fixName)
{
    const DEF_FILEFORMAT *r = DEF_FILEFORMATS_ROW(code);
    if (!r || !file) return 0;
    FT_FINFO info{};
    if (!FT_GET_FINFO(file, nullptr, nullptr, &info, nullptr, nullptr)) {
        report("[FMT] the file to conform is missing", PFS_ERR_NOT_FOUND, file->name);
        return 0;
    }
    info.fdType = r->type;
    info.fdCreator = r->creator;
    if (!FT_SET_FINFO(file, nullptr, nullptr, &info)) {
        report("[FMT] type and creator could not be set", PFS_ERR_PERM, file->name);
        return 0;
    }
    if (!fixName) return 1;
    uint8_t newName[256];
    STR_COPY(newName, file->name);
    uint8_t ext[8] = {};
    if (CP_FS_OBJ_GET_PROPERTY(file, CP_FS_OBJ_P_EXTENSION, ext)) newName[0] = uint8_t(newName[0] - ext[0] - 1);
    DEF_FILEFORMATS_ADD_EXTENSION(code, newName);
    if (STR_COMPARE_CASE(newName, file->name) == 0) return 1;
    if (const int16_t err = FT_RENAME(file, file->name, newName)) {
        report("[FMT] the file was not renamed", err, newName);
        return 0;
    }
    STR_COPY(file->name, newName);
    return 1;
}

void DEF_FILEFORMATS_REGISTER_TYPES(void)
{
    for (size_t i = 0; i < std::size(kFormats); i++) {
        const DEF_FILEFORMAT &r = kFormats[i];
        if (!isType(r.type) || r.type == kBlank) continue;
        bool first = true;   // of the rows with this extension
        for (size_t j = 0; j < i && first; j++) first = strcmp(kFormats[j].extension, r.extension) != 0;
        if (!first) continue;
        // The map answers an extension it does not know with the
        // extension itself, lower case, as a code.
        uint32_t own = 0;
        for (size_t c = 0; c < 4; c++) {
            const char ch = c < strlen(r.extension) ? r.extension[c] : ' ';
            own = (own << 8) | CHAR_TO_LOWER(ch);
        }
        uint8_t probe[256];
        pstr(probe, (std::string("x.") + r.extension).c_str());
        if (own == r.type || FT_EXT2OSType(probe) != own) continue;   // known: its type stays
        uint8_t ext[256], desc[256];
        pstr(ext, r.extension);
        pstr(desc, r.name);
        if (!FT_FILETYPE_REGISTER(r.type, ext, desc))
            report("[FMT] an extension was not added to the map", MV_ERR_MEM_FULL, ext);
    }
}
