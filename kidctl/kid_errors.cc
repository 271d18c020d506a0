/*
 * Supplies the kidctl plug-in's error table, which maps scene error kinds to negative export
 * codes. It also holds the display texts of policy sections and operations, indexed by their enum
 * values. A finished operation's Status is turned into an export code here, with the section and
 * the operation ignored.
 */
#include "kidctl/kid_errors.h"

#include <array>

#include "policy/scene/error_codes.h"

namespace zelvo::kidctl {
namespace {

using K = SceneErrorKind;

// Kinds with no code of their own share -100. VariableNotFound and ValueNotExists both give -3, so
// callers cannot tell them apart by code.
constexpr ErrorTable::Row kKidctlRows[] = {
    {K::General, -100},          {K::InvalidParam, -1},       {K::LoadJsonFailed, -100},
    {K::ModuleNotFound, -100},   {K::VariableNotFound, -3},   {K::ValueAreadyExists, -2},
    {K::PolicyPathNotFound, -100}, {K::ValueNotExists, -3},   {K::CStrUtf8Error, -100},
    {K::IoError, -100},          {K::DBusReplyFailure, -100}, {K::PermissionDenied, -4},
    {K::NotSupportMavu, -5},     {K::ReadonlyFilesystem, -6}, {K::CompileInitPolicy, -13},
    {K::SyncPolicy, -10},        {K::MergePolicy, -17},       {K::DlopenError, -15},
    {K::DlsymError, -16},        {K::UnknownError, -100},
};

// Texts must stay in PolicySection enumerator order, because section_text indexes by the enum's
// number. For example, KidctlDeviceBlackList is 30, which reads "kidctl device black list".
constexpr std::array<const char*, 45> kSectionTexts = {
    "exectl", "exectl strategy", "exectl temporary strategy", "exectl path", "exectl package",
    "exectl path permissive", "exectl pkg permissive", "exectl exclude", "exectl exclude path", "exectl wlist",
    "boxctl", "devctl", "devctl pvid", "devctl netcard", "devctl dev type", "devctl usb group perms",
    "accessctl", "accessctl caller", "accessctl callee", "admctl", "admctl path", "admctl policy", "filectl",
    "filectl pkg", "filectl path", "filectl exception", "kidctl", "kidctl subject", "kidctl resource",
    "kidctl policy", "kidctl device black list", "kmodctl", "kmodctl exception", "netctl", "netctl path",
    "netctl pkg", "pblkctl", "static_measure", "static_measure check point", "static_measure kernel module",
    "taskctl", "taskctl exception", "mavu policy", "mavu dynamic variable", "mavu section policy",
};

constexpr std::array<const char*, 8> kOperationTexts = {"Add",  "Remove", "Get",     "Update",
                                                        "Auth", "Save",   "Compile", "Send"};

}  // namespace

const ErrorTable kKidctlErrorTable{kKidctlRows};

// at() throws std::out_of_range for a cast value outside 0..44 instead of reading past the array;
// operation_text does the same for 0..7.
std::string section_text(PolicySection s) { return kSectionTexts.at(static_cast<size_t>(s)); }

std::string operation_text(PolicyOperation op) { return kOperationTexts.at(static_cast<size_t>(op)); }

int operation_result_to_code(const Deliverable& d, Status s, PolicySection, PolicyOperation) {
  // The daemon learns the section and the operation from the call itself;
  // the chain record is the one line a failure leaves.
  return error_to_code(d, std::move(s));
}

}  // namespace zelvo::kidctl
