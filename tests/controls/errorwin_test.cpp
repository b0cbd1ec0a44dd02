// The error window: made by the first message filed while it is switched
// on, its list following the core's error list (repeats, the 500-entry
// limit, emptying), debugging text appended below, the close box hiding.
#include "controls/errorwin.h"

#include <cstring>

#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/textwin.h"
#include "core/files.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/elemvalue.h"
#include "gui/texted.h"
#include "gui_world.h"

namespace {

struct ErrorWindowTest : GuiWorld {
    void SetUp() override
    {
        GuiWorld::SetUp();
        CP_CORE_ERROR_WIND_SETUP(1);
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
        CP_CORE_ERROR_LIST_CLEAR();
    }
    static void file(const char *text, int32_t code, const char *info = nullptr)
    {
        CP_CORE_ERRORC(text, code, info);
        _CP_CORE_ERROR_IDLE();
    }
    static N_RV *list(void)
    {
        TW_REC *rec = ap.errorWindow ? TW_GET_REC(ap.errorWindow) : nullptr;
        return rec ? static_cast<N_RV *>(rec->refCon) : nullptr;   // the list leads the window's data
    }
    static std::string cell(int32_t row, uint16_t column)
    {
        uint8_t t[256];
        _CP_CORE_ERROR_CELL_TEXT(row, column, t);
        return pstr(t);
    }
    static std::string text(void)
    {
        TW_REC *rec = TW_GET_REC(ap.errorWindow);
        const uint32_t n = CP_TEXTED_COUNT_TEXT(rec->editor);
        std::string s(n, '\0');
        CP_TEXTED_GET_TEXT(rec->editor, reinterpret_cast<uint8_t *>(s.data()), n, 0);
        return s;
    }
};

TEST_F(ErrorWindowTest, FirstErrorMakesAndShowsTheWindowWithItsList)
{
    EXPECT_EQ(ap.errorWindow, nullptr);
    file("Tape ejected", 0);
    ASSERT_NE(ap.errorWindow, nullptr) << "made by a note as well";
    CPWIND *w = ap.errorWindow;
    EXPECT_EQ(w->classID, TW_CLASS);
    uint8_t title[256] = {};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(pstr(title), "Errors & Messages");
    // Narrow, whatever layout the window remembered from earlier runs.
    const uint16_t headerWide = 40;
    list()->slots[3].width = headerWide;
    file("Disk full on the second media volume of the ingest station", -34, "Media 1");
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(w->view)) << "an error shows it";
    run();
    EXPECT_GT(list()->slots[3].width, headerWide) << "the first entries size the columns, also two at once";
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->rowCount, 2u);
    EXPECT_EQ(list()->columnCount, 7);

    // Headers and cells as the list draws them.
    const char *headers[7] = {"Level", "Time", "Location", "Message", "Info", "Code", "Repeats"};
    for (uint16_t c = 0; c < 7; c++) EXPECT_EQ(cell(-1, c), headers[c]);
    EXPECT_EQ(cell(0, 0), "Info");
    EXPECT_EQ(cell(1, 0), "Error");
    EXPECT_EQ(cell(1, 3), "Disk full on the second media volume of the ingest station");
    EXPECT_EQ(cell(1, 4), "Media 1");
    EXPECT_EQ(cell(1, 5), "-34");
    EXPECT_EQ(cell(0, 5), "") << "no code shown for 0";
    EXPECT_EQ(cell(1, 6), "");
    const std::string time = cell(1, 1);
    ASSERT_EQ(time.size(), 26u) << time;   // dd-mm-yyyy HH:MM:SS:FF.mmm
    EXPECT_EQ(time[2], '-');
    EXPECT_EQ(time[22], '.');

    file("Disk full on the second media volume of the ingest station", -34, "Media 1");
    run();
    EXPECT_EQ(list()->rowCount, 2u) << "a repeat counts on the last entry";
    EXPECT_EQ(cell(1, 6), "1");
}

TEST_F(ErrorWindowTest, TheListKeepsTheLast500AndEmptiesOnRequest)
{
    for (int i = 0; i < 501; i++) file(("Message " + std::to_string(i)).c_str(), -1);
    run();
    EXPECT_EQ(list()->rowCount, 500u);
    EXPECT_EQ(cell(0, 3), "Message 1");
    EXPECT_EQ(cell(499, 3), "Message 500");

    // Context menu item 1 empties the list; 5 and 6 pause and resume.
    CPWIND *w = ap.errorWindow;
    w->hook(w, CP_WM_CTXCHOSEN, 1, 0, nullptr, 0, w->userData);
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 0);
    EXPECT_EQ(list()->rowCount, 0u);
    w->hook(w, CP_WM_CTXCHOSEN, 5, 0, nullptr, 0, w->userData);
    EXPECT_TRUE(CP_CORE_ERROR_PAUSED());
    w->hook(w, CP_WM_CTXCHOSEN, 6, 0, nullptr, 0, w->userData);
    EXPECT_FALSE(CP_CORE_ERROR_PAUSED());
}

