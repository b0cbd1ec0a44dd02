/*
 * xmli.cpp -- the XML interface folder's one registration.
 */
#include "xmli/xmli.h"

#include "app/appl.h"
#include "xmli/xmlireq.h"

void KELD_XMLI_REGISTER(void)
{
    gKELD_APPL_XMLI.xmliInit = KELD_XMLI_INIT;
    gKELD_APPL_XMLI.xmliKill = KELD_XMLI_KILL;
    gKELD_APPL_XMLI.xmliServerState = KELD_XMLI_SERVER_CONNECTION_STATE_SET;
}
