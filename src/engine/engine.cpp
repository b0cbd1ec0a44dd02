/*
 * engine.cpp -- the content engine's one registration.
 */
#include "engine/engine.h"

#include <algorithm>
#include <iterator>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "db/record.h"
#include "content/comimport.h"
#include "content/extid.h"
#include "core/async.h"
#include "engine/comaddmat.h"
#include "engine/comanal.h"
#include "engine/comcjob.h"
#include "engine/comsetup.h"
#include "engine/comarchemu.h"
#include "engine/comclipsrv.h"
#include "engine/comcont.h"
#include "engine/comdatiq.h"
#include "engine/comdb.h"
#include "engine/comdel.h"
#include "engine/comdirsrv.h"
#include "engine/comeng.h"
#include "engine/comfinder.h"
#include "engine/comimc.h"
#include "app/complink.h"
#include "engine/comlower.h"
#include "engine/commarksrv.h"
#include "engine/comprojsrv.h"
#include "engine/compurge.h"
#include "engine/comrtrglue.h"
#include "engine/comsbineng.h"
#include "engine/comsbinq.h"
#include "engine/comnwft.h"
#include "engine/compropsrv.h"
#include "engine/comtle2s.h"
#include "engine/comtlsrv.h"
#include "engine/comthkey.h"
#include "engine/comtltrk.h"
#include "engine/comtrig.h"
#include "engine/comwcap.h"
#include "engine/comxwatch.h"

