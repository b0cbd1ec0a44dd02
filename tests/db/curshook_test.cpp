// Cursor notices: the bookkeeping before the hooks, ORed results, hooks
// that dispose their cursor, slow hooks; the insert, modify and delete
// echoes on both lists and on raw-echo cursors.
#include <gtest/gtest.h>

#include "curs_fixture.h"

namespace {

using CursHook = CursWorld;

TEST_F(CursHook, BookkeepingComesBeforeTheHooks)
{
    // These two flags make the first mount set up a sort key and an empty query, which the
    // re-mount below must leave alone.
    NTM_CURS *c = open(kClips, NTM_CURS_F_RESORT | NTM_CURS_F_EMPTY_QUERY);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->query, nullptr) << "first mount: an empty query";
    NTM_QUERY *first = c->query;
    ASSERT_EQ(c->sortKeyCount, 1);

    // A re-mount: flagged, no second key or query.
    gHeard.clear();
    EXPECT_EQ(NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_MOUNTED, 0, 0), 0);
    // The flag tells the hook that this is a repeated mount.
    EXPECT_EQ(gHeard.back().param.flag, 1);
    EXPECT_EQ(c->sortKeyCount, 1);
    EXPECT_EQ(c->query, first);

    // Pending queries: 7 adds, 9 removes the first equal id and re-sorts.
    fill(c, {3, 1, 2});
    // Id 11 is started twice and both entries are kept, so five are pending.
    for (uint32_t q : {11u, 12u, 11u, 13u, 14u}) NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_QUERY_START, q, 0);
    EXPECT_EQ(c->pendingCount, 5u);
    EXPECT_TRUE(_NTM_CURS_QUERY_PENDING(c, 13));
    gHeard.clear();
    // Only the first 11 leaves: 11, 12, 11, 13, 14 becomes 12, 11, 13, 14.
    NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_QUERY_DONE, 11, 1);
    EXPECT_EQ(std::vector<uint32_t>(c->pendingQueries, c->pendingQueries + c->pendingCount),
              (std::vector<uint32_t>{12, 11, 13, 14}));
    // The sort sends its own notice from within the bookkeeping, so SORTED is heard first and a
    // hook hearing QUERY_DONE already sees the list in order.
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_SORTED, NTM_CURS_MSG_QUERY_DONE}));
    EXPECT_EQ(gHeard.back().param.flag, 1);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{1, 2, 3}));

    fill(c, {9, 8});
    gHeard.clear();
    NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_QUERY_DONE, 77, 0);   // not pending: still sorts
    EXPECT_EQ(c->pendingCount, 4u);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(heardCodes().front(), NTM_CURS_MSG_SORTED);

    gHeard.clear();
    // An abort drops all four remaining queries at once, whatever their ids.
    NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_ABORTED, 0, 0);
    EXPECT_EQ(c->pendingCount, 0u);
    EXPECT_EQ(gHeard.back().param.flag, 1);
    EXPECT_FALSE(_NTM_CURS_QUERY_PENDING(c, 12));
}

// The hooks here answer 2, 1 and 4, separate bits, so the ORed result shows exactly which of them
// ran.
int32_t answerTwo(NTM_CURS *, int32_t, void *, uintptr_t) { return 2; }
int32_t answerOne(NTM_CURS *, int32_t, void *, uintptr_t) { return 1; }
// The dispose clears only this hook's own copy of the pointer; the test's variable keeps the old
// address. The 4 returned afterwards must still reach the result.
int32_t disposeOnList(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_LIST) NTM_CURS_DISPOSE(&c);
    return 4;
}
uint32_t gSlowTicks;
int32_t slowHook(NTM_CURS *, int32_t, void *, uintptr_t)
{
    // Moves the fixed clock on by gSlowTicks, so the hook seems to take that long without any
    // waiting.
    PLAT_TICKS_FIX(1, PLAT_TICKS() + gSlowTicks);
    return 0;
}

