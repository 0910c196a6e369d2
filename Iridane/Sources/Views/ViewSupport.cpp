#include "ViewSupport.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/ExtensionGuide.hpp"
#include "Platform/ExtensionSettingsOpener.hpp"
#include "Platform/ThemeController.hpp"
#include "Views/AppIcon.hpp"
#include "Views/SignatureAppColor.hpp"
#include "Views/SignatureAvatar.hpp"
#include "Views/ThemeToggle.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <QThreadPool>

#include <cmath>
#include <numbers>

namespace iridane {

// ---- Images

ViewImageProvider::ViewImageProvider(Kind kind) : QQuickImageProvider(QQuickImageProvider::Image), kind_(kind) {}

QImage ViewImageProvider::symbol(const QString& name, const QColor& color, QSize size) {
  // Names are looked up among our own files only.
  for (const QChar c : name) {
    // Only letters, digits and dots are accepted: "sun.max.fill" passes, while a name holding '/'
    // gives a null image before any file is opened.
    if (!c.isLetterOrNumber() && c != u'.') return {};
  }
  QFile file(QStringLiteral(":/Iridane/Resources/symbols/%1.svg").arg(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray svg = file.readAll();
  // Recolouring is a plain text substitution of every "currentColor" with "#rrggbb". HexRgb drops
  // the alpha, so a translucent colour is handled by the next step.
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  if (color.alphaF() < 1) {
    // Alpha becomes an opacity attribute on the root element. This takes effect only when the
    // file's root tag is written "<svg " with a space.
    svg.replace("<svg ", QStringLiteral("<svg opacity=\"%1\" ").arg(color.alphaF()).toLatin1());
  }
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  // The renderer scales the SVG to the whole image, so the symbol fills the requested size.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  return image;
}

QImage ViewImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // A missing, invalid or empty requested size falls back to 64 × 64.
  const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);
  QImage image;
  switch (kind_) {
    case Kind::symbol: {
      // The id splits at its last slash: "moon.fill/ffcc00ff" gives the name "moon.fill" and the
      // hex "ffcc00ff". An id without a slash is drawn in opaque black.
      const auto slash = id.lastIndexOf(u'/');
      const QString name = slash < 0 ? id : id.left(slash);
      const QString hex = slash < 0 ? QStringLiteral("000000ff") : id.mid(slash + 1);
      bool parsed = false;
      const uint rgba = hex.toUInt(&parsed, 16);
      // Exactly eight hex digits are required. "ffcc00ff" gives red 255, green 204, blue 0 and
      // alpha 255; six digits or non-hex text fall back to black.
      const QColor color = parsed && hex.size() == 8
                               ? QColor((rgba >> 24) & 0xff, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, rgba & 0xff)
                               : QColor(Qt::black);
      image = symbol(name, color, wanted);
      break;
    }
    case Kind::appIcon:
      // The icon is square at the larger requested side: a 100 × 40 request asks for 100.
      image = AppIcon::image(std::max(wanted.width(), wanted.height()));
      break;
    case Kind::avatar: {
      // Round, as the avatar is always shown.
      const QImage& avatar = SignatureAvatar::image();
      // A null avatar leaves `image` null, and the reported size is that of a null image.
      if (avatar.isNull()) break;
      // The avatar is stretched into a square of the larger requested side and clipped by the
      // inscribed circle, so its corners stay transparent.
      const int side = std::max(wanted.width(), wanted.height());
      image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      QPainterPath circle;
      circle.addEllipse(QRectF(0, 0, side, side));
      painter.setClipPath(circle);
      painter.drawImage(QRectF(0, 0, side, side), avatar);
      break;
    }
  }
  // The reported size is what was produced, which can differ from the request; a 100 × 40 avatar
  // request yields 100 × 100.
  if (size) *size = image.size();
  return image;
}

// ---- Shadow

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // A change to radius, blur or colour schedules a repaint.
  connect(this, &SoftShadow::shapeChanged, this, [this] { update(); });
}

