/*
 * uitimeline.h -- the timeline editor's windows as the application sees
 * them: the window storey's folder of the timeline editor.
 *
 * KELD_UI_TIMELINE_REGISTER starts the folder once, with the element list
 * empty, and fills the calls that reach the editor window from below: the
 * GUI entry table's tleView and tleViewOpen (Specials menu, project
 * elements, the navigator), the content client's project edit hook, and
 * the application's Timeline menu and File item 1 text. main calls it
 * after the content registration.
 */
#pragma once

void KELD_UI_TIMELINE_REGISTER(void);
