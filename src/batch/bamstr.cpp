/*
 * bamstr.cpp -- macro texts and their parser jobs (bamstr.h).
 */
#include "batch/bamstr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "batch/bamexec.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

// Finds the %macro% places in a text, reads their arguments and puts the object's values in their
// stead. KELD_BAM_STR_PARSER_JOB_ADD does the whole work at once through process, which goes from
// find to resolve to the functions; only the answer is put off, to a deferred call of complete. A
// parser keeps its waiting jobs and one cursor per kind of object, so that its jobs share fetched
// rows, while the counter cursor serves all parsers. A macro's number is its position in this
// table, with 0 for none.
const char *const gKELD_BAM_STR_MACROS[KELD_BAM_STR_MACRO_COUNT] = {
    ":-)",          "name",        "description", "creationdate", "duration",    "filesize",
    "filename",     "property",    "timestamp",   "packagerversion", "id",       "TCIn",
    "TCOut",        "sourceTCIn",  "sourceTCOut", "sourceTCStart", "sourceTCEnd", "maxDuration",
    "subClipIndex", "number",      "rating",      "timecode",    "visualSettings", "counter",
    "type",         "version",     "scriptVar",   "scriptItemVar",
};

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kNoField = T("????");
constexpr uint32_t kContent = T("KLDC"), kEvents = T("KLDE");

}  // namespace

// A job's kindIndex is a row of this table and at the same time the place of its cursor in the
// parser's things. The last column is what the type macro gives, and what the keys of its map are
// compared with.
const KELD_BAM_STR_THING gKELD_BAM_STR_THINGS[KELD_BAM_STR_THING_COUNT] = {
    {T("clip"), kContent, T("CLIP"), T("DATE"), "clip"},
    {T("proj"), kContent, T("PROJ"), T("FROM"), "project"},
    {T("plst"), kEvents, T("PLST"), T("DATE"), "rundown"},
    {T("mark"), kContent, T("MARK"), T("DATE"), "marker"},
    {T("timl"), KELD_BAM_BASE_ID, T("PROJ"), T("FROM"), "timeline"},
    {T("mate"), kContent, T("MEDI"), T("DATE"), "material"},
    {T("pbin"), kContent, T("PBIN"), kNoField, "bin"},
};

std::vector<KELD_BAM_STR_PARSER *> gKELD_BAM_STR_PARSERs;
// One running number for both parsers and jobs. It is raised before use, which leaves 0 free to
// mean failure.
uint32_t gKELD_BAM_STR_IDs;
NTM_CURS *gKELD_BAM_STR_PARSER_COUNTER_CURS;

