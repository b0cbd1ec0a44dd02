/*
 * ftmblock.cpp -- file data of the file transfer manager: the sending
 * side's file transfers and the server's destination files (see
 * ftmblock.h).
 *
 * Divisions: roots and resume notes; sending; receiving.
 */
#include "app/ftmblock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/pools.h"
#include "core/prefs.h"
#include "core/tools.h"

namespace fs = std::filesystem;

// Moves or deletes one file per transfer, driven by callbacks from the file layer, the client and
// the server. A copy opens its source and its connection side by side, asks for the destination
// once both are up and the logon is over, then keeps a limited set of pooled blocks in flight,
// each acknowledgement making room for one more. The receiving half hangs a destination record on
// the connection, writes its blocks one at a time and reports the end after the last. A copy
// within this station takes the same path, with direct calls in place of messages. An ended
// transfer is only marked finished; the idle pass frees it, because callbacks further up the stack
// may still be using it.
const uint8_t gcFTM_ROOTS_KEY[] = "\x09" "FTM Roots";
const char gcFTM_PARTIALS_FILE[] = "FTM Partials";
// Called by report() from inside file and pipe callbacks that go on using the transfer and, for a
// local copy, the destination record. A procedure set here must therefore not dispose of the
// transfer during the call. When it is null the transfer still finishes, with nobody told.
FTM_FILE_TRANSFER_REPORT gFTM_FILE_TRANSFER_REPORT;

namespace {

const char kNotFound[] = "FTM_FILE_TRANSFERRef not found!";
const char kCannotOpenDest[] = "Could not open destination file!";
const char kIncompatible[] = "Incompatible versions!";

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Cuts the text to what the slot and its length byte can hold: 300 characters become 63 in a
// 64-byte slot and 255 in a 256-byte one. No terminator is written, and size must be at least 1,
// since size - 1 is unsigned.
void setText(uint8_t *slot, uint32_t size, const std::string &s)
{
    const size_t n = std::min<size_t>({s.size(), size - 1, 255});
    slot[0] = uint8_t(n);
    memcpy(slot + 1, s.data(), n);
}

void connectionsChanged(FTM_MOD *m) { _FTM_UI_CONNECTIONS_CHANGED(m); }

// The FT_ calls answer 0 for success where the CP_FS_ calls answer non-zero. A folder that cannot
// be turned into a path comes back as an empty string.
std::string folderPath(const CP_FSSPEC &spec)
{
    std::string p;
    return FT_SPEC_TO_PATH(&spec, p) == 0 ? p : std::string();
}

}   // namespace

/* ---- roots and resume notes ------------------------------------------------------- */

void _FTM_FILE_ROOTS_LOAD(FTM_MOD *m)
{
    if (!m) return;
    // The list is rebuilt from nothing, so a missing file leaves it empty, and then only the drop
    // folder, which confined() adds by itself, can be used.
    m->roots.clear();
    void *whole = nullptr;
    if (FT_PREFS_READ_EX(nullptr, 0, gcFTM_ROOTS_KEY, nullptr, 0, &whole, &m->home) > 0 && whole) {
        std::istringstream in(std::string(static_cast<const char *>(whole), MEM_GET_SIZE_PTR(whole)));
        std::string line;
        while (std::getline(in, line)) {
            // Trims both ends, with the carriage return of a DOS line end: "  /srv/files \r"
            // becomes "/srv/files". A line of blanks finds no first character, is erased whole and
            // is skipped as empty.
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(line.find_last_not_of(" \t\r") + 1);
            if (line.empty() || line[0] == '#') continue;
            std::error_code ec;
            // Links are resolved here because confined() compares this text with the start of an
            // equally resolved path; a root kept in its linked form would match nothing.
            const fs::path root = fs::canonical(line, ec);
            if (ec || !fs::is_directory(root, ec) || line[0] != '/')
                CP_CORE_ERRORC("[FTM] Not a folder in \"FTM Roots\"", -1, line.c_str());
            else
                m->roots.push_back(root.string());
        }
    }
    MEM_DISPOSE_PTR(&whole);
}

namespace {

// Resolves a URL to a real path and returns it only if it lies below a root or the drop folder,
// otherwise an empty string. The file itself need not exist, since a destination is usually new;
// the URL is converted without demanding existence and only the existing part of the path has its
// links followed.
std::string confined(FTM_MOD *m, const char *url)
{
    CP_FSSPEC spec;
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &spec, 0, 1)) return {};
    std::string raw;
    if (FT_SPEC_TO_PATH(&spec, raw) != 0 || raw.empty() || raw[0] != '/') return {};
    // Looked for in the raw path, because the resolving below would fold the ".." parts away and
    // leave nothing to refuse.
    for (const auto &part : fs::path(raw))
        if (part == "..") return {};
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(raw, ec);
    if (ec) return {};
    // An existing file must be a plain one (a link was followed above).
    if (fs::exists(canon, ec) && !fs::is_regular_file(canon, ec)) return {};
    std::vector<std::string> roots = m->roots;
    // Resolved at each call, so the drop folder is allowed without a line in "FTM Roots". If it
    // cannot be resolved, the listed roots still count.
    const fs::path drop = fs::canonical(folderPath(m->dropFolder), ec);
    if (!ec) roots.push_back(drop.string());
    const std::string s = canon.string();
    // The character after the root must be a slash, so that a mere common beginning does not
    // match. With the root /srv/files, /srv/files/a.txt passes, /srv/files2/a.txt fails on the
    // "2", and /srv/files itself fails because nothing follows it.
    for (const std::string &root : roots)
        if (s.size() > root.size() + 1 && s.compare(0, root.size(), root) == 0 && s[root.size()] == '/') return s;
    return {};
}

}   // namespace

// The one gate for paths of both halves: the source when a transfer is made, the source again just
// before its deletion, and the destination when it is opened. An empty result means refused. A
// null or empty URL is refused without a log line, any other refusal is logged with the masked
// URL.
std::string _FTM_CONFINED_PATH(FTM_MOD *m, const char *url)
{
    if (!m || !url || !url[0]) return {};
    std::string path = confined(m, url);
    if (path.empty()) {
        char shown[OBJURL_SIZE];
        CP_FS_OBJ_OBJURL_MASK(url, shown);
        CP_CORE_ERRORC("[FTM] Path outside the allowed folders refused", -1, shown);
    }
    return path;
}

