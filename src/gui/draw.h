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

int32_t DRW_STRING(CPGDI *gdi, const uint8_t *s);
