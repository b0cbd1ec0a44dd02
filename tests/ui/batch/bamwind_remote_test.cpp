// The batch tables and the progress window on a real server (keld --mask
// 0x75), this process a station logged on as the Administrator: the
// display and edit hooks its logon installs, seen in record-list windows
// on the server's IMPA, STEP and BATR rows (command, object and event
// names), in the record edit dialog (the command pop-up's choice written
// to the server) and in the object dialog of a trigger (its kind, OK and
// Cancel); a guest's write refused by the server; and the progress window
// of a script the station started, shown at once for its error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bamprog.h"
#include "batch/batch.h"
#include "content/content.h"
#include "content/content_server.h"
#include "app/acmrec.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "dbui/queryedit.h"
#include "dbui/recedit.h"
#include "dbui/recselect.h"
#include "dbui/recwind.h"
#include "gui/dialog.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/support.h"
#include "ui/batch/bamwind.h"
#include "ui/batch/uibatch.h"

namespace bamwind_remote_test {

constexpr uint32_t kDest = KELD_UTIL_THING_DEST, kClip = CP_FOURCC("clip");
constexpr uint32_t kUnbuilt = 7;   // a command without its handler here: it fails

std::vector<uint8_t> u16(uint16_t v) { return {reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 2}; }

struct BamRemote : ContentServer {
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x75"));
        KELD_CONTENT_REGISTER();
        KELDBAM_REGISTER();
        KELD_UI_BATCH_REGISTER();
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        settle(0.3);
    }
    // One step a pass on the dialog on top (a step answering false runs
    // again); past the deadline the dialog is cancelled.
    static inline std::vector<std::function<bool(CPWIND *)>> sSteps;
    static inline size_t sStep;
    static inline std::chrono::steady_clock::time_point sDeadline;
    uint32_t hook = 0;
    static void drive(uint32_t)
    {
        KELDACM_APPL_IDLE();
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d) return;
        if (std::chrono::steady_clock::now() > sDeadline) {
            sStep = sSteps.size();
            CP_WIND_HIT_ELEMENT(d, 2);   // Cancel, in either dialog
            return;
        }
        if (sInner && sInner(d)) return;
        if (sStep < sSteps.size() && sSteps[sStep](d)) sStep++;
    }
    // Answers the dialogs a step opens inside its own (true: handled).
    static inline std::function<bool(CPWIND *)> sInner;
    void script(std::vector<std::function<bool(CPWIND *)>> steps)
    {
        sSteps = std::move(steps);
        sStep = 0;
        sDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (!hook) hook = CP_CORE_HOOK_REGISTER(drive, 0, 1 | 2 | 0x10, nullptr);
    }
    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        sSteps.clear();
        sInner = nullptr;
        KELD_BAM_SCRIPT_PROGS_CLEAR();
        gKELD_APPL_BATCH = {};
        ContentServer::TearDown();
    }
    static uint32_t row(CLS_CLIENT *c, uint32_t table, std::initializer_list<RowField> fields, uint32_t id = 0)
    {
        return putRow(c, KELD_BAM_BASE_ID, table, fields, id);
    }
    static uint32_t step(uint32_t script, uint32_t type, uint16_t order)
    {
        return row(gKELDACM_CLIENT, KELDBAM_TABLE_STEP,
                   {{KELDBAM_F_NAME, script}, {KELDBAM_F_DESC, type}, {KELDBAM_F_TO, 0, nullptr, u16(order)},
                    {KELDBAM_F_DATA, 0, nullptr, std::vector<uint8_t>(KELDBAM_COMMAND_SETUP_SIZE, 0)}});
    }
    // The text a record-list window on the server's table shows in a
    // field of its row `id`.
    std::string listed(uint32_t table, uint32_t id, uint32_t field)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, table, NTM_CURS_F_RAW, gKELDACM_CLIENT, nullptr, 0);
        CPWIND *w = c ? NTM_UI_WIND_ATTACH(c, TEST_PSTR("Listed"), NTM_ACCESS_FULL, 0, 1) : nullptr;
        EXPECT_NE(w, nullptr);
        if (!w) {
            if (c) NTM_CURS_DISPOSE(&c);
            return "?";
        }
        EXPECT_TRUE(pump([&] { return NTM_CURS_RECORD_FIND_BY_ID(c, 0, id) >= 0; }, 10));
        uint8_t cell[256] = {};
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
        if (i >= 0) NTM_CURS_DATA_TO_STRING(c, 0, field, uint32_t(i), cell);
        CP_WIND_KILL(w);
        return STR_TEXT(cell);
    }
    // The command type of a STEP row as the server holds it.
    static uint32_t typeOf(uint32_t id)
    {
        uint32_t v = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DESC, 0, &v, sizeof v);
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }
};

