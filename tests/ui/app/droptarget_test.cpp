// Sending things to a drop target on a resource base of this process: which
// destinations the list offers the logged-on user (in name order), the date
// question, what the batch manager's trigger is handed, and the answers of
// an empty list, a cancelled list and a cancelled date.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "app/acmeng.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "ui/app/tabsel.h"
#include "controls/stddlg.h"
#include "core/core.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "support/appgui.h"

#include "remdialogs.h"

namespace {

// Drives KELD_UTIL_SEND_TO_DROPTARGET through scripted dialogs and checks both ends of it: the
// rows offered to the user and the trigger event that comes out. A test queues one callback in
// answers for each dialog it expects; choose builds the one for the list, which copies the shown
// names to gListed before it picks or cancels. The fixture registers heard as an IMC module, and
// heard unpacks script triggers into gSent. These globals outlive a test, so SetUp clears gSent
// and gAlert, while gListed starts afresh whenever a choose callback runs.
std::vector<std::string> gListed;
bool gAlert;

// The list dialog: what it lists, then the row to choose (-1 cancels) and
// whether the date is asked.
std::function<void(CPWIND *)> choose(int32_t row, bool askDate = true)
{
    // Both values are captured by copy because the callback runs only when the dialog is up, after
    // choose has returned.
    return [row, askDate](CPWIND *w) {
        auto *d = static_cast<KELD_UTIL_TABRECORD *>(w->userData);
        gListed.clear();
        for (uint32_t i = 0; i < d->cursor->recordCount; i++) {
            uint8_t t[256] = {};
            NTM_CURS_FIELD_GET(d->cursor, 0, CP_FOURCC("NAME"), i, t, sizeof t);
            gListed.push_back(text(t));
        }
        if (row < 0) {
            CP_WIND_HIT_ELEMENT(w, KELD_UTIL_SEL_CANCEL);
            return;
        }
        N_RV_SELECT_ITEM_SPECIAL(&d->rv, uint32_t(row), 0);
        // The box is touched only to switch it off. With askDate true it keeps the state the
        // dialog gave it, so the first test also shows that the date is asked by default.
        if (!askDate) CP_ELEMENT_SETVAL(w, KELD_UTIL_SEL_ASK_DATE, 0);
        CP_WIND_HIT_ELEMENT(w, KELD_UTIL_SEL_OK);
    };
}

// One trigger, unpacked. kind is the kind of the things sent, targetKind that of the destination,
// and dated keeps only whether the run day was nonzero.
struct Sent {
    std::vector<uint32_t> things;
    uint32_t kind, target, targetKind, clientId, userId;
    bool dated;
};
std::vector<Sent> gSent;

// The script triggers raised in this process (event 3329, app/bamtrig.h).
int32_t heard(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // The size test stands before the first read, since the words below are taken from the fixed
    // header without a further check.
    if (mode != KELD_IMC_MODE_EVENT || code != KELDACM_EVENT_SCRIPT_TRIGGER || size < KELDBAM_TRIGGER_HEADER_SIZE)
        return 0;
    const auto *r = static_cast<const uint8_t *>(data);
    const auto word = [r](uint32_t at) { return KELDBAM_TRIGGER_GET(r, at); };
    Sent s{{}, word(KELDBAM_TRIGGER_SOURCE_KIND), word(KELDBAM_TRIGGER_TARGET_ID), word(KELDBAM_TRIGGER_TARGET_KIND),
           word(KELDBAM_TRIGGER_CLIENT_ID), word(KELDBAM_TRIGGER_USER_ID), word(KELDBAM_TRIGGER_RUN_DAY) != 0};
    // The ids follow the header as 4-byte words: with two things they lie at
    // KELDBAM_TRIGGER_HEADER_SIZE and 4 bytes after it.
    for (uint32_t i = 0; i < word(KELDBAM_TRIGGER_COUNT); i++) s.things.push_back(word(KELDBAM_TRIGGER_HEADER_SIZE + 4 * i));
    gSent.push_back(s);
    return 0;
}

struct DropTarget : RemDialogs {
    void SetUp() override
    {
        RemDialogs::SetUp();
        // An alert latches the flag, so a dialog that comes after it does not hide it; a test that
        // sends several times has to reset gAlert itself.
        seen = [](CPWIND *d) { gAlert = gAlert || d->hook == _CP_STDDLG_ALERT_HOOK; };
        gSent.clear();
        gAlert = false;
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("mtes"), heard, 0, 0, 0, 0, 0);
        // A user of group 9, from whom one destination is hidden.
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = 3;
        gFCL->info.userId = 5;
        gFCL->groups = {9};
    }
    void TearDown() override
    {
        seen = [](CPWIND *) {};
        _KELDACM_IMC_RESET();
        _KELDACM_THING_ACCESS_RESET();
        _KELDCLM_RESET();
        RemDialogs::TearDown();
    }
    // Inserts a DEST row and returns its id, which is what the trigger later carries as its
    // target. In the data block the kind takes the two bytes at offset 0 and the flags the four at
    // offset 4, both in host byte order; the rest stays zero.
    static uint32_t destination(const char *name, uint16_t kind, uint32_t flags)
    {
        std::vector<uint8_t> data(8368, 0);
        memcpy(data.data(), &kind, sizeof kind);
        memcpy(data.data() + 4, &flags, sizeof flags);
        return insert("DEST", {}, name, 0, Blob{"DATA", data.data(), uint32_t(data.size())});
    }
};
const uint32_t kThings[] = {11, 12};
}  // namespace

