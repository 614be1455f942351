// The hardware operations of the serial build: timer channel 0 in software, COM1 to COM4 over the
// serial devices configured at build time, interrupts as blocked signals.
#include "platform/serial/serial_pc.h"

#include <memory>
#include <string>
#include <utility>

#include "core/host.h"
#include "core/hw.h"
#include "core/os_error.h"
#include "platform/serial/device_failure.h"
#include "platform/serial/io_space.h"
#include "platform/serial/tty_device.h"
#include "platform/signal_interrupts.h"

namespace {

// A device that fails is not counted as an input that never changes: the program ends.
[[noreturn]] void EndOnDeviceFailure(const DeviceFailure& failure) {
  EndOnFailure(RuntimeCodeOfErrno(failure.error), DescribeDeviceFailure(failure));
}

std::unique_ptr<ModemDevice> OpenComDevice(int index, const std::string& path) {
  return TtyDevice::Open("COM" + std::to_string(index + 1), path, EndOnDeviceFailure);
}

// Never destroyed, so that exit handlers and static destructors of any order still find it.
SerialIoSpace* const io = new SerialIoSpace(
    {KIT_COM1_DEVICE, KIT_COM2_DEVICE, KIT_COM3_DEVICE, KIT_COM4_DEVICE}, OpenComDevice);

}  // namespace

void UseCom1Device(std::string path) { io->SetDevicePath(0, std::move(path)); }

uint8_t ReadPortByte(uint16_t port) { return io->Read(port); }

void WritePortByte(uint16_t port, uint8_t value) { io->Write(port, value); }

void DisableInterrupts() { BlockAsynchronousSignals(); }

void EnableInterrupts() { UnblockAsynchronousSignals(); }
