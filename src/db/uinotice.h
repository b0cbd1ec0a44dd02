/*
 * uinotice.h -- gNTM_UI_HANDLERS: what the engine tells its windows and
 * asks of the user, filled by the database's windows (NTM_UI_REGISTER in
 * dbui/dbui.h). The engine includes no GUI header; a null entry is not
 * there (a server, a test of the engine alone), and the engine goes on
 * without it as the entry says.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CLS_CLIENT;
struct CP_FSSPEC;
struct NTM_BASE;
struct NTM_CURS;
struct NTM_EXCHANGE_IMPORT_STATE;
struct NTM_FIELD;

struct NTM_UI_HANDLERS {
    // A base was made: its monitor window (base->monitor), hidden. Null:
    // no monitor, and the base idle runs the maintenance pass itself.
    void (*baseOpened)(NTM_BASE *base);
    // A base is going: its monitor window goes first.
    void (*baseClosing)(NTM_BASE *base);
    // A client's cursors are going: the record-list windows on them close
    // first (an owning window disposes its cursor as it goes).
    void (*clientClosing)(const CLS_CLIENT *client);
    // The export dialog on the field-array copy: the choice, the order and
    // the options come back; 0 when cancelled. Null: 0.
    int32_t (*exportDialog)(NTM_CURS *c, int32_t *format, NTM_FIELD *fields, uint8_t *cr, uint8_t *lf);
    // The import mapping dialog; 0 when cancelled. Null: 0.
    int32_t (*importDialog)(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s);
    // The list of import formats: *item (from 0) is the one chosen; 0
    // when cancelled. Null: 0.
    int32_t (*askImportFormat)(uint16_t *item);
};
extern NTM_UI_HANDLERS gNTM_UI_HANDLERS;
