/*
 * ftpxfer.cpp -- FTP_XFER: a file or listing moved over a data connection
 * beside an FTP connection, one step per core idle: the commands or
 * replies of its role, the data connection made or awaited, the bytes
 * moved in blocks, and the completion reply.
 *
 * A sending transfer with mode 1 and a receiving one with mode 0 open the
 * data connection (connecting variants); the others wait for the peer on a
 * listener of their connection (waiting variants). The listener takes a
 * call only from the control peer's address.
 *
 * Invariants:
 *  (1) a transfer's data pipe lives in its connection's data-pipe list; it
 *      is killed by the transfer's finish or with the connection.
 *  (2) no step runs while a connection of the transfer writes a control
 *      line, waits for a reply or has an event pending (an event 26 only
 *      while the data queue is empty).
 *  (3) a detached transfer (state 10, no connections) touches nothing but
 *      its own record.
 */
#include <cstring>

#include "comm/ftp.h"
#include "core/core.h"
#include "core/message.h"
#include "core/strings.h"
#include "platform/ticks.h"

namespace {

std::vector<FTP_XFER *> sXfers;

FTP_XFER *xferOf(uint32_t h) { return h && h <= sXfers.size() ? sXfers[h - 1] : nullptr; }

FTP_CXN *cxnOf(const FTP_XFER *x) { return x->receiving ? x->receiving : x->sending; }

void killData(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    if (!x->data || !c) {
        x->data = nullptr;
        return;
    }
    CLS_PIPE_CLOSE(x->data);
    CLS_PIPE_KILL(x->data, &c->dataPipes);
    x->data = nullptr;
}

void xlog(FTP_XFER *x, bool read, const std::string &text)
{
    _FTP_CXN_LOG(cxnOf(x), 3, read ? " xfer read  " : " xfer write ", text);
}

void finish(FTP_XFER *x)
{
    x->state = FTP_X_FINISHED;
    FTP_CXN *c = cxnOf(x);
    killData(x);
    if (!c) return;
    const uint32_t event = x->kind == FTP_K_LIST ? FTP_E_LIST_DONE
                           : x->kind == FTP_K_NLST ? FTP_E_NLST_DONE : FTP_E_FILE_DONE;
    _FTP_CXN_EVENT(c, event, 0, x->name);
}

// A server's completion reply: 226 for a whole transfer, 426 for a failed one.
void completionReply(FTP_XFER *x)
{
    if (x->failed) _FTP_CTRL_SEND_REPLY(cxnOf(x), 426, "Transfer Aborted");
    else _FTP_CTRL_SEND_REPLY(cxnOf(x), 226, "Data Transfer Complete");
}

bool openData(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    x->state = FTP_X_CONNECTING;
    if (!c->havePeerData) {
        _FTP_XFER_FAIL(x, FTP_FAIL_DATA);
        return false;
    }
    x->data = CLS_PIPE_NEW(&c->dataPipes, CLS_PIPE_KIND_TCPIP, _FTP_XFER_PIPE_STATUS, c->handle, 0, 0);
    CLS_ADR to = c->peerData;
    if (!x->data || !CLS_PIPE_OPEN_ASYNC(x->data, &to)) {
        _FTP_XFER_FAIL(x, FTP_FAIL_DATA);
        return false;
    }
    _FTP_CXN_TIMER(c, FTP_O_DATA_SECONDS);
    return true;
}

void sendTransferCommand(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    static const uint8_t kEmpty[1] = {0};
    if (x->sending) _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("STOR"), x->name);
    else if (x->kind == FTP_K_LIST) _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("LIST"), x->name[0] ? x->name : kEmpty);
    else if (x->kind == FTP_K_NLST) _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("NLST"), x->name[0] ? x->name : kEmpty);
    else _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("RETR"), x->name);
}

bool connecting(const FTP_XFER *x) { return x->sending ? x->mode == 1 : x->mode == 0; }

// A server's reply once the data connection is open and the owner agreed.
void openedReply(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    if (x->sending) _FTP_CTRL_SEND_REPLY(c, connecting(x) ? 150 : 125, "Data Connection Opened to Send");
    else _FTP_CTRL_SEND_REPLY(c, 150, "Data Connection Opened to Receive");
}

