// The file transfer manager's file data: copies to this station by direct
// calls and to another station (keld with the file-transfer bit) over a
// data connection, deletes, resuming, a data connection cut by a relay,
// the roots a destination must lie in, and the server's answers to a raw
// client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/ftm.h"
#include "app/ftmblock.h"
#include "app/ftmproto.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "ftm_fixture.h"
#include "keld_child.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Starts real file transfers through the transfer module and judges them by the bytes on disk and
// by the reports its hook delivers. recordReport appends each report to gReports, and the tests
// poll that list through pump, which keeps the module idling because nothing advances on its own.
// A test calls start() to write the roots file and bring the module up, then creates a transfer
// and waits for its report. Timing tests install a clock that moves only when they add seconds to
// gNow. The last test bypasses the sending side and talks to the server as a plain client,
// collecting its answers in gReplies.
struct Report {
    uint32_t id, message;
    std::string text;
};
std::vector<Report> gReports;

// The hook gets the transfer's id behind data and, behind second, a length-prefixed text or null.
// Both are copied at once, and a null text becomes an empty string, so the tests can compare text
// without a null check.
uint32_t recordReport(FTM_HANDLER *, uint32_t message, void *data, void *second)
{
    const auto *t = static_cast<const uint8_t *>(second);
    gReports.push_back({*static_cast<uint32_t *>(data), message, t ? FTM_TEST_TEXT(t) : std::string()});
    return 0;
}

CPT gNow;
// Hands out gNow unchanged on each call, so time stands still between the tests' own additions and
// a delay cannot run out by accident on a slow machine.
uint32_t ftmblockFakeClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gNow;
    return 1;
}

// The generator is seeded, so the same size and seed give the same bytes on every run and a
// failure can be repeated.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(gen());
    return v;
}

// The address of a file (which need not exist) in an existing folder.
std::string urlOf(const std::string &path)
{
    const fs::path p(path);
    CP_FSSPEC spec;
    // Only the parent folder is resolved, which is why the file itself may be missing. A missing
    // folder gives an empty string, and the table-driven tests check for that before they use an
    // address.
    if (FT_PATH_TO_SPEC(p.parent_path().c_str(), &spec, 1) != 0) return {};
    const std::string name = p.filename().string();
    // The name is stored with its length in the first byte: "x.bin" becomes 5 followed by the five
    // characters. The name therefore has to fit both that byte and the field.
    spec.name[0] = uint8_t(name.size());
    memcpy(spec.name + 1, name.data(), name.size());
    spec.path[0] = 0;
    char url[OBJURL_SIZE];
    return CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0) ? std::string(url) : std::string();
}

// An all-zero address means this station; a null pointer in its place is refused, as the first
// test shows.
FTM_AGENT_ADR thisStation() { return FTM_AGENT_ADR{}; }

FTM_AGENT_ADR stationAt(uint16_t port)
{
    FTM_AGENT_ADR a{};
    FTM_PSTR_SET(a.name, sizeof a.name, TEST_PSTR("Other"));
    const CLS_ADR adr = FTM_TEST_LOOPBACK(port);
    memcpy(a.adr, &adr, sizeof a.adr);
    return a;
}