// The hooks the logon installed show the command's name in STEP's
// "Command" and the object's in "Command Object" of a record-list window;
// the command pop-up writes the chosen type, which the server keeps; a
// guest's change of the same row is refused there.
TEST_F(BamRemote, TheStepRowsShowAndTakeCommandsAndRefuseAGuest)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t script = row(gKELDACM_CLIENT, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Nightly"}});
    const uint32_t id = step(script, KELDBAM_CMD_DELAY, 1);
    ASSERT_NE(id, 0u);
    KELDBAM_OBJECT_SPEC object{kClip, 0, {}};
    STR_C2P("Any clip", object.name);
    std::vector<uint8_t> o(sizeof object);
    memcpy(o.data(), &object, sizeof object);
    row(gKELDACM_CLIENT, KELDBAM_TABLE_STEP, {{KELDBAM_F_FROM, 0, nullptr, o}}, id);

    // The record-list window on the server's STEP rows: its cells read the
    // command's name and the object's kind and name.
    NTM_CURS *rows = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, NTM_CURS_F_RAW, gKELDACM_CLIENT, nullptr, 0);
    ASSERT_NE(rows, nullptr);
    CPWIND *window = NTM_UI_WIND_ATTACH(rows, TEST_PSTR("Script Commands"), NTM_ACCESS_FULL, 0, 1);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(rows, 0) == 1; }, 10));
    uint8_t cell[256] = {}, kindName[256] = {};
    NTM_CURS_DATA_TO_STRING(rows, 0, KELDBAM_F_DESC, 0, cell);
    EXPECT_EQ(STR_TEXT(cell), "Delay");
    NTM_CURS_DATA_TO_STRING(rows, 0, KELDBAM_F_FROM, 0, cell);
    KELDBAM_OBJTYPE_TO_STRING(&object, kindName);
    EXPECT_EQ(STR_TEXT(cell), STR_TEXT(kindName));
    EXPECT_NE(STR_TEXT(cell).find("Any clip"), std::string::npos) << STR_TEXT(cell);
    CP_WIND_KILL(window);
    EXPECT_EQ(listed(KELDBAM_TABLE_IMPA, script, KELDBAM_F_NAME), "Nightly");

    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
    ASSERT_TRUE(c && NTM_CURS_RECORD_COUNT(c, 0) == 1);
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, KELDBAM_F_DESC);
    ASSERT_NE(f, nullptr);
    uint32_t type = KELDBAM_CMD_DELAY;
    uint8_t shown[256] = {}, name[256] = {};
    ASSERT_TRUE(_NTM_CALL_FIELD_TO_STRING(c, f, &type, shown));
    KELDBAM_GET_CMD_NAME(KELDBAM_CMD_DELAY, name);
    EXPECT_EQ(STR_TEXT(shown), STR_TEXT(name));
    EXPECT_EQ(STR_TEXT(name), "Delay");

    // The pop-up at the row, its "Delay" marked: the next item chosen by keys.
    const uint32_t next = KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(KELDBAM_CMD_DELAY) + 1);
    ASSERT_NE(next, 0u);
    const CP_WIND_HOOK plain = [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *) { return CP_WIND_STD_EVENT(w, msg, a, index, e, b); };
    CPWIND *list = CP_WIND_NEW_EXT(0, CP_VIEW_K_DIALOG, plain, nullptr, 0, nullptr, 0);
    ASSERT_NE(list, nullptr);
    CP_WIND_SHOW(list);
    NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
    PLAT_HL_KEY(31, 0, 0);   // down
    PLAT_HL_KEY(13, 0, 0);
    ASSERT_TRUE(_NTM_CALL_FIELD_EDIT(c, f, 0));
    NTM_CURS_FIELD_GET(c, 1, KELDBAM_F_DESC, 0, &type, sizeof type);
    EXPECT_EQ(type, next);
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    CP_WIND_KILL(list);
    ASSERT_TRUE(pump([&] { return typeOf(id) == next; }, 10)) << typeOf(id);

    // A station logged on as the guest reads the row; the server refuses
    // its change.
    CLS_CLIENT *guest = station(nullptr, "");
    ASSERT_NE(guest, nullptr);
    KELDACM_CLIENT_INFO info{};
    info.userId = KELDACM_USER_GUEST;
    KELDACM_CLIENT_INFO_SWIXEL(&info);
    uint8_t timedOut = 0;
    uint32_t answerType = 0;
    void *answer = CLS_CLIENT_SYNC_RETRIEVE(guest, KELDACM_MSG_CLIENT_REGISTER, &info, sizeof info,
                                            KELDACM_MSG_CLIENT_ANSWER, KELDACM_MSG_CLIENT_ANSWER, &timedOut, &answerType);
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(CORE_GET_BE32(static_cast<uint8_t *>(answer)), 0u) << "the guest's client";
    MEM_DISPOSE_PTR(&answer);
    NTM_CURS *g = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, guest,
                               nullptr, 0);
    ASSERT_NE(g, nullptr);
    uint32_t want = id;
    EXPECT_TRUE(NTM_CURS_FETCH_BY_ID(g, &want, 1, 1, 0) && NTM_CURS_RECORD_COUNT(g, 0) == 1);
    if (NTM_CURS_RECORD_COUNT(g, 0) == 1) {
        NTM_CURS_RECORD_TO_SELECTION(g, g, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(g, 1, KELDBAM_F_DESC, 0, KELDBAM_CMD_HTTP_POST);
        EXPECT_NE(NTM_CURS_SELECTION_MODIFY(g, 1), 1);
    }
    NTM_CURS_DISPOSE(&g);
    settle(0.5);
    EXPECT_EQ(typeOf(id), next) << "the guest's change did not land";
}