namespace {

// "FTM Partials": a line per destination being written,
// "<source size>\t<sender>\t<path>".
std::string partialsPath(FTM_MOD *m) { return folderPath(m->home) + "/" + gcFTM_PARTIALS_FILE; }

// A note lives from the opening of a destination until its last block is written. One that is
// still there when the destination is opened again marks an interrupted copy.
struct Partial {
    uint64_t size;
    std::string sender, path;
};

std::vector<Partial> partialsRead(FTM_MOD *m)
{
    std::vector<Partial> out;
    std::ifstream in(partialsPath(m));
    std::string line;
    while (std::getline(in, line)) {
        // The path is whatever follows the second tab, so "5000", a sender and "/srv/a.bin" are
        // split at the first two tabs. A line with fewer than two tabs is skipped; a missing file
        // gives an empty list.
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        out.push_back({std::strtoull(line.c_str(), nullptr, 10), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
}

void partialsWrite(FTM_MOD *m, const std::vector<Partial> &all)
{
    // The new list is written beside the old one and then renamed over it, so a failure on the way
    // leaves the former notes in place. The inner block matters: it closes the stream before the
    // rename.
    const std::string path = partialsPath(m), temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const Partial &p : all) out << p.size << '\t' << p.sender << '\t' << p.path << '\n';
        if (!out) {
            CP_CORE_ERRORC("[FTM] Cannot write the resume notes", -1, temp.c_str());
            return;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) CP_CORE_ERRORC("[FTM] Cannot write the resume notes", -1, path.c_str());
}

// Whether the destination was left behind by this sender's copy of a
// source of this size; then notes the new copy in its place.
bool partialTakeOver(FTM_MOD *m, const std::string &path, const std::string &sender, uint64_t size)
{
    // A line holds one note: what would break it is never noted.
    if ((path + sender).find_first_of("\t\r\n") != std::string::npos) return false;
    std::vector<Partial> all = partialsRead(m);
    bool same = false;
    // Both sender and size must agree. After a note of 5000 bytes from one sender, the same sender
    // asking with 5000 may resume; with 6000 the answer is no, and the note now says 6000 for the
    // next attempt.
    for (const Partial &p : all)
        if (p.path == path) same = p.sender == sender && p.size == size;
    // The path's old notes go before the new one is added, which keeps one note to a path.
    std::erase_if(all, [&](const Partial &p) { return p.path == path; });
    all.push_back({size, sender, path});
    partialsWrite(m, all);
    return same;
}

void partialDone(FTM_MOD *m, const std::string &path)
{
    std::vector<Partial> all = partialsRead(m);
    const size_t before = all.size();
    std::erase_if(all, [&](const Partial &p) { return p.path == path; });
    // Written only when a note was really removed; a path that was never noted costs just the
    // reading.
    if (all.size() != before) partialsWrite(m, all);
}

}   // namespace

/* ---- sending ------------------------------------------------------------------------------ */

namespace {

bool isDelete(const FTM_FILE_TRANSFER *ft) { return (ft->flags & FTM_FLAG_DELETE) != 0; }

// Ends a transfer, at most once: the finished flag is set before anybody is told, so a second
// failure or a late "done" has no effect. The text goes along only with a failure. Freeing is left
// to _FTM_FILE_TRANSFER_IDLE_ALL.
void report(FTM_FILE_TRANSFER *ft, uint32_t message, const std::string &text)
{
    if (ft->state & FTM_FT_FINISHED) return;
    ft->state |= FTM_FT_FINISHED;
    uint8_t t[256];
    setText(t, sizeof t, text);
    if (message == FTM_HMSG_FILE_FAILED) CP_CORE_ERRORC("[FTM] File transfer failed", -1, text.c_str());
    if (gFTM_FILE_TRANSFER_REPORT)
        gFTM_FILE_TRANSFER_REPORT(ft->handler, message, &ft->recordId,
                                  message == FTM_HMSG_FILE_FAILED ? t : nullptr);
}

void fail(FTM_FILE_TRANSFER *ft, const std::string &text) { report(ft, FTM_HMSG_FILE_FAILED, text); }

std::string lastBytesText(uint32_t n, const char *where)
{
    return "Could not read last " + std::to_string(n) + " bytes in " + where + " file!";
}

bool live(const FTM_FILE_TRANSFER *ft) { return !(ft->state & FTM_FT_FINISHED); }

// Sends a block whose data has been read. While the connection is suspended the block simply stays
// in the read state, and the reply to the next open request sends it.
void sendBlock(FTM_FILE_TRANSFER *ft, FTM_MSG_FILE_BLOCK *b)
{
    if (b->state != FTM_BLOCK_READ || (ft->state & FTM_FT_STOP) || ft->suspended || !live(ft)) return;
    // Set before the call, because a local destination may acknowledge from inside it, which frees
    // the block. Nothing may touch b after the local call.
    b->state = FTM_BLOCK_SENT;
    if (ft->state & FTM_FT_LOCAL) {
        _FTM_SERVER_FILE_DATA(ft->module, FTM_REQUEST_FILE_BLOCK_LOCAL, b, FTM_BLOCK_SIZE, nullptr, ft->localId);
    } else if (!ft->client || !CLS_CLIENT_SEND(ft->client, b, FTM_REQUEST_FILE_BLOCK, FTM_BLOCK_SIZE)) {
        // Sent again when the connection is back.
        b->state = FTM_BLOCK_READ;
        ft->suspended = 1;
    }
}

// Starts the reading of one more block and answers 1, or 0 when the limit of held blocks is
// reached, the last block was already read, or the transfer stopped. The limit counts blocks until
// they are acknowledged, so a slow receiver slows the reading down.
int32_t readBlock(FTM_FILE_TRANSFER *ft)
{
    FTM_MOD *m = ft->module;
    if (ft->blocks.size() >= FTM_BLOCKS_HELD || (ft->state & (FTM_FT_LAST_READ | FTM_FT_STOP)) || !live(ft) ||
        !ft->source)
        return 0;
    auto *b = static_cast<FTM_MSG_FILE_BLOCK *>(MEM_POOL_GET(m->blockPool, 0));
    if (!b) return 0;
    memset(b, 0, offsetof(FTM_MSG_FILE_BLOCK, data));
    // Listed before the read starts, so that disposal frees the block whatever becomes of the
    // read.
    ft->blocks.push_back(b);
    b->marker = FTM_ORDER_MARKER;
    b->blockId = _FTM_NEXT_ID(m);
    b->state = FTM_BLOCK_READING;
    b->offset = ft->position;
    // Marks the block at which the receiver sets the file's size. firstBlockSent is set here, when
    // the block is made, not when it goes out; the handling of a reopened connection relies on
    // that.
    b->first = ft->firstBlockSent ? 0 : 1;
    ft->firstBlockSent = 1;
    const uint64_t remaining = ft->sourceSize - ft->position;
    // A remainder that fits exactly is the last block too, so no empty block follows it. An empty
    // source has a remainder of 0 and yields a single block of length 0 that is both first and
    // last, which lets the receiver finish as usual.
    if (remaining <= FTM_BLOCK_DATA_MAX) {
        b->last = 1;
        b->length = uint32_t(remaining);
        ft->state |= FTM_FT_LAST_READ;
    } else {
        b->length = FTM_BLOCK_DATA_MAX;
    }
    if (!CP_FS_FILE_READ(ft->source, b->data, b->length, 0, b->offset, CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC,
                         reinterpret_cast<uintptr_t>(b))) {
        ft->state |= FTM_FT_STOP;
        fail(ft, "Could not read source file!");
        return 0;
    }
    ft->position += b->length;
    return 1;
}

void readBlocks(FTM_FILE_TRANSFER *ft)
{
    while (readBlock(ft)) {
    }
}

void blockDispose(FTM_FILE_TRANSFER *ft, uint32_t blockId)
{
    const auto it = std::find_if(ft->blocks.begin(), ft->blocks.end(),
                                 [&](const FTM_MSG_FILE_BLOCK *b) { return b->blockId == blockId; });
    if (it == ft->blocks.end()) return;
    FTM_MSG_FILE_BLOCK *b = *it;
    ft->blocks.erase(it);
    MEM_POOL_FREE(ft->module->blockPool, b);
}

// Called after each event that may complete the preconditions: the source opened, the pipe opened,
// the logon ended. Whichever comes last passes the test and sends the request, so their order does
// not matter. After a reconnection it runs again and asks for the same destination.
void openDest(FTM_FILE_TRANSFER *ft)
{
    if ((ft->state & (FTM_FT_SOURCE_OPEN | FTM_FT_CONNECTED)) != (FTM_FT_SOURCE_OPEN | FTM_FT_CONNECTED) || !live(ft) ||
        ft->logon.waiting)
        return;
    FTM_MSG_REQUEST_OPEN_FILE q;
    FTM_MSG_INIT(FTM_REQUEST_OPEN_FILE, &q);
    q.transferId = ft->localId;
    q.flags = ft->flags;
    q.size = ft->sourceSize;
    memcpy(q.dest, ft->dest, sizeof q.dest);
    q.dest[sizeof q.dest - 1] = 0;
    uint8_t name[256] = {0};
    CLS_GET_MACHINE_NAME(name);
    FTM_PSTR_SET(q.machine, sizeof q.machine, name);
    q.ip = CLS_GET_LOCAL_IPADR(nullptr, nullptr);
    if (ft->state & FTM_FT_LOCAL)
        _FTM_SERVER_FILE_DATA(ft->module, FTM_REQUEST_OPEN_FILE_LOCAL, &q, sizeof q, nullptr, ft->localId);
    else if (!ft->client || !CLS_CLIENT_SEND(ft->client, &q, FTM_REQUEST_OPEN_FILE, sizeof q))
        ft->suspended = 1;   // asked again when the connection is back
}

// The last step of a delete, reached through sourceHook: the source is opened to show that it
// exists, closed, and removed once the close is reported.
void deleteSource(FTM_FILE_TRANSFER *ft)
{
    std::string path;
    const std::string canon = FT_SPEC_TO_PATH(&ft->sourceSpec, path) == 0 ? path : std::string();
    char url[FTM_URL_SIZE];
    // Checked again at the deletion itself.
    const bool inside = CP_FS_OBJ_OBJURL_FROM_FSPEC(&ft->sourceSpec, url, 0) &&
                        !_FTM_CONFINED_PATH(ft->module, url).empty();
    if (inside && FT_DELETE(&ft->sourceSpec)) report(ft, FTM_HMSG_FILE_DONE, {});
    else fail(ft, "Could not delete file!");
}

uint32_t sourceHook(CP_FS_FILE *file, uint32_t code, void *, uint64_t count, uintptr_t, int32_t result,
                    uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *ft = reinterpret_cast<FTM_FILE_TRANSFER *>(fileRefcon);
    // Disposal clears ft->source before it closes the file, so whatever the close still delivers
    // ends here and does not reach a transfer that is being taken apart.
    if (!ft || ft->source != file) return 0;   // closing at disposal
    switch (code) {
    case CP_FS_FILE_OPEN_FAILED:
        ft->source = nullptr;
        fail(ft, isDelete(ft) ? "Could not find source file!" : "Could not open source file!");
        break;
    case CP_FS_FILE_OPENED:
        if (isDelete(ft)) {
            CP_FS_FILE_CLOSE(&ft->source, CP_FSFILEIO_F_ASYNC);
        } else {
            ft->state |= FTM_FT_SOURCE_OPEN;
            // The size is taken once, at the opening. It goes into the open request, where it
            // decides on resuming, and it tells readBlock which block is the last.
            CP_FS_FILE_GET_PROPERTY(file, CP_FS_FILE_P_SIZE, &ft->sourceSize);
            openDest(ft);
        }
        break;
    case CP_FS_FILE_CLOSED:
        if (isDelete(ft)) {
            ft->source = nullptr;
            deleteSource(ft);
        }
        break;
    case CP_FS_FILE_READ_DONE:
        if (!live(ft)) break;
        // The job's refcon tells the two kinds of reads apart: a block's read carries the block,
        // the read of the resume sample carries 0.
        if (jobRefcon) {
            auto *b = reinterpret_cast<FTM_MSG_FILE_BLOCK *>(jobRefcon);
            b->state = FTM_BLOCK_READ;
            if (result != 0 || count != b->length) {
                ft->state |= FTM_FT_STOP;
                fail(ft, "Could not read source file!");
            } else {
                sendBlock(ft, b);
            }
        } else if (result != 0 || count != ft->sampleLength) {
            fail(ft, lastBytesText(ft->sampleLength, "source"));
        } else {
            // On equal samples the copy continues after the existing bytes; otherwise position is
            // still 0 and the whole file is sent. With 1000 bytes there and equal samples, the
            // first block has offset 1000 and the receiver keeps those bytes; with offset 0 it
            // empties the file.
            if (memcmp(ft->compare, ft->sample, ft->sampleLength) == 0) ft->position = ft->resumeOffset;
            readBlocks(ft);
        }
        break;
    default:
        break;
    }
    return 0;
}

void openFailed(FTM_FILE_TRANSFER *ft) { fail(ft, "Could not open connection to remote FTM!"); }

int32_t openRetry(int32_t result, uintptr_t refcon)
{
    auto *ft = reinterpret_cast<FTM_FILE_TRANSFER *>(refcon);
    // Cleared first, as the delay is over and disposal would otherwise abort it again. An abort
    // also arrives here, with a result other than 0, and must not open anything.
    ft->retryDelay = nullptr;
    if (result != 0) return 0;   // aborted: the transfer goes
    CLS_ADR adr;
    memcpy(&adr, ft->destAgent.adr, sizeof adr);
    if (!ft->client || !CLS_CLIENT_OPEN_ASYNC(ft->client, &adr)) openFailed(ft);
    return 0;
}

void clientStatus(CLS_PIPE *, uint16_t code, uintptr_t user)
{
    auto *ft = reinterpret_cast<FTM_FILE_TRANSFER *>(user);
    if (!ft || !live(ft)) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED:
        // Every new pipe logs on again before the destination is asked for.
        ft->state |= FTM_FT_CONNECTED;
        if (!_FTM_LOGON_BEGIN(&ft->logon, ft->client)) openDest(ft);
        break;
    case CLS_PIPE_S_LOST:
        // A loss does not fail the transfer. Reading goes on until the limit of held blocks,
        // nothing is sent, and the client, told to reconnect, brings the transfer back through the
        // reopened status.
        ft->suspended = 1;
        break;
    case CLS_PIPE_S_OPEN_FAILED: {
        // With 2 retries left, two more attempts follow and the next failure ends the transfer.
        // The count is not filled up again by a successful opening.
        if (!ft->retriesLeft) {
            openFailed(ft);
            break;
        }
        ft->retriesLeft--;
        CPD wait{};
        wait.seconds = uint8_t(FTM_FILE_RETRY_SECONDS);
        if (!CP_ASYNC_NEW_DELAY(&ft->retryDelay, 0, &wait, openRetry, reinterpret_cast<uintptr_t>(ft))) {
            ft->retryDelay = nullptr;
            openFailed(ft);
        }
        break;
    }
    default:
        break;
    }
}

// Receives the replies of a remote station. The logon sees each message first; of the rest, only
// the three reply types that pass their check go on. The message belongs to this procedure and is
// freed on every path, so the handlers must copy what they keep.
void clientData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    auto *ft = reinterpret_cast<FTM_FILE_TRANSFER *>(user);
    const bool mine = type == FTM_REPLY_OPEN_FILE || type == FTM_REPLY_FILE_BLOCK || type == FTM_FILE_DONE;
    bool ended = false;
    if (ft && _FTM_LOGON_DATA(&ft->logon, ft->client, type, data, size, &ended)) {
        if (ended && live(ft)) openDest(ft);
    } else if (ft && mine && FTM_MSG_ACCEPT(type, data, size)) {
        _FTM_FILE_TRANSFER_DATA_PROC(ft, type, data, size, 0);
    }
    MEM_DISPOSE_PTR(&data);
}

// An all-zero address stands for this station itself, and the copy then needs no client.
bool localAddress(const CLS_ADR &a) { return a.kind == 0 && a.port == 0 && a.host[0] == 0; }

}   // namespace

