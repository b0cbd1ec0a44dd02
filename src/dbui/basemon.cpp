/*
 * basemon.cpp -- the base monitor window (see basemon.h): set-up, the
 * refresh, the table list's cells, the size rule and the context menu.
 */
#include "dbui/basemon.h"

#include <bit>
#include <string>
#include <vector>

#include "controls/rowedit.h"
#include "controls/stddlg.h"
#include "controls/vumeter.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/base.h"
#include "db/container.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/index.h"
#include "db/table.h"
#include "dbui/backupsetup.h"
#include "dbui/recwind.h"
#include "dbui/tablesetup.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// Shows a base's activity as lamps, meters and read-outs, lists its tables, and runs commands on
// the selected ones. The hook allocates the monitor record on CP_WM_INIT and refreshes it on
// CP_WM_IDLE, where the base's changed and statsChanged flags decide how much is done. Showing
// often also resets: interval counters return to zero and peaks to the current length. A row
// number is a position in the base's linked table list, so cells and selection walk that list.
// Commands work from table ids, not from pointers.
constexpr int32_t kPropClickable = 16;
constexpr int32_t kPropTitle = 20;
constexpr uint16_t kLampVariant = 1;
constexpr uint32_t kListOptions = N_RV_O_MULTI | N_RV_O_GROWBOX | N_RV_O_BACKGROUNDS | N_RV_O_HGRID |
                                  N_RV_O_DOUBLEBUF;   // 0x4612
constexpr uint16_t kColumnWidths[4] = {80, 110, 110, 160};
constexpr uint32_t kSynonymKey = CP_FOURCC("_Syn");
constexpr int16_t kZoomState = 4;
constexpr uint16_t kListLeft = 3, kListRightGap = 20, kListBottomGap = 3;
// The lamps light above these counts.
constexpr uint32_t kLampThresholds[3] = {0, 5, 20};
constexpr int kIndexCounters = 6;
constexpr int16_t kCommandKey = 1;
constexpr uint32_t kListWindowStyle = 7;

// Read-out digits and the text (string list 9200) of each element.
struct Readout {
    uint16_t index;
    uint8_t digits;
    int16_t text;
};
constexpr Readout kReadouts[NTM_BASE_MON_READOUT_COUNT] = {
    {NTM_BASE_MON_E_WRITE_PEAK, 5, 18},    {NTM_BASE_MON_E_CURSORS, 5, 19},
    {NTM_BASE_MON_E_INDEX_LOADED, 10, 21}, {NTM_BASE_MON_E_INDEX_BYTES, 10, 22},
    {NTM_BASE_MON_E_READ_PEAK, 5, 20},     {NTM_BASE_MON_E_MAINT_PEAK, 5, 24},
    {NTM_BASE_MON_E_REINDEX_PEAK, 5, 23},  {NTM_BASE_MON_E_INDEX_DIRTY, 10, 51},
    {NTM_BASE_MON_E_TRANS_PEAK, 5, 52},    {NTM_BASE_MON_E_SCAN_PEAK, 5, 53},
};
static_assert(sizeof kReadouts / sizeof kReadouts[0] == NTM_BASE_MON_READOUT_COUNT);
constexpr int16_t kDeliveredText = 54;

struct Meter {
    uint16_t index;
    uint32_t options, level1, level2, level3;
};
constexpr uint32_t kHitRateStyle = N_VU_O_HORIZONTAL | N_VU_O_SWAP;   // style 5
constexpr Meter kMeters[] = {
    {NTM_BASE_MON_E_DELIVERED, 0, 500, 800, 1000},
    {NTM_BASE_MON_E_TESTED, 0, 250, 400, 500},
    {NTM_BASE_MON_E_FITTED, 0, 250, 400, 500},
    {NTM_BASE_MON_E_HIT_RATE, kHitRateStyle, 15, 30, 100},
};

