/*
 * ftmhand.cpp -- the file transfer manager's handlers (see ftmhand.h):
 * the list, what handlers call, the default handler and the movie handler.
 *
 * The movie handler's transfer ends when the movie file's own copy and
 * every sub-transfer have ended: done when all went well, else failed with
 * the first failure's text. A failure, of the movie file or of a
 * sub-transfer, aborts the sub-transfers that have not finished.
 *
 * Main thread only.
 */
#include "app/ftmhand.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "app/ftmxfer.h"
#include "core/dirs.h"
#include "core/fsobj.h"
#include "core/message.h"
#include "core/objurl.h"

// Keeps a list of handlers by file format and drives each through messages to its one hook. A
// start message leads through FTM_HANDLER_TRANSFER to the file transfer pointer; the end comes
// back as a file-done or file-failed message, on which the hook reports the record completed. The
// movie hook also adds transfers for the referenced files and holds that report back until they
// have ended. Both built-in hooks keep a HandlerState as refcon, made at registration and freed by
// the unregistered message. The default handler must be registered first, since the front of the
// list is taken for it.
FTM_FILE_TRANSFER_PROC gFTM_FILE_TRANSFER_NEW = _FTM_FILE_TRANSFER_NEW;

namespace {

const char kNotStarted[] = "Could not start transfer!";

// A movie being copied: its own file still running, the sub-transfers it
// made that have not ended, and the first failure.
struct Movie {
    bool own = false;
    std::set<uint32_t> subs;
    bool failed = false;
    uint8_t text[FTM_NAME_SIZE] = {0};
};

// A built-in handler's refcon: its running file transfers first.
struct HandlerState {
    // Counts a handler's own file copies only. A movie that merely waits for its sub-transfers is
    // no longer in it, so a second movie may start meanwhile; that is why the movies are kept in a
    // map.
    uint16_t running = 0;
    std::map<uint32_t, Movie> movies;   // by the movie's record id
};

HandlerState *stateOf(uintptr_t refcon) { return reinterpret_cast<HandlerState *>(refcon); }

// Makes a length-prefixed string without a terminating zero, cut to fit: with size 64, an
// 80-character text keeps 63 characters and out[0] is 63. The size must be 1 to 256, or the length
// would not fit its byte.
void pstr(uint8_t *out, uint32_t size, const char *s)
{
    const size_t n = std::min<size_t>(strlen(s), size - 1);
    out[0] = uint8_t(n);
    memcpy(out + 1, s, n);
}

int32_t startFileTransfer(FTM_MOD *m, FTM_HANDLER *h, uint32_t id, const char *source, const char *dest,
                          uint32_t flags, const FTM_AGENT_ADR *destAgent)
{
    if (!gFTM_FILE_TRANSFER_NEW) {
        CP_CORE_ERRORC("[FTM] No file transfer can move the file", -1, source);
        return 0;
    }
    return gFTM_FILE_TRANSFER_NEW(m, h, id, source, dest, flags, destAgent);
}

}   // namespace

// gFTM must be set before this runs, because the registration works on gFTM and not on the
// argument. The state belongs to the handler once registered; after a refusal it is still ours to
// delete.
int32_t _FTM_HANDLERS_INIT(FTM_MOD *)
{
    auto *s = new (std::nothrow) HandlerState;
    if (!s) return 0;
    if (FTM_HANDLER_REGISTER(0, _FTM_HANDLER_DEF_HOOK, reinterpret_cast<uintptr_t>(s))) return 1;
    delete s;
    return 0;
}

// Goes from the back so that the default handler leaves last. Each unregistering erases its entry,
// which is what ends the loop.
void _FTM_HANDLERS_KILL(FTM_MOD *m)
{
    while (!m->handlers.empty()) _FTM_HANDLER_UNREGISTER(m, m->handlers.back());
}

/* ---- the list ------------------------------------------------------------------------- */

