/*
 * tabpop.h -- text fields that pick a record of a table: the field's
 * pop-up list holds the records' display texts, what the user types is
 * completed and read back as a record id.
 *
 * Every attachment on the same base and table shares one cursor from a
 * cache (gCURS_CACHE); the attachment that made the cursor queries it once
 * it is mounted. A cache entry stays with its cursor when its last
 * attachment goes, for the next one.
 *
 * Attachable elements are text fields with a pop-up list (N_TN_K_POPUP);
 * the attachment is found through the element. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "app/curscache.h"

struct CPWIND;
struct CPELEMENT;
struct CLS_CLIENT;
struct NTM_CURS;

// Non-zero leaves the record at `index` of the cursor's record list out.
typedef int32_t (*KELD_UTIL_FILTER_PROC)(NTM_CURS *cursor, uint32_t index, uint32_t refcon);

// The menu every attached field gets as its pop-up list.
constexpr int16_t KELD_UTIL_TABTEXTPOP_MENU = 10000;
// Answers of KELD_UTIL_TABTEXTPOP_AUTO_COMPLETE.
constexpr int32_t KELD_UTIL_TABTEXTPOP_COMPLETED = 2;
// Flags every attachment's cursor gets on top of the caller's: no waiting
// for the mount, an empty query at mount, sort again after a query.
constexpr uint32_t KELD_UTIL_TABTEXTPOP_CURS_FLAGS = 0x20180;

// One attachment (also the state of the record list dialogs).
struct KELD_UTIL_TABTEXTPOP {
    uint32_t displayField;            // shown for a record; 'NAME' when none is given
    uint32_t filterRefcon;
    KELD_UTIL_FILTER_PROC filter;     // may be null
    NTM_CURS *cursor;
    CPELEMENT *element;
    CPWIND *window;                   // the element's, to tell a field that went without detaching
    uint16_t index;
    uint32_t selectedId;              // a selection waiting for the list; 0 none
    uint8_t ownsCursor;               // this attachment made the shared cursor
    std::vector<uint32_t> ids;        // record ids of the list's items, in list order
};


int32_t KELD_UTIL_TABTEXTPOP_ATTACH(CPWIND *window, uint16_t index, uint32_t baseId, uint32_t tableId,
                                    uint32_t cursorFlags, CLS_CLIENT *client, uint32_t displayField,
                                    KELD_UTIL_FILTER_PROC filter, uint32_t filterRefcon);
// 1, or 0 when the element is not an attached text field.
int32_t KELD_UTIL_TABTEXTPOP_DETTACH(CPWIND *window, uint16_t index);
void KELD_UTIL_TABTEXTPOP_SETSELECTED(CPWIND *window, uint16_t index, uint32_t recordId);
// The id of the listed record the text names (the text then reads as that
// record's display text), or -1 with the text cleared.
int32_t KELD_UTIL_TABTEXTPOP_GETSELECTED(CPWIND *window, uint16_t index);
// The text plus the typed character completed to the one listed record it
// begins: KELD_UTIL_TABTEXTPOP_COMPLETED, else 0 with the text left alone.
int32_t KELD_UTIL_TABTEXTPOP_AUTO_COMPLETE(CPWIND *window, uint16_t index, uint8_t typed);
NTM_CURS *KELD_UTIL_TABTEXTPOP_GET_CURSOR(CPWIND *window, uint16_t index);

// Cursor hook of an attachment (user: the attachment).
int32_t _KELD_UTIL_TABTEXTPOP_ATTACH_CURS(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
