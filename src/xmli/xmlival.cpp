/*
 * xmlival.cpp -- the XML interface's value forms (see xmlival.h).
 */
#include "xmli/xmlival.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "content/project.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "engine/commarksrv.h"
#include "engine/comprop.h"
#include "xmli/xmlireq.h"

namespace {

struct NameValue {
    const char *name;
    uint32_t value;
};

constexpr NameValue kThings[] = {
    {"project", KELD_XMLI_THING_PROJECT}, {"timeline", KELD_XMLI_THING_TIMELINE}, {"clip", KELD_XMLI_THING_CLIP},
    {"material", KELD_XMLI_THING_MATERIAL}, {"marker", KELD_XMLI_THING_MARKER},
};
constexpr NameValue kBins[] = {
    {"root", KELD_BIN_ROOT}, {"standard", KELD_BIN_STANDARD}, {"dynamic", KELD_BIN_DYNAMIC},
    {"smart", KELD_BIN_SMART}, {"form", KELD_BIN_QUERY_FORM},
};
constexpr NameValue kMarkers[] = {
    {"user", KELD_XMLI_MARKER_USER}, {"sub clip", KELD_MARKER_TYPE_SUB_CLIP},
    {"tc jump", KELD_XMLI_MARKER_TC_JUMP}, {"loop", KELD_MARKER_TYPE_LOOP},
};
constexpr NameValue kLogLevels[] = {{"trace", KELD_XMLI_LOG_TRACE}};
constexpr NameValue kFlavors[] = {
    {"boolean", KELD_PROP_KIND_BOOL}, {"number", KELD_PROP_KIND_UL},     {"timecode", KELD_PROP_KIND_TC},
    {"duration", KELD_PROP_KIND_DURA}, {"date", KELD_PROP_KIND_CPT},     {"dateTime", KELD_PROP_KIND_CPTT},
    {"string", KELD_PROP_KIND_STRG},  {"text", KELD_PROP_KIND_TEXT},     {"visualSettings", KELD_PROP_KIND_VISE},
    {"materialOrigin", KELD_PROP_KIND_MORI},
};

constexpr size_t kTextMax = 255;
constexpr uint32_t kDaysMax = 65535;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool digits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        const unsigned char x = uint8_t(a[i]), y = uint8_t(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return true;
}

bool endsNoCase(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && equalNoCase(s.substr(s.size() - end.size()), end);
}

// The fault: -13 with the text cut to 255 characters.
int32_t fail(KELD_XMLI_FAULT *fault, const std::string &text)
{
    if (fault) {
        fault->code = KELD_XMLI_E_VALUE;
        snprintf(fault->text, sizeof fault->text, "%s", text.c_str());
    }
    return 0;
}

std::string elementOr(const char *element) { return element ? element : ""; }

template <size_t N>
int32_t readName(const NameValue (&table)[N], const char *text, uint32_t *out, const char *element,
                 const char *suffix, size_t keep, KELD_XMLI_FAULT *fault)
{
    const std::string_view s = trim(text ? text : "");
    for (const NameValue &n : table)
        if (equalNoCase(s, n.name)) {
            *out = n.value;
            return 1;
        }
    return fail(fault, elementOr(element) + suffix + std::string(s.substr(0, keep)));
}

template <size_t N>
void writeName(const NameValue (&table)[N], uint32_t value, const char *none, uint8_t *text)
{
    const char *name = none;
    for (const NameValue &n : table)
        if (n.value == value) name = n.name;
    uint8_t p[256];
    STR_C2P(name, p);
    STR_ADD_MAX(text, p, 255);
}

// "HH:MM:SS:FF" or "HHMMSSFF" exactly.
bool timeForm(std::string_view s, SMPTERec *t)
{
    auto two = [](std::string_view d) { return uint8_t((d[0] - '0') * 10 + (d[1] - '0')); };
    if (s.size() == 8 && digits(s)) {
        *t = {two(s.substr(0)), two(s.substr(2)), two(s.substr(4)), two(s.substr(6))};
        return true;
    }
    if (s.size() == 11 && s[2] == ':' && s[5] == ':' && s[8] == ':' && digits(s.substr(0, 2)) &&
        digits(s.substr(3, 2)) && digits(s.substr(6, 2)) && digits(s.substr(9, 2))) {
        *t = {two(s.substr(0)), two(s.substr(3)), two(s.substr(6)), two(s.substr(9))};
        return true;
    }
    return false;
}

int32_t badTime(const char *element, const char *reason, KELD_XMLI_FAULT *fault)
{
    return fail(fault, element ? elementOr(element) + " element has invalid time. " + reason : std::string(reason));
}

int32_t badTimeForm(const char *element, std::string_view shown, KELD_XMLI_FAULT *fault)
{
    std::string text = element ? elementOr(element) + " element has invalid time format" : "No or invalid time format";
    if (!shown.empty()) text += ": " + std::string(shown);
    return fail(fault, text);
}

} // namespace

