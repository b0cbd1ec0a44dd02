// Clip specifications and files: a CD track file's specification, the way
// back to the file, a clip's line of text, and which players play a file.
#include <gtest/gtest.h>

#include <string>

#include "core/dirs.h"
#include "core/files.h"
#include "mpr_world.h"
#include "players/mprclip.h"

namespace {

// Checks clip specifications against real files and the test kind's players. The first test writes
// small files with trackFile, turns each into a specification and asks for the file back, removing
// flags from one shared specification as it goes, so its steps depend on their order. The second
// test runs a table of flags and time codes through the text line. The last gives two players the
// same format and lets only their capabilities decide which one plays the file.
constexpr uint32_t kTrak = 0x7472616B;

// Three bytes are content enough here, because the file is marked as a track by the type set in
// its file info.
CP_FSSPEC trackFile(const std::string &dir, const char *name)
{
    const std::string path = dir + "/" + name;
    TEST_WRITE_FILE(path, std::vector<uint8_t>{1, 2, 3});
    CP_FSSPEC spec{};
    EXPECT_EQ(TEST_PATH_SPEC(path, &spec), 1);
    FT_FINFO info{};
    info.fdType = kTrak;
    EXPECT_EQ(FT_SET_FINFO(&spec, nullptr, nullptr, &info), 1);
    return spec;
}

TEST(MprClip, ATrackFileGivesItsTrackNumberAddressAndPath)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("mprclip");
    MPR_CLIPSPEC c;
    CP_FSSPEC seven = trackFile(dir, "07 Song");
    // The leading "07" of the name becomes cdTrack 7 and brings the selection flag with it.
    ASSERT_EQ(MPR_FSPEC_TO_CLIPSPEC(&seven, &c), 1);
    EXPECT_EQ(c.flags, MPR_CLIP_F_NAME | MPR_CLIP_F_SELECTION | MPR_CLIP_F_URL | MPR_CLIP_F_PATH);
    EXPECT_EQ(c.timeFlags, MPR_CLIP_T_TRACK);
    EXPECT_EQ(c.cdTrack, 7);
    EXPECT_EQ(STR_TEXT(c.name), "07 Song");
    EXPECT_NE(STR_TEXT(c.path).find("07 Song"), std::string::npos);

    CP_FSSPEC back{};
    EXPECT_EQ(MPR_CLIPSPEC_TO_FSPEC(&c, &back, 1), 1);
    EXPECT_EQ(STR_TEXT(back.name), "07 Song");
    // By its path alone, once the address is gone.
    c.flags &= ~MPR_CLIP_F_URL;
    // Cleared so that the name checked next can't be left over from the first conversion.
    back = {};
    EXPECT_EQ(MPR_CLIPSPEC_TO_FSPEC(&c, &back, 1), 1);
    EXPECT_EQ(STR_TEXT(back.name), "07 Song");
    c.flags &= ~MPR_CLIP_F_NAME;
    EXPECT_EQ(MPR_CLIPSPEC_TO_FSPEC(&c, &back, 0), 0) << "no name, no file";

    CP_FSSPEC ninety = trackFile(dir, "99 x");
    // c held track 7 before, so a cdTrack of 0 shows that the conversion overwrites the old
    // number.
    ASSERT_EQ(MPR_FSPEC_TO_CLIPSPEC(&ninety, &c), 1);
    EXPECT_EQ(c.flags & MPR_CLIP_F_SELECTION, 0u);
    EXPECT_EQ(c.timeFlags, 0u);
    EXPECT_EQ(c.cdTrack, 0);