namespace {

constexpr int16_t kStrings = 3318;
const char kVersion[] = "V 1.0.2";
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kFieldName = T("NAME"), kFieldDura = T("DURA"), kFieldFnam = T("FNAM"), kFieldStyp = T("STYP"),
                   kFieldClip = T("CLIP"), kFieldMedi = T("MEDI"), kFieldFrom = T("FROM"), kFieldTo = T("TO  "),
                   kFieldData = T("DATA");
constexpr uint32_t kClip = T("clip"), kMate = T("mate"), kMark = T("mark"), kPbin = T("pbin"), kPxyt = T("PXYT");
constexpr uint32_t kCounterWidthMax = 255;
const char kDefaultDate[] = "dd-mm-yyyy", kDefaultDuration[] = "HH:MM:SS:FF";

struct Function {
    const char *name;
    int32_t code;
    const char *error;
};
// A function's id is its row here plus one, so strip is 1, and apply switches on that id. A row
// moved or put in between changes the ids after it, and with them the function that runs and the
// error told.
const Function kFunctions[] = {
    {"strip", -100, "Macro function strip, illegal parameters"},
    {"replace", -101, "Macro function replace, illegal parameters"},
    {"lCase", -102, "Macro function lCase, no parameters allowed"},
    {"uCase", -103, "Macro function uCase, no parameters allowed"},
    {"leftString", -104, "Macro function leftString, illegal parameters"},
    {"midString", -106, "Macro function midString, illegal parameters"},
    {"rightString", -105, "Macro function rightString, illegal parameters"},
    {"isNull", -107, "Macro function isNull, illegal parameters"},
    {"truncateHead", -108, "Macro function truncateHead, illegal parameters"},
    {"truncateTail", -109, "Macro function truncateTail, illegal parameters"},
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

void debug(const char *text, int32_t code, const char *detail = nullptr)
{
    uint8_t t[256], d[256];
    STR_C2P(text, t);
    if (detail) STR_C2P(detail, d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? d : nullptr, code);
}

/* ---- the arguments -------------------------------------------------------------------------- */

struct Args {
    // Arguments that are not written keep these values: 0 and texts of length 0. Both texts carry
    // their length in byte 0.
    int32_t number = 0;
    uint8_t text[256] = {};
    uint8_t second[256] = {};
    std::vector<KELD_BAM_STR_FUNCTION> functions;
};

// The quoted text starting at s[i] (a quote): its raw characters up to the
// next quote without a backslash before it; i ends on that quote. False
// when it does not close.
bool quotedRaw(const std::string &s, size_t &i, std::string *raw)
{
    raw->clear();
    for (size_t j = i + 1; j < s.size(); j++) {
        // Backslashes stay in the raw text for KELD_BAM_STR_STRIP_TO_STRING to resolve; here they
        // only keep a quote from closing.
        if (s[j] == '\'' && s[j - 1] != '\\') {
            i = j;
            return true;
        }
        raw->push_back(s[j]);
    }
    return false;
}

// After an argument: blanks, then the end or a comma (skipped).
bool argumentEnd(const std::string &s, size_t &i)
{
    while (i < s.size() && blank(s[i])) i++;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    i++;
    return true;
}

// Reads what follows the macro's name: at most one quoted text and one number, and as many
// functions as are written, in any order and parted by commas. False means that the arguments
// cannot be read.
bool parseArgs(const std::string &s, Args *a, bool wantSecond)
{
    // After the name: blanks, then the end, a comma or the first argument.
    size_t i = 0;
    while (i < s.size() && blank(s[i])) i++;
    if (i == s.size()) return true;
    // The comma after the name may be left out: name 5 and name,5 read the same.
    if (s[i] == ',') i++;
    bool haveText = false, haveNumber = false;
    for (;;) {
        while (i < s.size() && blank(s[i])) i++;
        if (i == s.size()) return false;
        const char c = s[i];
        if (c == '\'') {
            if (haveText) return false;
            haveText = true;
            std::string raw;
            if (!quotedRaw(s, i, &raw)) return false;
            i++;
            const size_t split = raw.find("::");
            // The text is split at the first :: while still raw, and each half is converted by
            // itself. From a::b the first text is a; b is kept only for a caller that wants a
            // second text.
            KELD_BAM_STR_STRIP_TO_STRING(raw.substr(0, split).c_str(), a->text, 255);
            if (wantSecond && split != std::string::npos)
                KELD_BAM_STR_STRIP_TO_STRING(raw.substr(split + 2).c_str(), a->second, 255);
            if (!argumentEnd(s, i)) return false;
        } else if (c == '+' || c == '-' || digit(c)) {
            if (haveNumber) return false;
            haveNumber = true;
            const bool negative = c == '-';
            if (!digit(c)) i++;
            int64_t n = 0;
            for (; i < s.size() && s[i] != ','; i++) {
                // Blanks between digits are passed over, so 1 2 is read as 12. The number is held
                // at INT32_MAX after every digit, so a long one can neither overflow nor change
                // its sign.
                if (blank(s[i])) continue;
                if (!digit(s[i])) return false;
                n = std::min<int64_t>(n * 10 + (s[i] - '0'), INT32_MAX);
            }
            a->number = int32_t(negative ? -n : n);
            if (i < s.size()) i++;   // the comma
        } else if (c >= 'a' && c <= 'z') {
            const size_t open = s.find('(', i);
            if (open == std::string::npos) return false;
            // A function's name must match in full and in case, right up to the bracket, whereas
            // macro names are compared without regard to case.
            const std::string name = s.substr(i, open - i);
            uint32_t id = 0;
            for (uint32_t k = 0; k < sizeof kFunctions / sizeof kFunctions[0]; k++)
                if (name == kFunctions[k].name) id = k + 1;
            if (!id) return false;
            std::string arg;
            bool quoted = false, closed = false;
            // Gathers the argument up to the first closing bracket outside quotes. Blanks outside
            // quotes go and spaces inside stay, while quotes and backslashes are kept for apply:
            // replace( 'ab' , '-' ) leaves 'ab','-'.
            for (i = open + 1; i < s.size(); i++) {
                const char x = s[i];
                if (x == '\'' && s[i - 1] != '\\') quoted = !quoted;
                if (!quoted && x == ')') {
                    closed = true;
                    break;
                }
                if (!quoted && blank(x) && x != '\'') continue;
                if (quoted && (x == '\t' || x == '\r' || x == '\n')) continue;
                arg.push_back(x);
            }
            if (!closed) return false;
            i++;
            KELD_BAM_STR_FUNCTION f{id, {}};
            STR_SET_TEXT(f.argument, arg, 255);
            a->functions.push_back(f);
            if (!argumentEnd(s, i)) return false;
        } else {
            return false;
        }
        if (i >= s.size()) return true;
    }
}

/* ---- the functions -------------------------------------------------------------------------- */

// A quoted text at the start of an argument: its converted form (at most
// max) and the place of its closing quote; false when there is none.
bool quoted(const std::string &arg, size_t from, uint32_t max, std::string *out, size_t *close)
{
    if (from >= arg.size() || arg[from] != '\'') return false;
    size_t i = from;
    std::string raw;
    if (!quotedRaw(arg, i, &raw)) return false;
    uint8_t t[256];
    KELD_BAM_STR_STRIP_TO_STRING(raw.c_str(), t, max);
    *out = STR_TEXT(t);
    *close = i;
    return true;
}

bool digitsOnly(const std::string &s)
{
    // An empty argument is no number, so leftString() is an illegal call and not a count of 0.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return digit(c); });
}

// A number too large is held at UINT32_MAX instead of wrapping round to a small count.
uint32_t count(const std::string &s) { return uint32_t(std::min<uint64_t>(strtoull(s.c_str(), nullptr, 10), UINT32_MAX)); }

// A count or one quoted character ending the argument (truncateHead, truncateTail).
bool countOrChar(const std::string &arg, uint32_t *n, char *c, bool *isChar)
{
    if (digitsOnly(arg)) {
        *n = count(arg);
        *isChar = false;
        return true;
    }
    std::string q;
    size_t close = 0;
    if (!quoted(arg, 0, 1, &q, &close) || q.size() != 1 || close != arg.size() - 1) return false;
    *c = q[0];
    *isChar = true;
    return true;
}

// One function on the value; false for illegal parameters.
bool apply(uint32_t id, const std::string &arg, std::string *v, int32_t isNull)
{
    switch (id) {
    case KELD_BAM_STR_F_STRIP:
    case KELD_BAM_STR_F_REPLACE: {
        std::string set, with;
        size_t close = 0, close2 = 0;
        if (arg.size() <= 2 || !quoted(arg, 0, 63, &set, &close) || set.empty()) return false;
        if (id == KELD_BAM_STR_F_STRIP) {
            if (close != arg.size() - 1) return false;
            // The text is a set of characters, not a word to look for: strip('-_') makes a-b_c
            // into abc.
            v->erase(std::remove_if(v->begin(), v->end(), [&](char c) { return set.find(c) != std::string::npos; }),
                     v->end());
            return true;
        }
        // The set must be followed by a comma and exactly one character that is not itself in the
        // set: replace('ab','x') turns cabs into cxxs.
        if (close + 1 >= arg.size() || arg[close + 1] != ',' || !quoted(arg, close + 2, 63, &with, &close2) ||
            with.size() != 1 || set.find(with[0]) != std::string::npos)
            return false;
        for (char &c : *v)
            if (set.find(c) != std::string::npos) c = with[0];
        return true;
    }
    case KELD_BAM_STR_F_LCASE:
    case KELD_BAM_STR_F_UCASE:
        if (!arg.empty()) return false;
        for (char &c : *v) c = char(id == KELD_BAM_STR_F_LCASE ? CHAR_TO_LOWER(uint8_t(c)) : CHAR_TO_UPPER(uint8_t(c)));
        return true;
    case KELD_BAM_STR_F_LEFT:
    case KELD_BAM_STR_F_RIGHT: {
        if (!digitsOnly(arg)) return false;
        const uint32_t n = count(arg);
        // A value no longer than the count stays whole. With 3, abcdef gives abc from the left and
        // def from the right; a count of 0 empties the value.
        if (v->size() > n) *v = id == KELD_BAM_STR_F_LEFT ? v->substr(0, n) : v->substr(v->size() - n);
        return true;
    }
    case KELD_BAM_STR_F_MID: {
        // Start and count, with the start counted from 0: 1,2 on abcd gives bc. A start at or
        // behind the end gives an empty value.
        const size_t comma = arg.find(',');
        if (comma == std::string::npos) return false;
        const std::string a = arg.substr(0, comma), b = arg.substr(comma + 1);
        if (!digitsOnly(a) || !digitsOnly(b)) return false;
        const uint32_t start = count(a), n = count(b);
        *v = v->size() <= start ? std::string() : v->substr(start, n);
        return true;
    }
    case KELD_BAM_STR_F_IS_NULL: {
        std::string t;
        size_t close = 0;
        if (!quoted(arg, 0, 255, &t, &close) || close != arg.size() - 1) return false;
        // Follows the caller's isNull flag and not the value itself: without the flag the text is
        // checked but not added.
        if (isNull && !t.empty()) *v += t;
        return true;
    }
    case KELD_BAM_STR_F_TRUNCATE_HEAD:
    case KELD_BAM_STR_F_TRUNCATE_TAIL: {
        uint32_t n = 0;
        char c = 0;
        bool isChar = false;
        if (!countOrChar(arg, &n, &c, &isChar)) return false;
        const bool head = id == KELD_BAM_STR_F_TRUNCATE_HEAD;
        if (!isChar) {
            // A count larger than the value is held at its length and empties it; with 1, abcd
            // becomes bcd for the head and abc for the tail.
            const size_t cut = std::min<size_t>(n, v->size());
            *v = head ? v->substr(cut) : v->substr(0, v->size() - cut);
            return true;
        }
        // The head form cuts through the first such character, the tail form from the last one on:
        // with a dot, a.b.mov becomes b.mov or a.b. When the character is missing, or the cut
        // would leave nothing, the value stays whole.
        const size_t at = head ? v->find(c) : v->rfind(c);
        if (at == std::string::npos) return true;
        if (head && at + 1 < v->size()) *v = v->substr(at + 1);
        if (!head && at > 0) *v = v->substr(0, at);
        return true;
    }
    default:
        return false;
    }
}

/* ---- the finder ----------------------------------------------------------------------------- */

uint32_t macroOf(const std::string &body, uint32_t kind, size_t *nameLength)
{
    // Starts at 1, as row 0 stands for no macro. Only the start of the body is compared; the rest
    // is left for parseArgs. A name that this kind of command does not allow counts as not found.
    for (uint32_t m = 1; m < KELD_BAM_STR_MACRO_COUNT; m++) {
        const size_t n = strlen(gKELD_BAM_STR_MACROS[m]);
        if (body.size() >= n && !strncasecmp(body.c_str(), gKELD_BAM_STR_MACROS[m], n) &&
            _KELD_BAM_STR_MACRO_IS_FOR_COMMAND(m, kind)) {
            *nameLength = n;
            return m;
        }
    }
    return 0;
}

uint32_t find(const char *text, size_t size, uint32_t from, uint32_t *position, uint32_t *length, Args *args,
              bool wantSecond, uint32_t kind)
{
    if (!text) return 0;
    for (size_t i = from; i < size; i++) {
        if (text[i] != '%') continue;
        if (i + 1 < size && text[i + 1] == '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        bool inQuote = false;
        // A percent sign inside quotes does not close the macro. The limit on the body keeps an
        // unpaired sign from reaching across a long text.
        for (; j < size && j - i - 1 <= KELD_BAM_STR_BODY_MAX; j++) {
            if (text[j] == '\'' && text[j - 1] != '\\') inQuote = !inQuote;
            else if (text[j] == '%' && !inQuote) break;
        }
        if (j >= size || text[j] != '%' || j - i - 1 > KELD_BAM_STR_BODY_MAX) continue;
        const std::string body(text + i + 1, j - i - 1);
        size_t nameLength = 0;
        const uint32_t m = macroOf(body, kind, &nameLength);
        // Only the opening sign is passed over, so the sign that ended this body may open the next
        // one: in 50% of %name% the first body is no macro, and %name% is still found.
        if (!m) continue;
        // Arguments that cannot be read end the search, so this macro and those after it stay in
        // the text as written.
        if (!parseArgs(body.substr(nameLength), args, wantSecond)) return 0;
        *position = uint32_t(i);
        *length = uint32_t(j - i + 1);
        return m;
    }
    return 0;
}

/* ---- the jobs ------------------------------------------------------------------------------- */

KELD_BAM_STR_PARSER *parserById(uint32_t id)
{
    for (KELD_BAM_STR_PARSER *p : gKELD_BAM_STR_PARSERs)
        if (p->parserId == id) return p;
    return nullptr;
}

CLS_CLIENT *connectionOf(uint32_t base)
{
    if (base == KELD_BAM_BASE_ID) return nullptr;
    return KELDACM_CLIENT_CONNECTION(nullptr, base == kEvents ? KELDACM_CONN_EVENT : KELDACM_CONN_CONTENT);
}

// The index of the object's record in the parser's cursor of its kind, -1
// when it does not exist (fetched once per parser).
int32_t objectRow(KELD_BAM_STR_PARSER_JOB *j)
{
    KELD_BAM_STR_PARSER *p = j->parser;
    const KELD_BAM_STR_THING &k = gKELD_BAM_STR_THINGS[j->kindIndex];
    // A reference into the parser, so a cursor made here serves later jobs on objects of the same
    // kind until the parser is disposed.
    NTM_CURS *&c = p->things[j->kindIndex];
    if (!c) c = NTM_CURS_NEW(k.baseId, k.tableId, kCursorFlags, connectionOf(k.baseId), nullptr, 0);
    if (!c) return -1;
    int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, j->objectId);
    const std::pair<uint32_t, uint32_t> key{j->objectId, j->thingType};
    // An id already in fetched but without a row is an object that was not found; it is not asked
    // for again with every macro.
    if (i < 0 && std::find(p->fetched.begin(), p->fetched.end(), key) == p->fetched.end()) {
        p->fetched.push_back(key);
        std::vector<uint32_t> ids;
        // The new id is fetched together with the earlier ones of its kind, and the row is then
        // searched anew, as an index from before the fetch cannot be relied on.
        for (const auto &f : p->fetched)
            if (f.second == j->thingType) ids.push_back(f.first);
        NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0);
        i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, j->objectId);
    }
    return i;
}

