// Property forms on the forms of a resource base: the owner's messages of
// a load, a thing changed during a load, a close during a load, the
// validation of mandatory items, the read-only rule and the visual-settings
// presets. The content manager's property reads are a double of the test's
// that answers when told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/imc.h"
#include "app/propform.h"
#include "ui/app/propmenu.h"
#include "core/memory.h"
#include "gui/menu.h"

#include "app/rembase.h"

namespace {

// One property read a form has asked for and not yet been answered. The double of comPropGet
// appends it and answer() takes it off again; done and refcon are kept because the answer is
// delivered long after the call that asked for it has returned.
struct PropformRead {
    uint32_t job, thing, type, property;
    KELD_COM_PROP_COMPLETION done;
    uint32_t refcon;
};
// Open reads, oldest first. Their order is the order in which the form asked, so tests compare it
// with the order of the items.
std::vector<PropformRead> gPropformReads;
std::vector<uint32_t> gAborted;
// Raised before it is used, so the first read gets job 1 and no read gets job 0.
uint32_t gJobs;
// The bytes of each write at their full length, so a terminating NUL that was sent is part of the
// string.
std::vector<std::string> gSets;

// The owner's messages as text: "5:NAME" for a value, "3:0" for a load end.
std::vector<std::string> gPropformMsgs;
// What data points at depends on the message: a KELD_PROP_DATA for a value, a 32-bit number for a
// load end or an item count. For any other message it is not touched and the number of the message
// alone is logged.
int32_t propformOwner(uint32_t, int32_t msg, void *data, void *, uintptr_t)
{
    std::string s = std::to_string(msg);
    if (msg == KELD_PF_MSG_VALUE) s += ":" + text(static_cast<KELD_PROP_DATA *>(data)->name);
    if (msg == KELD_PF_MSG_LOAD_END || msg == KELD_PF_MSG_ITEMS) s += ":" + std::to_string(*static_cast<uint32_t *>(data));
    gPropformMsgs.push_back(s);
    return 0;
}

// Fixture whose property reads stay open until a test calls answer(), so a test can act at an
// exact point of a load. The doubles are lambdas without captures, which is what lets them be
// stored as plain function pointers; for that reason what they record lives in globals, and SetUp
// has to empty those for each test.
struct PropForms : RemBase {
    void SetUp() override
    {
        RemBase::SetUp();
        start();
        gPropformReads.clear();
        gAborted.clear();
        gSets.clear();
        gPropformMsgs.clear();
        gJobs = 0;
        gKELD_APPL_CONTENT.comPropGet = [](uint32_t thing, uint32_t type, uint32_t property, uint32_t, uint32_t,
                                            KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t) {
            // Nothing is answered from in here, so the form has its job number back before the
            // completion for it can run.
            gPropformReads.push_back({++gJobs, thing, type, property, done, refcon});
            return gJobs;
        };
        // An abort is noted but leaves the read in gPropformReads, so a test can still deliver an
        // answer for a job that was given up.
        gKELD_APPL_CONTENT.comPropAbort = [](uint32_t job) { gAborted.push_back(job); };
        gKELD_APPL_CONTENT.comPropSet = [](uint32_t, uint32_t, const void *value, uint32_t size, uint32_t,
                                            uint32_t) {
            gSets.emplace_back(static_cast<const char *>(value), size);
            return int32_t(1);
        };
    }
    // The forms and the event bus are reset while the base still stands; RemBase takes the base
    // down last.
    void TearDown() override
    {
        _KELD_REM_PROP_FORM_RESET();
        _KELDACM_IMC_RESET();
        RemBase::TearDown();
    }
    // Answers the oldest open read with a text value (property code as
    // its name, 'TEXT' format).
    static void answer(const std::string &value = "v", int32_t status = KELD_COM_PROP_VALUE)
    {
        // A failed ASSERT leaves answer() only. The calling test goes on, so later failures in the
        // same test may merely follow from this one.
        ASSERT_FALSE(gPropformReads.empty());
        const PropformRead r = gPropformReads.front();
        // The entry is copied and removed before done runs, because the last answer of a load can
        // start new reads, and those are pushed into this same vector.
        gPropformReads.erase(gPropformReads.begin());
        uint8_t name[8];
        // The code's highest byte is its first letter, so the value's name reads "NAME" for the
        // property 'NAME'.
        const char code[5] = {char(r.property >> 24), char(r.property >> 16), char(r.property >> 8), char(r.property), 0};
        STR_C2P(code, name);
        // The size counts the terminating NUL: "v" is sent as 2 bytes and an empty string as 1. A
        // status other than KELD_COM_PROP_VALUE comes with a null pointer in place of data.
        KELD_PROP_DATA *d =
            status == KELD_COM_PROP_VALUE ? KELD_PROP_DATA_NEW(CP_FOURCC("TEXT"), name, value.c_str(), uint32_t(value.size() + 1))
                                          : nullptr;
        r.done(status, r.job, d, r.refcon);
    }
    // Opens a form and drains, which brings in the form's definition and gets the property reads
    // asked. The values are still outstanding on return, since draining does not answer the
    // double's reads.
    static uint32_t open(uint32_t form, uint32_t thing, const char (&type)[5])
    {
        const uint32_t id = KELD_REM_PROP_FORM_OPEN(form, thing, CP_FOURCC(type), 0, 0, propformOwner, 0);
        drain();
        return id;
    }
    // A form of mandatory items for the properties given (flags per item).
    static uint32_t mandatoryForm(std::initializer_list<std::pair<const char *, uint32_t>> items)
    {
        // BOOL 1 on the items below is what makes them mandatory, and IDXx counts up from 1 so
        // that they are read in the order of the list.
        const uint32_t form = insert("PRFO", {{"FLAG", 0}}, "Checked");
        int16_t index = 1;
        for (const auto &[property, flags] : items)
            insert("PRFI", {{"PRFO", form}, {"PROP", fourcc(property)}, {"IDXx", uint32_t(index++)}, {"BOOL", 1},
                            {"FLAG", flags}});
        return form;
    }
};
}  // namespace

