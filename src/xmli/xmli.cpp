/*
 * xmli.cpp -- the XML interface folder's one registration.
 */
#include "xmli/xmli.h"

void KELD_XMLI_REGISTER(void)
{
}
