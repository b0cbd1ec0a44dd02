/*
 * filepkt.cpp -- sending and receiving files in packets (see filepkt.h).
 *
 * Divisions: the descriptor; the per-pipe state; sending; receiving;
 * cleanup.
 *
 * Invariants:
 *  (1) while receiving, fd refers to a temporary file beside the target,
 *      made by us (O_EXCL, O_NOFOLLOW); the target is replaced only by
 *      the rename at completion; every other end unlinks the temporary;
 *  (2) received bytes per stream never exceed the descriptor's length;
 *  (3) one send and one receive per pipe at a time.
 */
#include "comm/filepkt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/padstat.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/packers.h"
#include "core/resources.h"

namespace {
// These are values of a field, not bits: modeOf() extracts the number from the pipe's flags and
// the sender compares it with these two. With any other number packets go out unpacked.
constexpr uint32_t COMPRESS_RLE = 1, COMPRESS_HUFFMAN = 2;

// One per pipe, hung on pipe->fileState: makeState() creates it at the first start packet in
// either direction and _CLS_PAD_FILE_CLEANUP deletes it. The two halves are independent, so a pipe
// can send one file while it receives another.
struct FileState {
    // sending
    uint8_t sending;
    // Packets, with the start packet as the first. The send is complete when the two are equal
    // after a packet has been written.
    uint32_t sent, toSend;
    CP_FSSPEC sendSpec;
    // Open only while the data stream still has bytes to read; null for an empty file and again
    // once the last piece has been read.
    FT_FILEREF *readData;
    CP_PROGRESS *sendProgress;
    CLS_FILE_DESC sentDesc;   // host order
    uint32_t sentBytes;       // of the current stream
    uint32_t nextPart;
    uint8_t sendingRsrc;
    // receiving
    uint8_t receiving;
    // partsExpected comes from the start packet; later pieces that carry another count are
    // dropped.
    uint32_t lastPart, partsExpected;
    CP_FSSPEC recvSpec;
    int fd;                   // the temporary file, -1 when none
    // A non-empty tempPath means there is a partial file to unlink, so it must be cleared as soon
    // as the rename has succeeded.
    std::string tempPath, targetPath;
    uint8_t dataDone;
    uint8_t rsrcWarned;
    CP_PROGRESS *recvProgress;
    CLS_FILE_DESC recvDesc;   // host order
    // Bytes after unpacking, which is what the descriptor's lengths are compared with.
    uint32_t recvData, recvRsrc;
    // The message type of the start packet, not the file's type, which is in recvDesc.
    uint32_t type;
    // The sender's extra bytes, kept from the start packet so that the owner gets them again with
    // the completed file.
    std::vector<uint8_t> extra;
};

// Empty means not chosen yet: the next CLS_PAD_GET_RECEIVE_FOLDER fills in the default.
std::string sReceiveFolder;

FileState *stateOf(const CLS_PIPE *pipe) { return static_cast<FileState *>(pipe->fileState); }

// Returns the pipe's existing state or a new one; null only when memory runs out.
FileState *makeState(CLS_PIPE *pipe)
{
    if (!pipe->fileState) {
        auto *s = new (std::nothrow) FileState{};
        if (!s) return nullptr;
        // Zero initialisation would leave fd at 0, a valid descriptor that abandonReceive() would
        // then close.
        s->fd = -1;
        pipe->fileState = s;
    }
    return stateOf(pipe);
}

void report(const char *text, int32_t code, const std::string &info) { CP_CORE_ERRORC(text, code, info.c_str()); }

// Byte 0 is the length and the characters follow it, without a terminating NUL.
std::string nameText(const uint8_t *pstr) { return std::string(reinterpret_cast<const char *>(pstr + 1), pstr[0]); }

const uint8_t *fileString(int16_t index, uint8_t *buffer)
{
    // Emptied first, so the caller has a valid string of length 0 even if the lookup writes
    // nothing.
    buffer[0] = 0;
    GET_IND_STRING(buffer, CLS_FILE_STRINGS, index);
    return buffer;
}

CP_PROGRESS *openProgress(int16_t index, const uint8_t *fileName)
{
    uint8_t text[256];
    CP_PROGRESS *p = CP_PROGRESS_OPEN(fileString(index, text));
    CP_PROGRESS_NAME(p, fileName);
    return p;
}

void closeProgress(CP_PROGRESS **p)
{
    CP_PROGRESS_CLOSE(*p);
    *p = nullptr;
}

uint32_t modeOf(const CLS_PIPE *pipe)
{
    return (pipe->flags & CLS_PIPE_F_FILE_COMP_MASK) >> CLS_PIPE_F_FILE_COMP_SHIFT;
}

/* ---- sending ----------------------------------------------------------------------- */

void endSend(CLS_PIPE *pipe, FileState *s)
{
    // Shared end of a completed and a failed send. It also frees the request, the template for the
    // packets, so callers must take what they still need from it beforehand.
    s->sending = 0;
    s->sent = s->toSend = 0;
    s->sentBytes = 0;
    s->sendingRsrc = 0;
    closeProgress(&s->sendProgress);
    // Usually closed already, because the reader goes as soon as the last piece has been read;
    // still open when a send breaks off midway.
    if (s->readData) FT_R_CLOSE(&s->readData);
    CLS_PAD_FREE(&CLS_PAD_FILE_REQUEST(pipe));
}

// The state is cleared before the owner hears of the failure, so inside its procedure
// CLS_PAD_FILE_SENDING already gives 0. The type passed on is the file type of the descriptor,
// whereas the receiving codes pass the message type.
void sendFailed(CLS_PIPE *pipe, FileState *s, CLS_FILEPROC file, uintptr_t user)
{
    CP_FSSPEC spec = s->sendSpec;
    const uint32_t type = s->sentDesc.type;
    endSend(pipe, s);
    if (file) file(user, CLS_FILE_SEND_FAILED, &spec, type, 0, pipe, 0, nullptr);
}

/* ---- receiving ------------------------------------------------------------------------ */

bool safeComponent(const uint8_t *name)
{
    // The name is the sender's choice, and it may add exactly one component to the receive folder:
    // a slash would lead elsewhere, "." and ".." name folders, and a NUL would cut the path short
    // where it becomes a C string.
    const uint8_t n = name[0];
    if (n == 0 || n > CLS_FILE_NAME_MAX) return false;
    if ((n == 1 && name[1] == '.') || (n == 2 && name[1] == '.' && name[2] == '.')) return false;
    // Starts at 1 because byte 0 is the length. With n at most 35 the 8-bit counter cannot wrap.
    for (uint8_t i = 1; i <= n; i++)
        if (name[i] == '/' || name[i] == 0) return false;
    return true;
}

// Ends a receive: the partial file goes, the state is cleared.
void abandonReceive(FileState *s)
{
    // Works on an idle state too, where fd is -1 and tempPath is empty. That lets a new start, a
    // failure, a completed receive and the cleanup share it.
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    // After a successful rename the path is already empty, so the finished file stays.
    if (!s->tempPath.empty()) unlink(s->tempPath.c_str());
    s->tempPath.clear();
    s->targetPath.clear();
    closeProgress(&s->recvProgress);
    s->receiving = 0;
    s->lastPart = s->partsExpected = 0;
    s->recvData = s->recvRsrc = 0;
    s->dataDone = 0;
    s->rsrcWarned = 0;
    s->extra.clear();
}

// Logs first, because abandonReceive() clears targetPath.
void failReceive(FileState *s, const char *why)
{
    report("[FILE] receive ended", -1, std::string(why) + ": " + s->targetPath);
    abandonReceive(s);
}

// The complete file replaces its target and the owner hears 9.
void finishReceive(CLS_PIPE *pipe, FileState *s, CLS_FILEPROC file, uintptr_t user)
{
    closeProgress(&s->recvProgress);
    // close() can be the first call to report a failed write, so its result decides whether the
    // target may be replaced. fd becomes -1 even on failure, or abandonReceive() would close the
    // same number again.
    if (s->fd >= 0 && close(s->fd) != 0) {
        s->fd = -1;
        failReceive(s, std::strerror(errno));
        return;
    }
    s->fd = -1;
    // Both paths are in the same folder, so this is a rename within one directory that replaces an
    // existing target in one step. If it fails, the old target is untouched and the temporary is
    // unlinked.
    if (rename(s->tempPath.c_str(), s->targetPath.c_str()) != 0) {
        failReceive(s, std::strerror(errno));
        return;
    }
    // From here on abandonReceive() has nothing to unlink.
    s->tempPath.clear();
    FT_FINFO info{};
    info.fdType = s->recvDesc.type;
    info.fdCreator = s->recvDesc.creator;
    // Done after the rename, because recvSpec names the target and not the temporary.
    FT_SET_FINFO(&s->recvSpec, nullptr, nullptr, &info);
    // Copies for the owner's procedure: abandonReceive() below clears targetPath and extra, and
    // the procedure should be called with the state already idle.
    CP_FSSPEC spec = s->recvSpec;
    const std::string target = s->targetPath;
    const uint32_t type = s->type;
    std::vector<uint8_t> extra;
    extra.swap(s->extra);
    abandonReceive(s);
    // With no file procedure the file is kept. A zero answer deletes it by its path, since the
    // descriptor is closed by now.
    const uint32_t keep = file ? file(user, CLS_FILE_RECEIVED, &spec, type, uint32_t(extra.size()), pipe,
                                      uint32_t(extra.size()), extra.empty() ? nullptr : extra.data())
                               : 1;
    if (!keep) unlink(target.c_str());
}

// Writes received stream bytes (deciphered, unpacked) and checks them
// against the announced length; false ended the receive.
bool takeBytes(CLS_PIPE *pipe, FileState *s, CLS_PACKET *p, uint32_t *count, uint32_t limit, bool write)
{
    // The steps undo the sender's in reverse: it packs and then enciphers, so the bytes are
    // deciphered and then unpacked. limit is the announced length of the stream and *count what
    // has arrived of it.
    uint8_t *data = CLS_PAD_DATA(p);
    uint32_t len = p->head.length;
    if (p->head.flags & CLS_PAD_F_ENCIPHERED) MEM_DECRYPT(data, len);
    void *unpacked = nullptr;
    if (len && (p->head.flags & (CLS_PAD_F_RLE | CLS_PAD_F_HUFFMAN))) {
        uint32_t n = 0;
        // The decoder may produce no more than the stream still lacks: with 1000 announced and 900
        // received, 100 bytes. With the stream already full it still gets room for 1, and the
        // length check below refuses that byte.
        const uint32_t room = std::max<uint32_t>(limit - *count, 1);
        const int32_t rc = (p->head.flags & CLS_PAD_F_RLE) ? MEM_RLE_DECODE(data, len, &unpacked, &n, room)
                                                           : MEM_HUF_DECODE(data, len, &unpacked, &n, room);
        if (rc != MEM_PACK_OK) {
            failReceive(s, "a packet could not be unpacked");
            return false;
        }
        CLS_PAD_STAT_COMPRESSION(pipe, CLS_STAT_RECEIVED, len, n);
        data = static_cast<uint8_t *>(unpacked);
        len = n;
    }
    bool ok = true;
    // Written as a subtraction because *count + len could wrap at 32 bits. *count never exceeds
    // limit, as it grows only after this check. With limit 1000 and *count 900, a length of 100
    // passes and 101 ends the receive.
    if (len > limit - *count) {
        failReceive(s, "more bytes than announced");
        ok = false;
    } else if (write && len) {
        // write() may take only part of the bytes, so the loop goes on from where it stopped. An
        // interrupted call is repeated; a result of 0 counts as an error, or the loop could spin.
        for (uint32_t done = 0; done < len;) {
            const ssize_t n = ::write(s->fd, data + done, len - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failReceive(s, std::strerror(errno));
                ok = false;
                break;
            }
            done += uint32_t(n);
        }
        // Counts bytes that reached the file; resource bytes, which are dropped, are left out.
        if (ok) CLS_PAD_STAT_PACK_DELIVERED(pipe, len);
    }
    // Dropped resource bytes are counted too, so their announced length is enforced just the same.
    if (ok) *count += len;
    MEM_DISPOSE_PTR(&unpacked);
    return ok;
}
}  // namespace