std::string fieldText(KELD_BAM_STR_PARSER_JOB *j, uint32_t field)
{
    const int32_t i = objectRow(j);
    uint8_t t[256] = {};
    if (i >= 0) NTM_CURS_FIELD_GET(j->parser->things[j->kindIndex], 0, field, uint32_t(i), t, sizeof t);
    return STR_TEXT(t);
}

std::string formatted(const CPT &t, const uint8_t *pattern, const char *fallback)
{
    uint8_t p[256], out[256] = {};
    if (pattern[0]) STR_COPY_MAX(p, pattern, 255);
    else STR_C2P(fallback, p);
    CPT_TO_FORMAT_STRING(&t, p, out);
    return STR_TEXT(out);
}

// A clip leads to its materials through the COME rows, and a material stands for itself; other
// kinds have none and give an empty text. For a clip, the first material whose STYP equals what
// PXYT gives for the macro's text is taken.
std::string fileName(KELD_BAM_STR_PARSER_JOB *j, const Args &a)
{
    std::vector<uint32_t> materials;
    uint32_t proxy = 0;
    if (j->thingType == kClip) {
        proxy = KELD_BAM_CURS_RECORD_EXISTS(kPxyt, a.text);
        NTM_CURS *links = NTM_CURS_NEW(kContent, T("COME"), kCursorFlags, connectionOf(kContent), nullptr, 0);
        NTM_QUERY *q = links ? NTM_QUERY_BY_FIELD(&links->desc, kFieldClip, &j->objectId) : nullptr;
        // A clip can have several COME rows and the loop below goes through them all, so the query
        // must not be held to one.
        if (q) q->flags &= ~NTM_QUERY_F_ONE;
        if (q && NTM_CURS_QUERY(links, q, 1))
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(links, 0); i++) {
                uint32_t m = 0;
                NTM_CURS_FIELD_GET(links, 0, kFieldMedi, i, &m, sizeof m);
                if (m) materials.push_back(m);
            }
        NTM_QUERY_DISPOSE(&q);
        if (links) NTM_CURS_DISPOSE(&links);
    } else if (j->thingType == kMate) {
        materials.push_back(j->objectId);
    }
    if (materials.empty()) return {};
    NTM_CURS *c = NTM_CURS_NEW(kContent, T("MEDI"), kCursorFlags, connectionOf(kContent), nullptr, 0);
    std::string name;
    if (c && NTM_CURS_FETCH_BY_ID(c, materials.data(), uint32_t(materials.size()), 1, 0)) {
        for (uint32_t m : materials) {
            const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, m);
            if (i < 0) continue;
            uint32_t styp = 0;
            NTM_CURS_FIELD_GET(c, 0, kFieldStyp, uint32_t(i), &styp, sizeof styp);
            if (j->thingType == kClip && styp != proxy) continue;
            uint8_t t[256] = {};
            NTM_CURS_FIELD_GET(c, 0, kFieldFnam, uint32_t(i), t, sizeof t);
            name = STR_TEXT(t);
            break;
        }
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return name;
}

