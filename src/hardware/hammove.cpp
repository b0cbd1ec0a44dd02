/*
 * hammove.cpp -- the move lifecycle: allocation, the idle's state steps
 * and their jobs, the timeline on the move's virtual player and its
 * timers, linking, the control sub-codes, routers and tuners, the state
 * broadcast (event 3300), disposal and the container reports.
 */
#include "hardware/hammove.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/flav.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/record.h"
#include "hardware/hamapi.h"
#include "hardware/hameng.h"
#include "players/mpr.h"
#include "players/mprstat.h"
#include "routers/mtrx.h"
#include "routers/mtx.h"

namespace {

constexpr uint32_t kFrameArgument = 1;   // sub-code 9: the first 16 bits of the argument
constexpr uint32_t kPropertyMaxDuration = 0x6D617864;   // 'maxd'
// Byte offsets in the property record that extend() fills: a 4-byte code at 36 and a 4-byte float
// at 48, so both lie inside the 56 bytes.
constexpr uint32_t kPropertyCodeAt = 36, kPropertyValueAt = 48, kPropertySize = 56;
constexpr uint32_t kSecondsPerDay = 86400;
// 2 to the 32nd, used as an exclusive upper bound when a player id arrives as a float. The largest
// float below it, 4294967040, still fits a uint32_t.
constexpr double kPlayerIdLimit = 4294967296.0;

// Null while there is no engine, so callers test the result before walking the list. The list
// belongs to the engine and owns its moves.
std::vector<std::unique_ptr<KELDHAM_TRANSACTION>> *moves(void)
{
    return gKELDHAM_ENG ? &gKELDHAM_ENG->moves : nullptr;
}

// room is the whole buffer with its length byte, so at most room - 1 characters are asked for. The
// default of 256 gives 255, the most a length byte can count.
void pstr(const std::string &s, uint8_t *out, size_t room = 256) { STR_C2P_MAX(s.c_str(), out, uint32_t(room - 1)); }

void debug(const std::string &text, const std::string &detail, int32_t code)
{
    uint8_t t[256], d[256];
    pstr(text, t);
    pstr(detail, d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_HARDWARE, t, d, code);
}

// Files the message under the move's id, passed as the debug code.
void debug(const KELDHAM_TRANSACTION *m, const std::string &text, const std::string &detail = "")
{
    debug(text, detail, int32_t(m->id));
}

// A move with client id 0 has no station to address, so nothing is sent for it.
void systemMessage(const KELDHAM_TRANSACTION *m, uint32_t number, const uint8_t *text)
{
    if (m->header.clientId) KELDACM_IMC_SYSTEM_MESSAGE(number, KELD_MOD_HARDWARE, m->header.clientId, text);
}

std::string tcText(uint32_t frames)
{
    const SMPTERec tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames));
    uint8_t t[16];
    SMPTE_TIME2STRING(&tc, t, 1);
    return STR_TEXT(t);
}

std::string flavourText(uint32_t code)
{
    uint8_t t[256];
    KELD_FLAV_2_TEXT(code, t, nullptr);
    return STR_TEXT(t);
}

// Asks the user interface for a full rebuild of its move list, needed when moves or their paths
// come and go. Both the engine and the callback may be absent.
void refreshList(void)
{
    if (gKELDHAM_ENG && gKELDHAM_UI.movesRebuild) gKELDHAM_UI.movesRebuild(gKELDHAM_ENG);
}

// The lighter alternative to refreshList(): it sets a flag in the engine and calls nothing.
void markRedraw(void)
{
    if (gKELDHAM_ENG) gKELDHAM_ENG->movesRedraw = 1;
}

// Derives the frame rate from the time code conversion: at 25 frames a second, 0:00:01:00 gives 25
// and the day has 25 * 86400 = 2160000 frames.
uint32_t framesPerDay(void)
{
    const SMPTERec second{0, 0, 1, 0};
    return SMPTE_TIME2FRAMES(&second) * kSecondsPerDay;
}

/* ---- the virtual player ---- */

uint32_t control(uint32_t player, uint16_t command, const void *data = nullptr, uint32_t clip = 0)
{
    // Player id 0 means that no player exists, and the command is dropped with answer 0. Callers
    // can therefore control a move whose virtual player could not be created.
    return player ? MPR_CONTROL(player, command, clip, data, nullptr, nullptr, 0) : 0;
}

// A position of mode 3 (start 0, end) or 4 (time code), of frames.
MPR_POSITION position(uint32_t flags, uint32_t frames)
{
    // The record is zeroed first, so a start asked for by MPR_POS_F_START is 0 and fields without
    // a flag hold nothing stray.
    MPR_POSITION p{};
    p.flags = flags;
    if (flags & MPR_POS_F_END) p.end = SMPTE_FRAMES2TIME(frames);
    if (flags & MPR_POS_F_POSITION) p.position = SMPTE_FRAMES2TIME(frames);
    return p;
}

// Command 26: the timeline ends past the move's end (at 23:00:00:00 for
// a move without a duration).
void timelineEnd(KELDHAM_TRANSACTION *m)
{
    // Positions count from the timeline's own zero, not from the move's first frame, so
    // KELDHAM_TIMELINE_START is added before duration and postroll. The tail keeps the limit
    // behind the finish timer, which sits at start + duration + postroll.
    MPR_POSITION p = position(MPR_POS_F_START | MPR_POS_F_END,
                              KELDHAM_TIMELINE_START + KELDHAM_TIMELINE_TAIL + m->duration + m->postroll);
    if (!m->duration) {
        const SMPTERec eleven{23, 0, 0, 0};
        p.end = SMPTE_TO_WORD(&eleven);
    }
    control(m->playerId, MPR_CMD_SET_LIMITS, &p);
}

// Declared ahead because registerTimer() passes it on, while its body needs helpers that are
// defined further down.
uint32_t timelineTimer(const uint32_t *, uint32_t, uint32_t moveId, uint32_t tag);

// Puts a timer at a frame of the move's virtual timeline and keeps its handle in the given slot.
// The timer carries the move's id instead of a pointer, so one that fires after the move is gone
// finds nothing and does no harm to memory.
void registerTimer(KELDHAM_TRANSACTION *m, uint32_t *timer, uint32_t frames, uint32_t tag, const char *text)
{
    // The slot may still hold an earlier timer, as when extend() shifts the stop. Without this the
    // old one would fire as well and its handle would be lost.
    MPR_TIMER_UNREGISTER(timer);
    *timer = MPR_TIMER_REGISTER(timelineTimer, SMPTE_FRAMES2TIME(frames), m->playerId, MPR_TR_PLAYING, 0, m->id, tag);
    debug(m, text, tcText(frames));
}

/* ---- the state machine's helpers ---- */

bool manual(const KELDHAM_TRANSACTION *m) { return m->header.mode == KELDHAM_MODE_MANUAL; }

// The flag records that the path was given back, so the idle's last step and
// _KELDHAM_MMOVE_DISPOSE() do not release it a second time.
void unlock(KELDHAM_TRANSACTION *m)
{
    _KELDHAM_MMOVE_PATH_UNLOCK(m);
    m->pathUnlocked = 1;
}

// Goes through the ordinary control entry with pipe 0, which skips the access tests there. The
// move is not deleted on return; deallocateMove() marks it and the idle finishes the work.
void deallocate(uint32_t moveId)
{
    const KELD_HAM_CONTROL c{moveId, KELDHAM_CTL_DEALLOCATE, 0, 0.0f};
    _KELDHAM_MMOVE_CONTROL(&c, 0);
}

