// The appearance and behaviour editor's panes: bindings of items to record
// fields, what storing keeps or rebuilds, restart-needed, the idle and
// yield sliders with their captions, Defaults and presets.
#include "keld_paths.h"
#include "gui/apbeedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/resources.h"
#include "core/shell.h"
#include "draw/fonts.h"
#include "draw/gui_fixture.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "platform/dragmgr.h"
#include "wind_fixture.h"

namespace {

// Strings here are Pascal strings: byte 0 holds the length and the text starts at byte 1, so no
// closing zero is needed.
std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Fixture that calls the pane procedures directly, without windows. A load fills items from the
// records in s, a test changes items as a user would change controls, and a store writes them back
// into s.
class ApbeEdit : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        // Zeroing the whole state before the defaults go in starts restartNeeded at 0 and gives
        // any padding a known value, which matters because whole records are compared with memcmp.
        memset(&s, 0, sizeof s);
        CP_APBE_APPE_DEFAULT(&s.appearance);
        CP_APBE_BEHA_DEFAULT(&s.behaviour);
        memset(&items, 0, sizeof items);
    }
    void TearDown() override
    {
        CP_RES_RESET();
        GuiTest::TearDown();
    }
    CP_APBE_EDIT_STATE s;
    CP_APBE_EDIT_ITEMS items;
};

// Pairs a pane's load with its own store. The two must match, because panes reuse item numbers:
// item 7 is the SMPTE format in the application pane but window flag 0 in the behaviour pane.
struct PaneProcs {
    const char *name;
    CP_APBE_EDIT_LOAD_PROC load;
    CP_APBE_EDIT_STORE_PROC store;
};
// The order counts: RestartNeededOnlyForItsItems picks a pane by its index here, from 0 for
// application to 3 for colours.
const PaneProcs kPanes[] = {
    {"application", _CP_APBE_EDIT_APP_LOAD, _CP_APBE_EDIT_APP_STORE},
    {"behaviour", _CP_APBE_EDIT_BE_LOAD, _CP_APBE_EDIT_BE_STORE},
    {"fonts", _CP_APBE_EDIT_FO_LOAD, _CP_APBE_EDIT_FO_STORE},
    {"colours", _CP_APBE_EDIT_CO_LOAD, _CP_APBE_EDIT_CO_STORE},
};

// Every field a pane shows comes back unchanged through its controls,
// without a restart being asked for.
TEST_F(ApbeEdit, EachPaneStoresWhatItLoaded)
{
    CP_APBE_APPE &a = s.appearance;
    CP_APBE_BEHA &b = s.behaviour;
    a.flags = 0x2B;
    a.look = 3;
    a.fontSize[4] = 40;
    memcpy(a.fontName[1], TEST_PSTR("DejaVu Sans"), 12);
    a.altFace = {1, 2, 3};
    b.fileFlags = 1;
    b.logFlags = 0x29;
    b.smpteFormat = 3;
    b.idleSpeed = 40;
    b.extraYields = 7;
    // 12.5 lies between the limits 1 and 2000 and is exact in a float, so the trip through the
    // item can return the same bytes.
    b.tcBreakThreshold = 12.5f;
    // The behaviour pane drops bits that have no box, so this value may use only bits that have
    // one: 0x1A5 is bits 0, 2, 5, 7 and 8.
    b.windowFlags = 0x1A5;
    b.generalFlags = 0;
    b.keyFlags = 5;
    b.scrollFlags = 1;
    b.windowArrange = 6;
    b.fileQuietSecs = 300;
    b.fileBlockKB = 256;
    b.beamSync = 0;
    for (const PaneProcs &p : kPanes) {
        SCOPED_TRACE(p.name);
        // Taken anew for each pane, so a mismatch is reported under the pane that caused it and
        // not again under the ones after it.
        CP_APBE_EDIT_STATE before = s;
        memset(&items, 0, sizeof items);
        p.load(&s, &items);
        p.store(&s, &items);
        EXPECT_EQ(memcmp(&s.appearance, &before.appearance, sizeof s.appearance), 0);
        EXPECT_EQ(memcmp(&s.behaviour, &before.behaviour, sizeof s.behaviour), 0);
        EXPECT_EQ(s.restartNeeded, 0);
    }
}

