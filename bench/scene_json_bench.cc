// Reading and writing scene documents, beside two general JSON libraries
// parsing and pretty-writing the same bytes: a large mixed document and
// file-protection and task-protection documents of 100,000 paths. Our reader
// alone also reads lists of 400,000 and 1,600,000 values, for how its time
// per byte grows with the input.
//
// With no arguments it runs nine interleaved repetitions of every benchmark
// (Google Benchmark's random interleaving, so that a change of the machine's
// load falls on all sides alike) and, after the usual table, prints for each
// document the median over the rounds of the ratio peer time / our time
// (CPU time; round k pairs the k-th repetition of each benchmark). A ratio
// above 1 means ours is faster; then the growth of the reading time per byte
// from the smaller list to the larger one. Arguments are Google Benchmark's and override
// these defaults (the aggregates-only switches are dropped: the ratios need
// every repetition, and repeated runs show only their aggregates here).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

PolicyRule deny_rule(std::string name, std::string object, std::string object_type, std::vector<std::string> permission,
                     std::string func) {
  return {std::move(name), "deny", "*", "*", std::move(object), std::move(object_type), std::move(permission),
          std::move(func), ""};
}

Policy zyv_policy() {
  Policy p;
  p.scene = "zyv_corvel";
  p.enabled = true;
  p.priority = 10;
  p.audit = true;
  p.interactive = Interactive::Notice;
  p.version = 2;
  return p;
}

// An enabled module of a protection plug-in, without rules and lists.
Module protection_module(const std::string& type) {
  Module m;
  m.type = m.addon = type;
  m.enabled = true;
  m.interactive = Interactive::Notice;
  return m;
}

// About 18.5 MB: 400 modules with rules and small lists, and three lists of
// 100,000 paths.
std::string mixed_document() {
  Policy p = zyv_policy();
  for (int m = 0; m < 400; ++m) {
    Module mod;
    mod.type = "type" + std::to_string(m);
    mod.enabled = m % 2 == 0;
    mod.interactive = Interactive::Notice;
    mod.addon = "addon";
    for (int r = 0; r < 8; ++r)
      mod.rules.push_back(deny_rule("rule" + std::to_string(r), "protected_list", "file",
                                    {"read", "write", "unlink", "rename"}, "if ($module) && in_list(@@names@@)"));
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("name-" + std::to_string(m) + "-" + std::to_string(i));
    mod.variables.push_back({"names", VariableTypes::string_list(VarKind::Func, names)});
    mod.variables.push_back({"uids", VariableTypes::uid_list({0, 1000, -1})});
    mod.variables.push_back({"flag", VariableTypes::of_bool(true)});
    p.modules.emplace("module" + std::to_string(m), std::move(mod));
  }
  Module big;
  big.type = "filectl";
  for (int l = 0; l < 3; ++l) {
    std::vector<std::string> paths;
    for (int i = 0; i < 100000; ++i)
      paths.push_back("/srv/data/project-" + std::to_string(l) + "/dir" + std::to_string(i % 97) + "/file-" +
                      std::to_string(i) + ".dat");
    big.variables.push_back({"list" + std::to_string(l), VariableTypes::string_list(VarKind::Path, paths)});
  }
  p.modules.emplace("filectl", std::move(big));
  return serialize_policy(p);
}

// The file-protection document with 100,000 protected paths.
std::string filectl_document() {
  Policy p = zyv_policy();
  Module m = protection_module("filectl");
  m.rules.push_back(deny_rule("deny_protected_files", "file_protect_list", "file",
                              {"write", "truncate", "setattr", "setxattr", "unlink", "rename"}, "if ($filectl)"));
  m.rules.push_back(deny_rule("deny_protected_packages", "package_protect_list", "package",
                              {"write", "unlink", "rename"}, "if ($filectl)"));
  std::vector<std::string> paths;
  for (int i = 0; i < 100000; ++i)
    paths.push_back("/home/user" + std::to_string(i % 50) + "/documents/project-" + std::to_string(i % 200) +
                    "/report-" + std::to_string(i) + ".odt");
  m.variables.push_back({"file_protect_list", VariableTypes::string_list(VarKind::Path, std::move(paths))});
  m.variables.push_back({"package_protect_list", VariableTypes::string_list(VarKind::Package, {})});
  p.modules.emplace("filectl", std::move(m));
  return serialize_policy(p);
}

