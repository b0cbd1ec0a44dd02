/*
 * omneon.cpp -- the media-server player link and the media copier (see
 * omneon.h).
 */
#include "players/omneon.h"

#include <cstring>
#include <list>
#include <new>
#include <set>

#include "core/strings.h"

// Optional editor. While it is null, OMNEON_EDIT_PREFS leaves the settings as they are and still
// returns 1.
int32_t (*gOMNEON_EDIT_PREFS_WIND)(uint8_t *prefs);

namespace {

constexpr const char *kDirector = "Director";
constexpr const char *kPlayer = "Player";

struct Player {
    uint8_t prefs[OMNEON_PREFS_SIZE];
    OMNEON_PLR_HOOK hook;
    uintptr_t refcon;
};

// The process's players, newest first.
std::list<Player> &players()
{
    // A list keeps its elements in place: their addresses are the handles given to callers, and
    // adding or erasing one player must not move the others.
    static std::list<Player> sPlayers;
    return sPlayers;
}

std::list<Player>::iterator find(const void *player)
{
    auto &l = players();
    // Only addresses are compared; the caller's pointer is never read through. Null matches
    // nothing.
    for (auto it = l.begin(); it != l.end(); ++it)
        if (&*it == player) return it;
    return l.end();
}

std::set<uint32_t> &copiers()
{
    static std::set<uint32_t> sCopiers;
    return sCopiers;
}
uint32_t sNextCopier;

}  // namespace

void OMNEON_INIT_PREFS(uint8_t *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, OMNEON_PREFS_SIZE);
    // Both names must be non-empty for OMNEON_PLR_OPEN, so the defaults already pass its check.
    STR_C2P(kDirector, prefs + OMNEON_PREFS_SERVER);
    STR_C2P(kPlayer, prefs + OMNEON_PREFS_PLAYER);
}

int32_t OMNEON_EDIT_PREFS(uint8_t *prefs)
{
    if (prefs && gOMNEON_EDIT_PREFS_WIND) gOMNEON_EDIT_PREFS_WIND(prefs);
    return 1;
}

void *OMNEON_PLR_OPEN(const uint8_t *prefs, OMNEON_PLR_HOOK hook, uintptr_t refcon)
{
    // The first byte of each name is its length, so zero means empty. The path may be empty.
    if (!prefs || !prefs[OMNEON_PREFS_SERVER] || !prefs[OMNEON_PREFS_PLAYER]) return nullptr;
    Player p{};
    memcpy(p.prefs, prefs, OMNEON_PREFS_SIZE);
    // Caps the length bytes in the player's own copy; the caller's settings stay unchanged.
    for (uint32_t at : {OMNEON_PREFS_SERVER, OMNEON_PREFS_PLAYER, OMNEON_PREFS_PATH})
        if (p.prefs[at] > OMNEON_NAME_MAX) p.prefs[at] = OMNEON_NAME_MAX;
    p.hook = hook;
    p.refcon = refcon;
    players().push_front(p);
    // The handle must be the list's element, not the local p.
    return &players().front();
}

int32_t OMNEON_PLR_EXISTS(const void *player) { return player && find(player) != players().end(); }

void OMNEON_PLR_IDLE(void *) {}

void OMNEON_PLR_CLOSE(void *player)
{
    auto it = find(player);
    if (it != players().end()) players().erase(it);
}

int32_t OMNEON_PLR_CONTROL(void *, int32_t, uint32_t) { return 0; }

uint32_t OMNEON_MEDIA_COPIER_NEW(void)
{
    // Zero is the failure result, so the counter skips it on wrapping: 0xFFFFFFFF is followed by
    // 1.
    if (++sNextCopier == 0) ++sNextCopier;
    try {
        copiers().insert(sNextCopier);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return sNextCopier;
}

int32_t OMNEON_MEDIA_COPIER_ADD_TRACK(uint32_t, const void *) { return 0; }

int32_t OMNEON_MEDIA_COPIER_COPY_TO(uint32_t, const void *) { return 0; }

void OMNEON_MEDIA_COPIER_DISPOSE(uint32_t *copier)
{
    if (!copier) return;
    // Erasing an unknown id does nothing.
    copiers().erase(*copier);
    *copier = 0;
}
