/*
 * acmthrottle.h -- the logon throttle of the access-manager engine: a
 * growing delay after failed proofs, per pipe and per user name, and the
 * number of failures after which a pipe is closed.
 *
 * After the n-th failure in a row the next challenge on that pipe, or for
 * that name on any pipe, waits KELDACM_THROTTLE_FIRST_SECONDS << (n - 1)
 * seconds, at most KELDACM_THROTTLE_MAX_SECONDS (below a station's wait
 * for its answer, so the right password still logs on after the delay).
 * A proof that passes ends the run of its pipe and its name. The names
 * are compared ignoring case; the oldest name is forgotten beyond
 * KELDACM_THROTTLE_NAMES.
 *
 * Main thread only; the clock is the communications layer's (tests drive it).
 */
#pragma once
#include <cstdint>

constexpr uint32_t KELDACM_THROTTLE_FIRST_SECONDS = 1;
constexpr uint32_t KELDACM_THROTTLE_MAX_SECONDS = 30;
constexpr uint32_t KELDACM_THROTTLE_CLOSE_AFTER = 5;   // failures on one pipe
constexpr uint32_t KELDACM_THROTTLE_NAMES = 4096;

// Seconds the next challenge for this pipe and name still waits; 0 none.
uint32_t KELDACM_THROTTLE_WAIT(uint32_t pipe, const uint8_t *name);
// A failed proof counted; the failures in a row on the pipe.
uint32_t KELDACM_THROTTLE_FAILED(uint32_t pipe, const uint8_t *name);
// A proof that passed: the pipe's and the name's runs end.
void KELDACM_THROTTLE_PASSED(uint32_t pipe, const uint8_t *name);
// The pipe closed.
void KELDACM_THROTTLE_FORGET_PIPE(uint32_t pipe);
// Everything forgotten (the engine's end).
void KELDACM_THROTTLE_RESET(void);
