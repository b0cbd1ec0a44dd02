/*
 * xml_fixture.h -- the XML tests' world: the whole GUI headless (the
 * documents live in tree views of hidden windows), a parser made per
 * test, and a dump of a tree as one line of text:
 *   kind:name(attr=value,...)"text" {children}
 * with CDATA text marked by a leading '!'.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "comm/xmlparse.h"
#include "comm/xmlwind.h"
#include "controls/gui_world.h"
#include "controls/treeview.h"
#include "core/message.h"

inline std::string xmlDump(const N_TV_ITEM *first)
{
    std::string out;
    for (const N_TV_ITEM *i = first; i; i = i->next) {
        const XML_ITEM *d = XML_ITEM_OF(i);
        if (!out.empty()) out += ' ';
        out += std::to_string(i->kind) + ":" + (d ? pstr(d->name) : "?");
        if (d && d->attributeCount) {
            out += '(';
            for (uint32_t k = 0; k < d->attributeCount; k++)
                out += (k ? "," : "") + pstr(d->attributes[k].name) + "=" + pstr(d->attributes[k].value);
            out += ')';
        }
        if (d && d->content) out += std::string("\"") + (d->cdata ? "!" : "") + d->content + "\"";
        if (i->child) out += " {" + xmlDump(i->child) + "}";
    }
    return out;
}

struct XmlWorld : GuiWorld {
    XML_PARSER *parser = nullptr;
    void SetUp() override
    {
        GuiWorld::SetUp();
        gXML_FLAGS = 0;
        gXML_LAST_ERROR = 0;
    }
    void TearDown() override
    {
        if (parser) XML_PARSE_KILL(parser);
        parser = nullptr;
        gXML_FLAGS = 0;
        gXML_LAST_ERROR = 0;
        GuiWorld::TearDown();
    }
    XML_PARSER *make(uint32_t flags = XML_F_HIDDEN)
    {
        if (parser) XML_PARSE_KILL(parser);
        parser = XML_PARSE_INIT(nullptr, flags);
        return parser;
    }
    int32_t parse(const std::string &text, uint32_t flags = XML_F_HIDDEN)
    {
        make(flags);
        if (!parser) return -1;
        return XML_PARSE_DATA(parser, text.data(), uint32_t(text.size()));
    }
    static void fileMessages()
    {
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    std::string dump() const { return parser && parser->tree ? xmlDump(parser->tree->firstRoot) : "<none>"; }
};
