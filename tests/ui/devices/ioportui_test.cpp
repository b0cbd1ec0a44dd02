// The GPI/GPO ports' status panel on the headless screen, over ports
// without hardware and on the simulated boards: one element a channel,
// clicks that drive outputs, changes that reach their elements while the
// port's own hook still hears them, and the hook given back when the
// panel goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codes.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/devices/ioportwin.h"
#include "ui/devices/uidevices.h"

namespace {
constexpr uintptr_t kOwnRefcon = 77;
std::vector<std::string> sHeard;

void ownHook(IOPORT *, int32_t message, int32_t channel, int32_t value, uintptr_t refcon)
{
    sHeard.push_back(std::to_string(message) + ":" + std::to_string(channel) + "=" + std::to_string(value) +
                     (refcon == kOwnRefcon ? "" : " (wrong refcon)"));
}

std::string heard()
{
    std::string s;
    for (const std::string &e : sHeard) s += (s.empty() ? "" : " ") + e;
    sHeard.clear();
    return s;
}

CPELEMENT *element(CPWIND *w, uint32_t index) { return CP_ELEMENT_FIND_BY_INDEX(w->elements, index); }
std::string labelOf(CPWIND *w, uint32_t index) { return STR_TEXT(element(w, index)->title); }

struct IoPortPanel : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELD_UI_DEVICES_REGISTER();
        sHeard.clear();
    }
    void TearDown() override
    {
        IOPORT_DISPOSE(&port);
        gIOPORT_HANDLERS = {};
        TEST_APP_GUI_DOWN();
    }
    IOPORT *open(int16_t kind, uint32_t mask, uint8_t invert0 = 0)
    {
        IOPORT_SETUP s;
        IOPORT_DEFAULT_PREFS(&s);
        s.kind = kind;
        s.outputMask = mask;
        s.invert[0] = invert0;
        port = IOPORT_NEW(TEST_PSTR("Studio GPI"), &s, ownHook, kOwnRefcon);
        return port;
    }
    CPWIND *attach()
    {
        auto *w = static_cast<CPWIND *>(IOPORT_PANEL_ATTACH(port));
        EXPECT_NE(w, nullptr);
        return w;
    }
    IOPORT *port = nullptr;
};
}  // namespace

// One element a channel: a check box on an output byte port, a lamp that
// takes no click on an input one, labelled as the kind names its channels;
// the window fits the last element with a margin.
TEST_F(IoPortPanel, ShowsOneElementAChannelAsTheKindNamesThem)
{
    const struct {
        int16_t kind;
        uint32_t mask;
        uint32_t count;
        uint32_t probe;           // an element beyond the first
        const char *first, *probed;
        bool probeIsOutput;
    } cases[] = {
        {IOPORT_K_NONE, 0x01, 8, 8, "Out 1", "Out 8", true},
        {IOPORT_K_NONE, 0x00, 8, 3, "Out 1", "Out 3", false},
        {IOPORT_K_DIO48, 0x3E, 48, 48, "0-1", "5-48", true},
        {IOPORT_K_DIO16, 0x00, 32, 17, "0-1", "2-17", false},   // ports 0 and 1 drive, whatever the settings
        {IOPORT_K_DIO_PINS, 0x08, 48, 25, "1", "35", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(open(c.kind, c.mask), nullptr);
        CPWIND *w = attach();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->classID, IOPORT_PANEL_CLASS);
        uint8_t title[256] = {0};
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
        EXPECT_EQ(STR_TEXT(title), "Studio GPI");
        uint32_t count = 0;
        for (CPELEMENT *e = w->elements; e; e = e->next) count++;
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(IOPORT_PANEL_CHANNELS(port), c.count);
        ASSERT_NE(element(w, c.count), nullptr);
        EXPECT_EQ(labelOf(w, 1), c.first);
        EXPECT_EQ(labelOf(w, c.probe), c.probed);
        const bool firstOut = (port->setup.outputMask & 1) != 0;
        EXPECT_EQ(element(w, 1)->type, firstOut ? CP_ELEMENT_T_CHECK : CP_ELEMENT_T_RADIO);
        CPELEMENT *p = element(w, c.probe);
        EXPECT_EQ(p->type, c.probeIsOutput ? CP_ELEMENT_T_CHECK : CP_ELEMENT_T_RADIO);
        EXPECT_EQ((p->flags & CP_ELEMENT_F_NOCLICK) != 0, !c.probeIsOutput);
        uint16_t width = 0, height = 0;
        CP_VIEW_GET_SIZE(w->view, &width, &height);
        const CP_RECT last = element(w, c.count)->rect;
        EXPECT_EQ(width, last.right + 5);
        EXPECT_EQ(height, last.bottom + 5);
        IOPORT_PANEL_DETTACH(port);
        EXPECT_FALSE(CP_WIND_EXISTS(w));
        IOPORT_DISPOSE(&port);
    }
    // The devices on a line: the Ethernet box shows two byte ports, the
    // string device all 48 outputs, the rest one.
    for (const auto &[kind, count] : {std::pair{IOPORT_K_TELNET, 16u}, std::pair{IOPORT_K_STRINGS, 48u},
                                      std::pair{IOPORT_K_PARALLEL, 8u}, std::pair{IOPORT_K_BYTES4, 8u}}) {
        IOPORT p{};
        p.setup.kind = kind;
        EXPECT_EQ(IOPORT_PANEL_CHANNELS(&p), count) << kind;
    }
}

