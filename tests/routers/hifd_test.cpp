/*
 * hifd_test.cpp -- control-surface bindings: needs sharing a key, links
 * with modifiers, the value law of each control kind, momentary buttons,
 * auto-centre on pinned ticks, the stored forms, the GPI/GPO port device
 * and the application's slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "core/applrecs.h"
#include "core/byteorder.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "platform/ticks.h"
#include "media/gvr.h"
#include "routers/hifd.h"
#include "routers/routers.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
// Filled by onHifdNeed and drained by hifdFired. Entries stand in the order the calls came, so a
// comparison checks order as well as content.
std::vector<std::string> gHifdFired;

// Turns one call into text such as "Go:7:1=1": control name, code, refcon, value. The refcon tells
// apart two needs that share a code, and %g prints whole values without decimals.
void onHifdNeed(void *control, void *, uint32_t code, uintptr_t refcon, double value)
{
    char t[96];
    snprintf(t, sizeof t, "%s:%u:%u=%g", STR_TEXT(static_cast<HIFD_CONTROL *>(control)->name).c_str(), code,
             unsigned(refcon), value);
    gHifdFired.push_back(t);
}

// Joins the entries with spaces and empties the list, so each check sees only what fired since the
// previous call. An empty string therefore means that no need was called in between.
std::string hifdFired()
{
    std::string s;
    for (const std::string &e : gHifdFired) s += (s.empty() ? "" : " ") + e;
    gHifdFired.clear();
    return s;
}

// Each test gets a reset core, its own settings folder and a clock that stands still. The helpers
// build the usual chain by hand: a device, its controls, a need, and a link that joins the need's
// key to a control's id.
struct Hifd : ::testing::Test {
    std::string dir;
    uint32_t ticks = 1000;
    void SetUp() override
    {
        TEST_RESET_CORE();
        gHifdFired.clear();
        dir = TEST_TEMP_DIR("hifd");
        // Only the pointer is stored, so the string has to live as long as the option does. That
        // is why dir is a member and not a local of SetUp.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks);
    }
    void TearDown() override
    {
        // Shutting the layer down writes its records, so it comes before the options that name the
        // settings folder are cleared.
        HIFD_KILL();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    // Moves the member and the fixed clock together. Time in these tests passes only through this
    // call.
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    HIFD_DEVICE *device(const char *name = "Desk")
    {
        return HIFD_ADD_DEVICE(HIFD_D_CONSOLE, TEST_PSTR(name), TEST_PSTR("Maker"));
    }
    // Adds control number 1 with the range 0 to 255. The property record names the control by id,
    // so the control must exist first, and HIFD_MATCH_NEEDS then brings the record's flags and
    // dead zone to it.
    HIFD_CONTROL *axis(HIFD_DEVICE *d, uint32_t flags, int32_t deadZone = 0, int32_t centre = 128)
    {
        HIFD_CONTROL *c = HIFD_ADD_CONTROL(d, HIFD_K_AXIS, 0, TEST_PSTR("Knob"), 1, 0, 255, centre);
        HIFD_CONTROL_PROPERTIES p{};
        p.control = c->id;
        p.flags = flags;
        p.deadZone = deadZone;
        gHIFD->props.push_back(p);
        HIFD_MATCH_NEEDS();
        return c;
    }
    // A modifier id of 0 means that none is asked for. The link starts inactive.
    void link(uint32_t key, const HIFD_CONTROL *c, uint32_t m1 = 0)
    {
        gHIFD->links.push_back({key, c->id, {m1, 0, 0}, 0});
    }
    // Returns the key a link must carry. It is worked out from the joined text "group - action"
    // and the code, so it can be computed again at any time without the need itself.
    uint32_t need(const char *group, const char *action, uint32_t code, uintptr_t refcon = 0)
    {
        EXPECT_EQ(HIFD_ADD_NEEDS(TEST_PSTR(group), TEST_PSTR(action), code, HIFD_K_BUTTON, onHifdNeed, refcon), 1);
        return HIFD_NEED_KEY(TEST_PSTR((std::string(group) + " - " + action).c_str()), uint16_t(code));
    }
};

// Two panes offering the same action are both called; a modifier must be
// held, unless the control it names is gone; removing one pane's needs
// leaves the other's.
TEST_F(Hifd, LinksFireEveryNeedOfTheirKeyWhileModifiersAreHeld)
{
    const uint32_t key = need("Player 1", "Play", 7, 1);
    EXPECT_EQ(need("Player 1", "Play", 7, 2), key);
    // The second need with the same key goes to the further list instead of making a second entry
    // in needs.
    EXPECT_EQ(gHIFD->needs.size(), 1u);
    EXPECT_EQ(gHIFD->further.size(), 1u);
    // The low 16 bits of a key are the code.
    EXPECT_EQ(key & 0xFFFF, 7u);
    HIFD_DEVICE *d = device();
    HIFD_CONTROL *go = HIFD_ADD_CONTROL(d, HIFD_K_BUTTON, 0, TEST_PSTR("Go"), 1, 0, 1, 0);
    HIFD_CONTROL *shift = HIFD_ADD_CONTROL(d, HIFD_K_BUTTON, 0, TEST_PSTR("Shift"), 2, 0, 1, 0);
    // A control's id is its device's id with the control number in the low bits, and the device
    // kind fills the top byte.
    EXPECT_EQ(go->id, HIFD_DEVICE_ID(HIFD_D_CONSOLE, TEST_PSTR("Desk")) | 1);
    EXPECT_EQ(go->id >> 24, uint32_t(HIFD_D_CONSOLE));
    link(key, go, shift->id);
    HIFD_SET_READING(go, 1);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "") << "the modifier is up";
    EXPECT_EQ(gHIFD->links[0].active, 0u);
    HIFD_SET_READING(shift, 1);
    // Go must be released and polled first, so that the next reading of 1 is a new press. The
    // string checked below also shows that this release fired nothing.
    HIFD_SET_READING(go, 0);
    _HIFD_IDLE();
    HIFD_SET_READING(go, 1);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Go:7:1=1 Go:7:2=1");
    gHIFD->links[0].modifiers[0] = shift->id + 50;   // names no control
    HIFD_SET_READING(go, 0);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Go:7:1=0 Go:7:2=0") << "a vanished modifier counts as held";
    // Needs are removed by callback and refcon together, so the one with refcon 2 stays and still
    // answers the same link.
    EXPECT_EQ(HIFD_REMOVE_NEEDS(onHifdNeed, 1), 1);
    HIFD_SET_READING(go, 1);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Go:7:2=1");
    EXPECT_NE(need("Player 2", "Play", 7), key) << "another group, another key";
}

// A momentary panel button fires 1, then 0 on the next poll by itself.
TEST_F(Hifd, MomentaryButtonReleasesOnTheNextPoll)
{
    const uint32_t key = need("Desk", "Take", 3);
    HIFD_CONTROL *b = HIFD_ADD_CONTROL(device(), HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, TEST_PSTR("Take"), 9, 0, 1, 0);
    link(key, b);
    // The reading is set only once. The three polls that follow give 1, then 0, then nothing, so
    // the release is not repeated.
    HIFD_SET_READING(b, 1);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Take:3:0=1");
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Take:3:0=0");
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "");
}

// The value law of axes, jog wheels and buttons on a 0..255 range.
TEST_F(Hifd, ValuesFollowTheControlsKindAndProperties)
{
    // Jog rows use the step from prev to raw in hundredths: 250 to 5 is -245, wrapped by 256 to
    // 11, hence 0.11. Centred rows measure from the edge of the dead zone: with centre 128 and
    // zone 10, a raw of 59 gives (59 - 118) / 118 = -0.5. Plain rows divide by the range: 51 / 255
    // = 0.2, or 0.8 reversed.
    struct Case {
        const char *what;
        uint32_t flags;
        int32_t deadZone, prev, raw;
        float value;
    };
    const Case cases[] = {
        {"jog wrapping forwards", HIFD_PF_JOG, 0, 250, 5, 0.11f},
        {"jog wrapping backwards", HIFD_PF_JOG, 0, 5, 250, -0.11f},
        {"jog step", HIFD_PF_JOG, 0, 10, 13, 0.03f},
        {"centred, bottom of the dead zone", HIFD_PF_CENTRED, 10, 0, 118, 0},
        {"centred, top of the dead zone", HIFD_PF_CENTRED, 10, 0, 138, 0},
        {"centred, the lowest reading", HIFD_PF_CENTRED, 10, 0, 0, -1},
        {"centred, the highest reading", HIFD_PF_CENTRED, 10, 0, 255, 1},
        {"centred, past the dead zone", HIFD_PF_CENTRED, 10, 0, 59, -0.5f},
        {"centred reversed", HIFD_PF_CENTRED | HIFD_PF_REVERSE, 0, 0, 255, -1},
        {"plain axis", 0, 0, 0, 51, 0.2f},
        {"plain reversed", HIFD_PF_REVERSE, 0, 0, 51, 0.8f},
        {"a reading beyond the range is clamped", 0, 0, 0, 400, 1},
    };
    HIFD_DEVICE *d = device();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        HIFD_CONTROL *c = axis(d, k.flags, k.deadZone);
        // Both readings are written straight into the control and no poll runs, so a row depends
        // only on its own numbers.
        c->prevRaw = k.prev;
        c->raw = k.raw;
        EXPECT_NEAR(_HIFD_CALC_VALUE(c), k.value, 1e-5);
    }
    HIFD_CONTROL *b = HIFD_ADD_CONTROL(d, HIFD_K_BUTTON, 0, TEST_PSTR("B"), 2, 0, 1, 0);
    // A raw of 5 lies above the button's range of 0 to 1 and still gives exactly 1. Reversed, the
    // same reading gives 0.
    b->raw = 5;
    EXPECT_EQ(_HIFD_CALC_VALUE(b), 1.0f);
    b->props.flags = HIFD_PF_REVERSE;
    EXPECT_EQ(_HIFD_CALC_VALUE(b), 0.0f);
    HIFD_CONTROL *v = HIFD_ADD_CONTROL(d, HIFD_K_VALUE, 0, TEST_PSTR("V"), 3, 0, 1000, 0);
    // A value control hands on its raw number unscaled: 700 stays 700, not 0.7 of its range.
    v->raw = 700;
    EXPECT_EQ(_HIFD_CALC_VALUE(v), 700.0f);
}

// An axis asking for level output publishes its value x 200 on a socket
// named after device and control; the socket goes with the flag.
TEST_F(Hifd, LevelOutputPublishesTheValueOnASocket)
{
    HIFD_CONTROL *c = axis(device(), HIFD_PF_LEVEL);
    ASSERT_NE(c->level, nullptr);
    EXPECT_EQ(STR_TEXT(c->level->setup.name), "Desk.Knob");
    EXPECT_EQ(c->level->setup.dataKind, HIFD_LEVEL_TYPE);
    // 51 / 255 is 0.2, and 0.2 x 200 gives the 40 expected from the socket.
    HIFD_SET_READING(c, 51);
    _HIFD_IDLE();
    float v = 0;
    uint32_t size = sizeof v;
    // Calls the socket's hook directly as a reader would, with the size of the buffer passed in by
    // pointer.
    ASSERT_EQ(c->level->hook(GVR_SEL_FILL, &c->level->setup, 0, &v, &size, nullptr, c->level->context, nullptr, 0), 1u);
    EXPECT_NEAR(v, 40.0f, 1e-4);
    // Changing the stored record does nothing to the control by itself; the matching pass below
    // takes the socket away.
    gHIFD->props[0].flags = 0;
    HIFD_MATCH_NEEDS();
    EXPECT_EQ(c->level, nullptr);
}

// An axis left at 130 for 30 s takes it as its centre: its value returns to 0.
TEST_F(Hifd, AutoCentreTakesAStillReadingAsTheCentre)
{
    const uint32_t key = need("Cam", "Pan", 1);
    HIFD_CONTROL *c = axis(device(), HIFD_PF_CENTRED | HIFD_PF_AUTO_CENTRE);
    link(key, c);
    HIFD_SET_READING(c, 130);
    _HIFD_IDLE();
    // The centre is still 128 and there is no dead zone, so 130 gives (130 - 128) / 127 =
    // 0.015748.
    EXPECT_EQ(hifdFired(), "Knob:1:0=0.015748");
    // Ticks run at 60 a second. Stopping one tick short shows that the centre does not move early.
    advance(60 * HIFD_AUTO_CENTRE_SECONDS - 1);
    _HIFD_IDLE();
    EXPECT_EQ(c->centre, 128);
    advance(1);
    _HIFD_IDLE();
    EXPECT_EQ(c->centre, 130);
    // This extra poll lets the value be worked out against the new centre: 130 - 130 = 0. The
    // string checked next covers every poll since the first check, so it also shows that the still
    // reading fired nothing while waiting.
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Knob:1:0=0");
}

// Links, properties and panel records written and read back big-endian;
// a cut tail is left out; the port device of a record offers its buttons.
TEST_F(Hifd, PreferenceFilesRoundTripAndThePortDeviceReturns)
{
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
    // The key has four different bytes, so a wrong byte order would show in stored[0] and
    // stored[3].
    gHIFD->links = {{0x01020304, 0x06000001, {2, 3, 4}, 1}};
    HIFD_CONTROL_PROPERTIES p{};
    p.control = 0x06000001;
    p.realMin = -5;
    p.deadZone = 10;
    p.flags = HIFD_PF_CENTRED;
    gHIFD->props = {p};
    const std::vector<uint8_t> stored = HIFD_LINKS_TO_STORED(gHIFD->links);
    ASSERT_EQ(stored.size(), HIFD_LINK_SIZE);
    EXPECT_EQ(stored[0], 0x01);
    EXPECT_EQ(stored[3], 0x04);
    // Key, control and three modifiers take 20 bytes, so the active field fills bytes 20 to 23 and
    // its lowest byte comes last.
    EXPECT_EQ(stored[23], 0x01);
    // realMin follows the four bytes of the control id. As a 32-bit number -5 is FFFFFFFB, so byte
    // 7 is FB.
    EXPECT_EQ(HIFD_PROPS_TO_STORED(gHIFD->props)[7], 0xFB);
    // Marks the links and properties as unsaved before the poll. They are expected back from the
    // files after the restart below.
    gHIFD->savePending = 1;
    _HIFD_IDLE();
    // One port record: a port without hardware, four buttons.
    std::vector<uint8_t> rec(HIFD_PANEL_RECORD_SIZE);
    // The device kind takes the first two bytes of a record, and the port setup starts at byte 4.
    CORE_PUT_BE16(rec.data(), HIFD_D_GPIO);
    IOPORT_SETUP s;
    IOPORT_DEFAULT_PREFS(&s);
    IOPORT_SETUP_TO_STORED(&s, rec.data() + 4);
    rec.push_back(0xEE);   // a cut tail
    HIFD_KILL();   // writes the records it holds: none
    // Has to come after HIFD_KILL, which writes the same preference and would replace this record
    // with an empty list.
    ASSERT_TRUE(FT_PREFS_WRITE(rec.data(), rec.size(), TEST_PSTR("HIFD Externals"), nullptr, 10, nullptr));
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
    ASSERT_EQ(gHIFD->links.size(), 1u);
    EXPECT_EQ(gHIFD->links[0].modifiers[2], 4u);
    EXPECT_EQ(gHIFD->links[0].active, 1u);
    ASSERT_EQ(gHIFD->props.size(), 1u);
    EXPECT_EQ(gHIFD->props[0].realMin, -5);
    EXPECT_EQ(gHIFD->props[0].deadZone, 10);
    ASSERT_EQ(gHIFD->devices.size(), 1u);
    // The layer owns the device, so this pointer is good only until the HIFD_KILL below.
    HIFD_DEVICE *d = gHIFD->devices[0].get();
    EXPECT_EQ(STR_TEXT(d->name), "Digital I/O");
    EXPECT_EQ(STR_TEXT(d->make), "Advantech");
    ASSERT_EQ(d->controls.size(), 4u);
    EXPECT_EQ(STR_TEXT(d->controls[3]->name), "Port #4");
    EXPECT_TRUE(TEST_FILED_MESSAGES().find("cut record") != std::string::npos);
    // A channel of the port presses its button.
    const uint32_t key = need("Deck", "Cue", 5);
    // Set after HIFD_INIT, which loaded the links from the file; this assignment replaces them.
    gHIFD->links = {{key, d->controls[1]->id, {0, 0, 0}, 0}};
    // Port channels count from 1 and the controls vector from 0, so channel 2 presses controls[1],
    // named "Port #2".
    _IOPORT_IN_CHANGE(d->port, 2, 1);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Port #2:5:0=1");
    HIFD_KILL();
    void *whole = nullptr;
    ASSERT_TRUE(FT_PREFS_READ(nullptr, 0, TEST_PSTR("HIFD Externals"), nullptr, 10, &whole, nullptr));
    // The file held one byte more than a record. The size is now exactly one record, so the cut
    // tail was not carried over.
    EXPECT_EQ(MEM_GET_SIZE_PTR(whole), HIFD_PANEL_RECORD_SIZE) << "written again whole at exit";
    // The read allocated this block and the test has to free it.
    MEM_DISPOSE_PTR(&whole);
}

// The settings command binds a Telnet box's first input to an action: the
// layer started on those files opens the box on loopback, and the box's
// input frame fires the action.
TEST_F(Hifd, SettingsBindAPortBoxInputToAnAction)
{
    TEST_PY_PEER py("../devices/ioport_peer.py", {"telnet"});
    // The peer prints the port it listens on, which goes into the settings below as text.
    const std::string portText = py.line(30);
    ASSERT_FALSE(portText.empty());
    ASSERT_TRUE(CLS_INIT());
    _CP_SETREC_RESET();
    HIFD_SETRECS_REGISTER();
    // Key and button id are worked out before the need or the device exists. This works because
    // both come from names and numbers alone, and the need added later gets the same key.
    const uint32_t key = HIFD_NEED_KEY(TEST_PSTR("Deck - Cue"), 5);
    const uint32_t button = HIFD_DEVICE_ID(HIFD_D_GPIO, TEST_PSTR("Digital I/O")) | 1;
    const std::string e = "HIFD Externals[0].", l = "HIFD Links 2.0[0].";
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, e + "port.kind=9"},
        {CP_SETREC_OP_SET, e + "port.adrHost=127.0.0.1"},
        {CP_SETREC_OP_SET, e + "port.adrPort=" + portText},
        {CP_SETREC_OP_SET, e + "port.adrKind=tcpip"},
        {CP_SETREC_OP_SET, l + "key=" + std::to_string(key)},
        {CP_SETREC_OP_SET, l + "control=" + std::to_string(button)},
    };
    CP_FSSPEC settings{};
    ASSERT_TRUE(FT_GET_SETTINGS_FOLDER(&settings));
    FILE *out = tmpfile();
    EXPECT_EQ(CP_SETREC_RUN(ops, &settings, out, out), CP_SETREC_OK);
    fclose(out);
    // Starts only after the settings command has written the files, since the device and its link
    // are read from them here.
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
    need("Deck", "Cue", 5);
    // Handed to the waiting calls so that the layer keeps being polled while the test waits for
    // the peer.
    const auto idle = [] { _HIFD_IDLE(); };
    EXPECT_EQ(py.line(10, idle), "got fffa2c3200fff0") << "the box's greeting";
    py.send("fffa2c3401fff0\n");
    // The condition looks at the list without emptying it, which leaves the entry for the check
    // below.
    ASSERT_TRUE(TEST_PTY_PUMP([] { return !gHifdFired.empty(); }, idle, 10));
    EXPECT_EQ(hifdFired(), "Port #1:5:0=1");
    _CP_SETREC_RESET();
}

// A string device's table is a settings record named after its port: the
// ports "HIFD Externals" lists as string devices get one (others none),
// its fields set the port's file, which the port then sends from.
TEST_F(Hifd, AStringDevicesTableIsARecordNamedAfterItsPort)
{
    _CP_SETREC_RESET();
    HIFD_SETRECS_REGISTER();
    const std::string e0 = "HIFD Externals[0].", e1 = "HIFD Externals[1].";
    CP_FSSPEC settings{};
    ASSERT_TRUE(FT_GET_SETTINGS_FOLDER(&settings));
    // Runs a set of operations against the settings folder and returns the command's result. With
    // printed given, the output is read back from the start of the temporary file, up to 4096
    // bytes.
    const auto run = [&](const std::vector<CP_SETREC_OP> &ops, std::string *printed = nullptr) {
        FILE *out = tmpfile();
        const int32_t r = CP_SETREC_RUN(ops, &settings, out, out);
        if (printed) {
            rewind(out);
            char buf[4096];
            const size_t n = fread(buf, 1, sizeof buf, out);
            printed->assign(buf, n);
        }
        fclose(out);
        return r;
    };
    ASSERT_EQ(run({{CP_SETREC_OP_SET, e0 + "port.name=Strings Box"},
                   {CP_SETREC_OP_SET, e0 + "port.kind=10"},
                   {CP_SETREC_OP_SET, e1 + "port.name=Lamp Box"},
                   {CP_SETREC_OP_SET, e1 + "port.kind=7"}}),
              CP_SETREC_OK);
    // Looks through the ports already saved, so it must follow the run above. Of the two ports
    // only the one of kind 10 gets a table, hence 1.
    EXPECT_EQ(HIFD_SETREC_PORT_TABLES(), 1u);
    EXPECT_NE(CP_SETREC_FIND("Strings Box"), nullptr);
    EXPECT_EQ(CP_SETREC_FIND("Lamp Box"), nullptr) << "not a string device";
    // The doubled backslash passes the four characters \x0D to the command, which stores them as
    // one carriage return.
    ASSERT_EQ(run({{CP_SETREC_OP_SET, "Strings Box.up1=GO\\x0D"}, {CP_SETREC_OP_SET, "Strings Box.down3=STOP"}}),
              CP_SETREC_OK);
    // 64 characters are one too many. The refused value leaves up1 as it was, which the three
    // bytes expanded at the end confirm.
    EXPECT_NE(run({{CP_SETREC_OP_SET, "Strings Box.up1=" + std::string(64, 'x')}}), CP_SETREC_OK) << "63 at most";
    std::string printed;
    EXPECT_EQ(run({{CP_SETREC_OP_GET, "Strings Box.down3"}}, &printed), CP_SETREC_OK);
    EXPECT_NE(printed.find("STOP"), std::string::npos) << printed;
    uint8_t table[IOPORT_TABLE_SIZE];
    ASSERT_EQ(IOPORT_TABLE_READ(TEST_PSTR("Strings Box"), table), 1);
    // Up and down entries alternate from up1 at entry 0, so down3 is entry 5.
    EXPECT_EQ(STR_TEXT(table + 5 * IOPORT_ENTRY_SIZE), "STOP");
    uint8_t sent[64];
    EXPECT_EQ(_IOPORT_EXPAND(table, sent, sizeof sent), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(sent), 3), "GO\r");
    _CP_SETREC_RESET();
}

// The application's slots reach the layer: a need added through them fires.
TEST_F(Hifd, ApplicationSlotsAddAndRemoveNeeds)
{
    // The slot table is global, so it is copied here and put back at the end for the tests that
    // follow.
    const KELD_APPL_ROUTERS_HANDLERS kept = gKELD_APPL_ROUTERS;
    KELD_ROUTERS_REGISTER();
    ASSERT_TRUE(gKELD_APPL_ROUTERS.hifdAddNeeds && gKELD_APPL_ROUTERS.hifdRemoveNeeds && gKELD_APPL_ROUTERS.hifdInit);
    gKELD_APPL_ROUTERS.hifdInit(0);
    gKELD_APPL_ROUTERS.hifdAddNeeds(TEST_PSTR("Triggers"), TEST_PSTR("Start"), 42, HIFD_K_BUTTON, onHifdNeed, 9);
    HIFD_CONTROL *b = HIFD_ADD_CONTROL(device(), HIFD_K_BUTTON, 0, TEST_PSTR("Go"), 1, 0, 1, 0);
    // The key built from the joined text matches the need added through the slot, just as with a
    // direct call.
    link(HIFD_NEED_KEY(TEST_PSTR("Triggers - Start"), 42), b);
    HIFD_SET_READING(b, 1);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "Go:42:9=1");
    EXPECT_EQ(gKELD_APPL_ROUTERS.hifdRemoveNeeds(onHifdNeed, 9), 1);
    // The link is still there and the reading changes from 1 to 0, but with the need removed
    // nothing is called.
    HIFD_SET_READING(b, 0);
    _HIFD_IDLE();
    EXPECT_EQ(hifdFired(), "");
    gKELD_APPL_ROUTERS = kept;
}
}  // namespace
