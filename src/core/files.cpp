/*
 * files.cpp -- FT_: file types and extensions, file names, specifications
 * and whole-file operations over the platform's file system (fsys.h).
 *
 * Type <-> extension: registered entries win when a name is typed, the
 * built-in list wins when a type is given an extension (so a registration
 * can add names for a type without changing what is written).
 *
 * Dates: the catalog keeps Unix seconds; the system's clock counts local
 * seconds since 1904, and CPT time stamps are made from those.
 */
#include "core/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/mount.h"
#include "core/strings.h"
#include "platform/adouble.h"
#include "platform/fsys.h"
#include "platform/wallclock.h"

// Pairs file types with extensions and carries out information, rename, create, delete and copy
// calls on files named by a specification. The whole-file calls turn the specification into a
// POSIX path with FT_SPEC_TO_PATH, then work through the PFS_ layer or the system.
// FT_FILETYPE_REGISTER grows the shared table that both directions of type lookup read. FT_COPY
// builds on FT_CREATE, then moves the data, the resource stream and last the dates. _FT_REGISTER
// has to run before damaged resource streams can be reported from here.
FT_FILETYPE_ENTRY *gFTMAP;
// The number of entries of gFTMAP in use. It is raised only after an entry is filled, and the
// lookups stop at it.
uint16_t gNUMFT;
// Dialogs supplied from outside. A null member means there is none, and the call that would use it
// returns 0.
FT_HANDLERS gFT_HANDLERS;

// Any thread: the message queue takes it.
static void companionDamaged(const std::string &file, const std::string &keptAs)
{
    // An empty keptAs means the stream was not kept under another name, so the message names the
    // file. Otherwise it names the place where the stream now lies.
    if (keptAs.empty())
        CP_CORE_MESSAGEC("Damaged Resource Stream Not Copied", PFS_ERR_IO, file.c_str(), "[CPFS]", 0, 1);
    else
        CP_CORE_MESSAGEC("Damaged Resource Stream Set Aside", PFS_ERR_IO, keptAs.c_str(), "[CPFS]", 0, 1);
}

void _FT_REGISTER(void) { gPFS_COMPANION_HANDLERS.damaged = companionDamaged; }

/* ---- small string helpers ----------------------------------------------- */

static void pset(uint8_t *dst, const char *s, size_t n)
{
    // The length is stored in one byte and nothing is checked here: callers keep n at 255 or less
    // and give dst room for n + 1 bytes.
    dst[0] = uint8_t(n);
    memcpy(dst + 1, s, n);
}


/* ---- type codes and extensions ------------------------------------------ */

void FT_OSType_TO_TEXT(uint32_t code, uint8_t *out)
{
    if (!out) return;
    out[0] = 4;
    // The highest byte comes first on any machine: 0x54455854 is written as 4, 'T', 'E', 'X', 'T'.
    for (int i = 0; i < 4; i++) out[1 + i] = uint8_t(code >> (24 - 8 * i));
}

uint32_t FT_TEXT_TO_OSType(uint8_t *text)
{
    if (!text) return 0;
    while (text[0] < 4) text[++text[0]] = '?';
    return (uint32_t(text[1]) << 24) | (uint32_t(text[2]) << 16) | (uint32_t(text[3]) << 8) | text[4];
}

