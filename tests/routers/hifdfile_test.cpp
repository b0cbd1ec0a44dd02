// The control surfaces' settings export file: its bytes as an outside
// struct reader decodes them, the round trip, both byte orders, the
// header's refusals and question, records of the wrong size, and what an
// import does to the panel devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/fsspec.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "routers/hifd.h"
#include "support/support.h"

namespace {
// The question callback is a plain function without a context argument, so the count of questions
// and the prepared answer pass through these two variables. SetUp clears both before each test.
int32_t gAsked;
int32_t gAnswer;

// Stands in for the user when an import asks. An answer of 0 ends the import as
// HIFD_IMPORT_DECLINED, and 1 lets it go on.
int32_t askFile(const uint8_t *q)
{
    EXPECT_EQ(STR_TEXT(q), HIFD_TEXT_OTHER_APP);
    gAsked++;
    return gAnswer;
}

// Appends one record: tag, size and a third word of 1, all big-endian, then the data. The size is
// taken as given and not from the data, so a test can state 48 bytes and supply 24. The tag needs
// at least four characters.
void putRecord(std::vector<uint8_t> *out, const char *tag, uint32_t size, const std::vector<uint8_t> &data)
{
    uint8_t h[12];
    CORE_PUT_BE32(h, CORE_GET_BE32(reinterpret_cast<const uint8_t *>(tag)));
    CORE_PUT_BE32(h + 4, size);
    CORE_PUT_BE32(h + 8, 1);
    out->insert(out->end(), h, h + 12);
    out->insert(out->end(), data.begin(), data.end());
}

// Low byte first: 0x11223344 is appended as 44 33 22 11.
void putLE32(std::vector<uint8_t> *b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> (8 * i)));
}

struct HifdFile : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("hifdfile");
        // The option keeps a pointer into dir, so dir must not change after this. TearDown clears
        // the options while dir still exists.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, 1000);
        // Name and creator together decide whether a file counts as our own; header() calls with
        // these same two values import without a question.
        STR_C2P("KELD", ap.appName);
        ap.creator = 0x4B454C44;   // 'KELD'
        gAsked = 0;
        gAnswer = 0;
        // The tests reach into gHIFD directly, so the layer must be up first. A failed ASSERT here
        // makes gtest skip the test body, but TearDown still runs.
        ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
    }
    void TearDown() override
    {
        // The layer goes down while the settings folder still points at the temporary directory,
        // so anything it writes on the way out lands there.
        HIFD_KILL();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    // The header record's data as another writer would lay it out.
    static std::vector<uint8_t> header(uint8_t order, uint8_t version, uint32_t creator, const char *name)
    {
        // Layout: order byte at 0, version at 1, creator at 4 to 7, and from 8 the name with its
        // length byte first. What is not set stays zero.
        std::vector<uint8_t> h(HIFD_FILE_HEADER_SIZE, 0);
        h[0] = order;
        h[1] = version;
        // Order 2 stores the creator low byte first. Other values, including the invalid 3, take
        // the big-endian form, so such a file differs from a good one in its order byte alone.
        if (order == 2) {
            for (int i = 0; i < 4; i++) h[4 + i] = uint8_t(creator >> (8 * i));
        } else {
            CORE_PUT_BE32(&h[4], creator);
        }
        STR_C2P(name, &h[8]);
        return h;
    }
    static HIFD_CONTROL_PROPERTIES prop(uint32_t id, int32_t lo, int32_t hi, uint32_t flags)
    {
        HIFD_CONTROL_PROPERTIES p{};
        p.control = id;
        p.realMin = lo;
        p.realMax = hi;
        p.deadZone = 3;
        p.flags = flags;
        return p;
    }
    // A GPI/GPO port without hardware: a panel device of four buttons.
    static HIFD_DEVICE *port()
    {
        // The zeroed record gets its kind in the first two bytes, big-endian, and the stored port
        // setup from byte 4. The layer holds the device; the caller gets a pointer that ends with
        // HIFD_KILL.
        std::vector<uint8_t> rec(HIFD_PANEL_RECORD_SIZE);
        CORE_PUT_BE16(rec.data(), HIFD_D_GPIO);
        IOPORT_SETUP s;
        IOPORT_DEFAULT_PREFS(&s);
        IOPORT_SETUP_TO_STORED(&s, rec.data() + 4);
        return HIFD_ADD_PANEL(rec.data());
    }
    // Calls with the default name share one path, so a file has to be imported before the next one
    // is written.
    std::string write(const std::vector<uint8_t> &bytes, const char *name = "in.hifd")
    {
        const std::string p = dir + "/" + name;
        TEST_WRITE_FILE(p, bytes);
        return p;
    }
    int32_t import(const std::string &path)
    {
        CP_FSSPEC s{};
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The path must resolve even for a file that does not exist, as the missing file case
        // needs.
        EXPECT_TRUE(TEST_PATH_SPEC(path, &s));
        return HIFD_IMPORT_FILE(&s, askFile);
    }
};

