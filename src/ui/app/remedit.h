/*
 * remedit.h -- the resource base's editors in place of the generic record
 * editor: devices and their components, destinations and sources (a kind
 * question for new ones), the material specs of their components, tuner
 * channels (dialog 3523) and the form-use flags of property forms (dialog
 * 3546).
 *
 * Record-edit hooks answer 0 (the generic editor opens), 1 (done; the hook
 * disposed of the edit cursor), 2 (store the edited selection record) or 3
 * (cancelled: nothing is stored). All but the tuner's decline while the
 * first modifier key is held, so the generic editor stays reachable.
 *
 * Main thread only; the dialogs are modal.
 */
#pragma once
#include <cstdint>

#include "app/remhooks.h"

struct NTM_HOOK_PARAM;

constexpr int16_t KELDREM_DEST_KIND_DLOG = 3414;
constexpr int16_t KELDREM_SOURCE_KIND_DLOG = 3415;
constexpr int16_t KELDREM_TUNER_DLOG = 3523;
constexpr int16_t KELDREM_FORM_USE_DLOG = 3546;
constexpr int16_t KELDREM_MODULATION_MENU = 9327;

// Record-edit answers.
enum : int32_t {
    KELDREM_EDIT_DECLINED = 0,
    KELDREM_EDIT_DONE = 1,
    KELDREM_EDIT_STORE = 2,
    KELDREM_EDIT_CANCELLED = 3,
};

// The tuner channel dialog on a name (64 bytes, length-prefixed) and a
// record; 1 on OK (both written), 0 on Cancel (both as they were).
int32_t _KELDREM_EDIT_TUNER_CHANNEL_DLG(uint8_t *name, KELDREM_TUNER_CHANNEL *t);
// The form-use dialog on the flags; 1 on OK (flags written), 0 on Cancel.
int32_t _KELDREM_EDIT_FORM_USE_DLG(uint32_t *flags);

// The editors on the base's tables, installed with its other hooks
// (KELDREM_DB_INSTALL_HOOKS, through gKELDREM_HANDLERS).
void _KELDREM_EDIT_INSTALL_HOOKS(void);
// The hooks.
int32_t _KELDREM_EDIT_PROP_FORM_FLAGS_HOOK(NTM_HOOK_PARAM *p, uintptr_t);
int32_t _KELD_REM_DB_HOOKS_EDIT_VISUAL_SETTINGS(NTM_HOOK_PARAM *p, uintptr_t);
int32_t _KELDREM_EDIT_DEVICE_COMPONENT_HOOK(NTM_HOOK_PARAM *p, uintptr_t);
int32_t _KELDREM_EDIT_DEVICE_HOOK(NTM_HOOK_PARAM *p, uintptr_t);
int32_t _KELDREM_EDIT_DESTINATION_HOOK(NTM_HOOK_PARAM *p, uintptr_t);
int32_t _KELDREM_EDIT_DESTINATION_COMP_HOOK(NTM_HOOK_PARAM *p, uintptr_t);
int32_t _KELDREM_EDIT_TUNER_CHANNEL(NTM_HOOK_PARAM *p, uintptr_t);
