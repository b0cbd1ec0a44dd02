/*
 * fieldvalue.cpp -- the typed text field's values (see fieldvalue.h).
 *
 * Divisions, in order: helpers; key filters; value to text; text to
 * value; setters; stepping; time-code digits; context menus.
 */
#include "controls/fieldvalue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/stddlg.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/numbers.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/templates.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "gui/element.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/texted.h"
#include "gui/wind.h"

/* ---------------------------------------------------------------- helpers */

static const uint8_t kNoTime[] = {11, '-', '-', ':', '-', '-', ':', '-', '-', ':', '-', '-'};
static const uint8_t kNoTimeHMS[] = {8, '-', '-', ':', '-', '-', ':', '-', '-'};


static bool isDigit(uint16_t k) { return k >= '0' && k <= '9'; }

static uint32_t textLength(const N_TN *tn) { return tn->editor ? CP_TEXTED_COUNT_TEXT(tn->editor) : 0; }

static bool hasSelection(const N_TN *tn)
{
    uint32_t s = 0, e = 0;
    return tn->editor && CP_TEXTED_GET_SELECTION(tn->editor, &s, &e) && s != e;
}

static bool startsWithMinus(const N_TN *tn)
{
    if (!textLength(tn)) return false;
    uint8_t c = 0;
    CP_TEXTED_GET_TEXT(tn->editor, &c, 1, 0);
    return c == '-';
}

static void currentText(const N_TN *tn, uint8_t *out)
{
    out[0] = 0;
    if (!tn->editor) return;
    const uint32_t n = std::min<uint32_t>(textLength(tn), 255);
    CP_TEXTED_GET_TEXT(tn->editor, out + 1, n, 0);
    out[0] = uint8_t(n);
}

static void append(uint8_t *s, const uint8_t *tail)
{
    const uint32_t n = std::min<uint32_t>(tail[0], 255u - s[0]);
    std::memcpy(s + 1 + s[0], tail + 1, n);
    s[0] = uint8_t(s[0] + n);
}

static void appendChar(uint8_t *s, uint8_t c)
{
    if (s[0] < 255) s[++s[0]] = c;
}

static int32_t truncI32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

static uint16_t framesPerSecondFormat(void) { return SMPTE_GET_FORMAT(); }

/* ---------------------------------------------------------------- key filters */

uint32_t N_TN_ASCII_FILTER(uint16_t *key, N_TN *tn)
{
    if (!key || !tn) return 1;
    if (*key == 6) {
        uint32_t s = 0, e = 0;
        const bool sel = tn->editor && CP_TEXTED_GET_SELECTION(tn->editor, &s, &e) && s != e;
        if (sel) {
            *key = 8;
        } else if (tn->editor && s < textLength(tn)) {
            CP_TEXTED_SET_SELECTION(tn->editor, s, s + 1);
            *key = 8;
        } else {
            *key = 0;
            return 0;
        }
    }
    if (*key > 65520) return 1;
    const double m = tn->maximum;
    const uint32_t limit = m <= 0 ? 0 : m >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(m);
    if (textLength(tn) >= limit && !hasSelection(tn)) return *key == 8 || *key == 28 || *key == 29 ? 0 : 1;
    return 0;
}

static uint32_t numberFilter(uint16_t *key, N_TN *tn, bool decimal)
{
    if (!key || !tn) return 1;
    const uint16_t k = *key;
    if (isDigit(k) || k == 8 || k == 28 || k == 29) return 0;
    if (decimal && (k == '.' || k == ',')) return 0;
    if (k == '-') return startsWithMinus(tn) ? 1 : 0;
    return 1;
}

uint32_t N_TN_NUM_FILTER(uint16_t *key, N_TN *tn) { return numberFilter(key, tn, false); }

uint32_t N_TN_FLOAT_FILTER(uint16_t *key, N_TN *tn) { return numberFilter(key, tn, true); }

uint32_t N_TN_SMPTE_FILTER(uint16_t *key, N_TN *tn)
{
    if (!key || !tn) return 1;
    if (isDigit(*key) || *key == 8) return 0;
    if (*key == '-') N_TN_SETVALSMPTE(tn, SMPTE_NO_TIME);
    return 1;
}

