/*
 * mount.h -- mounting the server share an object address names, on
 * demand, and recognising this machine's own name and address.
 *
 * An NFS export (field n) or an SMB share (field s) is mounted on the mount
 * folder "/Volumes/<share>" (the volumes root of objurl.h) by the system's mount helpers, mount.nfs and
 * mount.cifs, started with an argument vector: no shell, no password on a
 * command line. An SMB password goes to mount.cifs in a credentials file
 * of mode 0600 that is deleted when the helper ends. AFP shares (field a)
 * cannot be mounted on this system: the answer is false with a message.
 *
 * Host, share, user and workgroup are checked before use: a host is
 * letters, digits, ".", "-", "_" and ":"; a share is one folder name (no
 * "/", "\", ".", ".."); user and workgroup are letters, digits, blanks
 * and "._$@-"; none starts with "-". A refused value mounts nothing.
 *
 * The shares mounted here are remembered by name (gCPFSTEMPVOLS, only
 * added to) so that a volume look-up by that name succeeds; the program
 * never unmounts them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// One remembered share (64 bytes): its length-prefixed name.
struct CP_FS_TEMPVOL {
    uint8_t name[64];
};
static_assert(sizeof(CP_FS_TEMPVOL) == 64);

extern CP_FS_TEMPVOL *gCPFSTEMPVOLS;
extern int16_t gCPFSTEMPVOLS_COUNT;

// Mounts the share the address names when it is not there yet. True when
// there is nothing to mount (no share, already mounted, a share of this
// machine) or the mount succeeded; false for a missing or refused field,
// an AFP share, a mount folder that cannot be made and a failed mount.
// The flags are not used.
int32_t _CP_FS_OBJ_MOUNT_SHARE(const char *url, uint32_t flags);

// The host (length-prefixed) is this machine: equal, ignoring case, to
// core variable 7 (its address) or 6 (its name).
int32_t _CP_FS_OBJ_IS_LOCAL_HOST(const uint8_t *host);

// One of the shares mounted here has this name (ignoring case).
int32_t _CP_FS_OBJ_TEMPVOL_FIND(const uint8_t *name);

// True when a volume of that name is mounted; AFP server volumes cannot be
// mounted on this system, so otherwise false with a message.
int32_t FT_AFP_MOUNT_VOLUME(const uint8_t *user, const uint8_t *password, const uint8_t *volume,
                            const uint8_t *server, const uint8_t *zone, int32_t guest);

// Core variables 6 (host name) and 7 (the first IPv4 address of an
// interface that is up, else IPv6; left out when there is none), until the
// communications layer registers its own.
void _CP_FS_OBJ_HOST_VARS_INIT(void);

// Tests: where the helpers are found (null: "/sbin"). Mount folders are
// made in CP_FS_OBJ_OBJURL_VOLUMES_ROOT.
void CP_FS_OBJ_MOUNT_SET_HELPER_DIR(const char *dir);