// Starts a transfer and answers 1, or 0 when it could not start, with everything made so far taken
// down again. A delete needs neither destination nor connection, only destAgent must not be null.
// After a 1 the outcome arrives through report().
int32_t _FTM_FILE_TRANSFER_NEW(FTM_MOD *m, FTM_HANDLER *handler, uint32_t recordId, const char *source,
                               const char *dest, uint32_t flags, const FTM_AGENT_ADR *destAgent)
{
    if (!m || !source || !destAgent || m->shuttingDown) return 0;
    auto *ft = new (std::nothrow) FTM_FILE_TRANSFER{};
    if (!ft) return 0;
    // Listed at once, so that the failure path below can use the ordinary disposal.
    m->fileTransfers.insert(m->fileTransfers.begin(), ft);
    ft->module = m;
    ft->handler = handler;
    ft->recordId = recordId;
    ft->flags = flags;
    ft->retriesLeft = FTM_FILE_RETRIES;
    if (dest) strncpy(ft->dest, dest, sizeof ft->dest - 1);
    ft->destAgent = *destAgent;
    bool ok = true;
    if (!isDelete(ft)) {
        CLS_ADR adr;
        memcpy(&adr, destAgent->adr, sizeof adr);
        if (localAddress(adr)) {
            ft->localId = _FTM_NEXT_ID(m);
            ft->state |= FTM_FT_LOCAL | FTM_FT_CONNECTED;
            // Makes the connection record that the open request looks up by local id. It has to
            // exist before the source is opened, as the source's opening sends that request.
            _FTM_SERVER_LOCAL_STATUS(m, ft->localId, FTM_SERVER_LOCAL_OPENED);
        } else {
            ft->client = CLS_CLIENT_INIT(clientData, nullptr, clientStatus, reinterpret_cast<uintptr_t>(ft));
            if (ft->client) ft->client->reconnect = 1;
            ok = ft->client && CLS_CLIENT_OPEN_ASYNC(ft->client, &adr);
            if (!ok) CP_CORE_ERRORC("[FTM] Cannot open a data connection", -1, pstr(destAgent->name).c_str());
        }
    }
    // What this station reads or deletes lies inside the roots as well.
    ok = ok && live(ft) && !_FTM_CONFINED_PATH(m, source).empty() &&
         CP_FS_OBJ_OBJURL_TO_FSPEC(source, &ft->sourceSpec, OBJURL_F_EXISTS, 1);
    ok = ok && CP_FS_FILE_OPEN(&ft->sourceSpec, CP_FS_FILE_F_READ | CP_FS_FILE_F_ASYNC, sourceHook,
                               reinterpret_cast<uintptr_t>(ft), &ft->source);
    if (!ok) {
        ft->state |= FTM_FT_FINISHED;   // nobody is told: the caller learns it from the answer
        _FTM_FILE_TRANSFER_DISPOSE(m, ft);
        return 0;
    }
    return 1;
}