constexpr CP_RGB kRed{0xFFFF, 0, 0}, kYellow{0xFFFF, 0xDDDD, 0}, kGreen{0, 0xCCCC, 0};
struct Lamp {
    uint16_t index;
    CP_RGB colour;
    uint16_t bits;   // activity bits that light it; 0: lit while none of `quiet`
    uint16_t quiet;
};
// The two quiet lamps have no bits of their own and light by absence: the files lamp is lit only
// while neither NTM_ACT_FILE_OPEN nor NTM_ACT_FLUSH is set.
constexpr Lamp kActivityLamps[] = {
    {NTM_BASE_MON_E_FLUSH_WAITS, kRed, NTM_ACT_FLUSH, 0},
    {NTM_BASE_MON_E_INDEX_WAITS, kRed, NTM_ACT_INDEX_DIRTY, 0},
    {NTM_BASE_MON_E_FILE_OPEN, kYellow, NTM_ACT_FILE_OPEN, 0},
    {NTM_BASE_MON_E_INDEX_OPEN, kYellow, NTM_ACT_INDEX_OPEN, 0},
    {NTM_BASE_MON_E_FILES_QUIET, kGreen, 0, NTM_ACT_FILE_OPEN | NTM_ACT_FLUSH},
    {NTM_BASE_MON_E_INDEX_QUIET, kGreen, 0, NTM_ACT_INDEX_OPEN | NTM_ACT_INDEX_DIRTY},
};

// The cast applies no offset, so links.next has to hold the address of the table itself.
NTM_TABLE *nextTable(const NTM_TABLE *t) { return reinterpret_cast<NTM_TABLE *>(t->links.next); }
NTM_INDEX *nextIndex(const NTM_INDEX *x) { return reinterpret_cast<NTM_INDEX *>(x->link.next); }

uint32_t tableCount(const NTM_BASE *base)
{
    uint32_t n = 0;
    for (const NTM_TABLE *t = base->tables; t; t = nextTable(t)) n++;
    return n;
}

// The data file's records are not in the standard (big-endian) order. The
// table's flag tells a file whose order differs from this machine's.
bool littleEndianFile(const NTM_TABLE *t)
{
    constexpr bool hostBig = std::endian::native == std::endian::big;
    // The flag is relative to the host. On a little-endian machine 0 means a little-endian file,
    // on a big-endian one a non-zero flag does.
    return hostBig ? t->otherByteOrder != 0 : t->otherByteOrder == 0;
}

NTM_BASE *baseOf(const N_RV *rv) { return reinterpret_cast<NTM_BASE *>(rv->userData); }

void addText(uint8_t *out, const char *s)
{
    uint8_t p[256];
    STR_C2P(s, p);
    STR_ADD(out, p);
}

void copyListText(uint8_t *out, int16_t item) { STR_COPY(out, GETRESSTR(NTM_BASE_MON_STRINGS, item)); }

bool monitorLive(const NTM_BASE *base)
{
    // The hook clears base->monitor at CP_WM_KILLBEGIN but releases the record only at
    // CP_WM_KILLED, so either can be present without the other.
    return base->monitorRec && base->monitor && CP_WIND_EXISTS(base->monitor);
}

void setLamp(CPWIND *w, uint16_t index, bool lit) { CP_ELEMENT_SETVAL(w, index, lit ? 1 : 0); }

// Three lamps from index on, lit above 0, 5 and 20.
void setLampTrio(CPWIND *w, uint16_t index, uint32_t count)
{
    // The comparison is strict: a count of 5 lights one lamp, 6 lights two, 20 still two and 21
    // all three.
    for (int i = 0; i < 3; i++) setLamp(w, uint16_t(index + i), count > kLampThresholds[i]);
}

void setMeter(CPWIND *w, uint16_t index, uint32_t value) { CP_ELEMENT_SETVAL_BY_TYPE(w, index, CP_VT_U32, &value); }

void setReadout(NTM_BASE_MON *m, uint16_t index, uint32_t value)
{
    // Searches by element number, since the slots follow the order of kReadouts. A read-out that
    // could not be created is null and is skipped.
    for (int i = 0; i < NTM_BASE_MON_READOUT_COUNT; i++)
        if (kReadouts[i].index == index && m->readouts[i]) N_LC_SETVAL_LONG(m->readouts[i], value);
}

// Shows a peak and starts the next one from the current length.
void showPeak(NTM_BASE_MON *m, uint16_t index, uint32_t *peak, uint32_t current)
{
    // With a peak of 9 and 2 entries now waiting, this shows 9 and the next peak starts at 2, not
    // 0, because those 2 already count towards it.
    setReadout(m, index, *peak);
    *peak = current;
}

