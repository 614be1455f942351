// A new file beside another, to be renamed over it: so a reader sees the old file or the new one,
// never a part of either.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct FileBeside {
  int fd = -1;         // the new file, open for writing (close-on-exec)
  std::string name;    // its name
  std::string target;  // the file to rename it over
};

// Sets path to the file that its symbolic links lead to (a relative link read from the link's own
// folder); false with errno set when a link cannot be read or they go round (ELOOP). A link to a
// file that does not exist leads to that name.
bool FollowLinks(std::string& path);

// The target is path itself or, where path is a symbolic link, the file its links lead to (a
// relative link read from the link's own folder): renamed over that, the link stays and leads to
// the new file. The new file is made in the target's folder, so that the rename stays on one
// file system, under a hidden name (".NAME.XXXXXX") that a collector of "*.prom" files or a
// listing of pages passes over, with the permissions 0666 less the umask that a file the writer
// creates would have (a reader may be another user). fd is -1 with errno set when it cannot be
// made (ELOOP for links that go round), and then nothing is left behind.
FileBeside CreateFileBeside(const std::string& path);

// What a path names, so that two names can be told to be one file: a file that is there (through
// its links) by its device and inode; a name that is not there yet by the real path of the folder
// its links lead to and its own name, or the name as its links give it where that folder is
// missing too.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;  // for a file that is not there yet
  bool operator==(const FileIdentity&) const = default;
};
// Nothing where the links go round or cannot be read: a write there fails and says so.
std::optional<FileIdentity> IdentityOf(const std::string& path);
