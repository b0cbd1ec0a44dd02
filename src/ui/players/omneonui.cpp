/*
 * omneonui.cpp -- the media-server link's questions (see omneonui.h).
 */
#include "ui/players/omneonui.h"

#include <cstring>

#include "controls/stddlg.h"
#include "core/strings.h"
#include "players/omneon.h"

// Asks for three name fields of the prefs block in turn and stores each confirmed answer at once,
// so cancelling the third question does not undo the first two.
int32_t _OMNEON_EDIT_PREFS_WIND(uint8_t *prefs)
{
    if (!prefs) return 1;
    const struct {
        uint32_t at;
        const char *prompt;
    } questions[] = {
        {OMNEON_PREFS_SERVER, "Director Name/IP?:"},
        {OMNEON_PREFS_PLAYER, "Player Name?:"},
        {OMNEON_PREFS_PATH, "Player Path?:"},
    };
    for (const auto &q : questions) {
        uint8_t text[256] = {0}, prompt[64];
        STR_COPY_MAX(text, prefs + q.at, OMNEON_NAME_MAX);
        STR_C2P(q.prompt, prompt);
        if (!CP_STDDLG_ASK_STRING(text, prompt)) continue;
        // Clearing all OMNEON_NAME_MAX + 1 bytes leaves no rest of a longer old name behind.
        memset(prefs + q.at, 0, OMNEON_NAME_MAX + 1);
        STR_COPY_MAX(prefs + q.at, text, OMNEON_NAME_MAX);
    }
    return 1;
}
