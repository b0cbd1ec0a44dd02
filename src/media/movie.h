/*
 * movie.h -- MV_: the movie layer's model: movies, tracks, media, edits and
 * samples, and who may use a movie.
 *
 * A movie has a time scale and holds tracks; a track plays a list of edits,
 * each a stretch of movie time showing a stretch of its media (or nothing)
 * at a rate; a media holds the sample table (offset, size, duration and
 * sample description of every sample), its sample descriptions and the
 * data references the samples live in. mvfile.h reads and writes all of
 * it as a movie file; mvdref.h makes and resolves data references;
 * mvdesc.h builds the sample descriptions; mvplay.h plays a movie,
 * mvaudio.h mixes its sound, mvcodec.h and mvexport.h write what other
 * programs read, mvcomp.h lists what this build offers.
 *
 * Times: a movie time is in the movie's time scale, a media time in the
 * media's. 29.97 media use time scale 30000 and sample duration 1001.
 *
 * Invariants:
 *  (1) a track's duration is the sum of its edits' durations; a movie's is
 *      the longest track's.
 *  (2) an edit's media time is -1 (an empty stretch) or lies in
 *      [0, media duration); its rate is 16.16 and positive.
 *  (3) track ids are unique in a movie and never 0.
 *  (4) a sample's description index lies in [1, description count].
 *
 * Threading: a movie belongs to the thread that made or last attached it;
 * a call from another thread fails with MV_ERR_NOT_THREAD_SAFE. Detach it
 * before another thread attaches it.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/mverr.h"
#include "media/qtatom.h"

// Media handler types.
constexpr uint32_t MV_VIDEO_TYPE    = MV_FOUR("vide");
constexpr uint32_t MV_SOUND_TYPE    = MV_FOUR("soun");
constexpr uint32_t MV_MUSIC_TYPE    = MV_FOUR("musi");
constexpr uint32_t MV_MPEG_TYPE     = MV_FOUR("MPEG");
constexpr uint32_t MV_M2V_TYPE      = MV_FOUR("m2v ");
constexpr uint32_t MV_TIMECODE_TYPE = MV_FOUR("tmcd");
constexpr uint32_t MV_TEXT_TYPE     = MV_FOUR("text");
constexpr uint32_t MV_TWEEN_TYPE    = MV_FOUR("twen");

// Data reference types.
constexpr uint32_t MV_ALIAS_REF = MV_FOUR("alis");
constexpr uint32_t MV_URL_REF   = MV_FOUR("url ");
constexpr uint32_t MV_PTR_REF   = MV_FOUR("ptr ");   // memory: the movie's own bytes
// Track reference types.
constexpr uint32_t MV_SOURCE_REF   = MV_FOUR("ssrc");
constexpr uint32_t MV_TIMECODE_REF = MV_FOUR("tmcd");

constexpr int32_t MV_FIXED_ONE = 0x10000;   // 1.0 as 16.16
constexpr uint32_t MV_HINT_HIGH_QUALITY = 0x100;   // a track's play hint

// Caps on what a file may make us hold.
constexpr uint32_t MV_MAX_TRACKS       = 1024;
constexpr uint32_t MV_MAX_SAMPLES      = 1u << 24;
constexpr uint32_t MV_MAX_EDITS        = 1u << 20;
constexpr uint32_t MV_MAX_DESCRIPTIONS = 1024;
constexpr uint32_t MV_MAX_DATA_REFS    = 1024;

// A data reference: where samples live. flags bit 0: the movie's own file.
struct MV_DATA_REF {
    uint32_t type = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> data;   // the reference's bytes (an alias record, a URL)
    std::string path;            // the file it resolved to; empty when not (yet)
};
constexpr uint32_t MV_DATA_REF_SELF = 1;

struct MV_SAMPLE {
    uint64_t offset;       // in the file of its data reference
    uint32_t size;
    uint32_t duration;     // media units
    uint16_t desc;         // 1-based sample description
    uint8_t sync;          // a key frame
    uint8_t pending;       // bytes held in MV_MEDIA_REC::pending at offset
    int32_t shownAfter = 0;   // media units from its decode time to the time it is shown
};

// How a time-code media shows its time code over the picture.
struct MV_TC_DISPLAY {
    int16_t font = 0;            // font number of the font engine
    uint16_t face = 0;
    int16_t size = 0;
    uint16_t fore[3] = {}, back[3] = {};   // RGB
    uint32_t flags = 0;          // MV_TC_SHOW_TIMECODE
};
constexpr uint32_t MV_TC_SHOW_TIMECODE = 1;

struct MV_TRACK_REC;
struct MV_MEDIA_REC {
    MV_TRACK_REC *track = nullptr;
    uint32_t handler = 0;          // MV_*_TYPE
    int32_t timeScale = 600;
    uint16_t language = 0;
    std::vector<MV_DATA_REF> dataRefs;
    std::vector<std::vector<uint8_t>> descs;   // whole sample descriptions, size field first
    std::vector<MV_SAMPLE> samples;
    std::vector<uint8_t> pending;  // sample bytes added by copy, not yet in a file
    std::vector<uint8_t> inputMap; // the input map as a flat atom container; empty when none
    int16_t graphicsMode = 0x40;   // video: dither copy
    int16_t balance = 0;           // sound: 8.8, -1.0 left .. 1.0 right
    MV_TC_DISPLAY tcDisplay;       // time code
    bool editing = false;
    int fd = -1;                   // the sample file last read, kept open
    std::string fdPath;
    size_t seekIndex = 0;          // the sample last found by time, and its start
    int64_t seekStart = 0;
    uint64_t duration() const;
    MV_MEDIA_REC() = default;
    MV_MEDIA_REC(const MV_MEDIA_REC &) = delete;
    MV_MEDIA_REC &operator=(const MV_MEDIA_REC &) = delete;
    ~MV_MEDIA_REC();
};
typedef MV_MEDIA_REC *MV_MEDIA;

struct MV_EDIT {
    int64_t duration;    // movie units
    int64_t mediaTime;   // media units; -1: empty
    int32_t rate;        // 16.16
};

struct MV_USER_DATA_ITEM {
    uint32_t type;
    std::vector<uint8_t> data;
};

struct MV_MOVIE_REC;
struct MV_TRACK_REC {
    MV_MOVIE_REC *movie = nullptr;
    uint32_t id = 0;
    bool enabled = true;
    int16_t layer = 0, alternateGroup = 0;
    int16_t volume = 0;                  // 8.8
    uint32_t playHints = 0;              // default play hints (MV_HINT_*)
    int32_t width = 0, height = 0;       // 16.16
    int32_t matrix[9] = {MV_FIXED_ONE, 0, 0, 0, MV_FIXED_ONE, 0, 0, 0, 0x40000000};
    std::vector<MV_EDIT> edits;
    std::unique_ptr<MV_MEDIA_REC> media;
    std::vector<MV_USER_DATA_ITEM> userData;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> refs;   // type -> track ids
    std::string soundDevice;             // sound: the output device of its own; empty: the movie's mix
    int64_t duration() const;
};
typedef MV_TRACK_REC *MV_TRACK;

struct MV_RECT { int16_t top, left, bottom, right; };
struct MV_PLAY_REC;   // playback state, mvplay.h

struct MV_MOVIE_REC {
    int32_t timeScale = 600;
    int32_t preferredRate = MV_FIXED_ONE;
    int16_t preferredVolume = 0x100;
    int32_t matrix[9] = {MV_FIXED_ONE, 0, 0, 0, MV_FIXED_ONE, 0, 0, 0, 0x40000000};
    int64_t selectionTime = 0, selectionDuration = 0;
    int64_t activeSegmentTime = -1, activeSegmentDuration = 0;   // -1: the whole movie
    int64_t currentTime = 0;
    int32_t rate = 0;
    MV_RECT box{};
    std::vector<std::unique_ptr<MV_TRACK_REC>> tracks;
    std::vector<MV_USER_DATA_ITEM> userData;
    uint32_t nextTrackId = 1;
    std::thread::id owner;
    bool attached = true;
    std::string file;      // the movie's own file, when it has one
    MV_PLAY_REC *play = nullptr;   // time base and video output, made on first use
    int64_t duration() const;
};
typedef MV_MOVIE_REC *MV_MOVIE;

/* ---------------------------------------------------------------- the layer */

