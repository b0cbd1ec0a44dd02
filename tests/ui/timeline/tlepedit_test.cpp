// The timeline editor's edit pane over the content client's local world:
// the marks and the edits they make through the timeline element's clip
// add, the record buttons, the element's broadcasts followed (and another
// element's left alone), trims on the player, match frame, the menus, the
// project element's items, and a pane killed with its delay and origin
// read still pending. The transport panes run on a fake control that
// keeps the commands they send.
#include <cstring>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/propform.h"
#include "content/matorigin.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "controls/lcd.h"
#include "core/async.h"
#include "core/input.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "platform/headless.h"
#include "players/mpr.h"
#include "tl_element_world.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/players/mprpane.h"
#include "ui/timeline/tlepedit.h"
#include "ui/timeline/tlepmenu.h"
#include "ui/timeline/tlerec.h"
#include "ui/timeline/tlewind.h"
#include "ui/timeline/uitimeline.h"

using namespace tlew;

namespace {

// A second clip id, used where a test needs a clip other than kClipA, so that loading one can be
// told from keeping the other.
constexpr uint32_t kClipB = 0x5B;
// What a counter reads when its mark is unset, and the time recorded for a command that carries no
// position.
constexpr uint32_t kNone = SMPTE_NO_TIME;
// Distinct ids for the two transports, so that the commands collected in one list can be sorted by
// who was addressed.
constexpr uint32_t kPlayerDevice = 0x77, kRecorderDevice = 0x78;

uint32_t tc(uint32_t frames) { return SMPTE_FRAMES2TIME(frames); }

// A command a transport pane sent: the device, the command, the time it carried.
struct Sent {
    uint32_t device;
    uint16_t command;
    // Holds kNone for everything but a goto that came with data.
    uint32_t time;
};

// Fixture for an editor window on its edit pane. A test calls openPane first, drives the pane
// through command, send or the pane's own hooks, and then reads the result from t->edit, from
// sSent (transport commands) or from the world's sRequests (server requests).
struct EditPane : ElementWorld {
    // Static because control is a plain function without a fixture pointer. The list therefore
    // outlives a test, and SetUp has to empty it.
    static inline std::vector<Sent> sSent;
    // Set by openPane and owned by the window. It dangles once that window is killed, so a test
    // that kills the window itself must clear it.
    KELD_GUI_TLE_WINDOW *t = nullptr;

    void SetUp() override
    {
        ElementWorld::SetUp();
        sSent.clear();
        KELD_UI_TIMELINE_REGISTER();
        gFCL->prefs.loggedOn = true;
    }
    void TearDown() override
    {
        // The editors go first, while the handlers and the world below are still in place, because
        // taking down a player can call avMonitorKill. The handlers and the rights word are
        // globals, so what one test set would otherwise reach the next.
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);
        gKELDGUI_HANDLERS.filingView = nullptr;
        gKELDGUI_HANDLERS.avMonitorNew = nullptr;
        gKELDGUI_HANDLERS.avMonitorKill = nullptr;
        gKELDGUI_HANDLERS.avMonitorSetSelect = nullptr;
        KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[2] = 0;
        ElementWorld::TearDown();
    }
    static uint32_t control(uint32_t device, uint16_t command, uint32_t, const void *data, const MPR_WHEN *,
                            MPR_COMPLETION_HOOK, uint32_t, void *)
    {
        uint32_t time = kNone;
        // The data is read as an MPR_POSITION for a goto alone; with other commands its type is
        // not known here, so their time stays kNone.
        if (data && command == MPR_CMD_GOTO) time = static_cast<const MPR_POSITION *>(data)->position;
        sSent.push_back({device, command, time});
        return 0;
    }
    // Gives a transport pane a device with every capability bit set and an otherwise zero status,
    // with control as the receiver of its commands. A failed ASSERT returns from this helper and
    // not from the test, so calls are wrapped in ASSERT_NO_FATAL_FAILURE.
    static void attach(MPR_PANE *pane, uint32_t device)
    {
        ASSERT_NE(pane, nullptr);
        MPR_DESCRIPTION d{};
        d.deviceId = device;
        d.capabilities = 0xFFFFFFFF;
        ASSERT_EQ(MPR_PANE_ATTACH(pane, &d, control, nullptr), 1);
        MPR_STATUS s{};
        s.deviceId = device;
        MPR_PANE_UPDATE_STATUS(pane, &s, 1);
    }
    // The goto times of one device in the order they were sent. Comparing the whole vector also
    // catches a goto sent twice or not at all.
    static std::vector<uint32_t> gotos(uint32_t device)
    {
        std::vector<uint32_t> out;
        for (const Sent &s : sSent)
            if (s.device == device && s.command == MPR_CMD_GOTO) out.push_back(s.time);
        return out;
    }

