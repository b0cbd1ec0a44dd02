// Batch recording in this process: its plan and the recorder's range,
// the cues by destination kind, the move states it follows, its material
// rows, its file names and its edit decision list, against a 'mham' hook
// of the test and the resource and content bases of this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "core/dirs.h"
#include "players/edl.h"
#include "players/mpr_world.h"
#include "players/mprstat.h"

namespace batch_cases {

using namespace batch_test;

constexpr uint32_t kVideo = 7, kAudio = 8;

struct Batch : BatchWorld {};


// A recorder of preroll 100: the first item 6000 frames after the plan's
// start, each next one 100 frames after the previous end; setting the mode
// stops the recorder, presets its range to 23:00:00:00 and cues it to
// 00:03:00:00, and the plan sends the range 00:00:30:00 to its end plus
// 6000 frames.
TEST_F(Batch, ARecorderPlanLeavesTheLeadThenThePrerollBetweenItems)
{
    MprWorld w;
    ASSERT_EQ(MPR_INIT(0), 1);
    const uint32_t recorder = MPR_DEVICE_CREATE(TEST_PSTR("Recorder"), kTestKind, 0);
    ASSERT_NE(recorder, 0u);
    ASSERT_NO_FATAL_FAILURE(startResources());
    const uint32_t dest = destination(KELDEVM_BATCH_DEST_RECORDER, "Tape", {spec(2, kVideo, "")}, recorder, 100);
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(0, nullptr);
    ASSERT_NE(b, nullptr);
    item(b, "One", kVideo, 250);
    item(b, "Two", kVideo, 500);
    item(b, "Three", kVideo, 125);
    ASSERT_EQ(KELDEVM_BATCH_SET_DESTINATION(b, dest), 1);
    EXPECT_EQ(b->mode, KELDEVM_BATCH_MODE_RECORDER);
    EXPECT_EQ(b->recorderId, recorder);
    EXPECT_TRUE(gAllocations.empty()) << "a recorder's items wait for its time code";
    idle();
    const std::vector<uint32_t> starts = {6000, 6350, 6950};
    for (size_t i = 0; i < starts.size(); i++) {
        const SMPTERec tc = CPT_TC(&b->items[i].plannedStart);
        EXPECT_EQ(SMPTE_TIME2FRAMES(&tc), starts[i]) << i;
    }
    EXPECT_EQ(CPD_TO_FRAMES(&b->total), 7075u);
    for (int i = 0; i < 20; i++) _MPR_IDLE(0);
    std::vector<uint16_t> commands;
    for (const TestReach &r : gTestKind.reached) commands.push_back(r.command);
    EXPECT_EQ(commands, (std::vector<uint16_t>{MPR_CMD_STOP, MPR_CMD_SET_LIMITS, MPR_CMD_GOTO, MPR_CMD_SET_LIMITS}));
    ASSERT_EQ(gTestKind.positions.size(), 4u);
    const MPR_POSITION &range = gTestKind.positions[1], &go = gTestKind.positions[2], &plan = gTestKind.positions[3];
    EXPECT_EQ(range.flags, 3u);
    EXPECT_EQ(range.end, mprTc(23, 0, 0, 0));
    EXPECT_EQ(go.flags, 4u);
    EXPECT_EQ(go.position, mprTc(0, 3, 0, 0));
    EXPECT_EQ(plan.flags, 3u);
    EXPECT_EQ(plan.start, mprTc(0, 0, 30, 0));
    EXPECT_EQ(plan.end, mprTc(0, 8, 43, 0)) << "7075 + 6000 frames";
}

// Kind 1 and 2 cue the first item at once, kind 3 only with flag 2 (its
// move de-allocates itself), kind 6 never; the move carries the quoted
// names, the caller's word and the client's id; sources without a
// destination component leave that destination out.
TEST_F(Batch, TheDestinationKindSaysWhetherTheFirstItemIsCuedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startResources());
    const struct {
        uint16_t kind;
        uint32_t flags;
        bool cued;
        uint32_t moveFlags;
    } cases[] = {
        {1, 0, true, 0},
        {2, 0, true, 0},
        {3, 0, false, 0},
        {3, KELDEVM_BATCH_F_CUE_FIRST, true, KELDHAM_MMOVE_F_AUTO_DEALLOCATE},
        {3, KELDEVM_BATCH_F_CUE_FIRST | KELDEVM_BATCH_F_WAIT_START, true,
         KELDHAM_MMOVE_F_AUTO_DEALLOCATE | KELDHAM_MMOVE_F_WAIT_START},
        {6, KELDEVM_BATCH_F_CUE_FIRST, false, 0},
    };
    KELDACM_CLIENT_INFO client{};
    client.clientId = 0x77;
    for (const auto &c : cases) {
        gAllocations.clear();
        const std::string name = "Store " + std::to_string(&c - cases);
        const uint32_t dest = destination(c.kind, name.c_str(), {spec(1, kVideo, ""), spec(1, kAudio, "")});
        KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(c.flags, &client);
        b->moveWord = 0xBEEF;
        item(b, "Take", kVideo, 50);
        KELDEVM_BATCH_SET_DESTINATION(b, dest);
        ASSERT_EQ(gAllocations.size(), c.cued ? 1u : 0u) << c.kind << " " << c.flags;
        if (!c.cued) continue;
        const Allocation &a = gAllocations[0];
        EXPECT_EQ(STR_TEXT(a.header.name), "\"Take\" to \"" + name + "\"");
        EXPECT_EQ(a.header.flags, c.moveFlags);
        EXPECT_EQ(a.header.mode, KELDHAM_MODE_AUTOMATIC);
        EXPECT_EQ(a.header.startMode, 2);
        EXPECT_EQ(a.header.triggerCode, 0xBEEFu);
        EXPECT_EQ(a.header.clientId, 0x77u);
        ASSERT_EQ(a.destinations.size(), 1u) << "only the video destination has a source";
        EXPECT_EQ(a.destinations[0].component, kVideo);
        EXPECT_EQ(STR_TEXT(a.destinations[0].name), "Take") << "named after its source";
        EXPECT_EQ(b->items[0].moveId, a.moveId);
    }
}

