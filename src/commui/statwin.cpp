/*
 * statwin.cpp -- the "Network Stats" window (see statwin.h): creation,
 * the update hook, the connection rows, the row view's drawing and the
 * window hook.
 */
#include "commui/statwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/linkctl.h"
#include "comm/packet.h"
#include "comm/padstat.h"
#include "controls/rowedit.h"
#include "core/apbe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/message.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/elemvalue.h"
#include "gui/layout.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/ticks.h"

namespace {

// Pascal strings: the first byte is the length, 13 here and 19 below, and has to be changed
// together with the text.
const uint8_t kHookName[] = "\x0D" "Network Stats";
const uint8_t kWaiting[] = "\x13" "Waiting for info...";
const char *const kHeaders[4] = {"Connections", "Type", "Since", "Method"};

// Entries of the CLS_STAT_STRINGS list. kLabelsFirst starts a run of four, 5 to 8, which setUp
// reads by adding its loop counter.
enum : int16_t {
    kTitleTail = 3, kTitleAlone = 4, kLabelsFirst = 5, kWaitLabel = 9, kCompLabel = 10, kBundleLabel = 11,
};
constexpr uint32_t kRowViewOptions = 1537;
constexpr int16_t kMinHeight = 340, kNarrowWidth = 400, kWideWidth = 408;
constexpr int32_t kMetersHeight = 300;   // the dialog's meters above the list
constexpr int32_t kHoldShort = 5, kHoldLong = 75;   // meters' peak hold, property 25

struct LcdSpec { uint16_t index; uint8_t cells; };
// setUp makes one numeric display per entry and keeps it in r->lcds under the element's index, so
// an index added here must fit that array. An element left out has a null slot, which setLcd
// skips.
constexpr LcdSpec kLcds[] = {
    {CLS_STAT_E_KB_DELIVERED, 11}, {CLS_STAT_E_KB_WRITTEN, 11},
    {CLS_STAT_E_DELIVERED_RATE, 8}, {CLS_STAT_E_DELIVERED_RATE_LONG, 8},
    {CLS_STAT_E_WRITTEN_RATE, 8}, {CLS_STAT_E_WRITTEN_RATE_LONG, 8},
    {CLS_STAT_E_IN_BYTES, 9}, {CLS_STAT_E_OUT_BYTES, 9},
    {CLS_STAT_E_RECV_COMP, 3}, {CLS_STAT_E_RECV_BUNDLE, 3}, {CLS_STAT_E_SENT_COMP, 3}, {CLS_STAT_E_SENT_BUNDLE, 3},
};

// One meter: l1 to l3 are the levels handed to N_VU_INIT, and a hold of 0 means that the hold
// property is not set.
struct VuSpec { uint16_t index; uint32_t options, l1, l2, l3; int32_t hold; };
constexpr uint32_t kNeedle = N_VU_O_ANALOG | N_VU_O_PEAK, kBar = N_VU_O_HORIZONTAL | N_VU_O_SWAP;
// The short and long meters of a pair share their levels, so their needles can be compared
// directly. The bars show the percentages from gain, hence 100 as their last level.
constexpr VuSpec kMeters[] = {
    {CLS_STAT_E_VU_DELIVERED, kNeedle, 2500000, 4000000, 5000000, kHoldShort},
    {CLS_STAT_E_VU_DELIVERED_LONG, kNeedle, 2500000, 4000000, 5000000, kHoldLong},
    {CLS_STAT_E_VU_WRITTEN, kNeedle, 2500000, 4000000, 5000000, kHoldShort},
    {CLS_STAT_E_VU_WRITTEN_LONG, kNeedle, 2500000, 4000000, 5000000, kHoldLong},
    {CLS_STAT_E_VU_MESSAGES, kNeedle, 250, 400, 500, kHoldShort},
    {CLS_STAT_E_VU_MESSAGES_LONG, kNeedle, 250, 400, 500, kHoldLong},
    {CLS_STAT_E_VU_PACKETS, kNeedle, 250, 400, 500, kHoldShort},
    {CLS_STAT_E_VU_PACKETS_LONG, kNeedle, 250, 400, 500, kHoldLong},
    {CLS_STAT_E_VU_RECV_COMP, kBar, 9, 30, 100, 0}, {CLS_STAT_E_VU_RECV_BUNDLE, kBar, 9, 30, 100, 0},
    {CLS_STAT_E_VU_SENT_COMP, kBar, 9, 30, 100, 0}, {CLS_STAT_E_VU_SENT_BUNDLE, kBar, 9, 30, 100, 0},
};

// Callbacks carry a handle instead of a pointer, so a call that comes after the record was
// released finds null and not freed memory.
CLS_STAT_WIN *recordOf(uint32_t handle)
{
    return handle ? static_cast<CLS_STAT_WIN *>(CP_ASYNC_FIND_COOKIE(handle)) : nullptr;
}

uint32_t rowCount(const CLS_STAT_WIN *r) { return MEM_DB_OBJCOUNT(r->rows, sizeof(CLS_STAT_ROW)); }

// Searched anew on each use, because deleting a row moves the later ones up. Rows are matched by
// the pipe's handle; -1 means that the pipe has no row.
int32_t rowOf(const CLS_STAT_WIN *r, const CLS_PIPE *pipe)
{
    const uint32_t n = rowCount(r);
    for (uint32_t i = 0; i < n; i++)
        if (r->rows[i].pipe == pipe->handle) return int32_t(i);
    return -1;
}

// Also false before the window's initialisation has filled in r->window.
bool visible(const CLS_STAT_WIN *r) { return r->window && r->window->view && CP_VIEW_IS_VISIBLE(r->window->view); }

// Limits instead of cutting: 5000000000 becomes 4294967295, where a plain cast would show
// 705032704.
uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

// 100 - 100 * part / whole, within 0..100; 0 when whole is 0.
uint32_t gain(uint64_t part, uint64_t whole)
{
    // Besides the division by zero this keeps the unsigned subtraction from going below 0 when
    // packing made the data larger.
    if (!whole || part >= whole) return 0;
    // 300 of 400 bytes gives 100 - 75 = 25. The division rounds down, so the gain rounds up: 1 of
    // 3 gives 100 - 33 = 67.
    return uint32_t(100 - part * 100 / whole);
}

// Walks the queue for the sum of the header lengths, but takes the count from
// CLS_PAD_QUEUED_PACKETS, so the two need not describe the same number of queue entries. An empty
// queue gives 0 bytes.
uint32_t packetBytes(const CLS_PACKET *first, uint32_t *count)
{
    uint32_t bytes = 0;
    for (const CLS_PACKET *p = first; p; p = reinterpret_cast<const CLS_PACKET *>(p->links.next))
        bytes += p->head.length;
    *count = CLS_PAD_QUEUED_PACKETS(first);   // a bundle's messages each
    return bytes;
}

void setLcd(CLS_STAT_WIN *r, uint16_t index, uint64_t value)
{
    if (N_LC *lc = r->lcds[index]) N_LC_SETVAL_LONG(lc, clamp32(value));
}

void setMeter(CLS_STAT_WIN *r, uint16_t index, uint64_t value)
{
    uint32_t v = clamp32(value);
    CP_ELEMENT_SETVAL_BY_TYPE(r->window, index, CP_VT_U32, &v);
}

// Growth since the ring's current sample, per second; false when no tick
// passed since it.
bool rateOf(const CLS_STAT_SAMPLE &from, const CLS_STAT_SAMPLE &now, uint64_t CLS_STAT_SAMPLE::*field, uint64_t *rate)
{
    // Unsigned subtraction stays right over the wrap: from 0xFFFFFFF0 to 0x14 is 36 ticks. With 60
    // ticks to the second, a growth of 3000 within 30 ticks gives 6000 per second; multiplying
    // before dividing keeps the precision.
    const uint32_t ticks = now.ticks - from.ticks;   // a distance, wraps with the clock
    if (!ticks) return false;
    *rate = (now.*field - from.*field) * 60 / ticks;
    return true;
}

// The element numbers one setRates call writes to, so the short and the long meters share the same
// code. Messages and packets have a meter but no numeric display.
struct RateSet { uint16_t delivered, deliveredLcd, written, writtenLcd, messages, packets; };

// An element whose rate cannot be worked out keeps what it showed before.
void setRates(CLS_STAT_WIN *r, const CLS_STAT_SAMPLE &from, const CLS_STAT_SAMPLE &now, const RateSet &e)
{
    uint64_t v;
    if (rateOf(from, now, &CLS_STAT_SAMPLE::delivered, &v)) {
        setMeter(r, e.delivered, v);
        setLcd(r, e.deliveredLcd, v);
    }
    if (rateOf(from, now, &CLS_STAT_SAMPLE::written, &v)) {
        setMeter(r, e.written, v);
        setLcd(r, e.writtenLcd, v);
    }
    if (rateOf(from, now, &CLS_STAT_SAMPLE::messages, &v)) setMeter(r, e.messages, v);
    if (rateOf(from, now, &CLS_STAT_SAMPLE::packets, &v)) setMeter(r, e.packets, v);
}

constexpr RateSet kShortRates = {CLS_STAT_E_VU_DELIVERED, CLS_STAT_E_DELIVERED_RATE, CLS_STAT_E_VU_WRITTEN,
                                 CLS_STAT_E_WRITTEN_RATE, CLS_STAT_E_VU_MESSAGES, CLS_STAT_E_VU_PACKETS};
constexpr RateSet kLongRates = {CLS_STAT_E_VU_DELIVERED_LONG, CLS_STAT_E_DELIVERED_RATE_LONG,
                                CLS_STAT_E_VU_WRITTEN_LONG, CLS_STAT_E_WRITTEN_RATE_LONG,
                                CLS_STAT_E_VU_MESSAGES_LONG, CLS_STAT_E_VU_PACKETS_LONG};

CLS_STAT_SAMPLE sampleNow(const CLS_STAT_WIN *r, uint32_t ticks)
{
    // Filled by position, so the values have to follow the order in which CLS_STAT_SAMPLE declares
    // its fields: ticks, delivered, written, messages, packets.
    return {ticks, r->totals[CLS_STAT_BYTES_DELIVERED], r->totals[CLS_STAT_BYTES_WRITTEN],
            r->totals[CLS_STAT_DELIVERED], r->totals[CLS_STAT_SENT]};
}

void setElements(CLS_STAT_WIN *r, const CLS_STAT_SAMPLE &now)
{
    const uint64_t *t = r->totals;
    setLcd(r, CLS_STAT_E_KB_DELIVERED, t[CLS_STAT_BYTES_DELIVERED] / 1024);
    setLcd(r, CLS_STAT_E_KB_WRITTEN, t[CLS_STAT_BYTES_WRITTEN] / 1024);
    setLcd(r, CLS_STAT_E_IN_BYTES, r->inBytes);
    // The waiting lamp is on exactly while bytes are queued.
    CP_ELEMENT_SETVAL(r->window, CLS_STAT_E_IN_WAITING, r->inBytes ? 1 : 0);
    setLcd(r, CLS_STAT_E_OUT_BYTES, r->outBytes);
    CP_ELEMENT_SETVAL(r->window, CLS_STAT_E_OUT_WAITING, r->outBytes ? 1 : 0);
    // The slot at shortIndex is the one about to be overwritten, hence the oldest sample. The rate
    // is an average over a whole turn of the ring, which is why update stores the new sample only
    // after this.
    setRates(r, r->shortRing[r->shortIndex], now, kShortRates);
    const uint32_t recvComp = gain(t[CLS_STAT_RECV_AS_SENT], t[CLS_STAT_RECV_UNPACKED]);
    const uint32_t sentComp = gain(t[CLS_STAT_SEND_PACKED], t[CLS_STAT_SEND_UNPACKED]);
    // Compares what arrived with what would have arrived unbundled: 25 delivered and 75 more
    // bundled gives 25 of 100, a gain of 75.
    const uint32_t recvBundle = gain(t[CLS_STAT_DELIVERED], t[CLS_STAT_DELIVERED] + t[CLS_STAT_RECV_BUNDLED]);
    const uint32_t sentBundle = gain(t[CLS_STAT_SENT], t[CLS_STAT_SENT] + t[CLS_STAT_SENT_BUNDLED]);
    const std::pair<uint16_t, uint16_t> gains[] = {
        {CLS_STAT_E_RECV_COMP, CLS_STAT_E_VU_RECV_COMP}, {CLS_STAT_E_SENT_COMP, CLS_STAT_E_VU_SENT_COMP},
        {CLS_STAT_E_RECV_BUNDLE, CLS_STAT_E_VU_RECV_BUNDLE}, {CLS_STAT_E_SENT_BUNDLE, CLS_STAT_E_VU_SENT_BUNDLE}};
    // In the order of the gains table above; the loop pairs the two by position.
    const uint32_t values[] = {recvComp, sentComp, recvBundle, sentBundle};
    for (size_t i = 0; i < 4; i++) {
        setLcd(r, gains[i].first, values[i]);
        setMeter(r, gains[i].second, values[i]);
    }
}

// Takes and zeroes every watched pipe's counters, adds up the queued bytes
// and refreshes the rows' packet counts.
void collect(CLS_STAT_WIN *r)
{
    // Queued bytes are a level and start again from 0 each time, while the totals keep growing
    // over the window's life.
    r->inBytes = r->outBytes = 0;
    for (CLS_STAT_WATCH *w = r->watched; w; w = reinterpret_cast<CLS_STAT_WATCH *>(w->links.next)) {
        // The list's head is read through the pointer on each pass, so pipes added or removed
        // since the last update are taken into account.
        for (CLS_PIPE *p = w->list ? *w->list : nullptr; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next)) {
            for (uint32_t i = 0; i < CLS_PIPE_STATS; i++) {
                // Counters are moved and not copied: after this a pipe's counters hold only what
                // happens from now on, and the running sum exists in r->totals alone.
                r->totals[i] += p->stats[i];
                p->stats[i] = 0;
            }
            uint32_t inCount = 0, outCount = 0;
            r->inBytes += packetBytes(CLS_PAD_IN_QUEUE(p), &inCount);
            r->outBytes += packetBytes(CLS_PAD_OUT_QUEUE(p), &outCount);
            const int32_t row = rowOf(r, p);
            if (row < 0) continue;
            CLS_STAT_ROW &rw = r->rows[row];
            // Unchanged counts cost no redraw. Changed ones are stored even while the window is
            // hidden, so the row is right when it is drawn later.
            if (rw.inPackets == inCount && rw.outPackets == outCount) continue;
            rw.inPackets = inCount;
            rw.outPackets = outCount;
            // Only column 0 shows the packet counts.
            if (visible(r)) N_RV_REDRAW_ONE_FIELD(&r->list, uint32_t(row), 0);
        }
    }
}