    // An editor on its edit pane showing the test timeline.
    void openPane(bool withTimeline = true)
    {
        // The view call reports success but not the window, so the editor is looked up by class.
        // The loop has no break: with several editors open, t would be the last one in the list.
        ASSERT_EQ(KELD_GUI_TLE_VIEW(0, nullptr), 1);
        for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
            if (w->classID == KELD_GUI_TLE_CLASS) t = _KELD_GUI_TLE_OF(w);
        ASSERT_NE(t, nullptr);
        // Selecting the pane is what creates it, so editPane may be checked only after this.
        CP_PANE_SELECT(t->panes, int32_t(KELD_GUI_TLE_PANE_EDIT), 1);
        ASSERT_NE(t->editPane, nullptr) << "the edit pane was not made";
        ASSERT_NE(t->timelineElement, nullptr);
        if (!withTimeline) return;
        // The load finishes through messages, so settle has to run before the timeline object is
        // set and loading is back at 0.
        _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(t, kTimeline);
        settle();
        ASSERT_NE(t->edit.timelineObject, 0u) << "the loaded broadcast was not taken";
        ASSERT_EQ(t->edit.loading, 0);
        // Drops the requests the load itself made, so that tests count their own. With
        // withTimeline false the function has returned before this and the list is left as it is.
        sRequests.clear();
    }
    // Sends one action straight to the pane's control function. Negative frames pass a null time,
    // as for clears, insert and overwrite; frame 0 is a real time and is passed on.
    void command(uint32_t action, int32_t frames = -1, uint8_t noCheck = 1)
    {
        const uint32_t time = frames < 0 ? kNone : tc(uint32_t(frames));
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, action, frames < 0 ? nullptr : &time, noCheck);
    }
    void clearMarks()
    {
        // Each mark is cleared by its own command. The table test needs this before every row,
        // since a finished edit leaves a new recorder mark in behind.
        for (uint32_t a : {KELD_GUI_TLE_C_CLEAR_PLAYER_IN, KELD_GUI_TLE_C_CLEAR_PLAYER_OUT,
                           KELD_GUI_TLE_C_CLEAR_RECORDER_IN, KELD_GUI_TLE_C_CLEAR_RECORDER_OUT})
            command(a);
    }
    // A counter that does not exist reads 0 and not kNone, so it cannot pass for an unset mark.
    uint32_t mark(const N_LC *lc) const { return lc ? N_LC_GETVAL_SMPTE(lc) : 0; }
    bool enabled(uint16_t element) const { return CP_ELEMENT_GETSTATE(t->editPane, element) != 0; }
    // The value by which broadcasts name their element. Two elements on the same timeline differ
    // in this and not in the timeline id.
    uint32_t handle() const { return t->timelineElement->control->ownerData; }
    // Fills the parameter words from the front and leaves the rest, and the times, at zero. The
    // list must fit in p, as nothing checks its length. The position of the handle depends on the
    // message: p[1] for a locator or a trim's end, p[9] for a trim's start.
    KELD_GUI_TIMELINE_BROADCAST broadcast(std::initializer_list<uint32_t> p) const
    {
        KELD_GUI_TIMELINE_BROADCAST b{};
        b.timelineId = kTimeline;
        uint32_t i = 0;
        for (uint32_t v : p) b.p[i++] = v;
        return b;
    }
    // Passes the broadcast by address and returns what the receivers answered, which for a trim
    // start is 1 when taken and 0 when refused.
    uint32_t send(uint32_t message, KELD_GUI_TIMELINE_BROADCAST &b)
    {
        return CP_WIND_SEND_EVENT(message, 0, 0, reinterpret_cast<uintptr_t>(&b), 1, 0);
    }
    // Copies the bit pattern, because the parameter words are integers: a plain conversion would
    // turn 5.0f into the number 5, which read back as a float is something else.
    static uint32_t bits(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
};

}  // namespace

// Each mark set makes its edit through the element's clip add, at the
// rate the ranges give; the others, insert but the three-point set, and
// a recorder range without the clip's record, beep and send nothing.
TEST_F(EditPane, MarkSetsMakeTheirEditOrBeep)
{
    ASSERT_NO_FATAL_FAILURE(openPane());
    // Loaded once for all rows; clearing the marks does not unload it.
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, kClipA, nullptr, 1, -1);
    ASSERT_EQ(t->edit.clip, kClipA);
    // Marks a column whose command is not sent, leaving that mark unset.
    constexpr int32_t N = -1;
    // The four marks come first, then the expected request. With only a recorder out, the start is
    // that out less the player's length: 300 - (150 - 100) = 250. For 100 to 200 ending at 50 the
    // start would be -50, so 50 frames are cut from the head, giving in 150 at position 0.
    const struct {
        const char *what;
        int32_t pin, pout, rin, rout;
        uint8_t insert;
        // False for rows that must beep and send nothing; their remaining columns are not looked
        // at.
        bool sent;
        uint32_t in, out, at;
        // With all four marks the rate is player length over recorder length: (200 - 100) / (90 -
        // 40) = 2. The out is then counted in recorded frames, 100 + 50 = 150, and not the 200
        // that was marked.
        float rate;
    } cases[] = {
        {"three points", 100, 150, 40, N, 0, true, 100, 150, 40, 1.0f},
        {"three points inserted", 100, 150, 40, N, 1, true, 100, 150, 40, 1.0f},
        {"ends at the recorder out", 100, 150, N, 300, 0, true, 100, 150, 250, 1.0f},
        {"a recorder out too near time zero loses the head", 100, 200, N, 50, 0, true, 150, 200, 0, 1.0f},
        {"fit to fill", 100, 200, 40, 90, 0, true, 100, 150, 40, 2.0f},
        {"insert of another set", 100, 200, N, 50, 1, false, 0, 0, 0, 0},
        {"a recorder range without the clip's record", 100, N, 40, 90, 0, false, 0, 0, 0, 0},
        {"player marks only", 100, 200, N, N, 0, false, 0, 0, 0, 0},
        {"recorder marks only", N, N, 40, 90, 0, false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clearMarks();
        // In each row the in lies before its out, so setting the second mark of a pair does not
        // clear the first.
        if (c.pin >= 0) command(KELD_GUI_TLE_C_PLAYER_IN, c.pin);
        if (c.pout >= 0) command(KELD_GUI_TLE_C_PLAYER_OUT, c.pout);
        if (c.rin >= 0) command(KELD_GUI_TLE_C_RECORDER_IN, c.rin);
        if (c.rout >= 0) command(KELD_GUI_TLE_C_RECORDER_OUT, c.rout);
        // Requests and beeps are both measured from here, after the marks are set, so that what is
        // counted belongs to the edit command alone.
        sRequests.clear();
        const int32_t beeps = PLAT_HL_BEEPS();
        command(c.insert ? KELD_GUI_TLE_C_INSERT : KELD_GUI_TLE_C_OVERWRITE);
        const auto adds = sent(KELD_COM_TL_REQ_CLIP_ADD);
        if (!c.sent) {
            EXPECT_TRUE(adds.empty());
            EXPECT_GT(PLAT_HL_BEEPS(), beeps);
            continue;
        }
        // Fatal, because adds[0] is read next.
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_EQ(PLAT_HL_BEEPS(), beeps);
        const auto a = adds[0]->fixed(KELD_COM_TL_CLIP_ADD_DATA_SWIXEL);
        EXPECT_EQ(a.clipId, kClipA);
        EXPECT_EQ(framesOf(a.in), c.in);
        EXPECT_EQ(framesOf(a.out), c.out);
        EXPECT_EQ(CPD_TO_FRAMES(&a.position), c.at);
        EXPECT_FLOAT_EQ(a.rate, c.rate);
        EXPECT_EQ(a.insert, c.insert);
        // The request is answered and settled before the next row, so no edit is left waiting. The
        // recorder mark in then moves to position plus length: 250 + 50 = 300 in the second-last
        // kind of three-point row, 40 + 50 = 90 for fit to fill.
        ASSERT_NO_FATAL_FAILURE(answer(*adds[0], KELD_COM_TL_DONE));
        settle();
        // The recorder mark in follows the element to the end of the edit.
        EXPECT_EQ(mark(t->edit.recorder.in), tc(c.at + c.out - c.in));
    }
}

