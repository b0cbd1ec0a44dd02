/*
 * xmlwrite.h -- XML_WRITE_ and XML_TO_: a document tree back into XML text.
 *
 * The form is fixed: carriage-return line ends, one tab per level, one
 * element per line, "/>" for empty elements, values in double quotes.
 * Text is escaped: the five markup characters as entities, CR, LF and tab
 * as &#13; &#10; &#9;, other control bytes left out (with one warning per
 * write), bytes 128 to 255 as their characters in the output encoding (a
 * character the encoding lacks as a decimal reference), and a kept
 * reference for a character outside Windows Latin 1 ("&#20013;") as that
 * character again. CDATA text holding "]]>" becomes two sections.
 *
 * The output encoding is the one the document declares (its xml
 * instruction's encoding) when we write it, else UTF-8, and the written
 * declaration always names the encoding the bytes are in.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/xmlcodec.h"
#include "comm/xmlparse.h"

struct MEM_BUF;

// Tag kinds of XML_WRITE_TAG.
enum : uint32_t {
    XML_TAG_START = 1, XML_TAG_END, XML_TAG_EMPTY, XML_TAG_INSTRUCTION,
};
// String forms.
enum : uint32_t {
    XML_FORM_CSTRING = 0, XML_FORM_PSTRING = 1,
};

constexpr uint32_t XML_WRITE_BUFFER = 8192;
constexpr uint32_t XML_WRITE_STEP = 16384;

// The primitives write UTF-8 for bytes 128 to 255.
int32_t XML_WRITE_TAB(MEM_BUF *buffer, uint32_t count);
int32_t XML_WRITE_NEWLINE(MEM_BUF *buffer, uint32_t count);
int32_t XML_WRITE_STRING(MEM_BUF *buffer, const void *text, uint32_t form);
int32_t XML_WRITE_TAG(MEM_BUF *buffer, const void *name, uint32_t nameForm, uint32_t kind, const void *attributes,
                      uint32_t attributesForm);

// The document in its declared encoding (or UTF-8), as a new memory block
// of *size bytes (not zero-terminated); 0 and size 0 for an empty tree.
void *XML_TO_TEXT(XML_PARSER *parser, uint32_t *size);
// The same in a named encoding (null: as XML_TO_TEXT).
void *XML_TO_TEXT_ENCODED(XML_PARSER *parser, uint32_t *size, const char *encoding);
// Writes the document into the file (a temporary file beside it, synced and
// renamed over it) with the creator and type (0: those read, else the
// defaults). 1 only when the file holds the document.
int32_t XML_TO_FILE_EXT(XML_PARSER *parser, const CP_FSSPEC *file, uint32_t creator, uint32_t type);

// One element (single != 0) or an element and its following siblings, each
// with its subtree, at depth tabs, in the encoding.
int32_t _XML_TO_TEXT_WRITE_TAGS(XML_PARSER *parser, XML_NODE *item, uint32_t depth, MEM_BUF *buffer,
                                int32_t single, XML_ENCODING encoding = XML_ENC_UTF8);
