// Resources: the item-list walk over hostile bytes, the JSON source form,
// string lists, the application hook and pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "keld_paths.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "platform/headless.h"
#include "support/support.h"

using Bytes = std::vector<uint8_t>;

// The count comes from the block itself and the record size, since the list pointer carries no
// separate length. A list without items must give 0 here.
static uint32_t itemCount(const CP_DITL_ITEM *items)
{
    return MEM_DB_OBJCOUNT(items, sizeof(CP_DITL_ITEM));
}

// One item: 4 bytes, rectangle, type, length, data (+ pad).
static Bytes item(uint8_t type, Bytes data, int16_t top = 1)
{
    // Values are big-endian, high byte first. The 14 header bytes are 4 zeros, top, left 2, bottom
    // 3, right 4, the type and the length. The length byte holds the size before padding, so three
    // data bytes store 3 but occupy 4. It is one byte wide, so data must stay within 255 bytes.
    Bytes b{0, 0, 0, 0, uint8_t(top >> 8), uint8_t(top), 0, 2, 0, 3, 0, 4, type, uint8_t(data.size())};
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}

// The count word is the number of items less one: -1 is written as FF FF and means none, 0 means
// one. It is passed apart from the items so that a case can announce more than it holds, as 5 does
// with a single item.
static Bytes list(std::initializer_list<Bytes> items, int16_t countWord)
{
    Bytes b{uint8_t(countWord >> 8), uint8_t(countWord)};
    for (const Bytes &i : items) b.insert(b.end(), i.begin(), i.end());
    return b;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        // Resources and pending messages are global state. Both are emptied before each test,
        // because a leftover message would upset the tests that count them.
        CP_RES_RESET();
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    void TearDown() override { CP_RES_RESET(); }
};