// A mark in at or after its out clears the out (the recorder's also in
// the element), and the other way round; the buttons stay off until a
// clip is loaded and a timeline shown, then offer what the set makes.
TEST_F(EditPane, MarksKeepTheirOrderAndTheButtonsWaitForClipAndTimeline)
{
    // Opened without a timeline, so that clip and timeline can be added one at a time and the
    // buttons checked in between.
    ASSERT_NO_FATAL_FAILURE(openPane(false));
    EXPECT_FALSE(enabled(KELD_GUI_TLE_E_OVERWRITE));
    EXPECT_FALSE(enabled(KELD_GUI_TLE_E_INSERT));
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, kClipA, nullptr, 1, -1);
    command(KELD_GUI_TLE_C_PLAYER_IN, 10);
    command(KELD_GUI_TLE_C_PLAYER_OUT, 60);
    // All three marks of a valid edit are now set and a clip is loaded, so the missing timeline is
    // the one reason left for the button to be off.
    command(KELD_GUI_TLE_C_RECORDER_IN, 5);
    EXPECT_FALSE(enabled(KELD_GUI_TLE_E_OVERWRITE)) << "no timeline shown";
    _KELD_GUI_TLE_PANE_EDIT_LOAD_TIMELINE(t, kTimeline);
    settle();
    EXPECT_EQ(mark(t->edit.recorder.in), kNone) << "a new timeline clears the recorder marks";
    // Set again because the load has just cleared it; the player's marks, 10 and 60, were kept.
    command(KELD_GUI_TLE_C_RECORDER_IN, 5);
    EXPECT_TRUE(enabled(KELD_GUI_TLE_E_OVERWRITE));
    EXPECT_TRUE(enabled(KELD_GUI_TLE_E_INSERT));
    // 60 - 10, the out being the first frame not played.
    EXPECT_EQ(mark(t->edit.player.duration), tc(50));
    // The fourth mark turns the set into fit to fill, 50 player frames into 20 recorder frames.
    // That can overwrite but not insert.
    command(KELD_GUI_TLE_C_RECORDER_OUT, 25);
    EXPECT_TRUE(enabled(KELD_GUI_TLE_E_OVERWRITE)) << "fit to fill";
    EXPECT_FALSE(enabled(KELD_GUI_TLE_E_INSERT));
    EXPECT_EQ(mark(t->edit.recorder.duration), tc(20));

    // Equal marks would make an empty range, so equality counts as out of order. The mark set last
    // wins and the older one goes.
    command(KELD_GUI_TLE_C_PLAYER_IN, 60);
    EXPECT_EQ(mark(t->edit.player.in), tc(60));
    EXPECT_EQ(mark(t->edit.player.out), kNone) << "a mark in at its out clears the out";
    EXPECT_EQ(mark(t->edit.player.duration), kNone);
    command(KELD_GUI_TLE_C_PLAYER_OUT, 30);
    EXPECT_EQ(mark(t->edit.player.in), kNone) << "a mark out before its in clears the in";

    // 40 lies past the recorder out of 25, so the out is dropped. The recorder's marks live both
    // in the counters and in the element, and both places have to agree.
    command(KELD_GUI_TLE_C_RECORDER_IN, 40);
    EXPECT_EQ(mark(t->edit.recorder.out), kNone);
    // In the element's own times, hours of 0xFF stand for an unset mark.
    EXPECT_EQ(t->timelineElement->markOut.hours, 0xFF) << "the element's mark out is cleared too";
    EXPECT_EQ(framesOf(t->timelineElement->markIn), 40u);
    command(KELD_GUI_TLE_C_RECORDER_OUT, 40);
    EXPECT_EQ(mark(t->edit.recorder.in), kNone);
    EXPECT_EQ(t->timelineElement->markIn.hours, 0xFF);
    EXPECT_EQ(framesOf(t->timelineElement->markOut), 40u);
}