void setUp(CPWIND *w, NTM_BASE *base)
{
    // The memory must start cleared: the read-out pointers count as absent until filled, and a row
    // count of 0 makes the first refresh set up the rows.
    auto *m = static_cast<NTM_BASE_MON *>(MEM_NEW_PTR(sizeof(NTM_BASE_MON), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!m) {
        NTM_LOG_MESSAGE("Out of memory", "base monitor", 0, -1, NTM_LOG_GENERAL, nullptr);
        return;
    }
    base->monitorRec = m;

    N_RV &rv = m->list;
    rv.element = NTM_BASE_MON_E_LIST;
    rv.vBar = NTM_BASE_MON_E_LIST_BAR;
    rv.columnCount = 4;
    // The fraction is cut off: a font size of 12 gives a row height of 17, and the same size would
    // give a header height of 16.
    rv.rowHeight = uint16_t(int(double(ap.fontSize[3]) * 1.3 + 2.0));
    rv.headerHeight = uint16_t(int(double(ap.fontSize[0]) * 1.3 + 1.0));
    // The draw callback finds its base here through baseOf, so it is stored before the list is
    // initialised with that callback.
    rv.userData = reinterpret_cast<uintptr_t>(base);
    for (uint16_t i = 0; i < 4; i++) rv.slots[i] = {kColumnWidths[i], uint16_t(i << 3)};
    N_RV_INIT_EXTENDED(&rv, w, _NTM_BASE_MON_RV, kListOptions);
    CP_WIND_ADD_FOCUS(w, NTM_BASE_MON_E_LIST);

    for (int i = 0; i < NTM_BASE_MON_READOUT_COUNT; i++) {
        const Readout &r = kReadouts[i];
        CP_ELEMENT_SET_PROPERTY(w, r.index, kPropTitle, GETRESSTR(NTM_BASE_MON_STRINGS, r.text));
        m->readouts[i] = N_LC_INIT(nullptr, w, r.index, N_LC_M_NUMBER, r.digits, nullptr, 2);
    }
    CP_ELEMENT_SET_PROPERTY(w, NTM_BASE_MON_E_DELIVERED, kPropTitle, GETRESSTR(NTM_BASE_MON_STRINGS, kDeliveredText));
    for (const Meter &v : kMeters) N_VU_INIT(nullptr, w, v.index, v.options, 0, v.level1, v.level2, v.level3);

    // Gathers 18 index lamps, 3 flush lamps and 6 activity lamps, so that all 27 get the same
    // variant and none reacts to clicks.
    std::vector<uint16_t> lamps;
    for (uint16_t i = 0; i < 3 * kIndexCounters; i++) lamps.push_back(uint16_t(NTM_BASE_MON_E_INDEX_LAMPS + i));
    for (uint16_t i = 0; i < 3; i++) lamps.push_back(uint16_t(NTM_BASE_MON_E_FLUSH_LAMPS + i));
    for (const Lamp &l : kActivityLamps) lamps.push_back(l.index);
    for (uint16_t index : lamps) {
        CP_ELEMENT_SETVARIANT(w, index, kLampVariant);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, index, kPropClickable, 0);
    }
    for (const Lamp &l : kActivityLamps) {
        CP_RGB c = l.colour;
        CP_ELEMENT_SETVAL_BY_TYPE(w, l.index, CP_VT_COLOUR, &c);
    }
    for (uint16_t i = 0; i < 3; i++) CP_ELEMENT_SETVIS(w, uint16_t(NTM_BASE_MON_E_HIDDEN + i), 0);

    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_NTM_BASE_MON_CLEANUP));
    CP_CTXM_REGISTER(NTM_BASE_MONITOR_CLASS, NTM_BASE_MON_E_LIST, NTM_BASE_MON_MENU);
    // Makes the next idle refresh fill the peaks and the list without waiting for a real change in
    // the base.
    base->changed = 1;
}

