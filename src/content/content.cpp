/*
 * content.cpp -- the content client's one registration.
 */
#include "content/content.h"

#include "app/appl.h"
#include "content/comhooks.h"

void KELD_CONTENT_REGISTER(void)
{
    gKELD_APPL_CONTENT = {};
    gKELD_APPL_CONTENT.comDbInstallHooks = KELDCOM_DB_INSTALL_HOOKS;
}
