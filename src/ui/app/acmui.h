/*
 * acmui.h -- the access manager's user interface: the settings element
 * (the five option words of a settings record as check boxes, hosted by
 * any window), and, where the access engine runs, the monitor pane 'macm'
 * (registered users with their clients, applications with their modules,
 * the module log mask, the logon options and the pending bus messages).
 *
 * Check boxes of the settings pane (item list 3400) and their bits; a
 * group's master is cleared with all of its group, and a group member set
 * sets its master:
 *   group A, master 1 (word 1 0x8): 2-6 (word 4 0x1-0x10), 33 (word 4 0x20)
 *   group B, master 9 (word 1 0x2): 10 (no bit), 11 12 13 (word 3 0x2 0x800
 *     0x8), 14 (word 1 0x100), 18 22 23 24 32 34 (word 3 0x20 0x100 0x80
 *     0x40 0x200 0x400)
 *   group C, master 15 (word 1 0x1): 16 17 20 (word 2 0x1 0x2 0x4)
 *   alone: 7 8 19 21 35 (word 1 0x10 0x4 0x20 0x40 0x200), 25 26 27 28
 *     (word 5 0x1 0x2 0x8 0x4)
 * Applying rewrites words 1 to 5 whole from the boxes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "app/acmrec.h"
#include "core/cpt.h"

struct CPELEMENT;
struct CPPANE;
struct CPWIND;
struct KELDACM_APPL_ENTRY;
struct KELDACM_CLIENT_ENTRY;
struct KELDACM_USER_ENTRY;

constexpr uint32_t KELDACM_UI_SETTINGS_DITL = 3400;
constexpr int16_t KELDACM_UI_SETTINGS_ITEMS = 35;        // items 1 .. 35
constexpr int16_t KELDACM_UI_SETTINGS_HIDDEN = 31;
constexpr uint32_t KELDACM_UI_SETTINGS_PANE = 1;
constexpr int32_t KELDACM_UI_SETTINGS_CONTAINER = 46;    // element area, no tabs, no frame, kept
// Options of an element.
enum : uint32_t {
    KELDACM_UI_SETTINGS_O_LIVE = 0x1,   // every change written at once; the owner hears message 1
};
constexpr int32_t KELDACM_UI_SETTINGS_MSG_CHANGED = 1;

// (element id, message, a, b, owner refcon)
typedef int32_t (*KELDACM_UI_SETTINGS_HOOK)(uint32_t id, int32_t message, uintptr_t a, uintptr_t b,
                                            uintptr_t refcon);

struct KELDACM_UI_SETTINGS_ELEMENT {
    KELDACM_UI_SETTINGS_ELEMENT *next;    // gKELDACM_UI_SETTINGS, newest first
    CPWIND *window;
    CPWIND *paneWindow;                   // once created
    CPPANE *pane;
    uint16_t hostItem;
    uint32_t id;
    uint32_t options;
    KELDACM_SETTINGS *settings;
    KELDACM_UI_SETTINGS_HOOK hook;
    uintptr_t refcon;
};
extern KELDACM_UI_SETTINGS_ELEMENT *gKELDACM_UI_SETTINGS;
extern uint32_t gKELDACM_IDs;

uint32_t KELDACM_UI_SETTINGS_ELEMENT_ADD(CPWIND *window, uint16_t hostItem, KELDACM_SETTINGS *settings,
                                         uint32_t options, KELDACM_UI_SETTINGS_HOOK hook, uintptr_t refcon);
void KELDACM_UI_SETTINGS_ELEMENT_REMOVE(uint32_t id);
void KELDACM_UI_SETTINGS_ELEMENT_REDRAW(uint32_t id);
void _KELDACM_UI_SETTINGS_ELEMENT_APPLY(uint32_t id);
int32_t _KELDACM_UI_SETTINGS_ELEMENT_SEND_MESSAGE(KELDACM_UI_SETTINGS_ELEMENT *e, int32_t message, uintptr_t a,
                                                  uintptr_t b);
KELDACM_UI_SETTINGS_ELEMENT *_KELDACM_UI_SETTINGS_ELEMENT_FIND_BY_ID(uint32_t id);
uint32_t _KELDACM_UI_SETTINGS_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                uintptr_t b, void *user);

// The boxes as values (index = item, 0 unused) and the option words.
struct KELDACM_UI_BOXES {
    uint8_t on[KELDACM_UI_SETTINGS_ITEMS + 1];
};
KELDACM_UI_BOXES _KELDACM_UI_SETTINGS_FROM_WORDS(const uint32_t words[5]);
void _KELDACM_UI_SETTINGS_TO_WORDS(const KELDACM_UI_BOXES &boxes, uint32_t words[5]);
// After item `changed` took its new value: a cleared master clears its
// group, a set member sets its master.
void _KELDACM_UI_SETTINGS_GROUP_RULE(KELDACM_UI_BOXES &boxes, int16_t changed);

/* ---- the content-navigator panel ------------------------------------------------------ */

