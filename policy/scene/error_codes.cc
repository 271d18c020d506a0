/*
 * Logs an error chain at the deliverable's level and maps it to a C interface code through the
 * deliverable's table.
 */
#include "policy/scene/error_codes.h"

namespace zelvo {

void log_error_chain(const Deliverable& d, const Error& e) {
  d.log().log(d.chain_log_level, e.chain_text());
}

int error_to_code(const Deliverable& d, Status s) {
  if (s.ok()) return 0;
  log_error_chain(d, s.error());
  return s.error().code(*d.errors);
}

int result_to_code(const Deliverable& d, const Result<std::string>& r) {
  if (r.ok()) return 0;
  log_error_chain(d, r.error());
  return r.error().code(*d.errors);
}

}  // namespace zelvo