// The same call converts in both directions: to big-endian before a descriptor is sent, to host
// order after one has been copied out of a packet. name and unused60 are bytes and stay as they
// are.
void CLS_FILE_DESC_SWIXEL(CLS_FILE_DESC *d)
{
    if (!d) return;
    d->dataLength = CORE_BE(d->dataLength);
    d->rsrcLength = CORE_BE(d->rsrcLength);
    d->creator = CORE_BE(d->creator);
    d->type = CORE_BE(d->type);
    d->unused52 = CORE_BE(d->unused52);
    d->vRefNum = CORE_BE(d->vRefNum);
    d->parID = CORE_BE(d->parID);
}

// One start packet plus the pieces of each stream, 0 when a packet has no room beyond its header.
// With a maximum of 1044 and the 44-byte header a piece holds 1000 bytes, so 2500 data bytes give
// 1 + 3 = 4 parts.
uint32_t CLS_FILE_PART_COUNT(uint32_t dataLength, uint32_t rsrcLength, uint32_t maxPacketSize)
{
    if (maxPacketSize <= CLS_PAD_HEADER_SIZE) return 0;
    // _CLS_PROCESS_PIPE_OUT_FILE_PACKET_CONT cuts its pieces by the same formula. The two must
    // stay equal, or the number of packets sent would not match the announced count.
    const uint32_t part = std::min<uint32_t>(maxPacketSize, 65535) - CLS_PAD_HEADER_SIZE;
    // The remainder is tested separately, since rounding up with n + part - 1 could overflow for
    // lengths near 4 GB.
    auto pieces = [part](uint32_t n) { return n / part + (n % part ? 1 : 0); };
    return 1 + pieces(dataLength) + pieces(rsrcLength);
}

