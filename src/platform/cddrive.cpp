/*
 * cddrive.cpp -- CDD_: audio CD drives and disc images (see cddrive.h).
 *
 * Positions inside are logical sector numbers (LSN, from 0 at the first
 * track's address 0:02:00); the calls' addresses and answers are MSF or
 * track numbers in BCD.
 */
#include "platform/cddrive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>

#include "platform/audio.h"

namespace {

// Plays audio discs either through the drive's own audio commands or by reading sectors and
// feeding the sound output. Calls that need a disc go through ready, which checks the medium and
// opens the handle when needed; addresses become sectors in sectorOf. startAt picks the way of
// playing and, for playback done here, sets the position that pull then consumes on the audio
// thread under the record's lock. Track files are separate: CDD_TRACK_FILE registers a sector
// range under a path, and CDD_TRACK_FILE_PREPARE extracts it through a handle of its own.
constexpr int32_t kRate = 44100;
constexpr int32_t kChannels = 2;
constexpr uint32_t kSectorBytes = CDIO_CD_FRAMESIZE_RAW;   // 2352
constexpr uint32_t kWavHeader = 44;
constexpr uint8_t kControlData = 4;   // the Q control field of a data track

void quietLog(cdio_log_level_t, const char *) {}

// CDD_LIST and CDD_OPEN both call this before touching libcdio, so the silent log handler is in
// place whichever comes first.
void libraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(quietLog); });
}

