// Errors of the child-control plug-in: its own table of variants and codes,
// and the conversion at the end of every changing export.
#pragma once

#include <cstdint>
#include <string>

#include "policy/base/error.h"
#include "policy/scene/deliverable.h"

namespace zelvo::kidctl {

// 20 variants: no WriteJsonFailed, WritePolicyFailed or InvalidDataFormat;
// DBusReplyFailure is number 10.
extern const ErrorTable kKidctlErrorTable;

// The policy sections of the suite, numbered as the daemon numbers them.
enum class PolicySection : uint8_t {
  Exectl, ExectlStrategy, ExectlTemporaryStrategy, ExectlPath, ExectlPackage, ExectlPathPermissive,
  ExectlPkgPermissive, ExectlExclude, ExectlExcludePath, ExectlWlist, Boxctl, Devctl, DevctlPvid,
  DevctlNetcard, DevctlDevType, DevctlUsbGroupPerms, Accessctl, AccessctlCaller, AccessctlCallee, Admctl,
  AdmctlPath, AdmctlPolicy, Filectl, FilectlPkg, FilectlPath, FilectlException, Kidctl, KidctlSubject,
  KidctlResource, KidctlPolicy, KidctlDeviceBlackList, Kmodctl, KmodctlException, Netctl, NetctlPath,
  NetctlPkg, Pblkctl, StaticMeasure, StaticMeasureCheckPoint, StaticMeasureKernelModule, Taskctl,
  TaskctlException, MavuPolicy, MavuDynamicVariable, MavuSectionPolicy,
};

enum class PolicyOperation : uint8_t { Add, Remove, Get, Update, Auth, Save, Compile, Send };

// Display texts ("kidctl subject", "Add").
std::string section_text(PolicySection s);
std::string operation_text(PolicyOperation op);

// 0 for success (nothing logged); otherwise the chain is logged once and the
// code of its root cause returned. The section and the operation name what
// the call did; they change neither the code nor the log.
int operation_result_to_code(const Deliverable& d, Status s, PolicySection section, PolicyOperation op);

}  // namespace zelvo::kidctl
