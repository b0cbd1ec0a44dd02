// gvr_world.h -- the router tests' shared pieces: a hook that records what
// each socket hears, setups by name and kind, and the reset that gives
// every test a router layer and module registry as a new process has them
// (no built-in kind declared).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "core/strings.h"
#include "media/gvr.h"
#include "media/mst.h"
#include "support/pstr.h"
#include "support/support.h"

// What the sockets heard, as "tag:selector" (data blocks add "=" and
// their first u32 when they hold one).
inline std::vector<std::string> gGvrHeard;

inline const TEST_RESET_STEP sGvrWorldReset(TEST_LAYER_APP + 1, [] {
    _MST_RESET();
    _MST_MODULES_FORGET();   // a start-up a test ran declared the built-in kinds
    _GVR_RESET();
    gGvrHeard.clear();
});

struct GvrTag {
    const char *tag;
    uint32_t answer = 1;           // to selector 1
    uint32_t received = 0;         // blocks
    uint64_t bytes = 0;
};

inline uint32_t gvrRecordingHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size,
                                 MEM_OBJ *, uintptr_t context, uint8_t *, uint32_t)
{
    auto *t = reinterpret_cast<GvrTag *>(context);
    std::string line = std::string(t->tag) + ":" + std::to_string(selector);
    if (selector == GVR_SEL_DATA) {
        t->received++;
        t->bytes += *size;
        if (*size >= 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            line += "=" + std::to_string(v);
        }
    }
    if (selector == GVR_SEL_FILL) {
        if (t->answer == 1) {
            const uint32_t v = 7;
            std::memcpy(data, &v, 4);
            *size = 4;
        }
        gGvrHeard.push_back(line);
        return t->answer;
    }
    gGvrHeard.push_back(line);
    return 1;
}

inline GVR_SOCKET_SETUP gvrSetup(const char *name, const char *kind, std::initializer_list<uint32_t> keys = {},
                                 uint32_t blockSize = 0, uint32_t divider = 0)
{
    GVR_SOCKET_SETUP s{};
    STR_C2P(name, s.name);
    s.dataKind = (uint32_t(uint8_t(kind[0])) << 24) | (uint32_t(uint8_t(kind[1])) << 16) |
                 (uint32_t(uint8_t(kind[2])) << 8) | uint32_t(uint8_t(kind[3]));
    size_t i = 0;
    for (uint32_t k : keys) s.keys[i++] = k;
    s.blockSize = blockSize;
    s.tickDivider = divider;
    return s;
}

inline GVR_SOCKET *gvrOutput(GvrTag *t, const char *name, const char *kind = "radi", uint32_t mode = 2)
{
    const GVR_SOCKET_SETUP s = gvrSetup(name, kind);
    return GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, mode, &s, 0, gvrRecordingHook, reinterpret_cast<uintptr_t>(t));
}

inline GVR_SOCKET *gvrInput(GvrTag *t, const char *name, const char *kind = "radi", uint32_t options = 0)
{
    const GVR_SOCKET_SETUP s = gvrSetup(name, kind);
    return GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &s, options, gvrRecordingHook, reinterpret_cast<uintptr_t>(t));
}

inline uint16_t gvrPort(GVR_SOCKET *s)
{
    uint16_t port = 0, level = 0;
    GVR_SOCKET_FIND_INDEX(s, 0, &port, &level);
    return port;
}

inline uint16_t gvrLevel(GVR_SOCKET *s)
{
    uint16_t port = 0, level = 0;
    GVR_SOCKET_FIND_INDEX(s, 0, &port, &level);
    return level;
}

inline std::vector<std::string> gvrTakeHeard()
{
    std::vector<std::string> v;
    v.swap(gGvrHeard);
    return v;
}
