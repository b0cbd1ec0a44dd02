/*
 * bampkmd.cpp -- the packager's metadata engine (bampkmd.h): jobs queued
 * one at a time, each a template filled for one clip: the template parsed
 * behind its XML declaration, its root clip and materials loaded, then
 * every attribute value and element text in document order searched for
 * macros until none is left (a property, the material origin or visual
 * settings read first when a macro needs them), the sub-clip template
 * copied once per sub-clip at its placeholder.
 *
 * Invariants:
 *  (1) the job at the head of the queue is the only started one; the tree
 *      is its own until its completion returns.
 *  (2) a job is busy exactly while a cursor or property answer is
 *      outstanding; an aborted busy job goes when that answer comes.
 */
#include "batch/bampkmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "batch/bamcmds.h"
#include "batch/bameng.h"
#include "batch/bamexec.h"
#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "batch/bampkjob.h"
#include "batch/bamstr.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/clipres.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/markerobj.h"
#include "content/matorigin.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

constexpr int16_t kErrors = 3313;
// These are item numbers in string list 3313, read by errorText, so a new error needs its item in
// that list. Item 0 stands for no text: fail turns it into an empty error string.
enum : int16_t {
    kErrSaveAs = 1, kErrNoRoot = 2, kErrSaveAsAttribute = 3, kErrNoClip = 4, kErrNoMaterialIds = 6, kErrDeclaration = 8,
};
constexpr uint32_t kContentBase = CP_FOURCC("KLDC");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kClipThing = CP_FOURCC("clip"), kMaterialThing = CP_FOURCC("mate");
// Tested on FLAG in two places: on the root clip, where it forbids expanding sub-clips, and on the
// related clips, where it picks the sub-clips out of them.
constexpr uint32_t kSubClipFlag = 0x200;
constexpr uint32_t kOriginProperty = CP_FOURCC("MORI"), kVisualProperty = CP_FOURCC("VISS");
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
// In a job with saveAs, start puts the name template on the root element under this attribute
// name. The ordinary scan then fills its macros in the root clip's scope, and fileNameOf takes the
// attribute off again before the completion sees the tree. A template must not use this name on
// its root for anything else.
const char kSaveAsAttribute[] = "__saveAsmetadataAttributeName__";

// Everything that has to outlive a wait is kept here: process returns while an answer is
// outstanding and later goes on from current and attribute. The strings are the job's own copies
// of the descriptor's; the node pointers belong to sMain->tree and hold while the job is the
// started one.
struct Job {
    uint8_t started, busy, abort;
    uint32_t id, groupId, jobId, runId, clipId;
    uint32_t kind;
    std::string prefix, extension, delimiter, unique, strip, saveAsName;
    uint8_t saveAs;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string content;
    std::string subClipTemplate, subClipElement;
    bool subsFetched;
    // The three fields serve different readers: enterScope compares copy by address to find the
    // scope, clipField reads the record at row, and macro 10 prints id. The position in subs is
    // the order by FROM, not the row, and is what macro 18 counts.
    struct Sub {
        uint32_t id;
        XML_NODE *copy;
        uint32_t row;                      // in the sub-clip cursor's records
    };
    std::vector<Sub> subs;
    int32_t sub;                           // the current sub-clip, -1 the root clip
    std::string markerTemplate, markerElement;
    uint32_t markers;                      // the markers object, 0 none
    bool markersWanted;                    // its load is awaited
    // The index counts in the marker object's present selection. Selecting another clip's markers
    // makes older indexes meaningless, which does no harm because the scan has passed the older
    // copies by then and a placeholder inside a marker copy is removed rather than expanded.
    struct Mark {
        uint32_t id;
        XML_NODE *copy;
        uint32_t index;                    // in the object's displayed markers
    };
    std::vector<Mark> marks;
    int32_t mark;                          // the current marker copy, -1 none
    XML_NODE *current;
    uint16_t attribute;
    std::string propertyFormat;
    bool prepared, preparedNull;
    std::string preparedValue;
    // Known means the question is settled, also when the answer was that there is none, and keeps
    // it from being asked again; present means the bytes can be used.
    bool originKnown, originPresent;       // the root clip's material origin
    uint8_t origin[KELD_PROP_MORI_SIZE];
    bool visualKnown, visualPresent;       // a material's visual settings
    uint8_t visual[KELD_VISUAL_SETTINGS_SIZE];
    std::string visualPattern;
    KELD_BAM_PACK_MD_COMPLETION completion;
    uintptr_t refcon;
};

// The tree and the four cursors are shared by the jobs in turn, which works because one job at a
// time is started. clip and subClips read the same table through separate cursors, so the root
// clip's record stays loaded beside those of its sub-clips.
struct Main {
    std::vector<Job *> queue;
    XML_PARSER *tree;
    uint32_t ids;
    NTM_CURS *clip, *links, *materials, *subClips;
};
Main *sMain;

std::string errorText(int16_t item)
{
    uint8_t t[256];
    GET_IND_STRING(t, kErrors, item);
    return STR_TEXT(t);
}

Job *head() { return sMain && !sMain->queue.empty() ? sMain->queue.front() : nullptr; }

Job *jobById(uint32_t id)
{
    if (!sMain) return nullptr;
    for (Job *j : sMain->queue)
        if (j->id == id) return j;
    return nullptr;
}

void executeNext();

// A markers object is closed from a deferred call: never inside its own hook.
void closeMarkers(uintptr_t id, uintptr_t, uintptr_t, uintptr_t) { KELD_COM_MARKER_CLOSE(uint32_t(id)); }

// The job leaves the queue before it is deleted, so a late answer looking it up by id finds
// nothing. The pointer is dead afterwards; a caller that still needs the id must save it first.
// The marker object outlives the job until the deferred close, which is why its id and not the job
// is passed on.
void dispose(Job *j)
{
    if (!sMain) return;
    std::erase(sMain->queue, j);
    if (j->markers && !CP_ASYNC_NEW_DEFERRED_CALLBACK(0, j->markers, 0, 0, 0, closeMarkers))
        KELD_COM_MARKER_CLOSE(j->markers);
    delete j;
}

void nextDeferred(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { executeNext(); }
// The next job is started from a deferred call, so it does not start inside the completion or hook
// that ended the last one. Extra calls are harmless: executeNext ignores a head that is already
// started.
void scheduleNext()
{
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, nextDeferred))
        CP_CORE_ERRORC("[PACK] The metadata queue could not be scanned", -1, "KELD BAM Packager");
}

