/*
 * xmlwrite.cpp -- XML_WRITE_ and XML_TO_: the four primitives, attribute
 * text, the element writer, the document and the file.
 *
 * Everything is appended to one growable buffer through an Out record that
 * carries the output encoding and whether a left-out control byte has been
 * reported yet (once per write).
 *
 * Invariants:
 *  (1) a name is written only when it cannot break the markup: not empty,
 *      no byte up to 32 and none of < > & " ' / = (a kept reference for a
 *      character outside Latin 1 counts as that character).
 *  (2) the bytes written are in the encoding the written declaration names.
 */
#include "comm/xmlwrite.h"

#include <cstring>
#include <string>

#include "comm/xmlnav.h"
#include "core/core.h"
#include "core/message.h"
#include "core/pools.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"

namespace {

constexpr uint32_t kTextType = CP_FOURCC("TEXT");
constexpr uint32_t kMaxTabs = 255;

struct Out {
    MEM_BUF *buf;
    XML_ENCODING enc;
    bool warned;
};

// An empty append succeeds without touching the buffer. A size past 32 bits is refused before the
// cast would shorten it; either failure is recorded as XML_E_MEMORY.
bool add(Out &o, const void *p, size_t n)
{
    if (!n) return true;
    if (n > UINT32_MAX || !MEM_BUF_ADD_MEM(o.buf, p, uint32_t(n))) {
        _XML_SET_ERROR(XML_E_MEMORY, "output buffer");
        return false;
    }
    return true;
}
bool add(Out &o, const std::string &s) { return add(o, s.data(), s.size()); }

void leftOut(Out &o, uint8_t b)
{
    if (o.warned) return;
    o.warned = true;
    char info[32];
    snprintf(info, sizeof info, "byte %u", b);
    CP_CORE_MESSAGEC("[XML] control characters left out of the written text", 0, info, "XML", 0, CP_MSG_LEVEL_MESSAGE);
}

// The code point of a kept reference "&#N;" at s (N without a Latin 1
// byte), with its length; 0 when there is none.
uint32_t keptAt(const uint8_t *s, size_t n, size_t *len)
{
    if (n < 4 || s[0] != '&' || s[1] != '#') return 0;
    uint32_t c = 0;
    size_t k = 2;
    // At most eight digits are read, so c stays below 100,000,000 and cannot overflow. In
    // "&#20013;" the loop stops at k = 7 on the semicolon, giving c = 20013 and a length of 8.
    for (; k < n && s[k] >= '0' && s[k] <= '9' && k < 10; k++) c = c * 10 + (s[k] - '0');
    if (k == 2 || k >= n || s[k] != ';') return 0;
    // Only characters outside Latin 1 qualify: for "&#65;" c is 65, so 0 comes back and escape
    // treats the ampersand as an ordinary one. Surrogates and values past 0x10FFFF are no
    // characters.
    if (c < 0x80 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || XML_CODEC_UNI_TO_LATIN1(c) >= 0) return 0;
    *len = k + 1;
    return c;
}

void reference(std::string &s, uint32_t c)
{
    s += "&#";
    s += std::to_string(c);
    s += ';';
}

// Escaped text (values and element text) appended to s.
void escape(Out &o, std::string &s, const uint8_t *t, size_t n)
{
    size_t run = 0;
    // Bytes from run up to i need no change and are copied in one append; a byte that needs
    // handling flushes them first and moves run past itself.
    auto flush = [&](size_t i) {
        if (i > run) s.append(reinterpret_cast<const char *>(t + run), i - run);
    };
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = t[i];
        if (b >= 32 && b <= 126 && b != '&' && b != '\'' && b != '<' && b != '>' && b != '"') continue;
        flush(i);
        run = i + 1;
        size_t len = 0;
        if (const uint32_t c = b == '&' ? keptAt(t + i, n - i, &len) : 0) {
            // A character the encoding lacks goes out as its numeric reference, so it is not lost:
            // for 20013, UTF-8 takes the character itself and Windows-1252 gets "&#20013;".
            if (!XML_CODEC_PUT(o.enc, c, s)) reference(s, c);
            i += len - 1;
            run = i + 1;
            continue;
        }
        bool done = false;
        for (const XML_ESCAPE &e : gXML_ESCAPES)
            if (e.character == b) {
                s.append(e.text, e.length);
                done = true;
                break;
            }
        if (done) continue;
        // Written raw, these would not survive reading: XML turns a carriage return into a line
        // feed, and a tab or line break in an attribute value into a space. A tab becomes "&#9;".
        if (b == '\r' || b == '\n' || b == '\t') reference(s, b);
        else if (b < 32) leftOut(o, b);
        else if (b == 127) reference(s, b);
        else if (!XML_CODEC_PUT(o.enc, XML_CODEC_LATIN1_TO_UNI(b), s)) reference(s, XML_CODEC_LATIN1_TO_UNI(b));
    }
    flush(n);
}

