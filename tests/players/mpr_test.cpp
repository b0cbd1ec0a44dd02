// The player layer on its settings files: what start-up creates and opens
// from "MPR Device Setup" and "MPR Emulator Setup" (a record of the other
// byte order, one not created at start, one without a driver, a name too
// long, a file that ends inside a record), what the next save writes,
// device ids, look-up and removal, and a player without a driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/address.h"
#include "core/byteorder.h"
#include "core/prefs.h"
#include "media/smout.h"
#include "platform/movielib.h"
#include "core/memory.h"
#include "players/mpr.h"
#include "players/mprplace.h"
#include "players/mpr_world.h"

namespace {

// Most tests here write settings files into a fresh MprWorld, start the layer with MPR_INIT, and
// compare the player and emulator lists, the device states and the files written back.
// storedFile() and readFile() convert between host records and the stored byte order, so
// expectations can be written in host values. Kinds are registered before the start, because
// players are opened while it runs. Drivers and window handlers are recorders, so the order of
// calls can be checked as well as the results.
MPR_DEVICE_SETUP setupOf(uint16_t kind, uint32_t id, const char *name, uint32_t flags = 0)
{
    MPR_DEVICE_SETUP s{};
    s.kind = kind;
    s.deviceId = id;
    s.flags = flags;
    STR_C2P(name, s.name);
    return s;
}

// Takes the setups by value because the conversion works in place; the caller's records stay in
// host order. The flag 1 converts to the stored form, and readFile() passes 0 for the way back.
std::vector<uint8_t> storedFile(std::vector<MPR_DEVICE_SETUP> setups)
{
    std::vector<uint8_t> b;
    for (MPR_DEVICE_SETUP &s : setups) {
        MPR_SWIXEL_DEVSETUP(&s, 1);
        const auto *p = reinterpret_cast<const uint8_t *>(&s);
        b.insert(b.end(), p, p + sizeof s);
    }
    return b;
}

std::vector<MPR_DEVICE_SETUP> readFile(const std::string &path)
{
    const std::vector<uint8_t> b = TEST_READ_FILE(path);
    // The division leaves out an incomplete record at the end. An empty or absent file gives no
    // records, and the copy is then passed over.
    std::vector<MPR_DEVICE_SETUP> out(b.size() / sizeof(MPR_DEVICE_SETUP));
    if (!out.empty()) memcpy(out.data(), b.data(), out.size() * sizeof(MPR_DEVICE_SETUP));
    for (MPR_DEVICE_SETUP &s : out) MPR_SWIXEL_DEVSETUP(&s, 0);
    return out;
}

std::vector<uint32_t> ids(MPR_DEVICE *d)
{
    std::vector<uint32_t> v;
    for (; d; d = d->next) v.push_back(d->setup.deviceId);
    return v;
}

TEST(MprLayer, StartUpCreatesWhatTheFilesHoldAndTheNextSaveDropsTheSkipped)
{
    MprWorld w;
    // A little-endian writer's record: the host's own bytes, not converted.
    MPR_DEVICE_SETUP little = setupOf(kTestKind, 9, "Little");
    MPR_DEVICE_SETUP longName = setupOf(kTestKind, 6, "");
    // The length byte claims 200 characters where the field has room for 63, which STR_C2P would
    // not produce from an ordinary name, so it is set by hand. Loading must cut it to
    // MPR_NAME_MAX.
    longName.name[0] = 200;
    memset(longName.name + 1, 'n', 63);
    std::vector<uint8_t> file = storedFile({setupOf(kTestKind, 3, "Deck A"), setupOf(kTestKind, 4, "Later", MPR_SETUP_F_NOT_AT_START),
                                            setupOf(MPR_KIND_NO_DRIVER, 5, "Dark"), longName});
    const auto *lp = reinterpret_cast<const uint8_t *>(&little);
    file.insert(file.end(), lp, lp + sizeof little);
    file.insert(file.end(), 100, 0xEE);   // a record cut short
    TEST_WRITE_FILE(w.file("MPR Device Setup"), file);
    TEST_WRITE_FILE(w.file("MPR Emulator Setup"), storedFile({setupOf(kTestKind, 3, "Emu shares 3"), setupOf(kTestKind, 7, "Emu 7")}));

    ASSERT_EQ(MPR_INIT(66), 1);
    // Six whole or partial records give four players: 4 is marked as not created at start, and the
    // cut record is ignored. Player 5 is listed although nothing can open it.
    EXPECT_EQ(ids(gMPRSYS->players), (std::vector<uint32_t>{3, 5, 6, 9}));
    // Emulator 3 stands beside player 3: the two lists have separate ids, so sharing one is no
    // conflict.
    EXPECT_EQ(ids(gMPRSYS->emulators), (std::vector<uint32_t>{3, 7}));
    EXPECT_TRUE(mprPlayer(3)->open);
    EXPECT_FALSE(mprPlayer(5)->open);   // no driver: listed, never opened
    EXPECT_EQ(mprPlayer(6)->setup.name[0], MPR_NAME_MAX);
    EXPECT_EQ(STR_TEXT(mprPlayer(9)->setup.name), "Little");
    EXPECT_TRUE(mprPlayer(9)->open);
    EXPECT_EQ(STR_TEXT(mprPlayer(3)->description.name), "Deck A");
    EXPECT_EQ(mprPlayer(3)->description.deviceId, 3u);
    EXPECT_EQ(STR_TEXT(mprPlayer(3)->description.kindText), "Test Player");
    // Look-up by name ignores case, since "deck a" finds "Deck A". Look-up by kind returns the
    // first in the list, here 3, though 6 and 9 are of the same kind.
    EXPECT_EQ(_MPR_DEV_FIND(TEST_PSTR("deck a"), 0, 0), mprPlayer(3));
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, 0, kTestKind), mprPlayer(3));
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, 7, 0), nullptr);   // emulators are not players
    EXPECT_NE(_MPR_DEV_FIND_EMU(nullptr, 7, 0), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("A settings file ends inside a record"), std::string::npos);

    ASSERT_EQ(_MPR_SAVE_SETUP(), 1);
    const std::vector<uint8_t> saved = TEST_READ_FILE(w.file("MPR Device Setup"));
    // The save writes the players that exist and not the file that was read: id 4 and the cut
    // record are gone, which leaves four records.
    EXPECT_EQ(saved.size(), 4 * sizeof(MPR_DEVICE_SETUP));
    std::vector<uint32_t> savedIds;
    for (const MPR_DEVICE_SETUP &s : readFile(w.file("MPR Device Setup"))) savedIds.push_back(s.deviceId);
    EXPECT_EQ(savedIds, (std::vector<uint32_t>{3, 5, 6, 9}));
    EXPECT_EQ(readFile(w.file("MPR Emulator Setup")).size(), 2u);

    // Both lists emptied: the files go.
    MPR_KILL();
    ASSERT_EQ(MPR_INIT(66), 1);
    while (gMPRSYS->players) _MPR_DEV_DISPOSE_ONE(gMPRSYS->players, 0);
    while (gMPRSYS->emulators) _MPR_DEV_DISPOSE_ONE(gMPRSYS->emulators, 0);
    ASSERT_EQ(_MPR_SAVE_SETUP(), 1);
    EXPECT_TRUE(TEST_READ_FILE(w.file("MPR Device Setup")).empty());
    EXPECT_TRUE(TEST_READ_FILE(w.file("MPR Emulator Setup")).empty());
}

