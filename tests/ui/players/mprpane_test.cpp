// The player control pane and the audio pane on the headless screen: a
// pane in its own window, attached to a player with a control function
// that records what the pane sends (and, end to end, to real players of
// the layer through MPR_DEVICE2PANE and the layer's pushes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/slider.h"
#include "controls/stddlg.h"
#include "controls/stddlg_fixture.h"
#include "core/input.h"
#include "gui/drag.h"
#include "gui/menu.h"
#include "gui/prefpanels.h"
#include "controls/textfield.h"
#include "core/smpte.h"
#include "platform/ticks.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/mpr_world.h"
#include "ui/players/mprmoni.h"
#include "ui/players/mprpane.h"
#include "ui/players/uiplayers.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/applrecs.h"
#include "core/byteorder.h"
#include "routers/egr.h"
#include "routers/hifd.h"
#include "routers/routers.h"
#include "support/pty.h"

namespace {

// Feeds a pane made-up player descriptions and status records, works it through hits, keys, menu
// messages and action hooks, and compares the commands that come out with the expected ones. The
// usual path runs from pane(), which builds, attaches and primes a pane, through a user action to
// recordControl, which appends to the shared list gSent. Because gSent is global, SetUp and pane()
// empty it, and tests that go through several phases empty it between them. Where a test reads
// lamps or the slider after a status update, it runs _MPR_PANE_IDLE first. Dialogs are answered by
// steps queued in gUser before the hit that opens them.
constexpr uint32_t kDeck = 7;
constexpr uint32_t kAllCaps = MPR_CAP_PLAY | MPR_CAP_GOTO | MPR_CAP_SHUTTLE | MPR_CAP_OPEN_CLIPS | MPR_CAP_REWIND |
                              MPR_CAP_FFWD | MPR_CAP_STEP | MPR_CAP_AUDIO;

// One call to the control function. Fields that the command does not use stay 0. The order of the
// fields matters: recordControl and the table of expected clicks both fill them by position.
struct Sent {
    uint16_t command;
    uint32_t clip;
    float speed;      // 5, 9
    int16_t count;    // 10
    uint32_t position;// 11
    uint32_t code;    // 28
    float value;
    uint32_t data;
};
std::vector<Sent> gSent;

// The type behind data depends on the command, so each branch reads it as that command's type;
// null data leaves the field at 0. The completion hook is never called from here, and the pane
// hears of a result only if the test pushes a status.
uint32_t recordControl(uint32_t device, uint16_t command, uint32_t clip, const void *data, const MPR_WHEN *,
                       MPR_COMPLETION_HOOK, uint32_t, void *)
{
    EXPECT_EQ(device, kDeck);
    Sent s{command, clip, 0, 0, 0, 0, 0, 0};
    if ((command == MPR_CMD_PLAY || command == MPR_CMD_SHUTTLE) && data) memcpy(&s.speed, data, sizeof s.speed);
    if (command == MPR_CMD_STEP && data) memcpy(&s.count, data, sizeof s.count);
    if (command == MPR_CMD_GOTO && data) s.position = static_cast<const MPR_POSITION *>(data)->position;
    if (command == MPR_CMD_SET_PROPERTY && data) {
        const auto *p = static_cast<const MPR_PROPERTY *>(data);
        s.code = p->code;
        s.value = p->value;
        s.data = p->data;
    }
    gSent.push_back(s);
    return 1;
}

// Prints a packed time code, one binary byte per field with the hours on top: 0x0A000000 gives
// "10:00:00:00". The 16 bytes hold even the worst case, four fields of 255: twelve digits, three
// colons and the terminator.
std::string tc(uint32_t t)
{
    char b[16];
    snprintf(b, sizeof b, "%02u:%02u:%02u:%02u", t >> 24, (t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF);
    return b;
}

// Fixture with a fixed clock and no player layer: tests that need the layer call MPR_INIT
// themselves. Panes may be left open by a test, since TearDown closes them.
struct MprPane : StdDlgTest {
    MprWorld world;
    uint32_t ticks = 1000;
    void SetUp() override
    {
        StdDlgTest::SetUp();
        gSHELL_OPTIONS.settingsDir = world.dir.c_str();   // the core's reset cleared it
        // Time stands still at 1000 ticks until a test moves it, so an entry's deadline cannot
        // pass by itself on a slow machine.
        PLAT_TICKS_FIX(1, ticks);
        MPR_KINDS_REGISTER();
        KELD_UI_PLAYERS_REGISTER();
        gSent.clear();
    }
    void TearDown() override
    {
        MPR_KILL();
        // Takes the head of the list each time round, so the loop ends only because killing a pane
        // unlinks it. The call gets the address of a local copy, not of the list head itself.
        while (gMPR_PANES) {
            MPR_PANE *p = gMPR_PANES;
            MPR_PANE_KILL(&p);
        }
        // The modifiers are global state; a test that stopped with Option down would otherwise
        // change what clicks mean in the next one.
        gMACOS->modifiers = 0;
        PLAT_TICKS_FIX(0, 0);
        TEST_FILED_MESSAGES();
        StdDlgTest::TearDown();
    }
    // The device id must stay kDeck, as recordControl checks it on every command.
    static MPR_DESCRIPTION deck(uint32_t caps = kAllCaps, uint32_t features = 0)
    {
        MPR_DESCRIPTION d{};
        STR_C2P("Deck", d.name);
        d.deviceId = kDeck;
        d.capabilities = caps;
        d.features = features;
        return d;
    }
    // A stopped player at ten seconds of a one-minute clip. The start stays 0 from the zero
    // initialisation, so slider positions can be worked out from the position alone.
    static MPR_STATUS idle()
    {
        MPR_STATUS s{};
        s.deviceId = kDeck;
        s.transport = MPR_TR_IDLE;
        s.position = mprTc(0, 0, 10, 0);
        s.reference = s.second = SMPTE_NO_TIME;
        s.end = mprTc(0, 1, 0, 0);
        return s;
    }
    // Attaches before it pushes the status, then idles once so that the elements show that status.
    // The last step empties gSent: whatever attaching sent is dropped, and a test may count from
    // zero. The status is taken by value, so a test can go on changing its own copy for later
    // updates. Returns null only after a recorded failure.
    MPR_PANE *pane(uint32_t flags = 0, const MPR_DESCRIPTION &d = deck(), MPR_STATUS s = idle())
    {
        MPR_PANE *p = MPR_PANE_NEW(nullptr, 0, flags, TEST_PSTR("Deck"), 0);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        EXPECT_EQ(MPR_PANE_ATTACH(p, &d, recordControl, nullptr), 1);
        MPR_PANE_UPDATE_STATUS(p, &s, 1);
        _MPR_PANE_IDLE(p);
        gSent.clear();
        return p;
    }
    static void hit(MPR_PANE *p, uint16_t item) { EXPECT_NE(CP_WIND_HIT_ELEMENT(p->window, item), 0u) << item; }
    // Types one character at a time. The cast to uint8_t keeps a character above 127 from arriving
    // as a negative number.
    static void keys(MPR_PANE *p, const char *typed)
    {
        for (const char *c = typed; *c; c++) _MPR_PANE_KEY(p, uint8_t(*c));
    }
};

}  // namespace

// Digits fill the time code from the right: 12300 reads as 00:01:23:00. In mode 2 the typed time
// includes the user offset, which is taken off again: 10:00:00:00 less 25 frames, one second at 25
// frames, goes to 09:59:59:00.
TEST_F(MprPane, TypedTimeCodesGoToThePositionOfTheDisplayMode)
{
    struct Case {
        const char *name;
        int16_t mode;
        uint32_t offset;
        const char *typed;
        const char *expected;
    };
    const Case cases[] = {
        {"five digits", 1, 0, "12300\r", "00:01:23:00"},
        {"a ninth digit is ignored", 1, 0, "100000009\r", "10:00:00:00"},
        {"the user offset", 2, 25, "10000000\r", "09:59:59:00"},
        {"the key s finishes it", 1, 0, "5s", "00:00:00:05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MPR_PANE *p = pane();
        ASSERT_NE(p, nullptr);
        // The property calls take an untyped pointer, so the width has to fit the property: 32
        // bits for the offset, 16 for the mode.
        ASSERT_EQ(MPR_PANE_SET_PROPERTY(p, MPR_PANE_P_USER_OFFSET, &c.offset), 1);
        ASSERT_EQ(MPR_PANE_SET_PROPERTY(p, MPR_PANE_P_DISPLAY_MODE, &c.mode), 1);
        uint16_t mode = 0;
        ASSERT_EQ(MPR_PANE_GET_PROPERTY(p, MPR_PANE_P_DISPLAY_MODE, &mode), 1);
        EXPECT_EQ(mode, uint16_t(c.mode));
        keys(p, c.typed);
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].command, MPR_CMD_GOTO);
        EXPECT_EQ(tc(gSent[0].position), c.expected);
        MPR_PANE_KILL(&p);
        gSent.clear();
    }