    // A file that is gone: named, but not there.
    CP_FSSPEC gone{};
    TEST_PATH_SPEC(dir + "/missing", &gone);
    MPR_CLIPSPEC m{};
    m.flags = MPR_CLIP_F_NAME;
    STR_C2P("missing", m.name);
    EXPECT_EQ(FT_FSSpec2PATHNAME(&gone, m.path), 0);
    // With 1 as last argument the file has to exist. With 0, as on the next line, a name is
    // enough.
    EXPECT_EQ(MPR_CLIPSPEC_TO_FSPEC(&m, &back, 1), 0);
    EXPECT_EQ(MPR_CLIPSPEC_TO_FSPEC(&m, &back, 0), 1);
}

TEST(MprClip, TheLineOfTextShowsDurationInAndOut)
{
    // DUR is out less in, 30 s - 10 s = 20 s in the first row, and needs both time flags. An in
    // point of 0 is not printed, and an out point without the in flag shows nothing.
    struct Case {
        uint32_t flags, timeFlags, in, out;
        const char *text;
    } cases[] = {
        {MPR_CLIP_F_NAME, MPR_CLIP_T_IN | MPR_CLIP_T_OUT, mprTc(0, 0, 10, 0), mprTc(0, 0, 30, 0),
         "name  [DUR 00:00:20:00][TCIN 00:00:10:00][TCOUT 00:00:30:00]"},
        {MPR_CLIP_F_MATERIAL, MPR_CLIP_T_IN | MPR_CLIP_T_OUT, 0, mprTc(0, 1, 0, 0), "name  [DUR 00:01:00:00][TCOUT 00:01:00:00]"},
        {MPR_CLIP_F_NAME, MPR_CLIP_T_IN, mprTc(1, 0, 0, 0), mprTc(2, 0, 0, 0), "name[TCIN 01:00:00:00]"},
        {MPR_CLIP_F_NAME, MPR_CLIP_T_OUT, mprTc(1, 0, 0, 0), mprTc(2, 0, 0, 0), "name"},
        {MPR_CLIP_F_PATH, 0, 0, 0, "No Name"},
    };
    for (const Case &c : cases) {
        MPR_CLIPSPEC s{};
        s.flags = c.flags;
        s.timeFlags = c.timeFlags;
        s.inPoint = c.in;
        s.outPoint = c.out;
        // Every row has this name, so "No Name" in the last one comes from its flags alone.
        STR_C2P("name", s.name);
        uint8_t text[256];
        MPR_CLIPSPEC_TO_TEXT(&s, text);
        EXPECT_EQ(STR_TEXT(text), c.text);
    }
}

TEST(MprClip, OnlyAPlayerOfFilesPlaysAFileOfItsFormats)
{
    MprWorld w;
    ASSERT_EQ(MPR_INIT(0), 1);
    constexpr uint32_t kFormat = 0x4D6F6F56;   // 'MooV'
    // The kind's capabilities change between the two creations, so the players differ in nothing
    // but MPR_CAP_FILES.
    gTestKind.capabilities = MPR_CAP_PLAY;
    const uint32_t plain = MPR_DEVICE_CREATE(TEST_PSTR("Plain"), kTestKind, 0);
    gTestKind.capabilities = MPR_CAP_PLAY | MPR_CAP_FILES;
    const uint32_t files = MPR_DEVICE_CREATE(TEST_PSTR("Files"), kTestKind, 0);
    // Slot 3 rather than slot 0, so a match has to be found further down the list.
    for (uint32_t id : {plain, files}) mprPlayer(id)->description.formats[3] = kFormat;
    EXPECT_FALSE(MPR_DEV_CAN_DO_THIS_FILE(nullptr, kFormat, plain));
    EXPECT_TRUE(MPR_DEV_CAN_DO_THIS_FILE(nullptr, kFormat, files));
    EXPECT_FALSE(MPR_DEV_CAN_DO_THIS_FILE(nullptr, kFormat + 1, files));
    EXPECT_FALSE(MPR_DEV_CAN_DO_THIS_FILE(nullptr, 0, files)) << "an empty slot is no format";
    EXPECT_FALSE(MPR_DEV_CAN_DO_THIS_FILE(nullptr, kFormat, 999));
}

}  // namespace
