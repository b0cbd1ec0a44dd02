/*
 * content.cpp -- the content client's one registration.
 */
#include "content/content.h"

#include "app/appl.h"

void KELD_CONTENT_REGISTER(void)
{
    gKELD_APPL_CONTENT = {};
}
