/*
 * qtutil.cpp -- QT_: the movie layer's start-up for the program and its
 * helpers.
 */
#include "media/qtutil.h"

#include <string>

#include "core/core.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/mvdref.h"
#include "platform/movielib.h"

QT_STATE gQT;

namespace {
constexpr uint32_t kIdleMask = CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND;
constexpr int32_t kLevelLater = 4;   // the probe's level with the later exporters

struct FileType { uint32_t type; const char *ext, *desc; bool later; };
const FileType kFileTypes[] = {
    {MV_FOUR("MooV"), ".mov", "QuickTime Format", false},
    {MV_FOUR("Mp3 "), ".mp3", "MP3 Format", true},
    {MV_FOUR("M4A "), ".m4a", "MPEG4 Audio", true},
    {MV_FOUR("AVI "), ".avi", "AVI Format", false},
};

std::string nameOf(const CP_FSSPEC *spec)
{
    char c[256];
    STR_P2C(spec->name, c);
    return c;
}
}  // namespace

void QT_INIT(void)
{
    if (gQT.installed || !gQT_LEVEL_PROBE) return;
    const int32_t level = gQT_LEVEL_PROBE();
    if (level <= 0) return;
    gQT.qt4 = level >= kLevelLater;
    gQT.qt7 = level >= kLevelLater;
    if (MV_ENTER_MOVIES() != 0) return;
    static const uint8_t kUser[] = "\x04User";
    gQT.killHook = CP_CORE_HOOK_REGISTER_EXTENDED(_QT_KILL, 0, CP_HOOK_LATE_EXIT, kUser, 1);
    gQT.idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(_QT_IDLE, 0, kIdleMask, kUser, 1);
    gQT.installed = 1;
    static const uint8_t kVar[] = "\x09QuickTime";
    CP_CORE_VAR_REGISTER(kVar, QT_CORE_VAR_ID, 1);
    if (!gQT.movieMutex) gQT.movieMutex = CP_ASYNC_SEMA_CREATE(1, 1);
    for (const FileType &f : kFileTypes) {
        if (f.later && !gQT.qt4) continue;
        uint8_t ext[256], desc[256];
        STR_C2P(f.ext, ext);
        STR_C2P(f.desc, desc);
        FT_FILETYPE_REGISTER(f.type, ext, desc);
    }
}

void _QT_KILL(uint32_t)
{
    gQT.installed = 0;
    CP_ASYNC_SEMA_DISPOSE(&gQT.movieMutex);
    MV_EXIT_MOVIES();
}

void _QT_IDLE(uint32_t) {}

int32_t QT_WRAP_QTGW_AROUND_GDI(void *) { return 1; }
void QT_UNWRAP_QTGW_AROUND_GDI(void *) {}
void *QT_SETUP_PORT(void *port) { return port; }
void QT_CLEANUP_PORT(void) {}

int32_t QT_CPSPEC2DATAREF(const CP_FSSPEC *spec, uint32_t *type, MV_DATA_REF *ref, uint32_t)
{
    *ref = MV_DATA_REF{};
    CP_FSSPEC folder{};
    folder.vRefNum = spec->vRefNum;
    folder.parID = spec->parID;
    std::string path;
    if (FT_SPEC_TO_PATH(&folder, path) != 0) {
        CP_CORE_ERRORC("_CP_FS_OBJ_MAC_FSPEC2FSREF Error", -1, nameOf(spec).c_str());
        return 0;
    }
    const std::string target = path + "/" + nameOf(spec);
    std::vector<uint8_t> alias;
    const int32_t r = MV_ALIAS_MAKE(target, "", &alias);
    if (alias.empty() || (r != 0 && r != MV_ERR_FILE_NOT_FOUND)) {
        CP_CORE_MESSAGEC("FSNewAliasMinimalUnicode Error", r, nameOf(spec).c_str(), nullptr, 0,
                         CP_MSG_LEVEL_MESSAGE);
        return 0;
    }
    *type = MV_ALIAS_REF;
    ref->type = MV_ALIAS_REF;
    ref->data = std::move(alias);
    return 1;
}

int32_t QT_CPSPECFROMDATAREF(CP_FSSPEC *spec, uint32_t, const MV_DATA_REF *ref)
{
    std::string from, found;
    if (FT_SPEC_TO_PATH(spec, from) != 0) from.clear();
    if (MV_ALIAS_RESOLVE(ref->data, from, &found) != 0) return 0;
    return FT_PATH_TO_SPEC(found.c_str(), spec, 0) == 0 ? 1 : 0;
}

int32_t QT_CPSPEC2APPLE(const CP_FSSPEC *spec, FT_FSPEC_EXT *out)
{
    *out = FT_FSPEC_EXT{};
    return FT_FILE_EXISTS(spec) && FT_FSPEC_MAKE(out, spec) ? 1 : 0;
}

const MV_COMPONENT *QT_COMP_OPEN(uint32_t type, uint32_t subtype)
{
    return QT_COMP_OPEN_EXT(type, subtype, 0, 0, 0);
}

const MV_COMPONENT *QT_COMP_OPEN_EXT(uint32_t type, uint32_t subtype, uint32_t manufacturer, uint32_t flags,
                                     uint32_t mask)
{
    const MV_COMPONENT_DESC d{type, subtype, manufacturer, flags, mask};
    return MV_FIND_NEXT_COMPONENT(nullptr, &d);
}
