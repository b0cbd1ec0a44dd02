/*
 * html.cpp -- the HTML page builder, HTML fragments to text, and web
 * addresses.
 *
 * Builder. Every call writes its output as one piece: what it writes is
 * first assembled in a temporary buffer (MEM_BUF), so a call that fails
 * halfway writes nothing. Caller texts are escaped; attribute lists are
 * parsed into name/value items and written back with each value either
 * bare (only when it holds no character that could end it) or quoted and
 * escaped.
 *
 * HTML to text. One scan, reading at r and writing at w <= r in the same
 * storage. A pending '<' or '&' is remembered by its output position; when
 * its tag or reference ends, the output rewinds there and the replacement
 * is written. A replacement is never longer than what it replaces (CR LF
 * "* " for "<li>" is the tightest fit), so w never passes r.
 */
#include "core/html.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/pools.h"
#include "core/strings.h"

/* ---- builder ------------------------------------------------------------------ */

static const char *const kTags[CP_HTML_TAG_COUNT] = {
    ":-)",    "<A>",     "</A>",  "<BODY>", "</BODY>", "<BR>",   "<DIV>",   "</DIV>", "<EM>",
    "</EM>",  "<FONT>",  "</FONT>", "<H1>", "</H1>",   "<H2>",   "</H2>",   "<H3>",   "</H3>",
    "<H4>",   "</H4>",   "<H5>",  "</H5>",  "<H6>",    "</H6>",  "<HEAD>",  "</HEAD>", "<HR>",
    "<HTML>", "</HTML>", "<I>",   "</I>",   "<IMG>",   "<TABLE>", "</TABLE>", "<TD>", "</TD>",
    "<TH>",   "</TH>",   "<TITLE>", "</TITLE>", "<TR>", "</TR>",
};

// The bytes to the target as they stand.
static int32_t emit(FT_FILEREF *w, void *text, const void *bytes, uint32_t count)
{
    if (count == 0) return 1;
    if (w) {
        if (FT_W_WRITEOBJ(w, count, bytes)) return 1;
        char info[48];
        snprintf(info, sizeof info, "%u bytes", count);
        CP_CORE_ERRORC("CP_HTML: write failed", -36, info);
        return 0;
    }
    if (!text) {
        CP_CORE_ERRORC("CP_HTML: no target", -50, "CP_HTML");
        return 0;
    }
    if (MEM_INSERT_DATA(text, bytes, count, UINT32_MAX, MEM_F_ALLOC)) return 1;
    CP_CORE_ERRORC("CP_HTML: out of memory", -108, "CP_HTML");
    return 0;
}

namespace {
// A piece assembled before it is written.
struct Piece {
    MEM_BUF *buf = MEM_BUF_NEW(256, 256);
    bool ok = buf != nullptr;
    ~Piece() { MEM_BUF_DISPOSE(&buf); }
    void add(const void *p, size_t n)
    {
        if (ok && n) ok = MEM_BUF_ADD_MEM(buf, p, uint32_t(n)) != 0;
    }
    void add(std::string_view s) { add(s.data(), s.size()); }
    void escaped(const uint8_t *p, size_t n)
    {
        size_t from = 0;
        for (size_t i = 0; i < n; i++) {
            const char *e = p[i] == '&' ? "&amp;" : p[i] == '<' ? "&lt;" : p[i] == '>' ? "&gt;"
                          : p[i] == '"' ? "&quot;" : nullptr;
            if (!e) continue;
            add(p + from, i - from);
            add(e);
            from = i + 1;
        }
        add(p + from, n - from);
    }
    int32_t write(FT_FILEREF *w, void *text)
    {
        if (!ok) {
            CP_CORE_ERRORC("CP_HTML: out of memory", -108, "CP_HTML");
            return 0;
        }
        return emit(w, text, MEM_BUF_GET_DATA(buf), MEM_BUF_GET_DATASIZE(buf));
    }
};

bool isNameChar(uint8_t c) { return CHAR_IS_ALPHA(c) || CHAR_IS_NUMBER(c) || c == '_' || c == ':' || c == '.' || c == '-'; }
bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// May stand in an unquoted attribute value.
bool isBareChar(uint8_t c) { return c > ' ' && !strchr("\"'=<>`&", c); }
}  // namespace

