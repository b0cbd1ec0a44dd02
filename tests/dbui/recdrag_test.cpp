// Record flavours: a drag or Copy of selected rows, the drop or Paste into
// the same table (copies with new ids) or another one (fields of equal id
// and type), and who frees which block.
#include "recview_fixture.h"

namespace {

constexpr uint32_t kRvNote = CP_FOURCC("TEXT");

// Notes overlaps the source table in part, so that a drop between the two meets a field that
// matches, one whose type differs and one that the dropped records do not have.
struct RecDragTest : RecViewWorld {
    void SetUp() override
    {
        RecViewWorld::SetUp();
        // Notes share 'NAME' (same type) and 'NUM ' (another type).
        makeTable(kRvNotes, "Notes",
                  {{kRvName, "Name", NTM_TYPE_STR31}, {kRvNum, "Number", NTM_TYPE_STR15},
                   {kRvNote, "Note", NTM_TYPE_STR63}});
    }
    // The rows selected in a shown list of the stored records.
    NTM_UI_DRAG_DATA *dragSet(NTM_CURS *c, std::vector<uint32_t> rows, int16_t *count)
    {
        // The old selection is cleared first, so the set holds exactly the given rows. The caller
        // owns the result and gives it back with NTM_UI_RV_DRAG_DISPOSE; it is null when no list
        // could be shown.
        N_RV *rv = show(c);
        if (!rv) return nullptr;
        N_RV_SELECT_NONE(rv, 1);
        for (uint32_t r : rows) N_RV_SET_SELECTED(rv, r, 1, 1);
        return NTM_UI_RV_DRAG_CREATE(rv, nullptr, count);
    }
};

}  // namespace

TEST_F(RecDragTest, SetCarriesTheFiveFlavoursInOrder)
{
    NTM_CURS *c = stored({"a", "b", "c"});
    ASSERT_NE(c, nullptr);
    int16_t count = 0;
    CP_RECT bounds{};
    N_RV *rv = show(c);
    // Rows 0 and 2 are selected with a gap between them, so the data block of two record sizes has
    // to be gathered row by row and cannot be one copied range.
    N_RV_SET_SELECTED(rv, 0, 1, 1);
    N_RV_SET_SELECTED(rv, 2, 1, 1);
    NTM_UI_DRAG_DATA *set = NTM_UI_RV_DRAG_CREATE(rv, &bounds, &count);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(count, 5);
    const uint32_t types[] = {kRvClips, NTM_UI_FLAVOR_DATA, NTM_UI_FLAVOR_FIELDS, NTM_UI_FLAVOR_CURSOR,
                              NTM_UI_FLAVOR_TEXT};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(set->entries[i].flavor, types[i]) << i;
        EXPECT_EQ(set->entries[i].ownership, 0u) << i;
    }
    EXPECT_EQ(set->entries[0].data, set->entries[4].data) << "one label block";
    EXPECT_EQ(set->entries[1].size, 2 * c->desc.d.recordSize);
    EXPECT_EQ(set->entries[2].size, c->desc.d.fieldCount * sizeof(NTM_FIELD));
    EXPECT_LT(bounds.top, bounds.bottom);
    // layout starts at 9 and not at 0, so a call that never wrote it could not pass for a cursor
    // whose raw flag is clear.
    uint32_t base = 0, table = 0, n = 0, layout = 9;
    void *records = NTM_UI_DATA_FROM_DROP(set->entries, count, &base, &table, &n, &layout);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(base, kDbWorldBase);
    EXPECT_EQ(table, kRvClips);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(layout, c->flags & NTM_CURS_F_RAW);
    MEM_DISPOSE_PTR(&records);
    // An incomplete tail is dropped; without 'DATA' there is nothing.
    set->entries[1].size += 7;
    // The count is the number of whole records in the block: two records and seven more bytes
    // still give 2. Outputs the caller does not need may be null, and the returned block is the
    // caller's to free.
    records = NTM_UI_DATA_FROM_DROP(set->entries, count, nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 2u);
    MEM_DISPOSE_PTR(&records);
    // A count of 1 leaves just the label entry in view, so no record data is found.
    EXPECT_EQ(NTM_UI_DATA_FROM_DROP(set->entries, 1, nullptr, nullptr, &n, nullptr), nullptr);
    NTM_UI_RV_DRAG_DISPOSE(set);   // the shared label is freed once
    NTM_UI_RV_DRAG_DISPOSE(nullptr);
}

