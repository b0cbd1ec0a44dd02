/*
 * promptqzt.cpp -- the built-in prompter type, "QZT Prompter" (prompt.h):
 * plain-text scripts with a little markup, laid out at idle into lines
 * that fit the screen and drawn into an 8-bit offscreen picture that the
 * window storey shows in the type's own window or in an element.
 *
 * Markup: a first line longer than 6 characters in square brackets is a
 * header of KEY="value" pairs (FONT, SIZE and SPEED in percent); a
 * paragraph that begins with "[hh]" sets the colour attribute (bits 0-2
 * the text's red, green, blue, bit 3 full intensity; bits 4-7 the same for
 * the background) for it and the paragraphs after it.
 *
 * Layout lays out lines of each unfinished file for PROMPT_QZT_LAYOUT_MS of
 * an idle (at least one line), so a long script is laid out in a few idles
 * rather than one line an idle. A line entry holds at most 255 characters.
 */
#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/cpt.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "devices/prompt.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "platform/ticks.h"

namespace {

// drawText moves rows with memmove and counts one byte a pixel, so another depth would need that
// code changed too.
constexpr uint16_t kPixelFormat = 4;   // 8 bits, the system's colours
// The measuring picture is never drawn into; it just carries the font and size for the width
// calls, so its own size does not matter.
constexpr int16_t kMeasureSize = 8;
constexpr int32_t kErrRead = -36;
constexpr int32_t kErrMemory = -108;
constexpr int32_t kHeaderMin = 6;
constexpr uint8_t kCR = 13, kLF = 10, kTab = 9, kBlank = ' ', kHardBlank = 0xA0;

// A line is a stretch of the file's text, not a copy: offset counts from the start of File::text,
// so that text must keep its length and order once lines exist.
struct Line {
    uint32_t offset;
    uint8_t length;
    uint8_t attr;
};

struct File {
    uint32_t id = 0;
    std::string text;
    std::vector<Line> lines;
    uint8_t font[PROMPT_FONT_SIZE] = {};   // empty: the settings' font
    uint32_t size = 100, speed = 100;      // percent
    // Layout state, kept between idles: lineStart is where the line being built begins, scan the
    // next character to look at. lastBlank counts only while hasBlank is set.
    uint32_t scan = 0, lineStart = 0;
    uint32_t lastBlank = 0;
    bool hasBlank = false;
    bool done = false;
    uint8_t attr = PROMPT_QZT_ATTR_DEFAULT;
};

struct Qzt {
    CPGDI off{};
    bool offMade = false;
    CPGDI measure{};
    bool measureMade = false;
    uint16_t scale = 1;
    void *window = nullptr;
    CP_RECT rect{};
    // own means the type is using its own window, even when none could be opened and the handle is
    // null. shown is set once that window has been made visible.
    uint8_t own = 0, shown = 0;
    int16_t element = 0;               // the output element, 0 none
    int16_t scaledWidth = 0, scaledHeight = 0, scaledMargin = 0;
    int16_t lineHeight = 1;
    // Tops of the view in scaled pixels: the one wanted and the one the picture now shows. A
    // difference between them is what asks for a redraw, so code that needs one changes drawnTop.
    int32_t currentTop = 0, drawnTop = 0;
    uint32_t lastRedraw = 0;
    // Points into files. A list keeps its elements in place when others are added or removed,
    // which a vector would not.
    File *selected = nullptr;
    std::list<File> files;
};

Qzt *qztOf(const PROMPT *p) { return p ? static_cast<Qzt *>(p->typeData) : nullptr; }

// Duplicate ids are not refused when a file is added; the one added first is found here.
File *fileById(Qzt *q, uint32_t id)
{
    for (File &f : q->files)
        if (f.id == id) return &f;
    return nullptr;
}

const uint8_t *fontOf(const PROMPT *p, const File *f) { return f && f->font[0] ? f->font : p->prefs.font; }

uint16_t sizeOf(const PROMPT *p, const Qzt *q, const File *f)
{
    const uint32_t pct = f ? f->size : 100;
    // Multiplies before dividing to keep precision: text size 80 at 150 percent is 80 x 150 / 100
    // = 120, and 60 at scale 2. The font limit caps the result.
    return uint16_t(std::min<uint32_t>(CP_FONTS_MAX_PIXELS, uint32_t(p->prefs.textSize) * pct / (uint32_t(q->scale) * 100)));
}

// Measuring and drawing do not set the font themselves; they rely on this having been called on
// the same picture before.
void setText(CPGDI *g, const uint8_t *font, uint16_t size)
{
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    GDI_SET_TEXT_SPECS(g, font, 0, size);
    GDI_LEAVE(g, &save);
}

uint16_t colourPart(uint8_t bit, uint8_t full) { return bit ? (full ? 65535 : 32767) : 0; }

void setColour(CPGDI *g, uint8_t nibble)
{
    // Bit 3 alone gives black, as it just raises the parts that are on: 4 is half blue, 12 full
    // blue.
    const uint8_t full = nibble & 8;
    GDI_SET_FORE_RGB(g, colourPart(nibble & 1, full), colourPart(nibble & 2, full), colourPart(nibble & 4, full));
}

/* ---- layout ----------------------------------------------------------------------------------- */

bool isHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed isHex. Setting bit 0x20 turns capitals into small letters, so
// 'B' and 'b' both give 11.
uint8_t hexValue(uint8_t c) { return uint8_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); }
bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// _PROMPT_QZT_LOAD_LINE_HEADER: KEY="value" pairs between the brackets.
void parseHeader(File &f, const std::string &h)
{
    enum { kWait, kKey, kQuote, kValue } state = kWait;
    std::string key, value;
    // Runs between the brackets. A value takes effect at its closing quote, so one left open is
    // ignored.
    for (size_t i = 1; i + 1 < h.size(); i++) {
        const uint8_t c = uint8_t(h[i]);
        switch (state) {
        case kWait:
            if (isLetter(c)) key.assign(1, char(c)), state = kKey;
            break;
        case kKey:
            if (isLetter(c)) key += char(c);
            else if (c == '=') state = kQuote, value.clear();
            else if (c != kBlank) state = kWait;
            // Blanks between the key and the equals sign are passed over; any other character
            // drops the key and the search for a new one starts.
            break;
        case kQuote:
            if (c == '"') state = kValue;
            else if (c != kBlank) state = kWait;
            break;
        case kValue:
            if (c != '"') {
                value += char(c);
                break;
            }
            state = kWait;
            uint8_t p[256];
            STR_C2P(value.c_str(), p);
            int32_t n = 0;
            // Keys must be in capitals. A SIZE or SPEED that is no number, zero or negative leaves
            // the value as it was, so speed stays above 0 for the division in selectFile.
            if (key == "FONT") STR_COPY_MAX(f.font, p, PROMPT_FONT_SIZE - 1);
            else if (key == "SIZE" && STRING_TO_NUM(p, &n) && n > 0) f.size = uint32_t(n);
            else if (key == "SPEED" && STRING_TO_NUM(p, &n) && n > 0) f.speed = uint32_t(n);
            break;
        }
    }
}

