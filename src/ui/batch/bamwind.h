/*
 * bamwind.h -- the batch manager's windows: the progress window of a
 * script this station started (window 3481, one per progress entry of
 * batch/bamprog.h), the command and event pop-ups and the object dialog of
 * the script tables' edit hooks, and the text and duration editors of the
 * command settings.
 *
 * The progress window shows its entry: the script, command, object and
 * progress lines with their bars (0 to 255), the messages (level 2 bold,
 * level 3 bold dark red) and the close button (disabled until the script
 * ends; Return and Enter press it). Its idle steps the entry (show, close,
 * countdown); closing it frees the entry.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPMENU;
struct CPWIND;
struct KELDBAM_OBJECT_SPEC;
struct KELDBAM_SCRIPT_PROG;

constexpr int16_t KELDBAM_PROG_DLOG = 3481;
constexpr uint32_t KELDBAM_PROG_CLASS = 0x42505247;   // 'BPRG'
constexpr uint16_t KELDBAM_PROG_RED = 0xC000;

// Empties the menu and appends the command menu's items (names of list
// 3319, "-" for a separator).
void KELDBAM_SET_COMMAND_TYPE_MENU(CPMENU *menu);

// The progress window of an entry (null none).
CPWIND *KELD_UI_BAM_PROG_WINDOW(const KELDBAM_SCRIPT_PROG *p);
// The row's level of a message row drawn in the window's list (tests).
uint32_t _KELD_UI_BAM_PROG_ROW_LEVEL(CPWIND *w, uint32_t row);

// The editors the catalogue calls (batch/bamcat.h).
int32_t _KELD_UI_BAM_COMMAND_POPUP(uint32_t *type);
int32_t _KELD_UI_BAM_EVENT_POPUP(uint32_t *event);
int32_t _KELD_UI_BAM_OBJECT_DIALOG(KELDBAM_OBJECT_SPEC *spec);
