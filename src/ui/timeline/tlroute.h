/*
 * tlroute.h -- KELD_GUI_TL_ROUTING_ELEMENT: the track routing of the clip
 * loaded in the edit pane's player, on a host element of the pane.
 *
 * For now the element holds no rows: a clip selected makes the routing
 * valid, and its data is empty, so that a clip add routes each component
 * of the clip to a track of its own, as a drop on the timeline does. The
 * rows, their switches and the destinations come with the element's own
 * drawing and editing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct KELDACM_CLIENT_INFO;
struct KELD_COM_TL_ROUTING_DATA;

struct KELD_GUI_TL_ROUTING_ELEMENT {
    CPWIND *host;
    uint16_t hostIndex;
    KELDACM_CLIENT_INFO *client;
    uint32_t options;
    uint32_t clip;            // 0 none selected
};

// Null when the host has no such element.
KELD_GUI_TL_ROUTING_ELEMENT *KELD_GUI_TL_ROUTING_ELEMENT_ADD(CPWIND *host, uint16_t hostIndex,
                                                             KELDACM_CLIENT_INFO *client, uint32_t options);
void KELD_GUI_TL_ROUTING_ELEMENT_REMOVE(KELD_GUI_TL_ROUTING_ELEMENT **element);
// The clip whose routing is shown (0: none). 1.
int32_t KELD_GUI_TL_ROUTING_ELEMENT_CLIP_SELECT(KELD_GUI_TL_ROUTING_ELEMENT *element, uint32_t clip);
// A clip is selected and at least one of its rows is placed.
int32_t KELD_GUI_TL_ROUTING_ELEMENT_IS_VALID(const KELD_GUI_TL_ROUTING_ELEMENT *element);
// The component pairs of the rows that are off or sent elsewhere (every
// row with all set): a pointer block the caller frees with
// KELD_GUI_TL_ROUTING_ELEMENT_DISPOSE_DATA, and its count. 0 when the
// routing is not valid.
int32_t KELD_GUI_TL_ROUTING_ELEMENT_GET_DATA(const KELD_GUI_TL_ROUTING_ELEMENT *element,
                                             KELD_COM_TL_ROUTING_DATA **out, uint16_t *count, uint8_t all);
void KELD_GUI_TL_ROUTING_ELEMENT_DISPOSE_DATA(KELD_COM_TL_ROUTING_DATA **data);
