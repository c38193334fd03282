/*
 * Checks OutputFile against the real file system: new text goes into a temporary beside the target
 * and takes the target's name on close, while devices, pipes, links and files in directories that
 * accept no temporary are written in place. The tests work in scratch directories and judge the
 * result by the directory entries, permissions and text left behind. The umask and fsync defined
 * here stand in for the C library's, so calls from the code under test land in two shared records,
 * which a test must clear before it relies on them. The umask and file size limit belong to the
 * whole process, so tests that change them put them back.
 */
#include "io/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
// What this test program's calls of umask and fsync did, recorded by the definitions below.
int umask_calls = 0;
// Entries stand in call order, which is what the durability test compares.
std::vector<std::string> synced_paths;  // the files and directories synced, by their names
}  // namespace

// These replace the C library's umask and fsync for the whole test program, the code under test
// included, and do the same through the system calls.
extern "C" mode_t umask(mode_t mask) noexcept {
  // Calls that the tests themselves make through umask count too, so a test that checks the
  // counter sets its masks by the raw system call.
  ++umask_calls;
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

// The name is looked up at the moment of the sync, so a temporary is recorded under the name it
// has before its rename.
extern "C" int fsync(int descriptor) {
  // readlink adds no terminator; the zeroed buffer with one byte held back keeps the path
  // terminated. If the lookup fails, an empty name is stored, so the call is still counted.
  char path[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  if (::readlink(link.c_str(), path, sizeof path - 1) < 0) path[0] = '\0';
  synced_paths.emplace_back(path);
  return static_cast<int>(::syscall(SYS_fsync, descriptor));
}

namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to make them comparable. A
// temporary's leading '.' sorts before letters, which puts it first among the names used here.
std::vector<std::string> directory_entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat, so a symbolic link is not followed, and keeps only the nine permission bits, without
// the file type.
mode_t permissions(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &status));
  return status.st_mode & 0777;
}

