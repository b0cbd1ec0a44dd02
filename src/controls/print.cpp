/*
 * print.cpp -- CP_PRINT: page printing and document printing (see print.h).
 *
 * Divisions, in order: the module's life; page printing; document files;
 * the page procedures.
 */
#include "controls/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/rowview.h"
#include "controls/stddlg.h"

#include "core/byteorder.h"
#include "core/core.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/proc.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "gui/element.h"
#include "gui/texted.h"
#include "gui/textengine.h"

uint8_t gCP_PRINT_PRESENT = CP_PRINT_UNASKED;
uint8_t gCP_PRINT_INITED = 0;

/* ---------------------------------------------------------------- life */

// Nothing is held between requests.
static void _CP_PRINT_KILL(uint32_t) {}

void _CP_PRINT_INIT(void)
{
    if (gCP_PRINT_INITED) return;
    static const uint8_t kName[] = "\x0CPrinter Kill";
    CP_CORE_HOOK_REGISTER_EXTENDED(_CP_PRINT_KILL, 0, 0x40000000u, kName, 1);
    gCP_PRINT_INITED = 1;
}

/* ---------------------------------------------------------------- the print service */

namespace {

struct Paper {
    const char *name;
    uint16_t width, height;   // points
};
// Offered when the destination names none.
constexpr Paper kPapers[] = {{"A4", 595, 842}, {"Letter", 612, 792}, {"Legal", 612, 1008},
                             {"A3", 842, 1191}, {"A5", 420, 595}};
constexpr int16_t kMargin = 36;              // half an inch round the printable area
constexpr int32_t kServiceWaitMs = 20000;    // the print service's commands
// Pages are drawn at the destination's default resolution, else this one,
// never finer than kMaxPpi (a page's pixels stay within what a buffer holds).
constexpr uint16_t kDefaultPpi = 300;
constexpr uint16_t kMaxPpi = 600;

const uint8_t kRecordKey[] = "\x0CPrint Record";
constexpr char kNoPrintingSystem[] = "No printing system is present on this computer: nothing can be printed.";

// The destinations the print service offers ("lpstat -e"), one a line.
std::vector<std::string> destinations(void)
{
    std::string out;
    std::vector<std::string> list;
    if (_CP_PROC_RUN_OUTPUT({"lpstat", "-e"}, kServiceWaitMs, out) != 0) return list;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line.size() < sizeof(CP_PRINT_RECORD::destination)) list.push_back(line);
        at = end + 1;
    }
    return list;
}

