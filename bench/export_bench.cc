// End-to-end timing of the plug-in exports and of the tool's `sync all` on
// large scene documents, each beside the I/O floor of the same files. Runs in
// the test sandbox (tests/sandbox/run-in-sandbox.sh) as the daemon: the
// built plug-in libraries are loaded and called as the daemon calls them,
// with the stand-in plug-in manager and interpreter and a syslog socket.
//
// The I/O floor of a change reads the scene JSON document and the policy
// text, then writes both through a temporary file, fsync, rename and a
// directory fsync; the floor of a getter reads the JSON document. Rounds are
// interleaved: each round times the floor and then the operation, and the
// printed ratio is the median of the per-round ratios.
//
// ZELVO_BENCH_ROUNDS (default 9) and ZELVO_BENCH_SIZES (default
// "10000,100000") change the rounds and the document sizes. The sandbox's
// /etc is a tmpfs; ZELVO_BENCH_DIR names a directory (inside the build tree,
// which the sandbox shares) bound over /etc/zelvo-scene instead, so that the
// documents and the floor are on that directory's file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filectl_fixture.h"
#include "harness/plugin_fixture.h"
#include "harness/sandbox_env.h"
#include "taskctl_fixture.h"

extern char** environ;

namespace zelvo::e2e::bench {
namespace {

namespace fc = zelvo::e2e::filectl;
namespace tc = zelvo::e2e::taskctl;

using Clock = std::chrono::steady_clock;

constexpr const char* kSelfText = "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";
constexpr const char* kSelfJson = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
constexpr int kMultiValues = 1000;
constexpr const char* kSceneRoot = "/etc/zelvo-scene";

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  return std::max(1, std::atoi(v));
}

int rounds() { return env_int("ZELVO_BENCH_ROUNDS", 9); }

std::vector<int> sizes() {
  std::vector<int> out;
  const char* v = std::getenv("ZELVO_BENCH_SIZES");
  std::string_view text = v != nullptr && *v != '\0' ? v : "10000,100000";
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const int n = std::atoi(std::string(text.substr(0, comma)).c_str());
    if (n > 0) out.push_back(n);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return out;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class Fn>
double time_ms(Fn&& fn) {
  const auto start = Clock::now();
  fn();
  return ms_since(start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the I/O floor ----------------------------------------------------------

// The whole file, read into a buffer of its size.
size_t read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "floor: cannot open " << path;
    return 0;
  }
  struct stat st {};
  ::fstat(fd, &st);
  std::string buf(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got;
}

std::string read_text(const std::string& path) { return read_file(path).value_or(""); }

// Replaces the file: a temporary beside it, written, flushed, renamed over
// it, then the directory flushed.
void write_replacing(const std::string& path, std::string_view data) {
  const std::string temp = path + ".floor";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "floor: cannot create " << temp;
    return;
  }
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) break;
    data.remove_prefix(static_cast<size_t>(n));
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), path.c_str());
  const std::string dir = path.substr(0, path.rfind('/'));
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dfd);
  ::close(dfd);
}

// A scene JSON document and its policy text.
struct SceneFiles {
  std::string json;
  std::string text;
};

// One floor per pair of files: both read, both written back.
void io_floor(const std::vector<SceneFiles>& files) {
  for (const SceneFiles& f : files) {
    const std::string json = read_text(f.json);
    const std::string text = read_text(f.text);
    write_replacing(f.json, json);
    write_replacing(f.text, text);
  }
}

// ---- rounds -----------------------------------------------------------------

// What one round times: the floor parts (each timed on its own, the floor is
// their sum) and then the operation. `prepare` runs untimed before both.
struct Measure {
  std::function<void()> prepare;
  std::vector<std::function<void()>> floor_parts;
  std::function<void()> operation;
};

struct Rounds {
  std::vector<std::vector<double>> parts;  // per floor part, per round
  std::vector<double> op;
};

