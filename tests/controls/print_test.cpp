// Printing: pages go to the print service as a PDF of the paper chosen;
// without a destination nothing is printed, no page procedure is called
// and an alert says so; a text window keeps its own width; document
// files go to the system's print command, or with Option held to its
// opener; the text editor's page procedure measures and draws its text.
#include "controls/print.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/prefs.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/focus.h"
#include "textwin_fixture.h"

namespace {

int gProcCalls;
int32_t countingProc(CP_PRINT_STATE *, CP_PRINT_RECT *, int16_t, void *)
{
    gProcCalls++;
    return 1;
}

// A white page of w x h pixels, the current context while it lives.
struct Page {
    CPGDI g{};
    CPGDISAVE s{};
    Page(uint16_t w, uint16_t h)
    {
        if (GDI_NEW(&g, w, h, 7, 0) != 1) return;
        GDI_ENTER(&g, &s);
        g.port->fore = {65535, 65535, 65535};
        RAS_PAINT_RECT(g.port, &g.bounds);
    }
    ~Page()
    {
        if (!g.port) return;
        GDI_LEAVE(&g, &s);
        GDI_DISPOSE(&g);
    }
    uint32_t pixel(int x, int y) const { return RAS_GET_PIXEL(g.port, x, y) & 0xFFFFFF; }
};

class Print : public TextWin {
protected:
    // The person at the screen: reads each alert that comes up and presses
    // its OK; what they were told gathers in `told`, one line an alert.
    void readAlerts()
    {
        told.clear();
        gUser.assign(8, [this] {
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            if (!d) return;
            auto *r = static_cast<CP_STDDLG_ALERT_REC *>(d->userData);
            uint8_t shown[256];
            N_TN_GETTEXT(&r->field, shown);
            told += std::string(reinterpret_cast<const char *>(shown + 1), shown[0]) + "\n";
            CP_WIND_HIT_ELEMENT(d, 1);
        });
        gUserStep = 0;
    }
    std::string told;
};

constexpr char kNoPrinting[] = "No printing system is present on this computer: nothing can be printed.\n";

TEST_F(Print, NothingIsPrintedWithoutAPrintingSystemAndAnAlertSaysSo)
{
    gProcCalls = 0;
    readAlerts();
    EXPECT_EQ(CP_PRINT(countingProc, TEST_PSTR("Doc"), nullptr, 1), 0);
    EXPECT_EQ(gProcCalls, 0);
    EXPECT_EQ(told, kNoPrinting);
    EXPECT_EQ(gCP_PRINT_INITED, 1);
    uint16_t width = 640;
    EXPECT_EQ(CP_PRINT_GET_PAGE_SIZE(&width, nullptr), 0);
    EXPECT_EQ(width, 640);

    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    CPWIND *before = gWINDLIST;
    const uint32_t windows = MEM_LLD_COUNT(gWINDLIST);
    readAlerts();
    EXPECT_EQ(CP_WIND_SEND_EVENT(66, 0, 0, 1, 0, 0), 1u) << "the text window answers Print";
    EXPECT_EQ(told, kNoPrinting);
    readAlerts();
    EXPECT_EQ(CP_WIND_SEND_EVENT(67, 0, 0, 0, 0, 0), 1u);   // page set-up
    EXPECT_EQ(told, kNoPrinting);
    EXPECT_EQ(gWINDLIST, before);
    EXPECT_EQ(MEM_LLD_COUNT(gWINDLIST), windows) << "the alerts went, and nothing else was shown";
}

// Page mode: the page width limits the text width only when a printing
// system answers the query.
TEST_F(Print, ATextWindowInPageModeKeepsItsWidthWhenThereIsNoPage)
{
    struct Case { const char *what; uint8_t present; uint16_t asked, width; };
    const Case cases[] = {
        {"no printing system: the window's width", 0, 900, 900},
        {"a page 1000 wide: no wider than the page", 1, 1200, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gCP_PRINT_PRESENT = c.present;
        CPWIND *w = shownWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->flags & TW_F_DOCUMENT);
        uint16_t width = c.asked, height = 400;
        ASSERT_EQ(w->cleanup(w, &width, &height), 1u);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(TW_GET_REC(w)->textWidth, int16_t(c.width));
        gCP_PRINT_PRESENT = 0;
        CP_WIND_KILL(w);
    }
}

// Fake "lp" and "xdg-open" on PATH write their arguments to a file.
TEST_F(Print, DocumentsGoToThePrintCommandOrWithOptionToTheOpener)
{
    const std::string dir = TEST_TEMP_DIR("print");
    const std::string log = dir + "/args";
    for (const char *tool : {"lp", "xdg-open"}) {
        const std::string script = "#!/bin/sh\necho " + std::string(tool) + " \"$@\" >> '" + log + "'\n";
        TEST_WRITE_FILE(dir + "/" + tool, std::vector<uint8_t>(script.begin(), script.end()));
        chmod((dir + "/" + tool).c_str(), 0755);
    }
    const std::string doc = dir + "/report;rm -rf x.txt";
    TEST_WRITE_FILE(doc, {'h', 'i'});
    const char *oldPath = getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (dir + ":" + saved).c_str(), 1);
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(doc.c_str(), &spec, 0), 0);
    EXPECT_EQ(CP_PRINT_DOC(&spec), 1);
    gMACOS->modifiers |= CP_MOD_OPTION;
    EXPECT_EQ(CP_PRINT_DOC(&spec), 1);
    gMACOS->modifiers &= ~CP_MOD_OPTION;
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return TEST_READ_FILE(log).size() >= 2 * doc.size(); }, 5));
    const std::vector<uint8_t> got = TEST_READ_FILE(log);
    EXPECT_EQ(std::string(got.begin(), got.end()), "lp -- " + doc + "\nxdg-open " + doc + "\n");
}