// Null or an empty path brings the default back at the next request.
void CLS_PAD_SET_RECEIVE_FOLDER(const char *path) { sReceiveFolder = path ? path : ""; }

const char *CLS_PAD_GET_RECEIVE_FOLDER(void)
{
    if (sReceiveFolder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        sReceiveFolder = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-received";
    }
    // The pointer goes into sReceiveFolder and is valid only until the folder is next set.
    return sReceiveFolder.c_str();
}

int32_t CLS_PAD_FILE_SENDING(const CLS_PIPE *pipe)
{
    const FileState *s = pipe ? stateOf(pipe) : nullptr;
    return s && s->sending;
}

// Only queues the request. The file is opened when the request's turn comes, so a 1 here does not
// mean that the file will arrive; the owner's file procedure hears how it ended.
int32_t CLS_PAD_SEND_FILE(CLS_PIPE *pipe, const CP_FSSPEC *spec, uint32_t type, const void *extra,
                          uint32_t extraLength)
{
    if (!pipe || !spec || (extraLength && !extra) || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    CP_FSSPEC s = *spec;
    FT_FINFO info{};
    uint64_t dataSize = 0, rsrcSize = 0;
    const std::string name = nameText(s.name);
    if (s.name[0] > CLS_FILE_NAME_MAX || !FT_GET_FINFO(&s, nullptr, nullptr, &info, &dataSize, &rsrcSize) ||
        dataSize > UINT32_MAX) {
        report("[FILE] file cannot be sent", -1, name);
        return 0;
    }
    if (pipe->maxPacket <= CLS_PAD_HEADER_SIZE ||
        extraLength > std::min<uint32_t>(pipe->maxPacket, 65535) - CLS_PAD_HEADER_SIZE - CLS_FILE_DESC_SIZE) {
        report("[FILE] extra data too long for the start packet", -1, name);
        return 0;
    }
    CLS_FILE_DESC d{};
    d.dataLength = uint32_t(dataSize);
    d.rsrcLength = 0;   // the files layer keeps no resource streams
    // Length byte and characters together: a name of 35 characters fills the 36-byte field
    // exactly.
    std::memcpy(d.name, s.name, size_t(s.name[0]) + 1);
    d.creator = info.fdCreator;
    d.type = info.fdType;
    // The start step rebuilds the file's spec from these two and the name, so the caller's spec
    // need not outlive this call.
    d.vRefNum = s.vRefNum;
    d.parID = s.parID;
    // From here d is in network order, which is why the part count below is taken from dataSize
    // and not from d.
    CLS_FILE_DESC_SWIXEL(&d);
    CLS_PACKET *p = CLS_PAD_NEW(pipe, type, CLS_PAD_F_FILE, CLS_FILE_DESC_SIZE + extraLength);
    if (!p) return 0;
    std::memcpy(CLS_PAD_DATA(p), &d, sizeof d);
    if (extraLength) std::memcpy(CLS_PAD_DATA(p) + CLS_FILE_DESC_SIZE, extra, extraLength);
    p->head.partCount = CLS_FILE_PART_COUNT(uint32_t(dataSize), 0, pipe->maxPacket);
    _CLS_PAD_INSERT_IN_QUE(&CLS_PAD_OUT_QUEUE(pipe), p, 0, 0, 0, nullptr);
    return 1;
}

// Turns the waiting request into the first packet. The packet written is a copy; the request stays
// behind as the template for type, total and part count until endSend() frees it. Returns 0 when
// there is nothing to write.
int32_t _CLS_PROCESS_PIPE_OUT_FILE_PACKET_START(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    (void)data;
    CLS_PACKET *&request = CLS_PAD_FILE_REQUEST(pipe);
    FileState *s = makeState(pipe);
    if (!s || !request) {
        CLS_PAD_FREE(&request);
        return 0;
    }
    // The start packet itself is part 1.
    s->nextPart = 2;
    if (request->head.length < CLS_FILE_DESC_SIZE) {
        CLS_PAD_FREE(&request);
        return 0;
    }
    std::memcpy(&s->sentDesc, CLS_PAD_DATA(request), CLS_FILE_DESC_SIZE);
    CLS_FILE_DESC_SWIXEL(&s->sentDesc);
    // The part count follows the packet size in force now, which the
    // configuration exchange may have changed since the request was queued.
    request->head.partCount =
        CLS_FILE_PART_COUNT(s->sentDesc.dataLength, s->sentDesc.rsrcLength, pipe->maxPacket);
    CLS_PACKET *copy = CLS_PAD_NEW(pipe, request->head.type, request->head.flags, request->head.length);
    if (!copy) {
        CLS_PAD_FREE(&request);
        return 0;
    }
    // Takes over total, part number and the new part count along with the rest. It has to precede
    // the enciphering, which sets a flag on the copy alone.
    copy->head = request->head;
    std::memcpy(CLS_PAD_DATA(copy), CLS_PAD_DATA(request), request->head.length);
    FT_INIT_SPEC(&s->sendSpec);
    s->sendSpec.vRefNum = s->sentDesc.vRefNum;
    s->sendSpec.parID = s->sentDesc.parID;
    std::memcpy(s->sendSpec.name, s->sentDesc.name, size_t(std::min<uint8_t>(s->sentDesc.name[0], 35)) + 1);
    // An empty file opens no reader: its part count is 1, so the send ends once this packet has
    // been written. A resource length other than 0 is a failure, as there is nothing to read it
    // from.
    if ((s->sentDesc.dataLength && !FT_R_OPEN_EXTENDED(&s->sendSpec, &s->readData, 0)) ||
        s->sentDesc.rsrcLength) {
        CLS_PAD_FREE(&copy);
        sendFailed(pipe, s, file, user);
        return 0;
    }
    if (pipe->flags & CLS_PIPE_F_FILE_CRYPT) {
        MEM_ENCRYPT(CLS_PAD_DATA(copy), copy->head.length);
        copy->head.flags |= CLS_PAD_F_ENCIPHERED;
    }
    s->sending = 1;
    s->toSend = request->head.partCount;
    // Counted when prepared, not when written; _CLS_PAD_FILE_PACKET_SENT does its comparison after
    // the write.
    s->sent = 1;
    s->sentBytes = 0;
    s->sendingRsrc = 0;
    s->sendProgress = openProgress(CLS_FILE_STR_SENDING, s->sentDesc.name);
    CLS_PAD_CURRENT(pipe) = copy;
    return 1;
}

// Prepares one piece of the data stream per call: read, pack, encipher, then hand over as the
// pipe's current packet.
int32_t _CLS_PROCESS_PIPE_OUT_FILE_PACKET_CONT(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    (void)data;
    CLS_PACKET *request = CLS_PAD_FILE_REQUEST(pipe);
    FileState *s = stateOf(pipe);
    if (!request || !s) return 0;
    if (!s->sending) return 1;
    if (!s->readData) {
        // No resource stream to follow: the send is complete.
        CP_FSSPEC spec = s->sendSpec;
        const uint32_t type = s->sentDesc.type;
        endSend(pipe, s);
        if (file) file(user, CLS_FILE_SENT, &spec, type, 0, pipe, 0, nullptr);
        return 1;
    }
    const uint32_t partSize = std::min<uint32_t>(pipe->maxPacket, 65535) - CLS_PAD_HEADER_SIZE;
    // The last piece takes what is left: 2500 bytes in pieces of 1000 go out as 1000, 1000 and
    // 500.
    const uint32_t len = std::min(partSize, s->sentDesc.dataLength - s->sentBytes);
    CLS_PACKET *p = CLS_PAD_NEW(pipe, request->head.type, CLS_PAD_F_FILE, len);
    if (!p) return 0;
    p->head.total = request->head.total;
    // Repeated in each piece, because the receiver drops pieces whose count differs from the start
    // packet's.
    p->head.partCount = request->head.partCount;
    p->head.partNumber = s->nextPart++;
    s->sent++;
    s->sentBytes += len;
    // The length has already been announced, so a failed read cannot be skipped: the whole send
    // ends and the owner is told.
    if (len && !FT_R_READOBJ(s->readData, len, CLS_PAD_DATA(p))) {
        CLS_PAD_FREE(&p);
        sendFailed(pipe, s, file, user);
        return 0;
    }
    const uint32_t mode = modeOf(pipe);
    void *packed = nullptr;
    uint32_t n = 0;
    // Packing is optional. If the encoder reports anything but success the piece goes out plain
    // and without the flag, which tells the receiver not to unpack it.
    if (len && mode == COMPRESS_RLE && MEM_RLE_ENCODE(CLS_PAD_DATA(p), len, &packed, &n) == MEM_PACK_OK) {
        p->head.flags |= CLS_PAD_F_RLE;
    } else if (len && mode == COMPRESS_HUFFMAN && MEM_HUF_ENCODE(CLS_PAD_DATA(p), len, &packed, &n) == MEM_PACK_OK) {
        p->head.flags |= CLS_PAD_F_HUFFMAN;
    }
    if (packed) {
        std::memcpy(CLS_PAD_DATA(p), packed, n);   // packed data never grows
        // Set before the enciphering, so that only the packed bytes are covered and the receiver
        // deciphers the same number.
        p->head.length = n;
        MEM_DISPOSE_PTR(&packed);
    }
    CLS_PAD_STAT_COMPRESSION(pipe, CLS_STAT_SENDING, len, p->head.length);
    if (pipe->flags & CLS_PIPE_F_FILE_CRYPT) {
        MEM_ENCRYPT(CLS_PAD_DATA(p), p->head.length);
        p->head.flags |= CLS_PAD_F_ENCIPHERED;
    }
    // Closes the file as soon as its last byte has been read. The send itself stays active until
    // this packet has been written.
    if (s->sentBytes >= s->sentDesc.dataLength) {
        s->sentBytes = 0;
        FT_R_CLOSE(&s->readData);
    }
    CLS_PAD_CURRENT(pipe) = p;
    return 1;
}

// Called after each written file packet. For a transfer of 4 parts the first three calls return at
// the check, and the fourth clears the state and reports the file as sent.
void _CLS_PAD_FILE_PACKET_SENT(CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user)
{
    FileState *s = stateOf(pipe);
    if (!s || !s->sending || s->sent != s->toSend) return;
    CP_FSSPEC spec = s->sendSpec;
    const uint32_t type = s->sentDesc.type;
    endSend(pipe, s);
    if (file) file(user, CLS_FILE_SENT, &spec, type, 0, pipe, 0, nullptr);
}

void _CLS_PAD_FILE_PROGRESS(CLS_PIPE *pipe)
{
    FileState *s = stateOf(pipe);
    if (s && s->sendProgress && s->toSend) CP_PROGRESS_DRAW(s->sendProgress, double(s->toSend), double(s->sent));
}

// Takes over the packet and frees it on every path. A refused or faulty start still returns 1, as
// the packet has been dealt with; receiving then stays 0 and the pieces that follow are dropped.
int32_t _CLS_PROCESS_PIPE_IN_FILE_PACKET_START(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user)
{
    FileState *s = makeState(pipe);
    if (!s) {
        CLS_PAD_FREE(&packet);
        return 0;
    }
    if (s->receiving) abandonReceive(s);   // a new start ends an unfinished one
    uint8_t *data = CLS_PAD_DATA(packet);
    const uint32_t len = packet->head.length;
    if (packet->head.flags & CLS_PAD_F_ENCIPHERED) MEM_DECRYPT(data, len);
    if (len < CLS_FILE_DESC_SIZE) {
        report("[FILE] start packet too short", -1, std::to_string(len));
        CLS_PAD_FREE(&packet);
        return 1;
    }
    std::memcpy(&s->recvDesc, data, CLS_FILE_DESC_SIZE);
    CLS_FILE_DESC_SWIXEL(&s->recvDesc);
    // Whatever follows the 320 descriptor bytes; empty when the packet is exactly that long.
    s->extra.assign(data + CLS_FILE_DESC_SIZE, data + len);
    s->type = packet->head.type;
    const uint32_t partCount = packet->head.partCount;
    // The total includes the descriptor: 350 announces 30 extra bytes. A smaller total than 320
    // gives 0 instead of wrapping around.
    const uint32_t announced = packet->head.total >= CLS_FILE_DESC_SIZE ? packet->head.total - CLS_FILE_DESC_SIZE : 0;
    // data points into the packet, so nothing below may use either.
    CLS_PAD_FREE(&packet);

    uint8_t *name = s->recvDesc.name;
    // The length byte comes from the sender and could reach 255, while the field has 35
    // characters. It is cut before anything reads the name, so no read runs past the field.
    if (name[0] > CLS_FILE_NAME_MAX) name[0] = CLS_FILE_NAME_MAX;
    const char *folder = CLS_PAD_GET_RECEIVE_FOLDER();
    CP_FSSPEC spec{};
    if (!safeComponent(name)) {
        report("[FILE] file name refused", -1, nameText(name));
        s->extra.clear();
        return 1;
    }
    // A folder that exists already is fine. FT_PATH_TO_SPEC reports failure with a non-zero
    // result.
    if ((mkdir(folder, 0700) != 0 && errno != EEXIST) || FT_PATH_TO_SPEC(folder, &spec, 1)) {
        report("[FILE] receive folder unusable", -1, folder);
        s->extra.clear();
        return 1;
    }
    // Only the name comes from the sender. Volume and folder are those of the receive folder; the
    // descriptor's own references are not used.
    std::memcpy(spec.name, name, size_t(name[0]) + 1);
    s->recvSpec = spec;
    // Without a file procedure nobody can accept, so the file is declined.
    if (!file || !file(user, CLS_FILE_ARRIVING, &s->recvSpec, s->type, announced, pipe, uint32_t(s->extra.size()),
                       s->extra.empty() ? nullptr : s->extra.data())) {
        s->extra.clear();
        return 1;
    }
    std::string target;
    if (FT_SPEC_TO_PATH(&s->recvSpec, target) || target.empty()) {
        report("[FILE] target not found", -1, nameText(s->recvSpec.name));
        s->extra.clear();
        return 1;
    }
    const size_t slash = target.rfind('/');
    // Placed in the target's own folder, because the final rename works only within one file
    // system.
    std::string temp = target.substr(0, slash + 1) + ".keld-part-XXXXXX";
    // Creates the file exclusively and writes the chosen name over the X's in temp, so temp must
    // be stored after this call.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        report("[FILE] file not created", -errno, target);
        s->extra.clear();
        return 1;
    }
    s->fd = fd;
    s->tempPath = temp;
    s->targetPath = target;
    s->recvData = s->recvRsrc = 0;
    s->dataDone = s->recvDesc.dataLength == 0;
    if (partCount == 1) {
        finishReceive(pipe, s, file, user);
        return 1;
    }
    if (!(pipe->flags & CLS_PIPE_F_NO_FILE_PROGRESS)) s->recvProgress = openProgress(CLS_FILE_STR_RECEIVING, name);
    // Set after the rest is in place, since pieces are accepted as soon as it is non-zero.
    s->receiving = 1;
    s->lastPart = 1;
    s->partsExpected = partCount;
    return 1;
}

