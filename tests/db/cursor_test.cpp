// Cursors: creation and mounting, disposal, fields of both lists,
// records, selections, sort keys, clones, moves and access rights.
#include <gtest/gtest.h>

#include <cstring>

#include "db/hooks.h"
#include "curs_fixture.h"

namespace {

using Cursor = CursWorld;

TEST_F(Cursor, NewCursorMountsInTheRawLayoutRegistersAndIsToldOnce)
{
    // Compared instead of a fixed number because the counter is global and runs on from one test
    // to the next.
    const uint32_t before = gCURSOR_SEQ;
    NTM_CURS *c = open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->seqId, before + 1);
    EXPECT_EQ(gCURSORS, c);
    EXPECT_EQ(c->userAccess, 0xFFFFFFFFu);
    EXPECT_TRUE(c->flags & NTM_CURS_F_RAW) << "no relations: both layouts are one";
    EXPECT_TRUE(c->desc.d.flags & NTM_TABLE_F_RAW_CURSOR);
    EXPECT_EQ(c->desc.d.fieldCount, 6);
    EXPECT_EQ(heardCodes(), std::vector<int32_t>{NTM_CURS_MSG_MOUNTED});
    EXPECT_EQ(gHeard[0].param.flag, 0);
    // Besides the global list of cursors the base keeps entries of its own, found by the cursor's
    // sequence number; both have to be updated when a cursor comes or goes.
    ASSERT_NE(base->openCursors, nullptr);
    EXPECT_EQ(base->openCursors->cursorId, c->seqId);
    EXPECT_EQ(base->openCursors->flags, NTM_OPEN_CURS_F_RAW);
    // The name field sorts by default.
    ASSERT_EQ(c->sortKeyCount, 1);
    EXPECT_EQ(c->sortKeys[0].fieldIndex, 1);

    // Ids 0 give unmounted cursors, not null; a missing table gives null.
    gHeard.clear();
    // Once the base id is missing and once the table id. Both cursors exist but have no layout,
    // send no mount message and get no entry in the base, so the count below is still 1.
    for (auto [b, t] : {std::pair{0u, kClips}, std::pair{kCursBase, 0u}}) {
        NTM_CURS *u = NTM_CURS_NEW(b, t, 0, nullptr, TEST_CURS_HOOK, 0);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->mounted, 0);
    }
    EXPECT_EQ(NTM_CURS_NEW(kCursBase, CP_FOURCC("NONE"), 0, nullptr, TEST_CURS_HOOK, 0), nullptr);
    EXPECT_EQ(NTM_CURS_NEW(CP_FOURCC("NONE"), kClips, 0, nullptr, TEST_CURS_HOOK, 0), nullptr);
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(base->openCursCount, 1u);

    // Disposal: 15, then 6 for a selection; the entry is marked, the base idle purges it.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 2, 0), 1);
    gHeard.clear();
    // Disposal sets the variable it is given to null, so a second pointer is kept to ask whether
    // the cursor still exists and to try disposing it again.
    NTM_CURS *keep = c;
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_DISPOSED, NTM_CURS_MSG_SELECTION}));
    EXPECT_FALSE(_NTM_CURS_EXISTS(keep));
    // A sequence number of 0 marks the entry as dead. The purge takes it out of the list and
    // lowers the count, so code that walks the entries has to expect zeros.
    EXPECT_EQ(base->openCursors->cursorId, 0u);
    _NTM_BASE_OPEN_CURSOR_PURGE(base);
    EXPECT_EQ(base->openCursors, nullptr);
    EXPECT_EQ(base->openCursCount, 0u);
    // The pointer is stale by now. The call must recognise that from the list of cursors and must
    // not read through it; the message count of 2 shows that no hook was called.
    NTM_CURS_DISPOSE(&keep);   // gone: nothing happens
    EXPECT_EQ(gHeard.size(), 2u);
}

