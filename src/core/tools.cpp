/*
 * tools.cpp -- BCD, byte order, fixed point, sorting and searching, bits,
 * unique ids, beeps, sounds, waits and the click and modifier tests.
 *
 * Unique ids. gUID is the next id. The preference "Last UniqueID" always
 * holds a value that no handed-out id reaches:
 *  (1) before an id at or beyond the stored mark is handed out, a new mark
 *      (the counter plus kUidReserve) is written, so a crash never lets the
 *      next start hand out an id twice;
 *  (2) a clean exit writes the exact counter, so ids stay dense across
 *      ordinary restarts;
 *  (3) the first id handed out after start-up writes the mark.
 * A write therefore happens once per kUidReserve ids, not per id. Programs
 * that share a settings folder share the counter: a reservation, under a
 * lock on the folder, starts past the mark another one stored meanwhile,
 * and an exit leaves a mark of another program above its counter. The
 * counter is loaded on first use, so an id asked for before the core
 * starts (the shell's event handlers) continues the stored series instead
 * of starting one from 0 whose mark would overwrite the stored value.
 */
#include "core/tools.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "platform/display.h"
#include "platform/ticks.h"

/* ---- BCD ------------------------------------------------------------------- */

static uint32_t bcdToDec(uint32_t bcd, int digits)
{
    uint32_t v = 0;
    for (int i = digits - 1; i >= 0; i--) v = v * 10 + ((bcd >> (4 * i)) & 0xF);
    return v;
}
static uint32_t decToBcd(uint32_t dec, int digits)
{
    uint32_t v = 0;
    for (int i = 0; i < digits; i++, dec /= 10) v |= (dec % 10) << (4 * i);
    return v;
}

uint8_t BCD2DEC_C(uint8_t bcd) { return uint8_t(bcdToDec(bcd, 2)); }
uint8_t DEC2BCD_C(uint8_t dec) { return uint8_t(decToBcd(dec, 2)); }
uint16_t BCD2DEC_S(uint16_t bcd) { return uint16_t(bcdToDec(bcd, 4)); }
uint16_t DEC2BCD_S(uint16_t dec) { return uint16_t(decToBcd(dec, 4)); }
uint32_t BCD2DEC_L(uint32_t bcd) { return bcdToDec(bcd, 8); }
uint32_t DEC2BCD_L(uint32_t dec) { return decToBcd(dec, 8); }

/* ---- byte order -------------------------------------------------------------- */

int32_t M2I_S(uint16_t v) { return int16_t(__builtin_bswap16(v)); }
uint32_t M2I_L(uint32_t v) { return __builtin_bswap32(v); }
uint64_t M2I_LL(uint64_t v) { return __builtin_bswap64(v); }

void M2I_F(float *f)
{
    if (!f) return;
    uint32_t u;
    memcpy(&u, f, 4);
    u = __builtin_bswap32(u);
    memcpy(f, &u, 4);
}

/* ---- fixed point --------------------------------------------------------------- */

double FIXED_TO_FLOAT(int32_t fixed)
{
    const uint32_t u = uint32_t(fixed);
    const float r = float(u >> 16) + float(u & 0xFFFF) / 65535.0f;
    return double(r);
}

int32_t FLOAT_TO_FIXED(double x)
{
    if (std::isnan(x)) return 0;
    if (x < 0) return int32_t(0u - uint32_t(FLOAT_TO_FIXED(-x)));
    // The integer part must fit the 16 high bits; larger values saturate.
    if (x >= 65536.0) return int32_t(0xFFFFFFFFu);
    const double whole = std::trunc(x);
    const float frac = float(x - whole) * 65535.0f;
    return int32_t((uint32_t(whole) << 16) | (uint32_t(frac) & 0xFFFF));
}

/* ---- sorting --------------------------------------------------------------------- */

namespace {
struct SortCtx {
    QSORT_COMPARE compare;
    QSORT_SWAP swap;
    void *data;
};
}  // namespace

