/*
 * clipboard.h -- CP_CLIP_: the clipboard, by flavour.
 *
 * The clipboard holds several flavours of one piece of data at once
 * ('TEXT', 'PICT', 'RGBC', 'styl' and the private flavours of other
 * modules); a writer clears it first and then puts each flavour. The store
 * is in the process; 'TEXT' is also exchanged with the desktop's clipboard
 * through the display backend (UTF-8 and LF line ends there, Windows
 * Latin 1 and CR line ends here). When the desktop's text changed since we
 * last put or read it, another program wrote the clipboard: the store is
 * replaced by that text alone.
 *
 * 'PICT' data crosses this interface as a picture (CP_PICTURE); in the
 * store it is flattened, big-endian:
 *
 *   OFFSET SIZE DESCRIPTION
 *        0    8 frame (top, left, bottom, right)
 *        8    2 width
 *       10    2 height
 *       12  w*h*4 pixels, bytes alpha, red, green, blue, row after row
 *
 * Failures answer 0 or null, leave nothing allocated and queue no message.
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

enum : uint32_t {
    CP_CLIP_TEXT = CP_FOURCC("TEXT"),
    CP_CLIP_PICT = CP_FOURCC("PICT"),
    CP_CLIP_RGBC = CP_FOURCC("RGBC"),
    CP_CLIP_STYL = CP_FOURCC("styl"),
};

void CP_CLIP_CLEAR(void);
int32_t CP_CLIP_HAS_FLAVOR(uint32_t flavor);
// Adds one flavour without clearing the others (a flavour put again
// replaces its data). 'PICT': data is a CP_PICTURE and size is not used.
int32_t CP_CLIP_SET(const void *data, uint32_t size, uint32_t flavor);
// A new pointer block with the flavour's data (the caller frees it with
// MEM_DISPOSE_PTR); for 'PICT' a new CP_PICTURE (DISPOSEPICTURE) and the
// flattened size. *size is written only on success.
void *CP_CLIP_GET(uint32_t *size, uint32_t flavor);

// Forgets the store and what the desktop last held (tests).
void _CP_CLIP_RESET(void);
