/*
 * gvrsplay.h -- the audio sample player stream module (kind 7, "Audio
 * Sample Player"): a raw audio stream from the router played on a sound
 * output channel (smout.h). Blocks wait in a queue of ten; playback starts
 * from a full queue with its oldest block and goes on block after block
 * from the channel's completion, the newest block always held back until
 * a further one arrives. Value inputs set the volume and the pitch in
 * percent; a timer output gives the channel's levels once per frame as
 * right << 16 | left (0 .. 255 each).
 *
 * Threading: the completion runs on the sound thread; the queue and the
 * block being played change only under the queue's mutex, which is held
 * while a block is handed to the channel and while the channel is stopped.
 */
#pragma once
#include "media/mst.h"

constexpr uint32_t MST_SPLAY_QUEUE = 10;
constexpr uint32_t MST_SPLAY_VOLUME_KEY = CP_FOURCC("volu");
constexpr uint32_t MST_SPLAY_PITCH_KEY = CP_FOURCC("pitc");

struct SM_OUT;
// A live player's channel (its volume and rate), or none.
SM_OUT *MST_SPLAY_CHANNEL(const MST_TRANSCODER *inst);
// How many blocks wait in its queue, and whether it plays.
uint32_t MST_SPLAY_QUEUED(const MST_TRANSCODER *inst, uint8_t *playing);

extern const MST_MODULE_DESC gMST_AUDIO_PLAYER;
