/*
 * Loads the signature avatar: first a PNG decoded from base64 text, then avatar.png or Avatar.png
 * in each folder in turn. If none of these loads, the result is an empty image.
 */
#include "SignatureAvatar.hpp"

#include <QByteArray>
#include <QDir>

namespace iridane::SignatureAvatar {

QImage load(std::string_view text, const QStringList& resourceFolders) {
  QByteArray alphabetOnly;
  alphabetOnly.reserve(static_cast<qsizetype>(text.size()));
  for (const char c : text) {
    // Everything outside the base64 alphabet, such as line breaks and spaces, is dropped before a
    // strict decode, so wrapped text still decodes.
    const bool inAlphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (inAlphabet) alphabetOnly.append(c);
  }
  const auto decoded = QByteArray::fromBase64Encoding(alphabetOnly, QByteArray::AbortOnBase64DecodingErrors);
  QImage image;
  if (decoded && image.loadFromData(*decoded, "PNG")) return image;
  for (const auto& folder : resourceFolders) {
    for (const char* name : {"avatar.png", "Avatar.png"}) {
      const QString path = QDir(folder).filePath(QString::fromLatin1(name));
      if (QFile::exists(path) && image.load(path, "PNG")) return image;
    }
  }
  return {};
}

const QImage& image() {
  // Loaded once and kept for the life of the process.
  static const QImage avatar = load(base64Text(), {QStringLiteral(":/Iridane/Resources")});
  return avatar;
}

}  // namespace iridane::SignatureAvatar
