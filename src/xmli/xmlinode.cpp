/*
 * xmlinode.cpp -- readers of a request's tree (see xmlinode.h).
 */
#include "xmli/xmlinode.h"

#include <cstring>

#include "comm/xmlparse.h"

XML_NODE *_KELD_XMLI_TOOLS_CHILD(XML_NODE *parent, const char *name)
{
    const size_t len = strlen(name);
    for (XML_NODE *n = parent ? parent->child : nullptr; n; n = n->next) {
        const XML_ITEM *d = XML_ITEM_OF(n);
        if (d && n->kind == XML_K_ELEMENT && d->name[0] == len && memcmp(d->name + 1, name, len) == 0) return n;
    }
    return nullptr;
}

const char *_KELD_XMLI_TOOLS_CONTENT(const XML_NODE *node)
{
    const XML_ITEM *d = node ? XML_ITEM_OF(node) : nullptr;
    return d && d->content ? d->content : "";
}
