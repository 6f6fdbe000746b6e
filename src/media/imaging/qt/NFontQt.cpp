#include "media/imaging/qt/NFontQt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <cmath>

#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"

namespace {

constexpr char kNFontQtTag[] = "NFontQt";
// The x-height as a share of the ascent.
constexpr float kXHeightOfAscent = 0.7f;

// The font's design metrics scaled to the exact size, not those of its rounded pixel size.
NFontQtHelper::Metrics designMetrics(const QFont& font, float pixelSize) {
    QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return {};
    raw.setPixelSize(double(pixelSize));
    return {true, float(raw.ascent()), float(raw.descent())};
}

}  // namespace

// ---- NFontQtHelper ----

bool NFontQtHelper::fontDatabaseAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

NFontQtHelper::NFontQtHelper() {
    if (fontDatabaseAvailable()) {
        // The general font names a family (often a generic one such as "Sans Serif"); what it
        // resolves to is the real family that text is drawn with.
        QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QString family = QFontInfo(general).family();
        if (!family.isEmpty()) family_ = NStringQt::stringWithQString(std::move(family));
    }
    if (!family_) {
        nlog(kNFontQtTag, this, kNLogLevelDebug, "no font database, default family [%s].", kFallbackFamily);
        family_ = NString::stringWithUTF8String(kFallbackFamily);
    }
}

bool NFontQtHelper::hasFamily(const QString& family) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (families_.contains(family)) return true;
    }
    if (!QFontDatabase().hasFamily(family)) return false;
    std::lock_guard<std::mutex> hold(lock_);
    families_.insert(family);
    return true;
}

NFontQtHelper::Metrics NFontQtHelper::metricsOf(const QFont& font, float pixelSize) {
    const QString key = font.key() + QLatin1Char('@') + QString::number(double(pixelSize), 'g', 9);
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = metrics_.constFind(key);
        if (found != metrics_.constEnd()) return found.value();
    }
    const Metrics metrics = designMetrics(font, pixelSize);
    std::lock_guard<std::mutex> hold(lock_);
    metrics_.insert(key, metrics);
    return metrics;
}

void* NFontQtHelper::cast(const char* token) {
    N_CAST_AS(NFontQtHelper)
    return NObject::cast(token);
}

// ---- NFontQt ----

void* NFontQt::cast(const char* token) {
    N_CAST_AS(NFontQt)
    return NFont::cast(token);
}

NRef<NString> NFontQt::defaultFamilyName() {
    NRef<NFontQtHelper> helper = NClassFactory::shared()->singletonAs<NFontQtHelper>(NFontQtHelper::kClass);
    return helper ? helper->defaultFamilyName()
                  : NString::stringWithUTF8String(NFontQtHelper::kFallbackFamily);
}

NRef<NString> NFontQt::boldFamilyName() {
    // The bold system font differs only by its style.
    return defaultFamilyName();
}

NResult NFontQt::initWithFamily(NString* family, float size, int32_t style, bool fixedPitch) {
    if (!family || family->length() == 0) return NResultFail;
    if (!std::isfinite(size) || size <= 0) return NResultFail;
    if (!NFontQtHelper::fontDatabaseAvailable()) {
        nlog(kNFontQtTag, this, kNLogLevelDebug, "no font database for [%N].", family);
        return NResultFail;
    }
    QString name = NStringQt::toQString(family);
    NRef<NFontQtHelper> helper = NClassFactory::shared()->singletonAs<NFontQtHelper>(NFontQtHelper::kClass);
    if (!(helper ? helper->hasFamily(name) : QFontDatabase().hasFamily(name))) {
        nlog(kNFontQtTag, this, kNLogLevelDebug, "no font family [%N].", family);
        return NResultFail;
    }
    setPointSize(size);
    setFamilyName(family);
    setStyle(style);
    setFixedPitch(false, 0, 0);
    (void)fixedPitch;  // the font is chosen by family alone

    font_ = QFont(name);
    font_.setPixelSize(std::max(1, int(std::lround(size))));
    font_.setBold(style == NFontStyleBold || style == NFontStyleBoldItalic);
    font_.setItalic(style == NFontStyleItalic || style == NFontStyleBoldItalic);

    size_ = size;
    return NResultOK;
}

void NFontQt::readMetrics() {
    std::call_once(metricsRead_, [this] {
        if (size_ <= 0) return;  // not made: no metrics
        NRef<NFontQtHelper> helper =
            NClassFactory::shared()->singletonAs<NFontQtHelper>(NFontQtHelper::kClass);
        const NFontQtHelper::Metrics metrics =
            helper ? helper->metricsOf(font_, size_) : designMetrics(font_, size_);
        if (metrics.valid) {
            ascent_ = metrics.ascent;
            descent_ = metrics.descent;
        }
        xHeight_ = kXHeightOfAscent * ascent_;
    });
}

float NFontQt::descent() {
    readMetrics();
    return descent_;
}

float NFontQt::ascent() {
    readMetrics();
    return ascent_;
}

float NFontQt::xHeight() {
    readMetrics();
    return xHeight_;
}
