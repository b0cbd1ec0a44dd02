/*
 * vocab.h -- the media vocabulary look-ups: component and track codes into
 * names and back, from the built-in tables (remdata.h); components that
 * administrators added are found in the resource base's 'COMP' table once
 * a shared cursor on it has run its query.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_CURS;

struct KELD_COMP_INFO {
    uint8_t name[64];          // length-prefixed, up to 63
    uint32_t code;
    uint32_t baseFlavor;
    uint16_t layer;
    uint16_t color[3];
    uint16_t channels;
};

// The shared cursor on the resource base's components; made on the first
// look-up of a component that is not built in, kept for the process.
extern NTM_CURS *gKELDREM_COMP_CURS;

// 1 when the component is known; else 0, the info zeroed and named with
// the unknown-component string.
int32_t KELD_COMP_GET_INFO(uint32_t code, KELD_COMP_INFO *info);
// The name only (256 bytes, length-prefixed); the same result.
int32_t KELD_COMP_2_TEXT(uint32_t code, uint8_t *name);
// 1 and the built-in track name; else 0 and the unknown-track string.
int32_t KELD_TRCK_2_TEXT(uint32_t code, uint8_t *name);
// 1 and the code of the first built-in track named so (ignoring case);
// else 0 and code 0.
int32_t KELD_TEXT_2_TRACK(uint32_t *code, const uint8_t *name);
// Forgets the shared cursor (disposing it); for the end of a run.
void _KELD_VOCAB_RESET(void);
