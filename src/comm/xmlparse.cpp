/*
 * xmlparse.cpp -- XML_PARSE_: the parser's life, its state machine, text
 * runs, quoted values, comments, CDATA and the one-word DOCTYPE; the
 * process-wide last error; attribute storage and the parsers' handles.
 *
 * The markup is split by the tokenizer (white space skipped, delimiters
 * < > / ? ! = [, the quotes read by _XML_PARSE_SCAN_QUOTE, "--", DOCTYPE
 * and CDATA reserved); element text is read here, straight from the data,
 * into the scan's token buffer. A parse adds nodes to the tree and tells
 * the window (when there is one) once at the end.
 *
 * States: 1 between tags, 2 after '<', 3 after "<?" or "<!", 4 in a tag
 * after its name, 5 after an attribute name, 6 after '=', 8 before the
 * closing '>', 9 in an end tag, 10 after "<![".
 *
 * Invariants:
 *  (1) parser handles are indexes + 1 into sParsers; 0 is none; a freed
 *      handle's slot is null until it is given out again.
 *  (2) a numeric reference the decoder made for a character without a
 *      Latin 1 byte (its offset is in ctx.kept) is copied as text, never
 *      decoded.
 */
#include "comm/xmlparse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "comm/tokenizer.h"
#include "comm/xmlcodec.h"
#include "comm/xmltree.h"
#include "core/fsfile.h"
#include "core/fsobj.h"
#include "core/message.h"
#include "core/strings.h"
#include "platform/text1252.h"

// Turns the bytes of a document into a tree of items. XML_PARSE_FILE reads a file and hands it to
// XML_PARSE_DATA; there the bytes are decoded, tested for control characters and split into
// tokens, and Parse::step moves a state machine on with each token, adding items, attributes and
// text. Element text, comments and CDATA are read directly from the data, by moving the scan's
// position between two tokens. Each item keeps its attributes and their texts in one block that
// reserve rebuilds as it grows. The last error, the handlers and the handle table are shared by
// all parsers.
const XML_ESCAPE gXML_ESCAPES[XML_ESCAPE_COUNT] = {
    {5, "&amp;", '&'}, {6, "&apos;", '\''}, {4, "&gt;", '>'}, {4, "&lt;", '<'}, {6, "&quot;", '"'},
};
// One code for all parsers. A later success does not reset it, so it says something only after a
// call that failed.
int32_t gXML_LAST_ERROR;
// XML_PARSE_INIT sets the report bit here, so one parser asking for reports turns them on for the
// errors of all.
uint32_t gXML_FLAGS;
// The handlers start out null and are tested before use, which lets a document be parsed without a
// window.
XML_VIEW_HANDLERS gXML_VIEW_HANDLERS;

namespace {

// The position in this list is the error code, so entries can only be added at the end and in step
// with the XML_E_ codes. Code 13, for example, is "token too long".
constexpr const char *kMessages[] = {
    "",
    "Failed to allocate memory",
    "Failed to initialize tokenizer",
    "Failed to open file",
    "File contains no data",
    "Failed to read file",
    "Parse error, unknown token type",
    "Parse error, unexpected token <",
    "Parse error, unexpected token ?",
    "Parse error, unexpected token >",
    "Parse error, unexpected token !",
    "Parse error, unexpected token =",
    "Parse error, unexpected token /",
    "Parse error, token too long",
    "Parse error, name of end tag does not match name of start tag",
    "Parse error, unexpected end of file/data",
    "Parse error, custom Element Scan failed",
    "Parse error, unknown Escape Code",
    "Parse error, unexpected Document Type Declaration",
    "Illegal parameter(s) for XML_WRITE_TAG",
    "Illegal parameter(s) for XML_WRITE_STRING.",
    "Illegal parameter(s) for XML_WRITE_COMMENT",
    "Navigate error, can't execute move command",
    "Navigate error, no data available",
    "Navigate error, data structure corrupt",
    "Illegal parameters",
    "Illegal Ellement attribute index",
    "Attribute not found",
    "Duplicate attribute found",
    "Failed to convert XML process instructions to text",
    "Failed to convert XML document type declaration to text",
    "An error occured while copy/pasting XML elements",
    "Parse error, found unexpected data at top level of xml",
    "Parse error, the bytes are not in the document's character encoding",
    "Parse error, a control character that XML does not allow",
};
constexpr int32_t kMessageCount = int32_t(sizeof kMessages / sizeof kMessages[0]);
// Reused by each call that returns an error text, so a caller must copy the text to keep it.
uint8_t sErrorText[256];
constexpr int32_t kReportCode = -1;   // the code of queued XML errors

// Zero has no message of its own: it gives "Unknown error", as any code outside the list does.
const char *messageOf(int32_t code)
{
    return code > 0 && code < kMessageCount ? kMessages[code] : "Unknown error";
}

/* ---------------------------------------------------------------- handles */

std::vector<void *> sParsers;
// Holds handles, not indexes. The one freed last is given out first.
std::vector<uint32_t> sFreeParsers;

// A freed handle is reused before the table grows: after freeing 2 and then 5, the next parser
// gets 5 in slot 4. A handle kept past its parser's end can therefore name a newer one.
uint32_t handleNew(std::vector<void *> &table, std::vector<uint32_t> &freeList, void *p)
{
    if (!freeList.empty()) {
        const uint32_t h = freeList.back();
        freeList.pop_back();
        table[h - 1] = p;
        return h;
    }
    table.push_back(p);
    return uint32_t(table.size());
}

// The test for an empty slot keeps a second free of the same handle out of the list; entered
// twice, it would later be given to two parsers.
void handleFree(std::vector<void *> &table, std::vector<uint32_t> &freeList, uint32_t h)
{
    if (!h || h > table.size() || !table[h - 1]) return;
    table[h - 1] = nullptr;
    freeList.push_back(h);
}

inline void *handleGet(const std::vector<void *> &table, uint32_t h)
{
    return h && h <= table.size() ? table[h - 1] : nullptr;
}

} // namespace

/* ---------------------------------------------------------------- errors */

void _XML_SET_ERROR(int32_t code, const char *info, int32_t always)
{
    // The code is stored whether or not a message goes out. `always` sends the message even when
    // reports are off.
    gXML_LAST_ERROR = code;
    if (always || (gXML_FLAGS & XML_F_REPORT_ERRORS)) {
        CP_CORE_MESSAGEC(messageOf(code), kReportCode, info ? info : "", "XML", 0, CP_MSG_LEVEL_ERROR);
    }
}

// Reading the code clears it, so a second call gives 0.
int32_t XML_GET_LAST_ERROR(void)
{
    const int32_t e = gXML_LAST_ERROR;
    gXML_LAST_ERROR = 0;
    return e;
}

const uint8_t *XML_GET_LAST_ERROR_STRING(void)
{
    const int32_t e = XML_GET_LAST_ERROR();
    if (!e) return nullptr;
    STR_C2P(messageOf(e), sErrorText);
    return sErrorText;
}

// The code has to be taken first, because fetching the text clears it.
const uint8_t *XML_GET_LAST_ERROR_STRING_AND_CODE(int32_t *code)
{
    if (code) *code = gXML_LAST_ERROR;
    return XML_GET_LAST_ERROR_STRING();
}

