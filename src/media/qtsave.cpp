/*
 * qtsave.cpp -- QT_MOVIE_SAVE (see qtsave.h).
 */
#include "media/qtsave.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "core/files.h"
#include "core/fsops.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/tools.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "platform/fsxchg.h"
#include "platform/ticks.h"

uint32_t (*gQT_SAVE_TICKS)(void);

namespace {
constexpr uint32_t kSlowTicks = 60;   // one second

// Both readings of a save go through here, so a test can set the elapsed time exactly.
uint32_t ticks(void) { return gQT_SAVE_TICKS ? gQT_SAVE_TICKS() : PLAT_TICKS(); }

std::string fileName(const QT_MOVIE *o)
{
    char name[256] = "";
    STR_P2C(o->spec.name, name);
    return name;
}

int32_t saveStorage(QT_MOVIE *o, int32_t appending)
{
    if (appending && !o->appendSave) {
        std::string path;
        struct stat st;
        // The size falls back to 0 when the path can't be made or the file can't be read.
        o->storageEnd = FT_SPEC_TO_PATH(&o->spec, path) == 0 && stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
        o->appendSave = 1;
    } else if (appending) {
        // A failed update is reported but still answers 1; the 0 of QT_MOVIE_SAVE_EXT is kept for
        // the path that writes a new file.
        if (const int32_t err = MV_UPDATE_MOVIE_IN_STORAGE(o->movie)) {
            CP_CORE_ERRORC("AddMovieToStorage Error", err, nullptr);
        }
        return 1;
    }
    if (const int32_t err = MV_UPDATE_MOVIE_IN_STORAGE(o->movie)) CP_CORE_ERRORC("UpdateMovieInStorage Error", err, nullptr);
    return 1;
}

void forgetOpenFiles(MV_MOVIE m)
{
    // Closes what the media of each track holds open, skipping tracks without media. Needed after
    // an exchange, as a file opened earlier may still lead to the old contents.
    for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(m); i++)
        if (MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, i))) MV_MEDIA_CLOSE_FILES(md);
}
}   // namespace

int32_t QT_MOVIE_SAVE(QT_MOVIE *o)
{
    QT_MOVIE_SAVE_EXT(o, 0);
    return 1;
}

int32_t QT_MOVIE_SAVE_EXT(QT_MOVIE *o, int32_t appending)
{
    if (!o || !o->movie) return 1;
    if (o->storage) return saveStorage(o, appending);
    const uint32_t start = ticks();
    std::string target;
    if (FT_SPEC_TO_PATH(&o->spec, target) != 0) {
        CP_CORE_ERRORC("[QT] CreateMovieStorage Error", -1, "QT_MOVIE_SAVE");
        return 0;
    }
    std::string written = target;
    if (o->appendSave) {
        // The longest name is 3 + 24 + 4 = 31 characters and its terminator, so 40 bytes are
        // enough. Only the low 32 bits of each address go into it.
        char name[40];
        snprintf(name, sizeof name, "tmp%08X%08X%08X.mov", uint32_t(GET_UID()),
                 uint32_t(reinterpret_cast<uintptr_t>(o)), uint32_t(reinterpret_cast<uintptr_t>(o->movie)));
        // In the target's own folder, so the rename or exchange below stays on one volume.
        written = MV_PATH_FOLDER(target) + "/" + name;
    }
    // With the appendSave mark this writes the temporary, so a failure here leaves the target as
    // it was.
    if (const int32_t err = MV_PUT_MOVIE_INTO_FILE(o->movie, written)) {
        CP_CORE_ERRORC("[QT] CreateMovieStorage Error", err, "QT_MOVIE_SAVE");
        return 0;
    }
    // Unsigned subtraction stays right if the tick count wraps between the readings. 60 ticks pass
    // silently and 61 are reported; the save goes on either way.
    const uint32_t elapsed = ticks() - start;
    if (elapsed > kSlowTicks)
        CP_CORE_ERRORC("AddMovieToStorage took x to complete (1/60 th)", int32_t(elapsed), fileName(o).c_str());
    if (written == target) return 1;
    // The new file takes the target's place; the temporary keeps the old contents.
    struct stat st;
    // An exchange needs two files, so a target that doesn't exist yet gets a plain rename.
    const int16_t err = stat(target.c_str(), &st) != 0 ? int16_t(rename(written.c_str(), target.c_str()) ? -1 : 0)
                                                        : FSExchangeObjectsCompat(written, target);
    if (err) {
        CP_CORE_ERRORC("[QT] FSExchangeObjectsCompat Error", err, "QT_MOVIE_SAVE");
        return 1;
    }
    // The movie has to name the target before the temporary is deleted below, or it would refer to
    // a file that is gone.
    o->movie->file = target;
    forgetOpenFiles(o->movie);
    CP_FSSPEC old{};
    if (FT_PATH_TO_SPEC(written.c_str(), &old, 0) == 0) CP_FS_OBJ_DELETE(&old, CP_FS_OBJ_OP_RETRY);
    return 1;
}