// A name in the output encoding; false (error 19) when it would break the
// markup or has a character the encoding lacks.
bool name(Out &o, std::string &s, const uint8_t *t, size_t n)
{
    if (!n) return false;
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = t[i];
        size_t len = 0;
        if (const uint32_t c = b == '&' ? keptAt(t + i, n - i, &len) : 0) {
            // Unlike in escape there is no fallback: XML does not allow a character reference
            // inside a name, so the whole name fails. Callers then drop s, which may already hold
            // part of it.
            if (!XML_CODEC_PUT(o.enc, c, s)) return false;
            i += len - 1;
            continue;
        }
        if (b <= 32 || b == '<' || b == '>' || b == '&' || b == '"' || b == '\'' || b == '/' || b == '=' || b == 127)
            return false;
        if (!XML_CODEC_PUT(o.enc, XML_CODEC_LATIN1_TO_UNI(b), s)) return false;
    }
    return true;
}

bool badName(const char *what)
{
    _XML_SET_ERROR(XML_E_WRITE_TAG, what);
    return false;
}

// A CDATA section; "]]>" splits it, a character the encoding lacks is
// written as a reference between two sections.
void cdata(Out &o, std::string &s, const uint8_t *t, size_t n)
{
    s += "<![CDATA[";
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = t[i];
        // With "a]]>b" the result is "<![CDATA[a]]]]><![CDATA[>b]]>": the two brackets end the
        // first section's text and the ">" opens the second, so neither section's text contains
        // the closing mark.
        if (b == ']' && n - i >= 3 && t[i + 1] == ']' && t[i + 2] == '>') {
            s += "]]]]><![CDATA[>";
            i += 2;
            continue;
        }
        size_t len = 0;
        uint32_t c = b == '&' ? keptAt(t + i, n - i, &len) : 0;
        if (c) i += len - 1;
        else if (b < 0x80 && (b >= 32 || b == '\r' || b == '\n' || b == '\t')) {
            // Markup characters are plain text in a section, so ASCII goes in unescaped, including
            // an ampersand that opens no kept reference.
            s += char(b);
            continue;
        } else if (b < 32) {
            leftOut(o, b);
            continue;
        } else {
            c = XML_CODEC_LATIN1_TO_UNI(b);
        }
        if (XML_CODEC_PUT(o.enc, c, s)) continue;
        // References are not decoded inside a section, so it is closed around this one: 20013 in
        // Windows-1252 gives "]]>&#20013;<![CDATA[".
        s += "]]>";
        reference(s, c);
        s += "<![CDATA[";
    }
    s += "]]>";
}

// The attribute text of an item: name="value" pairs, a space between.
bool attributeText(Out &o, const XML_ITEM *d, std::string &s, const char *encodingName)
{
    bool wroteEncoding = false;
    for (uint32_t k = 0; k < d->attributeCount; k++) {
        const XML_ATTRIBUTE &a = d->attributes[k];
        if (k) s += ' ';
        if (!name(o, s, a.name + 1, a.name[0])) return badName("attribute name");
        s += "=\"";
        // \010 is octal for the length byte 8. The stored value is replaced by the name of the
        // encoding really used, because the document may be written in another one than it
        // declares.
        if (encodingName && STR_COMPARE_CASE(a.name, reinterpret_cast<const uint8_t *>("\010encoding")) == 0) {
            s += encodingName;
            wroteEncoding = true;
        } else {
            escape(o, s, a.value + 1, a.value[0]);
        }
        s += '"';
    }
    // A declaration without this attribute is read as UTF-8, so it is added just for other
    // encodings. Callers pass a null encodingName for elements and for instructions other than the
    // XML declaration.
    if (encodingName && !wroteEncoding && o.enc != XML_ENC_UTF8) {
        if (d->attributeCount) s += ' ';
        s += "encoding=\"";
        s += encodingName;
        s += '"';
    }
    return true;
}

