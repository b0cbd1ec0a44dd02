/*
 * stdpframe.h -- the framings of the serial protocol engine: for each
 * protocol type one constant STDP_FRAMING with its buffer capacities, its
 * packer, byte parser and unpacker.
 *
 *   packer    the record's frame into out (at most cap bytes); the length,
 *             0 when it does not fit. `length` answers the same length
 *             without packing (0: the record cannot be framed), so a
 *             builder refuses what would not fit.
 *   parser    the bytes of one read, with the state kept in the port, into
 *             rec (a controller's current command, a device side's receive
 *             record); each complete frame goes through _STDP_DELIVER.
 *   unpacker  what a complete frame means: the command's completion or the
 *             port's device handler.
 *
 * 9-pin and VDCP frames carry a checksum that the parser checks: a frame
 * that fails it is never acted on (_STDP_BAD_CHECKSUM), a device side
 * answering it with the framing's own checksum NAK (checksumNak).
 */
#pragma once
#include <cstdint>

#include "devices/stdp.h"

struct STDP_FRAMING {
    uint32_t type;
    const char *name;
    uint16_t txCapacity, rxCapacity;
    uint32_t (*length)(const STDP_PORT *port, const STDP_CMD *cmd);
    uint32_t (*packer)(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
    void (*parser)(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
    void (*unpacker)(STDP_PORT *port, STDP_CMD *rec);
    // A device side's answer to a frame with a bad checksum: cmd1, cmd2 and
    // one data byte (STDP_NAK_CHECKSUM); cmd1 0 for framings without one.
    uint8_t nakCmd1, nakCmd2;
    // The common NAK rule's messages begin with this (null: no NAK rule).
    const char *nakPrefix;
};

// The framing of a protocol type, or null.
const STDP_FRAMING *STDP_FRAMING_OF(uint32_t type);

extern const STDP_FRAMING gSTDP_VTR, gSTDP_VDCP, gSTDP_AMP, gSTDP_VACP, gSTDP_VSR, gSTDP_PROBEL6, gSTDP_PROBEL7;

// The framings' functions by their names.
uint32_t _STDP_VTR_PACKER(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
void _STDP_VTR_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
void _STDP_VTR_UNPACKER(STDP_PORT *port, STDP_CMD *rec);
uint32_t _STDP_VDCP_PACKER(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
void _STDP_VDCP_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
void _STDP_VDCP_UNPACKER(STDP_PORT *port, STDP_CMD *rec);
uint32_t _STDP_AMP_PACKER(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
void _STDP_AMP_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
void _STDP_AMP_UNPACKER(STDP_PORT *port, STDP_CMD *rec);
uint32_t _STDP_VACP_PACKER(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
void _STDP_VACP_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
void _STDP_VACP_UNPACKER(STDP_PORT *port, STDP_CMD *rec);
uint32_t _STDP_VSR_PACKER(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
void _STDP_VSR_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
void _STDP_VSR_UNPACKER(STDP_PORT *port, STDP_CMD *rec);
// Types 6 and 7 share the names and choose by the port's type.
uint32_t _STDP_PROBEL_PACKER(const STDP_PORT *port, const STDP_CMD *cmd, uint8_t *out, uint32_t cap);
void _STDP_PROBEL_PARSER(STDP_PORT *port, STDP_CMD *rec, uint8_t *bytes, uint32_t count);
void _STDP_PROBEL_UNPACKER(STDP_PORT *port, STDP_CMD *rec);
