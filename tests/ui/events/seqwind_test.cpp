// A server sequence's monitor window on the headless application, with
// the event manager's engine in this process and a 'mham' hook of the
// test handing out move ids: its title, owner line, rows and cell texts,
// the hold flag, the buttons acting on the selected rows, its least size,
// and closing it with the question answered no and yes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "controls/rowview.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "events/evmeng.h"
#include "events/seqapi.h"
#include "events/seqsrv.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "hardware/hamrec.h"
#include "platform/headless.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/events/seqwind.h"
#include "ui/events/uievents.h"

namespace seqwindtest {

struct Sent {
    uint32_t code;
    uint32_t move;
};
std::vector<Sent> gSent;
uint32_t gMoves;
int32_t mham(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code == KELDHAM_MSG_MMOVE) {
        uint8_t id[4];
        CORE_PUT_BE32(id, ++gMoves);
        KELDACM_IMC_REPLY(m, code, id, sizeof id, 0);
        return 1;
    }
    gSent.push_back({code, data && size >= 4 ? CORE_GET_BE32(static_cast<uint8_t *>(data)) : 0});
    KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
    return 1;
}

int32_t gAnswer, gAsked;

struct SeqWind : ::testing::Test {
    std::string dir;
    CP_FSSPEC modules{};
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELDEVM_SEQ_RESET();
        dir = TEST_TEMP_DIR("seqwind");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        gKELD_APPL_FLAGS = KELD_MOD_EVENT | KELD_MOD_CLIENT_UI;
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELD_UI_EVENTS_REGISTER();
        gMoves = 0x40;
        gSent.clear();
        gAsked = 0;
        gAnswer = 0;
        gKELD_APPL_UI.askQuestion = [](const uint8_t *, uint32_t, int32_t) { return ++gAsked, gAnswer; };
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, mham, 0, 0, 0, 0, 0);
        KELDEVM_INIT(&modules);
        ASSERT_NE(gKELDEVM_ENG, nullptr);
    }
    void TearDown() override
    {
        KELDEVM_KILL();
        _KELDEVM_SEQ_RESET_SERVER();
        _KELDEVM_SEQ_RESET();
        _KELDACM_IMC_RESET();
        gKELDEVM_SEQ_UI = {};
        gKELD_APPL_FLAGS = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // A sequence of this process with two events, each with a source and a
    // destination of one component.
    static KELDEVM_SEQ_SRV *sequence(const char *name)
    {
        const uint32_t c = KELDEVM_SEQ_NEW(0, 0, 0, nullptr, 0, TEST_PSTR(name));
        EXPECT_NE(c, 0u);
        KELDEVM_SEQ_SRV *s = _KELDEVM_SEQ_FIND_SRV(KELDEVM_SEQ_SERVER_ID(c));
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        for (const char *event : {"Opening", "Weather"}) {
            KELD_MATERIAL_SPEC src{}, dst{};
            src.kind = 2;
            dst.kind = 1;
            src.component = dst.component = 7;
            EXPECT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, TEST_PSTR(event), KELDEVM_SEQ_POS_END, KELDEVM_SEQ_ADD_F_WAIT, 0,
                                            &src, 1, nullptr, 0, 0),
                      1);
            KELDEVM_SEQ_SET_EVENT_DESTINATION(c, s->lastAdded, KELDEVM_SEQ_DEST_F_WAIT, 0, &dst, 1);
        }
        KELDEVM_IDLE();
        return s;
    }
    static std::string cell(const KELDEVM_SEQ_SRV *s, uint32_t row, uint16_t column)
    {
        uint8_t t[256];
        KELD_GUI_EVM_SEQ_CELL_TEXT(s, row, column, t);
        return STR_TEXT(t);
    }
    static std::string title(CPWIND *w)
    {
        uint8_t t[256] = {};
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, t);
        return STR_TEXT(t);
    }
    static N_RV *rows(CPWIND *w) { return N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_EVM_SEQ_E_ROWS)); }
};


