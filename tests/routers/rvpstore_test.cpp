/*
 * rvpstore_test.cpp -- the stored form of value-point track sets: the
 * exact bytes of an empty set, a two-track 'levl' file as python's struct
 * reads it from the chunk table, the other byte order, the track order
 * reversed by a load, streams refused whole (wrong sizes, cut short, a
 * count that would wrap) with the tracks read before the fault kept, the
 * round trip through a timeline's value-point field, and the file workers:
 * the busy set, their messages, a missing file and a save cut short by a
 * file-size limit that leaves the old file whole.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "content/content_world.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "keld_paths.h"
#include "routers/rvp_world.h"

namespace {

constexpr uint32_t kGain = 0x41313031, kPan = kGain + 100;   // 'A101' and its pan track

std::vector<uint8_t> bytesOf(const void *block)
{
    const auto *p = static_cast<const uint8_t *>(block);
    return std::vector<uint8_t>(p, p + MEM_GET_SIZE_PTR(block));
}

// The stream of a set in memory, or empty when it could not be saved.
std::vector<uint8_t> saved(uint32_t set)
{
    void *block = nullptr;
    if (!RVP_SAVE(set, RVP_KIND_MEMORY, &block, 0)) return {};
    std::vector<uint8_t> out = bytesOf(block);
    MEM_DISPOSE_PTR(&block);
    return out;
}

// Loads bytes as a memory block of exactly their length, so that a read
// past it is a fault of its own.
int32_t loadBytes(uint32_t set, const std::vector<uint8_t> &bytes)
{
    void *block = MEM_COPY_MEM(bytes.data(), uint32_t(bytes.size()), MEM_F_ALLOC);
    const int32_t rc = RVP_LOAD(set, RVP_KIND_MEMORY, block, 0);
    MEM_DISPOSE_PTR(&block);
    return rc;
}

// The track ids a stream holds, in stored order (heads only).
std::vector<uint32_t> storedIds(const std::vector<uint8_t> &s)
{
    std::vector<uint32_t> ids;
    for (size_t at = 0; at + 12 <= s.size();) {
        const uint32_t tag = CORE_GET_BE32(&s[at]), size = CORE_GET_BE32(&s[at + 4]);
        if (tag == RVP_TAG_ID) ids.push_back(CORE_GET_BE32(&s[at + 12]));
        at += 12 + size;
    }
    return ids;
}

struct RvpStore : ::testing::Test {
    uint32_t set = 0;
    std::string dir;
    void SetUp() override
    {
        dir = TEST_TEMP_DIR("rvp");
        set = RVP_NEW(0, RVP_WORLD_HOOK, 0);
        ASSERT_NE(set, 0u);
    }
    CP_FSSPEC spec(const std::string &name)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s));
        return s;
    }
    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // A gain track of three points and a pan track of two, the pan newest.
    void twoTracks(uint32_t s)
    {
        const RVP_TRACK_PROPERTIES gain = {-100.5f, 200, 1, 2, 3, {0xAB, 0xCD}};
        RVP_WORLD_TRACK(s, kGain, {{0, 100}, {50, 12.25f}, {4000000000u, 0.5f}}, gain);
        RVP_WORLD_TRACK(s, kPan, {{0, 100}, {25, 200}});
    }
};

TEST_F(RvpStore, ASetWithoutTracksIsTwoChunksAndLoadsEmpty)
{
    const std::vector<uint8_t> want = {'R', 'V', 'P', 'v', 0, 0, 0, 2, 0, 0, 0, 1, 0, 1,
                                       'R', 'V', 'P', 'c', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0};
    gRvpHeard.clear();
    const std::vector<uint8_t> got = saved(set);
    EXPECT_EQ(got, want);
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_SAVED, 0, 0}}));
    void *block = MEM_COPY_MEM(want.data(), uint32_t(want.size()), MEM_F_ALLOC);
    gRvpHeard.clear();
    const uint32_t loaded = RVP_OPEN(RVP_KIND_MEMORY, block, 0, RVP_WORLD_HOOK, 0, 0);
    MEM_DISPOSE_PTR(&block);
    ASSERT_NE(loaded, 0u);
    EXPECT_EQ(RVP_TRACK_GET_NEXT(loaded, 0), 0u);
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{loaded, RVP_MSG_OPENED, 0, 0}}));
    EXPECT_EQ(RVP_SAVE(set, 2, &block, 0), 0) << "no such kind";
    EXPECT_EQ(RVP_LOAD(set, 2, want.data(), 0), 0);
}

// The engine's 'levl' file as a reader written from the chunk table alone
// decodes it; the head counts follow the writer's one record.
TEST_F(RvpStore, ATwoTrackFileReadsAsTheChunkTableSays)
{
    twoTracks(set);
    CP_FSSPEC file = spec("gain.lvl");
    gRvpHeard.clear();
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_FILE, &file, 0), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_SAVED, 0, 0}}));
    EXPECT_EQ(files(), (std::vector<std::string>{"gain.lvl"})) << "nothing left beside it";
    EXPECT_EQ(memcmp(&_RVP_SET_ANY(set)->file, &file, sizeof file), 0) << "the set keeps its file";
    const std::vector<uint8_t> bytes = TEST_READ_FILE(dir + "/gain.lvl");
    EXPECT_EQ(bytes, saved(set)) << "file and memory forms are the same stream";
    CP_FSSPEC s = file;
    FT_FINFO info{};
    ASSERT_EQ(FT_GET_FINFO(&s, nullptr, nullptr, &info, nullptr, nullptr), 1);
    EXPECT_EQ(info.fdType, RVP_FILE_TYPE);
    EXPECT_EQ(info.fdCreator, RVP_FILE_CREATOR);

    const std::string out = TEST_TEMP_DIR("rvppy") + "/decoded.txt";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TEST_SPAWN_IO io;
    io.out = fd;
    const int pid = TEST_SPAWN({"python3", KELD_SOURCE_DIR "/tests/routers/rvp_levl.py", dir + "/gain.lvl"}, io);
    close(fd);
    int status = -1;
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    const std::vector<uint8_t> text = TEST_READ_FILE(out);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "RVPv 1 1\n"
              "RVPc 1 2\n"
              "RVPi 1 " + std::to_string(kPan) + "\n"
              "RVPp 1 0.0 200.0 0 0 0 0000\n"
              "RVPa 2 0:100.0 25:200.0\n"
              "RVPi 2 " + std::to_string(kGain) + "\n"
              "RVPp 2 -100.5 200.0 1 2 3 abcd\n"
              "RVPa 3 0:100.0 50:12.25 4000000000:0.5\n"
              "end 0\n");
}

TEST_F(RvpStore, AStreamOfTheOtherByteOrderLoadsIntact)
{
    // Heads big-endian, every data field little-endian: version 1 reads 0x0100.
    std::vector<uint8_t> s;
    const auto head = [&](const char *tag, uint32_t size, uint32_t count) {
        s.insert(s.end(), tag, tag + 4);
        for (uint32_t v : {size, count})
            for (int shift = 24; shift >= 0; shift -= 8) s.push_back(uint8_t(v >> shift));
    };
    const auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) s.push_back(uint8_t(v >> (8 * i)));
    };
    const auto lef = [&](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        le(u, 4);
    };
    head("RVPv", 2, 1), le(1, 2);
    head("RVPc", 2, 1), le(1, 2);
    head("RVPi", 4, 1), le(0x01020304, 4);
    head("RVPp", 16, 1), lef(-1.5f), lef(300), le(0x0102, 2), le(0x0304, 2), le(0x0506, 2), s.push_back(9), s.push_back(8);
    head("RVPa", 16, 2), le(0x00010002, 4), lef(0.25f), le(0x00020003, 4), lef(-7.5f);
    ASSERT_EQ(loadBytes(set, s), 1) << TEST_FILED_MESSAGES();
    EXPECT_EQ(RVP_WORLD_ATOMS(set, 0x01020304), (std::vector<RVP_ATOM>{{0x00010002, 0.25f}, {0x00020003, -7.5f}}));
    RVP_TRACK_PROPERTIES p{};
    ASSERT_EQ(RVP_TRACK_GET_PROPERTY(set, 0x01020304, RVP_TP_PROPERTIES, &p), 1);
    const RVP_TRACK_PROPERTIES want = {-1.5f, 300, 0x0102, 0x0304, 0x0506, {9, 8}};
    EXPECT_EQ(memcmp(&p, &want, sizeof p), 0);
    // Written again: big-endian, version 1.
    const std::vector<uint8_t> again = saved(set);
    ASSERT_GE(again.size(), 14u);
    EXPECT_EQ(CORE_GET_BE16(&again[12]), 1);
}

TEST_F(RvpStore, SaveLoadSaveReversesTheTrackOrder)
{
    for (uint32_t id : {1u, 2u, 3u}) RVP_WORLD_TRACK(set, id, {{0, float(id)}, {id * 10, 50}});
    const std::vector<uint8_t> first = saved(set);
    EXPECT_EQ(storedIds(first), (std::vector<uint32_t>{3, 2, 1}));
    gRvpHeard.clear();
    ASSERT_EQ(loadBytes(set, first), 1);
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(set), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_TRACK_REMOVED, 3, 0},
                                                 {set, RVP_MSG_TRACK_REMOVED, 2, 0},
                                                 {set, RVP_MSG_TRACK_REMOVED, 1, 0},
                                                 {set, RVP_MSG_TRACK_ADDED, 3, 0},
                                                 {set, RVP_MSG_TRACK_ADDED, 2, 0},
                                                 {set, RVP_MSG_TRACK_ADDED, 1, 0},
                                                 {set, RVP_MSG_OPENED, 0, 0}}));
    for (uint32_t id : {1u, 2u, 3u})
        EXPECT_EQ(RVP_WORLD_ATOMS(set, id), (std::vector<RVP_ATOM>{{0, float(id)}, {id * 10, 50}}));
    EXPECT_EQ(storedIds(saved(set)), (std::vector<uint32_t>{1, 2, 3}));
}

// Each row a way the bytes can be wrong; every one ends the load as a
// failure (message 1), never a read past the block.
TEST_F(RvpStore, DamagedStreamsAreRefused)
{
    twoTracks(set);
    const std::vector<uint8_t> good = saved(set);
    ASSERT_EQ(good.size(), 28u + 6 * 12 + 4 + 16 + 16 + 4 + 16 + 24);
    const size_t firstAtoms = 28 + 12 + 4 + 12 + 16;   // the pan track's "RVPa" head
    const size_t lastAtoms = good.size() - 12 - 24;     // the gain track's, the last chunk
    const auto with = [&](std::initializer_list<std::pair<size_t, uint32_t>> words) {
        std::vector<uint8_t> s = good;
        for (const auto &[at, word] : words) CORE_PUT_BE32(&s[at], word);
        return s;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"starts with RVPc", std::vector<uint8_t>(good.begin() + 14, good.end())},
        {"RVPv of 4 bytes", with({{4, 4}})},
        {"RVPi of 8 bytes", with({{28 + 4, 8}})},
        {"an unknown tag for RVPp", with({{28 + 16, CP_FOURCC("RVPx")}})},
        {"RVPa not 8 x count", with({{firstAtoms + 4, 8}})},
        {"RVPa longer than the block", with({{lastAtoms + 4, 32}, {lastAtoms + 8, 4}})},
        {"a count of 2^29: 8 x count wraps to 0", with({{firstAtoms + 4, 0}, {firstAtoms + 8, 0x20000000}})},
        {"a count just below 2^29 in a short block", with({{firstAtoms + 4, 0xFFFFFFF8}, {firstAtoms + 8, 0x1FFFFFFF}})},
        {"a size that would wrap the offset", with({{4, 0xFFFFFFF4}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gRvpHeard.clear();
        EXPECT_EQ(loadBytes(set, c.bytes), 0);
        EXPECT_EQ(RVP_WORLD_HEARD(RVP_MSG_LOAD_FAILED), 1u);
        EXPECT_EQ(RVP_WORLD_HEARD(RVP_MSG_OPENED), 0u);
        EXPECT_NE(TEST_FILED_MESSAGES().find("Value points not loaded"), std::string::npos);
    }
    // Cut short anywhere: refused, and a block of exactly that length is
    // never read past (the sanitizer would say so).
    for (size_t n = 1; n < good.size(); n++) {
        SCOPED_TRACE(n);
        ASSERT_EQ(loadBytes(set, std::vector<uint8_t>(good.begin(), good.begin() + long(n))), 0);
    }
    TEST_FILED_MESSAGES();
    // Cut inside the second track's atoms: the first whole, the second as
    // added (one point at 0), newest first.
    ASSERT_EQ(loadBytes(set, std::vector<uint8_t>(good.begin(), good.end() - 3)), 0);
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(set), (std::vector<uint32_t>{kGain, kPan}));
    EXPECT_EQ(RVP_WORLD_ATOMS(set, kPan), (std::vector<RVP_ATOM>{{0, 100}, {25, 200}}));
    EXPECT_EQ(RVP_WORLD_ATOMS(set, kGain), (std::vector<RVP_ATOM>{{0, 0}}));
    TEST_FILED_MESSAGES();
}

// A timeline keeps its set in its 16384-byte 'DATS' field, zero-padded;
// the reader stops after the counted tracks.
struct RvpTimeline : ContentWorld {};

TEST_F(RvpTimeline, ASavedSetRoundTripsThroughTheTimelinesField)
{
    addTimeline(0x7100);
    const uint32_t tl = openLoaded(0x7100);
    const uint32_t set = RVP_NEW(0, nullptr, 0);
    RVP_WORLD_TRACK(set, kGain, {{0, 100}, {40, 20}, {90, 150}});
    RVP_WORLD_TRACK(set, kPan, {{0, 100}});
    void *block = nullptr;
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_MEMORY, &block, 0), 1);
    uint8_t tooLarge = 9;
    ASSERT_EQ(KELD_COM_TL_RVP_DATA_SET(tl, block, MEM_GET_SIZE_PTR(block), &tooLarge), 1);
    EXPECT_EQ(tooLarge, 0);
    pump();
    const std::vector<uint8_t> stream = bytesOf(block);
    MEM_DISPOSE_PTR(&block);
    uint8_t *field = nullptr;
    ASSERT_EQ(KELD_COM_TL_RVP_DATA_GET(tl, &field), 1);
    ASSERT_EQ(MEM_GET_SIZE_PTR(field), KELD_COM_TL_DATS_MAX);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), field));
    const uint32_t back = RVP_OPEN(RVP_KIND_MEMORY, field, 0, nullptr, 0, 0);
    MEM_DISPOSE_PTR(&field);
    ASSERT_NE(back, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(back), (std::vector<uint32_t>{kGain, kPan}));
    EXPECT_EQ(RVP_WORLD_ATOMS(back, kGain), (std::vector<RVP_ATOM>{{0, 100}, {40, 20}, {90, 150}}));

    // Whatever follows the stream in the field is never looked at.
    std::vector<uint8_t> raw(KELD_COM_TL_DATS_MAX, 0xEE);
    std::copy(stream.begin(), stream.end(), raw.begin());
    change(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, 0x7100, KELD_COM_F_DATS, raw.data(), uint32_t(raw.size()));
    pump();
    ASSERT_EQ(KELD_COM_TL_RVP_DATA_GET(tl, &field), 1);
    EXPECT_EQ(field[KELD_COM_TL_DATS_MAX - 1], 0xEE);
    EXPECT_EQ(RVP_LOAD(back, RVP_KIND_MEMORY, field, 0), 1) << TEST_FILED_MESSAGES();
    MEM_DISPOSE_PTR(&field);
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(back), (std::vector<uint32_t>{kGain, kPan}));

    // A set longer than the field is refused as too large.
    std::vector<RVP_ATOM> many;
    for (uint32_t f = 0; f < 3000; f++) many.push_back({f, 1});
    ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, kGain, many.data(), uint32_t(many.size())), 1);
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_MEMORY, &block, 0), 1);
    EXPECT_EQ(KELD_COM_TL_RVP_DATA_SET(tl, block, MEM_GET_SIZE_PTR(block), &tooLarge), 0);
    EXPECT_EQ(tooLarge, 1);
    MEM_DISPOSE_PTR(&block);
    TEST_FILED_MESSAGES();
}

/* ---- the file workers ------------------------------------------------------------ */