void SoftShadow::paint(QPainter* painter) {
  // Rounding up covers partial pixels, so a width of 100.4 paints 101 columns.
  const int width = static_cast<int>(std::ceil(this->width()));
  const int height = static_cast<int>(std::ceil(this->height()));
  if (width <= 0 || height <= 0) return;
  // The shape sits `2 × blur` inside every edge. With blur 10, a 200 × 120 item draws a 160 × 80
  // rounded rectangle inset by 20.
  const qreal margin = 2 * blur_;
  // Only coverage is blurred, on a single 8-bit channel; colour is applied afterwards.
  QImage alpha(width, height, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    QPainter shape(&alpha);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.setPen(Qt::NoPen);
    shape.setBrush(QColor(0, 0, 0, 255));
    shape.drawRoundedRect(QRectF(margin, margin, width - 2 * margin, height - 2 * margin), radius_, radius_);
  }
  // Three box blurs in each direction come close to a Gaussian of the same radius.
  const int box = std::max(0, static_cast<int>(std::lround(blur_ / 2)));
  // The box half-width is round(blur / 2): blur 10 gives 5, an 11-pixel window. Blur 0.8 gives 0,
  // which skips blurring.
  if (box > 0) {
    // Each row or column is copied first because results are written back into `alpha` in place,
    // while the running sum still needs the unblurred values.
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const auto pass = [&](bool horizontal) {
      const int count = horizontal ? height : width;
      const int length = horizontal ? width : height;
      for (int k = 0; k < count; ++k) {
        // `at(i)` is pixel i along row k in a horizontal pass, or along column k in a vertical
        // one.
        const auto at = [&](int i) -> uchar& { return horizontal ? alpha.scanLine(k)[i] : alpha.scanLine(i)[k]; };
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        // The first window spans −box to box around pixel 0; positions outside the image count as
        // transparent.
        for (int i = -box; i <= box; ++i) sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
          // Every pixel divides by the full window width, edges included, so coverage falls toward
          // zero at the borders. The sum then slides one pixel by dropping the value leaving the
          // window and adding the one entering it.
          at(i) = static_cast<uchar>(sum / (2 * box + 1));
          const int out = i - box;
          const int in = i + box + 1;
          if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
          if (in < length) sum += line[static_cast<std::size_t>(in)];
        }
      }
    };
    // Horizontal and vertical passes alternate, three of each.
    for (int round = 0; round < 3; ++round) {
      pass(true);
      pass(false);
    }
  }
  QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
  // The colour is filled everywhere, then DestinationIn keeps it only where the blurred coverage
  // is. The result's alpha is the colour's alpha times the coverage.
  shadow.fill(color_);
  {
    QPainter mask(&shadow);
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    mask.drawImage(0, 0, alpha);
  }
  painter->drawImage(0, 0, shadow);
}

// ---- Glow and rim

RadialGlow::RadialGlow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &RadialGlow::colorChanged, this, [this] { update(); });
}

void RadialGlow::paint(QPainter* painter) {
  const QPointF centre(width() / 2, height() / 2);
  // The disc fits the smaller side and is centred, so a wide item gets a centred circle rather
  // than an ellipse.
  const qreal radius = std::min(width(), height()) / 2;
  QRadialGradient gradient(centre, radius);
  QColor clear = color_;
  // The outer stop is the same colour at zero alpha, not transparent black.
  clear.setAlphaF(0);
  gradient.setColorAt(0, color_);
  gradient.setColorAt(1, clear);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(gradient);
  painter->drawEllipse(centre, radius, radius);
}

GradientRim::GradientRim(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &GradientRim::rimChanged, this, [this] { update(); });
}

void GradientRim::paint(QPainter* painter) {
  // The gradient runs over the item's height: the top edge is `topColor` and the bottom edge is
  // `bottomColor`.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, topColor_);
  gradient.setColorAt(1, bottomColor_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(QBrush(gradient), lineWidth_));
  painter->setBrush(Qt::NoBrush);
  // A stroke is centred on its path, so insetting by half the line width keeps it inside the item.
  // The corner radius shrinks by the same amount so the outer edge follows `radius`: with width 2
  // and radius 12, the path is inset 1 with corners of 11.
  const qreal inset = lineWidth_ / 2;
  painter->drawRoundedRect(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), radius_ - inset,
                           radius_ - inset);
}

// ---- Motion

