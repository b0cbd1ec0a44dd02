/*
 * mprmoni.cpp -- the player layer's windows as the layer reaches them.
 */
#include "ui/players/mprmoni.h"

#include <new>

namespace {

MPR_MONITOR *monitorOf(void *m) { return static_cast<MPR_MONITOR *>(m); }

void attach(MPR_PANE *pane, MPR_DEVICE *d)
{
    if (!pane || !d) return;
    MPR_PANE_ATTACH(pane, &d->description, _MPR_MONITOR_CONTROL, nullptr);
    MPR_PANE_UPDATE_STATUS(pane, &d->status, 1);
}

}  // namespace

void *MPR_MONITOR_OPEN(int32_t flags)
{
    if (!(flags & MPR_INIT_F_MONITOR)) return nullptr;
    auto *m = new (std::nothrow) MPR_MONITOR{};
    if (!m) return nullptr;
    static const uint8_t kAudioControls[] = "\x0E" "Audio Controls";
    m->audioPane = MPR_PANE_NEW(nullptr, 0, MPR_AUDIO_CONTROLS_FLAGS, kAudioControls, MPR_AUDIO_CONTROLS_WIND);
    return m;
}

void MPR_MONITOR_CLOSE(void *monitor)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m) return;
    MPR_PANE_KILL(&m->controlPane);
    MPR_PANE_KILL(&m->audioPane);
    if (m->window && CP_WIND_EXISTS(m->window)) CP_WIND_KILL(m->window);
    delete m;
}

int32_t MPR_MONITOR_PANE_ATTACH(void *pane, MPR_DEVICE *d)
{
    MPR_PANE *p = static_cast<MPR_PANE *>(pane);
    if (!p && gMPRSYS && gMPRSYS->monitor) p = monitorOf(gMPRSYS->monitor)->audioPane;
    if (!p || !d) return 0;
    attach(p, d);
    return 1;
}

void MPR_MONITOR_ATTACH(void *monitor, MPR_DEVICE *first)
{
    MPR_MONITOR *m = monitorOf(monitor);
    if (!m || !first) return;
    attach(m->controlPane, first);
    attach(m->audioPane, first);
}

void MPR_MONITOR_DEVICE_PANES(MPR_DEVICE *d)
{
    if (!d) return;
    const uint32_t flags = (d->setup.flags & MPR_SETUP_F_PANES_DISPLAY) ? uint32_t(MPR_PANE_F_DISABLED) : 0u;
    attach(MPR_PANE_NEW(nullptr, 0, flags, d->setup.name, 0), d);
    attach(MPR_PANE_NEW(nullptr, 0, flags | MPR_PANE_F_AUDIO, d->setup.name, 0), d);
}
