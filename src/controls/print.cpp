/*
 * print.cpp -- CP_PRINT: page printing and document printing (see print.h).
 *
 * Divisions, in order: the module's life; page printing; document files;
 * the page procedures.
 */
#include "controls/print.h"

#include "core/core.h"
#include "core/message.h"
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

void CP_PRINT_REGISTER(void)
{
    gCP_CONTROLS_HANDLERS.showPageSetup = CP_PRINT_SHOW_PAGESETUP;
}