// Measures with the font last set on the measuring picture, so layoutFiles must have set it for
// this file.
int32_t widthOf(Qzt *q, const File &f, uint32_t from, uint32_t to)
{
    if (to <= from) return 0;
    CPGDISAVE save{};
    GDI_ENTER(&q->measure, &save);
    const int32_t w = CP_FONTS_TEXT_WIDTH(q->measure.port, reinterpret_cast<const uint8_t *>(f.text.data()) + from,
                                          int32_t(to - from));
    GDI_LEAVE(&q->measure, &save);
    return w;
}

// _PROMPT_QZT_LOAD_LINE_FITS: the header and the colour prefix, then the
// width test of the line so far; one that does not fit goes back to the
// last fitting blank or is cut a character at a time (keeping one).
bool lineFits(Qzt *q, File &f)
{
    const std::string &t = f.text;
    if (f.lineStart == 0 && !t.empty() && t[0] == '[') {
        // The header is the whole first line, however wide: a wide one
        // broken at its blanks would be shown as text.
        const size_t end = std::min(t.find(char(kCR)), t.find(char(kLF)));
        // npos is the largest value, so the minimum above picks whichever line end comes first,
        // and with neither present the whole text is the first line.
        const size_t n = end == std::string::npos ? t.size() : end;
        if (n > size_t(kHeaderMin) && t[n - 1] == ']') {
            parseHeader(f, t.substr(0, n));
            // Moves both positions behind the header, so the line is empty and endLine stores
            // nothing for it.
            f.lineStart = f.scan = uint32_t(n);
            f.hasBlank = false;
            return true;
        }
    }
    // Only a real line end, or the start of the text, begins a paragraph. A "[hh]" after a wrapped
    // line or after leading blanks is ordinary text.
    const bool paragraph = f.lineStart == 0 || t[f.lineStart - 1] == char(kCR) || t[f.lineStart - 1] == char(kLF);
    // The scan must be four characters on before the prefix is read, which keeps the look-ahead
    // within text already scanned.
    if (paragraph && f.scan >= f.lineStart + 4 && t[f.lineStart] == '[' && isHex(uint8_t(t[f.lineStart + 1])) &&
        isHex(uint8_t(t[f.lineStart + 2])) && t[f.lineStart + 3] == ']') {
        // "[1F]" gives 0x1F: background 1 is half red, text 15 is bright white. The value stays in
        // the file, so later paragraphs keep it until another prefix.
        f.attr = uint8_t(hexValue(uint8_t(t[f.lineStart + 1])) << 4 | hexValue(uint8_t(t[f.lineStart + 2])));
        f.lineStart += 4;
    }
    const int32_t room = q->scaledWidth - 2 * q->scaledMargin;
    if (widthOf(q, f, f.lineStart, f.scan) < room) return true;
    if (f.hasBlank) {
        // The words after that blank are read and measured again as the start of the next line.
        f.scan = f.lastBlank;
    } else {
        while (f.scan > f.lineStart + 1 && widthOf(q, f, f.lineStart, f.scan) >= room) f.scan--;
    }
    f.hasBlank = false;
    return false;
}

