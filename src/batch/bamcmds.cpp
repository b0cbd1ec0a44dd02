/*
 * bamcmds.cpp -- the basic script command handlers and completions
 * (bamcmds.h).
 */
#include "batch/bamcmds.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "batch/bamexec.h"
#include "batch/bampkrun.h"
#include "batch/bamstr.h"
#include "comm/http.h"
#include "content/clipres.h"
#include "content/comreq.h"
#include "content/projreq.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/html.h"
#include "core/memory.h"
#include "core/proc.h"
#include "core/strings.h"
#include "events/evmplst.h"
#include "players/mprspec.h"
#include "render/prmapi.h"

namespace {

const char kInit[] = "Failed to initialize Command";
const char kBadUrl[] = "Failed to create URL";
const char kHttpError[] = "HTTP error";
constexpr uint32_t kStrg = CP_FOURCC("STRG");
// Purge criteria use this all-ones value, as well as zero, to say that a container or flavour is
// not to be matched.
constexpr uint32_t kNoCriterion = 0xFFFFFFFFu;
constexpr uint32_t kProjectAll = 1;   // the project whose bins a script fills
// Caps the URL part of the log detail so that some of the body still shows: of the 255 characters
// given to log, 150 go to the URL and 3 to the separator, which leaves 102 for the body.
constexpr uint32_t kUrlLogMax = 150;

// One object of a POST: its URL expanded first, then its body.
struct HttpJob {
    // Callbacks carry this serial instead of a pointer, because inserting at the front of the jobs
    // vector moves the jobs already there.
    uint32_t serial;
    uint32_t request;   // HTTP request id while posted
    std::string url;
    uint32_t objectId, objectKind;
    // Set to 1 once the URL is stored. httpExpanded serves both expansions and tells them apart by
    // this flag alone.
    uint8_t body;       // the body is being expanded
};

// A pending command's state, by runtime id.
struct State {
    // Zero until a parser exists. The expansion callbacks compare it with the parser id they are
    // given and ignore a call from any other parser.
    uint32_t parser = 0;
    // Answers still awaited. The command ends when answered takes this from 1 to 0.
    uint32_t outstanding = 0;
    // True while KELDBAM_CMD_PROPS_START is still issuing reads. It stops an early answer from
    // ending the command and erasing the state that loop still holds by reference.
    bool starting = false;
    std::vector<HttpJob> jobs;      // newest first
    std::vector<uint32_t> objects;  // new rundown: its events
    // Held only between rundownHook and rundownFill. While it is set, this state owns the open
    // playlist, and _KELDBAM_CMDS_RESET has to close it.
    KELDEVM_PLST *playlist = nullptr;
    // Latches on the first created or opened hook, so a playlist that reports both is filled once.
    bool opened = false;
};
// An entry exists only while its command is waiting. A callback that finds no entry treats the
// command as over. References into the map survive insertions for other runs.
std::map<uint32_t, State> sStates;
// Property reads: (read serial) -> (runtime id, object id).
std::map<uint32_t, std::pair<uint32_t, uint32_t>> sPropReads;
// Shared by property reads and HTTP jobs. It is incremented before use, so the first serial is 1.
uint32_t sSerials;

// Numbers in the setup are big-endian, and at is a byte offset. The caller must leave four bytes
// of setup from there.
uint32_t u32(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at) { return CORE_GET_BE32(&run->setup[at]); }

// A zero-terminated text of the setup within room bytes.
std::string cText(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at, uint32_t room)
{
    const char *s = reinterpret_cast<const char *>(&run->setup[at]);
    // The scan stops at the field's end or the setup's end, whichever is nearer, so a text that
    // fills its field without a zero is cut there. at must not exceed the setup size, or the
    // unsigned subtraction wraps.
    return std::string(s, strnlen(s, std::min(room, KELDBAM_COMMAND_SETUP_SIZE - at)));
}
// A length-prefixed text of the setup, at most max characters.
std::string pText(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at, uint32_t max)
{
    // Three limits apply: the stored length, the caller's maximum and the bytes left after the
    // length byte. A stored length of 200 with max 63 gives 63 characters.
    const uint32_t n = std::min<uint32_t>({run->setup[at], max, KELDBAM_COMMAND_SETUP_SIZE - at - 1});
    return std::string(reinterpret_cast<const char *>(&run->setup[at + 1]), n);
}

void log(const KELDBAM_SCRIPT_RUNTIME *run, const std::string &text, int32_t code = 0,
         const std::string *detail = nullptr)
{
    // d is filled only when there is a detail. Without one the message carries the script name in
    // its place.
    uint8_t t[256], d[256];
    STR_SET_TEXT(t, text, 255);
    if (detail) STR_SET_TEXT(d, *detail, 255);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? d : run->scriptName, code);
}

State *stateOf(uint32_t id)
{
    // The pointer holds until endState erases the entry, so look the state up again after any call
    // that may end the command.
    const auto it = sStates.find(id);
    return it == sStates.end() ? nullptr : &it->second;
}

