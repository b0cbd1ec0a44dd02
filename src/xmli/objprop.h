/*
 * objprop.h -- KELD_PREM_PROP_: the object-service engine's getprop and
 * setprop requests.
 *
 * A getprop reads the property by id (and by name when one is given), a
 * setprop writes the value (flavour as the value's kind), through the
 * content engine's property server. Its completion answers: a value read,
 * written or removed as the property record with the value the property
 * server returned; anything else empty. A request that cannot start is
 * answered empty at once. 'MOOA' (a rundown's on-air mark) belongs to the
 * event manager's schedules, which do not run here: it is dropped without
 * an answer.
 *
 * A request waiting for its completion is found again through a cookie,
 * so a connection gone meanwhile is not touched.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "xmli/objrec.h"

struct KELD_PREM_SRV_CXN;

// The request (host order; its value slot ignored) and its value bytes.
void KELD_PREM_PROP_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_PROPERTY *property,
                          const uint8_t *value, const KELD_PREM_HEADER *header);
// The object sent with `code` once the properties of these ids are read:
// each value read goes first, as a getprop message for a get, a setprop
// message for a new or mod event.
void KELD_PREM_PROP_SEND_OBJECT(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_HEADER *header,
                                const KELD_PREM_OBJECT *object, const std::vector<uint32_t> &props);
// Requests waiting for the property server (tests).
uint32_t _KELD_PREM_PROP_PENDING(void);