// A script this station starts on the server fails its first command: its
// progress window shows at once with the error row.
TEST_F(BamRemote, AStationsScriptShowsItsProgressWindowForAnError)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t script = row(gKELDACM_CLIENT, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Failing"}});
    step(script, kUnbuilt, 1);
    KELDBAM_OBJECT_SPEC spec{kDest, 900, {}};
    STR_C2P("Playout", spec.name);
    std::vector<uint8_t> s(sizeof spec);
    memcpy(s.data(), &spec, sizeof spec);
    row(gKELDACM_CLIENT, KELDBAM_TABLE_BATR,
        {{KELDBAM_F_FLAG, 0, nullptr, s}, {KELDBAM_F_DATA, 0, nullptr, u16(KELDBAM_EVENT_DROP)},
         {KELDBAM_F_IMPA, script}, {KELDBAM_F_DESC, 0, nullptr, u16(0)}});
    settle(0.3);
    const uint32_t clips[] = {501};
    ASSERT_EQ(_KELDBAM_TRIGGER_SEND_TO(clips, 1, kClip, 900, kDest, nullptr, 0, 0, nullptr), 1);
    KELDBAM_SCRIPT_PROG *p = nullptr;
    auto shown = [&] {
        p = gKELDBAM_SCRIPT_PROGS.empty() ? nullptr : gKELDBAM_SCRIPT_PROGS.front();
        CPWIND *w = p ? KELD_UI_BAM_PROG_WINDOW(p) : nullptr;
        return w && w->view && CP_VIEW_IS_VISIBLE(w->view);
    };
    ASSERT_TRUE(pump(shown, 30)) << "no progress window";
    EXPECT_EQ(KELD_UI_BAM_PROG_WINDOW(p)->classID, KELDBAM_PROG_CLASS);
    uint8_t name[256] = {};
    KELDBAM_GET_CMD_NAME(kUnbuilt, name);
    const std::string failure = STR_TEXT(name) + " - Failed to initialize Command";
    ASSERT_TRUE(pump([&] {
        for (const auto &r : p->rows)
            if (STR_TEXT(r.text) == failure && r.level == KELDBAM_LEVEL_ERROR) return true;
        return false;
    }, 20));
}


