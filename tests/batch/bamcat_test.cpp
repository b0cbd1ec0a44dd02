// The scripts' vocabulary and the station's progress entries without
// windows: the command menu's order, the names, the summaries of command
// settings, the progress report's record against a python3 struct codec,
// and the bars an entry computes from its reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batch/bamcat.h"
#include "batch/bameng.h"
#include "batch/bamexec.h"
#include "batch/bamprog.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "keld_paths.h"
#include "support/support.h"

#include "bam_fixture.h"

namespace bamcat_test {

// The names under test are Pascal strings, with the length in byte 0, so each buffer is converted
// to a std::string before it is compared.
std::string text(const uint8_t *p) { return STR_TEXT(p); }

struct BamCat : ::testing::Test {
    std::string dir;
    void SetUp() override { dir = bam_test::processUp("bamcat"); }
    void TearDown() override
    {
        // Progress entries live outside the fixture. An ASSERT that stops a test early would leave
        // its entry behind, and EntryBars relies on key 9 being absent when it starts. The
        // clearing comes before the process state is taken down.
        KELD_BAM_SCRIPT_PROGS_CLEAR();
        bam_test::processDown();
    }
};

TEST_F(BamCat, MenuOrderAndNames)
{
    // Type 0 stands for no command, so separators, index 0 and indexes past the end all give the
    // same answer.
    EXPECT_EQ(KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(3), 0u);   // a separator
    EXPECT_EQ(KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(1), 11u);
    EXPECT_EQ(KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(0), 0u);
    EXPECT_EQ(KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(33), 0u);   // past the end
    EXPECT_EQ(KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(30), 32u);
    EXPECT_EQ(KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(2), 0u);    // not offered
    // Each menu row that holds a command must map back to the same row; rows that yield 0 are
    // skipped because they have no type to map back.
    for (uint32_t i = 1; i <= 32; i++) {
        const uint32_t t = KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(i);
        if (t) {
            EXPECT_EQ(KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(t), i);
        }
    }
    // Every type has its descriptor; the ones that take nothing always fail.
    for (uint32_t t = 1; t <= KELDBAM_CMD_LAST; t++) ASSERT_NE(KELDBAM_COMMAND_DESC_OF(t), nullptr) << t;
    // This dereference relies on the ASSERT in the loop above, which ends the test if a descriptor
    // is missing.
    EXPECT_EQ(KELDBAM_COMMAND_DESC_OF(27)->kinds[0], KELDBAM_KIND_NONE);

    uint8_t t[256];
    KELDBAM_GET_CMD_NAME(0, t);
    uint8_t none[256];
    GET_IND_STRING(none, KELDBAM_STR_LIST, KELDBAM_STR_NO_COMMAND);
    EXPECT_EQ(text(t), text(none));
    EXPECT_FALSE(text(t).empty());
    KELDBAM_GET_CMD_NAME(19, t);
    EXPECT_EQ(text(t), "Delay");

    // Events 4 and 10 have no name of their own and fall back to the name of event 0, "Drop".
    const std::map<uint32_t, std::string> events = {{0, "Drop"}, {4, "Drop"}, {5, "Ingest Create"},
                                                    {9, "Mark Out"}, {10, "Drop"}, {3, "Delete F1"}};
    for (const auto &[e, name] : events) {
        KELDBAM_TRIGGER_EVENT_TO_STRING(e, t);
        EXPECT_EQ(text(t), name) << e;
    }
    // Menu items count from 1 and events from 0, so item 1 is event 0 and item 4 is event 3. Event
    // 4 has no menu item and maps to 0, which closes the gap: from 5 on, item and event numbers
    // agree.
    EXPECT_EQ(KELDBAM_EVENT_MENU_ITEM_TO_EVENT(5), 5u);
    EXPECT_EQ(KELDBAM_EVENT_MENU_ITEM_TO_EVENT(4), 3u);
    EXPECT_EQ(KELDBAM_EVENT_MENU_ITEM_TO_EVENT(1), 0u);
    EXPECT_EQ(KELDBAM_EVENT_TO_MENU_ITEM(4), 0u);
    EXPECT_EQ(KELDBAM_EVENT_TO_MENU_ITEM(6), 6u);

    // With an empty name only the kind is shown; once a name is set it follows after a colon.
    KELDBAM_OBJECT_SPEC spec{bam_test::kClip, 7, {}};
    KELDBAM_OBJTYPE_TO_STRING(&spec, t);
    EXPECT_EQ(text(t), "Clip");
    STR_C2P("Evening", spec.name);
    KELDBAM_OBJTYPE_TO_STRING(&spec, t);
    EXPECT_EQ(text(t), "Clip: Evening");
    spec.kind = CP_FOURCC("xxxx");
    spec.name[0] = 0;
    KELDBAM_OBJTYPE_TO_STRING(&spec, t);
    EXPECT_EQ(text(t), "Unknown Type");
    EXPECT_EQ(KELDBAM_KIND_MENU_ITEM_TO_KIND(5), bam_test::kPbin);
    EXPECT_STREQ(KELDBAM_SCRIPTS_IF_TYPE_TO_STRING(7), "Script Variable");
    EXPECT_STREQ(KELDBAM_SCRIPTS_IF_OPERATOR_TO_STRING(3), "is not NULL");
    // Operator 9 is out of range and reads as operator 0, "equals", just as type 7 above reads as
    // type 0, "Script Variable".
    EXPECT_STREQ(KELDBAM_SCRIPTS_IF_OPERATOR_TO_STRING(9), "equals");
}

// An If expression of the setup.
void expression(std::vector<uint8_t> &s, uint32_t i, uint16_t type1, const char *name, uint16_t op, uint16_t type2,
                const char *value)
{
    // Expressions are fixed-size records placed one after another from KELDBAM_IF_FIRST, with
    // big-endian 16-bit codes and Pascal strings. The count is stored separately, so a caller must
    // also set KELDBAM_IF_COUNT before the summary sees the record.
    uint8_t *x = &s[KELDBAM_IF_FIRST + i * KELDBAM_IF_EXPRESSION_SIZE];
    CORE_PUT_BE16(x + KELDBAM_IFX_TYPE1, type1);
    STR_C2P(name, x + KELDBAM_IFX_NAME1);
    CORE_PUT_BE16(x + KELDBAM_IFX_OPERATOR, op);
    CORE_PUT_BE16(x + KELDBAM_IFX_TYPE2, type2);
    STR_C2P(value, x + KELDBAM_IFX_VALUE2);
}

std::string summary(const std::vector<uint8_t> &s, uint32_t type)
{
    // Zeroing the buffer makes a summary that writes nothing read as an empty string instead of
    // stack leftovers.
    uint8_t t[256] = {};
    KELDBAM_COMMAND_SETUP_TO_INFO_STRING(s.data(), type, t);
    return text(t);
}

TEST_F(BamCat, Summaries)
{
    std::vector<uint8_t> s(KELDBAM_COMMAND_SETUP_SIZE, 0);
    EXPECT_EQ(summary(s, 30), "No expressions!");
    // Type 0 is a script variable, operator 0 is "equals" and type 2 is a fixed value, which gives
    // the wording expected below.
    for (uint32_t i = 0; i < 5; i++) expression(s, i, 0, ("v" + std::to_string(i)).c_str(), 0, 2, "x");
    CORE_PUT_BE32(&s[KELDBAM_IF_COUNT], 5);
    const std::string line = "Script Variable \"v0\" equals Fixed Value \"x\"";
    // A summary has room for four lines. Five expressions show as the first three plus "More...",
    // while exactly four are all listed, with three carriage returns between them.
    EXPECT_EQ(summary(s, 30), line + "\rScript Variable \"v1\" equals Fixed Value \"x\"\r"
                                     "Script Variable \"v2\" equals Fixed Value \"x\"\rMore...");
    CORE_PUT_BE32(&s[KELDBAM_IF_COUNT], 4);
    const std::string four = summary(s, 30);
    EXPECT_EQ(four.find("More"), std::string::npos);
    EXPECT_EQ(std::count(four.begin(), four.end(), '\r'), 3);
    // Incomplete: no second value for an equality; a NULL test needs none.
    expression(s, 0, 1, "v0", 0, 2, "");
    expression(s, 1, 0, "v1", 2, 0, "");
    // The count alone decides what is read: the older expressions 2 to 4 are still in the buffer
    // but must not appear.
    CORE_PUT_BE32(&s[KELDBAM_IF_COUNT], 2);
    EXPECT_EQ(summary(s, 30), "SKIP: Script Item Variable \"v0\" equals Fixed Value \"\"\r"
                              "Script Variable \"v1\" is NULL");
    // A stored count past what fits reads as the 24 that fit.
    CORE_PUT_BE32(&s[KELDBAM_IF_COUNT], 0xFFFFFFFFu);
    EXPECT_LE(summary(s, 30).size(), 255u);

    std::fill(s.begin(), s.end(), 0);
    // The start of the settings area is reused by each command type: here a zero-terminated URL,
    // further down a bin count, a Pascal message or a duration. The buffer is therefore zeroed
    // before another layout is written.
    strcpy(reinterpret_cast<char *>(&s[KELDBAM_SETUP_FIRST]), "http://example.org/a");
    EXPECT_EQ(summary(s, 28), "URL: http://example.org/a\rLaunch on Server: no");
    s[KELDBAM_SETUP_LAUNCH_ON_SERVER] = 1;
    EXPECT_EQ(summary(s, 28), "URL: http://example.org/a\rLaunch on Server: yes");
    strcpy(reinterpret_cast<char *>(&s[KELDBAM_SETUP_HTTP_BODY]), "name=%name%");
    STR_C2P("reply", &s[KELDBAM_SETUP_HTTP_VAR]);
    EXPECT_EQ(summary(s, 29), "URL: http://example.org/a\rMessage Body: name=%name%\rScript Variable: reply");
    // This flag changes only the label, from script variable to script item variable; the name
    // field stays the same.
    s[KELDBAM_SETUP_HTTP_ITEM_VAR] = 1;
    EXPECT_EQ(summary(s, 29), "URL: http://example.org/a\rMessage Body: name=%name%\rScript Item Variable: reply");

    std::fill(s.begin(), s.end(), 0);
    CORE_PUT_BE32(&s[KELDBAM_SETUP_FIRST], 3);
    EXPECT_EQ(summary(s, 11), "Number of Bins: 3");
    std::vector<uint8_t> message(KELDBAM_COMMAND_SETUP_SIZE, 0);
    // A Pascal string holds at most 255 characters, so the 300 are cut to 255 and the summary
    // returns those in full.
    STR_C2P(std::string(300, 'm').c_str(), &message[KELDBAM_SETUP_FIRST]);
    EXPECT_EQ(summary(message, 8), std::string(255, 'm'));
    CPD d{};
    // 2,250 frames go through the stored form and back; comparing frame counts checks the value
    // without depending on how the duration is laid out.
    CPD_MAKE_FROM_FRAMES(&d, 25 * 90);
    KELDBAM_SETUP_SET_DURATION(s.data(), &d);
    CPD back{};
    KELDBAM_SETUP_GET_DURATION(s.data(), &back);
    EXPECT_EQ(CPD_TO_FRAMES(&back), CPD_TO_FRAMES(&d));
    EXPECT_EQ(summary(s, 19).rfind("Delay: ", 0), 0u);
    // Type 17 is a command without a summary and gets a fixed sentence, whereas types 0 and 31
    // give an empty string.
    EXPECT_EQ(summary(s, 17), "No summary available");
    EXPECT_EQ(summary(s, 0), "");
    EXPECT_EQ(summary(s, 31), "");
    EXPECT_EQ(summary(s, 7), "Packager file: ");
    KELDBAM_COMMAND_SETUP_TO_INFO_STRING(nullptr, 8, nullptr);   // tolerated
    // Nobody logged on: no editor.
    EXPECT_EQ(KELDBAM_EDIT_COMMAND_SETTINGS(s.data(), 8, 1), 0);
}

TEST_F(BamCat, ReportRecordAgainstPython)
{
    const std::string golden = dir + "/golden.bin", ours = dir + "/ours.bin";
    // The Python codec writes the reference record independently, so an error made in both the C++
    // reader and writer cannot cancel itself out.
    std::map<std::string, std::string> got =
        TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/batch/bamprog_codec.py", "write=" + golden});
    ASSERT_EQ(got["write"], "ok");
    std::vector<uint8_t> wire = TEST_READ_FILE(golden);
    ASSERT_EQ(wire.size(), KELDBAM_INFO_SIZE);
    KELD_BAM_SCRIPT_INFO r;
    ASSERT_EQ(KELD_BAM_SCRIPT_INFO_READ(wire.data(), uint32_t(wire.size()), &r), 1);
    EXPECT_EQ(r.key, 0x01020304u);
    EXPECT_EQ(text(r.script), "Nightly");
    EXPECT_EQ(text(r.object), "Opening");
    EXPECT_EQ(text(r.text), "Half way");
    EXPECT_EQ(r.kind, 4u);
    EXPECT_EQ(r.objectKind, bam_test::kClip);
    EXPECT_EQ(r.commandType, 19u);
    // A record one byte short is refused. The refused read must also leave r untouched, because
    // the write below still has to reproduce the golden bytes from it.
    EXPECT_EQ(KELD_BAM_SCRIPT_INFO_READ(wire.data(), KELDBAM_INFO_SIZE - 1, &r), 0);

    std::vector<uint8_t> back(KELDBAM_INFO_SIZE);
    KELD_BAM_SCRIPT_INFO_WRITE(&r, back.data());
    EXPECT_EQ(back, wire);
    // Only the length byte is changed, so the field now claims 63 characters: "Delay" and whatever
    // follows it. That is why the Python output is matched by its beginning and not as a whole
    // line.
    r.command[0] = 200;   // past its field: cut at 63
    KELD_BAM_SCRIPT_INFO_WRITE(&r, back.data());
    TEST_WRITE_FILE(ours, back);
    got = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/batch/bamprog_codec.py", "read=" + ours});
    EXPECT_EQ(back[KELDBAM_INFO_COMMAND], 63);
    EXPECT_EQ(got["read"].rfind("key=01020304 script=Nightly command=Delay", 0), 0u);
    EXPECT_NE(got["read"].find("text=Half way words=4,2,1668049264,2,4,3,10,50,100,19 size=492"),
              std::string::npos);

    // The conversion swaps the words, the command type with them, and is its own inverse.
    std::vector<uint8_t> swapped = wire;
    KELD_BAM_SCRIPT_INFO_SWIXEL(swapped.data(), uint32_t(swapped.size()));
    // The wire is big-endian: type 19 ends in its low byte and key 0x01020304 starts with 1. After
    // the swap the low bytes come first, 19 and 4, while the 384 bytes of text must not move.
    EXPECT_EQ(swapped[KELDBAM_INFO_TYPE], 19);
    EXPECT_EQ(swapped[KELDBAM_INFO_KEY], 4);
    EXPECT_EQ(memcmp(&swapped[KELDBAM_INFO_SCRIPT], &wire[KELDBAM_INFO_SCRIPT], 384), 0);
    KELD_BAM_SCRIPT_INFO_SWIXEL(swapped.data(), uint32_t(swapped.size()));
    EXPECT_EQ(swapped, wire);
}

// Fields that a test does not set stay zero, so each report carries only its own kind's values and
// the entry has to remember the rest.
KELD_BAM_SCRIPT_INFO report(uint32_t key, uint32_t kind)
{
    KELD_BAM_SCRIPT_INFO r{};
    r.key = key;
    r.kind = kind;
    return r;
}

TEST_F(BamCat, EntryBars)
{
    // A total of zero gives a full bar instead of a division by zero.
    EXPECT_EQ(KELDBAM_PROG_BAR(1, 0), 255u);
    EXPECT_EQ(KELDBAM_PROG_BAR_OUTER(3, 0, 10), 255u);
    KELD_BAM_SCRIPT_INFO r = report(9, KELDBAM_REPORT_COMMAND);
    r.commandNumber = 2;
    r.commands = 4;
    _KELD_BAM_SCRIPT_INFO_APPLY(&r);   // not announced: nothing
    EXPECT_EQ(KELD_BAM_SCRIPT_PROG_FIND(9), nullptr);
    const KELD_BAM_SCRIPT_INFO created = report(9, KELDBAM_REPORT_CREATED);
    _KELD_BAM_SCRIPT_INFO_APPLY(&created);
    // The pointer is kept across the following reports and is valid until the finished report
    // removes the entry.
    KELDBAM_SCRIPT_PROG *p = KELD_BAM_SCRIPT_PROG_FIND(9);
    ASSERT_NE(p, nullptr);
    STR_C2P("Delay", r.command);
    _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    EXPECT_EQ(p->texts[KELDBAM_PROG_E_COMMAND], "2/4 - Delay");
    // A bar counts completed steps on a scale of 255: command 2 of 4 has one behind it, so 1 * 255
    // / 4 = 63.
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_COMMAND_BAR], 63u);
    r = report(9, KELDBAM_REPORT_OBJECT);
    r.objectNumber = 3;
    r.objects = 10;
    r.objectKind = bam_test::kClip;
    STR_C2P("Opening", r.object);
    _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    EXPECT_EQ(p->texts[KELDBAM_PROG_E_OBJECT], "Clip 3/10 - Opening");
    // Two of ten objects are done, so 2 * 255 / 10 = 51. The command bar takes that in as its
    // current step's share: (255 + 51) / 4 = 76. This report carries no command numbers, so 2 of 4
    // comes from the earlier one.
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_OBJECT_BAR], 51u);
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_COMMAND_BAR], 76u);
    r = report(9, KELDBAM_REPORT_PROGRESS);
    r.value = 50;
    r.total = 100;
    _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    // Progress passes through both outer bars: 50 of 100 is 127, the object bar becomes (2 * 255 +
    // 127) / 10 = 63, and the command bar (255 + 63) / 4 = 79.
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_PROGRESS_BAR], 127u);
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_OBJECT_BAR], 63u);
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_COMMAND_BAR], 79u);
    r.total = 0;
    _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    EXPECT_EQ(p->bars[KELDBAM_PROG_E_PROGRESS_BAR], 255u);
    r = report(9, KELDBAM_REPORT_OBJECT);
    // For the packager command the object line counts steps and does not name an object kind.
    r.commandType = KELDBAM_CMD_PACKAGER;
    r.objectNumber = 2;
    r.objects = 5;
    _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    EXPECT_EQ(p->texts[KELDBAM_PROG_E_OBJECT].rfind("Step 2/5 - ", 0), 0u);
    // A long run keeps its newest 10,000 rows.
    r = report(9, KELDBAM_REPORT_MESSAGE);
    r.level = KELDBAM_LEVEL_INFO;
    // Two rows more than the limit are sent, numbered from 0, so rows "0" and "1" are dropped and
    // "2" becomes the oldest.
    for (uint32_t i = 0; i < KELDBAM_PROG_MAX_ROWS + 2; i++) {
        STR_C2P(std::to_string(i).c_str(), r.text);
        _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    }
    EXPECT_EQ(p->rows.size(), KELDBAM_PROG_MAX_ROWS);
    EXPECT_EQ(text(p->rows.front().text), "2");
    // Without a window the finished entry goes.
    const KELD_BAM_SCRIPT_INFO end = report(9, KELDBAM_REPORT_FINISHED);
    _KELD_BAM_SCRIPT_INFO_APPLY(&end);
    EXPECT_EQ(KELD_BAM_SCRIPT_PROG_FIND(9), nullptr);
}

}  // namespace bamcat_test
