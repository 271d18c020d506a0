/*
 * Pins the message text and numeric codes of scene errors and error chains. Each SceneError kind
 * has a display message and a debug form laid out like a struct or tuple. The framework error
 * table maps a kind to a negative code and to an optional row position. An Error is a chain of
 * context links over a root cause, and only the root decides its code. A scene root gives its
 * table code, while a plain message, a UTF-8 error or an OS errno at the root gives 1.
 */
#include "policy/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zelvo {
namespace {

using K = SceneErrorKind;

TEST(SceneErrorTest, MessagesAndDebugForms) {
  struct Case {
    SceneError error;
    const char* message;
    const char* debug;
  };
  // Fields are passed in a kind-specific order. value_already_exists takes the variable first and
  // then the value, but its message names the value first.
  const Case cases[] = {
      {SceneError::general("no exception data"), "Error: no exception data", "General(\"no exception data\")"},
      {SceneError::invalid_param("invalid resource type"), "invalid parameter invalid resource type",
       "InvalidParam(\"invalid resource type\")"},
      {SceneError::load_json_failed("/p.json", "gone"), "failed to load json from /p.json: gone",
       "LoadJsonFailed { path: \"/p.json\", err: \"gone\" }"},
      {SceneError::value_already_exists("file_protect_list", "/a"), "value /a already exists in file_protect_list",
       "ValueAreadyExists { variable: \"file_protect_list\", value: \"/a\" }"},
      {SceneError::value_not_exists("file_protect_list", "/b"), "value /b not exists in file_protect_list",
       "ValueNotExists { variable: \"file_protect_list\", value: \"/b\" }"},
      {{K::DlsymError, {"zelvo2_scene_plugin_merge_policy", "libzelvo_scene_pluginmgr.so.0"}},
       "failed to dlsym zelvo2_scene_plugin_merge_policy from libzelvo_scene_pluginmgr.so.0",
       "DlsymError { method: \"zelvo2_scene_plugin_merge_policy\", path: \"libzelvo_scene_pluginmgr.so.0\" }"},
      {{K::DlopenError, {"libzelvo_scene_pluginmgr.so.0"}}, "failed to dlopen libzelvo_scene_pluginmgr.so.0",
       "DlopenError { path: \"libzelvo_scene_pluginmgr.so.0\" }"},
      {SceneError::of(K::PermissionDenied), "not authorized, permission denied", "PermissionDenied"},
      {SceneError::of(K::NotSupportMavu), "mavu is disable or not support mavu", "NotSupportMavu"},
      {{K::InvalidDataFormat, {"invalid section changes data"}}, "invalid data format: invalid section changes data",
       "InvalidDataFormat(\"invalid section changes data\")"},
      {{K::DBusReplyFailure, {"x"}}, "dbus replied an error message: x", "DBusReplyFailure(\"x\")"},
      {SceneError::of(K::CStrUtf8Error), "invalid utf-8 cstr", "CStrUtf8Error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(ErrorTableTest, CodesPerDeliverable) {
  struct Case {
    K kind;
    int framework;
    // The row position of the kind in the table, or nullopt when the table has no row for that
    // kind.
    std::optional<size_t> d_framework;
  };
  const Case cases[] = {
      {K::General, -100, 0},
      {K::InvalidParam, -1, 1},
      {K::WriteJsonFailed, -8, 3},
      {K::ValueAreadyExists, -2, 7},
      {K::ValueNotExists, -3, 9},
      {K::InvalidDataFormat, -11, 12},
      {K::PermissionDenied, -4, 13},
      {K::CompileInitPolicy, -13, 16},
      {K::SyncPolicy, -10, 17},
      {K::MergePolicy, -17, 18},
      {K::DlopenError, -15, 19},
      {K::DlsymError, -16, 20},
      {K::UnknownError, -100, 21},
      {K::DBusReplyFailure, -100, std::nullopt},
  };
  // There are 22 rows, and the positions checked below skip: for example, WriteJsonFailed sits at
  // 3 and ValueAreadyExists at 7. DBusReplyFailure has no row but still yields -100, the same code
  // as General and UnknownError.
  EXPECT_EQ(kFrameworkErrorTable.rows.size(), 22u);
  for (const Case& c : cases) {
    SCOPED_TRACE(scene_error_name(c.kind));
    EXPECT_EQ(kFrameworkErrorTable.code_of(c.kind), c.framework);
    EXPECT_EQ(kFrameworkErrorTable.discriminant(c.kind), c.d_framework);
  }
}

TEST(ErrorChainTest, RootCauseDecidesTheCode) {
  Error scene = Error::scene(SceneError::value_already_exists("l", "/a"))
                    .context("when updating str list data")
                    .context("outer");
  // Context links wrap the scene error without changing its code: the root stays
  // ValueAreadyExists, so the code is -2.
  EXPECT_EQ(scene.code(kFrameworkErrorTable), -2);
  // chain_text joins the links from the outermost context down to the root with ": ", and
  // outermost returns only the last context added.
  EXPECT_EQ(scene.chain_text(), "outer: when updating str list data: value /a already exists in l");
  EXPECT_EQ(scene.outermost(), "outer");

  // The cause under CStrUtf8Error is the root: code 1.
  Error utf8 = Error::scene_caused_by(SceneError::of(K::CStrUtf8Error),
                                      Error::utf8("invalid utf-8 sequence of 1 bytes from index 1"));
  // scene_caused_by puts the UTF-8 error under the CStrUtf8Error link, which makes that non-scene
  // cause the root, so the code is 1 rather than a table code.
  EXPECT_EQ(utf8.code(kFrameworkErrorTable), 1);
  EXPECT_EQ(utf8.chain_text(), "invalid utf-8 cstr: invalid utf-8 sequence of 1 bytes from index 1");

  EXPECT_EQ(Error::message("status invalid").code(kFrameworkErrorTable), 1);
  Error os = Error::os(ENOENT).context("when calling dbus method");
  // An errno root also gives 1. Its text carries the system message followed by the number in
  // parentheses.
  EXPECT_EQ(os.code(kFrameworkErrorTable), 1);
  EXPECT_EQ(os.chain_text(), "when calling dbus method: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zelvo