// The object dialog on a trigger row of the server: its kind pop-up
// changes the kind and OK stores it, the name kept, and the server keeps
// the row; Cancel changes nothing.
TEST_F(BamRemote, TheObjectDialogSetsATriggersObjectKind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    KELDBAM_OBJECT_SPEC spec{kClip, 0, {}};
    STR_C2P("Any clip", spec.name);
    std::vector<uint8_t> s(sizeof spec);
    memcpy(s.data(), &spec, sizeof spec);
    const uint32_t id = row(gKELDACM_CLIENT, KELDBAM_TABLE_BATR,
                            {{KELDBAM_F_FLAG, 0, nullptr, s}, {KELDBAM_F_DATA, 0, nullptr, u16(KELDBAM_EVENT_DROP)}});
    ASSERT_NE(id, 0u);
    // The trigger's list shows the object and the event by their names.
    uint8_t objectText[256] = {}, eventText[256] = {};
    KELDBAM_OBJTYPE_TO_STRING(&spec, objectText);
    KELDBAM_TRIGGER_EVENT_TO_STRING(KELDBAM_EVENT_DROP, eventText);
    EXPECT_EQ(listed(KELDBAM_TABLE_BATR, id, KELDBAM_F_FLAG), STR_TEXT(objectText));
    EXPECT_EQ(listed(KELDBAM_TABLE_BATR, id, KELDBAM_F_DATA), STR_TEXT(eventText));
    EXPECT_EQ(STR_TEXT(eventText), "Drop");
    const uint32_t marked = KELDBAM_KIND_TO_MENU_ITEM(kClip);
    const uint32_t next = KELDBAM_KIND_MENU_ITEM_TO_KIND(marked + 1);
    ASSERT_NE(next, 0u);
    ASSERT_NE(next, kClip);
    const auto stored = [&] {
        KELDBAM_OBJECT_SPEC back{};
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FLAG, 0, &back, sizeof back);
        if (c) NTM_CURS_DISPOSE(&c);
        return back;
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        ASSERT_TRUE(c && NTM_CURS_RECORD_COUNT(c, 0) == 1);
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, KELDBAM_F_FLAG);
        ASSERT_NE(f, nullptr);
        script({[](CPWIND *d) {
                    if (d->ditlID != KELDBAM_OBJECT_DLOG) return false;
                    PLAT_HL_KEY(31, 0, 0);   // the kind pop-up: one down, Return
                    PLAT_HL_KEY(13, 0, 0);
                    CP_WIND_HIT_ELEMENT(d, KELDBAM_OBJ_E_KIND);
                    return true;
                },
                [ok](CPWIND *d) {
                    CP_WIND_HIT_ELEMENT(d, ok ? KELDBAM_OBJ_E_OK : KELDBAM_OBJ_E_CANCEL);
                    return true;
                }});
        EXPECT_EQ(_NTM_CALL_FIELD_EDIT(c, f, 0), 1);   // the hook took the edit either way
        EXPECT_EQ(sStep, sSteps.size());
        KELDBAM_OBJECT_SPEC edited{};
        NTM_CURS_FIELD_GET(c, 1, KELDBAM_F_FLAG, 0, &edited, sizeof edited);
        EXPECT_EQ(edited.kind, ok ? next : kClip);
        EXPECT_EQ(STR_TEXT(edited.name), "Any clip");
        if (ok) EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    ASSERT_TRUE(pump([&] { return stored().kind == next; }, 10)) << stored().kind;
    EXPECT_EQ(STR_TEXT(stored().name), "Any clip");
}


