/*
 * routers.h -- the routers folder as the layers below call it.
 *
 * KELD_ROUTERS_REGISTER fills the tables of lower folders that this folder
 * answers (the movie layer's value points, gQT_TWEEN_HANDLERS; the
 * application's control-surface slots, gKELD_APPL_ROUTERS); main calls
 * it after KELD_MEDIA_REGISTER. No other file of this folder fills a lower
 * table.
 */
#pragma once

void KELD_ROUTERS_REGISTER(void);
