/*
 * gvrdemux.h -- the audio de-multiplexer stream module (kind 6, "Audio
 * Demultiplexer"): a 16-bit raw audio stream in, its left and right
 * channels out, each as a stream of its own. A mono stream reaches both
 * outputs unchanged; of more than two channels the first two leave, as a
 * stereo pair on both outputs.
 *
 * Main thread only (router delivery).
 */
#pragma once
#include "media/mst.h"

extern const MST_MODULE_DESC gMST_AUDIO_DEMUX;
