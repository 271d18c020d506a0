// Conversions between the child-control records and their C forms.
#pragma once

#include <optional>

#include "kidctl/kid_model.h"
#include "zelvo_scene_kidctl.h"

namespace zelvo::kidctl {

// The app a KidApp names: type 1 a path, 2 a package; nullopt for any other
// type. Texts are read up to their NUL, never past their arrays.
std::optional<App> app_from_record(const KidApp& record);

// Zero-filled records; texts cut so that the last byte of each array is NUL.
KidApp app_record(const App& app);
KidPolicyRecord policy_record(const KidPolicy& row);
KidDeviceBlacklistRecord device_record(const DeviceBlacklist& entry);

// Bytes of a fixed text array up to its NUL, or the whole array without one.
std::string_view record_text(const char* array, size_t size);

}  // namespace zelvo::kidctl
