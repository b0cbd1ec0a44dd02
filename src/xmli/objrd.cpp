/*
 * objrd.cpp -- a PREM-XML connection's documents (see objrd.h).
 */
#include "xmli/objrd.h"

#include <cstdio>
#include <new>

#include "comm/pipe.h"
#include "comm/xmlparse.h"
#include "core/msgqueue.h"
#include "xmli/xmlroot.h"

namespace {
// Collects a connection's bytes in one buffer, cuts complete root elements off its front and has
// each parsed and passed to the caller's procedure. A caller alternates ROOM, which grows the
// buffer, and TAKE, which trims it to what arrived and loops over the documents now complete. The
// scan position and depth survive between calls, so a partly received document is not scanned
// again from its start.
constexpr const char *kLocation = "KELD PREM XML";

/* ---- the root scanner -------------------------------------------------------------------- */

enum Scan { SCAN_WAIT, SCAN_ROOT, SCAN_JUNK, SCAN_BAD };

// Moves c->scanAt over complete markup (xmli/xmlroot.h): SCAN_ROOT, the
// first root element ends at *end; SCAN_JUNK, SCAN_BAD at c->scanAt.
Scan scanRoot(KELD_PREM_XML_READER *c, size_t *end)
{
    switch (KELD_XML_ROOT_STEP(c->in, &c->scanAt, &c->depth, end)) {
    case KELD_XML_ROOT_END: return SCAN_ROOT;
    case KELD_XML_ROOT_JUNK: return SCAN_JUNK;
    case KELD_XML_ROOT_BAD: return SCAN_BAD;
    default: return SCAN_WAIT;
    }
}

void scanReset(KELD_PREM_XML_READER *c)
{
    // Both values describe the front of the buffer, so they must be cleared whenever bytes are
    // erased there.
    c->scanAt = 0;
    c->depth = 0;
}

// Drops the first byte and all up to the next '<'.
void skipToNextMarkup(KELD_PREM_XML_READER *c)
{
    // The search starts at 1 so that a '<' in first place is dropped too and the loop in TAKE
    // always advances: "<a<b>" becomes "<b>". With no further '<' the buffer is emptied.
    const size_t lt = c->in.find('<', 1);
    c->in.erase(0, lt == std::string::npos ? c->in.size() : lt);
    scanReset(c);
}

void report(KELD_PREM_XML_READER *c, const char *what, int32_t code)
{
    char info[64];
    snprintf(info, sizeof info, "%u bytes left", uint32_t(c->in.size()));
    CLS_PIPE_REPORT(c->pipe, what, code, info, kLocation);
}
}  // namespace

KELD_PREM_XML_READER *KELD_PREM_XML_READER_NEW(CLS_PIPE *pipe)
{
    static const uint8_t kName[] = "\x08PREM XML";
    auto *r = new (std::nothrow) KELD_PREM_XML_READER{};
    if (r) r->parser = XML_PARSE_INIT(kName, KELD_PREM_XML_READER_FLAGS);
    if (!r || !r->parser) {
        delete r;
        CP_CORE_MESSAGEC("Out of memory for a PREM-XML reader", -108, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        return nullptr;
    }
    r->pipe = pipe;
    return r;
}

void KELD_PREM_XML_READER_KILL(KELD_PREM_XML_READER **variable)
{
    if (!variable || !*variable) return;
    XML_PARSE_KILL((*variable)->parser);
    delete *variable;
    *variable = nullptr;
}

uint8_t *KELD_PREM_XML_READER_ROOM(KELD_PREM_XML_READER *c, uint32_t count)
{
    if (!c) return nullptr;
    // The subtraction relies on (2). With 8 bytes left below the limit, a count of 8 fits and 9
    // empties the buffer.
    if (count > KELD_PREM_XML_READER_MAX - c->in.size()) {   // (2); no sum that could wrap
        report(c, "PREM-XML text too long without a complete document", -1);
        c->in.clear();
        scanReset(c);
        return nullptr;
    }
    c->roomAt = c->in.size();
    c->in.resize(c->roomAt + count);
    return reinterpret_cast<uint8_t *>(c->in.data() + c->roomAt);
}

void KELD_PREM_XML_READER_TAKE(KELD_PREM_XML_READER *c, uint32_t filled, KELD_PREM_XML_DOCPROC proc, uintptr_t user)
{
    if (!c) return;
    // Cuts off the unfilled tail: room for 4096 with 100 filled keeps 100. Leftover bytes would
    // otherwise be scanned as text.
    if (c->roomAt + filled < c->in.size()) c->in.resize(c->roomAt + filled);
    c->roomAt = c->in.size();
    while (!c->in.empty()) {
        size_t end = 0;
        const Scan s = scanRoot(c, &end);
        if (s == SCAN_WAIT) return;
        if (s == SCAN_BAD) {   // as a document that does not parse
            report(c, "A PREM-XML document that does not parse skipped", XML_E_UNEXPECTED_LT);
            skipToNextMarkup(c);
            continue;
        }
        if (s == SCAN_JUNK) {
            // Removes what was already scanned before the junk, so that the skip starts at the
            // junk's own first byte.
            c->in.erase(0, c->scanAt);
            report(c, "Text outside a PREM-XML document skipped", XML_E_TOKEN);
            skipToNextMarkup(c);
            continue;
        }
        const int32_t ok = XML_PARSE_DATA(c->parser, c->in.data(), uint32_t(end));
        // A failed parse that left no error code still gets a nonzero one, so it cannot pass for a
        // success.
        const int32_t error = ok ? 0 : XML_GET_LAST_ERROR() ? XML_GET_LAST_ERROR() : XML_E_TOKEN;
        // The procedure must not kill the reader, which is used again right after, and has the
        // tree for this call only.
        if (!error && proc) proc(c->parser, user);
        XML_PARSE_CLEAR(c->parser);
        if (error) {
            report(c, "A PREM-XML document that does not parse skipped", error);
            // Only the start of the failed document goes, not all of it: after "<a><b/></a>"
            // fails, "<b/>" is tried next as a document of its own.
            skipToNextMarkup(c);
        } else {
            c->in.erase(0, end);
            scanReset(c);
        }
    }
}