uint32_t N_TN_HEX_FILTER(uint16_t *key, N_TN *tn)
{
    if (!key || !tn) return 1;
    if (*key >= 'a' && *key <= 'f') *key = uint16_t(*key - 'a' + 'A');
    const uint16_t k = *key;
    return isDigit(k) || (k >= 'A' && k <= 'F') || k == 8 || k == 28 || k == 29 ? 0 : 1;
}

uint32_t N_TN_DATE_FILTER(uint16_t *key, N_TN *tn)
{
    if (!key || !tn) return 1;
    const uint16_t k = *key;
    return isDigit(k) || k == DT_GETDATESEP() || k == 8 || k == 28 || k == 29 ? 0 : 1;
}

uint32_t N_TN_PW_FILTER(uint16_t *key, N_TN *tn)
{
    if (!key || !tn) return 1;
    // The arrow keys move nothing in a row of bullets: they are no
    // characters of the password.
    if (*key >= 28 && *key <= 31) return 1;
    if (hasSelection(tn) || *key == 8) {
        tn->password[0] = 0;
        if (tn->editor) CP_TEXTED_SET_TEXT_NO_DRAW(tn->editor, nullptr, 0);
        if (*key == 8) return 0;
    }
    if (*key <= 15) return 0;
    if (tn->password[0] >= 32) return 1;
    tn->password[++tn->password[0]] = uint8_t(*key);
    *key = N_TN_PASSWORD_BULLET;
    return 0;
}

N_TN_KEYFILTER _N_TN_FILTER_OF(uint16_t kind)
{
    switch (kind) {
    case N_TN_K_INT: return N_TN_NUM_FILTER;
    case N_TN_K_FLOAT: return N_TN_FLOAT_FILTER;
    case N_TN_K_SMPTE: case N_TN_K_SMPTE_HMS: return N_TN_SMPTE_FILTER;
    case N_TN_K_HEX: return N_TN_HEX_FILTER;
    case N_TN_K_DATE: return N_TN_DATE_FILTER;
    case N_TN_K_PASSWORD: return N_TN_PW_FILTER;
    default: return N_TN_ASCII_FILTER;
    }
}

/* ---------------------------------------------------------------- value to text */

static void withUnit(const N_TN *tn, uint8_t *s)
{
    if (!tn->unit[0]) return;
    appendChar(s, ' ');
    append(s, tn->unit);
}

void _N_TN_VALTOTEXT(N_TN *tn)
{
    if (!tn) return;
    uint8_t s[256] = {0};
    switch (tn->kind) {
    case N_TN_K_INT:
        NUM_TO_STRING(truncI32(tn->value), s);
        withUnit(tn, s);
        break;
    case N_TN_K_FLOAT:
        FLOAT_TO_PSTRING(tn->value, s);
        withUnit(tn, s);
        break;
    case N_TN_K_SMPTE:
    case N_TN_K_SMPTE_HMS: {
        const SMPTERec tc = SMPTE_FROM_WORD(tn->timeCode);
        SMPTE_TIME2STRING(&tc, s, 1);
        if (tn->kind == N_TN_K_SMPTE_HMS) s[0] = uint8_t(s[0] > 3 ? s[0] - 3 : 0);
        break;
    }
    case N_TN_K_HEX:
        if (tn->maximum == 255.0) HEX_BYTE2STRING(tn->hexValue & 0xFF, s);
        else if (tn->maximum == 65535.0) HEX_WORD2STRING_UPPER(tn->hexValue & 0xFFFF, s);
        else HEX_LONG2STRING_UPPER(tn->hexValue, s);
        break;
    case N_TN_K_DATE:
        if (tn->day) {
            DT_DATE d{};
            d.gdn = tn->day;
            DT_GDN_TO_DATE(&d);
            DT_DATE_TO_STRING(&d, 0, s);
            uint8_t name[64];
            DT_GETDAYNAME(DT_DOW(tn->day), name, 1);
            appendChar(s, ' ');
            append(s, name);
        }
        break;
    default: return;
    }
    N_TN_SETTEXT(tn, s);
}