// Starts the layer for the calling thread: 0, or MV_ERR_NOT_INSTALLED when
// the libraries are absent (gQT_LEVEL_PROBE answers 0). Every call that
// makes or opens a movie refuses while the layer is not entered.
int32_t MV_ENTER_MOVIES(void);
void MV_EXIT_MOVIES(void);
int32_t MV_MOVIES_ENTERED(void);
// A worker thread works with movies between these two (the layer stays
// entered for the process); it may use only the readers marked thread safe
// (mvfile.h MV_SET_READER_THREAD_SAFE).
int32_t MV_ENTER_MOVIES_ON_THREAD(void);
void MV_EXIT_MOVIES_ON_THREAD(void);
int32_t MV_MOVIES_ON_THREAD(void);

/* ---------------------------------------------------------------- movies */

int32_t MV_NEW_MOVIE(MV_MOVIE *out);
void MV_DISPOSE_MOVIE(MV_MOVIE m);
// 0, or MV_ERR_NOT_THREAD_SAFE (queued) when m belongs to another thread.
int32_t MV_CHECK_THREAD(MV_MOVIE m);
int32_t MV_DETACH_MOVIE_FROM_CURRENT_THREAD(MV_MOVIE m);
int32_t MV_ATTACH_MOVIE_TO_CURRENT_THREAD(MV_MOVIE m);
// Detaches a movie from whichever thread holds it: for an owner whose own
// rule keeps that thread off the movie until it is attached again.
void MV_RELEASE_MOVIE_FROM_ITS_THREAD(MV_MOVIE m);
// 1 attached to the calling thread, 0 detached, -1 another thread's.
int32_t MV_GET_MOVIE_THREAD_ATTACH_STATE(MV_MOVIE m);