int32_t FTM_HANDLER_REGISTER(uint32_t format, FTM_HANDLER_HOOK hook, uintptr_t refcon)
{
    FTM_MOD *m = gFTM;
    // One handler per format: a second registration for the same format is refused, and its refcon
    // stays with the caller.
    if (!m || !hook || _FTM_HANDLER_FIND_BY_FILE_FORMAT(m, format)) return 0;
    auto *h = new (std::nothrow) FTM_HANDLER{format, hook, refcon};
    if (!h) return 0;
    m->handlers.push_back(h);
    _FTM_HANDLER_SEND_MESSAGE(h, FTM_HMSG_REGISTERED, nullptr, nullptr);
    return 1;
}

void _FTM_HANDLER_UNREGISTER(FTM_MOD *m, FTM_HANDLER *h)
{
    if (!m || !h) return;
    // Sent while the handler is still listed and allocated, since the hook uses it to free its
    // refcon.
    _FTM_HANDLER_SEND_MESSAGE(h, FTM_HMSG_UNREGISTERED, nullptr, nullptr);
    std::erase(m->handlers, h);
    delete h;
}

FTM_HANDLER *_FTM_HANDLER_FIND_BY_FILE_FORMAT(FTM_MOD *m, uint32_t format)
{
    if (!m) return nullptr;
    for (FTM_HANDLER *h : m->handlers)
        if (h->format == format) return h;
    return nullptr;
}

FTM_HANDLER *_FTM_HANDLER_GET_DEFAULT(FTM_MOD *m) { return m && !m->handlers.empty() ? m->handlers.front() : nullptr; }

uint32_t _FTM_HANDLER_SEND_MESSAGE(FTM_HANDLER *h, uint32_t message, void *data, void *second)
{
    return h && h->hook ? h->hook(h, message, data, second, h->refcon) : 0;
}

// Answers 0 when the URL leads to no existing file, but FTM_FORMAT_UNKNOWN when the file is there
// and no detector is set or it recognises nothing. Callers can thus tell a missing file from an
// unfamiliar one.
uint32_t _FTM_OBJURL_TO_FILE_FORMAT(FTM_MOD *m, const char *url)
{
    CP_FSSPEC spec;
    if (!m || !url || !CP_FS_OBJ_OBJURL_TO_FSPEC(url, &spec, OBJURL_F_EXISTS, CP_FS_OBJ_KIND_NAMED)) return 0;
    const uint32_t format = gKELD_APPL_MEDIA.dffFileFormatsDetect ? gKELD_APPL_MEDIA.dffFileFormatsDetect(&spec) : 0;
    return format ? format : FTM_FORMAT_UNKNOWN;
}

/* ---- what handlers call ----------------------------------------------------------------- */

int32_t FTM_HANDLER_TRANSFER(FTM_HANDLER *h, uint32_t recordId, const char *source, const char *dest, uint32_t flags,
                             const FTM_AGENT_ADR *destAgent)
{
    FTM_MOD *m = gFTM;
    if (!m || !h || !recordId || !source || !dest || !destAgent) return 0;
    return startFileTransfer(m, h, recordId, source, dest, flags, destAgent) ? 1 : 0;
}

int32_t FTM_HANDLER_TRANSFER_COMPLETED(uint32_t recordId, int32_t success, const uint8_t *text)
{
    return _FTM_TRANSFER_COMPLETED(gFTM, recordId, success, text);
}

uint32_t FTM_HANDLER_SUB_TRANSFER(FTM_HANDLER *h, uint32_t parent, const char *source, const char *dest,
                                  uint32_t flags)
{
    FTM_MOD *m = gFTM;
    if (!m || !h || !parent || !source || !source[0]) return 0;
    // A deletion has no destination of its own, so the source fills both URLs and whatever the
    // caller passed is ignored.
    if (flags & FTM_FLAG_DELETE) dest = source;
    else if (!dest || !dest[0]) return 0;
    FTM_CALLBACK cb{};
    // The parent's record id and this handler's format, packed into the callback column, are what
    // tie the new row to its parent.
    cb.recordId = parent;
    cb.format = h->format;
    uint8_t raw[FTM_CALLBACK_SIZE];
    FTM_CALLBACK_PACK(&cb, raw);
    return _FTM_DB_TRANSFER_ADD(m, source, dest, FTM_PRIORITY_SUB, FTM_STATUS_UNRESOLVED, flags, 0, nullptr, raw);
}

