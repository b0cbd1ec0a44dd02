/*
 * tlroute.cpp -- the routing element of the edit pane (tlroute.h).
 */
#include "ui/timeline/tlroute.h"

#include <new>

#include "content/tlreq.h"
#include "core/msgqueue.h"
#include "gui/element.h"

KELD_GUI_TL_ROUTING_ELEMENT *KELD_GUI_TL_ROUTING_ELEMENT_ADD(CPWIND *host, uint16_t hostIndex,
                                                             KELDACM_CLIENT_INFO *client, uint32_t options)
{
    // The element is built only on an element that exists in the host. The new object keeps host
    // and hostIndex as given and starts with clip 0, so it is not valid until a clip is selected.
    if (!host || !_CP_ELEMENT_GET(host, hostIndex)) {
        CP_CORE_ERRORC("[TLE] The routing element has no host element", -1, "KELD_GUI_TL_ROUTING_ELEMENT_ADD");
        return nullptr;
    }
    auto *e = new (std::nothrow) KELD_GUI_TL_ROUTING_ELEMENT{host, hostIndex, client, options, 0};
    if (!e) CP_CORE_ERRORC("[TLE] No memory for the routing element", -108, "KELD_GUI_TL_ROUTING_ELEMENT_ADD");
    return e;
}

void KELD_GUI_TL_ROUTING_ELEMENT_REMOVE(KELD_GUI_TL_ROUTING_ELEMENT **element)
{
    // A null holder is let through, and so is a holder of null, because delete ignores null. The
    // caller's pointer is cleared, so a second call does nothing.
    if (!element) return;
    delete *element;
    *element = nullptr;
}

int32_t KELD_GUI_TL_ROUTING_ELEMENT_CLIP_SELECT(KELD_GUI_TL_ROUTING_ELEMENT *element, uint32_t clip)
{
    if (!element) return 0;
    // Clip 0 also succeeds and clears the selection, after which IS_VALID gives 0.
    element->clip = clip;
    return 1;
}

int32_t KELD_GUI_TL_ROUTING_ELEMENT_IS_VALID(const KELD_GUI_TL_ROUTING_ELEMENT *element)
{
    return element && element->clip ? 1 : 0;
}

int32_t KELD_GUI_TL_ROUTING_ELEMENT_GET_DATA(const KELD_GUI_TL_ROUTING_ELEMENT *element,
                                             KELD_COM_TL_ROUTING_DATA **out, uint16_t *count, uint8_t)
{
    // Both outputs are cleared before validity is looked at. A 1 can therefore come with a null
    // block and a count of 0, so loop by the count.
    if (!out || !count) return 0;
    *out = nullptr;
    *count = 0;
    return KELD_GUI_TL_ROUTING_ELEMENT_IS_VALID(element);
}

void KELD_GUI_TL_ROUTING_ELEMENT_DISPOSE_DATA(KELD_COM_TL_ROUTING_DATA **data)
{
    if (!data) return;
    delete[] *data;
    *data = nullptr;
}
