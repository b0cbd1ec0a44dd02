/*
 * fwvtr.cpp -- deck control of a FireWire DV device over AV/C.
 */
#include "media/fwvtr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"

namespace {

// Drives a tape deck through AV/C frames and keeps track of what the deck reports. Every frame
// goes out through FWDV_DEVICE_RAW_AVC_CONTROL, which leaves the answer in v->response, to be read
// before the next transaction overwrites it. FWDV_DEVICE_VTR_CONTROL turns a transport command
// into one such frame or starts a search, while _FWDV_DEVICE_VTR_TASKS polls the deck, stores
// status and time code and reports changes. A search is a state machine that takes one step per
// task call and steers by the time code just polled, so it advances only while the task keeps
// running.
constexpr const char *kLocation = "FWDV";
constexpr uint32_t kStepWaitSeconds = 5;       // for the tape to move
constexpr uint32_t kRewindSeconds = 10;        // when it did not
constexpr uint32_t kOvershootSeconds = 3;
constexpr uint32_t kFramesPerSpeedStep = 6;
constexpr uint32_t kMaxSearchSpeed = 13;
constexpr double kShuttleScale = 0.16;
constexpr uint32_t kMaxShuttle = 15;
// The frame count of a step travels in one operand byte; steps of 254 frames or more are refused.
constexpr double kMaxStepFrames = 254;
constexpr uint8_t kNoTime = 0xFF;

void say(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, nullptr, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// A CONTROL frame to the tape subunit: opcode and up to 5 operands.
int32_t control(FWDV_VTR *v, uint8_t opcode, std::initializer_list<uint8_t> operands)
{
    uint8_t f[8] = {AVC_CTYPE_CONTROL, AVC_SUBUNIT_TAPE, opcode};
    uint32_t n = 3;
    for (uint8_t o : operands) f[n++] = o;
    return FWDV_DEVICE_RAW_AVC_CONTROL(v, f, n, 0);
}

int32_t play(FWDV_VTR *v, uint8_t operand) { return control(v, AVC_OP_PLAY, {operand}); }
int32_t wind(FWDV_VTR *v, uint8_t operand) { return control(v, AVC_OP_WIND, {operand}); }

// One decimal digit per nibble: 27 becomes 0x27. Digits above the tens are dropped.
uint8_t toBcd(uint32_t v) { return uint8_t(((v / 10 % 10) << 4) | (v % 10)); }
uint32_t fromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

// Packed times can be tested for equality but not subtracted: at 30 frames a second 00:00:01:29
// (0x11D) and 00:00:02:00 (0x200) are one frame apart, yet their words differ by 227.
uint32_t framesOf(uint32_t packed)
{
    SMPTERec t = SMPTE_FROM_WORD(packed);
    return SMPTE_TIME2FRAMES(&t);
}

// The hook is given a pointer to the field inside v, so callers store the new value before
// calling.
void tell(FWDV_VTR *v, uint32_t subCode, uint32_t *value)
{
    if (v->hook) v->hook(v->device, FWDV_MSG_STATUS, subCode, value, sizeof *value, v->refCon);
}

// The status word of a transport state answer (mode, state); `now` when
// the answer names no state of ours.
uint32_t statusOf(uint8_t mode, uint8_t state, uint32_t now)
{
    switch (mode) {
    case AVC_OP_LOAD_MEDIUM:
    case 0x60:
    case 0x31:
    case 0x32:
        return FWDV_ST_NO_MEDIUM;
    case AVC_OP_RECORD:
    case 0x75:
        return FWDV_ST_RECORDING;
    case 0x7D:
        return FWDV_ST_RECORD_PAUSE;
    case AVC_OP_PLAY:
        if (state == 0x6D || state == 0x7D) return FWDV_ST_STILL;
        if (state == 0x38 || state == 0x75) return FWDV_ST_PLAYING;
        // Any other PLAY state counts as shuttle, plain reverse play (0x65) included.
        return FWDV_ST_SHUTTLE;
    case AVC_OP_WIND:
        if (state == 0x45 || state == 0x65) return FWDV_ST_REWIND;
        if (state == 0x60) return FWDV_ST_STOPPED;
        if (state == 0x75) return FWDV_ST_FAST_FORWARD;
        // An unknown state keeps the whole old word, offline and searching bits included; the deck
        // task sets or clears those two afterwards.
        return now;
    default:
        return now;
    }
}

// Step and go to: the hook learns whether the deck took the command.
void answer(FWDV_VTR_HOOK hook, void *refCon, int32_t sent)
{
    if (hook) hook(sent ? 0 : -1, refCon);
}

}  // namespace

int32_t FWDV_DEVICE_RAW_AVC_CONTROL(FWDV_VTR *v, const uint8_t *command, uint32_t length, int32_t)
{
    // A deck marked lost is not connected, whether or not the deck task
    // has run since.
    if (!v || v->lost || !(v->deviceFlags & FWDV_DF_DECK) || !v->control || !command) return 0;
    // Clearing first keeps bytes of the previous answer from being taken for this one when the
    // transaction fails or returns less.
    memset(v->response, 0, sizeof v->response);
    v->responseLength = 0;
    int32_t err = gDVBUS->avcTransaction(v->control, command, length, v->response, &v->responseLength);
    if (err) {
        if (err == DVBUS_ERR_DEVICE_LOST || err == DVBUS_ERR_NOT_READY) v->lost = 1;
        say("[FWDV] AVC Transaction Failed", err);
        return 0;
    }
    // An empty answer counts as accepted. As the buffer was cleared, response[0] is then 0, and
    // the polls that test for AVC_RESP_STABLE ignore it.
    if (!v->responseLength) return 1;
    // A command the deck refused did not happen: the caller hears 0.
    if (v->response[0] == AVC_RESP_NOT_IMPLEMENTED) {
        say("[FWDV] AVC Command not Implemented", 0);
        return 0;
    }
    if (v->response[0] == AVC_RESP_REJECTED) {
        say("[FWDV] AVC Command Rejected", 0);
        return 0;
    }
    return 1;
}

void _FWDV_TC2BCD(uint32_t packed, uint8_t bcd[4])
{
    if (packed == FWDV_NO_TIME) {
        memset(bcd, kNoTime, 4);
        return;
    }
    SMPTERec t = SMPTE_FROM_WORD(packed);
    bcd[0] = toBcd(t.frames);
    bcd[1] = toBcd(t.seconds);
    bcd[2] = toBcd(t.minutes);
    bcd[3] = toBcd(t.hours);
}

void _FWDV_BCD2TC(uint8_t bcd[4], uint32_t *packed)
{
    // This test has to come before the masks, which would turn the four 0xFF bytes into 0x3F and
    // 0x7F.
    if (bcd[0] == kNoTime && bcd[1] == kNoTime && bcd[2] == kNoTime && bcd[3] == kNoTime) {
        *packed = FWDV_NO_TIME;
        return;
    }
    // The masks strip the bits above the BCD digits: a frames byte of 0xD2 becomes 0x12, that is
    // 12.
    bcd[0] &= 0x3F;
    bcd[1] &= 0x7F;
    bcd[2] &= 0x7F;
    bcd[3] &= 0x3F;
    SMPTERec t{uint8_t(fromBcd(bcd[3])), uint8_t(fromBcd(bcd[2])), uint8_t(fromBcd(bcd[1])), uint8_t(fromBcd(bcd[0]))};
    *packed = SMPTE_TO_WORD(&t);
}

int32_t FWDV_DEVICE_VTR_CONTROL(FWDV_VTR *v, int32_t command, int32_t, const uint32_t *timeCode, FWDV_VTR_HOOK hook,
                                void *refCon, int32_t, double speed)
{
    if (!v || !(v->deviceFlags & FWDV_DF_DECK) || command < FWDV_VTR_PLAY || command > FWDV_VTR_CANCEL_SEARCH) return 0;
    switch (command) {
    case FWDV_VTR_PLAY:
        // Only the sign of speed matters here; 0 plays forward.
        return play(v, speed < 0 ? AVC_PLAY_REVERSE : AVC_PLAY_FORWARD);
    case FWDV_VTR_STOP:
        return wind(v, AVC_WIND_STOP);
    case FWDV_VTR_PAUSE:
        return play(v, AVC_PLAY_FORWARD_PAUSE);
    case FWDV_VTR_SHUTTLE: {
        if (speed == 0) return play(v, AVC_PLAY_FORWARD_PAUSE);
        if (speed == 100) return play(v, AVC_PLAY_FASTEST_FORWARD);
        if (speed == -100) return play(v, AVC_PLAY_FASTEST_REVERSE);
        // The added 1 keeps slow shuttles off operand offset 0, which is the single-frame step.
        // Speed 50 gives 50 * 0.16 + 1 = 9, so operand 0x39 forward or 0x49 in reverse; from 87.5
        // up the offset stays at 15.
        double scaled = std::fabs(speed) * kShuttleScale + 1;
        uint32_t n = scaled >= kMaxShuttle ? kMaxShuttle : uint32_t(scaled);
        return play(v, uint8_t((speed > 0 ? AVC_PLAY_NEXT_FRAME : AVC_PLAY_PREVIOUS_FRAME) + n));
    }
    case FWDV_VTR_EJECT:
        return control(v, AVC_OP_LOAD_MEDIUM, {AVC_LOAD_EJECT});
    case FWDV_VTR_FAST_FORWARD:
        return wind(v, AVC_WIND_FAST_FORWARD);
    case FWDV_VTR_REWIND:
        return wind(v, AVC_WIND_REWIND);
    case FWDV_VTR_RECORD:
        return control(v, AVC_OP_RECORD, {AVC_RECORD_RECORD});
    case FWDV_VTR_STEP: {
        double frames = std::fabs(speed);
        // FWDV_ST_RECORD_PAUSE contains the still bit, so a deck in record pause passes this test
        // too. A step turned away here returns 0 without calling the hook.
        if (speed == 0 || !(v->status & FWDV_ST_STILL) || frames >= kMaxStepFrames) return 0;
        int32_t sent;
        if (frames == 1)
            sent = play(v, speed > 0 ? AVC_PLAY_NEXT_FRAME : AVC_PLAY_PREVIOUS_FRAME);
        else
            sent = control(v, speed > 0 ? AVC_OP_FORWARD : AVC_OP_BACKWARD, {0x00, uint8_t(frames), 0xFF, 0xFF, 0xFF});
        // From here on the result is 1 even if the deck refused; only the hook learns of the
        // refusal.
        answer(hook, refCon, sent);
        return 1;
    }
    case FWDV_VTR_GOTO: {
        if (!timeCode) return 0;
        // Without the deck's own seek the search runs over many task calls, and its hook fires on
        // arrival or cancellation. With it, the hook fires as soon as the deck has taken the
        // command, before the tape gets there.
        if (!(v->deviceFlags & FWDV_DF_TC_SEARCH)) return _FWDV_DEVICE_VTR_SEARCH(v, *timeCode, hook, refCon);
        uint8_t bcd[4];
        _FWDV_TC2BCD(*timeCode, bcd);
        answer(hook, refCon, control(v, AVC_OP_TIME_CODE, {AVC_TC_CONTROL, bcd[0], bcd[1], bcd[2], bcd[3]}));
        return 1;
    }
    default:   // FWDV_VTR_CANCEL_SEARCH
        if (v->searchActive) {
            // The search is marked inactive and its hook detached before the call, so the hook is
            // not called twice and may itself start a new search.
            v->searchActive = 0;
            FWDV_VTR_HOOK h = v->search.hook;
            v->search.hook = nullptr;
            if (h) h(-1, v->search.refCon);
            wind(v, AVC_WIND_STOP);
        }
        return 1;
    }
}

int32_t _FWDV_DEVICE_VTR_SEARCH(FWDV_VTR *v, uint32_t target, FWDV_VTR_HOOK hook, void *refCon)
{
    // Already there: the hook is called before this function returns, and no search is started.
    if (v->timeCode == target) {
        if (hook) hook(0, refCon);
        return 1;
    }
    FWDV_VTR_SEARCH &s = v->search;
    s.step = FWDV_SEARCH_START;
    s.start = v->timeCode;
    s.target = target;
    s.hook = hook;
    s.refCon = refCon;
    // No real operand is 0, so the first steering pass always sends a speed.
    s.lastSpeed = 0;
    s.lastDistance = 0;
    v->searchActive = 1;
    return 1;
}

void _FWDV_DEVICE_VTR_SEARCH_TASKS(FWDV_VTR *v)
{
    FWDV_VTR_SEARCH &s = v->search;
    uint32_t tc = v->timeCode;
    switch (s.step) {
    case FWDV_SEARCH_START:
        play(v, AVC_PLAY_FORWARD);
        s.stepDeadline = TIMEOUT_MARK(0, kStepWaitSeconds);
        s.step = FWDV_SEARCH_WAIT_MOVE;
        return;
    case FWDV_SEARCH_WAIT_MOVE:
        // The deck's position is only trusted once the time code has changed from the starting
        // one. A tape that does not move within the deadline, as at its end, is rewound for a
        // while before another start.
        if (tc == s.start || tc == FWDV_NO_TIME) {
            if (TIMEOUT_IS_EXPIRED(s.stepDeadline)) {
                s.step = FWDV_SEARCH_REWIND;
                s.stepDeadline = TIMEOUT_MARK(0, kRewindSeconds);
                wind(v, AVC_WIND_REWIND);
            }
            return;
        }
        play(v, AVC_PLAY_FORWARD_PAUSE);
        // The direction is chosen once and kept until the target is hit or an overshoot restarts
        // the search.
        s.step = framesOf(tc) > framesOf(s.target) ? FWDV_SEARCH_BACKWARD : FWDV_SEARCH_FORWARD;
        return;
    case FWDV_SEARCH_REWIND:
        if (TIMEOUT_IS_EXPIRED(s.stepDeadline)) s.step = FWDV_SEARCH_START;
        return;
    default:
        break;
    }
    // Arrival needs an exact match; a target passed between two polls is caught by the growing
    // distance below.
    if (tc == s.target) {
        play(v, AVC_PLAY_FORWARD_PAUSE);
        v->searchActive = 0;
        FWDV_VTR_HOOK h = s.hook;
        s.hook = nullptr;
        if (h) h(0, s.refCon);
        return;
    }
    if (tc == FWDV_NO_TIME) return;   // no time code this frame: steer on the next
    uint32_t distance = uint32_t(std::abs(int64_t(framesOf(tc)) - int64_t(framesOf(s.target))));
    // The first measurement only sets the reference and opens a grace period in which the distance
    // may grow while the deck picks up the new direction.
    if (!s.lastDistance) {
        s.lastDistance = distance;
        s.overshootDeadline = TIMEOUT_MARK(0, kOvershootSeconds);
    } else if (distance > s.lastDistance && TIMEOUT_IS_EXPIRED(s.overshootDeadline)) {
        CP_CORE_MESSAGEC("[FW DV VTR] Overshoot, retrying", 0, nullptr, kLocation, 0, CP_MSG_LEVEL_ERROR);
        // Restarting resets the step, speed and distance but keeps target and hook, so the
        // requester hears nothing of the retry.
        _FWDV_DEVICE_VTR_SEARCH(v, s.target, s.hook, s.refCon);
        return;
    } else {
        s.lastDistance = distance;
    }
    // Speed falls as the target nears: 78 frames or more give 13, 60 give 10, and fewer than 12
    // give 1.
    uint32_t n = distance / kFramesPerSpeedStep;
    n = n < 1 ? 1 : (n > kMaxSearchSpeed ? kMaxSearchSpeed : n);
    uint8_t operand = uint8_t((s.step == FWDV_SEARCH_BACKWARD ? AVC_PLAY_PREVIOUS_FRAME : AVC_PLAY_NEXT_FRAME) + n);
    // Sent only on a change, so the deck is not given the same PLAY command every frame.
    if (operand != s.lastSpeed) {
        s.lastSpeed = operand;
        play(v, operand);
    }
}

void _FWDV_DEVICE_VTR_TASKS(FWDV_VTR *v)
{
    if (!v) return;
    // Taken before the polls, so a loss found by a poll below shows as offline on the next call.
    v->connected = !v->lost;
    uint32_t status = v->status, tc = v->timeCode;
    if (v->connected) {
        const uint8_t state[4] = {AVC_CTYPE_STATUS, AVC_SUBUNIT_TAPE, AVC_OP_TRANSPORT_STATE, AVC_STATE_INQUIRY};
        if (FWDV_DEVICE_RAW_AVC_CONTROL(v, state, sizeof state, 0) && v->response[0] == AVC_RESP_STABLE)
            status = statusOf(v->response[2], v->response[3], status);
        if (status == FWDV_ST_NO_MEDIUM) {
            tc = FWDV_NO_TIME;
        } else {
            const uint8_t ask[8] = {AVC_CTYPE_STATUS, AVC_SUBUNIT_TAPE, AVC_OP_TIME_CODE, AVC_TC_STATUS,
                                    kNoTime,          kNoTime,          kNoTime,           kNoTime};
            if (FWDV_DEVICE_RAW_AVC_CONTROL(v, ask, sizeof ask, 0) && v->response[0] == AVC_RESP_STABLE)
                _FWDV_BCD2TC(v->response + 4, &tc);
        }
    }
    if (!v->connected) {
        tc = FWDV_NO_TIME;
        // The last transport bits stay set beside the offline bit.
        status |= FWDV_ST_OFFLINE;
    } else {
        status &= ~FWDV_ST_OFFLINE;
    }
    if (v->searchActive) status |= FWDV_ST_SEARCHING;
    else status &= ~FWDV_ST_SEARCHING;
    if (status != v->status) {
        v->status = status;
        tell(v, FWDV_SUB_STATUS, &v->status);
    }
    if (tc != v->timeCode) {
        v->timeCode = tc;
        tell(v, FWDV_SUB_TIME_CODE, &v->timeCode);
    }
    // Runs after the hooks, which may have cancelled the search, and with the fresh time code in
    // v. The searching bit was computed earlier, so a search ending here clears it on the next
    // call.
    if (v->searchActive) _FWDV_DEVICE_VTR_SEARCH_TASKS(v);
}