void FTM_HANDLER_SUB_TRANSFERS_ABORT(FTM_HANDLER *h, uint32_t parent, const uint8_t *text)
{
    if (h) _FTM_TRANSFER_SUB_TRANSFERS_ABORT(gFTM, parent, text);
}

int32_t FTM_HANDLER_SUB_GET_COUNT(FTM_HANDLER *h, uint32_t parent, uint16_t *count)
{
    return h ? _FTM_TRANSFER_SUB_GET_COUNT(gFTM, parent, count) : 0;
}

int32_t FTM_HANDLER_SUB_DECREASE_COUNT(FTM_HANDLER *h, uint32_t parent, uint8_t *none)
{
    return h ? _FTM_TRANSFER_SUB_DECREASE_COUNT(gFTM, parent, none) : 0;
}

// Builds the destination of a referenced file so that it lies relative to the copied movie as it
// did to the original. With a relative part "Media:", the name "a.mov" and a movie destination
// whose share path is "Vol:Clips", the result is "[f=a.mov]" followed by the share path key with
// "Vol:Clips:Media". The out buffer needs OBJURL_MAX + 1 bytes and is left untouched on failure.
int32_t FTM_HANDLER_CALC_RELATIVE_DEST_OBJURL(const CP_FSSPEC *movie, const CP_FSSPEC *referenced,
                                              const char *movieDest, char *out)
{
    if (!movie || !referenced || !movieDest || !out) return 0;
    uint8_t sub[256] = {0};
    if (!FT_SUBSTRACT_PATH(movie, referenced, sub)) sub[0] = 0;
    std::string relative(reinterpret_cast<const char *>(sub + 1), sub[0]);
    // The trailing colon goes, as the separator is added below only where the base path lacks one.
    if (!relative.empty() && relative.back() == ':') relative.pop_back();
    std::string url = "[f=" + std::string(reinterpret_cast<const char *>(referenced->name + 1), referenced->name[0]) + "]";
    bool path = false;
    for (int32_t key = OBJURL_SHAREPATH; key <= OBJURL_PLAYERPATH; key++) {
        uint8_t v[256];
        if (!CP_FS_OBJ_OBJURL_GET_VAL(movieDest, key, OBJURL_STYLE_NATIVE, v)) continue;
        const std::string value(reinterpret_cast<const char *>(v + 1), v[0]);
        url += '[';
        url += CP_FS_OBJ_OBJURL_KEY(key);
        url += '=';
        url += value;
        if (key == OBJURL_SHAREPATH || key == OBJURL_LOCALPATH) {
            path = true;
            if (!relative.empty() && value.back() != ':') url += ':';
            url += relative;
        }
        url += ']';
    }
    // With neither a share path nor a local path to extend, the relative part stands alone as a
    // local path.
    if (!path && !relative.empty()) url += "[l=" + relative + "]";
    if (url.size() > OBJURL_MAX) return 0;
    memcpy(out, url.c_str(), url.size() + 1);
    return 1;
}

/* ---- the default handler ------------------------------------------------------------------ */

uint32_t _FTM_HANDLER_DEF_HOOK(FTM_HANDLER *h, uint32_t message, void *data, void *second, uintptr_t refcon)
{
    HandlerState *s = stateOf(refcon);
    switch (message) {
    case FTM_HMSG_UNREGISTERED:
        delete s;
        // Cleared so that a later message finds no state instead of a freed one; the cases below
        // test for that.
        h->refcon = 0;
        return 0;
    case FTM_HMSG_MAY_START:
        return s && s->running == 0 ? 1 : 0;   // one file at a time
    case FTM_HMSG_START: {
        const auto *info = static_cast<const FTM_TRANSFER_INFO *>(data);
        if (!s || !info) return 0;
        s->running++;   // before: a transfer may end while it starts
        if (FTM_HANDLER_TRANSFER(h, info->recordId, info->source, info->dest, info->flags, &info->destAgent))
            return 1;
        s->running--;
        return 0;
    }
    case FTM_HMSG_FILE_DONE:
    case FTM_HMSG_FILE_FAILED:
        // The slot is freed before the completion is reported, so a may-start question asked
        // during the report already gets 1. The test keeps a stray message from wrapping 0 to
        // 65535, which would block the handler.
        if (s && s->running) s->running--;
        if (data)
            FTM_HANDLER_TRANSFER_COMPLETED(*static_cast<const uint32_t *>(data), message == FTM_HMSG_FILE_DONE,
                                           static_cast<const uint8_t *>(second));
        return 0;
    default:
        return 0;
    }
}

