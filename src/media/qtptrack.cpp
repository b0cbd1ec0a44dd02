/*
 * qtptrack.cpp -- the playback object's tracks (qtptrack.h).
 */
#include "media/qtptrack.h"

#include <algorithm>
#include <cstring>

#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "draw/raster.h"
#include "media/mvaudio.h"
#include "media/mvdesc.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"

namespace {

// Finds a playback object's tracks by code or by kind, keeps a table describing them, reads and
// sets per-track properties, and lays out the time-code display. A track code holds the kind in
// its upper 16 bits and the ordinal within that kind in the lower 16. Track lookups walk the live
// movie, while the info property, the meter count and the balance go through the table.
// _CP_QT_TRACK_UPDATE_TRACK_INFOS therefore has to run after the movie's tracks change and before
// those are used.
uint32_t handlerOf(MV_TRACK t) { return t && t->media ? t->media->handler : 0; }

// The kinds the first-by-type lookup knows (video also counts MPEG media).
bool ofKind(uint32_t handler, uint32_t kind)
{
    switch (kind) {
    case QT_TRACK_VIDEO >> 16: return handler == MV_VIDEO_TYPE || handler == MV_M2V_TYPE || handler == MV_MPEG_TYPE;
    case QT_TRACK_SOUND >> 16: return handler == MV_SOUND_TYPE || handler == MV_MUSIC_TYPE;
    case QT_TRACK_TEXT >> 16: return handler == MV_TEXT_TYPE;
    case QT_TRACK_TIMECODE >> 16: return handler == MV_TIMECODE_TYPE;
    // Other kinds, effect tracks among them, match nothing, so a first-by-type search for them
    // ends as not found.
    default: return false;
    }
}

// Null outputs are skipped. The lookups call this first with a null track, so a failed search
// leaves null and 0 behind, not the caller's old values.
void fill(MV_TRACK t, MV_TRACK *track, MV_MEDIA *media, uint32_t *trackId)
{
    if (track) *track = t;
    if (media) *media = t ? t->media.get() : nullptr;
    if (trackId) *trackId = t ? t->id : 0;
}

// Compares the whole code, so ordinal 0 is not read as the first of its kind, as
// CP_QT_TRACK_FIND_BY_ID does. The kind test passes over zeroed slots, which code 0 would
// otherwise match.
const CP_QT_TRACK_INFO *entryOf(const CP_QT *o, uint32_t code)
{
    for (uint16_t i = 0; o->trackInfo && i < o->trackInfoCount; i++)
        if (o->trackInfo[i].code == code && o->trackInfo[i].kind) return &o->trackInfo[i];
    return nullptr;
}

// The labels of a sound track's first description, at most 64.
int32_t readLabels(MV_TRACK t, CP_QT_CHANNEL_LABELS *out)
{
    MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
    MV_SOUND_DESC d;
    // Every failure leaves before the output is touched, so a caller's zeroed label block stays
    // zeroed.
    if (!md || md->descs.empty() || !MV_SOUND_DESC_READ(md->descs[0], &d) || d.labels.empty()) return 0;
    memset(out, 0, sizeof *out);
    out->count = uint16_t(std::min<size_t>(d.labels.size(), CP_QT_MAX_LABELS));
    std::copy_n(d.labels.begin(), out->count, out->labels);
    return 1;
}

// Overwrites labels in the first sound description without changing how many there are. With 6
// labels present and 2 handed in, the first two are replaced and the other four stay.
int32_t writeLabels(MV_TRACK t, const CP_QT_CHANNEL_LABELS *in)
{
    MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
    MV_SOUND_DESC d;
    if (!md || md->descs.empty() || !MV_SOUND_DESC_READ(md->descs[0], &d) || d.labels.empty()) return 0;
    const size_t n = std::min<size_t>({d.labels.size(), in->count, CP_QT_MAX_LABELS});
    std::copy_n(in->labels, n, d.labels.begin());
    // d is a decoded copy, so the edit takes effect only once it is encoded back into the media.
    md->descs[0] = MV_SOUND_DESC_MAKE(d);
    return 1;
}

const char *prefixOf(uint32_t kind)
{
    switch (kind) {
    case QT_TRACK_VIDEO >> 16: return "Video Track ";
    case QT_TRACK_SOUND >> 16: return "Sound Track ";
    case QT_TRACK_EFFECT >> 16: return "Effect Track ";
    default: return "Unknown Track ";
    }
}

}  // namespace

