/*
 * vacpemu.h -- VACP_EMU_: the archive-device emulator. Answers on a serial
 * line as an archive device under the Video Archive Control Protocol
 * (protocol type 8 of the serial protocol engine), so an outside
 * automation system can list the clips its owner offers, ask for their
 * status and duration, and ask for copies from and to the archive and for
 * deletions. Copies from the archive and deletions go to the owner (the
 * content engine runs a retrieve or a reject script for the clip); every
 * other command is answered here. No window.
 *
 * Settings: nothing but the 456-byte stored address of the line
 * (CLS_ADR_TO_STORED form). A line of no kind (0 or none) makes no
 * emulator.
 *
 * Owner hook: hook(emulator, message, data, refcon):
 *   VACP_EMU_MSG_LIST     data: VACP_EMU_LIST to fill (entries malloc'd,
 *                         freed by the emulator with free()); answers the count
 *   VACP_EMU_MSG_DELETE   data: the VACP_EMU_CLIP the automation named
 *   VACP_EMU_MSG_RETRIEVE data: likewise
 *
 * Invariants:
 *  (1) every command is answered inside the handler and written in the
 *      same step: one answer a command, never longer than a frame holds.
 *  (2) the clip table is dropped only between listings: a drop asked for
 *      while a listing runs waits until its last ID was sent.
 *  (3) the table, once fetched (also an empty one), is kept until the
 *      owner's trigger drops it: the owner is not asked at every idle.
 *
 * Threading: main thread only; the owner calls VACP_EMU_IDLE from its idle.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"

struct CLS_PIPE;
struct STDP_PORT;
struct VACP_EMU;

constexpr uint32_t VACP_EMU_TEXT_MAX = 63;       // characters of an ID or text
constexpr uint32_t VACP_EMU_COPY_SECONDS = 30;   // an archive copy counts as running

// Owner hook messages.
enum : int32_t {
    VACP_EMU_MSG_LIST = 2,
    VACP_EMU_MSG_DELETE = 3,
    VACP_EMU_MSG_RETRIEVE = 4,
};
// VACP_EMU_TRIGGER: what changed.
enum : int32_t {
    VACP_EMU_TRIGGER_IDS = 1,
    VACP_EMU_TRIGGER_STATUS = 2,
    VACP_EMU_TRIGGER_FLUSH = 3,   // the owner's clips changed: drop the table
};

// One clip as the owner offers it (276 bytes). Texts length-prefixed.
struct VACP_EMU_CLIP {
    uint8_t id[64];
    uint8_t text[3][64];
    CPD duration;            // its frames, seconds, minutes and hours are answered
    uint32_t itemId;         // the owner's
};
static_assert(sizeof(VACP_EMU_CLIP) == 276 && offsetof(VACP_EMU_CLIP, itemId) == 272);

// The owner's answer to VACP_EMU_MSG_LIST.
struct VACP_EMU_LIST {
    VACP_EMU_CLIP *entries;
    uint32_t count;
};

typedef int32_t (*VACP_EMU_HOOK)(VACP_EMU *emulator, int32_t msg, void *data, uintptr_t refcon);

struct VACP_EMU {
    CLS_ADR adr;
    CLS_PIPE *pipe;
    STDP_PORT *port;
    uint8_t pipeOpen;
    uint8_t statusChanged, idsChanged;
    VACP_EMU_HOOK hook;
    uintptr_t refcon;
    uint8_t listing;
    uint8_t dropWhenDone;
    VACP_EMU_CLIP *clips;
    uint32_t count;
    int16_t remaining;
    uint16_t readIndex;
    // Ours beside the record: a table is held (also an empty one), the
    // cookie that names the record to its pipe and port, and the depth of
    // calls running into it.
    uint8_t held;
    uint32_t cookie;
    uint8_t depth, dead;
};

// Null when it could not be made (the reason logged) or the line has no kind.
VACP_EMU *VACP_EMU_NEW(const uint8_t *storedAdr, VACP_EMU_HOOK hook, uintptr_t refcon);
void VACP_EMU_KILL(VACP_EMU **emulator);
void VACP_EMU_IDLE(VACP_EMU *emulator);
void VACP_EMU_TRIGGER(VACP_EMU *emulator, int32_t what);