// Sets the process's file size limit for as long as it lives; a write past the limit then fails
// (with SIGXFSZ ignored) the way a write to a full disk does.
class FileSizeLimit {
 public:
  // The limit covers every regular file the process writes, so an object of this class should live
  // no longer than the write it is meant to break.
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Only the soft limit is lowered. A process without privileges could not raise a lowered hard
    // limit again in the destructor.
    const struct rlimit limit = {bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // The signal gets its default action back, whatever its handling was before the constructor.
    std::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  // Filled by the constructor before it sets the new limit; the destructor restores from it.
  struct rlimit saved_ {};
};

TEST(OutputFile, NewFileAppearsWholeOnCloseWithTheUsualMode) {
  const ScopedTempDir directory;
  const fs::path path = directory.path() / "result";
  // Fixes the mask so that the expected mode does not depend on the caller's environment: 0666
  // without the bits of 022 is 0644.
  const mode_t mask = ::umask(022);
  {
    OutputFile file(path.string());
    file.stream() << "text\n";
    // Pushes the text out of the stream's buffer, so the check that follows shows that even
    // written text does not make the target appear.
    file.stream().flush();
    EXPECT_FALSE(fs::exists(path));
    const std::vector<std::string> entries = directory_entries(directory.path());
    ASSERT_EQ(1u, entries.size());
    // The prefix '.result.tmp-' has 12 characters; the total of 18 leaves 6 for the ending that
    // varies.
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
  // The old file's mode 0600 differs from what a new file would get under a usual mask, so finding
  // it after close shows that it was carried over.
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
    // Leaving the block without close runs only the destructor, which must discard the new text
    // and remove the temporary.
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
    // Declared before the file and so destroyed after it: the file's own cleanup also runs under
    // the limit. The 10000 bytes written go far beyond the 100 allowed.
    const FileSizeLimit limit(100);
    OutputFile file(path.string());
    file.stream() << std::string(10000, 'x');
    message = thrown_message([&] { file.close(); });
  }
  // Compared only after the block, when the limit is gone, so that a failure report is not cut
  // short by it.
  EXPECT_EQ("Could not write file '" + path.string() + "'.", message);
  EXPECT_EQ("old\n", read_file(path));
  EXPECT_EQ(std::vector<std::string>{"result"}, directory_entries(directory.path()));
}

TEST(OutputFile, NamesThatCannotBeWrittenAreErrors) {
  const ScopedTempDir directory;
  const std::string missing = (directory.path() / "missing" / "result").string();
  const std::string folder = directory.path().string();
  // The cases are a parent directory that does not exist, a directory as target, a device that
  // opens but refuses every write for lack of space, and a name of 256 bytes, one more than Linux
  // file systems usually take.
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
    // Construction, writing and closing share one lambda, so an error counts whichever of them
    // throws it.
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
  // The read end is opened first and without blocking: opening a pipe for writing would otherwise
  // wait for a reader, and the test has only one thread to do both.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const fs::path target = directory.path() / "target";
  write_file(target, "old\n");
  const fs::path link = directory.path() / "link";
  fs::create_symlink(target, link);

  // None of these may be replaced by a rename, which would put a regular file where the device,
  // pipe or link was.
  for (const fs::path& path : {fs::path("/dev/null"), pipe, link}) {
    SCOPED_TRACE(path);
    OutputFile file(path.string());
    file.stream() << "new\n";
    EXPECT_EQ("no exception", thrown_message([&] { file.close(); }));
  }

  // The 4 bytes of 'new' and its newline leave zeros behind them in the buffer, so it can be read
  // as a C string.
  char buffer[16] = {};
  EXPECT_EQ(4, ::read(reader, buffer, sizeof buffer));
  EXPECT_EQ("new\n", std::string(buffer));
  ::close(reader);
  // symlink_status looks at the name itself and not at what a link leads to, so it would show a
  // link that had been replaced.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ("new\n", read_file(target));
  EXPECT_TRUE(fs::is_character_file(fs::status("/dev/null")));
  EXPECT_EQ((std::vector<std::string>{"link", "pipe", "target"}),
            directory_entries(directory.path()));
}

// Runs f in a child process as a user other than the owner of the test's files (nobody, when the
// tests run as root, for whom permissions do not count) and returns the text it returns.
template <typename F>
std::string text_from_another_user(F f) {
  // After the fork the child has its own copy of memory, so its result can come back only through
  // this pipe.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const gid_t nobody = 65534;
    std::string text = "could not become another user";
    // Groups and group id are given up before the user id, because afterwards the process would
    // lack the right to change them. When the tests do not run as root, f runs under the current
    // user, whom the permissions already bind.
    if (::geteuid() != 0 ||
        (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0)) {
      text = f();
    }
    // The child leaves by _exit, so it runs neither the destructors nor the exit handlers copied
    // from the parent, which could remove the parent's directories or flush its output twice.
    const bool written = ::write(pipe_ends[1], text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  // Reads until end of file, which comes only once all write ends are closed, the parent's own
  // included. Reading precedes waitpid because a child with more text than the pipe holds would
  // otherwise never finish.
  for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that crashed or could not write its whole text is marked, so its partial text cannot
  // match an expected result.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed: " + text;
}

TEST(OutputFile, NewFilesTakeTheirModeFromTheMaskWhichStaysUntouched) {
  const ScopedTempDir directory;
  // Each mode is 0666 without the bits of the mask: 027 takes away write for the group and
  // everything for others, which gives 0640.
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {027, 0640}, {0, 0666}};
  // The raw call goes past the counting umask above.
  const mode_t saved = static_cast<mode_t>(::syscall(SYS_umask, 022));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const fs::path path = directory.path() / ("result" + std::to_string(c.mask));
    ::syscall(SYS_umask, c.mask);
    umask_calls = 0;
    OutputFile file(path.string());
    file.stream() << "text\n";
    file.close();
    EXPECT_EQ(0, umask_calls);
    EXPECT_EQ(c.mode, permissions(path));
    // The mask can be read only by setting another, so this call returns the one in force after
    // the write and leaves 022 behind.
    EXPECT_EQ(c.mask, static_cast<mode_t>(::syscall(SYS_umask, 022)));
  }
  ::syscall(SYS_umask, saved);
}