TEST_F(ErrorWindowTest, RemoveButtonAsksBeforeEmptying)
{
    file("Clip missing", -43);
    run();
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        static bool answer;
        answer = yes;
        play({[] { CP_WIND_HIT_ELEMENT(dialog(), answer ? 1 : 3); }});
        CP_WIND_HIT_ELEMENT(ap.errorWindow, 10);
        EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), yes ? 0 : 1);
    }
}

TEST_F(ErrorWindowTest, DebugTextAppendsAndCloseBoxOnlyHides)
{
    file("Starting", 0);
    CP_CORE_DEBUG_TEXT("line one", 8, 1);
    CP_CORE_DEBUG_TEXT("line two", 8, 0);
    EXPECT_EQ(text(), "line one\rline two");
    CPWIND *w = ap.errorWindow;
    w->hook(w, CP_WM_CTXCHOSEN, 2, 0, nullptr, 0, w->userData);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(CP_CORE_ERROR_LIST_COUNT(), 1) << "clearing the text keeps the list";

    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_EQ(ap.errorWindow, w);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));
    file("Again", -1);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(w->view)) << "the next error shows it again";

    _CP_CORE_ERROR_KILL();
    EXPECT_EQ(ap.errorWindow, nullptr);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

// A cell too narrow for its text ends it in an ellipsis; measuring the
// columns still sees the whole text, so the column can widen to it.
TEST_F(ErrorWindowTest, NarrowCellsEndInAnEllipsisWhileTheMeasureSeesTheWholeText)
{
    const char *longText = "The tape machine in the second machine room did not answer the transport command";
    file(longText, 0);
    run();
    N_RV *rv = list();
    ASSERT_NE(rv, nullptr);
    ASSERT_EQ(rv->rowCount, 1u);
    ASSERT_NE(N_RV_GET_GDI(rv)->port, nullptr);
    N_RV_SLOT *message = N_RV_GET_COL_BY_NUM(rv, 3);
    ASSERT_NE(message, nullptr);
    message->width = 40;
    N_RV_AUTO_SIZE_COLUMNS(rv, 0);
    EXPECT_GT(message->width, 250) << "measured to the whole text";

    message->width = 60;
    const CP_RECT cell{rv->rowsRect.top, rv->rowsRect.left, int16_t(rv->rowsRect.top + rv->rowHeight),
                       int16_t(rv->rowsRect.left + 60)};
    CPGDI *g = N_RV_GET_GDI(rv);
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    gSTRCAPSTATE = 1;
    N_RV_CALLROWDRAW(rv, N_RV_CODE_CELL, 0, 3, cell, 1, 0);
    gSTRCAPSTATE = 0;
    GDI_LEAVE(g, &save);
    const std::string drawn = pstr(gSTRCAP);
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(drawn.size(), strlen(longText));
    EXPECT_EQ(uint8_t(drawn.back()), 0x85) << drawn;
    EXPECT_EQ(drawn.substr(0, drawn.size() - 1), std::string(longText).substr(0, drawn.size() - 1));
}

// A double click on a message row shows the message in full in the text
// part, a line per column that holds something.
TEST_F(ErrorWindowTest, DoubleClickOnARowShowsTheMessageInFull)
{
    file("Disk full", -34, "Media 1");
    file("Connected", 0);
    CPWIND *w = ap.errorWindow;
    N_RV *rv = list();
    ASSERT_NE(rv, nullptr);
    run();
    const CP_POINT local{int16_t(rv->rowsRect.top + 2), int16_t(rv->rowsRect.left + 5)};   // row 0
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
    PLAT_HL_TICKS(40);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    run();
    const std::string shown = text();
    EXPECT_NE(shown.find(cell(-1, 3) + ": Disk full"), std::string::npos) << shown;
    EXPECT_NE(shown.find(cell(-1, 4) + ": Media 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find(cell(-1, 5) + ": -34"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Connected"), std::string::npos) << "only the row clicked";
}

// The first entry sizes the columns and widens the Message column to the
// list: the header cells right of it move too, and the window shows what a
// full redraw shows.
TEST_F(ErrorWindowTest, HeaderFollowsTheWidenedMessageColumn)
{
    file("Disk full", -34, "Media 1");
    run();
    CPWIND *w = ap.errorWindow;
    N_RV *rv = list();
    ASSERT_NE(rv, nullptr);
    ASSERT_EQ(rv->rowCount, 1u);
    auto header = [&] {
        std::vector<uint32_t> p;
        for (int16_t v = rv->headerRect.top; v < rv->headerRect.bottom; v++)
            for (int16_t h = rv->headerRect.left; h < rv->headerRect.right; h++) {
                const CP_POINT local{v, h};
                CP_POINT g{};
                CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
                p.push_back(PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF);
            }
        return p;
    };
    const std::vector<uint32_t> shown = header();
    N_RV_REDRAW(rv);
    run();
    EXPECT_TRUE(header() == shown) << "the header was not drawn again after the widening";
}