TEST_F(PropForms, OpeningLoadsTheDefinitionAndTheValuesInOrder)
{
    const uint32_t id = open(1, 77, "clip");
    ASSERT_NE(id, 0u);
    // No value has been answered yet, so this is what opening alone sends. The closing "6:4" gives
    // the item count of form 1.
    EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"0", "2", "4", "6:4"}));
    ASSERT_EQ(gPropformReads.size(), 4u);
    std::vector<uint32_t> properties;
    for (const PropformRead &r : gPropformReads) {
        EXPECT_EQ(r.thing, 77u);
        EXPECT_EQ(r.type, CP_FOURCC("clip"));
        properties.push_back(r.property);
    }
    EXPECT_EQ(properties, (std::vector<uint32_t>{CP_FOURCC("NAME"), CP_FOURCC("DESC"), CP_FOURCC("DURA"),
                                                 CP_FOURCC("CREA")}))
        << "in the items' order";
    // Each answer is passed on as its own value message. The load end follows the fourth one, and
    // its 0 stands against the "3:1" that a failed read gives.
    for (int i = 0; i < 4; i++) answer();
    EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"0", "2", "4", "6:4", "5:NAME", "5:DESC", "5:DURA", "5:CREA", "3:0"}));
    uint32_t *list = nullptr, count = 0;
    ASSERT_EQ(KELD_REM_PROP_FORM_PROPERTY_LIST_GET(id, &list, &count), 1);
    EXPECT_EQ(count, 4u);
    // The list is handed over to the caller, who has to dispose of it.
    MEM_DISPOSE_PTR(&list);
    // A write replaces the cached value.
    EXPECT_EQ(KELD_REM_PROP_FORM_PROPERTY_SET(id, CP_FOURCC("NAME"), "new", 4, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(
                  KELD_REM_PROP_FORM_PROPERTY_GET(id, CP_FOURCC("NAME"), nullptr, nullptr, nullptr, nullptr, nullptr)->value)),
              "new");
}

