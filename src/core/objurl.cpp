/*
 * objurl.cpp -- OBJURL fields, paths built from them, the conversions to
 * and from file specifications, and the share credentials file.
 *
 * Reading a field is one pass with a state (0 outside, 1 after "[", 2 after
 * the key, 3 in the value) and a bracket depth:
 *  (1) "[" deepens; at depth 1 outside a field it opens one; in a value it
 *      is part of the value.
 *  (2) "]" rises; in a value it closes the field at depth 0, else it is
 *      part of the value; a "]" that brings the depth to 0 anywhere else
 *      ends whatever was begun (a stray "]" never leaves the depth below 0,
 *      so text outside fields cannot hide the fields after it).
 *  (3) "=" after the key, at the field's own depth, starts the value; any
 *      other "=" is dropped.
 *  (4) the first character after "[" is the key; in a value a character is
 *      kept while the value is shorter than 256 characters.
 * A field that never closes is read as absent.
 */
#include "core/objurl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/message.h"
#include "core/mount.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"

static std::string sVolumesRoot = "/Volumes/";
static const char kKeys[] = "?fpsadvhloyuwgmentb";   // index = field id

char CP_FS_OBJ_OBJURL_KEY(int32_t field)
{
    return field >= 1 && field <= 18 ? kKeys[field] : 0;
}

/* ---- the field scanner ------------------------------------------------- */

namespace {
struct FieldPos {
    size_t start;        // the field's "["
    size_t valueStart;   // first byte after "="
    size_t end;          // the field's closing "]"
};
}

static void valueAdd(uint8_t *value, char c)
{
    if (value[0] < 255) value[++value[0]] = uint8_t(c);
}

// Finds the first complete field whose key is `key` (lower case). Without
// one, `closed` (when given) tells whether the text ends outside any field.
static bool scanField(const char *url, char key, FieldPos *pos, uint8_t *value, bool *closed = nullptr)
{
    int32_t state = 0, depth = 0;
    char fieldKey = 0;
    FieldPos at{};
    value[0] = 0;
    for (size_t i = 0; url[i]; i++) {
        const char c = url[i];
        switch (c) {
        case '[':
            depth++;
            if (state == 0 && depth == 1) {
                state = 1;
                at.start = i;
            } else if (state == 3) {
                valueAdd(value, c);
            }
            break;
        case ']':
            depth--;
            if (state == 3) {
                if (depth > 0) {
                    valueAdd(value, c);
                    break;
                }
                if (char(CHAR_TO_LOWER(uint8_t(fieldKey))) == key) {
                    at.end = i;
                    if (pos) *pos = at;
                    return true;
                }
                state = 0;
                depth = 0;
                value[0] = 0;
            } else if (depth <= 0) {
                state = 0;
                depth = 0;
            }
            break;
        case '=':
            if (state == 2 && depth == 1) {   // the field's own "=", not one in a bracket after the key
                state = 3;
                at.valueStart = i + 1;
                value[0] = 0;
            }
            break;
        default:
            if (state == 1) {
                fieldKey = c;
                state = 2;
            } else if (state == 3) {
                valueAdd(value, c);
            }
            break;
        }
    }
    value[0] = 0;
    if (closed) *closed = state == 0 && depth == 0;
    return false;
}

static void fieldValue(const char *url, int32_t field, uint8_t *out)
{
    scanField(url, CP_FS_OBJ_OBJURL_KEY(field), nullptr, out);
}

// The share a password belongs to: the first of s, a, n that is set; an
// address without a share (an FTP server's) keys it by its user.
static void credentialKey(const char *url, uint8_t *host, uint8_t *share)
{
    fieldValue(url, OBJURL_HOST, host);
    for (int32_t f : {OBJURL_SMB, OBJURL_AFP, OBJURL_NFS, OBJURL_USER}) {
        fieldValue(url, f, share);
        if (share[0]) return;
    }
}

/* ---- fields ------------------------------------------------------------------ */

int32_t CP_FS_OBJ_OBJURL_GET_VAL(const char *url, int32_t field, int32_t style, uint8_t *out)
{
    if (!out) return 0;
    out[0] = 0;
    const char key = CP_FS_OBJ_OBJURL_KEY(field);
    if (!url || !key) return 0;
    if (!scanField(url, key, nullptr, out) && field == OBJURL_PASSWORD) {
        uint8_t host[256], share[256];
        credentialKey(url, host, share);
        CP_FS_OBJ_CRED_GET(host, share, out);
    }
    if (field == OBJURL_FILE || field == OBJURL_SHAREPATH || field == OBJURL_LOCALPATH) {
        const uint8_t sep = style == OBJURL_STYLE_BACKSLASH ? '\\' : style == OBJURL_STYLE_SLASH ? '/' : ':';
        for (uint32_t i = 1; i <= out[0]; i++)
            if (out[i] == ':') out[i] = sep;
    }
    return out[0] != 0;
}

