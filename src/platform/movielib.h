/*
 * movielib.h -- QT_: whether the movie layer is there, and at which level.
 *
 * The movie layer runs over the FFmpeg libraries. Level 3 means they answer
 * with the interface this program was built against and can write still
 * images; level 4 means the later still-image exporters' encoders are
 * there too. The image export dialog offers its movie-layer file formats
 * by these answers.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// Non-zero when the movie layer is present.
int32_t QT_INSTALLED(void);
// Non-zero when the movie layer is present with its later exporters.
int32_t QT_4_INSTALLED(void);

// The probe behind both: 0 none, 3 present, 4 present with the later
// exporters. Replaceable, so a test can run the program without the layer.
typedef int32_t (*QT_LEVEL_PROBE)(void);
extern QT_LEVEL_PROBE gQT_LEVEL_PROBE;
int32_t _QT_LEVEL(void);
