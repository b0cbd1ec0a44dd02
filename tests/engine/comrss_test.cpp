// RSS 2.0, RSS 1.0 and Atom documents into item values: the items compared
// with what python's own XML reader finds in the same fixtures; the item
// texts and their ranks, properties, tags, enclosures, keys and names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "keld_paths.h"
#include "comm/xmlparse.h"
#include "engine/comrss.h"

namespace comrss_test {

// Checks the feed reader on whole documents, then its helpers for enclosures, keys and names on
// values made by hand. RssDoc parses a text and reads its items in one step. Titles, guids, dates
// and enclosure URLs are compared with the output of a Python script run on the same fixture, so
// that test follows a changed fixture by itself. ItemValues holds literal values from the fixtures
// and has to be changed along with them.
const std::string kRssDir = KELD_SOURCE_DIR "/tests/engine/rss/";

// Read in binary so the parser gets the bytes as they are on disk. A file that can't be opened
// gives an empty string.
std::string rssFileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns what the script prints. If Python can't run, the result is empty and the comparison
// fails instead of being skipped. The single quotes keep a path with spaces in one piece.
std::string rssPythonLines(const std::string &file)
{
    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/engine/rss_check.py' '" + file + "'";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Keeps the parser alive as long as the items. When the parser can't be made or refuses the data,
// items stays empty, so tests check the size before they index.
struct RssDoc {
    XML_PARSER *parser = nullptr;
    std::vector<KELDCOM_RSS_ITEM> items;
    explicit RssDoc(const std::string &text)
    {
        // A length-prefixed name: the first byte counts the three letters.
        static const uint8_t name[] = "\x03rss";
        parser = XML_PARSE_INIT(name, 0x38001);
        if (parser && XML_PARSE_DATA(parser, text.data(), uint32_t(text.size()))) items = KELDCOM_RSS_READ_ITEMS(parser);
    }
    ~RssDoc() { XML_PARSE_KILL(parser); }
};

TEST(RssDocumentRead, ItemsMatchPythonReader)
{
    for (const char *name : {"rss2.xml", "rss1.xml", "atom.xml"}) {
        const std::string path = kRssDir + name;
        RssDoc doc(rssFileText(path));
        std::string lines;
        for (const KELDCOM_RSS_ITEM &it : doc.items) {
            // One line per item, title|guid|date|URLs, with spaces between the URLs. The script
            // has to print exactly this form.
            lines += it.title + "|" + it.guid + "|" + it.date + "|";
            for (size_t i = 0; i < it.enclosures.size(); ++i) lines += (i ? " " : "") + it.enclosures[i].url;
            lines += "\n";
        }
        EXPECT_EQ(lines, rssPythonLines(path)) << name;
        // Two empty results would compare equal, so at least one item is required as well.
        EXPECT_FALSE(doc.items.empty()) << name;
    }
}

TEST(RssDocumentRead, ItemValues)
{
    RssDoc rss2(rssFileText(kRssDir + "rss2.xml"));
    ASSERT_EQ(rss2.items.size(), 2u);
    const KELDCOM_RSS_ITEM &a = rss2.items[0];
    EXPECT_EQ(a.channelTitle, "Evening News");
    EXPECT_EQ(a.title, "Harbour & quay reopen");
    // Content beats description; a later summary changes nothing.
    EXPECT_EQ(a.text, "The long story of the harbour.");
    EXPECT_EQ(a.textName, "cont");
    // The flavour follows the element the text came from: content gives the prompt flavour here,
    // and the description of the second item gives plain text.
    EXPECT_EQ(KELDCOM_RSS_TEXT_FLAVOUR(a), KELDCOM_RSS_FLAV_PROMPT);
    EXPECT_EQ(a.props[KELDCOM_RSS_PROP_AUTH], "Jo Reporter");
    EXPECT_EQ(a.props[KELDCOM_RSS_PROP_MCLS], "Local");
    EXPECT_EQ(a.tags, "harbour, quay");
    const KELDCOM_RSS_ITEM &b = rss2.items[1];
    EXPECT_EQ(b.text, "Plain description");
    EXPECT_EQ(b.textName, "desc");
    ASSERT_EQ(b.enclosures.size(), 3u);   // two equal URLs give one
    EXPECT_EQ(b.enclosures[0].flavour, KELDCOM_RSS_FLAV_MOVIE);   // '/' after the last '.': the type's
    EXPECT_EQ(b.enclosures[0].extension, "x-thing");
    EXPECT_EQ(b.enclosures[1].extension, "mp3");
    EXPECT_NE(b.enclosures[1].flavour, 0u);
    EXPECT_EQ(b.enclosures[2].flavour, KELDCOM_RSS_FLAV_JPEG);
    EXPECT_EQ(KELDCOM_RSS_TEXT_FLAVOUR(b), KELDCOM_RSS_FLAV_TEXT);

    RssDoc atom(rssFileText(kRssDir + "atom.xml"));
    ASSERT_EQ(atom.items.size(), 2u);
    EXPECT_EQ(atom.items[0].props[KELDCOM_RSS_PROP_WLNK], "http://example.test/atom/1");   // from href
    EXPECT_EQ(atom.items[0].textName, "summ");
    EXPECT_EQ(atom.items[1].textName, "cont");

    // No channel, no items; tags that would reach 252 are left out.
    RssDoc none("<root><item><title>x</title></item></root>");
    EXPECT_TRUE(none.items.empty());
    const std::string longTag(200, 't');
    // The second tag would make 200 + 2 + 60 = 262 characters and is dropped. The third makes 200
    // + 2 + 5 = 207 and is kept, so one dropped tag doesn't end the collecting.
    RssDoc tags("<rss><channel><item><title>t&#20013;&#233;</title><dc:subject>" + longTag + "</dc:subject><dc:subject>" +
                std::string(60, 'u') + "</dc:subject><dc:subject>short</dc:subject></item></channel></rss>");
    ASSERT_EQ(tags.items.size(), 1u);
    EXPECT_EQ(tags.items[0].tags, longTag + ", short");
    EXPECT_EQ(tags.items[0].title, "t&#20013;\xE9");   // no Windows Latin 1 byte: kept as a reference
}

TEST(RssDocumentRead, EnclosureTable)
{
    // The type decides the flavour and the URL the extension, so a.mov sent as audio/mpeg is MP3
    // with "mov". Without an extension in the URL the type may supply one, as with mp4, but
    // quicktime and JPG leave it empty. Upper case in the type makes no difference, and an
    // extension ends at '&'.
    struct Case {
        const char *url, *type;
        int32_t ok;
        uint32_t flavour;
        const char *extension;
    } cases[] = {
        {"http://h/a.mov", "audio/mpeg", 1, KELDCOM_RSS_FLAV_MP3, "mov"},
        {"http://h/a", "video/quicktime", 1, KELDCOM_RSS_FLAV_MOVIE, ""},
        {"http://h/a", "VIDEO/mp4", 1, KELDCOM_RSS_FLAV_MOVIE, "mp4"},
        {"http://h/a", "IMAGE/JPG", 1, KELDCOM_RSS_FLAV_JPEG, ""},
        {"http://h/a.jpg&x=1", "video/x", 1, KELDCOM_RSS_FLAV_MOVIE, "jpg"},
        {"http://h/a", "text/html", 0, 0, ""},
        {"http://h/a.nosuchext", "", 0, 0, "nosuchext"},
        {"", "audio/mpeg", 0, KELDCOM_RSS_FLAV_MP3, ""},
    };
    for (const Case &c : cases) {
        KELDCOM_RSS_ENCLOSURE e;
        // Flavour and extension are checked for refused enclosures too: an empty URL returns 0 but
        // still gets the MP3 flavour from its type.
        EXPECT_EQ(KELDCOM_RSS_ENCLOSURE_READ(c.url, c.type, &e), c.ok) << c.url << " " << c.type;
        EXPECT_EQ(e.flavour, c.flavour) << c.url << " " << c.type;
        EXPECT_EQ(e.extension, c.extension) << c.url << " " << c.type;
    }
}

TEST(RssDocumentRead, KeysAndNames)
{
    // The literal is split because D and e are hex digits and would otherwise be read as part of
    // the \x04 escape.
    const uint8_t feed[] = "\x04" "Desk";
    auto key = [&](const KELDCOM_RSS_ITEM &it) {
        uint8_t k[256];
        KELDCOM_RSS_ITEM_KEY(it, feed, k);
        return std::string(reinterpret_cast<char *>(k + 1), k[0]);
    };
    KELDCOM_RSS_ITEM it;
    it.title = "Title";
    it.guid = "g-1";
    it.hasGuid = true;
    EXPECT_EQ(key(it), "RSS-g-1");
    it.guid = std::string(300, 'g');
    // A key made from a guid is cut to 200 characters: 4 for "RSS-", 193 of the guid and 3 dots.
    EXPECT_EQ(key(it), "RSS-" + std::string(193, 'g') + "...");
    // The flag decides, not the string: the guid still holds 300 characters but is ignored, and
    // the key is built from feed name and title.
    it.hasGuid = false;
    EXPECT_EQ(key(it), "RSS-Desk-Title");
    it.date = "Tue, 10 Jun 2003";
    it.hasDate = true;
    EXPECT_EQ(key(it), "RSS-Desk-Tue, 10 Jun 2003-Title");
    it.title = std::string(300, 't');
    const std::string k = key(it);
    // The part before the title takes 26 characters, so 225 of the title and three dots make 254.
    EXPECT_EQ(k.size(), 254u);
    EXPECT_EQ(k.substr(251), "...");

    // A clip id becomes eight hex digits and a dash, and 0 gives no prefix. Dots and spaces at the
    // end of the title are trimmed. In the cut case 9 + 10 + 3 + 4 fills the 26 allowed, and
    // trimming the three dots leaves 23.
    struct Name {
        uint32_t clip;
        std::string title;
        const char *textName, *ext;
        uint32_t max;
        std::string want;
    } names[] = {
        {0x1A, "Harbour", "desc", "txt.rec", 60, "0000001A-Harbour - desc.txt.rec"},
        {0, "Harbour. ", nullptr, "mp3", 26, "Harbour.mp3"},
        {0x1A, std::string(40, 'x'), nullptr, "mp3", 26, "0000001A-" + std::string(10, 'x') + ".mp3"},   // cut: the dots go with the trim
        {0x1A, "Story", nullptr, nullptr, 60, "0000001A-Story"},
    };
    for (const Name &n : names)
        EXPECT_EQ(_KELDCOM_WCAP_MAKE_MATERIAL_NAME(n.clip, n.title, n.textName, n.ext, n.max), n.want)
            << n.title;
}

}  // namespace comrss_test
