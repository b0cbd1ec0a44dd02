// Mapping files: foreign documents of tests/data/ximp mapped into import
// documents; the expected values are read from the foreign documents by
// xmllint --xpath, an oracle outside our parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/xmlparse.h"
#include "core/smpte.h"
#include "engine/comxmap.h"
#include "engine/comximp.h"
#include "keld_paths.h"
#include "media/media_tools.h"
#include "support/support.h"

namespace comxmap_test {

// Ends in a slash, since file names are appended to it directly.
const std::string kXmDir = TEST_DATA_DIR "/ximp/";

// Owns one parser. Copying is disabled because two copies would free the same parser twice.
struct XmDoc {
    XML_PARSER *p = nullptr;
    XmDoc() = default;
    XmDoc(const XmDoc &) = delete;
    XmDoc &operator=(const XmDoc &) = delete;
    ~XmDoc()
    {
        if (p) XML_PARSE_KILL(p);
    }
    // Meant to be called once per object, as p is simply assigned. After a failed parse p stays
    // set, and the destructor still frees it.
    bool parse(const std::string &text)
    {
        static const uint8_t kTitle[] = "\4test";
        p = XML_PARSE_INIT(kTitle, XML_F_HIDDEN | XML_F_TRIM_SPACES);
        // A null parser ends the expression early and gives false, so callers need only one
        // ASSERT_TRUE for both kinds of failure.
        return p && XML_PARSE_DATA(p, text.data(), uint32_t(text.size())) == 1;
    }
    bool load(const std::string &file)
    {
        const std::vector<uint8_t> b = TEST_READ_FILE(kXmDir + file);
        return parse(std::string(b.begin(), b.end()));
    }
};

// Runs xmllint as a separate program on the file on disk. Wrapping the expression in string()
// gives the text of the first node that matches, or an empty string for none, so element and
// attribute paths are read alike.
std::string XM_XPATH(const std::string &file, const std::string &xpath)
{
    const MEDIA_TOOL_RUN r = MEDIA_TOOL({"xmllint", "--xpath", "string(" + xpath + ")", kXmDir + file});
    // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_EQ(r.status, 0) << xpath;
    return r.out;
}

// The texts of the named children of node, in order.
std::vector<std::string> XM_TEXTS(XML_NODE *node, const char *name, const char *inner)
{
    std::vector<std::string> out;
    // Looks at direct children only and passes over those with another name; a null node gives an
    // empty list, so a missing parent shows up as a failed comparison and not as a crash.
    for (XML_NODE *c = node ? node->child : nullptr; c; c = c->next)
        if (KELDCOM_XIMP_NAME(c) == name) out.push_back(KELDCOM_XIMP_TEXT(KELDCOM_XIMP_CHILD(c, inner)));
    return out;
}

// Holds the output parser, which starts empty and receives the import document. Source and map are
// parsers of the tests' own, so one output can be mapped into more than once.
struct MappingFile : ::testing::Test {
    XmDoc out;
    void SetUp() override
    {
        TEST_RESET_CORE();
        // The expected conversions rest on 25 frames per second and must not depend on a format
        // some earlier test has set.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        // The length byte is octal: \023 is 19, the number of characters in "XML Import (mapped)".
        // Changing the title means changing it too.
        static const uint8_t kTitle[] = "\023XML Import (mapped)";
        out.p = XML_PARSE_INIT(kTitle, XML_F_HIDDEN);
        ASSERT_NE(out.p, nullptr);
    }
    void TearDown() override
    {
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
};

TEST_F(MappingFile, StoryTakesTextsAttributesSelectionsAndFileName)
{
    XmDoc story, map;
    ASSERT_TRUE(story.load("news.story.xml"));
    ASSERT_TRUE(map.load("story.map.xml"));
    std::string error;
    // A null result is the failure signal, with the reason left in error, which is therefore
    // printed by the next check.
    XML_NODE *root = KELDCOM_XMAP_DOCUMENT(out.p, story.p, map.p, "news.story.xml", &error);
    ASSERT_NE(root, nullptr) << error;
    EXPECT_EQ(KELDCOM_XIMP_NAME(root), "KELDImport");
    XML_NODE *clip = KELDCOM_XIMP_CHILD(root, "clip");
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(KELDCOM_XIMP_CHILD(clip, "clip"), nullptr);
    auto value = [&](const char *name) { return KELDCOM_XIMP_TEXT(KELDCOM_XIMP_CHILD(clip, name)); };
    // XPath 1.0 has no lower-case function, so translate() maps just the letters of VIDEO and the
    // type matches in any case. An index put after this filter counts the video clips alone.
    const std::string video = "/story/media/clip[translate(@type,'VIDEO','video')='video']";
    // Equal to the passed file name "news.story.xml" up to its first dot.
    EXPECT_EQ(value("name"), "news");
    EXPECT_EQ(value("number"), XM_XPATH("news.story.xml", "/story/@id"));
    EXPECT_EQ(value("description"), XM_XPATH("news.story.xml", "/story/head/title"));
    // frames -> time code, time code -> frames (25 per second)
    EXPECT_EQ(XM_XPATH("news.story.xml", video + "[1]/len"), "1500");
    EXPECT_EQ(value("duration"), "00:01:00:00");
    EXPECT_EQ(value("trimin"),
              std::to_string(KELDCOM_XIMP_TC_FRAMES(XM_XPATH("news.story.xml", video + "[2]/in"))));
    // Taken from the first clip of whatever type, unlike trimin, which comes from the second video
    // clip.
    EXPECT_EQ(value("trimout"), std::to_string(KELDCOM_XIMP_TC_FRAMES(XM_XPATH("news.story.xml", "/story/media/clip[1]/in"))));
    EXPECT_EQ(value("filecontainer"), "News");
    // The extension is not in the foreign attribute; the mapping has to add it.
    EXPECT_EQ(value("filename"), XM_XPATH("news.story.xml", video + "[1]/@ref") + ".mov");
    // An optional value not found is left out.
    EXPECT_EQ(KELDCOM_XIMP_CHILD(clip, "navigatorBin"), nullptr);
    XML_NODE *markers = KELDCOM_XIMP_CHILD(clip, "markers");
    EXPECT_EQ(XM_TEXTS(markers, "marker", "timecode"),
              (std::vector<std::string>{XM_XPATH("news.story.xml", "/story/cue[1]/tc"),
                                        XM_XPATH("news.story.xml", "/story/cue[2]/tc")}));
    EXPECT_EQ(XM_TEXTS(markers, "marker", "remark"),
              (std::vector<std::string>{XM_XPATH("news.story.xml", "/story/cue[1]/note"),
                                        XM_XPATH("news.story.xml", "/story/cue[2]/note")}));
    // The sub-clips carry the name of their clip and a two-digit counter that starts at 01.
    EXPECT_EQ(XM_TEXTS(clip, "subClip", "name"), (std::vector<std::string>{"news - 01", "news - 02"}));
    EXPECT_EQ(XM_TEXTS(clip, "subClip", "description"),
              (std::vector<std::string>{XM_XPATH("news.story.xml", "/story/part[1]/label"),
                                        XM_XPATH("news.story.xml", "/story/part[2]/label")}));
    // Mapped again into the same parser: the same one clip, not two.
    root = KELDCOM_XMAP_DOCUMENT(out.p, story.p, map.p, "news.story.xml", &error);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(XM_TEXTS(root, "clip", "name"), std::vector<std::string>{"news"});
}

TEST_F(MappingFile, RepeatedForeignItemsGiveClipsInOrder)
{
    XmDoc items, map;
    ASSERT_TRUE(items.load("items.xml"));
    ASSERT_TRUE(map.load("items.map.xml"));
    std::string error;
    XML_NODE *root = KELDCOM_XMAP_DOCUMENT(out.p, items.p, map.p, "items.xml", &error);
    ASSERT_NE(root, nullptr) << error;
    std::vector<std::string> want;
    // XPath positions count from 1, hence the loop from 1 to 3.
    for (int i = 1; i <= 3; i++) want.push_back(XM_XPATH("items.xml", "/feed/item[" + std::to_string(i) + "]/title"));
    // Comparing whole lists checks the number of clips as well as their order.
    EXPECT_EQ(XM_TEXTS(root, "clip", "name"), want);
}

TEST_F(MappingFile, FailuresSayWhy)
{
    XmDoc items;
    ASSERT_TRUE(items.load("items.xml"));
    // Opens KELDImport and clip, both with a valid mapping, and leaves them open: a case that uses
    // it must close both. The fault under test then lies in the name element alone.
    const std::string head = "<KELDImport><mapping><feed/></mapping><clip><mapping><feed><item/></feed></mapping>";
    struct Case {
        const char *what;
        std::string mapping, error;
    };
    // Every mapping here is well-formed XML, so the failure has to come from the mapping step.
    // Element names are case-sensitive, which is why KeldImport counts as a wrong root.
    const Case cases[] = {
        {"root in another case", "<KeldImport><clip/></KeldImport>", "Map file has no or incorrect root element"},
        {"root without mapping", "<KELDImport><clip/></KELDImport>", "KELDImport element has no mapping element"},
        {"no name", head + "</clip></KELDImport>", "Map file name element is missing"},
        {"name not there", head + "<name><mapping><item><headline/></item></mapping></name></clip></KELDImport>",
         "headline map element not found in XML import mapping file"},
        {"selector without a match",
         head + "<name><mapping><item><title mappingAttributeName=\"lang\" mappingAttributeValue=\"de\"/></item>"
                "</mapping></name></clip></KELDImport>",
         "title map element not found in XML import mapping file. Attribute: \"lang\", value: \"de\""},
        {"value without name",
         head + "<name><mapping><item><title mappingAttributeValue=\"de\"/></item></mapping></name></clip></KELDImport>",
         "Found mappingAttributeValue attribute but no mappingAttributeName attribute."},
        {"empty mapping", head + "<name><mapping/></name></clip></KELDImport>",
         "Mapping element of name element has no children"},
        {"attribute missing", head + "<name><mapping><item><title id=\"\"/></item></mapping></name></clip></KELDImport>",
         "Attribute id not found in title element"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XmDoc map;
        ASSERT_TRUE(map.parse(c.mapping));
        // A new string for each case, so a message left by the case before cannot satisfy the
        // comparison.
        std::string error;
        // The same output parser serves all cases, one after the other, so a failed mapping must
        // leave it fit for the next.
        EXPECT_EQ(KELDCOM_XMAP_DOCUMENT(out.p, items.p, map.p, "items.xml", &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace comxmap_test
