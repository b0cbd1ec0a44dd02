// objrd_test.cpp -- the PREM-XML reader: where documents end, whatever
// the reads, and what is skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/xmlparse.h"
#include "support/support.h"
#include "xmli/objrd.h"

namespace {
// Each document's root name and its first child's text, one line each.
void collect(XML_PARSER *parser, uintptr_t user)
{
    auto *out = reinterpret_cast<std::string *>(user);
    XML_NODE *n = parser->tree.firstRoot;
    while (n && n->kind != XML_K_ELEMENT) n = n->next;
    if (!n) return;
    *out += std::string(reinterpret_cast<const char *>(n->data.name + 1), n->data.name[0]);
    if (n->child && n->child->data.content) *out += "=" + std::string(n->child->data.content);
    *out += "\n";
}

std::string feed(const std::string &text, size_t step)
{
    KELD_PREM_XML_READER *r = KELD_PREM_XML_READER_NEW(nullptr);
    std::string out;
    for (size_t at = 0; at < text.size(); at += step) {
        const uint32_t n = uint32_t(std::min(step, text.size() - at));
        uint8_t *room = KELD_PREM_XML_READER_ROOM(r, n + 3);   // more room than filled, as a pipe may give
        std::memcpy(room, text.data() + at, n);
        KELD_PREM_XML_READER_TAKE(r, n, collect, reinterpret_cast<uintptr_t>(&out));
    }
    KELD_PREM_XML_READER_KILL(&r);
    return out;
}
}  // namespace

// Each row is markup that could fool a scanner into ending a document
// early or late; every text is fed whole, byte by byte and in 5-byte reads.
TEST(PremReader, DocumentsEndWhereTheirRootEndsWhateverTheReads)
{
    TEST_RESET_CORE();
    struct Row {
        const char *what;
        std::string in, out;
    };
    const Row rows[] = {
        {"two documents in one read", "<a><k>1</k></a><b><k>2</k></b>", "a=1\nb=2\n"},
        {"prolog and comment first", "<?xml version=\"1.0\"?>\n<!-- <x> -->\n<a><k>1</k></a>", "a=1\n"},
        {"'>' and '/>' in attribute values", "<a t=\"x>y\" u='/>'><k>1</k></a>", "a=1\n"},
        {"an end tag inside CDATA", "<a><k><![CDATA[</a>]]></k></a>", "a=</a>\n"},
        {"a comment holding an end tag", "<a><!-- </a> --><k>1</k></a>", "a=1\n"},
        {"an empty root", "<a/><b><k>2</k></b>", "a\nb=2\n"},
        {"garbage and NULs between documents", std::string("xx<a><k>1</k></a>\0\0 junk <b><k>2</k></b>", 40),
         "a=1\nb=2\n"},
        {"an end tag at the top level", "</z><a><k>1</k></a>", "a=1\n"},
        {"a document that does not parse", "<a><k>1 < 2</k></a><b><k>2</k></b>", "b=2\n"},
        {"a tag broken off: the skip resumes at the next markup", "<a><k>1</k><</a><b><k>2</k></b>", "k\nb=2\n"},
        {"an unfinished document waits", "<a><k>1</k></a><b><k>2</k>", "a=1\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(feed(r.in, r.in.size()), r.out);
        EXPECT_EQ(feed(r.in, 1), r.out);
        EXPECT_EQ(feed(r.in, 5), r.out);
    }
}

// The buffer's limit: room past it empties the buffer and is refused.
TEST(PremReader, TextPastTheLimitIsRefused)
{
    TEST_RESET_CORE();
    KELD_PREM_XML_READER *r = KELD_PREM_XML_READER_NEW(nullptr);
    ASSERT_NE(KELD_PREM_XML_READER_ROOM(r, 10), nullptr);
    std::memcpy(r->in.data(), "<a><k>1</k", 10);
    KELD_PREM_XML_READER_TAKE(r, 10, nullptr, 0);
    EXPECT_EQ(KELD_PREM_XML_READER_ROOM(r, KELD_PREM_XML_READER_MAX - 9), nullptr);
    EXPECT_TRUE(r->in.empty());
    EXPECT_NE(KELD_PREM_XML_READER_ROOM(r, KELD_PREM_XML_READER_MAX), nullptr);
    KELD_PREM_XML_READER_KILL(&r);
}
