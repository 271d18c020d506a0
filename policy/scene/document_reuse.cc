/*
 * Keeps the thread's innermost open DocumentReuse in a thread-local pointer; constructing one
 * pushes it and destroying it restores the outer one, so the static calls always use the
 * innermost.
 */
#include "policy/scene/document_reuse.h"

#include <utility>

namespace zelvo {
namespace {

thread_local DocumentReuse* open_reuse = nullptr;

}  // namespace

DocumentReuse::DocumentReuse() : outer_(open_reuse) { open_reuse = this; }

DocumentReuse::~DocumentReuse() { open_reuse = outer_; }

std::optional<Policy> DocumentReuse::take(const std::string& path, const VariableKindSet& kinds,
                                          std::string_view bytes) {
  DocumentReuse* r = open_reuse;
  // Kinds match by address, not content.
  if (r == nullptr || !r->policy_ || r->kinds_ != &kinds || r->path_ != path || r->bytes_->view() != bytes)
    return std::nullopt;
  std::optional<Policy> out = std::move(r->policy_);
  // A moved-from optional stays engaged; the reset makes a second take fail.
  r->policy_.reset();
  return out;
}

std::string_view DocumentReuse::remember(const std::string& path, const VariableKindSet& kinds, LoadedBytes& bytes) {
  DocumentReuse* r = open_reuse;
  if (r == nullptr) return bytes.view();
  r->policy_.reset();
  r->path_ = path;
  r->kinds_ = &kinds;
  r->bytes_.emplace(std::move(bytes));
  return r->bytes_->view();
}

void DocumentReuse::hand_back(const std::string& path, const VariableKindSet& kinds, Policy&& policy) {
  DocumentReuse* r = open_reuse;
  if (r == nullptr || !r->bytes_ || r->kinds_ != &kinds || r->path_ != path) return;
  r->policy_.emplace(std::move(policy));
}

}  // namespace zelvo