/* ---------------------------------------------------------------- items */

XML_ITEM *XML_ITEM_OF(const XML_NODE *node) { return node ? const_cast<XML_ITEM *>(&node->data) : nullptr; }

// A null parent puts the item at the top level. A null parser returns null without a code; a
// refusal by the tree is reported as a lack of memory.
XML_NODE *_XML_ADD_ITEM(XML_PARSER *parser, XML_NODE *parent, const uint8_t *name, uint32_t kind)
{
    if (!parser) return nullptr;
    XML_NODE *node = _XML_TREE_ADD(&parser->tree, parent, name, kind);
    if (!node) _XML_SET_ERROR(XML_E_MEMORY, "tree node");
    return node;
}

namespace {

// The block holds attributeRoom entries and then the texts. The start of the texts thus depends on
// the room, not on the count, and moves when the room changes.
uint8_t *textsOf(const XML_ITEM *d)
{
    return d->attributes ? reinterpret_cast<uint8_t *>(d->attributes + d->attributeRoom) : nullptr;
}

// Tells whether a text lies in this block. An item's name may be stored outside it, and then it
// must be neither counted nor moved when the block is rebuilt.
bool inTexts(const XML_ITEM *d, const uint8_t *p)
{
    const uint8_t *t = textsOf(d);
    return t && p >= t && p < t + d->textRoom;
}

// Copies a length-prefixed text to the end of the texts area, which has room.
const uint8_t *putText(XML_ITEM *d, const uint8_t *text, uint32_t length)
{
    // The used size only grows. The space of a replaced or removed text stays taken until reserve
    // packs the block.
    uint8_t *at = textsOf(d) + d->textUsed;
    at[0] = uint8_t(length);
    memcpy(at + 1, text, length);
    d->textUsed += length + 1;
    return at;
}

// Room for `entries` more attributes and `bytes` more text. When the block
// lacks either it is rebuilt: entries doubled as needed (a long run of
// attributes stays linear), the live texts packed into a texts area twice
// their size, and every pointer moved. false, changing nothing, when out of
// memory or the item holds the most attributes it can.
bool reserve(XML_ITEM *d, uint32_t entries, uint32_t bytes)
{
    const uint32_t count = d->attributeCount;
    // The count is 16 bits wide, so an item holds 65535 attributes at most.
    if (count + entries > UINT16_MAX) return false;
    if (count + entries <= d->attributeRoom && d->textUsed + bytes <= d->textRoom) return true;
    uint32_t room = d->attributeRoom;
    // Starts at 2 entries and doubles. An item holding id="7" and class="ab" has 2 entries in use
    // and 5 + 9 = 14 bytes of text, counting the length bytes. Adding x="1" needs 4 more bytes, so
    // the new block has 4 entries and 2 * (14 + 4) = 36 bytes of text.
    if (count + entries > room) room = std::min<uint32_t>(UINT16_MAX, std::max({2u, 2u * room, count + entries}));
    const bool nameInside = inTexts(d, d->name);
    uint32_t live = nameInside ? d->name[0] + 1u : 0;
    for (uint32_t i = 0; i < count; i++) live += d->attributes[i].name[0] + d->attributes[i].value[0] + 2u;
    const uint32_t textRoom = std::max<uint32_t>(32, 2 * (live + bytes));
    // Entries are written as they are used: no need to clear the block.
    auto *block = static_cast<XML_ATTRIBUTE *>(
        MEM_NEW_PTR(room * uint32_t(sizeof(XML_ATTRIBUTE)) + textRoom, MEM_F_ALLOC));
    if (!block) return false;
    // The new layout is built in a copy of the record while the old block is still whole, since
    // all texts are read from it. The old block is released only after the last one has been
    // copied.
    XML_ITEM next = *d;
    next.attributes = block;
    next.attributeRoom = uint16_t(room);
    next.textRoom = textRoom;
    next.textUsed = 0;
    if (nameInside) next.name = putText(&next, d->name + 1, d->name[0]);
    for (uint32_t i = 0; i < count; i++) {
        const XML_ATTRIBUTE &a = d->attributes[i];
        block[i].name = putText(&next, a.name + 1, a.name[0]);
        block[i].value = putText(&next, a.value + 1, a.value[0]);
    }
    MEM_DISPOSE_PTR(&d->attributes);
    *d = next;
    return true;
}

// The text pointer an edit names: index -1 the item's name, else the
// attribute's name or value.
const uint8_t *&slotOf(XML_ITEM *d, int32_t index, bool value)
{
    if (index < 0) return d->name;
    return value ? d->attributes[index].value : d->attributes[index].name;
}

// Points the slot at a copy of text (up to 255 bytes): in place when it is
// no longer than the text there now, else at the end of the texts area.
bool storeText(XML_ITEM *d, int32_t index, bool value, const uint8_t *text, uint32_t length)
{
    // The length byte holds 255 at most, so a longer text is cut there.
    length = std::min<uint32_t>(length, 255);
    // Storing in place keeps the pointer and needs no memory, so it cannot fail. The move has to
    // allow for overlap, as the new text may be part of the old one.
    if (const uint8_t *now = slotOf(d, index, value); now && length <= now[0]) {
        auto *at = const_cast<uint8_t *>(now);
        if (length) memmove(at + 1, text, length);
        at[0] = uint8_t(length);
        return true;
    }
    // The text may lie in the block that is about to move.
    uint8_t copy[256];
    if (length) memcpy(copy, text, length);
    if (!reserve(d, 0, length + 1)) return false;
    // The slot is looked up again because reserve may have moved the entries, which would leave an
    // earlier reference pointing into the released block.
    slotOf(d, index, value) = putText(d, copy, length);
    return true;
}

// With lengthOf, lets a null text count as an empty one.
const uint8_t *bytesOf(const uint8_t *text) { return text ? text + 1 : nullptr; }
uint32_t lengthOf(const uint8_t *text) { return text ? text[0] : 0; }

} // namespace

int32_t _XML_ATTRIBUTE_ADD(XML_ITEM *d, const uint8_t *name, const uint8_t *value)
{
    if (!d || !name) return -1;
    // Both texts are copied first, as they may lie in this item's own block, which reserve can
    // release.
    uint8_t nm[256], val[256];
    STR_COPY(nm, name);
    if (value) STR_COPY(val, value);
    else val[0] = 0;
    // Room for both texts and their length bytes is taken at once, so the two writes below cannot
    // fail halfway.
    if (!reserve(d, 1, nm[0] + val[0] + 2u)) return -1;
    XML_ATTRIBUTE &a = d->attributes[d->attributeCount];
    a.name = putText(d, nm + 1, nm[0]);
    a.value = putText(d, val + 1, val[0]);
    // Gives the new attribute's index, which is the count before it was raised. Names are not
    // compared, so callers must look for duplicates first.
    return d->attributeCount++;
}

int32_t _XML_ATTRIBUTE_SET_NAME(XML_ITEM *d, uint32_t index, const uint8_t *name)
{
    if (!d || index >= d->attributeCount) return 0;
    return storeText(d, int32_t(index), false, bytesOf(name), lengthOf(name)) ? 1 : 0;
}