// The recursive step: partitions lo..hi around the middle item, whose index
// follows it when it is swapped, recurses on the left part and loops on the
// right one.
static void qsortProc(const SortCtx &c, int32_t lo, int32_t hi)
{
    while (lo < hi) {
        int32_t m = lo + (hi - lo) / 2;
        int32_t i = lo, j = hi;
        do {
            while (i <= hi && i != m && c.compare(i, m, c.data) < 0) i++;
            while (j >= lo && j != m && c.compare(j, m, c.data) > 0) j--;
            if (i > j) break;
            if (i != j && c.compare(i, j, c.data) != 0) {
                c.swap(i, j, c.data);
                if (m == j) m = i;
                else if (m == i) m = j;
            }
            i++;
            j--;
        } while (i <= j);
        if (j > lo) qsortProc(c, lo, j);
        lo = i;
    }
}

void QSORT(int32_t first, int32_t count, QSORT_COMPARE compare, QSORT_SWAP swap, void *data)
{
    if (!compare || !swap || count < 2 || count - 1 <= first) return;
    qsortProc(SortCtx{compare, swap, data}, first, count - 1);
}

/* ---- searching ---------------------------------------------------------------------- */

// Bisection over count elements; the shared part of both searches.
template <class Cmp>
static int32_t bisect(int32_t *index, const uint8_t *base, uint32_t size, int32_t count, Cmp cmp)
{
    const int32_t lower = *index;
    if (lower > count) {
        *index = count;
        return 0;
    }
    if (count - 1 < lower) return 0;
    int32_t lo = lower, hi = count - 1;
    for (;;) {
        if (hi < lo) {
            *index = lo;
            return 0;
        }
        const int32_t mid = lo + (hi - lo) / 2;
        *index = mid;
        const int32_t r = cmp(base + size_t(mid) * size);
        if (r < 0) hi = mid - 1;
        else if (r > 0) lo = mid + 1;
        else break;
    }
    while (*index > 0 && cmp(base + size_t(*index - 1) * size) == 0) (*index)--;
    return 1;
}

static int32_t blockCount(const void *array, uint32_t size);

int32_t BSEARCH(const void *key, int32_t *index, const void *array, uint32_t size, BSEARCH_COMPARE compare)
{
    if (!index || !compare) return 0;
    if (!array || !size) {
        *index = 0;
        return 0;
    }
    return bisect(index, static_cast<const uint8_t *>(array), size, blockCount(array, size),
                  [&](const uint8_t *e) { return compare(key, e); });
}

int32_t BSEARCH_EXEXTENDED(const void *key, int32_t *index, const void *array, uint32_t size,
                           BSEARCH_COMPARE_EX compare, uint32_t a, uint32_t b, int32_t count)
{
    if (!index || !compare) return 0;
    if (!array || !size) {
        *index = 0;
        return 0;
    }
    if (count <= 0) count = blockCount(array, size);
    return bisect(index, static_cast<const uint8_t *>(array), size, count,
                  [&](const uint8_t *e) { return compare(key, e, a, b); });
}

/* ---- bits ------------------------------------------------------------------------------ */

uint8_t BB_GETBIT(uint32_t value, int16_t bit)
{
    if (bit < 0 || bit > 7) return 0;   // only the low 8 bits are answered
    return uint8_t(value & (1u << bit));
}

void BB_SETBIT(uint16_t *word, int16_t bit)
{
    if (!word || bit < 0 || bit > 15) return;
    *word = uint16_t(*word | (1u << bit));
}

int16_t BB_GETBITFIELDVALUE(uint32_t value, int16_t first, int16_t last)
{
    if (first < 0 || first > 15 || last < first) return 0;
    if (last > 15) last = 15;
    const uint32_t mask = ((0xFFFFu >> (15 - last)) >> first) << first;
    return int16_t((value & mask) >> first);
}