// Takes a transfer down from any state. It leaves the list and is marked finished first, which
// silences report() and the client's callbacks during the rest. The source is closed before the
// buffers are freed, because reads under way still write into the blocks and the compare buffer.
// Closing a local copy's connection also disposes of its destination record.
void _FTM_FILE_TRANSFER_DISPOSE(FTM_MOD *m, FTM_FILE_TRANSFER *ft)
{
    if (!m || !ft) return;
    std::erase(m->fileTransfers, ft);
    ft->state |= FTM_FT_FINISHED;
    if (ft->retryDelay) CP_ASYNC_ABORT(ft->retryDelay, 0);
    ft->retryDelay = nullptr;
    if (ft->source) {
        CP_FS_FILE *f = ft->source;
        ft->source = nullptr;   // the hook ignores what the close still delivers
        // A delete's close may be under way: then wait for it to end.
        if (!CP_FS_FILE_CLOSE(&f, 0)) CP_FS_FILE_FINISH_IO(f);
    }
    if (!isDelete(ft)) {
        if (ft->client) {
            CLS_CLIENT *c = ft->client;
            ft->client = nullptr;
            CLS_CLIENT_CLOSE(c);
            CLS_CLIENT_KILL(c);
        } else if (ft->state & FTM_FT_LOCAL) {
            _FTM_SERVER_LOCAL_STATUS(m, ft->localId, FTM_SERVER_LOCAL_CLOSED);
        }
    }
    for (FTM_MSG_FILE_BLOCK *b : ft->blocks) MEM_POOL_FREE(m->blockPool, b);
    delete[] ft->compare;
    delete[] ft->sample;
    delete ft;
}

