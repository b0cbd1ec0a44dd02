/*
 * core.cpp -- the core part of the test support: the core's reset and its
 * filed messages (see support.h).
 */
#include <cstdlib>
#include <cstring>

#include "core/async.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/input.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "platform/display.h"
#include "support/support.h"

namespace {
// The core's tables of upward calls and settings as the process starts.
const bool sKept = [] {
    TEST_KEEP_START(&gCP_CORE_HANDLERS, sizeof gCP_CORE_HANDLERS);
    TEST_KEEP_START(&gCP_CORE_ERROR_HANDLERS, sizeof gCP_CORE_ERROR_HANDLERS);
    TEST_KEEP_START(&gFT_HANDLERS, sizeof gFT_HANDLERS);
    TEST_KEEP_START(&gCP_INPUT_HANDLERS, sizeof gCP_INPUT_HANDLERS);
    TEST_KEEP_START(&gDUMP_HANDLERS, sizeof gDUMP_HANDLERS);
    TEST_KEEP_START(&gCP_DESKTOP_HANDLERS, sizeof gCP_DESKTOP_HANDLERS);
    TEST_KEEP_START(&gCP_TOOLS_HANDLERS, sizeof gCP_TOOLS_HANDLERS);
    TEST_KEEP_START(&gCP_NOTICE_HANDLERS, sizeof gCP_NOTICE_HANDLERS);
    TEST_KEEP_START(&gNOSLEEP, sizeof gNOSLEEP);
    return true;
}();

// Files left open are closed; their workers end on the next passes of the
// asynchronous list and destroy them there. Then the spare job records go.
void closeFiles(void)
{
    const std::vector<CP_FS_FILE *> open = gCPFSOPENOBJ;
    for (CP_FS_FILE *f : open) CP_FS_FILE_CLOSE(&f, 0);
    TEST_WAIT_UNTIL(
        [] {
            _CP_FS_FILE_IDLE(0);
            _CP_ASYNC_TASKS();
            return gCPFSOPENOBJ.empty();
        },
        10);
    // The pool of spare job records starts empty.
    std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
    for (FILEIOREF *job : gCPFSIOFREE) MEM_DISPOSE_PTR(&job);
    gCPFSIOFREE.clear();
}

// Every record of the asynchronous list: a thread is asked to stop and
// waited for, the others are dropped without their callbacks.
void killAsyncs(void)
{
    while (CP_ASYNC_REC *r = gASYNCS) {
        if (r->kind == CP_ASYNC_THREAD)
            CP_ASYNC_THREAD_KILL(r);
        else
            _CP_ASYNC_REMOVE(r);
    }
}

// Open logs (their timers go with the asynchronous records), queued and
// listed messages, then the core record itself.
const TEST_RESET_STEP sCore(TEST_LAYER_CORE, [] {
    _CP_CORE_ERROR_KILL();
    while (gCP_LOGS) CP_LOG_DISPOSE(gCP_LOGS->id, 0);
    closeFiles();
    CP_CORE_ERROR_LIST_CLEAR();
    CP_CORE_ERROR_PAUSE(0);
    TEST_RESET_CORE();
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    SMPTE_SET_FORMAT(SMPTE_F_25);
});
}  // namespace

void TEST_RESET_CORE(void)
{
    // Logs first: their timers are asynchronous records that killAsyncs
    // frees, and a log left open would abort them again when disposed.
    while (gCP_LOGS) CP_LOG_DISPOSE(gCP_LOGS->id, 0);
    // Files next: a closing file ends through its worker's asynchronous
    // record, which killAsyncs would drop along with the file.
    closeFiles();
    killAsyncs();
    delete gCORE;
    gCORE = nullptr;
    memset(&ap, 0, sizeof ap);
    free(gMACOS);
    gMACOS = static_cast<CP_MACOS *>(calloc(1, sizeof(CP_MACOS)));
    gCP_CORE_HANDLERS = {};
    _CP_PROGRESS_RESET();
    STD_APP_REGISTER(nullptr);
    gSHELL_OPTIONS = {};
    _CP_RES_KILL();
    PLAT_FLUSH_EVENTS();
    ap.running = 1;
    ap.foreground = 1;
}

std::string TEST_FILED_MESSAGES(void)
{
    if (!gCORE) _CP_CORE_CREATE();
    const uint8_t running = ap.running, exiting = gCORE->exiting, paused = uint8_t(CP_CORE_ERROR_PAUSED());
    ap.running = 1;
    gCORE->exiting = 0;
    CP_CORE_ERROR_PAUSE(0);
    std::string out;
    while (CP_CORE_MESSAGE_PENDING()) {
        CP_CORE_ERROR_LIST_CLEAR();   // so a repeat shows as a line of its own
        _CP_CORE_ERROR_IDLE();
        if (!CP_CORE_ERROR_LIST_COUNT()) continue;
        STR255 line;
        CP_CORE_MSG_LINE(CP_CORE_ERROR_LIST_GET(0), line);
        out.append(reinterpret_cast<const char *>(line + 1), line[0]);
        out += '\n';
    }
    CP_CORE_ERROR_LIST_CLEAR();
    ap.running = running;
    gCORE->exiting = exiting;
    CP_CORE_ERROR_PAUSE(paused);
    return out;
}

int32_t TEST_PATH_SPEC(const std::string &path, CP_FSSPEC *spec)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || FT_PATH_TO_SPEC(path.substr(0, slash).c_str(), spec, 1) != 0) return 0;
    STR_C2P(path.substr(slash + 1).c_str(), spec->name);
    return 1;
}
