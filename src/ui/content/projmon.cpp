/*
 * projmon.cpp -- the project element's AV monitor (projelem.h): the clip
 * the item list's selection names is cued on the monitor's destination
 * through a clip browser once the selection has rested for 3 seconds,
 * and its player goes to the clip's trim-in.
 */
#include <cstring>

#include "app/acmrec.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "gui/elemvalue.h"
#include "events/evmbrows.h"
#include "players/mpr.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"

namespace {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

constexpr uint32_t kMonitorOptions = 0x16, kMonitorRightBits = 0x808;
constexpr uint16_t kGotoCommand = 11;
constexpr uint32_t kGotoTimeCode = 4;
constexpr uint32_t kAnyClip = 0xFFFFFFFF;
constexpr int32_t kAbort = -1;
constexpr const char *kWhere = "[PROJECT MONITOR]";

// A null element counts as closing, so the callbacks can test the result of a failed lookup by id
// with the same call.
bool closing(const E *e) { return !e || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]; }

bool shown(const E *e) { return e->monitor && (e->options & KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN); }

void abortDelay(CP_ASYNC_REC *&delay)
{
    // The field is emptied before the abort, so a callback run during it finds no pending delay,
    // and kAbort gives it a nonzero result as well.
    CP_ASYNC_REC *r = delay;
    delay = nullptr;
    if (r) CP_ASYNC_ABORT(r, kAbort);
}

void title(E *e, const uint8_t *text)
{
    static const uint8_t kEmpty[1] = {0};
    // Texts carry their length in byte 0, so the one zero byte is an empty title; a null text
    // clears the title this way.
    if (e->monitor && gKELDGUI_HANDLERS.avMonitorSetTitle) gKELDGUI_HANDLERS.avMonitorSetTitle(e->monitor, text ? text : kEmpty);
}

void closeBrowser(E *e)
{
    // The player is forgotten together with its browser; trimElapsed takes 0 to mean that there is
    // nothing left to move.
    e->browserPlayer = 0;
    if (e->browser) KELDEVM_BROWSER_CLOSE(&e->browser);
    e->browser = nullptr;
}

// Step 4: the remembered clip cued on the monitor's destination.
void cueNow(E *e)
{
    // SHOW starts the delay without asking for a clip, so clip 0 has to end here.
    if (!shown(e) || !e->monitorClip) return;
    title(e, e->monitorName);
    uint8_t options[2] = {};
    const uint32_t destination =
        gKELDGUI_HANDLERS.avMonitorGetDestination ? gKELDGUI_HANDLERS.avMonitorGetDestination(e->monitor, options) : 0;
    // This leaves e->browser null while the next one is prepared, so the hook accepts a report
    // that comes before PREPARE has returned.
    closeBrowser(e);
    e->browser = KELDEVM_BROWSER_PREPARE(e->monitorClip, KELD_GUI_THING_CLIP, destination, e->client, 0,
                                         _KELD_GUI_COM_PROJECT_BROWSER_HOOK, e->id);
    if (!e->browser) CP_CORE_ERRORC("The clip could not be cued on the monitor", -1, kWhere);
}

int32_t cueElapsed(int32_t result, uintptr_t refcon)
{
    E *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t(refcon));
    // An aborted delay brings a nonzero result. The field is cleared before cueNow, so the
    // finished record is not aborted later.
    if (result || closing(e) || !e->cueDelay) return 0;
    e->cueDelay = nullptr;
    cueNow(e);
    return 0;
}

int32_t trimElapsed(int32_t result, uintptr_t refcon)
{
    E *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t(refcon));
    if (result || closing(e) || !e->trimDelay) return 0;
    e->trimDelay = nullptr;
    if (!e->browserPlayer) return 0;
    // trimIn is read now, not when the delay began, and is turned from frames into a time.
    uint32_t argument[5] = {kGotoTimeCode, 0, 0, SMPTE_FRAMES2TIME(e->trimIn), 0};
    if (!MPR_CONTROL(e->browserPlayer, kGotoCommand, kAnyClip, argument, nullptr, nullptr, 0))
        CP_CORE_ERRORC("The monitor's player did not go to the trim-in", -1, kWhere);
    return 0;
}