TEST_F(Cursor, FieldsOfBothListsAsTheyAreWrittenAndRead)
{
    NTM_CURS *c = open();
    ASSERT_NE(c, nullptr);
    // Record 7 is named "n7" with count 7, which the first case below relies on when it writes the
    // same bytes again.
    fill(c, {7});
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 0), 1);
    const NTM_FIELD *name = NTM_CURS_GET_FIELD(c, kName);
    const NTM_FIELD *cnt = NTM_CURS_GET_FIELD(c, kCount);
    uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 0, 0);
    // The fill flag is the byte right behind the field's data. The reference stays good as long as
    // the record is not moved, so the list must not grow or be sorted in this test.
    uint8_t &nameFlag = rec[name->offset + name->size];

    // 'NULL' gives exactly the record id.
    uint8_t out[8];
    // The pattern shows how far the call writes: byte 4 is unchanged, so four bytes were written
    // although the size was given as 0.
    memset(out, 0xEE, sizeof out);
    ASSERT_EQ(NTM_CURS_FIELD_GET(c, 0, NTM_HEADER_ID, 0, out, 0), 1);
    EXPECT_EQ(NTM_GET<uint32_t>(out), 7u);
    EXPECT_EQ(out[4], 0xEE);

    // One write and what it should cause; an empty list of codes means that the hook must not be
    // called.
    struct Case {
        const char *what;
        int32_t sel;
        uint32_t field;
        const void *data;
        uint32_t options;
        int32_t result;
        std::vector<int32_t> codes;
    };
    const uint32_t seven = 7;
    // Set by hand so that the silent case has a bit it could wrongly clear, and the case after it
    // a bit that it must clear.
    nameFlag |= NTM_FILL_TOUCHED;
    // The cases share one record and run in order: the second changes the name to "xyz", which is
    // checked after the loop, so moving or adding a name case changes those checks.
    const Case cases[] = {
        {"same bytes, only when changed: untouched and silent", 0, kName, "\x02n7", NTM_CURS_SET_CHANGED, 1, {}},
        {"other bytes: written and told", 0, kName, "\x03xyz", NTM_CURS_SET_CHANGED, 1, {NTM_CURS_MSG_CHANGED}},
        {"quiet", 0, kCount, &seven, NTM_CURS_SET_QUIET, 1, {}},
        {"selection field told as code 4", 1, kCount, &seven, 0, 1, {NTM_CURS_MSG_SEL_CHANGED}},
        {"clearing an empty field only when changed: silent", 1, kFlag, nullptr, NTM_CURS_SET_CHANGED, 1, {}},
        {"clearing it otherwise: told", 1, kFlag, nullptr, 0, 1, {NTM_CURS_MSG_SEL_CHANGED}},
        {"a field the table lacks", 0, CP_FOURCC("NONE"), &seven, 0, 0, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        gHeard.clear();
        // Taken before the write; a name write that reports nothing must leave the flag byte
        // exactly as it was, the bit set above included.
        const uint8_t flagBefore = nameFlag;
        EXPECT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, k.sel, k.field, 0, k.data, 0, k.options), k.result);
        EXPECT_EQ(heardCodes(), k.codes);
        if (k.field == kName && k.codes.empty()) {
            EXPECT_EQ(nameFlag, flagBefore);
        }
        if (!k.codes.empty()) {
            EXPECT_EQ(gHeard[0].param.index, 0u);
            // The hook gets a pointer to the cursor's own field entry, so the addresses are
            // compared and not the contents.
            EXPECT_EQ(gHeard[0].param.field, NTM_CURS_GET_FIELD(c, k.field));
        }
    }
    EXPECT_EQ(nameFlag, NTM_FILL_FILLED) << "a write clears bit 1";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + name->offset + 1), 3), "xyz");
    EXPECT_EQ(NTM_CURS_FIELD_GET_FLAGS(c, 1, kFlag, 0), 0);

    // An over-long length byte is cut to the field's capacity.
    uint8_t longText[40];
    memset(longText, 'a', sizeof longText);
    // The length byte claims 39 characters and the field takes 31, so the stored length becomes 31
    // with the first 31 characters.
    longText[0] = 39;
    ASSERT_EQ(NTM_CURS_FIELD_SET_EXTENDED(c, 0, kName, 0, longText, sizeof longText, 0), 1);
    EXPECT_EQ(rec[name->offset], 31);
    EXPECT_EQ(longText[0], 39) << "the caller's bytes stay";

    // Numbers by type; texts take only 0.
    EXPECT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 0, kName, 0, 5), 0);
    EXPECT_EQ(rec[name->offset], 31);
    EXPECT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 0, kName, 0, 0), 1);
    EXPECT_EQ(NTM_CURS_FIELD_IS_FILLED(c, 0, kName, 0), 0);
    EXPECT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 0, kSpan, 0, 0x12345), 1);
    // The value is cut to the field's 16 bits: 0x12345 keeps 0x2345 and the call still succeeds.
    EXPECT_EQ(NTM_GET<uint16_t>(NTM_CURS_FIELD_GET_PTR(c, 0, kSpan, 0)), 0x2345);
    EXPECT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 0, kRate, 0, 0xFFFFFFFF), 1);
    // The number is taken as unsigned; read as signed it would have become -1.0.
    EXPECT_EQ(NTM_GET<double>(NTM_CURS_FIELD_GET_PTR(c, 0, kRate, 0)), 4294967295.0);
    EXPECT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 0, kFlag, 0, 0x101), 1);
    EXPECT_EQ(*NTM_CURS_FIELD_GET_PTR(c, 0, kFlag, 0), 1);
    EXPECT_EQ(NTM_CURS_FIELD_SET_BY_VAL(c, 0, kCount, 1, 1), 0) << "no record 1";
    EXPECT_EQ(cnt->size, 4u);

    // Flag bits of the application; field 0 sets every field.
    ASSERT_EQ(NTM_CURS_FIELD_SET_FLAGS(c, 0, 0, 0, 0x80, 0x80), 1);
    EXPECT_EQ(NTM_CURS_FIELD_GET_FLAGS(c, 0, kCount, 0), 0x81);
    // Here the mask covers both bits and the value is 0, so the field counts as empty afterwards
    // although its data was not written.
    ASSERT_EQ(NTM_CURS_FIELD_SET_FLAGS(c, 0, kCount, 0, 0x00, 0x81), 1);
    EXPECT_EQ(NTM_CURS_FIELD_IS_FILLED(c, 0, kCount, 0), 0);
    EXPECT_EQ(NTM_CURS_FIELD_GET_VIEW_RECID(c, 0, kCount, 0), -1);

    // A table without fill flags: every field is filled, flags are not kept.
    NTM_CURS *bare = NTM_CURS_NEW(0, 0, NTM_CURS_F_DETACHED, nullptr, nullptr, 0);
    ASSERT_EQ(NTM_DESC_COPY(&bare->desc, &c->desc), 1);
    bare->desc.d.recordSize += 8;   // room after the last field
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(bare, 1, 0), 1);
    EXPECT_EQ(NTM_CURS_FIELD_IS_FILLED(bare, 1, kCount, 0), 1);
    EXPECT_EQ(NTM_CURS_FIELD_SET_FLAGS(bare, 1, kCount, 0, 1, 1), 0);
    // The flags read as 0 while the field counts as filled, so code that asks whether a field has
    // a value must use NTM_CURS_FIELD_IS_FILLED and not test the flag byte itself.
    EXPECT_EQ(NTM_CURS_FIELD_GET_FLAGS(bare, 1, kCount, 0), 0);
}