// The job ends: its completion with the tree, then it goes.
void finish(Job *j, bool success, const std::string &error, const std::string &fileName)
{
    KELD_BAM_PACK_MD_RESULT r{};
    r.tree = sMain ? sMain->tree : nullptr;
    r.kind = j->kind;
    STR_SET_TEXT(r.delimiter, j->delimiter, 1);
    STR_SET_TEXT(r.fileName, fileName, 255);
    STR_SET_TEXT(r.error, error, 255);
    // The completion may abort this very job or shut the engine down, so j must not be used after
    // it. The saved id tells through jobById whether the job is still there to dispose of. The job
    // stays at the head during the call, which keeps the next one from replacing the tree
    // meanwhile.
    const uint32_t id = j->id;
    if (j->completion) j->completion(id, &r, success ? 1 : 0, j->refcon);
    if (Job *now = jobById(id)) dispose(now);
    scheduleNext();
}

void fail(Job *j, int16_t item) { finish(j, false, item ? errorText(item) : std::string(), ""); }

// A field of the clip in scope (the root clip, or the current sub-clip
// inside its copy) as bytes; false when the field or the record is missing.
const Job *sScope;
bool clipField(uint32_t field, void *out, uint32_t size)
{
    if (!sMain) return false;
    // sScope is set just around macroValue; at other times it is null and the root clip is read.
    // Inside a sub-clip copy a missing field or record is reported as missing and does not fall
    // back to the root clip's value.
    if (sScope && sScope->sub >= 0) {
        const uint32_t row = sScope->subs[size_t(sScope->sub)].row;
        return sMain->subClips && row < NTM_CURS_RECORD_COUNT(sMain->subClips, 0) &&
               NTM_CURS_FIELD_GET(sMain->subClips, 0, field, row, out, size) == 1;
    }
    return sMain->clip && NTM_CURS_RECORD_COUNT(sMain->clip, 0) &&
           NTM_CURS_FIELD_GET(sMain->clip, 0, field, 0, out, size) == 1;
}

bool clipText(uint32_t field, std::string *out)
{
    uint8_t t[256] = {};
    if (!clipField(field, t, sizeof t)) return false;
    *out = STR_TEXT(t);
    return true;
}

std::string hex8(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08x", v);
    return b;
}

// text is a length-prefixed pattern from the macro; null or empty selects the fallback, so each
// macro can name its own default layout.
std::string formatTime(const CPT &t, const uint8_t *text, const char *fallback)
{
    uint8_t pattern[256], out[256] = {};
    if (text && text[0]) STR_COPY(pattern, text);
    else STR_C2P(fallback, pattern);
    CPT_TO_FORMAT_STRING(&t, pattern, out);
    return STR_TEXT(out);
}

// A zero time stamp plus frames (negative: less, not below zero).
CPT atFrames(int64_t frames)
{
    CPT t{};
    // Frame sums may come out negative, for example FROM 10 with an offset of -25. Without the
    // clamp, -15 would become a huge unsigned count; it ends at 0 here.
    CPT_ADD_FRAMES(&t, uint32_t(std::max<int64_t>(frames, 0)));
    return t;
}

// The material row of a proxy type named by the text, or -1.
int32_t materialOfType(const uint8_t *text)
{
    if (!sMain || !sMain->materials || !text || !text[0]) return -1;
    // The text is first turned into the id of a proxy type, 0 for an unknown one, then compared
    // with STYP in the root clip's materials. With several materials of one type the first row
    // wins.
    const uint32_t type = KELD_BAM_CURS_RECORD_EXISTS(F("PXYT"), text);
    if (!type) return -1;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(sMain->materials, 0); i++)
        if (KELDCOM_ROWS_WORD(sMain->materials, 0, F("STYP"), i) == type) return int32_t(i);
    return -1;
}

// A property value by its data type and the kept format.
std::string formatProperty(const KELD_PROP_DATA *v, const std::string &format)
{
    if (!v || !v->value) return "";
    const uint8_t *b = v->value;
    const uint32_t n = v->size;
    uint8_t f[256];
    STR_SET_TEXT(f, format, 255);
    // Fixed-size kinds must have exactly their size, otherwise the value is empty; that keeps the
    // memcpy calls inside both buffers. The bytes are copied out rather than cast, since v->value
    // need not be aligned for the type.
    switch (v->format) {
    case CP_FOURCC("DURA"): {
        if (n != sizeof(CPD)) return "";
        CPD d;
        memcpy(&d, b, sizeof d);
        CPT t{};
        CPT_ADD_DURATION(&t, &d);
        return formatTime(t, f, "HH:MM:SS:FF");
    }
    case CP_FOURCC("CPT "): {
        if (n != 4) return "";
        CPT t{};
        memcpy(&t.day, b, 4);
        return formatTime(t, f, "dd-mm-yyyy");
    }
    case CP_FOURCC("CPTT"): {
        if (n != sizeof(CPT)) return "";
        CPT t;
        memcpy(&t, b, sizeof t);
        return formatTime(t, f, "dd-mm-yyyy HH:MM:SS:FF");
    }
    case CP_FOURCC("BOOL"): {
        if (n != 1) return "";
        if (format.empty()) return b[0] ? "1" : "0";
        // The format holds the two words as false,true: with "No,Yes" a zero byte gives "No" and
        // any other "Yes". Without a comma the whole format is the false word and true gives an
        // empty text.
        const size_t comma = format.find(',');
        if (!b[0]) return format.substr(0, comma);
        return comma == std::string::npos ? std::string() : format.substr(comma + 1);
    }
    case CP_FOURCC("TEXT"): return std::string(reinterpret_cast<const char *>(b), strnlen(reinterpret_cast<const char *>(b), n));
    // The first byte is the length, but no more is taken than was delivered: with n = 4 and a
    // length byte of 10, three characters are copied.
    case CP_FOURCC("STRG"): return n ? std::string(reinterpret_cast<const char *>(b) + 1, std::min<uint32_t>(b[0], n - 1)) : "";
    case CP_FOURCC("UL  "): {
        if (n != 4) return "";
        uint32_t x;
        memcpy(&x, b, 4);
        if (format.empty() || format == "decimal") return std::to_string(x);
        return format == "hexadecimal" ? hex8(x) : std::string();
    }
    case CP_FOURCC("TC  "): {
        if (n != 4) return "";
        CPT t{};
        // The four bytes are laid over the start of the CPT, so this line depends on the order of
        // its fields.
        memcpy(&t, b, 4);
        return formatTime(t, f, "HH:MM:SS:FF");
    }
    default: return "";
    }
}

// The frames of a time code of the material origin (0 when absent).
int64_t originFrames(const Job *j, uint32_t at)
{
    // An absent origin counts as 0 frames, so macros 13 and 14 then give the same result as 11 and
    // 12. The four bytes from at are hours, minutes, seconds and frames.
    if (!j->originPresent) return 0;
    const SMPTERec r{j->origin[at], j->origin[at + 1], j->origin[at + 2], j->origin[at + 3]};
    return SMPTE_TIME2FRAMES(&r);
}

