/*
 * tldraw.cpp -- what the timeline element draws for its control: the
 * name box of each track, the contents of a track row, mark in, mark out
 * and the markers in the header; see tlelem.h.
 *
 * Everything is drawn into the context the control passes (the row
 * view's offscreen buffer while it draws a pass), with the appearance
 * pens of the view. The control draws its own scale, locator and time
 * selection over it.
 *
 * A content box (rectangle B from the control, less its bottom pixel):
 *   row B.top          top line (light, or the selected light yellow)
 *   rows top+1..bottom-2  the fill; the left edge at B.left and the right
 *                      edge at B.right-1 unless the span is cut off there
 *   row B.bottom-1     bottom line (dark, or the selected dark yellow)
 * then, clipped to the box, the proxy picture and up to three lines of
 * text: the name, the duration and rate, and the group's anchor offsets.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/timelineview.h"
#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tllevels.h"

namespace {

constexpr uint16_t kBold = 1, kPlain = 0, kSmall = 9;
constexpr uint8_t kCourier[] = "\x07" "Courier";
constexpr uint8_t kPan[] = "\x01" "P", kVolume[] = "\x01" "V";
// The name, the duration and the group line start this much further right when a frame picture is
// drawn at the left of a video content. The smaller value goes with height level 3, the larger
// with the taller rows.
constexpr int16_t kVideoTextOffset = 76, kSmallVideoTextOffset = 45;
constexpr int32_t kLighter = 150, kDarker = 60;
// One word carries both the question and the answer: kWantCutOff is set in it before the control
// is asked for a rectangle, and the two low bits are read from the same word after the call.
constexpr uint32_t kWantCutOff = 0x80000000u, kCutStart = 1, kCutEnd = 2;
constexpr CP_RGB kSelectedLight{0xFFFF, 0xFFFF, 0x8888}, kSelectedDark{0xBBBB, 0xBBBB, 0x4444};
// Indices of the flag icons in the element's icons.
constexpr uint16_t kIconMarkIn = 4, kIconMarkOut = 5, kIconMarker = 6;
constexpr int16_t kFlagHeight = 10, kFlagWidth = 6;
// Characters in the group line. The buffer for it needs kLineMax + 1 bytes, since the length byte
// comes first.
constexpr uint32_t kLineMax = 63;

// The hours byte alone decides: 0xFF there means no time, whatever the other fields hold. Marks
// are tested here before they are placed, because an unset one has no position.
bool isSet(const CPT &t) { return t.hours != 0xFF; }

void line(CPGDI *g, int16_t h0, int16_t v0, int16_t h1, int16_t v1)
{
    DRW_MOVETO(g, h0, v0);
    DRW_LINETO(g, h1, v1);
}

void setRgb(CPGDI *g, const CP_RGB &c) { GDI_SET_FORE_RGB(g, c.red, c.green, c.blue); }

// The context's font, its face and its size kept for the scope.
struct FontScope {
    CPGDI *g;
    uint8_t name[64];
    uint16_t face, size;
    explicit FontScope(CPGDI *gdi) : g(gdi), face(gdi->textFace), size(gdi->textSize)
    {
        // The name is copied rather than pointed to, so it outlives the change of font made inside
        // the scope. Callers also pass this copy back to GDI_SET_TEXT_SPECS when they want to
        // change just the face or the size.
        std::memcpy(name, gdi->fontName, sizeof name);
    }
    ~FontScope() { GDI_SET_TEXT_SPECS(g, name, face, size); }
    FontScope(const FontScope &) = delete;
    FontScope &operator=(const FontScope &) = delete;
};

// The context's clip narrowed to r (never widened) for the scope.
struct ClipScope {
    CPGDI *g;
    CP_RECT old{};
    bool had;
    ClipScope(CPGDI *gdi, const CP_RECT &r) : g(gdi), had(GDI_GET_CLIP_RECT(gdi, &old) != 0)
    {
        CP_RECT c = r;
        // When r and the old clip do not meet, the clip becomes an empty rectangle at r's top left
        // corner, so that nothing is drawn. Without a clip before, r is taken as it is.
        if (had && !DRW_SECTRECT(&r, &old, &c)) c = CP_RECT{r.top, r.left, r.top, r.left};
        GDI_SET_CLIP_RECT(g, &c);
    }
    ~ClipScope()
    {
        // A context that had no clip rectangle gets none back: setting the zeroed `old` instead
        // would clip away everything drawn later.
        if (had) GDI_SET_CLIP_RECT(g, &old);
        else GDI_RESTORE_CLIP(g);
    }
    ClipScope(const ClipScope &) = delete;
    ClipScope &operator=(const ClipScope &) = delete;
};

// A button of the name box: pressed (filled with pen 5 and sunken) or
// raised on the erased background, its label centred with its bottom 2
// pixels higher.
void button(CPVIEW *view, CPGDI *g, const CP_RECT &r, bool pressed, const uint8_t *label, uint16_t face)
{
    if (pressed) {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 5, 1, 1, g);
        DRW_PAINT_RECT(g, &r);
    } else {
        CP_VIEW_APPEARANCE_ERASE_RECT_EXT(view, &r, g);
    }
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &r, 1, pressed ? 1 : 0, 0, 1, 1, g);
    // The scope starts here so that the label's face and size do not reach the next thing drawn in
    // the same context.
    FontScope font(g);
    GDI_SET_TEXT_SPECS(g, font.name, face, kSmall);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 8, 1, 1, g);
    CP_RECT box = r;
    box.bottom = int16_t(box.bottom - 2);
    DRW_STRING_BOX(g, label, box, 1);
}

int16_t heightLevel(KELD_GUI_TIMELINE_ELEMENT *e)
{
    // The control's own level wins over the element's copy, which serves while there is no
    // control. Levels count downwards in size: 0 is the tallest row (190) and 4 the lowest (19),
    // so a test against KELD_GUI_TIMELINE_HEIGHT_MAX asks for the lowest row.
    int16_t level = e->heightLevel;
    if (e->control) N_TIMELINE_GET_PROPERTY(e->control, N_TIMELINE_P_HEIGHT, &level);
    return std::clamp<int16_t>(level, KELD_GUI_TIMELINE_HEIGHT_MIN, KELD_GUI_TIMELINE_HEIGHT_MAX);
}

// The track's colour: three big-endian u16 of the component; false when all zero.
bool trackColour(const KELD_GUI_TIMELINE_TRACK_DATA *d, CP_RGB *out)
{
    const uint8_t *c = d->info.colour;
    // Six zero bytes stand for a track without a colour, so pure black cannot be a track's colour.
    // *out is left alone then, and the caller falls back on the appearance pens.
    if (std::all_of(c, c + 6, [](uint8_t b) { return b == 0; })) return false;
    *out = CP_RGB{CORE_GET_BE16(c), CORE_GET_BE16(c + 2), CORE_GET_BE16(c + 4)};
    return true;
}

// p is a Pascal string: the length in p[0], the characters after it, no closing zero.
void appendText(std::string &s, const uint8_t *p) { s.append(reinterpret_cast<const char *>(p + 1), p[0]); }

// Text longer than max is cut without notice. `out` must hold max + 1 bytes, and max may not
// exceed 255, or the length would not fit its byte.
void toPascal(const std::string &s, uint8_t *out, uint32_t max)
{
    const uint32_t n = std::min<uint32_t>(uint32_t(s.size()), max);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
}

std::string durationText(uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    uint8_t t[256];
    CPD_TO_STRING(&d, t);
    std::string s;
    appendText(s, t);
    return s;
}

// A content's anchor: its start less its source offset (none without a source), in frames.
int64_t anchorOf(const ContentData &c)
{
    // Contents cut from the same place of a source and still in step have equal anchors: one that
    // starts at frame 500 with source offset 100 gives 400, as does one at 600 with offset 200.
    // Signed, because a start of 50 with offset 100 gives -50.
    return int64_t(_KELD_GUI_TIMELINE_FRAMES(c.start)) - (c.sourcePresent ? int64_t(CPD_TO_FRAMES(&c.sourceIn)) : 0);
}

}  // namespace

/* ---- text of a content box ------------------------------------------------------------------------------- */