// In a shared directory another user may put a link or another file in the place of the
// temporary while the file is being written.
TEST(OutputFile, SwappedTemporaryGetsNeitherTheTextNorTheName) {
  const struct {
    const char* swap;
    void (*replace)(const fs::path& target, const fs::path& name);
  } cases[] = {
      {"symbolic link", [](const fs::path& target, const fs::path& name) {
         fs::create_symlink(target, name);
       }},
      {"hard link", [](const fs::path& target, const fs::path& name) {
         fs::create_hard_link(target, name);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swap);
    const ScopedTempDir directory;
    const fs::path path = directory.path() / "result";
    const fs::path victim = directory.path() / "victim";
    write_file(path, "old\n");
    write_file(victim, "victim\n");
    std::string message;
    {
      OutputFile file(path.string());
      file.stream() << "new\n";
      const std::vector<std::string> entries = directory_entries(directory.path());
      // The three are the temporary, 'result' and 'victim', sorted, so the temporary is
      // entries[0].
      ASSERT_EQ(3u, entries.size());
      const fs::path temporary = directory.path() / entries[0];
      ASSERT_EQ(".result.tmp-", entries[0].substr(0, 12));
      fs::remove(temporary);
      // From here the temporary's name leads to the victim, so text written through that name
      // would show up there.
      c.replace(victim, temporary);
      file.stream() << std::string(100000, 'x');
      message = thrown_message([&] { file.close(); });
    }
    // Close must notice that the name no longer stands for the file it wrote, and give up the
    // rename.
    EXPECT_EQ("Could not write file '" + path.string() + "'.", message);
    EXPECT_EQ("victim\n", read_file(victim));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ("old\n", read_file(path));
  }
}

TEST(OutputFile, FileInADirectoryThatTakesNoTemporaryIsWrittenInPlace) {
  const ScopedTempDir scratch;
  const fs::path directory = scratch.path() / "shared";
  const fs::path path = directory / "result";
  const fs::path missing = directory / "missing";
  fs::create_directory(directory);
  // Longer than the new text, so a write in place that did not truncate would leave a tail of the
  // old.
  write_file(path, "old text, longer than the new\n");
  ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
  // Without write permission on the directory no entry can be created, neither a temporary nor
  // 'missing', while 'result' itself stays writable. The permission comes back at the end so that
  // the scratch directory can be emptied.
  ASSERT_EQ(0, ::chmod(directory.c_str(), 0555));
  ASSERT_EQ(0, ::chmod(scratch.path().c_str(), 0755));

  // The child returns one string, so both outcomes are joined by '|': the existing file is
  // written, the absent one refused.
  EXPECT_EQ("no exception|Could not open file '" + missing.string() + "' for writing.",
            text_from_another_user([&] {
              return thrown_message([&] {
                       OutputFile file(path.string());
                       file.stream() << "new\n";
                       file.close();
                     }) +
                     "|" + thrown_message([&] { OutputFile file(missing.string()); });
            }));
  EXPECT_EQ("new\n", read_file(path));
  EXPECT_EQ(0666u, permissions(path));
  EXPECT_EQ(std::vector<std::string>{"result"}, directory_entries(directory));
  ::chmod(directory.c_str(), 0755);
}

TEST(OutputFile, DurableFileIsSyncedBeforeItsRenameAndItsDirectoryAfter) {
  const ScopedTempDir scratch;
  // The names recorded by fsync come from /proc with links resolved, so the directory must be in
  // the same form to compare equal.
  const fs::path directory = fs::canonical(scratch.path());
  const fs::path path = directory / "result";
  for (const auto durability :
       {OutputFile::Durability::kSynced, OutputFile::Durability::kOrdinary}) {
    synced_paths.clear();
    OutputFile file(path.string(), durability);
    file.stream() << "text\n";
    file.close();
    EXPECT_EQ("text\n", read_file(path));
    if (durability == OutputFile::Durability::kOrdinary) {
      EXPECT_TRUE(synced_paths.empty());
    } else {
      // The temporary's data comes first, then the directory, whose sync makes the rename itself
      // durable.
      ASSERT_EQ(2u, synced_paths.size());
      const std::string temporary = (directory / ".result.tmp-").string();
      EXPECT_EQ(temporary, synced_paths[0].substr(0, temporary.size()));
      EXPECT_EQ(directory.string(), synced_paths[1]);
    }
  }
}

TEST(OutputFile, LongNamesGetShortenedTemporaries) {
  const ScopedTempDir directory;
  // 255 bytes is the usual limit for one name. The full pattern adds 12 characters, as 'result'
  // grows from 6 to 18, and would reach 267, so the temporary has to carry a shortened name.
  const fs::path path = directory.path() / std::string(255, 'n');
  OutputFile file(path.string());
  file.stream() << "text\n";
  file.close();
  EXPECT_EQ("text\n", read_file(path));
  EXPECT_EQ(std::vector<std::string>{std::string(255, 'n')}, directory_entries(directory.path()));
}

}  // namespace