/* ---------------------------------------------------------------- text to value */

// Hours, minutes and seconds forced into range in place (1-based text).
static void repairHMS(uint8_t *c)
{
    if (c[1] < '0' || c[1] > '2') c[1] = '2';
    if (c[2] < '0') c[2] = '3';
    else if (c[2] >= '4' && c[1] == '2') c[2] = '3';
    for (int tens : {4, 7})
        if (c[tens] < '0' || c[tens] > '5') c[tens] = '5';
    for (int units : {5, 8})
        if (c[units] < '0' || c[units] > '9') c[units] = '9';
    c[3] = ':';
    c[6] = ':';
}

static void repairFrames(uint8_t *c)
{
    if (c[10] < '0' || c[10] > '2') c[10] = '2';
    c[9] = ':';
    uint8_t &u = c[11];
    switch (framesPerSecondFormat()) {
    case SMPTE_F_24:
        if (u < '0' || (u >= '4' && c[10] == '2')) u = '3';
        break;
    case SMPTE_F_25:
        if (u < '0' || (u >= '5' && c[10] == '2')) u = '4';
        break;
    case SMPTE_F_30:
    case SMPTE_F_2997_DROP:
        if (u < '0' || u > '9') u = '9';
        break;
    default: break;
    }
}

// A text cut or padded to n characters; missing characters count as '0'.
static void padTo(uint8_t *s, uint32_t n)
{
    for (uint32_t i = s[0] + 1u; i <= n; i++) s[i] = '0';
    s[0] = uint8_t(n);
}

static uint32_t timeCodeOf(N_TN *tn, const uint8_t *text)
{
    if (tn->kind == N_TN_K_SMPTE) {
        if (STR_COMPARE_CASE(text, kNoTime) == 0) return SMPTE_NO_TIME;
        uint8_t c[256];
        STR_COPY(c, text);
        padTo(c, 11);
        repairHMS(c);
        repairFrames(c);
        SMPTERec t = SMPTE_FROM_WORD(tn->timeCode);
        if (!SMPTE_STRING2TIME(&t, c)) return tn->timeCode;
        SMPTE_TIME_VALIDATE(&t);
        return SMPTE_TO_WORD(&t);
    }
    if (STR_COMPARE_CASE(text, kNoTimeHMS) == 0) return SMPTE_NO_TIME;
    uint8_t c[256];
    STR_COPY(c, text);
    padTo(c, 8);
    repairHMS(c);
    static const uint8_t kZeroFrames[] = {3, ':', '0', '0'};
    append(c, kZeroFrames);
    SMPTERec t = SMPTE_FROM_WORD(tn->timeCode);
    if (!SMPTE_STRING2TIME(&t, c)) return tn->timeCode;
    return SMPTE_TO_WORD(&t);
}

static bool isLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// Matches a template against a copy of the text (the matcher tidies it).
static bool matches(const char *format, const uint8_t *text)
{
    uint8_t f[64], t[256];
    STR_C2P(format, f);
    STR_COPY(t, text);
    return STR_HAS_VALID_FORMAT(f, t, 1) != 0;
}

// The typed date with '-' read as the date separator; 0 when it does not
// parse.
static int32_t parseDate(const uint8_t *text, int32_t *day)
{
    uint8_t s[256];
    STR_COPY(s, text);
    const uint8_t sep = DT_GETDATESEP();
    while (s[0] && s[s[0]] == ' ') s[0]--;
    for (uint32_t i = 1; i <= s[0]; i++)
        if (s[i] == '-') s[i] = sep;
    DT_DATE d{};
    if (!DT_STRING_TO_DATE(s, &d)) return 0;
    *day = d.gdn;
    return 1;
}

