/*
 * textengine.cpp -- TE_: the styled text engine (see textengine.h).
 *
 * Divisions, in order: styles and their metrics; runs; line breaking and
 * the incremental layout; positions and offsets; drawing; editing; keys
 * and clicks; styles and the style scrap; the clipboard; life.
 *
 * The 'styl' scrap, big-endian:
 *
 *   OFFSET SIZE DESCRIPTION
 *        0    2 number of elements n (>= 1)
 *        2 20*n elements, each:
 *               +0  4 first character of the run, from the copied start
 *               +4  2 line height      +6  2 ascent
 *               +8  2 font number     +10  1 face  +11  1 unused
 *              +12  2 size            +14  6 colour (red, green, blue)
 */
#include "gui/textengine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/byteorder.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/shell.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "draw/raster.h"
#include "gui/clipboard.h"
#include "platform/ticks.h"

namespace {
// The fixed parts of a 'styl' scrap in bytes: a scrap of 3 elements is 2 + 3 * 20 = 62 bytes long.
// TE_GET_STYLE_SCRAP and applyScrap both compute their offsets from these, so writer and reader
// change together.
constexpr int32_t kScrapHead = 2, kScrapElem = 20;

bool sameStyle(const TE_STYLE &a, const TE_STYLE &b)
{
    return a.font == b.font && a.face == b.face && a.size == b.size && a.color.red == b.color.red &&
           a.color.green == b.color.green && a.color.blue == b.color.blue;
}
}  // namespace

/* ---------------------------------------------------------------- styles */

static int32_t internStyle(TE_REC *te, const TE_STYLE &s)
{
    // Styles are interned: runs and typingStyle hold an index into te->styles, and equal styles
    // share one index. Entries are appended and not removed here, so an index handed out stays
    // good for the life of the record.
    for (size_t i = 0; i < te->styles.size(); i++)
        if (sameStyle(te->styles[i], s)) return int32_t(i);
    RAS_PORT p{};
    p.textFont = s.font;
    p.textFace = s.face;
    // Size 0 is measured as 12, but the style is stored with its 0.
    p.textSize = s.size ? s.size : 12;
    TE_METRICS m{};
    int16_t widMax = 0;
    CP_FONTS_INFO(&p, &m.ascent, &m.descent, &widMax, &m.leading);
    if (m.ascent + m.descent <= 0) m.ascent = int16_t(p.textSize);   // no text engine: still a line
    // The width of every byte value is measured once per style. Line breaking, hit testing and
    // caret placement then add up table entries instead of asking the font again.
    for (int c = 0; c < 256; c++) {
        const uint8_t ch = uint8_t(c);
        m.adv[c] = int16_t(CP_FONTS_TEXT_WIDTH(&p, &ch, 1));
    }
    // A CR takes no room, so the width up to a line's end is the same with or without its closing
    // CR.
    m.adv[uint8_t('\r')] = 0;
    // styles and metrics run in parallel under the same index; an entry added to one needs its
    // partner in the other.
    te->styles.push_back(s);
    te->metrics.push_back(m);
    return int32_t(te->styles.size() - 1);
}

// Works on a copy of s and takes over the attributes named in mode; the rest keep their old
// values. With TE_DO_SIZE alone, a red 12 point style merged with a blue 18 point one becomes red
// 18 point.
static TE_STYLE mergeStyle(TE_STYLE s, const TE_STYLE &with, uint16_t mode)
{
    if (mode & TE_DO_FONT) s.font = with.font;
    if (mode & TE_DO_FACE) s.face = with.face;
    if (mode & TE_DO_SIZE) s.size = with.size;
    if (mode & TE_DO_COLOR) s.color = with.color;
    return s;
}

/* ---------------------------------------------------------------- runs */

static int32_t runIndex(const TE_REC *te, int32_t pos)
{
    // Runs are sorted by start, so the run before the first one starting after pos covers pos.
    // With starts 0, 5 and 9, position 4 gives run 0, position 5 gives run 1 and position 100
    // gives run 2.
    auto it = std::upper_bound(te->runs.begin(), te->runs.end(), pos,
                               [](int32_t p, const TE_RUN &r) { return p < r.start; });
    return it == te->runs.begin() ? 0 : int32_t(it - te->runs.begin()) - 1;
}

// Needs at least one run, which holds even for an empty text. A position at or past the end
// answers the last run's style.
static int32_t styleAt(const TE_REC *te, int32_t pos) { return te->runs[size_t(runIndex(te, pos))].style; }

// The style a character inserted at pos takes.
static int32_t insertStyle(const TE_REC *te, int32_t pos)
{
    // A typing style chosen at the caret wins. Otherwise the character before pos decides: with
    // runs at 0 and 5, text inserted at 5 continues run 0. At position 0 the first run's style is
    // used.
    if (te->typingStyle >= 0) return te->typingStyle;
    return styleAt(te, pos > 0 ? pos - 1 : 0);
}

// Invariant (1) again after starts were moved.
static void normaliseRuns(TE_REC *te)
{
    // Three passes: drop runs covered by a later one, drop runs starting at or past the text end,
    // join equal neighbours. For a text of 9 characters, {0,A} {4,B} {4,C} {9,C} becomes {0,A}
    // {4,C}.
    const int32_t len = int32_t(te->text.size());
    std::vector<TE_RUN> out;
    out.reserve(te->runs.size());
    for (const TE_RUN &r : te->runs) {
        if (!out.empty() && r.start <= out.back().start) out.back() = r;   // the later run covers it
        else out.push_back(r);
    }
    // An empty text keeps one run too, because styleAt indexes the vector without a check. Style 0
    // exists from TE_STYLE_NEW on.
    if (out.empty()) out.push_back({0, 0});
    out[0].start = 0;
    while (out.size() > 1 && out.back().start >= len) out.pop_back();
    // Comparing indices is enough to find equal neighbours, since internStyle gives equal styles
    // the same index.
    std::vector<TE_RUN> merged;
    merged.reserve(out.size());
    for (const TE_RUN &r : out)
        if (merged.empty() || merged.back().style != r.style) merged.push_back(r);
    te->runs = std::move(merged);
}

static void splitAt(TE_REC *te, int32_t pos)
{
    // The text's ends need no split: a run starts at 0 already, and one starting at the text's
    // length would break the run invariant.
    if (pos <= 0 || pos >= int32_t(te->text.size())) return;
    const int32_t i = runIndex(te, pos);
    if (te->runs[size_t(i)].start == pos) return;
    // Both halves keep the same style, which normaliseRuns would join again; the caller has to
    // restyle before normalising.
    te->runs.insert(te->runs.begin() + i + 1, TE_RUN{pos, te->runs[size_t(i)].style});
}

