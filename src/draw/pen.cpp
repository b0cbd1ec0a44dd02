/*
 * pen.cpp -- CP_PEN_: pens, the pen list, the standard pens and selection.
 *
 * The context's cache of applied attributes is what makes selection cheap:
 * _CP_PEN_ATRIB_DIFF names what would change the port, _CP_PEN_2_GDI
 * applies only that (and the mode, always).
 */
#include "draw/pen.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/memory.h"
#include "core/shell.h"
#include "draw/gdi.h"

// Keeps the pens in a linked list with a matching set of live addresses, builds eight shared
// standard pens on first request and applies pens to drawing contexts. Changing a pen edits its
// record and nothing else; the port sees it at the next selection, which compares the record with
// the context's cache and writes the differences to both. List and set change together under the
// drawing region, so a context that still names a freed pen can notice it. Standard pens refuse
// disposal until the final teardown frees the whole list.
CPPEN *gPENS = nullptr;
static CPPEN *sStdPens[8];
CPPEN **gSTDPENS = sStdPens;
// Addresses of the pens alive now: a context may still name a pen that was
// disposed, and such a reference is never followed.
static std::unordered_set<const CPPEN *> sLive;

/* ---------------------------------------------------------------- the pen list */

// Buffers are made on worker threads too (image decoding), and each
// makes a pen: the list changes under the drawing region.
static void linkHead(CPPEN *p)
{
    CP_ASYNC_CRITSECT_ENTER(_GDI_CRITSECT());
    sLive.insert(p);
    MEM_LLD_LINK_BEFORE(p, &gPENS);
    CP_ASYNC_CRITSECT_LEAVE(_GDI_CRITSECT());
}

static void unlink(CPPEN *p)
{
    CP_ASYNC_CRITSECT_ENTER(_GDI_CRITSECT());
    sLive.erase(p);
    MEM_LLD_UNLINK(p, &gPENS);
    CP_ASYNC_CRITSECT_LEAVE(_GDI_CRITSECT());
}

// Looks up the address without reading the pen, so the pointer may refer to memory already freed.
int32_t _CP_PEN_IS_LIVE(const CPPEN *pen)
{
    if (!pen) return 0;
    CP_ASYNC_CRITSECT_ENTER(_GDI_CRITSECT());
    const int32_t live = sLive.count(pen) ? 1 : 0;
    CP_ASYNC_CRITSECT_LEAVE(_GDI_CRITSECT());
    return live;
}

/* ---------------------------------------------------------------- pens */

