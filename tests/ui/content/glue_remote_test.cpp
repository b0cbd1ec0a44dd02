// The content windows' glue against the seeded server: the logon dialog's
// location list, the Specials items of the users' groups and the windows
// closed at logoff, and drops of real records turned into dropped things
// (read back by a python3 decoder).
#include <sys/wait.h>

#include <deque>
#include <iostream>
#include <fstream>
#include <sstream>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clm.h"
#include "app/clmsess.h"
#include "controls/stddlg.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "dbui/recdrag.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "routers/hifd.h"
#include "ui/app/clmmenu.h"
#include "ui/app/tabpop.h"
#include "ui/content/dispattr.h"
#include "ui/content/guidrop.h"
#include "ui/content/guiglue.h"
#include "ui/content/uicontent.h"
#include "ui/gui_server.h"

namespace glue_remote_test {

// Steps on the top dialog, one an idle pass: each answers whether it is
// done (else it is tried again the next pass).
std::deque<std::function<bool(CPWIND *)>> gDialogSteps;
std::string gStuck;
int gStepsDone;

void dialogSteps(uint32_t)
{
    static int sPasses;
    static bool sPumping;
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
    // The station's links served while the dialog runs, as the harness's pump does.
    if (!sPumping) {
        sPumping = true;
        KELDACM_APPL_IDLE();
        _CLS_WAIT(1);
        sPumping = false;
    }
    if (gDialogSteps.empty()) {
        gStuck = "a dialog nobody expected: " + std::to_string(d->ditlID);
        CP_DLG_DONE(d, 0);
        return;
    }
    // Taken off first: a step's own dialogs and waits come back here for the next.
    const auto step = gDialogSteps.front();
    gDialogSteps.pop_front();
    if (step(d)) {
        sPasses = 0;
        gStepsDone++;
        return;
    }
    gDialogSteps.push_front(step);
    if (++sPasses > 1000) {
        gStuck = "step " + std::to_string(gStepsDone) + " waited too long on dialog " + std::to_string(d->ditlID);
        gDialogSteps.clear();
        CP_DLG_DONE(d, 0);
    }
}

N_TN *field(CPWIND *d, uint16_t item) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, item)); }

std::string textOf(CPWIND *d, uint16_t item)
{
    uint8_t t[256] = {0};
    if (N_TN *tn = field(d, item)) N_TN_GETTEXT(tn, t);
    return STR_TEXT(t);
}

void setText(CPWIND *d, uint16_t item, const std::string &s)
{
    uint8_t t[256];
    STR_C2P(s.c_str(), t);
    if (N_TN *tn = field(d, item)) N_TN_SETTEXT(tn, t);
}

bool isLogon(CPWIND *d) { return d->ditlID == KELDGUI_LOGON_DIALOG; }

std::vector<std::string> popupItems(CPWIND *d, uint16_t item)
{
    std::vector<std::string> out;
    const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(d->elements, item);
    auto *menu = e ? static_cast<CPMENU *>(e->popupMenu) : nullptr;
    for (int16_t i = 1; menu && i <= CP_MENU_COUNT_ITEMS(menu); i++) {
        uint8_t t[256];
        CP_MENU_GET_ITEM_TEXT(menu, i, t);
        out.push_back(STR_TEXT(t));
    }
    return out;
}

std::vector<std::string> menuTexts(int16_t id)
{
    std::vector<std::string> out;
    CPMENU *m = CP_MENU_GET_REF(id);
    for (int16_t i = 1; m && i <= CP_MENU_COUNT_ITEMS(m); i++) {
        uint8_t t[256];
        CP_MENU_GET_ITEM_TEXT(m, i, t);
        out.push_back(STR_TEXT(t));
    }
    return out;
}

std::vector<uint32_t> gSavedAtKill;