// The player report from a step's component.
void report(KELDHAM_TRANSACTION *m, const KELDHAM_PATH_STEP *step)
{
    // Cleared before the early return, so a step without a component leaves 0.
    // _KELDHAM_MMOVE_JOB_PREPARE() tests for that 0 to fall back to another step.
    m->reportPlayer = 0;
    const KELDHAM_DEVCOMPONENT *c = step && step->node ? step->node->component : nullptr;
    if (!c) return;
    // The setup block is kept big-endian, hence the conversion on reading.
    m->reportPlayer = CORE_GET_BE32(c->setup + KELDHAM_TRC_PLAYER);
    m->reportComponent = c->id;
    const uint8_t *name = c->setup + KELDHAM_TRC_PLAYER_NAME;
    STR_COPY_MAX(m->reportName, name, KELDHAM_NAME_SIZE - 1);
    // An alias replaces the player id, while the reported name stays the one from the setup;
    // reportAlias tells listeners that the two differ in origin.
    m->reportAlias = c->aliasedPlayer ? 1 : 0;
    if (c->aliasedPlayer) m->reportPlayer = c->aliasedPlayer;
}

// Null for a step without a node or whose node is no transcoder track, such as a router output.
const KELDHAM_TRANSCODER_TRACK *trackOf(const KELDHAM_PATH_STEP &s) { return s.node ? s.node->track : nullptr; }

/* ---- the device hook and the timers ---- */

int32_t deviceHook(uint32_t, int32_t event, uint32_t command, uint32_t, void *, uint32_t moveId)
{
    // Called by the virtual player for each command given to it. It only prepares the matching
    // actions and sets the timeline state; _KELDHAM_MMOVE_JOB_AUTO() carries the actions out in
    // later idle passes.
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(moveId);
    if (!m) return 0;
    // After a direct control the move no longer follows its timeline, so this comes before the
    // event and state tests and answers 1 for whatever arrives.
    if (m->manualOverride) return 1;
    // Commands outside the AUTO state change nothing here, so a player command during preroll or
    // cleanup cannot restart actions.
    if (event != MPR_DEVHOOK_BEGIN || m->state != KELDHAM_MOVE_AUTO) return 0;
    switch (command) {
    case MPR_CMD_PLAY: {
        // Stop and rewind actions are reset together with play, so that a move played a second
        // time can stop and rewind again.
        for (uint32_t c : {KELDHAM_ACTION_PLAY, KELDHAM_ACTION_STOP, KELDHAM_ACTION_REW})
            _KELDHAM_MMOVE_ACTIONS_RESET(m, c);
        m->timeline = KELDHAM_TL_PLAYING;
        _KELDHAM_MMOVE_SETROUTERS(m);
        markRedraw();
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_STARTING, m, KELDHAM_TEXT_STARTING, nullptr, nullptr);
        // The times set at allocation were estimates; the real start replaces them now that the
        // player runs.
        CPT_GET(&m->start);
        m->end = m->start;
        // The end is the last frame itself, not the one after it: 100 frames from frame 0 end at
        // 99. The test also keeps a zero duration from wrapping around in the subtraction.
        if (m->duration) CPT_ADD_FRAMES(&m->end, m->duration - 1);
        break;
    }
    case MPR_CMD_REW:
        _KELDHAM_MMOVE_TIMELINE_REWIND(m);
        _KELDHAM_MMOVE_ACTIONS_RESET(m, KELDHAM_ACTION_REW);
        m->timeline = KELDHAM_TL_REWINDING;
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_REWOUND, m, KELDHAM_TEXT_REWIND, nullptr, nullptr);
        break;
    // A still is handled exactly as a stop, down to the broadcast state.
    case MPR_CMD_STOP:
    case MPR_CMD_STILL:
        _KELDHAM_MMOVE_ACTIONS_RESET(m, KELDHAM_ACTION_STOP);
        m->timeline = KELDHAM_TL_STOPPING;
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_STOPPED, m, KELDHAM_TEXT_STOP, nullptr, nullptr);
        break;
    default:
        break;
    }
    return 0;
}

// Handles the timers set by registerTimer(), told apart by their tag. A move that was deleted or
// is under direct control ignores them, so its state flags then stay as they were.
uint32_t timelineTimer(const uint32_t *, uint32_t, uint32_t moveId, uint32_t tag)
{
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(moveId);
    if (!m || m->manualOverride) return 0;
    MPR_STATUS st{};
    switch (tag) {
    case KELDHAM_TAG_START:
        // Set ahead of the broadcast. From here on advance() has an effect, extend() also updates
        // recording clips, and a deallocation announces the end of the move.
        m->onAir = 1;
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_ON_AIR, m, KELDHAM_TEXT_ON_AIR, nullptr, nullptr);
        // The status is read for the debug text alone; it shows how far the player was past the
        // timer's position when this ran.
        MPR_GET_STATUS(m->playerId, &st);
        {
            const SMPTERec tc = SMPTE_FROM_WORD(st.position);
            debug(m, "HAM Fired Start Timer", tcText(SMPTE_TIME2FRAMES(&tc)));
        }
        break;
    case KELDHAM_TAG_NEXT:
        // The linked move is looked up again because it may have been deleted since the link was
        // made.
        if (KELDHAM_TRANSACTION *next = _KELDHAM_MMOVE_FIND(m->nextMove)) control(next->playerId, MPR_CMD_PLAY);
        // A link is used up by one firing; starting the follower again takes a new
        // _KELDHAM_MMOVE_LINK().
        m->nextMove = 0;
        debug(m, "HAM Fired Next Start Timer");
        break;
    case KELDHAM_TAG_STOP:
        m->offAir = 1;
        debug(m, "HAM Fired Stop Timer");
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_OFF_AIR, m, KELDHAM_TEXT_OFF_AIR, nullptr, nullptr);
        break;
    case KELDHAM_TAG_DONE:
        // Set before the deallocation below, since deallocateMove() broadcasts COMPLETED for an
        // on-air move whose flag is still clear.
        m->completed = 1;
        debug(m, "HAM Fired Finish Timer");
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_COMPLETED, m, KELDHAM_TEXT_COMPLETED, nullptr, nullptr);
        if (m->header.flags & KELDHAM_MMOVE_F_AUTO_DEALLOCATE) KELDHAM_MMOVE_DEALLOCATE(nullptr, m->id);
        break;
    default:
        break;
    }
    return 0;
}

/* ---- who may control ---- */

