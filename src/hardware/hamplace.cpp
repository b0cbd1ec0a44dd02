/*
 * hamplace.cpp -- what the move lifecycle calls of scouting, of path
 * analysis, selection and locking, and of the device actions, until those
 * parts land here in their own files (this file goes then).
 *
 * No scout is spawned: a move keeps the paths it was given (none from a
 * request, so it ends with "Can't find any path for requested
 * transaction"). Those paths are taken as selected and their nodes hold
 * the move's id while it is locked (router inputs excepted, as several
 * outputs may use one). Building adds no action; running a class ends
 * its actions at once with success.
 */
#include <algorithm>

#include "hardware/hameng.h"
#include "hardware/hammove.h"

int32_t _KELDHAM_MMOVE_SCOUT_SPAWN(KELDHAM_TRANSACTION *) { return 0; }

int32_t _KELDHAM_MMOVE_SCOUT_ONE(KELDHAM_TRANSACTION *, KELDHAM_PATH *scout)
{
    scout->finished = 1;
    return 1;
}

void _KELDHAM_MMOVE_SCOUT_CLEANUP(KELDHAM_TRANSACTION *move)
{
    move->scouts.clear();
    move->scoutIndex = 0;
}

int32_t _KELDHAM_MMOVE_PATH_SELECT(KELDHAM_TRANSACTION *move)
{
    for (auto &p : move->paths) p->selected = 1;
    if (!move->paths.empty()) _KELDHAM_MMOVE_PATH_LOCK(move);
    return 1;
}

int32_t _KELDHAM_MMOVE_PATH_READY(KELDHAM_TRANSACTION *, uint8_t *timedOut)
{
    if (timedOut) *timedOut = 0;
    return 1;
}

int32_t _KELDHAM_MMOVE_PATH_LOCK(KELDHAM_TRANSACTION *move)
{
    if (move->pathLocked) return 1;
    for (auto &p : move->paths)
        for (KELDHAM_PATH_STEP &s : p->steps) {
            KELDHAM_NODE *n = s.node;
            if (!n || n->input || n->holderCount >= KELDHAM_NODE_HOLDERS_MAX) continue;
            if (std::find(n->holders, n->holders + n->holderCount, move->id) == n->holders + n->holderCount)
                n->holders[n->holderCount++] = move->id;
        }
    move->pathLocked = 1;
    return 1;
}

void _KELDHAM_MMOVE_PATH_UNLOCK(KELDHAM_TRANSACTION *move)
{
    if (move->pathUnlocked) return;
    for (auto &p : move->paths)
        for (KELDHAM_PATH_STEP &s : p->steps) {
            KELDHAM_NODE *n = s.node;
            if (!n) continue;
            uint32_t *end = std::remove(n->holders, n->holders + n->holderCount, move->id);
            n->holderCount = uint16_t(end - n->holders);
        }
    move->pathUnlocked = 1;
    move->pathLocked = 0;
}

int32_t _KELDHAM_MMOVE_BUILD_ACTIONS(KELDHAM_TRANSACTION *) { return 1; }

int32_t _KELDHAM_MMOVE_ACTIONS_EXECUTE(KELDHAM_TRANSACTION *move, uint32_t actionClass, int32_t *error)
{
    if (error) *error = 0;
    for (auto &a : move->actions)
        if (a->actionClass == actionClass && !a->done) {
            a->done = 1;
            a->busy = 0;
            a->result = 0;
        }
    return 1;
}

int32_t _KELDHAM_MMOVE_ACTIONS_EXECUTE_CHECK(KELDHAM_TRANSACTION *move, uint32_t actionClass, int32_t *result)
{
    if (result) *result = 0;
    for (auto &a : move->actions)
        if (a->actionClass == actionClass && a->busy && !a->done) return 0;
    return 1;
}

void _KELDHAM_MMOVE_ACTIONS_RESET(KELDHAM_TRANSACTION *move, uint32_t actionClass)
{
    for (auto &a : move->actions)
        if (a->actionClass == actionClass) a->done = a->busy = 0;
}

int32_t _KELDHAM_MMOVE_ACTIONS_EXISTS(const KELDHAM_TRANSACTION *move, uint32_t actionClass)
{
    return std::any_of(move->actions.begin(), move->actions.end(),
                       [&](const auto &a) { return a->actionClass == actionClass; });
}