TEST_F(ApbeEdit, ItemsBoundToTheirFields)
{
    s.behaviour.windowFlags = 1u << 0;    // auto arrangement; flag 8 clear
    s.behaviour.logFlags = 1u << 1;       // log everything
    s.behaviour.smpteFormat = 2;
    s.behaviour.beamSync = 1;
    s.appearance.flags = 1u << 3;
    _CP_APBE_EDIT_APP_LOAD(&s, &items);
    // Loaded second into the same items, so where both panes use a number, such as 7, the checks
    // below see the behaviour pane's value.
    _CP_APBE_EDIT_BE_LOAD(&s, &items);
    EXPECT_EQ(items.value[7], 1);    // behaviour item 7: window flag 0
    EXPECT_EQ(items.value[18], 1);   // checked while window flag 8 is clear
    EXPECT_EQ(items.value[19], 2);   // beam sync + 1
    memset(&items, 0, sizeof items);
    _CP_APBE_EDIT_APP_LOAD(&s, &items);
    EXPECT_EQ(items.value[5], 1);    // log flag 1
    EXPECT_EQ(items.value[4], 0);    // log flag 2
    EXPECT_EQ(items.value[7], 3);    // SMPTE format + 1
    _CP_APBE_EDIT_CO_LOAD(&s, &items);
    EXPECT_EQ(items.value[33], 1);   // appearance flag 3
    EXPECT_EQ(items.value[32], 0);
    EXPECT_EQ(items.enabled[33], 0);   // shown, never edited
}

// The behaviour pane rebuilds its words (bits without a box become 0); the
// application and colours panes change only the bits they show.
TEST_F(ApbeEdit, StoringRebuildsOrKeepsTheOtherBits)
{
    s.behaviour.windowFlags |= 1u << 20;
    // Assigned and not or-ed in, so bit 9 is the only bit set and the rebuilt word must come out
    // as exactly 0.
    s.behaviour.keyFlags = 1u << 9;
    s.behaviour.logFlags |= 1u << 7;
    s.appearance.flags |= 1u << 12;
    for (const PaneProcs &p : kPanes) {
        memset(&items, 0, sizeof items);
        p.load(&s, &items);
        p.store(&s, &items);
    }
    EXPECT_EQ(s.behaviour.windowFlags & (1u << 20), 0u);
    EXPECT_EQ(s.behaviour.keyFlags, 0u);
    EXPECT_NE(s.behaviour.logFlags & (1u << 7), 0u);
    EXPECT_NE(s.appearance.flags & (1u << 12), 0u);
}

