/*
 * statwin.h -- the "Network Stats" window: sums the packet counters of the
 * pipes of one or more pipe lists (usually a server's) and shows
 * throughput, queued bytes, compression and bundling gains as segment
 * displays and meters, with a list of the connected peers.
 *
 * The window is made from dialog 4572; its texts are string list 4561
 * (3: the title's tail after a given title, 4: the title without one, 5-11:
 * the labels). An update runs from the core hook "Network Stats" at most
 * every 20 ticks: it takes and zeroes every watched pipe's counters
 * (padstat.h), adds them to 64-bit totals and sets the elements from the
 * totals and the two rings of samples.
 *
 * Rings: a sample is {ticks, bytes delivered, bytes written, messages
 * delivered, packets sent} (totals at that time). Each update stores the
 * current sample in the short ring and advances it, so the sample at the
 * short index is 15 updates old; a rate is the growth since that sample
 * per second. Every 15th update does the same for the long ring.
 *
 * Connection row, 148 bytes: the pipe's handle; user or type name (64);
 * machine name (64, "Waiting for info..." until the identification came);
 * connection time; packets in the in queue; packets in the out queue.
 *
 * Invariants:
 *  (1) totals only grow; counters taken from a pipe are zeroed at once, so
 *      nothing is counted twice or lost while the window is hidden.
 *  (2) a pipe has at most one row; rows[0..rowCount) match the row view's
 *      row count after every status update.
 *  (3) the update hook lives from the window's creation to its dispose.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/pipe.h"
#include "controls/lcd.h"
#include "controls/rowview.h"
#include "controls/vumeter.h"
#include "core/cpt.h"
#include "core/memory.h"

struct CPWIND;

constexpr int16_t CLS_STAT_DLOG = 4572;
constexpr int16_t CLS_STAT_STRINGS = 4561;
constexpr uint16_t CLS_STAT_RING = 15;
constexpr uint32_t CLS_STAT_UPDATE_TICKS = 20;
constexpr uint16_t CLS_STAT_HOOK_DIVIDER = 40;
constexpr uint32_t CLS_STAT_WIND_KIND = 77;

// Elements of dialog 4572.
enum : uint16_t {
    CLS_STAT_E_RECV_LABEL = 1, CLS_STAT_E_SENT_LABEL, CLS_STAT_E_NOW_LABEL, CLS_STAT_E_AVG_LABEL,
    CLS_STAT_E_COMP_LABEL = 5,
    CLS_STAT_E_KB_DELIVERED = 6, CLS_STAT_E_VU_DELIVERED, CLS_STAT_E_VU_MESSAGES, CLS_STAT_E_VU_DELIVERED_LONG,
    CLS_STAT_E_VU_MESSAGES_LONG, CLS_STAT_E_DELIVERED_RATE, CLS_STAT_E_DELIVERED_RATE_LONG,
    CLS_STAT_E_IN_WAITING, CLS_STAT_E_IN_BYTES, CLS_STAT_E_RECV_COMP, CLS_STAT_E_VU_RECV_COMP,
    CLS_STAT_E_BUNDLE_LABEL = 17,
    CLS_STAT_E_KB_WRITTEN = 18, CLS_STAT_E_VU_WRITTEN, CLS_STAT_E_VU_PACKETS, CLS_STAT_E_VU_WRITTEN_LONG,
    CLS_STAT_E_VU_PACKETS_LONG, CLS_STAT_E_WRITTEN_RATE, CLS_STAT_E_WRITTEN_RATE_LONG,
    CLS_STAT_E_OUT_WAITING, CLS_STAT_E_OUT_BYTES, CLS_STAT_E_SENT_COMP, CLS_STAT_E_VU_SENT_COMP,
    CLS_STAT_E_LIST = 29, CLS_STAT_E_WAIT_LABEL = 30,
    CLS_STAT_E_RECV_BUNDLE = 31, CLS_STAT_E_VU_RECV_BUNDLE, CLS_STAT_E_SENT_BUNDLE, CLS_STAT_E_VU_SENT_BUNDLE,
    CLS_STAT_E_LIST_BAR = 35,
};

struct CLS_STAT_SAMPLE {
    uint32_t ticks;
    uint64_t delivered;   // bytes
    uint64_t written;     // bytes
    uint64_t messages;
    uint64_t packets;
};

struct CLS_STAT_ROW {
    uint32_t pipe;        // the pipe's handle
    uint8_t user[64];     // user or type name
    uint8_t machine[64];
    CPT since;
    uint32_t inPackets;
    uint32_t outPackets;
};
static_assert(sizeof(CLS_STAT_ROW) == 148);

struct CLS_STAT_WATCH {
    LLD links;
    CLS_PIPE **list;
};

struct CLS_STAT_WIN {
    CPWIND *window;
    uint8_t title[36];                 // length-prefixed, at most 35
    uint32_t owner;
    CLS_STAT_WATCH *watched;
    uint32_t hook;                     // the core hook's id
    uint32_t handle;                   // names the record to the hook
    uint32_t nextUpdate;               // tick mark
    uint64_t totals[CLS_PIPE_STATS];   // in the counters' order (padstat.h)
    CLS_STAT_SAMPLE shortRing[CLS_STAT_RING], longRing[CLS_STAT_RING];
    uint16_t shortIndex, longIndex;
    CLS_STAT_ROW *rows;                // growable array
    N_RV list;
    N_LC *lcds[35];                    // by element index
    uint64_t inBytes, outBytes;        // bytes waiting at the last update
    uint8_t sizeDue;                   // rows came while hidden: columns sized when shown
};

// Opens a statistics window over the pipe list; null for a null list or
// when memory fails. title may be null.
CPWIND *CLS_PAD_STAT_WIN_NEW(CLS_PIPE **list, const uint8_t *title, uint32_t owner);
// The owner's pipe status codes: 1 adds the pipe's row, 4 removes it, 10
// takes the identification's names. Others are ignored.
void CLS_PAD_STAT_STATUS_UPDATE(CPWIND *window, CLS_PIPE *pipe, uint16_t code);
void CLS_PAD_STAT_WIN_KILL(CPWIND **window);
// The record of a statistics window, or null.
CLS_STAT_WIN *CLS_PAD_STAT_WIN_REC(CPWIND *window);

// Parts, reachable for tests and the benchmark.
void _CLS_PAD_STAT_WIN_UPDATE(uint32_t handle);
// A cell's text: row -1 is the header.
void _CLS_PAD_STAT_CELL_TEXT(const CLS_STAT_WIN *rec, int32_t row, uint16_t column, uint8_t *out);
void _CLS_PAD_STATS_WIN_HOOK_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell,
                                uint32_t colour);
uint32_t _CLS_PAD_STATS_WIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user);