void refused(const KELD_HAM_CONTROL *c, uint32_t pipe, const char *why)
{
    // Longer texts are cut by snprintf to the buffer, so the reason, which comes last, is what
    // would be shortened.
    char info[96];
    snprintf(info, sizeof info, "sub-code %d, move %u, pipe %u: %s", c->subCode, c->moveId, pipe, why);
    CP_CORE_MESSAGEC("[HAM] A move control was refused", -5000, info, KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

bool fullAccess(uint32_t pipe)
{
    // The user must be a verified one; a pipe for which the id is 0 has no rights at all.
    const uint32_t user = _KELDACM_PIPE_VERIFIED_USER(pipe);
    return user && (KELDACM_USER_RIGHTS(user, KELDACM_RIGHTS_HARDWARE) & NTM_ACCESS_FULL);
}

bool mayModify(uint32_t pipe)
{
    // Wider than fullAccess(): either the full or the modify right is enough.
    const uint32_t user = _KELDACM_PIPE_VERIFIED_USER(pipe);
    return user && (KELDACM_USER_RIGHTS(user, KELDACM_RIGHTS_HARDWARE) & (NTM_ACCESS_FULL | NTM_ACCESS_MODIFY));
}

// A whole number in [lo, hi], else false.
bool whole(float v, double lo, double hi)
{
    // The upper bound is exclusive. NaN and infinity fail first, and the callers rely on the range
    // test because converting an out-of-range float to an integer is undefined.
    return std::isfinite(v) && double(v) >= lo && double(v) < hi && std::trunc(v) == v;
}

// Lengthens the move while it may already be running. With duration 500 and by 100, the stop timer
// moves to start + 600 and the finish timer to start + 600 + postroll.
void extend(KELDHAM_TRANSACTION *m, uint32_t by)
{
    m->duration += by;
    debug(m, "HAM Extending Duration", tcText(m->duration));
    // The limit has to move along with the duration, or the player would reach its old end before
    // the new timers.
    timelineEnd(m);
    // A timer that has already fired is not set again, which would announce the same state twice.
    if (!m->offAir)
        registerTimer(m, &m->stopTimer, KELDHAM_TIMELINE_START + m->duration, KELDHAM_TAG_STOP,
                      "HAM Re-Register Stop Timer");
    if (!m->completed)
        registerTimer(m, &m->finishTimer, KELDHAM_TIMELINE_START + m->duration + m->postroll, KELDHAM_TAG_DONE,
                      "HAM Re-Register Finish Timer");
    // Recording clips need telling only between on air and off air.
    if (!m->onAir || m->offAir) return;
    for (auto &a : m->actions) {
        // Only record-side actions on a clip device with a clip already made can take the new
        // maximum length.
        if (!a->playerId || !a->recordSide || !a->clipDevice || !a->path || !a->path->recordClip) continue;
        uint8_t property[kPropertySize] = {};
        // The property's value is a float, so the whole new duration in frames, not the added
        // part, is converted before it is copied in.
        const float frames = float(m->duration);
        memcpy(property + kPropertyCodeAt, &kPropertyMaxDuration, 4);
        memcpy(property + kPropertyValueAt, &frames, 4);
        control(a->playerId, MPR_CMD_SET_PROPERTY, property, a->path->recordClip);
    }
}

// Sends the step command to the first play-side action that has a player, then returns; other
// play-side actions are left alone. Before the move is on air nothing is sent.
void advance(KELDHAM_TRANSACTION *m)
{
    debug(m, "HAM Advance event Job");
    if (!m->onAir) return;
    for (auto &a : m->actions) {
        if (!a->playerId || !a->playSide) continue;
        uint8_t argument[4] = {};
        const uint16_t one = kFrameArgument;
        // Copies the 16-bit value into the first two of the four bytes; the other two stay zero.
        memcpy(argument, &one, sizeof one);
        MPR_CONTROL(a->playerId, MPR_CMD_KIND_30, uint32_t(-1), argument, nullptr, nullptr, 0);
        debug(m, "HAM Advance event Action");
        return;
    }
}

// Takes the move off its timeline and passes single commands to the last clip used. No code here
// clears manualOverride again, so the hook and timers stay silent for the rest of the move's life.
void directControl(KELDHAM_TRANSACTION *m, const KELD_HAM_CONTROL *c)
{
    // Must precede the stop below. The hook then returns at once, instead of resetting the stop
    // actions and broadcasting STOPPED.
    m->manualOverride = 1;
    // Counts the move as on air, so that a later deallocation still announces OFF_AIR and
    // COMPLETED.
    m->onAir = 1;
    control(m->playerId, MPR_CMD_STOP);
    // An argument of 0 takes over control and stops the virtual player without commanding the
    // clip.
    if (!c->argument) return;
    debug(m, "HAM Direct MPR Control");
    if (!m->lastClip) return;
    const uint16_t command = uint16_t(c->argument);
    if (command == MPR_CMD_SHUTTLE) {
        // Shuttle takes the float itself as its data, while step below takes a 16-bit count.
        control(m->lastClipPlayer, command, &c->value, m->lastClip);
    } else if (command == MPR_CMD_STEP) {
        // Going through int32_t keeps backward steps: -1.0 becomes -1 and then 0xFFFF, the 16-bit
        // form of -1.
        const uint16_t count = uint16_t(int32_t(c->value));
        control(m->lastClipPlayer, command, &count, m->lastClip);
    } else {
        control(m->lastClipPlayer, command, nullptr, m->lastClip);
    }
}

// Starts the end of a move without deleting it, so pointers held by the caller stay valid until a
// later idle pass.
void deallocateMove(KELDHAM_TRANSACTION *m)
{
    // A second request is ignored; the finish timer, a client and a device error may all ask for
    // the same move.
    if (m->deallocRequested) return;
    m->deallocRequested = 1;
    debug(m, "HAM De-allocate");
    if (m->onAir) {
        // Listeners get both closing states even when the move is cut short; the flags leave out
        // those already sent by the timers.
        if (!m->offAir) _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_OFF_AIR, m, KELDHAM_TEXT_OFF_AIR, nullptr, nullptr);
        if (!m->completed)
            _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_COMPLETED, m, KELDHAM_TEXT_COMPLETED, nullptr, nullptr);
    }
    control(m->playerId, MPR_CMD_STOP);
    if (m->state == KELDHAM_MOVE_PREROLL) {
        // Preroll actions may be under way, so the state is left alone. The idle looks at this
        // flag when _KELDHAM_MMOVE_JOB_PREPARE() succeeds and then goes to cleanup instead of
        // play.
        m->disposePending = 1;
    } else {
        // The path is free for other moves at once, while the idle's KILL step still runs the
        // cleanup actions before it deletes the move.
        unlock(m);
        m->state = KELDHAM_MOVE_KILL;
    }
}

}  // namespace

/* ---- allocation ---- */

