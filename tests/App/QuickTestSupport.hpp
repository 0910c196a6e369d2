#pragma once
// Shared by the QML tests: the process runs offscreen with the software renderer, in a
// throwaway home (preferences, browser profiles, runtime folder), and QML is loaded into real
// windows.

#include "Views/ViewSupport.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QList>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <QUrl>

#include <functional>
#include <memory>

namespace iridane::testing {

// The application's own style.
void applyQuickStyle();

// Call before the QGuiApplication exists.
inline QTemporaryDir& prepareQuickEnvironment() {
  static QTemporaryDir home;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
  QDir(home.path()).mkpath("run");
  QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
  // No desktop portal is reached from the tests: their session bus is not the user's.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  qunsetenv("IRIDANE_REDUCE_MOTION");
  return home;
}

// Searches object children and visual children (items made by a Repeater have no object parent).
inline QObject* findNamed(QObject* object, const QString& name) {
  if (!object) return nullptr;
  if (object->objectName() == name) return object;
  for (QObject* child : object->children()) {
    if (QObject* found = findNamed(child, name)) return found;
  }
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (QQuickItem* child : item->childItems()) {
      if (child->parent() == object) continue;  // already searched
      if (QObject* found = findNamed(child, name)) return found;
    }
  }
  return nullptr;
}

// A window showing `qml` (the body of an item, with the views imported).
struct QuickWindow {
  std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;

  explicit QuickWindow(const QByteArray& qml, QSize size = {520, 640}, bool show = true) {
    registerViews(*engine);
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Iridane.Support\nimport Iridane.Views\n" + qml,
                      QUrl("qrc:/tests/Test.qml"));
    if (component.isError()) qWarning() << component.errors();
    root = qobject_cast<QQuickItem*>(component.create());
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    if (root) {
      root->setParentItem(window->contentItem());
      root->setSize(size);
      QObject::connect(window.get(), &QQuickWindow::widthChanged, root, [this](int w) { root->setWidth(w); });
      QObject::connect(window.get(), &QQuickWindow::heightChanged, root, [this](int h) { root->setHeight(h); });
    }
    if (show) {
      window->show();
      if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    }
  }
  ~QuickWindow() {
    delete root;
    window.reset();
  }

  template <typename T = QObject>
  T* find(const QString& name) const {
    return root ? qobject_cast<T*>(findNamed(root, name)) : nullptr;
  }
};

// A browser of the tests: a script named `name`, alone on the PATH while this object lives, that
// records the arguments it was started with, one a line.
class RecordingBrowser {
 public:
  explicit RecordingBrowser(const QString& name);
  ~RecordingBrowser();
  RecordingBrowser(const RecordingBrowser&) = delete;
  RecordingBrowser& operator=(const RecordingBrowser&) = delete;
  // What the last start recorded; empty before any.
  QByteArray arguments() const;

 private:
  QTemporaryDir bin_;
  QByteArray path_;
};

// Web addresses the code under test opens are caught here instead of starting a browser, for as
// long as the catcher lives.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher();
  ~UrlCatcher() override;
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url);
};

inline QString text(QObject* object) {
  return object ? object->property("text").toString() : QStringLiteral("<absent>");
}

// The main of a QTest program driving QML: the offscreen environment, the application, then
// the test object's slots.
template <typename Test>
int runQuickTests(int argc, char** argv, const std::function<void()>& setUp = {}) {
  prepareQuickEnvironment();
  QGuiApplication application(argc, argv);
  QGuiApplication::setOrganizationName("Iridane");
  QGuiApplication::setApplicationName("Iridane");
  applyQuickStyle();
  if (setUp) setUp();
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace iridane::testing
