/*
 * smsnd.h -- SM_PLAY_SND: a sound resource ('snd ', its standard or
 * extended header of 8- or 16-bit samples) played once on the default
 * output, the call returning when it has played. The sound layer fills
 * gCP_TOOLS_HANDLERS.playSound with it (PLAY_SND).
 *
 * Threading: any thread; it waits for the audio thread.
 */
#pragma once
#include <cstdint>

// 1 when the sound played; 0 when there is no such resource, its header
// is not one of ours (compressed sound is not played) or no output opens
// (reported).
int32_t SM_PLAY_SND(int16_t id);
