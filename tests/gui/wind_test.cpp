/*
 * wind_test.cpp -- windows made from the demonstration dialog and without
 * resources, their kill order, properties and queries; elements: free
 * indexes, reuse, refused creation, containers and the two finders.
 */
#include "gui/wind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/elemvalue.h"
#include "support/iconv.h"
#include "wind_fixture.h"

namespace {

std::string title(const CPELEMENT *e) { return std::string(reinterpret_cast<const char *>(e->title + 1), e->title[0]); }

TEST_F(WindTest, ItemListGivesElementsOneToN)
{
    // Demonstration dialog: OK, Cancel (both untitled), check box, radio
    // button, label, user area, a disabled button.
    CPWIND *w = CP_WIND_NEW_EXT(2100, CP_VIEW_K_DIALOG | CP_VIEW_K_CLOSE, recordingHook, nullptr, 0, nullptr, 7);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ditlID, 2100);
    EXPECT_EQ(w->view->ownerTag, CP_FOURCC("WIND"));
    EXPECT_EQ(msgsOf(w), std::vector<int16_t>({CP_WM_INIT}));
    EXPECT_EQ(w->flags & (CP_WIND_F_LIVE | CP_WIND_F_NOTSHOWN), CP_WIND_F_LIVE | CP_WIND_F_NOTSHOWN);
    // Newest first: item 7 heads the list, item 1 ends it.
    std::vector<uint16_t> order, types;
    for (CPELEMENT *e = w->elements; e; e = e->next) order.push_back(e->index), types.push_back(e->type);
    EXPECT_EQ(order, std::vector<uint16_t>({7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(types, std::vector<uint16_t>({1, 5, 8, 3, 2, 1, 1}));
    CPELEMENT *ok = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1), *cancel = CP_ELEMENT_FIND_BY_INDEX(w->elements, 2);
    EXPECT_EQ(title(ok), "OK");
    EXPECT_EQ(title(cancel), "Cancel");
    EXPECT_EQ(CP_ELEMENT_FIND_DEFAULT(w->elements), ok);
    EXPECT_EQ(CP_ELEMENT_FIND_CANCEL(w->elements), cancel);
    EXPECT_FALSE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 7)->flags & CP_ELEMENT_F_ENABLED);
    EXPECT_TRUE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)->flags & CP_ELEMENT_F_ENABLED);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 3)->link, 0);   // cleared once made
    // The standard buttons fit the wider title: both as wide, 15 apart,
    // the default keeping its right edge.
    EXPECT_EQ(ok->rect.right, 300);
    EXPECT_EQ(ok->rect.right - ok->rect.left, cancel->rect.right - cancel->rect.left);
    EXPECT_EQ(ok->rect.left - cancel->rect.right, 15);
    EXPECT_EQ(ok->frameRect.left, ok->rect.left - 2);

    // The same items in a document window keep no standard titles.
    CPWIND *doc = CP_WIND_NEW_EXT(2100, CP_VIEW_K_DOCUMENT, recordingHook, nullptr, 0, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(doc->elements, 1)->title[0], 0);
    EXPECT_EQ(CP_ELEMENT_FIND_DEFAULT(doc->elements), nullptr);

    // Appending the list again from index 10 numbers on from there.
    EXPECT_EQ(CP_WIND_APPEND_DITL_EXTENDED(doc, nullptr, 2100, 10), 7);
    EXPECT_NE(CP_ELEMENT_FIND_BY_INDEX(doc->elements, 16), nullptr);
    EXPECT_EQ(CP_WIND_APPEND_DITL_EXTENDED(doc, nullptr, 0, 0), 0);
    CP_WIND_REMOVE_DITL_EXTENDED(doc, 10, 16, 0);
    EXPECT_EQ(MEM_LLD_COUNT(doc->elements), 8u);   // 1..7 and 16
}