TEST_F(CursHook, ResultsAreOredAndAHookThatDisposesItsCursorEndsTheNotice)
{
    NTM_CURS *c = NTM_CURS_NEW(kCursBase, kClips, 0, nullptr, answerTwo, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_ADD_HOOK(c, answerOne, 0), 1);
    // 2 | 1 gives 3, so both hooks were called.
    EXPECT_EQ(NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_VIEW_ADD, 0, 0), 3);
    // A hook is identified by function and user word together. It was added with 0, so asking for
    // 5 removes nothing.
    EXPECT_EQ(NTM_CURS_REM_HOOK(c, answerOne, 5), 0) << "another user word";
    EXPECT_EQ(NTM_CURS_REM_HOOK(c, answerOne, 0), 1);
    EXPECT_EQ(NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_VIEW_ADD, 0, 0), 2);

    ASSERT_EQ(NTM_CURS_ADD_HOOK(c, disposeOnList, 0), 1);
    // Added last on purpose: it would record the LIST notice if the sending went on after the
    // cursor was gone.
    ASSERT_EQ(NTM_CURS_ADD_HOOK(c, TEST_CURS_HOOK, 0), 1);
    gHeard.clear();
    // answerTwo gives 2 and disposeOnList gives 4, hence 6; the notice stops there.
    EXPECT_EQ(NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_LIST, 0, 0), 6);
    // The nested dispose may or may not let this hook hear DISPOSED, and both are accepted.
    // Hearing LIST is not.
    EXPECT_TRUE(gHeard.empty() || heardCodes() == std::vector<int32_t>{NTM_CURS_MSG_DISPOSED})
        << "the hook after the disposing one hears no code 5";
    // c still holds the old address, and the calls below must answer 0 for a cursor that is no
    // longer open.
    EXPECT_FALSE(_NTM_CURS_EXISTS(c));
    EXPECT_EQ(NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_LIST, 0, 0), 0);
    EXPECT_EQ(_NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_LIST, 0, 0), 0);
    EXPECT_EQ(NTM_CURS_REM_HOOK(c, answerTwo, 0), 0);
}

TEST_F(CursHook, AHookDisposingItsCursorWhileItIsDisposedEndsOnce)
{
    // Static because a lambda passed as a plain function pointer cannot capture locals. It is
    // reset by hand, since a repeated run in the same process would keep the old count.
    static int sDisposed;
    sDisposed = 0;
    NTM_CURS *c = NTM_CURS_NEW(kCursBase, kClips, 0, nullptr, [](NTM_CURS *cur, int32_t code, void *, uintptr_t) {
        if (code == NTM_CURS_MSG_DISPOSED) {
            sDisposed++;
            // Disposes the cursor again from inside its own dispose. A second round of notices
            // would raise sDisposed above 1.
            NTM_CURS_DISPOSE(&cur);
        }
        return 0;
    }, 0);
    ASSERT_NE(c, nullptr);
    // The dispose sets c to null, so the address is saved for the existence check.
    NTM_CURS *keep = c;
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(sDisposed, 1);
    EXPECT_EQ(c, nullptr);
    EXPECT_FALSE(_NTM_CURS_EXISTS(keep));
}

TEST_F(CursHook, SlowHooksAreLoggedWithTheirCode)
{
    NTM_CURS *c = NTM_CURS_NEW(kCursBase, kClips, 0, nullptr, slowHook, 0);
    ASSERT_NE(c, nullptr);
    // The clock stands still from here except for what slowHook adds, which makes the measured
    // time exact.
    PLAT_TICKS_FIX(1, 1000);
    (void)TEST_FILED_MESSAGES();
    gSlowTicks = NTM_SLOW_HOOK_TICKS;   // at the limit: not logged
    NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_RECEIVED, 0, 0);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Hook took long"), std::string::npos);
    // One tick over the limit is the smallest duration that gets logged.
    gSlowTicks = NTM_SLOW_HOOK_TICKS + 1;
    NTM_CURS_SEND_MSG(c, NTM_CURS_MSG_RECEIVED, 0, 0);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Hook took long _NTM_CURS_CALL_HOOK"), std::string::npos) << log;
    // The log gives the notice as a number; 8 is the code of RECEIVED.
    EXPECT_NE(log.find(", msg = 8"), std::string::npos) << log;
}