void showStatistics(CPWIND *w, NTM_BASE *base, NTM_BASE_MON *m)
{
    // With a live window the maintenance pass runs here; without one _NTM_BASE_DRAW_STATS calls it
    // directly. Either way a set statsChanged brings one pass, and here it comes before the
    // counters are read.
    _NTM_BASE_UPDATE_STATS(base);
    for (int k = 0; k < kIndexCounters; k++) {
        // Each counter owns three consecutive elements, so counter 2 uses the offsets 6 to 8. It
        // is zeroed once shown, which makes the lamps tell of the last interval only.
        setLampTrio(w, uint16_t(NTM_BASE_MON_E_INDEX_LAMPS + 3 * k), base->indexOps[k]);
        base->indexOps[k] = 0;
    }
    setLampTrio(w, NTM_BASE_MON_E_FLUSH_LAMPS, base->cacheFlushes);
    base->cacheFlushes = 0;
    setReadout(m, NTM_BASE_MON_E_CURSORS, base->openCursCount);
    setReadout(m, NTM_BASE_MON_E_INDEX_LOADED, base->indexBytesLoaded);
    setReadout(m, NTM_BASE_MON_E_INDEX_BYTES, base->indexBytes);
    setReadout(m, NTM_BASE_MON_E_INDEX_DIRTY, base->indexBytesDirty);
    setMeter(w, NTM_BASE_MON_E_DELIVERED, base->deliveredUntested);
    setMeter(w, NTM_BASE_MON_E_TESTED, base->tested);
    setMeter(w, NTM_BASE_MON_E_FITTED, base->fitted);
    // Must follow the three meters, which show the amounts gathered since the last statistics
    // round.
    base->deliveredUntested = base->tested = base->fitted = 0;
    // The hit and miss counts are not reset here, unlike the meters' counters above.
    setMeter(w, NTM_BASE_MON_E_HIT_RATE, _NTM_BASE_MON_HIT_RATE(base->cacheHits, base->cacheMisses));
    for (const Lamp &l : kActivityLamps)
        setLamp(w, l.index, l.bits ? (base->activity & l.bits) != 0 : (base->activity & l.quiet) == 0);
}

uint32_t firstIndexCount(const NTM_TABLE *t) { return t->indexes ? t->indexes->entryCount : 0; }

void showTables(NTM_BASE *base, NTM_BASE_MON *m, bool statistics)
{
    N_RV &rv = m->list;
    const uint32_t n = tableCount(base);
    // A changed number of tables sets the rows up anew and ends the round; the marks of the single
    // tables wait for a later one.
    if (n != rv.rowCount) {
        N_RV_SETMAX_NO_DRAW(&rv, n);
        N_RV_AUTO_SIZE_COLUMNS(&rv, 0);   // drawn off screen: one redraw, no flash
        return;
    }
    uint32_t row = 0;
    for (NTM_TABLE *t = base->tables; t; t = nextTable(t), row++) {
        const uint8_t write = t->writePending ? 1 : 0, scan = t->scanCount ? 1 : 0;
        // Rounds without statistics only collect. A write that is pending in one of them and
        // finished before the next statistics round is still marked there, because the marks are
        // joined by OR.
        if (!statistics) {
            t->monWritePending |= write;
            t->monScanPending |= scan;
            continue;
        }
        const uint32_t count = firstIndexCount(t);
        // Only column 1 depends on these three values, so one cell is redrawn, and only when
        // something in it differs. The new values are stored before the redraw because the draw
        // callback reads them from the table.
        if (count != t->monCount || t->monWritePending != t->monWriteShown || t->monScanPending != t->monScanShown) {
            t->monCount = count;
            t->monWriteShown = t->monWritePending;
            t->monScanShown = t->monScanPending;
            N_RV_REDRAW_ONE_FIELD(&rv, row, 1);
        }
        // The next interval starts from the present state and not from 0, so a write still pending
        // keeps its mark.
        t->monWritePending = write;
        t->monScanPending = scan;
    }
}

// Ids of the selected tables in list order (a set-up may remount them).
std::vector<uint32_t> selectedTables(NTM_BASE *base)
{
    std::vector<uint32_t> ids;
    if (!base->monitorRec) return ids;
    N_RV *rv = &base->monitorRec->list;
    uint32_t row = 0;
    // The table list can be longer than the rows last set up, since a new table gets its row only
    // at the next refresh; the row test keeps such tables from being looked up in the list
    // control.
    for (NTM_TABLE *t = base->tables; t; t = nextTable(t), row++)
        if (row < rv->rowCount && N_RV_GET_SELECTED(rv, row)) ids.push_back(t->live.d.tableId);
    return ids;
}

