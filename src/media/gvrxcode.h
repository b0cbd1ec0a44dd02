/*
 * gvrxcode.h -- the audio transcoder stream module (kind 8, "Audio
 * Transcoder"): a raw audio stream converted into the sound format of a
 * target description (property 'DESC') on a worker thread of its own.
 * Raw input is cut into chunks of the size the converter asks for; full
 * chunks wait for the worker, whose converted blocks leave through the raw
 * output for an uncompressed target and through the coded output for a
 * compressed one ('ima4', 'ulaw', 'alaw', 'MPA3' where this build encodes
 * it). More than ten chunks held set both inputs' overflow flag, so the
 * router holds data back until the worker catches up.
 *
 * Threading: the main thread cuts, rebuilds, answers properties and
 * releases converted chunks; the worker converts and pushes (queued). The
 * chunk list and the chunks' states share one lock; a rebuild takes the
 * converter from the worker only between two conversions.
 */
#pragma once
#include "media/mst.h"

constexpr uint32_t MST_XCODE_DESC = CP_FOURCC("DESC");   // property: the target description
constexpr uint32_t MST_XCODE_OVERFLOW_CHUNKS = 10;

// Chunk states (a chunk's refcon).
constexpr uintptr_t MST_XCODE_FILLING = 0;
constexpr uintptr_t MST_XCODE_WAITING = CP_FOURCC("inpu");
constexpr uintptr_t MST_XCODE_BUSY = CP_FOURCC("busy");
constexpr uintptr_t MST_XCODE_DONE = CP_FOURCC("done");

// A live transcoder's chunks by state (indexes: filling, waiting, busy,
// done); the input chunk size through *chunk when given.
void MST_XCODE_COUNT(const MST_TRANSCODER *inst, uint32_t counts[4], uint32_t *chunk);
// Holds the worker between two conversions (on) or lets it go (off): a
// test's way to make chunks wait.
void _MST_XCODE_HOLD(MST_TRANSCODER *inst, int32_t on);

extern const MST_MODULE_DESC gMST_AUDIO_CODEC;
