/*
 * xmliapp.cpp -- the application jobs of request documents (see xmliapp.h).
 */
#include "xmli/xmliapp.h"

#include <string>

#include "app/appl.h"
#include "app/clmauto.h"
#include "app/clmsess.h"
#include "app/ftm.h"
#include "batch/bamfcp.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/fsobj.h"
#include "core/strings.h"
#include "mos/mos.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlival.h"

namespace {

// Answers the application jobs of a request by adding elements under its job node. The job entry
// point picks the work by job id; the helpers collect trouble in one fault record, and finish
// turns that into an error reply or moves the group to its next job. A logon may not be settled at
// once: the request then stays open, and the session's notification later finds it by id and runs
// the same result handling and finish.
constexpr const char *kInterfaceName = "KELD XML Interface";
constexpr const char *kInterfaceVersion = "V 1.3.1.2";
constexpr const char *kCoreModule = "Core Module: ";
// The doubled backslash reaches the formatter as a single one, placed before the dot.
constexpr const char *kDatePattern = "yymmddHH\\.MM";

enum : uint32_t { kMosVersion = 0, kMosModel = 1 };
enum : uint32_t { kFtmVersion = 0 };
// The session's logon, asked by a program rather than a person.
constexpr int32_t kLogonFromInterface = int32_t(0x80000000u);
// The session's answer while the logon goes on.
constexpr int32_t kLogonGoesOn = 1;

// The bit decides whether the module is listed; the name goes out as it stands, the title behind
// the "Core Module: " prefix.
struct CoreModule {
    uint32_t bit;
    const char *name;
    const char *title;
};
const CoreModule kCoreModules[] = {
    {KELD_MOD_ACCESS, "ACM", "Access Manager"},  {KELD_MOD_BATCH, "BAM", "Batch Manager"},
    {KELD_MOD_CONTENT, "COM", "Content Manager"}, {KELD_MOD_EVENT, "EVM", "Event Manager"},
    {KELD_MOD_HARDWARE, "HAM", "Hardware Manager"}, {KELD_MOD_PROXY, "PRM", "Proxy Manager"},
    {KELD_MOD_RESOURCE, "REM", "Resource Manager"},
};

// Name, version and description are passed on even when empty, so a caller without a version gives
// "".
void addInfo(XML_PARSER *p, XML_NODE *list, const std::string &name, const std::string &version,
             const std::string &description, KELD_XMLI_FAULT *fault)
{
    XML_NODE *info = _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, list, "info", "", "infoList", fault);
    _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, info, "name", name.c_str(), "info", fault);
    _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, info, "version", version.c_str(), "info", fault);
    _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, info, "description", description.c_str(), "info", fault);
}

// The application's file name and its creation date as text.
void applicationInfo(std::string *name, std::string *date)
{
    const CP_FSSPEC *app = CP_CORE_GET_CURAPPFILE();
    // Without an application file both strings stay empty, and about still adds its "Application"
    // entry.
    if (!app) return;
    *name = STR_TEXT(app->name);
    CPT created{};
    // The name is already set here, so an unreadable creation date costs only the version text.
    if (!CP_FS_OBJ_GET_PROPERTY(app, CP_FS_OBJ_P_CREATED, &created)) return;
    STR255 pattern, text{};
    STR_C2P(kDatePattern, pattern);
    CPT_TO_FORMAT_STRING(&created, pattern, text);
    *date = STR_TEXT(text);
}

void about(KELD_XMLI_REQUEST *r, KELD_XMLI_FAULT *fault)
{
    XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
    XML_NODE *list = _KELD_XMLI_TOOLS_ADD_TEXT_ELEMENT(p, r->job, "infoList", "", "about", fault);
    std::string name, date;
    applicationInfo(&name, &date);
    addInfo(p, list, name, date, "Application", fault);
    // On a station running just the access and event managers this adds "ACM" with "Core Module:
    // Access Manager", then "EVM" with "Core Module: Event Manager".
    for (const CoreModule &m : kCoreModules)
        if (KELD_APPL_IS_MODULE_LOCAL(m.bit)) addInfo(p, list, m.name, "", std::string(kCoreModule) + m.title, fault);
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_FTM)) {
        // Zeroed, the length-prefixed buffer is an empty string until the getter fills it.
        STR255 version{};
        FTM_PROPERTY_GET(kFtmVersion, version);
        addInfo(p, list, "FTM", STR_TEXT(version), "File Transfer Manager", fault);
    }
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_MOS)) {
        STR255 version{}, model{};
        KELD_MOS_PROPERTY_GET(kMosVersion, version);
        KELD_MOS_PROPERTY_GET(kMosModel, model);
        // Here the description is the model read from the MOS side, not a fixed text.
        addInfo(p, list, "MOS", STR_TEXT(version), STR_TEXT(model), fault);
    }
    addInfo(p, list, kInterfaceName, kInterfaceVersion, "", fault);
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_BATCH)) {
        STR255 version{};
        KELD_BAM_FCP4_PROPERTY_GET(KELD_BAM_FCP4_P_VERSION, version);
        addInfo(p, list, KELD_XMLI_FCP_EXPORT, STR_TEXT(version), "", fault);
    }
}