// A hundred messages: the mouse wheel over the list and clicks on the
// scroll bar's down arrow, as a person makes them, reach the last row.
TEST_F(ErrorWindowTest, WheelAndScrollBarReachTheLastRow)
{
    for (int i = 0; i < 100; i++) file(("Message " + std::to_string(i)).c_str(), i % 2 ? -1 : 0);
    run();
    CPWIND *w = ap.errorWindow;
    N_RV *rv = list();
    ASSERT_NE(rv, nullptr);
    ASSERT_EQ(rv->rowCount, 100u);
    ASSERT_GT(rv->visibleRows, 0u);
    ASSERT_LT(rv->visibleRows, 100u);
    const auto global = [w](int16_t v, int16_t h) {
        const CP_POINT local{v, h};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
        return g;
    };
    const auto atEnd = [rv] { return rv->firstVisible + rv->visibleRows >= rv->rowCount; };

    const CP_POINT rows = global(int16_t((rv->rowsRect.top + rv->rowsRect.bottom) / 2),
                                 int16_t((rv->rowsRect.left + rv->rowsRect.right) / 2));
    for (int turn = 0; turn < 100 && !atEnd(); turn++) {
        PLAT_EVENT e;
        e.kind = PLAT_EV_WHEEL;
        e.v = rows.v;
        e.h = rows.h;
        e.wheel = -3;   // towards the user: down the list
        PLAT_POST_EVENT(e);
        run(2);
    }
    EXPECT_TRUE(atEnd()) << "the wheel stopped at row " << rv->firstVisible;
    EXPECT_EQ(N_RV_GET_LIST_START(rv), rv->firstVisible) << "the bar follows";

    N_RV_SET_LIST_START(rv, 0);
    run();
    CP_RECT bar{};
    CP_ELEMENT_GETPOS(w, 8, &bar);
    const CP_POINT arrow = global(int16_t(bar.bottom - 5), int16_t((bar.left + bar.right) / 2));
    for (int turn = 0; turn < 200 && !atEnd(); turn++) {
        PLAT_HL_TICKS(10);
        PLAT_HL_CLICK(arrow.v, arrow.h, 1, 0);
        run(2);
    }
    EXPECT_TRUE(atEnd()) << "the down arrow stopped at row " << rv->firstVisible;
}

TEST_F(ErrorWindowTest, LayoutKeepsTheMinimumAndPlacesTheList)
{
    file("Layout", 0);
    CPWIND *w = ap.errorWindow;
    uint16_t width = 120, height = 90;
    _CP_CORE_ERROR_WINDOW_CLEANUP(w, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    width = 600;
    height = 451;
    _CP_CORE_ERROR_WINDOW_CLEANUP(w, &width, &height);
    CP_RECT r{};
    CP_ELEMENT_GETPOS(w, 7, &r);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 580);
    EXPECT_LE(r.bottom, 300) << "two thirds, even, cut to whole rows";
    EXPECT_EQ(TW_GET_REC(w)->topMargin, list()->elementRect.bottom + 25);

    // Wide, the Message and the Info columns share the room the others
    // leave: details are read in full, not cut at the header's width.
    N_RV *rv = list();
    const N_RV_SLOT *message = N_RV_GET_COL_BY_NUM(rv, 3), *info = N_RV_GET_COL_BY_NUM(rv, 4);
    ASSERT_TRUE(message && info);
    const int32_t infoBefore = info->width;
    width = 1400;
    _CP_CORE_ERROR_WINDOW_CLEANUP(w, &width, &height);
    int32_t total = 0;
    for (uint32_t i = 0; i < rv->columnCount; i++) total += rv->slots[i].width;
    EXPECT_EQ(total, rv->rowsRect.right - rv->rowsRect.left) << "the columns fill the list";
    EXPECT_GE(info->width, infoBefore + 200);
    EXPECT_GT(message->width, info->width);
}

}  // namespace

// File > Export with the error window in front writes the list, a line per
// message under the header, into the file the user names.
namespace {
std::string gExportPath;
int32_t exportTo(CP_FSSPEC *spec, const uint8_t *)
{
    return TEST_PATH_SPEC(gExportPath, spec);
}
}  // namespace

TEST_F(ErrorWindowTest, ExportWritesTheList)
{
    file("Disk full", -34, "Media 1");
    file("Connected", 0);
    gExportPath = TEST_TEMP_DIR("errexport") + "/errors.txt";
    CP_CORE_GET_BEHAVIOR()->fileFlags |= 2;
    gFT_HANDLERS.storeFile = exportTo;
    CPWIND *w = ap.errorWindow;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->hook(w, CP_WM_EXPORT, 1, 0, nullptr, 0, w->userData), 1u);
    const auto bytes = TEST_READ_FILE(gExportPath);
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t c : bytes) {
        if (c == '\n') lines.push_back(line), line.clear();
        else line += char(c);
    }
    ASSERT_EQ(lines.size(), 3u) << std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), cell(-1, 0));
    EXPECT_NE(lines[1].find("\tDisk full\tMedia 1\t-34\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\tConnected\t"), std::string::npos) << lines[2];
}