/* ---- the movie handler ---------------------------------------------------------------------- */

namespace {

void noteFailure(Movie &mv, const uint8_t *text)
{
    // The first failure wins: the aborts that follow from it arrive here too and must not replace
    // its text.
    if (mv.failed) return;
    mv.failed = true;
    FTM_PSTR_SET(mv.text, sizeof mv.text, text);
}

// The movie's transfer ends once its own file and its sub-transfers have.
void movieMaybeEnds(HandlerState *s, FTM_HANDLER *h, uint32_t id)
{
    // Looked up afresh by id, so a call for a movie that has already ended does nothing.
    const auto it = s->movies.find(id);
    if (it == s->movies.end() || it->second.own) return;
    uint16_t left = 0;
    // A count that cannot be read is treated as none left, so the movie ends instead of waiting
    // forever.
    if (FTM_HANDLER_SUB_GET_COUNT(h, id, &left) && left) return;
    // Copied and erased before the report: the text must outlive the entry, and a message arriving
    // during the report can no longer end the movie twice.
    const Movie mv = it->second;
    s->movies.erase(it);
    FTM_HANDLER_TRANSFER_COMPLETED(id, mv.failed ? 0 : 1, mv.failed ? mv.text : nullptr);
}

// Creates the sub-transfers of the files the movie references; false when
// one could not be made (those made are counted).
bool makeSubTransfers(FTM_HANDLER *h, const FTM_TRANSFER_INFO *info, const CP_FSSPEC *movie, Movie *mv,
                      uint16_t *count)
{
    std::vector<CP_FSSPEC> referenced;
    const auto describe = gKELD_APPL_MEDIA.dffDescribeReferences;
    // Without a describer, or when it fails, the movie is copied alone and this is no error.
    if (!describe || !describe(movie, &referenced)) return true;
    for (const CP_FSSPEC &f : referenced) {
        char source[OBJURL_SIZE], dest[OBJURL_SIZE];
        if (!CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, source, 0) ||
            !FTM_HANDLER_CALC_RELATIVE_DEST_OBJURL(movie, &f, info->dest, dest))
            return false;
        const uint32_t sub = FTM_HANDLER_SUB_TRANSFER(h, info->recordId, source, dest, info->flags);
        if (!sub) return false;
        // Recorded at once, so that after a later failure the caller knows there are sub-transfers
        // to abort.
        mv->subs.insert(sub);
        if (count) *count = uint16_t(mv->subs.size());
    }
    return true;
}

uint32_t movieStart(FTM_HANDLER *h, HandlerState *s, const FTM_TRANSFER_INFO *info, uint16_t *count)
{
    CP_FSSPEC movie;
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(info->source, &movie, OBJURL_F_EXISTS, CP_FS_OBJ_KIND_NAMED)) return 0;
    if (count) *count = 0;
    Movie mv;
    mv.own = true;
    if (makeSubTransfers(h, info, &movie, &mv, count)) {
        // The entry and the running count are in place before the copy starts, because its end may
        // be reported during the start and would otherwise find no movie.
        s->movies[info->recordId] = mv;
        s->running++;
        if (FTM_HANDLER_TRANSFER(h, info->recordId, info->source, info->dest, info->flags, &info->destAgent)) return 1;
        s->running--;
        s->movies.erase(info->recordId);
    }
    // Not started: the sub-transfers made go too, and the movie fails.
    uint8_t text[FTM_NAME_SIZE];
    pstr(text, sizeof text, kNotStarted);
    if (!mv.subs.empty()) FTM_HANDLER_SUB_TRANSFERS_ABORT(h, info->recordId, text);
    // Back to 0, as a movie that did not start waits for nothing.
    if (count) *count = 0;
    return 0;
}

