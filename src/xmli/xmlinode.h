/*
 * xmlinode.h -- small readers of a request's tree that the job groups
 * share: a named child element, an element's text, and lists of type names.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

struct XML_NODE;
struct KELD_XMLI_FAULT;

// The first child element of that name; null when there is none.
XML_NODE *_KELD_XMLI_TOOLS_CHILD(XML_NODE *parent, const char *name);
// The element's text; "" for none or a null element.
const char *_KELD_XMLI_TOOLS_CONTENT(const XML_NODE *node);

// A name reader of xmlival.h (thing, bin or marker type).
typedef int32_t (*KELD_XMLI_NAME_READER)(const char *text, uint32_t *type, const char *element,
                                         KELD_XMLI_FAULT *fault);
// The "<child>" elements of list in order, each read by reader into
// types: an empty one fails with -12 "<child> element is empty", an
// unknown name with the reader's -13, a repeated one with -13 "Duplicate
// <what> found in list: <text>" (99 characters at most). 1, or 0 with the
// fault set.
int32_t _KELD_XMLI_TOOLS_TYPE_LIST(XML_NODE *list, const char *child, const char *what, KELD_XMLI_NAME_READER reader,
                                   std::vector<uint32_t> *types, KELD_XMLI_FAULT *fault);
