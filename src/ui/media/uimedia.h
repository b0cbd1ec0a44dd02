/*
 * uimedia.h -- the media folder as the user sees it: the window storey's
 * side of src/media.
 *
 * KELD_UI_MEDIA_REGISTER fills the media folder's tables of calls into its
 * windows: the router monitor's window (gGVR_MONITOR), the exporter's
 * settings dialog (gQT_CONVERT_HANDLERS), the sound layer's Sound
 * Monitor (gSM_WINDOWS), the movie object's message box, output and
 * meter window (gQT_MOVIE_HANDLERS), the DV devices' monitor
 * (gFWDV_MONITOR), the video modules' pictures on screen
 * (gMST_VIDEO_WINDOWS), the VU meter's window (gMST_VU_WINDOW) and the
 * playback objects' window elements (gCP_QT_DISPLAY_WINDOWS, with the
 * movie element's kind); main calls it after KELD_MEDIA_REGISTER. The
 * media folder cannot: it needs no symbol of a folder with windows.
 */
#pragma once

void KELD_UI_MEDIA_REGISTER(void);