// The task-protection document with 100,000 program paths in its three
// lists (40,000, 40,000 and 20,000).
std::string taskctl_document() {
  Policy p = zyv_policy();
  Module m = protection_module("taskctl");
  const char* lists[] = {"task_protect_list", "task_key_protect_list", "task_audit_protect_list"};
  const int sizes[] = {40000, 40000, 20000};
  for (int l = 0; l < 3; ++l) {
    m.rules.push_back(deny_rule(std::string("rule_") + lists[l], lists[l], "process", {"kill", "ptrace"}, "if ($taskctl)"));
    std::vector<std::string> paths;
    for (int i = 0; i < sizes[l]; ++i)
      paths.push_back("/opt/vendor-" + std::to_string(i % 40) + "/bin/service-" + std::to_string(l) + "-" +
                      std::to_string(i));
    m.variables.push_back({lists[l], VariableTypes::string_list(VarKind::Path, std::move(paths))});
  }
  p.modules.emplace("taskctl", std::move(m));
  return serialize_policy(p);
}

// One list of n values, each with escapes: the shape whose reading work
// the tests bound by counts (tests/work). Read at two sizes, four times
// apart, it gives the reading time per byte of the larger over the smaller,
// 1 for a reader that is linear on a machine whose memory is.
std::string list_document(int n) {
  Policy p = zyv_policy();
  Module m = protection_module("list");
  std::vector<std::string> values;
  for (int i = 0; i < n; ++i) values.push_back("\xC3\xA9\n/p" + std::to_string(i));
  m.variables.push_back({"values", VariableTypes::string_list(VarKind::Func, std::move(values))});
  p.modules.emplace("list", std::move(m));
  return serialize_policy(p);
}

struct Document {
  const char* name;
  std::string text;
};

const Document& small_list() {
  static const Document doc{"list_400k", list_document(400000)};
  return doc;
}
const Document& large_list() {
  static const Document doc{"list_1600k", list_document(1600000)};
  return doc;
}

const std::vector<Document>& documents() {
  static const std::vector<Document> docs = {
      {"mixed", mixed_document()}, {"filectl_100k", filectl_document()}, {"taskctl_100k", taskctl_document()}};
  return docs;
}

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void read_ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto p = parse_policy_json(text);
    if (!p.ok()) state.SkipWithError(p.error().chain_text().c_str());
    benchmark::DoNotOptimize(p);
  }
  set_bytes(state, text);
}

void write_ours(benchmark::State& state, const std::string& text) {
  const Policy policy = *parse_policy_json(text);
  for (auto _ : state) {
    std::string out = serialize_policy(policy);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, text);
}

void read_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  set_bytes(state, text);
}

void read_rapidjson(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(d);
  }
  set_bytes(state, text);
}

void write_rapidjson(benchmark::State& state, const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  set_bytes(state, text);
}

using BenchFn = void (*)(benchmark::State&, const std::string&);

struct Side {
  const char* name;
  BenchFn run;
};

constexpr Side kSides[] = {{"read", read_ours},
                           {"rapidjson_read", read_rapidjson},
                           {"nlohmann_read", read_nlohmann},
                           {"write", write_ours},
                           {"rapidjson_write", write_rapidjson}};

// The ratios printed: peer side over our side.
struct Ratio {
  const char* title;
  const char* ours;
  const char* peer;
};

