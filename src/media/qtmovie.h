/*
 * qtmovie.h -- QT_MOVIE: one movie opened from a movie file or made for
 * one, with its sound track table, track codes and a small request
 * machine: callers record what they want (QT_MOVIE_DO, the properties)
 * and QT_MOVIE_IDLE carries it out against the movie and reads its time
 * back.
 *
 * Times handed in and out are packed SMPTE words (hours << 24 | minutes
 * << 16 | seconds << 8 | frames) or frame counts in the current SMPTE
 * format; its time mode's numerator is the movie's time scale.
 *
 * Track codes: kind x 65536 + ordinal (from 1, per kind, in track order,
 * tracks without media skipped). They stay valid across re-opening.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "media/movie.h"

struct CPWIND;
struct CPELEMENT;
struct QT_MOVIE;

// Completion of an asynchronous open or disposal: (object, code, 0, 0, 0,
// reference value); codes QT_MOVIEA_OPENED, _FAILED, _DISPOSED.
typedef void (*QT_MOVIEA_HOOK)(QT_MOVIE *o, int32_t code, int32_t, int32_t, int32_t, uintptr_t ref);

// Open and create flags.
enum : uint32_t {
    QT_MOVIE_F_LOAD_RAM   = 0x2,
    QT_MOVIE_F_WIND_HOOK  = 0x10,
    QT_MOVIE_F_SOUND_ONLY = 0x100,
    QT_MOVIE_F_INACTIVE   = 0x400,
    QT_MOVIE_F_RESOLVE    = 0x800,
    QT_MOVIE_F_METER      = 0x1000,
    QT_MOVIE_F_METER_WIND = 0x2000,
    QT_MOVIE_F_STORAGE    = 0x4000,
    QT_MOVIE_F_PROXY      = 0x8000,
    QT_MOVIE_F_NEW        = 0x100000,
};

// Track kinds (the code's upper half).
enum : uint32_t {
    QT_TRACK_VIDEO    = 0x10000,
    QT_TRACK_SOUND    = 0x20000,
    QT_TRACK_EFFECT   = 0x30000,
    QT_TRACK_TWEEN    = 0x40000,
    QT_TRACK_TEXT     = 0x50000,
    QT_TRACK_TIMECODE = 0x60000,
};
constexpr uint32_t QT_TIMECODE_TRACK_CODE = QT_TRACK_TIMECODE + 1;
constexpr uint32_t QT_PROXY_UDATA = MV_FOUR("qztp");

// States.
enum : uint16_t {
    QT_STATE_PLAY = 1,
    QT_STATE_STOP = 2,
    QT_STATE_TO_START = 3,
    QT_STATE_PAUSE = 4,
    QT_STATE_TO_END = 7,
    QT_STATE_SHUTTLE = 11,
};

// Actions of QT_MOVIE_DO.
enum : uint32_t {
    QT_DO_PLAY = 1,
    QT_DO_STOP = 2,
    QT_DO_TO_START = 3,
    QT_DO_PAUSE = 4,
    QT_DO_RECUE = 5,
    QT_DO_RECUE_FORCE = 6,
    QT_DO_TO_END = 7,
    QT_DO_DRAW = 8,
    QT_DO_ONE_FRAME = 9,
    QT_DO_GOTO = 10,
    QT_DO_SHUTTLE = 11,
};

// Movie property codes.
enum : uint32_t {
    QT_MP_DURATION = 1,
    QT_MP_DURATION_FRAMES = 2,
    QT_MP_VOLUME = 3,
    QT_MP_RATE = 4,
    QT_MP_LEVEL = 5,
    QT_MP_TIME = 6,
    QT_MP_TIME_FRAMES = 7,
    QT_MP_SOUND_OUTPUT = 8,
    QT_MP_SOUND_INFO = 10,
    QT_MP_LOOP = 12,
    QT_MP_PLAYING = 13,
    QT_MP_PAUSED = 14,
    QT_MP_RECT = 15,
    QT_MP_ELEMENT = 16,
    QT_MP_ACTIVE_SEGMENT = 17,
    QT_MP_NOTHING = 18,
    QT_MP_TRACK_CODES = 19,
};
// Track property codes.
enum : uint32_t {
    QT_TP_VOLUME = 20,
    QT_TP_BALANCE = 21,
    QT_TP_LEVEL = 22,
    QT_TP_NAME = 23,
};

constexpr uint32_t QT_NONE = 0xFFFFFFFF;   // no go-to, no rate, no play-until
constexpr uint32_t QT_TRACK_CODES_BYTES = 40;

struct QT_SOUND_TRACK {
    uint32_t trackId;
    uint32_t code;
    uint32_t handlerType;
    MV_MEDIA media;
    MV_TRACK track;
    MV_MEDIA handler;   // the layer's media stands for its handler
    int16_t gain[2];
    float volume;       // percent
};

struct QT_MOVIE_BLOCK {
    uint32_t state;
    uint32_t time;   // applied: the current time; wanted: the go-to
    int32_t rate;    // 16.16
    MV_RECT rect;
};

struct QT_MOVIE {
    CP_FSSPEC spec;
    uint8_t storage;   // opened or created in storage mode
    MV_MOVIE movie;
    std::vector<QT_SOUND_TRACK> sound;
    MV_MEDIA selMedia;
    MV_TRACK selTrack;
    MV_MEDIA selHandler;
    MV_MEDIA tcHandler;
    uint32_t flags;
    uint8_t appendPending;
    QT_MOVIE_BLOCK applied, wanted;
    uint32_t returnTime, playUntil;
    uint8_t force, recue;
    uint32_t oneFrameDeadline;
    MV_RECT box;
    int32_t preferredRate;
    // Output (ui/media/qtout.h): the window shown in and its creation number, the
    // element (null: the window's content), the level meter window.
    CPWIND *window;
    uint32_t windowSerial;
    uint16_t elementIndex;
    CPELEMENT *element;
    CPWIND *meterWindow;
    // Asynchronous opening and disposal (qtmoviea.h).
    uint8_t opening;          // from creation until the open's completion has run
    uint8_t disposeStarted;
    uint8_t synchronous;      // the movie is the main thread's for good
    QT_MOVIEA_HOOK hook;
    uintptr_t hookRef;
    MV_MOVIE beingOpened;     // the worker's movie until the completion takes it
    uint32_t appendCookie;    // stands for the object while new pieces are appended
    uint8_t appendSave;  // saves append (storage) or go through a temporary file (qtsave.h)
    uint64_t storageEnd; // storage: the file's size before the first appending save
    // Opened from a file: its time scale and duration as the file holds
    // them, before the movie took the time scale of ours (0 otherwise).
    int32_t fileTimeScale;
    int64_t fileDuration;
};

QT_MOVIE *QT_MOVIE_NEW(const CP_FSSPEC *spec, uint32_t flags);
// A record without a movie, its requests empty; freed with delete.
QT_MOVIE *_QT_MOVIE_ALLOC(const CP_FSSPEC *spec, uint32_t flags);
// The time scale of new movies: the current SMPTE format's rate numerator
// (30000 for the 29.97 formats, whose frames last 1001).
int32_t _QT_MOVIE_TIME_SCALE(void);
QT_MOVIE *QT_MOVIE_OPEN(const CP_FSSPEC *spec, uint32_t flags);
int32_t _QT_MOVIE_OPEN_FILE(QT_MOVIE *o, const CP_FSSPEC *spec, uint32_t flags);
int32_t QT_MOVIE_RELOAD(QT_MOVIE *o, const uint8_t *newName);
// The movie object's windows, filled by the window storey
// (KELD_UI_MEDIA_REGISTER): the "please hold" box while a movie reloads,
// shown (a handle for its hide; null when it cannot be shown) and hidden;
// the output (ui/media/qtout.h): the movie shown in an element of a window
// or detached (null window), the hidden movie window (made when missing),
// the output's check that its window still exists, whether a window still
// exists; the level meter window opened into o->meterWindow and killed.
// A null entry: no window, the movie is shown nowhere.
struct QT_MOVIE_HANDLERS {
    void *(*messageShow)(const uint8_t *text);
    void (*messageHide)(void *shown);
    int32_t (*setOutput)(QT_MOVIE *o, CPWIND *window, uint16_t elementIndex);
    CPWIND *(*movieWindow)(void);
    void (*outputCheck)(QT_MOVIE *o);
    int32_t (*windowExists)(CPWIND *w);
    CPWIND *(*meterOpen)(QT_MOVIE *o);
    void (*meterKill)(CPWIND *w);
};
extern QT_MOVIE_HANDLERS gQT_MOVIE_HANDLERS;
int32_t QT_MOVIE_SET_NEW_FILE(QT_MOVIE *o, const CP_FSSPEC *spec);
int32_t QT_MOVIE_DO(QT_MOVIE *o, uint32_t action, void *data);
int32_t QT_MOVIE_SET_PROPERTY(QT_MOVIE *o, uint32_t code, void *data);
int32_t QT_MOVIE_GET_PROPERTY(QT_MOVIE *o, uint32_t code, void *data);
int32_t QT_MOVIE_SET_TRACK_PROPERTY(QT_MOVIE *o, uint32_t code, uint32_t trackCode, double value);
int32_t QT_MOVIE_GET_TRACK_PROPERTY(QT_MOVIE *o, uint32_t code, uint32_t trackCode, void *out);
// The same on any movie: the index of the track with that code (0 when
// none); the code of a track given by pointer or id (0 when none); the
// proxy of a track ('qztp' user data holding its code; null when none),
// enabled in its place (useProxy) or disabled when select is set.
int32_t QT_MOVIE_CODE_2_INDEX(MV_MOVIE m, uint32_t trackCode, MV_TRACK *track, uint32_t *trackId);
uint32_t QT_MOVIE_TRACK_2_CODE(MV_MOVIE m, MV_TRACK track, uint32_t trackId);
MV_TRACK QT_MOVIE_PROXY_OF(MV_MOVIE m, MV_TRACK track, uint32_t trackCode, int32_t select, int32_t useProxy);
int32_t _QT_MOVIE_TRACKID_2_INDEX(QT_MOVIE *o, uint32_t trackCode, MV_TRACK *track, uint32_t *trackId);
uint32_t _QT_MOVIE_TRACK_2_TRACKID(QT_MOVIE *o, MV_TRACK track, uint32_t trackId);
int32_t QT_MOVIE_TRACK_REMOVE(QT_MOVIE *o, uint32_t trackCode, int32_t all);
MV_TRACK _QT_MOVIE_FIND_PROXY_TRACK(QT_MOVIE *o, MV_TRACK track, uint32_t trackCode, int32_t select, int32_t useProxy);
uint32_t QT_MOVIE_FIND_PROXY_TRACK(QT_MOVIE *o, uint32_t trackCode);
int32_t _QT_MOVIE_SELECT_TRACKS(QT_MOVIE *o, int32_t useProxy);
int64_t _QT_MOVIE_TC2MOVIETIME(MV_MOVIE m, uint32_t frames, const uint32_t *packed);
int32_t _QT_MOVIE_GET_INFO(QT_MOVIE *o);
int32_t QT_MOVIE_IDLE(QT_MOVIE *o);
int32_t QT_MOVIE_APPEND_NEW_PIECES(QT_MOVIE *o);
int32_t _QT_MOVIE_LEVEL_METERING_ON(QT_MOVIE *o);
int32_t _QT_MOVIE_CLOSE(QT_MOVIE *o);
int32_t QT_MOVIE_DISPOSE(QT_MOVIE **o);
// Through gQT_MOVIE_HANDLERS: the movie shown in the window's element (0:
// its content) or detached (null window); the level meter window killed.
void _QT_MOVIE_OUTPUT(QT_MOVIE *o, CPWIND *window, uint16_t elementIndex);
void _QT_MOVIE_METER_KILL(QT_MOVIE *o);