// Gives each test a fresh folder, core and network layer. The module itself is not started here,
// because the tests differ in their roots and some must install the clock or the other station
// first.
struct FtmBlock : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("ftmblock");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
        gReports.clear();
        gFTM_FILE_TRANSFER_REPORT = recordReport;
        mkdir((dir + "/src").c_str(), 0755);
    }
    void TearDown() override
    {
        // The module goes down before the network layer it runs on, and the child stations are
        // stopped only after that. A test may have called FTM_KILL already, so this call can find
        // gFTM null.
        FTM_KILL();
        _CLS_KILL(0);
        for (pid_t p : children) KELD_TEST_STOP(p);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        gFTM_FILE_TRANSFER_REPORT = nullptr;
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    // Call this before start(), so that the delays the module sets are measured on the standing
    // clock from the beginning.
    void useFakeClock()
    {
        gNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(ftmblockFakeClock, 0);
    }
    // The sources' folder is a root, and so is each of `more` (lines).
    FTM_MOD *start(const std::string &more = {})
    {
        FTM_TEST_WRITE_SETTINGS(dir, 0);
        const std::string roots = dir + "/src\n" + more;
        TEST_WRITE_FILE(dir + "/FTM Roots", std::vector<uint8_t>(roots.begin(), roots.end()));
        // Only an EXPECT, since a function that returns a value cannot use ASSERT. On failure the
        // caller may get null, so each test checks the pointer itself.
        EXPECT_EQ(FTM_INIT(0, nullptr, 0), 1) << TEST_FILED_MESSAGES();
        return gFTM;
    }
    // Idles the module, the network, the files' completions and the
    // asynchronous records until done() or the seconds pass.
    static bool pump(const std::function<bool()> &done, double seconds)
    {
        return FTM_TEST_PUMP(done, seconds, true);
    }
    // Finds the first report with this id, or null while there is none. The pointer leads into
    // gReports and is good only until the next report is appended, and a reused id would find the
    // older entry, so transfers that start need ids of their own.
    static const Report *reportOf(uint32_t id)
    {
        for (const Report &r : gReports)
            if (r.id == id) return &r;
        return nullptr;
    }
    // Runs one file transfer to its report and the idle that disposes it.
    const Report *run(uint32_t id, const std::string &source, const std::string &dest, uint32_t flags,
                      const FTM_AGENT_ADR &agent, double seconds = 60)
    {
        EXPECT_NE(_FTM_FILE_TRANSFER_NEW(gFTM, nullptr, id, urlOf(source).c_str(), urlOf(dest).c_str(), flags, &agent),
                  0);
        EXPECT_TRUE(pump([&] { return reportOf(id) != nullptr; }, seconds)) << "no end of transfer " << id;
        // The report comes before the transfer is disposed. Waiting for the empty list lets the
        // next transfer of a test start without the remains of this one.
        pump([] { return gFTM->fileTransfers.empty(); }, 5);
        return reportOf(id);
    }
    std::string drop() const { return dir + "/FTM Drop Folder"; }
    std::string source(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        TEST_WRITE_FILE(dir + "/src/" + name, bytes);
        return dir + "/src/" + name;
    }
    // Another station on a port chosen now; its drop folder.
    std::string otherStation(uint16_t port)
    {
        const std::string other = dir + "/other";
        // Two ports are involved: a free one for the station's general setup and the given one for
        // its file transfer server, which is where the tests connect.
        KELD_TEST_WRITE_SETUP(other, KELD_TEST_FREE_PORT());
        FTM_TEST_WRITE_SETTINGS(other, port);
        children.push_back(KELD_TEST_START(other, dir + "/other.err", {"--mask", "0x200"}));
        // Without this wait the first connection attempt could come before the child listens, and
        // the transfer would go into its retry delay.
        EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(port); }, 30)) << "the other station does not listen";
        return other + "/FTM Drop Folder";
    }
    std::string dir;
    std::vector<pid_t> children;
};

/* ---- this station -------------------------------------------------------------------- */

TEST_F(FtmBlock, LocalCopiesArriveWholeThroughALocalDataConnection)
{
    FTM_MOD *m = start();
    // The second check after start() in each test guards the later uses of the module pointer, as
    // ASSERT leaves the test here.
    ASSERT_NE(m, nullptr);
    // Empty, exactly one block, one byte more, several blocks.
    for (const size_t size : {size_t(0), size_t(FTM_BLOCK_DATA_MAX), size_t(FTM_BLOCK_DATA_MAX) + 1,
                              size_t(3 * FTM_BLOCK_DATA_MAX + 77)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = randomBytes(size, uint32_t(size));
        const std::string src = source("s" + std::to_string(size), bytes);
        const std::string dst = drop() + "/d" + std::to_string(size);
        // The old file is 5000 bytes longer than the new one, so a copy that failed to shorten the
        // destination would leave a tail and fail the comparison of the whole file below.
        TEST_WRITE_FILE(dst, randomBytes(size + 5000, 9));   // an older, longer file is replaced
        const auto id = uint32_t(1000 + size);
        // The refused call must leave nothing behind: the same id is used again right after it,
        // and the count at the end allows one report for each size.
        ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, id, urlOf(src).c_str(), urlOf(dst).c_str(), 0, nullptr), 0)
            << "no agent address";
        const FTM_AGENT_ADR here = thisStation();
        ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, id, urlOf(src).c_str(), urlOf(dst).c_str(), 0, &here), 1);
        bool sawData = false;
        uint32_t mostHeld = 0;
        ASSERT_TRUE(pump(
            [&] {
                // The connection exists only while the transfer runs, so it has to be looked for
                // inside the polling function; after the report it may be gone.
                for (const FTM_CONN &c : m->connections)
                    if (!c.pipe && c.localId && c.kind == FTM_CONN_DATA) sawData = true;
                // Takes the highest number of blocks seen at the polls. The sender must not read
                // ahead beyond FTM_BLOCKS_HELD, whatever the size of the file.
                for (const FTM_FILE_TRANSFER *ft : m->fileTransfers)
                    mostHeld = std::max<uint32_t>(mostHeld, uint32_t(ft->blocks.size()));
                return reportOf(id) != nullptr;
            },
            30));
        EXPECT_EQ(reportOf(id)->message, uint32_t(FTM_HMSG_FILE_DONE)) << reportOf(id)->text;
        EXPECT_TRUE(sawData) << "a local connection of kind Data while it ran";
        EXPECT_LE(mostHeld, FTM_BLOCKS_HELD);
        EXPECT_EQ(TEST_READ_FILE(dst), bytes);
        ASSERT_TRUE(pump([&] { return m->fileTransfers.empty() && m->connections.empty(); }, 5))
            << "disposed at the next idle with its connection";
    }
    EXPECT_EQ(gReports.size(), 4u) << "each told once";
}