// The logged-on user's "userData"; 0 when there is nobody with an id.
bool addCurrentUser(KELD_XMLI_REQUEST *r, const char *jobName, KELD_XMLI_FAULT *fault)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    // A session record with user id 0 counts as nobody logged on.
    if (!info || !info->userId) return false;
    _KELD_XMLI_TOOLS_USER_DATA_TO_XML(_KELD_XMLI_REQUEST_XML(r), r->job, jobName, info->userId, info->userName, fault);
    // True means a user was found, even if writing the element set a fault; that fault then
    // reaches finish unchanged.
    return true;
}

void fail(KELD_XMLI_FAULT *fault, int32_t code, const char *text)
{
    // The first fault wins: a general message added later by a caller cannot replace the more
    // exact one already recorded.
    if (fault->code) return;
    fault->code = code;
    snprintf(fault->text, sizeof fault->text, "%s", text);
}

// A logon's result: 1 when the request waits for the notification.
bool logonResult(KELD_XMLI_REQUEST *r, int32_t result, KELD_XMLI_FAULT *fault)
{
    switch (result) {
    case KELDCLM_NOTE_FAILED: fail(fault, KELD_XMLI_E_LOGON_FAILED, "Logon failed"); break;
    case kLogonGoesOn:
        // Registers the request's id rather than its address, because the request may be gone when
        // the notification comes. Only a successful registration returns true, and the caller must
        // then leave the request unfinished.
        if (KELDCLM_LOGON_NOTIFICATION_ADD(_KELD_XMLI_JOB_APPLICATION_LOGON_USER_NOTIFICATION, r->id)) return true;
        fail(fault, KELD_XMLI_E_LOGON_NOTIFICATION, "Failed to register Logon notification");
        break;
    case KELDCLM_NOTE_BUSY: fail(fault, KELD_XMLI_E_ALREADY_LOGGED_ON, "User already logged on"); break;
    case KELDCLM_NOTE_CANCELLED: fail(fault, KELD_XMLI_E_LOGON_ABORTED, "User aborted logon"); break;
    case KELDCLM_NOTE_LOGGED_ON:
        if (!addCurrentUser(r, "logonUser", fault))
            fail(fault, KELD_XMLI_E_LOGON_FAILED, "Logon failed. Unable to retrieve user data");
        break;
    default: fail(fault, KELD_XMLI_E_LOGON_FAILED, "Logon failed"); break;
    }
    return false;
}

void finish(KELD_XMLI_REQUEST *r, const KELD_XMLI_FAULT &fault)
{
    if (fault.code) _KELD_XMLI_HANDLE_ERROR(r, fault.code, fault.text);
    else _KELD_XMLI_GROUP_JOB_NEXT(r);
}

} // namespace

void _KELD_XMLI_JOB_APPLICATION(KELD_XMLI_REQUEST *r)
{
    KELD_XMLI_FAULT fault{};
    switch (r->jobId) {
    case KELD_XMLI_JOB_ABOUT: about(r, &fault); break;
    case KELD_XMLI_JOB_CURRENT_USER:
        if (!addCurrentUser(r, "currentUser", &fault)) fail(&fault, KELD_XMLI_E_NOBODY_LOGGED_ON, "No user logged on");
        break;
    case KELD_XMLI_JOB_LOGON_USER:
        // A station that logs on without a window answers with its user.
        if (KELDCLM_AUTO_LOGON_ON() && KELDCLM_GET_CURRENT_INFO()) {
            if (!addCurrentUser(r, "logonUser", &fault))
                fail(&fault, KELD_XMLI_E_LOGON_FAILED, "Logon failed. Unable to retrieve user data");
            break;
        }
        // Returning without finish keeps the request on this job until the notification ends it.
        if (logonResult(r, KELDCLM_LOGON(kLogonFromInterface), &fault)) return;
        break;
    case KELD_XMLI_JOB_APPLICATION_FILE:
        _KELD_XMLI_TOOLS_FSPEC_TO_XML(_KELD_XMLI_REQUEST_XML(r), r->job, "applicationFile", CP_CORE_GET_CURAPPFILE(),
                                      &fault);
        break;
    default:
        // The temporary string lives until the call ends, and fail copies the text, so nothing
        // points into it afterwards.
        fail(&fault, KELD_XMLI_E_ELEMENT,
             (std::string(_KELD_XMLI_TOOLS_JOB_TO_STRING(r->jobId)) + " element is not supported").c_str());
        break;
    }
    finish(r, fault);
}

void _KELD_XMLI_JOB_APPLICATION_LOGON_USER_NOTIFICATION(int32_t result, uintptr_t requestId)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(uint32_t(requestId));
    // The id may name a request that has meanwhile moved on to another job; finishing it here
    // would skip that job.
    if (!r || r->groupId != KELD_XMLI_GROUP_APPLICATION || r->jobId != KELD_XMLI_JOB_LOGON_USER) return;
    KELD_XMLI_FAULT fault{};
    // A result saying that the logon still goes on registers again and leaves the request waiting.
    if (logonResult(r, result, &fault)) return;
    finish(r, fault);
}