// The columns fit the rows shown; a hidden window (a server without a
// display never shows its own) sizes them once it is shown.
void sizeColumns(CLS_STAT_WIN *r, bool rowsChanged = false)
{
    if (!visible(r)) {
        // The request is remembered and not lost; it is combined with an earlier one, so a call
        // without new rows does not clear it.
        r->sizeDue |= rowsChanged ? 1 : 0;
        return;
    }
    if (!rowsChanged && !r->sizeDue) return;
    r->sizeDue = 0;
    N_RV_AUTO_SIZE_COLUMNS(&r->list, 1);
}

// One step of the statistics. Counters are taken and samples stored whether or not the window is
// shown, so the rates are right as soon as it appears; only the work on elements is left out while
// it is hidden.
void update(CLS_STAT_WIN *r, uint32_t ticks)
{
    collect(r);
    const CLS_STAT_SAMPLE now = sampleNow(r, ticks);
    const bool shown = visible(r);
    if (shown) sizeColumns(r);
    if (shown) setElements(r, now);
    // Stored after the elements were set, since they needed the old sample in this slot.
    r->shortRing[r->shortIndex] = now;
    // Only a full turn of the short ring goes on to the long one, so the long ring takes one
    // sample in every CLS_STAT_RING updates and spans CLS_STAT_RING times the short ring's time.
    if (++r->shortIndex < CLS_STAT_RING) return;
    r->shortIndex = 0;
    // As with the short ring, the oldest long sample is used before it is replaced.
    if (shown) setRates(r, r->longRing[r->longIndex], now, kLongRates);
    r->longRing[r->longIndex] = now;
    r->longIndex = uint16_t((r->longIndex + 1) % CLS_STAT_RING);
}

