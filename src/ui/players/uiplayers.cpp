/*
 * uiplayers.cpp -- the folder's one register function.
 */
#include "ui/players/uiplayers.h"

#include "app/appl.h"
#include "commui/hostsel.h"
#include "controls/stddlg.h"
#include "core/async.h"
#include "gui/element.h"
#include "gui/wind.h"
#include "players/keldgc.h"
#include "players/mpr.h"
#include "players/mprmirror.h"
#include "players/omneon.h"
#include "players/mprfwdv.h"
#include "players/mprstream.h"
#include "ui/media/fwdvdlg.h"
#include "ui/players/freedbui.h"
#include "ui/players/keldgcui.h"
#include "ui/players/mprask.h"
#include "ui/players/mprmirrorui.h"
#include "ui/players/mprmoni.h"
#include "ui/players/mprpane.h"
#include "ui/players/mprpick.h"
#include "ui/players/mprqrcpui.h"
#include "ui/players/mprqt.h"
#include "ui/players/mprsoundui.h"
#include "ui/players/mprtext.h"
#include "ui/players/mstreamui.h"
#include "ui/players/omneonui.h"

// Connects the player layer to the windows by storing functions in global handler tables and
// registering two viewer kinds. Apart from the registrations it starts nothing: the stored
// functions run when their tables' users call them. Lambdas stand where a handler's arguments
// differ from those of the function that does the work.
void KELD_UI_PLAYERS_REGISTER(void)
{
    // The application's picker passes only the name, so the other three arguments are fixed here
    // as null, null and 0.
    gKELD_APPL_PLAYERS.mprDevicePicker = [](uint8_t *name) { return MPR_DEVICE_PICKER(nullptr, name, nullptr, 0); };
    gMPR_UI_HANDLERS.filePicker = MPR_FILE_PICKER;
    gMPR_UI_HANDLERS.chooseClip = MPR_CHOOSE_CLIP;
    gMPR_UI_HANDLERS.devicePicker = MPR_DEVICE_PICKER;
    gMPR_UI_HANDLERS.selectHost = CLS_SELECT_HOST;
    gMPR_UI_HANDLERS.alert = [](const uint8_t *text) { CP_STDDLG_ALERT(text, 0, 0, 0); };
    gKELD_APPL_PLAYERS.cddbPrefs = gFREEDB_PREFS_MODULE;
    FREEDB_UI_REGISTER();
    MPR_KIND_REGISTER(&gcMPR_KIND_QT);
    MPR_KIND_REGISTER(&gcMPR_KIND_TEXT);
    gMPR_SOUND_UI.editSetup = MPR_SOUND_EDIT_SETUP;
    gMPR_FWDV_UI.editSetup = FWDV_EDIT_PREFS;
    // The network stream player's picture: an element of a window that still exists.
    gMPR_STREAM_UI.element = [](uint32_t window, int32_t index) -> void * {
        // The stream player keeps a cookie, not a window pointer. It is looked up on each call, so
        // a window closed in the meantime gives null instead of a stale pointer.
        auto *w = static_cast<CPWIND *>(CP_ASYNC_FIND_COOKIE(window));
        // The index is tested before the cast, because -1 would turn into 4294967295 as an
        // unsigned number. Index 0 is refused as well.
        return w && CP_WIND_EXISTS(w) && index > 0 ? _CP_ELEMENT_GET(w, uint32_t(index)) : nullptr;
    };
    gQRCP_UI.monitorNew = _MPR_QRCP_MONI_OPEN;
    gQRCP_UI.monitorKill = _MPR_QRCP_MONI_CLOSE;
    gQRCP_UI.prefDialog = _MPR_QRCP_DRV_PREF_RUN;
    gMPR_UI_HANDLERS.humanAsk = _MPR_DEV_HUMAN_ASK;
    // Questions are closed by device id, so the handler takes the id out of the device it is
    // given.
    gMPR_UI_HANDLERS.humanClose = [](MPR_DEVICE *d) { MPR_HUMAN_CLOSE(d->setup.deviceId); };
    gMPR_UI_HANDLERS.questionsClose = MPR_HUMAN_CLOSE_ALL;
    // A player removed lets go of its panes and closes its questions: a
    // question left open could otherwise answer a later command.
    gMPR_UI_HANDLERS.panesDeviceRemoved = [](MPR_DEVICE *d) {
        // Both calls work by the device's id, read while the device is still there to read it
        // from.
        MPR_PANE_DEVICE_REMOVED(d->setup.deviceId);
        MPR_HUMAN_CLOSE(d->setup.deviceId);
    };
    gMPR_UI_HANDLERS.monitorOpen = MPR_MONITOR_OPEN;
    gMPR_UI_HANDLERS.monitorClose = MPR_MONITOR_CLOSE;
    gMPR_UI_HANDLERS.monitorAttach = MPR_MONITOR_ATTACH;
    gMPR_UI_HANDLERS.monitorsWindow = MPR_MONITORS_WINDOW;
    gMPR_UI_HANDLERS.monitorsName = MPR_MONITORS_NAME;
    gMPR_UI_HANDLERS.deviceAdded = MPR_MONITOR_DEVICE_ADDED;
    gMPR_UI_HANDLERS.deviceRemoved = MPR_MONITOR_DEVICE_REMOVED;
    gMPR_UI_HANDLERS.clipAdded = MPR_MONITOR_CLIP_ADDED;
    gMPR_UI_HANDLERS.clipRemoved = MPR_MONITOR_CLIP_REMOVED;
    gMPR_UI_HANDLERS.subscriberAdded = MPR_MONITOR_USER_ADDED;
    gMPR_UI_HANDLERS.subscriberRemoved = MPR_MONITOR_USER_REMOVED;
    gMPR_UI_HANDLERS.devicePanes = MPR_MONITOR_DEVICE_PANES;
    gMPR_UI_HANDLERS.paneAttach = MPR_MONITOR_PANE_ATTACH;
    // The handler has only the status to pass on, so null and 0 fill the remaining arguments of
    // the pane function.
    gMPR_UI_HANDLERS.panesStatus = [](const MPR_STATUS *s) { MPR_PANE_UPDATE_STATUS(nullptr, s, 0); };
    gMPR_UI_HANDLERS.panesDescription = [](const MPR_DESCRIPTION *d) { MPR_PANE_UPDATE_DESCRIPTION(nullptr, d); };
    gMPR_UI_HANDLERS.treeRedraw = MPR_MONITOR_REDRAW;
    gMPR_MIRROR_UI.editSetup = _MPR_DEV_MIRRORED_EDIT;
    gMPR_MIRROR_UI.monitorOpen = _MPR_DEV_MIRRORED_MONITOR_OPEN;
    gMPR_MIRROR_UI.monitorClose = _MPR_DEV_MIRRORED_MONITOR_CLOSE;
    gMPR_MSTREAM_UI.editSetup = _MPR_MSTREAM_EDIT_SETUP;
    // These last two hooks are single global pointers, not members of a handler table.
    gKELD_GC_EDIT_PREF_WIND = _KELD_GC_EDIT_PREF_WIND;
    gOMNEON_EDIT_PREFS_WIND = _OMNEON_EDIT_PREFS_WIND;
}