// Only s is lowered, so tail must be given in lower case: "DISC.CUE" matches ".cue", but nothing
// in capitals would match ".CUE".
bool endsWith(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// The extension alone decides, without opening the file; a name with none of these endings is
// taken as a system drive. CDD_OPEN derives the record's image flag from the same answer.
driver_id_t driverOf(const std::string &device)
{
    if (endsWith(device, ".cue")) return DRIVER_BINCUE;
    if (endsWith(device, ".toc")) return DRIVER_CDRDAO;
    if (endsWith(device, ".nrg")) return DRIVER_NRG;
    return DRIVER_DEVICE;
}

bool exists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The caller owns the handle and ends it with cdio_destroy. Null means an empty name or a device
// that did not open.
CdIo_t *openDevice(const std::string &device) { return device.empty() ? nullptr : cdio_open(device.c_str(), driverOf(device)); }

// Counts frames from 0:00:00, so the lead-in is still included: BCD 00 02 00 gives 150, and
// sectorOf subtracts CDD_PREGAP to reach LSN 0.
uint32_t msfToLsnFrames(uint8_t m, uint8_t s, uint8_t f)
{
    return uint32_t(CDD_UNBCD(m)) * 60 * CDD_FRAMES_PER_SECOND + CDD_UNBCD(s) * CDD_FRAMES_PER_SECOND + CDD_UNBCD(f);
}

// An LSN as BCD minutes, seconds and frames of its MSF address (absolute:
// with the 2 s lead-in), or of a track-relative offset (without).
void toMsf(int32_t frames, uint8_t out[3])
{
    // A position before the track's start would wrap to a huge unsigned number, so it is shown as
    // 0:00:00. Otherwise 4650 frames, for example, give 01 02 00.
    if (frames < 0) frames = 0;
    const uint32_t f = uint32_t(frames);
    out[0] = CDD_BCD(f / (60 * CDD_FRAMES_PER_SECOND));
    out[1] = CDD_BCD((f / CDD_FRAMES_PER_SECOND) % 60);
    out[2] = CDD_BCD(f % CDD_FRAMES_PER_SECOND);
}

// One audio track is enough, so a disc that mixes data and audio tracks still counts.
bool hasAudio(CdIo_t *c)
{
    const track_t first = cdio_get_first_track_num(c), n = cdio_get_num_tracks(c);
    if (first == CDIO_INVALID_TRACK || n == CDIO_INVALID_TRACK) return false;
    for (track_t t = first; t < first + n; t++)
        if (cdio_get_track_format(c, t) == TRACK_FORMAT_AUDIO) return true;
    return false;
}

std::string titleOf(CdIo_t *c)
{
    // Track 0 stands for the disc as a whole in CD-Text. The text belongs to the handle, so it is
    // returned as a string copy that outlives cdio_destroy.
    if (cdtext_t *ct = cdio_get_cdtext(c))
        if (const char *t = cdtext_get_const(ct, CDTEXT_FIELD_TITLE, 0); t && *t) return t;
    return "Audio CD";
}

/* ---- track files: where each one's sectors lie ------------------------------------------- */

struct TrackFile {
    std::string device;
    int32_t first;
    int32_t count;
    bool extracted;   // by this process, from these sectors
};
// Guards sFiles, which the main thread fills while CDD_TRACK_FILE_PREPARE may look paths up on
// another thread. The map's key is the full path of the track file.
std::mutex sFilesLock;
std::map<std::string, TrackFile> sFiles;

// Sectors [first, first + count) of the device, through paranoia where it
// takes the device, else read plainly; each sector handed to put.
template <class Put> bool readSectors(const std::string &device, int32_t first, int32_t count, int mode, Put put)
{
    // A handle opened just for this read keeps it independent of the record's handles, so it can
    // run on any thread.
    CdIo_t *c = openDevice(device);
    if (!c) return false;
    bool ok = true;
    cdrom_drive_t *dd = cdio_cddap_identify_cdio(c, CDDA_MESSAGE_FORGETIT, nullptr);
    cdrom_paranoia_t *p = nullptr;
    // When the drive cannot be identified or opened for paranoia, p stays null and the loop falls
    // back to plain sector reads on the same handle.
    if (dd && cdio_cddap_open(dd) == 0) p = cdio_paranoia_init(dd);
    if (p) {
        cdio_paranoia_modeset(p, mode);
        cdio_paranoia_seek(p, first, SEEK_SET);
    }
    uint8_t plain[kSectorBytes];
    for (int32_t i = 0; ok && i < count; i++) {
        const uint8_t *b = nullptr;
        // The returned buffer belongs to paranoia and holds good only until the next read, so put
        // must use or copy the bytes at once.
        if (p) b = reinterpret_cast<const uint8_t *>(cdio_paranoia_read(p, nullptr));
        else if (cdio_read_audio_sector(c, plain, first + i) == DRIVER_OP_SUCCESS) b = plain;
        // The first unreadable sector ends the loop with false; put has by then received the
        // sectors before it.
        if (!b) ok = false;
        else put(b);
    }
    // Released from the top layer down: paranoia works on the cdda drive, which works on c. The
    // close call that leaves the cdio handle alone is needed because c is destroyed right after
    // it.
    if (p) cdio_paranoia_free(p);
    if (dd) cdio_cddap_close_no_free_cdio(dd);
    cdio_destroy(c);
    return ok;
}

// Shifting the bytes out gives little-endian order on any host, as WAVE requires.
void putLe32(uint8_t *b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[i] = uint8_t(v >> (8 * i));
}
void putLe16(uint8_t *b, uint16_t v) { b[0] = uint8_t(v), b[1] = uint8_t(v >> 8); }

void wavHeader(uint8_t h[kWavHeader], uint32_t dataBytes)
{
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 header bytes plus data, less 8. One
    // sector of 2352 bytes gives 2388 here and 2352 in the data chunk.
    putLe32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    // Format 1 is plain PCM. With two 16-bit channels a frame takes 4 bytes, so the byte rate
    // below comes to 176400.
    putLe16(h + 20, 1);
    putLe16(h + 22, kChannels);
    putLe32(h + 24, kRate);
    putLe32(h + 28, kRate * kChannels * 2);
    putLe16(h + 32, kChannels * 2);
    putLe16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
}

}  // namespace

struct CDD_DRIVE {
    std::string device;
    bool image = false;
    bool ejected = false;
    std::string dataFile;     // an image's data file
    CdIo_t *cdio = nullptr;   // main thread
    // Becomes true on the first play command the drive accepts, and goes back to false when the
    // handle is reopened or the disc ejected.
    bool hw = false;          // libcdio's audio calls play the disc