void _KELD_GUI_TIMELINE_CONTENT_TEXT(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData &c, uint8_t *duration,
                                     uint8_t *group)
{
    if (duration) {
        std::string s = durationText(CPD_TO_FRAMES(&c.duration));
        // The rate is shown when it differs from 1: 0.5 adds " (50%)", and 0.333 is rounded to "
        // (33%)".
        if (c.rate != 1.0f) s += " (" + std::to_string(std::lround(double(c.rate) * 100.0)) + "%)";
        toPascal(s, duration, 255);
    }
    if (!group) return;
    // Emptied before the early returns below, so the caller can test group[0] whatever happens
    // here.
    group[0] = 0;
    if (!e || !c.groupId) return;
    ContentData *members = nullptr;
    uint16_t n = 0;
    // A group of one has nothing to be compared with. The data is disposed of on this path too,
    // since the call may have succeeded with a single member.
    if (!KELD_COM_TL_CONTENT_GET_GROUPED(e->timelineObject, c.groupId, &members, &n) || n < 2) {
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&members);
        return;
    }
    const int64_t mine = anchorOf(c);
    std::string s;
    for (uint16_t i = 0; i < n; i++) {
        const ContentData &m = members[i];
        // The content itself and members without a source are passed over; the latter have no
        // offset that could have slipped.
        if (m.contentId == c.contentId || !m.sourcePresent) continue;
        // The sign is that of this content against the member: with anchors 400 and 380 the text
        // gets "+" and the duration of 20 frames. Members in step give 0 and add nothing, so an
        // intact group yields an empty line.
        const int64_t d = mine - anchorOf(m);
        if (!d) continue;
        if (!s.empty()) s += ", ";
        s += d < 0 ? "-" : "+";
        // The distance is held to 32 bits before it is narrowed, so a huge one shows as the
        // largest duration and does not wrap to a small one.
        s += durationText(uint32_t(std::min<int64_t>(d < 0 ? -d : d, UINT32_MAX)));
    }
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&members);
    toPascal(s, group, kLineMax);
}

