/*
 * binnew.h -- a new bin made through the bin edit dialog and written with
 * a bin cursor of its own.
 *
 * The cursor opens on the current client's content connection (the local
 * base without a client record); once mounted the new record takes an id
 * and the dialog runs on the next pass of the core, preset by the parent:
 * under bin 5 (the root project's searches) a search bin named from the
 * user and the time, owned by the client; under bin 7 a query form; else
 * a standard bin. A confirmed search opens a project window on project 1
 * with the new bin selected once the insert is done.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/project.h"   // the root project and its bins

struct NTM_CURS;

// Options of the project window a new search opens.
constexpr uint32_t KELD_COM_BIN_NEW_WINDOW_OPTIONS = 0x40010016;

// object: a project object's id (its project; 1 when it is not open).
// The bin cursor of the creation; 0 (reported) when it cannot be opened.
NTM_CURS *KELD_COM_PROJECT_BIN_NEW(uint32_t object, uint32_t parent);

int32_t _KELD_COM_PROJECT_BIN_NEW_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
