/*
 * smrec.h -- SM_REC_: sound recording into an AIFF file. A recording
 * joins a capture (acap.h), whose output socket the default router
 * connects to an input of a stream storage module (gvrfile.h), which
 * writes the file; the sound layer wires them, switches writing on and
 * off, and hears when the file is complete.
 *
 * A recording is a player record of the sound layer (smplay.h) holding the
 * capture and the storage module's id. Statuses: SM_STATUS_RECORDING
 * (112) when writing goes on, SM_STATUS_RECORDING_PAUSED (113) when it
 * goes off, SM_STATUS_CLOSED (104) once the finished file is complete.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "media/acap.h"
#include "media/smplay.h"

// Opens a recording into the file with the capture set-up: the capture
// runs and pushes at once, writing is off. Null with a message when any
// step fails (nothing left behind). The two words are not interpreted.
SM_PLAYER *SM_REC_OPEN(const CP_FSSPEC *spec, uint32_t, const ACAP_SETUP *setup, uint32_t, SM_STATUS_HOOK hook,
                       void *owner);
// Writing on / off: 1, or 0 when the capture is not recording.
int32_t SM_REC_START(SM_PLAYER *p);
int32_t SM_REC_STOP(SM_PLAYER *p);
// Ends the recording: the player leaves the list at once; status 104 comes
// when the storage module has closed the file, and the player is freed
// then. 0 for no player.
int32_t SM_REC_FINISH_ASYNC(SM_PLAYER *p);