uint32_t _KELDHAM_MMOVE_ALLOCATE(const KELDHAM_MMOVE *h, const KELD_MATERIAL_SPEC *sources,
                                 const KELD_MATERIAL_SPEC *destinations)
{
    // Only builds the move and its virtual player and returns its id, or 0 on failure. Finding a
    // path, locking it and preparing devices follow step by step in KELDHAM_MMOVE_IDLE().
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e || !h) return 0;
    // 1.
    const auto mine = std::count_if(e->moves.begin(), e->moves.end(),
                                    [&](const auto &m) { return m->header.clientId == h->clientId; });
    // Moves without a client share id 0 and are therefore counted together against the same limit.
    if (size_t(mine) >= KELDHAM_MOVES_PER_CLIENT) {
        char info[64];
        snprintf(info, sizeof info, "client %u has %u moves", h->clientId, KELDHAM_MOVES_PER_CLIENT);
        CP_CORE_MESSAGEC("[HAM] No more moves for this client", -108, info, KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    auto made = std::unique_ptr<KELDHAM_TRANSACTION>(new (std::nothrow) KELDHAM_TRANSACTION{});
    if (!made) return 0;
    KELDHAM_TRANSACTION *m = made.get();
    // The list takes ownership here. The move itself stays at its address when the vector grows,
    // so m remains usable.
    e->moves.push_back(std::move(made));
    // Ids come from a running counter and not from the list position, so they keep naming the same
    // move when others are deleted.
    m->id = ++e->moveCounter;
    m->state = KELDHAM_MOVE_INIT;
    m->timeline = KELDHAM_TL_IDLE;
    // 2. and 4.
    m->header = *h;
    try {
        // A null list is copied as empty whatever count the header gives, because the count is
        // then replaced by 0.
        m->sources.assign(sources, sources + (sources ? h->sourceCount : 0));
        m->destinations.assign(destinations, destinations + (destinations ? h->destinationCount : 0));
    } catch (const std::bad_alloc &) {
        // The move is already in the list, so it is not freed here. With KILL and cleanupDone set,
        // the next idle pass disposes of it without running any actions.
        m->state = KELDHAM_MOVE_KILL;
        m->cleanupDone = 1;
        return 0;
    }
    // The counts now match the copied lists: a header that says 3 sources with a null list ends up
    // with 0.
    m->header.sourceCount = uint16_t(m->sources.size());
    m->header.destinationCount = uint16_t(m->destinations.size());
    // 3.
    if (h->name[0]) {
        STR_COPY(m->name, h->name);
    } else {
        std::string from;
        if (!m->sources.empty()) {
            const KELD_MATERIAL_SPEC &s = m->sources[0];
            // The first source names the move by its own name, else its file name, else the text
            // of its flavour.
            from = s.name[0] ? STR_TEXT(s.name) : s.fileName[0] ? STR_TEXT(s.fileName) : flavourText(s.flavor);
        }
        const uint32_t to = m->destinations.empty() ? 0 : m->destinations[0].flavor;
        pstr("\"" + from + "\" to \"" + flavourText(to) + "\"", m->name);
    }
    // 5.
    KELDHAM_PLAYER_NAME(m->id, m->playerName);
    // The hook gets the move's id, not its address. A failure leaves player id 0, and control()
    // then drops every command.
    m->playerId = MPR_VIRTUAL_CREATE(m->playerName, deviceHook, m->id, KELDHAM_VIRTUAL_CAPS, 0);
    refreshList();
    // 6.
    if (h->emulatorId && m->playerId) {
        MPR_ATTACH_EMU2PLAYER(h->emulatorId, m->playerId);
        // A first destination with a container makes the emulator follow recording; without a
        // destination or container it follows playing.
        const bool play = m->destinations.empty() || !m->destinations[0].containerId;
        debug(play ? "Setting Emulator to Trigger on Play Events (Follow Mode)"
                   : "Setting Emulator to Trigger on Record Events",
              "", 0);
        MPR_EMU_SET_MODE(h->emulatorId, play ? KELDHAM_EMU_FOLLOW_PLAY : KELDHAM_EMU_FOLLOW_RECORD);
    }
    // 7.
    m->postroll = KELDHAM_POSTROLL_FRAMES;
    // A duration in the header wins. Otherwise the longest source counts, so 250 and 400 frames
    // give 400. If all are 0 the duration stays 0 and the timeline gets its fixed end.
    m->duration = CPD_TO_FRAMES(&h->duration);
    if (!m->duration)
        for (const KELD_MATERIAL_SPEC &s : m->sources) m->duration = std::max(m->duration, s.duration.frameCount);
    // 8.
    if (!h->start.day) {
        // A start without a day means no date was given, so the time is estimated from now with a
        // margin added. A given start yields the last frame instead, duration - 1 after it.
        CPT_GET(&m->start);
        m->end = m->start;
        CPT_ADD_FRAMES(&m->end, m->duration);
        CPT_ADD_SECONDS(&m->end, KELDHAM_OPEN_END_SECONDS);
    } else {
        m->start = m->end = h->start;
        if (m->duration) CPT_ADD_FRAMES(&m->end, m->duration - 1);
    }
    return m->id;
}

uint32_t _KELDHAM_MMOVE_ALLOCATE_REQUEST(KELDACM_IMC_MSG *, const void *data, uint32_t size)
{
    // Logs and answers 0, which is also what a failed allocation returns.
    auto refused = [&] {
        char info[48];
        snprintf(info, sizeof info, "%u bytes", data ? size : 0);
        CP_CORE_MESSAGEC("[HAM] A move request does not hold what it counts", -50, info, KELDHAM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0u;
    };
    // The header must be there in full before its counts can be read.
    if (!data || size < KELD_SWXL_HAM_PACK_HEADER) return refused();
    // A copy is needed because the byte swap works in place and the request's data is const.
    std::vector<uint8_t> p(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    if constexpr (std::endian::native == std::endian::little)
        if (!_KELD_SWXL_HAM_PACK(p.data(), size, KELD_SWXL_PACK_ARRIVED)) return refused();
    // Copied out of the byte buffer, which need not be aligned for the structure.
    KELDHAM_MMOVE h;
    memcpy(&h, p.data(), sizeof h);
    // Checked once the counts are in native order; the first test covers only the header, this one
    // all the specs the header claims.
    if (size < KELDHAM_MMOVE_SIZE(h.sourceCount, h.destinationCount)) return refused();
    std::vector<KELD_MATERIAL_SPEC> specs(size_t(h.sourceCount) + h.destinationCount);
    if (!specs.empty()) memcpy(specs.data(), p.data() + sizeof h, specs.size() * sizeof(KELD_MATERIAL_SPEC));
    // Sources lie first and destinations directly behind them. The vector may go out of scope
    // afterwards, since the allocation copies both lists.
    return _KELDHAM_MMOVE_ALLOCATE(&h, specs.data(), specs.data() + h.sourceCount);
}

/* ---- look-ups ---- */

KELDHAM_TRANSACTION *_KELDHAM_MMOVE_FIND(uint32_t id)
{
    // Id 0 never matches, so an unset link or id yields null. The pointer holds only until the
    // move is erased, which is why hooks and timers keep ids.
    auto *list = moves();
    if (!list || !id) return nullptr;
    for (auto &m : *list)
        if (m->id == id) return m.get();
    return nullptr;
}

int32_t _KELDHAM_MMOVE_SANITY_CHECK(const KELDHAM_TRANSACTION *move, const KELDHAM_ACTION *action)
{
    // Compares addresses and never reads through its arguments, so even a pointer to something
    // deleted may be passed. When an action is given, the move argument plays no part.
    auto *list = moves();
    if (!list) return 0;
    for (auto &m : *list) {
        if (!action && m.get() == move) return 1;
        if (action)
            for (auto &a : m->actions)
                if (a.get() == action) return 1;
    }
    return 0;
}

int32_t _KELDHAM_MMOVE_NODE_REFERRED(const KELDHAM_NODE *node)
{
    // Tells whether a scout or path still points at the node, as start, step or saved walk
    // position. The node must stay alive while the answer is 1.
    auto *list = moves();
    if (!list) return 0;
    for (auto &m : *list)
        for (auto *set : {&m->scouts, &m->paths})
            for (auto &p : *set) {
                if (p->start == node) return 1;
                for (const KELDHAM_PATH_STEP &s : p->steps)
                    if (s.node == node) return 1;
                for (const KELDHAM_SCOUT_FRAME &f : p->walk)
                    if (f.node == node || f.next == node) return 1;
            }
    return 0;
}

/* ---- the broadcast ---- */

void _KELDHAM_MMOVE_BROADCAST_STATE(int16_t code, KELDHAM_TRANSACTION *m, const char *text,
                                    const KELD_MATERIAL_SPEC *first, const KELD_MATERIAL_SPEC *second)
{
    // Builds the event from the move's current fields, including what report() stored, so those
    // must be set before a state that should show them.
    if (!m) return;
    auto s = std::unique_ptr<KELD_HAM_STATE>(new (std::nothrow) KELD_HAM_STATE);
    if (!s) return;
    CPT now;
    CPT_GET(&now);
    KELDHAM_STATE_MAKE(s.get(), m->id, code, text, &now);
    s->playerId = m->playerId;
    STR_COPY(s->playerName, m->playerName);
    s->pathPlayerId = m->reportPlayer;
    STR_COPY(s->pathPlayerName, m->reportName);
    s->alias = m->reportAlias;
    s->componentId = m->reportComponent;
    s->sourceId1 = m->reportSource1;
    s->sourceId2 = m->reportSource2;
    // The total covers preroll and postroll too: 125 + 500 + 50 frames give 675.
    CPD_MAKE_FROM_FRAMES(&s->total, m->preroll + m->duration + m->postroll);
    if (first) s->first = *first;
    if (second) s->second = *second;
    // The swap to wire order is done in place and so must come last; after it the fields are no
    // longer readable here.
    if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(s.get());
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_MATERIAL_MOVE, s.get(), sizeof *s, 0);
}

void _KELDHAM_MMOVE_REPORT_PATH_SELECTION(KELDHAM_TRANSACTION *, const KELDHAM_PATH_STEP *step, const char *text,
                                          int32_t error)
{
    // A positive error is sent as debug code -1 and anything else as 0; a step without a component
    // leaves the detail empty.
    const KELDHAM_DEVCOMPONENT *c = step && step->node ? step->node->component : nullptr;
    debug(text ? text : "", c ? STR_TEXT(c->name) : "", error > 0 ? -1 : 0);
}

/* ---- the jobs ---- */

int32_t _KELDHAM_MMOVE_JOB_SELECT_PATH(KELDHAM_TRANSACTION *m)
{
    // 1.
    _KELDHAM_MMOVE_PATH_SELECT(m);
    // 2.
    std::string list;
    // Collects the device of each transcoder track in path order. The text goes out later with the
    // READY state.
    for (auto &p : m->paths)
        for (const KELDHAM_PATH_STEP &s : p->steps)
            if (trackOf(s) && s.node->component && s.node->component->device) {
                if (!list.empty()) list += KELDHAM_TEXT_PATH_SEPARATOR;
                list += STR_TEXT(s.node->component->device->name);
            }
    pstr(list, m->deviceList);
    // 3.
    for (auto &p : m->paths)
        if (!p->steps.empty())
            _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_PATH, m, nullptr, &p->steps.back().output,
                                           &p->steps.front().input);
    // 4.
    if (m->header.flags & KELDHAM_MMOVE_F_CHECK_ONLY) {
        // A check stops after reporting whether a path exists. The 0 returned makes the idle set
        // KILL, so no device is locked.
        _KELDHAM_MMOVE_BROADCAST_STATE(m->paths.empty() ? KELDHAM_STATE_CHECK_NO_PATH : KELDHAM_STATE_CHECK_PATH, m,
                                       KELDHAM_TEXT_NOT_SET_UP, nullptr, nullptr);
        return 0;
    }
    // 5.
    if (m->paths.empty()) {
        // This state lasts only for a manual move, which returns 1. For the others the 0 makes the
        // idle overwrite it with KILL.
        m->state = KELDHAM_MOVE_MANUAL;
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_NO_PATH, m, KELDHAM_TEXT_NO_PATH, nullptr, nullptr);
        return manual(m) ? 1 : 0;
    }
    // 6.
    m->state = KELDHAM_MOVE_LOCKING;
    return 1;
}