namespace {

// QML's SpringAnimation advances every 16 ms: v += spring × (target − x) − damping × v, then
// x += v × 0.016. Chosen so that each step multiplies the distance to the target exactly as the
// continuous spring (unit mass, angular frequency 2π / response, damping ratio fraction) does
// over 16 ms: a decay of r = e^(−ζω·h) and a turn of θ = ω·√(1 − ζ²)·h per step. The step's
// matrix has determinant 1 − damping and trace 2 − 0.016 × spring − damping, which fixes both.
struct SpringSteps {
  qreal spring;
  qreal damping;
};

// For example, response 0.5 and fraction 1 give ω = 4π ≈ 12.57, r = e^(−0.201) ≈ 0.818 and θ = 0.
// That yields damping ≈ 1 − 0.669 = 0.331 and spring ≈ (1 − 0.818)² / 0.016 ≈ 2.07.
SpringSteps springSteps(qreal response, qreal fraction) {
  constexpr qreal h = 0.016;
  const qreal omega = 2 * std::numbers::pi / response;
  // A negative fraction is treated as 0: the decay is then 1 and the damping 0, an undamped
  // oscillation.
  const qreal zeta = std::max<qreal>(0, fraction);
  const qreal decay = std::exp(-zeta * omega * h);
  // From fraction 1 upward there is no turn. cos 0 = 1, so the spring reduces to (1 − r)² / h.
  const qreal turn = zeta < 1 ? omega * std::sqrt(1 - zeta * zeta) * h : 0;
  // The determinant is r², hence damping = 1 − r².
  const qreal damping = 1 - decay * decay;
  // The trace is 2r·cos θ. Solving 2 − h·spring − damping = 2r·cos θ with damping = 1 − r² gives
  // this spring.
  const qreal spring = (1 + decay * decay - 2 * decay * std::cos(turn)) / h;
  return {spring, damping};
}

}  // namespace

qreal Motion::springStiffness(qreal response, qreal dampingFraction) {
  return springSteps(response, dampingFraction).spring;
}

qreal Motion::springDamping(qreal response, qreal dampingFraction) {
  return springSteps(response, dampingFraction).damping;
}

// ---- Links

namespace {
QUrl secureAddress(const Bundle& bundle, std::string_view key) {
  const QUrl url(QString::fromStdString(bundle.string(key).value_or("")));
  return url.isValid() && url.scheme() == u"https" ? url : QUrl();
}
}  // namespace

SignatureLinks::SignatureLinks(const Bundle& bundle, QObject* parent)
    : QObject(parent),
      site_(secureAddress(bundle, "MarvelisSite")),
      coffee_(secureAddress(bundle, "MarvelisCoffeePage")),
      productSite_(secureAddress(bundle, "IridaneProductSite")) {}

// Reads the shared avatar, which is loaded once, so the CONSTANT property stays true for the
// process.
bool SignatureLinks::hasAvatar() const { return !SignatureAvatar::image().isNull(); }

QColor SignatureLinks::appColor() const { return SignatureAppColor::color(); }

// ---- Extension state

namespace {

// The guide's texts for the browser the opener would start, as QML reads them.
QVariantMap guideFor(const ExtensionStateProvider::Environment& environment) {
  // The opener picks the browser from the environment and PATH, and the guide's texts are those
  // for that same browser.
  const auto browser = ExtensionSettingsOpener(environment, qEnvironmentVariable("PATH").toStdString()).browser();
  const auto texts = ExtensionGuide::texts(browser, ExtensionGuide::extensionFolder());
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  QVariantList steps;
  // Each step becomes a {title, detail} map, the shape QML reads from `guide.steps`.
  for (const auto& step : texts.steps) steps << QVariantMap{{"title", text(step.title)}, {"detail", text(step.detail)}};
  return {{"browserName", text(texts.browserName)},       {"tagline", text(texts.tagline)},
          {"enabledSubtitle", text(texts.enabledSubtitle)}, {"settingsButton", text(texts.settingsButton)},
          {"enableButton", text(texts.enableButton)},       {"steps", steps},
          {"afterwards", text(texts.afterwards)}};
}

}  // namespace

// The guide is built synchronously on construction, so it is available before the first `verifier`
// call.
ExtensionStatus::ExtensionStatus(QObject* parent)
    : QObject(parent), guide_(guideFor(ExtensionStateProvider::Environment::current(Bundle::main()))) {}