static int32_t dateOf(const uint8_t *typed, int32_t *day)
{
    uint8_t s[256];
    STR_COPY(s, typed);
    const uint32_t n = s[0];
    if (n >= 3 && isLetter(s[n]) && isLetter(s[n - 1]) && isLetter(s[n - 2])) s[0] = uint8_t(n - 3);
    else if (n >= 3 && s[n - 2] == ' ' && isLetter(s[n - 1]) && isLetter(s[n])) s[0] = uint8_t(n - 2);
    while (s[0] && s[s[0]] == ' ') s[0]--;
    const uint8_t order = DT_GET_SHORTDATE_FORMAT();
    static const char *const kFull[6] = {
        "%v#1-12%s%v#1-31%s%n#4-4", "%v#1-31%s%v#1-12%s%n#4-4", "%n#4-4%s%v#1-12%s%v#1-31",
        "%v#1-12%s%n#4-4%s%v#1-31", "%v#1-31%s%n#4-4%s%v#1-12", "%n#4-4%s%v#1-31%s%v#1-12",
    };
    if (order > 5) return 0;
    if (matches(kFull[order], s) && parseDate(s, day)) return 1;
    if (order > 1) return 0;
    const char *shortYear = order == 0 ? "%v#1-12%s%v#1-31%s%n#2-2" : "%v#1-31%s%v#1-12%s%n#2-2";
    const char *noYear = order == 0 ? "%v#1-12%s%v#1-31%s" : "%v#1-31%s%v#1-12%s";
    uint8_t year[8];
    NUM_TO_STRING(DT_GETCURRENTYEAR(), year);
    if (matches(shortYear, s)) {
        // No century window: the current century's year.
        uint8_t w[256];
        STR_COPY(w, s);
        w[0] = uint8_t(w[0] - 2);
        appendChar(w, year[1]);
        appendChar(w, year[2]);
        appendChar(w, s[s[0] - 1]);
        appendChar(w, s[s[0]]);
        return parseDate(w, day);
    }
    uint8_t w[256];
    STR_COPY(w, s);
    const uint8_t last = w[0] ? w[w[0]] : 0;
    if (last != '-' && last != DT_GETDATESEP()) appendChar(w, DT_GETDATESEP());
    if (!matches(noYear, w)) return 0;
    append(w, year);
    return parseDate(w, day);
}

void _N_TN_TEXTTOVAL(N_TN *tn)
{
    if (!tn || tn->kind < N_TN_K_INT || tn->kind > N_TN_K_DATE) return;
    uint8_t s[256];
    currentText(tn, s);
    const double oldValue = tn->value;
    const uint32_t oldTime = tn->timeCode, oldHex = tn->hexValue;
    const int32_t oldDay = tn->day;
    if ((tn->kind == N_TN_K_INT || tn->kind == N_TN_K_FLOAT) && tn->unit[0] && s[0] >= tn->unit[0]) {
        uint8_t tail[16];
        tail[0] = tn->unit[0];
        std::memcpy(tail + 1, s + 1 + s[0] - tn->unit[0], tn->unit[0]);
        if (STR_COMPARE(tail, tn->unit) == 0) {
            s[0] = uint8_t(s[0] - tn->unit[0]);
            if (s[0] && s[s[0]] == ' ') s[0]--;
        }
    }
    switch (tn->kind) {
    case N_TN_K_INT: N_TN_SETVAL(tn, s[0] ? STRING_TO_NUM(s, nullptr) : 0); break;
    case N_TN_K_FLOAT: N_TN_SETVAL(tn, s[0] ? PSTRING_TO_FLOAT(s) : 0.0); break;
    case N_TN_K_SMPTE:
    case N_TN_K_SMPTE_HMS: N_TN_SETVALSMPTE(tn, timeCodeOf(tn, s)); break;
    case N_TN_K_HEX: N_TN_SETVALHEX(tn, HEX_STRING2LONG(s)); break;
    case N_TN_K_DATE: {
        if (!s[0]) {
            tn->day = 0;
            return;
        }
        int32_t day = tn->day;
        if (!dateOf(s, &day)) {
            SYS_BEEP(1);
            day = tn->day;
        }
        if (double(day) < tn->minimum || double(day) > tn->maximum) {
            N_TN_SETTEXT(tn, GETRESSTR(DT_STR_LIST, 72));
            return;
        }
        N_TN_SETVALGDN(tn, day);
        break;
    }
    default: break;
    }
    if (tn->value != oldValue || tn->timeCode != oldTime || tn->hexValue != oldHex || tn->day != oldDay)
        _N_TN_VALCHANGED(tn, 1);
}