/* ---- names ------------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_THING_TYPE(const char *text, uint32_t *type, const char *element,
                                                       KELD_XMLI_FAULT *fault)
{
    return readName(kThings, text, type, element, " element contains unknown type: ", 200, fault);
}

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BIN_TYPE(const char *text, uint32_t *type, const char *element,
                                                     KELD_XMLI_FAULT *fault)
{
    return readName(kBins, text, type, element, " element has unknown bin type: ", 99, fault);
}

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_MARKER_TYPE(const char *text, uint32_t *type, const char *element,
                                                        KELD_XMLI_FAULT *fault)
{
    return readName(kMarkers, text, type, element, " element contains unknown marker type: ", 200, fault);
}

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_LOG_LEVEL_FLAG(const char *text, uint32_t *flags, const char *element,
                                                           KELD_XMLI_FAULT *fault)
{
    uint32_t flag = 0;
    if (!readName(kLogLevels, text, &flag, element, " element contains unknown log level: ", 200, fault)) return 0;
    *flags |= flag;
    return 1;
}

void _KELD_XMLI_TOOLS_THING_TYPE_TO_STRING(uint32_t type, uint8_t *text) { writeName(kThings, type, "unknown", text); }
void _KELD_XMLI_TOOLS_FLAVOR_TO_STRING(uint32_t flavor, uint8_t *text) { writeName(kFlavors, flavor, "unknown", text); }
void _KELD_XMLI_TOOLS_BIN_TYPE_TO_STRING(uint32_t type, uint8_t *text) { writeName(kBins, type, "", text); }
void _KELD_XMLI_TOOLS_MARKER_TYPE_TO_STRING(uint32_t type, uint8_t *text) { writeName(kMarkers, type, "", text); }

/* ---- ids --------------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_HEX(const char *text, uint32_t *value, const char *element,
                                                KELD_XMLI_FAULT *fault)
{
    const std::string_view all = text ? text : "";
    const std::string_view s = trim(all.substr(0, 15));
    bool ok = s.size() == 8;
    uint32_t v = 0;
    for (size_t i = 0; ok && i < s.size(); i++) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        ok = d >= 0;
        v = v << 4 | uint32_t(d);
    }
    if (!ok) return fail(fault, elementOr(element) + " element contains invalid data (not an 8 digit hexadecimal value)");
    *value = v;
    return 1;
}

void _KELD_XMLI_TOOLS_HEX_TO_STRING(uint32_t value, uint8_t *text)
{
    char c[9];
    snprintf(c, sizeof c, "%08x", value);
    uint8_t p[16];
    STR_C2P(c, p);
    STR_ADD_MAX(text, p, 255);
}

/* ---- times ------------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_CHECK_TIME_CODE(const SMPTERec *t, const char **reason)
{
    const char *why = nullptr;
    if (t->hours > 23) why = "Value for hours invalid";
    else if (t->minutes > 59) why = "Value for minutes invalid";
    else if (t->seconds > 59) why = "Value for seconds invalid";
    else if (!(double(t->frames) < double(gSMTPE[SMPTE_GET_FORMAT()].perSecond))) why = "Value for frames invalid";
    if (reason) *reason = why;
    return why == nullptr;
}

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_SMPTE(const char *text, SMPTERec *time, const char *element,
                                                  KELD_XMLI_FAULT *fault)
{
    const std::string_view all = std::string_view(text ? text : "").substr(0, kTextMax);
    const std::string_view s = trim(all);
    SMPTERec t{};
    if (!timeForm(s, &t)) return badTimeForm(element, all, fault);
    const char *reason = nullptr;
    if (!_KELD_XMLI_TOOLS_CHECK_TIME_CODE(&t, &reason)) return badTime(element, reason, fault);
    *time = t;
    return 1;
}

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_CPT_OR_CPD(const char *text, CPT *stamp, CPD *duration,
                                                       const char *element, KELD_XMLI_FAULT *fault)
{
    const std::string_view s = trim(std::string_view(text ? text : "").substr(0, kTextMax));
    SMPTERec t{};
    size_t formLength = 0;
    for (size_t n : {size_t(8), size_t(11)})
        if (s.size() >= n && timeForm(s.substr(s.size() - n), &t)) {
            formLength = n;
            break;
        }
    if (!formLength) return badTimeForm(element, s.substr(s.size() > 11 ? s.size() - 11 : 0), fault);
    const std::string_view lead = trim(s.substr(0, s.size() - formLength));
    const char *reason = nullptr;
    if (stamp) {
        DT_DATE date{};
        uint8_t p[256];
        STR_C2P(std::string(lead).c_str(), p);
        if (lead.empty() || !DT_STRING_TO_DATE(p, &date)) {
            std::string why = element ? elementOr(element) + " element has invalid date format" : "Cannot convert date";
            if (!lead.empty()) why += ": " + std::string(lead);
            return fail(fault, why);
        }
        if (!_KELD_XMLI_TOOLS_CHECK_TIME_CODE(&t, &reason)) return badTime(element, reason, fault);
        *stamp = {};
        CPT_SET_TC(stamp, t);
        stamp->day = date.gdn;
        return 1;
    }
    std::string_view days = lead;
    if (!days.empty() && days.back() == ',') days.remove_suffix(1);
    if (endsNoCase(days, "days")) days.remove_suffix(4);
    else if (endsNoCase(days, "day")) days.remove_suffix(3);
    days = trim(days);
    uint32_t count = 0;
    if (!days.empty()) {
        if (!digits(days)) {
            const std::string rest(days);
            return fail(fault, element ? elementOr(element) + " element has invalid day format: " + rest
                                       : "Invalid day format: " + rest);
        }
        const std::string_view significant = days.substr(std::min(days.find_first_not_of('0'), days.size()));
        if (significant.size() > 5 || (count = uint32_t(std::stoul(std::string(days)))) > kDaysMax) {
            const std::string number(days);
            return fail(fault, element ? elementOr(element) + " element has invalid day format. Number of days too high: " +
                                             number
                                       : "Number of days too high: " + number);
        }
    }
    if (!_KELD_XMLI_TOOLS_CHECK_TIME_CODE(&t, &reason)) return badTime(element, reason, fault);
    if (duration) {
        *duration = {};
        CPD_SET_TC(duration, t);
        duration->days = uint16_t(count);
    }
    return 1;
}

/* ---- paths ------------------------------------------------------------------------------- */

int32_t _KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_PATH_STRING(const char *text, uint8_t *path, const char *element,
                                                        KELD_XMLI_FAULT *fault)
{
    constexpr std::string_view kPrefix = "/Volumes/";
    const std::string_view s = text ? text : "";
    if (s.size() < kPrefix.size()) return fail(fault, "Not enough data in " + elementOr(element) + " element content");
    if (!equalNoCase(s.substr(0, kPrefix.size()), kPrefix))
        return fail(fault, elementOr(element) + " element content does not start with: /Volumes/");
    std::string colon;
    std::string_view rest = s.substr(kPrefix.size());
    // Every component a name of its own: the folder stays inside the volumes root.
    bool ok = !rest.empty();
    while (ok && !rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        ok = !part.empty() && part != "." && part != ".." && part.find(':') == std::string_view::npos;
        colon += std::string(part) + ':';
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (!ok || colon.size() > kTextMax)
        return fail(fault, elementOr(element) + " element content is not a folder inside /Volumes/: " +
                               std::string(s.substr(0, 200)));
    STR_C2P(colon.c_str(), path);
    return 1;
}
