// Graphics sequence files of the version 1.x media object: the text made
// from an item's graphics, whole for one case and by event order for the
// others, and the file's name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/pools.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "mos/mosv1seq.h"
#include "support/support.h"

namespace {

// One graphic as a test states it. The strings are C strings holding one byte per character, so an
// accent is written as a single byte such as \xE9. An empty `lines` is allowed and gives an event
// without TAG elements.
struct Graphic {
    const char *templateId;
    uint32_t start, duration;   // fields
    std::vector<const char *> lines;
};

struct MosV1Sequence : ::testing::Test {
    // The entries handed to the writer only point into these buffers, so they must outlive the
    // call; each inner vector is one contiguous run of fixed-size lines.
    std::vector<std::vector<uint8_t>> blocks;   // the lines of each entry
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        // The expected timecodes depend on this format: at 25 frames a second, two fields make one
        // frame.
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }

    // Turns the graphics into entries, has the sequence text written into a growing buffer and
    // returns a copy of it. Each call replaces `blocks`, so a test can call it repeatedly.
    std::string text(const std::vector<Graphic> &graphics)
    {
        std::vector<KELD_MOS_V1X_SEQUENCE_ENTRY> entries(graphics.size());
        blocks.assign(graphics.size(), {});
        for (size_t i = 0; i < graphics.size(); i++) {
            KELD_MOS_V1X_SEQUENCE_ENTRY &e = entries[i];
            STR_C2P(graphics[i].templateId, e.templateId);
            e.start = graphics[i].start;
            e.duration = graphics[i].duration;
            // Zero-filled slots of equal size let line k start at k * KELD_MOS_V1X_SEQ_LINE_SIZE,
            // which is the layout the array pointer in `lines` expects.
            blocks[i].assign(graphics[i].lines.size() * KELD_MOS_V1X_SEQ_LINE_SIZE, 0);
            for (size_t k = 0; k < graphics[i].lines.size(); k++)
                STR_C2P(graphics[i].lines[k], blocks[i].data() + k * KELD_MOS_V1X_SEQ_LINE_SIZE);
            e.lineCount = uint16_t(graphics[i].lines.size());
            e.lines = reinterpret_cast<uint8_t(*)[KELD_MOS_V1X_SEQ_LINE_SIZE]>(blocks[i].data());
        }
        MEM_BUF *b = MEM_BUF_NEW(256, 256);
        // A non-fatal check, since ASSERT cannot be used in a function that returns a value; the
        // buffer is also still disposed after a failure.
        EXPECT_EQ(_KELD_MOS_V1x_RO_SEQUENCE_XML_TEXT(entries.data(), uint16_t(entries.size()), b), 1);
        // Copied by explicit size before the buffer goes, so no terminator is needed.
        std::string out(static_cast<const char *>(MEM_BUF_GET_DATA(b)), MEM_BUF_GET_DATASIZE(b));
        MEM_BUF_DISPOSE(&b);
        return out;
    }
};

// The events of a text, one "TC ACTION TEMPLATE" each.
std::vector<std::string> events(const std::string &t)
{
    std::vector<std::string> out;
    for (size_t at = t.find("<EVENT TC=\""); at != std::string::npos; at = t.find("<EVENT TC=\"", at + 1)) {
        // The offsets are the lengths of the searched prefixes: 11 for the event opening, 8 for
        // ACTION and 10 for TEMPLATE, each including its opening quote. A timecode such as
        // 00:00:01:00 is 11 characters too.
        const size_t tc = at + 11, action = t.find("ACTION=\"", at) + 8, tmpl = t.find("TEMPLATE=\"", at) + 10;
        out.push_back(t.substr(tc, 11) + " " + t.substr(action, t.find('"', action) - action) + " " +
                      t.substr(tmpl, t.find('"', tmpl) - tmpl));
    }
    return out;
}