TEST_F(FtmBlock, ADeleteOpensClosesAndDeletesTheSourceAndSendsNothing)
{
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const FTM_AGENT_ADR here = thisStation();
    const std::string inRoot = drop() + "/old.bin";
    TEST_WRITE_FILE(inRoot, {1, 2, 3});
    const Report *r = run(1, inRoot, "", FTM_FLAG_DELETE, here);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, uint32_t(FTM_HMSG_FILE_DONE)) << r->text;
    EXPECT_FALSE(KELD_TEST_EXISTS(inRoot));

    // Neither starts: what is outside is not even opened.
    TEST_WRITE_FILE(dir + "/keep.bin", {4, 5});
    // The first path exists but lies directly in the test's folder, which is not a root; the
    // second lies in the drop folder but does not exist. Either way the call itself returns 0, so
    // no report is to be waited for.
    for (const std::string &path : {dir + "/keep.bin", drop() + "/gone.bin"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 2, urlOf(path).c_str(), "", FTM_FLAG_DELETE, &here), 0);
        EXPECT_TRUE(m->connections.empty() && m->fileTransfers.empty());
    }
    EXPECT_TRUE(KELD_TEST_EXISTS(dir + "/keep.bin"));
}

TEST_F(FtmBlock, DestinationsOutsideTheRootsAreRefused)
{
    const std::string outside = dir + "/outside", extra = dir + "/extra";
    mkdir(outside.c_str(), 0755);
    mkdir(extra.c_str(), 0755);
    FTM_MOD *m = start(extra);
    ASSERT_NE(m, nullptr);
    // The two listed roots are the sources' folder and extra. The drop folder is not in the list,
    // yet the last case shows that it accepts files.
    ASSERT_EQ(m->roots.size(), 2u);
    TEST_WRITE_FILE(outside + "/target.bin", {7, 7, 7});
    // Both links have names inside the drop folder but lead out of it, so a check of the spelled
    // path alone would let them pass.
    symlink(outside.c_str(), (drop() + "/linkdir").c_str());
    symlink((outside + "/target.bin").c_str(), (drop() + "/link.bin").c_str());
    // A ".." in the address's folder path: drop folder, then up and out.
    std::string dotdot = urlOf(drop() + "/x.bin");
    uint8_t l[256];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(dotdot.data(), OBJURL_LOCALPATH, OBJURL_STYLE_NATIVE, l));
    // The native path style separates folders with colons. Appending ":..:outside" to the drop
    // folder's path goes up to the test's folder and down into outside, so the name x.bin would
    // land at outside/x.bin.
    const std::string up = FTM_TEST_TEXT(l) + ":..:outside";
    char edited[OBJURL_SIZE];
    // The address is edited in place and grows, so it is first copied into a buffer of the full
    // OBJURL_SIZE.
    strcpy(edited, dotdot.c_str());
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(edited, OBJURL_LOCALPATH, TEST_PSTR(up.c_str())));

    const std::vector<uint8_t> bytes = randomBytes(5000, 3);
    const std::string src = source("a.bin", bytes);
    const FTM_AGENT_ADR here = thisStation();
    struct Case {
        const char *what;
        std::string url;
        std::string lands;   // where the bytes would land
        bool allowed;
    } cases[] = {
        {"outside every root", urlOf(outside + "/new.bin"), outside + "/new.bin", false},
        {"through a linked folder", urlOf(drop() + "/linkdir/new2.bin"), outside + "/new2.bin", false},
        {"through a linked file", urlOf(drop() + "/link.bin"), outside + "/target.bin", false},
        {"with ..", edited, outside + "/x.bin", false},
        {"in a listed root", urlOf(extra + "/in.bin"), extra + "/in.bin", true},
        {"in the drop folder", urlOf(drop() + "/in.bin"), drop() + "/in.bin", true},
    };
    uint32_t id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.url.empty());
        // Keeps what is at the landing place beforehand. Only target.bin exists there, with three
        // bytes of 7; an empty result means that no file may appear.
        const std::vector<uint8_t> before = KELD_TEST_EXISTS(c.lands) ? TEST_READ_FILE(c.lands) : std::vector<uint8_t>();
        // A bad destination is found only when it is to be opened, so the call still returns 1 and
        // the refusal arrives as a report. A bad source, in contrast, makes the call return 0.
        ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, id, urlOf(src).c_str(), c.url.c_str(), 0, &here), 1);
        ASSERT_TRUE(pump([&] { return reportOf(id) != nullptr; }, 20));
        if (c.allowed) {
            EXPECT_EQ(reportOf(id)->message, uint32_t(FTM_HMSG_FILE_DONE)) << reportOf(id)->text;
            EXPECT_EQ(TEST_READ_FILE(c.lands), bytes);
        } else {
            EXPECT_EQ(reportOf(id)->text, "Could not open destination file!");
            if (before.empty()) EXPECT_FALSE(KELD_TEST_EXISTS(c.lands));
            else EXPECT_EQ(TEST_READ_FILE(c.lands), before);
        }
        id++;
    }
}

