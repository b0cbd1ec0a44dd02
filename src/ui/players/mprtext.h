/*
 * mprtext.h -- the text viewer kind (27): shows text clips (plain text,
 * wire-service text, prompter text) in a read-only text field of a window
 * the caller names ('WIND': the window's cookie, core/async.h, and the
 * element index), the way a video player shows pictures. Opening a clip
 * loads its text into memory, playing or selecting it shows it, closing
 * it clears the field. Up to 99 texts are loaded at once.
 *
 * A clip's text is the byte range of its file that starts at the in-point
 * field (read as a byte offset) and is as long as the out-point field (a
 * byte count), or, with flag 0x100, the material-data block its data word
 * names. A range past the file's end, or longer than MPR_TEXT_MAX, is
 * refused with -331 before anything is read.
 *
 * The kind draws into windows: KELD_UI_PLAYERS_REGISTER registers it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

extern const MPR_KIND_DESC gcMPR_KIND_TEXT;

constexpr uint16_t MPR_KIND_TEXT_VIEWER = 27;
constexpr uint16_t MPR_TEXT_CLIPS_MAX = 99;
constexpr uint32_t MPR_TEXT_MAX = 16u << 20;   // bytes of one text at most
// The text field: its font, in these sizes (the smaller one in an area
// narrower than MPR_TEXT_NARROW pixels).
constexpr const char *MPR_TEXT_FONT = "Monaco";
constexpr uint16_t MPR_TEXT_SIZE = 14, MPR_TEXT_SIZE_NARROW = 9;
constexpr int16_t MPR_TEXT_NARROW = 360;
