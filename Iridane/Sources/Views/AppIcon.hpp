#pragma once
// The application icon, drawn from its SVG source at any size.

#include <QIcon>
#include <QImage>

namespace iridane::AppIcon {

QImage image(int size);
QIcon icon();

}  // namespace iridane::AppIcon
