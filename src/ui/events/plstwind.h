/*
 * plstwind.h -- the playlist window: one rundown's info element (its
 * duration) above its list element (a seven-column row view of its
 * events), as a window of its own (dialog 3465, layer 7) or as a pane of
 * another window. The info and list elements are also made alone.
 *
 * The list takes drops of clips, projects and playlist events ('fdrg',
 * whole 608-byte dropped-thing records only): they go before the first
 * selected row's event, or at the end with no row selected. Rows dragged
 * inside the list move their events; the delete button deletes the
 * selected rows' events (a story item's row its whole project event); a
 * double click renames an event (column 4), edits a clip's channel
 * (column 5) or opens its clip or project. Every change goes to the
 * playlist server through the playlist object.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct CPWIND;
struct CPPANE;
struct N_RV;
struct KELDEVM_PLST;
struct KELDEVM_PLST_EVENT;

constexpr uint32_t KELD_GUI_EVM_PLST_WIND_CLASS = 3332;
constexpr int16_t KELD_GUI_EVM_PLST_WIND_DITL = 3465;
constexpr int16_t KELD_GUI_EVM_PLST_LIST_DITL = 3464;
constexpr int16_t KELD_GUI_EVM_PLST_INFO_DITL = 3505;
constexpr int16_t KELD_GUI_EVM_PLST_STR = 3416;   // column titles, rename prompt
constexpr uint32_t KELD_GUI_EVM_PLST_DRAG_FLAVOR = 0x66647267;   // 'fdrg'
constexpr uint32_t KELD_GUI_EVM_PLST_DROPPED_SIZE = 608;
constexpr int16_t KELD_GUI_EVM_PLST_MIN_EXTENT = 120;
constexpr uint16_t KELD_GUI_EVM_PLST_COLUMNS = 7;

// An info or list element.
struct KELD_GUI_EVM_PLST_ELEM {
    KELDEVM_PLST *object;
    uint8_t owns;
    CPWIND *window;       // of the element's pane
    CPPANE *pane;         // the container
    uint32_t options;     // bit 0: the info's form option, the list's row view flags
    N_RV *rv;             // the list's row view
    bool list;
};

struct KELD_GUI_EVM_PLST_WIND {
    KELDEVM_PLST *object;
    uint8_t owns;
    uint8_t killing;  // KELD_GUI_EVM_PLST_WIND_KILL under way
    CPWIND *window;   // a window of its own
    CPPANE *pane;     // a pane of another window
    KELD_GUI_EVM_PLST_ELEM *list, *info;
};

KELD_GUI_EVM_PLST_WIND *KELD_GUI_EVM_PLST_WIND_NEW(CPWIND *host, uint32_t hostElement);
int32_t KELD_GUI_EVM_PLST_WIND_OPEN(KELD_GUI_EVM_PLST_WIND *w, uint32_t playlistId, uint32_t resolveLevel);
KELDEVM_PLST *KELD_GUI_EVM_PLST_WIND_GET_PLST(const KELD_GUI_EVM_PLST_WIND *w);
void KELD_GUI_EVM_PLST_WIND_KILL(KELD_GUI_EVM_PLST_WIND **w);

KELD_GUI_EVM_PLST_ELEM *KELD_GUI_EVM_PLST_INFO_ELEM_INIT(CPWIND *window, uint32_t element, uint32_t options);
KELD_GUI_EVM_PLST_ELEM *KELD_GUI_EVM_PLST_LIST_ELEM_INIT(CPWIND *window, uint32_t element, uint32_t options);
void KELD_GUI_EVM_PLST_INFO_ELEM_ATTACH(KELD_GUI_EVM_PLST_ELEM *e, KELDEVM_PLST *object);
void KELD_GUI_EVM_PLST_LIST_ELEM_ATTACH(KELD_GUI_EVM_PLST_ELEM *e, KELDEVM_PLST *object);
void KELD_GUI_EVM_PLST_INFO_ELEM_RELEASE(KELD_GUI_EVM_PLST_ELEM *e);
void KELD_GUI_EVM_PLST_LIST_ELEM_RELEASE(KELD_GUI_EVM_PLST_ELEM *e);
void KELD_GUI_EVM_PLST_INFO_ELEM_KILL(KELD_GUI_EVM_PLST_ELEM **e);
void KELD_GUI_EVM_PLST_LIST_ELEM_KILL(KELD_GUI_EVM_PLST_ELEM **e);

// The text of an event's cell (length-prefixed, 255 at most); whether it
// is drawn in red lies in *red when asked.
void KELD_GUI_EVM_PLST_CELL_TEXT(const KELDEVM_PLST_EVENT *event, uint16_t column, uint8_t *text, bool *red);
// What a double click in a column of the list does to its selected rows.
void _KELD_GUI_EVM_PLST_LIST_DOUBLE_CLICK(KELD_GUI_EVM_PLST_ELEM *e, uint16_t column);
// The 'fdrg' data of a drag out of the list: one record per selected row.
std::vector<uint8_t> _KELD_GUI_EVM_PLST_LIST_DRAG_DATA(KELD_GUI_EVM_PLST_ELEM *e);
