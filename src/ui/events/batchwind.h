/*
 * batchwind.h -- the batch recording window (dialog 3347, class 3312): a
 * row per item of the batch in six columns (planned start, name, state,
 * duration, the source components, the status of a started or waiting
 * item), recording rows in red; a media-player pane on element 7 unless
 * the batch has flag 32; buttons 5 (cue the selected items), 6 (uncue
 * them) and 11 (the edit decision list in the destination's format, for a
 * recorder destination only). At least 470 by 200. Closing it frees the
 * batch unless flag 64.
 *
 * The window only draws the model and sends its buttons; the batch runs
 * from its own idle (events/evmbatch.h). KELD_UI_EVENTS_REGISTER fills
 * gKELDEVM_BATCH_UI with these windows.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct KELDEVM_BATCH;

constexpr uint32_t KELD_GUI_EVM_BATCH_CLASS = 3312;
constexpr uint16_t KELD_GUI_EVM_BATCH_COLUMNS = 6;
constexpr uint16_t KELD_GUI_EVM_BATCH_MIN_WIDTH = 470, KELD_GUI_EVM_BATCH_MIN_HEIGHT = 200;
enum : uint16_t {
    KELD_GUI_EVM_BATCH_E_ROWS = 1,
    KELD_GUI_EVM_BATCH_E_CUE = 5,
    KELD_GUI_EVM_BATCH_E_UNCUE = 6,
    KELD_GUI_EVM_BATCH_E_PANE = 7,
    KELD_GUI_EVM_BATCH_E_EDL = 11,
};

// One cell's text (length-prefixed, 256 bytes) and whether the row is red.
void KELD_GUI_EVM_BATCH_CELL_TEXT(const KELDEVM_BATCH *batch, uint32_t row, uint16_t column, uint8_t *text,
                                  bool *red);
// The batch's window (null none).
CPWIND *KELD_GUI_EVM_BATCH_WINDOW(const KELDEVM_BATCH *batch);
// Fills gKELDEVM_BATCH_UI (KELD_UI_EVENTS_REGISTER calls it).
void _KELD_GUI_EVM_BATCH_REGISTER(void);
