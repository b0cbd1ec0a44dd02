/*
 * qtsave.h -- QT_MOVIE_SAVE: a movie object's movie written into its file.
 *
 * An object in storage mode updates its storage. An appending save records
 * the file's size the first time and sets the object's appendSave mark;
 * the layer writes the whole file anew beside it and renames it over
 * (mvfile.h), so a later save never leaves an earlier movie resource
 * behind and the file keeps the size of one movie.
 *
 * Any other object writes a new movie file. With the appendSave mark the
 * file is written as "tmp" and three groups of 8 hexadecimal digits ".mov"
 * beside the target, then exchanged with it (platform/fsxchg.h) and the
 * temporary, now holding the old contents, deleted; the current file is
 * never deleted first. A save that takes more than a second is reported
 * with its ticks as the code.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "media/qtmovie.h"

// Tests: where a save reads the tick count (null: PLAT_TICKS).
extern uint32_t (*gQT_SAVE_TICKS)(void);

// QT_MOVIE_SAVE_EXT(o, 0); 1.
int32_t QT_MOVIE_SAVE(QT_MOVIE *o);
// 1, or 0 when a new movie file could not be written; 1 for a null object.
int32_t QT_MOVIE_SAVE_EXT(QT_MOVIE *o, int32_t appending);
