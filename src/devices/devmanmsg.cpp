/*
 * devmanmsg.cpp -- byte order of the device server's records (devmanmsg.h).
 */
#include "devices/devmanmsg.h"

#include "core/byteorder.h"

// The id is the entry's only number, so the name and the information text stay as they came. A
// reply of several entries needs one call for each.
void DEVMAN_CL_ENTRY_SWIXEL(DEVMAN_CL_ENTRY *e) { e->deviceId = CORE_BE(e->deviceId); }

void DEVMAN_CL_CAPTURE_MSG_SWIXEL(DEVMAN_CL_CAPTURE_MSG *m)
{
    m->deviceId = CORE_BE(m->deviceId);
    m->accessMode = CORE_BE(m->accessMode);
}

void DEVMAN_CL_DEVICE_SWIXEL(DEVMAN_CL_DEVICE *d)
{
    d->deviceId = CORE_BE(d->deviceId);
    d->captureId = CORE_BE(d->captureId);
    d->accessMode = CORE_BE(d->accessMode);
}

void DEVMAN_CL_STATUS_MSG_SWIXEL(DEVMAN_CL_STATUS_MSG *m)
{
    m->deviceId = CORE_BE(m->deviceId);
    m->captureId = CORE_BE(m->captureId);
}

void DEVMAN_CL_CMD_SWIXEL(DEVMAN_CL_CMD *c)
{
    c->deviceId = CORE_BE(c->deviceId);
    c->captureId = CORE_BE(c->captureId);
    c->value = CORE_BE(c->value);
    c->command = CORE_BE(c->command);
    // On a little-endian host the count is unusable once it is in wire order, so a sender has to
    // take the data size before converting and a receiver after.
    c->dataSize = CORE_BE(c->dataSize);
    for (uint32_t &p : c->param) p = CORE_BE(p);
    c->result = CORE_BE(c->result);
    c->context = CORE_BE(c->context);
    c->hook = CORE_BE(c->hook);
}