// With flag 4 each disposal cues the next item, and the last calls hook
// code 1; the owner hears the move states of its items; with flag 64 the
// window is made but never shown.
TEST_F(Batch, WithFlag4TheItemsRecordOneAfterAnotherWithoutAWindowShown)
{
    ASSERT_NO_FATAL_FAILURE(startResources());
    static int opened, shown;
    opened = shown = 0;
    gKELDEVM_BATCH_UI.open = [](KELDEVM_BATCH *) -> void * {
        opened++;
        return &opened;
    };
    gKELDEVM_BATCH_UI.show = [](KELDEVM_BATCH *) { shown++; };
    const uint32_t dest = destination(1, "Store", {spec(1, kVideo, "Video")});
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(KELDEVM_BATCH_F_CUE_NEXT | KELDEVM_BATCH_F_NO_WINDOW, nullptr);
    b->hook = ownerHook;
    item(b, "A", kVideo, 10);
    item(b, "B", kVideo, 10);
    KELDEVM_BATCH_SET_DESTINATION(b, dest);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(gAllocations.size(), 1u);
    const uint32_t first = gAllocations[0].moveId;
    for (int16_t code : {KELDHAM_STATE_WAITING, KELDHAM_STATE_ON_AIR, KELDHAM_STATE_OFF_AIR,
                         KELDHAM_STATE_COMPLETED, KELDHAM_STATE_DISPOSED})
        moveState(first, code);
    idle(5);
    ASSERT_EQ(gAllocations.size(), 2u) << "the disposal cued the next item";
    EXPECT_EQ(b->items[0].moveId, 0u);
    EXPECT_EQ(b->items[1].moveId, gAllocations[1].moveId);
    moveState(gAllocations[1].moveId, KELDHAM_STATE_FAILED);
    moveState(gAllocations[1].moveId, KELDHAM_STATE_DISPOSED);
    idle(2);
    EXPECT_EQ(b->items[1].state, KELDEVM_BATCH_ST_IDLE);
    EXPECT_EQ(gCalls, (std::vector<Call>{{KELDEVM_BATCH_HOOK_REQUESTED, 0},
                                         {KELDEVM_BATCH_HOOK_WAITING, 0},
                                         {KELDEVM_BATCH_HOOK_ON_AIR, 0},
                                         {KELDEVM_BATCH_HOOK_OFF_AIR, 0},
                                         {KELDEVM_BATCH_HOOK_COMPLETED, 0},
                                         {KELDEVM_BATCH_HOOK_DISPOSED, 0},
                                         {KELDEVM_BATCH_HOOK_REQUESTED, 0},
                                         {KELDEVM_BATCH_HOOK_FAILED, 1},
                                         {KELDEVM_BATCH_HOOK_DISPOSED, 1},
                                         {KELDEVM_BATCH_HOOK_LAST_DONE, 0}}));
    EXPECT_EQ(_KELDEVM_BATCH_LIST().size(), 1u) << "a connected batch stays";
    KELDEVM_BATCH_DISPOSE(&b);
    EXPECT_EQ(b, nullptr);
    idle();
    EXPECT_TRUE(_KELDEVM_BATCH_LIST().empty());
    EXPECT_EQ(gCalls.back().code, KELDEVM_BATCH_HOOK_FREEING);
}

