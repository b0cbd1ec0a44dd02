/*
 * dne.cpp -- edit decision list export as the DNE-1000 and DNE-2000
 * editors' project trees.
 *
 * A tree is a copy of the installation's template folder, named after the
 * current time ("20071224103000"), extended with files of little-endian
 * records (type 'BINA', creator 'hDmp'): strings carry their length byte,
 * numbers are u16 and u32. Fixed pieces of those files are the 'DATA'
 * resources 128 to 142, copied byte for byte. Each file is built in memory
 * and written whole; a file that fails is reported and the writer goes on
 * with the next, answering 0 at the end.
 *
 * Thumbnails: pictures 1 and 2 of an item, scaled to 80 x 60 and saved as
 * BMP, with an optional burn-in of the item's mark, the picture's time code
 * and the reel, drawn in glyph icons ('cicn' 139 to 153).
 *
 * Main thread only. The glyph icons are loaded at first use and kept.
 */
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/datetext.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "media/cpimage.h"
#include "media/imgfile.h"
#include "players/edl.h"

namespace {

constexpr uint32_t kTypeBina = 0x42494E41;     // 'BINA'
constexpr uint32_t kCreatorHdmp = 0x68446D70;  // 'hDmp'
constexpr uint32_t kResData = 0x44415441;      // 'DATA'

// 'DATA' template blocks.
enum : int16_t {
    kClipTrailer = 128,
    kProgEnvHead = 129,
    kProgEnvFoot = 130,
    kProjectEnvHead = 131,
    kProjectEnvFoot = 132,
    kEventListHead = 133,   // 133 to 142: the event list's pieces
};

// Glyph icons: digits from 139, then ":", any other character and the
// three marks.
constexpr int16_t kGlyphDigit0 = 139;
constexpr int16_t kGlyphColon = 149;
constexpr int16_t kGlyphOther = 150;
constexpr int16_t kGlyphMarkA = 151;     // flags 0x40
constexpr int16_t kGlyphMarkNone = 152;
constexpr int16_t kGlyphMarkB = 153;     // flags 0x400
constexpr int kGlyphCount = 15;

constexpr int16_t kThumbWidth = 80;
constexpr int16_t kThumbHeight = 60;
constexpr uint16_t kImageRGB = 6;
constexpr uint16_t kImageRGBA = 7;
constexpr int32_t kCountMax = 65535;
constexpr size_t kLabelMax = 40;
constexpr size_t kZeroPiece = 100;

const char *const kInfo1K = "VQ_EXP_DNE1000_DATA";
const char *const kInfo2K = "VQ_EXP_DNE2000_DATA";

/* ---- little-endian records ------------------------------------------------ */

struct Record {
    std::string bytes;

    void cstr(const std::string &s)
    {
        const size_t n = s.size() > 255 ? 255 : s.size();
        bytes += char(n);
        bytes.append(s, 0, n);
    }
    // Byte by byte, so the order holds on any host.
    void word(uint16_t v)
    {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    }
    void dword(uint32_t v)
    {
        word(uint16_t(v));
        word(uint16_t(v >> 16));
    }
    void zeros(size_t n)
    {
        while (n) {
            const size_t piece = n < kZeroPiece ? n : kZeroPiece;
            bytes.append(piece, '\0');
            n -= piece;
        }
    }
    // A whole template block; false (nothing written) when it is missing.
    bool block(int16_t id)
    {
        uint32_t size = 0;
        const void *p = CP_RES_GET_BYTES(kResData, id, &size);
        if (!p) return false;
        bytes.append(static_cast<const char *>(p), size);
        return true;
    }
};

// Appends n in decimal with leading "0" to width digits.
std::string addNum(const std::string &s, uint32_t n, int width)
{
    char text[16];
    snprintf(text, sizeof text, "%0*u", width, unsigned(n));
    return s + text;
}

uint32_t frames(const CPT &t)
{
    const SMPTERec tc = CPT_TC(&t);
    return SMPTE_TIME2FRAMES(&tc);
}

// One day of the current format in frames (drop frame counts its labels).
uint32_t framesPerDay()
{
    const int32_t perSecond = int32_t(std::ceil(gSMTPE[SMPTE_GET_FORMAT()].perSecond));
    const SMPTERec last{23, 59, 59, uint8_t(perSecond - 1)};
    return SMPTE_TIME2FRAMES(&last) + 1;
}

/* ---- one export ---------------------------------------------------------------- */

struct Tree {
    const char *info;
    CP_FSSPEC folder{};
    std::string label;
    std::string name;
    bool ok = true;

