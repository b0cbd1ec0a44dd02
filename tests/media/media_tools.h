/*
 * media_tools.h -- outside programs for the media tests (python3, ffmpeg,
 * ffprobe): run to the end with their output captured.
 */
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/support.h"

struct MEDIA_TOOL_RUN {
    int status = -1;   // the exit status; -1 when it did not start or end normally
    std::string out;   // its standard output
};

// Runs argv (argv[0] looked up on the PATH) with its error output thrown away.
inline MEDIA_TOOL_RUN MEDIA_TOOL(const std::vector<std::string> &argv)
{
    MEDIA_TOOL_RUN r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    TEST_SPAWN_IO io;
    io.out = fds[1];
    io.errFile = "/dev/null";
    const int pid = TEST_SPAWN(argv, io);
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r;
}

// Whether a program is on the PATH and runs (asked for its version).
inline bool MEDIA_TOOL_PRESENT(const char *program, const char *versionFlag)
{
    return MEDIA_TOOL({program, versionFlag}).status == 0;
}
