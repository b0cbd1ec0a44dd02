// The export dialog and the import mapping dialog on a real base.
#include "controls/controls.h"
#include "controls/gui_world.h"
#include "controls/rowview.h"
#include "db/exchange_fixture.h"
#include "dbui/exchdlg.h"
#include "gui/elemvalue.h"
#include "platform/headless.h"

// The exchanges of a real base with the windows up.
struct ExchangeDialogs : WithWindows<Exchange> {};

// A native file that does not fit its table is refused with an alert.
TEST_F(ExchangeDialogs, RefusedNativeFileShowsAnAlert)
{
    // The windows' notices, as a program with a display has them (the
    // engine's fixture runs without them).
    CP_CONTROLS_NOTICES_REGISTER();
    addItem(0x31, 1, 2, "one", "x");
    ASSERT_EQ(exportItems("n.ntme", NTM_EXCHANGE_FORMAT_NATIVE), 1);
    static bool alerted;
    alerted = false;
    play({[] {},
          [] {
              alerted = dialog() != nullptr;
              if (alerted) CP_WIND_HIT_ELEMENT(dialog(), 1);
          }});
    const CP_FSSPEC n = spec("n.ntme");
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kOther, nullptr, &n, 0, 0), 0);
    EXPECT_TRUE(alerted);
    EXPECT_EQ(all(kOther)->recordCount, 0u);
}

// The export dialog: OK needs a format; the format enables the list and
// the line-end boxes; a click in the mark column drops a field, a field
// dragged onto another trades places with it in the export.
TEST_F(ExchangeDialogs, ExportDialogTakesFormatOptionsAndChoice)
{
    NTM_CURS *c = all(kItems);
    NTM_FIELD *fields = NTM_EXCHANGE_EXPORT_FIELDS(c);
    ASSERT_NE(fields, nullptr);
    static std::vector<int32_t> seen;
    seen.clear();
    auto clickMark = [](uint32_t row) {
        CPWIND *w = dialog();
        N_RV *rv = N_RV_OF(element(w, NTM_EXCHANGE_EXP_LIST));
        ASSERT_NE(rv, nullptr);
        const CP_POINT p{int16_t(rv->rowsRect.top + int32_t(row) * rv->rowHeight + 4), int16_t(rv->rowsRect.left + 5)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
        PLAT_HL_TICKS(40);
        PLAT_HL_CLICK(g.v, g.h, 1, 0);
    };
    play({[] {},
          [] {
              CPWIND *w = dialog();
              seen.push_back(CP_ELEMENT_GETSTATE(w, NTM_EXCHANGE_EXP_CR));
              CP_WIND_HIT_ELEMENT(w, NTM_EXCHANGE_EXP_OK);   // no format yet: stays
              CP_ELEMENT_SETVAL(w, NTM_EXCHANGE_EXP_FORMAT, NTM_EXCHANGE_FORMAT_NATIVE);
              CP_WIND_HIT_ELEMENT(w, NTM_EXCHANGE_EXP_FORMAT);
              seen.push_back(CP_ELEMENT_GETSTATE(w, NTM_EXCHANGE_EXP_LIST));
              CP_ELEMENT_SETVAL(w, NTM_EXCHANGE_EXP_FORMAT, NTM_EXCHANGE_FORMAT_TEXT);
              CP_WIND_HIT_ELEMENT(w, NTM_EXCHANGE_EXP_FORMAT);
              seen.push_back(CP_ELEMENT_GETSTATE(w, NTM_EXCHANGE_EXP_LIST));
              seen.push_back(CP_ELEMENT_GETSTATE(w, NTM_EXCHANGE_EXP_CR));
          },
          [clickMark] { clickMark(1); },
          [] {},
          [] {   // field T dragged by its name onto B
              CPWIND *w = dialog();
              N_RV *rv = N_RV_OF(element(w, NTM_EXCHANGE_EXP_LIST));
              ASSERT_NE(rv, nullptr);
              auto at = [&](uint32_t row) {
                  const CP_POINT p{int16_t(rv->rowsRect.top + int32_t(row) * rv->rowHeight + 4),
                                   int16_t(rv->rowsRect.left + 60)};
                  CP_POINT g{};
                  CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
                  return g;
              };
              const CP_POINT from = at(3), to = at(2);
              PLAT_HL_TICKS(40);
              PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, from.v, from.h, 1, 0);
              PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(from.v - 3), from.h, 1, 0);
              PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, to.h, 1, 0);
              PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, to.v, to.h, 1, 0);
          },
          [] {},
          [] {
              CPWIND *w = dialog();
              CP_ELEMENT_SETVAL(w, NTM_EXCHANGE_EXP_CR, 0);
              CP_ELEMENT_SETVAL(w, NTM_EXCHANGE_EXP_LF, 1);
              CP_WIND_HIT_ELEMENT(w, NTM_EXCHANGE_EXP_OK);
          }});
    int32_t format = 0;
    uint8_t cr = 1, lf = 0;
    ASSERT_EQ(NTM_EXCHANGE_EXPORT_DLG(c, &format, fields, &cr, &lf), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(format, NTM_EXCHANGE_FORMAT_TEXT);
    EXPECT_EQ(cr, 0);
    EXPECT_EQ(lf, 1);
    EXPECT_FALSE(fields[1].flags & NTM_FIELD_F_EXPORT) << "field A dropped";
    EXPECT_TRUE(fields[2].flags & NTM_FIELD_F_EXPORT);
    // T now goes out before B, and the line has the fields in that order.
    EXPECT_EQ(fields[2].fieldId, kFT);
    EXPECT_EQ(fields[3].fieldId, kFB);
    addItem(0x41, 1, 2, "three", "four");
    NTM_CURS *one = all(kItems);
    const CP_FSSPEC out = spec("order.txt");
    ASSERT_EQ(_NTM_EXCHANGE_EXPORT_START(one, 0, &out, format, fields, one->desc.d.fieldCount, cr, lf, 1), 1);
    fields = nullptr;   // the export took it
    EXPECT_EQ(bytesOf(path("order.txt")), "T\tB\tU\t\nthree\t2\tfour\t\n");

    fields = NTM_EXCHANGE_EXPORT_FIELDS(c);
    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_EXP_CANCEL); }});
    EXPECT_EQ(NTM_EXCHANGE_EXPORT_DLG(c, &format, fields, &cr, &lf), 0);
    MEM_DISPOSE_PTR(&fields);
}

