// The editors' project trees: DNE-1000 files read back by a python3
// reader written from their layouts, the DNE-2000 event list read here,
// thumbnails and their burn-in, the empty forms and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/strings.h"
#include "keld_paths.h"
#include "players/edl.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Turns a folder's path into the colon form the export takes, ending in a colon. A failed
// conversion is recorded but doesn't stop the test.
std::string colonPath(const std::string &dir)
{
    CP_FSSPEC folder{};
    EXPECT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0) << dir;
    uint8_t p[256];
    EXPECT_EQ(FT_FSSpec2PATHNAME(&folder, p), 0);
    std::string s = STR_TEXT(p);
    return s.back() == ':' ? s : s + ":";
}

// A time of day; `day` 1 puts it past the midnight that follows.
CPT at(uint8_t h, uint8_t m, uint8_t s, uint8_t f, int32_t day = 0) { return CPT{h, m, s, f, day}; }

// A picture of one colour (bytes alpha, red, green, blue).
struct Picture {
    // The picture and the handle under which the export finds it. The object must outlive the
    // export that uses the handle.
    CP_PICTURE *pic;
    uint32_t handle;
    Picture(int16_t w, int16_t h, uint8_t r, uint8_t g, uint8_t b) : pic(CP_PICTURE_NEW(w, h))
    {
        // Byte 0 of each pixel, the alpha, is left as the new picture has it.
        for (int i = 0; i < w * h; i++) {
            pic->pixels[4 * i + 1] = r;
            pic->pixels[4 * i + 2] = g;
            pic->pixels[4 * i + 3] = b;
        }
        handle = EDL_PICTURE_HANDLE(pic);
    }
    ~Picture()
    {
        // The handle is forgotten first, so it doesn't point at a picture already disposed of.
        EDL_PICTURE_FORGET(handle);
        DISPOSEPICTURE(pic);
    }
};

// The blue, green, red bytes of pixel (x, y) of a 32-bit bottom-up BMP.
uint32_t bmpPixel(const std::vector<uint8_t> &b, int x, int y)
{
    // Reads the low 16 bits of width and height, enough for thumbnails.
    const int w = b[18] | b[19] << 8, h = b[22] | b[23] << 8;
    // Pixels start after 54 bytes of headers, and the bottom row is stored first: in a picture 60
    // high, y = 0 is the stored row 59. Rows of 4-byte pixels need no padding.
    const size_t at = 54 + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4;
    // Swaps the stored blue, green, red order into one number written as 0xRRGGBB.
    return uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
}

// Little-endian reading of the DNE-2000 event list, skipping the
// template blocks by their sizes.
struct Reader {
    std::vector<uint8_t> b;
    // The offset of the next unread byte. The methods move it on, so they must be called in the
    // file's order.
    size_t at = 0;
    // Reads n bytes, up to four, lowest first. A file that ends too early makes at() throw and
    // fails the test instead of reading past the end.
    uint32_t u(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v |= uint32_t(b.at(at + size_t(i))) << (8 * i);
        at += size_t(n);
        return v;
    }
    // A string is stored as one length byte and then its characters.
    std::string s()
    {
        const size_t n = b.at(at);
        std::string t(b.begin() + long(at + 1), b.begin() + long(at + 1 + n));
        at += n + 1;
        return t;
    }
    // Skips as many bytes as the resource holds, without comparing them. If the resource is
    // missing the offset stays put, and the reads after it go wrong as well.
    void block(int16_t id)
    {
        uint32_t size = 0;
        ASSERT_NE(CP_RES_GET_BYTES(0x44415441, id, &size), nullptr) << id;
        at += size;
    }
};

// One item in one section, with its times in frames. `before` and `after` are where the item
// begins and ends in the running program.
struct Span {
    std::string reel;
    uint32_t in, end, duration, before, after;
};