// Two links, one property and a port's record as the struct reader
// decodes them; the same file imports back to the same blocks.
TEST_F(HifdFile, ExportIsReadByAnOutsideReaderAndImportsBack)
{
    HIFD_DEVICE *p = port();
    ASSERT_NE(p, nullptr);
    // A link is six 4-byte words: key, control, three modifiers, active. Two links give the 48
    // bytes expected below. Values with the top bit set show that the words keep all 32 bits.
    gHIFD->links = {{0x12340007, 0x06AB0001, {0x06AB0002, 0, 0}, 1},
                    {0xFEDC8001, 0x06AB0003, {0, 0x80000001, 7}, 0}};
    gHIFD->props = {prop(0x06AB0003, -100, 65535, HIFD_PF_CENTRED | HIFD_PF_JOG)};
    CP_FSSPEC out{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/HIFD Export.hifd", &out));
    ASSERT_EQ(HIFD_EXPORT_FILE(&out), 1);
    const std::string path = dir + "/HIFD Export.hifd";
    // The script decodes the file independently of the C++ import, so a mistake made alike in
    // export and import would still show here. The test needs python3 on the path.
    const auto got = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/routers/hifd_file.py", path});
    const std::map<std::string, std::string> want = {
        {"record0", "hifd 72 1"},
        {"header", "1 1 0 KELD KELD 0"},
        {"record1", "hife 3004 1"},
        {"panel0", "6"},
        {"record2", "hiff 48 1"},
        {"link0", "12340007 06ab0001 06ab0002 00000000 00000000 00000001"},
        {"link1", "fedc8001 06ab0003 00000000 80000001 00000007 00000000"},
        {"record3", "hifg 60 1"},
        {"prop0", "06ab0003 -100 65535 3 34 0"},
        {"end", "0"},
    };
    EXPECT_EQ(got, want);

    const auto links = gHIFD->links;
    // Emptied so that what is checked afterwards can come from the file alone; the save flag is
    // cleared for the same reason.
    gHIFD->links.clear();
    gHIFD->props.clear();
    gHIFD->savePending = 0;
    EXPECT_EQ(import(path), HIFD_IMPORT_DONE);
    EXPECT_EQ(gAsked, 0) << "our own file";
    ASSERT_EQ(gHIFD->links.size(), 2u);
    EXPECT_EQ(gHIFD->links[1].modifiers[1], links[1].modifiers[1]);
    ASSERT_EQ(gHIFD->props.size(), 1u);
    EXPECT_EQ(gHIFD->props[0].realMin, -100);
    EXPECT_EQ(gHIFD->props[0].flags, HIFD_PF_CENTRED | HIFD_PF_JOG);
    EXPECT_TRUE(gHIFD->matchPending && gHIFD->needsChanged && gHIFD->savePending);
}

// Without bindings the two blocks are records of size 0, and they import
// back to empty blocks (replacing what was there).
TEST_F(HifdFile, EmptyBlocksExportAsZeroSizedRecords)
{
    const std::vector<uint8_t> bytes = HIFD_EXPORT_BYTES();
    // Three record heads of 12 bytes and the 72-byte header make 108. The links record therefore
    // starts at 12 + 72 = 84 with its size at 88, and the properties record at 96 with its size at
    // 100. Without a panel there is no hife record.
    ASSERT_EQ(bytes.size(), 3 * 12 + HIFD_FILE_HEADER_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&bytes[84]), HIFD_TAG_LINKS);
    EXPECT_EQ(CORE_GET_BE32(&bytes[88]), 0u);
    EXPECT_EQ(CORE_GET_BE32(&bytes[96]), HIFD_TAG_PROPERTIES);
    EXPECT_EQ(CORE_GET_BE32(&bytes[100]), 0u);
    // Both blocks are filled first, or the import could pass by doing nothing.
    gHIFD->links = {{1, 2, {0, 0, 0}, 0}};
    gHIFD->props = {prop(2, 0, 0, 0)};
    EXPECT_EQ(HIFD_IMPORT_BYTES(bytes.data(), bytes.size(), askFile), HIFD_IMPORT_DONE);
    EXPECT_TRUE(gHIFD->links.empty());
    EXPECT_TRUE(gHIFD->props.empty());
}

