/*
 * mosmsg.h -- newsroom messages: the envelope, the dispatcher of received
 * messages, the running-order handlers with their model changes, events
 * and roAck answers, and the running-order messages the driver builds.
 * Object, machine-information, heartbeat and extension messages are in
 * mosobj.h.
 *
 * Built messages are Latin 1 text with "\r\n" line ends and tab
 * indentation; every value is escaped (moswire.h) except an object's
 * captured description. Answers leave through the connections module in
 * place (gMOS_CLS, its replyText) on the connection the message came in
 * on; log lines through its log.
 *
 * Invariants:
 *  (1) element names are compared case-sensitively.
 *  (2) a server connection names its NCS by the first message it
 *      receives, and only an NCS of the list (from that entry's host, when
 *      the connections module can tell); every later message must name
 *      the same NCS.
 *  (3) a handler answering at once clears the connection's pending reply
 *      id; one whose answer the application postpones leaves it set.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct MOS_CONNECTION;
struct MOS_ITEM;
struct MOS_ITEM_STATUS;
struct MOS_RUNNING_ORDER;
struct MOS_STORY;
struct XML_NODE;
struct XML_PARSER;

// The dispatcher: the parser holds one complete received message, whose
// text (when given) goes to the connection's log once the envelope passed.
void _MOS_XML_PARSE(MOS_CONNECTION *c, XML_PARSER *parser, const char *text = nullptr, uint32_t length = 0);

// Builders, each appending to text.
void _MOS_XML_CREATE_BEGIN(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_RO_ACK(const MOS_CONNECTION *c, const uint8_t *roID, const char *status, std::string &text);
void _MOS_XML_CREATE_RO_REQUEST(const MOS_CONNECTION *c, const uint8_t *roID, std::string &text);
void _MOS_XML_CREATE_RO_REQUEST_ALL(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_RO_LIST(const MOS_CONNECTION *c, const MOS_RUNNING_ORDER *ro, std::string &text);
void _MOS_XML_CREATE_RO(const MOS_RUNNING_ORDER *ro, std::string &text);
void _MOS_XML_CREATE_STORY(const MOS_STORY *story, std::string &text);
void _MOS_XML_CREATE_ITEM(const MOS_ITEM *item, std::string &text);
void _MOS_XML_CREATE_RO_STATUS(const MOS_CONNECTION *c, const MOS_ITEM_STATUS *status, std::string &text);

// Shared with mosobj: a log line, an answer, element navigation.
void _MOS_MSG_LOG(MOS_CONNECTION *c, const char *text);
void _MOS_MSG_REPLY(MOS_CONNECTION *c, const std::string &text, int32_t heartbeat);
bool _MOS_EL_IS(const XML_NODE *n, const char *name);
// The element's data, or null when it has none (empty counts as none).
const char *_MOS_EL_DATA(const XML_NODE *n);
XML_NODE *_MOS_EL_FIRST(const XML_NODE *n);
XML_NODE *_MOS_EL_NEXT(const XML_NODE *n);
// Copies data (null: empty) into a length-prefixed field of max characters.
void _MOS_EL_TAKE(uint8_t *field, const char *data, uint32_t max);
// Appends "<name>" escaped value "</name>".
void _MOS_XML_ADD(std::string &text, const char *name, const uint8_t *value);
