/*
 * tlcedit.h -- the timeline element's content edit dialog: the name, the
 * track and the playback rate of a group of contents, edited one at a
 * time in a copy and sent as one content modification job.
 *
 * Dialog 'DLOG' 3389: OK (1), Cancel (2), the list of contents (3), a
 * label (5), the global data pane 'KTGD' (6; 'DITL' 3390: name field 1,
 * track pop-up 2, rate field 3, apply-to-all box 4) and the special data
 * pane 'KTSD' (7; 'DITL' 3391, empty).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/tlobj.h"
#include "content/tlreq.h"
#include "controls/rowview.h"

struct CPWIND;
struct CPELEMENT;
struct CPPANE;
struct N_PU;
struct KELD_GUI_TIMELINE_ELEMENT;

constexpr int16_t KELD_GUI_TIMELINE_CEDIT_DLOG = 3389;
constexpr uint32_t KELD_GUI_TIMELINE_CEDIT_KIND = 16;
constexpr uint16_t KELD_GUI_TIMELINE_CEDIT_GLOBAL_DITL = 3390, KELD_GUI_TIMELINE_CEDIT_SPECIAL_DITL = 3391;
constexpr uint32_t KELD_GUI_TIMELINE_CEDIT_GLOBAL = CP_FOURCC("KTGD"), KELD_GUI_TIMELINE_CEDIT_SPECIAL = CP_FOURCC("KTSD");
constexpr int16_t KELD_GUI_TIMELINE_CEDIT_TRACK_MENU = 3318;
enum : uint16_t {
    KELD_GUI_TIMELINE_CEDIT_OK = 1, KELD_GUI_TIMELINE_CEDIT_CANCEL = 2, KELD_GUI_TIMELINE_CEDIT_LIST = 3,
    KELD_GUI_TIMELINE_CEDIT_LABEL = 5, KELD_GUI_TIMELINE_CEDIT_GLOBAL_AREA = 6, KELD_GUI_TIMELINE_CEDIT_SPECIAL_AREA = 7,
};
enum : uint16_t {
    KELD_GUI_TIMELINE_CEDIT_NAME = 1, KELD_GUI_TIMELINE_CEDIT_TRACK = 2, KELD_GUI_TIMELINE_CEDIT_RATE = 3,
    KELD_GUI_TIMELINE_CEDIT_ALL = 4,
};
enum : int16_t {
    KELD_GUI_TIMELINE_STR_NO_TRACK = 29, KELD_GUI_TIMELINE_STR_CEDIT_TITLE = 30, KELD_GUI_TIMELINE_STR_CEDIT_LABEL = 31,
    KELD_GUI_TIMELINE_STR_CEDIT_NAME = 32, KELD_GUI_TIMELINE_STR_CEDIT_RATE = 33, KELD_GUI_TIMELINE_STR_CEDIT_HEADER = 34,
};
constexpr uint16_t KELD_GUI_TIMELINE_CEDIT_NAME_MAX = 59;
constexpr uint16_t KELD_GUI_TIMELINE_RATE_MIN = 1, KELD_GUI_TIMELINE_RATE_MAX = 1000;
constexpr uint16_t KELD_GUI_TIMELINE_CEDIT_NO_ROW = 0xFFFF;

struct KELD_GUI_TIMELINE_CONTENT_DIALOG {
    KELD_GUI_TIMELINE_ELEMENT *element;
    uint32_t levelTrackSet;
    CPWIND *window;
    CPPANE *globalSet, *specialSet;
    CPWIND *globalPane, *specialPane;
    N_RV rv;
    N_PU *trackPopup;
    uint32_t firstId;                     // the content to show first
    std::vector<ContentData> unedited;    // as they were
    std::vector<ContentData> edited;      // what the dialog changes
    std::vector<uint32_t> popupTracks;    // the pop-up's items' track ids, item 1 first
    uint16_t row;                         // being edited, or KELD_GUI_TIMELINE_CEDIT_NO_ROW
    uint16_t fillLimit;                   // of that row, percent
};

// Runs the dialog on the contents; 1 when a job was sent.
int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData *contents,
                                               uint32_t count, uint32_t firstId);
// The contents selected alone while the dialog runs on them, the
// selection cleared after it.
int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_GROUP(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData *contents, uint32_t count,
                                              uint32_t firstId);
uint32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                                     uintptr_t b, void *userData);
uint32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                                      CPELEMENT *el, uintptr_t b, void *userData);
uint32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_SPECIAL_DATA_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a,
                                                                       int16_t index, CPELEMENT *el, uintptr_t b,
                                                                       void *userData);
void _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column,
                                                    CP_RECT cell, uint32_t flags);

// The rate in percent at which a content would use its whole source:
// 100 x M / D, whole; 1000 for a content of no frames.
uint16_t _KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(const ContentData &c);
// The pop-up of a row (KELD_GUI_TIMELINE_CEDIT_NO_ROW: none): the tracks
// of the row's flavour and channel count, in display order, that are the
// row's own or free over its span.
void _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_TRACK_POPUP_REBUILT(KELD_GUI_TIMELINE_CONTENT_DIALOG *d, uint16_t row);
int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_TRACK_IS_FREE(KELD_GUI_TIMELINE_CONTENT_DIALOG *d,
                                                             const ContentData &c, uint32_t trackId);
// With the box on: every edited rate the smaller of the rate field's value
// and the group's smallest fill limit (1000 at most), over 100.
void _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK_APPLY_RATE_TO_ALL(KELD_GUI_TIMELINE_CONTENT_DIALOG *d);
// One entry per content that differs: flags 1 name (any difference, letter
// case too), 4 track, 0x80 rate.
std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GET_CONTENT_MODIFY_LIST(
    const ContentData *unedited, const ContentData *edited, uint32_t count);
