/*
 * localchan.cpp -- CLS_LOCAL: Unix-domain datagrams between processes of
 * this machine (see localchan.h).
 *
 * Invariants:
 *  (1) sFd >= 0 exactly while the socket is bound at sPath;
 *  (2) sIdentity is this run's identity from the first open on; it never
 *      changes, so a re-opened channel keeps its name's run number;
 *  (3) the idle hook is registered exactly while the channel is open.
 */
#include "comm/localchan.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "comm/tcp.h"
#include "core/appleevents.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/message.h"

namespace {
// State of the open channel, shared by all calls below. CLS_LOCAL_OPEN fills it, CLS_LOCAL_SEND,
// CLS_LOCAL_IDLE and CLS_LOCAL_RESUME work on sFd, and CLS_LOCAL_CLOSE clears it.
int sFd = -1;
std::string sPath;
uint8_t sIdentity[CLS_LOCAL_IDENTITY_SIZE];
bool sHaveIdentity = false;
uint32_t sHook = 0;
// A packet of at most 65536 bytes plus the 8 head bytes, 65544 in all. CLS_LOCAL_SEND checks
// against this and CLS_LOCAL_IDLE reads into a buffer of this size, so whatever CLS_LOCAL_SEND
// lets through arrives whole.
constexpr uint32_t DATAGRAM_MAX = 65536 + 8;
constexpr uint32_t EVENT_HEAD = 8;   // class and id before the packet
const uint8_t kHookName[] = "\004User";
// Set by the network thread when datagrams arrive, while it watches the
// socket for the engine's run sWatchRun (0: not watched, read at every idle).
std::atomic<uint8_t> sReady{1};
uint32_t sWatchRun = 0;

void report(const char *text, int32_t code, const char *info) { CP_CORE_ERRORC(text, code, info); }

// Two processes find each other only when both work out the same folder here. The runtime folder
// counts only as an absolute path to a directory owned by this user; otherwise uid 1000, for
// example, gets /tmp/keld-cls-1000.
std::string folder(void)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
        return std::string(runtime) + "/keld-cls";
    return "/tmp/keld-cls-" + std::to_string(getuid());
}

// The channel's folder, made when missing; it must be ours, a real folder
// and closed to everyone else.
bool folderReady(const std::string &dir)
{
    // A folder that exists already is no failure; the checks below decide whether it can be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat does not follow links, so a link fails S_ISDIR even when it leads to a proper folder.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    // A folder of ours with other permissions, say 0755, is tightened to 0700 instead of refused.
    if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// Pid 4321 with run number 0x1F gives "/4321-0000001f" within the folder. Binding, probing and
// sending all build the name here, so the format must stay the same for all of them.
std::string nameOf(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE])
{
    char name[32];
    std::snprintf(name, sizeof name, "/%u-%08x", CLS_LOCAL_IDENTITY_HIGH(identity), CLS_LOCAL_IDENTITY_LOW(identity));
    return folder() + name;
}

bool fillAddress(const std::string &path, sockaddr_un *a)
{
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // The name must leave room for its ending zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A forked child is another process: it draws its own identity.
void makeIdentity(void)
{
    if (sHaveIdentity && CLS_LOCAL_IDENTITY_HIGH(sIdentity) == uint32_t(getpid())) return;
    std::random_device rd;
    // A draw of 0 is repeated, so no identity made here has run number 0.
    uint32_t run = 0;
    while (!run) run = rd();
    CLS_LOCAL_IDENTITY_MAKE(uint32_t(getpid()), run, sIdentity);
    sHaveIdentity = true;
}

void idleHook(uint32_t) { CLS_LOCAL_IDLE(); }

// Replies owed: the sender of the datagram being dispatched, and the
// senders of suspended events by token.
const std::string *sDispatchSender = nullptr;
// The sender's name is stored as a copy, because the string sDispatchSender points to lasts only
// for one pass of the loop in CLS_LOCAL_IDLE.
std::vector<std::pair<uint32_t, std::string>> sSuspended;
uint32_t sNextToken = 0;
}  // namespace