Rounds run_rounds(const Measure& m) {
  Rounds r;
  r.parts.resize(m.floor_parts.size());
  for (int i = 0; i < rounds(); ++i) {
    m.prepare();
    for (size_t p = 0; p < m.floor_parts.size(); ++p) r.parts[p].push_back(time_ms(m.floor_parts[p]));
    r.op.push_back(time_ms(m.operation));
  }
  return r;
}

// The floor of each round: the sum of the parts from `first` on.
std::vector<double> floors(const Rounds& r, size_t first = 0) {
  std::vector<double> out(r.op.size(), 0.0);
  for (size_t p = first; p < r.parts.size(); ++p)
    for (size_t i = 0; i < out.size(); ++i) out[i] += r.parts[p][i];
  return out;
}

double median_ratio(const std::vector<double>& op, const std::vector<double>& floor, double scale = 1.0) {
  std::vector<double> ratios;
  for (size_t i = 0; i < op.size(); ++i) ratios.push_back(op[i] / (floor[i] * scale));
  return median(ratios);
}

// The directory bound over /etc/zelvo-scene, or nullptr.
const char* bench_dir() {
  const char* dir = std::getenv("ZELVO_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

void print_header() {
  std::printf("\nDocuments on %s\n", bench_dir() != nullptr ? bench_dir() : "the sandbox's tmpfs");
  std::printf("%d interleaved rounds per row; ratio = median of the per-round ratios (operation / floor)\n\n",
              rounds());
  std::printf("| operation | entries | floor ms | operation ms | ratio | goal |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::fflush(stdout);
}

void print_row(std::string_view what, int entries, const std::vector<double>& floor, const std::vector<double>& op,
               std::string_view goal, double scale = 1.0, std::string_view note = "") {
  std::printf("| %.*s | %d | %.2f | %.2f | %.2fx%.*s | %.*s |\n", static_cast<int>(what.size()), what.data(),
              entries, median(floor) * scale, median(op), median_ratio(op, floor, scale),
              static_cast<int>(note.size()), note.data(), static_cast<int>(goal.size()), goal.data());
  std::fflush(stdout);
}

// ---- documents --------------------------------------------------------------

std::vector<std::string> numbered(std::string_view prefix, int from, int to) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(to - from));
  char buf[16];
  for (int i = from; i < to; ++i) {
    std::snprintf(buf, sizeof buf, "%06d", i);
    out.push_back(std::string(prefix) + buf);
  }
  return out;
}

std::vector<const char*> c_strings(const std::vector<std::string>& values) {
  std::vector<const char*> out;
  for (const std::string& v : values) out.push_back(v.c_str());
  return out;
}

std::string filectl_document(int entries) {
  return with_list(fixture("zyv_filectl.json"), "file_protect_list", numbered("/opt/bench/protected/file-", 0, entries));
}

// 40% of the entries in list 1, 40% in list 2, 20% in list 3.
std::array<std::vector<std::string>, 3> task_lists(int entries) {
  const int a = entries * 2 / 5;
  const int b = a + entries * 2 / 5;
  return {numbered("/opt/bench/one/prog-", 0, a), numbered("/opt/bench/two/prog-", a, b),
          numbered("/opt/bench/three/prog-", b, entries)};
}

std::string taskctl_document(int entries) {
  const auto lists = task_lists(entries);
  return tc::zyv_with_lists(lists[0], lists[1], lists[2]);
}

// The values of the three lists, in order.
std::vector<std::string> task_values(int entries) {
  std::vector<std::string> out;
  for (const auto& list : task_lists(entries)) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// A malloc'd copy of each value (what a getter's C caller receives).
std::vector<char*> strdup_each(const std::vector<std::string>& values) {
  std::vector<char*> out;
  out.reserve(values.size());
  for (const std::string& v : values) out.push_back(strdup(v.c_str()));
  return out;
}

// Paths that exist, as the file-protection exports make paths canonical.
std::vector<std::string> existing_files(std::string_view dir, int n) {
  make_dirs(std::string(dir));
  std::vector<std::string> out = numbered(std::string(dir) + "/file-", 0, n);
  for (const std::string& p : out) write_file(p, "");
  return out;
}

// The daemon's surroundings: the self-protection scene already rendered,
// the merged scene policy in place and the kernel module active, so that a
// change is applied incrementally.
class ExportBench : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (const char* dir = bench_dir()) {
      remove_path(dir);
      make_dirs(dir);
      ASSERT_EQ(::mount(dir, kSceneRoot, nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
      make_dirs(std::string(kSceneRoot) + "/scene");
      make_dirs(std::string(kSceneRoot) + "/policy");
    }
    static bool header = false;
    if (!std::exchange(header, true)) print_header();
    sink_ = std::make_unique<SyslogSink>();
    write_file(kSelfJson, fixture("zelvo_self_protect.json"));
    write_file(kSelfText, "self\n");
    write_file(kMergedZyv, "merged\n");
    set_mavu_status("1");
  }
  void TearDown() override {
    sink_.reset();
    if (bench_dir() != nullptr) ::umount2(kSceneRoot, MNT_DETACH);
  }

  // Untimed, before each round: the documents as given and no call or
  // syslog record kept.
  std::function<void()> restore(std::vector<std::pair<const char*, std::string>> documents) {
    return [this, documents = std::move(documents)] {
      for (const auto& [path, content] : documents) write_file(path, content);
      Standins::reset();
      sink_->clear();
    };
  }

  std::unique_ptr<SyslogSink> sink_;
};

const SceneOption kIncremental{nullptr, 0, 0};

TEST_F(ExportBench, FileProtection) {
  const fc::Api& api = fc::api();
  const std::string one = existing_files("/srv/bench/single", 1).front();
  const std::vector<std::string> many = existing_files("/srv/bench/multi", kMultiValues);
  std::vector<const char*> many_c = c_strings(many);
  const std::vector<SceneFiles> files{{fc::kZyvJson, fc::kZyvText}};
  const auto floor = [&] { io_floor(files); };

  for (const int n : sizes()) {
    const auto reset = restore({{fc::kZyvJson, filectl_document(n)}});
    const auto add = [&] { EXPECT_EQ(api.add_by_path(one.c_str(), &kIncremental), 0); };
    reset();
    add();  // the policy text exists from here on
    Rounds r = run_rounds({reset, {floor}, add});
    print_row("file protection: add one path", n, floors(r), r.op, "<= 3x");

    r = run_rounds({reset, {floor}, [&] {
                      EXPECT_EQ(api.multi_add_by_path(many_c.data(), kMultiValues, &kIncremental), 0);
                    }});
    print_row("file protection: multi add of 1,000 paths", n, floors(r), r.op, "<= 3x");

    reset();
    int count = 0;
    char** got = nullptr;
    r = run_rounds({[&] { take_string_array(std::exchange(got, nullptr), count); },
                    {[&] { read_whole(fc::kZyvJson); }},
                    [&] { got = api.get_policy(&count, &kIncremental); }});
    EXPECT_EQ(count, n);
    take_string_array(std::exchange(got, nullptr), count);
    print_row("file protection: list getter (floor: read the JSON)", n, floors(r), r.op, "<= 4x");

    // What the C interface alone asks beyond the read: one malloc'd copy of
    // each value, and the array (freed untimed, like the getter's result).
    const std::vector<std::string> values = numbered("/opt/bench/protected/file-", 0, n);
    std::vector<char*> copies;
    const auto release = [&] {
      take_string_array(std::exchange(got, nullptr), count);
      for (char* c : copies) std::free(c);
      copies.clear();
    };
    r = run_rounds({release, {[&] { read_whole(fc::kZyvJson); }, [&] { copies = strdup_each(values); }},
                    [&] { got = api.get_policy(&count, &kIncremental); }});
    release();
    print_row("file protection: list getter (floor: read the JSON, then one malloc'd copy per value)", n, floors(r),
              r.op, "-");
  }
}

TEST_F(ExportBench, TaskProtection) {
  const tc::Api& api = tc::api();
  const std::string one = "/opt/bench/new/prog";
  const std::vector<std::string> many = numbered("/opt/bench/new/prog-", 0, kMultiValues);
  std::vector<const char*> many_c = c_strings(many);
  const std::vector<SceneFiles> files{{tc::kZyvJson, tc::kZyvText}};
  const auto floor = [&] { io_floor(files); };
  const auto read_json = [&] { read_whole(tc::kZyvJson); };

  for (const int n : sizes()) {
    const auto reset = restore({{tc::kZyvJson, taskctl_document(n)}});
    // Two removals that find nothing (each reads the document), then the
    // addition (a full cycle).
    const auto add = [&] { EXPECT_EQ(api.add_by_path(1, one.c_str(), &kIncremental), 0); };
    reset();
    add();
    Rounds r = run_rounds({reset, {read_json, read_json, floor}, add});
    print_row("task protection: add one path (floor: 3 reads, 1 write)", n, floors(r), r.op, "<= 3x");
    print_row("task protection: add one path (floor: one)", n, floors(r, 2), r.op, "-");

    // Two removals and the addition, each a full cycle.
    r = run_rounds({reset, {floor, floor, floor}, [&] {
                      EXPECT_EQ(api.multi_add_by_path(3, many_c.data(), kMultiValues, &kIncremental), 0);
                    }});
    print_row("task protection: multi add of 1,000 paths (floor: 3 cycles)", n, floors(r), r.op, "<= 3x");
    print_row("task protection: multi add of 1,000 paths (floor: one)", n, floors(r), r.op, "-", 1.0 / 3);

    reset();
    int count = 0;
    TaskPolicyEntry* got = nullptr;
    const auto release = [&] {
      if (got != nullptr) api.free_all_policy(std::exchange(got, nullptr), static_cast<size_t>(count));
    };
    r = run_rounds({release, {read_json}, [&] { got = api.get_all_policy(&count, &kIncremental); }});
    EXPECT_EQ(count, n);
    release();
    print_row("task protection: all-lists getter (floor: read the JSON)", n, floors(r), r.op, "<= 4x");

    // As for the file-protection getter: one malloc'd copy per value.
    const std::vector<std::string> values = task_values(n);
    std::vector<char*> copies;
    const auto release_both = [&] {
      release();
      for (char* c : copies) std::free(c);
      copies.clear();
    };
    r = run_rounds({release_both, {read_json, [&] { copies = strdup_each(values); }},
                    [&] { got = api.get_all_policy(&count, &kIncremental); }});
    release_both();
    print_row("task protection: all-lists getter (floor: read the JSON, then one malloc'd copy per value)", n,
              floors(r), r.op, "-");
  }
}

// The tool as an administrator runs it; its exit status.
int run_tool(const std::vector<const char*>& args) {
  std::vector<char*> argv{const_cast<char*>(ZELVO_TOOL_BIN)};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, ZELVO_TOOL_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ExportBench, SyncAll) {
  const std::vector<SceneFiles> files{{fc::kZyvJson, fc::kZyvText}, {tc::kZyvJson, tc::kZyvText},
                                      {kSelfJson, kSelfText}};
  for (const int n : sizes()) {
    const auto reset = restore({{fc::kZyvJson, filectl_document(n)}, {tc::kZyvJson, taskctl_document(n)}});
    const auto sync = [] { EXPECT_EQ(run_tool({"sync", "all"}), 0); };
    reset();
    sync();  // every policy text exists from here on
    const Rounds r = run_rounds({reset, {[&] { io_floor(files); }}, sync});
    print_row("`sync all`: file and task protection documents (floor: each document)", n, floors(r), r.op,
              "<= 4x");
  }
}

}  // namespace
}  // namespace zelvo::e2e::bench
