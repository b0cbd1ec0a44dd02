// The router glue's monitor pane and rule dialog on the headless
// application, over a stand-in glue of the test's own; dialogs answered by
// a script on their idle passes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "ui/app/applmon.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/core.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/rtrpane.h"

namespace rtrpane_test {

// The stand-in glue: its lists and what the pane asked of it.
struct RpGlue {
    // Order matters here. The rule dialog's popups name a router by its place counted from 1, and
    // routerNew takes its next id from the last entry.
    std::vector<KELDCOM_RTRGLUE_ROUTER_NAME> routers;
    std::vector<KELDCOM_RTRGLUE_RULE> rules;
    // One line per changing call, written on entry. The reading callbacks and ruleDefaults leave
    // no line, so a test can compare the whole list without counting redraws.
    std::vector<std::string> calls;
};
// The callbacks below capture nothing and reach the lists through this object, so it outlives a
// single test and SetUp has to assign it anew.
RpGlue gRp;

// Fields not named here stay zero through the braces, both offsets among them. Level and
// multipliers start at 1, so a test sees at once which numbers the dialog changed.
KELDCOM_RTRGLUE_RULE rpRule(uint32_t from, uint32_t to)
{
    KELDCOM_RTRGLUE_RULE r{};
    r.flags = KELDCOM_RTRGLUE_RULE_ENABLED;
    r.source = from;
    r.destination = to;
    r.level = r.destinationLevel = 1;
    r.multiplier = r.multiplier2 = 1;
    return r;
}

// The two list callbacks return copies, so the pane sees a change only when it asks again after a
// call that made one.
const KELDCOM_RTRGLUE_PANE_DATA kRpData = {
    .routers = [] { return gRp.routers; },
    .rules = [] { return gRp.rules; },
    .ruleText = [](const KELDCOM_RTRGLUE_RULE &r) { return std::to_string(r.source) + ">" + std::to_string(r.destination); },
    .routerNew =
        [](const uint8_t *name) {
            gRp.calls.push_back("new " + STR_TEXT(name));
            // With routers 4 and 9 the next id is 10; an empty list starts at 1.
            const uint32_t id = gRp.routers.empty() ? 1 : gRp.routers.back().id + 1;
            gRp.routers.push_back({id, STR_TEXT(name)});
            return id;
        },
    .routerEdit =
        [](uint32_t id) {
            gRp.calls.push_back("edit " + std::to_string(id));
            return int32_t(1);
        },
    .routerDelete =
        [](uint32_t id) {
            gRp.calls.push_back("delete " + std::to_string(id));
            // Removal goes by id, not by place. An id that is not in the list removes nothing, and
            // the call still answers 1.
            std::erase_if(gRp.routers, [&](const KELDCOM_RTRGLUE_ROUTER_NAME &r) { return r.id == id; });
            return int32_t(1);
        },
    .ruleDefaults = [](KELDCOM_RTRGLUE_RULE *r) { *r = rpRule(0, 0); },
    .rulePut =
        [](size_t index, const KELDCOM_RTRGLUE_RULE &r) {
            // SIZE_MAX stands for a new rule and is logged as -1, so adding reads "put -1" and
            // changing the first rule reads "put 0".
            gRp.calls.push_back("put " + std::to_string(index == SIZE_MAX ? -1 : int(index)));
            // An index past the end appends, which is how SIZE_MAX adds a rule; a smaller one
            // overwrites the rule in place.
            if (index < gRp.rules.size()) gRp.rules[index] = r;
            else gRp.rules.push_back(r);
            return int32_t(1);
        },
    .ruleDelete =
        [](size_t index) {
            gRp.calls.push_back("drop " + std::to_string(index));
            // The index must name an existing rule, since erase needs an iterator to a real
            // element.
            gRp.rules.erase(gRp.rules.begin() + ptrdiff_t(index));
            return int32_t(1);
        },
};

struct RouterGluePane : ::testing::Test {
    // The script: one function per expected modal dialog, in the order they open. It is static
    // because the hook is a plain function that gets no fixture.
    static inline std::vector<std::function<void(CPWIND *)>> sSteps;
    static inline size_t sStep;
    static inline std::vector<std::string> sSeen;   // the dialogs met, in order
    uint32_t hook = 0;