// Converts to a Pascal string in a buffer of 256 bytes, enough for the length byte and the 255
// characters such a string can hold.
void appendText(uint8_t *out, const char *text)
{
    uint8_t p[256];
    STR_C2P(text, p);
    STR_ADD(out, p);
}

// Appends to out, which must already hold a valid string. A local pipe is only named as such,
// without platform or transport; an unknown platform or kind adds nothing.
void methodText(const CLS_PIPE *pipe, uint8_t *out)
{
    if (pipe->flags & CLS_PIPE_F_LOCAL) {
        appendText(out, "Local");
        return;
    }
    switch (pipe->peerPlatform) {
    case CLS_PAD_PLATFORM_UNIX: appendText(out, "Unix - "); break;
    case CLS_PAD_PLATFORM_WIN: appendText(out, "Windows - "); break;
    case CLS_PAD_PLATFORM_MAC: appendText(out, "Macintosh - "); break;
    default: break;
    }
    switch (pipe->kind) {
    case CLS_PIPE_KIND_TCPIP: {
        // The longest text is 9 characters of prefix and 15 of dotted address, 25 bytes with the
        // closing zero. The address's top byte is printed first.
        char ip[32];
        const uint32_t a = pipe->peerIP;
        snprintf(ip, sizeof ip, "TCP/IP @ %u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
        appendText(out, ip);
        break;
    }
    case CLS_PIPE_KIND_SERIAL: appendText(out, "Serial"); break;
    case CLS_PIPE_KIND_APPLETALK: appendText(out, "AppleTalk"); break;
    default: break;
    }
}

// Cuts to 63 characters, so the target needs 64 bytes; a name of 80 is stored with length byte 63.
// The length byte is written from the cut value, not copied.
void copyName(uint8_t *to, const uint8_t *from)
{
    const uint8_t n = std::min<uint8_t>(from[0], 63);
    to[0] = n;
    std::memcpy(to + 1, from + 1, n);
}

void setUp(CPWIND *w, CLS_STAT_WIN *r)
{
    for (int16_t i = 0; i < 4; i++)
        _CP_ELEMENT_SETTEXT(w, uint32_t(CLS_STAT_E_RECV_LABEL + i), GETRESSTR(CLS_STAT_STRINGS, int16_t(kLabelsFirst + i)));
    _CP_ELEMENT_SETTEXT(w, CLS_STAT_E_WAIT_LABEL, GETRESSTR(CLS_STAT_STRINGS, kWaitLabel));
    _CP_ELEMENT_SETTEXT(w, CLS_STAT_E_COMP_LABEL, GETRESSTR(CLS_STAT_STRINGS, kCompLabel));
    _CP_ELEMENT_SETTEXT(w, CLS_STAT_E_BUNDLE_LABEL, GETRESSTR(CLS_STAT_STRINGS, kBundleLabel));
    // Kept by element index so that setLcd can reach a display without searching.
    for (const LcdSpec &l : kLcds) r->lcds[l.index] = N_LC_INIT(nullptr, w, l.index, N_LC_M_NUMBER, l.cells, nullptr, 2);
    for (const VuSpec &v : kMeters) {
        N_VU_INIT(nullptr, w, v.index, v.options, 0, v.l1, v.l2, v.l3);
        if (v.hold) CP_ELEMENT_SET_PROPERTY_BY_VAL(w, v.index, N_VU_P_HOLD_SECONDS, v.hold);
    }
    // Puts a radio element of the same number and place over each waiting lamp of the dialog;
    // setElements later switches it by that number.
    for (uint16_t index : {CLS_STAT_E_IN_WAITING, CLS_STAT_E_OUT_WAITING}) {
        CPELEMENT *old = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
        if (!old) continue;
        // Copied by value, so the place does not depend on what adding an element with the same
        // number does to the old one.
        const CP_RECT at = old->rect;
        if (CPELEMENT *e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_RADIO, index, &at, 0, reinterpret_cast<const uint8_t *>(""),
                                          nullptr))
            e->variant = 1;
    }
    const CP_APBE_APPE *a = CP_CORE_GET_APPEARANCE();
    // Without appearance settings the size is 12, which makes the rows 19 and the header 16 high.
    const uint16_t font = a ? a->fontSize[0] : 12;
    N_RV &rv = r->list;
    rv.element = CLS_STAT_E_LIST;
    rv.vBar = CLS_STAT_E_LIST_BAR;
    rv.rowHeight = uint16_t(font + 7);
    rv.headerHeight = uint16_t(font + 4);
    rv.columnCount = 4;
    // The drawing hook gets only the row view and finds the record through this handle, so it must
    // be set before the view is initialised.
    rv.userData = r->handle;
    _CP_ELEMENT_SETTEXT(w, CLS_STAT_E_LIST, r->title);
    N_RV_INIT_EXTENDED(&rv, w, _CLS_PAD_STATS_WIN_HOOK_RV, kRowViewOptions);
    N_RV_AUTO_SIZE_COLUMNS(&rv, 1);
}

