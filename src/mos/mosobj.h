/*
 * mosobj.h -- newsroom messages about objects, the machine, heartbeats
 * and the extension messages: the handlers of received mosObjCreate,
 * mosReqObj, mosReqAll, heartbeat, reqMachInfo and listMachInfo, and the
 * builders of mosAck, mosObj, mosListAll (in pieces), heartbeat,
 * listMachInfo, reqMachInfo and the three "octext_" messages.
 *
 * Conventions as in mosmsg.h. Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct MOS_CONNECTION;
struct MOS_OBJECT;
struct MOS_ON_AIR;
struct MOS_STORY_AIRED;
struct XML_NODE;

constexpr uint16_t MOS_OBJ_REV_MAX = 999;

void _MOS_XML_PARSE_MOS_OBJECT_CREATE(MOS_CONNECTION *c, XML_NODE *message);
void _MOS_XML_PARSE_MOS_REQUEST_OBJECT(MOS_CONNECTION *c, XML_NODE *message);
void _MOS_XML_PARSE_MOS_REQUEST_ALL(MOS_CONNECTION *c, XML_NODE *message);
void _MOS_XML_PARSE_HEARTBEAT(MOS_CONNECTION *c, XML_NODE *message);
void _MOS_XML_PARSE_REQUEST_MACHINE_INFO(MOS_CONNECTION *c, XML_NODE *message);
void _MOS_XML_PARSE_LIST_MACHINE_INFO(MOS_CONNECTION *c, XML_NODE *message);

void _MOS_XML_CREATE_MOS_ACK(const MOS_CONNECTION *c, const MOS_OBJECT *object, std::string &text);
void _MOS_XML_CREATE_MOS_OBJECT(const MOS_CONNECTION *c, const MOS_OBJECT *object, std::string &text);
// bare: without the "mosObj" element (mosListAll in the old style).
void _MOS_XML_CREATE_MOS_OBJECT_DATA(const MOS_OBJECT *object, std::string &text, int32_t bare);
void _MOS_XML_CREATE_MOS_LIST_ALL_BEGIN(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_MOS_LIST_ALL_END(std::string &text);
void _MOS_XML_CREATE_HEARTBEAT(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_LIST_MACHINE_INFO(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_REQUEST_MACHINE_INFO(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_OCTEXT_RO_AIR_RESET(const MOS_CONNECTION *c, std::string &text);
void _MOS_XML_CREATE_OCTEXT_RO_ON_AIR(const MOS_CONNECTION *c, const MOS_ON_AIR *onAir, std::string &text);
void _MOS_XML_CREATE_OCTEXT_STORY_AIRED(const MOS_CONNECTION *c, const MOS_STORY_AIRED *aired, std::string &text);
