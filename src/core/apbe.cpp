/*
 * apbe.cpp -- the appearance and behaviour records: defaults, byte order,
 * the idle rate, and applying them.
 */
#include "core/apbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "platform/fsys.h"
#include "platform/theme.h"

// Fills, checks, converts, stores and applies the two settings records. Defaults come first;
// CP_APBE_READ then lays the preference files over them, or converts the old single record, and
// puts the defaults back where a checked value is out of range. In memory the records stay in host
// order, and the swap functions turn copies to big-endian around file access. The apply functions
// carry values into the shared ap state and on to the idle timer, drawing and error-log code. A
// preset changes just the record, so CP_APBE_APPE_APPLY must follow before ap shows it.
static CP_RGB systemHighlight(void)
{
    CP_RGB c;
    PLAT_THEME_HILITE_COLOR(&c.red, &c.green, &c.blue);
    return c;
}

void CP_APBE_APPE_DEFAULT(CP_APBE_APPE *a)
{
    if (!a) return;
    // The whole struct goes to disk as it stands, so clearing it first is what keeps the reserved
    // bytes zero.
    memset(a, 0, sizeof *a);
    a->flags = 1;
    a->look = 1;
    const uint16_t sizes[5] = {9, 12, 9, 9, 12};
    const char *names[5] = {"Geneva", "Chicago", "Monaco", "Geneva", "Helvetica"};
    for (int i = 0; i < 5; i++) {
        a->fontSize[i] = sizes[i];
        STR_C2P_MAX(names[i], a->fontName[i], sizeof a->fontName[i] - 1);
    }
    a->text = {0, 0, 0};
    // White on the white face below does not reach ap like this: CP_APBE_APPE_APPLY darkens it
    // until it can be read.
    a->dimmedText = {65535, 65535, 65535};
    a->highlight = systemHighlight();
    a->face = {65535, 65535, 65535};
    a->field = {65535, 65535, 65535};
    a->tooltip = {65535, 65535, 52942};
    a->altFace = {65535, 65535, 65535};
    // The title and list fonts of the system when it has them.
    static const uint8_t kOsaka[] = {5, 'O', 's', 'a', 'k', 'a'};
    static const uint8_t kVerdana[] = {7, 'V', 'e', 'r', 'd', 'a', 'n', 'a'};
    if (gCP_CORE_HANDLERS.fontInstalled) {
        // The copy takes the length byte and the letters. Bytes of the longer name "Chicago" stay
        // behind it, past the new length of 5.
        if (gCP_CORE_HANDLERS.fontInstalled(kOsaka)) memcpy(a->fontName[1], kOsaka, sizeof kOsaka);
        if (gCP_CORE_HANDLERS.fontInstalled(kVerdana)) memcpy(a->fontName[3], kVerdana, sizeof kVerdana);
    }
    // The hook runs last, so the application's changes win over every value set above.
    CP_APP_HOOK_CALL(CP_APP_HOOK_APPEARANCE_DEFAULTS, 0, 0, 0, 0, a);
}

// The error log: "Main Log", a new file every 24 hours, kept 7 days.
static void errorLogDefaults(CP_LOG_SETTINGS *l)
{
    CP_LOG_SETTINGS_INIT(l);
    static const uint8_t kMainLog[] = {8, 'M', 'a', 'i', 'n', ' ', 'L', 'o', 'g'};
    memcpy(l->name, kMainLog, sizeof kMainLog);
    memcpy(l->indexName, kMainLog, sizeof kMainLog);
    l->rotate = 1;
    l->period = CP_LOG_PERIOD_24H;
    l->deleteOld = 1;
    l->keep = 4;
}

