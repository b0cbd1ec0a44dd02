/*
 * xmlcodec.h -- XML_CODEC_: the character encodings of XML documents and
 * Windows Latin 1, the system's own text.
 *
 * Reading: a document's bytes are decoded from its encoding (a byte-order
 * mark, else the declaration's encoding="...", else UTF-8) into Windows
 * Latin 1; a character without a Latin 1 byte becomes its decimal numeric
 * reference ("&#20013;") and the offset of that reference is noted, so the
 * parser keeps it as text. Malformed input is refused with its offset;
 * nothing is guessed.
 *
 * Writing: a Latin 1 byte is put in the output encoding, or reported as
 * missing there (the writer then writes a numeric reference).
 *
 * No state.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum XML_ENCODING : int32_t {
    XML_ENC_UNKNOWN = -1, XML_ENC_UTF8 = 0, XML_ENC_LATIN1, XML_ENC_CP1252, XML_ENC_MACROMAN, XML_ENC_ASCII,
    XML_ENC_UTF16LE, XML_ENC_UTF16BE,
};

// The encoding an encoding name stands for (case ignored), or XML_ENC_UNKNOWN.
XML_ENCODING XML_CODEC_FROM_NAME(const char *name, uint32_t length);
// The name written in declarations.
const char *XML_CODEC_NAME(XML_ENCODING encoding);

// Results of XML_CODEC_DECODE.
enum : int32_t {
    XML_CODEC_OK = 1, XML_CODEC_MALFORMED = 0, XML_CODEC_UNSUPPORTED = -1,
};

struct XML_DECODED {
    XML_ENCODING encoding;        // as found
    bool same;                    // the input is its own Latin 1 form: out is empty
    std::string out;              // Latin 1
    std::vector<uint32_t> kept;   // offsets in out of references standing for characters
    uint32_t errorOffset;         // offset in the input of a malformed sequence
};

// forced: read the bytes as this encoding whatever they declare (the
// system's own text is XML_ENC_CP1252, taken as it is).
int32_t XML_CODEC_DECODE(const uint8_t *data, uint32_t length, XML_DECODED *result,
                         XML_ENCODING forced = XML_ENC_UNKNOWN);

// The Unicode code point of a Latin 1 byte, and the byte of a code point
// or -1. The five bytes the code page leaves undefined stand for the code
// points of their own value, both ways, so every byte survives a round trip.
uint32_t XML_CODEC_LATIN1_TO_UNI(uint8_t b);
int32_t XML_CODEC_UNI_TO_LATIN1(uint32_t c);
// Appends code point c in the encoding to out; false when it has no form there.
bool XML_CODEC_PUT(XML_ENCODING encoding, uint32_t c, std::string &out);
