/*
 * media.h -- media formats and the movie layer as the layers below call
 * them.
 *
 * KELD_MEDIA_REGISTER fills the application's record of this folder
 * (gKELD_APPL_MEDIA) and any other table of a lower folder that the media
 * folder answers; main calls it after KELD_CONTENT_REGISTER. No other file
 * of this folder fills a lower table.
 */
#pragma once

void KELD_MEDIA_REGISTER(void);