// The state dropped: its parser disposed, its requests aborted.
void endState(uint32_t id)
{
    const auto it = sStates.find(id);
    // A second call for the same id finds nothing and returns, so several paths may end the same
    // command.
    if (it == sStates.end()) return;
    // The parser and request ids live in the entry, so both are released before the erase below.
    if (it->second.parser) KELD_BAM_STR_PARSER_DISPOSE(it->second.parser);
    for (const HttpJob &j : it->second.jobs)
        if (j.request) HTTP_ABORT(j.request);
    sStates.erase(it);
}

void finishDone(uint32_t id)
{
    // The state goes first, so anything the completion starts under the same runtime id begins
    // with a fresh entry.
    endState(id);
    if (KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id)) _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 1, nullptr);
}

void finishFailed(uint32_t id, const std::string &reason)
{
    // Same order as in finishDone. Disposing the parser and aborting the requests also drops the
    // work of the command's other objects, so one failure ends them all.
    endState(id);
    if (KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id)) KELDBAM_SCRIPT_FAIL(run, reason);
}

// One outstanding job answered; done with the last.
void answered(uint32_t id)
{
    State *s = stateOf(id);
    // With three objects the count runs 3, 2, 1, 0, and the last step finishes the command. The
    // test for non-zero comes before the decrement so that the unsigned count cannot wrap. During
    // starting, reaching zero is left for the starter to notice.
    if (s && s->outstanding && --s->outstanding == 0 && !s->starting) finishDone(id);
}

// Ignores case. A text shorter than the prefix does not match, because the comparison stops at its
// terminating zero.
bool startsWith(const std::string &s, const char *prefix) { return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0; }

// A typed address made a web address; an https address keeps its scheme.
std::string webUrl(const char *text)
{
    const bool secure = startsWith(text, "https://");
    char *w = CP_STR_STRING_TO_WEBURL(secure ? text + 8 : text);
    // An empty result means the conversion failed. launchExpanded ends the command on it.
    if (!w) return {};
    std::string out = secure ? std::string("https://") + (w + 7) : std::string(w);
    // The converter's buffer belongs to this function and is released only after its text has been
    // copied into out.
    MEM_DISPOSE_PTR(&w);
    return out;
}

/* ---- delay ---------------------------------------------------------------------------------- */

int32_t delayDue(int32_t result, uintptr_t id)
{
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(uint32_t(id));
    // The timer carries the runtime id, so a script that ended during the delay is simply not
    // found. A non-zero result leaves the command untouched.
    if (!run || result) return 0;
    // Cleared before the completion call, which may set up a further delay on the same run.
    run->delayFrames = 0;
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 1, nullptr);
    return 0;
}

/* ---- new rundown ---------------------------------------------------------------------------- */

// The playlist open: its events added, closed, the command done.
void rundownFill(uintptr_t id, uintptr_t, uintptr_t, uintptr_t)
{
    State *s = stateOf(uint32_t(id));
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(uint32_t(id));
    if (!s || !s->playlist) return;
    KELDEVM_PLST *p = s->playlist;
    // Ownership moves to the local pointer before anything else, so a reset cannot close the same
    // playlist a second time.
    s->playlist = nullptr;
    // If the script is gone no events are added, but the playlist is still closed below.
    if (run)
        for (uint32_t object : s->objects) KELDEVM_PLST_EVENT_ADD(p, run->objectKind, object, 0);
    KELDEVM_PLST_CLOSE(p);
    // Comes last because it erases the state, including the object list the loop above reads.
    finishDone(uint32_t(id));
}

void rundownHook(KELDEVM_PLST *object, int32_t code, uintptr_t id)
{
    State *s = stateOf(uint32_t(id));
    // Hooks other than created and opened are ignored, as are hooks that arrive after the state
    // has ended.
    if (!s || s->opened || (code != KELDEVM_PLST_HOOK_CREATED && code != KELDEVM_PLST_HOOK_OPENED)) return;
    s->opened = true;
    s->playlist = object;
    // Not inside the playlist's own hook call.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, id, 0, 0, 0, rundownFill)) rundownFill(id, 0, 0, 0);
}

/* ---- properties to variables ---------------------------------------------------------------- */

// A property value as text: a 'TEXT' up to its zero, a 'STRG' within its
// length, any other kind its bytes up to a zero.
std::string valueText(const KELD_PROP_DATA *v)
{
    if (!v->value || !v->size) return {};
    const auto *p = reinterpret_cast<const char *>(v->value);
    // The first byte is the length, and it is limited to the bytes that follow it: a length of 10
    // in a value of 6 bytes gives 5 characters.
    if (v->format == kStrg) return std::string(p + 1, std::min<uint32_t>(v->value[0], v->size - 1));
    return std::string(p, strnlen(p, v->size));
}

