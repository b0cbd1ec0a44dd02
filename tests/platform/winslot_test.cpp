/*
 * winslot_test.cpp -- the places of desktop windows on one display: the
 * lowest free number, held while the lock lives and free again with it or
 * with a process that held it; a lock folder others may enter is refused.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "support/support.h"

namespace {

struct WindowPlaces : testing::Test {
    void SetUp() override
    {
        for (Saved &v : saved) {
            const char *old = getenv(v.name);
            v.had = old != nullptr;
            if (v.had) v.value = old;
        }
        dir = TEST_TEMP_DIR("winplaces");
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        for (const Saved &v : saved) {
            if (v.had) setenv(v.name, v.value.c_str(), 1);
            else unsetenv(v.name);
        }
    }
    struct Saved {
        const char *name;
        bool had;
        std::string value;
    };
    Saved saved[2] = {{"XDG_RUNTIME_DIR", false, {}}, {"TMPDIR", false, {}}};
    std::string dir;
};

TEST_F(WindowPlaces, EachTakesTheLowestFreePlaceOfItsDisplay)
{
    int a = -1, b = -1, c = -1, other = -1;
    EXPECT_EQ(PLAT_DISPLAY_PLACE_TAKE(":7", &a), 0);
    EXPECT_EQ(PLAT_DISPLAY_PLACE_TAKE(":7", &b), 1);
    EXPECT_EQ(PLAT_DISPLAY_PLACE_TAKE(":7.0/../x", &other), 0) << "another display, a name kept to one file name";
    PLAT_DISPLAY_PLACE_FREE(&a);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(PLAT_DISPLAY_PLACE_TAKE(":7", &c), 0) << "the freed place again";
    PLAT_DISPLAY_PLACE_FREE(&c);

    // A process killed outright leaves its place free.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        int mine = -1;
        const char place = char('0' + PLAT_DISPLAY_PLACE_TAKE(":7", &mine));
        if (write(fds[1], &place, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(fds[0], &got, 1), 1);
    EXPECT_EQ(got, '0');
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(PLAT_DISPLAY_PLACE_TAKE(":7", &c), 0);
    PLAT_DISPLAY_PLACE_FREE(&b);
    PLAT_DISPLAY_PLACE_FREE(&c);
    PLAT_DISPLAY_PLACE_FREE(&other);
}

TEST_F(WindowPlaces, AFolderOthersMayEnterHoldsNoLocks)
{
    const std::string locks = dir + "/keld";
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    ASSERT_EQ(chmod(locks.c_str(), 0777), 0);
    setenv("TMPDIR", (dir + "/missing").c_str(), 1);   // nor a place in a folder that is not there
    int lock = 0;
    EXPECT_EQ(PLAT_DISPLAY_PLACE_TAKE(":7", &lock), -1);
    EXPECT_EQ(lock, -1);
}

}  // namespace
