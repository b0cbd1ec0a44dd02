/*
 * ftp.h -- FTP_CXN and FTP_XFER: one control connection of the File
 * Transfer Protocol in either role, and the file and listing transfers
 * over data connections beside it.
 *
 * A connection made with an address is a client: it logs in with what its
 * owner answers and then issues commands one at a time. One made without
 * an address is a server on a listening pipe of the owner's listener. All
 * that lies outside the protocol (user and password, the login's
 * acceptance, directories, listings, file data) is asked of the owner
 * through its hook, event by event (FTP_E_*); the owner answers an event
 * that wants an answer at once (a non-zero result, as FTP_CXN_REPLY with
 * value 1 and no data) or later with FTP_CXN_REPLY. Until then the
 * connection reads no further control input and its transfer makes no step.
 *
 * The server answers 530 to everything but USER, PASS, QUIT, NOOP, SYST and
 * HELP until the owner accepts a login, and ends the connection after a
 * refused one. A server's file send and receive start (events 23 and 24)
 * want the owner's answer before anything moves: non-zero when it opened
 * the file, which sends the 150 (or 125); 0 when nothing was opened (a
 * missing or refused file), which answers 550 and ends the transfer with
 * no completion reply, so no 226 ever stands for a transfer that did not
 * happen. PORT must name the control peer's own address and a port of
 * 1024 or above, and a data listener takes only that peer's connection. A
 * client connects for its data to the control peer's address with the port
 * of the 227 reply. Paths reach the owner as the peer sent them: the owner
 * confines them to its own root.
 *
 * Invariants:
 *  (1) a connection is freed only by its own idle, right after its event 5;
 *      a transfer only by its own idle, in state 10.
 *  (2) at most one event that wants an answer is pending per connection.
 *  (3) a line or block being written stays in the connection until the
 *      pipe reports the write done (the pipe sends from it without a copy).
 *
 * Main thread only: core idle hooks and pipe status calls.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "core/cpt.h"

struct FTP_CXN;
struct FTP_XFER;

// Owner events.
enum : uint32_t {
    FTP_E_IDLE = 1, FTP_E_OPENED = 3, FTP_E_FAILED, FTP_E_END, FTP_E_USER, FTP_E_PASSWORD, FTP_E_LOGIN,
    FTP_E_PWD, FTP_E_PWD_REPLY, FTP_E_CWD, FTP_E_CWD_REPLY, FTP_E_MKD, FTP_E_RMD, FTP_E_MKD_REPLY,
    FTP_E_RMD_REPLY, FTP_E_LIST_START, FTP_E_LIST_DONE, FTP_E_LIST_ENTRY, FTP_E_NLST_START, FTP_E_NLST_DONE,
    FTP_E_NLST_ENTRY, FTP_E_SEND_START, FTP_E_RECEIVE_START, FTP_E_FILE_DONE, FTP_E_DATA_WANTED, FTP_E_DATA,
    FTP_E_LISTENER, FTP_E_DELE, FTP_E_DELE_REPLY, FTP_E_XFER_FAILED,
};

// Options of FTP_CXN_SET_OPTION.
enum : uint32_t {
    FTP_O_LOG_LEVEL = 0, FTP_O_WRITE_SECONDS, FTP_O_REPLY_SECONDS, FTP_O_IDLE_SECONDS, FTP_O_DATA_SECONDS,
    FTP_O_ACTIVE, FTP_O_BLOCK_SIZE, FTP_O_QUEUE_THRESHOLD, FTP_O_COUNT,
};

// Transfer kinds and states.
enum : uint32_t { FTP_K_FILE = 0, FTP_K_LIST, FTP_K_NLST };
enum : uint32_t {
    FTP_X_NEW = 0, FTP_X_BINDING, FTP_X_READY, FTP_X_CONNECTING, FTP_X_OPEN, FTP_X_MOVING, FTP_X_END_OF_DATA,
    FTP_X_AWAIT_REPLY, FTP_X_FAILED, FTP_X_DONE, FTP_X_FINISHED,
};

// Values of FTP_E_XFER_FAILED.
constexpr int32_t FTP_FAIL_DATA = -1;      // the data connection failed (or the peer refused the transfer)
constexpr int32_t FTP_FAIL_TIMEOUT = -2;

constexpr uint32_t FTP_BLOCK_DEFAULT = 2520;   // bytes of a data write, and at most per receive event
constexpr uint32_t FTP_NAME_MAX = 63;          // user, password and transfer name characters
constexpr uint32_t FTP_LINE_MAX = 255;
constexpr uint16_t FTP_ID_MODULO = 100;
constexpr double FTP_READ_BUDGET = 0.02;       // seconds of data moved per idle of a transfer

// Four-character codes; a three-letter command ends in a blank.
constexpr uint32_t FTP_CODE(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

// (connection, event, value, data, refcon, transfer word or null) -> non-zero
// to answer at once. Texts are length-prefixed; file data (events 26, 27)
// are bytes with the count in value.
typedef uint32_t (*FTP_HOOK)(FTP_CXN *cxn, uint32_t event, int32_t value, const uint8_t *data, uintptr_t refcon,
                             uint32_t *word);

struct FTP_QUEUED {
    uint32_t code;
    std::string line;   // with its CR LF
};

struct FTP_PIECE {
    uint32_t offset;    // of the unsent part
    std::string bytes;
};

struct FTP_CXN {
    uint16_t id;
    uint8_t server;
    uint8_t user[FTP_NAME_MAX + 1];       // length-prefixed, as received by a server
    uint8_t password[FTP_NAME_MAX + 1];
    uint32_t options[FTP_O_COUNT];
    CLS_PIPE *pipes;                      // the control pipe's list
    CLS_PIPE *control;
    uint32_t idleHook;
    uint32_t pending;                     // the event waiting for its answer, 0 none
    uint32_t lastCommand;                 // the last line's code, 0 before the first
    std::deque<FTP_QUEUED> out;           // control output queue
    std::string sending;                  // the line being written
    uint8_t writing, waiting, end;
    uint8_t loggedIn;                     // server: the owner accepted a login
    uint32_t multiCode;                   // client: the code of the multi-line reply read, 0 none
    uint8_t failed;                       // the control pipe could not be opened
    uint8_t overlong;                     // the line being read ran past 255 characters
    uint8_t killListener;                 // the data listener goes at the next idle
    std::string in;                       // control bytes not yet taken as lines
    uint8_t line[FTP_LINE_MAX + 1];       // length-prefixed: the line being handled
    CPT timer;
    uint8_t timerSet;
    FTP_XFER *xfer;
    std::vector<std::string> listing;     // lines of a received listing
    uint32_t listingCount;
    std::deque<FTP_PIECE> dataQueue;
    uint64_t queuedBytes;
    std::string block;                    // the block being written
    uint32_t blockSize;
    uint8_t dataMode;                     // 1 after PORT or 227, 0 after a listener was made
    uint8_t listenerPending;
    uint8_t havePeerData;                 // peerData holds an address
    uint32_t announce;                    // the address to announce for the listener, 0: ours
    CLS_EAR *ears;                        // the data listener's list
    CLS_EAR *listener;
    CLS_ADR peerData;
    CLS_PIPE *dataPipes;                  // data pipes' list
    CLS_PIPE *accepted;                   // a data pipe the listener accepted
    uint32_t peerIP;                      // the control peer, once connected
    FTP_HOOK hook;
    uintptr_t refcon;
    uint32_t handle;                      // owner word of its pipes and listener
};

struct FTP_XFER {
    FTP_CXN *receiving;
    FTP_CXN *sending;
    uint32_t mode;                        // 1: sending connects, receiving waits; 0: the opposite
    uint32_t kind;                        // FTP_K_*
    uint8_t name[FTP_NAME_MAX + 1];       // length-prefixed
    uint32_t idleHook;
    uint32_t state;                       // FTP_X_*
    CLS_PIPE *data;
    std::string partial;                  // listing bytes after the last line end
    uint8_t complete;                     // the client saw its 226
    uint8_t failed;                       // the transfer failed on the way
    uint8_t writeBusy;                    // a data write is in flight
    uint32_t word;                        // the owner's
};

// Connections.
FTP_CXN *FTP_CXN_NEW(const CLS_ADR *address, CLS_EAR *listener, FTP_HOOK hook, uintptr_t refcon);
int32_t FTP_CXN_SET_OPTION(FTP_CXN *cxn, uint32_t option, uint32_t value, const void *pointer);
void FTP_CXN_SET_DIR(FTP_CXN *cxn, const uint8_t *path);
void FTP_CXN_CLOSE(FTP_CXN *cxn);
void FTP_CXN_REPLY(FTP_CXN *cxn, int32_t value, const void *data);
// The connection of an owner word (its handle), or null once it is gone.
FTP_CXN *FTP_CXN_FROM_HANDLE(uint32_t handle);
// The next connection's id (tests start the count again).
extern uint16_t gCXNID;

// Transfers.
void FTP_XFER_FILE(FTP_CXN *receiving, FTP_CXN *sending, const uint8_t *name);
FTP_XFER *_FTP_XFER_START(FTP_CXN *receiving, FTP_CXN *sending, uint32_t mode, const uint8_t *name, uint32_t kind);

// Control lines: a client's command (code, argument or null) and a reply
// (code, text or null). A command whose argument holds CR or LF is refused.
int32_t _FTP_CTRL_SEND_COMMAND(FTP_CXN *cxn, uint32_t code, const uint8_t *argument);
int32_t _FTP_CTRL_SEND_REPLY(FTP_CXN *cxn, uint32_t code, const char *text);

// The parsers, on one line without its line end.
struct FTP_COMMAND {
    uint32_t code;            // four characters, upper case, blank-padded; 0 for a word of five or more
    std::string argument;
};
FTP_COMMAND _FTP_CTRL_PARSE_COMMAND(const std::string &line);
// A reply line: 1 final (code and text set), 0 ignored or the start or
// middle of a multi-line reply; *multi holds the code of the multi-line
// reply being read (0 none), whose end is only that code and a blank.
int32_t _FTP_CTRL_PARSE_REPLY(const std::string &line, uint32_t *code, std::string *text, uint32_t *multi);
// Six numbers after the first '(' (or from the start): address (host
// order) and port; 0 when there are fewer or one is above 255.
int32_t _FTP_PARSE_ADDRESS(const std::string &text, uint32_t *ip, uint16_t *port);

// A handle (index + 1) of a table of records, reusing freed (null) slots.
template <class T>
uint32_t _FTP_HANDLE_NEW(std::vector<T *> &table, T *record)
{
    for (size_t i = 0; i < table.size(); i++)
        if (!table[i]) {
            table[i] = record;
            return uint32_t(i + 1);
        }
    table.push_back(record);
    return uint32_t(table.size());
}

// Internal steps shared by the two halves.
void _FTP_CXN_EVENT(FTP_CXN *cxn, uint32_t event, int32_t value, const uint8_t *data, uint32_t length = 0);
void _FTP_CXN_LOG(FTP_CXN *cxn, uint32_t level, const char *what, const std::string &text);
void _FTP_CXN_TIMER(FTP_CXN *cxn, uint32_t option);
int32_t _FTP_CXN_PASSIVE(FTP_CXN *cxn, uint16_t port, uint32_t announce);
void _FTP_CXN_ANSWER_XFER(FTP_CXN *cxn, uint32_t event, int32_t value, const void *data);
void _FTP_XFER_PIPE_STATUS(CLS_PIPE *pipe, uint16_t code, uint32_t owner);
void _FTP_XFER_DETACH(FTP_XFER *xfer);
void _FTP_XFER_FAIL(FTP_XFER *xfer, int32_t why);
void _FTP_XFER_SERVER_COMMAND(FTP_CXN *cxn, uint32_t code, const std::string &argument);
