/*
 * uimedia.cpp -- the folder's one register function.
 */
#include "ui/media/uimedia.h"

#include "media/gvr.h"
#include "controls/msgbox.h"
#include "media/qtconv.h"
#include "media/qtmovie.h"
#include "ui/media/fwdvwin.h"
#include "ui/media/gvrmonwin.h"
#include "ui/media/gvrvidwin.h"
#include "ui/media/gvrvuwin.h"
#include "ui/media/mvexpdlg.h"
#include "ui/media/qtout.h"
#include "ui/media/qtpdispwin.h"
#include "ui/media/smmoni.h"

// Connects the media layer to its windows by storing functions in shared tables, some directly and
// the rest through the register functions of the window modules. Nothing is opened here; the calls
// run later through those tables.
void KELD_UI_MEDIA_REGISTER(void)
{
    gGVR_MONITOR.open = GVR_MONITOR_OPEN;
    gGVR_MONITOR.close = GVR_MONITOR_CLOSE;
    gQT_CONVERT_HANDLERS.exportDialog = MV_MOVIE_EXPORT_DO_USER_DIALOG;
    _SM_MONI_REGISTER();
    _FWDV_MONITOR_REGISTER();
    _MST_VIDEO_WINDOWS_REGISTER();
    _MST_VU_WINDOW_REGISTER();
    // The message window travels as an untyped pointer, which messageHide casts back.
    gQT_MOVIE_HANDLERS.messageShow = [](const uint8_t *text) -> void * { return CP_STDDLG_MESSAGE_SHOW(text, 0); };
    gQT_MOVIE_HANDLERS.messageHide = [](void *shown) { CP_STDDLG_MESSAGE_HIDE(static_cast<CPWIND *>(shown), 0); };
    _QT_MOVIE_OUTPUT_REGISTER();
    _CP_QT_DISPLAY_REGISTER();
}