    void SetUp() override
    {
        // A failed assertion here skips the test body but not TearDown, which then runs with hook
        // still 0.
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        gRp = {};
        // The ids 4 and 9 differ from the places 1 and 2, so code that mixes up an id and a place
        // fails the tests.
        gRp.routers = {{4, "Studio A"}, {9, "Studio B"}};
        gRp.rules = {rpRule(4, 9)};
        sSteps.clear();
        sStep = 0;
        sSeen.clear();
        // Registered last, after the script and the log are emptied, so no idle pass can run a
        // step left over from an earlier test.
        hook = CP_CORE_HOOK_REGISTER(step, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_NE(hook, 0u);
    }
    void TearDown() override
    {
        // The hook goes first, so that no step runs while the pane, the monitor and the
        // application are taken down. The GUI goes last because the others stand on it.
        CP_CORE_HOOK_UNREGISTER(hook);
        KELDCOM_RTRGLUE_PANE_REMOVE();
        KELD_APPL_MONITOR_KILL();
        _KELD_APPL_RESET();
        sSteps.clear();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    static void step(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        // Idle passes also come while no dialog is up or the top one is not modal; those must
        // neither use up a step nor be logged.
        if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
        // The dialog is told by its hook function, not by its title or items, and logged before it
        // is answered, so an unexpected one shows up in sSeen too.
        sSeen.push_back(d->hook == _KELDCOM_RTRGLUE_EDIT_RULE_HOOK ? "rule"
                        : d->hook == _CP_STDDLG_ALERT_HOOK        ? "question"
                        : d->hook == _CP_STDDLG_ASK_STRING_HOOK   ? "name"
                                                                  : "other");
        // sStep has moved on before the step runs, so a dialog opened from inside a step would get
        // the next one and not the same again.
        if (sStep < sSteps.size()) sSteps[sStep++](d);
        else CP_DLG_DONE(d, 0);   // a dialog the script did not expect: cancelled, and seen
    }
    // The cast holds only for popup items, whose hookData is the popup itself; another item number
    // would give a wrong pointer.
    static N_PU *popup(CPWIND *d, uint16_t item) { return static_cast<N_PU *>(_CP_ELEMENT_GET(d, item)->hookData); }
    static int32_t number(CPWIND *d, uint16_t item)
    {
        // Starts at -1, a value no test expects, so a read that stores nothing does not pass for a
        // real number.
        int32_t v = -1;
        CP_ELEMENT_GETVAL_BY_TYPE(d, item, CP_VT_S32, &v);
        return v;
    }
    static void setNumber(CPWIND *d, uint16_t item, int32_t v) { CP_ELEMENT_SETVAL_BY_TYPE(d, item, CP_VT_S32, &v); }
    // The pane opened and shown, its trees.
    static CPWIND *open(N_TV **routers, N_TV **rules)
    {
        if (KELDCOM_RTRGLUE_PANE_ADD(&kRpData) != 1 || !gKELD_APPL_MONITOR_PANE) return nullptr;
        // The pane has to be the selected one before the return below, which hands back whichever
        // window is selected.
        CP_PANE_SELECT(gKELD_APPL_MONITOR_PANE, int32_t(KELDCOM_RTRGLUE_PANE_ID), 1);
        CP_WIND_SHOW(gKELD_APPL_MONITOR);
        _KELDCOM_RTRGLUE_PANE_TREES(routers, rules);
        return CP_PANE_GET_SELECTED_WIND(gKELD_APPL_MONITOR_PANE);
    }
    static std::vector<uint32_t> items(N_TV *t)
    {
        std::vector<uint32_t> out;
        // Walks the root items only. The user word is the router's id in the routers tree and the
        // rule's index in the rules tree.
        for (N_TV_ITEM *i = N_TV_GET_FIRST_ROOT_ITEM(t); i; i = i->next) out.push_back(i->userWord);
        return out;
    }
};

// The dialog shows the rule's routers and numbers; OK takes the numbers
// (kept within their ranges) and the routers by their place in the list;
// Cancel leaves the rule byte for byte.
TEST_F(RouterGluePane, TheRuleDialogStoresOnOkOnly)
{
    // Source and destination run against the list order, so the popups have to show 2 and 1 and a
    // swapped pair would be noticed.
    KELDCOM_RTRGLUE_RULE r = rpRule(9, 4);
    r.level = 3;
    r.offset2 = 7;
    static std::vector<int32_t> sShown;
    sSteps = {[](CPWIND *d) {
                  sShown = {N_PU_GETVAL(popup(d, KELDCOM_RTRGLUE_DLG_SOURCE)),
                            N_PU_GETVAL(popup(d, KELDCOM_RTRGLUE_DLG_DESTINATION)),
                            CP_MENU_COUNT_ITEMS(N_PU_GET_MENU(popup(d, KELDCOM_RTRGLUE_DLG_SOURCE))),
                            number(d, KELDCOM_RTRGLUE_DLG_LEVEL), number(d, KELDCOM_RTRGLUE_DLG_OFFSET2)};
                  // The first pass makes the same edits as the second and then cancels, so the
                  // unchanged rule proves that edits are dropped and not merely absent.
                  N_PU_SETVAL(popup(d, KELDCOM_RTRGLUE_DLG_SOURCE), 1);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_DESTINATION_LEVEL, 12);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_OFFSET, 1024);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_MULTIPLIER, 2);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_MULTIPLIER2, 5);
                  CP_WIND_HIT_ELEMENT(d, KELDCOM_RTRGLUE_DLG_CANCEL);
              },
              [](CPWIND *d) {
                  // Place 1 is router 4, so the source goes from 9 to 4. The destination popup,
                  // the level and the second offset are left alone and must come back as shown.
                  N_PU_SETVAL(popup(d, KELDCOM_RTRGLUE_DLG_SOURCE), 1);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_DESTINATION_LEVEL, 12);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_OFFSET, 1024);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_MULTIPLIER, 2);
                  setNumber(d, KELDCOM_RTRGLUE_DLG_MULTIPLIER2, 5);
                  CP_WIND_HIT_ELEMENT(d, KELDCOM_RTRGLUE_DLG_OK);
              }};
    const KELDCOM_RTRGLUE_RULE before = r;
    EXPECT_EQ(KELDCOM_RTRGLUE_EDIT_RULE(&r, gRp.routers), 0);
    EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(sShown, (std::vector<int32_t>{2, 1, 2, 3, 7})) << "B and A; both routers listed; level 3, offset 7";

    ASSERT_EQ(KELDCOM_RTRGLUE_EDIT_RULE(&r, gRp.routers), 1);
    EXPECT_EQ(sSeen, (std::vector<std::string>{"rule", "rule"}));
    EXPECT_EQ(r.source, 4u);
    EXPECT_EQ(r.destination, 4u) << "the destination shown was kept";
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.destinationLevel, 12);
    EXPECT_EQ(r.offset, 1024);
    EXPECT_EQ(r.offset2, 7);
    EXPECT_EQ(r.multiplier, 2);
    EXPECT_EQ(r.multiplier2, 5);
    EXPECT_EQ(r.flags, KELDCOM_RTRGLUE_RULE_ENABLED);

    // No routers at all: the rule keeps its own.
    sStep = 0;
    sSteps = {[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELDCOM_RTRGLUE_DLG_OK); }};
    // With an empty list no popup place leads to a router, so OK must leave both ids at 4.
    ASSERT_EQ(KELDCOM_RTRGLUE_EDIT_RULE(&r, {}), 1);
    EXPECT_EQ(r.source, 4u);
    EXPECT_EQ(r.destination, 4u);
}

