/*
 * hamstatus.cpp -- a media-player transcoder's status as the player layer
 * reports it: the changes against the status kept in the component are
 * logged, and a device that goes off-line, to local control or loses its
 * tape ends the moves that use it.
 */
#include <cstring>

#include "app/appl.h"
#include "app/sysmess.h"
#include "core/strings.h"
#include "hardware/hameng.h"

namespace {

// A log line for one change of status; error marks those that also end the moves using the
// component.
struct Change {
    const char *text;
    bool error;
};

// Logs the text with the component's name as its detail; an error goes out with code -1, other
// changes with 0.
void say(const KELDHAM_DEVCOMPONENT *c, const Change &m)
{
    uint8_t t[256];
    STR_C2P(m.text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_HARDWARE, t, c->name, m.error ? -1 : 0);
}

// Copies the word out, since a status is plain bytes and may not be aligned for a direct read. The
// word is taken in the host's own byte order.
uint32_t wordAt(const uint8_t *status, uint32_t at)
{
    uint32_t v;
    memcpy(&v, status + at, sizeof v);
    return v;
}

}  // namespace

// Compares the new status with the one kept, logs each difference, then keeps the new one. The
// caller must supply at least KELDHAM_MPR_STATUS_SIZE bytes, as that many are copied.
void _KELDHAM_MPR_STATUS_HOOK(uint32_t, const void *status, const void *, KELDHAM_DEVCOMPONENT *c)
{
    if (!status || !c) return;
    std::vector<uint8_t> now(static_cast<const uint8_t *>(status),
                             static_cast<const uint8_t *>(status) + KELDHAM_MPR_STATUS_SIZE);
    // With no status of the right size kept, zeros stand in, so for the tests outside the
    // statusSeen block each bit set in a first status counts as just risen.
    if (c->status.size() != KELDHAM_MPR_STATUS_SIZE) c->status.assign(KELDHAM_MPR_STATUS_SIZE, 0);
    const uint32_t was = wordAt(c->status.data(), KELDHAM_MPR_FLAGS), is = wordAt(now.data(), KELDHAM_MPR_FLAGS);
    const uint32_t wasState = wordAt(c->status.data(), KELDHAM_MPR_STATE);
    uint32_t state = wordAt(now.data(), KELDHAM_MPR_STATE);
    // A change is an edge, not a level: a bit that stays set through ten reports is noted once,
    // when it first appears.
    auto rose = [&](uint32_t bit) { return (is & bit) && !(was & bit); };
    auto fell = [&](uint32_t bit) { return !(is & bit) && (was & bit); };
    bool error = false;
    auto note = [&](const Change &m) {
        say(c, m);
        // One error among several changes is enough, and a later harmless change doesn't clear it.
        error |= m.error;
    };
    // 1. Only against a status seen before.
    if (c->statusSeen) {
        if (rose(KELDHAM_MPR_F_OFFLINE)) note({"MPR Device Became Off-line", true});
        if (fell(KELDHAM_MPR_F_OFFLINE)) {
            note({"MPR Device Became On-line", false});
            c->statusFlags &= ~KELDHAM_MPR_F_ALIAS_OFFLINE;
        }
        if (rose(KELDHAM_MPR_F_LOCAL)) note({"MPR Device Became Local Control", true});
        if (rose(KELDHAM_MPR_F_DROPPED)) {
            note({"MPR Device Has Dropped Frames", false});
            KELDACM_IMC_SYSTEM_MESSAGE(KELDHAM_SYSMSG_DROPPED_FRAMES, KELD_MOD_HARDWARE, 0, c->name);
        }
    }
    // 2.
    if (fell(KELDHAM_MPR_F_ALIAS_OFFLINE)) {
        note({"MPR Alias came on-line", false});
        c->statusFlags &= ~KELDHAM_MPR_F_ALIAS_OFFLINE;
    }
    // 3.
    if (rose(KELDHAM_MPR_F_NO_TAPE)) {
        note({"There was a Tape Removed from VTR", true});
        if (gKELDHAM_PARTS.container) {
            KELDHAM_CONTAINER_MSG m{};
            m.componentId = c->id;
            m.subCode = KELDHAM_CONTAINER_UNMOUNT;   // container 0: every one mounted here
            gKELDHAM_PARTS.container(&m);
        }
    }
    if (fell(KELDHAM_MPR_F_NO_TAPE)) note({"There was a Tape Placed in VTR", false});
    // 4. Recording that also says "not recording" is not recording.
    if ((state & KELDHAM_MPR_S_RECORDING) && (state & KELDHAM_MPR_S_NOT_RECORDING)) {
        state &= ~KELDHAM_MPR_S_RECORDING;
        // The corrected state goes back into the copy that is kept. Otherwise a report with both
        // bits followed by one with recording alone would look like recording all along, and its
        // start wouldn't be logged.
        memcpy(now.data() + KELDHAM_MPR_STATE, &state, sizeof state);
    }
    const bool recording = state & KELDHAM_MPR_S_RECORDING, wasRecording = wasState & KELDHAM_MPR_S_RECORDING;
    if (recording && !wasRecording) note({"MPR Device Started Recording", false});
    if (!recording && wasRecording) note({"MPR Device Stopped Recording", false});
    // 5.
    const bool playing = state & KELDHAM_MPR_S_PLAYING, wasPlaying = wasState & KELDHAM_MPR_S_PLAYING;
    if (playing && !wasPlaying) note({"MPR Device Started Playing", false});
    if (!playing && wasPlaying) note({"MPR Device Stopped Playing", false});
    // 6.
    c->statusSeen = 1;
    // The new status must be kept on every call, or the same change would be reported again next
    // time.
    c->status = std::move(now);
    c->statusFlags = is;
    // The moves are ended last and once, however many errors were noted, so that the disposal
    // finds the new status already in the component.
    if (error && gKELDHAM_PARTS.disposeByComponent) gKELDHAM_PARTS.disposeByComponent(c);
}