void ExtensionStatus::setGuide(QVariantMap guide) {
  // An identical guide emits nothing, so repeated checks do not rebind the views.
  if (guide == guide_) return;
  guide_ = std::move(guide);
  emit guideChanged();
}

void ExtensionStatus::verifier() {
  const auto environment = ExtensionStateProvider::Environment::current(Bundle::main());
  QPointer<ExtensionStatus> self(this);
  // The environment is captured on the calling thread and copied into the pool task. The
  // provider's query and the guide's rebuild then run off the main thread.
  QThreadPool::globalInstance()->start([environment, self] {
    const auto state = ExtensionStateProvider(environment).state();
    auto guide = guideFor(environment);
    // The answer goes back to the main thread, where the view may already be gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, state, guide = std::move(guide)]() mutable {
          // The result is queued to the application object, so the lambda runs on its thread.
          // There `self` is null if the ExtensionStatus was destroyed meanwhile, and nothing is
          // delivered.
          if (!self) return;
          self->setGuide(std::move(guide));
          // A known state reports true or false; no state reports an invalid QVariant, which QML
          // sees as undefined.
          emit self->reported(state ? QVariant(state->isEnabled) : QVariant());
        },
        Qt::QueuedConnection);
  });
}

bool ExtensionStatus::openSettings() {
  const auto environment = ExtensionStateProvider::Environment::current(Bundle::main());
  // Without a command nothing is launched and the clipboard is left untouched.
  const auto command = ExtensionSettingsOpener(environment, qEnvironmentVariable("PATH").toStdString()).command();
  if (!command) return false;
  QStringList arguments;
  for (const auto& argument : command->arguments) arguments << QString::fromStdString(argument);
  // The clipboard is filled before the launch, and only when the command carries text for it.
  if (!command->clipboard.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(command->clipboard));
  // The browser runs detached from this process; false means it could not be started.
  return QProcess::startDetached(QString::fromStdString(command->program), arguments);
}

// ---- Registration

void registerViews(QQmlEngine& engine) {
  // The static local runs its initializer once per process, however many engines call in. The
  // language makes that first initialization thread-safe.
  static const bool registered = [] {
    constexpr const char* uri = "Iridane.Support";
    qmlRegisterType<ThemeToggleButtonModel>(uri, 1, 0, "ThemeToggleButtonModel");
    qmlRegisterType<SoftShadow>(uri, 1, 0, "SoftShadow");
    qmlRegisterType<RadialGlow>(uri, 1, 0, "RadialGlow");
    qmlRegisterType<GradientRim>(uri, 1, 0, "GradientRim");
    qmlRegisterType<ExtensionStatus>(uri, 1, 0, "ExtensionStatus");
    // The appearance is the process's; every engine sees the same controller.
    qmlRegisterSingletonType<ThemeController>(uri, 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) -> QObject* {
      // CppOwnership keeps any engine from deleting the process-wide controller when it is
      // destroyed.
      QQmlEngine::setObjectOwnership(&ThemeController::shared(), QQmlEngine::CppOwnership);
      return &ThemeController::shared();
    });
    // Motion and SignatureLinks are created anew for each engine, and each engine owns and deletes
    // its own instances.
    qmlRegisterSingletonType<Motion>(uri, 1, 0, "Motion",
                                     [](QQmlEngine*, QJSEngine*) -> QObject* { return new Motion; });
    qmlRegisterSingletonType<SignatureLinks>(uri, 1, 0, "SignatureLinks", [](QQmlEngine*, QJSEngine*) -> QObject* {
      return new SignatureLinks(Bundle::main());
    });
    return true;
  }();
  (void)registered;
  // These steps, unlike the registration above, repeat for every engine passed in. Each engine
  // takes ownership of its providers.
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.addImageProvider(QStringLiteral("symbol"), new ViewImageProvider(ViewImageProvider::Kind::symbol));
  engine.addImageProvider(QStringLiteral("appicon"), new ViewImageProvider(ViewImageProvider::Kind::appIcon));
  engine.addImageProvider(QStringLiteral("avatar"), new ViewImageProvider(ViewImageProvider::Kind::avatar));
}

}  // namespace iridane