TEST_F(DropTarget, OffersTheVisibleDropTargetsByNameAndSendsToTheChosenOne)
{
    const uint32_t zulu = destination("Zulu", 12, 0);
    // Of these rows only Alpha and Zulu may be listed: flag 0x10 does not keep a destination out,
    // while flag 0x1 and kind 1 do.
    destination("Alpha", 12, 0x10);
    destination("Not now", 12, 0x1);
    destination("Disk", 1, 0);
    const uint32_t hidden = destination("Hidden", 12, 0);
    // The row hides the destination from group 9, the one group of the session made in SetUp.
    const KELDACM_HIDE_ROW hide{KELD_UTIL_THING_DEST, hidden, 9, KELD_UTIL_ACCESS_HIDDEN};
    _KELDACM_THING_ACCESS_SET_ROWS(&hide, 1, nullptr, 0);

    // Row 1 is Zulu although it was inserted first, because the list is in name order: Alpha is
    // row 0.
    answers = {choose(1), [](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, 1); }};   // Zulu, the date confirmed
    EXPECT_EQ(KELD_UTIL_SEND_TO_DROPTARGET(kThings, 2, CP_FOURCC("clip")), 1);
    EXPECT_EQ(gListed, (std::vector<std::string>{"Alpha", "Zulu"}));
    ASSERT_EQ(gSent.size(), 1u);
    const Sent &s = gSent[0];
    EXPECT_EQ(s.things, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(s.kind, CP_FOURCC("clip"));
    EXPECT_EQ(s.target, zulu);
    EXPECT_EQ(s.targetKind, KELD_UTIL_THING_DEST);
    EXPECT_EQ(s.clientId, 3u);
    EXPECT_EQ(s.userId, 5u);
    EXPECT_TRUE(s.dated);

    // Without the date question the trigger gets no date.
    answers = {choose(0, false)};
    // A single answer is queued, as no date dialog follows once the box is off. Row 0 is Alpha,
    // hence the different target below.
    EXPECT_EQ(KELD_UTIL_SEND_TO_DROPTARGET(kThings, 1, CP_FOURCC("clip")), 1);
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_FALSE(gSent[1].dated);
    EXPECT_NE(gSent[1].target, zulu);
}

TEST_F(DropTarget, CancellingAndAnEmptyListSendNothing)
{
    struct Case {
        const char *what;
        bool withTarget;
        std::vector<std::function<void(CPWIND *)>> answers;
        // The return value does not tell whether anything was sent: 1 comes back for an empty and
        // for a cancelled list too, 0 for a cancelled date. The check of gSent after the loop
        // settles that.
        int32_t result;
        bool alert;
    };
    const Case cases[] = {
        {"no target", false, {[](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, 1); }}, 1, true},
        {"list cancelled", true, {choose(-1)}, 1, false},
        {"date cancelled", true, {choose(0), [](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, 2); }}, 0, false},
    };
    for (const Case &k : cases) {
        // The destination is inserted once and stays for the later cases, so the case without a
        // target has to come first.
        if (k.withTarget && !count("DEST")) destination("Only", 12, 0);
        answers.assign(k.answers.begin(), k.answers.end());
        gAlert = false;
        EXPECT_EQ(KELD_UTIL_SEND_TO_DROPTARGET(kThings, 2, CP_FOURCC("clip")), k.result) << k.what;
        EXPECT_EQ(gAlert, k.alert) << k.what;
        // An answer left over would mean that an expected dialog never came up.
        EXPECT_TRUE(answers.empty()) << k.what;
    }
    EXPECT_TRUE(gSent.empty());
}

TEST_F(DropTarget, NobodyLoggedOnSeesNoTarget)
{
    destination("Zulu", 12, 0);
    // The session goes but the destination stays in the table, so the alert is due to the missing
    // user and not to an empty table.
    _KELDCLM_RESET();
    answers = {[](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, 1); }};
    EXPECT_EQ(KELD_UTIL_SEND_TO_DROPTARGET(kThings, 2, CP_FOURCC("clip")), 1);
    EXPECT_TRUE(gAlert);
    EXPECT_TRUE(gSent.empty());
}
