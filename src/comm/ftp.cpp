/*
 * ftp.cpp -- FTP_CXN: the control connection in both roles, its output
 * queue, reply and command parsing, the owner's events and answers, the
 * timer and the log lines.
 *
 * Each connection runs from its own core idle hook: the control idle
 * (write completion, input lines, the next queued line), then, with
 * nothing pending, the end or the owner's idle event, then the timer.
 *
 * Invariants:
 *  (1) handles are indexes + 1 into sHandles; a freed slot is null until
 *      it is given out again, so a late pipe status finds nothing.
 *  (2) lines are handled only while no event is pending; the rest of the
 *      input waits in `in`.
 */
#include "comm/ftp.h"

#include <cstdio>
#include <cstring>

#include "comm/address.h"
#include "comm/ihost.h"
#include "core/core.h"
#include "core/message.h"
#include "core/strings.h"

// Runs FTP control connections as client or server, driven by one idle hook per connection.
// Commands and replies are queued in `out` and written one at a time by ctrlIdle(), which also
// splits the input into lines and hands them to gotReply() at a client or gotCommand() at a
// server. What the owner must decide goes through _FTP_CXN_EVENT to its hook, and FTP_CXN_REPLY
// turns the answer into the next line. While such an answer is pending no further line is handled.
// Setting `end` lets queued lines go out first; cxnIdle() then frees the connection.
uint16_t gCXNID;

