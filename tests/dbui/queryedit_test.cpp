// The query editor on the headless screen: rows made from the query and
// written back into it, adding and removing rows, the operators' values,
// the options, Cancel and the option key.
#include "dbui/queryedit.h"

#include <cstring>

#include "controls/popup.h"
#include "core/cpt.h"
#include "core/input.h"
#include "db/compare.h"
#include "gui/elemvalue.h"
#include "ui_fixture.h"

namespace {
// The helpers are static so that the script's steps, lambdas that capture nothing, can call them
// without a fixture pointer. For the same reason the tests below keep what a step records in
// static variables and compare it after the editor has returned.
struct QueryEditor : UiWorld {
    void TearDown() override
    {
        // The key state outlives the test body. If it stayed at the option key, the next editor
        // would clear its query at once and never show the dialog its script expects.
        _Mac_Carbon_KeyModifiers(0);
        UiWorld::TearDown();
    }
    // The cast holds only while the editor itself is the dialog in front. Once the access dialog
    // or the delete question is up, dialog() is that window and its userData is something else.
    static NTM_UI_QUERY_STATE *state() { return static_cast<NTM_UI_QUERY_STATE *>(dialog()->userData); }
    static bool shown(uint16_t index) { return CP_ELEMENT_GETVIS(dialog(), index) != 0; }
    static bool enabled(uint16_t index) { return CP_ELEMENT_GETSTATE(dialog(), index) != 0; }
    // Chooses an item of a pop-up as the user would.
    static void choose(uint16_t index, uint16_t item)
    {
        // Setting the value alone would change just the pop-up's number. The value-changed
        // dispatch is what makes the editor react, by showing or hiding values or dropping the old
        // field's condition, so it must follow the assignment. A missing element ends this helper
        // but not the step that called it.
        CPELEMENT *e = element(dialog(), index);
        ASSERT_NE(e, nullptr);
        e->value = item;
        CP_ELEMENT_DISPATCH_VALCHANGED(e, 1);
    }
    static std::vector<uint8_t> bytes(const NTM_QUERY *q)
    {
        // Copies the whole block, blockSize bytes from its start, so the snapshot stays as it was
        // when the editor later writes into the same query.
        const auto *p = reinterpret_cast<const uint8_t *>(q);
        return std::vector<uint8_t>(p, p + q->blockSize);
    }
};

// A snapshot of the editor taken inside a step. field and key are pop-up item numbers, which count
// from 1, and add and remove tell whether those buttons were enabled.
struct Seen {
    size_t rows = 0;
    uint16_t field = 0, key = 0;
    bool add = false, remove = false;
};
}  // namespace

