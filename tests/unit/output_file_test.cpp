#include "output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> directory_entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t permissions(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &status));
  return status.st_mode & 0777;
}

// Sets the process's file size limit for as long as it lives; a write past the limit then fails
// (with SIGXFSZ ignored) the way a write to a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const struct rlimit limit = {bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  struct rlimit saved_ {};
};

TEST(OutputFile, NewFileAppearsWholeOnCloseWithTheUsualMode) {
  const ScopedTempDir directory;
  const fs::path path = directory.path() / "result";
  const mode_t mask = ::umask(022);
  {
    OutputFile file(path.string());
    file.stream() << "text\n";
    file.stream().flush();
    EXPECT_FALSE(fs::exists(path));
    const std::vector<std::string> entries = directory_entries(directory.path());
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(".result.tmp-", entries[0].substr(0, 12));
    EXPECT_EQ(18u, entries[0].size());
    file.close();
  }
  ::umask(mask);
  EXPECT_EQ("text\n", read_file(path));
  EXPECT_EQ(std::vector<std::string>{"result"}, directory_entries(directory.path()));
  EXPECT_EQ(0644u, permissions(path));
}

TEST(OutputFile, ReplacedFileKeepsItsOldTextUntilCloseAndItsMode) {
  const ScopedTempDir directory;
  const fs::path path = directory.path() / "result";
  write_file(path, "old\n");
  ::chmod(path.c_str(), 0600);
  OutputFile file(path.string());
  file.stream() << "new\n";
  file.stream().flush();
  EXPECT_EQ("old\n", read_file(path));
  file.close();
  EXPECT_EQ("new\n", read_file(path));
  EXPECT_EQ(0600u, permissions(path));
  EXPECT_EQ(std::vector<std::string>{"result"}, directory_entries(directory.path()));
}

TEST(OutputFile, FileNotClosedLeavesTheOldTextAndNoTemporary) {
  const ScopedTempDir directory;
  const fs::path path = directory.path() / "result";
  write_file(path, "old\n");
  {
    OutputFile file(path.string());
    file.stream() << "new\n";
  }
  EXPECT_EQ("old\n", read_file(path));
  EXPECT_EQ(std::vector<std::string>{"result"}, directory_entries(directory.path()));
}

TEST(OutputFile, FailedWriteLeavesTheOldTextAndNoTemporary) {
  const ScopedTempDir directory;
  const fs::path path = directory.path() / "result";
  write_file(path, "old\n");
  std::string message;
  {
    const FileSizeLimit limit(100);
    OutputFile file(path.string());
    file.stream() << std::string(10000, 'x');
    message = thrown_message([&] { file.close(); });
  }
  EXPECT_EQ("Could not write file '" + path.string() + "'.", message);
  EXPECT_EQ("old\n", read_file(path));
  EXPECT_EQ(std::vector<std::string>{"result"}, directory_entries(directory.path()));
}

TEST(OutputFile, NamesThatCannotBeWrittenAreErrors) {
  const ScopedTempDir directory;
  const std::string missing = (directory.path() / "missing" / "result").string();
  const std::string folder = directory.path().string();
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {missing, "Could not open file '" + missing + "' for writing."},
      {folder, "Could not open file '" + folder + "' for writing."},
      {"/dev/full", "Could not write file '/dev/full'."},
      {folder + "/" + std::string(256, 'n'),
       "Could not open file '" + folder + "/" + std::string(256, 'n') + "' for writing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, thrown_message([&] {
                OutputFile file(c.name);
                file.stream() << "text\n";
                file.close();
              }));
  }
  EXPECT_TRUE(directory_entries(directory.path()).empty());
}

TEST(OutputFile, SpecialFilesAndLinksAreWrittenInPlace) {
  const ScopedTempDir directory;
  const fs::path pipe = directory.path() / "pipe";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const fs::path target = directory.path() / "target";
  write_file(target, "old\n");
  const fs::path link = directory.path() / "link";
  fs::create_symlink(target, link);

  for (const fs::path& path : {fs::path("/dev/null"), pipe, link}) {
    SCOPED_TRACE(path);
    OutputFile file(path.string());
    file.stream() << "new\n";
    EXPECT_EQ("no exception", thrown_message([&] { file.close(); }));
  }

  char buffer[16] = {};
  EXPECT_EQ(4, ::read(reader, buffer, sizeof buffer));
  EXPECT_EQ("new\n", std::string(buffer));
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ("new\n", read_file(target));
  EXPECT_TRUE(fs::is_character_file(fs::status("/dev/null")));
  EXPECT_EQ((std::vector<std::string>{"link", "pipe", "target"}),
            directory_entries(directory.path()));
}

TEST(OutputFile, LongNamesGetShortenedTemporaries) {
  const ScopedTempDir directory;
  const fs::path path = directory.path() / std::string(255, 'n');
  OutputFile file(path.string());
  file.stream() << "text\n";
  file.close();
  EXPECT_EQ("text\n", read_file(path));
  EXPECT_EQ(std::vector<std::string>{std::string(255, 'n')}, directory_entries(directory.path()));
}

}  // namespace