// The element's broadcasts of another element are left alone; a locator
// step with the pause option also stills the recorder; a trim shows its
// earlier side on the player at (L - base) x rate + offset, a second one
// is refused, and its end restores the marks.
TEST_F(EditPane, BroadcastsAreFollowedOnlyFromThePanesElement)
{
    // Opened before the pane, to have a foreign element whose broadcasts carry the same timeline
    // id.
    ASSERT_NO_FATAL_FAILURE(open());   // another element on the same timeline
    ASSERT_NO_FATAL_FAILURE(openPane());
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, kClipA, nullptr, 1, -1);
    ASSERT_NO_FATAL_FAILURE(attach(t->edit.player.pane, kPlayerDevice));
    ASSERT_NO_FATAL_FAILURE(attach(t->edit.recorder.pane, kRecorderDevice));
    // attach fills in the transport panes alone; the device ids the editor keeps for itself are
    // set here by hand, and the mark events at the end are matched by device.
    t->edit.player.device = kPlayerDevice;
    t->edit.recorder.device = kRecorderDevice;

    // The foreign element goes first, while the recorder mark is still unset, so a wrongly
    // accepted broadcast would show at once.
    element->markIn = at(33);
    _KELD_GUI_TIMELINE_BROADCAST_MARKS(element);
    EXPECT_EQ(mark(t->edit.recorder.in), kNone) << "another element's marks";
    t->timelineElement->markIn = at(33);
    _KELD_GUI_TIMELINE_BROADCAST_MARKS(t->timelineElement);
    EXPECT_EQ(mark(t->edit.recorder.in), tc(33));

    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_MENU(t, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_PAUSE), 1);
    ASSERT_EQ(t->edit.pauseAfterStep, 1);
    // For a locator, p[0] is 1 when the move was a step, p[1] is the element's handle and timeA is
    // the new place.
    KELD_GUI_TIMELINE_BROADCAST step = broadcast({1, handle()});
    step.timeA = at(30);
    sSent.clear();
    send(KELD_GUI_WM_TL_LOCATOR, step);
    EXPECT_EQ(gotos(kRecorderDevice), std::vector<uint32_t>{tc(30)});
    // The still is looked for anywhere in the list, so the test does not depend on what else is
    // sent around it.
    bool still = false;
    for (const Sent &s : sSent) still |= s.device == kRecorderDevice && s.command == MPR_CMD_STILL;
    EXPECT_TRUE(still) << "a stepped locate with the pause option stills the recorder";
    // Differs from the accepted broadcast in the handle alone, so nothing else can explain why it
    // is ignored.
    KELD_GUI_TIMELINE_BROADCAST other = step;
    other.p[1] = element->control->ownerData;
    sSent.clear();
    send(KELD_GUI_WM_TL_LOCATOR, other);
    EXPECT_TRUE(sSent.empty()) << "another element's locator";

    // Gives the trim a mark to save. It is changed to 12 while the trim runs, and 70 must be back
    // at the end.
    command(KELD_GUI_TLE_C_PLAYER_IN, 70);
    // The words read here are the clip, the base frame 20, the offset 5.0 and the rate 2.0, the
    // floats as bit patterns, with the handle in p[9].
    KELD_GUI_TIMELINE_BROADCAST trim = broadcast({kClipA, 20, bits(5.0f), bits(2.0f), 0, 0, 0, 0, 0, handle()});
    EXPECT_EQ(send(KELD_GUI_WM_TL_TRIM_START, trim), 1u);
    EXPECT_EQ(t->edit.player.follow.flags, KELD_GUI_TLE_FOLLOW_TRIM);
    // The refused start must leave the running trim as it was; the locator below still follows the
    // first one.
    EXPECT_EQ(send(KELD_GUI_WM_TL_TRIM_START, trim), 0u) << "a second trim while one runs";
    sSent.clear();
    // No longer a step, but timeA is still frame 30, so the trim puts the player at (30 - 20) x 2
    // + 5 = 25.
    step.p[0] = 0;
    send(KELD_GUI_WM_TL_LOCATOR, step);
    EXPECT_EQ(gotos(kPlayerDevice), std::vector<uint32_t>{tc(25)}) << "(30 - 20) x 2 + 5";
    command(KELD_GUI_TLE_C_PLAYER_IN, 12);
    KELD_GUI_TIMELINE_BROADCAST end = broadcast({0, handle()});
    EXPECT_EQ(send(KELD_GUI_WM_TL_TRIM_END, end), 1u);
    EXPECT_EQ(t->edit.player.follow.flags, 0u);
    EXPECT_EQ(mark(t->edit.player.in), tc(70)) << "the saved mark comes back";

    // Transport pane events: the mark buttons of an unrelated player do nothing.
    for (const uint32_t device : {0x99u, kPlayerDevice}) {
        // The unrelated device comes first, while the player's out is still unset; the player's
        // own device then sets it to 44.
        MPR_PANE_EVENT ev{tc(44), MPR_PANE_EV_MARK_OUT, device};
        CP_WIND_SEND_EVENT(MPR_PANE_EVENT_MSG, 0, 0, reinterpret_cast<uintptr_t>(&ev), 1, 0);
        EXPECT_EQ(mark(t->edit.player.out), device == kPlayerDevice ? tc(44) : kNone) << device;
    }
}

// Match frame on a content of the loaded clip marks and moves the player
// at once; on another clip it loads that one and marks it once prepared;
// without content under the locator it beeps.
TEST_F(EditPane, MatchFrameFindsTheSourceFrame)
{
    addSource(0x7601, kClipA);
    ASSERT_NO_FATAL_FAILURE(openPane());
    // The content begins at frame 100 on the track kV1 and draws on the source that belongs to
    // kClipA.
    contents({{0x7410, kV1, 0x7601, 100, 50}});
    ASSERT_NO_FATAL_FAILURE(attach(t->edit.player.pane, kPlayerDevice));
    KELD_GUI_TIMELINE_ELEMENT *e = t->timelineElement;
    // Every track is selected, so the result does not hang on which tracks the element starts out
    // with selected.
    for (uint16_t i = 0; i < e->control->trackCount; i++) {
        const uint8_t on = 1;
        N_TIMELINE_TRACK_SET_PROPERTY(e->control, e->control->tracks[i].id, N_TIMELINE_TP_SELECTED, &on, 0);
    }
    // 20 frames into the content, which is where the 20 in target comes from.
    const CPT locator = at(120);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(e->control, N_TIMELINE_P_LOCATOR, &locator, 0), 1);
    ContentData *list = nullptr;
    uint16_t count = 0;
    CPT where{};
    ASSERT_EQ(KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(e, 0, 1, &list, &count, &where), 1);
    // The source frame is the content's own source in plus those 20 frames. It is read from the
    // element so the test need not assume that in point, and it must be worked out before the list
    // is disposed of.
    const uint32_t target = 20 + CPD_TO_FRAMES(&list[0].sourceIn);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&list);

    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, kClipA, nullptr, 1, -1);
    // Cleared after the load, so the goto found below can come from match frame alone.
    sSent.clear();
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_MATCH_FRAME, nullptr, 0);
    EXPECT_EQ(mark(t->edit.player.in), tc(target));
    EXPECT_EQ(gotos(kPlayerDevice), std::vector<uint32_t>{tc(target)});

    // Another clip now sits in the player, so match frame has to load kClipA before it can mark.
    // The follow flags back at 0 show that nothing is left waiting for that load.
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, kClipB, nullptr, 1, -1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_MATCH_FRAME, nullptr, 0);
    EXPECT_EQ(t->edit.clip, kClipA) << "the content's clip is loaded";
    EXPECT_EQ(mark(t->edit.player.in), tc(target));
    EXPECT_EQ(t->edit.player.follow.flags, 0u);

    // Beyond the one content, so there is no source frame to find.
    const CPT empty = at(400);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(e->control, N_TIMELINE_P_LOCATOR, &empty, 0), 1);
    const int32_t beeps = PLAT_HL_BEEPS();
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_MATCH_FRAME, nullptr, 1);
    EXPECT_GT(PLAT_HL_BEEPS(), beeps);
}