// The place where ended transfers are freed. Disposal takes the entry out of the list and the next
// one moves to the same index, so i advances only past a transfer that stays. One that ends during
// its client's idle call is freed on the next pass.
void _FTM_FILE_TRANSFER_IDLE_ALL(FTM_MOD *m)
{
    if (!m) return;
    for (size_t i = 0; i < m->fileTransfers.size();) {
        FTM_FILE_TRANSFER *ft = m->fileTransfers[i];
        if (ft->state & FTM_FT_FINISHED) {
            _FTM_FILE_TRANSFER_DISPOSE(m, ft);
            continue;
        }
        if (ft->client) CLS_CLIENT_IDLE(ft->client);
        i++;
    }
}

void _FTM_FILE_TRANSFER_KILL_ALL(FTM_MOD *m)
{
    if (!m) return;
    while (!m->fileTransfers.empty()) _FTM_FILE_TRANSFER_DISPOSE(m, m->fileTransfers.front());
}

// Lets the receiving half, which knows only the local id, find its sender. Id 0 matches nothing,
// as remote copies and deletes carry it.
FTM_FILE_TRANSFER *_FTM_FILE_TRANSFER_FIND_BY_LOCAL_ID(uint32_t localId)
{
    if (!gFTM || !localId) return nullptr;
    for (FTM_FILE_TRANSFER *ft : gFTM->fileTransfers)
        if ((ft->state & FTM_FT_LOCAL) && ft->localId == localId) return ft;
    return nullptr;
}

