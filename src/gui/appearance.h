/*
 * appearance.h -- the drawing half of applying the appearance record.
 *
 * CP_APBE_APPE_APPLY (core/apbe.h) copies the record's plain values into
 * `ap` and then calls _CP_APBE_APPE_APPLY_GUI through the core's handlers:
 *   - face shades 1..6: the face colour faded to 33, 86, 93, 61, 73, 86 %;
 *   - field colours: with dark text (lightness <= 50) the first field
 *     colour is the field colour faded to 150 %, else the second is the
 *     field colour faded to 50 %;
 *   - the fifth shade: the alternate face colour for look 2, grey
 *     (45055) for look 3, white for look 4;
 *   - the view pens are recoloured and every view redrawn, once the views
 *     have their pens (at start-up the record is applied before them).
 * Main thread only.
 */
#pragma once

#include "core/apbe.h"

void _CP_APBE_APPE_APPLY_GUI(const CP_APBE_APPE *a);

// Whether a font of that name is installed: found by name, and the font
// found has that name (the lookup answers the first font otherwise).
int32_t _CP_APBE_FONT_INSTALLED(const uint8_t *name);