TEST(MprLayer, WorkstationStartMakesNoPlayersAndTheServerPortIsTheNext)
{
    MprWorld w;
    ASSERT_EQ(MPR_INIT(66), 1);
    EXPECT_EQ(MPR_INIT(66), 1);   // a second start changes nothing
    EXPECT_EQ(gMPRSYS->players, nullptr);
    EXPECT_EQ(gMPRSYS->emulators, nullptr);
    EXPECT_NE(gMPRSYS->idleHook, 0u);
    // The settings the server starts with; the port is restored after it.
    const CLS_SERVER_SETTINGS &s = gMPRSYS->serverSettings;
    EXPECT_EQ(s.tcpPort, int16_t(MPR_SERVER_PORT));
    EXPECT_EQ(s.tcpPipes, 50);
    EXPECT_EQ(s.transports, uint32_t(CLS_SERVER_T_TCPIP));
    EXPECT_EQ(STR_TEXT(s.atName), "MPR");
    EXPECT_EQ(s.pollInterval, 120);   // flag 0x40
    EXPECT_EQ(s.msgCompression, 1);
    // s refers into gMPRSYS, so it is not used after this line.
    MPR_KILL();

    // A stored "MPR Server Setup" replaces the defaults whole.
    CLS_SERVER_SETTINGS stored{};
    stored.transports = CLS_SERVER_T_TCPIP;
    stored.tcpPort = 9100;
    stored.pollInterval = 7;
    // Converted to the stored order as the last step before the bytes are written; the fields
    // above have to be set in host order first.
    CLS_SERVER_SETTINGS_SWIXEL(&stored);
    const auto *p = reinterpret_cast<const uint8_t *>(&stored);
    TEST_WRITE_FILE(w.file("MPR Server Setup"), std::vector<uint8_t>(p, p + sizeof stored));
    // Start flags 66 are 0x42, and 2 leaves out the 0x40 that goes with a poll interval of 120.
    // The 7 read back below can therefore only come from the stored record.
    ASSERT_EQ(MPR_INIT(2), 1);
    EXPECT_EQ(gMPRSYS->serverSettings.tcpPort, 9100);
    EXPECT_EQ(gMPRSYS->serverSettings.pollInterval, 7);
}