static void styleRange(TE_REC *te, int32_t a, int32_t e, uint16_t mode, const TE_STYLE &with)
{
    if (a >= e) return;
    // After both splits the range is made of whole runs, so the loop can restyle run by run. One
    // run {0,A} over 10 characters, restyled to B in 3..7, becomes {0,A} {3,B} {7,A}. Lines are
    // not touched: the caller must lay out again, as widths and heights may differ.
    splitAt(te, a);
    splitAt(te, e);
    for (size_t i = size_t(runIndex(te, a)); i < te->runs.size() && te->runs[i].start < e; i++)
        te->runs[i].style = internStyle(te, mergeStyle(te->styles[size_t(te->runs[i].style)], with, mode));
    normaliseRuns(te);
}

/* ---------------------------------------------------------------- layout */

static int32_t wrapWidth(const TE_REC *te) { return std::max(1, te->dest.right - te->dest.left); }

// End (exclusive) of the line starting at s: after a CR, before the word
// that does not fit, or before the character that does not fit when one
// word fills the line. Spaces hang past the edge. At least one character.
static int32_t breakLine(const TE_REC *te, int32_t s)
{
    // With characters 10 wide and a width of 50, "abc defgh" breaks at 4: the space sets lastBreak
    // to 4, d still fits at exactly 50 and e does not. "abcdefgh" has no space and breaks at 5.
    const int32_t len = int32_t(te->text.size()), width = wrapWidth(te);
    const uint8_t *t = reinterpret_cast<const uint8_t *>(te->text.data());
    size_t ri = size_t(runIndex(te, s));
    int32_t x = 0, lastBreak = -1;
    for (int32_t i = s; i < len; i++) {
        while (ri + 1 < te->runs.size() && te->runs[ri + 1].start <= i) ri++;
        const uint8_t c = t[i];
        if (c == '\r') return i + 1;
        const int32_t w = te->metrics[size_t(te->runs[ri].style)].adv[c];
        // A space is added without testing the width, so it stays on the line it follows. The next
        // character that is not a space then finds the line too wide and wraps to lastBreak.
        if (c == ' ') {
            x += w;
            lastBreak = i + 1;
            continue;
        }
        // The i > s test lets a character wider than the whole line stand alone. Without it the
        // function could return s, and the layout loops would not advance.
        if (x + w > width && i > s) return lastBreak > s ? lastBreak : i;
        x += w;
    }
    return len;
}

static void lineMetrics(const TE_REC *te, TE_LINE *line, int32_t end)
{
    // Ascent and the room below the baseline are maximised separately, because all runs of a line
    // share one baseline. Styles with 10 above and 3 below, and 8 above and 5 below, give a line
    // of ascent 10 and height 15.
    const int32_t len = int32_t(te->text.size());
    int16_t asc = 0, rest = 0;
    auto take = [&](int32_t style) {
        const TE_METRICS &m = te->metrics[size_t(style)];
        asc = std::max(asc, m.ascent);
        rest = std::max(rest, int16_t(m.descent + m.leading));
    };
    // A line without characters still needs a height for its caret. At the text's end it takes the
    // style that typing there would get.
    if (end <= line->start) {
        take(line->start >= len ? insertStyle(te, line->start) : styleAt(te, line->start));
    } else {
        for (size_t i = size_t(runIndex(te, line->start)); i < te->runs.size() && te->runs[i].start < end; i++)
            take(te->runs[i].style);
    }
    line->ascent = asc;
    line->height = int16_t(asc + rest);
}

// A text that is empty or ends in a CR gets one more line without characters, where the caret can
// stand. "ab" followed by a CR has lines starting at 0 and 3, and after a layout there is at least
// one line.
static bool needsEmptyLastLine(const TE_REC *te) { return te->text.empty() || te->text.back() == '\r'; }

// Tops count from the top of dest, so scrolling leaves them valid. The lines before from must
// already have correct tops, because the sum starts from the one just before it.
static void computeTops(TE_REC *te, size_t from)
{
    int32_t top = from ? te->lines[from - 1].top + te->lines[from - 1].height : 0;
    for (size_t i = from; i < te->lines.size(); i++) {
        te->lines[i].top = top;
        top += te->lines[i].height;
    }
}

void TE_CAL_TEXT(TE_REC *te)
{
    // The full layout, for when the text or the wrap width is replaced as a whole; edits use
    // relayout instead. It draws nothing.
    if (!te) return;
    te->lines.clear();
    const int32_t len = int32_t(te->text.size());
    for (int32_t s = 0; s < len;) {
        const int32_t e = breakLine(te, s);
        TE_LINE l{s, 0, 0, 0};
        lineMetrics(te, &l, e);
        te->lines.push_back(l);
        s = e;
    }
    if (needsEmptyLastLine(te)) {
        TE_LINE l{len, 0, 0, 0};
        lineMetrics(te, &l, len);
        te->lines.push_back(l);
    }
    computeTops(te, 0);
}

static int32_t lineOf(const TE_REC *te, int32_t pos)
{
    // An offset equal to a line's start belongs to that line, so the offset at a wrap is the start
    // of the lower line, not the end of the upper one.
    auto it = std::upper_bound(te->lines.begin(), te->lines.end(), pos,
                               [](int32_t p, const TE_LINE &l) { return p < l.start; });
    return it == te->lines.begin() ? 0 : int32_t(it - te->lines.begin()) - 1;
}

static int32_t lineEnd(const TE_REC *te, size_t i)
{
    // The end is exclusive and includes the line's closing CR or hanging spaces; callers that must
    // not count these step back themselves.
    return i + 1 < te->lines.size() ? te->lines[i + 1].start : int32_t(te->text.size());
}

// What the layout changed: lines first..last are to be drawn again (none
// when first > last); moved is set when the lines after them moved up or
// down.
struct Relayout {
    int32_t first, last;
    bool moved;
};