TEST_F(PropForms, AnotherThingDuringTheLoadRestartsOnceWithoutStaleValues)
{
    // The old thing's last reads answer with a value, or fail: either way
    // the new thing's reads start once they are all in.
    for (const int32_t lastStatus : {KELD_COM_PROP_VALUE, KELD_COM_PROP_FAILED}) {
        SCOPED_TRACE(lastStatus);
        gPropformReads.clear();
        gPropformMsgs.clear();
        const uint32_t id = open(1, 77, "clip");
        // Two of the four reads for thing 77 are answered here. The other two are still running
        // when the thing changes, and their answers must not show up as values of thing 88.
        answer();
        answer();
        ASSERT_EQ(KELD_REM_PROP_FORM_SELECT_THING(id, 88, CP_FOURCC("clip")), 1);
        // Dropped here are the old thing's messages and whatever the selection itself sent, so the
        // list below holds just what the late answers cause.
        gPropformMsgs.clear();
        answer("v", lastStatus);
        answer("v", lastStatus);   // the last of the running reads: the new ones start
        // Neither late answer gives a "5:" message, the failed one gives no "3:1", and the single
        // "2" shows that one new load began.
        EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"2"}));
        ASSERT_EQ(gPropformReads.size(), 4u);
        for (const PropformRead &r : gPropformReads) EXPECT_EQ(r.thing, 88u);
        for (int i = 0; i < 4; i++) answer();
        EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"2", "5:NAME", "5:DESC", "5:DURA", "5:CREA", "3:0"}));
        // Closed so that the form of the first round sends nothing into the messages of the
        // second.
        KELD_REM_PROP_FORM_CLOSE(id);
    }
}

TEST_F(PropForms, ClosingDuringTheLoadSaysSoAtOnceAndNothingAfter)
{
    const uint32_t id = open(1, 77, "clip");
    // One of the four reads is answered, which leaves three running when the form is closed.
    answer();
    gPropformMsgs.clear();
    EXPECT_EQ(KELD_REM_PROP_FORM_CLOSE(id), 1);
    EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"1"}));
    // The id is refused from now on, although the form itself has to outlive the close: three
    // completions that refer to it are still to come.
    EXPECT_EQ(KELD_REM_PROP_FORM_CLOSE(id), 0) << "closed already";
    while (!gPropformReads.empty()) answer();
    EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"1"}));
    EXPECT_EQ(_KELD_REM_PROP_FORM_FIND(id), nullptr) << "the last answer disposed of it";
}