    // Escape, and a deadline passed, cancel an entry: Return then sends nothing.
    MPR_PANE *p = pane();
    // Escape drops the 12 already typed, so the Return after it finds no entry to send.
    keys(p, "12\033\r");
    keys(p, "12");
    // Moves the clock from 1000 to 1180 ticks and lets the idle see it before Return is typed. The
    // empty list at the end also shows that a passed deadline does not send the half-typed entry.
    PLAT_TICKS_FIX(1, ticks += 3 * 60);
    _MPR_PANE_IDLE(p);
    keys(p, "\r");
    EXPECT_TRUE(gSent.empty());
}

// Seven clicks must give exactly seven commands, all on clip 41, which the pane picked by itself
// from the status.
TEST_F(MprPane, ClicksSendTheirCommandsOnTheSelectedClip)
{
    MPR_STATUS s = idle();
    s.playCount = 1;
    s.play[0].ref = 41;
    MPR_PANE *p = pane(0, deck(), s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->selectedClip, 41u) << "the first play clip is picked";
    hit(p, MPR_PANE_E_PLAY);
    // Option turns Play into reverse play: the same button sends -100 instead of 100.
    gMACOS->modifiers = CP_MOD_OPTION;
    hit(p, MPR_PANE_E_PLAY);
    gMACOS->modifiers = 0;
    hit(p, MPR_PANE_E_STOP);
    hit(p, MPR_PANE_E_REW);
    hit(p, MPR_PANE_E_FFD);
    hit(p, MPR_PANE_E_STEP_BACK);
    hit(p, MPR_PANE_E_STEP_FWD);
    ASSERT_EQ(gSent.size(), 7u);
    // Rows follow the field order of Sent: command, clip, speed, count. The steps expect -1 and 1,
    // the step size of a new pane.
    const Sent want[] = {{MPR_CMD_PLAY, 41, 100.0f, 0, 0, 0, 0, 0}, {MPR_CMD_PLAY, 41, -100.0f, 0, 0, 0, 0, 0},
                         {MPR_CMD_STOP, 41, 0, 0, 0, 0, 0, 0},      {MPR_CMD_REW, 41, 0, 0, 0, 0, 0, 0},
                         {MPR_CMD_FFD, 41, 0, 0, 0, 0, 0, 0},       {MPR_CMD_STEP, 41, 0, -1, 0, 0, 0, 0},
                         {MPR_CMD_STEP, 41, 0, 1, 0, 0, 0, 0}};
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gSent[i].command, want[i].command);
        EXPECT_EQ(gSent[i].clip, want[i].clip);
        EXPECT_EQ(gSent[i].speed, want[i].speed);
        EXPECT_EQ(gSent[i].count, want[i].count);
    }

    // The compact layout stills a playing player from Play.
    s.transport = MPR_TR_PLAYING;
    MPR_PANE *c = pane(MPR_PANE_F_COMPACT, deck(), s);
    hit(c, MPR_PANE_E_PLAY);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].command, MPR_CMD_STILL);
}

