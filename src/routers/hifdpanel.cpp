/*
 * hifdpanel.cpp -- what the control-surface layer's panel drivers share:
 * starting a panel device by its kind, its name, its readings, and the
 * raw serial pipe each driver opens on its own line.
 */
#include <cstring>
#include <string>

#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "routers/hifd.h"
#include "routers/rmc950.h"

namespace {
CLS_PIPE *sPipes;   // the panels' own pipes
constexpr uint8_t kStop1 = 1;   // one stop bit (C_STOP_2 is two)
}  // namespace

int32_t HIFD_START_PANEL(HIFD_DEVICE *d)
{
    if (!d) return 0;
    switch (CORE_GET_BE16(d->record)) {
    case HIFD_D_CONSOLE: return HIFD_EGR_START(d);
    case HIFD_D_RMC: return HIFD_RMC950_START(d);
    case HIFD_D_BCS: return HIFD_BCS100_START(d);
    default: return 0;
    }
}

void HIFD_PANEL_NAME(HIFD_DEVICE *d, const char *model, const char *make)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(d->record + HIFD_PANEL_ADR, &a);
    uint8_t text[256];
    CLS_ADR_TO_STRING(&a, text);
    std::string name = std::string(model) + STR_TEXT(text);
    if (name.size() > 63) name.resize(63);
    STR_C2P(name.c_str(), d->name);
    STR_C2P_MAX(make, d->make, 63);
    d->id = HIFD_DEVICE_ID(d->kind, d->name);
}

void HIFD_PANEL_READING(HIFD_DEVICE *d, uint16_t code, int32_t raw)
{
    HIFD_CONTROL *c = HIFD_CONTROL_BY_CODE(d, code);
    if (c && c->raw != raw) HIFD_SET_READING(c, raw);
}

CLS_PIPE *HIFD_PANEL_PIPE_OPEN(const CLS_ADR *adr, uint8_t baud, const char *tag)
{
    CLS_ADR a = *adr;
    if (a.kind == CLS_ADR_KIND_SERIAL) {
        if (C_CON *c = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(a.serialPort))) {
            if (baud) c->line.baud = baud;
            c->line.dataBits = C_DATA_8;
            c->line.parity = C_PARITY_NONE;
            c->line.stopBits = kStop1;
            c->line.flow = C_FLOW_NONE;
        }
    }
    // A raw byte stream: every pipe is one, so no option bit is set here.
    CLS_PIPE *pipe = CLS_PIPE_NEW_AND_OPEN(&sPipes, nullptr, 0, &a);
    if (!pipe) {
        CP_CORE_ERRORC("The panel's line could not open", -1, tag);
        return nullptr;
    }
    pipe->flags &= ~CLS_PIPE_F_RECONNECT;
    return pipe;
}

void HIFD_PANEL_PIPE_CLOSE(CLS_PIPE **pipe)
{
    if (!pipe || !*pipe) return;
    CLS_PIPE_KILL(*pipe, &sPipes);
    *pipe = nullptr;
}

RMC950_DRVR *HIFD_FIRST_RMC950(void)
{
    if (!gHIFD) return nullptr;
    for (const auto &d : gHIFD->devices)
        if (d->kind == HIFD_D_RMC && d->panel) return static_cast<RMC950_DRVR *>(d->panel);
    return nullptr;
}
