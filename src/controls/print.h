/*
 * print.h -- CP_PRINT: page printing for the windows and printing of
 * document files.
 *
 * Windows print through a page procedure that can report their document's
 * size and draw any part of it (text editors and row views have one
 * here). Page printing needs a printing system; this program has none, so
 * gCP_PRINT_PRESENT stays clear and every print request, page set-up and
 * page-width query answers that nothing can be printed, drawing nothing
 * and calling no procedure. Document files are printed by the system's
 * own print command (core/proc.h: an argument vector, never a shell).
 *
 * The module initialises on its first request and registers its exit hook
 * once; it holds nothing to release.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"

struct CPELEMENT;

// What a page procedure is handed while a page prints.
struct CP_PRINT_STATE {
    CP_RECT page;   // the printable area of a page, in pixels
};

// Page procedure messages.
enum : int16_t {
    CP_PRINT_MSG_SIZE = 1,   // write the document's size into the rectangle as (0, 0, width, height)
    CP_PRINT_MSG_DRAW = 3,   // draw the part in the rectangle (its origin is the page's offset)
};

// (state, rectangle, message, document) -> 1.
typedef int32_t (*CP_PRINT_PAGEPROC)(CP_PRINT_STATE *state, CP_RECT *rect, int16_t msg, void *data);

// Whether a printing system is present. Nothing here sets it.
extern uint8_t gCP_PRINT_PRESENT;
// Set once the exit hook is registered.
extern uint8_t gCP_PRINT_INITED;

// -> 1 when printed, 0 when not (always 0 without a printing system).
int32_t CP_PRINT(CP_PRINT_PAGEPROC proc, const uint8_t *title, void *data, uint32_t flags);
// Initialises the module; there is no page set-up to show.
void CP_PRINT_SHOW_PAGESETUP(void);
// 1 with *width limited to 100..1000 when a printing system is present;
// 0 without one, *width left alone. The rectangle is not used.
int32_t CP_PRINT_GET_PAGE_SIZE(uint16_t *width, CP_RECT *rect);
// The system prints the document file, or with Option held opens it.
int32_t CP_PRINT_DOC(const CP_FSSPEC *file);

// Page procedures: data is a CP_TEXTED, or an N_RV. A row view's document
// is its header, every row and its footer, as wide as the page less one
// pixel (without a page: its columns' width).
int32_t CP_PRINT_TEXTED_PROC(CP_PRINT_STATE *state, CP_RECT *rect, int16_t msg, void *data);
int32_t CP_PRINT_ROWVIEW_PROC(CP_PRINT_STATE *state, CP_RECT *rect, int16_t msg, void *data);

void _CP_PRINT_INIT(void);
// Fills the window layer's page set-up and row-view print calls.
void CP_PRINT_REGISTER(void);
