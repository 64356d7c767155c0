#include "platform/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

namespace filesave {

namespace {

// Single writes move at most this much; the loop goes on until done.
constexpr uint64_t kWriteBlock = uint64_t{1} << 30;
// As the kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

// The path a save really writes: a symbolic link is followed, hop by hop, to the name it
// leads to (which need not exist yet). False for a chain that does not end.
bool FollowLinks(std::string path, std::string* out) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *out = std::move(path);
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target) return false;
    const std::string link(target, size_t(length));
    // A relative link is relative to the folder that holds it.
    path = link.front() == '/' ? link : FolderOf(path) + link;
  }
  return false;
}

// True when an existing file may be replaced by this process: some write bit is set (root
// passes every access check, so the bits decide for it) and the access check agrees.
bool MayWrite(const std::string& path, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

bool WriteAll(int fd, const unsigned char* data, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const uint64_t want = std::min(length - done, kWriteBlock);
    const ssize_t put = ::write(fd, data + done, size_t(want));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += uint64_t(put);
  }
  return true;
}

// A fresh file beside the target, named so that no other save (in this process or another)
// picks the same one.
int CreateTemporary(const std::string& target, std::string* name) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(target);
  const std::string base = target.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + "." + base + ".tmp" + std::to_string(::getpid()) + "_" +
            std::to_string(counter.fetch_add(1));
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

Status SaveBytes(const std::string& path, const void* data, uint64_t size) {
  if (path.empty() || path.find('\0') != std::string::npos || path.back() == '/') return Status::BadPath;
  if (data == nullptr && size != 0) return Status::WriteFailed;
  std::string target;
  if (!FollowLinks(path, &target)) return Status::BadPath;

  struct stat info;
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return Status::NotRegularFile;
  if (exists && !MayWrite(target, info)) return Status::ReadOnly;

  std::string temporary;
  const int fd = CreateTemporary(target, &temporary);
  if (fd < 0) return Status::CannotCreate;
  // The replacement keeps the permissions of the file it replaces.
  bool ok = !exists || ::fchmod(fd, info.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
  // A failed close may be the first report of a failed write: it counts.
  ok = (::close(fd) == 0 || errno == EINTR) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return Status::WriteFailed;
  }
  return Status::Ok;
}

const char* FailureReason(Status status) {
  switch (status) {
    case Status::Ok: return "";
    case Status::NotRegularFile: return "The name belongs to something that is not a file.";
    case Status::ReadOnly: return "The file is read-only.";
    case Status::WriteFailed:
      return "Writing the file failed; the disk may be full. The old file is unchanged.";
    case Status::BadPath:
    case Status::CannotCreate: break;
  }
  return "The file cannot be created there; the folder may be missing or not writable.";
}

}  // namespace filesave
