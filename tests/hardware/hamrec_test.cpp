// The hardware manager's wire records and the 'mham' hook's conversions:
// what the calls and converters write equals the images written from the
// layouts' offsets, and python's struct reads the fields back; a payload
// of the other order becomes the wire image in one conversion, a wrong
// size is left alone, an unknown code is logged.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "app/swixel.h"
#include "core/memory.h"
#include "ham_fixture.h"
#include "keld_paths.h"

using namespace ham_test;

namespace {

// One record as a call or converter left it. The name is the stem of the file written for the
// decoder and the key of its output line and of the expected tables, so it must be unique; the
// kind only picks the decoder's layout. Thus "state" and "ready" are two names of the one kind
// "state".
struct Record {
    std::string name, kind;
    std::vector<uint8_t> bytes;
};

// python3's reading of the records: one line a record, by name.
std::map<std::string, std::string> decoded(const std::vector<Record> &records)
{
    // The decoder gets one "kind=file" argument per record and writes to a file, which is parsed
    // below into name and remaining text.
    const std::string dir = TEST_TEMP_DIR("hamdecode");
    std::vector<std::string> argv = {"python3", KELD_SOURCE_DIR "/tests/hardware/ham_decode.py"};
    for (const Record &r : records) {
        const std::string file = dir + "/" + r.name + ".bin";
        TEST_WRITE_FILE(file, r.bytes);
        argv.push_back(r.kind + "=" + file);
    }
    const std::string out = dir + "/decoded.txt";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TEST_SPAWN_IO io;
    io.out = fd;
    const int pid = TEST_SPAWN(argv, io);
    close(fd);
    int status = 0;
    // The output is complete only once the child has ended, so the wait must come before the read.
    // If the child did not start or printed nothing, the map comes back empty and the caller's
    // comparisons fail on empty strings.
    if (pid > 0) waitpid(pid, &status, 0);
    std::map<std::string, std::string> lines;
    const std::vector<uint8_t> text = TEST_READ_FILE(out);
    std::string all(text.begin(), text.end());
    // Walks the text line by line; a last line without a newline is still taken, and the break
    // then ends the loop.
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Splits at the first space only, because values hold spaces themselves: "mmove dst=2
        // src=1 ... name=Evening news" gives the key "mmove" and keeps the rest whole. A line
        // without a space is dropped.
        if (const size_t sp = line.find(' '); sp != std::string::npos) lines[line.substr(0, sp)] = line.substr(sp + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Offers a payload to the hook as a request to be swapped in place, and returns its answer: 1 for
// converted, 0 for left alone. An empty vector goes in as null with size 0, since data() of an
// empty vector need not be null.
int32_t request(uint32_t code, std::vector<uint8_t> &b)
{
    return KELDHAM_IMC_HOOK(nullptr, code, b.empty() ? nullptr : b.data(), uint32_t(b.size()), 0, 0,
                            KELD_IMC_MODE_SWAP_REQUEST);
}

// Counts the places where the text occurs, moving on one character after each hit, so overlapping
// hits count too.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

// The request (one source, two destinations), a control {7, 24, 0, 25.0},
// the states of codes 11 and 1, a container message of sub-code 4 and an
// AV monitor record, as the calls send them and the converters write them.
TEST_F(HamBus, WireRecordsMatchTheLayoutsAndAnotherDecoderReadsThem)
{
    std::vector<Record> ours;
    MoveSample move;
    EXPECT_EQ(KELDHAM_MMOVE_ALLOCATE(&move.info, &move.header, move.sources, move.destinations), 0x00ABCDEFu);
    ours.push_back({"mmove", "mmove", only().bytes});
    const KELD_HAM_CONTROL control{7, KELDHAM_CTL_EXTEND, 0, 25.0f};
    KELDHAM_MMOVE_CONTROL(nullptr, &control);
    ours.push_back({"control", "control", only().bytes});
    // One hour from 23:30 crosses midnight, so the end must carry into the next day: the decoder
    // is expected to read 23:30 on day 160000 and 0:30 on day 160001.
    const CPT start{23, 30, 0, 0, kDay};
    CPD hour{};
    hour.hours = 1;
    EXPECT_EQ(KELDHAM_SCHEDULE_CONTAINER(0x1234, 0x5678, &start, &hour, kIngest), 1);
    ours.push_back({"container", "container", only().bytes});
    KELD_HAM_STATE onAir = stateOnAir(), ready = stateReady();
    // The state converters work in place, so the bytes are taken after them; from here on the
    // fields of these structs hold wire order and are not meant to be read as numbers.
    _KELD_SWXL_HAM_STATE(&onAir);
    _KELD_SWXL_HAM_STATE(&ready);
    ours.push_back({"state", "state", bytesOf(&onAir, sizeof onAir)});
    ours.push_back({"ready", "state", bytesOf(&ready, sizeof ready)});
    KELDHAM_AVMON av = avmon();
    KELDHAM_AVMON_SWIXEL(&av);
    ours.push_back({"avmon", "avmon", bytesOf(&av, sizeof av)});

    // Wire images built field by field from offsets, independently of the structs. The keys are
    // the record names, and at() throws for a missing one, so a record added above needs an entry
    // here.
    const std::map<std::string, std::vector<uint8_t>> golden = {
        {"mmove", moveImage(true).b},         {"control", controlImage(true).b},
        {"container", scheduleImage(true).b}, {"state", stateOnAirImage(true).b},
        {"ready", stateReadyImage(true).b},   {"avmon", avmonImage(true).b},
    };
    for (const Record &r : ours) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(firstDifference(r.bytes, golden.at(r.name)), -1) << "first difference at this byte";
    }

    auto lines = decoded(ours);
    // Identifiers are expected in hex without a prefix and days in decimal: the container's 0x1234
    // reads "component=1234". In the "state" line, move 102abcd appears again in the player name,
    // padded to eight digits as 0102ABCD.
    const std::map<std::string, std::string> want = {
        {"mmove", "dst=2 src=1 mode=1 startMode=1 flags=10028 name=Evening news client=a0b0c0d trigger=10203 "
                  "owner=11223344 ownerName=editor start=10:20:30:12/74565 duration=2:3:4:5+1/11259375 "
                  "emulator=80000001 carried=cafef00d tuner=Channel 4 source0=2/16777217/Tape 12/56494430 "
                  "destination0=1/33554434/Clip A/56494430 destination1=1/50331651/Clip B/56494430"},
        {"control", "move=7 sub=24 arg=0 value=25 length=12"},
        {"container", "component=1234 container=5678 slot=69677374 sub=4 from=23:30:0:0/160000 "
                      "until=0:30:0:0/160001 name= length=324"},
        {"state", "stamp=21:5:7:3/144470 move=102abcd code=11 total=1:0:0:0+0/90000 player=42 "
                  "playerName=HAM #0102ABCD text=ON-Air first=0/0//00000000 second=0/0//00000000 pathPlayer=0 "
                  "pathPlayerName= alias=0 component=0 sources=0,0 length=8200"},
        {"ready", "stamp=0:0:0:0/0 move=102abcd code=1 total=0:0:0:0+0/0 player=0 playerName= "
                  "text=VTR 1, Router first=0/0//00000000 second=2/16777217/Tape 12/56494430 pathPlayer=c0ffee "
                  "pathPlayerName=VTR 1 alias=1 component=777 sources=101,202 length=8200"},
        {"avmon", "players=11,12,13,14 client=a0b0c0d name=Studio 2 ip=10.1.2.3 port=8036 computer=dec0de "
                  "destination=21 components=22,23,24,80000025 length=176"},
    };
    for (const auto &[kind, line] : want) {
        SCOPED_TRACE(kind);
        // A name the decoder did not print yields an empty string here, so it fails as a mismatch.
        EXPECT_EQ(lines[kind], line);
    }
}

// A payload of the other order (little-endian here) becomes the wire image
// in one conversion; the hook answers that it converted it.
TEST_F(HamBus, HookConvertsEveryCodeOfTheOtherOrderOnce)
{
    // Requests and events have separate code spaces, so each row carries the mode its code belongs
    // to. The image function gives the other order for false and the wire order for true.
    const struct {
        const char *what;
        uint32_t code;
        Image (*image)(bool);
        int32_t mode;
    } cases[] = {
        {"move request", KELDHAM_MSG_MMOVE, moveImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"control", KELDHAM_MSG_CONTROL, controlImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"container", KELDHAM_MSG_CONTAINER, scheduleImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"AV monitor create", KELDHAM_MSG_AVMON_CREATE, avmonImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"AV monitor dispose", KELDHAM_MSG_AVMON_DISPOSE, avmonImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"setup get", KELDHAM_MSG_SETUP_GET, setupImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"setup set", KELDHAM_MSG_SETUP_SET, setupImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"link", KELDHAM_MSG_LINK, linkImage, KELD_IMC_MODE_SWAP_REQUEST},
        {"state on air", KELDACM_EVENT_MATERIAL_MOVE, stateOnAirImage, KELD_IMC_MODE_SWAP_EVENT},
        {"state ready", KELDACM_EVENT_MATERIAL_MOVE, stateReadyImage, KELD_IMC_MODE_SWAP_EVENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = c.image(false).b;
        EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, c.code, b.data(), uint32_t(b.size()), 0, 0, c.mode), 1);
        // Comparing with the wire image also catches a double conversion, because swapping twice
        // would bring back the input.
        EXPECT_EQ(firstDifference(b, c.image(true).b), -1) << "first difference at this byte";
    }
    // A request code is not an event's, nor the other way round.
    std::vector<uint8_t> b = controlImage(false).b;
    // 12 is the correct size of a control, so only the mode can be the reason for the refusal.
    EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, KELDHAM_MSG_CONTROL, b.data(), 12, 0, 0, KELD_IMC_MODE_SWAP_EVENT), 0);
    EXPECT_EQ(b, controlImage(false).b);
    // Neither the conversions nor the refusal for the wrong mode may file the message that unknown
    // codes produce.
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Swixel"), std::string::npos);
}

