/*
 * xvfb.h -- a private X server for tests of the SDL2 backend, and its
 * screen read back from the file Xvfb keeps it in (XWD, -fbdir).
 */
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct TEST_XVFB {
    pid_t pid = -1;
    int display = -1;      // the server picks a free number itself
    std::string fbFile;    // its screen 0
};
// Starts Xvfb with one screen of width x height x 24 bits whose pixels are
// kept in a file in dir. False when Xvfb is missing or does not start.
bool TEST_XVFB_START(const std::string &dir, int width, int height, TEST_XVFB *out);
// Ends the server and waits for it (it removes its lock and socket).
void TEST_XVFB_STOP(TEST_XVFB *x);

// A screen as bytes alpha, red, green, blue.
struct TEST_SHOT {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> argb;
    uint32_t rgb(int32_t v, int32_t h) const;   // 0xRRGGBB
};
bool TEST_XWD_READ(const std::string &path, TEST_SHOT *out);

// In a forked child that will run the program's event loop on the server:
// its output goes to dir/child.log, and a 1024 x 768 desktop window opens on
// the display through the SDL2 backend, which becomes the one in use. Ends
// the child with status 3 when the window does not open.
void TEST_SDL_CHILD_DESKTOP(const std::string &display, const std::string &dir);