TEST_F(Cursor, RecordListsSelectionsAndDeleteIds)
{
    NTM_CURS *c = open();
    ASSERT_NE(c, nullptr);
    gHeard.clear();
    // The order is kept as given, 3, 1, 2, so the positions below are not the ids: position 1
    // holds id 1 and position 2 holds id 2.
    fill(c, {3, 1, 2});
    EXPECT_EQ(heardCodes(), std::vector<int32_t>{NTM_CURS_MSG_LIST});
    EXPECT_EQ(gHeard[0].param.count, 3u);
    // An index or id that is not there is answered in three ways: NTM_NONE for an id, null for a
    // record and -1 for a position.
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(c, 0, 3), NTM_NONE);
    EXPECT_EQ(NTM_CURS_RECORD_GET_Nth(c, 0, 3), nullptr);
    EXPECT_EQ(NTM_CURS_RECORD_FIND_BY_ID(c, 0, 2), 2);
    EXPECT_EQ(NTM_CURS_RECORD_FIND_BY_ID(c, 0, 9), -1);
    // NTM_NONE is what a lookup beyond the end returns, so it is refused here and a failed lookup
    // cannot be marked for deletion.
    EXPECT_EQ(NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_NONE), 0);
    ASSERT_EQ(NTM_CURS_RECORD_DELETE(c, 1, 0), 1);
    // With 1 as the last argument the whole list is marked and the index is not used. Id 1 was
    // marked before and now appears twice: duplicates are kept, in the order of marking.
    ASSERT_EQ(NTM_CURS_RECORD_DELETE(c, 0, 1), 1);
    EXPECT_EQ(NTM_CURS_RECORD_DELETE(c, 3, 0), 0);
    EXPECT_EQ(std::vector<uint32_t>(c->deleteIds, c->deleteIds + c->deleteCount),
              (std::vector<uint32_t>{1, 3, 1, 2}));

    // New selection records with fresh consecutive ids: code 4 each, then 6.
    gHeard.clear();
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 2, 1), 1);
    EXPECT_EQ(c->deleteCount, 0u) << "the delete ids go with the selection";
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_SEL_CHANGED, NTM_CURS_MSG_SEL_CHANGED,
                                                  NTM_CURS_MSG_SELECTION}));
    const std::vector<uint32_t> made = ids(c, 1);
    // Ids for several new records are taken as one block, so they follow each other without gaps.
    EXPECT_EQ(made[1], made[0] + 1);
    // Adds behind the two existing records instead of replacing them. With 0 as the last argument
    // the new record has id 0, and the message gives the new total of 3.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE_MORE(c, 1, 0), 1);
    EXPECT_EQ(gHeard.back().param.count, 3u);
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(c, 1, 2), 0u);

    gHeard.clear();
    // Here the second argument picks the list: 1 is the selection and 0 the found records. The
    // remaining records close up and keep their order.
    ASSERT_EQ(NTM_CURS_DATA_REMOVE_ONE(c, 1, 0), 1);
    ASSERT_EQ(NTM_CURS_DATA_REMOVE_ONE(c, 0, 1), 1);
    EXPECT_EQ(NTM_CURS_DATA_REMOVE_ONE(c, 0, 5), 0);
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_SELECTION, NTM_CURS_MSG_LIST}));
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(ids(c, 1), (std::vector<uint32_t>{made[1], 0}));

    gHeard.clear();
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 0);   // empty: silent
    NTM_CURS_DATA_DISPOSE(c, 1);
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_LIST, NTM_CURS_MSG_SELECTION}));
    // Both counts are unsigned and small, so the sum is 0 just when both lists are empty.
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(c, 0) + NTM_CURS_RECORD_COUNT(c, 1), 0u);
}

