/*
 * mvexport.h -- MV_MOVIE_EXPORT_*: a movie written into another file
 * format by an exporter of the registry (mvcomp.h, type 'spit').
 *
 * Exporters here: 'WAVE' and 'AIFF' (the movie's sound mix, mvaudio.h, as
 * 16-bit PCM), 'dvc!' (the DV frames the first enabled video track shows,
 * one per frame time of its media, as a raw DV stream). Settings are an
 * atom container: 'soun' { 'sscc' channels (u16), 'ssrt' rate (16.16) }
 * for the sound formats; the defaults are 2 channels at 48 kHz.
 *
 * The file is written beside its name and renamed over it when whole.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/movie.h"

// The exporter's default settings as a flat atom container.
int32_t MV_MOVIE_EXPORT_GET_SETTINGS(uint32_t subtype, std::vector<uint8_t> *settings);
// Writes the movie in the exporter's format; settings may be empty.
int32_t MV_MOVIE_EXPORT_TO_FILE(MV_MOVIE m, uint32_t subtype, const std::vector<uint8_t> &settings,
                                const std::string &path);
