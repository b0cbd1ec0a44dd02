/*
 * fsys.h -- PFS_: the file system in the system's terms, over POSIX.
 *
 * The system names every file by (volume, directory id, name). Here:
 *  - a volume is a mount point of /proc/self/mountinfo (kernel pseudo file
 *    systems left out), or, for a folder whose file system the table does
 *    not list (a chroot's root, no /proc), the highest folder above it on
 *    the same device ("/" is a volume even where the table lists none);
 *    its reference number is negative, handed out once
 *    per mount point and kept for the life of the process; its name is the
 *    mount point's last component ("Root" for "/");
 *  - a directory id comes from a registry mapping (device, inode) to a
 *    32-bit id and back to the folder's path: 2 is a volume's root, 1 the
 *    root's parent, other ids start at 16 and are never reused;
 *  - a name is one path component: the system's Latin-1 name converted to
 *    UTF-8, "/" stored as ":" (and ":" on disk shown as "/"). A name that
 *    cannot be held (empty, ".", "..", a NUL byte, a byte the code page
 *    lacks, longer than 255 bytes either way) is refused with
 *    PFS_ERR_BAD_NAME, never changed; so no name can leave its folder.
 *  - type, creator and the rest of the 16-byte Finder information live in
 *    the extended attribute "user.keld.finfo" (big-endian), or, for a file
 *    without it, in its resource companion (adouble.h). A change goes to
 *    both: a companion that exists keeps saying the same, and one is made
 *    where the file system keeps no user attributes. A file with neither
 *    has none: callers fall back on the name's extension. A creation date
 *    set by the system lives in "user.keld.created".
 *  - a symbolic link stands for an alias.
 *
 * Results are the platform's error codes (0 = no error, negative), as the
 * callers pass them on unchanged.
 *
 * Threading: the registry is guarded by a mutex; any thread may call.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : int16_t {
    PFS_OK                = 0,
    PFS_ERR_DISK_FULL     = -34,
    PFS_ERR_NO_VOLUME     = -35,
    PFS_ERR_IO            = -36,
    PFS_ERR_BAD_NAME      = -37,
    PFS_ERR_EOF           = -39,
    PFS_ERR_TOO_MANY      = -42,
    PFS_ERR_NOT_FOUND     = -43,
    PFS_ERR_WRITE_PROTECT = -44,
    PFS_ERR_BUSY          = -47,
    PFS_ERR_EXISTS        = -48,
    PFS_ERR_PARAM         = -50,
    PFS_ERR_PERM          = -54,
    PFS_ERR_DIR_NOT_FOUND = -120,
    PFS_ERR_NOT_FILE      = -1302,
    PFS_ERR_DIFF_VOLUME   = -1303,
};

// errno -> the platform's error code.
int16_t PFS_ERRNO(int e);
// The mode a new file (or folder) at the path is made with: its owner's
// alone (0600, 0700) inside a folder only its owner reaches, else 0644 (0755).
unsigned PFS_CREATE_MODE(const std::string &path, bool folder);

// Copies up to `length` bytes from offset `offset` of the open file `in` to
// the same offset of `out` in the kernel (the bytes never pass through this
// process); *copied tells how many, fewer when `in` ends first. 0, the
// platform's error, or PFS_KERNEL_COPY_REFUSED when the two files' file
// systems cannot copy between them before anything was copied.
constexpr int16_t PFS_KERNEL_COPY_REFUSED = 1;
int16_t PFS_KERNEL_COPY(int in, int out, uint64_t offset, uint64_t length, uint64_t *copied);

/* ---- names ------------------------------------------------------------ */

// Length-prefixed Latin-1 name -> one UTF-8 path component.
int16_t PFS_NAME_TO_UNIX(const uint8_t *name, std::string &component);
// UTF-8 path component -> length-prefixed Latin-1 name (256 bytes).
int16_t PFS_NAME_FROM_UNIX(const std::string &component, uint8_t *name);

/* ---- volumes ---------------------------------------------------------- */

enum : uint32_t {
    PFS_VOL_LOCKED           = 1,   // mounted read-only
    PFS_VOL_EJECTABLE_LOCKED = 8,   // read-only and removable
};

