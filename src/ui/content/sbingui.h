/*
 * sbingui.h -- the smart-bin filter editor as a pane (item list 3506):
 * a row view of the bin's filter rows (sbinpane.h) with add and delete
 * buttons, drawn with the texts of sbincells.h and edited cell by cell.
 *
 * Opening runs a chain of cursors: the predefined values ('FLTV'), then
 * the servers ('KLDE' 'SERV', all of them), then the filter rows; once
 * the rows are read the values of their filters are asked for, the view
 * gets its columns (6, a query form 7) and the add button is enabled.
 *
 * Items of the pane: 1 the row view, 2 and 3 its bars, 4 add, 5 delete,
 * 6 a static text.
 *
 * A pane of index 1 writes every change at once; any other writes when
 * its dialog is confirmed (message 38) and nothing when it is cancelled.
 * The pane's closing disposes its cursors and the editor.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/sbinpane.h"
#include "core/types.h"

struct CPPANE;
struct CPWIND;
struct CPELEMENT;
struct N_RV;
struct NTM_CURS;

constexpr uint16_t KELDCOM_SBIN_PANE_DITL = 3506;
constexpr uint16_t KELDCOM_SBIN_PREDEF_DLOG = 2038;
enum : int16_t {
    KELDCOM_SBIN_OPER_MENU = 3322,
    KELDCOM_SBIN_DATE_MATCH_MENU = 3339,
    KELDCOM_SBIN_KIND_MENU = 3340,
    KELDCOM_SBIN_TEXT_MATCH_MENU = 3341,
    KELDCOM_SBIN_ROW_FLAGS_MENU = 3355,
    KELDCOM_SBIN_VALUES_MENU = 10000,
};
enum : uint16_t {
    KELDCOM_SBIN_PANE_LIST = 1,
    KELDCOM_SBIN_PANE_ADD = 4,
    KELDCOM_SBIN_PANE_DELETE = 5,
    KELDCOM_SBIN_PANE_TEXT = 6,
};

struct KELDCOM_SBIN_GUI_EDITOR {
    uint32_t bin;
    uint32_t paneIndex;
    uint8_t form;          // the bin is a query form
    uint8_t added;         // the pane is in its host
    uint8_t discard;       // the rows go with the bin's type: write nothing
    CPPANE *host;
    CPWIND *window;        // the pane's, while it exists
    N_RV *rv;
    NTM_CURS *values, *servers;
    KELDCOM_SBIN_GUI_SETUP *rows;
    uint32_t selectedId;
    // The cell being entered and the row redrawn after it.
    uint8_t edit[256];
    uint32_t editRow, editField;
    uint32_t filter;       // the predefined values being chosen
    KELDCOM_SBIN_GUI_EDITOR **owner;   // cleared when the editor goes
};

// Opens the shared property lists and adds the pane to the host as soon as
// they are there (at once when they are). Null (reported) without memory.
KELDCOM_SBIN_GUI_EDITOR *KELDCOM_SBIN_GUI_SETUP_ADD_PANE(CPPANE *host, uint32_t paneIndex, uint32_t bin, bool form);
// The editor of a pane that never came: forgotten and freed. An added
// pane's editor goes with the pane.
void KELDCOM_SBIN_GUI_EDITOR_RELEASE(KELDCOM_SBIN_GUI_EDITOR **editor);

// The stored value of a row's field: its bytes, or empty when not filled.
std::vector<uint8_t> KELDCOM_SBIN_GUI_VALUE(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t field);
// The text of a cell as the view draws it.
std::string KELDCOM_SBIN_GUI_CELL(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column);
// A click on a cell (row of the view, column number): the edit its
// column and the row's class call for. 1 when something was changed or an
// entry opened.
int32_t KELDCOM_SBIN_GUI_CLICK(KELDCOM_SBIN_GUI_EDITOR *e, uint32_t row, uint32_t column);
// The values predefined for a form row: the texts of the value rows whose
// 'FLTR' is the filter id, in the values cursor's order.
std::vector<std::string> KELDCOM_SBIN_GUI_PREDEFINED(const KELDCOM_SBIN_GUI_EDITOR *e, uint32_t filter);

uint32_t _KELDCOM_SBIN_GUI_SETUP_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *user);
void _KELDCOM_SBIN_GUI_SETUP_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell,
                                uint32_t colour);
uint32_t _KELDCOM_SBIN_GUI_SETUP_PREDEF_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                            uintptr_t b, void *user);
uint32_t _KELDCOM_SBIN_GUI_SETUP_PREDEF_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height);
int32_t _KELDCOM_SBIN_GUI_SETUP_VAL_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
int32_t _KELDCOM_SBIN_GUI_SETUP_SRV_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
