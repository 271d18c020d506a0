// Reading the child-control kinds inside scene documents: every record in
// its forms, and every fault ending in the one untagged-value error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kidctl/kid_model.h"
#include "policy/model/scene_json.h"

namespace zelvo::kidctl {
namespace {

// Every fault inside a variable value collapses into this one message, so the fault tests can
// check only this text and the column.
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum VariableTypes";

// A document whose module "kidctl" holds one variable "v" with this value.
std::string var_doc(std::string_view value) {
  // The value is spliced in raw, so it may be any JSON, valid or not; the column arithmetic below
  // relies on input.find hitting this spliced copy first.
  return "{\"scene\": \"zyv_corvel\", \"enabled\": true, \"addon\": \"\", \"priority\": 5, \"audit\": true, "
         "\"interactive\": \"notice\", \"third_party\": false, \"version\": 1, \"modules\": {\"kidctl\": {\"type\": "
         "\"kidctl\", \"enabled\": true, \"interactive\": \"notice\", \"modules\": {}, \"rules\": [], \"variables\": "
         "[{\"name\": \"v\", \"value\": " +
         std::string(value) + "}], \"addon\": \"\"}}}";
}

// The child-control kind set is passed explicitly; without it the base set is used, which rejects
// the pvid, netcard and kid tags.
Result<Policy> read_value(std::string_view value) { return parse_policy_json(var_doc(value), kid_variable_kinds()); }

// at() throws if the module or variable is absent, so callers check ok() before calling this.
const Variable& only_variable(const Policy& p) { return p.modules.at("kidctl").variables.at(0); }

std::string kid_json(std::string_view policy, std::string_view app, std::string_view resource,
                     std::string_view device) {
  // Each argument is raw JSON placed into the tagged object form, which lets fault tests hand in
  // malformed members.
  return "{\"type\": \"kid\", \"value\": {\"policy\": " + std::string(policy) + ", \"app\": " + std::string(app) +
         ", \"resource\": " + std::string(resource) + ", \"device\": " + std::string(device) + "}}";
}

// Each helper wraps one record in its list and leaves the other three lists empty.
std::string kid_with_policy(std::string_view policy) { return kid_json("[" + std::string(policy) + "]", "[]", "[]", "[]"); }
std::string kid_with_app(std::string_view app) { return kid_json("[]", "[" + std::string(app) + "]", "[]", "[]"); }
std::string kid_with_device(std::string_view d) { return kid_json("[]", "[]", "[]", "[" + std::string(d) + "]"); }

Kid read_kid_value(std::string_view value) {
  auto r = read_value(value);
  EXPECT_TRUE(r.ok()) << value << ": " << (r.ok() ? "" : r.error().chain_text());
  // A failed parse marks the test failed but still returns an empty Kid, so the caller's field
  // checks run and report rather than crash.
  if (!r.ok()) return {};
  const Kid* kid = kid_of(only_variable(*r));
  EXPECT_NE(kid, nullptr) << value;
  return kid ? *kid : Kid{};
}

TEST(KidReaderTest, KidValueForms) {
  const std::string empty_body = R"({"policy": [], "app": [], "resource": [], "device": []})";
  // Seven spellings must read as the same empty kid: tag as word or index 8, either key order, a
  // two-element array, unknown keys ignored at both levels, and the body as four lists in field
  // order.
  const std::string forms[] = {
      R"({"type": "kid", "value": )" + empty_body + "}",
      R"({"value": )" + empty_body + R"(, "type": "kid"})",
      R"({"type": 8, "value": )" + empty_body + "}",
      R"(["kid", )" + empty_body + "]",
      R"([8, )" + empty_body + "]",
      R"({"type": "kid", "note": 1, "value": {"device": [], "resource": [], "app": [], "policy": [], "x": {}}})",
      R"({"type": "kid", "value": [[], [], [], []]})",
  };
  for (const std::string& f : forms) {
    auto r = read_value(f);
    ASSERT_TRUE(r.ok()) << f << ": " << r.error().chain_text();
    const Variable& v = only_variable(*r);
    EXPECT_EQ(v.value.kind, VarKind::Kid) << f;
    ASSERT_NE(kid_of(v), nullptr) << f;
    // Kid{} holds all-empty lists, so each form must fill nothing.
    EXPECT_EQ(*kid_of(v), Kid{}) << f;
  }
}

TEST(KidReaderTest, RecordsInEveryForm) {
  // One record in each accepted shape: policies as objects or four-element arrays, permissions as
  // words or one-key objects with null, packages as objects or arrays, and device entries as
  // objects or arrays.
  const Kid kid = read_kid_value(kid_json(
      R"([{"subject": "/usr/bin/a", "user": "u", "object": "/home/u/d", "permission": ["read", {"execute": null}, "rename"]},
          ["pkg.b", "root", "/root/x", []],
          {"permission": ["write", "delete"], "object": "/home/v/e", "note": [1], "user": "v", "subject": "c"}])",
      R"([{"path": "/usr/bin/a"},
          {"package": {"name": "pkg.b", "readable_name": "B", "package_type": "app"}},
          {"package": ["pkg.c", "C", {"system": null}]}])",
      R"(["/home/u/d", "/root/x", ""])",
      R"([{"subject": "/usr/bin/a", "uid": 4294967295, "object": "camera"},
          ["pkg.b", 0, "microphone"]])"));

  ASSERT_EQ(kid.policy.size(), 3u);
  // Permissions keep input order; the one-key execute object reads the same as the word.
  EXPECT_EQ(kid.policy[0], (KidPolicy{"/usr/bin/a", "u", "/home/u/d", {Permission::Read, Permission::Execute, Permission::Rename}}));
  EXPECT_EQ(kid.policy[1], (KidPolicy{"pkg.b", "root", "/root/x", {}}));
  EXPECT_EQ(kid.policy[2], (KidPolicy{"c", "v", "/home/v/e", {Permission::Write, Permission::Delete}}));

  ASSERT_EQ(kid.app.size(), 3u);
  EXPECT_EQ(kid.app[0].kind, App::Kind::Path);
  EXPECT_EQ(kid.app[0].name, "/usr/bin/a");
  EXPECT_EQ(kid.app[1].kind, App::Kind::Package);
  EXPECT_EQ(kid.app[1].name, "pkg.b");
  EXPECT_EQ(kid.app[1].readable_name, "B");
  EXPECT_EQ(kid.app[1].package_type, AppType::App);
  EXPECT_EQ(kid.app[2].kind, App::Kind::Package);
  EXPECT_EQ(kid.app[2].readable_name, "C");
  EXPECT_EQ(kid.app[2].package_type, AppType::System);

  // An empty string is kept as a resource, so no path shape is checked while reading.
  EXPECT_EQ(kid.resource, (std::vector<std::string>{"/home/u/d", "/root/x", ""}));
  // uid is read across the full unsigned 32-bit range, 0 through 4294967295.
  EXPECT_EQ(kid.device, (std::vector<DeviceBlacklist>{{"/usr/bin/a", 4294967295u, DeviceResource::Camera},
                                                      {"pkg.b", 0, DeviceResource::Microphone}}));
}