// Without MPR_CAP_SHUTTLE_RELEASE, letting go means stop: speed 0 is sent and the slider springs
// back to the centre. With it, the slider stays at 75 and the speed for that place, 50, is sent.
TEST_F(MprPane, TheShuttleSliderSendsOnReleaseAsThePlayerAsks)
{
    struct Case {
        uint32_t caps;
        float speed;
        uint32_t after;
    };
    const Case cases[] = {
        {kAllCaps, 0.0f, MPR_PANE_SLIDER_CENTRE},
        {kAllCaps | MPR_CAP_SHUTTLE_RELEASE, 50.0f, 75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        MPR_PANE *p = pane(0, deck(c.caps));
        ASSERT_NE(p, nullptr);
        // Setting the value first and then hitting the slider stands for a drag that ends at 75.
        N_SL_SETVAL(p->slider, 75);
        hit(p, MPR_PANE_E_SLIDER);
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].command, MPR_CMD_SHUTTLE);
        EXPECT_EQ(gSent[0].speed, c.speed);
        EXPECT_EQ(N_SL_GETVAL(p->slider), c.after);
        MPR_PANE_KILL(&p);
        gSent.clear();
    }
}

// The pane keeps the speed itself, as no status is pushed here. L pressed after -200 first slows
// to -100, then goes straight to 100 without a stop at 0 between them.
TEST_F(MprPane, JklChangesTheSpeedAndKHeldSteps)
{
    MPR_PANE *p = pane();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str(CP_ELEMENT_FIND_BY_INDEX(p->window->elements, MPR_PANE_E_STEP_BACK)->tooltip),
              "Step Backwards, Context Menu to Select Stepcount");
    CP_WIND_SELECT(p->ownWindow);
    constexpr uint32_t J = 139, K = 140, L = 141;
    // The action hook gets the pane as an integer reference. The last argument is the key's state:
    // 1.0 for pressed, 0.0 for released.
    for (uint32_t code : {J, J, L, L, L}) _MPR_PANE_NEED_HOOK(nullptr, nullptr, code, uintptr_t(p), 1.0);
    std::vector<float> speeds;
    for (const Sent &s : gSent) {
        EXPECT_EQ(s.command, MPR_CMD_PLAY);
        speeds.push_back(s.speed);
    }
    EXPECT_EQ(speeds, (std::vector<float>{-100, -200, -100, 100, 200}));
    gSent.clear();
    const int16_t five = 5;   // step size
    p->stepSize = five;
    _MPR_PANE_NEED_HOOK(nullptr, nullptr, K, uintptr_t(p), 1.0);   // moving: K stills
    // K is still held here, so J steps back by the step size, -5, instead of playing.
    _MPR_PANE_NEED_HOOK(nullptr, nullptr, J, uintptr_t(p), 1.0);
    // Releasing K sends nothing, which is why three commands are expected from four calls. The J
    // that follows starts again at -100, not at the speed from before the still.
    _MPR_PANE_NEED_HOOK(nullptr, nullptr, K, uintptr_t(p), 0.0);
    _MPR_PANE_NEED_HOOK(nullptr, nullptr, J, uintptr_t(p), 1.0);
    ASSERT_EQ(gSent.size(), 3u);
    EXPECT_EQ(gSent[0].command, MPR_CMD_STILL);
    EXPECT_EQ(gSent[1].command, MPR_CMD_STEP);
    EXPECT_EQ(gSent[1].count, -five);
    EXPECT_EQ(gSent[2].command, MPR_CMD_PLAY) << "K released: J plays again";
    EXPECT_EQ(gSent[2].speed, -100.0f);
}

