/*
 * bampkfile.h -- the packager's two XML files: the init file
 * "PackagerInit.xml" in "Packagers" of the home folder (the material sync
 * delay and the tuning of transfers and FTP uploads), read once as the
 * engine starts, and the definition files, whose targets the job builders
 * read into a job.
 *
 * Reading rules: element and attribute names with case; "yes" and the
 * keywords of key, command and method without; a flag is on only for
 * "yes"; an empty element counts as absent; id attributes pass
 * "%v#0-65535" or count as 0; file names keep 63 characters, extensions
 * and prefixes 5 (an extension only when it begins with "."); strip sets go
 * through KELD_BAM_STR_STRIP_TO_STRING.
 *
 * A password in a destination's address ([w=..]) is taken out of the tree
 * as the definition loads (_KELD_BAM_PACK_SECURE_PASSWORDS) and kept in
 * the credentials file, keyed by host and user for an FTP address.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELD_BAM_PACK;
struct KELD_BAM_PACK_JOB;
struct XML_NODE;
struct XML_PARSER;

constexpr char KELD_BAM_PACK_VERSION[] = "V 1.6.4";
constexpr uint32_t KELD_BAM_PACK_SYNC_DELAY_MAX = 3600;   // the content manager's wait, capped

// Transfer settings of KELD_BAM_PACK_TRANSFER_SET_PROPERTY.
enum : uint32_t {
    KELD_BAM_PACK_TP_MAX_TRANSFERS = 0,
    KELD_BAM_PACK_TP_READ_BLOCK = 1,
    KELD_BAM_PACK_TP_WRITE_BLOCK = 2,
    KELD_BAM_PACK_TP_LOW_WATER = 3,
    KELD_BAM_PACK_TP_LOG_LEVEL = 4,
    KELD_BAM_PACK_TP_BUSY = 5,
    KELD_BAM_PACK_TP_WAIT = 6,
    KELD_BAM_PACK_TP_IDLE = 7,
    KELD_BAM_PACK_TP_DATA = 8,
};
constexpr int32_t KELD_BAM_PACK_UNSET = -1;   // an FTP option left to the FTP client

// What the init file set. The FTP options but the read block size are -1
// when unset (not passed to the FTP client).
struct KELD_BAM_PACK_PREFS {
    int32_t materialSyncDelay;   // seconds; -1 until known
    int32_t maxFileTransfers;    // 5
    int32_t ftpLogLevel;         // option 0
    int32_t readBlockSize;       // 131072
    int32_t writeBlockSize;      // option 6
    int32_t lowWaterMark;        // option 7
    int32_t timeOutBusy;         // option 1
    int32_t timeOutWait;         // option 2
    int32_t timeOutIdle;         // option 3
    int32_t timeOutData;         // option 4
};
extern KELD_BAM_PACK_PREFS gKELD_BAM_PACK_PREFS;
constexpr KELD_BAM_PACK_PREFS KELD_BAM_PACK_PREFS_DEFAULT = {-1, 5, -1, 131072, -1, -1, -1, -1, -1, -1};

// The engine's start: the version line, then the init file; without a
// valid materialSyncDelay the content manager is asked ('mcom' 58).
void KELD_BAM_PACK_INIT(void);
void _KELD_BAM_PACK_GET_COM_PREFS_REPLY(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                         int32_t foreignOrder, int32_t last);
void KELD_BAM_PACK_TRANSFER_SET_PROPERTY(uint32_t property, int32_t value);
// 1 for 1 to 9 decimal digits within min..max (value set), else 0.
int32_t _KELD_BAM_PACK_XML_ELEMENT_CONTENT_TO_VAL(const char *text, int32_t *value, int32_t min, int32_t max);
// 1 for an attribute of that name (with case) holding "%v#0-65535"; else 0 and 0.
int32_t _KELD_BAM_PACK_XML_ELEMENT_ATTRIBUTE_ID_GET(XML_PARSER *parser, XML_NODE *element, const char *name,
                                                     uint16_t *value);

// The definition's checks (a target: one "target" element).
int32_t _KELD_BAM_PACK_IS_ACTIVE(KELD_BAM_PACK *pack);
int32_t _KELD_BAM_PACK_IS_EMPTY(KELD_BAM_PACK *pack);
int32_t _KELD_BAM_PACK_TARGET_IS_ACTIVE(KELD_BAM_PACK *pack, XML_NODE *target);
int32_t _KELD_BAM_PACK_TARGET_IS_EMPTY(KELD_BAM_PACK *pack, XML_NODE *target);

// Moves every password of a destination address into the credentials
// file and rewrites the address without it. 1 when all went.
int32_t _KELD_BAM_PACK_SECURE_PASSWORDS(XML_PARSER *parser);

// The job builders: 1 (also for an absent element) or 0 with the text of
// the failing element in error (256 bytes, length-prefixed).
int32_t _KELD_BAM_PACK_JOB_ADD_CRITERIA(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job, uint8_t *error);
int32_t _KELD_BAM_PACK_JOB_ADD_CONTENT(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job, uint8_t *error);
int32_t _KELD_BAM_PACK_JOB_ADD_METADATA(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job, uint8_t *error);
int32_t _KELD_BAM_PACK_JOB_ADD_TRANSFERS(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_JOB *job,
                                         uint8_t *error);

// Tree reading shared with the records: the first child element of that
// name (with case), the next sibling of that name, an element's text.
XML_NODE *_KELD_BAM_PACK_CHILD(XML_PARSER *parser, XML_NODE *parent, const char *name);
XML_NODE *_KELD_BAM_PACK_NEXT(XML_PARSER *parser, XML_NODE *element, const char *name);
std::string _KELD_BAM_PACK_TEXT(XML_NODE *element);
// The text of the first child of that name ("" when absent).
std::string _KELD_BAM_PACK_CHILD_TEXT(XML_PARSER *parser, XML_NODE *parent, const char *name);
