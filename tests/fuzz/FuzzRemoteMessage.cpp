// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over message parser, over the input and every prefix of it (the
// bytes as they arrive on the connection, in any split):
//  - a valid message is a length of 4 and minutes up to 2147483647, both
//    big-endian, or a length of 4 + n and the minutes followed by a token of
//    n (8 to 256) printable bytes; the bytes after it change nothing;
//  - any other length is refused as soon as its four bytes are in, whatever
//    follows them, and a refusal is never taken back by more bytes;
//  - the parser asks for more only while fewer bytes than the length names are in;
//  - each prefix sits in a buffer of exactly its size, so a read past what
//    has arrived is a report.

#include "platform/ipc/RemoteChannel.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

RemoteParse ParseCopy(const std::uint8_t* data, std::size_t size, std::uint32_t* minutes,
                      std::string* token = nullptr) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  return ParseRemoteCommand(size == 0 ? nullptr : copy.get(), size, minutes, token);
}

bool LengthFits(std::uint32_t length) {
  return length == kRemotePayloadBytes ||
         (length >= kRemotePayloadBytes + kRemoteMinTokenBytes && length <= kRemotePayloadBytes + kRemoteMaxTokenBytes);
}

// The minutes, or a request kind beyond them.
bool RequestFits(std::uint32_t value) { return value <= kRemoteMaxMinutes || IsRemoteRequestKind(value); }

// Whether the first n bytes hold a whole message.
bool Whole(const std::uint8_t* data, std::size_t n) {
  if (n < kRemoteMessageBytes || !LengthFits(BigEndian32(data)) || !RequestFits(BigEndian32(data + 4))) return false;
  const std::size_t end = 4 + std::size_t{BigEndian32(data)};
  if (n < end) return false;
  for (std::size_t i = kRemoteMessageBytes; i < end; ++i)
    if (data[i] <= 0x20 || data[i] >= 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RemoteParse before = RemoteParse::kNeedMore;
  std::uint32_t validMinutes = 0;
  auto check = [&](std::size_t n) {
    std::uint32_t minutes = 0xDEADBEEFu;
    const RemoteParse r = ParseCopy(data, n, &minutes);
    if (n < 4 && r != RemoteParse::kNeedMore) __builtin_trap();
    if (n >= 4 && !LengthFits(BigEndian32(data)) && r != RemoteParse::kInvalid) __builtin_trap();
    if (n >= 4 && n >= 4 + std::size_t{BigEndian32(data)} && r == RemoteParse::kNeedMore) __builtin_trap();
    if (before == RemoteParse::kInvalid && r != RemoteParse::kInvalid) __builtin_trap();
    if (r == RemoteParse::kValid) {
      if (!Whole(data, n)) __builtin_trap();
      if (minutes != BigEndian32(data + 4) || !RequestFits(minutes)) __builtin_trap();
      if (before == RemoteParse::kValid && minutes != validMinutes) __builtin_trap();
      validMinutes = minutes;
    } else {
      if (minutes != 0xDEADBEEFu) __builtin_trap();  // untouched unless valid
      if (before == RemoteParse::kValid) __builtin_trap();
      if (Whole(data, n)) __builtin_trap();
    }
    before = r;
  };
  // Past the longest message nothing new can happen; the whole input is still parsed.
  const std::size_t prefixes = size < kRemoteMaxMessageBytes + 1 ? size : kRemoteMaxMessageBytes + 1;
  for (std::size_t n = 0; n <= prefixes; ++n) check(n);
  if (size > prefixes) check(size);

  // What the second start sends is what the running instance takes.
  if (size >= 4) {
    const std::uint32_t m = BigEndian32(data) & kRemoteMaxMinutes;
    const auto message = EncodeRemoteCommand(m);
    std::uint32_t got = 0;
    if (ParseCopy(message.data(), message.size(), &got) != RemoteParse::kValid || got != m) __builtin_trap();
    // With the rest of the input as its token, when it fits one.
    const std::string token(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::string withToken = EncodeRemoteCommand(m, token);
    std::string back;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(withToken.data());
    if (ParseCopy(bytes, withToken.size(), &got, &back) != RemoteParse::kValid || got != m) __builtin_trap();
    if (withToken.size() > kRemoteMessageBytes && back != token) __builtin_trap();
    if (withToken.size() == kRemoteMessageBytes && !back.empty()) __builtin_trap();
  }
  return 0;
}