    void fail(const char *what)
    {
        CP_CORE_ERRORC(what, 0, info);
        ok = false;
    }
    // A sub-folder (made when missing) of `in`.
    CP_FSSPEC sub(const CP_FSSPEC &in, const char *n) const
    {
        CP_FSSPEC out{};
        uint8_t p[256];
        STR_SET_TEXT(p, n, 255);
        if (!FT_GET_DIR_ID(&in, p, &out, 1)) out.parID = 0;
        return out;
    }
    static CP_FSSPEC file(const CP_FSSPEC &in, const std::string &n)
    {
        CP_FSSPEC f = in;
        STR_SET_TEXT(f.name, n, 255);
        f.path[0] = 0;
        return f;
    }
    bool write(const CP_FSSPEC &in, const std::string &n, const Record &r) const
    {
        if (!in.parID) return false;
        const CP_FSSPEC f = file(in, n);
        return FT_WRITE_FILE_REPLACE(&f, r.bytes.data(), uint32_t(r.bytes.size()), kTypeBina, kCreatorHdmp,
                                     "Project tree file not written") != 0;
    }
};

// The label ("dd-mm-yy HH:MM:SS " and the project name) and the tree's
// folder name from the current time.
void names(Tree &t, const uint8_t *projectName)
{
    CPT now{};
    CPT_GET(&now);
    uint8_t text[256];
    static const uint8_t kPattern[] = "\x12" "dd-mm-yy HH:MM:SS ";
    CPT_TO_FORMAT_STRING(&now, kPattern, text);
    const std::string project = STR_TEXT(projectName);
    t.label = STR_TEXT(text) + (project.empty() ? " Tarn-Wicket" : project);
    if (t.label.size() > kLabelMax) t.label.resize(kLabelMax);
    DT_DATE d{};
    d.gdn = now.day;
    DT_GDN_TO_DATE(&d);
    char n[40];
    snprintf(n, sizeof n, "%u%02u%02u%02u%02u%02u", unsigned(uint16_t(d.year)), unsigned(d.month),
             unsigned(d.day), unsigned(now.hours), unsigned(now.minutes), unsigned(now.seconds));
    t.name = n;
}

int32_t filt(const CP_FSSPEC *, const CP_FSSPEC *, const FT_FINFO *, int32_t, int32_t, uint32_t) { return 1; }

bool resolveFolder(const uint8_t *path, CP_FSSPEC *out)
{
    return path && FT_PATHNAME2FSSpec(path, out, 0) && FT_DIR_EXISTS(out);
}

// Steps 1 to 5 of both trees: the names, both folders, the copy and the
// new folder. False after its report.
bool makeTree(Tree &t, const uint8_t *templatePath, const uint8_t *destPath, int32_t count, const EDL_ITEM *items,
              const uint8_t *projectName, bool create)
{
    if (count < 0 || count > kCountMax || (count && !items)) {
        CP_CORE_ERRORC("Too many clips for a project tree", 0, t.info);
        return false;
    }
    names(t, projectName);
    CP_FSSPEC templ{}, dest{};
    if (!resolveFolder(templatePath, &templ)) {
        CP_CORE_ERRORC("Can't resolve source path", 0, t.info);
        return false;
    }
    if (!resolveFolder(destPath, &dest)) {
        CP_CORE_ERRORC("Can't resolve destination path", 0, t.info);
        return false;
    }
    uint8_t n[256];
    STR_SET_TEXT(n, t.name, 31);
    FT_COPY_TREE(&templ, &dest, filt, 0, n, 0);
    if (!FT_GET_DIR_ID(&dest, n, &t.folder, create ? 1 : 0)) {
        CP_CORE_ERRORC("Can't find created tree", 0, t.info);
        return false;
    }
    t.folder.name[0] = 0;
    t.folder.path[0] = 0;
    return true;
}

/* ---- thumbnails ----------------------------------------------------------------- */

const CP_CICON *glyph(int16_t id)
{
    static CP_CICON *table[kGlyphCount];
    static bool loaded;
    if (!loaded) {
        for (int i = 0; i < kGlyphCount; i++) table[i] = GETCICON(int16_t(kGlyphDigit0 + i));
        loaded = true;
    }
    return table[id - kGlyphDigit0];
}

// Draws text in glyphs from column h between top and bottom.
void drawGlyphs(CPGDI *gdi, const std::string &text, int16_t h, int16_t top, int16_t bottom)
{
    for (const char c : text) {
        const bool colon = c == ':';
        const int16_t id = colon ? kGlyphColon : c >= '0' && c <= '9' ? int16_t(kGlyphDigit0 + (c - '0'))
                                                                       : kGlyphOther;
        const int16_t w = colon ? 4 : 6;
        if (const CP_CICON *icon = glyph(id)) DRW_DRAW_CICON(gdi, CP_RECT{top, h, bottom, int16_t(h + w)}, icon);
        h = int16_t(h + (colon ? 2 : 4));
    }
}

}  // namespace

