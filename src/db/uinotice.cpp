/*
 * uinotice.cpp -- the table of the engine's calls to its windows (see
 * uinotice.h); empty until the windows register.
 */
#include "db/uinotice.h"

NTM_UI_HANDLERS gNTM_UI_HANDLERS;
