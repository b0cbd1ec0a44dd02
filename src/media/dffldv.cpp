/*
 * dffldv.cpp -- the video server's DV files in media file access (see
 * dffldv.h for the layout).
 *
 * A sample read: the frame goes into an object marked DFF_LDV_VIDEO and
 * kept as the record's pending frame; its completion queues the sound read
 * (an object marked DFF_LDV_AUDIO), whose completion interleaves the two
 * channels, puts them into the pending frame and reports the frame. A
 * completion of any other read is reported as it is. One frame is read at
 * a time: a read while a frame is pending is refused.
 */
#include "media/dffldv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/types.h"
#include "media/dffdv.h"

namespace {
// The header size field must hold this value, or _DFF_LDV_DESCRIBE refuses the file.
constexpr uint32_t kFrameHeaderSize = 60;
constexpr size_t kMagicAt = 0, kHeaderSizeAt = 12, kCountAt = 92;

// Hands the pending frame to the file's reader and ends the wait for it; ldvPending must not be
// null. It is cleared before the message goes out, so a new read may be started from within that
// message. The mark is cleared too, or the close would release an object already delivered.
void reportPending(DFF_FILE *f, int32_t error)
{
    MEM_OBJ *video = f->ldvPending;
    f->ldvPending = nullptr;
    MEM_OBJ_SET_REFCON(video, 0);
    _DFF_FILE_READ_MSG(f, CP_FS_FILE_READ_DONE, MEM_OBJ_GET_BASE(video), f->ldvPendingBytes, 0, error, video);
}

// Finishes a frame whose sound has come: interleaves the sound in place, puts it into the frame,
// releases the sound object and reports the frame.
void soundArrived(DFF_FILE *f, MEM_OBJ *sound, uint64_t bytes)
{
    // Never more than the object holds, whatever count the completion gives.
    const uint32_t n = uint32_t(std::min<uint64_t>(bytes, MEM_OBJ_GET_SIZE(sound)));
    auto *samples = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(sound));
    _DFF_LDV_INTERLEAVE_AUDIO_SAMPLES(samples, n, f->desc.sampleBits / 8);
    auto *frame = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(f->ldvPending));
    // A frame read short of its sound area is reported without sound rather than written past what
    // was read.
    if (f->ldvPendingBytes >= DV_STD_SOUND_BYTES(frame))
        DV_STD_MUX_AUDIO_SAMPLES(frame, samples, n / 2, f->desc.sampleRate >> 16, f->desc.channels,
                                 f->desc.sampleBits, 1, f->desc.audioFramesPerSample);
    MEM_OBJ_REFCOUNT_DEC(&sound);
    reportPending(f, 0);
}

uint32_t ldvReadHook(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                     int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    if (_DFF_READ_AT_TAKEN(message, count, error, jobRefcon)) return 0;
    if (message == CP_FS_FILE_OPENED) {
        _DFF_READ_OPENED(f, stream);
        return 0;
    }
    if (message == CP_FS_FILE_CLOSED) {
        // The pending frame and reads the stream dropped still carry their marks.
        f->ldvPending = nullptr;
        _DFF_DV_RELEASE_DROPPED(f, DFF_LDV_VIDEO);
        _DFF_DV_RELEASE_DROPPED(f, DFF_LDV_AUDIO);
    }
    if (message != CP_FS_FILE_READ_DONE) {
        _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, nullptr);
        return 0;
    }
    auto *object = reinterpret_cast<MEM_OBJ *>(jobRefcon);
    // The mark tells which of the two reads has completed. It is 0 for a completion without an
    // object.
    const uintptr_t mark = object ? MEM_OBJ_GET_REFCON(object) : 0;
    if (mark == DFF_LDV_VIDEO && object == f->ldvPending && !error) {
        // Kept because the report may come only after the sound's completion, whose own count is
        // that of the sound.
        f->ldvPendingBytes = count;
        // Once the sound read is queued, the frame waits for it. If it cannot be queued, as for a
        // frame without sound, the frame is reported at once and without error.
        if (_DFF_LDV_READ_AUDIO_SAMPLES(f, f->ldvPendingFirst)) return 0;
        reportPending(f, 0);
    } else if (mark == DFF_LDV_AUDIO && f->ldvPending) {
        // The frame is reported once, with its sound or with the sound's error.
        if (error) {
            MEM_OBJ_REFCOUNT_DEC(&object);
            reportPending(f, error);
        } else {
            soundArrived(f, object, count);
        }
    } else {
        // Reached by a failed video read, among others. Forgetting the frame lets the next read be
        // accepted, and the object goes on with the error.
        if (object == f->ldvPending) f->ldvPending = nullptr;
        if (object) MEM_OBJ_SET_REFCON(object, 0);
        _DFF_FILE_READ_MSG(f, message, buffer, count, 0, error, object);
    }
    return 0;
}