namespace {

// Indexed by the FTP_O_ options, so the order must follow that enumeration.
constexpr uint32_t kDefaults[FTP_O_COUNT] = {2, 5, 5, 60, 10, 0, 0, 0};
// The value of lastCommand before a client has sent anything; a reply that meets it is the
// server's greeting.
constexpr uint32_t kNoCommand = 0;

// Pipes and the idle hook carry a handle, not a pointer, so a call that comes after the connection
// was freed finds null here.
std::vector<FTP_CXN *> sHandles;

// Unpacks the four characters from the highest byte down and drops the padding of three-letter
// commands: the code of "CWD " gives "CWD".
std::string codeText(uint32_t code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char(code >> shift);
    if (s[3] == ' ') s.resize(3);
    return s;
}

std::string pText(const void *p)
{
    const auto *t = static_cast<const uint8_t *>(p);
    return t ? std::string(reinterpret_cast<const char *>(t + 1), t[0]) : std::string();
}

// A line break inside an argument would end the command early and turn the rest into a second one.
bool hasBreak(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

// Events whose answer the connection waits for.
bool wantsAnswer(const FTP_CXN *c, uint32_t event)
{
    // A server must be told whether to greet and whether a transfer may start; at a client the
    // same three events are only news.
    switch (event) {
    case FTP_E_OPENED: return c->server != 0;
    case FTP_E_USER: case FTP_E_PASSWORD: case FTP_E_LOGIN: case FTP_E_PWD: case FTP_E_CWD: case FTP_E_MKD:
    case FTP_E_RMD: case FTP_E_DELE: case FTP_E_LIST_ENTRY: case FTP_E_NLST_ENTRY: case FTP_E_DATA_WANTED:
    case FTP_E_LISTENER:
        return true;
    case FTP_E_SEND_START: case FTP_E_RECEIVE_START: return c->server != 0;
    default: return false;
    }
}

// Names shorter than four letters are padded with spaces to match the codes. Names in the list may
// not exceed four letters, the room in the buffer.
bool isCommand(uint32_t code, std::initializer_list<const char *> list)
{
    for (const char *s : list) {
        char four[5] = "    ";
        memcpy(four, s, strlen(s));
        if (code == FTP_CODE(four)) return true;
    }
    return false;
}

void freeConnection(FTP_CXN *c)
{
    // The control pipe is in the same list as the others, so it goes first and the loops take what
    // is left.
    if (c->control) CLS_PIPE_KILL(c->control, &c->pipes);
    while (c->pipes) CLS_PIPE_KILL(c->pipes, &c->pipes);
    while (c->dataPipes) CLS_PIPE_KILL(c->dataPipes, &c->dataPipes);
    while (c->ears) CLS_EAR_KILL(c->ears, &c->ears);
    // Clearing the slot makes a late status or idle call for this handle return early.
    if (c->handle && c->handle <= sHandles.size()) sHandles[c->handle - 1] = nullptr;
    delete c;
}

void ctrlStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner);
void cxnIdle(uint32_t refcon);

/* ---------------------------------------------------------------- replies at a client */

void failXfer(FTP_CXN *c)
{
    // The states are ordered: those below FTP_X_FAILED are still running, so a transfer that has
    // already failed is not failed again.
    if (c->xfer && c->xfer->state < FTP_X_FAILED) _FTP_XFER_FAIL(c->xfer, FTP_FAIL_DATA);
}

void gotReply(FTP_CXN *c, uint32_t code, const std::string &text)
{
    // Releases the client's queue: ctrlIdle() writes the next line only when no reply is
    // outstanding.
    c->waiting = 0;
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    // Replies do not name their command. They belong to the last line written, which is why a
    // client has one command under way at a time.
    const uint32_t last = c->lastCommand;
    const bool ok = code >= 200 && code <= 299;
    const bool refused = code >= 400;
    if (last == kNoCommand) {
        _FTP_CXN_EVENT(c, FTP_E_USER, 0, nullptr);
    } else if (last == FTP_CODE("USER")) {
        _FTP_CXN_EVENT(c, FTP_E_PASSWORD, 0, nullptr);
    } else if (last == FTP_CODE("PASS")) {
        // A 530 asks the owner for the name again; any other code counts as logged in and
        // continues with the two set-up commands.
        if (code == 530) {
            _FTP_CXN_EVENT(c, FTP_E_USER, 0, nullptr);
        } else {
            // Length-prefixed, so the line sent is "TYPE I".
            static const uint8_t kBinary[] = "\001I";
            _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("SYST"), nullptr);
            _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("TYPE"), kBinary);
        }
    } else if (last == FTP_CODE("CWD ") || last == FTP_CODE("MKD ") || last == FTP_CODE("RMD ")) {
        const uint32_t event = last == FTP_CODE("CWD ") ? FTP_E_CWD_REPLY
                               : last == FTP_CODE("MKD ") ? FTP_E_MKD_REPLY : FTP_E_RMD_REPLY;
        // The owner gets 0 for any 2xx reply and the server's code otherwise. DELE below differs:
        // there the code is passed even on success.
        _FTP_CXN_EVENT(c, event, ok ? 0 : int32_t(code), t);
    } else if (last == FTP_CODE("PWD ")) {
        _FTP_CXN_EVENT(c, FTP_E_PWD_REPLY, 0, t);
    } else if (last == FTP_CODE("DELE")) {
        _FTP_CXN_EVENT(c, FTP_E_DELE_REPLY, int32_t(code), t);
    } else if (last == FTP_CODE("PASV")) {
        uint32_t ip = 0;
        uint16_t port = 0;
        // Only a 227 names a data address, and only the control peer's
        // host is connected to, whatever the reply announces.
        if (code != 227 || !_FTP_PARSE_ADDRESS(text, &ip, &port) || !c->peerIP) {
            failXfer(c);
            return;
        }
        if (ip != c->peerIP) _FTP_CXN_LOG(c, 3, " transfer ", "announced address ignored");
        CLS_ADR_INIT(&c->peerData);
        c->peerData.kind = CLS_ADR_KIND_TCPIP;
        c->peerData.resolved = 1;
        c->peerData.ip[0] = c->peerIP;
        // The field is signed, so ports above 32767 are stored as negative numbers with the same
        // 16 bits: 50000 becomes -15536.
        c->peerData.port = int16_t(port);
        CLS_IP2IPS(c->peerIP, c->peerData.host);
        c->havePeerData = 1;
        c->dataMode = 1;
    } else if (last == FTP_CODE("QUIT")) {
        // After a 221 the server is expected to close the pipe, and the closed status sets end.
        // Any other answer ends the connection here.
        if (code != 221) c->end = 1;
    } else if (isCommand(last, {"RETR", "STOR", "LIST", "NLST"})) {
        // A preliminary reply such as 150 matches neither branch. lastCommand stays as it is, so
        // the final 226 or 250 still arrives here.
        if (code == 226 || code == 250) {
            if (c->xfer) c->xfer->complete = 1;
        } else if (refused) {
            failXfer(c);
        }
    } else if (last == FTP_CODE("PORT")) {
        if (refused) failXfer(c);
    }
}

/* ---------------------------------------------------------------- commands at a server */

