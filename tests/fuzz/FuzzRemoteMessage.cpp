// The hand-over message parser, over the input and every prefix of it (the
// bytes as they arrive on the connection, in any split):
//  - a valid message is exactly a length of 4 and minutes up to 2147483647,
//    both big-endian, and the bytes after those eight change nothing;
//  - any other length is refused as soon as its four bytes are in, whatever
//    follows them, and a refusal is never taken back by more bytes;
//  - the parser asks for more only while fewer than eight bytes are in;
//  - each prefix sits in a buffer of exactly its size, so a read past what
//    has arrived is a report.

#include "platform/ipc/RemoteChannel.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

RemoteParse ParseCopy(const std::uint8_t* data, std::size_t size, std::uint32_t* minutes) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  return ParseRemoteCommand(size == 0 ? nullptr : copy.get(), size, minutes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RemoteParse before = RemoteParse::kNeedMore;
  std::uint32_t validMinutes = 0;
  auto check = [&](std::size_t n) {
    std::uint32_t minutes = 0xDEADBEEFu;
    const RemoteParse r = ParseCopy(data, n, &minutes);
    if (n < 4 && r != RemoteParse::kNeedMore) __builtin_trap();
    if (n >= 4 && BigEndian32(data) != kRemotePayloadBytes && r != RemoteParse::kInvalid) __builtin_trap();
    if (n >= kRemoteMessageBytes && r == RemoteParse::kNeedMore) __builtin_trap();
    if (before == RemoteParse::kInvalid && r != RemoteParse::kInvalid) __builtin_trap();
    if (r == RemoteParse::kValid) {
      if (n < kRemoteMessageBytes || BigEndian32(data) != kRemotePayloadBytes) __builtin_trap();
      if (minutes != BigEndian32(data + 4) || minutes > kRemoteMaxMinutes) __builtin_trap();
      if (before == RemoteParse::kValid && minutes != validMinutes) __builtin_trap();
      validMinutes = minutes;
    } else {
      if (minutes != 0xDEADBEEFu) __builtin_trap();  // untouched unless valid
      if (before == RemoteParse::kValid) __builtin_trap();
      if (n >= kRemoteMessageBytes && BigEndian32(data) == kRemotePayloadBytes &&
          BigEndian32(data + 4) <= kRemoteMaxMinutes)
        __builtin_trap();
    }
    before = r;
  };
  // Past a few dozen bytes nothing new can happen; the whole input is still parsed.
  const std::size_t prefixes = size < 64 ? size : 64;
  for (std::size_t n = 0; n <= prefixes; ++n) check(n);
  if (size > prefixes) check(size);

  // What the second start sends is what the running instance takes.
  if (size >= 4) {
    const std::uint32_t m = BigEndian32(data) & kRemoteMaxMinutes;
    const auto message = EncodeRemoteCommand(m);
    std::uint32_t got = 0;
    if (ParseCopy(message.data(), message.size(), &got) != RemoteParse::kValid || got != m) __builtin_trap();
  }
  return 0;
}
