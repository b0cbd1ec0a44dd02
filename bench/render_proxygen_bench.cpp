// bench/render_proxygen_bench.cpp: a proxy of a 60-s source (320x240 at 25
// frames a second, one video and two audio tracks) made by the render
// manager: cut into 30-s chunks per track, each rendered by one of three
// render machines (this program again, serving on a loopback port and
// running ffmpeg for each job), joined into a track movie and flattened by
// one more job into one movie; against one ffmpeg command line making the
// same proxy (the same encoders over the same frames), in the same run.
// Both results are checked for the source's three tracks and length
// before timing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "content/container.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/proc.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "media/mvdref.h"
#include "media/mverr.h"
#include "media/mvfile.h"
#include "media/qtutil.h"
#include "platform/ticks.h"
#include "ratio.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrec.h"
#include "render/prmrfu.h"
#include "render/render.h"

extern char **environ;

namespace {

// At these values each track is cut into 60 / 30 = 2 chunks, so three tracks give six chunk jobs
// for the three machines, and the flatten follows as a seventh job.
constexpr int kSeconds = 60, kChunkSeconds = 30, kMachines = 3;
// Environment variable that tells a started copy of this program to be a render machine; main
// tests only that it is present, not its value.
constexpr char kMachineMarker[] = "KELD_RENDER_PROXY_BENCH_MACHINE";

int run(std::vector<std::string> argv) {
  // The options go in right behind the program name, so argv must hold at least that. -nostdin
  // matters in a machine process, whose standard input is the pipe that tells it to end; -y lets a
  // job write over an earlier output.
  argv.insert(argv.begin() + 1, {"-nostdin", "-v", "error", "-y"});
  return _CP_PROC_RUN(argv, 600000, nullptr, nullptr, 0);
}

std::string pathOf(const char *url) {
  CP_FSSPEC s{};
  std::string path;
  // Either step failing gives an empty path, which render takes as a failed job.
  if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &s, 0, 1) ||
      FT_SPEC_TO_PATH(&s, path) != 0)
    return {};
  return path;
}

std::string urlOf(const std::string &path) {
  CP_FSSPEC f{};
  // Zeroed, so a path that yields no spec comes back as an empty string.
  char url[OBJURL_SIZE] = {};
  if (FT_PATH_TO_SPEC(path.c_str(), &f, 1) == 0)
    CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, url, 2);
  return url;
}

/* ---- a render machine ---- */

CLS_SERVER *sServer;

// The files each track of a reference movie takes its samples from.
std::vector<std::vector<std::string>> trackFiles(const std::string &movie) {
  std::vector<std::vector<std::string>> out;
  MV_MOVIE m = nullptr;
  const int32_t err = MV_NEW_MOVIE_FROM_FILE(movie, 0, &m);
  // An unresolved reference is tolerated as long as a movie came back, since the loop below
  // resolves each reference itself and passes over those it can't find.
  if ((err != 0 && err != MV_ERR_UNRESOLVED_REF) || !m)
    return out;
  // Movie tracks count from 1, hence the inclusive end.
  for (int32_t t = 1; t <= MV_GET_MOVIE_TRACK_COUNT(m); t++) {
    MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, t));
    std::vector<std::string> files;
    for (size_t i = 0; md && i < md->dataRefs.size(); i++) {
      // A copy, so that resolving fills in this path and leaves the movie's own reference as it
      // was.
      MV_DATA_REF r = md->dataRefs[i];
      if ((r.flags & MV_DATA_REF_SELF) || MV_DATA_REF_RESOLVE(&r, movie) != 0)
        continue;
      if (!r.path.empty() && r.path != movie)
        files.push_back(r.path);
    }
    // A track with no outside files adds no entry, so a position in the result is a count of the
    // tracks kept and not a movie track number.
    if (!files.empty())
      out.push_back(files);
  }
  MV_DISPOSE_MOVIE(m);
  return out;
}