constexpr Ratio kRatios[] = {{"read vs RapidJSON", "read", "rapidjson_read"},
                             {"read vs nlohmann", "read", "nlohmann_read"},
                             {"write vs RapidJSON", "write", "rapidjson_write"}};

void register_benchmark(const char* side, BenchFn run, const std::string& text, const char* document) {
  benchmark::RegisterBenchmark((std::string(side) + "/" + document).c_str(), [run, &text](benchmark::State& s) {
    run(s, text);
  })->Unit(benchmark::kMillisecond);
}

void register_benchmarks() {
  for (const Document& doc : documents()) {
    for (const Side& side : kSides) register_benchmark(side.name, side.run, doc.text, doc.name);
  }
  for (const Document* doc : {&small_list(), &large_list()})
    register_benchmark("read", read_ours, doc->text, doc->name);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string times(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ratio);
  return text;
}

// Shows what the console reporter shows (the aggregates when there are
// repetitions) and keeps the time of every repetition for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool repetition = run.run_type == Run::RT_Iteration;
      if (repetition && !run.error_occurred) rounds_[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
      if (!repetition || run.repetitions <= 1 || run.error_occurred) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The table of ratios: the median of the per-round ratios.
  void print_ratios() const {
    std::printf("\nMedian ratio, peer time / our time (above 1: ours faster)\n%-14s", "document");
    for (const Ratio& r : kRatios) std::printf(" | %-18s", r.title);
    std::printf(" | rounds\n");
    for (const Document& doc : documents()) {
      std::printf("%-14s", doc.name);
      size_t rounds = 0;
      for (const Ratio& r : kRatios) {
        const std::string ours = std::string(r.ours) + "/" + doc.name, peer = std::string(r.peer) + "/" + doc.name;
        const auto o = rounds_.find(ours), q = rounds_.find(peer);
        std::vector<double> ratios;
        if (o != rounds_.end() && q != rounds_.end()) {
          for (size_t k = 0; k < std::min(o->second.size(), q->second.size()); ++k)
            if (o->second[k] > 0) ratios.push_back(q->second[k] / o->second[k]);
        }
        if (!ratios.empty()) {
          rounds = std::max(rounds, ratios.size());
          std::printf(" | %-18s", times(median(ratios)).c_str());
        } else {
          std::printf(" | %-18s", "-");
        }
      }
      std::printf(" | %zu\n", rounds);
    }
    print_linearity();
  }

  // Reading time per byte of the larger list over the smaller, the median
  // of the per-round ratios.
  void print_linearity() const {
    const auto small = rounds_.find(std::string("read/") + small_list().name);
    const auto large = rounds_.find(std::string("read/") + large_list().name);
    if (small == rounds_.end() || large == rounds_.end()) return;
    const double bytes_ratio = static_cast<double>(small_list().text.size()) / large_list().text.size();
    std::vector<double> ratios;
    for (size_t k = 0; k < std::min(small->second.size(), large->second.size()); ++k)
      if (small->second[k] > 0) ratios.push_back(large->second[k] / small->second[k] * bytes_ratio);
    if (ratios.empty()) return;
    std::printf("\nReading time per byte, list of 1,600,000 values over 400,000 (1: linear): %s over %zu rounds\n",
                times(median(ratios)).c_str(), ratios.size());
  }

 private:
  std::map<std::string, std::vector<double>> rounds_;
};

}  // namespace
}  // namespace zelvo

int main(int argc, char** argv) {
  char program[] = "scene_json_bench";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=9";
  std::vector<char*> args = {argc > 0 ? argv[0] : program, interleave, repetitions};
  for (int i = 1; i < argc; ++i) {
    // The per-round ratios need every repetition; the table shows only the
    // aggregates of repeated runs anyway.
    const std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_report_aggregates_only") || arg.starts_with("--benchmark_display_aggregates_only"))
      continue;
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  zelvo::register_benchmarks();
  zelvo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