static bool validTag(int32_t tag, const char *who)
{
    if (tag >= 0 && tag < CP_HTML_TAG_COUNT) return true;
    char info[48];
    snprintf(info, sizeof info, "%s: tag %d", who, tag);
    CP_CORE_ERRORC("CP_HTML: no such tag", -50, info);
    return false;
}

int32_t CP_HTML_ADD_BUF(FT_FILEREF *w, void *text, const void *bytes, uint32_t count)
{
    if (!bytes) return 0;
    if (count == 0) return 1;
    const auto *p = static_cast<const uint8_t *>(bytes);
    bool plain = true;
    for (uint32_t i = 0; i < count && plain; i++) plain = !strchr("&<>\"", p[i]) || p[i] == 0;
    if (plain) return emit(w, text, p, count);
    Piece piece;
    piece.escaped(p, count);
    return piece.write(w, text);
}

int32_t CP_HTML_ADD_STR(FT_FILEREF *w, void *text, const uint8_t *s)
{
    if (!s) return 0;
    return CP_HTML_ADD_BUF(w, text, s + 1, s[0]);
}

int32_t CP_HTML_ADD_TAG(FT_FILEREF *w, void *text, int32_t tag)
{
    if (!validTag(tag, "CP_HTML_ADD_TAG")) return 0;
    return emit(w, text, kTags[tag], uint32_t(strlen(kTags[tag])));
}

// The attribute list rewritten into the piece, each item after a blank.
static bool addAttributes(Piece &piece, const uint8_t *a)
{
    const uint32_t n = a[0];
    uint32_t i = 1;
    for (;;) {
        while (i <= n && isSpace(a[i])) i++;
        if (i > n) return true;
        const uint32_t name = i;
        while (i <= n && isNameChar(a[i])) i++;
        if (i == name) return false;
        piece.add(" ");
        piece.add(a + name, i - name);
        // Blanks may stand on either side of the equals sign.
        uint32_t next = i;
        while (next <= n && isSpace(a[next])) next++;
        if (next > n || (next > i && a[next] != '=')) continue;
        i = next;
        if (a[i] != '=') return false;
        i++;
        while (i <= n && isSpace(a[i])) i++;
        uint32_t from = i, to;
        if (i <= n && (a[i] == '"' || a[i] == '\'')) {
            const uint8_t q = a[i];
            from = ++i;
            while (i <= n && a[i] != q) i++;
            if (i > n) return false;   // unterminated
            to = i++;
        } else {
            while (i <= n && !isSpace(a[i])) i++;
            to = i;
        }
        bool bare = to > from;
        for (uint32_t k = from; k < to && bare; k++) bare = isBareChar(a[k]);
        piece.add("=");
        if (bare) {
            piece.add(a + from, to - from);
        } else {
            piece.add("\"");
            piece.escaped(a + from, to - from);
            piece.add("\"");
        }
    }
}

int32_t CP_HTML_ADD_TAG_WITH_ATR(FT_FILEREF *w, void *text, int32_t tag, const uint8_t *attributes)
{
    if (!validTag(tag, "CP_HTML_ADD_TAG_WITH_ATR") || !attributes) return 0;
    const std::string_view t = kTags[tag];
    if (t.back() != '>') {
        CP_CORE_ERRORC("CP_HTML: tag takes no attributes", -50, kTags[tag]);
        return 0;
    }
    Piece piece;
    piece.add(t.substr(0, t.size() - 1));
    if (!addAttributes(piece, attributes)) {
        char info[256];
        STR_P2C(attributes, info);
        CP_CORE_ERRORC("CP_HTML_ADD_TAG_WITH_ATR: malformed attributes", -50, info);
        return 0;
    }
    piece.add(">");
    return piece.write(w, text);
}