bool ask(int16_t item, const uint8_t *tail = nullptr)
{
    uint8_t text[256];
    copyListText(text, item);
    if (tail) STR_ADD(text, tail);
    // Only an answer of 1 counts as yes.
    return CP_STDDLG_ASK_QUESTION(text, 0, 0) == 1;
}

void cellText(NTM_BASE *base, NTM_TABLE *t, uint16_t column, uint8_t *out)
{
    // The cases below append, so they need an empty string to start from; column 2 also reads this
    // length byte to know whether a comma is due.
    out[0] = 0;
    switch (column) {
    case 0:
        STR_COPY(out, t->live.d.name);
        if (littleEndianFile(t)) addText(out, " *");
        break;
    case 1:
        // A table without indexes stays blank instead of showing 0. The number is the one
        // showTables stored last, so it matches the marks drawn with it.
        if (t->indexes) STR_ADD_NUM(out, t->monCount);
        break;
    case 2:
        for (NTM_INDEX *x = t->indexes; x; x = nextIndex(x)) {
            // The synonym index is left out only in first place. With it first, then a unique Name
            // and a plain City, the cell reads "Name (u), City".
            if (x == t->indexes && x->field.fieldId == kSynonymKey) continue;
            if (out[0]) addText(out, ", ");
            STR_ADD(out, x->field.name);
            if (x->field.flags & NTM_FIELD_F_UNIQUE) addText(out, " (u)");
        }
        break;
    default:
        if (!t->cacheSlotCount) {
            copyListText(out, NTM_BASE_MON_STR_NO_CACHE);
            break;
        }
        // Widened before multiplying, as the product can pass 32 bits: 100,000 bytes times 50,000
        // slots is 5,000,000,000.
        BYTECOUNT_TO_STRING(uint64_t(t->live.d.recordSize) * t->cacheSlotCount, out);
        addText(out, ", ");
        STR_ADD_NUM(out, t->cacheSlotCount);
        STR_ADD(out, GETRESSTR(NTM_BASE_MON_STRINGS, NTM_BASE_MON_STR_SLOTS));
        break;
    }
    (void)base;
}

}  // namespace

uint32_t _NTM_BASE_MON_HIT_RATE(uint32_t hits, uint32_t misses)
{
    // Also keeps the division below from meeting 0 / 0 before the cache was ever used.
    if (!hits) return 0;
    // Rounds down: 2 hits and 1 miss give 200 / 3 = 66. In 32 bits the product would overflow from
    // about 43 million hits on.
    return uint32_t(uint64_t(hits) * 100 / (uint64_t(hits) + misses));
}

NTM_TABLE *_NTM_BASE_MON_TABLE_AT(NTM_BASE *base, uint32_t row)
{
    if (!base) return nullptr;
    NTM_TABLE *t = base->tables;
    // Stops at the list's end, so a row past the last table gives null and callers must test for
    // it.
    for (; t && row; t = nextTable(t)) row--;
    return t;
}

void _NTM_BASE_MON_CELL_TEXT(NTM_BASE *base, int32_t row, uint16_t column, uint8_t *out)
{
    if (!out) return;
    out[0] = 0;
    if (!base || column > 3) return;
    // A negative row asks for the column's heading; the four heading texts follow each other in
    // the string list.
    if (row < 0) {
        copyListText(out, int16_t(NTM_BASE_MON_STR_COLUMN + column));
        return;
    }
    if (NTM_TABLE *t = _NTM_BASE_MON_TABLE_AT(base, uint32_t(row))) cellText(base, t, column, out);
}

void _NTM_BASE_MON_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    if (code != N_RV_CODE_HEADER && code != N_RV_CODE_CELL) return;
    NTM_BASE *base = baseOf(rv);
    uint8_t text[256];
    _NTM_BASE_MON_CELL_TEXT(base, code == N_RV_CODE_HEADER ? -1 : int32_t(row), column, text);
    CPGDI *g = N_RV_GET_GDI(rv);
    // Colour and font change only for real drawing, so a measuring pass takes the width in the
    // ordinary style. Red stands for a pending write, the other text style for a scan, both as of
    // the last statistics round that stored them.
    if (code == N_RV_CODE_CELL && column == 1 && !rv->measuring) {
        if (const NTM_TABLE *t = _NTM_BASE_MON_TABLE_AT(base, row)) {
            if (t->monWriteShown) GDI_SET_FORE_RGB(g, kRed.red, kRed.green, kRed.blue);
            if (t->monScanShown) GDI_SET_TEXT_SPECS(g, ap.fontName[3], 1, ap.fontSize[3]);
        }
    }
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

