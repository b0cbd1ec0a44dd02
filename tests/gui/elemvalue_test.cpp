// Element values, states and properties on a headless window whose kinds
// record what they are told.
#include "gui/elemvalue.h"

#include <cmath>
#include <cstring>

#include "wind_fixture.h"

namespace {

// Gives each test a shown window and an empty message log, so whatever values() returns was caused
// by the test's own calls.
struct ValueTest : WindTest {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        WindTest::SetUp();
        w = plainWindow();
        ASSERT_NE(w, nullptr);
        CP_WIND_SHOW(w);
        // Must come last in the setup: anything logged while the window is created and shown would
        // otherwise mix with the reports a test counts.
        gWindMsgs.clear();
    }
    // Rectangles run top, left, bottom, right, so the default is 20 high and 80 wide at (10, 10).
    // Tests with several elements pass 40 and 70 as top, which leaves gaps between 10-30, 40-60
    // and 70-90.
    CPELEMENT *add(uint16_t type, uint16_t index, int16_t top = 10)
    {
        const CP_RECT r{top, 10, int16_t(top + 20), 90};
        return CP_ELEMENT_ADD(w, type, index, &r, 0, nullptr, nullptr);
    }
    // (a, index, b-as-value) of every message 35 so far.
    std::vector<std::tuple<int16_t, int16_t, int32_t>> values() const
    {
        std::vector<std::tuple<int16_t, int16_t, int32_t>> out;
        // The value is read from the element when values() runs, not when the message was sent.
        // Two reports about one element therefore both show its final value; a message without an
        // element gives -1.
        for (const WindMsg &m : gWindMsgs)
            if (m.msg == CP_WM_VALUE) out.emplace_back(m.a, m.index, m.e ? m.e->value : -1);
        return out;
    }
};

// A kind that records typed values and answers property asks.
struct Typed {
    // For typed values, type holds the value type; for property messages it holds the property id,
    // and word stays 0.
    int16_t msg, type;
    uint32_t word;
};
std::vector<Typed> gTyped;
// What typedKind returns for property messages: 0 lets the library call succeed, 1 makes it report
// failure. It is a global that SetUp does not reset, so a test that depends on it sets it first.
uint32_t gPropAnswer;

uint32_t typedKind(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hd)
{
    if (msg == CP_EM_SETVALUE || msg == CP_EM_GETVALUE) {
        // Four bytes are read whatever the value type is, so callers must pass a buffer of at
        // least that size. On a get, the word is what the caller's buffer held beforehand.
        gTyped.push_back({msg, a, data ? *static_cast<uint32_t *>(data) : 0});
        return 1;   // the kind keeps typed values itself
    }
    if (msg == CP_EM_SETPROP || msg == CP_EM_GETPROP) {
        gTyped.push_back({msg, a, 0});
        return gPropAnswer;
    }
    return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hd);
}

TEST_F(ValueTest, RadioGroupSwitchesWithTwoReports)
{
    CPELEMENT *r2 = add(CP_ELEMENT_T_RADIO, 2), *r3 = add(CP_ELEMENT_T_RADIO, 3, 40);
    CPELEMENT *other = add(CP_ELEMENT_T_RADIO, 4, 70);
    CP_ELEMENT_SETGROUP(w, 2, 1);
    CP_ELEMENT_SETGROUP(w, 3, 1);
    CP_ELEMENT_SETGROUP(w, 4, 2);
    // The starting values are written straight into the fields, so no report is logged before the
    // call under test.
    r3->value = 1;
    other->value = 1;
    CP_ELEMENT_SETVAL(w, 2, 1);
    EXPECT_EQ(r2->value, 1);
    EXPECT_EQ(r3->value, 0);
    EXPECT_EQ(other->value, 1) << "another group is left alone";
    using V = std::tuple<int16_t, int16_t, int32_t>;
    // The button switched on reports first, then the one it displaced; both carry a = 0.
    EXPECT_EQ(values(), (std::vector<V>{{0, 2, 1}, {0, 3, 0}}));

    gWindMsgs.clear();
    CP_ELEMENT_SETVAL(w, 2, 0);   // only another button switches it off
    EXPECT_EQ(r2->value, 1);
    EXPECT_TRUE(values().empty());
}