// The text a..b (old offsets) became n characters: lines are broken again
// from the line before a until a line starts where an old one did.
static Relayout relayout(TE_REC *te, int32_t a, int32_t b, int32_t n)
{
    // The text and runs must be the new ones already, while te->lines still describes the old
    // text. delta is what old offsets behind the change are shifted by: 3 characters replaced by 1
    // give -2.
    const int32_t delta = n - (b - a), len = int32_t(te->text.size());
    const size_t oldCount = te->lines.size();
    const int32_t L = lineOf(te, a);
    const size_t L0 = size_t(std::max(0, L - 1));
    size_t k = L0 + 1;
    while (k < oldCount && te->lines[k].start < b) k++;
    std::vector<TE_LINE> fresh;
    size_t tail = oldCount;   // first old line kept
    int32_t s = te->lines.empty() ? 0 : te->lines[L0].start;
    while (s < len) {
        const int32_t e = breakLine(te, s);
        TE_LINE l{s, 0, 0, 0};
        lineMetrics(te, &l, e);
        fresh.push_back(l);
        s = e;
        // A line starting before a + n lies inside or before the new characters, so no old line
        // can match it. From there on the text equals the old text shifted by delta.
        if (s >= len || s < a + n) continue;
        while (k < oldCount && te->lines[k].start + delta < s) k++;
        // Breaking depends on the text and styles from a line's start onward, so once a start
        // coincides the old lines that follow still hold. Lines at 0, 4 and 8 with one character
        // inserted at 1: the first now ends at 5, which is 4 + 1, and the other two become 5 and
        // 9.
        if (k < oldCount && te->lines[k].start + delta == s) {
            tail = k;
            break;
        }
    }
    std::vector<TE_LINE> lines;
    lines.reserve(L0 + fresh.size() + (oldCount - std::min(tail, oldCount)) + 1);
    lines.insert(lines.end(), te->lines.begin(), te->lines.begin() + std::ptrdiff_t(L0));
    lines.insert(lines.end(), fresh.begin(), fresh.end());
    const bool resynced = tail < oldCount;
    if (resynced) {
        for (size_t i = tail; i < oldCount; i++) {
            // Start offsets are shifted here and heights are kept; the tops are still old and come
            // right in computeTops below.
            TE_LINE l = te->lines[i];
            l.start += delta;
            lines.push_back(l);
        }
    } else if (needsEmptyLastLine(te)) {
        TE_LINE l{len, 0, 0, 0};
        lineMetrics(te, &l, len);
        lines.push_back(l);
        // Counted among the fresh lines too, so that the range to draw includes it. When old lines
        // were kept, the last of them already serves this purpose.
        fresh.push_back(l);
    }
    // These old values have to be read before te->lines is replaced below.
    const int32_t oldTailTop = resynced ? te->lines[tail].top : 0;
    // The line before the change, broken again in case a word moves up to
    // it, changed only when its end or height did.
    const bool before = L0 < size_t(L);
    const int32_t oldBeforeEnd = before ? te->lines[L0 + 1].start : 0;
    const int16_t oldBeforeHeight = before ? te->lines[L0].height : 0;
    te->lines = std::move(lines);
    computeTops(te, L0);
    const int32_t last = int32_t(L0 + std::max<size_t>(fresh.size(), 1)) - 1;
    // If no old line was met again, lines may have vanished, so everything to the bottom counts as
    // moved. Otherwise the first kept line tells: if its top is unchanged, those after it are also
    // where they were.
    const bool moved = !resynced || te->lines[L0 + fresh.size()].top != oldTailTop;
    // The end can be compared without delta, since the line before the change ends at or before a.
    const bool beforeKept = before && lineEnd(te, L0) == oldBeforeEnd && te->lines[L0].height == oldBeforeHeight;
    return {int32_t(L0) + (beforeKept ? 1 : 0), last, moved};
}

int32_t TE_LINE_COUNT(const TE_REC *te) { return te ? int32_t(te->lines.size()) : 0; }

int32_t TE_GET_HEIGHT(const TE_REC *te, int32_t endLine, int32_t startLine)
{
    if (!te || te->lines.empty()) return 0;
    const int32_t last = int32_t(te->lines.size()) - 1;
    endLine = std::clamp(endLine, 0, last);
    startLine = std::clamp(startLine, 0, last);
    if (startLine > endLine) std::swap(startLine, endLine);
    return te->lines[size_t(endLine)].top + te->lines[size_t(endLine)].height - te->lines[size_t(startLine)].top;
}

/* ---------------------------------------------------------------- positions */

static int32_t widthOf(const TE_REC *te, int32_t from, int32_t to)
{
    // Adds the table widths from from up to but not including to, stepping to the next run as its
    // start is reached. An empty range gives 0.
    const uint8_t *t = reinterpret_cast<const uint8_t *>(te->text.data());
    size_t ri = size_t(runIndex(te, from));
    int32_t w = 0;
    for (int32_t i = from; i < to; i++) {
        while (ri + 1 < te->runs.size() && te->runs[ri + 1].start <= i) ri++;
        w += te->metrics[size_t(te->runs[ri].style)].adv[t[i]];
    }
    return w;
}

CP_POINT TE_GET_POINT(TE_REC *te, int32_t offset)
{
    // Answers the left edge of the character at the line's baseline, not its top, in the same
    // coordinates as dest.
    if (!te || te->lines.empty()) return {0, 0};
    offset = std::clamp(offset, 0, int32_t(te->text.size()));
    const TE_LINE &l = te->lines[size_t(lineOf(te, offset))];
    return {int16_t(te->dest.top + l.top + l.ascent), int16_t(te->dest.left + widthOf(te, l.start, offset))};
}

int32_t TE_GET_OFFSET(TE_REC *te, CP_POINT pt)
{
    if (!te || te->lines.empty()) return 0;
    const int32_t y = pt.v - te->dest.top;
    // A point above the text falls on the first line and one below it on the last, so each point
    // yields an offset.
    size_t li = 0;
    while (li + 1 < te->lines.size() && te->lines[li + 1].top <= y) li++;
    const int32_t ls = te->lines[li].start;
    int32_t le = lineEnd(te, li);
    const int32_t len = int32_t(te->text.size());
    // The caret stays on this line: before a closing CR, or before the
    // space a wrapped line ends with.
    if (le > ls && (te->text[size_t(le - 1)] == '\r' || (le < len && te->text[size_t(le - 1)] == ' '))) le--;
    const uint8_t *t = reinterpret_cast<const uint8_t *>(te->text.data());
    int32_t x = te->dest.left;
    for (int32_t i = ls; i < le; i++) {
        const int32_t w = te->metrics[size_t(styleAt(te, i))].adv[t[i]];
        // The middle of a character decides on which side the caret goes. For one 10 wide at x
        // 100, h 104 gives the offset before it and h 105 the one after it.
        if (pt.h < x + (w + 1) / 2) return i;
        x += w;
    }
    return le;
}

/* ---------------------------------------------------------------- drawing */

// The context's port when drawing may happen now; null otherwise.
static RAS_PORT *drawPort(TE_REC *te)
{
    // Drawing needs an unlocked context that has been entered, or gOVERIDEGDI set. On null
    // drawLines returns at once, so edits still change the record and nothing appears until a
    // later draw.
    CPGDI *g = te->gdi;
    if (!g || g->drawLock || (g->enterCount == 0 && !gOVERIDEGDI)) return nullptr;
    if (_GDI_CHECKGDI(&g)) return nullptr;
    return g->port;
}