TEST_F(WindTest, WithoutResourcesInlineDataAndKillOrder)
{
    void *inlineBlock = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(0, 0, recordingHook, nullptr, 64, &inlineBlock, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->elements, nullptr);
    ASSERT_NE(inlineBlock, nullptr);
    EXPECT_EQ(gLastUserData, inlineBlock);   // the hook's last argument
    const uint8_t zeros[64] = {};
    EXPECT_EQ(std::memcmp(inlineBlock, zeros, 64), 0);
    CPELEMENT *e = CP_ELEMENT_ADD(w, 5, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    gWindMsgs.clear();
    CP_WIND_KILL(w);
    EXPECT_EQ(msgsOf(w), std::vector<int16_t>({CP_WM_KILLBEGIN, CP_WM_KILLED}));
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    EXPECT_EQ(gVIEWLIST, nullptr);
    CP_WIND_KILL(w);   // not in the list: nothing
    EXPECT_EQ(gWindMsgs.size(), 2u);
    EXPECT_EQ(CP_WIND_NEW_EXT(0, 0, nullptr, nullptr, 0, nullptr, 0), nullptr);
}

TEST_F(WindTest, RefusedInitKillsAtOnce)
{
    gWindAnswers[CP_WM_INIT] = 1;
    EXPECT_EQ(CP_WIND_NEW_EXT(2100, CP_VIEW_K_DIALOG, recordingHook, nullptr, 0, nullptr, 0), nullptr);
    ASSERT_FALSE(gWindMsgs.empty());
    EXPECT_EQ(msgsOf(gWindMsgs[0].w), std::vector<int16_t>({CP_WM_INIT, CP_WM_KILLBEGIN, CP_WM_KILLED}));
    EXPECT_EQ(gWINDLIST, nullptr);
    EXPECT_EQ(gVIEWLIST, nullptr);
    // Every element was killed before message 19.
    int kills = 0;
    for (auto &[index, msg] : gElemMsgs) kills += msg == CP_EM_KILL;
    EXPECT_EQ(kills, 3);   // the three push buttons have the recording kind
}

TEST_F(WindTest, KillCheckPropertiesAndQueries)
{
    CPWIND *a = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, 3300);
    CPWIND *b = plainWindow(CP_VIEW_K_DOCUMENT, 3301);
    CP_WIND_SHOW(a);
    CP_WIND_SHOW(b);
    EXPECT_EQ(CP_WIND_GET_TOP_WINDOW(), b);
    EXPECT_EQ(CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(0, 0, CP_VIEW_K_CLOSE), a);   // the front one has no close box
    EXPECT_EQ(CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(3300, 0, 0), a);
    EXPECT_EQ(CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(3300, 0, CP_VIEW_K_DOCUMENT), nullptr);   // kind must be exact

    // A veto beeps once and keeps the window.
    gWindAnswers[CP_WM_MAYCLOSE] = 1;
    const int32_t beeps = PLAT_HL_BEEPS();
    EXPECT_EQ(CP_WIND_KILL_CHECK(a), 0);
    CP_WIND_HIT_CLOSEBOX(a);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 2);
    EXPECT_EQ(CP_WIND_KILL_CHECK(nullptr), 1);
    gWindAnswers.clear();

    EXPECT_EQ(CP_WIND_SET_PROPERTY(a, 15, 1, nullptr), 0);
    EXPECT_EQ(CP_WIND_SET_PROPERTY(nullptr, 0, 1, nullptr), 0);
    uint8_t flag = 1, got = 0;
    EXPECT_EQ(CP_WIND_SET_PROPERTY(a, CP_WIND_P_MODIFIED, 0, &flag), 1);
    EXPECT_EQ(CP_WIND_GET_PROPERTY(a, CP_WIND_P_MODIFIED, &got), 1);
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(a->flags & CP_WIND_F_MODIFIED);
    uint32_t cls = 0;
    CP_WIND_SET_PROPERTY(a, CP_WIND_P_CLASS, 42, nullptr);
    CP_WIND_GET_PROPERTY(a, CP_WIND_P_CLASS, &cls);
    EXPECT_EQ(cls, 42u);
    uint32_t width = 0;
    CP_WIND_GET_PROPERTY(a, CP_WIND_P_WIDTH, &width);
    EXPECT_EQ(width, 100u);   // the default rectangle
    // The cleanup hook is called at once; a null one only clears it.
    static int calls;
    calls = 0;
    auto cleanup = [](CPWIND *, uint16_t *w, uint16_t *h) -> uint32_t {
        calls++;
        *w = 150, *h = 80;
        return 1;
    };
    CP_WIND_SET_PROPERTY(a, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(+cleanup));
    EXPECT_EQ(calls, 1);
    CP_WIND_GET_PROPERTY(a, CP_WIND_P_WIDTH, &width);
    EXPECT_EQ(width, 150u);
    CP_WIND_SET_PROPERTY(a, CP_WIND_P_CLEANUP, 0, nullptr);
    EXPECT_EQ(a->cleanup, nullptr);
    EXPECT_EQ(calls, 1);

    // Hit: flashed and reported with the element's centre.
    CPELEMENT *e = CP_ELEMENT_ADD(a, 1, 0, nullptr, 0, nullptr, nullptr);
    const CP_RECT r{10, 10, 21, 31};
    e->rect = r;
    gWindMsgs.clear();
    CP_WIND_HIT_ELEMENT(a, e->index);
    ASSERT_EQ(msgsOf(a), std::vector<int16_t>({CP_WM_HIT}));
    e->flags &= ~CP_ELEMENT_F_ENABLED;
    CP_WIND_HIT_ELEMENT(a, e->index);
    EXPECT_EQ(msgsOf(a).size(), 1u);
}

