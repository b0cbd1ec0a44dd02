/*
 * xmliclip.h -- the "clip" group of request documents.
 *
 *   verifyName         the "name" (at most 58 characters used) becomes the
 *                      name the system would store (cleaned, made unique
 *                      by the content server); "modified" says "Yes" when
 *                      that differs from what was given
 *   createPlaceholder  a new empty clip of "clipData" (name, number,
 *                      duration, maxDuration, creationDate; now without
 *                      one) which must not exist yet (-114), made by
 *                      "userData" when given; answered by the new clip's
 *                      "clipData". The clip row goes in through the
 *                      logged-on user's connection: the server admits it.
 *
 * Main thread only.
 */
#pragma once

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_CLIP(KELD_XMLI_REQUEST *r);
