/*
 * cdreader.cpp -- the audio CD reader (see cdreader.h).
 */
#include "players/cdreader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "comm/address.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "platform/cddrive.h"
#include "platform/text1252.h"

namespace {

constexpr const char *kInfo = "CD_AUDIO";
constexpr const char *kIdleName = "CD Audio";
constexpr uint8_t kStatusInit = CD_AUDIO_NO_PLAY;
constexpr uint8_t kPlayModeInit = 9;
constexpr uint32_t kFramesPerMinute = 60 * CDD_FRAMES_PER_SECOND;

// A code without a text, such as 10, gives null, and report then logs nothing.
const char *errorText(uint32_t code)
{
    switch (code) {
    case 1: return "Failed to initialize driver.";
    case 2: return "RefNum doesn't match unit table.";
    case 3: return "RefNum specifies NIL handle in unit table.";
    case 4: return "Requested read/write permission and driver's open permissions don't match.";
    case 5: return "Couldn't find driver in resource file.";
    case 6: return "Driver can't respond to status call.";
    case 7: return "Driver not open.";
    case 8: return "Driver can't respond to control call.";
    case 9: return "Invalid parameter specified.";
    case 11: return "No (valid) drive(s) detected.";
    case 12: return "Invalid drive index.";
    default: return nullptr;
    }
}

// The hook's answer is ignored here; only report looks at it.
void send(CD_AUDIO_PLAYER *r, int32_t message, const void *data)
{
    if (r->hook) r->hook(r, message, data, r->refcon);
}

// To the owner first; unless it handled it, the log.
void report(CD_AUDIO_PLAYER *r, uint32_t code)
{
    // The silent code reaches neither the hook nor the log. For the others, only an answer of
    // exactly 1 from the hook keeps the error out of the log.
    if (code == CD_AUDIO_ERR_SILENT) return;
    const int32_t handled = r->hook ? r->hook(r, CD_AUDIO_MSG_ERROR, &code, r->refcon) : 0;
    if (handled == 1) return;
    if (const char *text = errorText(code)) CP_CORE_ERRORC(text, code == CD_AUDIO_ERR_NO_DRIVE ? 0 : -1, kInfo);
}

// Idle readings repeat, so a lasting fault would be reported on each of them; the flag limits it
// to one report until a reading succeeds again. The constant false lets callers return this call
// directly.
bool statusFailed(CD_AUDIO_PLAYER *r)
{
    if (!r->failing) report(r, CD_AUDIO_ERR_NO_STATUS);
    r->failing = 1;
    return false;
}

// Unlike a failed status reading, a refused command is reported each time, since each one answers
// a request.
bool controlResult(CD_AUDIO_PLAYER *r, int32_t ok)
{
    if (!ok) report(r, CD_AUDIO_ERR_NO_CONTROL);
    return ok != 0;
}

uint32_t smpteOf(const uint8_t msf[3]) { return CD_AUDIO_MSF2SMPTE(msf[0], msf[1], msf[2]); }

uint32_t framesOf(const uint8_t msf[3]) { return msf[0] * kFramesPerMinute + msf[1] * CDD_FRAMES_PER_SECOND + msf[2]; }

// For example, at 75 frames a second 20000 frames give 4:26:50. Minutes stop at 255 because they
// must fit one byte.
void msfOfFrames(uint32_t f, uint8_t out[3])
{
    out[0] = uint8_t(std::min<uint32_t>(f / kFramesPerMinute, 255));
    out[1] = uint8_t((f / CDD_FRAMES_PER_SECOND) % 60);
    out[2] = uint8_t(f % CDD_FRAMES_PER_SECOND);
}

void unbcd(const uint8_t *in, uint8_t out[3])
{
    for (int i = 0; i < 3; i++) out[i] = CDD_UNBCD(in[i]);
}

// An SMPTE word of the current format back to a disc address in BCD
// (0x00MMSSFF); -1 for no time.
int64_t addressOf(uint32_t smpte)
{
    if (smpte == SMPTE_NO_TIME) return -1;
    const SMPTERec t = SMPTE_FROM_WORD(smpte);
    SMPTERec cd;
    SMPTE_CONVERT_TIMEBASE(&t, &cd, 0, CDD_FRAMES_PER_SECOND);
    // CD_AUDIO_MSF2SMPTE carries minutes from 60 up into the hour, and this folds them back: 1:05
    // becomes minute 65. Two BCD digits end at 99, hence the limit below.
    const uint32_t minutes = uint32_t(t.hours) * 60 + t.minutes;
    if (minutes > 99 || cd.frames >= CDD_FRAMES_PER_SECOND) return -1;
    // Each part takes one byte, so 65:12:30 becomes 0x00651230.
    return int64_t(CDD_BCD(minutes)) << 16 | uint32_t(CDD_BCD(cd.seconds)) << 8 | CDD_BCD(cd.frames);
}

// The time is taken through the disc address and back, so the check is made on the very position a
// search would be given. The end of the pregap is included and the lead-out is not; with the
// lead-out zeroed after a removal, no time passes.
bool insideDisc(const CD_AUDIO_PLAYER *r, uint32_t smpte)
{
    const int64_t a = addressOf(smpte);
    if (a < 0) return false;
    const uint8_t msf[3] = {CDD_UNBCD(uint8_t(a >> 16)), CDD_UNBCD(uint8_t(a >> 8)), CDD_UNBCD(uint8_t(a))};
    return framesOf(msf) >= CDD_PREGAP && framesOf(msf) < framesOf(r->leadOut);
}

// State reading: the idle's, and the first step of every transport command.
bool readState(CD_AUDIO_PLAYER *r)
{
    // The steps run from disc presence to table of contents, audio status and position. A failure
    // ends the reading at once, but changes found before it are already stored and sent.
    uint8_t present = 0;
    if (!CDD_STATUS(r->drive, &present)) return statusFailed(r);
    // Messages go out only for differences from the last reading. The fields are stored before the
    // hook is called, so a hook that asks for a property gets the new value.
    if (present != r->discPresent) {
        r->discPresent = present;
        if (present) {
            uint8_t toc[3];
            uint32_t n = 0;
            // The answer must have exactly the expected length; a short one counts as a failed
            // reading. Both track numbers arrive in BCD.
            if (!CDD_READ_TOC(r->drive, 1, 0, toc, 2, &n) || n != 2) return statusFailed(r);
            r->firstTrack = CDD_UNBCD(toc[0]), r->lastTrack = CDD_UNBCD(toc[1]);
            if (!CDD_READ_TOC(r->drive, 2, 0, toc, 3, &n) || n != 3) return statusFailed(r);
            unbcd(toc, r->leadOut);
            send(r, CD_AUDIO_MSG_INSERTED, nullptr);
        } else {
            r->firstTrack = r->lastTrack = 0;
            memset(r->leadOut, 0, sizeof r->leadOut);
            send(r, CD_AUDIO_MSG_REMOVED, nullptr);
        }
    }
    // An empty drive is a successful reading, not a fault, so callers that need a disc must test
    // discPresent themselves.
    if (!present) {
        r->failing = 0;
        return true;
    }
    CDD_AUDIO a;
    if (!CDD_AUDIO_STATUS(r->drive, &a)) return statusFailed(r);
    if (a.status != r->audioStatus) {
        r->audioStatus = a.status;
        send(r, CD_AUDIO_MSG_AUDIO_STATUS, &r->audioStatus);
    }
    if (a.playMode != r->playMode) {
        r->playMode = a.playMode;
        send(r, CD_AUDIO_MSG_PLAY_MODE, &r->playMode);
    }
    if (a.control != r->control) {
        r->control = a.control;
        send(r, CD_AUDIO_MSG_CONTROL, &r->control);
    }
    uint8_t rel[3];
    unbcd(a.msf, rel);
    if (memcmp(rel, r->trackPos, 3) != 0) {
        memcpy(r->trackPos, rel, 3);
        // This message carries the address of a local, so a hook must copy the time if it wants it
        // after returning.
        const uint32_t t = smpteOf(rel);
        send(r, CD_AUDIO_MSG_TRACK_POS, &t);
    }
    CDD_QSUB q;
    if (!CDD_READ_QSUB(r->drive, &q)) return statusFailed(r);
    // The drive gives track and index in BCD; they are compared and kept in binary, the form
    // GET_PROPERTY hands out.
    if (CDD_UNBCD(q.track) != r->track) {
        r->track = CDD_UNBCD(q.track);
        send(r, CD_AUDIO_MSG_TRACK, &r->track);
    }
    if (CDD_UNBCD(q.index) != r->index) {
        r->index = CDD_UNBCD(q.index);
        send(r, CD_AUDIO_MSG_INDEX, &r->index);
    }
    uint8_t abs[3];
    unbcd(q.abs, abs);
    if (memcmp(abs, r->discPos, 3) != 0) {
        memcpy(r->discPos, abs, 3);
        const uint32_t t = smpteOf(abs);
        send(r, CD_AUDIO_MSG_DISC_POS, &t);
    }
    // Only a reading that got through all its steps clears the flag, so the next fault is reported
    // afresh.
    r->failing = 0;
    return true;
}

void idleHook(uint32_t refcon)
{
    // The refcon is a cookie, not a pointer: CD_AUDIO_KILL unregisters it before deleting the
    // player, and a call whose cookie finds nothing is dropped.
    auto *r = static_cast<CD_AUDIO_PLAYER *>(CP_ASYNC_FIND_COOKIE(refcon));
    if (r) CD_AUDIO_IDLE(r);
}

// The home folder stands in when there is no settings folder; with neither, the spec stays zeroed.
CP_FSSPEC settingsFolder()
{
    CP_FSSPEC folder{};
    if (!FT_GET_SETTINGS_FOLDER(&folder))
        if (const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) folder = *home;
    return folder;
}

std::vector<std::string> images()
{
    uint8_t key[64];
    STR_C2P(CD_AUDIO_IMAGES_KEY, key);
    const CP_FSSPEC folder = settingsFolder();
    return CLS_TEXT_LINES_READ(key, &folder);
}

// The folder of a disc's track files in the temporary items.
bool discFolder(uint32_t id, std::string *path)
{
    char sub[32];
    snprintf(sub, sizeof sub, "CD %08x", id);
    uint8_t psub[32];
    STR_C2P(sub, psub);
    CP_FSSPEC folder;
    return FT_GET_SYSTEM_PATH(9, &folder, psub) && FT_SPEC_TO_PATH(&folder, *path) == 0;
}

// For example, 125 gives 8. CD_AUDIO_DISC_ID adds these sums over the tracks' start seconds.
uint32_t digitSum(uint32_t x)
{
    uint32_t s = 0;
    for (; x > 0; x /= 10) s += x % 10;
    return s;
}

}  // namespace