int32_t _KELDHAM_MMOVE_JOB_PATHLOCK(KELDHAM_TRANSACTION *m)
{
    // 1.
    uint8_t timedOut = 0;
    // Not ready is no failure: 0 is returned with the state unchanged, and the idle tries again on
    // its next pass until the timeout is reported.
    if (!_KELDHAM_MMOVE_PATH_READY(m, &timedOut)) {
        if (timedOut) {
            m->state = KELDHAM_MOVE_KILL;
            _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_FAILED, m, KELDHAM_TEXT_TIMEOUT, nullptr, nullptr);
        }
        return 0;
    }
    // 2.
    if (!_KELDHAM_MMOVE_PATH_LOCK(m)) {
        // A manual move lives on without its devices, while an automatic one is given up.
        m->state = manual(m) ? KELDHAM_MOVE_MANUAL : KELDHAM_MOVE_KILL;
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_NO_PATH, m, KELDHAM_TEXT_IN_USE, nullptr, nullptr);
        return 0;
    }
    // 3.
    if (!(m->header.flags & KELDHAM_MMOVE_F_NO_CROSSPOINTS)) _KELDHAM_MMOVE_SETROUTERS(m);
    // Tuners are set even when the flag above suppresses the router crosspoints.
    _KELDHAM_MMOVE_SETTUNERS(m);
    // 4.
    if (!_KELDHAM_MMOVE_BUILD_ACTIONS(m)) {
        // The path is locked by now; the idle's KILL step releases it after the cleanup actions.
        m->state = KELDHAM_MOVE_KILL;
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_FAILED, m, KELDHAM_TEXT_DEVICE_ERROR, nullptr, nullptr);
        return 0;
    }
    return 1;
}

int32_t _KELDHAM_MMOVE_JOB_PREPARE(KELDHAM_TRANSACTION *m)
{
    // 1.
    int32_t error = 0;
    // The init actions may need many idle passes. Until they are finished this returns 0 and the
    // move stays in PREROLL.
    if (!_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_INIT, &error)) return 0;
    // 2.
    if (error) {
        // An automatic move goes to POSTROLL, not straight to KILL, so that its cleanup actions
        // undo what the preroll had begun.
        m->state = manual(m) ? KELDHAM_MOVE_MANUAL : KELDHAM_MOVE_POSTROLL;
        systemMessage(m, KELDHAM_SYSMSG_PREROLL, nullptr);
        _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_FAILED, m, KELDHAM_TEXT_PREROLL, nullptr, nullptr);
        m->prepared = 1;
        return 0;
    }
    // 3.
    if (manual(m)) {
        _KELDHAM_MMOVE_SETROUTERS(m);
        _KELDHAM_MMOVE_SETTUNERS(m);
    }
    const KELDHAM_PATH *first = m->paths.empty() ? nullptr : m->paths.front().get();
    if (first && !first->steps.empty()) {
        // A manual move reports the player of its first step. An automatic one reports the last
        // step, or the first when the last has no player.
        report(m, manual(m) ? &first->steps.front() : &first->steps.back());
        if (!manual(m) && !m->reportPlayer) report(m, &first->steps.front());
        m->reportSource1 = first->sourceId1;
        m->reportSource2 = first->sourceId2;
    }
    // 4.
    const KELD_MATERIAL_SPEC *second = first && !first->steps.empty() ? &first->steps.front().input : nullptr;
    _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_READY, m, STR_TEXT(m->deviceList).c_str(), nullptr, second);
    m->prepared = 1;
    // Done after prepared is set and READY is sent; it cues the virtual player and arms the
    // timers, without which a later play would announce nothing.
    _KELDHAM_MMOVE_TIMELINE_REWIND(m);
    return 1;
}