namespace {

// The engine's modules, each in one descriptor.
// The thing keys also move description fields into properties (87, 92).
const KELDCOM_MODULE kKeys = {
    .name = "thing keys",
    .init = [](ComModule *m, const CP_FSSPEC *) {
        KELDCOM_THING_KEY_INIT(m);
        KELDCOM_TRIG_FORGET_ALL();   // a base before this one took its queue along
        KELDCOM_DB_INSTALL_TRIGGERS();
    },
    .kill = [](ComModule *) { KELDCOM_THING_KEY_KILL(); },
    .keysDirty = KELDCOM_THING_KEY_HANDLE_DIRTY,
    .describeToProperties = [](uint32_t type, uint32_t requester) {
        _KELD_COM_DESC_FIELD_TO_PROPERTY(type == CP_FOURCC("mark") ? CP_FOURCC("MARK") : CP_FOURCC("CLIP"),
                                         requester);
    },
    .thingsDeleted = _KELD_COM_THING_KEY_HANDLE_DELETE,
};
// The directory server: the containers' storage.
const KELDCOM_MODULE kDirSrv = {
    "directory server",
    [](ComModule *, const CP_FSSPEC *) { DIR_SERVER_INIT(0); },
    [](ComModule *) { DIR_SERVER_KILL(); },
    nullptr,
};
// The timeline server: 'mcot' on every station; the stop ends its sub-clip
// jobs and its copies before the server's own.
const KELDCOM_MODULE kTimeline = {
    .name = "timeline server",
    .init = [](ComModule *, const CP_FSSPEC *) { KELD_COM_TL_SRV_REGISTER_MODULE(); },
    .kill =
        [](ComModule *) {
            KELD_COM_E2S_KILL();
            KELD_COM_TL_SRV_COPIES_KILL();
            KELD_COM_TL_SRV_KILL();
        },
    .idle = nullptr,
    .tlStarter = KELD_COM_TL_SRV_STARTER,
};
const KELDCOM_MODULE kProject = {
    .name = "project server",
    .init = [](ComModule *m, const CP_FSSPEC *) { KELD_COM_PROJECT_SRV_INIT(&m->setup); },
    .kill = [](ComModule *) { KELD_COM_PROJECT_SRV_KILL(); },
    .thingChanged = KELDCOM_SBIN_ENG_THING_CHANGED,   // its smart-bin engine
    .queryStart = KELDCOM_SBINQ_START,
    .queryKill = KELDCOM_SBINQ_KILL,
    .thingsDeleted = _KELD_COM_PROJECT_SRV_THINGS_DELETED,
};
const KELDCOM_MODULE kMarker = {
    .name = "marker server",
    .init = [](ComModule *, const CP_FSSPEC *) { KELD_COM_MARKER_SRV_INIT(); },
    .kill = [](ComModule *) { KELD_COM_MARKER_SRV_KILL(); },
    .idle = nullptr,
    .subClipInChanged = KELD_COM_MARKER_SRV_SUB_CLIP_IN_CHANGED,
};
// The mounted containers' watch, 'mcom' 1, their purge and mirroring
// tasks; the mirror jobs go with it.
const KELDCOM_MODULE kContainers = {
    .name = "containers",
    .init = [](ComModule *, const CP_FSSPEC *) { KELDCOM_CONTAINER_DIRSRV_STARTUP(); },
    .kill = [](ComModule *) {
        KELDCOM_MIRROR_KILL();
        KELDCOM_CONTAINER_DIRSRV_SHUTDOWN();
    },
    .containerSync = [](uint32_t containerId) {
        if (containerId) KELDCOM_CONTAINER_DIRSRV_SYNC(containerId);
        else KELDCOM_CONTAINER_SYNC_ALL();
    },
    .containerMaintenance = _KELDCOM_CONTAINER_MAINTENANCE_TASK,
    .containerMirror = _KELDCOM_CONTAINER_MIRROR_TASK,
    .containerUpdate = KELDCOM_CONTAINER_UPDATE_ONE,
    .containerMount =
        [](uint32_t container, const uint8_t *info, uint32_t flags, const uint8_t *name) {
            KELDCOM_CONTAINER_DIRSRV_MOUNT(container, info, flags, name);
        },
    .containerUnmount = KELDCOM_CONTAINER_DIRSRV_UNMOUNT,
};
// The word index: started by the framework where the engine is local,
// re-indexing on 'mcom' 60.
const KELDCOM_MODULE kFinder = {
    .name = "word index",
    .kill = [](ComModule *) { KELD_COM_FINDER_SRV_KILL(); },
    .propertyUpdate = KELD_COM_FINDER_SRV_PROPERTY_UPDATE,
    .reIndex = KELD_COM_FINDER_SRV_RE_INDEX,
};
// Material jobs ('mcom' 3), driven by the engine's idle.
const KELDCOM_MODULE kMaterialJobs = {
    .name = "material jobs",
    .kill = [](ComModule *) { KELDCOM_CJOB_KILL(); },
    .idle = [](ComModule *) { _KELDCOM_CJOB_IDLE(); },
    .materialJob = KELDCOM_CJOB_REQUEST,
    .clipComponentsFromCopy =
        [](uint32_t clip, uint32_t copy) { KELDCOM_MATERIAL_CREATE_DEFAULT_CLIP_COMPONENTS(clip, copy); },
};
// The property server ('mcom' 61 to 81); related clips, copied materials
// and clip creators (84, 93, 94, 99); the related-clip searches end with it.
const KELDCOM_MODULE kProperties = {
    .name = "property server",
    .init = [](ComModule *, const CP_FSSPEC *) { KELD_COM_PROP_SRV_INIT(); },
    .kill = [](ComModule *) {
        KELDCOM_CLIP_RELATED_SRV_KILL();
        KELD_COM_PROP_SRV_KILL();
    },
    .propHandle = [](KELDACM_IMC_MSG *m, uint32_t code, void *data, uint32_t size, uint32_t) {
        return KELD_COM_PROP_SRV_HANDLE(m, code, data, size);
    },
    .propSwixel = KELD_COM_PROP_SRV_SWIXEL,
    .fetchRelated = [](KELDACM_IMC_MSG *m, void *data, uint32_t size, uint32_t) {
        return KELDCOM_CLIP_FETCH_RELATED_SRV(m, data, size);
    },
    .fetchRelatedSwixel = KELDCOM_CLIP_FETCH_RELATED_SWIXEL,
    .attachClipMaterial = KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV,
    .setCreator = KELDCOM_CLIP_SET_CREATOR_SRV,
    .thingsDeleted = KELD_COM_PROP_SRV_HANDLE_THING_DELETE,
};
const KELDCOM_MODULE kNewsFeeds = {
    "news feeds",
    [](ComModule *m, const CP_FSSPEC *) { KELDCOM_WCAP_INIT(m); },
    KELDCOM_WCAP_KILL,
    nullptr,
};
// The clip analysis, stepped by the engine's idle.
const KELDCOM_MODULE kClipAnalysis = {
    "clip analysis",
    [](ComModule *m, const CP_FSSPEC *) { KELDCOM_CLAN_INIT(m); },
    KELDCOM_CLAN_KILL,
    [](ComModule *) { KELDCOM_CLAN_IDLE(); },
};
const KELDCOM_MODULE kXmlImport = {
    "XML import",
    [](ComModule *, const CP_FSSPEC *modules) { KELDCOM_XWATCH_INIT(modules); },
    [](ComModule *) { KELDCOM_XWATCH_KILL(); },
    nullptr,
};
// The archive-device emulator on the settings' line, its start-up call
// when an archive bin is set; the stop closes its project, then the line.
const KELDCOM_MODULE kArchive = {
    "archive emulator",
    [](ComModule *m, const CP_FSSPEC *) {
        m->archiveEmulator = VACP_EMU_NEW(m->setup.archiveAdr, _KELDCOM_VACP_HOOK, reinterpret_cast<uintptr_t>(m));
        if (m->archiveEmulator && m->setup.archiveBin.id)
            CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(m), 0, 0, 0, _KELDCOM_VACP_STARTUP_HOOK);
    },
    [](ComModule *m) {
        KELDCOM_VACP_CLOSE(m);
        VACP_EMU_KILL(&m->archiveEmulator);
    },
    nullptr,
};
// Deleting things and collecting garbage ('mcom' 2, 15 and the idle).
constexpr KELDCOM_MODULE kDeletion = [] {
    KELDCOM_MODULE d{.name = "deletion"};
    d.transWork[KELDCOM_TRANS_DELETE] = _KELDCOM_DELETE_TRNS;
    d.transWork[KELDCOM_TRANS_GARBAGE] = _KELDCOM_COLLECT_GARBAGE_TRNS;
    return d;
}();
// Adding materials, references and clip names ('mcom' 12 to 14).
constexpr KELDCOM_MODULE kAdding = [] {
    KELDCOM_MODULE d{.name = "adding"};
    d.transWork[KELDCOM_TRANS_ADD_MATERIAL] = _KELDCOM_ADD_MATERIAL_TRNS;
    d.transWork[KELDCOM_TRANS_ADD_REFERENCE] = _KELDCOM_ADD_REFERENCE_TRNS;
    d.transWork[KELDCOM_TRANS_CLIP_NAME] = _KELDCOM_CLIP_NAME_TRNS;
    return d;
}();

}  // namespace

