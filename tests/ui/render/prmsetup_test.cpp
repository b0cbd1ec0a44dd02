// The proxy format's dialog on the headless screen, answered by a scripted
// person: what is enabled by type, the still-image settings of type 9, a
// changed type dropping the old settings, OK rebuilding the flags, Cancel
// undoing the buttons' changes, and the Tab order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/appl.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/files.h"
#include "core/core.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/record.h"
#include "gui/focus.h"
#include "render/prmeng.h"
#include "render/prmrec.h"
#include "render/render.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/render/prmsetup.h"
#include "ui/render/uirender.h"

namespace {

// The person at the proxy dialog runs its script once; at a dialog the
// script opens it notes the hook and presses OK.
std::function<void(CPWIND *)> sPerson;
// One entry for each dialog answered on top of the proxy dialog, so its size tells how many the
// script's buttons opened. SetUp clears it.
std::vector<CP_WIND_HOOK> sNested;
// A core hook that runs repeatedly while a dialog waits, so it must cope with being called when no
// dialog is up or when the script has already been used.
void person(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return;
    if (d->hook != _KELDPRM_SETUP_HOOK) {
        // The hook is noted before the hit, because pressing OK can end the dialog d points to.
        sNested.push_back(d->hook);
        CP_WIND_HIT_ELEMENT(d, 1);
        return;
    }
    if (!sPerson) return;
    // The script is taken out before it runs, since a button it presses can open a dialog whose
    // loop calls person again. A moved-from std::function has no specified content, hence the
    // explicit nullptr, which run also reads as the sign that the script was started.
    const auto run = std::move(sPerson);
    sPerson = nullptr;
    run(d);
}

void chooseType(CPWIND *d, uint32_t type)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(d->elements, KELDPRM_SE_TYPE);
    ASSERT_NE(e, nullptr);
    // The pop-up counts its entries from 1 and the position from 0, so position 0 is set as 1.
    // Setting the value is followed by a hit on the element, so that the dialog handles it as a
    // choice.
    N_PU_SETVAL(static_cast<N_PU *>(e->control), KELDPRM_SETUP_POSITION_OF(type) + 1);
    CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_TYPE);
}

struct PrmSetup : ::testing::Test {
    // googletest builds a new fixture for each test, so each one starts with its own
    // value-initialised record.
    std::unique_ptr<KELD_PRM_SETUP> record = std::make_unique<KELD_PRM_SETUP>();
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_RENDER_REGISTER();
        sNested.clear();
        ASSERT_NE(CP_CORE_HOOK_REGISTER(person, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        // A script that never ran would still hold references to locals of the finished test.
        sPerson = nullptr;
        TEST_APP_GUI_DOWN();
    }
    // The dialog run with this script; its result.
    int32_t run(std::function<void(CPWIND *)> script)
    {
        // Must be set before the edit call, which returns only when the dialog has been closed,
        // and closing it is the script's job.
        sPerson = std::move(script);
        const int32_t r = KELDPRM_EDIT_PXY_SETUP(record.get());
        EXPECT_FALSE(sPerson) << "the dialog came up";
        return r;
    }
};

}  // namespace

