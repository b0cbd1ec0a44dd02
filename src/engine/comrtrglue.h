/*
 * comrtrglue.h -- router glue: crosspoint changes on one router mirrored
 * onto another by rules.
 *
 * The module (bit 0x800) keeps its routers, each opened through the router
 * layer (stepped by its common idle) with the crosspoint hook, and its rules, in the folder "Router
 * Glue" of the modules folder: the files "Routers" and "Rules" hold the
 * whole lists as arrays of the records below, big-endian, in list order.
 * Every change is saved at once; an empty list is an empty file. The list
 * links and the run-time handle are written as zeros.
 *
 * Router record (1568 bytes):            Rule record (196 bytes):
 *   0    8    list links (zero)            0   8   list links (zero)
 *   8    4    router id (unique)           8   4   flags: bit 0 enabled         1
 *   12   1548 router settings (MTX_PREFS)   12  4   source router id
 *   1560 4    zero                         16  4   destination router id
 *   1564 4    handle (zero)                20  2   level watched (1-255)        1
 *                                          22  2   level set (1-255)            1
 *                                          28  2   offset (0-1024)              0
 *                                          30  2   second offset (0-1024)       0
 *                                          32  2   second multiplier (1-255)    1
 *                                          34  2   multiplier (1-255)           1
 *                                          other bytes zero
 *
 * When a crosspoint is set on a router, every enabled rule watching that
 * router and level whose destination router exists sets on the
 * destination router, at its level, destination' = destination x m + o and
 * source' = source x m + o (modulo 65536, less 1 when m > 1). The second
 * offset and multiplier are kept but not used.
 *
 * The rule record itself is in content/rtrpane.h, with the monitor pane
 * 'mmrg' the module adds (where the process has windows) to edit both
 * lists through the calls below.
 *
 * Main thread only: the router layer calls the hook from its idle.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content/rtrpane.h"
#include "core/fsspec.h"
#include "core/setrec.h"
#include "routers/mtx.h"

constexpr char KELDCOM_RTRGLUE_FOLDER[] = "Router Glue";

struct KELDCOM_RTRGLUE_ROUTER {
    uint8_t links[8];
    uint32_t id;
    uint8_t settings[MTX_PREFS_SIZE];
    uint32_t zero1560;
    uint32_t handle1564;
};
static_assert(sizeof(KELDCOM_RTRGLUE_ROUTER) == 1568 && offsetof(KELDCOM_RTRGLUE_ROUTER, settings) == 12 &&
              offsetof(KELDCOM_RTRGLUE_ROUTER, handle1564) == 1564);

// A router of the list (native) and its handle (null: not opened).
struct KELDCOM_RTRGLUE_ENTRY {
    KELDCOM_RTRGLUE_ROUTER record;
    MTX_ROUTER *handle;
};

void KELDCOM_RTRGLUE_INIT(const CP_FSSPEC *modules);
// The settings command's record "Routers": the router list, one entry a
// router (its id and its router settings, "Routers[0].router.type").
const CP_SETREC_DESC *KELDCOM_RTRGLUE_SETREC(void);
// The settings command's records of the list's TX5xx routers' transition
// tables ("<router name> Transitions"), read from the list in the
// settings folder; the count registered.
uint32_t KELDCOM_RTRGLUE_SETREC_TABLES(const CP_FSSPEC *settings);
void KELDCOM_RTRGLUE_KILL(void);
// 1 when both files were written.
int32_t KELDCOM_RTRGLUE_SAVEALL(void);
// The router of that id, null none.
KELDCOM_RTRGLUE_ENTRY *KELDCOM_RTRGLUE_FIND(uint32_t id);
// The lists while the module runs (empty otherwise).
const std::vector<KELDCOM_RTRGLUE_ENTRY *> &KELDCOM_RTRGLUE_ROUTERS(void);
const std::vector<KELDCOM_RTRGLUE_RULE> &KELDCOM_RTRGLUE_RULES(void);

// Editing, each saved at once. A new router gets a new unique id and is
// opened (its id, 0 when the module does not run); a changed one is
// opened again with its new settings.
uint32_t KELDCOM_RTRGLUE_ROUTER_ADD(const uint8_t *settings);
// A router of that name (up to 63 characters) with the router layer's
// default settings, set up through the layer's dialog and added when
// confirmed: its id, else 0.
uint32_t KELDCOM_RTRGLUE_ROUTER_NEW(const uint8_t *name);
// The router's settings through the layer's dialog, changed when confirmed.
int32_t KELDCOM_RTRGLUE_ROUTER_EDIT(uint32_t id);
int32_t KELDCOM_RTRGLUE_ROUTER_CHANGE(uint32_t id, const uint8_t *settings);
int32_t KELDCOM_RTRGLUE_ROUTER_DELETE(uint32_t id);
void KELDCOM_RTRGLUE_RULE_DEFAULTS(KELDCOM_RTRGLUE_RULE *rule);
// The rule's numbers kept within their ranges; index past the end adds.
int32_t KELDCOM_RTRGLUE_RULE_PUT(size_t index, const KELDCOM_RTRGLUE_RULE &rule);
int32_t KELDCOM_RTRGLUE_RULE_DELETE(size_t index);
// A rule as its list shows it (words: string list 3446).
std::string KELDCOM_RTRGLUE_RULE_TEXT(const KELDCOM_RTRGLUE_RULE &rule);

// The crosspoint hook: event 3 with (address of the u16 input, output,
// level, 0) and the router's id as context; always 1.
int32_t _KELDCOM_RTRGLUE_RTRHOOK(MTX_ROUTER *router, int32_t event, uintptr_t input, uintptr_t output,
                                 uintptr_t level, uintptr_t, uint32_t context);
// A number as a rule maps it.
uint16_t _KELDCOM_RTRGLUE_MAP(uint16_t value, uint16_t multiplier, uint16_t offset);