// A disconnected batch gets a new list id, frees itself after its last
// item and calls its owner no more; forty states queued at once are all
// handled, in order, one per idle, and states of other moves are not taken.
TEST_F(Batch, ADisconnectedBatchFreesItselfAfterTakingEveryStateInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startResources());
    const uint32_t dest = destination(1, "Store", {spec(1, kVideo, "Video")});
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(0, nullptr);
    b->hook = ownerHook;
    item(b, "Only", kVideo, 10);
    KELDEVM_BATCH_SET_DESTINATION(b, dest);
    ASSERT_EQ(gAllocations.size(), 1u);
    const uint32_t move = gAllocations[0].moveId;
    const uint32_t before = b->listId;
    KELDEVM_BATCH *kept = b;
    const uint32_t listId = KELDEVM_BATCH_DISCONNECT(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(listId, before);
    gCalls.clear();
    for (int i = 0; i < 20; i++) {
        moveState(move, KELDHAM_STATE_ON_AIR);
        moveState(move, KELDHAM_STATE_OFF_AIR);
    }
    moveState(move + 1, KELDHAM_STATE_FAILED);
    EXPECT_EQ(kept->states.size(), 40u);
    idle(39);
    EXPECT_EQ(kept->states.size(), 1u);
    EXPECT_EQ(kept->items[0].recording, 1) << "the 39th, an on-air state, was the last handled";
    idle();
    EXPECT_EQ(kept->items[0].recording, 0);
    moveState(move, KELDHAM_STATE_DISPOSED);
    idle();
    EXPECT_TRUE(_KELDEVM_BATCH_LIST().empty());
    EXPECT_TRUE(gCalls.empty());
}

