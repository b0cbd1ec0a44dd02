/*
 * xmlparse.h -- XML_PARSE_: XML text into a document tree, the tree's
 * records, the process-wide last error and the name rule.
 *
 * A document has no tree of its own: it lives in the tree view of its
 * document window (xmlwind.h), hidden for scratch documents. Each tree
 * item carries an XML_ITEM (through a 32-bit handle, XML_ITEM_OF) and one
 * of the kinds XML_K_*. Top level holds, in this order, the prolog
 * container, the document type container (when there is one) and the root
 * element.
 *
 * Text inside is Windows Latin 1. A document is decoded from its declared
 * encoding as it is read (UTF-8 when none is declared; UTF-16 with a
 * byte-order mark, ISO-8859-1, Windows-1252 and Mac Roman too); a
 * character without a Windows Latin 1 byte is kept in the text as its
 * decimal numeric reference ("&#20013;"), which the writer gives back as
 * the character.
 *
 * Invariants:
 *  (1) every tree item's user word is the handle of its own XML_ITEM; the
 *      tree owns it, its content block and its attribute array, and frees
 *      them when the item goes (the tree's code 21).
 *  (2) an XML_ITEM's cdata flag is set only together with a content.
 *  (3) attributeCount equals the number of entries in attributes.
 *  (4) the scan state exists only while XML_PARSE_DATA runs.
 *
 * Main thread only: the last error and the report flag are process-wide.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "core/fsspec.h"
#include "core/memory.h"

struct CPWIND;
struct N_TV;
struct N_TV_ITEM;
struct TOKENIZER_CMPL;
struct TOKENIZER_CMP;
struct XML_PARSER;

// Creation flags.
enum : uint32_t {
    XML_F_HIDDEN              = 0x1,
    XML_F_REPORT_ERRORS       = 0x2,
    XML_F_JOIN_ATTRIBUTE_NAME = 0x4,
    XML_F_EDIT_CONTENT        = 0x8,
    XML_F_EDIT_VALUES         = 0x10,
    XML_F_EDIT_NAMES          = 0x20,
    XML_F_EDIT_STRUCTURE      = 0x40,
    XML_F_CLOSE_HIDES         = 0x80,
    XML_F_SHOW_PREFERRED      = 0x100,
    XML_F_RETITLE_ON_SAVE     = 0x200,
    XML_F_TREE_STYLE          = 0x400,
    XML_F_SAVEABLE            = 0x800,
    XML_F_DROP_BREAKS         = 0x1000,
    XML_F_MIXED_CONTENT       = 0x2000,
    XML_F_TRIM_SPACES         = 0x4000,
    XML_F_KEEP_BAD_ENTITIES   = 0x8000,
    XML_F_STOP_AFTER_ROOT     = 0x10000,
    XML_F_RAW_TEXT            = 0x20000,
};

// Tree item kinds.
enum : uint32_t {
    XML_K_PROLOG = 0, XML_K_INSTRUCTION, XML_K_ELEMENT, XML_K_DOCTYPE, XML_K_DOCTYPE_ENTRY,
};

// Document sources.
enum : uint32_t {
    XML_SRC_NONE = 0, XML_SRC_STOPPED = 1, XML_SRC_FILE = 2,
};

// Error codes (gXML_LAST_ERROR); XML_GET_LAST_ERROR_STRING gives the texts.
enum : int32_t {
    XML_E_NONE = 0, XML_E_MEMORY, XML_E_TOKENIZER, XML_E_OPEN, XML_E_EMPTY, XML_E_READ, XML_E_TOKEN,
    XML_E_UNEXPECTED_LT, XML_E_UNEXPECTED_QUESTION, XML_E_UNEXPECTED_GT, XML_E_UNEXPECTED_BANG,
    XML_E_UNEXPECTED_EQUALS, XML_E_UNEXPECTED_SLASH, XML_E_TOO_LONG, XML_E_END_TAG, XML_E_END_OF_DATA,
    XML_E_SCAN, XML_E_ESCAPE, XML_E_DOCTYPE, XML_E_WRITE_TAG, XML_E_WRITE_STRING, XML_E_WRITE_COMMENT,
    XML_E_MOVE, XML_E_NO_DATA, XML_E_CORRUPT, XML_E_PARAMETERS, XML_E_ATTRIBUTE_INDEX, XML_E_ATTRIBUTE_NOT_FOUND,
    XML_E_DUPLICATE_ATTRIBUTE, XML_E_PROLOG_TEXT, XML_E_DOCTYPE_TEXT, XML_E_COPY_PASTE, XML_E_TOP_LEVEL,
    XML_E_ENCODING,   // the bytes are not in the document's encoding
};

// Properties of XML_GET_PROPERTY / XML_SET_PROPERTY.
enum : uint32_t {
    XML_P_VISIBLE = 0, XML_P_MODIFIED, XML_P_FILE, XML_P_SAVEABLE, XML_P_WINDOW,
};

constexpr uint32_t XML_TOKEN_SIZE = 32767;   // one text run holds at most 32766 bytes
constexpr uint32_t XML_MAX_DEPTH = 32;       // elements in a chain from the root down

struct XML_ATTRIBUTE {
    uint8_t name[256];    // length-prefixed
    uint8_t value[256];   // length-prefixed
};

struct XML_ITEM {
    uint8_t name[256];          // length-prefixed
    uint8_t cdata;              // 1: the content is (to be written as) a CDATA section
    char *content;              // zero-terminated, a memory block of its own, or null
    uint16_t attributeCount;
    XML_ATTRIBUTE *attributes;  // growable array (MEM_DB), document order
    uint32_t handle;            // the tree item's user word
};

// (parser, element name, text, bytes remaining, content block variable,
// user word) -> 0 not handled, -1 failure, else bytes consumed minus one.
typedef int32_t (*XML_SCANPROC_PROC)(XML_PARSER *parser, const uint8_t *name, const uint8_t *text,
                                     uint32_t remaining, char **content, uint32_t userWord);

struct XML_SCANPROC {
    LLD link;
    uint8_t name[256];
    XML_SCANPROC_PROC proc;
    uint32_t userWord;
};

struct XML_PARSER {
    CPWIND *window;
    N_TV *tree;
    N_RV attributes;
    uint8_t name[256];
    uint8_t editBuffer[256];
    uint8_t modified;
    uint32_t source;            // XML_SRC_*
    CP_FSSPEC file;
    uint32_t creator, type;
    uint32_t flags;
    TOKENIZER_CMPL *tokenizer;
    TOKENIZER_CMP *scan;
    XML_SCANPROC *scans;        // list head
    uint32_t handle;            // the tree's owner data
};

// One entity of gXML_ESCAPES.
struct XML_ESCAPE {
    uint32_t length;
    char text[8];
    uint8_t character;
};
constexpr uint32_t XML_ESCAPE_COUNT = 5;
extern const XML_ESCAPE gXML_ESCAPES[XML_ESCAPE_COUNT];
extern int32_t gXML_LAST_ERROR;
extern uint32_t gXML_FLAGS;

// Life of a parser.
XML_PARSER *XML_PARSE_INIT(const uint8_t *name, uint32_t flags);
void XML_PARSE_KILL(XML_PARSER *parser);
void XML_PARSE_CLEAR(XML_PARSER *parser);
int32_t XML_PARSE_DATA(XML_PARSER *parser, const void *data, uint32_t length);
int32_t XML_PARSE_FILE(XML_PARSER *parser, const CP_FSSPEC *file);
// XML_PARSE_DATA with the bytes read as an encoding (XML_ENCODING of
// xmlcodec.h) whatever they declare; -1 as XML_PARSE_DATA.
int32_t _XML_PARSE_DATA_ENCODED(XML_PARSER *parser, const void *data, uint32_t length, int32_t encoding);

// Errors.
int32_t XML_GET_LAST_ERROR(void);
const uint8_t *XML_GET_LAST_ERROR_STRING(void);
const uint8_t *XML_GET_LAST_ERROR_STRING_AND_CODE(int32_t *code);
// Records code as the last error (queued on the core error list when the
// report flag is set, or always when `always`); info may be null.
void _XML_SET_ERROR(int32_t code, const char *info, int32_t always = 0);

int32_t XML_GET_PROPERTY(XML_PARSER *parser, uint32_t which, void *out);
int32_t XML_SET_PROPERTY(XML_PARSER *parser, uint32_t which, const void *in);

int32_t XML_PARSE_ELEMENT_SCAN_ADD(XML_PARSER *parser, const uint8_t *name, XML_SCANPROC_PROC proc,
                                   uint32_t userWord);
void XML_PARSE_ELEMENT_SCAN_REMOVE(XML_PARSER *parser, const uint8_t *name);
void XML_PARSE_ELEMENT_SCAN_REMOVE_ALL(XML_PARSER *parser);

int32_t XML_IS_VALID_NAME(const uint8_t *name);

// Tree records: the XML_ITEM of a tree item (null for none), a new item
// record with its handle, and its release (content and attributes too).
XML_ITEM *XML_ITEM_OF(const N_TV_ITEM *item);
XML_ITEM *_XML_ITEM_NEW(const uint8_t *name);
void _XML_ITEM_FREE(XML_ITEM *data);
// Appends a tree item of the kind under parent (null: top level) with a
// new XML_ITEM named name; null (error 1) when the tree refuses.
N_TV_ITEM *_XML_ADD_ITEM(XML_PARSER *parser, N_TV_ITEM *parent, const uint8_t *name, uint32_t kind);
// The parser's handle (the tree's owner data), and the record's release
// (called by the window's final message, or by XML_PARSE_KILL without one).
uint32_t _XML_PARSER_HANDLE_NEW(XML_PARSER *parser);
void _XML_PARSER_HANDLE_FREE(uint32_t handle);
void _XML_PARSER_FREE(XML_PARSER *parser);
// The parser whose tree this is (the tree's owner data), or null.
XML_PARSER *_XML_PARSER_OF_TREE(const N_TV *tree);