void propRead(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t serial)
{
    const auto it = sPropReads.find(serial);
    // Only these three statuses settle a read. With any other the value is freed and the serial
    // stays registered, so the read is still counted as outstanding.
    if (it == sPropReads.end() ||
        (status != KELD_COM_PROP_FAILED && status != KELD_COM_PROP_VALUE && status != KELD_COM_PROP_EMPTY)) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    // Copies both ids, so they outlive the erase on the next line.
    const auto [id, object] = it->second;
    // Removing the serial means a repeated answer is dropped above and cannot lower the
    // outstanding count twice.
    sPropReads.erase(it);
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id);
    // A failed or empty read leaves the variable as it was, yet still counts as answered below.
    if (run && status == KELD_COM_PROP_VALUE && value && value->name[0]) {
        _KELD_BAM_SCRIPT_SET_VAR(run, 0, object, value->name, valueText(value).c_str());
    }
    KELD_PROP_DATA_FREE(&value);
    answered(id);
}

/* ---- launch URL and HTTP POST --------------------------------------------------------------- */

void launchExpanded(uint32_t parserId, uint32_t, int32_t, int32_t, const char *text, uintptr_t ref)
{
    const uint32_t id = uint32_t(ref);
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id);
    State *s = stateOf(id);
    // Drops expansions for a script or state that has ended, and those from a parser other than
    // the one this command now uses.
    if (!run || !s || s->parser != parserId) return;
    // An empty expansion is logged but not treated as a failure, so the remaining objects still
    // get their URLs launched.
    if (!text || !*text) {
        log(run, "Launch URL: No URL available");
    } else {
        const std::string url = webUrl(text);
        if (url.empty()) {
            log(run, "Launch URL: Failed to create URL", -3);
            // Returns without calling answered, since finishFailed has already erased the state
            // and its count.
            finishFailed(id, kBadUrl);
            return;
        }
        // Three outcomes: a setup byte of 1 launches on the server, otherwise the script's client
        // gets the URL, and without a client it is only logged. All three count as answered.
        if (run->setup[KELDBAM_SETUP_LAUNCH_ON_SERVER] == 1) {
            log(run, "Launch URL: Launching URL on Server");
            if (startsWith(url, "http://") || startsWith(url, "https://")) CP_PROC_LAUNCH_WEBURL(url.c_str());
        } else if (run->clientId) {
            log(run, "Launch URL: Sending URL to Client");
            // The size includes the terminating zero, so the client receives a complete C string.
            KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(KELDCLM_EVENT_URL, url.c_str(), uint32_t(url.size() + 1),
                                                  run->clientId, 0);
        } else {
            log(run, "Launch URL: Not allowed to lauch URL on Server");
        }
    }
    answered(id);
}

// The state and job of a POST's serial.
std::pair<uint32_t, HttpJob *> httpJob(uint32_t serial)
{
    // Searches the jobs of every waiting command. The returned pointer is good only until that
    // command's job list changes or its state ends.
    for (auto &[id, s] : sStates)
        for (HttpJob &j : s.jobs)
            if (j.serial == serial) return {id, &j};
    return {0, nullptr};
}

void httpReplied(int32_t result, void *data, uint32_t count, uintptr_t serial)
{
    const auto [id, job] = httpJob(uint32_t(serial));
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id);
    // Partial data is freed and ignored, and the job keeps waiting for its final result. A reply
    // for a job or script that is gone is freed the same way.
    if (!job || !run || result == HTTP_PARTIAL) {
        MEM_DISPOSE_PTR(&data);
        return;
    }
    // The request is over, so its id is cleared before any path to endState, which aborts jobs
    // that still have one.
    job->request = 0;
    HTTP_CONTENT *c = result == HTTP_DONE ? HTTP_CONTENT_PARSE(data, count) : nullptr;
    MEM_DISPOSE_PTR(&data);
    // Only a parsed reply with a status from 200 to 299 is accepted: 204 passes, while 302 and 404
    // fail the whole command. The codes -9, -10 and -11 separate a failed exchange, an unreadable
    // reply and a refusal by the server.
    if (result != HTTP_DONE || !c || !c->status || c->status < 200 || c->status > 299) {
        if (result != HTTP_DONE) log(run, "HTTP Post: Failed to execute", -9);
        else if (!c || !c->status) log(run, "HTTP Post: Failed to parse reply", -10);
        else log(run, "HTTP Post: The server returned an error: " + std::to_string(c->status) + " " + STR_TEXT(c->reason),
                 -11);
        HTTP_CONTENT_DISPOSE(&c);
        finishFailed(id, kHttpError);
        return;
    }
    uint8_t name[256] = {};
    STR_SET_TEXT(name, pText(run, KELDBAM_SETUP_HTTP_VAR, 63), 63);
    if (name[0]) {
        // A reply without a body gives an empty text, so the variable is still set.
        const std::string reply(static_cast<const char *>(c->body), c->body ? c->bodySize : 0);
        const bool item = run->setup[KELDBAM_SETUP_HTTP_ITEM_VAR] == 1;
        // A setup byte of 1 passes 0 here, the same argument propRead uses for its variables. Any
        // other value passes 1.
        _KELD_BAM_SCRIPT_SET_VAR(run, item ? 0 : 1, job->objectId, name, reply.c_str());
    } else {
        log(run, "HTTP Post: No variable name set. Ignoring reply message");
    }
    HTTP_CONTENT_DISPOSE(&c);
    answered(id);
}

