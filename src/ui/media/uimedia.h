/*
 * uimedia.h -- the media folder as the user sees it: the window storey's
 * side of src/media.
 *
 * KELD_UI_MEDIA_REGISTER fills the media folder's tables of calls into its
 * windows: the router monitor's window (gGVR_MONITOR), the exporter's
 * settings dialog (gQT_CONVERT_HANDLERS), the sound layer's Sound
 * Monitor (gSM_WINDOWS), the movie object's message box
 * (gQT_MOVIE_HANDLERS), the DV devices' monitor (gFWDV_MONITOR) and the
 * video modules' pictures on screen (gMST_VIDEO_WINDOWS); main calls it after
 * KELD_MEDIA_REGISTER. The media folder cannot: it needs no symbol of a
 * folder with windows.
 */
#pragma once

void KELD_UI_MEDIA_REGISTER(void);
