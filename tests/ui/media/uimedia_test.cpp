/*
 * uimedia_test.cpp -- the window storey's registration of the media folder:
 * the tables the media engine calls its windows through.
 */
#include <gtest/gtest.h>

#include "media/fwdv.h"
#include "media/gvr.h"
#include "media/gvrvideo.h"
#include "media/gvrvu.h"
#include "media/qtconv.h"
#include "media/qtmovie.h"
#include "media/qtpdisp.h"
#include "media/smplay.h"
#include "ui/media/fwdvwin.h"
#include "ui/media/gvrmonwin.h"
#include "ui/media/gvrvidwin.h"
#include "ui/media/mvexpdlg.h"
#include "ui/media/qtout.h"
#include "ui/media/smmoni.h"
#include "ui/media/uimedia.h"

namespace {
// Checks that one call to KELD_UI_MEDIA_REGISTER fills the global handler tables through which the
// media engine reaches its windows. The test copies eight tables, registers, looks at chosen
// entries and writes the copies back. No handler is called, so nothing has to be opened or drawn.
TEST(UiMediaStart, TheMediaEngineReachesItsWindowsThroughTheTables)
{
    // The tables are copied whole and by value before the registration, so entries not checked
    // below are put back as well.
    const GVR_MONITOR_HANDLERS savedMonitor = gGVR_MONITOR;
    const QT_CONVERT_HANDLERS savedConvert = gQT_CONVERT_HANDLERS;
    const SM_WINDOW_HANDLERS savedSound = gSM_WINDOWS;
    const QT_MOVIE_HANDLERS savedMovie = gQT_MOVIE_HANDLERS;
    const FWDV_MONITOR_HANDLERS savedDv = gFWDV_MONITOR;
    const MST_VIDEO_WINDOW_HANDLERS savedVideo = gMST_VIDEO_WINDOWS;
    const MST_VU_WINDOW_HANDLERS savedVu = gMST_VU_WINDOW;
    const CP_QT_DISPLAY_WINDOW_HANDLERS savedDisplay = gCP_QT_DISPLAY_WINDOWS;
    KELD_UI_MEDIA_REGISTER();
    EXPECT_EQ(gGVR_MONITOR.open, GVR_MONITOR_OPEN) << "a station's routers get monitor windows";
    EXPECT_EQ(gGVR_MONITOR.close, GVR_MONITOR_CLOSE);
    EXPECT_EQ(gQT_CONVERT_HANDLERS.exportDialog, MV_MOVIE_EXPORT_DO_USER_DIALOG);
    EXPECT_EQ(gSM_WINDOWS.monitorIdle, SM_MONI_IDLE) << "the Sound Monitor follows the players";
    // Compared with null where the test names no particular function: it proves that some handler
    // was set, not which one.
    EXPECT_NE(gSM_WINDOWS.windowKill, nullptr);
    EXPECT_NE(gQT_MOVIE_HANDLERS.messageShow, nullptr) << "a reloading movie asks the user to hold";
    EXPECT_NE(gQT_MOVIE_HANDLERS.messageHide, nullptr);
    EXPECT_EQ(gFWDV_MONITOR.open, _FWDV_MONITOR_OPEN) << "a DV device gets its monitor window";
    EXPECT_EQ(gMST_VIDEO_WINDOWS.show, MST_VIDEO_SHOW) << "the video monitor shows its pictures";
    EXPECT_NE(gMST_VIDEO_WINDOWS.rect, nullptr);
    EXPECT_NE(gMST_VU_WINDOW.open, nullptr) << "the VU meter gets its window";
    EXPECT_EQ(gQT_MOVIE_HANDLERS.setOutput, QT_MOVIE_SET_OUTPUT) << "a movie object is shown in windows";
    EXPECT_EQ(gQT_MOVIE_HANDLERS.meterOpen, _QT_MOVIE_METER_WINDOW_OPEN);
    EXPECT_NE(gCP_QT_DISPLAY_WINDOWS.target, nullptr) << "a playback object is shown in window elements";
    // Every check above is an EXPECT, which carries on after a failure, so these lines are still
    // reached. An ASSERT among them would return early and leave the registered tables in place
    // for later tests.
    gGVR_MONITOR = savedMonitor;   // no screen here
    gQT_CONVERT_HANDLERS = savedConvert;
    gSM_WINDOWS = savedSound;
    gQT_MOVIE_HANDLERS = savedMovie;
    gFWDV_MONITOR = savedDv;
    gMST_VIDEO_WINDOWS = savedVideo;
    gMST_VU_WINDOW = savedVu;
    gCP_QT_DISPLAY_WINDOWS = savedDisplay;
}
}  // namespace