void httpExpanded(uint32_t parserId, uint32_t, int32_t, int32_t, const char *text, uintptr_t serial)
{
    const auto [id, job] = httpJob(uint32_t(serial));
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id);
    State *s = stateOf(id);
    if (!job || !run || !s || s->parser != parserId) return;
    // First pass: text is the expanded URL. It is stored, and the body is queued on the same
    // parser with the same serial, which brings control back here for the second pass.
    if (!job->body) {
        if (!text || !*text) {
            log(run, "HTTP Post: No URL available");
            // Without a URL nothing is posted for this object, but it must be counted or the
            // command would wait forever.
            answered(id);
            return;
        }
        job->url = text;
        // Set before the body job is added, so that its expansion is taken as the body even if it
        // arrives during that call.
        job->body = 1;
        KELD_BAM_STR_PARSER_URL_VALUES(parserId, 0);
        const std::string body = cText(run, KELDBAM_SETUP_HTTP_BODY, KELDBAM_HTTP_BODY_ROOM);
        if (!KELD_BAM_STR_PARSER_JOB_ADD(parserId, job->objectId, job->objectKind, body.c_str(), httpExpanded, serial)) {
            log(run, "HTTP Post: Failed to add parser job (Message Body)", -2);
            finishFailed(id, kInit);
        }
        return;
    }
    // Second pass: text is the expanded body. An empty one skips the post and counts the object as
    // answered.
    if (!text || !*text) {
        log(run, "HTTP Post: No Message Body available");
        answered(id);
        return;
    }
    const std::string what = job->url.substr(0, kUrlLogMax) + " - " + text;
    log(run, "HTTP Post: executing", 0, &what);
    uint16_t timeout = CORE_GET_BE16(&run->setup[KELDBAM_SETUP_HTTP_TIMEOUT]);
    // Zero and values above the maximum are replaced by the default, not clamped to the nearest
    // limit.
    if (timeout < 1 || timeout > KELDBAM_HTTP_TIMEOUT_MAX) timeout = KELDBAM_HTTP_TIMEOUT_DEFAULT;
    std::string type = pText(run, KELDBAM_SETUP_HTTP_TYPE, 255);
    if (type.empty()) type = "text/plain";
    uint8_t typeText[256], host[256];
    STR_SET_TEXT(typeText, type, 255);
    STR_SET_TEXT(host, pText(run, KELDBAM_SETUP_HTTP_HOST, 255), 255);
    // The client speaks plain HTTP only.
    if (!startsWith(job->url, "https://"))
        job->request = HTTP_POST(job->url.c_str(), httpReplied, serial, 0, text, uint32_t(strlen(text)), typeText, host,
                                 timeout);
    // Still zero when the URL is https or when HTTP_POST could not start. Either way no reply will
    // come, so the command is ended here.
    if (!job->request) {
        log(run, "HTTP Post: Failed to initialize", -8);
        finishFailed(id, kInit);
    }
}

// One parser job an object expanding the URL template, its values
// percent-encoded (a POST's jobs first get their HTTP jobs); result 3, or
// 1 without objects.
int32_t startUrlJobs(KELDBAM_SCRIPT_RUNTIME *run, uint32_t kind, const std::string &url, std::string *failure)
{
    const bool post = kind == KELD_BAM_STR_KIND_HTTP_POST;
    const std::string prefix = post ? "HTTP Post: " : "Launch URL: ";
    const uint32_t parser = KELD_BAM_STR_PARSER_NEW(run, kind);
    if (!parser) {
        log(run, prefix + "Failed to create parser object", -1);
        *failure += kInit;
        // No state has been stored yet, so there is nothing to end on this path.
        return KELDBAM_CMD_FAILED;
    }
    KELD_BAM_STR_PARSER_URL_VALUES(parser, 1);
    const uint32_t id = run->runtimeId;
    State &s = sStates[id];
    s.parser = parser;
    // The full count is set before the first job is added, so with several objects an early answer
    // cannot look like the last one.
    s.outstanding = uint32_t(run->objects.size());
    for (uint32_t object : run->objects) {
        // A launch needs only the runtime id, as its callback finishes in one step. A POST passes
        // a serial instead, because its callbacks must find the stored URL of one particular
        // object.
        uintptr_t reference = id;
        if (post) {
            reference = ++sSerials;
            s.jobs.insert(s.jobs.begin(), HttpJob{uint32_t(reference), 0, {}, object, run->objectKind, 0});
        }
        if (!KELD_BAM_STR_PARSER_JOB_ADD(parser, object, run->objectKind, url.c_str(),
                                         post ? httpExpanded : launchExpanded, reference)) {
            log(run, prefix + (post ? "Failed to add parser job (URL)" : "Failed to add parser job"), -2);
            // Disposes the parser along with the jobs already added. The failure goes back through
            // the return value, so finishFailed is not used here.
            endState(id);
            *failure += kInit;
            return KELDBAM_CMD_FAILED;
        }
    }
    if (s.outstanding) return KELDBAM_CMD_PENDING;
    endState(id);
    return KELDBAM_CMD_DONE;
}

