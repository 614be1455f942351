#include "core/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

void ReserveStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open gives the lowest free number, which is fd: the ones below it are open by now. A
    // system without /dev/null leaves the number free; nothing better can hold it.
    int held = -1;
    do {
      held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    } while (held < 0 && errno == EINTR);
  }
}