/* ---- the name box ---------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_DRAW_TRACKNAME_BOX(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, CPVIEW *view,
                                               const CP_RECT *rect, CPGDI *g)
{
    if (!e || !e->control || !view || !rect || !g) return N_TIMELINE_A_DEFAULT;
    KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId);
    if (!d) return N_TIMELINE_A_DEFAULT;
    const CP_RECT R = *rect;
    uint8_t selected = 0;
    N_TIMELINE_TRACK_GET_PROPERTY(e->control, trackId, N_TIMELINE_TP_SELECTED, &selected);
    if (selected) {
        // The highlight is painted first, so that the frame, the name and the buttons lie on top
        // of it.
        GDI_SET_HILITE_RGB(g);
        DRW_PAINT_RECT(g, &R);
    }
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &R, 2, 0, 0, 1, 1, g);
    const int16_t level = heightLevel(e);
    {
        const int16_t h1 = int16_t(ap.fontSize[0]);
        FontScope font(g);
        // The strip is as high as the bold name and stops 3 pixels short of both sides: a long
        // name is cut there and does not run over the frame.
        ClipScope clip(g, CP_RECT{int16_t(R.top + 4), int16_t(R.left + 3), int16_t(R.top + 8 + h1), int16_t(R.right - 3)});
        // The scope's copy of the font name and the present size are handed back, so bold is the
        // one thing that changes.
        GDI_SET_TEXT_SPECS(g, font.name, kBold, font.size);
        if (selected) GDI_SET_HILITE_INV_RGB(g);
        else CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 8, 1, 1, g);
        DRW_MOVETO(g, int16_t(R.left + 3), int16_t(R.top + 5 + h1));
        DRW_STRING(g, d->info.name);
    }
    const CP_RECT enable = _KELD_GUI_TIMELINE_ENABLE_BUTTON_RECT(R, level);
    const bool enabled = d->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED;
    uint8_t label[256];
    GET_IND_STRING(label, KELD_GUI_TIMELINE_STRINGS,
                   enabled ? KELD_GUI_TIMELINE_STR_TRACK_ON : KELD_GUI_TIMELINE_STR_TRACK_OFF);
    button(view, g, enable, enabled, label, kPlain);
    // The two buttons belong to audio tracks and are left out in the lowest row, where 18 pixels
    // up from the bottom would put them over the enable button.
    if (d->info.flavour == KELD_GUI_TIMELINE_AUDIO && level < KELD_GUI_TIMELINE_HEIGHT_MAX) {
        const CP_RECT pan = _KELD_GUI_TIMELINE_PAN_BUTTON_RECT(R);
        CP_RECT volume = pan;
        // The pan button is 17 pixels wide, so a shift of 19 leaves a gap of 2 between the two.
        DRW_OFFSETRECT(&volume, -19, 0);
        button(view, g, pan, d->displayBits & KELD_GUI_TIMELINE_SHOW_PAN, kPan, kBold);
        button(view, g, volume, d->displayBits & KELD_GUI_TIMELINE_SHOW_VOLUME, kVolume, kBold);
    }
    return N_TIMELINE_A_TAKEN;
}

CP_RECT _KELD_GUI_TIMELINE_ENABLE_BUTTON_RECT(const CP_RECT &box, int16_t heightLevel)
{
    // In the lowest row, 19 pixels high, the button is 13 high and starts one pixel further up;
    // elsewhere it is 14 high. The width is 36 in both cases.
    if (heightLevel >= KELD_GUI_TIMELINE_HEIGHT_MAX)
        return CP_RECT{int16_t(box.top + 3), int16_t(box.right - 40), int16_t(box.top + 16), int16_t(box.right - 4)};
    return CP_RECT{int16_t(box.top + 4), int16_t(box.right - 40), int16_t(box.top + 18), int16_t(box.right - 4)};
}

CP_RECT _KELD_GUI_TIMELINE_PAN_BUTTON_RECT(const CP_RECT &box)
{
    // Measured from the bottom right corner, so the button keeps to the lower edge at each row
    // height.
    return CP_RECT{int16_t(box.bottom - 18), int16_t(box.right - 21), int16_t(box.bottom - 4), int16_t(box.right - 4)};
}

/* ---- a content ------------------------------------------------------------------------------------------- */