TEST_F(PrmSetup, TheTypeEnablesItsElements)
{
    struct Case {
        uint32_t type, flags;
        std::vector<uint16_t> enabled, disabled;
    };
    // The two chunk cases differ only in their flags: the audio button is enabled in the first and
    // disabled in the second, so the state depends on the flags as well as on the type.
    const Case cases[] = {
        {KELD_PRM_TYPE_TRANSCODER_FLATTEN, 0,
         {KELDPRM_SE_WATCH, KELDPRM_SE_RETURN, KELDPRM_SE_COMMAND, KELDPRM_SE_DELETE_WATCH, KELDPRM_SE_DELAY},
         {KELDPRM_SE_CHUNK, KELDPRM_SE_AUDIO, KELDPRM_SE_WHOLE_CLIP, KELDPRM_SE_LIVE, KELDPRM_SE_HOST}},
        {KELD_PRM_TYPE_CHUNKS, KELD_PRM_F_PLAYOUT_UPDATE | KELD_PRM_F_NAME_MEDIA,
         {KELDPRM_SE_CHUNK, KELDPRM_SE_AUDIO, KELDPRM_SE_WHOLE_CLIP, KELDPRM_SE_PER_TRACK, KELDPRM_SE_HOST},
         {KELDPRM_SE_WATCH, KELDPRM_SE_DELAY, KELDPRM_SE_SUFFIX}},
        {KELD_PRM_TYPE_CHUNKS, KELD_PRM_F_AUDIO_FROM_SOURCE, {KELDPRM_SE_VIDEO, KELDPRM_SE_SUFFIX}, {KELDPRM_SE_AUDIO}},
    };
    for (const Case &c : cases) {
        record->proxyType = c.type;
        record->flags = c.flags;
        // Gathers each wrong element as text, for example "off:4 ", so a single failure names them
        // all.
        std::string states;
        EXPECT_EQ(run([&](CPWIND *d) {
                      for (uint16_t e : c.enabled)
                          if (!CP_ELEMENT_GETSTATE(d, e)) states += "off:" + std::to_string(e) + " ";
                      for (uint16_t e : c.disabled)
                          if (CP_ELEMENT_GETSTATE(d, e)) states += "on:" + std::to_string(e) + " ";
                      // Each script has to end with OK or Cancel, as it runs only once and nothing
                      // else here closes the proxy dialog.
                      CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_CANCEL);
                  }),
                  0);
        EXPECT_EQ(states, "") << "type " << c.type;
    }
    // Switched while open: type 12 to type 1 turns the rule round.
    record->proxyType = KELD_PRM_TYPE_TRANSCODER_FLATTEN;
    std::string after;
    run([&](CPWIND *d) {
        chooseType(d, KELD_PRM_TYPE_CHUNKS);
        // Two digits, chunk length then watch folder: "10" means the first is enabled and the
        // second is not, the reverse of what the transcoder type gave in the first case.
        after = std::to_string(CP_ELEMENT_GETSTATE(d, KELDPRM_SE_CHUNK)) +
                std::to_string(CP_ELEMENT_GETSTATE(d, KELDPRM_SE_WATCH));
        CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_CANCEL);
    });
    EXPECT_EQ(after, "10");
}

TEST_F(PrmSetup, AStillImageOfType9AndAChangedTypeDropsTheSettings)
{
    record->proxyType = 2;
    // The sizes are not zero, so that dropping the old settings can be seen.
    record->audioSize = 100;
    record->videoSize = 200;
    EXPECT_EQ(run([](CPWIND *d) {
                  // The type is changed before the video button is pressed, because the image
                  // settings belong to the new type.
                  chooseType(d, KELD_PRM_TYPE_PICTURE_STAMP);
                  CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_VIDEO);
                  CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_OK);
              }),
              1);
    ASSERT_EQ(sNested.size(), 1u) << "the image settings opened";
    EXPECT_EQ(record->proxyType, KELD_PRM_TYPE_PICTURE_STAMP);
    EXPECT_EQ(record->audioSize, 0) << "dropped first";
    // The 200 is replaced by the size of the still settings, which the nested dialog's OK stored
    // after the drop.
    EXPECT_EQ(record->videoSize, KELD_PRM_STILL_SIZE);
    // The settings are a raw block, so the values are copied out instead of being read through a
    // cast pointer. The first two are the width and height the nested dialog came up with, as
    // person only presses OK there.
    int16_t still[4];
    memcpy(still, record->video, sizeof still);
    EXPECT_EQ(still[0], 640);
    EXPECT_EQ(still[1], 480);
}

TEST_F(PrmSetup, OkRebuildsTheFlagsAndCancelUndoesTheButtons)
{
    record->proxyType = KELD_PRM_TYPE_TRANSCODER_FLATTEN;
    // With all bits set, each flag the dialog does not carry over shows as a cleared bit after OK.
    record->flags = 0xFFFFFFFF;
    const auto before = std::make_unique<KELD_PRM_SETUP>(*record);
    EXPECT_EQ(run([](CPWIND *d) {
                  for (uint16_t b : {KELDPRM_SE_WATCH, KELDPRM_SE_RETURN, KELDPRM_SE_HOST}) CP_WIND_HIT_ELEMENT(d, b);
                  CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_CANCEL);
              }),
              0);
    EXPECT_EQ(sNested.size(), 3u) << "each button opened its dialog";
    // The nested dialogs were confirmed with OK, so their changes had been accepted before Cancel;
    // the whole record is compared to show that none of them stayed.
    EXPECT_EQ(memcmp(record.get(), before.get(), sizeof *record), 0) << "Cancel changes nothing";
    // Starts again from all bits set, as Cancel left the record alone.
    EXPECT_EQ(run([](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_OK); }), 1);
    // The plain numbers add up to 0xFDA0E; the two named flags come on top.
    const uint32_t shown = 0x2 | 0x4 | 0x8 | 0x200 | 0x800 | 0x1000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 |
                           0x80000 | KELD_PRM_F_NAME_MEDIA | KELD_PRM_F_WHOLE_CLIP;
    EXPECT_EQ(record->flags, shown) << "the naming by its one mode, 0x20 and 0x40 not with the whole clip";
    EXPECT_EQ(record->proxyType, KELD_PRM_TYPE_TRANSCODER_FLATTEN);
}