TEST(MprLayer, IdsSkipThoseInUseAndEmulatorsAreNotRemovedAsPlayers)
{
    MprWorld w;
    TEST_WRITE_FILE(w.file("MPR Device Setup"),
                    storedFile({setupOf(kTestKind, 1, "1"), setupOf(kTestKind, 2, "2"), setupOf(kTestKind, 3, "3"),
                                setupOf(kTestKind, 4, "4"), setupOf(kTestKind, 5, "5")}));
    TEST_WRITE_FILE(w.file("MPR Emulator Setup"), storedFile({setupOf(kTestKind, 8, "Emu")}));
    ASSERT_EQ(MPR_INIT(66), 1);
    // Players 1 to 5 exist, so the first free id is 6, and the next call gets 7.
    const uint32_t id = MPR_DEVICE_CREATE(TEST_PSTR("New"), kTestKind, 0);
    EXPECT_EQ(id, 6u);
    EXPECT_TRUE(mprPlayer(id)->open);
    // The last argument sets the flag that keeps a player from being created at the next start;
    // the player itself exists at once.
    EXPECT_EQ(MPR_DEVICE_CREATE(TEST_PSTR("Next"), kTestKind, 1), 7u);
    EXPECT_TRUE(mprPlayer(7)->setup.flags & MPR_SETUP_F_NOT_AT_START);
    // An emulator may carry an id that a player gets: 8 is handed out.
    EXPECT_EQ(MPR_DEVICE_CREATE(TEST_PSTR("Eight"), kTestKind, 0), 8u);
    EXPECT_NE(_MPR_DEV_FIND_EMU(nullptr, 8, 0), nullptr);
    // Removing an id that no player has returns 0. After player 8 is gone, the same call finds
    // nothing, although emulator 8 is still there.
    EXPECT_EQ(MPR_DEVICE_REMOVE(9), 0);
    EXPECT_EQ(MPR_DEVICE_REMOVE(8), 1);   // the player
    EXPECT_EQ(MPR_DEVICE_REMOVE(8), 0);   // the emulator is not found by it
    EXPECT_NE(_MPR_DEV_FIND_EMU(nullptr, 8, 0), nullptr);
    EXPECT_EQ(MPR_ATTACH_EMU2PLAYER(8, 3), 1);
    EXPECT_EQ(MPR_ATTACH_EMU2PLAYER(8, 99), 0);
    // Attaching writes the emulator file itself, since the test makes no save before it reads. The
    // attempt with player 99 was refused and left the 3 in place.
    EXPECT_EQ(readFile(w.file("MPR Emulator Setup")).at(0).attachedPlayer, 3u);
}