int32_t _KELDHAM_MMOVE_JOB_AUTO(KELDHAM_TRANSACTION *m)
{
    // Returning 1 ends the AUTO state; 0 means the move is waiting or still busy.
    switch (m->timeline) {
    case KELDHAM_TL_IDLE: {
        // An idle timeline without a play action has nothing to wait for, so the move goes on to
        // POSTROLL.
        if (!_KELDHAM_MMOVE_ACTIONS_EXISTS(m, KELDHAM_ACTION_PLAY)) return 1;
        if (!(m->header.flags & KELDHAM_MMOVE_F_WAIT_START)) {
            // The player's hook changes the timeline, so this flag keeps a second PLAY from being
            // sent while the timeline still reads idle.
            if (m->playSent) return 0;
            if (m->header.startMode != KELDHAM_START_ABSOLUTE || !m->header.start.day) {
                m->playSent = 1;
                control(m->playerId, MPR_CMD_PLAY);
                return 0;
            }
            // The idle comes here on each pass, and the flag limits the waiting message to one.
            if (!m->waitingReported) {
                m->waitingReported = 1;
                _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_WAITING, m, KELDHAM_TEXT_WAIT_ABSOLUTE, nullptr, nullptr);
            }
            CPT now, due = m->header.start;
            CPT_GET(&now);
            // Play begins early by the preroll, so that the material is on air at the wanted time:
            // start 10:00:00:00 with 125 frames at 25 a second is due at 09:59:55:00.
            CPT_SUB_FRAMES(&due, m->preroll);
            if (CPT_AFTER(&now, &due)) {
                m->playSent = 1;
                control(m->playerId, MPR_CMD_PLAY);
            }
        } else if (!m->playSent && !m->waitingReported) {
            // With KELDHAM_MMOVE_F_WAIT_START this job never sends PLAY itself; a start control or
            // a trigger must.
            m->waitingReported = 1;
            _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_WAITING, m, KELDHAM_TEXT_WAIT_START, nullptr, nullptr);
        }
        return 0;
    }
    case KELDHAM_TL_STOPPING:
        if (_KELDHAM_MMOVE_ACTIONS_EXECUTE_CHECK(m, KELDHAM_ACTION_STOP, nullptr)) m->timeline = KELDHAM_TL_IDLE;
        return 0;
    case KELDHAM_TL_REWINDING:
        if (_KELDHAM_MMOVE_ACTIONS_EXECUTE_CHECK(m, KELDHAM_ACTION_REW, nullptr)) m->timeline = KELDHAM_TL_IDLE;
        return 0;
    case KELDHAM_TL_PLAYING:
        // Runs the play actions over as many passes as they need. Back at idle, the move's next
        // steps are decided by the branch above.
        if (_KELDHAM_MMOVE_ACTIONS_EXECUTE_CHECK(m, KELDHAM_ACTION_PLAY, nullptr)) m->timeline = KELDHAM_TL_IDLE;
        return 0;
    default:
        return 0;
    }
}

// A manual move waits for controls. The 0 tells the idle that no work was done.
int32_t _KELDHAM_MMOVE_JOB_MANUAL(KELDHAM_TRANSACTION *) { return 0; }

/* ---- the timeline ---- */

void _KELDHAM_MMOVE_TIMELINE_REWIND(KELDHAM_TRANSACTION *m)
{
    // 1.
    timelineEnd(m);
    // 2.
    const MPR_POSITION go = position(MPR_POS_F_POSITION, KELDHAM_TIMELINE_START - std::min(m->preroll, 3000u));
    // Cues before the start by the preroll, at most 3000 frames: preroll 125 stands at start -
    // 125, preroll 5000 at start - 3000.
    control(m->playerId, MPR_CMD_GOTO, &go);
    // 3.
    for (uint32_t *t : {&m->startTimer, &m->stopTimer, &m->finishTimer, &m->nextTimer}) MPR_TIMER_UNREGISTER(t);
    // The loop above also drops the timer of a link; only _KELDHAM_MMOVE_LINK() registers that
    // one.
    registerTimer(m, &m->startTimer, KELDHAM_TIMELINE_START, KELDHAM_TAG_START, "HAM Register Start Timer");
    // 4.
    if (m->header.flags & KELDHAM_MMOVE_F_OPEN_ENDED) return;
    // Reached only by moves that are not open-ended. Stop marks the end of the material and finish
    // comes later by the postroll.
    registerTimer(m, &m->stopTimer, KELDHAM_TIMELINE_START + m->duration, KELDHAM_TAG_STOP, "HAM Register Stop Timer");
    registerTimer(m, &m->finishTimer, KELDHAM_TIMELINE_START + m->duration + m->postroll, KELDHAM_TAG_DONE,
                  "HAM Register Finish Timer");
}

/* ---- the idle ---- */

void KELDHAM_MMOVE_IDLE(void)
{
    // Gives each move one step per call, so long work such as scouting or preroll is spread over
    // many calls and one move does not hold up the others.
    auto *list = moves();
    if (!list) return;
    bool rebuild = false, changed = false;
    // Ids, so that a step may delete any move (its own included).
    std::vector<uint32_t> ids;
    for (auto &m : *list) ids.push_back(m->id);
    for (uint32_t id : ids) {
        // A step taken for an earlier move may have deleted this one, so the id is looked up
        // afresh.
        KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(id);
        if (!m) continue;
        const uint32_t was = m->state;
        bool worked = true;
        switch (m->state) {
        case KELDHAM_MOVE_INIT:
            // When no scout could be sent out, the search is skipped and the next step reports the
            // missing path.
            m->state = _KELDHAM_MMOVE_SCOUT_SPAWN(m) ? KELDHAM_MOVE_SCOUTING : KELDHAM_MOVE_PATH_DONE;
            break;
        case KELDHAM_MOVE_SCOUTING:
            if (m->scoutIndex < m->scouts.size()) {
                KELDHAM_PATH *scout = m->scouts[m->scoutIndex].get();
                _KELDHAM_MMOVE_SCOUT_ONE(m, scout);
                // An unfinished scout is continued on the next pass; the index moves on only when
                // it is done.
                if (scout->finished) m->scoutIndex++;
            }
            if (m->scoutIndex >= m->scouts.size()) m->state = KELDHAM_MOVE_PATH_DONE;
            break;
        case KELDHAM_MOVE_PATH_DONE:
            _KELDHAM_MMOVE_SCOUT_CLEANUP(m);
            // The job may have set a state itself, but its 0 overrides that with KILL.
            if (!_KELDHAM_MMOVE_JOB_SELECT_PATH(m)) m->state = KELDHAM_MOVE_KILL;
            rebuild = true;
            break;
        case KELDHAM_MOVE_LOCKING:
            if (_KELDHAM_MMOVE_JOB_PATHLOCK(m)) {
                m->state = KELDHAM_MOVE_PREROLL;
                if (gKELDHAM_ENG) gKELDHAM_ENG->treeRedraw = 1;
            }
            rebuild = true;
            break;
        case KELDHAM_MOVE_PREROLL:
            if (_KELDHAM_MMOVE_JOB_PREPARE(m)) {
                // A deallocation arrived during preroll; with the init actions now finished,
                // cleanup can run.
                if (m->disposePending) {
                    m->disposePending = 0;
                    m->state = KELDHAM_MOVE_POSTROLL;
                } else if (manual(m)) {
                    m->state = KELDHAM_MOVE_MANUAL;
                } else {
                    m->state = KELDHAM_MOVE_AUTO;
                    m->timeline = KELDHAM_TL_IDLE;
                }
            }
            rebuild = true;
            break;
        case KELDHAM_MOVE_POSTROLL: {
            int32_t error = 0;
            if (_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_CLEANUP, &error)) {
                m->cleanupDone = 1;
                m->state = KELDHAM_MOVE_KILL;
            }
            break;
        }
        case KELDHAM_MOVE_KILL: {
            // KILL takes at least two passes for a move that still needs cleanup: the actions run
            // first, and a later pass deletes the move.
            if (m->cleanupDone) {
                if (!m->pathUnlocked) unlock(m);
                _KELDHAM_MMOVE_DISPOSE(m);
                // Erasing frees the move, so m must not be used below. Disposal comes first
                // because it still needs the move's lists.
                std::erase_if(*list, [&](const auto &p) { return p.get() == m; });
                refreshList();
                CP_CORE_YIELD_NO_SLEEP();
                // Ends the whole pass; the remaining moves get their step on the next call. The
                // list refresh has already been done above.
                return;
            }
            int32_t error = 0;
            if (_KELDHAM_MMOVE_ACTIONS_EXECUTE(m, KELDHAM_ACTION_CLEANUP, &error)) m->cleanupDone = 1;
            break;
        }
        case KELDHAM_MOVE_MANUAL:
            worked = _KELDHAM_MMOVE_JOB_MANUAL(m) != 0;
            break;
        case KELDHAM_MOVE_AUTO:
            if (_KELDHAM_MMOVE_JOB_AUTO(m)) m->state = KELDHAM_MOVE_POSTROLL;
            // An automatic move that merely waits does not count as work, so the idle may sleep
            // between passes.
            worked = m->state != was;
            break;
        default:
            worked = false;
            break;
        }
        changed |= m->state != was;
        if (worked) CP_CORE_YIELD_NO_SLEEP();
    }
    // A rebuild shows state changes as well, so the simple redraw is needed only without one.
    if (rebuild) refreshList();
    else if (changed) markRedraw();
}