void startEvents(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    if (x->sending) {
        if (x->kind == FTP_K_LIST || x->kind == FTP_K_NLST) c->listingCount = 0;
        const uint32_t event = x->kind == FTP_K_LIST ? FTP_E_LIST_START
                               : x->kind == FTP_K_NLST ? FTP_E_NLST_START : FTP_E_SEND_START;
        _FTP_CXN_EVENT(c, event, 0, x->name);
    } else if (c->server && x->kind == FTP_K_FILE) {
        _FTP_CXN_EVENT(c, FTP_E_RECEIVE_START, 0, x->name);
    }
}

/* ---------------------------------------------------------------- data steps */

// Writes the connection's block on the data pipe; the transfer fails when
// the pipe does not take it.
void writeBlock(FTP_XFER *x, const std::string &what)
{
    FTP_CXN *c = cxnOf(x);
    uint32_t n = uint32_t(c->block.size());
    if (!CLS_PIPE_WRITE(x->data, c->block.data(), &n)) {
        _FTP_XFER_FAIL(x, FTP_FAIL_DATA);
        return;
    }
    x->writeBusy = 1;
    _FTP_CXN_TIMER(c, FTP_O_DATA_SECONDS);
    xlog(x, false, what.empty() ? std::to_string(n) : what);
}

// The next block from the head of the data queue, and the owner asked for
// more when the queue runs low.
void writeData(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    const uint32_t size = c->options[FTP_O_BLOCK_SIZE] ? c->options[FTP_O_BLOCK_SIZE] : FTP_BLOCK_DEFAULT;
    if (size != c->blockSize) {
        c->blockSize = size;
        xlog(x, false, "block size " + std::to_string(size));
    }
    c->block.clear();
    while (!c->dataQueue.empty() && c->block.size() < size) {
        FTP_PIECE &piece = c->dataQueue.front();
        const size_t take = std::min<size_t>(size - c->block.size(), piece.bytes.size() - piece.offset);
        c->block.append(piece.bytes, piece.offset, take);
        piece.offset += uint32_t(take);
        c->queuedBytes -= take;
        if (piece.offset == piece.bytes.size()) c->dataQueue.pop_front();
    }
    if (!c->block.empty()) {
        writeBlock(x, "");
        if (x->failed) return;
    } else {
        xlog(x, false, "queue empty");
    }
    if (c->pending || x->state == FTP_X_END_OF_DATA) return;
    if (c->dataQueue.empty()) {
        xlog(x, false, "get data");
        _FTP_CXN_EVENT(c, FTP_E_DATA_WANTED, int32_t(size), nullptr);
    } else if (c->queuedBytes + size <= c->options[FTP_O_QUEUE_THRESHOLD]) {
        _FTP_CXN_EVENT(c, FTP_E_DATA_WANTED, int32_t(size), nullptr);
    }
}

// Blocks or listing entries while writes complete at once, within the
// time budget of one idle.
void sendStep(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    const double until = PLAT_SECONDS() + FTP_READ_BUDGET;
    while (x->data) {
        CLS_PIPE_IDLE(x->data);
        if (x->writeBusy) {
            if (!CLS_PIPE_IS_WRITE_DONE(x->data)) {
                xlog(x, false, "write busy");
                return;
            }
            x->writeBusy = 0;
            xlog(x, false, "write done");
        }
        if (x->state == FTP_X_END_OF_DATA && c->dataQueue.empty()) {
            if (c->server) {
                x->state = FTP_X_DONE;
            } else {
                x->state = FTP_X_AWAIT_REPLY;
                CLS_PIPE_CLOSE(x->data);
            }
            return;
        }
        if (c->pending && (c->pending != FTP_E_DATA_WANTED || c->dataQueue.empty())) return;
        _FTP_CXN_TIMER(c, FTP_O_DATA_SECONDS);
        if (x->kind == FTP_K_FILE) {
            writeData(x);
        } else {
            const uint32_t index = c->listingCount++;
            _FTP_CXN_EVENT(c, x->kind == FTP_K_LIST ? FTP_E_LIST_ENTRY : FTP_E_NLST_ENTRY, int32_t(index), nullptr);
        }
        if ((x->state != FTP_X_MOVING && x->state != FTP_X_END_OF_DATA) || PLAT_SECONDS() > until) return;
    }
}