// Builds the whole tag in s first, so a name that cannot be written leaves the buffer untouched.
// The text in attrs goes in as it stands and must be escaped already, as attributeText makes it.
bool tag(Out &o, const uint8_t *nm, size_t n, uint32_t kind, const std::string *attrs)
{
    std::string s = "<";
    if (kind == XML_TAG_END) s += '/';
    else if (kind == XML_TAG_INSTRUCTION) s += '?';
    if (!name(o, s, nm, n)) return badName("tag name");
    if (attrs && !attrs->empty()) {
        s += ' ';
        s += *attrs;
    }
    s += kind == XML_TAG_EMPTY ? "/>" : kind == XML_TAG_INSTRUCTION ? " ?>" : ">";
    return add(o, s);
}

bool tabs(Out &o, uint32_t count)
{
    if (count > kMaxTabs) count = kMaxTabs;
    return add(o, std::string(count, '\t'));
}

bool newline(Out &o) { return add(o, "\r", 1); }

// Null content counts as length 0: an item flagged cdata then gives "<![CDATA[]]>", any other
// gives nothing.
bool text(Out &o, const XML_ITEM *d)
{
    std::string s;
    const size_t n = d->content ? strlen(d->content) : 0;
    const auto *t = reinterpret_cast<const uint8_t *>(d->content);
    if (d->cdata) cdata(o, s, t, n);
    else escape(o, s, t, n);
    return add(o, s);
}

// Writes item and, unless single is set, the siblings after it, calling itself for children one
// level deeper. Nodes of other kinds are skipped and are not an error.
bool writeTags(XML_PARSER *p, XML_NODE *item, uint32_t depth, Out &o, bool single)
{
    for (; item; item = single ? nullptr : item->next) {
        if (item->kind != XML_K_ELEMENT) continue;
        XML_ITEM *d = XML_ITEM_OF(item);
        if (!d) {
            _XML_SET_ERROR(XML_E_CORRUPT, "item without data");
            return false;
        }
        std::string attrs;
        if (d->attributeCount && !attributeText(o, d, attrs, nullptr)) return false;
        const uint8_t *nm = d->name + 1;
        const size_t nn = d->name[0];
        // A tag, tab or newline that fails is recorded and writing goes on;
        // a name that cannot be written stops it (invariant 1).
        tabs(o, depth);
        if (item->child) {
            if (!tag(o, nm, nn, XML_TAG_START, &attrs)) return false;
            // Text of an element with children is written only under XML_F_MIXED_CONTENT, and then
            // ahead of all the children, since an item holds one content and not where its parts
            // stood among them.
            if (d->content && (p->flags & XML_F_MIXED_CONTENT) && !text(o, d)) return false;
            newline(o);
            if (!writeTags(p, item->child, depth + 1, o, false)) return false;
            tabs(o, depth);
            tag(o, nm, nn, XML_TAG_END, nullptr);
            newline(o);
        } else if (!d->content && !d->cdata) {
            if (!tag(o, nm, nn, XML_TAG_EMPTY, &attrs)) return false;
            newline(o);
        } else {
            if (!tag(o, nm, nn, XML_TAG_START, &attrs)) return false;
            // No newline or tabs go between the tags here: they would become part of the element's
            // text when read back.
            if (!text(o, d)) return false;
            tag(o, nm, nn, XML_TAG_END, nullptr);
            newline(o);
        }
    }
    return true;
}

// The encoding the document declares, when we write it; else UTF-8.
XML_ENCODING declared(XML_PARSER *p)
{
    XML_NODE *prolog = p->tree.firstRoot;
    if (!prolog || prolog->kind != XML_K_PROLOG) return XML_ENC_UTF8;
    for (XML_NODE *i = prolog->child; i; i = i->next) {
        const XML_ITEM *d = XML_ITEM_OF(i);
        if (!d || STR_COMPARE_CASE(d->name, reinterpret_cast<const uint8_t *>("\003xml")) != 0) continue;
        for (uint32_t k = 0; k < d->attributeCount; k++)
            if (STR_COMPARE_CASE(d->attributes[k].name, reinterpret_cast<const uint8_t *>("\010encoding")) == 0) {
                const XML_ENCODING e =
                    XML_CODEC_FROM_NAME(reinterpret_cast<const char *>(d->attributes[k].value + 1), d->attributes[k].value[0]);
                // Markup and line breaks are added as single bytes throughout, which does not suit
                // UTF-16, so a document declared as UTF-16 is written as UTF-8; attributeText puts
                // the new name in its declaration.
                return e == XML_ENC_UTF16LE || e == XML_ENC_UTF16BE || e == XML_ENC_UNKNOWN ? XML_ENC_UTF8 : e;
            }
    }
    return XML_ENC_UTF8;
}

