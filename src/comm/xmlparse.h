/*
 * xmlparse.h -- XML_PARSE_: XML text into a document tree, the tree's
 * records, the process-wide last error and the name rule.
 *
 * A document's tree is plain nodes (xmltree.h), each carrying an XML_ITEM
 * and one of the kinds XML_K_*. Top level holds, in this order, the prolog
 * container, the document type container (when there is one) and the root
 * element. Where the windows' layer fills gXML_VIEW_HANDLERS, every
 * document also has a window that shows its tree (hidden for scratch
 * documents); without it a document is the tree alone, as on a server.
 *
 * Text inside is Windows Latin 1. A document is decoded from its declared
 * encoding as it is read (UTF-8 when none is declared; UTF-16 with a
 * byte-order mark, ISO-8859-1, Windows-1252 and Mac Roman too); a
 * character without a Windows Latin 1 byte is kept in the text as its
 * decimal numeric reference ("&#20013;"), which the writer gives back as
 * the character.
 *
 * Invariants:
 *  (1) the tree owns every node's content block and attribute array.
 *  (2) an XML_ITEM's cdata flag is set only together with a content.
 *  (3) attributes holds room for attributeRoom entries, the first
 *      attributeCount of them used, in document order; every name and
 *      value they point at lies in the block's texts area.
 *  (4) the scan state exists only while XML_PARSE_DATA runs.
 *  (5) an item's name lies in its node's own block or in the texts area.
 *
 * Main thread only: the last error and the report flag are process-wide.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/memory.h"

struct CPWIND;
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
    XML_E_CHARACTER,  // a control character XML does not allow (U+0000 among them)
};

// Properties of XML_GET_PROPERTY / XML_SET_PROPERTY.
enum : uint32_t {
    XML_P_VISIBLE = 0, XML_P_MODIFIED, XML_P_FILE, XML_P_SAVEABLE, XML_P_WINDOW,
};

constexpr uint32_t XML_TOKEN_SIZE = 32767;   // one text run holds at most 32766 bytes
constexpr uint32_t XML_MAX_DEPTH = 32;       // elements in a chain from the root down
constexpr uint16_t XML_MAX_LEVEL = XML_MAX_DEPTH - 1;   // a node's deepest level

// An attribute: name and value are length-prefixed texts of up to 255
// characters kept in the texts area of its item's attribute block, never
// null. Change them through _XML_ATTRIBUTE_SET_NAME / _VALUE.
struct XML_ATTRIBUTE {
    const uint8_t *name;
    const uint8_t *value;
};

// A node's record. The name (length-prefixed, up to 255 characters, never
// null) sits after the node itself or, once it grew, in the texts area;
// change it through _XML_ITEM_SET_NAME. The attribute block holds
// attributeRoom entries followed by textRoom bytes of texts, textUsed of
// them written (texts of removed or replaced entries stay until the block
// is next rebuilt).
struct XML_ITEM {
    const uint8_t *name;        // length-prefixed
    uint8_t cdata;              // 1: the content is (to be written as) a CDATA section
    uint16_t attributeCount;
    uint16_t attributeRoom;     // entries the block has room for
    char *content;              // zero-terminated, a memory block of its own, or null
    XML_ATTRIBUTE *attributes;  // memory block: entries in document order, then the texts area
    uint32_t textUsed;
    uint32_t textRoom;
    uint32_t handle;            // its node's handle, 0 until XML_NODE_HANDLE
};

// One node of a document's tree (xmltree.h).
struct XML_NODE {
    XML_NODE *next;
    XML_NODE *prev;     // the head's: the list's last node
    XML_NODE *parent;   // null at top level
    XML_NODE *child;    // first child, null for a leaf
    uint16_t level;     // 0 at top level
    uint32_t kind;      // XML_K_*
    XML_ITEM data;
};

struct XML_TREE {
    XML_NODE *firstRoot;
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
    CPWIND *window;             // its window (the windows' layer sets it), or null
    XML_TREE tree;
    uint8_t name[256];
    uint8_t modified;
    uint32_t source;            // XML_SRC_*
    CP_FSSPEC file;
    uint32_t creator, type;
    uint32_t flags;
    TOKENIZER_CMPL *tokenizer;
    TOKENIZER_CMP *scan;
    XML_SCANPROC *scans;        // list head
    uint32_t handle;            // _XML_PARSER_OF_HANDLE
};

// The document window's side, filled by the windows' layer; with a member
// unset the document goes without it.
struct XML_VIEW_HANDLERS {
    // Makes the document's window (shown unless it is hidden); 0 when it
    // cannot be made.
    int32_t (*open)(XML_PARSER *parser);
    // Kills the window, whose end frees the parser (_XML_PARSER_FREE).
    void (*close)(XML_PARSER *parser);
    // The tree changed: the window shows it as it is now.
    void (*update)(XML_PARSER *parser);
    void (*setTitle)(XML_PARSER *parser, const uint8_t *title);
    int32_t (*visible)(const XML_PARSER *parser);
    void (*setVisible)(XML_PARSER *parser, int32_t visible);
    // The clipboard's text: put (1 when taken), and a new block of *size
    // bytes (null when it holds none).
    int32_t (*clipPut)(const void *text, uint32_t size);
    void *(*clipGet)(uint32_t *size);
};
extern XML_VIEW_HANDLERS gXML_VIEW_HANDLERS;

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

// Tree records: the XML_ITEM of a node (null for none); a node's handle
// (given on the first call), and the node of a handle (null when it is
// gone): what a window's rows keep.
XML_ITEM *XML_ITEM_OF(const XML_NODE *node);
uint32_t XML_NODE_HANDLE(XML_NODE *node);
XML_NODE *XML_NODE_OF_HANDLE(uint32_t handle);
// Appends a node of the kind under parent (null: top level) named name;
// null (error 1) when out of memory or too deep.
XML_NODE *_XML_ADD_ITEM(XML_PARSER *parser, XML_NODE *parent, const uint8_t *name, uint32_t kind);
// An attribute appended to an item (value null: empty); its index, or -1
// when out of memory or the item holds the most it can. Takes amortised
// constant time.
int32_t _XML_ATTRIBUTE_ADD(XML_ITEM *item, const uint8_t *name, const uint8_t *value);
// Removes the attribute at index, keeping the others' order; 0 for a bad index.
int32_t _XML_ATTRIBUTE_REMOVE(XML_ITEM *item, uint32_t index);
// The attribute at index given a new name or value (null: empty); 0 for a
// bad index or when out of memory, changing nothing. Earlier name and value
// pointers of the item may move.
int32_t _XML_ATTRIBUTE_SET_NAME(XML_ITEM *item, uint32_t index, const uint8_t *name);
int32_t _XML_ATTRIBUTE_SET_VALUE(XML_ITEM *item, uint32_t index, const uint8_t *value);
// The item renamed (null: unnamed); 0, changing nothing, when out of memory.
int32_t _XML_ITEM_SET_NAME(XML_ITEM *item, const uint8_t *name);
// The parser of a handle (null when it is gone), and the record's release
// (by the window's final message, or by XML_PARSE_KILL without one).
XML_PARSER *_XML_PARSER_OF_HANDLE(uint32_t handle);
void _XML_PARSER_FREE(XML_PARSER *parser);
