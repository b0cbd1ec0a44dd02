// ffmpeg_feed.h -- moving test pictures for stream tests: ffmpeg's test
// source sent over UDP to a port chosen at run time, decoded by a second
// ffmpeg into raw RGB pictures of a fixed size, which a thread of the
// test collects. Both children end by their ids.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/loopback.h"

extern char **environ;

// A child process of the test, ended by its id.
struct FeedChild {
    pid_t pid = 0;
    int out = -1;
    void start(const std::vector<std::string> &argv, bool readOut)
    {
        int fds[2] = {-1, -1};
        if (readOut && pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (readOut) {
            posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
            posix_spawn_file_actions_addclose(&fa, fds[0]);
        }
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&fa);
        if (readOut) {
            close(fds[1]);
            out = fds[0];
        }
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        pid = 0;
        out = -1;
    }
};

// The pictures (width x height, RGB) as the decoding ffmpeg hands them.
struct FfmpegFeed {
    uint32_t width = 0, height = 0;
    FeedChild sender, decoder;
    std::mutex m;
    std::vector<std::vector<uint8_t>> frames;
    std::thread reader;
    std::atomic<bool> done{false};

    // 1 when both children run.
    bool start(uint32_t w, uint32_t h)
    {
        width = w;
        height = h;
        const std::string url = "udp://127.0.0.1:" + std::to_string(TEST_LOOPBACK_FREE_PORT(SOCK_DGRAM));
        decoder.start({"ffmpeg", "-v", "error", "-i", url, "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                       std::to_string(w) + "x" + std::to_string(h), "-"},
                      true);
        if (decoder.pid <= 0) return false;
        const int fd = decoder.out;
        reader = std::thread([this, fd] {
            std::vector<uint8_t> f(size_t(width) * height * 3);
            size_t have = 0;
            while (!done) {
                const ssize_t n = read(fd, f.data() + have, f.size() - have);
                if (n <= 0) break;
                have += size_t(n);
                if (have < f.size()) continue;
                std::lock_guard<std::mutex> hold(m);
                frames.push_back(f);
                have = 0;
            }
        });
        sender.start({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=rate=25", "-f", "mpegts", url},
                     false);
        return sender.pid > 0;
    }
    std::vector<std::vector<uint8_t>> take()
    {
        std::lock_guard<std::mutex> hold(m);
        return std::move(frames);
    }
    // The children end first: the reader's read then returns.
    void stop()
    {
        sender.stop();
        done = true;
        if (decoder.pid > 0) {
            kill(decoder.pid, SIGKILL);
            waitpid(decoder.pid, nullptr, 0);
            decoder.pid = 0;
        }
        if (reader.joinable()) reader.join();
        decoder.stop();
    }
    ~FfmpegFeed() { stop(); }
};