TEST(MprLayer, APlayerWithoutADriverIsListedAndSavedButRefusesEveryCommand)
{
    MprWorld w;
    ASSERT_EQ(MPR_INIT(66), 1);
    const uint32_t id = MPR_DEVICE_CREATE(TEST_PSTR("Dark"), MPR_KIND_NO_DRIVER, 0);
    ASSERT_NE(id, 0u);
    ASSERT_NE(mprPlayer(id), nullptr);
    EXPECT_FALSE(mprPlayer(id)->open);
    // Reading the filed messages also empties them. Here it discards what creating the player
    // left, so that each round of the loop sees only its own message.
    TEST_FILED_MESSAGES();
    const uint32_t review[4] = {0, 0, 0x00000A00, 0x00000B00};
    MPR_AUDIO_LEVELS levels{};
    const struct {
        uint16_t command;
        const void *data;
    } cases[] = {{MPR_CMD_PLAY, nullptr}, {MPR_CMD_EMU_ADDED, nullptr}, {MPR_CMD_ABORT, nullptr},
                 {MPR_CMD_REVIEW, review}, {MPR_CMD_LIST_CLIPS, nullptr}};
    // Each command must be turned down at the call, with 0 and a message that names the player.
    // The differing data pointers show that the check for an open device comes before a command's
    // data matters.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(MPR_CONTROL(id, c.command, 0, c.data, nullptr, recordDone, 0), 0u);
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find("MPR_CONTROL Failed - Device not open"), std::string::npos) << log;
        EXPECT_NE(log.find("Dark"), std::string::npos) << log;
    }
    // A command refused at the call gets no completion; its return value is all that the caller
    // hears.
    EXPECT_TRUE(gDone.empty());
    EXPECT_EQ(MPR_GET_VUMETER_LEVELS(id, &levels), 0u);
    ASSERT_EQ(_MPR_SAVE_SETUP(), 1);
    ASSERT_EQ(readFile(w.file("MPR Device Setup")).size(), 1u);
    EXPECT_EQ(readFile(w.file("MPR Device Setup"))[0].kind, MPR_KIND_NO_DRIVER);
    // id is the only player, so id + 1 belongs to none. That also returns 0 but files no message,
    // as there is no player to name.
    EXPECT_EQ(MPR_CONTROL(id + 1, MPR_CMD_PLAY, 0, nullptr, nullptr, nullptr, 0), 0u);   // unknown: no message
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Device not open"), std::string::npos);
}

// The simulation kind's place, taken by the test kind for a virtual player.
uint32_t virtualMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    // Claims every capability bit and several record bits, so that whatever is missing from the
    // description later was removed by the layer. Other selectors go to the test kind's own
    // driver.
    if (selector == MPR_SEL_DESCRIBE) {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        desc->capabilities = 0xFFFF;
        desc->recordBits = 0x3F;
        return 1;
    }
    return testKindMain(d, selector, arg);
}
// Refuses Stop, lets every other command begin.
int32_t virtualHook(uint32_t, int32_t event, uint32_t command, uint32_t, void *, uint32_t)
{
    // A nonzero return at the begin event refuses the command. Other events and commands give 0,
    // which lets them go on.
    return event == MPR_DEVHOOK_BEGIN && command == MPR_CMD_STOP;
}