    std::mutex lock;          // the playback's state below, shared with the pull
    uint8_t status = CDD_AUDIO_NONE;
    uint8_t playMode = 9;
    int32_t next = 0;         // the next sector to read
    int32_t current = 0;      // the sector being played
    int32_t stop = -1;        // play ends before it (-1: the lead-out)
    int32_t leadOut = 0;
    // Set by startAt and cleared by pull after its next read attempt; paranoia reads on
    // sequentially, so it needs a seek only after a jump.
    bool seek = true;
    CdIo_t *playCdio = nullptr;
    cdrom_drive_t *cdda = nullptr;
    cdrom_paranoia_t *para = nullptr;
    // Holds a copy of the sector being handed out, since one sector often spans two pulls.
    uint8_t sector[kSectorBytes];
    uint32_t sectorLeft = 0;  // frames of sector[] not yet handed
    AUD_OUTPUT *out = nullptr;
};

namespace {

// Returns an empty string when the driver names no source or names the image itself; ready then
// checks the image file alone.
std::string dataFileOf(const std::string &device, CdIo_t *c)
{
    const char *src = cdio_get_arg(c, "source");
    if (!src || !*src || std::string(src) == device) return {};
    std::filesystem::path p(src);
    // A relative name that is not found from the working directory is taken from the image's
    // folder: "a.bin" named by "/discs/a.cue" becomes "/discs/a.bin".
    if (p.is_relative() && !exists(src)) p = std::filesystem::path(device).parent_path() / p;
    return p.string();
}

// Takes no lock, so the sound output must be closed first, as CDD_CLOSE and CDD_EJECT do;
// otherwise pull could be reading through these handles. Clearing the pointers lets playbackReady
// build them anew.
void closePlayback(CDD_DRIVE *d)
{
    if (d->para) cdio_paranoia_free(d->para);
    if (d->cdda) cdio_cddap_close_no_free_cdio(d->cdda);
    if (d->playCdio) cdio_destroy(d->playCdio);
    d->para = nullptr, d->cdda = nullptr, d->playCdio = nullptr;
}

void reopen(CDD_DRIVE *d)
{
    if (d->cdio) cdio_destroy(d->cdio);
    d->cdio = openDevice(d->device);
    // A new handle may mean another disc, so startAt has to try the drive's audio commands again.
    d->hw = false;
    if (!d->cdio) return;
    if (d->image) d->dataFile = dataFileOf(d->device, d->cdio);
    d->leadOut = cdio_get_track_lsn(d->cdio, CDIO_CDROM_LEADOUT_TRACK);
}

// The disc is in and its files are there: the calls may go on.
bool ready(CDD_DRIVE *d)
{
    if (!d || d->ejected) return false;
    // An image has no media-change signal, so its files are looked up on each call. If they come
    // back after being away, the calls work again on the handle already open.
    if (d->image) {
        if (!exists(d->device)) return false;
        if (!d->cdio) reopen(d);
        return d->cdio && (d->dataFile.empty() || exists(d->dataFile));
    }
    // A changed disc makes the old handle's track table stale, so the handle is replaced before
    // anything is read from it.
    if (!d->cdio || cdio_get_media_changed(d->cdio) == 1) reopen(d);
    return d->cdio && cdio_get_num_tracks(d->cdio) != CDIO_INVALID_TRACK;
}

track_t firstTrack(CDD_DRIVE *d) { return cdio_get_first_track_num(d->cdio); }
// With first track 1 and 12 tracks this gives 12. Needs an open handle, which ready has
// established.
track_t lastTrack(CDD_DRIVE *d) { return track_t(firstTrack(d) + cdio_get_num_tracks(d->cdio) - 1); }

// The track holding the sector (the first one before its start).
track_t trackAt(CDD_DRIVE *d, int32_t lsn)
{
    // Tracks lie in ascending order, so the last one starting at or before lsn wins. With starts
    // 0, 1000 and 5000, sector 3000 belongs to the second.
    track_t t = firstTrack(d);
    for (track_t i = firstTrack(d); i <= lastTrack(d); i++)
        if (cdio_get_track_lsn(d->cdio, i) <= lsn) t = i;
    return t;
}

// An address of mode into a sector inside the disc (-1 outside it); a
// track's end (its successor's start, or the lead-out) with end.
int32_t sectorOf(CDD_DRIVE *d, uint8_t mode, uint32_t address, bool end)
{
    if (mode == CDD_ADDR_TRACK) {
        const uint32_t t = CDD_UNBCD(uint8_t(address));
        if (t < firstTrack(d) || t > lastTrack(d)) return -1;
        // The end is exclusive: the end of track 3 is the first sector of track 4, and the last
        // track ends at the lead-out.
        const track_t at = end ? (t == lastTrack(d) ? track_t(CDIO_CDROM_LEADOUT_TRACK) : track_t(t + 1)) : track_t(t);
        return cdio_get_track_lsn(d->cdio, at);
    }
    if (mode != CDD_ADDR_MSF) return -1;
    // BCD 0x00010000 is 1:00:00, or 4500 frames, less the 150 of the lead-in: LSN 4350.
    const int32_t f = int32_t(msfToLsnFrames(uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address))) -
                      int32_t(CDD_PREGAP);
    const int32_t first = cdio_get_track_lsn(d->cdio, firstTrack(d));
    // The lead-out itself is accepted only as an end, because play stops before that sector while
    // a start there would have nothing to read.
    if (f < first || f > d->leadOut || (!end && f == d->leadOut)) return -1;
    return f;
}

