/*
 * Renders the bundled SVG icon into square, transparent, antialiased images scaled to fill the
 * square; icon() gathers six such sizes into one QIcon.
 */
#include "AppIcon.hpp"

#include <QPainter>
#include <QSvgRenderer>

namespace iridane::AppIcon {

namespace {
const QString kSource = QStringLiteral(":/Iridane/Resources/icons/fr.iridane.app.svg");
}

QImage image(int size) {
  QSvgRenderer renderer(kSource);
  // An unreadable source, or a size of zero or less, gives a null image.
  if (!renderer.isValid() || size <= 0) return {};
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  return image;
}

QIcon icon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(image(size)));
  return icon;
}

}  // namespace iridane::AppIcon