// Sizes outside a code's condition are not converted (the bus then offers
// the request as of the other order, which no engine reads), and the
// bytes stay as they came.
TEST_F(HamBus, WrongSizesAreNotConverted)
{
    // Sizes lie next to valid ones where the records above show them: a container is 324 bytes, a
    // control 12, an AV monitor record 176 and a state 8200.
    const struct {
        const char *what;
        uint32_t code;
        size_t size;
        int32_t mode;
    } cases[] = {
        {"container 323", KELDHAM_MSG_CONTAINER, 323, KELD_IMC_MODE_SWAP_REQUEST},
        {"container 325", KELDHAM_MSG_CONTAINER, 325, KELD_IMC_MODE_SWAP_REQUEST},
        {"link 323", KELDHAM_MSG_LINK, 323, KELD_IMC_MODE_SWAP_REQUEST},
        {"move request 247", KELDHAM_MSG_MMOVE, 247, KELD_IMC_MODE_SWAP_REQUEST},
        {"control 13", KELDHAM_MSG_CONTROL, 13, KELD_IMC_MODE_SWAP_REQUEST},
        {"AV monitor 177", KELDHAM_MSG_AVMON_CREATE, 177, KELD_IMC_MODE_SWAP_REQUEST},
        {"setup 7", KELDHAM_MSG_SETUP_SET, 7, KELD_IMC_MODE_SWAP_REQUEST},
        {"state 8199", KELDACM_EVENT_MATERIAL_MOVE, 8199, KELD_IMC_MODE_SWAP_EVENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b(c.size);
        // The pattern 1, 8, 15, ... makes neighbouring bytes differ, so even a partial swap would
        // show; a uniform fill would hide it.
        for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i * 7 + 1);
        const std::vector<uint8_t> before = b;
        EXPECT_EQ(KELDHAM_IMC_HOOK(nullptr, c.code, b.data(), uint32_t(b.size()), 0, 0, c.mode), 0);
        EXPECT_EQ(b, before);
    }
    // A request whose counts need more specifications than it holds.
    std::vector<uint8_t> m = moveImage(false).b;
    // The counts still ask for one source and two destinations, but the last byte is gone. As the
    // bytes must stay untouched, the hook has to check the counts against the size before it swaps
    // anything.
    m.resize(m.size() - 1);
    const std::vector<uint8_t> before = m;
    EXPECT_EQ(request(KELDHAM_MSG_MMOVE, m), 0);
    EXPECT_EQ(m, before);
    std::vector<uint8_t> none;
    EXPECT_EQ(request(KELDHAM_MSG_CONTROL, none), 0);
}