// One pane goes through a series of statuses, each built on the one before, so the order of the
// blocks matters.
TEST_F(MprPane, StatusUpdatesKeepTheSelectionAndTheSliderHonest)
{
    MPR_STATUS s = idle();
    s.playCount = 2;
    s.play[0].ref = 41;
    s.play[1].ref = 42;
    MPR_PANE *p = pane(0, deck(kAllCaps | MPR_CAP_SLIDER2), s);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(MPR_PANE_SELECT_CLIP(p, 42), 1);
    // The selected clip vanishes: deselected; the empty selection then
    // picks the record clip at the next change, or without one the first
    // play clip.
    s.playCount = 1;
    s.recordCount = 1;
    s.record.ref = 50;
    MPR_PANE_UPDATE_STATUS(p, &s, 1);
    EXPECT_EQ(p->selectedClip, 0u);
    // One frame further is enough to make this status differ from the last one.
    s.position = mprTc(0, 0, 10, 1);
    MPR_PANE_UPDATE_STATUS(p, &s, 1);
    EXPECT_EQ(p->selectedClip, 50u);
    MPR_PANE_SELECT_CLIP(p, 0);
    s.recordCount = 0;
    s.record.ref = 0;
    s.position = mprTc(0, 0, 11, 0);
    MPR_PANE_UPDATE_STATUS(p, &s, 1);
    EXPECT_EQ(p->selectedClip, 41u);

    // Position slider: the position minus the start; a status without a
    // position leaves the value alone and the time difference 0.
    const int16_t two = 2;
    ASSERT_EQ(MPR_PANE_SET_PROPERTY(p, MPR_PANE_P_SLIDER_MODE, &two), 1);
    // The reference is one hour ahead of the position, 01:00:11:00 against 00:00:11:00: 3600
    // seconds at 25 frames give a difference of 90000. The slider shows 11 seconds as 275 frames.
    s.reference = mprTc(1, 0, 11, 0);
    MPR_PANE_UPDATE_STATUS(p, &s, 1);
    _MPR_PANE_IDLE(p);
    EXPECT_EQ(N_SL_GETVAL(p->slider), 275u);
    EXPECT_EQ(p->timeDifference, 90000);
    // The slider must hold its 275 here rather than jump to a value made from the no-time marker.
    s.position = SMPTE_NO_TIME;
    MPR_PANE_UPDATE_STATUS(p, &s, 1);
    _MPR_PANE_IDLE(p);
    EXPECT_EQ(N_SL_GETVAL(p->slider), 275u);
    EXPECT_EQ(p->timeDifference, 0);

    // No medium greys the transport; the lamps follow the status.
    s.deviceState = MPR_DS_NO_MEDIUM | 0x08;
    s.transport = MPR_TR_PLAYING;
    MPR_PANE_UPDATE_STATUS(p, &s, 1);
    _MPR_PANE_IDLE(p);
    // Enabling and lighting are separate: Play is greyed for want of a medium, yet its lamp is lit
    // because the status says playing. Stop stays enabled.
    EXPECT_EQ(CP_ELEMENT_GETSTATE(p->window, MPR_PANE_E_PLAY), 0);
    EXPECT_NE(CP_ELEMENT_GETSTATE(p->window, MPR_PANE_E_STOP), 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(p->window, MPR_PANE_E_PLAY), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(p->window, MPR_PANE_E_ALARM), 1);
}

