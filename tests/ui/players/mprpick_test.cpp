// The players' pickers run headless, a core hook playing the user: the
// device picker on this station's own server address lists the local
// setups without connecting, on another station's player server (a real
// keld) its players; the clip picker lists what the player answers; the
// file panel hides what the player does not play.
#include <gtest/gtest.h>

#include <string>

#include "app/keld_child.h"
#include "controls/stddlg_fixture.h"
#include "controls/rowview.h"
#include "players/mpr_station.h"
#include "players/mpr_world.h"
#include "players/mprsrv.h"
#include "ui/players/mprpick.h"

namespace {

N_RV *pickList(void)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    return d ? N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 1)) : nullptr;
}

// The user takes row `item` of the list dialog.
void chooseRow(uint16_t item)
{
    static uint16_t row;
    row = item;
    gUser = {[] {
        ASSERT_NE(pickList(), nullptr) << "no list dialog";
        N_RV_SELECT_ITEM(pickList(), row);
        PLAT_HL_KEY(13, 0x24, 0);
    }};
    gUserStep = 0;
}

struct MprPick : StdDlgTest {
    MprWorld world;
};

TEST_F(MprPick, TheOwnServersAddressListsTheLocalSetupsWithoutConnecting)
{
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_EQ(MPR_INIT_EXT(MPR_INIT_F_SERVER, port), 1);
    MPR_DEVICE_CREATE(TEST_PSTR("Deck"), kTestKind, 0);
    const uint32_t spare = MPR_DEVICE_CREATE(TEST_PSTR("Spare"), MPR_KIND_SIMULATION, 0);
    TEST_FILED_MESSAGES();
    CLS_ADR own = mprLoopback(port);
    uint8_t name[64] = {};
    uint16_t kind = 0;
    chooseRow(1);
    EXPECT_EQ(MPR_DEVICE_PICKER(&own, name, &kind, 0), spare);
    EXPECT_EQ(STR_TEXT(name), "Spare");
    EXPECT_EQ(kind, MPR_KIND_SIMULATION);
    _MPR_IDLE(0);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Remote Alias Connected"), std::string::npos) << "the picker connected";

    // Cancelled: none. No address: the local list as well.
    gUser = {[] { PLAT_HL_KEY(27, 0x35, 0); }};
    gUserStep = 0;
    EXPECT_EQ(MPR_DEVICE_PICKER(nullptr, name, &kind, 0), 0u);
    // No emulators: no dialog, none.
    gUser = {[] { ADD_FAILURE() << "a dialog for no emulators"; }};
    gUserStep = 0;
    EXPECT_EQ(MPR_DEVICE_PICKER(nullptr, name, &kind, 1), 0u);
}

TEST_F(MprPick, AnotherStationsAddressListsItsPlayers)
{
    const std::string dir = TEST_TEMP_DIR("mprpick-keld"), settings = dir + "/settings";
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_TRUE(KELD_TEST_SET(settings, {"MPR Device Setup[0].kind=14", "MPR Device Setup[0].name=Sim",
                                         "MPR Device Setup[0].deviceId=3",
                                         "MPR Server Setup.serverTcpPort=" + std::to_string(port)}));
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(uint16_t(port + 1)); }, 20));
    CLS_ADR remote = mprLoopback(uint16_t(port + 1));
    uint8_t name[64] = {};
    uint16_t kind = 0;
    chooseRow(0);
    EXPECT_EQ(MPR_DEVICE_PICKER(&remote, name, &kind, 0), 3u);
    EXPECT_EQ(STR_TEXT(name), "Sim");
    EXPECT_EQ(kind, MPR_KIND_SIMULATION);
    // Its emulators: none, so no dialog.
    gUser = {[] { ADD_FAILURE() << "a dialog for an empty answer"; }};
    gUserStep = 0;
    EXPECT_EQ(MPR_DEVICE_PICKER(&remote, name, &kind, 1), 0u);
    // Nobody at the address: none.
    CLS_ADR nobody = mprLoopback(KELD_TEST_FREE_PORT());
    EXPECT_EQ(MPR_DEVICE_PICKER(&nobody, name, &kind, 0), 0u);
}

TEST_F(MprPick, TheClipPickerListsThePlayersClips)
{
    ASSERT_EQ(MPR_INIT(0), 1);
    const uint32_t plain = MPR_DEVICE_CREATE(TEST_PSTR("Plain"), kTestKind, 0);
    gTestKind.features = MPR_FEAT_CLIP_CHOOSER;
    const uint32_t deck = MPR_DEVICE_CREATE(TEST_PSTR("Deck"), kTestKind, 0);
    MPR_CLIPSPEC a{}, b{};
    a.flags = b.flags = MPR_CLIP_F_NAME;
    STR_C2P("Alpha", a.name);
    STR_C2P("Beta", b.name);
    gTestKind.clips = {a, b};
    MPR_CLIPSPEC got{};
    gUser = {[] { ADD_FAILURE() << "a dialog for a player without a clip chooser"; }};
    gUserStep = 0;
    EXPECT_EQ(MPR_CHOOSE_CLIP(plain, &got), 0);
    chooseRow(1);
    EXPECT_NE(MPR_CHOOSE_CLIP(deck, &got), 0);
    EXPECT_EQ(STR_TEXT(got.name), "Beta");
    // A player that answers with an error lists nothing.
    gTestKind.result = MPR_ERR_FAILED;
    gUser = {[] { ADD_FAILURE() << "a dialog for no list"; }};
    gUserStep = 0;
    EXPECT_EQ(MPR_CHOOSE_CLIP(deck, &got), 0);
}

TEST_F(MprPick, TheFilePanelHidesFilesThePlayerDoesNotPlay)
{
    ASSERT_EQ(MPR_INIT(0), 1);
    gTestKind.capabilities = MPR_CAP_PLAY;   // no files
    const uint32_t plain = MPR_DEVICE_CREATE(TEST_PSTR("Plain"), kTestKind, 0);
    MPR_CLIPSPEC clip{};
    EXPECT_EQ(MPR_FILE_PICKER(&clip, 0), 0);
    static int32_t hidden;
    static CP_FSSPEC probe;
    const std::string dir = TEST_TEMP_DIR("mprpick");
    TEST_WRITE_FILE(dir + "/take.mov", {1});
    ASSERT_EQ(TEST_PATH_SPEC(dir + "/take.mov", &probe), 1);
    gUser = {[] {
        hidden = _MPR_FILE_PICKER_FILTER(&probe);
        PLAT_HL_KEY(27, 0x35, 0);
    }};
    gUserStep = 0;
    EXPECT_EQ(MPR_FILE_PICKER(&clip, plain), 0);
    EXPECT_EQ(hidden, 1) << "a player without files sees none";
}

}  // namespace
