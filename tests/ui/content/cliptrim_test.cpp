// The clip trim pane's pieces without a server: its 'CtPr' view state
// against an outside encoder, the order and text of its clip list, the
// rules its trims keep, and the clip-material window's title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/resources.h"
#include "core/strings.h"
#include "keld_paths.h"
#include "support/support.h"
#include "ui/content/cliptrim.h"
#include "ui/content/clipview.h"

namespace cliptrim_test {

KELDGUI_CLIPTRIM_PREFS samplePrefs()
{
    KELDGUI_CLIPTRIM_PREFS p{};
    p.upperSplit = 240;
    p.lowerSplit = -3;
    p.options = 0x01020304;
    STR_C2P("Take one", p.firstName);
    STR_C2P("Sub", p.secondName);
    return p;
}

std::vector<uint8_t> entry(uint32_t tag, std::vector<uint8_t> data, uint32_t size = 0xFFFFFFFF)
{
    std::vector<uint8_t> out(8);
    CORE_PUT_BE32(out.data(), tag);
    CORE_PUT_BE32(out.data() + 4, size == 0xFFFFFFFF ? uint32_t(data.size()) : size);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The writer's 176 bytes are the ones python3's struct packs for the same
// values; the reader takes them back whole.
TEST(ClipTrimPrefs, TheWriterMatchesAnOutsideEncoderAndReadsBack)
{
    const KELDGUI_CLIPTRIM_PREFS p = samplePrefs();
    std::vector<uint8_t> written(KELDGUI_CLIPTRIM_PREFS_SIZE);
    KELDGUI_CLIPTRIM_PREFS_WRITE(&p, written.data());
    const std::string script =
        "import struct\n"
        "def name(s): b = bytes([len(s)]) + s.encode(); return b + bytes(64 - len(b))\n"
        "r = struct.pack('>IIh', 1, 2, 240) + struct.pack('>IIh', 2, 2, -3) + struct.pack('>III', 3, 4, 0x01020304)\n"
        "r += struct.pack('>II', 4, 64) + name('Take one') + struct.pack('>II', 5, 64) + name('Sub')\n"
        "print('ctpr', r.hex())\n";
    const auto pairs = TEST_SPAWN_PAIRS({"python3", "-c", script});
    ASSERT_EQ(pairs.count("ctpr"), 1u) << "python3 gave no record";
    EXPECT_EQ(TEST_HEX(written), pairs.at("ctpr"));

    KELDGUI_CLIPTRIM_PREFS back{};
    KELDGUI_CLIPTRIM_PREFS_READ(written.data(), uint32_t(written.size()), &back);
    EXPECT_EQ(back.upperSplit, 240);
    EXPECT_EQ(back.lowerSplit, -3);
    EXPECT_EQ(back.options, 0x01020304u);
    EXPECT_EQ(STR_TEXT(back.firstName), "Take one");
    EXPECT_EQ(STR_TEXT(back.secondName), "Sub");
}

// The reader walks by sizes: unknown tags (and known tags of another size)
// are skipped, an entry running past the record ends the walk, a name over
// 63 characters is cut.
TEST(ClipTrimPrefs, TheReaderSkipsUnknownTagsAndStopsAtTheRecordsEnd)
{
    std::vector<uint8_t> name(64, 'x');
    name[0] = 200;   // claims more than the field holds
    std::vector<uint8_t> record;
    for (const auto &e : {entry(99, {1, 2, 3}), entry(1, {0, 7}), entry(3, {0, 0, 0, 9, 9, 9}), entry(4, name),
                          entry(2, {0, 5}, 1000)})
        record.insert(record.end(), e.begin(), e.end());
    KELDGUI_CLIPTRIM_PREFS p{};
    p.lowerSplit = 11;
    p.options = 42;
    KELDGUI_CLIPTRIM_PREFS_READ(record.data(), uint32_t(record.size()), &p);
    EXPECT_EQ(p.upperSplit, 7);
    EXPECT_EQ(p.options, 42u) << "an options entry of 6 bytes is not taken";
    EXPECT_EQ(p.firstName[0], 63);
    EXPECT_EQ(p.lowerSplit, 11) << "the entry running past the record is not read";
    // A record shorter than its first header reads nothing.
    KELDGUI_CLIPTRIM_PREFS q = samplePrefs();
    KELDGUI_CLIPTRIM_PREFS_READ(record.data(), 7, &q);
    EXPECT_EQ(q.upperSplit, 240);
}

// Groups by their highest id first, masters before sub-clips, sub-clips by
// FROM; an entry without its record shows its id in hexadecimal.
TEST(ClipTrimList, TheOrderAndTheTextOfTheEntries)
{
    constexpr uint32_t kSub = KELDGUI_CLIP_F_SUBCLIP;
    std::vector<KELDGUI_CLIPTRIM_LIST_ENTRY> list = {
        {7, {}, 5, kSub, 90}, {5, {}, 5, 0, 0}, {9, {}, 9, 0, 0}, {6, {}, 5, kSub, 10},
        {12, {}, 9, kSub, 40}, {3, {}, 0, 0, 0}, {8, {}, 5, kSub, 50},
    };
    std::stable_sort(list.begin(), list.end(), KELDGUI_CLIPTRIM_LIST_BEFORE);
    std::vector<uint32_t> order;
    for (const auto &e : list) order.push_back(e.clip);
    EXPECT_EQ(order, (std::vector<uint32_t>{9, 12, 5, 6, 8, 7, 3}));

    KELDGUI_CLIPTRIM_LIST_ENTRY e{0x2A, {}, 0, 0, 0};
    uint8_t text[256];
    KELDGUI_CLIPTRIM_ENTRY_TEXT(e, text);
    EXPECT_EQ(STR_TEXT(text), "0000002a");
    STR_C2P("Harbour", e.name);
    KELDGUI_CLIPTRIM_ENTRY_TEXT(e, text);
    EXPECT_EQ(STR_TEXT(text), "Harbour");
}

// The trims of a 250-frame clip after each kind of change: one frame stays
// between in and out where it can, the last frame moves the out point to
// the end, and nothing passes the clip's length.
TEST(ClipTrimTrims, EveryChangeKeepsTheInPointBeforeTheOutPoint)
{
    enum Change { kFrom, kTo, kSetIn, kSetOut };
    const struct {
        Change change;
        uint32_t length;
        KELDGUI_CLIPTRIM_TRIMS before;
        uint32_t value;
        KELDGUI_CLIPTRIM_TRIMS after;
        uint32_t duration;
    } cases[] = {
        {kFrom, 250, {10, 20}, 100, {100, 20}, 130},
        {kFrom, 250, {10, 20}, 240, {240, 9}, 1},      // at the out point: the out point moves
        {kFrom, 250, {10, 20}, 249, {249, 0}, 1},      // on the last frame: to the end
        {kFrom, 250, {10, 20}, 300, {250, 0}, 0},      // capped at the length
        {kTo, 250, {10, 20}, 245, {4, 245}, 1},
        {kTo, 250, {10, 20}, 0, {10, 0}, 240},
        {kSetIn, 250, {10, 20}, 100, {100, 20}, 130},
        {kSetIn, 250, {10, 20}, 235, {235, 14}, 1},
        {kSetIn, 250, {10, 20}, 249, {249, 0}, 1},
        {kSetOut, 250, {10, 20}, 200, {10, 50}, 190},
        {kSetOut, 250, {10, 20}, 5, {4, 245}, 1},      // before the in point: the in point moves
        {kSetOut, 250, {10, 20}, 0, {0, 250}, 0},
        {kFrom, 0, {0, 0}, 5, {0, 0}, 0},              // no length yet
    };
    for (const auto &c : cases) {
        KELDGUI_CLIPTRIM_TRIMS t{};
        switch (c.change) {
        case kFrom: t = KELDGUI_CLIPTRIM_TRIMS_FROM(c.length, c.before, c.value); break;
        case kTo: t = KELDGUI_CLIPTRIM_TRIMS_TO(c.length, c.before, c.value); break;
        case kSetIn: t = KELDGUI_CLIPTRIM_TRIMS_SET_IN(c.length, c.before, c.value); break;
        case kSetOut: t = KELDGUI_CLIPTRIM_TRIMS_SET_OUT(c.length, c.before, c.value); break;
        }
        SCOPED_TRACE(testing::Message() << "change " << c.change << " to " << c.value);
        EXPECT_EQ(t.from, c.after.from);
        EXPECT_EQ(t.to, c.after.to);
        EXPECT_EQ(KELDGUI_CLIPTRIM_TRIMS_DURATION(c.length, t), c.duration);
    }
}

// The review ranges of Play from In and Play to Out, in frames.
TEST(ClipTrimTrims, TheReviewRangesStayInsideTheTrims)
{
    const struct {
        uint16_t element;
        uint32_t length;
        KELDGUI_CLIPTRIM_TRIMS trims;
        uint32_t start, end;
    } cases[] = {
        {KELDGUI_CLIPTRIM_E_PLAY_FROM_IN, 1000, {100, 100}, 100, 225},
        {KELDGUI_CLIPTRIM_E_PLAY_FROM_IN, 250, {100, 100}, 100, 150},   // shorter than 125 after the in point
        {KELDGUI_CLIPTRIM_E_PLAY_TO_OUT, 1000, {100, 100}, 774, 900},
        {KELDGUI_CLIPTRIM_E_PLAY_TO_OUT, 200, {10, 74}, 0, 126},        // the out point within the first 126 frames
        {KELDGUI_CLIPTRIM_E_PLAY_TO_OUT, 200, {10, 73}, 1, 127},
        {KELDGUI_CLIPTRIM_E_PLAY_TO_OUT, 0, {0, 0}, 0, 0},              // no length yet
    };
    for (const auto &c : cases) {
        const KELDGUI_CLIPTRIM_RANGE r = KELDGUI_CLIPTRIM_REVIEW_RANGE(c.length, c.trims, c.element);
        EXPECT_EQ(r.start, c.start) << c.element << " " << c.length << " " << c.trims.from << "/" << c.trims.to;
        EXPECT_EQ(r.end, c.end) << c.element << " " << c.length << " " << c.trims.from << "/" << c.trims.to;
    }
}

// New names: up to 53 characters whole, a longer one its first 50 and
// "...", then the suffix.
TEST(ClipTrimNames, TheProposalIsCutBeforeItsNumber)
{
    const struct {
        size_t length;
        std::string proposal;
    } cases[] = {
        {5, "xxxxx #001"},
        {53, std::string(53, 'x') + " #001"},
        {60, std::string(50, 'x') + "... #001"},
    };
    for (const auto &c : cases) {
        uint8_t name[256], out[64];
        STR_SET_TEXT(name, std::string(c.length, 'x'), 255);
        KELDGUI_CLIPTRIM_NAME_PROPOSE(name, out);
        EXPECT_EQ(STR_TEXT(out), c.proposal) << c.length;
    }
    uint8_t name[256], out[64];
    STR_SET_TEXT(name, std::string(60, 'x'), 255);
    KELDGUI_CLIPTRIM_NAME_PROPOSE(name, out);
    EXPECT_EQ(out[0], 58);
}

// The clip-material window's title is cut so that it holds 62 characters
// before its closing quote, ending in "..."; a short one is whole.
TEST(ClipMaterialTitle, ALongNameIsCutAtSixtyTwo)
{
    CP_RES_RESET();
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    uint8_t title[256], name[256];
    STR_C2P(std::string(63, 'n').c_str(), name);
    KELDGUI_CLIP_COMA_TITLE(name, title);
    const std::string cut = STR_TEXT(title);
    ASSERT_EQ(cut.size(), 63u);
    EXPECT_EQ(cut.substr(0, 13), "Materials: \"n");
    EXPECT_EQ(cut.substr(59), "...\"");
    STR_C2P("Harbour", name);
    KELDGUI_CLIP_COMA_TITLE(name, title);
    EXPECT_EQ(STR_TEXT(title), "Materials: \"Harbour\"");
    KELDGUI_CLIP_COMA_TITLE(reinterpret_cast<const uint8_t *>(""), title);
    EXPECT_EQ(STR_TEXT(title), "Materials");
}

}  // namespace cliptrim_test