// The choices of one option of a destination ("lpoptions -l": a line
// "Name/Label: a *b c", the default starred); empty when it names none.
std::string optionChoices(const std::string &destination, const char *option)
{
    std::string out;
    if (destination.empty() || _CP_PROC_RUN_OUTPUT({"lpoptions", "-d", destination, "-l"}, kServiceWaitMs, out) != 0)
        return std::string();
    const std::string key = std::string(option) + "/";
    size_t at = out.find(key);
    while (at != std::string::npos && at != 0 && out[at - 1] != '\n') at = out.find(key, at + 1);
    const size_t colon = at == std::string::npos ? at : out.find(':', at);
    if (colon == std::string::npos) return std::string();
    const size_t end = out.find('\n', colon);
    return out.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

// The pixels per inch pages are drawn at: the destination's default
// "Resolution" ("*600dpi", "*600x300dpi": the first figure), else
// kDefaultPpi; at most kMaxPpi.
uint16_t resolutionOf(const std::string &destination)
{
    const std::string line = optionChoices(destination, "Resolution");
    const size_t star = line.find('*');
    long ppi = star == std::string::npos ? 0 : std::strtol(line.c_str() + star + 1, nullptr, 10);
    if (ppi < 72) ppi = kDefaultPpi;
    return uint16_t(std::min<long>(ppi, kMaxPpi));
}

// The paper sizes a destination names ("PageSize" of "lpoptions -l"),
// those of our standard list; the standard list when it names none.
std::vector<Paper> papersOf(const std::string &destination)
{
    std::vector<Paper> list;
    const std::string line = optionChoices(destination, "PageSize");
    for (const Paper &p : kPapers) {
        const std::string n = p.name;
        for (size_t i = line.find(n); i != std::string::npos; i = line.find(n, i + 1)) {
            const bool startOk = i == 0 || line[i - 1] == ' ' || line[i - 1] == '*';
            const bool endOk = i + n.size() == line.size() || line[i + n.size()] == ' ';
            if (startOk && endOk) {
                list.push_back(p);
                break;
            }
        }
    }
    if (list.empty()) list.assign(std::begin(kPapers), std::end(kPapers));
    return list;
}

// The remembered page set-up; none remembered: the service's default
// destination and its first paper.
CP_PRINT_RECORD loadRecord(void)
{
    CP_PRINT_RECORD r{};
    const int32_t status = FT_PREFS_READ(&r, sizeof r, kRecordKey, nullptr, 0, nullptr, nullptr);
    if (status == 1) {
        CP_PRINT_RECORD_SWAP(&r);
        r.destination[sizeof r.destination - 1] = 0;
        r.paper[sizeof r.paper - 1] = 0;
        if (r.width >= 72 && r.height >= 72) return r;
    }
    r = CP_PRINT_RECORD{};
    const Paper &p = kPapers[0];
    snprintf(r.paper, sizeof r.paper, "%s", p.name);
    r.width = p.width;
    r.height = p.height;
    return r;
}

// ARGB bytes (our buffers) -> the native 32-bit words cairo's images hold.
void toCairo(const CPGDI *gdi, uint8_t *dst, int32_t stride, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *src = GDI_GET_BASE_OF_SCANLINE(gdi, y);
        auto *row = reinterpret_cast<uint32_t *>(dst + size_t(y) * size_t(stride));
        for (int32_t x = 0; x < width; x++, src += 4)
            row[x] = 0xFF000000u | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 8 | src[3];
    }
}

// Draws every page of the document into a PDF at `pdf`: the document is
// cut into printable areas, left to right, then top to bottom, each drawn
// in points at ppi pixels per inch (lowered until a page's pixels fit a
// buffer). 0 or an error.
int32_t writePages(CP_PRINT_PAGEPROC proc, void *data, const CP_PRINT_RECORD &rec, uint16_t ppi,
                   const std::string &pdf, uint32_t *pages)
{
    *pages = 0;
    const int16_t pw = int16_t(rec.width), ph = int16_t(rec.height);
    CP_PRINT_STATE state{{kMargin, kMargin, int16_t(ph - kMargin), int16_t(pw - kMargin)}};
    const int32_t areaW = state.page.right - state.page.left, areaH = state.page.bottom - state.page.top;
    CP_PRINT_RECT doc{0, 0, 0, 0};
    proc(&state, &doc, CP_PRINT_MSG_SIZE, data);
    const int32_t docW = int32_t(std::clamp<int64_t>(int64_t(doc.right) - doc.left, 1, INT32_MAX));
    const int32_t docH = int32_t(std::clamp<int64_t>(int64_t(doc.bottom) - doc.top, 1, INT32_MAX));
    const int32_t across = (docW + areaW - 1) / areaW, down = (docH + areaH - 1) / areaH;
    // A 32-bit row holds at most kMaxRowPixels; a buffer's side 32767.
    constexpr int32_t kMaxRowPixels = 0x7FFC / 4;
    ppi = uint16_t(std::clamp<int32_t>(ppi, 72, std::min(kMaxRowPixels * 72 / areaW, 32767 * 72 / areaH)));
    const int32_t pixW = areaW * ppi / 72, pixH = areaH * ppi / 72;

    cairo_surface_t *out = cairo_pdf_surface_create(pdf.c_str(), pw, ph);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return -36;
    }
    cairo_t *cr = cairo_create(out);
    int32_t err = 0;
    for (int32_t row = 0; row < down && !err; row++) {
        for (int32_t col = 0; col < across && !err; col++) {
            // The part of the document on this page, drawn into a buffer
            // of the printable area, placed inside the margins.
            CPGDI page{};
            if (!GDI_NEW(&page, uint16_t(pixW), uint16_t(pixH), 6, 0)) {
                err = -108;
                break;
            }
            RAS_SET_RESOLUTION(page.port, ppi);
            CPGDISAVE save{};
            GDI_ENTER(&page, &save);
            GDI_SET_FORE_RGB(&page, 0xFFFF, 0xFFFF, 0xFFFF);
            const CP_RECT all{0, 0, int16_t(areaH), int16_t(areaW)};
            DRW_PAINT_RECT(&page, &all);
            GDI_SET_FORE_RGB(&page, 0, 0, 0);
            CP_PRINT_RECT part{row * areaH, col * areaW, row * areaH + areaH, col * areaW + areaW};
            proc(&state, &part, CP_PRINT_MSG_DRAW, data);
            GDI_LEAVE(&page, &save);

            cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixW, pixH);
            cairo_surface_flush(img);
            toCairo(&page, cairo_image_surface_get_data(img), cairo_image_surface_get_stride(img), pixW, pixH);
            cairo_surface_mark_dirty(img);
            GDI_DISPOSE(&page);
            // The pixels placed inside the margins at their resolution.
            cairo_save(cr);
            cairo_translate(cr, kMargin, kMargin);
            cairo_scale(cr, 72.0 / ppi, 72.0 / ppi);
            cairo_set_source_surface(cr, img, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_show_page(cr);
            cairo_surface_destroy(img);
            ++*pages;
        }
    }
    cairo_destroy(cr);
    cairo_surface_finish(out);
    if (!err && cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) err = -36;
    cairo_surface_destroy(out);
    return err;
}

}  // namespace

