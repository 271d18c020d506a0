// Fixed locations of the system.
#pragma once

#include <string_view>

namespace zelvo {

// The scene and merged directories end in "/" and the policy text directory does not, so code that
// joins names to them must allow for both.
inline constexpr std::string_view kSceneDir = "/etc/zelvo-scene/scene/";
inline constexpr std::string_view kPolicyTextDir = "/etc/zelvo-scene/policy";
inline constexpr std::string_view kMergedPolicyDir = "/etc/mavu/policy/";
inline constexpr std::string_view kPackagedPolicyDir = "/usr/share/zelvo2-control-module/policy/";
inline constexpr std::string_view kMavuStatusPath = "/sys/kernel/security/mavu/status";
inline constexpr std::string_view kProductInfoPath = "/etc/.productinfo";
// Where the plug-in manager library is, with and without the product file.
inline constexpr std::string_view kPluginMgrServerDir = "/usr/lib64/";
inline constexpr std::string_view kPluginMgrDesktopDir = "/usr/lib/x86_64-linux-gnu/";

inline constexpr std::string_view kSelfProtectScene = "zelvo_self_protect";
// The self-protect paths follow the layout: the JSON is kSceneDir plus the scene name plus
// ".json", and its policy text is kPolicyTextDir, "/", that file name and ".policy".
inline constexpr std::string_view kSelfProtectJsonPath = "/etc/zelvo-scene/scene/zelvo_self_protect.json";
inline constexpr std::string_view kSelfProtectPolicyPath =
    "/etc/zelvo-scene/policy/zelvo_self_protect.json.policy";

}  // namespace zelvo
