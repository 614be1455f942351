// A file replaced whole or not at all: the text goes to a temporary file beside it, which is
// flushed to the disk and then renamed over it, so a reader (a web server) sees the old file or
// the new one, never a part. A stop requested on the way leaves the old file and no temporary
// file behind.
#pragma once

#include <string>
#include <string_view>

enum class WriteEnd { kWritten, kFailed, kStopped };

struct WriteResult {
  WriteEnd end = WriteEnd::kWritten;
  std::string error;  // kFailed: what failed, naming the file
};

// The new file gets the permissions 0666 less the umask, as a file created by the writer.
WriteResult ReplaceFileAtomically(const std::string& path, std::string_view text);
// Whether the file at path holds text and nothing else, so that replacing it would change
// nothing; false when it cannot be read.
bool FileHolds(const std::string& path, std::string_view text);
