#pragma once
// The signature card's accent colour, taken from the application icon: the average colour of
// the icon's central 60 %, made vivid enough to glow; a nearly grey icon gives the desktop's
// accent colour instead.

#include <QColor>
#include <QImage>

namespace iridane {

class SignatureAppColor {
 public:
  // Worked out once per process from the application icon.
  static QColor color();

  // The rule itself, for any icon and accent colour.
  static QColor from(const QImage& icon, const QColor& accent);

  static QColor systemAccent();
};

}  // namespace iridane