// Every typed key type goes into its entry and comes back out of it to the
// same bytes; the limit and the any radio likewise.
TEST_F(QueryEditor, RowsWriteBackEveryTypeByteForByte)
{
    NTM_CURS *c = cursor({{"HEX ", "Hex", NTM_TYPE_HEX, 0, 0},
                          {"ULNG", "Unsigned", NTM_TYPE_ULONG, 0, 0},
                          {"LONG", "Signed", NTM_TYPE_LONG, 0, 0},
                          {"USHT", "Short", NTM_TYPE_USHORT, 0, 0},
                          {"SHRT", "Signed short", NTM_TYPE_SHORT, 0, 0},
                          {"FLOT", "Float", NTM_TYPE_FLOAT, 0, 0},
                          {"NAME", "Name", NTM_TYPE_STR31, 0, 0},
                          {"DATE", "Date", NTM_TYPE_DATE, 0, 0},
                          {"TIME", "Time", NTM_TYPE_TIME, 0, 0},
                          {"DUR ", "Duration", NTM_TYPE_CPD, 0, 0},
                          {"DBL ", "Double", NTM_TYPE_DOUBLE, 0, 0}});
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    // The integers sit at the ends of their types. 0xDEADBEEF and 4294967295 lie above the signed
    // 32-bit range, so an entry that read them as signed numbers could not give them back.
    const uint32_t u1 = 0xDEADBEEF, u2 = 4294967295u;
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int and
    // the minus sign is applied only after the literal has its type.
    const int32_t l1 = -2147483647 - 1, l2 = 2147483647;
    const uint16_t s1 = 65535, s2 = 7;
    const int16_t i1 = -32768, i2 = 32767;
    // Both floats, and the doubles 3.25 and -0.5 below, are sums of powers of two. They are held
    // exactly, so going through decimal text need not cost a bit.
    const float f1 = -1234.5f, f2 = 99.25f;
    uint8_t name1[32] = {}, name2[32] = {};
    STR_C2P("Clip 7", name1);
    STR_C2P("Clip 9", name2);
    const int32_t d1 = 730000, d2 = 730100;
    const uint32_t t1 = 0x01020304, t2 = 0x17000000;
    CPD c1{}, c2{};
    CPD_MAKE_FROM_FRAMES(&c1, 1500);
    CPD_MAKE_FROM_FRAMES(&c2, 90000);
    const double x1 = 3.25, x2 = -0.5;
    // Equal needs one value, so the same address is passed for both bounds.
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("HEX "), NTM_KEY_EQUAL, &u1, &u1));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("ULNG"), NTM_KEY_BETWEEN, &u1, &u2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("LONG"), NTM_KEY_OUTSIDE, &l1, &l2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("USHT"), NTM_KEY_BETWEEN, &s2, &s1));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("SHRT"), NTM_KEY_BETWEEN, &i1, &i2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("FLOT"), NTM_KEY_BETWEEN, &f1, &f2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("NAME"), NTM_KEY_BETWEEN, name1, name2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("DATE"), NTM_KEY_BETWEEN, &d1, &d2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("TIME"), NTM_KEY_BETWEEN, &t1, &t2));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("DUR "), NTM_KEY_BETWEEN, &c1, &c2));
    // The bounds are passed high first, 3.25 and then -0.5. The comparison at the end therefore
    // also demands that the editor leave the stored order of the two alone.
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("DBL "), NTM_KEY_BETWEEN, &x1, &x2));
    q->flags |= NTM_QUERY_F_OR;
    q->limit = 250;
    ASSERT_EQ(NTM_QUERY_CHECK(&c->desc, q), 1);
    // Taken after the flag, the limit and the check, so the any radio and the limit of 250 are
    // part of what must come back.
    const std::vector<uint8_t> before = bytes(q);

    static size_t rows;
    play({[] {},
          [] {
              rows = state()->rows.size();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK);
          }});
    EXPECT_EQ(NTM_UI_QUERY_EDIT(c, q), 1);
    EXPECT_EQ(rows, 11u);
    const std::vector<uint8_t> after = bytes(q);
    // Equal sizes are asserted first because the loop indexes both vectors by the length of one.
    // Comparing byte by byte names the offset of a difference, which a comparison of whole vectors
    // would not.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i], before[i]) << "byte " << i;
}

