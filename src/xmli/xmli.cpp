/*
 * xmli.cpp -- the XML interface folder's one registration.
 */
#include "xmli/xmli.h"

#include "app/appl.h"
#include "app/applsetup.h"
#include "comm/address.h"
#include "events/evmplsrv.h"
#include "xmli/objgw.h"
#include "xmli/objlink.h"
#include "xmli/objsrv.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"
#include "core/setrec.h"

namespace {
// The gateway at start-up's end: told the setup's server address on a
// workstation, nothing where the access-manager server runs; on the port
// given at start, else its default.
void premXmlSrvInit(const KELD_APPL_SETUP_REC *setup)
{
    if (!setup) {
        KELD_PREM_XML_SRV_INIT(nullptr, gKELD_APPL_OPTIONS.xmlPort);
        return;
    }
    CLS_ADR adr;
    CLS_ADR_FROM_STORED(setup->serverAdr, &adr);
    KELD_PREM_XML_SRV_INIT(&adr, gKELD_APPL_OPTIONS.xmlPort);
}
}  // namespace

void KELD_XMLI_REGISTER(void)
{
    CP_SETREC_REGISTER(&gcKELD_XMLI_SETREC);
    gKELD_APPL_XMLI.premXmlSrvInit = premXmlSrvInit;
    gKELD_APPL_XMLI.xmliInit = KELD_XMLI_INIT;
    // The open rundowns go before the event manager's engine does.
    gKELD_APPL_XMLI.xmliKill = [] {
        KELD_XMLI_KILL();
        KELD_PREM_RUNDOWNS_CLOSE_ALL();
    };
    gKELD_APPL_XMLI.xmliServerState = KELD_XMLI_SERVER_CONNECTION_STATE_SET;
    gKELD_APPL_XMLI.premSrvInit = KELD_PREM_SRV_INIT;
    gKELD_APPL_XMLI.premSrvKill = KELD_PREM_SRV_KILL;
    gKELD_APPL_XMLI.premSrvData = KELD_PREM_SRV_PIPE_DATA;
    gKELD_APPL_XMLI.premSrvStatus = KELD_PREM_SRV_PIPE_STATUS;
    gKELDEVM_XMLI_HANDLERS.eventStatus = KELD_PREM_SRV_EVENT_STATUS;
}