/* ---------------------------------------------------------------- setters */

void N_TN_SETVAL(N_TN *tn, double value)
{
    if (!tn) return;
    if (value > tn->maximum) value = tn->maximum;
    if (value < tn->minimum) value = tn->minimum;
    tn->value = value;
    double current = value;
    if (tn->kind == N_TN_K_DATE) current = tn->day;
    else if (tn->kind == N_TN_K_HEX) current = tn->hexValue;
    const bool marked = tn->kind == N_TN_K_INT || tn->kind == N_TN_K_FLOAT || tn->kind == N_TN_K_DATE ||
                        tn->kind == N_TN_K_HEX;
    tn->state &= uint16_t(~(N_TN_S_ATMAX | N_TN_S_ATMIN));
    if (marked && current == tn->maximum) tn->state |= N_TN_S_ATMAX;
    if (marked && current == tn->minimum) tn->state |= N_TN_S_ATMIN;
    _N_TN_VALTOTEXT(tn);
}

void N_TN_SETVALHEX(N_TN *tn, uint32_t value)
{
    if (!tn || tn->hexValue == value) return;
    tn->hexValue = value;
    tn->value = value;
    _N_TN_VALTOTEXT(tn);
}

void N_TN_SETVALSMPTE(N_TN *tn, uint32_t timeCode)
{
    if (!tn || tn->timeCode == timeCode) return;
    tn->timeCode = timeCode;
    _N_TN_VALTOTEXT(tn);
}

void N_TN_SETVALGDN(N_TN *tn, int32_t day)
{
    if (!tn) return;
    tn->day = day;
    _N_TN_VALTOTEXT(tn);
}

void N_TN_SETVALDATEMAC(N_TN *tn, uint32_t seconds)
{
    if (!tn) return;
    CPT t{};
    APPLE2CPT(seconds, &t);
    N_TN_SETVALGDN(tn, t.day);
}

uint32_t N_TN_GETVALDATEMAC(N_TN *tn) { return tn ? DT_GDN_TO_MAC(tn->day) : 0; }

void N_TN_SETMIN(N_TN *tn, double minimum)
{
    if (!tn || tn->minimum == minimum) return;
    tn->minimum = minimum;
    _N_TN_DRAW(tn);
}

void N_TN_SETMAX(N_TN *tn, double maximum)
{
    if (!tn || tn->maximum == maximum) return;
    tn->maximum = maximum;
    _N_TN_DRAW(tn);
}

/* ---------------------------------------------------------------- stepping */

// One calendar month or year from the day, as a number of days.
static double calendarStep(int32_t day, double step, bool up)
{
    DT_DATE d{};
    d.gdn = day;
    DT_GDN_TO_DATE(&d);
    if (step == 2.0) {
        DT_DATE t = d;
        t.month = int16_t(d.month + (up ? 1 : -1));
        if (t.month > 12) t.month = 1, t.year++;
        if (t.month < 1) t.month = 12, t.year--;
        t.day = std::min<int16_t>(d.day, DT_MONTHLEN(t.month, t.year));
        DT_DATE_TO_GDN(&t);
        return std::fabs(double(t.gdn) - double(day));
    }
    // A year: 366 days when the move crosses a 29 February.
    const bool leap = DT_IS_LEAP_YEAR(d.year), early = d.month <= 2;
    const bool feb29 = d.month == 2 && d.day == 29;
    bool crosses;
    if (up) crosses = (early && leap && !feb29) || (!early && DT_IS_LEAP_YEAR(d.year + 1));
    else crosses = (!early && leap) || (early && DT_IS_LEAP_YEAR(d.year - 1)) || feb29;
    return crosses ? 366.0 : 365.0;
}

// value +/- step, stopped at the limit; the new value.
static double limited(double value, double step, double minimum, double maximum, bool up)
{
    if (up) {
        const double v = value + step;
        if (v > maximum) return value < maximum ? maximum : value;
        return v;
    }
    const double v = value - step;
    if (v < minimum) return value > minimum ? minimum : value;
    return v;
}