int32_t ldvDescribe(DFF_FILE *f) { return _DFF_LDV_DESCRIBE(f); }
}   // namespace

const DFF_FORMAT_DESC gDFF_LDV_FORMAT{"LDV", ldvReadHook, ldvDescribe, _DFF_LDV_READ_SAMPLES, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, 0, 0};

// The file offset of record n, counted from 0; records follow the file header without gaps. With
// 144000-byte frames and 7680 bytes of sound they lie 151680 + DFF_LDV_RECORD_EXTRA apart. The
// cast makes the sum and product 64-bit, as files pass 4 GB.
uint64_t _DFF_LDV_RECORD(uint64_t n, uint32_t frameSize, uint32_t audioBytes)
{
    return DFF_LDV_HEADER + n * (uint64_t(frameSize) + audioBytes + DFF_LDV_RECORD_EXTRA);
}

int32_t _DFF_LDV_DESCRIBE(DFF_FILE *f)
{
    uint64_t length = 0;
    CP_FS_FILE_GET_PROPERTY(f->stream, CP_FS_FILE_P_SIZE, &length);
    f->desc.dataSize = length;
    uint8_t h[DFF_LDV_HEADER];
    // The length is tested first, so a file shorter than the header is not read, and the
    // subtractions of DFF_LDV_HEADER below cannot wrap.
    if (length < DFF_LDV_HEADER || !_DFF_READ_AT(f, 0, h, sizeof h)) return DFF_ERR_FORMAT;
    if (memcmp(h + kMagicAt, "LEITCH", 6) != 0 || _DFF_GET_LE32(h + kHeaderSizeAt) != kFrameHeaderSize)
        return DFF_ERR_FORMAT;
    const uint32_t frames = _DFF_GET_LE32(h + kCountAt);
    f->desc.sampleCount = frames;

    const uint64_t at = DFF_LDV_HEADER + DFF_LDV_FRAME_HEADER;
    // At most two large frames, 288000 bytes, and 0 rather than a wrapped difference when the file
    // ends before the first frame.
    const uint32_t n = uint32_t(std::min<uint64_t>(length > at ? length - at : 0, 2 * DV_FRAME_625));
    std::vector<uint8_t> frame;
    try {
        // Room for a whole 625-line frame even when less was read, since the sound call below gets
        // no length; the bytes beyond n are zero.
        frame.resize(std::max<uint32_t>(n, DV_FRAME_625));
    } catch (...) {
        _DFF_REPORT(f, "[DFF] No memory for the first frame", DFF_ERR_FORMAT);
        return DFF_ERR_FORMAT;
    }
    if (n < DV_FRAME_525 || !_DFF_READ_AT(f, at, frame.data(), n)) {
        _DFF_REPORT(f, "File Read Error", DFF_ERR_FORMAT);
        return DFF_ERR_FORMAT;
    }
    // The frames carry no sound packs: those of standard sound go in first.
    DV_STD_MUX_AUDIO_SAMPLES(frame.data(), nullptr, 0, 48000, 2, 16, 0, 0);
    // Must follow the sound packs: audioBytesPerSample comes from here, and with frameSize it sets
    // the distance between records for the check below and for later reads.
    if (!DV_STD_FRAME2DATADESCRIPTION(frame.data(), n, &f->desc)) return DFF_ERR_FORMAT;

    // The length of one record, taken as the offset of record 1 less the file header.
    const uint64_t record = _DFF_LDV_RECORD(1, f->desc.frameSize, f->desc.audioBytesPerSample) - DFF_LDV_HEADER;
    // A mismatch is only logged. The file is still accepted, with the header's count as its number
    // of frames.
    if (length && (length - DFF_LDV_HEADER) / record != frames)
        CP_CORE_ERRORC("[DFF] File still growing", 0, nullptr);
    CPD_MAKE_FROM_FRAMES(&f->desc.duration, frames);
    return 0;
}

