/*
 * qtwin_world.h -- a movie test world with the movie objects' windows: the
 * output, the hidden movie window, the meter window and the playback
 * display's window calls filled as KELD_UI_MEDIA_REGISTER fills them, and
 * put back afterwards with the output's registry emptied.
 */
#pragma once

#include "controls/gui_world.h"
#include "media/qtmovie.h"
#include "media/qtpdisp.h"
#include "ui/media/qtout.h"
#include "ui/media/qtpdispwin.h"

template <class World>
struct QtWindowsWorld : OnScreen<World> {
    QT_MOVIE_HANDLERS moviesBefore{};
    CP_QT_DISPLAY_WINDOW_HANDLERS displayBefore{};
    void SetUpAbove() override
    {
        World::SetUpAbove();
        moviesBefore = gQT_MOVIE_HANDLERS;
        displayBefore = gCP_QT_DISPLAY_WINDOWS;
        _QT_MOVIE_OUTPUT_REGISTER();
        _CP_QT_DISPLAY_REGISTER();
    }
    void TearDownAbove() override
    {
        World::TearDownAbove();
        gQTMOVIEWIND = nullptr;
        gQTELEMS.clear();
        gQT_MOVIE_HANDLERS = moviesBefore;
        gCP_QT_DISPLAY_WINDOWS = displayBefore;
    }
};
