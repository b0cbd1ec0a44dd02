// Every file of a table decoded by an independent python3 struct decoder
// (tests/db/decode_table.py) written from the documented layouts.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "keld_paths.h"
#include "table_fixture.h"

using Files = DbTable;

// Runs the Python decoder through the shell and returns what it printed. stderr is merged into
// stdout, so a Python traceback comes back as text, fails to parse as JSON and is shown by the
// test. A popen failure gives an empty string, which does not parse either.
static std::string runDecoder(const std::string &folder, const char *table, const char *field)
{
    const std::string cmd = std::string("python3 '") + KELD_SOURCE_DIR + "/tests/db/decode_table.py' '" + folder +
                            "' '" + table + "' '" + field + "' 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(Files, EveryFileDecodesAsDocumented)
{
    NTM_TABLE *t = makeTable("Files", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, NTM_FIELD_F_INDEXED}});
    // Set before the index is created: 64 bytes hold eight 8-byte entries, so the twelve keys
    // below need more than one block.
    NTM_PREF_SET(t, NTM_PREF_BLOCK_SIZE, 64);
    NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
    std::vector<std::vector<uint8_t>> recs;
    for (uint32_t i = 0; i < 12; i++) {
        std::vector<uint8_t> r = record(t, 0x80000000u + i);   // top bits catch half-swaps
        // Keys rise with i, so index order and record number order are the same in the checks
        // below. The value takes bytes 25 to 28 and its filled byte is 29.
        NTM_PUT<uint32_t>(r.data() + 25, 0x01000100u + i);
        r[29] = NTM_FILL_FILLED;
        uint32_t n;
        ASSERT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
        ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, 1), NTM_IDX_DONE);
        // Kept because a delete needs the record's bytes again to find its key.
        recs.push_back(r);
    }
    ASSERT_EQ(_NTM_IDX_DELETE(x, recs[4].data(), 4, 1), 1);
    ASSERT_EQ(_NTM_DISK_DEL_RECORD(t, recs[4].data(), 4), 1);
    ASSERT_EQ(_NTM_DISK_SAVE_DESC(t), 1);
    ASSERT_EQ(_NTM_DISK_SAVE_PREF(t), 1);
    _NTM_IDX_SAVE(x);
    // All is written and closed before the decoder, a separate process, opens the files.
    NTM_DISK_CLOSE_FILES(t);

    const std::string text = runDecoder(dir + "/Files", "Files", "Value");
    // With exceptions off, bad JSON gives a discarded value, and the assertion prints the raw
    // text.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << text;
    EXPECT_EQ(j["desHeader"]["version"], 5);
    EXPECT_EQ(j["desc"]["id"], "TEST");
    EXPECT_EQ(j["desc"]["size"], 84);
    // 25 bytes of header field, 4 of value and 1 filled byte.
    EXPECT_EQ(j["desc"]["recordSize"], 30);
    EXPECT_EQ(j["desc"]["fieldCount"], 2);
    EXPECT_EQ(j["desc"]["slot"], 0);
    EXPECT_EQ(j["desc"]["name"], "Files");
    EXPECT_EQ(j["fields"][0]["id"], "NULL");
    EXPECT_EQ(j["fields"][0]["flags"], 0x20D);
    EXPECT_EQ(j["fields"][1]["id"], "VAL ");
    EXPECT_EQ(j["fields"][1]["offset"], 25);
    EXPECT_EQ(j["fields"][1]["name"], "Value");
    // Only the block size was set here. Comparing the whole object also fails on a missing or an
    // extra key.
    const nlohmann::json prefs = {{"size", 1308},  {"writeDelay", 10}, {"unloadDelay", 120}, {"memory", 0x800000},
                                  {"cache", 0},    {"block", 64},      {"listAll", 1},       {"flag80", 0},
                                  {"flag100", 0},  {"encipher", 0},    {"useAlt", 0},        {"noFreeList", 0},
                                  {"keepOpen", 5}, {"writeBack", 0}};
    EXPECT_EQ(j["prefs"], prefs);
    EXPECT_EQ(j["datHeader"]["byteOrder"], 0);
    // Deleting record 4 leaves the slot count at twelve; the slot is flagged and put on the free
    // list.
    ASSERT_EQ(j["slots"].size(), 12u);
    EXPECT_EQ(j["slots"][0]["id"], 0x80000000u);
    EXPECT_EQ(j["slots"][0]["flags"], 0);
    EXPECT_EQ(j["slots"][0]["filled"], 1);
    EXPECT_EQ(j["slots"][11]["value"], 0x01000100u + 11);
    EXPECT_EQ(j["slots"][4]["flags"], 0x80000000u);
    EXPECT_EQ(j["free"], nlohmann::json::array({4}));
    EXPECT_EQ(j["idxHeader"]["flags"], 0x80000000u);
    EXPECT_EQ(j["index"]["entrySize"], 8);
    EXPECT_EQ(j["index"]["perBlock"], 8);
    EXPECT_EQ(j["index"]["keyOffset"], 25);
    EXPECT_EQ(j["index"]["entries"], 11);
    EXPECT_EQ(j["index"]["blocks"], j["blocks"].size());
    // Pairs of key and record number, in index order.
    std::vector<std::vector<uint32_t>> want, got;
    for (uint32_t i = 0; i < 12; i++)
        if (i != 4) want.push_back({0x01000100u + i, i});
    std::vector<uint32_t> numbers;
    for (const auto &b : j["blocks"]) {
        EXPECT_EQ(b["dirty"], 0);
        numbers.push_back(b["number"]);
        for (const auto &e : b["entries"]) got.push_back(e.get<std::vector<uint32_t>>());
        EXPECT_EQ(b["last"], b["entries"].back());
    }
    EXPECT_EQ(got, want);
    // Blocks are listed in key order, and their numbers need not follow it. Sorted, they must run
    // from 1 without a gap or a repeat.
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], i + 1);
}
