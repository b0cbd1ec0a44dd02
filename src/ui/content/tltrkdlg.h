/*
 * tltrkdlg.h -- the new-track dialog of a timeline object (dialog 3366):
 * the components of the resource base ('COMP') that have no track in the
 * timeline yet, in a one-column list; OK sends a request for a new track
 * (flags 1) on each selected component, as an edit of the object's job
 * list (tljobs.h).
 *
 * The list follows the component cursor: every delivery of records drops
 * the components a track of the object already uses and sets the row
 * count. The object may close while the dialog runs: OK then sends
 * nothing.
 *
 * Modal; main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/tljobs.h"
#include "controls/rowview.h"
#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct NTM_CURS;

constexpr int32_t KELD_COM_TL_TRACK_NEW_DLOG = 3366;
// Items of dialog 3366.
enum : uint16_t {
    KELD_COM_TL_TRACK_NEW_OK = 1,
    KELD_COM_TL_TRACK_NEW_CANCEL = 2,
    KELD_COM_TL_TRACK_NEW_LIST = 3,
    KELD_COM_TL_TRACK_NEW_VBAR = 4,
};
// Entries of string list 3354 (KELD_COM_TL_STRINGS).
enum : int16_t {
    KELD_COM_TL_STR_TRACK_NEW_TITLE = 2,
    KELD_COM_TL_STR_TRACK_NEW_HEADER = 3,
};
// The component cursor: raw records, an empty query made at mount.
constexpr uint32_t KELD_COM_TL_TRACK_NEW_CURSOR_FLAGS = 0x81;
// The list: horizontal bar, several rows selectable, row backgrounds, lines
// between rows and between columns.
constexpr uint32_t KELD_COM_TL_TRACK_NEW_LIST_OPTIONS = 3587;

// The dialog's record.
struct KELD_COM_TL_TRACK_NEW_DIALOG {
    uint32_t objectId;
    NTM_CURS *components;
    N_RV rv;
    std::vector<uint32_t> selected;   // the chosen components' ids, on OK
};

// Runs the dialog; the send result of the new-track request, 0 when
// cancelled or nothing could be sent.
int32_t KELD_COM_TL_TRACK_NEW(uint32_t objectId, const TimelineEditOwner &owner);

uint32_t _KELD_COM_TL_TRACK_NEW_DIALOG_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                            CPELEMENT *element, uintptr_t b, void *user);
void _KELD_COM_TL_TRACK_NEW_DIALOG_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell,
                                           uint32_t colour);
int32_t _KELD_COM_TL_TRACK_NEW_CURS_HOOK(NTM_CURS *cursor, int32_t code, void *param, uintptr_t user);
// A row's component name (length-prefixed, 256 bytes); "???" when the
// component has none.
void _KELD_COM_TL_TRACK_NEW_ROW_NAME(const NTM_CURS *components, uint32_t row, uint8_t *out);
// The object's track on a destination component; 0 when none.
uint32_t _KELD_COM_TL_TRACK_FIND_BY_DEST_COMPONENT(uint32_t objectId, uint32_t componentId);
