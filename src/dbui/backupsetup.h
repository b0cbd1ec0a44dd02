/*
 * backupsetup.h -- the backup set-up dialog (9214): a base's backup
 * folder, the last backup, the schedule and the two options of its "Base
 * Setup" record.
 *
 * A folder or schedule chosen here goes into the base's record at once; OK
 * stores the two options and writes "Base Setup"; Cancel writes nothing,
 * so a chosen folder lasts in memory until the base closes (which writes
 * the record) or is set up again.
 *
 * Modal. Main thread.
 */
#pragma once
#include <cstdint>

#include "db/record.h"

struct CPELEMENT;

constexpr int16_t NTM_BACKUP_SETUP_DLOG = 9214;

// Elements of dialog 9214.
enum : uint16_t {
    NTM_BS_OK = 1, NTM_BS_CANCEL = 2, NTM_BS_FOLDER = 3, NTM_BS_FRAME = 4, NTM_BS_SCHEDULED = 5,
    NTM_BS_COPY_INTO = 6, NTM_BS_SCHEDULE = 7, NTM_BS_LAST = 8,
};

// Texts in string list 9200.
enum : int16_t {
    NTM_BS_STR_SCHEDULE = 55, NTM_BS_STR_FRAME = 56, NTM_BS_STR_FOLDER = 57, NTM_BS_STR_LAST = 58,
    NTM_BS_STR_NO_FOLDER = 59, NTM_BS_STR_NO_BACKUP = 60,
};
constexpr uint8_t NTM_BS_TEXT_CHARS = 255;
// How the last backup is shown.
constexpr uint8_t NTM_BS_LAST_FORMAT[] = "\x16" "ddd dd/mm/yyyy - HH:MM";
// The slot question's mode.
constexpr uint32_t NTM_BS_SLOT_MODE = 0xFFFFFFFFu;

// Runs the dialog on the base; 1 when it ended with OK.
int32_t NTM_BASE_BACKUP_SETUP(NTM_BASE *base);
uint32_t _NTM_BASE_BACKUP_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                     void *user);