// What this station reads lies inside the roots too, however its address
// is spelled: such a transfer does not start and nothing lands.
TEST_F(FtmBlock, SourcesOutsideTheRootsAreRefused)
{
    const std::string outside = dir + "/outside";
    mkdir(outside.c_str(), 0755);
    TEST_WRITE_FILE(outside + "/secret.bin", {9, 9, 9});
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    symlink((outside + "/secret.bin").c_str(), (dir + "/src/link.bin").c_str());
    symlink(outside.c_str(), (dir + "/src/linkdir").c_str());
    // The sources' folder, then up and into the outside folder.
    char dotdot[OBJURL_SIZE];
    // The file src/secret.bin does not exist and need not. Once the folder part is edited, the
    // same name points at the real outside/secret.bin, so the refusal cannot be put down to a
    // missing file.
    strcpy(dotdot, urlOf(dir + "/src/secret.bin").c_str());
    uint8_t l[256];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(dotdot, OBJURL_LOCALPATH, OBJURL_STYLE_NATIVE, l));
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(dotdot, OBJURL_LOCALPATH, TEST_PSTR((FTM_TEST_TEXT(l) + ":..:outside").c_str())));
    const FTM_AGENT_ADR here = thisStation();
    const std::pair<const char *, std::string> cases[] = {
        {"outside every root", urlOf(outside + "/secret.bin")},
        {"through a linked file", urlOf(dir + "/src/link.bin")},
        {"through a linked folder", urlOf(dir + "/src/linkdir/secret.bin")},
        {"with ..", dotdot},
    };
    for (const auto &[what, url] : cases) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 1, url.c_str(), urlOf(drop() + "/secret.bin").c_str(), 0, &here), 0);
        EXPECT_TRUE(m->fileTransfers.empty() && m->connections.empty());
    }
    // Idles for a fifth of a second with a condition that is never met, so that a late write or
    // report would show up in the two checks that follow.
    pump([] { return false; }, 0.2);
    EXPECT_FALSE(KELD_TEST_EXISTS(drop() + "/secret.bin"));
    EXPECT_TRUE(gReports.empty());
}