// The three sections of an event list.
std::vector<std::vector<Span>> readEventList(const std::vector<uint8_t> &bytes)
{
    Reader r{bytes};
    std::vector<std::vector<Span>> out(3);
    r.block(133);
    // The first section has template blocks of its own and names each event. The other two share
    // theirs and differ in the two constants checked below.
    for (int section = 0; section < 3; section++) {
        const uint32_t n = r.u(4);
        for (uint32_t i = 0; i < n; i++) {
            Span s;
            r.block(section ? 138 : 134);
            s.reel = r.s();
            r.block(section ? 139 : 135);
            s.in = r.u(4);
            s.end = r.u(4);
            s.duration = r.u(4);
            if (!section) {
                r.block(136);
                // The name is "Ev", the item's index in eight digits, then "01": item 0 is
                // Ev0000000001.
                EXPECT_EQ(r.s(), "Ev" + std::string(8 - std::to_string(i).size(), '0') + std::to_string(i) + "01");
                // The second string is read to get past it; its text isn't checked.
                r.s();
                EXPECT_EQ(r.u(1), 0u);
                EXPECT_EQ(r.u(2), 0xFFFFu);
                EXPECT_EQ(r.u(4), 3u);
            } else {
                r.block(140);
                EXPECT_EQ(r.u(2), section == 1 ? 4096u : 512u);
                r.block(142);
                EXPECT_EQ(r.u(4), section == 1 ? 4u : 5u);
            }
            s.before = r.u(4);
            s.after = r.u(4);
            r.block(section ? 141 : 137);
            out[size_t(section)].push_back(s);
        }
    }
    EXPECT_EQ(r.u(4), 0u);
    EXPECT_EQ(r.u(4), 0u);
    EXPECT_EQ(r.u(4), uint32_t(out[0].size()));
    // The whole file must be used up, so a wrong block size or a stray byte shows here even if the
    // values before it looked right.
    EXPECT_EQ(r.at, bytes.size());
    return out;
}

// Each test exports from a small template folder into an empty output folder, both passed as colon
// paths.
class Dne : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("dne");
        fs::create_directories(dir + "/Template/BatchD");
        // Its three bytes are looked for in the finished tree, to show that the template was
        // copied.
        TEST_WRITE_FILE(dir + "/Template/BatchD/Setup", {1, 2, 3});
        fs::create_directories(dir + "/Out");
        templ = colonPath(dir + "/Template");
        dest = colonPath(dir + "/Out");
    }
    // The one tree the export made.
    std::string tree()
    {
        // The export picks the folder's name itself, so the tree is found by listing the output.
        // More than one entry is a failure, which is why a test that exports twice removes the
        // first tree.
        std::vector<std::string> found;
        for (const auto &e : fs::directory_iterator(dir + "/Out")) found.push_back(e.path().string());
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found[0];
    }
    int32_t exportTree(uint32_t code, const std::vector<EDL_ITEM> &items, uint32_t flags, const char *project)
    {
        return EDL_EXPORT(code, TEST_PSTR(templ.c_str()), TEST_PSTR(dest.c_str()), items.data(),
                          int32_t(items.size()), flags, TEST_PSTR(project));
    }
    std::string dir, templ, dest;
};

