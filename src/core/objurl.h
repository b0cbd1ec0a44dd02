/*
 * objurl.h -- OBJURL: the text that addresses a file or folder across
 * restarts and machines.
 *
 * An address is a zero-terminated text of at most OBJURL_MAX characters
 * (callers hold OBJURL_SIZE bytes) made of fields "[k=value]" one after the
 * other, e.g. "[f=clip.mov][v=Media][l=Projects:News]". Keys are one letter,
 * read in either case and written in lower case; a value holds at most 255
 * characters; brackets inside a value balance; an "=" inside a value is
 * dropped on reading; text outside fields is ignored. The text is stored in
 * databases and sent in messages: keep it byte for byte.
 *
 * Mount passwords: a "w" field is still read from old addresses, but a new
 * password is never written into one. CP_FS_OBJ_OBJURL_SET_VAL(.., 12, ..)
 * keeps it in the user's share credentials file (mode 0600, keyed by host
 * and share, or by host and user "u" for an address without a share, as
 * an FTP server's) and removes any "w" field; CP_FS_OBJ_OBJURL_GET_VAL(.., 12, ..)
 * reads the "w" field, else that file. Show or log an address only through
 * CP_FS_OBJ_OBJURL_MASK.
 *
 * Main thread only, except the credentials file, which is guarded.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/fsspec.h"

constexpr size_t OBJURL_SIZE = 500;
constexpr size_t OBJURL_MAX = OBJURL_SIZE - 1;
typedef char OBJURL[OBJURL_SIZE];

// Field ids.
enum : int32_t {
    OBJURL_FILE       = 1,    // f  file name
    OBJURL_SHAREPATH  = 2,    // p  ":" path inside a server share
    OBJURL_SMB        = 3,    // s  SMB share
    OBJURL_AFP        = 4,    // a  AFP share
    OBJURL_DRIVE      = 5,    // d  drive letter of another system
    OBJURL_VOLUME     = 6,    // v  volume name
    OBJURL_HOST       = 7,    // h  host name or address
    OBJURL_LOCALPATH  = 8,    // l  ":" path inside the local volume
    OBJURL_ORIGIN     = 9,    // o  "1": relative to the application's home folder, "2": to the settings folder
    OBJURL_PLAYERPATH = 10,   // y  read by the player drivers
    OBJURL_USER       = 11,   // u
    OBJURL_PASSWORD   = 12,   // w
    OBJURL_WORKGROUP  = 13,   // g
    OBJURL_METHOD     = 14,   // m
    OBJURL_EXTENSION  = 15,   // e
    OBJURL_NFS        = 16,   // n  NFS export
    OBJURL_PORT       = 17,   // t
    OBJURL_VOLUME2    = 18,   // b  second volume name
};

// Path styles.
enum : int32_t {
    OBJURL_STYLE_NATIVE = 0,   // ":" (same as 1)
    OBJURL_STYLE_COLON  = 1,
    OBJURL_STYLE_BACKSLASH = 2,
    OBJURL_STYLE_SLASH  = 3,
};

// OBJURL_TO_FSPEC flags.
enum : uint32_t {
    OBJURL_F_MOUNT   = 1,       // mount the address's share first
    OBJURL_F_EXISTS  = 2,       // the object must exist
    OBJURL_F_VOLUME2 = 0x200,   // take the volume from field 18
};

// The key letter of a field id; 0 for an unknown id.
char CP_FS_OBJ_OBJURL_KEY(int32_t field);

int32_t CP_FS_OBJ_OBJURL_GET_VAL(const char *url, int32_t field, int32_t style, uint8_t *out);
// Refused (0, url unchanged): null arguments, ids 9, 10, 15 and above 18,
// a value whose brackets do not balance or that holds a zero byte, and a
// change that would make the text longer than OBJURL_MAX.
int32_t CP_FS_OBJ_OBJURL_SET_VAL(char *url, uint32_t field, const uint8_t *value);
// A folder address inside the settings folder rewritten relative to it
// ("[o=2][l=sub:folder]"), so a moved or copied settings folder takes its
// folders along. 1 when rewritten; other addresses stay as they are.
int32_t CP_FS_OBJ_OBJURL_SETTINGS_RELATIVE(char *url);
// out (OBJURL_SIZE bytes, may be url) = url + text when that fits.
int32_t CP_FS_OBJ_OBJURL_CONCAT(const char *url, const char *text, char *out);
// out (OBJURL_SIZE bytes) = url with every "w" value shown as "****".
void CP_FS_OBJ_OBJURL_MASK(const char *url, char *out);

// Flags below 2 name the object in field f; then v and l.
int32_t CP_FS_OBJ_OBJURL_FROM_FSPEC(const CP_FSSPEC *spec, char *out, uint32_t flags);
// Kind 1: the object named by field f; any other kind: the folder itself.
int32_t CP_FS_OBJ_OBJURL_TO_FSPEC(const char *url, CP_FSSPEC *spec, uint32_t flags, int32_t kind);
// 0 no path, 1 local volume or home folder, 2 mounted share (or a drive
// path not found here), 3 a path for another machine. out: 256 bytes; a
// path longer than 255 characters is no path.
int32_t CP_FS_OBJ_OBJURL_GET_PATHNAME(const char *url, uint32_t style, uint8_t *out, int32_t withFileName);
int32_t CP_FS_OBJ_OBJURL_GET_PATHNAME2(const char *url, uint32_t style, uint8_t *out, int32_t withFileName,
                                       int32_t secondVolume);

// The folder that "/" paths put volumes in ("/Volumes/" until set); the
// text ends with "/". Null or empty sets the default back.
void CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(const char *root);
const char *CP_FS_OBJ_OBJURL_VOLUMES_ROOT(void);

/*
 * Share credentials, one secret per (host, share), both compared ignoring
 * case, kept in "Share Credentials" in the settings folder. An empty secret
 * removes the entry. Tests point the file elsewhere (null: the default).
 */
int32_t CP_FS_OBJ_CRED_SET(const uint8_t *host, const uint8_t *share, const uint8_t *secret);
int32_t CP_FS_OBJ_CRED_GET(const uint8_t *host, const uint8_t *share, uint8_t *secret);
void CP_FS_OBJ_CRED_SET_FILE(const char *path);