// Pop-ups take no keyboard focus, and a transcoder type disables the
// chunk length and the audio button: Tab walks the rest in the dialog's
// order and comes round.
TEST_F(PrmSetup, TabFollowsTheFocusOrder)
{
    record->proxyType = KELD_PRM_TYPE_TRANSCODER_COPY;
    record->flags = KELD_PRM_F_PLAYOUT_UPDATE;
    std::vector<uint16_t> order;
    run([&](CPWIND *d) {
        // There are 12 stops, so the thirteenth call has to give the first one, 35, again. Each
        // call moves the focus on and returns the element it reached.
        for (int i = 0; i < 13; i++) order.push_back(CP_WIND_NEXT_FOCUS(d));
        CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_CANCEL);
    });
    EXPECT_EQ(order, (std::vector<uint16_t>{35, 19, 20, 23, 17, 4, 21, 22, 27, 26, 29, 15, 35}));
}

// The 'DATA' field of a 'PXYT' row edited in a record view of the render
// base: the dialog opens on the field's record (wire order) and OK writes
// it back there.
TEST_F(PrmSetup, APxytRowsSettingsFieldOpensTheDialog)
{
    const std::string dir = TEST_TEMP_DIR("prmsetup");
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    // The fixture brings up only the GUI, so this test starts the render engine itself and stops
    // it at its end.
    _KELD_APPL_RESET();
    KELDPRM_REGISTER();
    KELD_UI_RENDER_REGISTER();
    gKELD_APPL_FLAGS = KELD_MOD_PROXY | KELD_MOD_ACCESS;
    KELDPRM_INIT(&folder);
    ASSERT_NE(gKELDPRM_ENG, nullptr);
    NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_PXYT, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    auto wire = std::make_unique<KELD_PRM_SETUP>();
    wire->proxyType = KELD_PRM_TYPE_TRANSCODER_FLATTEN;
    wire->width = 320;
    // The fields are filled in native order and swapped in place before they are stored, as the
    // row holds wire order.
    KELD_SWIXEL_PRM_SETUP(wire.get());
    ASSERT_TRUE(NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_DATA, 0, wire.get(), sizeof *wire, NTM_CURS_SET_QUIET));
    std::string shown;
    // Set directly and not through run, because here the field edit opens the dialog. The check
    // that the script was used is therefore repeated below.
    sPerson = [&](CPWIND *d) {
        uint8_t t[256] = {0};
        N_TN *width = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, KELDPRM_SE_WIDTH));
        N_TN_GETTEXT(width, t);
        // Read before the new text goes in: "320" shows that the dialog received the record
        // swapped back to native order.
        shown = STR_TEXT(t);
        STR_C2P("720", t);
        N_TN_SETTEXT(width, t);
        CP_WIND_HIT_ELEMENT(d, KELDPRM_SE_OK);
    };
    EXPECT_EQ(_NTM_CALL_FIELD_EDIT(c, _NTM_BASE_FIELD_FIND(&c->desc, KELDPRM_F_DATA), 0), 1);
    EXPECT_FALSE(sPerson) << "dialog 3432 came up";
    EXPECT_EQ(shown, "320");
    NTM_CURS_FIELD_GET(c, 1, KELDPRM_F_DATA, 0, wire.get(), sizeof *wire);
    // The same call swaps back, so the stored bytes can be compared as native values.
    KELD_SWIXEL_PRM_SETUP(wire.get());
    EXPECT_EQ(wire->width, 720);
    EXPECT_EQ(wire->proxyType, KELD_PRM_TYPE_TRANSCODER_FLATTEN);
    // The cursor is on the render base, so it goes before the engine is stopped.
    NTM_CURS_DISPOSE(&c);
    KELDPRM_KILL();
    gKELD_APPL_RENDER = {};
    gKELDPRM_PARTS = {};
    _KELD_APPL_RESET();
}
