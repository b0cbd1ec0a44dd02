/*
 * xml_fixture.h -- the XML tests' world: a parser made per test on a
 * world W (a core alone, as a server has it: documents without windows;
 * or the GUI's, whose documents have them), and a dump of a tree as one
 * line of text:
 *   kind:name(attr=value,...)"text" {children}
 * with CDATA text marked by a leading '!'.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "comm/xmlparse.h"
#include "core/core.h"
#include "core/message.h"
#include "support/pstr.h"
#include "support/support.h"

inline std::string xmlDump(const XML_NODE *first)
{
    std::string out;
    for (const XML_NODE *i = first; i; i = i->next) {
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

// A core as a new process makes it, and nothing above it.
struct CoreWorld : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
    }
};

template <class W> struct XmlWorldOf : W {
    XML_PARSER *parser = nullptr;
    void SetUp() override
    {
        W::SetUp();
        gXML_FLAGS = 0;
        gXML_LAST_ERROR = 0;
    }
    void TearDown() override
    {
        if (parser) XML_PARSE_KILL(parser);
        parser = nullptr;
        gXML_FLAGS = 0;
        gXML_LAST_ERROR = 0;
        W::TearDown();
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
    std::string dump() const { return parser ? xmlDump(parser->tree.firstRoot) : "<none>"; }
};
using XmlWorld = XmlWorldOf<CoreWorld>;

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "comm/xmlwrite.h"
#include "core/memory.h"

// The document written by XML_TO_TEXT, as bytes ("<null>" when none).
inline std::string xmlText(XML_PARSER *p)
{
    uint32_t size = 0;
    void *t = XML_TO_TEXT(p, &size);
    if (!t) return "<null>";
    std::string s(static_cast<const char *>(t), size);
    MEM_DISPOSE_PTR(&t);
    return s;
}

// Bytes into a new temporary file; its path.
inline std::string xmlTempFile(const std::string &bytes)
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/xmlXXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return "";
    const bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return ok ? path : "";
}

// What a command prints (stdout) and its exit status.
inline std::string xmlRun(const std::string &cmd, int *status = nullptr)
{
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int st = pclose(f);
    if (status) *status = st;
    return out;
}

// xmllint accepts the bytes as a well-formed document.
inline bool xmlLintAccepts(const std::string &bytes)
{
    const std::string path = xmlTempFile(bytes);
    int status = -1;
    xmlRun("xmllint --noout " + path + " 2>&1", &status);
    unlink(path.c_str());
    return status == 0;
}
