/*
 * comanal.h -- the clip analysis: clips flagged by 'SEEN' above 0 are
 * resolved to their materials, a chain of analysers derives properties
 * from what the materials hold, and the clip is written back with 'SEEN' 0
 * and what was found.
 *
 * The search (all clips with 'SEEN' above 0, highest 'SEEN' first, then
 * lowest id) runs when no job is left, at once after a search that found
 * clips, KELDCOM_CLAN_IDLE_SECONDS after one that found none. At most
 * KELDCOM_CLAN_JOBS_MAX clips are analysed at a time.
 *
 * Analysers, in order; the first that takes a clip decides alone:
 *   wire    the first material with component 'TEXT' and flavour 'WIRE'
 *           whose story lies inside its file: the story is read (its
 *           offset and length are the clip's component row's) and parsed
 *           (comwcapp.h); 'NAME' a non-empty title, 'NUMB' a non-zero
 *           number as decimal text, 'DESC' the whole first marked line,
 *           'MCLS' a non-empty category. A story that does not parse ends
 *           the chain without values.
 *   prompt  the first material that is its own master with flavour
 *           'PRMP': its script (the data it carries, or its file) is laid
 *           out on one prompter shared by the jobs; 'OFFS' and 'DURA' are
 *           the script's length. One not laid out within
 *           KELDCOM_CLAN_PROMPT_SECONDS ends its job without values.
 * A clip no analyser takes (or without materials) only gets 'SEEN' 0.
 *
 * A property defined in the property table with a kind is written through
 * the property server; a CLIP field without definition is written into
 * the record.
 *
 * Invariants:
 *  (1) a job is named by a serial in every completion; a late completion
 *      of a released job finds nothing;
 *  (2) jobs count at most KELDCOM_CLAN_JOBS_MAX.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ComModule;

constexpr uint32_t KELDCOM_CLAN_JOBS_MAX = 3;
constexpr uint32_t KELDCOM_CLAN_IDLE_SECONDS = 3;
constexpr uint32_t KELDCOM_CLAN_PROMPT_SECONDS = 60;   // a prompter text is laid out within

// One recorded value: the property code, its field code (0: through the
// property server), its kind and bytes.
struct KELDCOM_CLAN_PROP {
    uint32_t code;
    uint32_t field;
    uint32_t flavour;
    std::vector<uint8_t> value;
};

void KELDCOM_CLAN_INIT(ComModule *m);
void KELDCOM_CLAN_KILL(ComModule *m);
void KELDCOM_CLAN_IDLE(void);

// A recorded property: its kind from the property table (a CLIP field
// without definition is written as the field); 0 when it is neither or its
// size is 0. 'STRG' values are length-prefixed, 'TEXT' zero-terminated.
int32_t KELDCOM_CLAN_RECORD(std::vector<KELDCOM_CLAN_PROP> &props, uint32_t code, const void *value);
// The wire analyser's values for a story (empty and 0 when it does not parse).
int32_t KELDCOM_CLAN_WIRE_VALUES(const uint8_t *story, uint32_t length, std::vector<KELDCOM_CLAN_PROP> &props);

// The clips of the jobs under way, in order (tests).
std::vector<uint32_t> _KELDCOM_CLAN_JOBS(void);
