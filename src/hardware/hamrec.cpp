/*
 * hamrec.cpp -- the hardware manager's own converters, the state record's
 * making and the transactions monitor's texts.
 */
#include "hardware/hamrec.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/byteorder.h"
#include "core/smpte.h"
#include "core/strings.h"

namespace {

// Copies through a local, so p + off need not be aligned for T. Offsets are in bytes from the
// record's start, and swapping a field twice restores it, so each offset may appear once per
// converter.
template <class T> void swapAt(uint8_t *p, uint32_t off)
{
    T v;
    memcpy(&v, p + off, sizeof v);
    v = CORE_BE(v);
    memcpy(p + off, &v, sizeof v);
}
void u32s(uint8_t *p, std::initializer_list<uint32_t> offs)
{
    for (uint32_t o : offs) swapAt<uint32_t>(p, o);
}

// Names and texts of the records: length-prefixed, cut to their room.
void setText(uint8_t *dst, uint32_t room, const std::string &s) { STR_SET_TEXT(dst, s, room - 1); }

// Indexed by KELDHAM_MOVE_*, so the order must follow that enum. A state added there without a
// text here leaves a null entry, which std::string can't take.
constexpr const char *kMoveStates[KELDHAM_MOVE_STATE_COUNT] = {
    " [Init]",     " [Scouting...] ", " [Path Search done]", " [Wait User]", " [Locking Path]",
    " [Preroll]",  " [Postroll]",     " [Kill]",             " [Manual Mode]", " [Auto Mode]",
};
// Indexed by KELDHAM_ACTION_*. Only the PLAY text opens with a space, since it follows the time
// code.
constexpr const char *kActionClasses[KELDHAM_ACTION_CLASS_COUNT] = {
    "[INIT] ", " [PLAY] ", "[CLEANUP] ", "[STOP] ", "[REW] ",
};

}  // namespace

void KELDHAM_CONTAINER_MSG_SWIXEL(void *record)
{
    if (!record) return;
    auto *p = static_cast<uint8_t *>(record);
    for (uint32_t o = 0; o <= 36; o += 4) swapAt<uint32_t>(p, o);
    // Only the second word of each time is swapped; the four bytes at 44 and at 52 stay as they
    // are.
    u32s(p, {offsetof(KELDHAM_CONTAINER_MSG, until) + 4, offsetof(KELDHAM_CONTAINER_MSG, from) + 4});
}

void KELDHAM_AVMON_SWIXEL(void *record)
{
    if (!record) return;
    auto *p = static_cast<uint8_t *>(record);
    // The byte arrays between these words, name and localIp, have no byte order and are skipped.
    u32s(p, {0, 4, 8, 12, 16, offsetof(KELDHAM_AVMON, computerId)});
    swapAt<uint16_t>(p, offsetof(KELDHAM_AVMON, playerPort));
    u32s(p, {156, 160, 164, 168, 172});
}

void KELDHAM_SETUP_DEFAULTS(KELDHAM_SETUP *setup)
{
    if (!setup) return;
    *setup = {};
    setup->leadFrames = KELDHAM_SETUP_LEAD_DEFAULT;
}

void KELDHAM_SETUP_SWIXEL(void *record)
{
    if (!record) return;
    auto *p = static_cast<uint8_t *>(record);
    swapAt<uint32_t>(p, offsetof(KELDHAM_SETUP, flags));
    swapAt<uint16_t>(p, offsetof(KELDHAM_SETUP, leadFrames));
}

void KELDHAM_STATE_MAKE(KELD_HAM_STATE *state, uint32_t moveId, int16_t code, const char *text, const CPT *now)
{
    if (!state) return;
    // Clears the whole record, so the total, player and material fields read zero until the caller
    // fills them.
    memset(state, 0, sizeof *state);
    state->moveId = moveId;
    state->code = code;
    if (KELDHAM_STATE_STAMPED(code) && now) state->stamp = *now;
    setText(state->text, sizeof state->text, text ? text : "");
}

void KELDHAM_PLAYER_NAME(uint32_t moveId, uint8_t *name)
{
    if (!name) return;
    // Eight digits and the terminator; id 0x1A2B gives "HAM #00001A2B".
    char hex[9];
    snprintf(hex, sizeof hex, "%08X", moveId);
    setText(name, KELDHAM_NAME_SIZE, std::string(KELDHAM_PLAYER_NAME_PREFIX) + hex);
}

void KELDHAM_MOVE_STATE_TEXT(uint32_t state, uint32_t scouts, uint8_t *text)
{
    if (!text) return;
    std::string s = state < KELDHAM_MOVE_STATE_COUNT ? kMoveStates[state] : "";
    // The table text ends in a space, so three scouts read " [Scouting...] 3".
    if (state == KELDHAM_MOVE_SCOUTING) s += std::to_string(scouts);
    setText(text, KELDHAM_TEXT_SIZE, s);
}

void KELDHAM_ACTION_LINE(uint32_t actionClass, uint32_t offsetFrames, int32_t busy, int32_t done,
                         const uint8_t *name, uint8_t *line)
{
    if (!line) return;
    std::string s;
    if (actionClass == KELDHAM_ACTION_PLAY) {
        const SMPTERec tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(offsetFrames));
        uint8_t t[16];
        SMPTE_TIME2STRING(&tc, t, 1);
        s = STR_TEXT(t);
    }
    // An unknown class adds no text, but the marks and the name still follow. A busy class 0
    // action gives "[INIT] [CMD BUSY] " and its name.
    if (actionClass < KELDHAM_ACTION_CLASS_COUNT) s += kActionClasses[actionClass];
    if (busy) s += KELDHAM_ACTION_BUSY_TEXT;
    if (done) s += KELDHAM_ACTION_DONE_TEXT;
    s += STR_TEXT(name);
    setText(line, KELDHAM_TEXT_SIZE, s);
}