uint32_t CD_AUDIO_MSF2SMPTE(uint32_t minutes, uint32_t seconds, uint32_t frames)
{
    // Minute 75 becomes 1:15, because an SMPTE minute ends at 59. One hour is enough for the
    // two-digit minutes of a disc; addressOf undoes the split.
    SMPTERec cd{uint8_t(minutes >= 60 ? 1 : 0), uint8_t(minutes >= 60 ? minutes - 60 : minutes), uint8_t(seconds),
                uint8_t(frames)};
    SMPTERec t;
    SMPTE_CONVERT_TIMEBASE(&cd, &t, CDD_FRAMES_PER_SECOND, 0);
    return SMPTE_TO_WORD(&t);
}

uint8_t CD_AUDIO_LIST_DRIVES(CD_AUDIO_DRIVE **array)
{
    if (array) *array = nullptr;
    // With a null array the caller gets only the count. Otherwise the allocated block passes to
    // the caller, and a failed allocation gives 0 with the array null.
    const std::vector<CDD_DRIVE_ENTRY> found = CDD_LIST(images());
    const uint8_t count = uint8_t(std::min<size_t>(found.size(), 255));
    if (!array || !count) return count;
    auto *out = static_cast<CD_AUDIO_DRIVE *>(MEM_NEW_PTR(sizeof(CD_AUDIO_DRIVE) * count, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!out) return 0;
    for (uint8_t i = 0; i < count; i++) {
        std::string name;
        // A name the code page cannot hold gets a plain substitute, so the drive stays in the list
        // and the numbering keeps its order.
        if (!PLAT_UTF8_TO_1252(found[i].name.data(), found[i].name.size(), name)) name = "Audio CD";
        STR_SET_TEXT(out[i].name, name, sizeof out[i].name - 1);
        // Numbers start at 1 and are what CD_AUDIO_INIT takes.
        out[i].drive = out[i].volume = uint16_t(i + 1);
    }
    *array = out;
    return count;
}

CD_AUDIO_PLAYER *CD_AUDIO_INIT(CD_AUDIO_HOOK hook, uint16_t drive, uint32_t options, uintptr_t refcon)
{
    // 0 asks for the first drive.
    if (drive == 0) drive = 1;
    auto *r = new (std::nothrow) CD_AUDIO_PLAYER{};
    if (!r) {
        CP_CORE_ERRORC(errorText(CD_AUDIO_ERR_INIT), -1, kInfo);
        return nullptr;
    }
    r->hook = hook, r->refcon = refcon;
    r->audioStatus = kStatusInit, r->playMode = kPlayModeInit;
    // The list is built anew, so a number from CD_AUDIO_LIST_DRIVES means the same drive only
    // while drives and images have not changed in between.
    const std::vector<CDD_DRIVE_ENTRY> found = CDD_LIST(images());
    uint32_t error = 0;
    if (found.empty()) error = CD_AUDIO_ERR_NO_DRIVE;
    else if (drive > found.size()) error = CD_AUDIO_ERR_BAD_INDEX;
    if (!error) {
        r->device = found[drive - 1].device;
        r->volume = drive;
        r->drive = CDD_OPEN(r->device.c_str());
        if (!r->drive) error = CD_AUDIO_ERR_INIT;
    }
    if (!error && (options & CD_AUDIO_OPT_IDLE)) {
        uint8_t name[32];
        STR_C2P(kIdleName, name);
        // The hook must be given the cookie, so the cookie comes first; the error path below
        // undoes both.
        r->cookie = CP_ASYNC_REGISTER_COOKIE(r);
        r->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, r->cookie,
                                                     CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name, 1);
        if (!r->idleHook) error = CD_AUDIO_ERR_INIT;
    }
    if (error) {
        // The report comes before the cleanup because the hook receives the player. The hook must
        // not keep that pointer, as the player is deleted right after.
        report(r, error);
        if (r->idleHook) CP_CORE_HOOK_UNREGISTER(r->idleHook);
        if (r->cookie) CP_ASYNC_UNREGISTER_COOKIE(r->cookie);
        CDD_CLOSE(r->drive);
        delete r;
        return nullptr;
    }
    // No state has been read at this point; the disc and its tracks become known with the first
    // idle or transport command.
    send(r, CD_AUDIO_MSG_OPENED, nullptr);
    return r;
}