// A value goes into the text as it stands: it must not end its field early,
// swallow the fields after it, or cut the text.
static bool valueFits(const uint8_t *value)
{
    int32_t depth = 0;
    for (uint32_t i = 1; i <= value[0]; i++) {
        if (value[i] == 0) return false;
        if (value[i] == '[') depth++;
        if (value[i] == ']' && --depth < 0) return false;
    }
    return depth == 0;
}

int32_t CP_FS_OBJ_OBJURL_SET_VAL(char *url, uint32_t field, const uint8_t *value)
{
    if (!url || !value || field > 18) return 0;
    if (field == OBJURL_ORIGIN || field == OBJURL_PLAYERPATH || field == OBJURL_EXTENSION) return 0;
    const char key = CP_FS_OBJ_OBJURL_KEY(int32_t(field));
    if (!key) return 0;
    const size_t len = strnlen(url, OBJURL_SIZE);
    if (len > OBJURL_MAX) return 0;

    FieldPos pos;
    uint8_t old[256];
    bool closed = true;
    const bool found = scanField(url, key, &pos, old, &closed);

    if (field == OBJURL_PASSWORD) {
        // Kept in the credentials file, never in the text; an old field goes.
        uint8_t host[256], share[256];
        credentialKey(url, host, share);
        if (!CP_FS_OBJ_CRED_SET(host, share, value)) return 0;
        if (found) memmove(url + pos.start, url + pos.end + 1, len - pos.end);
        return 1;
    }

    if (!valueFits(value)) return 0;
    const size_t n = value[0];
    if (found && n == 0) {
        memmove(url + pos.start, url + pos.end + 1, len - pos.end);   // with the terminator
        return 1;
    }
    if (found) {
        const size_t oldLen = pos.end - pos.valueStart;
        if (len - oldLen + n > OBJURL_MAX) return 0;
        memmove(url + pos.valueStart + n, url + pos.end, len - pos.end + 1);
        memcpy(url + pos.valueStart, value + 1, n);
        return 1;
    }
    // Appended after an unclosed field, the new one would be part of it.
    if (!closed || len + n + 4 > OBJURL_MAX) return 0;
    char *p = url + len;
    *p++ = '[';
    *p++ = key;
    *p++ = '=';
    memcpy(p, value + 1, n);
    p += n;
    *p++ = ']';
    *p = 0;
    return 1;
}

int32_t CP_FS_OBJ_OBJURL_CONCAT(const char *url, const char *text, char *out)
{
    if (!url || !text || !out) return 0;
    const size_t a = strnlen(url, OBJURL_SIZE), b = strnlen(text, OBJURL_SIZE);
    if (a > OBJURL_MAX || b > OBJURL_MAX - a) return 0;
    memmove(out, url, a);
    memmove(out + a, text, b);
    out[a + b] = 0;
    return 1;
}

void CP_FS_OBJ_OBJURL_MASK(const char *url, char *out)
{
    if (!out) return;
    out[0] = 0;
    if (!url) return;
    // The reader's pass again, copying everything but the values of "w".
    std::string s;
    int32_t state = 0, depth = 0;
    bool masking = false;
    for (size_t i = 0; url[i] && s.size() < OBJURL_MAX; i++) {
        const char c = url[i];
        if (c == '[') {
            depth++;
            if (state == 0 && depth == 1) state = 1;
        } else if (c == ']') {
            depth--;
            if (depth <= 0) {
                state = 0;
                depth = 0;
                masking = false;
            }
        } else if (c == '=' && state == 2) {
            state = 3;
            if (masking) {
                s += "=****";
                continue;
            }
        } else if (state == 1) {
            state = 2;
            masking = CHAR_TO_LOWER(uint8_t(c)) == 'w';
        }
        if (masking && state == 3) continue;
        s += c;
    }
    STR_COPYC_CAP(out, s.c_str(), OBJURL_SIZE);
}

/* ---- paths ------------------------------------------------------------------------ */

static bool mounted(const uint8_t *volume) { return volume[0] && _CP_FS_OBJ_MAC_FINDVOLUME(volume, nullptr); }