TEST(MprLayer, AVirtualPlayerKeepsOnlyTheMaskedBitsAndItsHookMayRefuse)
{
    MprWorld w;
    static const MPR_KIND_DESC sim = {
        .kind = MPR_KIND_SIMULATION, .name = "sim", .driver = {virtualMain, testKindControl}, .emulatorMain = nullptr};
    ASSERT_EQ(MPR_KIND_REGISTER(&sim), 1);
    EXPECT_EQ(MPR_KIND_REGISTER(&sim), 0);   // once per kind
    ASSERT_EQ(MPR_INIT(66), 1);
    const uint32_t id = MPR_VIRTUAL_CREATE(TEST_PSTR("Virtual"), virtualHook, 0, 65, 0);
    ASSERT_NE(id, 0u);
    MPR_DEVICE *d = mprPlayer(id);
    // The 65 given at creation is 0x41, and 0xFFFF masked with it leaves 0x41. The record bits are
    // masked with 0, so nothing of 0x3F is left.
    EXPECT_EQ(d->description.capabilities, 0x41u);
    EXPECT_EQ(d->description.recordBits, 0u);
    EXPECT_TRUE(d->setup.flags & MPR_SETUP_F_NOT_AT_START);
    // Both calls are accepted. The hook's refusal shows only in the completion, as MPR_ERR_FAILED,
    // and the driver never sees the stop.
    EXPECT_EQ(MPR_CONTROL(id, MPR_CMD_STOP, 0, nullptr, nullptr, recordDone, 0), 1u);
    EXPECT_EQ(MPR_CONTROL(id, MPR_CMD_FFD, 0, nullptr, nullptr, recordDone, 0), 1u);
    _MPR_IDLE(0);
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[0].result, MPR_ERR_FAILED);   // the hook refused Stop
    EXPECT_EQ(gDone[1].result, MPR_OK);
    ASSERT_EQ(gTestKind.reached.size(), 1u);
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_FFD);
}

}  // namespace