void _KELD_GUI_TIMELINE_DRAW_TRACK_CONTENT_BOX(KELD_GUI_TIMELINE_ELEMENT *e, CPVIEW *view, uint32_t trackId,
                                               const ContentData &c, uint8_t selected, CPGDI *g)
{
    if (!e || !e->control || !view || !g) return;
    KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId);
    if (!d) return;
    CP_RECT B{};
    uint32_t cut = kWantCutOff;
    // The control turns the content's times into a rectangle and reports in `cut` which ends lie
    // outside the view. An answer of 0 ends the drawing of this content.
    if (!N_TIMELINE_STD_VIEW_GET_DRAW_RECT(e->control, &c.start, &c.end, &B, &cut)) return;
    B.bottom = int16_t(B.bottom - 1);
    // Checked after the bottom pixel has been taken off, since a box one pixel high is empty by
    // now.
    if (B.right <= B.left || B.bottom <= B.top) return;
    const bool cutStart = cut & kCutStart, cutEnd = cut & kCutEnd;
    // Handed to the appearance pens, so contents of a disabled track without a colour are drawn in
    // the other state. A track's own colour is not changed by it.
    const uint32_t state = (d->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED) ? 1 : 0;
    const int16_t level = heightLevel(e);

    CP_RGB fill{}, light{}, dark{};
    const bool coloured = trackColour(d, &fill);
    if (coloured) {
        // A content at another rate gets a lighter fill. The fade comes before light and dark are
        // derived, so its edges become lighter along with it.
        if (c.rate != 1.0f) GDI_FADE_RGB(&fill, &fill, kLighter);
        GDI_FADE_RGB(&fill, &light, kLighter);
        GDI_FADE_RGB(&fill, &dark, kDarker);
        setRgb(g, fill);
    } else {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 3, 1, state, g);
    }
    const CP_RECT inside{int16_t(B.top + 1), B.left, int16_t(B.bottom - 1), B.right};
    DRW_PAINT_RECT(g, &inside);

    // Rectangles end before their bottom and right, while lines include their last point, hence
    // the -1. With B from row 10 to 47 the lines lie on rows 10 and 46 and the fill covers 11 to
    // 45.
    const int16_t top = B.top, bottom = int16_t(B.bottom - 1), left = B.left, right = int16_t(B.right - 1);
    if (!selected) {
        if (coloured) setRgb(g, light);
        else CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 2, 1, state, g);
        line(g, int16_t(left + 1), top, right, top);
        if (coloured) setRgb(g, dark);
        else CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 0, 1, state, g);
        line(g, int16_t(left + 1), bottom, right, bottom);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 8, 1, state, g);
        // The side runs between the top and the bottom line, so a box of two rows has none. An end
        // that is cut off gets no side: the content goes on beyond the view.
        if (!cutStart && top + 1 <= bottom - 1) line(g, left, int16_t(top + 1), left, int16_t(bottom - 1));
        if (!cutEnd && top + 1 <= bottom - 1) line(g, right, int16_t(top + 1), right, int16_t(bottom - 1));
    } else {
        // The selection colours replace both the track's colour and the disabled state at the
        // edges, while the fill keeps them.
        setRgb(g, kSelectedLight);
        line(g, left, top, right, top);
        if (!cutStart) line(g, left, top, left, bottom);
        setRgb(g, kSelectedDark);
        line(g, left, bottom, right, bottom);
        if (!cutEnd) line(g, right, top, right, bottom);
    }

    // Set once the edges are drawn; from here the picture and the text stay within the box. The
    // scope also restores the clip at the early return below.
    ClipScope clip(g, B);
    CP_RECT visible = B;
    // The part of the box that is really shown, after narrowing by the control's own clip. It
    // starts as B in case no clip is reported.
    GDI_GET_CLIP_RECT(g, &visible);
    int16_t offset = 0;
    if (c.sourcePresent) {
        const bool audio = d->info.flavour == KELD_GUI_TIMELINE_AUDIO && e->audioProxies;
        // Waveforms are drawn at each height level, frames not in the lowest row.
        const bool video =
            d->info.flavour == KELD_GUI_TIMELINE_VIDEO && e->videoThumbnails && level < KELD_GUI_TIMELINE_HEIGHT_MAX;
        if (audio || video) {
            // The dark edge's colour for the waveform and the frame, over the fill's.
            const CP_RGB colours[2] = {coloured ? dark : ap.faceShade[0], coloured ? fill : ap.faceShade[3]};
            _KELD_GUI_TIMELINE_PROXY_DRAW(e, view, c, g, B, visible, int16_t(B.right - B.left), colours,
                                          d->info.flavour);
            if (video) offset = level == 3 ? kSmallVideoTextOffset : kVideoTextOffset;
        }
    }
    // Text baselines count from the box's top by the font height h4: with h4 = 9 the name is at
    // 11, the duration at 22 and the group line at 32 pixels below it.
    const int16_t h4 = int16_t(ap.fontSize[3]), x = int16_t(left + offset + 5);
    FontScope font(g);
    GDI_SET_TEXT_SPECS(g, ap.fontName[3], kBold, uint16_t(h4));
    CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 8, 1, state, g);
    DRW_MOVETO(g, x, int16_t(top + h4 + 2));
    DRW_STRING(g, c.name);
    // The lowest row has room for the name alone.
    if (level >= KELD_GUI_TIMELINE_HEIGHT_MAX) return;
    uint8_t duration[256], group[kLineMax + 1];
    // With a pan or volume curve shown the duration is not asked for, and the buffer stays unset.
    // The same test on displayBits below keeps it from being drawn.
    _KELD_GUI_TIMELINE_CONTENT_TEXT(e, c, d->displayBits ? nullptr : duration, group);
    GDI_SET_TEXT_SPECS(g, kCourier, kPlain, kSmall);
    if (!d->displayBits) {
        DRW_MOVETO(g, x, int16_t(top + 2 * h4 + 4));
        DRW_STRING(g, duration);
    }
    if (group[0]) {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 2, 1, state, g);
        DRW_MOVETO(g, x, int16_t(top + 3 * h4 + 5));
        DRW_STRING(g, group);
    }
}

