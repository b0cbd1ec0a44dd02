// The project window: its title, channel texts and smallest size as
// tables, and on the seeded server a dirty window on a new search bin
// that deletes the bin at close, keeps it once saved, and never deletes a
// bin it did not open nor one of another client.
#include <functional>
#include <string>
#include <vector>

#include "content/binlist.h"
#include "content/comhooks.h"
#include "controls/textfield.h"
#include "db/cursor.h"
#include "gui/elemvalue.h"
#include "support/appgui.h"
#include "ui/content/projelem.h"
#include "ui/content/projwind.h"
#include "ui/content/ui_tables.h"
#include "ui/gui_server.h"

namespace projwind_test {

std::string text(const uint8_t *p) { return STR_TEXT(p); }

struct ProjectWindow : GuiServer {
    CPWIND *window = nullptr;

    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TEST_UI_CONTENT_UP();
        ASSERT_TRUE(logOn("editor", password("editor"))) << TEST_FILED_MESSAGES();
    }
    void TearDown() override
    {
        if (window && CP_WIND_EXISTS(window)) CP_WIND_KILL(window);
        TEST_UI_CONTENT_DOWN();
        GuiServer::TearDown();
    }
    KELD_GUI_COM_PROJECT_ELEMENT *element() { return KELD_GUI_COM_PROJECT_ELEMENT_GET(window); }
    // A window on project 1 as the new-bin path opens one, loaded.
    void open()
    {
        window = KELD_GUI_COM_PROJECT_WIND_NEW(KELD_COM_ROOT_PROJECT, &gFCL->info, 0x40010016);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(element(), nullptr);
        ASSERT_TRUE(pump([&] { return element()->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; }));
    }
    // A search bin of project 1 owned by `owner`, shown in the window.
    uint32_t searchBin(const char *name, uint32_t owner, bool show = true)
    {
        KELD_COM_BIN_RECORD b{};
        STR_C2P(name, b.info.name);
        b.info.type = b.settings.type = KELD_BIN_SMART;
        b.info.owner = owner;
        const uint32_t id = KELD_COM_PROJECT_BIN_CREATE(element()->object, KELD_COM_BIN_SEARCHES, &b);
        EXPECT_NE(id, 0u);
        KELD_COM_BIN_INFO info{};
        EXPECT_TRUE(pump([&] { return KELD_COM_PROJECT_BIN_GET_INFO(element()->object, id, &info) != 0; }));
        if (show) {
            EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element(), nullptr, id), 1);
            EXPECT_TRUE(pump([&] { return element()->currentBin == id && _KELD_GUI_COM_PROJECT_WIND_OF(window)->openedBin; }));
        }
        return id;
    }
    // The bin's owner on the server, or -1 when it is not there.
    int64_t ownerOnServer(uint32_t bin)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                         KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT], bin, NTM_CURS_F_RAW);
        if (!c) return -1;
        int64_t owner = -1;
        if (NTM_CURS_RECORD_COUNT(c, 0)) {
            uint32_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("USER"), 0, &v, 4);
            owner = v;
        }
        NTM_CURS_DISPOSE(&c);
        return owner;
    }
    void closeDirty()
    {
        window->flags |= CP_WIND_F_MODIFIED;
        CP_WIND_HIT_CLOSEBOX(window);
        settle(0.5);
        window = nullptr;
    }
};