// The callback gets the element's id, not its pointer, so it can find out that the element has
// gone. A failed start leaves the field null, which abortDelay skips.
void startDelay(E *e, CP_ASYNC_REC *&delay, uint8_t seconds, uint8_t frames, CP_ASYNC_CALLBACK done)
{
    CPD d{};
    d.seconds = seconds;
    d.frames = frames;
    if (!CP_ASYNC_NEW_DELAY(&delay, 0, &d, done, e->id)) {
        delay = nullptr;
        CP_CORE_ERRORC("The monitor's delay could not start", -1, kWhere);
    }
}

}  // namespace

uint32_t _KELD_GUI_COM_PROJECT_MONITOR_MAKE(E *e, CPWIND *w)
{
    if (!e || !w) return 0;
    e->monitor = 0;
    if (!gKELDGUI_HANDLERS.avMonitorNew) return 0;
    // Without a client the rights are 0 and the monitor gets just 0x16; with both right bits set
    // it gets 0x16 | 0x808 = 0x81E.
    const uint32_t rights = e->client ? e->client->rights[KELDACM_RIGHTS_BROWSE] : 0;
    e->monitor = gKELDGUI_HANDLERS.avMonitorNew(w, KELD_GUI_COM_PROJECT_E_MONITOR, e->client,
                                                kMonitorOptions | (rights & kMonitorRightBits));
    return e->monitor;
}

void _KELD_GUI_COM_PROJECT_MONITOR_KILL(E *e)
{
    if (!e) return;
    // The delays go first so that neither can cue or seek during the teardown, then the browser
    // that plays on the monitor, then the monitor itself.
    abortDelay(e->cueDelay);
    abortDelay(e->trimDelay);
    closeBrowser(e);
    const uint32_t monitor = e->monitor;
    e->monitor = 0;
    if (monitor && gKELDGUI_HANDLERS.avMonitorKill) gKELDGUI_HANDLERS.avMonitorKill(monitor);
}

void _KELD_GUI_COM_PROJECT_MONITOR_CUE(E *e, uint32_t clip, const uint8_t *name)
{
    // The same clip again changes nothing, so its running delay or player is left alone. Clip 0
    // stops the delays, the browser and the title and starts nothing new.
    if (closing(e) || clip == e->monitorClip) return;
    // Clip and name are remembered even while the monitor is hidden; SHOW cues them later.
    e->monitorClip = clip;
    e->monitorName[0] = 0;
    // Byte 0 is the length, so a name of 3 characters copies 4 bytes.
    if (clip && name) memcpy(e->monitorName, name, size_t(name[0]) + 1);
    // The marker sub-pane follows the same delay once it is there.
    if (!shown(e)) return;
    abortDelay(e->cueDelay);
    abortDelay(e->trimDelay);
    closeBrowser(e);
    title(e, nullptr);
    if (clip) startDelay(e, e->cueDelay, KELD_GUI_COM_PROJECT_CUE_SECONDS, 0, cueElapsed);
}

void _KELD_GUI_COM_PROJECT_MONITOR_SHOW(E *e, int32_t on)
{
    if (closing(e) || !e->monitor) return;
    if (!on) {
        // The bit goes before the layout, which then gives the monitor's width to the toolbar.
        // monitorClip stays, so showing the monitor again cues the same clip.
        e->options &= ~KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN;
        title(e, nullptr);
        CP_ELEMENT_SETVIS(e->paneWindow, KELD_GUI_COM_PROJECT_E_MONITOR, 0);
        abortDelay(e->cueDelay);
        abortDelay(e->trimDelay);
        closeBrowser(e);
        _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
        return;
    }
    e->options |= KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN;
    _KELD_GUI_COM_PROJECT_PANE_LAYOUT(e);
    CP_ELEMENT_SETVIS(e->paneWindow, KELD_GUI_COM_PROJECT_E_MONITOR, 1);
    abortDelay(e->cueDelay);
    // The selection has already been made, so 3 frames replace the full wait.
    startDelay(e, e->cueDelay, 0, 3, cueElapsed);
}

void _KELD_GUI_COM_PROJECT_BROWSER_HOOK(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data, uintptr_t refcon)
{
    E *e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t(refcon));
    // Either pointer may still be null while the browser is being prepared; a report from a
    // browser that has since been replaced is dropped.
    if (closing(e) || code != 1 || !data || (browser && e->browser && browser != e->browser)) return;
    e->browserPlayer = data[0];
    abortDelay(e->trimDelay);
    // A trim-in of 0 needs no seek.
    if (e->trimIn) startDelay(e, e->trimDelay, 0, KELD_GUI_COM_PROJECT_TRIM_FRAMES, trimElapsed);
}