// Visual settings by a pattern: s n t b l r w h the fields, S and N the
// cropped size, a "anamorphic " when they are, a backslash the next
// character as it stands.
std::string visualText(const uint8_t *bytes, std::string pattern)
{
    KELD_VISUAL_SETTINGS v{};
    KELD_VISUAL_SETTINGS_READ(bytes, &v);
    // For 720 by 576 at 16:9 with 8 cropped left and right, the default pattern gives "(16:9) -
    // 720x576 (704x576)". Characters that are no field letter, like the x and the brackets, are
    // copied as they stand.
    if (pattern.empty()) pattern = "(w:h) - sxn (SxN)";
    const KELD_COM_PICTURE pic{uint16_t(v.width), uint16_t(v.height), v.top, v.bottom, v.left, v.right,
                               uint16_t(v.aspectH), uint16_t(v.aspectV)};
    std::string out;
    for (size_t i = 0; i < pattern.size(); i++) {
        const char c = pattern[i];
        switch (c) {
        case 's': out += std::to_string(uint16_t(v.width)); break;
        case 'n': out += std::to_string(uint16_t(v.height)); break;
        case 't': out += std::to_string(v.top); break;
        case 'b': out += std::to_string(v.bottom); break;
        case 'l': out += std::to_string(v.left); break;
        case 'r': out += std::to_string(v.right); break;
        case 'w': out += std::to_string(uint16_t(v.aspectH)); break;
        case 'h': out += std::to_string(uint16_t(v.aspectV)); break;
        case 'S': out += std::to_string(int32_t(uint16_t(v.width)) - v.left - v.right); break;
        case 'N': out += std::to_string(int32_t(uint16_t(v.height)) - v.top - v.bottom); break;
        case 'a': if (KELD_COM_UTILS_IS_ANAMORPHIC(&pic)) out += "anamorphic "; break;
        // The character after the backslash is consumed here, so "\s" puts out the letter s and
        // not the width. A backslash at the very end adds nothing.
        case '\\': if (i + 1 < pattern.size()) out += pattern[++i]; break;
        default: out += c;
        }
    }
    return out;
}

// The value of a macro in the root clip's scope; isNull set for a missing
// field.
std::string macroValue(Job *j, uint32_t macro, int32_t n, const uint8_t *text, bool *isNull)
{
    std::string s;
    // A positive n limits the text to n bytes, not characters: n = 5 turns "Interview" into
    // "Inter". Zero or a negative n leaves it whole.
    const auto cut = [&](std::string v) { return n > 0 && v.size() > size_t(n) ? v.substr(0, size_t(n)) : v; };
    const auto textField = [&](uint32_t field) {
        if (!clipText(field, &s)) *isNull = true;
        return cut(s);
    };
    // This comes before the common switch because the same macro numbers mean the marker's values
    // here. Macros that depend on no clip record leave with break and are handled below; the
    // others not listed give an empty text that is not flagged as null. The test on mark also wins
    // when the marker copy lies inside a sub-clip copy.
    if (j->mark >= 0) {
        // In a marker copy: the marker's own values, the clip's none.
        const Job::Mark &m = j->marks[size_t(j->mark)];
        switch (macro) {
        case 1: {
            uint8_t remark[64] = {};
            if (!KELD_COM_MARKER_ITEM_FIELD_GET(j->markers, KELD_COM_MARKER_FIELD_REMARK, m.index, remark)) *isNull = true;
            return cut(STR_TEXT(remark));
        }
        case 10: return hex8(m.id);
        case 20: {
            uint8_t rating = 0;
            KELD_COM_MARKER_ITEM_FIELD_GET(j->markers, KELD_COM_MARKER_FIELD_RATING, m.index, &rating);
            if (!text || !text[0]) return std::to_string(rating);
            // text is length-prefixed, so text[1] is its first character, which is repeated once
            // per point: a rating of 3 with "*" gives "***", and 0 an empty text. Without a text
            // the number itself is printed.
            return std::string(rating, char(text[1]));
        }
        case 21: {
            SMPTERec at{};
            KELD_COM_MARKER_ITEM_FIELD_GET(j->markers, KELD_COM_MARKER_FIELD_OFFSET, m.index, &at);
            CPT t{};
            t.hours = at.hours;
            t.minutes = at.minutes;
            t.seconds = at.seconds;
            t.frames = at.frames;
            return formatTime(t, text, "HH:MM:SS:FF");
        }
        case 7: *isNull = j->preparedNull; return cut(j->preparedValue);
        case 8: case 9: case 25: case 26: case 27: break;   // as anywhere
        default: return "";
        }
    }
    switch (macro) {
    case 1: return textField(F("NAME"));
    case 2: return textField(F("DESC"));
    case 19: return textField(F("NUMB"));
    case 3: {
        CPT t{};
        if (!clipField(F("DATE"), &t, sizeof t)) {
            *isNull = true;
            return "";
        }
        return formatTime(t, text, "dd-mm-yyyy");
    }
    case 4:
    case 17: {
        CPD d{};
        if (!clipField(macro == 4 ? F("DURA") : F("OFFS"), &d, sizeof d)) {
            *isNull = true;
            return "";
        }
        CPT t{};
        CPT_ADD_DURATION(&t, &d);
        const std::string how = text ? STR_TEXT(text) : std::string();
        // Whole seconds, the frames dropped: a duration of 00:01:30:12 gives 90.
        if (how == "inSeconds") return std::to_string(uint32_t(d.hours) * 3600 + d.minutes * 60u + d.seconds);
        if (how == "inFrames") {
            const SMPTERec r{t.hours, t.minutes, t.seconds, t.frames};
            return std::to_string(SMPTE_TIME2FRAMES(&r));
        }
        return formatTime(t, text, "HH:MM:SS:FF");
    }
    case 5:
    case 6: {
        const int32_t m = materialOfType(text);
        if (m < 0) return "";
        if (macro == 5) {
            uint64_t size = 0;
            NTM_CURS_FIELD_GET(sMain->materials, 0, F("SIZE"), uint32_t(m), &size, sizeof size);
            // n works as a divisor to choose the unit, rounded down: a size of 5242880 with n =
            // 1024 gives 5120. With n zero or negative the size is printed undivided, which also
            // rules out a division by zero.
            return std::to_string(n > 0 ? size / uint64_t(n) : size);
        }
        const uint32_t format = KELD_BAM_CURS_RECORD_EXISTS(F("PXYT"), text);
        // A name the group already holds for this clip and format goes before the material's own
        // FNAM, so that the document names the file as it is packed. Either way the clip must have
        // a material of the type, as checked above.
        if (const uint8_t *name = KELD_BAM_PACK_GET_FILENAME(j->groupId, j->jobId, j->clipId, format))
            return STR_TEXT(name);
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(sMain->materials, 0, F("FNAM"), uint32_t(m), name, 64);
        return STR_TEXT(name);
    }
    case 7: {
        *isNull = j->preparedNull;
        return cut(j->preparedValue);
    }
    case 8: {
        CPT now{};
        CPT_RTC_GET(&now);
        // n moves the date by whole days: -1 gives yesterday's date, 0 today's.
        now.day += n;
        return formatTime(now, text, "dd-mm-yyyy");
    }
    case 9:
    case 25: return KELD_BAM_PACK_VERSION;
    // sub counts from 0, so n sets the first number: with n = 1 the sub-clips are numbered 1, 2, 3
    // in the order of their FROM. Outside a sub-clip copy the result is empty.
    case 18: return j->sub >= 0 ? std::to_string(j->sub + n) : std::string();
    case 10: {
        s = hex8(j->sub >= 0 ? j->subs[size_t(j->sub)].id : j->clipId);
        const int32_t m = materialOfType(text);
        // With a type that the root clip has a material of, the id pair is joined by a dash: clip
        // 0x1a2b and material 0x3c give "00001a2b-0000003c". Without such a material the clip's id
        // stands alone. The materials are the root clip's also inside a sub-clip copy.
        if (m >= 0) s += "-" + hex8(NTM_CURS_RECORD_GET_ID(sMain->materials, 0, uint32_t(m)));
        return s;
    }
    case 11:
    case 13: {
        // The start point in frames. A missing FROM is taken as 0 and not as null. With FROM 250,
        // an origin in point of 1000 and n = 5, macro 11 shows frame 255 and macro 13 frame 1255.
        uint32_t from = 0;
        clipField(F("FROM"), &from, sizeof from);
        const int64_t start = macro == 13 ? originFrames(j, KELD_PROP_MORI_IN) : 0;
        return formatTime(atFrames(int64_t(from) + start + n), text, "HH:MM:SS:FF");
    }
    case 12:
    case 14:
    case 16: {
        // The end point in frames. Macro 16 takes the origin's out point and falls back to the
        // clip's own length. With OFFS 1000 frames, TO 50, an in point of 200 and n = -1, macro 12
        // gives 949, macro 14 gives 1149 and macro 16 without an origin 999.
        if (macro == 16 && j->originPresent)
            return formatTime(atFrames(originFrames(j, KELD_PROP_MORI_OUT) + n), text, "HH:MM:SS:FF");
        CPD d{};
        if (!clipField(F("OFFS"), &d, sizeof d)) {
            *isNull = true;
            return "";
        }
        uint32_t to = 0;
        if (macro != 16) clipField(F("TO  "), &to, sizeof to);
        CPT base{};
        CPT_ADD_DURATION(&base, &d);
        const SMPTERec r{base.hours, base.minutes, base.seconds, base.frames};
        const int64_t start = macro == 14 ? originFrames(j, KELD_PROP_MORI_IN) : 0;
        return formatTime(atFrames(int64_t(SMPTE_TIME2FRAMES(&r)) - to + start + n), text, "HH:MM:SS:FF");
    }
    case 15: return formatTime(atFrames(originFrames(j, KELD_PROP_MORI_IN) + n), text, "HH:MM:SS:FF");
    case 22: {
        // Used once: the next such macro reads the settings again.
        j->visualKnown = false;
        if (!j->visualPresent) {
            *isNull = true;
            return "";
        }
        j->visualPresent = false;
        return visualText(j->visual, j->visualPattern);
    }
    case 26:
    case 27: {
        KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(j->runId);
        // found tells a variable that is not there from one with an empty value; the first, and a
        // run that has ended, counts as null, which the macro's functions can react to.
        int32_t found = 0;
        const char *v = run ? _KELD_BAM_SCRIPT_GET_VAR(run, macro == 26, j->clipId, text, &found) : nullptr;
        if (!found) *isNull = true;
        return v ? v : "";
    }
    default: return "";   // a marker's or a subclip's value outside them
    }
}

