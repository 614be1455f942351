// The CSV files that the command line's names give: a file as it is named, a folder or a glob
// pattern as the record files it holds or matches, each file once however often it is named.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct InputFile {
  std::string path;
  size_t name = 0;     // which of the names gave it
  bool found = false;  // in a folder or by a pattern, not named as it is
};

// A folder gives the files in it, and a pattern (holding *, ? or [ and naming no file as it is)
// the files it matches, whose names end in ".csv", ".csv.N" or ".csv-N" (N digits: the rotated
// files of logrotate, dated or numbered; a compressed one is not read), in the order of their
// names; hidden files are passed over. A name that gives no file gives none; a name of a file
// that does not exist is kept, so that reading it says why. False with error set (naming the
// folder and why) when a folder cannot be listed.
bool ListInputFiles(const std::vector<std::string>& names, std::vector<InputFile>& files,
                    std::string& error);

// The input that is the file output names (the same file by any name or link); nullptr when
// none is, or output does not exist.
const InputFile* InputThatIs(const std::vector<InputFile>& files, const std::string& output);

// Whether writing a and writing b would replace one file, by IdentityOf (core/file_beside.h): the
// files their symbolic links lead to are one file by device and inode, or, where neither exists
// yet, the same name in the same folder. A link to a name that does not exist yet leads to that
// name.
bool OneFileWritten(const std::string& a, const std::string& b);