// A project window that keeps a preference blob when it goes.
uint32_t projectWindowHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == CP_WM_KILLBEGIN) {
        KELDCLM_SAVE_PREFERENCE(KELDCLM_GET_CURRENT_INFO(), CP_FOURCC("PWin"), 8, "lastsave");
        gSavedAtKill.push_back(w->classID);
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

struct GlueServer : GuiServer {
    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        KELD_UI_CONTENT_REGISTER();
        gDialogSteps.clear();
        gStuck.clear();
    }
    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        gDialogSteps.clear();
        GuiServer::TearDown();
    }
    // The logon dialog run by the steps; whether a logon is current.
    bool logOnBySteps(std::vector<std::function<bool(CPWIND *)>> steps)
    {
        gDialogSteps.assign(steps.begin(), steps.end());
        gStepsDone = 0;
        gKELD_APPL_CLM.logonDialog = KELDGUI_ACM_LOGON_DLG;
        static uint32_t sLogons;
        sLogons = 0;
        KELDCLM_LOGON_NOTIFICATION_ADD([](int32_t, uintptr_t) { sLogons++; }, 0);
        hook = CP_CORE_HOOK_REGISTER(dialogSteps, 0, 1 | 2 | 0x10, nullptr);
        if (KELDACM_APPL_CONTEXT_GET()->applId) KELDCLM_LOGON(0);
        else KELD_TEST_REGISTER_STATION(settings, port);
        const bool on = KELD_TEST_PUMP_STATION([] { return sLogons > 0 || !gStuck.empty(); }, 60) && gFCL;
        CP_CORE_HOOK_UNREGISTER(hook);
        hook = 0;
        EXPECT_EQ(gStuck, "");
        return on;
    }
    std::string prefsFile(const std::string &user) const { return settings + "/Client/Pref " + user + ".mac"; }
    uint32_t hook = 0;
};

std::vector<uint32_t> actionCodes()
{
    std::vector<uint32_t> codes;
    for (const HIFD_NEED &n : gHIFD ? gHIFD->needs : std::vector<HIFD_NEED>{})
        if (n.hook == _KELDGUI_HIFD_HOOK) codes.push_back(n.code);
    return codes;
}

bool contains(const std::vector<uint8_t> &bytes, const std::string &what)
{
    return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

// Before anyone is logged on the location field lists the locations and
// completes a typed beginning; an empty user name and an unknown location
// keep the dialog open (the second after asking); the chosen location is
// the logged-on client's.
TEST_F(GlueServer, LogonDialogListsAndCompletesLocations)
{
    const GUI_TEST_SEED &s = seeded();
    std::vector<std::string> listed;
    int beeps = 0;
    bool asked = false;
    const bool on = logOnBySteps({
        [&](CPWIND *d) {   // the list came over the logged-off link
            if (!isLogon(d)) return false;
            listed = popupItems(d, KELDGUI_LOGON_LOCATION);
            return listed.size() >= 2;
        },
        [&](CPWIND *d) {   // no user name: refused here
            beeps = PLAT_HL_BEEPS();
            setText(d, KELDGUI_LOGON_USER, "");
            setText(d, KELDGUI_LOGON_PASSWORD, "anything");
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_OK);
            return true;
        },
        [&](CPWIND *d) {   // still there; an unknown location is asked about
            if (!isLogon(d) || gFCL) return false;
            EXPECT_GT(PLAT_HL_BEEPS(), beeps);
            setText(d, KELDGUI_LOGON_USER, "editor");
            setText(d, KELDGUI_LOGON_PASSWORD, password("editor"));
            setText(d, KELDGUI_LOGON_LOCATION, "Nowhere");
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_OK);
            return true;
        },
        [&](CPWIND *d) {   // the question: no
            if (isLogon(d)) return false;
            asked = true;
            CP_WIND_HIT_ELEMENT(d, 3);
            return true;
        },
        [&](CPWIND *d) {   // back with the text kept; "st" typed into an empty field
            if (!isLogon(d)) return false;
            EXPECT_EQ(textOf(d, KELDGUI_LOGON_LOCATION), "Nowhere");
            EXPECT_EQ(gFCL, nullptr);
            setText(d, KELDGUI_LOGON_LOCATION, "");
            CP_WIND_SETFOCUS(d, KELDGUI_LOGON_LOCATION);
            PLAT_HL_KEY('s', 0, 0);
            return true;
        },
        [&](CPWIND *d) {
            if (textOf(d, KELDGUI_LOGON_LOCATION) != "Studio A") return false;
            CP_WIND_HIT_ELEMENT(d, KELDGUI_LOGON_OK);
            return true;
        },
    });
    ASSERT_TRUE(on) << TEST_FILED_MESSAGES();
    EXPECT_EQ(listed, (std::vector<std::string>{"Edit suite 2", "Studio A"}));
    EXPECT_TRUE(asked);
    EXPECT_EQ(gFCL->info.userId, 5u);
    EXPECT_EQ(gFCL->info.locationId, s.locations[0]);
    KELDGUI_LOGON_PREFS prefs{};
    KELDGUI_LOGON_PREFS_GET(&gFCL->info, &prefs);
    EXPECT_EQ(STR_TEXT(prefs.locationName), "Studio A");
    KELDCLM_LOGOFF();
}

