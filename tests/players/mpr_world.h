// mpr_world.h -- the player tests' shared pieces: a test kind whose driver
// records what reaches it and ends commands as the test asks, the reset
// that gives every test a player layer as a new process has it, and a
// settings folder of the test's own.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fsspec.h"
#include "core/memory.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/shell.h"
#include "core/strings.h"
#include "players/mpr.h"
#include "support/pstr.h"
#include "support/support.h"

// A kind no real driver takes (the table leaves 28 without one).
constexpr uint16_t kTestKind = 28;

struct TestReach {
    uint32_t device;
    uint16_t command;
    uint32_t clipRef;
    float speed;
    uint16_t count;
    uint32_t position;
};

// What the test kind does with a command that reaches its control function.
enum TestMode {
    kEndAtOnce,   // ends inside its begin with `result`
    kKeep,        // keeps it running until the test ends it
    kRefuse,      // answers 0
};

struct TestKindState {
    TestMode mode = kEndAtOnce;
    int32_t result = 0;
    uint32_t capabilities = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_OPEN_CLIPS;
    uint32_t recordBits = 0;
    uint32_t features = 0;
    uint16_t maxPlay = 20;
    uint16_t maxRecord = 1;
    uint32_t openAnswer = 1;
    uint32_t immediateAnswer = 1;
    std::vector<TestReach> reached;
    std::vector<MPR_POSITION> positions;   // each command's position argument
    std::vector<int32_t> selectors;
    std::vector<MPR_CLIPSPEC> clips;   // what command 20 (list 0) answers
    std::vector<MPR_CLIPSPEC> deleted; // what command 23 was given
};
inline TestKindState gTestKind;

inline uint32_t testKindMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    gTestKind.selectors.push_back(selector);
    switch (selector) {
    case MPR_SEL_OPEN:
        return gTestKind.openAnswer;
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        STR_C2P("Test Player", desc->kindText);
        desc->capabilities = gTestKind.capabilities;
        desc->recordBits = gTestKind.recordBits;
        desc->features = gTestKind.features;
        desc->maxPlayClips = gTestKind.maxPlay;
        desc->maxRecordClips = gTestKind.maxRecord;
        return 1;
    }
    case MPR_SEL_IMMEDIATE:
        return gTestKind.immediateAnswer;
    case MPR_SEL_CLOSE:
    case MPR_SEL_IDLE:
    case MPR_SEL_DEFAULT_SETUP:
        return 1;
    default:
        (void)d;
        return 0;
    }
}

inline uint32_t testKindControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    gTestKind.reached.push_back({d->setup.deviceId, a->command, a->clipRef, a->speed, a->count, a->position.position});
    gTestKind.positions.push_back(a->position);
    if (gTestKind.mode == kRefuse) return 0;
    if (a->command == MPR_CMD_DELETE_CLIP) gTestKind.deleted.push_back(a->spec);
    if (gTestKind.mode == kKeep) return 1;
    if (a->command == MPR_CMD_LIST_CLIPS) {
        std::vector<MPR_CLIPSPEC> copy = gTestKind.clips;
        _MPR_DEV_CONTROL_END(d, gTestKind.result, a->clipRef, copy.empty() ? nullptr : copy.data(),
                             uint32_t(copy.size() * sizeof(MPR_CLIPSPEC)));
        return 1;
    }
    _MPR_DEV_CONTROL_END(d, gTestKind.result, a->clipRef, nullptr, 0);
    return 1;
}

inline constexpr MPR_KIND_DESC kTestKindDesc = {
    .kind = kTestKind,
    .name = "test",
    .driver = {testKindMain, testKindControl},
    .emulatorMain = nullptr,
};

// The settings command's operations on the settings folder, then the layer
// started on them: the player with the id, open; null when any step failed.
inline MPR_DEVICE *MPR_TEST_START_FROM_SETTINGS(const std::vector<CP_SETREC_OP> &ops, uint32_t id)
{
    CP_FSSPEC settings{};
    if (!FT_GET_SETTINGS_FOLDER(&settings)) return nullptr;
    FILE *out = tmpfile();
    const int32_t ran = CP_SETREC_RUN(ops, &settings, out, out);
    fclose(out);
    if (ran != CP_SETREC_OK || MPR_INIT(0) != 1) return nullptr;
    MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
    return d && d->open ? d : nullptr;
}

// One completion call.
struct Done {
    uint32_t device;
    int32_t result;
    uint32_t command;
    uint32_t clipRef;
    std::vector<std::string> names;   // command 20: the clips' names in order
};
inline std::vector<Done> gDone;

inline void recordDone(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data,
                       uint32_t size, uint32_t)
{
    Done d{device, result, command, clipRef, {}};
    if (command == MPR_CMD_LIST_CLIPS && data)
        for (uint32_t i = 0; i < size / sizeof(MPR_CLIPSPEC); i++)
            d.names.push_back(STR_TEXT(static_cast<MPR_CLIPSPEC *>(data)[i].name));
    gDone.push_back(d);
    if (MPR_COMPLETION_OWNS_DATA(command)) MEM_DISPOSE_PTR(&data);   // the completion's block
}

inline const TEST_RESET_STEP sMprWorldReset(TEST_LAYER_APP + 1, [] {
    MPR_KILL();
    gMPRDEVID = 0;
    gMPRCLIPREF = 0;
    memset(gMPR_KINDS, 0, sizeof gMPR_KINDS);
    gMPR_UI_HANDLERS = {};
    gTestKind = {};
    gDone.clear();
    gSHELL_OPTIONS.settingsDir = nullptr;
});

// A settings folder of the test's own, the layer started on it with the
// test kind registered.
struct MprWorld {
    std::string dir;
    MprWorld()
    {
        static std::string kept;
        kept = dir = TEST_TEMP_DIR("mpr");
        gSHELL_OPTIONS.settingsDir = kept.c_str();
        MPR_KIND_REGISTER(&kTestKindDesc);
    }
    std::string file(const char *name) const { return dir + "/" + name; }
};

// A time value from hours, minutes, seconds and frames.
constexpr uint32_t mprTc(int h, int m, int s, int f)
{
    return uint32_t(h) << 24 | uint32_t(m) << 16 | uint32_t(s) << 8 | uint32_t(f);
}

inline MPR_DEVICE *mprPlayer(uint32_t id) { return _MPR_DEV_FIND(nullptr, id, 0); }
