/*
 * gvrfile.h -- the stream storage module (kind 11, "Stream To File"):
 * whatever reaches one of its four inputs ('radi', 'cadi', 'mpeg',
 * 'cvid') is written into a media file through media file access (dff.h):
 * audio as audio samples, the rest as video samples. Its owner names the
 * file and its format through properties and hears of writes and of the
 * final close through callbacks.
 *
 * An MPEG stream starts the file at a decodable point: an 'mg1m' stream's
 * blocks are dropped until the pack start code 00 00 01 BA (found across
 * block boundaries), an 'mg42' stream's codec data are written first.
 *
 * Life: the instance outlives its dispose until the file reports closed
 * (the close callback still finds it) and then frees itself; an instance
 * that never had a file calls the close callback and is freed at once.
 *
 * Main thread only (router delivery and media file access events).
 */
#pragma once
#include "media/mst.h"

// Properties (MST_TRANSCODER_SET_PROPERTY).
constexpr uint32_t MST_FILE_P_SPEC = CP_FOURCC("FSPC");       // CP_FSSPEC: closes any file, makes a new one
constexpr uint32_t MST_FILE_P_TYPE = CP_FOURCC("FTYP");       // u32 file format
constexpr uint32_t MST_FILE_P_ENABLE = CP_FOURCC("Enab");     // first byte: write or refuse blocks
constexpr uint32_t MST_FILE_P_ON_WRITE = CP_FOURCC("COML");   // MST_FILE_CALLBACK as the data pointer
constexpr uint32_t MST_FILE_P_ON_CLOSE = CP_FOURCC("COMc");   // MST_FILE_CALLBACK as the data pointer
constexpr uint32_t MST_FILE_P_REFCON = CP_FOURCC("COMR");     // the data pointer itself

// (refcon, instance): a write completed, or the file closed.
typedef void (*MST_FILE_CALLBACK)(void *refcon, MST_TRANSCODER *inst);

// Sockets in registration order.
enum : uint16_t { MST_FILE_IN_RADI = 0, MST_FILE_IN_CADI, MST_FILE_IN_MPEG, MST_FILE_IN_CVID };

// A live instance's counters: bytes written, blocks received, write events.
struct MST_FILE_COUNTS {
    uint32_t bytesWritten, blocksReceived, writeEvents;
};
MST_FILE_COUNTS MST_FILE_GET_COUNTS(const MST_TRANSCODER *inst);

extern const MST_MODULE_DESC gMST_STREAM_TO_FILE;