void endLine(File &f)
{
    // Empty lines get no entry, so blank lines in a script take no room on the screen.
    if (f.scan > f.lineStart) f.lines.push_back({f.lineStart, uint8_t(f.scan - f.lineStart), f.attr});
    f.lineStart = f.scan;
    f.hasBlank = false;
}

// Reads on from the scan position until a line ends (or the text does).
void layoutLine(Qzt *q, File &f)
{
    std::string &t = f.text;
    const uint32_t end = uint32_t(t.size());
    while (f.scan < end) {
        const uint8_t c = uint8_t(t[f.scan]);
        if (c == kCR || c == kLF) {
            if (f.scan == f.lineStart) {
                // Steps over empty lines, and also over the line end that closed the previous
                // line, since endLine leaves the scan on it. This way CR LF counts as one break.
                f.lineStart = ++f.scan;
                continue;
            }
            // The answer is not needed: if the line was too wide, scan has moved back, and endLine
            // cuts at scan either way. The rest is read by the next call.
            lineFits(q, f);
            endLine(f);
            return;
        }
        if (c == kBlank || c == kTab || c == kHardBlank) {
            // Tabs and hard blanks are replaced in the text itself, one byte for one, so offsets
            // stay valid and both measuring and drawing see a plain blank.
            t[f.scan] = char(kBlank);
            if (f.scan == f.lineStart) {
                // Leading blanks are dropped, among them the blank at which the line before was
                // broken.
                f.lineStart = ++f.scan;
                continue;
            }
            if (lineFits(q, f)) {
                if (f.scan == f.lineStart) continue;   // the header or a prefix alone
                f.lastBlank = f.scan++;
                f.hasBlank = true;
                continue;
            }
            endLine(f);
            return;
        }
        if (f.scan - f.lineStart >= PROMPT_QZT_LINE_MAX) {
            // The length is tested again because lineFits may have moved lineStart past a header
            // or a colour prefix.
            if (lineFits(q, f) && f.scan - f.lineStart >= PROMPT_QZT_LINE_MAX) {
                // A line entry holds 255 characters: it ends there, or
                // at the last blank that fitted.
                if (f.hasBlank) f.scan = f.lastBlank;
                else f.scan = f.lineStart + PROMPT_QZT_LINE_MAX;
            }
            endLine(f);
            return;
        }
        f.scan++;
    }
    // The last line may have no line end of its own. If it is too wide, the part cut off stays for
    // another call.
    if (f.scan > f.lineStart) {
        lineFits(q, f);
        endLine(f);
    }
}

