/*
 * comdatiq.h -- the archive gateway: a small HTTP server through which an
 * outside archive system registers the media files it put into a
 * container, and asks for archived clips to come back online.
 *
 *  - GET "keldimport.asp?xxxxx=CONTAINER&xxxxx=FOLDER\FILE" (percent-
 *    encoded; each value starts six characters after its "?" or "&"): the
 *    file becomes a material of that container, one specification of
 *    flavour 'VIDE' component 'VISO' and one of 'AUS1' 'MIXL', format
 *    'mpg ', through 'mcom' 12 with flags 3. The answer is a small form
 *    reply; a container that does not exist, or a file name that is not
 *    one plain component (no "/", "\", NUL, "." or ".."), gets the same
 *    body with "404 Not Found".
 *  - POST: the body is a restore request, <clips><id>12</id><title>..
 *    </title></clips> (a bare "&" is read as "+"), answered
 *    "HTTP/1.0 204 No Response". A restore makes a clip: it is taken only
 *    from a host listed in "Archive Hosts" (this machine not unless
 *    listed), another's answered "HTTP/1.0 403 Forbidden".
 *
 * A restore makes the clip (its number, the title cut to 50 characters,
 * flags 0xC4) in the bin of the settings, its proxy material ("title.pxy",
 * file "number.mov", in the low-resolution container) and prepares the
 * high-resolution one ("title.slf", in the restore container), which the
 * render manager's copy from the high-resolution container (render job of
 * type 9, 'mprm' 5) stores when its final reply says done and drops on a
 * failure or a lost request; its progress replies change nothing. A number
 * that a clip already has changes nothing.
 *
 * Settings "HTTP Setup" (576 bytes, big-endian, folder "HTTP Gateway" of
 * the modules folder; read at start, written at stop):
 *   OFFSET SIZE DESCRIPTION                                   DEFAULT
 *   0      260  bin of restored clips, length-prefixed        "Van Archief"
 *   260    68   archive low-resolution container              "Archief Lo-Res"
 *   328    68   archive high-resolution container             "Archief Hi-Res"
 *   396    64   container receiving restored media            "Archief Terug"
 *   460    116  host settings (IHOST_SETTINGS)                HTTP, 8081, 10, 60 s
 * The listener binds to loopback; a text file "Archive Hosts" beside the
 * settings (one IPv4 address a line, "#" comments) opens it to the hosts
 * listed and to them alone (and this machine).
 *
 * Every step is filed through the core's messages. Main thread only: the
 * host runs from the idle, a transfer ends in the render manager's reply.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/ihost.h"
#include "core/fsspec.h"

constexpr char KELDCOM_DATIQ_FOLDER[] = "HTTP Gateway";
constexpr char KELDCOM_DATIQ_SETUP_KEY[] = "HTTP Setup";
constexpr char KELDCOM_DATIQ_HOSTS_KEY[] = "Archive Hosts";
constexpr char KELDCOM_DATIQ_PAGE[] = "keldimport.asp";
constexpr char KELDCOM_DATIQ_REPLY[] = "<HTML><HEAD><TITLE>Form reply</TITLE></HEAD><BODY>DATIQ ASP</BODY></HTML>";
constexpr char KELDCOM_DATIQ_POST_REPLY[] = "HTTP/1.0 204 No Response\r\n\r\n";
constexpr char KELDCOM_DATIQ_POST_REFUSED[] = "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
constexpr uint16_t KELDCOM_DATIQ_PORT = 8081;
constexpr uint16_t KELDCOM_DATIQ_CONNECTIONS = 10;
constexpr uint32_t KELDCOM_DATIQ_TIMEOUT = 60;
constexpr uint32_t KELDCOM_DATIQ_TITLE_MAX = 50;      // a restored clip's name
constexpr uint32_t KELDCOM_DATIQ_NUMBER_MAX = 15;     // the clip number field
constexpr uint32_t KELDCOM_DATIQ_BODY_MAX = 1u << 20;  // a restore request's bytes
constexpr uint32_t KELDCOM_DATIQ_CLIP_FLAGS = 0xC4;
constexpr uint32_t KELDCOM_DATIQ_PROXY_FLAGS = 1;
constexpr uint32_t KELDCOM_DATIQ_ADD_FLAGS = 3;

struct KELDCOM_DATIQ_SETUP {
    uint8_t bin[260];
    uint8_t lowRes[68];
    uint8_t highRes[68];
    uint8_t restore[64];
    IHOST_SETTINGS host;   // big-endian
};
static_assert(sizeof(KELDCOM_DATIQ_SETUP) == 576 && offsetof(KELDCOM_DATIQ_SETUP, lowRes) == 260 &&
              offsetof(KELDCOM_DATIQ_SETUP, highRes) == 328 && offsetof(KELDCOM_DATIQ_SETUP, restore) == 396 &&
              offsetof(KELDCOM_DATIQ_SETUP, host) == 460);

// The module (bit 0x1000): the settings of the modules folder, the host.
void KELDCOM_DATIQ_INIT(const CP_FSSPEC *modules);
void KELDCOM_DATIQ_KILL(void);
// The settings while the module runs (null otherwise); the pane edits the
// four names in place.
KELDCOM_DATIQ_SETUP *KELDCOM_DATIQ_SETUP_GET(void);
void KELDCOM_DATIQ_SETUP_DEFAULTS(KELDCOM_DATIQ_SETUP *s);
// The host's port while it listens (0 none).
uint16_t KELDCOM_DATIQ_PORT_GET(void);

// A restore from a request text (xml non-null) or from a number and title
// (length-prefixed); 1 when the request is sound and its clip is queued for
// a turn of its own on the content base (it is made there, or reported).
int32_t KELDCOM_ARCHIVE_RESTORE(const char *xml, uint32_t length, const uint8_t *number, const uint8_t *title);
// Restore jobs waiting for their transfer.
uint32_t KELDCOM_DATIQ_JOB_COUNT(void);

// Internals, open for tests: a GET's path split as the gateway reads it.
struct KELDCOM_DATIQ_REQUEST {
    std::string page, container, path, folder, file;
};
KELDCOM_DATIQ_REQUEST _KELDCOM_DATIQ_SPLIT(const std::string &decodedPath);
std::string _KELDCOM_DATIQ_DECODE(const std::string &path);
// 1 when a name is one plain path component.
int32_t _KELDCOM_DATIQ_NAME_OK(const std::string &name);
