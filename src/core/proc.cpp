/*
 * proc.cpp -- CP_PROC: launching programs and documents, finding and
 * activating processes, web addresses and revealing files.
 *
 * Divisions: running programs (spawn, wait, reaping); process serial
 * numbers and the walk of /proc; the launched-process list; launching;
 * front process; web addresses and the file manager.
 *
 * A document given to a program that is already running reaches it the
 * way the desktop hands it over: the program is started again with the
 * document, and a single-instance program passes it to the running one.
 * When that program is this one, the "odoc" event is dispatched here.
 */
#include "core/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/appleevents.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/tools.h"
#include "core/types.h"
#include "platform/activate.h"
#include "platform/fsys.h"

// Starts programs, recognises running ones through /proc, and hands documents, folders and web
// addresses to other programs. Program starts go through runWith, which reports a result code and
// a serial number; a child still running when its wait ends goes to sChildren, emptied by the core
// hook and by sweeps at the start of several calls. The launch functions turn file specifications
// into paths, build an argument vector and pass it down. CP_PROC_LAUNCH files the serial number
// under a fresh id in the global list, where CP_PROC_SET_FRONT_PROCESS looks it up. The lists have
// no locking.
extern char **environ;

// The add routine receives the address of this pointer and may change it, so do not hold a pointer
// to an entry across an add; keep the id instead.
CP_PROC_ID_ENTRY *gCP_PROC_MAC_ID_LIST;
uint32_t gCP_PROC_MAC_ID_LIST_COUNT;

// How long the desktop's opener may take before it counts as started.
static constexpr int32_t kOpenerWaitMs = 5000;

/* ---- running programs ----------------------------------------------------------- */

static CP_PSN psnOf(int32_t pid, bool evenEnded);

// Holds just the children whose wait ran out in runWith. One that was already waited for must not
// be added, because its pid may since belong to another process.
static std::vector<pid_t> sChildren;   // started, not yet reaped
// Stays unchanged when registration fails, so the next kept child tries again; a different gCORE
// also causes a new registration.
static CP_CORE *sHookCore;             // the core the reaper hook is registered with

// Asks for each pid by itself rather than for any child, so the exit status of a child started
// elsewhere in the process is not taken away from its owner. It never blocks, and the statuses it
// collects are dropped.
static void reapChildren(void)
{
    sChildren.erase(std::remove_if(sChildren.begin(), sChildren.end(),
                                   [](pid_t pid) {
                                       int st;
                                       const pid_t r = waitpid(pid, &st, WNOHANG);
                                       // A result of 0 means still running, so the pid stays.
                                       // ECHILD means there is nothing left to wait for; without
                                       // that test such a pid would stay in the list for good.
                                       return r == pid || (r < 0 && errno == ECHILD);
                                   }),
                    sChildren.end());
}

static void reaperHook(uint32_t) { reapChildren(); }

static void keepChild(pid_t pid)
{
    sChildren.push_back(pid);
    // Without a core there is no hook to register; the child then waits for the next call that
    // runs reapChildren.
    if (gCORE && sHookCore != gCORE) {
        // Length-prefixed name: the leading 9 counts the letters that follow, so change both
        // together.
        static const uint8_t kName[] = {9, 'P', 'r', 'o', 'c', 'e', 's', 's', 'e', 's'};
        if (CP_CORE_HOOK_REGISTER_EXTENDED(reaperHook, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kName, 30))
            sHookCore = gCORE;
    }
}

// Exit statuses are 0 to 255 and the special results are negative, so they cannot be confused:
// exit(3) gives 3, while death by a signal gives -3 and the signal's number is lost.
static int32_t statusOf(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    return CP_PROC_RUN_SIGNALLED;
}

// Tested before each chunk is appended. Full chunks of 4096 bytes stop at exactly 256 of them;
// after a short read the text can pass the limit by less than one chunk.
constexpr size_t kOutputMax = 1 << 20;

