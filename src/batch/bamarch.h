/*
 * bamarch.h -- the archive jobs of a script run: archive (command type 21),
 * restore (22), flush (23), delete from the archive (25) and cleanup (type
 * 10 marked 'ARCH'). Per clip of the run the materials are resolved and the
 * files the settings admit are handled one at a time, from the last
 * selected to the first: container, file, existence or archive check,
 * transfer, material record, done. The first failed file fails the command.
 *
 * The archive server is a SERV row of 'KLDE'; its DATA's archive type says
 * how it stores files:
 *   1 a folder of a file system: direct copy or move, a render machine's
 *     file copy (method 2) or the file transfer manager (method 3);
 *   3 the backup product's tools (tina_archive, tina_restore, tina_del),
 *     run locally through its ".tina.sh" or on a host over ssh, each
 *     argument passed on its own (never through a shell's parsing of our
 *     text); its log lines reach the runs through KELDBAM_ARCHIVE_JOB_MESSAGE;
 *   5 the administrator's shell scripts, run by /bin/sh -c with the file
 *     described in the environment (KELDARCH_PATH, _MATE_NAME, _MATE_ID,
 *     _CONT_NAME, _CONT_ID), never pasted into the script's text.
 *
 * Command settings (inside KELDBAM_COMMAND_SETUP, big-endian):
 *   372 u32 server id   377 all containers   378 all flavours
 *   379 remove the source (after archiving the material's file, after
 *       restoring the archived copy)   380 leave materials with flag bit 0
 *   384 u32 containers listed, 388 u32 flavours listed (at most 100 each),
 *   392 the container ids, 792 the flavour ids
 *   1192 'ARCH' marks a type-10 command   1196 cleanup files (kind 1)
 *   1197 cleanup kind 2   1198 leave off-line materials (cleanup, delete)
 *   1200 u32 file-system transfer method
 *
 * Messages go to the run's station (kind 6) and to the log ("[ARCH] ",
 * module 64); their info is the current file's name and their code the
 * clip's number unless said otherwise.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/fsspec.h"
#include "core/objurl.h"

struct KELDBAM_SCRIPT_RUNTIME;

// Command types of the archive jobs.
enum : uint32_t {
    KELDBAM_CMD_CLEANUP = 10,
    KELDBAM_CMD_ARCHIVE = 21,
    KELDBAM_CMD_RESTORE = 22,
    KELDBAM_CMD_FLUSH = 23,
    KELDBAM_CMD_DELETE_ARCHIVED = 25,
};
// Their settings' offsets.
enum : uint32_t {
    KELDBAM_ARCH_SERVER = 372,
    KELDBAM_ARCH_ALL_CONTAINERS = 377,
    KELDBAM_ARCH_ALL_FLAVOURS = 378,
    KELDBAM_ARCH_REMOVE_SOURCE = 379,
    KELDBAM_ARCH_SKIP_FLAGGED = 380,
    KELDBAM_ARCH_CONTAINER_COUNT = 384,
    KELDBAM_ARCH_FLAVOUR_COUNT = 388,
    KELDBAM_ARCH_CONTAINERS = 392,
    KELDBAM_ARCH_FLAVOURS = 792,
    KELDBAM_ARCH_MARK = 1192,
    KELDBAM_ARCH_CLEAN_FILES = 1196,
    KELDBAM_ARCH_CLEAN_STORAGE = 1197,
    KELDBAM_ARCH_SKIP_OFFLINE = 1198,
    KELDBAM_ARCH_METHOD = 1200,
};
constexpr uint32_t KELDBAM_ARCH_LIST_MAX = 100;
constexpr uint32_t KELDBAM_ARCH_MARK_VALUE = 0x41524348;   // 'ARCH'
enum : uint32_t { KELDBAM_ARCH_METHOD_RENDER = 2, KELDBAM_ARCH_METHOD_FTM = 3 };

// The archive server's DATA (SERV of 'KLDE', big-endian).
enum : uint32_t {
    KELDBAM_ARCHD_TYPE = 4,
    KELDBAM_ARCHD_FOLDER = 8,             // type 1: a path, or an object address beginning "["
    KELDBAM_ARCHD_ARCHIVE_SCRIPT = 8,     // type 5, 100 bytes each
    KELDBAM_ARCHD_RESTORE_SCRIPT = 108,
    KELDBAM_ARCHD_DELETE_SCRIPT = 208,
    KELDBAM_ARCHD_TINA_USE_FOLDER = 8,    // type 3
    KELDBAM_ARCHD_TINA_USE_PATH = 9,
    KELDBAM_ARCHD_TINA_FOLDER = 10,
    KELDBAM_ARCHD_TINA_PATH = 74,
    KELDBAM_ARCHD_TINA_SSH = 138,
    KELDBAM_ARCHD_TINA_HOST = 139,
    KELDBAM_ARCHD_TINA_USER = 203,
    KELDBAM_ARCHD_TINA_CATALOG = 235,
    KELDBAM_ARCHD_TINA_HOME = 267,
};
enum : uint16_t { KELDBAM_ARCHIVE_FS = 1, KELDBAM_ARCHIVE_TINA = 3, KELDBAM_ARCHIVE_SHELL = 5 };
// Material flag bits the selection reads.
enum : uint32_t { KELDBAM_ARCH_MF_MARKED = 0x1, KELDBAM_ARCH_MF_LEFT_OUT = 0x2, KELDBAM_ARCH_MF_EXCLUDED = 0x200 };
constexpr uint32_t KELDBAM_ARCH_NAME_MAX = 63;

// A selected material file.
struct KELDBAM_ARCH_FILE {
    uint32_t materialId;
    uint32_t containerId;
    uint8_t fileName[64];        // length-prefixed
    uint8_t containerName[64];
    CP_FSSPEC spec;              // resolved in its container
    char address[OBJURL_SIZE];
};

// A run with a backup-product operation under way, and the job id the
// product's log announced for it (0 until known).
struct KELDBAM_ARCH_JOB {
    KELDBAM_SCRIPT_RUNTIME *run;
    uint32_t jobId;
};
extern std::vector<KELDBAM_ARCH_JOB> gKELDBAM_ARCHJOBS;

// Whether the run's current command is an archive job.
int32_t KELDBAM_ARCHIVE_IS_JOB(uint32_t type, const std::vector<uint8_t> &setup);
// Starts the run's archive job: 1 when it runs (it ends through
// _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE), 0 when it could not start.
int32_t KELDBAM_ARCHIVE_SCRIPTCMD(KELDBAM_SCRIPT_RUNTIME *run);
// Logs "[ARCH] " and the text (module 64, info, code), then sends the text
// (with ": " and the info when there is one) to the run's station at the
// level, or with failure given copies it there instead.
void _KELDBAM_ARCHIVE_MESSAGE(KELDBAM_SCRIPT_RUNTIME *run, const std::string &text, uint32_t level,
                              const std::string &info, int32_t code, std::string *failure);
// A line (length-prefixed) of the backup product's log of a server.
void KELDBAM_ARCHIVE_JOB_MESSAGE(uint32_t server, const uint8_t *line);

// Whether the command type's settings admit the material (the list of
// files already taken aside).
int32_t _KELDBAM_ARCHIVE_SELECTS(uint32_t type, const std::vector<uint8_t> &setup, uint32_t kind, uint32_t flags,
                                 uint32_t status, uint32_t containerId, uint32_t flavour);
// The name of a material's file in an archive folder: the id in 8 hex
// digits, "-" and the name (withId 0: the name alone), cut to 63 keeping
// the extension. Empty when the name is no single file-name component.
std::string _KELDBAM_ARCHIVE_NAME(uint32_t materialId, const uint8_t *fileName, int32_t withId);
// Jobs running (tests); all of them dropped without completions (tests).
uint32_t _KELDBAM_ARCHIVE_COUNT(void);
void _KELDBAM_ARCHIVE_RESET(void);