// The record edit dialog on a STEP row of the server: a click in
// "Command" pops the command menu, the choice goes into the row and OK
// writes it to the server.
TEST_F(BamRemote, TheRecordEditDialogWritesTheChosenCommand)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t edited = row(gKELDACM_CLIENT, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Edited"}});
    const uint32_t id = step(edited, KELDBAM_CMD_DELAY, 1);
    const uint32_t next = KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(KELDBAM_CMD_DELAY) + 1);
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
    ASSERT_TRUE(c && NTM_CURS_RECORD_COUNT(c, 0) == 1);
    static int32_t commandRow;
    commandRow = _NTM_UI_RECORD_EDIT_FLD_TO_RV(c, uint32_t(NTM_DESC_FIELD_INDEX(&c->desc, KELDBAM_F_DESC)));
    ASSERT_GE(commandRow, 0);
    const auto editing = [](CPWIND *d) {
        return d->hook == _NTM_UI_RECORD_EDIT_HOOK ? static_cast<NTM_UI_RECORD_EDIT_DATA *>(d->userData) : nullptr;
    };
    script({[=](CPWIND *d) { return editing(d) != nullptr; },
            [](CPWIND *) {
                PLAT_HL_KEY(27, 0x35, 0);   // the first field's in-place edit closed
                return true;
            },
            [](CPWIND *) { return true; },
            [=](CPWIND *d) {
                NTM_UI_RECORD_EDIT_DATA *e = editing(d);
                if (!e) return false;
                const CP_POINT p{int16_t(e->rv.rowsRect.top + commandRow * int32_t(e->rv.rowHeight) + 4),
                                 int16_t(e->rv.rowsRect.left + e->rv.slots[0].width + 20)};
                CP_POINT g{};
                CP_VIEW_LOCAL_TO_GLOBAL_POINT(e->rv.window->view, &p, &g);
                PLAT_HL_TICKS(40);
                PLAT_HL_CLICK(g.v, g.h, 1, 0);
                PLAT_HL_KEY(31, 0, 0);   // the pop-up: one down, Return
                PLAT_HL_KEY(13, 0, 0);
                return true;
            },
            [](CPWIND *) { return true; }, [](CPWIND *) { return true; },
            [=](CPWIND *d) {
                if (!editing(d)) return false;
                CP_WIND_HIT_ELEMENT(d, NTM_UI_RE_OK);
                return true;
            }});
    EXPECT_NE(NTM_UI_RECORD_EDIT(c, 0, 0, NTM_ACCESS_FULL), 0);
    EXPECT_EQ(sStep, sSteps.size());
    NTM_CURS_DISPOSE(&c);
    ASSERT_TRUE(pump([&] { return typeOf(id) == next; }, 10)) << typeOf(id);
}


// The object dialog's choose button lists the kind's records on the
// server; the record picked gives the object its id and name.
TEST_F(BamRemote, TheObjectDialogChoosesARecordOfItsKind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t take = putRow(gKELDACM_CLIENT, CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), {{CP_FOURCC("NAME"), 0, "Chosen take"}});
    ASSERT_NE(take, 0u);
    static bool listed;
    listed = false;
    sInner = [](CPWIND *d) {
        if (d->ditlID == NTM_UI_QUERY_DLOG) {   // a table without its list-all flag asks first
            CP_WIND_HIT_ELEMENT(d, 1);
            return true;
        }
        if (d->ditlID != NTM_UI_SELECT_DLOG) return false;
        const auto *sd = static_cast<const NTM_UI_SELECT_DATA *>(d->userData);
        if (sd && sd->cursor && !sd->busy && NTM_CURS_RECORD_COUNT(sd->cursor, 0) == 1) {
            listed = true;
            CP_WIND_HIT_ELEMENT(d, NTM_UI_SEL_OK);
        }
        return true;
    };
    script({[](CPWIND *d) {
                if (d->ditlID != KELDBAM_OBJECT_DLOG) return false;
                CP_WIND_HIT_ELEMENT(d, KELDBAM_OBJ_E_CHOOSE);   // runs the chooser inside
                return true;
            },
            [](CPWIND *d) {
                if (d->ditlID != KELDBAM_OBJECT_DLOG) return false;
                CP_WIND_HIT_ELEMENT(d, KELDBAM_OBJ_E_OK);
                return true;
            }});
    KELDBAM_OBJECT_SPEC spec{kClip, 0, {}};
    EXPECT_EQ(KELDBAM_EDIT_OBJECT_TYPE(&spec), 1);
    EXPECT_TRUE(listed) << "the chooser listed the server's clip";
    EXPECT_EQ(spec.kind, kClip);
    EXPECT_EQ(spec.id, take);
    EXPECT_EQ(STR_TEXT(spec.name), "Chosen take");
}

}  // namespace bamwind_remote_test