namespace {

// An emulator kind: records its selectors and the mode it was given.
std::vector<int32_t> gEmuSelectors;
uint16_t gEmuMode;
// Notes each selector in the order it arrives and accepts them all. The argument is read only for
// the mode selector, because its type depends on the selector.
uint32_t emuMain(MPR_DEVICE *, int32_t selector, void *arg)
{
    gEmuSelectors.push_back(selector);
    if (selector == MPR_SEL_EMU_MODE) gEmuMode = *static_cast<uint16_t *>(arg);
    return 1;
}

TEST(MprLayer, AnEmulatorOpensWithItsKindsEmulatorDriverAndHearsItsPlayersData)
{
    MprWorld w;
    gEmuSelectors.clear();
    static const MPR_KIND_DESC tape = {
        .kind = MPR_KIND_TAPE, .name = "tape", .driver = {testKindMain, testKindControl}, .emulatorMain = emuMain};
    ASSERT_EQ(MPR_KIND_REGISTER(&tape), 1);
    // The emulator's stored address comes back in host order.
    MPR_DEVICE_SETUP e = setupOf(MPR_KIND_TAPE, 20, "Port");
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.port = 4242;
    // Copied as bytes into the kind area, which is plain storage; the test reads the address back
    // the same way instead of casting a pointer to it.
    memcpy(e.kindArea, &a, sizeof a);
    // Ties the emulator to player 1. That is why a command sent to the player below is heard by
    // the emulator.
    e.attachedPlayer = 1;
    TEST_WRITE_FILE(w.file("MPR Device Setup"), storedFile({setupOf(MPR_KIND_TAPE, 1, "VTR")}));
    TEST_WRITE_FILE(w.file("MPR Emulator Setup"), storedFile({e}));
    ASSERT_EQ(MPR_INIT(66), 1);
    MPR_DEVICE *emu = _MPR_DEV_FIND_EMU(nullptr, 20, 0);
    ASSERT_NE(emu, nullptr);
    EXPECT_TRUE(emu->open);
    // An emulator has only a main function: the kind's control function belongs to its players and
    // must not be taken over.
    EXPECT_EQ(emu->control, nullptr);
    CLS_ADR back;
    memcpy(&back, emu->setup.kindArea, sizeof back);
    EXPECT_EQ(back.port, 4242);
    EXPECT_EQ(back.kind, CLS_ADR_KIND_NONE);
    EXPECT_EQ(gEmuSelectors, (std::vector<int32_t>{MPR_SEL_DESCRIBE, MPR_SEL_OPEN}));
    EXPECT_TRUE(mprPlayer(1)->open);   // the player takes the kind's own pair

    // Six bytes are the five letters and their ending zero. The block is disposed right after the
    // call, so it stays the caller's and the layer has finished with it by then.
    void *added = MEM_COPY_MEM("added", 6, MEM_F_ALLOC);
    EXPECT_EQ(MPR_CONTROL(1, MPR_CMD_EMU_ADDED, 0, added, nullptr, nullptr, 0), 1u);
    MEM_DISPOSE_PTR(&added);
    // The mode goes through whole: the top bit of 0x8003 arrives along with the 3.
    EXPECT_EQ(MPR_EMU_SET_MODE(20, 0x8003), 1u);
    EXPECT_EQ(MPR_EMU_SET_MODE(1, 1), 0u);   // a player is no emulator
    EXPECT_EQ(gEmuMode, 0x8003);
    _MPR_IDLE(0);
    EXPECT_EQ(gEmuSelectors, (std::vector<int32_t>{MPR_SEL_DESCRIBE, MPR_SEL_OPEN, MPR_SEL_EMU_ADDED,
                                                   MPR_SEL_EMU_MODE, MPR_SEL_IDLE}));
    MPR_KILL();
    EXPECT_EQ(gEmuSelectors.back(), MPR_SEL_CLOSE);
}

// The window storey's side, as a recorder.
std::vector<std::string> gUi;
// Only its address matters. It serves as the monitor object, and the close handler compares
// against it to show that the layer hands back what the open returned.
int gMonitor;
void uiNote(const std::string &s) { gUi.push_back(s); }

TEST(MprLayer, TheWindowStoreyHearsOfMonitorsDevicesAndClips)
{
    MprWorld w;
    gUi.clear();
    static const MPR_KIND_DESC stream = {.kind = MPR_KIND_STREAM, .name = "stream",
                                         .driver = {testKindMain, testKindControl}, .emulatorMain = nullptr};
    static const MPR_KIND_DESC prompter = {.kind = MPR_KIND_PROMPTER, .name = "prompter",
                                           .driver = {testKindMain, testKindControl}, .emulatorMain = nullptr};
    ASSERT_EQ(MPR_KIND_REGISTER(&stream), 1);
    ASSERT_EQ(MPR_KIND_REGISTER(&prompter), 1);
    // The handlers must be in place before MPR_INIT, because the start already opens the monitor
    // and announces the devices.
    gMPR_UI_HANDLERS = {
        .monitorOpen = [](int32_t flags) -> void * {
            uiNote("open " + std::to_string(flags));
            return &gMonitor;
        },
        .monitorClose = [](void *m) { uiNote(m == &gMonitor ? "close" : "close?"); },
        .monitorsWindow = [](void *) -> uint32_t { return 77; },
        .monitorsName = [](void *, int32_t item, const uint8_t *name) {
            uiNote("name " + std::to_string(item) + " " + STR_TEXT(name));
        },
        .deviceAdded = [](void *, MPR_DEVICE *d) { uiNote("device " + STR_TEXT(d->setup.name)); },
        .deviceRemoved = [](void *, MPR_DEVICE *d) { uiNote("gone " + STR_TEXT(d->setup.name)); },
        .clipAdded = [](void *, MPR_DEVICE *, MPR_OPEN_CLIP *c) { uiNote("clip " + STR_TEXT(c->spec.name)); },
        .clipRemoved = [](void *, MPR_DEVICE *, MPR_OPEN_CLIP *c) { uiNote("unclip " + STR_TEXT(c->spec.name)); },
        .devicePanes = [](MPR_DEVICE *d) { uiNote("panes " + STR_TEXT(d->setup.name)); },
        .panesDeviceRemoved = nullptr,
        .monitorAttach = [](void *, MPR_DEVICE *first) { uiNote("attach " + STR_TEXT(first->setup.name)); },
        .questionsClose = [] { uiNote("questions"); },
        .panesStatus = nullptr,
        .panesDescription = nullptr,
        .paneAttach = nullptr,
        .humanAsk = nullptr,
        .humanClose = nullptr,
        .subscriberAdded = nullptr,
        .subscriberRemoved = nullptr,
        .filePicker = nullptr,
        .chooseClip = nullptr,
        .devicePicker = nullptr,
        .selectHost = nullptr,
        .alert = nullptr,
    };
    TEST_WRITE_FILE(w.file("MPR Device Setup"),
                    storedFile({setupOf(kTestKind, 1, "Plain", MPR_SETUP_F_PANES), setupOf(MPR_KIND_STREAM, 2, "Stream"),
                                setupOf(MPR_KIND_PROMPTER, 3, "Prompter")}));
    ASSERT_EQ(MPR_INIT(MPR_INIT_F_MONITOR | MPR_INIT_F_MONITORS), 1);
    // The stream and prompter players were told their window, as 2n + 1.
    ASSERT_EQ(gTestKind.reached.size(), 2u);
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_SET_PROPERTY);
    EXPECT_EQ(gTestKind.reached[0].device, 2u);
    EXPECT_EQ(gTestKind.reached[1].device, 3u);
    MPR_CLIPSPEC clip{};
    STR_C2P("Take", clip.name);
    MPR_CONTROL(1, MPR_CMD_OPEN_PLAY, 0, &clip, nullptr, recordDone, 0);
    // at(0) throws when the open has not completed. No idle runs in between, so the test kind has
    // to end the open within the call.
    MPR_CONTROL(1, MPR_CMD_CLOSE_PLAY, gDone.at(0).clipRef, nullptr, nullptr, recordDone, 0);
    MPR_KILL();
    // Items are numbered 2n from a device's place n, counted from 0: Stream at place 1 is item 2
    // and Prompter at place 2 is item 4. At the end the questions and the monitor close before the
    // devices are reported gone.
    EXPECT_EQ(gUi, (std::vector<std::string>{"open 258", "device Plain", "panes Plain", "device Stream",
                                             "name 2 Stream", "device Prompter", "name 4 Prompter", "attach Plain",
                                             "clip Take", "unclip Take", "questions", "close", "gone Plain",
                                             "gone Stream", "gone Prompter"}));
}

}  // namespace