int32_t _XML_ATTRIBUTE_SET_VALUE(XML_ITEM *d, uint32_t index, const uint8_t *value)
{
    if (!d || index >= d->attributeCount) return 0;
    return storeText(d, int32_t(index), true, bytesOf(value), lengthOf(value)) ? 1 : 0;
}

// A name longer than the present one moves into the item's block. This works without attributes
// too: the block then has no entries and holds only texts.
int32_t _XML_ITEM_SET_NAME(XML_ITEM *d, const uint8_t *name)
{
    if (!d) return 0;
    return storeText(d, -1, false, bytesOf(name), lengthOf(name)) ? 1 : 0;
}

int32_t _XML_ATTRIBUTE_REMOVE(XML_ITEM *d, uint32_t index)
{
    if (!d || index >= d->attributeCount) return 0;
    // The later entries move down, so their indexes drop by one. Only the entries move; the
    // removed texts keep their space until the block is rebuilt.
    memmove(static_cast<void *>(d->attributes + index), d->attributes + index + 1,
            (d->attributeCount - index - 1) * sizeof(XML_ATTRIBUTE));
    d->attributeCount--;
    return 1;
}

XML_PARSER *_XML_PARSER_OF_HANDLE(uint32_t handle) { return static_cast<XML_PARSER *>(handleGet(sParsers, handle)); }

/* ---------------------------------------------------------------- the name rule */