void process(Job *j);

bool answerFor(Job **j, uint32_t jobId, KELD_PROP_DATA **data);

void propertyReply(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t jobId)
{
    Job *j = nullptr;
    if (!answerFor(&j, jobId, &data)) return;
    // A failed read counts as a missing value: the job goes on.
    j->prepared = true;
    j->preparedNull = status != KELD_COM_PROP_VALUE || !data || !data->value;
    j->preparedValue = status == KELD_COM_PROP_VALUE ? formatProperty(data, j->propertyFormat) : std::string();
    // Disposed of after formatProperty has read it, since the value lies inside data. The reply
    // owns data on each path; when answerFor refuses the reply, it has already been released
    // there.
    if (data) KELD_COM_PROP_DATA_DISPOSE(&data);
    process(j);
}

// The material origin's or the visual settings' answer: kept (all zero
// and absent unless found), then the scan goes on.
void valueReply(Job *j, int32_t status, KELD_PROP_DATA *data, uint8_t *into, uint32_t size, bool *present)
{
    // Cleared first, so an answer shorter than the buffer leaves zeros behind it and nothing from
    // an earlier material. into and present point into the job, which process may finish and
    // delete, so process has to be the last call.
    memset(into, 0, size);
    *present = status == KELD_COM_PROP_VALUE && data && data->value && data->size;
    if (*present) memcpy(into, data->value, std::min(size, data->size));
    if (data) KELD_COM_PROP_DATA_DISPOSE(&data);
    process(j);
}

bool answerFor(Job **j, uint32_t jobId, KELD_PROP_DATA **data)
{
    *j = jobById(jobId);
    // The gate each property reply passes. The job is looked up by id because it may have gone
    // since the request, and one that is not busy is waiting for nothing. When false is returned,
    // data has been disposed of and the caller must not touch the job.
    if (!*j || !(*j)->busy) {
        if (*data) KELD_COM_PROP_DATA_DISPOSE(data);
        return false;
    }
    (*j)->busy = 0;
    // An aborted job was left in the queue just to receive this answer; now that it has come, the
    // job can go and the next one may start.
    if ((*j)->abort) {
        if (*data) KELD_COM_PROP_DATA_DISPOSE(data);
        dispose(*j);
        scheduleNext();
        return false;
    }
    return true;
}

void originReply(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t jobId)
{
    Job *j = nullptr;
    if (!answerFor(&j, jobId, &data)) return;
    j->originKnown = true;
    valueReply(j, status, data, j->origin, sizeof j->origin, &j->originPresent);
}

void visualReply(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t jobId)
{
    Job *j = nullptr;
    if (!answerFor(&j, jobId, &data)) return;
    j->visualKnown = true;
    valueReply(j, status, data, j->visual, sizeof j->visual, &j->visualPresent);
}

