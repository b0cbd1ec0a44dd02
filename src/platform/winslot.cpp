/*
 * winslot.cpp -- the places of the program's desktop windows on one
 * display, and the desktop window's title.
 *
 * Each process with a desktop window holds the lowest free place number of
 * its display: an exclusive lock on a file named after the display and the
 * number, in a folder only this user may enter. The system drops a lock
 * with its process, also one killed outright, so a place comes free when
 * its window is gone.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/display.h"

namespace {

constexpr int32_t kPlaces = 64;
std::string sTitle;

// A folder of this user's alone: made 0700 when missing; one that is not
// a folder, is another user's or lets others in is refused.
bool ownFolder(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// The folder of the locks: in the user's runtime folder, else in the
// temporary folder under a name of this user's.
std::string lockFolder(void)
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::string dir = std::string(runtime) + "/keld";
        if (ownFolder(dir)) return dir;
    }
    const char *tmp = getenv("TMPDIR");
    const std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/keld-" + std::to_string(geteuid());
    return ownFolder(dir) ? dir : std::string();
}

}  // namespace

int32_t PLAT_DISPLAY_PLACE_TAKE(const char *display, int *lock)
{
    if (lock) *lock = -1;
    const std::string dir = lockFolder();
    if (dir.empty() || !lock) return -1;
    std::string name = display && *display ? display : "default";
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            c = '_';
    for (int32_t place = 0; place < kPlaces; place++) {
        const std::string path = dir + "/window-" + name + "-" + std::to_string(place) + ".lock";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *lock = fd;
            return place;
        }
        close(fd);
        if (errno != EWOULDBLOCK) return -1;
    }
    return -1;
}

void PLAT_DISPLAY_PLACE_FREE(int *lock)
{
    if (!lock || *lock < 0) return;
    close(*lock);
    *lock = -1;
}

void PLAT_DISPLAY_SET_TITLE(const char *title)
{
    sTitle = title ? title : "";
    if (gPLAT_DISPLAY && gPLAT_DISPLAY->setTitle) gPLAT_DISPLAY->setTitle(sTitle.c_str());
}

const char *PLAT_DISPLAY_TITLE(void) { return sTitle.c_str(); }