// Each use takes a number: the next one is written back at once, so a counter named twice in a
// text moves on by two. Without a name, or with one that no row has, the result is empty.
std::string counter(const Args &a)
{
    if (!a.text[0]) return {};
    NTM_CURS *&c = gKELD_BAM_STR_PARSER_COUNTER_CURS;
    if (!c) c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_CUNT, kCursorFlags, nullptr, nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    // The cursor is kept between uses but the rows are read again each time, so the number is not
    // taken from an old copy.
    const bool read = q && NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!read) return {};
    const std::string wanted = STR_TEXT(a.text);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(c, 0, kFieldName, i, name, sizeof name);
        if (strcasecmp(STR_TEXT(name).c_str(), wanted.c_str())) continue;
        uint32_t start = 0, limit = 0, current = 0;
        NTM_CURS_FIELD_GET(c, 0, kFieldFrom, i, &start, sizeof start);
        // An unfilled TO would otherwise count as 0 and send every number back to the start, so it
        // stands for the highest limit.
        if (NTM_CURS_FIELD_GET(c, 0, kFieldTo, i, &limit, sizeof limit) != 1 || !NTM_CURS_FIELD_IS_FILLED(c, 0, kFieldTo, i))
            limit = 0xFFFFFFFFu;
        NTM_CURS_FIELD_GET(c, 0, kFieldData, i, &current, sizeof current);
        // DATA holds the next number, not the last one given, and the limit itself is not given
        // out. With FROM 1 and TO 10, a stored 9 is given and 10 is written back; the next use
        // finds 10 and starts again at 1.
        uint32_t v = std::max(current, start);
        if (v >= limit) v = start;
        NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFieldData, 0, v + 1);
        if (!NTM_CURS_SELECTION_MODIFY(c, 1)) debug("[SCR] A counter could not be written", -1, wanted.c_str());
        NTM_CURS_DATA_DISPOSE(c, 1);
        std::string s = std::to_string(v);
        const uint32_t width = uint32_t(std::clamp<int32_t>(a.number, 0, int32_t(kCounterWidthMax)));
        // The macro's number is a width here: 7 with a width of 3 gives 007, while 1234 is not
        // cut.
        if (width > s.size()) s.insert(0, width - s.size(), '0');
        return s;
    }
    return {};
}