// Resuming: the destination keeps its first byte marked, so a copy that
// resumed leaves the mark and one that started over at 0 replaces it.
TEST_F(FtmBlock, OnlyThisSendersInterruptedCopyResumes)
{
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const FTM_AGENT_ADR here = thisStation();
    const size_t size = 10u << 20;
    const std::vector<uint8_t> bytes = randomBytes(size, 11);
    const std::string src = source("big.bin", bytes);
    const std::string dst = drop() + "/big.bin";
    // The complement differs from the first source byte whatever that byte is, so the mark can
    // never be mistaken for copied data.
    const auto mark = uint8_t(~bytes[0]);
    auto markFirst = [&] {
        // Opening for both reading and writing keeps the contents; opening for output alone would
        // cut the file to nothing.
        std::fstream f(dst, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.put(char(mark));
    };
    // Interrupts a copy once a few MB are written.
    uint32_t id = 1;
    // Leaves a partial copy of at least 3 MiB of the 10 MiB source. An ASSERT in here leaves only
    // the lambda, so after a failure the test goes on with the next step.
    auto interrupted = [&](const std::string &from) {
        fs::remove(dst);
        ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, id, urlOf(from).c_str(), urlOf(dst).c_str(), 0, &here), 1);
        // The existence check must come first, because file_size throws for a missing file.
        ASSERT_TRUE(pump([&] { return KELD_TEST_EXISTS(dst) && fs::file_size(dst) >= (3u << 20); }, 60));
        ASSERT_EQ(m->fileTransfers.size(), 1u);
        // Disposing the transfer directly stands for an interruption: the copy stops partway and
        // no report is made, which the next line checks.
        _FTM_FILE_TRANSFER_DISPOSE(m, m->fileTransfers.front());
        EXPECT_EQ(reportOf(id), nullptr);
        id++;
        ASSERT_LT(fs::file_size(dst), size);
        markFirst();
    };
    auto copyAgain = [&](const std::string &from) {
        const Report *r = run(id++, from, dst, 0, here);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, uint32_t(FTM_HMSG_FILE_DONE)) << r->text;
    };

    // This sender's interrupted copy: completed from where it stopped.
    interrupted(src);
    copyAgain(src);
    std::vector<uint8_t> got = TEST_READ_FILE(dst);
    ASSERT_EQ(got.size(), size);
    EXPECT_EQ(got[0], mark) << "resumed, not rewritten";
    // With the mark put back to the true byte, the comparison covers both the part written before
    // the interruption and the part added after it. It is wrapped in EXPECT_TRUE so that a failure
    // does not print 10 MiB.
    got[0] = bytes[0];
    EXPECT_TRUE(got == bytes);

    // An unrelated file whose tail matches the source at the same place.
    TEST_WRITE_FILE(dst, std::vector<uint8_t>(bytes.begin(), bytes.begin() + (4u << 20)));
    // No interrupted copy is pending now, as the one before was completed. The first 4 MiB equal
    // the source except for the mark, so a wrongly resumed copy would keep the mark and fail the
    // comparison.
    markFirst();
    copyAgain(src);
    EXPECT_TRUE(TEST_READ_FILE(dst) == bytes) << "rewritten from 0";

    // This sender's partial copy, but now holding the whole file.
    interrupted(src);
    // The destination now has the full length of the source, so resuming at its end would send
    // nothing and leave the mark in place.
    TEST_WRITE_FILE(dst, bytes);
    markFirst();
    copyAgain(src);
    EXPECT_TRUE(TEST_READ_FILE(dst) == bytes) << "rewritten from 0";

    // This sender's partial copy of a source of another size.
    interrupted(src);
    std::vector<uint8_t> longer = bytes;
    // The new source is one byte longer, 10485761 against 10485760, and otherwise equal. Its
    // contents alone would not give the difference away at the point where the partial copy ends.
    longer.push_back(42);
    const std::string src2 = source("big2.bin", longer);
    copyAgain(src2);
    EXPECT_TRUE(TEST_READ_FILE(dst) == longer) << "rewritten from 0";
}

