/*
 * Runs a parsed tool command by visiting its variant alternative: config get prints its text,
 * config set stores values, merge logs a line then dispatches, and sync all or sync path works
 * over the scene table. run_command wraps that dispatch so a thrown exception returns as an error
 * status. error_report turns an error's cause chain into multi-line text.
 */
#include "tool/run_command.h"

#include <exception>

#include <fmt/format.h>

#include "policy/base/debug_text.h"
#include "tool/merge_command.h"
#include "tool/scene_table.h"

namespace zelvo::tool {
namespace {

// Merges several lambdas into one callable whose call operators overload by argument type, so
// std::visit picks the lambda that matches the active alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string merge_log_line(const MergeArgs& args) {
  std::string list = "[";
  for (size_t i = 0; i < args.to_add.size(); ++i) {
    // The separator goes before every element but the first, so an empty list renders as "[]".
    if (i) list += ", ";
    list += debug_quoted(args.to_add[i]);
  }
  list += "]";
  return fmt::format("running merge command: {} + {} => {}", args.base_on, list, args.output);
}

std::string error_report(const Error& error) {
  const auto& chain = error.chain();
  // front() needs the chain to hold at least the outermost message.
  std::string out = chain.front().text;
  if (chain.size() == 1) return out;
  out += "\n\nCaused by:";
  for (size_t i = 1; i < chain.size(); ++i) {
    if (chain.size() == 2) {
      out += "\n    " + chain[i].text;
    } else {
      // With three entries, causes are numbered from zero: "\n    0: b" and "\n    1: c".
      out += fmt::format("\n{:>5}: {}", i - 1, chain[i].text);
    }
  }
  return out;
}

namespace {

Status run_unguarded(const ToolCommand& command, std::ostream& out) {
  return std::visit(
      Overloaded{
          [&](const ConfigGetArgs& a) -> Status {
            auto text = config_get(a.flags);
            // The value may be absent as well as failed; an absent value prints nothing and still
            // succeeds.
            if (!text) return std::move(text).error();
            if (*text) out << **text << std::flush;
            return {};
          },
          [&](const ConfigSetArgs& a) { return config_set(a.values); },
          [&](const MergeArgs& a) {
            // Logging comes before the merge, so the line is recorded even when the merge fails.
            kToolLog.info(merge_log_line(a));
            return merge_dispatch(a.base_on, a.to_add, a.output);
          },
          [&](const SyncAll&) { return sync_all(); },
          [&](const PathArgs& a) { return sync_path(a.file_path, out); },
      },
      command);
}

}  // namespace

Status run_command(const ToolCommand& command, std::ostream& out) {
  // Whatever a command throws (an allocation that fails, say) ends in the
  // failure report, never in an abort.
  try {
    return run_unguarded(command, out);
  } catch (const std::exception& e) {
    return Error::message(e.what());
  } catch (...) {
    return Error::message("unknown exception");
  }
}

}  // namespace zelvo::tool