TEST_F(Cursor, SortKeysAndSorting)
{
    NTM_CURS *c = open();
    ASSERT_NE(c, nullptr);
    // Removes the default key on the name, so that sorting without keys can be tried and the first
    // key added is number 0.
    ASSERT_EQ(NTM_CURS_UNSORT(c), 1);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW), 0) << "no keys";
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kCount, 1, NTM_CURS_SORT_ADD), 1);
    // ADD refuses a field that is a key already and leaves its direction alone, which is why the
    // key is still descending on the next line. SET changes the direction, or adds the key when it
    // is missing.
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kCount, 0, NTM_CURS_SORT_ADD), 0) << "a key already";
    EXPECT_EQ(c->sortKeys[0].descending, 1);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kCount, 0, NTM_CURS_SORT_SET), 1);
    EXPECT_EQ(c->sortKeys[0].descending, 0);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kName, 1, NTM_CURS_SORT_SET), 1) << "added";
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kName, 0, NTM_CURS_SORT_IS_KEY), 1);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, CP_FOURCC("NONE"), 0, NTM_CURS_SORT_ADD), 0);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kName, 0, NTM_CURS_SORT_REMOVE), 1);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kName, 0, NTM_CURS_SORT_REMOVE), 0);
    EXPECT_EQ(NTM_CURS_SORT(c, 0, kName, 0, NTM_CURS_SORT_IS_KEY), 0);

    fill(c, {30, 10, 20});
    // The count key is the one left after the removals above. The filled counts follow the ids, so
    // a descending sort gives 30, 20, 10.
    ASSERT_EQ(NTM_CURS_SORT(c, 0, kCount, 1, NTM_CURS_SORT_SET), 1);
    gHeard.clear();
    ASSERT_EQ(NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW), 1);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{30, 20, 10}));
    EXPECT_EQ(heardCodes(), std::vector<int32_t>{NTM_CURS_MSG_SORTED});
    EXPECT_EQ(gHeard[0].param.flag, 0);
    // With 1 as the last argument the whole list is copied, in its present descending order, so
    // the sort of the selection has work to do.
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 1), 1);
    // The key is set with list 0 but used for list 1 on the next line: the two lists share one set
    // of keys, and the list argument matters when sorting.
    ASSERT_EQ(NTM_CURS_SORT(c, 0, kCount, 0, NTM_CURS_SORT_SET), 1);
    ASSERT_EQ(NTM_CURS_SORT(c, 1, 0, 0, NTM_CURS_SORT_NOW), 1);
    EXPECT_EQ(ids(c, 1), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(gHeard.back().param.flag, 1);
}