CPPEN *CP_PEN_CREATE(void)
{
    auto *p = static_cast<CPPEN *>(MEM_NEW_PTR(uint32_t(sizeof(CPPEN)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    p->attr.size = 1;
    p->attr.mask = CP_PEN_A_ALL;
    p->notRealised = 1;
    linkHead(p);
    return p;
}

static bool sameRGB(const CP_RGB &a, const CP_RGB &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Copies the attributes named in a->mask that really differ and adds their bits to the pen's own
// mask. The port is not touched: a pen that is already selected must be selected again for the
// change to show.
void CP_PEN_CHANGE(CPPEN *pen, const CPPENATTR *a)
{
    if (!pen || !a) return;
    CPPENATTR &p = pen->attr;
    if ((a->mask & CP_PEN_A_COLOR) && !sameRGB(p.color, a->color)) {
        p.color = a->color;
        p.mask |= CP_PEN_A_COLOR;
    }
    if ((a->mask & CP_PEN_A_SIZE) && p.size != a->size) {
        p.size = a->size;
        p.mask |= CP_PEN_A_SIZE;
    }
    // Mode and second colour travel under one bit, so a caller who sets CP_PEN_A_MODE must fill in
    // color2 too, or the pen's old one is replaced by whatever the record holds.
    if ((a->mask & CP_PEN_A_MODE) && (p.mode != a->mode || !sameRGB(p.color2, a->color2))) {
        p.mode = a->mode;
        p.color2 = a->color2;
        p.mask |= CP_PEN_A_MODE;
    }
    // The bytes matter only for the OWN kind; on a change to SOLID or GRAY the pen's old eight
    // bytes stay behind and the diff ignores them.
    if ((a->mask & CP_PEN_A_PATTERN) &&
        (p.patKind != a->patKind || (a->patKind == CP_PEN_PAT_OWN && std::memcmp(p.pattern, a->pattern, 8)))) {
        p.patKind = a->patKind;
        if (a->patKind == CP_PEN_PAT_OWN) std::memcpy(p.pattern, a->pattern, 8);
        p.mask |= CP_PEN_A_PATTERN;
    }
}

CPPEN *CP_PEN_CLONE(const CPPEN *pen, const CPPENATTR *attr)
{
    if (!pen) return nullptr;
    CPPEN *p = CP_PEN_CREATE();
    if (!p) return nullptr;
    // Only the attributes are copied; links and flags stay those of the new pen, so a clone of a
    // standard pen can be disposed.
    p->attr = pen->attr;
    if (attr) CP_PEN_CHANGE(p, attr);
    return p;
}

void CP_PEN_DISPOSE(CPPEN *pen)
{
    // Standard pens carry CP_PEN_F_KEPT and stay. For other pens the contexts are not searched
    // here; CP_PEN_SELECT drops a stale selectedPen when it meets one.
    if (!pen || (pen->flags & CP_PEN_F_KEPT)) return;
    for (CPPEN *&s : sStdPens)
        if (s == pen) s = nullptr;
    unlink(pen);
    MEM_DISPOSE_PTR(&pen);
}

void CP_PEN_GET_ATTRIB(const CPPEN *pen, uint32_t mask, void *out)
{
    if (!pen || !out) return;
    if (mask & CP_PEN_A_COLOR) std::memcpy(out, &pen->attr.color, sizeof(CP_RGB));
}

CPPEN *CP_PEN_GET_STD(uint32_t index)
{
    if (!sStdPens[0]) _CP_PEN_INIT();
    return index < 8 ? sStdPens[index] : nullptr;
}

/* ---------------------------------------------------------------- selection */

uint32_t _CP_PEN_ATRIB_DIFF(const CPPENATTR *applied, const CPPENATTR *pen)
{
    // A red pen of size 3 over a cache holding black and size 1, with equal mode and pattern,
    // gives 1 + 2 = 3.
    uint32_t m = 0;
    if (!sameRGB(applied->color, pen->color)) m |= CP_PEN_A_COLOR;
    if (applied->size != pen->size) m |= CP_PEN_A_SIZE;
    // The second colour is compared only when the pen's mode is not COPY, which has no use for it.
    if (applied->mode != pen->mode || (pen->mode != 0 && !sameRGB(applied->color2, pen->color2)))
        m |= CP_PEN_A_MODE;
    if (applied->patKind != pen->patKind ||
        (pen->patKind == CP_PEN_PAT_OWN && std::memcmp(applied->pattern, pen->pattern, 8)))
        m |= CP_PEN_A_PATTERN;
    return m;
}

int32_t _CP_PEN_CREATE(CPPENATTR *attr, CPGDI *)
{
    // The attribute record sits inside its pen.
    auto *pen = reinterpret_cast<CPPEN *>(reinterpret_cast<uint8_t *>(attr) - offsetof(CPPEN, attr));
    pen->notRealised = 0;
    return 1;
}

void _CP_PEN_2_GDI(CPGDI *gdi, CPPENATTR *attr, uint32_t mask)
{
    if (!gdi || !attr) return;
    // Steps back from the embedded record to its pen, so attr must be the attr member of a real
    // CPPEN; a free-standing CPPENATTR would give a wrong address.
    auto *pen = reinterpret_cast<CPPEN *>(reinterpret_cast<uint8_t *>(attr) - offsetof(CPPEN, attr));
    if (pen->notRealised) _CP_PEN_CREATE(attr, gdi);
    // The cache belongs to gdi, but the port written below is the current one from RAS_GET_PORT,
    // so gdi has to be the entered context for the two to agree.
    CPPENATTR &c = gdi->applied;
    if (mask & CP_PEN_A_COLOR) c.color = attr->color;
    if (mask & CP_PEN_A_SIZE) c.size = attr->size;
    if (mask & CP_PEN_A_PATTERN) {
        c.patKind = attr->patKind;
        std::memcpy(c.pattern, attr->pattern, 8);
    }
    if (mask & CP_PEN_A_MODE) {
        c.mode = attr->mode;
        c.color2 = attr->color2;
    }
    RAS_PORT *port = RAS_GET_PORT();
    if (!port) return;
    if (mask & CP_PEN_A_COLOR) port->fore = attr->color;
    if (mask & CP_PEN_A_SIZE) port->penWidth = port->penHeight = int16_t(attr->size);
    if (mask & CP_PEN_A_PATTERN) {
        if (attr->patKind == CP_PEN_PAT_SOLID) std::memcpy(port->pattern, gRAS_BLACK_PAT, 8);
        else if (attr->patKind == CP_PEN_PAT_GRAY) std::memcpy(port->pattern, gRAS_GRAY_PAT, 8);
        else if (attr->patKind == CP_PEN_PAT_OWN) std::memcpy(port->pattern, attr->pattern, 8);
    }
    // Runs whatever the mask says, because TRANSPARENT and TWO_COLOR also derive port colours from
    // the pen: a change of colour alone, mask 1, must still refresh port->back.
    switch (attr->mode) {
    case CP_PEN_MODE_COPY: port->penMode = RAS_PAT_COPY; break;
    case CP_PEN_MODE_XOR: port->penMode = RAS_PAT_XOR; break;
    case CP_PEN_MODE_TRANSPARENT:
        port->penMode = RAS_PAT_BIC;
        port->back = attr->color;
        break;
    case CP_PEN_MODE_TWO_COLOR:
        port->penMode = RAS_NOT_PAT_COPY;
        port->fore = attr->color;
        port->back = attr->color2;
        break;
    default: break;
    }
}

CPPEN *CP_PEN_SELECT(CPPEN *pen, CPGDI *gdi)
{
    if (gOVERIDEGDI) gdi = gCURGDI;
    if (!gdi) return nullptr;
    CPPEN *prev = gdi->selectedPen;
    // Must come before the flags of prev are changed below, since a freed pen may not be written
    // to.
    if (prev && !_CP_PEN_IS_LIVE(prev)) prev = gdi->selectedPen = nullptr;   // disposed meanwhile
    if (pen && !_CP_PEN_IS_LIVE(pen)) pen = nullptr;
    if (!pen) pen = CP_PEN_GET_STD(0);
    if (!pen) return prev;
    _CP_PEN_2_GDI(gdi, &pen->attr, _CP_PEN_ATRIB_DIFF(&gdi->applied, &pen->attr));
    if (prev) prev->flags &= ~CP_PEN_F_SELECTED;
    pen->flags |= CP_PEN_F_SELECTED;
    gdi->selectedPen = pen;
    return prev;
}

/* ---------------------------------------------------------------- start and end */

void _CP_PEN_INIT(void)
{
    _GDI_CRITSECT();   // the drawing region, made once
    // Slot 0 marks the set as made. It is filled first, so if its allocation fails a later call
    // tries again.
    if (sStdPens[0]) return;
    static const uint8_t kStripes[8] = {0xF8, 0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C};
    static const uint8_t kDiagonal[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    CP_RGB hilite, inverse;
    GDI_GET_HILITE_COLOR(&hilite);
    GDI_GET_HILITE_INV_COLOR(&inverse);
    const CP_RGB black{0, 0, 0}, white{65535, 65535, 65535};
    struct Std { CP_RGB color; uint16_t mode, patKind; const uint8_t *pat; CP_RGB color2; };
    const Std std[8] = {
        {black, CP_PEN_MODE_COPY, CP_PEN_PAT_SOLID, nullptr, black},
        {white, CP_PEN_MODE_COPY, CP_PEN_PAT_SOLID, nullptr, black},
        {black, CP_PEN_MODE_XOR, CP_PEN_PAT_GRAY, nullptr, white},
        {black, CP_PEN_MODE_XOR, CP_PEN_PAT_OWN, kStripes, white},
        {black, CP_PEN_MODE_TWO_COLOR, CP_PEN_PAT_OWN, kStripes, white},
        {hilite, CP_PEN_MODE_TRANSPARENT, CP_PEN_PAT_OWN, kDiagonal, black},
        {hilite, CP_PEN_MODE_COPY, CP_PEN_PAT_SOLID, nullptr, black},
        {inverse, CP_PEN_MODE_COPY, CP_PEN_PAT_SOLID, nullptr, black},
    };
    for (int i = 0; i < 8; i++) {
        CPPEN *p = CP_PEN_CREATE();
        // After a failed allocation the remaining slots stay null, so CP_PEN_GET_STD can return
        // null for an index below 8.
        if (!p) break;
        p->flags |= CP_PEN_F_KEPT;
        CPPENATTR a{};
        a.mask = CP_PEN_A_ALL;
        a.color = std[i].color;
        a.size = 1;
        a.mode = std[i].mode;
        a.color2 = std[i].color2;
        a.patKind = std[i].patKind;
        if (std[i].pat) std::memcpy(a.pattern, std[i].pat, 8);
        CP_PEN_CHANGE(p, &a);
        sStdPens[i] = p;
    }
}

void _CP_PEN_KILL(void)
{
    while (gPENS) {
        CPPEN *p = gPENS;
        // Calls unlink directly, as CP_PEN_DISPOSE returns early for kept pens and the loop would
        // then never end.
        unlink(p);
        MEM_DISPOSE_PTR(&p);
    }
    for (CPPEN *&s : sStdPens) s = nullptr;
}