// Writes prolog, document type and root, in that order, into a buffer of its own and returns a
// copy as a new memory block, which the caller disposes of. Null means no tree, a failure or an
// empty result; *size leaves 0 only on success.
void *toText(XML_PARSER *p, uint32_t *size, XML_ENCODING enc)
{
    if (size) *size = 0;
    if (!p || !p->tree.firstRoot) return nullptr;
    Out o{MEM_BUF_NEW(XML_WRITE_BUFFER, XML_WRITE_STEP), enc, false};
    if (!o.buf) {
        _XML_SET_ERROR(XML_E_MEMORY, nullptr);
        return nullptr;
    }
    const char *encName = XML_CODEC_NAME(enc);
    bool ok = true, wroteDeclaration = false;
    if (XML_NODE *prolog = XML_NAVIGATE_GET_PROCESS_INSTRUCTIONS_ELEMENT(p)) {
        for (XML_NODE *i = prolog->child; i && ok; i = i->next) {
            const XML_ITEM *d = XML_ITEM_OF(i);
            std::string attrs;
            const bool isDecl = d && STR_COMPARE_CASE(d->name, reinterpret_cast<const uint8_t *>("\003xml")) == 0;
            ok = d && attributeText(o, d, attrs, isDecl ? encName : nullptr) &&
                 tag(o, d->name + 1, d->name[0], XML_TAG_INSTRUCTION, &attrs) && newline(o);
            wroteDeclaration = wroteDeclaration || isDecl;
        }
        if (!ok) _XML_SET_ERROR(XML_E_PROLOG_TEXT, nullptr);
    }
    if (ok && !wroteDeclaration && enc != XML_ENC_UTF8) {
        // Bytes other than UTF-8 must say so.
        std::string decl = std::string("<?xml version=\"1.0\" encoding=\"") + encName + "\" ?>\r";
        // Inserted at the front, since other instructions may have been written already and an XML
        // declaration must come first in the document.
        ok = MEM_BUF_INSERT_MEM(o.buf, 0, decl.data(), uint32_t(decl.size()));
        if (!ok) _XML_SET_ERROR(XML_E_MEMORY, nullptr);
    }
    if (ok) {
        if (XML_NODE *box = XML_NAVIGATE_GET_DOCUMENT_TYPE_ELEMENT(p)) {
            const XML_ITEM *entry = box->child ? XML_ITEM_OF(box->child) : nullptr;
            std::string s = "<!DOCTYPE ";
            // Only the first entry's name is written. A container without an entry, or with a name
            // that cannot be written, fails the whole text; a document without a container just
            // has no DOCTYPE line.
            if (!entry || !name(o, s, entry->name + 1, entry->name[0])) {
                _XML_SET_ERROR(XML_E_DOCTYPE_TEXT, nullptr);
                ok = false;
            } else {
                s += ">";
                if (!add(o, s)) ok = false;
                else if (!newline(o)) {
                    _XML_SET_ERROR(XML_E_DOCTYPE_TEXT, nullptr);
                    ok = false;
                }
            }
        }
    }
    if (ok) {
        XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
        ok = !root || writeTags(p, root, 0, o, false);
    }
    void *block = nullptr;
    if (ok) {
        const uint32_t n = MEM_BUF_GET_DATASIZE(o.buf);
        // An empty buffer gives null and size 0 with no error recorded here. Handing out a copy
        // lets the buffer be disposed of below on success and failure alike.
        block = n ? MEM_BUF_COPY_DATA(o.buf, nullptr, n) : nullptr;
        if (n && !block) _XML_SET_ERROR(XML_E_MEMORY, nullptr);
        else if (size) *size = n;
    }
    MEM_BUF_DISPOSE(&o.buf);
    return block;
}

// Returns text itself when it is length-prefixed already, otherwise scratch, filled from the C
// string; scratch must then live as long as the result is used.
const uint8_t *asPstr(const void *text, uint32_t form, uint8_t *scratch)
{
    if (form == XML_FORM_PSTRING) return static_cast<const uint8_t *>(text);
    STR_C2P(static_cast<const char *>(text), scratch);
    return scratch;
}

} // namespace

/* ---------------------------------------------------------------- primitives */

int32_t XML_WRITE_TAB(MEM_BUF *buffer, uint32_t count)
{
    if (!buffer) return 0;
    Out o{buffer, XML_ENC_UTF8, false};
    return tabs(o, count) ? 1 : 0;
}