void CD_AUDIO_KILL(CD_AUDIO_PLAYER *r)
{
    if (!r) return;
    // The owner hears of the closing while the drive is still open and the fields are valid. The
    // idle hook and cookie then go before the drive and the player, so no idle call can reach
    // freed memory.
    send(r, CD_AUDIO_MSG_CLOSING, nullptr);
    if (r->idleHook) CP_CORE_HOOK_UNREGISTER(r->idleHook);
    if (r->cookie) CP_ASYNC_UNREGISTER_COOKIE(r->cookie);
    CDD_CLOSE(r->drive);
    delete r;
}

int32_t CD_AUDIO_IDLE(CD_AUDIO_PLAYER *r) { return r && readState(r) ? 1 : 0; }

// The answers come from the last reading, not from the drive; only the volume is asked for on the
// spot. The code decides how much is written to out: four bytes for times, audio status and play
// mode, two for the volume, one for the rest. The caller's buffer must fit.
int32_t CD_AUDIO_GET_PROPERTY(CD_AUDIO_PLAYER *r, uint32_t code, void *out)
{
    if (!r || !out || code > CD_AUDIO_P_DISC) return 0;
    auto *b = static_cast<uint8_t *>(out);
    // Copying bytes leaves out free of any alignment demand.
    auto put32 = [&](uint32_t v) { memcpy(out, &v, sizeof v); };
    switch (code) {
    case CD_AUDIO_P_TRACK: *b = r->track; break;
    case CD_AUDIO_P_INDEX: *b = r->index; break;
    case CD_AUDIO_P_TRACKS: *b = r->lastTrack; break;
    case CD_AUDIO_P_TRACK_POS: put32(smpteOf(r->trackPos)); break;
    case CD_AUDIO_P_DISC_POS: put32(smpteOf(r->discPos)); break;
    case CD_AUDIO_P_TOTAL: put32(smpteOf(r->leadOut)); break;
    case CD_AUDIO_P_AUDIO_STATUS: put32(r->audioStatus); break;
    case CD_AUDIO_P_PLAY_MODE: put32(r->playMode); break;
    case CD_AUDIO_P_CONTROL: *b = r->control; break;
    case CD_AUDIO_P_VOLUME:
        if (!controlResult(r, CDD_VOLUME(r->drive, &b[0], &b[1]))) return 0;
        break;
    case CD_AUDIO_P_DISC: *b = uint8_t(r->discPresent); break;
    }
    return 1;
}

