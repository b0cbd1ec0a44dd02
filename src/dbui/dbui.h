/*
 * dbui.h -- the database's windows as the layers below call them.
 *
 * NTM_UI_REGISTER fills the engine's calls to its windows
 * (gNTM_UI_HANDLERS: the base monitor opened and closed with its base,
 * record-list windows closed with their client's cursors, the exchange
 * dialogs); the core's notices (progress windows, the busy pointer,
 * alerts) are the controls'. main calls it after CP_CONTROLS_REGISTER; no
 * other file of this folder fills a lower table.
 */
#pragma once

void NTM_UI_REGISTER(void);
