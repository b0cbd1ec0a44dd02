/*
 * rtrpane.h -- the router glue's monitor pane 'mmrg' and its rule dialog
 * (their items, strings and the rule they edit in content/rtrpane.h).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/rtrpane.h"

// 1 when the pane was added; the data must live until it is removed.
int32_t KELDCOM_RTRGLUE_PANE_ADD(const KELDCOM_RTRGLUE_PANE_DATA *data);
void KELDCOM_RTRGLUE_PANE_REMOVE(void);
// The rule dialog on `rule` with these routers; 1 when confirmed (the rule
// changed), 0 with the rule as it was.
int32_t KELDCOM_RTRGLUE_EDIT_RULE(KELDCOM_RTRGLUE_RULE *rule, const std::vector<KELDCOM_RTRGLUE_ROUTER_NAME> &routers);

struct CPWIND;
struct CPELEMENT;
struct N_TV;
uint32_t _KELDCOM_RTRGLUE_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
uint32_t _KELDCOM_RTRGLUE_EDIT_RULE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                         void *user);
// The pane's trees while it is open (null otherwise).
void _KELDCOM_RTRGLUE_PANE_TREES(N_TV **routers, N_TV **rules);