// Runs on the audio thread and fills up to count stereo frames, returning how many it gave; fewer
// means play is paused, over or failed. The lock is held across the sector reads, so a main-thread
// call that needs the position may wait for one.
uint32_t pull(void *ref, int16_t *frames, uint32_t count)
{
    auto *d = static_cast<CDD_DRIVE *>(ref);
    std::lock_guard<std::mutex> g(d->lock);
    uint32_t given = 0;
    while (given < count && d->status == CDD_AUDIO_PLAYING) {
        if (!d->sectorLeft) {
            const int32_t end = d->stop < 0 ? d->leadOut : d->stop;
            // Clearing the stop address here means it serves one play only; a later search runs to
            // the lead-out unless a new stop is set.
            if (d->next >= end) {
                d->status = CDD_AUDIO_COMPLETED;
                d->stop = -1;
                break;
            }
            const uint8_t *b = nullptr;
            if (d->para) {
                if (d->seek) cdio_paranoia_seek(d->para, d->next, SEEK_SET);
                b = reinterpret_cast<const uint8_t *>(cdio_paranoia_read(d->para, nullptr));
            } else if (d->playCdio && cdio_read_audio_sector(d->playCdio, d->sector, d->next) == DRIVER_OP_SUCCESS) {
                b = d->sector;
            }
            d->seek = false;
            if (!b) {
                d->status = CDD_AUDIO_ERROR;
                break;
            }
            // The plain read already lands in d->sector; only paranoia's own buffer has to be
            // copied.
            if (b != d->sector) memcpy(d->sector, b, kSectorBytes);
            d->current = d->next++;
            d->sectorLeft = CDD_SAMPLES_PER_SECTOR;
        }
        // A request for 1024 frames on a fresh sector takes 588 from it and 436 from the next,
        // leaving 152. The next call then starts at byte (588 - 152) * 4 = 1744.
        const uint32_t n = std::min(count - given, d->sectorLeft);
        const uint8_t *from = d->sector + (CDD_SAMPLES_PER_SECTOR - d->sectorLeft) * 4;
        for (uint32_t i = 0; i < n * 2; i++)
            frames[given * 2 + i] = int16_t(uint16_t(from[2 * i] | (from[2 * i + 1] << 8)));   // little-endian samples
        given += n;
        d->sectorLeft -= n;
    }
    return given;
}