void gotCommand(FTP_CXN *c, const FTP_COMMAND &cmd)
{
    const uint32_t code = cmd.code;
    uint8_t arg[256];
    // Cut to 255 characters, the most a length byte can express. PORT and the transfer commands
    // use the uncut argument.
    STR_SET_TEXT(arg, cmd.argument, 255);
    // The parser gives code 0 for a first word of five or more characters.
    if (!code) {
        _FTP_CTRL_SEND_REPLY(c, 500, "Syntax Error");
        return;
    }
    if (!c->loggedIn && !isCommand(code, {"USER", "PASS", "QUIT", "NOOP", "SYST", "HELP"})) {
        _FTP_CTRL_SEND_REPLY(c, 530, "Not Logged In");
        return;
    }
    if (code == FTP_CODE("USER")) {
        // A new USER cancels an earlier login, so the other commands are refused until a password
        // has been accepted again.
        c->loggedIn = 0;
        STR_SET_TEXT(c->user, cmd.argument, FTP_NAME_MAX);
        _FTP_CTRL_SEND_REPLY(c, 331, "What's the Password");
    } else if (code == FTP_CODE("PASS")) {
        STR_SET_TEXT(c->password, cmd.argument, FTP_NAME_MAX);
        // The owner decides; its answer becomes 230 or 530 in FTP_CXN_REPLY.
        _FTP_CXN_EVENT(c, FTP_E_LOGIN, 0, nullptr);
    } else if (code == FTP_CODE("QUIT")) {
        _FTP_CTRL_SEND_REPLY(c, 221, "See You Later");
        // The 221 still goes out, because cxnIdle() ends a connection only after its queue has
        // been written.
        c->end = 1;
    } else if (code == FTP_CODE("NOOP")) {
        _FTP_CTRL_SEND_REPLY(c, 200, "No Operation Executed");
    } else if (code == FTP_CODE("SYST")) {
        _FTP_CTRL_SEND_REPLY(c, 215, "QZT FTP Service");
    } else if (code == FTP_CODE("TYPE")) {
        _FTP_CTRL_SEND_REPLY(c, 200, "Type is Always Binary");
    } else if (code == FTP_CODE("HELP")) {
        _FTP_CTRL_SEND_REPLY(c, 211, "You're on your own");
    } else if (code == FTP_CODE("PWD ")) {
        _FTP_CXN_EVENT(c, FTP_E_PWD, 0, nullptr);
    } else if (code == FTP_CODE("CWD ")) {
        _FTP_CXN_EVENT(c, FTP_E_CWD, 0, arg);
    } else if (code == FTP_CODE("MKD ")) {
        _FTP_CXN_EVENT(c, FTP_E_MKD, 0, arg);
    } else if (code == FTP_CODE("RMD ")) {
        _FTP_CXN_EVENT(c, FTP_E_RMD, 0, arg);
    } else if (code == FTP_CODE("DELE")) {
        _FTP_CXN_EVENT(c, FTP_E_DELE, 0, arg);
    } else if (code == FTP_CODE("PORT")) {
        uint32_t ip = 0;
        uint16_t port = 0;
        // No bounce: the data connection goes only to the control peer.
        if (!_FTP_PARSE_ADDRESS(cmd.argument, &ip, &port) || ip != c->peerIP || port < 1024) {
            // Refused are malformed addresses, any host but the control peer, and ports below
            // 1024. The last two numbers form the port: 4,1 is 1025 and passes, 3,255 is 1023 and
            // does not.
            _FTP_CTRL_SEND_REPLY(c, 501, "Illegal PORT Command");
            return;
        }
        CLS_ADR_INIT(&c->peerData);
        c->peerData.kind = CLS_ADR_KIND_TCPIP;
        c->peerData.resolved = 1;
        c->peerData.ip[0] = ip;
        c->peerData.port = int16_t(port);
        CLS_IP2IPS(ip, c->peerData.host);
        c->havePeerData = 1;
        c->dataMode = 1;
        _FTP_CTRL_SEND_REPLY(c, 200, "Meet you there");
    } else if (code == FTP_CODE("PASV")) {
        _FTP_CXN_EVENT(c, FTP_E_LISTENER, 0, nullptr);
    } else if (isCommand(code, {"RETR", "STOR", "LIST", "NLST"})) {
        _FTP_XFER_SERVER_COMMAND(c, code, cmd.argument);
    } else if (code == FTP_CODE("ABOR")) {
        // no reply
    } else if (isCommand(code, {"ACCT", "ALLO", "APPE", "CDUP", "EPRT", "EPSV", "FEAT", "MODE", "REIN", "REST",
                                "RNFR", "RNTO", "SITE", "SMNT", "STAT", "STOU", "STRU"})) {
        // 502 is for commands that are known but not offered; a word in neither list gets 500.
        _FTP_CTRL_SEND_REPLY(c, 502, "Command not Implemented");
    } else {
        _FTP_CTRL_SEND_REPLY(c, 500, "Unrecognized Command");
    }
}

/* ---------------------------------------------------------------- the control channel */