struct NTM_CURS;
struct PP_DIALOG;

constexpr uint32_t KELDACM_PREFS_DITL = 3467;
constexpr uint32_t KELDACM_PREFS_PANEL = 3301;
constexpr uint32_t KELDACM_PROP_BASE = 0x4B4C4452;    // 'KLDR'
constexpr uint32_t KELDACM_PROP_TABLE = 0x50524F50;   // 'PROP'
constexpr uint32_t KELDACM_PROP_NAME = 0x4E414D45;    // 'NAME'
constexpr uint32_t KELDACM_PROP_COLUMNS = 10;
enum : int16_t {
    KELDACM_PREFS_COLUMNS = 1,      // the row view of the ten slots
    KELDACM_PREFS_CLEAR = 4,        // clears the selected slot
    KELDACM_PREFS_DATE = 5,         // the date format
};

// Adds the panel on the engine's station settings (where the engine runs).
void KELDACM_ADD_PREFS(PP_DIALOG *dialog);
// A date format of 1 to 31 characters is kept, anything else becomes
// "dd-mm-yyyy" (a length-prefixed string of 32 bytes).
void _KELDACM_PREFS_DATE_FORMAT_MEND(uint8_t format[32]);
// The 'NAME' of the property record with that id on the cursor; empty when
// no record has it.
std::string _KELDACM_PREFS_PROPERTY_NAME(const NTM_CURS *properties, uint32_t id);
uint32_t _KELDACM_PREFS_CONTENT_NAVIGATOR_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                    uintptr_t b, void *user);

/* ---- the monitor pane ------------------------------------------------------------------ */

constexpr uint32_t KELDACM_MONITOR_PANE_ID = 0x6D61636D;   // 'macm'
constexpr uint32_t KELDACM_MONITOR_DITL = 3325;
constexpr int16_t KELDACM_MONITOR_STRINGS = 3302;
enum : int16_t {
    KELDACM_MON_USERS = 1,
    KELDACM_MON_APPLS = 2,
    KELDACM_MON_LOG_FIRST = 3,        // boxes 3 .. 9: log bits 0x1, 0x4 .. 0x80
    KELDACM_MON_LOG_LAST = 9,
    KELDACM_MON_PENDING = 10,
    KELDACM_MON_ONE_PER_LOCATION = 11,
    KELDACM_MON_ONE_PER_USER = 12,
};

// The log-mask bit of a box, 0 for other items.
uint32_t _KELDACM_MONITOR_LOG_BIT(int16_t item);
// Texts of the trees' rows (Latin-1).
std::string _KELDACM_MONITOR_USER_TEXT(const KELDACM_USER_ENTRY &u, const CPT &now);
std::string _KELDACM_MONITOR_CLIENT_TEXT(const KELDACM_CLIENT_ENTRY &c);
std::string _KELDACM_MONITOR_APPL_TEXT(const KELDACM_APPL_ENTRY &a, const CPT &now);
// "" for a bit that names no manager.
std::string _KELDACM_MONITOR_MODULE_TEXT(uint32_t bit);
// Adds the pane to the monitor window (the engine's start).
void KELDACM_MONITOR_ADD(void);
uint32_t _KELDACM_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);
struct N_TV;
// The pane's two trees while it is up (null otherwise).
void _KELDACM_MONITOR_TREES(N_TV **users, N_TV **appls);
// Rebuilds both trees from the engine's lists (when the pane is up).
void _KELDACM_MONITOR_UPDATE(void);
