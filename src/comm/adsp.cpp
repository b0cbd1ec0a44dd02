/*
 * adsp.cpp -- the AppleTalk transport: unavailable on this system.
 */
#include "comm/adsp.h"

#include "comm/tcp.h"
#include "core/strings.h"

uint32_t CLS_ADSP_PEER_KIND(const uint8_t *typeName)
{
    static const uint8_t kPrinter[] = "\x0b" "LaserWriter";
    return typeName && STR_COMPARE(typeName, kPrinter) == 0 ? OT_KIND_PAP : OT_KIND_ADSP;
}

// Needs AppleTalk; without it no record is made and the pipe is not made.
int32_t CLS_PIPE_ADSP_INIT(CLS_PIPE *, int32_t, const uint8_t *, const uint8_t *) { return CLS_ADSP_AVAILABLE(); }

// No AppleTalk name look-up here: an address is never marked resolved.
int32_t CLS_PIPE_ADSP_RESOLVE_ADRES(CLS_PIPE *, CLS_ADR *) { return 0; }

int32_t CLS_PIPE_ADSP_OPEN_ASYNC(CLS_PIPE *pipe, CLS_ADR *adr)
{
    return pipe && adr && adr->resolved && !CLS_PIPE_IS_OPEN(pipe) && CLS_ADSP_AVAILABLE();
}

int32_t CLS_PIPE_ADSP_OPEN(CLS_PIPE *pipe, CLS_ADR *adr)
{
    if (adr) adr->resolved = 0;   // an AppleTalk open always looks the name up
    CLS_PIPE_ADSP_RESOLVE_ADRES(pipe, adr);
    return CLS_PIPE_ADSP_OPEN_ASYNC(pipe, adr);
}

int32_t CLS_PIPE_ADSP_CLOSE(CLS_PIPE *pipe) { return pipe && !CLS_PIPE_IS_OPEN(pipe); }

// Without AppleTalk an ear is made without a listener.
int32_t CLS_EAR_ADSP_INIT(CLS_EAR *ear, const uint8_t *, const uint8_t *, uint16_t)
{
    if (ear) ear->endpoint = nullptr;
    return 1;
}

static int32_t adspInit(CLS_PIPE *pipe, int32_t listen, uint32_t, const uint8_t *name, const uint8_t *type)
{
    return CLS_PIPE_ADSP_INIT(pipe, listen, name, type);
}
static int32_t adspOpenAsync(CLS_PIPE *pipe) { return CLS_PIPE_ADSP_OPEN_ASYNC(pipe, &pipe->address); }
static int32_t adspEarInit(CLS_EAR *ear, uint16_t, uint16_t queueLength, const uint8_t *name, const uint8_t *type)
{
    return CLS_EAR_ADSP_INIT(ear, name, type, queueLength);
}

const CLS_PIPE_TRANSPORT gCLS_ADSP_TRANSPORT = {
    .name = "AppleTalk",
    .init = adspInit,
    .read = nullptr,
    .write = nullptr,
    .count = nullptr,
    .writeDone = nullptr,
    .open = CLS_PIPE_ADSP_OPEN,
    .openAsync = adspOpenAsync,
    .close = CLS_PIPE_ADSP_CLOSE,
    .idle = nullptr,
    .kill = nullptr,
    .earInit = adspEarInit,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 1,
    .pending = nullptr,
    .holdRelease = nullptr,
};
