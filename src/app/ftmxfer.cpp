/*
 * ftmxfer.cpp -- a transfer's resolution over this station and its
 * ready agents (see ftmxfer.h).
 */
#include "app/ftmxfer.h"

#include <cstring>

#include "app/ftmdb.h"
#include "db/cursor.h"

namespace {

const uint32_t kThisStation = 1;   // 'FTM6' of a source held here

uint16_t u16At(NTM_CURS *c, uint32_t field, uint32_t index)
{
    uint16_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, index, &v, sizeof v);
    return v;
}

// The agent's address as a destination agent: its name, then its CLS_ADR.
void agentAdr(const FTM_AGENT *a, FTM_AGENT_ADR *out)
{
    memset(out, 0, sizeof *out);
    FTM_PSTR_SET(out->name, sizeof out->name, a->name);
    memcpy(out->adr, &a->address, sizeof out->adr);
}

}   // namespace

void _FTM_TRANSFER_INIT(FTM_MOD *m, uint32_t index)
{
    NTM_CURS *c = m ? m->transfersCurs : nullptr;
    if (!c || index >= NTM_CURS_RECORD_COUNT(c, 0)) return;
    char source[FTM_URL_SIZE + 1] = {0}, dest[FTM_URL_SIZE + 1] = {0};
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_SOURCE, index, source, FTM_URL_SIZE);
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_DEST, index, dest, FTM_URL_SIZE);
    uint32_t flags = 0;
    NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_FLAGS, index, &flags, sizeof flags);
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, index);
    NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_SOURCE_TYPE, index, _FTM_RESOLVE_OBJECT_PATH(source, nullptr));
    NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_DEST_TYPE, index, _FTM_RESOLVE_OBJECT_PATH(dest, nullptr));
    NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_SOURCE_AGENT, index, kThisStation);
    const uint32_t asked = _FTM_AGENT_REQUEST_OBJECT_PATH(m, id, source, dest, flags);
    NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_DISTRIBUTED, index, asked);
    NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_STATUS, index, FTM_STATUS_INITIALIZING);
    _FTM_DB_TRANSFER_RECORD_MODIFY(c, index);
}

void _FTM_TRANSFER_PATH_REPLY(FTM_MOD *m, FTM_AGENT *agent, const FTM_MSG_REPLY_OBJECT_PATH *r)
{
    NTM_CURS *c = m ? m->transfersCurs : nullptr;
    if (!c || !agent || !r) return;
    const int32_t found = NTM_CURS_RECORD_FIND_BY_ID(c, 0, r->recordId);
    if (found < 0) return;
    const auto i = uint32_t(found);
    const uint16_t outstanding = u16At(c, FTM_FIELD_DISTRIBUTED, i);
    if (u16At(c, FTM_FIELD_STATUS, i) != FTM_STATUS_INITIALIZING || !outstanding) return;
    if (_FTM_PATH_TYPE_TAKES_OVER(u16At(c, FTM_FIELD_SOURCE_TYPE, i), r->sourceType)) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_SOURCE_TYPE, i, r->sourceType);
        NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_SOURCE_AGENT, i, agent->id);
    }
    if (_FTM_PATH_TYPE_TAKES_OVER(u16At(c, FTM_FIELD_DEST_TYPE, i), r->destType)) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_DEST_TYPE, i, r->destType);
        FTM_AGENT_ADR adr;
        agentAdr(agent, &adr);
        NTM_CURS_FIELD_SET_EXTENDED(c, 0, FTM_FIELD_DEST_AGENT, i, &adr, sizeof adr, NTM_CURS_SET_QUIET);
    }
    NTM_CURS_FIELD_SET_BY_VAL(c, 0, FTM_FIELD_DISTRIBUTED, i, outstanding - 1u);
    _FTM_DB_TRANSFER_RECORD_MODIFY(c, i);
}

void _FTM_TRANSFER_REGISTER(void)
{
    gFTM_AGENT_REPLY = [](FTM_AGENT *agent, uint32_t code, const void *message) {
        if (code == FTM_REPLY_OBJECT_PATH)
            _FTM_TRANSFER_PATH_REPLY(agent->module, agent, static_cast<const FTM_MSG_REPLY_OBJECT_PATH *>(message));
    };
}
