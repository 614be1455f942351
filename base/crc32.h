// The CRC-32 of the MQTT spool's lines and of the summary cache: the common one (reflected, the
// polynomial 0xEDB88320, starting from and ending with all ones), so that "123456789" checks to
// 0xCBF43926. A check of accidents (a write cut by a crash, a changed byte), not of intent.
#pragma once

#include <cstdint>
#include <string_view>

// The CRC-32 of bytes; crc is that of the bytes before them, so that a text may be checked in
// pieces: Crc32(b, Crc32(a)) == Crc32(a + b).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);