// This relies on the presence, last track and lead-out stored by an earlier reading and does not
// refresh them, so a player that has not yet been idled lists nothing. With a null array only the
// count is returned.
uint8_t CD_AUDIO_LIST_TRACKS(CD_AUDIO_PLAYER *r, CD_AUDIO_TRACK **array)
{
    if (array) *array = nullptr;
    if (!r || !r->discPresent || !r->lastTrack) return 0;
    uint8_t toc[4 * CDD_MAX_TRACKS];
    uint32_t n = 0;
    if (!CDD_READ_TOC(r->drive, 3, 1, toc, sizeof toc, &n)) {
        statusFailed(r);
        return 0;
    }
    // Entries are four bytes, with the start address in bytes 1 to 3. Numbers are taken from the
    // position, so the entries must run upward from track 1; the cap drops any beyond the last
    // track.
    const uint32_t count = std::min<uint32_t>(n / 4, r->lastTrack);
    if (!count) return 0;
    std::vector<CD_AUDIO_TRACK> tracks(count);
    for (uint32_t i = 0; i < count; i++) {
        CD_AUDIO_TRACK &t = tracks[i];
        t = CD_AUDIO_TRACK{};
        t.number = uint16_t(i + 1);
        unbcd(toc + 4 * i + 1, t.start);
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t from = framesOf(tracks[i].start);
        // A track ends where the next begins, and the last one at the lead-out: starts at 2:00:00
        // and 5:30:00 give a length of 3:30:00. Addresses out of order give 0 instead of wrapping
        // around.
        const uint32_t to = i + 1 < count ? framesOf(tracks[i + 1].start) : framesOf(r->leadOut);
        uint8_t len[3];
        msfOfFrames(to > from ? to - from : 0, len);
        tracks[i].length = smpteOf(len);
    }
    std::string folder;
    // The ID is computed from the start addresses, so they must be filled in by now. Naming the
    // folder after it leads the same disc to the same folder again.
    const bool haveFolder = discFolder(CD_AUDIO_DISC_ID(tracks.data(), count, smpteOf(r->leadOut)), &folder);
    for (CD_AUDIO_TRACK &t : tracks) {
        char name[32];
        snprintf(name, sizeof name, "Track %02u.wav", unsigned(t.number));
        STR_C2P(name, t.name);
        std::string path;
        // A track whose file cannot be provided stays in the list with its number, start, length
        // and name.
        if (haveFolder && CDD_TRACK_FILE(r->drive, uint8_t(t.number), folder, &path) &&
            FT_PATH_TO_SPEC(folder.c_str(), &t.file, 1) == 0) {
            // The spec was made from the folder alone, so its name and path are replaced by those
            // of the track file.
            STR_COPY(t.file.name, t.name);
            snprintf(t.file.path, sizeof t.file.path, "%s", path.c_str());
        }
    }
    if (array) {
        auto *out = static_cast<CD_AUDIO_TRACK *>(MEM_NEW_PTR(sizeof(CD_AUDIO_TRACK) * count, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!out) return 0;
        // The records are copied as raw bytes, so CD_AUDIO_TRACK must stay trivially copyable.
        memcpy(out, tracks.data(), sizeof(CD_AUDIO_TRACK) * count);
        *array = out;
    }
    return uint8_t(count);
}

int32_t CD_AUDIO_TRANSPORT(CD_AUDIO_PLAYER *r, int32_t mode, uint16_t a, uint16_t b, uint32_t timeA, uint32_t timeB)
{
    // Pause, previous and next depend on the current audio status and track, so the state is read
    // afresh first; hooks may therefore be called before the command goes out.
    if (!r || !readState(r) || !r->discPresent) return 0;
    const uint8_t pm = uint8_t(r->playMode);
    auto track = [](uint32_t t) { return uint32_t(CDD_BCD(t)); };
    const bool haveTimeA = timeA != 0 && timeA != SMPTE_NO_TIME;
    switch (mode) {
    case CD_AUDIO_T_PLAY:
        // A start time wins over a track number and must lie on the disc. Without one, a disc
        // already playing is left alone and a paused one resumes, so the track number counts only
        // when the drive is in neither state.
        if (haveTimeA) {
            if (!insideDisc(r, timeA)) return 0;
            return controlResult(r, CDD_SEARCH(r->drive, CDD_ADDR_MSF, uint32_t(addressOf(timeA)), 1, pm));
        }
        if (r->audioStatus == CD_AUDIO_PLAYING) return 1;
        if (r->audioStatus == CD_AUDIO_PAUSED) return controlResult(r, CDD_PAUSE(r->drive, 0));
        // Track 0 means the first, and a number past the end is lowered to the last track.
        return controlResult(r, CDD_SEARCH(r->drive, CDD_ADDR_TRACK,
                                           track(std::min<uint32_t>(a ? a : 1, r->lastTrack)), 1, pm));
    case CD_AUDIO_T_PLAY_RANGE:
    case CD_AUDIO_T_CUE_RANGE: {
        const int32_t play = mode == CD_AUDIO_T_PLAY_RANGE;
        // Track numbers win over times if either is given, and then both must form a valid range;
        // a single track is a equal to b.
        if (a || b) {
            if (!a || a > b || b > r->lastTrack) return 0;
            // The end goes to the drive first, then the search moves to the start, playing for a
            // range and waiting for a cue. If the first command fails the second is not sent, and
            // one error is reported.
            return controlResult(r, CDD_PLAY(r->drive, CDD_ADDR_TRACK, track(b), 1, pm) &&
                                        CDD_SEARCH(r->drive, CDD_ADDR_TRACK, track(a), play, pm));
        }
        // The times are compared as frame counts; equal ones are refused, so a range is never
        // empty.
        if (!insideDisc(r, timeA) || !insideDisc(r, timeB) || SMPTE_WORD2FRAMES(timeA) >= SMPTE_WORD2FRAMES(timeB))
            return 0;
        return controlResult(r, CDD_PLAY(r->drive, CDD_ADDR_MSF, uint32_t(addressOf(timeB)), 1, pm) &&
                                    CDD_SEARCH(r->drive, CDD_ADDR_MSF, uint32_t(addressOf(timeA)), play, pm));
    }
    case CD_AUDIO_T_STOP: return controlResult(r, CDD_STOP(r->drive));
    case CD_AUDIO_T_PAUSE:
        // Pause is a toggle; in any other state there is nothing to do, and that counts as
        // success.
        if (r->audioStatus == CD_AUDIO_PLAYING) return controlResult(r, CDD_PAUSE(r->drive, 1));
        if (r->audioStatus == CD_AUDIO_PAUSED) return controlResult(r, CDD_PAUSE(r->drive, 0));
        return 1;
    case CD_AUDIO_T_EJECT: return controlResult(r, CDD_EJECT(r->drive));
    case CD_AUDIO_T_PREVIOUS:
        if (r->audioStatus == CD_AUDIO_COMPLETED || r->audioStatus == CD_AUDIO_NO_PLAY) return 1;
        // From track 5 this goes to 4, and from track 1 back to its start. A paused disc stays
        // paused at the new place.
        return controlResult(r, CDD_SEARCH(r->drive, CDD_ADDR_TRACK, track(r->track > 1 ? r->track - 1u : 1u),
                                           r->audioStatus != CD_AUDIO_PAUSED, pm));
    case CD_AUDIO_T_NEXT: {
        const bool stopped = r->audioStatus == CD_AUDIO_COMPLETED || r->audioStatus == CD_AUDIO_NO_PLAY;
        // A stopped or finished disc starts at track 1. Going past the last track gives 0 without
        // an error report, as no command was sent.
        const uint32_t next = stopped ? 1u : r->track + 1u;
        if (next > r->lastTrack) return 0;
        return controlResult(r, CDD_SEARCH(r->drive, CDD_ADDR_TRACK, track(next), r->audioStatus != CD_AUDIO_PAUSED, pm));
    }
    default: return 0;
    }
}

// The ID has the form used by CDDB: digit sum, playing time in seconds, track count. Starts at
// 0:02 and 3:20 with the lead-out at 7:00 give digit sums 2 + 2 = 4, a time of 420 - 2 = 418
// (0x1A2) and 2 tracks, so 0x0401A202. Frames are ignored.
uint32_t CD_AUDIO_DISC_ID(const CD_AUDIO_TRACK *tracks, uint32_t count, uint32_t total)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; i++) sum += digitSum(tracks[i].start[0] * 60u + tracks[i].start[1]);
    const SMPTERec t = SMPTE_FROM_WORD(total);
    // The hours matter here, because a total of 60 minutes or more carries them.
    const uint32_t seconds = t.hours * 3600u + t.minutes * 60u + t.seconds;
    const uint32_t first = count ? tracks[0].start[0] * 60u + tracks[0].start[1] : 0;
    const uint32_t played = seconds > first ? seconds - first : 0;
    return ((sum % 255) << 24) | ((played & 0xFFFF) << 8) | (count & 0xFF);
}