// A little-endian file: the creator and every field of the links and of
// the properties are swapped; the reserved bytes are not.
TEST_F(HifdFile, ByteOrderTwoIsSwappedFieldByField)
{
    std::vector<uint8_t> f;
    // The order byte governs the data and not the record heads: putRecord writes tag and size
    // big-endian here too.
    putRecord(&f, "hifd", 72, header(2, 1, ap.creator, "KELD"));
    std::vector<uint8_t> link;
    for (uint32_t v : {0x11223344u, 0x06000001u, 0x06000002u, 0u, 0x80000000u, 1u}) putLE32(&link, v);
    putRecord(&f, "hiff", 24, link);
    std::vector<uint8_t> p;
    // -7 goes out as F9 FF FF FF and must come back signed. These five words and the 40 reserved
    // bytes make the 60 of one property.
    for (uint32_t v : {0x06000001u, uint32_t(-7), 300u, 5u, uint32_t(HIFD_PF_REVERSE)}) putLE32(&p, v);
    // Counting bytes reveal a wrong swap: if the first four were reversed, reserved[1] would read
    // 2 and not 1.
    for (int i = 0; i < 40; i++) p.push_back(uint8_t(i));
    putRecord(&f, "hifg", 60, p);
    EXPECT_EQ(HIFD_IMPORT_BYTES(f.data(), f.size(), askFile), HIFD_IMPORT_DONE);
    EXPECT_EQ(gAsked, 0) << "the swapped creator is ours";
    ASSERT_EQ(gHIFD->links.size(), 1u);
    const HIFD_LINK &l = gHIFD->links[0];
    EXPECT_EQ(l.key, 0x11223344u);
    EXPECT_EQ(l.control, 0x06000001u);
    EXPECT_EQ(l.modifiers[0], 0x06000002u);
    EXPECT_EQ(l.modifiers[2], 0x80000000u);
    EXPECT_EQ(l.active, 1u);
    ASSERT_EQ(gHIFD->props.size(), 1u);
    EXPECT_EQ(gHIFD->props[0].realMin, -7);
    EXPECT_EQ(gHIFD->props[0].realMax, 300);
    EXPECT_EQ(gHIFD->props[0].deadZone, 5);
    EXPECT_EQ(gHIFD->props[0].flags, HIFD_PF_REVERSE);
    EXPECT_EQ(gHIFD->props[0].reserved[1], 1) << "reserved bytes as they were";
}

// Files the import refuses, each leaving what came before it; the blocks
// held before stay when the refusal comes first.
TEST_F(HifdFile, RefusedFilesEndTheImportAndKeepWhatCameBefore)
{
    const std::vector<uint8_t> ok = header(1, 1, ap.creator, "KELD");
    std::vector<uint8_t> oneLink(24, 0);
    // The last byte of the big-endian key, so this link has key 9, apart from the 7 held before.
    oneLink[3] = 9;
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int32_t result;
        uint32_t key;   // the one link's key after the import (7 held before), 0 none
        const char *log;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f;
        putRecord(&f, "hifd", 72, header(3, 1, ap.creator, "KELD"));
        cases.push_back({"byte order 3", f, HIFD_IMPORT_NOT_HIFD, 7, HIFD_TEXT_NOT_HIFD});
    }
    {
        std::vector<uint8_t> f;
        putRecord(&f, "hifd", 72, header(1, 2, ap.creator, "KELD"));
        cases.push_back({"version 2", f, HIFD_IMPORT_VERSION, 7, HIFD_TEXT_VERSION});
    }
    {
        std::vector<uint8_t> f;
        putRecord(&f, "hifd", 72, ok);
        putRecord(&f, "hiff", 24, oneLink);
        // 25 is no multiple of 60. The links record before it has already been taken over, so key
        // 9 remains although the import is refused.
        putRecord(&f, "hifg", 25, std::vector<uint8_t>(25, 0));
        cases.push_back({"a properties record of 25 bytes, after the links", f, HIFD_IMPORT_NOT_HIFD, 9,
                         HIFD_TEXT_NOT_HIFD});
    }
    {
        std::vector<uint8_t> f;
        putRecord(&f, "hifd", 72, ok);
        // 25 is no multiple of 24. The links held before are gone all the same, so none is
        // expected.
        putRecord(&f, "hiff", 25, std::vector<uint8_t>(25, 0));
        cases.push_back({"a links record of 25 bytes", f, HIFD_IMPORT_NOT_HIFD, 0, HIFD_TEXT_NOT_HIFD});
    }
    {
        std::vector<uint8_t> f;
        putRecord(&f, "hifd", 72, ok);
        // 48 is a valid size for two links, so here the refusal comes from the data ending early.
        // Even the one link that is complete is not kept.
        putRecord(&f, "hiff", 48, oneLink);   // the file holds half
        cases.push_back({"links cut short", f, HIFD_IMPORT_NOT_HIFD, 0, HIFD_TEXT_NOT_HIFD});
    }
    {
        std::vector<uint8_t> f;
        putRecord(&f, "abcd", 0, {});
        cases.push_back({"an unknown tag", f, HIFD_IMPORT_NOT_HIFD, 7, HIFD_TEXT_NOT_HIFD});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, since an earlier one may have replaced or emptied the links.
        gHIFD->links = {{7, 8, {0, 0, 0}, 0}};
        gHIFD->savePending = 0;
        // Takes off the messages filed so far; several cases expect the same text, and an earlier
        // one's must not count for this case.
        TEST_FILED_MESSAGES();
        EXPECT_EQ(import(write(c.file)), c.result);
        ASSERT_EQ(gHIFD->links.size(), c.key ? 1u : 0u);
        if (c.key) EXPECT_EQ(gHIFD->links[0].key, c.key);
        // A refused import asks for no save, even where it has already changed the links in
        // memory.
        EXPECT_EQ(gHIFD->savePending, 0);
        EXPECT_NE(TEST_FILED_MESSAGES().find(c.log), std::string::npos);
    }
    EXPECT_EQ(import(dir + "/missing.hifd"), HIFD_IMPORT_UNREADABLE);
}

