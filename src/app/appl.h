/*
 * appl.h -- the application's entry points into the core shell and its
 * application hook.
 */
#pragma once
#include <cstdint>

#include "core/shell.h"

// Module mask bits: which engines run in this process.
enum : uint32_t {
    KELD_MASK_CLIENT_UI = 2,   // the workstation: client user interface alone
};

void STDSetAppParams(void);
void STDInitAp(void);
void STDNullAp(void);
int32_t STDKillAp(void);
void STDDoApKey(uint16_t key);
void STDSuspendResumeEvent(int32_t active);
void STDHandleMenu(uint32_t menu, uint32_t item);
void STDAdjustMenus(void);
int32_t STDOpenDoc(CP_FSSPEC *spec);
void STDAboutMe(void);
void STDInitLibs(void);

uint32_t KELD_APPL_APP_HOOK(uint16_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *p);

// Registers the entry points above with the shell.
void KELD_APPL_REGISTER(void);

// The module mask the process started with, and whether the application
// decided to quit already.
extern uint32_t gKELD_MODULE_MASK;
extern uint8_t gKELD_QUITTING;

/*
 * Services the application asks of modules that arrive later (the standard
 * dialogs). Null: not available, and the callers take the answer that
 * needs no user (a headless workstation quits when told to).
 */
struct KELD_APPL_HANDLERS {
    int32_t (*askQuestion)(const uint8_t *question, uint32_t timeoutSecs, int32_t thirdButton);
};
extern KELD_APPL_HANDLERS gKELD_APPL_HANDLERS;