int32_t XML_WRITE_NEWLINE(MEM_BUF *buffer, uint32_t count)
{
    if (!buffer) return 0;
    Out o{buffer, XML_ENC_UTF8, false};
    // A count of 0 still writes one newline, unlike XML_WRITE_TAB, where 0 writes nothing.
    const std::string s(count ? count : 1, '\r');
    return add(o, s) ? 1 : 0;
}

int32_t XML_WRITE_STRING(MEM_BUF *buffer, const void *text, uint32_t form)
{
    if (!buffer || !text || form > XML_FORM_PSTRING) {
        _XML_SET_ERROR(XML_E_WRITE_STRING, nullptr);
        return 0;
    }
    Out o{buffer, XML_ENC_UTF8, false};
    std::string s;
    if (form == XML_FORM_PSTRING) {
        const auto *p = static_cast<const uint8_t *>(text);
        escape(o, s, p + 1, p[0]);
    } else {
        escape(o, s, static_cast<const uint8_t *>(text), strlen(static_cast<const char *>(text)));
    }
    return add(o, s) ? 1 : 0;
}

int32_t XML_WRITE_TAG(MEM_BUF *buffer, const void *name, uint32_t nameForm, uint32_t kind, const void *attributes,
                      uint32_t attributesForm)
{
    if (!buffer || !name || nameForm > XML_FORM_PSTRING || (attributes && attributesForm > XML_FORM_PSTRING) ||
        (attributes && kind == XML_TAG_END)) {
        _XML_SET_ERROR(XML_E_WRITE_TAG, nullptr);
        return 0;
    }
    if (kind < XML_TAG_START || kind > XML_TAG_INSTRUCTION) kind = XML_TAG_START;
    uint8_t n1[256], a1[256];
    const uint8_t *nm = asPstr(name, nameForm, n1);
    std::string attrs;
    if (attributes) {
        if (attributesForm == XML_FORM_PSTRING) {
            const uint8_t *a = asPstr(attributes, attributesForm, a1);
            attrs.assign(reinterpret_cast<const char *>(a + 1), a[0]);
        } else {
            // A C string goes straight into attrs, so it is not bound by the 255 bytes a
            // length-prefixed text can hold.
            attrs = static_cast<const char *>(attributes);
        }
    }
    Out o{buffer, XML_ENC_UTF8, false};
    return tag(o, nm + 1, nm[0], kind, attributes ? &attrs : nullptr) ? 1 : 0;
}

/* ---------------------------------------------------------------- trees */

int32_t _XML_TO_TEXT_WRITE_TAGS(XML_PARSER *parser, XML_NODE *item, uint32_t depth, MEM_BUF *buffer, int32_t single,
                                XML_ENCODING encoding)
{
    if (!parser || !item || !buffer) return 0;
    Out o{buffer, encoding, false};
    // Appends straight to the caller's buffer, so a failure part of the way leaves there what was
    // already written.
    return writeTags(parser, item, depth, o, single != 0) ? 1 : 0;
}

void *XML_TO_TEXT(XML_PARSER *parser, uint32_t *size)
{
    if (size) *size = 0;
    if (!parser) return nullptr;
    return toText(parser, size, declared(parser));
}

void *XML_TO_TEXT_ENCODED(XML_PARSER *parser, uint32_t *size, const char *encoding)
{
    if (!encoding) return XML_TO_TEXT(parser, size);
    if (size) *size = 0;
    const XML_ENCODING e = XML_CODEC_FROM_NAME(encoding, uint32_t(strlen(encoding)));
    // UTF-16 is refused when asked for by name, whereas declared turns it into UTF-8.
    if (e == XML_ENC_UNKNOWN || e == XML_ENC_UTF16LE || e == XML_ENC_UTF16BE) {
        _XML_SET_ERROR(XML_E_PARAMETERS, encoding);
        return nullptr;
    }
    return toText(parser, size, e);
}

int32_t XML_TO_FILE_EXT(XML_PARSER *parser, const CP_FSSPEC *file, uint32_t creator, uint32_t type)
{
    if (!parser || !file) return 0;
    // The first value that is not 0 wins: the argument, then the parser's own, then the
    // application's creator. The type below goes the same way but ends with TEXT.
    if (!creator) creator = parser->creator ? parser->creator : ap.creator;
    if (!type) type = parser->type ? parser->type : kTextType;
    uint32_t size = 0;
    void *text = XML_TO_TEXT(parser, &size);
    if (!text) return 0;   // nothing to write: the file is left as it is
    const int32_t ok = FT_WRITE_FILE_REPLACE(file, text, size, type, creator, "[XML] document not written");
    MEM_DISPOSE_PTR(&text);
    return ok;
}
