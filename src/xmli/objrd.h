/*
 * objrd.h -- KELD_PREM_XML_READER: the text one PREM-XML connection sends,
 * cut into documents and parsed.
 *
 * Bytes are added as they arrive. Before parsing, the reader notes where
 * the first root element ends (looking only at where markup begins and
 * ends: declarations, comments, CDATA sections, quoted attribute values),
 * so a document is parsed once, when its end tag is in, however many reads
 * brought it. Each complete document is parsed (the parser of the reader,
 * flags 0x1A005) and handed to the caller's procedure, then dropped from
 * the buffer. Text where a document must start (anything but blanks, line
 * ends and NULs at the top level, an end tag there), and a document that
 * does not parse, are skipped from their first byte up to the next "<",
 * with a line in the log (the pipe's report limit).
 *
 * Invariants:
 *  (1) scanAt <= in.size(); in[0, scanAt) has been scanned at depth
 *      elements deep and holds no complete root element.
 *  (2) in.size() <= KELD_PREM_XML_READER_MAX.
 *
 * Main thread only (the parser).
 */
#pragma once
#include <cstdint>
#include <string>

struct CLS_PIPE;
struct XML_PARSER;

constexpr uint32_t KELD_PREM_XML_READER_MAX = 8u << 20;
constexpr uint32_t KELD_PREM_XML_READER_FLAGS = 0x1A005;

struct KELD_PREM_XML_READER {
    std::string in;        // bytes not yet taken
    size_t scanAt;         // (1)
    int32_t depth;
    XML_PARSER *parser;
    CLS_PIPE *pipe;        // for reports; may be null
    size_t roomAt;         // where the last room began
};

// (the reader's parser holding the document's tree, user word)
typedef void (*KELD_PREM_XML_DOCPROC)(XML_PARSER *parser, uintptr_t user);

// Null, with a report, when memory fails.
KELD_PREM_XML_READER *KELD_PREM_XML_READER_NEW(CLS_PIPE *pipe);
void KELD_PREM_XML_READER_KILL(KELD_PREM_XML_READER **reader);
// Room for count more bytes at the end of the buffer (the caller fills
// them, then KELD_PREM_XML_READER_TAKE says how many it did), or null when
// the buffer would pass its limit: the buffer is then emptied and reported.
uint8_t *KELD_PREM_XML_READER_ROOM(KELD_PREM_XML_READER *reader, uint32_t count);
// Keeps `filled` of the bytes of the last room, then hands each complete
// document to proc, in order.
void KELD_PREM_XML_READER_TAKE(KELD_PREM_XML_READER *reader, uint32_t filled, KELD_PREM_XML_DOCPROC proc,
                               uintptr_t user);