// Scans one text for its macros; returns false when it waits for a reply.
// The text is replaced in place.
bool scanText(Job *j, std::string *text)
{
    uint32_t from = 0;
    for (;;) {
        uint32_t position = 0, length = 0;
        int32_t number = 0;
        uint8_t argument[256] = {}, second[256] = {};
        std::vector<KELD_BAM_STR_FUNCTION> functions;
        const uint32_t macro = _KELD_BAM_STR_MACRO_FIND_FROM(text->c_str(), from, &position, &length, &number, argument,
                                                             second, &functions, KELD_BAM_STR_KIND_METADATA);
        if (!macro) return true;
        if (macro == 7 && argument[0] && !j->prepared) {
            j->propertyFormat = STR_TEXT(second);
            // busy must be set before the request: an answer given during the call would otherwise
            // be refused by answerFor. When the request is accepted, such an answer may already
            // have run the job to its end and deleted it, so the path back must not touch j. The
            // other requests in this file follow the same order.
            j->busy = 1;
            // Answered while sent, the answer's processing went on there.
            const bool marker = j->mark >= 0;
            const uint32_t thing = marker ? j->marks[size_t(j->mark)].id : j->clipId;
            if (KELD_COM_PROP_GET_EXT(thing, marker ? CP_FOURCC("mark") : kClipThing, 0, argument, 0, propertyReply,
                                      j->id, 0))
                return false;
            j->busy = 0;
            j->prepared = true;   // not sent: a missing value
            j->preparedNull = true;
            j->preparedValue.clear();
        }
        // The origin is read when the first macro needs it and kept for the rest of the job, since
        // it belongs to the root clip. In a marker copy these macros yield nothing, so no request
        // is made there.
        if (macro >= 13 && macro <= 16 && !j->originKnown && j->mark < 0) {
            j->busy = 1;
            if (KELD_COM_PROP_GET_EXT(j->clipId, kClipThing, kOriginProperty, nullptr, 0, originReply, j->id, 0))
                return false;
            j->busy = 0;
            j->originKnown = true;   // not sent: absent
        }
        if (macro == 22 && argument[0] && !j->visualKnown && j->mark < 0) {
            j->visualPattern = STR_TEXT(second);
            const int32_t m = materialOfType(argument);
            // Settled as absent in advance, so that a type without a material, or a request that
            // is not accepted, leads to a null value instead of another attempt.
            j->visualKnown = true;
            j->visualPresent = false;
            if (m >= 0) {
                j->busy = 1;
                if (KELD_COM_PROP_GET_EXT(NTM_CURS_RECORD_GET_ID(sMain->materials, 0, uint32_t(m)), kMaterialThing,
                                          kVisualProperty, nullptr, 0, visualReply, j->id, 0))
                    return false;
                j->busy = 0;
            }
        }
        bool isNull = false;
        sScope = j;
        std::string value = macroValue(j, macro, number, argument, &isNull);
        sScope = nullptr;
        if (macro == 7) j->prepared = false;
        KELD_BAM_STR_MACRO_FUNCTIONS_HANDLE(functions, &value, isNull);
        // A value put in is not searched again.
        *text = text->substr(0, position) + value + text->substr(position + length);
        // The position counts in the new text: a macro of 8 bytes at 10 replaced by 3 bytes makes
        // the search go on at 13. Keeping the old end, 18, would skip the 5 bytes behind the
        // value.
        from = position + uint32_t(value.size());
    }
}

// Document order without recursion: the first child, else the next sibling, else the next sibling
// of the nearest ancestor that has one. With descend false the node's children are passed over, as
// is needed when it is about to be removed. Null means the document is done.
XML_NODE *nextInDocument(XML_NODE *n, bool descend)
{
    if (descend && n->child) return n->child;
    for (; n; n = n->parent)
        if (n->next) return n->next;
    return nullptr;
}

void logLine(const char *text, int32_t code = 0)
{
    uint8_t t[256];
    STR_C2P(text, t);
    static const uint8_t kNone[1] = {0};
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, kNone, code);
}

// The current element removed with its children; the next one in
// document order becomes current.
void removeCurrent(Job *j)
{
    XML_NODE *e = j->current;
    // The successor is looked up while the element is still linked; after the removal its next and
    // parent could no longer be followed. Callers go on to enterScope, because the new current
    // element may lie in another copy.
    j->current = nextInDocument(e, false);
    j->attribute = 0;
    XML_NAVIGATE_REMOVE_ELEMENT(sMain->tree, e, 1);
}

// The scope of the current element: the sub-clip whose copy holds it.
void enterScope(Job *j)
{
    j->sub = -1;
    j->mark = -1;
    // Climbing from the element to the root, the nearest enclosing copy of each kind is taken.
    // Both can be set at once, for a marker copy inside a sub-clip copy. This has to run after
    // each change of current, or macros would be filled from the wrong record.
    for (XML_NODE *n = j->current; n; n = n->parent) {
        for (size_t i = 0; i < j->marks.size() && j->mark < 0; i++)
            if (j->marks[i].copy == n) j->mark = int32_t(i);
        for (size_t i = 0; i < j->subs.size() && j->sub < 0; i++)
            if (j->subs[i].copy == n) j->sub = int32_t(i);
    }
}

uint32_t markerHook(uint32_t id, uint32_t message, void *data, uint32_t argument, uintptr_t jobId);

// A marker placeholder: 1 scan on, 0 waits, -1 removed.
int32_t markerPlaceholder(Job *j)
{
    if (j->mark >= 0) {
        logLine("Packager: Skipping markerTemplate within a markerTemplate (recursion not allowed)");
        removeCurrent(j);
        return -1;
    }
    const uint32_t clip = j->sub >= 0 ? j->subs[size_t(j->sub)].id : j->clipId;
    j->busy = 1;
    // Tells markerHook that the next loaded message is the one asked for. busy alone would not do:
    // the object stays open for the rest of the job, which may by then be waiting for a property
    // or a cursor.
    j->markersWanted = true;
    // One marker object serves the whole job. The first placeholder opens it, later ones select
    // their clip in it, so a sub-clip's markers can follow those of the root clip or of another
    // sub-clip.
    if (!j->markers) {
        j->markers = KELD_COM_MARKER_OPEN(clip, nullptr, 0, markerHook, j->id);
        if (j->markers && KELD_COM_MARKER_KEY_SET(j->markers, 1, 1, 0)) return 0;
        logLine("Packager: Failed to open markers object", -6);
    } else if (KELD_COM_MARKER_SELECT_CLIP(j->markers, clip)) {
        return 0;
    } else {
        logLine(j->sub >= 0 ? "Packager: Failed to query sub clip markers" : "Packager: Failed to query root clip markers",
                j->sub >= 0 ? -10 : -5);
    }
    j->busy = 0;
    j->markersWanted = false;
    return 1;
}

void relatedReply(uint32_t, uint32_t found, uint32_t, uint32_t *ids, uint32_t count, uintptr_t jobId);