// A control line as the log shows it: a secret's place as "****".
std::string shownLine(const std::string &line)
{
    // An offset of 0 stands for a line without a secret. Otherwise the text before the offset is
    // kept and the rest is replaced.
    const size_t at = IHOST_SECRET_AT(line.data(), line.size());
    return at ? line.substr(0, at) + "****" : line;
}

void takeLine(FTP_CXN *c, const std::string &line)
{
    _FTP_CXN_LOG(c, 2, " <- ", shownLine(line));
    // While data moves, the data silence counts, not the control's.
    const bool moving = c->xfer && c->xfer->state >= FTP_X_CONNECTING && c->xfer->state < FTP_X_FAILED;
    _FTP_CXN_TIMER(c, moving ? FTP_O_DATA_SECONDS : FTP_O_IDLE_SECONDS);
    if (c->server) {
        // Only the server answers an overlong line; a client ignores it and goes on waiting.
        if (c->overlong) _FTP_CTRL_SEND_REPLY(c, 500, "Syntax Error");
        else gotCommand(c, _FTP_CTRL_PARSE_COMMAND(line));
        return;
    }
    uint32_t code = 0;
    std::string text;
    // Inner lines of a multi-line reply give 0, so the client keeps waiting until the closing line
    // arrives.
    if (!c->overlong && _FTP_CTRL_PARSE_REPLY(line, &code, &text, &c->multiCode)) gotReply(c, code, text);
}

// One pass of the control channel: finish a write, read, handle complete lines, start the next
// write.
void ctrlIdle(FTP_CXN *c)
{
    CLS_PIPE *p = c->control;
    if (!p) return;
    CLS_PIPE_IDLE(p);
    if (c->writing && CLS_PIPE_IS_WRITE_DONE(p)) {
        // Both queueing functions end their lines with CR LF; the last two characters are cut for
        // the log.
        _FTP_CXN_LOG(c, 2, " -> ", shownLine(c->sending.substr(0, c->sending.size() - 2)));
        // The line stays at the front of the queue until it has been written. The queue may have
        // been emptied meanwhile by the timer, hence the check.
        if (!c->out.empty()) {
            c->lastCommand = c->out.front().code;
            c->out.pop_front();
        }
        c->writing = 0;
        // A client now owes itself a reply before the next command; a server may write its next
        // line straight away.
        if (!c->server) {
            c->waiting = 1;
            _FTP_CXN_TIMER(c, FTP_O_REPLY_SECONDS);
        } else {
            _FTP_CXN_TIMER(c, FTP_O_IDLE_SECONDS);
        }
    }
    uint32_t n = 0;
    // While an answer is pending the input stays in the pipe.
    if (!c->pending && CLS_PIPE_COUNT(p, &n) && n) {
        char buf[FTP_LINE_MAX];
        uint32_t size = n < sizeof buf ? n : uint32_t(sizeof buf);
        if (CLS_PIPE_READ(p, buf, &size) && size) c->in.append(buf, size);
    }
    // Checked again after each line: a line that raises a question for the owner stops the loop,
    // and the rest stays in `in` for a later pass.
    while (!c->pending && !c->end) {
        // Either character ends a line. "NOOP" followed by CR LF gives the line and then an empty
        // one, which is skipped below.
        const size_t e = c->in.find_first_of("\r\n");
        if (e == std::string::npos) {
            if (c->in.size() > FTP_LINE_MAX) {   // the rest of an overlong line is dropped
                // The flag outlasts this pass. When the line break finally comes, takeLine() runs
                // once for the whole overlong line.
                c->overlong = 1;
                c->in.clear();
            }
            break;
        }
        std::string line = c->in.substr(0, e);
        c->in.erase(0, e + 1);
        if (line.size() > FTP_LINE_MAX) c->overlong = 1;
        // An empty remainder of an overlong line must still pass, or the server would not send its
        // 500.
        if (line.empty() && !c->overlong) continue;
        STR_SET_TEXT(c->line, line, FTP_LINE_MAX);
        takeLine(c, line);
        c->overlong = 0;
    }
    if (!c->writing && !c->waiting && !c->out.empty() && CLS_PIPE_IS_OPEN(p)) {
        // Kept in the connection until the write is reported done, since the queue may be cleared
        // before then and the log line is taken from this copy.
        c->sending = c->out.front().line;
        uint32_t size = uint32_t(c->sending.size());
        if (!CLS_PIPE_WRITE(p, c->sending.data(), &size)) {
            _FTP_CXN_LOG(c, 1, " connection ", "control write failed");
            c->end = 1;
            return;
        }
        c->writing = 1;
        _FTP_CXN_TIMER(c, FTP_O_WRITE_SECONDS);
    }
}

void ctrlStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    FTP_CXN *c = FTP_CXN_FROM_HANDLE(owner);
    // Ignores a status for a freed connection or for a pipe that is no longer its control pipe.
    if (!c || c->control != pipe) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
        _FTP_CXN_LOG(c, 1, " connection ", "control pipe opened");
        // The host that PORT and PASV addresses are held against. It also tells timerExpired()
        // that the pipe was once open.
        c->peerIP = pipe->peerIP;
        _FTP_CXN_TIMER(c, c->server ? FTP_O_IDLE_SECONDS : FTP_O_REPLY_SECONDS);
        _FTP_CXN_EVENT(c, FTP_E_OPENED, 0, nullptr);
        break;
    case CLS_PIPE_S_CLOSED:
        _FTP_CXN_LOG(c, 1, " connection ", "control pipe closed");
        c->end = 1;
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        _FTP_CXN_LOG(c, 1, " connection ", "control pipe failed");
        _FTP_CXN_EVENT(c, FTP_E_FAILED, 0, nullptr);
        c->end = 1;
        break;
    case CLS_PIPE_S_WRITE_ERROR:
        _FTP_CXN_LOG(c, 1, " connection ", "control write failed");
        c->end = 1;
        break;
    default: break;
    }
}

void timerExpired(FTP_CXN *c)
{
    _FTP_CXN_LOG(c, 1, " connection ", "timer expired");
    c->timerSet = 0;
    // The pipe did not open in time. The owner hears of a failure, as with a refused connection,
    // before the end.
    if (c->control && !CLS_PIPE_IS_OPEN(c->control) && !c->peerIP) {
        CLS_PIPE_KILL(c->control, &c->pipes);
        c->control = nullptr;
        _FTP_CXN_EVENT(c, FTP_E_FAILED, 0, nullptr);
        c->end = 1;
        return;
    }
    if (FTP_XFER *x = c->xfer) {
        // A transfer marked as both receiving and sending is left alone here once it is past
        // FTP_X_OPEN.
        const bool both = x->receiving && x->sending && x->state > FTP_X_OPEN;
        if (x->state < FTP_X_FAILED && !both) {
            _FTP_CXN_LOG(c, 1, " transfer ", "transfer failed");
            _FTP_XFER_FAIL(x, FTP_FAIL_TIMEOUT);
        }
    }
    // Lines not yet begun are dropped, so that they neither delay the end nor go out ahead of the
    // QUIT.
    c->out.clear();
    // With a write or a reply outstanding the peer is not keeping up, and a QUIT would only wait
    // as well. Otherwise a client sends QUIT; if that stays unanswered, the next expiry comes
    // through here and ends the connection.
    if (c->writing || c->waiting) c->end = 1;
    else FTP_CXN_CLOSE(c);
}

void cxnIdle(uint32_t refcon)
{
    FTP_CXN *c = FTP_CXN_FROM_HANDLE(refcon);
    if (!c) return;
    // A failure inside FTP_CXN_NEW is reported from here, when the owner already has the
    // connection that the event refers to.
    if (c->failed) {
        c->failed = 0;
        _FTP_CXN_EVENT(c, FTP_E_FAILED, 0, nullptr);
        c->end = 1;
    }
    ctrlIdle(c);
    CLS_EARS_IDLE(&c->ears);
    if (c->killListener) {
        c->killListener = 0;
        if (c->listener) CLS_EAR_KILL(c->listener, &c->ears);
        c->listener = nullptr;
    }
    // Data pipes: idled, and those no transfer uses any more (refused
    // callers, closed ones) go.
    for (CLS_PIPE *p = c->dataPipes; p;) {
        // Taken before the pipe may be killed.
        CLS_PIPE *next = reinterpret_cast<CLS_PIPE *>(p->links.next);
        const bool used = (c->xfer && c->xfer->data == p) || c->accepted == p;
        // Pipes that are listening or opening are not open yet but still needed, so they are
        // spared.
        if (!used && !CLS_PIPE_IS_OPEN(p) && !(p->flags & (CLS_PIPE_F_LISTENING | CLS_PIPE_F_OPENING)))
            CLS_PIPE_KILL(p, &c->dataPipes);
        else
            CLS_PIPE_IDLE(p);
        p = next;
    }
    // An ending connection whose control pipe is gone writes nothing more.
    if (c->end && (!c->control || !CLS_PIPE_IS_OPEN(c->control))) {
        // Otherwise the queue could not empty and the end below would not be reached.
        c->out.clear();
        c->writing = 0;
    }
    // The end waits for the owner's answer and for all queued lines, which is how a last 221 or
    // 530 still gets out.
    if (!c->pending && c->out.empty() && !c->writing) {
        if (c->end) {
            uint32_t word = 0;
            if (FTP_XFER *x = c->xfer) {
                _FTP_CXN_LOG(c, 1, " transfer ", "transfer kill");
                // Read before the transfer is detached, because the end event hands it to the
                // owner.
                word = x->word;
                _FTP_XFER_DETACH(x);
            }
            // Unregistered before the connection is freed. After freeConnection() c is gone, so
            // the return must come before the timer check.
            CP_CORE_HOOK_UNREGISTER(c->idleHook);
            c->idleHook = 0;
            _FTP_CXN_EVENT(c, FTP_E_END, int32_t(word), nullptr);
            freeConnection(c);
            return;
        }
        // A client that waits for a reply raises no idle event, so the owner is not prompted for
        // new work until the reply is in.
        if (!c->waiting) _FTP_CXN_EVENT(c, FTP_E_IDLE, 0, nullptr);
    }
    if (c->timerSet && !c->end && _CLS_PASSED(&c->timer)) timerExpired(c);
}

} // namespace

