// The resource base's editors, answered on the headless screen: the tuner
// channel dialog, the form-use dialog, and the record-edit hooks as the
// record editor calls them (on a copy holding the record in its selection).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "app/matspec.h"
#include "ui/app/remedit.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/input.h"
#include "db/hooks.h"
#include "dbui/recedit.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "support/appgui.h"

#include "app/rembase.h"

namespace {

// Steps run one per dialog, in order, from the core's idle.
std::deque<std::function<void(CPWIND *)>> gSteps;
// Counts the steps that were run. A dialog that appears with no step queued is not counted.
uint32_t gDialogs;

// Runs from the core's idle while a modal dialog waits, which is how a test can press buttons
// inside a call that has not returned. With no step queued the dialog is left alone and stays
// open, so each dialog a test expects needs a step that closes it.
void idleHook(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !(d->flags & CP_WIND_F_MODAL) || gSteps.empty()) return;
    auto step = gSteps.front();
    // Removed before it runs, so that an idle call from within the step finds the next step and
    // not the same one again.
    gSteps.pop_front();
    gDialogs++;
    step(d);
}

// An element that is missing or is no text field reads as an empty string, because the buffer
// starts with a length byte of 0.
std::string fieldText(CPWIND *w, uint16_t index)
{
    uint8_t t[256] = {};
    if (N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index))) N_TN_GETTEXT(tn, t);
    return text(t);
}
// Sets the text without any notice of a change, so fields that depend on this one keep what they
// show. Use typed() where they should follow.
void setField(CPWIND *w, uint16_t index, const char *s)
{
    uint8_t t[256];
    STR_C2P(s, t);
    if (N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index))) N_TN_SETTEXT(tn, t);
}
// The notice sent after the text is what makes the dialog recompute its dependent fields, as it
// would for a user's typing.
void typed(CPWIND *w, uint16_t index, const char *s)
{
    setField(w, index, s);
    CP_ELEMENT_DISPATCH_VALCHANGED(CP_ELEMENT_FIND_BY_INDEX(w->elements, index), 1);
}
// The cast is unchecked: the element at this index must be a popup. A missing element gives 0.
uint16_t popupValue(CPWIND *w, uint16_t index)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
    return e ? N_PU_GETVAL(static_cast<N_PU *>(e->control)) : 0;
}

// Fixture for the editors. It brings up the headless screen and the idle hook first and then
// starts the base itself, without going through RemBase::SetUp, so changes to that method do not
// reach these tests.
struct Editors : RemBase {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("remedit");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        ASSERT_NE(CP_CORE_HOOK_REGISTER(idleHook, 0, 1 | 2 | 0x10, nullptr), 0u);
        gSteps.clear();
        gDialogs = 0;
        start();
    }
    void TearDown() override
    {
        gSteps.clear();
        // Tests install their fakes in this global table and may leave a modifier key pressed;
        // both are cleared so that neither reaches the next test.
        gKELDREM_HANDLERS = {};
        if (gMACOS) gMACOS->modifiers = 0;
        _KELD_VOCAB_RESET();
        KELDREM_KILL();
        _KELD_APPL_RESET();
        TEST_APP_GUI_DOWN();
    }
    // A session with a client id is enough for the device hooks, which decline without one.
    static void logOn()
    {
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = 7;
    }
    // The record editor's call: a copy of the cursor with the record (or a
    // new one) in its selection; answer 2 is stored through the copy.
    static int32_t edit(const char *table, uint32_t id, NTM_CURS **kept = nullptr)
    {
        NTM_CURS *copy = NTM_CURS_NEW(kBase, fourcc(table), 3, nullptr, nullptr, 0);
        EXPECT_NE(copy, nullptr);
        if (!copy) return -1;
        if (id) {
            NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, fourcc(table), nullptr, id, 3);
            EXPECT_NE(c, nullptr);
            if (!c) return -1;
            NTM_CURS_RECORD_TO_SELECTION(c, copy, 0, 0);
            // The record now lives in the copy's selection, so the cursor that found it is no
            // longer needed.
            NTM_CURS_DISPOSE(&c);
        } else {
            NTM_CURS_SELECTION_CREATE(copy, 1, 1);
        }
        // The last argument is 1 for a new record and 0 for an existing one.
        const int32_t rc = _NTM_CALL_RECORD_EDIT(copy, 0, id ? 0 : 1);
        if (rc == KELDREM_EDIT_DONE) return rc;   // the hook disposed of the copy
        if (rc == KELDREM_EDIT_STORE) {
            EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(copy, 1), 1);
        }
        if (kept) *kept = copy;
        else NTM_CURS_DISPOSE(&copy);
        return rc;
    }
    // Reads through a cursor of its own, so it shows what is stored in the base and not what an
    // editor's copy holds. A record that does not exist gives an empty vector; otherwise the
    // result has the size asked for.
    static std::vector<uint8_t> blob(const char (&table)[5], uint32_t id, uint32_t size)
    {
        std::vector<uint8_t> out(size, 0);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC(table), nullptr, id, 3);
        if (!c) return {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), 0, out.data(), size);
        NTM_CURS_DISPOSE(&c);
        return out;
    }
};

