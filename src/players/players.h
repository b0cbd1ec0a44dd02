/*
 * players.h -- the media players as the layers below call them.
 *
 * KELD_PLAYERS_REGISTER fills this folder's entries of the application's
 * record (gKELD_APPL_PLAYERS in core/applrecs.h: the layer's start with 2
 * or 66, its end and its shared record of the server) once.
 */
#pragma once

void KELD_PLAYERS_REGISTER(void);