// outFd: the child's standard output (-1: ours).
static int32_t runWith(const std::vector<std::string> &argv, int32_t waitMs, CP_PSN *psn, int32_t *spawnErr,
                       int32_t newSession, int outFd)
{
    // Both results are set before anything can fail, so callers may leave their variables
    // uninitialised and read them after any return.
    if (psn) *psn = CP_PSN{0, 0};
    if (spawnErr) *spawnErr = 0;
    reapChildren();
    // An empty vector would leave args[0] null, and an empty name cannot be run, so both are
    // turned down with an errno of their own.
    if (argv.empty() || argv[0].empty()) {
        if (spawnErr) *spawnErr = EINVAL;
        return CP_PROC_RUN_NOT_STARTED;
    }
    // The pointers borrow the buffers of argv's strings, so argv must stay unchanged until the
    // spawn returns. The closing null marks the end of the vector.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The copy on descriptor 1 does not inherit close-on-exec, so the child keeps its output while
    // the original memfd descriptor closes at exec.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawnattr_init(&attr);
    // The shell blocks its quit signals: the child starts with none blocked
    // and every signal at its default.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) spawnFlags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, spawnFlags);

    pid_t pid = 0;
    // Any slash makes the name a path: "lp" is searched for on PATH, while "bin/lp" is taken
    // relative to the current directory.
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The spawn calls return the error number directly; errno is not the place to look.
    if (rc != 0) {
        if (spawnErr) *spawnErr = rc;
        return CP_PROC_RUN_NOT_STARTED;
    }
    if (psn) {
        // Read before it can be reaped; a program that already ended keeps its number.
        *psn = psnOf(pid, true);
        // If /proc gave nothing, the pid alone still makes the number non-zero, so startProgram's
        // callers do not take a started program for a failed one.
        if (psn->low == 0) *psn = CP_PSN{0, uint32_t(pid)};
    }

    int st = 0;
    if (waitMs < 0) {
        pid_t r;
        // A signal handled by this process can interrupt the wait, which must then be resumed or
        // the child would be left unreaped.
        while ((r = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
        }
        // When the wait itself fails the exit status is unknown, and it is reported like death by
        // a signal.
        return r == pid ? statusOf(st) : CP_PROC_RUN_SIGNALLED;
    }
    // The monotonic clock keeps the time limit right when the system's date is changed during the
    // wait.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // The child is checked before the clock, so even a wait of 0 ms looks once and returns the
        // status of a program that has already ended.
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return statusOf(st);
        if (r < 0 && errno != EINTR) return CP_PROC_RUN_SIGNALLED;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s is 2 * 1000
        // - 800 = 1200 ms.
        const int64_t ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (ms >= waitMs) break;
        // The caller's thread is held for the whole wait, in naps of 5 ms. An interrupted nap
        // merely brings the next check forward.
        const timespec nap{0, 5 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
    // Reached only when the child has not been waited for; the returns above have either reaped it
    // or found nothing to wait for.
    keepChild(pid);
    return CP_PROC_RUN_RUNNING;
}

int32_t _CP_PROC_RUN(const std::vector<std::string> &argv, int32_t waitMs, CP_PSN *psn, int32_t *spawnErr,
                     int32_t newSession)
{
    return runWith(argv, waitMs, psn, spawnErr, newSession, -1);
}

int32_t _CP_PROC_RUN_OUTPUT(const std::vector<std::string> &argv, int32_t waitMs, std::string &out)
{
    out.clear();
    // A memory file takes output without a reader. With a pipe, a child writing more than the pipe
    // holds would block while runWith waits for it to end.
    const int fd = memfd_create("keld-output", MFD_CLOEXEC);
    if (fd < 0) return CP_PROC_RUN_NOT_STARTED;
    const int32_t status = runWith(argv, waitMs, nullptr, nullptr, 0, fd);
    char buf[4096];
    ssize_t n;
    // The child's descriptor shares its file offset with ours, so reading goes by explicit
    // position: a plain read would start where the child stopped writing, and seeking back would
    // disturb one still running.
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0 && out.size() < kOutputMax; at += n)
        out.append(buf, size_t(n));
    close(fd);
    return status;
}

/* ---- serial numbers and the process walk ------------------------------------------ */

static bool readText(const std::string &path, std::string &out)
{
    // Read to the end instead of asking for the size first, because files under /proc commonly
    // report a size of 0.
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

CP_PSN CP_PROC_PSN_OF_PID(int32_t pid) { return psnOf(pid, false); }

// evenEnded: also for a process that ended and waits to be reaped.
static CP_PSN psnOf(int32_t pid, bool evenEnded)
{
    std::string stat;
    if (pid <= 0 || !readText("/proc/" + std::to_string(pid) + "/stat", stat)) return CP_PSN{0, 0};
    // "pid (name) state ppid ...": the name may hold blanks and ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return CP_PSN{0, 0};
    const char *p = stat.c_str() + close + 1;
    char state = 0;
    unsigned long long start = 0;
    // Counting from 2 makes the first word after the name field 3, the state, and the start time
    // field 22. For "42 (a) b) S 1 ..." the scan begins at " S 1 ...".
    int field = 2;   // the name was field 2
    while (*p) {
        while (*p == ' ') p++;
        if (!*p) break;
        field++;
        if (field == 3) state = *p;
        if (field == 22) {
            start = strtoull(p, nullptr, 10);
            break;
        }
        while (*p && *p != ' ') p++;
    }
    if (field != 22) return CP_PSN{0, 0};
    // A zombie still has its stat entry, so without this test an ended program would be found as
    // running. Only runWith asks for ended ones too.
    if (!evenEnded && (state == 'Z' || state == 'X' || state == 'x')) return CP_PSN{0, 0};
    // The start time is cut to 32 bits, 4294967300 becoming 4. Numbers still compare correctly
    // because each is cut the same way.
    return CP_PSN{uint32_t(start), uint32_t(pid)};
}

static bool samePsn(const CP_PSN &a, const CP_PSN &b) { return a.high == b.high && a.low == b.low; }
static bool noPsn(const CP_PSN &p) { return p.high == 0 && p.low == 0; }

// A process still running under the same serial number.
static bool alive(const CP_PSN &psn)
{
    // A larger value would turn negative in the cast to a pid below.
    if (noPsn(psn) || psn.low > uint32_t(INT32_MAX)) return false;
    // Reads the number afresh: if (5000, 1234) was stored and pid 1234 now belongs to a process
    // started at 9000, the two differ and the old one counts as ended.
    return samePsn(CP_PROC_PSN_OF_PID(int32_t(psn.low)), psn);
}

// Resolves links and dot segments so that two paths can be compared as text. The result is empty
// when the file does not exist, which callers use as their existence test.
static std::string canonical(const std::string &path, const std::string &relativeTo = {})
{
    std::string p = path;
    if (!p.empty() && p[0] != '/' && !relativeTo.empty()) p = relativeTo + "/" + p;
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

static std::string readLink(const std::string &path)
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. A link
    // that cannot be read, such as that of another user's process, gives an empty string.
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The "#!" line of a script: the interpreter and its one optional argument,
// as the kernel passes them (argv: interpreter, [option], script, ...).
struct Interpreter {
    std::string path, option;
};

static bool scriptInterpreter(const std::string &file, Interpreter &out)
{
    FILE *f = fopen(file.c_str(), "rb");
    if (!f) return false;
    char line[256] = {};
    const bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got || line[0] != '#' || line[1] != '!') return false;
    std::string rest(line + 2);
    const auto trim = [](std::string &t) {
        const size_t a = t.find_first_not_of(" \t\r\n");
        const size_t b = t.find_last_not_of(" \t\r\n");
        t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    };
    trim(rest);
    // Everything after the first blank is one option, however many words it has: "#!/usr/bin/env
    // python3 -u" gives "/usr/bin/env" and "python3 -u".
    const size_t blank = rest.find_first_of(" \t");
    out.path = rest.substr(0, blank);
    out.option = blank == std::string::npos ? std::string() : rest.substr(blank);
    trim(out.option);
    return !out.path.empty();
}

// Does the process run the program at `app` (canonical path): as its
// executable, or as the script its interpreter was started for?
static bool runsProgram(const std::string &procDir, const std::string &app, const Interpreter *script)
{
    // For a script this link names the interpreter, so a script needs the command-line comparison
    // below. The caller must not pass an empty app, which would equal an unreadable link.
    if (readLink(procDir + "/exe") == app) return true;
    if (!script) return false;
    std::string cmd;
    if (!readText(procDir + "/cmdline", cmd)) return false;
    std::vector<std::string> words;
    // The words are separated by zero bytes, and three are enough for interpreter, option and
    // script.
    for (size_t at = 0; at < cmd.size() && words.size() < 3;) {
        const size_t end = cmd.find('\0', at);
        words.push_back(cmd.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // Position of the script in the command line: 1 in "/bin/sh", "/opt/run", but 2 in "/bin/sh",
    // "-e", "/opt/run".
    const size_t at = script->option.empty() ? 1 : 2;
    if (words.size() <= at || words[0] != script->path) return false;
    if (at == 2 && words[1] != script->option) return false;
    // A relative script name is resolved against that process's working directory, not ours.
    return canonical(words[at], readLink(procDir + "/cwd")) == app;
}

static void typeAndCreator(int32_t pid, const std::string &procDir, uint32_t *type, uint32_t *creator)
{
    *type = *creator = 0;
    // Our own type and creator come from the application record, whatever the executable file
    // carries.
    if (pid == getpid()) {
        *type = CP_FOURCC("APPL");
        *creator = ap.creator;
        return;
    }
    const std::string exe = readLink(procDir + "/exe");
    PFS_CATINFO info;
    if (!exe.empty() && PFS_CATINFO_GET(exe, &info) == PFS_OK && info.hasFinfo) {
        *type = info.finfo.type;
        *creator = info.finfo.creator;
    }
}

int32_t CP_PROC_MAC_FIND_PROCESS(uint32_t type, uint32_t creator, const CP_FSSPEC *app, CP_PSN *psn)
{
    if (!psn || (!type && !creator && !app)) return 0;
    *psn = CP_PSN{0, 0};
    reapChildren();
    std::string appPath;
    if (app) {
        std::string path;
        if (FT_SPEC_TO_PATH(app, path) != 0) return 0;
        appPath = canonical(path);
        // An empty path must not reach runsProgram, where it would match each process whose
        // executable link cannot be read.
        if (appPath.empty()) return 0;
    }
    Interpreter interp;
    const bool isScript = app && scriptInterpreter(appPath, interp);
    DIR *d = opendir("/proc");
    if (!d) return 0;
    std::vector<int32_t> pids;
    while (dirent *e = readdir(d)) {
        char *end;
        const long pid = strtol(e->d_name, &end, 10);
        // Accepts names that are a number to their last character, which skips entries such as
        // "self" and "meminfo".
        if (*end == 0 && pid > 0 && pid <= INT32_MAX) pids.push_back(int32_t(pid));
    }
    closedir(d);
    std::sort(pids.begin(), pids.end());   // oldest first, as the system lists them
    for (int32_t pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid);
        bool match;
        if (app) {
            match = runsProgram(dir, appPath, isScript ? &interp : nullptr);
        } else {
            uint32_t t, c;
            typeAndCreator(pid, dir, &t, &c);
            // One match is enough. The non-zero tests keep a criterion left at 0 from matching
            // processes without type information, whose values are 0 as well.
            match = (creator && c == creator) || (type && t == type);
        }
        if (!match) continue;
        // The process may have ended since it was matched; the search then goes on to the next
        // pid.
        const CP_PSN found = CP_PROC_PSN_OF_PID(pid);
        if (noPsn(found)) continue;   // gone, or a zombie
        *psn = found;
        return 1;
    }
    return 0;
}

/* ---- the launched-process list ---------------------------------------------------- */

int32_t _CP_PROC_MAC_ADD_PROC_ID_TO_LIST(uint32_t id, uint32_t psnHigh, uint32_t psnLow)
{
    // Room is made before the count changes, so a failed add leaves list and count as they were.
    // With a count of 2 the new entry goes to index 2 and the count becomes 3.
    if (!MEM_DB_ADD_AT_END(&gCP_PROC_MAC_ID_LIST, sizeof(CP_PROC_ID_ENTRY), MEM_F_ALLOC | MEM_F_CLEAR)) {
        CP_CORE_ERRORC("Process list full", -108, "_CP_PROC_MAC_ADD_PROC_ID_TO_LIST");
        return 0;
    }
    gCP_PROC_MAC_ID_LIST[gCP_PROC_MAC_ID_LIST_COUNT++] = CP_PROC_ID_ENTRY{id, psnHigh, psnLow};
    return 1;
}

static uint32_t registerLaunch(const CP_PSN &psn)
{
    const uint32_t id = GET_UID();
    // An id of 0 tells CP_PROC_LAUNCH that the entry could not be added, and it reports the launch
    // as failed.
    return _CP_PROC_MAC_ADD_PROC_ID_TO_LIST(id, psn.high, psn.low) ? id : 0;
}

/* ---- launching ------------------------------------------------------------------- */

static bool specPath(const CP_FSSPEC *spec, std::string &path, const char *who)
{
    const int16_t err = FT_SPEC_TO_PATH(spec, path);
    if (err == 0) return true;
    CP_CORE_ERRORC("No path for the file", err, who);
    return false;
}

// Starts a program detached in its own session; the serial number of the
// new process, or (0, 0).
static CP_PSN startProgram(const std::vector<std::string> &argv, const char *who)
{
    CP_PSN psn;
    int32_t err;
    // With a wait of 0 ms, whatever is not a failed start counts as started, including a program
    // that ended at once with an error status.
    if (_CP_PROC_RUN(argv, 0, &psn, &err, 1) == CP_PROC_RUN_NOT_STARTED) {
        CP_CORE_ERRORC("Program not started", -err, who);
        return CP_PSN{0, 0};
    }
    return psn;
}

int32_t _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(const CP_FSSPEC *doc, int32_t print)
{
    std::string path;
    if (!doc || !specPath(doc, path, "_CP_PROC_MAC_LAUNCH_OR_PRINT_DOC")) return 0;
    // The "--" ends lp's options, so a path beginning with a dash is still taken as a file.
    const std::vector<std::string> argv =
        print ? std::vector<std::string>{"lp", "--", path} : std::vector<std::string>{"xdg-open", path};
    int32_t err;
    const int32_t rc = _CP_PROC_RUN(argv, kOpenerWaitMs, nullptr, &err, 1);
    // An opener still busy after the wait counts as success, since some stay alive as long as the
    // document's window. A non-zero exit status is a failure and is reported as the error code.
    if (rc == 0 || rc == CP_PROC_RUN_RUNNING) return 1;
    CP_CORE_ERRORC(print ? "Document not printed" : "Document not opened", rc == CP_PROC_RUN_NOT_STARTED ? -err : rc,
                   argv[0].c_str());
    return 0;
}

int32_t _CP_PROC_LAUNCH_DOC(const CP_FSSPEC *doc) { return _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(doc, 0); }

int32_t _CP_PROC_MAC_LAUNCH_DOC_WITH_APP(const CP_FSSPEC *app, const CP_FSSPEC *doc, CP_PSN *psn, int32_t background)
{
    (void)background;   // the window manager decides where a new window goes
    if (psn) *psn = CP_PSN{0, 0};
    std::string appPath, docPath;
    if (!app || !doc || !specPath(app, appPath, "_CP_PROC_MAC_LAUNCH_DOC_WITH_APP")) return 0;

    CP_PSN target;
    const bool running = CP_PROC_MAC_FIND_PROCESS(0, 0, app, &target);
    // The event needs an address even when the application is not running. In that case it is
    // never dispatched and just carries the document to the argument list below.
    if (!running) target = CP_PROC_PSN_OF_PID(getpid());

    // The alias of the document: its resolved path; the document must exist.
    if (FT_SPEC_TO_PATH(doc, docPath) != 0 || (docPath = canonical(docPath)).empty()) {
        CP_CORE_ERRORC("PROCESS: Alias Error", -43, "_CP_PROC_MAC_LAUNCH_DOC_WITH_APP");
        return 0;
    }
    uint8_t addr[8];
    // Fits exactly: the header asserts that a serial number is 8 bytes.
    memcpy(addr, &target, sizeof addr);
    CP_AEVENT *event = nullptr;
    if (!CP_AE_CREATE_APPLE_EVENT(addr, CP_FOURCC("aevt"), CP_FOURCC("odoc"), 0, 0, &event)) return 0;
    // The path goes in twice: the item list supplies the arguments of a newly started program, and
    // the direct parameter is part of the event for dispatch.
    event->items.push_back(docPath);
    CP_AE_SET_PARAM(event, CP_FOURCC("----"), docPath.data(), uint32_t(docPath.size()), CP_FOURCC("alis"), nullptr);

    bool ok;
    if (running) {
        // When the target is this process the event is handled here; starting the program would
        // create a second copy of ourselves.
        if (samePsn(target, CP_PROC_PSN_OF_PID(getpid())))
            ok = CP_AE_DISPATCH(event, nullptr) == 0;
        else
            ok = !noPsn(startProgram({appPath, docPath}, "_CP_PROC_MAC_LAUNCH_DOC_WITH_APP"));
        if (ok) PLAT_ACTIVATE_PROCESS(int32_t(target.low), 0);
        CP_AE_DISPOSE_APPLE_EVENT(event);
        SYS_BEEP(2);
        return 1;
    }
    // Not running: the event's documents become the program's arguments.
    std::vector<std::string> argv{appPath};
    // The items are copied before the event is disposed of; the order matters because the event
    // holds them.
    argv.insert(argv.end(), event->items.begin(), event->items.end());
    CP_AE_DISPOSE_APPLE_EVENT(event);
    const CP_PSN started = startProgram(argv, "_CP_PROC_MAC_LAUNCH_DOC_WITH_APP");
    if (noPsn(started)) return 0;
    // Set for a newly started program alone. A document handed to a running one leaves (0, 0).
    if (psn) *psn = started;
    return 1;
}

uint32_t CP_PROC_LAUNCH(const CP_FSSPEC *app, const CP_FSSPEC *doc, uint32_t mode, uint8_t *err, uint32_t flags)
{
    if (err) *err = 1;
    reapChildren();
    uint32_t id = 0;
    bool ok = false;
    // An unknown mode, or a mode whose file is missing, matches no branch and ends as a failure.
    if (mode == CP_PROC_MODE_APP && app) {
        std::string path;
        if (specPath(app, path, "CP_PROC_LAUNCH")) {
            const CP_PSN psn = startProgram({path}, "CP_PROC_LAUNCH");
            if (!noPsn(psn)) {
                id = registerLaunch(psn);
                ok = id != 0;
            }
        }
    } else if (mode == CP_PROC_MODE_DOC && doc) {
        ok = _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(doc, 0) != 0;
    } else if (mode == CP_PROC_MODE_DOC_WITH_APP && app && doc) {
        CP_PSN psn;
        if (_CP_PROC_MAC_LAUNCH_DOC_WITH_APP(app, doc, &psn, (flags & CP_PROC_F_BACKGROUND) != 0)) {
            // The number may be (0, 0) when a running program took the document. The launch still
            // gets an id, but CP_PROC_SET_FRONT_PROCESS will refuse it.
            id = registerLaunch(psn);
            ok = id != 0;
        }
    }
    if (err) *err = ok ? 0 : 1;
    // Opening a document with its default application succeeds with id 0, so callers must look at
    // *err to tell that from a failure.
    return ok ? id : 0;
}

/* ---- front process ------------------------------------------------------------- */

int32_t CP_PROC_SET_FRONT_PROCESS(uint32_t id, uint32_t options)
{
    reapChildren();
    CP_PSN psn{0, 0};
    if (id == 0) {
        psn = CP_PROC_PSN_OF_PID(getpid());
    } else {
        // An id not in the list leaves the number at (0, 0), which alive() rejects.
        for (uint32_t i = 0; i < gCP_PROC_MAC_ID_LIST_COUNT; i++)
            if (gCP_PROC_MAC_ID_LIST[i].id == id) {
                psn = CP_PSN{gCP_PROC_MAC_ID_LIST[i].psnHigh, gCP_PROC_MAC_ID_LIST[i].psnLow};
                break;
            }
    }
    // Checked just before activation, so a pid that was handed out again does not bring an
    // unrelated program to the front.
    if (!alive(psn)) return 0;
    return PLAT_ACTIVATE_PROCESS(int32_t(psn.low), (options & 1) != 0);
}

/* ---- web addresses and the file manager -------------------------------------------- */

static bool schemeAllowed(const char *url)
{
    for (const char *scheme : {"http:", "https:", "file:"})
        if (strncasecmp(url, scheme, strlen(scheme)) == 0) return true;
    return false;
}

void CP_PROC_LAUNCH_WEBURL(const char *url)
{
    if (!url) return;
    if (!schemeAllowed(url)) {
        CP_CORE_ERRORC("Web address not opened: only http, https and file", -50, "CP_PROC_LAUNCH_WEBURL");
        return;
    }
    int32_t err;
    // The opener is not waited for, so only a failed start is reported; an address it later fails
    // to open goes unnoticed here.
    if (_CP_PROC_RUN({"xdg-open", url}, 0, nullptr, &err, 1) == CP_PROC_RUN_NOT_STARTED)
        CP_CORE_ERRORC("Program not started", -err, "CP_PROC_LAUNCH_WEBURL");
}

int32_t CP_PROC_SHOW_FILE(const CP_FSSPEC *spec)
{
    if (!spec) return 0;
    std::string path;
    const int16_t err = FT_SPEC_TO_PATH(spec, path);
    if (err != 0) {
        CP_CORE_ERRORC("Failed to convert FSpec to FSRef", err, "CP_PROC_SHOW_FILE");
        return 0;
    }
    struct stat st;
    // lstat examines the object itself, so a symbolic link whose target is gone can still be
    // shown.
    if (lstat(path.c_str(), &st) != 0) {
        CP_CORE_ERRORC("Failed to make alias from FSRef", PFS_ERRNO(errno), "CP_PROC_SHOW_FILE");
        return 0;
    }
    // The file manager shows the folder that holds the object.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    // "/a/b.txt" gives "/a", and "/a/b/" also gives "/a" once its trailing slash is removed. For
    // "/b.txt" the slash is at 0 and the folder is the root, where substr would give an empty
    // string.
    const std::string folder = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    int32_t spawnErr;
    const int32_t rc = _CP_PROC_RUN({"xdg-open", folder}, kOpenerWaitMs, nullptr, &spawnErr, 1);
    if (rc == 0 || rc == CP_PROC_RUN_RUNNING) return 1;
    CP_CORE_ERRORC("Failed to send Apple Event", rc == CP_PROC_RUN_NOT_STARTED ? -spawnErr : rc, "CP_PROC_SHOW_FILE");
    return 0;
}