TEST_F(ApbeEdit, RestartNeededOnlyForItsItems)
{
    struct Case {
        const char *what;
        int pane;   // index into kPanes
        int item;
        bool restart;
    };
    const Case cases[] = {
        {"log flag 0", 0, 3, true},      {"SMPTE format", 0, 7, true},     {"error window", 0, 4, false},
        {"window flag 4", 1, 4, true},   {"beam sync", 1, 19, true},       {"window flag 5", 1, 5, false},
        {"font size", 2, 1, false},      {"font name", 2, 6, true},        {"system highlight", 3, 30, true},
        {"appearance flag 1", 3, 32, true}, {"appearance flag 3", 3, 33, true}, {"appearance flag 4", 3, 31, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case works on its own copy of s, so a restart asked for by one case cannot show up
        // in the next.
        CP_APBE_EDIT_STATE t = s;
        memset(&items, 0, sizeof items);
        kPanes[c.pane].load(&t, &items);
        // The change depends on what the item holds: a font name gets new text, a choice goes up
        // by one, a font size becomes 10 and a check box flips. Font names must be tested first,
        // since item 7 is also one of them. A new row for the behaviour pane's item 7, a check
        // box, would need its own branch.
        if (c.pane == 2 && c.item >= 6) {
            memcpy(items.text[c.item], TEST_PSTR("DejaVu Sans"), 12);
        } else if (c.item == 7 || c.item == 19) {
            items.value[c.item] += 1;
        } else if (c.pane == 2) {
            items.value[c.item] = 10;
        } else {
            // Item 33 is loaded as disabled, yet its case expects a restart: the store goes by the
            // changed value, whatever enabled says.
            items.value[c.item] = !items.value[c.item];
        }
        kPanes[c.pane].store(&t, &items);
        EXPECT_EQ(t.restartNeeded != 0, c.restart);
    }
}

TEST_F(ApbeEdit, IdleAndYieldSliders)
{
    // In these cases the slider shows 100 - speed + countdown. Speed 86 with countdown 0 gives 14,
    // and speed 1 with countdown 50 gives 149.
    struct Show { uint16_t speed; uint32_t countdown; int32_t v; };
    const Show shows[] = {{86, 0, 14}, {100, 0, 0}, {0, 100, 200}, {1, 50, 149}};
    for (const Show &c : shows) {
        CP_APBE_BEHA b{};
        b.idleSpeed = c.speed;
        b.nullCountdown = c.countdown;
        EXPECT_EQ(_CP_APBE_EDIT_IDLE_SLIDER(&b), c.v) << c.speed << "/" << c.countdown;
    }
    // Up to 99 the value goes into the speed alone, as 100 - v, so 14 stores 86. From 100 on the
    // countdown takes v - 100: 150 stores speed 1 and countdown 50, and speed 0 appears here only
    // at 200. The rates are squares: 15 * 15 = 225 for 14, and 150 * 150 = 22500 for 150.
    struct Store { int32_t v; uint16_t speed; uint32_t countdown; uint32_t rate; };
    const Store stores[] = {
        {200, 0, 100, 40000}, {0, 100, 0, 1}, {14, 86, 0, 225}, {99, 1, 0, 10000}, {100, 1, 0, 10000},
        {150, 1, 50, 22500},
    };
    for (const Store &c : stores) {
        CP_APBE_BEHA b{};
        // A value that no case expects, so the countdowns of 0 below prove that the store writes
        // the field even when the slider is in its lower half.
        b.nullCountdown = 77;
        _CP_APBE_EDIT_IDLE_SLIDER_STORE(&b, c.v);
        EXPECT_EQ(b.idleSpeed, c.speed) << c.v;
        EXPECT_EQ(b.nullCountdown, c.countdown) << c.v;
        EXPECT_EQ(CP_APBE_IDLE_RATE(&b), c.rate) << c.v;
    }
    // the yield slider shows the lower 15 bits times 2 and stores half
    s.behaviour.extraYields = 0x8003;
    _CP_APBE_EDIT_APP_LOAD(&s, &items);
    // 0x8003 without its top bit is 3, shown doubled as 6.
    EXPECT_EQ(items.value[9], 6);
    // An odd position: 9 / 2 is cut to 4. The check compares the whole field, so the top bit set
    // above must be gone as well.
    items.value[9] = 9;
    _CP_APBE_EDIT_APP_STORE(&s, &items);
    EXPECT_EQ(s.behaviour.extraYields, 4);

    struct Caption { bool idle; int32_t v; const char *text; };
    // The idle slider runs to 200, so 15 is 7.5 % and the caption cuts it to 7. The yield caption
    // halves its value too, but 3 reads as 2x. The ends of the idle range and a yield of 0 have
    // words instead of numbers.
    const Caption captions[] = {
        {true, 200, "Idle rate: maximum"}, {true, 0, "Idle rate: minimum"}, {true, 15, "Idle rate: 7%"},
        {false, 0, "Extra yields: none"},  {false, 3, "Extra yields: 2x"},  {false, 200, "Extra yields: 100x"},
    };
    for (const Caption &c : captions) {
        // Room for the longest Pascal string: the length byte and 255 characters.
        uint8_t out[256];
        (c.idle ? _CP_APBE_EDIT_IDLE_CAPTION : _CP_APBE_EDIT_YIELD_CAPTION)(c.v, out);
        EXPECT_EQ(str(out), c.text);
    }
}

TEST_F(ApbeEdit, TimeCodeThresholdAndFontSizesKeptInRange)
{
    _CP_APBE_EDIT_APP_LOAD(&s, &items);
    _CP_APBE_EDIT_FO_LOAD(&s, &items);
    items.real[14] = -5.0;
    // Loads come before these edits, as a later load would overwrite them. Both panes share the
    // items, so value[5] is also read as log flag 1 when the application pane stores; only the
    // threshold is checked from that pane.
    items.value[1] = 99;    // font 1: 7 to 12
    items.value[5] = 3;     // font 5: 7 to 48
    items.text[7][0] = 0;   // an empty name is not taken
    _CP_APBE_EDIT_APP_STORE(&s, &items);
    _CP_APBE_EDIT_FO_STORE(&s, &items);
    EXPECT_EQ(s.behaviour.tcBreakThreshold, 1.0f);
    items.real[14] = 5000.0;
    _CP_APBE_EDIT_APP_STORE(&s, &items);
    EXPECT_EQ(s.behaviour.tcBreakThreshold, 2000.0f);
    // an untouched field keeps the stored 0 (its reader takes it as 1)
    s.behaviour.tcBreakThreshold = 0.0f;
    _CP_APBE_EDIT_APP_LOAD(&s, &items);
    _CP_APBE_EDIT_APP_STORE(&s, &items);
    EXPECT_EQ(s.behaviour.tcBreakThreshold, 0.0f);
    // Size items count from 1 and the array from 0: item 1 is fontSize[0], where 99 is cut to 12,
    // and item 5 is fontSize[4], where 3 is raised to 7.
    EXPECT_EQ(s.appearance.fontSize[0], 12);
    EXPECT_EQ(s.appearance.fontSize[4], 7);
    // Name items start at 6, so item 7 is fontName[1]. It still holds the default name because the
    // emptied text was passed over.
    EXPECT_EQ(str(s.appearance.fontName[1]), "Chicago");
}

// The font list opens on the field's name; a choice replaces the name,
// a cancel leaves everything.
TEST_F(ApbeEdit, FontListReplacesTheName)
{
    // Static, so that the handler below can reach both without a capture: sOpenedAt reports the
    // row the list opened on, and sChoose sets the answer.
    static uint16_t sOpenedAt;
    static int32_t sChoose;
    gCP_FONTS_HANDLERS.askListItem = [](const uint8_t *, uint16_t *index, int32_t count, void *, CP_FONTS_ROW_PROC) {
        sOpenedAt = *index;
        // Any choice outside the list acts as a cancel: the answer is 0 and *index stays as it
        // was.
        if (sChoose < 0 || sChoose >= count) return int32_t(0);
        *index = uint16_t(sChoose);
        return int32_t(1);
    };
    _CP_APBE_EDIT_FO_LOAD(&s, &items);
    memcpy(items.text[8], TEST_PSTR("DejaVu Sans Mono"), 17);
    uint16_t mono = 0, sans = 0;
    // The rows are looked up by name, since a font's place in the list depends on which fonts are
    // there.
    ASSERT_NE(CP_FONTS_FIND_BY_NAME_INDEX(TEST_PSTR("DejaVu Sans Mono"), &mono), nullptr);
    ASSERT_NE(CP_FONTS_FIND_BY_NAME_INDEX(TEST_PSTR("DejaVu Sans"), &sans), nullptr);
    sChoose = -1;
    EXPECT_EQ(_CP_APBE_EDIT_FO_PICK(&s, 8, &items), 0);
    EXPECT_EQ(sOpenedAt, mono);
    EXPECT_EQ(s.restartNeeded, 0);
    EXPECT_EQ(str(items.text[8]), "DejaVu Sans Mono");
    sChoose = sans;
    // A choice marks the restart at once, in the pick itself; no store has run yet.
    EXPECT_EQ(_CP_APBE_EDIT_FO_PICK(&s, 8, &items), 1);
    EXPECT_EQ(str(items.text[8]), "DejaVu Sans");
    EXPECT_EQ(s.restartNeeded, 1);
    EXPECT_EQ(_CP_APBE_EDIT_FO_PICK(&s, 5, &items), 0);   // a size field
    gCP_FONTS_HANDLERS = {};
}

// Defaults load the application's defaults into the shown pane only; the
// copies stay as they were, so a Cancel afterwards changes nothing.
TEST_F(ApbeEdit, DefaultsChangeOnlyTheControls)
{
    // Plays the application: it answers only the call for appearance defaults, by filling the
    // record at p with preset 9. Other codes leave their data alone, so the behaviour defaults
    // stay the built-in ones.
    ap.appHook = [](uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t, void *p) -> uint32_t {
        if (code == CP_APP_HOOK_APPEARANCE_DEFAULTS) CP_APBE_PRESET(static_cast<CP_APBE_APPE *>(p), 9);
        return 0;
    };
    // Values unlike the defaults, so a load from s itself would be noticed: idle speed 10 would
    // show as 90 and not as 14.
    s.appearance.face = {1, 1, 1};
    s.behaviour.idleSpeed = 10;
    const CP_APBE_EDIT_STATE before = s;
    _CP_APBE_EDIT_DEFAULTS(&s, _CP_APBE_EDIT_CO_LOAD, &items);
    EXPECT_EQ(items.rgb[35].red, 24020);   // preset 9's face
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
    _CP_APBE_EDIT_DEFAULTS(&s, _CP_APBE_EDIT_APP_LOAD, &items);
    EXPECT_EQ(items.value[8], 14);         // idle speed 86
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
}

// Look 2 uses the other face picker, so going to it turns item 35 off and item 26 on. The preset
// writes to the items alone; the record must stay equal byte for byte.
TEST_F(ApbeEdit, PresetSevenSwapsTheFacePickers)
{
    _CP_APBE_EDIT_CO_LOAD(&s, &items);
    EXPECT_EQ(items.enabled[35], 1);
    EXPECT_EQ(items.enabled[26], 0);
    const CP_APBE_APPE before = s.appearance;
    _CP_APBE_EDIT_PRESET(&s, 7, &items);
    EXPECT_EQ(items.value[25], 2);
    EXPECT_EQ(items.enabled[35], 0);
    EXPECT_EQ(items.enabled[26], 1);
    EXPECT_EQ(items.rgb[26].red, 38036);
    EXPECT_EQ(memcmp(&s.appearance, &before, sizeof before), 0);
    // the highlight picker follows the system-highlight box
    items.value[30] = 1;
    // Works out the enabled states again from the item values alone, so it has to be called after
    // a value they depend on has changed.
    _CP_APBE_EDIT_CO_ENABLE(&items);
    EXPECT_EQ(items.enabled[13], 0);
}

// Pane windows: their controls follow the copy on 18 and 1001 and go back
// into it on 1000; the current pane is known from 18 to 19.
class ApbeEditPanes : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        memset(&st, 0, sizeof st);
        CP_APBE_APPE_DEFAULT(&st.appearance);
        CP_APBE_BEHA_DEFAULT(&st.behaviour);
    }
    // Makes a window for one pane hook, gives it &st and adds the listed controls, 10 high with a
    // gap of 1. The index of each control is the pane's item number, by which the tests read and
    // set it.
    CPWIND *paneWindow(CP_WIND_HOOK hook, std::initializer_list<std::pair<int16_t, uint32_t>> elements)
    {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hook, &st, 0, nullptr, 0);
        int16_t top = 0;
        for (auto [index, type] : elements) {
            const CP_RECT r = {top, 0, int16_t(top + 10), 50};
            CP_ELEMENT_ADD(w, type, uint32_t(index), &r, 0, nullptr, nullptr);
            top = int16_t(top + 11);
        }
        return w;
    }
    // Calls the window's hook directly, without the event queue, so its effects and its answer are
    // there when the call returns.
    static uint32_t send(CPWIND *w, int16_t msg, int16_t a = 0, int16_t index = 0)
    {
        return w->hook(w, msg, a, index, nullptr, 0, w->userData);
    }
    CP_APBE_EDIT_STATE st;
};