/* ---- proxy ---------------------------------------------------------------------------------- */

void proxyReply(uint32_t code, void *data, uint32_t size, uintptr_t ref, int32_t foreignOrder, int32_t);

int32_t requestProxy(KELDBAM_SCRIPT_RUNTIME *run)
{
    // Works on the single clip at objectIndex, which must be below the number of objects.
    // proxyReply advances the index and calls this again, so the clips are rendered one after
    // another.
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_OBJECT, 0, nullptr, 0);
    return KELDPRM_CREATE_CLIP_PROXY_ASYNC(run->objects[run->objectIndex], u32(run, KELDBAM_SETUP_PROXY_CONTAINER),
                                           u32(run, KELDBAM_SETUP_PROXY_FORMAT), proxyReply, run->runtimeId,
                                           u32(run, KELDBAM_SETUP_PROXY_PRIORITY));
}

void proxyReply(uint32_t code, void *data, uint32_t size, uintptr_t ref, int32_t foreignOrder, int32_t)
{
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(uint32_t(ref));
    if (!run) return;
    if (code == KELDPRM_MSG_PROGRESS) {
        KELD_PRM_PROGRESS p{};
        // Progress that cannot be read is skipped, and the job goes on.
        if (!KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p)) return;
        const std::string text = STR_TEXT(p.text);
        // With done and total both zero the report carries only a text, so it is also sent as a
        // message.
        if (!p.done && !p.total) _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_INFO, text.c_str(), 0);
        _KELDBAM_SCRIPT_SEND_PROGRESS(run, p.done, p.total, text.c_str());
        return;
    }
    // A request lost with its server ends the command rather than leave it waiting.
    if (code == uint32_t(KELDACM_IMC_LOST)) {
        KELDBAM_SCRIPT_FAIL(run, "Render error");
        return;
    }
    // Anything else, or an answer too short to hold the proxy information, is ignored and the
    // command keeps waiting.
    if ((code != KELDPRM_MSG_PROXY_MADE && code != KELDPRM_MSG_PROXY_NOT_MADE) || size < KELD_PRM_PROXY_INFO_SIZE)
        return;
    // Either answer moves on to the next clip. With three clips the index goes from 0 to 1 and 2,
    // and reaching 3 ends the run.
    if (++run->objectIndex < run->objects.size()) {
        if (!requestProxy(run)) KELDBAM_SCRIPT_FAIL(run, "Failed to start next render job");
        return;
    }
    // Reached only after the last clip, so code is that clip's answer.
    if (code == KELDPRM_MSG_PROXY_NOT_MADE) KELDBAM_SCRIPT_FAIL(run, "Render error");
    else _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 1, nullptr);
}

}  // namespace

std::string KELDBAM_PROP_VALUE_TEXT(const KELD_PROP_DATA *value) { return value ? valueText(value) : std::string(); }

/* ---- shared ---------------------------------------------------------------------------------- */

bool KELDBAM_CLIP_MATERIALS::read(uint32_t clip, uint32_t component)
{
    KELDCOM_CLIP2MATERIALS(KELDCLM_GET_CURRENT_INFO(), clip, &specs, &n, component, name, &duration, &from, &to,
                           nullptr, nullptr);
    for (uint16_t i = 0; i < n; i++)
        if (!i || specs[i].materialId != specs[i - 1].materialId) list.push_back(&specs[i]);
    // A clip name is the sign that the clip could be read. The purge command uses the same test.
    return name[0] != 0;
}

KELDBAM_CLIP_MATERIALS::~KELDBAM_CLIP_MATERIALS()
{
    // The data blocks must go before the array that holds them. The loop counts down from n - 1 to
    // 0 and does nothing when n is 0.
    for (uint16_t i = n; i-- > 0;) KELD_MATERIAL_DATA_DISPOSE(&specs[i].dataBlock);
    MEM_DISPOSE_PTR(&specs);
}

KELDBAM_SCRIPT_RUNTIME *KELDBAM_SCRIPT_RUN_BY_ID(uint32_t runtimeId)
{
    // Asynchronous callbacks in this file keep a runtime id and look the script up here, so a
    // script that has ended gives null and not a stale pointer.
    for (KELDBAM_SCRIPT_RUNTIME *r : gKELD_BAM_SCRIPTs)
        if (r->runtimeId == runtimeId) return r;
    return nullptr;
}

