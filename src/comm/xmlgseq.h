/*
 * xmlgseq.h -- XML_GSEQ_: the order of the events of a graphics sequence
 * file, shared by every writer of such files (each keeps its own layout).
 *
 * A graphic shown from one time to another gives two points: a show at
 * its start and a hide at its end. The points are sorted by time; at equal
 * times a hide comes before a show, otherwise they keep the caller's order.
 * They are then read in that order into steps: a show is written as
 * "SHOW"; a hide followed, at exactly its time, by a show of the same
 * template (letter case ignored) not yet written becomes one "UPDATE"
 * written with that show's time and entry (the show is not written again);
 * any other hide is written as "HIDE".
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct XML_GSEQ_POINT {
    int64_t time;                  // any key ordered as the times are
    uint8_t hide;                  // 0 show, 1 hide
    uint32_t entry;                // the caller's
    const uint8_t *templateName;   // length-prefixed
};

enum : uint8_t { XML_GSEQ_SHOW = 1, XML_GSEQ_HIDE, XML_GSEQ_UPDATE };

struct XML_GSEQ_STEP {
    uint8_t action;    // XML_GSEQ_*
    uint32_t point;    // index into the sorted points: the time and entry written
};

// Sorts *points as above and gives the steps in writing order.
std::vector<XML_GSEQ_STEP> XML_GSEQ_ORDER(std::vector<XML_GSEQ_POINT> *points);
// "SHOW", "HIDE" or "UPDATE".
const char *XML_GSEQ_ACTION_TEXT(uint8_t action);