// Titles by the option word, cut at 63 characters; channels as ordinals.
TEST(ProjectWindowTexts, TitlesAndChannels)
{
    ASSERT_EQ(TEST_APP_GUI_UP(), 1);
    const uint8_t p[] = "\x01P", b[] = "\x01" "B";
    uint8_t long64[64];
    STR_SET_TEXT(long64, std::string(63, 'x'), 63);
    uint8_t t[256];
    KELD_GUI_COM_PROJECT_WIND_TITLE(0, p, b, t);
    EXPECT_EQ(text(t), "Project: P / B");
    KELD_GUI_COM_PROJECT_WIND_TITLE(0, p, nullptr, t);
    EXPECT_EQ(text(t), "Project: P");
    KELD_GUI_COM_PROJECT_WIND_TITLE(KELD_GUI_COM_PROJECT_WIND_O_BIN, p, b, t);
    EXPECT_EQ(text(t), "Bin: B");
    KELD_GUI_COM_PROJECT_WIND_TITLE(0, long64, b, t);
    EXPECT_EQ(t[0], 63);
    TEST_APP_GUI_DOWN();
    const struct {
        uint32_t channel;
        const char *text;
    } channels[] = {{0, ""}, {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"},
                    {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {32, "32nd"}, {65, "'A'"}};
    for (const auto &c : channels) {
        KELD_GUI_COM_PROJECT_ITEM_CHAN_TO_STRING(c.channel, t);
        EXPECT_EQ(text(t), c.text) << c.channel;
    }
}

// The smallest window by the option word.
TEST(ProjectWindowTexts, SmallestSize)
{
    const uint32_t tree = KELD_GUI_COM_PROJECT_O_TREE, above = tree | KELD_GUI_COM_PROJECT_O_TREE_ABOVE,
                   monitor = KELD_GUI_COM_PROJECT_O_MONITOR | KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN,
                   toolbar = KELD_GUI_COM_PROJECT_O_TOOLBAR;
    const struct {
        uint32_t options;
        uint16_t width, height;
    } cases[] = {
        {tree, 300, 120}, {above, 150, 240}, {0, 150, 120}, {tree | toolbar | monitor, 714, 278},
        {tree | toolbar, 532, 198}, {KELD_GUI_COM_PROJECT_O_MONITOR, 150, 278},
        {toolbar | KELD_GUI_COM_PROJECT_O_FORM | KELD_GUI_COM_PROJECT_O_FORM_SHOWN, 796, 278},
    };
    for (const auto &c : cases) {
        uint16_t w = 0, h = 0;
        KELD_GUI_COM_PROJECT_WIND_MIN_SIZE(c.options, &w, &h);
        EXPECT_EQ(w, c.width) << std::hex << c.options;
        EXPECT_EQ(h, c.height) << std::hex << c.options;
    }
}

// A dirty window on a new search bin of this station deletes it at close;
// saved first, the bin stays with no owner.
TEST_F(ProjectWindow, ADirtySearchBinWindowDeletesItsBinUnlessSaved)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const uint32_t mine = gFCL->info.clientId;
    const uint32_t bin = searchBin("Mine", mine);
    ASSERT_EQ(ownerOnServer(bin), int64_t(mine));
    closeDirty();
    EXPECT_TRUE(pump([&] { return ownerOnServer(bin) == -1; })) << "the bin stayed";

    ASSERT_NO_FATAL_FAILURE(open());
    const uint32_t kept = searchBin("Kept", mine);
    window->flags |= CP_WIND_F_MODIFIED;
    window->hook(window, CP_WM_SAVE, 0, 0, nullptr, 0, window->userData);
    EXPECT_FALSE(window->flags & CP_WIND_F_MODIFIED);
    EXPECT_TRUE(pump([&] { return ownerOnServer(kept) == 0; })) << "saved, the bin has no owner";
    CP_WIND_HIT_CLOSEBOX(window);
    settle(0.5);
    window = nullptr;
    EXPECT_EQ(ownerOnServer(kept), 0) << "a saved window's bin stays";

    // Opened on one bin and moved to another, or on another client's bin: nothing else goes.
    ASSERT_NO_FATAL_FAILURE(open());
    const uint32_t theirs = searchBin("Theirs", mine + 1000);
    const uint32_t other = searchBin("Other", mine, false);
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element(), nullptr, other), 1);
    ASSERT_TRUE(pump([&] { return element()->currentBin == other; }));
    closeDirty();
    EXPECT_EQ(ownerOnServer(theirs), int64_t(mine + 1000)) << "another client's bin";
    EXPECT_EQ(ownerOnServer(other), int64_t(mine)) << "the bin moved to";

    // The seeded base as it was.
    ASSERT_NO_FATAL_FAILURE(open());
    for (uint32_t b : {kept, theirs, other}) EXPECT_EQ(KELD_COM_PROJECT_BIN_DELETE(element()->object, b, 1), 1);
    EXPECT_TRUE(pump([&] { return ownerOnServer(kept) == -1 && ownerOnServer(theirs) == -1 && ownerOnServer(other) == -1; }));
}

