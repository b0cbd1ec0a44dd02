/*
 * ftmhand.h -- the file transfer manager's handlers: who carries out a
 * transfer executed on this station, chosen by the source file's format.
 * The first handler of the module is the default one (format 0, one whole
 * file at a time); the movie handler (format 'MooV') also copies the media
 * files a movie references, each as a sub-transfer of the movie's.
 *
 * A handler is called as hook(handler, message, data, second, refcon):
 *   6  registered                      -
 *   7  unregistered (shut-down)        -
 *   8  may a transfer start now?       answers 0 no, else yes
 *   9  start it: data FTM_TRANSFER_INFO, second a u16 sub-transfer count
 *      (0 on entry); answers 1 when started
 *  10  a file transfer it started ended well: data the u32 record id
 *  11  ... failed: data the record id, second the text
 *  13  a sub-transfer it created ended done: data FTM_SUB_PAIR
 *  14  ... failed: data the pair, second the text
 *  15  ... was aborted: data the pair, second its text
 * Texts are length-prefixed (at most 63 characters are kept).
 *
 * A file's format comes from the media formats (the handlers table of the
 * application); a file that exists but is not recognised has the format
 * FTM_FORMAT_UNKNOWN and goes to the default handler.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/ftm.h"

constexpr uint32_t FTM_FORMAT_MOVIE = 0x4D6F6F56;     // 'MooV'
constexpr uint32_t FTM_FORMAT_UNKNOWN = 0x3F3F3F3F;   // '????': exists, not recognised

enum : uint32_t {
    FTM_HMSG_REGISTERED = 6,
    FTM_HMSG_UNREGISTERED = 7,
    FTM_HMSG_MAY_START = 8,
    FTM_HMSG_START = 9,
    FTM_HMSG_FILE_DONE = 10,
    FTM_HMSG_FILE_FAILED = 11,
    FTM_HMSG_SUB_DONE = 13,
    FTM_HMSG_SUB_FAILED = 14,
    FTM_HMSG_SUB_ABORTED = 15,
};

typedef uint32_t (*FTM_HANDLER_HOOK)(FTM_HANDLER *handler, uint32_t message, void *data, void *second,
                                     uintptr_t refcon);

struct FTM_HANDLER {
    uint32_t format;                  // 0 for the default handler
    FTM_HANDLER_HOOK hook;
    uintptr_t refcon;                 // the handler's own; the built-in ones: their running count
};

// Message 9's data.
struct FTM_TRANSFER_INFO {
    uint32_t recordId;
    char source[FTM_URL_SIZE];
    char dest[FTM_URL_SIZE];
    uint32_t flags;
    FTM_AGENT_ADR destAgent;          // all zero: this station
};

// Messages 13 to 15's data.
struct FTM_SUB_PAIR {
    uint32_t sub, parent;
};

// Starts the file transfer that moves one file's bytes (or deletes the
// source) and later sends its handler message 10 or 11; non-zero when it
// started. File blocks' sending side unless a test puts its own here.
typedef int32_t (*FTM_FILE_TRANSFER_PROC)(FTM_MOD *m, FTM_HANDLER *handler, uint32_t recordId, const char *source,
                                          const char *dest, uint32_t flags, const FTM_AGENT_ADR *destAgent);
extern FTM_FILE_TRANSFER_PROC gFTM_FILE_TRANSFER_NEW;

/* ---- the list ---------------------------------------------------------------------------- */
// 0 when the module is not running, the hook is null or the format has a
// handler; else appends it, sends it message 6 and answers 1.
int32_t FTM_HANDLER_REGISTER(uint32_t format, FTM_HANDLER_HOOK hook, uintptr_t refcon);
// Message 7, then the handler goes.
void _FTM_HANDLER_UNREGISTER(FTM_MOD *m, FTM_HANDLER *handler);
FTM_HANDLER *_FTM_HANDLER_FIND_BY_FILE_FORMAT(FTM_MOD *m, uint32_t format);
FTM_HANDLER *_FTM_HANDLER_GET_DEFAULT(FTM_MOD *m);
uint32_t _FTM_HANDLER_SEND_MESSAGE(FTM_HANDLER *handler, uint32_t message, void *data, void *second);
// The format of the file a URL names at this station: 0 when it does not
// resolve to an existing file, FTM_FORMAT_UNKNOWN when it is not recognised.
uint32_t _FTM_OBJURL_TO_FILE_FORMAT(FTM_MOD *m, const char *url);

/* ---- what handlers call ------------------------------------------------------------------- */
// Starts a file transfer for the handler; 0 when the module is not running
// or the handler, record id or address is missing, or it did not start.
int32_t FTM_HANDLER_TRANSFER(FTM_HANDLER *handler, uint32_t recordId, const char *source, const char *dest,
                             uint32_t flags, const FTM_AGENT_ADR *destAgent);
int32_t FTM_HANDLER_TRANSFER_COMPLETED(uint32_t recordId, int32_t success, const uint8_t *text);
// A sub-transfer of the parent: priority 10000, unresolved, its result
// going to the handler of this format. Its record id, or 0.
uint32_t FTM_HANDLER_SUB_TRANSFER(FTM_HANDLER *handler, uint32_t parent, const char *source, const char *dest,
                                  uint32_t flags);
// The parent's unfinished sub-transfers are aborted, each keeping the text
// (length-prefixed, may be null) as the reason.
void FTM_HANDLER_SUB_TRANSFERS_ABORT(FTM_HANDLER *handler, uint32_t parent, const uint8_t *text = nullptr);
int32_t FTM_HANDLER_SUB_GET_COUNT(FTM_HANDLER *handler, uint32_t parent, uint16_t *count);
int32_t FTM_HANDLER_SUB_DECREASE_COUNT(FTM_HANDLER *handler, uint32_t parent, uint8_t *none);
// The destination URL (OBJURL_SIZE bytes) of a file a movie references:
// its name, the movie destination's keys 2 to 10 in order with the
// referenced file's folder relative to the movie's appended to the paths
// ("[p=" and "[l="), or "[l=" and that relative path when the destination
// has neither. 1, or 0 when an argument is missing or it does not fit.
int32_t FTM_HANDLER_CALC_RELATIVE_DEST_OBJURL(const CP_FSSPEC *movie, const CP_FSSPEC *referenced,
                                              const char *movieDest, char *out);

/* ---- the built-in handlers ------------------------------------------------------------------ */
uint32_t _FTM_HANDLER_DEF_HOOK(FTM_HANDLER *handler, uint32_t message, void *data, void *second, uintptr_t refcon);
uint32_t _FTM_HANDLER_QT_HOOK(FTM_HANDLER *handler, uint32_t message, void *data, void *second, uintptr_t refcon);
// Movie support up, then the movie handler for 'MooV'; the registration's result.
int32_t FTM_HANDLER_QT_REGISTER(void);
// The default handler at the module's start (1 when in); every handler
// unregistered at its end.
int32_t _FTM_HANDLERS_INIT(FTM_MOD *m);
void _FTM_HANDLERS_KILL(FTM_MOD *m);
// File transfers report to the handlers.
void _FTM_HANDLERS_REGISTER(void);