// A page procedure with a document two pages tall and a black square at
// (20, 30) of it.
int32_t squareProc(CP_PRINT_STATE *state, CP_PRINT_RECT *rect, int16_t msg, void *)
{
    if (msg == CP_PRINT_MSG_SIZE) {
        const int32_t areaH = state->page.bottom - state->page.top;
        *rect = {0, 0, areaH + areaH / 2, 300};
    } else if (msg == CP_PRINT_MSG_DRAW) {
        CPGDI *g = GDI_GET_CURRENT();
        GDI_SET_FORE_RGB(g, 0, 0, 0);
        const CP_RECT square{int16_t(30 - rect->top), int16_t(20 - rect->left), int16_t(50 - rect->top),
                             int16_t(40 - rect->left)};
        DRW_PAINT_RECT(g, &square);
    }
    return 1;
}

std::string runText(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The print service stood in for, first on the PATH while it lives: a
// fake "lpstat" offering the destination Office (none once the file
// "none" exists) and a fake "lp" that keeps its arguments and the job.
struct FakePrintService {
    const std::string dir = TEST_TEMP_DIR("lp");
    std::string saved;
    FakePrintService()
    {
        tool("lpstat", "[ -f '" + dir + "/none' ] || echo Office\n");
        tool("lp", "echo \"$@\" > '" + dir + "/args'\nfor a; do last=\"$a\"; done\ncp \"$last\" '" + dir +
                       "/job.pdf'\n");
        const char *oldPath = getenv("PATH");
        saved = oldPath ? oldPath : "";
        setenv("PATH", (dir + ":" + saved).c_str(), 1);
    }
    ~FakePrintService()
    {
        setenv("PATH", saved.c_str(), 1);
        FT_PREFS_WRITE(nullptr, 0, TEST_PSTR("Print Record"), nullptr, 0, nullptr);
    }
    void tool(const char *name, const std::string &body)
    {
        const std::string script = "#!/bin/sh\n" + body;
        TEST_WRITE_FILE(dir + "/" + name, std::vector<uint8_t>(script.begin(), script.end()));
        chmod((dir + "/" + name).c_str(), 0755);
    }
    // The job's page count as poppler reads it; 0 without a job.
    int pages() const
    {
        std::string info = runText("pdfinfo '" + dir + "/job.pdf' 2>/dev/null");
        std::erase(info, ' ');
        const size_t at = info.find("Pages:");
        return at == std::string::npos ? 0 : atoi(info.c_str() + at + 6);
    }
};

// The PDF is read back by poppler.
TEST_F(Print, PagesGoToThePrintServiceAsAPdfOfThePaperChosen)
{
    FakePrintService service;
    const std::string &dir = service.dir;

    ASSERT_EQ(CP_PRINT_SET_PAGESETUP("Office", "Letter", 612, 792), 1);
    EXPECT_EQ(CP_PRINT(squareProc, TEST_PSTR("Two pages"), nullptr, 0), 1);
    const std::vector<uint8_t> args = TEST_READ_FILE(dir + "/args");
    EXPECT_EQ(std::string(args.begin(), args.end()).substr(0, 43), "-d Office -o media=Letter -t Two pages -- /");
    std::string info = runText("pdfinfo '" + dir + "/job.pdf'");
    std::erase(info, ' ');
    EXPECT_NE(info.find("Pages:2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pagesize:612x792pts(letter)"), std::string::npos) << info;
    // Page 1 at 72 dpi: the square inside the half-inch margin, white round it.
    ASSERT_EQ(runText("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + dir + "/job.pdf' '" + dir + "/p1'"), "");
    const std::vector<uint8_t> ppm = TEST_READ_FILE(dir + "/p1.ppm");
    ASSERT_GT(ppm.size(), 612u * 792 * 3);
    const size_t head = ppm.size() - size_t(612) * 792 * 3;
    auto grey = [&](int x, int y) { return ppm[head + (size_t(y) * 612 + size_t(x)) * 3 + 1]; };
    EXPECT_LT(grey(36 + 30, 36 + 40), 60) << "inside the square";
    EXPECT_GT(grey(36 + 10, 36 + 10), 200) << "beside it";
    EXPECT_GT(grey(5, 5), 200) << "the margin";

    // No destination: nothing printed, and a message.
    TEST_WRITE_FILE(dir + "/none", {'x'});
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    gProcCalls = 0;
    readAlerts();
    EXPECT_EQ(CP_PRINT(countingProc, TEST_PSTR("Doc"), nullptr, 0), 0);
    EXPECT_EQ(gProcCalls, 0);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    EXPECT_EQ(told, kNoPrinting);
}

// A page of the job as poppler draws it at ppi in grey: width, height
// and one byte a pixel (0 black); empty when it cannot be read.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    bool dark(int x, int y) const { return x >= 0 && x < width && px[size_t(y) * size_t(width) + size_t(x)] < 128; }
};
Grey drawnPage(const std::string &dir, int ppi)
{
    Grey g;
    if (runText("pdftoppm -gray -r " + std::to_string(ppi) + " -f 1 -l 1 -singlefile '" + dir + "/job.pdf' '" + dir +
                "/grey'") != "")
        return g;
    const std::vector<uint8_t> pgm = TEST_READ_FILE(dir + "/grey.pgm");
    int maxval = 0, used = 0;
    if (sscanf(reinterpret_cast<const char *>(pgm.data()), "P5 %d %d %d%n", &g.width, &g.height, &maxval, &used) != 3)
        return g;
    const size_t head = size_t(used) + 1, size = size_t(g.width) * size_t(g.height);
    if (pgm.size() >= head + size) g.px.assign(pgm.begin() + ptrdiff_t(head), pgm.begin() + ptrdiff_t(head + size));
    return g;
}

// A text window printed at the service's default of 300 dpi and read back
// at 300 dpi: its stems are a text line tall, and its glyph edges are
// sharp (a 72-ppi page stretched to 300 dpi has grey edges wider than its
// dark strokes: more than 1.7 grey pixels a dark one, against about 0.3).
TEST_F(Print, ATextWindowPrintsItsGlyphsAtThePrintersResolution)
{
    FakePrintService service;
    ASSERT_EQ(CP_PRINT_SET_PAGESETUP("Office", "Letter", 612, 792), 1);
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    const char kText[] = "Printed pages show every glyph finely\rHamburgefonstiv 0123456789";
    TW_ADD_BUF(w, kText, sizeof kText - 1);
    ASSERT_EQ(CP_PRINT(CP_PRINT_TEXTED_PROC, TEST_PSTR("Text"), TW_GET_REC(w)->editor, 0), 1);
    ASSERT_EQ(service.pages(), 1);
    const Grey page = drawnPage(service.dir, 300);
    ASSERT_EQ(page.width, 2550);
    ASSERT_EQ(page.px.size(), size_t(2550) * 3300);

    size_t dark = 0, grey = 0;
    for (const uint8_t v : page.px) {
        dark += v < 128;
        grey += v >= 48 && v < 208;
    }
    int tallest = 0;
    for (int x = 0; x < page.width; x++) {
        int run = 0;
        for (int y = 0; y < page.height; y++) {
            run = page.dark(x, y) ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    ASSERT_GT(dark, 2000u) << "two lines of text";
    EXPECT_LT(grey * 2, dark) << grey << " grey pixels at the edges of " << dark << " dark ones";
    EXPECT_GT(tallest, 25) << "a stem a line of text tall at 300 dpi";
    EXPECT_LT(tallest, 90);
}

// Pages are drawn at the destination's default resolution as "lpoptions"
// names it, else at 300 dpi: the printable width of Letter (540 points)
// in pixels of the page's image.
TEST_F(Print, PagesAreDrawnAtTheDestinationsDefaultResolution)
{
    const struct {
        const char *what, *options;
        int imageWidth;
    } cases[] = {
        {"no resolution named: 300 dpi", "PageSize/Media Size: *Letter A4\n", 2250},
        {"the starred default", "PageSize/Media Size: *Letter\nResolution/Output Resolution: *150x150dpi 600dpi\n", 1125},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakePrintService service;
        service.tool("lpoptions", std::string("printf '") + c.options + "'\n");
        ASSERT_EQ(CP_PRINT_SET_PAGESETUP("Office", "Letter", 612, 792), 1);
        EXPECT_EQ(CP_PRINT(squareProc, TEST_PSTR("Square"), nullptr, 0), 1);
        std::string list = runText("pdfimages -list -f 1 -l 1 '" + service.dir + "/job.pdf'");
        const size_t row = list.find("\n", list.find("----"));
        int page = 0, num = 0, width = 0;
        ASSERT_NE(row, std::string::npos) << list;
        ASSERT_EQ(sscanf(list.c_str() + row, "%d %d %*s %d", &page, &num, &width), 3) << list;
        EXPECT_EQ(width, c.imageWidth);
    }
}

// Before any print or page set-up, the page-size query asks the service.
TEST_F(Print, ThePageSizeQueryAsksTheServiceBeforeAnyPrint)
{
    const struct {
        const char *what;
        bool offered;
        int32_t answer;
        uint16_t width;
    } cases[] = {
        {"a destination: the width limited", true, 1, 1000},
        {"none: no page", false, 0, 1200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakePrintService service;
        if (!c.offered) TEST_WRITE_FILE(service.dir + "/none", {'x'});
        gCP_PRINT_PRESENT = CP_PRINT_UNASKED;
        uint16_t width = 1200;
        EXPECT_EQ(CP_PRINT_GET_PAGE_SIZE(&width, nullptr), c.answer);
        EXPECT_EQ(width, c.width);
    }
    gCP_PRINT_PRESENT = 0;
}

TEST_F(Print, TheTextPageProcedureMeasuresAndDrawsTheText)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    TW_ADD_BUF(w, "MMMM\rMMMM", 9);
    CP_TEXTED *ed = TW_GET_REC(w)->editor;
    CP_PRINT_RECT size{1, 1, 1, 1};
    EXPECT_EQ(CP_PRINT_TEXTED_PROC(nullptr, &size, CP_PRINT_MSG_SIZE, ed), 1);
    uint16_t bw = 0, bh = 0;
    CP_TEXTED_GET_BOX_SIZE(ed, &bw, &bh);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.right, bw);
    EXPECT_EQ(size.bottom, bh);
    EXPECT_GT(bh, 20) << "two lines";

    // The second line drawn at the top of a page buffer.
    Page page(120, 40);
    ASSERT_NE(page.g.port, nullptr);
    const int16_t line = int16_t(bh / 2);
    CP_PRINT_RECT part{line, 0, line + 40, 120};
    EXPECT_EQ(CP_PRINT_TEXTED_PROC(nullptr, &part, CP_PRINT_MSG_DRAW, ed), 1);
    int top = 0, below = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++)
            if (page.pixel(x, y) < 0x404040) (y < line ? top : below)++;
    EXPECT_GT(top, 20) << "the second line at the page's top";
    EXPECT_EQ(below, 0) << "nothing past the text";
}

// A row view of three rows under a 16-pixel header, two columns 40 and 60
// wide, rows 15 high; its owner paints every cell black and notes it.
struct Cell { uint16_t code, row, column; CP_RECT cell; };
std::vector<Cell> gCells;
void blackCells(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    gCells.push_back({code, row, column, cell});
    CPGDI *g = N_RV_GET_GDI(rv);
    GDI_SET_FORE_RGB(g, 0, 0, 0);
    DRW_PAINT_RECT(g, &cell);
}

N_RV *rowViewWindow(CPWIND **out)
{
    CPWIND *w = CP_WIND_NEW_EXT(6000, 0x20, [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                               uintptr_t b, void *) {
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    }, nullptr, 0, nullptr, CP_FOURCC("RVTW"));
    if (!w) return nullptr;
    N_RV *rv = N_RV_INIT_NEW(w, 1, 0, 0, 0, 0, 0, 0, 2, 0, blackCells, 0);
    if (!rv) return nullptr;
    rv->headerHeight = 16;
    rv->rowHeight = 15;
    rv->slots[0] = {40, uint16_t(0 << 3)};
    rv->slots[1] = {60, uint16_t(1 << 3)};
    N_RV_SETMAX_NO_DRAW(rv, 3);
    *out = w;
    return rv;
}

TEST_F(Print, TheRowViewPageProcedureMeasuresAndDrawsItsRows)
{
    CPWIND *w = nullptr;
    N_RV *rv = rowViewWindow(&w);
    ASSERT_NE(rv, nullptr);
    CP_PRINT_RECT size{};
    CP_PRINT_ROWVIEW_PROC(nullptr, &size, CP_PRINT_MSG_SIZE, rv);
    EXPECT_EQ(size.bottom, 16 + 3 * 15);
    EXPECT_EQ(size.right, 100) << "without a page: the columns' width";
    CP_PRINT_STATE page{{0, 0, 800, 600}};
    CP_PRINT_ROWVIEW_PROC(&page, &size, CP_PRINT_MSG_SIZE, rv);
    EXPECT_EQ(size.right, 600 - 1) << "the page's width less one pixel";

    // The part from row 1 on, 50 wide: rows 1 and 2 of the first column
    // and the second column's first 10 pixels, at the page's top.
    {
        Page paper(50, 40);
        ASSERT_NE(paper.g.port, nullptr);
        gCells.clear();
        CP_PRINT_RECT part{31, 0, 71, 50};
        CP_PRINT_ROWVIEW_PROC(nullptr, &part, CP_PRINT_MSG_DRAW, rv);
        ASSERT_EQ(gCells.size(), 4u);
        EXPECT_EQ(gCells[0].code, N_RV_CODE_CELL);
        EXPECT_EQ(gCells[0].row, 1);
        EXPECT_EQ(gCells[0].cell.top, 0);
        EXPECT_EQ(gCells[1].column, 1);
        EXPECT_EQ(gCells[1].cell.left, 40);
        EXPECT_EQ(gCells[3].row, 2);
        EXPECT_EQ(gCells[3].cell.top, 15);
        EXPECT_EQ(paper.pixel(5, 5), 0u) << "drawn on the page";
        EXPECT_EQ(paper.pixel(5, 35), 0xFFFFFFu) << "no row below the last";
    }
    EXPECT_EQ(GDI_IS_OVERIDE(), 0);

    // Print in the window with the row view focused: nothing is drawn,
    // and the alert says why.
    CP_WIND_SHOW(w);
    CP_WIND_ADD_FOCUS(w, 1);
    CP_WIND_SETFOCUS(w, 1);
    gCells.clear();
    const uint32_t windows = MEM_LLD_COUNT(gWINDLIST);
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    readAlerts();
    CP_WIND_HANDLE_STD_EVENT(w, CP_WM_PRINT, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(gCells.empty());
    EXPECT_EQ(told, kNoPrinting);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("no printing system present"), std::string::npos) << filed;
    EXPECT_NE(filed.find("Print Rowview"), std::string::npos) << filed;
    EXPECT_EQ(MEM_LLD_COUNT(gWINDLIST), windows);
}

// A list far taller than 16 bits of points prints every row, page after
// page: 16 + 5000 x 15 points on Letter's 720-point printable height
// (drawn at a destination of 72 dpi, to keep the 105 pages quick).
TEST_F(Print, ALongListPrintsEveryRowAcrossPages)
{
    FakePrintService service;
    service.tool("lpoptions", "echo 'Resolution/Output Resolution: *72dpi 300dpi'\n");
    CPWIND *w = nullptr;
    N_RV *rv = rowViewWindow(&w);
    ASSERT_NE(rv, nullptr);
    N_RV_SETMAX_NO_DRAW(rv, 5000);
    ASSERT_EQ(CP_PRINT_SET_PAGESETUP("Office", "Letter", 612, 792), 1);
    gCells.clear();
    EXPECT_EQ(CP_PRINT(CP_PRINT_ROWVIEW_PROC, TEST_PSTR("List"), rv, 0), 1);
    std::set<uint16_t> rows;
    for (const Cell &c : gCells)
        if (c.code == N_RV_CODE_CELL) rows.insert(c.row);
    EXPECT_EQ(rows.size(), 5000u);
    EXPECT_EQ(service.pages(), (16 + 5000 * 15 + 719) / 720);
}

}  // namespace
