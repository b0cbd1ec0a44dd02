// The device actions of a move, built on hand-built paths through
// simulation players whose descriptions the tests set: golden lists (class,
// kind, command, text, offset, preroll, extra), one row per case; then a
// class run with its wait byte, and completions for a move that is gone.
#include <string>
#include <vector>

#include "core/smpte.h"
#include "core/timers.h"
#include "ham_graph.h"
#include "players/mpr.h"
#include "players/mprstat.h"

namespace ham_action_test {

using ham_graph::F;
using ham_graph::kMovie;
using ham_graph::kSdi;
using ham_graph::kTape;
using ham_graph::spec;

// Description timings (frames).
constexpr uint32_t kPlayPreroll = 5, kPlayStop = 2, kRecordPreroll = 3, kRecordStop = 4, kPostroll = 6;
// Ten seconds at the 25 frames per second these tests count in.
constexpr uint32_t kDuration = 250;

// The parts of a player's description the tests vary. Bit 0x1 of caps lets it play at all and 0x20
// makes it play clips; 0xC in recordBits makes it record into clips. Kinds 9 and 17 act as file
// servers, features 0x100 asks for the attention command, and available is a delay in frames.
struct Player {
    uint32_t caps, recordBits, features;
    uint16_t kind;
    uint32_t available;
};
constexpr Player kTapePlayer{0x1, 0, 0, 1, 0};
constexpr Player kClipPlayer{0x21, 0, 0, 1, 0};
constexpr Player kNone{0, 0, 0, 1, 0};
constexpr Player kTapeRecorder{0, 0x1, 0, 1, 0};
constexpr Player kClipRecorder{0, 0x5, 0, 1, 0};

// Fixture for building actions: each test puts simulation players on components of the site, gives
// a move hand-built paths and reads the resulting action list.
struct HamAction : ham_graph::HamByHand {
    ham_graph::Site s{};
    void SetUp() override
    {
        HamByHand::SetUp();
        s = site();
        gKELDHAM_UI.trace = nullptr;
    }
    // The component made a media player on a simulation player of this description.
    static uint32_t makePlayer(KELDHAM_DEVCOMPONENT *c, const Player &p)
    {
        const uint32_t id = MPR_DEVICE_CREATE(c->name, MPR_KIND_SIMULATION, 0);
        EXPECT_NE(id, 0u);
        // The device is looked up so that its description can be edited in place. This has to
        // happen before build(), whose lists depend on these values.
        MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
        if (!d) return 0;
        d->description.capabilities = p.caps;
        d->description.recordBits = p.recordBits;
        d->description.features = p.features;
        d->description.kind = p.kind;
        // The clip limits follow from the bits: caps 0x21 gives one play clip and 0x1 none;
        // recordBits 0x5 has bit 0x4 and gives one record clip, while 0x1 gives none.
        d->description.maxPlayClips = (p.caps & 0x20) ? 1 : 0;
        d->description.maxRecordClips = (p.recordBits & 0xC) ? 1 : 0;
        uint32_t *v = d->description.general.value;
        // The description holds times, not frame counts, so each constant is converted on the way
        // in.
        v[MPR_GS_PLAY_LATENCY] = SMPTE_FRAMES2TIME(kPlayPreroll);
        v[MPR_GS_STILL_LATENCY] = SMPTE_FRAMES2TIME(kPlayStop);
        v[MPR_GS_REC_START_LATENCY] = SMPTE_FRAMES2TIME(kRecordPreroll);
        v[MPR_GS_REC_STOP_LATENCY] = SMPTE_FRAMES2TIME(kRecordStop);
        v[MPR_GS_POSTROLL] = SMPTE_FRAMES2TIME(kPostroll);
        v[MPR_GS_FILE_AVAILABLE_DELAY] = SMPTE_FRAMES2TIME(p.available);
        // The mode makes the component count as a player and the id says which one. The golden
        // test detaches a player by resetting the mode alone, so both must be set here. A second
        // call for the same component replaces its player.
        c->transcoderMode = KELDHAM_TRC_MODE_PLAYER;
        c->playerId = id;
        return id;
    }
    // A move of 250 frames from tape (file name `file`) to a movie, its recorder options.
    static KELDHAM_TRANSACTION *newMove(int16_t mode, uint32_t options = 0, const char *file = "")
    {
        KELD_MATERIAL_SPEC source = spec(KELD_MATERIAL_KIND_STORAGE, kTape);
        CPD_MAKE_FROM_FRAMES(&source.duration, kDuration);
        STR_C2P(file, source.fileName);
        KELD_MATERIAL_SPEC destination = spec(KELD_MATERIAL_KIND_FILE, kMovie);
        // The recorder options travel in the destination's material flags, for example 0x2000000
        // for the clock generator or 0x800000 for an insert edit.
        destination.materialFlags = options;
        return move(allocate(source, destination, 0, 0, mode));
    }
    // The paths analysed (their steps' specifications) and built.
    static int32_t build(KELDHAM_TRANSACTION *m)
    {
        // The analysis fills the specifications of each step, which the building then reads, so it
        // has to run over every path first.
        for (auto &p : m->paths) _KELDHAM_MMOVE_PATH_ANALIZE(m, p.get());
        return _KELDHAM_MMOVE_BUILD_ACTIONS(m);
    }
    // One line per action in the order of the move's list, so a comparison checks the order as
    // well as the values.
    static std::vector<std::string> actions(const KELDHAM_TRANSACTION *m)
    {
        std::vector<std::string> out;
        for (auto &a : m->actions) {
            const std::string name = STR_TEXT(a->name);
            // The text is what stands between the quotes after " do ". For a name such as X do
            // "Rewind", at is 1 and the size 13, so six characters are taken from position 6 and
            // the closing quote is dropped. A name without the marker gives an empty text.
            const size_t at = name.find(" do \"");
            const std::string text = at == std::string::npos ? "" : name.substr(at + 5, name.size() - at - 6);
            out.push_back(std::to_string(a->actionClass) + " " + std::to_string(a->kind) + " " +
                          std::to_string(a->command) + " " + text + " " + std::to_string(a->offset) + " " +
                          std::to_string(a->preroll) + " " + std::to_string(a->extra));
        }
        return out;
    }
    // The four nodes of the usual path, in its order: tape deck, router input, router output,
    // encoder. The deck is therefore step 0 and the encoder step 3, which the run tests rely on.
    KELDHAM_NODE *deck() const { return s.deck->tracks[0]->node; }
    KELDHAM_NODE *in() const { return s.matrix->inputs[0]->node; }
    KELDHAM_NODE *out() const { return s.matrix->outputs[0]->node; }
    KELDHAM_NODE *encoder() const { return s.encoder->tracks[0]->node; }
};

using Lines = std::vector<std::string>;
// What a tape player contributes to a move of 250 frames. The start has a preroll of 130, the play
// preroll of 5 plus 125, and an extra of 375, the 250 frames plus the same 125. The stop lies at
// 256, the duration plus the postroll of 6, with the stop latency of 2 as its preroll.
const Lines kTapeLines = {"0 2 11 Locate Start 0 0 0",       "1 2 5 Start Playback 0 130 375",
                          "1 2 6 Stop Playback 256 2 350",   "3 2 6 Stop Play 0 0 0",
                          "4 2 4 Rewind 0 0 0",              "2 2 6 Stop Play 0 0 0",
                          "2 0 35 Abort/Flush All Pending 0 0 0"};
// The left list is taken by value, so appending to it leaves constants such as kTapeLines
// unchanged.
Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(HamAction, GoldenActionLists)
{
    // One row: the players on the two ends of the path, the move's mode and recorder options, and
    // the complete list expected. kNone on an end means that no player is made there.
    struct Case {
        const char *what;
        Player deck, encoder;
        int16_t mode;
        uint32_t options;
        Lines want;
    };
    // Reading the recorder rows: a tape start has a preroll of 253, the record preroll of 3 on top
    // of 250, and its stop lies at 275, 25 frames past the duration, with the stop latency of 4.
    // An insert edit rolls the tape with 255 (250 plus the play preroll of 5), records from 0 to
    // 250 and stops the tape at 256. Clip recorders need just the 3. In the last row, bit 0x20
    // drops the stop action and the delay of 40 moves Material Available into class 1 at offset
    // 40.
    const Case cases[] = {
        {"a tape player through a router, automatic", kTapePlayer, kNone, KELDHAM_MODE_AUTOMATIC, 0,
         kTapeLines + Lines{"1 1 0 Set Crosspoint 0 0 0"}},
        {"... manual", kTapePlayer, kNone, KELDHAM_MODE_MANUAL, 0, kTapeLines + Lines{"0 1 0 Set Crosspoint 0 0 0"}},
        {"a clip player without a master", kClipPlayer, kNone, KELDHAM_MODE_MANUAL, 0,
         {"0 2 1 Open Material 0 0 0", "0 2 12 Select Material 0 0 0", "1 2 5 Start Playback 0 5 250",
          "1 2 6 Stop Playback 275 2 350", "3 2 6 Stop Play 0 0 0", "4 2 4 Rewind 0 0 0", "2 2 2 Close Material 0 0 0",
          "2 0 35 Abort/Flush All Pending 0 0 0", "0 1 0 Set Crosspoint 0 0 0"}},
        {"a tape recorder with the clock generator", kNone, kTapeRecorder, KELDHAM_MODE_MANUAL, 0x2000000,
         {"0 1 0 Set Crosspoint 0 0 0", "1 2 26 Preset TC Generator 0 252 0", "1 2 17 Start Tape Recording 0 253 250",
          "1 2 18 Stop Tape Recording 275 4 0", "3 2 18 Stop Recording 0 0 0", "3 2 6 Stop Recording 0 0 0",
          "2 2 18 Stop Recording 0 0 0", "2 5 0 Material Available 0 0 0", "2 0 35 Abort/Flush All Pending 0 0 0"}},
        {"a tape recorder without options still records", kNone, kTapeRecorder, KELDHAM_MODE_MANUAL, 0x4000000,
         {"0 1 0 Set Crosspoint 0 0 0", "1 2 17 Start Tape Recording 0 253 250", "1 2 18 Stop Tape Recording 275 4 0",
          "1 2 4 Rewind 370 0 0", "3 2 18 Stop Recording 0 0 0", "3 2 6 Stop Recording 0 0 0",
          "2 2 18 Stop Recording 0 0 0", "2 5 0 Material Available 0 0 0", "2 0 35 Abort/Flush All Pending 0 0 0"}},
        {"a tape recorder with insert edit", kNone, kTapeRecorder, KELDHAM_MODE_MANUAL, 0x800000,
         {"0 1 0 Set Crosspoint 0 0 0", "0 2 16 Preset Channels 0 0 0", "0 2 11 Locate Edit Position 0 0 0",
          "1 2 5 Start Playback 0 255 250", "1 2 17 Start Insert Edit 0 3 0", "1 2 18 Stop Insert Edit 250 4 0",
          "1 2 6 Stop Tape 256 0 0", "3 2 18 Stop Recording 0 0 0", "3 2 6 Stop Recording 0 0 0",
          "2 2 18 Stop Recording 0 0 0", "2 2 19 Reset Edit Preset 0 0 0", "2 5 0 Material Available 0 0 0",
          "2 0 35 Abort/Flush All Pending 0 0 0"}},
        {"a clip recorder with the preset generator", kNone, kClipRecorder, KELDHAM_MODE_MANUAL, 0x200000,
         {"0 1 0 Set Crosspoint 0 0 0", "0 2 16 Create Material 0 0 0", "1 2 26 Preset TC Generator 0 0 0",
          "1 2 17 Start File Recording 0 3 250", "1 2 18 Stop File Recording 250 4 0", "3 2 18 Stop Recording 0 0 0",
          "3 2 6 Stop Recording 0 0 0", "2 2 18 Stop Recording 0 0 0", "2 2 19 Close Material 0 0 0",
          "2 5 0 Material Available 0 0 0", "2 0 35 Abort/Flush All Pending 0 0 0"}},
        {"a clip recorder whose recording ends by itself, material late", kNone, {0, 0x25, 0, 1, 40},
         KELDHAM_MODE_MANUAL, 0,
         {"0 1 0 Set Crosspoint 0 0 0", "0 2 16 Create Material 0 0 0", "1 5 0 Material Available 40 0 0",
          "1 2 17 Start File Recording 0 3 250", "3 2 18 Stop Recording 0 0 0", "3 2 6 Stop Recording 0 0 0",
          "2 2 18 Stop Recording 0 0 0", "2 2 19 Close Material 0 0 0", "2 0 35 Abort/Flush All Pending 0 0 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Players of the previous row are still attached to the components; clearing the mode
        // takes them out, so an end given as kNone really has none.
        s.deck->transcoderMode = s.encoder->transcoderMode = 0;
        if (c.deck.caps) makePlayer(s.deck, c.deck);
        if (c.encoder.recordBits) makePlayer(s.encoder, c.encoder);
        KELDHAM_TRANSACTION *m = newMove(c.mode, c.options);
        // The same four nodes in every row, so differences between the lists come from the
        // players, the mode and the options.
        givePath(m, {deck(), in(), out(), encoder()});
        ASSERT_EQ(build(m), 1) << TEST_FILED_MESSAGES();
        EXPECT_EQ(actions(m), c.want);
        // True for the two tape player rows. The move has to start early enough for the longest
        // lead, here 5 plus 125, which is 130 frames.
        if (c.deck.caps == kTapePlayer.caps) {
            EXPECT_EQ(m->preroll, kPlayPreroll + 125) << "play preroll + 125";
        }
    }
}

// A clip player after a tape player (the timeline master) starts on the
// master's time code, and with the attention option is woken first.
TEST_F(HamAction, AClipPlayerOnTheMastersTimeline)
{
    // A second playing component, added to the site once before the loop; each round then puts a
    // new player on it.
    KELDHAM_DEVCOMPONENT *server = component(s.encoders, "Server", 33, KELDHAM_KIND_TRANSCODER);
    track(server, 0, "", 43, "Out", kTape, kSdi);
    nodes(server);
    for (uint32_t features : {0u, 0x100u}) {
        SCOPED_TRACE(features);
        makePlayer(s.deck, kTapePlayer);
        makePlayer(server, {0x21, 0, features, 1, 0});
        KELDHAM_TRANSACTION *m = newMove(KELDHAM_MODE_AUTOMATIC);
        m->sources[0].trim[0] = SMPTE_FRAMES2TIME(1000);
        // The tape path is given first and its player becomes the master; the clip player's path
        // follows it.
        givePath(m, {deck(), in()});
        givePath(m, {server->tracks[0]->node, in()});
        ASSERT_EQ(build(m), 1);
        EXPECT_EQ(m->masterPlayer, s.deck->playerId);
        // With a master the clip player's start and stop carry an extra of 0, where the row
        // without a master has 250 and 350. The attention has a preroll of 30, so it comes 25
        // frames ahead of the start with its 5.
        const Lines timed = features ? Lines{"1 2 29 Attention 0 30 0", "1 2 5 Start Playback 0 5 0",
                                             "1 2 6 Stop Playback 275 2 0"}
                                     : Lines{"1 2 5 Start Playback 0 5 0", "1 2 6 Stop Playback 275 2 0"};
        const Lines all = actions(m);
        // The tape player's path comes first and gives the seven lines of kTapeLines, so the rest
        // belongs to the clip player. Another action for tape players would shift this offset.
        const Lines mine(all.begin() + 7, all.end());
        const Lines open = {"0 2 1 Open Material 0 0 0", "0 2 12 Select Material 0 0 0"};
        const Lines rest = {"3 2 6 Stop Play 0 0 0", "4 2 4 Rewind 0 0 0", "2 2 2 Close Material 0 0 0",
                            "2 0 35 Abort/Flush All Pending 0 0 0"};
        EXPECT_EQ(mine, open + timed + rest);
    }
}

TEST_F(HamAction, WhatThePlayerAndThePathsChange)
{
    // A file server opens "x.mov" as "x"; another player keeps the name.
    for (uint16_t kind : {uint16_t(9), uint16_t(17), uint16_t(1)}) {
        SCOPED_TRACE(kind);
        makePlayer(s.deck, {0x21, 0, 0, kind, 0});
        KELDHAM_TRANSACTION *m = newMove(KELDHAM_MODE_MANUAL, 0, "x.mov");
        givePath(m, {deck(), in()});
        ASSERT_EQ(build(m), 1);
        EXPECT_EQ(STR_TEXT(m->paths[0]->steps[0].input.fileName), kind == 1 ? "x.mov" : "x");
    }
    // Two paths through one player give each action once.
    makePlayer(s.deck, kTapePlayer);
    // The paths end at the router input, so no crosspoint line is expected and the list must equal
    // that of a single path.
    KELDHAM_TRANSACTION *twice = newMove(KELDHAM_MODE_MANUAL);
    givePath(twice, {deck(), in()});
    givePath(twice, {deck(), in()});
    ASSERT_EQ(build(twice), 1);
    EXPECT_EQ(actions(twice), kTapeLines);
    // A tape from the linked library comes in first and goes back last.
    CORE_PUT_BE32(s.deck->setup + KELDHAM_TRC_LIBRARY, 34);
    s.deck->setup[KELDHAM_TRC_NEEDS_MOUNTED] = 1;
    KELDHAM_TRANSACTION *library = newMove(KELDHAM_MODE_MANUAL);
    library->sources[0].containerId = 77;
    givePath(library, {deck(), in()});
    ASSERT_EQ(build(library), 1);
    const Lines got = actions(library);
    EXPECT_EQ(got.front(), "0 3 0 Tape 2 VTR 0 0 0");
    // The return is last but one, as the list of a tape player ends with the abort of pending
    // commands.
    EXPECT_EQ(got[got.size() - 2], "2 4 0 Tape Return 0 0 0");
    // A player that cannot play fails the building.
    makePlayer(s.deck, {0x20, 0, 0, 1, 0});
    KELDHAM_TRANSACTION *cannot = newMove(KELDHAM_MODE_MANUAL);
    givePath(cannot, {deck(), in()});
    EXPECT_EQ(build(cannot), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("MPR Device can't Playback"), std::string::npos);
}

/* ---- running actions ---- */

// What a virtual player was asked: (command, clip argument).
std::vector<std::pair<uint32_t, uint32_t>> gAsked;
int32_t asked(uint32_t, int32_t event, uint32_t command, uint32_t clip, void *, uint32_t)
{
    // Recording at the begin event alone gives one entry per command, whatever other events the
    // hook receives.
    if (event == MPR_DEVHOOK_BEGIN) gAsked.push_back({command, clip});
    return 0;
}

// Fixture for executing actions. The path is analysed but its actions are not built; each test
// adds its own through action(), so a class holds exactly what the test put there.
struct HamRun : HamAction {
    KELDHAM_TRANSACTION *m = nullptr;
    KELDHAM_PATH *p = nullptr;
    uint32_t nextId = 0x70000000;
    void SetUp() override
    {
        HamAction::SetUp();
        m = newMove(KELDHAM_MODE_MANUAL);
        // The client that a failed open has to notify; AFailedOpen looks for this 0x66.
        m->header.clientId = 0x66;
        p = givePath(m, {deck(), in(), out(), encoder()});
        _KELDHAM_MMOVE_PATH_ANALIZE(m, p);
        gAsked.clear();
    }
    // Adds an action to the move, which owns it. The returned pointer stays valid when the list
    // grows, since the vector moves the owning pointers and not the actions, but it ends with the
    // move. A step of 0 makes it the play side and 3 the record side. The clip flag is left at
    // zero for the test to set.
    KELDHAM_ACTION *action(uint32_t player, uint32_t cls, int16_t command, size_t step, bool wait = false)
    {
        auto a = std::make_unique<KELDHAM_ACTION>();
        *a = {};
        a->id = ++nextId;
        a->path = p;
        a->step = step;
        a->move = m;
        a->playerId = player;
        a->actionClass = cls;
        a->kind = KELDHAM_ACT_PLAYER;
        a->command = command;
        a->playSide = step == 0;
        a->recordSide = step == 3;
        a->wait = wait;
        m->actions.push_back(std::move(a));
        return m->actions.back().get();
    }
    // The player's queue held by a play that waits two seconds.
    static void hold(uint32_t player)
    {
        MPR_WHEN when{};
        CPT_GET(&when.when);
        CPT_ADD_SECONDS(&when.when, 2);
        ASSERT_EQ(MPR_CONTROL(player, MPR_CMD_PLAY, 0, nullptr, &when, nullptr, 0), 1u);
    }
    static void release()
    {
        // Frame 75 is three seconds, past the two seconds the play waits for; the idles then run
        // the play and the commands queued behind it.
        ham_graph::at(3 * 25);
        for (int i = 0; i < 4; i++) _MPR_IDLE(0);
    }
};

TEST_F(HamRun, TheArgumentsOfCommands)
{
    const uint32_t v = MPR_VIRTUAL_CREATE(TEST_PSTR("Observer"), asked, 0, 0x41, 0);
    ASSERT_NE(v, 0u);
    // Set directly on the steps, since SetUp has already analysed the path.
    p->steps[0].input.trim[0] = SMPTE_FRAMES2TIME(1000);
    p->steps[3].output.trim[0] = SMPTE_FRAMES2TIME(1000);
    p->steps[3].output.materialFlags = 0x2000000;   // the clock generator
    struct Case {
        const char *what;
        int16_t command;
        size_t step;
        bool clip;
        uint32_t recordClip, wantClip;
        int64_t wantPosition;   // frames, -1 not looked at
    };
    // The test clock starts at 10:00:00:00, which is 900000 frames, and is set to frame 50 below,
    // giving 900050.
    const uint32_t now = 10 * 3600 * 25 + 50;   // 10:00:02:00
    // A record command without a record clip passes 0xFFFFFFFF. With a trim of 1000 the gotos
    // differ in their lead: a tape player goes to 875, 125 frames ahead, a tape recorder to 750,
    // 250 ahead, and a clip recorder to 1000 itself.
    const Case cases[] = {
        {"a record start without a record clip", MPR_CMD_RECORD_ON, 3, true, 0, 0xFFFFFFFFu, -1},
        {"... with one", MPR_CMD_RECORD_ON, 3, true, 55, 55, -1},
        {"a close of the record clip", MPR_CMD_CLOSE_RECORD, 3, true, 0, 0xFFFFFFFFu, -1},
        {"a tape player's goto", MPR_CMD_GOTO, 0, false, 0, 0, 875},
        {"a clip recorder's goto", MPR_CMD_GOTO, 3, true, 0, 0, 1000},
        {"a tape recorder's goto", MPR_CMD_GOTO, 3, false, 0, 0, 750},
        {"a clock preset at its execution", MPR_CMD_SET_LIMITS, 3, false, 0, 0, now},
    };
    ham_graph::at(50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gAsked.clear();
        p->recordClip = c.recordClip;
        KELDHAM_ACTION *a = action(v, KELDHAM_ACTION_INIT, c.command, c.step);
        a->clipDevice = c.clip;
        // Executes this one action directly, so the actions left in the move by earlier cases are
        // not run again.
        ASSERT_EQ(_KELDHAM_MMOVE_ACTION_EXECUTE(m, a), 1);
        for (int i = 0; i < 3; i++) _MPR_IDLE(0);
        ASSERT_FALSE(gAsked.empty());
        EXPECT_EQ(gAsked[0].first, uint32_t(c.command));
        // Gotos and clock presets are judged by the position the device reports, so their clip
        // argument is not compared.
        if (c.command != MPR_CMD_GOTO && c.command != MPR_CMD_SET_LIMITS) {
            EXPECT_EQ(gAsked[0].second, c.wantClip);
        }
        MPR_STATUS st{};
        ASSERT_EQ(MPR_GET_STATUS(v, &st), 1);
        if (c.wantPosition >= 0) {
            EXPECT_EQ(st.position, SMPTE_FRAMES2TIME(uint32_t(c.wantPosition)));
        }
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("HAM Player Goto"), std::string::npos);
}

// A busy action with the wait byte holds the later ones of its class.
TEST_F(HamRun, TheWaitByteHoldsTheClass)
{
    const uint32_t sim = makePlayer(s.deck, kClipPlayer);
    hold(sim);
    KELDHAM_ACTION *first = action(sim, KELDHAM_ACTION_INIT, MPR_CMD_GOTO, 0, true);
    KELDHAM_ACTION *second = action(sim, KELDHAM_ACTION_INIT, MPR_CMD_STOP, 0);
    // Starts at 1 so that the check for 0 proves the call writes it.
    int32_t error = 1;
    EXPECT_EQ(_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_INIT, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(first->busy, 1);
    // The sum is 0 only if the second action is neither running nor finished.
    EXPECT_EQ(second->busy + second->done, 0) << "held";
    EXPECT_EQ(_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_INIT, &error), 0);
    EXPECT_EQ(second->busy + second->done, 0) << "still held";
    release();
    EXPECT_EQ(first->done, 1);
    EXPECT_EQ(first->result, 0);
    // Completing the first action does not start the second by itself; it takes another pass over
    // the class, which returns 0 as long as something is still running and 1 once the class is
    // finished.
    EXPECT_EQ(_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_INIT, &error), 0) << "the second starts";
    for (int i = 0; i < 3; i++) _MPR_IDLE(0);
    EXPECT_EQ(_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_INIT, &error), 1);
    EXPECT_EQ(error, 0);
}

// A failed open: the component is ignored for 15 s, the client hears 29;
// a failed cleanup action does not end its class.
TEST_F(HamRun, AFailedOpen)
{
    const uint32_t sim = makePlayer(s.deck, kClipPlayer);
    _MPR_DEV_FIND(nullptr, sim, 0)->description.maxPlayClips = 0;   // it takes no clip: every open is refused
    KELDHAM_ACTION *open = action(sim, KELDHAM_ACTION_INIT, MPR_CMD_OPEN_PLAY, 0);
    int32_t error = 0;
    // Each round runs the class and then the player, because the refusal becomes known only when
    // the player has handled the open.
    for (int i = 0; i < 3 && !_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_INIT, &error); i++) _MPR_IDLE(0);
    EXPECT_NE(error, 0);
    EXPECT_NE(open->result, 0);
    EXPECT_NE(s.deck->ignoreUntil, 0u);
    EXPECT_FALSE(TIMEOUT_IS_EXPIRED(s.deck->ignoreUntil));
    // Frame 400 is 16 seconds, just past the 15 seconds for which the component is ignored.
    ham_graph::at(16 * 25);
    EXPECT_TRUE(TIMEOUT_IS_EXPIRED(s.deck->ignoreUntil));
    EXPECT_EQ(ham_graph::gSystemMessages, (std::vector<std::pair<uint32_t, uint32_t>>{{0x66, 29}}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("MPR Error"), std::string::npos);

    // The wait byte makes the second action depend on the end of the first, so reaching it shows
    // that a failure releases the class too.
    KELDHAM_ACTION *failing = action(sim, KELDHAM_ACTION_CLEANUP, MPR_CMD_OPEN_PLAY, 0, true);
    KELDHAM_ACTION *after = action(sim, KELDHAM_ACTION_CLEANUP, MPR_CMD_STOP, 0);
    bool finished = false;
    for (int i = 0; i < 5 && !finished; i++) {
        finished = _KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_CLEANUP, &error) != 0;
        _MPR_IDLE(0);
    }
    EXPECT_TRUE(finished);
    // The error stays 0 for the cleanup class although the action keeps its own nonzero result.
    EXPECT_EQ(error, 0);
    EXPECT_NE(failing->result, 0);
    EXPECT_EQ(after->done, 1) << "the class went on";
}

