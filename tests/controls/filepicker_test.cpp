/*
 * filepicker_test.cpp -- the file picker: its folder listing and
 * filtering by mode and type, the hot list's preference entry, and the
 * dialog driven through its hook (store-mode names, the path pop-up, the
 * last folder).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/filepicker.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "gui/menu.h"
#include "kinds_fixture.h"

namespace {

namespace fs = std::filesystem;

// Turns a length-prefixed string into a std::string: byte 0 is the length and the characters start
// at byte 1, so {3, 's', 'u', 'b'} gives "sub" and a zero length gives an empty string.
std::string text(const uint8_t *s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

// A failed conversion is reported with the path but does not stop the test: ASSERT_ macros need a
// void function, and this one returns the spec.
CP_FSSPEC folderSpec(const std::string &path)
{
    CP_FSSPEC s{};
    EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 1), 0) << path;
    return s;
}

void touch(const std::string &path) { TEST_WRITE_FILE(path, {'x'}); }

// Gives each test its own settings folder, and so its own hot list file. The path is kept in a
// member so that the characters behind c_str() outlive TearDown, which resets the options. The
// last folder is forgotten on both sides of a test, since a folder confirmed in one test would
// otherwise be where the next one's picker starts.
class FilePickerTest : public KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        settings = TEST_TEMP_DIR("fp-settings");
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        _CP_FP_FORGET_LAST_FOLDER();
    }
    void TearDown() override
    {
        gSHELL_OPTIONS = {};
        _CP_FP_FORGET_LAST_FOLDER();
        KindsTest::TearDown();
    }
    std::string hotFile() const { return settings + "/File Picker Hot List"; }
    std::string settings;
};

// Names listed for one mode, type and filter, sorted.
std::vector<std::string> listed(const CP_FSSPEC &folder, uint32_t mode, uint32_t type, CP_FP_FILTER_PROC filter)
{
    // Lists without a dialog: a zeroed record gets just the fields the listing depends on, and
    // _CP_FP_DIR_CHANGED fills entries, infos and count. Both arrays belong to the caller
    // afterwards, hence the two disposals once the names are copied out.
    CP_FP_REC fp{};
    fp.mode = mode;
    fp.fileType = type;
    fp.filter = filter;
    fp.folder = folder;
    _CP_FP_DIR_CHANGED(&fp);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < fp.count; i++) names.push_back(text(fp.entries[i].name));
    MEM_DISPOSE_PTR(&fp.entries);
    MEM_DISPOSE_PTR(&fp.infos);
    std::sort(names.begin(), names.end());
    return names;
}

// A nonzero answer leaves the entry out. The length test comes first because size() - 4 would wrap
// round for a shorter name and make substr throw; "b.wav" has 5 characters, so substr(1) is ".wav"
// and the answer is 1.
int32_t rejectWav(const CP_FSSPEC *spec)
{
    const std::string n = text(spec->name);
    return n.size() > 4 && n.substr(n.size() - 4) == ".wav";
}

} // namespace

TEST_F(FilePickerTest, ListingKeepsWhatTheModeAndTypeAllow)
{
    const std::string dir = TEST_TEMP_DIR("fp-list");
    touch(dir + "/a.txt");
    touch(dir + "/b.wav");
    touch(dir + "/.c.txt");
    fs::create_directory(dir + "/sub");
    fs::create_directory(dir + "/.dotdir");
    fs::create_directory(dir + "/lost+found");   // string 2099/19: never listed
    const CP_FSSPEC folder = folderSpec(dir);
    using V = std::vector<std::string>;
    // Expected names are in byte order, where a dot sorts before the letters, to match the sort in
    // listed(). In the filter row ".c.txt" and ".dotdir" are missing although rejectWav answers 0
    // for them: setting a filter hides invisible entries, just as naming a type does. "sub" stays
    // in the TEXT row because a type does not rule out folders.
    const struct {
        const char *what;
        uint32_t mode, type;
        CP_FP_FILTER_PROC filter;
        V names;
    } cases[] = {
        {"any type, no filter: invisible entries too", CP_FP_MODE_SELECT_FILE, CP_FP_ANY_TYPE, nullptr,
         V{".c.txt", ".dotdir", "a.txt", "b.wav", "sub"}},
        {"a type: that type, no invisible entries", CP_FP_MODE_SELECT_FILE, CP_FOURCC("TEXT"), nullptr,
         V{"a.txt", "sub"}},
        {"a filter: what it accepts", CP_FP_MODE_SELECT_FILE, CP_FP_ANY_TYPE, rejectWav, V{"a.txt", "sub"}},
        {"store: folders only", CP_FP_MODE_STORE_FILE, CP_FP_ANY_TYPE, nullptr, V{"sub"}},
        {"folder: folders only", CP_FP_MODE_SELECT_DIRECTORY, CP_FP_ANY_TYPE, nullptr, V{"sub"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listed(folder, c.mode, c.type, c.filter), c.names);
    }
    // The volume list holds the desktop's items too, hidden ones left out.
    const std::string desk = TEST_TEMP_DIR("fp-desk");
    fs::create_directory(desk + "/shown");
    fs::create_directory(desk + "/.hidden");
    touch(desk + "/.note");
    // The variable is set just around this one listing, so that later ones in the process do not
    // see the temporary desktop.
    setenv("XDG_DESKTOP_DIR", desk.c_str(), 1);
    CP_FP_REC fp{};
    fp.mode = CP_FP_MODE_SELECT_DIRECTORY;
    fp.fileType = CP_FP_ANY_TYPE;
    fp.showVolumes = 1;
    _CP_FP_DIR_CHANGED(&fp);
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(fp.showingVolumes, 1);
    V names, kinds;
    for (uint16_t i = 0; i < fp.count; i++) {
        names.push_back(text(fp.entries[i].name));
        // entries and infos run in parallel: index i means the same item in both.
        kinds.push_back(fp.infos[i].type == CP_FP_TYPE_VOLUME ? "volume" : "other");
    }
    MEM_DISPOSE_PTR(&fp.entries);
    MEM_DISPOSE_PTR(&fp.infos);
    // The volumes differ from machine to machine, so these checks look for single items instead of
    // comparing the whole list.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "volume"), kinds.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "shown"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ".hidden"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ".note"), names.end());

    // A folder that cannot be listed gives an empty list.
    fs::remove_all(dir);
    // The spec was made while the folder existed and now leads nowhere. The listing must still
    // leave a count of 0 and arrays that can be disposed of.
    EXPECT_EQ(listed(folder, CP_FP_MODE_SELECT_FILE, CP_FP_ANY_TYPE, nullptr), V{});
}

TEST_F(FilePickerTest, HotListAddAndRemoveRewriteItsPreferenceEntry)
{
    const std::string base = TEST_TEMP_DIR("fp-hot");
    fs::create_directory(base + "/one");
    fs::create_directory(base + "/two");
    const CP_FSSPEC one = folderSpec(base + "/one"), two = folderSpec(base + "/two");
    uint8_t pathOne[256], pathTwo[256];
    ASSERT_EQ(FT_FSSpec2PATHNAME(&one, pathOne), 0);
    ASSERT_EQ(FT_FSSpec2PATHNAME(&two, pathTwo), 0);
    // Builds the expected bytes of one hot list record: the length byte, the path, then zeros up
    // to 256. A path of 20 characters fills bytes 0 to 20 and leaves 235 zeros; the longest, 255,
    // fills the record exactly.
    auto record = [](const uint8_t *path) {
        std::vector<uint8_t> r(256, 0);
        std::copy(path, path + path[0] + 1, r.begin());
        return r;
    };
    auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // With a null pointer the call just counts the records, and a missing file counts as none.
    EXPECT_EQ(_CP_FP_HOTLIST_READ(nullptr), 0u);
    ASSERT_EQ(_CP_FP_HOTLIST_ADD(&one), 1);
    ASSERT_EQ(_CP_FP_HOTLIST_ADD(&two), 1);
    EXPECT_EQ(TEST_READ_FILE(hotFile()), concat(record(pathOne), record(pathTwo)));
    uint8_t *records = nullptr;
    ASSERT_EQ(_CP_FP_HOTLIST_READ(&records), 2u);
    CP_FSSPEC back{};
    ASSERT_EQ(FT_PATHNAME2FSSpec(records + 256, &back, 0), 1);   // a record leads back to its folder
    EXPECT_EQ(FT_DIR_EQUAL(&back, &two), 1);
    MEM_DISPOSE_PTR(&records);

    EXPECT_EQ(_CP_FP_HOTLIST_REMOVE(2), 0);   // no such record: the entry stays
    // Indexes start at 0 and the later record moves up into the gap, so the same index removes the
    // second folder below.
    ASSERT_EQ(_CP_FP_HOTLIST_REMOVE(0), 1);
    EXPECT_EQ(TEST_READ_FILE(hotFile()), record(pathTwo));
    ASSERT_EQ(_CP_FP_HOTLIST_REMOVE(0), 1);   // the last one: the entry goes
    EXPECT_FALSE(fs::exists(hotFile()));

    // A folder whose full path name is longer than a record holds is not
    // added (cut to fit, the path would name another folder or none).
    std::string deep = base;
    // Five levels of 61 characters, slash included, add 305 to the base path, more than the 255 a
    // length byte can express, while each single name stays short enough for the file system.
    for (int i = 0; i < 5; i++) deep += "/" + std::string(60, char('a' + i));
    fs::create_directories(deep);
    const CP_FSSPEC far = folderSpec(deep);
    EXPECT_EQ(_CP_FP_HOTLIST_ADD(&far), 0);
    EXPECT_FALSE(fs::exists(hotFile()));

    // A partial record at the end is not a record; adding keeps whole ones.
    std::vector<uint8_t> odd = record(pathOne);
    // One whole record of 256 bytes plus ten stray bytes makes 266, which counts as one record.
    // The add must drop the tail, so that the new record starts at offset 256 and the file ends up
    // 512 bytes long.
    odd.resize(256 + 10, 7);
    TEST_WRITE_FILE(hotFile(), odd);
    EXPECT_EQ(_CP_FP_HOTLIST_READ(nullptr), 1u);
    ASSERT_EQ(_CP_FP_HOTLIST_ADD(&two), 1);
    EXPECT_EQ(TEST_READ_FILE(hotFile()), concat(record(pathOne), record(pathTwo)));
}
// ---- the dialog, played through a core hook ----

namespace {

// What the user does on the idle passes of the picker's loop: each step
// runs once, except that a step answering false is tried again next pass.
using Step = std::function<bool(CPWIND *, CP_FP_REC *)>;
std::vector<Step> gUser;
// Index of the step to run next. It stays at or past the end once a script has been played, so a
// test that plays another must set it back to 0 along with the new gUser.
size_t gUserStep;

// Wraps a callable without a result as a step that is done after one run. The void body lets a
// step use ASSERT_ macros; a failed one leaves the body, yet the step still counts as done. The
// callable is copied, but what it captures by reference must live until the dialog ends.
template <class F> Step once(F f)
{
    return [f](CPWIND *d, CP_FP_REC *fp) {
        f(d, fp);
        return true;
    };
}

void userHook(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return;
    if (gUserStep >= gUser.size()) {   // the user has done everything: never wait forever
        // gUserStep goes on counting idle passes after the script's end. With a script of one step
        // it stands at 1 and passes the limit of 51 on the 51st further pass; the dialog is then
        // ended with 0, so the test fails instead of hanging.
        if (++gUserStep > gUser.size() + 50) {
            ADD_FAILURE() << "the picker did not end";
            CP_DLG_DONE(d, 0);
        }
        return;
    }
    // This holds for the picker's own dialog. Another dialog may be on top, as in the new folder
    // test, so a step that can meet one checks d->hook and leaves fp alone.
    auto *fp = static_cast<CP_FP_REC *>(d->userData);
    // The index moves on after the step returns, so a step that ran the event loop itself would be
    // entered a second time.
    if (gUser[gUserStep](d, fp)) gUserStep++;
}

void clickItem(CPWIND *d, uint16_t index)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(d->elements, index);
    ASSERT_NE(e, nullptr);
    // CP_POINT takes the vertical coordinate first. An item with top 10, bottom 30, left 100 and
    // right 180 is clicked at v 20, h 140, then converted from view to screen coordinates.
    const CP_POINT l{int16_t((e->rect.top + e->rect.bottom) / 2), int16_t((e->rect.left + e->rect.right) / 2)};
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->view, &l, &g);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
}

std::string nameField(CPWIND *d)
{
    uint8_t t[256] = {0};
    CP_ELEMENT_GETVAL_BY_TYPE(d, 8, CP_VT_PSTR, t);
    return text(t);
}

// Row of the entry named `name`, or -1.
int32_t rowOf(const CP_FP_REC *fp, const char *name)
{
    for (uint16_t i = 0; i < fp->count; i++)
        if (text(fp->entries[i].name) == name) return i;
    // Callers cast the row to uint32_t, where -1 becomes 4294967295, so a name that may be missing
    // is to be checked before the cast.
    return -1;
}

// The user chooses item v of the path pop-up.
void choosePath(CP_FP_REC *fp, int32_t v)
{
    // Sets the value and then reports the change, which is what makes the picker move. The move is
    // complete on return: callers read fp->folder straight away.
    N_PU_SETVAL(&fp->pathPopup, v);
    CP_ELEMENT_DISPATCH_VALCHANGED(fp->pathPopup.element, 1);
}

// Adds a home folder with known contents, where the picker opens as long as no last folder is
// remembered, and the hook that plays gUser. The old script is cleared before the hook is
// registered, so no step left by an earlier test can run.
class FilePickerDialogTest : public FilePickerTest {
protected:
    void SetUp() override
    {
        FilePickerTest::SetUp();
        gUser.clear();
        gUserStep = 0;
        ASSERT_NE(CP_CORE_HOOK_REGISTER(userHook, 0, 1 | 2 | 0x10, nullptr), 0u);
        home = TEST_TEMP_DIR("fp-home");
        fs::create_directories(home + "/sub/deeper");
        touch(home + "/notes.txt");
        ap.homeDir = folderSpec(home);
    }
    std::string home;
};

} // namespace

TEST_F(FilePickerDialogTest, StoreModeMakesTheNameLegalAndKeepsOkOffWithoutOne)
{
    CP_FSSPEC result{};
    // The name passed in is the one the dialog proposes, as the first snapshot shows.
    STR_C2P("draft", result.name);
    std::vector<std::string> texts;
    std::vector<int32_t> okStates;
    auto note = [&](CPWIND *d) {
        texts.push_back(nameField(d));
        okStates.push_back(CP_ELEMENT_GETSTATE(d, 1));
    };
    // A text field reports the user's typing when it loses the focus.
    gUser = {
        once([&](CPWIND *d, CP_FP_REC *) {
            note(d);
            CP_WIND_SETFOCUS(d, 8);
            PLAT_HL_KEY(8, 0x33, 0);   // the focus selects the whole name: backspace clears it
        }),
        [&](CPWIND *d, CP_FP_REC *) { return nameField(d).empty(); },   // the keys are taken
        once([&](CPWIND *d, CP_FP_REC *) { CP_WIND_SETFOCUS(d, 0); }),
        once([&](CPWIND *d, CP_FP_REC *) {
            // Leaving the field had a step of its own, so this snapshot, one pass later, sees the
            // reported name and the OK state that follows from it.
            note(d);
            CP_WIND_SETFOCUS(d, 8);
            // Both the slash and the colon have to become underscores. The length stays 5 either
            // way, so the next step can wait for the fifth character.
            for (char c : std::string("a/b:c")) PLAT_HL_KEY(uint8_t(c), 0, 0);
        }),
        [&](CPWIND *d, CP_FP_REC *) { return nameField(d).size() == 5; },
        once([&](CPWIND *d, CP_FP_REC *) { CP_WIND_SETFOCUS(d, 0); }),
        once([&](CPWIND *d, CP_FP_REC *fp) {
            note(d);
            EXPECT_EQ(fp->count, 1u);   // no files in store mode: "sub" alone
            clickItem(d, 1);
        }),
    };
    ASSERT_EQ(CP_FP_STORE_FILE(&result, TEST_PSTR("Export to:")), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"draft", "", "a_b_c"}));
    EXPECT_EQ(okStates, (std::vector<int32_t>{1, 0, 1}));
    const CP_FSSPEC h = folderSpec(home);
    EXPECT_EQ(FT_DIR_EQUAL(&result, &h), 1);
    EXPECT_EQ(text(result.name), "a_b_c");
}

TEST_F(FilePickerDialogTest, FolderModeReturnsTheShownFolderOrTheSelectedOneAndRemembersOnlyConfirmedFolders)
{
    const CP_FSSPEC h = folderSpec(home), sub = folderSpec(home + "/sub");
    CP_FSSPEC result{};
    // The dialog with "sub" selected: its row in the highlight, OK enabled.
    auto shot = [](CPWIND *d, CP_FP_REC *fp) {
        CP_RECT row{};
        N_RV_GETITEMRECT(&row, &fp->rv, 1, 0, 0, 0);
        // A point close to the row's top right corner, away from the start of the name, so that
        // the pixel shows the highlight and not a letter.
        const CP_POINT in = {int16_t(row.top + 2), int16_t(row.right - 4)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->view, &in, &g);
        CP_RGB hilite{};
        GDI_GET_HILITE_COLOR(&hilite);
        // Packs the colour's 16-bit channels into 0xRRGGBB by their high bytes: red 0x3300, green
        // 0x6600 and blue 0xCC00 give 0x3366CC.
        const uint32_t want = (uint32_t(hilite.red >> 8) << 16) | (uint32_t(hilite.green >> 8) << 8) | (hilite.blue >> 8);
        EXPECT_EQ(PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF, want);
        EXPECT_EQ(CP_ELEMENT_GETSTATE(d, 1), 1);
        EXPECT_EQ(PLAT_HL_SAVE_PNG((TEST_TEMP_DIR("fp-shot") + "/picker.png").c_str()), 1);
    };
    // Nothing selected: the folder shown.
    gUser = {once([](CPWIND *d, CP_FP_REC *) { clickItem(d, 1); })};
    gUserStep = 0;
    ASSERT_EQ(CP_FP_SELECT_DIRECTORY(&result, TEST_PSTR("Folder:"), 0), 1);
    EXPECT_EQ(FT_DIR_EQUAL(&result, &h), 1);
    EXPECT_EQ(result.name[0], 0);
    // The subfolder selected: that one.
    gUser = {once([](CPWIND *, CP_FP_REC *fp) {
                 ASSERT_GE(rowOf(fp, "sub"), 0);
                 N_RV_SELECT_ITEM(&fp->rv, uint32_t(rowOf(fp, "sub")));
             }),
             once([&](CPWIND *d, CP_FP_REC *fp) {
                 // The row was selected in the step before, which gives the loop a pass to draw
                 // the highlight before the pixel is read.
                 shot(d, fp);
                 clickItem(d, 1);
             })};
    gUserStep = 0;
    ASSERT_EQ(CP_FP_SELECT_DIRECTORY(&result, TEST_PSTR("Folder:"), 0), 1);
    EXPECT_EQ(FT_DIR_EQUAL(&result, &sub), 1);
    // Walked into "sub", then cancelled: the next picker starts where the
    // last one was confirmed.
    gUser = {once([](CPWIND *d, CP_FP_REC *fp) {
                 N_RV_SELECT_ITEM(&fp->rv, uint32_t(rowOf(fp, "sub")));
                 clickItem(d, 13);
             }),
             once([](CPWIND *d, CP_FP_REC *) { clickItem(d, 2); })};
    gUserStep = 0;
    EXPECT_EQ(CP_FP_SELECT_DIRECTORY(&result, TEST_PSTR("Folder:"), 0), 0);
    CP_FSSPEC startedIn{};
    gUser = {once([&](CPWIND *d, CP_FP_REC *fp) {
        // Copied while the dialog is open, since the picker's record is not to be relied on after
        // the call returns.
        startedIn = fp->folder;
        clickItem(d, 2);
    })};
    gUserStep = 0;
    EXPECT_EQ(CP_FP_SELECT_FILE(&result, nullptr, CP_FP_ANY_TYPE, nullptr), 0);
    // Home is expected, not "sub": the second picker returned "sub" as a selected row while home
    // was the folder shown, and the third was cancelled.
    EXPECT_EQ(FT_DIR_EQUAL(&startedIn, &h), 1);
}

TEST_F(FilePickerDialogTest, PathPopupAndKeysWalkUpToTheRootAndTheVolumes)
{
    ap.homeDir = folderSpec(home + "/sub/deeper");
    const CP_FSSPEC sub = folderSpec(home + "/sub");
    // All start false and are checked after the dialog has closed, so a step that never ran fails
    // the test too.
    bool up = false, root = false, volumes = false, pageUpAtRoot = false;
    ASSERT_EQ(_CP_FP_HOTLIST_ADD(&sub), 1);
    std::string hotItem;
    gUser = {
        once([&](CPWIND *d, CP_FP_REC *fp) {
            uint8_t t[256] = {0};
            // With any other number of items t stays empty, and the comparison with "sub" fails.
            if (CP_MENU_COUNT_ITEMS(fp->hotMenu) == 1) CP_MENU_GET_ITEM_TEXT(fp->hotMenu, 1, t);
            hotItem = text(t);   // the hot list's folders by name
            choosePath(fp, 2);   // one folder up
            up = FT_DIR_EQUAL(&fp->folder, &sub) && !fp->showingVolumes;
            // The menu is counted again after a move because its length follows the depth of the
            // folder. The volumes are its last item and the root the one before, hence count - 1.
            const int32_t count = CP_MENU_COUNT_ITEMS(N_PU_GET_MENU(&fp->pathPopup));
            choosePath(fp, count - 1);   // the volume's root
            root = fp->folder.parID == 2 && !fp->showingVolumes;
            _CP_FP_WIND_HOOK(d, CP_WM_KEY, 11, 0, nullptr, 0, fp);   // Page Up at the root
            pageUpAtRoot = fp->showingVolumes != 0;
            // Without going back to the folder, showingVolumes would still be set from Page Up,
            // and the choice below would prove nothing.
            _CP_FP_WIND_HOOK(d, CP_WM_KEY, -5, 0, nullptr, 0, fp);   // F5: the folder again
            const int32_t n = CP_MENU_COUNT_ITEMS(N_PU_GET_MENU(&fp->pathPopup));
            choosePath(fp, n);   // the volumes
            volumes = fp->showingVolumes != 0 && CP_ELEMENT_GETSTATE(d, 12) == 0;
            clickItem(d, 2);
        }),
    };
    CP_FSSPEC result{};
    EXPECT_EQ(CP_FP_SELECT_FILE(&result, nullptr, CP_FP_ANY_TYPE, nullptr), 0);
    EXPECT_EQ(hotItem, "sub");
    EXPECT_TRUE(up);
    EXPECT_TRUE(root);
    EXPECT_TRUE(pageUpAtRoot);
    EXPECT_TRUE(volumes);
}

TEST_F(FilePickerDialogTest, HotListPanelAddsThroughTheFolderPickerAndRemovesTheSelectedRow)
{
    gCORE->behaviour.fileFlags |= 2;   // the toolkit's own panels
    CPWIND *w = plainWindow(CP_VIEW_K_DOCUMENT);
    CP_VIEW_SET_SIZE(w->view, 560, 300, 0);
    ASSERT_EQ(CP_WIND_APPEND_DITL_EXTENDED(w, nullptr, 2026, 1), 5);
    w->hook = _CP_FP_HOTLIST_PANEL;
    _CP_FP_HOTLIST_PANEL(w, CP_WM_INIT, 0, 0, nullptr, 0, nullptr);
    N_RV *rv = N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1));
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 0u);
    // Add: the folder picker opens in the home folder; "sub" is chosen.
    gUser = {once([](CPWIND *d, CP_FP_REC *fp) {
        N_RV_SELECT_ITEM(&fp->rv, uint32_t(rowOf(fp, "sub")));
        clickItem(d, 1);
    })};
    // The call returns after the nested picker has closed, so the script that answers it must be
    // in place beforehand.
    _CP_FP_HOTLIST_PANEL(w, CP_WM_HIT, 0, 3, nullptr, 0, nullptr);
    EXPECT_EQ(rv->rowCount, 1u);
    EXPECT_EQ(TEST_READ_FILE(hotFile()).size(), 256u);
    // Cancelled: nothing changes.
    gUser = {once([](CPWIND *d, CP_FP_REC *) { clickItem(d, 2); })};
    gUserStep = 0;
    _CP_FP_HOTLIST_PANEL(w, CP_WM_HIT, 0, 3, nullptr, 0, nullptr);
    EXPECT_EQ(rv->rowCount, 1u);
    // Remove the selected row: the entry goes.
    N_RV_SELECT_ITEM(rv, 0);
    _CP_FP_HOTLIST_PANEL(w, CP_WM_HIT, 0, 4, nullptr, 0, nullptr);
    EXPECT_EQ(rv->rowCount, 0u);
    EXPECT_FALSE(fs::exists(hotFile()));
    CP_WIND_KILL(w);
}

TEST_F(FilePickerDialogTest, NewFolderIsMadeUnderALegalNameAndEntered)
{
    CP_FSSPEC shownAfter{};
    gUser = {
        once([](CPWIND *d, CP_FP_REC *) { clickItem(d, 15); }),
        [](CPWIND *d, CP_FP_REC *) {   // the string dialog: one text field
            // The click may not have opened the name dialog yet; while the picker is still on top,
            // the step answers false and is tried again.
            if (d->hook == _CP_FP_WIND_HOOK) return false;
            for (CPELEMENT *e = d->elements; e; e = e->next)
                if (N_TN *f = N_TN_OF(e)) N_TN_SETTEXT(f, TEST_PSTR("a/b"));
            clickItem(d, 1);
            return true;
        },
        [&](CPWIND *d, CP_FP_REC *fp) {
            // Waits for the name dialog to close. Once the picker is on top again, its folder must
            // already be the new one.
            if (d->hook != _CP_FP_WIND_HOOK) return false;
            shownAfter = fp->folder;
            clickItem(d, 2);
            return true;
        },
    };
    CP_FSSPEC result{};
    // The picker itself is cancelled, which does not undo the new folder: it must still be on
    // disk.
    EXPECT_EQ(CP_FP_SELECT_DIRECTORY(&result, nullptr, 0), 0);
    ASSERT_TRUE(fs::is_directory(home + "/a_b"));
    const CP_FSSPEC made = folderSpec(home + "/a_b");
    EXPECT_EQ(FT_DIR_EQUAL(&shownAfter, &made), 1);
}

TEST_F(FilePickerDialogTest, CoreOpenPanelOffersEveryTypeOfItsList)
{
    gCORE->behaviour.fileFlags |= 2;   // the toolkit's own panels
    touch(home + "/b.wav");
    touch(home + "/c.png");
    // count says how many entries of types apply; the row for all types passes 0. "sub" is in each
    // list because folders stay open to browsing whatever the types.
    const struct {
        const char *what;
        std::vector<uint32_t> types;
        uint32_t count;
        std::vector<std::string> names;
    } cases[] = {
        {"all types", {CP_FP_ANY_TYPE}, 0, {"b.wav", "c.png", "notes.txt", "sub"}},
        {"one type", {CP_FOURCC("TEXT")}, 1, {"notes.txt", "sub"}},
        {"two types", {CP_FOURCC("TEXT"), CP_FOURCC("WAVE")}, 2, {"b.wav", "notes.txt", "sub"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        gUser = {once([&](CPWIND *d, CP_FP_REC *fp) {
            for (uint16_t i = 0; i < fp->count; i++) names.push_back(text(fp->entries[i].name));
            std::sort(names.begin(), names.end());
            // "notes.txt" is offered in all three cases, so the same choice can end each dialog.
            N_RV_SELECT_ITEM(&fp->rv, uint32_t(rowOf(fp, "notes.txt")));
            clickItem(d, 1);
        })};
        gUserStep = 0;
        CP_FSSPEC chosen{};
        EXPECT_EQ(FT_SFOPEN(&chosen, TEST_PSTR("Open:"), c.types.data(), c.count), 1);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(text(chosen.name), "notes.txt");
    }
}