// The folder an origin names ("1" the application's home folder, "2" the
// settings folder) as a path of the style, without a final separator.
static bool originBase(uint8_t origin, int32_t style, std::string &base)
{
    CP_FSSPEC settings;
    const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR();
    if (origin == '2') {
        if (!FT_GET_SETTINGS_FOLDER(&settings)) return false;
        home = &settings;
    } else if (origin != '1') {
        return false;
    }
    if (style == OBJURL_STYLE_SLASH) {
        if (FT_SPEC_TO_PATH(home, base)) return false;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        return true;
    }
    uint8_t path[257];
    if (!CP_FS_OBJ_FSPEC_TO_PATHNAME(home, path, 0)) return false;
    base = STR_TEXT(path);
    if (!base.empty() && base.back() == ':') base.pop_back();
    if (style == OBJURL_STYLE_BACKSLASH)
        for (char &c : base)
            if (c == ':') c = '\\';
    return true;
}

int32_t CP_FS_OBJ_OBJURL_GET_PATHNAME2(const char *url, uint32_t style, uint8_t *out, int32_t withFileName,
                                       int32_t secondVolume)
{
    if (!out) return 0;
    out[0] = 0;
    if (!url || !*url) return 0;
    const int32_t st = style == OBJURL_STYLE_NATIVE ? OBJURL_STYLE_COLON : int32_t(style);
    const char sep = st == OBJURL_STYLE_BACKSLASH ? '\\' : st == OBJURL_STYLE_SLASH ? '/' : ':';
    uint8_t vol[256], host[256], origin[256], v[256];
    fieldValue(url, secondVolume ? OBJURL_VOLUME2 : OBJURL_VOLUME, vol);
    fieldValue(url, OBJURL_HOST, host);
    bool local = !host[0] || _CP_FS_OBJ_IS_LOCAL_HOST(host);
    std::string base, sub;
    int32_t code = 0;

    if (scanField(url, CP_FS_OBJ_OBJURL_KEY(OBJURL_ORIGIN), nullptr, origin)) {
        if (origin[0] && originBase(origin[1], st, base)) {
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_LOCALPATH, st, v);
            sub = STR_TEXT(v);
            code = 1;
        }
    } else if (st == OBJURL_STYLE_COLON) {
        if (!local && mounted(vol)) local = true;
        if (local && vol[0]) {
            base = STR_TEXT(vol);
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_LOCALPATH, st, v);
            sub = STR_TEXT(v);
            code = 1;
        } else {
            for (int32_t f : {OBJURL_NFS, OBJURL_AFP, OBJURL_SMB}) {
                fieldValue(url, f, v);
                if (!mounted(v)) continue;
                base = STR_TEXT(v);
                CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_SHAREPATH, st, v);
                sub = STR_TEXT(v);
                code = 2;
                break;
            }
        }
    } else if (st == OBJURL_STYLE_BACKSLASH) {
        uint8_t drive[256], smb[256];
        fieldValue(url, OBJURL_DRIVE, drive);
        fieldValue(url, OBJURL_SMB, smb);
        if (!smb[0]) local = true;
        if (drive[0] && (!host[0] || local)) {
            base = STR_TEXT(drive) + ":";
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_LOCALPATH, st, v);
            sub = STR_TEXT(v);
            code = 2;   // no drive paths exist on this system
        } else {
            code = 3;
        }
        if (smb[0] && host[0]) {
            base = "\\\\" + STR_TEXT(host) + "\\" + STR_TEXT(smb);
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_SHAREPATH, st, v);
            sub = STR_TEXT(v);
        }
    } else if (st == OBJURL_STYLE_SLASH) {
        uint8_t afp[256];
        fieldValue(url, OBJURL_AFP, afp);
        if (vol[0]) {
            base = sVolumesRoot + STR_TEXT(vol);
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_LOCALPATH, st, v);
            sub = STR_TEXT(v);
            code = 1;
        } else if (mounted(afp)) {
            base = sVolumesRoot + STR_TEXT(afp);
            CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_SHAREPATH, st, v);
            sub = STR_TEXT(v);
            code = 2;
        }
    }

    std::string path = base;
    if (!sub.empty()) path += sep + sub;
    uint8_t file[256], ext[256];
    if (withFileName && CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_FILE, st, file)) {
        path += sep;
        path += STR_TEXT(file);
        if (CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_EXTENSION, st, ext)) {
            path += '.';
            path += STR_TEXT(ext);
        }
    }
    if (path.empty() || path.size() > 255) return 0;
    out[0] = uint8_t(path.size());
    memcpy(out + 1, path.data(), path.size());
    return code;
}