// The trees show the glue's lists; their buttons add, edit and delete
// through the glue after the dialogs, and a refusal anywhere changes
// nothing.
TEST_F(RouterGluePane, TheTreesEditTheGluesListsThroughItsCalls)
{
    N_TV *routers = nullptr, *rules = nullptr;
    CPWIND *pane = open(&routers, &rules);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(routers && rules);
    EXPECT_EQ(items(routers), (std::vector<uint32_t>{4, 9}));
    EXPECT_EQ(items(rules), (std::vector<uint32_t>{0}));

    // A new router: the name asked for (offered the default), then added.
    static std::string sOffered;
    // In the name dialog item 4 is the text, 1 accepts and 3 cancels. The offered text is read
    // before it is replaced.
    sSteps = {[](CPWIND *d) {
                  uint8_t t[256] = {};
                  N_TN_GETTEXT(N_TN_OF(_CP_ELEMENT_GET(d, 4)), t);
                  sOffered = STR_TEXT(t);
                  N_TN_SETTEXT(N_TN_OF(_CP_ELEMENT_GET(d, 4)), TEST_PSTR("Gallery"));
                  CP_WIND_HIT_ELEMENT(d, 1);
              },
              [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 3); }};   // the second one cancelled
    // Button 4 adds. The click returns only after its modal dialog is answered, so two clicks in a
    // row use the two steps in order.
    CP_WIND_HIT_ELEMENT(routers->window, 4);
    CP_WIND_HIT_ELEMENT(routers->window, 4);
    EXPECT_EQ(sOffered, STR_TEXT(GETRESSTR(KELDCOM_RTRGLUE_STR, KELDCOM_RTRGLUE_STR_NEW_ROUTER)));
    EXPECT_EQ(items(routers), (std::vector<uint32_t>{4, 9, 10}));

    // Delete: refused, then confirmed; edit goes to the glue.
    sStep = 0;
    sSteps = {[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 3); }, [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }};
    // Selects the second router, id 9. The refused delete keeps the selection, which is why the
    // second click needs no new one.
    N_TV_SET_SELECTED(routers, N_TV_GET_FIRST_ROOT_ITEM(routers)->next);
    CP_WIND_HIT_ELEMENT(routers->window, 5);
    CP_WIND_HIT_ELEMENT(routers->window, 5);
    EXPECT_EQ(items(routers), (std::vector<uint32_t>{4, 10}));
    N_TV_SET_SELECTED(routers, N_TV_GET_FIRST_ROOT_ITEM(routers));
    CP_WIND_HIT_ELEMENT(routers->window, 6);

    // A new rule from the defaults through the dialog, then the first rule
    // edited, then deleted.
    sStep = 0;
    sSteps = {[](CPWIND *d) {
                  // Place 2 of the routers 4 and 10 is 10. The source is not touched: the default
                  // 0 is in no list, and OK stores the first router, 4.
                  N_PU_SETVAL(popup(d, KELDCOM_RTRGLUE_DLG_DESTINATION), 2);
                  CP_WIND_HIT_ELEMENT(d, KELDCOM_RTRGLUE_DLG_OK);
              },
              [](CPWIND *d) {
                  setNumber(d, KELDCOM_RTRGLUE_DLG_LEVEL, 8);
                  CP_WIND_HIT_ELEMENT(d, KELDCOM_RTRGLUE_DLG_OK);
              },
              [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }};
    CP_WIND_HIT_ELEMENT(rules->window, 4);
    EXPECT_EQ(items(rules), (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(gRp.rules.size(), 2u);
    EXPECT_EQ(gRp.rules[1].source, 4u);
    EXPECT_EQ(gRp.rules[1].destination, 10u);
    // Selects rule 0, not the new one; the edit and the delete after it both act on this
    // selection.
    N_TV_SET_SELECTED(rules, N_TV_GET_FIRST_ROOT_ITEM(rules));
    CP_WIND_HIT_ELEMENT(rules->window, 6);
    EXPECT_EQ(gRp.rules[0].level, 8);
    CP_WIND_HIT_ELEMENT(rules->window, 5);
    // The user word is an index, so the remaining rule is numbered 0 again. Its destination 10
    // shows that the older rule was the one dropped.
    EXPECT_EQ(items(rules), (std::vector<uint32_t>{0}));
    ASSERT_EQ(gRp.rules.size(), 1u);
    EXPECT_EQ(gRp.rules[0].destination, 10u);

    // Six calls against seven dialogs: the cancelled name and the refused question reach no
    // callback, and "edit 4" came without a dialog.
    EXPECT_EQ(gRp.calls, (std::vector<std::string>{"new Gallery", "delete 9", "edit 4", "put -1", "put 0", "drop 0"}));
    EXPECT_EQ(sSeen, (std::vector<std::string>{"name", "name", "question", "question", "rule", "rule", "question"}));
}

// Resizing: the routers tree takes the left half less 20, the rules tree
// starts 35 to its right and ends 30 from the right edge, both 6 shorter
// than the pane, each size laid out at once; closing takes the trees.
TEST_F(RouterGluePane, TheTreesFollowThePanesSize)
{
    N_TV *routers = nullptr, *rules = nullptr;
    CPWIND *pane = open(&routers, &rules);
    ASSERT_NE(pane, nullptr);
    // The second size is smaller and odd, so it tests shrinking and rounding: 651 / 2 - 20 is 305,
    // where 700 gives 330.
    for (const auto &[width, height] : {std::pair{700, 520}, std::pair{651, 451}}) {
        ASSERT_EQ(CP_PANE_SET_POS(gKELD_APPL_MONITOR_PANE, 0, 0, width, height), 1);
        CP_RECT area{};
        ASSERT_EQ(CP_WIND_GET_PROPERTY(pane, CP_WIND_P_RECT, &area), 1u);
        const CPELEMENT *rt = CP_ELEMENT_FIND_BY_INDEX(pane->elements, KELDCOM_RTRGLUE_PANE_ROUTERS);
        const CPELEMENT *ut = CP_ELEMENT_FIND_BY_INDEX(pane->elements, KELDCOM_RTRGLUE_PANE_RULES);
        ASSERT_TRUE(rt && ut);
        EXPECT_EQ(rt->rect.right - area.left, width / 2 - 20) << width;
        // For width 700 the rules tree starts at 330 + 35 = 365 from the pane's left edge.
        EXPECT_EQ(ut->rect.left, rt->rect.right + 35) << width;
        EXPECT_EQ(ut->rect.right, area.right - 30) << width;
        EXPECT_EQ(rt->rect.bottom - rt->rect.top, height - 6) << height;
        EXPECT_EQ(ut->rect.bottom - ut->rect.top, height - 6) << height;
    }
    KELD_APPL_MONITOR_KILL();
    // Both pointers still hold the old trees here, so the call has to overwrite them with null for
    // the checks to pass.
    _KELDCOM_RTRGLUE_PANE_TREES(&routers, &rules);
    EXPECT_EQ(routers, nullptr);
    EXPECT_EQ(rules, nullptr);
}

}  // namespace rtrpane_test
