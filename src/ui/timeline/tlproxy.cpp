/*
 * tlproxy.cpp -- picture stamps and waveforms of the timeline's contents,
 * from the element's proxy requester; see tlelem.h.
 *
 * The item cache remembers which proxy item serves which key: a content's
 * clip, component, level (the control's zoom level for waveforms, 1000
 * for pictures), source start, length and rate. The same key at another
 * place of the timeline, or again after a zoom back, finds the same item.
 *
 * Invariants:
 *  (1) proxyItems[0..proxyItemCount) is ascending by the key (words
 *      unsigned, the level signed, the rate as a float), no key twice.
 *  (2) an entry's item is alive in the requester: the requester's message
 *      3 (the item went) removes it; killing the requester empties the
 *      cache.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/appl.h"
#include "app/sysmess.h"
#include "core/msgqueue.h"
#include "render/prxitems.h"
#include "ui/timeline/tlelem.h"

namespace {

constexpr int16_t kPictureLevel = 1000;
constexpr int16_t kSmallPictureLimit = 49;   // a box at most this high gets the small picture
constexpr int16_t kSmallWidth = 40, kSmallHeight = 32, kPictureWidth = 71, kPictureHeight = 57;
constexpr int16_t kPictureLeft = 3, kPictureTop = 2;
constexpr uint16_t kWaveformRowLevel = 1;    // the waveform is as high as a row of this level, less 2

struct Key {
    uint32_t clip, component;
    int16_t level;
    uint32_t start, length;
    float rate;
};

// -1, 0, 1 as a goes before, with or after the entry.
int32_t compare(const Key &a, const KELD_GUI_TIMELINE_PROXY_ENTRY &b)
{
    if (a.clip != b.clipId) return a.clip < b.clipId ? -1 : 1;
    if (a.component != b.component) return a.component < b.component ? -1 : 1;
    if (a.level != b.level) return a.level < b.level ? -1 : 1;
    if (a.start != b.start) return a.start < b.start ? -1 : 1;
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    if (a.rate != b.rate) return a.rate < b.rate ? -1 : 1;
    return 0;
}

// Whole frames of a non-negative product, 0 for anything else.
uint32_t wholeFrames(double v)
{
    if (!(v > 0.0)) return 0;
    return v >= 4294967295.0 ? UINT32_MAX : uint32_t(std::trunc(v));
}

}  // namespace

uint32_t _KELD_GUI_TIMELINE_PROXY_ITEM_GET_ID(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t clip, uint32_t component,
                                              int16_t level, uint32_t start, uint32_t length, float rate,
                                              uint32_t *index)
{
    if (!e) return 0;
    const Key k{clip, component, level, start, length, rate};
    uint32_t lo = 0, hi = e->proxyItemCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int32_t c = compare(k, e->proxyItems[mid]);
        if (c == 0) {
            if (index) *index = mid;
            return e->proxyItems[mid].item;
        }
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    if (index) *index = lo;
    return 0;
}

int32_t _KELD_GUI_TIMELINE_PROXY_ITEM_FIND_BY_ID(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t item, uint32_t *index)
{
    if (!e || !item) return 0;
    for (uint32_t i = 0; i < e->proxyItemCount; i++)
        if (e->proxyItems[i].item == item) {
            if (index) *index = i;
            return 1;
        }
    return 0;
}

uint32_t _KELD_GUI_TIMELINE_PROXY_ITEM_ADD(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t clip, uint32_t component,
                                           int16_t level, const CP_RECT &visible, int16_t width, int16_t hidden,
                                           int16_t depth, uint32_t start, float rate, uint32_t length,
                                           uint32_t flavour, const CP_RGB colours[2])
{
    if (!e || !e->proxyObject) return 0;
    KELD_PROXY_PARAMS p{};
    p.mask = KELD_PROXY_ALL_FIELDS;
    p.clipId = clip;
    p.component = component;
    p.depth = depth;
    if (flavour == KELD_GUI_TIMELINE_AUDIO) {
        // The source frame divides by the rate: no waveform without one.
        if (!(rate > 0.0f)) return 0;
        p.kind = KELD_PROXY_KIND_WAVEFORM;
        p.frame = wholeFrames(double(start) / double(rate));
        p.length = length;
        p.span = rate;
        p.bottom = int16_t(gKELD_GUI_TIMELINE_TRACK_HEIGHTS[kWaveformRowLevel] - 2);
        p.right = std::min<int16_t>(width, int16_t(visible.right - visible.left));
        p.waveWidth = int16_t(width - 2);
        p.firstColumn = hidden;
        const CP_RGB &wave = colours[0], &back = colours[1];
        p.waveColour[0] = wave.red, p.waveColour[1] = wave.green, p.waveColour[2] = wave.blue;
        p.backColour[0] = back.red, p.backColour[1] = back.green, p.backColour[2] = back.blue;
    } else {
        p.kind = KELD_PROXY_KIND_PICTURE;
        p.frame = start;
        p.bottom = kPictureHeight;
        p.right = kPictureWidth;
    }
    const uint32_t item = KELD_PROXY_ITEM_CREATE(e->proxyObject, &p, clip, 0);
    if (!item) return 0;
    uint32_t at = 0;
    if (_KELD_GUI_TIMELINE_PROXY_ITEM_GET_ID(e, clip, component, level, start, length, rate, &at)) {
        // Another item serves the key already: this one is not kept.
        KELD_PROXY_ITEM_DISPOSE(e->proxyObject, item);
        return 0;
    }
    const uint32_t bytes = uint32_t(sizeof(KELD_GUI_TIMELINE_PROXY_ENTRY));
    if (!e->proxyItems) {
        e->proxyItems = static_cast<KELD_GUI_TIMELINE_PROXY_ENTRY *>(MEM_NEW_PTR(bytes, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!e->proxyItems) {
            KELD_PROXY_ITEM_DISPOSE(e->proxyObject, item);
            return 0;
        }
    } else if (!MEM_SET_SIZE_PTR(&e->proxyItems, (e->proxyItemCount + 1) * bytes)) {
        CP_CORE_ERRORC("No memory for the timeline's proxy cache", int32_t(e->proxyItemCount), nullptr);
        KELD_PROXY_ITEM_DISPOSE(e->proxyObject, item);
        return 0;
    }
    std::memmove(e->proxyItems + at + 1, e->proxyItems + at, (e->proxyItemCount - at) * bytes);
    e->proxyItems[at] = KELD_GUI_TIMELINE_PROXY_ENTRY{clip, component, level, start, length, rate, item};
    e->proxyItemCount++;
    return item;
}

void _KELD_GUI_TIMELINE_PROXY_CACHE_DISPOSE(KELD_GUI_TIMELINE_ELEMENT *e)
{
    if (!e) return;
    MEM_DISPOSE_PTR(&e->proxyItems);
    e->proxyItemCount = 0;
}

int32_t _KELD_GUI_TIMELINE_PROXY_DRAW(KELD_GUI_TIMELINE_ELEMENT *e, CPVIEW *view, const ContentData &c, CPGDI *g,
                                      const CP_RECT &rect, const CP_RECT &visible, int16_t width,
                                      const CP_RGB colours[2], uint32_t flavour)
{
    if (!e || !e->control || !e->proxyObject || !g) return 0;
    const float rate = c.rate;
    const uint32_t start = wholeFrames(double(c.sourceOffset) * double(rate));
    const uint32_t length = CPD_TO_FRAMES(&c.duration);
    const bool audio = flavour == KELD_GUI_TIMELINE_AUDIO;
    int16_t level = kPictureLevel, hidden = 0;
    CP_RECT picture{};
    if (audio) {
        if (N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_ZOOM, &level) != 1) return 0;
        picture = CP_RECT{int16_t(rect.top + 1), int16_t(rect.left + 1), int16_t(rect.bottom - 1), int16_t(rect.right - 1)};
        picture.left = std::max(picture.left, visible.left);
        picture.right = std::min(picture.right, visible.right);
        hidden = int16_t(std::max(0, visible.left - rect.left - 1));
    } else {
        const bool small = rect.bottom - rect.top <= kSmallPictureLimit;
        picture.top = int16_t(rect.top + kPictureTop);
        picture.left = int16_t(rect.left + kPictureLeft);
        picture.bottom = int16_t(picture.top + (small ? kSmallHeight : kPictureHeight));
        picture.right = int16_t(picture.left + (small ? kSmallWidth : kPictureWidth));
    }
    if (picture.right <= picture.left || picture.bottom <= picture.top) return 0;
    const uint32_t clip = c.sourceClipId, component = c.sourceComponentId;
    uint32_t item = _KELD_GUI_TIMELINE_PROXY_ITEM_GET_ID(e, clip, component, level, start, length, rate, nullptr);
    if (!item && c.sourcePresent)
        item = _KELD_GUI_TIMELINE_PROXY_ITEM_ADD(e, clip, component, level, visible, width, hidden, int16_t(g->depth),
                                                 start, rate, length, flavour, colours);
    if (!item) return 0;
    const uint16_t first[3] = {colours[0].red, colours[0].green, colours[0].blue};
    return KELD_PROXY_ITEM_DRAW(e->proxyObject, item, view, g, &picture, hidden, first,
                                audio ? 0u : uint32_t(KELD_PROXY_DRAW_FRAME));
}

void _KELD_GUI_TIMELINE_PROXY_HOOK(uint32_t, uint32_t code, uint32_t item, uint32_t, uint32_t, void *data,
                                   uint32_t, uintptr_t refcon)
{
    KELD_GUI_TIMELINE_ELEMENT *e = _KELD_GUI_TIMELINE_OF(uint32_t(refcon));
    if (!e) return;
    switch (code) {
    case KELD_PROXY_ITEM_DISPOSED: {
        uint32_t at = 0;
        if (!_KELD_GUI_TIMELINE_PROXY_ITEM_FIND_BY_ID(e, item, &at)) break;
        std::memmove(e->proxyItems + at, e->proxyItems + at + 1,
                     (e->proxyItemCount - at - 1) * sizeof(KELD_GUI_TIMELINE_PROXY_ENTRY));
        e->proxyItemCount--;
        break;
    }
    case KELD_PROXY_ITEM_PROGRESSED: KELD_GUI_TIMELINE_ELEMENT_REDRAW(e); break;
    case KELD_PROXY_ITEM_CHANGED: {
        KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
        const auto *r = static_cast<const KELD_PROXY_RESULT *>(data);
        if (r && !r->result && r->text) KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CLIENT_UI, r->text, nullptr, 0);
        break;
    }
    default: break;
    }
}
