// The final-version window against a real server with the event manager
// (keld --mask 0x35): a guest's flatten is refused by the engine and the
// window is idle again; the Administrator's is taken, the reply's
// flattener id becomes the window's job, the close box is refused while it
// runs, and the engine's event for the closed flattener (state 3) leaves
// the window idle with its close box working again.
#include <algorithm>

#include "controls/stddlg.h"
#include "core/core.h"
#include "events/evm_server.h"
#include "core/byteorder.h"
#include "events/evmflat.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "ui/timeline/tlewind.h"

namespace {

struct FinalVersionServer : EvmServer {
    static inline std::vector<std::string> sAlerts;
    uint32_t hook = 0;

    void SetUp() override
    {
        EvmServer::SetUp();
        sAlerts.clear();
        _KELDEVM_TL_FLATTEN_CLIENT_RESET();
        hook = CP_CORE_HOOK_REGISTER(answerAlerts, 0, 1 | 2 | 0x10, nullptr);
    }
    void TearDown() override
    {
        CP_CORE_HOOK_UNREGISTER(hook);
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_MFV_CLASS);
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);
        _KELDEVM_TL_FLATTEN_CLIENT_RESET();
        EvmServer::TearDown();
    }
    static void answerAlerts(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || !(d->flags & CP_WIND_F_MODAL) || d->hook != _CP_STDDLG_ALERT_HOOK) return;
        const auto *a = static_cast<const CP_STDDLG_ALERT_REC *>(d->userData);
        sAlerts.push_back(a && a->message ? std::string(reinterpret_cast<const char *>(a->message + 1), a->message[0]) : "");
        CP_DLG_DONE(d, 1);
    }
    // An editor on a project and timeline, the final-version window open on
    // it and its Make pressed.
    CPWIND *makeFinalVersion()
    {
        EXPECT_EQ(KELD_GUI_TLE_VIEW(0, nullptr), 1);
        KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(newest(KELD_GUI_TLE_CLASS));
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        t->project = 0x7001;
        t->timeline = 0x7002;
        STR_C2P("Evening", t->projectName);
        STR_C2P("Late", t->timelineName);
        KELD_GUI_TLE_PREF_SET(t->prefs->destination, 0x7003u);
        EXPECT_EQ(_KELD_GUI_TLE_MAKE_FINAL_VERSION(t), 1);
        CPWIND *w = newest(KELD_GUI_TLE_MFV_CLASS);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_MAKE);
        EXPECT_EQ(gEVMFLATTENERS.size(), 1u) << "the request left";
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 0);
        return w;
    }
    static CPWIND *newest(uint32_t cls)
    {
        CPWIND *w = nullptr;
        for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
            if (x->classID == cls) w = x;
        return w;
    }
};

}  // namespace

TEST_F(FinalVersionServer, AGuestsFlattenIsRefusedAndTheWindowIdles)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    CPWIND *w = makeFinalVersion();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump([&] { return gEVMFLATTENERS.empty(); }, 20)) << "no answer";
    EXPECT_EQ(static_cast<KELD_GUI_TLE_MFV_REQUEST *>(w->userData)->job, 0u);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 1) << "idle again";
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, KELD_GUI_TLE_MFV_LAMP_FIRST), 0);
}

TEST_F(FinalVersionServer, TheEnginesCloseLeavesTheWindowIdle)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    CPWIND *w = makeFinalVersion();
    ASSERT_NE(w, nullptr);
    auto *r = static_cast<KELD_GUI_TLE_MFV_REQUEST *>(w->userData);
    ASSERT_TRUE(pump([&] { return r->job != 0; }, 20)) << "no flattener id came back";
    ASSERT_EQ(gEVMFLATTENERS.size(), 1u);
    EXPECT_EQ(gEVMFLATTENERS[0]->id, r->job);
    CP_WIND_HIT_CLOSEBOX(w);
    ASSERT_TRUE(CP_WIND_EXISTS(w)) << "refused while the flatten runs";
    uint8_t be[4];
    CORE_PUT_BE32(be, r->job);
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_TL_FLATTEN_CLOSE, be, 4, nullptr, 0, 0), 1);
    ASSERT_TRUE(pump([&] { return r->job == 0; }, 20)) << "state 3 never reached the window";
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 1);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_NAME), 1);
    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}