TEST_F(RvpStore, WhileAWorkerHasTheSetEveryCallFails)
{
    twoTracks(set);
    CP_FSSPEC file = spec("async.lvl");
    gRvpHeard.clear();
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_FILE, &file, 1), 1);
    // Busy until the completion runs on this thread, however fast the worker.
    float v = 0;
    uint32_t u = 0;
    const RVP_TRACK_PROPERTIES p = RVP_WORLD_PROPS();
    RVP_TRACK_EDIT_DATA *data = nullptr;
    void *block = nullptr;
    EXPECT_EQ(RVP_TRACK_GET_VAL(set, kGain, 0, &v), 0);
    EXPECT_EQ(RVP_TRACK_SET_VAL(set, kGain, 0, 1), 0);
    EXPECT_EQ(RVP_TRACK_ADD(set, 5, &p, 0), 0);
    EXPECT_EQ(RVP_TRACK_REMOVE(set, kGain), 0);
    EXPECT_EQ(RVP_TRACK_GET_NEXT(set, 0), 0u);
    EXPECT_EQ(RVP_TRACK_EDIT(set, kGain, RVP_EDIT_COPY, 0, 5, 0, &data, 0), 0);
    EXPECT_EQ(RVP_GET_PROPERTY(set, RVP_SP_STATE, &u), 0);
    EXPECT_EQ(RVP_SAVE(set, RVP_KIND_MEMORY, &block, 0), 0);
    EXPECT_EQ(RVP_LOAD(set, RVP_KIND_FILE, &file, 0), 0);
    EXPECT_EQ(RVP_CLOSE(set), 0);
    EXPECT_TRUE(gRvpHeard.empty());
    ASSERT_TRUE(RVP_WORLD_RUN_UNTIL([] { return RVP_WORLD_HEARD(RVP_MSG_SAVED) == 1; }));
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_SAVED, 0, 0}}));
    EXPECT_EQ(RVP_TRACK_GET_VAL(set, kGain, 50, &v), 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/async.lvl"), saved(set));
    EXPECT_EQ(files(), (std::vector<std::string>{"async.lvl"}));

    // Opened on a worker: busy, then its tracks and message 0.
    gRvpHeard.clear();
    const uint32_t opened = RVP_OPEN(RVP_KIND_FILE, &file, 1, RVP_WORLD_HOOK, 0, 0);
    ASSERT_NE(opened, 0u);
    EXPECT_EQ(RVP_TRACK_GET_NEXT(opened, 0), 0u);
    ASSERT_TRUE(RVP_WORLD_RUN_UNTIL([] { return RVP_WORLD_HEARD(RVP_MSG_OPENED) == 1; }));
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{opened, RVP_MSG_TRACK_ADDED, kPan, 0},
                                                 {opened, RVP_MSG_TRACK_ADDED, kGain, 0},
                                                 {opened, RVP_MSG_OPENED, 0, 0}}));
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(opened), (std::vector<uint32_t>{kGain, kPan}));
    EXPECT_EQ(RVP_WORLD_ATOMS(opened, kGain), RVP_WORLD_ATOMS(set, kGain));
}