// T1 ends at field 100, just where t1 starts, and the names match without regard to case, so one
// UPDATE replaces a HIDE and SHOW pair. The later HIDE carries the newer spelling. T3 starts at
// 200, after t1 ended at 150, and gets its own SHOW.
TEST_F(MosV1Sequence, SameTemplateMeetingIsOneUpdateAndTextIsEscapedUtf8)
{
    // 50 fields are 25 frames, one second at 25 frames a second.
    const std::string t = text({
        {"T1", 0, 100, {"Hello", "caf\xE9"}},
        {"t1", 100, 50, {"A&B <x>"}},
        {"T3", 200, 50, {}},
    });
    EXPECT_EQ(t, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SEQUENCE>"
                 "\r\n\t<EVENT TC=\"00:00:00:00\" ACTION=\"SHOW\" TEMPLATE=\"T1\">"
                 "\r\n\t\t<TAG>\"Hello\"</TAG>\r\n\t\t<TAG>\"caf\xC3\xA9\"</TAG>\r\n\t</EVENT>"
                 "\r\n\t<EVENT TC=\"00:00:02:00\" ACTION=\"UPDATE\" TEMPLATE=\"t1\">"
                 "\r\n\t\t<TAG>\"A&amp;B &lt;x&gt;\"</TAG>\r\n\t</EVENT>"
                 "\r\n\t<EVENT TC=\"00:00:03:00\" ACTION=\"HIDE\" TEMPLATE=\"t1\">\r\n\t</EVENT>"
                 "\r\n\t<EVENT TC=\"00:00:04:00\" ACTION=\"SHOW\" TEMPLATE=\"T3\">\r\n\t</EVENT>"
                 "\r\n\t<EVENT TC=\"00:00:05:00\" ACTION=\"HIDE\" TEMPLATE=\"T3\">\r\n\t</EVENT>"
                 "\r\n</SEQUENCE>");
    // 39 characters of XML declaration, 2 of line break and 10 of the opening tag.
    EXPECT_EQ(t.find("<SEQUENCE>") + 10, 51u);

    // Every file of this form is well-formed and keeps the accent as UTF-8.
    const std::string file = TEST_TEMP_DIR("mosv1seq") + "/seq.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xmllint reads it; binary mode leaves the line breaks untouched.
    std::ofstream(file, std::ios::binary) << t;
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
}

// In the gap case, field 52 is frame 26, hence 00:00:01:01, and the end at field 102 is frame 51,
// hence 00:00:02:01.
TEST_F(MosV1Sequence, EventOrder)
{
    const struct {
        const char *name;
        std::vector<Graphic> graphics;
        std::vector<std::string> expected;
    } cases[] = {
        {"no length, no event", {{"T1", 10, 0, {"x"}}}, {}},
        {"a hide before another template's show, whatever the entries' order",
         {{"T5", 50, 50, {}}, {"T4", 0, 50, {}}},
         {"00:00:00:00 SHOW T4", "00:00:01:00 HIDE T4", "00:00:01:00 SHOW T5", "00:00:02:00 HIDE T5"}},
        {"a gap keeps hide and show",
         {{"T1", 0, 50, {}}, {"T1", 52, 50, {}}},
         {"00:00:00:00 SHOW T1", "00:00:01:00 HIDE T1", "00:00:01:01 SHOW T1", "00:00:02:01 HIDE T1"}},
        {"overlapping graphics of two templates",
         {{"A", 0, 200, {}}, {"B", 50, 50, {}}},
         {"00:00:00:00 SHOW A", "00:00:01:00 SHOW B", "00:00:02:00 HIDE B", "00:00:04:00 HIDE A"}},
    };
    for (const auto &c : cases) EXPECT_EQ(events(text(c.graphics)), c.expected) << c.name;
}

TEST_F(MosV1Sequence, FileNameHasLowerCaseDigits)
{
    uint8_t name[64];
    _KELD_MOS_V1x_RO_SEQUENCE_FILE_NAME(0xABCDEF12u, name);
    EXPECT_EQ(STR_TEXT(name), "KELD1_OBJECT_0xabcdef12.xml");
    // A small number is padded with zeros to eight digits: 42 is 2a.
    _KELD_MOS_V1x_RO_SEQUENCE_FILE_NAME(42, name);
    EXPECT_EQ(STR_TEXT(name), "KELD1_OBJECT_0x0000002a.xml");
}

}  // namespace
