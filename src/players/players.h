/*
 * players.h -- the media players as the layers below call them.
 *
 * KELD_PLAYERS_REGISTER fills this folder's entries of the application's
 * record (gKELD_APPL_PLAYERS in core/applrecs.h: the layer's start with 2 or 66, its end and
 * its shared record of the server) once, registers the settings records
 * and the kinds of the players' one list (mprkinds.h); main calls it after
 * KELD_APPL_REGISTER and KELD_MEDIA_REGISTER.
 */
#pragma once

void KELD_PLAYERS_REGISTER(void);