// An empty query opens one row for the first field not hidden: begins with
// for a text, equal otherwise.
TEST_F(QueryEditor, EmptyQueryOpensOneRowForTheFirstVisibleField)
{
    struct Case {
        std::vector<UiField> fields;
        uint16_t field, key;
    };
    // Item 1 of the field pop-up is the record header, which the cursor has besides the fields
    // listed here. Count is therefore item 2 in the first case. In the second, item 2 is hidden
    // and the row starts on Name, item 3.
    const Case cases[] = {
        {{{"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}, {"NAME", "Name", NTM_TYPE_STR31, 0, 0}}, 2, NTM_KEY_EQUAL},
        {{{"HIDE", "Hidden", NTM_TYPE_ULONG, 0, NTM_FIELD_F_HIDDEN}, {"NAME", "Name", NTM_TYPE_STR31, 0, 0}},
         3, NTM_KEY_BEGINS},
    };
    for (const Case &k : cases) {
        NTM_CURS *c = cursor(k.fields);
        static Seen seen;
        // A static keeps its content from one case to the next, so it is emptied before the script
        // is set up.
        seen = {};
        play({[] {},
              [] {
                  NTM_UI_QUERY_STATE *s = state();
                  seen.rows = s->rows.size();
                  seen.field = N_PU_GETVAL(s->rows[0].fieldPopup);
                  seen.key = N_PU_GETVAL(s->rows[0].keyPopup);
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK);
              }});
        EXPECT_EQ(NTM_UI_QUERY_EDIT(c, NTM_CURS_GET_QUERY(c)), 1);
        EXPECT_EQ(seen.rows, 1u);
        EXPECT_EQ(seen.field, k.field);
        EXPECT_EQ(seen.key, k.key);
        // OK on an untouched row still writes its condition into the query. The pop-up item less
        // one is the field's index: item 3 gives desc.fields[2], which is Name, as the header has
        // index 0.
        EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(NTM_CURS_GET_QUERY(c), c->desc.fields[k.field - 1].fieldId), k.key);
        NTM_CURS_DISPOSE(&c);
    }
}

// Add stops at as many rows as fields, remove at one row; each new row
// takes the next free field, and a removed row's condition goes.
TEST_F(QueryEditor, AddAndRemoveFollowTheRowCount)
{
    // With the header the cursor has three fields, so the third row is the last that Add can make.
    NTM_CURS *c = cursor({{"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}, {"NAME", "Name", NTM_TYPE_STR31, 0, 0}});
    static std::vector<Seen> seen;
    seen.clear();
    auto look = [] {
        NTM_UI_QUERY_STATE *s = state();
        seen.push_back({s->rows.size(), N_PU_GETVAL(s->rows.back().fieldPopup), 0, enabled(NTM_UI_QE_ADD),
                        enabled(NTM_UI_QE_REMOVE)});
    };
    // The steps capture nothing and so cannot call the local lambda. A static std::function
    // holding a copy of it is within their reach.
    static std::function<void()> lookFn;
    lookFn = look;
    play({[] {},
          [] {
              lookFn();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_ADD);
              lookFn();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_ADD);
              lookFn();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_ADD);   // refused
              lookFn();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_REMOVE);
              lookFn();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK);
          }});
    EXPECT_EQ(NTM_UI_QUERY_EDIT(c, NTM_CURS_GET_QUERY(c)), 1);
    ASSERT_EQ(seen.size(), 5u);
    // The columns are Add enabled and Remove enabled. One row gives {true, false}, two give both,
    // three give {false, true}. The fourth entry repeats the third because the click on the
    // disabled Add must change nothing.
    const bool want[5][2] = {{true, false}, {true, true}, {false, true}, {false, true}, {true, true}};
    const size_t wantRows[5] = {1, 2, 3, 3, 2};
    const uint16_t wantField[5] = {2, 3, 1, 1, 3};   // the header last: it is hidden
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(seen[i].rows, wantRows[i]) << i;
        EXPECT_EQ(seen[i].field, wantField[i]) << i;
        EXPECT_EQ(seen[i].add, want[i][0]) << i;
        EXPECT_EQ(seen[i].remove, want[i][1]) << i;
    }
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("CNT ")), NTM_KEY_EQUAL);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("NAME")), NTM_KEY_BEGINS);
    // The header had the third row until Remove took it away. Its missing condition shows that a
    // removed row leaves nothing behind in the query that OK writes.
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, NTM_HEADER_ID), NTM_KEY_NONE);
}

// Between and outside show the second value, empty and filled hide both;
// the field pop-up offers no field another row has, and changing a row's
// field drops the old field's condition.
TEST_F(QueryEditor, OperatorsShowTheirValuesAndFieldsStayUnique)
{
    NTM_CURS *c = cursor({{"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}, {"NAME", "Name", NTM_TYPE_STR31, 0, 0},
                          {"RATE", "Rate", NTM_TYPE_USHORT, 0, 0}});
    static std::vector<std::pair<bool, bool>> values;
    static std::vector<int32_t> offered;
    values.clear();
    offered.clear();
    play({[] {},
          [] {
              // A row takes four elements in turn: the operator pop-up at k, the field pop-up at k
              // + 1 and the two values at k + 2 and k + 3. The next row starts at k + 4. k is
              // constexpr so that the inner lambda can use it without a capture.
              constexpr uint16_t k = NTM_UI_QE_FIRST_ROW;
              auto both = [] { values.emplace_back(shown(k + 2), shown(k + 3)); };
              both();
              choose(k, NTM_KEY_BETWEEN);
              both();
              choose(k, NTM_KEY_EMPTY);
              both();
              choose(k, NTM_KEY_LESS);
              both();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_ADD);   // Name
              NTM_UI_QUERY_STATE *s = state();
              // The step runs the pop-up's set-up itself and then reads which items are enabled.
              // The answer is {1, 0, 1, 1}: Count, item 2, belongs to the first row, while Name,
              // item 3, stays on offer because it is this row's own field.
              _NTM_UI_QUERY_EDIT_SETUP_POPUP(s, &s->rows[1]);
              for (int32_t i = 1; i <= 4; i++)
                  offered.push_back(CP_MENU_GET_ITEM_ENABLE(N_PU_GET_MENU(s->rows[1].fieldPopup), i));
              // k + 1 + 4 is the field pop-up of the second row, and item 4 is Rate. The row had
              // Name until now, so Name's condition must be gone afterwards and Rate must have the
              // default for a number, equal.
              choose(k + 1 + 4, 4);   // the second row: Rate
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK);
          }});
    EXPECT_EQ(NTM_UI_QUERY_EDIT(c, NTM_CURS_GET_QUERY(c)), 1);
    EXPECT_EQ(values, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, false}, {true, false}}));
    EXPECT_EQ(offered, (std::vector<int32_t>{1, 0, 1, 1}));
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("CNT ")), NTM_KEY_LESS);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("NAME")), NTM_KEY_NONE);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("RATE")), NTM_KEY_EQUAL);
}

