/*
 * evmisosrv.h -- the ingest schedule server: the engine's side of 'mevm'
 * codes 5 (add), 6 (edit), 7 (delete) and 8 (restart), each carrying the
 * 1648-byte item message and acknowledged with an empty reply of its code.
 *
 * Adding makes one or more rows of INGS (a recurring group shares its first
 * row's record id in IDXx), each with a placeholder clip (clip flag 4) and
 * the triggers "Ingest Create"; editing moves the times of a row or of the
 * later rows of its group (event 3358 when a stop moves later); deleting
 * removes rows that are neither scheduled (7) nor recording (6), with their
 * placeholder clips when asked; restarting sets rows back to waiting (1).
 * Failures go to the requesting station as system messages (module bit 4,
 * message ids 106 add, 107 edit, 108 delete and restart).
 *
 * The requests are taken from a logged-on station whose proved user holds
 * create (5), modify (6, 8) or delete (7) in the event base's rights word;
 * the client id at 1572 must be registered on the request's pipe, the user
 * id at 1576 becomes the pipe's proved user and the creator that client's
 * logon name. A refusal is logged and acknowledged.
 *
 * One add makes at most KELD_EVM_ISO_MAX_RECORDINGS rows; a clip that cannot
 * be made takes back the placeholders made before it in that add.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/slots.h"

struct KELDACM_IMC_MSG;

constexpr uint32_t KELD_EVM_ISO_ITEM_MSG_SIZE = 1648;
constexpr uint32_t KELD_EVM_ISO_MAX_RECORDINGS = 1000;
enum : uint32_t {
    KELDEVM_MSG_ISO_ADD = 5,
    KELDEVM_MSG_ISO_EDIT = 6,
    KELDEVM_MSG_ISO_DELETE = 7,
    KELDEVM_MSG_ISO_RESTART = 8,
};
enum : uint32_t {
    KELD_EVM_ISO_SM_ADD = 106,
    KELD_EVM_ISO_SM_EDIT = 107,
    KELD_EVM_ISO_SM_DELETE = 108,
};
enum : uint16_t {
    KELD_EVM_ISO_HOURLY = 2,
    KELD_EVM_ISO_DAILY = 3,
    KELD_EVM_ISO_WEEKLY = 4,
};
constexpr uint32_t KELD_EVM_ISO_PLACEHOLDER = 4;   // the placeholder clip's FLAG bit

struct KELD_EVM_ISO_ITEM_MSG {
    uint32_t recordId;
    uint8_t name[64];
    uint8_t secondText[64];
    CPT start;
    CPT stop;
    CPD duration;
    uint32_t clipId;
    uint32_t state;
    uint32_t sourceId;
    uint32_t destinationId;
    uint32_t groupId;
    uint32_t dataWord20;
    uint32_t serverSeqId;
    uint32_t eventId;
    uint8_t advanced;
    uint8_t zero197[3];
    CPS slot;
    uint32_t projectId;
    uint16_t recurrence;     // add; edit: non-zero edits the group
    uint16_t count;          // add: recordings
    uint32_t clientId;
    uint32_t userId;
    uint8_t deleteClips;
    uint8_t creator[64];
    uint8_t zero1645[3];
};
static_assert(sizeof(KELD_EVM_ISO_ITEM_MSG) == KELD_EVM_ISO_ITEM_MSG_SIZE &&
              offsetof(KELD_EVM_ISO_ITEM_MSG, start) == 132 && offsetof(KELD_EVM_ISO_ITEM_MSG, clipId) == 164 &&
              offsetof(KELD_EVM_ISO_ITEM_MSG, eventId) == 192 && offsetof(KELD_EVM_ISO_ITEM_MSG, slot) == 200 &&
              offsetof(KELD_EVM_ISO_ITEM_MSG, projectId) == 1564 &&
              offsetof(KELD_EVM_ISO_ITEM_MSG, recurrence) == 1568 &&
              offsetof(KELD_EVM_ISO_ITEM_MSG, clientId) == 1572 && offsetof(KELD_EVM_ISO_ITEM_MSG, creator) == 1581);

// The message's words swapped: the bus's conversion of a message of the
// other byte order (the messages travel in the sender's); its own inverse.
void KELD_EVM_ISO_SRV_SWIXEL_IMC_EDIT_ITEM(void *message);

// The routines of codes 5 to 8 on a native message.
void KELD_EVM_ISO_SRV_ITEM_ADD(const KELD_EVM_ISO_ITEM_MSG *message);
void KELD_EVM_ISO_SRV_ITEM_EDIT(const KELD_EVM_ISO_ITEM_MSG *message);
void KELD_EVM_ISO_SRV_ITEM_DELETE(const KELD_EVM_ISO_ITEM_MSG *message);
void KELD_EVM_ISO_SRV_ITEM_RESTART(const KELD_EVM_ISO_ITEM_MSG *message);

// The module hook's codes 5 to 8 (payload in this host's order): checked, run and acknowledged; 1 taken.
int32_t _KELD_EVM_ISO_SRV_REQUEST(KELDACM_IMC_MSG *message, uint32_t code, const uint8_t *data, uint32_t size);