// Handles the receiver's answers for local and remote copies alike. A remote reply comes with its
// transfer, a local one with null and the local id. Answers to a transfer that has already ended
// are ignored.
void _FTM_FILE_TRANSFER_DATA_PROC(FTM_FILE_TRANSFER *ft, uint32_t code, void *data, uint32_t, uint32_t localId)
{
    if (!ft) ft = _FTM_FILE_TRANSFER_FIND_BY_LOCAL_ID(localId);
    if (!ft) {
        CP_CORE_ERRORC(kNotFound, -1, "_FTM_FILE_TRANSFER_DATA_PROC");
        return;
    }
    if (!live(ft)) return;
    switch (code) {
    case FTM_REPLY_OPEN_FILE_LOCAL:
    case FTM_REPLY_OPEN_FILE: {
        const auto *r = static_cast<const FTM_MSG_REPLY_OPEN_FILE *>(data);
        if (!r->ready) {
            fail(ft, pstr(r->text));
        } else if (ft->suspended && ft->firstBlockSent) {
            // Back after a loss: what was read or sent and not acknowledged goes again.
            ft->suspended = 0;
            for (FTM_MSG_FILE_BLOCK *b : ft->blocks)
                if (b->state == FTM_BLOCK_READ || b->state == FTM_BLOCK_SENT) b->state = FTM_BLOCK_READ;
            for (size_t i = 0; i < ft->blocks.size() && live(ft) && !ft->suspended; i++)
                sendBlock(ft, ft->blocks[i]);
            readBlocks(ft);
        } else if (!ft->firstBlockSent && !ft->compare) {
            ft->suspended = 0;
            const uint64_t existing = r->existing;
            const uint32_t n = r->tailLength;
            // Only a real beginning of the source is resumed: 1000 of 5000 bytes qualify, 5000 of
            // 5000 do not and are copied anew. The last test keeps existing - n from wrapping
            // below 0; a sample of 100 bytes is read from offset 900.
            if (existing > 0 && existing < ft->sourceSize && n > 0 && n <= existing) {
                ft->resumeOffset = existing;
                ft->sampleLength = n;
                ft->compare = new (std::nothrow) uint8_t[n];
                ft->sample = new (std::nothrow) uint8_t[n];
                // Copied because the reply is freed as soon as this call returns, while the
                // comparison waits for the source to be read.
                if (ft->sample) memcpy(ft->sample, r->tail, n);
                if (!ft->compare || !ft->sample ||
                    !CP_FS_FILE_READ(ft->source, ft->compare, n, 0, existing - n,
                                     CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC, 0))
                    fail(ft, lastBytesText(n, "source"));
            } else {
                readBlocks(ft);
            }
        } else {
            ft->suspended = 0;   // re-opened while comparing: the comparison goes on
        }
        break;
    }
    case FTM_REPLY_FILE_BLOCK_LOCAL:
    case FTM_REPLY_FILE_BLOCK: {
        const auto *r = static_cast<const FTM_MSG_REPLY_FILE_BLOCK *>(data);
        // The block is freed whether or not it was written. A good answer then starts one further
        // read, which keeps the number of held blocks steady until the last one is read.
        blockDispose(ft, r->blockId);
        if (!r->written) {
            ft->state |= FTM_FT_STOP;
            fail(ft, "Could not write to destination file!");
        } else {
            readBlock(ft);
        }
        break;
    }
    case FTM_FILE_DONE:
        report(ft, FTM_HMSG_FILE_DONE, {});
        break;
    default:
        break;
    }
}

/* ---- receiving ------------------------------------------------------------------------------ */