// An open that completes after its move is gone closes its clip again.
TEST_F(HamRun, AnOpenCompletingAfterTheMoveIsGoneIsClosed)
{
    const uint32_t sim = makePlayer(s.deck, kClipPlayer);
    hold(sim);
    KELDHAM_ACTION *open = action(sim, KELDHAM_ACTION_INIT, MPR_CMD_OPEN_PLAY, 0);
    open->clipDevice = 1;
    STR_C2P("Clip 9", p->steps[0].input.name);
    ASSERT_EQ(_KELDHAM_MMOVE_ACTION_EXECUTE(m, open), 1);
    // Copied first, because the erase below destroys the move while its predicate is still
    // comparing ids. After that m, p and open must not be used.
    const uint32_t id = m->id;
    _KELDHAM_MMOVE_DISPOSE(m);
    std::erase_if(gKELDHAM_ENG->moves, [&](const auto &x) { return x->id == id; });
    release();
    EXPECT_NE(TEST_FILED_MESSAGES().find("MPR Callback Removed Open Play clip"), std::string::npos);
    const MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, sim, 0);
    ASSERT_NE(d, nullptr);
    // The late completion finds no move that could close the clip later, so it has to close it
    // itself or the player would keep it open.
    EXPECT_EQ(d->clips, nullptr) << "closed with command 2";
}