// Used at creation and after each change of size; it works from the window's current rectangle, so
// a new size has to be set beforehand.
void layOut(CPWIND *w)
{
    const CP_RECT all = CP_WIND_GET_GDI_RECT(w);
    CP_WIND_LAYOUT(w, &all, CP_LAY_SPLIT, CP_LAY_TOP, CP_LAY_PIXELS, kMetersHeight, 0, CP_LAY_BOTTOM + 1,
                   CP_LAY_MARGIN, 10, 4, 26, 10, CP_LAY_ELEMENT, int32_t(CLS_STAT_E_LIST));
}

void release(CLS_STAT_WIN *r)
{
    // The update hook goes first, so no update can run on a record whose lists are being taken
    // down. The record itself stays allocated: callers dispose of it afterwards. Works for a
    // half-built record too, where hook or handle is still 0.
    if (r->hook) CP_CORE_HOOK_UNREGISTER(r->hook);
    r->hook = 0;
    MEM_LLD_DISPOSE(&r->watched);
    MEM_DISPOSE_PTR(&r->rows);
    if (r->handle) CP_ASYNC_UNREGISTER_COOKIE(r->handle);
    r->handle = 0;
}

}  // namespace

void _CLS_PAD_STAT_WIN_UPDATE(uint32_t handle)
{
    CLS_STAT_WIN *r = recordOf(handle);
    if (!r) return;
    const uint32_t now = PLAT_TICKS();
    // The signed distance stays right when the tick clock wraps, which a plain comparison of the
    // two times would not.
    if (int32_t(now - r->nextUpdate) < 0) return;
    // Counted from now and not from the missed time, so a late call is followed by a normal
    // interval instead of a burst of updates.
    r->nextUpdate = now + CLS_STAT_UPDATE_TICKS;
    update(r, now);
}