// A chunk: the track's span encoded; the flatten: every track's chunk
// files joined in order (ffmpeg's concat reader), copied into one movie.
bool render(const KELD_RFU_JOB &j) {
  const std::string in = pathOf(j.input), out = pathOf(j.output);
  if (in.empty() || out.empty())
    return false;
  std::vector<std::string> argv = {"ffmpeg"}, lists;
  // A flatten's input is the reference movie, not media to be encoded: its tracks only name the
  // chunk files.
  if (j.type == KELD_RFU_T_FLATTEN) {
    const auto tracks = trackFiles(in);
    if (tracks.empty())
      return false;
    for (size_t t = 0; t < tracks.size(); t++) {
      // One list for each track, named after the output: track 0 of x.mov gets x.mov.0.txt.
      lists.push_back(out + "." + std::to_string(t) + ".txt");
      std::ofstream list(lists.back());
      for (const std::string &f : tracks[t])
        list << "file '" << f << "'\n";
      // Chunk paths are absolute, which the concat reader refuses unless -safe is 0.
      argv.insert(argv.end(),
                  {"-f", "concat", "-safe", "0", "-i", lists.back()});
    }
    // The maps come after the last input because ffmpeg wants its inputs before the output
    // options. Input t holds track t alone, so "t:0" keeps the reference movie's track order.
    for (size_t t = 0; t < tracks.size(); t++)
      argv.insert(argv.end(), {"-map", std::to_string(t) + ":0"});
    argv.insert(argv.end(), {"-c", "copy"});
  } else if (j.type == KELD_RFU_T_EXPORT) {
    // -ss and -t stand before -i and so limit what is read from the input. Frames become seconds
    // at the source's 25 a second: a chunk of 750 frames from frame 750 gives -ss 30 -t 30.
    const uint32_t track = j.u.exp.track;
    argv.insert(argv.end(),
                {"-ss", std::to_string(j.u.exp.firstFrame / 25.0), "-t",
                 std::to_string(j.u.exp.frameCount / 25.0), "-i", in});
    // Audio tracks are numbered upwards from KELDPRM_TRACK_AUDIO_1 while ffmpeg counts from 0, so
    // the second audio track becomes 0:a:1. A lower track number is encoded as the first video
    // stream.
    if (track >= KELDPRM_TRACK_AUDIO_1)
      argv.insert(argv.end(),
                  {"-map",
                   "0:a:" + std::to_string(track - KELDPRM_TRACK_AUDIO_1),
                   "-c:a", "pcm_s16be"});
    else
      argv.insert(argv.end(), {"-map", "0:v:0", "-c:v", "mjpeg"});
  } else {
    return false;
  }
  // The format is named outright, so the result doesn't hang on the extension the engine gave the
  // output.
  argv.insert(argv.end(), {"-f", "mov", out});
  const bool ok = run(argv) == 0;
  // The lists go whether ffmpeg succeeded or not; run has waited for it, so nothing reads them any
  // more.
  for (const std::string &l : lists)
    unlink(l.c_str());
  return ok;
}

// Handles one message for the machine. The render runs inside this call, so the serving loop
// stands still meanwhile and a machine works on one job at a time.
void machineData(uintptr_t, uint32_t type, void *data, uint32_t size,
                 CLS_PIPE *pipe) {
  if (type == KELDPRM_RFU_RUN && data && size == KELD_RFU_JOB_SIZE) {
    // The job's bytes are kept as they arrived, because both answers send them back in wire order
    // while the copy in j is swapped for use here.
    const std::vector<uint8_t> wire(static_cast<uint8_t *>(data),
                                    static_cast<uint8_t *>(data) + size);
    KELD_RFU_JOB j;
    memcpy(&j, data, sizeof j);
    // The wire form is big-endian, so only a little-endian host swaps.
    if constexpr (std::endian::native == std::endian::little)
      KELD_RFU_SWIXEL(&j);
    CLS_SERVER_SEND(sServer, pipe, wire.data(), KELDPRM_RFU_STARTED, size);
    const bool ok = render(j);
    CLS_SERVER_SEND(sServer, pipe, wire.data(),
                    ok ? KELDPRM_RFU_COMPLETED : KELDPRM_RFU_FAILED, size);
  }
  // The block is this handler's to free, for messages it doesn't know as well.
  if (data)
    MEM_DISPOSE_PTR(&data);
}

// The machine's process: "PORT n" on its standard output, then serving
// until its standard input closes.
int serve() {
  _CP_CORE_CREATE();
  QT_INIT();
  if (!CLS_INIT())
    return 1;
  CLS_SERVER_SETTINGS s{};
  s.transports = CLS_SERVER_T_TCPIP;
  s.tcpPipes = 2;
  sServer = CLS_SERVER_INIT(&s, machineData, nullptr, nullptr, nullptr, 0);
  if (!sServer)
    return 1;
  // One pass of the listeners before the port is read. Without a listener the line says port 0,
  // which the parent treats as a machine that didn't start.
  CLS_EARS_IDLE(&sServer->ears);
  std::printf("PORT %d\n", int(sServer->ears ? sServer->ears->port : 0));
  // Standard output is a pipe here and therefore buffered; unflushed, the line would not reach the
  // parent, which waits at most 30 seconds for it.
  std::fflush(stdout);
  for (;;) {
    pollfd p{0, POLLIN, 0};
    // A zero timeout, so the check never holds up the server. Bytes that do arrive are thrown
    // away; only end of file or an error ends the loop.
    if (poll(&p, 1, 0) > 0) {
      char tmp[64];
      if (read(0, tmp, sizeof tmp) <= 0)
        break;
    }
    CLS_SERVER_IDLE(sServer);
    _OT_IDLE(0);
    _CLS_WAIT(2);
  }
  CLS_SERVER_KILL(sServer);
  return 0;
}