static void fill(RAS_PORT *port, const CP_RECT &r, const CP_RGB &c)
{
    // Colour, pen mode and pattern are borrowed for a solid paint and put back, so the caller can
    // fill in the middle of other drawing without setting up its port again.
    const CP_RGB fore = port->fore;
    const int16_t mode = port->penMode;
    uint8_t pat[8];
    std::memcpy(pat, port->pattern, 8);
    port->fore = c;
    port->penMode = RAS_PAT_COPY;
    std::memcpy(port->pattern, gRAS_BLACK_PAT, 8);
    RAS_PAINT_RECT(port, &r);
    port->fore = fore;
    port->penMode = mode;
    std::memcpy(port->pattern, pat, 8);
}

// The part of line li the selection covers; false when it covers none.
// A selection that goes on to the next line is shown to the edge.
static bool hiliteOfLine(const TE_REC *te, size_t li, CP_RECT *out)
{
    const TE_LINE &l = te->lines[li];
    const int32_t ls = l.start, le = lineEnd(te, li);
    const int32_t sa = std::max(te->selStart, ls), sb = std::min(te->selEnd, le);
    if (sa >= sb) return false;
    // The last line has no next line to lead on to, so its highlight stops after its last selected
    // character.
    const bool toEdge = te->selEnd >= le && li + 1 < te->lines.size();
    const int32_t x0 = te->dest.left + widthOf(te, ls, sa);
    const int32_t x1 = toEdge ? te->view.right : te->dest.left + widthOf(te, ls, sb);
    const int16_t y0 = int16_t(te->dest.top + l.top);
    *out = {y0, int16_t(std::clamp(x0, -32768, 32767)), int16_t(y0 + l.height), int16_t(std::clamp(x1, -32768, 32767))};
    return true;
}

std::vector<CP_RECT> TE_GET_HILITE_RGN(const TE_REC *te)
{
    std::vector<CP_RECT> out;
    // One rectangle per line, cut to the view, with empty ones left out. The active flag is not
    // consulted, so an inactive record reports its selection as well.
    if (!te || te->selStart >= te->selEnd) return out;
    for (size_t li = size_t(lineOf(te, te->selStart)); li < te->lines.size() && te->lines[li].start < te->selEnd; li++) {
        CP_RECT r;
        if (!hiliteOfLine(te, li, &r)) continue;
        r.top = std::max(r.top, te->view.top);
        r.left = std::max(r.left, te->view.left);
        r.bottom = std::min(r.bottom, te->view.bottom);
        r.right = std::min(r.right, te->view.right);
        if (r.top < r.bottom && r.left < r.right) out.push_back(r);
    }
    return out;
}

static void drawLine(TE_REC *te, RAS_PORT *port, size_t li, const CP_RGB &caret)
{
    const TE_LINE &l = te->lines[li];
    const int32_t ls = l.start, le = lineEnd(te, li);
    const int16_t y0 = int16_t(te->dest.top + l.top), y1 = int16_t(y0 + l.height);
    // The order matters: background, highlight, text, caret, each painted over the one before.
    // Erasing the full width of the view first is what removes an old caret or highlight.
    fill(port, {y0, te->view.left, y1, te->view.right}, port->back);
    CP_RECT hr;
    CP_RGB hi{};
    const bool selected = te->active && hiliteOfLine(te, li, &hr);
    if (selected) {
        GDI_GET_HILITE_COLOR(&hi);
        fill(port, hr, hi);
    }
    const uint8_t *t = reinterpret_cast<const uint8_t *>(te->text.data());
    // The closing CR is a character of the line but is not drawn.
    int32_t end = le;
    if (end > ls && t[end - 1] == '\r') end--;
    // The line's runs in their own colours, or all in one.
    const auto drawRuns = [&](const CP_RGB *colour) {
        int32_t x = te->dest.left;
        for (size_t ri = size_t(runIndex(te, ls)); ri < te->runs.size() && te->runs[ri].start < end; ri++) {
            const int32_t a = std::max(ls, te->runs[ri].start);
            const int32_t b = ri + 1 < te->runs.size() ? std::min(end, te->runs[ri + 1].start) : end;
            if (a >= b) continue;
            const TE_STYLE &s = te->styles[size_t(te->runs[ri].style)];
            port->textFont = s.font;
            port->textFace = s.face;
            port->textSize = s.size;
            port->fore = colour ? *colour : s.color;
            port->penLoc = {int16_t(y0 + l.ascent), int16_t(x)};
            CP_FONTS_DRAW_TEXT(port, t + a, b - a);
            x += widthOf(te, a, b);
        }
    };
    drawRuns(nullptr);
    // On a dark highlight the selected characters are drawn again in white,
    // so that they stay readable.
    const uint32_t luma = (uint32_t(hi.red) * 299 + uint32_t(hi.green) * 587 + uint32_t(hi.blue) * 114) / 1000;
    // Without a selection hi is still zero and would count as dark, hence the test of selected as
    // well.
    if (selected && luma < 0x8000) {
        // The clip is narrowed to the highlight, so the second pass may draw whole runs and still
        // turn just the selected part white, even when the selection begins inside a run.
        const CP_RECT kept = port->clip;
        port->clip = {std::max(kept.top, hr.top), std::max(kept.left, hr.left), std::min(kept.bottom, hr.bottom),
                      std::min(kept.right, hr.right)};
        if (port->clip.top < port->clip.bottom && port->clip.left < port->clip.right) {
            const CP_RGB white{0xFFFF, 0xFFFF, 0xFFFF};
            drawRuns(&white);
        }
        port->clip = kept;
    }
    if (te->active && te->caretOn && te->selStart == te->selEnd && size_t(lineOf(te, te->selStart)) == li) {
        const int16_t cx = int16_t(te->dest.left + widthOf(te, ls, te->selStart));
        fill(port, {y0, cx, y1, int16_t(cx + 1)}, caret);
    }
}