// A record clip is created, recorded into and closed: the path keeps its id
// while it is open.
TEST_F(HamRun, ARecordClipLivesFromCreateToClose)
{
    const uint32_t sim = makePlayer(s.encoder, kClipRecorder);
    struct Step {
        int16_t command;
        bool open;   // a record clip after it
    };
    // The order matters: the open stores the clip id in the path, the next two commands use it and
    // the close sets it back to 0.
    for (const Step &st : {Step{MPR_CMD_OPEN_RECORD, true}, Step{MPR_CMD_RECORD_ON, true},
                           Step{MPR_CMD_RECORD_OFF, true}, Step{MPR_CMD_CLOSE_RECORD, false}}) {
        SCOPED_TRACE(st.command);
        KELDHAM_ACTION *a = action(sim, KELDHAM_ACTION_INIT, st.command, 3);
        a->clipDevice = 1;
        ASSERT_EQ(_KELDHAM_MMOVE_ACTION_EXECUTE(m, a), 1);
        for (int i = 0; i < 3; i++) _MPR_IDLE(0);
        EXPECT_EQ(a->done, 1);
        EXPECT_EQ(a->result, 0);
        EXPECT_EQ(p->recordClip != 0, st.open);
    }
    EXPECT_EQ(m->lastClipPlayer, sim);
    const std::string log = TEST_FILED_MESSAGES();
    // 00:00:10:00 is the move's duration, 250 frames at 25 per second.
    for (const char *t : {"HAM Record Start 00:00:10:00", "HAM Record Stop", "HAM Record Close", "HAM Record Clip Closed"})
        EXPECT_NE(log.find(t), std::string::npos) << t;
}