int32_t _CP_QT_MOVIE_TRACKID_2_INDEX(MV_MOVIE m, uint32_t code, MV_TRACK *track, uint32_t *trackId)
{
    return QT_MOVIE_CODE_2_INDEX(m, code, track, trackId);
}

uint32_t _CP_QT_MOVIE_TRACK_2_TRACKID(MV_MOVIE m, MV_TRACK track, uint32_t trackId)
{
    return QT_MOVIE_TRACK_2_CODE(m, track, trackId);
}

// Answers the track's index in the movie, or 0 when there is no such track.
int32_t CP_QT_TRACK_FIND_BY_ID(CP_QT *o, uint32_t code, MV_TRACK *track, MV_MEDIA *media, uint32_t *trackId)
{
    fill(nullptr, track, media, trackId);
    if (!o || !o->movie) return 0;
    if (!(code & 0xFFFF)) code |= 1;   // ordinal 0: the first of the kind
    MV_TRACK t = nullptr;
    const int32_t i = QT_MOVIE_CODE_2_INDEX(o->movie, code, &t, nullptr);
    if (i) fill(t, track, media, trackId);
    return i;
}

// Answers an index even when nothing matches: one past the last track, so 4 in a movie of three,
// and 1 without a movie. Callers tell a miss by the null track, not by the result.
int32_t CP_QT_TRACK_FIND_FIRST_BY_TYPE(CP_QT *o, uint32_t kind, int32_t enabledOnly, MV_TRACK *track,
                                       MV_MEDIA *media, uint32_t *trackId)
{
    fill(nullptr, track, media, trackId);
    if (!o || !o->movie) return 1;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
    for (int32_t i = 1; i <= n; i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
        if (!ofKind(handlerOf(t), kind) || (enabledOnly && !t->enabled)) continue;
        fill(t, track, media, trackId);
        return i;
    }
    return n + 1;
}

/* ---------------------------------------------------------------- the information table */

int32_t _CP_QT_TRACK_GET_INFO(CP_QT *o, uint32_t code, CP_QT_TRACK_INFO *e, MV_TRACK track, MV_MEDIA media)
{
    memset(e, 0, sizeof *e);
    e->kind = uint16_t(code >> 16);
    e->code = code;
    // A borrowed pointer: the entry owns nothing, and the pointer is good only while the track
    // keeps this media.
    e->handler = media;
    if (!media) return 0;
    // The state flags are only raised here, never lowered, so one matching track is enough to mark
    // the whole object.
    if (media->handler == MV_VIDEO_TYPE && (media->graphicsMode == 0x100 || media->graphicsMode == 0x104))
        _CP_QT_STATE_SET(o, CP_QT_STATE_ALPHA, true);
    const int32_t n = MV_GET_MEDIA_SAMPLE_DESCRIPTION_COUNT(media);
    // Only sound tracks enter this loop. The two maxima are taken separately: descriptions of 2
    // channels at 24 bits and 6 channels at 16 bits give 6 and 24, a pair that neither has.
    // Unreadable descriptions are passed over.
    for (int32_t i = 1; e->kind == (QT_TRACK_SOUND >> 16) && i <= n; i++) {
        std::vector<uint8_t> desc;
        MV_SOUND_DESC d;
        if (MV_GET_MEDIA_SAMPLE_DESCRIPTION(media, i, &desc) != 0 || !MV_SOUND_DESC_READ(desc, &d)) continue;
        e->channels = std::max(e->channels, d.channels);
        e->bits = std::max(e->bits, d.sampleSize);
    }
    if (e->kind == (QT_TRACK_TIMECODE >> 16)) _CP_QT_STATE_SET(o, CP_QT_STATE_TIMECODE, true);
    if (e->kind == (QT_TRACK_SOUND >> 16) && readLabels(track, &e->labels)) e->flags |= CP_QT_TI_LABELS;
    if (n <= 0) e->flags |= CP_QT_TI_NO_DESC;
    else if (n > 1) e->flags |= CP_QT_TI_MANY_DESCS;
    return 1;
}

