// The clip view against the seeded server, logged on as the editor: views
// opened, found again and reused; the trim pane's list, its save question,
// the server's echoes of a clip changed and deleted; the clip-material
// window; the player request through an AV monitor the test registers; and
// a screenshot of a view on SDL2 under Xvfb.
#include <algorithm>
#include <functional>
#include <set>

#include "app/clmsess.h"
#include "content/comreq.h"
#include "content/markerobj.h"
#include "content/thingprop.h"
#include "content/finderwords.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/timepanes.h"
#include "controls/treeview.h"
#include "core/input.h"
#include "core/translation.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "events/evmbrows.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "platform/ticks.h"
#include "players/mpr.h"
#include "routers/hifd.h"
#include "ui/app/applmenu.h"
#include "ui/content/cliptrim.h"
#include "ui/content/guiclips.h"
#include "ui/content/clipview.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/markelem.h"
#include "ui/content/poster.h"
#include "render/prxitems.h"
#include "ui/content/uicontent.h"
#include "ui/players/mprpane.h"
#include "ui/gui_server.h"

namespace clipview_remote_test {

constexpr int16_t kDocCloseDialog = 2003, kQuestionDialog = 2004;
constexpr int32_t kYes = 1;

// The answer the save question gets, and how often it and a yes-no question were asked.
int gDocCloseAnswer, gDocCloseAsked, gQuestionsAsked;
// The steps taken in the poster editor, one each time it is on top.
std::vector<std::function<void(CPWIND *)>> gPosterSteps;
size_t gPosterStep;
// The steps taken in the clip name dialog, one each time it is on top; the alerts' texts.
std::vector<std::function<void(CPWIND *)>> gNameSteps;
size_t gNameStep;
std::vector<std::string> gAlerts;

void answerDialogs(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    // The poster editor's dialog hosts a pane, which takes over its view and hook: found by its saved hook.
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if ((w->hook == _KELD_GUI_POSTER_EDIT_DIALOG_HOOK || w->savedHook == _KELD_GUI_POSTER_EDIT_DIALOG_HOOK) &&
            (w->flags & CP_WIND_F_MODAL))
            d = w;
    if (d && d->hook == _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_DIALOG_HOOK) {
        if (!(d->flags & CP_WIND_F_MODAL)) return;   // ended, not yet gone
        if (gNameStep < gNameSteps.size()) gNameSteps[gNameStep++](d);
        else CP_DLG_DONE(d, 0);   // a dialog the test did not expect
    } else if (d && (d->hook == _KELD_GUI_POSTER_EDIT_DIALOG_HOOK || d->savedHook == _KELD_GUI_POSTER_EDIT_DIALOG_HOOK)) {
        if (!(d->flags & CP_WIND_F_MODAL)) return;
        if (gPosterStep < gPosterSteps.size()) gPosterSteps[gPosterStep++](d);
        else CP_DLG_DONE(d, KELD_GUI_POSTER_DLG_CANCEL);
    } else if (d && d->hook == _CP_STDDLG_ALERT_HOOK && d->userData &&
               (static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->flags & CP_STDDLG_F_ALERT)) {
        const auto *r = static_cast<CP_STDDLG_ALERT_REC *>(d->userData);
        gAlerts.push_back(r->message ? STR_TEXT(r->message) : "");
        CP_WIND_HIT_ELEMENT(d, 1);
    } else if (d && d->ditlID == kDocCloseDialog) {
        gDocCloseAsked++;
        CP_DLG_DONE(d, gDocCloseAnswer);
    } else if (d && d->ditlID == kQuestionDialog) {
        gQuestionsAsked++;
        CP_DLG_DONE(d, kYes);
    }
}

// The AV monitor the test stands in for: one destination and two option bytes.
struct Monitor {
    uint32_t destination;
    uint8_t options[2];
    int made, killed;
};
Monitor gMonitor;
constexpr uint32_t kMonitorId = 77;

std::vector<CPWIND *> views(uint32_t cls = KELD_GUI_CLASS_CLIP_VIEW)
{
    std::vector<CPWIND *> out;
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w->classID == cls && !(w->flags & CP_WIND_F_KILLING)) out.push_back(w);
    return out;
}

KELDGUI_CLIPTRIM_PANE *trimOf(CPWIND *w)
{
    KELDGUI_CLIP_PANE *p = KELDGUI_CLIP_VIEW_PANE(w);
    return p ? p->trim : nullptr;
}

std::string titleOf(CPWIND *w)
{
    uint8_t t[256] = {};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, t);
    return STR_TEXT(t);
}

struct ClipViewServer : GuiServer {
    uint32_t hook = 0;
    std::vector<uint32_t> made;   // clips the test made, deleted at its end

    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        KELD_UI_CONTENT_REGISTER();
        ASSERT_TRUE(KELD_TEST_LOG_ON_STATION(settings, port, "editor", password("editor"))) << TEST_FILED_MESSAGES();
        gDocCloseAnswer = gDocCloseAsked = gQuestionsAsked = 0;
        gNameSteps.clear();
        gNameStep = 0;
        gPosterSteps.clear();
        gPosterStep = 0;
        gAlerts.clear();
        hook = CP_CORE_HOOK_REGISTER(answerDialogs, 0, 1 | 2 | 0x10, nullptr);
    }
    void TearDown() override
    {
        PLAT_TICKS_FIX(0, 0);
        if (gMACOS) gMACOS->modifiers = 0;
        for (CPWIND *w : views()) {
            if (KELDGUI_CLIPTRIM_PANE *t = trimOf(w)) t->dirty = 0;
            CP_WIND_KILL(w);
        }
        gKELDGUI_HANDLERS.avMonitorNew = nullptr;
        gKELDGUI_HANDLERS.avMonitorKill = nullptr;
        gKELDGUI_HANDLERS.avMonitorGetDestination = nullptr;
        gKELDGUI_HANDLERS.avMonitorSetTitle = nullptr;
        gKELDGUI_HANDLERS.avMonitorClear = nullptr;
        for (uint32_t clip : made) KELDCOM_DELETE(clip, 1, 0);
        if (!made.empty()) settle(0.3);
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        GuiServer::TearDown();
    }
    static KELDACM_CLIENT_INFO *info() { return KELDCLM_GET_CURRENT_INFO(); }
    static CLS_CLIENT *link() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }

    // A clip record written through a cursor: its id.
    uint32_t makeClip(const std::vector<uint8_t> &name, uint32_t from, uint32_t to, uint32_t flags = 0,
                      uint32_t length = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CLIP, NTM_CURS_F_NO_AUTO_QUERY, link(), nullptr, 0);
        uint32_t id = 0;
        if (c && NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_NAME, 0, name.data(), uint32_t(name.size()), 0);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_COM_F_FROM, 0, from);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_COM_F_TO, 0, to);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_COM_F_FLAG, 0, flags);
            if (length) {
                CPD offs{};
                CPD_MAKE_FROM_FRAMES(&offs, length);
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_OFFS, 0, &offs, sizeof offs, 0);
            }
            if (NTM_CURS_SELECTION_INSERT(c, 1) == 1) id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        if (id) made.push_back(id);
        return id;
    }
    // A field of a clip changed by another cursor (the views hear the echo):
    // a word, or the bytes of a name.
    static bool setField(uint32_t clip, uint32_t field, uint32_t value, const std::vector<uint8_t> &bytes = {})
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, link(), clip, 0);
        bool ok = c && NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0);
        if (ok && bytes.empty()) ok = NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, value);
        if (ok && !bytes.empty()) ok = NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, bytes.data(), uint32_t(bytes.size()), 0);
        ok = ok && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
        if (c) NTM_CURS_DISPOSE(&c);
        return ok;
    }
    static uint32_t cursorWord(NTM_CURS *c, uint32_t clip, uint32_t field)
    {
        const int32_t at = c ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, clip) : -1;
        uint32_t v = 0;
        if (at >= 0) NTM_CURS_FIELD_GET(c, 0, field, uint32_t(at), &v, 4);
        return v;
    }
    // A view opened on the clips: the window once it shows the first.
    CPWIND *open(std::vector<uint32_t> clips, uint32_t flags = KELDGUI_CLIP_VIEW_F_LIST)
    {
        const size_t before = views().size();
        if (KELDGUI_CLIP_VIEW_EXT2(clips.data(), uint32_t(clips.size()), info(), flags,
                                   KELDGUI_CLIP_VIEW_NO_POSITION) != 1)
            return nullptr;
        if (views().size() != before + 1) return nullptr;
        CPWIND *w = views().back();
        return shows(w, clips[0]) ? w : nullptr;
    }
    bool shows(CPWIND *w, uint32_t clip)
    {
        return pump([&] {
            KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
            return t && t->currentClip == clip && KELDGUI_CLIP_VIEW_PANE(w)->currentClip == clip;
        }, 20);
    }
    static std::string nameOf(KELDGUI_CLIPTRIM_PANE *t, uint32_t clip)
    {
        const KELDGUI_CLIPTRIM_LIST_ENTRY *e = KELDGUI_CLIPTRIM_PANE_ENTRY(t, clip);
        return e ? STR_TEXT(e->name) : "(not listed)";
    }
};