TEST_F(PropForms, MissingMandatoryValuesAreNamedOrBlock)
{
    // One form and the verdict expected of it. The values go to the items by position, because
    // reads are answered oldest first and are asked in item order.
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, uint32_t>> items;
        std::vector<std::string> values;   // "" empty, "-" read failed
        uint8_t valid, blocking;
        std::string message;
    };
    // The wording comes from the resources, so the cases check which items are named and in what
    // order, not the phrasing.
    const std::string one = text(GETRESSTR(KELD_PF_STR, KELD_PF_STR_MISSING_ONE));
    const std::string many = text(GETRESSTR(KELD_PF_STR, KELD_PF_STR_MISSING_MANY));
    const std::string before = text(GETRESSTR(KELD_PF_STR, KELD_PF_STR_BLOCKING_BEFORE));
    const std::string after = text(GETRESSTR(KELD_PF_STR, KELD_PF_STR_BLOCKING_AFTER));
    // With several items empty, the names are joined in item order and a filled item is left out.
    // In the blocking case both items are empty, yet the message names just the blocking one.
    const Case cases[] = {
        {"filled", {{"DESC", 0}}, {"x"}, 1, 0, ""},
        {"one empty", {{"DESC", 0}}, {""}, 0, 0, "\"Description\"" + one},
        {"two empty", {{"DESC", 0}, {"TITL", 0}, {"NAME", 0}}, {"", "", "x"}, 0, 0,
         "\"Description\" & \"Title\"" + many},
        {"read-only is not checked", {{"DESC", KELD_PF_ITEM_READ_ONLY}}, {""}, 1, 0, ""},
        {"blocking", {{"TITL", 0}, {"DESC", KELD_PF_ITEM_BLOCKING}}, {"", ""}, 0, 1, before + "Description" + after},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t form = insert("PRFO", {{"FLAG", 0}}, k.what);
        int16_t index = 1;
        for (const auto &[property, flags] : k.items)
            insert("PRFI", {{"PRFO", form}, {"PROP", fourcc(property)}, {"IDXx", uint32_t(index++)}, {"BOOL", 1},
                            {"FLAG", flags}});
        gPropformReads.clear();
        const uint32_t id = open(form, 5, "proj");
        ASSERT_EQ(gPropformReads.size(), k.values.size());
        // An empty string arrives as a successful read of a single NUL byte. It is therefore an
        // empty value that counts as missing, which is a different path from a failed read.
        for (const std::string &v : k.values) answer(v);
        // The 9s are neither 0 nor 1, so the checks below fail if validation leaves either result
        // unwritten.
        uint8_t valid = 9, blocking = 9, message[256] = {};
        EXPECT_EQ(KELD_REM_PROP_FORM_VALIDATE(id, &valid, message, &blocking), 1);
        EXPECT_EQ(valid, k.valid);
        EXPECT_EQ(blocking, k.blocking);
        EXPECT_EQ(text(message), k.message);
        KELD_REM_PROP_FORM_CLOSE(id);
    }
}

