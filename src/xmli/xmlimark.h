/*
 * xmlimark.h -- the "marker" group of request documents.
 *
 *   getMarkerList  "object" (a clip), optional "markerTypeList" of
 *                  "markerType" (user, sub clip, tc jump, loop; all four
 *                  without it): "markerDataList count=n" with the clip's
 *                  markers of those types.
 *   setMarker      "markerData" and "object" (a clip): a new marker (no
 *                  or an unknown "recordID", with a time) or the given
 *                  values applied to a known one; the request's
 *                  "markerData" is replaced by the marker as sent. An
 *                  "originalTimecode" is a time of the material: the
 *                  clip's in point is taken off (not below 0).
 *
 * Both read the clip through a marker object of the object cache; writes
 * go to the marker server, which checks the logged-on user's rights.
 *
 * Main thread only.
 */
#pragma once

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_MARKER(KELD_XMLI_REQUEST *r);