TEST_F(RecDragTest, DropOnTheSameTableInsertsCopiesWithNewIds)
{
    NTM_CURS *c = stored({"a", "b", "c"});
    ASSERT_NE(c, nullptr);
    // The ids are read before the drop, because the same list hears the inserts and grows to six
    // rows.
    const std::vector<uint32_t> before = {NTM_CURS_RECORD_GET_ID(c, 0, 0), NTM_CURS_RECORD_GET_ID(c, 0, 1),
                                          NTM_CURS_RECORD_GET_ID(c, 0, 2)};
    int16_t count = 0;
    NTM_UI_DRAG_DATA *set = dragSet(c, {0, 1, 2}, &count);
    ASSERT_NE(set, nullptr);
    // The list hears the drop as the drag layer delivers it.
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(&rec, w, CP_WM_DROP, count, 1, nullptr, reinterpret_cast<uintptr_t>(set->entries)),
              1u);
    // The set goes before the inserts are drained, so they must not depend on its blocks.
    NTM_UI_RV_DRAG_DISPOSE(set);
    drain();
    NTM_CURS *now = all(kRvClips);
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->recordCount, 6u);
    // A multiset counts equal rows, which shows each record twice without relying on their order.
    // The set of ids beside it must reach six, which it can do only if no id is shared.
    std::multiset<std::string> seen;
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < 6; i++) {
        seen.insert(text(now, kRvName, i) + "/" + text(now, kRvNum, i));
        ids.insert(NTM_CURS_RECORD_GET_ID(now, 0, i));
    }
    EXPECT_EQ(seen, (std::multiset<std::string>{"a/10", "a/10", "b/20", "b/20", "c/30", "c/30"}));
    EXPECT_EQ(ids.size(), 6u) << "the copies got new ids";
    for (uint32_t id : before) EXPECT_EQ(ids.count(id), 1u);
    EXPECT_EQ(c->recordCount, 6u) << "the list heard the inserts";
}

TEST_F(RecDragTest, DropOnAnotherTableCopiesFieldsOfEqualIdAndType)
{
    NTM_CURS *c = stored({"a", "b"});
    ASSERT_NE(c, nullptr);
    int16_t count = 0;
    NTM_UI_DRAG_DATA *set = dragSet(c, {0, 1}, &count);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(NTM_UI_INSERT_DROP(set->entries, count, kDbWorldBase, kRvNotes, nullptr), 1);
    NTM_UI_RV_DRAG_DISPOSE(set);
    drain();
    NTM_CURS *notes = all(kRvNotes);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->recordCount, 2u);
    std::set<std::string> got;
    for (uint32_t i = 0; i < 2; i++) {
        got.insert(text(notes, kRvName, i));
        // Number is a 15-character string in Notes and has another type in the source, so the
        // equal id is not enough and the field stays empty.
        EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(notes, 0, kRvNum, i)) << "same id, another type";
        EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(notes, 0, kRvNote, i));
        const uint32_t id = NTM_CURS_RECORD_GET_ID(notes, 0, i);
        EXPECT_NE(id, NTM_CURS_RECORD_GET_ID(c, 0, 0));
        EXPECT_NE(id, NTM_CURS_RECORD_GET_ID(c, 0, 1));
    }
    EXPECT_EQ(got, (std::set<std::string>{"a", "b"}));
}

TEST_F(RecDragTest, PasteAfterTheSourceListClosedStillInserts)
{
    NTM_CURS *c = stored({"a", "b"});
    ASSERT_NE(c, nullptr);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    N_RV_SELECT_ITEM(rv, 1);
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_COPY, 0, 0, nullptr, 0), 0u);
    // The source list and its cursor go away.
    NTM_UI_RV_DETTACH(rv);
    gBoundRV = nullptr;
    CP_WIND_KILL(w);
    NTM_CURS_DISPOSE(&c);

    // The source window and cursor are gone by now, so the paste has nothing but the clipboard to
    // draw on. Row 1 was selected for the copy, hence the single record "b".
    NTM_CURS *notes = open(kRvNotes);
    ASSERT_NE(notes, nullptr);
    N_RV *target = show(notes);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(target, w, CP_WM_PASTE, 0, 0, nullptr, 0), 0u);
    drain();
    run();
    NTM_CURS *got = all(kRvNotes);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(names(got), std::vector<std::string>{"b"});

    // A Paste set owns five blocks of its own (the leak check sees them freed).
    int16_t count = 0;
    // The paste above did not use up the clipboard: a second set can be made from it. Here entries
    // 0 and 4 have separate blocks, whereas in a drag they share one.
    NTM_UI_DRAG_DATA *set = NTM_UI_RV_DRAG_CREATE_FROM_CLIPBOARD(&count);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(set->entries[0].flavor, kRvClips);
    for (int i = 0; i < 5; i++) EXPECT_NE(set->entries[i].data, 0u) << i;
    EXPECT_NE(set->entries[0].data, set->entries[4].data);
    NTM_UI_RV_DRAG_DISPOSE(set);
    _CP_CLIP_RESET();
    EXPECT_EQ(NTM_UI_RV_DRAG_CREATE_FROM_CLIPBOARD(&count), nullptr) << "an empty clipboard";
}

TEST_F(RecDragTest, CursorFromADropIsDetachedWithTheDroppedFields)
{
    NTM_CURS *c = stored({"a", "b"});
    ASSERT_NE(c, nullptr);
    int16_t count = 0;
    NTM_UI_DRAG_DATA *set = dragSet(c, {1}, &count);
    ASSERT_NE(set, nullptr);
    NTM_CURS *d = NTM_UI_CURSOR_FROM_DROP(set->entries, count);
    // The set is freed before the cursor is looked at, so the cursor must hold its own records and
    // field descriptions. The caller disposes of it.
    NTM_UI_RV_DRAG_DISPOSE(set);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->flags & NTM_CURS_F_DETACHED, 0u);
    EXPECT_EQ(d->desc.d.tableId, kRvClips);
    EXPECT_EQ(names(d), std::vector<std::string>{"b"});
    EXPECT_NE(d->desc.fields, c->desc.fields);
    NTM_CURS_DISPOSE(&d);
}