/* ---------------------------------------------------------------- parsing */

FTP_COMMAND _FTP_CTRL_PARSE_COMMAND(const std::string &line)
{
    // Code 0 marks a line that is no command. It is returned as it stands when the first word is
    // too long.
    FTP_COMMAND cmd{0, {}};
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) i = line.size();
    size_t e = line.find(' ', i);
    if (e == std::string::npos) e = line.size();
    const std::string word = line.substr(i, e - i);
    if (word.size() >= 5) return cmd;
    // Upper case and padded to four characters: "cwd  my dir" gives the code "CWD " and the
    // argument "my dir". Spaces inside the argument and after it are kept.
    char four[5] = "    ";
    for (size_t k = 0; k < word.size(); k++) four[k] = char(toupper(static_cast<unsigned char>(word[k])));
    cmd.code = FTP_CODE(four);
    const size_t a = line.find_first_not_of(' ', e);
    if (a != std::string::npos) cmd.argument = line.substr(a);
    return cmd;
}

int32_t _FTP_CTRL_PARSE_REPLY(const std::string &line, uint32_t *code, std::string *text, uint32_t *multi)
{
    // The three digits are checked first, so the conversion below cannot fail.
    if (line.size() < 3 || !isdigit(uint8_t(line[0])) || !isdigit(uint8_t(line[1])) || !isdigit(uint8_t(line[2])))
        return 0;
    const uint32_t n = uint32_t(std::stoul(line.substr(0, 3)));
    if (line.size() > 3 && line[3] == '-') {
        // Keeps the code that opened the block. After "230-Hello" a line "215 x" is skipped, and
        // "230 Done" ends the block with the text "Done".
        if (!*multi) *multi = n;
        return 0;
    }
    // A fourth character other than a space or a dash means the digits are not a reply code.
    if (line.size() > 3 && line[3] != ' ') return 0;
    if (*multi && *multi != n) return 0;   // a line inside a multi-line reply
    *multi = 0;
    *code = n;
    *text = line.size() > 4 ? line.substr(4) : std::string();
    return 1;
}

int32_t _FTP_PARSE_ADDRESS(const std::string &text, uint32_t *ip, uint16_t *port)
{
    // Takes what is between parentheses, as in a 227 reply, or the whole text when there are none,
    // as in a PORT argument.
    size_t i = text.find('(');
    i = i == std::string::npos ? 0 : i + 1;
    size_t e = text.find(')', i);
    if (e == std::string::npos) e = text.size();
    uint32_t n[6] = {}, count = 0;
    bool in = false;
    for (size_t k = i; k < e && count <= 6; k++) {
        const char ch = text[k];
        if (ch >= '0' && ch <= '9') {
            if (!in) {
                // A seventh number makes the address invalid.
                if (count == 6) return 0;
                count++;
                in = true;
            }
            n[count - 1] = n[count - 1] * 10 + uint32_t(ch - '0');
            // Checked after each digit, so a long run of digits is refused before it can overflow.
            // The last two numbers make the port: 195,80 is 195 * 256 + 80 = 50000.
            if (n[count - 1] > 255) return 0;
        } else {
            in = false;
        }
    }
    if (count != 6) return 0;
    *ip = n[0] << 24 | n[1] << 16 | n[2] << 8 | n[3];
    *port = uint16_t(n[4] << 8 | n[5]);
    return 1;
}