/* ---- a row ----------------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_DRAW_TRACK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t trackId, CPVIEW *view,
                                       const CP_RECT *rect, CPGDI *g, const CPT *visibleStart, const CPT *visibleEnd)
{
    if (!e || !e->control || !e->timelineObject || !view || !rect || !g || !visibleStart || !visibleEnd)
        return N_TIMELINE_A_DEFAULT;
    ContentData *contents = nullptr;
    uint16_t n = 0;
    // n stays 0 and the loop is skipped unless the answer is 1; the disposal after it is reached
    // in either case.
    if (KELD_COM_TL_TRACK_CONTENT_GET_DATA(e->timelineObject, trackId, visibleStart, visibleEnd, &contents, &n) == 1)
        for (uint16_t i = 0; i < n; i++)
            _KELD_GUI_TIMELINE_DRAW_TRACK_CONTENT_BOX(
                e, view, trackId, contents[i], _KELD_GUI_TIMELINE_CONTENT_IS_SELECTED(e, contents[i].contentId) ? 1 : 0,
                g);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&contents);
    const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, trackId);
    // Curves come after all contents of the row, so they lie over the boxes. The track's data is
    // looked up here because a row without it can still show contents.
    if (!d || heightLevel(e) >= KELD_GUI_TIMELINE_HEIGHT_MAX) return N_TIMELINE_A_DEFAULT;
    const uint32_t first = _KELD_GUI_TIMELINE_FRAMES(*visibleStart), last = _KELD_GUI_TIMELINE_FRAMES(*visibleEnd);
    const uint32_t component = d->info.componentId;
    // Both curves are stored under the track's component id, pan shifted by a fixed offset. When
    // both are shown, volume is drawn last and lies on top.
    if (d->displayBits & KELD_GUI_TIMELINE_SHOW_PAN)
        _KELD_GUI_TIMELINE_RVP_TRACK_DRAW(e, component + KELD_GUI_TIMELINE_PAN_TRACK_OFFSET, view, g, rect, first, last);
    if (d->displayBits & KELD_GUI_TIMELINE_SHOW_VOLUME)
        _KELD_GUI_TIMELINE_RVP_TRACK_DRAW(e, component, view, g, rect, first, last);
    // The answer is the default one even though contents were drawn, unlike the name box, which
    // answers that it was taken.
    return N_TIMELINE_A_DEFAULT;
}

/* ---- the markers ----------------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TIMELINE_MARKER_DRAW(KELD_GUI_TIMELINE_ELEMENT *e, CPGDI *g, const CP_RECT *rect,
                                        const CPT *visibleStart, const CPT *visibleEnd)
{
    if (!e || !e->control || !g || !rect) return N_TIMELINE_A_DEFAULT;
    const CP_RECT &R = *rect;
    const int16_t top = int16_t(R.bottom - kFlagHeight);
    const auto at = [&](const CPT &t, int16_t *x) {
        // The control gives the position relative to the time area, so the header's left edge is
        // added. False means out of view, and x is then not to be used.
        if (!N_TIMELINE_STD_VIEW_CPT_IS_VISIBLE(e->control, &t, x)) return false;
        *x = int16_t(*x + R.left);
        return true;
    };
    int16_t x = 0;
    // The mark in flag extends to the right of its time and the mark out flag to the left, so both
    // lie inside the marked span. When the two times are equal, mark in alone is drawn.
    if (isSet(e->markIn) && at(e->markIn, &x))
        DRW_DRAW_CICON(g, CP_RECT{top, x, R.bottom, int16_t(x + kFlagWidth)}, e->icons[kIconMarkIn]);
    if (isSet(e->markOut) && CPT_COMPARE(&e->markOut, &e->markIn, nullptr) != 0 && at(e->markOut, &x))
        DRW_DRAW_CICON(g, CP_RECT{top, int16_t(x - kFlagWidth), R.bottom, x}, e->icons[kIconMarkOut]);
    // The markers must be in ascending time order: the loop stops at the first one after the
    // visible end. Either limit may be null, and then it is not tested.
    for (uint32_t i = 0; i < e->markerCount && e->markers; i++) {
        const CPT &m = e->markers[i];
        if (visibleStart && CPT_COMPARE(&m, visibleStart, nullptr) < 0) continue;
        if (visibleEnd && CPT_COMPARE(&m, visibleEnd, nullptr) > 0) break;
        if (at(m, &x)) DRW_DRAW_CICON(g, CP_RECT{top, int16_t(x - 1), R.bottom, int16_t(x + 3)}, e->icons[kIconMarker]);
    }
    return N_TIMELINE_A_DEFAULT;
}
