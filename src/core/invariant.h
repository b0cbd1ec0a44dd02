/*
 * invariant.h -- CP_INVARIANT(condition): checks a stated invariant in
 * debug builds (the sanitizer build among them); a release build
 * (NDEBUG) compiles it away and never evaluates the condition.
 *
 * A broken invariant is a fault of the program, not of its input: the
 * check names the condition, file and line on standard error and aborts,
 * so the fault shows where it happens and not later.
 */
#pragma once

[[noreturn]] void _CP_INVARIANT_FAILED(const char *condition, const char *file, int line);

#ifdef NDEBUG
// Not evaluated, but still compiled, so helpers used only here stay used.
#define CP_INVARIANT(condition) ((void)sizeof(!!(condition)))
#else
#define CP_INVARIANT(condition) ((condition) ? (void)0 : _CP_INVARIANT_FAILED(#condition, __FILE__, __LINE__))
#endif