// A sorted run with records appended behind it (a query's parts arriving)
// comes out in the same order as a sort of the whole; on equal keys the
// run's record stays first.
TEST_F(Cursor, SortingAfterAppendsMergesTheNewRecordsIntoTheRun)
{
    // The records are given in list order: a sorted start, then the late arrivals. In several
    // cases the late part is itself out of order, so it has to be sorted before it can be merged.
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, uint32_t>> records;   // id, count
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"already in order", {{1, 1}, {2, 2}, {3, 3}}, {1, 2, 3}},
        {"behind the run", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {6, 6}}, {1, 2, 3, 4, 6, 7}},
        {"before the run", {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {2, 2}, {1, 1}}, {1, 2, 5, 6, 7, 8}},
        {"in between", {{10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}, {45, 45}, {5, 5}, {25, 25}},
         {5, 10, 20, 25, 30, 40, 45, 50}},
        {"equal keys", {{1, 10}, {2, 20}, {3, 30}, {4, 20}}, {1, 2, 4, 3}},
        {"mostly out of order", {{5, 5}, {1, 1}, {4, 4}, {3, 3}, {2, 2}}, {1, 2, 3, 4, 5}},
    };
    // Each case gets a new cursor, so neither keys nor records carry over from the one before.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        NTM_CURS *c = open();
        ASSERT_NE(c, nullptr);
        // The default name key would come first. The names here are all "n", so with that key
        // removed the order rests on the count alone and ties show the rule for equal keys.
        ASSERT_EQ(NTM_CURS_UNSORT(c), 1);
        ASSERT_EQ(NTM_CURS_SORT(c, 0, kCount, 0, NTM_CURS_SORT_ADD), 1);
        std::vector<uint8_t> all;
        for (auto [id, count] : k.records) {
            const std::vector<uint8_t> r = record(c, id, "n", count);
            all.insert(all.end(), r.begin(), r.end());
        }
        ASSERT_EQ(NTM_CURS_FOUND_SET(c, all.data(), uint32_t(k.records.size()), 1), 1);
        ASSERT_EQ(NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW), 1);
        // In the case with equal keys records 2 and 4 both have count 20; 2 was in the run and 4
        // came later, so the result is 1, 2, 4, 3.
        EXPECT_EQ(ids(c), k.want);
        NTM_CURS_DISPOSE(&c);
    }
}

TEST_F(Cursor, ClonesKeepTheRawFlagOfTheirSourceAndCopyWhatIsAsked)
{
    // Users gets a view layout through a relation, so its cursors can be either.
    NTM_TABLE *u = table(kUsers);
    // The view layout starts as a copy of the live one, and the relation then adds to it. With the
    // two layouts different, a cursor opened without the raw flag no longer becomes raw by itself.
    ASSERT_EQ(NTM_DESC_COPY(&u->view, &u->live), 1);
    ASSERT_EQ(_NTM_BASE_VIEW_RELATION(&u->live, &u->view, kName, &table(kClips)->live, 0, kName), 1);
    NTM_CURS *view = open(kUsers, 0);
    NTM_CURS *raw = open(kUsers, NTM_CURS_F_RAW);
    ASSERT_TRUE(view && raw);
    EXPECT_FALSE(view->flags & NTM_CURS_F_RAW);
    EXPECT_EQ(view->desc.d.recordSize, u->view.d.recordSize);
    EXPECT_EQ(raw->desc.d.recordSize, u->live.d.recordSize);
    // The second entry belongs to the raw cursor, which was opened second: the base appends new
    // entries at the end.
    EXPECT_EQ(base->openCursors->next->flags, NTM_OPEN_CURS_F_RAW);

    // The raw flag passed in is ignored in both directions. Records are copied as bytes, so a
    // clone with the other layout would read them at the wrong offsets.
    NTM_CURS *a = NTM_CURS_CLONE(view, 0, NTM_CURS_F_RAW);
    NTM_CURS *b = NTM_CURS_CLONE(raw, 0, 0);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->flags & NTM_CURS_F_RAW);
    EXPECT_TRUE(b->flags & NTM_CURS_F_RAW);
    EXPECT_NE(a->seqId, view->seqId);

    // Copy options, field flags ORed, the clone's code 14 a re-mount.
    NTM_CURS *c = open();
    fill(c, {1, 2});
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 0), 1);
    // The id need not be in the list; marking 9 works although the records are 1 and 2.
    ASSERT_EQ(NTM_CURS_RECORD_DELETE_BY_ID(c, 9), 1);
    c->desc.fields[2].flags |= NTM_FIELD_F_HIDDEN;
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    gHeard.clear();
    // Asks for records and hooks alone, so selection, delete ids and sort keys must be missing
    // from the clone. The query is copied without being asked for, as a separate object that each
    // cursor can dispose.
    NTM_CURS *d = NTM_CURS_CLONE(c, NTM_CURS_COPY_RECORDS | NTM_CURS_COPY_HOOKS, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ids(d), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(d->selectionCount + d->deleteCount + d->sortKeyCount, 0u);
    EXPECT_TRUE(d->desc.fields[2].flags & NTM_FIELD_F_HIDDEN);
    ASSERT_NE(d->query, nullptr);
    EXPECT_NE(d->query, c->query);
    ASSERT_EQ(heardCodes(), std::vector<int32_t>{NTM_CURS_MSG_MOUNTED});
    EXPECT_EQ(gHeard[0].cursor, d);
    // Flag 1 tells the hook that this mount belongs to a clone; a newly created cursor reports 0.
    EXPECT_EQ(gHeard[0].param.flag, 1);
    fill(d, {5});
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{1, 2})) << "the clone's lists are its own";

    // A detached clone gets the layout and what was asked for, but no query, and it has no entry
    // in the base for its disposal to mark.
    NTM_CURS *e = NTM_CURS_CLONE(c, NTM_CURS_COPY_SELECTION | NTM_CURS_COPY_DELETE_IDS | NTM_CURS_COPY_SORT_KEYS,
                                 NTM_CURS_F_DETACHED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->selectionCount, 1u);
    EXPECT_EQ(e->deleteCount, 1u);
    EXPECT_EQ(e->sortKeyCount, c->sortKeyCount);
    EXPECT_EQ(e->query, nullptr);
    EXPECT_EQ(e->desc.d.fieldCount, c->desc.d.fieldCount);
    const uint32_t entries = base->openCursCount;
    NTM_CURS_DISPOSE(&e);
    EXPECT_EQ(base->openCursCount, entries) << "detached: never registered";
}