void _DNE_1K_EXP_DATA_BURN(const EDL_ITEM *item, CPGDI *gdi, uint32_t flags, SMPTERec time)
{
    if (!item || !gdi || !flags) return;
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    if (flags & EDL_BURN_MARK) {
        const int16_t id = (item->flags & EDL_ITEM_F_MARK_B)   ? kGlyphMarkB
                           : (item->flags & EDL_ITEM_F_MARK_A) ? kGlyphMarkA
                                                               : kGlyphMarkNone;
        if (const CP_CICON *icon = glyph(id)) DRW_DRAW_CICON(gdi, CP_RECT{0, 72, 8, 80}, icon);
    }
    if (flags & EDL_BURN_TIME) {
        uint8_t text[16];
        SMPTE_TIME2STRING(&time, text, 1);
        constexpr int16_t kStrip = 38;
        drawGlyphs(gdi, STR_TEXT(text), int16_t((kThumbWidth - kStrip) / 2), kThumbHeight - 8, kThumbHeight - 1);
    }
    if (flags & EDL_BURN_REEL) drawGlyphs(gdi, STR_TEXT(item->reel), 1, 1, 8);
    GDI_LEAVE(gdi, &save);
}

namespace {

// Pictures 1 and 2 of every item as BMP files in `in`, named by nameOf.
// False when a picture could not be made or saved.
bool thumbnails(const CP_FSSPEC &in, const EDL_ITEM *items, int32_t count, uint32_t flags,
                std::string (*nameOf)(int32_t item, int32_t picture))
{
    if (!in.parID) return count == 0;
    bool ok = true;
    for (int32_t i = 0; i < count; i++) {
        const EDL_ITEM &it = items[i];
        const int32_t n = it.pictureCount < 2 ? it.pictureCount : 2;
        for (int32_t k = 0; k < n; k++) {
            CP_IMAGE *source = CP_IMAGE_FROM_NATIVE_EXTENDED(EDL_PICTURE_FROM_HANDLE(it.pictures[k].picture),
                                                             kImageRGB);
            if (!source) {
                ok = false;
                break;
            }
            CP_IMAGE *thumb = CP_IMAGE_CONVERT(source, nullptr, kThumbWidth, kThumbHeight, kImageRGBA, nullptr, 0);
            CP_IMAGE_DISPOSE(&source);
            if (!thumb) continue;
            _DNE_1K_EXP_DATA_BURN(&it, thumb->pixels, flags, it.pictures[k].time);
            CP_IMAGE_INFO settings{};
            settings.width = kThumbWidth;
            settings.height = kThumbHeight;
            settings.type = kImageRGBA;
            settings.format = CP_IMAGE_FMT_BMP;
            const CP_FSSPEC f = Tree::file(in, nameOf(i, k + 1));
            const int32_t saved = CP_IMAGE_EXT_SAVE(thumb, &settings, &f);
            CP_IMAGE_DISPOSE(&thumb);
            if (!saved) {
                ok = false;
                break;
            }
        }
    }
    return ok;
}

std::string clipName(int32_t item) { return addNum("Clip_", uint32_t(item), 10); }
std::string clipPictureName(int32_t item, int32_t picture)
{
    return addNum(clipName(item), uint32_t(picture), 2);
}
std::string eventPictureName(int32_t item, int32_t picture)
{
    return addNum(addNum("Ev", uint32_t(item), 8), uint32_t(picture), 2);
}

}  // namespace