int32_t CP_HTML_NEWLINE(FT_FILEREF *w, void *text) { return emit(w, text, "\r", 1); }

int32_t CP_HTML_PAGE_BEGIN(FT_FILEREF *w, void *text, const uint8_t *title)
{
    if (!title) return 0;
    Piece piece;
    piece.add("<HTML>\r<HEAD>\r<TITLE>");
    piece.escaped(title + 1, title[0]);
    piece.add("</TITLE>\r</HEAD>\r<BODY>\r");
    return piece.write(w, text);
}

int32_t CP_HTML_PAGE_END(FT_FILEREF *w, void *text)
{
    return emit(w, text, "</BODY>", 7) && emit(w, text, "\r</HTML>", 8);
}

/* ---- HTML to text -------------------------------------------------------------- */

namespace {
struct Ref { const char *name; const char *text; };
// Character references; names compare ignoring case.
const Ref kRefs[] = {
    {"nbsp", ""},
    {"quot", "'"}, {"#34", "'"}, {"#39", "'"}, {"#039", "'"}, {"#146", "'"},
    {"#8216", "'"}, {"#8217", "'"}, {"apos", "'"},
    {"#147", "\""}, {"#148", "\""}, {"#8220", "\""}, {"#8221", "\""}, {"#8222", "\""},
    {"shy", "-"}, {"#151", "-"}, {"#8212", "-"},
    {"lt", "<"}, {"#60", "<"},
    {"gt", ">"}, {"#62", ">"},
    {"amp", "&"}, {"#38", "&"}, {"#038", "&"},
    {"#36", "$"},
    {"#8230", "..."},
    {"euml", "\xEB"}, {"eacute", "\xE9"}, {"aacute", "\xE1"},
};
// Tag classes, searched in order: a tag takes the first name it begins with.
const char *const kBreakTags[] = {"b", "p", "br", "tr", "ul", "div", "span", "table", "blockquote"};
const char *const kBlankTags[] = {"a", "em", "td", "img", "font", "nobr", "strong"};

bool beginsWith(const std::string &s, const char *prefix)
{
    const size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}
}  // namespace

