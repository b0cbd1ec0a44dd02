/*
 * smpte.cpp -- SMPTE time code conversions.
 *
 * Three kinds of counting:
 *  - whole frames (formats 0, 1, 2, 4, 6, 7): exact integers over the
 *    table's rates, so both directions invert each other for every count of
 *    a day and no frame is lost however large the count;
 *  - drop frame (format 3): labels 0 and 1 are skipped at the start of every
 *    minute except minutes 0, 10, 20, 30, 40, 50; 17982 frames make ten
 *    minutes, 107892 an hour;
 *  - real rate (formats 5, 8): double precision over the binary32 rates of
 *    the table (59.94 is 59.939998626708984 there), truncating each step.
 */
#include "core/smpte.h"

#include <cmath>
#include <cstdio>

#include "core/message.h"

// Rates are the nearest binary32 values to the decimals written here.
const SMPTE_FORMAT gSMTPE[SMPTE_FORMAT_COUNT] = {
    {41, 24.0f, 1440.0f, 86400.0f, 2073600.0f},
    {40, 25.0f, 1500.0f, 90000.0f, 2160000.0f},
    {33, 30.0f, 1800.0f, 108000.0f, 2592000.0f},
    {33, 30.0f, 1800.0f, 108000.0f, 2589408.0f},
    {10, 100.0f, 6000.0f, 360000.0f, 8640000.0f},
    {16, 59.94f, 3596.4f, 215784.0f, 5178816.0f},
    {16, 60.0f, 3600.0f, 216000.0f, 5184000.0f},
    {20, 50.0f, 3000.0f, 180000.0f, 4320000.0f},
    {33, 29.97003f, 1798.2018f, 107892.11f, 2589410.5f},
};

static uint16_t gTFORMAT = SMPTE_F_25;

namespace {
enum Counting : uint8_t { kWhole, kDrop, kReal };
constexpr Counting kCounting[SMPTE_FORMAT_COUNT] = {kWhole, kWhole, kWhole, kDrop, kWhole,
                                                    kReal,  kWhole, kWhole, kReal};
// Whole-frame rates as integers (frames per second of the whole formats).
constexpr uint32_t kFps[SMPTE_FORMAT_COUNT] = {24, 25, 30, 30, 100, 60, 60, 50, 30};

constexpr uint32_t kDropTenMinutes = 17982;  // frames in ten drop-frame minutes
constexpr uint32_t kDropMinute = 1798;       // frames in a minute with two labels dropped
}  // namespace

// False, with a message, for a format number past the table.
static bool knownFormat(uint16_t format)
{
    if (format < SMPTE_FORMAT_COUNT) return true;
    char info[32];
    snprintf(info, sizeof info, "format %u", unsigned(format));
    CP_CORE_ERRORC("Unknown time-code format", -50, info);
    return false;
}

const SMPTE_FORMAT *SMPTE_GETIT(void) { return gSMTPE; }

uint16_t SMPTE_GET_FORMAT(void) { return __atomic_load_n(&gTFORMAT, __ATOMIC_RELAXED); }

int32_t SMPTE_SET_FORMAT(uint16_t format)
{
    if (!knownFormat(format)) return 0;
    __atomic_store_n(&gTFORMAT, format, __ATOMIC_RELAXED);
    return 1;
}

/* ---- time code -> frames ---------------------------------------------- */

static uint32_t time2Frames(const SMPTERec *t, uint16_t f)
{
    const uint32_t h = t->hours, m = t->minutes, s = t->seconds, fr = t->frames;
    switch (kCounting[f]) {
    case kDrop:
        // Labels minus the two dropped per minute outside the tenth minutes.
        return h * 108000 + m * 1800 + s * 30 + fr - 2 * (54 * h + m - m / 10);
    case kWhole: {
        const uint32_t fps = kFps[f];
        return h * fps * 3600 + m * fps * 60 + s * fps + fr;
    }
    case kReal:
        break;
    }
    const SMPTE_FORMAT &r = gSMTPE[f];
    double v = double(m) * double(r.perMinute);
    v = std::fma(double(h), double(r.perHour), v);
    v = std::fma(double(s), double(r.perSecond), v);
    v += double(fr);
    return uint32_t(uint64_t(v));
}

uint32_t SMPTE_TIME2FRAMES(const SMPTERec *t) { return time2Frames(t, SMPTE_GET_FORMAT()); }

uint32_t SMPTE_TIME2FRAMES_WF(const SMPTERec *t, uint16_t format)
{
    if (!knownFormat(format)) return 0;
    return time2Frames(t, format);
}

/* ---- frames -> time code ---------------------------------------------- */

static uint32_t word(uint32_t h, uint32_t m, uint32_t s, uint32_t fr)
{
    return ((h % 24) << 24) | ((m & 0xFF) << 16) | ((s & 0xFF) << 8) | (fr & 0xFF);
}