// Code 0 and codes above 8 are logged once each and not converted.
TEST_F(HamBus, UnknownCodesAreLoggedOnce)
{
    for (uint32_t code : {0u, 9u}) {
        SCOPED_TRACE(code);
        // The payload is a well-formed control, so the code alone decides the refusal.
        std::vector<uint8_t> b = controlImage(false).b;
        EXPECT_EQ(request(code, b), 0);
        EXPECT_EQ(b, controlImage(false).b);
        EXPECT_EQ(count(TEST_FILED_MESSAGES(), "Swixel Event not Handled"), 1u);
    }
}

// Through the bus: a move state from a station of the other order reaches
// the catchers as the wire image, converted once though two 'mham' hooks
// convert.
TEST_F(HamBus, AnEventOfTheOtherOrderReachesTheCatchersConverted)
{
    // The hook is registered twice on purpose: if both converted the payload, the second would
    // undo the first and the catcher would see the sender's order again.
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, KELDHAM_IMC_HOOK, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, KELDHAM_IMC_HOOK, 0, 0, 0, 0, 0);
    // Static because the catcher is passed as a plain function, which cannot capture locals. It
    // outlives the test body, hence the clear() for repeated runs in one process.
    static std::vector<std::vector<uint8_t>> caught;
    caught.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(0x6D657663 /* 'mevc' */,
                                    [](void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t,
                                       int32_t mode) -> int32_t {
                                        // Modules are also called in other modes, such as the swap
                                        // itself, so only the delivery of this event is recorded,
                                        // as a copy of its bytes.
                                        if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_EVENT_MATERIAL_MOVE)
                                            caught.push_back(bytesOf(data, size));
                                        return 0;
                                    },
                                    0, 0, 0, 0, 0);
    const std::vector<uint8_t> state = stateOnAirImage(false).b;
    // The event packet as a station of the other order writes it.
    auto *packet = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(KELDACM_IMC_EVENT_HEADER + state.size()), MEM_F_ALLOC));
    ASSERT_NE(packet, nullptr);
    Image head(KELDACM_IMC_EVENT_HEADER, false);
    // The header is in the sender's order like the payload: the code at 0, the order mark at 4 and
    // a zero at 6.
    head.u32(0, KELDACM_EVENT_MATERIAL_MOVE).u16(4, KELDACM_IMC_NATIVE).u32(6, 0);
    memcpy(packet, head.b.data(), head.b.size());
    memcpy(packet + KELDACM_IMC_EVENT_HEADER, state.data(), state.size());
    EXPECT_EQ(_KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, packet, uint32_t(KELDACM_IMC_EVENT_HEADER + state.size())),
              1);
    // Must stop the test on failure, as caught[0] is read next; it also proves that the event was
    // delivered just once.
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(firstDifference(caught[0], stateOnAirImage(true).b), -1);
}