static void popupStep(N_TN *tn, bool up)
{
    CPELEMENT *e = tn->element;
    const auto *menu = static_cast<const CPMENU *>(e ? e->popupMenu : nullptr);
    const int32_t count = CP_MENU_COUNT_ITEMS(menu);
    if (!menu || e->value > count) return;
    const int32_t item = up ? std::min(e->value + 1, count) : std::max(e->value - 1, 1);
    e->value = item;
    uint8_t text[256];
    CP_MENU_GET_ITEM_TEXT(menu, item, text);
    N_TN_SETTEXT(tn, text);
}

static int32_t step(N_TN *tn, bool up)
{
    if (!tn) return 0;
    int32_t answer = 1;
    switch (tn->kind) {
    case N_TN_K_TEXT: return 0;
    case N_TN_K_POPUP: popupStep(tn, up); break;
    case N_TN_K_INT:
    case N_TN_K_FLOAT:
        N_TN_SETVAL(tn, limited(tn->value, tn->step, tn->minimum, tn->maximum, up));
        answer = tn->value != (up ? tn->maximum : tn->minimum);
        break;
    case N_TN_K_SMPTE: _N_TN_DIGIT_STEP(tn, up); break;
    case N_TN_K_HEX: {
        const double v = limited(double(tn->hexValue), tn->step, tn->minimum, tn->maximum, up);
        N_TN_SETVALHEX(tn, v <= 0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v));
        answer = double(tn->hexValue) != (up ? tn->maximum : tn->minimum);
        break;
    }
    case N_TN_K_SMPTE_HMS: {
        SMPTERec t = SMPTE_FROM_WORD(tn->timeCode == SMPTE_NO_TIME ? 0 : tn->timeCode);
        SMPTE_TIMEADD(&t, up ? 25 : -25);
        N_TN_SETVALSMPTE(tn, SMPTE_TO_WORD(&t));
        break;
    }
    case N_TN_K_DATE: {
        const double saved = tn->step;
        if (saved == 2.0 || saved == 365.0) tn->step = calendarStep(tn->day, saved, up);
        const double v = limited(double(tn->day), tn->step, tn->minimum, tn->maximum, up);
        tn->step = saved;
        N_TN_SETVALGDN(tn, truncI32(v));
        answer = double(tn->day) != (up ? tn->maximum : tn->minimum);
        break;
    }
    default: return 1;
    }
    _N_TN_VALCHANGED(tn, 1);
    return answer;
}

int32_t N_TN_INCREMENT(N_TN *tn) { return step(tn, true); }
int32_t N_TN_DECREMENT(N_TN *tn) { return step(tn, false); }

/* ---------------------------------------------------------------- time-code digits */

static const uint8_t kDigitAt[8] = {0, 1, 3, 4, 6, 7, 9, 10};

static int32_t lastDigit(const N_TN *tn) { return tn->kind == N_TN_K_SMPTE ? 7 : 5; }

uint16_t _N_TN_SLOT(const N_TN *tn) { return uint16_t((tn->state & N_TN_S_SLOT) >> 8); }

void _N_TN_SET_SLOT(N_TN *tn, uint16_t slot)
{
    tn->state = uint16_t((tn->state & ~N_TN_S_SLOT) | ((slot & 0xF) << 8));
}

void _N_TN_SELECT_SLOT(N_TN *tn)
{
    const uint16_t slot = _N_TN_SLOT(tn);
    if (!tn->editor || slot > 7) return;
    CP_TEXTED_SET_SELECTION(tn->editor, kDigitAt[slot], kDigitAt[slot] + 1u);
}

int32_t _N_TN_DIGIT_AT(const N_TN *tn, CP_POINT pt)
{
    for (int32_t i = 0; i <= lastDigit(tn); i++) {
        if (DRW_POINT_IN_RECT(tn->digits[i], pt)) return i;
    }
    return -1;
}

