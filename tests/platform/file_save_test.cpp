#include "platform/file_save.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using filesave::Status;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

Status Save(const fs::path& path, const std::string& text) {
  return filesave::SaveBytes(path.string(), text.data(), text.size());
}

// A bound socket file, as a program listening on it leaves one.
void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(FileSave, WritesNewAndReplacesOldFilesKeepingTheirMode) {
  TempDir dir;
  const fs::path path = dir.path() / "a.bin";
  EXPECT_EQ(Save(path, "first"), Status::Ok);
  EXPECT_EQ(ReadText(path), "first");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(Save(path, "second, longer"), Status::Ok);
  EXPECT_EQ(ReadText(path), "second, longer");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(filesave::SaveBytes(path.string(), nullptr, 0), Status::Ok);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"a.bin"});
}

// Whatever is not a regular file is refused before it is opened: nothing blocks on a pipe
// without a reader, and nothing is replaced.
TEST(FileSave, RefusesTargetsThatAreNotRegularFiles) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  MakeSocket(dir.path() / "socket");
  fs::create_directory(dir.path() / "folder");
  const fs::path targets[] = {dir.path() / "pipe", dir.path() / "socket", dir.path() / "folder", "/dev/null",
                              "/dev/full"};
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    EXPECT_EQ(Save(target, "data"), Status::NotRegularFile);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"folder", "pipe", "socket"}));
}

// The user's file gets the save; the link stays a link, absolute or relative, also when
// its file does not exist yet.
TEST(FileSave, SavesThroughSymbolicLinksIntoTheFileTheyName) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  WriteText(dir.path() / "real" / "scene.bin", "old");
  fs::create_symlink(dir.path() / "real" / "scene.bin", dir.path() / "absolute");
  fs::create_symlink("real/scene.bin", dir.path() / "relative");
  fs::create_symlink("relative", dir.path() / "chain");
  fs::create_symlink("real/new.bin", dir.path() / "dangling");
  for (const char* link : {"absolute", "relative", "chain"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(Save(dir.path() / link, link), Status::Ok);
    EXPECT_TRUE(fs::is_symlink(dir.path() / link));
    EXPECT_EQ(ReadText(dir.path() / "real" / "scene.bin"), link);
  }
  EXPECT_EQ(Save(dir.path() / "dangling", "made"), Status::Ok);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  EXPECT_EQ(ReadText(dir.path() / "real" / "new.bin"), "made");
  // Temporary files live in the folder of the file that is renamed over.
  EXPECT_EQ(Names(dir.path() / "real"), (std::set<std::string>{"new.bin", "scene.bin"}));

  fs::create_symlink("loop_b", dir.path() / "loop_a");
  fs::create_symlink("loop_a", dir.path() / "loop_b");
  EXPECT_EQ(Save(dir.path() / "loop_a", "x"), Status::BadPath);
}

// A file without write permission is kept, also for root, whom the access check lets by.
TEST(FileSave, RefusesReadOnlyFiles) {
  TempDir dir;
  const fs::path path = dir.path() / "locked.bin";
  WriteText(path, "keep me");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(Save(path, "lost"), Status::ReadOnly);
  fs::create_symlink("locked.bin", dir.path() / "link");
  EXPECT_EQ(Save(dir.path() / "link", "lost"), Status::ReadOnly);
  EXPECT_EQ(ReadText(path), "keep me");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"link", "locked.bin"}));
}

TEST(FileSave, RefusesBadPathsAndMissingFolders) {
  TempDir dir;
  EXPECT_EQ(Save("", "x"), Status::BadPath);
  EXPECT_EQ(Save(dir.path().string() + "/", "x"), Status::BadPath);
  EXPECT_EQ(filesave::SaveBytes(std::string("a\0b", 3), "x", 1), Status::BadPath);
  EXPECT_EQ(Save(dir.path() / "no" / "such.bin", "x"), Status::CannotCreate);
}

// A disk that fills up half-way (a file-size limit binds root too): the old file stays
// whole and no temporary file is left.
TEST(FileSave, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const fs::path path = dir.path() / "old.bin";
  WriteText(path, "old contents");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Status status = Save(path, std::string(100000, 'n'));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(status, Status::WriteFailed);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"old.bin"});
}

}  // namespace