TEST_F(FtmBlock, ShutDownClosesTransfersStillRunning)
{
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const FTM_AGENT_ADR here = thisStation();
    const std::string src = source("k.bin", randomBytes(8u << 20, 2)), dst = drop() + "/k.bin";
    ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 1, urlOf(src).c_str(), urlOf(dst).c_str(), 0, &here), 1);
    // Waits until 1 MiB of 8 is on disk, so the module is ended while the source and the
    // destination are both open.
    ASSERT_TRUE(pump([&] { return KELD_TEST_EXISTS(dst) && fs::file_size(dst) >= (1u << 20); }, 30));
    FTM_KILL();
    EXPECT_EQ(gFTM, nullptr);
    EXPECT_TRUE(gReports.empty()) << "its handler is gone with the module";
    // The files are closed asynchronously, so they still need idling after the module is gone
    // before the list of open files is empty.
    pump([] { return gCPFSOPENOBJ.empty(); }, 10);
    EXPECT_TRUE(gCPFSOPENOBJ.empty()) << "source and destination closed";
}

/* ---- another station ----------------------------------------------------------------------- */

TEST_F(FtmBlock, CopiesToAnotherStationArriveWhole)
{
    const uint16_t port = KELD_TEST_FREE_PORT();
    const std::string otherDrop = otherStation(port);
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const FTM_AGENT_ADR there = stationAt(port);
    uint32_t id = 1;
    for (const size_t size : {size_t(0), size_t(FTM_BLOCK_DATA_MAX), size_t(FTM_BLOCK_DATA_MAX) + 1}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = randomBytes(size, uint32_t(size) + 1);
        const std::string dst = otherDrop + "/r" + std::to_string(size);
        const Report *r = run(id++, source("r" + std::to_string(size), bytes), dst, 0, there);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, uint32_t(FTM_HMSG_FILE_DONE)) << r->text;
        EXPECT_EQ(TEST_READ_FILE(dst), bytes);
    }
    // The other station keeps to its own roots.
    const Report *r = run(id++, source("x", {1}), dir + "/src/escaped", 0, there);
    ASSERT_NE(r, nullptr);
    // The folder src is a root of this station but not of the other one. The refusal therefore
    // comes from the station that writes, not from the sender's own list.
    EXPECT_EQ(r->text, "Could not open destination file!");
    EXPECT_FALSE(KELD_TEST_EXISTS(dir + "/src/escaped"));
}

TEST_F(FtmBlock, ACutDataConnectionSendsOnlyTheUnacknowledgedBlocksAgain)
{
    useFakeClock();
    const uint16_t port = KELD_TEST_FREE_PORT(), relayPort = KELD_TEST_FREE_PORT();
    const std::string otherDrop = otherStation(port);
    const std::string counted = dir + "/relay.count";
    const size_t size = 10u << 20;
    // The relay listens on relayPort, in front of the other station's port, and is given half the
    // file size, 5242880 bytes, and the file for its count.
    const pid_t relay = KELD_TEST_SPAWN({"/usr/bin/python3", KELD_SOURCE_DIR "/tests/app/tcp_cut.py",
                                         std::to_string(relayPort), std::to_string(port),
                                         std::to_string(size / 2), counted},
                                        dir + "/relay.err");
    children.push_back(relay);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(relayPort); }, 20));
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> bytes = randomBytes(size, 5);
    const std::string dst = otherDrop + "/cut.bin";
    const FTM_AGENT_ADR there = stationAt(relayPort);
    ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 1, urlOf(source("cut.bin", bytes)).c_str(), urlOf(dst).c_str(), 0,
                                     &there),
              1);
    FTM_FILE_TRANSFER *ft = m->fileTransfers.front();
    // The report is part of the condition so that a transfer which ends early stops the wait at
    // once, before the next idle disposes of it and leaves ft dangling.
    ASSERT_TRUE(pump([&] { return ft->suspended || reportOf(1); }, 60)) << "the relay cuts";
    // The streamed message is evaluated only when the check fails, which is just when the report
    // is not null.
    ASSERT_EQ(reportOf(1), nullptr) << reportOf(1)->text << " carried " << TEST_READ_FILE(counted).size();
    const uint64_t readBefore = ft->position;
    // The clock has stood still since the cut, so no reconnection can happen until this step moves
    // it one second past the interval.
    CPT_ADD_SECONDS(&gNow, CLS_RECONNECT_SECONDS + 1);   // the layer's next attempt
    ASSERT_TRUE(pump([&] { return reportOf(1) != nullptr; }, 60));
    EXPECT_EQ(reportOf(1)->message, uint32_t(FTM_HMSG_FILE_DONE)) << reportOf(1)->text;
    // The reading position at the cut must be near the middle of the file, with three blocks of
    // slack.
    EXPECT_GE(readBefore, size / 2 - 3 * FTM_BLOCK_DATA_MAX) << "it did not start over";
    EXPECT_TRUE(TEST_READ_FILE(dst) == bytes);
    // Every block crossed once, at most the held ones twice.
    const std::vector<uint8_t> c = TEST_READ_FILE(counted);
    const uint64_t carried = std::stoull(std::string(c.begin(), c.end()));
    // Rounds up, so that a last partial block counts as a whole one: 10 bytes in blocks of 4 would
    // give (10 + 3) / 4 = 3.
    const uint64_t blocks = (size + FTM_BLOCK_DATA_MAX - 1) / FTM_BLOCK_DATA_MAX;
    // Each block takes FTM_BLOCK_SIZE on the wire however little data it holds. The limit is all
    // blocks once, the held ones a second time and a fixed allowance for the other traffic.
    EXPECT_LE(carried, (blocks + FTM_BLOCKS_HELD) * FTM_BLOCK_SIZE + 65536);
}

