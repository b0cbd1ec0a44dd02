// Records out to native files and tab text and back into tables of a real
// base: the native layout, a round trip, a little-endian fixture, refused
// files, the idle export, the column map and the exchange hooks.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "keld_paths.h"
#include "core/filesio.h"
#include "db/fieldtext.h"
#include "exchange_fixture.h"

// The native file: three big-endian sections, the descriptors with the
// chosen fields marked, the records whole and converted.
TEST_F(Exchange, NativeExportWritesTheSectionsBigEndian)
{
    addItem(0x11, 0x01020304, 0x80000001, "one", "x");
    addItem(0x12, 2, 3, "two", "y");
    ASSERT_EQ(exportItems("n.ntme", NTM_EXCHANGE_FORMAT_NATIVE), 1);
    const std::string b = bytesOf(path("n.ntme"));
    const NTM_DESC &d = table(kItems)->view;
    const size_t n = d.d.fieldCount, size = d.d.recordSize;
    ASSERT_EQ(b.size(), 36 + 72 * n + 2 * size);
    EXPECT_EQ(b.substr(0, 4), "SWIX");
    EXPECT_EQ(be32(b, 8), 0u);
    EXPECT_EQ(b.substr(12, 4), "FIEL");
    EXPECT_EQ(be32(b, 16), 72u);
    EXPECT_EQ(be32(b, 20), n);
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        const size_t at = 24 + 72 * i;
        EXPECT_EQ(be32(b, at + 16), d.fields[i].fieldId);
        EXPECT_EQ(be32(b, at + 4), d.fields[i].offset);
        EXPECT_EQ((be32(b, at + 12) & NTM_FIELD_F_EXPORT) != 0, i > 0) << "the header is never chosen";
    }
    const size_t data = 24 + 72 * n;
    EXPECT_EQ(b.substr(data, 4), "DATA");
    EXPECT_EQ(be32(b, data + 8), 2u);
    const size_t first = data + 12;
    EXPECT_EQ(be32(b, first), 0x11u);
    EXPECT_EQ(be32(b, first + NTM_DESC_FIELD_GET(&d, kFA)->offset), 0x01020304u);
    EXPECT_EQ(be32(b, first + NTM_DESC_FIELD_GET(&d, kFB)->offset), 0x80000001u);
    EXPECT_EQ(b.substr(first + NTM_DESC_FIELD_GET(&d, kFT)->offset, 4), std::string("\x03one", 4));

    // No records: no file, and still done.
    NTM_CURS *c = all(kCopy);
    const CP_FSSPEC empty = spec("empty.ntme");
    EXPECT_EQ(_NTM_EXCHANGE_EXPORT_START(c, 0, &empty, NTM_EXCHANGE_FORMAT_NATIVE, NTM_EXCHANGE_EXPORT_FIELDS(c),
                                         c->desc.d.fieldCount, 1, 0, 1),
              1);
    struct stat st {};
    EXPECT_NE(stat(path("empty.ntme").c_str(), &st), 0);
}

// A native file goes back whole into a table of the same fields, from a
// big-endian file of ours and from a little-endian one of another host.
TEST_F(Exchange, NativeFilesOfEitherOrderImportWhole)
{
    addItem(0x21, 0x01020304, 0x80000001, "one", "x");
    addItem(0x22, 5, 6, "two", "");
    ASSERT_EQ(exportItems("n.ntme", NTM_EXCHANGE_FORMAT_NATIVE), 1);
    const CP_FSSPEC n = spec("n.ntme");
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kCopy, nullptr, &n, NTM_EXCHANGE_FORMAT_NATIVE, 1), 1);
    NTM_CURS *items = all(kItems), *copy = all(kCopy);
    EXPECT_EQ(rows(copy), rows(items));
    ASSERT_EQ(copy->recordCount, 2u);
    EXPECT_GE(NTM_CURS_RECORD_FIND_BY_ID(copy, 0, 0x21u), 0) << "records keep their ids";

    const CP_FSSPEC fixture = [] {
        CP_FSSPEC s{};
        FT_PATH_TO_SPEC(TEST_DATA_DIR "/db/items_xiws.ntme", &s, 0);
        return s;
    }();
    // Recognised by its magic without a format or the mapping dialog.
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &fixture, 0, 0), 1);
    NTM_CURS *again = all(kItems);
    EXPECT_EQ(rows(again), (std::vector<std::string>{"16909060|2147483649|little|endian|", "16909060|2147483649|one|x|",
                                             "5|6|two||", "7|4294967294|second|-|"}));
    EXPECT_GE(NTM_CURS_RECORD_FIND_BY_ID(again, 0, 0x80000007u), 0);
    EXPECT_GE(NTM_CURS_RECORD_FIND_BY_ID(again, 0, 0x00A1B2C3u), 0);
}