TEST(KidReaderTest, PvidAndNetcardLists) {
  // usb_type is checked at both signed 32-bit ends and pid at the unsigned top; serial and name
  // may be absent, null or given by position.
  auto r = read_value(R"({"type": "pvid", "value": [
      {"usb_type": -2147483648, "pid": 4294967295, "vid": 0},
      {"usb_type": 1, "pid": 2, "vid": 3, "serial": null, "name": "cam"},
      [2147483647, 5, 6, "SN", null]]})");
  ASSERT_TRUE(r.ok()) << r.error().chain_text();
  const auto* pvids = pvids_of(only_variable(*r));
  ASSERT_NE(pvids, nullptr);
  EXPECT_EQ(*pvids, (std::vector<Pvid>{{INT32_MIN, 4294967295u, 0, std::nullopt, std::nullopt},
                                       {1, 2, 3, std::nullopt, "cam"},
                                       {INT32_MAX, 5, 6, "SN", std::nullopt}}));
  // A pvid list is not a kid, so kid_of gives null.
  EXPECT_EQ(kid_of(only_variable(*r)), nullptr);

  // Index 6 selects the netcard list; netcard_type takes a word or a one-key object with null.
  auto n = read_value(R"([6, [{"name": "eth0", "netcard_type": "netcard"}, ["wlan0", {"wireless_card": null}]]])");
  ASSERT_TRUE(n.ok()) << n.error().chain_text();
  const auto* cards = netcards_of(only_variable(*n));
  ASSERT_NE(cards, nullptr);
  EXPECT_EQ(*cards, (std::vector<Netcard>{{"eth0", NetcardType::Netcard}, {"wlan0", NetcardType::WirelessCard}}));
}