void KELDBAM_SCRIPT_SAY_BY_ID(uint32_t runtimeId, uint32_t level, const std::string &text)
{
    if (KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(runtimeId))
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, level, text.c_str(), 0);
}

void KELDBAM_SCRIPT_LOG_BY_ID(uint32_t runtimeId, const std::string &text, int32_t code, const std::string *detail)
{
    if (KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(runtimeId)) KELDBAM_SCRIPT_LOG(run, text, code, detail);
}

void KELDBAM_SCRIPT_LOG(const KELDBAM_SCRIPT_RUNTIME *run, const std::string &text, int32_t code,
                        const std::string *detail)
{
    log(run, text, code, detail);
}

void KELDBAM_SCRIPT_FAIL(KELDBAM_SCRIPT_RUNTIME *run, const std::string &reason)
{
    uint8_t name[256] = {};
    KELDBAM_GET_CMD_NAME(run->type, name);
    // Status 2 reports a failure and 1, used elsewhere, a success. The text takes the form of the
    // command name, a dash and the reason.
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 2, (STR_TEXT(name) + " - " + reason).c_str());
}

bool _KELDBAM_URL_TEMPLATE_OK(const char *text, uint32_t kind, bool https)
{
    if (!text) return false;
    const std::string t = text;
    size_t hostStart = 0;
    const size_t sep = t.find("://");
    const auto schemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    if (sep != std::string::npos && sep > 0 && std::all_of(t.begin(), t.begin() + long(sep), schemeChar)) {
        const std::string scheme = t.substr(0, sep);
        if (strcasecmp(scheme.c_str(), "http") != 0 && !(https && strcasecmp(scheme.c_str(), "https") == 0))
            return false;
        hostStart = sep + 3;
    }
    const size_t hostEnd = std::min(t.find_first_of("/?#", hostStart), t.size());
    if (hostEnd == hostStart) return false;
    uint32_t position = 0, length = 0;
    int32_t number = 0;
    uint8_t a[256] = {}, b[256] = {};
    std::vector<KELD_BAM_STR_FUNCTION> functions;
    // The first macro must begin at or after the host's end, so object values can fill the path or
    // query but not the scheme, host or port. With a host end of 11, a macro at 12 is accepted and
    // one at 7 is refused.
    return !_KELD_BAM_STR_MACRO_FIND_FROM(text, 0, &position, &length, &number, a, b, &functions, kind) ||
           position >= hostEnd;
}

void _KELDBAM_CMDS_RESET(void)
{
    // Takes the first entry afresh each time, because endState erases it. The scripts themselves
    // are not told.
    while (!sStates.empty()) {
        State &s = sStates.begin()->second;
        // endState does not close playlists, so one still waiting for rundownFill is closed here.
        if (s.playlist) KELDEVM_PLST_CLOSE(s.playlist);
        s.playlist = nullptr;
        endState(sStates.begin()->first);
    }
    // Answers to reads still under way will find no serial, and propRead then only frees their
    // values.
    sPropReads.clear();
}

/* ---- the handlers ---------------------------------------------------------------------------- */

int32_t KELDBAM_CMD_MESSAGE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *)
{
    // Without a client there is nobody to show the message to, and the command simply counts as
    // done.
    if (run->clientId) {
        const std::string text = pText(run, KELDBAM_SETUP_MESSAGE, 255);
        _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_WARNING, text.c_str(), 0);
        _KELDBAM_SCRIPT_SEND_PROGRESS(run, 1, 1, "Message");
    }
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_DELAY_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    CPD d{};
    KELDBAM_SETUP_GET_DURATION(run->setup.data(), &d);
    CPT_GET(&run->delayStart);
    // The start time and length stay on the run while the delay lasts. delayDue sets the length
    // back to zero, as does the failure path below.
    run->delayFrames = CPD_TO_FRAMES(&d);
    if (!CP_ASYNC_NEW_DELAY(nullptr, 0, &d, delayDue, run->runtimeId)) {
        run->delayFrames = 0;
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    return KELDBAM_CMD_PENDING;
}