TEST_F(Resources, ItemListWalk)
{
    struct Case {
        const char *what;
        Bytes bytes;
        uint32_t count;
    };
    const Case cases[] = {
        {"count word -1: no items", list({item(4, {'O', 'K'})}, -1), 0},
        {"count word 0: one item", list({item(4, {'O', 'K'})}, 0), 1},
        {"odd data is padded", list({item(8, {'a', 'b', 'c'}), item(0, {}, 7)}, 1), 2},
        {"truncated list stops", list({item(4, {'O', 'K'})}, 5), 1},
        {"data past the end stops", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 200, 'x'}, 0},
        {"no count word", Bytes{0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CP_DITL_ITEM *items = MAC_READ_DITL(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(itemCount(items), c.count);
        MEM_DISPOSE_PTR(&items);
    }
    // The item after 3 data bytes starts 18 bytes after its predecessor.
    const Bytes b = list({item(8, {'a', 'b', 'c'}), item(0, {}, 7)}, 1);
    CP_DITL_ITEM *items = MAC_READ_DITL(b.data(), uint32_t(b.size()));
    ASSERT_EQ(itemCount(items), 2u);
    // The top of 7 marks the second item. Its start is 14 header bytes + 3 data bytes + 1 pad byte
    // = 18 on, so a walk that missed the pad would read the rectangle one byte off and find
    // another value.
    EXPECT_EQ(items[1].bounds.top, 7);
    MEM_DISPOSE_PTR(&items);
}

TEST_F(Resources, ItemKinds)
{
    struct Case {
        uint8_t type;
        Bytes data;
        int16_t kind;
        uint8_t enabled;
        const char *title;   // null: an id or nothing
        int16_t id;
    };
    // The high bit of the type byte means disabled: 0x84 is type 4 with enabled 0. Ids are signed
    // big-endian words, so 07 D0 gives 2000 and FF FE gives -2.
    const Case cases[] = {
        {0x84, {'G', 'o'}, 1, 0, "Go", 0},
        {5, {'x'}, 2, 1, "x", 0},
        {8, {'a', 9}, 8, 1, "a\t", 0},      // a trailing tab stays
        {16, {'a', 8}, 8, 1, "a", 0},       // a trailing backspace goes
        {32, {0x01, 0x02}, 100, 1, nullptr, 0x0102},
        {64, {0x07, 0xD0}, 6, 1, nullptr, 2000},
        {7, {0xFF, 0xFE}, 4, 1, nullptr, -2},
        {0, {'z', 'z'}, 5, 1, "", 0},       // user item: nothing set
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        const Bytes b = list({item(c.type, c.data)}, 0);
        CP_DITL_ITEM *items = MAC_READ_DITL(b.data(), uint32_t(b.size()));
        ASSERT_EQ(itemCount(items), 1u);
        EXPECT_EQ(items[0].kind, c.kind);
        EXPECT_EQ(items[0].enabled, c.enabled);
        EXPECT_EQ(items[0].bounds.bottom, 3);
        // Titles are length-prefixed: title[0] is the count and the text starts at title + 1.
        // Building the string from that count also shows a stray trailing byte.
        if (c.title) EXPECT_EQ(std::string(reinterpret_cast<char *>(items[0].title + 1), items[0].title[0]), c.title);
        else EXPECT_EQ(items[0].id, c.id);
        MEM_DISPOSE_PTR(&items);
    }
}

TEST_F(Resources, SourceFolderAndHook)
{
    namespace fs = std::filesystem;
    // The folder layout is the key: the subfolder names the four-character type and the file's
    // stem is the id, so DLOG/130.json is resource 130 of type DLOG.
    const std::string dir = TEST_TEMP_DIR("res");
    fs::create_directories(dir + "/DLOG");
    fs::create_directories(dir + "/DITL");
    fs::create_directories(dir + "/STR#");
    fs::create_directories(dir + "/TEXT");
    auto put = [](const std::string &p, const std::string &s) { TEST_WRITE_FILE(p, Bytes(s.begin(), s.end())); };
    put(dir + "/DLOG/130.json",
        R"({"bounds":[40,50,240,450],"ditl":131,"title":"R\u00e9glages \u2603"})");
    put(dir + "/DITL/131.json",
        R"({"items":[{"type":"button","bounds":[1,2,3,4],"title":"OK"},
                     {"type":"icon","bounds":[5,6,7,8],"id":128,"enabled":false}]})");
    put(dir + "/STR#/128.json", R"({"strings":["one","two"]})");
    // Five bytes of UTF-8 come back as four, because the accented letter becomes the single byte
    // E9. In the dialog title above, the snowman has no such byte and turns into a question mark.
    put(dir + "/TEXT/5.txt", "caf\xc3\xa9");
    put(dir + "/DITL/9.json", "{not json");
    EXPECT_EQ(CP_RES_LOAD_FOLDER(dir.c_str()), 0);          // one bad file ...
    EXPECT_GE(CP_CORE_MESSAGE_PENDING(), 1u);
    EXPECT_NE(CP_RES_GET_BYTES(CP_FOURCC("DITL"), 131, nullptr), nullptr);   // ... the rest loaded

    // Static because the hook is a lambda without captures and can reach only static or global
    // data. It is cleared since a static keeps its contents if the test runs again in the same
    // process.
    static std::vector<uint32_t> seen;
    seen.clear();
    ap.appHook = [](uint16_t code, uint32_t, uint32_t b, uint32_t, uint32_t d, void *p) -> uint32_t {
        if (code == CP_APP_HOOK_RESOURCE) {
            seen.push_back(b);
            seen.push_back(d);
            if (p && b == CP_FOURCC("TEXT")) static_cast<uint8_t *>(p)[0] = 'C';   // may alter the copy
        }
        return 0;
    };
    auto *d = static_cast<CP_DLOG_REC *>(GET_RESOURCE(CP_FOURCC("DLOG"), 130));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(MEM_GET_SIZE_PTR(d), 266u);
    EXPECT_EQ(d->bounds.right, 450);
    EXPECT_EQ(d->ditlID, 131);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d->title + 1), d->title[0]), "R\xe9glages ?");
    auto *items = static_cast<CP_DITL_ITEM *>(GET_RESOURCE(CP_FOURCC("DITL"), d->ditlID));
    ASSERT_EQ(itemCount(items), 2u);
    EXPECT_EQ(items[1].kind, 100);
    EXPECT_EQ(items[1].id, 128);
    EXPECT_EQ(items[1].enabled, 0);
    auto *t = static_cast<uint8_t *>(GET_RESOURCE(CP_FOURCC("TEXT"), 5));
    ASSERT_EQ(MEM_GET_SIZE_PTR(t), 4u);
    EXPECT_EQ(std::memcmp(t, "Caf\xe9", 4), 0);
    // One type and id pair per GET_RESOURCE call, in call order. The comparison stands before the
    // request for the missing list, so that request cannot affect it.
    EXPECT_EQ(seen, (std::vector<uint32_t>{CP_FOURCC("DLOG"), 130, CP_FOURCC("DITL"), 131, CP_FOURCC("TEXT"), 5}));

    // A missing item list: null and the message.
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    EXPECT_EQ(GET_RESOURCE(CP_FOURCC("DITL"), 999), nullptr);
    // Exactly one holds only because the loop above drained the queue, where the message about the
    // malformed DITL/9.json could still be waiting.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);

    STR255 s;
    GET_IND_STRING(s, 128, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s + 1), s[0]), "two");
    // String indexes start at 1, so 3 is past the end of a two-string list and yields an empty
    // string.
    GET_IND_STRING(s, 128, 3);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(GETRESSTR(128, 1)[0], 3);   // the string module reads through us
    ap.appHook = nullptr;
    DISPOSE_RESOURCE(d);
    // This call takes the pointer's address and sets it to null, as the next line checks.
    CP_RES_RELEASE(0, &items);
    EXPECT_EQ(items, nullptr);
    DISPOSE_RESOURCE(t);
    fs::remove_all(dir);
}

