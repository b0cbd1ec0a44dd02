/*
 * moswire.h -- the newsroom link's wire text: UCS-2 big-endian on the
 * wire (one 16-bit unit per character, no byte-order mark, no
 * terminator), Windows Latin 1 inside; the end of a message's root
 * element found as text arrives; values escaped for a message.
 *
 * Inside, a character without a Latin 1 byte is kept as its decimal
 * numeric reference ("&#20013;"); written back, such a reference is that
 * character again. Pure: no driver state.
 */
#pragma once
#include <cstdint>
#include <string>

// UCS-2 big-endian bytes (an even count) appended to `out` as Latin 1.
// A high surrogate in the last unit waits in *pending (0: none) for the
// next call. 0 when the units are malformed: `out` is then unchanged.
int32_t _MOS_WIRE_DECODE(const uint8_t *bytes, uint32_t length, uint16_t *pending, std::string &out);
// Latin 1 text as UCS-2 big-endian bytes appended to `out`.
void _MOS_WIRE_ENCODE(const char *text, uint32_t length, std::string &out);

// Appends a value escaped for a message: the markup characters (&, <, >, ") as
// entities, a kept numeric reference as it is, other bytes unchanged.
void _MOS_XML_ESCAPE(const char *text, uint32_t length, std::string &out);
void _MOS_XML_ESCAPE_P(const uint8_t *text, std::string &out);   // length-prefixed

// Finds where a document's root element ends in text that grows at its
// end, without reading any part twice except a construct cut by the end
// of the text so far. Markup in comments, CDATA sections, processing
// instructions, declarations and quoted attribute values is not counted.
struct MOS_ROOT_SCAN {
    uint32_t position;   // next offset to read
    uint32_t depth;      // open elements
    uint8_t seen;        // the root has opened
};
// Scans text[0..length): the offset just after the root's end, or 0 while
// it has not ended. Reset the scan (zero it) for every new document.
uint32_t _MOS_ROOT_SCAN_NEXT(MOS_ROOT_SCAN *scan, const char *text, uint32_t length);
