// A new file beside another, to be renamed over it: so a reader sees the old file or the new one,
// never a part of either.
#pragma once

#include <string>

// Creates the file in path's folder, so that the rename stays on one file system, under a hidden
// name (".NAME.XXXXXX") that a collector of "*.prom" files or a listing of pages passes over,
// with the permissions 0666 less the umask that a file the writer creates would have (a reader
// may be another user). Returns its descriptor (close-on-exec) and sets name; -1 with errno set
// when it cannot be made, and then nothing is left behind.
int CreateFileBeside(const std::string& path, std::string& name);
