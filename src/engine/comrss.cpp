/*
 * comrss.cpp -- RSS and Atom documents into item values (comrss.h).
 */
#include "engine/comrss.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/xmlparse.h"
#include "core/html.h"
#include "core/strings.h"
#include "media/fileformat.h"

// Turns a parsed feed tree into item values, and works out the keys, text flavours and names
// derived from them. KELDCOM_RSS_READ_ITEMS finds the channel or feed element and walks its
// children in order, handing each item to rssReadItem, which sorts the children by name into one
// KELDCOM_RSS_ITEM. Contents pass through rssContent, which rewrites the tree, so a tree is meant
// to be read once. The other public functions work on the finished values and keep no state
// between calls. The codes below are indexed by KELDCOM_RSS_PROP_*, so their order must match that
// enum.
const uint32_t gKELDCOM_RSS_PROP_CODES[4] = {CP_FOURCC("TITL"), CP_FOURCC("AUTH"), CP_FOURCC("MCLS"),
                                             CP_FOURCC("WLNK")};

namespace {


// Node names are length-prefixed. Comparing the lengths first makes this a whole-name match, so
// "content" does not match "content:encoded"; a namespace prefix counts as part of the name.
bool rssIs(const XML_NODE *n, const char *name)
{
    return n->kind == XML_K_ELEMENT && n->data.name[0] == strlen(name) &&
           strncasecmp(reinterpret_cast<const char *>(n->data.name + 1), name, n->data.name[0]) == 0;
}

bool rssIsAny(const XML_NODE *n, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (rssIs(n, name)) return true;
    return false;
}

// Numeric references the HTML conversion would drop: a Latin 1 character
// (160 to 255) becomes its byte; any other character the conversion does
// not know stays a numeric reference in the text ("&amp;#N;" converts to
// "&#N;"). References the conversion knows are left to it.
std::string rssKeepCharacters(const char *text)
{
    // Code points above 255 that are left as they are, for STR_HTML2TEXT to convert.
    static const long kKnown[] = {8212, 8216, 8217, 8220, 8221, 8222, 8230};
    std::string out;
    for (const char *p = text; *p;) {
        if (p[0] == '&' && p[1] == '#') {
            const bool hex = p[2] == 'x' || p[2] == 'X';
            char *end = nullptr;
            const long n = strtol(p + (hex ? 3 : 2), &end, hex ? 16 : 10);
            // Taken as a reference only when digits were read and a ';' follows them directly;
            // otherwise the '&' is copied like any other character and the scan goes on behind it.
            if (end && *end == ';' && end > p + (hex ? 3 : 2) && n > 0) {
                bool known = false;
                for (long k : kKnown) known = known || k == n;
                // "&#233;" and "&#xE9;" both become the single byte 0xE9.
                if (n >= 160 && n <= 255) {
                    out += char(n);
                    p = end + 1;
                    continue;
                }
                // "&#9731;" is written as "&amp;#9731;", which the conversion then turns back into
                // the readable "&#9731;". Without the extra "&amp;" the character would be lost.
                if (n > 255 && !known) {
                    out += "&amp;#" + std::to_string(n) + ";";
                    p = end + 1;
                    continue;
                }
            }
        }
        out += *p++;
    }
    return out;
}

// The element's content converted from HTML once (the tree keeps the
// converted text); empty without content.
std::string rssContent(XML_NODE *n)
{
    char *c = n->data.content;
    if (!c) return {};
    // This has to come before the conversion, which would already have dropped the references it
    // rescues.
    std::string text = rssKeepCharacters(c);
    STR_HTML2TEXT(text.data(), nullptr);
    // The conversion shortens the text in place and ends it with a zero byte, so the string's own
    // length has to be brought into line.
    text.resize(strlen(text.c_str()));
    // The node's buffer is as long as its old content, so the result is written back only when it
    // fits. After that, converting the same node again would decode twice: "&amp;lt;" gives "&lt;"
    // the first time and "<" the second.
    if (text.size() <= strlen(c)) memcpy(c, text.c_str(), text.size() + 1);
    return text;
}

// Looks at a node, then its whole subtree, then its next sibling, so an outer match wins over one
// nested inside it. A null first node ends the recursion.
XML_NODE *rssFindDepthFirst(XML_NODE *first, const char *name)
{
    for (XML_NODE *n = first; n; n = n->next) {
        if (rssIs(n, name)) return n;
        if (XML_NODE *f = rssFindDepthFirst(n->child, name)) return f;
    }
    return nullptr;
}

bool rssBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A property's text: cut to 255, trailing CR, LF, blanks and tabs and
// leading blanks removed.
std::string rssPropText(std::string s)
{
    // The cut comes before the trimming, so blanks that the cut leaves at the end go as well.
    if (s.size() > 255) s.resize(255);
    while (!s.empty() && rssBlank(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    return s.substr(lead);
}

std::string rssCleanBothEnds(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && rssBlank(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && rssBlank(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The value of the first attribute of that name, in any case. A missing attribute and an empty one
// both give an empty string.
std::string rssAttribute(const XML_NODE *n, const char *name)
{
    for (uint16_t i = 0; i < n->data.attributeCount; ++i) {
        const XML_ATTRIBUTE &a = n->data.attributes[i];
        if (a.name[0] == strlen(name) && strncasecmp(reinterpret_cast<const char *>(a.name + 1), name, a.name[0]) == 0)
            return std::string(reinterpret_cast<const char *>(a.value + 1), a.value[0]);
    }
    return {};
}

// Collects one item from the children of its node and appends it to out. Plain fields are
// overwritten by a later element of the same kind, the item text is chosen by rank, and tags and
// enclosures accumulate.
void rssReadItem(XML_NODE *itemNode, const std::string &channelTitle, std::vector<KELDCOM_RSS_ITEM> &out)
{
    KELDCOM_RSS_ITEM item;
    item.channelTitle = rssCleanBothEnds(channelTitle);
    bool hasTitle = false;
    struct Ranked {
        std::initializer_list<const char *> names;
        uint32_t rank;
        const char *textName;
    };
    static const Ranked kTexts[] = {
        {{"description"}, 2, "desc"}, {{"content:encoded", "content"}, 3, "cont"}, {{"itunes:summary", "summary"}, 1, "summ"}};
    for (XML_NODE *c = itemNode->child; c; c = c->next) {
        if (c->kind != XML_K_ELEMENT) continue;
        // Elements with content carry their value as text; those without are looked at for
        // attributes, as with an Atom link's "href" or an enclosure's "url".
        if (c->data.content) {
            const std::string text = rssContent(c);
            if (rssIs(c, "title")) {
                item.title = text;
                hasTitle = true;
                item.props[KELDCOM_RSS_PROP_TITL] = rssPropText(text);
                item.hasProp[KELDCOM_RSS_PROP_TITL] = true;
            } else if (rssIsAny(c, {"guid", "id"})) {
                item.guid = text;
                item.hasGuid = true;
            } else if (rssIsAny(c, {"pdate", "pubDate", "dc:date", "published", "updated"})) {
                item.date = text;
                item.hasDate = true;
            } else if (rssIsAny(c, {"author", "dc:creator", "itunes:creator", "itunes:author"})) {
                item.props[KELDCOM_RSS_PROP_AUTH] = rssPropText(text);
                item.hasProp[KELDCOM_RSS_PROP_AUTH] = true;
            } else if (rssIs(c, "category")) {
                item.props[KELDCOM_RSS_PROP_MCLS] = rssPropText(text);
                item.hasProp[KELDCOM_RSS_PROP_MCLS] = true;
            } else if (rssIs(c, "link")) {
                item.props[KELDCOM_RSS_PROP_WLNK] = rssPropText(text);
                item.hasProp[KELDCOM_RSS_PROP_WLNK] = true;
            } else if (rssIsAny(c, {"dc:subject", "itunes:keywords", "media:category"})) {
                std::string tag = text.substr(0, 255);
                // A tag that does not fit is passed over whole, and a shorter one after it may
                // still be added.
                if (item.tags.size() + tag.size() < KELDCOM_RSS_TAGS_BELOW) {
                    if (!item.tags.empty()) item.tags += ", ";
                    item.tags += tag;
                }
            } else {
                for (const Ranked &r : kTexts) {
                    if (!rssIsAny(c, r.names)) continue;
                    // The rank must be strictly higher, so the order of elements does not matter
                    // between ranks and the first one wins within a rank. With a description (2),
                    // then a summary (1), then a content (3), the description is taken, the
                    // summary ignored and the content replaces the description.
                    if (text.size() > 1 && r.rank > item.textRank) {
                        std::string t = text;
                        while (!t.empty() && static_cast<unsigned char>(t.back()) < 33) t.pop_back();
                        item.text = t;
                        item.textRank = r.rank;
                        item.textName = r.textName;
                    }
                    break;
                }
            }
        } else if (rssIs(c, "link")) {
            item.props[KELDCOM_RSS_PROP_WLNK] = rssPropText(rssAttribute(c, "href"));
            item.hasProp[KELDCOM_RSS_PROP_WLNK] = true;
        } else if (rssIsAny(c, {"enclosure", "media:content"}) && c->data.attributeCount) {
            KELDCOM_RSS_ENCLOSURE e;
            if (!KELDCOM_RSS_ENCLOSURE_READ(rssAttribute(c, "url"), rssAttribute(c, "type"), &e)) continue;
            bool known = false;
            // Compared by the URL as stored, which is cut to 255; the first enclosure with a URL
            // keeps its place and flavour.
            for (const KELDCOM_RSS_ENCLOSURE &k : item.enclosures) known = known || k.url == e.url;
            if (!known) item.enclosures.push_back(e);
        }
    }
    // The title counts as present once a "title" element had content, even if the converted text
    // is empty.
    if (hasTitle) out.push_back(std::move(item));
}

}   // namespace

std::vector<KELDCOM_RSS_ITEM> KELDCOM_RSS_READ_ITEMS(XML_PARSER *parser)
{
    std::vector<KELDCOM_RSS_ITEM> items;
    if (!parser) return items;
    XML_NODE *channel = rssFindDepthFirst(parser->tree.firstRoot, "channel");
    if (!channel) channel = rssFindDepthFirst(parser->tree.firstRoot, "feed");
    if (!channel) return items;
    std::string channelTitle;
    bool hadItems = false;
    for (XML_NODE *c = channel->child; c; c = c->next) {
        if (rssIsAny(c, {"item", "entry"})) {
            hadItems = true;
            // The title is passed as it stands at this point, so a channel title that comes after
            // an item does not reach that item.
            rssReadItem(c, channelTitle, items);
        } else if (rssIs(c, "title")) {
            channelTitle = rssContent(c);
        }
    }
    // By now the channel's children have been walked, so its title is known for the items beside
    // it.
    if (!hadItems)   // RSS 1.0: the items follow the channel
        for (XML_NODE *c = channel->next; c; c = c->next)
            if (rssIs(c, "item")) rssReadItem(c, channelTitle, items);
    return items;
}

// Builds the key that identifies an item. With guid "abc" it is "RSS-abc" and the feed name plays
// no part; without a guid, feed "News", date "Mon" and title "Hi" give "RSS-News-Mon-Hi".
void KELDCOM_RSS_ITEM_KEY(const KELDCOM_RSS_ITEM &item, const uint8_t *feedName, uint8_t *key)
{
    auto add = [key](const std::string &s, uint32_t max) {
        uint8_t part[256];
        // The length prefix is one byte, so a longer string is cut to 255 before it is added.
        part[0] = uint8_t(s.size() > 255 ? 255 : s.size());
        memcpy(part + 1, s.data(), part[0]);
        STR_ADD_MAX(key, part, max);
    };
    key[0] = 0;
    add("RSS-", 200);
    if (item.hasGuid) {
        add(item.guid, 200);
        return;
    }
    STR_ADD_MAX(key, feedName, 200);
    if (item.hasDate) add("-" + item.date, 200);
    add("-" + item.title, KELDCOM_RSS_KEY_MAX);
}

uint32_t KELDCOM_RSS_TEXT_FLAVOUR(const KELDCOM_RSS_ITEM &item)
{
    if (!item.enclosures.empty()) return KELDCOM_RSS_FLAV_TEXT;
    return item.textRank == 3 ? KELDCOM_RSS_FLAV_PROMPT : KELDCOM_RSS_FLAV_TEXT;
}

// Settles the flavour in three steps: the exact type, then the audio or video family, then the
// file format of the extension. The output is reset first, and it may be partly filled even when 0
// is returned.
int32_t KELDCOM_RSS_ENCLOSURE_READ(const std::string &url, const std::string &type, KELDCOM_RSS_ENCLOSURE *out)
{
    *out = {};
    static const struct { const char *type; uint32_t flavour; } kTypes[] = {
        {"audio/mpeg", KELDCOM_RSS_FLAV_MP3}, {"video/quicktime", KELDCOM_RSS_FLAV_MOVIE}, {"image/jpg", KELDCOM_RSS_FLAV_JPEG}};
    for (const auto &t : kTypes)
        if (strcasecmp(type.c_str(), t.type) == 0) out->flavour = t.flavour;
    // Only for types the table did not settle: "audio/x-m4a" gives 'MooV' with extension "x-m4a",
    // while "audio/mpeg" keeps 'MP3f' and gets no extension here.
    if (!out->flavour && type.size() >= 6 &&
        (strncasecmp(type.c_str(), "video/", 6) == 0 || strncasecmp(type.c_str(), "audio/", 6) == 0)) {
        out->flavour = KELDCOM_RSS_FLAV_MOVIE;
        out->extension = type.substr(6);
    }
    if (url.empty()) return 0;
    out->url = url.substr(0, 255);
    const size_t dot = url.rfind('.');
    // Searched in the whole URL, not the cut copy. In "show.m4a?x=1" the extension is "m4a" and
    // replaces one taken from the type; a '/' after the last dot means the dot belongs to a host
    // or folder name.
    if (dot != std::string::npos && url.find('/', dot) == std::string::npos) {
        std::string ext = url.substr(dot + 1);
        ext = ext.substr(0, ext.find_first_of("&?"));
        if (!ext.empty()) out->extension = ext.substr(0, 31);
    }
    // Without a flavour the extension can only have come from the URL, where it was cut to 31, so
    // its length fits the prefix byte.
    if (!out->flavour && !out->extension.empty()) {
        uint8_t ext[256];
        ext[0] = uint8_t(out->extension.size());
        memcpy(ext + 1, out->extension.data(), ext[0]);
        out->flavour = DEF_FILEFORMATS_EXT2TYPE(ext);
    }
    return out->flavour ? 1 : 0;
}

std::string _KELDCOM_WCAP_MAKE_MATERIAL_NAME(uint32_t clipId, const std::string &title, const char *textName,
                                             const char *extension, uint32_t max)
{
    std::string name;
    if (clipId) {
        char hex[16];
        snprintf(hex, sizeof hex, "%08X-", clipId);
        name = hex;
    }
    // What the suffixes need is taken off first, so that cutting falls on the title alone. With
    // max 31, textName "desc" and extension "txt", room is 31 - 4 - 3 = 24, then 24 - 3 - 1 = 20,
    // and the clip id prefix uses 9 of these.
    size_t room = max;
    if (textName && *textName) room = room > strlen(textName) + 3 ? room - strlen(textName) - 3 : 0;
    if (extension && *extension) room = room > strlen(extension) + 1 ? room - strlen(extension) - 1 : 0;
    if (name.size() + title.size() <= room) name += title;
    else if (room > name.size() + 3) name += title.substr(0, room - name.size() - 3) + "...";
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n' || name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    if (textName && *textName) name += std::string(" - ") + textName;
    if (extension && *extension) name += std::string(".") + extension;
    return name;
}
