/*
 * media_tools.h -- outside programs for the media tests (python3, ffmpeg
 * makes media, ffprobe reads what we write), run to the end with their
 * output captured; and the movie layer's fixture.
 */
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/movie.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "platform/movielib.h"
#include "support/support.h"

struct MEDIA_TOOL_RUN {
    int status = -1;   // the exit status; -1 when it did not start or end normally
    std::string out;   // its standard output
};

// Runs argv (argv[0] looked up on the PATH) with its error output into
// errFile (thrown away by default).
inline MEDIA_TOOL_RUN MEDIA_TOOL(const std::vector<std::string> &argv, const std::string &errFile = "/dev/null")
{
    MEDIA_TOOL_RUN r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    TEST_SPAWN_IO io;
    io.out = fds[1];
    io.errFile = errFile;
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

// Runs argv to its end, a failure of the test when it fails; its standard
// output into *out. The exit status.
inline int MEDIA_RUN(const std::vector<std::string> &argv, std::string *out = nullptr)
{
    const std::string errFile = TEST_TEMP_DIR("run") + "/err";
    const MEDIA_TOOL_RUN r = MEDIA_TOOL(argv, errFile);
    if (out) *out = r.out;
    if (r.status != 0) {
        const std::vector<uint8_t> e = TEST_READ_FILE(errFile);
        ADD_FAILURE() << argv[0] << " failed: " << std::string(e.begin(), e.end());
    }
    return r.status;
}

// ffmpeg with lavfi sources, quiet, overwriting.
inline int MEDIA_FFMPEG(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return MEDIA_RUN(args);
}

// Frame n of a movie file as ffmpeg decodes it, in 32-bit ARGB; n < 0:
// every frame, one after another.
inline std::vector<uint8_t> MEDIA_FFMPEG_FRAME(const std::string &file, int n)
{
    std::string out;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", file};
    if (n >= 0) argv.insert(argv.end(), {"-vf", "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1"});
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "argb", "-"});
    MEDIA_RUN(argv, &out);
    return std::vector<uint8_t>(out.begin(), out.end());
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

// The sound description of big-endian 16-bit PCM at 48 kHz, mono or stereo.
inline std::vector<uint8_t> MEDIA_TWOS_DESC(uint16_t channels = 2)
{
    MV_SOUND_DESC d{};
    d.format = MV_FOUR("twos");
    d.channels = channels;
    d.sampleSize = 16;
    d.sampleRate = 48000u << 16;
    d.bytesPerFrame = 2u * channels;
    d.labels = channels == 1 ? std::vector<uint32_t>{MV_CHANNEL_MONO} : std::vector<uint32_t>{MV_CHANNEL_LEFT, MV_CHANNEL_RIGHT};
    return MV_SOUND_DESC_MAKE(d);
}

// Writes a movie file at moviePath whose one stereo sound track refers to
// the first frames of the big-endian PCM file pcmFile (48 kHz).
inline void MEDIA_PCM_REF_MOVIE(const std::string &pcmFile, const std::string &moviePath, uint32_t frames)
{
    MV_DATA_REF ref;
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(pcmFile, moviePath, &ref), 0);
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(moviePath, &m), 0);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, 48000, &ref, &md), 0);
    EXPECT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 4, 1, MEDIA_TWOS_DESC(), frames, true, nullptr), 0);
    EXPECT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    MV_DISPOSE_MOVIE(m);
}