int32_t FT_FILETYPE_REGISTER(uint32_t type, const uint8_t *extension, const uint8_t *description)
{
    // The entry count is 16 bits wide, so registration stops at 65535 instead of wrapping to 0.
    // The new entry arrives cleared, and a missing description therefore reads as empty.
    if (gNUMFT == 0xFFFF || !MEM_DB_ADD_AT_END(&gFTMAP, sizeof(FT_FILETYPE_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR))
        return 0;
    // Taken only after the table has grown, because growing may move the block and change gFTMAP.
    FT_FILETYPE_ENTRY &e = gFTMAP[gNUMFT];
    e.type = type;
    if (description) pset(e.description, reinterpret_cast<const char *>(description + 1),
                          description[0] > 63 ? 63 : description[0]);
    if (extension) {
        const uint8_t *s = extension + 1;
        size_t len = extension[0];
        // A leading dot is dropped, since FT_EXT2OSType compares extensions without it. ".abc" and
        // "abc" register the same extension.
        if (len && s[0] == '.') {
            s++;
            len--;
        }
        pset(e.extension, reinterpret_cast<const char *>(s), len > 15 ? 15 : len);
    } else {
        uint8_t t[5];
        FT_OSType_TO_TEXT(type, t);
        e.extension[0] = 5;
        e.extension[1] = '.';
        memcpy(e.extension + 2, t + 1, 4);
    }
    gNUMFT++;
    return 1;
}

namespace {
// One row of either built-in list. Extensions have no dot in the list read by name, and have one
// in the list read by type, where they are copied out as they stand.
struct BuiltIn {
    const char *ext;
    uint32_t type;
};
// Extension -> type, in the order they are tried.
const BuiltIn kExtToType[] = {
    {"bmp", CP_FOURCC("BMP ")},  {"txt", CP_FOURCC("TEXT")},  {"wav", CP_FOURCC("WAVE")},
    {"tga", CP_FOURCC("TPIC")},  {"ps", CP_FOURCC("8BIM")},   {"qzt", CP_FOURCC("qzim")},
    {"pict", CP_FOURCC("PICT")}, {"gif", CP_FOURCC("GIFf")},  {"mov", CP_FOURCC("MooV")},
    {"ttx", CP_FOURCC("TTPD")},  {"tto", CP_FOURCC("TTFP")},  {"exe", CP_FOURCC("APPL")},
    {"c", CP_FOURCC("TEXT")},    {"h", CP_FOURCC("TEXT")},    {"LIB", CP_FOURCC("iLIB")},
    {"aiff", CP_FOURCC("AIFF")}, {"tex", CP_FOURCC("NTME")},  {"txtp", CP_FOURCC("TXTP")},
    {"trns", CP_FOURCC("TRNS")}, {"txtc", CP_FOURCC("TXTC")}, {"jpg", CP_FOURCC("JPEG")},
    {"tif", CP_FOURCC("TIFF")},  {"sgi", CP_FOURCC(".SGI")},  {"png", CP_FOURCC("PNGf")},
    {"pke", CP_FOURCC("PKE ")},  {"fpo", CP_FOURCC("FPO ")},
};
// Type -> extension.
const BuiltIn kTypeToExt[] = {
    {".tex", CP_FOURCC("NTME")},  {".tto", CP_FOURCC("TTFP")}, {".wav", CP_FOURCC("WAVE")},
    {".qzt", CP_FOURCC("qzim")},  {".ttx", CP_FOURCC("TTPD")}, {".txt", CP_FOURCC("TEXT")},
    {".tga", CP_FOURCC("TPIC")},  {".pict", CP_FOURCC("PICT")}, {".bmp", CP_FOURCC("BMP ")},
    {".jpg", CP_FOURCC("JPEG")},  {".mov", CP_FOURCC("MooV")}, {".gif", CP_FOURCC("GIFf")},
    {".aiff", CP_FOURCC("AIFF")}, {".exe", CP_FOURCC("APPL")}, {".ps", CP_FOURCC("8BIM")},
};
}  // namespace

uint32_t FT_EXT2OSType(const uint8_t *name)
{
    static const uint32_t kUnknown = CP_FOURCC("????");
    if (!name || name[0] == 0) return kUnknown;
    size_t dot = 0;
    // The search runs from the end, so "a.b.txt" has the extension "txt". A name without a dot is
    // unknown.
    for (size_t i = name[0]; i >= 1; i--)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    if (!dot) return kUnknown;
    uint8_t ext[6];   // at most the first five characters count
    const size_t len = name[0] - dot > 5 ? 5 : name[0] - dot;
    pset(ext, reinterpret_cast<const char *>(name + dot + 1), len);
    // Registered entries are tried in the order they were added and the first match wins, so a
    // later registration of the same extension has no effect here.
    for (uint16_t i = 0; i < gNUMFT; i++)
        if (STR_COMPARE(ext, gFTMAP[i].extension) == 0) return gFTMAP[i].type;
    for (const BuiltIn &b : kExtToType) {
        uint8_t e[8];
        pset(e, b.ext, strlen(b.ext));
        if (STR_COMPARE(ext, e) == 0) return b.type;
    }
    // An extension in neither list makes its own type from its first four characters in lower
    // case, padded with spaces: "x.Md" gives 'md  '. A name ending in a dot gives four spaces,
    // which FT_FIX_FILETYPE counts as no type.
    uint8_t c[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < len && i < 4; i++) c[i] = CHAR_TO_LOWER(ext[1 + i]);
    return (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3];
}

void FT_OSType2EXT(uint32_t type, uint8_t *out)
{
    if (!out) return;
    // Stays empty when the type is in neither list, so the result can be appended to a name in any
    // case.
    out[0] = 0;
    for (const BuiltIn &b : kTypeToExt)
        if (b.type == type) {
            pset(out, b.ext, strlen(b.ext));
            return;
        }
    for (uint16_t i = 0; i < gNUMFT; i++) {
        if (gFTMAP[i].type != type) continue;
        // Registered extensions are kept without their dot, so it is added here and the length
        // grows by one: "abc" becomes ".abc".
        out[0] = uint8_t(gFTMAP[i].extension[0] + 1);
        out[1] = '.';
        memcpy(out + 2, gFTMAP[i].extension + 1, gFTMAP[i].extension[0]);
        return;
    }
}

void FT_FIX_FILETYPE(const uint8_t *name, uint32_t *type)
{
    if (!type) return;
    // Only these four values count as missing. Any other stored type stands, even where the name's
    // extension says something else.
    const uint32_t t = *type;
    if (t == 0 || t == CP_FOURCC("????") || t == CP_FOURCC("BINA") || t == CP_FOURCC("    "))
        *type = FT_EXT2OSType(name);
}

int32_t FT_GET_FILENAME_EXTENSION(const uint8_t *name, uint8_t *out)
{
    if (!out) return 0;
    out[0] = 0;
    if (!name) return 0;
    size_t dot = 0;
    for (size_t i = name[0]; i >= 1; i--)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    if (!dot) return 0;
    // The text and the result are separate answers. "a.c" puts "c" in out but returns 0, because
    // only extensions of two to four characters count as usual ones. Text beyond 32 characters is
    // cut.
    size_t len = name[0] - dot;
    if (len > 32) len = 32;
    pset(out, reinterpret_cast<const char *>(name + dot + 1), len);
    return len >= 2 && len <= 4;
}

/* ---- file names ----------------------------------------------------------- */

void FT_FIX_FILENAME(uint8_t *name)
{
    if (!name) return;
    // Characters are replaced one for one, so the length stays the same: "a/b:c#1" becomes
    // "a_b_c-1". Accented letters become "_" here, whereas FT_FIKS_FILENAME turns them into plain
    // ones.
    for (size_t i = 1; i <= name[0]; i++) {
        uint8_t &c = name[i];
        if (c == '/' || c == ':') c = '_';
        else if (c == '#') c = '-';
        else if (c < 32 || c > 126) c = '_';
    }
    // One component that names something inside its folder.
    if (name[0] == 0 || (name[0] == 1 && name[1] == '.') || (name[0] == 2 && name[1] == '.' && name[2] == '.'))
        pset(name, "_", 1);
}

void FT_FIKS_FILENAME(uint8_t *name)
{
    // One plain letter for each Latin-1 code from 192 to 255, found at c - 192: 233, an accented
    // e, is entry 41, "e".
    static const char kFold[65] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPSaaaaaaaceeeeiiiidnoooooxouuuuypy";
    static const char kBad[] = "\"#$%'*/:<>?\\`|";
    if (!name) return;
    size_t out = 1;
    for (size_t i = 1; i <= name[0]; i++) {
        uint8_t c = name[i];
        // Control characters are dropped, so the name can shrink. The write position never passes
        // the read position, which makes working in place possible. It also keeps 0 from strchr
        // below, which would find it as the end of kBad.
        if (c < 32) continue;
        if (c >= 129 && c <= 191) c = '_';
        else if (c >= 192) c = uint8_t(kFold[c - 192]);
        else if (strchr(kBad, c)) c = '_';
        name[out++] = c;
    }
    name[0] = uint8_t(out - 1);
}

/* ---- specifications -------------------------------------------------------- */

void FT_INIT_SPEC(CP_FSSPEC *spec)
{
    // A cleared specification names nothing: FT_SPEC_TO_PATH refuses it, because its path does not
    // begin with "/".
    if (spec) memset(spec, 0, sizeof *spec);
}

void FT_FSSpec_COPY(const CP_FSSPEC *src, CP_FSSPEC *dst)
{
    if (src && dst && src != dst) memcpy(dst, src, sizeof *dst);
}

void FT_FSSpec_COPY_DIR(const CP_FSSPEC *src, CP_FSSPEC *dst)
{
    // The name in dst stays, so this points an existing file name at another folder.
    if (!src || !dst || src == dst) return;
    dst->vRefNum = src->vRefNum;
    dst->parID = src->parID;
    memcpy(dst->path, src->path, sizeof dst->path);
}

static void pcap(uint8_t *dst, const uint8_t *src, size_t cap)
{
    // Cuts to cap characters and stores the shortened length, so dst needs cap + 1 bytes.
    const size_t n = src[0] > cap ? cap : src[0];
    dst[0] = uint8_t(n);
    memcpy(dst + 1, src + 1, n);
}

int32_t FT_FSPEC_MAKE(FT_FSPEC_EXT *out, const CP_FSSPEC *in)
{
    if (!out || !in) return 0;
    // Flags are added to those already in the record, and the user, password and server fields are
    // not written. The caller must therefore have cleared or filled the record beforehand.
    if (!in->name[0]) out->flags |= FT_FSPEC_FOLDER;
    out->spec = *in;
    uint8_t server = 0;
    uint8_t name[256];
    // A volume whose name cannot be read is stored with an empty name, and the call still
    // succeeds.
    if (FT_VOLNAME_FROM_VREF(in, name)) name[0] = 0;
    if (FT_GETV_INFO(in->vRefNum, nullptr, &server, nullptr) && server) {
        out->flags |= FT_FSPEC_SERVER;
        pcap(out->serverVolume, name, 32);
        pset(out->zone, "*", 1);
    }
    pcap(out->volumeName, name, 32);
    return 1;
}

static bool storedExists(const FT_FSPEC_EXT *e)
{
    // FT_FILE_EXISTS answers 0 for a folder, so a stored folder needs the test of its own.
    return ((e->flags & FT_FSPEC_FOLDER) && FT_DIR_EXISTS(&e->spec)) || FT_FILE_EXISTS(&e->spec);
}

int32_t FT_FSPEC_RESOLVE(FT_FSPEC_EXT *ext)
{
    if (!ext) return 0;
    // The cheapest attempt comes first: the specification as stored, then the volume found by
    // name, and only then a mount. Each later step writes the volume number it finds into the
    // record, so the next call can succeed at once.
    if (storedExists(ext)) return 1;
    // The volume may carry another reference number now: find it by name.
    if (FT_VREF_FROM_VOLNAME(ext->volumeName, &ext->spec) == PFS_OK && storedExists(ext)) return 1;
    if (ext->flags & FT_FSPEC_SERVER) {
        // A record without a user name is mounted as a guest even when the guest flag is not set.
        const int32_t guest = (ext->flags & FT_FSPEC_GUEST) || !ext->user[0];
        if (!FT_AFP_MOUNT_VOLUME(ext->user, ext->password, ext->serverVolume, ext->server, ext->zone, guest)) return 0;
        if (FT_VREF_FROM_VOLNAME(ext->serverVolume, &ext->spec) != PFS_OK) return 0;
    }
    return storedExists(ext);
}

int16_t FT_SPEC_TO_PATH(const CP_FSSPEC *spec, std::string &path)
{
    if (!spec) return PFS_ERR_PARAM;
    if (spec->vRefNum == 0 && spec->parID == 0) {
        // The path must be absolute and must end within its field; without the memchr test,
        // reading it as a string could run past the record.
        if (spec->path[0] != '/' || !memchr(spec->path, 0, sizeof spec->path)) return PFS_ERR_NO_VOLUME;
        std::string p = spec->path;
        // With "/mnt/a" and the name "f" the result is "/mnt/a/f"; without a name it is the
        // folder. The caller's path is assigned only after the name has been converted, so an
        // error leaves it alone.
        if (spec->name[0]) {
            std::string component;
            if (const int16_t err = PFS_NAME_TO_UNIX(spec->name, component)) return err;
            p = (p == "/" ? p : p + "/") + component;
        }
        path = p;
        return PFS_OK;
    }
    return PFS_OBJ_PATH(spec->vRefNum, spec->parID, spec->name, path);
}

int16_t FT_PATH_TO_SPEC(const char *path, CP_FSSPEC *spec, int32_t asFolder)
{
    if (!path || !spec) return PFS_ERR_PARAM;
    CP_FSSPEC s{};
    int16_t vol = 0;
    int32_t dir = 0;   // the record's field is not aligned for the platform's calls
    int16_t err;
    struct stat st;
    // The folder form, its own number and an empty name, is used only if a folder is there now.
    // Otherwise the result is the parent and the last component, even when asFolder is set.
    if (asFolder && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        err = PFS_DIR_ID(path, &vol, &dir);
    else
        err = PFS_PATH_SPLIT(path, &vol, &dir, s.name);
    if (err) return err;
    s.vRefNum = vol;
    s.parID = dir;
    *spec = s;
    return PFS_OK;
}

int16_t FT_RESOLVE_ALIAS(CP_FSSPEC *spec)
{
    std::string path, target;
    if (const int16_t err = FT_SPEC_TO_PATH(spec, path)) return err;
    if (const int16_t err = PFS_RESOLVE(path, target)) return err;
    // The target is described by parent and name, also when it is a folder. On an error spec still
    // names the alias.
    return FT_PATH_TO_SPEC(target.c_str(), spec, 0);
}

/* ---- dates ------------------------------------------------------------------- */

// Unix seconds <-> the system clock's local seconds since 1904.
static constexpr int64_t k1904To1970 = 2082844800;

static uint32_t unixToMac(int64_t unixSecs)
{
    // The offset is the one in force at that moment, not today's. Unix time 0 at offset 0 gives
    // 2082844800. Times outside the 32-bit range are held at its ends and do not wrap.
    const int64_t s = unixSecs + PLAT_GMT_OFFSET(unixSecs) + k1904To1970;
    return s < 0 ? 0 : s > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(s);
}

static int64_t macToUnix(uint32_t macSecs)
{
    // The offset depends on the Unix time being sought, so it is found in two steps: the local
    // time gives a first offset, and the time corrected by it gives the final one. With an offset
    // of 3600, local 10000 is looked up again at 6400. The second step matters close to a clock
    // change.
    const int64_t local = int64_t(macSecs) - k1904To1970;
    return local - PLAT_GMT_OFFSET(local - PLAT_GMT_OFFSET(local));
}

static void dateToCPT(int64_t unixSecs, CPT *out) { DT_SYS_TO_CPT(out, unixToMac(unixSecs)); }
static int64_t dateFromCPT(const CPT *in) { return macToUnix(DT_CPT_TO_SYS(in)); }

/* ---- whole files -------------------------------------------------------------- */

static int32_t getInfo(CP_FSSPEC *spec, CPT *modified, CPT *created, FT_FINFO *info, uint64_t *dataSize,
                       uint64_t *rsrcSize)
{
    // Returns 1 only for a file or an alias not leading to a folder. For a folder the result is 0,
    // yet the dates and info are filled and spec is rewritten, so a caller can tell it from a
    // missing object by FT_TYPE_FOLDER, provided info was cleared beforehand.
    if (dataSize) *dataSize = 0;
    if (rsrcSize) *rsrcSize = 0;
    std::string path;
    PFS_CATINFO c;
    if (!spec || FT_SPEC_TO_PATH(spec, path) || PFS_CATINFO_GET(path, &c)) return 0;
    if (modified) dateToCPT(c.modified, modified);
    if (created) dateToCPT(c.created, created);
    FT_FINFO fi{c.finfo.type, c.finfo.creator, c.finfo.flags, {c.finfo.v, c.finfo.h}, c.finfo.folder};
    if (c.alias && c.aliasToFolder) {
        fi.fdType = FT_TYPE_FOLDER;
        fi.fdCreator = 0;
        if (info) *info = fi;
        FT_RESOLVE_ALIAS(spec);
        return 0;
    }
    if (c.folder) {
        // The specification is turned into the folder's own form, its number with an empty name.
        // The path field is cleared with it.
        CP_FSSPEC s{};
        s.vRefNum = c.vRefNum;
        s.parID = c.dirID;
        *spec = s;
        fi.fdType = FT_TYPE_FOLDER;
        fi.fdCreator = 0;
        if (info) *info = fi;
        return 0;
    }
    if (dataSize) *dataSize = c.dataSize;
    if (rsrcSize) *rsrcSize = c.rsrcSize;
    FT_FIX_FILETYPE(spec->name, &fi.fdType);
    if (info) *info = fi;
    return 1;
}

int32_t FT_GET_FINFO(CP_FSSPEC *spec, CPT *modified, CPT *created, FT_FINFO *info, uint64_t *dataSize,
                     uint64_t *rsrcSize)
{
    return getInfo(spec, modified, created, info, dataSize, rsrcSize);
}

int32_t FT_GET_FINFO_OLD(CP_FSSPEC *spec, CPT *modified, CPT *created, FT_FINFO *info, uint32_t *dataSize,
                         uint32_t *rsrcSize)
{
    uint64_t d = 0, r = 0;
    const int32_t ok = getInfo(spec, modified, created, info, &d, &r);
    if (dataSize) *dataSize = uint32_t(d);
    if (rsrcSize) *rsrcSize = uint32_t(r);
    return ok;
}

int32_t FT_FILE_EXISTS(const CP_FSSPEC *spec)
{
    if (!spec) return 0;
    // getInfo may rewrite the specification it is given, so it works on a copy. Folders give 0
    // here; FT_DIR_EXISTS is the test for them.
    CP_FSSPEC s = *spec;
    return getInfo(&s, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int32_t FT_SET_FINFO(const CP_FSSPEC *spec, const CPT *modified, const CPT *created, const FT_FINFO *info)
{
    std::string path;
    PFS_CATINFO c;
    // Only plain files are changed; folders and aliases are refused. The information is written
    // before the dates, so a failure with the dates returns 0 with the new information already in
    // place.
    if (!spec || FT_SPEC_TO_PATH(spec, path) || PFS_CATINFO_GET(path, &c) || c.folder || c.alias) return 0;
    if (info) {
        const PFS_FINFO f{info->fdType, info->fdCreator, info->fdFlags, info->fdLocation.v, info->fdLocation.h,
                          info->fdFldr};
        if (PFS_FINFO_SET(path, &f)) return 0;
    }
    if (modified || created) {
        const int64_t m = modified ? dateFromCPT(modified) : 0;
        const int64_t cr = created ? dateFromCPT(created) : 0;
        if (PFS_DATES_SET(path, modified ? &m : nullptr, created ? &cr : nullptr)) return 0;
    }
    return 1;
}

int32_t FT_FILE_DATA_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b)
{
    // Compares dates, data size and type without reading the contents. An object that is missing
    // or is a folder makes the answer 0.
    if (!a || !b) return 0;
    CP_FSSPEC sa = *a, sb = *b;
    std::string pa, pb;
    PFS_CATINFO ca, cb;
    if (FT_SPEC_TO_PATH(&sa, pa) || FT_SPEC_TO_PATH(&sb, pb) || PFS_CATINFO_GET(pa, &ca) ||
        PFS_CATINFO_GET(pb, &cb) || ca.folder || cb.folder)
        return 0;
    uint32_t ta = ca.finfo.type, tb = cb.finfo.type;
    // A missing type is filled in from the name first. FT_COPY stores such a type with the copy,
    // so a source without one would otherwise differ from its own copy.
    FT_FIX_FILETYPE(sa.name, &ta);
    FT_FIX_FILETYPE(sb.name, &tb);
    // Dates are compared as the system's clock sees them: whole seconds.
    return unixToMac(ca.modified) == unixToMac(cb.modified) && unixToMac(ca.created) == unixToMac(cb.created) &&
           ca.dataSize == cb.dataSize && ta == tb;
}

int32_t FT_DELETE(const CP_FSSPEC *spec)
{
    std::string path;
    int16_t err = spec ? FT_SPEC_TO_PATH(spec, path) : int16_t(PFS_ERR_PARAM);
    if (!err) {
        struct stat st;
        // lstat looks at a link itself, so deleting a link leaves its target alone.
        if (lstat(path.c_str(), &st) != 0) {
            err = PFS_ERRNO(errno);
            // A named object that is already missing counts as deleted. A missing folder given by
            // its own number is still an error.
            if (spec->name[0] && err == PFS_ERR_NOT_FOUND) return 1;   // already gone
        } else if (S_ISDIR(st.st_mode) ? PFS_COMPANION_RMDIR(path) != 0 : unlink(path.c_str()) != 0) {
            err = PFS_ERRNO(errno);
        } else {
            err = PFS_COMPANION_DELETE(path);   // the resource stream goes with its file
        }
    }
    if (!err) return 1;
    CP_CORE_ERRORC("HDelete Error", err, "FT_DELETE");
    return 0;
}

// Renames without replacing: an existing object of the new name is an error.
static int16_t renameNoReplace(const std::string &from, const std::string &to)
{
    // The kernel checks and renames in one step. EINVAL and ENOSYS mean that this kernel or file
    // system cannot do so, and only then is the check made separately; any other error is final.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return PFS_OK;
    if (errno != EINVAL && errno != ENOSYS) return PFS_ERRNO(errno);
    struct stat st;
    // lstat also sees a link whose target is missing, so such a link counts as taking the name.
    if (lstat(to.c_str(), &st) == 0) return PFS_ERR_EXISTS;
    return rename(from.c_str(), to.c_str()) == 0 ? int16_t(PFS_OK) : PFS_ERRNO(errno);
}

int16_t FT_RENAME(const CP_FSSPEC *spec, const uint8_t *oldName, const uint8_t *newName)
{
    if (!spec || !oldName || !newName) return PFS_ERR_PARAM;
    CP_FSSPEC folder = *spec;
    folder.name[0] = 0;
    std::string dir;
    if (!spec->name[0]) {
        // a folder specification: the object lies in the folder's parent
        std::string self;
        // The folder's path serves only to find its parent; the component to rename still comes
        // from oldName. The root has no parent to rename it in and is refused.
        if (const int16_t err = FT_SPEC_TO_PATH(&folder, self)) return err;
        const size_t slash = self.find_last_of('/');
        if (self == "/" || slash == std::string::npos) return PFS_ERR_PARAM;
        dir = slash == 0 ? "/" : self.substr(0, slash);
    } else if (const int16_t err = FT_SPEC_TO_PATH(&folder, dir)) {
        return err;
    }
    std::string from, to;
    if (const int16_t err = PFS_NAME_TO_UNIX(oldName, from)) return err;
    if (const int16_t err = PFS_NAME_TO_UNIX(newName, to)) return err;
    const std::string base = dir == "/" ? dir : dir + "/";
    if (const int16_t err = renameNoReplace(base + from, base + to)) return err;
    // These two follow only after the rename has succeeded. An error from moving the resource
    // stream is returned although the file already has its new name.
    PFS_DIR_MOVED(base + from, base + to);
    return PFS_COMPANION_MOVE(base + from, base + to);
}

int16_t FT_CREATE(const CP_FSSPEC *spec, uint32_t creator, uint32_t type)
{
    std::string path;
    if (!spec || !spec->name[0]) return PFS_ERR_PARAM;
    if (const int16_t err = FT_SPEC_TO_PATH(spec, path)) return err;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PFS_CREATE_MODE(path, false));
    // O_EXCL tells a new file from one already there. An existing file counts as success and keeps
    // its contents, type, creator and resource stream, so FT_COPY can write into it.
    if (fd < 0) return errno == EEXIST ? int16_t(PFS_OK) : PFS_ERRNO(errno);
    close(fd);
    // A companion left by a file of this name that is gone is not the new
    // file's resource stream.
    if (const int16_t err = PFS_COMPANION_DELETE(path)) return err;
    const PFS_FINFO f{type, creator, 0, 0, 0, 0};
    return PFS_FINFO_SET(path, &f);
}

// Copies one open stream into another: the destination gets the source's
// size, then blocks of 24 KB go across. Returns the platform error.
// The kernel copies between files of one file system without the bytes
// passing through here; where it refuses, blocks are read and written.
static int16_t streamCopy(int from, int to)
{
    struct stat st;
    if (fstat(from, &st) != 0) return PFS_ERRNO(errno);
    // Setting the size first means that a destination refusing this length fails before any data
    // is moved.
    if (ftruncate(to, st.st_size) != 0) return PFS_ERRNO(errno);
    uint64_t copied = 0;
    const int16_t e = PFS_KERNEL_COPY(from, to, 0, uint64_t(st.st_size), &copied);
    // Only a negative result ends the copy. Otherwise the loop below goes on from the number of
    // bytes already across, which may be 0.
    if (e < 0) return e;
    off_t pos = off_t(copied);
    // The rest (all of it where the kernel refused), up to the end of the
    // file as it is now.
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        // Reading goes on until nothing is left and not merely up to the size first seen, so data
        // added to the source meanwhile is copied too.
        const ssize_t n = pread(from, buf.data(), buf.size(), pos);
        if (n < 0) return PFS_ERRNO(errno);
        if (n == 0) return PFS_OK;
        for (ssize_t done = 0; done < n;) {
            // A write may take fewer bytes than offered. If 600 of 1000 go through, the next round
            // writes the other 400 at pos + 600.
            const ssize_t w = pwrite(to, buf.data() + done, size_t(n - done), pos + done);
            if (w < 0) return PFS_ERRNO(errno);
            done += w;
        }
        pos += n;
    }
}

int32_t FT_COPY(const CP_FSSPEC *src, const CP_FSSPEC *dst, int32_t data, int32_t rsrc)
{
    std::string sp, dp;
    PFS_CATINFO c;
    if (!src || !dst) return 0;
    // Every failure is filed with the source's name: a tree copy relies on it.
    char name[256];
    STR_P2C(src->name, name);
    auto failed = [&](const char *text, int16_t err) {
        CP_CORE_MESSAGEC(text, err, name, "FT_COPY", 0, 1);
        return 0;
    };
    int16_t err = FT_SPEC_TO_PATH(src, sp);
    if (!err) err = PFS_CATINFO_GET(sp, &c);
    if (!err && c.folder) err = PFS_ERR_NOT_FILE;
    if (err) return failed("Copy Source Error", err);
    if ((err = FT_SPEC_TO_PATH(dst, dp)) != 0) return failed("Copy Destination Error", err);
    struct stat ss, ds;
    // Device and inode are compared and not the paths, so the same file reached through a link or
    // another spelling is recognized as well.
    if (stat(sp.c_str(), &ss) == 0 && stat(dp.c_str(), &ds) == 0 && ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino) {
        CP_CORE_ERRORC("Copy onto its own source refused", PFS_ERR_PARAM, "FT_COPY");   // it would be emptied
        return 0;
    }
    uint32_t type = c.finfo.type;
    // The copy gets a type from the source's name when none is stored, so it keeps the right type
    // even under a name with another extension.
    FT_FIX_FILETYPE(src->name, &type);
    if ((err = FT_CREATE(dst, c.finfo.creator, type)) != 0) return failed("Copy Destination Error", err);
    int32_t ok = 1;
    if (c.dataSize && data) {
        const int from = open(sp.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0) return failed("Copy Source Error", PFS_ERRNO(errno));
        const int to = open(dp.c_str(), O_WRONLY | O_CLOEXEC);
        if (to < 0) {
            err = PFS_ERRNO(errno);
            close(from);
            return failed("Copy Destination Error", err);
        }
        // Emptying the file first removes the old contents of a destination that already existed.
        err = ftruncate(to, 0) == 0 ? streamCopy(from, to) : PFS_ERRNO(errno);
        // Some write errors appear only when the data reaches the disk. Waiting for that here lets
        // them fail the copy instead of passing unseen.
        if (!err && fsync(to) != 0) err = PFS_ERRNO(errno);
        if (err) {
            CP_CORE_ERRORC("Stream Copy Error", err, "FT_COPY");
            ok = 0;
        }
        close(from);
        // close can report a late write error too. It is filed only if nothing failed before, so
        // one failure does not produce two reports.
        if (close(to) != 0 && ok) {
            CP_CORE_ERRORC("Stream Copy Error", PFS_ERRNO(errno), "FT_COPY");
            ok = 0;
        }
    }
    if (ok && rsrc) {
        if ((err = PFS_COMPANION_COPY(sp, dp)) != 0) {
            CP_CORE_ERRORC("Resource Copy Error", err, "FT_COPY");
            ok = 0;
        }
    }
    // Writing the data changes the modification date, so the source's dates are set last.
    // FT_FILE_DATA_EQUAL needs them to recognize the copy later.
    const int64_t m = c.modified, cr = c.created;
    if ((err = PFS_DATES_SET(dp, &m, &cr)) != 0 && ok) ok = failed("Copy Dates Error", err);
    return ok;
}

int32_t FT_COPY_ASYNC(const CP_FSSPEC *src, const CP_FSSPEC *dst, int32_t data, int32_t rsrc,
                      CP_ASYNC_CALLBACK callback, uintptr_t refcon)
{
    // The copying itself is finished before this returns; only the callback comes later, about two
    // seconds on. After a failure the result is 0 and no callback is scheduled.
    if (!FT_COPY(src, dst, data, rsrc)) return 0;
    if (callback) {
        CPD twoSeconds{};
        twoSeconds.seconds = 2;
        CP_ASYNC_NEW_DELAY(nullptr, 0, &twoSeconds, callback, refcon);
    }
    return 1;
}

int32_t FT_SFSAVE(CP_FSSPEC *spec, const uint8_t *prompt)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // Dialogs need the behavior's flag 2 as well as a handler, so a process set up without them
    // gets 0 and does not wait for a user.
    if (!b || !(b->fileFlags & 2) || !gFT_HANDLERS.storeFile) return 0;
    return gFT_HANDLERS.storeFile(spec, prompt);
}

int32_t FT_SFOPEN(CP_FSSPEC *spec, const uint8_t *prompt, const uint32_t *types, uint32_t count)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // The same two conditions as in FT_SFSAVE apply; the type list and its count go to the handler
    // unchecked.
    if (!b || !(b->fileFlags & 2) || !gFT_HANDLERS.selectFile) return 0;
    return gFT_HANDLERS.selectFile(spec, prompt, types, count);
}
