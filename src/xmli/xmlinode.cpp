/*
 * xmlinode.cpp -- readers of a request's tree (see xmlinode.h).
 */
#include "xmli/xmlinode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/xmlparse.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlival.h"

XML_NODE *_KELD_XMLI_TOOLS_CHILD(XML_NODE *parent, const char *name)
{
    // Element names are stored with their length in the first byte and the text after it, so
    // "type" matches the bytes 4, t, y, p, e. The length is compared before memcmp, which keeps
    // "typeList" from matching "type".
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

// Children with other names are skipped, and a null list returns 1 with nothing added. Types read
// before a failure stay in the vector, so callers must use it only after a 1.
int32_t _KELD_XMLI_TOOLS_TYPE_LIST(XML_NODE *list, const char *child, const char *what, KELD_XMLI_NAME_READER reader,
                                   std::vector<uint32_t> *types, KELD_XMLI_FAULT *fault)
{
    constexpr size_t kDuplicateTextMax = 99;
    const size_t len = strlen(child);
    for (XML_NODE *n = list ? list->child : nullptr; n; n = n->next) {
        const XML_ITEM *d = XML_ITEM_OF(n);
        if (!d || n->kind != XML_K_ELEMENT || d->name[0] != len || memcmp(d->name + 1, child, len) != 0) continue;
        const char *text = _KELD_XMLI_TOOLS_CONTENT(n);
        if (!text[0]) {
            fault->code = KELD_XMLI_E_ELEMENT;
            snprintf(fault->text, sizeof fault->text, "%s element is empty", child);
            return 0;
        }
        uint32_t type = 0;
        if (!reader(text, &type, child, fault)) return 0;
        // Duplicates are found by the code the reader returned, not by the text, and codes already
        // in the vector on entry count too.
        if (std::find(types->begin(), types->end(), type) != types->end()) {
            const std::string message = std::string("Duplicate ") + what + " found in list: " + text;
            fault->code = KELD_XMLI_E_VALUE;
            // The cut covers the whole message, not only the quoted text: "Duplicate bin type
            // found in list: " takes 34 characters and leaves 65 for the text.
            snprintf(fault->text, sizeof fault->text, "%s", message.substr(0, kDuplicateTextMax).c_str());
            return 0;
        }
        types->push_back(type);
    }
    return 1;
}
