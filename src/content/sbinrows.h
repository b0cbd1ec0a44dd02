/*
 * sbinrows.h -- the stored filter rows ('FLTR') of a bin, written through
 * a cursor of their own on the current client's content connection (the
 * local base without a client record), so the server's admission guards
 * every write.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct NTM_CURS;

constexpr uint32_t KELDCOM_SBIN_ROW_TABLE = CP_FOURCC("FLTR");

// Deletes every stored row of the bin once the cursor has mounted; the
// cursor goes when the delete is done. 1 when started, 0 (reported) when
// the cursor cannot be opened.
int32_t KELDCOM_SBIN_GUI_SETUP_CLEAR(uint32_t bin);

int32_t _KELDCOM_SBIN_GUI_SETUP_CLEAR_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
