/*
 * edl.cpp -- edit decision list export: the format table and the four text
 * lists (AVID log exchange, EDT list, the two batch lists, Media 100 log).
 *
 * Each writer builds its whole list in a string and hands it to
 * FT_WRITE_FILE_REPLACE, which reports its own failure through the
 * message queue. The video standard named in the AVID header and the
 * batch lists follows the current time-code format: NTSC in the 30-frame
 * formats, PAL otherwise.
 */
#include "players/edl.h"

#include <string>

#include "core/datetext.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"

namespace {

constexpr uint32_t kTypeALE = 0x414C4520;   // 'ALE '
constexpr uint32_t kTypeEDL = 0x45444C20;   // 'EDL '
constexpr uint32_t kTypeText = 0x54455854;  // 'TEXT'
constexpr uint32_t kCreatorFCP = 0x4B657947;   // 'KeyG'
constexpr uint32_t kCreatorM100 = 0x5850524F;  // 'XPRO'

constexpr size_t kFileNameMax = 28;
constexpr size_t kAvidFieldMax = 40;
constexpr size_t kFcpNameMax = 32;
constexpr size_t kM100ClipMax = 31;
constexpr size_t kEdtReelColumn = 13;
constexpr uint8_t kMacRegistered = 0xA8;

const char *const kWhat = "Edit decision list not written";

/* ---- the format table -------------------------------------------------- */

struct FormatRow {
    uint32_t code;
    const char *menuName;
};

const FormatRow kFormats[] = {
    {EDL_F_DNE1K, "Sony DNE-1000"},
    {EDL_F_DNE2K, "Sony DNE-2000"},
    {EDL_F_AVID, "AVID"},
    {EDL_F_EDT, "EDT"},
    {EDL_F_FCP12, "Final Cut Pro 1.2 - Batchlist"},
    {EDL_F_FCP20, "Final Cut Pro 2.0 - Batchlist"},
    {EDL_F_M100, "Media 100"},
};
constexpr int32_t kFormatCount = int32_t(sizeof kFormats / sizeof kFormats[0]);

/* ---- texts ---------------------------------------------------------------- */

std::string cut(const uint8_t *s, size_t max)
{
    std::string t = STR_TEXT(s);
    if (t.size() > max) t.resize(max);
    return t;
}

std::string timeText(const SMPTERec &t)
{
    uint8_t text[16];
    SMPTE_TIME2STRING(&t, text, 1);
    return STR_TEXT(text);
}

std::string timeText(const CPT &t) { return timeText(CPT_TC(&t)); }

// One frame before or after t, within its day.
std::string timeTextMoved(const CPT &t, int32_t frames)
{
    SMPTERec tc = CPT_TC(&t);
    SMPTE_TIMEADD(&tc, frames);
    return timeText(tc);
}

// end minus start, the day numbers taking part.
CPD duration(const EDL_ITEM &item)
{
    CPD d;
    CPT_COMPARE(&item.end, &item.start, &d);
    return d;
}

bool ntsc()
{
    switch (SMPTE_GET_FORMAT()) {
    case SMPTE_F_30:
    case SMPTE_F_2997_DROP:
    case SMPTE_F_2997:
    case SMPTE_F_5994:
    case SMPTE_F_60:
        return true;
    default:
        return false;
    }
}

const char *standardName() { return ntsc() ? "NTSC" : "PAL"; }

const char *frameRateText()
{
    if (!ntsc()) return "25";
    const uint16_t f = SMPTE_GET_FORMAT();
    return f == SMPTE_F_30 || f == SMPTE_F_60 ? "30" : "29.97";
}

const char *pixelAspectText() { return ntsc() ? "NTSC - CCIR 601" : "PAL - CCIR 601"; }

/* ---- the file ------------------------------------------------------------ */

// The project name as a file name: cut to 28 characters and, for the
// AVID and EDT lists, blanks as "_" and an extension.
std::string fileName(const uint8_t *project, const char *extension, bool fixFirst)
{
    std::string name = cut(project, kFileNameMax);
    uint8_t p[256];
    auto fix = [&p, &name] {
        STR_SET_TEXT(p, name, 255);
        FT_FIX_FILENAME(p);
        name = STR_TEXT(p);
    };
    if (!extension) {
        fix();
        return name;
    }
    if (fixFirst) fix();
    for (char &c : name)
        if (c == ' ') c = '_';
    name += extension;
    if (!fixFirst) fix();
    return name;
}

// Writes the list as the file `name` in the destination's folder.
int32_t writeList(const uint8_t *destPath, const std::string &name, const std::string &bytes, uint32_t type,
                  uint32_t creator)
{
    std::string folder = STR_TEXT(destPath);
    const size_t colon = folder.find_last_of(':');
    if (colon == std::string::npos) {
        CP_CORE_ERRORC("The list's destination is not a path to a folder", 0, STR_TEXT(destPath).c_str());
        return 0;
    }
    folder.resize(colon + 1);
    const std::string path = folder + name;
    CP_FSSPEC spec{};
    uint8_t p[256];
    STR_SET_TEXT(p, path, 255);
    if (path.size() > 255 || !FT_PATHNAME2FSSpec(p, &spec, 0)) {
        CP_CORE_ERRORC("The list's destination folder is missing", 0, path.c_str());
        return 0;
    }
    return FT_WRITE_FILE_REPLACE(&spec, bytes.data(), uint32_t(bytes.size()), type, creator, kWhat) ? 1 : 0;
}

void line(std::string &out, const std::string &text) { out += text + "\r\n"; }

std::string threeDigits(int32_t n)
{
    std::string s = std::to_string(n);
    return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

}  // namespace

/* ---- dispatch and menu ------------------------------------------------------ */

int32_t EDL_EXPORT(uint32_t code, const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items,
                   int32_t count, uint32_t flags, const uint8_t *projectName)
{
    switch (code) {
    case EDL_F_AVID:
        return EDL_AVID_EXP(templatePath, destPath, items, count, flags, projectName);
    case EDL_F_EDT:
        return EDL_EDT_EXP(templatePath, destPath, items, count, flags, projectName);
    case EDL_F_FCP12:
        return EDL_FCP_EXP(templatePath, destPath, items, count, flags, projectName, 0);
    case EDL_F_FCP20:
        return EDL_FCP_EXP(templatePath, destPath, items, count, flags, projectName, 1);
    case EDL_F_M100:
        return EDL_M100_EXP(templatePath, destPath, items, count, flags, projectName);
    case EDL_F_DNE1K:
        return EDL_DNE_1K_EXP(templatePath, destPath, items, count, flags, projectName);
    case EDL_F_DNE2K:
        return EDL_DNE_2K_EXP(templatePath, destPath, items, count, flags, projectName);
    default:
        return 0;
    }
}

int32_t EDL_FORMAT_BY_INDEX(int32_t index, uint8_t *name, uint32_t *code)
{
    if (index < 1 || index > kFormatCount) return 0;
    const FormatRow &row = kFormats[index - 1];
    if (name) STR_SET_TEXT(name, row.menuName, 255);
    if (code) *code = row.code;
    return 1;
}

int32_t EDL_INDEX_BY_FORMAT(uint32_t code)
{
    for (int32_t i = 0; i < kFormatCount; i++)
        if (kFormats[i].code == code) return i + 1;
    return 0;
}

/* ---- AVID log exchange ---------------------------------------------------------- */

int32_t EDL_AVID_EXP(const uint8_t *, const uint8_t *destPath, const EDL_ITEM *items, int32_t count, uint32_t,
                     const uint8_t *projectName)
{
    if (count < 0 || (count && !items)) return 0;
    std::string out;
    line(out, "Heading");
    line(out, "FIELD_DELIM\tTABS");
    line(out, std::string("VIDEO_FORMAT\t") + standardName());
    line(out, "AUDIO_FORMAT\t48khz");
    line(out, std::string("FPS\t") + frameRateText());
    line(out, "Column");
    line(out, "Name\tStart\tEnd\tProject\tTape\tItem\tTake\tTracks");
    line(out, "");
    line(out, "Data");
    const std::string project = cut(projectName, kAvidFieldMax);
    for (int32_t i = 0; i < count; i++) {
        const EDL_ITEM &it = items[i];
        line(out, cut(it.name, kAvidFieldMax) + "\t" + timeText(it.start) + "\t" + timeText(it.end) + "\t" +
                      project + "\t" + STR_TEXT(it.reel) + "\t" + project + "\t" + std::to_string(i + 1) +
                      "\tVA1A2");
    }
    if (writeList(destPath, fileName(projectName, ".ALE", true), out, kTypeALE, ap.creator)) return 1;
    CP_CORE_ERRORC("", 0, nullptr);
    return 0;
}

/* ---- EDT list ------------------------------------------------------------------- */

int32_t EDL_EDT_EXP(const uint8_t *, const uint8_t *destPath, const EDL_ITEM *items, int32_t count, uint32_t,
                    const uint8_t *projectName)
{
    if (count < 0 || (count && !items)) return 0;
    std::string out;
    line(out, "EDT REL      MODE TYP P S T P-VTR-IN P-VTR-OUT R-VTR-IN R-VTR-OUT");
    line(out, "BLOCK 001");
    CPT record{1, 0, 0, 0, 0};
    for (int32_t i = 0; i < count; i++) {
        const EDL_ITEM &it = items[i];
        std::string l = threeDigits(i + 1) + " " + STR_TEXT(it.reel);
        if (l.size() < kEdtReelColumn) l.append(kEdtReelColumn - l.size(), ' ');
        l += "VA1A2 C" + std::string(13, ' ') + timeText(it.start) + "  " + timeText(it.end) + "  " +
             timeText(record) + "  ";
        CPD d = duration(it);
        CPT_ADD_DURATION(&record, &d);
        line(out, l + timeText(record));
    }
    SMPTERec total = CPT_TC(&record);
    total.hours = uint8_t(total.hours - 1);
    const std::string t = timeText(total);
    line(out, "." + std::string(61, ' ') + "TIME  " + t);
    line(out, "END" + std::string(53, ' ') + "TOTAL TIME  " + t);
    return writeList(destPath, fileName(projectName, ".EDL", false), out, kTypeEDL, ap.creator);
}

/* ---- batch lists ------------------------------------------------------------------- */

int32_t EDL_FCP_EXP(const uint8_t *, const uint8_t *destPath, const EDL_ITEM *items, int32_t count, uint32_t,
                    const uint8_t *projectName, int32_t version)
{
    if (count < 0 || (count && !items)) return 0;
    const bool v2 = version != 0;
    std::string out =
        v2 ? "Name\tDuration\tIn\tOut\tMedia Start\tMedia End\tTracks\tGood\tLog Note\tLabel\tLabel 2\tAudio\t"
             "Frame Size\tVid Rate\tCompressor\tData Rate\tAud Rate\tAud Format\tAlpha\tReverse Alpha\t"
             "Composite\tPixel Aspect\tAnamorphic\tDescription\tScene\tShot/Take\tReel\tComment 1\tComment 2\t"
             "Offline\tLast Modified\r"
           : "Name\tDuration\tIn\tOut\tTracks\tGood\tLog Note\tAudio\tFrame Size\tVid Rate\tCompressor\t"
             "Data Rate\tAud Rate\tAud Format\tAlpha\tReverse Alpha\tComposite\tPixel Aspect\tAnamorphic\t"
             "Label\tScene\tShot/Take\tReel\tComment 1\tComment 2\tOffline\tTimecode\r";
    // The audio channels stand under Audio, Log Note stays empty.
    const std::string block = std::string(v2 ? "1V,2A\tNo\t\tNone\t\tA1 + A2" : "1V,2A\tNo\t\tA1 + A2") +
                              "\t\t\t\t\t\t\tNone/Ignore\tNo\tNormal\t" + pixelAspectText() + "\tNo\t";
    for (int32_t i = 0; i < count; i++) {
        const EDL_ITEM &it = items[i];
        const std::string name = cut(it.name, kFcpNameMax);
        const CPD d = duration(it);
        uint8_t dur[256];
        CPD_TO_STRING(&d, dur);
        out += name + "\t" + STR_TEXT(dur) + "\t" + timeText(it.start) + "\t" +
               (v2 ? timeText(it.end) : timeTextMoved(it.end, -1)) + "\t";
        if (v2) out += timeText(it.start) + "\t" + timeTextMoved(it.end, -1) + "\t";
        out += block + name + "\t\t\t" + STR_TEXT(it.reel) + "\t\t\tYes\t";
        if (!v2) out += timeText(it.start);
        out += "\r";
    }
    return writeList(destPath, fileName(projectName, nullptr, false), out, kTypeText, kCreatorFCP);
}

/* ---- Media 100 log -------------------------------------------------------------------- */

int32_t EDL_M100_EXP(const uint8_t *, const uint8_t *destPath, const EDL_ITEM *items, int32_t count, uint32_t,
                     const uint8_t *projectName)
{
    if (count < 0 || (count && !items)) return 0;
    std::string out = "Log created with KELD";
    out += char(kMacRegistered);
    out += "\r\rReel\tClip\tTrack\tStart\tEnd\tComments\r\r";
    auto semis = [](std::string t) {
        for (char &c : t)
            if (c == ':') c = ';';
        return t;
    };
    for (int32_t i = 0; i < count; i++) {
        const EDL_ITEM &it = items[i];
        const std::string reel = STR_TEXT(it.reel);
        std::string clip = STR_TEXT(it.name);
        const size_t used = reel.size() + 1;
        if (used + clip.size() > kM100ClipMax) {
            const size_t room = used < kM100ClipMax ? kM100ClipMax - used : 0;
            const size_t dots = room < 3 ? room : 3;
            clip = clip.substr(0, room - dots) + std::string(dots, '.');
        }
        out += reel + "\t" + clip + "\tVA1A2\t" + semis(timeText(it.start)) + "\t" + semis(timeText(it.end)) +
               "\t" + cut(it.name, kFcpNameMax) + "\r";
    }
    return writeList(destPath, fileName(projectName, nullptr, false), out, kTypeText, kCreatorM100);
}

/* ---- write helpers ------------------------------------------------------------------- */

int32_t _EDL_FCP_EXP_WRITE_STR(FT_FILEREF *file, const uint8_t *text, int32_t tab, int32_t ret)
{
    static const uint8_t kTab = 9, kCR = 13;
    if (!text) return 0;
    int32_t ok = FT_W_WRITEOBJ(file, text[0], text + 1);
    if (ok && tab) ok = FT_W_WRITEOBJ(file, 1, &kTab);
    if (ok && ret) ok = FT_W_WRITEOBJ(file, 1, &kCR);
    return ok;
}

int32_t _EDL_M100_EXP_WRITE_STR(FT_FILEREF *file, const uint8_t *text, int32_t tab, int32_t ret)
{
    return _EDL_FCP_EXP_WRITE_STR(file, text, tab, ret);
}