int32_t CP_FS_OBJ_OBJURL_GET_PATHNAME(const char *url, uint32_t style, uint8_t *out, int32_t withFileName)
{
    return CP_FS_OBJ_OBJURL_GET_PATHNAME2(url, style, out, withFileName, 0);
}

/* ---- specifications ------------------------------------------------------------------ */

int32_t CP_FS_OBJ_OBJURL_FROM_FSPEC(const CP_FSSPEC *spec, char *out, uint32_t flags)
{
    if (!out || !_CP_FS_OBJ_SPEC_VALIDATE(spec)) return 0;
    out[0] = 0;
    uint8_t value[257];
    if (flags < 2) {
        // A name that cannot stand in a field makes no address at all:
        // without it the address would name the folder instead.
        if (!CP_FS_OBJ_GET_PROPERTY(spec, CP_FS_OBJ_P_NAME, value) ||
            !CP_FS_OBJ_OBJURL_SET_VAL(out, OBJURL_FILE, value)) {
            out[0] = 0;
            return 0;
        }
    }
    if (!FT_VOLNAME_FROM_VREF(spec, value) || !FT_VOLNAME_FROM_VREF(spec, value)) {
        if (!CP_FS_OBJ_OBJURL_SET_VAL(out, OBJURL_VOLUME, value)) {
            out[0] = 0;
            return 0;
        }
    }
    CP_FSSPEC folder = *spec;
    folder.name[0] = 0;
    if (CP_FS_OBJ_FSPEC_TO_PATHNAME(&folder, value, 0)) {
        std::string path = STR_TEXT(value);
        const size_t colon = path.find(':');
        path = colon == std::string::npos ? std::string() : path.substr(colon + 1);
        if (!path.empty() && path.back() == ':') path.pop_back();
        if (!path.empty()) {
            STR_C2P(path.c_str(), value);
            if (!CP_FS_OBJ_OBJURL_SET_VAL(out, OBJURL_LOCALPATH, value)) {
                out[0] = 0;
                return 0;
            }
        }
    }
    return out[0] != 0;
}

int32_t CP_FS_OBJ_OBJURL_TO_FSPEC(const char *url, CP_FSSPEC *spec, uint32_t flags, int32_t kind)
{
    if (!url || !*url || !spec) return 0;
    CP_FS_OBJ_FSPEC_INIT(spec);
    if (flags & OBJURL_F_MOUNT) _CP_FS_OBJ_MOUNT_SHARE(url, 0);
    uint8_t path[256];
    if (CP_FS_OBJ_OBJURL_GET_PATHNAME2(url, OBJURL_STYLE_NATIVE, path, 0, (flags & OBJURL_F_VOLUME2) != 0)) {
        if (path[0] == 255) return 0;
        path[++path[0]] = ':';
        if (!CP_FS_OBJ_FSPEC_FROM_PATHNAME(spec, path, 0)) return 0;
        if (kind == CP_FS_OBJ_KIND_NAMED) fieldValue(url, OBJURL_FILE, spec->name);
        else spec->name[0] = 0;
    }
    if ((flags & OBJURL_F_EXISTS) && !CP_FS_OBJ_EXISTS(spec)) return 0;
    return spec->vRefNum || spec->parID || spec->name[0];
}

int32_t CP_FS_OBJ_OBJURL_SETTINGS_RELATIVE(char *url)
{
    uint8_t origin[256];
    CP_FSSPEC settings, target;
    if (!url || scanField(url, CP_FS_OBJ_OBJURL_KEY(OBJURL_ORIGIN), nullptr, origin) ||
        !FT_GET_SETTINGS_FOLDER(&settings) || !CP_FS_OBJ_OBJURL_TO_FSPEC(url, &target, 0, 0))
        return 0;
    std::string base, path;
    if (FT_SPEC_TO_PATH(&settings, base) || FT_SPEC_TO_PATH(&target, path)) return 0;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != base && path.compare(0, base.size() + 1, base + "/") != 0) return 0;
    std::string rest = path.substr(std::min(path.size(), base.size() + 1));
    // Plain names only: a ":" or a byte outside ASCII would read back differently.
    for (char &c : rest) {
        if (c == ':' || uint8_t(c) >= 0x80) return 0;
        if (c == '/') c = ':';
    }
    OBJURL out = "[o=2]";
    uint8_t value[256];
    if (rest.size() > 255) return 0;
    STR_C2P(rest.c_str(), value);
    if (!rest.empty() && !CP_FS_OBJ_OBJURL_SET_VAL(out, OBJURL_LOCALPATH, value)) return 0;
    strcpy(url, out);
    return 1;
}

