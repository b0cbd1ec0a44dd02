/*
 * hamplace.cpp -- what the move lifecycle calls of the device actions,
 * until that part lands in its own file (this file goes then).
 *
 * Building adds no action; running a class ends its actions at once with
 * success.
 */
#include <algorithm>

#include "hardware/hammove.h"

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
