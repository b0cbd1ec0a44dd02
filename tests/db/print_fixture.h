/*
 * print_fixture.h -- a fake "lp" first on PATH while it lives: it keeps a
 * copy of the document it is given and the document's path.
 */
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/support.h"

struct FakePrinter {
    std::string dir = TEST_TEMP_DIR("lp");
    std::string saved;

    FakePrinter()
    {
        const std::string script = "#!/bin/sh\necho \"$2\" > '" + dir + "/args'\ncat \"$2\" > '" + dir + "/printed'\n";
        TEST_WRITE_FILE(dir + "/lp", std::vector<uint8_t>(script.begin(), script.end()));
        chmod((dir + "/lp").c_str(), 0755);
        const char *old = getenv("PATH");
        saved = old ? old : "";
        setenv("PATH", (dir + ":" + saved).c_str(), 1);
    }
    ~FakePrinter() { setenv("PATH", saved.c_str(), 1); }

    // What was printed; empty when nothing came within 5 s.
    std::string printed() const
    {
        TEST_WAIT_UNTIL([&] { return !TEST_READ_FILE(dir + "/printed").empty(); }, 5);
        const std::vector<uint8_t> got = TEST_READ_FILE(dir + "/printed");
        return std::string(got.begin(), got.end());
    }
    // The path the print command was given.
    std::string path() const
    {
        const std::vector<uint8_t> a = TEST_READ_FILE(dir + "/args");
        std::string p(a.begin(), a.end());
        while (!p.empty() && p.back() == '\n') p.pop_back();
        return p;
    }
};
