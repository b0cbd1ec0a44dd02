/*
 * mtxdevman.cpp -- routers reached through the device server (type 23): the
 * router is captured as a device of the server and a crosspoint is the
 * server's command 43 with destination, source, level and the extra
 * parameter selector 12 sets. The driver opens its own connection.
 */
#include "devices/devmancl.h"
#include "routers/mtxmakes.h"

namespace {

constexpr uint16_t kCmdCross = 43;
constexpr uint16_t kAccessMode = 2;
constexpr uint8_t kClientName[] = "\x03" "MTX";

struct DevmanRouter {
    DEVMAN_CL_CAPTURE_REC *capture;
    uint16_t extra;
};

// The capture's status and data: nothing to do with them.
void dataHook(uint32_t, uint32_t, void *, uintptr_t) {}

uint32_t devmanDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t, uintptr_t, void *priv)
{
    auto *d = static_cast<DevmanRouter *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_DEVMAN);
    case MTX_SEL_OPEN:
        DEVMAN_CL_INIT(kClientName);
        d->capture = DEVMAN_CL_CAPTURE(&prefs->connection, prefs->deviceServer, nullptr, kAccessMode, dataHook,
                                       reinterpret_cast<uintptr_t>(router));
        return 1;
    case MTX_SEL_CLOSE:
        DEVMAN_CL_RELEASE(d->capture);
        d->capture = nullptr;
        return 1;
    case MTX_SEL_SET_CROSS:
        if (a3 && d->capture) DEVMAN_CL_CMD_QUICK_P4(d->capture, kCmdCross, uint32_t(a2), uint32_t(a1), uint32_t(a3), d->extra);
        return 1;
    case MTX_SEL_DEST_ZERO:
        d->extra = uint16_t(a1);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_DEVMAN = {
    .name = "Device server",
    .types = {23},
    .capabilities = 1,
    .flags = 0,
    .privateSize = sizeof(DevmanRouter),
    .line = {0, 0, 0, 0, 0, 0},
    .driver = devmanDriver,
};