void CP_PRINT_RECORD_SWAP(CP_PRINT_RECORD *r)
{
    if (!r) return;
    r->width = CORE_BE(r->width);
    r->height = CORE_BE(r->height);
}

/* ---------------------------------------------------------------- page printing */

// Said in the message list and, to the person who asked, in an alert.
static void noPrinter(const uint8_t *title)
{
    char info[256] = "";
    if (title) STR_P2C(title, info);
    CP_CORE_MESSAGEC("[PRINT] no printing system present", 0, info, "CP", 0, CP_MSG_LEVEL_2);
    uint8_t text[256];
    STR_C2P(kNoPrintingSystem, text);
    CP_STDDLG_ALERT(text, 0, 0, 0);
}

// The destination pages go to: the page set-up's while the service still
// offers it, else the service's first; empty when there is none.
static std::string destinationFor(const CP_PRINT_RECORD &rec)
{
    const std::vector<std::string> all = destinations();
    gCP_PRINT_PRESENT = all.empty() ? 0 : 1;
    for (const std::string &d : all)
        if (d == rec.destination) return d;
    return all.empty() ? std::string() : all.front();
}

int32_t CP_PRINT(CP_PRINT_PAGEPROC proc, const uint8_t *title, void *data, uint32_t flags)
{
    (void)flags;
    _CP_PRINT_INIT();
    const CP_PRINT_RECORD rec = loadRecord();
    const std::string dest = proc ? destinationFor(rec) : std::string();
    if (dest.empty()) {
        noPrinter(title);
        return 0;
    }
    char name[256] = "";
    if (title) STR_P2C(title, name);
    const char *tmp = getenv("TMPDIR");
    std::string pdf = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-print-XXXXXX";
    const int fd = mkstemp(pdf.data());
    if (fd < 0) {
        CP_CORE_ERRORC("[PRINT] no room for the pages", -36, name);
        return 0;
    }
    close(fd);
    uint32_t pages = 0;
    int32_t err = writePages(proc, data, rec, resolutionOf(dest), pdf, &pages);
    if (err) {
        CP_CORE_ERRORC("[PRINT] pages not drawn", err, name);
    } else {
        // The service takes its own copy of the file before lp ends.
        const int32_t status = _CP_PROC_RUN({"lp", "-d", dest, "-o", std::string("media=") + rec.paper, "-t",
                                             name[0] ? name : "Untitled", "--", pdf},
                                            kServiceWaitMs, nullptr, nullptr, 0);
        if (status != 0) {
            err = status < 0 ? status : -status;
            CP_CORE_ERRORC("[PRINT] the print service refused the job", err, name);
        }
    }
    unlink(pdf.c_str());
    return err ? 0 : 1;
}