/* ---- DNE-1000 ------------------------------------------------------------------- */

int32_t EDL_DNE_1K_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                       uint32_t flags, const uint8_t *projectName)
{
    Tree t;
    t.info = kInfo1K;
    if (!makeTree(t, templatePath, destPath, count, items, projectName, false)) return 0;
    const CP_FSSPEC log = t.sub(t.folder, "Log");
    const CP_FSSPEC clip = log.parID ? t.sub(log, "Clip") : log;

    Record events;
    events.cstr("Ver1.00");
    events.word(uint16_t(count));
    events.dword(uint32_t(count));
    events.word(0);
    events.word(1);
    events.zeros(48);
    for (int32_t i = 0; i < count; i++) events.cstr(clipName(i));
    if (!t.write(log, "LogEvent.Mng", events)) t.fail("Could not write 'Log\\LogEvent.mng' file");

    if (!thumbnails(clip, items, count, flags, clipPictureName))
        t.fail("Could not write 'Log\\Clip\\Clip_0000000xxxxx' files");

    for (int32_t i = 0; i < count; i++) {
        const EDL_ITEM &it = items[i];
        Record r;
        r.cstr("Ver1.51");
        r.cstr(STR_TEXT(it.reel));
        r.cstr(t.label);
        r.cstr("");
        for (int k = 0; k < 3; k++) r.dword(0xFFFFFFFFu);
        r.word(2);
        r.dword(0);
        r.cstr(STR_TEXT(it.name));
        r.dword(frames(it.start));
        r.dword(frames(it.end));
        r.dword(SMPTE_TIME2FRAMES(&it.length));
        r.dword(100);
        r.word(0);
        r.cstr(STR_TEXT(it.note));
        if (!r.block(kClipTrailer) || !t.write(log, clipName(i), r)) {
            t.fail("Could not write 'Log\\Clip_00000xxxxx' files");
            break;
        }
    }

    Record env;
    bool blocks = env.block(kProgEnvHead);
    env.cstr("Ver1.40");
    env.cstr(t.label);
    blocks = env.block(kProgEnvFoot) && blocks;
    if (!blocks || !t.write(t.folder, "ProgEnv", env)) t.fail("Could not write 'ProgEnv' file");

    Record list;
    list.cstr("Ver1.30");
    uint8_t path[256];
    CP_FSSPEC self = t.folder;
    list.cstr(FT_FSSpec2PATHNAME(&self, path) ? std::string() : STR_TEXT(path));
    list.dword(uint32_t(count));
    list.zeros(8000);
    list.zeros(4);
    list.zeros(24);
    if (!t.write(t.folder, "ClipList000", list)) t.fail("Could not write 'ClipList000' file");
    return t.ok ? 1 : 0;
}

/* ---- DNE-2000 ------------------------------------------------------------------- */

