// Two stations on one real server: what the workstation edits, the other
// station's objects show, through the server's modules and its cursors'
// notices alone.
#include "content/tljobs.h"
#include "content_server.h"
#include "content_world.h"
#include "project_world.h"

namespace stationloop_remote_test {

constexpr uint32_t kTimeline = 0x7100, kTrack = 0x7201, kVideo = 0xC001, kClipId = 0xC1;
constexpr uint32_t kProject = 0x601, kRoot = 0x650, kBin = 0x651;   // the server has project 1 of its own

std::vector<int32_t> sCompleted;
void completed(const CPD *, int32_t code, uintptr_t) { sCompleted.push_back(code); }

struct StationLoop : ContentServer {
    CLS_CLIENT *other = nullptr;

    void SetUp() override
    {
        ContentServer::SetUp();
        ContentWorld::sAnswers.clear();
        ContentWorld::sHeard.clear();
        sHeard.clear();
        sCompleted.clear();
    }
    void TearDown() override
    {
        for (KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT; p; p = gKELD_COM_PROJECT) KELD_COM_PROJECT_CLOSE(p->id);
        ContentWorld::sWriter = nullptr;
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The workstation and another station, both the Administrator's; a
    // timeline with a video track, a clip of that component, a project
    // with a bin under its root.
    void world()
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        other = station("Administrator", adminPassword());
        ASSERT_NE(other, nullptr);
        ContentWorld::sWriter = ProjectWorld::sWriter = other;
        ContentWorld::addTimeline(kTimeline);
        ContentWorld::addComponent(kVideo, "Video 1", 1);
        ContentWorld::addTrack(kTrack, kTimeline, kVideo);
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, 100);
        const auto *p = reinterpret_cast<const uint8_t *>(&d);
        ProjectWorld::insertOne(F("CLIP"), kClipId, {Val(F("NAME"), "Kick-off"), Val(F("DURA"), {p, p + sizeof d})});
        ProjectWorld::insertOne(F("COME"), 0, {Val(F("CLIP"), kClipId), Val(F("COMP"), kVideo)});
        ProjectWorld::addProject(kProject, kRoot);
        ProjectWorld::addBin(kBin, kProject, kRoot);
    }
    // A timeline object on a station's connection (null: the workstation's),
    // pumped until it loaded.
    uint32_t timelineOn(CLS_CLIENT *station)
    {
        as(station);
        const uint32_t id = KELD_COM_TL_OPEN(kTimeline, 10, 0, ContentWorld::RECORD, 0);
        as(nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(pump([&] {
            for (const HeardEvent &h : ContentWorld::sHeard)
                if (h.objectId == id && h.event == KELD_COM_TL_EV_LOADED) return true;
            return false;
        })) << "not loaded";
        return id;
    }
    // A project object on a station's connection, loaded.
    uint32_t projectOn(CLS_CLIENT *station)
    {
        const size_t loads = ProjectWorld::heardCount("2:0 ");
        as(station);
        const uint32_t id = ProjectWorld::open(kProject);
        as(nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(pump([&] { return ProjectWorld::heardCount("2:0 ") > loads; })) << ::testing::PrintToString(sHeard);
        return id;
    }
    // The contents on the video track as an object shows them.
    static uint16_t contents(uint32_t object)
    {
        const CPT from = ContentWorld::at(0), to = ContentWorld::at(100000);
        ContentData *data = nullptr;
        uint16_t count = 0;
        KELD_COM_TL_TRACK_CONTENT_GET_DATA(object, kTrack, &from, &to, &data, &count);
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&data);
        return count;
    }
    bool completion(int32_t code)
    {
        const bool heard = pump([] { return !sCompleted.empty(); });
        const bool right = heard && sCompleted == std::vector<int32_t>{code};
        sCompleted.clear();
        return right;
    }
};

// The workstation adds the clip, undoes and redoes it: the other station's
// timeline object holds one content, none, one again. It files the clip
// into a bin and takes it out: the other station's bin shows it, then not.
TEST_F(StationLoop, WhatOneStationEditsTheOtherShows)
{
    ASSERT_NO_FATAL_FAILURE(world());
    const uint32_t mine = timelineOn(nullptr), theirs = timelineOn(other);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(contents(theirs), 0);

    TimelineClipAdd add{};
    add.clipId = kClipId;
    CPD_MAKE_FROM_FRAMES(&add.position, 25);
    add.createTracks = 1;
    add.rate = 1.0f;
    ASSERT_EQ(KELD_COM_TL_CLIP_ADD(mine, add, {nullptr, nullptr, completed, 1}), 1);
    ASSERT_TRUE(completion(KELD_COM_TL_COMPLETED)) << "the add";
    EXPECT_TRUE(pump([&] { return contents(theirs) == 1; })) << "the other station never saw the add";
    ASSERT_EQ(KELD_COM_TL_UNDO(mine, completed, 2, nullptr), 1);
    ASSERT_TRUE(completion(KELD_COM_TL_COMPLETED)) << "the undo";
    EXPECT_TRUE(pump([&] { return contents(theirs) == 0; })) << "the other station never saw the undo";
    ASSERT_EQ(KELD_COM_TL_REDO(mine, completed, 3, nullptr), 1);
    ASSERT_TRUE(completion(KELD_COM_TL_COMPLETED)) << "the redo";
    EXPECT_TRUE(pump([&] { return contents(theirs) == 1; })) << "the other station never saw the redo";
    EXPECT_EQ(contents(mine), 1);

    const uint32_t myProject = projectOn(nullptr), theirProject = projectOn(other);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(KELD_COM_PROJECT_ITEM_QUERY_BIN(theirProject, kBin), 0u)
        << ::testing::PrintToString(sHeard);
    ASSERT_TRUE(pump([&] { return ProjectWorld::heardCount("9:0") > 0; })) << ::testing::PrintToString(sHeard);
    ASSERT_NE(KELD_COM_PROJECT_ITEM_ADD(myProject, kBin, kClipId, CP_FOURCC("clip"), 0, 0), 0);
    EXPECT_TRUE(pump([&] { return ProjectWorld::visible(theirProject) == std::vector<uint32_t>{kClipId}; }))
        << ::testing::PrintToString(ProjectWorld::visible(theirProject));
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(myProject, kBin, kClipId), 0);
    EXPECT_TRUE(pump([&] { return ProjectWorld::visible(theirProject).empty(); }))
        << ::testing::PrintToString(ProjectWorld::visible(theirProject));
}

}  // namespace stationloop_remote_test
