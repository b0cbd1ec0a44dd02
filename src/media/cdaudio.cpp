/*
 * cdaudio.cpp -- QT_CONVERT_CD_AUDIO.
 */
#include "media/cdaudio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"
#include "platform/cddrive.h"

namespace {
constexpr int16_t kBusyCursor = 4;
constexpr uint32_t kChunkFrames = 44100;   // read, written and drawn a second of CD audio at a time

// The first sound track of a movie the layer opened or imported, when it
// holds 16-bit PCM (as the import keeps a CD track's samples, or decodes
// other sound); its description into *desc.
MV_MEDIA pcmMedia(MV_MOVIE m, MV_SOUND_DESC *desc)
{
    MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_SOUND_TYPE);
    MV_MEDIA md = t ? MV_GET_TRACK_MEDIA(t) : nullptr;
    if (!md || md->descs.empty() || md->samples.empty() || !MV_SOUND_DESC_READ(md->descs[0], desc)) return nullptr;
    const bool pcm16 = (desc->format == MV_FOUR("twos") || desc->format == MV_FOUR("sowt")) && desc->sampleSize == 16;
    if (!pcm16 || !desc->channels || !(desc->sampleRate >> 16)) return nullptr;
    for (const MV_SAMPLE &smp : md->samples)
        if (smp.desc != md->samples[0].desc || smp.size != 2u * desc->channels) return nullptr;
    return md;
}

// The bytes of samples [first, first + count) (one sound frame each), from
// the copy the movie holds or the file they lie in, a run of neighbours at
// a time.
int32_t readFrames(MV_MEDIA md, size_t first, uint32_t count, std::vector<uint8_t> *out)
{
    out->clear();
    const MV_DATA_REF &ref = md->dataRefs[MV_DESC_DATA_REF(md->descs[md->samples[first].desc - 1u]) - 1u];
    const std::string &path = (ref.flags & MV_DATA_REF_SELF) ? md->track->movie->file : ref.path;
    for (size_t i = first; i < first + count;) {
        const MV_SAMPLE &s = md->samples[i];
        size_t n = 1;
        while (i + n < first + count && md->samples[i + n].pending == s.pending &&
               md->samples[i + n].offset == s.offset + uint64_t(n) * s.size)
            n++;
        const size_t bytes = n * s.size, at = out->size();
        out->resize(at + bytes);
        if (s.pending) {
            if (s.offset + bytes > md->pending.size()) return MV_ERR_BAD_FILE;
            memcpy(out->data() + at, md->pending.data() + s.offset, bytes);
        } else {
            if (md->fd < 0 || md->fdPath != path) {
                MV_MEDIA_CLOSE_FILES(md);
                md->fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (md->fd < 0) return MV_ERR_FILE_NOT_FOUND;
                md->fdPath = path;
            }
            if (pread(md->fd, out->data() + at, bytes, off_t(s.offset)) != ssize_t(bytes)) return MV_ERR_BAD_FILE;
        }
        i += n;
    }
    return 0;
}