// Common body for data and resource pieces; frees the packet on every path. Resource bytes are
// checked and counted but not written.
static int32_t receivePiece(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user, bool rsrc)
{
    FileState *s = stateOf(pipe);
    if (!s) {
        CLS_PAD_FREE(&packet);
        return 0;
    }
    // Also catches the pieces still on their way after a refusal or a failed receive; they are
    // consumed quietly.
    if (!s->receiving || packet->head.partCount != s->partsExpected || packet->head.type != s->type) {
        CLS_PAD_FREE(&packet);   // no file open for it
        return 1;
    }
    s->lastPart = packet->head.partNumber;
    if (s->recvProgress) CP_PROGRESS_DRAW(s->recvProgress, double(s->partsExpected), double(s->lastPart));
    bool ok;
    if (rsrc) {
        s->dataDone = 1;
        if (!s->rsrcWarned) {
            report("[FILE] resource stream dropped: the files layer keeps none", 0, s->targetPath);
            s->rsrcWarned = 1;
        }
        ok = takeBytes(pipe, s, packet, &s->recvRsrc, s->recvDesc.rsrcLength, false);
    } else {
        ok = takeBytes(pipe, s, packet, &s->recvData, s->recvDesc.dataLength, true);
        if (ok && s->recvData >= s->recvDesc.dataLength) s->dataDone = 1;
    }
    // Read before the packet is freed.
    const bool last = packet->head.partNumber >= packet->head.partCount;
    CLS_PAD_FREE(&packet);
    // takeBytes() has already logged the failure and cleared the receive.
    if (!ok) return 1;
    if (last) {
        // Too many bytes were stopped piece by piece; too few can be seen only at the last part.
        if (s->recvData != s->recvDesc.dataLength) {
            failReceive(s, "fewer bytes than announced");
            return 1;
        }
        finishReceive(pipe, s, file, user);
    }
    return 1;
}

int32_t _CLS_PROCESS_PIPE_IN_FILE_PACKET_DATA(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user)
{
    return receivePiece(packet, pipe, file, user, false);
}

int32_t _CLS_PROCESS_PIPE_IN_FILE_PACKET_RSRC(CLS_PACKET *packet, CLS_PIPE *pipe, CLS_FILEPROC file, uintptr_t user)
{
    return receivePiece(packet, pipe, file, user, true);
}

void _CLS_PAD_FILE_CLEANUP(CLS_PIPE *pipe)
{
    FileState *s = stateOf(pipe);
    // Comes before the state check, because a request can be waiting on a pipe that has no state
    // yet.
    CLS_PAD_FREE(&CLS_PAD_FILE_REQUEST(pipe));
    if (!s) return;
    closeProgress(&s->sendProgress);
    if (s->readData) FT_R_CLOSE(&s->readData);
    // Removes the partial file. The owner's procedure is not called for transfers that end here.
    abandonReceive(s);
    delete s;
    pipe->fileState = nullptr;
}
