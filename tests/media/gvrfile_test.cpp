// The stream storage module on real files: what it refuses before it can
// write, the MPEG-1 start found inside and across blocks, the 'mg42' codec
// data written first, and its close callback on disposal with and without
// a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async.h"
#include "core/engine_world.h"
#include "media/audmod_world.h"
#include "media/gvrfile.h"
#include "support/support.h"

namespace {

// Filled in by gvrfileClosed. The module is given its address as the refcon, so it has to outlive
// the instance; the fixture holds it as a member.
struct GvrfileClosed {
    int calls = 0;
    MST_TRANSCODER *inst = nullptr;
};
void gvrfileClosed(void *refcon, MST_TRANSCODER *inst)
{
    auto *c = static_cast<GvrfileClosed *>(refcon);
    c->calls++;
    c->inst = inst;
}

// Blocks and descriptions go straight into the input's hook here, not through the router, so a
// test sees the module's answer: 1 for taken, 4 for refused. File work finishes later, so
// readiness and closing are awaited with pump.
class StreamToFile : public EngineWorld, protected AudmodRig {
  protected:
    std::string dir;
    GvrfileClosed closed;
    // Tells TearDownAbove that a close callback is still to be waited for.
    bool madeFile = false;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        dir = TEST_TEMP_DIR("gvrfile");
        startModule(gMST_STREAM_TO_FILE);
    }
    void TearDownAbove() override
    {
        // Most tests have called finish themselves by now, so it runs a second time here.
        finish();
        // The instance lives until its file reports closed.
        if (madeFile) {
            EXPECT_TRUE(pump([&] { return closed.calls > 0; }));
        }
    }
    static bool pump(const std::function<bool()> &done) { return runUntil(done, 20); }
    uint32_t set(uint32_t code, void *data) { return MST_TRANSCODER_SET_PROPERTY(d.id, code, data); }
    // The input of that entry connected to the feed, the instance live.
    void live(int entry, const char *kind)
    {
        const GVR_SOCKET_SETUP s = gvrSetup("Feed2", kind);
        // Static because the socket keeps this address as its hook's context after live has
        // returned.
        static GvrTag tag{"feed2"};
        GVR_SOCKET *src = entry == MST_FILE_IN_RADI
                              ? feed
                              : GVR_SOCKET_REGISTER(0, GVR_DIR_OUTPUT, 2, &s, 0, gvrRecordingHook,
                                                    reinterpret_cast<uintptr_t>(&tag));
        connect(src, socket(entry));
        // The refcon is set before the callback, so that the callback has a GvrfileClosed to write
        // to from the moment it is installed.
        ASSERT_NE(instance(), nullptr);
        set(MST_FILE_P_REFCON, &closed);
        set(MST_FILE_P_ON_CLOSE, reinterpret_cast<void *>(gvrfileClosed));
    }
    // A block straight into the input's hook: its answer.
    uint32_t block(int entry, const std::vector<uint8_t> &b)
    {
        GVR_SOCKET *in = socket(entry);
        uint32_t size = uint32_t(b.size());
        return in->hook(GVR_SEL_DATA, &in->setup, 6, const_cast<uint8_t *>(b.data()), &size, nullptr, in->context,
                        nullptr, 0);
    }
    void describe(int entry, const DATA_DESCRIPTION &desc)
    {
        // The hook's answer is dropped; a description that was not taken shows in the blocks that
        // follow.
        GVR_SOCKET *in = socket(entry);
        uint32_t size = sizeof desc;
        in->hook(GVR_SEL_DESCRIPTION, &in->setup, 1, const_cast<DATA_DESCRIPTION *>(&desc), &size, nullptr,
                 in->context, nullptr, 0);
    }
    void makeFile(const std::string &name, uint32_t type)
    {
        set(MST_FILE_P_TYPE, &type);
        CP_FSSPEC s{};
        ASSERT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s));
        ASSERT_EQ(set(MST_FILE_P_SPEC, &s), 1u);
        // Reached only when the spec was accepted. After a failed ASSERT the flag stays false and
        // teardown does not wait for a close that may not come.
        madeFile = true;
    }
};

TEST_F(StreamToFile, RefusesUntilDescribedFiledAndEnabled)
{
    live(MST_FILE_IN_RADI, "radi");
    const std::vector<uint8_t> four = {1, 2, 3, 4};
    EXPECT_EQ(block(MST_FILE_IN_RADI, four), 4u) << "no description yet";
    describe(MST_FILE_IN_RADI, audmodDesc("Mic", 2, 16));
    EXPECT_EQ(block(MST_FILE_IN_RADI, four), 4u) << "no file yet";
    makeFile("take.aif", CP_FOURCC("AIFF"));
    // The condition sends the block again at each try. Refused tries write nothing and the first
    // accepted one ends the wait, so exactly four bytes go to the file.
    ASSERT_TRUE(pump([&] { return block(MST_FILE_IN_RADI, four) == 1; })) << "once the file is ready";
    EXPECT_EQ(block(MST_FILE_IN_RADI, {}), 4u) << "an empty block";
    uint8_t off = 0;
    set(MST_FILE_P_ENABLE, &off);
    EXPECT_EQ(block(MST_FILE_IN_RADI, four), 4u) << "writing is off";
    const MST_FILE_COUNTS n = MST_FILE_GET_COUNTS(instance());
    EXPECT_EQ(n.bytesWritten, 4u) << "only the one block accepted";
    // Five is the least possible: one without a description, one without a file, at least one
    // while waiting, the empty one and the one with writing off.
    EXPECT_GE(n.blocksReceived, 5u) << "every block is counted";
    ASSERT_TRUE(pump([&] { return MST_FILE_GET_COUNTS(instance()).writeEvents >= 1; }));
    finish();
    ASSERT_TRUE(pump([&] { return closed.calls == 1; }));
    const std::vector<uint8_t> aiff = TEST_READ_FILE(dir + "/take.aif");
    ASSERT_GE(aiff.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(aiff.end() - 4, aiff.end()), four) << "the sound data end the file";
}

