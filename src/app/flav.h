/*
 * flav.h -- flavours: the four-character codes of media, signal and value
 * kinds. The built-in table (remdata.h) answers every translation, on
 * stations without a database too; the resource base keeps a copy in its
 * 'FLAV' table so that relation fields can show flavours by name.
 *
 * Main thread only (the base functions); the translations anywhere.
 */
#pragma once
#include <cstdint>

struct NTM_BASE;

constexpr uint32_t KELD_FLAV_TABLE_ID = 0x464C4156;   // 'FLAV'

// Mounts 'FLAV' of the base, or makes it; the mount's or the making's
// result, 0 when the making could not begin.
int32_t KELD_FLAV_ADD_TABLES(NTM_BASE *base, uint32_t baseId);
// The to-text hooks of 'FLAV' of that base: 'FLAV' as four characters,
// 'FLAG' as its flag words.
void KELD_FLAV_INSTALL_HOOKS(uint32_t baseId);
// Every built-in row into 'FLAV'; rows whose id is stored are skipped, so
// stored rows keep their names. 1 when the insert ran.
int32_t KELD_FLAV_FILL_TABLES(uint32_t baseId);

// 1 with the name and flags of a built-in code; else 0 and "Unknown
// Flavor" (flags untouched). name: 256 bytes, length-prefixed.
int32_t KELD_FLAV_2_TEXT(uint32_t code, uint8_t *name, uint32_t *flags);
// 1 with the code and flags of the first built-in row whose name equals
// name (length-prefixed) ignoring case; else 0 and code 0.
int32_t KELD_TEXT_2_FLAV(uint32_t *code, const uint8_t *name, uint32_t *flags);
// The flags column's text: "[FILE]", "[SIGNAL]" ... in their order.
void KELD_FLAV_FLAGS_TO_TEXT(uint32_t flags, uint8_t *text);