// One render machine process and the pipe that keeps it alive. The constructor starts it and waits
// for its port; port stays 0 when any step fails. An object owns its process and descriptor, so it
// must not be copied: both copies would close and wait.
struct Machine {
  pid_t pid = -1;
  int toChild = -1;
  uint16_t port = 0;
  Machine() {
    int in[2], out[2];
    // Close-on-exec keeps a machine started later from inheriting this one's pipe ends. If it held
    // a copy of toChild, closing ours would give no end of file and the destructor would wait for
    // ever. The dup2 actions below give the child 0 and 1 without that flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env = {std::string(kMachineMarker) + "=1"};
    for (char **e = environ; *e; e++)
      env.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    // The link to the running executable, so the child is this very program; the marker in its
    // environment sends main to serve.
    char self[] = "/proc/self/exe";
    char *argv[] = {self, nullptr};
    if (posix_spawn(&pid, self, &fa, nullptr, argv, envp.data()) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The child's ends are closed here so that reading out[0] reports end of file if the child
    // dies before it has printed its port.
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    std::string heard;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
      // Short waits, so that the 30-second limit is looked at even while the child is silent.
      pollfd p{out[0], POLLIN, 100};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char tmp[128];
      const ssize_t n = read(out[0], tmp, sizeof tmp);
      if (n <= 0)
        break;
      // The line may come in pieces. Waiting for its newline keeps a part such as "PORT 40" of
      // "PORT 40123" from being taken as the port.
      heard.append(tmp, size_t(n));
      const size_t at = heard.find("PORT ");
      if (at != std::string::npos &&
          heard.find('\n', at) != std::string::npos) {
        port = uint16_t(std::atoi(heard.c_str() + at + 5));
        break;
      }
    }
    close(out[0]);
  }
  ~Machine() {
    // The order matters: the child leaves its loop only when this pipe closes, so waiting first
    // would hang.
    if (toChild >= 0)
      close(toChild); // it ends when its input closes
    if (pid > 0)
      waitpid(pid, nullptr, 0);
  }
};

/* ---- the engine of this process ---- */

struct World {
  std::string dir, source, proxies;
  // Made at full size, so the elements are built in place and never copied. The processes start
  // before the constructor's body runs and end after the destructor's body, once the engine has
  // been shut down.
  std::vector<Machine> machines = std::vector<Machine>(kMachines);
  // Set only by the last step of the constructor; each early return leaves it false and both
  // benchmarks then skip.
  bool up = false;