TEST_F(Cursor, CopiesAndMovesNeedTheSameTableAndLayout)
{
    NTM_CURS *c = open();
    NTM_CURS *same = open();
    NTM_CURS *users = open(kUsers);
    fill(c, {1, 2, 3});
    EXPECT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, users, 0, 0), 0);
    // The source has three records, so index 3 is just past the end.
    EXPECT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, same, 3, 0), 0);
    // The flag is turned off by hand to make the cursors differ in layout alone, their table being
    // the same. It is set again because the moves below need matching layouts.
    same->flags &= ~NTM_CURS_F_RAW;
    EXPECT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, same, 0, 0), 0);
    same->flags |= NTM_CURS_F_RAW;
    gHeard.clear();
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, same, 1, 0), 1);
    EXPECT_EQ(ids(same, 1), std::vector<uint32_t>{2});
    // The message goes to the cursor that received the record; the source was merely read and is
    // not told.
    ASSERT_EQ(heardCodes(), std::vector<int32_t>{NTM_CURS_MSG_SELECTION});
    EXPECT_EQ(gHeard[0].cursor, same);

    // Moves: out of the source, onto the end of the target's list (code 5 there only).
    gHeard.clear();
    // After the two cursors come the source record, the target record, the source list, the target
    // list, append and keep. Here record 0 of the list is appended to the other list and removed
    // from its source.
    ASSERT_EQ(NTM_CURS_RECORD_MOVE(c, same, 0, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(ids(same), std::vector<uint32_t>{1});
    EXPECT_EQ(gHeard.back().cursor, same);
    EXPECT_EQ(gHeard.back().code, NTM_CURS_MSG_LIST);
    EXPECT_EQ(gHeard.back().param.count, 1u);
    // Kept and overwriting the selection's record; appended to the selection.
    ASSERT_EQ(NTM_CURS_RECORD_MOVE(c, same, 1, 0, 0, 1, 0, 1), 1);
    EXPECT_EQ(ids(same, 1), std::vector<uint32_t>{3});
    ASSERT_EQ(NTM_CURS_RECORD_MOVE(c, same, 0, 0, 0, 1, 1, 1), 1);
    EXPECT_EQ(ids(same, 1), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(NTM_CURS_RECORD_MOVE(c, users, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(NTM_CURS_RECORD_MOVE(c, same, 7, 0, 0, 0, 1, 1), 0);

    // Records larger than the fixed buffer move too.
    NTM_TABLE *big = addTable(CP_FOURCC("BIGT"), "Big");
    // The field is added before the cursors are opened, because they take over the table's layout
    // when they mount.
    _NTM_BASE_FIELD_ADD(&big->live, CP_FOURCC("BLOB"), TEST_PSTR("Blob"), NTM_TYPE_BLOB, 3000, 0);
    NTM_CURS *b1 = open(CP_FOURCC("BIGT")), *b2 = open(CP_FOURCC("BIGT"));
    // Makes sure the case is still the one meant: if the buffer grew beyond this record, the large
    // path would no longer be tried and the test should say so.
    ASSERT_GT(b1->desc.d.recordSize, NTM_CURS_MOVE_BUFFER);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(b1, 1, 1), 1);
    uint8_t *blob = NTM_CURS_FIELD_GET_PTR(b1, 1, CP_FOURCC("BLOB"), 0);
    // A mark in the last byte of the field arrives only if the whole record is carried over, not
    // just the part that fits the buffer.
    blob[2999] = 0x5A;
    ASSERT_EQ(NTM_CURS_RECORD_MOVE(b1, b2, 0, 0, 1, 0, 1, 0), 1);
    EXPECT_EQ(NTM_CURS_FIELD_GET_PTR(b2, 0, CP_FOURCC("BLOB"), 0)[2999], 0x5A);
    EXPECT_EQ(b1->selectionCount, 0u);
}

TEST_F(Cursor, ActionRightsFollowUserAccessAndTableFlags)
{
    NTM_CURS *c = open();
    // An action needs both the user's right and a table that does not forbid it. The rights are
    // separate, so modify does not include browse, and a ban on modifying leaves creating allowed.
    // The unknown action 15 is refused even with all access bits set.
    const struct {
        uint32_t access, tableFlags;
        int16_t action;
        int32_t allowed;
    } cases[] = {
        {NTM_ACCESS_BROWSE, 0, NTM_CURS_ACTION_BROWSE, 1},
        {NTM_ACCESS_MODIFY, 0, NTM_CURS_ACTION_BROWSE, 0},
        {NTM_ACCESS_FULL, NTM_TABLE_F_PREF_80, NTM_CURS_ACTION_BROWSE, 1},
        {NTM_ACCESS_CREATE, 0, NTM_CURS_ACTION_CREATE, 1},
        {NTM_ACCESS_FULL, NTM_TABLE_F_NO_CREATE, NTM_CURS_ACTION_CREATE, 0},
        {NTM_ACCESS_FULL, NTM_TABLE_F_NO_MODIFY, NTM_CURS_ACTION_CREATE, 1},
        {NTM_ACCESS_DELETE, NTM_TABLE_F_PREF_80, NTM_CURS_ACTION_DELETE, 0},
        {NTM_ACCESS_FULL, NTM_TABLE_F_NO_DELETE, NTM_CURS_ACTION_DELETE, 0},
        {NTM_ACCESS_BROWSE, 0, NTM_CURS_ACTION_DELETE, 0},
        {NTM_ACCESS_MODIFY, 0, NTM_CURS_ACTION_MODIFY, 1},
        {NTM_ACCESS_FULL, NTM_TABLE_F_NO_MODIFY, NTM_CURS_ACTION_MODIFY, 0},
        {0xFFFFFFFF, 0, 15, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.access) + "/" + std::to_string(k.tableFlags) + "/" + std::to_string(k.action));
        ASSERT_EQ(NTM_CURS_SET_USER_ACCESS(c, k.access), 1);
        // Written to the cursor's own descriptor, which is what the rights are checked against
        // here; the table keeps its flags.
        c->desc.d.flags = k.tableFlags;
        EXPECT_EQ(NTM_CURS_GET_ACTION_ACCESS(c, k.action), k.allowed);
    }
}

// A server side of the test: mounts answer at once, ids count from 500.
uint32_t gRemoteNextId;
// Stands in for the server by copying the live layout from the local base and reports the mount
// before it returns, so a remote cursor is ready as soon as it is created. An unknown table
// answers 0.
int32_t remoteMount(NTM_CURS *c, uint32_t tableId, int32_t)
{
    const NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(NTM_BASE_FIND(c->baseId), tableId);
    if (!t || !NTM_DESC_COPY(&c->desc, &t->live)) return 0;
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_MOUNTED, 0, 0);
    return 1;
}
// Sequence numbers in the order of unmounting; they stay readable after the cursors themselves are
// gone.
std::vector<uint32_t> gRemoteUnmounted;
void remoteUnmount(NTM_CURS *c) { gRemoteUnmounted.push_back(c->seqId); }
// Hands out a block and returns its first id: a request for 3 at 500 returns 500 and the next one
// starts at 503.
uint32_t remoteIds(NTM_CURS *, uint32_t n)
{
    const uint32_t first = gRemoteNextId;
    gRemoteNextId += n;
    return first;
}
// The block is zeroed first, so entries not set here are null and no test may use an operation
// that needs one. It is registered by address and therefore lives at namespace scope.
const NTM_CURS_REMOTE kRemote = [] {
    NTM_CURS_REMOTE r{};
    r.mount = remoteMount;
    r.unmount = remoteUnmount;
    r.newIds = remoteIds;
    return r;
}();

TEST_F(Cursor, RemoteCursorsMountAndTakeIdsThroughTheServerAndGoTogether)
{
    // Invented addresses that serve to tell two clients apart. Nothing may read through them,
    // which the three functions above respect.
    auto *client = reinterpret_cast<CLS_CLIENT *>(uintptr_t(0x2000));
    auto *other = reinterpret_cast<CLS_CLIENT *>(uintptr_t(0x3000));
    // Must stay ahead of the registration, since after it a remote cursor can be created and this
    // check would no longer hold.
    EXPECT_EQ(NTM_CURS_NEW(kCursBase, kClips, 0, client, TEST_CURS_HOOK, 0), nullptr) << "no remote side yet";
    _NTM_CURS_REMOTE_REGISTER(&kRemote);
    gRemoteNextId = 500;
    gRemoteUnmounted.clear();
    NTM_CURS *r1 = NTM_CURS_NEW(kCursBase, kClips, 0, client, TEST_CURS_HOOK, 1);
    NTM_CURS *r2 = NTM_CURS_NEW(kCursBase, kUsers, 0, client, TEST_CURS_HOOK, 2);
    NTM_CURS *r3 = NTM_CURS_NEW(kCursBase, kUsers, 0, other, TEST_CURS_HOOK, 3);
    NTM_CURS *local = open(kClips, 0, 4);
    ASSERT_TRUE(r1 && r2 && r3 && local);
    EXPECT_EQ(base->openCursCount, 1u) << "only the local cursor registers here";
    EXPECT_EQ(NTM_CURS_GET_NEW_IDS(r1, 3), 500u);
    EXPECT_EQ(NTM_CURS_GET_NEW_ID(r1), 503u);
    // Local ids come from another counter than the server's. The call without a cursor continues
    // that same counter, which is why it returns the next number.
    const uint32_t localId = NTM_CURS_GET_NEW_ID(local);
    EXPECT_NE(localId, 504u);
    EXPECT_EQ(NTM_CURS_GET_NEW_ID(nullptr), localId + 1);

    gHeard.clear();
    // Saved now because both cursors are freed by the next call; afterwards their pointers serve
    // for nothing but the existence check.
    const uint32_t s1 = r1->seqId, s2 = r2->seqId;
    NTM_CURS_DISPOSE_ALL_FOR_CLIENT(client);
    EXPECT_FALSE(_NTM_CURS_EXISTS(r1) || _NTM_CURS_EXISTS(r2));
    EXPECT_TRUE(_NTM_CURS_EXISTS(r3) && _NTM_CURS_EXISTS(local));
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_DISPOSED, NTM_CURS_MSG_DISPOSED}));
    // The newer cursor goes first. The cursor of the other client and the local one are not
    // touched.
    EXPECT_EQ(gRemoteUnmounted, (std::vector<uint32_t>{s2, s1}));
}

