/*
 * uitimeline.h -- the timeline editor's windows as the application sees
 * them: the window storey's folder of the timeline editor.
 *
 * KELD_UI_TIMELINE_REGISTER starts the folder once, with the element list
 * empty; main calls it after the content registration. The timeline
 * element is called directly by the windows that hold it: no lower folder
 * reaches up to it yet.
 */
#pragma once

void KELD_UI_TIMELINE_REGISTER(void);