/* ---- linking and control ---- */

void _KELDHAM_MMOVE_LINK(const KELDHAM_MOVE_LINK *link)
{
    if (!link) return;
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(link->moveId), *next = _KELDHAM_MMOVE_FIND(link->nextMoveId);
    if (!m || !next) return;
    m->nextMove = next->id;
    // The next move starts early by its own preroll: with duration 500 and preroll 125 its play is
    // sent at start + 375. The sum is signed and 64 bits wide because a long preroll can make it
    // negative; it is then clamped to 0.
    const int64_t at = int64_t(KELDHAM_TIMELINE_START) + m->duration - next->preroll;
    registerTimer(m, &m->nextTimer, uint32_t(std::max<int64_t>(0, at)), KELDHAM_TAG_NEXT,
                  "HAM Register Next Start Timer");
}

void _KELDHAM_MMOVE_CONTROL(const KELD_HAM_CONTROL *c, uint32_t pipe)
{
    // Pipe 0 marks a call from inside the engine and skips both access tests. Player and trigger
    // controls come before the look-up, since they name no move.
    if (!gKELDHAM_ENG || !c) return;
    // A station's control of a player or of the triggers needs the right to modify.
    if (pipe && (c->subCode == KELDHAM_CTL_TRIGGER || (c->subCode == KELDHAM_CTL_DIRECT_MPR && !c->moveId)) &&
        !(KELDACM_PIPE_USER(pipe) && mayModify(pipe)))
        return refused(c, pipe, "no hardware right");
    if (c->subCode == KELDHAM_CTL_TRIGGER) {
        // For a trigger the move id field carries the trigger code, in its low 16 bits.
        _KELDHAM_HIFD_HOOK(c->moveId & 0xFFFF, 1.0f);
        return;
    }
    if (c->subCode == KELDHAM_CTL_DIRECT_MPR && !c->moveId) {
        // With move id 0 the value names the player, so it must be a whole number in range before
        // it is converted.
        if (!whole(c->value, 0, kPlayerIdLimit)) return refused(c, pipe, "not a player id");
        control(uint32_t(double(c->value)), uint16_t(c->argument));
        return;
    }
    KELDHAM_TRANSACTION *m = _KELDHAM_MMOVE_FIND(c->moveId);
    if (!m) return;
    // Another client's move: only with full access.
    if (pipe && m->header.clientId && m->header.clientId != _KELDACM_PIPE_CLIENT(pipe) && !fullAccess(pipe))
        return refused(c, pipe, "another client's move");
    switch (c->subCode) {
    case KELDHAM_CTL_DIRECT_MPR:
        directControl(m, c);
        break;
    case KELDHAM_CTL_START:
        control(m->playerId, MPR_CMD_PLAY);
        debug(m, "HAM Start");
        break;
    case KELDHAM_CTL_STOP:
        control(m->playerId, MPR_CMD_STOP);
        debug(m, "HAM Stop");
        break;
    case KELDHAM_CTL_DEALLOCATE:
        deallocateMove(m);
        break;
    case KELDHAM_CTL_ADVANCE:
        advance(m);
        break;
    case KELDHAM_CTL_EXTEND:
        // The limit is exclusive, so the added 1 lets exactly one day through: at 25 frames a
        // second 2160000 is accepted and 2160001 refused.
        if (!whole(c->value, 0, double(framesPerDay()) + 1))
            return refused(c, pipe, "not a whole number of frames within a day");
        extend(m, uint32_t(c->value));
        break;
    default:
        break;
    }
}

void _KELDHAM_HIFD_HOOK(uint32_t code, float value)
{
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e || value == 0.0f) return;
    // Collected first and started afterwards: if one move bound to the code is not idle, none of
    // them is started.
    std::vector<KELDHAM_TRANSACTION *> bound;
    for (auto &m : e->moves)
        if ((m->header.triggerCode & 0xFFFF) == code) {
            if (m->timeline != KELDHAM_TL_IDLE) return;
            bound.push_back(m.get());
        }
    CPT at;
    CPT_GET(&at);
    // One time is taken for all bound moves, slightly ahead, so they share the same start although
    // their PLAY commands go out one after another.
    CPT_ADD_FRAMES(&at, KELDHAM_SYNC_START_FRAMES);
    for (KELDHAM_TRANSACTION *m : bound) {
        // The sync fields are filled before PLAY is sent, because the player's hook may run within
        // that call.
        m->syncArmed = 1;
        m->syncStart = at;
        m->syncLead = e->setup.leadFrames;
        uint8_t text[32];
        STR_C2P("Sync Started x", text);
        CP_CORE_ERROR(text, int32_t(m->playerId), nullptr);
        control(m->playerId, MPR_CMD_PLAY);
    }
}

/* ---- routers and tuners ---- */

