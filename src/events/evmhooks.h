/*
 * evmhooks.h -- the event base's field and record hooks, as every process
 * that shows its tables installs them (the engine at its start):
 *
 *   PLEV MODE   text of the mode bits: "[Manual] " (4), "[Loop] " (1),
 *               "[Sync] " (2), in that order; no editor of its own
 *   PLEV KIND   the playlist event type's name (evmplst.h)
 *   PLEV TYPE   the item type's text (list 3374: 0 to 3 items 4 to 7,
 *               any other item 3)
 *   SERV DATA   the server kind's text (list 3374: 1 item 9, " - " and
 *               the address at offset 4 of the settings; 2 item 10, 3 item
 *               13, 4 item 12, other kinds item 8); its editor
 *   CORO DESC   its editor
 *   PLST        the record's editor; a deleted rundown reported to the
 *               system messages as the thing ('plst', record id)
 *
 * The editors open windows: they are the window storey's, given in
 * gKELDEVM_UI; a null entry answers 0 (the engine's default editing).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_HOOK_PARAM;

struct KELDEVM_UI_HANDLERS {
    int32_t (*plstRecordEdit)(NTM_HOOK_PARAM *param);   // a rundown opened (new ones filled first)
    int32_t (*servAddressEdit)(NTM_HOOK_PARAM *param);  // the server's address in the host selection
    int32_t (*coroTargetEdit)(NTM_HOOK_PARAM *param);   // the control room's live-assist target
};
extern KELDEVM_UI_HANDLERS gKELDEVM_UI;

// 1 when every hook was registered.
int32_t KELDEVM_DB_INSTALL_HOOKS(void);
