#pragma once
// A 128-bit identifier of records: random version 4 when made here, written as the
// 36-character canonical text in upper case, read in either case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iridane {

class Uuid {
 public:
  // The nil identifier (all zeros), for records about to be filled in.
  Uuid() = default;

  // A new random (version 4) identifier.
  static Uuid random();

  // Reads the canonical 8-4-4-4-12 hexadecimal text; nothing for any other text.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;
  // Writes the 36 characters of string() to `out`, without allocating.
  void write(char* out) const;
  static constexpr std::size_t kTextLength = 36;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace iridane

template <>
struct std::hash<iridane::Uuid> {
  std::size_t operator()(const iridane::Uuid& uuid) const noexcept;
};