void STR_HTML2TEXT(char *text, int32_t *length)
{
    if (!text) return;
    auto *s = reinterpret_cast<uint8_t *>(text);
    int32_t len = length ? *length : int32_t(strlen(text));
    if (len < 0) len = 0;
    int32_t w = 0;
    int32_t pend = -1;        // output position of the pending '<' or '&'
    uint8_t pendChar = 0;
    bool closingBreak = false;   // the last tag wrote a line break as a closing tag
    auto put = [&](std::string_view v) {
        for (const char c : v) s[w++] = uint8_t(c);
    };

    for (int32_t r = 0; r < len;) {
        uint8_t c = s[r];
        // UTF-8 sequences whole in the text; their characters are final.
        if (c == 0xC2 && r + 1 < len) {
            s[w++] = s[r + 1];
            r += 2;
            continue;
        }
        if (c == 0xC3 && r + 1 < len) {
            s[w++] = uint8_t(s[r + 1] + 0x40);
            r += 2;
            continue;
        }
        if (c == 0xE2 && r + 2 < len) {
            const uint8_t b1 = s[r + 1], b2 = s[r + 2];
            s[w++] = b1 == 0x80 && (b2 == 0x98 || b2 == 0x99) ? '\''
                   : b1 == 0x80 && (b2 == 0x9C || b2 == 0x9D) ? '"'
                                                                : '?';
            r += 3;
            continue;
        }
        r++;
        if (c == '\r' || c == '\n') continue;
        if (c == '\t') c = ' ';

        if (c == ' ' && pend >= 0 && pendChar == '&') {
            pend = -1;   // "R& D": plain text
        } else if ((c == '<' || c == '&') && (pend < 0 || pendChar == '&')) {
            pend = w;
            pendChar = c;
        } else if (c == '>' && pend >= 0 && pendChar == '<') {
            std::string tag(reinterpret_cast<char *>(s + pend + 1), size_t(w - pend - 1));
            w = pend;
            pend = -1;
            bool closing = true;
            if (!tag.empty() && tag[0] == '/') {
                tag.erase(0, 1);
                tag += ' ';
            } else if (!tag.empty() && tag.back() == '/') {
                tag.back() = ' ';
            } else {
                tag += ' ';
                closing = false;
            }
            if (tag.size() > 1) {
                const size_t b = tag.find(' ');
                if (b != std::string::npos && b + 1 != tag.size()) tag.resize(b);
            }
            if (beginsWith(tag, "li ")) {
                put("\r\n");
                if (!closing) put("* ");
                closingBreak = closing;
                continue;
            }
            int kind = 0;   // 1 line break, 2 blank
            for (const char *name : kBreakTags)
                if (!kind && beginsWith(tag, name)) kind = 1;
            for (const char *name : kBlankTags)
                if (!kind && beginsWith(tag, name)) kind = 2;
            if (kind == 1) {
                if (closingBreak) {
                    closingBreak = false;
                } else {
                    put("\r\n");
                    closingBreak = closing;
                }
            } else {
                if (kind == 2 && w > 0) put(" ");
                closingBreak = false;
            }
            continue;
        } else if (c == ';' && pend >= 0 && pendChar == '&') {
            const std::string name(reinterpret_cast<char *>(s + pend + 1), size_t(w - pend - 1));
            w = pend;
            pend = -1;
            for (const Ref &ref : kRefs)
                if (strcasecmp(name.c_str(), ref.name) == 0) {
                    put(ref.text);
                    break;
                }
            continue;
        }
        s[w++] = c;
    }

    int32_t lead = 0;
    while (lead < w && (s[lead] == '\r' || s[lead] == '\n' || s[lead] == ' ' || s[lead] == '\t')) lead++;
    memmove(s, s + lead, size_t(w - lead));
    w -= lead;
    s[w] = 0;
    if (length) *length = w;
}

/* ---- web addresses ------------------------------------------------------------- */

// Characters a web address carries as they stand (unreserved and reserved).
static bool isUrlChar(uint8_t c)
{
    return CHAR_IS_ALPHA(c) || CHAR_IS_NUMBER(c) || (c && strchr("-._~:/?#[]@!$&'()*+,;=", c));
}

char *CP_STR_STRING_TO_WEBURL(const char *s)
{
    if (!s || !*s) return nullptr;
    static const char kPrefix[] = "http://";
    const size_t n = strlen(s);
    std::string out;
    if (n <= 7 || strncasecmp(s, kPrefix, 7) != 0) out = kPrefix;
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = uint8_t(s[i]);
        // An escape already made stays; a lone '%' is escaped itself.
        if (isUrlChar(c) || (c == '%' && i + 2 < n && CHAR_IS_HEX(s[i + 1]) && CHAR_IS_HEX(s[i + 2]))) {
            out += char(c);
        } else {
            char e[4];
            snprintf(e, sizeof e, "%%%02X", c);
            out += e;
        }
    }
    char *p = out.size() < UINT32_MAX
                  ? static_cast<char *>(MEM_NEW_PTR(uint32_t(out.size() + 1), MEM_F_ALLOC))
                  : nullptr;
    if (!p) {
        CP_CORE_ERRORC("CP_STR_STRING_TO_WEBURL: out of memory", -108, s);
        return nullptr;
    }
    memcpy(p, out.c_str(), out.size() + 1);
    return p;
}