// Draws lines first..last (clamped) and, with toBottom, everything below
// them in the view; all within area (null: the view) and the port's clip.
static void drawLines(TE_REC *te, int32_t first, int32_t last, bool toBottom, const CP_RECT *area)
{
    RAS_PORT *port = drawPort(te);
    if (!port || te->lines.empty()) return;
    // The clip is the common part of the view, the area if given and the port's own clip; if
    // nothing is left, the port is returned unchanged.
    CP_RECT clip = te->view;
    const CP_RECT pc = port->clip;
    auto sect = [&](const CP_RECT &r) {
        clip = {std::max(clip.top, r.top), std::max(clip.left, r.left), std::min(clip.bottom, r.bottom),
                std::min(clip.right, r.right)};
    };
    if (area) sect(*area);
    sect(pc);
    if (clip.bottom <= clip.top || clip.right <= clip.left) return;
    // Saved to be restored at the end, and also used as the caret's colour: drawLine overwrites
    // port->fore with the colours of the runs.
    const CP_RGB fore = port->fore;
    const int16_t font = port->textFont;
    const uint16_t face = port->textFace, size = port->textSize;
    const CP_POINT pen = port->penLoc;
    RAS_CLIP_RECT(port, &clip);
    const int32_t n = int32_t(te->lines.size());
    first = std::clamp(first, 0, n - 1);
    last = toBottom ? n - 1 : std::clamp(last, 0, n - 1);
    for (int32_t i = first; i <= last; i++) {
        const int32_t y0 = te->dest.top + te->lines[size_t(i)].top;
        // Tops ascend, so the first line below the clip ends the loop, while a line wholly above
        // it is just skipped.
        if (y0 >= clip.bottom) break;
        if (y0 + te->lines[size_t(i)].height <= clip.top) continue;
        drawLine(te, port, size_t(i), fore);
    }
    // Erases what is left of former lines when the text has become shorter, and the empty part of
    // the view below a short text.
    if (toBottom) {
        const int32_t below = te->dest.top + te->lines.back().top + te->lines.back().height;
        if (below < clip.bottom) fill(port, {int16_t(std::max<int32_t>(below, clip.top)), clip.left, clip.bottom, clip.right}, port->back);
    }
    port->fore = fore;
    port->textFont = font;
    port->textFace = face;
    port->textSize = size;
    port->penLoc = pen;
    RAS_CLIP_RECT(port, &pc);
}

void TE_UPDATE(TE_REC *te, const CP_RECT *area)
{
    if (!te) return;
    drawLines(te, 0, 0, true, area);
}

static void drawOffsets(TE_REC *te, int32_t a, int32_t b)
{
    // Offsets are widened to whole lines, since drawLine paints a line as a unit.
    if (a > b) std::swap(a, b);
    drawLines(te, lineOf(te, a), lineOf(te, b), false, nullptr);
}

static void drawRelayout(TE_REC *te, const Relayout &r)
{
    drawLines(te, r.first, r.last, r.moved, nullptr);
}

/* ---------------------------------------------------------------- scrolling */

void TE_SCROLL(TE_REC *te, int32_t dh, int32_t dv)
{
    if (!te || (!dh && !dv)) return;
    // Scrolling moves dest under a fixed view; a positive dv moves the text down. The width is
    // unchanged, so no new layout is needed. No limit is applied here: callers work out how far
    // they may go.
    te->dest.left = int16_t(te->dest.left + dh);
    te->dest.right = int16_t(te->dest.right + dh);
    te->dest.top = int16_t(te->dest.top + dv);
    te->dest.bottom = int16_t(te->dest.bottom + dv);
    TE_UPDATE(te, nullptr);
}

void TE_AUTO_VIEW(TE_REC *te, int32_t on)
{
    if (te) te->autoView = on ? 1 : 0;
}

void TE_SEL_VIEW(TE_REC *te)
{
    if (!te || !te->autoView || te->lines.empty()) return;
    const TE_LINE &l = te->lines[size_t(lineOf(te, te->selStart))];
    const int32_t y0 = te->dest.top + l.top, y1 = y0 + l.height;
    // A line below the view is brought up just far enough, but not past the view's top if it is
    // too tall to fit. In a view 0..100, a line at 110..130 scrolls by -30, and one at 110..300 by
    // -110, which shows its top.
    int32_t dv = 0;
    if (y0 < te->view.top) dv = te->view.top - y0;
    else if (y1 > te->view.bottom) dv = std::max(te->view.bottom - y1, te->view.top - y0);
    if (dv) TE_SCROLL(te, 0, dv);
}

void TE_SET_RECTS(TE_REC *te, const CP_RECT *dest, const CP_RECT *view)
{
    if (!te) return;
    if (dest) te->dest = *dest;
    if (view) te->view = *view;
    // dest's width may have changed, so all lines are broken again. Nothing is drawn, and either
    // rectangle may be null to keep the present one.
    TE_CAL_TEXT(te);
}

/* ---------------------------------------------------------------- editing */

static void showCaret(TE_REC *te)
{
    // Switches the caret on and restarts its blink period, so it stays visible while the user
    // types or moves.
    te->caretOn = 1;
    te->caretTick = PLAT_TICKS();
}

// Replaces a..b by n characters in style `style` and lays out again;
// the caret goes after them. Nothing is drawn.
static Relayout replace(TE_REC *te, int32_t a, int32_t b, const uint8_t *s, int32_t n, int32_t style)
{
    const int32_t len = int32_t(te->text.size());
    a = std::clamp(a, 0, len);
    b = std::clamp(b, a, len);
    // An insertion that would take the text beyond TE_MAX_TEXT is cut to what fits, counting the
    // room the removed characters free. Callers learn the real number from the new caret position.
    n = std::clamp(n, 0, TE_MAX_TEXT - (len - (b - a)));
    const int32_t delta = n - (b - a);
    // The style at b is read now because its run may begin inside the removed part. Runs {0,A}
    // {4,B} over 10 characters, with 2..6 replaced by one A, become {0,A} {2,A} {3,B}, and then
    // {0,A} {3,B}.
    const int32_t kept = b < len ? styleAt(te, b) : -1;
    const int32_t first = styleAt(te, a < len ? a : std::max(0, len - 1));
    std::vector<TE_RUN> runs;
    runs.reserve(te->runs.size() + 2);
    for (const TE_RUN &r : te->runs)
        if (r.start < a) runs.push_back(r);
    if (n > 0) runs.push_back({a, style});
    if (kept >= 0) {
        runs.push_back({a + n, kept});
        for (const TE_RUN &r : te->runs)
            if (r.start > b) runs.push_back({r.start + delta, r.style});
    }
    // Happens when the whole text is deleted: the style of its first character is kept for what is
    // typed next.
    if (runs.empty()) runs.push_back({0, first});
    te->text.replace(size_t(a), size_t(b - a), reinterpret_cast<const char *>(s), size_t(n));
    te->runs = std::move(runs);
    normaliseRuns(te);
    // The selection collapses here and the typing style is used up. A caller that wants to keep
    // the selection has to set it again, and one that wants the typing style must ask insertStyle
    // beforehand.
    te->selStart = te->selEnd = te->anchor = a + n;
    te->typingStyle = -1;
    return relayout(te, a, b, n);
}

static void edit(TE_REC *te, int32_t a, int32_t b, const uint8_t *s, int32_t n)
{
    // Has to come before replace, which clears the typing style.
    const int32_t style = insertStyle(te, a);
    const Relayout r = replace(te, a, b, s, n, style);
    showCaret(te);
    drawRelayout(te, r);
    // Comes last because it needs the new lines and caret; if it scrolls, it draws the whole view
    // again at the new place.
    TE_SEL_VIEW(te);
}