  World() {
    _CP_CORE_CREATE();
    SMPTE_SET_FORMAT(SMPTE_F_25);
    const char *tmp = getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-render-proxy-XXXXXX";
    if (!mkdtemp(dir.data()))
      return;
    source = dir + "/source.mov";
    proxies = dir + "/proxies";
    std::filesystem::create_directory(proxies);
    const std::string d = std::to_string(kSeconds);
    // The map order makes video stream 0 and the tones audio streams 0 and 1, the numbering that
    // render and the single ffmpeg command rely on.
    if (run({"ffmpeg",
             "-f",
             "lavfi",
             "-i",
             "testsrc=size=320x240:rate=25:duration=" + d,
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=" + d,
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=880:sample_rate=48000:duration=" + d,
             "-map",
             "0",
             "-map",
             "1",
             "-map",
             "2",
             "-c:v",
             "mjpeg",
             "-c:a",
             "pcm_s16be",
             source}) != 0)
      return;
    if (!CP_RES_LOAD_FOLDER(KELD_RESOURCES))
      return;
    // Points into dir's own buffer, so dir must not be changed from here on.
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    STDSetAppParams();
    gKELD_APPL_FLAGS = KELD_MOD_PROXY | KELD_MOD_ACCESS;
    if (!CLS_INIT())
      return;
    KELDPRM_REGISTER();
    QT_INIT();
    NTM_CLS_INSTALL();
    CP_FSSPEC modules{};
    if (FT_PATH_TO_SPEC(dir.c_str(), &modules, 1) != 0)
      return;
    KELDPRM_INIT(&modules);
    if (!gKELDPRM_ENG)
      return;
    for (size_t i = 0; i < machines.size(); i++)
      if (!machines[i].port ||
          !machineRow("ffmpeg " + std::to_string(i + 1), machines[i].port))
        return;
    KELDPRM_MONITOR_RELOAD();
    // The size test is needed beside the loop, which would also pass over an empty list of
    // machines.
    up = pump([] {
      for (const KELDPRM_MACHINE *m : gKELDPRM_ENG->machines)
        if (!m->connected)
          return false;
      return gKELDPRM_ENG->machines.size() == kMachines;
    });
  }
  ~World() {
    KELDPRM_KILL();
    // With an error code a failed removal is ignored instead of throwing out of a destructor.
    std::error_code ec;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ec);
  }
  static bool machineRow(const std::string &name, uint16_t port) {
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", adr.host);
    // The same 16 bits in a signed field: port 40000 is stored as -25536.
    adr.port = int16_t(port);
    // A length byte and then the text, so a name may have at most 63 bytes; "ffmpeg 1" gives a
    // length of 8.
    uint8_t n[64] = {uint8_t(name.size())};
    memcpy(n + 1, name.data(), name.size());
    NTM_CURS *c =
        NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_RFUS,
                     NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 1))
      return false;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_NAME, 0, n, sizeof n,
                                NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_DATA, 0, &adr, sizeof adr,
                                NTM_CURS_SET_QUIET);
    const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    return ok;
  }
  // The engine's passes until done() or 10 minutes.
  static bool pump(const std::function<bool()> &done) {
    const double end = PLAT_SECONDS() + 600;
    // The condition is tested before each pass, so one that already holds costs none. The engine,
    // the network and the asynchronous tasks all advance on this thread, which is why each pass
    // turns all of them.
    while (!done()) {
      if (PLAT_SECONDS() > end)
        return false;
      KELDPRM_IDLE();
      _OT_IDLE(0);
      _CP_ASYNC_TASKS();
      _CLS_WAIT(1);
    }
    return true;
  }
  // Writes a length byte and the text without a terminator. The caller sees to the room, and to a
  // length of at most 255.
  static void pset(uint8_t *p, const std::string &s) {
    p[0] = uint8_t(s.size());
    memcpy(p + 1, s.data(), s.size());
  }
  // A generation of the source's three tracks, as the records' half
  // leaves it, run to its end; whether it made the proxy.
  bool generate() const {
    KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_NEW(1, 1, 0, nullptr, 0);
    if (!j)
      return false;
    j->setup.proxyType = KELD_PRM_TYPE_CHUNKS;
    j->setup.chunkSeconds = kChunkSeconds;
    j->setup.videoSize = j->setup.audioSize = 1;
    j->setup.width = 320;
    j->setup.height = 240;
    j->media = 1;
    // 60 * 25 = 1500 frames, the whole source.
    CPD_MAKE_FROM_FRAMES(&j->duration, kSeconds * 25);
    pset(j->proxyName, "source-p.mov");
    pset(j->finalName, "source.f.mov");
    pset(j->clipName, "Source");
    j->destination.kind = KELDCOM_CONTAINER_KIND_FOLDER;
    const std::string to = urlOf(proxies), from = urlOf(dir);
    memcpy(j->destination.url, to.data(), to.size());
    const struct {
      uint32_t code, track;
    } parts[] = {{KELDPRM_COMP_VIDEO, KELDPRM_TRACK_VIDEO_1},
                 {CP_FOURCC("AUD1"), KELDPRM_TRACK_AUDIO_1},
                 {CP_FOURCC("AUD2"), KELDPRM_TRACK_AUDIO_1 + 1}};
    KELDCOM_CONTAINER_INFO media{};
    media.kind = KELDCOM_CONTAINER_KIND_FOLDER;
    // Only the characters are copied; the zeroed record supplies the terminator.
    memcpy(media.url, from.data(), from.size());
    for (const auto &p : parts) {
      KELDPRM_COMPONENT c{};
      c.code = p.code;
      // Source and proxy use the same track number, so the proxy's tracks stand in the source's
      // order.
      c.sourceTrack = c.proxyTrack = p.track;
      c.video = p.code == KELDPRM_COMP_VIDEO;
      c.audio = !c.video;
      pset(c.fileName, "source.mov");
      KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&media, c.fileName, &c.source,
                                            c.sourceUrl, 0);
      j->components.push_back(c);
    }
    // The components were filled in by hand above, so the job is marked as having its material
    // before the chunks, and then the movies, are created.
    j->moriFetched = 1;
    _KELDPRM_GENPROXY_CREATE_CHUNKS(j);
    _KELDPRM_GENPROXY_CREATE_MOVIES(j);
    // Taken now because the job leaves the engine when it ends, and j must not be used after that;
    // the wait looks it up by id.
    const uint32_t id = j->id;
    // A job that has gone may have succeeded or failed, so the file on disk decides. This holds
    // only if no proxy was left from an earlier iteration, which checkedAndRemoved sees to.
    return pump([id] { return !_KELDPRM_GENPROXY_FIND(id); }) &&
           std::filesystem::exists(proxies + "/source-p.mov");
  }
};