// An MPEG-1 stream is written from its pack start code on, wherever it
// lies; the blocks before it are dropped.
TEST_F(StreamToFile, MpegOneStartsAtThePackStartCode)
{
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> blocks;
        std::vector<uint8_t> file;
    };
    // 110 bytes with the code at 100 to 103 leave six bytes of 0x55 behind it, so the file is ten
    // bytes long.
    std::vector<uint8_t> at100(110, 0x55);
    at100[100] = 0, at100[101] = 0, at100[102] = 1, at100[103] = 0xBA;
    const std::vector<uint8_t> tail(at100.begin() + 104, at100.end());
    std::vector<uint8_t> startAndTail = {0, 0, 1, 0xBA};
    startAndTail.insert(startAndTail.end(), tail.begin(), tail.end());
    // In the split case the two zeros ending the first block must still be written once the second
    // block completes the code, while 9, 9 are dropped. With three zeros only the last two belong
    // to the code. 0xB3 is a start code but not the pack's, so that file stays empty.
    const Case cases[] = {
        {"code at offset 100", {at100}, startAndTail},
        {"code split over two blocks", {{9, 9, 0, 0}, {1, 0xBA, 7, 8}, {6}}, {0, 0, 1, 0xBA, 7, 8, 6}},
        {"stuffing zeros before the code", {{0, 0, 0, 1, 0xBA}, {5}}, {0, 0, 1, 0xBA, 5}},
        {"no code: nothing", {{1, 2, 3}, {0, 0, 1, 0xB3}}, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round has its own instance and file, so the close count starts again at zero.
        closed = {};
        live(MST_FILE_IN_MPEG, "mpeg");
        DATA_DESCRIPTION desc{};
        desc.size = DD_SIZE;
        desc.dataType = CP_FOURCC("mpeg");
        desc.subType = CP_FOURCC("mg1m");
        describe(MST_FILE_IN_MPEG, desc);
        const std::string name = "s" + std::to_string(n++) + ".mpg";
        makeFile(name, CP_FOURCC("DATA"));
        // Any 0x47 lies before the code and never reaches the file, so the number of tries does
        // not matter. Dropped blocks are still answered with 1, as the ones below are.
        ASSERT_TRUE(pump([&] { return block(MST_FILE_IN_MPEG, {0x47}) == 1; })) << "the file became ready";
        // That probe byte went through the scanner as a non-zero byte.
        for (const auto &b : c.blocks) EXPECT_EQ(block(MST_FILE_IN_MPEG, b), 1u);
        finish();
        connected.clear();
        // The file is compared only after its close has been reported, when its contents are
        // final.
        ASSERT_TRUE(pump([&] { return closed.calls == 1; }));
        const std::string path = dir + "/" + name;
        EXPECT_EQ(TEST_READ_FILE(path), c.file);
        // The finished instance is gone, so d is filled from a new template for the next round's
        // live.
        ASSERT_NE(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_STREAM_TO_FILE, 0, 0, &d), 0u) << "a fresh template";
    }
    // Each round has waited for its own close, so teardown has none left to wait for.
    madeFile = false;
}

TEST_F(StreamToFile, MpegTwoWritesItsCodecDataFirst)
{
    live(MST_FILE_IN_MPEG, "mpeg");
    DATA_DESCRIPTION desc{};
    desc.size = DD_SIZE;
    desc.dataType = CP_FOURCC("mpeg");
    desc.subType = CP_FOURCC("mg42");
    desc.codecDataLength = 3;
    desc.codecData[0] = 0xC1, desc.codecData[1] = 0xC2, desc.codecData[2] = 0xC3;
    describe(MST_FILE_IN_MPEG, desc);
    makeFile("m2.mpg", CP_FOURCC("DATA"));
    // The probe here is real data. Only the accepted try is written, so 1, 2 appear once, right
    // after the three codec bytes.
    ASSERT_TRUE(pump([&] { return block(MST_FILE_IN_MPEG, {1, 2}) == 1; }));
    EXPECT_EQ(block(MST_FILE_IN_MPEG, {3}), 1u);
    finish();
    ASSERT_TRUE(pump([&] { return closed.calls == 1; }));
    EXPECT_EQ(TEST_READ_FILE(dir + "/m2.mpg"), (std::vector<uint8_t>{0xC1, 0xC2, 0xC3, 1, 2, 3}));
}

TEST_F(StreamToFile, DisposedWithoutAFileClosesAtOnce)
{
    live(MST_FILE_IN_CVID, "cvid");
    // Taken before finish, since the instance cannot be asked for afterwards. The pointer is only
    // compared, not followed.
    MST_TRANSCODER *inst = instance();
    finish();
    // Checked without pump: with no file there is nothing to wait for, and the callback must have
    // run before finish returned.
    EXPECT_EQ(closed.calls, 1) << "no file will ever report a close";
    EXPECT_EQ(closed.inst, inst);
}

}   // namespace