namespace {

// Flag 1: a player per sound output, the QuickTime player where the movie
// layer is there, the CD player; saved, and not made again by the next start.
TEST(MprLayer, DefaultPlayersAreMadeOnceAndSaved)
{
    MprWorld w;
    ASSERT_EQ(MPR_INIT(MPR_INIT_F_DEFAULT_PLAYERS), 1);
    std::vector<std::string> want;
    // Builds the expected names from the machine's own outputs, so the test holds with any number
    // of them, including none. An output whose name cannot be read is passed over.
    for (int32_t i = 0, n = SM_GET_COMPONENT_OUTPUT_COUNT(); i < n; i++) {
        uint8_t name[256];
        if (SM_GET_OUTPUT_NAME(i, name)) want.push_back("Sound : " + STR_TEXT(name));
    }
    if (QT_INSTALLED()) want.push_back("QuickTime Player");
    want.push_back("CD Player");
    std::vector<std::string> names;
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next) names.push_back(STR_TEXT(d->setup.name));
    // Compares the order too: sound outputs first, then the QuickTime player if present, and the
    // CD player last.
    EXPECT_EQ(names, want);
    MPR_DEVICE *cd = _MPR_DEV_FIND(TEST_PSTR("CD Player"), 0, 0);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->setup.kind, MPR_KIND_CD);
    EXPECT_FALSE(cd->open);   // its kind has no driver here
    // The test has not saved anything itself, so the start that made the players also wrote their
    // file. The second start below finds that file and must not add a second set.
    EXPECT_EQ(readFile(w.file("MPR Device Setup")).size(), want.size());
    MPR_KILL();
    ASSERT_EQ(MPR_INIT(MPR_INIT_F_DEFAULT_PLAYERS), 1);
    uint32_t count = 0;
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next) count++;
    EXPECT_EQ(count, want.size());
}

}  // namespace

namespace {

// A kind's own fields of its kind area: an address at 0 and a word after it.
void tapeChanged(uint8_t *rec, const CP_SETREC_FIELD *f) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, f); }
const CP_SETREC_FIELD kTapeFields[] = {
    CLS_ADR_FIELDS("tape", 0),
    {"tapeWord", MPR_SETUP_TAPE_WORD, CP_SETF_UINT, 2, 0, 65535, nullptr, 0, 0},
};

