#include "sensorlog/standard_descriptors.h"

#include <fcntl.h>

#include <cerrno>

void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: those below it are open by now.
    (void)!open("/dev/null", O_RDONLY | O_NOCTTY);
  }
}