TEST_F(ApbeEditPanes, BehaviourPaneLoadsAndStoresThroughItsControls)
{
    std::initializer_list<std::pair<int16_t, uint32_t>> els = {
        {1, CP_ELEMENT_T_CHECK}, {2, CP_ELEMENT_T_CHECK}, {3, CP_ELEMENT_T_CHECK}, {4, CP_ELEMENT_T_CHECK},
        {5, CP_ELEMENT_T_CHECK}, {6, CP_ELEMENT_T_CHECK}, {7, CP_ELEMENT_T_CHECK}, {8, CP_ELEMENT_T_POPUP},
        {18, CP_ELEMENT_T_CHECK}, {19, CP_ELEMENT_T_POPUP},
    };
    CPWIND *w = paneWindow(_CP_APBE_EDIT_BE_HOOK, els);
    st.behaviour.windowFlags = CP_APBE_WF_RESTORE_POS | CP_APBE_WF_CLICK_THROUGH;
    st.behaviour.windowArrange = 3;
    // st was changed after the window was made, so the controls can show these values only if this
    // message loads them.
    send(w, CP_WM_INIT);
    EXPECT_EQ(st.currentPane, w);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 2), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 7), 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 18), 0);   // flag 8 set: not checked
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 8), 3);
    CP_ELEMENT_SETVAL(w, 4, 1);    // backdrop: a restart
    CP_ELEMENT_SETVAL(w, 18, 1);
    CP_ELEMENT_SETVAL(w, 8, 5);
    const CP_APBE_EDIT_STATE before = st;
    EXPECT_EQ(send(w, CP_APBE_PM_STORE), 1u);
    // Checking item 18 clears the click-through flag, as that box is inverted; item 4 adds the
    // backdrop flag, and the untouched item 2 keeps the position flag.
    EXPECT_EQ(st.behaviour.windowFlags, CP_APBE_WF_RESTORE_POS | CP_APBE_WF_BACKDROP);
    EXPECT_EQ(st.behaviour.windowArrange, 5);
    EXPECT_EQ(st.behaviour.fileQuietSecs, before.behaviour.fileQuietSecs);   // no control here: unchanged
    EXPECT_EQ(st.behaviour.keyFlags, before.behaviour.keyFlags);
    EXPECT_EQ(st.restartNeeded, 1);
    // Defaults on the shown pane: the controls only
    st.behaviour.windowFlags = 0;
    const CP_APBE_EDIT_STATE stored = st;
    CP_APBE_EDIT_ITEMS unused{};
    // Stands in for a pane's load procedure and passes the load on to the window. It finds the
    // window through the state it is given, so that state must carry currentPane; the items are
    // not used.
    _CP_APBE_EDIT_DEFAULTS(&st, [](const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *) {
        send(s->currentPane, CP_APBE_PM_LOAD);
    }, &unused);
    // 6 is bits 1 and 2. The stored flags were set to 0 above, so both checks can come only from
    // the defaults.
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 2), 1);   // the default window flags 6
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 1), 1);
    EXPECT_EQ(memcmp(&st, &stored, sizeof st), 0);
    send(w, CP_WM_KILLED);
    EXPECT_EQ(st.currentPane, nullptr);
    CP_WIND_KILL(w);
}