TEST_F(Cursor, HookBlocksBecomeDetachedCursors)
{
    NTM_CURS *c = open();
    fill(c, {1, 2});
    NTM_HOOK_PARAM p{};
    EXPECT_EQ(NTM_HOOK_CURS_FROM_HOOK_PARAM(&p), nullptr) << "no records";
    // A modify intercept: the new record, then the stored one.
    p.baseId = kCursBase;
    p.tableId = kClips;
    // Position 1 of the source holds id 2 and position 0 holds id 1. The new record comes first in
    // the hook's cursor, so the ids read 2, 1.
    p.record = NTM_CURS_RECORD_GET_Nth(c, 0, 1);
    p.record2 = NTM_CURS_RECORD_GET_Nth(c, 0, 0);
    NTM_CURS *h = NTM_HOOK_CURS_FROM_HOOK_PARAM(&p);
    ASSERT_NE(h, nullptr);
    // Compared as a whole, so any further flag would fail. The sequence number 0 shows that a
    // cursor made for a hook takes none from the global counter.
    EXPECT_EQ(h->flags, NTM_CURS_F_RAW | NTM_CURS_F_DETACHED);
    EXPECT_EQ(h->seqId, 0u);
    EXPECT_EQ(ids(h), (std::vector<uint32_t>{2, 1}));
    ASSERT_EQ(h->sortKeyCount, 1);
    EXPECT_EQ(h->sortKeys[0].fieldIndex, 1);
    NTM_CURS_DISPOSE(&h);
    // Records with a count: borrowed as the selection, never freed by the cursor.
    p.count = 2;
    p.record = NTM_CURS_RECORD_GET_Nth(c, 0, 0);
    p.descriptor = &c->desc;
    // With both ids 0 the table cannot be looked up, so the layout has to come from the
    // descriptor; without that too, at the end, no cursor is made.
    p.baseId = p.tableId = 0;
    h = NTM_HOOK_CURS_FROM_HOOK_PARAM(&p);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ids(h, 1), (std::vector<uint32_t>{1, 2}));
    NTM_CURS_DISPOSE(&h);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{1, 2})) << "the borrowed records are still there";
    p.descriptor = nullptr;
    EXPECT_EQ(NTM_HOOK_CURS_FROM_HOOK_PARAM(&p), nullptr) << "no descriptor and no table";
}

}  // namespace