// A listed clip brings its view forward (a position moves its player);
// Option opens a second window; flag 4 reuses the first view; a view
// without a list does not answer for its clip; the Clips menu lists them.
TEST_F(ClipViewServer, ViewsAreFoundAgainReusedOrMadeAnew)
{
    const GUI_TEST_SEED &s = seeded();
    CPWIND *first = open({s.clips[0], s.clips[1]});
    ASSERT_NE(first, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(first);
    ASSERT_TRUE(pump([&] { return nameOf(t, s.clips[1])[0] != '('; })) << "both clips listed";
    ASSERT_TRUE(pump([&] { return nameOf(t, s.clips[1]) != "" && nameOf(t, s.clips[0]) != ""; }));
    EXPECT_EQ(titleOf(first), "Clip: \"" + nameOf(t, s.clips[0]) + "\"");
    // The view state written with the pane's layout.
    const uint8_t *ctpr = KELDCLM_READ_PREFERENCE(info(), KELDGUI_CLIPTRIM_PREFS_KEY, KELDGUI_CLIPTRIM_PREFS_SIZE);
    ASSERT_NE(ctpr, nullptr);
    EXPECT_EQ(CORE_GET_BE32(ctpr), 1u);
    EXPECT_EQ(CORE_GET_BE32(ctpr + 4), 2u);
    // The content set-up answered: the editor (right 8) may trim.
    ASSERT_TRUE(pump([&] { return t->setupCookie == 0; }));
    for (uint16_t e : {KELDGUI_CLIPTRIM_E_SPLIT, KELDGUI_CLIPTRIM_E_NEW_SUBCLIP, KELDGUI_CLIPTRIM_E_RANGE_CLIP})
        EXPECT_TRUE(CP_ELEMENT_GETSTATE(t->window, e)) << e;

    // Listed: the same view, the player's position given.
    ASSERT_EQ(KELDGUI_CLIP_VIEW_EXT2(&s.clips[1], 1, info(), 0, 250), 1);
    EXPECT_EQ(views().size(), 1u);
    ASSERT_TRUE(shows(first, s.clips[1]));
    EXPECT_EQ(t->gotoPosition, 250u);
    EXPECT_EQ(titleOf(first), "Clip: \"" + nameOf(t, s.clips[1]) + "\"");

    // Option held: a second window all the same.
    gMACOS->modifiers = CP_MOD_OPTION;
    ASSERT_EQ(KELDGUI_CLIP_VIEW_EXT2(&s.clips[1], 1, info(), KELDGUI_CLIP_VIEW_F_LIST, KELDGUI_CLIP_VIEW_NO_POSITION), 1);
    gMACOS->modifiers = 0;
    ASSERT_EQ(views().size(), 2u);
    // Flag 4: the first view of the window list takes the clip.
    ASSERT_EQ(KELDGUI_CLIP_VIEW_EXT2(&s.clips[0], 1, info(), KELDGUI_CLIP_VIEW_F_REUSE, KELDGUI_CLIP_VIEW_NO_POSITION), 1);
    EXPECT_EQ(views().size(), 2u);
    EXPECT_TRUE(shows(views().front(), s.clips[0]));

    // The Clips menu's entries: the open views' clips.
    gKELD_APPL_GUI.clipMenuSetup();
    std::set<uint32_t> listed;
    for (const KELDGUI_CLIP_MENU_ENTRY &e : _KELD_GUI_CLIP_MENU_ENTRIES()) listed.insert(e.clip);
    EXPECT_EQ(listed, (std::set<uint32_t>{s.clips[0], s.clips[1]}));

    // Views without a list: opening the clip again makes another window.
    for (CPWIND *w : views()) CP_WIND_KILL(w);
    ASSERT_EQ(KELDGUI_CLIP_VIEW(s.clips[0], info(), 1), 1) << "flag 4 without a view opens one";
    ASSERT_EQ(KELDGUI_CLIP_VIEW(s.clips[0], info(), 1), 1);
    EXPECT_EQ(views().size(), 2u);
    for (CPWIND *w : views()) {
        EXPECT_TRUE(shows(w, s.clips[0]));
        EXPECT_TRUE(trimOf(w)->list.empty());
    }
}

// Selecting while dirty asks the save question: 3 keeps the clip and its
// row and refuses; 1 keeps the clip without reading it again; 2 reads it
// again from the server. Closing a dirty view whose question is cancelled
// leaves it open.
TEST_F(ClipViewServer, SelectingWhileDirtyAsksTheSaveQuestion)
{
    const GUI_TEST_SEED &s = seeded();
    CPWIND *w = open({s.clips[0], s.clips[1]});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    const struct {
        int answer;
        uint32_t ask;
        int32_t result;
        uint32_t shown;
        bool reread;
    } cases[] = {
        {3, s.clips[1], 0, s.clips[0], false},
        {1, s.clips[0], 1, s.clips[0], false},
        {2, s.clips[0], 1, s.clips[0], true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        gDocCloseAnswer = c.answer;
        gDocCloseAsked = 0;
        t->dirty = 1;
        t->gotoPending = 0;
        EXPECT_EQ(KELDGUI_CLIPTRIM_PANE_SELECT_ID(t, c.ask), c.result);
        EXPECT_EQ(gDocCloseAsked, 1);
        EXPECT_EQ(t->currentClip, c.shown);
        EXPECT_EQ(t->dirty, c.answer == 3 ? 1 : 0);
        EXPECT_EQ(t->gotoPending != 0, c.reread);
        uint16_t row = 0;
        ASSERT_TRUE(t->rv && N_RV_GET_FIRST_SELECTED(t->rv, &row));
        EXPECT_EQ(t->list[row].clip, c.shown);
    }
    EXPECT_TRUE(KELDGUI_CLIP_VIEW_IS_DIRTY(w) == 0);
    t->dirty = 1;
    EXPECT_EQ(KELDGUI_CLIP_VIEW_IS_DIRTY(w), 1);
    EXPECT_EQ(gKELD_APPL_GUI.fileSaveFor(w), 1) << "File > Save";
    gDocCloseAnswer = 3;
    w->hook(w, CP_WM_CLOSE, 0, 0, nullptr, 0, w->userData);
    ASSERT_EQ(views().size(), 1u) << "a cancelled question keeps the view";
    EXPECT_EQ(t->currentClip, s.clips[0]);
    gDocCloseAnswer = 2;
    w->hook(w, CP_WM_CLOSE, 0, 0, nullptr, 0, w->userData);
    EXPECT_TRUE(views().empty());
}

// The list: an entry shows its id in hexadecimal until its record comes; a
// sub-clip sharing the master's material joins its group, after it; a dropped clip is
// added; the context menu deletes the current clip, leaving the pane clean.
TEST_F(ClipViewServer, TheListGroupsRelatedClipsTakesDropsAndDeletes)
{
    const GUI_TEST_SEED &s = seeded();
    const uint8_t name[] = {7, 'R', 'e', 'l', 'a', 't', 'e', 'd'};
    const uint32_t related = makeClip({name, name + sizeof name}, 0, 0, KELDGUI_CLIP_F_SUBCLIP);
    ASSERT_NE(related, 0u);
    ASSERT_EQ(KELDCOM_ATTACH_MATERIAL(s.materials[0], related), 1);
    settle(0.3);

    ASSERT_EQ(KELDGUI_CLIP_VIEW_EXT2(&s.clips[0], 1, info(), KELDGUI_CLIP_VIEW_F_LIST, KELDGUI_CLIP_VIEW_NO_POSITION), 1);
    CPWIND *w = views().back();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    ASSERT_EQ(t->list.size(), 1u);
    uint8_t text[256];
    KELDGUI_CLIPTRIM_ENTRY_TEXT(t->list[0], text);
    char hex[16];
    snprintf(hex, sizeof hex, "%08x", s.clips[0]);
    EXPECT_EQ(STR_TEXT(text), hex) << "before its record came";
    ASSERT_TRUE(shows(w, s.clips[0]));
    ASSERT_TRUE(pump([&] { return nameOf(t, related) == "Related"; })) << "the related clip joins the list";
    EXPECT_EQ(KELDGUI_CLIPTRIM_PANE_ENTRY(t, related)->group, s.clips[0]);
    EXPECT_EQ(KELDGUI_CLIPTRIM_PANE_ENTRY(t, s.clips[0])->group, s.clips[0]);
    EXPECT_EQ(t->list.back().clip, related) << "the sub-clip after its master";
    KELDGUI_CLIPTRIM_ENTRY_TEXT(*KELDGUI_CLIPTRIM_PANE_ENTRY(t, s.clips[0]), text);
    EXPECT_EQ(STR_TEXT(text), STR_TEXT(t->clipName));

    // A clip dropped as a dropped thing.
    KELD_GUI_DROPPED_THING thing{};
    thing.type = KELD_GUI_THING_CLIP;
    thing.id = s.clips[1];
    KELD_GUI_DROPPED_THING_SWAP(&thing, 1);
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_FLAVOR_THINGS;
    f.data = reinterpret_cast<uintptr_t>(&thing);
    f.size = sizeof thing;
    t->window->hook(t->window, CP_WM_DROP, 1, KELDGUI_CLIPTRIM_E_LIST, nullptr, reinterpret_cast<uintptr_t>(&f), t);
    ASSERT_TRUE(pump([&] { return nameOf(t, s.clips[1]) != "(not listed)" && nameOf(t, s.clips[1]) != ""; }));
    EXPECT_EQ(KELDGUI_CLIPTRIM_PANE_ENTRY(t, s.clips[1])->group, s.clips[1]);
    std::vector<uint32_t> order;
    for (const auto &e : t->list) order.push_back(e.clip);
    const uint32_t high = std::max(s.clips[0], s.clips[1]);
    EXPECT_EQ(order.front(), high) << "the group of the higher id first";

    // The related clip shown, made dirty, deleted through the list's menu.
    ASSERT_TRUE(KELDGUI_CLIPTRIM_PANE_SELECT_ONE_FROM_LIST(t, related));
    ASSERT_TRUE(shows(w, related));
    t->dirty = 1;
    CPMENU *menu = CP_MENU_GET(KELDGUI_CLIPTRIM_CTX_MENU, 0);
    ASSERT_NE(menu, nullptr);
    t->window->hook(t->window, CP_WM_CTXOFFER, KELDGUI_CLIPTRIM_CTX_MENU, KELDGUI_CLIPTRIM_E_LIST, nullptr,
                    reinterpret_cast<uintptr_t>(menu), t);
    EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(menu, KELDGUI_CLIPTRIM_CTX_OPEN)) << "the current clip";
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, KELDGUI_CLIPTRIM_CTX_DELETE));
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, KELDGUI_CLIPTRIM_CTX_SEND));
    CP_MENU_KILL(menu);
    t->window->hook(t->window, CP_WM_CTXCHOSEN, KELDGUI_CLIPTRIM_CTX_DELETE, KELDGUI_CLIPTRIM_E_LIST, nullptr,
                    uintptr_t(KELDGUI_CLIPTRIM_CTX_MENU), t);
    EXPECT_EQ(gQuestionsAsked, 1);
    EXPECT_EQ(gDocCloseAsked, 0) << "the deleted clip's trims are not offered for saving";
    EXPECT_EQ(t->dirty, 0);
    EXPECT_EQ(t->currentClip, 0u);
    EXPECT_EQ(KELDGUI_CLIPTRIM_PANE_ENTRY(t, related), nullptr);
    EXPECT_TRUE(pump([&] {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, link(), related, 0);
        const bool gone = !c || NTM_CURS_RECORD_COUNT(c, 0) == 0;
        if (c) NTM_CURS_DISPOSE(&c);
        return gone;
    })) << "deleted on the server";
}

