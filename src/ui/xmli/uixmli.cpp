/*
 * uixmli.cpp -- the folder's one register function.
 */
#include "ui/xmli/uixmli.h"

#include "app/appl.h"
#include "ui/xmli/xmlipanel.h"
#include "xmli/xmlitr.h"

// Sets xmliPrefs to the panel's append, save and load calls; the lambda drops the append's result.
void KELD_UI_XMLI_REGISTER(void)
{
    gKELD_APPL_XMLI.xmliPrefs = {[](PP_DIALOG *d) { KELD_XMLI_PREFS_APPEND(d); }, KELD_XMLI_PREFS_SAVE,
                                 KELD_XMLI_PREFS_LOAD};
}
