/*
 * draw.h -- DRW_: the drawing vocabulary of the system.
 *
 * Every drawing operation takes the context first and runs the drawing
 * check (_GDI_CHECKGDI): nothing is drawn unless the context (or the
 * override context) is entered, current and not locked. Drawing uses the
 * pen last selected into the context. Results: 0 when drawn, else the
 * check's answer. The rectangle arithmetic draws nothing and checks nothing.
 */
#pragma once
#include <cstdint>

#include "core/resources.h"
#include "core/types.h"

struct CPGDI;

int32_t DRW_FRAME_RECT(CPGDI *gdi, const CP_RECT *r);
int32_t DRW_PAINT_RECT(CPGDI *gdi, const CP_RECT *r);
int32_t DRW_FRAME_OVAL(CPGDI *gdi, const CP_RECT *r);
int32_t DRW_PAINT_OVAL(CPGDI *gdi, const CP_RECT *r);
int32_t DRW_MOVETO(CPGDI *gdi, int16_t h, int16_t v);
int32_t DRW_LINETO(CPGDI *gdi, int16_t h, int16_t v);
int32_t DRW_PIXEL(CPGDI *gdi, int16_t h, int16_t v);
int32_t DRW_INVERT_RECT(CPGDI *gdi, const CP_RECT *r);
int32_t DRW_DRAW_CICON(CPGDI *gdi, CP_RECT r, const CP_CICON *icon);
int32_t DRW_DRAW_PICTURE(CPGDI *gdi, CP_RECT r, const CP_PICTURE *pic);
int32_t DRW_PAINT_POLYPOINT(CPGDI *gdi, const CP_POINT *pts, int32_t count);

// The string capture: while gSTRCAPSTATE is set, the next string given to
// DRW_STRING or DRW_STRING_BOX is copied into gSTRCAP (length-prefixed)
// and the flag cleared, whether or not the context may draw.
extern uint8_t gSTRCAPSTATE;
extern STR255 gSTRCAP;

int32_t DRW_STRING(CPGDI *gdi, const uint8_t *s);
// DRW_STRING from the pen, cut to end before `right` with an ellipsis
// when the whole string is wider (list cells, columns).
int32_t DRW_STRING_FIT(CPGDI *gdi, const uint8_t *s, int16_t right);
int32_t DRW_NUM(CPGDI *gdi, int32_t n);
int32_t DRW_STRING_BOX(CPGDI *gdi, const uint8_t *s, CP_RECT r, int32_t centred);
// Word-wrapped text in the box, clipped to it; justification 0 or -2 left,
// 1 centred, -1 right.
int32_t DRW_TEXTBOX(CPGDI *gdi, const uint8_t *text, int32_t len, const CP_RECT *r, int16_t just);

// Composed figures.
int32_t DRW_COLORBAR(CPGDI *gdi, CP_RECT r, int32_t strip, int32_t full);
int32_t DRW_CHESS_RECT(CPGDI *gdi, const CP_RECT *r, int16_t cellSize, int16_t cellCount);
// Directions: 4 one vertical line per column, 5 one horizontal line per row.
int32_t DRW_GRADIENT_RECT(CPGDI *gdi, const CP_RECT *r, const CP_RGB *colour, int16_t from, int16_t to,
                          int16_t direction);
int32_t DRW_DRAW_LED(CPGDI *gdi, const CP_RGB *colour, const CP_RECT *r, int32_t lit);
// Directions: 0 down, 1 up, 2 left, 3 right.
int32_t DRW_DRAWARROW(CPGDI *gdi, CP_RECT r, int16_t direction);
int32_t DRW_STD_ICON(CPGDI *gdi, CP_RECT r, const uint8_t *name);

// Rectangle arithmetic. Points packed in one word: v high, h low.
void DRW_SETRECT(CP_RECT *r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void DRW_OFFSETRECT(CP_RECT *r, int16_t dh, int16_t dv);
void DRW_INSETRECT(CP_RECT *r, int16_t dh, int16_t dv);
int32_t DRW_SECTRECT(const CP_RECT *a, const CP_RECT *b, CP_RECT *out);
void DRW_UNIONRECT(const CP_RECT *a, const CP_RECT *b, CP_RECT *out);
int32_t DRW_EMPTYRECT(const CP_RECT *r);
int32_t DRW_PTINRECT(uint32_t pt, const CP_RECT *r);
// Whether p lies in r: the top and left edges are in, the bottom and right out.
bool DRW_POINT_IN_RECT(const CP_RECT &r, CP_POINT p);
void DRW_CLIP_RECT_TO_RECT(CP_RECT *a, const CP_RECT *b);
void DRW_FIT_RECT(CP_RECT *a, CP_RECT *b, int32_t mode);
void DRW_CENTRE_RECT(CP_RECT outer, CP_RECT *r);
void DRW_LETTERBOX_RECT(const CP_RECT *source, const CP_RECT *area, CP_RECT *out);
void DRW_INDEX_RECT(CP_RECT r, CP_RECT *out, int16_t columns, int16_t rows, int16_t column, int16_t row);
void DRW_INDEX_RECT_P(uint32_t pt, CP_RECT r, CP_RECT *out, int16_t columns, int16_t rows, int16_t *column,
                      int16_t *row);
void _DRW_STD_ICON_POS_RECT(CP_RECT r, int16_t quarters, int16_t cells, int16_t first, int16_t last, CP_RECT *out);
