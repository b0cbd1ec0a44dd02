// The newsroom link's wire text: UCS-2 both ways with kept references,
// escaping, and finding where a message's root ends as text arrives.
#include <gtest/gtest.h>

#include <string>

#include "mos/moswire.h"

namespace {

std::string mosWireUcs2(const std::u16string &s)
{
    std::string out;
    for (char16_t u : s) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    }
    return out;
}

std::string mosWireDecode(const std::string &bytes, uint16_t *pending)
{
    std::string out;
    EXPECT_TRUE(_MOS_WIRE_DECODE(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()), pending, out));
    return out;
}

TEST(MosWire, CharactersOutsideTheCodePageSurviveTheRoundTrip)
{
    // e acute and the euro sign have Latin 1 bytes; U+4E2D and U+1F600 (a
    // surrogate pair, cut between two passes) become references.
    const std::string wire = mosWireUcs2(u"<a>\u00e9\u20ac\u4e2d\U0001F600</a>");
    uint16_t pending = 0;
    const size_t cut = wire.size() - 10;   // inside the pair: after its high surrogate
    std::string text = mosWireDecode(wire.substr(0, cut), &pending);
    EXPECT_NE(pending, 0);
    text += mosWireDecode(wire.substr(cut), &pending);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(text, "<a>\xe9\x80&#20013;&#128512;</a>");

    std::string back;
    _MOS_WIRE_ENCODE(text.data(), uint32_t(text.size()), back);
    EXPECT_EQ(back, wire);

    // A reference to a character with a Latin 1 byte, or to markup, stays text.
    const std::string plain = "&#60;&#233;";
    back.clear();
    _MOS_WIRE_ENCODE(plain.data(), uint32_t(plain.size()), back);
    EXPECT_EQ(back, mosWireUcs2(u"&#60;&#233;"));

    // A lone low surrogate is malformed: nothing is added.
    std::string out = "kept";
    pending = 0;
    const std::string bad = mosWireUcs2(u"x") + std::string("\xdc\x00", 2);
    EXPECT_FALSE(_MOS_WIRE_DECODE(reinterpret_cast<const uint8_t *>(bad.data()), uint32_t(bad.size()), &pending, out));
    EXPECT_EQ(out, "kept");
}

TEST(MosWire, EscapingKeepsReferencesAndQuotesMarkup)
{
    const std::string in = "a&b<c>\"d'&#20013;&#233;\xe9";
    std::string out;
    _MOS_XML_ESCAPE(in.data(), uint32_t(in.size()), out);
    EXPECT_EQ(out, "a&amp;b&lt;c&gt;&quot;d'&#20013;&amp;#233;\xe9");
}

TEST(MosWire, RootScanFindsTheEndAcrossPieces)
{
    struct Case {
        std::string text;
        size_t end;   // 0: not ended
    };
    const std::string doc = "<mos><a x='>'>t</a><!-- </mos> --><![CDATA[</mos>]]><?p </mos>?><b/></mos>";
    const Case cases[] = {
        {doc, doc.size()},
        {doc + "\r\n<mos>next</mos>", doc.size()},
        {"<?xml version='1.0'?>\r\n<mos/>tail", 29},
        {"<mos><a>", 0},
        {"<mos></mos", 0},
    };
    for (const Case &k : cases) {
        MOS_ROOT_SCAN whole{};
        EXPECT_EQ(_MOS_ROOT_SCAN_NEXT(&whole, k.text.data(), uint32_t(k.text.size())), k.end) << k.text;
        // Fed one character at a time, the end is found at the same place.
        MOS_ROOT_SCAN step{};
        uint32_t found = 0;
        for (uint32_t n = 1; n <= k.text.size() && !found; n++) found = _MOS_ROOT_SCAN_NEXT(&step, k.text.data(), n);
        EXPECT_EQ(found, k.end) << k.text;
    }
}

}   // namespace