// Each user's groups give his Specials items; at logoff the content
// windows go before the preferences are written, so what a window saves
// as it goes is in the user's preferences file; the menu keeps item 1.
TEST_F(GlueServer, SpecialsOfTheUsersGroupsAndCloseAllAtLogoff)
{
    mkdir((settings + "/Client").c_str(), 0755);
    ASSERT_TRUE(logOnThroughDialog("editor", password("editor")));
    KELDCLM_MENU_ADJUST();
    EXPECT_EQ(menuTexts(int16_t(KELDCLM_MENU_CLIENT)),
              (std::vector<std::string>{"Log Off", "-", "Content Navigator", "Timeline Editor"}));
    CPMENU *client = CP_MENU_GET_REF(int16_t(KELDCLM_MENU_CLIENT));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(client, 3), 1);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(client, 4), 1);
    EXPECT_EQ(actionCodes(), (std::vector<uint32_t>{1, 2, 3}));

    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, projectWindowHook, nullptr, 0, nullptr, 3329);
    ASSERT_NE(w, nullptr);
    gSavedAtKill.clear();
    KELDCLM_LOGOFF();
    EXPECT_EQ(gSavedAtKill, std::vector<uint32_t>{3329});
    EXPECT_TRUE(contains(TEST_READ_FILE(prefsFile("editor")), "lastsave")) << "the window's last save is in the file";
    KELDCLM_MENU_ADJUST();
    EXPECT_EQ(menuTexts(int16_t(KELDCLM_MENU_CLIENT)).size(), 1u);
    EXPECT_TRUE(actionCodes().empty()) << "the actions go with the logoff";
}

// The viewer's groups give no window: no item, the two actions.
TEST_F(GlueServer, SpecialsOfAViewer)
{
    ASSERT_TRUE(logOnThroughDialog("viewer", password("viewer")));
    KELDCLM_MENU_ADJUST();
    EXPECT_EQ(menuTexts(int16_t(KELDCLM_MENU_CLIENT)), std::vector<std::string>{"Log Off"});
    EXPECT_EQ(actionCodes(), (std::vector<uint32_t>{1, 2}));
    KELDCLM_LOGOFF();
}

// A drag of the records of a cursor as a record view makes it: the table's
// entry, 'DATA', 'FIEL', 'NTMU', 'TEXT'.
struct RecordDrag {
    std::vector<uint8_t> records, label{'C', 'l', 'i', 'p', 's', 0};
    std::vector<NTM_FIELD> fields;
    NTM_UI_DROP_CURSOR source{};
    std::vector<CPDD_FLAVOR> entries;
    explicit RecordDrag(const NTM_CURS *c)
    {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            const uint8_t *r = _NTM_CURS_RECORD_AT(c, 0, i);
            records.insert(records.end(), r, r + c->desc.d.recordSize);
        }
        fields.assign(c->desc.fields, c->desc.fields + c->desc.d.fieldCount);
        source = {c->baseId, c->desc.d.tableId, c->desc.d.recordSize, c->flags & NTM_CURS_F_RAW, c->desc.d};
        const auto add = [&](uint32_t flavor, const void *data, size_t size) {
            CPDD_FLAVOR e{};
            e.flavor = flavor;
            e.data = reinterpret_cast<uintptr_t>(data);
            e.size = uint32_t(size);
            entries.push_back(e);
        };
        add(c->desc.d.tableId, label.data(), label.size() - 1);
        add(NTM_UI_FLAVOR_DATA, records.data(), records.size());
        add(NTM_UI_FLAVOR_FIELDS, fields.data(), fields.size() * sizeof(NTM_FIELD));
        add(NTM_UI_FLAVOR_CURSOR, &source, sizeof source);
        add(NTM_UI_FLAVOR_TEXT, label.data(), label.size() - 1);
    }
};

CPDD_FLAVOR flavour(uint32_t type, const void *data, size_t size)
{
    CPDD_FLAVOR e{};
    e.flavor = type;
    e.data = reinterpret_cast<uintptr_t>(data);
    e.size = uint32_t(size);
    return e;
}