// The menus: their states as the pane holds; a command of an item that is
// off beeps; the filing item follows rights word 4 and opens page 9 for
// the project; Delete Tracks does nothing with another window in front.
TEST_F(EditPane, MenusFollowThePaneAndItsRights)
{
    ASSERT_NO_FATAL_FAILURE(openPane());
    CPMENU *marks = CP_MENU_GET_REF(KELD_GUI_TLE_MENU_MARKS), *go = CP_MENU_GET_REF(KELD_GUI_TLE_MENU_GOTO),
           *timeline = CP_MENU_GET_REF(KELD_GUI_TLE_MENU_TIMELINE);
    ASSERT_TRUE(marks && go && timeline) << "the menu bar lacks the edit pane's menus";
    // Item states are worked out when the setup runs, so it has to be called again after each
    // change before the items are checked.
    _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(t);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(marks, 1), 0) << "no clip loaded";
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(marks, 3), 1);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(go, 1), 0);

    const int32_t beeps = PLAT_HL_BEEPS();
    // The menu call returns 1, meaning the command was its own, even when the item is off and it
    // just beeps.
    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_MENU(t, KELD_GUI_TLE_MENU_GOTO, 1), 1);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1) << "go to an unset mark";
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, kClipA, nullptr, 1, -1);
    // The count is compared with the same beeps + 1 as before, so this command must add no beep of
    // its own.
    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_MENU(t, KELD_GUI_TLE_MENU_MARKS, 1), 1);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1);
    EXPECT_NE(mark(t->edit.player.in), kNone) << "the player mark in at the player's position";
    _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(t);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(go, 1), 1);

    // Static because the handler is a plain function pointer, and a lambda with captures does not
    // convert to one.
    static uint32_t sPage, sProject;
    gKELDGUI_HANDLERS.filingView = [](KELDACM_CLIENT_INFO *, uint32_t, uint32_t, uint32_t mode, uint32_t,
                                      uint32_t project, uint32_t) {
        sPage = mode;
        sProject = project;
        return int32_t(1);
    };
    // The empty rights come first, and the loop leaves the filing right switched on, which the
    // filing command below depends on.
    for (const uint32_t rights : {0u, KELD_GUI_TLE_RIGHT_FILING}) {
        SCOPED_TRACE(rights);
        KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[2] = rights;
        _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(t);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(timeline, KELD_GUI_TLE_I_FILING), rights ? 1 : 0);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(timeline, KELD_GUI_TLE_I_DUPLICATE), 1) << "the others stay";
    }
    t->project = 0x1234;
    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_MENU(t, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_FILING), 1);
    EXPECT_EQ(sPage, KELD_GUI_TLE_FILING_PAGE);
    EXPECT_EQ(sProject, 0x1234u);
    t->project = 0;

    // Takes the front from the editor; that and the empty request list are the conditions for the
    // Delete Tracks check.
    window = TEST_TIMELINE_WINDOW(300, 200);
    ASSERT_NE(window, nullptr);
    CP_WIND_SELECT(window);
    ASSERT_EQ(CP_WIND_GET_TOP_WINDOW(), window);
    sRequests.clear();
    const int32_t before = PLAT_HL_BEEPS();
    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_MENU(t, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_DELETE_TRACKS), 1);
    EXPECT_TRUE(sRequests.empty());
    EXPECT_EQ(PLAT_HL_BEEPS(), before) << "with another window in front nothing happens";
}

// Items opened in the project element: the last of a 'mark', 'timl' or
// 'clip' decides, a clip loads into the player; with the Option key the
// project element opens the clip its own way.
TEST_F(EditPane, TheLastUsableItemOpensInThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(openPane());
    std::vector<KELD_GUI_DROPPED_THING> things(3);
    things[0].type = KELD_GUI_THING_MARKER;
    // A marker names its clip in owner, whereas a clip is named by id. The two hold different
    // clips here so that the choice can be seen.
    things[0].owner = kClipA;
    things[1].type = KELD_GUI_THING_CLIP;
    things[1].id = kClipB;
    things[2].type = KELD_GUI_THING_PROJECT;   // skipped
    // Passed by address, so it is set again before each call and not assumed to be unchanged.
    uint16_t count = 3;
    EXPECT_EQ(_KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK(nullptr, KELD_GUI_COM_PROJECT_OWNER_OPEN, things.data(), &count,
                                                   t->edit.cookie),
              1u);
    EXPECT_EQ(t->edit.clip, kClipB) << "the last usable item, not the marker before it";

    // Empties the player, so that a clip loaded despite the Option key would be noticed.
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, 0, nullptr, 1, -1);
    // Leaves the project item out; the clip is now the last of the two.
    count = 2;
    _Mac_Carbon_KeyModifiers(CP_MOD_OPTION);
    const uint32_t withOption = _KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK(nullptr, KELD_GUI_COM_PROJECT_OWNER_OPEN,
                                                                     things.data(), &count, t->edit.cookie);
    // The modifiers are global, so they are put back before the results are checked. A result of 0
    // leaves the opening to the project element.
    _Mac_Carbon_KeyModifiers(0);
    EXPECT_EQ(withOption, 0u);
    EXPECT_EQ(t->edit.clip, 0u);
    things.resize(1);
    things[0].type = KELD_GUI_THING_PROJECT;
    count = 1;
    EXPECT_EQ(_KELD_GUI_TLE_PANE_EDIT_PROJECT_HOOK(nullptr, KELD_GUI_COM_PROJECT_OWNER_OPEN, things.data(), &count,
                                                   t->edit.cookie),
              0u)
        << "nothing of the three kinds";
}

