/*
 * comwcapp.h -- KELDCOM_WCAP_PARSE: the reader of news-wire stories, as the
 * telex feeds store them (comwcap.h) and the clip analysis reads them
 * back (comanal.h).
 *
 * A story runs from its SOH byte (0x01) through its EOT byte (0x04).
 * Two agency layouts are known:
 *   - "ANP" and a digit after the SOH: accepted, nothing filled;
 *   - 'V' or 'v' and three digits: the header line, marked lines, the
 *     text between STX (0x02) and ETX (0x03), and the trailer line with
 *     the story's time (below).
 *
 * The 'V' layout, line by line (lines end at CR or LF; STX and ETX end a
 * line wherever they stand; empty lines are passed over; text after the
 * last line end is never read):
 *   header   "V<number> <priority digit><category letter>"  i International,
 *            s Sport, f Financial, else "Unknown: 'x'";
 *            "v<number>\x1F<priority digit><category name>"  the name as
 *            written, cut to 15 characters
 *   body     up to ETX: "^text" not ending in '=' is a marked line, its
 *            text without a last '<'; the first two with text are kept, and
 *            STX starts the count again (the text's lines replace the head's)
 *   trailer  the first line after ETX: "AP...-dd?mm?yy?hhmmZZZ<" (counted
 *            from the first '-'); the century is the one within 50 years of
 *            now; zone "EST" adds 7 hours
 * Every offset counts from the SOH byte (offset 0).
 *
 * Pure functions of their input; any thread.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"

// A wire story's values (KELDCOM_WCAP_PARSE). Texts are length-prefixed.
struct KELDCOM_WCAP_STORY {
    uint8_t title[64];        // not filled by the agency parsers
    uint8_t category[16];
    CPT time;                 // day 0: none given
    uint32_t number;
    uint32_t priority;
    uint32_t markOffset[2];   // the two marked lines' texts
    uint32_t markLength[2];
    uint32_t textOffset;      // the STX byte
    uint32_t textLength;      // from the STX byte up to the first ETX, without it
};

enum : uint8_t {
    KELDCOM_WIRE_SOH = 0x01,
    KELDCOM_WIRE_STX = 0x02,
    KELDCOM_WIRE_ETX = 0x03,
    KELDCOM_WIRE_EOT = 0x04,
};

// 1 when story[0..length) is a story of a known agency (values in out, which
// the caller zeroes), 0 otherwise.
int32_t KELDCOM_WCAP_PARSE(const uint8_t *story, uint32_t length, KELDCOM_WCAP_STORY *out);
// The agency parsers (the caller checked the frame and the agency's mark).
int32_t _KELDCOM_WCAP_PARSE_ANP(const uint8_t *story, uint32_t length, KELDCOM_WCAP_STORY *out);
// currentYear: the year the trailer's two digits are placed near.
int32_t _KELDCOM_WCAP_PARSE_AP(const uint8_t *story, uint32_t length, KELDCOM_WCAP_STORY *out,
                               int32_t currentYear);