// The records' own makers and the transactions monitor's texts.
TEST(HamTexts, StatesNamesAndMonitorLines)
{
    KELD_HAM_STATE s;
    const CPT now{1, 2, 3, 4, 5};
    for (int16_t code : {KELDHAM_STATE_READY, KELDHAM_STATE_ON_AIR, KELDHAM_STATE_OFF_AIR, KELDHAM_STATE_COMPLETED}) {
        SCOPED_TRACE(code);
        // The same struct serves all rounds, so the maker must reset the stamp itself: COMPLETED
        // expects day 0 although OFF_AIR has just left day 5 there.
        KELDHAM_STATE_MAKE(&s, 9, code, std::string(300, 'x').c_str(), &now);
        const bool stamped = code == KELDHAM_STATE_ON_AIR || code == KELDHAM_STATE_OFF_AIR;
        EXPECT_EQ(s.stamp.day, stamped ? 5 : 0);
        // Byte 0 holds the text's length, which cannot exceed 255, so the 300 characters are cut.
        EXPECT_EQ(s.text[0], 255) << "cut to its room";
    }
    uint8_t name[KELDHAM_NAME_SIZE];
    KELDHAM_PLAYER_NAME(0xABC, name);
    EXPECT_EQ(STR_TEXT(name), "HAM #00000ABC");

    // The frame rate must be set before the action lines, whose offsets are frames shown as
    // timecode.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    uint8_t line[256];
    // The scout count is appended only while scouting. The last row is one past the valid states
    // and must give an empty text, not leave the previous row's in the shared buffer.
    const struct {
        uint32_t state, scouts;
        const char *text;
    } states[] = {{KELDHAM_MOVE_INIT, 0, " [Init]"},
                  {KELDHAM_MOVE_SCOUTING, 3, " [Scouting...] 3"},
                  {KELDHAM_MOVE_AUTO, 0, " [Auto Mode]"},
                  {KELDHAM_MOVE_STATE_COUNT, 0, ""}};
    for (const auto &c : states) {
        KELDHAM_MOVE_STATE_TEXT(c.state, c.scouts, line);
        EXPECT_EQ(STR_TEXT(line), c.text);
    }
    // At 25 frames a second, 25 * 61 + 3 = 1528 frames is 61 seconds and 3 frames, so 00:01:01:03.
    // An offset of 0 prints no timecode, and the busy and done tags appear only when their flags
    // are set.
    const struct {
        uint32_t cls, offset;
        int32_t busy, done;
        const char *text;
    } actions[] = {{KELDHAM_ACTION_INIT, 0, 1, 0, "[INIT] [CMD BUSY] Cue"},
                   {KELDHAM_ACTION_PLAY, 25 * 61 + 3, 0, 1, "00:01:01:03 [PLAY] [DONE] Cue"},
                   {KELDHAM_ACTION_REW, 0, 0, 0, "[REW] Cue"}};
    for (const auto &c : actions) {
        KELDHAM_ACTION_LINE(c.cls, c.offset, c.busy, c.done, TEST_PSTR("Cue"), line);
        EXPECT_EQ(STR_TEXT(line), c.text);
    }
}
