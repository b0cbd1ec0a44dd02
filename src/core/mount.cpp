/*
 * mount.cpp -- share mounting on demand, this machine's name and address.
 *
 * The helpers' argument vectors, per kind ([] = only when set):
 *
 *   NFS  mount.nfs  <host>:/Volumes/<share>  <mount folder>/  -o noac
 *   SMB  mount.cifs //<host>/<share>  <mount folder>
 *                   -o credentials=<file>|guest[,domain=<workgroup>]
 *
 * The credentials file (username, password) is written only when user and
 * password are both set; otherwise the share is mounted as guest.
 */
#include "core/mount.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/dirs.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/proc.h"
#include "core/strings.h"
#include "platform/fsys.h"
#include "platform/text1252.h"

// Turns an object address into a mounted share by running a mount helper, and registers the
// machine's name and address that tell a local share from a remote one. A request passes through
// look-ups for a volume already there, checks of each field, making of the mount folder and the
// helper's run; a successful run ends with the share's name in this array. The array and its count
// are changed without a lock. Until the host variables are registered, a share on this machine is
// not recognised as local and would go on towards a mount.
CP_FS_TEMPVOL *gCPFSTEMPVOLS;
int16_t gCPFSTEMPVOLS_COUNT;

static std::string sHelperDir = "/sbin";

void CP_FS_OBJ_MOUNT_SET_HELPER_DIR(const char *dir) { sHelperDir = dir && *dir ? dir : "/sbin"; }

/* ---- this machine --------------------------------------------------------------- */

void _CP_FS_OBJ_HOST_VARS_INIT(void)
{
    static const uint8_t kHostName[] = {9, 'H', 'o', 's', 't', ' ', 'N', 'a', 'm', 'e'};
    static const uint8_t kAddress[] = {10, 'I', 'P', ' ', 'A', 'd', 'd', 'r', 'e', 's', 's'};
    char name[256] = {};
    // One byte less is offered than the zeroed buffer holds, so a name cut short still ends in a
    // zero for STR_C2P.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
        uint8_t p[256];
        STR_C2P(name, p);
        CP_CORE_VAR_REGISTER_STRING(kHostName, CP_VAR_HOSTNAME, p);
    }
    ifaddrs *list = nullptr;
    // The host name registered above stays in place when the interfaces cannot be listed.
    if (getifaddrs(&list) != 0) return;
    char v4[INET_ADDRSTRLEN] = {}, v6[INET6_ADDRSTRLEN] = {};
    // The first usable address of each family wins, because a filled v4 or v6 is not written
    // again. An interface entry may carry no address at all, so the pointer is tested before its
    // family is read.
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        if (i->ifa_addr->sa_family == AF_INET && !v4[0]) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, v4, sizeof v4);
        } else if (i->ifa_addr->sa_family == AF_INET6 && !v6[0]) {
            const in6_addr &a = reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr;
            // A link-local address leaves v6 empty, so a later interface can still supply one that
            // is usable beyond its own link.
            if (!IN6_IS_ADDR_LINKLOCAL(&a)) inet_ntop(AF_INET6, &a, v6, sizeof v6);
        }
    }
    freeifaddrs(list);
    const char *address = v4[0] ? v4 : v6;
    if (!address[0]) return;
    uint8_t p[256];
    STR_C2P(address, p);
    CP_CORE_VAR_REGISTER_STRING(kAddress, CP_VAR_IP_ADDRESS, p);
}

// Compares text with the registered variables and looks nothing up, so another address or alias of
// this machine does not match. A variable that is missing or empty is passed over.
int32_t _CP_FS_OBJ_IS_LOCAL_HOST(const uint8_t *host)
{
    if (!host || !host[0]) return 0;
    for (uint32_t id : {CP_VAR_IP_ADDRESS, CP_VAR_HOSTNAME}) {
        uint8_t mine[256];
        if (CP_CORE_VAR_GET_STRING(id, mine) && mine[0] && STR_COMPARE(mine, host) == 0) return 1;
    }
    return 0;
}

/* ---- remembered shares ------------------------------------------------------------ */

int32_t _CP_FS_OBJ_TEMPVOL_FIND(const uint8_t *name)
{
    if (!name || !name[0]) return 0;
    for (int16_t i = 0; i < gCPFSTEMPVOLS_COUNT; i++)
        if (STR_COMPARE(gCPFSTEMPVOLS[i].name, name) == 0) return 1;
    return 0;
}

static void rememberShare(const uint8_t *name)
{
    // The length byte takes one of the 64 bytes: a name of 63 characters fits, one of 64 is not
    // remembered. The share stays mounted either way, but a look-up by name here will not find it.
    if (name[0] >= sizeof(CP_FS_TEMPVOL::name) || gCPFSTEMPVOLS_COUNT == INT16_MAX) return;
    // The count is raised after the name is copied, so a failed allocation leaves array and count
    // in step.
    if (!MEM_DB_ADD_AT_END(&gCPFSTEMPVOLS, sizeof(CP_FS_TEMPVOL), MEM_F_ALLOC | MEM_F_CLEAR)) return;
    memcpy(gCPFSTEMPVOLS[gCPFSTEMPVOLS_COUNT].name, name, size_t(name[0]) + 1);
    gCPFSTEMPVOLS_COUNT++;
}


