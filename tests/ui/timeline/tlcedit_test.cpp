// The content edit dialog on a timeline of the local world, answered by a
// script that runs on the dialog's idle passes: the fill limit, the track
// pop-up (free tracks of the flavour, the own always, two of one name told
// apart), a rate held at the limits, apply to all, and the entries sent,
// decoded by a python3 reader of the request.
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "controls/gui_world.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "gui/elemvalue.h"
#include "tl_element_world.h"
#include "ui/timeline/tlcedit.h"

namespace tlcedit_tests {

using namespace tlew;

namespace {

// A third audio track whose component has the name of A1's.
constexpr uint32_t kA3 = 0x7205, kCompA3 = 0xC013;

// A2: c1 "alpha" [10, 20), c2 "beta" [40, 50); A1: c3 [12, 18); A3 empty;
// V1: c4 [10, 20).
struct Dialog : ElementWorld {
    void SetUp() override
    {
        ElementWorld::SetUp();
        addComponent(kCompA3, "Audio 1", 1003, KELD_GUI_TIMELINE_AUDIO);
        addTrack(kA3, kTimeline, kCompA3);
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(contents({{c1, kA2, 0x7501, 10, 10, 0, "alpha"},
                                          {c2, kA2, 0x7502, 40, 10, 0, "beta"},
                                          {c3, kA1, 0x7503, 12, 6},
                                          {c4, kV1, 0x7504, 10, 10}}));
        sRequests.clear();
        gScript.clear();
        gScriptStep = 0;
        ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    }
    void TearDown() override
    {
        gScript.clear();
        ElementWorld::TearDown();
    }
    ContentData data(uint32_t track, uint32_t id)
    {
        ContentData d{};
        EXPECT_EQ(KELD_COM_TL_CONTENT_GET_DATA(object(), track, id, &d), 1);
        return d;
    }
    // The dialog's window (its pane sets keep its hook aside).
    static CPWIND *window()
    {
        for (CPWIND *w = gWINDLIST; w; w = w->next)
            if (!(w->flags & CP_WIND_F_PANE) && (w->hook == _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK ||
                                                  w->savedHook == _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK))
                return w;
        return nullptr;
    }
    static KELD_GUI_TIMELINE_CONTENT_DIALOG *dialog()
    {
        CPWIND *w = window();
        return w ? static_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(w->userData) : nullptr;
    }
    // What the user does in the global pane: a field's text, final.
    static void type(uint16_t item, const char *text)
    {
        CPELEMENT *e = _CP_ELEMENT_GET(dialog()->globalPane, item);
        ASSERT_NE(e, nullptr);
        N_TN_SETTEXT(N_TN_OF(e), TEST_PSTR(text));
        CP_ELEMENT_DISPATCH_VALCHANGED(e, 1);
    }
    static std::string text(uint16_t item)
    {
        uint8_t t[256];
        N_TN_GETTEXT(N_TN_OF(_CP_ELEMENT_GET(dialog()->globalPane, item)), t);
        return std::string(reinterpret_cast<const char *>(t + 1), t[0]);
    }
    static void chooseTrack(uint16_t item)
    {
        KELD_GUI_TIMELINE_CONTENT_DIALOG *d = dialog();
        N_PU_SETVAL(d->trackPopup, item);
        CP_ELEMENT_DISPATCH_VALCHANGED(_CP_ELEMENT_GET(d->globalPane, KELD_GUI_TIMELINE_CEDIT_TRACK), 1);
    }
    static void row(uint16_t r) { N_RV_SELECT_NONE_BUT_ONE(&dialog()->rv, r, 1); }
    static void hit(uint16_t item) { CP_WIND_HIT_ELEMENT(window(), item); }
    // Runs the dialog on the contents with the steps as the user, each
    // once the dialog is up (after 200 passes without it, none).
    int32_t run(const std::vector<ContentData> &list, uint32_t first, std::vector<std::function<void()>> steps)
    {
        gScript.clear();
        for (auto &step : steps)
            gScript.push_back([step, passes = 0]() mutable {
                if (!dialog() && passes++ < 200) {
                    gScriptStep--;
                    return;
                }
                step();
                // A step that failed leaves no dialog open.
                if (::testing::Test::HasFatalFailure() && window()) CP_DLG_DONE(window(), 0);
            });
        gScriptStep = 0;
        return _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG(element, list.data(), uint32_t(list.size()), first);
    }
    // The last request's entries as the python3 reader decodes them.
    static std::string decoded()
    {
        if (sRequests.empty()) return "";
        const std::string out = TEST_TEMP_DIR("tlcedit") + "/entries.txt";
        const int pid = TEST_SPAWN({"python3", "-c", kReader, TEST_HEX(sRequests.back().data), out});
        if (pid <= 0) return "no reader";
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream f(out);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static inline const char *kReader =
        "import struct, sys\n"
        "d = bytes.fromhex(sys.argv[1])\n"
        "tl, ripple, count = struct.unpack_from('>IB3xI', d, 0)\n"
        "out = []\n"
        "for i in range(count):\n"
        "    at = 24 + 152 * i\n"
        "    cid, mask = struct.unpack_from('>II', d, at)\n"
        "    name = d[at + 9:at + 9 + d[at + 8]].decode('latin-1')\n"
        "    track, rate = struct.unpack_from('>If', d, at + 76)\n"
        "    out.append('%x %x %s %x %g' % (cid, mask, name, track, rate))\n"
        "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n";
};

ContentData sized(uint32_t duration, uint32_t usable)
{
    ContentData c{};
    CPD_MAKE_FROM_FRAMES(&c.duration, duration);
    CPD_MAKE_FROM_FRAMES(&c.size, usable);
    return c;
}

}  // namespace

// 100 x M / D, whole; a content of no frames has 1000.
TEST(ContentFillLimit, FromDurationAndSource)
{
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(sized(100, 300)), 300);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(sized(30, 100)), 333);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(sized(100, 50)), 50);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(sized(0, 100)), 1000);
}