void selectFile(PROMPT *p, Qzt *q, File *f);

void finished(PROMPT *p, Qzt *q, File &f)
{
    f.done = true;
    // The first file to be finished is selected by itself, and before the hook runs, so the owner
    // already finds it selected with its length set.
    if (!q->selected) selectFile(p, q, &f);
    if (p->hook) p->hook(p, PROMPT_HOOK_LOADED, f.id, p->refcon);
}

// _PROMPT_QZT_IDLE_LOAD_FILES.
void layoutFiles(PROMPT *p, Qzt *q)
{
    // One deadline serves all the files. The loop below tests it after the work, so each
    // unfinished file still gets a line in an idle that has run out of time.
    const double until = PLAT_SECONDS() + PROMPT_QZT_LAYOUT_MS / 1000.0;
    for (auto it = q->files.begin(); it != q->files.end();) {
        File &f = *it++;
        if (f.done) continue;
        // The files share one measuring picture, so it is set up anew for each.
        setText(&q->measure, fontOf(p, &f), sizeOf(p, q, &f));
        do {
            layoutLine(q, f);
        } while (f.scan < f.text.size() && PLAT_SECONDS() < until);
        // An empty script passes this test at its first idle and is finished with no lines.
        if (f.scan < f.text.size() || f.lineStart < f.text.size()) {
            CP_CORE_YIELD_NO_SLEEP();
            continue;
        }
        finished(p, q, f);   // the hook may unload it: `it` is already past
    }
}

/* ---- output and drawing ------------------------------------------------------------------------- */

CP_RECT textArea(const Qzt *q, int32_t top, int32_t bottom)
{
    return CP_RECT{int16_t(top), q->scaledMargin, int16_t(bottom), int16_t(q->scaledWidth - q->scaledMargin)};
}

void paint(CPGDI *g, const CP_RECT &r, uint8_t nibble)
{
    // Changes the picture's drawing colour, so a text colour has to be set after painting, not
    // before.
    setColour(g, nibble);
    DRW_PAINT_RECT(g, &r);
}

void drawCue(Qzt *q)
{
    CPGDISAVE save{};
    GDI_ENTER(&q->off, &save);
    GDI_SET_FORE_RGB(&q->off, 65535, 65535, 65535);
    const int16_t lh = q->lineHeight;
    // A triangle in the left margin that points at the reading line. With line height 96 and
    // margin 40 its corners are at rows 96 and 192 on the edge and its tip at row 144, column 32.
    // Text is drawn and scrolled right of the margin, so the cue is drawn just once for each
    // picture.
    const CP_POINT pts[3] = {{lh, 0}, {int16_t(2 * lh), 0}, {int16_t(lh * 3 / 2), int16_t(4 * q->scaledMargin / 5)}};
    DRW_PAINT_POLYPOINT(&q->off, pts, 3);
    GDI_LEAVE(&q->off, &save);
}

void giveBackElement(PROMPT *p, Qzt *q)
{
    if (q->element && gPROMPT_WINDOWS.hookElement) gPROMPT_WINDOWS.hookElement(p, q->window, q->element, 0);
    q->element = 0;
}

void closeOwn(Qzt *q)
{
    if (q->own && q->window && gPROMPT_WINDOWS.close) gPROMPT_WINDOWS.close(q->window);
    // The handle is forgotten only if it was the type's own; a window handed in by the owner is
    // left alone.
    if (q->own) q->window = nullptr;
    q->own = q->shown = 0;
}