// Starting makes a recording material row for each recorded destination
// (hook 8) and links it to the clip; the disposal makes them ready with
// their stop time, and a specification that lost its material id on the
// way does not stop the others' update.
TEST_F(Batch, RecordedMaterialsAreMadeRecordingAndEndReady)
{
    ASSERT_NO_FATAL_FAILURE(startResources());
    ASSERT_NO_FATAL_FAILURE(startContent());
    KELD_MATERIAL_SPEC video = spec(1, kVideo, "Video"), audio = spec(1, kAudio, "Audio");
    video.containerId = audio.containerId = 5;
    STR_C2P("Take.mov", video.fileName);
    STR_C2P("Take.wav", audio.fileName);
    const uint32_t dest = destination(2, "Store", {video, audio});
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(0, nullptr);
    b->hook = ownerHook;
    KELDEVM_BATCH_ITEM *it = item(b, "Take", kVideo, 100);
    it->sources.push_back(spec(2, kAudio, "Take audio"));
    it->clipId = 4242;
    KELDEVM_BATCH_SET_DESTINATION(b, dest);
    ASSERT_EQ(gAllocations.size(), 1u);
    const uint32_t move = gAllocations[0].moveId;
    KELD_HAM_STATE st{};
    CPD_MAKE_FROM_FRAMES(&st.total, 100);
    moveState(move, KELDHAM_STATE_STARTING, &st);
    idle();
    auto rows = [] {
        std::vector<std::pair<std::string, uint32_t>> out;
        NTM_CURS *c = KELDCOM_ROWS_NEW(KELD_COM_T_MATERIAL, KELD_COM_NO_TURN);
        KELDCOM_ROWS_QUERY(c, 0, nullptr, 0);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t name[64] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, name, sizeof name);
            out.push_back({STR_TEXT(name), KELDCOM_ROWS_WORD(c, 0, CP_FOURCC("MSTA"), i)});
        }
        NTM_CURS_DISPOSE(&c);
        return out;
    };
    using Rows = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(rows(), (Rows{{"Take.file", 6}, {"Take audio.file", 6}}));
    EXPECT_EQ(b->items[0].state, KELDEVM_BATCH_ST_STARTED);
    EXPECT_EQ(gCalls, (std::vector<Call>{{KELDEVM_BATCH_HOOK_REQUESTED, 0},
                                         {KELDEVM_BATCH_HOOK_MATERIAL, 0},
                                         {KELDEVM_BATCH_HOOK_MATERIAL, 1}}));
    NTM_CURS *links = KELDCOM_ROWS_NEW(KELD_COM_T_CLIP_MATERIAL, KELD_COM_NO_TURN);
    ASSERT_EQ(KELDCOM_ROWS_WHERE(links, CP_FOURCC("CLIP"), 4242), 1);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(links, 0), 2u);
    NTM_CURS_DISPOSE(&links);
    b->items[0].destinations[0].materialId = 0;
    moveState(move, KELDHAM_STATE_DISPOSED);
    idle();
    EXPECT_EQ(rows(), (Rows{{"Take.file", 6}, {"Take audio.file", 2}}));
}

// The file-name bits: the source's name without its extension (31), a
// unique suffix (30), the format's extension (29; an unknown format keeps
// none and says so); every step within 63 characters.
TEST_F(Batch, FileNamesFollowTheDestinationsBits)
{
    ASSERT_NO_FATAL_FAILURE(startResources());
    const std::string longName(58, 'x'), cut = longName + "_0...";
    const struct {
        uint32_t bits;
        const char *dest, *srcFile, *srcName, *want;
    } cases[] = {
        {0, "Dest.mov", "Source.mxf", "Clip", "Dest.mov"},
        {KELDEVM_BATCH_DF_SOURCE_NAME, "Dest.mov", "Source.mxf", "Clip", "Source"},
        {KELDEVM_BATCH_DF_SOURCE_NAME, "Dest.mov", "", "Clip.one", "Clip"},
        {KELDEVM_BATCH_DF_SOURCE_NAME | KELDEVM_BATCH_DF_UNIQUE, "", "Source.mxf", "", "Source_00c0ffee"},
        {KELDEVM_BATCH_DF_UNIQUE, "A/B", "", "", "A_B_00c0ffee"},
        {KELDEVM_BATCH_DF_EXTENSION, "Dest.mov", "", "", "Dest"},
        {KELDEVM_BATCH_DF_UNIQUE, longName.c_str(), "", "", cut.c_str()},
    };
    for (const auto &c : cases) {
        KELD_MATERIAL_SPEC src = spec(1, kVideo, c.srcName), dst = spec(1, kVideo, "");
        STR_C2P(c.srcFile, src.fileName);
        STR_C2P_MAX(c.dest, dst.fileName, 63);
        dst.specFlags = c.bits;
        dst.flavor = CP_FOURCC("none");
        KELDEVM_BATCH_ITEM it{};
        it.uid = 0x00C0FFEE;
        _KELDEVM_BATCH_MAKE_FILENAME(&src, &dst, &it);
        EXPECT_EQ(STR_TEXT(dst.fileName), c.want) << c.bits << " " << c.dest;
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("Unknown extension for Format"), std::string::npos);
}

