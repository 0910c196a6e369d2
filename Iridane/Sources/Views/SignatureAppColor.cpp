/*
 * Derives the signature colour from an icon: it averages a centred region and falls back to the
 * accent colour for an empty or nearly grey result. Otherwise it raises saturation and brightness
 * to fixed floors.
 */
#include "SignatureAppColor.hpp"

#include "Views/AppIcon.hpp"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace iridane {

QColor SignatureAppColor::systemAccent() { return QGuiApplication::palette().color(QPalette::Highlight); }

QColor SignatureAppColor::from(const QImage& icon, const QColor& accent) {
  if (icon.isNull() || icon.width() < 1 || icon.height() < 1) return accent;
  // For a 256 px icon the region starts at 51,51 and measures 153 × 153.
  const QRect centre(static_cast<int>(icon.width() * 0.2), static_cast<int>(icon.height() * 0.2),
                     std::max(1, static_cast<int>(icon.width() * 0.6)),
                     std::max(1, static_cast<int>(icon.height() * 0.6)));
  // A smooth downscale averages every pixel of the area into the single one.
  const QImage pixel = icon.copy(centre)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
  if (pixel.isNull()) return accent;
  const QColor average = pixel.pixelColor(0, 0).toRgb();
  float hue = 0, saturation = 0, brightness = 0, alpha = 0;
  average.getHsvF(&hue, &saturation, &brightness, &alpha);
  if (saturation < 0.12f) return accent;
  // These are floors only: hue 0.6, saturation 0.3, brightness 0.5 becomes 0.6, 0.65, 0.75, fully
  // opaque, while values already above the floors are kept.
  return QColor::fromHsvF(std::max(hue, 0.0f), std::max(saturation, 0.65f), std::max(brightness, 0.75f), 1.0f);
}

QColor SignatureAppColor::color() {
  // Computed on the first call with the palette of that moment; later accent changes do not reach
  // it.
  static const QColor color = from(AppIcon::image(256), systemAccent());
  return color;
}

}  // namespace iridane