// A sub-clip placeholder: expanded once (1 scan on, 0 waits, -1 removed).
int32_t subClipPlaceholder(Job *j)
{
    if (j->mark >= 0) {
        logLine("Packager: Skipping subclip template, not allowed within a marker template");
        removeCurrent(j);
        return -1;
    }
    uint32_t flags = 0;
    // sScope is null here, so this reads the root clip's flags: a root clip that is itself a
    // sub-clip has no sub-clips to expand, and its placeholder is removed.
    clipField(F("FLAG"), &flags, sizeof flags);
    if (flags & kSubClipFlag) {
        logLine("Packager: Skipping metadata for subclip(s), current clip is not a 'master' clip");
        removeCurrent(j);
        return -1;
    }
    // The records in the subClips cursor back the rows kept in subs, so a second fetch would pull
    // them from under the first set of copies. A further placeholder is left in place and scanned
    // as an ordinary element.
    if (j->subsFetched) {
        logLine("Packager: Only one subclip template per clip allowed");
        return 1;
    }
    j->busy = 1;
    if (KELDCOM_CLIP_FETCH_RELATED(j->clipId, nullptr, 0, relatedReply, j->id)) return 0;
    j->busy = 0;
    j->subsFetched = true;
    logLine("Packager: Failed to fetch subclips (init)", -1);
    return 1;
}

// Attributes from the job's index on, then the element's text.
bool scanElement(Job *j, XML_NODE *e)
{
    XML_PARSER *tree = sMain->tree;
    XML_ITEM *item = XML_ITEM_OF(e);
    // The index lives in the job, so after a wait the element is taken up at the attribute that
    // waited. Once all attributes are done it equals their count, and a wait in the element's text
    // does not go through them again.
    for (; item && j->attribute < item->attributeCount; j->attribute++) {
        const uint8_t *name = nullptr, *value = nullptr;
        if (!XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(tree, e, j->attribute, &name, &value) || !value || !value[0]) continue;
        std::string text = STR_TEXT(value);
        const std::string before = text;
        if (!scanText(j, &text)) return false;
        if (text == before) continue;
        // Attribute values pass through a length-prefixed buffer and keep at most 255 bytes;
        // element text further down has no such limit. name is copied out first because the call
        // changes the attribute it was read from.
        uint8_t n[256], v[256];
        STR_COPY(n, name);
        STR_SET_TEXT(v, text, 255);
        XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(tree, e, n, v);
    }
    if (item && item->content && item->content[0]) {
        std::string text = item->content;
        const std::string before = text;
        if (!scanText(j, &text)) return false;
        if (text != before) {
            if (text.empty()) XML_NAVIGATE_REMOVE_ELEMENT_CONTENT(tree, e);
            else XML_NAVIGATE_SET_ELEMENT_CONTENT(tree, e, nullptr, text.data(), 1);
        }
    }
    return true;
}

std::string fileNameOf(Job *j, bool *ok)
{
    *ok = true;
    XML_PARSER *tree = sMain->tree;
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(tree, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    while (root && root->kind != XML_K_ELEMENT) root = root->next;
    if (j->saveAs) {
        XML_ITEM *item = root ? XML_ITEM_OF(root) : nullptr;
        for (uint16_t i = 0; item && i < item->attributeCount; i++) {
            const uint8_t *name = nullptr, *value = nullptr;
            if (!XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(tree, root, i, &name, &value) || !name ||
                STR_TEXT(name) != kSaveAsAttribute)
                continue;
            uint8_t n[256], strip[64], ext[16];
            STR_COPY(n, value ? value : reinterpret_cast<const uint8_t *>(""));
            // The value is already copied to n, so the helper attribute can go now; otherwise it
            // would appear in the delivered document.
            XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(tree, root, i, nullptr);
            STR_SET_TEXT(strip, j->strip, 63);
            STR_SET_TEXT(ext, j->extension, 15);
            KELD_BAM_BACK_FILE_RENAME_FIX(n, strip, ext);
            return STR_TEXT(n);
        }
        *ok = false;
        return "";
    }
    std::string name;
    clipText(F("NAME"), &name);
    // Only the clip's name gives way, so that prefix, unique part and extension stay whole: with
    // 3, 3 and 4 bytes of them, 53 of the 63 remain for it. If they take up 63 or more, room is 0
    // and the name is left out.
    const size_t room = KELD_BAM_PACK_NAME_MAX - std::min<size_t>(KELD_BAM_PACK_NAME_MAX,
                                                                 j->prefix.size() + j->extension.size() + j->unique.size());
    uint8_t out[256];
    STR_SET_TEXT(out, j->prefix + name.substr(0, room) + j->unique + j->extension, 255);
    FT_FIX_FILENAME(out);
    return STR_TEXT(out);
}

void process(Job *j)
{
    while (j->current) {
        XML_ITEM *item = XML_ITEM_OF(j->current);
        const std::string name = item && item->name ? STR_TEXT(item->name) : std::string();
        int32_t r = 1;
        // Inside a sub-clip copy an element of the same name is scanned as plain content, so a
        // template whose own element carries the placeholder's name is not expanded again. Inside
        // a marker copy the call is made nevertheless, and subClipPlaceholder removes the element
        // there.
        if (j->attribute == 0 && !j->subClipTemplate.empty() && (j->sub < 0 || j->mark >= 0) &&
            name == j->subClipElement)
            r = subClipPlaceholder(j);
        else if (j->attribute == 0 && !j->markerTemplate.empty() && name == j->markerElement)
            r = markerPlaceholder(j);
        // The job now waits, and the answer calls process again. On the other way out of the
        // branch the placeholder has been removed and current already stands on its successor, so
        // the loop goes on without scanning or advancing.
        if (r == 0) return;
        if (r < 0) {
            enterScope(j);
            continue;
        }
        if (!scanElement(j, j->current)) return;
        j->attribute = 0;
        j->current = nextInDocument(j->current, true);
        enterScope(j);
    }
    // The file name is built in the root clip's scope, whichever copy was scanned last.
    j->sub = -1;
    j->mark = -1;
    bool ok = true;
    const std::string name = fileNameOf(j, &ok);
    if (!ok) fail(j, kErrSaveAs);
    else finish(j, true, "", name);
}

// The related clips of the root clip: the sub-clips among them (FLAG
// 0x200), by FROM, each a copy of the template before the placeholder.
void relatedReply(uint32_t, uint32_t found, uint32_t, uint32_t *ids, uint32_t count, uintptr_t jobId)
{
    Job *j = jobById(uint32_t(jobId));
    if (!j || !j->busy) {
        if (ids) MEM_DISPOSE_PTR(&ids);
        return;
    }
    j->busy = 0;
    if (j->abort) {
        if (ids) MEM_DISPOSE_PTR(&ids);
        dispose(j);
        scheduleNext();
        return;
    }
    // Set whatever the outcome, so that a job without sub-clips, or with a failed fetch, does not
    // ask again at a later placeholder. From here on each path has to release ids, which this
    // function was handed.
    j->subsFetched = true;
    if (!found || !count || !ids) {
        logLine(found ? "Packager: No subclips found" : "Packager: Failed to fetch subclips", found ? 0 : -2);
        if (ids) MEM_DISPOSE_PTR(&ids);
        removeCurrent(j);
        enterScope(j);
        process(j);
        return;
    }
    j->busy = 1;
    const bool asked = NTM_CURS_FETCH_BY_ID(sMain->subClips, ids, count, 0, 0) != 0;
    MEM_DISPOSE_PTR(&ids);
    if (!asked) {
        j->busy = 0;
        logLine("Packager: Failed to fetch subclips", -2);
        removeCurrent(j);
        enterScope(j);
        process(j);
    }
}

// The template copied before the placeholder; null when it could not be.
XML_NODE *copyBefore(const std::string &text, XML_NODE *placeholder)
{
    // A copy needs a parent to be pasted into, so a placeholder that is the root element cannot be
    // expanded. Each copy is then moved directly before the placeholder, so that copies made one
    // after the other end up in their own order: 1, 2, 3, placeholder.
    XML_NODE *copy = placeholder->parent
                         ? XML_NAVIGATE_PASTE(sMain->tree, placeholder->parent, text.data(), uint32_t(text.size()))
                         : nullptr;
    if (copy && XML_NAVIGATE_ELEMENT_UNLINK(sMain->tree, copy) &&
        XML_NAVIGATE_ELEMENT_LINK_BEFORE(sMain->tree, copy, placeholder))
        return copy;
    return nullptr;
}

void killDeferred(uintptr_t jobId, uintptr_t, uintptr_t, uintptr_t)
{
    if (Job *j = jobById(uint32_t(jobId))) dispose(j);
    scheduleNext();
}

uint32_t markerHook(uint32_t, uint32_t message, void *, uint32_t argument, uintptr_t jobId)
{
    Job *j = jobById(uint32_t(jobId));
    // The object can report at other times too; a message counts only while this job waits for
    // markers, and only if it ends that wait. argument is then the number of markers loaded.
    if (!j || !j->busy || !j->markersWanted ||
        (message != KELD_COM_MARKER_MSG_LOADED && message != KELD_COM_MARKER_MSG_NO_CLIP))
        return 0;
    j->busy = 0;
    j->markersWanted = false;
    if (j->abort) {
        if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, j->id, 0, 0, 0, killDeferred)) j->completion = nullptr;
        return 0;
    }
    XML_NODE *placeholder = j->current;
    if (message == KELD_COM_MARKER_MSG_NO_CLIP || !argument) {
        logLine(message == KELD_COM_MARKER_MSG_NO_CLIP ? "Packager: Error while retrieving markers, clip not found"
                                                         : "Packager: No markers found",
                message == KELD_COM_MARKER_MSG_NO_CLIP ? -7 : 0);
        removeCurrent(j);
        enterScope(j);
        process(j);
        return 0;
    }
    const size_t first = j->marks.size();
    for (uint32_t i = 0; i < argument; i++) {
        uint32_t id = 0;
        KELD_COM_MARKER_ITEM_FIELD_GET(j->markers, KELD_COM_MARKER_FIELD_ID, i, &id);
        XML_NODE *copy = copyBefore(j->markerTemplate, placeholder);
        if (!copy) {
            logLine("Packager: Failed to copy marker template", -9);
            break;
        }
        j->marks.push_back({id, copy, i});
    }
    // The placeholder goes after the copies have been placed against it. current then stands
    // behind it and is set back to the first new copy, so the scan runs through the copies and on
    // to what followed: A, placeholder, B with two markers becomes A, M1, M2, B.
    removeCurrent(j);
    if (j->marks.size() > first) {
        j->current = j->marks[first].copy;
        j->attribute = 0;
    }
    enterScope(j);
    process(j);
    return 0;
}