// Three items as an AVID log in the destination's folder, each with reel
// "1" and its planned start and end.
TEST_F(Batch, TheListOfThreeItemsIsTheFormatsFile)
{
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(0, nullptr);
    item(b, "One", kVideo, 250);
    item(b, "Two", kVideo, 500);
    item(b, "Three", kVideo, 125);
    b->preroll = 50;
    KELDEVM_BATCH_CALC(b);
    const std::string out = dir + "/lists";
    std::filesystem::create_directories(out);
    CP_FSSPEC file{};
    ASSERT_EQ(FT_PATH_TO_SPEC((out + "/batch").c_str(), &file, 0), 0);
    ASSERT_EQ(KELDEVM_BATCH_2_EDL(b, &file, EDL_F_AVID), 1) << TEST_FILED_MESSAGES();
    const std::string want = "Heading\r\nFIELD_DELIM\tTABS\r\nVIDEO_FORMAT\tPAL\r\nAUDIO_FORMAT\t48khz\r\nFPS\t25\r\n"
                             "Column\r\nName\tStart\tEnd\tProject\tTape\tItem\tTake\tTracks\r\n\r\nData\r\n"
                             "One\t00:00:02:00\t00:00:12:00\tBatch List\t1\tBatch List\t1\tVA1A2\r\n"
                             "Two\t00:00:14:00\t00:00:34:00\tBatch List\t1\tBatch List\t2\tVA1A2\r\n"
                             "Three\t00:00:36:00\t00:00:41:00\tBatch List\t1\tBatch List\t3\tVA1A2\r\n";
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(out))
        if (e.path().filename().string()[0] != '.') files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> got = TEST_READ_FILE(files[0]);
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
    // No file given and no save dialog here: nothing exported.
    EXPECT_EQ(KELDEVM_BATCH_2_EDL(b, nullptr, EDL_F_AVID), 0);
}

// Clips for a destination: the owner hears code 3 before the destination
// is set, each clip's item takes its name, duration and materials of the
// destination's components, and its move carries the caller's word.
TEST_F(Batch, ClipsForADestinationBecomeItemsOfTheirMaterials)
{
    ASSERT_NO_FATAL_FAILURE(startResources());
    ASSERT_NO_FATAL_FAILURE(startContent());
    const uint32_t clips[2] = {clip("Alpha", {{2, 0, 0}}), clip("Beta", {{2, 0, 0}, {2, 1, 0}})};
    const uint32_t dest = destination(3, "Archive", {spec(1, kClipComponent, "")});
    KELDEVM_BATCH *b = KELDEVM_BATCH_CLIPS2DESTINATION(nullptr, clips, 2, dest, 0, ownerHook, 0, 0x99);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->flags & KELDEVM_BATCH_F_CLIPS);
    EXPECT_EQ(gCalls, (std::vector<Call>{{KELDEVM_BATCH_HOOK_MADE, 0}}));
    ASSERT_EQ(b->items.size(), 2u);
    EXPECT_EQ(STR_TEXT(b->items[0].name), "Alpha");
    EXPECT_EQ(STR_TEXT(b->items[1].name), "Beta");
    EXPECT_EQ(CPD_TO_FRAMES(&b->items[0].duration), 250u);
    EXPECT_EQ(b->items[0].sources.size(), 1u);
    EXPECT_EQ(b->items[1].sources.size(), 2u);
    EXPECT_EQ(b->items[1].clipId, clips[1]);
    EXPECT_TRUE(gAllocations.empty()) << "kind 3 without flag 2";
    ASSERT_EQ(KELDEVM_BATCH_CUE_ONE(b, 1), 1);
    ASSERT_EQ(gAllocations.size(), 1u);
    EXPECT_EQ(gAllocations[0].header.triggerCode, 0x99u);
    EXPECT_EQ(gAllocations[0].sources.size(), 2u);
    EXPECT_EQ(KELDEVM_BATCH_CUE_ONE(b, 1), 0) << "an item with a move is not cued again";
    EXPECT_EQ(KELDEVM_BATCH_CUE_ONE(b, 2), 0);
}

}  // namespace batch_cases
