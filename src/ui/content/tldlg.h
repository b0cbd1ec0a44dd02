/*
 * tldlg.h -- the timeline dialog 3388: a timeline's name, duration and
 * description, for a new timeline and for a timeline's properties.
 *
 * Items: 1 OK, 2 Cancel, 3 the name (53 characters), 4 the duration (time
 * code), 5 the description (255 characters), 6 the group round them. OK
 * with an empty name alerts and stays open; otherwise the name is trimmed
 * and passed through the clip-name check (content/comreq.h), which may
 * shorten it or make it unique, and the dialog closes with 1.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/contentui.h"   // TimelineDialogData
#include "core/cpt.h"
#include "core/types.h"

struct CPWIND;
struct CPELEMENT;

constexpr int32_t KELD_COM_TL_DLG_DLOG = 3388;
enum : uint16_t {
    KELD_COM_TL_DLG_OK = 1,
    KELD_COM_TL_DLG_CANCEL = 2,
    KELD_COM_TL_DLG_NAME = 3,
    KELD_COM_TL_DLG_DURATION = 4,
    KELD_COM_TL_DLG_DESCRIPTION = 5,
    KELD_COM_TL_DLG_GROUP = 6,
};
constexpr uint32_t KELD_COM_TL_DLG_NAME_MAX = 53;
constexpr uint32_t KELD_COM_TL_DLG_DESCRIPTION_MAX = 255;

// Strings of list 3354 (the timeline's) and 3349 (the content's).
enum : int16_t {
    KELD_COM_TL_STR_DLG_TITLE = 4,
    KELD_COM_TL_STR_DLG_NAME = 5,
    KELD_COM_TL_STR_DLG_DURATION = 6,
    KELD_COM_TL_STR_DLG_DESCRIPTION = 7,
    KELD_COM_TL_STR_DLG_NO_NAME = 8,
    KELD_COM_STRINGS = 3349,
    KELD_COM_STR_TIMELINE = 5,
};

// 1 on OK (the record holds what was entered), 0 on cancel.
int32_t KELD_COM_TL_TIMELINE_CREATE_DIALOG(TimelineDialogData *data);
uint32_t _KELD_COM_TL_TIMELINE_CREATE_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                  uintptr_t b, void *user);
