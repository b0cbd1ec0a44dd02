/*
 * comxmap.h -- mapping files: documents of another XML vocabulary turned
 * into the import document (comximp.h) by a mapping file.
 *
 * A mapping file has the shape of an import document ("KELDImport", one
 * "clip"); each element to fill carries a child "mapping" whose attributes
 * give a fixed value ("value"), the file name's part before its first "."
 * ("valueFromFilename" "yes"), a post-fix ("valuePostFix"), a conversion
 * ("format" "timecode" for trimin/trimout, "frames" for duration and
 * maxDuration) or a path from the foreign root ("absolutePath" "yes"). Its
 * children are a path of nested elements, one per level of the foreign
 * document, the outermost naming the current foreign element itself. A
 * path element may choose among foreign siblings of its name with
 * "mappingAttributeName", "mappingAttributeValue" (ignoring case) and
 * "mappingAttributeIndex" (0 to 255); the innermost one gives the foreign
 * element's text, or, when it carries another attribute, the foreign
 * element's attribute of that name.
 *
 * Sub-clips named from the file name are numbered within their clip:
 * "name - 01", "name - 02", ...
 *
 * Main thread only.
 */
#pragma once
#include <string>

struct XML_NODE;
struct XML_PARSER;

// Maps the foreign document with the mapping document into out (cleared
// first). The output's root element, or null with the reason in error.
// file: the imported file's name (for "valueFromFilename").
XML_NODE *KELDCOM_XMAP_DOCUMENT(XML_PARSER *out, XML_PARSER *foreign, XML_PARSER *mapping, const char *file,
                                std::string *error);

// The first element at the top level of a parsed document, or null.
XML_NODE *KELDCOM_XMAP_ROOT(XML_PARSER *parser);
