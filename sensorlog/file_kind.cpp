/*
 * Tests the mode's file type in turn; a regular file too would get the last phrase.
 */
#include "sensorlog/file_kind.h"

#include <sys/stat.h>

std::string FileKindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}