void _NTM_BASE_UPDATE_STATS(NTM_BASE *base) { NTM_DISK_MAINTENANCE(base); }

void _NTM_BASE_DRAW_STATS(NTM_BASE *base)
{
    if (!base) return;
    if (!monitorLive(base)) {
        // Without a window the pass still runs.
        if (base->statsChanged) _NTM_BASE_UPDATE_STATS(base);
        // Cleared here as well, otherwise every idle call without a window would run the pass
        // again.
        base->statsChanged = base->changed = 0;
        return;
    }
    CPWIND *w = base->monitor;
    NTM_BASE_MON *m = base->monitorRec;
    // Kept in a local so that the lamps and the table list treat this round alike, whatever the
    // maintenance pass does to the flag.
    const bool statistics = base->statsChanged != 0;
    if (statistics) showStatistics(w, base, m);
    // Peaks and table rows move only on a change; statistics alone refresh the lamps, meters and
    // plain read-outs.
    if (base->changed) {
        showPeak(m, NTM_BASE_MON_E_WRITE_PEAK, &base->writeMax, base->writeCount);
        showPeak(m, NTM_BASE_MON_E_READ_PEAK, &base->readMax, base->readCount);
        showPeak(m, NTM_BASE_MON_E_MAINT_PEAK, &base->maintMax, base->maintCount);
        showPeak(m, NTM_BASE_MON_E_REINDEX_PEAK, &base->reindexMax, base->reindexCount);
        showPeak(m, NTM_BASE_MON_E_TRANS_PEAK, &base->transWaitingMax, base->transWaiting);
        showPeak(m, NTM_BASE_MON_E_SCAN_PEAK, &base->subScansMax, base->subScans);
        showTables(base, m, statistics);
    }
    base->statsChanged = base->changed = 0;
}

uint32_t _NTM_BASE_MON_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    // Judged by the height asked for, before it is altered. Too low a window loses list and scroll
    // bar together and snaps to the strip height; the minimum width holds in both forms.
    const bool list = *height >= NTM_BASE_MON_MIN_LIST_HEIGHT;
    CP_ELEMENT_SETVIS(w, NTM_BASE_MON_E_LIST, list);
    CP_ELEMENT_SETVIS(w, NTM_BASE_MON_E_LIST_BAR, list);
    if (*width < NTM_BASE_MON_MIN_WIDTH) *width = NTM_BASE_MON_MIN_WIDTH;
    if (!list) {
        *height = NTM_BASE_MON_STRIP_HEIGHT;
        return 1;
    }
    CP_RECT r{};
    if (!CP_ELEMENT_GETPOS(w, NTM_BASE_MON_E_LIST, &r)) return 1;
    // The top edge stays where it is while the other three follow the window: a width of 400 puts
    // the right edge at 380, leaving room beside the list.
    r.left = int16_t(kListLeft);
    r.right = int16_t(*width - kListRightGap);
    r.bottom = int16_t(*height - kListBottomGap);
    CP_ELEMENT_SETPOS_EXTENDED(w, NTM_BASE_MON_E_LIST, &r, 0);
    // Read back because the list may settle on another height than the one set. The window then
    // fits the list: a bottom edge at 297 gives a height of 300.
    if (CP_ELEMENT_GETPOS(w, NTM_BASE_MON_E_LIST, &r)) *height = uint16_t(r.bottom + kListBottomGap);
    return 1;
}

void _NTM_BASE_MON_OPEN_LISTS(NTM_BASE *base)
{
    if (!base) return;
    // The modifier is read once, so all lists opened by one command are either raw or not.
    const uint32_t flags = TEST_KEYMODIFIER(kCommandKey) ? uint32_t(NTM_CURS_F_RAW) : 0u;
    for (uint32_t id : selectedTables(base)) {
        NTM_CURS *c = NTM_CURS_NEW(base->baseId, id, flags, nullptr, nullptr, 0);
        if (!c) continue;
        // When no window takes the cursor it is still owned here and must be disposed of; after a
        // successful attach this function leaves it alone.
        if (!NTM_UI_WIND_ATTACH(c, nullptr, NTM_ACCESS_FULL, kListWindowStyle, 1)) NTM_CURS_DISPOSE(&c);
    }
}

