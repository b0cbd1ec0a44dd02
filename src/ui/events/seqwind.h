/*
 * seqwind.h -- a server sequence's monitor window (dialog 3406, class
 * 3320) on the machine that answers the sequence: who made it (element
 * 4), a row per event in six columns (status, name, start, error,
 * duration, device), the hold flag (element 8), and the action element
 * 14, whose value acts on every selected row: 5 cues, 6 uncues, 7 starts
 * (the buttons 5, 6 and 7 set it and hit it). At least 470 by 200, the
 * rows filling it less a 20-pixel margin.
 *
 * The window opens, redraws and closes on the sequence server's calls
 * (gKELDEVM_SEQ_UI); the sequence runs from the engine's idle whether it
 * has a window or not. Closing the window asks whether the sequence is to
 * close: yes disposes it (and the window with it), no only hides the
 * window. KELD_UI_EVENTS_REGISTER fills gKELDEVM_SEQ_UI with these windows
 * and the player panes' release of a finished event's timeline player.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct KELDEVM_SEQ_SRV;

constexpr uint32_t KELD_GUI_EVM_SEQ_DIALOG = 3406;
constexpr uint32_t KELD_GUI_EVM_SEQ_CLASS = 3320;
constexpr uint16_t KELD_GUI_EVM_SEQ_COLUMNS = 6;
constexpr uint16_t KELD_GUI_EVM_SEQ_MIN_WIDTH = 470, KELD_GUI_EVM_SEQ_MIN_HEIGHT = 200;
enum : uint16_t {
    KELD_GUI_EVM_SEQ_E_ROWS = 1,
    KELD_GUI_EVM_SEQ_E_OWNER = 4,
    KELD_GUI_EVM_SEQ_E_CUE = 5,
    KELD_GUI_EVM_SEQ_E_UNCUE = 6,
    KELD_GUI_EVM_SEQ_E_START = 7,
    KELD_GUI_EVM_SEQ_E_HOLD = 8,
    KELD_GUI_EVM_SEQ_E_ACTION = 14,
};

// One cell's text (length-prefixed, 256 bytes).
void KELD_GUI_EVM_SEQ_CELL_TEXT(const KELDEVM_SEQ_SRV *s, uint32_t row, uint16_t column, uint8_t *text);
// The sequence's window (null none).
CPWIND *KELD_GUI_EVM_SEQ_WINDOW(const KELDEVM_SEQ_SRV *s);
// Fills gKELDEVM_SEQ_UI (KELD_UI_EVENTS_REGISTER calls it).
void _KELD_GUI_EVM_SEQ_REGISTER(void);