// Message 4.
uint32_t setOutput(PROMPT *p, Qzt *q, int16_t element, void *window)
{
    if (!window) {
        if (!q->own) {
            q->window = gPROMPT_WINDOWS.openOwn ? gPROMPT_WINDOWS.openOwn(p, int16_t(p->prefs.width), int16_t(p->prefs.height))
                                                : nullptr;
            if (q->window && p->name[0] && gPROMPT_WINDOWS.setTitle) gPROMPT_WINDOWS.setTitle(q->window, p->name);
            // Set even when no window came back, so that later calls do not try again; layout and
            // drawing then go on in the offscreen picture alone.
            q->own = 1;
            q->shown = 0;
        }
    } else {
        // The element goes back while q->window still names the window it belongs to; only then is
        // the handle replaced.
        giveBackElement(p, q);
        closeOwn(q);
        q->window = window;
    }
    giveBackElement(p, q);
    // The settings' size stands in when there is no window to ask for a rectangle.
    CP_RECT r{0, 0, int16_t(p->prefs.height), int16_t(p->prefs.width)};
    if (q->window && gPROMPT_WINDOWS.rect) gPROMPT_WINDOWS.rect(q->window, element, &r);
    if (element && q->window) {
        q->element = element;
        if (gPROMPT_WINDOWS.hookElement) gPROMPT_WINDOWS.hookElement(p, q->window, element, 1);
    }
    q->rect = r;
    const int32_t w = r.right - r.left;
    // 720 divided by the width, rounded: 360 wide gives (180 + 720) / 360 = 2, and 720 gives 1. A
    // width of 1500 gives 0, which the next line raises to 1 because everything below divides by
    // it.
    q->scale = uint16_t(w > 0 ? (w / 2 + 720) / w : 1);
    if (!q->scale) q->scale = 1;
    q->scaledWidth = int16_t(p->prefs.width / q->scale);
    q->scaledHeight = int16_t(p->prefs.height / q->scale);
    q->scaledMargin = int16_t(p->prefs.margin / q->scale);
    if (q->offMade) GDI_DISPOSE(&q->off);
    q->offMade = GDI_NEW(&q->off, uint16_t(std::max<int16_t>(q->scaledWidth, 1)), uint16_t(std::max<int16_t>(q->scaledHeight, 1)),
                         kPixelFormat, 0) == 1;
    if (!q->offMade) {
        CP_CORE_ERRORC("[PROMPT] No memory for the prompter's picture", kErrMemory, nullptr);
        return 0;
    }
    setText(&q->off, p->prefs.font, uint16_t(p->prefs.textSize / q->scale));
    // 1.2 times the text size, 96 for a size of 80. It is at least 1 because drawText divides by
    // it.
    q->lineHeight = int16_t(std::max(1.0, p->prefs.textSize * 1.2 / q->scale));
    drawCue(q);
    if (q->selected) {
        setText(&q->off, fontOf(p, q->selected), sizeOf(p, q, q->selected));
        q->drawnTop = q->scaledHeight + q->lineHeight;
    }
    return 0;
}