// 'fdrg' data of n records in wire order: a 'clip' named, row i; the
// first name's length byte set when given.
std::vector<uint8_t> thingsOnTheWire(uint32_t n, size_t tail = 0, uint8_t firstLength = 0)
{
    std::vector<KELD_GUI_DROPPED_THING> t(n);
    for (uint32_t i = 0; i < n; i++) {
        t[i] = {};
        t[i].type = KELD_GUI_THING_CLIP;
        t[i].id = 700 + i;
        t[i].dispAttr = 0x80000 | (i << 12);
        t[i].extra = i;
        STR_C2P(("wire " + std::to_string(i)).c_str(), t[i].name);
        t[i].binBool = 1;
    }
    if (firstLength) t[0].name[0] = firstLength;
    KELD_GUI_DROPPED_THING_SWAP(t.data(), n);
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(t.data()), reinterpret_cast<uint8_t *>(t.data() + n));
    bytes.resize(bytes.size() + tail, 0xEE);
    return bytes;
}

// The records through the python decoder, one line each.
std::vector<std::string> decoded(const KELD_GUI_DROPPED_THING *things, uint32_t n)
{
    std::vector<KELD_GUI_DROPPED_THING> wire(things, things + n);
    KELD_GUI_DROPPED_THING_SWAP(wire.data(), n);
    const std::string dir = TEST_TEMP_DIR("fdrg");
    TEST_WRITE_FILE(dir + "/things", std::vector<uint8_t>(reinterpret_cast<uint8_t *>(wire.data()),
                                                          reinterpret_cast<uint8_t *>(wire.data() + n)));
    const auto pairs = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/ui/content/fdrg_decode.py", dir + "/things"});
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < n; i++) lines.push_back(pairs.count(std::to_string(i)) ? pairs.at(std::to_string(i)) : "");
    return lines;
}

// Drops as one table: the first usable flavour decides; whole 'fdrg'
// records only; files; nothing usable is null and 0. The records' bytes as
// an outside decoder reads them.
TEST_F(GlueServer, DropsBecomeDroppedThings)
{
    ASSERT_TRUE(logOn("editor", password("editor")));
    const GUI_TEST_SEED &s = seeded();
    NTM_CURS *clips = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("CLIP"),
                                          KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT], NTM_CURS_F_RAW);
    ASSERT_NE(clips, nullptr);
    std::vector<std::string> clipLines;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(clips, 0); i++) {
        uint8_t name[256] = {0};
        NTM_CURS_FIELD_GET(clips, 0, CP_FOURCC("NAME"), i, name, sizeof name);
        clipLines.push_back("clip|" + std::to_string(NTM_CURS_RECORD_GET_ID(clips, 0, i)) + "|0|0x0|0|" + STR_TEXT(name) +
                            "|0|0|||0|0");
    }
    ASSERT_EQ(clipLines.size(), s.clips.size());
    RecordDrag drag(clips);
    NTM_CURS_DISPOSE(&clips);

    const std::vector<uint8_t> two = thingsOnTheWire(2), twoAndABit = thingsOnTheWire(2, 1300 - 1216);
    ASSERT_EQ(two.size(), 1216u);
    const std::vector<std::string> wireLines = {"clip|700|0|0x80000|0|wire 0|0|0|||1|0",
                                                "clip|701|0|0x81000|1|wire 1|0|0|||1|0"};
    CPDD_HFSITEM files[2] = {};
    for (int i = 0; i < 2; i++) {
        const std::string path = sWorld.dir + "/media/" + (i ? "bars.mov" : "testsrc.mov");
        ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &files[i].spec, 1), 0);
    }
    const std::string text = "no things here";
    std::vector<CPDD_FLAVOR> recordsThenThings = drag.entries, thingsThenRecords, filesOnly, nothing;
    recordsThenThings.push_back(flavour(KELD_GUI_FLAVOR_THINGS, two.data(), two.size()));
    thingsThenRecords.push_back(flavour(KELD_GUI_FLAVOR_THINGS, two.data(), two.size()));
    thingsThenRecords.insert(thingsThenRecords.end(), drag.entries.begin(), drag.entries.end());
    filesOnly.push_back(flavour(CPDD_FLAVOR_TEXT, text.data(), text.size()));
    filesOnly.push_back(flavour(CPDD_FLAVOR_HFS, files, sizeof files));
    nothing.push_back(flavour(CPDD_FLAVOR_TEXT, text.data(), text.size()));
    std::vector<CPDD_FLAVOR> oddThings = {flavour(KELD_GUI_FLAVOR_THINGS, twoAndABit.data(), twoAndABit.size())};
    // A record-list drag whose records are gone.
    std::vector<CPDD_FLAVOR> goneRecords = drag.entries;
    goneRecords[1].size = 0;

    const struct {
        const char *what;
        std::vector<CPDD_FLAVOR> *drop;
        std::vector<std::string> lines;   // the decoder's
        bool fileNames;
    } cases[] = {
        {"records before 'fdrg'", &recordsThenThings, clipLines, false},
        {"'fdrg' before records", &thingsThenRecords, wireLines, false},
        {"1,300 bytes of 'fdrg': two records", &oddThings, wireLines, false},
        {"files", &filesOnly, {}, true},
        {"nothing usable", &nothing, {}, false},
        {"a record list without records", &goneRecords, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t n = 99;
        KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(c.drop->data(), int32_t(c.drop->size()), &n);
        if (c.fileNames) {
            ASSERT_EQ(n, 2u);
            std::vector<std::string> want;
            for (const CPDD_HFSITEM &f : files)
                want.push_back("hfs |0|0|0x0|0||" + std::to_string(f.spec.vRefNum) + "|" + std::to_string(f.spec.parID) +
                               "|" + STR_TEXT(f.spec.name) + "|" + f.spec.path + "|0|0");
            EXPECT_EQ(decoded(things, n), want);
            EXPECT_EQ(STR_TEXT(want.size() ? files[1].spec.name : nullptr), "bars.mov");
        } else if (c.lines.empty()) {
            EXPECT_EQ(things, nullptr);
            EXPECT_EQ(n, 0u);
        } else {
            ASSERT_EQ(n, c.lines.size());
            EXPECT_EQ(decoded(things, n), c.lines);
        }
        MEM_DISPOSE_PTR(&things);
    }
    EXPECT_EQ(KELDGUI_GET_DROPPED_THINGS(nullptr, 0, nullptr), nullptr);
    // A name's length byte past the field is taken as 63.
    const std::vector<uint8_t> longName = thingsOnTheWire(1, 0, 200);
    CPDD_FLAVOR e = flavour(KELD_GUI_FLAVOR_THINGS, longName.data(), longName.size());
    uint32_t n = 0;
    KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(&e, 1, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(things[0].name[0], 63);
    MEM_DISPOSE_PTR(&things);
    KELDCLM_LOGOFF();
}

// The child's side: the editor opened from the event loop on a word with a
// colour and a style; "ready" once it has been on screen a while.
void openEditorOnce(uint32_t)
{
    static bool sOpened;
    if (sOpened) return;
    sOpened = true;
    CP_CORE_HOOK_REGISTER(
        [](uint32_t) {
            static int sShown;
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            if (!d || d->ditlID != KELD_GUI_DISPATTR_DIALOG || ++sShown != 30) return;
            const std::string v = std::getenv(GuiServer::kSdlChildVar);
            const size_t from = v.find('|') + 1;
            std::ofstream(v.substr(from, v.find('|', from) - from) + "/ready") << "1";
        },
        0, 1 | 2 | 0x10, nullptr);
    uint32_t word = 0x80000 | (0x16u << 12) | 0x900;
    KELD_GUI_COM_EDIT_DISPATTR(&word);
}

TEST(GlueScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] { CP_CORE_HOOK_REGISTER(openEditorOnce, 0, 1 | 2 | 0x10, nullptr); });
}