TEST_F(ApbeEditPanes, ColoursPanePresetSwapsTheFacePickers)
{
    std::initializer_list<std::pair<int16_t, uint32_t>> els = {
        {1, CP_ELEMENT_T_BUTTON}, {25, CP_ELEMENT_T_POPUP}, {35, CP_ELEMENT_T_COLORPICKER},
        {26, CP_ELEMENT_T_COLORPICKER}, {13, CP_ELEMENT_T_COLORPICKER}, {30, CP_ELEMENT_T_CHECK},
        {32, CP_ELEMENT_T_CHECK},
    };
    CPWIND *w = paneWindow(_CP_APBE_EDIT_CO_HOOK, els);
    // With no flag set the system-highlight box starts unchecked, so checking it later is a real
    // change.
    st.appearance.flags = 0;
    send(w, CP_WM_INIT);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 25), 1);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 35), 1);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 26), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 32), 0);   // never edited here
    const CP_APBE_APPE before = st.appearance;
    // 7 is the chosen preset and 1 the button it was chosen from; the answer 1 says that the pane
    // took the message.
    EXPECT_EQ(send(w, CP_WM_CTXCHOSEN, 7, 1), 1u);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 25), 2);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 35), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 26), 1);
    EXPECT_EQ(memcmp(&st.appearance, &before, sizeof before), 0);   // only when the pane stores
    send(w, CP_APBE_PM_STORE);
    EXPECT_EQ(st.appearance.look, 2);
    // the system-highlight box turns the highlight picker off
    CP_ELEMENT_SETVAL(w, 30, 1);
    // Setting the value does not tell the pane. The hit on item 30 does, and then the hook updates
    // the highlight picker.
    send(w, CP_WM_HIT, 0, 30);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 13), 0);
    send(w, CP_WM_KILLED);
    CP_WIND_KILL(w);
}