/* ---- checking the fields ------------------------------------------------------------ */

static bool allowed(const uint8_t *v, const char *extra)
{
    // A leading "-" could be read by a helper as an option instead of a value.
    if (v[0] == 0 || v[1] == '-') return false;
    for (uint32_t i = 1; i <= v[0]; i++) {
        const uint8_t c = v[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
        // The test for zero comes first because strchr also finds the terminating zero of extra,
        // which would let a zero byte through. Bytes above 0x7F match neither the ranges nor the
        // extras used here and are refused.
        if (c && strchr(extra, c)) continue;
        return false;
    }
    return true;
}

// The share as one UTF-8 folder name; false when it cannot be one.
static bool shareComponent(const uint8_t *share, std::string &out)
{
    for (uint32_t i = 1; i <= share[0]; i++)
        if (share[i] == '/' || share[i] == '\\' || share[i] < 0x20 || share[i] == 0x7F) return false;
    if (share[1] == '-') return false;
    // The "." and ".." tests look at the converted name, since that is what gets appended to the
    // volumes root. Commas and blanks may pass: the share name never enters the comma-separated
    // option list.
    return PFS_NAME_TO_UNIX(share, out) == PFS_OK && out != "." && out != "..";
}

// A value for a line of the credentials file: no line breaks or other
// control characters, in UTF-8.
static bool credentialText(const uint8_t *v, std::string &out)
{
    // The credentials file holds one setting per line, so a line break inside a password would
    // start a further setting.
    for (uint32_t i = 1; i <= v[0]; i++)
        if (v[i] < 0x20 || v[i] == 0x7F) return false;
    return PLAT_1252_TO_UTF8(v + 1, v[0], out);
}

// Returns 0 so that a caller can report and fail in one statement. The message names the share and
// not the rejected value; its negative code marks it as an error when filed.
static int32_t refuse(const char *what, const uint8_t *share)
{
    CP_CORE_MESSAGEC(what, -50, STR_TEXT(share).c_str(), "[CPFS]", 0, 0);
    return 0;
}

/* ---- the mount folder ---------------------------------------------------------------- */

// Makes (or accepts) a real folder at path, 0755; never a symbolic link.
static bool makeFolder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        CP_CORE_ERRORC("[CPFS] mkdir", -errno, path.c_str());
        return false;
    }
    struct stat st;
    // EEXIST is also what mkdir reports for a file or a link, so the kind is checked afterwards.
    // lstat does not follow a link, so a link to a folder is refused too.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        CP_CORE_ERRORC("[CPFS] mkdir", -EEXIST, ("not a folder: " + path).c_str());
        return false;
    }
    return true;
}

/* ---- the credentials file ---------------------------------------------------------------- */

// Written 0600 in a fresh file; removed when it goes out of scope.
struct CredentialsFile {
    // Stays empty until mkstemp has succeeded, so the destructor removes nothing but a file made
    // here.
    std::string path;
    bool write(const std::string &user, const std::string &password)
    {
        // The path goes into mount.cifs's option list: no "," or "=" in it.
        const char *tmp = getenv("TMPDIR");
        const bool usable = tmp && *tmp && !strpbrk(tmp, ",=");
        std::string tpl = std::string(usable ? tmp : "/tmp") + "/keld-cred-XXXXXX";
        // mkstemp replaces the X characters in place and needs a writable, zero-terminated buffer.
        std::vector<char> name(tpl.begin(), tpl.end());
        name.push_back(0);
        const int fd = mkstemp(name.data());   // O_EXCL, mode 0600
        if (fd < 0) {
            CP_CORE_ERRORC("[CPFS] credentials file", -errno, "mkstemp");
            return false;
        }
        // Set before the write, so that a file written only in part is removed as well.
        path = name.data();
        fchmod(fd, 0600);
        const std::string body = "username=" + user + "\npassword=" + password + "\n";
        const bool ok = ::write(fd, body.data(), body.size()) == ssize_t(body.size());
        close(fd);
        if (!ok) CP_CORE_ERRORC("[CPFS] credentials file", -EIO, "write");
        return ok;
    }
    ~CredentialsFile()
    {
        if (!path.empty()) unlink(path.c_str());
    }
};

/* ---- mounting ---------------------------------------------------------------------------- */