int64_t MV_GET_MOVIE_DURATION(MV_MOVIE m);
// Changes the time scale; every edit's duration is converted (rounded).
int32_t MV_SET_MOVIE_TIME_SCALE(MV_MOVIE m, int32_t scale);
int32_t MV_SET_MOVIE_BOX(MV_MOVIE m, const MV_RECT *box);
int32_t MV_SET_MOVIE_VOLUME(MV_MOVIE m, int16_t volume);
int32_t MV_SET_MOVIE_SELECTION(MV_MOVIE m, int64_t time, int64_t duration);
int32_t MV_SET_MOVIE_ACTIVE_SEGMENT(MV_MOVIE m, int64_t time, int64_t duration);
// User data of the movie (track null) or a track: items of one type in order.
int32_t MV_ADD_USER_DATA(MV_MOVIE m, MV_TRACK t, uint32_t type, const void *data, uint32_t size);
// The index-th (1-based) item of that type; MV_ERR_ATOM_NOT_FOUND when none.
int32_t MV_GET_USER_DATA_ITEM(MV_MOVIE m, MV_TRACK t, uint32_t type, int32_t index, std::vector<uint8_t> *out);

// v scaled from one time scale to another, rounded to nearest.
int64_t MV_CONVERT_TIME_SCALE(int64_t v, int32_t from, int32_t to);

/* ---------------------------------------------------------------- tracks */

// A new track (16.16 size, 8.8 volume) with the next free id.
int32_t MV_NEW_MOVIE_TRACK(MV_MOVIE m, int32_t width, int32_t height, int16_t volume, MV_TRACK *out);
int32_t MV_DISPOSE_MOVIE_TRACK(MV_TRACK t);
int32_t MV_GET_MOVIE_TRACK_COUNT(MV_MOVIE m);
MV_TRACK MV_GET_MOVIE_INDTRACK(MV_MOVIE m, int32_t index);   // 1-based
MV_TRACK MV_GET_MOVIE_TRACK(MV_MOVIE m, uint32_t id);
// The index-th (1-based) track whose media has that handler; null when none.
MV_TRACK MV_GET_MOVIE_INDTRACK_TYPE(MV_MOVIE m, int32_t index, uint32_t handler);
int64_t MV_GET_TRACK_DURATION(MV_TRACK t);
int32_t MV_SET_TRACK_ENABLED(MV_TRACK t, bool on);
int32_t MV_SET_TRACK_VOLUME(MV_TRACK t, int16_t volume);
int32_t MV_SET_TRACK_DIMENSIONS(MV_TRACK t, int32_t width, int32_t height);
// Adds a reference of that type to another track of the movie.
int32_t MV_ADD_TRACK_REFERENCE(MV_TRACK t, MV_TRACK to, uint32_t type);
MV_TRACK MV_GET_TRACK_REFERENCE(MV_TRACK t, uint32_t type, int32_t index);

/* ---------------------------------------------------------------- media */

// The track's new media; dataRef null: the movie's own file (self), held in
// memory until the movie is written.
int32_t MV_NEW_TRACK_MEDIA(MV_TRACK t, uint32_t handler, int32_t timeScale, const MV_DATA_REF *dataRef,
                           MV_MEDIA *out);