TEST_F(ValueTest, GroupGoesOffEvenWhenTheKindRefuses)
{
    CPELEMENT *a = add(CP_ELEMENT_T_CHECK, 2), *b = add(CP_ELEMENT_T_CHECK, 3, 40);
    a->group = b->group = 5;
    b->value = 1;
    gElemAnswers[CP_EM_SETVALUE] = 1;                 // every kind refuses
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_CHECK, &kTestCheckKind);
    a->hook = testButtonKind;
    CP_ELEMENT_SETVAL(w, 2, 1);
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(b->value, 0);
    // Only the button that was switched off reports. The refused change to element 2 leaves its
    // value at 0 and sends nothing, unlike the two reports of a successful switch.
    ASSERT_EQ(values().size(), 1u);
    EXPECT_EQ(std::get<1>(values()[0]), 3);
}

TEST_F(ValueTest, SetValTruncatesAndFlipReportsTwice)
{
    CPELEMENT *c = add(CP_ELEMENT_T_CHECK, 2);
    // 65537 is 0x10001; only the low 16 bits are kept, which leaves 1.
    CP_ELEMENT_SETVAL(w, 2, 65537);
    EXPECT_EQ(c->value, 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 2), 1);
    c->value = 0;
    gWindMsgs.clear();
    EXPECT_EQ(CP_ELEMENT_FLIP(w, 2), 1);
    using V = std::tuple<int16_t, int16_t, int32_t>;
    // The flip from 0 to 1 is reported once with a = 0 and again with a = 1. Both entries show 1
    // because the value is read afterwards.
    EXPECT_EQ(values(), (std::vector<V>{{0, 2, 1}, {1, 2, 1}}));
    // Index 0: the element itself, reports to its own window.
    gWindMsgs.clear();
    // The element pointer stands in for the window when the index is 0. The value was 1, so this
    // flip returns 0.
    EXPECT_EQ(CP_ELEMENT_FLIP(reinterpret_cast<CPWIND *>(c), 0), 0);
    EXPECT_EQ(values().size(), 2u);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 99), 0);
}

TEST_F(ValueTest, FrozenIgnoresChangesButAnswersReads)
{
    CPELEMENT *e = add(CP_ELEMENT_T_LABEL, 2);
    e->hook = typedKind;
    e->value = 3;
    e->flags |= CP_ELEMENT_F_FROZEN;
    const CP_RECT before = e->rect;
    const CP_RECT elsewhere{50, 50, 60, 60};
    gTyped.clear();
    CP_ELEMENT_SETVAL(w, 2, 7);
    CP_ELEMENT_SETSTATE(w, 2, 0);
    CP_ELEMENT_SETVIS(w, 2, 0);
    CP_ELEMENT_SETPOS_EXTENDED(w, 2, &elsewhere, 1);
    // Returns 1 although the element is frozen; the title check below shows that nothing was
    // stored, so the result alone does not prove a change.
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY(w, 2, 20, const_cast<void *>(static_cast<const void *>(TEST_PSTR("new")))), 1);
    uint32_t word = 9;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 2, CP_VT_U32, &word);
    EXPECT_EQ(e->value, 3);
    EXPECT_TRUE(e->flags & CP_ELEMENT_F_ENABLED);
    EXPECT_TRUE(e->flags & CP_ELEMENT_F_VISIBLE);
    EXPECT_EQ(e->rect.top, before.top);
    EXPECT_EQ(e->title[0], 0);
    EXPECT_TRUE(gTyped.empty());
    // Reading still reaches the hook, and it is the only call here that does: the record was empty
    // just before and holds exactly one entry after.
    CP_ELEMENT_GETVAL_BY_TYPE(w, 2, CP_VT_U32, &word);
    ASSERT_EQ(gTyped.size(), 1u);
    EXPECT_EQ(gTyped[0].msg, CP_EM_GETVALUE);
    EXPECT_EQ(gTyped[0].type, int16_t(CP_VT_U32));
}