// A channel whose fields are covered by its flags. Frequencies are in thousandths of the unit
// shown, so 11953500 appears as 11953.500, and the fec code is left to the caller.
KELDREM_TUNER_CHANNEL satellite(uint16_t fec)
{
    KELDREM_TUNER_CHANNEL t{};
    t.flags = KELDREM_TUNER_F_FREQUENCY | KELDREM_TUNER_F_OSCILLATOR | KELDREM_TUNER_F_FEC |
              KELDREM_TUNER_F_SYMBOL_RATE | KELDREM_TUNER_F_MODULATION | KELDREM_TUNER_F_INVERSION;
    t.fec = fec;
    t.modulation = 2;
    t.frequency = 11953500;
    t.oscillator = 9750000;
    t.symbolRate = 27500;
    return t;
}

}  // namespace

TEST_F(Editors, TheTunerDialogShowsTheChannelAndKeepsItWhenConfirmedUnchanged)
{
    static std::vector<std::string> shown;
    shown.clear();
    // Each code has to survive the trip into the numerator and denominator fields and back, since
    // the dialog has no field for the code itself.
    for (uint16_t code = 1; code <= 6; code++) {
        SCOPED_TRACE(code);
        uint8_t name[64];
        STR_C2P("Sat 1", name);
        KELDREM_TUNER_CHANNEL t = satellite(code);
        const KELDREM_TUNER_CHANNEL before = t;
        gSteps.push_back([](CPWIND *w) {
            // Eight texts and one popup value, so each code adds nine strings to shown.
            for (uint16_t i : {38, 5, 6, 7, 10, 11, 12, 31}) shown.push_back(fieldText(w, i));
            shown.push_back(std::to_string(popupValue(w, 9)));
            // Element 1 confirms the dialogs in these tests and element 2 cancels them.
            CP_WIND_HIT_ELEMENT(w, 1);
        });
        ASSERT_EQ(_KELDREM_EDIT_TUNER_CHANNEL_DLG(name, &t), 1);
        EXPECT_EQ(t.fec, before.fec);
        EXPECT_EQ(t.flags, before.flags);
        EXPECT_EQ(t.frequency, before.frequency);
        EXPECT_EQ(t.oscillator, before.oscillator);
        EXPECT_EQ(t.symbolRate, before.symbolRate);
        EXPECT_EQ(t.modulation, before.modulation);
        EXPECT_EQ(text(name), "Sat 1");
    }
    ASSERT_EQ(shown.size(), 6u * 9);
    // Code 4 is 5/6.
    const std::vector<std::string> fourth(shown.begin() + 27, shown.begin() + 36);
    EXPECT_EQ(fourth, (std::vector<std::string>{"Sat 1", "11953.500", "9750.000", "2203.500", "27500", "5", "6",
                                                 "42238562", "2"}));
    // The last group starts at index 45, so index 50 is its sixth string, the numerator.
    EXPECT_EQ(shown[6 * 9 - 4], "8") << "code 6 shows 8/9";
}