/* ---- volumes root --------------------------------------------------------------- */

void CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(const char *root)
{
    sVolumesRoot = root && *root ? root : "/Volumes/";
    if (sVolumesRoot.back() != '/') sVolumesRoot += '/';
}

const char *CP_FS_OBJ_OBJURL_VOLUMES_ROOT(void) { return sVolumesRoot.c_str(); }

/* ---- share credentials ------------------------------------------------------------ */

/*
 * "Share Credentials": one line per entry, three hex fields separated by
 * blanks: host and share (both in lower case) and the secret. Rewritten
 * whole through a file beside it, created 0600, then renamed over.
 */
namespace {
struct CredEntry {
    std::string host, share, secret;
};
}

static std::mutex sCredMutex;
static std::string sCredPath;   // tests; empty: the settings folder's

static std::string credPath(void)
{
    if (!sCredPath.empty()) return sCredPath;
    const char *dir = CP_SHELL_SETTINGS_DIR();
    if (!dir || !*dir) return {};
    return std::string(dir) + "/Share Credentials";
}

void CP_FS_OBJ_CRED_SET_FILE(const char *path)
{
    std::lock_guard<std::mutex> lock(sCredMutex);
    sCredPath = path ? path : "";
}

static std::string lowered(const uint8_t *s)
{
    std::string r;
    if (s)
        for (uint32_t i = 1; i <= s[0]; i++) r += char(CHAR_TO_LOWER(s[i]));
    return r;
}

static std::string hexOf(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

static bool unhex(const std::string &h, std::string &out)
{
    if (h.size() % 2 || h.size() > 510) return false;
    out.clear();
    for (size_t i = 0; i < h.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; k++) {
            const char c = h[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += char(v);
    }
    return true;
}

// A missing file is an empty store; lines that do not parse are skipped.
static std::vector<CredEntry> credRead(const std::string &path)
{
    std::vector<CredEntry> list;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return list;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, size_t(n));
    close(fd);
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        const size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        CredEntry e;
        if (unhex(line.substr(0, a), e.host) && unhex(line.substr(a + 1, b - a - 1), e.share) &&
            unhex(line.substr(b + 1), e.secret))
            list.push_back(e);
    }
    return list;
}

static bool credWrite(const std::string &path, const std::vector<CredEntry> &list)
{
    std::string text;
    for (const CredEntry &e : list) text += hexOf(e.host) + " " + hexOf(e.share) + " " + hexOf(e.secret) + "\n";
    const std::string tmp = path + ".new";
    unlink(tmp.c_str());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        CP_CORE_MESSAGEC("Share credentials not stored", -errno, "open", "[CPFS]", 0, 0);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0;   // whatever the umask did
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w <= 0) ok = false;
        else done += size_t(w);
    }
    ok = ok && fsync(fd) == 0;
    const int err = errno;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        CP_CORE_MESSAGEC("Share credentials not stored", -(ok ? errno : err), "write", "[CPFS]", 0, 0);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

int32_t CP_FS_OBJ_CRED_SET(const uint8_t *host, const uint8_t *share, const uint8_t *secret)
{
    if (!secret) return 0;
    std::lock_guard<std::mutex> lock(sCredMutex);
    const std::string path = credPath();
    if (path.empty()) return 0;
    const std::string h = lowered(host), s = lowered(share);
    std::vector<CredEntry> list = credRead(path);
    std::vector<CredEntry> kept;
    for (const CredEntry &e : list)
        if (e.host != h || e.share != s) kept.push_back(e);
    if (secret[0]) kept.push_back({h, s, STR_TEXT(secret)});
    return credWrite(path, kept);
}

int32_t CP_FS_OBJ_CRED_GET(const uint8_t *host, const uint8_t *share, uint8_t *secret)
{
    if (!secret) return 0;
    secret[0] = 0;
    std::lock_guard<std::mutex> lock(sCredMutex);
    const std::string path = credPath();
    if (path.empty()) return 0;
    const std::string h = lowered(host), s = lowered(share);
    for (const CredEntry &e : credRead(path)) {
        if (e.host != h || e.share != s) continue;
        const size_t n = std::min<size_t>(e.secret.size(), 255);
        secret[0] = uint8_t(n);
        memcpy(secret + 1, e.secret.data(), n);
        return n != 0;
    }
    return 0;
}