struct PFS_VOLUME {
    int16_t vRefNum;
    uint32_t flags;        // PFS_VOL_*
    uint8_t remote;        // a network file system
    std::string name;      // Latin-1, never holds ':'
    std::string root;      // the mount point
    std::string fsType;
};

// The mounted volumes, in mount order.
int16_t PFS_VOLUMES(std::vector<PFS_VOLUME> &out);
// One mounted volume; PFS_ERR_NO_VOLUME when it is not mounted.
int16_t PFS_VOLUME_GET(int16_t vRefNum, PFS_VOLUME *out);
// Bytes and used inodes of a mounted volume (outputs may be null).
int16_t PFS_VOLUME_SPACE(int16_t vRefNum, uint64_t *freeBytes, uint64_t *totalBytes, uint32_t *usedInodes);
// Tests: read the mount table from another file (null: the process's own).
void PFS_SET_MOUNT_TABLE(const char *path);
// How often the mount table has been read (at most once a second).
uint32_t PFS_MOUNT_TABLE_READS(void);

/* ---- folders and objects ---------------------------------------------- */

// Path of a folder; PFS_ERR_DIR_NOT_FOUND for an unknown id or a folder
// that is no longer where it was.
int16_t PFS_DIR_PATH(int16_t vRefNum, int32_t dirID, std::string &path);
// Volume and id of an existing folder, registering it when new.
int16_t PFS_DIR_ID(const std::string &path, int16_t *vRefNum, int32_t *dirID);
// Path of (volume, directory, name); an empty or null name gives the
// folder itself, directory 1 with the volume's name its root.
int16_t PFS_OBJ_PATH(int16_t vRefNum, int32_t dirID, const uint8_t *name, std::string &path);
// Splits a path into its folder's (volume, id) and its name; a volume's
// root gives (volume, 1, volume name).
int16_t PFS_PATH_SPLIT(const std::string &path, int16_t *vRefNum, int32_t *dirID, uint8_t *name);
// A folder moved from one path to another: the ids below it follow.
void PFS_DIR_MOVED(const std::string &from, const std::string &to);

/* ---- catalog entries -------------------------------------------------- */

// Finder information in host order; stored big-endian.
struct PFS_FINFO {
    uint32_t type, creator;
    uint16_t flags;          // bit 15: alias
    int16_t v, h;
    int16_t folder;
};

struct stat;

struct PFS_CATINFO {
    uint8_t folder;          // a folder (a link to one counts as an alias)
    uint8_t alias;           // a symbolic link
    uint8_t aliasToFolder;   // ... whose target is a folder
    uint8_t hasFinfo;        // finfo came from the attribute or the companion
    PFS_FINFO finfo;         // zero when none is stored
    uint64_t dataSize;
    uint64_t rsrcSize;       // the resource stream in the companion (adouble.h)
    int64_t modified;        // Unix seconds
    int64_t created;         // the stored creation date, else birth, else modified
    int16_t vRefNum;         // folders: the folder's own volume and id
    int32_t dirID;
};

int16_t PFS_CATINFO_GET(const std::string &path, PFS_CATINFO *out);
// The kind and the Finder information only (no size, dates or folder id),
// with the object's own lstat: what a walk over a folder needs, in two
// system calls a file.
int16_t PFS_CATINFO_GET_BRIEF(const std::string &path, PFS_CATINFO *out, struct stat *ls);
// Stores the Finder information in the attribute and in the companion
// (see above).
int16_t PFS_FINFO_SET(const std::string &path, const PFS_FINFO *info);
// Sets either date (null: left alone).
int16_t PFS_DATES_SET(const std::string &path, const int64_t *modified, const int64_t *created);
// The names in a folder (UTF-8), sorted ignoring case as the catalog
// orders them; ".", ".." and resource companions left out.
int16_t PFS_LIST(const std::string &dirPath, std::vector<std::string> &names);
// The target of an alias (symbolic link chains followed).
int16_t PFS_RESOLVE(const std::string &path, std::string &target);
