// The sound layer's tests write and delete its "Sound System" preferences:
// each test gets a preferences folder of its own, so tests running at the
// same time in other processes never meet its file.
#pragma once
#include <cstdlib>
#include <string>

#include "support/support.h"

struct SmPrefsHome {
    std::string saved;
    bool had = false;
    void enter()
    {
        const char *old = getenv("XDG_CONFIG_HOME");
        had = old != nullptr;
        if (had) saved = old;
        setenv("XDG_CONFIG_HOME", TEST_TEMP_DIR("smprefs").c_str(), 1);
    }
    void leave()
    {
        if (had) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
};