// The server's echoes: a change of the shown clip keeps the user's unsaved
// trims (and takes the server's when there are none); a Cyrillic name
// titles the view in Mac Cyrillic after the echo as after selecting; the
// clip deleted leaves the view titled "deleted", without a clip and clean.
TEST_F(ClipViewServer, EchoesOfTheShownClip)
{
    // "Клип" in Mac Cyrillic, as iconv reads it back.
    const std::vector<uint8_t> name = {4, 0x8A, 0xEB, 0xE8, 0xEF};
    const auto decoded = TEST_SPAWN_PAIRS({"sh", "-c", "printf 'name '; printf '\\212\\353\\350\\357' | iconv -f MAC-CYRILLIC -t UTF-8"});
    ASSERT_EQ(decoded.count("name"), 1u) << "no iconv";
    EXPECT_EQ(decoded.at("name"), "Клип");
    settle(0.3);   // the content module's language has come with the logon
    info()->language = KELD_COM_LANG_CYRILLIC;
    const uint32_t clip = makeClip(name, 5, 7);
    ASSERT_NE(clip, 0u);
    CPWIND *w = open({clip});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    const std::string expected = "Clip: \"" + std::string(name.begin() + 1, name.end()) + "\"";
    EXPECT_EQ(titleOf(w), expected);
    EXPECT_EQ(w->view->titleEncoding, CONV_ENC_MAC_CYRILLIC);
    EXPECT_EQ(t->inTrim, 5u);

    t->dirty = 1;
    ASSERT_TRUE(setField(clip, KELD_COM_F_FROM, 9));
    ASSERT_TRUE(pump([&] { return cursorWord(t->clipCurs, clip, KELD_COM_F_FROM) == 9; }));
    EXPECT_EQ(t->inTrim, 5u) << "the unsaved trims stay";
    EXPECT_EQ(t->dirty, 1);
    EXPECT_EQ(titleOf(w), expected);
    EXPECT_EQ(w->view->titleEncoding, CONV_ENC_MAC_CYRILLIC);
    t->dirty = 0;
    ASSERT_TRUE(setField(clip, KELD_COM_F_FROM, 11));
    EXPECT_TRUE(pump([&] { return t->inTrim == 11; })) << "a clean pane takes the server's trims";

    // A listed clip renamed elsewhere: its entry follows.
    const uint8_t other[] = {5, 'A', 'l', 'p', 'h', 'a'}, renamed[] = {4, 'B', 'e', 't', 'a'};
    const uint32_t listed = makeClip({other, other + sizeof other}, 0, 0);
    ASSERT_NE(listed, 0u);
    KELDGUI_CLIPTRIM_PANE_ADD_LIST(t, &listed, 1, 0, 0);
    ASSERT_TRUE(pump([&] { return nameOf(t, listed) == "Alpha"; }));
    ASSERT_TRUE(setField(listed, KELD_COM_F_NAME, 0, {renamed, renamed + sizeof renamed}));
    EXPECT_TRUE(pump([&] { return nameOf(t, listed) == "Beta"; }));
    EXPECT_EQ(t->currentClip, clip);

    ASSERT_EQ(KELDCOM_DELETE(clip, 1, 0), 1);
    ASSERT_TRUE(pump([&] { return titleOf(w) == "Clip Deleted"; })) << titleOf(w);
    EXPECT_EQ(KELDGUI_CLIP_VIEW_PANE(w)->currentClip, 0u);
    EXPECT_TRUE(pump([&] { return t->list.size() == 1 && t->currentClip == 0; }));
    EXPECT_EQ(t->dirty, 0);
}

// The player pane's go-to commands, as the player layer would get them.
std::vector<uint32_t> gGotos;
std::vector<std::pair<uint32_t, uint32_t>> gReviews;   // start and end time codes
uint32_t recordGoto(uint32_t, uint16_t command, uint32_t, const void *data, const MPR_WHEN *, MPR_COMPLETION_HOOK,
                    uint32_t, void *)
{
    if (command == MPR_CMD_GOTO && data) gGotos.push_back(static_cast<const MPR_POSITION *>(data)->position);
    if (command == MPR_CMD_REVIEW && data) {
        uint32_t words[4];
        std::memcpy(words, data, sizeof words);
        gReviews.push_back({words[2], words[3]});
    }
    return 1;
}

// The trim controls on a 250-frame clip: its fields show the record's
// trims; a FROM typed at the out point moves the out point and makes the
// pane dirty, which File > Save writes to the server and clears. With a
// player, its status enables the split inside the clip and brings the
// go-to of the start position; Set In and Set Out take its position and Go
// to In and Go to Out move it, also from the player pane's commands and
// the control surface; without one they do nothing.
TEST_F(ClipViewServer, TheTrimControlsAndSaving)
{
    const uint8_t name[] = {4, 'T', 'r', 'i', 'm'};
    const uint32_t clip = makeClip({name, name + sizeof name}, 10, 20, 0, 250);
    ASSERT_NE(clip, 0u);
    CPWIND *w = open({clip});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    CPWIND *pw = t->window;
    const auto value = [&](uint16_t element, uint32_t type = CP_VT_U32) {
        uint32_t v = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(pw, element, type, &v);
        return v;
    };
    const auto tc = [](uint32_t frames) { return SMPTE_FRAMES2TIME(frames); };
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_FROM), 10u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_TO), 20u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_IN_TIME, CP_VT_SMPTE), tc(10));
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_OUT_TIME, CP_VT_SMPTE), tc(230));
    EXPECT_EQ(t->dirty, 0);
    EXPECT_EQ(gKELD_APPL_GUI.fileSaveFor(w), 0);

    // Typed: the field's change reaches the pane as the user's.
    uint32_t typed = 240;
    CP_ELEMENT_SETVAL_BY_TYPE(pw, KELDGUI_CLIPTRIM_E_FROM, CP_VT_U32, &typed);
    EXPECT_EQ(t->dirty, 0) << "a value set by the program is not the user's change";
    pw->hook(pw, CP_WM_VALUE, 1, KELDGUI_CLIPTRIM_E_FROM, nullptr, 0, pw->userData);
    EXPECT_EQ(t->dirty, 1);
    EXPECT_EQ(t->inTrim, 240u);
    EXPECT_EQ(t->outTrim, 9u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_TO), 9u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_OUT_TIME, CP_VT_SMPTE), tc(241));
    EXPECT_EQ(CPD_TO_FRAMES(&t->duration), 1u);
    EXPECT_EQ(gKELD_APPL_GUI.fileSaveFor(w), 1);

    CP_WIND_SELECT(w);
    KELD_APPL_HANDLE_MENU(uint32_t(CP_MENU_ID_FILE), 5);
    EXPECT_EQ(t->dirty, 0);
    NTM_CURS *check = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, link(), clip, 0);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(cursorWord(check, clip, KELD_COM_F_FROM), 240u);
    EXPECT_EQ(cursorWord(check, clip, KELD_COM_F_TO), 9u);
    CPD dura{};
    NTM_CURS_FIELD_GET(check, 0, KELD_COM_F_DURA, 0, &dura, sizeof dura);
    EXPECT_EQ(CPD_TO_FRAMES(&dura), 1u);
    NTM_CURS_DISPOSE(&check);

    // Without a player the buttons leave the trims.
    t->playerPosition = tc(100);
    for (uint16_t e : {KELDGUI_CLIPTRIM_E_SET_IN, KELDGUI_CLIPTRIM_E_SET_OUT})
        pw->hook(pw, CP_WM_HIT, 0, int16_t(e), nullptr, 0, pw->userData);
    EXPECT_EQ(t->inTrim, 240u);
    EXPECT_EQ(t->dirty, 0);

    // A player ready on the pane's player pane, standing at frame 100.
    const uint32_t ready[3] = {4242, 0, 0};
    _KELDGUI_CLIPTRIM_PANE_EVMHOOK(t->playerRequest, KELDEVM_BROWSER_READY, ready, t->selectionCookie);
    ASSERT_EQ(t->player, 4242u);
    MPR_DESCRIPTION deck{};
    deck.deviceId = t->player;
    ASSERT_EQ(MPR_PANE_ATTACH(t->playerPane, &deck, recordGoto, nullptr), 1);
    // The player's status: the split on a frame inside the clip only.
    MPR_STATUS st{};
    st.deviceId = t->player;
    const auto standAt = [&](uint32_t position) {
        st.position = position;
        _KELDGUI_CLIPTRIM_MPR_STATUS_HOOK(t->player, &st, nullptr, t->serial);
        return CP_ELEMENT_GETSTATE(pw, KELDGUI_CLIPTRIM_E_SPLIT) != 0;
    };
    EXPECT_FALSE(standAt(tc(0)));
    EXPECT_TRUE(standAt(tc(100)));
    EXPECT_EQ(N_SL_GETVAL(t->slider), 100u);
    EXPECT_FALSE(standAt(tc(250)));
    EXPECT_FALSE(standAt(SMPTE_NO_TIME));
    // A loaded clip's start position: once the player stands, one tick later.
    const uint32_t now = PLAT_TICKS();
    PLAT_TICKS_FIX(1, now);
    t->gotoPosition = tc(77);
    t->gotoPending = 1;
    t->gotoDeadline = now + 600;
    st.deviceState = 0x1;
    standAt(tc(5));
    EXPECT_EQ(t->gotoPending, 1u) << "still loading";
    st.deviceState = 0;
    standAt(tc(6));
    EXPECT_EQ(t->gotoPending, 0u);
    EXPECT_EQ(t->gotoDeadline, now + 1);
    gGotos.clear();
    PLAT_TICKS_FIX(1, now + 1);
    EXPECT_TRUE(pump([] { return !gGotos.empty(); }, 5));
    EXPECT_EQ(gGotos, (std::vector<uint32_t>{tc(77)}));
    EXPECT_EQ(t->gotoDeadline, 0u);
    PLAT_TICKS_FIX(0, 0);
    t->playerPosition = tc(100);
    CP_WIND_HIT_ELEMENT(pw, KELDGUI_CLIPTRIM_E_SET_IN);
    EXPECT_EQ(t->inTrim, 100u);
    EXPECT_EQ(t->outTrim, 9u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_FROM), 100u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_IN_TIME, CP_VT_SMPTE), tc(100));
    EXPECT_EQ(t->dirty, 1);
    // The duration editors: element 2 the length, element 20 the trimmed duration.
    const auto shown = [](CP_STDPANE_EDIT *editor) {
        CPD d{};
        if (editor) CP_STDPANE_EDIT_CPD_GET(editor, 0, &d);
        return CPD_TO_FRAMES(&d);
    };
    ASSERT_NE(t->durationEditor, nullptr);
    ASSERT_NE(t->lengthEditor, nullptr);
    EXPECT_EQ(shown(t->lengthEditor), CPD_TO_FRAMES(&t->length));
    EXPECT_EQ(shown(t->durationEditor), CPD_TO_FRAMES(&t->length) - 109);
    t->playerPosition = tc(50);   // before the in point: the in point moves
    CP_WIND_HIT_ELEMENT(pw, KELDGUI_CLIPTRIM_E_SET_OUT);
    EXPECT_EQ(t->outTrim, 200u);
    EXPECT_EQ(t->inTrim, 49u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_TO), 200u);
    EXPECT_EQ(value(KELDGUI_CLIPTRIM_E_FROM), 49u);
    gGotos.clear();
    CP_WIND_HIT_ELEMENT(pw, KELDGUI_CLIPTRIM_E_GOTO_IN);
    CP_WIND_HIT_ELEMENT(pw, KELDGUI_CLIPTRIM_E_GOTO_OUT);
    EXPECT_EQ(gGotos, (std::vector<uint32_t>{tc(49), tc(50)}));
    // Play from In goes to the in point first, then reviews at most 125
    // frames, never past the out point; Play to Out ends at the out point.
    gGotos.clear();
    gReviews.clear();
    CP_WIND_HIT_ELEMENT(pw, KELDGUI_CLIPTRIM_E_PLAY_FROM_IN);
    CP_WIND_HIT_ELEMENT(pw, KELDGUI_CLIPTRIM_E_PLAY_TO_OUT);
    EXPECT_EQ(gGotos, (std::vector<uint32_t>{tc(49)}));
    EXPECT_EQ(gReviews, (std::vector<std::pair<uint32_t, uint32_t>>{{tc(49), tc(50)}, {tc(0), tc(50)}}));

    // The player pane's mark in: only from this pane's player, and not with Option (a loop marker).
    t->playerPosition = tc(60);
    const auto command = [&](uint16_t code, uint32_t device) {
        MPR_PANE_EVENT ev{t->playerPosition, code, device};
        return pw->hook(pw, int16_t(MPR_PANE_EVENT_MSG), 0, 0, nullptr, reinterpret_cast<uintptr_t>(&ev), pw->userData);
    };
    EXPECT_EQ(command(MPR_PANE_EV_MARK_IN, 4243), 0u);
    EXPECT_EQ(t->inTrim, 49u);
    gMACOS->modifiers = CP_MOD_OPTION;
    EXPECT_EQ(command(MPR_PANE_EV_MARK_IN, t->player), 1u);
    gMACOS->modifiers = 0;
    EXPECT_EQ(t->inTrim, 49u);
    EXPECT_EQ(command(MPR_PANE_EV_MARK_IN, t->player), 1u);
    EXPECT_EQ(t->inTrim, 60u);
    gGotos.clear();
    EXPECT_EQ(command(MPR_PANE_EV_GOTO_IN, t->player), 0u);
    EXPECT_EQ(gGotos, (std::vector<uint32_t>{tc(60)}));
    // The control surface's Set Out acts on the front view's pane only, and not for a value of 0.
    std::vector<uint32_t> codes;
    for (const HIFD_NEED &n : gHIFD ? gHIFD->needs : std::vector<HIFD_NEED>{})
        if (n.hook == _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK && n.refcon == t->serial) codes.push_back(n.code);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<uint32_t>{9, 10, 11, 12, 13, 14, 19, 22, 23, 100, 101, 102, 103}));
    t->playerPosition = tc(220);
    CP_WIND_SELECT(w);
    _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK(nullptr, nullptr, KELDGUI_CLIPTRIM_E_SET_OUT, t->serial, 0.0);
    EXPECT_NE(t->outTrim, 30u);
    _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK(nullptr, nullptr, KELDGUI_CLIPTRIM_E_SET_OUT, t->serial, 1.0);
    EXPECT_EQ(t->outTrim, 30u);
    MPR_PANE_DETTACH(t->playerPane);
    t->dirty = 0;
    const uint32_t serial = t->serial;
    CP_WIND_KILL(w);
    for (const HIFD_NEED &n : gHIFD ? gHIFD->needs : std::vector<HIFD_NEED>{})
        EXPECT_FALSE(n.hook == _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK && n.refcon == serial) << "an action outlived its view";
}