// Deleting the records found needs a yes; the two boxes exclude each
// other; a detached cursor searches only its list.
TEST_F(QueryEditor, DeleteNeedsConfirmationAndDetachedSearchesTheList)
{
    NTM_CURS *c = cursor({{"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}});
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    // Refine is on beforehand, so that a click on the delete box has something to switch off.
    q->flags |= NTM_QUERY_F_REFINE;
    struct Case {
        uint16_t answer;   // 1 yes, 3 no
        uint32_t flags;
    };
    for (const Case &k : {Case{3, 0}, Case{1, NTM_QUERY_F_DELETE}}) {
        static uint16_t answer;
        static int refineAfter;
        answer = k.answer;
        play({[] {},
              [] {
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_DELETE);
                  refineAfter = CP_ELEMENT_GETVAL(dialog(), NTM_UI_QE_REFINE);
                  // The question comes up while NTM_UI_QUERY_EDIT is still running, so it needs a
                  // step of its own. That step finds the question, not the editor, as dialog().
                  CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK);   // asks; the next step answers
              },
              [] { CP_WIND_HIT_ELEMENT(dialog(), answer); }});
        EXPECT_NE(NTM_UI_QUERY_EDIT(c, q), 0);
        EXPECT_EQ(refineAfter, 0);
        // A no does not cancel the editor, which still returns nonzero. It leaves out the delete
        // flag, and refine stays off because the delete box had cleared it: the result is 0.
        EXPECT_EQ(q->flags & (NTM_QUERY_F_DELETE | NTM_QUERY_F_REFINE), k.flags);
        // Both cases share one query, so the next one must again start with refine on and delete
        // off.
        q->flags = (q->flags & ~NTM_QUERY_F_DELETE) | NTM_QUERY_F_REFINE;
    }

    NTM_CURS *d = cursor({{"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}}, NTM_CURS_F_DETACHED);
    static int refine, refineOn, deleteOn;
    play({[] {},
          [] {
              refine = CP_ELEMENT_GETVAL(dialog(), NTM_UI_QE_REFINE);
              refineOn = enabled(NTM_UI_QE_REFINE);
              deleteOn = enabled(NTM_UI_QE_DELETE);
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK);
          }});
    // The test never sets refine on this query. The box opens checked and disabled, and OK writes
    // the flag for it.
    EXPECT_NE(NTM_UI_QUERY_EDIT(d, NTM_CURS_GET_QUERY(d)), 0);
    EXPECT_EQ(refine, 1);
    EXPECT_EQ(refineOn, 0);
    EXPECT_EQ(deleteOn, 0);
    EXPECT_TRUE(NTM_CURS_GET_QUERY(d)->flags & NTM_QUERY_F_REFINE);
}

// Cancel leaves the caller's block as it was, whatever was changed; with
// the option key held the query is cleared at once, without a dialog.
TEST_F(QueryEditor, CancelKeepsTheBlockAndTheOptionKeyClears)
{
    NTM_CURS *c = cursor({{"CNT ", "Count", NTM_TYPE_ULONG, 0, 0}, {"BOOL", "Flag", NTM_TYPE_BOOL, 0, 0}});
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    const uint32_t n = 5;
    const uint8_t off = 0;
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("CNT "), NTM_KEY_EQUAL, &n, &n));
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("BOOL"), NTM_KEY_NOT_EQUAL, &off, &off));
    ASSERT_EQ(NTM_QUERY_CHECK(&c->desc, q), 1);
    const std::vector<uint8_t> before = bytes(q);
    static std::string flagShown;
    play({[] {},
          [] {
              const uint16_t k = NTM_UI_QE_FIRST_ROW;
              setText(dialog(), k + 2, "77");
              choose(k, NTM_KEY_GREATER);
              // The flag is not typed: a click toggles it and makes it "equal".
              CP_ELEMENT_SETVIS(dialog(), k + 4 + 2, 1);
              // k + 4 + 2 is the first value of the second row, the flag. It is stored as 0, so
              // one toggle makes the entry read "Yes".
              _NTM_UI_QUERY_EDIT_ENTER_FIELD(state(), k + 4 + 2);
              flagShown = text(dialog(), k + 4 + 2);
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_ANY);
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_REMOVE);
              CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_CANCEL);
          }});
    EXPECT_EQ(NTM_UI_QUERY_EDIT(c, q), 0);
    EXPECT_EQ(flagShown, "Yes");
    // The value, the operator, the flag, the any radio and the row count were all changed before
    // Cancel. Equal bytes mean that none of it reaches the caller's block before OK.
    EXPECT_EQ(bytes(q), before);

    static bool opened;
    opened = false;
    play({[] { opened = dialog() != nullptr; }});
    // The key is held just for this call. The call returns 1, as OK does, so a caller goes on to
    // use the query, which now has the all flag and no condition on Count.
    _Mac_Carbon_KeyModifiers(CP_MOD_OPTION);
    EXPECT_EQ(NTM_UI_QUERY_EDIT(c, q), 1);
    _Mac_Carbon_KeyModifiers(0);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(q->flags & NTM_QUERY_F_ALL);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("CNT ")), NTM_KEY_NONE);
}

