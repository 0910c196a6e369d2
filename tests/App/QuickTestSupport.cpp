#include "App/QuickTestSupport.hpp"

#include <QDesktopServices>
#include <QQuickStyle>

namespace iridane::testing {

void applyQuickStyle() { QQuickStyle::setStyle("Fusion"); }

UrlCatcher::UrlCatcher() {
  for (const char* scheme : {"https", "http"}) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher() {
  for (const char* scheme : {"https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::open(const QUrl& url) { opened.append(url); }

}  // namespace iridane::testing
