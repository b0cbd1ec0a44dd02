/*
 * exchdlg.h -- the export and import dialogs of the exchange (the file
 * formats and the runs are db/exchange.h's).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "db/exchange.h"
#include "draw/gdi.h"

struct CPWIND;
struct CPELEMENT;
struct N_RV;

// Elements of dialog 9207.
enum : uint16_t {
    NTM_EXCHANGE_EXP_OK = 1, NTM_EXCHANGE_EXP_CANCEL = 2, NTM_EXCHANGE_EXP_LIST = 3, NTM_EXCHANGE_EXP_VBAR = 4,
    NTM_EXCHANGE_EXP_CR = 8, NTM_EXCHANGE_EXP_FORMAT = 9, NTM_EXCHANGE_EXP_LF = 10, NTM_EXCHANGE_EXP_TEXT = 11,
};
// Elements of dialog 9208.
enum : uint16_t {
    NTM_EXCHANGE_IMP_OK = 1, NTM_EXCHANGE_IMP_CANCEL = 2, NTM_EXCHANGE_IMP_LIST = 3, NTM_EXCHANGE_IMP_VBAR = 4,
    NTM_EXCHANGE_IMP_PREVIOUS = 8, NTM_EXCHANGE_IMP_NEXT = 9, NTM_EXCHANGE_IMP_TEXT = 11,
};

// Runs dialog 9207 on the field-array copy: the choice, the order and the
// options come back; 0 when cancelled.
int32_t NTM_EXCHANGE_EXPORT_DLG(NTM_CURS *c, int32_t *format, NTM_FIELD *fields, uint8_t *cr, uint8_t *lf);
uint32_t _NTM_EXCHANGE_EXPORT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b, void *user);
void _NTM_EXCHANGE_EXPORT_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);

// Runs dialog 9208 on the mapping; 0 when cancelled.
int32_t NTM_EXCHANGE_IMPORT_DLG(NTM_CURS *c, const CP_FSSPEC *file, NTM_EXCHANGE_IMPORT_STATE *s);
// Draws item n of the format list (formats n + 1).
void _NTM_EXCHANGE_IMPORT_PICKER(CPGDI *gdi, void *refValue, int32_t item, uint32_t topLeft, uint32_t bottomRight,
                                 uint32_t flags);

uint32_t _NTM_EXCHANGE_IMPORT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b, void *user);
void _NTM_EXCHANGE_IMPORT_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);

// The import's question for a format: the list of formats; *item from 0.
int32_t _NTM_EXCHANGE_ASK_IMPORT_FORMAT(uint16_t *item);