// Another application's file asks first: No leaves bindings and devices
// as they were; yes imports, and the panel devices leave (until the next
// start) while links naming their controls stay.
TEST_F(HifdFile, AnotherApplicationsFileAsksAndImportStopsPanels)
{
    HIFD_DEVICE *p = port();
    ASSERT_NE(p, nullptr);
    // Read now, because the import that goes through empties the device's controls.
    const uint32_t button = p->controls[0]->id;
    gHIFD->links = {{5, button, {0, 0, 0}, 0}};
    std::vector<uint8_t> link(24, 0);
    CORE_PUT_BE32(&link[0], 6);
    CORE_PUT_BE32(&link[4], button);
    // Both files carry our creator, so the name by itself brings up the question; "keld" differs
    // from ours in case only.
    for (const char *name : {"Other", "keld"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> f;
        putRecord(&f, "hifd", 72, header(1, 1, ap.creator, name));
        putRecord(&f, "hiff", 24, link);
        gAnswer = 0;
        gAsked = 0;
        EXPECT_EQ(import(write(f)), HIFD_IMPORT_DECLINED);
        EXPECT_EQ(gAsked, 1) << "the name is compared case and all";
        EXPECT_EQ(gHIFD->links[0].key, 5u);
        EXPECT_EQ(p->controls.size(), 4u);
        EXPECT_EQ(gHIFD->savePending, 0);
    }
    std::vector<uint8_t> f;
    // The reverse of the loop above: the name is ours and the creator is not, which is enough to
    // be asked.
    putRecord(&f, "hifd", 72, header(1, 1, 0x4F544852, "KELD"));   // another creator
    putRecord(&f, "hife", 3004, std::vector<uint8_t>(3004, 0));
    putRecord(&f, "hiff", 24, link);
    gAnswer = 1;
    gAsked = 0;
    EXPECT_EQ(import(write(f)), HIFD_IMPORT_DONE);
    EXPECT_EQ(gAsked, 1);
    // The stopped device stays in the list, which keeps p valid for the checks that follow.
    ASSERT_EQ(gHIFD->devices.size(), 1u) << "kept with its record";
    EXPECT_TRUE(p->stopped);
    EXPECT_TRUE(p->controls.empty());
    EXPECT_EQ(p->port, nullptr);
    ASSERT_EQ(gHIFD->links.size(), 1u);
    EXPECT_EQ(gHIFD->links[0].control, button);
    // Has to run before the kill: the restart below reads the links back from the settings and
    // expects the imported key 6, not the old 5.
    _HIFD_IDLE();   // the save pending rewrites the links
    HIFD_KILL();
    void *whole = nullptr;
    ASSERT_TRUE(FT_PREFS_READ(nullptr, 0, TEST_PSTR("HIFD Externals"), nullptr, 10, &whole, nullptr));
    // One record's length: the stored port is still there, and the zeroed panel record from the
    // file was not added to it.
    EXPECT_EQ(MEM_GET_SIZE_PTR(whole), HIFD_PANEL_RECORD_SIZE) << "the stopped port returns at the next start";
    MEM_DISPOSE_PTR(&whole);
    // A second start on the same settings folder. p belonged to the layer just killed, so the
    // device is looked up again, and its four buttons are back.
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
    ASSERT_EQ(gHIFD->links.size(), 1u);
    EXPECT_EQ(gHIFD->links[0].key, 6u);
    ASSERT_EQ(gHIFD->devices.size(), 1u);
    EXPECT_EQ(gHIFD->devices[0]->controls.size(), 4u);
}

}  // namespace
