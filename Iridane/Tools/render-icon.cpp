// Draws an SVG icon into PNG files of the sizes the desktop's icon theme expects:
//   render-icon ICON.svg OUTPUT_FOLDER NAME
// writes OUTPUT_FOLDER/SIZExSIZE/apps/NAME.png for each size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "Usage : render-icon ICONE.svg DOSSIER NOM\n");
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render-icon : SVG illisible : %s\n", argv[1]);
    return 1;
  }
  for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!QDir().mkpath(folder) || !image.save(folder + "/" + QString::fromLocal8Bit(argv[3]) + ".png")) {
      std::fprintf(stderr, "render-icon : impossible d'écrire dans %s\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