// The seam's playback: a handle of its own and the sound output.
bool playbackReady(CDD_DRIVE *d)
{
    // The output is opened only after this handle exists and is closed before it goes, so no pull
    // can run while these fields are being filled in.
    if (!d->playCdio) {
        d->playCdio = openDevice(d->device);
        if (!d->playCdio) return false;
        d->cdda = cdio_cddap_identify_cdio(d->playCdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (d->cdda && cdio_cddap_open(d->cdda) == 0) d->para = cdio_paranoia_init(d->cdda);
        // Live playback reads without paranoia's verification and repair; the extraction of track
        // files asks for them instead.
        if (d->para) cdio_paranoia_modeset(d->para, PARANOIA_MODE_DISABLE);
    }
    if (!d->out && AUD_OPEN(nullptr, kRate, kChannels, pull, d, &d->out) != 0) return false;
    return true;
}

bool startAt(CDD_DRIVE *d, int32_t lsn, bool play)
{
    // Images skip both hardware branches. A drive that has not yet played through its own commands
    // is tried here first, and a refusal falls through to the playback below.
    if (!d->image && !d->hw) {
        msf_t from, to;
        cdio_lsn_to_msf(lsn, &from);
        cdio_lsn_to_msf(d->stop < 0 ? d->leadOut : d->stop, &to);
        if (cdio_audio_play_msf(d->cdio, &from, &to) == DRIVER_OP_SUCCESS) {
            d->hw = true;
            // The drive has no separate seek here, so holding at an address means starting play
            // and pausing at once.
            if (!play) cdio_audio_pause(d->cdio);
            return true;
        }
    } else if (d->hw) {
        msf_t from, to;
        cdio_lsn_to_msf(lsn, &from);
        cdio_lsn_to_msf(d->stop < 0 ? d->leadOut : d->stop, &to);
        // Once the drive has taken over playing, a refused command is reported as failure rather
        // than switched to playback here.
        if (cdio_audio_play_msf(d->cdio, &from, &to) != DRIVER_OP_SUCCESS) return false;
        if (!play) cdio_audio_pause(d->cdio);
        return true;
    }
    if (!playbackReady(d)) return false;
    {
        std::lock_guard<std::mutex> g(d->lock);
        // A stop at or before the start would end play immediately, so it is dropped: with stop
        // 1000 and start 2000, play runs to the lead-out.
        if (d->stop >= 0 && d->stop <= lsn) d->stop = -1;
        // Setting current as well lets CDD_READ_QSUB report the new place before the first sector
        // is pulled, also while paused.
        d->next = d->current = lsn;
        d->seek = true;
        d->sectorLeft = 0;
        d->status = play ? CDD_AUDIO_PLAYING : CDD_AUDIO_PAUSED;
    }
    AUD_PAUSE(d->out, !play);
    return true;
}

void stopPlayback(CDD_DRIVE *d)
{
    if (d->hw) {
        cdio_audio_stop(d->cdio);
        return;
    }
    {
        std::lock_guard<std::mutex> g(d->lock);
        // next and current are left alone, so the Q sub-channel still reports where play stopped.
        d->status = CDD_AUDIO_NONE;
        d->stop = -1;
        d->sectorLeft = 0;
    }
    if (d->out) AUD_PAUSE(d->out, true);
}

// Translates the drive's MMC status byte into the CDD_AUDIO_ values; a code not listed, such as no
// status to report, becomes CDD_AUDIO_NONE.
uint8_t audioStatusOf(uint8_t mmc)
{
    switch (mmc) {
    case CDIO_MMC_READ_SUB_ST_PLAY: return CDD_AUDIO_PLAYING;
    case CDIO_MMC_READ_SUB_ST_PAUSED: return CDD_AUDIO_PAUSED;
    case CDIO_MMC_READ_SUB_ST_COMPLETED: return CDD_AUDIO_COMPLETED;
    case CDIO_MMC_READ_SUB_ST_ERROR: return CDD_AUDIO_ERROR;
    default: return CDD_AUDIO_NONE;
    }
}

}  // namespace

std::vector<CDD_DRIVE_ENTRY> CDD_LIST(const std::vector<std::string> &images)
{
    libraryOnce();
    std::vector<std::string> devices;
    if (char **list = cdio_get_devices(DRIVER_DEVICE)) {
        for (char **p = list; *p; p++) devices.emplace_back(*p);
        cdio_free_device_list(list);
    }
    // Marks where the images begin in the joined list: with one drive and two images, indexes 1
    // and 2 are flagged as images.
    const size_t systemDrives = devices.size();
    devices.insert(devices.end(), images.begin(), images.end());
    std::vector<CDD_DRIVE_ENTRY> out;
    for (size_t i = 0; i < devices.size(); i++) {
        CdIo_t *c = openDevice(devices[i]);
        // A device that does not open is left out without an error, like a disc with no audio
        // track.
        if (!c) continue;
        if (hasAudio(c)) out.push_back({devices[i], titleOf(c), uint8_t(i >= systemDrives)});
        cdio_destroy(c);
    }
    return out;
}