// A native file that does not fit the table is refused before anything is
// inserted, with a message that says why.
TEST_F(Exchange, NativeFilesThatDoNotFitAreRefused)
{
    addItem(0x31, 1, 2, "one", "x");
    addItem(0x32, 3, 4, "two", "y");
    ASSERT_EQ(exportItems("n.ntme", NTM_EXCHANGE_FORMAT_NATIVE), 1);
    const std::string good = bytesOf(path("n.ntme"));
    const size_t size = table(kItems)->view.d.recordSize;
    std::string missing = good.substr(0, good.size() - size + 1);
    std::string wrongTag = good;
    wrongTag[0] = 'Q';
    std::string bigCount = good;
    bigCount[good.size() - 2 * size - 4] = '\x40';   // the DATA count's top byte
    std::string twice = good;
    twice.replace(24 + 72 * 2, 72, good.substr(24 + 72, 72));   // A's descriptor in B's place
    writeFile("twice.ntme", twice);
    writeFile("short.ntme", missing);
    writeFile("tag.ntme", wrongTag);
    writeFile("count.ntme", bigCount);
    struct Case {
        const char *what, *file;
        uint32_t table;
        const char *why;
    } cases[] = {
        {"a field of another size", "n.ntme", kOther, "fields differ"},
        {"a field described twice", "twice.ntme", kCopy, "fields differ"},
        {"the last record cut short", "short.ntme", kCopy, "records missing"},
        {"a count past the file", "count.ntme", kCopy, "records missing"},
        {"no magic", "tag.ntme", kCopy, "no record file"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TEST_FILED_MESSAGES();   // what came before
        const CP_FSSPEC s = spec(k.file);
        EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, k.table, nullptr, &s, NTM_EXCHANGE_FORMAT_NATIVE, 1), 0);
        const std::string said = TEST_FILED_MESSAGES();
        EXPECT_NE(said.find(k.why), std::string::npos) << said;
        NTM_CURS *c = all(k.table);
        EXPECT_EQ(c->recordCount, 0u);
        NTM_CURS_DISPOSE(&c);
    }
    // With dialogs the user is told too: an alert goes to the log (and to
    // the windows where they are).
    TEST_FILED_MESSAGES();
    const CP_FSSPEC n = spec("n.ntme");
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kOther, nullptr, &n, 0, 0), 0);
    const std::string said = TEST_FILED_MESSAGES();
    EXPECT_NE(said.find(" in alert"), std::string::npos) << said;
    EXPECT_EQ(all(kOther)->recordCount, 0u);
}

// An idle export writes one record per idle pass on its own copy: the
// cursor may go at once, and the file is the synchronous export's.
TEST_F(Exchange, IdleExportRunsOnACloneToTheSameBytes)
{
    for (uint32_t id = 1; id <= 5; id++) addItem(id, id, id * 10, "t", "u");
    ASSERT_EQ(exportItems("sync.txt", NTM_EXCHANGE_FORMAT_TEXT), 1);
    ASSERT_EQ(exportItems("idle.txt", NTM_EXCHANGE_FORMAT_TEXT, 0), 1);
    ASSERT_EQ(exportItems("idle.ntme", NTM_EXCHANGE_FORMAT_NATIVE, 0), 1);
    ASSERT_EQ(exportItems("sync.ntme", NTM_EXCHANGE_FORMAT_NATIVE), 1);
    EXPECT_EQ(_NTM_EXCHANGE_EXPORT_RUNNING(), 2u);
    EXPECT_NE(bytesOf(path("idle.txt")), bytesOf(path("sync.txt"))) << "the records come in the idle";
    for (int i = 0; i < 50 && _NTM_EXCHANGE_EXPORT_RUNNING(); i++) run(1);
    EXPECT_EQ(_NTM_EXCHANGE_EXPORT_RUNNING(), 0u);
    EXPECT_EQ(bytesOf(path("idle.txt")), bytesOf(path("sync.txt")));
    EXPECT_EQ(bytesOf(path("idle.ntme")), bytesOf(path("sync.ntme")));
    const std::string text = bytesOf(path("sync.txt"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 6);
}

// Tab text with the default map: column i lands in field i (column 0 in
// the header, which still gets a fresh id), each line starts from an empty
// record, empty lines are no records, and format 2 reads nothing.
TEST_F(Exchange, TextImportWithTheDefaultMap)
{
    writeFile("in.txt", "99\t1\t2\tone\tfirst\r\n99\t3\r\n\r\n99\t5\t6\tthree\r\n");
    const CP_FSSPEC in = spec("in.txt");
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &in, NTM_EXCHANGE_FORMAT_NONE, 1), 0);
    EXPECT_EQ(all(kItems)->recordCount, 0u);

    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &in, NTM_EXCHANGE_FORMAT_TEXT, 1), 1);
    NTM_CURS *c = all(kItems);
    EXPECT_EQ(rows(c), (std::vector<std::string>{"1|2|one|first|", "3|-|-|-|", "5|6|three|-|"}));
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < c->recordCount; i++) ids.insert(NTM_CURS_RECORD_GET_ID(c, 0, i));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(99), 0u);
    EXPECT_EQ(ids.count(0), 0u);

}