TEST_F(ValueTest, SetBarSendsMaximumThenValue)
{
    CPELEMENT *e = add(CP_ELEMENT_T_PROGRESS, 2);
    e->hook = typedKind;
    // v and m go into the call, wv and wm are the words the hook must see. 3000000000 is above the
    // signed 32-bit limit of 2147483647 and must still arrive whole; a NaN value is expected as
    // 0x80000000.
    struct Case { double v, m; uint32_t wv, wm; };
    const Case cases[] = {
        {30.0, 120.0, 30, 120},
        {3000000000.0, 4000000000.0, 3000000000u, 4000000000u},
        {std::nan(""), 1.0, 0x80000000u, 1},
    };
    for (const Case &c : cases) {
        gTyped.clear();
        CP_ELEMENT_SETBAR(w, 2, c.v, c.m);
        ASSERT_EQ(gTyped.size(), 2u);
        EXPECT_EQ(gTyped[0].type, int16_t(CP_VT_MAX));
        EXPECT_EQ(gTyped[0].word, c.wm);
        EXPECT_EQ(gTyped[1].type, int16_t(CP_VT_U32));
        EXPECT_EQ(gTyped[1].word, c.wv);
    }
    gTyped.clear();
    // The form with an element pointer and index 0, which works for CP_ELEMENT_FLIP, must not
    // reach the hook here.
    CP_ELEMENT_SETVAL_BY_TYPE(reinterpret_cast<CPWIND *>(e), 0, CP_VT_U32, &gPropAnswer);
    EXPECT_TRUE(gTyped.empty()) << "typed values need an index";
}

TEST_F(ValueTest, DisablingTheFocusedFieldClearsFocusFirst)
{
    CPELEMENT *e = add(CP_ELEMENT_T_TEXT, 2);
    // Focus is set through the flags, so the focus-out message seen later can only come from
    // disabling the element.
    e->flags |= CP_ELEMENT_F_FOCUS | CP_ELEMENT_F_TABLIST;
    e->hook = [](CPELEMENT *el, int16_t msg, int16_t a, void *d, void *hd) -> uint32_t {
        gElemMsgs.emplace_back(el->index, msg);
        return _CP_ELEMENT_DUMMY_HOOK(el, msg, a, d, hd);
    };
    gElemMsgs.clear();
    CP_ELEMENT_SETSTATE(w, 2, 0);
    EXPECT_FALSE(CP_ELEMENT_GETSTATE(w, 2));
    EXPECT_FALSE(e->flags & CP_ELEMENT_F_FOCUS);
    std::vector<int16_t> seen;
    // Other messages may arrive in between; only the relative order of these three matters, so the
    // rest are filtered out.
    for (auto &[i, m] : gElemMsgs)
        if (m == CP_EM_FOCUSOUT || m == CP_EM_ENABLED || m == CP_EM_DRAW) seen.push_back(m);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], CP_EM_FOCUSOUT);
    EXPECT_EQ(seen[1], CP_EM_ENABLED);
    EXPECT_EQ(seen[2], CP_EM_DRAW);
}

TEST_F(ValueTest, VisibilityAndPosition)
{
    CPELEMENT *e = add(CP_ELEMENT_T_LABEL, 2);
    e->hook = [](CPELEMENT *el, int16_t msg, int16_t a, void *d, void *hd) -> uint32_t {
        // Packs message and argument into one number, so CP_EM_RECT with a = 1 is logged as
        // CP_EM_RECT * 10 + 1. This stays unambiguous while a is between 0 and 9.
        gElemMsgs.emplace_back(el->index, int16_t(msg * 10 + a));
        return _CP_ELEMENT_DUMMY_HOOK(el, msg, a, d, hd);
    };
    gElemMsgs.clear();
    CP_ELEMENT_SETVIS(w, 2, 2);   // bit 0 clear: hide
    EXPECT_EQ(CP_ELEMENT_GETVIS(w, 2), 0);
    EXPECT_EQ(gElemMsgs.front().second, CP_EM_VISIBLE * 10);
    CP_ELEMENT_SETVIS(w, 2, 1);
    EXPECT_EQ(CP_ELEMENT_GETVIS(w, 2), 1);
    // A suspended window makes its elements read as invisible even though this one was just shown.
    // The flag is taken off again before the position checks, which expect drawing.
    w->flags |= CP_WIND_F_SUSPENDED;
    EXPECT_EQ(CP_ELEMENT_GETVIS(w, 2), 0);
    w->flags &= ~CP_WIND_F_SUSPENDED;

    const CP_RECT r{40, 50, 60, 150};
    gElemMsgs.clear();
    CP_ELEMENT_SETPOS_EXTENDED(w, 2, &r, 1);
    CP_RECT got{};
    ASSERT_EQ(CP_ELEMENT_GETPOS(w, 2, &got), 1);
    EXPECT_EQ(got.bottom, 60);
    // The frame lies 2 outside the rectangle on the sides checked: 40 - 2 = 38 at the top and 150
    // + 2 = 152 at the right.
    EXPECT_EQ(e->frameRect.top, 38);
    EXPECT_EQ(e->frameRect.right, 152);
    // Erased, told with a = 1, drawn again.
    const std::vector<std::pair<uint16_t, int16_t>> redraw = {
        {2, CP_EM_ERASE * 10}, {2, CP_EM_RECT * 10 + 1}, {2, CP_EM_DRAW * 10}};
    ASSERT_GE(gElemMsgs.size(), 3u);
    const std::vector<std::pair<uint16_t, int16_t>> first3(gElemMsgs.begin(), gElemMsgs.begin() + 3);
    EXPECT_EQ(first3, redraw);
    gElemMsgs.clear();
    // With no rectangle and a last argument of 0, the hook is told once with a = 0, and nothing is
    // erased or drawn.
    CP_ELEMENT_SETPOS_EXTENDED(w, 2, nullptr, 0);
    const std::vector<std::pair<uint16_t, int16_t>> quiet = {{2, CP_EM_RECT * 10}};
    EXPECT_EQ(gElemMsgs, quiet);
    EXPECT_EQ(CP_ELEMENT_GETPOS(w, 9, &got), 0);
}