// The child-control set moves func and path_package to indices 7 and 9.
TEST(KidReaderTest, TagIndicesOfTheLargerSet) {
  struct Case {
    std::string value;
    VarKind kind;
  };
  // With this set, indices 0, 3, 4, 5, 6, 7 and 9 map as listed; text, int and bool are read from
  // bare JSON with no tag.
  const Case cases[] = {
      {R"([0, [1, -2]])", VarKind::Uid},       {R"([3, ["/a"]])", VarKind::Path},
      {R"([4, ["p"]])", VarKind::Package},     {R"([5, []])", VarKind::Pvid},
      {R"([6, []])", VarKind::Netcard},        {R"({"type": 7, "value": ["f"]})", VarKind::Func},
      {R"([9, ["x"]])", VarKind::PathPackage}, {R"({"type": "path_package", "value": []})", VarKind::PathPackage},
      {R"("text")", VarKind::Text},            {R"(-7)", VarKind::Int},
      {R"(true)", VarKind::Bool},
  };
  for (const Case& c : cases) {
    auto r = read_value(c.value);
    ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().chain_text();
    EXPECT_EQ(only_variable(*r).value.kind, c.kind) << c.value;
  }
  // The base set knows none of the three tags.
  auto base = parse_policy_json(var_doc(R"(["pvid", []])"));
  ASSERT_FALSE(base.ok());
  EXPECT_EQ(base.error().chain_text().substr(0, kUntagged.size()), kUntagged);
}

