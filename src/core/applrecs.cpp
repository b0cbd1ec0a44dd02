/*
 * applrecs.cpp -- the records of the application's calls into the folders
 * below it (see applrecs.h).
 */
#include "core/applrecs.h"

KELD_APPL_MEDIA_HANDLERS gKELD_APPL_MEDIA;
KELD_APPL_DEVICES_HANDLERS gKELD_APPL_DEVICES;
KELD_APPL_ROUTERS_HANDLERS gKELD_APPL_ROUTERS;
KELD_APPL_PLAYERS_HANDLERS gKELD_APPL_PLAYERS;
KELD_APPL_OPTIONS gKELD_APPL_OPTIONS;