struct ServerClip {
    uint32_t from = 0, to = 0, frames = 0, flags = 0;
    std::string name;
};
ServerClip onServer(CLS_CLIENT *link, uint32_t clip)
{
    ServerClip c;
    NTM_CURS *r = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_CLIP, link, clip, NTM_CURS_F_RAW);
    if (r && NTM_CURS_RECORD_COUNT(r, 0) == 1) {
        NTM_CURS_FIELD_GET(r, 0, KELD_COM_F_FROM, 0, &c.from, 4);
        NTM_CURS_FIELD_GET(r, 0, KELD_COM_F_TO, 0, &c.to, 4);
        NTM_CURS_FIELD_GET(r, 0, KELD_COM_F_FLAG, 0, &c.flags, 4);
        CPD d{};
        NTM_CURS_FIELD_GET(r, 0, KELD_COM_F_DURA, 0, &d, sizeof d);
        c.frames = CPD_TO_FRAMES(&d);
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(r, 0, KELD_COM_F_NAME, 0, name, sizeof name);
        c.name = STR_TEXT(name);
    }
    if (r) NTM_CURS_DISPOSE(&r);
    return c;
}

std::string fieldText(CPWIND *d, uint16_t item)
{
    N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, item));
    uint8_t t[256] = {};
    if (tn) N_TN_GETTEXT(tn, t);
    return STR_TEXT(t);
}
void typeInto(CPWIND *d, uint16_t item, const std::string &text)
{
    N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, item));
    ASSERT_NE(tn, nullptr);
    uint8_t t[256];
    STR_SET_TEXT(t, text, 255);
    N_TN_SETTEXT(tn, t);
}

// New clips from a shown clip of 100 frames trimmed to FROM 10, TO 20: a
// split at frame 40 makes two sub-clips meeting there; a sub-clip copy
// keeps the server's trims, not the pane's unsaved ones, and the name the
// server offers for a taken one; a clip from the range that keeps the range
// saves it on the shown clip and takes the rest. They join the list.
TEST_F(ClipViewServer, NewClipsFromTheShownClip)
{
    const uint8_t name[] = {5, 'S', 'p', 'l', 'i', 't'};
    const uint32_t clip = makeClip({name, name + sizeof name}, 10, 20, 0, 100);
    ASSERT_NE(clip, 0u);
    CPWIND *w = open({clip});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    CPWIND *pw = t->window;
    ASSERT_TRUE(pump([&] { return t->setupCookie == 0; }));
    t->prefs.options = 0;
    t->prefs.firstName[0] = t->prefs.secondName[0] = 0;
    const auto hit = [&](uint16_t e) { pw->hook(pw, CP_WM_HIT, 0, int16_t(e), nullptr, 0, pw->userData); };
    const auto added = [&](size_t before) {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < t->list.size(); i++)
            if (t->list[i].clip != clip && std::find(made.begin(), made.end(), t->list[i].clip) == made.end())
                ids.push_back(t->list[i].clip);
        made.insert(made.end(), ids.begin(), ids.end());
        EXPECT_EQ(ids.size(), before);
        return ids;
    };
    const auto accept = [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDGUI_CLIPTRIM_NAME_OK); };

    // The split, both names as proposed.
    std::string title, second;
    bool rangeBoxesOff = false;
    gNameSteps = {[&](CPWIND *d) {
                      uint8_t t[256] = {};
                      CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, t);
                      title = STR_TEXT(t);
                      second = fieldText(d, KELDGUI_CLIPTRIM_NAME_SECOND);
                      rangeBoxesOff = !CP_ELEMENT_GETSTATE(d, KELDGUI_CLIPTRIM_NAME_KEEP_RANGE);
                  },
                  accept};
    N_SL_SETVAL(t->slider, 40);
    hit(KELDGUI_CLIPTRIM_E_SPLIT);
    EXPECT_EQ(title, "Names of the Two New Clips");
    EXPECT_EQ(second, "Split #001a");
    EXPECT_TRUE(rangeBoxesOff);
    const std::vector<uint32_t> halves = added(2);
    ASSERT_EQ(halves.size(), 2u);
    ServerClip a = onServer(link(), halves[0]), b = onServer(link(), halves[1]);
    if (a.from != 10) std::swap(a, b);
    EXPECT_EQ(a.from, 10u);
    EXPECT_EQ(a.to, 60u);
    EXPECT_EQ(a.frames, 30u);
    EXPECT_EQ(a.name, "Split #001");
    EXPECT_EQ(b.from, 40u);
    EXPECT_EQ(b.to, 20u);
    EXPECT_EQ(b.frames, 40u);
    EXPECT_EQ(b.name, "Split #001a");
    EXPECT_EQ(a.flags & KELDGUI_CLIP_F_SUBCLIP, KELDGUI_CLIP_F_SUBCLIP);
    EXPECT_EQ(b.flags & KELDGUI_CLIP_F_SUBCLIP, KELDGUI_CLIP_F_SUBCLIP);

    // The copy: unsaved trims are not its; the taken proposal is the server's other name.
    t->inTrim = 30;
    t->dirty = 1;
    std::string proposed;
    gNameSteps = {[&](CPWIND *d) { proposed = fieldText(d, KELDGUI_CLIPTRIM_NAME_FIRST); }, accept};
    gNameStep = 0;
    hit(KELDGUI_CLIPTRIM_E_NEW_SUBCLIP);
    EXPECT_NE(proposed, "Split #001");
    EXPECT_EQ(proposed.rfind("Split #", 0), 0u) << proposed;
    const std::vector<uint32_t> copy = added(1);
    ASSERT_EQ(copy.size(), 1u);
    const ServerClip c = onServer(link(), copy[0]);
    EXPECT_EQ(c.from, 10u);
    EXPECT_EQ(c.to, 20u);
    EXPECT_EQ(c.name, proposed);
    EXPECT_EQ(t->dirty, 1) << "the pane's trims are still unsaved";

    // The range kept on the shown clip (FROM 30, TO 25), the new clip the 25 frames after it.
    t->outTrim = 25;
    CPD_MAKE_FROM_FRAMES(&t->duration, 45);
    t->prefs.options = KELDGUI_CLIPTRIM_O_KEEP_RANGE;
    gNameSteps = {accept};
    gNameStep = 0;
    hit(KELDGUI_CLIPTRIM_E_RANGE_CLIP);
    EXPECT_EQ(t->dirty, 0);
    const ServerClip kept = onServer(link(), clip);
    EXPECT_EQ(kept.from, 30u);
    EXPECT_EQ(kept.to, 25u);
    const std::vector<uint32_t> rest = added(1);
    ASSERT_EQ(rest.size(), 1u);
    const ServerClip r = onServer(link(), rest[0]);
    EXPECT_EQ(r.from, 75u);
    EXPECT_EQ(r.to, 0u);
    EXPECT_EQ(r.frames, 25u);
    EXPECT_TRUE(gAlerts.empty());
    t->dirty = 0;
    CP_WIND_KILL(w);
}

