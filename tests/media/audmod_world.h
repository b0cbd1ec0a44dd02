// audmod_world.h -- the audio stream module tests' shared pieces: a raw
// audio description, a module's waiting template registered alone, its
// sockets, a source feeding it and sinks catching what it sends, and the
// tear-down that disposes of every instance a test started.
#pragma once
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "media/datadesc.h"
#include "media/gvr_world.h"

inline DATA_DESCRIPTION audmodDesc(const char *name, uint16_t channels, uint16_t bits,
                                   uint32_t compression = CP_FOURCC("twos"), uint32_t rate = 48000,
                                   uint32_t blockFrames = 0)
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    STR_C2P(name, d.name);
    d.dataType = CP_FOURCC("radi");
    d.channels = channels;
    d.sampleBits = bits;
    d.sampleSize = uint32_t(bits / 8) * channels;
    d.soundCompression = compression;
    d.sampleRate = rate << 16;
    d.audioFramesPerSample = blockFrames;
    d.audioBytesPerSample = blockFrames * channels * bits / 8;
    return d;
}

// 16-bit samples as bytes, big-endian unless little.
inline std::vector<uint8_t> vuSamples16(std::initializer_list<int16_t> v, bool little = false)
{
    std::vector<uint8_t> b;
    for (int16_t s : v) {
        const auto u = uint16_t(s);
        if (little) b.insert(b.end(), {uint8_t(u), uint8_t(u >> 8)});
        else b.insert(b.end(), {uint8_t(u >> 8), uint8_t(u)});
    }
    return b;
}

// What a sink heard: descriptions and blocks in order.
struct AudmodSink {
    std::vector<DATA_DESCRIPTION> descriptions;
    std::vector<std::vector<uint8_t>> blocks;
    GVR_SOCKET *socket = nullptr;
    std::vector<uint8_t> joined() const
    {
        std::vector<uint8_t> all;
        for (const auto &b : blocks) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

inline uint32_t audmodSinkHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                               uintptr_t context, uint8_t *, uint32_t)
{
    auto *s = reinterpret_cast<AudmodSink *>(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        DATA_DESCRIPTION d;
        std::memcpy(&d, data, sizeof d);
        s->descriptions.push_back(d);
    } else if (selector == GVR_SEL_DATA) {
        const auto *b = static_cast<const uint8_t *>(data);
        s->blocks.emplace_back(b, b + *size);
    }
    return 1;
}

// A module under test and the sockets around it.
struct AudmodRig {
    GvrTag feedTag{"feed"};
    GVR_SOCKET *feed = nullptr;
    MST_DESCRIPTION d{};
    std::vector<uint32_t> connected;   // destinations' serials

    // The module's template, registered alone, and a raw audio source.
    void startModule(const MST_MODULE_DESC &m)
    {
        ASSERT_EQ(MST_INIT(), 1);
        const uint32_t id = MST_REGISTER_TRANSCODER(m.proc, 0);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(MST_TRANSCODER_FIND_BY_KIND(m.kind, 0, 0, &d), id);
        feed = gvrOutput(&feedTag, "Feed");
        ASSERT_NE(feed, nullptr);
    }
    GVR_SOCKET *socket(int entry) const { return _GVR_SOCKET_FROM_SERIAL(d.sockets[entry].socket); }
    MST_TRANSCODER *instance() const { return reinterpret_cast<MST_TRANSCODER *>(socket(0)->context); }
    void connect(GVR_SOCKET *source, GVR_SOCKET *dest)
    {
        ASSERT_EQ(GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, source, dest), 1);
        connected.push_back(dest->serial);
    }
    void sink(AudmodSink *s, int entry, const char *name)
    {
        const GVR_SOCKET_SETUP setup = gvrSetup(name, "radi");
        s->socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(s));
        ASSERT_NE(s->socket, nullptr);
        connect(socket(entry), s->socket);
    }
    void push(const void *data, uint32_t size)
    {
        ASSERT_EQ(GVR_SOCKET_PUSH_DATA(feed, data, size, 6, nullptr), 1u);
        _GVR_IDLE(0);
    }
    // Clears every crosspoint the test set; the idle disposes of the instances.
    void finish()
    {
        for (uint32_t serial : connected)
            if (GVR_SOCKET *s = _GVR_SOCKET_FROM_SERIAL(serial)) GVR_ROUTER_SET_CROSS_BY_SOCKETS(0, nullptr, s);
        for (int i = 0; i < 4; i++) _MST_IDLE_TASKS(0);
        _GVR_IDLE(0);
    }
};

class AudmodWorld : public ::testing::Test, protected AudmodRig {
  protected:
    void TearDown() override { finish(); }
};