int32_t _DFF_LDV_READ_SAMPLES(DFF_FILE *f)
{
    const uint32_t frameSize = f->desc.frameSize;
    if (!f->stream || !frameSize || f->readCount > UINT32_MAX / frameSize) return 0;
    if (f->ldvPending) {
        // Its sound read would be taken for this frame's.
        _DFF_REPORT(f, "[DFF] The last frame is still being read", DFF_ERR_FORMAT);
        return 0;
    }
    MEM_OBJ *video = _DFF_DV_SAMPLE_BUFFER(f, f->readCount * frameSize, DFF_LDV_VIDEO);
    if (!video) return 0;
    // The frame lies DFF_LDV_FRAME_HEADER bytes into its record.
    const uint64_t at = _DFF_LDV_RECORD(f->readFirst, frameSize, f->desc.audioBytesPerSample) + DFF_LDV_FRAME_HEADER;
    if (!CP_FS_FILE_READ(f->stream, MEM_OBJ_GET_BASE(video), frameSize, 0, at,
                         CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET, reinterpret_cast<uintptr_t>(video))) {
        MEM_OBJ_REFCOUNT_DEC(&video);
        return 0;
    }
    // Set only once the read is queued, so a refused read does not block the next one.
    f->ldvPending = video;
    f->ldvPendingFirst = f->readFirst;
    return 1;
}

// Queues the sound read of record `first`; 1 when queued. A description without sound asks for 0
// bytes, gets no object and returns 0, and the hook then reports the frame alone.
int32_t _DFF_LDV_READ_AUDIO_SAMPLES(DFF_FILE *f, uint64_t first)
{
    const uint32_t bytes = f->desc.audioBytesPerSample;
    MEM_OBJ *sound = _DFF_DV_SAMPLE_BUFFER(f, bytes, DFF_LDV_AUDIO);
    if (!sound) return 0;
    // The sound is the last part of a record: this offset plus `bytes` is the start of record
    // first + 1.
    const uint64_t at = _DFF_LDV_RECORD(first, f->desc.frameSize, bytes) + DFF_LDV_RECORD_EXTRA + f->desc.frameSize;
    if (!CP_FS_FILE_READ(f->stream, MEM_OBJ_GET_BASE(sound), bytes, 0, at, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET,
                         reinterpret_cast<uintptr_t>(sound))) {
        MEM_OBJ_REFCOUNT_DEC(&sound);
        return 0;
    }
    return 1;
}

// Turns one channel after the other into sample pairs, in the same buffer. Eight bytes of 2-byte
// samples give perChannel 2, and A0 A1 B0 B1 becomes A0 B0 A1 B1.
void _DFF_LDV_INTERLEAVE_AUDIO_SAMPLES(uint8_t *sound, uint32_t bytes, uint32_t sampleBytes)
{
    // sampleBytes is 0 when the description has fewer than 8 bits a sample, and the division below
    // needs it non-zero.
    if (!sound || !sampleBytes) return;
    const uint32_t perChannel = bytes / 2 / sampleBytes;
    // A separate copy is needed because writing pairs in place would overwrite samples not yet
    // moved.
    std::vector<uint8_t> pairs(size_t(perChannel) * 2 * sampleBytes);
    const uint8_t *one = sound, *two = sound + size_t(perChannel) * sampleBytes;
    for (uint32_t i = 0; i < perChannel; i++) {
        memcpy(&pairs[2 * i * sampleBytes], one + i * sampleBytes, sampleBytes);
        memcpy(&pairs[(2 * i + 1) * sampleBytes], two + i * sampleBytes, sampleBytes);
    }
    // Copies back whole pairs only: of 10 bytes with 2-byte samples, the last 2 stay as they were.
    memcpy(sound, pairs.data(), pairs.size());
}