void subClipsLoaded(Job *j)
{
    NTM_CURS *c = sMain->subClips;
    std::vector<std::pair<uint32_t, uint32_t>> order;   // (FROM, row)
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        if (KELDCOM_ROWS_WORD(c, 0, F("FLAG"), i) & kSubClipFlag)
            order.push_back({KELDCOM_ROWS_WORD(c, 0, F("FROM"), i), i});
    // By FROM, then by row for equal values: FROM 500, 120 and 120 in rows 0, 1 and 2 give the
    // order 1, 2, 0.
    std::stable_sort(order.begin(), order.end());
    XML_NODE *placeholder = j->current;
    if (order.empty()) logLine("Packager: No subclips found");
    for (const auto &[from, row] : order) {
        XML_NODE *copy = copyBefore(j->subClipTemplate, placeholder);
        if (!copy) {
            logLine("Packager: Failed to copy subclip template", -4);
            break;
        }
        j->subs.push_back({NTM_CURS_RECORD_GET_ID(c, 0, row), copy, row});
    }
    removeCurrent(j);
    if (!j->subs.empty()) {
        j->current = j->subs.front().copy;
        j->attribute = 0;
    }
    enterScope(j);
    process(j);
}

// For values put between double quotes in the declaration: a"b&c becomes a&quot;b&amp;c. The >
// needs no escape there.
std::string escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void start(Job *j)
{
    j->started = 1;
    // Emptied before anything is asked, because a clip without links or materials goes straight on
    // to the scan and would otherwise find the previous job's records. The old tree also lives
    // until here, past the completion it was handed to.
    for (NTM_CURS *c : {sMain->clip, sMain->links, sMain->materials, sMain->subClips}) NTM_CURS_DATA_DISPOSE(c, 0);
    j->sub = -1;
    j->mark = -1;
    if (sMain->tree) XML_PARSE_KILL(sMain->tree);
    // The octal escape is the length prefix: 19 bytes of text follow, and changing the text means
    // changing it too.
    sMain->tree = XML_PARSE_INIT(reinterpret_cast<const uint8_t *>("\023Packager XML output"), 0x81);
    if (!sMain->tree) return fail(j, kErrDeclaration);
    // The declaration carries the descriptor's pairs (a version at least).
    std::string doc = "<?xml";
    for (const auto &[name, value] : j->attributes) doc += " " + name + "=\"" + escaped(value) + "\"";
    if (j->attributes.empty()) doc += " version=\"1.0\"";
    doc += "?>" + j->content;
    if (!XML_PARSE_DATA(sMain->tree, doc.data(), uint32_t(doc.size()))) return fail(j, 0);
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(sMain->tree, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    while (root && root->kind != XML_K_ELEMENT) root = root->next;
    if (!root) return fail(j, kErrNoRoot);
    j->current = root;
    if (j->saveAs) {
        uint8_t n[256], v[256];
        STR_C2P(kSaveAsAttribute, n);
        STR_SET_TEXT(v, j->saveAsName, 255);
        uint16_t index = 0;
        if (!XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(sMain->tree, root, &index, n, v)) return fail(j, kErrSaveAsAttribute);
    }
    // First of a chain in cursorHook: clip, links, then materials, with busy held throughout. The
    // scan starts at the end of the chain, or sooner if there is nothing more to read.
    j->busy = 1;
    if (!NTM_CURS_FETCH_BY_ID(sMain->clip, &j->clipId, 1, 0, 0)) {
        j->busy = 0;
        fail(j, kErrNoClip);
    }
}

void executeNext()
{
    Job *j = head();
    if (j && !j->started) start(j);
}

// The three cursors' answers for the head job.
int32_t cursorHook(NTM_CURS *cursor, int32_t message, void *, uintptr_t)
{
    if (message != NTM_CURS_MSG_QUERY_DONE) return 0;
    // The cursors carry no job id, so an answer is taken to belong to the head of the queue. This
    // holds because a busy job, even an aborted one, keeps its place until its answer has come.
    Job *j = head();
    if (!j || !j->busy) return 0;
    if (j->abort) {
        dispose(j);
        scheduleNext();
        return 0;
    }
    if (cursor == sMain->clip) {
        // The clip itself is required, and its absence ends the job with an error. Missing links
        // or materials do not: the scan then runs with empty cursors and the material macros give
        // empty texts.
        if (!NTM_CURS_RECORD_COUNT(cursor, 0)) {
            j->busy = 0;
            fail(j, kErrNoClip);
            return 0;
        }
        NTM_QUERY *q = NTM_QUERY_NEW(&sMain->links->desc);
        const bool asked = q && NTM_QUERY_SET_KEY_VALUE(q, F("CLIP"), NTM_KEY_EQUAL, &j->clipId, nullptr) &&
                           NTM_CURS_QUERY(sMain->links, q, 0);
        NTM_QUERY_DISPOSE(&q);
        if (!asked) {
            j->busy = 0;
            process(j);   // no materials to read
        }
        return 0;
    }
    if (cursor == sMain->links) {
        std::vector<uint32_t> ids;
        try {
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(cursor, 0); i++)
                if (const uint32_t m = KELDCOM_ROWS_WORD(cursor, 0, F("MEDI"), i)) ids.push_back(m);
        } catch (const std::bad_alloc &) {
            j->busy = 0;
            fail(j, kErrNoMaterialIds);
            return 0;
        }
        if (ids.empty() || !NTM_CURS_FETCH_BY_ID(sMain->materials, ids.data(), uint32_t(ids.size()), 0, 0)) {
            j->busy = 0;
            process(j);
        }
        return 0;
    }
    if (cursor == sMain->materials) {
        j->busy = 0;
        process(j);
    } else if (cursor == sMain->subClips) {
        j->busy = 0;
        subClipsLoaded(j);
    }
    return 0;
}

}  // namespace

