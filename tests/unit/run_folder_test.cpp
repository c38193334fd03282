/*
 * Checks the name and path helpers of run_folder against expected answers. The name and
 * containment tests pass plain strings from tables, while the resolving test builds a real folder
 * and link in a scratch directory, which is removed when the test ends.
 */
#include "io/run_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

TEST(RunFolder, NamesThatCannotBeFileNamesGiveTheirReason) {
  const struct {
    std::string name;
    // Counts towards the length limit together with the name: 241 + 14 is 255 and passes, 242 + 14
    // is 256 and is refused.
    std::size_t suffix;
    const char* reason;
  } cases[] = {
      {"1ubq", 14, ""},
      {"a b", 14, ""},
      {"", 14, "it is empty"},
      {".", 14, "it is '.'"},
      {"..", 14, "it is '..'"},
      {"...", 14, ""},
      {"m_model1/../X", 14, "it holds a '/'"},
      {"a\tb", 14, "it holds a tab, a line break or another control character"},
      {"a\nb", 14, "it holds a tab, a line break or another control character"},
      {std::string("a\x7f", 2), 14, "it holds a tab, a line break or another control character"},
      {std::string(241, 'm'), 14, ""},
      {std::string(242, 'm'), 14, "its files' names would pass the 255 bytes a file name may have"},
      {std::string(255, 'm'), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reason, run_folder::unusable_name_reason(c.name, c.suffix));
  }
}

TEST(RunFolder, LiesWithinComparesWholeFolderNames) {
  const struct {
    const char* inner;
    // A shared text prefix is not enough: "/a/run2" starts with "/a/run" but is a sibling. A
    // folder lies within itself.
    const char* outer;
    bool within;
  } cases[] = {
      {"/a/run", "/a/run", true},
      {"/a/run/structures/x", "/a/run", true},
      {"/a/run2", "/a/run", false},
      {"/a", "/a/run", false},
      {"/a/run", "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
    EXPECT_EQ(c.within, run_folder::lies_within(c.inner, c.outer));
  }
}

TEST(RunFolder, ResolvedPathFollowsLinksOfTheFoldersThatExist) {
  const ScopedTempDir scratch;
  // The temporary folder may itself be reached through a link, so the root is resolved before
  // expected paths are built on it.
  const std::string root = run_folder::resolved_path(scratch.path().string());
  ASSERT_EQ(0, ::mkdir((root + "/run").c_str(), 0777));
  ASSERT_EQ(0, ::symlink((root + "/run").c_str(), (root + "/alias").c_str()));
  // The link is replaced by its target, and the parts that do not exist yet are kept.
  EXPECT_EQ(root + "/run/new/deeper", run_folder::resolved_path(root + "/alias/new/deeper"));
  EXPECT_EQ(root + "/run", run_folder::resolved_path(root + "/alias/"));
  EXPECT_EQ(root + "/run/x", run_folder::resolved_path(root + "/run/./x"));
}

}  // namespace
