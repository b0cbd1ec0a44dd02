/*
 * Runs a private X server for a test, decodes the screen file that server keeps, and points a
 * forked child at its display. A successful start records the process, its display number and the
 * path of the screen file; the XWD reader takes that path and turns the file into bytes that rgb()
 * looks up by row and column. A started server has to be stopped by the caller, as nothing here
 * does it on its own.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/display.h"
#include "support/support.h"

bool TEST_XVFB_START(const std::string &dir, int width, int height, TEST_XVFB *out)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);   // the server keeps only the end it writes
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    TEST_SPAWN_IO io;
    io.out = io.err = null;
    const pid_t pid = TEST_SPAWN({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-fbdir", dir,
                                  "-nolisten", "tcp"},
                                 io);
    close(null);
    // With this copy of the write end open, a server that died would never show as end of file,
    // and the loop below would wait out its whole time limit.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        // Killed and reaped at once, so no zombie stays; *out is left as it was.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    out->pid = pid;
    out->display = atoi(number.c_str());
    out->fbFile = dir + "/Xvfb_screen0";
    return true;
}

void TEST_XVFB_STOP(TEST_XVFB *x)
{
    // A pid of -1 must not reach kill(), where it means every process the user may signal. Setting
    // it below also makes a second stop do nothing.
    if (!x || x->pid <= 0) return;
    kill(x->pid, SIGTERM);
    waitpid(x->pid, nullptr, 0);
    x->pid = -1;
}

static uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t TEST_SHOT::rgb(int32_t v, int32_t h) const
{
    // No pixel can be mistaken for this value: a real colour has its top byte zero.
    if (v < 0 || h < 0 || v >= height || h >= width) return 0xFFFFFFFFu;
    const uint8_t *q = &argb[(size_t(v) * size_t(width) + size_t(h)) * 4];
    return (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
}

// XWD: a big-endian header (size, version, format, depth, width, height,
// x offset, byte order, ..., bits per pixel at 44, bytes per line at 48,
// colour count at 76), the window name, the colours, the pixels.
bool TEST_XWD_READ(const std::string &path, TEST_SHOT *out)
{
    const std::vector<uint8_t> f = TEST_READ_FILE(path);
    if (f.size() < 100) return false;
    const uint32_t headerSize = be32(&f[0]), width = be32(&f[16]), height = be32(&f[20]);
    const uint32_t byteOrder = be32(&f[28]), bpp = be32(&f[44]), rowBytes = be32(&f[48]), ncolors = be32(&f[76]);
    if (bpp != 32 || width > 8192 || height > 8192 || ncolors > 65536 || rowBytes < width * 4) return false;
    const size_t start = size_t(headerSize) + size_t(ncolors) * 12;
    // The size is compared first because the unsigned subtraction would wrap on a file that ends
    // inside its header or colours.
    if (f.size() < start || (f.size() - start) / rowBytes < height) return false;
    out->width = int32_t(width);
    out->height = int32_t(height);
    out->argb.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t *p = &f[start + size_t(y) * rowBytes + size_t(x) * 4];
            // Byte order 0 puts the lowest byte first: 56 34 12 00 becomes 0x00123456 and is
            // stored as FF 12 34 56.
            const uint32_t px =
                byteOrder == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) : be32(p);
            uint8_t *q = &out->argb[(size_t(y) * width + x) * 4];
            q[0] = 0xFF, q[1] = uint8_t(px >> 16), q[2] = uint8_t(px >> 8), q[3] = uint8_t(px);
        }
    return true;
}

void TEST_SDL_CHILD_DESKTOP(const std::string &display, const std::string &dir)
{
    const int fd = open((dir + "/child.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("DISPLAY", display.c_str(), 1);
    // _exit skips the exit handlers and unflushed output the child inherited from the test
    // process.
    if (!gPLAT_SDL.open(1024, 768, 0)) _exit(3);
    PLAT_DISPLAY_USE(&gPLAT_SDL);
}
