#pragma once
// What the QML views need from C++: their images (symbols, the application icon, the avatar),
// a soft shadow, spring conversions and motion settings, the signature links, and the
// extension's state. `registerViews` makes all of it available to an engine.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariant>

class QQmlEngine;

namespace iridane {

class Bundle;

// image://symbol/NAME/RRGGBBAA: the named symbol drawn in that colour.
// image://appicon/icon: the application icon. image://avatar/maker: the maker's avatar.
class ViewImageProvider : public QQuickImageProvider {
 public:
  enum class Kind { symbol, appIcon, avatar };
  explicit ViewImageProvider(Kind kind);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // The symbol's SVG drawn at `size` in `color`; a null image for an unknown name.
  static QImage symbol(const QString& name, const QColor& color, QSize size);

 private:
  Kind kind_;
};

// A rounded rectangle's blurred shadow. The item is the shape grown by twice `blur` on every
// side, so that the shadow has room to spread.
class SoftShadow : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY shapeChanged)
  Q_PROPERTY(qreal blur MEMBER blur_ NOTIFY shapeChanged)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY shapeChanged)

 public:
  explicit SoftShadow(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void shapeChanged();

 private:
  qreal radius_ = 0;
  qreal blur_ = 0;
  QColor color_ = Qt::black;
};

// A disc of `color` fading to transparent at its edge.
class RadialGlow : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY colorChanged)

 public:
  explicit RadialGlow(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void colorChanged();

 private:
  QColor color_ = Qt::white;
};

// The outline of a rounded rectangle, stroked with a vertical gradient from `topColor` to
// `bottomColor`.
class GradientRim : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY rimChanged)
  Q_PROPERTY(qreal lineWidth MEMBER lineWidth_ NOTIFY rimChanged)
  Q_PROPERTY(QColor topColor MEMBER topColor_ NOTIFY rimChanged)
  Q_PROPERTY(QColor bottomColor MEMBER bottomColor_ NOTIFY rimChanged)

 public:
  explicit GradientRim(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void rimChanged();

 private:
  qreal radius_ = 0;
  qreal lineWidth_ = 1;
  QColor topColor_ = Qt::white;
  QColor bottomColor_ = Qt::transparent;
};

// Spring conversions for the views (whether motion is reduced is Theme.reduceMotion).
class Motion : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // A spring given by its response (seconds for one oscillation when undamped) and damping
  // fraction, as the `spring` and `damping` of QML's SpringAnimation.
  static qreal springStiffness(qreal response, qreal dampingFraction);
  static qreal springDamping(qreal response, qreal dampingFraction);
  Q_INVOKABLE qreal stiffness(qreal response, qreal dampingFraction) const {
    return springStiffness(response, dampingFraction);
  }
  Q_INVOKABLE qreal damping(qreal response, qreal dampingFraction) const {
    return springDamping(response, dampingFraction);
  }
};

// The addresses the views link to, from the info dictionary.
class SignatureLinks : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl site READ site CONSTANT)
  Q_PROPERTY(QUrl coffee READ coffee CONSTANT)
  Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
  Q_PROPERTY(QUrl productSite READ productSite CONSTANT)
  Q_PROPERTY(bool hasAvatar READ hasAvatar CONSTANT)
  Q_PROPERTY(QColor appColor READ appColor CONSTANT)

 public:
  explicit SignatureLinks(const Bundle& bundle, QObject* parent = nullptr);
  QUrl site() const { return site_; }
  QUrl coffee() const { return coffee_; }
  QString siteHost() const { return site_.host(); }
  QUrl productSite() const { return productSite_; }
  bool hasAvatar() const;
  QColor appColor() const;

 private:
  QUrl site_;
  QUrl coffee_;
  QUrl productSite_;
};

// The browser extension's state, asked off the main thread and reported on it.
class ExtensionStatus : public QObject {
  Q_OBJECT
  // The browser the window names and its steps: browserName, tagline, enabledSubtitle,
  // settingsButton, enableButton, steps (a list of {title, detail}) and afterwards.
  Q_PROPERTY(QVariantMap guide READ guide NOTIFY guideChanged)
 public:
  explicit ExtensionStatus(QObject* parent = nullptr);

  QVariantMap guide() const { return guide_; }

  // Asks for the state; `reported` follows on the main thread with true, false or undefined.
  Q_INVOKABLE void verifier();
  // Opens the browser where the extension is managed; false when no browser could be started.
  Q_INVOKABLE bool openSettings();

 signals:
  void reported(const QVariant& active);
  void guideChanged();

 private:
  void setGuide(QVariantMap guide);
  QVariantMap guide_;
};

void registerViews(QQmlEngine& engine);

}  // namespace iridane