// A list of names for the list question: refValue is the list.
static void drawName(CPGDI *gdi, void *refValue, int32_t item, uint32_t, uint32_t, uint32_t)
{
    const auto *names = static_cast<const std::vector<std::string> *>(refValue);
    if (!names || item < 0 || size_t(item) >= names->size()) return;
    uint8_t p[256];
    STR_C2P((*names)[size_t(item)].c_str(), p);
    DRW_STRING(gdi, p);
}

// Asks for the destination, then its paper; both kept for the next print.
void CP_PRINT_SHOW_PAGESETUP(void)
{
    _CP_PRINT_INIT();
    const CP_PRINT_RECORD rec = loadRecord();
    std::vector<std::string> dests = destinations();
    gCP_PRINT_PRESENT = dests.empty() ? 0 : 1;
    if (dests.empty()) {
        static const uint8_t kTitle[] = "\x0A" "Page Setup";
        noPrinter(kTitle);
        return;
    }
    uint16_t d = 0;
    for (size_t i = 0; i < dests.size(); i++)
        if (dests[i] == rec.destination) d = uint16_t(i);
    static const uint8_t kWhere[] = "\x0C" "Destination:";
    if (!CP_STDDLG_ASK_LIST_ITEM(kWhere, &d, uint16_t(dests.size()), &dests, drawName)) return;
    const std::vector<Paper> papers = papersOf(dests[d]);
    std::vector<std::string> names;
    uint16_t p = 0;
    for (const Paper &x : papers) {
        if (std::string(rec.paper) == x.name) p = uint16_t(names.size());
        names.emplace_back(x.name);
    }
    static const uint8_t kPaper[] = "\x0B" "Paper size:";
    if (!CP_STDDLG_ASK_LIST_ITEM(kPaper, &p, uint16_t(names.size()), &names, drawName)) return;
    CP_PRINT_SET_PAGESETUP(dests[d].c_str(), papers[p].name, papers[p].width, papers[p].height);
}

int32_t CP_PRINT_SET_PAGESETUP(const char *destination, const char *paper, uint16_t width, uint16_t height)
{
    if (!destination || !paper || width < 72 || height < 72) return 0;
    CP_PRINT_RECORD rec{};
    snprintf(rec.destination, sizeof rec.destination, "%s", destination);
    snprintf(rec.paper, sizeof rec.paper, "%s", paper);
    rec.width = width;
    rec.height = height;
    CP_PRINT_RECORD_SWAP(&rec);
    return FT_PREFS_WRITE(&rec, sizeof rec, kRecordKey, nullptr, 0, nullptr);
}

int32_t CP_PRINT_GET_PAGE_SIZE(uint16_t *width, CP_RECT *rect)
{
    (void)rect;
    _CP_PRINT_INIT();
    if (gCP_PRINT_PRESENT == CP_PRINT_UNASKED) gCP_PRINT_PRESENT = destinations().empty() ? 0 : 1;
    if (!gCP_PRINT_PRESENT) return 0;   // as the service answered the last print or page set-up
    if (width) {
        if (*width < 100) *width = 100;
        if (*width > 1000) *width = 1000;
    }
    return 1;
}

/* ---------------------------------------------------------------- document files */

int32_t CP_PRINT_DOC(const CP_FSSPEC *file)
{
    _CP_PRINT_INIT();
    return _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(file, TEST_KEYMODIFIER(0) ? 0 : 1);
}

/* ---------------------------------------------------------------- page procedures */

