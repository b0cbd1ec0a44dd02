/*
 * tmpldlg.h -- the new-from-template dialog 3499: a template chosen from
 * the shared template cursor (project.h) and the name of what is made.
 *
 * Items: 1 OK, 2 Cancel, 3 the name (63 characters), 4 the templates (name
 * and kind), 5 their scroll bar, 7 "for me" (project templates only).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;
struct N_RV;
struct CP_RECT;
struct KELD_COM_NEW_FROM_TEMPLATE;

constexpr int32_t KELD_COM_TEMPLATE_DLOG = 3499;
enum : uint16_t {
    KELD_COM_TEMPLATE_OK = 1,
    KELD_COM_TEMPLATE_CANCEL = 2,
    KELD_COM_TEMPLATE_NAME = 3,
    KELD_COM_TEMPLATE_LIST = 4,
    KELD_COM_TEMPLATE_VBAR = 5,
    KELD_COM_TEMPLATE_FOR_ME = 7,
};

// 1 when confirmed: the template id, the name and the for-me flag are in
// the request; 0 when cancelled.
int32_t KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG(KELD_COM_NEW_FROM_TEMPLATE *request, uint32_t second);

uint32_t _KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                         CPELEMENT *e, uintptr_t b, void *user);
