/*
 * rtrpane.h -- the router glue's monitor pane 'mmrg' and its rule dialog,
 * and the rule record they edit. The glue itself (engine/comrtrglue.h)
 * keeps the lists and files; it adds the pane through gKELDCOM_ENGINE_PANES
 * (content/engpanes.h) with the calls below, so the pane changes the
 * glue's lists only through the glue, in the server that keeps them. The
 * pane and the dialog are in ui/content/rtrpane.h.
 *
 * Pane (item list 3401): 1 the routers tree, 2 the rules tree, each with
 * the add, delete and edit buttons. Resizing: the routers tree takes the
 * left half less 20 pixels, the rules tree starts 35 pixels to its right
 * and ends 30 pixels from the right edge, both 6 pixels shorter than the
 * pane. A new router is named (string 10, the default string 9) and set up
 * through the router layer; a deletion asks first (strings 8 and 11); a
 * new rule starts from the defaults and goes through the rule dialog.
 *
 * Rule dialog (3402): the source and destination routers as pop-ups of
 * the routers by name (menu 3322), the watched and destination levels (1
 * to 255), the second offset and the offset (0 to 1024), the second
 * multiplier and the multiplier (1 to 255). OK stores the six numbers and
 * the routers by their place in the list; Cancel leaves the rule as it
 * was.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t KELDCOM_RTRGLUE_PANE_ID = 0x6D6D7267;   // 'mmrg'
constexpr uint32_t KELDCOM_RTRGLUE_PANE_DITL = 3401;
constexpr int32_t KELDCOM_RTRGLUE_RULE_DLOG = 3402;
constexpr int16_t KELDCOM_RTRGLUE_ROUTER_MENU = 3322;
constexpr int16_t KELDCOM_RTRGLUE_ICON = 3310;
constexpr int16_t KELDCOM_RTRGLUE_STR = 3446;

// Strings of list 3446.
enum : int16_t {
    KELDCOM_RTRGLUE_STR_SOURCE = 1,        // dialog labels 1 to 3
    KELDCOM_RTRGLUE_STR_DESTINATION = 2,
    KELDCOM_RTRGLUE_STR_MAPPING = 3,
    KELDCOM_RTRGLUE_STR_LEVEL = 4,         // number field labels 4 to 6
    KELDCOM_RTRGLUE_STR_OFFSET = 5,
    KELDCOM_RTRGLUE_STR_MULTIPLIER = 6,
    KELDCOM_RTRGLUE_STR_TITLE = 7,         // the pane's tab
    KELDCOM_RTRGLUE_STR_ASK_ROUTER_DELETE = 8,
    KELDCOM_RTRGLUE_STR_NEW_ROUTER = 9,
    KELDCOM_RTRGLUE_STR_ASK_ROUTER_NAME = 10,
    KELDCOM_RTRGLUE_STR_ASK_RULE_DELETE = 11,
    KELDCOM_RTRGLUE_STR_RULE = 12,         // a rule's text: 12 to 17
    KELDCOM_RTRGLUE_STR_RULE_SOURCE = 13,
    KELDCOM_RTRGLUE_STR_RULE_LEVEL = 14,
    KELDCOM_RTRGLUE_STR_RULE_NO_SOURCE = 15,
    KELDCOM_RTRGLUE_STR_RULE_DESTINATION = 16,
    KELDCOM_RTRGLUE_STR_RULE_NO_DESTINATION = 17,
    KELDCOM_RTRGLUE_STR_ROUTERS = 18,      // the trees' titles
    KELDCOM_RTRGLUE_STR_RULES = 19,
};

enum : uint16_t {
    KELDCOM_RTRGLUE_PANE_ROUTERS = 1,
    KELDCOM_RTRGLUE_PANE_RULES = 2,
};
enum : uint16_t {
    KELDCOM_RTRGLUE_DLG_OK = 1,
    KELDCOM_RTRGLUE_DLG_CANCEL = 2,
    KELDCOM_RTRGLUE_DLG_SOURCE_LABEL = 3,
    KELDCOM_RTRGLUE_DLG_SOURCE = 4,
    KELDCOM_RTRGLUE_DLG_DESTINATION_LABEL = 5,
    KELDCOM_RTRGLUE_DLG_DESTINATION = 6,
    KELDCOM_RTRGLUE_DLG_LEVEL = 7,
    KELDCOM_RTRGLUE_DLG_DESTINATION_LEVEL = 8,
    KELDCOM_RTRGLUE_DLG_OFFSET2 = 9,
    KELDCOM_RTRGLUE_DLG_OFFSET = 10,
    KELDCOM_RTRGLUE_DLG_MULTIPLIER2 = 11,
    KELDCOM_RTRGLUE_DLG_MULTIPLIER = 12,
    KELDCOM_RTRGLUE_DLG_MAPPING = 13,
};

constexpr uint32_t KELDCOM_RTRGLUE_RULE_ENABLED = 0x1;
constexpr uint16_t KELDCOM_RTRGLUE_LEVEL_MAX = 255;
constexpr uint16_t KELDCOM_RTRGLUE_OFFSET_MAX = 1024;
constexpr uint16_t KELDCOM_RTRGLUE_MULTIPLIER_MAX = 255;

// A rule (196 bytes; its file form in engine/comrtrglue.h), native.
struct KELDCOM_RTRGLUE_RULE {
    uint8_t links[8];
    uint32_t flags;
    uint32_t source;
    uint32_t destination;
    uint16_t level;
    uint16_t destinationLevel;
    uint32_t zero24;
    uint16_t offset;
    uint16_t offset2;
    uint16_t multiplier2;
    uint16_t multiplier;
    uint8_t zero36[160];
};
static_assert(sizeof(KELDCOM_RTRGLUE_RULE) == 196 && offsetof(KELDCOM_RTRGLUE_RULE, level) == 20 &&
              offsetof(KELDCOM_RTRGLUE_RULE, offset) == 28 && offsetof(KELDCOM_RTRGLUE_RULE, multiplier) == 34);

// A router as the pane and the dialog show it.
struct KELDCOM_RTRGLUE_ROUTER_NAME {
    uint32_t id;
    std::string name;
};

// The glue's calls the pane makes; each change is saved by the glue.
struct KELDCOM_RTRGLUE_PANE_DATA {
    std::vector<KELDCOM_RTRGLUE_ROUTER_NAME> (*routers)(void);
    std::vector<KELDCOM_RTRGLUE_RULE> (*rules)(void);
    std::string (*ruleText)(const KELDCOM_RTRGLUE_RULE &rule);
    // A router of that name set up through the router layer: its id, 0
    // when the set-up was not confirmed.
    uint32_t (*routerNew)(const uint8_t *name);
    // The router's set-up; 1 when confirmed (it is opened again).
    int32_t (*routerEdit)(uint32_t id);
    int32_t (*routerDelete)(uint32_t id);
    void (*ruleDefaults)(KELDCOM_RTRGLUE_RULE *rule);
    // index past the end adds.
    int32_t (*rulePut)(size_t index, const KELDCOM_RTRGLUE_RULE &rule);
    int32_t (*ruleDelete)(size_t index);
};
