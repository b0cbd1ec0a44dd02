/*
 * comwcap.h -- the news feeds: one feed object per enabled row of 'WCAP'
 * ("News Feeds"), kept in step with the table by a cursor, and a
 * 2-frame timer that serves them.
 *
 * Type 1 feeds (telex) keep a pipe open to their connection (opened
 * again at once when it closes, every 10 s after a failed attempt) and
 * read at most 255 bytes a pass. The connection is the address of the
 * source connection record (SRCC of the resource base) of the source the
 * row names in 'SORC', or the row's 'LOCA' when it names none or the base
 * has no connection for it. A story runs from its SOH
 * byte through its EOT byte, across reads; bytes outside a story are
 * dropped, and a second SOH starts the story again. Each story is appended
 * to the wire file of its period (named by the period's end with the
 * 'FNAM' pattern, type 'WIRE'; a restart appends to it and reuses its
 * material "<file>.file") and becomes a text clip named by its first line,
 * with one component 'TEXT' on track 'DATA' pointing at it.
 *
 * Type 2 feeds (RSS or Atom, 'SRCE' the URL, 'TIME' the interval) are
 * polled once per interval, the first poll at once: the feed's item keys
 * (THID rows with 'SERV' the row's id) are looked up, the URL fetched,
 * the document read (comrss.h) and every item made or updated as a clip.
 * An item's clip is made at its first poll: key registered, 'DATE' the
 * item's date, 'SEEN' 2, 'KIND' 3 (4 for a content text), its text as a
 * material of its own ("txt.rec", flag 0x200, property 'DATA') attached
 * to it, and a trigger to the feed's destination. Later polls rename it
 * and write its properties and text again. A key that six polls in all
 * have missed is deleted.
 *
 * Enclosures of a new item ("enclosure", "media:content") are downloaded
 * into the feed's container, one at a time, newest item first, and only
 * while no poll runs: a material (status 6 while the file arrives, then 2)
 * becomes the clip's base material and the clip is triggered then. A
 * download that ends early loses its file and leaves its material at 5
 * (missing); one that fails before its body, or answers neither 200 nor a
 * redirection, is dropped and the clip keeps its text.
 *
 * Where enclosures come from: the outside document names them, so an
 * address of this machine (127/8, 0/8), of a link (169.254/16) or of a
 * private network (10/8, 172.16/12, 192.168/16) is not asked, first or
 * after a redirection, unless the text file "Feed Hosts" in the engine's
 * folder lists it (one IPv4 address a line, "#" comments); a host name
 * counts by the addresses it resolves to. Each download of a feed is held
 * to the feed's byte cap (KELDCOM_WCAP_ENCLOSURE_MAX, or the number in the
 * text file "Feed Bytes" there): a reply that declares more is refused
 * before its body, one whose body grows past it is cut there; both said.
 *
 * Limits: at most KELDCOM_WCAP_POLLS_MAX polls at once over all feeds;
 * KELDCOM_WCAP_REDIRECTS_MAX redirections a poll, only to "http://"
 * addresses; a reply over KELDCOM_WCAP_REPLY_MAX bytes is dropped. A
 * document that does not parse is kept as "RSS-<feed name>.xml" in the
 * engine's folder.
 *
 * Invariants:
 *  (1) a feed is matched with its row by the row's record id, one feed a row;
 *  (2) completions (key lookups, replies) name their feed by a serial that
 *      is never reused: a removed feed's late completion finds nothing;
 *  (3) gWCAP polls counts the replies awaited, whoever's feed they were.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct ComModule;

constexpr uint32_t KELDCOM_WCAP_POLLS_MAX = 3;
constexpr uint32_t KELDCOM_WCAP_REDIRECTS_MAX = 5;
constexpr uint32_t KELDCOM_WCAP_REPLY_MAX = 16u << 20;
constexpr uint32_t KELDCOM_WCAP_KEY_MISSES_MAX = 5;   // the sixth miss deletes
constexpr uint32_t KELDCOM_WCAP_TIMER_FRAMES = 2;
enum : uint16_t { KELDCOM_WCAP_TYPE_TELEX = 1, KELDCOM_WCAP_TYPE_RSS = 2 };
// Clip values the feeds write.
constexpr uint32_t KELDCOM_WCAP_CLIP_FLAGS = 0x40;   // duration follows the material
constexpr uint32_t KELDCOM_WCAP_TEXT_MATERIAL_FLAGS = 0x200;   // data in the record
constexpr uint32_t KELDCOM_WCAP_SEEN = 2;
enum : uint32_t { KELDCOM_WCAP_KIND_TEXT = 3, KELDCOM_WCAP_KIND_PROMPT = 4 };
// A wire file's material: kind and status (ready).
constexpr uint32_t KELDCOM_WCAP_WIRE_MATERIAL_KIND = 1;
constexpr uint32_t KELDCOM_WCAP_MATERIAL_READY = 2;
constexpr uint32_t KELDCOM_WCAP_MATERIAL_MISSING = 5;    // a download cut short
constexpr uint32_t KELDCOM_WCAP_MATERIAL_ARRIVING = 6;   // a download under way
constexpr uint32_t KELDCOM_WCAP_PART_BYTES = 8192;       // downloads are written in parts of this or more
constexpr char KELDCOM_WCAP_HOSTS_KEY[] = "Feed Hosts";   // inward hosts enclosures may come from
constexpr char KELDCOM_WCAP_BYTES_KEY[] = "Feed Bytes";   // a feed's byte cap, when not the default
constexpr uint64_t KELDCOM_WCAP_ENCLOSURE_MAX = uint64_t(4) << 30;   // a feed's byte cap
// Attach options of a text material: base material (new clip), else components.
enum : uint32_t { KELDCOM_WCAP_ATTACH_BASE = 8, KELDCOM_WCAP_ATTACH_COMPONENTS = 16 };

// Engine start and stop.
int32_t KELDCOM_WCAP_INIT(ComModule *m);
void KELDCOM_WCAP_KILL(ComModule *m);
// The timer's pass (also for tests: one pass at the current clock).
void _KELDCOM_WCAP_IDLE(void);
// Feeds and polls running (tests).
uint32_t _KELDCOM_WCAP_FEED_COUNT(void);
uint32_t _KELDCOM_WCAP_POLLS_RUNNING(void);
// Polls that have ended since the start (tests).
uint32_t _KELDCOM_WCAP_POLLS_ENDED(void);
// Enclosure downloads queued or running (tests).
uint32_t _KELDCOM_WCAP_DOWNLOADS(void);
// Telex pipes open (tests).
uint32_t _KELDCOM_WCAP_PIPES_OPEN(void);