// _PROMPT_QZT_IDLE_DRAW_TEXT.
int32_t drawText(PROMPT *p, Qzt *q)
{
    if (!q->offMade) return 0;
    CPGDI *g = &q->off;
    const int32_t h = q->scaledHeight;
    if (!q->selected) {
        // With nothing selected, stopped serves as a request to blank the picture: unload sets it,
        // and it is cleared below so that the blanking is done once.
        if (!p->stopped) return 0;
        CPGDISAVE save{};
        GDI_ENTER(g, &save);
        paint(g, textArea(q, 0, h), 0);
        GDI_LEAVE(g, &save);
        p->stopped = 0;
        // Cleared once: it stays so until there is something to draw.
        q->drawnTop = q->currentTop;
        return 1;
    }
    if (q->currentTop == q->drawnTop) return 0;
    const int32_t d = q->currentTop - q->drawnTop;
    int32_t from = 0, to = h;
    const int32_t left = q->scaledMargin, width = q->scaledWidth - 2 * q->scaledMargin;
    if (d > -h && d < h && width > 0) {
        // The picture that stays moves; only the band that came in is drawn.
        if (d > 0) {
            // The text moves up, so rows are copied from the top down, each before its source is
            // overwritten. With height 576 and d = 10, rows 10 to 575 move to 0 to 565, and the
            // band 566 to 576 is left to draw.
            for (int32_t row = 0; row + d < h; row++)
                memmove(GDI_GET_BASE_OF_SCANLINE(g, row) + left, GDI_GET_BASE_OF_SCANLINE(g, row + d) + left, size_t(width));
            from = h - d;
        } else {
            // The text moves down, so the copy runs from the bottom up for the same reason. With d
            // = -10 the rows 0 to 9 are left to draw.
            for (int32_t row = h - 1; row + d >= 0; row--)
                memmove(GDI_GET_BASE_OF_SCANLINE(g, row) + left, GDI_GET_BASE_OF_SCANLINE(g, row + d) + left, size_t(width));
            to = -d;
        }
    }
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    const CP_RECT band = textArea(q, from, to);
    // A line may begin above the band or end below it; the clip keeps its text off the rows that
    // were just moved.
    GDI_SET_CLIP_RECT(g, &band);
    const File &f = *q->selected;
    const int32_t lh = q->lineHeight;
    const int32_t baseline = p->prefs.textSize / q->scale;
    int32_t line = (from + q->currentTop) / lh;
    int32_t row = line * lh - q->currentTop;
    for (; row < to && line < int32_t(f.lines.size()); line++, row += lh) {
        const Line &l = f.lines[size_t(line)];
        paint(g, textArea(q, std::max(row, from), std::min(row + lh, to)), uint8_t(l.attr >> 4));
        setColour(g, uint8_t(l.attr & 15));
        DRW_MOVETO(g, int16_t(left), int16_t(row + baseline));
        uint8_t s[256];
        s[0] = l.length;
        memcpy(s + 1, f.text.data() + l.offset, l.length);
        DRW_STRING(g, s);
    }
    // Below the last line there is nothing to overwrite what the picture held, so the rest of the
    // band is painted black.
    if (row < to) paint(g, textArea(q, std::max(row, from), to), 0);
    GDI_RESTORE_CLIP(g);
    GDI_LEAVE(g, &save);
    q->drawnTop = q->currentTop;
    return 1;
}

// Message 2.
void idle(PROMPT *p, Qzt *q)
{
    // Layout comes first, so a file finished in this idle can be drawn in the same one.
    layoutFiles(p, q);
    q->currentTop = int32_t(p->position / q->scale);
    // The file's own speed stretches the scroll: at 150 percent, position 200 at scale 2 gives 100
    // and then 150. selectFile shortens the length by the same factor, so the end still matches.
    if (q->selected) q->currentTop = int32_t(int64_t(q->currentTop) * q->selected->speed / 100);
    const uint32_t now = p->lastIdle;
    // Draws at most once in each 16 ms slice: idles at 31 and 33 fall in slices 1 and 2 and allow
    // it, idles at 33 and 40 share slice 2 and do not. lastRedraw is the time of the previous
    // idle, drawn or not.
    if (q->currentTop != q->drawnTop && now / PROMPT_QZT_REDRAW_MS != q->lastRedraw / PROMPT_QZT_REDRAW_MS) {
        // The own window appears with the first redraw, not when it is opened, and stays hidden if
        // the settings ask for that.
        if (q->own && !q->shown && !p->prefs.hidden && q->window && gPROMPT_WINDOWS.show) {
            gPROMPT_WINDOWS.show(q->window);
            q->shown = 1;
        }
        if (drawText(p, q) && q->window) {
            if (q->element) {
                // Without a selected file the element is not copied over.
                if (q->selected && gPROMPT_WINDOWS.copyToElement) gPROMPT_WINDOWS.copyToElement(p, q->window, q->element);
            } else if (gPROMPT_WINDOWS.refresh) {
                gPROMPT_WINDOWS.refresh(q->window, p->jump);
            }
        }
    }
    q->lastRedraw = now;
}