TEST_F(FtmBlock, AnUnreachableStationIsTriedFourTimesThirtySecondsApart)
{
    useFakeClock();
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    const FTM_AGENT_ADR nowhere = stationAt(KELD_TEST_FREE_PORT());
    ASSERT_EQ(_FTM_FILE_TRANSFER_NEW(m, nullptr, 1, urlOf(source("n.bin", {1, 2})).c_str(),
                                     urlOf(drop() + "/n.bin").c_str(), 0, &nowhere),
              1);
    FTM_FILE_TRANSFER *ft = m->fileTransfers.front();
    for (uint16_t retry = 1; retry <= FTM_FILE_RETRIES; retry++) {
        SCOPED_TRACE(retry);
        // The delay must exist before the clock is moved. Seconds added earlier would not count
        // towards it, and the check at 29 seconds would prove nothing.
        ASSERT_TRUE(pump([&] { return ft->retryDelay != nullptr; }, 20));
        // The count drops when the delay is set, not when it ends, so it is already 0 during the
        // last wait. The attempt after that wait is the one that ends in the report.
        EXPECT_EQ(ft->retriesLeft, FTM_FILE_RETRIES - retry);
        CPT_ADD_SECONDS(&gNow, 29);
        pump([] { return false; }, 0.05);
        EXPECT_NE(ft->retryDelay, nullptr) << "still waiting at 29 seconds";
        CPT_ADD_SECONDS(&gNow, 1);
        ASSERT_TRUE(pump([&] { return ft->retryDelay == nullptr; }, 5));
    }
    ASSERT_TRUE(pump([&] { return reportOf(1) != nullptr; }, 20));
    EXPECT_EQ(reportOf(1)->text, "Could not open connection to remote FTM!");
}

/* ---- the server's answers ------------------------------------------------------------------------ */

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> gReplies;
// The receiver owns the data it is handed: it copies the bytes and then disposes of them. A null
// pointer is recorded as an empty answer, whatever size is given.
void rawData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *p = static_cast<const uint8_t *>(data);
    gReplies.push_back({type, std::vector<uint8_t>(p, p + (data ? size : 0))});
    MEM_DISPOSE_PTR(&data);
}