int32_t _KELDHAM_MMOVE_SETROUTERS(KELDHAM_TRANSACTION *m)
{
    for (auto &p : m->paths)
        for (const KELDHAM_PATH_STEP &s : p->steps) {
            const KELDHAM_ROUTER_PORT *out = s.node ? s.node->output : nullptr;
            KELDHAM_DEVCOMPONENT *c = s.node ? s.node->component : nullptr;
            // Only steps that leave through a router output have a crosspoint to set.
            if (!out || !c) continue;
            char t[160];
            snprintf(t, sizeof t, "Router: %s Set Cross: L=%d, D=%d, S=%d", STR_TEXT(c->name).c_str(), out->layer,
                     out->number, s.routerSource);
            debug(m, t);
            // A router without a driver is still logged, but there is nothing to command.
            if (!c->driver) continue;
            // This setup byte selects the router family, and with it the type the driver pointer
            // is cast to; a wrong match would misread the driver.
            if (!c->setup[KELDHAM_ROUTER_MATRICE])
                MTX_SET_CROSS(static_cast<MTX_ROUTER *>(c->driver), uint16_t(out->number), uint16_t(s.routerSource),
                              uint16_t(out->layer), 0);
            else
                MTRX_SET_CROSS(static_cast<MTRX_ROUTER *>(c->driver), uint16_t(out->number),
                               uint16_t(s.routerSource), uint16_t(out->layer));
        }
    return 1;
}

int32_t _KELDHAM_MMOVE_SETTUNERS(KELDHAM_TRANSACTION *m)
{
    // An empty channel name means that no tuning was asked for, which counts as success.
    if (!m->header.tunerChannel[0]) return 1;
    for (auto &p : m->paths) {
        // Only a path that begins at a transcoder track is considered; the tuner is then sought
        // among the other components of the same device.
        if (p->steps.empty() || !trackOf(p->steps.front())) continue;
        const KELDHAM_DEVCOMPONENT *own = p->steps.front().node->component;
        if (!own || !own->device) continue;
        for (auto &c : own->device->components) {
            if (c.get() == own || c->kind != KELDHAM_KIND_TUNER) continue;
            for (const KELDHAM_TUNER_CHANNEL &ch : c->channels)
                if (!STR_COMPARE(ch.name, m->header.tunerChannel))
                    // The tuner itself is tuned by its layer, where present.
                    debug(m, "Tuner: " + STR_TEXT(c->name) + " to channel: " + STR_TEXT(ch.name));
        }
    }
    return 1;
}

/* ---- disposal ---- */

void _KELDHAM_MMOVE_DISPOSE(KELDHAM_TRANSACTION *m)
{
    // Empties the move but leaves it in the engine's list; the caller must erase it afterwards.
    if (!m) return;
    if (!m->pathUnlocked) unlock(m);
    if (gKELDHAM_ENG) gKELDHAM_ENG->treeRedraw = 1;
    if (m->header.emulatorId) {
        // Player 0 detaches the emulator, which would otherwise stay bound to a player about to be
        // removed.
        MPR_ATTACH_EMU2PLAYER(m->header.emulatorId, 0);
        MPR_EMU_SET_MODE(m->header.emulatorId, 0);
    }
    // Must come before the lists are cleared, since the specs sent are read from the path's steps.
    for (auto &p : m->paths)
        if (!p->steps.empty())
            _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_PATH, m, nullptr, &p->steps.back().output,
                                           &p->steps.front().input);
    _KELDHAM_MMOVE_BROADCAST_STATE(KELDHAM_STATE_DISPOSED, m, KELDHAM_TEXT_DISPOSED, nullptr, nullptr);
    // Timers go before the player whose timeline they were registered on.
    for (auto &a : m->actions) MPR_TIMER_UNREGISTER(&a->timer);
    for (uint32_t *t : {&m->chaseTimer, &m->startTimer, &m->stopTimer, &m->finishTimer, &m->nextTimer})
        MPR_TIMER_UNREGISTER(t);
    if (m->playerId) MPR_DEVICE_REMOVE(m->playerId);
    // Zeroed so that a late control() on this move is dropped.
    m->playerId = 0;
    // Actions hold pointers to their paths, so they are cleared first.
    m->actions.clear();
    m->paths.clear();
    m->scouts.clear();
    m->sources.clear();
    m->destinations.clear();
}

void _KELDHAM_MMOVE_DISPOSE_BY_DEVCOMPONENT_ERROR(const KELDHAM_DEVCOMPONENT *component)
{
    // Ends the moves that hold any node of the failed component; moves that merely wait for it are
    // not touched.
    if (!gKELDHAM_ENG || !component) return;
    for (auto &n : gKELDHAM_ENG->graph.nodes) {
        if (n->component != component || !n->holderCount) continue;
        // A copy, because deallocating a holder can unlock its path and so change the node's own
        // list during the loop.
        const std::vector<uint32_t> holders(n->holders, n->holders + n->holderCount);
        for (uint32_t id : holders) {
            debug("HAM mmove de-alloc - Device Error",
                  component->device ? STR_TEXT(component->device->name) : std::string(), int32_t(id));
            deallocate(id);
        }
    }
}

void _KELDHAM_MMOVE_DISPOSE_BY_CLIENT_ERROR(uint32_t clientId)
{
    auto *list = moves();
    // Id 0 stands for moves without a client, which no quitting station may end.
    if (!list || !clientId) return;
    std::vector<uint32_t> ids;
    for (auto &m : *list)
        if (m->header.clientId == clientId && !(m->header.flags & KELDHAM_MMOVE_F_KEEP)) ids.push_back(m->id);
    // The ids were gathered first, so the loop does not depend on the move list staying unchanged.
    for (uint32_t id : ids) {
        debug("HAM mmove de-alloc - Client Quit", "", int32_t(id));
        deallocate(id);
    }
}

void _KELDHAM_MMOVE_DISPOSE_ALL(void)
{
    auto *list = moves();
    if (!list) return;
    // Removes the moves directly, without the idle and without running cleanup actions. Each one
    // is disposed of while still in the list, then popped.
    while (!list->empty()) {
        _KELDHAM_MMOVE_DISPOSE(list->back().get());
        list->pop_back();
    }
}

/* ---- the container reports ---- */

namespace {

void containerDone(uint32_t kind, uint32_t container, uint32_t componentId, int32_t failed)
{
    // Marks waiting tape actions as done when a component reports on a container. More than one
    // action may match, and each is completed.
    auto *list = moves();
    if (!list) return;
    for (auto &m : *list)
        for (auto &a : m->actions) {
            // The step index is checked against the path before it is used to reach the step
            // below.
            if (a->kind != kind || !a->path || a->step >= a->path->steps.size()) continue;
            const KELDHAM_PATH_STEP &s = a->path->steps[a->step];
            const KELDHAM_DEVCOMPONENT *c = s.node ? s.node->component : nullptr;
            if (!c || c->id != componentId) continue;
            // The container may be on either side of the step, as the source or as the target.
            if (s.input.containerId != container && s.output.containerId != container) continue;
            a->busy = 0;
            a->done = 1;
            // A failure is still done, so the action stops waiting; the result tells the two cases
            // apart.
            if (failed) a->result = -1;
            markRedraw();
        }
}

}  // namespace

void _KELDHAM_MMOVE_CONTAINER_MOUNTED(uint32_t container, uint32_t componentId, int32_t failed)
{
    containerDone(KELDHAM_ACT_TAPE_IN, container, componentId, failed);
}

void _KELDHAM_MMOVE_CONTAINER_UNMOUNTED(uint32_t container, uint32_t componentId)
{
    // Unmounting reports no failure, so its actions always end without an error from here.
    containerDone(KELDHAM_ACT_TAPE_RETURN, container, componentId, 0);
}
