/*
 * objgw.h -- KELD_PREM_XML_: the object service's XML gateway.
 *
 * An outside program (a newsroom or playout controller) uses the object
 * service over a plain TCP connection in XML. The gateway listens on a
 * raw TCP server (4 pipes; port 6522 on a workstation, which passes the
 * address of its server; 6521 in the process of the access-manager
 * server, whose clients call the engine directly), collects the text of
 * each connection, turns every command of a "prem" document into a
 * request of the client link (objcl.h), and writes what comes back
 * through that link as XML on the same connection. The listener keeps the
 * layer's loopback default (the process's --listen-all opens it).
 *
 * Request documents (names of elements, attributes and actions in any
 * case; text decoded into Windows Latin 1, characters beyond it as
 * numeric references):
 *   <prem><command type="open|list|get|put|setprop" cmdref="N">
 *     <server|object|property> <field>text</field> ... </...>
 *   </command> ...</prem>
 * Fields: key/extid, keldid/id (hex), name, type (clip, project, story,
 * rundown), flavor (text, datetime, date, duration, number, flag),
 * value/data, path, mediastatus, item, eventstatus, date, duration,
 * nonce, proof.
 *
 * Logon (beside the engine only): a gateway in the access-manager
 * server's process opens nothing for a connection before it proved a
 * user of this system, by the stations' challenge-response (acmauth.h),
 * and the engine then checks every request against that user's rights:
 *   <command type="logon"><user><name>N</name><nonce>64 hex</nonce></user>
 *     answered <reply type="logon"><user><salt>32 hex</salt>
 *     <nonce>64 hex</nonce><ops>N</ops><memory>KiB</memory></user>
 *     (later after failed proofs);
 *   <command type="proof"><user><proof>64 hex</proof></user>
 *     answered <reply type="proof"><user><keldid>user id, 0 refused</keldid>
 *     <signature>64 hex</signature></user>; the fifth failure in a row
 *     closes the connection.
 * An open before a proof, and a logon at a workstation's gateway (whose
 * clients reach the server as a guest, the server deciding), are refused
 * with the command's reply carrying refused="why" and no items.
 * A command missing what it needs, or sent before its open is accepted,
 * is dropped without output (a refused write is answered empty by the
 * engine); text that does not parse is skipped up to
 * the next "<".
 *
 * Output: bursts "<prem>\n\0" ... "</prem>\n\0", each holding messages
 * "\t<reply type=.. cmdref=..>" or "\t<event type=..>" with the items of
 * the action's element, fields one a line with tabs, in UTF-8 with every
 * text escaped. One pipe write at a time; a text over 65535 bytes goes
 * out in several writes, in order.
 *
 * Slots: the listener keeps half its pipes for proved connections
 * (CLS_SERVER_GUARD_DOOR): a connection that has not proved a user (beside
 * the engine) or opened a server (on a workstation) within
 * CLS_SERVER_DOOR_SECONDS is closed, and a newcomer the reserve would
 * keep out closes the oldest such connection instead.
 *
 * Limits: a connection's receive buffer holds at most
 * KELD_PREM_XML_READER_MAX bytes (objrd.h), its queue of texts not yet
 * written KELD_PREM_XML_MAX_QUEUE; beyond either the connection is closed.
 *
 * Main thread only: the raw server's procedures and the idle hook run
 * from the core idle; client replies come from the client link's idle or
 * the local engine's call. Cookies make a reply for a connection that has
 * gone harmless.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"

struct KELD_PREM_XML_GATEWAY;

constexpr uint16_t KELD_PREM_XML_PORT_REMOTE = 6522;   // a workstation
constexpr uint16_t KELD_PREM_XML_PORT_LOCAL = 6521;    // the access-manager server's process
constexpr uint16_t KELD_PREM_XML_PIPES = 4;
constexpr uint32_t KELD_PREM_XML_MAX_WRITE = 65535;
constexpr uint32_t KELD_PREM_XML_MAX_QUEUE = 32u << 20;   // bytes waiting for a peer to read
// The gateway's own commands, never sent to the engine.
constexpr uint32_t KELD_PREM_XML_C_LOGON = 0x784C4F47;   // 'xLOG'
constexpr uint32_t KELD_PREM_XML_C_PROOF = 0x7850524F;   // 'xPRO'

// Start-up's last step: the process's gateway, told the address of the
// server to reach (null: the engine runs in this process), on `port` (0:
// 6522 on a workstation, 6521 beside the engine). Once.
void KELD_PREM_XML_SRV_INIT(const CLS_ADR *address, uint16_t port = 0);
// A gateway on a given port (what INIT does with its port); null, with a
// report, when it cannot listen. KILL ends it with its connections.
KELD_PREM_XML_GATEWAY *KELD_PREM_XML_SRV_START(const CLS_ADR *address, uint16_t port);
void KELD_PREM_XML_SRV_KILL(KELD_PREM_XML_GATEWAY **gateway);
