/*
 * Resolves a path through its symbolic links, and from that makes a temporary file next to the
 * real target or an identity for telling whether two paths mean one file. FollowLinks does the
 * resolving for both, rewriting its argument one link at a time. Writing, closing and renaming the
 * new file are the caller's part.
 */
#include "core/file_beside.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int MAX_LINKS = 40;

// The folder part of path, with its slash; empty for a name in the working folder.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool FollowLinks(std::string& path) {
  for (int links = 0; links < MAX_LINKS; ++links) {
    struct stat facts {};
    // A name that lstat cannot examine ends the walk as a success, so a target yet to be created
    // is accepted.
    if (lstat(path.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0) return false;
    // readlink cuts a long target without an error, so a full buffer counts as too long.
    if (static_cast<size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string_view next(target, static_cast<size_t>(length));
    if (next.starts_with('/')) {
      path = next;
    } else {
      // A link logs/now to ../old/a gives logs/../old/a.
      path = FolderPart(path).append(next);
    }
  }
  errno = ELOOP;
  return false;
}

FileBeside CreateFileBeside(const std::string& path) {
  FileBeside file;
  file.target = path;
  if (!FollowLinks(file.target)) return file;
  const std::string folder = FolderPart(file.target);
  file.name = folder + "." + file.target.substr(folder.size()) + ".XXXXXX";
  // mkostemp fills in the X's within name itself.
  file.fd = mkostemp(file.name.data(), O_CLOEXEC);
  if (file.fd < 0) return file;
  // mkostemp gives the owner alone access.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(file.fd, 0666 & ~mask) != 0) {
    // close and unlink may change errno, and the caller needs the one from fchmod.
    const int error = errno;
    close(file.fd);
    unlink(file.name.c_str());
    file.fd = -1;
    errno = error;
  }
  return file;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat found {};
  if (stat(path.c_str(), &found) == 0) return FileIdentity{found.st_dev, found.st_ino, ""};
  std::string target = path;
  if (!FollowLinks(target)) return std::nullopt;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  char resolved[PATH_MAX];
  // The file is not there, so only its folder can be resolved: with /srv as working folder, a and
  // ./a both give /srv/a.
  if (realpath(folder.c_str(), resolved) == nullptr) return FileIdentity{0, 0, target};
  const std::string in_folder(resolved);
  return FileIdentity{0, 0, in_folder + (in_folder.ends_with('/') ? "" : "/") + name};
}
