// The timeline dialog on the application's windows, answered by a script
// that runs on the dialog's idle passes; the content module (for the
// clip-name check) played by the test.
#include <cstring>
#include <string>

#include "app/imc.h"
#include "content/comreq.h"
#include "content/content_world.h"
#include "controls/gui_world.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/smpte.h"
#include "gui/elemvalue.h"
#include "support/appgui.h"
#include "ui/content/tldlg.h"
#include "ui/content/ui_tables.h"

namespace tldlg_test {

// A test loads gScript and then calls a dialog function, which returns once the dialog closes; the
// steps therefore run inside that call and the results are checked after it. The steps capture
// nothing, so they hand out what they saw through static variables.
struct TimelineDialog : ContentWorld {
    static inline std::string sAlert;           // the text of an alert shown
    static inline std::vector<std::string> sNamesChecked;
    void startCore() override { ASSERT_EQ(TEST_APP_GUI_UP(), 1); }
    void SetUp() override
    {
        ContentWorld::SetUp();
        TEST_UI_CONTENT_UP();
        sAlert.clear();
        sNamesChecked.clear();
        // The script and its position outlive a test. Both are reset before the hook that runs
        // them is registered, or a leftover step would act on this test's dialog.
        gScript.clear();
        gScriptStep = 0;
        ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, module, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        gScript.clear();
        // Teardown mirrors SetUp: the dialog layer goes before the content world it stands on, and
        // the GUI goes last.
        TEST_UI_CONTENT_DOWN();
        ContentWorld::TearDown();
        _KELDACM_IMC_RESET();
        TEST_APP_GUI_DOWN();
    }
    // The content module: the name checked is answered as it came.
    static int32_t module(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST || code != KELDCOM_REQ_CLIP_NAME) return 0;
        // The name is a Pascal string: p[0] is the length and the text starts at p[1], so "Late"
        // is a 4 followed by four letters.
        const auto *p = static_cast<const uint8_t *>(data) + offsetof(KELDCOM_NAME_RECORD, name);
        sNamesChecked.emplace_back(reinterpret_cast<const char *>(p) + 1, p[0]);
        KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(m), code, data, size, 0);
        return 1;
    }
    // Told by its hook, so this is null when no dialog is open and also while an alert lies on
    // top.
    static CPWIND *dialog()
    {
        CPWIND *w = CP_WIND_GET_TOP_DIALOG();
        return w && w->hook == _KELD_COM_TL_TIMELINE_CREATE_DIALOG_HOOK ? w : nullptr;
    }
    // Needs the timeline dialog on top, as do textOf() and type(), which go through it.
    static N_TN *fieldOf(uint16_t item) { return N_TN_OF(_CP_ELEMENT_GET(dialog(), item)); }
    static std::string textOf(uint16_t item)
    {
        // 256 bytes hold the longest Pascal string, one length byte and 255 characters.
        uint8_t t[256] = {};
        N_TN_GETTEXT(fieldOf(item), t);
        return std::string(reinterpret_cast<const char *>(t) + 1, t[0]);
    }
    static void type(uint16_t item, const char *text)
    {
        uint8_t t[256];
        STR_C2P(text, t);
        N_TN_SETTEXT(fieldOf(item), t);
    }
    // Goes to whichever dialog is on top, so a step must know whether an alert covers the timeline
    // dialog.
    static void hit(uint16_t item) { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), item); }
    static std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p) + 1, p[0]); }
};

// Option 8 on 10 December: the name starts as "1012 "; the fixed options
// leave their fields disabled; Cancel leaves the record as it was given.
TEST_F(TimelineDialog, DatedNameAndFixedFields)
{
    sNow = CPT{10, 0, 0, 0, 162224};   // 2026-12-10
    TimelineDialogData d{};
    STR_C2P("Old", d.name);
    d.options = KELD_COM_TL_DLG_DATED_NAME | KELD_COM_TL_DLG_FIXED_DURATION | KELD_COM_TL_DLG_FIXED_DESCRIPTION;
    static std::string shown;
    static std::vector<int32_t> states;
    shown.clear();
    states.clear();
    gScript = {[] {
        ASSERT_NE(dialog(), nullptr);
        shown = textOf(KELD_COM_TL_DLG_NAME);
        for (uint16_t i : {KELD_COM_TL_DLG_NAME, KELD_COM_TL_DLG_DURATION, KELD_COM_TL_DLG_DESCRIPTION})
            states.push_back(CP_ELEMENT_GETSTATE(dialog(), i));
        hit(KELD_COM_TL_DLG_CANCEL);
    }};
    EXPECT_EQ(KELD_COM_TL_TIMELINE_CREATE_DIALOG(&d), 0);
    // Day before month, "10" and "12", then a space; the name given in the record, "Old", is not
    // shown.
    EXPECT_EQ(shown, "1012 ");
    EXPECT_EQ(states, (std::vector<int32_t>{1, 0, 0}));
    // Cancel leaves without asking the content module about the name.
    EXPECT_TRUE(sNamesChecked.empty());
}