// The channel dialog by its radio buttons and fields: a number, a letter,
// the letter radio with an empty field giving 0, typing choosing its
// field's kind, and Cancel leaving the channel.
TEST(ProjectWindowChannel, TheDialogEditsNumbersAndLetters)
{
    ASSERT_EQ(TEST_APP_GUI_UP(), 1);
    static std::vector<std::function<void(CPWIND *)>> sSteps;
    static size_t sStep;
    const uint32_t hook = CP_CORE_HOOK_REGISTER(
        [](uint32_t) {
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            if (d && d->hook == _KELD_GUI_COM_PROJECT_CHAN_DIALOG_HOOK && sStep < sSteps.size()) sSteps[sStep++](d);
        },
        0, 1 | 2 | 0x10, nullptr);
    const auto type = [](CPWIND *d, uint16_t item, const char *s) {
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, item));
        ASSERT_NE(tn, nullptr);
        uint8_t t[256];
        STR_C2P(s, t);
        N_TN_SETTEXT(tn, t);
        CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, 1);
    };
    const auto hit = [](uint16_t item) { return [item](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, item); }; };
    const auto letterShown = [](bool letter) {
        return [letter](CPWIND *d) {
            EXPECT_EQ(CP_ELEMENT_GETVAL(d, KELD_GUI_COM_PROJECT_CHAN_LETTER), letter ? 1 : 0);
            EXPECT_EQ(CP_ELEMENT_GETSTATE(d, KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD), letter ? 0 : 1);
        };
    };
    const struct {
        const char *what;
        uint32_t start;
        std::vector<std::function<void(CPWIND *)>> steps;
        int32_t answer;
        uint32_t channel;
    } cases[] = {
        {"a number kept", 3, {letterShown(false), hit(KELD_GUI_COM_PROJECT_CHAN_OK)}, 1, 3},
        {"a letter kept", 65, {letterShown(true), hit(KELD_GUI_COM_PROJECT_CHAN_OK)}, 1, 65},
        {"an empty letter", 3, {hit(KELD_GUI_COM_PROJECT_CHAN_LETTER), letterShown(true), hit(KELD_GUI_COM_PROJECT_CHAN_OK)}, 1, 0},
        {"a number typed", 65,
         {[&](CPWIND *d) { type(d, KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD, "12"); }, letterShown(false),
          hit(KELD_GUI_COM_PROJECT_CHAN_OK)},
         1, 12},
        {"a letter typed", 3,
         {[&](CPWIND *d) { type(d, KELD_GUI_COM_PROJECT_CHAN_LETTER_FIELD, "B"); }, letterShown(true),
          hit(KELD_GUI_COM_PROJECT_CHAN_OK)},
         1, 66},
        {"cancelled", 7, {[&](CPWIND *d) { type(d, KELD_GUI_COM_PROJECT_CHAN_NUMBER_FIELD, "9"); },
                          hit(KELD_GUI_COM_PROJECT_CHAN_CANCEL)}, 0, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sSteps = c.steps;
        sStep = 0;
        uint32_t channel = c.start;
        EXPECT_EQ(KELD_GUI_COM_PROJECT_ITEM_CHAN_EDIT(&channel), c.answer);
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(sStep, c.steps.size());
    }
    CP_CORE_HOOK_UNREGISTER(hook);
    sSteps.clear();
    TEST_APP_GUI_DOWN();
}

}  // namespace projwind_test