CLS_STAT_WIN *CLS_PAD_STAT_WIN_REC(CPWIND *window)
{
    // The window's hook shows whether it is a statistics window; for other windows userData would
    // be something else entirely.
    if (!CP_WIND_EXISTS(window) || window->hook != _CLS_PAD_STATS_WIN_HOOK) return nullptr;
    return static_cast<CLS_STAT_WIN *>(window->userData);
}

CPWIND *CLS_PAD_STAT_WIN_NEW(CLS_PIPE **list, const uint8_t *title, uint32_t owner)
{
    if (!list) return nullptr;
    auto *r = static_cast<CLS_STAT_WIN *>(MEM_NEW_PTR(sizeof(CLS_STAT_WIN), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) {
        CP_CORE_ERRORC("[STAT] no memory for the statistics window", -108, "");
        return nullptr;
    }
    const uint32_t now = PLAT_TICKS();
    // Both rings start at the opening time with zero counts. With ticks left at 0, the first rates
    // would be spread over the clock's whole past and come out far too small.
    for (CLS_STAT_SAMPLE &s : r->shortRing) s.ticks = now;
    for (CLS_STAT_SAMPLE &s : r->longRing) s.ticks = now;
    r->owner = owner;
    r->handle = CP_ASYNC_REGISTER_COOKIE(r);
    auto *watch = static_cast<CLS_STAT_WATCH *>(MEM_LLD_CREATE_END(&r->watched, sizeof(CLS_STAT_WATCH), MEM_F_ALLOC | MEM_F_CLEAR));
    // Tested together because release copes with either one missing.
    if (!r->handle || !watch) {
        CP_CORE_ERRORC("[STAT] no memory for the statistics window", -108, "");
        release(r);
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    watch->list = list;
    if (title) copyName(r->title, title);
    uint8_t name[256];
    if (title) {
        STR_COPY(name, r->title);
        STR_ADD(name, GETRESSTR(CLS_STAT_STRINGS, kTitleTail));
    } else {
        STR_COPY(name, GETRESSTR(CLS_STAT_STRINGS, kTitleAlone));
    }
    // Without a title the window's full name serves as the list's title as well. Either way
    // r->title is set before the window is made, since setUp shows it.
    if (!title) copyName(r->title, name);
    CPWIND *w = CP_WIND_NEW_EXT(CLS_STAT_DLOG, CLS_STAT_WIND_KIND, _CLS_PAD_STATS_WIN_HOOK, r, 0, nullptr, 0);
    if (!w) {
        CP_CORE_ERRORC("[STAT] the statistics window could not be made", -108, "dialog 4572");
        release(r);
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, name);
    // Takes what the pipes have counted so far. It uses the same tick as the ring samples, so no
    // time has passed and no rate is set yet.
    update(r, now);
    r->nextUpdate = now + CLS_STAT_UPDATE_TICKS;
    // Registered last, when the record and window are complete, and with the handle, so a call
    // after release does nothing.
    r->hook = CP_CORE_HOOK_REGISTER_EXTENDED(_CLS_PAD_STAT_WIN_UPDATE, r->handle,
                                             CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, CLS_STAT_HOOK_DIVIDER);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void CLS_PAD_STAT_STATUS_UPDATE(CPWIND *window, CLS_PIPE *pipe, uint16_t code)
{
    CLS_STAT_WIN *r = CLS_PAD_STAT_WIN_REC(window);
    // Each packet in and out comes here too: the rows are looked at only
    // for the codes that change them.
    if (!r || !pipe ||
        (code != CLS_PIPE_S_OPENED && code != CLS_PIPE_S_CLOSED && code != CLS_PIPE_S_PEER_IDENT))
        return;
    const int32_t row = rowOf(r, pipe);
    switch (code) {
    case CLS_PIPE_S_OPENED: {
        // A repeated opening message for a pipe already listed changes nothing.
        if (row >= 0) return;   // one row per pipe
        if (!MEM_DB_ADD_AT_END(&r->rows, sizeof(CLS_STAT_ROW), MEM_F_ALLOC | MEM_F_CLEAR)) {
            CP_CORE_ERRORC("[STAT] no memory for a connection row", -108, "");
            return;
        }
        // Taken after the row was added, as growing the array may move it.
        CLS_STAT_ROW &rw = r->rows[rowCount(r) - 1];
        rw.pipe = pipe->handle;
        STR_COPY(rw.machine, kWaiting);
        _CLS_NOW(&rw.since);
        // The view learns of the new row before the columns are fitted to the rows.
        N_RV_SETMAX(&r->list, rowCount(r));
        sizeColumns(r, true);
        break;
    }
    case CLS_PIPE_S_CLOSED:
        if (row < 0) return;
        // Later rows move up by one; the view's row count has to be lowered with it, or it would
        // ask for a row that is gone.
        MEM_DB_DELETE_BY_INDEX(&r->rows, sizeof(CLS_STAT_ROW), uint32_t(row));
        N_RV_SETMAX(&r->list, rowCount(r));
        break;
    case CLS_PIPE_S_PEER_IDENT: {
        const auto *id = static_cast<const CLS_PAD_IDENT *>(pipe->identPayload);
        // Without a row or an identification the waiting text stays.
        if (row < 0 || !id) return;
        copyName(r->rows[row].machine, id->machine);
        copyName(r->rows[row].user, id->user);
        N_RV_REDRAW_ONE(&r->list, uint32_t(row));
        break;
    }
    default:
        break;
    }
}

void CLS_PAD_STAT_WIN_KILL(CPWIND **window)
{
    if (!window) return;
    // A window that is not a statistics window is left alone, but the caller's pointer is cleared
    // in both cases.
    if (CLS_PAD_STAT_WIN_REC(*window)) CP_WIND_KILL(*window);
    *window = nullptr;
}

void _CLS_PAD_STAT_CELL_TEXT(const CLS_STAT_WIN *r, int32_t row, uint16_t column, uint8_t *out)
{
    if (!out) return;
    // Set first, so every early return leaves a valid empty string.
    out[0] = 0;
    if (!r || column > 3) return;
    if (row < 0) {
        STR_C2P(kHeaders[column], out);
        return;
    }
    // The view may ask for a row that was just removed; it gets empty text.
    if (uint32_t(row) >= rowCount(r)) return;
    const CLS_STAT_ROW &rw = r->rows[row];
    char count[32];
    switch (column) {
    case 0:
        STR_COPY(out, rw.machine);
        // Counts of 0 are left out: a machine "Office" with 3 packets in and none out reads
        // "Office (in: 3)".
        if (rw.inPackets) {
            snprintf(count, sizeof count, " (in: %u)", unsigned(rw.inPackets));
            appendText(out, count);
        }
        if (rw.outPackets) {
            snprintf(count, sizeof count, " (out: %u)", unsigned(rw.outPackets));
            appendText(out, count);
        }
        break;
    case 1: STR_COPY(out, rw.user); break;
    case 2: CPT_TO_STRING(&rw.since, 0, 1, 1, 1, out); break;
    default:
        // Looked up at drawing time, so the text follows the pipe's present state; a pipe that no
        // longer exists leaves the cell empty.
        if (const CLS_PIPE *p = CLS_PIPE_FROM_HANDLE(rw.pipe)) methodText(p, out);
        break;
    }
}

void _CLS_PAD_STATS_WIN_HOOK_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT, uint32_t)
{
    if (code != N_RV_CODE_HEADER && code != N_RV_CODE_CELL) return;
    uint8_t text[256];
    // A negative row asks for the column's header. When the record is gone the text is empty and
    // nothing shows.
    _CLS_PAD_STAT_CELL_TEXT(recordOf(uint32_t(rv->userData)), code == N_RV_CODE_HEADER ? -1 : int32_t(row), column,
                            text);
    DRW_STRING(N_RV_GET_GDI(rv), text);
}

uint32_t _CLS_PAD_STATS_WIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *r = static_cast<CLS_STAT_WIN *>(user);
    switch (msg) {
    case CP_WM_CLOSE:
        // Closing only hides the window: the record and its update hook live on, and counting
        // continues until the window is killed.
        CP_WIND_HIDE(w);
        return 1;
    case CP_WM_SIZE:
        if (auto *size = reinterpret_cast<CP_VIEW_SIZE_REC *>(b); size && w->view) {
            // The limits are written back into the message's size record before it is applied, and
            // the layout follows, since it depends on the new size.
            if (size->height < kMinHeight) size->height = kMinHeight;
            if (size->width < kNarrowWidth) size->width = kWideWidth;
            CP_VIEW_SET_SIZE(w->view, size->width, size->height, 1);
            layOut(w);
            return 1;
        }
        break;
    case CP_WM_UPDATE:   // drawn: sized first when rows came while it was hidden
        if (r) sizeColumns(r);
        break;
    case CP_WM_HIT:
        // Clicks on the lamps are swallowed, as the standard handling could switch them and they
        // should show the queues alone.
        if (index == CLS_STAT_E_IN_WAITING || index == CLS_STAT_E_OUT_WAITING) return 1;
        if (index == CLS_STAT_E_LIST && r) {
            N_RV_HANDLE_EXTENDED(&r->list, nullptr, nullptr, nullptr);
            return 1;
        }
        break;
    case CP_WM_INIT:
        if (!r) return 1;
        // Set before setUp and the first update, which reach the window through the record.
        r->window = w;
        setUp(w, r);
        layOut(w);
        return 0;
    case CP_WM_KILLED:
        if (r) {
            release(r);
            MEM_DISPOSE_PTR(&r);
            // Cleared because the record was disposed of; CLS_PAD_STAT_WIN_REC would otherwise
            // hand out a dead pointer while the window still exists.
            w->userData = nullptr;
        }
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