int32_t GET_COMMON_DIVISOR(int32_t a, int32_t b)
{
    uint32_t x = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
    uint32_t y = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
    while (y) {
        const uint32_t t = x % y;
        x = y;
        y = t;
    }
    return int32_t(x);
}

/* ---- unique ids -------------------------------------------------------------------------- */

uint32_t gUID;
CP_TOOLS_HANDLERS gCP_TOOLS_HANDLERS;

static constexpr uint32_t kUidReserve = 4096;
static uint32_t sUidMark;   // the value last stored; every handed-out id is below it
static const uint8_t kUidKey[] = {13, 'L', 'a', 's', 't', ' ', 'U', 'n', 'i', 'q', 'u', 'e', 'I', 'D'};

// "Last UniqueID": 4 bytes, big-endian, in the application's settings folder.
static int32_t uidRead(uint32_t *value)
{
    if (gCP_TOOLS_HANDLERS.uidRead) return gCP_TOOLS_HANDLERS.uidRead(value);
    CP_FSSPEC folder;
    if (!FT_GET_SETTINGS_FOLDER(&folder)) return 0;
    uint8_t b[4];
    if (FT_PREFS_READ(b, 4, kUidKey, nullptr, 0, nullptr, &folder) != 1) return 0;
    *value = CORE_GET_BE32(b);
    return 1;
}

static int32_t uidWrite(uint32_t value)
{
    CP_FSSPEC folder;
    uint8_t b[4];
    CORE_PUT_BE32(b, value);
    // A program given no settings folder has nowhere to keep the counter:
    // its ids start from the clock at each start.
    const bool noFolder = !gCP_TOOLS_HANDLERS.uidWrite && !FT_GET_SETTINGS_FOLDER(&folder);
    const int32_t ok = gCP_TOOLS_HANDLERS.uidWrite ? gCP_TOOLS_HANDLERS.uidWrite(value)
                                                   : !noFolder && FT_PREFS_WRITE(b, 4, kUidKey, nullptr, 0, &folder);
    if (!ok)
        CP_CORE_MESSAGEC("Can't store the unique id", -1, noFolder ? "Last UniqueID: no settings folder" : "Last UniqueID",
                         "CP", 0, 0);
    return ok;
}

static bool sUidLoaded;   // the counter came from the store in this run

// The settings folder locked against the other programs that share it (a
// lock on the folder itself, let go by uidUnlock); -1 when the counter is
// kept elsewhere or there is no folder.
static int uidLock(void)
{
    CP_FSSPEC folder;
    std::string path;
    if (gCP_TOOLS_HANDLERS.uidRead || gCP_TOOLS_HANDLERS.uidWrite || !FT_GET_SETTINGS_FOLDER(&folder) ||
        FT_SPEC_TO_PATH(&folder, path))
        return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        close(fd);
        return -1;
    }
    return fd;
}

static void uidUnlock(int fd)
{
    if (fd >= 0) close(fd);
}

// (1) for n more ids: the counter moves past a mark another program stored
// since, and the new mark is stored before the ids leave.
static void uidReserve(uint32_t n)
{
    const int lock = uidLock();
    uint32_t stored = 0;
    if (lock >= 0 && uidRead(&stored) && stored > gUID) gUID = stored;
    sUidMark = gUID + n + kUidReserve;
    uidWrite(sUidMark);
    uidUnlock(lock);
}

static void uidLoad(void)
{
    uint32_t seconds = 0;
    CPT_GET(nullptr);
    CPT2APPLE(&ap.curTime, &seconds);   // seconds since 1904, local time
    gUID = seconds;
    uint32_t stored = 0;
    if (uidRead(&stored) && stored) gUID = stored;
    sUidMark = gUID;
    sUidLoaded = true;
}

void _INIT_TOOLS(void) { uidLoad(); }

