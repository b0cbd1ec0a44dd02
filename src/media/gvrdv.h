/*
 * gvrdv.h -- the DV stream modules. The de-multiplexer (kind 9, "DV
 * Demultiplexer") turns each DV frame into a raw audio block ('twos', the
 * first channel pair) and a copy of the frame with its sound silenced. The
 * multiplexer (kind 18, "DV Multiplexer") writes a 48 kHz 16-bit stereo
 * stream into the sound of incoming DV frames, frame by frame, and pushes
 * the finished frames.
 *
 * The multiplexer holds at most 30 frames and 30 audio blocks: frames wait
 * for one frame's worth of sound; the 31st frame pushes the oldest out
 * silent. 60-field streams take 1600 or 1602 samples a frame in the five-
 * frame cadence of the DV standards (8008 per five), 50-field ones 1920.
 *
 * Main thread only (router delivery).
 */
#pragma once
#include "media/mst.h"

constexpr uint16_t MST_DV_MUX_QUEUE = 30;   // frames, and audio blocks, held at most
constexpr uint32_t MST_DV_MUX_BYTES_50 = 7680;   // 1920 stereo 16-bit samples

extern const MST_MODULE_DESC gMST_DV_DEMUX;
extern const MST_MODULE_DESC gMST_DV_MUX;

// The samples of frame n (from 0) of a stream: 1920 for 50 fields; for
// 60 fields 1600 at the start of each run of five, else 1602.
uint32_t MST_DV_MUX_SAMPLES(int32_t sixtyFields, uint32_t frameIndex);