// Two editors' colours panes, stand-ins with item 1 only: A's item 1
// starts the drag, B's takes the drop.
CP_APBE_EDIT_STATE sA, sB;
CP_APBE_EDIT_ITEMS sItemsA, sItemsB;
// The record's bytes as they arrived, copied during the drop so that they can be checked after the
// drag has ended.
std::vector<uint8_t> sCarried;
int sDrops;

// Starts the drag when the element is tracked and leaves other messages to the dummy hook. Both
// windows' elements get this hook, but it always drags from sA, so the mouse must go down in A.
uint32_t dragSource(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hd)
{
    if (msg != CP_EM_TRACK) return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hd);
    _CP_APBE_EDIT_CO_DRAG(&sA, &sItemsA, e->window, e->index);
    return 0;
}

// For a drop, a is the number of flavours and b points to the first of them. Only drops on item 1
// are taken; the rest goes to the standard handling.
uint32_t dropTarget(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == CP_WM_DROP && index == 1 && a > 0) {
        auto *entries = reinterpret_cast<CPDD_FLAVOR *>(b);
        if (const CPDD_FLAVOR *f = CP_DRAG_FIND_FLAVOR(entries, a, CP_APBE_FLAVOR))
            sCarried.assign(reinterpret_cast<const uint8_t *>(f->data), reinterpret_cast<const uint8_t *>(f->data) + f->size);
        sDrops += _CP_APBE_EDIT_CO_DROP(&sB, entries, a, &sItemsB);
        return 1;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

class ApbeEditDrag : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        gMACOS->dragPresent = 1;
        _CP_DRAG_INIT();
        // Both states are globals and outlive a test, so they are filled again for each one.
        for (CP_APBE_EDIT_STATE *s : {&sA, &sB}) {
            memset(s, 0, sizeof *s);
            CP_APBE_APPE_DEFAULT(&s->appearance);
            CP_APBE_BEHA_DEFAULT(&s->behaviour);
        }
        memset(&sItemsA, 0, sizeof sItemsA);
        memset(&sItemsB, 0, sizeof sItemsB);
        sCarried.clear();
        sDrops = 0;
    }
    void TearDown() override
    {
        // Lets tasks left over from a drag run while the drag handlers are still in place.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        gCP_DRAG_HANDLERS = {};
        PLAT_DRAG_INSTALL(nullptr, nullptr, nullptr, nullptr);
        WindTest::TearDown();
    }
    // Makes a window of 200 by 150 at horizontal position h. At 50 and 400 the two do not overlap,
    // and the point 30, 30 used for the mouse lies inside the element.
    static CPWIND *pane(CP_WIND_HOOK hook, int16_t h)
    {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hook, nullptr, 0, nullptr, 0);
        CP_VIEW_SET_SIZE(w->view, 200, 150, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, h, 100, 0);
        const CP_RECT r = {20, 20, 60, 60};
        CPELEMENT *e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON, 1, &r, 0, nullptr, nullptr);
        e->hook = dragSource;
        CP_WIND_SHOW(w);
        return w;
    }
};

