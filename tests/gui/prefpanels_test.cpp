// The preference-panel dialog's description: panels with the extent of
// their items, a panel without an item list left out, and the placement
// of the dialog's own elements for small and for tall panels.
#include "gui/prefpanels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/resources.h"
#include "draw/gui_fixture.h"
#include "wind_fixture.h"

namespace {

// Reads a length-prefixed string: p[0] holds the character count and the text starts at p[1], so
// an empty string gives "".
std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Turns each bracketed group in bounds into one item, copying the brackets and numbers unchanged
// as a JSON array in the order top, left, bottom, right. The DITL folder must exist before the
// call.
void writeList(const std::string &dir, int id, const std::string &bounds)
{
    std::string json = "{\"items\": [";
    size_t at = 0;
    bool first = true;
    while ((at = bounds.find('[', at)) != std::string::npos) {
        const size_t end = bounds.find(']', at);
        json += std::string(first ? "" : ", ") + "{\"type\": \"check\", \"bounds\": " +
                bounds.substr(at, end - at + 1) + ", \"title\": \"x\"}";
        first = false;
        // Going on from the closing bracket lets the next find reach the following group, so a
        // group isn't taken twice.
        at = end;
    }
    json += "]}";
    TEST_WRITE_FILE(dir + "/DITL/" + std::to_string(id) + ".json", std::vector<uint8_t>(json.begin(), json.end()));
}

class PrefPanels : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        const std::string dir = TEST_TEMP_DIR("pp");
        std::filesystem::create_directories(dir + "/DITL");
        // The three lists differ in their far edges: 3001 reaches right 300 and bottom 200, 3002
        // right 500 and bottom 40, 3003 right 200 and bottom 400.
        writeList(dir, 3001, "[10, 10, 30, 150], [180, 10, 200, 300]");
        writeList(dir, 3002, "[20, 20, 40, 500]");
        writeList(dir, 3003, "[20, 20, 400, 200]");
        CP_RES_RESET();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // item lists.
        ASSERT_EQ(CP_RES_LOAD_FOLDER(dir.c_str()), 1);
    }
    void TearDown() override
    {
        CP_RES_RESET();
        GuiTest::TearDown();
    }
};

// Appending and removing items works on a window's element list, so this fixture builds on
// WindTest; the placement tests need only plain rectangles.
class PrefPanelsWindow : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        const std::string dir = TEST_TEMP_DIR("ppw");
        std::filesystem::create_directories(dir + "/DITL");
        writeList(dir, 3001, "[10, 10, 30, 150], [180, 10, 200, 300]");
        ASSERT_EQ(CP_RES_LOAD_FOLDER(dir.c_str()), 1);
    }
};

TEST_F(PrefPanels, PanelsKeepTheExtentOfTheirItems)
{
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Settings"));
    ASSERT_NE(d, nullptr);
    PP_ADD_PANEL(d, TEST_PSTR("Clips"), 3001, 0, nullptr, d, CP_FOURCC("CLSS"));
    PP_ADD_PANEL(d, TEST_PSTR("Missing"), 3999, 0, nullptr, nullptr, CP_FOURCC("xmli"));   // no item list
    PP_ADD_PANEL(d, TEST_PSTR("Wide"), 3002, 0, nullptr, nullptr, CP_FOURCC("mosp"));
    // 3999 has no file in the folder, so its panel takes no slot and "Wide" lands at index 1.
    ASSERT_EQ(d->panelCount, 2);
    EXPECT_EQ(str(d->panels[0].name), "Clips");
    EXPECT_EQ(d->panels[0].refcon, d);
    EXPECT_EQ(d->panels[1].panelID, CP_FOURCC("mosp"));
    // The extent is the far edge and not the item's own size: the item in 3002 is 480 wide but
    // ends at 500. The tallest comes from another panel, 3001.
    EXPECT_EQ(d->widest, 500);
    EXPECT_EQ(d->tallest, 200);
    uint8_t title[256];
    _PP_FRAME_TITLE(d, title);
    // With two panels the frame carries the dialog's title; with a single one it is the panel's
    // name and a colon, as the placement test expects.
    EXPECT_EQ(str(title), "Settings");
    // with a list the window reaches past the list's scroll bar
    const CP_RECT content = {0, 0, 400, 700};
    // The rectangles stand in the order OK, Cancel, list, scroll bar, frame, appearance button,
    // and _PP_LAYOUT moves them in place.
    CP_RECT r[6] = {{300, 500, 320, 580}, {300, 400, 320, 460}, {10, 10, 250, 110},
                    {10, 110, 250, 126}, {5, 5, 300, 450}, {300, 20, 320, 140}};
    int16_t w = 0, h = 0;
    _PP_LAYOUT(d, &content, r, &w, &h);
    EXPECT_EQ(r[3].left, r[2].right);
    EXPECT_EQ(r[3].right - r[3].left, 16);
    EXPECT_EQ(w, r[3].right + 10);
    EXPECT_EQ(d->panelArea.right, 560);   // content right - 140 holds the widest item
    EXPECT_EQ(d->standardPanels, 0);
    PP_ADD_STD_PREFS(d);
    EXPECT_EQ(d->standardPanels, 1);
    PP_KILL(d);
    PP_KILL(nullptr);
}

