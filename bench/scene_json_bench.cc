// Reading and writing a large scene document, beside two general JSON
// libraries parsing and pretty-writing the same bytes.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <nlohmann/json.hpp>
#include <string>

#include "policy/model/scene_json.h"

namespace zelvo {
namespace {

// About 20 MB: 400 modules with rules and small lists, and three lists of
// 100,000 paths.
const std::string& document() {
  static const std::string text = [] {
    Policy p;
    p.scene = "zyv_corvel";
    p.enabled = true;
    p.priority = 10;
    p.interactive = Interactive::Notice;
    p.version = 2;
    for (int m = 0; m < 400; ++m) {
      Module mod;
      mod.type = "type" + std::to_string(m);
      mod.enabled = m % 2 == 0;
      mod.interactive = Interactive::Notice;
      mod.addon = "addon";
      for (int r = 0; r < 8; ++r) {
        mod.rules.push_back({"rule" + std::to_string(r), "deny", "*", "*", "protected_list", "file",
                             {"read", "write", "unlink", "rename"}, "if ($module) && in_list(@@names@@)", ""});
      }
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
  }();
  return text;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}

void BM_SceneRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto p = parse_policy_json(text);
    if (!p.ok()) state.SkipWithError(p.error().chain_text().c_str());
    benchmark::DoNotOptimize(p);
  }
  set_bytes(state);
}

void BM_SceneWrite(benchmark::State& state) {
  const Policy policy = *parse_policy_json(document());
  for (auto _ : state) {
    std::string out = serialize_policy(policy);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}

void BM_SceneReadWritten(benchmark::State& state) {
  const std::string written = serialize_policy(*parse_policy_json(document()));
  for (auto _ : state) {
    auto p = parse_policy_json(written);
    benchmark::DoNotOptimize(p);
  }
  set_bytes(state);
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  set_bytes(state);
}

void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(d);
  }
  set_bytes(state);
}

void BM_RapidJsonPrettyWrite(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  set_bytes(state);
}

BENCHMARK(BM_SceneRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneReadWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonPrettyWrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo

BENCHMARK_MAIN();