CDD_DRIVE *CDD_OPEN(const char *device)
{
    libraryOnce();
    auto *d = new (std::nothrow) CDD_DRIVE;
    if (!d) return nullptr;
    d->device = device ? device : "";
    d->image = driverOf(d->device) != DRIVER_DEVICE;
    reopen(d);
    return d;
}

// The order matters: the output closes first to end the pulls, then the playback handles go, then
// the main handle, and last the record that pull was given as its reference.
void CDD_CLOSE(CDD_DRIVE *d)
{
    if (!d) return;
    if (d->out) AUD_CLOSE(d->out);   // no pull runs after it
    if (d->hw && d->cdio) cdio_audio_stop(d->cdio);
    closePlayback(d);
    if (d->cdio) cdio_destroy(d->cdio);
    delete d;
}

// The return value says whether the drive answers and discPresent whether a disc is in. An empty
// drive therefore gives 1 with the flag at 0.
int32_t CDD_STATUS(CDD_DRIVE *d, uint8_t *discPresent)
{
    if (!d || !discPresent) return 0;
    *discPresent = 0;
    if (d->ejected) return 1;
    if (d->image) {
        if (!exists(d->device)) return 1;   // the image is gone: no disc
        if (!ready(d)) return 0;            // its data file is gone: the drive fails
        *discPresent = 1;
        return 1;
    }
    if (!d->cdio) reopen(d);
    if (!d->cdio) return 0;
    *discPresent = ready(d) ? 1 : 0;
    return 1;
}

int32_t CDD_READ_TOC(CDD_DRIVE *d, uint8_t type, uint8_t track, uint8_t *out, uint32_t size, uint32_t *written)
{
    if (written) *written = 0;
    if (!ready(d) || !out) return 0;
    uint32_t n = 0;
    if (type == 1) {
        if (size < 2) return 0;
        out[0] = CDD_BCD(firstTrack(d));
        out[1] = CDD_BCD(lastTrack(d));
        n = 2;
    } else if (type == 2) {
        if (size < 3) return 0;
        // A lead-out at LSN 19850 is frame 20000 of the disc, written as 04 26 50.
        toMsf(d->leadOut + int32_t(CDD_PREGAP), out);
        n = 3;
    } else if (type == 3) {
        const uint32_t from = std::max<uint32_t>(track, firstTrack(d));
        // Writes whole 4-byte entries only: a size of 10 takes two tracks and reports 8 bytes. A
        // track beyond the last one succeeds with 0 bytes.
        for (uint32_t t = from; t <= lastTrack(d) && n + 4 <= size; t++, n += 4) {
            out[n] = cdio_get_track_format(d->cdio, track_t(t)) == TRACK_FORMAT_AUDIO ? 0 : kControlData;
            toMsf(cdio_get_track_lsn(d->cdio, track_t(t)) + int32_t(CDD_PREGAP), out + n + 1);
        }
    } else {
        return 0;
    }
    if (written) *written = n;
    return 1;
}

int32_t CDD_READ_QSUB(CDD_DRIVE *d, CDD_QSUB *q)
{
    if (!ready(d) || !q) return 0;
    *q = CDD_QSUB{};
    if (d->hw) {
        cdio_subchannel_t s{};
        if (cdio_audio_read_subchannel(d->cdio, &s) != DRIVER_OP_SUCCESS) return 0;
        q->control = s.control;
        q->track = CDD_BCD(s.track);
        q->index = CDD_BCD(s.index);
        q->rel[0] = s.rel_addr.m, q->rel[1] = s.rel_addr.s, q->rel[2] = s.rel_addr.f;
        q->abs[0] = s.abs_addr.m, q->abs[1] = s.abs_addr.s, q->abs[2] = s.abs_addr.f;
        return 1;
    }
    int32_t lsn;
    {
        // The lock covers just the copy of the position that pull advances; the track lookups
        // below use the main-thread handle and need none.
        std::lock_guard<std::mutex> g(d->lock);
        lsn = d->current;
    }
    const track_t t = trackAt(d, lsn);
    q->control = cdio_get_track_format(d->cdio, t) == TRACK_FORMAT_AUDIO ? 0 : kControlData;
    q->track = CDD_BCD(t);
    q->index = CDD_BCD(1);
    // For a track starting at 1000 and current sector 1160, rel is 160 frames, or 00 02 10, and
    // abs is 1310 frames, or 00 17 35.
    toMsf(lsn - cdio_get_track_lsn(d->cdio, t), q->rel);
    toMsf(lsn + int32_t(CDD_PREGAP), q->abs);
    return 1;
}