// The editor on SDL2 under Xvfb: its palette's swatches in their colours
// (behind the default appearance's light text the levels start at 0: red
// level 3 alone is 38400, 0, 0; red 2 with green 1 is 25600, 12800, 0).
TEST_F(GlueServer, TheDisplayAttributeEditorOnAnXScreen)
{
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string png = (keep ? std::string(keep) : TEST_TEMP_DIR("glueshot")) + "/dispattr.png";
    TEST_SHOT shot;
    ASSERT_TRUE(screenshotOnX("ui_content_tests", "GlueScreenChild.Run", "editor", png, &shot));
    const auto near = [](uint32_t rgb, uint32_t r, uint32_t g, uint32_t b) {
        const auto d = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
        return d(rgb >> 16 & 0xFF, r) <= 2 && d(rgb >> 8 & 0xFF, g) <= 2 && d(rgb & 0xFF, b) <= 2;
    };
    int reds = 0, browns = 0;
    for (int v = 0; v < shot.height; v++)
        for (int h = 0; h < shot.width; h++) {
            const uint32_t rgb = shot.rgb(v, h);
            reds += near(rgb, 38400 / 257, 0, 0);
            browns += near(rgb, 25600 / 257, 12800 / 257, 0);
        }
    // A swatch of each, 13 x 13 pixels.
    EXPECT_GE(reds, 169) << png;
    EXPECT_GE(browns, 169) << png;
    std::cout << "screenshot: " << png << "\n";
}

}  // namespace glue_remote_test
