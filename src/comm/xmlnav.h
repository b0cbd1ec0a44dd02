/*
 * xmlnav.h -- XML_NAVIGATE_: walking, querying and changing a document's
 * tree; copy, cut and paste of elements as XML text.
 *
 * An item is a node of the document's tree (xmltree.h); 0 stands for none
 * or, where said, for the root element. Every function answers 0 on failure with a code of
 * xmlparse.h in the last error (22 to 28, 31, 1); a failed operation
 * leaves the tree unchanged. Changes do not redraw: a document's window
 * shows them after XML_WIND_UPDATE (commui/xmlwind.h).
 *
 * Copy and paste carry the system's own text (Windows Latin 1, characters
 * outside it as numeric references), on the clipboard as 'TEXT' (through
 * gXML_VIEW_HANDLERS: without a windows' layer there is no clipboard).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/xmlparse.h"

// Moves of XML_NAVIGATE_GET_ELEMENT.
enum : uint32_t {
    XML_MOVE_NEXT = 1, XML_MOVE_PREV, XML_MOVE_CHILD, XML_MOVE_PARENT, XML_MOVE_SELF,
};

XML_NODE *XML_NAVIGATE_GET_ELEMENT(XML_PARSER *parser, XML_NODE *item, uint32_t move, XML_ITEM **data,
                                    char **content, uint16_t *count);
XML_NODE *XML_NAVIGATE_GET_ELEMENT_BY_NAME(XML_PARSER *parser, XML_NODE *item, uint32_t move, const uint8_t *name,
                                            XML_ITEM **data, char **content, uint16_t *count);
XML_NODE *XML_NAVIGATE_GET_ELEMENT_BY_ATTRIBUTE(XML_PARSER *parser, XML_NODE *start, const uint8_t *elementName,
                                                 const uint8_t *attributeName, const uint8_t *attributeValue);
int32_t XML_NAVIGATE_GET_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, uint32_t index, const uint8_t **name,
                                           const uint8_t **value);
int32_t XML_NAVIGATE_ELEMENT_ATTRIBUTE_EXISTS(XML_PARSER *parser, XML_NODE *item, const uint8_t *name);
uint8_t XML_NAVIGATE_ELEMENT_CONTENT_IS_CDATA(XML_PARSER *parser, XML_NODE *item);
XML_NODE *XML_NAVIGATE_GET_PROCESS_INSTRUCTIONS_ELEMENT(XML_PARSER *parser);
XML_NODE *XML_NAVIGATE_GET_DOCUMENT_TYPE_ELEMENT(XML_PARSER *parser);

XML_NODE *XML_NAVIGATE_ADD_ELEMENT(XML_PARSER *parser, XML_NODE *parent, const uint8_t *name, char *content);
int32_t XML_NAVIGATE_ADD_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, uint16_t *index, const uint8_t *name,
                                           const uint8_t *value);
int32_t XML_NAVIGATE_SET_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, const uint8_t *name,
                                           const uint8_t *value);
int32_t XML_NAVIGATE_REMOVE_ELEMENT_ATTRIBUTE(XML_PARSER *parser, XML_NODE *item, uint32_t index,
                                              const uint8_t *text);
int32_t XML_NAVIGATE_SET_ELEMENT_CONTENT(XML_PARSER *parser, XML_NODE *item, const uint8_t *name, char *content,
                                         int32_t copy);
int32_t XML_NAVIGATE_SET_ELEMENT_CDATA_SECTION(XML_PARSER *parser, XML_NODE *item, char *text, int32_t copy);
int32_t XML_NAVIGATE_REMOVE_ELEMENT_CONTENT(XML_PARSER *parser, XML_NODE *item);
int32_t XML_NAVIGATE_REMOVE_ELEMENT(XML_PARSER *parser, XML_NODE *item, int32_t withChildren);
XML_NODE *XML_NAVIGATE_ADD_PROCESS_INSTRUCTIONS_ELEMENT(XML_PARSER *parser, const uint8_t *target);
XML_NODE *XML_NAVIGATE_ADD_DOCUMENT_TYPE_ELEMENT(XML_PARSER *parser, const uint8_t *name);
int32_t XML_NAVIGATE_ELEMENT_UNLINK(XML_PARSER *parser, XML_NODE *item);
int32_t XML_NAVIGATE_ELEMENT_LINK_BEFORE(XML_PARSER *parser, XML_NODE *item, XML_NODE *before);
int32_t XML_NAVIGATE_ELEMENT_LINK_INSERT_END(XML_PARSER *parser, XML_NODE *item, XML_NODE *parent);

int32_t XML_NAVIGATE_COPY(XML_PARSER *parser, XML_NODE *item, void **text);
int32_t XML_NAVIGATE_CUT(XML_PARSER *parser, XML_NODE *item, void **text);
XML_NODE *XML_NAVIGATE_PASTE(XML_PARSER *parser, XML_NODE *parent, const void *data, uint32_t length);