TEST_F(CursHook, InsertEchoesAddWhatFitsAndIsNotHeld)
{
    NTM_CURS *c = open();
    fill(c, {1, 2});
    std::vector<uint8_t> echo;
    // Appends one record to the echo. Its flags word sits at byte 4, right behind the four-byte
    // id.
    auto add = [&](uint32_t id, uint32_t count, uint32_t flags = 0) {
        std::vector<uint8_t> r = record(c, id, "x", count);
        NTM_PUT<uint32_t>(r.data() + 4, flags);
        echo.insert(echo.end(), r.begin(), r.end());
    };
    add(2, 5);                            // held already
    add(3, 5);
    add(4, 99);                           // does not fit
    add(5, 5, NTM_REC_F_COLLIDED);        // collided
    add(3, 5);                            // twice in one echo
    add(6, 5);
    gHeard.clear();
    // The 6 counts records, not bytes. The call succeeds even though a cursor without a query
    // takes none of them.
    ASSERT_EQ(_NTM_CURS_ECHO_INSERT(c, echo.data(), 6), 1);
    EXPECT_TRUE(gHeard.empty()) << "no query: nothing taken";

    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    const uint32_t five = 5;
    // The query accepts only records whose count equals 5, which is what turns id 4 with its 99
    // away.
    ASSERT_EQ(NTM_QUERY_SET_KEY_VALUE(q, kCount, NTM_KEY_EQUAL, &five, nullptr), 1);
    ASSERT_EQ(NTM_QUERY_CHECK(&c->desc, q), 1);
    NTM_CURS_SET_QUERY(c, q);
    ASSERT_EQ(_NTM_CURS_ECHO_INSERT(c, echo.data(), 6), 1);
    // Id 2 was held, 4 does not match, 5 is collided, and the second 3 finds the first one already
    // in the list. Only 3 and 6 are appended, at indexes 2 and 3.
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{1, 2, 3, 6}));
    ASSERT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_ECHO_ADDED, NTM_CURS_MSG_ECHO_ADDED,
                                                  NTM_CURS_MSG_RECEIVED}));
    EXPECT_EQ(gHeard[0].param.index, 2u);
    EXPECT_EQ(gHeard[1].param.index, 3u);
    // RECEIVED carries the length of the whole list, 4, not the 2 records just added.
    EXPECT_EQ(gHeard[2].param.count, 4u);

    c->flags |= NTM_CURS_F_KEEP_COLLIDED;
    gHeard.clear();
    ASSERT_EQ(_NTM_CURS_ECHO_INSERT(c, echo.data(), 6), 1);
    // With collided records allowed, the same echo adds just id 5, because 3 and 6 are held by
    // now.
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{1, 2, 3, 6, 5}));
}

TEST_F(CursHook, ModifyEchoesReplaceHeldRecordsOnly)
{
    NTM_CURS *c = open(kClips, NTM_CURS_F_ECHO_PREVIOUS);
    // The list is deliberately not in id order, while the echo below is, so positions in the two
    // differ.
    fill(c, {4, 2, 9});
    std::vector<uint8_t> echo;
    for (uint32_t id : {2u, 3u, 4u}) {   // sorted by id
        const std::vector<uint8_t> r = record(c, id, "new", 100 + id);
        echo.insert(echo.end(), r.begin(), r.end());
    }
    gHeard.clear();
    // Skipping one record size starts the echo at id 3.
    ASSERT_EQ(_NTM_CURS_ECHO_MODIFY(c, echo.data() + c->desc.d.recordSize, 1), 1);
    EXPECT_TRUE(gHeard.empty()) << "id 3 is not held";

    static std::vector<uint32_t> previousCounts;
    previousCounts.clear();
    ASSERT_EQ(NTM_CURS_ADD_HOOK(c, [](NTM_CURS *cur, int32_t code, void *param, uintptr_t) -> int32_t {
        const auto *p = static_cast<NTM_CURS_HOOK_PARAM *>(param);
        // With NTM_CURS_F_ECHO_PREVIOUS set, item is the address of the record as it was before
        // the change. The count is read out here, during the notice.
        if (code == NTM_CURS_MSG_CHANGED && p->item) {
            const NTM_FIELD *f = NTM_CURS_GET_FIELD(cur, kCount);
            previousCounts.push_back(NTM_GET<uint32_t>(reinterpret_cast<uint8_t *>(p->item) + f->offset));
        }
        return 0;
    }, 0), 1);
    ASSERT_EQ(_NTM_CURS_ECHO_MODIFY(c, echo.data(), 3), 1);
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_CHANGED, NTM_CURS_MSG_CHANGED,
                                                  NTM_CURS_MSG_ECHO_LIST_MODIFIED}));
    // Notices follow the list, not the echo: id 4 at index 0 comes first, then id 2 at index 1.
    // The previous counts 4 and 2 are those fill() wrote.
    EXPECT_EQ(gHeard[0].param.index, 0u);
    EXPECT_EQ(gHeard[1].param.index, 1u);
    EXPECT_EQ(previousCounts, (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(c, 0, kCount, 0)), 104u);
    EXPECT_EQ(NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(c, 0, kCount, 2)), 9u);
    EXPECT_EQ(c->recordCount, 3u) << "a modify never adds";

    // With 0x20 the selection follows: code 4 each, then 22.
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 2, 0), 1);
    // Taking row 2 and then row 1 makes the selection 9, 2, so id 2 sits at index 1 there as well.
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 1, 0), 1);
    c->flags = (c->flags | NTM_CURS_F_ECHO_SELECTION) & ~NTM_CURS_F_ECHO_PREVIOUS;
    gHeard.clear();
    ASSERT_EQ(_NTM_CURS_ECHO_MODIFY(c, echo.data(), 1), 1);
    EXPECT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_CHANGED, NTM_CURS_MSG_ECHO_LIST_MODIFIED,
                                                  NTM_CURS_MSG_SEL_CHANGED, NTM_CURS_MSG_ECHO_SEL_MODIFIED}));
    // Without the previous-record flag, item stays 0.
    EXPECT_EQ(gHeard[0].param.item, 0u);
    EXPECT_EQ(gHeard[2].param.index, 1u);
}