TEST_F(RvpStore, AMissingFileFailsTheLoadAndClosesTheSet)
{
    const CP_FSSPEC missing = spec("missing.lvl");
    gRvpHeard.clear();
    const uint32_t id = RVP_OPEN(RVP_KIND_FILE, &missing, 1, RVP_WORLD_HOOK, 0, 0);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(RVP_WORLD_RUN_UNTIL([] { return RVP_WORLD_HEARD(RVP_MSG_CLOSING) == 1; }));
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{id, RVP_MSG_LOAD_FAILED, 0, 0}, {id, RVP_MSG_CLOSING, 0, 0}}));
    EXPECT_EQ(_RVP_SET_ANY(id), nullptr);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[" + std::to_string(RVP_RESULT_READ_FAILED) + "]"), std::string::npos) << filed;
    // At once: closed before the call returns.
    gRvpHeard.clear();
    EXPECT_EQ(RVP_OPEN(RVP_KIND_FILE, &missing, 0, RVP_WORLD_HOOK, 0, 0), 0u);
    ASSERT_EQ(gRvpHeard.size(), 2u);
    EXPECT_EQ(gRvpHeard[0].message, uint32_t(RVP_MSG_LOAD_FAILED));
    EXPECT_EQ(gRvpHeard[1].message, uint32_t(RVP_MSG_CLOSING));
    EXPECT_EQ(RVP_OPEN(RVP_KIND_FILE, nullptr, 0, RVP_WORLD_HOOK, 0, 0), 0u);
    TEST_FILED_MESSAGES();
}