// The whole record travels big-endian, fonts included, taken from the
// source's controls; the source's copy is left as it was, and the target
// loads its controls only.
TEST_F(ApbeEditDrag, WholeRecordDraggedOntoAnotherEditor)
{
    CPWIND *b = pane(dropTarget, 400);
    CPWIND *a = pane(recordingHook, 50);   // in front: its click is not only an activation
    ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(b, 1, CP_APBE_FLAVOR), 1);
    memcpy(sA.appearance.fontName[3], TEST_PSTR("DejaVu Sans"), 12);
    sA.appearance.fontSize[3] = 30;
    _CP_APBE_EDIT_CO_LOAD(&sA, &sItemsA);
    // The fonts were changed in the record and the look and face only in the items, so the carried
    // record must combine both sources.
    sItemsA.value[25] = 3;                    // look 3, not yet stored
    sItemsA.rgb[35] = {0x1234, 0x5678, 0x9ABC};
    const CP_APBE_APPE beforeA = sA.appearance, beforeB = sB.appearance;

    const CP_POINT from = global(a, 30, 30), to = global(b, 30, 30);
    // The events are queued first and handled in run(): press, a move of 10 to begin the drag, a
    // move onto the target and the release there.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, from.v, from.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, from.v, int16_t(from.h + 10), 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, to.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, to.v, to.h, 1, 0);
    run();
    for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();

    ASSERT_EQ(sCarried.size(), 440u);
    EXPECT_EQ(sCarried[4], 0);     // look, big-endian
    EXPECT_EQ(sCarried[5], 3);
    EXPECT_EQ(sCarried[354], 0x12);   // face red, high byte first
    EXPECT_EQ(sCarried[355], 0x34);
    // The sizes are two bytes each from offset 6, so the fourth is at 12 and 13 with its low byte
    // last. The names follow at 16, 64 bytes apiece, each with a length byte first.
    EXPECT_EQ(sCarried[13], 30);      // size of font 4
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&sCarried[16 + 3 * 64 + 1]), 11), "DejaVu Sans");
    EXPECT_EQ(memcmp(&sA.appearance, &beforeA, sizeof beforeA), 0);
    EXPECT_EQ(sA.restartNeeded, 0);
    EXPECT_EQ(sDrops, 1);
    EXPECT_EQ(sItemsB.value[25], 3);
    // The field is back in the machine's own byte order, so the drop has undone the swap.
    EXPECT_EQ(sItemsB.rgb[35].blue, 0x9ABC);
    EXPECT_EQ(memcmp(&sB.appearance, &beforeB, sizeof beforeB), 0);

    // A record of another size is no appearance record.
    CPDD_FLAVOR shortOne{};
    uint8_t bytes[100] = {};
    shortOne.flavor = CP_APBE_FLAVOR;
    shortOne.data = reinterpret_cast<uintptr_t>(bytes);
    shortOne.size = sizeof bytes;
    // 100 bytes is not the 440 of a full record, so the drop answers 0 and the look stays at 3
    // from the drop before.
    EXPECT_EQ(_CP_APBE_EDIT_CO_DROP(&sB, &shortOne, 1, &sItemsB), 0);
    EXPECT_EQ(sItemsB.value[25], 3);
}

}  // namespace
