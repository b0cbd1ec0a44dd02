/*
 * xmlroot.h -- where the first root element of a text that arrives in
 * pieces ends, found by looking only at where markup begins and ends
 * (declarations, comments, CDATA sections, quoted attribute values), so
 * that a document is parsed once, when its end tag is in, however many
 * reads brought it. The parser judges the rest.
 *
 * The caller keeps the scan's state beside its text, starting both at 0
 * and setting both back to 0 when it drops what was scanned.
 *
 * Invariant: *at <= text.size(); text[0, *at) has been scanned and holds
 * no complete root element, *depth elements being open at *at.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum KELD_XML_ROOT_SCAN : uint8_t {
    KELD_XML_ROOT_WAIT,   // more bytes are needed
    KELD_XML_ROOT_END,    // the first root element ends at *end
    KELD_XML_ROOT_JUNK,   // text at the top level no document can start with, at *at
    KELD_XML_ROOT_BAD,    // a "<" that starts no markup at *at: the document cannot parse
};

KELD_XML_ROOT_SCAN KELD_XML_ROOT_STEP(const std::string &text, size_t *at, int32_t *depth, size_t *end);
