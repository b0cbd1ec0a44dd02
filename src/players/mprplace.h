/*
 * mprplace.h -- the media-server player the directory server drives: its
 * calls now live in players/omneon.h.
 */
#pragma once
#include "players/omneon.h"