TEST_F(PropForms, AFailedReadCountsAsMissingAndAWriteBeforeAnyValueCachesNothing)
{
    const uint32_t form = mandatoryForm({{"DESC", 0}});
    const uint32_t id = open(form, 5, "proj");
    uint8_t valid = 9;
    EXPECT_EQ(KELD_REM_PROP_FORM_VALIDATE(id, &valid, nullptr, nullptr), 0) << "not ready while loading";
    EXPECT_EQ(KELD_REM_PROP_FORM_PROPERTY_SET(id, CP_FOURCC("DESC"), "x", 2, 0), 0) << "refused while loading";
    answer("", KELD_COM_PROP_FAILED);
    EXPECT_EQ(gPropformMsgs.back(), "3:1");
    // The load failed but ended: the item has no value and counts as missing.
    EXPECT_EQ(KELD_REM_PROP_FORM_VALIDATE(id, &valid, nullptr, nullptr), 1);
    EXPECT_EQ(valid, 0);
    // Once the load has ended, even with a failure, writes are accepted. The size 2 covers "x" and
    // its NUL, and both bytes reach the content manager.
    EXPECT_EQ(KELD_REM_PROP_FORM_PROPERTY_SET(id, CP_FOURCC("DESC"), "x", 2, 0), 1);
    EXPECT_EQ(gSets, (std::vector<std::string>{std::string("x", 2)}));
    // A write replaces a value that was read before. Here the read failed, so there is none to
    // replace and the property stays without a value until it is read again.
    EXPECT_EQ(KELD_REM_PROP_FORM_PROPERTY_GET(id, CP_FOURCC("DESC"), nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(PropForms, ReadOnlyRule)
{
    struct Case {
        const char *property, *type, *format;
        uint32_t flags;
        int32_t readOnly;
    };
    // The answer depends on the pairing and not on the property alone: DURA is fixed on a mark but
    // not on a proj, NAME on a mate but not on a clip. The item's flag or the format MORI makes
    // DESC of a clip read-only, although nothing else about it does.
    const Case cases[] = {
        {"DURA", "mark", "DURA", 0, 1}, {"DURA", "proj", "DURA", 0, 0}, {"NAME", "mate", "STRG", 0, 1},
        {"NAME", "clip", "STRG", 0, 0}, {"KIND", "proj", "UL  ", 0, 1}, {"DESC", "clip", "TEXT", KELD_PF_ITEM_READ_ONLY, 1},
        {"DESC", "clip", "MORI", 0, 1}, {"FLAG", "plst", "UL  ", 0, 1}, {"FLAG", "clip", "UL  ", 0, 0},
    };
    for (const Case &k : cases) {
        // The rule is asked directly, on a zeroed form with just the thing's type set, so it must
        // not need an open form or a loaded definition.
        KELD_REM_PROP_FORM f{};
        f.thingType = fourcc(k.type);
        EXPECT_EQ(_KELD_REM_PROP_FORM_ITEM_IS_READ_ONLY(&f, fourcc(k.format), fourcc(k.property), k.flags), k.readOnly)
            << k.property << " of " << k.type;
    }
}

TEST_F(PropForms, VisualSettingsPresetsAreStoredBigEndianAndShownAsText)
{
    open(1, 77, "clip");
    uint8_t pal[KELD_VISUAL_SETTINGS_SIZE] = {};
    ASSERT_EQ(KELD_REM_PROP_FORM_VISUAL_SETTINGS_GET_BY_ID(pal, 1), 1);
    // 720 is 0x02D0, so the first byte is 2 and the second 0xD0.
    EXPECT_EQ(pal[0], 720 >> 8);
    EXPECT_EQ(pal[1], 720 & 0xFF) << "big-endian in the base";
    uint8_t t[256];
    ASSERT_EQ(KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(pal, t, 0, 7), 1);
    EXPECT_EQ(text(t), "(4:3) - 720 x 576 (702 x 576)");
    KELD_VISUAL_SETTINGS v{};
    KELD_VISUAL_SETTINGS_READ(pal, &v);
    // Moving the top edge up by 3 makes the active height 576 + 3 = 579 in the text below.
    v.top = -3;
    v.margins[0] = 500;
    // Margins are held in hundredths of a percent and shown as whole percents, rounded down: 500
    // gives 5% and 1250 gives 12%. The two margins not set here do not appear in the text.
    v.margins[3] = 1250;
    uint8_t custom[KELD_VISUAL_SETTINGS_SIZE];
    KELD_VISUAL_SETTINGS_WRITE(&v, custom);
    KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(custom, t, 0, KELD_VS_ACTIVE | KELD_VS_MARGINS);
    EXPECT_EQ(text(t), "(702 x 579) - (T: 5%, R: 12%)");
    // The capacity counts characters, and t[0] is the length byte of the result. The calls above
    // pass 0, which sets no limit: they return the whole text.
    KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(custom, t, 10, KELD_VS_ALL);
    EXPECT_EQ(t[0], 10) << "cut to the capacity";

    // The preset menu: every preset is offered; a matching record selects
    // its preset and adds nothing; another adds one more item.
    uint8_t ntsc[KELD_VISUAL_SETTINGS_SIZE] = {};
    ASSERT_EQ(KELD_REM_PROP_FORM_VISUAL_SETTINGS_GET_BY_ID(ntsc, 2), 1);
    struct MenuCase {
        const uint8_t *current;
        uint32_t selected;
    };
    for (const MenuCase &k : {MenuCase{pal, 1}, MenuCase{ntsc, 2}}) {
        // A fresh menu for each case, because the items are appended to what the menu already
        // holds.
        CPMENU *menu = CP_MENU_NEW(300, nullptr);
        ASSERT_NE(menu, nullptr);
        uint32_t selected = 0;
        ASSERT_EQ(KELD_REM_PROP_FORM_VISUAL_SETTINGS_MENU_ADD_ITEMS(menu, k.current, &selected), 1);
        EXPECT_EQ(selected, k.selected);
        EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 4) << "all presets stay choosable";
        CP_MENU_GET_ITEM_TEXT(menu, 1, t);
        EXPECT_EQ(text(t), "CCIR-601 PAL (4:3) - 720 x 576 (702 x 576)");
        CP_MENU_KILL(menu);
    }
    uint32_t selected = 0;
    CPMENU *menu = CP_MENU_NEW(300, nullptr);
    // The custom settings match none of the four presets, so they become item 5 and that item is
    // the selected one.
    ASSERT_EQ(KELD_REM_PROP_FORM_VISUAL_SETTINGS_MENU_ADD_ITEMS(menu, custom, &selected), 1);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 5);
    EXPECT_EQ(selected, 5u);
    CP_MENU_KILL(menu);
}

TEST_F(PropForms, PropertyUpdatesReadTheItemAgainAndLockGoesWithFlag)
{
    const uint32_t form = insert("PRFO", {{"FLAG", 0}}, "Locks");
    insert("PRFI", {{"PRFO", form}, {"PROP", CP_FOURCC("LOCK")}, {"IDXx", 1}});
    insert("PRFI", {{"PRFO", form}, {"PROP", CP_FOURCC("FLAG")}, {"IDXx", 2}});
    insert("PRFI", {{"PRFO", form}, {"PROP", CP_FOURCC("NAME")}, {"IDXx", 3}});
    open(form, 77, "clip");
    while (!gPropformReads.empty()) answer();
    struct Case {
        uint32_t thing, type, property;
        std::vector<uint32_t> reread;
        bool foreign = false;   // from a peer of the other byte order
    };
    // An update of LOCK reads FLAG again as well, while one of NAME reads just itself. An event
    // for thing 78 is not this form's and starts no read.
    const Case cases[] = {
        {77, CP_FOURCC("clip"), CP_FOURCC("LOCK"), {CP_FOURCC("LOCK"), CP_FOURCC("FLAG")}},
        {77, CP_FOURCC("clip"), CP_FOURCC("NAME"), {CP_FOURCC("NAME")}},
        {78, CP_FOURCC("clip"), CP_FOURCC("NAME"), {}},   // another thing
        {77, CP_FOURCC("clip"), CP_FOURCC("NAME"), {CP_FOURCC("NAME")}, true},
    };
    for (const Case &k : cases) {
        uint32_t record[7] = {0, k.thing, k.type, k.property, 0, 0, 0};
        gPropformMsgs.clear();
        if (k.foreign) {
            // The event packet as the server relays it: its header and
            // entries in the writer's order, which is not ours.
            std::vector<uint8_t> packet(KELDACM_IMC_EVENT_HEADER + sizeof record);
            const uint32_t code = KELD_COM_EVENT_PROPERTY;
            const uint16_t order = KELDACM_IMC_NATIVE;
            memcpy(packet.data(), &code, 4);
            memcpy(packet.data() + 4, &order, 2);
            // Each 32-bit word is reversed on its own: thing 77, 0x0000004D, travels as 0x4D000000
            // and matches the form only after it has been turned back.
            for (uint32_t &w : record) w = __builtin_bswap32(w);
            memcpy(packet.data() + KELDACM_IMC_EVENT_HEADER, record, sizeof record);
            void *block = MEM_COPY_MEM(packet.data(), uint32_t(packet.size()), MEM_F_ALLOC);   // the bus takes it
            ASSERT_EQ(_KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, block, uint32_t(packet.size())), 1);
        } else {
            ASSERT_EQ(KELDACM_IMC_BROADCAST_EVENT(KELD_COM_EVENT_PROPERTY, record, sizeof record, 0), 1);
        }
        // There is no drain in between: the reads must already have been asked for when the event
        // call returns.
        std::vector<uint32_t> reread;
        for (const PropformRead &r : gPropformReads) reread.push_back(r.property);
        EXPECT_EQ(reread, k.reread);
        while (!gPropformReads.empty()) answer();
        if (!k.reread.empty()) {
            ASSERT_FALSE(gPropformMsgs.empty());
            EXPECT_EQ(gPropformMsgs.back(), "6:3") << "the owner hears the item changed";
        }
    }
}