int32_t KELDBAM_CMD_BINS_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *)
{
    // Limits the count read from the setup, so the loops below stay within the tables of ids and
    // options.
    const uint32_t bins = std::min(u32(run, KELDBAM_SETUP_BIN_COUNT), KELDBAM_BINS_MAX);
    // Removal is chosen either by the command type or by the setup byte, so both forms share this
    // handler.
    const bool remove = run->type == KELDBAM_CMD_BINS_REMOVE || run->setup[KELDBAM_SETUP_BIN_REMOVE] == 1;
    for (uint32_t object : run->objects)
        for (uint32_t i = 0; i < bins; i++) {
            // Ids are packed four bytes apart, so the third one sits 8 bytes into the table. The
            // options table uses the same index.
            const uint32_t bin = u32(run, KELDBAM_SETUP_BIN_IDS + 4 * i);
            if (remove)
                KELD_COM_PROJECT_QUICK_ITEM_REMOVE(kProjectAll, bin, nullptr, object, run->objectKind);
            else
                KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(kProjectAll, bin, nullptr, object, run->objectKind, 0,
                                                    u32(run, KELDBAM_SETUP_BIN_OPTIONS + 4 * i), 0);
        }
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_DELETE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    const uint32_t flags = u32(run, KELDBAM_SETUP_DELETE_FLAGS);
    // Stops at the first object that cannot be deleted. Those before it have already been handed
    // over for deletion.
    for (uint32_t object : run->objects)
        if (!KELDCOM_DELETE_THING(run->objectKind, object, flags, 0)) {
            *failure += kInit;
            return KELDBAM_CMD_FAILED;
        }
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_PURGE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    // An archive job is the archive's command, not built here.
    if (u32(run, KELDBAM_SETUP_PURGE_ARCHIVE) == KELDBAM_PURGE_ARCHIVE_MARK) {
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    log(run, "[SCR] Check settings!");
    const uint32_t container = u32(run, KELDBAM_SETUP_PURGE_CONTAINER), flavour = u32(run, KELDBAM_SETUP_PURGE_FLAVOUR);
    const bool keepMarked = u32(run, KELDBAM_SETUP_PURGE_KEEP) & 1;
    const uint32_t kind = u32(run, KELDBAM_SETUP_PURGE_KIND);
    for (uint32_t clip : run->objects) {
        KELD_MATERIAL_SPEC *specs = nullptr;
        uint16_t n = 0;
        uint8_t name[256] = {};
        KELDCOM_CLIP2MATERIALS(nullptr, clip, &specs, &n, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Starts as success, so a clip with no matching material does not fail the command.
        int32_t result = 1;
        for (uint16_t i = 0; name[0] && i < n; i++) {
            const KELD_MATERIAL_SPEC &m = specs[i];
            if ((m.materialFlags & 1) && keepMarked) continue;
            // A kind of zero matches every kind of material.
            if (kind && m.kind != kind) continue;
            // Matching either the container or the flavour is enough. With container 5 and flavour
            // 0, each material in container 5 qualifies whatever its flavour. If both criteria are
            // switched off, nothing is deleted.
            const bool byContainer = container && container != kNoCriterion && container == m.containerId;
            const bool byFlavour = flavour && flavour != kNoCriterion && flavour == m.flavor;
            if (!byContainer && !byFlavour) continue;
            const std::string materialName = STR_TEXT(m.name);
            log(run, "Deleting Material(s) for Clip", 0, &materialName);
            result = KELDCOM_DELETE(m.materialId, KELDBAM_PURGE_DELETE_FLAGS, 0);
        }
        // Freed ahead of the check below, so the failing path releases the materials too.
        for (uint16_t i = n; i-- > 0;) KELD_MATERIAL_DATA_DISPOSE(&specs[i].dataBlock);
        MEM_DISPOSE_PTR(&specs);
        // A clip that cannot be read, or whose last delete was not sent.
        if (!name[0] || !result) {
            *failure += kInit;
            return KELDBAM_CMD_FAILED;
        }
    }
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_RUNDOWN_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    KELDACM_CLIENT_INFO info{};
    std::string name = "Rundown from Selection";
    // The default title stays if the script has no client or the client can no longer be found.
    if (run->clientId && KELDACM_CLIENT_FIND_BY_ID(run->clientId, &info)) {
        uint8_t pattern[64], when[256] = {};
        STR_C2P(" \"at\" yyyymmdd HH:MM:SS", pattern);
        CPT_TO_FORMAT_STRING(nullptr, pattern, when);
        name = "Rundown by " + STR_TEXT(info.userName) + STR_TEXT(when);
    }
    uint8_t title[256];
    STR_SET_TEXT(title, name, 63);
    const uint32_t id = run->runtimeId;
    // The state has to exist before the playlist is created, because rundownHook ignores a hook
    // for which it finds none.
    sStates[id].objects = run->objects;
    KELDEVM_PLST *p = KELDEVM_PLST_CREATE(title, KELDBAM_RUNDOWN_RESOLVE_LEVEL, rundownHook, id);
    if (!p) {
        endState(id);
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    return KELDBAM_CMD_PENDING;
}

int32_t KELDBAM_CMD_PROPS_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *)
{
    const uint32_t count = std::min(u32(run, KELDBAM_SETUP_PROP_COUNT), KELDBAM_PROPS_MAX);
    const uint32_t id = run->runtimeId;
    State &s = sStates[id];
    // Held until the loop is through. Two objects with three properties make six reads, and some
    // may be answered while others are still being issued.
    s.starting = true;
    for (uint32_t object : run->objects)
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t serial = ++sSerials;
            // Registered before the request, so an answer that arrives during the call finds its
            // entry.
            sPropReads[serial] = {id, object};
            s.outstanding++;
            // When a request is refused the count is taken back, but only if the serial was still
            // registered. If propRead has already erased it, the read was counted there and must
            // not be subtracted again.
            if (!KELD_COM_PROP_GET(object, run->objectKind, u32(run, KELDBAM_SETUP_PROP_IDS + 4 * i), 0, 0, propRead,
                                   serial, 0) &&
                sPropReads.erase(serial))
                s.outstanding--;
        }
    s.starting = false;
    // If nothing is outstanding the result is returned directly. The asynchronous completion is
    // not used, as the command was never pending.
    if (s.outstanding) return KELDBAM_CMD_PENDING;
    endState(id);
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_LAUNCH_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    // The room is the distance to the next setup field, so the URL text cannot run into the launch
    // byte.
    const std::string url = cText(run, KELDBAM_SETUP_URL, uint32_t(KELDBAM_SETUP_LAUNCH_ON_SERVER) - KELDBAM_SETUP_URL);
    if (url.empty()) {
        log(run, "Launch URL: URL is empty", -4);
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    // Checks the template before any parser is made, so a macro in the host part is refused before
    // object values are filled in.
    if (!_KELDBAM_URL_TEMPLATE_OK(url.c_str(), KELD_BAM_STR_KIND_LAUNCH_URL, true)) {
        log(run, "Launch URL: Failed to create URL", -3);
        *failure += kBadUrl;
        return KELDBAM_CMD_FAILED;
    }
    return startUrlJobs(run, KELD_BAM_STR_KIND_LAUNCH_URL, url, failure);
}

int32_t KELDBAM_CMD_HTTP_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    const std::string url = cText(run, KELDBAM_SETUP_URL, KELDBAM_URL_ROOM);
    const char *error = nullptr;
    int32_t code = 0;
    if (url.empty()) error = "HTTP Post: URL is empty", code = -4;
    else if (!run->setup[KELDBAM_SETUP_HTTP_BODY]) error = "HTTP Post: Message Body is empty", code = -5;
    else if (!_KELDBAM_URL_TEMPLATE_OK(url.c_str(), KELD_BAM_STR_KIND_HTTP_POST, true))
        error = "HTTP Post: Failed to create URL", code = -3;
    if (error) {
        // The first failed check decides the code. Only -3, a bad URL, has its own reason text,
        // and the others report the general one.
        log(run, error, code);
        *failure += code == -3 ? kBadUrl : kInit;
        return KELDBAM_CMD_FAILED;
    }
    return startUrlJobs(run, KELD_BAM_STR_KIND_HTTP_POST, url, failure);
}

int32_t KELDBAM_CMD_PROXY_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    // requestProxy indexes the object list without a check, so an empty selection has to be
    // settled here.
    if (run->objects.empty()) return KELDBAM_CMD_DONE;
    if (requestProxy(run)) return KELDBAM_CMD_PENDING;
    *failure += kInit;
    return KELDBAM_CMD_FAILED;
}