// The refusals have a rank: local mode comes before offline, and offline before no media. The loop
// takes away the highest state each time, so each alert shows once and in that order.
TEST_F(MprPane, OfflineLocalAndNoMediaAreRefusedWithTheirAlertsAndAbortStillGoes)
{
    // Static, because the steps capture nothing and could not reach a local. Being static it
    // outlives the test, hence the clear before use.
    static std::vector<std::string> alerts;
    alerts.clear();
    // Eight equal steps for three alerts: a step that finds no alert on top returns without
    // touching anything.
    gUser.assign(8, [] {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        // The hook tells what kind of dialog this is. It must be checked before userData is read
        // as an alert record.
        if (!d || d->hook != _CP_STDDLG_ALERT_HOOK) return;
        uint8_t t[256];
        N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->field, t);
        alerts.push_back(str(t));
        CP_WIND_HIT_ELEMENT(d, 1);
    });
    MPR_STATUS s = idle();
    s.deviceState = MPR_DS_LOCAL | MPR_DS_OFFLINE | MPR_DS_NO_MEDIUM;
    MPR_PANE *p = pane(0, deck(), s);
    ASSERT_NE(p, nullptr);
    // The cast gives the last entry the same type as the others, which a braced list in a range
    // for needs.
    for (uint32_t state : {MPR_DS_LOCAL | MPR_DS_OFFLINE | MPR_DS_NO_MEDIUM, MPR_DS_OFFLINE | MPR_DS_NO_MEDIUM,
                           uint32_t(MPR_DS_NO_MEDIUM)}) {
        s.deviceState = state;
        MPR_PANE_UPDATE_STATUS(p, &s, 1);
        hit(p, MPR_PANE_E_STOP);
    }
    EXPECT_EQ(alerts, (std::vector<std::string>{"Device is in Local Mode", "Device is offline", "Device has no Media"}));
    EXPECT_TRUE(gSent.empty());
    // The player still has no medium at this point, the state that just refused Stop; Abort goes
    // out all the same.
    hit(p, MPR_PANE_E_BUSY);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].command, MPR_CMD_ABORT);
}

// Mute sends volume 0 and greys the slider; the second hit sends 80 again. No status comes in
// between, so the pane must have remembered the 80 itself. Property commands carry clip -1, not a
// selected clip.
TEST_F(MprPane, TheAudioPaneSendsVolumeMuteAndMixdown)
{
    MPR_STATUS s = idle();
    s.volume = 80;
    MPR_PANE *p = pane(MPR_PANE_F_AUDIO, deck(kAllCaps, MPR_FEAT_MIXDOWN), s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(N_SL_GETVAL(p->slider), 80u);
    EXPECT_EQ(str(CP_ELEMENT_FIND_BY_INDEX(p->window->elements, 12)->tooltip), "Channel 8");
    hit(p, MPR_AUDIO_E_MUTE);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(p->window, MPR_AUDIO_E_VOLUME), 0) << "muted: the slider is greyed";
    hit(p, MPR_AUDIO_E_MUTE);
    hit(p, 13);
    hit(p, 22);
    ASSERT_EQ(gSent.size(), 4u);
    for (const Sent &x : gSent) {
        EXPECT_EQ(x.command, MPR_CMD_SET_PROPERTY);
        EXPECT_EQ(x.clip, uint32_t(-1));
    }
    EXPECT_EQ(gSent[0].code, MPR_PROP_VOLUME);
    EXPECT_EQ(gSent[0].value, 0.0f);
    EXPECT_EQ(gSent[1].code, MPR_PROP_VOLUME);
    EXPECT_EQ(gSent[1].value, 80.0f) << "unmuted: the remembered volume";
    EXPECT_EQ(gSent[3].code, MPR_PROP_ASEL);
    EXPECT_EQ(gSent[3].data, 0x20001u);
}

