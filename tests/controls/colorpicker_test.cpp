/*
 * colorpicker_test.cpp -- the colour picker on a real window: its value
 * through the three fields, the clipboard and drag flavours, drops,
 * visibility and enabling passed to the fields, and its pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/colorpicker.h"
#include "controls/controls.h"
#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/input.h"
#include "core/memory.h"
#include "gui/clipboard.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "kinds_fixture.h"
#include "platform/dragmgr.h"

namespace {

// One recorded message. The flavours stay empty except for a drop that carries entries, whose
// bytes are copied here so that a test can read them after the drag is over.
struct Seen {
    int16_t msg, a, index;
    std::vector<std::pair<uint32_t, std::string>> flavours;   // message 36 entries
};
std::vector<Seen> sSeen;

// Records first and then hands the message to the standard handler, so the window behaves as it
// would without the recording. Because the record is made before the handling, a message sent from
// inside that handling stands after its cause in the list.
uint32_t pickerHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    Seen s{msg, a, index, {}};
    // In a drop, a is the number of entries and b the address of the first; with either of them
    // zero there is nothing to read.
    if (msg == CP_WM_DROP && a > 0 && b) {
        const auto *en = reinterpret_cast<const CPDD_FLAVOR *>(b);
        for (int i = 0; i < a; i++)
            s.flavours.emplace_back(en[i].flavor, std::string(reinterpret_cast<const char *>(en[i].data), en[i].size));
    }
    sSeen.push_back(s);
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Value changes reported by the pickers or by the user; the fields report
// their own program-made changes with a = 0 like any field.
std::vector<Seen> reported(void)
{
    // A field's own message with a = 0 is left out, while one from swatch 1 or 5 counts whatever
    // its a is. A picker that told of a program's change would therefore show up in the tests that
    // expect an empty result.
    std::vector<Seen> out;
    for (const Seen &s : sSeen)
        if (s.msg == CP_WM_VALUE && (s.a == 1 || s.index == 1 || s.index == 5)) out.push_back(s);
    return out;
}

std::vector<Seen> seen(int16_t msg)
{
    std::vector<Seen> out;
    for (const Seen &s : sSeen)
        if (s.msg == msg) out.push_back(s);
    return out;
}

bool sameColour(const CP_RGB &a, const CP_RGB &b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Every test starts with a shown window holding pickers a and b and the plain element 9, with an
// empty message list. Element numbers in the tests refer to this layout.
class ColourPickerTest : public KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        gMACOS->dragPresent = 1;
        _CP_DRAG_INIT();
        _CP_CLIP_RESET();
        ap.field = {0xFFFF, 0xFFFF, 0xFFFF};
        sSeen.clear();
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, pickerHook, nullptr, 0, nullptr, 0);
        CP_VIEW_SET_SIZE(w->view, 400, 300, 0);
        // Two pickers (swatches 1 and 5, fields 2-4 and 6-8) and a plain
        // element taking text drops (9).
        for (uint16_t i = 1; i <= 9; i++) {
            // Rectangles run top, left, bottom, right: elements 1-4 form the row at 30, 5-8 the
            // row at 130, and 9 stands alone at 240. Each is 40 wide and 20 high, 60 apart. Index
            // 6 gives 5 % 4 = 1, so it lies at (130, 80) to (150, 120).
            const CP_RECT r{int16_t(i <= 4 ? 30 : i <= 8 ? 130 : 240), int16_t(20 + 60 * ((i - 1) % 4)),
                            int16_t(i <= 4 ? 50 : i <= 8 ? 150 : 260), int16_t(60 + 60 * ((i - 1) % 4))};
            ASSERT_NE(CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i, &r, 0, nullptr, nullptr), nullptr);
        }
        // The swatch index comes first, then the fields for red, green and blue in that order. The
        // elements must exist before this call, since a missing one makes it return null.
        a = N_CP_INIT(nullptr, w, TEST_PSTR("Face"), 1, 2, 3, 4, 0);
        b = N_CP_INIT(nullptr, w, TEST_PSTR("Text"), 5, 6, 7, 8, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, 9, CPDD_FLAVOR_TEXT);
        CP_WIND_ADD_FOCUS(w, 1);   // the picker's fields join the Tab order with it
        CP_WIND_SHOW(w);
        run();
        // Showing the window may already have sent messages; the tests count only what follows.
        sSeen.clear();
    }
    void TearDown() override
    {
        // Waiting tasks get their turn before the drag handlers are emptied and the base fixture
        // is torn down.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        gCP_DRAG_HANDLERS = {};
        PLAT_DRAG_INSTALL(nullptr, nullptr, nullptr, nullptr);
        _CP_CLIP_RESET();
        KindsTest::TearDown();
    }
    // Gives a point in view coordinates, vertical first: index 5 gives (140, 40). The index must
    // name an element of w, as the lookup is not checked for null.
    CP_POINT centre(uint16_t index) const
    {
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
        return {int16_t((e->rect.top + e->rect.bottom) / 2), int16_t((e->rect.left + e->rect.right) / 2)};
    }
    void clickWith(uint16_t index, uint16_t mods)
    {
        const CP_POINT c = centre(index), g = global(w, c.v, c.h);
        PLAT_HL_CLICK(g.v, g.h, 1, mods);
        run();
    }
    // The first move stays on the source: from swatch 1, centred at 40 across, it goes to 50,
    // short of the right edge at 60. Only the second move jumps to the target, where the button is
    // let go.
    void dragTo(uint16_t from, uint16_t to)
    {
        const CP_POINT s = centre(from), t = centre(to);
        const CP_POINT gs = global(w, s.v, s.h), gt = global(w, t.v, t.h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, gs.v, gs.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, gs.v, int16_t(gs.h + 10), 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, gt.v, gt.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, gt.v, gt.h, 1, 0);
        run();
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    }
    CP_RGB colourOf(uint16_t index) const
    {
        // Starts from a colour no test here expects, so a read that fills in nothing cannot pass
        // for a right answer.
        CP_RGB c{1, 1, 1};
        CP_ELEMENT_GETVAL_BY_TYPE(w, index, CP_VT_COLOUR, &c);
        return c;
    }
    CPWIND *w = nullptr;
    N_CP *a = nullptr, *b = nullptr;
};

} // namespace

TEST_F(ColourPickerTest, InitRefusesAMissingWindowOrSwatch)
{
    EXPECT_EQ(N_CP_INIT(nullptr, nullptr, nullptr, 1, 2, 3, 4, 0), nullptr);
    EXPECT_EQ(N_CP_INIT(nullptr, w, nullptr, 40, 2, 3, 4, 0), nullptr);
    EXPECT_EQ(N_CP_INIT(nullptr, w, nullptr, 9, 2, 3, 41, 0), nullptr);   // a field missing
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 9)->type, CP_ELEMENT_T_PLAIN);
    uint16_t fields[3] = {};
    const CP_ELEMENT_KIND_DESC *kind = CP_ELEMENT_KIND_GET(CP_ELEMENT_T_COLORPICKER);
    ASSERT_TRUE(kind && kind->focusFields);
    // The array starts as zeros, so a field index that was not filled in would show in the
    // comparison below.
    ASSERT_EQ(kind->focusFields(CP_ELEMENT_FIND_BY_INDEX(w->elements, 5), fields), 1);
    EXPECT_EQ(std::vector<uint16_t>(fields, fields + 3), (std::vector<uint16_t>{6, 7, 8}));
}

TEST_F(ColourPickerTest, OptionClickCopiesAndCommandClickPastesOnlySixBytes)
{
    CP_RGB red{65535, 0, 0};
    N_CP_SETVAL(a, &red);
    EXPECT_TRUE(reported().empty());   // a program's change is not reported
    clickWith(1, CP_MOD_OPTION);
    uint32_t size = 0;
    void *clip = CP_CLIP_GET(&size, CP_CLIP_RGBC);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(size, 6u);
    // Six bytes are the three 16-bit parts, and they must lie on the clipboard just as they do in
    // CP_RGB, without any conversion. The block is the caller's to dispose of.
    EXPECT_EQ(std::memcmp(clip, &red, 6), 0);
    MEM_DISPOSE_PTR(&clip);
    EXPECT_TRUE(reported().empty());

    clickWith(5, CP_MOD_CMD);
    EXPECT_TRUE(sameColour(colourOf(5), red));
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].index, 5);
    EXPECT_EQ(reported()[0].a, 1);

    // Data of another size is ignored; the change is still reported.
    const uint8_t odd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Empties the clipboard first, so the earlier six-byte colour cannot answer the paste in place
    // of the eight bytes.
    CP_CLIP_CLEAR();
    CP_CLIP_SET(odd, sizeof odd, CP_CLIP_RGBC);
    sSeen.clear();
    clickWith(5, CP_MOD_CMD);
    EXPECT_TRUE(sameColour(colourOf(5), red));
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(ColourPickerTest, DraggingTheSwatchGivesItsColourToAPickerAndItsTextElsewhere)
{
    CP_RGB c{65535, 0, 4660};
    N_CP_SETVAL(a, &c);
    dragTo(1, 5);
    EXPECT_TRUE(sameColour(colourOf(5), c));
    ASSERT_EQ(seen(CP_WM_DROP).size(), 1u);
    EXPECT_EQ(seen(CP_WM_DROP)[0].index, 5);

    // Forgets the first drop, so the single drop expected below can only be the one on element 9.
    sSeen.clear();
    dragTo(1, 9);
    const std::vector<Seen> drops = seen(CP_WM_DROP);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].index, 9);
    std::string text;
    for (const auto &[flavor, data] : drops[0].flavours)
        if (flavor == CPDD_FLAVOR_TEXT) text = data;
    EXPECT_EQ(text, "R=65535,G=0,B=4660");
}

TEST_F(ColourPickerTest, HidingAndDisablingReachTheFields)
{
    // Only the swatch is addressed. Fields 2-4 must follow it, while field 6 of the other picker
    // must not.
    CP_ELEMENT_SETVIS(w, 1, 0);
    for (uint16_t f : {2, 3, 4}) EXPECT_EQ(CP_ELEMENT_GETVIS(w, f), 0) << f;
    EXPECT_EQ(CP_ELEMENT_GETVIS(w, 6), 1);
    CP_ELEMENT_SETVIS(w, 1, 1);
    CP_ELEMENT_SETSTATE(w, 1, 0);
    for (uint16_t f : {2, 3, 4}) {
        EXPECT_EQ(CP_ELEMENT_GETVIS(w, f), 1) << f;
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, f), 0) << f;
    }
    // The fields are frozen: the element layer alone does not move them.
    CP_ELEMENT_SETSTATE(w, 2, 1);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 2), 0);
}

TEST_F(ColourPickerTest, SwatchShowsTheColourInsideItsFrame)
{
    // The screen keeps the upper byte of each part: 0 gives 00, 32768 (0x8000) gives 80 and 65535
    // gives FF, hence 0x0080FF below.
    const CP_RGB c{0, 32768, 65535};
    N_CP_SETVAL(b, &c);
    run();
    const CPELEMENT *s = CP_ELEMENT_FIND_BY_INDEX(w->elements, 5);
    EXPECT_EQ(s->rect.right - s->rect.left, 40);
    const CP_POINT mid = global(w, centre(5).v, centre(5).h);
    EXPECT_EQ(PLAT_HL_PIXEL(mid.v, mid.h) & 0xFFFFFF, 0x0080FFu);
    // The colour fills the element's rectangle up to its very corner; the frame is drawn outside
    // it, so the row just above must look different.
    const CP_POINT corner = global(w, s->rect.top, s->rect.left);
    EXPECT_EQ(PLAT_HL_PIXEL(corner.v, corner.h) & 0xFFFFFF, 0x0080FFu);
    const CP_POINT frame = global(w, int16_t(s->rect.top - 1), int16_t(s->rect.left + 5));
    EXPECT_NE(PLAT_HL_PIXEL(frame.v, frame.h) & 0xFFFFFF, 0x0080FFu);
    const std::string png = TEST_TEMP_DIR("cp-shot") + "/picker.png";
    EXPECT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
}
TEST_F(ColourPickerTest, ColourRoundTripsThroughTheThreeFieldsClampedToSixteenBits)
{
    CP_RGB c{65535, 1234, 0};
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_COLOUR, &c);
    EXPECT_TRUE(sameColour(colourOf(1), c));
    for (auto [index, want] : {std::pair<uint16_t, double>{2, 65535}, {3, 1234}, {4, 0}}) {
        const N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->value, want) << index;
    }
    EXPECT_TRUE(reported().empty());   // setting reports nothing
    // Typing into a field changes the colour at once, clamped by the field.
    const struct {
        const char *typed;
        uint16_t green;
    } cases[] = {{"4321", 4321}, {"70000", 65535}, {"0", 0}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.typed);
        // The keys go to the focused field. Its text is emptied first, or the digits of one case
        // would join those of the case before.
        CP_WIND_SETFOCUS(w, 3);
        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)), TEST_PSTR(""));
        for (const char *p = t.typed; *p; p++) PLAT_HL_KEY(uint8_t(*p), 0, 0);
        run();
        EXPECT_EQ(colourOf(1).green, t.green);
        EXPECT_EQ(colourOf(1).red, 65535);
        const CP_POINT mid = global(w, centre(1).v, centre(1).h);
        // The green byte on the screen must be the upper half of the value: 4321 >> 8 is 16, and
        // 70000, cut to 65535, gives 255.
        EXPECT_EQ((PLAT_HL_PIXEL(mid.v, mid.h) >> 8) & 0xFF, uint32_t(t.green >> 8));
    }
}

namespace {

// Plays the colour dialog: sets its fields (in index order red, green,
// blue) and ends it with OK or Cancel.
CP_RGB sDialogColour;
// Index of the dialog button to press, 1 to confirm and 2 to cancel. Zero means the player is not
// armed and leaves any dialog alone.
int32_t sDialogButton;
int32_t sDialogsSeen;

// Called as a core hook, it acts once for each arming, on the first call that finds a dialog open.
// It counts the dialog even when the wanted button is not there.
void colourDialogUser(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || sDialogButton == 0) return;
    sDialogsSeen++;
    const uint16_t values[3] = {sDialogColour.red, sDialogColour.green, sDialogColour.blue};
    int i = 0;
    // Elements that are not number fields give null and are passed over, so the first three number
    // fields found take red, green and blue.
    for (uint16_t index = 1; index < 40 && i < 3; index++)
        if (N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, index))) N_TN_SETVAL(f, values[i++]);
    CPELEMENT *b = CP_ELEMENT_FIND_BY_INDEX(d->elements, uint16_t(sDialogButton));
    // Disarmed before the click, so that a further call while the dialog is closing neither counts
    // nor clicks again.
    sDialogButton = 0;
    if (!b) return;
    const CP_POINT l{int16_t((b->rect.top + b->rect.bottom) / 2), int16_t((b->rect.left + b->rect.right) / 2)};
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->view, &l, &g);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
}

} // namespace

TEST_F(ColourPickerTest, PlainClickEditsTheColourInTheColourDialog)
{
    ASSERT_NE(CP_CORE_HOOK_REGISTER(colourDialogUser, 0, 1 | 2 | 0x10, nullptr), 0u);
    const CP_RGB start{100, 200, 300}, picked{65535, 32768, 1};
    N_CP_SETVAL(a, &start);
    // The order matters: cancelling must come first, while the swatch still holds the start
    // colour, because confirming leaves the picked one behind.
    const struct {
        const char *what;
        int32_t button;
        CP_RGB after;
        size_t reports;
    } cases[] = {{"cancelled: nothing changes", 2, start, 0}, {"confirmed: set and reported", 1, picked, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sSeen.clear();
        sDialogColour = picked;
        sDialogButton = c.button;
        sDialogsSeen = 0;
        clickWith(1, 0);
        // Without this count the cancelled case would also pass if no dialog had opened at all.
        EXPECT_EQ(sDialogsSeen, 1);
        EXPECT_TRUE(sameColour(colourOf(1), c.after));
        ASSERT_EQ(reported().size(), c.reports);
        if (c.reports) {
            EXPECT_EQ(reported()[0].index, 1);
        }
    }
}
