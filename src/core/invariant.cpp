/*
 * invariant.cpp -- the failure of a checked invariant (see invariant.h).
 */
#include "core/invariant.h"

#include <cstdio>
#include <cstdlib>

void _CP_INVARIANT_FAILED(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}