void CP_APBE_BEHA_DEFAULT(CP_APBE_BEHA *b)
{
    if (!b) return;
    memset(b, 0, sizeof *b);
    b->generalFlags = 1;
    b->keyFlags = 0;
    // 6 is CP_APBE_WF_HIDE_FLOATERS (2) plus CP_APBE_WF_RESTORE_POS (4).
    b->windowFlags = 6;
    b->scrollFlags = 2;
    b->fileFlags = 2;
    // 4 sets bit 2 alone, so CP_APBE_BEHA_APPLY_LOG passes 1 to the error window setup and 0 to
    // the log file setup.
    b->logFlags = 4;
    b->beamSync = 1;
    b->nullCountdown = 0;
    b->windowArrange = 4;
    b->smpteFormat = 1;
    b->idleSpeed = 86;
    b->extraYields = 0;
    errorLogDefaults(&b->errorLog);
    CP_APP_HOOK_CALL(CP_APP_HOOK_BEHAVIOUR_DEFAULTS, 0, 0, 0, 0, b);
}

uint32_t CP_APBE_IDLE_RATE(const CP_APBE_BEHA *b)
{
    // Speed 0 is tested before the countdown and wins over it. A null record gets the same full
    // rate.
    if (!b || b->idleSpeed == 0) return 40000;
    const uint32_t countdown = uint16_t(b->nullCountdown);
    // A non-zero countdown replaces the speed: 20 gives 120 * 120 = 14400.
    if (countdown) return (countdown + 100) * (countdown + 100);
    const uint32_t s = b->idleSpeed > 100 ? 100 : b->idleSpeed;
    // A higher idleSpeed number means fewer passes: the default 86 gives 15 * 15 = 225, and 100
    // gives 1. The clamp at 100 keeps the unsigned subtraction from wrapping.
    return (101 - s) * (101 - s);
}

void CP_APBE_BEHA_APPLY(const CP_APBE_BEHA *b)
{
    if (!b) return;
    SMPTE_SET_FORMAT(uint16_t(b->smpteFormat));
    // This overwrites the thumb choice _CP_APBE_INIT took from the system, so whichever of the two
    // runs last decides.
    ap.propThumbs = uint8_t(b->scrollFlags & 1);
    ap.idleSpeed = b->idleSpeed;
    ap.countdownReload = uint16_t(b->nullCountdown);
    _Mac_SetIdleResolution(CP_APBE_IDLE_RATE(b));
    if (b->beamSync == 0) CP_CORE_MESSAGEC("Beam Sync Disabled", 0, nullptr, "CP", 0, 1);
}