std::string typeName(const KELD_BAM_STR_PARSER_JOB *j, const Args &a)
{
    std::string value = gKELD_BAM_STR_THINGS[j->kindIndex].typeName;
    const std::string map = STR_TEXT(a.text);
    for (size_t i = 0; i < map.size();) {
        std::string key;
        // Only letters count for the key, so blanks around it do not matter. For a bin, the map
        // clip=Video;bin=Folder gives Folder; with no match the name from the table stays.
        size_t k = i;
        for (; k < map.size() && map[k] != '='; k++)
            if ((map[k] >= 'a' && map[k] <= 'z') || (map[k] >= 'A' && map[k] <= 'Z')) key.push_back(map[k]);
        if (k >= map.size()) break;
        const size_t end = map.find(';', k + 1);
        const std::string v = map.substr(k + 1, end == std::string::npos ? std::string::npos : end - k - 1);
        if (!strcasecmp(key.c_str(), value.c_str())) {
            value = v;
            break;
        }
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return value;
}

void cut(std::string *v, int32_t n)
{
    // A 0, which is also what stands when no number is written, means no limit.
    if (n > 0 && v->size() > size_t(n)) v->resize(size_t(n));
}

// The value of a macro of the job; false when the macro is left as written.
std::string resolve(KELD_BAM_STR_PARSER_JOB *j, uint32_t macro, const Args &a)
{
    KELD_BAM_STR_PARSER *p = j->parser;
    const KELD_BAM_STR_THING &k = gKELD_BAM_STR_THINGS[j->kindIndex];
    std::string v;
    switch (macro) {
    case KELD_BAM_STR_M_NAME:
        v = fieldText(j, kFieldName);
        cut(&v, a.number);
        break;
    case KELD_BAM_STR_M_CREATIONDATE:
        if (k.dateField != kNoField) {
            CPT t{};
            const int32_t i = objectRow(j);
            // An object that is not found gives an empty text in the macro's place.
            if (i < 0) break;
            NTM_CURS_FIELD_GET(p->things[j->kindIndex], 0, k.dateField, uint32_t(i), &t, sizeof t);
            v = formatted(t, a.text, kDefaultDate);
        }
        break;
    case KELD_BAM_STR_M_DURATION:
        if (j->thingType != kMark && j->thingType != kPbin) {
            CPD d{};
            const int32_t i = objectRow(j);
            if (i < 0) break;
            NTM_CURS_FIELD_GET(p->things[j->kindIndex], 0, kFieldDura, uint32_t(i), &d, sizeof d);
            CPT t{};
            // The duration is added to a zero time, so that the formatter for times can write it
            // with an hour and minute pattern.
            CPT_ADD_DURATION(&t, &d);
            v = formatted(t, a.text, kDefaultDuration);
        }
        break;
    case KELD_BAM_STR_M_FILENAME:
        v = fileName(j, a);
        break;
    case KELD_BAM_STR_M_TIMESTAMP: {
        CPT now;
        CPT_GET(&now);
        // The number counts days from today: -1 gives yesterday's date with the present time of
        // day.
        if (a.number) now.day += a.number;
        v = formatted(now, a.text, kDefaultDate);
        break;
    }
    case KELD_BAM_STR_M_ID: {
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", j->objectId);
        v = hex;
        break;
    }
    case KELD_BAM_STR_M_COUNTER:
        v = counter(a);
        break;
    case KELD_BAM_STR_M_TYPE:
        v = typeName(j, a);
        cut(&v, a.number);
        break;
    case KELD_BAM_STR_M_SCRIPT_VAR:
    case KELD_BAM_STR_M_SCRIPT_ITEM_VAR: {
        const char *value = _KELD_BAM_SCRIPT_GET_VAR(p->run, macro == KELD_BAM_STR_M_SCRIPT_VAR ? 1 : 0, j->objectId,
                                                     a.text, nullptr);
        if (value) v = value;
        return v;   // whole: no 255 limit
    }
    default:
        break;
    }
    if (v.size() > 255) v.resize(255);
    return v;
}

void complete(uintptr_t parserId, uintptr_t jobId, uintptr_t, uintptr_t)
{
    KELD_BAM_STR_PARSER *p = parserById(uint32_t(parserId));
    if (!p) return;
    const auto it = std::find_if(p->jobs.begin(), p->jobs.end(),
                                 [&](const KELD_BAM_STR_PARSER_JOB *j) { return j->jobId == uint32_t(jobId); });
    if (it == p->jobs.end()) return;
    KELD_BAM_STR_PARSER_JOB *j = *it;
    // Taken off the list before the callback, because the callback may dispose the parser, which
    // deletes the jobs still listed. After the call only j is used, not p. The text belongs to the
    // job, so it lasts only as long as the call.
    p->jobs.erase(it);
    if (j->done) j->done(p->parserId, j->jobId, 1, 0, j->hasText ? j->text.c_str() : nullptr, j->reference);
    delete j;
}

std::string urlEncoded(const std::string &v)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : v) {
        const auto c = uint8_t(ch);
        // Setting bit 0x20 folds capital letters onto small ones. Bytes above 0x7F pass none of
        // the tests and are written as escapes, just as a space becomes %20.
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (letter || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Resolves the job's text from its first macro to its last; a value is
// not searched again: the scan goes on in the text after its macro.
void process(KELD_BAM_STR_PARSER_JOB *j)
{
    const std::string in = std::move(j->text);
    std::string out;
    out.reserve(in.size());
    uint32_t from = 0;
    for (;;) {
        Args a;
        uint32_t position = 0, length = 0;
        const uint32_t m = find(in.c_str(), in.size(), from, &position, &length, &a, false, j->parser->kind);
        if (!m) break;
        std::string value = resolve(j, m, a);
        KELD_BAM_STR_MACRO_FUNCTIONS_HANDLE(a.functions, &value, 0);
        // Encoded after the functions have run, so that they count and cut the real characters and
        // cannot split an escape. The text around the macros is copied as it stands.
        if (j->parser->urlValues) value = urlEncoded(value);
        out.append(in, from, position - from);
        out += value;
        // Steps behind the closing sign: in A %name% B the macro is at 2 with a length of 6, and
        // the search goes on at 8.
        from = position + length;
    }
    out.append(in, from, std::string::npos);
    j->text = std::move(out);
    // An empty result counts as no text, and complete then hands a null to the callback.
    j->hasText = !j->text.empty();
}

}  // namespace

// A kind that is not listed allows no macro, so a parser of such a kind replaces nothing in its
// texts.
int32_t _KELD_BAM_STR_MACRO_IS_FOR_COMMAND(uint32_t macro, uint32_t kind)
{
    if (!macro || macro >= KELD_BAM_STR_MACRO_COUNT) return 0;
    switch (kind) {
    case KELD_BAM_STR_KIND_METADATA:
        return macro != KELD_BAM_STR_M_COUNTER && macro != KELD_BAM_STR_M_TYPE;
    case KELD_BAM_STR_KIND_SET_PROPS:
    case KELD_BAM_STR_KIND_LAUNCH_URL:
    case KELD_BAM_STR_KIND_HTTP_POST:
        for (uint32_t m : {KELD_BAM_STR_M_NAME, KELD_BAM_STR_M_CREATIONDATE, KELD_BAM_STR_M_DURATION,
                           KELD_BAM_STR_M_FILENAME, KELD_BAM_STR_M_TIMESTAMP, KELD_BAM_STR_M_ID,
                           KELD_BAM_STR_M_COUNTER, KELD_BAM_STR_M_TYPE, KELD_BAM_STR_M_SCRIPT_VAR,
                           KELD_BAM_STR_M_SCRIPT_ITEM_VAR})
            if (m == macro) return 1;
        return 0;
    default:
        return 0;
    }
}

// Each output is optional, and none is written when no macro is found. The second half of a text
// argument is read only when secondText is given.
uint32_t _KELD_BAM_STR_MACRO_FIND_FROM(const char *text, uint32_t from, uint32_t *position, uint32_t *length,
                                       int32_t *number, uint8_t *textArgument, uint8_t *secondText,
                                       std::vector<KELD_BAM_STR_FUNCTION> *functions, uint32_t kind)
{
    Args a;
    uint32_t pos = 0, len = 0;
    const uint32_t m = text ? find(text, strlen(text), from, &pos, &len, &a, secondText != nullptr, kind) : 0;
    if (!m) return 0;
    if (position) *position = pos;
    if (length) *length = len;
    if (number) *number = a.number;
    if (textArgument) STR_COPY_MAX(textArgument, a.text, 255);
    if (secondText) STR_COPY_MAX(secondText, a.second, 255);
    if (functions) *functions = a.functions;
    return m;
}

uint32_t KELD_BAM_STR_MACRO_FIND_IN_CSTRING(const char *text, uint16_t *position, uint16_t *length, int32_t *number,
                                            uint8_t *textArgument, uint8_t *secondText,
                                            std::vector<KELD_BAM_STR_FUNCTION> *functions, uint32_t *functionCount,
                                            uint32_t kind)
{
    uint32_t pos = 0, len = 0;
    std::vector<KELD_BAM_STR_FUNCTION> f;
    const uint32_t m =
        _KELD_BAM_STR_MACRO_FIND_FROM(text, 0, &pos, &len, number, textArgument, secondText, &f, kind);
    // Places are given in 16 bits, so a macro that starts beyond 65535 counts as not found; the
    // number and the texts may have been filled in by then.
    if (!m || pos > 0xFFFF || len > 0xFFFF) return 0;
    if (position) *position = uint16_t(pos);
    if (length) *length = uint16_t(len);
    if (functionCount) *functionCount = uint32_t(f.size());
    if (functions) *functions = std::move(f);
    return m;
}

void KELD_BAM_STR_MACRO_FUNCTIONS_HANDLE(const std::vector<KELD_BAM_STR_FUNCTION> &functions, std::string *value,
                                         int32_t isNull)
{
    if (!value) return;
    for (const KELD_BAM_STR_FUNCTION &f : functions) {
        if (!f.id || f.id > sizeof kFunctions / sizeof kFunctions[0]) continue;
        // Each function works on a copy. One with illegal parameters is logged and leaves the
        // value as the functions before it made it, and those after it still run.
        std::string v = *value;
        if (apply(f.id, STR_TEXT(f.argument), &v, isNull)) *value = std::move(v);
        else debug(kFunctions[f.id - 1].error, kFunctions[f.id - 1].code);
    }
}

void KELD_BAM_STR_STRIP_TO_STRING(const char *text, uint8_t *out, uint32_t max)
{
    if (!out) return;
    out[0] = 0;
    if (!text) return;
    max = std::min<uint32_t>(max, 255);
    for (const char *s = text; *s && out[0] < max; s++) {
        char c = *s;
        // Real tabs and line ends are dropped; only the written escapes put them in. A backslash
        // before a character not listed below is dropped together with it, and one at the very end
        // is ignored.
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '\\') {
            const char e = *++s;
            if (!e) break;
            switch (e) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case '\'': c = '\''; break;
            case '\\': c = '\\'; break;
            default: continue;
            }
        }
        out[++out[0]] = uint8_t(c);
    }
}

