// Tells whether a picture of a window shows something: a blank or nearly uniform frame (a
// window that drew nothing, or only its background) fails.
//   image-check FILE.png

#include <QColor>
#include <QHash>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Utilisation : image-check FICHIER.png\n");
    return 2;
  }
  const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) {
    std::fprintf(stderr, "image-check : %s n'est pas une image lisible\n", argv[1]);
    return 1;
  }
  QHash<QRgb, qsizetype> counts;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) ++counts[line[x]];
  }
  QRgb background = 0;
  qsizetype most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  }
  // Ink: pixels far from the background, as text, symbols and buttons are.
  qsizetype ink = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    const int distance = std::abs(qRed(it.key()) - qRed(background)) + std::abs(qGreen(it.key()) - qGreen(background)) +
                         std::abs(qBlue(it.key()) - qBlue(background));
    if (distance > 150) ink += it.value();
  }
  const double total = double(image.width()) * image.height();
  std::printf("image : %d × %d, %lld couleurs, fond %.1f %%, encre %.2f %%\n", image.width(), image.height(),
              static_cast<long long>(counts.size()), 100.0 * most / total, 100.0 * ink / total);
  const bool drawn = counts.size() >= 64 && most <= 0.95 * total && ink >= 0.01 * total;
  if (!drawn) std::fprintf(stderr, "image-check : la fenêtre rendue est vide ou presque\n");
  return drawn ? 0 : 1;
}