// An automatic move of 250 frames into a clip recorder, its path of 100: the
// set-up opens the clip, the timers start and stop the recording on the
// move's time, the de-allocation at its finish closes the clip.
TEST_F(HamAction, AnAutomaticRecordingRunsOnItsTimeline)
{
    makePlayer(s.encoder, kClipRecorder);
    KELD_MATERIAL_SPEC source = spec(KELD_MATERIAL_KIND_STORAGE, kTape);
    CPD_MAKE_FROM_FRAMES(&source.duration, 100);
    const uint32_t id = allocate(source, spec(KELD_MATERIAL_KIND_FILE, kMovie), KELDHAM_MMOVE_F_AUTO_DEALLOCATE, 0,
                                 KELDHAM_MODE_AUTOMATIC);
    givePath(move(id), {deck(), in(), out(), encoder()});
    // Sets the clock to a frame and lets manager and player take turns, since a command issued by
    // one is carried out by the other and its completion is seen in a later round.
    auto run = [](int64_t frame) {
        ham_graph::at(frame);
        for (int i = 0; i < 8; i++) {
            KELDHAM_IDLE();
            _MPR_IDLE(0);
        }
    };
    run(0);
    // The move is looked up by id each time instead of keeping a pointer, because it disappears
    // when it finishes.
    ASSERT_NE(move(id), nullptr);
    EXPECT_EQ(move(id)->state, uint32_t(KELDHAM_MOVE_AUTO));
    // A clip recorder needs just its record preroll of 3 here, without the 250 a tape recorder
    // adds.
    EXPECT_EQ(move(id)->preroll, kRecordPreroll);
    std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Open for Record"), std::string::npos) << log;
    EXPECT_EQ(log.find("Start Record"), std::string::npos);
    run(1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Start Record"), std::string::npos) << "at the move's start";
    // Frame 90 lies before the end of the path's 100 frames and 101 just after it, so the stop
    // must follow the path's length and not the move's 250.
    run(90);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Stop Record"), std::string::npos);
    run(101);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Stop Record"), std::string::npos);
    // Steps through frames 320 to 340 and ends as soon as the move is gone, so the exact frame of
    // the de-allocation is left open.
    for (int64_t f = 320; f < 345 && move(id); f += 5) run(f);   // the move's 250 frames and postroll
    EXPECT_EQ(move(id), nullptr) << "de-allocated at its finish";
    log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Close Record"), std::string::npos) << log;
}

}  // namespace ham_action_test