// A click drives an output to the opposite of its state and shows it; an
// input's report lights its lamp; the port's own hook hears every change
// first, in the numbers the port speaks (pins on the pin board).
TEST_F(IoPortPanel, ClicksDriveOutputsAndChangesReachTheirElements)
{
    const struct {
        int16_t kind;
        uint32_t mask;
        uint32_t out, in;         // elements
        const char *on, *off, *input;
    } cases[] = {
        {IOPORT_K_NONE, 0x01, 2, 0, "1010:2=1", "1010:2=0", ""},
        {IOPORT_K_DIO48, 0x01, 2, 9, "1010:2=1", "1010:2=0", "1010:9=1"},
        {IOPORT_K_DIO_PINS, 0x08, 26, 2, "1010:36=1", "1010:36=0", "1010:2=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(open(c.kind, c.mask, 0x01), nullptr);   // the first channel inverted
        CPWIND *w = attach();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, 1), 1) << "starts at the port's state";
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, c.out), 0);

        const int32_t outNumber = c.kind == IOPORT_K_DIO_PINS ? _IOPORT_1751_PIN_MAP(int32_t(c.out), 0) : c.out;
        EXPECT_EQ(CP_WIND_HIT_ELEMENT(w, c.out), 1u);
        EXPECT_EQ(IOPORT_GET_STATE(port, outNumber), 1);
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, c.out), 1);
        EXPECT_EQ(heard(), c.on);
        CP_WIND_HIT_ELEMENT(w, c.out);
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, c.out), 0);
        EXPECT_EQ(heard(), c.off);

        // Driven from elsewhere, the output's element follows.
        IOPORT_SET_OUTPUT(port, outNumber, 1);
        EXPECT_EQ(CP_ELEMENT_GETVAL(w, c.out), 1);
        EXPECT_EQ(heard(), c.on);
        if (c.in) {
            _IOPORT_IN_CHANGE(port, int32_t(c.in), 1);
            EXPECT_EQ(CP_ELEMENT_GETVAL(w, c.in), 1);
            EXPECT_EQ(heard(), c.input);
            CP_WIND_HIT_ELEMENT(w, c.in);
            EXPECT_EQ(heard(), "") << "an input takes no click";
            EXPECT_EQ(CP_ELEMENT_GETVAL(w, c.in), 1);
        }
        IOPORT_PANEL_DETTACH(port);
        IOPORT_DISPOSE(&port);
    }
}

// Detaching or closing the window gives the port its hook and reference
// back, so a later change reaches only the owner; a second attach brings
// the open panel up instead of hooking in twice; a panel outliving its
// port drives and gives back nothing.
TEST_F(IoPortPanel, DetachAndCloseGiveTheHookBack)
{
    ASSERT_NE(open(IOPORT_K_NONE, 0x01), nullptr);
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        CPWIND *w = attach();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(IOPORT_PANEL_ATTACH(port), w);
        EXPECT_EQ(port->hook, _IOPORT_PANEL_EVENT);
        if (close) CP_WIND_HIT_CLOSEBOX(w);
        else IOPORT_PANEL_DETTACH(port);
        EXPECT_FALSE(CP_WIND_EXISTS(w));
        EXPECT_EQ(port->hook, ownHook);
        EXPECT_EQ(port->refcon, kOwnRefcon);
        IOPORT_SET_OUTPUT(port, 1, close ? 0 : 1);
        EXPECT_EQ(heard(), close ? "1010:1=0" : "1010:1=1");
    }
    CPWIND *w = attach();
    ASSERT_NE(w, nullptr);
    IOPORT_DISPOSE(&port);
    EXPECT_EQ(CP_WIND_HIT_ELEMENT(w, 1), 1u) << "a click on a gone port drives nothing";
    EXPECT_EQ(heard(), "");
    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}
