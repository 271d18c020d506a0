// The camera and microphone blacklist through the child-control library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "kidctl_fixture.h"

namespace zelvo::e2e::kidctl {
namespace {

using ::testing::ElementsAre;

// Object 1 is the camera and object 2 the microphone. Records read type|name|object|uid.
TEST_F(KidctlTest, DeviceEntriesAreAddedListedAndRemoved) {
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  const KidApp pkg = package_app("a.b", "Game");
  EXPECT_EQ(lib().add_device(&x, 1, 1000, &o), 0);
  // The largest 32-bit uid, 4294967295, is stored unchanged.
  EXPECT_EQ(lib().add_device(&pkg, 2, 4294967295u, &o), 0);
  EXPECT_EQ(lib().add_device(&x, 2, 1000, &o), 0);
  // Adding an existing entry again removes it and appends it, so the camera entry for /usr/bin/x
  // moves behind its microphone entry.
  EXPECT_EQ(lib().add_device(&x, 1, 1000, &o), 0);  // again: moves to the end
  KidState s;
  s.device = {{"a.b", 4294967295u, "microphone"}, {"/usr/bin/x", 1000, "microphone"}, {"/usr/bin/x", 1000, "camera"}};
  // Adding a device entry also lists its app.
  s.app = {path_entry("/usr/bin/x"), package_entry("a.b", "Game")};
  expect_files(s);

  int count = 0;
  EXPECT_THAT(take_devices(lib().get_device(&count), count),
              ElementsAre("2|a.b|2|4294967295", "1|/usr/bin/x|2|1000", "1|/usr/bin/x|1|1000"));
  EXPECT_EQ(count, 3);
  // Filtering by uid keeps the document's order.
  EXPECT_THAT(take_devices(lib().get_device_by_uid(1000, &count), count),
              ElementsAre("1|/usr/bin/x|2|1000", "1|/usr/bin/x|1|1000"));
  EXPECT_EQ(count, 2);
  count = 7;
  // When no entry matches, the result is nullptr and the count is set to 0.
  EXPECT_EQ(lib().get_device_by_uid(5, &count), nullptr);
  EXPECT_EQ(count, 0);
  log().take();

  EXPECT_EQ(lib().remove_device(&x, 2, 1000, &o), 0);
  // The entry is already gone, so the second removal gives -3 and logs the missing value.
  EXPECT_EQ(lib().remove_device(&x, 2, 1000, &o), -3);
  s.device = {{"a.b", 4294967295u, "microphone"}, {"/usr/bin/x", 1000, "camera"}};
  expect_files(s);
  EXPECT_THAT(log().take(),
              ElementsAre(info("os arch: x86_64 Desktop"),
                          info("failed to remove device policy: value DeviceBlacklist { subject: \"/usr/bin/x\", "
                               "uid: 1000, object: Microphone } not exists in device policy")));
}

TEST_F(KidctlTest, DeviceRemoveListsItsApp) {
  KidState s;
  s.device = {{"a.b", 7, "camera"}};
  write_document(s);
  const SceneOption o = option(1);
  const KidApp pkg = package_app("a.b", "Game", 2);
  // Removing a device entry still lists its app, here the package with package type 2, written as
  // system, while the entry itself goes.
  EXPECT_EQ(lib().remove_device(&pkg, 1, 7, &o), 0);
  s.device.clear();
  s.app = {package_entry("a.b", "Game", "system")};
  expect_files(s);
}

TEST_F(KidctlTest, BadDeviceArgumentsComeBeforeTheCallerCheck) {
  const SceneOption o = option(1);
  const KidApp x = path_app("/usr/bin/x");
  KidApp type0 = x;
  type0.type = 0;
  const KidApp quoted = path_app("/bin/\"x\"");
  // Every case returns -1 before the caller check and leaves the files unchanged. The object must
  // be 1 or 2 and the app type nonzero. A double quote in the subject is refused because the
  // policy text cannot carry it. A NULL subject logs nothing.
  const struct {
    const char* name;
    std::vector<std::string> log;
    std::function<int()> call;
  } cases[] = {
      {"NULL subject", {}, [&] { return lib().add_device(nullptr, 1, 0, &o); }},
      {"add app type 0", {info("failed to add device blacklist: invalid app")},
       [&] { return lib().add_device(&type0, 1, 0, &o); }},
      {"remove app type 0", {info("failed to remove device blacklist: invalid app")},
       [&] { return lib().remove_device(&type0, 1, 0, &o); }},
      {"add object 0", {info("failed to add device blacklist: invalid resource type")},
       [&] { return lib().add_device(&x, 0, 0, &o); }},
      {"add object 3", {info("failed to add device blacklist: invalid resource type")},
       [&] { return lib().add_device(&x, 3, 0, &o); }},
      {"remove object 3", {info("failed to remove device blacklist: invalid resource type")},
       [&] { return lib().remove_device(&x, 3, 0, &o); }},
      {"quote in the subject",
       {info("invalid parameter value \"/bin/\\\"x\\\"\" holds a double quote, which the policy text cannot carry")},
       [&] { return lib().add_device(&quoted, 1, 0, &o); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), -1);
    expect_no_change();
    EXPECT_EQ(log().take(), c.log);
  }
}

}  // namespace
}  // namespace zelvo::e2e::kidctl