// Uses simulated players and the layer's own control function, so gSent plays no part; the checks
// read the panes and the global pane list.
TEST_F(MprPane, TheLayerDrivesAttachedPanesAndRemovalClosesTheFloatingControlPanes)
{
    ASSERT_EQ(MPR_INIT(MPR_INIT_F_MONITOR), 1);
    auto *monitor = static_cast<MPR_MONITOR *>(gMPRSYS->monitor);
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(monitor->audioPane, nullptr) << "the Audio Controls pane";
    const uint32_t sim = MPR_DEVICE_CREATE(TEST_PSTR("Sim"), MPR_KIND_SIMULATION, 0);
    ASSERT_NE(sim, 0u);
    MPR_PANE *mine = MPR_PANE_NEW(nullptr, 0, 0, TEST_PSTR("Mine"), 0);
    ASSERT_EQ(MPR_DEVICE2PANE(sim, mine), 1);
    // Without a pane given, the player goes to the monitor, whose audio pane then carries its id.
    ASSERT_EQ(MPR_DEVICE2PANE(sim, nullptr), 1);
    EXPECT_EQ(monitor->audioPane->device, sim);
    uint8_t title[256];
    CP_WIND_GET_PROPERTY(mine->ownWindow, CP_WIND_P_TITLE, title);
    EXPECT_EQ(str(title), "Sim - Control");

    // Play from the pane: the layer's push lights the Play lamp.
    hit(mine, MPR_PANE_E_PLAY);
    // The layer idles first, so that the new status and the completion are in the pane before the
    // pane's own idle redraws the lamps.
    _MPR_IDLE(0);
    _MPR_PANE_IDLE(mine);
    EXPECT_EQ(mine->status.transport & MPR_TR_PLAYING, MPR_TR_PLAYING);
    EXPECT_EQ(CP_ELEMENT_GETVAL(mine->window, MPR_PANE_E_PLAY), 1);
    EXPECT_EQ(mine->pending, 0) << "the completion came";

    // A player with setup flag 1 opens with its two panes.
    MPR_DEVICE_SETUP setup{};
    STR_C2P("Paned", setup.name);
    setup.kind = MPR_KIND_SIMULATION;
    setup.deviceId = _MPR_NEW_DEVICE_ID();
    setup.flags = MPR_SETUP_F_PANES;
    MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&setup, 1, 0, 0);
    ASSERT_NE(d, nullptr);
    _MPR_DEV_OPEN(d);
    size_t onPaned = 0;
    for (MPR_PANE *x = gMPR_PANES; x; x = x->next) onPaned += x->device == setup.deviceId;
    EXPECT_EQ(onPaned, 2u);

    // Removing a player: its floating control panes close, audio panes stay, detached.
    ASSERT_EQ(MPR_DEVICE_REMOVE(sim), 1);
    // The removal may have freed this pane, so its pointer is only compared with the entries of
    // the list and never followed.
    bool mineLeft = false, audioLeft = false;
    for (MPR_PANE *x = gMPR_PANES; x; x = x->next) {
        mineLeft = mineLeft || x == mine;
        audioLeft = audioLeft || x == monitor->audioPane;
    }
    EXPECT_FALSE(mineLeft);
    ASSERT_TRUE(audioLeft);
    EXPECT_EQ(monitor->audioPane->device, 0u);
    ASSERT_EQ(MPR_DEVICE_REMOVE(setup.deviceId), 1);
    size_t panes = 0, audio = 0;
    for (MPR_PANE *x = gMPR_PANES; x; x = x->next) {
        panes++;
        audio += (x->flags & MPR_PANE_F_AUDIO) != 0;
        EXPECT_EQ(x->device, 0u);
    }
    EXPECT_EQ(panes, 3u) << "the monitor's embedded pane, the Audio Controls pane and the player's audio pane";
    EXPECT_EQ(audio, 2u);
}

// Choices are sent straight to the pane's window procedure as the message for a chosen item,
// without a menu opening. The display and slider choices change the pane alone, so four commands
// are expected from the whole series.
TEST_F(MprPane, ContextMenusChooseStepDisplayAndSliderModesAndTheExtras)
{
    MPR_DESCRIPTION d = deck(kAllCaps);
    d.recordBits = MPR_REC_RECORDS;
    MPR_PANE *p = pane(0, d);
    ASSERT_NE(p, nullptr);
    const auto choose = [p](int16_t menu, uint16_t item, int16_t choice) {
        EXPECT_EQ(_MPR_PANE_WIND(p->window, CP_WM_CTXCHOSEN, choice, int16_t(item), nullptr, uintptr_t(menu), p), 1u);
    };
    choose(4202, MPR_PANE_E_STEP_FWD, 6);   // 10 frames
    hit(p, MPR_PANE_E_STEP_FWD);
    hit(p, MPR_PANE_E_STEP_BACK);
    choose(4205, MPR_PANE_E_EXTRAS, 2);     // Record On
    choose(4205, MPR_PANE_E_EXTRAS, 3);     // Record Off
    // In the display and slider menus the number of the choice is the mode itself: choice 5 reads
    // back as mode 5, choice 3 as mode 3.
    choose(4201, MPR_PANE_E_TIME, 5);       // the start limit
    choose(4204, MPR_PANE_E_SLIDER, 3);
    ASSERT_EQ(gSent.size(), 4u);
    EXPECT_EQ(gSent[0].count, 10);
    EXPECT_EQ(gSent[1].count, -10);
    EXPECT_EQ(gSent[2].command, MPR_CMD_RECORD_ON);
    EXPECT_EQ(gSent[3].command, MPR_CMD_RECORD_OFF);
    uint16_t mode = 0;
    MPR_PANE_GET_PROPERTY(p, MPR_PANE_P_DISPLAY_MODE, &mode);
    EXPECT_EQ(mode, 5);
    MPR_PANE_GET_PROPERTY(p, MPR_PANE_P_SLIDER_MODE, &mode);
    EXPECT_EQ(mode, 3);

    // Before the display menu shows: the current mode checked, the user
    // offset's mode only with an offset.
    CPMENU *menu = CP_MENU_GET(4201, 0);
    ASSERT_NE(menu, nullptr);
    _MPR_PANE_WIND(p->window, CP_WM_CTXOFFER, 4201, MPR_PANE_E_TIME, nullptr, uintptr_t(menu), p);
    // Menu items are numbered from 1 here but from 0 in the items array: item 2 is the user
    // offset's mode, greyed as no offset is set, and items[4] is mode 5, chosen above.
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 2), 0);
    EXPECT_NE(menu->items[4].flags & CP_MENU_IF_CHECKED, 0);
    EXPECT_EQ(menu->items[0].flags & CP_MENU_IF_CHECKED, 0);
    CP_MENU_KILL(menu);
}