int32_t TE_LENGTH(const TE_REC *te) { return te ? int32_t(te->text.size()) : 0; }

void TE_SET_TEXT(TE_REC *te, const uint8_t *text, int32_t length)
{
    if (!te) return;
    length = std::clamp(length, 0, TE_MAX_TEXT);
    // The new text takes the style of the old first run throughout. A null text empties the
    // record, the caret goes to the end, and drawing is left to the caller.
    const int32_t style = te->runs.empty() ? 0 : te->runs[0].style;
    te->text.assign(text ? reinterpret_cast<const char *>(text) : "", text ? size_t(length) : 0);
    te->runs = {{0, style}};
    te->selStart = te->selEnd = te->anchor = int32_t(te->text.size());
    te->typingStyle = -1;
    TE_CAL_TEXT(te);
}

void TE_DELETE(TE_REC *te)
{
    if (!te || te->selStart == te->selEnd) return;
    edit(te, te->selStart, te->selEnd, nullptr, 0);
}

void TE_INSERT(TE_REC *te, const uint8_t *text, int32_t length)
{
    if (!te || !text || length <= 0) return;
    const int32_t a = te->selStart, b = te->selEnd;
    // Inserts in front of the selection instead of replacing it, and then moves the selection
    // along: 4 characters inserted before 3..5 leave 7..9 selected.
    const Relayout r = replace(te, a, a, text, length, insertStyle(te, a));
    // Measured rather than taken from length, as replace may have cut the text at the limit.
    const int32_t added = te->selStart - a;
    te->selStart = a + added;
    te->selEnd = b + added;
    te->anchor = te->selStart;
    showCaret(te);
    drawRelayout(te, r);
    TE_SEL_VIEW(te);
}

/* ---------------------------------------------------------------- selection, keys, clicks */

void TE_SET_SELECT(TE_REC *te, int32_t start, int32_t end)
{
    if (!te) return;
    const int32_t len = int32_t(te->text.size());
    start = std::clamp(start, 0, len);
    end = std::clamp(end, 0, len);
    if (start > end) std::swap(start, end);
    // The old range is drawn again too, otherwise its highlight or caret would stay on screen.
    const int32_t oldA = te->selStart, oldB = te->selEnd;
    te->selStart = start;
    te->selEnd = end;
    te->anchor = start;
    // A typing style belongs to one caret position; moving the selection discards it.
    te->typingStyle = -1;
    showCaret(te);
    if (te->active) {
        drawOffsets(te, oldA, oldB);
        drawOffsets(te, start, end);
    }
    TE_SEL_VIEW(te);
}

// The selection anchor..pos, drawn where it changed.
static void extendTo(TE_REC *te, int32_t pos)
{
    // The anchor is the end that stays put, so a drag may cross it: with the anchor at 5, position
    // 2 selects 2..5 and position 8 selects 5..8.
    const int32_t a = std::min(te->anchor, pos), b = std::max(te->anchor, pos);
    if (a == te->selStart && b == te->selEnd) return;
    // Old and new selection share the anchor in a drag, so one range from the lowest to the
    // highest offset covers everything that changed.
    const int32_t lo = std::min(a, te->selStart), hi = std::max(b, te->selEnd);
    te->selStart = a;
    te->selEnd = b;
    te->typingStyle = -1;
    showCaret(te);
    if (te->active) drawOffsets(te, lo, hi);
}

// The parameter is unsigned because isalnum is not defined for negative values other than EOF. An
// apostrophe is not a word character, so a double click in "it's" takes one side of it.
static bool wordChar(uint8_t c) { return std::isalnum(c) || c >= 0xC0 || c == '_'; }

void TE_KEY(TE_REC *te, uint16_t key)
{
    if (!te) return;
    const int32_t len = int32_t(te->text.size());
    const int32_t a = te->selStart, b = te->selEnd;
    auto moveTo = [&](int32_t pos) {
        TE_SET_SELECT(te, pos, pos);
    };
    switch (key) {
    case 8:   // backspace
        if (a != b) edit(te, a, b, nullptr, 0);
        else if (a > 0) edit(te, a - 1, a, nullptr, 0);
        return;
    case 6:   // forward delete
        if (a != b) edit(te, a, b, nullptr, 0);
        else if (a < len) edit(te, a, a + 1, nullptr, 0);
        return;
    // With a selection, left and right go to its ends without a further step: from 3..7, key 28
    // goes to 3 and key 29 to 7. From a caret at 3 they go to 2 and 4.
    case 28: moveTo(a != b ? a : std::max(0, a - 1)); return;
    case 29: moveTo(a != b ? b : std::min(len, a + 1)); return;
    case 30:
    case 31: {
        // Up and down count from the line of the selection's start. Leaving the text at the top
        // goes to offset 0, and at the bottom to its end.
        const int32_t li = lineOf(te, a) + (key == 30 ? -1 : 1);
        if (li < 0) moveTo(0);
        else if (li >= int32_t(te->lines.size())) moveTo(len);
        else {
            // Keeps the horizontal place: the x of the old offset is looked up again on the target
            // line, whose own top selects it in TE_GET_OFFSET.
            const CP_POINT p = TE_GET_POINT(te, a);
            moveTo(TE_GET_OFFSET(te, {int16_t(te->dest.top + te->lines[size_t(li)].top), p.h}));
        }
        return;
    }
    default: break;
    }
    // What remains must be one byte: other control codes than CR and tab, and larger key values,
    // change nothing.
    if (key > 0xFF || (key < 32 && key != '\r' && key != '\t') || key == 127) return;
    // The selection counts as removed, so a full text still accepts a key that replaces something.
    // When there is no room the key is dropped and nothing is deleted.
    if (len - (b - a) >= TE_MAX_TEXT) return;
    const uint8_t c = uint8_t(key);
    edit(te, a, b, &c, 1);
}