// A text editor's text box: its size, and any part of it drawn into the
// current context with the part's top-left at the context's origin.
int32_t CP_PRINT_TEXTED_PROC(CP_PRINT_STATE *state, CP_PRINT_RECT *rect, int16_t msg, void *data)
{
    (void)state;
    auto *ed = static_cast<CP_TEXTED *>(data);
    if (!ed || !ed->te || !rect) return 1;
    if (msg == CP_PRINT_MSG_SIZE) {
        uint16_t w = 0, h = 0;
        CP_TEXTED_GET_BOX_SIZE(ed, &w, &h);
        *rect = {0, 0, h, w};
    } else if (msg == CP_PRINT_MSG_DRAW) {
        CPGDI *g = GDI_GET_CURRENT();
        if (!g) return 1;
        TE_REC *te = ed->te;
        const CP_RECT dest = te->dest, view = te->view;
        CPGDI *gdi = te->gdi;
        const uint8_t active = te->active;
        const int16_t width = int16_t(dest.right - dest.left), height = int16_t(dest.bottom - dest.top);
        te->active = 0;
        te->gdi = g;
        te->dest = {int16_t(-rect->top), int16_t(-rect->left), int16_t(height - rect->top), int16_t(width - rect->left)};
        te->view = {0, 0, int16_t(rect->bottom - rect->top), int16_t(rect->right - rect->left)};
        TE_UPDATE(te, &te->view);
        te->dest = dest;
        te->view = view;
        te->gdi = gdi;
        te->active = active;
    }
    return 1;
}

// Row view: header, rows and footer one below the other, the shown columns
// side by side from the left.
static int16_t rowHeight(const N_RV *rv) { return int16_t(rv->rowHeight ? rv->rowHeight : ap.fontSize[3] + 4); }

static int32_t columnsWidth(const N_RV *rv)
{
    int32_t w = 0;
    for (uint16_t i = 0; i < rv->columnCount && i < N_RV_MAX_COLUMNS; i++)
        if (!N_RV_SLOT_HIDDEN(rv->slots[i])) w += rv->slots[i].width;
    return w;
}

// Every shown cell of one band (header, a row, footer) whose rectangle in
// the document meets the part asked for, drawn moved by the part's origin.
static void drawBand(N_RV *rv, uint16_t code, uint32_t row, int32_t top, int32_t height, const CP_PRINT_RECT &part)
{
    if (top >= part.bottom || top + height <= part.top) return;
    int32_t left = 0;
    for (uint16_t i = 0; i < rv->columnCount && i < N_RV_MAX_COLUMNS; i++) {
        const N_RV_SLOT &s = rv->slots[i];
        if (N_RV_SLOT_HIDDEN(s)) continue;
        const int32_t right = left + s.width;
        if (right > part.left && left < part.right) {
            const CP_RECT cell{int16_t(top - part.top), int16_t(left - part.left), int16_t(top + height - part.top),
                               int16_t(right - part.left)};
            N_RV_CALLROWDRAW(rv, code, row, N_RV_SLOT_NUMBER(s), cell, 1, 0);
        }
        left = right;
    }
}

int32_t CP_PRINT_ROWVIEW_PROC(CP_PRINT_STATE *state, CP_PRINT_RECT *rect, int16_t msg, void *data)
{
    auto *rv = static_cast<N_RV *>(data);
    if (!rv || !rect) return 1;
    const int32_t rh = rowHeight(rv);
    const int64_t height = int64_t(rv->rowCount) * rh + rv->headerHeight + rv->footerHeight;
    if (msg == CP_PRINT_MSG_SIZE) {
        const int32_t width = state ? state->page.right - state->page.left : columnsWidth(rv) + 1;
        *rect = {0, 0, int32_t(std::min<int64_t>(height, INT32_MAX)), std::max(0, width - 1)};
    } else if (msg == CP_PRINT_MSG_DRAW) {
        CPGDI *g = GDI_GET_CURRENT();
        if (!g || !rh) return 1;
        // The owner's drawing goes to the page, whatever context it names.
        const bool mine = !GDI_IS_OVERIDE() && GDI_SET_OVERRIDE(g);
        if (rv->headerHeight) drawBand(rv, N_RV_CODE_HEADER, 0, 0, rv->headerHeight, *rect);
        const int32_t first = std::max(0, (rect->top - rv->headerHeight) / rh);
        for (int64_t r = first; r < rv->rowCount; r++) {
            const int64_t top = rv->headerHeight + r * rh;
            if (top >= rect->bottom) break;
            drawBand(rv, N_RV_CODE_CELL, uint32_t(r), int32_t(top), rh, *rect);
        }
        if (rv->footerHeight)
            drawBand(rv, N_RV_CODE_FOOTER, 0, int32_t(height - rv->footerHeight), rv->footerHeight, *rect);
        if (mine) GDI_SET_OVERRIDE(nullptr);
    }
    return 1;
}