TEST_F(WindTest, FreeIndexesAndReuse)
{
    CPWIND *w = plainWindow();
    for (uint32_t i : {1u, 2u, 4u}) CP_ELEMENT_ADD(w, 5, i, nullptr, 0, nullptr, nullptr);
    CPELEMENT *three = CP_ELEMENT_ADD(w, 0, 0, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->index, 3);
    EXPECT_EQ(three->type, CP_ELEMENT_T_PLAIN);
    EXPECT_EQ(CP_ELEMENT_ADD(w, 5, 0, nullptr, 0, nullptr, nullptr)->index, 5);

    // Unused, an element keeps its index and title; adding that index
    // again reuses the same record.
    const uint8_t t[] = {4, 'P', 'l', 'a', 'y'};
    CPELEMENT *b = CP_ELEMENT_ADD(w, 1, 2, nullptr, 0, t, nullptr);
    ASSERT_EQ(b->hook, testButtonKind);
    CP_ELEMENT_UNUSE(b);
    EXPECT_EQ(b->type, CP_ELEMENT_T_PLAIN);
    EXPECT_EQ(b->hook, _CP_ELEMENT_DUMMY_HOOK);
    EXPECT_EQ(title(b), "Play");
    EXPECT_EQ(CP_ELEMENT_ADD(w, 1, 2, nullptr, 0, nullptr, nullptr), b);
    EXPECT_EQ(MEM_LLD_COUNT(w->elements), 5u);

    // Added over a live element, the old kind releases what it holds
    // first: its kill comes once and what it left with the element goes
    // (the sanitizer build finds a leak).
    b->kindData = MEM_NEW_PTR(32, MEM_F_ALLOC);
    gElemMsgs.clear();
    EXPECT_EQ(CP_ELEMENT_ADD(w, 1, 2, nullptr, 0, nullptr, nullptr), b);
    EXPECT_EQ(std::count(gElemMsgs.begin(), gElemMsgs.end(), std::pair<uint16_t, int16_t>(2, CP_EM_KILL)), 1);
    EXPECT_EQ(b->kindData, nullptr);

    // Refused creation leaves nothing behind; unknown codes keep their
    // code with the default hook.
    gElemAnswers[CP_EM_CREATE] = 1;
    EXPECT_EQ(CP_ELEMENT_ADD(w, 1, 9, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 9), nullptr);
    gElemAnswers.clear();
    CPELEMENT *odd = CP_ELEMENT_ADD(w, 77, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(odd->type, 77);
    EXPECT_EQ(odd->hook, _CP_ELEMENT_DUMMY_HOOK);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_ICON, &kTestCheckKind);   // a registered kind keeps the cursor
    CPELEMENT *icon = CP_ELEMENT_ADD(w, 100, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(icon->type, CP_ELEMENT_T_ICON);
    EXPECT_EQ(icon->cursor, 1);
}

// A kind answering messages by field: those messages reach the fields,
// every other one the kind's hook; a hit runs the kind's own handling.
namespace {
std::vector<std::string> gKindCalls;
const CP_ELEMENT_KIND_DESC kFieldKind = {
    .hook = testButtonKind,
    .draw = [](CPELEMENT *, int16_t) { gKindCalls.push_back("draw"); },
    .kill = [](CPELEMENT *) { gKindCalls.push_back("kill"); },
    .idle = [](CPELEMENT *) { gKindCalls.push_back("idle"); },
    .setValue = [](CPELEMENT *, int16_t, const void *) -> uint32_t {
        gKindCalls.push_back("set");
        return 1;
    },
    .getValue = [](CPELEMENT *, int16_t, void *) -> uint32_t {
        gKindCalls.push_back("get");
        return 0;
    },
    .layout = [](CPELEMENT *, int16_t) { gKindCalls.push_back("layout"); },
    .hit = [](CPELEMENT *, uint16_t index) { gKindCalls.push_back("hit " + std::to_string(index)); },
};
}   // namespace

TEST_F(WindTest, KindDescriptorFieldsTakeTheirMessages)
{
    constexpr uint16_t kKind = 77;
    CP_ELEMENT_KIND_REGISTER(kKind, &kFieldKind);
    gKindCalls.clear();
    CPWIND *w = plainWindow();
    CP_WIND_SHOW(w);
    const CP_RECT r{10, 10, 30, 60};
    CPELEMENT *e = CP_ELEMENT_ADD(w, kKind, 4, &r, 0, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hook, _CP_ELEMENT_KIND_HOOK);
    uint32_t v = 3;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 4, CP_VT_U32, &v);
    CP_ELEMENT_GETVAL_BY_TYPE(w, 4, CP_VT_U32, &v);
    _CP_ELEMENT_DRAW_ONE(e);
    _CP_WIND_IDLE_ALL();
    CP_WIND_HIT_ELEMENT(w, 4);
    CP_ELEMENT_KILL(w, e);
    EXPECT_EQ(gKindCalls,
              (std::vector<std::string>{"layout", "set", "get", "draw", "idle", "hit 4", "kill"}));
    // The hook had the creation; none of the field messages.
    std::vector<int16_t> hookMsgs;
    for (const auto &[index, msg] : gElemMsgs)
        if (index == 4) hookMsgs.push_back(msg);
    EXPECT_EQ(std::count(hookMsgs.begin(), hookMsgs.end(), CP_EM_CREATE), 1);
    for (int16_t m : {CP_EM_DRAW, CP_EM_KILL, CP_EM_IDLE, CP_EM_SETVALUE, CP_EM_GETVALUE, CP_EM_RECT})
        EXPECT_EQ(std::count(hookMsgs.begin(), hookMsgs.end(), m), 0) << m;
}