TEST_F(PrefPanels, PlacementForSmallAndTallPanels)
{
    struct Case {
        const char *what;
        int16_t list;   // item list of the only panel
        CP_RECT area, frame, listRect, ok, cancel;
        int16_t width, height;
        const char *title;
    };
    // A row is 48 high: 256 - 16 = 240 is five rows, 448 - 16 = 432 is nine. The buttons start 18
    // above the list's bottom, and the window ends 8 below them. With one panel the width is the
    // frame's right edge plus 10, 472, which leaves the list at 473 outside the window.
    const Case cases[] = {
        // 240 high: five rows; the area ends 33 above the list's bottom
        {"fits", 3001, {19, 12, 223, 460}, {15, 10, 225, 462}, {16, 473, 256, 573}, {238, 379, 258, 459},
         {238, 304, 258, 364}, 472, 266, "Clips:"},
        // tallest 400: the list is 460 high, nine rows
        {"tall", 3003, {19, 12, 415, 460}, {15, 10, 417, 462}, {16, 473, 448, 573}, {430, 379, 450, 459},
         {430, 304, 450, 364}, 472, 458, "Clips:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Settings"));
        PP_ADD_PANEL(d, TEST_PSTR("Clips"), c.list, 0, nullptr, nullptr, 0);
        const CP_RECT content = {0, 0, 400, 600};
        // Set up afresh for each case, since the layout overwrites it and the second case would
        // otherwise start from the first one's result.
        CP_RECT r[6] = {{300, 500, 320, 580}, {300, 400, 320, 460}, {10, 10, 250, 110},
                        {10, 110, 250, 126}, {5, 5, 300, 450}, {300, 20, 320, 140}};
        int16_t w = 0, h = 0;
        _PP_LAYOUT(d, &content, r, &w, &h);
        // A failed EXPECT_TRUE shows only false, so the checks below print the coordinates they
        // got.
        auto same = [](const CP_RECT &a, const CP_RECT &b) {
            return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
        };
        EXPECT_TRUE(same(d->panelArea, c.area)) << d->panelArea.top << "," << d->panelArea.left << ","
                                                << d->panelArea.bottom << "," << d->panelArea.right;
        EXPECT_TRUE(same(r[4], c.frame));
        EXPECT_TRUE(same(r[2], c.listRect)) << r[2].top << "," << r[2].left << "," << r[2].bottom << "," << r[2].right;
        EXPECT_TRUE(same(r[0], c.ok)) << r[0].top << "," << r[0].left << "," << r[0].bottom << "," << r[0].right;
        EXPECT_TRUE(same(r[1], c.cancel)) << r[1].top << "," << r[1].left;
        EXPECT_EQ(r[5].left, 20);   // the appearance button keeps its place across
        EXPECT_EQ(r[5].top, c.ok.top);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        uint8_t title[256];
        _PP_FRAME_TITLE(d, title);
        EXPECT_EQ(str(title), c.title);
        PP_KILL(d);
    }
}

// A panel's items come and go between the dialog's own elements.
TEST_F(PrefPanelsWindow, PanelItemsAppendedAndRemovedBelow1000)
{
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Settings"));
    PP_ADD_PANEL(d, TEST_PSTR("Clips"), 3001, 0, nullptr, nullptr, 0);
    ASSERT_EQ(d->panelCount, 1);
    CPWIND *w = plainWindow();
    const CP_RECT r = {300, 20, 320, 100};
    // The dialog's own elements take indexes 1000 to 1005, which keeps them apart from panel items
    // counted from 1. They can share one rectangle because only their indexes are checked.
    for (int16_t i = PP_E_OK; i <= PP_E_APPEARANCE; i++) CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON, uint32_t(i), &r, 0, nullptr, nullptr);
    _PP_APPEND_DITL(w, d->panels[0].items);
    // Walks the list anew on each call, so the same lambda serves before and after the removal;
    // sorting makes the check independent of the list's order.
    auto indexes = [w] {
        std::vector<uint32_t> out;
        for (CPELEMENT *e = w->elements; e; e = e->next) out.push_back(e->index);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(indexes(), (std::vector<uint32_t>{1, 2, 1000, 1001, 1002, 1003, 1004, 1005}));
    ASSERT_NE(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2), nullptr);
    // The bottom edge of the second item in 3001, [180, 10, 200, 300], arrives unchanged.
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->rect.bottom, 200);
    // The panel is not named here: the items with indexes below 1000 go, and the dialog's own six
    // stay.
    _PP_REMOVE_DITL(w);
    EXPECT_EQ(indexes(), (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004, 1005}));
    PP_KILL(d);
}

}  // namespace
