/*
 * qtout.h -- QT_MOVIE_SET_OUTPUT and friends: where a movie object's video
 * is shown, the registry of movies shown in elements, stages, the hidden
 * movie window and the level meter window.
 *
 * A movie is shown nowhere, in a window's content, or in one element of a
 * window. Routing paints the target in the background grey and sets the
 * display rectangle (the movie box letterboxed into the target, the target
 * itself for a box without width, 0, 0, 1, 1 when the target is hidden)
 * as the object's wanted rectangle, applied by its next idle. The movie
 * layer draws into the window's surface, inside that rectangle.
 *
 * An element showing movies becomes a movie element (kind
 * QT_MOVIE_ELEMENT_KIND): it paints itself, redraws its movies, re-places
 * them when it moves and detaches them when it goes. A stage is a window
 * of class QT_STAGE_CLASS whose user data is a 2-byte block holding the
 * element index attached movies are shown in.
 *
 * Invariants:
 *  (1) a movie object is in at most one node of gQTELEMS, and in one
 *      exactly when its element is set.
 *  (2) o->window and o->windowSerial name one window; a movie whose
 *      window is gone is detached before its movie is served again.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/qtmovie.h"

struct CPWIND;
struct CPELEMENT;

struct QT_ELEM_NODE {
    CPWIND *window;
    CPELEMENT *element;
    QT_MOVIE *movie;
};
extern std::vector<QT_ELEM_NODE> gQTELEMS;   // in the order they were added

// The hidden movie window (made at first use), and its resources.
extern CPWIND *gQTMOVIEWIND;
constexpr uint32_t QT_MOVIE_WIND_DLOG = 2300;
constexpr uint32_t QT_METER_WIND_DLOG = 2302;
constexpr uint32_t QT_MOVIE_WIND_KIND = 73;
constexpr uint32_t QT_STAGE_CLASS = MV_FOUR("qtst");
constexpr uint16_t QT_MOVIE_ELEMENT_KIND = 26;
// Background behind a movie (16-bit components).
constexpr uint16_t QT_MOVIE_BACK = 0x2800;
// The level meter window: meters this far apart, this wide per track.
constexpr int16_t QT_METER_STEP = 10;
constexpr int32_t QT_METER_TRACK_WIDTH = 20;

// Shows the movie in the window (element index 0: its content) or detaches
// it (null window). 1; 0 for a null object.
int32_t QT_MOVIE_SET_OUTPUT(QT_MOVIE *o, CPWIND *window, uint16_t elementIndex);
// A stage from the dialog resource (window flags QT_MOVIE_WIND_KIND for 0),
// showing attached movies in that element; null when the movie layer is
// not started or the window cannot be made.
CPWIND *QT_MOVIE_STAGE_NEW(uint32_t ignored, uint32_t windowFlags, uint32_t dlogID, int16_t elementIndex);
// 0 when the window is not a stage.
int32_t QT_MOVIE_STAGE_ATTACH_MOVIE(QT_MOVIE *o, CPWIND *window);

// The hidden movie window; made when missing (null when it cannot be).
CPWIND *QT_MOVIE_WINDOW(void);
// The object's level meter window: two meters per sound track; null when
// the table is empty or the window cannot be made.
CPWIND *_QT_MOVIE_METER_WINDOW_OPEN(QT_MOVIE *o);
// Detaches the object when the window it is shown in is gone (invariant 2).
void _QT_MOVIE_OUTPUT_CHECK(QT_MOVIE *o);

// Fills the movie object's output and meter window entries of
// gQT_MOVIE_HANDLERS (qtmovie.h).
void _QT_MOVIE_OUTPUT_REGISTER(void);

uint32_t _QT_MOVIE_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t _QT_MOVIE_STAGE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *userData);
uint32_t _QT_MOVIE_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *userData);
uint32_t _QT_MOVIE_WINDOW_VUHOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *userData);