MV_MEDIA MV_GET_TRACK_MEDIA(MV_TRACK t);
int32_t MV_BEGIN_MEDIA_EDITS(MV_MEDIA md);
int32_t MV_END_MEDIA_EDITS(MV_MEDIA md);
// A data reference added to the media; its 1-based index into *index.
int32_t MV_ADD_MEDIA_DATA_REF(MV_MEDIA md, const MV_DATA_REF *ref, int16_t *index);
// Sample descriptions: the same bytes twice give one index.
int32_t MV_ADD_MEDIA_SAMPLE_DESCRIPTION(MV_MEDIA md, const std::vector<uint8_t> &desc, uint16_t *index);
int32_t MV_GET_MEDIA_SAMPLE_DESCRIPTION_COUNT(MV_MEDIA md);
int32_t MV_GET_MEDIA_SAMPLE_DESCRIPTION(MV_MEDIA md, int32_t index, std::vector<uint8_t> *out);
// count samples of size bytes each, by copy (data holds count x size
// bytes); the description's data reference must be the movie's own file.
// The media time of the first into *time when time is given.
int32_t MV_ADD_MEDIA_SAMPLE(MV_MEDIA md, const void *data, uint32_t size, uint32_t duration,
                            const std::vector<uint8_t> &desc, uint32_t count, bool sync, int64_t *time);
// count samples by reference: consecutive, size bytes each from offset of
// the description's data reference.
int32_t MV_ADD_MEDIA_SAMPLE_REFERENCES64(MV_MEDIA md, uint64_t offset, uint32_t size, uint32_t duration,
                                         const std::vector<uint8_t> &desc, uint32_t count, bool sync,
                                         int64_t *time);
int64_t MV_GET_MEDIA_DURATION(MV_MEDIA md);
// Closes the sample file a media keeps open (after a file it read was
// replaced: the next read opens the new one).
void MV_MEDIA_CLOSE_FILES(MV_MEDIA md);
// The sample at a media time: its index (0-based) into *index; the bytes
// read from its file or the held copy into *bytes when bytes is given.
int32_t MV_GET_MEDIA_SAMPLE2(MV_MEDIA md, int64_t time, std::vector<uint8_t> *bytes, uint32_t *index,
                             int64_t *sampleTime, uint32_t *duration);
// The samples from the one at a media time on, of its description, while
// they keep within maxBytes and maxDuration (the first always comes): their
// bytes into *bytes, the first one's time and their whole duration.
int32_t MV_GET_MEDIA_SAMPLES(MV_MEDIA md, int64_t time, uint32_t maxBytes, uint32_t maxDuration,
                             std::vector<uint8_t> *bytes, int64_t *sampleTime, uint32_t *duration);

/* ---------------------------------------------------------------- edits */

// Shows [mediaTime, mediaTime + mediaDuration) of the track's media at
// trackStart (movie time; past the end: an empty stretch first), at rate.
int32_t MV_INSERT_MEDIA_INTO_TRACK(MV_TRACK t, int64_t trackStart, int64_t mediaTime, int64_t mediaDuration,
                                   int32_t rate);
// Copies the edits of [srcIn, srcIn + duration) of src into dst at dstIn;
// both tracks show the same media (dst may be src).
int32_t MV_INSERT_TRACK_SEGMENT(MV_TRACK src, MV_TRACK dst, int64_t srcIn, int64_t duration, int64_t dstIn);
int32_t MV_DELETE_TRACK_SEGMENT(MV_TRACK t, int64_t start, int64_t duration);
// Stretches [start, start + oldDuration) to newDuration; the rates follow.
int32_t MV_SCALE_TRACK_SEGMENT(MV_TRACK t, int64_t start, int64_t oldDuration, int64_t newDuration);
// The media time shown at a track time, -1 in an empty stretch or past the
// end; the edit's rate into *rate when given.
int64_t MV_TRACK_TIME_TO_MEDIA_TIME(MV_TRACK t, int64_t time, int32_t *rate);

// Releases a movie's playback state (mvplay.cpp); with the movie.
void MV_PLAY_DISPOSE(MV_PLAY_REC *p);
// A track left the movie: its own sound output closes and the mix is read
// again without it.
void MV_PLAY_TRACK_GONE(MV_MOVIE m, MV_TRACK t);