void TE_CLICK(TE_REC *te, CP_POINT pt, int32_t extend, TE_MOUSE_PROC mouse, void *data)
{
    if (!te) return;
    const int32_t off = TE_GET_OFFSET(te, pt);
    const uint32_t now = PLAT_TICKS();
    // The unsigned difference of ticks stays right when the counter wraps round.
    const bool twice = !extend && off == te->lastClickOffset && now - te->lastClickTick <= CP_DOUBLE_CLICK_TICKS;
    te->lastClickTick = twice ? 0 : now;   // a third click starts again
    te->lastClickOffset = off;
    if (twice) {
        const uint8_t *t = reinterpret_cast<const uint8_t *>(te->text.data());
        const int32_t len = int32_t(te->text.size());
        // Widens to both sides while word characters follow. Between two other characters a and b
        // both stay at off, and the result is a plain caret.
        int32_t a = off, b = off;
        while (a > 0 && wordChar(t[a - 1])) a--;
        while (b < len && wordChar(t[b])) b++;
        te->anchor = a;
        extendTo(te, b);
    } else if (extend) {
        // The end away from the click becomes the anchor. From a selection 4..8, an extending
        // click at 2 gives 2..8, at 10 gives 4..10, and at 6 shortens it to 4..6.
        if (off <= te->selStart) te->anchor = te->selEnd;
        else te->anchor = te->selStart;
        extendTo(te, off);
    } else {
        const int32_t oldA = te->selStart, oldB = te->selEnd;
        te->selStart = te->selEnd = te->anchor = off;
        te->typingStyle = -1;
        showCaret(te);
        if (te->active) {
            drawOffsets(te, oldA, oldB);
            drawOffsets(te, off, off);
        }
    }
    if (!mouse) return;
    CP_POINT p{};
    // The callback steers the drag: 0 ends it, 1 brings a new point in p, and other values just
    // ask again. Without a callback the click ends above.
    for (int32_t r; (r = mouse(&p, data)) != 0;) {
        if (r != 1) continue;   // no news of the mouse
        if (te->autoView && !te->lines.empty()) {   // dragging past the view scrolls
            // Each step scrolls by the distance past the edge, but no further than there is hidden
            // text. With the view's top at 0, dest's top at -30 and the mouse at -50, the text
            // moves down by 30.
            const int32_t total = te->lines.back().top + te->lines.back().height;
            if (p.v < te->view.top && te->dest.top < te->view.top)
                TE_SCROLL(te, 0, std::min<int32_t>(te->view.top - te->dest.top, te->view.top - p.v));
            else if (p.v > te->view.bottom && te->dest.top + total > te->view.bottom)
                TE_SCROLL(te, 0, -std::min<int32_t>(te->dest.top + total - te->view.bottom, p.v - te->view.bottom));
        }
        // Looked up after the scroll, since the same point now lies over other text.
        extendTo(te, TE_GET_OFFSET(te, p));
    }
}

void TE_ACTIVATE(TE_REC *te)
{
    if (!te || te->active) return;
    // Set before drawing, because drawLine shows highlight and caret for an active record only;
    // TE_DEACTIVATE clears it first for the same reason, so its redraw removes them.
    te->active = 1;
    showCaret(te);
    drawOffsets(te, te->selStart, te->selEnd);
}

void TE_DEACTIVATE(TE_REC *te)
{
    if (!te || !te->active) return;
    te->active = 0;
    drawOffsets(te, te->selStart, te->selEnd);
}

void TE_IDLE(TE_REC *te)
{
    if (!te || !te->active || te->selStart != te->selEnd) return;
    const uint32_t now = PLAT_TICKS();
    // The caller may come as often as it likes; the caret changes once at least TE_CARET_TICKS
    // have passed. A selection of characters has no caret and does not blink.
    if (now - te->caretTick < TE_CARET_TICKS) return;
    te->caretTick = now;
    te->caretOn ^= 1;
    drawOffsets(te, te->selStart, te->selStart);
}

/* ---------------------------------------------------------------- styles */

void TE_SET_STYLE(TE_REC *te, uint16_t mode, const TE_STYLE *style, int32_t redraw)
{
    if (!te || !style) return;
    mode &= TE_DO_ALL;
    // With nothing selected no character changes: the merged style waits in typingStyle for the
    // next insertion. Repeated calls build on each other, as insertStyle answers the waiting
    // style.
    if (te->selStart == te->selEnd) {
        te->typingStyle = internStyle(te, mergeStyle(te->styles[size_t(insertStyle(te, te->selStart))], *style, mode));
        return;
    }
    const int32_t a = te->selStart, b = te->selEnd;
    styleRange(te, a, b, mode, *style);
    // The length is unchanged, but new widths and heights can move line breaks, so the range is
    // laid out as if replaced by itself.
    const Relayout r = relayout(te, a, b, b - a);
    if (redraw) drawRelayout(te, r);
}

TE_STYLE TE_GET_STYLE(const TE_REC *te, int32_t offset, int16_t *lineHeight, int16_t *ascent)
{
    if (!te) return {};
    const int32_t len = int32_t(te->text.size());
    offset = std::clamp(offset, 0, len);
    // Inside the text the character at offset decides; at the end it is the style that typing
    // would take, a waiting typing style included. Line height and ascent are those of the whole
    // line, not of this style.
    const int32_t st = offset >= len ? insertStyle(te, offset) : styleAt(te, offset);
    if (!te->lines.empty()) {
        const TE_LINE &l = te->lines[size_t(lineOf(te, offset))];
        if (lineHeight) *lineHeight = l.height;
        if (ascent) *ascent = l.ascent;
    }
    return te->styles[size_t(st)];
}

std::vector<uint8_t> TE_GET_STYLE_SCRAP(const TE_REC *te, int32_t start, int32_t end)
{
    std::vector<uint8_t> out;
    if (!te) return out;
    const int32_t len = int32_t(te->text.size());
    start = std::clamp(start, 0, len);
    end = std::clamp(end, start, len);
    // The run covering start is always taken, so even an empty range gives one element.
    const size_t r0 = size_t(runIndex(te, start));
    size_t r1 = r0 + 1;
    while (r1 < te->runs.size() && te->runs[r1].start < end) r1++;
    const size_t n = r1 - r0;
    out.resize(size_t(kScrapHead) + n * size_t(kScrapElem));
    CORE_PUT_BE16(out.data(), uint16_t(n));
    for (size_t i = 0; i < n; i++) {
        const TE_RUN &r = te->runs[r0 + i];
        const TE_STYLE &s = te->styles[size_t(r.style)];
        const TE_METRICS &m = te->metrics[size_t(r.style)];
        uint8_t *p = out.data() + kScrapHead + i * kScrapElem;
        // Offsets count from the copied start, and the first run is cut to it: runs at 0, 5 and 9
        // copied from 3 to 10 give 0, 2 and 6.
        CORE_PUT_BE32(p, uint32_t(std::max(r.start, start) - start));
        CORE_PUT_BE16(p + 4, uint16_t(m.ascent + m.descent + m.leading));
        CORE_PUT_BE16(p + 6, uint16_t(m.ascent));
        CORE_PUT_BE16(p + 8, uint16_t(s.font));
        p[10] = uint8_t(s.face);
        p[11] = 0;
        CORE_PUT_BE16(p + 12, s.size);
        CORE_PUT_BE16(p + 14, s.color.red);
        CORE_PUT_BE16(p + 16, s.color.green);
        CORE_PUT_BE16(p + 18, s.color.blue);
    }
    return out;
}