/* ---------------------------------------------------------------- shared steps */

void _FTP_CXN_LOG(FTP_CXN *c, uint32_t level, const char *what, const std::string &text)
{
    // Lines above the connection's chosen level are dropped, so a level of 0 logs none of the
    // calls here.
    if (!c || level > c->options[FTP_O_LOG_LEVEL]) return;
    char head[16];
    snprintf(head, sizeof head, "%s%02u", c->server ? "SRV " : "CLI ", unsigned(c->id));
    const std::string line = head + std::string(what) + text;
    CP_CORE_MESSAGEC(line.c_str(), 0, "", "FTP", 0, CP_MSG_LEVEL_3);
}

void _FTP_CXN_TIMER(FTP_CXN *c, uint32_t option)
{
    // There is one deadline per connection; each call replaces the previous one, whichever option
    // set it.
    _CLS_LATER(&c->timer, c->options[option]);
    c->timerSet = 1;
}

void _FTP_CXN_EVENT(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *data, uint32_t)
{
    const bool answer = wantsAnswer(c, event);
    // Set before the hook is called, so that the owner may answer with FTP_CXN_REPLY from inside
    // it.
    if (answer) c->pending = event;
    uint32_t *word = c->xfer ? &c->xfer->word : nullptr;
    const uint32_t r = c->hook ? c->hook(c, event, value, data, c->refcon, word) : 1;
    // A non-zero result without an answer of the owner's own counts as the answer 1: a login is
    // accepted, but a CWD gets 550, as 1 is no reply code. A zero result leaves the event pending
    // until the owner answers later.
    if (answer && r && c->pending == event) FTP_CXN_REPLY(c, 1, nullptr);
}

int32_t _FTP_CTRL_SEND_COMMAND(FTP_CXN *c, uint32_t code, const uint8_t *argument)
{
    if (!c) return 0;
    const std::string arg = pText(argument);
    if (hasBreak(arg)) {
        CP_CORE_ERRORC("FTP command refused: its argument holds a line break", -1, codeText(code).c_str());
        return 0;
    }
    std::string line = codeText(code);
    if (!arg.empty()) line += " " + arg;
    // Only queued; ctrlIdle() writes it when earlier lines and their replies are done.
    c->out.push_back({code, line + "\r\n"});
    return 1;
}

int32_t _FTP_CTRL_SEND_REPLY(FTP_CXN *c, uint32_t code, const char *text)
{
    if (!c) return 0;
    std::string line = std::to_string(code);
    if (text) {
        std::string t = text;
        // A reply has to be sent in any case, so line breaks become spaces here, while a command
        // with one is refused.
        for (char &ch : t)
            if (ch == '\r' || ch == '\n') ch = ' ';   // one line, whatever the owner gave
        line += " " + t;
    }
    c->out.push_back({code, line + "\r\n"});
    return 1;
}

/* ---------------------------------------------------------------- connections */

FTP_CXN *FTP_CXN_FROM_HANDLE(uint32_t handle)
{
    return handle && handle <= sHandles.size() ? sHandles[handle - 1] : nullptr;
}

FTP_CXN *FTP_CXN_NEW(const CLS_ADR *address, CLS_EAR *listener, FTP_HOOK hook, uintptr_t refcon)
{
    if (!address && !listener) return nullptr;
    auto *c = new (std::nothrow) FTP_CXN{};
    if (!c) return nullptr;
    gCXNID = uint16_t((gCXNID + 1) % FTP_ID_MODULO);
    c->id = gCXNID;
    // The address decides the role: with one the connection is a client, even if a listener is
    // given too.
    c->server = address ? 0 : 1;
    memcpy(c->options, kDefaults, sizeof kDefaults);
    c->hook = hook;
    c->refcon = refcon;
    c->handle = _FTP_HANDLE_NEW(sHandles, c);
    if (address) {
        c->control = CLS_PIPE_NEW(&c->pipes, CLS_PIPE_KIND_TCPIP, ctrlStatus, c->handle, 0, 0);
        CLS_ADR to = *address;
        // No null is returned for this: the failure is noted and reaches the owner as an event at
        // the first idle.
        if (!c->control || !CLS_PIPE_OPEN_ASYNC(c->control, &to)) c->failed = 1;
        // Holds back any command queued early until the server has greeted.
        c->waiting = 1;   // for the greeting
    } else {
        c->control = CLS_PIPE_NEW(&c->pipes, CLS_PIPE_KIND_TCPIP, ctrlStatus, c->handle, 1, listener->port);
        if (!c->control) c->failed = 1;
    }
    _FTP_CXN_TIMER(c, FTP_O_IDLE_SECONDS);
    static const uint8_t kHookName[] = "\003FTP";
    c->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(cxnIdle, c->handle, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                                 kHookName, 1);
    // Without its hook the connection would not advance at all, so it is given up.
    if (!c->idleHook) {
        freeConnection(c);
        return nullptr;
    }
    return c;
}

