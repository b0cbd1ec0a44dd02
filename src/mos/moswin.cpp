/*
 * moswin.cpp -- the newsroom driver's windows (moswin.h).
 *
 * The list and running-order windows are not built yet: the list window
 * cannot be made, so the driver runs without it, and the model's calls
 * find no window to refresh or close.
 */
#include "mos/moswin.h"

#include "gui/wind.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"

int32_t _MOS_RO_LIST_WIND_OPEN(MOS_DRIVER *) { return 0; }

void _MOS_RO_LIST_WIND_CLOSE(MOS_DRIVER *driver)
{
    if (!driver || !driver->listWind) return;
    CP_WIND_KILL(driver->listWind);
    driver->listWind = nullptr;
}

void _MOS_RO_WIND_UPDATE(MOS_RUNNING_ORDER *) {}

void _MOS_RO_WIND_CLOSE(MOS_RUNNING_ORDER *ro)
{
    if (!ro || !ro->wind) return;
    CP_WIND_KILL(ro->wind);
    ro->wind = nullptr;
}