TEST_F(Editors, TheTunerDialogFollowsTypingAndCancelKeepsEverything)
{
    uint8_t name[64];
    STR_C2P("Sat 1", name);
    KELDREM_TUNER_CHANNEL t = satellite(4);
    static std::vector<std::string> seen;
    seen.clear();
    gSteps.push_back([](CPWIND *w) {
        // With the oscillator at 9750, 12000 gives 12000 - 9750 = 2250. In the other direction,
        // 1000.25 gives 9750 + 1000.25 = 10750.25.
        typed(w, 5, "12000");                 // the L-band follows
        seen.push_back(fieldText(w, 7));
        typed(w, 7, "1000.25");               // and the satellite follows the L-band
        seen.push_back(fieldText(w, 5));
        typed(w, 12, "8");                    // the numerator follows the denominator
        seen.push_back(fieldText(w, 11));
        // The numerator 2 pulls the denominator from 8 to 3, and the resulting 2/3 is stored as
        // code 2.
        typed(w, 11, "2");
        seen.push_back(fieldText(w, 12));
        setField(w, 38, "Sat 2");
        setField(w, 32, "Astra 19.2E");
        setField(w, 34, "18");
        // Emptied after the typing above, because the L-band and satellite fields need the
        // oscillator to follow each other. An empty field is stored as 0 and loses its flag.
        setField(w, 6, "");
        CP_WIND_HIT_ELEMENT(w, 24);           // a service id
        setField(w, 13, "28006");
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    ASSERT_EQ(_KELDREM_EDIT_TUNER_CHANNEL_DLG(name, &t), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"2250.000", "10750.250", "7", "3"}));
    EXPECT_EQ(text(name), "Sat 2");
    EXPECT_EQ(text(t.preset), "Astra 19.2E");
    EXPECT_EQ(t.frequency, 10750250u);
    EXPECT_EQ(t.oscillator, 0u);
    EXPECT_EQ(t.lnb, 18u);
    EXPECT_EQ(t.sid, 28006u);
    EXPECT_EQ(t.fec, 2u);
    // Against the starting channel, the preset, the LNB and the service id have been added and the
    // oscillator is gone. The flags thus tell which fields were filled in.
    const uint32_t want = KELDREM_TUNER_F_PRESET | KELDREM_TUNER_F_SID | KELDREM_TUNER_F_FREQUENCY |
                          KELDREM_TUNER_F_SYMBOL_RATE | KELDREM_TUNER_F_LNB | KELDREM_TUNER_F_FEC |
                          KELDREM_TUNER_F_INVERSION | KELDREM_TUNER_F_MODULATION;
    EXPECT_EQ(t.flags, want);

    const KELDREM_TUNER_CHANNEL kept = t;
    gSteps.push_back([](CPWIND *w) {
        setField(w, 38, "Other");
        setField(w, 5, "1");
        CP_WIND_HIT_ELEMENT(w, 2);
    });
    EXPECT_EQ(_KELDREM_EDIT_TUNER_CHANNEL_DLG(name, &t), 0);
    EXPECT_EQ(text(name), "Sat 2");
    // The whole structure is compared, so cancelling must not leave even one field half changed.
    EXPECT_EQ(memcmp(&t, &kept, sizeof t), 0);
}