uint32_t CLS_LOCAL_IDENTITY_HIGH(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE]) { return CORE_GET_BE32(identity); }
uint32_t CLS_LOCAL_IDENTITY_LOW(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE])
{
    return CORE_GET_BE32(identity + 4);
}
// Both words are stored big-endian, whatever the machine's own order: a high word of 4321 (0x10E1)
// becomes the bytes 00 00 10 E1.
void CLS_LOCAL_IDENTITY_MAKE(uint32_t high, uint32_t low, uint8_t identity[CLS_LOCAL_IDENTITY_SIZE])
{
    CORE_PUT_BE32(identity, high);
    CORE_PUT_BE32(identity + 4, low);
}

void CLS_LOCAL_IDENTITY(uint8_t identity[CLS_LOCAL_IDENTITY_SIZE])
{
    makeIdentity();
    std::memcpy(identity, sIdentity, CLS_LOCAL_IDENTITY_SIZE);
}

int32_t CLS_LOCAL_IS_SELF(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE])
{
    makeIdentity();
    return std::memcmp(identity, sIdentity, CLS_LOCAL_IDENTITY_SIZE) == 0;
}

int32_t CLS_LOCAL_IS_OPEN(void) { return sFd >= 0; }

int32_t CLS_LOCAL_OPEN(void)
{
    if (sFd >= 0 && CLS_LOCAL_IDENTITY_HIGH(sIdentity) == uint32_t(getpid())) return 1;
    if (sFd >= 0) {   // inherited from the parent: not ours to use or remove
        sWatchRun = 0;
        // Closes only the child's copy of the descriptor. The name stays on disk, since the
        // parent's socket is still bound to it.
        close(sFd);
        sFd = -1;
        sPath.clear();
    }
    makeIdentity();
    const std::string dir = folder();
    if (!folderReady(dir)) {
        report("[LOCAL] channel folder unusable", -errno, dir.c_str());
        return 0;
    }
    const std::string path = nameOf(sIdentity);
    sockaddr_un a;
    if (!fillAddress(path, &a)) {
        report("[LOCAL] channel name too long", -1, path.c_str());
        return 0;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report("[LOCAL] socket failed", -errno, "");
        return 0;
    }
    const int on = 1;
    // bind fails on a name that exists, even when no process holds it any more.
    unlink(path.c_str());
    // SO_PASSCRED makes the kernel attach the sender's credentials, without which CLS_LOCAL_IDLE
    // drops a datagram. It is set before bind, so it holds from the first datagram on. The chmod
    // comes after bind, which creates the file with a mode that depends on the umask.
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || chmod(path.c_str(), 0600) != 0) {
        // Reported before the clean-up, because close and unlink may change errno.
        report("[LOCAL] bind failed", -errno, path.c_str());
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    // The shared state is set only after every step succeeded, so a failed open leaves sFd at -1
    // and can be tried again.
    sFd = fd;
    sPath = path;
    sHook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    return 1;
}

void CLS_LOCAL_CLOSE(void)
{
    if (sHook) CP_CORE_HOOK_UNREGISTER(sHook);
    sHook = 0;
    if (sFd < 0) return;
    // The watch ends before the descriptor is closed, since its number may be reused at once. A
    // watch from another engine run is not touched.
    if (sWatchRun && sWatchRun == OT_ENGINE_RUN()) OT_UNWATCH(sFd);
    sWatchRun = 0;
    close(sFd);
    // A forked child that still carries the parent's identity leaves the name alone, so the parent
    // stays reachable.
    if (CLS_LOCAL_IDENTITY_HIGH(sIdentity) == uint32_t(getpid())) unlink(sPath.c_str());
    sFd = -1;
    sPath.clear();
}