// A value that is not typed is edited by its own dialog, here the access
// rights, and then searched for as equal; a set-up cursor's editor is
// titled and offers no options.
TEST_F(QueryEditor, AccessValueEditedByItsDialogInATitledEditor)
{
    NTM_CURS *c = cursor({{"ACCS", "Rights", NTM_TYPE_ACCESS, 0, 0}}, NTM_UI_QE_CURS_TITLED);
    NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
    const uint32_t browse = NTM_ACCESS_BROWSE;
    ASSERT_TRUE(NTM_QUERY_SET_KEY_VALUE(q, fourcc("ACCS"), NTM_KEY_NOT_EQUAL, &browse, &browse));
    static std::string title;
    static bool options;
    play({[] {},
          [] {
              uint8_t t[100] = {};
              STR_COPY(t, dialog()->view->title);
              title = pstr(t);
              options = shown(NTM_UI_QE_REFINE) || shown(NTM_UI_QE_DELETE) || shown(NTM_UI_QE_LIMIT);
              // This opens the access dialog over the editor. The next step answers that one, and
              // the last step has the editor in front again.
              _NTM_UI_QUERY_EDIT_ENTER_FIELD(state(), NTM_UI_QE_FIRST_ROW + 2);   // the access dialog
          },
          [] {
              CP_WIND_HIT_ELEMENT(dialog(), 5);   // modify on
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          },
          [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_UI_QE_OK); }});
    EXPECT_EQ(NTM_UI_QUERY_EDIT(c, q), 1);
    EXPECT_EQ(title, "Query of Items");
    EXPECT_FALSE(options);
    uint32_t v1 = 0, v2 = 0;
    ASSERT_TRUE(NTM_QUERY_GET_KEY_VALUE(q, fourcc("ACCS"), &v1, &v2));
    // Modify was added to the browse right that the query already held, so the dialog must have
    // opened with the stored mask and not with an empty one.
    EXPECT_EQ(v1, NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY);
    EXPECT_EQ(NTM_QUERY_GET_KEY_TYPE(q, fourcc("ACCS")), NTM_KEY_EQUAL);
}
