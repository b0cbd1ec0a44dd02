/*
 * comarchemu.h -- the content engine as the owner of an archive-device
 * emulator: the clips of one bin shown to an outside automation system as
 * the contents of an archive device on a serial line.
 *
 * The emulator (devices/vacpemu.h) speaks the serial protocol and asks
 * its owner for data. The engine keeps a project object open on "COM
 * Setup"'s archive project, shows the archive bin's items, and answers:
 *
 *   MSG  ENTRY                     ANSWER
 *   2    KELDCOM_VACP_LIST *        the entries, their number
 *   3    KELDCOM_VACP_ENTRY * (in)  reject: the reject script on the clip
 *   4    KELDCOM_VACP_ENTRY * (in)  retrieve: the retrieve script on the clip
 *
 * Columns: the set archive properties, in their order, become the project
 * object's property columns 10, 11, 12, 13 (the first set one 10). A clip's
 * archive ID is its first property's value, or its name when no first
 * property is set; a clip with an empty ID, and any item not a clip, is
 * left out. Item changes start one refresh 5 seconds later (a burst makes
 * one): the emulator drops its cached list and asks again.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "devices/vacpemu.h"

struct ComModule;

constexpr uint32_t KELDCOM_VACP_REFRESH_SECONDS = 5;
constexpr uint32_t KELDCOM_VACP_PROPERTIES = 4;
constexpr uint32_t KELDCOM_VACP_FIRST_COLUMN = 10;   // the project object's item field of the first column
constexpr uint32_t KELDCOM_VACP_TEXT_MAX = 63;

// Emulator messages.
enum : int32_t {
    KELDCOM_VACP_MSG_LIST = VACP_EMU_MSG_LIST,
    KELDCOM_VACP_MSG_REJECT = VACP_EMU_MSG_DELETE,
    KELDCOM_VACP_MSG_RETRIEVE = VACP_EMU_MSG_RETRIEVE,
};

// One clip as the emulator shows it, and message 2's block (the entries
// malloc'd, freed by the emulator; null and 0 for none).
using KELDCOM_VACP_ENTRY = VACP_EMU_CLIP;
using KELDCOM_VACP_LIST = VACP_EMU_LIST;

// The deferred start (a: the module record).
void _KELDCOM_VACP_STARTUP_HOOK(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
// The archive project object's hook.
uint32_t _KELDCOM_VACP_BIN_HOOK(uint32_t project, uint32_t message, void *data, uintptr_t extra, uintptr_t refcon);
// The emulator's owner hook (refcon: the module record).
int32_t _KELDCOM_VACP_HOOK(VACP_EMU *emulator, int32_t msg, void *entry, uintptr_t refcon);
// The engine's stop: the project closed, the refresh dropped.
void KELDCOM_VACP_CLOSE(ComModule *m);
// The item field of an archive property's column; 0 when not shown (tests).
uint32_t _KELDCOM_VACP_COLUMN(uint32_t property);
// 1 while a refresh waits (tests).
int32_t _KELDCOM_VACP_REFRESH_WAITING(void);