namespace {

FTM_CONN *findConn(FTM_MOD *m, CLS_PIPE *pipe, uint32_t localId)
{
    return _FTM_SERVER_CONNECTION_FIND(m, pipe ? pipe->handle : 0, pipe ? 0 : localId, 0, 0);
}

// Sends a reply to the connection's sender: by direct call to a local one.
void toSender(FTM_CONN_FILE *cf, uint32_t localCode, uint32_t netCode, void *data, uint32_t size)
{
    // The record keeps the pipe's handle, not a pointer, and looks the pipe up for each reply;
    // when no pipe is found the reply is dropped. A local sender is called directly and may free
    // or read blocks before this returns.
    if (cf->localId) {
        _FTM_FILE_TRANSFER_DATA_PROC(nullptr, localCode, data, size, cf->localId);
    } else if (CLS_PIPE *pipe = CLS_PIPE_FROM_HANDLE(cf->pipe)) {
        if (cf->module->server) CLS_SERVER_SEND(cf->module->server, pipe, data, netCode, size);
    }
}

// Refuses an open request before there is a destination record to reply through, and so takes the
// pipe or local id directly.
void replyOpen(FTM_MOD *m, CLS_PIPE *pipe, uint32_t localId, const char *text)
{
    FTM_MSG_REPLY_OPEN_FILE r;
    FTM_MSG_INIT(FTM_REPLY_OPEN_FILE, &r);
    r.ready = 0;
    setText(r.text, sizeof r.text, text);
    if (!pipe) _FTM_FILE_TRANSFER_DATA_PROC(nullptr, FTM_REPLY_OPEN_FILE_LOCAL, &r, sizeof r, localId);
    else if (m->server) CLS_SERVER_SEND(m->server, pipe, &r, FTM_REPLY_OPEN_FILE, sizeof r);
}

// Takes over the reply and deletes it. It was allocated because it may have to outlive the hook
// that made it, until the tail sample is read into it.
void sendOpenReply(FTM_CONN_FILE *cf, FTM_MSG_REPLY_OPEN_FILE *r)
{
    toSender(cf, FTM_REPLY_OPEN_FILE_LOCAL, FTM_REPLY_OPEN_FILE, r, sizeof *r);
    delete r;
}

void acknowledge(FTM_CONN_FILE *cf, uint32_t blockId, bool written)
{
    FTM_MSG_REPLY_FILE_BLOCK r;
    FTM_MSG_INIT(FTM_REPLY_FILE_BLOCK, &r);
    r.blockId = blockId;
    r.written = written ? 1 : 0;
    toSender(cf, FTM_REPLY_FILE_BLOCK_LOCAL, FTM_REPLY_FILE_BLOCK, &r, sizeof r);
}

// Starts the write of the oldest waiting block unless one is already under way. One write at a
// time keeps the blocks in order of arrival, so the first block's size change comes before any
// data. After a failure nothing more is written; blocks that still arrive wait in the list until
// the record is disposed of.
void writeBlock(FTM_CONN_FILE *cf)
{
    if (cf->writeFailed || cf->blocks.empty() || !cf->file) return;
    FTM_MSG_FILE_BLOCK *b = cf->blocks.front();
    if (b->state == FTM_BLOCK_WRITING) return;
    b->state = FTM_BLOCK_WRITING;
    bool queued = true;
    if (b->first) {
        // A copy from 0 truncates what was there; a resumed one keeps it.
        const uint64_t size = b->offset;
        queued = CP_FS_FILE_SET_PROPERTY(cf->file, CP_FS_FILE_P_SIZE, &size, 0, 0) != 0;
    }
    queued = queued && CP_FS_FILE_WRITE(cf->file, b->data, b->length, 0, b->offset,
                                        CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC, reinterpret_cast<uintptr_t>(b));
    if (!queued) {
        cf->writeFailed = 1;
        acknowledge(cf, b->blockId, false);
    }
}

uint32_t destHook(CP_FS_FILE *file, uint32_t code, void *, uint64_t count, uintptr_t, int32_t result,
                  uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *cf = reinterpret_cast<FTM_CONN_FILE *>(fileRefcon);
    // The record's file is cleared before it is closed, so events that the close still delivers
    // stop here.
    if (!cf || cf->file != file) return 0;   // closing
    FTM_MOD *m = cf->module;
    switch (code) {
    case CP_FS_FILE_OPENED: {
        auto *r = new (std::nothrow) FTM_MSG_REPLY_OPEN_FILE;
        if (!r) break;
        FTM_MSG_INIT(FTM_REPLY_OPEN_FILE, r);
        r->ready = 1;
        uint64_t size = 0;
        CP_FS_FILE_GET_PROPERTY(file, CP_FS_FILE_P_SIZE, &size);
        // Only this sender's interrupted copy of the same source resumes.
        const uint64_t existing = cf->resumable ? size : 0;
        r->existing = existing;
        if (existing) {
            // The sample is the end of the existing file, at most FTM_TAIL_MAX bytes; a shorter
            // file is sampled whole, from offset 0. The sender compares it with the same range of
            // its source.
            const auto n = uint32_t(std::min<uint64_t>(existing, FTM_TAIL_MAX));
            r->tailLength = uint16_t(n);
            if (CP_FS_FILE_READ(file, r->tail, n, 0, existing - n, CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC,
                                reinterpret_cast<uintptr_t>(r)))
                break;   // the reply goes out when the sample is in
            r->ready = 0;
            setText(r->text, sizeof r->text, lastBytesText(n, "destination"));
        }
        sendOpenReply(cf, r);
        break;
    }
    case CP_FS_FILE_OPEN_FAILED: {
        cf->file = nullptr;
        auto *r = new (std::nothrow) FTM_MSG_REPLY_OPEN_FILE;
        if (!r) break;
        FTM_MSG_INIT(FTM_REPLY_OPEN_FILE, r);
        setText(r->text, sizeof r->text, kCannotOpenDest);
        sendOpenReply(cf, r);
        break;
    }
    case CP_FS_FILE_READ_DONE: {
        auto *r = reinterpret_cast<FTM_MSG_REPLY_OPEN_FILE *>(jobRefcon);
        if (!r) break;
        if (result != 0 || count != r->tailLength) {
            r->ready = 0;
            setText(r->text, sizeof r->text, lastBytesText(r->tailLength, "destination"));
        }
        sendOpenReply(cf, r);
        break;
    }
    case CP_FS_FILE_WRITE_DONE: {
        auto *b = reinterpret_cast<FTM_MSG_FILE_BLOCK *>(jobRefcon);
        const auto it = std::find(cf->blocks.begin(), cf->blocks.end(), b);
        if (it == cf->blocks.end()) break;
        cf->blocks.erase(it);
        // The block's fields are copied out first, since the block goes back to the pool before
        // the answer is sent.
        const uint32_t id = b->blockId;
        const bool last = b->last != 0;
        const bool written = result == 0 && count == b->length;
        MEM_POOL_FREE(m->blockPool, b);
        if (!written) cf->writeFailed = 1;
        acknowledge(cf, id, written);
        // The acknowledgement of the last block goes out before the "done" message, so the sender
        // still holds a live transfer when it frees that block. Any other block makes way for the
        // next one waiting.
        if (!last) {
            writeBlock(cf);
        } else if (!cf->writeFailed) {
            // The note is removed only after the last block was written; a copy that breaks off
            // earlier keeps it and can resume.
            partialDone(m, cf->path);
            CP_FS_FILE *f = cf->file;
            // Cleared so that the later disposal of the connection does not close the file a
            // second time.
            cf->file = nullptr;
            CP_FS_FILE_CLOSE(&f, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_FLUSH | CP_FSFILEIO_F_NO_CALLBACK);
            toSender(cf, FTM_FILE_DONE, FTM_FILE_DONE, nullptr, 0);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

// Prepares the destination for a data connection. Each refusal is answered at once; the positive
// answer comes later from destHook, when the file is open and, for a resumed copy, its tail has
// been read.
void openFile(FTM_MOD *m, CLS_PIPE *pipe, uint32_t localId, const FTM_MSG_REQUEST_OPEN_FILE *q)
{
    FTM_CONN *c = findConn(m, pipe, localId);
    if (!c || q->version != FTM_PROTOCOL_VERSION) {
        replyOpen(m, pipe, localId, q->version == FTM_PROTOCOL_VERSION ? kCannotOpenDest : kIncompatible);
        return;
    }
    c->kind = FTM_CONN_DATA;
    FTM_PSTR_SET(c->name, sizeof c->name, q->machine);
    c->ip = q->ip;
    _FTM_SERVER_CONNECTION_FILE_DISPOSE(m, c);   // a repeated open starts over
    const std::string path = _FTM_CONFINED_PATH(m, q->dest);
    CP_FSSPEC spec;
    const fs::path p(path);
    uint8_t name[256];
    setText(name, sizeof name, p.filename().string());
    // The destination may not exist yet, so the spec is made from its folder, which must be
    // reachable, and the file's name is put in afterwards.
    if (path.empty() || FT_PATH_TO_SPEC(p.parent_path().c_str(), &spec, 1) != 0) {
        if (!path.empty()) CP_CORE_ERRORC("[FTM] Cannot reach the destination's folder", -1, path.c_str());
        replyOpen(m, pipe, localId, kCannotOpenDest);
        connectionsChanged(m);
        return;
    }
    memcpy(spec.name, name, sizeof spec.name);
    spec.path[0] = 0;
    auto *cf = new (std::nothrow) FTM_CONN_FILE{};
    if (!cf) {
        replyOpen(m, pipe, localId, kCannotOpenDest);
        return;
    }
    cf->module = m;
    cf->pipe = pipe ? pipe->handle : 0;
    cf->localId = pipe ? 0 : localId;
    cf->expectedSize = q->size;
    cf->path = path;
    uint8_t dotted[32];
    CLS_IP2IPS(q->ip, dotted);
    // Machine name and address together identify the sender in the resume notes. Both are taken
    // from the request, so a sender that changes either starts from the beginning.
    cf->sender = pstr(q->machine) + "@" + pstr(dotted);
    // Asked before the file is opened, as the call also notes the new copy: an interruption at any
    // later point then finds its note.
    cf->resumable = partialTakeOver(m, path, cf->sender, q->size);
    c->file = cf;
    setText(c->info, sizeof c->info, "Writing file: " + path);
    connectionsChanged(m);
    const uint32_t flags = CP_FS_FILE_F_WRITE | CP_FS_FILE_F_APPEND | CP_FS_FILE_F_ASYNC;
    if (!CP_FS_FILE_OPEN(&spec, flags, destHook, reinterpret_cast<uintptr_t>(cf), &cf->file)) {
        cf->file = nullptr;
        _FTM_SERVER_CONNECTION_FILE_DISPOSE(m, c);
        replyOpen(m, pipe, localId, kCannotOpenDest);
    }
}

// Queues a copy of the block, since the message belongs to the caller. A block without an open
// destination or with a length beyond the data area is dropped without an answer; the length is
// tested before it sizes the memcpy.
void fileBlock(FTM_MOD *m, CLS_PIPE *pipe, uint32_t localId, const FTM_MSG_FILE_BLOCK *in)
{
    FTM_CONN *c = findConn(m, pipe, localId);
    FTM_CONN_FILE *cf = c ? c->file : nullptr;
    if (!cf || in->length > FTM_BLOCK_DATA_MAX) return;
    auto *b = static_cast<FTM_MSG_FILE_BLOCK *>(MEM_POOL_GET(m->blockPool, 0));
    if (!b) {
        cf->writeFailed = 1;
        FTM_MSG_REPLY_FILE_BLOCK r;
        FTM_MSG_INIT(FTM_REPLY_FILE_BLOCK, &r);
        r.blockId = in->blockId;
        toSender(cf, FTM_REPLY_FILE_BLOCK_LOCAL, FTM_REPLY_FILE_BLOCK, &r, sizeof r);
        return;
    }
    memcpy(b, in, offsetof(FTM_MSG_FILE_BLOCK, data) + in->length);
    b->state = FTM_BLOCK_READ;
    cf->blocks.push_back(b);
    writeBlock(cf);
}

}   // namespace

// Stands in for the open and close events of a pipe when a copy stays within this station. The
// record has pipe 0 and is found by its local id alone. On closing, the destination goes first,
// because erasing the record would lose the only pointer to it.
void _FTM_SERVER_LOCAL_STATUS(FTM_MOD *m, uint32_t localId, uint16_t code)
{
    if (!m || !localId) return;
    if (code == FTM_SERVER_LOCAL_OPENED) {
        FTM_CONN c{};
        c.localId = localId;
        setText(c.info, sizeof c.info, "n/a");
        m->connections.push_back(c);
    } else if (code == FTM_SERVER_LOCAL_CLOSED) {
        const auto it = std::find_if(m->connections.begin(), m->connections.end(),
                                     [&](const FTM_CONN &c) { return !c.pipe && c.localId == localId; });
        if (it == m->connections.end()) return;
        _FTM_SERVER_CONNECTION_FILE_DISPOSE(m, &*it);
        m->connections.erase(it);
    } else {
        return;
    }
    connectionsChanged(m);
}

void _FTM_SERVER_FILE_DATA(FTM_MOD *m, uint32_t code, void *data, uint32_t size, CLS_PIPE *pipe, uint32_t localId)
{
    if (!m || !data || m->shuttingDown) return;
    switch (code) {
    case FTM_REQUEST_OPEN_FILE_LOCAL:
    case FTM_REQUEST_OPEN_FILE:
        // The handlers read the structure directly, so the size must match exactly. The second
        // test ties the network codes to a pipe and the local codes to its absence: a local code
        // arriving over a pipe is ignored.
        if (size == sizeof(FTM_MSG_REQUEST_OPEN_FILE) && (code == FTM_REQUEST_OPEN_FILE) == (pipe != nullptr))
            openFile(m, pipe, localId, static_cast<const FTM_MSG_REQUEST_OPEN_FILE *>(data));
        break;
    case FTM_REQUEST_FILE_BLOCK_LOCAL:
    case FTM_REQUEST_FILE_BLOCK:
        if (size == FTM_BLOCK_SIZE && (code == FTM_REQUEST_FILE_BLOCK) == (pipe != nullptr))
            fileBlock(m, pipe, localId, static_cast<const FTM_MSG_FILE_BLOCK *>(data));
        break;
    default:
        break;
    }
}

// Drops the destination, finished or not; without one it does nothing. The resume note is left
// alone, so an interrupted copy can be taken up again. The file is closed before the blocks are
// freed, as a write may still be using one.
void _FTM_SERVER_CONNECTION_FILE_DISPOSE(FTM_MOD *m, FTM_CONN *c)
{
    if (!m || !c || !c->file) return;
    FTM_CONN_FILE *cf = c->file;
    c->file = nullptr;
    if (cf->file) {
        CP_FS_FILE *f = cf->file;
        cf->file = nullptr;   // the hook ignores what the close still delivers
        CP_FS_FILE_CLOSE(&f, CP_FSFILEIO_F_FLUSH);
    }
    for (FTM_MSG_FILE_BLOCK *b : cf->blocks) MEM_POOL_FREE(m->blockPool, b);
    delete cf;
}

// Searches by pipe, else by local id, else by address and instance; a pipe or local id that is not
// found does not fall through to the last search. The result points into the module's vector and
// is good only until a connection is added or removed, which is why destination records keep the
// handle or id instead.
FTM_CONN *_FTM_SERVER_CONNECTION_FIND(FTM_MOD *m, uint32_t pipe, uint32_t localId, uint32_t ip, uint32_t instance)
{
    if (!m) return nullptr;
    for (FTM_CONN &c : m->connections) {
        if (pipe && c.pipe == pipe) return &c;
        if (!pipe && localId && !c.pipe && c.localId == localId) return &c;
    }
    if (pipe || localId) return nullptr;
    for (FTM_CONN &c : m->connections) {
        if (c.ip != ip || c.instance != instance) continue;
        // Only user and control connections count in the search by address; another kind with the
        // same address and instance causes a beep and is passed over.
        if (c.kind == FTM_CONN_USER || c.kind == FTM_CONN_CONTROL) return &c;
        SYS_BEEP(1);
    }
    return nullptr;
}
