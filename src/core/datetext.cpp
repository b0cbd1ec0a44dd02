/*
 * datetext.cpp -- dates, time stamps and durations as text; typed dates
 * and mail-style dates read back.
 *
 * Texts are built in a std::string and stored with STR_C2P, which keeps
 * the first 255 characters.
 *
 * Reading outside text: number fields are digits only, and month, day,
 * hour, minute and second are range-checked before anything is stored, so
 * a month of 13 never indexes a table.
 */
#include "core/datetext.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/async.h"
#include "core/message.h"
#include "core/strings.h"

namespace {
// Returns a copy of the text, so several words from the list can be joined in one expression.
std::string res(int16_t index)
{
    return STR_TEXT(GETRESSTR(DT_STR_LIST, index));
}

// The target needs room for 256 bytes: the length byte and up to 255 characters.
void store(const std::string &s, uint8_t *out) { STR_C2P(s.c_str(), out); }

// Width is a minimum, filled with leading zeros: 5 gives "5" with width 0, "05" with width 2 and
// "0005" with width 4. A longer number is never cut.
std::string num(int64_t v, int width = 0)
{
    char b[24];
    snprintf(b, sizeof b, "%0*lld", width, static_cast<long long>(v));
    return b;
}

// The offset is in seconds, positive east of GMT; zone() splits it into hours and minutes.
int32_t gmtOffset(void)
{
    int32_t off = 0;
    CPT_GET_WORLDWIDE_LOCATION(nullptr, nullptr, nullptr, &off);
    return off;
}

// " +HHMM" east of GMT, " -HHMM" otherwise.
std::string zone(int32_t off)
{
    const int32_t a = off < 0 ? -off : off;
    // For 19800 this gives 5 hours and 1800 / 60 = 30 minutes, so " +0530". An offset of 0 takes
    // the minus sign and reads " -0000".
    return std::string(off > 0 ? " +" : " -") + num(a / 3600, 2) + num(a % 3600 / 60, 2);
}

// Uses only year, month and day, so the weekday need not be filled in. The year has at least four
// digits. An order value without a case of its own is written day, month, year.
std::string shortDate(const DT_DATE *d)
{
    const std::string m = num(d->month, gDT_INTL.monthLeadingZero ? 2 : 0);
    const std::string day = num(d->day, gDT_INTL.dayLeadingZero ? 2 : 0);
    const std::string y = num(d->year, 4);
    const std::string sep(1, char(gDT_INTL.separator));
    switch (gDT_INTL.order) {
    case DT_ORDER_MDY: return m + sep + day + sep + y;
    case DT_ORDER_YMD: return y + sep + m + sep + day;
    case DT_ORDER_MYD: return m + sep + y + sep + day;
    case DT_ORDER_DYM: return day + sep + y + sep + m;
    case DT_ORDER_YDM: return y + sep + day + sep + m;
    default: return day + sep + m + sep + y;
    }
}

// "Sun, Feb 29, 2004", "Sun, 29 Feb 2004" or "Sun, 2004 Feb 29" by the
// local order; long names for the long form.
std::string wordDate(const DT_DATE *d, bool longNames)
{
    uint8_t dn[256], mn[256];
    // The last argument asks for the short name, hence the negation. Both dow and month must be
    // filled in before this call.
    DT_GETDAYNAME(d->dow, dn, !longNames);
    DT_GETMONTHNAME(d->month, mn, !longNames);
    const std::string day = num(d->day), y = num(d->year, 4), m = STR_TEXT(mn);
    std::string s = STR_TEXT(dn) + ", ";
    switch (gDT_INTL.order) {
    case DT_ORDER_DMY:
    case DT_ORDER_DYM: return s + day + " " + m + " " + y;
    case DT_ORDER_YMD:
    case DT_ORDER_YDM: return s + y + " " + m + " " + day;
    default: return s + m + " " + day + ", " + y;
    }
}

void reject(const char *what, const char *text)
{
    CP_CORE_MESSAGEC(what, 0, text, "DT", 0, 1);
}

// A run of 1..9 digits as a number; -1 otherwise.
int64_t digits(const std::string &s)
{
    // Nine digits at most keep every result within 32 bits, so the later casts to int32_t lose
    // nothing. An empty field also gives -1, which callers treat as a missing number.
    if (s.empty() || s.size() > 9) return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool dayExists(int64_t y, int64_t m, int64_t d)
{
    // The order of the tests matters: DT_MONTHLEN is reached only with a month of 1 to 12 and a
    // year that fits the int16_t field of DT_DATE.
    return y >= 0 && y <= 32767 && m >= 1 && m <= 12 && d >= 1 && d <= DT_MONTHLEN(int32_t(m), int32_t(y));
}
}  // namespace

/* ---- dates ------------------------------------------------------------------ */

void DT_DATE_TO_STRING(const DT_DATE *d, int32_t style, uint8_t *text)
{
    std::string s;
    switch (style) {
    case 4:
        // dow counts from 1 for Sunday, so Sunday picks string 22 and Saturday string 28.
        s = res(int16_t(21 + d->dow)) + ", " + num(d->day, gDT_INTL.dayLeadingZero ? 2 : 0) + " ";
        {
            uint8_t mn[256];
            DT_GETMONTHNAME(d->month, mn, 1);
            // The closing blank separates the date from the time, because CPT_TO_STRING adds no "
            // - " in style 4.
            s += STR_TEXT(mn) + " " + num(d->year) + " ";
        }
        break;
    case 1: s = wordDate(d, false); break;
    case 2: s = wordDate(d, true); break;
    default: s = shortDate(d); break;
    }
    store(s, text);
}

int32_t DT_STRING_TO_DATE(const uint8_t *text, DT_DATE *d)
{
    const std::string s = STR_TEXT(text);
    const char sep = char(gDT_INTL.separator);
    const size_t first = s.find(sep, s.size() < 2 ? 0 : 1);
    // Without the npos test, first + 1 would wrap to 0 and the search would start again at the
    // front. Passing npos on lets the single test below catch both a missing first and a missing
    // second separator.
    const size_t second = first == std::string::npos ? first : s.find(sep, first + 1);
    if (second == std::string::npos) {
        reject("Not a date", s.c_str());
        return 0;
    }
    // The third piece runs to the end of the text, so a further separator or trailing blank lands
    // in it and makes digits() return -1.
    const int64_t a = digits(s.substr(0, first)), b = digits(s.substr(first + 1, second - first - 1)),
                  c = digits(s.substr(second + 1));
    int64_t y, m, day;
    switch (gDT_INTL.order) {
    case DT_ORDER_MDY: m = a, day = b, y = c; break;
    case DT_ORDER_YMD: y = a, m = b, day = c; break;
    case DT_ORDER_MYD: m = a, y = b, day = c; break;
    case DT_ORDER_DYM: day = a, y = b, m = c; break;
    case DT_ORDER_YDM: y = a, day = b, m = c; break;
    default: day = a, m = b, y = c; break;
    }
    // The year is taken as typed: "04" means the year 4, with no century added. The date is
    // written only after this test, which keeps it untouched on failure.
    if (a < 0 || b < 0 || c < 0 || !dayExists(y, m, day)) {
        reject("Not a date", s.c_str());
        return 0;
    }
    d->year = int16_t(y);
    d->month = int16_t(m);
    d->day = int16_t(day);
    // Needs year, month and day in place, as it works out the day number from them.
    DT_DATE_TO_GDN(d);
    return 1;
}

void DT_GET_DATE_FORMAT_STR(uint8_t *text)
{
    // Indexed by the local order value, so the rows must stay in step with the DT_ORDER_ numbers.
    // Each letter selects one placeholder: d is string 69, m is 70 and y is 71.
    static const char *const kOrders[6] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
    // Clearing the length byte first leaves an empty text when the order has no row in the table.
    text[0] = 0;
    if (gDT_INTL.order > 5) return;
    std::string s;
    for (const char *p = kOrders[gDT_INTL.order]; *p; p++) {
        if (!s.empty()) s += char(gDT_INTL.separator);
        s += res(*p == 'd' ? 69 : *p == 'm' ? 70 : 71);
    }
    store(s, text);
}

/* ---- time stamps ------------------------------------------------------------ */

void CPT_TO_STRING(const CPT *t, int32_t style, int32_t withDate, int32_t withTime, int32_t withSeconds,
                   uint8_t *text)
{
    if (!text) return;
    CPT now;
    // Without a stamp the clock stands in only when a date is wanted; otherwise the caller's text
    // is left as it was.
    if (!t) {
        if (!withDate) return;
        CP_ASYNC_CLOCK_TIME(&now);
        t = &now;
    }
    DT_DATE date{};
    // The day number is the only input; DT_GDN_TO_DATE derives the weekday and the calendar fields
    // used below from it.
    date.gdn = t->day;
    DT_GDN_TO_DATE(&date);
    const int32_t off = gmtOffset();
    std::string s;
    // Mail style ignores withDate, withTime and withSeconds. The list words bring their own comma
    // and blanks, giving for example "Sun, 29 Feb 2004 13:05:09 +0100".
    if (style == 3) {
        s = res(int16_t(1 + date.dow)) + num(date.day, 2) + " " + res(int16_t(8 + date.month)) + num(date.year) + " " +
            num(t->hours, 2) + ":" + num(t->minutes, 2) + ":" + num(t->seconds, 2) + zone(off);
        store(s, text);
        return;
    }
    if (withDate) {
        uint8_t ds[256];
        DT_DATE_TO_STRING(&date, style, ds);
        s = STR_TEXT(ds);
    }
    if (withTime) {
        if (withDate && style != 4) s += " - ";
        const SMPTERec tc = CPT_TC(t);
        uint8_t ts[16];
        SMPTE_TIME2STRING(&tc, ts, 1);
        std::string time = STR_TEXT(ts);
        // Cuts from the end of a time such as 13:05:09:12: six characters leave 13:05, three leave
        // 13:05:09. Missing seconds take precedence over style 4; the other styles keep the frames
        // when seconds are wanted.
        if (!withSeconds)
            time.resize(time.size() > 6 ? time.size() - 6 : 0);
        else if (style == 4)
            time.resize(time.size() > 3 ? time.size() - 3 : 0);
        s += time;
        if (style == 2 && off != 0) s += zone(off) + res(21);
        if (style == 4) s += res(21);
    }
    store(s, text);
}

/*
 * Pattern runs (one character repeated):
 *   H hours 0-23, h hours 1-12, M minutes, S seconds, F frames,
 *   d day (ddd, dddd: short, long day name), m month (mmm, mmmm: names),
 *   y year (y, yy: modulo 100; yyy, yyyy: four digits), w ISO week,
 *   A / a: "A"/"P" or "a"/"p", AA or longer adds "M" / "m".
 * Numbers: a run of 1 without leading zero, 2 with two digits, 3-4 with
 * four, longer runs nothing. Tab, blank, ( ) / : - are copied; other
 * characters give nothing. "..." quotes, \x escapes one character.
 */
void CPT_TO_FORMAT_STRING(const CPT *t, const uint8_t *pattern, uint8_t *text)
{
    CPT now;
    if (!t) {
        CPT_GET(&now);
        t = &now;
    }
    CPT_INFO info;
    CPT_TO_CPT_INFO(t, &info);
    // All four bytes must be 0xFF for the stamp to count as having no time of day. Number fields
    // of the time then show dashes while the date fields still print.
    const bool noTime = t->hours == 0xFF && t->minutes == 0xFF && t->seconds == 0xFF && t->frames == 0xFF;
    const std::string p = STR_TEXT(pattern);
    std::string s;
    // Turns the run length into a width: 1 has no padding, 2 gives two digits, 3 and 4 both give
    // four. With no time of day the same widths are filled with dashes, so "HH:MM" becomes
    // "--:--".
    auto number = [&s](int64_t v, size_t run, bool timeField, bool none) {
        if (run > 4) return;
        const int width = run == 1 ? 0 : run == 2 ? 2 : 4;
        if (timeField && none) s += std::string(run == 1 ? 1 : run == 2 ? 2 : 4, '-');
        else s += num(v, width);
    };
    bool quoted = false;
    // Stops once 255 characters are gathered, since store() keeps no more. The last step may
    // overshoot and is cut there.
    for (size_t i = 0; i < p.size() && s.size() < 255;) {
        const char c = p[i];
        // Tested before everything else, so a quote always ends a quoted part and a backslash
        // inside quotes is an ordinary character. A quote left open copies the rest of the pattern
        // as it stands.
        if (c == '"') {
            quoted = !quoted;
            i++;
            continue;
        }
        if (quoted) {
            s += c;
            i++;
            continue;
        }
        // Outside quotes, \" yields a quote character and \H the letter H. A backslash at the very
        // end adds nothing.
        if (c == '\\') {
            if (i + 1 < p.size()) s += p[i + 1];
            i += 2;
            continue;
        }
        // Equal neighbours form one field, so "HHMM" is two runs of 2. To place two fields of the
        // same letter side by side, something must stand between them.
        size_t run = 1;
        while (i + run < p.size() && p[i + run] == c) run++;
        i += run;
        uint8_t name[256];
        switch (c) {
        case 'H': number(info.hours, run, true, noTime); break;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        case 'h': number(info.hours % 12 ? info.hours % 12 : 12, run, true, noTime); break;
        case 'M': number(info.minutes, run, true, noTime); break;
        case 'S': number(info.seconds, run, true, noTime); break;
        case 'F': number(info.frames, run, true, noTime); break;
        case 'd':
            if (run <= 2) number(info.day, run, false, false);
            else if (run <= 4) DT_GETDAYNAME(info.dow, name, run == 3), s += STR_TEXT(name);
            break;
        case 'm':
            if (run <= 2) number(info.month, run, false, false);
            else if (run <= 4) DT_GETMONTHNAME(info.month, name, run == 3), s += STR_TEXT(name);
            break;
        // For 2004, "y" gives 4, "yy" gives 04, and "yyy" and "yyyy" give 2004.
        case 'y': number(run <= 2 ? info.year % 100 : info.year, run, false, false); break;
        case 'w': number(info.week, run, false, false); break;
        case 'A':
        case 'a': {
            const bool upper = c == 'A';
            s += info.hours < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
            if (run > 1) s += upper ? 'M' : 'm';
            break;
        }
        case '\t':
        case ' ':
        case '(':
        case ')':
        case '/':
        case ':':
        case '-': s += std::string(run, c); break;
        default: break;
        }
    }
    store(s, text);
}

void CPD_TO_STRING(const CPD *d, uint8_t *text)
{
    std::string s;
    const bool zeroTime = !d->hours && !d->minutes && !d->seconds && !d->frames;
    // A duration of whole days is written as days alone, while one of zero length still falls
    // through to the time text. The number and the word are joined directly, so any blank between
    // them has to come from strings 73 and 74.
    if (d->days) {
        s = num(d->days) + res(d->days == 1 ? 73 : 74);
        if (zeroTime) {
            store(s, text);
            return;
        }
        s += ", ";
    }
    const SMPTERec tc = CPD_TC(d);
    uint8_t ts[16];
    SMPTE_TIME2STRING(&tc, ts, 1);
    store(s + STR_TEXT(ts), text);
}

/* ---- mail-style dates ------------------------------------------------------- */

namespace {
// Month by the sum of the alphabet positions of its first three letters.
int32_t monthBySum(const std::string &name)
{
    if (name.size() < 3) return 0;
    int32_t sum = 0;
    for (int i = 0; i < 3; i++) {
        // Setting bit 0x20 folds capitals to small letters; whatever is then outside a to z gives
        // month 0, which dayExists() refuses.
        const char c = char(name[i] | 0x20);
        if (c < 'a' || c > 'z') return 0;
        sum += c - 'a';
    }
    // Positions count from a = 0, so "Jan" is 9 + 0 + 13 = 22, the first entry. The twelve sums
    // all differ, so one sum identifies one month, and letters after the third are ignored.
    static const int32_t kSums[12] = {22, 10, 29, 32, 36, 42, 40, 26, 37, 35, 48, 9};
    for (int32_t m = 0; m < 12; m++)
        if (kSums[m] == sum) return m + 1;
    return 0;
}

// Hours and minutes are magnitudes. West applies to numeric zones only; named ones leave it false
// although their hours lie west of GMT. With neither numeric nor named set, the time is taken as
// GMT already.
struct Zone {
    bool numeric = false, named = false, west = false;
    int32_t hours = 0, minutes = 0;
};

// Scans the text after the seconds for the last zone field.
Zone scanZone(const std::string &s, size_t pos)
{
    size_t start = std::string::npos;
    int32_t zh = 0, zm = 0, count = 0;
    bool west = false, colon = false, onlyDigits = true;
    size_t i = pos;
    while (i < s.size()) {
        const char c = s[i];
        // Skips to the sign in " GMT+0200", where the numeric field begins. Otherwise the G would
        // end the scan and the digits would never be read.
        if (s.compare(i, 5, " GMT+") == 0 || s.compare(i, 5, " GMT-") == 0) {
            i += 4;
            continue;
        }
        // Each blank or sign starts the field afresh, so in " +0200" the plus replaces the blank
        // as the start and fixes the direction.
        if (c == ' ' || c == '+' || c == '-') {
            start = i;
            west = c == '-';
            zh = zm = count = 0;
            colon = false;
            onlyDigits = true;
        } else if (c >= '0' && c <= '9' && start != std::string::npos) {
            // The first two digits are hours and the next two minutes: "+0530" gives 5 and 30.
            // Later digits are counted but not stored.
            if (count < 2) zh = zh * 10 + (c - '0');
            else if (!colon && count < 4) zm = zm * 10 + (c - '0');
            count++;
        } else if (c == ':' && start != std::string::npos) {
            colon = true;
        } else {
            onlyDigits = false;
            break;
        }
        i++;
    }
    Zone z;
    if (start == std::string::npos) return z;
    if (count >= 2 && onlyDigits) {
        z.numeric = true;
        z.west = west;
        z.hours = zh;
        z.minutes = zm;
        return z;
    }
    // Hours to add to reach GMT. The names carry a leading blank because the field starts at the
    // blank before them.
    static const struct {
        const char *name;
        int32_t hours;
    } kNames[] = {{" GMT", 0}, {" EDT", 4}, {" EST", 5}, {" CDT", 5}, {" CST", 6},
                  {" MDT", 6}, {" MST", 7}, {" PDT", 7}, {" PST", 8}};
    // This runs to the end of the text, so the length test below accepts a name only when nothing
    // follows it.
    const std::string rest = s.substr(start);
    for (const auto &n : kNames)
        if (rest.size() == 4 && strncasecmp(rest.c_str(), n.name, 4) == 0) {
            z.named = true;
            z.hours = n.hours;
        }
    return z;
}
}  // namespace

int32_t CPT_STRING_TO_CPT_RFC822(const char *text, CPT *t)
{
    const std::string s = text ? text : "";
    // The first blank, dash or slash decides the form: "Tue, 10 Jun 2003" meets a blank and is
    // named, "2003-06-10" meets a dash and is numeric.
    const size_t form = s.find_first_of(" -/");
    if (s.empty() || form == std::string::npos) {
        reject("Not a mail-style date", s.c_str());
        return 0;
    }
    std::string f[6];  // day, month, year, hours, minutes, seconds (named)
    size_t end = s.size();
    int64_t year = -1, month = 0, day = -1, hh = -1, mm = -1, ss = 0;
    if (s[form] == ' ') {
        // Named: weekday, day, month name, year, hours:minutes[:seconds].
        size_t i = form;
        // Skips blanks, then reads up to one of the given separators and leaves i on it. The
        // caller can therefore see whether a colon follows, which is how optional seconds are
        // recognised. The weekday is never read, as i starts behind it.
        auto field = [&s, &i](const char *seps) {
            while (i < s.size() && s[i] == ' ') i++;
            const size_t b = i;
            while (i < s.size() && !strchr(seps, s[i])) i++;
            return s.substr(b, i - b);
        };
        day = digits(field(" "));
        month = monthBySum(field(" "));
        year = digits(field(" "));
        hh = digits(field(": "));
        if (i < s.size() && s[i] == ':') i++;
        mm = digits(field(": "));
        if (i < s.size() && s[i] == ':') {
            i++;
            ss = digits(field(": "));
        }
        end = i;
    } else {
        // Numeric: runs of digits are year, month, day, hours, minutes, seconds.
        int64_t v[6] = {-1, 0, -1, 0, 0, 0};
        size_t i = 0;
        // Fields the text never reaches keep their presets: a missing year, month or day is
        // refused below, while a missing time means midnight. Any characters may stand between the
        // digit runs.
        for (int n = 0; n < 6 && i < s.size(); n++) {
            while (i < s.size() && (s[i] < '0' || s[i] > '9')) i++;
            const size_t b = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
            v[n] = digits(s.substr(b, i - b));
        }
        year = v[0], month = v[1], day = v[2], hh = v[3], mm = v[4], ss = v[5];
        end = i;
    }
    // A second of 60 is accepted and stored unchanged, which lets a leap second through. A missing
    // hour or minute in the named form arrives here as -1 and is refused.
    if (!dayExists(year, month, day) || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60) {
        reject("Not a mail-style date", s.c_str());
        return 0;
    }
    const Zone z = scanZone(s, end);
    // These limits are what make a single carry enough in the correction below.
    if (z.numeric && (z.hours > 23 || z.minutes > 59)) {
        reject("Bad zone in a mail-style date", s.c_str());
        return 0;
    }
    DT_DATE d{};
    d.year = int16_t(year);
    d.month = int16_t(month);
    d.day = int16_t(day);
    DT_DATE_TO_GDN(&d);
    int32_t h = int32_t(hh), m = int32_t(mm), dayNum = d.gdn;
    // East of GMT (numeric): subtract; west or a zone name: add.
    const bool add = z.named || (z.numeric && z.west);
    if (z.numeric || z.named) {
        const int32_t sign = add ? 1 : -1;
        h += sign * z.hours;
        // Traced for 10 June 01:15 +0530: hours 1 - 5 = -4 become 20 on 9 June, then minutes 15 -
        // 30 = -15 become 45 and borrow an hour, giving 9 June 19:45. After an hour wrap the
        // minute carry cannot wrap again, so the day moves by one at most.
        if (h < 0) h += 24, dayNum--;
        if (h > 23) h -= 24, dayNum++;
        m += sign * z.minutes;
        if (m < 0) {
            m += 60;
            if (--h < 0) h = 23, dayNum--;
        }
        if (m > 59) {
            m -= 60;
            if (++h > 23) h = 0, dayNum++;
        }
    }
    *t = CPT{uint8_t(h), uint8_t(m), uint8_t(ss), 0, dayNum};
    return 1;
}