int32_t CDD_AUDIO_STATUS(CDD_DRIVE *d, CDD_AUDIO *a)
{
    if (!ready(d) || !a) return 0;
    *a = CDD_AUDIO{};
    if (d->hw) {
        cdio_subchannel_t s{};
        if (cdio_audio_read_subchannel(d->cdio, &s) != DRIVER_OP_SUCCESS) return 0;
        a->status = audioStatusOf(s.audio_status);
        a->playMode = d->playMode;
        a->control = s.control;
        a->msf[0] = s.rel_addr.m, a->msf[1] = s.rel_addr.s, a->msf[2] = s.rel_addr.f;
        return 1;
    }
    CDD_QSUB q;
    // Must come before the lock below, because CDD_READ_QSUB takes the same mutex and it is not
    // recursive.
    if (!CDD_READ_QSUB(d, &q)) return 0;
    std::lock_guard<std::mutex> g(d->lock);
    a->status = d->status;
    a->playMode = d->playMode;
    a->control = q.control;
    memcpy(a->msf, q.rel, 3);
    return 1;
}

int32_t CDD_SEARCH(CDD_DRIVE *d, uint8_t mode, uint32_t address, int32_t play, uint8_t playMode)
{
    if (!ready(d)) return 0;
    const int32_t lsn = sectorOf(d, mode, address, false);
    if (lsn < 0) return 0;
    // Stored only once the address has proved valid. The mode is reported back by
    // CDD_AUDIO_STATUS; pull does not consult it.
    d->playMode = playMode;
    return startAt(d, lsn, play != 0) ? 1 : 0;
}

int32_t CDD_PLAY(CDD_DRIVE *d, uint8_t mode, uint32_t address, int32_t stopOnly, uint8_t playMode)
{
    if (!ready(d)) return 0;
    const int32_t lsn = sectorOf(d, mode, address, stopOnly != 0);
    if (lsn < 0) return 0;
    d->playMode = playMode;
    if (stopOnly) {
        std::lock_guard<std::mutex> g(d->lock);
        d->stop = lsn;
        return 1;
    }
    return startAt(d, lsn, true) ? 1 : 0;
}

// Only playing and paused change into each other, so resuming after a stop, a completed play or an
// error leaves the status as it was and keeps the output paused.
int32_t CDD_PAUSE(CDD_DRIVE *d, int32_t on)
{
    if (!ready(d)) return 0;
    if (d->hw) return (on ? cdio_audio_pause(d->cdio) : cdio_audio_resume(d->cdio)) == DRIVER_OP_SUCCESS ? 1 : 0;
    bool playing;
    {
        std::lock_guard<std::mutex> g(d->lock);
        if (on && d->status == CDD_AUDIO_PLAYING) d->status = CDD_AUDIO_PAUSED;
        else if (!on && d->status == CDD_AUDIO_PAUSED) d->status = CDD_AUDIO_PLAYING;
        playing = d->status == CDD_AUDIO_PLAYING;
    }
    if (d->out) AUD_PAUSE(d->out, !playing);
    return 1;
}

int32_t CDD_STOP(CDD_DRIVE *d)
{
    if (!ready(d)) return 0;
    stopPlayback(d);
    return 1;
}

