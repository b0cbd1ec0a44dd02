/*
 * qtplay_test.cpp -- a playback object in a window element of a headless
 * window.
 */
#include <gtest/gtest.h>

#include "core/desktop.h"
#include "draw/pen.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/gui.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "media/qtplay_world.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "ui/media/qtwin_world.h"

namespace {

using QtPlay = QtWindowsWorld<QtPlayWorld>;

// A movie in a window element of a headless window: hidden, it is shown
// nowhere (box 0, 0, 1, 1); shown, letterboxed and centred in the element,
// also after the element is resized; the element's kill detaches it.
TEST_F(QtPlay, WindowElementHiddenResizedAndKilled)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const PLAT_SCREEN screen = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
    // The screen goes in before the desktop, view and window layers start, and it comes out last,
    // after the windows and views living on it are gone.
    PLAT_HL_INSTALL(&screen, 1);
    _CP_DESKTOP_INIT();
    CP_GUI_REGISTER();
    _CP_PEN_INIT();
    _CP_VIEW_INIT();
    _CP_VIEW_DRAW_INIT();
    _CP_WIND_INIT();
    _CP_QT_DISPLAY_REGISTER();
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT,
                                [](CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *, uintptr_t, void *) { return 0u; },
                                nullptr, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    CP_VIEW_SET_SIZE(w->view, 400, 300, 0);
    const CP_RECT wide = {10, 10, 110, 210};   // 200 x 100
    CPELEMENT *e = CP_ELEMENT_ADD(w, CP_QT_ELEMENT_KIND, 1, &wide, 0, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // Hidden before the movie is attached, so the first request below meets an element that exists
    // but cannot show anything.
    CP_ELEMENT_SETVIS(w, 1, 0);
    CP_WIND_SHOW(w);

    CP_QT *o = open(movie("m.mov", {}, 10));   // 64 x 48
    ASSERT_NE(o, nullptr);
    CP_QT_VISUAL_CONTEXT vc = contextOf(CP_QT_VC_ELEMENT);
    vc.window = w;
    vc.element = 1;
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &vc, 0), 1);
    // Setting the visual only starts the change; the object's fields are read once pending has
    // cleared. The request returns 1 even though the kind it ends up with is not the one asked
    // for.
    ASSERT_TRUE(pump([&] { return !o->pending; }));
    EXPECT_EQ(o->visual.kind, CP_QT_VC_INVISIBLE) << "a hidden element";
    EXPECT_EQ(o->movieBox.bottom, 1);
    EXPECT_EQ(o->movieBox.right, 1);
    EXPECT_TRUE(gCP_QT_ELEMS2MOV.empty());

    CP_ELEMENT_SETVIS(w, 1, 1);
    // The same context is given again now that the element is visible; this time the kind stays
    // and the registry gains one entry.
    ASSERT_EQ(CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &vc, 0), 1);
    ASSERT_TRUE(pump([&] { return !o->pending; }));
    EXPECT_EQ(o->visual.kind, CP_QT_VC_ELEMENT);
    ASSERT_EQ(gCP_QT_ELEMS2MOV.size(), 1u);
    // The hook ties the element to the object: the loop below only moves the element and sets no
    // property, yet the box has to follow.
    EXPECT_EQ(e->hook, _CP_QT_VISUAL_CONTEXT_ELEM_HOOK);
    // The 4:3 picture takes the largest size that fits. In 200 x 100 the height limits it: width
    // 100 * 4 / 3 = 133, left 10 + (200 - 133) / 2 = 43. In 100 x 300 the width does: height 75,
    // top 10 + (300 - 75) / 2 = 122.
    const struct { CP_RECT element; MV_RECT box; } kCases[] = {
        {wide, {10, 43, 110, 176}},                // 133 x 100, centred across
        {{10, 10, 310, 110}, {122, 10, 197, 110}},   // 100 x 75, centred down
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.element.right);
        CP_ELEMENT_SETPOS_EXTENDED(w, 1, &c.element, 0);
        ASSERT_TRUE(pump([&] { return !o->pending; }));
        EXPECT_EQ(o->movieBox.top, c.box.top);
        EXPECT_EQ(o->movieBox.left, c.box.left);
        EXPECT_EQ(o->movieBox.bottom, c.box.bottom);
        EXPECT_EQ(o->movieBox.right, c.box.right);
    }
    // The picture went into the window's pixels inside the box.
    const RAS_PORT &port = w->view->port;
    // After the last case this is row 142, column 30, at four bytes a pixel. The mask ignores the
    // top byte, so only colour counts.
    const uint32_t inside = *reinterpret_cast<const uint32_t *>(port.base + (o->movieBox.top + 20) * port.rowBytes +
                                                                 (o->movieBox.left + 20) * 4);
    EXPECT_NE(inside & 0xFFFFFF, 0u);

    TEST_FILED_MESSAGES();
    // The element goes while the object still lives, which must empty the registry and file a
    // message.
    CP_ELEMENT_KILL(w, e);
    EXPECT_TRUE(gCP_QT_ELEMS2MOV.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("Element Disposed Before Movie"), std::string::npos);
    // Disposal also finishes under the pump; the list has to be empty before the windows and views
    // are torn down.
    CP_QT_DISPOSE(&o, 0);
    ASSERT_TRUE(pump([] { return gCP_QT_LIST == nullptr; }));
    _CP_WIND_KILL_ALL();
    _CP_VIEW_KILL_ALL();
    _CP_VIEW_KILL();
    PLAT_HL_UNINSTALL();
}

}  // namespace
