/*
 * evmplsrv.h -- the playlist server: the engine's side of the rundowns.
 *
 * It takes two 'mevm' codes, from this process or from a station whose
 * proved user may modify playlists (rights word KELDACM_RIGHTS_PLAYLISTS):
 *   4   a playlist command (evmplst.h), 8 + 16n bytes, 1 <= n <= 10000:
 *       one job on the event base's transaction queue applies its adds,
 *       then its moves (a != b), then its deletes to the PLEV rows of the
 *       playlist, keeps their orders (IDXx) dense from 1, writes each
 *       event's in, out and name from its clip or project, and answers 0
 *       once the transaction ended. Within 5 frames of a job's end event
 *       3338 (the playlist id) goes out, once for every playlist however
 *       many jobs ended meanwhile.
 *   12  an event status, 28 bytes: the thing keys ('THID') of the
 *       playlist, project and clip are looked up, and each server that has
 *       all three hears the status through gKELDEVM_XMLI_HANDLERS.
 * A refused or malformed request, or a command beyond the 256 jobs
 * waiting, is answered -1 at once and logged.
 *
 * Clips and projects deleted from the content base take their playlist
 * events with them (jobs without a reply).
 *
 * Main thread of the engine only.
 */
#pragma once
#include <cstdint>

struct KELDEVM_ENG;

// Where the XML interface above takes the event statuses; null: dropped.
struct KELDEVM_XMLI_HANDLERS {
    void (*eventStatus)(uint32_t server, const uint8_t *playlistKey, const uint8_t *projectKey, uint32_t storyItem,
                        const uint8_t *clipKey, uint16_t status, uint8_t extra);
};
extern KELDEVM_XMLI_HANDLERS gKELDEVM_XMLI_HANDLERS;

// The answer of a refused request.
constexpr uint32_t KELDEVM_PLST_REFUSED = 0xFFFFFFFF;
// Jobs that may wait at once.
constexpr uint32_t KELDEVM_PLST_JOBS_MAX = 256;
constexpr uint32_t KELDEVM_PLST_CMDS_MAX = 10000;
// Frames between a job's end and its playlist's 3338.
constexpr uint8_t KELDEVM_PLST_DONE_FRAMES = 5;

void KELD_EVM_PLST_SRV_INIT(KELDEVM_ENG *engine);
void KELD_EVM_PLST_SRV_KILL(KELDEVM_ENG *engine);
int32_t _KELDEVM_PLST_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                   uint32_t flags, int32_t mode);
// Jobs not yet ended (tests).
uint32_t _KELDEVM_PLST_SRV_JOBS(void);