void _N_TN_SELECT_DIGIT_AT(N_TN *tn, CP_POINT pt, int32_t keepSlot)
{
    int32_t d = _N_TN_DIGIT_AT(tn, pt);
    if (d < 0) d = keepSlot ? _N_TN_SLOT(tn) : lastDigit(tn);
    _N_TN_SET_SLOT(tn, uint16_t(d));
    _N_TN_SELECT_SLOT(tn);
}

void _N_TN_DIGIT_STEP(N_TN *tn, int32_t up)
{
    const double f = gSMTPE[std::min<uint16_t>(SMPTE_GET_FORMAT(), SMPTE_FORMAT_COUNT - 1)].perSecond;
    static const double kSlotSeconds[6] = {36000, 3600, 600, 60, 10, 1};
    const uint16_t slot = _N_TN_SLOT(tn);
    const uint32_t stepFrames = slot < 6 ? uint32_t(f * kSlotSeconds[slot]) : slot == 6 ? 10u : 1u;
    // No time steps as 00:00:00:00.
    const SMPTERec t = SMPTE_FROM_WORD(tn->timeCode == SMPTE_NO_TIME ? 0 : tn->timeCode);
    uint32_t count = SMPTE_TIME2FRAMES(&t);
    const uint32_t dayFrames = uint32_t(f * 86400.0);
    if (!up) {
        if (stepFrames <= count) count -= stepFrames;
    } else if (dayFrames > stepFrames && count <= dayFrames - 1 - stepFrames) {
        count += stepFrames;
    }
    N_TN_SETVALSMPTE(tn, SMPTE_FRAMES2TIME(count));
    _N_TN_VALCHANGED(tn, 1);
}

uint32_t _N_TN_DIGIT_KEY(N_TN *tn, uint16_t *key)
{
    uint16_t k = *key;
    if (k == 8 || k == 6) k = 28;
    const bool shift = TEST_KEYMODIFIER(3) != 0;
    int32_t slot = _N_TN_SLOT(tn);
    const int32_t last = lastDigit(tn);
    if (k == 29 || (k == 9 && !shift)) {
        if (slot >= last) slot = k == 9 ? last + 1 : 0;
        else slot++;
    } else if (k == 28 || k == 9) {
        if (slot == 0) slot = k == 9 ? 8 : 0;
        else slot = std::min(slot, last + 1) - 1;
    } else if (k == 30 || k == 31) {
        _N_TN_DIGIT_STEP(tn, k == 30);
    }
    _N_TN_SET_SLOT(tn, uint16_t(slot));
    _N_TN_SELECT_SLOT(tn);
    if (slot <= last) {
        *key = 0;
        return 0;
    }
    *key = k;
    return 1;
}

void _N_TN_DIGIT_TYPED(N_TN *tn)
{
    if (!tn->drawProc) _N_TN_TEXTTOVAL(tn);
    const int32_t slot = _N_TN_SLOT(tn) + 1;
    _N_TN_SET_SLOT(tn, uint16_t(slot));
    if (slot <= lastDigit(tn)) {
        _N_TN_SELECT_SLOT(tn);
        return;
    }
    if (!(tn->state & N_TN_S_INPLACE)) _CP_CORE_DISPATCH_KEY_HIT(9);
}

/* ---------------------------------------------------------------- context menus */

static bool inTabOrder(const N_TN *tn)
{
    return tn->element && (tn->element->flags & CP_ELEMENT_F_TABLIST);
}

// Monday of the ISO week of a day.
static int32_t weekStart(int32_t day) { return day - (DT_DOW(day) + 5) % 7; }

static int32_t monthEdge(int32_t day, bool end)
{
    DT_DATE d{};
    d.gdn = day;
    DT_GDN_TO_DATE(&d);
    d.day = end ? DT_MONTHLEN(d.month, d.year) : 1;
    DT_DATE_TO_GDN(&d);
    return d.gdn;
}

int32_t _N_TN_DATE_ITEM_DAY(const N_TN *tn, int16_t item)
{
    CPT now{};
    CPT_GET(&now);
    const int32_t t = now.day, f = tn->day;
    switch (item) {
    case 4: return t - 1;
    case 5: return t;
    case 6: return t + 1;
    case 8: return weekStart(t);
    case 9: return weekStart(t) + 6;
    case 10: return monthEdge(t, false);
    case 11: return monthEdge(t, true);
    case 13: return weekStart(f);
    case 14: return weekStart(f) + 6;
    case 15: return monthEdge(f, false);
    case 16: return monthEdge(f, true);
    default: return 0;
    }
}