TEST_F(WindTest, ContainerSeesMessagesFirst)
{
    CPWIND *w = plainWindow();
    CPELEMENT *box = CP_ELEMENT_ADD(w, 5, 1, nullptr, 0, nullptr, nullptr);
    CPELEMENT *b = CP_ELEMENT_ADD(w, 1, 2, nullptr, 0, nullptr, nullptr);
    static uint32_t take;
    box->hook = [](CPELEMENT *, int16_t msg, int16_t, void *data, void *) -> uint32_t {
        auto *rec = static_cast<CP_ELEMENT_DISPATCH_REC *>(data);
        if (msg != CP_EM_CONTAINER) return 0;
        rec->result = 77;
        if (!take) rec->msg = CP_EM_IDLE;   // changes what the element sees
        return take;
    };
    b->container = box;
    take = 1;
    gElemMsgs.clear();
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(b, CP_EM_CURSOR, 0, nullptr, 0), 77u);
    EXPECT_TRUE(gElemMsgs.empty());
    take = 0;
    CP_ELEMENT_DISPATCH_MESSAGE(b, CP_EM_CURSOR, 0, nullptr, 0);
    ASSERT_EQ(gElemMsgs.size(), 1u);
    EXPECT_EQ(gElemMsgs[0].second, CP_EM_IDLE);
}