TEST_F(MprPane, TheRecordDialogRecordsAndADroppedFileLoadsIt)
{
    MPR_DESCRIPTION d = deck(kAllCaps | MPR_CAP_FILES);
    d.recordBits = MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS;
    MPR_PANE *p = pane(0, d);
    ASSERT_NE(p, nullptr);
    // Extras: a name for the new recording with its longest duration, then
    // Record On and Close Recording, which ends the dialog.
    gUser = {[] {
                 CPWIND *w = CP_WIND_GET_TOP_DIALOG();
                 ASSERT_NE(w, nullptr);
                 // Ten minutes as the longest duration, entered before the hit that opens the
                 // recording.
                 N_TN_SETVALSMPTE(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 5)), mprTc(0, 10, 0, 0));
                 CP_WIND_HIT_ELEMENT(w, 1);
             },
             [] {
                 CPWIND *ask = CP_WIND_GET_TOP_DIALOG();
                 if (!ask || ask->hook != _CP_STDDLG_ASK_STRING_HOOK) return;
                 N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(ask->elements, 4)), TEST_PSTR("Take"));
                 CP_WIND_HIT_ELEMENT(ask, 1);
             },
             [] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), 2); },
             [] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), 4); },
             [] {
                 // Whatever is left open goes: the test never waits on a dialog.
                 if (CPWIND *w = CP_WIND_GET_TOP_DIALOG()) CP_DLG_DONE(w, 0);
             }};
    gUserStep = 0;
    hit(p, MPR_PANE_E_EXTRAS);
    ASSERT_EQ(gSent.size(), 3u);
    EXPECT_EQ(gSent[0].command, MPR_CMD_OPEN_RECORD);
    EXPECT_EQ(gSent[1].command, MPR_CMD_RECORD_ON);
    EXPECT_EQ(gSent[2].command, MPR_CMD_CLOSE_RECORD);
    EXPECT_EQ(CP_WIND_GET_TOP_DIALOG(), nullptr);
    gSent.clear();

    // A dropped file loads it; a flavour too short to hold a file is ignored.
    std::vector<uint8_t> flavour(10 + sizeof(CP_FSSPEC));
    const std::string file = world.file("take.mov");
    TEST_WRITE_FILE(file, {1});
    CP_FSSPEC spec{};
    ASSERT_EQ(TEST_PATH_SPEC(file, &spec), 1);
    memcpy(flavour.data() + 10, &spec, sizeof spec);
    CPDD_FLAVOR drop{};
    drop.flavor = CPDD_FLAVOR_HFS;
    drop.data = reinterpret_cast<uintptr_t>(flavour.data());
    // One byte less than a whole spec. The buffer itself is complete, so it is the stated size
    // that has to stop the drop.
    drop.size = uint32_t(flavour.size() - 1);
    _MPR_PANE_WIND(p->window, CP_WM_DROP, 1, MPR_PANE_E_LOAD, nullptr, reinterpret_cast<uintptr_t>(&drop), p);
    EXPECT_TRUE(gSent.empty()) << "a short flavour";
    drop.size = uint32_t(flavour.size());
    _MPR_PANE_WIND(p->window, CP_WM_DROP, 1, MPR_PANE_E_LOAD, nullptr, reinterpret_cast<uintptr_t>(&drop), p);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].command, MPR_CMD_OPEN_PLAY);
    EXPECT_EQ(gSent[0].clip, 0u);
}

