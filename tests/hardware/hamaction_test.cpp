// The device actions of a move, built on hand-built paths through
// simulation players whose descriptions the tests set: golden lists (class,
// kind, command, text, offset, preroll, extra), one row per case; then a
// class run with its wait byte, and completions for a move that is gone.
#include <string>
#include <vector>

#include "core/smpte.h"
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
constexpr uint32_t kDuration = 250;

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
        MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
        if (!d) return 0;
        d->description.capabilities = p.caps;
        d->description.recordBits = p.recordBits;
        d->description.features = p.features;
        d->description.kind = p.kind;
        uint32_t *v = d->description.general.value;
        v[MPR_GS_PLAY_LATENCY] = SMPTE_FRAMES2TIME(kPlayPreroll);
        v[MPR_GS_STILL_LATENCY] = SMPTE_FRAMES2TIME(kPlayStop);
        v[MPR_GS_REC_START_LATENCY] = SMPTE_FRAMES2TIME(kRecordPreroll);
        v[MPR_GS_REC_STOP_LATENCY] = SMPTE_FRAMES2TIME(kRecordStop);
        v[MPR_GS_POSTROLL] = SMPTE_FRAMES2TIME(kPostroll);
        v[MPR_GS_FILE_AVAILABLE_DELAY] = SMPTE_FRAMES2TIME(p.available);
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
        destination.materialFlags = options;
        return move(allocate(source, destination, 0, 0, mode));
    }
    // The paths analysed (their steps' specifications) and built.
    static int32_t build(KELDHAM_TRANSACTION *m)
    {
        for (auto &p : m->paths) _KELDHAM_MMOVE_PATH_ANALIZE(m, p.get());
        return _KELDHAM_MMOVE_BUILD_ACTIONS(m);
    }
    static std::vector<std::string> actions(const KELDHAM_TRANSACTION *m)
    {
        std::vector<std::string> out;
        for (auto &a : m->actions) {
            const std::string name = STR_TEXT(a->name);
            const size_t at = name.find(" do \"");
            const std::string text = at == std::string::npos ? "" : name.substr(at + 5, name.size() - at - 6);
            out.push_back(std::to_string(a->actionClass) + " " + std::to_string(a->kind) + " " +
                          std::to_string(a->command) + " " + text + " " + std::to_string(a->offset) + " " +
                          std::to_string(a->preroll) + " " + std::to_string(a->extra));
        }
        return out;
    }
    KELDHAM_NODE *deck() const { return s.deck->tracks[0]->node; }
    KELDHAM_NODE *in() const { return s.matrix->inputs[0]->node; }
    KELDHAM_NODE *out() const { return s.matrix->outputs[0]->node; }
    KELDHAM_NODE *encoder() const { return s.encoder->tracks[0]->node; }
};

using Lines = std::vector<std::string>;
const Lines kTapeLines = {"0 2 11 Locate Start 0 0 0",       "1 2 5 Start Playback 0 130 375",
                          "1 2 6 Stop Playback 256 2 350",   "3 2 6 Stop Play 0 0 0",
                          "4 2 4 Rewind 0 0 0",              "2 2 6 Stop Play 0 0 0",
                          "2 0 35 Abort/Flush All Pending 0 0 0"};
Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(HamAction, GoldenActionLists)
{
    struct Case {
        const char *what;
        Player deck, encoder;
        int16_t mode;
        uint32_t options;
        Lines want;
    };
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
        s.deck->transcoderMode = s.encoder->transcoderMode = 0;
        if (c.deck.caps) makePlayer(s.deck, c.deck);
        if (c.encoder.recordBits) makePlayer(s.encoder, c.encoder);
        KELDHAM_TRANSACTION *m = newMove(c.mode, c.options);
        givePath(m, {deck(), in(), out(), encoder()});
        ASSERT_EQ(build(m), 1) << TEST_FILED_MESSAGES();
        EXPECT_EQ(actions(m), c.want);
        if (c.deck.caps == kTapePlayer.caps) {
            EXPECT_EQ(m->preroll, kPlayPreroll + 125) << "play preroll + 125";
        }
    }
}

// A clip player after a tape player (the timeline master) starts on the
// master's time code, and with the attention option is woken first.
TEST_F(HamAction, AClipPlayerOnTheMastersTimeline)
{
    KELDHAM_DEVCOMPONENT *server = component(s.encoders, "Server", 33, KELDHAM_KIND_TRANSCODER);
    track(server, 0, "", 43, "Out", kTape, kSdi);
    nodes(server);
    for (uint32_t features : {0u, 0x100u}) {
        SCOPED_TRACE(features);
        makePlayer(s.deck, kTapePlayer);
        makePlayer(server, {0x21, 0, features, 1, 0});
        KELDHAM_TRANSACTION *m = newMove(KELDHAM_MODE_AUTOMATIC);
        m->sources[0].trim[0] = SMPTE_FRAMES2TIME(1000);
        givePath(m, {deck(), in()});
        givePath(m, {server->tracks[0]->node, in()});
        ASSERT_EQ(build(m), 1);
        EXPECT_EQ(m->masterPlayer, s.deck->playerId);
        const Lines timed = features ? Lines{"1 2 29 Attention 0 30 0", "1 2 5 Start Playback 0 5 0",
                                             "1 2 6 Stop Playback 275 2 0"}
                                     : Lines{"1 2 5 Start Playback 0 5 0", "1 2 6 Stop Playback 275 2 0"};
        const Lines all = actions(m);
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
    EXPECT_EQ(got[got.size() - 2], "2 4 0 Tape Return 0 0 0");
    // A player that cannot play fails the building.
    makePlayer(s.deck, {0x20, 0, 0, 1, 0});
    KELDHAM_TRANSACTION *cannot = newMove(KELDHAM_MODE_MANUAL);
    givePath(cannot, {deck(), in()});
    EXPECT_EQ(build(cannot), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("MPR Device can't Playback"), std::string::npos);
}

}  // namespace ham_action_test
