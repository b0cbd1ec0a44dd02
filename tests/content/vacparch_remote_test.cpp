// A real server's archive emulator: keld with the content, access and
// resource bits (--mask 0x31), whose "COM Setup" names a serial archive
// line (its ports given with --serial-ports), an archive project and its
// bin. The test is the automation system on the line's far end: it lists
// the bin's clips, reads a duration and asks for a copy from the archive.
#include <poll.h>
#include <termios.h>

#include <string>

#include "core/cpt.h"

#include "content_server.h"
#include "project_world.h"
#include "support/pty.h"

namespace vacparch_remote_test {

struct ArchiveServer : ContentServer {
    TEST_PTY_PORTS ports;
    TEST_PTY_LINE *line = nullptr;
    std::string heard;

    void TearDown() override
    {
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
        ports.end();
    }
    // The next answer on the line, leftovers kept: a reply frame's bytes
    // after its count, or (`frame` false) the ACK "\x04" or a NAK "\x05"
    // and its error; "(none)" when nothing whole came in `seconds`.
    std::string next(bool frame = true, double seconds = 5)
    {
        const auto whole = [&]() -> size_t {
            if (heard.empty()) return 0;
            const uint8_t b = uint8_t(heard[0]);
            const size_t n = !frame ? (b == 0x05 ? 2 : 1) : size_t(1 + b);
            return heard.size() >= n ? n : 0;
        };
        const double end = PLAT_SECONDS() + seconds;
        while (!whole() && PLAT_SECONDS() < end) {
            pollfd p{line->master, POLLIN, 0};
            poll(&p, 1, 50);
            heard += line->readNow();
        }
        const size_t n = whole();
        if (!n) return "(none)";
        const std::string a = heard.substr(0, n);
        heard.erase(0, n);
        return frame ? a.substr(1) : a;
    }
    // A VACP frame (count, then the bytes) and its answer.
    std::string ask(const std::string &bytes, bool frame = true, double seconds = 5)
    {
        line->send(std::string(1, char(bytes.size())) + bytes);
        return next(frame, seconds);
    }
};

std::string bytes(const char *s, size_t n) { return std::string(s, n); }

// A clip of that name and length written through the station.
void putClip(CLS_CLIENT *station, uint32_t id, const char *name, uint32_t frames)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, F("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, station, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    uint8_t p[256];
    STR_C2P(name, p);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("NAME"), 0, p, p[0] + 1u, 0);
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, F("DURA"), 0, &d, sizeof d, 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << id;
    NTM_CURS_DISPOSE(&c);
}

TEST_F(ArchiveServer, AnAutomationListsTheArchiveBinAndCopiesAClip)
{
    ports.begin(TEST_TEMP_DIR("vacp-keld"));
    line = &ports.port("ttyA0");
    termios raw{};
    ASSERT_EQ(tcgetattr(line->slave, &raw), 0);
    cfmakeraw(&raw);   // raw until the server sets the line: no echo to the far end
    ASSERT_EQ(tcsetattr(line->slave, TCSANOW, &raw), 0);

    // Project 800, its bin 802 with clips "NEWS" (75 frames) and "SPORT",
    // written through a station of the server as it first runs.
    ASSERT_NO_FATAL_FAILURE(begin());
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    ProjectWorld::sWriter = admin;
    ProjectWorld::addProject(800, 801);
    ProjectWorld::addBin(802, 800, 801);
    ASSERT_NO_FATAL_FAILURE(putClip(admin, 810, "NEWS", 75));
    ASSERT_NO_FATAL_FAILURE(putClip(admin, 811, "SPORT", 250));
    ASSERT_EQ(ProjectWorld::addLinks(802, F("clip"), {810, 811}).size(), 2u);
    ProjectWorld::sWriter = nullptr;
    for (CLS_CLIENT *c : stations) CLS_CLIENT_KILL(c);
    stations.clear();

    // The archive line, project and bin set; the server started again on
    // the test's serial ports.
    ASSERT_EQ(KELD_TEST_STOP(server), 0) << serverLog();
    server = -1;
    ASSERT_TRUE(KELD_TEST_SET(dir + "/server", {"COM Setup.archiveKind=serial", "COM Setup.archiveSerialPort=ttyA0",
                                                "COM Setup.archiveProject=800", "COM Setup.archiveBin=802"}));
    server = KELD_TEST_START_SERVER(dir + "/server", dir + "/server.err", {"--mask", "0x31", "--serial-ports", ports.dir},
                                    port);
    ASSERT_GT(server, 0) << serverLog();

    // Asked until the emulator has opened its line; frames sent before may
    // be answered late: the answers are read up to the one of a question
    // asked once, and the line is in step. It lists the bin once the
    // project has loaded.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return ask(bytes("\x30\x08", 2), true, 1) == bytes("\x30\x88QZT:", 6); }, 30))
        << serverLog();
    line->send(bytes("\x03\x30\x05\x07", 4));
    std::string a;
    while ((a = next()) != bytes("\x30\x85\x07\x01\x00\x00\x00", 7) && a != "(none)") {}
    ASSERT_NE(a, "(none)");
    std::string listing;
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        listing = ask(bytes("\x30\x11", 2));
        return listing != "(none)" && listing.size() > 4;
    }, 30))
        << "last: " << ::testing::PrintToString(listing) << serverLog();
    // Remaining count then the ID; the next part the other, then 00 00.
    ASSERT_EQ(listing.substr(0, 3), bytes("\x30\x91\x00", 3));
    EXPECT_EQ(uint8_t(listing[3]), 1) << "one more after this";
    std::string names = listing.substr(4) + "|";
    const std::string second = ask(bytes("\x30\x02", 2));
    ASSERT_GE(second.size(), 4u);
    EXPECT_EQ(second.substr(0, 4), bytes("\x30\x82\x00\x00", 4)) << "the last";
    names += second.substr(4);
    EXPECT_TRUE(names == "\x04NEWS|\x05SPORT" || names == "\x05SPORT|\x04NEWS") << ::testing::PrintToString(names);
    EXPECT_EQ(ask(bytes("\x30\x02", 2)), bytes("\x30\x82\x00\x00", 4)) << "the listing ended";
    EXPECT_EQ(ask(bytes("\x30\x14\x04NEWS", 7)), bytes("\x30\x94\x00\x03\x00\x00", 6)) << "75 frames: 3 s";
    // A copy from the archive of a listed clip is taken; its macro is running.
    EXPECT_EQ(ask(bytes("\x20\x27\x00\x01\x04NEWS", 9), false), "\x04");
    EXPECT_EQ(ask(bytes("\x30\x22\x00\x01", 4)), bytes("\x30\xA2\x00\x01\x02", 5)) << "the copy runs";
    EXPECT_EQ(ask(bytes("\x30\x7E", 2), false), bytes("\x05\x01", 2)) << "NAK 01 for an unknown command";
}

}  // namespace vacparch_remote_test