// The clip name dialog refuses an empty name and two equal ones with an
// alert and stays open; a typed name the server has taken is offered as
// the server's other one; without right 8 nothing is asked or made.
TEST_F(ClipViewServer, TheClipNameDialogAsksTheServer)
{
    const uint8_t name[] = {4, 'N', 'a', 'm', 'e'};
    const uint32_t clip = makeClip({name, name + sizeof name}, 0, 0, 0, 100);
    ASSERT_NE(clip, 0u);
    CPWIND *w = open({clip});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    ASSERT_TRUE(pump([&] { return t->setupCookie == 0; }));
    t->prefs.options = 0;
    uint8_t first[64] = {}, second[64] = {};
    uint32_t options = 0;
    std::string taken;
    gNameSteps = {
        [](CPWIND *d) { typeInto(d, KELDGUI_CLIPTRIM_NAME_FIRST, ""); },
        [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDGUI_CLIPTRIM_NAME_OK); },          // alert: no name
        [](CPWIND *d) { typeInto(d, KELDGUI_CLIPTRIM_NAME_FIRST, "Same"); },
        [](CPWIND *d) { typeInto(d, KELDGUI_CLIPTRIM_NAME_SECOND, "same"); },
        [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDGUI_CLIPTRIM_NAME_OK); },          // alert: equal
        [](CPWIND *d) { typeInto(d, KELDGUI_CLIPTRIM_NAME_FIRST, "Name"); },          // the shown clip's
        [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDGUI_CLIPTRIM_NAME_MARK_CURRENT); },
        [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDGUI_CLIPTRIM_NAME_OK); },          // question: yes
        [&](CPWIND *) { taken = "left open"; },
    };
    EXPECT_EQ(_KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME(first, second, &options, 0), 1);
    EXPECT_EQ(gAlerts, (std::vector<std::string>{"Please give the new clip a name.",
                                                 "The two clips need different names."}));
    EXPECT_EQ(gQuestionsAsked, 1);
    EXPECT_NE(STR_TEXT(first), "Name");
    EXPECT_EQ(STR_TEXT(first).rfind("Name", 0), 0u) << STR_TEXT(first);
    EXPECT_EQ(STR_TEXT(second), "same");
    EXPECT_EQ(options, KELDGUI_CLIPTRIM_O_MARK_CURRENT);
    EXPECT_TRUE(taken.empty()) << "the dialog ended with the question's yes";

    // Without right 8: no dialog, no clip.
    const size_t listed = t->list.size();
    info()->rights[KELDACM_RIGHTS_CLIPS] &= ~KELDGUI_CLIP_RIGHT_MAKE;
    gNameSteps.clear();
    gNameStep = 0;
    EXPECT_EQ(_KELDGUI_CLIPTRIM_PANE_NEW_SUBCLIP(t), 0);
    info()->rights[KELDACM_RIGHTS_CLIPS] |= KELDGUI_CLIP_RIGHT_MAKE;
    EXPECT_EQ(gNameStep, 0u);
    EXPECT_EQ(t->list.size(), listed);
    CP_WIND_KILL(w);
}

// The clip-material window: one component item per component with its
// material under it, the add and delete entries by the user's rights, and
// the tree asked again 3 seconds after the server's echo of a material
// attached.
TEST_F(ClipViewServer, TheClipMaterialWindow)
{
    const GUI_TEST_SEED &s = seeded();
    const uint8_t scratch[] = {7, 'S', 'c', 'r', 'a', 't', 'c', 'h'};
    const uint32_t clip = makeClip({scratch, scratch + sizeof scratch}, 0, 0);
    ASSERT_NE(clip, 0u);
    CPWIND *w = open({s.clips[0]});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIP_PANE *p = KELDGUI_CLIP_VIEW_PANE(w);
    w->hook(w, int16_t(KELD_APPL_WM_VIEW_CHOSEN), 0, 0, nullptr, KELDGUI_CLIP_VIEW_ITEM_CODE, w->userData);
    ASSERT_EQ(views(KELD_GUI_CLASS_CLIP_MATERIAL).size(), 1u);
    ASSERT_NE(p->tree, nullptr);
    EXPECT_EQ(p->tree->options, KELDGUI_CLIP_COMA_TREE_OPTIONS + 2 + 4);
    EXPECT_EQ(titleOf(p->comaWindow), "Materials: \"" + STR_TEXT(p->clipName) + "\"");

    // The seeded clip's rows, by component.
    std::set<uint32_t> components;
    NTM_CURS *rows = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, link(), NTM_CURS_F_RAW);
    for (uint32_t i = 0; rows && i < NTM_CURS_RECORD_COUNT(rows, 0); i++)
        if (cursorWord(rows, NTM_CURS_RECORD_GET_ID(rows, 0, i), KELD_COM_F_CLIP) == s.clips[0])
            components.insert(cursorWord(rows, NTM_CURS_RECORD_GET_ID(rows, 0, i), KELD_COM_F_COMP));
    if (rows) NTM_CURS_DISPOSE(&rows);
    ASSERT_FALSE(components.empty());
    const auto roots = [&] {
        std::set<uint32_t> out;
        for (N_TV_ITEM *i = p->tree ? p->tree->firstRoot : nullptr; i; i = i->next) {
            EXPECT_EQ(i->kind, CP_FOURCC("comp"));
            EXPECT_NE(i->child, nullptr);
            if (i->child) {
                EXPECT_EQ(i->child->kind, CP_FOURCC("mate"));
            }
            out.insert(i->userWord);
        }
        return out;
    };
    ASSERT_TRUE(pump([&] { return p->tree && p->tree->firstRoot; }));
    EXPECT_EQ(roots(), components);

    // The viewer's rights: neither entry.
    CP_WIND_KILL(p->comaWindow);
    const uint32_t rights = info()->rights[KELDACM_RIGHTS_CLIPS];
    info()->rights[KELDACM_RIGHTS_CLIPS] = NTM_ACCESS_BROWSE;
    ASSERT_NE(_KELDGUI_CLIP_COMA_WIND_NEW(p), nullptr);
    EXPECT_EQ(p->tree->options, KELDGUI_CLIP_COMA_TREE_OPTIONS);
    info()->rights[KELDACM_RIGHTS_CLIPS] = rights;

    // A material attached to the scratch clip: the echo, then the query 3 s later.
    KELDGUI_CLIP_PANE_SELECT_ID(p, clip);
    ASSERT_TRUE(pump([&] { return p->currentClip == clip && p->comeCurs->pendingCount == 0; }));
    EXPECT_EQ(p->tree->firstRoot, nullptr);
    const uint32_t now = PLAT_TICKS();
    PLAT_TICKS_FIX(1, now);
    ASSERT_EQ(KELDCOM_ATTACH_MATERIAL(s.materials[0], clip), 1);
    ASSERT_TRUE(pump([&] { return p->requeryDeadline != 0; }));
    EXPECT_EQ(p->requeryDeadline, now + 60 * KELDGUI_CLIP_COMA_REQUERY_SECONDS);
    settle(0.2);
    EXPECT_EQ(p->tree->firstRoot, nullptr) << "nothing asked before the deadline";
    PLAT_TICKS_FIX(1, now + 60 * KELDGUI_CLIP_COMA_REQUERY_SECONDS);
    EXPECT_TRUE(pump([&] { return p->tree->firstRoot != nullptr; }));
    EXPECT_EQ(p->requeryDeadline, 0u);
}