// A pane killed while its one-frame delay and its origin read wait: the
// hooks find no record afterwards and nothing touches the freed one.
TEST_F(EditPane, AKilledPaneIsNotReachedByItsPendingHooks)
{
    ASSERT_NO_FATAL_FAILURE(openPane());
    // The fields are set directly to reach the state of a clip that is loading with a position,
    // frame 40, still to be taken up. Calling the hook then plays the part of the player's answer.
    t->edit.clip = kClipA;
    t->edit.pending = 40;
    const uint32_t data[2] = {kPlayerDevice, 0};
    _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_HOOK(nullptr, 1, data, t->edit.cookie);
    ASSERT_NE(t->edit.delay, nullptr) << "the pending position waits a frame";
    // Copied out first, because the kill frees the record that holds it. Hooks carry this cookie
    // and not a pointer, which is how a late one can find out that its pane has gone.
    const uint32_t cookie = t->edit.cookie;
    CP_WIND_KILL(t->window);
    t = nullptr;
    EXPECT_EQ(_KELD_GUI_TLE_EDIT_OF(cookie), nullptr);
    // Several rounds of messages and time, enough for a one-frame delay to run out if it were
    // still armed.
    for (int i = 0; i < 4; i++) {
        pump();
        advance(2);
    }
    pump();
}

// Once the player holds the clip its material origin ('MORI') is read:
// an in point shifts the player's times and both player marks' displays by
// it; an origin without an in point, or no value, shifts nothing. Each
// answer ends the read.
TEST_F(EditPane, TheClipsMaterialOriginShiftsThePlayersTimes)
{
    ASSERT_NO_FATAL_FAILURE(openPane());
    struct Asked {
        uint32_t thing, type, property, refcon;
        KELD_COM_PROP_COMPLETION done;
    };
    static Asked sAsked;
    // The whole handler table is copied and put back at the end, as it is shared with the other
    // tests.
    const KELD_APPL_CONTENT_HANDLERS saved = gKELD_APPL_CONTENT;
    // Records the question and returns 0x51 as the job without answering, so the test itself
    // chooses when and with what the read completes.
    gKELD_APPL_CONTENT.comPropGet = [](uint32_t thing, uint32_t type, uint32_t property, uint32_t, uint32_t,
                                       KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t) -> uint32_t {
        sAsked = {thing, type, property, refcon, done};
        return 0x51;
    };
    // Ten hours at 25 frames a second, 900000 frames.
    constexpr uint32_t kTen = 10 * 3600 * 25;   // 10:00:00:00
    // The row with an in point comes first, so the later rows also show that an earlier origin of
    // 900000 is taken back to 0.
    const struct {
        const char *what;
        int32_t status;
        uint32_t in;   // 0: no value at all
        uint32_t origin;
    } cases[] = {
        {"an in point", KELD_COM_PROP_VALUE, tc(kTen), kTen},
        {"no in point", KELD_COM_PROP_VALUE, kNone, 0},
        {"no value", KELD_COM_PROP_EMPTY, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sAsked = {};
        t->edit.clip = kClipA;
        // No position is waiting, so the delay of the test before this one plays no part.
        t->edit.pending = -1;
        const uint32_t data[2] = {kPlayerDevice, 0};
        _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_HOOK(nullptr, 1, data, t->edit.cookie);
        ASSERT_NE(sAsked.done, nullptr) << "the origin is asked for";
        EXPECT_EQ(sAsked.thing, kClipA);
        EXPECT_EQ(sAsked.type, KELD_GUI_THING_CLIP);
        EXPECT_EQ(sAsked.property, CP_FOURCC("MORI"));
        EXPECT_EQ(t->edit.originJob, 0x51u);
        KELD_PROP_DATA *value = nullptr;
        // The row without a value passes a null pointer on to the completion.
        if (c.in) {
            // The value is built as stored, with big-endian times. The out is left unset because
            // the shift comes from the in point alone.
            uint8_t mori[KELD_PROP_MORI_SIZE] = {};
            CORE_PUT_BE32(mori + KELD_PROP_MORI_IN, c.in);
            CORE_PUT_BE32(mori + KELD_PROP_MORI_OUT, kNone);
            value = KELD_PROP_DATA_NEW(CP_FOURCC("MORI"), nullptr, mori, sizeof mori);
        }
        sAsked.done(c.status, 0x51, value, sAsked.refcon);
        // 0 means that no read is running; the next row relies on this to have its own question
        // asked.
        EXPECT_EQ(t->edit.originJob, 0u);
        EXPECT_EQ(t->edit.origin, c.origin);
        for (const N_LC *lc : {t->edit.player.in, t->edit.player.out}) {
            ASSERT_NE(lc, nullptr);
            EXPECT_EQ(lc->frameOffset, int32_t(c.origin));
        }
    }
    gKELD_APPL_CONTENT = saved;
}

// Drops on the function area while the player shows: a clip, a marker's
// clip, the clip of a bin list's drag; anything else, or a drop while
// another function shows, is taken and loads nothing.
TEST_F(EditPane, DropsOnThePlayerLoadTheirClip)
{
    ASSERT_NO_FATAL_FAILURE(openPane());
    // Builds an item with everything not named left at zero; the name is stored as a Pascal
    // string.
    const auto thing = [](uint32_t type, uint32_t id, uint32_t owner = 0, uint32_t extra = 0) {
        KELD_GUI_DROPPED_THING x{};
        x.type = type;
        x.id = id;
        x.owner = owner;
        x.extra = extra;
        STR_C2P("Dropped", x.name);
        return x;
    };
    // A bin entry in front marks a bin list's drag, and there a clip counts but a marker does not,
    // although a marker dropped alone loads its clip. An expected 0 means the player stays empty.
    const struct {
        const char *what;
        std::vector<KELD_GUI_DROPPED_THING> things;
        int16_t function;
        uint32_t loaded;
    } cases[] = {
        {"a clip", {thing(KELD_GUI_THING_CLIP, kClipA)}, KELD_GUI_TLE_F_PLAYER, kClipA},
        {"a marker", {thing(KELD_GUI_THING_MARKER, 0x99, kClipB, 75)}, KELD_GUI_TLE_F_PLAYER, kClipB},
        {"a bin list's clip",
         {thing(KELD_GUI_THING_BIN, 0x44), thing(KELD_GUI_THING_CLIP, kClipA)},
         KELD_GUI_TLE_F_PLAYER,
         kClipA},
        {"a bin list's marker",
         {thing(KELD_GUI_THING_BIN, 0x44), thing(KELD_GUI_THING_MARKER, 0x99, kClipB)},
         KELD_GUI_TLE_F_PLAYER,
         0},
        {"a project", {thing(KELD_GUI_THING_PROJECT, 0x12)}, KELD_GUI_TLE_F_PLAYER, 0},
        {"a clip on the levels", {thing(KELD_GUI_THING_CLIP, kClipA)}, KELD_GUI_TLE_F_LEVELS, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, c.function);
        // Empties the player so the clip of the row before cannot pass for this one's. It comes
        // after the function switch so that each row starts from the function it names.
        _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, 0, nullptr, 1, -1);
        // A copy, because the swap to the byte order of a drop works in place and the table is
        // const.
        std::vector<KELD_GUI_DROPPED_THING> wire = c.things;
        KELD_GUI_DROPPED_THING_SWAP(wire.data(), uint32_t(wire.size()));
        CPDD_FLAVOR entry{};
        entry.flavor = KELD_GUI_FLAVOR_THINGS;
        // Points into wire, which therefore has to live until the hook has returned.
        entry.data = reinterpret_cast<uintptr_t>(wire.data());
        entry.size = uint32_t(wire.size() * sizeof(KELD_GUI_DROPPED_THING));
        CPWIND *w = t->editPane;
        // The hook is called directly with one entry. It must answer 1 in every row, since a drop
        // that loads nothing is still taken.
        EXPECT_EQ(w->hook(w, CP_WM_DROP, 1, KELD_GUI_TLE_E_FUNCTIONS, nullptr, reinterpret_cast<uintptr_t>(&entry),
                          w->userData),
                  1u);
        EXPECT_EQ(t->edit.clip, c.loaded);
    }
}