int32_t _CP_QT_TRACK_UPDATE_TRACK_INFOS(CP_QT *o)
{
    if (!o || !o->movie) return 0;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
    // The table is reallocated only when the track count differs; otherwise the entries are
    // refilled in place.
    if (n != o->trackInfoCount) {
        delete[] o->trackInfo;
        o->trackInfo = nullptr;
        // Pointer and count are reset together before allocating, so a failed allocation leaves an
        // empty table that lookups can still walk.
        o->trackInfoCount = 0;
        if (n > 0) {
            // The trailing parentheses zero the entries, which gives slots skipped below the kind
            // 0 that entryOf ignores.
            o->trackInfo = new (std::nothrow) CP_QT_TRACK_INFO[size_t(n)]();
            if (!o->trackInfo) {
                CP_CORE_ERRORC("[CPQT] No memory for the track table", MV_ERR_MEM_FULL, "_CP_QT_TRACK_UPDATE_TRACK_INFOS");
                return 0;
            }
            o->trackInfoCount = uint16_t(n);
        }
    }
    for (int32_t i = 1; i <= n; i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
        if (!t || !t->media || t->layer == CP_QT_BACKGROUND_LAYER) continue;
        // Slot i - 1 belongs to movie track i. Skipped tracks keep their slot, so the table can
        // have gaps.
        _CP_QT_TRACK_GET_INFO(o, QT_MOVIE_TRACK_2_CODE(o->movie, t, 0), &o->trackInfo[i - 1], t, t->media.get());
    }
    return 1;
}

/* ---------------------------------------------------------------- properties */

int32_t CP_QT_TRACK_GET_PROPERTY(CP_QT *o, uint32_t code, uint32_t property, void *out)
{
    if (!o || !out) return 0;
    switch (property) {
    case CP_QT_TP_INFO: {
        const CP_QT_TRACK_INFO *e = entryOf(o, code);
        if (!e) return 0;
        memcpy(out, e, sizeof *e);
        return 1;
    }
    case CP_QT_TP_LABELS: {
        MV_TRACK t = nullptr;
        if ((code >> 16) != (QT_TRACK_SOUND >> 16) || !CP_QT_TRACK_FIND_BY_ID(o, code, &t, nullptr, nullptr)) return 0;
        return readLabels(t, static_cast<CP_QT_CHANNEL_LABELS *>(out));
    }
    // Built from the code alone, without checking that the track exists: sound ordinal 2 gives
    // "Sound Track 2". The result is a Pascal string, and the buffer needs room for the length
    // byte, the prefix and up to five digits.
    case CP_QT_TP_NAME: {
        auto *name = static_cast<uint8_t *>(out);
        STR_C2P(prefixOf(code >> 16), name);
        STR_ADD_NUM(name, int32_t(code & 0xFFFF));
        return 1;
    }
    case CP_QT_TP_LEVELS: {
        MV_TRACK t = nullptr;
        if (!CP_QT_TRACK_FIND_BY_ID(o, code, &t, nullptr, nullptr)) return 0;
        const CP_QT_TRACK_INFO *e = entryOf(o, code);
        auto *lv = static_cast<CP_QT_LEVELS *>(out);
        memset(lv, 0, sizeof *lv);
        lv->kind = CP_QT_LEVELS_KIND;
        // The track's own sound as it plays now, at its volume and
        // balance: its left and right peaks on alternate meters, a mono
        // track's one peak on each.
        float left = 0, right = 0;
        uint16_t channels = 0;
        MV_GET_TRACK_AUDIO_LEVELS(t, &left, &right, &channels);
        // The meter count comes from the table, not from the playing sound; without an entry there
        // are no meters, yet the call still succeeds.
        lv->count = uint16_t(std::min<uint32_t>(e ? e->channels : 0, CP_QT_MAX_METERS));
        for (uint16_t i = 0; i < lv->count; i++) {
            lv->ids[i] = uint16_t(i + 1);
            lv->levels[i] = channels == 1 ? std::max(left, right) : i % 2 ? right : left;
        }
        return 1;
    }
    default: return 0;
    }
}