// The player request: without a monitor nothing is asked; with the
// monitor's destination the browse carries its option bits; a request
// ended without a player sets the lost clip, which the next material
// event reloads 1 tick later; a finished proxy reloads 5 s later.
TEST_F(ClipViewServer, ThePlayerRequestFollowsTheMonitor)
{
    const GUI_TEST_SEED &s = seeded();
    CPWIND *w = open({s.clips[0]});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    EXPECT_EQ(trimOf(w)->playerRequest, nullptr);
    EXPECT_EQ(_KELDEVM_BROWSER_COUNT(), 0u);
    CP_WIND_KILL(w);

    gMonitor = {s.destinations[0], {1, 1}, 0, 0};
    gKELDGUI_HANDLERS.avMonitorNew = [](CPWIND *, uint16_t element, KELDACM_CLIENT_INFO *, uint32_t options) {
        EXPECT_EQ(element, KELDGUI_CLIPTRIM_E_MONITOR);
        EXPECT_EQ(options & 0x386u, 0x386u);
        gMonitor.made++;
        return kMonitorId;
    };
    gKELDGUI_HANDLERS.avMonitorKill = [](uint32_t) { gMonitor.killed++; };
    gKELDGUI_HANDLERS.avMonitorGetDestination = [](uint32_t, uint8_t *options) {
        memcpy(options, gMonitor.options, 2);
        return gMonitor.destination;
    };
    // Opened before the monitor's registration is answered: no request
    // until the monitor's notice that it is (a reload 3 ticks later).
    gMonitor.destination = 0;
    w = open({s.clips[0]});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    EXPECT_EQ(trimOf(w)->playerRequest, nullptr);
    gMonitor.destination = s.destinations[0];
    {
        const uint32_t answered[2] = {1, kMonitorId};
        CP_WIND_SEND_EVENT(KELD_GUI_WM_AV_MONITOR_CLICK, 1, 0, reinterpret_cast<uintptr_t>(answered), 1, 0);
        const uint32_t at = PLAT_TICKS();
        PLAT_TICKS_FIX(1, at + 3);
        ASSERT_TRUE(pump([&] { return trimOf(w)->reloadDeadline == 0; }));
        PLAT_TICKS_FIX(0, 0);
        EXPECT_NE(trimOf(w)->playerRequest, nullptr) << TEST_FILED_MESSAGES();
        EXPECT_EQ(trimOf(w)->destination, s.destinations[0]);
    }
    CP_WIND_KILL(w);

    w = open({s.clips[0]});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    ASSERT_NE(t->playerRequest, nullptr) << TEST_FILED_MESSAGES();
    const uint32_t browse = KELDEVM_BROWSE_O_GROWING | KELDEVM_BROWSE_O_MATERIAL | KELDEVM_BROWSE_O_NOT_FLAG1;
    EXPECT_EQ(t->playerRequest->options, KELDEVM_BROWSE_OPTIONS(browse, info()->rights[KELDACM_RIGHTS_BROWSE]));
    EXPECT_EQ(t->destination, s.destinations[0]);
    EXPECT_EQ(t->monitorOptionsSet, 1);

    // Ended without a player, then the material changed: a reload 1 tick ahead.
    _KELDGUI_CLIPTRIM_PANE_EVMHOOK(t->playerRequest, KELDEVM_BROWSER_FAILED, nullptr, t->selectionCookie);
    EXPECT_EQ(t->lostClip, s.clips[0]);
    const uint32_t now = PLAT_TICKS();
    PLAT_TICKS_FIX(1, now);
    uint8_t event[12] = {};
    CORE_PUT_BE32(event, s.clips[0]);
    CP_WIND_SEND_EVENT(KELDACM_EVENT_MATERIAL_CHANGED, sizeof event, 0, reinterpret_cast<uintptr_t>(event), 0, 0);
    EXPECT_EQ(t->lostClip, 0u);
    EXPECT_EQ(t->reloadDeadline, now + 1);
    const uint32_t cookie = t->selectionCookie;
    PLAT_TICKS_FIX(1, now + 1);
    gMonitor.options[0] = gMonitor.options[1] = 0;
    ASSERT_TRUE(pump([&] { return t->reloadDeadline == 0; }));
    EXPECT_NE(t->selectionCookie, cookie) << "the clip was selected again";
    EXPECT_EQ(t->currentClip, s.clips[0]);
    EXPECT_EQ(t->monitorOptionsSet, 0);

    // A finished proxy of the shown clip: 5 s.
    CP_WIND_SEND_EVENT(KELDACM_EVENT_PROXY_DONE, sizeof event, 0, reinterpret_cast<uintptr_t>(event), 0, 0);
    EXPECT_EQ(t->reloadDeadline, now + 1 + 60 * 5);
    // The monitor's notice: a reload 3 ticks ahead.
    const uint32_t notice[2] = {1, kMonitorId};
    t->window->hook(t->window, int16_t(KELD_GUI_WM_AV_MONITOR_CLICK), 0, 0, nullptr, reinterpret_cast<uintptr_t>(notice), t);
    EXPECT_EQ(t->reloadDeadline, now + 1 + 3);

    // A player ready: the controls that need one are enabled.
    const uint32_t ready[3] = {4242, 0, 0};
    _KELDGUI_CLIPTRIM_PANE_EVMHOOK(t->playerRequest, KELDEVM_BROWSER_READY, ready, t->selectionCookie);
    EXPECT_EQ(t->player, 4242u);
    for (uint16_t e : {KELDGUI_CLIPTRIM_E_GOTO_IN, KELDGUI_CLIPTRIM_E_GOTO_OUT, KELDGUI_CLIPTRIM_E_SET_IN,
                       KELDGUI_CLIPTRIM_E_SET_OUT, KELDGUI_CLIPTRIM_E_PLAY_FROM_IN, KELDGUI_CLIPTRIM_E_PLAY_TO_OUT})
        EXPECT_TRUE(CP_ELEMENT_GETSTATE(t->window, e)) << e;
    EXPECT_FALSE(CP_ELEMENT_GETSTATE(t->window, KELDGUI_CLIPTRIM_E_SPLIT));
    CP_WIND_KILL(w);
    EXPECT_EQ(gMonitor.killed, gMonitor.made);
}

// The child: a clip view listing the server's clips, on SDL2.
TEST(ClipViewScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        std::vector<uint32_t> clips;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, KELD_COM_T_CLIP, KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT], 0);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) clips.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        KELD_UI_CONTENT_REGISTER();
        KELDGUI_CLIP_VIEW_EXT2(clips.data(), uint32_t(clips.size()), KELDCLM_GET_CURRENT_INFO(), KELDGUI_CLIP_VIEW_F_LIST,
                               KELDGUI_CLIP_VIEW_NO_POSITION);
        KELD_TEST_PUMP_STATION([] { return false; }, 2);
    });
}

// A clip view listing three clips (the seeded two and one made for it) on an X screen.
TEST_F(ClipViewServer, AViewOfThreeClipsOnAnXScreen)
{
    const uint8_t third[] = {5, 'T', 'h', 'i', 'r', 'd'};
    ASSERT_NE(makeClip({third, third + sizeof third}, 0, 0), 0u);
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string png = (keep ? std::string(keep) : TEST_TEMP_DIR("clipshot")) + "/clipview.png";
    TEST_SHOT shot;
    ASSERT_TRUE(screenshotOnX("ui_content_tests", "ClipViewScreenChild.Run", "editor", png, &shot));
    EXPECT_TRUE(std::ifstream(png).good());
    // The view at its least size (930 x 710) on the desktop, drawn over it
    // (neither the desktop's colour nor the unlit black), its player's
    // time read-out lit.
    const uint32_t desktop = 0x5A6E82;
    int64_t inView = 0, readout = 0;
    for (int v = 0; v < shot.height; v++)
        for (int h = 0; h < shot.width; h++) {
            const uint32_t rgb = shot.rgb(v, h);
            const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
            inView += v >= 150 && v < 900 && h >= 130 && h < 1150 && rgb != 0 && rgb != desktop;
            readout += g > 0x40 && r < g / 2 && b < g / 2;
        }
    EXPECT_GE(inView, int64_t(KELDGUI_CLIP_VIEW_MIN_WIDTH - 10) * (KELDGUI_CLIP_VIEW_MIN_HEIGHT - 10)) << png;
    EXPECT_GT(readout, 0) << png;
}

// A marker row as the server keeps it.
struct MarkerRow {
    uint32_t id, type, flags, time;
    std::string name;
    bool operator==(const MarkerRow &) const = default;
};
std::vector<MarkerRow> markerRows(CLS_CLIENT *link, uint32_t clip)
{
    std::vector<MarkerRow> out;
    constexpr uint32_t kMARK = CP_FOURCC("MARK"), kClipF = CP_FOURCC("CLIP"), kType = CP_FOURCC("TYPE"),
                       kFlag = CP_FOURCC("FLAG"), kDate = CP_FOURCC("DATE"), kName = CP_FOURCC("NAME");
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kMARK, link, kClipF, &clip, NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        MarkerRow r{NTM_CURS_RECORD_GET_ID(c, 0, i), 0, 0, 0, {}};
        uint16_t type = 0;
        NTM_CURS_FIELD_GET(c, 0, kType, i, &type, 2);
        r.type = type;
        NTM_CURS_FIELD_GET(c, 0, kFlag, i, &r.flags, 4);
        NTM_CURS_FIELD_GET(c, 0, kDate, i, &r.time, 4);
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, kName, i, name, sizeof name);
        r.name = STR_TEXT(name);
        out.push_back(r);
    }
    if (c) NTM_CURS_DISPOSE(&c);
    std::sort(out.begin(), out.end(), [](const MarkerRow &a, const MarkerRow &b) { return a.id < b.id; });
    return out;
}

uint32_t shownMarkers(KELD_GUI_MARKER_ELEMENT *m)
{
    uint32_t n = 0;
    return m && KELD_COM_MARKER_ITEM_COUNT_GET(m->object, &n) ? n : 0;
}