TEST_F(ValueTest, PropertiesLibraryAndHook)
{
    CPELEMENT *e = add(CP_ELEMENT_T_LABEL, 2);
    e->hook = typedKind;
    gTyped.clear();
    gPropAnswer = 0;

    // Library ids answer without asking the kind.
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY(w, 2, 20, const_cast<void *>(static_cast<const void *>(TEST_PSTR("Title")))), 1);
    // Titles are length-prefixed: byte 0 is the count and the text starts at byte 1, so 256 bytes
    // hold the longest possible one.
    uint8_t title[256] = {0};
    EXPECT_EQ(CP_ELEMENT_GET_PROPERTY(w, 2, 20, title), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(title + 1), title[0]), "Title");
    EXPECT_TRUE(gTyped.empty());

    // "Then the hook": the result follows its answer.
    EXPECT_EQ(CP_ELEMENT_SETVARIANT(w, 2, 1), 1);
    EXPECT_EQ((e->flags & CP_ELEMENT_F_KINDFIELD) >> 22, 1u) << "labels of variant 1 get field 1";
    // From here on the hook objects to every property message, so a result of 0 below does not
    // mean the value was left unstored.
    gPropAnswer = 1;
    EXPECT_EQ(CP_ELEMENT_SETGROUP(w, 2, 7), 0);
    EXPECT_EQ(e->group, 7) << "stored even when the hook objects";
    uint16_t word = 0;
    EXPECT_EQ(CP_ELEMENT_GET_PROPERTY(w, 2, 19, &word), 1);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(CP_ELEMENT_GET_PROPERTY(w, 2, 30, &word), 0) << "a kind's id: the hook said no";
    ASSERT_FALSE(gTyped.empty());
    EXPECT_EQ(gTyped.back().msg, CP_EM_GETPROP);
    EXPECT_EQ(gTyped.back().type, 30);

    // By value: sizes by id; unlisted ids do nothing.
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY_BY_VAL(w, 2, 20, 5), 0);
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY_BY_VAL(w, 2, 49, 5), 0);
    // 0x107 ends in the bits 11, and the field then reads 3. The call returns 0 even though the
    // field changed.
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY_BY_VAL(w, 2, 15, 0x107), 0);
    EXPECT_EQ((e->flags & CP_ELEMENT_F_KINDFIELD) >> 22, 3u);
    // The sense is inverted: passing 0 turns the no-click flag on.
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY_BY_VAL(w, 2, 16, 0), 0);
    EXPECT_TRUE(e->flags & CP_ELEMENT_F_NOCLICK);
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY_BY_VAL(w, 9, 17, 1), 0);

    // Raised look: the pointer itself decides.
    uint8_t zero = 0;
    // The byte pointed to is 0 and the look is still raised, since only null against non-null
    // counts.
    CP_ELEMENT_SET_PROPERTY(w, 2, 39, &zero);
    EXPECT_TRUE(e->flags & CP_ELEMENT_F_RAISED);
    CP_ELEMENT_SET_PROPERTY(w, 2, 39, nullptr);
    EXPECT_FALSE(e->flags & CP_ELEMENT_F_RAISED);

    // Tooltip: 63 characters at most.
    uint8_t longText[101] = {100};
    std::memset(longText + 1, 'x', 100);
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY(w, 2, 28, longText), 1);
    EXPECT_EQ(e->tooltip[0], 63);
    EXPECT_EQ(CP_ELEMENT_SET_PROPERTY(w, 9, 28, longText), 0);
}

}   // namespace
