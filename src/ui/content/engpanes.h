/*
 * engpanes.h -- the engine modules' panes in the server's monitor window
 * (what they show and call in content/engpanes.h); uicontent.cpp puts them
 * into gKELDCOM_ENGINE_PANES.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/engpanes.h"
#include "ui/content/rtrpane.h"

int32_t KELDCOM_DATIQ_PANE_ADD(const KELDCOM_DATIQ_PANE_DATA *data);
void KELDCOM_DATIQ_PANE_REMOVE(void);
