/*
 * print.cpp -- CP_PRINT: page printing and document printing (see print.h).
 *
 * Divisions, in order: the module's life; page printing; document files;
 * the page procedures.
 */
#include "controls/print.h"

#include <algorithm>

#include "controls/rowview.h"

#include "core/core.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/proc.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/element.h"
#include "gui/gdi.h"
#include "gui/texted.h"
#include "gui/textengine.h"

uint8_t gCP_PRINT_PRESENT = 0;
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

/* ---------------------------------------------------------------- page printing */

static void noPrinter(const uint8_t *title)
{
    char info[256] = "";
    if (title) STR_P2C(title, info);
    CP_CORE_MESSAGEC("[PRINT] no printing system present", 0, info, "CP", 0, CP_MSG_LEVEL_2);
}

int32_t CP_PRINT(CP_PRINT_PAGEPROC proc, const uint8_t *title, void *data, uint32_t flags)
{
    (void)data;
    (void)flags;
    _CP_PRINT_INIT();
    if (!gCP_PRINT_PRESENT || !proc) {
        noPrinter(title);
        return 0;
    }
    // A printing system would be driven here; none is ever present.
    return 0;
}

void CP_PRINT_SHOW_PAGESETUP(void) { _CP_PRINT_INIT(); }

int32_t CP_PRINT_GET_PAGE_SIZE(uint16_t *width, CP_RECT *rect)
{
    (void)rect;
    _CP_PRINT_INIT();
    if (!gCP_PRINT_PRESENT) return 0;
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
int32_t CP_PRINT_TEXTED_PROC(CP_PRINT_STATE *state, CP_RECT *rect, int16_t msg, void *data)
{
    (void)state;
    auto *ed = static_cast<CP_TEXTED *>(data);
    if (!ed || !ed->te || !rect) return 1;
    if (msg == CP_PRINT_MSG_SIZE) {
        uint16_t w = 0, h = 0;
        CP_TEXTED_GET_BOX_SIZE(ed, &w, &h);
        *rect = {0, 0, int16_t(h), int16_t(w)};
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
static void drawBand(N_RV *rv, uint16_t code, uint32_t row, int32_t top, int32_t height, const CP_RECT &part)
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

int32_t CP_PRINT_ROWVIEW_PROC(CP_PRINT_STATE *state, CP_RECT *rect, int16_t msg, void *data)
{
    auto *rv = static_cast<N_RV *>(data);
    if (!rv || !rect) return 1;
    const int32_t rh = rowHeight(rv);
    const int64_t height = int64_t(rv->rowCount) * rh + rv->headerHeight + rv->footerHeight;
    if (msg == CP_PRINT_MSG_SIZE) {
        const int32_t width = state ? state->page.right - state->page.left : columnsWidth(rv) + 1;
        *rect = {0, 0, int16_t(std::min<int64_t>(height, 0x7FFF)), int16_t(std::max(0, width - 1))};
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

static void printRowView(CPELEMENT *rowView)
{
    static const uint8_t kTitle[] = "\x0DPrint Rowview";
    if (N_RV *rv = N_RV_OF(rowView)) CP_PRINT(CP_PRINT_ROWVIEW_PROC, kTitle, rv, 0);
}

void CP_PRINT_REGISTER(void)
{
    gCP_CONTROLS_HANDLERS.showPageSetup = CP_PRINT_SHOW_PAGESETUP;
    gCP_CONTROLS_HANDLERS.rvPrint = printRowView;
}