/* ---- "CD Images": one path a line --------------------------------------------------------- */

namespace {

const CP_SETREC_FIELD kImageFields[] = {
    {"path", 0, CP_SETF_PSTR, CD_AUDIO_IMAGE_PATH, 0, 255, nullptr, 0, 0},
};

// Each line becomes one zero-padded record of fixed size, a Pascal string cut to leave room for
// its length byte. An empty list answers 0.
int32_t imagesLoad(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    uint8_t key[64];
    STR_C2P(CD_AUDIO_IMAGES_KEY, key);
    for (const std::string &line : CLS_TEXT_LINES_READ(key, settings)) {
        uint8_t entry[CD_AUDIO_IMAGE_PATH] = {};
        STR_SET_TEXT(entry, line, CD_AUDIO_IMAGE_PATH - 1);
        bytes->insert(bytes->end(), entry, entry + CD_AUDIO_IMAGE_PATH);
    }
    return bytes->empty() ? 0 : 1;
}

int32_t imagesSave(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes)
{
    std::string text;
    // A zero length byte marks an empty record, which is left out, so blank rows do not become
    // blank lines. Trailing bytes short of a whole record are ignored.
    for (size_t at = 0; at + CD_AUDIO_IMAGE_PATH <= bytes.size(); at += CD_AUDIO_IMAGE_PATH)
        if (bytes[at]) text += STR_TEXT(&bytes[at]) + "\n";
    uint8_t key[64];
    STR_C2P(CD_AUDIO_IMAGES_KEY, key);
    return FT_PREFS_WRITE(text.data(), text.size(), key, nullptr, 0, settings) ? 1 : 0;
}

}  // namespace

// One record is one path. A new record starts zeroed, which imagesSave takes as empty and skips
// until a path is entered.
const CP_SETREC_DESC gcCD_AUDIO_IMAGES_SETREC = {
    .name = CD_AUDIO_IMAGES_KEY,
    .where = "",
    .size = CD_AUDIO_IMAGE_PATH,
    .flags = CP_SETREC_F_LIST,
    .fields = kImageFields,
    .fieldCount = sizeof kImageFields / sizeof kImageFields[0],
    .defaults = [](uint8_t *rec) { memset(rec, 0, CD_AUDIO_IMAGE_PATH); },
    .load = imagesLoad,
    .save = imagesSave,
    .changed = nullptr,
};
