/*
 * sbinpane.h -- the rows behind a smart-bin filter editor pane: a bin's
 * filter rows ('FLTR') on a cursor of the current client's content
 * connection, the rows shown being the stored ones (sorted by record id)
 * followed by the new ones; adding, deleting and changing rows; and the
 * write: marked deletions, then the new rows, then every stored row
 * rewritten, after which the rows are read again (a write the server
 * refused leaves the stored values showing).
 *
 * A pane of index 1 writes every change at once; any other index writes
 * when its dialog is confirmed (KELDCOM_SBIN_GUI_SETUP_CONFIRM). In a smart
 * bin a row with KELDCOM_SBIN_ROW_KEEP is not deleted.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_CURS;

constexpr uint32_t KELDCOM_SBIN_PANE_AT_ONCE = 1;   // the pane index that writes every change at once

// Told after the rows were (re)read.
typedef void (*KELDCOM_SBIN_ROWS_READ)(uintptr_t refcon);

struct KELDCOM_SBIN_GUI_SETUP {
    uint32_t bin;
    uint32_t selectedId;   // kept across reloads
    uint32_t paneIndex;
    uint8_t loaded, form;
    NTM_CURS *rows;
    KELDCOM_SBIN_ROWS_READ read;
    uintptr_t refcon;
};

// Opens the rows of the bin; null (reported) when the cursor cannot be made.
KELDCOM_SBIN_GUI_SETUP *KELDCOM_SBIN_GUI_SETUP_OPEN(uint32_t bin, uint32_t paneIndex, bool form,
                                                     KELDCOM_SBIN_ROWS_READ read, uintptr_t refcon);
void KELDCOM_SBIN_GUI_SETUP_CLOSE(KELDCOM_SBIN_GUI_SETUP **editor);

uint32_t KELDCOM_SBIN_GUI_SETUP_ROW_COUNT(const KELDCOM_SBIN_GUI_SETUP *e);
// Row i as (sel, index) of the cursor: 0 the stored rows, 1 the new ones.
// false when there is no such row.
bool KELDCOM_SBIN_GUI_SETUP_ROW_AT(const KELDCOM_SBIN_GUI_SETUP *e, uint32_t row, int32_t *sel, uint32_t *index);

// 1 done; 0 nothing changed (no row, a kept row, no memory).
int32_t KELDCOM_SBIN_GUI_SETUP_ADD(KELDCOM_SBIN_GUI_SETUP *e);
int32_t KELDCOM_SBIN_GUI_SETUP_DELETE(KELDCOM_SBIN_GUI_SETUP *e, uint32_t row);
int32_t KELDCOM_SBIN_GUI_SETUP_SET(KELDCOM_SBIN_GUI_SETUP *e, uint32_t row, uint32_t field, const void *value,
                                   uint32_t size);
// The dialog's confirmation: a pane not writing at once writes now.
int32_t KELDCOM_SBIN_GUI_SETUP_CONFIRM(KELDCOM_SBIN_GUI_SETUP *e);

// The write; 1, or 0 (reported) when a step failed.
int32_t _KELDCOM_SBIN_GUI_APPLY(KELDCOM_SBIN_GUI_SETUP *e);
int32_t _KELDCOM_SBIN_GUI_SETUP_FILT_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