World &world() {
  // Built on the first call and shared by both benchmarks, so the set-up is outside their timed
  // loops.
  static World w;
  return w;
}

// Three tracks and the source's length (to a frame).
bool sameAsSource(const std::string &movie) {
  std::string out;
  // Prints one duration a line for each stream, so the lines count the tracks.
  if (_CP_PROC_RUN_OUTPUT({"ffprobe", "-v", "error", "-show_entries",
                           "stream=duration", "-of", "csv=p=0", movie},
                          60000, out) != 0)
    return false;
  int tracks = 0;
  bool length = true;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line =
        out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.empty())
      continue;
    tracks++;
    // A frame lasts 0.04 s, so 59.96 passes and 59.92, two frames short, doesn't. Text that is no
    // number reads as 0 and fails too.
    length = length && std::abs(std::atof(line.c_str()) - kSeconds) < 0.05;
  }
  return tracks == 3 && length;
}

// Outside the clock: the proxy checked against the source and removed;
// false (the run skipped) when it is not the source's length.
bool checkedAndRemoved(benchmark::State &st, const std::string &made) {
  st.PauseTiming();
  const bool same = sameAsSource(made);
  // Removed even when the check failed, so the next generation can't be credited with an old file.
  std::filesystem::remove(made);
  st.ResumeTiming();
  if (!same) st.SkipWithError("the proxy is not the source's length");
  return same;
}

void BM_OurChunkedProxy(benchmark::State &st) {
  World &w = world();
  if (!w.up) {
    st.SkipWithError("no engine, source or render machines");
    return;
  }
  const std::string made = w.proxies + "/source-p.mov";
  for (auto _ : st) {
    if (!w.generate()) {
      st.SkipWithError("the generation made no proxy");
      return;
    }
    // The error is already set on the state; only the return is left to do.
    if (!checkedAndRemoved(st, made)) return;
  }
  keld_bench::note(std::to_string(kSeconds) + "-s source, " +
                   std::to_string(kChunkSeconds) + "-s chunks, " +
                   std::to_string(kMachines) + " render machines");
}

void BM_FfmpegProxy(benchmark::State &st) {
  World &w = world();
  if (!w.up) {
    st.SkipWithError("no source");
    return;
  }
  const std::string made = w.dir + "/one.mov";
  for (auto _ : st) {
    // The same encoders and track order as the chunk jobs, so the two sides differ in how the work
    // is divided.
    if (run({"ffmpeg", "-i", w.source, "-map", "0:v:0", "-map", "0:a:0", "-map",
             "0:a:1", "-c:v", "mjpeg", "-c:a", "pcm_s16be", "-f", "mov",
             made}) != 0) {
      st.SkipWithError("ffmpeg failed");
      return;
    }
    if (!checkedAndRemoved(st, made)) return;
  }
}

} // namespace

// Real time, because the encoding happens in other processes whose processor time is not counted
// for this one. A run takes three iterations.
BENCHMARK(BM_OurChunkedProxy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_FfmpegProxy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// The names must match the run names to the letter, iteration count included. After a change to
// Iterations above, an unchanged name would find no time and the ratio would be left out without a
// message.
KELD_BENCH_RATIO("BM_OurChunkedProxy/iterations:3/real_time",
                 "BM_FfmpegProxy/iterations:3/real_time",
                 "proxy of a 60-s source: chunks and join / one ffmpeg");

int main(int argc, char **argv) {
  // Tested before the benchmark library starts, so a machine process builds no World and starts no
  // machines of its own.
  if (getenv(kMachineMarker))
    return serve();
  return keld_bench::run(argc, argv);
}
