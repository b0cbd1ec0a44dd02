// flx_sim.h -- a cassette robot simulated from the protocol's frames at
// the far end of an fd (a pty's master or an accepted socket): it checks
// and records every frame and answers as the robot would, at once, as the
// driver idles. For the driver's tests and the cassette library's.
#pragma once
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comm/pypeer.h"
#include "devices/flx.h"
#include "support/pty.h"

namespace flx_test {
constexpr const char *kPoll = "0061ba80";
constexpr uint8_t kUnit = 1;
// Controller status, its status byte valid: the door open or closed.
constexpr const char *kDoorOpen = "017100010001";
constexpr const char *kDoorClosed = "017100010000";

// A robot at the far end of an fd: frames are checked, recorded as the hex
// of their DATA (polls apart) and answered as the robot would.
struct FlexiSim {
    int fd = -1;
    std::string pending;
    std::vector<std::string> heard;    // DATA of every frame but the polls
    std::vector<std::string> raw;      // every frame's bytes, hex
    std::map<uint16_t, std::string> bins;   // occupied bins and their labels
    bool ack = true;
    int refuse = 0;    // frames still to refuse with 05

    static std::string frame(const std::string &dataHex, int checksumError = 0)
    {
        const std::string data = TEST_UNHEX(dataHex);
        std::string f;
        f += char(2);
        f += char(data.size() + 2);
        f += char(1);
        f += char(kUnit);
        f += data;
        uint8_t sum = 0;
        for (size_t i = 1; i < f.size(); i++) sum = uint8_t(sum + uint8_t(f[i]));
        f += char(uint8_t(-sum + checksumError));
        return f;
    }
    int inbox = -1;   // on a pty, its slave: the driver's end, where put() sees its bytes arrive
    void put(const std::string &bytes)
    {
        int before = 0;
        if (inbox >= 0) ioctl(inbox, FIONREAD, &before);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        if (inbox >= 0) {
            ASSERT_TRUE(TEST_PTY_QUEUED(inbox, before + int(bytes.size())));
        }
    }
    void say(const std::string &dataHex) { put(frame(dataHex)); }
    static std::string hex4(uint16_t v)
    {
        char b[8];
        snprintf(b, sizeof b, "%04x", v);
        return b;
    }
    void binReport(uint16_t bin)
    {
        const auto it = bins.find(bin);
        if (it == bins.end()) return say("017200" + hex4(bin) + "0100");
        std::string label = it->second;
        label.resize(FLX_LABEL_LENGTH, ' ');
        say("017200" + hex4(bin) + "0982" + "07" + TEST_HEX(label));
    }
    void answer(const std::string &data)
    {
        if (data == kPoll) return say("007100");
        if (refuse) {
            refuse--;
            return put("\x05");
        }
        const std::string cmd = data.substr(2, 2);
        if (cmd[0] == '6') {
            if (data.substr(0, 4) == "0162") binReport(uint16_t(std::stoi(data.substr(6, 4), nullptr, 16)));
            return;
        }
        if (!ack) return;
        put("\x04");
        if (data.substr(0, 4) == "011d") say("017f");
    }
    void serve()
    {
        char b[4096];
        for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) pending.append(b, size_t(n));
        while (pending.size() >= 2 && pending[0] == 2 && pending.size() >= size_t(uint8_t(pending[1])) + 3) {
            const size_t len = uint8_t(pending[1]);
            const std::string f = pending.substr(0, len + 3);
            pending.erase(0, len + 3);
            uint8_t sum = 0;
            for (size_t i = 1; i < f.size(); i++) sum = uint8_t(sum + uint8_t(f[i]));
            EXPECT_EQ(sum, 0) << TEST_HEX(f);
            raw.push_back(TEST_HEX(f));
            const std::string data = TEST_HEX(f.substr(4, len - 2));
            if (data != kPoll) heard.push_back(data);
            answer(data);
        }
        if (!pending.empty() && pending[0] != 2) pending.erase(0, 1);
    }
    std::string take()
    {
        std::string s;
        for (const std::string &h : heard) s += (s.empty() ? "" : " ") + h;
        heard.clear();
        return s;
    }
};

}  // namespace flx_test