TEST_F(Resources, NumbersOutOfRangeRefuseTheFile)
{
    namespace fs = std::filesystem;
    // Each row is well formed except for one number, and key is the quoted name the message must
    // contain. Plain narrowing would hide several of these: 4294967297 cut to 32 bits is 1, and
    // 256 cut to a byte is 0.
    struct Case {
        const char *type, *json, *key;
    } const cases[] = {
        {"DLOG", R"({"bounds":[1e300,0,10,10],"ditl":1})", "\"bounds\""},
        {"DLOG", R"({"bounds":[0,0,10,10],"ditl":4294967297})", "\"ditl\""},
        {"DLOG", R"({"bounds":[0,0,10,10],"ditl":1,"procID":1.5})", "\"procID\""},
        {"DLOG", R"({"bounds":[0,0,10,10],"ditl":1,"refCon":-1})", "\"refCon\""},
        {"clut", R"({"entries":[[0,70000,0]]})", "\"entries\""},
        {"MENU", R"({"title":"F","items":[{"text":"a","mark":256}]})", "\"mark\""},
        {"MBAR", R"({"menus":[18446744073709551615]})", "\"menus\""},
        {"DITL", R"({"items":[{"type":1e10,"bounds":[0,0,1,1]}]})", "\"type\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const std::string dir = TEST_TEMP_DIR("resnum");
        fs::create_directories(dir + "/" + c.type);
        const std::string j = c.json;
        TEST_WRITE_FILE(dir + "/" + c.type + "/200.json", Bytes(j.begin(), j.end()));
        // The result is dropped on purpose: reading takes the messages filed so far, so the text
        // read after the load belongs to this row alone.
        TEST_FILED_MESSAGES();
        EXPECT_EQ(CP_RES_LOAD_FOLDER(dir.c_str()), 0);
        const std::string filed = TEST_FILED_MESSAGES();
        EXPECT_NE(filed.find(std::string(c.type) + "/200.json"), std::string::npos) << filed;
        EXPECT_NE(filed.find(c.key), std::string::npos) << filed;
        // CP_FOURCC wants an array of five characters, as a four-letter literal is, and c.type is
        // only a pointer. The braces rebuild that array with its closing zero.
        EXPECT_EQ(CP_RES_GET_BYTES(CP_FOURCC({c.type[0], c.type[1], c.type[2], c.type[3], 0}), 200, nullptr), nullptr);
        // Every row uses the same folder name, so a file left behind would be loaded again with
        // the next row.
        fs::remove_all(dir);
    }
}

TEST_F(Resources, PicturesAndIconsFromPng)
{
    namespace fs = std::filesystem;
    const std::string dir = TEST_TEMP_DIR("pict");
    fs::create_directories(dir + "/PICT");
    fs::create_directories(dir + "/cicn");
    // Four bytes a pixel in the order alpha, red, green, blue.
    const uint8_t px[2 * 4] = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF};   // red, blue
    ASSERT_EQ(PLAT_PNG_WRITE_ARGB((dir + "/PICT/2000.png").c_str(), px, 2, 1, 8), 1);
    ASSERT_EQ(PLAT_PNG_WRITE_ARGB((dir + "/cicn/128.png").c_str(), px, 2, 1, 8), 1);
    TEST_WRITE_FILE(dir + "/PICT/2001.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5});
    // The load succeeds despite the broken 2001.png: unlike bad JSON, a bad picture shows only
    // when GETPICTURE returns null.
    ASSERT_EQ(CP_RES_LOAD_FOLDER(dir.c_str()), 1);

    CP_PICTURE *p = GETPICTURE(2000);
    ASSERT_NE(p, nullptr);
    CP_RECT box;
    GETPICTURE_BOX(p, &box);
    EXPECT_EQ(box.right, 2);
    EXPECT_EQ(box.bottom, 1);
    EXPECT_EQ(std::memcmp(p->pixels, px, 8), 0);
    DISPOSEPICTURE(p);
    EXPECT_EQ(GETPICTURE(2001), nullptr);   // not a readable PNG
    EXPECT_EQ(GETPICTURE(7), nullptr);

    // With 1 as the second argument the same id gives null, although the icon is loaded; with 0 it
    // is found.
    EXPECT_EQ(GETCICON_EXT(128, 1), nullptr);
    CP_CICON *icon = GETCICON_EXT(128, 0);
    int16_t w = 0, h = 0;
    GET_ICON_SIZE(icon, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    DISPOSECICON(icon);
    DISPOSECICON(nullptr);
    fs::remove_all(dir);
}

// Every resource the application ships compiles: a malformed file would
// only show as an error at start-up and a missing dialog later.
TEST_F(Resources, ShippedResourcesAllCompile)
{
    // An expectation rather than an assertion, so that after a failed load the next line still
    // runs and prints the filed messages.
    EXPECT_EQ(CP_RES_LOAD_FOLDER(KELD_SOURCE_DIR "/resources"), 1);
    EXPECT_EQ(TEST_FILED_MESSAGES(), "");
}