TEST_F(PropForms, PredefinedValuesComeSortedAndAFormChosenDuringTheLoadFollowsIt)
{
    const uint32_t item = 1;   // the default form's first item
    for (const char *v : {"Zebra", "Apple", "Mango"}) {
        uint8_t value[256];
        STR_C2P(v, value);
        // The length byte is stored along with the characters, so "Zebra" takes 6 bytes.
        insert("PRFV", {{"PRFI", item}}, nullptr, 0, Blob{"DATA", value, uint32_t(value[0] + 1)});
    }
    // A value of another item, which must not turn up in the list of item 1.
    insert("PRFV", {{"PRFI", 2}}, nullptr, 0, Blob{"DATA", "\005Other", 6});
    // Opened without the helper open(), whose drain would finish loading the definition before the
    // second form could be asked for.
    const uint32_t id = KELD_REM_PROP_FORM_OPEN(1, 77, CP_FOURCC("clip"), 0, 0, propformOwner, 0);
    ASSERT_EQ(KELD_REM_PROP_FORM_SELECT(id, 2), 1) << "the marker form, asked for while the first loads";
    drain();
    uint8_t *values = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(KELD_REM_PROP_FORM_PRE_DEFINED_VALUES_GET(item, &values, &count), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(text(values), "Apple");
    // The values come as one block of 256-byte slots, so the value at index n starts at n * 256.
    // The caller disposes of the block as a whole.
    EXPECT_EQ(text(values + 256), "Mango");
    EXPECT_EQ(text(values + 512), "Zebra");
    MEM_DISPOSE_PTR(&values);
    // The marker form's three items are read, not the first form's four.
    EXPECT_EQ(gPropformReads.size(), 3u);
    EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"0", "2", "2", "4", "6:3"})) << "each load begins with 2";
}

