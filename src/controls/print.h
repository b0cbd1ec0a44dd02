/*
 * print.h -- CP_PRINT: page printing for the windows and printing of
 * document files.
 *
 * Windows print through a page procedure that can report their document's
 * size and draw any part of it (text editors and row views have one
 * here). Pages go to the system's print service: each page's printable
 * area (the paper less half an inch round) is drawn by our rasteriser in
 * points into an offscreen buffer at the destination's default resolution
 * (300 pixels per inch when it names none, at most 600), the pages are
 * written as one PDF (an image a page at that resolution) and handed to "lp" with the destination and
 * paper the page set-up chose (an argument vector, never a shell). The
 * destinations are those "lpstat -e" lists; with none, printing answers 0
 * and files a message. Document files are printed by the system's own
 * print command.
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

// A document's size or a part of it, in pixels: 32 bits, as a long list
// is far taller than 16 bits hold.
struct CP_PRINT_RECT {
    int32_t top, left, bottom, right;
};

// (state, rectangle, message, document) -> 1.
typedef int32_t (*CP_PRINT_PAGEPROC)(CP_PRINT_STATE *state, CP_PRINT_RECT *rect, int16_t msg, void *data);

// The page set-up, kept as the preference "Print Record" (big-endian):
//   0  64  destination, zero-terminated (empty: the service's first)
//  64  32  paper, zero-terminated, as the service names it
//  96   2  paper width in points
//  98   2  paper height in points
struct CP_PRINT_RECORD {
    char destination[64];
    char paper[32];
    uint16_t width, height;
};
static_assert(sizeof(CP_PRINT_RECORD) == 100);
void CP_PRINT_RECORD_SWAP(CP_PRINT_RECORD *r);   // host <-> big-endian, its own inverse

// Whether the print service offered a destination when last asked;
// CP_PRINT_UNASKED until it was first asked.
enum : uint8_t { CP_PRINT_UNASKED = 2 };
extern uint8_t gCP_PRINT_PRESENT;
// Set once the exit hook is registered.
extern uint8_t gCP_PRINT_INITED;

// -> 1 when the service took the pages, 0 when not (no destination, a
// page that could not be drawn, the service refused; each filed).
int32_t CP_PRINT(CP_PRINT_PAGEPROC proc, const uint8_t *title, void *data, uint32_t flags);
// Asks for the destination and its paper (the paper sizes the destination
// names, else a standard list) and keeps them.
void CP_PRINT_SHOW_PAGESETUP(void);
// Keeps a page set-up (sizes in points); 1 when stored.
int32_t CP_PRINT_SET_PAGESETUP(const char *destination, const char *paper, uint16_t width, uint16_t height);
// 1 with *width limited to 100..1000 when the service offered a
// destination when last asked (by a print, the page set-up, or, before
// either, by this call); 0 without one, *width left alone. The rectangle
// is not used.
int32_t CP_PRINT_GET_PAGE_SIZE(uint16_t *width, CP_RECT *rect);
// The system prints the document file, or with Option held opens it.
int32_t CP_PRINT_DOC(const CP_FSSPEC *file);

// Page procedures: data is a CP_TEXTED, or an N_RV. A row view's document
// is its header, every row and its footer, as wide as the page less one
// pixel (without a page: its columns' width).
int32_t CP_PRINT_TEXTED_PROC(CP_PRINT_STATE *state, CP_PRINT_RECT *rect, int16_t msg, void *data);
int32_t CP_PRINT_ROWVIEW_PROC(CP_PRINT_STATE *state, CP_PRINT_RECT *rect, int16_t msg, void *data);

void _CP_PRINT_INIT(void);
