// The monitor window of a FireWire DV device: opened with the device
// unless the setup says not, and the preview's place in it.
#include <gtest/gtest.h>

#include "controls/gui_world.h"
#include "gui/wind.h"
#include "media/fwdv_world.h"
#include "media/gvrvideo.h"
#include "media/mst.h"
#include "ui/media/fwdvwin.h"
#include "ui/media/gvrvidwin.h"

namespace {
const bool sWindows = (gFwdvWorldWindows =
                           [] {
                               _FWDV_MONITOR_REGISTER();
                               _MST_VIDEO_WINDOWS_REGISTER();
                           },
                       true);
}  // namespace

TEST_F(Fwdv, ListAndFirstDeviceOpenedByIdZero)
{
    addDevice("Cam A", 0x1111);
    addDevice("Cam B", 0x2222);
    std::vector<FWDV_LIST_ENTRY> *list = FWDV_DEVICE_LIST();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(STR_TEXT((*list)[1].name), "Cam B");
    EXPECT_EQ((*list)[1].uniqueId, 0x2222u);
    FWDV_DEVICE_LIST_DISPOSE(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cam B @ 0000000000002222"), std::string::npos);

    FWDV_SETUP empty;
    FWDV_INIT_PREFS(&empty);
    dev = open(FWDV_DF_DV, empty);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(STR_TEXT(dev->busName), "Cam A");
    uint8_t title[256];
    _FWDV_MONITOR_TITLE(dev, title);
    EXPECT_EQ(STR_TEXT(title), "Cam A");
    ASSERT_NE(dev->monitor, nullptr);
    FWDV_DEVICE_CLOSE(&dev);
    EXPECT_EQ(dev, nullptr);

    // A wanted id picks its device and shows in the title; an unknown one opens nothing.
    dev = open(FWDV_DF_DV, fwdvSetup(FWDV_SF_NO_MONITOR), 0x2222);
    ASSERT_NE(dev, nullptr);
    _FWDV_MONITOR_TITLE(dev, title);
    EXPECT_EQ(STR_TEXT(title), "Cam B - 0000000000002222");
    EXPECT_EQ(open(FWDV_DF_DV, fwdvSetup(0), 0x9999), nullptr);
}

// With a video transcoder and the preview flag the monitor window keeps
// the preview's place: black inside a shadow frame; without the flag it is
// not painted.
TEST_F(Fwdv, ThePreviewPlaceIsBlackInsideItsFrame)
{
    ASSERT_EQ(MST_INIT(), 1);
    const uint32_t transcoder = MST_REGISTER_TRANSCODER(gMST_VIDEO_TRANSCODER.proc, 0);
    ASSERT_NE(transcoder, 0u);
    addDevice("Cam", 0x1234);
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview);
        dev = open(FWDV_DF_DV, fwdvSetup(preview ? uint32_t(FWDV_SF_PREVIEW) : 0u));
        ASSERT_NE(dev, nullptr);
        ASSERT_NE(dev->monitor, nullptr);
        EXPECT_EQ(dev->transcoderId, preview ? transcoder : 0u);
        CPWIND *w = dev->monitor;
        CP_WIND_REFRESH(w);
        run(2);
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, 6);
        ASSERT_NE(e, nullptr);
        const CP_RECT r = e->rect;
        const CPGDI *gdi = CP_WIND_GET_GDI(w);
        ASSERT_NE(gdi, nullptr);
        const auto at = [&](int32_t h, int32_t v) { return RAS_GET_PIXEL(gdi->port, h, v) & 0xFFFFFF; };
        const uint32_t background = at(2, 2);
        ASSERT_NE(background, 0u);
        // The middle half of the place (the check box "preview on" lies in its corner).
        const int32_t qh = (r.right - r.left) / 4, qv = (r.bottom - r.top) / 4;
        for (int32_t v = r.top + qv; v < r.bottom - qv; v += 5)
            for (int32_t h = r.left + qh; h < r.right - qh; h += 5)
                ASSERT_EQ(at(h, v) == 0, preview) << h << "," << v;
        EXPECT_EQ(at(r.left, r.top) == 0, preview);
        if (preview) {
            const uint32_t shadow = at(r.left - 1, r.top - 1);
            EXPECT_NE(shadow, background);
            EXPECT_NE(shadow, 0u);
        }
        FWDV_DEVICE_CLOSE(&dev);
    }
}
