/*
 * xmlroot.cpp -- the end of a text's first root element (xmlroot.h).
 */
#include "xmli/xmlroot.h"

#include <cctype>
#include <string_view>

// Resumes at *at and steps over one whole piece of markup or text per turn. *at moves only to the
// start of a piece, so a tag cut off by the end of the text is read again from its "<" on the next
// call, and *depth changes only once a tag is complete, so no tag counts twice.
KELD_XML_ROOT_SCAN KELD_XML_ROOT_STEP(const std::string &b, size_t *at, int32_t *depth, size_t *end)
{
    size_t i = *at;
    auto until = [&](size_t from, std::string_view stop) -> size_t {
        const size_t found = b.find(stop, from);
        return found == std::string::npos ? found : found + stop.size();
    };
    while (i < b.size()) {
        *at = i;
        const char ch = b[i];
        if (ch != '<') {
            // Inside the root any text may stand, so only the next "<" matters.
            if (*depth > 0) {
                const size_t lt = b.find('<', i);
                i = lt == std::string::npos ? b.size() : lt;
                continue;
            }
            if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\0') {   // NUL: a burst's end
                i++;
                continue;
            }
            return KELD_XML_ROOT_JUNK;
        }
        const std::string_view rest(b.data() + i, b.size() - i);
        size_t next;
        if (rest.size() < 2) return KELD_XML_ROOT_WAIT;
        if (rest[1] == '?') {
            // Searching behind the opener keeps "<?>" from closing itself; the comment search
            // below does the same for "<!-->".
            next = until(i + 2, "?>");
        } else if (rest[1] == '!') {
            // Too few bytes to tell the kinds apart: "<![CDA" may still become a CDATA section.
            if (rest.size() < 4 || (rest[2] == '[' && rest.size() < 9)) return KELD_XML_ROOT_WAIT;
            if (rest.substr(0, 4) == "<!--") next = until(i + 4, "-->");
            else if (rest.substr(0, 9) == "<![CDATA[") next = until(i + 9, "]]>");
            else {   // a declaration: its '>' outside brackets
                // In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first ">" lies at bracket depth 1 and
                // is passed over; the last one ends the declaration.
                next = std::string::npos;
                int32_t brackets = 0;
                for (size_t k = i + 2; k < b.size(); k++) {
                    if (b[k] == '[') brackets++;
                    else if (b[k] == ']') brackets--;
                    else if (b[k] == '>' && brackets <= 0) {
                        next = k + 1;
                        break;
                    }
                }
            }
        } else {   // a tag: a name, then its '>' outside quoted values
            const size_t nameAt = rest[1] == '/' ? 2 : 1;
            if (rest.size() <= nameAt) return KELD_XML_ROOT_WAIT;
            // Unsigned, because isalpha is undefined for negative values; bytes from 0x80 up pass
            // as parts of non-ASCII names.
            const uint8_t first = uint8_t(rest[nameAt]);
            if (!isalpha(first) && first != '_' && first != ':' && first < 0x80) return KELD_XML_ROOT_BAD;
            next = std::string::npos;
            char quote = 0;
            for (size_t k = i + 1; k < b.size(); k++) {
                if (quote) {
                    if (b[k] == quote) quote = 0;
                } else if (b[k] == '"' || b[k] == '\'') {
                    quote = b[k];
                } else if (b[k] == '>') {
                    next = k + 1;
                    break;
                }
            }
            // "<a><b/></a>" takes *depth through 1, 1 and 0, giving *end = 11. A lone "<a/>"
            // leaves it at 0 and so ends the root at once.
            if (next != std::string::npos) {
                if (rest[1] == '/') (*depth)--;
                else if (b[next - 2] != '/') (*depth)++;
                if (*depth < 0) return KELD_XML_ROOT_JUNK;   // an end tag at the top level
                if (*depth == 0) {
                    *end = next;
                    return KELD_XML_ROOT_END;
                }
            }
        }
        if (next == std::string::npos) return KELD_XML_ROOT_WAIT;
        i = next;
    }
    *at = i;
    return KELD_XML_ROOT_WAIT;
}
