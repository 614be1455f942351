#include "core/os_error.h"

#include <cerrno>

#include "core/host.h"

uint8_t RuntimeCodeOfErrno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 12;
    case EXDEV: return 17;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DISK_FULL;
    case EROFS: return 150;  // write-protected disk
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return 152;  // drive not ready
    case EIO: return 162;        // hardware failure
    default:
      // Another error number stands for itself where it cannot be taken for a code above.
      return err > 0 && err < 100 ? static_cast<uint8_t>(err) : 162;
  }
}

void TerminateWithErrno(int err, std::string_view explanation) {
  EndOnFailure(RuntimeCodeOfErrno(err), explanation);
}
