// Iridane: the window that walks the user through enabling the browser extension.
//   Iridane                      opens the window (or brings the running one to the front)
//   Iridane --screenshot FILE    renders the window once the extension's state is known, saves it
//                                as PNG and ends (for QT_QPA_PLATFORM=offscreen)

#include "App/IridaneApp.hpp"
#include "Platform/Bundle.hpp"
#include "Views/AppIcon.hpp"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

int screenshot(iridane::IridaneApp& shell, const QString& file) {
  QQuickWindow* window = shell.mainWindow();
  auto* home = window->findChild<QObject*>(QStringLiteral("safariHomeView"));
  auto* poll = new QTimer(window);
  int waited = 0;
  QObject::connect(poll, &QTimer::timeout, window, [=]() mutable {
    waited += 50;
    // Once the state is shown and animations have settled, or after 10 s whatever the state.
    if (home && home->property("reportCount").toInt() == 0 && waited < 10000) return;
    poll->stop();
    QTimer::singleShot(500, window, [=] {
      const bool saved = window->grabWindow().save(file, "PNG");
      if (!saved) std::fprintf(stderr, "Iridane : impossible d'écrire %s\n", qPrintable(file));
      QCoreApplication::exit(saved ? 0 : 1);
    });
  });
  poll->start(50);
  return QGuiApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before any window system is needed, so that it works over ssh too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Iridane %s\n",
                  iridane::Bundle::main().string("CFBundleShortVersionString").value_or("?").c_str());
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Utilisation : Iridane [--screenshot FICHIER.png] [--version]\n"
                  "Ouvre la fenêtre d'Iridane ; un second lancement la ramène au premier plan.\n");
      return 0;
    }
  }
  QGuiApplication application(argc, argv);
  QGuiApplication::setOrganizationName(QStringLiteral("Iridane"));
  QGuiApplication::setApplicationName(QStringLiteral("Iridane"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Iridane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("fr.iridane.app"));
  QGuiApplication::setWindowIcon(iridane::AppIcon::icon());
  QQuickStyle::setStyle(QStringLiteral("Fusion"));

  QString screenshotFile;
  const QStringList arguments = QCoreApplication::arguments();
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == u"--screenshot" && i + 1 < arguments.size()) {
      screenshotFile = arguments[++i];
    } else {
      std::fprintf(stderr, "Iridane : option inconnue : %s\nUtilisation : Iridane [--screenshot FICHIER.png] [--version]\n",
                   qPrintable(arguments[i]));
      return 2;
    }
  }

  iridane::IridaneApp::Options options;
  options.singleInstance = screenshotFile.isEmpty();
  iridane::IridaneApp shell(options);
  switch (shell.start()) {
    case iridane::IridaneApp::Start::shown:
      break;
    case iridane::IridaneApp::Start::handedOver:
      return 0;
    case iridane::IridaneApp::Start::failed:
      std::fprintf(stderr, "Iridane : la fenêtre n'a pas pu être construite.\n");
      return 1;
  }
  if (!screenshotFile.isEmpty()) return screenshot(shell, screenshotFile);
  return QGuiApplication::exec();
}