int32_t CLS_LOCAL_PEER_ANSWERS(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE])
{
    if (!identity || CLS_LOCAL_IS_SELF(identity) || !folderReady(folder())) return 0;
    const std::string path = nameOf(identity);
    struct stat st;
    // The name was made by a process of this user: the folder admits no one else.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return 0;
    sockaddr_un a;
    if (!fillAddress(path, &a)) return 0;
    // A throwaway socket for the probe: connecting a datagram socket sends nothing, so the peer
    // does not notice. The peer may still exit afterwards, so a later CLS_LOCAL_SEND can fail all
    // the same.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Connecting succeeds only while a process is bound to the name.
    const int rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(fd);
    return rc == 0;
}

int32_t CLS_LOCAL_SEND(const uint8_t identity[CLS_LOCAL_IDENTITY_SIZE], uint32_t eventClass, uint32_t eventID,
                       const void *packet, uint32_t size)
{
    // Sending needs the bound socket, because its name is the address the receiver sees and
    // replies to.
    if (sFd < 0 && !CLS_LOCAL_OPEN()) return CLS_LOCAL_FAILED;
    if (!identity || !packet || size > DATAGRAM_MAX - EVENT_HEAD) {
        report("[LOCAL] nothing to send", -1, "");
        return CLS_LOCAL_FAILED;
    }
    sockaddr_un a;
    const std::string path = nameOf(identity);
    if (!fillAddress(path, &a)) return CLS_LOCAL_FAILED;
    uint8_t head[EVENT_HEAD];
    CORE_PUT_BE32(head, eventClass);
    CORE_PUT_BE32(head + 4, eventID);
    // Head and packet leave as one datagram without being joined in a buffer first. The const_cast
    // is needed because iovec has no const pointer; sendmsg only reads the bytes.
    iovec iov[2] = {{head, EVENT_HEAD}, {const_cast<void *>(packet), size}};
    msghdr m{};
    m.msg_name = &a;
    m.msg_namelen = sizeof a;
    m.msg_iov = iov;
    m.msg_iovlen = 2;
    if (sendmsg(sFd, &m, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return CLS_LOCAL_SENT;
    // A full queue is not reported: the caller keeps the packet and tries again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return CLS_LOCAL_AGAIN;
    char info[300];
    std::snprintf(info, sizeof info, "%s: %s", path.c_str(), std::strerror(errno));
    report("AESend", -errno, info);
    return CLS_LOCAL_FAILED;
}

namespace {

// Whether a datagram may wait: always when the socket is not watched.
bool mayHaveData(void)
{
    const uint32_t run = OT_ENGINE_RUN();
    if (run != sWatchRun) {
        // A new engine run needs a new watch. If it cannot be set, sWatchRun becomes 0, the socket
        // is read at every idle and the next idle tries to watch again. This pass reads in any
        // case, since datagrams may have come before the watch began.
        sWatchRun = run && OT_WATCH_READABLE(sFd, &sReady) ? run : 0;
        return true;
    }
    // The mark is cleared before the socket is read, so a datagram that arrives during the reading
    // sets it again and is not forgotten.
    return !sWatchRun || sReady.exchange(0) != 0;
}

}  // namespace

int32_t CLS_LOCAL_IDLE(void)
{
    if (sFd < 0 || !mayHaveData()) return 0;
    static std::vector<uint8_t> buffer(DATAGRAM_MAX);
    int32_t dispatched = 0;
    for (;;) {
        // The header is built afresh on each pass, because recvmsg overwrites the name length, the
        // control length and the flags.
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(ucred))];
        sockaddr_un from{};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(sFd, &m, MSG_DONTWAIT);
        if (n < 0) {
            // Only an empty queue waits for the network thread's next mark.
            if (errno != EAGAIN && errno != EWOULDBLOCK) sReady.store(1);
            break;
        }
        // Stays false when no credentials came with the datagram, which is then dropped too.
        bool sameUser = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
            ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            sameUser = cred.uid == getuid();
        }
        // A datagram of exactly 8 bytes passes and gives an event with an empty packet. A dropped
        // one does not end the loop; the next is read.
        if (!sameUser || (m.msg_flags & MSG_TRUNC) || size_t(n) < EVENT_HEAD) {
            report("[LOCAL] datagram dropped", -1, sameUser ? "damaged" : "not from this user");
            continue;
        }
        CP_AEVENT *e = nullptr;
        if (!CP_AE_CREATE_APPLE_EVENT(sIdentity, CORE_GET_BE32(buffer.data()), CORE_GET_BE32(buffer.data() + 4), 0, 0,
                                      &e))
            continue;
        int16_t err = 0;
        CP_AE_SET_PARAM(e, CLS_LOCAL_PARAM, buffer.data() + EVENT_HEAD, uint32_t(size_t(n) - EVENT_HEAD),
                        CLS_LOCAL_PARAM_TYPE, &err);
        CP_AEVENT *reply = nullptr;
        // This reply event exists only for the handler's sake and is disposed of unsent. An answer
        // reaches the peer only through CLS_LOCAL_SUSPEND and CLS_LOCAL_RESUME.
        CP_AE_CREATE_APPLE_EVENT(sIdentity, CLS_LOCAL_REPLY_CLASS, CLS_LOCAL_REPLY_ID, 0, 0, &reply);
        const size_t nameAt = offsetof(sockaddr_un, sun_path);
        // An unbound sender has no path, and an abstract name starts with a zero byte; both give
        // an empty string, so such an event cannot be suspended. strnlen keeps to the length the
        // kernel returned, as the path need not end in a zero.
        const std::string sender = m.msg_namelen > nameAt && from.sun_path[0]
                                       ? std::string(from.sun_path, strnlen(from.sun_path, m.msg_namelen - nameAt))
                                       : std::string();
        sDispatchSender = sender.empty() ? nullptr : &sender;
        CP_AE_DISPATCH(e, reply);
        sDispatchSender = nullptr;
        if (reply) CP_AE_DISPOSE_APPLE_EVENT(reply);
        CP_AE_DISPOSE_APPLE_EVENT(e);
        dispatched++;
    }
    return dispatched;
}

