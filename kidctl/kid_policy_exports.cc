// Access policies.
#include "kidctl/kid_exports.h"
#include "kidctl/kid_ops.h"
#include "kidctl/kid_records.h"
#include "policy/base/utf8.h"

namespace zelvo::kidctl {
namespace {

// Returns -1 for a null subject or object, or for a subject type that is neither 1 nor 2. A
// failing object string returns the code of its error instead, and that check comes before the
// subject check. A negative permission cast to uint32_t is allowed through, because
// permissions_from_bits ignores every bit except the five flags.
int add_policy(const KidApp* subject, const char* object, int permission, const SceneOption* options) {
  const Deliverable& d = deliverable();
  if (subject == nullptr || object == nullptr) return -1;
  auto text = cstr_strict(object);
  if (!text) return error_to_code(d, std::move(text).error());
  // app_from_record reads the subject name leniently through utf8_lossy, whereas remove_policy
  // refuses a name that has a UTF-8 fault.
  auto app = app_from_record(*subject);
  if (!app) {
    d.log().info("failed to add kid policy: subject and subject_type mismatch");
    return -1;
  }
  ExportFrame f(deliverable(), options);
  // A code from open_change ends the call before any change to the document.
  if (auto rc = open_change(f)) return *rc;
  return change_code(
      kid_policy_op(f.json_path(), *app, *text, static_cast<uint32_t>(permission), KidOp::Add, f.policy_sync()),
      PolicySection::KidctlPolicy, PolicyOperation::Add);
}

int remove_policy(const KidApp* subject, const char* object, const SceneOption* options) {
  const Deliverable& d = deliverable();
  if (subject == nullptr || object == nullptr) return -1;
  auto text = cstr_strict(object);
  if (!text) return error_to_code(d, std::move(text).error());
  const std::string_view name = record_text(subject->name, sizeof subject->name);
  // Unlike add, a faulty name is refused here rather than converted. For a package, the readable
  // name is set to the name itself, which does not matter for matching because App equality and
  // same_policy compare names only.
  if (auto fault = find_utf8_fault(name)) {
    d.log().info(fmt::format("invalid kid policy subject name: {}", utf8_fault_message(*fault)));
    return -1;
  }
  std::optional<App> app;
  if (subject->type == 1) app = App::path(std::string(name));
  if (subject->type == 2) {
    app = App::package(std::string(name), std::string(name),
                       subject->package_type == 3 ? AppType::App : AppType::System);
  }
  if (!app) {
    d.log().info(fmt::format("failed to remove kid policy: subject and subject_type mismatch: subject={}, "
                             "subject_type={}",
                             name, subject->type));
    return -1;
  }
  ExportFrame f(deliverable(), options);
  if (auto rc = open_change(f)) return *rc;
  // Permission 0 gives an empty permission list, since a removal matches only on subject, user and
  // object.
  return change_code(kid_policy_op(f.json_path(), *app, *text, 0, KidOp::Remove, f.policy_sync()),
                     PolicySection::KidctlPolicy, PolicyOperation::Remove);
}

// Errors set *count to -100 and return nullptr. An empty result sets *count to 0 and also returns
// nullptr. With by_subject false the subject is never read, so a null subject is accepted. Users
// are not filtered, so rows cover every login user.
KidPolicyRecord* get_policies(const KidApp* subject, int* count, bool by_subject) {
  if (count == nullptr || (by_subject && subject == nullptr)) return nullptr;
  constexpr std::string_view prefix = "failed to get kid policy: ";
  std::optional<App> app;
  if (by_subject) {
    app = app_from_record(*subject);
    if (!app) {
      deliverable().log().info("failed to get kid policy: invalid app");
      *count = -100;
      return nullptr;
    }
  }
  ExportFrame f(deliverable());
  if (open_getter(f, count)) return nullptr;
  auto rows = get_kid_policies(f.json_path(), app, std::nullopt);
  if (!rows) {
    deliverable().log().info(std::string(prefix) + rows.error().outermost());
    *count = -100;
    return nullptr;
  }
  // apps × users × resources records of 8200 bytes each: counted without
  // overflow, and refused rather than allocated when they cannot be.
  auto total = rows->count();
  // With 2 apps, 3 login users and 4 resources, total is 24. item_count receives the log prefix
  // and may refuse that total; an overflow and a refusal both end in -100.
  auto n = total ? item_count(*total, prefix) : std::nullopt;
  if (!total) deliverable().log().info(std::string(prefix) + "the number of rows overflows");
  if (!n) {
    *count = -100;
    return nullptr;
  }
  if (*n == 0) {
    *count = 0;
    return nullptr;
  }
  // Each record is built lazily from rows->row(i), so the full KidPolicy list is never held in
  // memory. A nullptr from record_array turns into -100.
  KidPolicyRecord* out =
      record_array<KidPolicyRecord>(*total, prefix, [&](size_t i) { return policy_record(rows->row(i)); });
  *count = out ? *n : -100;
  return out;
}

}  // namespace
}  // namespace zelvo::kidctl

using zelvo::guarded;
namespace kidctl = zelvo::kidctl;

extern "C" {

int zelvo_scene_add_kid_policy(const KidApp* subject, const char* object, int permission,
                               const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::add_policy(subject, object, permission, options); });
}

int zelvo_scene_remove_kid_policy(const KidApp* subject, const char* object, const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1, [&] { return kidctl::remove_policy(subject, object, options); });
}

// Passing false keeps get_policies from dereferencing the null subject.
KidPolicyRecord* zelvo_scene_get_kid_policy(int* count) {
  return guarded(kidctl::deliverable(), static_cast<KidPolicyRecord*>(nullptr),
                 [&] { return kidctl::get_policies(nullptr, count, false); });
}

KidPolicyRecord* zelvo_scene_get_kid_policy_by_subject(const KidApp* subject, int* count) {
  return guarded(kidctl::deliverable(), static_cast<KidPolicyRecord*>(nullptr),
                 [&] { return kidctl::get_policies(subject, count, true); });
}

}  // extern "C"
