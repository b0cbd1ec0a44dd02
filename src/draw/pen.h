/*
 * pen.h -- CP_PEN_: pens, the pen list and the eight standard pens.
 *
 * A pen bundles colour, size, mode (with a second colour) and pattern.
 * Selecting it into a drawing context applies to the port only what
 * differs from the context's cache of applied attributes; the mode is
 * applied every time.
 *
 * Invariants:
 *  (1) gPENS is an LLD list (core/memory.h); new pens go to the head.
 *  (2) at most one pen per context carries CP_PEN_F_SELECTED from that
 *      context's last selection; a disposed pen is cleared from every
 *      context that selected it (see CP_PEN_DISPOSE).
 *
 * Threading: pens are changed and selected inside GDI_ENTER/GDI_LEAVE.
 */
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "core/types.h"

struct CPGDI;

// Attribute bits of a mask.
enum : uint32_t {
    CP_PEN_A_COLOR   = 1,
    CP_PEN_A_SIZE    = 2,
    CP_PEN_A_MODE    = 4,   // mode together with the second colour
    CP_PEN_A_PATTERN = 8,   // pattern kind together with the pattern bytes
    CP_PEN_A_ALL     = 0xFFFFFFFFu,
};

// Pen modes and pattern kinds.
enum : uint16_t {
    CP_PEN_MODE_COPY = 0, CP_PEN_MODE_XOR = 1, CP_PEN_MODE_TRANSPARENT = 2, CP_PEN_MODE_TWO_COLOR = 3,
    CP_PEN_PAT_SOLID = 0, CP_PEN_PAT_GRAY = 1, CP_PEN_PAT_OWN = 2,
};

// Pen flags.
enum : uint32_t {
    CP_PEN_F_SELECTED = 1u << 28,
    CP_PEN_F_KEPT     = 1u << 29,
};

struct CPPENATTR {
    uint32_t mask;
    CP_RGB color;
    uint16_t size;
    uint16_t mode;
    uint16_t patKind;
    CP_RGB color2;
    uint8_t pattern[8];
};

struct CPPEN {
    CPPEN *next, *prev;   // the list links (an LLD)
    uint32_t flags;
    CPPENATTR attr;
    uint8_t notRealised;
};

extern CPPEN *gPENS;
extern CPPEN **gSTDPENS;   // eight slots

CPPEN *CP_PEN_CREATE(void);
void CP_PEN_CHANGE(CPPEN *pen, const CPPENATTR *attr);
CPPEN *CP_PEN_CLONE(const CPPEN *pen, const CPPENATTR *attr);
void CP_PEN_DISPOSE(CPPEN *pen);
void CP_PEN_GET_ATTRIB(const CPPEN *pen, uint32_t mask, void *out);
CPPEN *CP_PEN_GET_STD(uint32_t index);
CPPEN *CP_PEN_SELECT(CPPEN *pen, CPGDI *gdi);

uint32_t _CP_PEN_ATRIB_DIFF(const CPPENATTR *applied, const CPPENATTR *pen);
void _CP_PEN_2_GDI(CPGDI *gdi, CPPENATTR *attr, uint32_t mask);
int32_t _CP_PEN_CREATE(CPPENATTR *attr, CPGDI *gdi);
void _CP_PEN_INIT(void);
void _CP_PEN_KILL(void);
// 1 while pen is a pen of gPENS (not disposed).
int32_t _CP_PEN_IS_LIVE(const CPPEN *pen);