TEST(KidReaderTest, AnyFaultInsideARecordEndsInTheUntaggedError) {
  const std::string empty_body = R"({"policy": [], "app": [], "resource": [], "device": []})";
  // Shared fields for the policy faults; each fault adds its own permission member, or none.
  const std::string policy_ok = R"("subject": "s", "user": "u", "object": "/home/u/d")";
  // Each entry must fail the whole parse: missing, duplicate or extra fields, wrong casing, wrong
  // JSON types, out-of-range or non-integer numbers such as -0 and 1.0, and tag indices 10 and -1.
  const std::string faults[] = {
      // the kid value itself
      R"({"type": "kid", "value": {"policy": [], "app": [], "resource": []}})",
      R"({"type": "kid", "value": [[], [], []]})",
      R"({"type": "kid", "value": [[], [], [], [], []]})",
      R"({"type": "kid", "value": []})",
      R"({"type": "kid", "value": null})",
      R"({"type": "kid", "value": {"policy": [], "policy": [], "app": [], "resource": [], "device": []}})",
      R"({"type": "kid", "type": "kid", "value": )" + empty_body + "}",
      R"({"type": "kid"})",
      R"({"type": 10, "value": )" + empty_body + "}",
      R"({"type": -1, "value": )" + empty_body + "}",
      R"({"type": "Kid", "value": )" + empty_body + "}",
      R"(["kid", )" + empty_body + ", 1]",
      kid_json("{}", "[]", "[]", "[]"),
      kid_json("[]", "[]", "[1]", "[]"),
      // policies
      kid_with_policy("{" + policy_ok + R"(, "permission": ["exec"]})"),
      kid_with_policy("{" + policy_ok + R"(, "permission": ["Read"]})"),
      kid_with_policy("{" + policy_ok + R"(, "permission": [{"read": 1}]})"),
      kid_with_policy("{" + policy_ok + R"(, "permission": [{"read": null, "write": null}]})"),
      kid_with_policy("{" + policy_ok + R"(, "permission": [{}]})"),
      kid_with_policy("{" + policy_ok + R"(, "permission": "read"})"),
      kid_with_policy("{" + policy_ok + "}"),
      kid_with_policy("{" + policy_ok + R"(, "permission": [], "user": "u"})"),
      kid_with_policy(R"(["s", "u", "/home/u/d"])"),
      kid_with_policy(R"({"subject": 1, "user": "u", "object": "/home/u/d", "permission": []})"),
      // apps
      kid_with_app(R"({"path": "/a", "package": {"name": "a", "readable_name": "A", "package_type": "app"}})"),
      kid_with_app(R"({})"),
      kid_with_app(R"({"path": 5})"),
      kid_with_app(R"({"path": "/a", "path": "/b"})"),
      kid_with_app(R"({"file": "/a"})"),
      kid_with_app(R"("/a")"),
      kid_with_app(R"(["/a"])"),
      kid_with_app(R"({"package": {"name": "a", "readable_name": "A"}})"),
      kid_with_app(R"({"package": {"name": "a", "readable_name": "A", "package_type": "App"}})"),
      kid_with_app(R"({"package": {"name": "a", "readable_name": "A", "package_type": 3}})"),
      kid_with_app(R"({"package": ["a", "A"]})"),
      // device blacklist
      kid_with_device(R"({"subject": "s", "uid": 1, "object": "Camera"})"),
      kid_with_device(R"({"subject": "s", "uid": 1, "object": {"camera": null}})"),
      kid_with_device(R"({"subject": "s", "uid": 1, "object": 1})"),
      kid_with_device(R"({"subject": "s", "uid": -1, "object": "camera"})"),
      kid_with_device(R"({"subject": "s", "uid": 4294967296, "object": "camera"})"),
      kid_with_device(R"({"subject": "s", "uid": 1.0, "object": "camera"})"),
      kid_with_device(R"({"subject": "s", "uid": -0, "object": "camera"})"),
      kid_with_device(R"({"subject": "s", "object": "camera"})"),
      // pvid and netcard
      R"(["pvid", [{"usb_type": 2147483648, "pid": 1, "vid": 1}]])",
      R"(["pvid", [{"usb_type": 0, "pid": -1, "vid": 1}]])",
      R"(["pvid", [{"usb_type": 0, "pid": 1}]])",
      R"(["pvid", [{"usb_type": 0, "pid": 1, "vid": 1, "serial": 5}]])",
      R"(["pvid", [[0, 1, 1, null]]])",
      R"(["pvid", {"usb_type": 0, "pid": 1, "vid": 1}])",
      R"(["netcard", [{"name": "eth0", "netcard_type": "wifi"}]])",
      R"(["netcard", [{"name": "eth0"}]])",
      // a list kind's element of the wrong sort, with the shifted indices
      R"([5, ["a"]])",
      R"([10, []])",
  };
  for (const std::string& value : faults) {
    const std::string input = var_doc(value);
    auto r = parse_policy_json(input, kid_variable_kinds());
    ASSERT_FALSE(r.ok()) << value;
    // The error points past the variable record's closing brace.
    const size_t column = input.find(value) + value.size() + 1;
    // Example: a value at offset 200 and 30 bytes long puts the record's closing brace at offset
    // 230 and gives column 231, so the error is raised once the record ends, not where the bad
    // member sits.
    EXPECT_EQ(r.error().chain_text(), std::string(kUntagged) + " at line 1 column " + std::to_string(column))
        << value;
  }
}

TEST(KidReaderTest, SyntaxErrorsInsideAValueAreReportedAsSuch) {
  // The [ closed by } is a syntax fault, which keeps its own message instead of being folded into
  // the untagged error.
  const std::string value = R"({"type": "kid", "value": {"policy": [}})";
  const std::string input = var_doc(value);
  auto r = parse_policy_json(input, kid_variable_kinds());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().chain_text(),
            "expected value at line 1 column " + std::to_string(input.find(value) + value.find('}') + 1));
}

}  // namespace
}  // namespace zelvo::kidctl