// The window opens with the sequence: its title with the name, the
// server's owner line, a row per event; the cells show status, name, the
// start's date and time code, error, duration and the device with the
// emulator's mark; the rows show on the headless screen; it keeps 470 by
// 200.
TEST_F(SeqWind, TheWindowShowsTheSequence)
{
    KELDEVM_SEQ_SRV *s = sequence("Morning");
    ASSERT_NE(s, nullptr);
    CPWIND *w = KELD_GUI_EVM_SEQ_WINDOW(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(title(w), "Sequence - Morning");
    uint8_t owner[256] = {};
    CP_ELEMENT_GET_PROPERTY(w, KELD_GUI_EVM_SEQ_E_OWNER, CP_ELEMENT_P_TITLE, owner);
    EXPECT_EQ(STR_TEXT(owner), "Created by the server");
    _CP_WIND_IDLE_ALL();
    N_RV *rv = rows(w);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 2u);

    KELDEVM_SEQ_EVT &e = s->events.back();
    e.info.start = CPT{10, 20, 30, 12, 120000};
    CPD_MAKE_FROM_FRAMES(&e.info.duration, 50);
    e.emulatorId = 3;
    STR_C2P("VTR 1", e.movePlayerName);
    uint8_t date[256], duration[256];
    CPT_TO_STRING(&e.info.start, 0, 1, 0, 0, date);
    CPD_TO_STRING(&e.info.duration, duration);
    const std::vector<std::string> got = {cell(s, 1, 0), cell(s, 1, 1), cell(s, 1, 2),
                                          cell(s, 1, 3), cell(s, 1, 4), cell(s, 1, 5)};
    EXPECT_EQ(got, (std::vector<std::string>{"Idle", "Weather", STR_TEXT(date) + " - 10:20:30:12", "-",
                                             STR_TEXT(duration), "[+EMU] VTR 1"}));
    EXPECT_EQ(cell(s, 2, 1), "") << "no such row";

    // On the headless screen: ink in the two rows' name column, none below them.
    ap.text = {0xFFFF, 0xFFFF, 0xFFFF};   // light text on the headless screen's black
    N_RV_REDRAW(rv);
    CP_WIND_UPDATE(w);
    int16_t left = 0, top = 0;
    CP_VIEW_GET_POS(w->view, &left, &top);
    const int16_t rowHeight = int16_t(rv->rowHeight);
    const uint32_t ground = PLAT_HL_PIXEL(int16_t(top + rv->rowsRect.bottom - 2), int16_t(left + rv->rowsRect.right - 2));
    int ink[3] = {};
    for (int row = 0; row < 3; row++)
        for (int16_t v = 0; v < rowHeight; v++)
            for (int16_t h = int16_t(rv->rowsRect.left + 120); h < rv->rowsRect.left + 320; h++)
                if ((PLAT_HL_PIXEL(int16_t(top + rv->rowsRect.top + row * rowHeight + v), int16_t(left + h)) & 0xFFFFFF) !=
                    (ground & 0xFFFFFF))
                    ink[row]++;
    EXPECT_TRUE(w->view && CP_VIEW_IS_VISIBLE(w->view));
    EXPECT_GT(ink[0], 0);
    EXPECT_GT(ink[1], 0);
    EXPECT_EQ(ink[2], 0);

    uint16_t width = 100, height = 50;
    ASSERT_NE(w->cleanup, nullptr);
    w->cleanup(w, &width, &height);
    EXPECT_EQ(width, KELD_GUI_EVM_SEQ_MIN_WIDTH);
    EXPECT_EQ(height, KELD_GUI_EVM_SEQ_MIN_HEIGHT);
    CP_RECT r{};
    ASSERT_TRUE(CP_ELEMENT_GETPOS(w, KELD_GUI_EVM_SEQ_E_ROWS, &r));
    EXPECT_EQ(r.left, 10);
}

// The buttons act on the selected rows only: cue, start, uncue; the hold
// flag shows until a start of the sequence clears it.
TEST_F(SeqWind, TheButtonsActOnTheSelectedRows)
{
    KELDEVM_SEQ_SRV *s = sequence("Buttons");
    ASSERT_NE(s, nullptr);
    CPWIND *w = KELD_GUI_EVM_SEQ_WINDOW(s);
    ASSERT_NE(w, nullptr);
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, KELD_GUI_EVM_SEQ_E_HOLD), 1);
    N_RV *rv = rows(w);
    N_RV_SELECT_NONE(rv, 0);
    N_RV_SELECT_ITEM(rv, 1);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_EVM_SEQ_E_CUE);
    const KELDEVM_SEQ_EVT &first = s->events.front(), &second = s->events.back();
    EXPECT_EQ(first.info.moveId, 0u);
    const uint32_t move = second.info.moveId;
    ASSERT_NE(move, 0u);
    EXPECT_EQ(second.info.status, KELDEVM_SEQ_ST_CUED);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_EVM_SEQ_E_START);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_EVM_SEQ_E_UNCUE);
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].code, uint32_t(KELDHAM_MSG_CONTROL));
    EXPECT_EQ(gSent[0].move, move);
    EXPECT_EQ(gSent[1].move, move) << "the release of the move";
    EXPECT_EQ(second.info.status, KELDEVM_SEQ_ST_COMPLETED);

    KELDEVM_SEQ_CONTROL_RAW(s->serverSeqId, 0, KELDEVM_SEQ_CTL_START, 0);
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, KELD_GUI_EVM_SEQ_E_HOLD), 0);
}

// Closing asks: no hides the window and leaves the sequence running; yes
// disposes the sequence and its window. A sequence closed by its station takes its window along.
TEST_F(SeqWind, ClosingAsksWhetherTheSequenceGoes)
{
    KELDEVM_SEQ_SRV *s = sequence("Asked");
    ASSERT_NE(s, nullptr);
    const uint32_t id = s->serverSeqId;
    CPWIND *asked = KELD_GUI_EVM_SEQ_WINDOW(s);
    ASSERT_NE(asked, nullptr);
    CP_WIND_HIT_CLOSEBOX(asked);
    EXPECT_EQ(gAsked, 1);
    ASSERT_EQ(_KELDEVM_SEQ_FIND_SRV(id), s);
    ASSERT_EQ(KELD_GUI_EVM_SEQ_WINDOW(s), asked) << "only hidden";
    gAnswer = 1;
    CP_WIND_HIT_CLOSEBOX(asked);
    EXPECT_EQ(_KELDEVM_SEQ_FIND_SRV(id), nullptr);
    EXPECT_FALSE(CP_WIND_EXISTS(asked));

    KELDEVM_SEQ_SRV *other = sequence("Closed");
    ASSERT_NE(other, nullptr);
    CPWIND *w = KELD_GUI_EVM_SEQ_WINDOW(other);
    ASSERT_NE(w, nullptr);
    KELDEVM_SEQ_DISPOSE_ALL();
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

}  // namespace seqwindtest
