// The application's Edit Preferences item with no panels of its own opens
// the appearance and behaviour editor itself.
#include "app/appl.h"
#include "controls/gui_world.h"
#include "ui/app/uiapp.h"

namespace {

using AppPrefs = GuiWorld;

TEST_F(AppPrefs, EditPreferencesOpensTheStandardPanels)
{
    static std::string title;
    title.clear();
    play({[] {},
          [] {
              if (!dialog()) return;
              uint8_t t[256] = {};
              CP_WIND_GET_PROPERTY(dialog(), CP_WIND_P_TITLE, t);
              title = pstr(t);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    KELD_UI_APP_REGISTER();   // the shell's menu entry answers through the windows
    STDHandleMenu(130, 14);
    run(10);
    EXPECT_EQ(title, "Appearance & Behavior") << "no panels: the editor itself";
    EXPECT_EQ(dialog(), nullptr);
}

}  // namespace

#include "ui/app/applprefs.h"
#include "app/applsetup.h"
#include "comm/address.h"
#include "commui/hostsel.h"
#include "controls/ppdialog.h"
#include "controls/rowview.h"
#include "gui/pane.h"
#include "gui/prefpanels.h"

namespace {
CP_POINT global(CPWIND *w, const CP_POINT &local)
{
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &local, &g);
    return g;
}

// Every element the dialog's panel shows (its own below 1000 and those of
// the pane windows on its view) lies inside the panel frame, below its title.
std::vector<std::string> outsideTheFrame(CPWIND *d)
{
    std::vector<std::string> out;
    CPELEMENT *frameElement = CP_ELEMENT_FIND_BY_INDEX(d->elements, PP_E_FRAME);
    if (!frameElement) return {"no frame"};
    const CP_RECT f = frameElement->rect;
    for (CPWIND *w = gWINDLIST; w; w = w->next) {
        if (w->view != d->view) continue;
        for (CPELEMENT *e = w->elements; e; e = e->next) {
            if ((w == d && e->index >= PP_E_OK) || !CP_ELEMENT_GETVIS(w, e->index)) continue;
            const CP_RECT r = e->hitRect;
            if (r.top == r.bottom) continue;
            if (r.top < f.top + 12 || r.left < f.left || r.bottom > f.bottom || r.right > f.right)
                out.push_back((w == d ? "dialog " : "pane ") + std::to_string(e->index));
        }
    }
    return out;
}

// The connection panels of the workstation and of a server with the access
// bit: what they show lies inside the panel frame (the kind pop-up's title
// too), and the client's TCP/IP pane is drawn with its fields.
TEST_F(AppPrefs, ConnectionPanelsLieInTheirFrameAndShowTheirPanes)
{
    const uint32_t mask = gKELD_APPL_FLAGS;
    const KELD_APPL_SETUP_REC setup = gKELD_APPL_SETUP;
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI | KELD_MOD_ACCESS;
    CLS_ADR server;
    CLS_ADR_INIT(&server);
    server.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", server.host);
    server.port = 8039;
    CLS_ADR_TO_STORED(&server, gKELD_APPL_SETUP.serverAdr);
    static std::vector<std::string> clientOutside, serverOutside;
    static uint32_t shownKind, hostPixel, panePixel, oldFieldPixel, afterPixel;
    static CP_POINT oldField;
    static int serverTcpElements;
    clientOutside.clear();
    serverOutside.clear();
    shownKind = hostPixel = panePixel = oldFieldPixel = afterPixel = 0;
    oldField = {};
    serverTcpElements = 0;
    static std::string png;
    png = TEST_TEMP_DIR("prefs-panels");
    play({[] {},
          [] {
              CPWIND *d = dialog();
              PLAT_HL_SAVE_PNG((png + "/client.png").c_str());
              clientOutside = outsideTheFrame(d);
              // The address pane: the outer pane on element 1, its inner one.
              CPELEMENT *host = CP_ELEMENT_FIND_BY_INDEX(d->elements, 1);
              auto *outer = host ? static_cast<CPPANE *>(host->hookData) : nullptr;
              auto *p = outer && outer->count ? static_cast<CLS_GUI_ADDRESS_PANE *>(outer->panes[0].userData) : nullptr;
              CPWIND *tcp = p ? CP_PANE_GET_SELECTED_WIND(p->inner) : nullptr;
              shownKind = p ? CP_PANE_GET_SELECTED(p->inner) : 0;
              if (CPELEMENT *field = tcp ? CP_ELEMENT_FIND_BY_INDEX(tcp->elements, 2) : nullptr) {
                  // The port field's inside, right of its digits, and the panel beside it.
                  const CP_RECT r = field->rect;
                  const CP_POINT in = global(d, {int16_t(r.bottom - 5), int16_t(r.right - 25)});
                  const CP_POINT beside = global(d, {int16_t(r.bottom - 5), int16_t(r.right + 30)});
                  hostPixel = PLAT_HL_PIXEL(in.v, in.h) & 0xFFFFFF;
                  panePixel = PLAT_HL_PIXEL(beside.v, beside.h) & 0xFFFFFF;
              }
              // The fourth address field, where the server's TCP/IP tab has nothing.
              if (CPELEMENT *field = tcp ? CP_ELEMENT_FIND_BY_INDEX(tcp->elements, 7) : nullptr) {
                  oldField = global(d, {int16_t(field->rect.bottom - 5), int16_t(field->rect.right - 25)});
                  oldFieldPixel = PLAT_HL_PIXEL(oldField.v, oldField.h) & 0xFFFFFF;
              }
              auto *pd = static_cast<PP_DIALOG *>(d->userData);
              N_RV_SELECT_ITEM(pd->list, 1);
              _PP_HANDLE_PANEL_HOOK(d, CP_WM_RVSELECT, 0, PP_E_LIST, nullptr, 0, pd);
          },
          [] {},
          [] {
              CPWIND *d = dialog();
              PLAT_HL_SAVE_PNG((png + "/server.png").c_str());
              serverOutside = outsideTheFrame(d);
              afterPixel = PLAT_HL_PIXEL(oldField.v, oldField.h) & 0xFFFFFF;
              CPELEMENT *host = CP_ELEMENT_FIND_BY_INDEX(d->elements, 1);
              auto *tabs = host ? static_cast<CPPANE *>(host->hookData) : nullptr;
              if (CPWIND *tcp = tabs ? CP_PANE_GET_SELECTED_WIND(tabs) : nullptr)
                  for (CPELEMENT *e = tcp->elements; e; e = e->next) serverTcpElements++;
              CP_WIND_HIT_ELEMENT(d, PP_E_CANCEL);
          }});
    KELD_APPL_PREFS_DIALOG(nullptr);
    run(10);
    gKELD_APPL_FLAGS = mask;
    gKELD_APPL_SETUP = setup;
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(clientOutside, std::vector<std::string>{}) << png;
    EXPECT_EQ(serverOutside, std::vector<std::string>{}) << png;
    EXPECT_EQ(shownKind, 2u) << "the TCP/IP pane";
    EXPECT_NE(hostPixel, panePixel) << "the TCP/IP pane's port field is drawn: " << png;
    EXPECT_GE(serverTcpElements, 5);
    EXPECT_NE(afterPixel, oldFieldPixel) << "the client panel's field is gone with its panel: " << png;
}
}  // namespace