// A field whose to-record hook (code 6) answers takes the value the hook
// sets; the other fields take their text forms.
TEST_F(Exchange, ToRecordHookSetsItsFieldsValue)
{
    NTM_HOOK_REGISTER(
        NTM_HOOK_STRING_TO_RECORD, 0, kItems, kFU,
        [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
            const std::vector<uint8_t> v = text31(("<" + pstr(static_cast<const uint8_t *>(p->text)) + ">").c_str());
            return NTM_CURS_FIELD_SET_EXTENDED(p->cursor, p->listFlag, kFU, p->index, v.data(), uint32_t(v.size()), 0);
        },
        0);
    writeFile("in.txt", "0\t1\t2\tone\tfirst\r0\t3\t4\ttwo\tsecond\r");
    const CP_FSSPEC in = spec("in.txt");
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &in, NTM_EXCHANGE_FORMAT_TEXT, 1), 1);
    EXPECT_EQ(rows(all(kItems)), (std::vector<std::string>{"1|2|one|<first>|", "3|4|two|<second>|"}));
}

// The column map: pop-up items, bounds, and a mapped column whose field the
// table lacks is skipped.
TEST_F(Exchange, MapItemsAndLines)
{
    writeFile("in.txt", "a\tb\tc\r1\t2\t3\r");
    NTM_CURS *c = all(kItems);
    NTM_EXCHANGE_IMPORT_STATE s{};
    s.format = NTM_EXCHANGE_FORMAT_TEXT;
    const CP_FSSPEC in = spec("in.txt");
    ASSERT_EQ(_NTM_EXCHANGE_IMPORT_PEEK_RECORD_SETUP(c, &in, &s), 1);
    ASSERT_EQ(s.columnCount, 3u);
    EXPECT_EQ(s.columns[0].fieldId, NTM_HEADER_ID);
    EXPECT_EQ(s.columns[2].fieldId, kFB);
    EXPECT_EQ(pstr(s.columns[1].sample), "b");
    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_PEEK_Nth_RECORD(&in, &s, 1), 1);
    EXPECT_EQ(pstr(s.columns[2].sample), "3");
    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_PEEK_Nth_RECORD(&in, &s, 2), 0) << "no third line";
    EXPECT_EQ(s.line, 1u);

    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_MAP(c, &s, 0, 2), 1);   // the separator unmaps
    EXPECT_EQ(s.columns[0].fieldId, 0u);
    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_MAP(c, &s, 1, 3 + 4), 1);   // field 4: U
    EXPECT_EQ(s.columns[1].fieldId, kFU);
    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_MAP(c, &s, 1, 3 + 5), 0);
    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_MAP(c, &s, 3, 1), 0);
    s.columns[2].fieldId = CP_FOURCC("GONE");
    EXPECT_EQ(_NTM_EXCHANGE_IMPORT_RECORDS(c, &in, &s), 1);
    MEM_DISPOSE_PTR(&s.columns);
    EXPECT_EQ(rows(all(kItems)), (std::vector<std::string>{"-|-|-|2|", "-|-|-|b|"}));
}

// A format the exchange hooks recognise is theirs to import, on a cursor
// made for them and gone afterwards.
TEST_F(Exchange, ExchangeHooksTakeTheirFormats)
{
    static std::string seen;
    seen.clear();
    NTM_HOOK_REGISTER(
        NTM_HOOK_EXCHANGE_TEST, 0, kItems, 0,
        [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
            if (!p->item || p->item->name[1] != 'h') return 0;
            p->result = 7;
            return 1;
        },
        0);
    NTM_HOOK_REGISTER(
        NTM_HOOK_EXCHANGE_IMPORT, 0, kItems, 0,
        [](NTM_HOOK_PARAM *p, uintptr_t) -> int32_t {
            seen = pstr(p->item->name) + (p->cursor && (p->cursor->flags & NTM_CURS_F_NO_ECHO) ? " cursor" : "");
            return 1;
        },
        0);
    writeFile("h.dat", "anything");
    const CP_FSSPEC h = spec("h.dat");
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &h, 0, 1), 1);
    EXPECT_EQ(seen, "h.dat cursor");
    for (NTM_CURS *c = gCURSORS; c; c = c->next) EXPECT_NE(c->desc.d.tableId, kItems) << "the hook's cursor is gone";
}
