/*
 * adsp.h -- the AppleTalk pipe transport (CLS_PIPE_ADSP_, CLS_EAR_ADSP_).
 *
 * Linux has no AppleTalk stream or printer-access protocol, so the layer
 * reports AppleTalk unavailable (CLS_ADSP_AVAILABLE is false): an AppleTalk
 * pipe cannot be made, every AppleTalk operation answers false, and an
 * AppleTalk ear is made without a listener. Kind-1 addresses keep their
 * text and comparison (address.h); the peer kind a name would use stays
 * defined: PAP for the type "LaserWriter" (any case), ADSP otherwise.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/pipe.h"

constexpr uint32_t CLS_ADSP_MAX_PACKET = 8192;

// OT_KIND_PAP for the printer type name, else OT_KIND_ADSP.
uint32_t CLS_ADSP_PEER_KIND(const uint8_t *typeName);

int32_t CLS_PIPE_ADSP_INIT(CLS_PIPE *pipe, int32_t listen, const uint8_t *name, const uint8_t *type);
int32_t CLS_PIPE_ADSP_RESOLVE_ADRES(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_ADSP_OPEN_ASYNC(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_ADSP_OPEN(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_ADSP_CLOSE(CLS_PIPE *pipe);
int32_t CLS_EAR_ADSP_INIT(CLS_EAR *ear, const uint8_t *name, const uint8_t *type, uint16_t queueLength);

extern const CLS_PIPE_TRANSPORT gCLS_ADSP_TRANSPORT;