// The entries: a name changed in letter case only is sent; one entry for
// several changes; nothing for a content left alone.
TEST(ContentModifyList, OneEntryPerChangedContent)
{
    ContentData a{}, b{}, c{};
    a.contentId = 1, b.contentId = 2, c.contentId = 3;
    STR_C2P("alpha", a.name);
    a.trackId = b.trackId = c.trackId = 7;
    a.rate = b.rate = c.rate = 1.0f;
    std::vector<ContentData> was{a, b, c}, now = was;
    STR_C2P("Alpha", now[0].name);
    now[1].trackId = 8;
    now[1].rate = 2.5f;
    const auto entries = _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GET_CONTENT_MODIFY_LIST(was.data(), now.data(), 3);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].changeMask, KELD_COM_TL_MODIFY_NAME);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(entries[0].name + 1), entries[0].name[0]), "Alpha");
    EXPECT_EQ(entries[1].changeMask, KELD_COM_TL_MODIFY_TRACK | KELD_COM_TL_MODIFY_RATE);
    EXPECT_EQ(entries[1].trackId, 8u);
    EXPECT_FLOAT_EQ(entries[1].rate, 2.5f);
}

// The pop-up of c1 (A2, its span [11, 19)): A2 its own, A3 free, A1
// occupied by c3; two tracks named "Audio 1" are told apart by their ids;
// the video track is of another flavour. Choosing A3 (named as A1) sends A3.
TEST_F(Dialog, TheTrackPopupOffersFreeTracksByTheirIds)
{
    std::vector<uint32_t> offered;
    const int32_t sent = run({data(kA2, c1)}, c1,
                             {[&] {
                                  KELD_GUI_TIMELINE_CONTENT_DIALOG *d = dialog();
                                  ASSERT_NE(d, nullptr);
                                  ASSERT_EQ(d->row, 0);
                                  offered = d->popupTracks;
                                  ASSERT_GE(N_PU_GETVAL(d->trackPopup), 1);
                                  EXPECT_EQ(offered[N_PU_GETVAL(d->trackPopup) - 1u], kA2) << "its own track current";
                                  const auto at = std::find(offered.begin(), offered.end(), kA3);
                                  ASSERT_NE(at, offered.end());
                                  chooseTrack(uint16_t(at - offered.begin() + 1));
                                  hit(KELD_GUI_TIMELINE_CEDIT_OK);
                              }});
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<uint32_t>{kA2, kA3}));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(decoded(), "7401 4  7205 0\n");
}

// A case-only rename and a rate typed too high (held at the fill limit)
// go as one entry; Cancel sends nothing, nor does OK without a change.
TEST_F(Dialog, RenameAndRateAreSentOnOK)
{
    std::string shown;
    EXPECT_EQ(run({data(kA2, c1), data(kA2, c2)}, c1,
                  {[&] {
                      ASSERT_NE(dialog(), nullptr);
                      type(KELD_GUI_TIMELINE_CEDIT_NAME, "ALPHA");
                      type(KELD_GUI_TIMELINE_CEDIT_RATE, "1500");
                      shown = text(KELD_GUI_TIMELINE_CEDIT_RATE);
                      hit(KELD_GUI_TIMELINE_CEDIT_OK);
                  }}),
              1);
    EXPECT_EQ(shown, "1000") << "the field's range";
    EXPECT_EQ(decoded(), "7401 81 ALPHA 0 10\n");
    EXPECT_EQ(element->pendingJobs, 1u);

    sRequests.clear();
    EXPECT_EQ(run({data(kA2, c1)}, c1, {[] { hit(KELD_GUI_TIMELINE_CEDIT_CANCEL); }}), 0);
    EXPECT_EQ(run({data(kA2, c1)}, c1, {[] { hit(KELD_GUI_TIMELINE_CEDIT_OK); }}), 0);
    EXPECT_TRUE(sRequests.empty());
}

// Apply to all: every rate the smaller of the typed one and the smallest
// fill limit of the group; a row's own limit holds its field.
TEST_F(Dialog, ApplyToAllTakesTheSmallestLimit)
{
    ContentData a = data(kA2, c1), b = data(kA2, c2);
    CPD_MAKE_FROM_FRAMES(&b.size, 30);   // 300 %
    std::string second;
    EXPECT_EQ(run({a, b}, c2,
                  {[&] {
                      ASSERT_NE(dialog(), nullptr);
                      type(KELD_GUI_TIMELINE_CEDIT_RATE, "800");
                      second = text(KELD_GUI_TIMELINE_CEDIT_RATE);
                      CP_ELEMENT_SETVAL(dialog()->globalPane, KELD_GUI_TIMELINE_CEDIT_ALL, 1);
                      type(KELD_GUI_TIMELINE_CEDIT_RATE, "500");
                      row(0);
                  },
                   [&] {
                       EXPECT_EQ(text(KELD_GUI_TIMELINE_CEDIT_RATE), "300") << "the first row shows its rate";
                       hit(KELD_GUI_TIMELINE_CEDIT_OK);
                   }}),
              1);
    EXPECT_EQ(second, "300") << "held at the row's fill limit";
    EXPECT_EQ(decoded(), "7401 80  0 3\n7402 80  0 3\n");
}

}  // namespace tlcedit_tests