// Applies a style scrap to the n characters from a. A scrap that is not
// well formed (size, order, starts past the text) is ignored whole.
static void applyScrap(TE_REC *te, int32_t a, int32_t n, const uint8_t *p, uint32_t size)
{
    if (!p || size < uint32_t(kScrapHead)) return;
    const uint32_t count = CORE_GET_BE16(p);
    // The size must match the count exactly: 2 elements need 42 bytes.
    if (count == 0 || size - kScrapHead != count * uint32_t(kScrapElem)) return;
    // All starts are checked before the first style is applied, so a bad scrap leaves no partial
    // change. They must begin at 0 and rise; a value with the top bit set turns negative and fails
    // too.
    int32_t prev = -1;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t s = int32_t(CORE_GET_BE32(p + kScrapHead + i * kScrapElem));
        if (s <= prev || s >= n || (i == 0 && s != 0)) return;
        prev = s;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = p + kScrapHead + i * kScrapElem;
        const int32_t s = int32_t(CORE_GET_BE32(e));
        // An element reaches to the start of the next one, the last to n. The stored line height
        // and ascent are not read, as internStyle measures the font anew.
        const int32_t end = i + 1 < count ? int32_t(CORE_GET_BE32(e + kScrapElem)) : n;
        TE_STYLE st{};
        // Sizes and fonts from outside: at most the largest size, unknown
        // fonts become the system font.
        st.font = int16_t(CORE_GET_BE16(e + 8));
        if (!CP_FONTS_KNOWN(st.font)) st.font = 0;
        st.face = e[10];
        st.size = std::min(CORE_GET_BE16(e + 12), TE_MAX_SIZE);
        st.color = {CORE_GET_BE16(e + 14), CORE_GET_BE16(e + 16), CORE_GET_BE16(e + 18)};
        styleRange(te, a + s, a + end, TE_DO_ALL, st);
    }
}

/* ---------------------------------------------------------------- clipboard */

void TE_COPY(TE_REC *te)
{
    // An empty selection returns before the clear, so the clipboard keeps its contents. Text and
    // style scrap are taken from the same range, which makes the scrap's offsets fit the text.
    if (!te || te->selStart == te->selEnd) return;
    CP_CLIP_CLEAR();
    CP_CLIP_SET(te->text.data() + te->selStart, uint32_t(te->selEnd - te->selStart), CP_CLIP_TEXT);
    const std::vector<uint8_t> scrap = TE_GET_STYLE_SCRAP(te, te->selStart, te->selEnd);
    CP_CLIP_SET(scrap.data(), uint32_t(scrap.size()), CP_CLIP_STYL);
}

void TE_CUT(TE_REC *te)
{
    if (!te || te->selStart == te->selEnd) return;
    TE_COPY(te);
    TE_DELETE(te);
}

// Replaces the selection by text and, with a scrap, gives the inserted
// characters its styles.
static void insertStyled(TE_REC *te, const uint8_t *text, uint32_t n, const uint8_t *scrap, uint32_t sn)
{
    const int32_t a = te->selStart, b = te->selEnd;
    // The length is limited while still unsigned; a huge value would otherwise turn negative in
    // the conversion. insertStyle is evaluated before replace runs and clears the typing style.
    const Relayout r0 = replace(te, a, b, text, int32_t(std::min<uint32_t>(n, uint32_t(TE_MAX_TEXT))), insertStyle(te, a));
    Relayout r = r0;
    const int32_t added = te->selStart - a;
    if (scrap && added > 0) {
        applyScrap(te, a, added, scrap, sn);
        // The first layout assumed a single style for the new characters, so they are laid out
        // again with the scrap's styles. Nothing was drawn in between, so the lines of both
        // results are joined into one redraw.
        r = relayout(te, a, a + added, added);
        r.first = std::min(r.first, r0.first);
        r.last = std::max(r.last, r0.last);
        r.moved = r.moved || r0.moved;
    }
    showCaret(te);
    drawRelayout(te, r);
    TE_SEL_VIEW(te);
}

static void paste(TE_REC *te, bool styled)
{
    if (!te) return;
    uint32_t n = 0, sn = 0;
    auto *text = static_cast<uint8_t *>(CP_CLIP_GET(&n, CP_CLIP_TEXT));
    // Without text on the clipboard the selection is left as it is. A missing scrap just means the
    // text takes the style at the insertion point.
    if (!text) return;
    auto *scrap = styled ? static_cast<uint8_t *>(CP_CLIP_GET(&sn, CP_CLIP_STYL)) : nullptr;
    insertStyled(te, text, n, scrap, sn);
    // Both buffers are released here, after insertStyled has copied their contents into the
    // record.
    MEM_DISPOSE_PTR(&scrap);
    MEM_DISPOSE_PTR(&text);
}

void TE_STYLE_INSERT(TE_REC *te, const uint8_t *text, int32_t length, const uint8_t *scrap, uint32_t scrapSize)
{
    if (!te || !text || length <= 0) return;
    insertStyled(te, text, uint32_t(length), scrap, scrapSize);
}

void TE_PASTE(TE_REC *te) { paste(te, false); }
void TE_STYLE_PASTE(TE_REC *te) { paste(te, true); }

/* ---------------------------------------------------------------- life */

TE_REC *TE_STYLE_NEW(const CP_RECT *dest, const CP_RECT *view, CPGDI *gdi, const TE_STYLE *style)
{
    if (!dest || !view) return nullptr;
    TE_REC *te = new (std::nothrow) TE_REC();
    if (!te) return nullptr;
    te->dest = *dest;
    te->view = *view;
    te->gdi = gdi;
    te->typingStyle = -1;
    // No offset is -1, so the first click cannot pass for the second of a double click.
    te->lastClickOffset = -1;
    TE_STYLE s{0, 0, 12, {0, 0, 0}};
    // The style given comes first, then the font, size and colour of the context's port, and
    // without either the default above.
    if (style) s = *style;
    else if (const RAS_PORT *p = gdi ? gdi->port : nullptr)
        s = {p->textFont, p->textFace, p->textSize ? p->textSize : uint16_t(12), p->fore};
    // Becomes index 0, which the first run below and the fallback in normaliseRuns refer to; it
    // has to come before the layout, which reads its metrics.
    internStyle(te, s);
    te->runs = {{0, 0}};
    // Gives the empty text its one line, so that caret and drawing functions find a line to work
    // with.
    TE_CAL_TEXT(te);
    return te;
}

void TE_DISPOSE(TE_REC **te)
{
    // Takes the address of the pointer so that it can be cleared; a second call then does nothing.
    // The drawing context is not owned by the record and stays.
    if (!te || !*te) return;
    delete *te;
    *te = nullptr;
}