uint32_t CLS_LOCAL_SUSPEND(void)
{
    if (!sDispatchSender) return 0;
    // Skips 0 when the counter wraps: after 0xFFFFFFFF comes 1, since 0 means that nothing was
    // suspended.
    if (!++sNextToken) ++sNextToken;
    sSuspended.emplace_back(sNextToken, *sDispatchSender);
    return sNextToken;
}

int32_t CLS_LOCAL_RESUME(uint32_t token, const void *packet, uint32_t size)
{
    auto it = std::find_if(sSuspended.begin(), sSuspended.end(), [token](const auto &s) { return s.first == token; });
    if (it == sSuspended.end() || sFd < 0) return CLS_LOCAL_FAILED;
    // Copied before the erase, which destroys the stored string.
    const std::string path = it->second;
    // The token is used up before sending, so there is one attempt only: a full queue at the peer
    // counts as a failure here, unlike in CLS_LOCAL_SEND. A call made while the channel is closed
    // returns earlier and keeps the token.
    sSuspended.erase(it);
    sockaddr_un a;
    if (!fillAddress(path, &a)) return CLS_LOCAL_FAILED;
    uint8_t head[EVENT_HEAD];
    CORE_PUT_BE32(head, CLS_LOCAL_REPLY_CLASS);
    CORE_PUT_BE32(head + 4, CLS_LOCAL_REPLY_ID);
    // Without a packet the reply is just the 8 head bytes.
    iovec iov[2] = {{head, EVENT_HEAD}, {const_cast<void *>(packet), packet ? size : 0}};
    msghdr m{};
    m.msg_name = &a;
    m.msg_namelen = sizeof a;
    m.msg_iov = iov;
    m.msg_iovlen = 2;
    if (sendmsg(sFd, &m, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return CLS_LOCAL_SENT;
    report("[LOCAL] reply not sent", -errno, path.c_str());
    return CLS_LOCAL_FAILED;
}

void CLS_LOCAL_FORGET(uint32_t token)
{
    // An unknown or already resumed token matches nothing and is ignored.
    std::erase_if(sSuspended, [token](const auto &s) { return s.first == token; });
}