TEST(MprLayer, AKindsAreaFieldsJoinItsPlayersAndEmulatorsSettingsRecords)
{
    MprWorld w;
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
    ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_EMULATOR_SETREC), 1);
    // Two bytes wide but starting at the last byte of the area, so its second byte would lie
    // outside.
    static const CP_SETREC_FIELD past[] = {{"past", MPR_KIND_AREA_SIZE - 1, CP_SETF_UINT, 2, 0, 1, nullptr, 0, 0}};
    static const CP_SETREC_FIELD taken[] = {{"Name", 0, CP_SETF_UINT, 2, 0, 1, nullptr, 0, 0}};
    EXPECT_EQ(MPR_SETUP_ADD_FIELDS(past, 1, nullptr, MPR_SETUP_FIELDS_BOTH), 0) << "a field past the kind area";
    EXPECT_EQ(MPR_SETUP_ADD_FIELDS(taken, 1, nullptr, MPR_SETUP_FIELDS_BOTH), 0) << "a name the layer's fields have";
    ASSERT_EQ(MPR_SETUP_ADD_FIELDS(kTapeFields, 4, tapeChanged, MPR_SETUP_FIELDS_BOTH), 1);
    // Taken after the fields were added. Adding the same table again succeeds but must leave this
    // number as it is.
    const uint32_t count = gcMPR_DEVICE_SETREC.fieldCount;
    // A kind registered again.
    EXPECT_EQ(MPR_SETUP_ADD_FIELDS(kTapeFields, 4, tapeChanged, MPR_SETUP_FIELDS_BOTH), 1);
    EXPECT_EQ(gcMPR_DEVICE_SETREC.fieldCount, count) << "the same table is added once";
    // Each table names the kind's fields once; only the emulators' has
    // attachedPlayer. (The kinds' tables stay added for the process.)
    auto named = [](const CP_SETREC_DESC &d, const char *name) {
        // Counts the matches rather than stopping at the first, so a field that was added twice
        // would show as 2.
        int n = 0;
        for (uint32_t i = 0; i < d.fieldCount; i++) n += strcmp(d.fields[i].name, name) == 0;
        return n;
    };
    EXPECT_EQ(named(gcMPR_DEVICE_SETREC, "tapeHost"), 1);
    EXPECT_EQ(named(gcMPR_EMULATOR_SETREC, "tapeHost"), 1);
    EXPECT_EQ(named(gcMPR_DEVICE_SETREC, "attachedPlayer"), 0);
    EXPECT_EQ(named(gcMPR_EMULATOR_SETREC, "attachedPlayer"), 1);

    CP_FSSPEC settings{};
    ASSERT_TRUE(FT_GET_SETTINGS_FOLDER(&settings));
    FILE *out = tmpfile();
    // tapeKind is set to none before tapeHost is set, so the TCP/IP kind found in the file can
    // only have come from the hook that runs when the host changes.
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=6"},
        {CP_SETREC_OP_SET, "MPR Device Setup[0].tapeKind=none"},
        {CP_SETREC_OP_SET, "MPR Device Setup[0].tapeHost=vtr.local"},
        {CP_SETREC_OP_SET, "MPR Emulator Setup[0].tapeWord=7"},
    };
    EXPECT_EQ(CP_SETREC_RUN(ops, &settings, out, out), CP_SETREC_OK);
    fclose(out);
    const std::vector<uint8_t> players = TEST_READ_FILE(w.file("MPR Device Setup"));
    ASSERT_EQ(players.size(), sizeof(MPR_DEVICE_SETUP));
    // Ten bytes from offset 108: the length 9 and then the nine characters of the host name. The
    // escape ends before the v, which is not a hexadecimal digit.
    EXPECT_EQ(std::string(players.begin() + 108, players.begin() + 118), std::string("\x09vtr.local"));
    EXPECT_EQ(CORE_GET_BE16(&players[454]), CLS_ADR_KIND_TCPIP) << "the kind's hook ran";
    const std::vector<uint8_t> emulators = TEST_READ_FILE(w.file("MPR Emulator Setup"));
    ASSERT_EQ(emulators.size(), sizeof(MPR_DEVICE_SETUP));
    EXPECT_EQ(CORE_GET_BE16(&emulators[MPR_SETUP_TAPE_WORD]), 7);
}

}  // namespace