// The source's sound, a chunk at a time, into a new movie at path: 'twos'
// at its rate and channels. Each chunk goes into the file as it comes;
// the movie is written after them.
int32_t writeMovie(MV_MEDIA src, const MV_SOUND_DESC &from, const std::string &path, CP_PROGRESS *progress)
{
    MV_MOVIE m = nullptr;
    int32_t r = MV_CREATE_MOVIE_STORAGE(path, &m);
    if (r != 0) return r;
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    MV_SOUND_DESC d{};
    d.format = MV_FOUR("twos");
    d.channels = from.channels;
    d.sampleSize = 16;
    d.sampleRate = from.sampleRate;
    d.bytesPerFrame = 2u * from.channels;
    const std::vector<uint8_t> desc = MV_SOUND_DESC_MAKE(d);
    const uint32_t frameBytes = 2u * from.channels;
    const size_t frames = src->samples.size();
    const bool swap = from.format == MV_FOUR("sowt");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    uint8_t ftyp[20] = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '};
    uint64_t end = sizeof ftyp;
    if (fd < 0 || !MV_WRITE_ALL_AT(fd, ftyp, sizeof ftyp, 0)) r = MV_ERR_FILE_NOT_FOUND;
    if (r == 0) r = MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t);
    if (r == 0) r = MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, int32_t(from.sampleRate >> 16), nullptr, &md);
    if (r == 0) r = MV_BEGIN_MEDIA_EDITS(md);
    std::vector<uint8_t> chunk;
    for (size_t at = 0; r == 0 && at < frames; at += kChunkFrames) {
        const uint32_t n = uint32_t(std::min<size_t>(kChunkFrames, frames - at));
        r = readFrames(src, at, n, &chunk);
        for (size_t i = 0; r == 0 && swap && i + 1 < chunk.size(); i += 2) std::swap(chunk[i], chunk[i + 1]);
        if (r == 0) r = MV_APPEND_SAMPLES_ATOM(fd, &end, md, chunk.data(), frameBytes, n, 1, desc, true);
        CP_PROGRESS_DRAW(progress, 100.0, double(at + n) * 100.0 / double(frames));
    }
    if (fd >= 0 && close(fd) != 0 && r == 0) r = MV_ERR_BAD_FILE;
    if (r == 0) r = MV_END_MEDIA_EDITS(md);
    if (r == 0) r = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, int64_t(frames), MV_FIXED_ONE);
    if (r == 0) r = MV_UPDATE_MOVIE_IN_STORAGE(m);
    MV_DISPOSE_MOVIE(m);
    return r;
}
}  // namespace

int32_t QT_CONVERT_CD_AUDIO(const CP_FSSPEC *source, const CP_FSSPEC *destination)
{
    static const uint8_t kTitle[] = "\x13" "Converting CD Audio";
    CP_PROGRESS *progress = CP_PROGRESS_OPEN(kTitle);
    std::string from, to;
    int32_t r = FT_SPEC_TO_PATH(source, from) == 0 && FT_SPEC_TO_PATH(destination, to) == 0 ? 0 : MV_ERR_PARAM;
    CP_BUSY_SET(kBusyCursor);
    // The track as the layer imports it (WAVE, AIFF and whatever the
    // libraries read), its samples where they lie.
    MV_MOVIE imported = nullptr;
    MV_SOUND_DESC desc{};
    MV_MEDIA pcm = nullptr;
    // A disc's track file is extracted from the disc when first opened.
    if (r == 0 && CDD_TRACK_FILE_PREPARE(from.c_str()) == 0) r = MV_ERR_FILE_NOT_FOUND;
    if (r == 0 && !MV_MOVIES_ENTERED()) r = MV_ENTER_MOVIES();
    if (r == 0) r = MV_NEW_MOVIE_FROM_FILE(from, 0, &imported);
    if (r == 0 && !(pcm = pcmMedia(imported, &desc))) r = MV_ERR_BAD_FILE;
    const bool writing = r == 0;   // only then is a movie of ours at the destination
    if (r == 0) r = writeMovie(pcm, desc, to, progress);
    MV_DISPOSE_MOVIE(imported);
    if (r == 0) {
        FT_FINFO info{};
        FT_GET_FINFO(const_cast<CP_FSSPEC *>(destination), nullptr, nullptr, &info, nullptr, nullptr);
        info.fdType = MV_FOUR("MooV");
        info.fdCreator = QT_CD_AUDIO_CREATOR;
        FT_SET_FINFO(destination, nullptr, nullptr, &info);
    }
    CP_BUSY_RESET();
    if (r != 0) {
        if (writing) unlink(to.c_str());
        char name[256];
        STR_P2C(source->name, name);
        CP_CORE_ERRORC("[QT] QT_CONVERT_CD_AUDIO Failed", r, name);
        uint8_t number[32];
        NUM_TO_STRING(r, number);
        CP_NOTICE_ALERT(number, 0, 0);
    }
    CP_PROGRESS_CLOSE(progress);
    return r == 0 ? 1 : 0;
}
