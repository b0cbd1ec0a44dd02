/*
 * bamcat.h -- the scripts' vocabulary: the command menu's order, the
 * names of commands, trigger events, object kinds and If operands, the
 * one-line summaries of a command's settings, the settings editors and the
 * display and edit hooks of the script base's record views.
 *
 * These run on every station (the record views run there) and need no
 * engine. The dialogs and pop-ups are the window storey's (src/ui/batch
 * fills gKELDBAM_UI); without them an edit declines.
 *
 * KELDBAM_COMMAND_SETUP (KELDBAM_COMMAND_SETUP_SIZE bytes, big-endian):
 * the u32 at 0 the destination-properties pane to show; from 368 on the
 * fields of its command type (KELDBAM_SETUP_*).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "batch/bamdb.h"

struct CPD;

// Resources: command names (item = type), the base's texts, the menus and
// the object dialog.
constexpr int16_t KELDBAM_STR_COMMANDS = 3319;
constexpr int16_t KELDBAM_STR_NO_COMMAND = 2;   // of list 3310
constexpr int16_t KELDBAM_MENU_COMMANDS = 3319;
constexpr int16_t KELDBAM_MENU_EVENTS = 3354;
constexpr int16_t KELDBAM_MENU_KINDS = 3306;
constexpr int16_t KELDBAM_OBJECT_DLOG = 3404;
// Object dialog elements: OK, Cancel, the kind pop-up, the name, choose.
enum : uint16_t {
    KELDBAM_OBJ_E_OK = 1, KELDBAM_OBJ_E_CANCEL = 2, KELDBAM_OBJ_E_KIND = 3, KELDBAM_OBJ_E_NAME = 4,
    KELDBAM_OBJ_E_CHOOSE = 5,
};
constexpr uint32_t KELDBAM_OBJECT_NAME_MAX = 63;
// Pop-ups open this far above and left of the mouse.
constexpr int16_t KELDBAM_POPUP_OFFSET = 5;

// Setup offsets several commands share.
enum : uint32_t {
    KELDBAM_SETUP_PANE = 0,
    KELDBAM_SETUP_FIRST = 368,         // message, delay, URL, bin count ...
    KELDBAM_SETUP_STEP_ID = 372,       // 'SET Properties': the row's STEP id
    KELDBAM_SETUP_ARCHIVE_KIND = 376,  // archive jobs: kind 1-5
    KELDBAM_SETUP_BIN_REMOVE = 2420,   // bins: 1 remove
    KELDBAM_SETUP_HTTP_BODY = 1138,
    KELDBAM_SETUP_HTTP_ITEM_VAR = 3186,
    KELDBAM_SETUP_HTTP_VAR = 3187,
    KELDBAM_SETUP_LAUNCH_ON_SERVER = 4464,
};
constexpr uint32_t KELDBAM_SETUP_URL_MAX = 250, KELDBAM_SETUP_HTTP_TEXT_MAX = 100;
// Settings panes of the destination-properties dialog.
enum : uint32_t {
    KELDBAM_PANE_SET_PROPS = 19, KELDBAM_PANE_BINS = 20, KELDBAM_PANE_ARCHIVE = 21, KELDBAM_PANE_DELAY = 27,
};
// Command types the editors and summaries treat by name.
enum : uint32_t {
    KELDBAM_CMD_PACKAGER = 7, KELDBAM_CMD_MESSAGE = 8, KELDBAM_CMD_PURGE = 10, KELDBAM_CMD_BINS_ADD = 11,
    KELDBAM_CMD_BINS_REMOVE = 12, KELDBAM_CMD_DELAY = 19, KELDBAM_CMD_SET_PROPS = 20, KELDBAM_CMD_ARCHIVE_1 = 21,
    KELDBAM_CMD_ARCHIVE_3 = 22, KELDBAM_CMD_ARCHIVE_2 = 23, KELDBAM_CMD_ARCHIVE_5 = 25,
    KELDBAM_CMD_LAUNCH_URL = 28, KELDBAM_CMD_HTTP_POST = 29, KELDBAM_CMD_LAST = 33,
};

// The command menu from top to bottom: 0 a separator line, -1 the end.
extern const int32_t gKELDBAM_CMD_ORDER[];
// Its 1-based position of a type, 0 when absent; the type at a position
// (0 for a separator, position 0 or past the end).
uint32_t KELDBAM_COMMAND_TYPE_TO_MENU_INDEX(uint32_t type);
uint32_t KELDBAM_MENU_INDEX_TO_COMMAND_TYPE(uint32_t index);

// Names, length-prefixed (text: 256 bytes).
void KELDBAM_GET_CMD_NAME(uint32_t type, uint8_t *text);
void KELDBAM_TRIGGER_EVENT_TO_STRING(uint32_t event, uint8_t *text);
void KELDBAM_OBJTYPE_TO_STRING(const KELDBAM_OBJECT_SPEC *spec, uint8_t *text);
const char *KELDBAM_OBJKIND_NAME(uint32_t kind);
const char *KELDBAM_SCRIPTS_IF_TYPE_TO_STRING(uint32_t type);
const char *KELDBAM_SCRIPTS_IF_OPERATOR_TO_STRING(uint32_t op);

// The event pop-up (menu 3354): items 1-9 stand for events 0-3 and 5-9;
// 0 for an item or an event without one.
uint32_t KELDBAM_EVENT_MENU_ITEM_TO_EVENT(uint32_t item);
uint32_t KELDBAM_EVENT_TO_MENU_ITEM(uint32_t event);
// The kind pop-up (menu 3306): items 1-8; 0 for none.
uint32_t KELDBAM_KIND_MENU_ITEM_TO_KIND(uint32_t item);
uint32_t KELDBAM_KIND_TO_MENU_ITEM(uint32_t kind);
// The table whose records a kind's objects are (base, table, the
// connection of its manager, KELDACM_CONN_*); 0 for none.
int32_t KELDBAM_KIND_TABLE(uint32_t kind, uint32_t *base, uint32_t *table, uint32_t *connection);

// The one-line summary of a command's settings (text: 256 bytes,
// length-prefixed); nothing for a null setup or text.
void KELDBAM_COMMAND_SETUP_TO_INFO_STRING(const uint8_t *setup, uint32_t type, uint8_t *text);
// The delay of a setup (the CPD at 368) and its storing.
void KELDBAM_SETUP_GET_DURATION(const uint8_t *setup, CPD *out);
void KELDBAM_SETUP_SET_DURATION(uint8_t *setup, const CPD *d);

// The settings editor of a command on its setup (KELDBAM_COMMAND_SETUP_SIZE
// bytes) for the STEP row stepId: 0 with nobody logged on or without the
// editor, else its result (1 changed).
int32_t KELDBAM_EDIT_COMMAND_SETTINGS(uint8_t *setup, uint32_t type, uint32_t stepId);
// The object dialog on a spec (host order): 1 on OK.
int32_t KELDBAM_EDIT_OBJECT_TYPE(KELDBAM_OBJECT_SPEC *spec);

// The field hooks of 'KLDB' and the queue's insert hook (bameng.h), once
// per process.
void KELDBAM_DB_INSTALL_HOOKS(void);

// What the window storey gives the editors: each 1 on OK, 0 cancelled.
struct KELDBAM_UI_EDITORS {
    int32_t (*askText)(uint8_t *text, const uint8_t *prompt);
    int32_t (*askDuration)(CPD *duration, const uint8_t *title);
    int32_t (*objectDialog)(KELDBAM_OBJECT_SPEC *spec);
    // Menu 3319 at the mouse with the type's item marked: the chosen type.
    int32_t (*commandPopup)(uint32_t *type);
    // Menu 3354 at the mouse with the event's item marked: the chosen event.
    int32_t (*eventPopup)(uint32_t *event);
};
extern KELDBAM_UI_EDITORS gKELDBAM_UI_EDITORS;