int32_t EDL_DNE_2K_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                       uint32_t flags, const uint8_t *projectName)
{
    Tree t;
    t.info = kInfo2K;
    if (!makeTree(t, templatePath, destPath, count, items, projectName, true)) return 0;
    for (const char *n : {"BatchD", "FaderData", "SnapShot"}) t.sub(t.folder, n);
    const CP_FSSPEC prog = t.sub(t.folder, "Prog");
    const CP_FSSPEC event = prog.parID ? t.sub(prog, "Event") : prog;

    if (!thumbnails(event, items, count, flags, eventPictureName))
        t.fail("Could not write 'Prog\\Event\\Ev00000000xx' files");

    // In, the end's own frames and the duration; a clip past midnight ends
    // on the next day.
    struct Span {
        uint32_t in, end, duration;
    };
    std::vector<Span> spans(static_cast<size_t>(count));
    const uint32_t day = framesPerDay();
    for (int32_t i = 0; i < count; i++) {
        Span &s = spans[size_t(i)];
        s.in = frames(items[i].start);
        s.end = frames(items[i].end);
        const uint32_t out = s.end < s.in ? s.end + day : s.end;
        s.duration = out - s.in;
    }
    // Block `head`, the reel, block head + 1, in, end and duration.
    auto spanHead = [](Record &r, int16_t head, const EDL_ITEM &it, const Span &s) {
        r.block(head);
        r.cstr(STR_TEXT(it.reel));
        r.block(int16_t(head + 1));
        r.dword(s.in);
        r.dword(s.end);
        r.dword(s.duration);
    };
    Record r;
    r.block(kEventListHead);
    r.dword(uint32_t(count));
    uint32_t pos = 0;
    for (int32_t i = 0; i < count; i++) {
        const Span &s = spans[size_t(i)];
        spanHead(r, 134, items[i], s);
        r.block(136);
        r.cstr(eventPictureName(i, 1));
        r.cstr(eventPictureName(i, 2));
        r.zeros(1);
        r.word(0xFFFF);
        r.dword(3);
        r.dword(pos);
        pos += s.duration;
        r.dword(pos);
        r.block(137);
    }
    for (const auto &[kind, track] : {std::pair<uint16_t, uint32_t>{4096, 4}, {512, 5}}) {
        r.dword(uint32_t(count));
        pos = 0;
        for (int32_t i = 0; i < count; i++) {
            const Span &s = spans[size_t(i)];
            spanHead(r, 138, items[i], s);
            r.block(140);
            r.word(kind);
            r.block(142);
            r.dword(track);
            r.dword(pos);
            pos += s.duration;
            r.dword(pos);
            r.block(141);
        }
    }
    r.dword(0);
    r.dword(0);
    r.dword(uint32_t(count));
    if (!t.write(prog, "EventList.Pgm", r)) t.fail("Could not write 'Prog\\EventList.Pgm' file");

    Record env;
    bool blocks = env.block(kProjectEnvHead);
    env.cstr("1.10-A016");
    env.cstr(t.label);
    env.cstr("DNE-2000");
    env.cstr("DNE-2000");
    env.cstr("");
    blocks = env.block(kProjectEnvFoot) && blocks;
    if (!blocks || !t.write(t.folder, "ProjectEnv", env)) t.fail("Could not write 'ProjectEnv' file");
    return t.ok ? 1 : 0;
}

/* ---- picture handles -------------------------------------------------------------- */

namespace {
std::vector<const CP_PICTURE *> &handles()
{
    static std::vector<const CP_PICTURE *> table;
    return table;
}
}  // namespace

uint32_t EDL_PICTURE_HANDLE(const CP_PICTURE *picture)
{
    if (!picture) return 0;
    std::vector<const CP_PICTURE *> &h = handles();
    for (size_t i = 0; i < h.size(); i++)
        if (!h[i]) {
            h[i] = picture;
            return uint32_t(i + 1);
        }
    h.push_back(picture);
    return uint32_t(h.size());
}

const CP_PICTURE *EDL_PICTURE_FROM_HANDLE(uint32_t handle)
{
    const std::vector<const CP_PICTURE *> &h = handles();
    return handle && handle <= h.size() ? h[handle - 1] : nullptr;
}

void EDL_PICTURE_FORGET(uint32_t handle)
{
    std::vector<const CP_PICTURE *> &h = handles();
    if (handle && handle <= h.size()) h[handle - 1] = nullptr;
}