// The marker element beside the player, on a clip of 240 frames from frame
// 10: new markers at the player's position from the control surface, loop
// markers from the player pane with Option, each written by the marker
// server and listed again from its echo; the server's loop rule; the
// element's limits on time, type and rating; selection moving the player;
// deletion; the filters kept per user for the next view.
TEST_F(ClipViewServer, TheMarkersOfTheShownClip)
{
    const uint8_t name[] = {6, 'M', 'a', 'r', 'k', 'e', 'd'};
    const uint32_t clip = makeClip({name, name + sizeof name}, 10, 0, 0, 250);
    ASSERT_NE(clip, 0u);
    CPD dura{};
    CPD_MAKE_FROM_FRAMES(&dura, 240);
    const auto *d = reinterpret_cast<const uint8_t *>(&dura);
    ASSERT_TRUE(setField(clip, KELD_COM_F_DURA, 0, {d, d + sizeof dura}));
    CPWIND *w = open({clip});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    KELD_GUI_MARKER_ELEMENT *m = t->markers;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->paneWindow, nullptr);
    ASSERT_TRUE(pump([&] {
        const KELD_COM_MARKER_OBJ *o = _KELD_COM_MARKER_FIND(m->object);
        return o && o->clipId == clip && (o->state & KELD_COM_MARKER_S_LOADED) && CPD_TO_FRAMES(&o->duration) == 240;
    }, 20)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(m->viewType, KELD_GUI_MARKER_VIEW_LIST) << "a user without stored preferences";
    EXPECT_EQ(N_PU_GETVAL(m->intervalPopup), 4u) << "10 seconds";
    CP_WIND_HIT_ELEMENT(m->paneWindow, KELD_GUI_MARKER_E_USER);
    EXPECT_EQ(CP_ELEMENT_GETVAL(m->paneWindow, KELD_GUI_MARKER_E_USER), 1u);

    // A player on the pane's player pane, standing at frame 100.
    const uint32_t ready[3] = {4242, 0, 0};
    _KELDGUI_CLIPTRIM_PANE_EVMHOOK(t->playerRequest, KELDEVM_BROWSER_READY, ready, t->selectionCookie);
    MPR_DESCRIPTION deck{};
    deck.deviceId = t->player;
    ASSERT_EQ(MPR_PANE_ATTACH(t->playerPane, &deck, recordGoto, nullptr), 1);
    const auto tc = [](uint32_t frames) { return SMPTE_FRAMES2TIME(frames); };
    t->playerPosition = tc(100);
    gGotos.clear();
    CP_WIND_SELECT(w);
    _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK(nullptr, nullptr, KELDGUI_CLIPTRIM_A_NEW_MARKER, t->serial, 1.0);
    ASSERT_TRUE(pump([&] { return shownMarkers(m) == 1 && markerRows(link(), clip).size() == 1; }, 20))
        << TEST_FILED_MESSAGES();
    const MarkerRow user = markerRows(link(), clip)[0];
    EXPECT_EQ(user.type, KELD_MARKER_TYPE_USER);
    EXPECT_EQ(user.time, tc(100));
    EXPECT_EQ(user.name.rfind("Marked - ", 0), 0u) << user.name;
    EXPECT_EQ(m->selected, user.id);
    EXPECT_TRUE(gGotos.empty()) << "a new marker leaves the player where it is";
    // Drawing the row asks the shared requester for the thumbnail of the marker's frame, once;
    // a changed picture redraws after 8 frames, a disposed item loses its row.
    const auto thumbOf = [&](uint32_t frame) -> const KELD_GUI_MARKER_THUMB * {
        if (!gKELD_GUI_MARKER_PROXY) return nullptr;
        for (const KELD_GUI_MARKER_THUMB &th : gKELD_GUI_MARKER_PROXY->thumbs)
            if (th.clip == clip && th.frame == frame) return &th;
        return nullptr;
    };
    for (int i = 0; i < 2; i++)
        m->paneWindow->hook(m->paneWindow, CP_WM_UPDATE, 0, 0, nullptr, 0, m->paneWindow->userData);
    ASSERT_NE(gKELD_GUI_MARKER_PROXY, nullptr);
    ASSERT_NE(thumbOf(100), nullptr);
    EXPECT_EQ(std::count_if(gKELD_GUI_MARKER_PROXY->thumbs.begin(), gKELD_GUI_MARKER_PROXY->thumbs.end(),
                            [&](const KELD_GUI_MARKER_THUMB &th) { return th.clip == clip; }), 1);
    _KELD_GUI_MARKER_THUMB_CALLBACK(gKELD_GUI_MARKER_PROXY->requester, KELD_PROXY_ITEM_CHANGED, thumbOf(100)->item, 0, 0,
                                    nullptr, 0, 0);
    EXPECT_NE(gKELD_GUI_MARKER_PROXY->pendingRedraw, 0u);
    EXPECT_TRUE(pump([] { return gKELD_GUI_MARKER_PROXY->pendingRedraw == 0; }, 5));
    _KELD_GUI_MARKER_THUMB_CALLBACK(gKELD_GUI_MARKER_PROXY->requester, KELD_PROXY_ITEM_DISPOSED, thumbOf(100)->item, 0,
                                    0, nullptr, 0, 0);
    EXPECT_EQ(thumbOf(100), nullptr);

    // Option turns the player pane's mark in into a loop-in marker: no trims, and loop markers shown.
    const uint32_t inTrim = t->inTrim;
    t->playerPosition = tc(60);
    MPR_PANE_EVENT ev{t->playerPosition, MPR_PANE_EV_MARK_IN, t->player};
    gMACOS->modifiers = CP_MOD_OPTION;
    EXPECT_EQ(t->window->hook(t->window, int16_t(MPR_PANE_EVENT_MSG), 0, 0, nullptr, reinterpret_cast<uintptr_t>(&ev),
                              t->window->userData), 1u);
    gMACOS->modifiers = 0;
    EXPECT_EQ(t->inTrim, inTrim);
    EXPECT_EQ(CP_ELEMENT_GETVAL(m->paneWindow, KELD_GUI_MARKER_E_LOOP), 1u);
    ASSERT_TRUE(pump([&] { return markerRows(link(), clip).size() == 2 && shownMarkers(m) == 2; }, 20));
    const MarkerRow loopIn = markerRows(link(), clip)[1];
    EXPECT_EQ(loopIn.type, KELD_MARKER_TYPE_LOOP);
    EXPECT_EQ(loopIn.flags, KELD_MARKER_LOOP_IN);
    EXPECT_EQ(loopIn.name, "Loop In Point");
    // A loop-out before the loop-in: the server keeps the new end alone.
    t->playerPosition = tc(50);
    _KELDGUI_CLIPTRIM_PANE_HIFD_HOOK(nullptr, nullptr, KELDGUI_CLIPTRIM_A_LOOP_OUT, t->serial, 1.0);
    ASSERT_TRUE(pump([&] {
        const auto rows = markerRows(link(), clip);
        return rows.size() == 2 && rows[1].flags == KELD_MARKER_LOOP_OUT && shownMarkers(m) == 2;
    }, 20)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(markerRows(link(), clip)[1].name, "Loop Out Point");

    // The element's limits: inside the clip only; type 5 stored as 1; the rating at most 5.
    const auto at = [](uint32_t frames) { return SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames)); };
    for (uint32_t outside : {9u, 251u}) {
        const SMPTERec time = at(outside);
        EXPECT_EQ(KELD_GUI_MARKER_ELEMENT_NEW_MARKER(m, &time, nullptr, nullptr, 0, 1, 0, 0), 0u) << outside;
    }
    const SMPTERec end = at(250);
    const uint8_t remark[] = {4, 'G', 'o', 'a', 'l'};
    const uint32_t rated = KELD_GUI_MARKER_ELEMENT_NEW_MARKER(m, &end, remark, nullptr, 9, KELD_MARKER_TYPE_TC_JUMP, 0, 0);
    ASSERT_NE(rated, 0u);
    ASSERT_TRUE(pump([&] { return markerRows(link(), clip).size() == 3 && shownMarkers(m) == 3; }, 20));
    const MarkerRow goal = markerRows(link(), clip)[2];
    EXPECT_EQ(goal, (MarkerRow{rated, KELD_MARKER_TYPE_USER, 5, tc(250), "Goal"}));

    // Selecting a stored marker moves the player to it; the arrows walk the list.
    gGotos.clear();
    uint32_t index = 0;
    ASSERT_TRUE(KELD_COM_MARKER_ITEM_INDEX_GET(m->object, user.id, &index));
    ASSERT_EQ(_KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(m, index), 1);
    EXPECT_EQ(gGotos, (std::vector<uint32_t>{tc(100)}));
    CP_WIND_SETFOCUS(m->paneWindow, 0);
    m->paneWindow->hook(m->paneWindow, CP_WM_KEY, 31, 0, nullptr, 0, m->paneWindow->userData);
    EXPECT_NE(m->selected, user.id);
    EXPECT_EQ(gGotos.size(), 2u);
    // Deleting the selected marker asks first; the server removes it.
    ASSERT_EQ(_KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(m, index), 1);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(m->paneWindow, KELD_GUI_MARKER_E_DELETE), 1);
    CP_WIND_HIT_ELEMENT(m->paneWindow, KELD_GUI_MARKER_E_DELETE);
    EXPECT_EQ(gQuestionsAsked, 1);
    EXPECT_EQ(m->selected, 0u);
    ASSERT_TRUE(pump([&] { return markerRows(link(), clip).size() == 2 && shownMarkers(m) == 2; }, 20));
    for (const MarkerRow &r : markerRows(link(), clip)) EXPECT_NE(r.id, user.id);

    // The context menu: the marker under the mouse becomes the selection; the columns and filters
    // follow its sub-menus, the expand mark with the text.
    CPMENU *menu = CP_MENU_GET(KELD_GUI_MARKER_CTX_MENU, 0);
    ASSERT_NE(menu, nullptr);
    CP_RECT area{};
    CP_ELEMENT_GETPOS(m->paneWindow, KELD_GUI_MARKER_E_AREA, &area);
    const CP_POINT firstRow{int16_t(area.top + 10), int16_t(area.left + 30)};
    _KELD_GUI_MARKER_ELEMENT_CONTEXT_SETUP(m, menu, &firstRow);
    uint32_t first = 0;
    KELD_COM_MARKER_ITEM_FIELD_GET(m->object, KELD_COM_MARKER_FIELD_ID, 0, &first);
    EXPECT_EQ(m->selected, first);
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, KELD_GUI_MARKER_CTX_DELETE));
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, KELD_GUI_MARKER_CTX_COLUMN_MENU));
    const CP_POINT below{int16_t(area.bottom - 3), int16_t(area.left + 30)};
    _KELD_GUI_MARKER_ELEMENT_CONTEXT_SETUP(m, menu, &below);
    EXPECT_EQ(m->selected, 0u) << "no marker under the mouse";
    EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(menu, KELD_GUI_MARKER_CTX_DELETE));
    for (uint8_t hidden : {1, 0}) {
        _KELD_GUI_MARKER_ELEMENT_CONTEXT_HIT(m, KELD_GUI_MARKER_CTX_COLUMNS, 2);
        EXPECT_EQ(m->columns[2].hidden, hidden);
        EXPECT_EQ(m->columns[0].hidden, hidden);
    }
    _KELD_GUI_MARKER_ELEMENT_CONTEXT_HIT(m, KELD_GUI_MARKER_CTX_FILTERS, 5);
    EXPECT_EQ(CP_ELEMENT_GETVAL(m->paneWindow, KELD_GUI_MARKER_E_TC_JUMP), 1u);
    _KELD_GUI_MARKER_ELEMENT_CONTEXT_HIT(m, KELD_GUI_MARKER_CTX_FILTERS, 5);
    EXPECT_EQ(CP_ELEMENT_GETVAL(m->paneWindow, KELD_GUI_MARKER_E_TC_JUMP), 0u);

    // Message 61 makes a sub-clip as element 10 does: its name is asked for (and cancelled here).
    std::string asked;
    gNameSteps = {[&](CPWIND *d) {
        uint8_t title[256] = {};
        CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, title);
        asked = STR_TEXT(title);
        CP_DLG_DONE(d, KELDGUI_CLIPTRIM_NAME_CANCEL);
    }};
    gNameStep = 0;
    EXPECT_EQ(t->window->hook(t->window, KELDGUI_CLIPTRIM_WM_NEW_SUBCLIP, 0, 0, nullptr, 0, t->window->userData), 1u);
    EXPECT_EQ(asked, "Name of the New Clip");

    // The View menu's choices; a new view of the same user opens with these filters and view.
    EXPECT_EQ(KELDGUI_CLIP_CTRIM_MENU_VIEW_HANDLE(t, KELD_GUI_MARKER_MENU_ICONS), 1);
    EXPECT_EQ(m->viewType, KELD_GUI_MARKER_VIEW_ICONS);
    EXPECT_EQ(KELDGUI_CLIP_CTRIM_MENU_VIEW_HANDLE(t, CP_FOURCC("Mar@")), 0);
    MPR_PANE_DETTACH(t->playerPane);
    CP_WIND_KILL(w);
    CPWIND *again = open({clip});
    ASSERT_NE(again, nullptr);
    KELD_GUI_MARKER_ELEMENT *m2 = trimOf(again)->markers;
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->viewType, KELD_GUI_MARKER_VIEW_ICONS);
    EXPECT_EQ(CP_ELEMENT_GETVAL(m2->paneWindow, KELD_GUI_MARKER_E_USER), 1u);
    EXPECT_EQ(CP_ELEMENT_GETVAL(m2->paneWindow, KELD_GUI_MARKER_E_LOOP), 1u);
    EXPECT_TRUE(pump([&] { return shownMarkers(m2) == 2; }, 20));
    for (const MarkerRow &r : markerRows(link(), clip)) KELD_COM_MARKER_ITEM_DELETE(m2->object, r.id);
    EXPECT_TRUE(pump([&] { return markerRows(link(), clip).empty(); }, 20));
}