// The function buttons show the function selected, which is remembered;
// leaving the player releases its monitor and makes the recorder the
// active device; hiding the pane stops both players, showing it again
// starts neither.
TEST_F(EditPane, FunctionsAndTheActiveDeviceFollowTheButtons)
{
    static std::vector<uint32_t> sKilled;
    static std::vector<std::pair<uint32_t, int32_t>> sSelected;
    sKilled.clear();
    sSelected.clear();
    // The id is made from the options, so the player's and the recorder's monitors can be known
    // beforehand. The handlers have to be in place before openPane, because the pane asks for its
    // monitors while it is being made.
    gKELDGUI_HANDLERS.avMonitorNew = [](CPWIND *, uint16_t, KELDACM_CLIENT_INFO *, uint32_t options) {
        return 0x1000 + options;
    };
    gKELDGUI_HANDLERS.avMonitorKill = [](uint32_t monitor) { sKilled.push_back(monitor); };
    gKELDGUI_HANDLERS.avMonitorSetSelect = [](uint32_t monitor, int32_t on) { sSelected.push_back({monitor, on}); };
    const uint32_t player = 0x1000 + KELD_GUI_TLE_PLAYER_MONITOR_OPTIONS,
                   recorder = 0x1000 + KELD_GUI_TLE_RECORDER_MONITOR_OPTIONS;
    ASSERT_NO_FATAL_FAILURE(openPane(false));
    ASSERT_EQ(t->edit.function, KELD_GUI_TLE_F_PLAYER) << "function 0 is read as the player";
    EXPECT_EQ(t->edit.player.monitor, player);
    EXPECT_EQ(t->edit.recorder.monitor, recorder);
    // The button values in the fixed order player, voice, levels, effects, so one comparison shows
    // both which is on and that the others are off.
    const auto buttons = [&] {
        std::vector<uint16_t> v;
        for (uint16_t b : {KELD_GUI_TLE_E_PLAYER, KELD_GUI_TLE_E_VOICE, KELD_GUI_TLE_E_LEVELS, KELD_GUI_TLE_E_EFFECTS})
            v.push_back(CP_ELEMENT_GETVAL(t->editPane, b));
        return v;
    };
    EXPECT_EQ(buttons(), (std::vector<uint16_t>{1, 0, 0, 0}));
    EXPECT_FALSE(enabled(KELD_GUI_TLE_E_EFFECTS));

    command(KELD_GUI_TLE_C_PLAYER_ACTIVE);
    EXPECT_EQ(t->edit.active, 0);
    // Guards the size() - 2 below, which would wrap round on a shorter list.
    ASSERT_GE(sSelected.size(), 2u);
    // Only the last two calls matter here: the player's monitor is selected, then the recorder's
    // deselected.
    EXPECT_EQ(sSelected[sSelected.size() - 2], std::make_pair(player, int32_t(1)));
    EXPECT_EQ(sSelected.back(), std::make_pair(recorder, int32_t(0)));

    CPWIND *w = t->editPane;
    w->hook(w, CP_WM_HIT, 0, KELD_GUI_TLE_E_LEVELS, nullptr, 0, w->userData);
    EXPECT_EQ(t->edit.function, KELD_GUI_TLE_F_LEVELS);
    EXPECT_EQ(buttons(), (std::vector<uint16_t>{0, 0, 1, 0}));
    EXPECT_EQ(t->edit.active, 1) << "the recorder, though the player was active";
    EXPECT_EQ(sKilled, std::vector<uint32_t>{player}) << "the player's monitor goes with its function";
    EXPECT_EQ(t->edit.player.pane, nullptr);
    // The stored preference is read through its accessor, since function 0 there counts as the
    // player and not as a value of its own.
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(t->prefs->editTab), KELD_GUI_TLE_F_LEVELS);

    _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_PLAYER);
    // Attached only now, because the earlier player pane was removed with its function and this is
    // a new one.
    ASSERT_NO_FATAL_FAILURE(attach(t->edit.player.pane, kPlayerDevice));
    ASSERT_NO_FATAL_FAILURE(attach(t->edit.recorder.pane, kRecorderDevice));
    sSent.clear();
    // Choosing another pane of the editor hides the edit pane; both transports must be stopped,
    // the recorder first.
    CP_PANE_SELECT(t->panes, int32_t(KELD_GUI_TLE_PANE_PROJECT), 1);
    std::vector<uint32_t> stopped;
    for (const Sent &x : sSent)
        if (x.command == MPR_CMD_STOP) stopped.push_back(x.device);
    EXPECT_EQ(stopped, (std::vector<uint32_t>{kRecorderDevice, kPlayerDevice}));
    EXPECT_EQ(t->edit.shown, 0);
    sSent.clear();
    CP_PANE_SELECT(t->panes, int32_t(KELD_GUI_TLE_PANE_EDIT), 1);
    EXPECT_EQ(t->edit.shown, 1);
    EXPECT_TRUE(sSent.empty()) << "showing the pane starts nothing";

    // A click on a monitor's picture makes its device the active one.
    static uint32_t sEventMonitor;
    // Reports sEventMonitor as the source of whatever event it is asked about, with a code of 0.
    gKELDGUI_HANDLERS.avMonitorOfEvent = [](const void *, uint32_t *code) {
        *code = 0;
        return sEventMonitor;
    };
    // The unknown monitor comes last and starts from the player being active, so taking it for the
    // recorder would show as a change to 1.
    for (const auto &[monitor, active] : {std::pair{player, 0}, std::pair{recorder, 1}, std::pair{0x4242u, 0}}) {
        SCOPED_TRACE(monitor);
        if (monitor == 0x4242u) _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(t, 0);   // another window's monitor
        sEventMonitor = monitor;
        uint32_t data = 0;
        CP_WIND_SEND_EVENT(KELD_GUI_WM_AV_MONITOR_CLICK, 1, 0, reinterpret_cast<uintptr_t>(&data), 1, 0);
        EXPECT_EQ(t->edit.active, active);
    }
    // TearDown does not clear this handler, so it is put back here.
    gKELDGUI_HANDLERS.avMonitorOfEvent = nullptr;
}