// The mapping dialog pages through the lines of the file (a beep before
// the first) and OK imports with the map; Cancel imports nothing.
TEST_F(ExchangeDialogs, MappingDialogShowsLinesAndImports)
{
    writeFile("in.txt", "0\t1\t2\r0\t3\t4\r");
    const CP_FSSPEC in = spec("in.txt");
    static NTM_EXCHANGE_IMPORT_STATE st{};
    st = {};
    st.format = NTM_EXCHANGE_FORMAT_TEXT;
    NTM_CURS *c = all(kItems);
    ASSERT_EQ(_NTM_EXCHANGE_IMPORT_PEEK_RECORD_SETUP(c, &in, &st), 1);
    static std::vector<std::string> seen;
    seen.clear();
    auto look = [] { seen.push_back(pstr(st.columns[1].sample) + "@" + std::to_string(st.line)); };
    play({[] {},
          [look] {
              look();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_IMP_PREVIOUS);   // beep: the first line
              look();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_IMP_NEXT);
              look();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_IMP_NEXT);       // beep: no third line
              look();
              CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_IMP_CANCEL);
          }});
    EXPECT_EQ(NTM_EXCHANGE_IMPORT_DLG(c, &in, &st), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"1@0", "1@0", "3@1", "3@1"}));
    MEM_DISPOSE_PTR(&st.columns);

    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_IMP_CANCEL); }});
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &in, NTM_EXCHANGE_FORMAT_TEXT, 0), 0);
    EXPECT_EQ(all(kItems)->recordCount, 0u);

    play({[] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), NTM_EXCHANGE_IMP_OK); }});
    EXPECT_EQ(NTM_EXCHANGE_IMPORT(base->baseId, kItems, nullptr, &in, NTM_EXCHANGE_FORMAT_TEXT, 0), 1);
    EXPECT_EQ(rows(all(kItems)), (std::vector<std::string>{"1|2|-|-|", "3|4|-|-|"}));
}