TEST_F(Dne, TheDne1000TreeReadsBack)
{
    ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
    // Twice the thumbnail's size each way, so it fills all 80 x 60 pixels when scaled down.
    Picture green(160, 120, 0, 200, 0);
    std::vector<EDL_ITEM> items(2);
    STR_SET_TEXT(items[0].name, "Opening", 63);
    STR_SET_TEXT(items[0].reel, "R12", 63);
    STR_SET_TEXT(items[0].note, "first take", 255);
    items[0].start = at(10, 0, 0, 0);
    items[0].end = at(10, 0, 10, 0);
    items[0].length = SMPTERec{0, 0, 10, 0};
    items[0].flags = EDL_ITEM_F_MARK_A;
    // The same picture three times; the export makes files of two of them.
    items[0].pictureCount = 3;
    for (EDL_PICTURE &p : items[0].pictures) p = EDL_PICTURE{SMPTERec{10, 0, 5, 12}, green.handle};
    STR_SET_TEXT(items[1].name, "Close", 63);
    items[1].start = at(11, 0, 0, 0);
    items[1].end = at(11, 0, 1, 0);
    ASSERT_EQ(exportTree(EDL_F_DNE1K, items, EDL_BURN_MARK | EDL_BURN_TIME | EDL_BURN_REEL, ""), 1);
    const std::string t = tree();
    EXPECT_EQ(fs::path(t).filename().string().size(), 14u);
    EXPECT_EQ(TEST_READ_FILE(t + "/BatchD/Setup").size(), 3u) << "the template is copied";

    // The reader works from the file layouts on its own, so a mistake in the writer isn't repeated
    // in the check.
    const auto got = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/players/dne_read.py", t});
    EXPECT_EQ(got.at("log.version"), "Ver1.00");
    EXPECT_EQ(got.at("log.count"), "2 2 0 1");
    EXPECT_EQ(got.at("log.zeros"), "1");
    EXPECT_EQ(got.at("log.names"), "Clip_0000000000,Clip_0000000001");
    EXPECT_EQ(got.at("clip.version"), "Ver1.51");
    EXPECT_EQ(got.at("clip.reel"), "R12");
    const std::string label = got.at("clip.label");
    EXPECT_EQ(label.size(), 30u);
    // 17 characters come before the names; with an empty project name the 13 checked here follow,
    // 30 in all.
    EXPECT_EQ(label.substr(17), "__Tarn-Wicket") << "an empty project name";
    EXPECT_EQ(got.at("clip.empty"), "0");
    EXPECT_EQ(got.at("clip.fixed"), "ffffffff ffffffff ffffffff 2 0");
    EXPECT_EQ(got.at("clip.name"), "Opening");
    // In frames at 25 a second: 10:00:00:00 is 36000 * 25 = 900000, and the ten seconds add 250.
    EXPECT_EQ(got.at("clip.times"), "900000 900250 250 100 0");
    EXPECT_EQ(got.at("clip.note"), "first take");
    uint32_t size = 0;
    const auto *trailer = static_cast<const uint8_t *>(CP_RES_GET_BYTES(0x44415441, 128, &size));
    ASSERT_NE(trailer, nullptr);
    // The trailer is the resource unchanged, so it is compared with that and not with bytes copied
    // into the test.
    EXPECT_EQ(got.at("clip.trailer"), TEST_HEX(std::vector<uint8_t>(trailer, trailer + size)));
    EXPECT_EQ(got.at("list.version"), "Ver1.30");
    EXPECT_NE(got.at("list.path").find(fs::path(t).filename().string()), std::string::npos);
    EXPECT_EQ(got.at("list.count"), "2");
    EXPECT_EQ(got.at("list.tail"), "8028 1");
    // Three pictures give two thumbnails, both 80 x 60.
    EXPECT_EQ(got.at("thumb.Clip_000000000001"), "80x60");
    EXPECT_EQ(got.at("thumb.Clip_000000000002"), "80x60");
    EXPECT_EQ(got.count("thumb.Clip_000000000003"), 0u);
    // The second item has no pictures but still gets its clip file.
    EXPECT_EQ(TEST_READ_FILE(t + "/Log/Clip_0000000001").empty(), false);

    // The burn-in: the mark's red square top right, golden glyphs for the
    // reel along the top and the time code along the bottom.
    const std::vector<uint8_t> bmp = TEST_READ_FILE(t + "/Log/Clip/Clip_000000000001");
    // Asserted first, because bmpPixel reads without checking bounds.
    ASSERT_GE(bmp.size(), 54u + 80 * 60 * 4);
    EXPECT_EQ(bmpPixel(bmp, 75, 3), 0xFF0000u);
    EXPECT_EQ(bmpPixel(bmp, 40, 30), 0x00C800u) << "the picture itself";
    int gold = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 80; x++) gold += bmpPixel(bmp, x, y) == 0xFFCC00u;
    EXPECT_GT(gold, 40);
    bool reelRow = false, timeRow = false;
    // One golden pixel anywhere in the stretch is enough, so the test doesn't depend on the exact
    // shape of the glyphs. The reel is looked for at the left, the time code in the middle.
    for (int x = 0; x < 20; x++) reelRow |= bmpPixel(bmp, x, 3) == 0xFFCC00u;
    for (int x = 21; x < 59; x++) timeRow |= bmpPixel(bmp, x, 55) == 0xFFCC00u;
    EXPECT_TRUE(reelRow);
    EXPECT_TRUE(timeRow);
}