// Which element the two finders give at a point, by how the elements lie.
TEST_F(WindTest, FindByPointAndByClick)
{
    struct Case {
        const char *what;
        uint16_t olderType, newerType;
        uint32_t olderFlip, newerFlip;   // flags toggled
        int point, click;              // 1 older, 2 newer, 0 none
    };
    const Case cases[] = {
        {"user area under a button", 5, 1, 0, 0, 2, 2},
        {"button under a user area", 1, 5, 0, 0, 1, 1},
        {"two user areas", 5, 5, 0, 0, 2, 1},
        {"two buttons", 1, 1, 0, 0, 1, 2},
        {"newer not clickable", 5, 1, 0, CP_ELEMENT_F_NOCLICK, 2, 1},
        {"older hidden", 1, 5, CP_ELEMENT_F_VISIBLE, 0, 2, 2},
        {"both hidden", 1, 1, CP_ELEMENT_F_VISIBLE, CP_ELEMENT_F_VISIBLE, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = plainWindow();
        const CP_RECT r1{10, 10, 50, 50}, r2{30, 30, 70, 70};
        CPELEMENT *older = CP_ELEMENT_ADD(w, c.olderType, 1, &r1, 0, nullptr, nullptr);
        CPELEMENT *newer = CP_ELEMENT_ADD(w, c.newerType, 2, &r2, 0, nullptr, nullptr);
        older->flags ^= c.olderFlip;
        newer->flags ^= c.newerFlip;
        CPELEMENT *want[3] = {nullptr, older, newer};
        EXPECT_EQ(CP_ELEMENT_FIND_BY_POINT(w->elements, CP_POINT{40, 40}), want[c.point]);
        EXPECT_EQ(CP_ELEMENT_FIND_BY_CLICK(w->elements, CP_POINT{40, 40}), want[c.click]);
        EXPECT_EQ(CP_ELEMENT_FIND_BY_POINT(w->elements, CP_POINT{80, 80}), nullptr);
        CP_WIND_KILL(w);
    }
}

TEST_F(WindTest, SameTitleDoesNotRedraw)
{
    CPWIND *w = plainWindow();
    const CP_RECT r{10, 10, 30, 60};
    const uint8_t t[] = {2, 'G', 'o'}, u[] = {2, 'g', 'o'};
    CP_ELEMENT_ADD(w, 1, 1, &r, 0, t, nullptr);
    CP_WIND_SHOW(w);
    gElemMsgs.clear();
    _CP_ELEMENT_SETTEXT(w, 1, t);
    EXPECT_TRUE(gElemMsgs.empty());
    _CP_ELEMENT_SETTEXT(w, 1, u);   // case counts
    ASSERT_FALSE(gElemMsgs.empty());
    EXPECT_EQ(gElemMsgs.front().second, CP_EM_TITLE);
    EXPECT_EQ(gElemMsgs.back().second, CP_EM_DRAW);
}

// Property 11 keeps the title's encoding: a Mac Cyrillic title is drawn as
// the characters iconv reads in its bytes; a title without one is the
// drawing set again.
TEST_F(WindTest, MacCyrillicTitleDrawsAsIconvReadsIt)
{
    CPWIND *w = plainWindow();
    std::string bytes;
    for (int b = 0x80; b < 0x80 + 99; b++) bytes += char(b);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, CONV_ENC_MAC_CYRILLIC, const_cast<uint8_t *>(TEST_PSTR(bytes.c_str())));
    uint8_t got[256];
    ASSERT_EQ(CP_VIEW_GET_PROPERTY(w->view, CP_VIEW_P_TITLE, got), 1);
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(got + 1), got[0]), bytes);
    ASSERT_EQ(w->view->titleEncoding, CONV_ENC_MAC_CYRILLIC);
    const std::string reference = TEST_ICONV_TO_UTF8("MAC-CYRILLIC", bytes);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(TEST_DRAWN_UTF8(bytes, w->view->titleEncoding), reference);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(TEST_PSTR("Plain")));
    EXPECT_EQ(w->view->titleEncoding, CONV_ENC_DRAWING);
}

}   // namespace
