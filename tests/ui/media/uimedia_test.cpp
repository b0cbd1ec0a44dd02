/*
 * uimedia_test.cpp -- the window storey's registration of the media folder:
 * the tables the media engine calls its windows through.
 */
#include <gtest/gtest.h>

#include "media/gvr.h"
#include "media/qtconv.h"
#include "ui/media/gvrmonwin.h"
#include "ui/media/mvexpdlg.h"
#include "ui/media/uimedia.h"

namespace {
TEST(UiMediaStart, AStationsRoutersGetMonitorWindowsAndTheExporterItsDialog)
{
    const GVR_MONITOR_HANDLERS savedMonitor = gGVR_MONITOR;
    const QT_CONVERT_HANDLERS savedConvert = gQT_CONVERT_HANDLERS;
    KELD_UI_MEDIA_REGISTER();
    EXPECT_EQ(gGVR_MONITOR.open, GVR_MONITOR_OPEN) << "a station's routers get monitor windows";
    EXPECT_EQ(gGVR_MONITOR.close, GVR_MONITOR_CLOSE);
    EXPECT_EQ(gQT_CONVERT_HANDLERS.exportDialog, MV_MOVIE_EXPORT_DO_USER_DIALOG);
    gGVR_MONITOR = savedMonitor;   // no screen here
    gQT_CONVERT_HANDLERS = savedConvert;
}
}  // namespace