static uint32_t frames2Time(uint32_t count, uint16_t f)
{
    switch (kCounting[f]) {
    case kDrop: {
        const uint32_t d = count / kDropTenMinutes, m = count % kDropTenMinutes;
        uint64_t label = uint64_t(count) + 18 * uint64_t(d);
        if (m > 1) label += 2 * ((m - 2) / kDropMinute);
        return word(uint32_t(label / 108000 % 24), uint32_t(label / 1800 % 60), uint32_t(label / 30 % 60),
                    uint32_t(label % 30));
    }
    case kWhole: {
        const uint32_t fps = kFps[f], fph = fps * 3600, fpm = fps * 60;
        const uint32_t h = count / fph, r1 = count % fph;
        return word(h, r1 / fpm, r1 % fpm / fps, r1 % fps);
    }
    case kReal:
        break;
    }
    const SMPTE_FORMAT &r = gSMTPE[f];
    // Each step: the whole quotient, then the remainder by one fused step.
    auto step = [](double &rest, float per) {
        const double q = std::trunc(rest / double(per));
        rest = std::fma(-double(per), q, rest);
        if (rest < 0) rest = 0;
        return uint32_t(uint64_t(q));
    };
    double rest = double(count);
    const uint32_t h = step(rest, r.perHour);
    const uint32_t m = step(rest, r.perMinute);
    const uint32_t s = step(rest, r.perSecond);
    return word(h, m, s, uint32_t(rest));
}

uint32_t SMPTE_FRAMES2TIME(uint32_t count) { return frames2Time(count, SMPTE_GET_FORMAT()); }

/* ---- arithmetic -------------------------------------------------------- */

int32_t SMPTE_TIMEADD(SMPTERec *t, int32_t n)
{
    const uint16_t f = SMPTE_GET_FORMAT();
    // Frames in a day, whole (2589410 for the 29.97 real rate).
    const uint32_t perDay = uint32_t(gSMTPE[f].perDay);
    const uint32_t cur = time2Frames(t, f) % perDay;
    const int64_t wide = n;
    const uint32_t add = wide >= 0 ? uint32_t(wide % perDay) : perDay - uint32_t((-wide) % perDay);
    *t = SMPTE_FROM_WORD(frames2Time(uint32_t((uint64_t(add) + cur) % perDay), f));
    return 0;
}

int32_t SMPTE_TIME_VALIDATE(SMPTERec *t)
{
    if (SMPTE_GET_FORMAT() == SMPTE_F_2997_DROP && t->seconds == 0 && t->minutes % 10 != 0 && t->frames < 2)
        t->frames = 2;
    return 1;
}

/* ---- texts -------------------------------------------------------------- */

int32_t SMPTE_STRING2TIME(SMPTERec *t, const uint8_t *text)
{
    const uint8_t len = text ? text[0] : 0;
    const bool separated = len >= 3 && text[3] == ':';
    const uint8_t need = separated ? 11 : 8;
    // 1-based positions of the first digit of each field.
    static const uint8_t kSep[4] = {1, 4, 7, 10}, kBare[4] = {1, 3, 5, 7};
    const uint8_t *pos = separated ? kSep : kBare;
    uint8_t v[4];
    bool ok = len >= need;
    for (int i = 0; ok && i < 4; i++) {
        const uint8_t a = text[pos[i]], b = text[pos[i] + 1];
        ok = a >= '0' && a <= '9' && b >= '0' && b <= '9';
        v[i] = uint8_t((a - '0') * 10 + (b - '0'));
    }
    if (!ok) {
        char info[64];
        snprintf(info, sizeof info, "%.*s", text ? int(len > 40 ? 40 : len) : 0, text ? (const char *)text + 1 : "");
        CP_CORE_ERRORC("Not a time code", -50, info);
        return 0;
    }
    *t = SMPTERec{v[0], v[1], v[2], v[3]};
    return 1;
}

void SMPTE_TIME2STRING(const SMPTERec *t, uint8_t *text, int32_t separators)
{
    uint8_t *p = text + 1;
    const bool none = SMPTE_TO_WORD(t) == SMPTE_NO_TIME;
    const uint8_t fields[4] = {t->hours, t->minutes, t->seconds, t->frames};
    for (int i = 0; i < 4; i++) {
        if (i && separators) *p++ = ':';
        if (none) {
            *p++ = '-';
            *p++ = '-';
            continue;
        }
        // Fields above 99 print all their digits, as a decimal would.
        char num[4];
        const int n = snprintf(num, sizeof num, "%02u", unsigned(fields[i]));
        for (int k = 0; k < n; k++) *p++ = uint8_t(num[k]);
    }
    text[0] = uint8_t(p - text - 1);
}

int32_t SMPTE_CONVERT_TIMEBASE(const SMPTERec *src, SMPTERec *dst, uint32_t from, uint32_t to)
{
    const uint32_t cur = uint32_t(gSMTPE[SMPTE_GET_FORMAT()].perSecond);
    if (!from) from = cur;
    if (!to) to = cur;
    if (from == to) {
        *dst = *src;
        return 1;
    }
    const SMPTERec s = *src;
    const float scale = float(to) / float(from);
    *dst = SMPTERec{s.hours, s.minutes, s.seconds, uint8_t(uint64_t(float(s.frames) * scale))};
    return 1;
}