TEST_F(Dne, TheDne2000EventListRunsPastMidnight)
{
    ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_2997_DROP), 1);
    // Half the thumbnail's size, so this one is scaled up.
    Picture blue(40, 30, 0, 0, 220);
    std::vector<EDL_ITEM> items(2);
    STR_SET_TEXT(items[0].reel, "Night", 63);
    items[0].start = at(23, 59, 59, 0);
    // One second past midnight: day 1 marks the end as later than the start, though its time of
    // day is smaller.
    items[0].end = at(0, 0, 1, 0, 1);
    items[0].pictureCount = 1;
    items[0].pictures[0] = EDL_PICTURE{SMPTERec{23, 59, 59, 10}, blue.handle};
    items[0].flags = EDL_ITEM_F_MARK_B;
    STR_SET_TEXT(items[1].reel, "Day", 63);
    items[1].start = at(10, 0, 0, 0);
    items[1].end = at(10, 0, 2, 0);
    // Ten characters longer than the label holds.
    const std::string project(50, 'P');
    ASSERT_EQ(exportTree(EDL_F_DNE2K, items, 0, project.c_str()), 1);
    const std::string t = tree();
    const auto sections = readEventList(TEST_READ_FILE(t + "/Prog/EventList.Pgm"));
    // 24 hours at 30 frames a second are 2592000 frames. Two numbers are dropped in 54 minutes of
    // each hour, 2 * 54 * 24 = 2592, which leaves 2589408. The first item starts 30 frames before
    // midnight and ends 30 after, so 30 + 2589408 - 2589378 = 60.
    const uint32_t day = 2589408;   // a 29.97 drop-frame day
    for (const auto &s : sections) {
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].reel, "Night");
        EXPECT_EQ(s[0].end, 30u) << "the end keeps its own frames";
        EXPECT_EQ(s[0].duration, s[0].end + day - s[0].in);
        EXPECT_EQ(s[0].duration, 60u);
        // The first item fills 60 frames of the program, so the second runs from 60 to 120.
        EXPECT_EQ(s[1].before, 60u);
        EXPECT_EQ(s[1].after, 120u);
    }
    for (const char *f : {"BatchD", "FaderData", "SnapShot"}) EXPECT_TRUE(fs::is_directory(t + "/" + f)) << f;
    // No burn-in: the thumbnail is the scaled picture alone.
    const std::vector<uint8_t> bmp = TEST_READ_FILE(t + "/Prog/Event/Ev0000000001");
    ASSERT_GE(bmp.size(), 54u + 80 * 60 * 4);
    // The points lie where a mark, a reel name and a time code would be drawn; each must have the
    // picture's blue, 220 or 0xDC.
    for (const auto &[x, y] : {std::pair{75, 3}, {2, 3}, {40, 55}}) EXPECT_EQ(bmpPixel(bmp, x, y), 0x0000DCu);
    // The second item has no picture, so no second thumbnail is written.
    EXPECT_FALSE(fs::exists(t + "/Prog/Event/Ev0000000002"));
    // The label is cut at 40.
    const std::vector<uint8_t> env = TEST_READ_FILE(t + "/ProjectEnv");
    uint32_t head = 0;
    ASSERT_NE(CP_RES_GET_BYTES(0x44415441, 131, &head), nullptr);
    ASSERT_GT(env.size(), head + 12);
    // The text follows the resource's bytes and starts with its length, 9. The literal is in two
    // parts because the hex escape would otherwise take the "1" as another digit.
    EXPECT_EQ(std::string(env.begin() + head, env.begin() + head + 10), "\x09" "1.10-A016");
    EXPECT_EQ(env[head + 10], 40);
}