void keepLine(FTP_XFER *x, std::string line)
{
    FTP_CXN *c = cxnOf(x);
    if (line.size() > FTP_LINE_MAX) line.resize(FTP_LINE_MAX);
    c->listing.push_back(std::move(line));
    c->listingCount++;
}

void receiveStep(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    if (!x->data) return;
    CLS_PIPE_IDLE(x->data);
    // Everything waiting, within a time budget, in events of at most one block.
    const double until = PLAT_SECONDS() + FTP_READ_BUDGET;
    uint8_t buf[FTP_BLOCK_DEFAULT];
    bool any = false;
    for (;;) {
        uint32_t n = 0;
        if (!CLS_PIPE_COUNT(x->data, &n) || !n) break;
        uint32_t size = n < sizeof buf ? n : uint32_t(sizeof buf);
        if (!CLS_PIPE_READ(x->data, buf, &size) || !size) break;
        any = true;
        xlog(x, true, std::to_string(size));
        if (x->kind == FTP_K_FILE) {
            _FTP_CXN_EVENT(c, FTP_E_DATA, int32_t(size), buf, size);
        } else {
            x->partial.append(reinterpret_cast<const char *>(buf), size);
            size_t e;
            while ((e = x->partial.find_first_of("\r\n")) != std::string::npos) {
                std::string line = x->partial.substr(0, e);
                x->partial.erase(0, e + 1);
                if (!line.empty()) keepLine(x, std::move(line));
            }
        }
        if (x->state != FTP_X_MOVING && x->state != FTP_X_END_OF_DATA) return;   // failed on the way
        if (PLAT_SECONDS() > until) break;
    }
    if (any) {
        _FTP_CXN_TIMER(c, FTP_O_DATA_SECONDS);
        return;
    }
    if (x->state != FTP_X_END_OF_DATA) return;
    if (!x->partial.empty()) {   // a last line without its line end
        keepLine(x, x->partial);
        x->partial.clear();
    }
    if (c->server) {
        completionReply(x);
        x->state = FTP_X_DONE;
    } else {
        x->state = FTP_X_AWAIT_REPLY;
    }
}

void dataStep(FTP_XFER *x)
{
    if (x->sending) sendStep(x);
    else receiveStep(x);
}

void step(FTP_XFER *x)
{
    FTP_CXN *c = cxnOf(x);
    const bool server = c->server != 0;
    switch (x->state) {
    case FTP_X_NEW:
        if (connecting(x)) {
            if (server) {
                openData(x);
            } else {
                x->state = FTP_X_READY;
                _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("PASV"), nullptr);
            }
        } else if (server) {
            x->state = FTP_X_CONNECTING;
        } else if (!c->listenerPending) {
            x->state = FTP_X_BINDING;
            _FTP_CXN_EVENT(c, FTP_E_LISTENER, 0, nullptr);
        }
        break;
    case FTP_X_READY:
        if (connecting(x)) {
            openData(x);
        } else {
            x->state = FTP_X_CONNECTING;
            sendTransferCommand(x);
        }
        break;
    case FTP_X_CONNECTING:
        if (!x->data && c->accepted) {
            x->data = c->accepted;
            c->accepted = nullptr;
        }
        if (x->data) {
            CLS_PIPE_IDLE(x->data);
            if (x->state == FTP_X_CONNECTING && CLS_PIPE_IS_OPEN(x->data)) x->state = FTP_X_OPEN;
        }
        break;
    case FTP_X_OPEN:
        if (server && x->kind == FTP_K_FILE) {
            // The owner opens the file first; its answer moves the transfer on
            // (_FTP_CXN_ANSWER_XFER), and until then nothing steps.
            startEvents(x);
            break;
        }
        x->state = FTP_X_MOVING;
        if (server) {
            openedReply(x);
        } else if (connecting(x)) {
            sendTransferCommand(x);
        }
        startEvents(x);
        break;
    case FTP_X_MOVING:
    case FTP_X_END_OF_DATA: dataStep(x); break;
    case FTP_X_AWAIT_REPLY:
        if (x->complete) x->state = FTP_X_DONE;
        break;
    case FTP_X_FAILED:
        killData(x);
        x->state = FTP_X_DONE;
        break;
    case FTP_X_DONE:
        if (server && (x->sending || x->failed)) completionReply(x);
        finish(x);
        break;
    default: break;
    }
}