TEST_F(CursHook, DeleteEchoesRemoveFromTheEndAndTellOnce)
{
    NTM_CURS *c = open(kClips, NTM_CURS_F_ECHO_SELECTION);
    fill(c, {5, 1, 7, 3, 9});
    // The final 1 takes the whole list into the selection, so both start out equal.
    ASSERT_EQ(NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 1), 1);
    // Id 4 is not held and must pass without a notice, leaving three removals.
    const uint32_t gone[] = {1, 3, 4, 9};   // ascending
    gHeard.clear();
    ASSERT_EQ(_NTM_CURS_ECHO_DELETE(c, gone, 4, 0), 1);
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(ids(c, 1), (std::vector<uint32_t>{5, 7}));
    const std::vector<int32_t> one = {NTM_CURS_MSG_ECHO_REMOVED, NTM_CURS_MSG_ECHO_REMOVED,
                                      NTM_CURS_MSG_ECHO_REMOVED};
    // The full sequence is expected twice, first for the list and then for the selection: the
    // removals, one notice of the new state, one closing echo notice.
    std::vector<int32_t> expected = one;
    expected.insert(expected.end(), {NTM_CURS_MSG_LIST, NTM_CURS_MSG_ECHO_LIST_DELETED});
    expected.insert(expected.end(), one.begin(), one.end());
    expected.insert(expected.end(), {NTM_CURS_MSG_SELECTION, NTM_CURS_MSG_ECHO_SEL_DELETED});
    ASSERT_EQ(heardCodes(), expected);
    // Walking the list 5, 1, 7, 3, 9 from its end meets 9, 3, then 1, so a removal does not shift
    // the rows still to be visited.
    EXPECT_EQ(gHeard[0].param.recordId, 9u);
    EXPECT_EQ(gHeard[1].param.recordId, 3u);
    EXPECT_EQ(gHeard[2].param.recordId, 1u);
    // The LIST notice comes after all removals and carries the 2 records left.
    EXPECT_EQ(gHeard[3].param.count, 2u);
    gHeard.clear();
    // Repeating the echo finds none of the ids, which still counts as success but sends nothing.
    ASSERT_EQ(_NTM_CURS_ECHO_DELETE(c, gone, 4, 0), 1);
    EXPECT_TRUE(gHeard.empty());
}

TEST_F(CursHook, RawEchoCursorsHearTheEchoesAndKeepTheirLists)
{
    NTM_CURS *c = open(kClips, NTM_CURS_F_RAW_ECHO);
    fill(c, {1, 2});
    // A cursor without a query ignores insert echoes, so one is set to keep that from being the
    // reason the list stays unchanged.
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    const std::vector<uint8_t> r = record(c, 2, "changed", 50);
    const uint32_t gone[] = {1};
    gHeard.clear();
    _NTM_CURS_ECHO_INSERT(c, r.data(), 1);
    _NTM_CURS_ECHO_MODIFY(c, r.data(), 1);
    _NTM_CURS_ECHO_DELETE(c, gone, 1, 0);
    ASSERT_EQ(heardCodes(), (std::vector<int32_t>{NTM_CURS_MSG_RAW_INSERT, NTM_CURS_MSG_RAW_MODIFY,
                                                  NTM_CURS_MSG_RAW_DELETE}));
    // The hook gets the address of the caller's own buffer, not of a copy, and the same holds for
    // the deleted ids below.
    EXPECT_EQ(gHeard[0].param.item, reinterpret_cast<uintptr_t>(r.data()));
    EXPECT_EQ(gHeard[1].param.count, 1u);
    EXPECT_EQ(gHeard[2].param.item, reinterpret_cast<uintptr_t>(gone));
    EXPECT_EQ(ids(c), (std::vector<uint32_t>{1, 2}));
    // Row 1 is id 2, still with the count 2 from fill() and not the echoed 50.
    EXPECT_EQ(NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(c, 0, kCount, 1)), 2u);
    // A cascade delete is applied as to any cursor.
    gHeard.clear();
    // The last argument marks the cascade; the same call with 0 above left id 1 in the list.
    _NTM_CURS_ECHO_DELETE(c, gone, 1, 1);
    EXPECT_EQ(ids(c), std::vector<uint32_t>{2});
    EXPECT_EQ(heardCodes().front(), NTM_CURS_MSG_ECHO_REMOVED);
}

}  // namespace