int32_t XML_IS_VALID_NAME(const uint8_t *name)
{
    if (!name || !name[0]) return 0;
    auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const uint8_t first = name[1];
    // A name of one character must be a letter: "_" is refused, while "_a" passes the rule below.
    if (name[0] == 1) return letter(first) ? 1 : 0;
    if (!letter(first) && first != ':' && first != '_') return 0;
    // Position 0 is the length and 1 has been tested, so the loop starts at 2. Only ASCII letters
    // count, so a byte above 127 is refused.
    for (uint32_t i = 2; i <= name[0]; i++) {
        const uint8_t c = name[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != ':' && c != '_' && c != '.') return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- the parse */

namespace {

// Token codes of the parser's definition.
enum : uint16_t {
    kLt = 1, kGt = 2, kSlash = 3, kQuestion = 4, kBang = 5, kEquals = 6, kApos = 7, kQuote = 8, kBracket = 9,
    kDashes = 10, kDoctype = 16, kCdata = 17, kValue = 18,
};

enum class Mode { None, Instruction, Declaration, Element };


// Handed to the tokenizer as its user word and read back in scanQuote. It owns nothing: the data,
// the list and the record itself must outlive the scan.
struct Ctx {
    XML_PARSER *parser;
    const uint8_t *data;
    uint32_t length;
    const std::vector<uint32_t> *kept;
    bool keepWide;   // the system's own text: references past Latin 1 stay as they are
};

// The binary search needs the offsets in ascending order.
bool isKept(const Ctx &c, uint32_t p)
{
    return c.kept && std::binary_search(c.kept->begin(), c.kept->end(), p);
}

// Reads the entity or reference at d[p] == '&'. Kept references are
// copied as text (*n bytes into out). Returns 1 with the bytes appended
// and *used bytes consumed, or 0 when it is no entity we know.
int32_t entity(const Ctx &c, uint32_t p, uint8_t *out, uint32_t *n, uint32_t *used)
{
    const uint8_t *d = c.data;
    const uint32_t left = c.length - p;
    // This test must come first: the reference stands for a character without a byte here, and the
    // numeric branch below would refuse it or treat it by other rules.
    if (isKept(c, p)) {
        uint32_t k = 0;
        while (k < left && d[p + k] != ';') k++;
        if (k == left) return 0;
        *n = k + 1;
        memcpy(out, d + p, k + 1);
        *used = k + 1;
        return 1;
    }
    // The match is exact and includes the semicolon, so "&AMP;" is not known. The length test
    // keeps the comparison within the data.
    for (const XML_ESCAPE &e : gXML_ESCAPES)
        if (left >= e.length && memcmp(d + p, e.text, e.length) == 0) {
            out[0] = e.character;
            *n = 1;
            *used = e.length;
            return 1;
        }
    // The shortest reference, "&#1;", has four bytes. With that many left, the mark and the first
    // digit can be read without a further test.
    if (left < 4 || d[p + 1] != '#') return 0;
    uint32_t k = p + 2;
    const bool hex = d[k] == 'x' || d[k] == 'X';
    if (hex) k++;
    uint32_t value = 0, digits = 0;
    for (; k < c.length; k++, digits++) {
        const uint8_t x = d[k];
        uint32_t v;
        if (x >= '0' && x <= '9') v = x - '0';
        else if (hex && x >= 'a' && x <= 'f') v = x - 'a' + 10;
        else if (hex && x >= 'A' && x <= 'F') v = x - 'A' + 10;
        else break;
        // Once past 0x10FFFF the value stops growing, so a long run of digits cannot wrap round to
        // a valid character. The digits are still consumed to find the semicolon.
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + v;
    }
    // For "&#65;" the loop ends at offset 4 with the value 65; the byte 'A' is appended and 5
    // bytes are consumed.
    if (!digits || k >= c.length || d[k] != ';') return 0;
    const int32_t b = value == 0 || value > 0x10FFFF ? -1 : XML_CODEC_UNI_TO_LATIN1(value);
    // Keeps a reference such as "&#x4E2D;" as its eight characters. The halves of surrogate pairs
    // are left out, and the length test bounds the copy at the 16 bytes of the callers' buffers.
    if (b < 0 && c.keepWide && value > 0xFF && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && k - p < 16) {
        *n = k + 1 - p;
        memcpy(out, d + p, *n);
        *used = *n;
        return 1;
    }
    if (b < 0) return 0;   // no Latin 1 byte: refused
    out[0] = uint8_t(b);
    *n = 1;
    *used = k + 1 - p;
    return 1;
}

// The quoted value: up to the same quote, entities always decoded.
int32_t scanQuote(TOKENIZER_CMP *s, uintptr_t user)
{
    Ctx &c = *reinterpret_cast<Ctx *>(user);
    const uint32_t flags = c.parser->flags;
    // The position is already past the opening quote, so the byte before it tells which quote ends
    // the value. The other kind is ordinary text inside it.
    const uint8_t q = c.data[s->position - 1];
    const uint32_t room = XML_TOKEN_SIZE - 1;
    // When neither flag is set no byte has to be dropped, and whole runs can be copied instead of
    // single bytes.
    const bool plain = !(flags & (XML_F_DROP_BREAKS | XML_F_TRIM_SPACES));
    uint32_t p = s->position, n = 0;
    uint8_t *t = s->text;
    while (p < c.length && c.data[p] != q) {
        if (plain) {
            // A run without references is copied whole.
            uint32_t e = p;
            while (e < c.length && c.data[e] != q && c.data[e] != '&') e++;
            if (e - p > room - n) return 0;
            memcpy(t + n, c.data + p, e - p);
            n += e - p;
            p = e;
            if (p == c.length || c.data[p] == q) break;
        }
        const uint8_t b = c.data[p];
        if (b == '&') {
            uint8_t buf[16];
            uint32_t got = 0, used = 0;
            // An unknown reference fails the value in any case; XML_F_KEEP_BAD_ENTITIES is looked
            // at for element text only.
            if (!entity(c, p, buf, &got, &used) || got > sizeof buf) return 0;
            if (room - n < got) return 0;
            memcpy(t + n, buf, got);
            n += got;
            p += used;
            continue;
        }
        p++;
        // Only breaks written literally are dropped. One given as "&#10;" has gone through the
        // branch above and stays in the value.
        if ((flags & XML_F_DROP_BREAKS) && (b == '\r' || b == '\n' || b == '\t')) continue;
        if ((flags & XML_F_TRIM_SPACES) && b == ' ' && n == 0) continue;
        if (n == room) return 0;
        t[n++] = b;
    }
    if (flags & XML_F_TRIM_SPACES)
        while (n && t[n - 1] == ' ') n--;
    t[n] = 0;
    // Steps over the closing quote. A value without one takes the rest of the data, and the scan
    // then finds no further token.
    s->position = p < c.length ? p + 1 : p;
    s->token.length = uint16_t(n);
    s->token.code = kValue;
    return 1;
}

// The state of one parse. `open` is the innermost open element, and its chain of parents serves as
// the stack. The methods return 0 or an XML_E_ code, and the first code ends the parse.
struct Parse {
    Ctx ctx;
    XML_PARSER *parser;
    TOKENIZER_CMP *scan;
    int state = 1;
    // `saved` holds the mode from before a "<!", so that a comment or a CDATA section can restore
    // it.
    Mode mode = Mode::None, saved = Mode::None;
    XML_NODE *open = nullptr, *pi = nullptr, *prolog = nullptr, *doctype = nullptr, *entry = nullptr;
    // rootStarted is set once the root's name has been read, complete once the root has closed.
    // The first shuts out a late document type, the second any further content.
    bool rootStarted = false, complete = false;
    // The names of seen's first `held` attributes, for the duplicate check
    // in constant time. The last attribute's name is left out: joined
    // attribute names may still grow.
    static constexpr uint32_t kFewAttributes = 16;
    const XML_ITEM *seen = nullptr;
    uint32_t held = 0;
    std::unordered_set<std::string> names;

    // Looks for a name among the attributes read so far. Up to 16 are compared directly; beyond
    // that the names go into a set that belongs to one item and is emptied for the next.
    bool taken(const XML_ITEM *d, const uint8_t *nm)
    {
        auto text = [](const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); };
        if (d->attributeCount <= kFewAttributes) {
            // A few names are compared in place: cheaper than hashing them.
            for (uint32_t i = 0; i < d->attributeCount; i++) {
                const uint8_t *a = d->attributes[i].name;
                if (a[0] == nm[0] && memcmp(a + 1, nm + 1, nm[0]) == 0) return true;
            }
            return false;
        }
        if (seen != d) {
            seen = d;
            held = 0;
            names.clear();
        }
        const uint32_t n = d->attributeCount;
        // Adds only the names that came since the last call and stops before the final one. With
        // 17 attributes, 16 are in the set and the last is compared by itself, as joining may
        // still lengthen it.
        for (; held + 1 < n; held++) names.insert(text(d->attributes[held].name));
        if (n && STR_COMPARE_CASE(d->attributes[n - 1].name, nm) == 0) return true;
        return names.count(text(nm)) != 0;
    }

    // The item that receives attributes: the instruction while one is being read, else the open
    // element.
    XML_NODE *current() const { return mode == Mode::Instruction ? pi : open; }

    int32_t fail(int32_t code) { return code; }

    // A name from the current token; error 13 when it does not fit.
    int32_t name(const TOKENIZER_TOKEN &tk, uint8_t *out)
    {
        // Names are stored behind a single length byte, so 255 bytes is the most they can have.
        if (tk.length > 255) return XML_E_TOO_LONG;
        out[0] = uint8_t(tk.length);
        memcpy(out + 1, tk.text, tk.length);
        return 0;
    }

    // Joins the runs of text that lie around child elements: in "<a>x<b></b>y</a>" the content of
    // a becomes "xy".
    int32_t appendText(XML_NODE *item, const uint8_t *bytes, uint32_t n)
    {
        XML_ITEM *d = XML_ITEM_OF(item);
        if (!d) return XML_E_MEMORY;
        const uint32_t old = d->content ? uint32_t(strlen(d->content)) : 0;
        if (!MEM_SET_SIZE_PTR(&d->content, old + n + 1)) return XML_E_MEMORY;
        memcpy(d->content + old, bytes, n);
        d->content[old + n] = 0;
        return 0;
    }

    // Replaces the content where appendText extends it, and takes over the block.
    int32_t setText(XML_NODE *item, char *block)
    {
        XML_ITEM *d = XML_ITEM_OF(item);
        if (!d) return XML_E_MEMORY;
        MEM_DISPOSE_PTR(&d->content);
        d->content = block;
        return 0;
    }

    // Text after a '>' (start tag, end tag, instruction, comment).
    int32_t text()
    {
        const uint8_t *d = ctx.data;
        uint32_t p = scan->position;
        if (p >= ctx.length || d[p] == '<') return 0;
        XML_ITEM *od = open ? XML_ITEM_OF(open) : nullptr;
        // A procedure registered for the open element sees the raw bytes before any entity is
        // decoded. It is asked for each run of text inside that element, including one that
        // follows a child's end tag.
        if (od && parser->scans) {
            for (XML_SCANPROC *e = parser->scans; e; e = reinterpret_cast<XML_SCANPROC *>(e->link.next)) {
                if (STR_COMPARE_CASE(e->name, od->name) != 0) continue;
                char *block = nullptr;
                const int32_t r = e->proc(parser, od->name, d + p, ctx.length - p, &block, e->userWord);
                // An answer of -1 fails the parse. An answer of 0, or no block, falls back to
                // ordinary reading.
                if (r == -1) {
                    MEM_DISPOSE_PTR(&block);
                    return XML_E_SCAN;
                }
                if (r != 0 && block) {
                    setText(open, block);
                    // One byte beyond the reported length is skipped: from position 100 an answer
                    // of 20 continues at 121. The sum is made in 64 bits so that it cannot wrap
                    // before it is held to the data's length.
                    const uint64_t next = uint64_t(p) + uint32_t(r) + 1;
                    scan->position = next > ctx.length ? ctx.length : uint32_t(next);
                    return 0;
                }
                MEM_DISPOSE_PTR(&block);
                break;
            }
        }
        const uint32_t flags = parser->flags;
        // The text is collected in the scan's token buffer, so a single run has the token size,
        // less the terminator, as its limit.
        const uint32_t room = XML_TOKEN_SIZE - 1;
        uint8_t *t = scan->text;
        const bool plain = !(flags & (XML_F_DROP_BREAKS | XML_F_TRIM_SPACES));
        uint32_t n = 0;
        while (p < ctx.length) {
            if (plain) {
                // A run without markup or references is copied whole.
                uint32_t e = p;
                while (e < ctx.length && d[e] != '<' && d[e] != '&') e++;
                if (e - p > room - n) return XML_E_TOO_LONG;
                memcpy(t + n, d + p, e - p);
                n += e - p;
                p = e;
                if (p == ctx.length) break;
            }
            const uint8_t b = d[p];
            if (b == '<') break;
            // With XML_F_RAW_TEXT the ampersand is an ordinary character and references stay as
            // written.
            if (b == '&' && !(flags & XML_F_RAW_TEXT)) {
                uint8_t buf[16];
                uint32_t got = 0, used = 0;
                if (entity(ctx, p, buf, &got, &used) && got <= sizeof buf) {
                    if (room - n < got) return XML_E_TOO_LONG;
                    memcpy(t + n, buf, got);
                    n += got;
                    p += used;
                    continue;
                }
                // With the flag, "a & b" is read as it stands; without it the same text ends the
                // parse with XML_E_ESCAPE.
                if (!(flags & XML_F_KEEP_BAD_ENTITIES)) return XML_E_ESCAPE;
                // Kept: the ampersand is text and reading goes on after it.
            }
            p++;
            if ((flags & XML_F_DROP_BREAKS) && (b == '\r' || b == '\n' || b == '\t')) continue;
            if ((flags & XML_F_TRIM_SPACES) && b == ' ' && n == 0) continue;
            if (n == room) return XML_E_TOO_LONG;
            t[n++] = b;
        }
        // Leaves the scan on the '<' or at the end, so the tokenizer goes on with the next tag and
        // does not see the text.
        scan->position = p;
        if (flags & XML_F_TRIM_SPACES)
            while (n && t[n - 1] == ' ') n--;
        // A run of breaks and tabs alone is dropped. One that also has blanks counts as white but
        // is kept inside an element, so an indent of a line feed and two blanks becomes content,
        // while a line feed and a tab does not.
        bool onlyBreaks = true, onlyWhite = true;
        for (uint32_t i = 0; i < n && onlyWhite; i++) {
            const uint8_t b = t[i];
            if (b != '\r' && b != '\n' && b != '\t') {
                onlyBreaks = false;
                if (b != ' ') onlyWhite = false;
            }
        }
        if (n == 0 || onlyBreaks) return 0;
        // After the root only white space is accepted.
        if (complete) return onlyWhite ? 0 : XML_E_TOP_LEVEL;
        if (!open) return 0;   // text at top level before the root is not kept
        return appendText(open, t, n);
    }

    int32_t comment()
    {
        const uint8_t *d = ctx.data;
        uint32_t p = scan->position;
        while (p + 2 < ctx.length && !(d[p] == '-' && d[p + 1] == '-' && d[p + 2] == '>')) p++;
        // Stopping on the '>' rather than after it lets the tokenizer deliver that token, and step
        // then reads the text behind the comment. In "<a>x<!-- c -->y</a>" the content of a
        // becomes "xy".
        scan->position = p + 2 < ctx.length ? p + 2 : ctx.length;   // on the '>'
        return 0;
    }

    int32_t cdata()
    {
        const uint8_t *d = ctx.data;
        const uint32_t start = scan->position;
        uint32_t p = start;
        while (p + 2 < ctx.length && !(d[p] == ']' && d[p + 1] == ']' && d[p + 2] == '>')) p++;
        // Reached when no "]]>" was found before the data ran out.
        if (p + 2 >= ctx.length) return XML_E_END_OF_DATA;
        if (!open) return XML_E_TOKEN;   // nothing to hold it
        char *block = static_cast<char *>(MEM_NEW_PTR(p - start + 1, MEM_F_ALLOC));
        if (!block) return XML_E_MEMORY;
        // The bytes are copied as they stand, without decoding: "&lt;" stays four characters.
        memcpy(block, d + start, p - start);
        block[p - start] = 0;
        setText(open, block);
        XML_ITEM_OF(open)->cdata = 1;
        // Continues behind the '>', unlike a comment. No token follows for the section's end, so
        // step has already gone back to state 1.
        scan->position = p + 3;
        return 0;
    }

    void closeOpen()
    {
        open = open ? open->parent : nullptr;
    }

    int32_t step(const TOKENIZER_TOKEN &tk)
    {
        switch (tk.code) {
        case kLt:
            if (state != 1) return XML_E_UNEXPECTED_LT;
            state = 2;
            return 0;
        case kGt:
            // Only a document type comes here, because comments and CDATA have restored the
            // earlier mode by now. No text is read after it.
            if (state == 8 && mode == Mode::Declaration) {
                mode = Mode::None;
                state = 1;
                return 0;
            }
            // The end of a start tag, of an end tag with a name, of an instruction or of a
            // comment. All of them may be followed by text.
            if (state == 4 || state == 8) {
                // With no element open after the root has started, this '>' belongs to the root's
                // end tag.
                if (!open && rootStarted) complete = true;
                state = 1;
                if (mode == Mode::Instruction) mode = Mode::None;
                return text();
            }
            // An empty tag such as <b/> ends here: the '/' set state 9 and no name followed, so
            // the element just opened is closed again.
            if (state == 9) {
                closeOpen();
                if (!open) complete = true;
                mode = Mode::None;
                state = 1;
                return 0;
            }
            return XML_E_UNEXPECTED_GT;
        case kSlash:
            // State 2 is the slash of "</a>", state 4 the one of "<a/>". Both lead to state 9,
            // where a name or a '>' tells them apart.
            if (state != 2 && state != 4) return XML_E_UNEXPECTED_SLASH;
            state = 9;
            return 0;
        case kQuestion:
            // For <?xml version="1.0"?> the states run: '<' 2, '?' 3, xml 4, version 5, '=' 6, the
            // value 4, '?' 8, '>' 1.
            if (state == 2) {
                mode = Mode::Instruction;
                state = 3;
                return 0;
            }
            if (state == 4) {
                mode = Mode::None;
                state = 8;
                return 0;
            }
            return XML_E_UNEXPECTED_QUESTION;
        case kBang:
            if (state != 2) return XML_E_UNEXPECTED_BANG;
            saved = mode;
            mode = Mode::Declaration;
            state = 3;
            return 0;
        case kEquals:
            if (state != 5) return XML_E_UNEXPECTED_EQUALS;
            state = 6;
            return 0;
        case kBracket:
            // In "<![CDATA[" the first bracket leads to state 10, the word is accepted there
            // without a change of state, and the second bracket starts the section.
            if (state == 3) {
                state = 10;
                return 0;
            }
            if (state == 10) {
                mode = saved;
                state = 1;
                return cdata();
            }
            return XML_E_TOKEN;
        case kDashes:
            if (state != 3) return XML_E_TOKEN;
            mode = saved;
            state = 8;
            return comment();
        case kDoctype:
            // The state stays 3, so the next word is taken as the document type's name.
            return state == 3 && mode == Mode::Declaration ? 0 : XML_E_TOKEN;
        case kCdata:
            return state == 10 ? 0 : XML_E_TOKEN;
        case kValue: {
            if (state != 6) return XML_E_TOKEN;
            XML_ITEM *d = XML_ITEM_OF(current());
            if (!d || !d->attributeCount) return XML_E_TOKEN;
            // The name was added with an empty value, so the value goes to the last attribute.
            // storeText keeps its first 255 bytes.
            if (!storeText(d, d->attributeCount - 1, true, tk.text, tk.length)) return XML_E_MEMORY;
            state = 4;
            return 0;
        }
        case kApos:
        // scanQuote gives a value it has read the code kValue, so a token with a quote's own code
        // has no place in the grammar.
        case kQuote:
            return XML_E_TOKEN;
        default: return word(tk);
        }
    }

    // Handles a plain word, whose meaning depends on the state alone: an element, instruction or
    // document type name, an attribute name, or the name in an end tag.
    int32_t word(const TOKENIZER_TOKEN &tk)
    {
        uint8_t nm[256];
        switch (state) {
        case 2: {
            if (int32_t e = name(tk, nm)) return e;
            // The limit is tested before the item is added, so a document nested too deeply stops
            // here.
            if (open && uint32_t(open->level) + 1 >= XML_MAX_DEPTH) return XML_E_MEMORY;
            XML_NODE *item = _XML_ADD_ITEM(parser, open, nm, XML_K_ELEMENT);
            if (!item) return XML_E_MEMORY;
            if (!open) rootStarted = true;
            open = item;
            mode = Mode::Element;
            state = 4;
            return 0;
        }
        case 3:
            if (mode == Mode::Instruction) {
                if (int32_t e = name(tk, nm)) return e;
                // Instructions are gathered under the prolog wherever they stand in the document.
                XML_NODE *item = _XML_ADD_ITEM(parser, prolog, nm, XML_K_INSTRUCTION);
                if (!item) return XML_E_MEMORY;
                pi = item;
                state = 4;
                return 0;
            }
            if (mode == Mode::Declaration) {
                // At most one document type, and only before the root.
                if (entry || rootStarted) return XML_E_DOCTYPE;
                if (int32_t e = name(tk, nm)) return e;
                if (!doctype) {
                    static const uint8_t kContainer[] = "\031Document Type Declaration";
                    doctype = _XML_ADD_ITEM(parser, nullptr, kContainer, XML_K_DOCTYPE);
                    if (!doctype) return XML_E_MEMORY;
                }
                entry = _XML_ADD_ITEM(parser, doctype, nm, XML_K_DOCTYPE_ENTRY);
                if (!entry) return XML_E_MEMORY;
                // Only a '>' is accepted next, so anything that follows the name ends the parse.
                state = 8;
                return 0;
            }
            return XML_E_TOKEN;
        case 4: {
            XML_ITEM *d = XML_ITEM_OF(current());
            if (!d) return XML_E_TOKEN;
            if (int32_t e = name(tk, nm)) return e;
            if (taken(d, nm)) return XML_E_DUPLICATE_ATTRIBUTE;
            // The attribute exists from its name on, with an empty value. If no '=' and value
            // follow, the '>' is refused in state 5.
            if (_XML_ATTRIBUTE_ADD(d, nm, nullptr) < 0) return XML_E_MEMORY;
            state = 5;
            return 0;
        }
        case 5: {
            // With the flag, a further word is added to the name without a blank: <a data x="1">
            // gives the attribute "datax". The state stays 5, so more words can follow, up to 255
            // bytes in all.
            if (!(parser->flags & XML_F_JOIN_ATTRIBUTE_NAME)) return XML_E_TOKEN;
            XML_ITEM *d = XML_ITEM_OF(current());
            if (!d || !d->attributeCount) return XML_E_TOKEN;
            uint8_t an[256];
            STR_COPY(an, d->attributes[d->attributeCount - 1].name);
            const uint32_t n = std::min<uint32_t>(tk.length, 255u - an[0]);
            memcpy(an + 1 + an[0], tk.text, n);
            an[0] = uint8_t(an[0] + n);
            return _XML_ATTRIBUTE_SET_NAME(d, d->attributeCount - 1u, an) ? 0 : XML_E_MEMORY;
        }
        case 9: {
            XML_ITEM *d = XML_ITEM_OF(open);
            if (tk.length > 255) return XML_E_TOO_LONG;
            // The names must be equal byte for byte: </A> does not close <a>. An end tag with
            // nothing open is refused by the same line.
            if (!d || d->name[0] != tk.length || memcmp(d->name + 1, tk.text, tk.length) != 0) return XML_E_END_TAG;
            closeOpen();
            mode = Mode::None;
            state = 8;
            return 0;
        }
        default: return XML_E_TOKEN;
        }
    }
};

// Builds the table of delimiters and reserved words that a parser keeps for all its parses. Each
// step runs only when the earlier ones succeeded, and a definition that is only partly made is
// discarded.
TOKENIZER_CMPL *makeDefinition(void)
{
    TOKENIZER_CMPL *d = TOKENIZER_CMPL_NEW();
    if (!d) return nullptr;
    static const uint8_t kWhite[] = "\004 \t\n\r";
    bool ok = TOKENIZER_CMPL_SET_TOKENSIZE(d, uint16_t(XML_TOKEN_SIZE)) && TOKENIZER_CMPL_SET_WHITE(d, kWhite);
    const struct { uint8_t c; uint16_t code; } delimiters[] = {
        {'<', kLt}, {'>', kGt}, {'/', kSlash}, {'?', kQuestion}, {'!', kBang}, {'=', kEquals}, {'[', kBracket},
    };
    for (const auto &x : delimiters) ok = ok && TOKENIZER_CMPL_ADD_DELIMITER(d, x.c, x.code);
    ok = ok && TOKENIZER_CMPL_ADD_SPECIAL(d, '\'', scanQuote, kApos) && TOKENIZER_CMPL_ADD_SPECIAL(d, '"', scanQuote, kQuote);
    ok = ok && TOKENIZER_CMPL_ADD_RESERVED_NA(d, reinterpret_cast<const uint8_t *>("\002--"), 0, kDashes, 1);
    ok = ok && TOKENIZER_CMPL_ADD_RESERVED(d, reinterpret_cast<const uint8_t *>("\007DOCTYPE"), 0, kDoctype, 1);
    ok = ok && TOKENIZER_CMPL_ADD_RESERVED(d, reinterpret_cast<const uint8_t *>("\005CDATA"), 0, kCdata, 1);
    if (!ok) TOKENIZER_CMPL_KILL(&d);
    return d;
}

// Does nothing without a window, as shown does too, so the parse can call both unconditionally.
void setTitle(XML_PARSER *p, const uint8_t *title)
{
    if (p->window && gXML_VIEW_HANDLERS.setTitle) gXML_VIEW_HANDLERS.setTitle(p, title);
}

void shown(XML_PARSER *p)
{
    if (p->window && gXML_VIEW_HANDLERS.update) gXML_VIEW_HANDLERS.update(p);
}

} // namespace

/* ---------------------------------------------------------------- life */

XML_PARSER *XML_PARSE_INIT(const uint8_t *name, uint32_t flags)
{
    // The cleared record lets _XML_PARSER_FREE run on one that is only partly set up, as the
    // failures below do.
    auto *p = static_cast<XML_PARSER *>(MEM_NEW_PTR(sizeof(XML_PARSER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) {
        _XML_SET_ERROR(XML_E_MEMORY, "parser record");
        return nullptr;
    }
    if (name) STR_COPY(p->name, name);
    else STR_C2P("XML Parser", p->name);
    p->flags = flags;
    if (flags & XML_F_REPORT_ERRORS) gXML_FLAGS |= XML_F_REPORT_ERRORS;
    // The handle is given out before the steps that can fail; _XML_PARSER_FREE returns it.
    p->handle = handleNew(sParsers, sFreeParsers, p);
    p->tokenizer = makeDefinition();
    if (!p->tokenizer) {
        _XML_PARSER_FREE(p);
        _XML_SET_ERROR(XML_E_TOKENIZER, nullptr);
        return nullptr;
    }
    if (gXML_VIEW_HANDLERS.open && !gXML_VIEW_HANDLERS.open(p)) {   // frees nothing of the record
        _XML_PARSER_FREE(p);
        _XML_SET_ERROR(XML_E_MEMORY, "document window");
        return nullptr;
    }
    return p;
}

// With a window the close handler takes over the end of the record, and nothing is freed here.
void XML_PARSE_KILL(XML_PARSER *parser)
{
    if (!parser) return;
    if (parser->window && gXML_VIEW_HANDLERS.close) gXML_VIEW_HANDLERS.close(parser);
    else _XML_PARSER_FREE(parser);
}

void _XML_PARSER_FREE(XML_PARSER *parser)
{
    if (!parser) return;
    XML_PARSE_ELEMENT_SCAN_REMOVE_ALL(parser);
    _XML_TREE_DELETE_ALL(&parser->tree);
    // The scan was built from the definition, so it goes first. The handle is returned while the
    // record can still be read.
    TOKENIZER_CMP_KILL(&parser->scan);
    TOKENIZER_CMPL_KILL(&parser->tokenizer);
    handleFree(sParsers, sFreeParsers, parser->handle);
    MEM_DISPOSE_PTR(&parser);
}

// Empties the document but keeps the name, flags, handle and element scans. A parse adds to
// whatever the tree holds, so this must be called before the same parser reads another document.
void XML_PARSE_CLEAR(XML_PARSER *parser)
{
    if (!parser) return;
    _XML_TREE_DELETE_ALL(&parser->tree);
    shown(parser);
    memset(&parser->file, 0, sizeof parser->file);
    parser->source = XML_SRC_NONE;
    parser->creator = parser->type = 0;
}

// A document refused before its parse: the error, always reported, and the
// window's title.
static int32_t refuse(XML_PARSER *parser, int32_t code, const char *info)
{
    _XML_SET_ERROR(code, info, 1);
    uint8_t title[256], msg[256];
    STR_C2P("Error: ", title);
    STR_C2P(messageOf(code), msg);
    STR_ADD_MAX(title, msg, 255);
    setTitle(parser, title);
    return 0;
}

// Leaves the encoding to the decoder, where paste names it.
int32_t XML_PARSE_DATA(XML_PARSER *parser, const void *data, uint32_t length)
{
    return _XML_PARSE_DATA_ENCODED(parser, data, length, XML_ENC_UNKNOWN);
}

int32_t _XML_PARSE_DATA_ENCODED(XML_PARSER *parser, const void *data, uint32_t length, int32_t encoding)
{
    // Missing or empty input answers 0 without setting a code.
    if (!parser || !data || !length) return 0;
    setTitle(parser, parser->name);
    // Owns the decoded bytes and the list of kept references. The context points into both, so it
    // has to live until the scan is gone.
    XML_DECODED decoded;
    const int32_t dr = XML_CODEC_DECODE(static_cast<const uint8_t *>(data), length, &decoded, XML_ENCODING(encoding));
    if (dr != XML_CODEC_OK) {
        char info[64];
        snprintf(info, sizeof info, dr == XML_CODEC_UNSUPPORTED ? "unknown encoding at offset %u" : "offset %u",
                 decoded.errorOffset);
        return refuse(parser, XML_E_ENCODING, info);
    }
    Parse ps;
    ps.parser = parser;
    ps.ctx.parser = parser;
    // Text that needs no conversion is parsed in the caller's own memory, which must therefore
    // stay unchanged during the call.
    ps.ctx.data = decoded.same ? static_cast<const uint8_t *>(data) : reinterpret_cast<const uint8_t *>(decoded.out.data());
    ps.ctx.length = decoded.same ? length : uint32_t(decoded.out.size());
    // Below a blank only tab, line feed and carriage return are characters;
    // a zero byte would end the texts built from the document early.
    for (uint32_t i = 0; i < ps.ctx.length; i++) {
        const uint8_t b = ps.ctx.data[i];
        if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') continue;
        char info[64];
        snprintf(info, sizeof info, "character 0x%02X at offset %u of the text", b, i);
        return refuse(parser, XML_E_CHARACTER, info);
    }
    ps.ctx.kept = decoded.kept.empty() ? nullptr : &decoded.kept;
    ps.ctx.keepWide = encoding == XML_ENC_CP1252;
    TOKENIZER_CMP_KILL(&parser->scan);
    parser->scan = TOKENIZER_CMP_INIT(parser->tokenizer, ps.ctx.data, ps.ctx.length, reinterpret_cast<uintptr_t>(parser),
                                      reinterpret_cast<uintptr_t>(&ps.ctx));
    int32_t error = 0;
    bool stopped = false;
    static const uint8_t kProlog[] = "\024Process Instructions";
    if (!parser->scan) error = XML_E_MEMORY;
    else if (!(ps.prolog = _XML_ADD_ITEM(parser, nullptr, kProlog, XML_K_PROLOG))) error = XML_E_MEMORY;
    ps.scan = parser->scan;
    TOKENIZER_TOKEN tk{};
    while (!error) {
        if (!TOKENIZER_CMP_GET_TOKEN(ps.scan, &tk)) {
            // No token means either a scan that failed or the end of the data. A failure behind a
            // closed root is tolerated with XML_F_STOP_AFTER_ROOT, and an end before the root has
            // closed is an error.
            if (ps.scan->status == TOKENIZER_S_FAILED) {
                if (ps.complete && (parser->flags & XML_F_STOP_AFTER_ROOT)) stopped = true;
                else error = XML_E_TOKEN;
            } else if (!ps.complete) {
                error = XML_E_END_OF_DATA;
            }
            break;
        }
        // Any token but '>' after the root ends the parse: as a success with the flag, else with
        // XML_E_TOP_LEVEL.
        if (ps.complete && tk.code != kGt) {
            if (parser->flags & XML_F_STOP_AFTER_ROOT) stopped = true;
            else error = XML_E_TOP_LEVEL;
            break;
        }
        error = ps.step(tk);
    }
    TOKENIZER_CMP_KILL(&parser->scan);
    // Text behind the root is found inside step, not by the test in the loop, and is turned into a
    // normal stop here.
    if (error == XML_E_TOP_LEVEL && (parser->flags & XML_F_STOP_AFTER_ROOT)) {
        error = 0;
        stopped = true;
    }
    if (stopped) parser->source = XML_SRC_STOPPED;
    // Items read before the error stay in the tree, and the window is updated with them.
    if (error) {
        _XML_SET_ERROR(error, nullptr);
        uint8_t title[256], msg[256];
        STR_C2P("Error: ", title);
        STR_C2P(messageOf(error), msg);
        STR_ADD_MAX(title, msg, 255);
        setTitle(parser, title);
    }
    shown(parser);
    return error ? 0 : 1;
}

namespace {

struct ReadResult {
    int32_t result;
    uint64_t count;
};

// Receives the outcome of the read. The word given when the file was opened is the address of the
// caller's ReadResult.
uint32_t readDone(CP_FS_FILE *, uint32_t code, void *, uint64_t count, uintptr_t, int32_t result, uintptr_t fileRefcon,
                  uintptr_t)
{
    if (code == CP_FS_FILE_READ_DONE) {
        auto *r = reinterpret_cast<ReadResult *>(fileRefcon);
        r->result = result;
        r->count = count;
    }
    return 0;
}

} // namespace

int32_t XML_PARSE_FILE(XML_PARSER *parser, const CP_FSSPEC *file)
{
    if (!parser || !file) return 0;
    CP_FS_FILE *f = nullptr;
    // Starts as a failure, so a read whose completion was not reported is not taken for a success.
    ReadResult rr{-1, 0};
    if (!CP_FS_FILE_OPEN(file, CP_FS_FILE_F_READ, readDone, reinterpret_cast<uintptr_t>(&rr), &f) || !f) {
        _XML_SET_ERROR(XML_E_OPEN, nullptr);
        return 0;
    }
    uint32_t creator = 0, type = 0;
    CP_FS_OBJ_GET_PROPERTY(file, CP_FS_OBJ_P_CREATOR, &creator);
    CP_FS_OBJ_GET_PROPERTY(file, CP_FS_OBJ_P_TYPE, &type);
    parser->creator = creator;
    parser->type = type;
    uint64_t size = 0;
    CP_FS_FILE_GET_PROPERTY(f, CP_FS_FILE_P_SIZE, &size);
    int32_t result = 0;
    if (size == 0) {
        _XML_SET_ERROR(XML_E_EMPTY, nullptr);
    } else if (size >= 0xFFFFFFFFu) {
        _XML_SET_ERROR(XML_E_MEMORY, "file too large");
    } else {
        void *block = MEM_NEW_PTR(uint32_t(size), MEM_F_ALLOC);
        if (!block) {
            _XML_SET_ERROR(XML_E_MEMORY, nullptr);
        } else if (!CP_FS_FILE_READ(f, block, uint32_t(size), 0, 0, 0, 0) || rr.result != 0 || rr.count != size) {
            _XML_SET_ERROR(XML_E_READ, nullptr);
            MEM_DISPOSE_PTR(&block);
        } else {
            // The file is closed before the parse, which needs only the block, and is not held
            // open while handlers run.
            CP_FS_FILE_CLOSE(&f, 0);
            result = XML_PARSE_DATA(parser, block, uint32_t(size));
            MEM_DISPOSE_PTR(&block);
        }
    }
    if (f) CP_FS_FILE_CLOSE(&f, 0);
    // The file is recorded even when reading or parsing failed, but not when it was empty or too
    // large.
    if (size != 0 && size < 0xFFFFFFFFu) {
        parser->source = XML_SRC_FILE;
        memcpy(&parser->file, file, sizeof parser->file);
    }
    return result;
}

/* ---------------------------------------------------------------- properties */

int32_t XML_GET_PROPERTY(XML_PARSER *parser, uint32_t which, void *out)
{
    // The property decides the type behind `out`: a byte for the flags, a file record, or a window
    // pointer. A buffer of the wrong size would be overrun.
    if (!parser || !out) return 0;
    switch (which) {
    case XML_P_VISIBLE:
        *static_cast<uint8_t *>(out) =
            parser->window && gXML_VIEW_HANDLERS.visible && gXML_VIEW_HANDLERS.visible(parser) ? 1 : 0;
        return 1;
    case XML_P_MODIFIED: *static_cast<uint8_t *>(out) = parser->modified; return 1;
    case XML_P_FILE:
        // Answers 0 and leaves `out` alone when the document did not come from a file.
        if (parser->source != XML_SRC_FILE) return 0;
        memcpy(out, &parser->file, sizeof parser->file);
        return 1;
    case XML_P_SAVEABLE:
        *static_cast<uint8_t *>(out) = parser->source == XML_SRC_FILE && (parser->flags & XML_F_SAVEABLE) ? 1 : 0;
        return 1;
    case XML_P_WINDOW: *static_cast<CPWIND **>(out) = parser->window; return 1;
    default: return 0;
    }
}

int32_t XML_SET_PROPERTY(XML_PARSER *parser, uint32_t which, const void *in)
{
    if (!parser || !in) return 0;
    switch (which) {
    case XML_P_VISIBLE:
        // Succeeds without a window too; the request then has no effect.
        if (parser->window && gXML_VIEW_HANDLERS.setVisible)
            gXML_VIEW_HANDLERS.setVisible(parser, *static_cast<const uint8_t *>(in) != 0);
        return 1;
    case XML_P_MODIFIED: parser->modified = *static_cast<const uint8_t *>(in); return 1;
    case XML_P_FILE:
        memcpy(&parser->file, in, sizeof parser->file);
        // Naming a file makes the document count as one from a file, which XML_P_SAVEABLE depends
        // on.
        parser->source = XML_SRC_FILE;
        return 1;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- element scans */

int32_t XML_PARSE_ELEMENT_SCAN_ADD(XML_PARSER *parser, const uint8_t *name, XML_SCANPROC_PROC proc,
                                   uint32_t userWord)
{
    if (!parser || !name || !proc) return 0;
    // A second procedure for the same name is refused, which is why the parse can stop at its
    // first match.
    for (XML_SCANPROC *e = parser->scans; e; e = reinterpret_cast<XML_SCANPROC *>(e->link.next))
        if (STR_COMPARE_CASE(e->name, name) == 0) return 0;
    auto *e = static_cast<XML_SCANPROC *>(MEM_LLD_CREATE_END(&parser->scans, sizeof(XML_SCANPROC),
                                                            MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) return 0;
    STR_COPY(e->name, name);
    e->proc = proc;
    e->userWord = userWord;
    return 1;
}

void XML_PARSE_ELEMENT_SCAN_REMOVE(XML_PARSER *parser, const uint8_t *name)
{
    if (!parser || !name) return;
    for (XML_SCANPROC *e = parser->scans; e; e = reinterpret_cast<XML_SCANPROC *>(e->link.next))
        if (STR_COMPARE_CASE(e->name, name) == 0) {
            MEM_LLD_DELETE(e, &parser->scans);
            // The entry is gone, so the loop must not go on to read its link.
            return;
        }
}

void XML_PARSE_ELEMENT_SCAN_REMOVE_ALL(XML_PARSER *parser)
{
    // Also called while a parser is freed, so callers need not remove their procedures first.
    if (parser) MEM_LLD_DISPOSE(&parser->scans);
}
