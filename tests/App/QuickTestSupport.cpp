/*
 * Test helpers that redirect outside effects while they live: a shell script put alone on PATH
 * that writes its arguments to a file, and a handler that catches http and https URLs. The
 * destructors restore PATH and remove the handlers.
 */
#include "App/QuickTestSupport.hpp"

#include <QDesktopServices>
#include <QQuickStyle>

namespace iridane::testing {

RecordingBrowser::RecordingBrowser(const QString& name) : path_(qgetenv("PATH")) {
  QFile script(bin_.filePath(name));
  if (script.open(QIODevice::WriteOnly)) {
    // The record file is overwritten on each run, one argument per line, so arguments() shows only
    // the last start.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + bin_.filePath("record").toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  qputenv("PATH", bin_.path().toUtf8());
}

RecordingBrowser::~RecordingBrowser() { qputenv("PATH", path_); }

QByteArray RecordingBrowser::arguments() const {
  QFile file(bin_.filePath("record"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void applyQuickStyle() { QQuickStyle::setStyle("Fusion"); }

UrlCatcher::UrlCatcher() {
  for (const char* scheme : {"https", "http"}) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher() {
  for (const char* scheme : {"https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::open(const QUrl& url) { opened.append(url); }

}  // namespace iridane::testing
