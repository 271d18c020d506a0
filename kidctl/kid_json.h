// The JSON words of the child-control enumerations and the writing of the
// child-control values (the "value" part of a pvid, netcard or kid variable).
#pragma once

#include <string_view>
#include <vector>

#include "kidctl/kid_types.h"
#include "policy/json/json_writer.h"

namespace zelvo::kidctl {

std::string_view json_word(Permission p);
std::string_view json_word(AppType t);
std::string_view json_word(DeviceResource r);
std::string_view json_word(NetcardType t);

// Every value of each enumeration, for reading their words.
inline constexpr Permission kAllPermissions[] = {Permission::Read, Permission::Write, Permission::Execute,
                                                 Permission::Delete, Permission::Rename};
inline constexpr AppType kAllAppTypes[] = {AppType::System, AppType::App};
inline constexpr DeviceResource kAllDeviceResources[] = {DeviceResource::Camera, DeviceResource::Microphone};
inline constexpr NetcardType kAllNetcardTypes[] = {NetcardType::WirelessCard, NetcardType::Netcard};

// Each writes the value at its own nesting level: every key of every record
// in field order, absent texts as null, enumerations as their words.
void write_kid(JsonWriter& w, int level, const Kid& kid);
void write_pvids(JsonWriter& w, int level, const std::vector<Pvid>& list);
void write_netcards(JsonWriter& w, int level, const std::vector<Netcard>& list);

}  // namespace zelvo::kidctl
