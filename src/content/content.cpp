/*
 * content.cpp -- the content client's one registration.
 */
#include "content/content.h"

#include "app/appl.h"
#include "app/matspec.h"
#include "content/comhooks.h"
#include "content/container.h"
#include "content/contentui.h"
#include "content/engpanes.h"
#include "content/thingprop.h"

KELD_CONTENT_WINDOWS gKELD_CONTENT_WINDOWS;
KELDCOM_ENGINE_PANES gKELDCOM_ENGINE_PANES;

namespace {

// The property forms' narrower calls: a read by property id or value id
// (the second word; the first names nothing), a write by property id
// without completion, an abort without notification.
uint32_t formRead(uint32_t thing, uint32_t type, uint32_t property, uint32_t, uint32_t index,
                  KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t option)
{
    return KELD_COM_PROP_GET_EXT(thing, type, property, nullptr, index, done, refcon, option);
}
int32_t formWrite(uint32_t thing, uint32_t type, const void *value, uint32_t size, uint32_t property, uint32_t option)
{
    return KELD_COM_PROP_SET_EXT(thing, type, value, size, property, nullptr, 0, nullptr, 0, option, 0) != 0;
}
void formAbort(uint32_t job) { KELD_COM_PROP_ABORT(job, 0); }

}  // namespace

void KELD_CONTENT_REGISTER(void)
{
    gKELD_APPL_CONTENT = {
        .comDbInstallHooks = KELDCOM_DB_INSTALL_HOOKS,
        .comPropGet = formRead,
        .comPropSet = formWrite,
        .comPropAbort = formAbort,
    };
    // A material in a container: its folder's path and address.
    gKELD_MATERIAL_HANDLERS.resolveContainer = KELDCOM_MATERIAL_CONTAINER;
}
