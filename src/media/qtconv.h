/*
 * qtconv.h -- QT_MOVIE_CONVERT_CONFIG: the settings of a movie exporter
 * for one of the export formats, chosen in the exporter's dialog
 * (ui/media/mvexpdlg.h) and kept by the caller as an opaque block (the exporter's
 * settings atom container) that it hands back the next time.
 *
 * Formats by index and the exporter ('spit') each opens, subtype and
 * manufacturer: 2 'AIFF' 'soun', 3 'WAVE' 'soun', 4 'dvc!' 'appl',
 * 5 'mpg4' 'appl', 6 'VfW ' 'appl', 7 'MPEG' 'MPRt', 8 'ASF_' 'TELE',
 * 9 'MPG ' 'Roxi', 10 'MPEG' any, 11 '3gpp' 'appl', 13 'MooV' 'hint', any
 * other 'MooV' 'appl'. A format whose exporter this build lacks answers 0.
 *
 * While the dialog is up the menus' keyboard shortcuts are off (bit 0 of
 * the behaviour record's keyFlags); they come back only when they were on.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/movie.h"

struct MV_COMPONENT;

// The exporter's dialog (MV_MOVIE_EXPORT_DO_USER_DIALOG's contract: 1
// confirmed, 0 cancelled, a negative MV_ERR_* when it could not be shown),
// filled by the window storey (KELD_UI_MEDIA_REGISTER). Without it there is
// no dialog to show: MV_ERR_PARAM, queued.
struct QT_CONVERT_HANDLERS {
    int32_t (*exportDialog)(const MV_COMPONENT *c, MV_MOVIE m, std::vector<uint8_t> *settings);
};
extern QT_CONVERT_HANDLERS gQT_CONVERT_HANDLERS;

enum : int32_t { QT_CONVERT_HINTED_MOVIE = 13 };   // its dialog always counts as confirmed
constexpr uint32_t QT_CONVERT_SHORTCUTS_OFF = 0x1;  // in CP_APBE_BEHA::keyFlags

// The exporter of a format index, or null; its subtype into *subtype
// (may be null) either way.
const MV_COMPONENT *_QT_MOVIE_CONVERT_OPEN_COMPONENT(int32_t format, uint32_t *subtype);

// Runs the dialog of the format's exporter over a scratch movie with an
// empty sound track (sound) and an empty 720 x 576 video track (video).
// A given block (settings and *length nonzero) is loaded first. Confirmed
// with settings and length given: *length becomes the new block's size
// with the block in settings, or 0 when it is larger than capacity.
// 1 when confirmed; 0 when cancelled, failed or without an exporter (the
// block untouched).
int32_t QT_MOVIE_CONVERT_CONFIG(int32_t format, int32_t sound, int32_t video, uint8_t *settings, uint16_t *length,
                                uint32_t capacity);
