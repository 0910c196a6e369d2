/*
 * Makes, reads and writes 16-byte identifiers. random() takes kernel randomness and stamps the
 * version and variant bits. parse() reads hyphenated hex of either case through a lookup table.
 * write() emits upper-case text into a caller's buffer, which string() allocates. The hash folds
 * the two 8-byte halves together.
 */
#include "Uuid.hpp"

#include <sys/random.h>

#include <cstring>
#include <random>

namespace iridane {

namespace {

// getrandom may return fewer bytes than asked, hence the loop; an error or a zero return ends it
// and std::random_device fills the rest.
void fillRandom(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::getrandom(out + done, size - done, 0);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done < size) {
    // getrandom cannot fail on a kernel that has it; keep a sound fallback all the same.
    std::random_device device;
    for (; done < size; ++done) out[done] = static_cast<std::uint8_t>(device());
  }
}

// Value of each hexadecimal digit, -1 for any other byte; logs read thousands of identifiers.
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> table{};
  table.fill(-1);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<signed char>(c - 'A' + 10);
  return table;
}();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

Uuid Uuid::random() {
  std::array<std::uint8_t, 16> bytes{};
  fillRandom(bytes.data(), bytes.size());
  // Sets the high nibble to 4 (version), so 0xA7 becomes 0x47; the next line sets the top two bits
  // of byte 8 to 10 (variant).
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t byte = 0;
  // Pairs start at 0, 9, 14, 19 and 24, so none straddles a hyphen and exactly 16 bytes are
  // filled.
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return Uuid(bytes);
}

// out must hold kTextLength characters; no terminator is written.
void Uuid::write(char* out) const {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = digits[bytes_[i] >> 4];
    *out++ = digits[bytes_[i] & 0x0F];
  }
}

std::string Uuid::string() const {
  std::string text(kTextLength, '\0');
  write(text.data());
  return text;
}

}  // namespace iridane

std::size_t std::hash<iridane::Uuid>::operator()(const iridane::Uuid& uuid) const noexcept {
  std::uint64_t parts[2];
  std::memcpy(parts, uuid.bytes().data(), sizeof parts);
  return static_cast<std::size_t>(parts[0] ^ (parts[1] * 0x9E3779B97F4A7C15ULL));
}
