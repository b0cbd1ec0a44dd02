// media_tools.h -- the outside programs the movie tests check against
// (ffmpeg makes media, ffprobe reads what we write), and a movie fixture.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/mvfile.h"
#include "platform/movielib.h"
#include "support/support.h"

// Runs argv to its end; its standard output into *out. The exit status.
inline int MEDIA_RUN(const std::vector<std::string> &argv, std::string *out = nullptr)
{
    const std::string dir = TEST_TEMP_DIR("run");
    const std::string file = dir + "/out", errFile = dir + "/err";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    TEST_SPAWN_IO io;
    io.out = fd;
    io.errFile = errFile;
    const int pid = TEST_SPAWN(argv, io);
    close(fd);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    const std::vector<uint8_t> b = TEST_READ_FILE(file);
    if (out) out->assign(b.begin(), b.end());
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rc != 0) {
        const std::vector<uint8_t> e = TEST_READ_FILE(errFile);
        ADD_FAILURE() << argv[0] << " failed: " << std::string(e.begin(), e.end());
    }
    return rc;
}

// ffmpeg with lavfi sources, quiet, overwriting.
inline int MEDIA_FFMPEG(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return MEDIA_RUN(args);
}

// ffprobe's streams as "index.key" -> value (flat output, quotes gone).
inline std::map<std::string, std::string> MEDIA_PROBE(const std::string &file, std::vector<std::string> extra = {})
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-show_streams", "-of", "flat", file});
    std::string out;
    std::map<std::string, std::string> m;
    if (MEDIA_RUN(argv, &out) != 0) return m;
    size_t at = 0;
    while (at < out.size()) {
        size_t e = out.find('\n', at);
        if (e == std::string::npos) e = out.size();
        const std::string line = out.substr(at, e - at);
        at = e + 1;
        const std::string pre = "streams.stream.";
        const size_t eq = line.find('=');
        if (line.rfind(pre, 0) != 0 || eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        m[line.substr(pre.size(), eq - pre.size())] = v;
    }
    return m;
}

// The layer entered for each test and left after it.
class MediaMovie : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(MV_ENTER_MOVIES(), 0); }
    void TearDown() override
    {
        for (MV_MOVIE m : movies) MV_DISPOSE_MOVIE(m);
        MV_EXIT_MOVIES();
    }
    MV_MOVIE keep(MV_MOVIE m)
    {
        if (m) movies.push_back(m);
        return m;
    }
    std::vector<MV_MOVIE> movies;
};