uint32_t GET_UIDS(uint32_t n)
{
    if (!sUidLoaded) uidLoad();
    // (1): the mark is written before the ids leave.
    if (uint64_t(gUID) + n > sUidMark) uidReserve(n);
    const uint32_t id = gUID;
    gUID += n;
    return id;
}

uint32_t GET_UID(void) { return GET_UIDS(1); }

void _KILL_TOOLS(void)
{
    // (2), unless another program sharing the folder stored a mark above
    // the counter: its ids stay reserved.
    const int lock = uidLock();
    uint32_t stored = 0;
    const bool theirs = lock >= 0 && uidRead(&stored) && stored != sUidMark && stored > gUID;
    if (!theirs && uidWrite(gUID)) sUidMark = gUID;
    uidUnlock(lock);
    sUidLoaded = false;
}

/* ---- user feedback and input --------------------------------------------------------------- */

void SYS_BEEP(int16_t)
{
    if (gPLAT_DISPLAY && gPLAT_DISPLAY->beep) gPLAT_DISPLAY->beep();
}

void PLAY_SND(int16_t id)
{
    if (gCP_TOOLS_HANDLERS.playSound) {
        gCP_TOOLS_HANDLERS.playSound(id);
        return;
    }
    char info[32];
    snprintf(info, sizeof info, "sound %d", id);
    CP_CORE_MESSAGEC("No sound output", 0, info, "CP", 0, 2);
}

void WAIT_FRAMES(int32_t n)
{
    if (n <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(n) * 2 * 1000000 / 60));
}

static bool isInputEvent(PLAT_EVENT_KIND k)
{
    return k == PLAT_EV_MOUSE_DOWN || k == PLAT_EV_MOUSE_UP || k == PLAT_EV_KEY_DOWN ||
           k == PLAT_EV_KEY_UP || k == PLAT_EV_KEY_REPEAT;
}

void FLUSH_EVENTS(void)
{
    PLAT_FLUSH_EVENTS_IF([](const PLAT_EVENT &e) { return isInputEvent(e.kind); });
}

int32_t WAIT_DBLCLICK(void)
{
    bool down = gMACOS && gMACOS->buttons[0];
    int32_t result = 0;
    if (down) {
        const uint32_t deadline = PLAT_TICKS() + CP_DOUBLE_CLICK_TICKS;
        std::vector<PLAT_EVENT> others;   // put back afterwards, in order
        int step = 0;                     // 0 wait up, 1 wait down, 2 wait up
        while (step < 3) {
            const int32_t left = int32_t(deadline - PLAT_TICKS());
            if (left <= 0) break;
            PLAT_EVENT e;
            if (!PLAT_WAIT_QUEUE(left / 60.0, &e)) continue;
            if ((e.kind == PLAT_EV_MOUSE_UP || e.kind == PLAT_EV_MOUSE_DOWN) && e.button == 1) {
                const bool isDown = e.kind == PLAT_EV_MOUSE_DOWN;
                if (isDown == (step == 1)) step++;
            } else if (!isInputEvent(e.kind)) {
                others.push_back(std::move(e));
            }
        }
        result = step == 3;
        if (gMACOS) gMACOS->buttons[0] = uint8_t(step % 2 == 0);   // steps 0 and 2 end with it down
        for (const PLAT_EVENT &e : others) PLAT_POST_EVENT(e);
    }
    FLUSH_EVENTS();
    return result;
}

int32_t TEST_KEYMODIFIER(int16_t index)
{
    static const uint16_t kBits[5] = {CP_MODKEY_OPTION, CP_MODKEY_CMD, CP_MODKEY_CONTROL, CP_MODKEY_SHIFT,
                                      CP_MODKEY_CAPS};
    if (index < 0 || index > 4) return 0;
    return (CP_CORE_GET_MODKEYS() & kBits[index]) ? 1 : 0;
}

/* ---- block sizes ------------------------------------------------------------------------------ */

static int32_t blockCount(const void *array, uint32_t size)
{
    return int32_t(MEM_DB_OBJCOUNT(array, size));
}