/* ---- completions ----------------------------------------------------------------------------- */

void KELDBAM_FCP_EXPORT_DONE(uintptr_t runtimeId, const void *xml, uint32_t size)
{
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(uint32_t(runtimeId));
    if (!run) return;
    if (!xml || !size) {
        // The client gets a system message of its own in addition to the script's failure.
        if (run->clientId) KELDACM_IMC_SYSTEM_MESSAGE(KELDBAM_SMES_FCP_FAILED, KELD_MOD_BATCH, run->clientId, nullptr);
        KELDBAM_SCRIPT_FAIL(run, "Failed to create XML for Final Cut Pro");
        return;
    }
    if (run->clientId) {
        log(run, "[FCP Export] Sending XML to Client");
        KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(KELDCLM_EVENT_EXPORT, xml, size, run->clientId, 0);
    } else {
        // Without a client the XML goes nowhere, but the command still ends as done.
        log(run, "[FCP Export] Cannot send object(s) to Final Cut Pro on Server");
    }
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 1, nullptr);
}

void KELDBAM_PACKAGER_DONE(int32_t ok, uintptr_t runtimeId)
{
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(uint32_t(runtimeId));
    if (!run) return;
    if (ok) _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, 1, nullptr);
    else KELDBAM_SCRIPT_FAIL(run, "Packager error");
}

void _KELDBAM_PACK_COMPLETION(uint32_t, int32_t, int32_t success, uintptr_t runtimeId)
{
    // Adapts the packager's callback form; only the success flag and the runtime id are passed on.
    KELDBAM_PACKAGER_DONE(success, runtimeId);
}

int32_t KELDBAM_CMD_PACKAGER_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    if (KELD_BAM_PACK_CLIPS(run, _KELDBAM_PACK_COMPLETION, run->runtimeId)) return KELDBAM_CMD_PENDING;
    *failure += kInit;
    return KELDBAM_CMD_FAILED;
}

void KELDBAM_COMMON_DONE(int32_t code, uintptr_t runtimeId)
{
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(uint32_t(runtimeId));
    // Here zero means success, the opposite of KELDBAM_PACKAGER_DONE. A failure is reported
    // without a reason text.
    if (run) _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, code == 0 ? 1 : 2, nullptr);
}