int32_t _CP_FS_OBJ_MOUNT_SHARE(const char *url, uint32_t)
{
    if (!url) return 0;
    // 1. the share: n, else a, else s
    uint8_t share[256], field[256];
    int32_t kind = 0;
    // The first field found decides the kind: an address with both an NFS and an SMB share is
    // mounted by NFS. The loop leaves that field's value in share.
    for (int32_t f : {OBJURL_NFS, OBJURL_AFP, OBJURL_SMB})
        if (CP_FS_OBJ_OBJURL_GET_VAL(url, f, OBJURL_STYLE_NATIVE, share)) {
            kind = f;
            break;
        }
    if (!kind) return 1;   // nothing to mount
    // 2. already there
    if (CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_VOLUME, OBJURL_STYLE_NATIVE, field) && _CP_FS_OBJ_MAC_FINDVOLUME(field, nullptr)) return 1;
    // Both look-ups come before the field checks, so a volume that is already there succeeds even
    // when the address lacks a host or names an AFP share.
    if (_CP_FS_OBJ_MAC_FINDVOLUME(share, nullptr)) return 1;
    // 3.-4. the fields
    uint8_t host[256], user[256], password[256], group[256];
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_HOST, OBJURL_STYLE_NATIVE, host);
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_USER, OBJURL_STYLE_NATIVE, user);
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_WORKGROUP, OBJURL_STYLE_NATIVE, group);
    if (!host[0]) return refuse("[CPFS] no host for the share", share);
    // Tested before the AFP refusal, so an AFP share of this machine counts as nothing to mount.
    if (_CP_FS_OBJ_IS_LOCAL_HOST(host)) return 1;
    if (kind == OBJURL_AFP) return refuse("[CPFS] AFP shares cannot be mounted on this system", share);
    std::string shareName;
    if (!shareComponent(share, shareName)) return refuse("[CPFS] share name refused", share);
    if (!allowed(host, ".-_:")) return refuse("[CPFS] host name refused", share);
    if (user[0] && !allowed(user, " ._$@-")) return refuse("[CPFS] user name refused", share);
    // With no comma or "=" allowed, the workgroup cannot add another option to the list built
    // below.
    if (group[0] && !allowed(group, " ._$@-")) return refuse("[CPFS] workgroup refused", share);
    // 5. the mount folder, in the folder where volumes are found
    std::string root = CP_FS_OBJ_OBJURL_VOLUMES_ROOT();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string folder = root + "/" + shareName;
    // mkdir makes one level only, so the root has to exist before the share's folder.
    if (!makeFolder(root) || !makeFolder(folder)) return 0;
    // 6. the helper
    std::vector<std::string> argv;
    // Declared outside the SMB branch so that the file still exists while the helper runs; each
    // return from here on deletes it.
    CredentialsFile cred;
    if (kind == OBJURL_NFS) {
        // For host "srv" and share "Data" under "/Volumes" this mounts "srv:/Volumes/Data" on
        // "/Volumes/Data/".
        argv = {sHelperDir + "/mount.nfs", STR_TEXT(host) + ":/Volumes/" + shareName, folder + "/", "-o", "noac"};
    } else {
        std::string options = "guest";
        CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_PASSWORD, OBJURL_STYLE_NATIVE, password);
        if (user[0] && password[0]) {
            std::string u, w;
            if (!credentialText(user, u) || !credentialText(password, w))
                return refuse("[CPFS] user name or password refused", share);
            if (!cred.write(u, w)) return 0;
            options = "credentials=" + cred.path;
        }
        memset(password, 0, sizeof password);
        // With workgroup "WORK" a guest mount gets "guest,domain=WORK".
        if (group[0]) options += ",domain=" + STR_TEXT(group);
        argv = {sHelperDir + "/mount.cifs", "//" + STR_TEXT(host) + "/" + shareName, folder, "-o", options};
    }
    std::string command;
    // This joined text is for the message alone; the helper receives the separate arguments, so
    // blanks in a name split nothing. It shows the path of the credentials file, not the password.
    for (const std::string &a : argv) command += (command.empty() ? "" : " ") + a;
    int32_t spawnErr = 0;
    const int32_t status = _CP_PROC_RUN(argv, -1, nullptr, &spawnErr, 0);
    CP_CORE_MESSAGEC("Mount Command", status, command.c_str(), "[CPFS]", 0, 1);
    // 7. failed
    if (status == CP_PROC_RUN_NOT_STARTED) {
        CP_CORE_MESSAGEC("system can not execute /sbin/mount_afp", spawnErr, STR_TEXT(share).c_str(), "[CPFS]", 0, 0);
        return 0;
    }
    if (status != 0) {
        CP_CORE_MESSAGEC("mount_afp result", status, STR_TEXT(share).c_str(), "[CPFS]", 0, 0);
        // The mount folder is left behind, and a later attempt accepts it as an existing folder.
        return 0;
    }
    // 8. mounted
    rememberShare(share);
    return 1;
}

// Only volume and server are used. A volume that is already mounted succeeds; otherwise the
// message carries "server/volume", and a null server leaves the part before the slash empty.
int32_t FT_AFP_MOUNT_VOLUME(const uint8_t *, const uint8_t *, const uint8_t *volume, const uint8_t *server,
                            const uint8_t *, int32_t)
{
    if (volume && volume[0] && FT_FIND_VOL(volume, nullptr)) return 1;
    std::string info = server ? STR_TEXT(server) : std::string();
    if (volume) {
        info += '/';
        info += STR_TEXT(volume);
    }
    CP_CORE_MESSAGEC("[CPFS] AFP server volumes cannot be mounted on this system", -5000, info.c_str(), "[CPFS]", 0,
                     0);
    return 0;
}