void KELD_BAM_STR_INIT(void)
{
    uint8_t t[256] = {};
    GET_IND_STRING(t, kStrings, 1);
    debug(STR_TEXT(t).c_str(), 0, kVersion);
}

uint32_t KELD_BAM_STR_PARSER_NEW(KELDBAM_SCRIPT_RUNTIME *run, uint32_t kind)
{
    auto *p = new (std::nothrow) KELD_BAM_STR_PARSER{};
    if (!p) return 0;
    p->parserId = ++gKELD_BAM_STR_IDs;
    p->kind = kind;
    // Kept as a pointer and used when a script variable is resolved, so the run has to stay alive
    // for as long as jobs are added.
    p->run = run;
    gKELD_BAM_STR_PARSERs.push_back(p);
    return p->parserId;
}

void KELD_BAM_STR_PARSER_DISPOSE(uint32_t parserId)
{
    KELD_BAM_STR_PARSER *p = parserById(parserId);
    if (!p) return;
    // Jobs still waiting are deleted without their callback; the deferred calls already queued
    // find no parser and do nothing.
    for (KELD_BAM_STR_PARSER_JOB *j : p->jobs) delete j;
    for (NTM_CURS *&c : p->things)
        if (c) NTM_CURS_DISPOSE(&c);
    gKELD_BAM_STR_PARSERs.erase(std::find(gKELD_BAM_STR_PARSERs.begin(), gKELD_BAM_STR_PARSERs.end(), p));
    delete p;
}