int32_t KELD_BAM_PACK_MD_INIT(void)
{
    if (sMain) return 1;
    sMain = new (std::nothrow) Main{};
    if (!sMain) return 0;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
    sMain->clip = NTM_CURS_NEW(kContentBase, F("CLIP"), kCursorFlags, client, cursorHook, 0);
    sMain->links = NTM_CURS_NEW(kContentBase, F("COME"), kCursorFlags, client, cursorHook, 0);
    sMain->materials = NTM_CURS_NEW(kContentBase, F("MEDI"), kCursorFlags, client, cursorHook, 0);
    sMain->subClips = NTM_CURS_NEW(kContentBase, F("CLIP"), kCursorFlags, client, cursorHook, 0);
    if (!sMain->clip || !sMain->links || !sMain->materials || !sMain->subClips) {
        KELD_BAM_PACK_MD_KILL();
        return 0;
    }
    return 1;
}

// Waiting jobs are dropped without their completion being called. The queue is emptied before the
// cursors go, so a hook running during their disposal finds no head. Null cursors are skipped,
// which lets the init function use this to undo a partial start.
void KELD_BAM_PACK_MD_KILL(void)
{
    if (!sMain) return;
    for (Job *j : sMain->queue) delete j;
    sMain->queue.clear();
    for (NTM_CURS **c : {&sMain->clip, &sMain->links, &sMain->materials, &sMain->subClips})
        if (*c) NTM_CURS_DISPOSE(c);
    if (sMain->tree) XML_PARSE_KILL(sMain->tree);
    delete sMain;
    sMain = nullptr;
}

uint32_t KELD_BAM_PACK_MD_ADD(uint32_t runId, uint32_t clipId, const KELD_BAM_PACK_MD_DESC *desc,
                              KELD_BAM_PACK_MD_COMPLETION completion, uintptr_t refcon, uint32_t groupId,
                              uint32_t jobId)
{
    // Returns 0 when the job is refused or memory runs out, in which case the completion is not
    // called. The descriptor's texts are copied into the job, so the caller may release them after
    // the call.
    if (!sMain || !clipId || !desc || !completion || !desc->content) return 0;
    auto *j = new (std::nothrow) Job{};
    if (!j) return 0;
    try {
        j->id = ++sMain->ids;
        j->groupId = groupId;
        j->jobId = jobId;
        j->runId = runId;
        j->clipId = clipId;
        j->kind = desc->kind;
        j->prefix = STR_TEXT(desc->prefix);
        j->extension = STR_TEXT(desc->extension);
        j->delimiter = desc->delimiter[0] ? STR_TEXT(desc->delimiter) : std::string(",");
        j->unique = STR_TEXT(desc->unique);
        j->strip = STR_TEXT(desc->strip);
        j->saveAs = desc->saveAs;
        j->saveAsName = STR_TEXT(desc->saveAsName);
        for (uint32_t i = 0; desc->attributes && i < desc->attributeCount; i++)
            j->attributes.emplace_back(STR_TEXT(desc->attributes[i].name), STR_TEXT(desc->attributes[i].value));
        j->content = desc->content;
        if (desc->subClipTemplate) j->subClipTemplate = desc->subClipTemplate;
        j->subClipElement = STR_TEXT(desc->subClipElement);
        if (desc->markerTemplate) j->markerTemplate = desc->markerTemplate;
        j->markerElement = STR_TEXT(desc->markerElement);
        j->sub = -1;
        j->mark = -1;
        j->completion = completion;
        j->refcon = refcon;
        sMain->queue.push_back(j);
    } catch (const std::bad_alloc &) {
        delete j;
        return 0;
    }
    const uint32_t id = j->id;
    // The start is deferred, so the caller has the returned id in hand before the completion can
    // report it.
    scheduleNext();
    return id;
}

void KELD_BAM_PACK_MD_ABORT(uint32_t jobId)
{
    Job *j = jobById(jobId);
    if (!j) return;
    // A busy job cannot be removed at once: the next job would become head and take the
    // outstanding cursor answer for its own. It is marked instead and goes when the answer
    // arrives. Clearing the completion makes sure that the caller hears no more of it.
    if (j->busy) {
        j->abort = 1;
        j->completion = nullptr;
        return;
    }
    // Asked before dispose, after which j is gone. Removing a job from further back does not
    // change the head, so nothing has to be scheduled.
    const bool wasHead = j == head();
    dispose(j);
    if (wasHead) scheduleNext();
}
