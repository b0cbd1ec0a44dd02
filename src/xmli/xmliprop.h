/*
 * xmliprop.h -- the "property" group of request documents.
 *
 *   getProperty, setProperty  "propertyData" (the property by "recordID",
 *                  "propertyID" or "name"; setProperty also its "value"
 *                  text) and "object" (the thing): the property read or
 *                  written through the property server, which converts the
 *                  text to the property's flavour and checks the logged-on
 *                  user's rights. The request's "propertyData" is replaced
 *                  by the property as answered ("isNull" without a value).
 *
 * A property job still running when the request's job data goes is
 * aborted.
 *
 * Main thread only.
 */
#pragma once

struct KELD_XMLI_REQUEST;

void _KELD_XMLI_JOB_PROPERTY(KELD_XMLI_REQUEST *r);