bool blocked(const FTP_CXN *c)
{
    if (!c) return false;
    if (c->writing || c->waiting) return true;
    if (c->pending == FTP_E_DATA_WANTED) {
        if (!c->dataQueue.empty()) return false;
        _FTP_CXN_LOG(const_cast<FTP_CXN *>(c), 3, " xfer write ", "write buf empty");
        return true;
    }
    return c->pending != 0;
}

void xferIdle(uint32_t refcon)
{
    FTP_XFER *x = xferOf(refcon);
    if (!x) return;
    if (x->state == FTP_X_FINISHED) {
        CP_CORE_HOOK_UNREGISTER(x->idleHook);
        _FTP_XFER_DETACH(x);
        sXfers[refcon - 1] = nullptr;
        delete x;
        return;
    }
    if (!cxnOf(x) || blocked(x->receiving) || blocked(x->sending)) return;
    if (x->receiving && x->sending) {   // between two connections: it only ends with them
        if (x->state == FTP_X_DONE) x->state = FTP_X_FINISHED;
        return;
    }
    step(x);
}

void *earHook(CLS_EAR *ear, void *owner, int16_t code)
{
    FTP_CXN *c = FTP_CXN_FROM_HANDLE(uint32_t(reinterpret_cast<uintptr_t>(owner)));
    if (!c || c->listener != ear) return nullptr;
    if (code == CLS_EAR_C_SUPPLY_PIPE) {
        if (c->accepted || (c->xfer && c->xfer->data)) return nullptr;   // one call per listener
        return CLS_PIPE_NEW(&c->dataPipes, CLS_PIPE_KIND_TCPIP, _FTP_XFER_PIPE_STATUS, c->handle, 1, ear->port);
    }
    if (code != CLS_EAR_C_BOUND) return nullptr;
    _FTP_CXN_LOG(c, 3, " transfer ", "data port bound");
    c->listenerPending = 0;
    uint32_t ip = c->announce;
    if (!ip) {
        // Our address as the peer reaches it: loopback for a loopback peer
        // or while listeners stay on loopback.
        const bool loop = (c->peerIP >> 24) == 127 || !gCLS || !gCLS->listenAll;
        ip = loop ? 0x7F000001u : CLS_GET_LOCAL_IPADR_MATCHING(nullptr, c->peerIP);
    }
    const std::string text = std::to_string(ip >> 24) + "," + std::to_string((ip >> 16) & 255) + "," +
                             std::to_string((ip >> 8) & 255) + "," + std::to_string(ip & 255) + "," +
                             std::to_string(ear->port >> 8) + "," + std::to_string(ear->port & 255);
    if (c->server) {
        const std::string reply = "Go ahead. I am listening on (" + text + ")";
        _FTP_CTRL_SEND_REPLY(c, 227, reply.c_str());
    } else {
        uint8_t arg[64];
        STR_SET_TEXT(arg, text, 63);
        _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("PORT"), arg);
        if (c->xfer && c->xfer->state == FTP_X_BINDING) c->xfer->state = FTP_X_READY;
    }
    return nullptr;
}

} // namespace

/* ---------------------------------------------------------------- interfaces */

void FTP_XFER_FILE(FTP_CXN *receiving, FTP_CXN *sending, const uint8_t *name)
{
    if (!receiving && !sending) return;
    const uint32_t mode = receiving ? receiving->options[FTP_O_ACTIVE] : !sending->options[FTP_O_ACTIVE];
    _FTP_XFER_START(receiving, sending, mode, name, FTP_K_FILE);
}