// The plain copies happen here; the face shades, the field colour fade, the
// look's fifth shade and recolouring the views are drawing work done by the
// GUI foundation (gCP_CORE_HANDLERS.appearanceApply), after the copies.
// Relative luminance (0..1) of a colour, and the contrast ratio of two.
static double luminance(const CP_RGB &c)
{
    auto lin = [](uint16_t v) {
        const double x = v / 65535.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}

static double contrast(const CP_RGB &a, const CP_RGB &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 21 for black on white, and the 0.05 keeps the divisor above
    // zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Dimmed text stays readable on the face: a stored colour too close to it
// is moved towards white or black, whichever stands out, until the two
// differ by a contrast of 3 to 1 (what dimmed text of a dark look lacked).
CP_RGB CP_APBE_READABLE_DIMMED(const CP_RGB &dimmed, const CP_RGB &face)
{
    constexpr double kMinContrast = 3.0;
    if (contrast(dimmed, face) >= kMinContrast) return dimmed;
    // Near a luminance of 0.18 white and black stand out equally, both at about 4.6 to 1. The side
    // picked here can therefore reach 3 to 1 on any face, at step 20 at the latest.
    const bool darkFace = luminance(face) < 0.18;
    const CP_RGB towards = darkFace ? CP_RGB{65535, 65535, 65535} : CP_RGB{0, 0, 0};
    CP_RGB c = dimmed;
    // Each step mixes from the stored colour, not from the last result, so rounding does not add
    // up. White on a white face moves towards black: step 8 gives about 2.8 to 1, step 9 gives
    // 36045 per channel and about 3.4 to 1, and the loop ends there.
    for (int step = 1; step <= 20 && contrast(c, face) < kMinContrast; step++) {
        auto mix = [step](uint16_t from, uint16_t to) { return uint16_t(from + (int32_t(to) - from) * step / 20); };
        c = {mix(dimmed.red, towards.red), mix(dimmed.green, towards.green), mix(dimmed.blue, towards.blue)};
    }
    return c;
}

void CP_APBE_APPE_APPLY(const CP_APBE_APPE *a)
{
    if (!a) return;
    for (int i = 0; i < 5; i++) {
        memcpy(ap.fontName[i], a->fontName[i], 64);
        ap.fontSize[i] = a->fontSize[i];
    }
    ap.look = a->look;
    // The contrast is measured against the record's face, because ap.face still holds the old one
    // at this point. The record keeps the stored colour; just ap gets the adjusted one.
    ap.dimmedText = CP_APBE_READABLE_DIMMED(a->dimmedText, a->face);
    ap.text = a->text;
    ap.face = a->face;
    // With the flag set the system colour is read again at each apply, so a highlight stored
    // earlier is passed over.
    ap.highlight = (a->flags & CP_APBE_AF_SYSTEM_HILITE) ? systemHighlight() : a->highlight;
    ap.tooltip = a->tooltip;
    ap.field = a->field;
    ap.field2 = a->field;
    // The fallback changes ap alone. The record keeps look 5 or 6 and can be stored again without
    // losing the choice.
    if ((ap.look == 5 || ap.look == 6) && !SYSTEM85UP()) ap.look = 1;
    ap.newElementFlag400 = (a->flags & CP_APBE_AF_ELEMENT_400) ? 1 : 0;
    // The hook gets the record, not ap, so it sees the look and dimmed colour as stored, and
    // altFace, which is not copied above.
    if (gCP_CORE_HANDLERS.appearanceApply) gCP_CORE_HANDLERS.appearanceApply(a);
}

void _CP_APBE_INIT(void)
{
    int32_t version = 0;
    if (!TEST_GESTALT_VALUE(CP_FOURCC("appr"), nullptr)) return;
    ap.appearanceServices = 1;
    int16_t style = 0;
    // Versions are coded in hex digits: 0x0101 is 1.0.1, so 1.1 (0x0110) passes. Without a later
    // version and a proportional style, propThumbs is left as it was.
    if (TEST_GESTALT_VALUE(CP_FOURCC("apvr"), &version) && version > 0x0101 &&
        PLAT_THEME_THUMB_STYLE(&style) == 0 && style == PLAT_THEME_THUMB_PROPORTIONAL)
        ap.propThumbs = 1;
    // The desktop keeps no list of appearance clients to join.
}

static const uint8_t kAppearanceKey[] = {10, 'A', 'p', 'p', 'e', 'a', 'r', 'a', 'n', 'c', 'e'};
static const uint8_t kBehaviorKey[] = {8, 'B', 'e', 'h', 'a', 'v', 'i', 'o', 'r'};

static void setBit(uint32_t &word, uint32_t bit, bool on)
{
    if (on) word |= bit;
    else word &= ~bit;
}

// Lays the fixed 166-byte layout over both records by byte offset. What the old form does not
// hold, such as highlight, field and tooltip, keeps the value the caller put there. The values are
// copied without range checks, so the caller must run checkAppearance and checkBehaviour
// afterwards.
void _CP_APBE_OLD2NEW(CP_APBE_APPE *a, CP_APBE_BEHA *b, const uint8_t *old)
{
    if (!a || !b || !old) return;
    auto rgb = [old](size_t at) {
        return CP_RGB{CORE_GET_BE16(old + at), CORE_GET_BE16(old + at + 2), CORE_GET_BE16(old + at + 4)};
    };
    a->text = rgb(0);
    a->dimmedText = rgb(6);
    a->face = rgb(12);
    const uint32_t f = CORE_GET_BE32(old + 18);
    // setBit touches one bit and clears it when the old flag is off, so neighbouring flags keep
    // their defaults.
    setBit(b->windowFlags, CP_APBE_WF_AUTO_ARRANGE, f & (1u << 31));
    setBit(b->keyFlags, 1u << 1, f & (1u << 30));
    setBit(b->windowFlags, CP_APBE_WF_HIDE_FLOATERS, f & (1u << 29));
    setBit(b->windowFlags, CP_APBE_WF_NO_REMEMBER, f & (1u << 26));
    setBit(b->fileFlags, 1u << 1, f & (1u << 24));
    setBit(b->windowFlags, CP_APBE_WF_BACKDROP, f & (1u << 23));
    b->windowArrange = CORE_GET_BE16(old + 22);
    // Old looks count from 0 and new ones from 1: an old 0 becomes 1. A stored 65535 wraps to 0,
    // which checkAppearance then rejects.
    a->look = uint16_t(CORE_GET_BE16(old + 24) + 1);
    // The old record has two fonts for five slots: the first fills all but slot 1, which takes the
    // second.
    for (int i : {0, 2, 3, 4}) {
        a->fontSize[i] = CORE_GET_BE16(old + 26);
        memcpy(a->fontName[i], old + 30, 64);
    }
    a->fontSize[1] = CORE_GET_BE16(old + 28);
    memcpy(a->fontName[1], old + 94, 64);
    // A slot is 64 bytes, a length byte and 63 characters. A longer length would make readers of
    // the name run into the next slot.
    for (auto &n : a->fontName)
        if (n[0] > 63) n[0] = 63;
    setBit(b->windowFlags, CP_APBE_WF_NO_DRAG, old[158] != 0);
    b->smpteFormat = int16_t(CORE_GET_BE16(old + 160));
    b->idleSpeed = CORE_GET_BE16(old + 162);
    b->extraYields = CORE_GET_BE16(old + 164);
    errorLogDefaults(&b->errorLog);
}

/* ---- checking what was read --------------------------------------------- */

// Each field outside the ranges the editor offers takes its value from
// `def`; the names of the fields replaced are added to `bad`.
namespace {
struct Checker {
    std::string &bad;
    bool note(bool ok, const char *name)
    {
        // A name already in the list is not added again, so five bad font sizes are reported as
        // one "font size". The list may start with "short" or "long" from readRecord, which gives
        // text such as "short, font size".
        if (!ok && bad.find(name) == std::string::npos) bad += bad.empty() ? name : std::string(", ") + name;
        return ok;
    }
    template <class T> void field(T &v, const T &def, bool ok, const char *name)
    {
        if (!note(ok, name)) v = def;
    }
};
constexpr uint16_t kFontSizeMin = 7;
// One upper limit for each font slot: size 14 is refused in slot 0, where 12 is the most, but
// accepted in slot 1.
constexpr uint16_t kFontSizeMax[5] = {12, 20, 36, 36, 48};
}  // namespace

static void checkAppearance(CP_APBE_APPE *a, const CP_APBE_APPE &def, std::string &bad)
{
    Checker c{bad};
    c.field(a->look, def.look, a->look >= 1 && a->look <= 6, "look");
    for (int i = 0; i < 5; i++) {
        c.field(a->fontSize[i], def.fontSize[i], a->fontSize[i] >= kFontSizeMin && a->fontSize[i] <= kFontSizeMax[i],
                "font size");
        if (!c.note(a->fontName[i][0] <= 63, "font name")) memcpy(a->fontName[i], def.fontName[i], sizeof a->fontName[i]);
    }
}

static void checkLog(CP_LOG_SETTINGS *l, const CP_LOG_SETTINGS &def, std::string &bad)
{
    // The log settings stand or fall together: one bad value replaces the whole block. The memchr
    // demands that the folder text ends inside its array.
    const bool ok = l->period >= 1 && l->period <= 6 && l->keep >= 1 && l->keep <= 6 && l->name[0] <= 32 &&
                    l->indexName[0] <= 32 && memchr(l->folder, 0, sizeof l->folder);
    Checker{bad}.field(*l, def, ok, "error log");
}

static void checkBehaviour(CP_APBE_BEHA *b, const CP_APBE_BEHA &def, std::string &bad)
{
    Checker c{bad};
    c.field(b->nullCountdown, def.nullCountdown, b->nullCountdown <= 100, "null countdown");
    c.field(b->idleSpeed, def.idleSpeed, b->idleSpeed <= 100, "idle speed");
    // The top bit is masked off before the test and kept in the value: 0x8032 counts as 50 and
    // passes.
    c.field(b->extraYields, def.extraYields, (b->extraYields & 0x7FFF) <= 100, "extra yields");
    c.field(b->smpteFormat, def.smpteFormat, b->smpteFormat >= SMPTE_F_24 && b->smpteFormat <= SMPTE_F_2997,
            "time-code format");
    c.field(b->windowArrange, def.windowArrange, b->windowArrange <= 4, "window arrangement");
    const float t = b->tcBreakThreshold;
    // Zero is accepted besides the range 1 to 2000. A NaN fails each comparison and so is replaced
    // as well.
    c.field(b->tcBreakThreshold, def.tcBreakThreshold, t == 0.0f || (t >= 1.0f && t <= 2000.0f), "break threshold");
    checkLog(&b->errorLog, def.errorLog, bad);
}

// One record file over `rec`: a file of another size or with fields out of
// range is kept aside with one message, and 1 answered (to be written anew).
template <class R>
static bool readRecord(R *rec, const uint8_t *key, const CP_FSSPEC &folder, void (*swap)(R *),
                       void (*check)(R *, const R &, std::string &))
{
    R r = *rec;
    // The defaults are put in file order before the read, so that bytes from the file and bytes
    // left over are in the same order when the second swap turns them all back.
    swap(&r);
    const int32_t status = FT_PREFS_READ(&r, sizeof r, key, nullptr, 0, nullptr, &folder);
    // Status 0 leaves the record as the caller filled it and asks for no new file.
    if (!status) return false;
    swap(&r);
    std::string bad = status == 2 ? "short" : status == 3 ? "long" : "";
    // *rec still holds the defaults here and serves as the source of replacements, so it must not
    // be overwritten before this check.
    check(&r, *rec, bad);
    *rec = r;
    if (bad.empty()) return false;
    FT_PREFS_KEEP_ASIDE(key, nullptr, 0, &folder, "Settings file damaged, defaults used", bad.c_str());
    return true;
}

void CP_APBE_READ(CP_APBE_APPE *a, CP_APBE_BEHA *b)
{
    if (!a || !b) return;
    CP_FSSPEC folder;
    if (!FT_GET_SETTINGS_FOLDER(&folder)) return;
    // The old record "<application> Look" is converted once and removed.
    static const char kLook[] = " Look";
    uint8_t oldKey[256];
    // The name is cut to 250 bytes so that the 5 of " Look" still fit a length byte: 250 + 5 =
    // 255.
    const size_t n = ap.appName[0] > 255 - 5 ? 255 - 5 : ap.appName[0];
    memcpy(oldKey + 1, ap.appName + 1, n);
    memcpy(oldKey + 1 + n, kLook, 5);
    oldKey[0] = uint8_t(n + 5);
    CP_FSSPEC old = folder;
    memcpy(old.name, oldKey, size_t(oldKey[0]) + 1);
    FT_FIX_FILENAME(old.name);
    if (FT_FILE_EXISTS(&old)) {
        // Starts as zeros, so bytes the read does not fill have a known value. A font size of 0,
        // for one, fails the check and becomes the default.
        uint8_t look[166] = {};
        FT_PREFS_READ(look, sizeof look, oldKey, nullptr, 0, nullptr, &folder);
        // The defaults must be saved before the conversion overwrites both records, since the
        // checks take their replacements from them.
        const CP_APBE_APPE defA = *a;
        const CP_APBE_BEHA defB = *b;
        _CP_APBE_OLD2NEW(a, b, look);
        // Its values are checked as the new records' are.
        std::string bad;
        checkAppearance(a, defA, bad);
        checkBehaviour(b, defB, bad);
        if (!bad.empty())
            CP_CORE_ERRORC("Settings file damaged, defaults used", PFS_ERR_IO, (STR_TEXT(oldKey) + ": " + bad).c_str());
        FT_DELETE(&old);
        CP_APBE_STORE(a, b);
        // While an old record exists it wins: the new files are not read in this run but written
        // from the converted values.
        return;
    }
    // The files are read over the defaults in file order, so a short file
    // leaves the defaults in the bytes it does not cover. The error log
    // starts from its own defaults, not from the application's changes.
    errorLogDefaults(&b->errorLog);
    const bool appe = readRecord(a, kAppearanceKey, folder, CP_APBE_APPE_SWAP, checkAppearance);
    const bool beha = readRecord(b, kBehaviorKey, folder, CP_APBE_BEHA_SWAP, checkBehaviour);
    // One damaged file causes both to be written again, from the records as checked.
    if (appe || beha) CP_APBE_STORE(a, b);
}

int32_t CP_APBE_STORE(const CP_APBE_APPE *a, const CP_APBE_BEHA *b)
{
    if (!a || !b) return 0;
    CP_FSSPEC folder;
    if (!FT_GET_SETTINGS_FOLDER(&folder)) return 0;
    // Swaps are done on copies, so the caller's records stay in host order and usable.
    CP_APBE_APPE fa = *a;
    CP_APBE_APPE_SWAP(&fa);
    FT_PREFS_WRITE(&fa, sizeof fa, kAppearanceKey, nullptr, 0, &folder);
    CP_APBE_BEHA fb = *b;
    // Done on the copy too, so the folder of the record in memory keeps the form it had.
    CP_FS_OBJ_OBJURL_SETTINGS_RELATIVE(fb.errorLog.folder);   // moves with the settings folder
    CP_APBE_BEHA_SWAP(&fb);
    return FT_PREFS_WRITE(&fb, sizeof fb, kBehaviorKey, nullptr, 0, &folder);
}

void CP_APBE_BEHA_APPLY_LOG(const CP_APBE_BEHA *b)
{
    if (!b || !gCORE) return;
    CP_CORE_ERROR_WIND_SETUP(int32_t((b->logFlags >> 2) & 1));
    CP_CORE_ERROR_FILE_SETUP(&b->errorLog, int32_t((b->logFlags >> 1) & 1));
}

/* ---- byte order -------------------------------------------------------- */

// A field between host and stored (big-endian) order, through its bytes
// so a number of any kind keeps its bits.
template <class T> static void swapIn(T &v)
{
    static_assert(sizeof(T) <= 4);
    // Single bytes have no order and pass through unchanged.
    if constexpr (sizeof(T) > 1) {
        std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t> u;
        memcpy(&u, &v, sizeof u);
        u = CORE_BE(u);
        memcpy(&v, &u, sizeof u);
    }
}
static void swapRGB(CP_RGB &c)
{
    swapIn(c.red);
    swapIn(c.green);
    swapIn(c.blue);
}

// Works in both directions, as swapping twice restores the value. Font names and reserved bytes
// are byte arrays and stay out. A new field of more than one byte must be added here, or its
// stored order would depend on the machine.
void CP_APBE_APPE_SWAP(CP_APBE_APPE *a)
{
    if (!a) return;
    swapIn(a->flags);
    swapIn(a->look);
    for (auto &s : a->fontSize) swapIn(s);
    for (CP_RGB *c : {&a->text, &a->dimmedText, &a->highlight, &a->face, &a->field, &a->tooltip, &a->altFace})
        swapRGB(*c);
}

void CP_APBE_BEHA_SWAP(CP_APBE_BEHA *b)
{
    if (!b) return;
    // This list takes 32-bit fields alone; the 16-bit fields and the float follow one by one, and
    // the log block has its own swap.
    for (uint32_t *w : {&b->generalFlags, &b->keyFlags, &b->windowFlags, &b->reserved1, &b->scrollFlags,
                        &b->fileFlags, &b->logFlags, &b->beamSync, &b->nullCountdown})
        swapIn(*w);
    swapIn(b->windowArrange);
    swapIn(b->smpteFormat);
    swapIn(b->idleSpeed);
    swapIn(b->extraYields);
    swapIn(b->fileBlockKB);
    swapIn(b->fileQuietSecs);
    swapIn(b->tcBreakThreshold);
    CP_LOG_SETTINGS_SWAP(&b->errorLog);
}

/* ---- preset looks ------------------------------------------------------- */

namespace {
// One row of values for CP_APBE_PRESET. When systemHighlight is set, the row's highlight is left
// empty and not used.
struct Preset {
    uint16_t look;
    int32_t flags;   // -1: kept
    CP_RGB text, dimmed;
    int32_t systemHighlight;
    CP_RGB highlight, face, field, tooltip, altFace;
};
constexpr CP_RGB W = {65535, 65535, 65535}, K = {0, 0, 0}, TIP = {65535, 65535, 52942};
// Row n - 1 holds preset n. The last two rows set flags 16 and 48; both leave bit 0 clear, so
// applying them uses the row's own highlight, and 48 also includes CP_APBE_AF_ELEMENT_400 (32).
const Preset kPresets[9] = {
    {1, -1, K, W, 1, {}, W, W, TIP, W},
    {1, -1, {55803, 55142, 16285}, {25000, 25000, 25000}, 1, {}, {20000, 20000, 20000}, {18088, 18291, 30146}, {18088, 18291, 30146}, W},
    {1, -1, K, {58339, 54741, 39321}, 1, {}, {55769, 50327, 29041}, {55769, 50327, 29041}, TIP, W},
    {5, -1, K, {50984, 52400, 65535}, 1, {}, {65535, 62679, 41680}, {65535, 62679, 41680}, TIP, W},
    {6, -1, K, W, 1, {}, W, W, TIP, W},
    {2, -1, {55803, 55142, 16285}, {25000, 25000, 25000}, 1, {}, {20000, 20000, 20000}, {18088, 18291, 30146}, {18088, 18291, 30146}, {20971, 12793, 14157}},
    {2, -1, {13107, 0, 0}, {32896, 24158, 24158}, 0, {65535, 62708, 43690}, {43176, 62708, 58339}, {46517, 59624, 56540}, {48316, 42405, 42405}, {38036, 44461, 47802}},
    {1, 16, K, {59005, 61253, 65135}, 0, {63535, 46272, 838}, {46530, 53739, 65535}, {59005, 61253, 65135}, {60947, 57249, 29255}, W},
    {1, 48, {45963, 45963, 45963}, {22240, 22240, 22240}, 0, {58122, 56505, 38017}, {24020, 24020, 24020}, {14827, 14827, 14827}, {52445, 51560, 43638}, W},
};
}  // namespace

void CP_APBE_PRESET(CP_APBE_APPE *a, int32_t preset)
{
    if (!a || preset < 1 || preset > 9) return;
    const Preset &p = kPresets[preset - 1];
    a->look = p.look;
    if (p.flags >= 0) a->flags = uint32_t(p.flags);
    a->text = p.text;
    a->dimmedText = p.dimmed;
    // The system colour is copied as it is now. It follows later changes just when
    // CP_APBE_AF_SYSTEM_HILITE is set in the flags, as CP_APBE_APPE_APPLY then asks again.
    a->highlight = p.systemHighlight ? systemHighlight() : p.highlight;
    a->face = p.face;
    a->field = p.field;
    a->tooltip = p.tooltip;
    a->altFace = p.altFace;
}