uint32_t _N_TN_CTXM_SETUP(N_TN *tn, void *menuRecord)
{
    auto *menu = static_cast<CPMENU *>(menuRecord);
    if (!tn || !menu) return 0;
    if (tn->kind == N_TN_K_SMPTE) {
        if (!inTabOrder(tn)) {
            for (int32_t i = 1; i <= 4; i++) CP_MENU_SET_ITEM_ENABLE(menu, i, 0);
            return 0;
        }
        for (int32_t i : {1, 2, 4}) CP_MENU_SET_ITEM_ENABLE(menu, i, 1);
        return 1;
    }
    if (!inTabOrder(tn)) {
        for (int32_t i = 1; i <= 18; i++) CP_MENU_SET_ITEM_ENABLE(menu, i, 0);
        return 0;
    }
    CP_MENU_SET_ITEM_ENABLE(menu, 1, 1);
    CP_MENU_SET_ITEM_ENABLE(menu, 2, 1);
    const double lo = std::trunc(tn->minimum), hi = std::trunc(tn->maximum);
    for (int16_t i : {4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16}) {
        const double d = _N_TN_DATE_ITEM_DAY(tn, i);
        CP_MENU_SET_ITEM_ENABLE(menu, i, d >= lo && d <= hi);
    }
    if (tn->options & N_TN_O_NOARROWS) {
        CP_MENU_SET_ITEM_ENABLE(menu, 18, 0);
    } else {
        CP_MENU_SET_ITEM_ENABLE(menu, 18, 1);
        CPMENU *sub = menu->items && menu->itemCount >= 18 ? menu->items[17].submenu : nullptr;
        static const double kSteps[4] = {1.0, 7.0, 2.0, 365.0};
        for (uint32_t i = 0; sub && i < 4; i++) CP_MENU_SET_ITEM_CHECK(sub, i + 1, tn->step == kSteps[i]);
    }
    return 1;
}

static void editCommand(N_TN *tn, int16_t command)
{
    if (!tn->editor) return;
    if (tn->editor->active) CP_WIND_HANDLE_EDIT_MENU(uint32_t(command));
    else CP_TEXTED_EDIT(tn->editor, command);
}

uint32_t _N_TN_CTXM_CHOICE(N_TN *tn, int16_t item, int16_t menuID)
{
    if (!tn || item <= 0) return 0;
    if (tn->kind == N_TN_K_SMPTE) {
        if (item == 1 || item == 2) {
            editCommand(tn, item == 1 ? CP_TEXTED_CMD_COPY : CP_TEXTED_CMD_PASTE);
            _N_TN_SELECT_SLOT(tn);
        } else if (item == 4) {
            N_TN_SETVALSMPTE(tn, 0);
        }
        _N_TN_VALCHANGED(tn, 1);
        return 1;
    }
    if (menuID == 208) {
        static const double kSteps[4] = {1.0, 7.0, 2.0, 365.0};
        if (item <= 4) tn->step = kSteps[item - 1];
    } else if (item == 1 || item == 2) {
        editCommand(tn, item == 1 ? CP_TEXTED_CMD_COPY : CP_TEXTED_CMD_PASTE);
    } else if (item >= 4 && item <= 16) {
        if (const int32_t day = _N_TN_DATE_ITEM_DAY(tn, item)) N_TN_SETVALGDN(tn, day);
    } else if (item == 19) {
        CPT pair{};
        CPT_SET_TC(&pair, SMPTE_FROM_WORD(0));
        pair.day = tn->day;
        uint8_t title[16];
        STR_C2P("Pick Date", title);
        if (CP_STDDLG_ASK_CAL(&pair, 0, title)) N_TN_SETVALGDN(tn, pair.day);
    }
    _N_TN_VALCHANGED(tn, 1);
    return 1;
}