int32_t CDD_VOLUME(CDD_DRIVE *d, uint8_t *left, uint8_t *right)
{
    if (!ready(d) || !left || !right) return 0;
    *left = *right = 255;   // the seam's playback has no mixer of its own
    // A drive that cannot report its volume keeps the full 255 set above, and the call still
    // succeeds.
    if (!d->image) {
        cdio_audio_volume_t v{};
        if (cdio_audio_get_volume(d->cdio, &v) == DRIVER_OP_SUCCESS) *left = v.level[0], *right = v.level[1];
    }
    return 1;
}

int32_t CDD_EJECT(CDD_DRIVE *d)
{
    if (!ready(d)) return 0;
    stopPlayback(d);
    if (d->out) {
        AUD_CLOSE(d->out);
        d->out = nullptr;
    }
    closePlayback(d);
    if (d->image) {
        // Nothing sets this back, so the record answers as an empty drive from now on; the image
        // needs a new CDD_OPEN.
        d->ejected = true;
        return 1;
    }
    d->hw = false;
    return cdio_eject_media(&d->cdio) == DRIVER_OP_SUCCESS ? 1 : 0;   // frees the handle either way
}

int32_t CDD_TRACK_FILE(CDD_DRIVE *d, uint8_t track, const std::string &folder, std::string *path)
{
    if (!ready(d) || !path || track < firstTrack(d) || track > lastTrack(d)) return 0;
    const int32_t first = cdio_get_track_lsn(d->cdio, track);
    // sectorOf expects BCD, while track arrives as a plain number.
    const int32_t end = sectorOf(d, CDD_ADDR_TRACK, CDD_BCD(track), true);
    if (first < 0 || end <= first) return 0;
    char name[32];
    snprintf(name, sizeof name, "Track %02u.wav", unsigned(track));
    *path = folder + "/" + name;
    std::lock_guard<std::mutex> g(sFilesLock);
    // A path not seen before gets a zeroed entry. Its count of 0 cannot match a real track, so the
    // test below fills it in; if the path now means other sectors, extracted falls back to false.
    TrackFile &tf = sFiles[*path];
    if (tf.device != d->device || tf.first != first || tf.count != end - first)
        tf = TrackFile{d->device, first, end - first, false};
    return 1;
}

int32_t CDD_TRACK_FILE_PREPARE(const char *path)
{
    if (!path) return -1;
    TrackFile tf;
    {
        std::lock_guard<std::mutex> g(sFilesLock);
        auto it = sFiles.find(path);
        if (it == sFiles.end()) return -1;
        // Works on a copy so that the lock is free during the long extraction.
        tf = it->second;
    }
    const uint64_t dataBytes = uint64_t(tf.count) * kSectorBytes;
    // A file this process extracted from the same sectors is kept; any
    // other (another disc with the same id, say) is extracted afresh.
    struct stat st;
    // The size check catches a file cut short or replaced since: a track of 4500 sectors must be
    // 10584000 + 44 bytes.
    if (tf.extracted && stat(path, &st) == 0 && uint64_t(st.st_size) == kWavHeader + dataBytes) return 1;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Sectors go to a side file that is renamed at the end, so the final name does not show a
    // half-written track.
    const std::string part = std::string(path) + ".part";
    FILE *f = fopen(part.c_str(), "wb");
    if (!f) return 0;
    uint8_t h[kWavHeader];
    wavHeader(h, uint32_t(dataBytes));
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
    // Taking NEVERSKIP out of the full mode lets paranoia give up on a damaged spot instead of
    // retrying it without end.
    ok = ok && readSectors(tf.device, tf.first, tf.count, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP,
                           [&](const uint8_t *b) {
                               if (ok && fwrite(b, 1, kSectorBytes, f) != kSectorBytes) ok = false;
                           });
    // fclose stands first so that the file is closed even when ok is already false; it also
    // reports errors from the last buffered write.
    ok = fclose(f) == 0 && ok;
    if (ok && rename(part.c_str(), path) == 0) {
        std::lock_guard<std::mutex> g(sFilesLock);
        auto it = sFiles.find(path);
        // The entry may have been pointed at another disc while the lock was free, so device and
        // start are compared before the file is marked as extracted.
        if (it != sFiles.end() && it->second.device == tf.device && it->second.first == tf.first) it->second.extracted = true;
        return 1;
    }
    unlink(part.c_str());
    return 0;
}