// OK with an empty name alerts and stays open; OK with a name trims it,
// passes it through the clip-name check and keeps what was entered.
TEST_F(TimelineDialog, OkNeedsANameAndKeepsWhatWasEntered)
{
    TimelineDialogData d{};
    // At 25 frames a second 250 frames are 10 seconds, shown as "00:00:10:00".
    CPD_MAKE_FROM_FRAMES(&d.duration, 250);
    d.flags = 0x80000010;
    static std::string shownDuration;
    static bool stayed;
    shownDuration.clear();
    stayed = false;
    gScript = {[] {
                   shownDuration = textOf(KELD_COM_TL_DLG_DURATION);
                   type(KELD_COM_TL_DLG_NAME, "");
                   hit(KELD_COM_TL_DLG_OK);
               },
               [] {
                   // The alert over the dialog.
                   CPWIND *a = CP_WIND_GET_TOP_DIALOG();
                   ASSERT_NE(a, nullptr);
                   ASSERT_EQ(a->hook, _CP_STDDLG_ALERT_HOOK);
                   auto *r = static_cast<CP_STDDLG_ALERT_REC *>(a->userData);
                   uint8_t t[256];
                   N_TN_GETTEXT(&r->field, t);
                   sAlert = text(t);
                   // Closes the alert, so the next step finds the timeline dialog on top again.
                   CP_WIND_HIT_ELEMENT(a, 1);
               },
               [] {
                   stayed = dialog() != nullptr;
                   // The tab inside and the two spaces at the end both go, which leaves
                   // "Latenews".
                   type(KELD_COM_TL_DLG_NAME, "Late\tnews  ");
                   type(KELD_COM_TL_DLG_DESCRIPTION, "About it");
                   type(KELD_COM_TL_DLG_DURATION, "00:01:00:00");
                   hit(KELD_COM_TL_DLG_OK);
               }};
    EXPECT_EQ(KELD_COM_TL_TIMELINE_CREATE_DIALOG(&d), 1);
    EXPECT_EQ(shownDuration, "00:00:10:00");
    EXPECT_EQ(sAlert, "A timeline needs a name.");
    EXPECT_TRUE(stayed);
    // One entry, already trimmed: trimming comes before the check, and the OK with an empty name
    // never got as far as the module.
    EXPECT_EQ(sNamesChecked, std::vector<std::string>{"Latenews"});
    EXPECT_EQ(text(d.name), "Latenews");
    EXPECT_EQ(text(d.description), "About it");
    // One minute is 60 seconds of 25 frames, 1500 in all.
    EXPECT_EQ(CPD_TO_FRAMES(&d.duration), 60u * 25);
    EXPECT_EQ(d.flags, 0x80000010u);
}

// A timeline object's properties through the dialog: what OK leaves is
// written to the timeline record; Cancel writes nothing.
TEST_F(TimelineDialog, PropertiesOfATimelineObject)
{
    constexpr uint32_t kTimeline = 0x7100;
    addTimeline(kTimeline, "Before");
    const uint32_t object = openLoaded(kTimeline);
    ASSERT_NE(object, 0u);
    gScript = {[] { hit(KELD_COM_TL_DLG_CANCEL); }};
    EXPECT_EQ(KELD_COM_TL_PROPERTIES(object), 0);
    // Lets the bases finish their work before the stored record is read; otherwise an unwanted
    // write could still be on its way.
    pump();
    std::vector<uint8_t> name = stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_NAME);
    EXPECT_EQ(text(name.data()), "Before");

    gScript = {[] {
        EXPECT_EQ(textOf(KELD_COM_TL_DLG_NAME), "Before");
        type(KELD_COM_TL_DLG_NAME, "After");
        hit(KELD_COM_TL_DLG_OK);
    }};
    // The first dialog moved the step on. Without this reset the new script's single step, at
    // index 0, would be passed over.
    gScriptStep = 0;
    EXPECT_EQ(KELD_COM_TL_PROPERTIES(object), 1);
    pump();
    name = stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_NAME);
    EXPECT_EQ(text(name.data()), "After");
    const std::vector<uint8_t> flags = stored(KELD_COM_T_TIMELINE, kTimeline, KELD_COM_F_FLAG);
    // The dialog has no step that touches the flags, so finding 0x10 after OK shows that saving
    // the name did not clear them.
    uint32_t f = 0;
    memcpy(&f, flags.data(), 4);
    EXPECT_EQ(f, 0x10u) << "carried through";
    KELD_COM_TL_CLOSE(object);
}

}  // namespace tldlg_test
