// Writing the child-control kinds: key order, nulls, enumeration words and
// the one-key app objects, byte for byte, and reading the text back.
#include <gtest/gtest.h>

#include <string>

#include "kidctl/kid_model.h"
#include "policy/model/scene_json.h"

namespace zelvo::kidctl {
namespace {

Policy policy_with(std::vector<Variable> variables) {
  // Scene fields left at their defaults are serialized as kHead shows.
  Policy p;
  p.scene = "zyv_corvel";
  p.priority = 5;
  Module m;
  m.type = "kidctl";
  m.enabled = true;
  m.variables = std::move(variables);
  p.modules.emplace("kidctl", std::move(m));
  return p;
}

// Defaults show as enabled false, audit false, interactive disabled and version 0; keys keep a
// fixed order that is not alphabetical.
constexpr std::string_view kHead = R"({
  "scene": "zyv_corvel",
  "enabled": false,
  "addon": "",
  "priority": 5,
  "audit": false,
  "interactive": "disabled",
  "third_party": false,
  "version": 0,
  "modules": {
    "kidctl": {
      "type": "kidctl",
      "enabled": true,
      "interactive": "disabled",
      "modules": {},
      "rules": [],
      "variables": [
)";

// addon follows variables inside the module.
constexpr std::string_view kTail = R"(
      ],
      "addon": ""
    }
  }
})";

TEST(KidWriterTest, EveryRecordInFieldOrder) {
  Kid kid;
  // Permissions are given out of enum order to show they are written as stored.
  kid.policy = {{"/usr/bin/a", "u", "/home/u/d", {Permission::Rename, Permission::Read}}, {"b", "root", "/root/x", {}}};
  kid.app = {App::path("/usr/bin/a"), App::package("pkg.b", "B \"x\"", AppType::App),
             App::package("pkg.c", "C", AppType::System)};
  kid.resource = {"/home/u/d"};
  kid.device = {{"/usr/bin/a", 4294967295u, DeviceResource::Microphone}};
  const Policy p = policy_with({
      {"k", kid_value(kid)},
      {"p", pvid_value({{-1, 4294967295u, 7, std::nullopt, std::nullopt}, {2, 3, 4, "SN", "cam"}})},
      {"n", netcard_value({{"wlan0", NetcardType::WirelessCard}, {"eth0", NetcardType::Netcard}})},
      {"e", kid_value(Kid{})},
  });

  // The canonical form: the tag as a word, records as objects with keys in field order, apps as
  // one-key objects, two-space indent, empty lists as [] and the escaped quote in the readable
  // name kept.
  const std::string expected = std::string(kHead) + R"(        {
          "name": "k",
          "value": {
            "type": "kid",
            "value": {
              "policy": [
                {
                  "subject": "/usr/bin/a",
                  "user": "u",
                  "object": "/home/u/d",
                  "permission": [
                    "rename",
                    "read"
                  ]
                },
                {
                  "subject": "b",
                  "user": "root",
                  "object": "/root/x",
                  "permission": []
                }
              ],
              "app": [
                {
                  "path": "/usr/bin/a"
                },
                {
                  "package": {
                    "name": "pkg.b",
                    "readable_name": "B \"x\"",
                    "package_type": "app"
                  }
                },
                {
                  "package": {
                    "name": "pkg.c",
                    "readable_name": "C",
                    "package_type": "system"
                  }
                }
              ],
              "resource": [
                "/home/u/d"
              ],
              "device": [
                {
                  "subject": "/usr/bin/a",
                  "uid": 4294967295,
                  "object": "microphone"
                }
              ]
            }
          }
        },
        {
          "name": "p",
          "value": {
            "type": "pvid",
            "value": [
              {
                "usb_type": -1,
                "pid": 4294967295,
                "vid": 7,
                "serial": null,
                "name": null
              },
              {
                "usb_type": 2,
                "pid": 3,
                "vid": 4,
                "serial": "SN",
                "name": "cam"
              }
            ]
          }
        },
        {
          "name": "n",
          "value": {
            "type": "netcard",
            "value": [
              {
                "name": "wlan0",
                "netcard_type": "wireless_card"
              },
              {
                "name": "eth0",
                "netcard_type": "netcard"
              }
            ]
          }
        },
        {
          "name": "e",
          "value": {
            "type": "kid",
            "value": {
              "policy": [],
              "app": [],
              "resource": [],
              "device": []
            }
          }
        })" + std::string(kTail);

  // The largest uid and the negative usb_type must come out as plain integers.
  const std::string text = serialize_policy(p, kid_variable_kinds());
  EXPECT_EQ(text, expected);

  // Read back: an equal model, written again to the same bytes.
  auto back = parse_policy_json(text, kid_variable_kinds());
  ASSERT_TRUE(back.ok()) << back.error().chain_text();
  EXPECT_EQ(*back, p);
  const Kid* read_kid = kid_of(back->modules.at("kidctl").variables[0]);
  ASSERT_NE(read_kid, nullptr);
  EXPECT_EQ(read_kid->app[1].readable_name, "B \"x\"");
  EXPECT_EQ(read_kid->app[1].package_type, AppType::App);
  // A second write of the read-back model gives the same bytes, so reading and writing agree both
  // ways.
  EXPECT_EQ(serialize_policy(*back, kid_variable_kinds()), text);
}

// Other forms read in are written in the one canonical form; unknown keys go.
TEST(KidWriterTest, ReadFormsAreWrittenCanonically) {
  // Input mixes forms: the variable as a name-value array, the kid tagged by index 8 with array
  // bodies, and a pvid tagged 5 carrying stray keys note and x.
  const std::string input = std::string(kHead) + R"(        ["k", [8, [[["s", "u", "/home/u/d", [{"write": null}]]],
                   [{"package": ["p", "P", {"app": null}]}], [], [["s", 1, "camera"]]]]],
        {"name": "p", "note": 1, "value": {"type": 5, "x": 2, "value": [[1, 2, 3, null, null]]}})" +
                            std::string(kTail);
  auto p = parse_policy_json(input, kid_variable_kinds());
  ASSERT_TRUE(p.ok()) << p.error().chain_text();
  Kid kid;
  kid.policy = {{"s", "u", "/home/u/d", {Permission::Write}}};
  kid.app = {App::package("p", "P", AppType::App)};
  kid.device = {{"s", 1, DeviceResource::Camera}};
  const Policy expected = policy_with({{"k", kid_value(kid)}, {"p", pvid_value({{1, 2, 3, std::nullopt, std::nullopt}})}});
  // Unknown keys are dropped and the positional forms read into the same model as the canonical
  // one.
  EXPECT_EQ(*p, expected);
  // The output keeps no trace of which form was read.
  EXPECT_EQ(serialize_policy(*p, kid_variable_kinds()), serialize_policy(expected, kid_variable_kinds()));
}

}  // namespace
}  // namespace zelvo::kidctl