FTP_XFER *_FTP_XFER_START(FTP_CXN *receiving, FTP_CXN *sending, uint32_t mode, const uint8_t *name, uint32_t kind)
{
    if (!receiving && !sending) return nullptr;
    auto *x = new (std::nothrow) FTP_XFER{};
    if (!x) return nullptr;
    x->receiving = receiving;
    x->sending = sending;
    x->mode = mode ? 1 : 0;
    x->kind = kind;
    if (name) {
        x->name[0] = uint8_t(std::min<uint32_t>(name[0], FTP_NAME_MAX));
        memcpy(x->name + 1, name + 1, x->name[0]);
    }
    const uint32_t h = _FTP_HANDLE_NEW(sXfers, x);
    static const uint8_t kHookName[] = "\010FTP XFER";
    x->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(xferIdle, h, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    for (FTP_CXN *c : {receiving, sending}) {
        if (!c) continue;
        if (c->xfer) _FTP_XFER_DETACH(c->xfer);
        c->xfer = x;
        c->dataQueue.clear();
        c->queuedBytes = 0;
        if (c == receiving) c->listing.clear(), c->listingCount = 0;
    }
    if (!(receiving && sending) && cxnOf(x)->accepted) {
        x->data = cxnOf(x)->accepted;
        cxnOf(x)->accepted = nullptr;
    }
    return x;
}

void _FTP_XFER_DETACH(FTP_XFER *x)
{
    if (!x) return;
    if (x->state != FTP_X_FINISHED) {
        killData(x);
        x->state = FTP_X_FINISHED;
    }
    for (FTP_CXN *c : {x->receiving, x->sending})
        if (c && c->xfer == x) c->xfer = nullptr;
    x->receiving = x->sending = nullptr;
    x->data = nullptr;
}

void _FTP_XFER_FAIL(FTP_XFER *x, int32_t why)
{
    if (!x || x->state >= FTP_X_FAILED) return;
    x->failed = 1;
    x->state = FTP_X_FAILED;
    for (FTP_CXN *c : {x->receiving, x->sending})
        if (c) _FTP_CXN_EVENT(c, FTP_E_XFER_FAILED, why, nullptr);
}

int32_t _FTP_CXN_PASSIVE(FTP_CXN *c, uint16_t port, uint32_t announce)
{
    if (c->listener) CLS_EAR_KILL(c->listener, &c->ears);
    c->listener = nullptr;
    c->killListener = 0;
    c->dataMode = 0;
    c->havePeerData = 0;
    c->listenerPending = 1;
    c->announce = announce;
    _FTP_CXN_LOG(c, 3, " transfer ", "binding data port");
    c->listener = CLS_EAR_NEW(&c->ears, earHook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr,
                              reinterpret_cast<void *>(uintptr_t(c->handle)), port == 1 ? 0 : port, 1);
    if (c->listener) return 1;
    c->listenerPending = 0;
    return 0;
}

void _FTP_CXN_ANSWER_XFER(FTP_CXN *c, uint32_t event, int32_t value, const void *data)
{
    FTP_XFER *x = c->xfer;
    if (event == FTP_E_LISTENER) {
        const uint32_t announce = data ? *static_cast<const uint32_t *>(data) : 0;
        const uint16_t port = uint16_t(value);
        if (_FTP_CXN_PASSIVE(c, port ? port : 1, announce)) return;
        if (c->server) _FTP_CTRL_SEND_REPLY(c, 425, "Can't open Data Connection");
        else if (x) _FTP_XFER_FAIL(x, FTP_FAIL_DATA);
        return;
    }
    if (!x || x->state >= FTP_X_FAILED) return;
    if (event == FTP_E_SEND_START || event == FTP_E_RECEIVE_START) {
        if (x->state != FTP_X_OPEN) return;
        if (value) {
            x->state = FTP_X_MOVING;
            openedReply(x);
        } else {
            _FTP_CXN_LOG(c, 1, " transfer ", "refused by the owner");
            _FTP_CTRL_SEND_REPLY(c, 550, "File Unavailable");
            finish(x);   // at once: the peer's next command may follow the 550 directly
        }
        return;
    }
    if (event == FTP_E_DATA_WANTED) {
        if (value > 0 && data) {
            c->dataQueue.push_back({0, std::string(static_cast<const char *>(data), size_t(value))});
            c->queuedBytes += uint32_t(value);
            xlog(x, false, "got data");
        } else {
            xlog(x, false, "No more data -> xfer end");
            x->state = FTP_X_END_OF_DATA;
        }
        return;
    }
    // A listing entry, written at once.
    if (value && data && x->data) {
        c->block = std::string(reinterpret_cast<const char *>(static_cast<const uint8_t *>(data) + 1),
                               *static_cast<const uint8_t *>(data));
        for (char &ch : c->block)
            if (ch == '\r' || ch == '\n') ch = ' ';
        c->block += "\r\n";
        writeBlock(x, "list entry");
    } else {
        xlog(x, false, "No more list data -> xfer end");
        x->state = FTP_X_END_OF_DATA;
    }
}

void _FTP_XFER_PIPE_STATUS(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    FTP_CXN *c = FTP_CXN_FROM_HANDLE(owner);
    if (!c) return;
    FTP_XFER *x = c->xfer;
    const bool ours = x && x->data == pipe;
    switch (code) {
    case CLS_PIPE_S_OPENED:
        _FTP_CXN_LOG(c, 3, " transfer ", "data pipe opened");
        if (pipe->flags & CLS_PIPE_F_LISTENING) {
            if (pipe->peerIP != c->peerIP) {   // only the control peer may connect
                _FTP_CXN_LOG(c, 1, " transfer ", "data connection from another address refused");
                CLS_PIPE_CLOSE(pipe);
                return;
            }
            c->killListener = 1;
        }
        if (x && x->state == FTP_X_CONNECTING && (!x->data || ours)) {
            x->data = pipe;
            x->state = FTP_X_OPEN;
        } else if (!ours) {
            c->accepted = pipe;
        }
        break;
    case CLS_PIPE_S_CLOSED:
        _FTP_CXN_LOG(c, 3, " transfer ", "data pipe closed");
        if (ours && x->state == FTP_X_MOVING) x->state = FTP_X_END_OF_DATA;
        if (c->accepted == pipe) c->accepted = nullptr;
        break;
    case CLS_PIPE_S_OPEN_FAILED:
    case CLS_PIPE_S_WRITE_ERROR:
        _FTP_CXN_LOG(c, 3, " transfer ", "data pipe failed");
        if (ours) _FTP_XFER_FAIL(x, FTP_FAIL_DATA);
        break;
    default: break;
    }
}

void _FTP_XFER_SERVER_COMMAND(FTP_CXN *c, uint32_t code, const std::string &argument)
{
    // A receiving transfer whose 226 is out may still wait for its last step.
    if (FTP_XFER *x = c->xfer) {
        if (x->state == FTP_X_DONE && !x->sending && !x->failed) finish(x);
        if (x->state == FTP_X_FINISHED) _FTP_XFER_DETACH(x);
    }
    if (c->xfer) {
        _FTP_CTRL_SEND_REPLY(c, 425, "Transfer in Progress");
        return;
    }
    if (!c->havePeerData && !c->listener && !c->accepted) {
        _FTP_CTRL_SEND_REPLY(c, 425, "Use PORT or PASV First");
        return;
    }
    uint8_t name[FTP_NAME_MAX + 1];
    STR_SET_TEXT(name, argument, FTP_NAME_MAX);
    if (argument.size() > FTP_NAME_MAX) {
        _FTP_CTRL_SEND_REPLY(c, 553, "File Name too Long");
        return;
    }
    if (code == FTP_CODE("STOR")) _FTP_XFER_START(c, nullptr, !c->dataMode, name, FTP_K_FILE);
    else if (code == FTP_CODE("RETR")) _FTP_XFER_START(nullptr, c, c->dataMode, name, FTP_K_FILE);
    else _FTP_XFER_START(nullptr, c, c->dataMode, name, code == FTP_CODE("LIST") ? FTP_K_LIST : FTP_K_NLST);
}