/* ---- files -------------------------------------------------------------------------------------- */

uint32_t addFile(Qzt *q, uint32_t id, std::string &&text)
{
    q->files.emplace_back();
    File &f = q->files.back();
    f.id = id;
    f.text = std::move(text);
    return id;
}

bool readFile(const CP_FSSPEC *spec, std::string &out)
{
    FT_FILEREF *r = nullptr;
    if (!FT_R_OPEN_EXTENDED(spec, &r, 0) || !r) return false;
    const uint64_t eof = FT_GET_EOF(r);
    bool ok = eof <= PROMPT_QZT_FILE_MAX;
    if (ok) {
        out.resize(size_t(eof));
        // An empty file counts as read, without a read call. The file is closed below whether or
        // not the read worked.
        ok = !eof || FT_R_READOBJ(r, uint32_t(eof), out.data());
    }
    FT_R_CLOSE(&r);
    return ok;
}

void selectFile(PROMPT *p, Qzt *q, File *f)
{
    // Selecting the current file again does not rewind it.
    if (q->selected == f) return;
    if (q->offMade) setText(&q->off, fontOf(p, f), sizeOf(p, q, f));
    q->selected = f;
    const int64_t lh = q->lineHeight;
    // At the largest position the last line stands at the top of the screen: 10 lines of 96 give
    // 960 - 96 = 864. The next line turns this into reference pixels and divides by the file's
    // speed, so 200 percent gives 432. It counts the lines laid out so far, so it covers the whole
    // script only once the file is finished.
    const int64_t text = lh * int64_t(f->lines.size()) - std::min<int64_t>(lh, q->scaledHeight);
    p->length = uint32_t(std::max<int64_t>(0, text * q->scale * 100 / std::max<uint32_t>(f->speed, 1)));
    p->position = 0;
    // Puts the drawn top more than a screen away from the new top of 0, so the next redraw paints
    // everything: with height 576 and line height 96, d is -672.
    q->drawnTop = q->scaledHeight + q->lineHeight;
    p->speed = 100;
    p->stopped = 1;
    p->basePosition = 0;
    p->baseTime = CP_DATE_GET_MSEC();
}

uint32_t unload(PROMPT *p, Qzt *q, uint32_t id)
{
    File *f = fileById(q, id);
    if (!f) return 0;
    if (q->selected == f || !q->selected) {
        // Cleared before the file is removed, so that the pointer does not outlive it.
        q->selected = nullptr;
        p->position = p->length = 0;
        // The wanted top will be 0, so 1 makes the next idle see a difference and blank the
        // picture.
        q->drawnTop = 1;
        p->stopped = 1;
    }
    // Compares addresses, not ids, so another file with the same id stays.
    q->files.remove_if([f](const File &x) { return &x == f; });
    return id;
}

void close(PROMPT *p, Qzt *q)
{
    // The element is given back first, while the window handle is still there to name it.
    giveBackElement(p, q);
    closeOwn(q);
    if (q->offMade) GDI_DISPOSE(&q->off);
    if (q->measureMade) GDI_DISPOSE(&q->measure);
    delete q;
    p->typeData = nullptr;
}

}  // namespace