int32_t CP_QT_TRACK_SET_PROPERTY(CP_QT *o, uint32_t code, uint32_t property, const void *data, uint64_t value)
{
    if (!o) return 0;
    MV_TRACK t = nullptr;
    if (!CP_QT_TRACK_FIND_BY_ID(o, code, &t, nullptr, nullptr)) return 0;
    switch (property) {
    case CP_QT_TP_LABELS:
        if ((code >> 16) != (QT_TRACK_SOUND >> 16) || !data) return 0;
        writeLabels(t, static_cast<const CP_QT_CHANNEL_LABELS *>(data));
        return 1;
    case CP_QT_TP_TC_SHOW: {
        MV_TRACK video = nullptr;
        // The result is ignored on purpose: if no video track is enabled, video stays null and the
        // display is placed by the default picture size.
        CP_QT_TRACK_FIND_FIRST_BY_TYPE(o, QT_TRACK_VIDEO >> 16, 1, &video, nullptr, nullptr);
        return CP_QT_TC_SET_VISIBLE(t, video, int32_t(value & 0xFF), 0) ? 1 : 0;
    }
    case CP_QT_TP_VOLUME: {
        if (!data) return 0;
        float percent = 0;
        memcpy(&percent, data, sizeof percent);
        // Percent becomes a volume where 256 is full: 50 gives 128, 100 gives 256.
        MV_SET_TRACK_VOLUME(t, int16_t(int32_t(percent / 100 * 256)));
        return 1;
    }
    case CP_QT_TP_BALANCE: {
        const CP_QT_TRACK_INFO *e = entryOf(o, code);
        if (!data || !e || !e->handler) return 0;
        float balance = 0;
        memcpy(&balance, data, sizeof balance);
        // The scale runs from 0 to 200 with 100 as the centre: 0 gives -256, 150 gives 128, 200
        // gives 256. It is written straight to the media the table entry points at.
        e->handler->balance = int16_t(int32_t((balance - 100) / 100 * 256));
        return 1;
    }
    default: return 0;
    }
}

/* ---------------------------------------------------------------- the time-code display */

int32_t CP_QT_TC_SET_VISIBLE(MV_TRACK tc, MV_TRACK video, int32_t visible, int16_t fontSize)
{
    MV_MEDIA md = MV_GET_TRACK_MEDIA(tc);
    if (!tc || !md) return 0;
    MV_TC_DISPLAY &d = md->tcDisplay;
    // The first byte is the Pascal length, 16. The literal is split because the hex escape would
    // otherwise swallow the "De" that follows.
    static const uint8_t kFont[] = "\x10" "DejaVu Sans Mono";
    const CPFONT *font = CP_FONTS_FIND_BY_NAME(kFont);
    d.font = font ? font->number : 0;
    d.face = 1;   // bold
    d.size = fontSize ? fontSize : CP_QT_TC_FONT_SIZE;
    std::fill(std::begin(d.fore), std::end(d.fore), CP_QT_TC_TEXT_GREY);
    std::fill(std::begin(d.back), std::end(d.back), CP_QT_TC_BACK_GREY);
    // Measured in that font: a port without pixels carries the text specs.
    RAS_PORT port{};
    port.textFont = d.font;
    port.textFace = d.face;
    port.textSize = uint16_t(d.size);
    int16_t ascent = 0, descent = 0, widMax = 0, leading = 0;
    CP_FONTS_INFO(&port, &ascent, &descent, &widMax, &leading);
    static const uint8_t kSample[] = "00:00:00:00";
    const int32_t lineHeight = ascent + descent;
    const int32_t width = CP_FONTS_TEXT_WIDTH(&port, kSample, 11) + 25;
    int32_t vw = CP_QT_TC_NO_VIDEO_WIDTH, vh = CP_QT_TC_NO_VIDEO_HEIGHT;
    if (video) {
        vw = video->width >> 16;
        vh = video->height >> 16;
    }
    MV_SET_TRACK_DIMENSIONS(tc, width << 16, lineHeight << 16);
    // Centres the box on the bottom edge of the picture, in 16.16 fixed point. For 1920 by 1080
    // video and a box of 225 by 20, x is 960 - 112 = 848 and y is 1060.
    tc->matrix[6] = (vw / 2 - width / 2) << 16;
    tc->matrix[7] = (vh - lineHeight) << 16;
    MV_SET_TRACK_ENABLED(tc, visible != 0);
    if (visible) d.flags |= MV_TC_SHOW_TIMECODE;
    else d.flags &= ~MV_TC_SHOW_TIMECODE;
    return 1;
}