// A sub-transfer of a movie this handler runs ended; 0 when it is not one.
Movie *movieOfSub(HandlerState *s, const FTM_SUB_PAIR *pair)
{
    if (!s || !pair) return nullptr;
    const auto it = s->movies.find(pair->parent);
    // Erasing the id makes each sub-transfer count once. With subs 7 and 8, the first end of 7
    // leaves 8 and returns the movie; a second message for 7 returns null, and the count is not
    // lowered again.
    if (it == s->movies.end() || !it->second.subs.erase(pair->sub)) return nullptr;
    return &it->second;
}

}   // namespace

uint32_t _FTM_HANDLER_QT_HOOK(FTM_HANDLER *h, uint32_t message, void *data, void *second, uintptr_t refcon)
{
    HandlerState *s = stateOf(refcon);
    const auto *text = static_cast<const uint8_t *>(second);
    switch (message) {
    case FTM_HMSG_UNREGISTERED:
    case FTM_HMSG_MAY_START:
        // Shared with the default handler, which works because both keep the same kind of state;
        // so one movie file is copied at a time.
        return _FTM_HANDLER_DEF_HOOK(h, message, data, second, refcon);
    case FTM_HMSG_START: {
        const auto *info = static_cast<const FTM_TRANSFER_INFO *>(data);
        return s && info ? movieStart(h, s, info, static_cast<uint16_t *>(second)) : 0;
    }
    case FTM_HMSG_FILE_DONE:
    case FTM_HMSG_FILE_FAILED: {
        if (!s || !data) return 0;
        if (s->running) s->running--;
        const uint32_t id = *static_cast<const uint32_t *>(data);
        const auto it = s->movies.find(id);
        if (it == s->movies.end()) return 0;
        // Cleared before any abort, so that sub-transfers ending from here on can complete the
        // movie.
        it->second.own = false;
        if (message == FTM_HMSG_FILE_FAILED) {
            noteFailure(it->second, text);
            FTM_HANDLER_SUB_TRANSFERS_ABORT(h, id, it->second.text);
        }
        movieMaybeEnds(s, h, id);
        return 0;
    }
    case FTM_HMSG_SUB_DONE:
    case FTM_HMSG_SUB_FAILED:
    case FTM_HMSG_SUB_ABORTED: {
        const auto *pair = static_cast<const FTM_SUB_PAIR *>(data);
        Movie *mv = movieOfSub(s, pair);
        if (!mv) return 0;
        if (message != FTM_HMSG_SUB_DONE) {
            // Only the first failure aborts the siblings. Their own aborted messages come back
            // through this case with the failure already noted, and so set off no further round.
            const bool first = !mv->failed;
            noteFailure(*mv, text);
            if (first) FTM_HANDLER_SUB_TRANSFERS_ABORT(h, pair->parent, mv->text);
        }
        // Lowered before the check below, which reads the count anew; otherwise the last
        // sub-transfer would still be counted and the movie would never end.
        FTM_HANDLER_SUB_DECREASE_COUNT(h, pair->parent, nullptr);
        movieMaybeEnds(s, h, pair->parent);
        return 0;
    }
    default:
        return 0;
    }
}

int32_t FTM_HANDLER_QT_REGISTER(void)
{
    if (!gFTM) return 0;
    // The media start-up is optional and runs before the handler can receive any message.
    if (gKELD_APPL_MEDIA.qtInit) gKELD_APPL_MEDIA.qtInit();
    auto *s = new (std::nothrow) HandlerState;
    if (!s) return 0;
    if (FTM_HANDLER_REGISTER(FTM_FORMAT_MOVIE, _FTM_HANDLER_QT_HOOK, reinterpret_cast<uintptr_t>(s))) return 1;
    delete s;
    return 0;
}

void _FTM_HANDLERS_REGISTER(void)
{
    // A file transfer's report made through this pointer lands in its handler's hook, together
    // with that handler's refcon.
    gFTM_FILE_TRANSFER_REPORT = _FTM_HANDLER_SEND_MESSAGE;
}