// The divider's dragged place holds at the next layouts and moves the
// panes below it; a place past either end is kept clear of it.
TEST_F(EditPane, TheDividersDraggedPlaceHoldsAtLayout)
{
    ASSERT_NO_FATAL_FAILURE(openPane(false));
    CPWIND *w = t->editPane;
    // The rectangle is copied out afresh at each call, because a layout moves the elements. A
    // missing element gives an empty one.
    const auto rectOf = [&](uint16_t index) {
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
        return e ? e->rect : CP_RECT{};
    };
    CP_RECT pane{};
    ASSERT_TRUE(CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &pane));
    const int16_t H = int16_t(pane.bottom - pane.top);
    const int16_t before = rectOf(KELD_GUI_TLE_E_DIVIDER).top;
    // The bottom is worked out before the top is changed, as the divider's height comes from the
    // old pair. The element is moved first and the pane told afterwards, with the rectangle as the
    // message's data.
    const auto drag = [&](int16_t top) {
        CP_RECT r = rectOf(KELD_GUI_TLE_E_DIVIDER);
        r.bottom = int16_t(top + (r.bottom - r.top));
        r.top = top;
        CP_ELEMENT_SETPOS_EXTENDED(w, KELD_GUI_TLE_E_DIVIDER, &r, 0);
        w->hook(w, CP_WM_DIVIDER, 0, KELD_GUI_TLE_E_DIVIDER, nullptr, reinterpret_cast<uintptr_t>(&r), w->userData);
    };
    const int16_t place = int16_t(before + 40);
    // H - 80 is the lowest place the divider may take, so a place beyond it would be pulled back
    // and the checks below would fail for that reason.
    ASSERT_LT(place, H - 80) << "the pane is too small for the test";
    drag(place);
    EXPECT_EQ(rectOf(KELD_GUI_TLE_E_DIVIDER).top, place);
    // The timeline starts 8 below the divider's top.
    EXPECT_EQ(rectOf(KELD_GUI_TLE_E_TIMELINE).top, place + 8) << "the timeline follows the divider";
    // A size message makes the pane lay itself out again, which must start from the dragged place
    // and not from the default one.
    w->hook(w, CP_WM_SIZE, 0, 0, nullptr, 0, w->userData);
    EXPECT_EQ(rectOf(KELD_GUI_TLE_E_DIVIDER).top, place) << "a later layout put it back";
    // Past the bottom edge, so the place is limited to 80 above it.
    drag(int16_t(H + 100));
    EXPECT_EQ(rectOf(KELD_GUI_TLE_E_DIVIDER).top, H - 80);
    // The other end: the divider may not rise above 120 + 52 = 172.
    drag(0);
    EXPECT_EQ(rectOf(KELD_GUI_TLE_E_DIVIDER).top, 120 + 52) << "dragged to the top: the monitors keep their least";
}
