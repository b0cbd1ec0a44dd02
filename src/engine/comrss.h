/*
 * comrss.h -- reading RSS 2.0, RSS 1.0 and Atom documents into the values
 * of the clips the news feeds make (comwcap.h does the polling and writes
 * the clips).
 *
 * The channel is the first "channel" element (depth first from the root),
 * else the first "feed"; names are compared ignoring case throughout. Its
 * children in order: "title" sets the channel title for the items after
 * it; "item" and "entry" are items. A channel without items (RSS 1.0) has
 * its items after it, on its own level. Every content is converted from
 * HTML to text once, as it is read.
 *
 * An item:
 *   title         "title"                       (no title: no clip)
 *   guid          "guid", "id"                  the last one counts
 *   date text     "pdate", "pubDate", "dc:date", "published", "updated"
 *   item text     "summary"/"itunes:summary" rank 1 "summ",
 *                 "description" rank 2 "desc", "content"/"content:encoded"
 *                 rank 3 "cont": the highest rank with more than one
 *                 character wins, less its trailing bytes below 33
 *   'TITL' "title"; 'AUTH' "author", "dc:creator", "itunes:creator",
 *   "itunes:author"; 'MCLS' "category"; 'WLNK' "link" (or its "href"):
 *                 cut to 255, leading blanks and trailing blanks, tabs,
 *                 CR and LF removed; the last one counts
 *   tags          "dc:subject", "itunes:keywords", "media:category",
 *                 joined by ", " while the whole stays below 252
 *   enclosures    empty "enclosure" and "media:content": "url" and "type"
 *                 (audio/mpeg 'MP3f', video/quicktime 'MooV', image/jpg
 *                 'JPEG', other audio/ and video/ 'MooV' with the subtype
 *                 as extension); the URL's own extension (after its last
 *                 '.', no '/' after it, up to '&' or '?') wins; without a
 *                 flavour the extension's file format gives one
 *
 * Keys: "RSS-" + guid (200 at most); without guid "RSS-" + feed name
 * (200) + "-" + date text (200, left out without a date) + "-" + title
 * (254); a cut part ends the key in "...".
 *
 * Pure functions of the tree; main thread (the file-format table).
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

struct XML_PARSER;
struct XML_NODE;

constexpr uint32_t KELDCOM_RSS_FLAV_TEXT = CP_FOURCC("PTXT");
constexpr uint32_t KELDCOM_RSS_FLAV_PROMPT = CP_FOURCC("PRMP");
constexpr uint32_t KELDCOM_RSS_FLAV_MP3 = CP_FOURCC("MP3f");
constexpr uint32_t KELDCOM_RSS_FLAV_MOVIE = CP_FOURCC("MooV");
constexpr uint32_t KELDCOM_RSS_FLAV_JPEG = CP_FOURCC("JPEG");
constexpr uint32_t KELDCOM_RSS_KEY_MAX = 254;
constexpr uint32_t KELDCOM_RSS_TAGS_BELOW = 252;

struct KELDCOM_RSS_ENCLOSURE {
    std::string url;
    std::string extension;   // may be empty
    uint32_t flavour;
};

// One item's values, read whole.
struct KELDCOM_RSS_ITEM {
    std::string channelTitle;   // cleaned; empty: none
    std::string title, guid, date;
    bool hasGuid = false, hasDate = false;
    std::string text;           // the item text; empty: none
    uint32_t textRank = 0;      // 0 none, 1 summary, 2 description, 3 content
    std::string textName;       // "summ", "desc", "cont"
    std::string props[4];       // 'TITL', 'AUTH', 'MCLS', 'WLNK' (KELDCOM_RSS_PROP_*)
    bool hasProp[4] = {};
    std::string tags;
    std::vector<KELDCOM_RSS_ENCLOSURE> enclosures;   // one per distinct URL, in order
};
enum : uint32_t { KELDCOM_RSS_PROP_TITL, KELDCOM_RSS_PROP_AUTH, KELDCOM_RSS_PROP_MCLS, KELDCOM_RSS_PROP_WLNK };
extern const uint32_t gKELDCOM_RSS_PROP_CODES[4];

// The items with a title of a parsed document, in document order (the
// contents of the tree are converted in place).
std::vector<KELDCOM_RSS_ITEM> KELDCOM_RSS_READ_ITEMS(XML_PARSER *parser);
// The item's key (length-prefixed into key[256]).
void KELDCOM_RSS_ITEM_KEY(const KELDCOM_RSS_ITEM &item, const uint8_t *feedName, uint8_t *key);
// The flavour of the clip's text material: 'PTXT' with an enclosure,
// 'PRMP' for a content text, else 'PTXT'.
uint32_t KELDCOM_RSS_TEXT_FLAVOUR(const KELDCOM_RSS_ITEM &item);
// An enclosure from its attributes (url, type); 0 when it gives none.
int32_t KELDCOM_RSS_ENCLOSURE_READ(const std::string &url, const std::string &type, KELDCOM_RSS_ENCLOSURE *out);
// A material or file name: the clip id's 8 hex digits and "-" (none for
// 0), the title cut to keep the whole within max (ending in "..."), then
// trailing CR, LF, blanks and dots removed, " - " + textName, "." + ext.
std::string _KELDCOM_WCAP_MAKE_MATERIAL_NAME(uint32_t clipId, const std::string &title, const char *textName,
                                             const char *extension, uint32_t max);