// The process may not write files longer than a limit while the worker
// saves: its write fails part way, and the old file stays whole.
TEST_F(RvpStore, ASaveCutShortLeavesTheOldFileWhole)
{
    RVP_WORLD_TRACK(set, kGain, {{0, 100}, {10, 50}});
    CP_FSSPEC file = spec("level.lvl");
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_FILE, &file, 0), 1);
    const std::vector<uint8_t> old = TEST_READ_FILE(dir + "/level.lvl");
    ASSERT_FALSE(old.empty());

    std::vector<RVP_ATOM> many;
    for (uint32_t f = 0; f < 20000; f++) many.push_back({f, float(f % 200)});
    ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, kGain, many.data(), uint32_t(many.size())), 1);
    gRvpHeard.clear();
    struct Limit {
        rlimit before{};
        void (*signalBefore)(int) = nullptr;
        Limit()
        {
            getrlimit(RLIMIT_FSIZE, &before);
            signalBefore = signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead
            rlimit small = before;
            small.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &before);
            signal(SIGXFSZ, signalBefore);
        }
    };
    {
        Limit limit;
        ASSERT_EQ(RVP_SAVE(set, RVP_KIND_FILE, &file, 1), 1);
        ASSERT_TRUE(RVP_WORLD_RUN_UNTIL([] { return !gRvpHeard.empty(); }));
    }
    EXPECT_EQ(gRvpHeard, (std::vector<RvpHeard>{{set, RVP_MSG_SAVE_FAILED, 0, 0}}));
    EXPECT_EQ(TEST_READ_FILE(dir + "/level.lvl"), old);
    EXPECT_EQ(files(), (std::vector<std::string>{"level.lvl"})) << "the partial file is gone";
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[" + std::to_string(RVP_RESULT_WRITE_FAILED) + "]"), std::string::npos) << filed;
    // Without the limit the same save goes through.
    gRvpHeard.clear();
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_FILE, &file, 0), 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/level.lvl"), saved(set));
}

// Saving and loading wait while the transport runs.
TEST_F(RvpStore, NothingIsStoredWhileTheTransportRuns)
{
    twoTracks(set);
    _RVP_SET_ANY(set)->state = RVP_STATE_PLAYING;
    void *block = nullptr;
    gRvpHeard.clear();
    EXPECT_EQ(RVP_SAVE(set, RVP_KIND_MEMORY, &block, 0), 0);
    EXPECT_EQ(RVP_LOAD(set, RVP_KIND_MEMORY, &block, 0), 0);
    EXPECT_TRUE(gRvpHeard.empty()) << "no owner message";
    EXPECT_EQ(RVP_WORLD_TRACK_IDS(set).size(), 2u);
    _RVP_SET_ANY(set)->state = RVP_STATE_STOPPED;
    TEST_FILED_MESSAGES();
}

}  // namespace
