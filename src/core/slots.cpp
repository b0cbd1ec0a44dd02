/*
 * slots.cpp -- CPS time slots: tests, comparison, expansion and text.
 */
#include "core/slots.h"

#include <cstring>
#include <string>

#include "core/calendar.h"
#include "core/datetext.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"

namespace {
// One all-ones word is enough to make a range empty. A zeroed range is not empty: it starts and
// ends at 00:00:00:00.
bool emptyRange(const CPS_RANGE &r)
{
    return SMPTE_TO_WORD(&r.start) == SMPTE_NO_TIME || SMPTE_TO_WORD(&r.end) == SMPTE_NO_TIME;
}

// -1 before the start, 1 after the end, else 0 with the holding range's
// number (0 for none).
int32_t locate(const CPT *t, const CPS *s, int32_t *range)
{
    *range = 0;
    if (CPT_COMPARE(t, &s->start, nullptr) < 0) return -1;
    if (CPT_COMPARE(t, &s->end, nullptr) > 0) return 1;
    // Weekday numbers run from 1 for Sunday, while the table index runs from 0. The exceptions are
    // not consulted here; only the expansion applies them.
    const int32_t w = DT_DOW(t->day) - 1;
    const SMPTERec tc = CPT_TC(t);
    const uint32_t f = SMPTE_TIME2FRAMES(&tc);
    for (int32_t k = 0; k < 24; k++) {
        const CPS_RANGE &r = s->days[w][k];
        if (emptyRange(r)) continue;
        // Both ends are inclusive. A range whose end is earlier than its start can never match.
        // The first match wins, so range 2 of Monday gives 1 + 1 * 24 + 2 = 27.
        if (SMPTE_TIME2FRAMES(&r.start) <= f && f <= SMPTE_TIME2FRAMES(&r.end)) {
            *range = 1 + w * 24 + k;
            return 0;
        }
    }
    return 0;
}

// Whether the exceptions leave out day `gdn`.
bool leftOut(uint32_t exceptions, int32_t gdn)
{
    DT_DATE d{};
    d.gdn = gdn;
    DT_GDN_TO_DATE(&d);
    const bool moon = (exceptions & CPS_EXC_FULL_MOON) && DT_ISFULLMOON(&d);
    // Indexed by the kind of celebration day. Kinds 0 and 3 have no exception bit, so they never
    // leave a day out.
    static const uint32_t kBit[7] = {0, CPS_EXC_GOOD_FRIDAY, CPS_EXC_EASTER, 0, CPS_EXC_WHITSUN, CPS_EXC_CHRISTMAS,
                                     CPS_EXC_NEW_YEAR};
    const int32_t kind = DT_ISCELEBRATIONDAY(&d);
    return moon || (kind > 0 && (exceptions & kBit[kind]));
}
}  // namespace

void CPS_INIT(CPS *s)
{
    std::memset(s, 0, sizeof *s);
    s->start.day = CPT_DAY_NO_START;
    s->end.day = CPT_DAY_OPEN_END;
    // The last frame of the day depends on the time-code format in force during this call. At 25
    // frames per second it is 2160000 - 1 = 2159999, which becomes 23:59:59:24.
    const uint32_t last = uint32_t(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perDay) - 1;
    for (auto &day : s->days) {
        day[0] = CPS_RANGE{SMPTERec{0, 0, 0, 0}, SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(last))};
        // The unused ranges must be set to all ones, because the zeros left by the memset would
        // count as real ranges at midnight.
        for (int k = 1; k < 24; k++) day[k] = CPS_RANGE{SMPTE_FROM_WORD(SMPTE_NO_TIME), SMPTE_FROM_WORD(SMPTE_NO_TIME)};
    }
}

int32_t CPS_COMPARE(const CPS *a, const CPS *b)
{
    const bool sameStart = CPT_COMPARE(&a->start, &b->start, nullptr) == 0;
    const bool sameEnd = CPT_COMPARE(&a->end, &b->end, nullptr) == 0;
    if (!(sameStart && sameEnd)) {
        if (CPT_COMPARE(&a->start, &b->start, nullptr) < 0) return -1;
        if (CPT_COMPARE(&a->start, &b->end, nullptr) > 0) return 1;
    }
    return MEM_COMPARE(a->days, b->days, sizeof a->days);
}

int32_t CPS_CPT_IN_SLOT(const CPT *t, const CPS *s)
{
    int32_t range;
    return locate(t, s, &range) == 0 ? range : 0;
}

int32_t CPS_CPT_FITS(const CPT *t, const CPS *s)
{
    int32_t range;
    const int32_t where = locate(t, s, &range);
    // Range numbers start at 1, so 0 from locate can only mean that the time is within the bounds
    // but in no range, which is answered with 2.
    return where != 0 ? where : range ? 0 : 2;
}