const KELDCOM_MODULE *const gcKELDCOM_MODULE_LIST[KELDCOM_MODULE_COUNT] = {
    &kKeys,         &kDirSrv,    &kTimeline, &kProject,      &kMarker,    &kContainers, &kFinder,
    &kMaterialJobs, &kProperties, &kNewsFeeds, &kClipAnalysis, &kXmlImport, &kArchive,
    &kDeletion,     &kAdding,
};

void KELDCOM_REGISTER(void)
{
    gKELD_APPL_ENGINE = {};
    CP_SETREC_REGISTER(&gcKELDCOM_SETUP_SETREC);
    CP_SETREC_REGISTER(KELDCOM_RTRGLUE_SETREC());
    gKELD_APPL_ENGINE.content = {KELDCOM_INIT, KELDCOM_IDLE, KELDCOM_KILL, KELDCOM_IMC_HOOK};
    // The archive gateway and the router glue, each under its module bit.
    gKELD_APPL_ROUTERS.datiq = {KELDCOM_DATIQ_INIT, nullptr, KELDCOM_DATIQ_KILL, nullptr};
    gKELD_APPL_ROUTERS.rtrglue = {KELDCOM_RTRGLUE_INIT, nullptr, KELDCOM_RTRGLUE_KILL, nullptr};
    // A client that left: its bins, where the content base is open.
    gKELD_APPL_ENGINE.comCleanupClient = [](uint32_t clientId) {
        if (NTM_BASE_FIND(KELD_COM_BASE_ID)) KELDCOM_DB_CLEANUP(clientId);
    };
    KELDACM_DB_RULE_REGISTER(&gKELDCOM_DB_RULE);
    // The modules in their places, with the work of the requests.
    std::copy(std::begin(gcKELDCOM_MODULE_LIST), std::end(gcKELDCOM_MODULE_LIST), gKELDCOM_MODULES);
    // The timeline server: 'mcot' on every station, present where the base is.
    gKELD_APPL_ENGINE.comTlRegisterModule = KELD_COM_TL_SRV_REGISTER_MODULE;
    // An imported clip is filed by the project server where it runs here.
    gKELDCOM_IMPORT_HANDLERS.binItemAdd = [](uint32_t bin, uint32_t thing, uint32_t type) {
        return KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(bin, thing, type, 0, 0, 0);
    };
    // The stations' byte-order helper asks the property server for kinds.
    gKELD_APPL_ENGINE.propFlavor = KELD_COM_PROP_SRV_PROP_FLAVOR;
    // The files other systems announce through the access-manager server.
    gKELD_APPL_ENGINE.comContainerRegisterFile = [](const uint8_t *file, const uint8_t *container) {
        return gKELDCOM_ENG ? KELDCOM_CONTAINER_REGISTER_FILE(file, container) : 0;
    };
    gKELD_APPL_ENGINE.comContainerRegisterFileExt = [](const uint8_t *file, const uint8_t *container,
                                                       const uint8_t *description, uint32_t duration) {
        if (gKELDCOM_ENG) return KELDCOM_CONTAINER_REGISTER_FILE_EXT(file, container, description, duration);
        // An engine process beside the server: its content engine hears of it
        // through the access manager (which takes it here only where local).
        return gKELDACM_ENG ? 0 : KELDACM_CONTAINER_FILE_ANNOUNCE(description, duration);
    };
    // The playout product link, for the batch manager's scripts.
    gKELD_APPL_BATCH.tvRemote = {KELDTV_REMOTE_CREATE_CLIP_5, KELDTV_REMOTE_DELETE_CLIP, KELDTV_REMOTE_CLIP_SET_PROP};
    // The word index: started by the framework where the engine is local.
    gKELD_APPL_ENGINE.comFinderSrvInit = KELD_COM_FINDER_SRV_INIT;
    // The smart bins hear of changed thing keys where the engine runs.
    gKELDCOM_SBIN_HANDLERS.thingChanged = [](uint32_t type, uint32_t id) {
        if (gKELDCOM_ENG) KELDCOM_SBIN_ENG_THING_CHANGED(type, id);
    };
}
