/*
 * Puts the core's global records back to a fresh start and gives tests temporary folders,
 * whole-file access, length-prefixed strings, the text of queued messages and a polling wait. The
 * reset leaves gCORE null, and TEST_FILED_MESSAGES creates it again when needed. That function
 * overrides the running, exiting and paused state while it drains the queue, then restores all
 * three.
 */
#include "support/support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/core.h"
#include "core/message.h"
#include "core/shell.h"
#include "platform/display.h"

void TEST_RESET_CORE(void)
{
    delete gCORE;
    gCORE = nullptr;
    memset(&ap, 0, sizeof ap);
    free(gMACOS);
    gMACOS = static_cast<CP_MACOS *>(calloc(1, sizeof(CP_MACOS)));
    gCP_CORE_HANDLERS = {};
    STD_APP_REGISTER(nullptr);
    gSHELL_OPTIONS = {};
    PLAT_FLUSH_EVENTS();
    ap.running = 1;
    ap.foreground = 1;
}

std::string TEST_TEMP_DIR(const char *tag)
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/keld-" + tag + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}

std::vector<uint8_t> TEST_READ_FILE(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void TEST_WRITE_FILE(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

const uint8_t *TEST_PSTR(const char *s)
{
    // Growing a deque at its end leaves earlier elements where they are, so pointers already
    // handed out stay valid; nothing is ever removed.
    static std::deque<std::vector<uint8_t>> keep;
    // The length must fit one byte: 300 characters are cut to 255, stored in 256 bytes.
    const size_t n = strlen(s) > 255 ? 255 : strlen(s);
    std::vector<uint8_t> v(n + 1);
    v[0] = uint8_t(n);
    memcpy(v.data() + 1, s, n);
    keep.push_back(std::move(v));
    return keep.back().data();
}

std::string TEST_FILED_MESSAGES(void)
{
    // Must come first, since gCORE->exiting is read next.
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

bool TEST_WAIT_UNTIL(const std::function<bool()> &f, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last try after the deadline, so f runs even when seconds is 0.
    return f();
}
