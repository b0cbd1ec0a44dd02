/*
 * prefs.cpp -- system folders by kind and preference files.
 */
#include "core/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "platform/adouble.h"
#include "platform/fsys.h"

static std::string envOr(const char *name, const std::string &fallback)
{
    const char *v = getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// The folders of a path made where missing, with the given mode.
static bool makeFolders(const std::string &path, mode_t mode)
{
    std::string cur;
    for (size_t i = 0; i <= path.size(); i++) {
        if ((i == path.size() || path[i] == '/') && !cur.empty()) {
            struct stat st;
            if (stat(cur.c_str(), &st) != 0 && mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    return true;
}

// A Latin-1 name (length-prefixed) plus an ending, as one path component.
static bool component(const uint8_t *name, const char *ending, std::string &out)
{
    uint8_t n[256];
    const size_t add = strlen(ending);
    const size_t len = name[0] + add > 255 ? 255 : name[0] + add;
    memcpy(n + 1, name + 1, name[0] > len ? len : name[0]);
    if (name[0] < len) memcpy(n + 1 + name[0], ending, len - name[0]);
    n[0] = uint8_t(len);
    return PFS_NAME_TO_UNIX(n, out) == PFS_OK;
}

static bool sameP(const uint8_t *a, const uint8_t *b)
{
    const uint8_t la = a ? a[0] : 0, lb = b ? b[0] : 0;
    return la == lb && (la == 0 || memcmp(a + 1, b + 1, la) == 0);
}

// A sub-folder of *f, made when missing (0700 when private: settings are this
// user's alone); *f becomes the sub-folder.
static bool enterSubFolder(CP_FSSPEC *f, const uint8_t *sub, bool priv)
{
    CP_FSSPEC in{};
    if (FT_GET_DIR_ID(f, sub, &in, 0)) {
        *f = in;
        return true;
    }
    if (!FT_GET_DIR_ID(f, sub, &in, 1)) return false;
    std::string path;
    if (priv && (FT_SPEC_TO_PATH(&in, path) || chmod(path.c_str(), 0700) != 0)) return false;
    *f = in;
    return true;
}

int32_t FT_GET_SYSTEM_PATH(int16_t kind, CP_FSSPEC *out, const uint8_t *subFolder)
{
    if (!out) return 0;
    FT_INIT_SPEC(out);
    if (kind == 2 && (ap.flags & CP_AP_F_SETTINGS_HERE)) kind = 10;
    const std::string home = envOr("HOME", "");
    const std::string config = envOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
    const std::string data = envOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
    std::string base;
    const char *settingsDir = gSHELL_OPTIONS.settingsDir;
    if ((kind == 2 || kind == 10) && settingsDir && *settingsDir) {
        base = settingsDir;
        if (sameP(subFolder, ap.settingsFolder)) subFolder = nullptr;
    } else {
        switch (kind) {
        case 2: {
            static const uint8_t kQZT[] = {3, 'Q', 'Z', 'T'};
            std::string company;
            if (config.empty() || !component(ap.companyFolder[0] ? ap.companyFolder : kQZT, "", company)) return 0;
            base = config + "/" + company;
            break;
        }
        case 3: base = data; break;
        case 4: base = config; break;
        case 5: base = config.empty() ? "" : config + "/autostart"; break;
        case 6: base = data.empty() ? "" : data + "/applications"; break;
        case 7: base = envOr("XDG_DESKTOP_DIR", home.empty() ? "" : home + "/Desktop"); break;
        case 9: base = envOr("TMPDIR", "/tmp"); break;
        case 10:
        case 11: {
            std::string homeDir, app;
            if (FT_SPEC_TO_PATH(CP_CORE_GET_HOMEDIR(), homeDir) ||
                !component(ap.appName, kind == 10 ? " Settings" : " Data", app))
                return 0;
            base = homeDir + "/" + app;
            break;
        }
        default: return 0;
        }
    }
    // The program's own settings and data are this user's alone.
    const bool priv = kind == 2 || kind == 10 || kind == 11;
    if (base.empty() || base[0] != '/' || !makeFolders(base, priv ? 0700 : 0755)) return 0;
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC(base.c_str(), &spec, 1)) return 0;
    if (subFolder && subFolder[0] && !enterSubFolder(&spec, subFolder, priv)) return 0;
    *out = spec;
    return 1;
}

int32_t FT_GET_SETTINGS_FOLDER(CP_FSSPEC *out)
{
    const bool option = gSHELL_OPTIONS.settingsDir && *gSHELL_OPTIONS.settingsDir;
    if (!out || (!option && ap.settingsFolder[0] == 0)) return 0;
    return FT_GET_SYSTEM_PATH(2, out, ap.settingsFolder[0] ? ap.settingsFolder : nullptr);
}

// The file of a key: the folder (given, or of the kind) and the fixed key.
static bool prefsSpec(const uint8_t *key, const uint8_t *subFolder, int16_t kind, const CP_FSSPEC *folder,
                      CP_FSSPEC *out)
{
    if (!key) return false;
    CP_FSSPEC f{};
    if (folder) {
        f = *folder;
        f.name[0] = 0;
        if (subFolder && subFolder[0] && !enterSubFolder(&f, subFolder, true)) return false;
    } else if (!FT_GET_SYSTEM_PATH(kind ? kind : 2, &f, subFolder)) {
        return false;
    }
    memcpy(f.name, key, size_t(key[0]) + 1);
    FT_FIX_FILENAME(f.name);
    *out = f;
    return true;
}

int32_t FT_WRITE_FILE_REPLACE(const CP_FSSPEC *spec, const void *data, uint32_t count, uint32_t type,
                              uint32_t creator, const char *what, uint32_t mode)
{
    std::string path, dir;
    CP_FSSPEC f = *spec;
    f.name[0] = 0;
    const std::string name = STR_TEXT(spec->name);
    if (!data || FT_SPEC_TO_PATH(spec, path) || FT_SPEC_TO_PATH(&f, dir)) {
        CP_CORE_ERRORC("HOpen/HOpenRF Error", PFS_ERR_PARAM, name.c_str());
        return 0;
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        CP_CORE_ERRORC("HOpen/HOpenRF Error", PFS_ERRNO(errno), name.c_str());
        return 0;
    }
    int16_t err = PFS_OK;
    const auto *p = static_cast<const uint8_t *>(data);
    for (uint32_t done = 0; done < count && !err;) {
        const ssize_t n = write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = PFS_ERRNO(n < 0 ? errno : ENOSPC);
        else done += uint32_t(n);
    }
    if (!err && fchmod(fd, mode_t(mode)) != 0) err = PFS_ERRNO(errno);
    const PFS_FINFO fi{type, creator, 0, 0, 0, 0};
    if (!err) err = PFS_FINFO_SET(tmp, &fi);
    if (!err && fsync(fd) != 0) err = PFS_ERRNO(errno);
    if (close(fd) != 0 && !err) err = PFS_ERRNO(errno);
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = PFS_ERRNO(errno);
    if (err) {
        unlink(tmp.c_str());
        PFS_COMPANION_DELETE(tmp);
        CP_CORE_ERRORC(what, err, name.c_str());
        return 0;
    }
    // Where the file system keeps no user attributes the type went into the
    // temporary's companion: it follows the file (and an old one goes). The
    // data is in place either way; a companion left behind is reported.
    if (const int16_t moved = PFS_COMPANION_MOVE(tmp, path)) {
        PFS_COMPANION_DELETE(tmp);
        CP_CORE_ERRORC(what, moved, name.c_str());
    }
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);   // the rename itself reaches the disk
        close(dfd);
    }
    return 1;
}

int32_t FT_KEEP_ASIDE(const CP_FSSPEC *spec, const char *what, const char *detail)
{
    if (!spec) return 0;
    std::string name = STR_TEXT(spec->name);
    std::string path;
    int16_t err = FT_SPEC_TO_PATH(spec, path) ? PFS_ERR_PARAM : PFS_OK;
    if (!err && rename(path.c_str(), (path + ".damaged").c_str()) != 0) err = PFS_ERRNO(errno);
    if (detail && *detail) name += std::string(": ") + detail;
    CP_CORE_ERRORC(what, err ? int32_t(err) : int32_t(PFS_ERR_IO), name.c_str());   // an error, moved or not
    return err == PFS_OK;
}

int32_t FT_PREFS_KEEP_ASIDE(const uint8_t *key, const uint8_t *subFolder, int16_t kind, const CP_FSSPEC *folder,
                            const char *what, const char *detail)
{
    CP_FSSPEC spec;
    return prefsSpec(key, subFolder, kind, folder, &spec) && FT_KEEP_ASIDE(&spec, what, detail);
}

int32_t FT_PREFS_WRITE(const void *data, uint64_t size, const uint8_t *key, const uint8_t *subFolder, int16_t kind,
                       const CP_FSSPEC *folder)
{
    CP_FSSPEC spec;
    if (!prefsSpec(key, subFolder, kind, folder, &spec)) return 0;
    if (size == 0) return FT_DELETE(&spec);
    // Records are written by their low 32 bits of size.
    return FT_WRITE_FILE_REPLACE(&spec, data, uint32_t(size), CP_FOURCC("pref"), ap.creator, "Preference not written",
                                 0600);
}

int32_t FT_PREFS_READ_EX(void *buffer, uint64_t expected, const uint8_t *key, const uint8_t *subFolder, int16_t kind,
                         void **whole, const CP_FSSPEC *folder)
{
    if (whole) *whole = nullptr;
    CP_FSSPEC spec;
    FT_FILEREF *ref = nullptr;
    if (!prefsSpec(key, subFolder, kind, folder, &spec) || !FT_R_OPEN_EXTENDED(&spec, &ref, 0)) return 0;
    const uint64_t length = FT_GET_EOF(ref);
    int32_t status = length == expected ? 1 : length > expected ? 3 : 2;
    const uint64_t want = status == 2 ? length : expected;
    bool tooLong = false;
    if (whole) {
        // The whole file up to the reader's largest size: what lies beyond
        // is not read, and the file is kept aside as damaged.
        uint64_t limit = expected ? expected : FT_PREFS_WHOLE_MAX;
        if (limit > UINT32_MAX) limit = UINT32_MAX;
        tooLong = length > limit;
        const uint64_t take = tooLong ? limit : length;
        void *block = take ? MEM_NEW_PTR(uint32_t(take), MEM_F_ALLOC) : nullptr;
        FT_SET_FPOS(ref, 0);
        if (block && FT_R_READOBJ(ref, uint32_t(take), block)) {
            status = tooLong ? 3 : 1;
        } else {
            MEM_DISPOSE_PTR(&block);
            status = 0;
        }
        *whole = block;
    }
    if (buffer) {
        FT_SET_FPOS(ref, 0);
        if (want > UINT32_MAX || !FT_R_READOBJ(ref, uint32_t(want), buffer)) status = 0;
    }
    FT_R_CLOSE(&ref);
    if (tooLong) FT_KEEP_ASIDE(&spec, "Settings file too long, kept aside", std::to_string(length).c_str());
    return status;
}

int32_t FT_PREFS_READ(void *buffer, uint64_t expected, const uint8_t *key, const uint8_t *subFolder, int16_t kind,
                      void **whole, const CP_FSSPEC *folder)
{
    return FT_PREFS_READ_EX(buffer, expected, key, subFolder, kind, whole, folder);
}

void *FT_READ_PREFS_VAR(const uint8_t *key, uint32_t, const uint8_t *subFolder)
{
    void *block = nullptr;
    FT_PREFS_READ_EX(nullptr, 0, key, subFolder, 2, &block, nullptr);
    return block;
}