TEST_F(Editors, TheTunerRecordIsStoredOnOkOnlyAndTheModifierDoesNotDecline)
{
    KELDREM_TUNER_CHANNEL t = satellite(3);
    uint8_t bytes[KELDREM_TUNER_SIZE];
    // The record holds the channel in its written form, not as the structure lies in memory, so it
    // has to go through KELDREM_TUNER_WRITE and READ.
    KELDREM_TUNER_WRITE(&t, bytes);
    const uint32_t id = insert("TUNR", {}, "Sat 1", 0, {"DATA", bytes, sizeof bytes});
    gMACOS->modifiers = CP_MOD_OPTION;
    gSteps.push_back([](CPWIND *w) {
        setField(w, 38, "Gone");
        CP_WIND_HIT_ELEMENT(w, 2);
    });
    // The dialog opened although the modifier was held: the result is a cancel and not the decline
    // that the other hooks give.
    EXPECT_EQ(edit("TUNR", id), KELDREM_EDIT_CANCELLED);
    EXPECT_EQ(textOf("TUNR", id, "NAME"), "Sat 1");
    gMACOS->modifiers = 0;
    gSteps.push_back([](CPWIND *w) {
        setField(w, 38, "Sat 9");
        setField(w, 10, "30000");
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    EXPECT_EQ(edit("TUNR", id), KELDREM_EDIT_STORE);
    EXPECT_EQ(textOf("TUNR", id, "NAME"), "Sat 9");
    KELDREM_TUNER_CHANNEL back;
    KELDREM_TUNER_READ(blob("TUNR", id, KELDREM_TUNER_SIZE).data(), &back);
    EXPECT_EQ(back.symbolRate, 30000u);
    // A field the user did not touch keeps its value through the dialog and the store.
    EXPECT_EQ(back.fec, 3u);
    EXPECT_EQ(gDialogs, 2u);
}

TEST_F(Editors, TheFormUseDialogTicksUsedKindsAndOkWritesThem)
{
    static std::vector<int> boxes;
    boxes.clear();
    // A set bit means that the kind is not used, so the boxes show the opposite. Boxes 4 to 7
    // stand for 0x2, 0x4, 0x8 and 0x10: 0x6 leaves the first two empty and ticks the others. 0x100
    // belongs to no box and must come through unchanged.
    uint32_t flags = 0x6 | 0x100;
    gSteps.push_back([](CPWIND *w) {
        for (uint16_t i = 4; i <= 7; i++) boxes.push_back(CP_ELEMENT_GETVAL(w, i));
        CP_WIND_HIT_ELEMENT(w, 4);   // general items: used
        CP_WIND_HIT_ELEMENT(w, 7);   // rundowns: not
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    ASSERT_EQ(_KELDREM_EDIT_FORM_USE_DLG(&flags), 1);
    EXPECT_EQ(boxes, (std::vector<int>{0, 0, 1, 1}));
    // Ticking box 4 clears 0x2 and unticking box 7 sets 0x10, which turns 0x106 into 0x114.
    EXPECT_EQ(flags, 0x4u | 0x10u | 0x100u);

    gSteps.push_back([](CPWIND *w) {
        CP_WIND_HIT_ELEMENT(w, 5);
        CP_WIND_HIT_ELEMENT(w, 2);
    });
    EXPECT_EQ(_KELDREM_EDIT_FORM_USE_DLG(&flags), 0);
    EXPECT_EQ(flags, 0x4u | 0x10u | 0x100u);

    // As the field's editor of a form record.
    const uint32_t form = insert("PRFO", {{"FLAG", 0x1E}}, "Form");
    NTM_CURS *copy = nullptr;
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC("PRFO"), nullptr, form, 3);
    ASSERT_NE(c, nullptr);
    copy = NTM_CURS_CLONE(c, 0, NTM_CURS_F_NO_ECHO);
    NTM_CURS_RECORD_TO_SELECTION(c, copy, 0, 0);
    NTM_CURS_DISPOSE(&c);
    gSteps.push_back([](CPWIND *w) {
        CP_WIND_HIT_ELEMENT(w, 6);
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    EXPECT_EQ(_NTM_CALL_FIELD_EDIT(copy, NTM_CURS_GET_FIELD(copy, CP_FOURCC("FLAG")), 0), 1);
    uint32_t stored = 0;
    NTM_CURS_FIELD_GET(copy, 1, CP_FOURCC("FLAG"), 0, &stored, 4);
    // 0x1E had the four boxes empty. Ticking box 6 clears 0x8 and leaves 0x16.
    EXPECT_EQ(stored, 0x16u);
    NTM_CURS_DISPOSE(&copy);
}

namespace {
// The answer of both fakeDevice and fakeSpec: 0 cancels, 1 confirms. A test sets it before each
// edit that reaches one of them, because it keeps its value from one test to the next.
int32_t sDeviceAnswer;
// One entry per call of a fake: the id of the record it was given, or for a spec whether it is a
// source.
std::vector<uint32_t> sEdited;
int32_t fakeDevice(NTM_CURS *c, KELDACM_CLIENT_INFO *, uint32_t)
{
    sEdited.push_back(NTM_CURS_RECORD_GET_ID(c, 1, 0));
    return sDeviceAnswer;
}
int32_t fakeDestination(NTM_CURS *c, uint32_t)
{
    sEdited.push_back(NTM_CURS_RECORD_GET_ID(c, 1, 0));
    return 1;
}
// On a cancel the spec is left as it came. On a confirm it changes kind and slot, so a test can
// tell from the stored record whether the result was written.
int32_t fakeSpec(KELD_MATERIAL_SPEC *spec, KELDACM_CLIENT_INFO *, int32_t isSource)
{
    sEdited.push_back(uint32_t(isSource));
    if (!sDeviceAnswer) return 0;
    spec->kind = KELD_MATERIAL_KIND_STORAGE;
    spec->slot = 5;
    return 1;
}
}  // namespace

TEST_F(Editors, DevicesAreInsertedFirstAndACancelledNewDeviceGoesAgain)
{
    gKELDREM_HANDLERS.editDevice = fakeDevice;
    gKELDREM_HANDLERS.editDeviceComponent = fakeDevice;
    sEdited.clear();
    EXPECT_EQ(edit("DEVE", 0), KELDREM_EDIT_DECLINED) << "nobody logged on";
    logOn();
    sDeviceAnswer = 0;
    // The result is DONE for a cancel as well, because the hook stores and removes the record
    // itself and leaves the caller nothing to store.
    EXPECT_EQ(edit("DEVE", 0), KELDREM_EDIT_DONE);
    ASSERT_EQ(sEdited.size(), 1u);
    EXPECT_NE(sEdited[0], 0u) << "the dialog got a stored record";
    EXPECT_EQ(ids(CP_FOURCC("DEVE")), std::vector<uint32_t>{1}) << "the cancelled device went again";
    sDeviceAnswer = 1;
    EXPECT_EQ(edit("DEVE", 0), KELDREM_EDIT_DONE);
    // Device 1, which was there from the start, and the one just confirmed.
    EXPECT_EQ(count("DEVE"), 2u);
    // A cancelled new component stays: its dialog stores it itself.
    sDeviceAnswer = 0;
    EXPECT_EQ(edit("DEVI", 0), KELDREM_EDIT_DONE);
    EXPECT_EQ(count("DEVI"), 1u);
}

TEST_F(Editors, ANewDestinationAsksForItsKindFirst)
{
    gKELDREM_HANDLERS.editDestination = fakeDestination;
    sEdited.clear();
    gSteps.push_back([](CPWIND *w) {
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, 4), 1) << "broadcast preselected";
        CP_WIND_HIT_ELEMENT(w, 10);   // drop
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    EXPECT_EQ(edit("DEST", 0), KELDREM_EDIT_DONE);
    ASSERT_EQ(sEdited.size(), 1u);
    const std::vector<uint8_t> props = blob("DEST", sEdited[0], 8368);
    // The size alone proves that the record was found, since blob() returns an empty vector
    // otherwise.
    ASSERT_EQ(props.size(), 8368u);
    // The kind chosen in the first dialog is already in the record's first two bytes, low byte
    // first, when the editor is called.
    EXPECT_EQ(props[0] | props[1] << 8, 12);

    gSteps.push_back([](CPWIND *w) {
        CP_WIND_HIT_ELEMENT(w, 8);    // tuner
        CP_WIND_HIT_ELEMENT(w, 1);
    });
    EXPECT_EQ(edit("SORC", 0), KELDREM_EDIT_DONE);
    ASSERT_EQ(sEdited.size(), 2u);
    const std::vector<uint8_t> source = blob("SORC", sEdited[1], 8368);
    EXPECT_EQ(source[0] | source[1] << 8, 2);

    // Cancelling the question about the kind ends the edit before a record exists, so the editor
    // is not called either.
    gSteps.push_back([](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, 2); });
    EXPECT_EQ(edit("DEST", 0), KELDREM_EDIT_DONE);
    EXPECT_EQ(count("DEST"), 1u) << "cancel stores nothing";
    EXPECT_EQ(sEdited.size(), 2u);
    // An existing one goes straight to its editor.
    EXPECT_EQ(edit("DEST", sEdited[0]), KELDREM_EDIT_DONE);
    EXPECT_EQ(sEdited.size(), 3u);
}

TEST_F(Editors, AComponentsSpecIsStoredOnlyWhenItsEditorConfirms)
{
    gKELDREM_HANDLERS.editMaterialSpec = fakeSpec;
    sEdited.clear();
    KELD_MATERIAL_SPEC spec{};
    spec.kind = KELD_MATERIAL_KIND_FILE;
    spec.slot = 1;
    const uint32_t dest = insert("DEST", {}, "D");
    const uint32_t comp = insert("DSTC", {{"DEST", dest}}, nullptr, 0, {"DATA", &spec, sizeof spec});
    sDeviceAnswer = 0;
    EXPECT_EQ(edit("DSTC", comp), KELDREM_EDIT_CANCELLED);
    KELD_MATERIAL_SPEC back;
    memcpy(&back, blob("DSTC", comp, sizeof back).data(), sizeof back);
    EXPECT_EQ(back.kind, KELD_MATERIAL_KIND_FILE);
    sDeviceAnswer = 1;
    EXPECT_EQ(edit("DSTC", comp), KELDREM_EDIT_STORE);
    memcpy(&back, blob("DSTC", comp, sizeof back).data(), sizeof back);
    EXPECT_EQ(back.kind, KELD_MATERIAL_KIND_STORAGE);
    EXPECT_EQ(back.slot, 5u);
    const uint32_t src = insert("SORC", {}, "S");
    const uint32_t srcComp = insert("SRCC", {{"SORC", src}}, nullptr, 0, {"DATA", &spec, sizeof spec});
    EXPECT_EQ(edit("SRCC", srcComp), KELDREM_EDIT_STORE);
    // Two calls for the destination's component and one for the source's: the hook tells the
    // editor which side it is working on.
    EXPECT_EQ(sEdited, (std::vector<uint32_t>{0, 0, 1}));
}

TEST_F(Editors, EveryHookButTheTunersDeclinesWhileTheModifierIsHeld)
{
    gKELDREM_HANDLERS.editDevice = fakeDevice;
    gKELDREM_HANDLERS.editDeviceComponent = fakeDevice;
    gKELDREM_HANDLERS.editDestination = fakeDestination;
    gKELDREM_HANDLERS.editMaterialSpec = fakeSpec;
    // With a session and the handlers in place, the modifier is the one reason left for these
    // hooks to decline.
    logOn();
    sEdited.clear();
    const uint32_t dest = insert("DEST", {}, "D");
    gMACOS->modifiers = CP_MOD_OPTION;
    for (const char *t : {"DEVE", "DEVI", "DEST", "SORC", "DSTC", "SRCC"})
        EXPECT_EQ(edit(t, 0), KELDREM_EDIT_DECLINED) << t;
    EXPECT_EQ(edit("DEST", dest), KELDREM_EDIT_DECLINED);
    EXPECT_TRUE(sEdited.empty());
    EXPECT_EQ(gDialogs, 0u);
}

// Through the record editor itself: the component's editor instead of the
// generic dialog, nothing stored when it is cancelled, and the generic
// dialog while the modifier is held.
TEST_F(Editors, TheRecordEditorHandsResourceRecordsToTheirEditors)
{
    gKELDREM_HANDLERS.editMaterialSpec = fakeSpec;
    sEdited.clear();
    KELD_MATERIAL_SPEC spec{};
    spec.kind = KELD_MATERIAL_KIND_FILE;
    const uint32_t dest = insert("DEST", {}, "D");
    const uint32_t comp = insert("DSTC", {{"DEST", dest}}, nullptr, 0, {"DATA", &spec, sizeof spec});
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC("DSTC"), nullptr, comp, 3);
    ASSERT_NE(c, nullptr);
    // Reads the record anew on each call, because the cursor c was opened before the edits.
    auto kindNow = [&] {
        KELD_MATERIAL_SPEC back;
        memcpy(&back, blob("DSTC", comp, sizeof back).data(), sizeof back);
        return back.kind;
    };
    sDeviceAnswer = 0;
    EXPECT_EQ(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(kindNow(), KELD_MATERIAL_KIND_FILE);
    sDeviceAnswer = 1;
    EXPECT_NE(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu), 0);
    // The store may need several rounds of draining to arrive, so the loop waits for it but gives
    // up after 200.
    for (int i = 0; i < 200 && kindNow() != KELD_MATERIAL_KIND_STORAGE; i++) drain();
    EXPECT_EQ(kindNow(), KELD_MATERIAL_KIND_STORAGE);
    EXPECT_EQ(sEdited.size(), 2u);
    EXPECT_EQ(gDialogs, 0u);

    gMACOS->modifiers = CP_MOD_OPTION;
    static int32_t ditl;
    ditl = 0;
    gSteps.push_back([](CPWIND *w) {
        ditl = w->ditlID;
        CP_WIND_HIT_ELEMENT(w, NTM_UI_RE_CANCEL);
    });
    EXPECT_EQ(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu), 0);
    // The generic record dialog came up, and the unchanged count below shows that the component's
    // editor was passed over.
    EXPECT_EQ(ditl, NTM_UI_RECORD_EDIT_DLOG);
    EXPECT_EQ(sEdited.size(), 2u);
    NTM_CURS_DISPOSE(&c);
}