// The clip's 'POST' value as the server answers it: the status and the bytes.
struct PosterRead {
    int32_t status = -1;
    std::vector<uint8_t> bytes;
};
PosterRead gPosterRead;
void posterArrived(int32_t status, uint32_t, KELD_PROP_DATA *data, uint32_t)
{
    gPosterRead.status = status;
    if (data && data->value) gPosterRead.bytes.assign(data->value, data->value + data->size);
    if (data) KELD_PROP_DATA_FREE(&data);
}

// The poster frame element of the trim pane against the server's property
// 'POST': without a poster only "set" is enabled; set writes a new record
// at the player's frame, which the server keeps and the element reads
// back; go to moves the player there; a poster kept as a JPEG cannot be
// gone to; remove (asked first) takes the value away.
TEST_F(ClipViewServer, ThePosterFrameOfTheShownClip)
{
    const uint8_t name[] = {6, 'P', 'o', 's', 't', 'e', 'r'};
    const uint32_t clip = makeClip({name, name + sizeof name}, 0, 0, 0, 250);
    ASSERT_NE(clip, 0u);
    CPWIND *w = open({clip});
    ASSERT_NE(w, nullptr) << TEST_FILED_MESSAGES();
    KELDGUI_CLIPTRIM_PANE *t = trimOf(w);
    KELD_GUI_POSTER_ELEMENT *poster = _KELD_GUI_POSTER_ELEMENT_FIND(t->poster);
    ASSERT_NE(poster, nullptr);
    CPWIND *pw = poster->paneWindow;
    const auto enabled = [&] {
        std::vector<int> on;
        for (uint16_t e = KELD_GUI_POSTER_E_SET; e <= KELD_GUI_POSTER_E_GOTO; e++)
            on.push_back(CP_ELEMENT_GETSTATE(pw, e) ? 1 : 0);
        return on;
    };
    ASSERT_TRUE(pump([&] { return poster->clip == clip && !poster->job; }, 20)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(enabled(), (std::vector<int>{1, 0, 0, 0}));

    // Without a player position the owner refuses the frame: nothing is written.
    CP_WIND_HIT_ELEMENT(pw, KELD_GUI_POSTER_E_SET);
    EXPECT_EQ(poster->job, 0u);
    const uint32_t ready[3] = {4242, 0, 0};
    _KELDGUI_CLIPTRIM_PANE_EVMHOOK(t->playerRequest, KELDEVM_BROWSER_READY, ready, t->selectionCookie);
    MPR_DESCRIPTION deck{};
    deck.deviceId = t->player;
    ASSERT_EQ(MPR_PANE_ATTACH(t->playerPane, &deck, recordGoto, nullptr), 1);
    t->playerPosition = SMPTE_FRAMES2TIME(250);
    CP_WIND_HIT_ELEMENT(pw, KELD_GUI_POSTER_E_SET);
    ASSERT_TRUE(pump([&] { return !poster->job && poster->posterFrame == 250; }, 20)) << TEST_FILED_MESSAGES();
    EXPECT_EQ(enabled(), (std::vector<int>{1, 1, 1, 1}));
    gPosterRead = {};
    ASSERT_NE(KELD_COM_PROP_GET_EXT(clip, CP_FOURCC("clip"), KELD_GUI_POSTER_PROPERTY, nullptr, 0, posterArrived, 0, 0), 0u);
    ASSERT_TRUE(pump([] { return gPosterRead.status >= 0; }, 20));
    EXPECT_EQ(gPosterRead.status, KELD_COM_PROP_VALUE);
    const KELD_GUI_POSTER_FRAME want = KELD_GUI_POSTER_FRAME_NEW(250);
    ASSERT_EQ(gPosterRead.bytes.size(), sizeof want);
    EXPECT_EQ(std::memcmp(gPosterRead.bytes.data(), &want, sizeof want), 0);
    gGotos.clear();
    t->playerPosition = SMPTE_FRAMES2TIME(10);
    CP_WIND_HIT_ELEMENT(pw, KELD_GUI_POSTER_E_GOTO);
    EXPECT_EQ(gGotos, (std::vector<uint32_t>{SMPTE_FRAMES2TIME(250)}));

    // The editor: keeping the 4:3 ratio makes the crop 93.75 high; cancelled it changes nothing,
    // confirmed the element writes the new crop.
    const auto keepRatio = [](int32_t button) {
        return [button](CPWIND *d) {
            const auto *state = static_cast<const KELD_GUI_POSTER_EDIT_DIALOG_STATE *>(d->userData);
            KELD_GUI_POSTER_EDIT_ELEMENT *ed = _KELD_GUI_POSTER_EDIT_ELEMENT_FIND(state->editor);
            if (ed && ed->paneWindow) {
                CP_ELEMENT_SETVAL(ed->paneWindow, KELD_GUI_POSTER_EDIT_E_KEEP, 1);
                ed->paneWindow->hook(ed->paneWindow, CP_WM_VALUE, 1, KELD_GUI_POSTER_EDIT_E_KEEP, nullptr, 0,
                                     ed->paneWindow->userData);
            }
            CP_WIND_HIT_ELEMENT(d, button);
        };
    };
    KELD_GUI_POSTER_FRAME edited = want;
    gPosterSteps = {keepRatio(KELD_GUI_POSTER_DLG_CANCEL)};
    EXPECT_EQ(KELD_GUI_POSTER_EDIT_DIALOG(clip, &edited, nullptr), 0);
    EXPECT_EQ(std::memcmp(&edited, &want, sizeof want), 0) << "cancelled: as before";
    gPosterSteps = {keepRatio(KELD_GUI_POSTER_DLG_OK)};
    gPosterStep = 0;
    CP_WIND_HIT_ELEMENT(pw, KELD_GUI_POSTER_E_EDIT);
    EXPECT_EQ(gPosterStep, 1u);
    ASSERT_TRUE(pump([&] { return !poster->job; }, 20));
    gPosterRead = {};
    ASSERT_NE(KELD_COM_PROP_GET_EXT(clip, CP_FOURCC("clip"), KELD_GUI_POSTER_PROPERTY, nullptr, 0, posterArrived, 0, 0), 0u);
    ASSERT_TRUE(pump([] { return gPosterRead.status >= 0; }, 20));
    ASSERT_EQ(gPosterRead.bytes.size(), sizeof want);
    std::memcpy(&edited, gPosterRead.bytes.data(), sizeof edited);
    EXPECT_EQ(edited.keepRatio, 1);
    EXPECT_FLOAT_EQ(edited.height, 93.75f);
    EXPECT_EQ(edited.frame, 250u);

    // A poster the content base keeps as a picture: remove and edit, no go-to.
    KELD_GUI_POSTER_FRAME jpeg = want;
    jpeg.frame = KELD_GUI_POSTER_JPEG;
    gPosterRead = {};
    ASSERT_NE(KELD_COM_PROP_SET_EXT(clip, CP_FOURCC("clip"), &jpeg, sizeof jpeg, KELD_GUI_POSTER_PROPERTY, nullptr, 0,
                                    posterArrived, 0, 0, KELD_GUI_POSTER_KIND), 0u);
    ASSERT_TRUE(pump([] { return gPosterRead.status >= 0; }, 20));
    ASSERT_EQ(gPosterRead.status, KELD_COM_PROP_WRITTEN);
    ASSERT_EQ(KELD_GUI_POSTER_ELEMENT_SET_CLIP(t->poster, clip), 1);
    ASSERT_TRUE(pump([&] { return !poster->job; }, 20));
    EXPECT_EQ(enabled(), (std::vector<int>{1, 1, 1, 0}));

    // Remove: asked, then the value is gone on the server.
    const int asked = gQuestionsAsked;
    CP_WIND_HIT_ELEMENT(pw, KELD_GUI_POSTER_E_REMOVE);
    EXPECT_EQ(gQuestionsAsked, asked + 1);
    ASSERT_TRUE(pump([&] { return !poster->job && poster->posterFrame == 0; }, 20));
    EXPECT_EQ(enabled(), (std::vector<int>{1, 0, 0, 0}));
    gPosterRead = {};
    ASSERT_NE(KELD_COM_PROP_GET_EXT(clip, CP_FOURCC("clip"), KELD_GUI_POSTER_PROPERTY, nullptr, 0, posterArrived, 0, 0), 0u);
    ASSERT_TRUE(pump([] { return gPosterRead.status >= 0; }, 20));
    EXPECT_EQ(gPosterRead.status, KELD_COM_PROP_EMPTY);
    MPR_PANE_DETTACH(t->playerPane);
    EXPECT_EQ(KELD_GUI_POSTER_ELEMENT_SET_CLIP(0xDEAD, clip), 0) << "an id of no element";
}

}  // namespace clipview_remote_test
