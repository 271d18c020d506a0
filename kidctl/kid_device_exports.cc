// The camera and microphone blacklist.
#include "kidctl/kid_exports.h"
#include "kidctl/kid_ops.h"
#include "kidctl/kid_records.h"

namespace zelvo::kidctl {
namespace {

// Checks the C inputs, turns the record into an App, maps the object code to a resource, opens the
// change and runs kid_device_op. It returns that Status as the export's code (0 on success) or -1
// when a check fails.
int device_change(const KidApp* subject, int object, uint32_t uid, const SceneOption* options, KidOp op) {
  const Deliverable& d = deliverable();
  const char* verb = op == KidOp::Add ? "add" : "remove";
  // A null subject returns -1 without a log line, unlike the two checks below.
  if (subject == nullptr) return -1;
  auto app = app_from_record(*subject);
  if (!app) {
    d.log().info(fmt::format("failed to {} device blacklist: invalid app", verb));
    return -1;
  }
  // Code 1 means the camera and 2 the microphone; any other value is refused before the document
  // is touched.
  if (object != 1 && object != 2) {
    d.log().info(fmt::format("failed to {} device blacklist: invalid resource type", verb));
    return -1;
  }
  const auto resource = object == 1 ? DeviceResource::Camera : DeviceResource::Microphone;
  ExportFrame f(deliverable(), options);
  // open_change refuses a null option record, then resolves the document; its non-empty early code
  // is returned as is.
  if (auto rc = open_change(f)) return *rc;
  return change_code(kid_device_op(f.json_path(), *app, uid, resource, op, f.policy_sync()),
                     PolicySection::KidctlDeviceBlackList,
                     op == KidOp::Add ? PolicyOperation::Add : PolicyOperation::Remove);
}

// A null count returns nullptr with nothing written. Otherwise *count gets the caller-check code,
// -100 on read or allocation failure, 0 with nullptr for an empty list, or the record count. With
// false, the log line carries only the outermost message.
KidDeviceBlacklistRecord* get_devices(int* count, bool by_uid, uint32_t uid) {
  if (count == nullptr) return nullptr;
  ExportFrame f(deliverable());
  if (open_getter(f, count)) return nullptr;
  return hand_out<KidDeviceBlacklistRecord>(get_kid_device_blacklist(f.json_path(), by_uid, uid), count,
                                            "failed to get kid device blacklist: ", false,
                                            [](const DeviceBlacklist& e) { return device_record(e); });
}

}  // namespace
}  // namespace zelvo::kidctl

using zelvo::guarded;
using zelvo::kidctl::KidOp;
namespace kidctl = zelvo::kidctl;

extern "C" {

// The change exports pass 1 to guarded together with the call; the call itself yields 0 or a
// negative code.
int zelvo_scene_kid_add_device_blacklist(const KidApp* subject, int object, uint32_t uid,
                                         const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1,
                 [&] { return kidctl::device_change(subject, object, uid, options, KidOp::Add); });
}

int zelvo_scene_kid_remove_device_blacklist(const KidApp* subject, int object, uint32_t uid,
                                            const SceneOption* options) {
  return guarded(kidctl::deliverable(), 1,
                 [&] { return kidctl::device_change(subject, object, uid, options, KidOp::Remove); });
}

// by_uid is false, so the 0 passed as uid is never used and every entry is listed.
KidDeviceBlacklistRecord* zelvo_scene_kid_get_device_blacklist(int* count) {
  return guarded(kidctl::deliverable(), static_cast<KidDeviceBlacklistRecord*>(nullptr),
                 [&] { return kidctl::get_devices(count, false, 0); });
}

// Keeps only entries whose uid equals uid, in stored order.
KidDeviceBlacklistRecord* zelvo_scene_kid_get_device_blacklist_by_uid(uint32_t uid, int* count) {
  return guarded(kidctl::deliverable(), static_cast<KidDeviceBlacklistRecord*>(nullptr),
                 [&] { return kidctl::get_devices(count, true, uid); });
}

}  // extern "C"