TEST_F(FtmBlock, TheServerWritesBlocksInOrderAndIgnoresOversizedOnes)
{
    FTM_MOD *m = start();
    ASSERT_NE(m, nullptr);
    uint16_t port = 0;
    // start() writes port 0 into the settings, so the real port has to be read from the server's
    // TCP listener.
    for (CLS_EAR *e = m->server->ears; e; e = reinterpret_cast<CLS_EAR *>(e->links.next))
        if (e->kind == CLS_PIPE_KIND_TCPIP) port = e->port;
    ASSERT_NE(port, 0);
    gReplies.clear();
    CLS_ADR adr = FTM_TEST_LOOPBACK(port);
    CLS_CLIENT *client = CLS_CLIENT_INIT(rawData, nullptr, nullptr, 0);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(CLS_CLIENT_OPEN(client, &adr));
    // The client does not belong to the module, so it is idled inside the condition. The number n
    // counts all answers since the list was cleared, not just new ones.
    auto idleUntil = [&](size_t n) {
        return pump(
            [&] {
                CLS_CLIENT_IDLE(client);
                return gReplies.size() >= n;
            },
            20);
    };
    // Another version first, then the real request.
    FTM_MSG_REQUEST_OPEN_FILE q;
    FTM_MSG_INIT(FTM_REQUEST_OPEN_FILE, &q);
    q.size = 10;
    strcpy(q.dest, urlOf(drop() + "/raw.bin").c_str());
    FTM_PSTR_SET(q.machine, sizeof q.machine, TEST_PSTR("Raw"));
    q.ip = 0x7F000001;
    // The refusal must not cost the connection: the same client sends the corrected request over
    // it next.
    q.version = 1;
    ASSERT_TRUE(CLS_CLIENT_SEND(client, &q, FTM_REQUEST_OPEN_FILE, sizeof q));
    ASSERT_TRUE(idleUntil(1));
    // Copies the bytes into a proper structure instead of casting, since the vector promises no
    // type of its own. The answer must be at least as long as the structure.
    auto openReply = [&](size_t i) {
        FTM_MSG_REPLY_OPEN_FILE r;
        EXPECT_EQ(gReplies[i].first, uint32_t(FTM_REPLY_OPEN_FILE));
        memcpy(&r, gReplies[i].second.data(), sizeof r);
        return r;
    };
    EXPECT_EQ(openReply(0).ready, 0);
    EXPECT_EQ(FTM_TEST_TEXT(openReply(0).text), "Incompatible versions!");
    q.version = FTM_PROTOCOL_VERSION;
    ASSERT_TRUE(CLS_CLIENT_SEND(client, &q, FTM_REQUEST_OPEN_FILE, sizeof q));
    ASSERT_TRUE(idleUntil(2));
    EXPECT_EQ(openReply(1).ready, 1);
    const uint64_t existing = openReply(1).existing;
    EXPECT_EQ(existing, 0u);
    ASSERT_EQ(m->connections.size(), 1u);
    EXPECT_EQ(m->connections[0].kind, FTM_CONN_DATA);
    EXPECT_NE(FTM_TEST_TEXT(m->connections[0].info).find("Writing file: "), std::string::npos);

    std::vector<uint8_t> buf(FTM_BLOCK_SIZE);
    auto *b = reinterpret_cast<FTM_MSG_FILE_BLOCK *>(buf.data());
    b->marker = FTM_ORDER_MARKER;
    b->blockId = 77;
    // First and last at once: this single block is the whole file, so the end of the file follows
    // its acknowledgement.
    b->first = b->last = 1;
    b->length = FTM_BLOCK_DATA_MAX + 1;   // announces more than a block holds
    // The full block size is sent although the length field claims one byte more than fits. A
    // server that believed the field would go past the end of the block.
    ASSERT_TRUE(CLS_CLIENT_SEND(client, b, FTM_REQUEST_FILE_BLOCK, FTM_BLOCK_SIZE));
    b->blockId = 78;
    b->length = 10;
    memcpy(b->data, "0123456789", 10);
    ASSERT_TRUE(CLS_CLIENT_SEND(client, b, FTM_REQUEST_FILE_BLOCK, FTM_BLOCK_SIZE));
    // Four in all: two answers to the open requests, the acknowledgement of block 78 and the end
    // of the file. An answer to block 77 would take the third place and fail the check of the id.
    ASSERT_TRUE(idleUntil(4));
    ASSERT_EQ(gReplies[2].first, uint32_t(FTM_REPLY_FILE_BLOCK));
    FTM_MSG_REPLY_FILE_BLOCK ack;
    memcpy(&ack, gReplies[2].second.data(), sizeof ack);
    EXPECT_EQ(ack.blockId, 78u) << "the oversized block got no answer";
    EXPECT_EQ(ack.written, 1);
    EXPECT_EQ(gReplies[3].first, uint32_t(FTM_FILE_DONE));
    const std::vector<uint8_t> got = TEST_READ_FILE(drop() + "/raw.bin");
    EXPECT_EQ(std::string(got.begin(), got.end()), "0123456789");
    // The server goes first: a client's close would wait for its answer.
    FTM_KILL();
    // With the module gone, the test idles the client and the network itself until the client has
    // noticed the closed connection, and only then disposes of the client.
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            CLS_CLIENT_IDLE(client);
            _OT_IDLE(0);
            return !CLS_CLIENT_IS_ONLINE(client);
        },
        10));
    CLS_CLIENT_KILL(client);
}

}   // namespace