uint32_t PROMPT_QZT_PROC(PROMPT *p, int32_t message, uintptr_t a, uintptr_t b)
{
    Qzt *q = qztOf(p);
    if (message == PROMPT_MSG_OPEN) {
        // A second open keeps the record that is there and changes nothing.
        if (q) return 1;
        q = new (std::nothrow) Qzt;
        if (!q) return 0;
        p->typeData = q;
        q->measureMade = GDI_NEW(&q->measure, kMeasureSize, kMeasureSize, kPixelFormat, 0) == 1;
        // Sets up the own window and the offscreen picture right away, so a prompter can draw
        // before any output is chosen for it.
        setOutput(p, q, 0, nullptr);
        if (q->window && gPROMPT_WINDOWS.refresh) gPROMPT_WINDOWS.refresh(q->window, 0);
        return 1;
    }
    // Without a record every message but the open is answered with 0.
    if (!q) return 0;
    switch (message) {
    case PROMPT_MSG_IDLE: idle(p, q); return 0;
    case PROMPT_MSG_CLOSE: close(p, q); return 0;
    case PROMPT_MSG_SET_OUTPUT: return setOutput(p, q, int16_t(a), reinterpret_cast<void *>(b));
    case PROMPT_MSG_LOAD: {
        std::string text;
        if (!b || !readFile(reinterpret_cast<const CP_FSSPEC *>(b), text)) {
            CP_CORE_ERRORC("[PROMPT] The script could not be read", kErrRead, nullptr);
            return 0;
        }
        return addFile(q, uint32_t(a), std::move(text));
    }
    case PROMPT_MSG_LOAD_BUF: {
        void *block = reinterpret_cast<void *>(b);
        // The block carries its own size, so no length comes with the message. The text is copied
        // before the block is freed on the next line.
        std::string text(static_cast<const char *>(block), MEM_GET_SIZE_PTR(block));
        MEM_DISPOSE_PTR(&block);
        return addFile(q, uint32_t(a), std::move(text));
    }
    case PROMPT_MSG_SELECT: {
        File *f = fileById(q, uint32_t(a));
        if (!f) return 0;
        selectFile(p, q, f);
        return uint32_t(a);
    }
    case PROMPT_MSG_UNLOAD: return unload(p, q, uint32_t(a));
    case PROMPT_MSG_STATE:
        if (b)
            *reinterpret_cast<uint32_t *>(b) = !q->selected                        ? PROMPT_STATE_NO_FILE
                                               : (!p->stopped && p->speed != 0) ? PROMPT_STATE_SCROLLING
                                                                                 : PROMPT_STATE_STOPPED;
        return 1;
    default: return 0;
    }
}

CPGDI *PROMPT_QZT_OFFSCREEN(PROMPT *p)
{
    Qzt *q = qztOf(p);
    return q && q->offMade ? &q->off : nullptr;
}

uint16_t PROMPT_QZT_SCALE(const PROMPT *p)
{
    const Qzt *q = qztOf(p);
    return q ? q->scale : 0;
}

int32_t PROMPT_QZT_GET_LINE(const PROMPT *p, uint32_t id, uint32_t index, PROMPT_QZT_LINE *line)
{
    Qzt *q = qztOf(p);
    const File *f = q ? fileById(q, id) : nullptr;
    if (!f) return -1;
    // An index past the end leaves the caller's line as it was; the count is returned all the
    // same.
    if (line && index < f->lines.size()) *line = {f->lines[index].offset, f->lines[index].length, f->lines[index].attr};
    return int32_t(f->lines.size());
}

void PROMPT_QZT_WHEEL(PROMPT *p, int32_t delta)
{
    Qzt *q = qztOf(p);
    if (!q) return;
    if (!p->stopped) {
        // While scrolling, the wheel changes the speed: a delta of 1 takes 100 to 97, and enough
        // of them turn the scroll backwards.
        p->speed = int16_t(p->speed - 3 * delta);
    } else {
        // While stopped it moves the text by half a line height for each unit, within the script:
        // a delta of 1 at line height 96 goes back 48.
        int64_t at = int64_t(p->position) - int64_t(delta) * q->lineHeight / 2;
        p->position = uint32_t(std::clamp<int64_t>(at, 0, p->length));
    }
    p->basePosition = p->position;
    p->baseTime = CP_DATE_GET_MSEC();
}

void PROMPT_QZT_CLICK(PROMPT *p)
{
    if (!qztOf(p)) return;
    p->stopped = !p->stopped;
    // The base moves to the present, so the time spent stopped is not counted as scrolling when a
    // click starts it again.
    p->baseTime = CP_DATE_GET_MSEC();
    p->basePosition = p->position;
}

int32_t PROMPT_QZT_HAS_SELECTION(const PROMPT *p)
{
    const Qzt *q = qztOf(p);
    return q && q->selected ? 1 : 0;
}