int32_t FTP_CXN_SET_OPTION(FTP_CXN *c, uint32_t option, uint32_t value, const void *pointer)
{
    if (!c || option >= FTP_O_COUNT) return 0;
    // A pointer takes precedence over value. FTP_O_ACTIVE is read as one byte, the others as four,
    // so the caller's variable must have that size.
    if (pointer) value = option == FTP_O_ACTIVE ? *static_cast<const uint8_t *>(pointer)
                                                : *static_cast<const uint32_t *>(pointer);
    c->options[option] = option == FTP_O_ACTIVE ? (value ? 1 : 0) : value;
    return 1;
}

void FTP_CXN_SET_DIR(FTP_CXN *c, const uint8_t *path)
{
    if (c && !c->server) _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("CWD "), path);
}

void FTP_CXN_CLOSE(FTP_CXN *c)
{
    if (!c) return;
    // A server ends once its queue is written; a client says QUIT first and ends with the reply,
    // the closed pipe or the timer.
    if (c->server) c->end = 1;
    else _FTP_CTRL_SEND_COMMAND(c, FTP_CODE("QUIT"), nullptr);
}

void FTP_CXN_REPLY(FTP_CXN *c, int32_t value, const void *data)
{
    // An answer when nothing is pending, such as a second one to the same event, is ignored.
    if (!c || !c->pending) return;
    const uint32_t event = c->pending;
    // Cleared before the answer is carried out, so that a new event raised by it is not wiped out.
    c->pending = 0;
    // Only the answers that carry a reply's text read data as one: a data
    // block (event 26) is bytes, and need not hold a length byte's worth.
    const bool textual = event == FTP_E_PWD || event == FTP_E_CWD || event == FTP_E_MKD || event == FTP_E_RMD ||
                         event == FTP_E_DELE;
    const std::string text = textual ? pText(data) : std::string();
    auto replyCode = [&](int32_t code) {
        // An owner's code outside the reply range is a refusal.
        if (code < 100 || code > 599) _FTP_CTRL_SEND_REPLY(c, 550, "Requested Action not Taken");
        else _FTP_CTRL_SEND_REPLY(c, uint32_t(code), text.c_str());
    };
    switch (event) {
    case FTP_E_OPENED:
        if (c->server) _FTP_CTRL_SEND_REPLY(c, 220, "Service Ready");
        break;
    case FTP_E_USER:
    case FTP_E_PASSWORD:
        // A name or password with a line break cannot be sent, and without it the login cannot go
        // on, so the connection ends.
        if (!_FTP_CTRL_SEND_COMMAND(c, FTP_CODE(event == FTP_E_USER ? "USER" : "PASS"),
                                    static_cast<const uint8_t *>(data)))
            c->end = 1;
        break;
    case FTP_E_LOGIN:
        if (value) {
            c->loggedIn = 1;
            _FTP_CTRL_SEND_REPLY(c, 230, "You May Enter");
        } else {
            _FTP_CXN_LOG(c, 1, " connection ", "login refused");
            _FTP_CTRL_SEND_REPLY(c, 530, "Go **** Yourself");
            // The connection ends after a refused login, once the 530 has been written.
            c->end = 1;
        }
        break;
    case FTP_E_PWD: _FTP_CTRL_SEND_REPLY(c, 257, text.c_str()); break;
    case FTP_E_CWD:
        // 0 stands for success here. For MKD, RMD and DELE the owner must give the reply code
        // itself, such as 250; a 0 there becomes 550.
        if (value == 0) _FTP_CTRL_SEND_REPLY(c, 250, "Working Directory Changed");
        else replyCode(value);
        break;
    case FTP_E_MKD:
    case FTP_E_RMD:
    case FTP_E_DELE: replyCode(value); break;
    case FTP_E_LIST_ENTRY:
    case FTP_E_NLST_ENTRY:
    case FTP_E_DATA_WANTED:
    case FTP_E_SEND_START:
    case FTP_E_RECEIVE_START:
    case FTP_E_LISTENER: _FTP_CXN_ANSWER_XFER(c, event, value, data); break;
    default: break;
    }
}