TEST_F(Dne, NoItemsWriteTheEmptyForms)
{
    ASSERT_EQ(exportTree(EDL_F_DNE1K, {}, 7, "Empty"), 1);
    const std::string one = tree();
    EXPECT_EQ(TEST_READ_FILE(one + "/Log/LogEvent.Mng").size(), 66u);
    EXPECT_FALSE(fs::exists(one + "/Log/Clip_0000000000"));
    EXPECT_FALSE(TEST_READ_FILE(one + "/ProgEnv").empty());
    const std::vector<uint8_t> list = TEST_READ_FILE(one + "/ClipList000");
    ASSERT_GT(list.size(), 9u);
    // The layout adds up to 8 bytes, a length byte, the path of that length, a 4-byte count and
    // 8028 bytes more.
    EXPECT_EQ(list.size(), 8u + 1 + list[8] + 4 + 8028);
    // The first byte after the path, which is the lowest of the count.
    EXPECT_EQ(list[9 + list[8]], 0) << "a count of 0";
    // tree() expects a single folder in the output, so the first export is cleared before the
    // second.
    fs::remove_all(one);
    ASSERT_EQ(exportTree(EDL_F_DNE2K, {}, 7, "Empty"), 1);
    const auto sections = readEventList(TEST_READ_FILE(tree() + "/Prog/EventList.Pgm"));
    for (const auto &s : sections) EXPECT_TRUE(s.empty());
}

TEST_F(Dne, FailuresAnswerZeroAndReport)
{
    EDL_ITEM one{};
    one.start = at(10, 0, 0, 0);
    one.end = at(10, 0, 1, 0);
    EXPECT_EQ(EDL_EXPORT(EDL_F_DNE1K, TEST_PSTR((templ + "Missing:").c_str()), TEST_PSTR(dest.c_str()), &one, 1, 0,
                         TEST_PSTR("P")),
              0);
    EXPECT_EQ(EDL_EXPORT(EDL_F_DNE2K, TEST_PSTR(templ.c_str()), TEST_PSTR((dest + "Missing:").c_str()), &one, 1, 0,
                         TEST_PSTR("P")),
              0);
    // Neither a missing template nor a missing destination leaves a half-made tree behind.
    EXPECT_TRUE(fs::is_empty(dir + "/Out"));
    // A clip file that can't be written (a folder of its name in the
    // template): the rest of the tree is still written, the answer is 0.
    fs::create_directories(dir + "/Template/Log/Clip_0000000000/x");
    EXPECT_EQ(EDL_EXPORT(EDL_F_DNE1K, TEST_PSTR(templ.c_str()), TEST_PSTR(dest.c_str()), &one, 1, 0,
                         TEST_PSTR("P")),
              0);
    EXPECT_FALSE(TEST_READ_FILE(tree() + "/ClipList000").empty());
    // Read once, after the three failing exports, because reading empties the messages and all of
    // them are looked for here.
    const std::string filed = TEST_FILED_MESSAGES();
    for (const char *m : {"Can't resolve source path", "Can't resolve destination path",
                          "Could not write 'Log\\Clip_00000xxxxx' files", "VQ_EXP_DNE1000_DATA"})
        EXPECT_NE(filed.find(m), std::string::npos) << m;
    // One item more than a 16-bit count can hold; the export answers 0.
    std::vector<EDL_ITEM> many(65536, one);
    EXPECT_EQ(EDL_EXPORT(EDL_F_DNE2K, TEST_PSTR(templ.c_str()), TEST_PSTR(dest.c_str()), many.data(), 65536, 0,
                         TEST_PSTR("P")),
              0);
}

}  // namespace
