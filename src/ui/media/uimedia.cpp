/*
 * uimedia.cpp -- the folder's one register function.
 */
#include "ui/media/uimedia.h"

#include "media/gvr.h"
#include "media/qtconv.h"
#include "ui/media/gvrmonwin.h"
#include "ui/media/mvexpdlg.h"

void KELD_UI_MEDIA_REGISTER(void)
{
    gGVR_MONITOR.open = GVR_MONITOR_OPEN;
    gGVR_MONITOR.close = GVR_MONITOR_CLOSE;
    gQT_CONVERT_HANDLERS.exportDialog = MV_MOVIE_EXPORT_DO_USER_DIALOG;
}
