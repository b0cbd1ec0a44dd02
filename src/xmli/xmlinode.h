/*
 * xmlinode.h -- small readers of a request's tree that the job groups
 * share: a named child element and an element's text.
 *
 * Main thread only.
 */
#pragma once

struct XML_NODE;

// The first child element of that name; null when there is none.
XML_NODE *_KELD_XMLI_TOOLS_CHILD(XML_NODE *parent, const char *name);
// The element's text; "" for none or a null element.
const char *_KELD_XMLI_TOOLS_CONTENT(const XML_NODE *node);
