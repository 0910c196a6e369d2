#pragma once
// The maker's 256 × 256 avatar, kept in the program as Base64 text. When that text cannot be
// decoded, the "avatar" then "Avatar" PNG among the application's resources stands in; with
// neither, the card draws a monogram.

#include <QImage>
#include <QStringList>

#include <string_view>

namespace iridane::SignatureAvatar {

// The avatar compiled into the program.
std::string_view base64Text();

// Decodes `text` (every character outside the Base64 alphabet is ignored), else loads the first
// of avatar.png and Avatar.png found in `resourceFolders`; a null image when all fail.
QImage load(std::string_view text, const QStringList& resourceFolders);

// The program's avatar, loaded once.
const QImage& image();

}  // namespace iridane::SignatureAvatar