void KELD_BAM_STR_PARSER_URL_VALUES(uint32_t parserId, int32_t on)
{
    // Jobs are resolved when they are added, so the switch acts only on those added after it.
    if (KELD_BAM_STR_PARSER *p = parserById(parserId)) p->urlValues = on ? 1 : 0;
}

uint32_t KELD_BAM_STR_PARSER_JOB_ADD(uint32_t parserId, uint32_t objectId, uint32_t thingType, const char *text,
                                     KELD_BAM_STR_DONE done, uintptr_t reference)
{
    KELD_BAM_STR_PARSER *p = parserById(parserId);
    if (!p || !objectId || !thingType || !text || !done) return 0;
    uint16_t kindIndex = 0;
    while (kindIndex < KELD_BAM_STR_THING_COUNT && gKELD_BAM_STR_THINGS[kindIndex].thingType != thingType) kindIndex++;
    // Only the kinds in gKELD_BAM_STR_THINGS can be parsed; for another one the answer is 0 and
    // done is not called.
    if (kindIndex == KELD_BAM_STR_THING_COUNT) return 0;
    auto *j = new (std::nothrow) KELD_BAM_STR_PARSER_JOB{};
    if (!j) return 0;
    j->parser = p;
    j->jobId = ++gKELD_BAM_STR_IDs;
    j->objectId = objectId;
    j->thingType = thingType;
    j->kindIndex = kindIndex;
    j->text = text;
    j->done = done;
    j->reference = reference;
    p->jobs.push_back(j);
    // Resolved now but answered later, so the caller has the job's id in hand before done is
    // called with it.
    process(j);
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, p->parserId, j->jobId, 0, 0, complete)) {
        p->jobs.pop_back();
        delete j;
        return 0;
    }
    return j->jobId;
}

void _KELD_BAM_STR_RESET(void)
{
    while (!gKELD_BAM_STR_PARSERs.empty()) KELD_BAM_STR_PARSER_DISPOSE(gKELD_BAM_STR_PARSERs.back()->parserId);
    // This cursor belongs to no parser, so disposing them all leaves it open.
    if (gKELD_BAM_STR_PARSER_COUNTER_CURS) NTM_CURS_DISPOSE(&gKELD_BAM_STR_PARSER_COUNTER_CURS);
}