int32_t CPS_TO_ITEM_LIST(const CPS *s, CPS_ITEM **list, uint32_t *count, uint32_t flags)
{
    if (!count) {
        CP_CORE_ERRORC("No count output", -50, "CPS_TO_ITEM_LIST");
        return 0;
    }
    *count = 0;
    // The caller's old pointer is overwritten, not released, so an array from an earlier call must
    // be disposed of first.
    if (list) *list = nullptr;
    const bool countOnly = flags & CPS_LIST_F_COUNT_ONLY, clip = flags & CPS_LIST_F_CLIP;
    if (!s || (!list && !countOnly)) {
        CP_CORE_ERRORC("No slot or no list", -50, "CPS_TO_ITEM_LIST");
        return 0;
    }
    // A slot without a start or with an open end would walk billions of days.
    if (s->start.day == CPT_DAY_NO_START || s->end.day == CPT_DAY_OPEN_END) {
        CP_CORE_ERRORC("Slot without start or with open end", -50, "CPS_TO_ITEM_LIST");
        return 0;
    }
    if (CPT_COMPARE(&s->start, &s->end, nullptr) >= 0) {
        CP_CORE_ERRORC("Slot start not before its end", -50, "CPS_TO_ITEM_LIST");
        return 0;
    }
    const SMPTERec ts = CPT_TC(&s->start), te = CPT_TC(&s->end);
    const uint32_t fs = SMPTE_TIME2FRAMES(&ts), fe = SMPTE_TIME2FRAMES(&te);
    // The walk begins one day early because a range that runs past midnight on that day can reach
    // into the slot.
    const int64_t first = int64_t(s->start.day) - 1, last = s->end.day;
    uint32_t n = 0;
    for (int64_t d = first; d <= last; d++) {
        const int32_t w = DT_DOW(int32_t(d)) - 1;
        for (const CPS_RANGE &r : s->days[w]) {
            if (emptyRange(r)) continue;
            uint32_t a = SMPTE_TIME2FRAMES(&r.start), b = SMPTE_TIME2FRAMES(&r.end);
            // Taken before any clipping changes a or b, since the later tests need the range's own
            // shape. Equal times count as past midnight: 08:00 to 08:00 lasts until 08:00 the next
            // day.
            const bool past = b <= a;
            int32_t day = int32_t(d);
            if (d == first) {  // the day before the start: only its overnight part
                // With clipping, a slot starting Tuesday 01:00 and a Monday range 22:00 to 02:00
                // give an item on Tuesday from 01:00 to 02:00.
                if (!(past && b > fs)) continue;
                if (clip) a = fs;
                day = s->start.day;
            }
            if (d == s->start.day && a < fs) {
                // A range that ended by the slot's start is dropped, but an overnight one stays
                // because its small end time belongs to the next day.
                if (b <= fs && !past) continue;
                if (clip) a = fs;
            }
            // An overnight range from the day before the last ends on the last day, so its end is
            // cut there.
            if (d == last - 1 && past && b > fe && clip) b = fe;
            if (d == last) {
                if (a >= fe) continue;
                // An overnight end is numerically small yet lies beyond the slot. With a slot end
                // of 23:00, the range 22:00 to 02:00 must be cut to 23:00 although 02:00 is less.
                if (clip && (b > fe || past)) b = fe;
            }
            // An overnight item is judged by the day it is filed under, not by the day it ends on.
            if (s->exceptions && leftOut(s->exceptions, day)) continue;
            if (!countOnly) {
                if (!MEM_DB_ADD_AT_END(list, sizeof(CPS_ITEM), MEM_F_ALLOC | MEM_F_CLEAR)) {
                    // The count is still 0 here, as it is stored only after the whole walk
                    // succeeds.
                    MEM_DISPOSE_PTR(list);
                    CP_CORE_ERRORC("No memory for slot items", -108, "CPS_TO_ITEM_LIST");
                    return 0;
                }
                // Looked up again for each item, after the growth step, because growing may move
                // the array.
                CPS_ITEM &it = (*list)[n];
                it.start = CPT{0, 0, 0, 0, day};
                CPT_SET_TC(&it.start, SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(a)));
                it.end = CPT{0, 0, 0, 0, b <= a ? day + 1 : day};
                CPT_SET_TC(&it.end, SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(b)));
                // Called for its third argument, which receives the duration; the order itself is
                // ignored.
                CPT_COMPARE(&it.end, &it.start, &it.duration);
            }
            n++;
        }
    }
    *count = n;
    return 1;
}

void CPS_TO_STRING(const CPS *s, uint8_t *text)
{
    if (!s || !text) return;
    text[0] = 0;
    std::string out;
    auto stamp = [&out](const CPT *t) {
        uint8_t b[256];
        CPT_TO_STRING(t, 0, 1, 1, 0, b);
        out.append(reinterpret_cast<const char *>(b + 1), b[0]);
    };
    const bool unbounded = s->start.day == CPT_DAY_NO_START && s->end.day == CPT_DAY_OPEN_END;
    if (!unbounded) {
        stamp(&s->start);
        // An end day of 0 gives a text with the start alone, without arrow or weekdays.
        if (s->end.day != 0) {
            out += " -> ";
            stamp(&s->end);
        }
    }
    if (s->end.day != 0) {
        for (int32_t w = 0; w < 7; w++) {
            bool any = false;
            for (const CPS_RANGE &r : s->days[w]) any |= SMPTE_TO_WORD(&r.start) != SMPTE_NO_TIME;
            if (!any) continue;
            uint8_t name[256];
            DT_GETDAYNAME(w + 1, name, 1);
            out += " [" + STR_TEXT(name) + "]";
        }
    }
    // A length byte counts to 255 at most, so the caller's buffer needs 256 bytes.
    STR_C2P_MAX(out.c_str(), text, 255);
}

// Works in place. The other functions here read host order, so a slot swapped for storage must be
// swapped back before they use it.
void CPS_SWIXEL(CPS *s)
{
    CPT_SWIXEL(&s->start);
    CPT_SWIXEL(&s->end);
    s->exceptions = __builtin_bswap32(s->exceptions);
}
