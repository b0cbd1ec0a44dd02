/*
 * uirender.h -- the proxy and render manager as the application sees it:
 * the window storey's side of src/render.
 *
 * KELD_UI_RENDER_REGISTER fills the engine's table of its windows
 * (gKELDPRM_UI: the monitor window's pane 'mprm' and its redraws) and the
 * proxy format's dialog (gKELDPRM_PARTS.setupEdit, the 'PXYT' 'DATA' edit hook) once;
 * main calls it after KELDPRM_REGISTER.
 */
#pragma once

void KELD_UI_RENDER_REGISTER(void);