void _NTM_BASE_MON_MENU(NTM_BASE *base, int16_t item)
{
    if (!base) return;
    const std::vector<uint32_t> ids = selectedTables(base);
    switch (item) {
    case NTM_BASE_MON_M_SETUP:
        // Each id is looked up just before its edit, because an earlier edit may have remounted a
        // table and left an old pointer stale. An id that no longer resolves is skipped.
        for (uint32_t id : ids)
            if (NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, id)) _NTM_BASE_PREF_EDIT(t);
        return;
    case NTM_BASE_MON_M_PACK:
        if (ids.empty() || !ask(NTM_BASE_MON_STR_ASK_PACK)) return;
        for (uint32_t id : ids) {
            const NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, id);
            if (!t) continue;
            // Asked for each table with its name added. A no does not cancel anything; the table
            // is packed without its containers.
            const int32_t containers = ask(NTM_BASE_MON_STR_ASK_CONTAINERS, t->live.d.name) ? 1 : 0;
            NTM_BASE_TABLE_PACK(base, id, containers);
        }
        return;
    case NTM_BASE_MON_M_REINDEX:
        if (ids.empty() || !ask(NTM_BASE_MON_STR_ASK_REINDEX)) return;
        for (uint32_t id : ids) NTM_BASE_TABLE_REINDEX(base, id);
        return;
    case NTM_BASE_MON_M_FILL:
        if (ids.empty() || !ask(NTM_BASE_MON_STR_ASK_FILL)) return;
        for (uint32_t id : ids) NTM_TEST_FILL(base->baseId, id, NTM_BASE_MON_FILL_COUNT);
        return;
    case NTM_BASE_MON_M_STATUS: NTM_REPORT_STATUS(); return;
    case NTM_BASE_MON_M_CONT_FIX:
        // Only the first selected table is treated, and front() on an empty vector is undefined,
        // hence this test.
        if (ids.empty()) return;
        if (NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, ids.front())) NTM_CONT_FIX(t);
        return;
    case NTM_BASE_MON_M_BACKUP_SETUP: NTM_BASE_BACKUP_SETUP(base); return;
    case NTM_BASE_MON_M_BACKUP: NTM_BASE_BACKUP(base); return;
    default: return;
    }
}

uint32_t _NTM_BASE_MON_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *base = static_cast<NTM_BASE *>(user);
    switch (msg) {
    // Closing only hides the window, so the monitor record stays allocated and the list keeps its
    // state for the next showing.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_ZOOM:
        if (w->view) CP_VIEW_ZOOM(w->view, kZoomState);
        return 1;
    case CP_WM_HIT:
        // The record is tested too, since set-up leaves it null when memory runs out while the
        // window itself still opens.
        if (index == NTM_BASE_MON_E_LIST && base && base->monitorRec) {
            if (N_RV_HANDLE_EXTENDED(&base->monitorRec->list, nullptr, nullptr, nullptr) == N_RV_R_OPEN)
                _NTM_BASE_MON_OPEN_LISTS(base);
            return 1;
        }
        break;
    case CP_WM_INIT:
        if (base) setUp(w, base);
        break;
    case CP_WM_KILLBEGIN:
        // Cleared as soon as the end begins, so that no later refresh draws into a window being
        // taken down. The comparison leaves base->monitor alone if it already names another
        // window.
        if (base && base->monitor == w) base->monitor = nullptr;
        break;
    case CP_WM_KILLED:
        // The list control lives inside this record, so the memory has to last until the window is
        // gone and cannot be released at CP_WM_KILLBEGIN.
        if (base) MEM_DISPOSE_PTR(&base->monitorRec);
        break;
    case CP_WM_IDLE:
        if (base) _NTM_BASE_DRAW_STATS(base);
        return 0;
    case CP_WM_CTXCHOSEN:
        if (index == NTM_BASE_MON_E_LIST && base) {
            // For this message a carries the chosen menu item, while index names the element the
            // menu belongs to.
            _NTM_BASE_MON_MENU(base, a);
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