TEST_F(MprPane, TheServerSettingsButtonWritesTheLayersServerSetup)
{
    // The layer must be up first, as the button works on the settings held in gMPRSYS.
    ASSERT_EQ(MPR_INIT(0), 1);
    MPR_PANE *p = pane();
    ASSERT_NE(p, nullptr);
    // Cancelled: nothing written.
    gUser = {[] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), PP_E_CANCEL); }};
    gUserStep = 0;
    hit(p, MPR_PANE_E_SERVER);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(gcMPR_SERVER_SETREC.load(nullptr, &bytes), 0) << "no file yet";
    // Confirmed: the record as the settings command reads it.
    gMPRSYS->serverSettings.tcpPort = 9123;
    gUser = {[] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), PP_E_OK); }};
    gUserStep = 0;
    hit(p, MPR_PANE_E_SERVER);
    ASSERT_EQ(gcMPR_SERVER_SETREC.load(nullptr, &bytes), 1);
    ASSERT_EQ(bytes.size(), sizeof(CLS_SERVER_SETTINGS));
    CLS_SERVER_SETTINGS read;
    memcpy(&read, bytes.data(), sizeof read);
    // The record is stored in file byte order, so the copy is swapped before its port is compared.
    // The size check above keeps the memcpy within the loaded bytes.
    CLS_SERVER_SETTINGS_SWIXEL(&read);
    EXPECT_EQ(read.tcpPort, 9123);
}

// A camera-head console's Pan and Tilt, bound to the pane's Jog and
// Shuttle, move the player: the console answers on a pseudo-terminal.
TEST_F(MprPane, ConsoleAxesBoundToJogAndShuttleMoveThePlayer)
{
    // Registering the routers changes this global table; the copy is put back at the end for the
    // tests that follow.
    const KELD_APPL_ROUTERS_HANDLERS kept = gKELD_APPL_ROUTERS;
    KELD_ROUTERS_REGISTER();
    TEST_PTY_PORTS ports;
    ports.begin(TEST_TEMP_DIR("mprpane-console"));
    TEST_PTY_LINE &far = ports.port("ttyE1");
    ASSERT_TRUE(C_INIT());
    MPR_PANE *p = pane(MPR_PANE_F_ACTIONS);   // offers its actions to the control surfaces
    ASSERT_NE(p, nullptr);
    CP_WIND_SELECT(p->ownWindow);
    gSent.clear();
    std::vector<uint8_t> rec(HIFD_PANEL_RECORD_SIZE);
    CORE_PUT_BE16(rec.data(), HIFD_D_CONSOLE);
    const CLS_ADR a = TEST_PTY_PORTS::serialTo("ttyE1");
    CLS_ADR_TO_STORED(&a, rec.data() + HIFD_PANEL_ADR);
    rec[HIFD_PANEL_CONSOLE_ADDRESS] = 1;
    CORE_PUT_BE32(rec.data() + HIFD_PANEL_CONSOLE_OPTIONS, EGR_OPT_CONSOLE);
    HIFD_DEVICE *console = HIFD_ADD_PANEL(rec.data());
    ASSERT_NE(console, nullptr);
    auto *drv = static_cast<EGR_HEAD_DRVR *>(console->panel);
    // The links are keyed by the action's name, made of the pane's name and the action, so the
    // pane has to be called "Deck" for them to match.
    gHIFD->links = {{HIFD_NEED_KEY(TEST_PSTR("Deck - Jog"), 10), console->controls[0]->id, {}, 0},
                    {HIFD_NEED_KEY(TEST_PSTR("Deck - Shuttle"), 11), console->controls[1]->id, {}, 0}};
    const auto idle = [] { _HIFD_IDLE(); };
    // Plays one request and its reply. The request may arrive in pieces, so reads are added up
    // until the wanted length is there, with the console idling meanwhile.
    const auto exchange = [&](const std::string &want, const std::string &reply) {
        std::string got;
        TEST_PTY_PUMP([&] { return (got += far.readNow()).size() >= want.size(); }, idle, 5);
        EXPECT_EQ(got, want);
        TEST_PTY_PUMP([&] { return !drv->writing; }, idle, 5);
        // Noted before the reply goes out; read afterwards, it could already include this
        // exchange, and the wait for a change would run out.
        const uint32_t ended = drv->ended;
        far.deliver(reply);
        EXPECT_TRUE(TEST_PTY_PUMP([&] { return drv->ended != ended; }, idle, 5));
    };
    exchange(std::string("\x02\x05\x01\x0F\x11\x21\x03", 7), "\x04");
    // Joystick: pan full, tilt at a fifth.
    exchange(std::string("\x02\x05\x01\x0F\x20\x30\x03", 7),
             std::string("\x02\x0A\x01\x0F\x20\xFF\x33\x80\x80\x00\x62\x03", 12));
    _HIFD_IDLE();
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].command, MPR_CMD_STEP);
    EXPECT_EQ(gSent[0].count, 101);
    EXPECT_EQ(gSent[1].command, MPR_CMD_SHUTTLE);
    // A fifth of the way gives a fifth of full shuttle speed, 20 of 100; the tolerance allows for
    // rounding in the scaling.
    EXPECT_NEAR(gSent[1].speed, 20.0f, 0.01f);
    // The console goes before the pseudo-terminals end, so its driver is not left working on a
    // line that has gone.
    HIFD_KILL();
    ports.end();
    gKELD_APPL_ROUTERS = kept;
}
