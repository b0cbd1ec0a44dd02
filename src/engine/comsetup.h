/*
 * comsetup.h -- "COM Setup": the content engine's settings record, its
 * defaults, its file in the engine folder and its byte-order conversion.
 *
 * The record is 1556 bytes and big-endian wherever it lies: in memory in
 * the module record, in the preferences file "COM Setup", and in 'mcom' 58
 * (read) and 59 (replace). Readers go through CORE_BE or the getters below.
 *
 *   OFFSET SIZE DESCRIPTION                                        DEFAULT
 *   0      1    option                                             1
 *   1      1    option                                             1
 *   4      456  graphics-system connection (stored CLS_ADR)        no transport
 *   460    4    container for graphics sequence files              0
 *   464    64   preview render device, length-prefixed (63)        empty
 *   528    4    container record id                                0
 *   532    4    material wait, seconds                             0
 *   536    1    material jobs: a material per track                0
 *   537    1    material jobs: component matching (1 at start)     1
 *   538    1    material jobs: full description (1 at start)       1
 *   539    1    automatic garbage collection                       0
 *   540    4    XML import: first look into the watch folders,     0
 *               seconds after start (0: 30)
 *   584    4    container mirror interval, seconds (0 none)        60
 *   588    4    container maintenance interval, seconds (0 none)   3600
 *   592    1    delete a file with its last reference              0
 *   593    1    set the creator of new markers                     0
 *   596    4    default container                                  0
 *   600    456  archive emulator's serial connection (CLS_ADR)     zero
 *   1056   68   archive bin: u32 id, 64-byte name                  zero
 *   1124   68   reject script: u32 id, 64-byte name                zero
 *   1192   68   retrieve script: u32 id, 64-byte name              zero
 *   1260   4    archive project record id                          0
 *   1264   272  four archive properties: u32 id, 64-byte name      zero
 *   1536   4    destination record id                              0
 *   1540   1    clip trim pane option                              1
 *   1541   1    set the creator of clips                           0
 *   1542   1    smart-bin text queries start with small parts      0
 *   1543   3    finder window options                              0
 *   1548   4    word-index language: 0 Roman, 1 Cyrillic, 2 Hebrew 0
 * Every other byte is zero.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/fsspec.h"
#include "core/setrec.h"

constexpr uint32_t KELDCOM_SETUP_SIZE = 1556;
constexpr uint32_t KELDCOM_SETUP_ADR_SIZE = 456;
constexpr uint32_t KELDCOM_SETUP_NAME_SIZE = 64;   // length-prefixed, 63 characters
constexpr uint32_t KELDCOM_SETUP_MIRROR_DEFAULT = 60;
constexpr uint32_t KELDCOM_SETUP_MAINTENANCE_DEFAULT = 3600;
constexpr uint32_t KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT = 30;

// An id and the name shown for it.
struct KELDCOM_SETUP_ITEM {
    uint32_t id;
    uint8_t name[KELDCOM_SETUP_NAME_SIZE];
};
static_assert(sizeof(KELDCOM_SETUP_ITEM) == 68);

struct KELDCOM_SETUP {
    uint8_t option0;
    uint8_t option1;
    uint8_t zero2[2];
    uint8_t graphicsAdr[KELDCOM_SETUP_ADR_SIZE];
    uint32_t graphicsContainer;
    uint8_t previewDevice[KELDCOM_SETUP_NAME_SIZE];
    uint32_t container;
    uint32_t materialWait;
    uint8_t trackMaterials;
    uint8_t componentMatching;
    uint8_t fullDescription;
    uint8_t autoGarbage;
    uint32_t xmlImportFirstScan;
    uint8_t zero544[40];
    uint32_t mirrorSeconds;
    uint32_t maintenanceSeconds;
    uint8_t deleteUnreferenced;
    uint8_t markerCreator;
    uint8_t zero594[2];
    uint32_t defaultContainer;
    uint8_t archiveAdr[KELDCOM_SETUP_ADR_SIZE];
    KELDCOM_SETUP_ITEM archiveBin;
    KELDCOM_SETUP_ITEM rejectScript;
    KELDCOM_SETUP_ITEM retrieveScript;
    uint32_t archiveProject;
    KELDCOM_SETUP_ITEM archiveProps[4];
    uint32_t destination;
    uint8_t trimOption;
    uint8_t clipCreator;
    uint8_t smallPartQueries;
    uint8_t finderOptions[3];
    uint8_t zero1546[2];
    uint32_t language;
    uint8_t zero1552[4];
};
static_assert(sizeof(KELDCOM_SETUP) == KELDCOM_SETUP_SIZE);
static_assert(offsetof(KELDCOM_SETUP, graphicsAdr) == 4 && offsetof(KELDCOM_SETUP, graphicsContainer) == 460 &&
              offsetof(KELDCOM_SETUP, previewDevice) == 464 && offsetof(KELDCOM_SETUP, container) == 528 &&
              offsetof(KELDCOM_SETUP, materialWait) == 532 && offsetof(KELDCOM_SETUP, componentMatching) == 537 &&
              offsetof(KELDCOM_SETUP, autoGarbage) == 539 && offsetof(KELDCOM_SETUP, xmlImportFirstScan) == 540 &&
              offsetof(KELDCOM_SETUP, mirrorSeconds) == 584 &&
              offsetof(KELDCOM_SETUP, maintenanceSeconds) == 588 && offsetof(KELDCOM_SETUP, markerCreator) == 593 &&
              offsetof(KELDCOM_SETUP, defaultContainer) == 596 && offsetof(KELDCOM_SETUP, archiveAdr) == 600 &&
              offsetof(KELDCOM_SETUP, archiveBin) == 1056 && offsetof(KELDCOM_SETUP, rejectScript) == 1124 &&
              offsetof(KELDCOM_SETUP, retrieveScript) == 1192 && offsetof(KELDCOM_SETUP, archiveProject) == 1260 &&
              offsetof(KELDCOM_SETUP, archiveProps) == 1264 && offsetof(KELDCOM_SETUP, destination) == 1536 &&
              offsetof(KELDCOM_SETUP, trimOption) == 1540 && offsetof(KELDCOM_SETUP, finderOptions) == 1543 &&
              offsetof(KELDCOM_SETUP, language) == 1548);

// Zero-fills and sets the defaults of the table above.
void KELDCOM_SETUP_DEFAULTS(KELDCOM_SETUP *s);
// The defaults, then the file "COM Setup" of the folder read over them (a
// shorter file leaves the defaults for what it does not cover), then the
// two material-job options set. 1 when the file was read. A folder that
// was not made (null, or no folder id) gives the defaults.
int32_t KELDCOM_SETUP_READ(KELDCOM_SETUP *s, const CP_FSSPEC *folder);
// Replaces the file "COM Setup" of the folder; 1 when written.
int32_t KELDCOM_SETUP_WRITE(const KELDCOM_SETUP *s, const CP_FSSPEC *folder);
// The record's field table, registered by KELDCOM_REGISTER.
extern const CP_SETREC_DESC gcKELDCOM_SETUP_SETREC;
// The record as a peer of the other byte order wrote it, turned to ours in
// place (its own inverse): the graphics address and the words at 460, 528,
// 532, 540, 584, 588, 596 and 1536; the rest is left as each reader swaps it.
void KELDCOM_SETUP_SWIXEL(void *record);
// A stored address's numbers turned to the other order, in place.
void KELDCOM_SETUP_ADR_SWIXEL(uint8_t *stored);

// Setup values others read; 0 while the engine does not run.
uint8_t KELD_COM_SETUP_AUTO_SET_MARKER_CREATOR(void);
uint8_t KELD_COM_SETUP_AUTO_SET_CLIP_CREATOR(void);
uint8_t KELD_COM_SETUP_QUERIES_SMALL_PART_START(void);
uint32_t KELD_COM_SETUP_GET_DEFAULT_NFT_CONTAINER(void);
// Seconds from the start to the first look into the XML import watch
// folders: the setting, or KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT when it is
// 0 or the engine does not run.
uint32_t KELD_COM_SETUP_XML_IMPORT_FIRST_SCAN(void);
