// The child-control records, held in the one `kid` variable of module
// "kidctl", and the pvid and netcard lists the scene model also carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::kidctl {

enum class Permission : uint8_t { Read = 0, Write = 1, Execute = 2, Delete = 3, Rename = 4 };

// The numbers are those of the C records.
enum class AppType : int32_t { System = 2, App = 3 };
enum class DeviceResource : int32_t { Camera = 1, Microphone = 2 };

enum class NetcardType : uint8_t { WirelessCard, Netcard };

// One access policy: what `subject` may not do below `object`.
struct KidPolicy {
  std::string subject;  // program path or package name
  std::string user;     // derived from the object
  std::string object;   // a directory
  std::vector<Permission> permission;  // the permitted operations
  bool operator==(const KidPolicy&) const = default;
};

// A child app: a program path or a package.
struct App {
  enum class Kind : uint8_t { Path, Package };
  Kind kind = Kind::Path;
  std::string name;           // Path: the program path; Package: the package name
  std::string readable_name;  // Package only
  AppType package_type = AppType::System;  // Package only

  static App path(std::string path) {
    App a;
    a.name = std::move(path);
    return a;
  }
  static App package(std::string name, std::string readable_name, AppType type) {
    App a;
    a.kind = Kind::Package;
    a.name = std::move(name);
    a.readable_name = std::move(readable_name);
    a.package_type = type;
    return a;
  }

  // Same kind and same first text; the readable name and type take no part.
  bool operator==(const App& o) const { return kind == o.kind && name == o.name; }
};

struct DeviceBlacklist {
  std::string subject;  // program path or package name
  uint32_t uid = 0;
  DeviceResource object = DeviceResource::Camera;
  bool operator==(const DeviceBlacklist&) const = default;
};

struct Kid {
  std::vector<KidPolicy> policy;
  std::vector<App> app;
  std::vector<std::string> resource;
  std::vector<DeviceBlacklist> device;
  bool operator==(const Kid&) const = default;
};

// A USB device identity.
struct Pvid {
  int32_t usb_type = 0;
  uint32_t pid = 0;
  uint32_t vid = 0;
  std::optional<std::string> serial;
  std::optional<std::string> name;
  bool operator==(const Pvid&) const = default;
};

struct Netcard {
  std::string name;
  NetcardType netcard_type = NetcardType::Netcard;
  bool operator==(const Netcard&) const = default;
};

}  // namespace zelvo::kidctl