TEST_F(PropForms, ALoadWaitsForItemsAddedOrReadAgainAndNotForItemsRemoved)
{
    const uint32_t id = open(1, 77, "clip");
    ASSERT_EQ(gPropformReads.size(), 4u);
    answer();   // NAME
    uint32_t record[7] = {0, 77, CP_FOURCC("clip"), CP_FOURCC("NAME"), 0, 0, 0};
    // Three reads are still open when NAME, already answered, is reported as changed. It joins the
    // end of the queue, and the load has to wait for it again.
    ASSERT_EQ(KELDACM_IMC_BROADCAST_EVENT(KELD_COM_EVENT_PROPERTY, record, sizeof record, 0), 1);
    insert("PRFI", {{"PRFO", 1}, {"PROP", CP_FOURCC("TITL")}, {"IDXx", 9}});
    drain();
    ASSERT_EQ(gPropformReads.size(), 5u) << "NAME again and the new item";
    EXPECT_EQ(gPropformReads[3].property, CP_FOURCC("NAME"));
    EXPECT_EQ(gPropformReads[4].property, CP_FOURCC("TITL"));
    uint32_t desc = 0;
    // The item's id is available although its value has not been read yet.
    KELD_REM_PROP_FORM_PROPERTY_GET(id, CP_FOURCC("DESC"), nullptr, nullptr, &desc, nullptr, nullptr);
    ASSERT_NE(desc, 0u);
    remove("PRFI", desc);   // before its value came
    drain();
    while (!gPropformReads.empty()) answer();   // DESC's answer finds no item
    // DESC's answer leaves no "5:DESC", NAME is reported twice, and "3:0" comes once, after the
    // item that was added last.
    EXPECT_EQ(gPropformMsgs, (std::vector<std::string>{"0", "2", "4", "6:4", "5:NAME", "6:4", "5:DURA", "5:CREA", "5:NAME",
                                               "5:TITL", "3:0"}));
}
